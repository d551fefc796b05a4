// The natives of the personal centre, common engine, voice search, cloud
// sync, message centre, user-information upload and online update, called
// through the VM: the bundles they hand recording components registered
// under the class ids before Create, what they write back into Java, the
// released and 0 handles, and one run of each against its real component.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "BridgeTestSupport.h"
#include "ComponentNativesFixture.h"
#include "DespatchedMessages.h"
#include "JniClassCalls.h"
#include "JvmEnvironment.h"
#include "SearchServer.h"
#include "com/http/VServerAddress.h"
#include "core/VComServer.h"
#include "core/VCommonMemCacheInterface.h"
#include "services/cloudsync/VSyncCloudDataInterface.h"
#include "services/commonengine/VCommonEngineInterface.h"
#include "services/msgcenter/VMsgCenterInterface.h"
#include "services/onlineupdata/VOnlineUpDataInterface.h"
#include "services/personalcenter/VPersonalCenterInterface.h"
#include "services/userinfo/VUserInfoSecureInterface.h"
#include "services/voicesearch/VVoiceSearchInterface.h"
#include "vos/VTimer.h"

using namespace bridgetest;
using _tamsu_framework::V_S_OK;
using _tamsu_framework::VHRESULT;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
using vitest::PostedMessage;

namespace {

JNIEnv* Env() { return vitest::env(); }

// Returns null for a null pointer instead of calling NewStringUTF, so a test can hand a native a
// null Java string, as the SyncData call with J(nullptr) does.
jstring J(const char* utf8) { return utf8 != nullptr ? Env()->NewStringUTF(utf8) : nullptr; }

// JNI signatures shared by many natives: the int handle from Create comes first, then a Bundle or
// a JSON string, and the answer is a Java boolean; kHandleBool takes the handle alone.
const char kBundleArg[] = "(ILandroid/os/Bundle;)Z";
const char kJsonArg[] = "(ILjava/lang/String;)Z";
const char kHandleBool[] = "(I)Z";

// A bundle as JSON text with its keys in order and no layout, so that
// bundles compare whatever order they hold their keys in.
std::string Dump(const CVBundle& b) {
    CVArray<CVString> keys;
    b.GetKeys(keys);
    std::map<std::string, std::string> sorted;
    for (int i = 0; i < keys.GetSize(); ++i) {
        const CVString& k = keys[i];
        std::string value;
        // A nested bundle recurses, so its keys are sorted too and it prints as a JSON object; the
        // extparams comparison depends on this.
        if (const CVBundle* nested = b.GetBundle(k)) {
            value = Dump(*nested);
        } else {
            // Each other value goes into a one-key bundle under "v" and is serialized there, so
            // the bundle's own serializer picks its JSON form: a quoted string, an array or a bare
            // number.
            CVBundle one;
            CVArray<CVString>* strings = b.GetStringArray(k);
            if (const CVString* text = b.GetString(k)) {
                one.SetString(CVString("v"), *text);
            } else if (strings != nullptr) {
                one.SetStringArray(CVString("v"), *strings);
            } else {
                // Anything that is neither a bundle, a string nor a string array is read with
                // GetInt, so every remaining kind prints as GetInt's answer for that key.
                one.SetInt(CVString("v"), b.GetInt(k));
            }
            CVString json;
            one.SerializeToString(json);
            value = Compact(Narrow(json));
            // After Compact removes the spacing, the text is {"v":...}; dropping the first 5
            // characters and the final brace leaves the value alone, for example {"v":10} gives 10
            // and {"v":"131"} gives "131".
            value = value.substr(5, value.size() - 6);  // {"v":...}
        }
        // The std::map orders entries by key name, so two bundles holding the same pairs in
        // different orders give the same text.
        sorted[Narrow(k)] = value;
    }
    std::string out = "{";
    // A comma is written only once something follows the opening brace: the first entry sees size
    // 1 and adds "a", and the next sees a longer string and adds ,"b".
    for (const auto& kv : sorted) out += (out.size() > 1 ? ",\"" : "\"") + kv.first + "\":" + kv.second;
    return out + "}";
}

// JSON text from Java, in the same form.
std::string Dump(const std::string& json) {
    CVBundle b;
    // Parses Java's JSON into a CVBundle so that text from a native and a bundle seen by a fake
    // can be compared in one form.
    b.InitWithString(CVString(json.c_str()));
    return Dump(b);
}

// Only the key names are kept, for tests that check which keys a native built and not their
// values.
std::set<std::string> Keys(const CVBundle& b) {
    CVArray<CVString> keys;
    b.GetKeys(keys);
    std::set<std::string> out;
    for (int i = 0; i < keys.GetSize(); ++i) out.insert(Narrow(keys[i]));
    return out;
}

// Builds a Java String[] element by element and stores it with Bundle.putStringArray; the online
// update test uses it for module_ver.
void PutStrings(jobject bundle, const char* key, const std::vector<std::string>& values) {
    JNIEnv* env = Env();
    jclass stringClass = env->FindClass("java/lang/String");
    jobjectArray array = env->NewObjectArray(static_cast<jsize>(values.size()), stringClass, nullptr);
    for (size_t i = 0; i < values.size(); ++i)
        env->SetObjectArrayElement(array, static_cast<jsize>(i), J(values[i].c_str()));
    jclass cls = env->GetObjectClass(bundle);
    env->CallVoidMethod(bundle, env->GetMethodID(cls, "putStringArray", "(Ljava/lang/String;[Ljava/lang/String;)V"),
                        J(key), array);
}

// A recording component: counts references and lists the calls it saw with
// the bundle each was handed.
template <typename Interface>
class Recording : public Interface {
public:
    // Every query succeeds and counts as a reference, so refs is queries plus AddRef calls minus
    // Release calls; the personal centre test expects 0 after Release, which shows the natives
    // give back each reference they take.
    VHRESULT QueryInterface(CVString const&, void** out) override {
        ++refs;
        *out = static_cast<Interface*>(this);
        return V_S_OK;
    }
    int AddRef() override { return ++refs; }
    int Release() override { return --refs; }

