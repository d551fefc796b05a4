// Navigation statistics inside a real VM (the header's device and
// application facts and the cache directory come from the Java host object):
// out-messages as the engine builds them are fed to PostNaviEvent, and the
// cache file, the pending file and the requests of a scripted loopback
// server are read back with parsers of the test's own, written from the
// byte layouts.
#include <gtest/gtest.h>
#include <jni.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AllocFaultSweep.h"
#include "FakeNaviEngine.h"
#include "JvmEnvironment.h"
#include "LoopbackAddresses.h"
#include "LoopbackServer.h"
#include "NaviStatistics.h"
#include "com/http/VServerAddress.h"
#include "util/NaviFunc.h"
#include "util/android/NaviJNI.h"

namespace {

using navi::_NE_OutMessage_t;
using navi::CNaviStatistics;

// The collector reads its device facts and cache path from static fields of this class; SetUp
// creates one host object of it.
const char kHostClass[] = "com/tamsu/platform/comjni/map/navi/JNINavi";

// The collector's tick source once SetUp installs TestTick, so each test sets time exactly. It is
// atomic because the test thread writes it while the collector may be reading it.
std::atomic<uint32_t> g_tick{1000};
unsigned int TestTick() { return g_tick.load(); }

// ------------------------------------------------------------ file oracles

uint32_t LE32(const std::string& b, size_t at) {
    // Little-endian read of four bytes at `at`; the caller checks that at+4 fits. The unsigned
    // char casts stop bytes of 0x80 and above from sign-extending.
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

void PutLE32(std::string& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Appends the 8 raw bytes of d in host order, the form the cache uses for coordinates.
void PutDouble(std::string& b, double d) {
    char raw[8];
    std::memcpy(raw, &d, 8);
    b.append(raw, 8);
}

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// One cache record: its type and its words by number (points apart).
struct CacheRecord {
    // For point records, w[2] holds the point count and the words sit at 4..11. Other records keep
    // their words from index 2, and type 4 reaches 13, hence 14 slots.
    uint32_t type = 0;
    std::vector<std::pair<double, double>> points;
    std::array<uint32_t, 14> w{};
    // Rebuilds a double from two neighbouring words, the lower index holding the first four bytes
    // as stored.
    double Double(int first) const {
        uint32_t raw[2] = {w[first], w[first + 1]};
        double d;
        std::memcpy(&d, raw, 8);
        return d;
    }
};

// The records after the 460-byte header; stops at the first incomplete one.
std::vector<CacheRecord> CacheRecords(const std::string& bytes) {
    std::vector<CacheRecord> out;
    size_t at = 460;
    while (at + 4 <= bytes.size()) {
        CacheRecord r;
        r.type = LE32(bytes, at);
        at += 4;
        // Most records carry 8 words after the type word, numbered from 2.
        int first = 2, words = 8;
        if (r.type == 1 || r.type == 2) {
            if (at + 4 > bytes.size()) break;
            uint32_t n = LE32(bytes, at);
            at += 4;
            // Each point takes 16 bytes, two doubles; n=2 needs 32.
            if (at + 16 * n > bytes.size()) break;
            for (uint32_t i = 0; i < n; ++i) {
                double x, y;
                std::memcpy(&x, bytes.data() + at, 8);
                std::memcpy(&y, bytes.data() + at + 8, 8);
                r.points.emplace_back(x, y);
                at += 16;
            }
            // Putting the count at w[2] shifts the words to start at 4. A two-point start record
            // therefore takes 4+4+32+32 = 72 bytes.
            r.w[2] = n;
            first = 4;
        } else if (r.type == 4) {
            // Type 4 carries 12 words, 52 bytes with its type word.
            words = 12;
        }
        // A record cut short is dropped and ends the list, so a partly written last record never
        // shows up as data.
        if (at + 4u * words > bytes.size()) break;
        for (int i = 0; i < words; ++i) r.w[first + i] = LE32(bytes, at + 4 * i);
        at += 4u * words;
        out.push_back(r);
    }
    return out;
}

// Each character adds 6 bits, and a byte is emitted once 8 or more are held; 4 characters give 3
// bytes. Decoding stops at the first '=', and a character outside the alphabet returns a marker
// text instead of partial output.
std::string Base64Decode(const std::string& in) {
    static const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : in) {
        if (c == '=') break;
        size_t v = abc.find(c);
        if (v == std::string::npos) return "<bad base64>";
        // Only the lowest 14 bits of acc are ever read, so bits shifted off the top of the 32-bit
        // value do no harm.
        acc = acc << 6 | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

// The Base64 texts of "navi.dat"; "<damaged>" ends a list that does not
// end on a record boundary.
std::vector<std::string> PendingRecords(const std::string& bytes) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < bytes.size()) {
        // One check catches both a length word cut off at the end and a length that runs past the
        // file.
        if (at + 4 > bytes.size() || at + 4 + LE32(bytes, at) > bytes.size()) {
            out.push_back("<damaged>");
            break;
        }
        uint32_t n = LE32(bytes, at);
        out.push_back(bytes.substr(at + 4, n));
        at += 4 + n;
    }
    return out;
}

// The inverse of PendingRecords: a little-endian length word before each record.
std::string PendingFile(const std::vector<std::string>& records) {
    std::string out;
    for (const std::string& r : records) {
        PutLE32(out, static_cast<uint32_t>(r.size()));
        out += r;
    }
    return out;
}

// The trip items of an upload text, split at ";".
std::vector<std::string> TrackItems(const std::string& text) {
    // Everything after "trackdata=" (10 characters) is split at ';'. A text without that field
    // gives no items.
    std::vector<std::string> out;
    size_t at = text.find("trackdata=");
    if (at == std::string::npos) return out;
    std::stringstream s(text.substr(at + 10));
    std::string item;
    while (std::getline(s, item, ';')) out.push_back(item);
    return out;
}

// %XX becomes that byte and '+' a space. A '%' without two characters after it is kept as it is.
// std::stoi throws on non-hex digits.
std::string UrlDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else if (s[i] == '+') {
            out.push_back(' ');
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Each pair is split at its first '=' and both sides are URL-decoded. Pairs with no '=' are
// dropped, and a repeated key keeps its last value.
std::map<std::string, std::string> FormFields(const std::string& body) {
    std::map<std::string, std::string> out;
    std::stringstream s(body);
    std::string pair;
    while (std::getline(s, pair, '&')) {
        size_t eq = pair.find('=');
        if (eq != std::string::npos) out[UrlDecode(pair.substr(0, eq))] = UrlDecode(pair.substr(eq + 1));
    }
    return out;
}

// Polls every 5 ms until the deadline, then checks once more, so a condition that becomes true
// right at the deadline still passes.
bool WaitFor(const std::function<bool()>& ready, int ms = 10000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ready();
}

// ------------------------------------------------------------ out-messages

_NE_OutMessage_t Message(navi::_NE_OutMessage_Type_Enum type) {
    _NE_OutMessage_t m;
    // Zeroing the whole message leaves every field the helper does not set at 0.
    std::memset(&m, 0, sizeof m);
    m.enType = type;
    return m;
}

class NaviStatisticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vitest::startVm());
        env = vitest::env();
        // A global reference is kept because the class is used again in TearDown, after local
        // references could be gone.
        cls = static_cast<jclass>(env->NewGlobalRef(env->FindClass(kHostClass)));
        ASSERT_NE(nullptr, cls);
        jobject host = env->NewObject(cls, env->GetMethodID(cls, "<init>", "()V"));
        // The collector reaches the VM and host object through these globals, so they must be set
        // before Init.
        g_naviJavaVM = vitest::vm();
        g_naviHostObject = env->NewGlobalRef(host);
        env->DeleteLocalRef(host);
        std::string pattern = ::testing::TempDir() + "navistat_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
        // cachePath gets the directory without a slash; dir keeps one for joining file names.
        dir = pattern + "/";
        SetString("cachePath", pattern.c_str());
        // The spaces and '&' in these values check that the collector turns them into '_', for
        // example "35 69&38" into "35_69_38".
        SetString("imei", "35 69&38");
        SetString("phoneType", "Pixel 7&x");
        SetString("osVersion", "4.0 4");
        SetString("appVersion", "5.2 beta&1");
        // With this value, the upload text of a closed trip carries gmeter=1 and gyroscope=1.
        env->SetStaticIntField(cls, env->GetStaticFieldID(cls, "sensorType", "I"), 3);
        // Earlier tests move the tick, and the start records here are matched by their tick.
        g_tick = 1000;
        V_SetTickCountSource(TestTick);
        // The fake engine's start and destination become the two points of the start record, and
        // its versions go into the header.
        engine.SetStart(116.30, 39.90);
        engine.SetDestinations({{116.40, 39.95}});
        engine.SetCalcModeValue(1);
        engine.SetVersion("2.1.0", "1.0");
        engine.SetVehiclePos(116.30, 39.90, true, 0);
    }
    void TearDown() override {
        // The collector is stopped first, while its tick source, host object and server addresses
        // still exist.
        stats.reset();
        V_SetTickCountSource(nullptr);
        _tamsu_vi::CVServerAddress::ResetAll();
        for (const char* f : {"navi_cache.dat", "navi.dat", "navi.dat_"}) std::remove((dir + f).c_str());
        rmdir(dir.c_str());
        // The static fields outlive the test in the shared VM, so they go back to their defaults
        // for later tests.
        SetString("cachePath", "/data/data/com.tamsu.map/cache");
        SetString("imei", "356938035643809");
        SetString("phoneType", "phone");
        SetString("osVersion", "4.0.4");
        SetString("appVersion", "1.0.0");
        env->SetStaticIntField(cls, env->GetStaticFieldID(cls, "sensorType", "I"), 0);
        env->DeleteGlobalRef(g_naviHostObject);
        g_naviHostObject = nullptr;
        g_naviJavaVM = nullptr;
        env->DeleteGlobalRef(cls);
    }

