// The offline package manager against a scripted loopback server, with its
// messages read back through Java: the main road from adding a city to
// drawing its tiles, resumed and failing downloads, progress messages, the
// version answers, the import and the commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ConfigWriter.h"
#include "DataTestSupport.h"
#include "EngineComponents.h"
#include "LoopbackAddresses.h"
#include "LoopbackServer.h"
#include "MapDataOffline.h"
#include "MapDataServer.h"
#include "ManualClock.h"
#include "MapDataWriter.h"
#include "OfflineCityWriter.h"
#include "OfflineFrameSupport.h"
#include "PostedMessages.h"
#include "SyntheticCity.h"
#include "data/BVDBEntiy.h"
#include "data/BVDEClock.h"
#include "data/BVDEDataCfg.h"
#include "data/BVMDDataVMP.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;
using datatest::FileExists;
using datatest::FreshDir;
using datatest::ReadFile;
using datatest::S;
using datatest::WriteFile;
using offlinetest::TileRect;
using offlinetest::TinyTile;
using vitest::HttpReply;
using vitest::HttpRequestRecord;
using vitest::PostedMessage;
namespace md = vitest::mapdata;

// The most any wait below polls, in milliseconds.
const long kWaitMs = 20000;

// Copies the generated bytes into the string form that the server replies and file comparisons
// use.
std::string Str(const md::Bytes& b) { return std::string(b.begin(), b.end()); }

// The data server answers the ranges every download asks for.
HttpReply Answer(const HttpRequestRecord& req, const std::string& body) {
    // The body is shared, so ServeResource can cut each Range request from the same string.
    return vitest::ServeResource(req, std::make_shared<const std::string>(body));
}

// A package of city id (format 1000, ".dat"; or 2000) over the 2 x 2 grid,
// with tiles large enough that the file passes 4,096 bytes.
std::string Package(int32_t version, int32_t city, int32_t dataVersion = 9) {
    std::vector<md::Bytes> records;
    // Four unpacked records of 700 to 703 points each make the file larger than 4,096 bytes.
    for (int i = 0; i < 4; ++i) records.push_back(md::StoredRecord(version, 1, TinyTile(700 + i), false));
    return Str(md::OfflineCityFile(version, city, dataVersion, offlinetest::kLeft, offlinetest::kBottom,
                                   offlinetest::kTile, 2, 2, 11, 20, 18, records));
}

// The country (1) holding a province (100) of cities 131 "c131" and 132
// "c132", and a city 133 "c133" outside the province.
std::string Directory() {
    // Every city gets the same version, size and bounds, covering the 2 x 2 grid.
    auto city = [](int32_t id, const char* file) {
        md::CityRecord r;
        r.id = id;
        r.name = file;
        r.file = file;
        r.version = 9;
        r.size = 20000;
        r.left = offlinetest::kLeft;
        r.bottom = offlinetest::kBottom;
        r.right = offlinetest::kLeft + 2 * offlinetest::kTile;
        r.top = offlinetest::kBottom + 2 * offlinetest::kTile;
        return r;
    };
    md::CityRecord province = city(100, "p100");
    // The province is tree level 1 and holds cities 131 and 132.
    province.treeLevel = 1;
    province.children = {city(131, "c131"), city(132, "c132")};
    md::CityRecord country = city(1, "cn");
    country.treeLevel = 0;
    // The country's bounds are widened by 100,000 units on each side, so they hold the whole grid.
    country.left -= 100000;
    country.right += 100000;
    country.bottom -= 100000;
    country.top += 100000;
    country.children = {province, city(133, "c133")};
    return md::CityFileJson(1, 1, {country});
}

// Looks for a message whose code and argument both match; the first field is always the fixed
// value 65289.
bool Has(const std::vector<PostedMessage>& seen, int code, int arg) {
    return std::find(seen.begin(), seen.end(), PostedMessage{65289, code, arg}) != seen.end();
}

class OfflineManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The message reader, the engine components and the server are started before anything
        // that posts or sends.
        ASSERT_TRUE(messages_.Started());
        ASSERT_TRUE(vitest::RegisterEngineComponents());
        ASSERT_TRUE(server_.Start([this](const HttpRequestRecord& req) { return Serve(req); }));
        ASSERT_TRUE(vitest::UseLoopbackServer(server_));
        // The manual clock starts at 1000 and is installed as the clock, so the progress interval
        // test can move time by hand.
        vitest::ManualClock::Set(1000);
        BVDESetClockSource(&vitest::ManualClock::Now);
        // The directory is written before any cfg_.Init, which tests call themselves or through
        // Start.
        WriteFile(config_ + "DVDirectory.cfg", Directory());
    }
    void TearDown() override {
        // The manager is destroyed first, while the server still runs, and only then is the server
        // stopped and the clock source removed.
        vmp_.reset();
        server_.Stop();
        BVDESetClockSource(nullptr);
        vitest::PostedMessages::Clear();
    }
    // Starts the manager; the three version checks are answered unchanged.
    void Start() {
        ASSERT_EQ(1, cfg_.Init(S(config_.c_str()), S(offline_.c_str()), S(third_.c_str())));
        vmp_ = std::make_unique<CBVMDDataVMP>();
        ASSERT_NE(nullptr, vmp_->Client());
        // The manager is started on the offline and import directories with a cache of 32.
        ASSERT_EQ(1, vmp_->Init(S(offline_.c_str()), S(import_.c_str()), &cfg_, &buffer_, 32));
        // Three requests are awaited, the version checks that Serve's default branch answers with
        // zeros when no handler is set.
        ASSERT_TRUE(server_.WaitForRequests(3, kWaitMs));
        Settle();
    }
    // Waits until the queue is drained and no request runs.
    // The next mission starts from a message after the last one ends, so the
    // quiet state must hold for a while (six looks 50 ms apart) before it
    // counts: a loaded machine can take longer than one look between the two.
    void Settle() {
        // quiet counts consecutive idle looks; any busy look resets it, and the loop stops after
        // six idle looks or 2,000 passes.
        int quiet = 0;
        for (int i = 0; i < 2000 && quiet < 6; ++i) {
            // Idle means the client is not busy and every request the server counted has been
            // answered, since served_ only rises after a reply is built.
            const bool idle = !vmp_->Client()->IsBusy() && server_.RequestCount() == served_;
            quiet = idle ? quiet + 1 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(idle ? 50 : 10));
        }
        // The messages posted so far are collected into seen_, which the tests then search.
        seen_ = messages_.Drain(300);
    }
    // Polls done until it holds or kWaitMs passes; answers its last value.
    bool WaitUntil(const std::function<bool()>& done) {
        // The time is counted from the sleeps alone, so the real wait can run longer than kWaitMs
        // on a loaded machine.
        for (int waited = 0; waited < kWaitMs; waited += 10) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // One last check after the time runs out decides the answer.
        return done();
    }
    HttpReply Serve(const HttpRequestRecord& req) {
        std::function<HttpReply(const HttpRequestRecord&)> h;
        {
            // The target is recorded and the handler copied under the lock, but the handler runs
            // outside it, so a handler that holds its request open never blocks Handle or Targets.
            std::lock_guard<std::mutex> lock(mutex_);
            targets_.push_back(req.target);
            h = handler_;
        }
        // Without a matching branch every request is answered 404.
        HttpReply reply = HttpReply::Text(404, "");
        if (h) {
            reply = h(req);
        } else if (req.target.find("/idmap/") != std::string::npos) {
            reply = Answer(req, md::VersionAnswer({{"v_dat", 0}, {"v_idsty", 0}}));
        } else if (req.target.find("qt=vVer") != std::string::npos) {
            reply = Answer(
                req, md::VersionAnswer({{"v_msty", 0}, {"v_isty", 0}, {"v_ssty", 0}, {"v_cdx", 0}, {"v_hot", 0}}));
        } else if (req.target.find("qt=ver") != std::string::npos) {
            reply = Answer(req, md::VersionAnswer({{"cver", 0}, {"rver", 0}, {"ssd", 0}}));
        }
        // Counted after the reply exists, which lets Settle treat a request as finished only once
        // it is answered.
        ++served_;
        return reply;
    }
    // The new handler applies from the next request on.
    void Handle(std::function<HttpReply(const HttpRequestRecord&)> h) {
        std::lock_guard<std::mutex> lock(mutex_);
        handler_ = std::move(h);
    }
    std::vector<std::string> Targets() {
        std::lock_guard<std::mutex> lock(mutex_);
        return targets_;
    }
    // The argument is passed by address, as OnCommand takes it; result is null unless a test needs
    // it.
    int Command(int32_t action, int32_t arg, void** result = nullptr) { return vmp_->OnCommand(action, &arg, result); }
    // Answers null when city id has no user record.
    CBVDCUserdatRecord* Record(int32_t id) { return cfg_.m_userdat.GetAt(id); }
    // A package server for city packages: body per URL part.
    void ServePackages(std::shared_ptr<const std::string> dat) {
        // Once this is set, only package requests get the body; the version checks then get 404,
        // because the default branch runs only when no handler is set.
        Handle([dat](const HttpRequestRecord& req) {
            if (req.target.find("qt=vCity") != std::string::npos) return vitest::ServeResource(req, dat);
            return HttpReply::Text(404, "");
        });
    }

    vitest::PostedMessages messages_;
    vitest::LoopbackHttpServer server_;
    const std::string root_ = FreshDir("offline-manager");
    const std::string config_ = root_, offline_ = FreshDir("offline-manager-off");
    const std::string third_ = FreshDir("offline-manager-third"), import_ = FreshDir("offline-manager-import");
    CBVDEDataCfg cfg_;
    CBVDBBuffer buffer_;
    std::unique_ptr<CBVMDDataVMP> vmp_;
    std::mutex mutex_;
    std::function<HttpReply(const HttpRequestRecord&)> handler_;
    std::vector<std::string> targets_;
    // Atomic because Serve runs on the server's thread while Settle reads it from the test's.
    std::atomic<size_t> served_{0};
    std::vector<PostedMessage> seen_;
};

