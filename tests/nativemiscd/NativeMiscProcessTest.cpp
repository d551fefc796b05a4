// nativemiscd as a program: started beside the servicemanager program in a
// throw-away folder, called across processes by this test and by the
// client program; and its main function run in-process until the binder
// pool lets it go.
#include <algorithm>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <android/log.h>
#include <android/log_capture.h>
#include <binder/IServiceManager.h>
#include <binder/Parcel.h>
#include <binder/ProcessState.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "NativeMiscService.h"
#include "ServiceManagerHost.h"
#include "TestSupport.h"
#include "Transport.h"

using android::IBinder;
using android::Parcel;
using android::sp;
using android::status_t;
using android::String16;
using nmdtest::ChildProcess;
using nmdtest::kProcessTimeout;
using nmdtest::readBytes;
using nmdtest::readLines;
using nmdtest::readText;
using nmdtest::runProgram;
using nmdtest::waitUntil;
using nmdtest::writeBytes;

namespace {

// The servicemanager, nativemiscd and nativemisc_client programs are all started from this
// build-time folder.
const std::string kBinDir = NMD_BIN_DIR;
// The name the daemon registers under. Readiness checks poll the manager for it, and calls look it
// up by it.
const String16 kServiceName("ZeqNativeMisc");

// True only for a normal exit with that code; a death by signal gives false.
bool exitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

// Each test gets its own folder holding the manager socket, the NVRAM folder and the children's
// output files. Members are destroyed in reverse order, so the children are stopped and the
// environment restored before the folder is removed.
class NativeMiscProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        // The NVRAM folder must exist before nativemiscd starts. With a record size of 4, a set
        // rewrites only the first of four bytes. 77 is what calibration answers.
        ASSERT_EQ(0, ::mkdir(nvramDir().c_str(), 0755));
        childEnv = {
            {"VI_BINDER_SOCKET", folder.file("sm.sock")},
            {"VI_NVRAM_DIR", nvramDir()},
            {"VI_NVRAM_RECORD_SIZE", "4"},
            {"VI_CALIBRATION_RESULT", "77"},
            {"VI_CALIBRATION_LOG", folder.file("calibration.log")},
        };
        // This process's own binder calls, such as defaultServiceManager(), are pointed at the
        // same socket as the children's.
        env.set("VI_BINDER_SOCKET", folder.file("sm.sock"));
    }

    // Each ChildProcess destructor sends SIGTERM and falls back to SIGKILL after kProcessTimeout.
    void TearDown() override {
        service.reset();  // stops it (bounded), then the manager
        manager.reset();
    }

    std::string nvramDir() const { return folder.file("nvram"); }
    std::string flagFile() const { return nvramDir() + "/lid43.bin"; }

    // Ready means the socket accepts a connection, not merely that the process was spawned. A
    // failed ASSERT here returns only from this helper, so the calling test carries on.
    void startManager() {
        manager.reset(
            new ChildProcess({kBinDir + "/servicemanager"}, childEnv, folder.file("sm.out"), folder.file("sm.err")));
        ASSERT_TRUE(manager->started());
        ASSERT_TRUE(waitUntil(
            [this] {
                int fd = android::vi_binder::connectTo(folder.file("sm.sock"));
                // Each probe connection is closed at once, so polling leaks no descriptors.
                if (fd >= 0) ::close(fd);
                return fd >= 0;
            },
            kProcessTimeout))
            << readText(folder.file("sm.err"));
    }

    // Needs startManager first: readiness is the manager listing kServiceName, which this process
    // sees only through the manager on sm.sock.
    void startService() {
        service.reset(
            new ChildProcess({kBinDir + "/nativemiscd"}, childEnv, folder.file("nmd.out"), folder.file("nmd.err")));
        ASSERT_TRUE(service->started());
        ASSERT_TRUE(waitUntil([] { return android::defaultServiceManager()->checkService(kServiceName) != nullptr; },
                              kProcessTimeout))
            << readText(folder.file("nmd.err"));
    }

    // Runs the client with the children's environment and returns its exit code, or -1 if it did
    // not exit normally in time. Its stderr is dropped.
    int client(const std::vector<std::string>& args, std::string* out) {
        std::vector<std::string> argv = {kBinDir + "/nativemisc_client"};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv, childEnv, out, nullptr);
    }

    // Builds a request the way the service reads it, interface token first and then each int32
    // argument, and sends it to the given binder. The reply is left for the caller to read.
    static status_t call(const sp<IBinder>& binder, uint32_t code, const char* token, const std::vector<int32_t>& args,
                         Parcel* reply) {
        Parcel data;
        data.writeInterfaceToken(String16(token));
        for (int32_t a : args) data.writeInt32(a);
        return binder->transact(code, data, reply);
    }

    nmdtest::TempFolder folder;
    nmdtest::ScopedEnv env;
    std::map<std::string, std::string> childEnv;
    std::unique_ptr<ChildProcess> manager;
    std::unique_ptr<ChildProcess> service;
};

