// The usage log's uploader and collecting component against a loopback
// HTTP server and the scripted long-link server: batch files as multipart
// POSTs, texts over the long link and by GET while it is stopped, the queues
// and store files, the batch size and timer, and the component's life.
// Message 17 goes through Java, as the timer posts it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LongLinkServer.h"
#include "LoopbackAddresses.h"
#include "LoopbackServer.h"
#include "PostedMessages.h"
#include "UsageLogServer.h"
#include "UsageLogTestSupport.h"
#include "com/http/VServerAddress.h"
#include "core/VComServer.h"
#include "core/VHttpClientPool.h"
#include "longlink/LongLinkEngine.h"
#include "userdatacollect/UserDataCollectEngine.h"
#include "vos/VMsg.h"
#include "vos/VTimer.h"

namespace {

using namespace udctest;
using _tamsu_app::CLongLinkEngine;
using _tamsu_app::CUDCDataManager;
using _tamsu_app::CUDCNetManager;
using _tamsu_app::CUserDataCollectEngine;
using _tamsu_framework::CVComServer;
using _tamsu_framework::V_S_OK;
using _tamsu_vi::CVArray;
using vitest::LongLinkServer;
using vitest::longlink::Frame;
namespace ul = vitest::usagelog;

// Upper bound in milliseconds for every wait on the servers' threads.
constexpr int kWaitMs = 10000;

bool WaitFor(const std::function<bool()>& done, int ms = kWaitMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // done is checked before the deadline, so a condition already true returns at once; the 2 ms
    // sleep keeps polling cheap.
    while (!done()) {
        // A timeout returns false so the caller's ASSERT fails instead of hanging the run.
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

using Part = vitest::FormPart;
// Copied into a local name so tests can write Parts(request).
const auto Parts = vitest::FormParts;

// Each test starts with a loopback HTTP server, a scripted long-link server and a long-link engine
// already online.
class UsageLogUploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(messages.Started());
        _tamsu_vi::CVCMMap::GlobalInit();
        // The COM server must be initialized before the HTTP client pool and the collecting
        // component factories are registered.
        ASSERT_EQ(V_S_OK, CVComServer::InitComServer());
        CVComServer::ComRegist(CVString(VI_HTTPCLIENTPOOL_CLSID),
                               _tamsu_framework::IVHttpClientPoolFactory::CreateInstance);
        CVComServer::ComRegist(CVString(_tamsu_framework::kUserDataCollectClsid),
                               _tamsu_framework::IVUserDataCollectFactory::CreateInstance);
        // The reply status is read under the mutex on the server's thread, so a test can change
        // httpStatus between requests.
        ASSERT_TRUE(http.Start([this](const vitest::HttpRequestRecord&) {
            std::lock_guard<std::mutex> lock(mutex);
            return vitest::HttpReply::Text(httpStatus, "ok");
        }));
        ASSERT_TRUE(vitest::UseLoopbackServer(http));
        // Frames of type 1 are answered with a type 2 frame; type 5 frames get a type 7 answer
        // echoing module and request id with linkStatus, unless linkAnswers is false, which leaves
        // the text waiting; other frames are ignored.
        link.SetScript([this](LongLinkServer& s, const Frame& f) {
            Frame a;
            if (f.type == 1) {
                a.type = 2;
                a.payload = "{\"en\":0,\"ht\":60,\"to\":30}";
            } else if (f.type == 5) {
                std::lock_guard<std::mutex> lock(mutex);
                if (!linkAnswers) return;
                a.type = 7;
                a.module = f.module;
                a.requestId = f.requestId;
                a.status = linkStatus;
                a.payload = "ok";
            } else {
                return;
            }
            s.SendFrame(f.connection, a);
        });
        ASSERT_TRUE(link.Start());
        void* out = nullptr;
        ASSERT_EQ(V_S_OK, CLongLinkEngine::CreateInstance(CVString("tamsu_base_longlink_control"), &out));
        engine = static_cast<CLongLinkEngine*>(static_cast<_tamsu_framework::IVLongLinkInterface*>(out));
        engine->SetIntervals(1, 50, 2000, 100);
        CVBundle params;
        params.SetString(CVString("cuid"), CVString("D"));
        params.SetDouble(CVString("app"), 1);
        // The engine connects to the long-link server on its loopback port; Init returns 1 on
        // success.
        ASSERT_EQ(1, engine->Init(CVString(("127.0.0.1:" + std::to_string(link.port())).c_str()), params));
        ASSERT_TRUE(WaitFor([this] { return engine->GetState() == _tamsu_app::LONGLINK_STATE_ONLINE; }));
        // Messages posted during setup are cleared so each test sees only its own.
        vitest::PostedMessages::Clear();
    }
    void TearDown() override {
        if (engine != nullptr) engine->Release();
        link.Stop();
        http.Stop();
        // Server addresses set during the test are cleared before the next one.
        _tamsu_vi::CVServerAddress::ResetAll();
    }
    // A store and an uploader over it, as the component wires them.
    void MakeUploader(CUDCDataManager& store, CUDCNetManager& net) {
        CVBundle head = Head("1");
        ASSERT_EQ(1, store.Create(V(dir / "crashlog"), head));
        // The uploader takes the same head, the store it spills into and the component's
        // AfterUpload as its callback.
        ASSERT_EQ(1, net.Init(head, &store, &CUserDataCollectEngine::AfterUpload));
    }
    std::vector<std::string> StoredTexts(const std::string& name) {
        std::string bytes;
        bool damaged = false;
        if (!ul::ReadFile(dir / name, bytes)) return {};
        // A missing file gives no texts; the damaged flag is ignored.
        return ul::ReadStoreFile(bytes, damaged);
    }
    std::vector<vitest::HttpRequestRecord> Requests(const std::string& prefix) {
        std::vector<vitest::HttpRequestRecord> out;
        for (const auto& r : http.Requests()) {
            // A prefix match, so "/up" also counts "/ups" requests.
            if (r.target.rfind(prefix, 0) == 0) out.push_back(r);
        }
        return out;
    }
    std::vector<Frame> Messages() {
        std::vector<Frame> out;
        for (const Frame& f : link.Frames()) {
            // Only type 5 frames are counted as texts the uploader sent.
            if (f.type == 5) out.push_back(f);
        }
        return out;
    }

    vitest::PostedMessages messages;
    vitest::LoopbackHttpServer http;
    LongLinkServer link;
    TempDir dir;
    CLongLinkEngine* engine = nullptr;
    // Guards httpStatus, linkStatus and linkAnswers, which the server threads read while the test
    // thread changes them.
    std::mutex mutex;
    int httpStatus = 200;
    int linkStatus = 0;
    bool linkAnswers = true;
};

TEST_F(UsageLogUploadTest, BatchFilesGoAsMultipartPostsAndDeliveredOnesAreDeleted) {
    CUDCDataManager store;
    CUDCNetManager net;
    MakeUploader(store, net);
    ASSERT_TRUE(ul::WriteFile(dir / "a.dat", "first batch"));
    ASSERT_TRUE(ul::WriteFile(dir / "b.dat", "second batch"));
    CVArray<CVString> files;
    files.Add(V(dir / "a.dat"));
    files.Add(V(dir / "b.dat"));
    net.AddUpLoadFiles(files);
    ASSERT_TRUE(http.WaitForRequests(2, kWaitMs));
    // b.dat is deleted last, so once it is gone both answers have been handled.
    ASSERT_TRUE(WaitFor([&] { return !std::filesystem::exists(dir / "b.dat"); }));
    std::vector<vitest::HttpRequestRecord> posts = Requests("/up");
    ASSERT_EQ(2u, posts.size());
    std::vector<Part> parts = Parts(posts[0]);
    ASSERT_EQ(5u, parts.size());
    std::vector<std::pair<std::string, std::string>> fields;
    for (size_t i = 0; i < 4; ++i) fields.emplace_back(parts[i].name, parts[i].data);
    // The four head fields come first in the order pd, os, ver, im, and the file itself is the
    // fifth part.
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{
                  {"pd", "pd-value"}, {"os", "os-value"}, {"ver", "ver-value"}, {"im", "im-value"}}),
              fields);
    EXPECT_EQ("datafile", parts[4].name);
    EXPECT_EQ("application/octet-stream", parts[4].type);
    EXPECT_EQ("first batch", parts[4].data);
    EXPECT_EQ("POST", posts[0].method);
    EXPECT_EQ("/up", posts[0].target);
    EXPECT_EQ("second batch", Parts(posts[1]).back().data);
    EXPECT_FALSE(std::filesystem::exists(dir / "a.dat"));

    // Refused: the file stays and the file side is idle until the next one.
    {
        std::lock_guard<std::mutex> lock(mutex);
        // 404 makes the server refuse every later request until it is changed.
        httpStatus = 404;
    }
    ASSERT_TRUE(ul::WriteFile(dir / "c.dat", "third"));
    CVString c = V(dir / "c.dat");
    net.AddUpLoadFile(c);
    ASSERT_TRUE(http.WaitForRequests(3, kWaitMs));
    ASSERT_TRUE(WaitFor([&] { return !net.FileBusy(); }));
    EXPECT_TRUE(std::filesystem::exists(dir / "c.dat"));
    // A refused file leaves the queue empty instead of being retried.
    EXPECT_EQ(0, net.QueuedFiles());
}