    void SetString(const char* field, const char* value) {
        jfieldID f = env->GetStaticFieldID(cls, field, "Ljava/lang/String;");
        jstring s = vitest::newString(env, value);
        env->SetStaticObjectField(cls, f, s);
        env->DeleteLocalRef(s);
    }

    // A fresh collector, initialised and connected to the fake engine.
    void Start(uint32_t pendingLimit = 0x100000) {
        // Config must be set between construction and Init.
        stats.reset(new CNaviStatistics());
        stats->GetConfig().unPendingLimit = pendingLimit;
        // Shortened so that a silent server times out within the test's wait.
        stats->GetConfig().unHttpTimeout = 400;
        // Init must return 1 before NaviStart hands over the engine that the collector reads
        // positions from.
        ASSERT_EQ(1, stats->Init());
        stats->NaviStart(&engine);
    }

    // Guide status 2 with sub-status 1 starts a trip, 4 and 5 end one, and a changed pause value
    // gives a pause or resume record.
    void Status(int guide, int sub, int pause = 0) {
        _NE_OutMessage_t m = Message(navi::NE_OutMessage_Type_NaviStatusChange);
        m.uContent.stStatus.enGuideStatus = static_cast<navi::_NE_Guide_Status_Enum>(guide);
        m.uContent.stStatus.enGuideSubStatus = static_cast<navi::_NE_Guide_SubStatus_Enum>(sub);
        m.uContent.stStatus.nPause = pause;
        stats->PostNaviEvent(navi::NE_OutMessage_Type_NaviStatusChange, m);
    }
    void Gps(int fixed, int drift, int lose, int driftType = 0) {
        _NE_OutMessage_t m = Message(navi::NE_OutMessage_Type_GPSChange);
        // nState is always 1 here; only the fix, drift and lost flags change between calls.
        m.uContent.stGPSChange.nState = 1;
        m.uContent.stGPSChange.bFixed = fixed;
        m.uContent.stGPSChange.bDrift = drift;
        m.uContent.stGPSChange.bLose = lose;
        m.uContent.stGPSChange.nDriftType = driftType;
        stats->PostNaviEvent(navi::NE_OutMessage_Type_GPSChange, m);
    }
    // elapsed shows as thousandths in the upload text (1500 as 1.500), as does yawTime (2500 as
    // 2.500).
    void RoutePlan(int reroute, uint32_t elapsed, int yawTime = 0, uint32_t yawDist = 0, int result = 0) {
        _NE_OutMessage_t m = Message(navi::NE_OutMessage_Type_RoutePlanResult);
        m.uContent.stRouteResult.enResult = result;
        m.uContent.stRouteResult.bReRoute = reroute;
        m.uContent.stRouteResult.unElapsed = elapsed;
        m.uContent.stRouteResult.nYawJudgeTime = yawTime;
        m.uContent.stRouteResult.unYawDist = yawDist;
        stats->PostNaviEvent(navi::NE_OutMessage_Type_RoutePlanResult, m);
    }
    void Remain(int dist) {
        _NE_OutMessage_t m = Message(navi::NE_OutMessage_Type_RemainInfo);
        m.uContent.stRemain.nRemainDist = dist;
        stats->PostNaviEvent(navi::NE_OutMessage_Type_RemainInfo, m);
    }
    void StopOperation() {
        _NE_OutMessage_t m = Message(navi::NE_OutMessage_Type_SyncCallResult);
        m.uContent.stSyncCall.enOpera = navi::NE_SyncCallOpera_Type_StopRouteGuide;
        stats->PostNaviEvent(navi::NE_OutMessage_Type_SyncCallResult, m);
    }
    // A pause event as a marker: once its record is cached, everything
    // posted before it has been handled.
    // The trip is the one started at tick startTick.
    std::vector<CacheRecord> Settle(uint32_t startTick, int pause = 1) {
        Status(2, 0, pause);
        std::vector<CacheRecord> records;
        EXPECT_TRUE(WaitFor([&] {
            records = CacheRecords(ReadAll(Cache()));
            // Waits for this trip's start record (w[5] equal to startTick) at the front and the
            // marker at the back: kind 5 for a pause, 6 for a resume.
            return records.size() > 1 && records.front().type == 1 && records.front().w[5] == startTick &&
                   records.back().type == 3 && records.back().w[2] == (pause ? 5u : 6u);
        }));
        records.pop_back();
        return records;
    }