TEST_F(OfflineManagerTest, MainRoadFromAddingACityToDrawingItsTiles) {
    Start();
    const auto dat = std::make_shared<const std::string>(Package(1000, 131));
    ServePackages(dat);
    // Adding city 131 queues its download, and Settle waits until the download has ended.
    ASSERT_EQ(1, Command(EBVMD_ACTION_USRCITY_ADD, 131));
    Settle();
    EXPECT_TRUE(Has(seen_, 9, 131));
    EXPECT_TRUE(Has(seen_, 12, 0));
    EXPECT_TRUE(Has(seen_, 0, 131));
    bool progress = false;
    // A progress message has wParam 8, with the city id in lParam / 65536 and the percent in
    // lParam % 65536.
    for (const PostedMessage& m : seen_) progress = progress || (m.wParam == 8 && m.lParam / 65536 == 131);
    EXPECT_TRUE(progress);
    // The finished download lies under the _svc suffix until it is imported.
    EXPECT_EQ(*dat, ReadFile(offline_ + "c131.dat_svc"));
    ASSERT_NE(nullptr, Record(131));
    EXPECT_EQ(100, Record(131)->m_local.m_nRatio);

    void* deleteFlag = nullptr;
    // The import moves c131.dat_svc to c131.dat and marks the record state 4.
    ASSERT_EQ(1, Command(EBVMD_ACTION_USRCITY_IMPORT, 0, &deleteFlag));
    EXPECT_FALSE(FileExists(offline_ + "c131.dat_svc"));
    EXPECT_EQ(*dat, ReadFile(offline_ + "c131.dat"));
    EXPECT_EQ(4, Record(131)->m_local.m_nState);
    CVRect r = TileRect(2);
    // Level 11 is served from the city file just imported.
    CBVDBEntiy* tile = vmp_->Query(11, &r, EBVDB_DESCRIBE_UNIT);
    ASSERT_NE(nullptr, tile);
    EXPECT_EQ(1, tile->GetSize());
    _tamsu_vi::VDelete(tile);
    EXPECT_EQ(1, vmp_->IsExisted(11, &r, EBVDB_DESCRIBE_UNIT));
    // Level 10 asks the country package alone: none yet, then the one
    // imported.
    EXPECT_EQ(nullptr, vmp_->Query(10, &r, EBVDB_DESCRIBE_UNIT));
    std::vector<md::Bytes> records(4, md::StoredRecord(1000, 1, TinyTile(900), false));
    // The country package is written straight into the offline directory, so the import finds it
    // without a download.
    WriteFile(offline_ + "cn.dat_svc", Str(md::OfflineCityFile(1000, 1, 3, offlinetest::kLeft, offlinetest::kBottom,
                                                               offlinetest::kTile, 2, 2, 3, 10, 12, records)));
    ASSERT_EQ(1, Command(EBVMD_ACTION_USRCITY_IMPORT, 0, &deleteFlag));
    tile = vmp_->Query(10, &r, EBVDB_DESCRIBE_UNIT);
    ASSERT_NE(nullptr, tile);
    EXPECT_EQ(1, tile->GetSize());
    _tamsu_vi::VDelete(tile);
    // Importing it creates a user record for country id 1.
    EXPECT_NE(nullptr, Record(1));
}

TEST_F(OfflineManagerTest, ChangedDirectoryVersionBringsTheNewDirectoryIn) {
    // cfg_ is opened directly instead of through Start, so this handler is set before Init sends
    // its checks.
    ASSERT_EQ(1, cfg_.Init(S(config_.c_str()), S(offline_.c_str()), S(third_.c_str())));
    md::CityRecord only;
    only.id = 500;
    only.name = only.file = "c500";
    // The new directory holds only city 500 and carries directory version 5.
    const std::string directory = md::CityFileJson(1, 5, {only});
    Handle([directory](const HttpRequestRecord& req) {
        if (req.target.find("/idmap/") != std::string::npos) {
            return Answer(req, md::VersionAnswer({{"v_dat", 0}, {"v_idsty", 0}}));
        }
        if (req.target.find("qt=vVer") != std::string::npos) {
            return Answer(req,
                          md::VersionAnswer({{"v_msty", 0}, {"v_isty", 0}, {"v_ssty", 0}, {"v_cdx", 5}, {"v_hot", 0}}));
        }
        if (req.target.find("c=cityidx") != std::string::npos) return Answer(req, directory);
        return HttpReply::Text(404, "");
    });
    vmp_ = std::make_unique<CBVMDDataVMP>();
    ASSERT_EQ(1, vmp_->Init(S(offline_.c_str()), S(import_.c_str()), &cfg_, &buffer_, 32));
    // Four requests are awaited: the three version checks and the directory fetch that v_cdx of 5
    // sets off.
    ASSERT_TRUE(server_.WaitForRequests(4, kWaitMs));
    Settle();
    // The fetched directory replaces the file on disk, and no _svc copy is left behind.
    EXPECT_EQ(directory, ReadFile(config_ + "DVDirectory.cfg"));
    EXPECT_FALSE(FileExists(config_ + "DVDirectory.cfg_svc"));
    EXPECT_EQ(5, cfg_.m_version.m_local.m_values[EBVDC_VER_CITY_DIRECTORY]);
    EXPECT_NE(nullptr, cfg_.m_directory.GetAt(500));
}

TEST_F(OfflineManagerTest, ResumedDownloadAsksFromItsSegmentAndReportsFromThere) {
    Start();
    // Two million patterned bytes, with the first million left as an earlier run's segment.
    std::string whole(2000000, 0);
    for (size_t i = 0; i < whole.size(); ++i) whole[i] = static_cast<char>((i * 7) >> 3);
    WriteFile(offline_ + "c131.dat_seg", whole.substr(0, 1000000));
    const auto body = std::make_shared<const std::string>(whole);
    ServePackages(body);
    ASSERT_EQ(1, Command(EBVMD_ACTION_USRCITY_ADD, 131));
    Settle();
    bool first = true;
    std::vector<std::string> ranges;
    for (const auto& req : server_.Requests()) {
        if (req.target.find("qt=vCity") != std::string::npos) ranges.push_back(req.Header("Range"));
    }
    ASSERT_FALSE(ranges.empty());
    std::sort(ranges.begin(), ranges.end());
    // No request asks for the first block from byte 0.
    EXPECT_EQ(0u, std::count(ranges.begin(), ranges.end(), "bytes=0-20479"));
    int firstPercent = -1;
    for (const PostedMessage& m : seen_) {
        if (m.wParam == 8 && first) {
            firstPercent = m.lParam % 65536;
            first = false;
        }
    }
    // The first piece the client hands out is one range block (20,480
    // bytes): counted from the segment's end, never from 0.
    EXPECT_GE(firstPercent, 50);
    EXPECT_LE(firstPercent, 51);
    EXPECT_EQ(whole, ReadFile(offline_ + "c131.dat_svc"));
}