TEST_F(UsageLogUploadTest, TextsGoOverTheLongLinkAndFailuresAreKept) {
    CUDCDataManager store;
    CUDCNetManager net;
    MakeUploader(store, net);
    EXPECT_TRUE(net.UsesLongLink());
    net.AddUpLoadRecord(V(u"a\tb\nc\rd\u4e2d"));
    ASSERT_TRUE(WaitFor([&] { return Messages().size() == 1 && !net.RecordBusy(); }));
    Frame sent = Messages()[0];
    EXPECT_EQ(1, sent.module);
    // Tab and newline are removed while the carriage return is kept.
    std::string expected = "abc\rd";
    expected += "\xd6\xd0";  // the character in code page 0
    EXPECT_EQ(expected, sent.payload);

    // A refusing answer keeps the text in "store.tmp".
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A status of 1 in the answer counts as refused.
        linkStatus = 1;
    }
    net.AddUpLoadRecord(CVString("refused"));
    ASSERT_TRUE(WaitFor([&] { return !StoredTexts("store.tmp").empty() && !net.RecordBusy(); }));
    EXPECT_EQ(std::vector<std::string>{"refused"}, StoredTexts("store.tmp"));

    // An answer for another id changes nothing.
    {
        std::lock_guard<std::mutex> lock(mutex);
        linkAnswers = false;
    }
    net.AddUpLoadRecord(CVString("waiting"));
    ASSERT_TRUE(WaitFor([&] { return Messages().size() == 3; }));
    // An answer with an unknown request id returns 0 and leaves the waiting text in place.
    EXPECT_EQ(0, CUDCNetManager::LongLinkDataCallBack(&net, _tamsu_framework::LONGLINK_STATUS_OK,
                                                      Messages().back().requestId + 1000, "x", 1, 0));
    EXPECT_TRUE(net.RecordBusy());

    // A text the long link refuses at once (too long for a frame) is kept.
    {
        std::lock_guard<std::mutex> lock(mutex);
        linkAnswers = true;
    }
    CUDCNetManager::LongLinkDataCallBack(&net, _tamsu_framework::LONGLINK_STATUS_OK, 3, "x", 1, 0);
    std::string huge(70000, 'h');
    net.AddUpLoadRecord(CVString(huge.c_str()));
    ASSERT_TRUE(WaitFor([&] { return StoredTexts("store.tmp").size() == 2 && !net.RecordBusy(); }));
    // The oversized text is the second stored entry after "refused".
    EXPECT_EQ(huge, StoredTexts("store.tmp")[1]);
}

