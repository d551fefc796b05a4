// The search natives called through the VM as Java calls them: the native
// bundles they build (read by a recording search front behind a handle of
// the library's table), their answers for a 0 handle, and one search from
// Java to the result JSON over the real search front and the search
// servers' stand-in.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "BridgeTestSupport.h"
#include "DespatchedMessages.h"
#include "JvmEnvironment.h"
#include "MapAppTestEntry.h"
#include "SearchServer.h"
#include "com/http/VServerAddress.h"
#include "services/search/SearchInterface.h"

using namespace bridgetest;
using _tamsu_framework::CSearchInterface;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
using vitest::DespatchedMessages;
using vitest::PostedMessage;

namespace {

JNIEnv* Env() { return vitest::env(); }

// The class is looked up once and kept as a global reference, because a local reference from
// FindClass would not stay valid after the current native frame; the local one is deleted once the
// global exists.
jclass SearchClass() {
    static jclass cls = [] {
        jclass local = Env()->FindClass("com/tamsu/platform/comjni/map/search/JNISearch");
        jclass global = static_cast<jclass>(Env()->NewGlobalRef(local));
        Env()->DeleteLocalRef(local);
        return global;
    }();
    return cls;
}

// Looked up on every call; the signature must match the Java declaration exactly, or
// GetStaticMethodID returns null and raises NoSuchMethodError.
jmethodID Method(const char* name, const char* signature) {
    return Env()->GetStaticMethodID(SearchClass(), name, signature);
}

int CallInt(const char* name, const char* signature, ...) {
    va_list args;
    va_start(args, signature);
    int result = Env()->CallStaticIntMethodV(SearchClass(), Method(name, signature), args);
    va_end(args);
    return result;
}

bool CallBool(const char* name, const char* signature, ...) {
    va_list args;
    va_start(args, signature);
    bool result = Env()->CallStaticBooleanMethodV(SearchClass(), Method(name, signature), args) == JNI_TRUE;
    va_end(args);
    return result;
}

// Every bundle-taking search native shares the (int handle, Bundle) to boolean signature, so one
// helper serves them all.
bool Request(const char* name, int handle, jobject bundle) {
    return CallBool(name, "(ILandroid/os/Bundle;)Z", handle, bundle);
}

// GetSearchResult as UTF-8, "<null>" for null.
std::string Result(int handle, int type) {
    auto text = static_cast<jstring>(Env()->CallStaticObjectMethod(
        SearchClass(), Method("GetSearchResult", "(II)Ljava/lang/String;"), handle, type));
    // A null Java string becomes the "<null>" sentinel, which the tests compare against for zero
    // handles, released handles and unknown result types.
    if (text == nullptr) return "<null>";
    const char* utf = Env()->GetStringUTFChars(text, nullptr);
    std::string out(utf);
    // The chars are released and the local reference deleted, so repeated Result calls within one
    // test do not pile up local references.
    Env()->ReleaseStringUTFChars(text, utf);
    Env()->DeleteLocalRef(text);
    return out;
}

jstring JText(const char* utf8) { return Env()->NewStringUTF(utf8); }

std::string Text(const CVBundle& b, const char* key) {
    const CVString* s = b.GetString(CVString(key));
    return s != nullptr ? Narrow(*s) : "<none>";
}

// A search front that records what the natives hand it.
class RecordingSearch : public CSearchInterface {
public:
    // The counts are fixed and Release does nothing, so reference handling by the natives never
    // changes or frees this fake, which the fixture owns as a member.
    int Release() override { return 0; }
    int AddRef() override { return 1; }
    int OneSearch(CVBundle& b) override { return Record("OneSearch", b); }
    int AreaSearch(CVBundle& b) override { return Record("AreaSearch", b); }
    int ForceSearch(CVBundle& b) override { return Record("ForceSearch", b); }
    int GeneralPOISearch(CVBundle& b) override { return Record("GeneralPOISearch", b); }
    int RoutePlanByCar(CVBundle& b) override { return Record("RoutePlanByCar", b); }
    int SuggestionSearch(CVBundle& b) override { return Record("SuggestionSearch", b); }
    int POIDetailSearch(CVString& uid, CVBundle* extra) override { return Detail("POIDetailSearch", uid, extra); }
    // The second string argument is ignored; only the uid and the extra bundle are recorded.
    int BusLineDetailSearch(CVString& uid, CVString&, CVBundle* extra) override {
        return Detail("BusLineDetailSearch", uid, extra);
    }
    int CurrentCitySearch(CVBundle& b) override { return Record("CurrentCitySearch", b); }

