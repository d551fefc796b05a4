// The location-sharing natives called through the VM: what they hand a
// recording component registered under the class id before Create, the
// typed ParcelItem lists they write, their answers once the handle is gone,
// and the real component asking Java for the position through
// FriendShareCallback and posting it to a loopback server.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "BridgeTestSupport.h"
#include "DespatchedMessages.h"
#include "JniClassCalls.h"
#include "JvmEnvironment.h"
#include "LoopbackServer.h"
#include "com/http/VServerAddress.h"
#include "core/VComServer.h"
#include "services/friendshare/VFriendShareInterface.h"
#include "vos/VMsg.h"

// The position callback the natives hand the component.
long JNI_FSReqLocData(_tamsu_vi::CVBundle& out);

using namespace bridgetest;
using _tamsu_framework::IVFriendShareInterface;
using _tamsu_framework::tagFLSLocation;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;

namespace {

// The current thread's JNIEnv, as the test environment holds it.
JNIEnv* Env() { return vitest::env(); }

const JniClass& Share() {
    static JniClass cls("com/tamsu/platform/comjni/map/friendshare/JNIFriendShare");
    return cls;
}

const JniClass& Callback() {
    static JniClass cls("com/tamsu/platform/comjni/map/friendshare/FriendShareCallback");
    return cls;
}

// Reads FriendShareCallback's static int field calls, which counts how often the natives asked
// Java for a position.
int CallbackCalls() {
    jfieldID id = Env()->GetStaticFieldID(Callback().get(), "calls", "I");
    return Env()->GetStaticIntField(Callback().get(), id);
}

// Sets the position that FriendShareCallback hands back: x, y, then the fixed 45.0, 3.0 and 20.0,
// and a state. The fifth value, 20.0, comes back as "dradius" in the callback test.
void SetPosition(double x, double y, int state) { Callback().Void("set", "(DDDDDI)V", x, y, 45.0, 3.0, 20.0, state); }

// Copies a list of string pointers into std::string values; a null list gives an empty vector, so
// only hideGiven tells an absent list from an empty one.
std::vector<std::string> Texts(CVArray<CVString*>* list) {
    std::vector<std::string> out;
    for (int i = 0; list != nullptr && i < list->GetSize(); ++i) out.push_back(Narrow(*(*list)[i]));
    return out;
}

// Records what the natives hand on; counts references as a component does.
class RecordingShare final : public IVFriendShareInterface {
public:
    // Any interface id is answered with this object and one more reference, the way a component's
    // QueryInterface works.
    _tamsu_framework::VHRESULT QueryInterface(CVString const&, void** out) override {
        ++refs;
        *out = this;
        return _tamsu_framework::V_S_OK;
    }
    int AddRef() override { return ++refs; }
    int Release() override { return --refs; }
    // Keeps the version bundle and the callback so tests can check what Init passed, then answers
    // 0x101.
    int Init(CVBundle& versions, _tamsu_framework::FriendShareLocationCallback cb) override {
        calls.push_back("Init");
        last = versions;
        callback = cb;
        return 0x101;
    }
    int GetLSData(CVBundle& out) override {
        calls.push_back("GetLSData");
        // With no friends nothing is written and 0 is answered, the case the lists test checks
        // first.
        if (friends.GetSize() == 0) return 0;
        out.SetBundleArray(CVString("frisdata"), friends);
        return 1;
    }
    // Always writes one item, with string id "f" and int fst 4, under "FSFstData".
    int GetLSFSTData(CVBundle& out) override {
        calls.push_back("GetLSFSTData");
        CVArray<CVBundle> items;
        CVBundle b;
        b.SetString(CVString("id"), CVString("f"));
        b.SetInt(CVString("fst"), 4);
        items.Add(b);
        out.SetBundleArray(CVString("FSFstData"), items);
        return 1;
    }
    CVString GetLSWKey() override {
        calls.push_back("GetLSWKey");
        return CVString("wk");
    }
    int KeepUpdate(int on) override {
        calls.push_back("KeepUpdate" + std::to_string(on));
        return 1;
    }
    // Copies the location so the tests can compare each field.
    int PostLSUpdateUrl(tagFLSLocation& at) override {
        calls.push_back("PostLSUpdateUrl");
        location = at;
        return 1;
    }
    // Records the show, hide and add lists and the geo and title strings. hideGiven tells a null
    // hide list from an empty one, and a null geo or title is recorded as "<null>". The other
    // three lists and the last string are ignored.
    int PostLSConfigUrl(CVArray<CVString*>* show, CVArray<CVString*>* hide, CVArray<CVString*>* add,
                        CVArray<CVString*>*, CVArray<CVString*>*, CVArray<CVString*>*, CVString* geo, CVString* title,
                        CVString*) override {
        calls.push_back("PostLSConfigUrl");
        shown = Texts(show);
        hidden = Texts(hide);
        hideGiven = hide != nullptr;
        added = Texts(add);
        geoText = geo != nullptr ? Narrow(*geo) : "<null>";
        titleText = title != nullptr ? Narrow(*title) : "<null>";
        return 1;
    }