TEST_F(UsageLogUploadTest, AStoppedLinkSwitchesTextsToGetAndARestartBack) {
    CUDCDataManager store;
    CUDCNetManager net;
    MakeUploader(store, net);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The first text stays unanswered, so it is still pending when the link stops.
        linkAnswers = false;
    }
    net.AddUpLoadRecord(CVString("busy"));
    ASSERT_TRUE(WaitFor([&] { return Messages().size() == 1; }));
    // Stopping the link makes the uploader drop it and store the pending text.
    ASSERT_EQ(1, engine->StopSever());
    ASSERT_TRUE(WaitFor([&] { return !net.UsesLongLink() && !net.RecordBusy(); }));
    EXPECT_EQ(std::vector<std::string>{"busy"}, StoredTexts("store.tmp"));

    net.AddUpLoadRecord(V(u"a b/\u4e2d"));
    ASSERT_TRUE(WaitFor([&] { return !Requests("/ups").empty() && !net.RecordBusy(); }));
    // While the link is stopped texts go by GET as UTF-8, percent-encoded: space as %20, "/" as
    // %2F and U+4E2D as %E4%B8%AD.
    EXPECT_EQ("/ups?data=a%20b%2F%E4%B8%AD", Requests("/ups")[0].target);
    EXPECT_EQ("GET", Requests("/ups")[0].method);

    // A completed GET with an error status is a failure: the text is kept.
    {
        std::lock_guard<std::mutex> lock(mutex);
        httpStatus = 500;
    }
    net.AddUpLoadRecord(CVString("server error"));
    // The failed GET adds its text after "busy", making two stored entries.
    ASSERT_TRUE(WaitFor([&] { return StoredTexts("store.tmp").size() == 2 && !net.RecordBusy(); }));

    ASSERT_EQ(1, engine->RestartSever());
    ASSERT_TRUE(WaitFor([&] { return net.UsesLongLink(); }));
    ASSERT_TRUE(WaitFor([this] { return engine->GetState() == _tamsu_app::LONGLINK_STATE_ONLINE; }));
    {
        std::lock_guard<std::mutex> lock(mutex);
        linkAnswers = true;
    }
    net.AddUpLoadRecord(CVString("back"));
    ASSERT_TRUE(WaitFor([&] { return Messages().size() == 2 && !net.RecordBusy(); }));
    EXPECT_EQ("back", Messages().back().payload);
    // The GET count stays at 2, so "back" went over the link.
    EXPECT_EQ(2u, Requests("/ups").size());
}