    // Name of the most recent front call; tests clear it to check that a native called nothing.
    std::string op;
    // A copy of the bundle the native handed over, so it can be read after the native has
    // returned.
    CVBundle last;
    bool extraGiven = false;

private:
    // The value is 257; its low byte is 1, and that byte is what makes Request return true for
    // these calls.
    int Record(const char* name, CVBundle& b) {
        op = name;
        last = b;
        // Only the low byte reaches Java.
        return 0x100 | 1;
    }
    // The uid is written into the recorded copy, so a test can check uid and the extra keys in one
    // bundle, while extraGiven keeps whether the native passed a bundle or null.
    int Detail(const char* name, CVString& uid, CVBundle* extra) {
        op = name;
        last = extra != nullptr ? *extra : CVBundle();
        last.SetString(CVString("uid"), uid);
        extraGiven = extra != nullptr;
        return 1;
    }
};

class JNISearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadBridge());
        ASSERT_EQ(1, InitClass(NewBundle(), 0));
        // The cast makes the pointer the CSearchInterface base that the handle table stores, and
        // each test gets its own handle to its own fake, detached again in TearDown.
        handle = vitest_MapAppAttachHandle(static_cast<CSearchInterface*>(&fake));
        ASSERT_NE(0, handle);
    }
    void TearDown() override { vitest_MapAppDetachHandle(handle); }

    RecordingSearch fake;
    int handle = 0;
};

// OneSearch renames Java keys into nested bundles: level and ll_x go into "mapbound", and loc_x 0
// with loc_y 5 gives no "location". In extparams, distance "1000" yields center_rank "3", and the
// int k arrives as an empty string.
TEST_F(JNISearchTest, PlaceSearchBundles) {
    jobject java = NewBundle();
    PutString(java, "keyword", "a");
    PutInt(java, "count", 10);
    PutString(java, "cityid", "131");
    PutInt(java, "level", 12);
    PutInt(java, "ll_x", 100);
    PutInt(java, "loc_x", 0);
    PutInt(java, "loc_y", 5);
    jobject extra = NewBundle();
    PutString(extra, "distance", "1000");
    PutInt(extra, "k", 3);
    PutBundle(java, "extparams", extra);
    ASSERT_TRUE(Request("OneSearch", handle, java));
    EXPECT_EQ("OneSearch", fake.op);
    EXPECT_EQ("131", Text(fake.last, "cityid"));
    EXPECT_FALSE(fake.last.ContainsKey(CVString("location"))) << "one location value is 0";
    ASSERT_NE(nullptr, fake.last.GetBundle(CVString("mapbound")));
    EXPECT_EQ(12, fake.last.GetBundle(CVString("mapbound"))->GetInt(CVString("level")));
    EXPECT_EQ(100, fake.last.GetBundle(CVString("mapbound"))->GetInt(CVString("ll_x")));
    const CVBundle* ext = fake.last.GetBundle(CVString("extparams"));
    ASSERT_NE(nullptr, ext);
    EXPECT_EQ("3", Text(*ext, "center_rank"));
    EXPECT_EQ("", Text(*ext, "k")) << "an int value arrives as an empty string";

    // AreaSearch has no extparams here, yet its extparams gets center_rank "2". ru_y goes into
    // "mbr", and mapbound carries only level. Both loc values are nonzero, so "location" is built.
    jobject area = NewBundle();
    PutString(area, "keyword", "a");
    PutInt(area, "level", 9);
    PutInt(area, "ru_y", 7);
    PutInt(area, "loc_x", 1);
    PutInt(area, "loc_y", 2);
    ASSERT_TRUE(Request("AreaSearch", handle, area));
    EXPECT_EQ("2", Text(*fake.last.GetBundle(CVString("extparams")), "center_rank"));
    EXPECT_EQ(7, fake.last.GetBundle(CVString("mbr"))->GetInt(CVString("ru_y")));
    EXPECT_EQ(9, fake.last.GetBundle(CVString("mapbound"))->GetInt(CVString("level")));
    EXPECT_EQ(0, fake.last.GetBundle(CVString("mapbound"))->GetInt(CVString("ru_y"))) << "no Java mapbound";
    EXPECT_EQ(2, fake.last.GetBundle(CVString("location"))->GetInt(CVString("loc_y")));

    fake.op.clear();
    EXPECT_FALSE(Request("GeneralPOISearch", handle, java)) << "no x_y";
    EXPECT_EQ("", fake.op) << "nothing asked of the front";
}