    std::string Cache() const { return dir + "navi_cache.dat"; }
    std::string Pending() const { return dir + "navi.dat"; }
    std::vector<std::string> PendingTexts() {
        std::vector<std::string> out;
        for (const std::string& r : PendingRecords(ReadAll(Pending()))) out.push_back(Base64Decode(r));
        return out;
    }
    // A "<damaged>" tail counts as a record too, so a cut file cannot pass for a longer whole one.
    bool WaitPendingCount(size_t n) {
        return WaitFor([&] { return PendingRecords(ReadAll(Pending())).size() == n; });
    }

    // stats is declared after engine, so it is destroyed first and never outlives the engine it
    // was given.
    JNIEnv* env = nullptr;
    jclass cls = nullptr;
    std::string dir;
    vitest::FakeNaviEngine engine;
    std::unique_ptr<CNaviStatistics> stats;
};

TEST_F(NaviStatisticsTest, TripStartWritesHeaderAndStartRecord) {
    Start();
    // A route plan before the start; its elapsed time 1500 lands in w[10] of the start record.
    RoutePlan(0, 1500);
    // The start tick lands in w[5].
    g_tick = 5000;
    Status(2, 1);
    std::vector<CacheRecord> records;
    ASSERT_TRUE(WaitFor([&] { return !(records = CacheRecords(ReadAll(Cache()))).empty(); }));
    std::string bytes = ReadAll(Cache());
    // The header runs to 460 bytes. It holds the magic word at 0 and word 1 at 4, the imei string
    // at 8, the phone type as UTF-16LE from 136 to 264, word 2 at 264, then the os version at 268,
    // the engine version at 332, the conf version at 364 and the app version at 396.
    EXPECT_EQ(0xC7F9B24Au, LE32(bytes, 0));
    EXPECT_EQ(1u, LE32(bytes, 4));
    EXPECT_STREQ("35_69_38", bytes.c_str() + 8);
    std::u16string phone;
    // Reads 16-bit code units, low byte first, until a zero unit or the end of the field at 264.
    for (size_t i = 136; i < 264 && (bytes[i] != 0 || bytes[i + 1] != 0); i += 2)
        phone.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | bytes[i + 1] << 8));
    EXPECT_EQ(u"Pixel_7_x", phone);
    EXPECT_EQ(2u, LE32(bytes, 264));
    EXPECT_STREQ("4.0_4", bytes.c_str() + 268);
    EXPECT_STREQ("2.1.0", bytes.c_str() + 332);
    EXPECT_STREQ("1.0", bytes.c_str() + 364);
    EXPECT_STREQ("5.2_beta_1", bytes.c_str() + 396);

    ASSERT_EQ(1u, records.size());
    const CacheRecord& start = records[0];
    EXPECT_EQ(1u, start.type);
    ASSERT_EQ(2u, start.points.size());
    EXPECT_EQ(std::make_pair(116.30, 39.90), start.points[0]);
    EXPECT_EQ(std::make_pair(116.40, 39.95), start.points[1]);
    // w[4] is wall-clock seconds at the start, allowed 5 s of slack.
    EXPECT_NEAR(static_cast<double>(time(nullptr)), static_cast<double>(start.w[4]), 5.0);
    EXPECT_EQ(5000u, start.w[5]);
    EXPECT_EQ(1u, start.w[7]);
    EXPECT_EQ(1500u, start.w[10]);
    // The header plus one start record of type word, count, two points and 8 words; nothing else
    // was written.
    EXPECT_EQ(460u + 4 + 4 + 32 + 32, bytes.size());
}