TEST_F(NativeMiscProcessTest, TheServiceAnswersFromItsOwnProcess) {
    // Only the first byte is zero, so the later check shows that a set replaces that one byte of
    // the four-byte record and leaves the rest.
    writeBytes(flagFile(), {0x00, 0xBB, 0xCC, 0xDD});
    startManager();
    startService();
    sp<IBinder> binder = android::defaultServiceManager()->checkService(kServiceName);
    ASSERT_TRUE(binder != nullptr);
    EXPECT_TRUE(binder->localBinder() == nullptr);  // a proxy for the other process

    Parcel reply;
    // 0x1234 is cut to its low byte 0x34. The service answers 1, and the NVRAM journal records
    // exactly one backup.
    ASSERT_EQ(android::NO_ERROR, call(binder, 1, "NativeMisc", {0x1234}, &reply));
    EXPECT_EQ(1, reply.readInt32());
    EXPECT_EQ((std::vector<unsigned char>{0x34, 0xBB, 0xCC, 0xDD}), readBytes(flagFile()));
    std::vector<std::string> calls = readLines(nvramDir() + "/nvram_calls.log");
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "backup"));

    ASSERT_EQ(android::NO_ERROR, call(binder, 2, "NativeMisc", {}, &reply));
    // The stored 0x34 comes back with bit 8 set: 0x34 | 0x100 = 0x134.
    EXPECT_EQ(0x134, reply.readInt32());
    ASSERT_EQ(android::NO_ERROR, call(binder, 3, "NativeMisc", {5}, &reply));
    // 77 is the VI_CALIBRATION_RESULT given to the children, and the calibration log holds the
    // argument 5.
    EXPECT_EQ(77, reply.readInt32());
    EXPECT_EQ(std::vector<std::string>{"5"}, readLines(folder.file("calibration.log")));

    // Code 4 is unknown, and a request under another token is refused before the flag is touched,
    // so the file still starts with 0x34.
    EXPECT_EQ(android::UNKNOWN_TRANSACTION, call(binder, 4, "NativeMisc", {}, &reply));
    EXPECT_EQ(android::PERMISSION_DENIED, call(binder, 1, "Other", {0x55}, &reply));
    EXPECT_EQ((std::vector<unsigned char>{0x34, 0xBB, 0xCC, 0xDD}), readBytes(flagFile()));

    std::string log = readText(folder.file("nmd.err"));
    EXPECT_NE(std::string::npos, log.find("NativeMisc constructor"));
    // The transaction line shows the code, then the flags: here code 1 with flags 0. 52 is 0x34 in
    // decimal.
    EXPECT_NE(std::string::npos, log.find("OnTransact   (1,0)"));
    EXPECT_NE(std::string::npos, log.find("setFlag = 52"));

    // Once the process is gone, calls fail instead of hanging.
    service->stop();
    EXPECT_EQ(android::DEAD_OBJECT, call(binder, 2, "NativeMisc", {}, &reply));
}

// The client exits with 2 while the service is not registered, with 1 for a set that has no value
// or a value that is not a number, and with 0 once the service answers. Set fails with 1 even
// while nothing is registered, so its argument checks come before any lookup.
TEST_F(NativeMiscProcessTest, TheClientProgramCallsTheService) {
    startManager();
    std::string out;
    EXPECT_EQ(2, client({"wait", "100"}, &out));  // not registered yet
    EXPECT_EQ(2, client({"get"}, &out));
    EXPECT_EQ(1, client({"set"}, &out));
    EXPECT_EQ(1, client({"set", "twelve"}, &out));

    startService();
    EXPECT_EQ(0, client({"wait"}, &out));
    EXPECT_EQ(0, client({"get"}, &out));
    // Output is the int32 reply in decimal and then in hex. A missing flag file gives 0, not
    // 0x100.
    EXPECT_EQ("0 (0x0)\n", out);  // no flag file yet
    EXPECT_EQ(0, client({"set", "0x1234"}, &out));
    EXPECT_EQ("1 (0x1)\n", out);
    EXPECT_EQ(0, client({"get"}, &out));
    // 0x1234 was stored as 0x34 and reads back as 0x134, which is 308.
    EXPECT_EQ("308 (0x134)\n", out);
    EXPECT_EQ(0, client({"calibrate", "5"}, &out));
    // 77 is 0x4d in hex.
    EXPECT_EQ("77 (0x4d)\n", out);
    EXPECT_EQ(std::vector<std::string>{"5"}, readLines(folder.file("calibration.log")));
}