TEST_F(OfflineManagerTest, SmallAnswersFailAndNoContentIsIgnored) {
    Start();
    struct Case {
        size_t size;
        int status;
        int state;
        bool failedMessage;
    } const cases[] = {{1000, 200, 6, true}, {5000, 200, 4, false}, {0, 204, 1, false}};
    for (const Case& c : cases) {
        const auto body =
            std::make_shared<const std::string>(c.size == 5000 ? Package(1000, 131) : std::string(c.size, 'x'));
        Handle([body, c](const HttpRequestRecord& req) {
            if (req.target.find("qt=vCity") == std::string::npos) return HttpReply::Text(404, "");
            if (c.status == 204) return HttpReply::Text(204, "");
            return vitest::ServeResource(req, body);
        });
        // Each case starts without a record; on the first pass there is none, and the answer is
        // ignored.
        Command(EBVMD_ACTION_USRCITY_REMOVE, 131);
        ASSERT_EQ(1, Command(EBVMD_ACTION_USRCITY_ADD, 131));
        Settle();
        // Only the whole package is imported, which moves it to state 4.
        if (c.state == 4) {
            void* none = nullptr;
            Command(EBVMD_ACTION_USRCITY_IMPORT, 0, &none);
        }
        ASSERT_NE(nullptr, Record(131)) << c.size;
        EXPECT_EQ(c.state, Record(131)->m_local.m_nState) << c.size;
        EXPECT_EQ(c.failedMessage, Has(seen_, 10, 131)) << c.size;
    }
}

TEST_F(OfflineManagerTest, ProgressMessagesFollowTheInterval) {
    Start();
    std::string big(400000, 0);
    // A body of 400,000 bytes gives enough blocks for several progress changes.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13);
    const auto body = std::make_shared<const std::string>(big);
    ServePackages(body);
    // Interval 0: every change.
    ASSERT_EQ(1, Command(EBVMD_ACTION_USRCITY_ADD, 131));
    Settle();
    int every = 0;
    for (const PostedMessage& m : seen_) every += m.wParam == 8 ? 1 : 0;
    // With the default interval every change is posted, so more than three messages arrive.
    EXPECT_GT(every, 3);
    // A set interval with a clock that does not move: the first change and
    // those above 99 percent.
    Command(EBVMD_ACTION_USRCITY_REMOVE, 131);
    Settle();
    ASSERT_EQ(1, Command(EBVMD_ACTION_USRCITY_MSGINTERVAL, 1000));
    // The clock moves once before the download and not during it.
    vitest::ManualClock::Advance(5000);
    ASSERT_EQ(1, Command(EBVMD_ACTION_USRCITY_ADD, 131));
    Settle();
    std::vector<int> percents;
    for (const PostedMessage& m : seen_) {
        if (m.wParam == 8) percents.push_back(m.lParam % 65536);
    }
    ASSERT_FALSE(percents.empty());
    // At most two messages arrive: the first change and, after it, only changes above 99 percent.
    EXPECT_LE(percents.size(), 2u);
    for (size_t i = 1; i < percents.size(); ++i) EXPECT_GT(percents[i], 99);
}

TEST_F(OfflineManagerTest, VersionAnswersQueueStylesAndAnnounceChanges) {
    // cfg_ is opened by hand so the handler is set before Init's checks.
    ASSERT_EQ(1, cfg_.Init(S(config_.c_str()), S(offline_.c_str()), S(third_.c_str())));
    Handle([](const HttpRequestRecord& req) {
        if (req.target.find("/idmap/") != std::string::npos) {
            // Non-zero versions are returned for v_dat, v_msty, rver and ssd; the map style file
            // is served when it is fetched.
            return Answer(req, md::VersionAnswer({{"v_dat", 5}, {"v_idsty", 0}}));
        }
        if (req.target.find("qt=vVer") != std::string::npos) {
            return Answer(req,
                          md::VersionAnswer(
                              {{"v_dat", 3}, {"v_msty", 2}, {"v_isty", 0}, {"v_ssty", 0}, {"v_cdx", 0}, {"v_hot", 0}}));
        }
        if (req.target.find("qt=ver") != std::string::npos) {
            return Answer(req, md::VersionAnswer({{"cver", 0}, {"rver", 4}, {"ssd", 6}}));
        }
        if (req.target.find("c=mstyle") != std::string::npos) {
            return Answer(req, md::StyleFile(102, 200));
        }
        return HttpReply::Text(404, "");
    });
    vmp_ = std::make_unique<CBVMDDataVMP>();
    ASSERT_EQ(1, vmp_->Init(S(offline_.c_str()), S(import_.c_str()), &cfg_, &buffer_, 32));
    ASSERT_TRUE(server_.WaitForRequests(3, kWaitMs));
    Settle();
    EXPECT_TRUE(Has(seen_, 7, 0));
    EXPECT_TRUE(Has(seen_, 4, -1));
    EXPECT_TRUE(Has(seen_, 13, 0));
    EXPECT_TRUE(Has(seen_, 50, 0));
    EXPECT_TRUE(Has(seen_, 63, 0));
    EXPECT_TRUE(Has(seen_, 71, 0));
    // The map style version 2 is stored once its file arrives.
    EXPECT_EQ(2, cfg_.m_version.m_local.m_values[EBVDC_VER_MAP_STYLE]);
}