TEST_F(NaviStatisticsTest, GpsTransitionsExpandIntoEvents) {
    using Kinds = std::vector<std::pair<uint32_t, uint32_t>>;  // type, kind
    // The expected pairs are the (type, kind) of each record after the start record, in order.
    struct Case {
        const char* name;
        std::vector<std::array<int, 4>> fixes;  // fixed, drift, lose, drift type
        Kinds expected;
    } cases[] = {
        {"fixed to fixed while lost", {{1, 0, 1, 0}}, {{3, 3}, {3, 1}}},
        {"and back", {{1, 0, 1, 0}, {1, 0, 0, 0}}, {{3, 3}, {3, 1}, {3, 2}, {3, 4}}},
        {"lost without fix", {{0, 0, 1, 0}}, {{3, 3}}},
        {"drift of type 1", {{1, 1, 0, 1}}, {{4, 2}, {3, 1}}},
        {"drift of type 2 ends", {{0, 1, 0, 2}, {1, 0, 0, 0}}, {{4, 4}, {4, 5}}},
        {"drift of no type without fix", {{0, 1, 0, 0}}, {{4, 0}}},
        {"no such state", {{0, 1, 1, 0}}, {}},
        {"no change", {{1, 0, 0, 0}}, {}},
    };
    Start();
    for (const Case& c : cases) {
        // A fresh tick per case lets Settle tell this case's start record from the one before.
        g_tick += 1000;
        uint32_t startTick = g_tick;
        Status(2, 1);
        for (const std::array<int, 4>& f : c.fixes) Gps(f[0], f[1], f[2], f[3]);
        std::vector<CacheRecord> records = Settle(startTick);
        Kinds got;
        // records[0] is the start record; for event records w[2] is the kind.
        for (size_t i = 1; i < records.size(); ++i) got.emplace_back(records[i].type, records[i].w[2]);
        EXPECT_EQ(c.expected, got) << c.name;
        Status(2, 0, 0);  // resume, so the next start sees no pause change
    }
}

TEST_F(NaviStatisticsTest, EndsOfATrip) {
    Start();
    // 499 m before the destination: an end with flag 1, and the trip goes on.
    Status(2, 1);
    // Only dropping below 500 records an end; 500 itself gives nothing, which leaves exactly a
    // start and an end.
    Remain(500);
    Remain(499);
    std::vector<CacheRecord> records = Settle(1000);
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ(6u, records[1].type);
    // w[8] of the end record is the flag that becomes the last field of the "e" item.
    EXPECT_EQ(1u, records[1].w[8]);

    // Sub-status 4 then 5: one end record, rewritten in place; 5 closes.
    // The new start closes the trip before, which becomes record 1.
    Status(2, 1);
    engine.SetVehiclePos(116.35, 39.93, true, 700);
    Status(2, 4);
    size_t size = 0;
    // Exactly two records means the earlier trip has left the cache and this trip's end record is
    // in place.
    ASSERT_TRUE(WaitFor([&] {
        records = CacheRecords(ReadAll(Cache()));
        return records.size() == 2 && records[1].type == 6;
    }));
    // The size is taken after sub-status 4 so that the check below shows that sub-status 5 rewrote
    // the end record instead of adding one.
    size = ReadAll(Cache()).size();
    engine.SetVehiclePos(116.40, 39.95, true, 900);
    Status(2, 5);
    // Two records: the trip closed by the new start, and this one.
    ASSERT_TRUE(WaitPendingCount(2));
    EXPECT_FALSE(Exists(Cache()));
    std::vector<std::string> items = TrackItems(PendingTexts()[1]);
    ASSERT_EQ(2u, items.size());
    EXPECT_EQ(0u, items[1].find("e,116.400000,39.950000,"));
    // 900 is the vehicle position's last value at the close, and 1 is the end flag.
    EXPECT_EQ(",900,1", items[1].substr(items[1].size() - 6));
    // 72 bytes for the two-point start record and 36 for one 8-word record, so there is a single
    // end record.
    EXPECT_EQ(460u + 72 + 36, size);

    // The stop operation: flag 1 only when the last sub-status was 4.
    for (int lastSub : {4, 2}) {
        Status(2, 1);
        Status(2, lastSub);
        StopOperation();
        ASSERT_TRUE(WaitPendingCount(lastSub == 4 ? 3 : 4));
        items = TrackItems(PendingTexts().back());
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(lastSub == 4 ? '1' : '0', items.back().back()) << items.back();
    }
    EXPECT_FALSE(Exists(Cache()));
}