    int refs = 0;
    std::vector<std::string> calls;
    CVBundle last;
    _tamsu_framework::FriendShareLocationCallback callback = nullptr;
    CVArray<CVBundle> friends;
    tagFLSLocation location{};
    std::vector<std::string> shown, hidden, added;
    bool hideGiven = false;
    std::string geoText, titleText;
};

// While null, the factory fails.
RecordingShare* g_recording = nullptr;

// Hands out the recording component through its QueryInterface, so each creation takes one
// reference.
_tamsu_framework::VHRESULT RecordingFactory(CVString const& iid, void** out) {
    if (g_recording == nullptr) return _tamsu_framework::V_E_NOTIMPL;
    return g_recording->QueryInterface(iid, out);
}

// One friend with the eight keys that the lists test checks by type. loc_x is 116.25 + i and share
// is i, so Friend(2) has loc_x 118.25 and share 2.
CVBundle Friend(int i) {
    CVBundle b;
    b.SetString(CVString("id"), CVString(("id" + std::to_string(i)).c_str()));
    b.SetString(CVString("name"), CVString(""));
    b.SetDouble(CVString("loc_x"), 116.25 + i);
    b.SetDouble(CVString("loc_y"), 40.5);
    b.SetFloat(CVString("speed"), 2.5f);
    b.SetFloat(CVString("accuracy"), 10.0f);
    b.SetInt(CVString("status"), 3);
    b.SetInt(CVString("share"), i);
    return b;
}

class JNIFriendShareTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadBridge());
        ASSERT_EQ(1, InitClass(NewBundle(), 0));
        ASSERT_EQ(1, InitEngine(NewBundle()));
        // g_recording is set before registration and Create, so the factory finds the fixture's
        // component.
        g_recording = &fake;
        // Registered before Create: the registry keeps this factory.
        ASSERT_EQ(_tamsu_framework::V_S_OK, _tamsu_framework::CVComServer::ComRegist(
                                                CVString(_tamsu_framework::kFriendShareClsid), RecordingFactory));
        // Create goes through the registry, so fake.refs is 1 when each test body begins.
        handle = Share().Int("Create", "()I");
        ASSERT_NE(0, handle);
    }
    void TearDown() override {
        UnInitEngine();
        g_recording = nullptr;
        vitest::DespatchedMessages::Clear();
    }

    RecordingShare fake;
    int handle = 0;
};

TEST_F(JNIFriendShareTest, HandlesFollowTheReferences) {
    // Create took one reference. QueryInterface on the handle takes a second and answers 1, and
    // Release drops back to one and answers the count left.
    EXPECT_EQ(1, fake.refs);
    EXPECT_EQ(1, Share().Int("QueryInterface", "(I)I", handle));
    EXPECT_EQ(2, fake.refs);
    EXPECT_EQ(1, Share().Int("Release", "(I)I", handle));
    EXPECT_EQ("wk", Share().Text("GetLSWKey", "(I)Ljava/lang/String;", handle)) << "one reference left";
    // The second Release answers 0, and the handle no longer reaches the component.
    EXPECT_EQ(0, Share().Int("Release", "(I)I", handle));
    fake.calls.clear();

    // After the last reference, and for handle 0, nothing reaches the
    // component.
    jobject java = NewBundle();
    // For both the released handle and 0, each native answers its failure value: false, 0, or
    // "<null>" for the key.
    for (int h : {handle, 0}) {
        EXPECT_FALSE(Share().Bool("Init", "(ILandroid/os/Bundle;)Z", h, java)) << h;
        EXPECT_EQ(0, Share().Int("GetLSData", "(ILandroid/os/Bundle;)I", h, java)) << h;
        EXPECT_EQ(0, Share().Int("KeepUpdate", "(II)I", h, 1)) << h;
        EXPECT_EQ("<null>", Share().Text("GetLSWKey", "(I)Ljava/lang/String;", h)) << h;
        EXPECT_FALSE(Share().Bool("PostLSUpdateUrl", "(ILandroid/os/Bundle;)Z", h, java)) << h;
        EXPECT_FALSE(Share().Bool("PostLSConfigUrl", "(ILandroid/os/Bundle;)Z", h, java)) << h;
        EXPECT_EQ(0, Share().Int("QueryInterface", "(I)I", h)) << h;
        EXPECT_EQ(0, Share().Int("Release", "(I)I", h)) << h;
    }
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_EQ(0, fake.refs);
    // The Java bundle handed in stays empty, since no native wrote into it.
    EXPECT_EQ(0, KeyCount(java));
}