// RoutePlanByCar splits prefixed keys into "start" and "end" bundles, puts traffic under
// "itsroute", and merges wp into the Java extparams next to its own key f.
TEST_F(JNISearchTest, RouteSuggestionAndDetailBundles) {
    jobject car = NewBundle();
    PutInt(car, "starttype", 1);
    PutInt(car, "startptx", 5);
    PutString(car, "endkeyword", "e");
    PutInt(car, "traffic", 1);
    PutString(car, "wp", "x");
    jobject extra = NewBundle();
    PutString(extra, "f", "1");
    PutBundle(car, "extparams", extra);
    ASSERT_TRUE(Request("RoutePlanByCar", handle, car));
    EXPECT_EQ(5, fake.last.GetBundle(CVString("start"))->GetInt(CVString("x")));
    EXPECT_EQ("e", Text(*fake.last.GetBundle(CVString("end")), "keyword"));
    EXPECT_EQ(1, fake.last.GetBundle(CVString("itsroute"))->GetInt(CVString("traffic")));
    EXPECT_EQ("x", Text(*fake.last.GetBundle(CVString("extparams")), "wp"));
    EXPECT_EQ("1", Text(*fake.last.GetBundle(CVString("extparams")), "f"));

    jobject suggest = NewBundle();
    PutString(suggest, "keyword", "k");
    PutInt(suggest, "loc_x", 12);
    PutInt(suggest, "loc_y", 34);
    // The two location ints reach the front as one "(12,34)" string under extparams "loc".
    ASSERT_TRUE(Request("SuggestionSearch", handle, suggest));
    EXPECT_EQ("(12,34)", Text(*fake.last.GetBundle(CVString("extparams")), "loc"));

    const char* detail = "(ILjava/lang/String;Landroid/os/Bundle;)Z";
    ASSERT_TRUE(CallBool("POIDetailSearch", detail, handle, JText("u"), nullptr));
    EXPECT_TRUE(fake.extraGiven) << "an empty bundle";
    jobject params = NewBundle();
    PutString(params, "src", "a");
    ASSERT_TRUE(CallBool("POIDetailSearch", detail, handle, JText("u"), params));
    EXPECT_EQ("a", Text(fake.last, "src"));
    EXPECT_EQ("u", Text(fake.last, "uid"));
    ASSERT_TRUE(CallBool("BusLineDetailSearch", "(ILjava/lang/String;Ljava/lang/String;Landroid/os/Bundle;)Z", handle,
                         JText("u"), JText("131"), nullptr));
    EXPECT_FALSE(fake.extraGiven) << "a null bundle";
}