// With no manager to register with, nativemiscd still builds and destroys its service object and
// exits with 0 on its own. A waitExit result of -1 would mean it was still running after
// kProcessTimeout.
TEST_F(NativeMiscProcessTest, WithoutAServiceManagerTheProgramEndsWithZero) {
    // A socket path that nothing listens on.
    childEnv["VI_BINDER_SOCKET"] = folder.file("nobody.sock");
    service.reset(
        new ChildProcess({kBinDir + "/nativemiscd"}, childEnv, folder.file("nmd.out"), folder.file("nmd.err")));
    ASSERT_TRUE(service->started());
    int status = service->waitExit(kProcessTimeout);
    ASSERT_NE(-1, status) << "nativemiscd kept running";
    EXPECT_TRUE(exitedWith(status, 0)) << status;
    std::string log = readText(folder.file("nmd.err"));
    EXPECT_NE(std::string::npos, log.find("NativeMisc constructor"));
    EXPECT_NE(std::string::npos, log.find("NativeMisc desconstructor"));
}

// Runs nativemisc_main on another thread of this process, against an in-process
// ServiceManagerHost. The test checks that it registers and answers, then ends it by shutting down
// the binder thread pool, and checks that it returns 0 after destroying the service.
TEST(NativeMiscMainTest, RegistersTheServiceAndReturnsWhenThePoolReturns) {
    nmdtest::TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    nmdtest::ScopedEnv env;
    env.set("VI_BINDER_SOCKET", folder.file("sm.sock"));
    env.set("VI_NVRAM_DIR", folder.path());
    android::ServiceManagerHost host;
    std::string error;
    ASSERT_TRUE(host.start(folder.file("sm.sock"), &error)) << error;
    std::thread hostThread([&host] { host.run(); });
    // Capture starts before main runs, so its destructor line is kept for the check near the end.
    vi_log_capture_start();

    auto mainResult = std::async(std::launch::async, [] { return nativemisc_main(); });
    sp<IBinder> binder;
    EXPECT_TRUE(waitUntil(
        [&binder] {
            binder = android::defaultServiceManager()->checkService(kServiceName);
            return binder != nullptr;
        },
        kProcessTimeout));
    if (binder != nullptr) {
        // In the same process the manager hands back the local object, so the descriptor query
        // finds it.
        EXPECT_TRUE(binder->queryLocalInterface(String16("NativeMisc")) != nullptr);
        Parcel data;
        data.writeInterfaceToken(String16("NativeMisc"));
        Parcel reply;
        EXPECT_EQ(android::NO_ERROR, binder->transact(2, data, &reply));
        // VI_NVRAM_DIR is the bare folder, so there is no flag file and code 2 answers 0.
        EXPECT_EQ(0, reply.readInt32());  // no flag file
        // Drops this test's strong reference, which would otherwise keep the service object alive
        // after main.
        binder.clear();
    }
    // After 50 ms, main must still be blocked in the thread pool.
    EXPECT_EQ(std::future_status::timeout, mainResult.wait_for(std::chrono::milliseconds(50)));

    // Shutting the pool down is what lets nativemisc_main return.
    android::ProcessState::self()->shutdownThreadPool();
    ASSERT_EQ(std::future_status::ready, mainResult.wait_for(kProcessTimeout));
    EXPECT_EQ(0, mainResult.get());
    std::vector<ViLogLine> logs = vi_log_capture_take();
    EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const ViLogLine& l) {
        return l.tag == "NativeMisc" && l.text == "NativeMisc desconstructor";
    }));
    vi_log_capture_stop();
    // The host's run() loop is asked to end before its thread is joined.
    host.requestStop();
    hostThread.join();
}

}  // namespace