TEST_F(JNIFriendShareTest, RequestsCarryTheJavaValues) {
    jobject versions = NewBundle();
    // mid_version is left out, so the component reads it as 0.
    PutInt(versions, "max_version", 3);
    PutInt(versions, "ext_version", 9);
    EXPECT_TRUE(Share().Bool("Init", "(ILandroid/os/Bundle;)Z", handle, versions)) << "low byte of 0x101";
    EXPECT_EQ(3, fake.last.GetInt(CVString("max_version")));
    EXPECT_EQ(0, fake.last.GetInt(CVString("mid_version")));
    EXPECT_EQ(9, fake.last.GetInt(CVString("ext_version")));
    // Init hands the component JNI_FSReqLocData as its position callback.
    EXPECT_TRUE(fake.callback == JNI_FSReqLocData);

    jobject at = NewBundle();
    JniClass bundleClass("android/os/Bundle");
    jmethodID putDouble = Env()->GetMethodID(bundleClass.get(), "putDouble", "(Ljava/lang/String;D)V");
    // These are the keys read for PostLSUpdateUrl. Each double arrives as a float field of
    // tagFLSLocation, which the float comparisons below check.
    const std::pair<const char*, double> values[] = {
        {"fx", 116.5}, {"fy", 40.25}, {"fdir", 90}, {"fspeed", 1.5}, {"fRadius", 30}};
    for (const auto& v : values) {
        // Each key is deleted after its put, so the loop leaves no local reference behind.
        jstring key = Env()->NewStringUTF(v.first);
        Env()->CallVoidMethod(at, putDouble, key, v.second);
        Env()->DeleteLocalRef(key);
    }
    EXPECT_TRUE(Share().Bool("PostLSUpdateUrl", "(ILandroid/os/Bundle;)Z", handle, at));
    EXPECT_FLOAT_EQ(116.5f, fake.location.x);
    EXPECT_FLOAT_EQ(40.25f, fake.location.y);
    EXPECT_FLOAT_EQ(90.0f, fake.location.dir);
    EXPECT_FLOAT_EQ(1.5f, fake.location.speed);
    EXPECT_FLOAT_EQ(30.0f, fake.location.radius);

    // Without "parrHide" an empty list goes in its place.
    jobject config = NewBundle();
    jclass stringClass = Env()->FindClass("java/lang/String");
    jobjectArray show = Env()->NewObjectArray(2, stringClass, nullptr);
    Env()->SetObjectArrayElement(show, 0, Env()->NewStringUTF("a"));
    Env()->SetObjectArrayElement(show, 1, Env()->NewStringUTF("b"));
    jmethodID putArray =
        Env()->GetMethodID(bundleClass.get(), "putStringArray", "(Ljava/lang/String;[Ljava/lang/String;)V");
    Env()->CallVoidMethod(config, putArray, Env()->NewStringUTF("parrShow"), show);
    PutString(config, "strGeo", "g");
    // Only parrShow and strGeo are set; the hide and add lists arrive empty.
    EXPECT_TRUE(Share().Bool("PostLSConfigUrl", "(ILandroid/os/Bundle;)Z", handle, config));
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), fake.shown);
    EXPECT_TRUE(fake.hideGiven);
    EXPECT_TRUE(fake.hidden.empty());
    EXPECT_TRUE(fake.added.empty());
    EXPECT_EQ("g", fake.geoText);
    // The title comes through as an empty string rather than null, while geo carries "g".
    EXPECT_EQ("", fake.titleText);
    // Releases the only reference, so Release answers 0.
    EXPECT_EQ(0, Share().Int("Release", "(I)I", handle));
}