TEST_F(NaviStatisticsTest, ClosedTripBecomesOneUploadRecord) {
    const uint32_t t0 = 0xFFFFF000u;  // the tick counter wraps during the trip
    Start();
    RoutePlan(0, 1500);
    g_tick = t0;
    Status(2, 1);
    // t0+10000 wraps to 5904, and 0xFFFFFFFF − 0xFFFFF000 + 5904 = 9999 ms, which shows as 9 in
    // the "rps" item.
    g_tick = t0 + 10000;
    engine.SetVehiclePos(116.31, 39.91, true, 800);
    Status(2, 2);
    g_tick = t0 + 20000;
    engine.SetStart(116.31, 39.91);
    RoutePlan(1, 800, 2500, 120);
    g_tick = t0 + 30000;
    engine.SetVehiclePos(116.32, 39.92, true, 300);
    Gps(1, 0, 1);
    g_tick = t0 + 40000;
    engine.SetVehiclePos(116.33, 39.93, true, 600);
    Gps(1, 0, 0);
    std::vector<CacheRecord> records = Settle(t0);
    ASSERT_FALSE(records.empty());
    // The start seconds are wall-clock time, so they are read back from the cache to build the
    // expected text.
    uint32_t startSecs = records[0].w[4];
    // The resume gives the "r" item after Settle's "p" item.
    Status(2, 0, 0);
    g_tick = t0 + 50000;
    engine.SetVehiclePos(116.40, 39.95, true, 1500);
    Status(2, 5);
    // Sub-status 5 closes the trip: one upload record, and the cache file is removed.
    ASSERT_TRUE(WaitPendingCount(1));
    EXPECT_FALSE(Exists(Cache()));

    // Seconds across the wrap: 0xFFFFFFFF - earlier + later, so 10 s read 9.
    std::string expected =
        "im=35_69_38&mb=Pixel_7_x&os=Android4.0_4&appversion=5.2_beta_1&engineversion=2.1.0&confversion=1.0"
        "&gmeter=1&gyroscope=1&datatype=navi_kes&trackversion=1&trackdata="
        "s,116.300000,39.900000," +
        std::to_string(startSecs) +
        ",116.400000,39.950000,0,1,1.500"
        ";rps,116.310000,39.910000,9,2.500,120"
        ";rp,116.310000,39.910000,19,0,800,116.400000,39.950000,0,1,0.800"
        ";b,116.320000,39.920000,29;drs,116.320000,39.920000,29"
        ";dre,116.330000,39.930000,39,600;rb,116.330000,39.930000,39,600"
        ";p,116.330000,39.930000,39;r,116.330000,39.930000,39"
        ";e,116.400000,39.950000,49,2420,1";
    EXPECT_EQ(expected, PendingTexts()[0]);
}

TEST_F(NaviStatisticsTest, OffRouteWithoutTimelyRerouteCarriesZeros) {
    Start();
    Status(2, 1);
    Status(2, 2);
    // The reroute comes 1800 s after the trip start, and then the "rps" item carries zeros for its
    // time, yaw time and distance.
    g_tick = 1000 + 1800 * 1000;
    RoutePlan(1, 700, 3000, 90);
    Status(2, 5);
    ASSERT_TRUE(WaitPendingCount(1));
    std::vector<std::string> items = TrackItems(PendingTexts()[0]);
    ASSERT_EQ(4u, items.size());
    EXPECT_EQ("rps,116.300000,39.900000,0,0.000,0", items[1]);
    // An "rp" item is still written for the late reroute.
    EXPECT_EQ(0u, items[2].find("rp,"));
}