    int refs = 0;
    std::vector<std::string> calls;
    std::vector<CVBundle> bundles;

protected:
    // Record pushes to calls and bundles together, so index i of bundles belongs to call i; calls
    // without a bundle store an empty one. The default answer of 1 makes an operation report
    // success unless a caller passes another value.
    int Record(const char* name, const CVBundle* b = nullptr, int answer = 1) {
        calls.push_back(name);
        bundles.push_back(b != nullptr ? *b : CVBundle());
        return answer;
    }
};

using ServiceNativesMoreTest = ComponentNativesTest;

// ---------------------------------------------------------------- personal centre

class RecordingCentre final : public Recording<_tamsu_framework::IVPersonalCenterInterface> {
public:
    int ReqCommonPlace(const CVBundle& b) override { return Record("ReqCommonPlace", &b); }
    int ReqMyTheme(const CVBundle& b) override { return Record("ReqMyTheme", &b); }
    int ReqHotTheme(const CVBundle& b) override { return Record("ReqHotTheme", &b); }
    int ReqThemeDetail(const CVBundle& b) override { return Record("ReqThemeDetail", &b); }
    // Only kind 3 fills the output, with {"k":"v"}, and answers 1; every other kind answers 0, and
    // the test expects the native to return null then.
    int GetPersonalResult(_tamsu_framework::_EPersonalType kind, CVBundle& out) override {
        Record("GetPersonalResult");
        if (kind != 3) return 0;
        out.SetString(CVString("k"), CVString("v"));
        return 1;
    }
};

const JniClass& Personal() {
    // The local static means the Java class is looked up once and then shared by every test that
    // uses it.
    static JniClass cls("com/tamsu/platform/comjni/map/personalcenter/JNIPersonalcenter");
    return cls;
}

TEST_F(ServiceNativesMoreTest, PersonalCentreHandsItsTablesKeys) {
    RecordingCentre fake;
    Register(_tamsu_framework::kPersonalCenterClsid, &fake);
    const int h = Personal().Int("Create", "()I");
    ASSERT_NE(0, h);

    // This bundle carries loc_x but no loc_y, so the first request must come out without a
    // location bundle.
    jobject place = NewBundle();
    PutString(place, "keyword", "home");
    PutInt(place, "count", 10);
    PutString(place, "cityid", "131");
    PutInt(place, "level", 12);
    PutInt(place, "ll_x", 1);
    PutInt(place, "loc_x", 5);
    EXPECT_TRUE(Personal().Bool("ReqCommonPlace", kBundleArg, h, place));
    // The second request adds an extparams bundle and the missing loc_y, which should produce both
    // extparams entries and a location.
    jobject extra = NewBundle();
    PutString(extra, "distance", "1");
    PutInt(extra, "n", 5);
    PutBundle(place, "extparams", extra);
    PutInt(place, "loc_y", 6);
    EXPECT_TRUE(Personal().Bool("ReqCommonPlace", kBundleArg, h, place));
    ASSERT_EQ(2u, fake.bundles.size());
    // The native rebuilds the request rather than copying it: level and ll_x go into mapbound,
    // absent corners become 0, pagenum defaults to 0, and loc_x does not appear because only one
    // coordinate was given.
    EXPECT_EQ(R"({"cityid":"131","count":10,"extparams":{},"keyword":"home",)"
              R"("mapbound":{"level":12,"ll_x":1,"ll_y":0,"ru_x":0,"ru_y":0},"pagenum":0})",
              Dump(fake.bundles[0]))
        << "no location with one coordinate, an empty extparams without one";
    const CVBundle& second = fake.bundles[1];
    const CVBundle* ext = second.GetBundle(CVString("extparams"));
    ASSERT_NE(nullptr, ext);
    EXPECT_EQ("1", Narrow(*ext->GetString(CVString("distance"))));
    // "n" was put as an int, so the string read of extparams yields an empty string.
    EXPECT_EQ("", Narrow(*ext->GetString(CVString("n")))) << "a value that is not a string arrives empty";
    // The native adds center_rank "3" to extparams even though the Java bundle never held it.
    EXPECT_EQ("3", Narrow(*ext->GetString(CVString("center_rank"))));
    EXPECT_EQ(R"({"loc_x":5,"loc_y":6})", Dump(*second.GetBundle(CVString("location"))));

    // Each theme native is paired with the operation it must reach and the exact set of keys it
    // must hand over. Every run gets the same input with kquss and pn, so differences in the key
    // sets come from the native: kquss reaches only the "my" list, and the hot list gains cityid
    // and location keys it was never given.
    const struct {
        const char* native;
        const char* operation;
        std::set<std::string> keys;
    } themes[] = {
        {"ReqThemeMapHotList", "ReqHotTheme", {"pn", "rn", "from", "update", "cityid", "loc_x", "loc_y"}},
        {"ReqThemeMapMyList", "ReqMyTheme", {"pn", "rn", "kquss", "from", "update"}},
        {"ReqThemeMapDetails", "ReqThemeDetail", {"pn", "rn", "theme_id", "from", "update"}},
    };
    for (const auto& t : themes) {
        // Clearing first makes fake.calls hold exactly the one call made by the current native.
        fake.calls.clear();
        fake.bundles.clear();
        jobject java = NewBundle();
        PutString(java, "kquss", "T");
        PutInt(java, "pn", 2);
        EXPECT_TRUE(Personal().Bool(t.native, kBundleArg, h, java)) << t.native;
        ASSERT_EQ(std::vector<std::string>{t.operation}, fake.calls);
        EXPECT_EQ(t.keys, Keys(fake.bundles[0])) << t.native;
        EXPECT_EQ(2, fake.bundles[0].GetInt(CVString("pn")));
    }
    // Kind 3 makes the fake fill the bundle, and the native serializes it; kind 5 answers 0, and
    // the Java side gets null, which Text shows as "<null>".
    EXPECT_EQ(R"({"k":"v"})", Compact(Personal().Text("GetPersonalResult", "(II)Ljava/lang/String;", h, 3)));
    EXPECT_EQ("<null>", Personal().Text("GetPersonalResult", "(II)Ljava/lang/String;", h, 5));

    EXPECT_EQ(0, Personal().Int("Release", "(I)I", h));
    fake.calls.clear();
    // Both the released handle and 0 must be refused before the component is reached, so no call
    // is recorded and refs stays at 0.
    for (int gone : {h, 0}) {
        EXPECT_FALSE(Personal().Bool("ReqCommonPlace", kBundleArg, gone, place));
        EXPECT_FALSE(Personal().Bool("ReqThemeMapHotList", kBundleArg, gone, place));
        EXPECT_EQ("<null>", Personal().Text("GetPersonalResult", "(II)Ljava/lang/String;", gone, 3));
    }
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_EQ(0, fake.refs);
}

TEST_F(ServiceNativesMoreTest, PersonalCentreAgainstTheRealComponent) {
    vitest::SearchServer server;
    ASSERT_TRUE(server.Start());
    // Points every server address at the local test server, so the component's requests go there.
    ASSERT_TRUE(_tamsu_vi::CVServerAddress::SetAll(CVString(server.Base().c_str())));
    // Any request whose URL contains qt=sbmaptheme is answered with a one-theme list, whose
    // theme_id "7" is looked for in the result below.
    server.SetAnswer("qt=sbmaptheme",
                     vitest::SearchAnswer::Json(R"({"result":{"total_num":1,"list":[{"theme_id":"7"}]}})"));
    // Created before Create so that messages the component posts are collected from the start.
    vitest::DespatchedMessages despatched;
    const int h = Personal().Int("Create", "()I");
    ASSERT_NE(0, h);
    jobject anonymous = NewBundle();
    // The "my" list needs a login token (kquss) and refuses the bare bundle; the hot list needs
    // none and goes out to the server.
    EXPECT_FALSE(Personal().Bool("ReqThemeMapMyList", kBundleArg, h, anonymous)) << "no login token";
    EXPECT_TRUE(Personal().Bool("ReqThemeMapHotList", kBundleArg, h, anonymous));
    PostedMessage m{};
    ASSERT_TRUE(despatched.Next(m, 10000));
    // The test expects exactly this message triple once the hot list answer has been handled; the
    // result is read only after it has arrived.
    EXPECT_EQ((PostedMessage{2000, 0x640003, 0}), m);
    EXPECT_NE(std::string::npos,
              Compact(Personal().Text("GetPersonalResult", "(II)Ljava/lang/String;", h, 3)).find(R"("theme_id":"7")"));
    EXPECT_EQ(0, Personal().Int("Release", "(I)I", h));
    // Stops the server and resets the addresses so that later tests do not send requests to it.
    server.Stop();
    _tamsu_vi::CVServerAddress::ResetAll();
}

// ---------------------------------------------------------------- common engine

class RecordingCommon final : public Recording<_tamsu_framework::IVCommonEngineInterface> {
public:
    int COMMStartup() override { return Record("COMMStartup"); }
    int AddCommonTask(CVBundle& b) override { return Record("AddCommonTask", &b); }
    // Writes "abc" whatever the task state is, so GetCommonTaskRst can be checked to pass the text
    // through.
    int GetCommonTaskRst(CVString& out) override {
        out = CVString("abc");
        return Record("GetCommonTaskRst");
    }
};

const JniClass& Common() {
    static JniClass cls("com/tamsu/platform/comjni/map/commonengine/JNICommonEngine");
    return cls;
}

TEST_F(ServiceNativesMoreTest, CommonEngineTasks) {
    RecordingCommon fake;
    Register(_tamsu_framework::kCommonEngineClsid, &fake);
    const int h = Common().Int("Create", "()I");
    ASSERT_NE(0, h);
    // Type 93 with x and y should gain a location on its URL; the type-5 task below with only x
    // should pass just hopetype and url.
    jobject located = NewBundle();
    PutInt(located, "type", 93);
    PutString(located, "url", "u");
    PutInt(located, "x", 1);
    PutInt(located, "y", 2);
    EXPECT_TRUE(Common().Bool("AddCommonTask", kBundleArg, h, located));
    jobject plain = NewBundle();
    PutInt(plain, "type", 5);
    PutString(plain, "url", "u");
    PutInt(plain, "x", 1);
    EXPECT_TRUE(Common().Bool("AddCommonTask", kBundleArg, h, plain));
    ASSERT_EQ(2u, fake.bundles.size());

    // Creates the real memory cache to compute the same phone-information suffix the native
    // appends to a located task's URL.
    void* out = nullptr;
    ASSERT_EQ(V_S_OK,
              _tamsu_framework::CVComServer::ComCreateInstance(CVString(_tamsu_framework::kCommonMemCacheClsid),
                                                               CVString(_tamsu_framework::kCommonMemCacheIid), &out));
    auto* cache = static_cast<_tamsu_framework::IVCommonMemCacheInterface*>(out);
    CVString suffix;
    cache->GetPhoneInfoUrl(suffix, 1, 0);
    cache->Release();
    ASSERT_GT(suffix.GetLength(), 0);
    // Up to the suffix's clock field, which moves on between reads.
    auto beforeClock = [](const std::string& s) { return s.substr(0, s.find("&ctm=")); };
    const std::string located0 = Narrow(*fake.bundles[0].GetString(CVString("url")));
    // Expects url = "u" + suffix + location; only the part before &ctm= is compared, because the
    // clock field differs between the two reads.
    EXPECT_EQ(beforeClock("u" + Narrow(suffix)), beforeClock(located0));
    // The located URL must end with the 10 characters &loc=(1,2), built from x 1 and y 2.
    EXPECT_EQ("&loc=(1,2)", located0.substr(located0.size() - 10));
    EXPECT_EQ(93, fake.bundles[0].GetInt(CVString("hopetype")));
    // For type 5 the type arrives as hopetype, and x does not reach the component.
    EXPECT_EQ(R"({"hopetype":5,"url":"u"})", Dump(fake.bundles[1]));
    EXPECT_EQ("abc", Common().Text("GetCommonTaskRst", "(I)Ljava/lang/String;", h));

    EXPECT_EQ(0, Common().Int("Release", "(I)I", h));
    fake.calls.clear();
    // After Release the native refuses the handle, and a 0 handle is refused the same way; the
    // result text becomes null and the fake sees no call.
    EXPECT_FALSE(Common().Bool("AddCommonTask", kBundleArg, h, plain));
    EXPECT_FALSE(Common().Bool("COMMStartup", kHandleBool, 0));
    EXPECT_EQ("<null>", Common().Text("GetCommonTaskRst", "(I)Ljava/lang/String;", h));
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(ServiceNativesMoreTest, CommonEngineAgainstTheRealComponent) {
    const int h = Common().Int("Create", "()I");
    ASSERT_NE(0, h);
    EXPECT_TRUE(Common().Bool("COMMStartup", kHandleBool, h));
    jobject none = NewBundle();
    PutInt(none, "type", 0);
    PutString(none, "url", "http://127.0.0.1:1/a");
    // A task of type 0 is refused by the real component.
    EXPECT_FALSE(Common().Bool("AddCommonTask", kBundleArg, h, none)) << "hopetype 0";
    // With no task run, the real component's result is an empty string, not null.
    EXPECT_EQ("", Common().Text("GetCommonTaskRst", "(I)Ljava/lang/String;", h));
    EXPECT_TRUE(Common().Bool("CancelRequest", kHandleBool, h));
    EXPECT_EQ(0, Common().Int("Release", "(I)I", h));
    _tamsu_vi::CVTimer::KillTimer(1004);
}

// ---------------------------------------------------------------- voice search

class RecordingVoice final : public Recording<_tamsu_framework::IVVoiceSearchInterface> {
public:
    // Answers 7 so the test can see that SetVoiceParam returns the component's int unchanged.
    int SetVoiceParam(CVBundle& b) override { return Record("SetVoiceParam", &b, 7); }
    int GetVoiceParam(CVBundle& out) override {
        out = params;
        return Record("GetVoiceParam");
    }
    // Answers 0 when there are no texts and 1 otherwise; the native reports the number of texts,
    // not this answer.
    int GetVoiceSearchResult(CVArray<CVString>& out) override {
        for (const std::string& t : texts) out.Add(CVString(t.c_str()));
        return Record("GetVoiceSearchResult", nullptr, texts.empty() ? 0 : 1);
    }

    CVBundle params;
    std::vector<std::string> texts;
};

const JniClass& Voice() {
    static JniClass cls("com/tamsu/platform/comjni/base/voicesearch/JNIVoiceSearch");
    return cls;
}

TEST_F(ServiceNativesMoreTest, VoiceSearchParamsAndResults) {
    RecordingVoice fake;
    Register(_tamsu_framework::kVoiceSearchClsid, &fake);
    const int h = Voice().Int("Create", "()I");
    ASSERT_NE(0, h);
    jobject in = NewBundle();
    PutInt(in, "AudioRate", 8000);
    PutString(in, "Product", "p");
    EXPECT_EQ(7, Voice().Int("SetVoiceParam", "(ILandroid/os/Bundle;)I", h, in));
    // Only AudioRate and Product were given, yet the component receives eight keys, so the native
    // fills the rest itself.
    EXPECT_EQ((std::set<std::string>{"AudioRate", "AudioChannel", "AudioFormat", "AudioBits", "OverTime", "Identity",
                                     "Product", "channel"}),
              Keys(fake.bundles[0]));
    EXPECT_EQ(8000, fake.bundles[0].GetInt(CVString("AudioRate")));

    fake.params.SetInt(CVString("AudioRate"), 16000);
    fake.params.SetString(CVString("Identity"), CVString(""));
    fake.params.SetString(CVString("Product"), CVString("map"));
    jobject out = NewBundle();
    EXPECT_TRUE(Voice().Bool("GetVoiceParam", kBundleArg, h, out));
    // Identity is an empty string and is left out, while the five ints and Product are copied.
    EXPECT_EQ(6, KeyCount(out)) << "five ints and the non-empty Product";
    EXPECT_EQ(16000, GetInt(out, "AudioRate"));
    // Checks that OverTime is stored as java.lang.Integer by comparing the class name after its
    // last dot.
    EXPECT_EQ("Integer", ValueClass(out, "OverTime").substr(ValueClass(out, "OverTime").rfind('.') + 1));
    EXPECT_EQ("map", GetString(out, "Product"));
    EXPECT_EQ("<null>", GetString(out, "Identity"));

    jobject none = NewBundle();
    // With no texts the native writes only rstNum 0 and returns 0.
    EXPECT_EQ(0, Voice().Int("GetVoiceSearchResult", "(ILandroid/os/Bundle;)I", h, none));
    EXPECT_EQ(1, KeyCount(none));
    EXPECT_EQ(0, GetInt(none, "rstNum"));
    fake.texts = {"a", "bc"};
    jobject two = NewBundle();
    // Two texts give a return of 2 and the texts in the rstString array, in the order the
    // component listed them.
    EXPECT_EQ(2, Voice().Int("GetVoiceSearchResult", "(ILandroid/os/Bundle;)I", h, two));
    EXPECT_EQ((std::vector<std::string>{"a", "bc"}), StringArray(two, "rstString"));

    EXPECT_EQ(0, Voice().Int("Release", "(I)I", h));
    fake.calls.clear();
    EXPECT_EQ(0, Voice().Int("GetVoiceSearchResult", "(ILandroid/os/Bundle;)I", h, NewBundle()));
    EXPECT_FALSE(Voice().Bool("GetVoiceParam", kBundleArg, 0, NewBundle()));
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(ServiceNativesMoreTest, VoiceSearchAgainstTheRealComponent) {
    const int h = Voice().Int("Create", "()I");
    ASSERT_NE(0, h);
    // The city id set here must come back from GetCurCityID unchanged.
    EXPECT_TRUE(Voice().Bool("SetCurCityID", "(II)Z", h, 131));
    EXPECT_EQ(131, Voice().Int("GetCurCityID", "(I)I", h));
    jobject none = NewBundle();
    EXPECT_EQ(0, Voice().Int("GetVoiceSearchResult", "(ILandroid/os/Bundle;)I", h, none));
    EXPECT_EQ(0, GetInt(none, "rstNum"));
    // Start is refused because no voice parameters were set on this handle.
    EXPECT_FALSE(Voice().Bool("Start", kHandleBool, h)) << "no parameters set";
    EXPECT_EQ(0, Voice().Int("Release", "(I)I", h));
}

// ---------------------------------------------------------------- cloud sync, message centre

class RecordingSync final : public Recording<_tamsu_framework::IVSyncCloudDataInterface> {
public:
    int SetUserInfo(CVBundle& b) override { return Record("SetUserInfo", &b); }
    int SyncData(CVBundle& b) override { return Record("SyncData", &b); }
    int GetSyncData(CVBundle& out) override {
        out.SetInt(CVString("n"), 1);
        return Record("GetSyncData");
    }
};

class RecordingMsgCenter final : public Recording<_tamsu_framework::IVMsgCenterInterface> {
public:
    int RegMsgCenter(CVBundle& b) override { return Record("RegMsgCenter", &b); }
    int GetCenterParam(CVBundle& out) override {
        // The token is filled only when the caller's bundle already has the key, so the test shows
        // the native hands over the request parsed from its JSON argument.
        if (out.ContainsKey(CVString("token"))) out.SetString(CVString("token"), CVString("T"));
        return Record("GetCenterParam", &out);
    }
};

const JniClass& Sync() {
    static JniClass cls("com/tamsu/platform/comjni/map/syncclouddata/JNISyncCloudData");
    return cls;
}

const JniClass& MsgCenter() {
    static JniClass cls("com/tamsu/platform/comjni/map/msgcenter/JNIMsgCenter");
    return cls;
}

TEST_F(ServiceNativesMoreTest, JsonNativesOfCloudSyncAndMessageCentre) {
    RecordingSync sync;
    Register(_tamsu_framework::kSyncCloudDataClsid, &sync);
    RecordingMsgCenter centre;
    Register(_tamsu_framework::kMsgCenterClsid, &centre);
    const int s = Sync().Int("Create", "()I");
    const int m = MsgCenter().Int("Create", "()I");
    ASSERT_NE(0, s);
    ASSERT_NE(0, m);
    EXPECT_TRUE(Sync().Bool("SetUserInfo", kJsonArg, s, J(R"({"kquss":"K"})")));
    // Text that is not JSON, and a null string, still reach SyncData as bundles; the second one
    // has no keys, and checking for needed keys is left to the component.
    EXPECT_TRUE(Sync().Bool("SyncData", kJsonArg, s, J("not json")));
    EXPECT_TRUE(Sync().Bool("SyncData", kJsonArg, s, J(nullptr)));
    ASSERT_EQ(3u, sync.bundles.size());
    EXPECT_EQ(R"({"kquss":"K"})", Dump(sync.bundles[0]));
    EXPECT_EQ(0u, Keys(sync.bundles[1]).size()) << "the component checks the keys it needs";
    EXPECT_EQ(R"({"n":1})", Compact(Sync().Text("GetSyncData", "(I)Ljava/lang/String;", s)));
    EXPECT_EQ("<null>", Sync().Text("GetUserInfo", "(I)Ljava/lang/String;", s)) << "the operation answered 0";

    // The request {"token":""} comes back with the token filled in by the fake.
    EXPECT_EQ(R"({"token":"T"})", Compact(MsgCenter().Text("GetCenterParam", "(ILjava/lang/String;)Ljava/lang/String;",
                                                           m, J(R"({"token":""})"))));
    EXPECT_TRUE(MsgCenter().Bool("RegMsgCenter", kJsonArg, m, J(R"({"userid":"u","st":2})")));
    EXPECT_EQ(R"({"st":2,"userid":"u"})", Dump(centre.bundles.back()));

    EXPECT_EQ(0, Sync().Int("Release", "(I)I", s));
    EXPECT_EQ(0, MsgCenter().Int("Release", "(I)I", m));
    sync.calls.clear();
    centre.calls.clear();
    // Released and 0 handles must both be refused without reaching either fake.
    for (int gone : {s, 0}) {
        EXPECT_FALSE(Sync().Bool("SyncData", kJsonArg, gone, J("{}")));
        EXPECT_EQ("<null>", Sync().Text("GetSyncData", "(I)Ljava/lang/String;", gone));
    }
    for (int gone : {m, 0}) {
        EXPECT_FALSE(MsgCenter().Bool("RegMsgCenter", kJsonArg, gone, J("{}")));
        EXPECT_EQ("<null>",
                  MsgCenter().Text("GetCenterParam", "(ILjava/lang/String;)Ljava/lang/String;", gone, J("{}")));
    }
    EXPECT_TRUE(sync.calls.empty());
    EXPECT_TRUE(centre.calls.empty());
}

TEST_F(ServiceNativesMoreTest, CloudSyncAndMessageCentreAgainstTheRealComponents) {
    const int s = Sync().Int("Create", "()I");
    const int m = MsgCenter().Int("Create", "()I");
    ASSERT_NE(0, s);
    ASSERT_NE(0, m);
    EXPECT_TRUE(Sync().Bool("SetUserInfo", kJsonArg, s, J(R"({"kquss":"K"})")));
    // The user information set through JSON reads back unchanged from the real component.
    EXPECT_EQ(R"({"kquss":"K"})", Compact(Sync().Text("GetUserInfo", "(I)Ljava/lang/String;", s)));
    EXPECT_FALSE(Sync().Bool("SyncData", kJsonArg, s, J("{}"))) << "no data";
    EXPECT_TRUE(MsgCenter().Bool("SetCenterParam", kJsonArg, m, J(R"({"enable":0,"token":"t"})")));
    // The stored values win over those in the request: enable 0 and token "t" replace 1 and the
    // empty token.
    EXPECT_EQ(R"({"enable":0,"token":"t"})",
              Dump(MsgCenter().Text("GetCenterParam", "(ILjava/lang/String;)Ljava/lang/String;", m,
                                    J(R"({"enable":1,"token":""})"))));
    EXPECT_FALSE(MsgCenter().Bool("RegMsgCenter", kJsonArg, m, J("{}"))) << "no user id";
    EXPECT_EQ(0, Sync().Int("Release", "(I)I", s));
    EXPECT_EQ(0, MsgCenter().Int("Release", "(I)I", m));
}

// ---------------------------------------------------------------- user information

class RecordingUserInfo final : public Recording<_tamsu_framework::IVUserInfoSecureInterface> {
public:
    unsigned int GetUploadTimeStamp() override {
        Record("GetUploadTimeStamp");
        // The top bit is set, so the test can see whether the native widens the value as unsigned.
        return 0xF0000000u;
    }
    int SetUserInfo(CVBundle& b) override { return Record("SetUserInfo", &b); }
};

const JniClass& UserInfo() {
    static JniClass cls("com/tamsu/platform/comjni/map/userinfosecure/JNIUserinfoSecure");
    return cls;
}

TEST_F(ServiceNativesMoreTest, UserInfoFactsAndTimeStamp) {
    RecordingUserInfo fake;
    Register(_tamsu_framework::kUserInfoSecureClsid, &fake);
    const int h = UserInfo().Int("Create", "()I");
    ASSERT_NE(0, h);
    // The twenty-four keys the native should pass to the component; "extra" is added below to show
    // that other keys are dropped.
    const std::vector<std::string> keys = {"ap",     "im",   "imsi", "rom",    "imrand", "did",   "mb",    "channel",
                                           "cpu",    "mac",  "dpi",  "screen", "glr",    "glv",   "os",    "sv",
                                           "ticket", "cver", "ver",  "net",    "resid",  "kquss", "loc_h", "loc_c"};
    jobject facts = NewBundle();
    for (const std::string& k : keys) PutString(facts, k.c_str(), ("v" + k).c_str());
    PutString(facts, "extra", "x");
    UserInfo().Void("SetUserInfo", "(ILandroid/os/Bundle;)V", h, facts);
    ASSERT_EQ(1u, fake.bundles.size());
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), Keys(fake.bundles[0]));
    for (const std::string& k : keys) EXPECT_EQ("v" + k, Narrow(*fake.bundles[0].GetString(CVString(k.c_str()))));
    // Called directly through JNI because the shown JniClass helpers read int, boolean, text or
    // nothing, and this native returns a long.
    jlong stamp = Env()->CallStaticLongMethod(
        UserInfo().get(), Env()->GetStaticMethodID(UserInfo().get(), "GetUploadTimeStamp", "(I)J"), h);
    // 0xF0000000 read as unsigned is 4026531840; a signed 32-bit read would give -268435456
    // instead.
    EXPECT_EQ(4026531840LL, stamp);

    EXPECT_EQ(0, UserInfo().Int("Release", "(I)I", h));
    fake.calls.clear();
    // SetUserInfo on a released handle must not reach the fake, and UploadUserInfo on 0 answers
    // false.
    UserInfo().Void("SetUserInfo", "(ILandroid/os/Bundle;)V", h, facts);
    EXPECT_FALSE(UserInfo().Bool("UploadUserInfo", kHandleBool, 0));
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(ServiceNativesMoreTest, UserInfoAgainstTheRealComponent) {
    const int h = UserInfo().Int("Create", "()I");
    ASSERT_NE(0, h);
    EXPECT_TRUE(UserInfo().Bool("Init", kHandleBool, h));
    // The real component's upload time stamp is 0 before anything has been uploaded.
    EXPECT_EQ(0, Env()->CallStaticLongMethod(
                     UserInfo().get(), Env()->GetStaticMethodID(UserInfo().get(), "GetUploadTimeStamp", "(I)J"), h));
    EXPECT_FALSE(UserInfo().Bool("UploadUserInfo", kHandleBool, h)) << "nothing to sign";
    EXPECT_TRUE(UserInfo().Bool("UnInit", kHandleBool, h));
    EXPECT_EQ(0, UserInfo().Int("Release", "(I)I", h));
}

// ---------------------------------------------------------------- online update

class RecordingUpdate final : public Recording<_tamsu_framework::IVOnlineUpDataInterface> {
public:
    int Init() override { return Record("Init"); }
    int onLineUpData(CVBundle& b) override { return Record("onLineUpData", &b); }
    CVBundle* GetOnlineDataInfo() override {
        Record("GetOnlineDataInfo");
        // Returns the info bundle only once it has an updatainfo key, otherwise null, so the test
        // can exercise both branches of getOnlineDataInfo.
        return info.ContainsKey(CVString("updatainfo")) ? &info : nullptr;
    }
    CVBundle info;
};

const JniClass& Online() {
    static JniClass cls("com/tamsu/platform/comjni/map/onlineupdata/OnlineUpData");
    return cls;
}

TEST_F(ServiceNativesMoreTest, OnlineUpdateHolderAndJobs) {
    RecordingUpdate fake;
    Register(_tamsu_framework::kOnlineUpDataClsid, &fake);
    // init takes no handle and answers a positive one; a second init returns the same handle and
    // does not initialise the component again.
    const int h = Online().Int("init", "()I");
    ASSERT_GT(h, 0);
    EXPECT_EQ(h, Online().Int("init", "()I"));
    EXPECT_EQ(std::vector<std::string>{"Init"}, fake.calls) << "initialised once";

    jobject download = NewBundle();
    PutString(download, "fileurl", "http://h/f");
    PutString(download, "filepath", "/d/");
    jobject info = NewBundle();
    PutString(info, "net", "1");
    PutString(info, "os", "android");
    PutString(info, "sv", "10");
    fake.calls.clear();
    fake.bundles.clear();
    // A download without modulename and an information request without module_ver are both refused
    // before the component is called.
    EXPECT_FALSE(Online().Bool("downLoadUpDataFile", kBundleArg, h, download)) << "no module name";
    EXPECT_EQ(0, Online().Int("getUpDataInfo", "(ILandroid/os/Bundle;)I", h, info)) << "no module versions";
    EXPECT_TRUE(fake.calls.empty());
    PutString(download, "modulename", "m");
    PutStrings(info, "module_ver", {"a:1", "b:2"});
    EXPECT_TRUE(Online().Bool("downLoadUpDataFile", kBundleArg, h, download));
    EXPECT_EQ(1, Online().Int("getUpDataInfo", "(ILandroid/os/Bundle;)I", h, info));
    ASSERT_EQ(2u, fake.bundles.size());
    // The native adds status 2013 to the download bundle and 2012 to the information bundle, next
    // to the keys it copies.
    EXPECT_EQ(R"({"filepath":"/d/","fileurl":"http://h/f","modulename":"m","status":2013})", Dump(fake.bundles[0]));
    EXPECT_EQ(R"({"module_ver":["a:1","b:2"],"net":"1","os":"android","status":2012,"sv":"10"})",
              Dump(fake.bundles[1]));

    jobject none = NewBundle();
    // With no updatainfo the component answers null, and the Java bundle is left with no keys.
    Online().Void("getOnlineDataInfo", "(ILandroid/os/Bundle;)V", h, none);
    EXPECT_EQ(0, KeyCount(none));
    fake.info.SetString(CVString("updatainfo"), CVString(R"({"modules":[]})"));
    jobject out = NewBundle();
    Online().Void("getOnlineDataInfo", "(ILandroid/os/Bundle;)V", h, out);
    EXPECT_EQ(R"({"modules":[]})", GetString(out, "updatainfo"));

    // After unInit the old handle is refused; cancel on 0 and a second unInit both answer 0, and
    // no call reaches the fake.
    EXPECT_EQ(0, Online().Int("unInit", "(I)I", h));
    fake.calls.clear();
    EXPECT_FALSE(Online().Bool("downLoadUpDataFile", kBundleArg, h, download));
    EXPECT_EQ(0, Online().Int("cancel", "(I)I", 0));
    EXPECT_EQ(0, Online().Int("unInit", "(I)I", h));
    EXPECT_TRUE(fake.calls.empty());
    // init after unInit gives a positive handle and calls Init again.
    const int again = Online().Int("init", "()I");
    EXPECT_GT(again, 0);
    EXPECT_EQ(std::vector<std::string>{"Init"}, fake.calls) << "a new initialisation after unInit";
    EXPECT_EQ(0, Online().Int("unInit", "(I)I", again));
}

TEST_F(ServiceNativesMoreTest, OnlineUpdateAgainstTheRealComponent) {
    const int h = Online().Int("init", "()I");
    ASSERT_GT(h, 0);
    jobject none = NewBundle();
    Online().Void("getOnlineDataInfo", "(ILandroid/os/Bundle;)V", h, none);
    // Before any server answer the real component has no information to put in the bundle.
    EXPECT_EQ(0, KeyCount(none)) << "no information before an answer";
    EXPECT_EQ(0, Online().Int("getUpDataInfo", "(ILandroid/os/Bundle;)I", h, NewBundle()));
    EXPECT_EQ(0, Online().Int("unInit", "(I)I", h));
}

}  // namespace