TEST_F(JNIFriendShareTest, ListsArriveAsTypedParcelItems) {
    jobject out = NewBundle();
    // With no friends the component answers 0, and the Java bundle gets no key.
    EXPECT_EQ(0, Share().Int("GetLSData", "(ILandroid/os/Bundle;)I", handle, out)) << "no friends";
    EXPECT_EQ(0, KeyCount(out));

    for (int i = 0; i < 3; ++i) fake.friends.Add(Friend(i));
    EXPECT_EQ(1, Share().Int("GetLSData", "(ILandroid/os/Bundle;)I", handle, out));
    // ParcelItemBundles unpacks the "frisdata" items into bundles held as local references, each
    // deleted after use.
    std::vector<jobject> items = ParcelItemBundles(out, "frisdata");
    ASSERT_EQ(3u, items.size());
    const std::pair<const char*, const char*> types[] = {
        {"id", "java.lang.String"},      {"name", "java.lang.String"},  {"loc_x", "java.lang.Double"},
        {"loc_y", "java.lang.Double"},   {"speed", "java.lang.Float"},  {"accuracy", "java.lang.Float"},
        {"status", "java.lang.Integer"}, {"share", "java.lang.Integer"}};
    // Each CVBundle type keeps its own Java class: strings as String, doubles as Double, floats as
    // Float and ints as Integer. Item 0 holds exactly these eight keys.
    for (const auto& t : types) EXPECT_EQ(t.second, ValueClass(items[0], t.first)) << t.first;
    EXPECT_EQ(8, KeyCount(items[0]));
    // Item 2 traces Friend(2): id "id2", loc_x 116.25 + 2 = 118.25, share 2.
    EXPECT_EQ("id2", GetString(items[2], "id"));
    EXPECT_DOUBLE_EQ(118.25, GetDouble(items[2], "loc_x"));
    EXPECT_EQ(2, GetInt(items[2], "share"));
    for (jobject item : items) Env()->DeleteLocalRef(item);

    // 2,000 friends: all of them, each element's references freed once
    // stored (the frame would overflow otherwise under -Xcheck:jni).
    for (int i = 3; i < 2000; ++i) fake.friends.Add(Friend(i));
    jobject many = NewBundle();
    EXPECT_EQ(1, Share().Int("GetLSData", "(ILandroid/os/Bundle;)I", handle, many));
    items = ParcelItemBundles(many, "frisdata");
    EXPECT_EQ(2000u, items.size());
    // The index is checked first, so a short list fails only the count check rather than reading
    // past its end.
    if (items.size() == 2000u) EXPECT_EQ("id1999", GetString(items[1999], "id"));
    for (jobject item : items) Env()->DeleteLocalRef(item);

    // Reuses out; the fst list arrives under "FSFstData" with fst as an Integer.
    EXPECT_EQ(1, Share().Int("GetLSFSTData", "(ILandroid/os/Bundle;)I", handle, out));
    items = ParcelItemBundles(out, "FSFstData");
    ASSERT_EQ(1u, items.size());
    EXPECT_EQ("java.lang.Integer", ValueClass(items[0], "fst"));
    EXPECT_EQ(4, GetInt(items[0], "fst"));
    Env()->DeleteLocalRef(items[0]);
    EXPECT_EQ(0, Share().Int("Release", "(I)I", handle));
}

// A thread's attachment to the VM, as GetEnv sees it.
bool Attached() {
    JNIEnv* env = nullptr;
    return vitest::vm()->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK;
}

TEST(JNIFriendShareCallbackTest, ANativeThreadStaysAttachedUntilItEnds) {
    ASSERT_TRUE(LoadBridge());
    ASSERT_EQ(1, InitClass(NewBundle(), 0));
    // Sets the position that the callback returns: x 116.5 and state 3.
    SetPosition(116.5, 40.0, 3);
    std::atomic<bool> before{true}, after{false};
    std::atomic<long> result{0};
    CVBundle got;
    // A fresh std::thread starts unattached. JNI_FSReqLocData attaches it to call Java and leaves
    // it attached until the thread ends.
    std::thread t([&] {
        before = Attached();
        result = JNI_FSReqLocData(got);
        after = Attached();
    });
    t.join();
    EXPECT_FALSE(before.load());
    EXPECT_EQ(1, result.load());
    EXPECT_TRUE(after.load()) << "stays attached while it lives";
    // The bundle carries the Java values (Signalstate 3, x 116.5, dradius 20.0), and calls counts
    // one call into Java.
    EXPECT_EQ(3, got.GetInt(CVString("Signalstate")));
    EXPECT_DOUBLE_EQ(116.5, got.GetDouble(CVString("x")));
    EXPECT_DOUBLE_EQ(20.0, got.GetDouble(CVString("dradius")));
    EXPECT_EQ(1, CallbackCalls());

    // On a Java thread (as timer 1093 runs it) the thread is left as it was.
    ASSERT_TRUE(Attached());
    EXPECT_EQ(1, JNI_FSReqLocData(got));
    EXPECT_TRUE(Attached());
    EXPECT_EQ(2, CallbackCalls());
}