TEST_F(UsageLogUploadTest, QueuesSpillIntoStoreFilesAndComeBack) {
    CUDCDataManager store;
    CUDCNetManager net;
    MakeUploader(store, net);
    // Tick 41 names the spill file made once the queue is full.
    store.SetTick(41);
    {
        std::lock_guard<std::mutex> lock(mutex);
        linkAnswers = false;
    }
    net.AddUpLoadRecord(CVString("t0"));
    ASSERT_TRUE(WaitFor([&] { return net.RecordBusy(); }));
    // With t0 unanswered, t1 to t5 fill the queue of 5 and t6 to t11 spill to 41.tmp.
    for (int i = 1; i <= 11; ++i) net.AddUpLoadRecord(CVString(("t" + std::to_string(i)).c_str()));
    EXPECT_EQ(5, net.QueuedRecords());
    EXPECT_EQ((std::vector<std::string>{"t6", "t7", "t8", "t9", "t10", "t11"}), StoredTexts("41.tmp"));
    // Removing the spill file leaves the next store file as the only one read back.
    ASSERT_TRUE(std::filesystem::remove(dir / "41.tmp"));
    store.SetTick(42);
    // The first call parks the 5 queued texts in 42.tmp, named by the new tick.
    net.GetLeaveRecords();
    EXPECT_EQ(0, net.QueuedRecords());
    EXPECT_EQ((std::vector<std::string>{"t1", "t2", "t3", "t4", "t5"}), StoredTexts("42.tmp"));
    // With the queue empty, the second call reads 42.tmp back into the queue and deletes it.
    net.GetLeaveRecords();
    EXPECT_EQ(5, net.QueuedRecords()) << "read back from the store file";
    EXPECT_FALSE(std::filesystem::exists(dir / "42.tmp"));

    CUDCNetManager bare;
    CVBundle noIm = Head("1");
    noIm.Remove(CVString("im"));
    // Init refuses a head without "im" and also a null store.
    EXPECT_EQ(0, bare.Init(noIm, &store, &CUserDataCollectEngine::AfterUpload));
    CVBundle head = Head("1");
    EXPECT_EQ(0, bare.Init(head, nullptr, &CUserDataCollectEngine::AfterUpload));
}