TEST_F(OfflineManagerTest, RefreshSetsUpdateFlagsAndUpdateRefetches) {
    Start();
    const auto dat = std::make_shared<const std::string>(Package(1000, 131));
    ServePackages(dat);
    ASSERT_EQ(1, Command(EBVMD_ACTION_USRCITY_ADD, 131));
    Settle();
    void* none = nullptr;
    Command(EBVMD_ACTION_USRCITY_IMPORT, 0, &none);
    // Update without a pending update does nothing.
    EXPECT_EQ(0, Command(EBVMD_ACTION_USRCITY_UPDATE, 131));
    CVArray<CBVDCUserdatElement> elements;
    CBVDCUserdatElement e;
    e.m_nId = 131;
    // A refresh element with server version 10 and size 7,000 for city 131.
    e.m_nVersion = 10;
    e.m_nSize = 7000;
    elements.Add(e);
    ASSERT_EQ(1, vmp_->OnCommand(EBVMD_ACTION_USRCITY_REFRESH, &elements, nullptr));
    // The refresh sets the update flag and stores the server version.
    EXPECT_EQ(1, Record(131)->m_local.m_nUpdate);
    EXPECT_EQ(10, Record(131)->m_server.m_nVersion);
    // The same element again never clears the flag.
    ASSERT_EQ(1, vmp_->OnCommand(EBVMD_ACTION_USRCITY_REFRESH, &elements, nullptr));
    EXPECT_EQ(1, Record(131)->m_local.m_nUpdate);
    // Beginning a download is refused while an update is pending.
    EXPECT_EQ(0, Command(EBVMD_ACTION_USRCITY_BEGIN, 131)) << "begin with an update pending";
    CVArray<CBVDCUserdatElement> nobody;
    CBVDCUserdatElement other;
    other.m_nId = 999;
    nobody.Add(other);
    // Older messages are drained first, so the next Drain sees only what the refresh posts for id
    // 999, which has no record.
    messages_.Drain(200);
    ASSERT_EQ(1, vmp_->OnCommand(EBVMD_ACTION_USRCITY_REFRESH, &nobody, nullptr));
    EXPECT_TRUE(Has(messages_.Drain(300), 4, -1));

    // Update closes the frame, deletes the file and fetches it again.
    CVRect r = TileRect(0);
    // The query opens the frame on c131, so the update has an open storage to close.
    CBVDBEntiy* tile = vmp_->Query(11, &r, EBVDB_DESCRIBE_UNIT);
    ASSERT_NE(nullptr, tile);
    _tamsu_vi::VDelete(tile);
    const size_t before = server_.RequestCount();
    ASSERT_EQ(1, Command(EBVMD_ACTION_USRCITY_UPDATE, 131));
    // Before the command returns, the frame has lost its storage name and the file is gone.
    EXPECT_TRUE(vmp_->Frame(EBVDB_DESCRIBE_UNIT).GetStorageName().IsEmpty());
    EXPECT_FALSE(FileExists(offline_ + "c131.dat"));
    Settle();
    // The refetch sends new requests and writes the package again as _svc.
    EXPECT_GT(server_.RequestCount(), before);
    EXPECT_EQ(*dat, ReadFile(offline_ + "c131.dat_svc"));
}

TEST_F(OfflineManagerTest, ImportPutsBothPartsInPlaceAndBatchesSkipDamagedFiles) {
    Start();
    // A format 2000 city's background and label files, found together.
    WriteFile(offline_ + "c132.b_svc", Package(2000, 132, 5));
    WriteFile(offline_ + "c132.p_svc", Package(2000, 132, 6));
    void* none = nullptr;
    ASSERT_EQ(1, Command(EBVMD_ACTION_USRCITY_IMPORT, 0, &none));
    ASSERT_NE(nullptr, Record(132));
    EXPECT_EQ(2000, Record(132)->m_nFormat);
    EXPECT_EQ(4, Record(132)->m_local.m_nBakState);
    EXPECT_EQ(4, Record(132)->m_local.m_nLabState);
    EXPECT_EQ(5, Record(132)->m_local.m_nBakVersion);
    EXPECT_EQ(6, Record(132)->m_local.m_nLabVersion);
    EXPECT_TRUE(FileExists(offline_ + "c132.b"));
    EXPECT_TRUE(FileExists(offline_ + "c132.p"));

    // A wrong check code outside a batch: state 5, the file stays out.
    Settle();
    std::string damaged = Package(2000, 132, 7);
    // Flipping one bit at byte 300 makes the check code wrong.
    damaged[300] ^= 1;
    WriteFile(offline_ + "c132.b_svc", damaged);
    ASSERT_EQ(1, Command(EBVMD_ACTION_USRCITY_IMPORT, 0, &none));
    EXPECT_EQ(5, Record(132)->m_local.m_nBakState);
    EXPECT_TRUE(Has(messages_.Drain(300), 0, 132));
    // The damaged file is not moved over the good .b file.
    EXPECT_NE(damaged, ReadFile(offline_ + "c132.b"));

    // In a batch: skipped and deleted, the record unchanged; a format 1000
    // file meeting the format 2000 record is skipped too.
    Record(132)->m_local.m_nBakState = 4;
    // A format 1000 file for city 132, whose record is format 2000, is skipped in the batch too.
    WriteFile(offline_ + "c132.dat_svc", Package(1000, 132));
    WriteFile(offline_ + "c131.dat_svc", Package(1000, 131));
    int32_t deleteRejected = 1;
    void* flag = &deleteRejected;
    // The argument 1 marks a batch, and the flag passed through result is 1.
    ASSERT_EQ(1, Command(EBVMD_ACTION_USRCITY_IMPORT, 1, &flag));
    std::vector<PostedMessage> seen = messages_.Drain(300);
    EXPECT_FALSE(FileExists(offline_ + "c132.b_svc"));
    EXPECT_FALSE(FileExists(offline_ + "c132.dat_svc"));
    EXPECT_EQ(4, Record(132)->m_local.m_nBakState);
    // The background version stays 5 and does not become 7.
    EXPECT_EQ(7 - 2, Record(132)->m_local.m_nBakVersion);
    EXPECT_TRUE(Has(seen, 101, 2));
    EXPECT_TRUE(Has(seen, 102, 1));
    EXPECT_TRUE(Has(seen, 6, 1));
    ASSERT_NE(nullptr, Record(131));
    // The sound file in the same batch, c131, is imported as state 4.
    EXPECT_EQ(4, Record(131)->m_local.m_nState);

    // A second batch finds nothing left to import.
    ASSERT_EQ(1, Command(EBVMD_ACTION_USRCITY_IMPORT, 1, &flag));
    EXPECT_TRUE(Has(messages_.Drain(300), 6, 0));
}