// A trip left in the cache file by a crash, a cache of another magic, and a
// pending file left half cut, as the next start finds them.
TEST_F(NaviStatisticsTest, StartUpRecoversWhatACrashLeft) {
    // The phone type and the other texts are left empty, so recovery writes "Unknown" for the
    // phone and a bare "Android" for the os.
    auto header = [](uint32_t magic) {
        std::string h;
        PutLE32(h, magic);
        PutLE32(h, 1);
        std::string imei = "crashed";
        imei.resize(128, '\0');
        h += imei;
        h.resize(264, '\0');
        PutLE32(h, 2);
        h.resize(460, '\0');
        return h;
    };
    std::string start;
    // Start record words: w[4]=100 wall-clock seconds, w[5]=2000 start tick, w[10]=1200, which
    // shows as "1.200".
    PutLE32(start, 1);
    PutLE32(start, 2);
    PutDouble(start, 116.5);
    PutDouble(start, 39.5);
    PutDouble(start, 116.6);
    PutDouble(start, 39.6);
    for (uint32_t w : {100u, 2000u, 0u, 1u, 0u, 0u, 1200u, 0u}) PutLE32(start, w);
    // The event's tick of 7000 is 5000 ms after the start tick 2000, hence "5" in the expected "b"
    // item.
    std::string event;
    PutLE32(event, 3);
    PutLE32(event, 3);  // kind: GPS lost
    PutLE32(event, 0);
    PutDouble(event, 116.55);
    PutDouble(event, 39.55);
    PutLE32(event, 7000);
    PutLE32(event, 10);

    struct Case {
        const char* name;
        std::string cache;
        size_t records;
    } cases[] = {
        {"two messages", header(0xC7F9B24Au) + start + event, 1},
        {"one message", header(0xC7F9B24Au) + start, 0},
        {"another magic", header(0xC7F9B24Bu) + start + event, 0},
        {"cut inside a record", header(0xC7F9B24Au) + start + event.substr(0, 20), 0},
    };
    for (const Case& c : cases) {
        std::remove(Pending().c_str());
        // Whatever the case, Init must consume the cache file; only a start record with at least
        // one event becomes an upload record.
        std::ofstream(Cache(), std::ios::binary) << c.cache;
        Start();
        EXPECT_FALSE(Exists(Cache())) << c.name;
        // When nothing was recovered there may be no pending file at all.
        std::vector<std::string> texts = Exists(Pending()) ? PendingTexts() : std::vector<std::string>();
        ASSERT_EQ(c.records, texts.size()) << c.name;
        if (c.records == 1) {
            EXPECT_EQ(0u, texts[0].find("im=crashed&mb=Unknown&os=Android&")) << texts[0];
            std::vector<std::string> items = TrackItems(texts[0]);
            ASSERT_EQ(2u, items.size());
            EXPECT_EQ("s,116.500000,39.500000,100,116.600000,39.600000,0,1,1.200", items[0]);
            EXPECT_EQ("b,116.550000,39.550000,5", items[1]);
        }
        // A fresh collector per case, so each Init sees only that case's files.
        stats.reset();
    }

    // A leftover "navi.dat_" replaces "navi.dat" at start and is then removed.
    std::ofstream(Pending(), std::ios::binary) << PendingFile({"b2xk"});
    std::ofstream(Pending() + "_", std::ios::binary) << PendingFile({"bmV3"});
    Start();
    EXPECT_FALSE(Exists(Pending() + "_"));
    EXPECT_EQ(std::vector<std::string>{"bmV3"}, PendingRecords(ReadAll(Pending())));
}

// The start-up recovery with every allocation failing in turn: the trip is
// either in "navi.dat" or still whole in the cache file, never lost.
TEST_F(NaviStatisticsTest, StartUpRecoveryLosesNothingWhenMemoryRunsOut) {
    std::string cache;
    PutLE32(cache, 0xC7F9B24Au);
    PutLE32(cache, 1);
    // The header keeps only its magic and version word; every text is empty.
    cache.resize(460, '\0');
    PutLE32(cache, 1);
    PutLE32(cache, 2);
    for (double d : {116.5, 39.5, 116.6, 39.6}) PutDouble(cache, d);
    for (uint32_t w : {100u, 2000u, 0u, 1u, 0u, 0u, 1200u, 0u}) PutLE32(cache, w);
    PutLE32(cache, 3);
    // An event record of 8 words with kind 3 and tick 7000.
    for (uint32_t w : {3u, 0u, 0u, 0u, 0u, 0u, 7000u, 10u}) PutLE32(cache, w);
    // A pending file with a record already, so the append has work to do.
    const std::vector<std::string> before = {"b2xk"};
    vitest::AllocFaultSweep sweep;
    sweep.name = "start-up recovery";
    sweep.mayRecover = true;
    // Both files and the collector are rebuilt before every run, so each injected failure starts
    // from the same state.
    sweep.setup = [&] {
        std::ofstream(Cache(), std::ios::binary | std::ios::trunc) << cache;
        std::ofstream(Pending(), std::ios::binary | std::ios::trunc) << PendingFile(before);
        stats.reset(new CNaviStatistics());
    };
    sweep.run = [&] {
        int ok = stats->Init();
        stats->UnInit();
        // Full success: Init gave 1, the trip was appended after the old record, and the cache is
        // gone.
        return ok == 1 && PendingRecords(ReadAll(Pending())).size() == 2 && !Exists(Cache());
    };
    // Under any failure the old record stays first. Either the trip was appended whole or the
    // cache is byte-for-byte unchanged, and at most one record was added.
    sweep.verify = [&](bool) {
        std::vector<std::string> now = PendingRecords(ReadAll(Pending()));
        ASSERT_FALSE(now.empty());
        EXPECT_EQ(before[0], now[0]);
        bool uploaded = now.size() == 2 && Base64Decode(now[1]).find("trackdata=s,116.500000") != std::string::npos;
        bool kept = Exists(Cache()) && ReadAll(Cache()) == cache;
        EXPECT_TRUE(uploaded || kept) << now.size() << " records, cache file "
                                      << (Exists(Cache()) ? "changed" : "gone");
        EXPECT_LE(now.size(), 2u);
    };
    sweep.teardown = [&] { stats.reset(); };
    vitest::SweepAllocationFailures(sweep);
}