TEST_F(UsageLogUploadTest, TextsAddedWhileAnswersArriveAllEndDeliveredOrStored) {
    // The Java thread adds while the link thread handles each answer at
    // once: nothing waits forever and no text is lost.
    CUDCDataManager store;
    CUDCNetManager net;
    MakeUploader(store, net);
    for (int i = 0; i < 1000; ++i) net.AddUpLoadRecord(CVString(("m" + std::to_string(i)).c_str()));
    // 1000 texts may take far longer than the usual bound, hence 60 seconds.
    ASSERT_TRUE(WaitFor([&] { return net.QueuedRecords() == 0 && !net.RecordBusy(); }, 60000));
    std::map<std::string, int> seen;
    for (const Frame& f : Messages()) ++seen[f.payload];
    for (const std::string& name : ul::ListFiles(dir.path(), ".tmp")) {
        for (const std::string& t : StoredTexts(name)) ++seen[t];
    }
    // Every text must appear exactly once across sent frames and store files: none lost and none
    // duplicated.
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(1, seen["m" + std::to_string(i)]) << i;
}

// ------------------------------------------------------- the component

class UsageLogComponentTest : public UsageLogUploadTest {
protected:
    CUserDataCollectEngine* Make() {
        void* out = nullptr;
        EXPECT_EQ(V_S_OK, CVComServer::ComCreateInstance(CVString(_tamsu_framework::kUserDataCollectClsid),
                                                         CVString(_tamsu_framework::kUserDataCollectIid), &out));
        // The component is created through the COM server by class and interface id, then cast
        // back through its interface.
        return static_cast<CUserDataCollectEngine*>(static_cast<_tamsu_framework::IVUserDataCollectInterface*>(out));
    }
};

TEST_F(UsageLogComponentTest, CreateSendsWhatEarlierRunsLeft) {
    std::string sub = dir / "log/";
    // A plain file named "blocked" makes "blocked/" unusable as a directory, so Create returns 0.
    ASSERT_TRUE(ul::WriteFile(dir / "blocked", "a file in the way"));
    CUserDataCollectEngine* udc = Make();
    ASSERT_NE(nullptr, udc);
    CVBundle head = Head("1");
    EXPECT_EQ(0, udc->Create(V(dir / "blocked/"), head));
    // A missing directory is made.
    CVBundle fresh = Head("1");
    ASSERT_EQ(1, udc->Create(V(sub), fresh));
    EXPECT_TRUE(std::filesystem::is_directory(sub));
    // Release returns the remaining count; 0 means this was the last reference.
    EXPECT_EQ(0, udc->Release());

    std::string full = dir / "full/";
    std::filesystem::create_directories(full);
    ASSERT_TRUE(ul::WriteFile(full + "old.dat", "left batch"));
    // A batch file and a store file left by an earlier run.
    ASSERT_TRUE(ul::WriteFile(full + "9.tmp", ul::StoreFile({"left text"})));
    udc = Make();
    CVBundle again = Head("1");
    ASSERT_EQ(1, udc->Create(V(full), again));
    ASSERT_TRUE(WaitFor([&] { return !Requests("/up").empty() && !Messages().empty(); }));
    EXPECT_EQ("left batch", Parts(Requests("/up")[0]).back().data);
    EXPECT_EQ("left text", Messages()[0].payload);
    // The store file is read and deleted during Create, while old.dat goes only after its upload,
    // hence the wait.
    EXPECT_FALSE(std::filesystem::exists(full + "9.tmp"));
    EXPECT_TRUE(WaitFor([&] { return !std::filesystem::exists(full + "old.dat"); }));
    EXPECT_EQ(0, udc->Release());
}