TEST_F(OfflineManagerTest, CommandsOnRecordsAndTheQueue) {
    Start();
    // The package requests are held open: the first city stays current.
    std::atomic<bool> hold{true};
    // Every request is held for up to 10 s while hold is set, then answered 404, so a download
    // stays in flight.
    Handle([&hold](const HttpRequestRecord&) {
        for (int i = 0; i < 1000 && hold; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return HttpReply::Text(404, "");
    });
    // A province adds its cities, the last leaf first.
    ASSERT_EQ(1, Command(EBVMD_ACTION_USRCITY_ADD, 100));
    std::vector<PostedMessage> seen = messages_.Drain(300);
    EXPECT_TRUE(Has(seen, 9, 131));
    ASSERT_NE(nullptr, Record(131));
    ASSERT_NE(nullptr, Record(132));
    EXPECT_EQ(131, cfg_.m_userdat.GetRecord(0)->m_local.m_nId);

    // Suspending the city being fetched (the first queued, 132) makes its
    // answers stale and starts the next.
    ASSERT_TRUE(server_.WaitForRequests(served_ + 1, kWaitMs));
    const uint32_t before = vmp_->GetRequestId();
    // Suspending the current download gives state 3 and a new request id.
    ASSERT_EQ(1, Command(EBVMD_ACTION_USRCITY_SUSPEND, 132));
    EXPECT_EQ(3, Record(132)->m_local.m_nState);
    EXPECT_GT(vmp_->GetRequestId(), before);
    // A result carrying the old id is dropped and answers -1.
    EXPECT_EQ(-1, vmp_->RstProc(1003, "x", 1, before));
    // Releasing the hold ends the held requests before the states are set by hand.
    hold = false;
    // The downloads started so far end first, so that none of their late
    // answers changes the states set by hand below.
    Settle();

    // Batch suspend by reason.
    struct {
        int32_t reason;
        int32_t state;
    } const reasons[] = {{1, 8}, {2, 7}, {5, 3}};
    for (const auto& c : reasons) {
        Record(131)->m_local.m_nState = 2;
        Record(132)->m_local.m_nState = 1;
        ASSERT_EQ(1, Command(EBVMD_ACTION_USRCITY_BATSUSPEND, c.reason));
        EXPECT_EQ(c.state, Record(131)->m_local.m_nState);
        EXPECT_EQ(c.state, Record(132)->m_local.m_nState);
    }
    // Batch begin mode 3 restarts failed downloads.
    Record(131)->m_local.m_nState = 6;
    Record(132)->m_local.m_nState = 4;
    ASSERT_EQ(1, Command(EBVMD_ACTION_USRCITY_BATBEGIN, 3));
    // Mode 3 moves the failed download out of state 6 and leaves the complete one in state 4.
    EXPECT_NE(6, Record(131)->m_local.m_nState);
    EXPECT_EQ(4, Record(132)->m_local.m_nState);

    // Size: complete sizes plus size x progress / 100 of the rest.
    Record(131)->m_local.m_nState = 3;
    Record(131)->m_local.m_nSize = 1000;
    Record(131)->m_local.m_nRatio = 30;
    Record(132)->m_local.m_nSize = 500;
    // City 132 is complete and counts its full 500; city 131 counts 1,000 x 30 / 100 = 300;
    // together they make 800.
    EXPECT_EQ(800, Command(EBVMD_ACTION_USRCITY_GETSIZE, 0));

    // Offline suspend parks the packages; resume lets them go.
    ASSERT_EQ(1, Command(EBVMD_ACTION_OFFLINE_SUSPEND, 0));
    ASSERT_EQ(1, Command(EBVMD_ACTION_OFFLINE_RESUME, 0));

    // The Wi-Fi list: a first and a second city; a listed one or one with a
    // record answers 0.
    messages_.Drain(200);
    // The first add of 133 answers 1; adding it again, or adding 131, which has a user record,
    // answers 0.
    EXPECT_EQ(1, Command(EBVMD_ACTION_WIFCITY_ADD, 133));
    EXPECT_EQ(0, Command(EBVMD_ACTION_WIFCITY_ADD, 133));
    EXPECT_EQ(0, Command(EBVMD_ACTION_WIFCITY_ADD, 131));
    EXPECT_TRUE(Has(messages_.Drain(300), 1, 133));

    // Remove and clean.
    WriteFile(offline_ + "c131.dat", Package(1000, 131));
    ASSERT_EQ(1, Command(EBVMD_ACTION_USRCITY_REMOVE, 131));
    EXPECT_EQ(nullptr, Record(131));
    EXPECT_FALSE(FileExists(offline_ + "c131.dat"));
    // Cleaning empties both the user records and the Wi-Fi list.
    ASSERT_EQ(1, Command(EBVMD_ACTION_USRCITY_CLEAN, 0));
    EXPECT_EQ(0, cfg_.m_userdat.GetSize());
    EXPECT_EQ(0, cfg_.m_wifilog.GetSize());
}

TEST_F(OfflineManagerTest, StartUpSettlesInterruptedDownloadsAndTilesRespectBusyLocks) {
    // A record left downloading and one complete, with its file.
    ASSERT_EQ(1, cfg_.Init(S(config_.c_str()), S(offline_.c_str()), S(third_.c_str())));
    WriteFile(offline_ + "c132.b_svc", Package(2000, 132, 5));
    {
        // A separate manager imports c132.b_svc and is destroyed at the end of the block, before
        // Start creates vmp_.
        CBVMDDataVMP importer;
        ASSERT_EQ(1, importer.Init(S(offline_.c_str()), S(import_.c_str()), &cfg_, &buffer_, 32));
        void* none = nullptr;
        int32_t batch = 0;
        importer.OnCommand(EBVMD_ACTION_USRCITY_IMPORT, &batch, &none);
    }
    // City 132's record is copied as the template for city 131, which is set to state 1.
    CBVDCUserdatRecord downloading = *Record(132);
    downloading.m_local.m_nId = 131;
    downloading.m_local.m_strFile = S("c131");
    downloading.m_local.m_nState = 1;
    ASSERT_EQ(1, cfg_.m_userdat.Add(downloading));
    // The records are saved to disk before Start calls cfg_.Init again.
    ASSERT_EQ(1, cfg_.m_userdat.Save());
    Start();
    // Start moves the download left in state 1 to state 3.
    EXPECT_EQ(3, Record(131)->m_local.m_nState);
    // The map check names every record with its versions.
    std::string mapCheck;
    for (const std::string& t : Targets()) {
        // The last map version check sent is the one examined.
        if (t.find("qt=vVer&c=") != std::string::npos) mapCheck = t;
    }
    EXPECT_NE(std::string::npos, mapCheck.find("131")) << mapCheck;
    EXPECT_NE(std::string::npos, mapCheck.find("132")) << mapCheck;
    // City 132's record lists its background version as vBak=5,5.
    EXPECT_NE(std::string::npos, mapCheck.find("vBak=5,5")) << mapCheck;

    CVRect r = TileRect(1);
    CBVDBID id;
    id.m_level = 15;
    id.m_bound = r;
    md::Bytes rec = md::StoredRecord(2000, 1, TinyTile(60), true);
    // The unit kind's Update answers 0 for this tile.
    EXPECT_EQ(0, vmp_->Update(&id, rec.data(), static_cast<long>(rec.size()), EBVDB_DESCRIBE_UNIT));
    // Another thread holds the frame mutex: presence and writes give up.
    std::atomic<bool> held{false}, release{false};
    // The thread takes the frame mutex and holds it until release is set, so the checks below run
    // while it is taken.
    std::thread holder([&] {
        vmp_->FrameMutex().Lock();
        held = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        vmp_->FrameMutex().Unlock();
    });
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // While the mutex is held, the presence check and the restamp both answer 0 and do not wait.
    EXPECT_EQ(0, vmp_->IsExisted(15, &r, EBVDB_DESCRIBE_BACKS));
    EXPECT_EQ(0, vmp_->Update(&id, rec.data(), -2, EBVDB_DESCRIBE_BACKS));
    release = true;
    // Joining ensures the mutex is free before the same calls are repeated and answer 1.
    holder.join();
    EXPECT_EQ(1, vmp_->IsExisted(15, &r, EBVDB_DESCRIBE_BACKS));
    EXPECT_EQ(1, vmp_->Update(&id, rec.data(), -2, EBVDB_DESCRIBE_BACKS));
}

TEST_F(OfflineManagerTest, CheckCodeMismatchDropsOnlyTheFailedPartAndRefetchesFromZero) {
    Start();
    // City 131's parts disagree on their check code; 133 is sound.
    const auto bad = std::make_shared<const std::string>(std::string(100000, 'b'));
    const auto good = std::make_shared<const std::string>(Package(1000, 133));
    Handle([bad, good](const HttpRequestRecord& req) {
        if (req.target.find("qt=vCity") == std::string::npos) return HttpReply::Text(404, "");
        if (req.target.find("c=133") != std::string::npos) return vitest::ServeResource(req, good);
        vitest::ResourceOptions options;
        // A range starting at 0 carries the check code v1 and every later range carries v2, so
        // city 131's parts disagree.
        options.checkCodeFor = [](long long start) { return start == 0 ? std::string("v1") : std::string("v2"); };
        return vitest::ServeResource(req, bad, options);
    });
    // An empty segment for 133 means its download starts from byte 0.
    WriteFile(offline_ + "c133.dat_seg", "");
    ASSERT_EQ(1, Command(EBVMD_ACTION_USRCITY_ADD, 131));
    ASSERT_EQ(1, Command(EBVMD_ACTION_USRCITY_ADD, 133));
    // The wait for 133's file shows the queue moved on after 131 failed.
    EXPECT_TRUE(WaitUntil([&] { return FileExists(offline_ + "c133.dat_svc"); }));
    Settle();
    EXPECT_EQ(6, Record(131)->m_local.m_nState);
    EXPECT_TRUE(Has(seen_, 10, 131));
    // The failed city's segment is deleted.
    EXPECT_FALSE(FileExists(offline_ + "c131.dat_seg"));
    EXPECT_EQ(*good, ReadFile(offline_ + "c133.dat_svc")) << "the next mission's file is kept whole";

    // Alone in the queue, the failed city is fetched once more from byte 0.
    Command(EBVMD_ACTION_USRCITY_REMOVE, 133);
    Command(EBVMD_ACTION_USRCITY_REMOVE, 131);
    Settle();
    // Only the requests sent after this point are counted.
    const size_t before = server_.Requests().size();
    ASSERT_EQ(1, Command(EBVMD_ACTION_USRCITY_ADD, 131));
    Settle();
    int fromZero = 0;
    const std::vector<HttpRequestRecord> requests = server_.Requests();
    for (size_t i = before; i < requests.size(); ++i) {
        if (requests[i].target.find("c=131") != std::string::npos && requests[i].Header("Range") == "bytes=0-20479") {
            ++fromZero;
        }
    }
    // Two requests start at byte 0 again: the retry from zero, after which the mismatch fails the
    // city once more.
    EXPECT_EQ(2, fromZero);
    EXPECT_EQ(6, Record(131)->m_local.m_nState);

    // Events of other request types are not this object's; older ids change
    // nothing.
    tag_MessageExtParam other{0, 5, vmp_->GetRequestId()};
    EXPECT_EQ(0, vmp_->Update(nullptr, 1006, 0, 0, other));
    tag_MessageExtParam old{0, 13, vmp_->GetRequestId() - 1};
    Record(131)->m_local.m_nState = 3;
    // Type 13 with an older id answers 1 but leaves state 3 unchanged.
    EXPECT_EQ(1, vmp_->Update(nullptr, 1004, 0, 0, old));
    EXPECT_EQ(3, Record(131)->m_local.m_nState);
}

TEST_F(OfflineManagerTest, NetworkFailuresFailTheDownloadAndStartTheNext) {
    Start();
    // Each event, sent with the current id, fails the download.
    for (unsigned int event : {1004u, 1006u, 1008u, 1011u}) {
        std::atomic<bool> hold{true};
        Handle([&hold](const HttpRequestRecord&) {
            for (int i = 0; i < 1000 && hold; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return HttpReply::Text(404, "");
        });
        // Removing the record first gives each event a fresh download.
        Command(EBVMD_ACTION_USRCITY_REMOVE, 131);
        ASSERT_EQ(1, Command(EBVMD_ACTION_USRCITY_ADD, 131));
        messages_.Drain(100);
        const uint32_t id = vmp_->GetRequestId();
        tag_MessageExtParam ext{0, 13, id};
        EXPECT_EQ(1, vmp_->Update(nullptr, event, 0, 0, ext)) << event;
        EXPECT_EQ(6, Record(131)->m_local.m_nState) << event;
        EXPECT_TRUE(Has(messages_.Drain(300), 10, 131)) << event;
        // Releasing the hold and settling clear the held requests before the next pass.
        hold = false;
        Settle();
    }
}

// The map data servers' stand-in serves the synthetic city's package to the
// real manager: fetched in ranges from byte 0, or resumed from a segment
// left by an earlier run, the file ends whole and its tiles come out of it.
TEST_F(OfflineManagerTest, TheCityPackageOfTheDataServerDownloadsWholeFreshOrResumed) {
    using City = mapdata::SyntheticCity;
    // The synthetic city's directory is written before Start reads it.
    WriteFile(config_ + "DVDirectory.cfg", City::DirectoryFile(1));
    Start();
    vitest::MapDataServer data;
    // Only requests that the map data server handles are passed to it; all others get 404.
    Handle([&data](const HttpRequestRecord& req) {
        return vitest::MapDataServer::Handles(req) ? data.Answer(req) : HttpReply::Text(404, "");
    });
    const auto package = vitest::OfflinePackageFor("/?qt=vCity&c=131&v=0&fv=1000");
    ASSERT_NE(nullptr, package);
    // The package must span at least two 20,480-byte ranges after the 4,096-byte segment.
    ASSERT_GT(package->size(), 4096u + 20480) << "two ranges or more make one download";
    const std::string file = offline_ + City::FileName() + ".dat";
    struct Case {
        const char* name;
        size_t segment;  // bytes left by an earlier run
    } const cases[] = {{"fresh", 0}, {"resumed", 4096}};
    for (const Case& c : cases) {
        // Each case starts with no record and no file left by the case before.
        Command(EBVMD_ACTION_USRCITY_REMOVE, City::kCityId);
        Settle();
        if (c.segment > 0) WriteFile(file + "_seg", package->substr(0, c.segment));
        const size_t before = server_.Requests().size();
        ASSERT_EQ(1, Command(EBVMD_ACTION_USRCITY_ADD, City::kCityId)) << c.name;
        // A loaded machine can leave the client idle between two ranges
        // longer than Settle's quiet spell: wait for the whole file first.
        EXPECT_TRUE(WaitUntil([&] { return ReadFile(file + "_svc") == *package; })) << c.name;
        Settle();
        std::vector<std::string> ranges;
        const std::vector<HttpRequestRecord> requests = server_.Requests();
        for (size_t i = before; i < requests.size(); ++i) {
            if (requests[i].target.find("qt=vCity") != std::string::npos) ranges.push_back(requests[i].Header("Range"));
        }
        ASSERT_GT(ranges.size(), 1u) << c.name;
        // The first range starts at the segment's end, so it is bytes=0-20479 fresh and
        // bytes=4096-24575 resumed.
        EXPECT_EQ(1, std::count(ranges.begin(), ranges.end(),
                                "bytes=" + std::to_string(c.segment) + "-" + std::to_string(c.segment + 20479)))
            << c.name << ": the first range starts where the file stands";
        // A request without a Range header would show up here as an empty string.
        EXPECT_EQ(0, std::count(ranges.begin(), ranges.end(), std::string())) << c.name << ": every request a range";
        EXPECT_TRUE(Has(seen_, 12, 0)) << c.name;
        EXPECT_EQ(*package, ReadFile(file + "_svc")) << c.name;
        ASSERT_NE(nullptr, Record(City::kCityId)) << c.name;
        EXPECT_EQ(100, Record(City::kCityId)->m_local.m_nRatio) << c.name;
    }

    void* none = nullptr;
    // The import moves the file to .dat and sets state 4.
    ASSERT_EQ(1, Command(EBVMD_ACTION_USRCITY_IMPORT, 0, &none));
    EXPECT_EQ(4, Record(City::kCityId)->m_local.m_nState);
    EXPECT_EQ(*package, ReadFile(file));
    // A level 18 tile of the city comes from the file, with the objects the
    // online tile has.
    int32_t bound[4];
    City::TileBound(18, 2, 5, bound);
    // A 10 x 10 rectangle just inside the corner at bound[0], bound[1] names that one tile.
    CVRect inside(bound[0] + 10, bound[1] - 10, bound[0] + 20, bound[1] - 20);
    CBVDBEntiy* tile = vmp_->Query(18, &inside, EBVDB_DESCRIBE_UNIT);
    ASSERT_NE(nullptr, tile);
    md::Bytes online;
    // The online record of the same tile, read directly, is the reference.
    ASSERT_TRUE(City().TileRecord(City::RequestText(18, 2, 5), 1000, online));
    CBVDBEntiy reference;
    ASSERT_EQ(online.size(), reference.Read(reinterpret_cast<const char*>(online.data()), online.size(), 1000));
    EXPECT_EQ(reference.GetSize(), tile->GetSize());
    // The tile has more than one layer, so the comparison is not between two single-layer tiles.
    EXPECT_GT(tile->GetSize(), 1);
    _tamsu_vi::VDelete(tile);
}

}  // namespace