// A pending file near the limit loses whole records from its front, enough
// to make room for the new one and 20484 bytes more.
TEST_F(NaviStatisticsTest, FullPendingFileIsCutByWholeRecords) {
    const uint32_t limit = 0x100000;
    std::vector<std::string> old;
    size_t size = 0;
    // Records of 10000 bytes (10004 with their length word) are added while the file stays within
    // limit−100.
    for (int i = 0; size + 10004 <= limit - 100; ++i) {
        std::string r(10000, static_cast<char>('A' + i % 26));
        old.push_back(r);
        size += 4 + r.size();
    }
    // The last record brings the file to exactly 100 bytes short of the limit.
    old.push_back(std::string(limit - 100 - size - 4, 'z'));  // 100 bytes short of the limit
    size = limit - 100;
    std::ofstream(Pending(), std::ios::binary) << PendingFile(old);
    Start(limit);
    Status(2, 1);
    Status(2, 5);
    ASSERT_TRUE(WaitFor([&] {
        std::vector<std::string> now = PendingRecords(ReadAll(Pending()));
        return !now.empty() && now.size() < old.size();
    }));
    std::vector<std::string> now = PendingRecords(ReadAll(Pending()));
    std::string added = now.back();
    ASSERT_EQ(0u, Base64Decode(added).find("im=35_69_38&"));
    // Bytes that must leave the front. If the added text were 500 bytes, need =
    // size+4+500−limit+20484 = 20888, and three whole 10004-byte records (30012) would be cut.
    long long need = static_cast<long long>(size) + 4 + added.size() - limit + 20484;
    size_t cut = 0;
    long long covered = 0;
    while (covered < need) covered += 4 + old[cut++].size();
    // The survivors plus the new record.
    ASSERT_EQ(old.size() - cut + 1, now.size());
    for (size_t i = 0; i + 1 < now.size(); ++i) EXPECT_EQ(old[cut + i], now[i]) << i;
    // After the cut the file is back within the limit.
    EXPECT_LE(ReadAll(Pending()).size(), limit);
}

// ------------------------------------------------------------ upload

class NaviStatisticsUploadTest : public NaviStatisticsTest {
protected:
    void SetUp() override {
        NaviStatisticsTest::SetUp();
        // UseLoopbackServer sends the collector's requests to this server, and the pending file
        // then starts with three records.
        ASSERT_TRUE(server.Start([this](const vitest::HttpRequestRecord& r) { return Answer(r); }));
        ASSERT_TRUE(vitest::UseLoopbackServer(server));
        std::ofstream(Pending(), std::ios::binary) << PendingFile(records);
    }
    void TearDown() override {
        // The collector is stopped before the server, so no request of it is left in flight.
        stats.reset();
        server.Stop();
        NaviStatisticsTest::TearDown();
    }

    vitest::HttpReply Answer(const vitest::HttpRequestRecord& r) {
        std::lock_guard<std::mutex> lock(mutex);
        if (r.target.find("qt=postback_switch") != std::string::npos) {
            // Asks take the queued answers in turn, the last one repeating for every later ask.
            // With no queue the answer is switch on.
            std::string a = askAnswers.empty() ? "{\"state_flag\":0,\"postback_switch\":1}" : askAnswers.front();
            if (askAnswers.size() > 1) askAnswers.erase(askAnswers.begin());
            vitest::HttpReply reply = vitest::HttpReply::Text(200, a, "application/json");
            reply.delayMs = askDelayMs;
            return reply;
        }
        std::map<std::string, std::string> fields = FormFields(r.body);
        posted.push_back(fields["navidata"]);
        // A failing record gets text that is not JSON, which the collector must treat as a failed
        // send.
        bool fail = failRecord == fields["navidata"];
        return vitest::HttpReply::Text(200, fail ? "oops" : "{\"state_flag\":0}", "application/json");
    }
    std::vector<std::string> Posted() {
        std::lock_guard<std::mutex> lock(mutex);
        return posted;
    }
    size_t Asked() {
        size_t n = 0;
        for (const vitest::HttpRequestRecord& r : server.Requests())
            if (r.target.find("qt=postback_switch") != std::string::npos) ++n;
        return n;
    }

    vitest::LoopbackHttpServer server;
    std::mutex mutex;
    std::vector<std::string> askAnswers;
    int askDelayMs = 0;
    std::string failRecord;
    std::vector<std::string> posted;
    const std::vector<std::string> records = {"cmVjb3JkIG9uZQ==", "cmVjb3JkIHR3bw==", "cmVjb3JkIHRocmVl"};
};

TEST_F(NaviStatisticsUploadTest, SwitchOnSendsEveryRecordThenRemovesTheFile) {
    Start();
    // Network status 2 starts the upload: one switch ask, then a post per record.
    stats->PostNetStatusChangeEvent(navi::NE_NetStatus_2);
    ASSERT_TRUE(WaitFor([&] { return !Exists(Pending()); }));
    EXPECT_EQ(records, Posted());
    std::vector<vitest::HttpRequestRecord> requests = server.Requests();
    // One GET ask followed by three POSTs, one per record.
    ASSERT_EQ(4u, requests.size());
    EXPECT_EQ("GET", requests[0].method);
    EXPECT_EQ("/npb/?qt=postback_switch&appversion=5.2_beta_1", requests[0].target);
    EXPECT_EQ("POST", requests[1].method);
    EXPECT_EQ("/npb/", requests[1].target);
    EXPECT_EQ("naviTrack", FormFields(requests[1].body)["qt"]);
    // No request went to a host other than the loopback server.
    EXPECT_TRUE(vitest::ForeignHostNames().empty());
}