TEST_F(UsageLogComponentTest, BatchesCloseAtTheLimitOnTheTimerAndTimelyRecordsGoAtOnce) {
    CUserDataCollectEngine* udc = Make();
    ASSERT_NE(nullptr, udc);
    udc->SetRecordsFileSize(100);
    // A requested size of 100 reads back as a limit of 1024.
    EXPECT_EQ(1024, udc->Limit());
    CVBundle head = Head("1");
    ASSERT_EQ(1, udc->Create(V(dir.path()), head));
    // Fill the batch to 1000 characters, then add a record whose details
    // are 50 long: the batch is closed and posted first.
    int base = udc->Store().GetDataSize();
    CVBundle filler;
    // The pad is sized so the batch comes to about 1000 characters, with 45 left for the record's
    // other fields; only the 1024 bound is asserted.
    std::string pad(1000 - base - 45, 'p');
    filler.SetString(CVString("pad"), CVString(pad.c_str()));
    udc->AppendRecord(CVString("fill"), &filler);
    ASSERT_LE(udc->Store().GetDataSize(), 1024);
    CVBundle fifty;
    fifty.SetString(CVString("d"), CVString("x"));
    // frame is the size of the bundle with a one-character value minus 1; if that bundle measures
    // 9, frame is 8 and the value gets 42 characters, making 50.
    int frame = CUDCDataManager::GetBundleSize(&fifty) - 1;
    fifty.SetString(CVString("d"), CVString(std::string(50 - frame, 'x').c_str()));
    ASSERT_EQ(50, CUDCDataManager::GetBundleSize(&fifty));
    // Appending 50 more would pass 1024, so the next append closes and posts the batch first.
    ASSERT_GT(udc->Store().GetDataSize() + 50, 1024);
    udc->AppendRecord(CVString("next"), &fifty);
    ASSERT_TRUE(WaitFor([&] { return Requests("/up").size() == 1; }));
    std::string raw;
    // The posted file is zlib-compressed code page 0 JSON holding only "fill".
    ASSERT_TRUE(ul::Unzlib(Parts(Requests("/up")[0]).back().data, raw));
    CVBundle posted;
    ASSERT_EQ(1, posted.InitWithString(FromCodePage0(raw)));
    EXPECT_EQ("fill", Acts(posted));

    // Timer 4110: the period is read back from the timer table.
    auto period = [] {
        for (const auto& t : _tamsu_vi::CVTimer::s_TimerQueue) {
            if (t.ulId == CUserDataCollectEngine::kTimerId) return std::make_pair(t.uInterval, t.uRepeatInterval);
        }
        return std::make_pair(0u, 0u);
    };
    ASSERT_EQ(1, udc->SetTimeVal(10));
    // A value of 10 reads back as 60000 ms, while 120 reads back as 120000 ms.
    EXPECT_EQ(std::make_pair(60000u, 60000u), period());
    ASSERT_EQ(1, udc->SetTimeVal(120));
    EXPECT_EQ(std::make_pair(120000u, 120000u), period());
    // The timer is killed so it cannot fire on its own; its message is then posted and pumped by
    // hand.
    _tamsu_vi::CVTimer::KillTimer(CUserDataCollectEngine::kTimerId);
    // The timer's message closes the batch ("next" in it).
    ASSERT_EQ(1, _tamsu_vi::CVMsg::PostMessage(_tamsu_vi::CVTimer::kTimerMessage, CUserDataCollectEngine::kTimerId, 0));
    ASSERT_TRUE(vitest::PostedMessages::PumpOne(kWaitMs));
    ASSERT_TRUE(WaitFor([&] { return Requests("/up").size() == 2; }));
    ASSERT_TRUE(ul::Unzlib(Parts(Requests("/up")[1]).back().data, raw));
    ASSERT_EQ(1, posted.InitWithString(FromCodePage0(raw)));
    EXPECT_EQ("next", Acts(posted));

    udc->AppendTimelyRecord(CVString("now"), nullptr);
    ASSERT_TRUE(WaitFor([&] { return !Messages().empty(); }));
    CVBundle timely;
    ASSERT_EQ(1, timely.InitWithString(FromCodePage0(Messages()[0].payload)));
    EXPECT_EQ("pd-value", Narrow(*timely.GetString(CVString("pd"))));
    // A timely record goes at once over the link as JSON with the head fields at the top level and
    // "log" as a single bundle.
    EXPECT_EQ("now", Narrow(*timely.GetBundle(CVString("log"))->GetString(CVString("act"))));

    CVArray<CVString> none;
    EXPECT_EQ(0, CUserDataCollectEngine::AfterUpload(&udc->Store(), 6, none));
    // Result code 6 and a null store both return 0.
    EXPECT_EQ(0, CUserDataCollectEngine::AfterUpload(nullptr, 3, none));
    EXPECT_EQ(0, udc->Release());
    // An engine that is not the process's instance answers no interface.
    CUserDataCollectEngine loose;
    void* out = nullptr;
    // Querying an engine made with new rather than through the COM server returns this code and
    // leaves out null.
    EXPECT_EQ(0x80004003u, loose.QueryInterface(CVString(_tamsu_framework::kUserDataCollectIid), &out));
    EXPECT_EQ(nullptr, out);
}