TEST_F(JNISearchTest, AZeroHandleAnswersZeroFalseOrNull) {
    jobject java = NewBundle();
    PutString(java, "keyword", "a");
    for (const char* name : {"OneSearch", "AreaSearch", "SuggestionSearch", "CurrentCitySearch", "RoutePlanByBus"}) {
        EXPECT_FALSE(Request(name, 0, java)) << name;
    }
    EXPECT_EQ(0, CallInt("QueryInterface", "(I)I", 0));
    EXPECT_EQ(0, CallInt("Release", "(I)I", 0));
    EXPECT_EQ(0, CallInt("CancelRequest", "(I)I", 0));
    EXPECT_EQ(0, CallInt("RecommandLinkSearch", "(I)I", 0));
    EXPECT_FALSE(CallBool("ReverseGeocodeSearch", "(III)Z", 0, 1, 2));
    EXPECT_EQ("<null>", Result(0, 11));
    EXPECT_EQ("", fake.op);
}

// This test runs over the real front, so the engine is started and every server address is pointed
// at the local test server. The server answers any request containing "qt=s" with gzipped JSON
// whose result type is 11.
TEST(JNISearchEndToEnd, AOneBoxSearchFromJavaToTheResultJson) {
    ASSERT_TRUE(LoadBridge());
    ASSERT_EQ(1, InitClass(NewBundle(), 0));
    ASSERT_EQ(1, InitEngine(NewBundle()));
    vitest::SearchServer server;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(_tamsu_vi::CVServerAddress::SetAll(CVString(server.Base().c_str())));
    server.SetAnswer("qt=s",
                     vitest::SearchAnswer::Json(R"({"result":{"type":11},"content":[{"name":"北京站"},{"name":"B"}]})",
                                                vitest::SearchAnswer::kGzip));
    // The message collector is made before the search starts, so the message the search posts is
    // caught by Next.
    DespatchedMessages despatched;
    const int search = CallInt("Create", "()I");
    ASSERT_NE(0, search);
    // QueryInterface adds a reference, so this Release brings the count back to Create's one and
    // leaves the handle alive.
    EXPECT_EQ(1, CallInt("QueryInterface", "(I)I", search));
    EXPECT_EQ(1, CallInt("Release", "(I)I", search)) << "the reference QueryInterface added";

    jobject java = NewBundle();
    PutString(java, "keyword", "a");
    PutInt(java, "count", 10);
    PutString(java, "cityid", "131");
    jobject extra = NewBundle();
    PutString(extra, "distance", "1");
    PutBundle(java, "extparams", extra);
    ASSERT_TRUE(Request("OneSearch", search, java));
    PostedMessage m{};
    ASSERT_TRUE(despatched.Next(m, 10000));
    // The posted message carries 11, the result type from the server's answer.
    EXPECT_EQ((PostedMessage{2000, 11, 0}), m);
    ASSERT_EQ(1u, server.RequestCount());
    // The distance "1" in extparams also turns into center_rank=3 in the request URL.
    EXPECT_NE(std::string::npos, server.Requests()[0].url.find("&center_rank=3")) << server.Requests()[0].url;

    const std::string json = Result(search, 11);
    std::string packed;
    // Whitespace is stripped so the key check does not depend on how the result JSON is formatted.
    for (char c : json) {
        if (c != ' ' && c != '\t' && c != '\n') packed.push_back(c);
    }
    EXPECT_NE(std::string::npos, packed.find("\"result_type\":11")) << json;
    EXPECT_NE(std::string::npos, json.find("北京站")) << json;
    // Types 12 and 21 return the same JSON as 11, while an unknown type such as 99 returns null.
    EXPECT_EQ(json, Result(search, 12));
    EXPECT_EQ(json, Result(search, 21));
    EXPECT_EQ("<null>", Result(search, 99));

    // This Release drops the last reference, after which the handle no longer resolves and
    // GetSearchResult answers null.
    EXPECT_EQ(0, CallInt("Release", "(I)I", search));
    EXPECT_EQ("<null>", Result(search, 11)) << "the handle went with the front";
    // Cleanup undoes SetUp in reverse: stop the server, restore the addresses, stop the engine and
    // empty the despatched-message queue.
    server.Stop();
    _tamsu_vi::CVServerAddress::ResetAll();
    UnInitEngine();
    DespatchedMessages::Clear();
}

}  // namespace