TEST(JNIFriendShareEndToEnd, TheTimerAsksJavaAndPostsThePosition) {
    ASSERT_TRUE(LoadBridge());
    ASSERT_EQ(1, InitClass(NewBundle(), 0));
    ASSERT_EQ(1, InitEngine(NewBundle()));
    vitest::LoopbackHttpServer server;
    // The server answers every request with an empty 200 reply and records each request's body.
    ASSERT_TRUE(server.Start([](const vitest::HttpRequestRecord&) { return vitest::HttpReply::Text(200, ""); }));
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    ASSERT_TRUE(_tamsu_vi::CVServerAddress::SetAll(CVString(base.c_str())));
    // tempDir gives a folder for the component's files, and moduleFileName is pointed at it for
    // this test.
    const std::string dir = vitest::tempDir("jnifriendshare");
    jfieldID module =
        Env()->GetStaticFieldID(JniClass("com/tamsu/vi/VDeviceAPI").get(), "moduleFileName", "Ljava/lang/String;");
    JniClass device("com/tamsu/vi/VDeviceAPI");
    // The module folder is the process's: the tests after this one (the
    // navigation controller's voice data among them) find it as it was.
    struct RestoreModule {
        jclass cls;
        jfieldID field;
        jobject before;
        ~RestoreModule() {
            Env()->SetStaticObjectField(cls, field, before);
            Env()->DeleteGlobalRef(before);
        }
    } restore{device.get(), module, Env()->NewGlobalRef(Env()->GetStaticObjectField(device.get(), module))};
    Env()->SetStaticObjectField(device.get(), module, Env()->NewStringUTF(dir.c_str()));
    vitest::DespatchedMessages despatched;

    const int share = Share().Int("Create", "()I");
    ASSERT_NE(0, share);
    jobject versions = NewBundle();
    // All four version keys are set to 1 before Init.
    for (const char* key : {"max_version", "mid_version", "min_version", "ext_version"}) PutInt(versions, key, 1);
    ASSERT_TRUE(Share().Bool("Init", "(ILandroid/os/Bundle;)Z", share, versions));
    ASSERT_EQ(1, Share().Int("KeepUpdate", "(II)I", share, 1));
    SetPosition(116.5, 40.0, 3);
    // With updates kept on, sending message 17 with 1093 runs the timer's work on this thread. It
    // calls Java once, and the component posts the position as a request whose body holds "qt=ls".
    _tamsu_vi::CVMsg::SendMessage(17, 1093, 0);
    EXPECT_EQ(1, CallbackCalls());
    ASSERT_TRUE(server.WaitForRequests(1, 10000));
    EXPECT_NE(std::string::npos, server.Requests()[0].body.find("qt=ls")) << server.Requests()[0].body;

    // No position: nothing more is sent.
    SetPosition(0, 0, 2);
    _tamsu_vi::CVMsg::SendMessage(17, 1093, 0);
    // The second timer run does not call Java again, and the server still holds only one request
    // at the end.
    EXPECT_EQ(1, CallbackCalls());
    // KeepUpdate(0), UnInit and Release undo Init and Create; Release answers 0 as the last
    // reference goes.
    Share().Int("KeepUpdate", "(II)I", share, 0);
    Share().Int("UnInit", "(I)I", share);
    EXPECT_EQ(0, Share().Int("Release", "(I)I", share));
    EXPECT_EQ(1u, server.Requests().size());
    server.Stop();
    _tamsu_vi::CVServerAddress::ResetAll();
    // The engine is stopped only after the component's last reference is dropped, and the
    // despatched messages are cleared for the next test.
    UnInitEngine();
    vitest::DespatchedMessages::Clear();
}

}  // namespace