TEST_F(UsageLogComponentTest, TheLastReleaseParksQueuedTextsAndSavesTheBatch) {
    CUserDataCollectEngine* udc = Make();
    CVBundle head = Head("1");
    ASSERT_EQ(1, udc->Create(V(dir.path()), head));
    // Tick 77 names the store file the last Release parks queued texts in.
    udc->Store().SetTick(77);
    udc->AppendRecord(CVString("kept"), nullptr);
    {
        std::lock_guard<std::mutex> lock(mutex);
        linkAnswers = false;
    }
    udc->AppendTimelyRecord(CVString("busy"), nullptr);
    udc->AppendTimelyRecord(CVString("queued"), nullptr);
    // "busy" is sent and left unanswered, so "queued" waits as the one queued text.
    ASSERT_TRUE(WaitFor([&] { return udc->Uploader().QueuedRecords() == 1; }));
    ASSERT_TRUE(ul::WriteFile(dir / "5.tmp", ul::StoreFile({"older"})));
    // 5.tmp is written only now, after Create, so it is present only for Release.
    EXPECT_EQ(0, udc->Release());
    // The queued text is parked, the older store file stays unread.
    std::vector<std::string> parked = StoredTexts("77.tmp");
    ASSERT_EQ(1u, parked.size());
    // The parked text is searched for "queued", not compared whole.
    EXPECT_NE(std::string::npos, parked[0].find("queued"));
    EXPECT_EQ(std::vector<std::string>{"older"}, StoredTexts("5.tmp"));
    std::u16string json;
    bool md5 = false;
    std::string bytes;
    ASSERT_TRUE(ul::ReadFile(dir / "crashlog", bytes));
    ASSERT_TRUE(ul::ReadWorkingFile(bytes, json, md5));
    CVBundle saved;
    ASSERT_TRUE(Parse(json, saved));
    // Release also saves the batch, so the plain record reaches the working file.
    EXPECT_EQ("kept", Acts(saved));
}

}  // namespace