TEST_F(NaviStatisticsUploadTest, SwitchOffStopsAndKeepsTheRecords) {
    askAnswers = {"{\"state_flag\":0,\"postback_switch\":0}"};
    Start();
    stats->PostNetStatusChangeEvent(navi::NE_NetStatus_2);
    ASSERT_TRUE(server.WaitForRequests(1, 10000));
    // The extra wait gives any unwanted further request time to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(1u, server.RequestCount());
    EXPECT_EQ(records, PendingRecords(ReadAll(Pending())));
}

TEST_F(NaviStatisticsUploadTest, UnusableAnswersAskThreeTimesAtMost) {
    // For each answer the server is restarted and counting starts afresh; exactly three asks must
    // follow, with no post.
    for (const char* answer : {"{\"postback_switch\":1}", "not json", ""}) {
        askAnswers = {answer};
        server.Stop();
        ASSERT_TRUE(server.Start([this](const vitest::HttpRequestRecord& r) { return Answer(r); }));
        ASSERT_TRUE(vitest::UseLoopbackServer(server));
        size_t before = server.RequestCount();
        Start();
        stats->PostNetStatusChangeEvent(navi::NE_NetStatus_2);
        ASSERT_TRUE(server.WaitForRequests(before + 3, 10000)) << answer;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(before + 3, server.RequestCount()) << answer;
        EXPECT_TRUE(Posted().empty());
        EXPECT_EQ(records, PendingRecords(ReadAll(Pending())));
        stats.reset();
    }
}

TEST_F(NaviStatisticsUploadTest, ThreeFailedSendsStopAndCutTheSentRecords) {
    // Record 0 is sent and cut. Record 1 fails three times and the upload stops, so records 1 and
    // 2 stay.
    failRecord = records[1];
    Start();
    stats->PostNetStatusChangeEvent(navi::NE_NetStatus_2);
    ASSERT_TRUE(WaitFor([&] { return PendingRecords(ReadAll(Pending())).size() == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ((std::vector<std::string>{records[0], records[1], records[1], records[1]}), Posted());
    EXPECT_EQ((std::vector<std::string>{records[1], records[2]}), PendingRecords(ReadAll(Pending())));
}

TEST_F(NaviStatisticsUploadTest, LeavingTheNetworkStopsAndLateAnswersAreIgnored) {
    // The ask is answered after 400 ms, and status 1 arrives before that, so the answer comes late
    // and must be ignored; 900 ms lets it arrive.
    askDelayMs = 400;
    Start();
    stats->PostNetStatusChangeEvent(navi::NE_NetStatus_2);
    ASSERT_TRUE(server.WaitForRequests(1, 10000));
    stats->PostNetStatusChangeEvent(navi::NE_NetStatus_1);
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    EXPECT_TRUE(Posted().empty());
    EXPECT_EQ(records, PendingRecords(ReadAll(Pending())));
}

TEST_F(NaviStatisticsUploadTest, SilentServerTimesOutAndIsAskedAgain) {
    askDelayMs = 3000;  // beyond the shortened client time-out
    Start();
    stats->PostNetStatusChangeEvent(navi::NE_NetStatus_2);
    // Each time-out (event 1011) asks again, three times in all.
    EXPECT_TRUE(WaitFor([&] { return Asked() >= 3; }, 30000));
    EXPECT_TRUE(Posted().empty());
    EXPECT_EQ(records, PendingRecords(ReadAll(Pending())));
}

TEST_F(NaviStatisticsUploadTest, ClosedTripIsUploadedWhenConnected) {
    // Without an older pending file, the closed trip is the only record. It is posted and the file
    // removed.
    std::remove(Pending().c_str());
    Start();
    stats->PostNetStatusChangeEvent(navi::NE_NetStatus_2);
    Status(2, 1);
    Status(2, 5);
    ASSERT_TRUE(WaitFor([&] { return Posted().size() == 1 && !Exists(Pending()); }));
    EXPECT_EQ(0u, Base64Decode(Posted()[0]).find("im=35_69_38&mb=Pixel_7_x&"));
}

// The answer parser alone: the next step for every kind of answer.
TEST(NaviStatisticsAnswerTest, NextStepForEachAnswer) {
    // state is the upload state passed in. step and reset are what the parser must give for that
    // answer.
    struct Case {
        const char* answer;
        int state;
        int step;
        int reset;
    } cases[] = {
        {"{\"state_flag\":0,\"postback_switch\":1}", 1, 1, 1},
        {"{\"state_flag\":0,\"postback_switch\":0}", 1, 3, 0},
        {"{\"state_flag\":1}", 1, 3, 0},
        {"{\"state_flag\":0}", 1, 0, 0},
        {"{\"state_flag\":\"0\",\"postback_switch\":1}", 1, 0, 0},
        {"{\"postback_switch\":1}", 1, 0, 0},
        {"[1,2", 1, 0, 0},
        {"", 1, 0, 0},
        {"{\"state_flag\":7}", 2, 1, 0},
        {"garbage", 2, 2, 0},
        {"{\"state_flag\":0}", 0, 3, 0},
    };
    for (const Case& c : cases) {
        int reset = -1;
        // The length excludes the NUL, so the parser must not depend on a terminator.
        EXPECT_EQ(c.step, CNaviStatistics::NextUploadStep(c.answer, static_cast<unsigned>(std::strlen(c.answer)),
                                                          c.state, reset))
            << c.answer << " state " << c.state;
        EXPECT_EQ(c.reset, reset) << c.answer;
    }
}

}  // namespace
