// Location sharing made through its factory against a loopback server: the
// friends file read at start and written at the end, location updates and
// configuration requests as the server receives them, answers read into
// friends, lists and keys, the update timer, and failures. Messages 65287
// and 2000 are read through Java; the IMSI and the module directory come
// from the Java device stand-in.
#include <gtest/gtest.h>

#include <jni.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "FlsFile.h"
#include "JvmEnvironment.h"
#include "LoopbackAddresses.h"
#include "LoopbackServer.h"
#include "PostedMessages.h"
#include "SearchTestSupport.h"
#include "com/http/VServerAddress.h"
#include "core/VComServer.h"
#include "core/VCommonMemCacheInterface.h"
#include "services/friendshare/VFriendShare.h"
#include "vos/VMsg.h"
#include "vos/VTimer.h"

using namespace _tamsu_framework;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
using searchtest::Narrow;
using vitest::FlsFile;
using vitest::PostedMessage;

namespace {

const char kImsi[] = "460001234567890";
const uint8_t kVersion[4] = {3, 2, 1, 9};

// Sets a String field of the Java device stand-in (null for nullptr).
void SetDevice(const char* field, const char* value) {
    JNIEnv* env = vitest::env();
    jclass cls = env->FindClass("com/tamsu/vi/VDeviceAPI");
    ASSERT_NE(nullptr, cls);
    jfieldID id = env->GetStaticFieldID(cls, field, "Ljava/lang/String;");
    ASSERT_NE(nullptr, id);
    jstring s = value != nullptr ? vitest::newString(env, value) : nullptr;
    env->SetStaticObjectField(cls, id, s);
    if (s != nullptr) env->DeleteLocalRef(s);
    env->DeleteLocalRef(cls);
}

// What the location callback hands out, and how often it was called.
std::mutex g_locationMutex;
CVBundle g_location;
std::atomic<int> g_locationCalls{0};

long LocationCallback(CVBundle& out) {
    ++g_locationCalls;
    std::lock_guard<std::mutex> lock(g_locationMutex);
    out = g_location;
    return 1;
}

// The interval of timer 1093, or 0 when it is not set.
unsigned TimerInterval() {
    for (const auto& t : _tamsu_vi::CVTimer::s_TimerQueue) {
        if (t.ulId == CVFriendShare::kTimerId) return t.uRepeatInterval;
    }
    return 0;
}

// A friend of GetLSData as text: "id status share lon lat".
std::vector<std::string> Friends(IVFriendShareInterface* fs) {
    std::vector<std::string> out;
    CVBundle b;
    if (!fs->GetLSData(b)) return out;
    CVArray<CVBundle>* items = b.GetBundleArray(CVString("frisdata"));
    for (int i = 0; items != nullptr && i < items->GetSize(); ++i) {
        CVBundle& f = (*items)[i];
        char text[160];
        std::snprintf(text, sizeof text, "%s %d %d %g %g", Narrow(f.GetString(CVString("id"))).c_str(),
                      f.GetInt(CVString("status")), f.GetInt(CVString("share")), f.GetDouble(CVString("loc_x")),
                      f.GetDouble(CVString("loc_y")));
        out.push_back(text);
        EXPECT_EQ("", Narrow(f.GetString(CVString("name"))));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// "id:value" of each element of a list bundle.
std::vector<std::string> Pairs(const CVBundle& b, const char* array, const char* value) {
    std::vector<std::string> out;
    CVArray<CVBundle>* items = b.GetBundleArray(CVString(array));
    for (int i = 0; items != nullptr && i < items->GetSize(); ++i) {
        CVBundle& e = (*items)[i];
        std::string v = e.GetType(CVString(value)) == _tamsu_vi::CVBundleValue::kString
                            ? Narrow(e.GetString(CVString(value)))
                            : std::to_string(e.GetInt(CVString(value)));
        out.push_back(Narrow(e.GetString(CVString("id"))) + ":" + v);
    }
    return out;
}

class FriendShareJvmTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(messages.Started());
        ASSERT_TRUE(searchtest::RegisterSearchComponents());
        ASSERT_EQ(V_S_OK, CVComServer::ComRegist(CVString(kFriendShareClsid), IVFriendShareFactory::CreateInstance));
        void* out = nullptr;
        ASSERT_EQ(V_S_OK,
                  CVComServer::ComCreateInstance(CVString(kCommonMemCacheClsid), CVString(kCommonMemCacheIid), &out));
        cache = static_cast<IVCommonMemCacheInterface*>(out);
        CVBundle phone;
        phone.SetString(CVString("net"), CVString("1"));
        cache->Init(phone);
        ASSERT_TRUE(server.Start([this](const vitest::HttpRequestRecord&) {
            std::lock_guard<std::mutex> lock(mutex);
            if (failNext > 0) {
                --failNext;
                vitest::HttpReply reply;
                reply.noAnswer = true;
                return reply;
            }
            vitest::HttpReply reply = vitest::HttpReply::Text(200, answer);
            reply.delayMs = delayMs;
            return reply;
        }));
        ASSERT_TRUE(vitest::UseLoopbackServer(server));
        dir = vitest::tempDir("friendshare");
        SetDevice("moduleFileName", dir.c_str());
        SetDevice("imsi", kImsi);
        {
            std::lock_guard<std::mutex> lock(g_locationMutex);
            g_location.Clear();
        }
        g_locationCalls = 0;
        Make();
        vitest::PostedMessages::Clear();
    }
    void TearDown() override {
        if (fs != nullptr) {
            fs->KeepUpdate(0);
            EXPECT_EQ(0, fs->Release());
        }
        if (cache != nullptr) cache->Release();
        server.Stop();
        _tamsu_vi::CVServerAddress::ResetAll();
        SetDevice("imsi", kImsi);
    }
    void Make() {
        void* out = nullptr;
        ASSERT_EQ(V_S_OK, CVComServer::ComCreateInstance(CVString(kFriendShareClsid), CVString(kFriendShareIid), &out));
        fs = static_cast<IVFriendShareInterface*>(out);
    }
    CVBundle Versions(bool withExt = true) {
        CVBundle v;
        v.SetInt(CVString("max_version"), kVersion[0]);
        v.SetInt(CVString("mid_version"), kVersion[1]);
        v.SetInt(CVString("min_version"), kVersion[2]);
        if (withExt) v.SetInt(CVString("ext_version"), kVersion[3]);
        return v;
    }
    void Start() {
        CVBundle v = Versions();
        ASSERT_EQ(1, fs->Init(v, LocationCallback));
    }
    void Answer(const std::string& json, int delay = 0) {
        std::lock_guard<std::mutex> lock(mutex);
        answer = FlsFile::Answer(json);
        delayMs = delay;
    }
    void AnswerRaw(const std::string& body) {
        std::lock_guard<std::mutex> lock(mutex);
        answer = body;
        delayMs = 0;
    }
    // Sends a location update and waits for its request and its message.
    std::string Update(tagFLSLocation at, std::vector<PostedMessage>* posted = nullptr) {
        size_t before = server.Requests().size();
        EXPECT_EQ(1, fs->PostLSUpdateUrl(at));
        EXPECT_TRUE(server.WaitForRequests(before + 1, 10000));
        std::vector<PostedMessage> got = Settle();
        if (posted != nullptr) *posted = got;
        return LastJson();
    }
    std::string Configure(CVArray<CVString*>* show, CVArray<CVString*>* hide, CVArray<CVString*>* add,
                          CVString* geo = nullptr, CVString* title = nullptr, CVString* content = nullptr,
                          std::vector<PostedMessage>* posted = nullptr) {
        size_t before = server.Requests().size();
        EXPECT_EQ(1, fs->PostLSConfigUrl(show, hide, add, nullptr, nullptr, nullptr, geo, title, content));
        EXPECT_TRUE(server.WaitForRequests(before + 1, 10000));
        std::vector<PostedMessage> got = Settle();
        if (posted != nullptr) *posted = got;
        return LastJson();
    }
    // The messages of one completed request: the answer's 65287 ends them
    // (a failure's come before it or alone); waits at most a few seconds.
    std::vector<PostedMessage> Settle() {
        std::vector<PostedMessage> got;
        PostedMessage m;
        while (messages.Next(m, got.empty() ? 5000 : 150)) {
            got.push_back(m);
            if (m.id == 65287 && m.wParam != 1) break;
        }
        return got;
    }
    std::string LastJson() {
        auto requests = server.Requests();
        return requests.empty() ? "" : FlsFile::RequestJson(requests.back().body);
    }
    std::string FlsPath() const { return dir + "/Fls.dat"; }

    vitest::PostedMessages messages;
    vitest::LoopbackHttpServer server;
    std::mutex mutex;
    std::string answer = FlsFile::Answer(R"({"type":1,"errno":0})");
    int delayMs = 0;
    int failNext = 0;
    std::string dir;
    IVCommonMemCacheInterface* cache = nullptr;
    IVFriendShareInterface* fs = nullptr;
};

// The JSON text with the value of "time" replaced by "T".
std::string WithoutTime(std::string json) {
    size_t at = json.find("\"time\":\"");
    if (at == std::string::npos) return json;
    at += 8;
    size_t end = json.find('"', at);
    return json.substr(0, at) + "T" + json.substr(end);
}

// The JSON text up to "extern".
std::string BeforeExtern(const std::string& json) { return json.substr(0, json.find(",\"extern\"")); }

TEST_F(FriendShareJvmTest, StartLoadsTheFriendsFileAndEndWritesIt) {
    CVBundle missing = Versions(false);
    EXPECT_EQ(0, fs->Init(missing, LocationCallback));
    CVBundle v = Versions();
    EXPECT_EQ(0, fs->Init(v, nullptr));

    // The header counts three friends, the file holds two.
    const std::u16string longId = u"friend-with-an-id-longer-than-the-field-allows";
    ASSERT_TRUE(
        FlsFile::Write(FlsPath(), FlsFile::Bytes(kVersion, 3, u"old-imsi", u"key-1", {{u"ann", 3}, {u"bob", 99}})));
    Start();
    EXPECT_EQ((std::vector<PostedMessage>{{65287, 1, 0}}), messages.Drain(100));
    EXPECT_EQ((std::vector<std::string>{"ann 3 0 0 0", "bob 99 0 0 0"}), Friends(fs));
    // The user key is taken from the file and sent in place of the IMSI.
    std::string json = Update({116.5f, 40.0f, 1, 2, 3});
    EXPECT_NE(std::string::npos, json.find("\"id\":\"key-1\"")) << json;
    EXPECT_EQ(std::string::npos, json.find("\"hid\"")) << json;

    Answer(
        R"({"type":1,"errno":0,"fls":[{"id":"friend-with-an-id-longer-than-the-field-allows","st":1,"lon":1,"lat":2}]})");
    Update({1, 2, 3, 4, 5});
    EXPECT_EQ(1, fs->UnInit());
    FlsFile::Contents written;
    ASSERT_TRUE(FlsFile::Read(FlsPath(), written));
    EXPECT_EQ(0, std::memcmp(kVersion, written.version, 4));
    EXPECT_EQ(3, written.count);
    EXPECT_EQ(u"460001234567890", written.imsi);
    EXPECT_EQ(u"key-1", written.userKey);
    EXPECT_TRUE(written.zeroPadding);
    std::vector<FlsFile::Friend> friends = written.friends;
    std::sort(friends.begin(), friends.end(),
              [](const FlsFile::Friend& a, const FlsFile::Friend& b) { return a.id < b.id; });
    EXPECT_EQ((std::vector<FlsFile::Friend>{{u"ann", 3}, {u"bob", 0}, {longId.substr(0, 31), 0}}), friends);
    EXPECT_FALSE(access((FlsPath() + ".tmp").c_str(), F_OK) == 0);
}

TEST_F(FriendShareJvmTest, ShortAndDamagedFriendsFilesLoadWhatTheyHold) {
    std::vector<uint8_t> full = FlsFile::Bytes(kVersion, 2, u"i", u"k", {{u"ann", 3}, {u"bob", 0}});
    // An id that fills its field has no 0 unit: it ends with the field.
    std::vector<uint8_t> unterminated = FlsFile::Bytes(kVersion, 1, u"i", u"k", {{u"", 3}});
    for (size_t i = 0; i < 64; ++i) unterminated[152 + i] = (i % 2) ? 0 : 'z';
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<std::string> friends;
        bool posted;
    } kCases[] = {
        {"header only", std::vector<uint8_t>(full.begin(), full.begin() + 152), {}, true},
        {"short header", std::vector<uint8_t>(full.begin(), full.begin() + 100), {}, false},
        {"cut record", std::vector<uint8_t>(full.begin(), full.end() - 20), {"ann 3 0 0 0"}, true},
        {"negative count", FlsFile::Bytes(kVersion, -4, u"i", u"k", {{u"ann", 3}}), {}, false},
        {"unterminated id", unterminated, {std::string(32, 'z') + " 3 0 0 0"}, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(FlsFile::Write(FlsPath(), c.bytes));
        Start();
        EXPECT_EQ(c.posted, !messages.Drain(50).empty());
        EXPECT_EQ(c.friends, Friends(fs));
        fs->Release();
        fs = nullptr;
        Make();
    }
}

TEST_F(FriendShareJvmTest, LocationUpdatesSendWhatTheServerDoesNotHave) {
    Start();
    std::vector<PostedMessage> posted;
    // Nothing acknowledged yet: a speed of 0 equals the acknowledged 0.
    std::string json = Update({116.5f, 40.25f, 90, 0, 12.5f}, &posted);
    auto request = server.Requests().back();
    EXPECT_EQ("POST", request.method);
    EXPECT_EQ("/ls", request.target);
    EXPECT_EQ("ls", FlsFile::FormField(request.body, "qt"));
    EXPECT_EQ(
        "{\"tm\":\"000000\",\"hid\":\"460001234567890\",\"time\":\"T\",\"lon\":116.500000,\"lat\":40.250000,"
        "\"dir\":90.000000,\"accuracy\":12.500000",
        WithoutTime(BeforeExtern(json)));
    CVString suffix;
    cache->GetPhoneInfoUrl(suffix, 0, 0);
    std::string ext = Narrow(suffix);
    EXPECT_NE(std::string::npos, json.find(",\"extern\":\"" + ext.substr(0, ext.find("&ctm="))));
    EXPECT_EQ('}', json.back());
    EXPECT_EQ((std::vector<PostedMessage>{{65287, 1, 0}}), posted);

    // Acknowledged: the same position sends none of the five.
    json = Update({116.5f, 40.25f, 90, 0, 12.5f});
    EXPECT_EQ("{\"tm\":\"000000\",\"hid\":\"460001234567890\",\"time\":\"T\"", WithoutTime(BeforeExtern(json)));
    // A negative x is never sent; a changed value is.
    json = Update({-3, 40.25f, 91, 0, 12.5f});
    EXPECT_EQ("{\"tm\":\"000000\",\"hid\":\"460001234567890\",\"time\":\"T\",\"dir\":91.000000",
              WithoutTime(BeforeExtern(json)));

    // A busy client sends nothing.
    Answer(R"({"type":1,"errno":0})", 300);
    size_t before = server.Requests().size();
    tagFLSLocation at{1, 2, 3, 4, 5};
    ASSERT_EQ(1, fs->PostLSUpdateUrl(at));
    ASSERT_TRUE(server.WaitForRequests(before + 1, 10000));
    EXPECT_EQ(0, fs->PostLSUpdateUrl(at));
    Settle();

    // Without a user key or an IMSI no request can be made.
    fs->Release();
    fs = nullptr;
    SetDevice("imsi", "");
    Make();
    Start();
    EXPECT_EQ(0, fs->PostLSUpdateUrl(at));
    EXPECT_EQ(0, fs->PostLSConfigUrl(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(FriendShareJvmTest, ConfigurationRequests) {
    Start();
    CVString a("a"), b("b"), c("c"), d("d");
    CVArray<CVString*> show, hide, add, empty;
    show.Add(&a);
    hide.Add(&b);
    hide.Add(&c);
    add.Add(&d);
    CVString geo("g"), title("t t"), content("c");
    // Share requests of an earlier answer.
    Answer(R"({"type":2,"errno":0,"fls":[{"id":"x","sk":"key-x"}]})");
    Configure(nullptr, nullptr, nullptr);
    CVBundle shares;
    ASSERT_EQ(1, fs->GetLSShareData(shares));
    EXPECT_EQ((std::vector<std::string>{"x:key-x"}), Pairs(shares, "FriSPTmpData", "key"));

    // Sent while the client is busy.
    Answer(R"({"type":2,"errno":0})", 600);
    tagFLSLocation at{1, 2, 3, 4, 5};
    size_t before = server.Requests().size();
    ASSERT_EQ(1, fs->PostLSUpdateUrl(at));
    ASSERT_TRUE(server.WaitForRequests(before + 1, 10000));
    Answer(R"({"type":2,"errno":0})");
    std::string json = Configure(&show, &hide, &add, &geo, &title, &content);
    EXPECT_EQ("lsc", FlsFile::FormField(server.Requests().back().body, "qt"));
    EXPECT_EQ(
        "{\"tm\":\"000000\",\"hid\":\"460001234567890\",\"time\":\"T\",\"hide\":\"b,c\",\"show\":\"a\",\"add\":\"d\","
        "\"geo\":\"g\",\"t\":\"t%20t\",\"cnt\":\"c\"",
        WithoutTime(BeforeExtern(json)));
    // An add list empties the share requests.
    EXPECT_EQ(0, fs->GetLSShareData(shares));
    // Null and empty lists add nothing; title and content go only with geo.
    CVString t2("x");
    json = Configure(&empty, nullptr, nullptr, nullptr, &t2, nullptr);
    EXPECT_EQ("{\"tm\":\"000000\",\"hid\":\"460001234567890\",\"time\":\"T\"", WithoutTime(BeforeExtern(json)));
}

TEST_F(FriendShareJvmTest, AnswersFillFriendsListsAndKeys) {
    ASSERT_TRUE(FlsFile::Write(FlsPath(), FlsFile::Bytes(kVersion, 1, u"i", u"", {{u"old", 3}})));
    Start();
    messages.Drain(100);
    CVBundle out;
    EXPECT_EQ(0, fs->GetLSShareData(out));
    EXPECT_EQ(0, fs->GetLSFSTData(out));
    EXPECT_EQ(0xFFFF, fs->GetFlsNumLimite());

    // The first "tm" empties the friends before "fls" and takes "tout" and "fmax".
    Answer(R"({"type":1,"errno":0,"tm":"111111","tout":0,"fmax":7,"id":"me","wk":"w1","fls":[
        {"id":"gone","st":65538},
        {"id":"idle","st":327681,"lon":0,"lat":0},
        {"id":"away","st":3},
        {"id":"here","st":1,"lon":116.5,"lat":40,"dir":1,"speed":2,"accuracy":3},
        {"id":"asks","sk":"k1","fst":2},
        {"id":"acc","fst":1,"st":1,"lon":1,"lat":1}]})");
    Update({1, 2, 3, 4, 5});
    EXPECT_EQ((std::vector<std::string>{"acc 1 0 1 1", "away 3 0 0 0", "here 1 0 116.5 40", "idle 0 5 0 0"}),
              Friends(fs));
    EXPECT_EQ(7, fs->GetFlsNumLimite());
    EXPECT_EQ("w1", Narrow(fs->GetLSWKey()));
    ASSERT_EQ(1, fs->GetLSFSTData(out));
    EXPECT_EQ((std::vector<std::string>{"gone:-1", "asks:2", "acc:1"}), Pairs(out, "FSFstData", "fst"));
    ASSERT_EQ(1, fs->GetLSShareData(out));
    EXPECT_EQ((std::vector<std::string>{"asks:k1"}), Pairs(out, "FriSPTmpData", "key"));

    // Later answers keep the friends and ignore "tout" and "fmax"; "id" is
    // sent from now on.
    Answer(R"({"type":1,"errno":0,"tm":"222222","fmax":9,"fls":[{"id":"new","st":1,"lon":5,"lat":6}]})");
    std::string json = Update({9, 9, 9, 9, 9});
    EXPECT_EQ(0u, WithoutTime(json).find("{\"tm\":\"111111\",\"id\":\"me\",\"time\":\"T\",")) << json;
    EXPECT_EQ(7, fs->GetFlsNumLimite());
    EXPECT_EQ(5u, Friends(fs).size());
}

TEST_F(FriendShareJvmTest, AnswerErrorsAndIntervals) {
    Start();
    const struct {
        const char* name;
        std::string body;
        PostedMessage posted;
    } kCases[] = {
        {"errno", FlsFile::Answer(R"({"type":1,"errno":4})"), {65287, 1, 4}},
        {"not json", FlsFile::Answer("not json at all"), {65287, 0, 3}},
        {"no body", "", {65287, 0, 3}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        AnswerRaw(c.body);
        std::vector<PostedMessage> posted;
        Update({1, 2, 3, 4, 5}, &posted);
        EXPECT_EQ(std::vector<PostedMessage>{c.posted}, posted);
    }
    // None of them acknowledged the position: it is sent again whole.
    Answer(R"({"type":1,"errno":0})");
    std::string json = Update({1, 2, 3, 4, 5});
    EXPECT_NE(std::string::npos, json.find("\"lon\":1.000000")) << json;

    // "dtm" without a configuration pending sets the interval; with
    // keep-update on the timer follows.
    ASSERT_EQ(1, fs->KeepUpdate(1));
    EXPECT_EQ(10000u, TimerInterval());
    Answer(R"({"type":1,"errno":0,"dtm":20})");
    Update({2, 2, 2, 2, 2});
    EXPECT_EQ(20000, static_cast<CVFriendShare*>(fs)->GetUpdateInterval());
    EXPECT_EQ(20000u, TimerInterval());
    // Within 300000 ms of a configuration request "dtm" sets 30000 ms.
    Answer(R"({"type":2,"errno":0,"dtm":20})");
    Configure(nullptr, nullptr, nullptr);
    EXPECT_EQ(30000, static_cast<CVFriendShare*>(fs)->GetUpdateInterval());
    EXPECT_EQ(30000u, TimerInterval());
}

TEST_F(FriendShareJvmTest, TheTimerAsksForThePositionAndPostsIt) {
    Start();
    ASSERT_EQ(1, fs->KeepUpdate(1));
    EXPECT_EQ(10000u, TimerInterval());
    {
        std::lock_guard<std::mutex> lock(g_locationMutex);
        g_location.SetInt(CVString("Signalstate"), 3);
        g_location.SetDouble(CVString("x"), 116.5);
        g_location.SetDouble(CVString("y"), 40.0);
        g_location.SetDouble(CVString("ddirection"), 45);
        g_location.SetDouble(CVString("dspeed"), 3);
        g_location.SetDouble(CVString("dradius"), 20);
    }
    size_t before = server.Requests().size();
    _tamsu_vi::CVMsg::SendMessage(17, CVFriendShare::kTimerId, 0);
    EXPECT_EQ(1, g_locationCalls.load());
    ASSERT_TRUE(server.WaitForRequests(before + 1, 10000));
    EXPECT_NE(std::string::npos, LastJson().find("\"lon\":116.500000,\"lat\":40.000000,\"dir\":45.000000"))
        << LastJson();
    Settle();

    // No position: nothing is sent.
    {
        std::lock_guard<std::mutex> lock(g_locationMutex);
        g_location.SetInt(CVString("Signalstate"), 2);
    }
    before = server.Requests().size();
    _tamsu_vi::CVMsg::SendMessage(17, CVFriendShare::kTimerId, 0);
    EXPECT_EQ(2, g_locationCalls.load());
    // Keep-update off: the timer's messages are ignored.
    ASSERT_EQ(1, fs->KeepUpdate(0));
    EXPECT_EQ(0u, TimerInterval());
    _tamsu_vi::CVMsg::SendMessage(17, CVFriendShare::kTimerId, 0);
    EXPECT_EQ(2, g_locationCalls.load());
    usleep(200 * 1000);
    EXPECT_EQ(before, server.Requests().size());
}

TEST_F(FriendShareJvmTest, FailedTransfers) {
    Start();
    // A location update failing on the connection is sent again.
    // (The client itself tries a request three times before it reports
    // the failure.)
    {
        std::lock_guard<std::mutex> lock(mutex);
        failNext = 3;
    }
    size_t before = server.Requests().size();
    tagFLSLocation at{1, 2, 3, 4, 5};
    ASSERT_EQ(1, fs->PostLSUpdateUrl(at));
    ASSERT_TRUE(server.WaitForRequests(before + 4, 10000));
    EXPECT_EQ(server.Requests()[before].body, server.Requests()[before + 3].body);
    EXPECT_EQ((std::vector<PostedMessage>{{65287, 1, 0}}), Settle());

    // With "tout" 0 the second failure marks every friend not of status 3
    // offline and posts 65287 (1, 0); a refused configuration posts 2000.
    Answer(R"({"type":2,"errno":0,"tm":"1","tout":0,"fls":[{"id":"a","st":3,"lon":1,"lat":1},
        {"id":"b","st":1,"lon":1,"lat":1}]})");
    Configure(nullptr, nullptr, nullptr);
    std::vector<PostedMessage> posted;
    for (int i = 0; i < 2; ++i) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            failNext = 3;
        }
        usleep(5 * 1000);
        Configure(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &posted);
        if (i == 0) {
            EXPECT_EQ((std::vector<PostedMessage>{{2000, 509, 8}}), posted);
        } else {
            EXPECT_EQ((std::vector<PostedMessage>{{2000, 509, 8}, {65287, 1, 0}}), posted);
        }
    }
    EXPECT_EQ((std::vector<std::string>{"a 3 0 1 1", "b 0 0 1 1"}), Friends(fs));
}

}  // namespace
