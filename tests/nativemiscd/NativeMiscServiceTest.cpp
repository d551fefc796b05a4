// The service driven in-process through Parcels, over the NVRAM and
// calibration stand-ins in a throw-away folder.
#include <algorithm>
#include <string>
#include <vector>

#include <android/log.h>
#include <android/log_capture.h>
#include <binder/Parcel.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "NativeMiscService.h"
#include "TestSupport.h"

using android::Parcel;
using android::sp;
using android::status_t;
using android::String16;
using nmdtest::readBytes;
using nmdtest::readLines;
using nmdtest::writeBytes;

namespace {

// Matches priority, tag and the exact text. Several service lines end in a newline, which the
// expected text must include.
bool hasLine(const std::vector<ViLogLine>& lines, int prio, const std::string& tag, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const ViLogLine& l) { return l.prio == prio && l.tag == tag && l.text == text; });
}

// Counts lines equal to the given one; used on the NVRAM journal, whose entries repeat across
// calls.
size_t countOf(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// Drives a NativeMiscService object directly in this process. The NVRAM layer and calibration
// library take their settings from the environment at each call, so tests change them after the
// service is built.
class NativeMiscServiceTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        env.set("VI_NVRAM_DIR", folder.path());
        // Unset so that values from the outer environment cannot change the default record;
        // ScopedEnv puts them back afterwards.
        env.unset("VI_NVRAM_RECORD_SIZE");
        env.unset("VI_NVRAM_RECORD_COUNT");
        env.set("VI_CALIBRATION_RESULT", "4242");
        env.set("VI_CALIBRATION_LOG", calibrationLog());
        // Capture starts before construction, so the constructor line is there for
        // LogsItsConstructionAndDestruction.
        vi_log_capture_start();
        service = new NativeMiscService();
    }

    void TearDown() override {
        // Releasing the service first keeps its destructor line inside the capture.
        service.clear();
        vi_log_capture_stop();
    }

    // VI_NVRAM_DIR is the folder itself, so the flag file sits at its top level.
    std::string flagFile() const { return folder.file("lid43.bin"); }
    std::string calibrationLog() const { return folder.file("calibration.log"); }
    // Lines the NVRAM layer appends for each operation, such as an open with its mode and result,
    // a close, or a backup. The list is empty when nothing touched NVRAM.
    std::vector<std::string> journal() const { return readLines(folder.file("nvram_calls.log")); }

    // A request with the service's token and the given arguments.
    static Parcel request(const std::vector<int32_t>& args) {
        Parcel data;
        data.writeInterfaceToken(String16("NativeMisc"));
        for (int32_t a : args) data.writeInt32(a);
        return data;
    }

    // Calls onTransact directly, bypassing transact. The data is rewound so the same Parcel can be
    // sent again, and the reply is rewound so the caller reads from its first value.
    status_t call(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0) {
        data.setDataPosition(0);
        status_t status = service->onTransact(code, data, reply, flags);
        reply->setDataPosition(0);
        return status;
    }

    // Runs code with the token and args; expects success and one int32 back.
    int32_t expectReply(uint32_t code, const std::vector<int32_t>& args = {}) {
        Parcel reply;
        EXPECT_EQ(android::NO_ERROR, call(code, request(args), &reply));
        EXPECT_EQ(sizeof(int32_t), reply.dataSize());
        return reply.readInt32();
    }

    nmdtest::TempFolder folder;
    nmdtest::ScopedEnv env;
    sp<NativeMiscService> service;
};

TEST_F(NativeMiscServiceTest, SetFlagWritesOnlyTheFlagByteOfALargerRecordAndBacksUp) {
    // The platform reports a four-byte record; the flag is its first byte only.
    env.set("VI_NVRAM_RECORD_SIZE", "4");
    // Four bytes on disk, with the flag byte first.
    writeBytes(flagFile(), {0xAA, 0xBB, 0xCC, 0xDD});

    // 0x1234 & 0xFF = 0x34 is written, and the answer 1 reports a completed write.
    EXPECT_EQ(1, expectReply(INativeMisc::SET_FLAG, {0x1234}));

    EXPECT_EQ((std::vector<unsigned char>{0x34, 0xBB, 0xCC, 0xDD}), readBytes(flagFile()));
    // Each write opens, closes, then backs up, in that order.
    EXPECT_EQ((std::vector<std::string>{"open 43 write ok", "close 43", "backup"}), journal());
    auto logs = vi_log_capture_take();
    EXPECT_TRUE(hasLine(logs, ANDROID_LOG_ERROR, "NativeMisc", "OnTransact   (1,0)"));
    EXPECT_TRUE(hasLine(logs, ANDROID_LOG_ERROR, "NativeMisc", "setFlag\n"));
    // 52 is 0x34 in decimal.
    EXPECT_TRUE(hasLine(logs, ANDROID_LOG_INFO, "NVRAM", "setFlag = 52"));
    EXPECT_TRUE(hasLine(logs, ANDROID_LOG_ERROR, "NativeMisc", "setFlag done\n"));

    // Reading back moves one byte as well.
    EXPECT_EQ(0x134, expectReply(INativeMisc::GET_FLAG));
    EXPECT_TRUE(hasLine(vi_log_capture_take(), ANDROID_LOG_INFO, "NVRAM", "eicardParam.flag = 52"));
    EXPECT_EQ((std::vector<unsigned char>{0x34, 0xBB, 0xCC, 0xDD}), readBytes(flagFile()));
}

// The reply is the first byte of the file, read unsigned, OR 0x100. Bit 8 marks a successful read.
TEST_F(NativeMiscServiceTest, GetFlagAnswersTheStoredByteWithBit8Set) {
    struct Case {
        std::vector<unsigned char> file;
        int32_t reply;
    };
    // The two-byte file shows that only the first byte is read.
    const Case cases[] = {
        {{0x00}, 0x100},  // a stored 0 is told apart from a failed read
        {{0x7F}, 0x17F},
        {{0xFF}, 0x1FF},  // the byte is unsigned
        {{0x01, 0x02}, 0x101},
    };
    for (const Case& c : cases) {
        writeBytes(flagFile(), c.file);
        EXPECT_EQ(c.reply, expectReply(INativeMisc::GET_FLAG)) << int(c.file[0]);
    }
    // Each read opened and closed its own descriptor; reads back nothing up.
    std::vector<std::string> calls = journal();
    // Four cases give four opens and four closes.
    EXPECT_EQ(4u, countOf(calls, "open 43 read ok"));
    EXPECT_EQ(4u, countOf(calls, "close 43"));
    EXPECT_EQ(0u, countOf(calls, "backup"));
}

// Each value is reduced with v & 0xFF: 0x34, 0xFF, 0xFF for -1, 0x00 for 0x100, and 0x7F. Each get
// answers that byte | 0x100; for example, 0x100 yields 0x100 again.
TEST_F(NativeMiscServiceTest, SetFlagKeepsOnlyTheLowEightBits) {
    const int32_t values[] = {0x1234, 0x1FF, -1, 0x100, 0x7F};
    for (int32_t v : values) {
        EXPECT_EQ(1, expectReply(INativeMisc::SET_FLAG, {v}));
        EXPECT_EQ(std::vector<unsigned char>{static_cast<unsigned char>(v & 0xFF)}, readBytes(flagFile()));
        EXPECT_EQ((v & 0xFF) | 0x100, expectReply(INativeMisc::GET_FLAG));
    }
}

// Every failed read answers 0 and logs the failure, whether the open fails or the read finds no
// byte. A descriptor is closed exactly when one was opened.
TEST_F(NativeMiscServiceTest, UnreadableFlagAnswersZeroAndLogsTheFailure) {
    struct Case {
        const char* name;
        void (*prepare)(NativeMiscServiceTest*);
        bool opened;  // whether a descriptor was opened (and so must be closed)
    };
    // A folder opens for reading but cannot be read, so opened is true there. The empty record has
    // a byte on disk but a record count of 0.
    const Case cases[] = {
        {"missing file", [](NativeMiscServiceTest*) {}, false},
        {"empty file", [](NativeMiscServiceTest* t) { writeBytes(t->flagFile(), {}); }, true},
        {"folder in its place", [](NativeMiscServiceTest* t) { ASSERT_EQ(0, ::mkdir(t->flagFile().c_str(), 0755)); },
         true},
        {"empty record",
         [](NativeMiscServiceTest* t) {
             writeBytes(t->flagFile(), {0x34});
             t->env.set("VI_NVRAM_RECORD_COUNT", "0");
         },
         true},
    };
    // Each case starts with no journal, no flag file or folder, and no record count, so earlier
    // cases cannot leak into it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(folder.file("nvram_calls.log").c_str());
        ::unlink(flagFile().c_str());
        ::rmdir(flagFile().c_str());
        env.unset("VI_NVRAM_RECORD_COUNT");
        c.prepare(this);
        // Empties the capture after prepare, so only this call's lines are checked.
        vi_log_capture_take();

        // 0 rather than 0x100 is how a failed read is told apart from a stored 0.
        EXPECT_EQ(0, expectReply(INativeMisc::GET_FLAG));

        auto logs = vi_log_capture_take();
        EXPECT_TRUE(hasLine(logs, ANDROID_LOG_ERROR, "NVRAM", "eicard setflag fail"));
        EXPECT_TRUE(hasLine(logs, ANDROID_LOG_ERROR, "NativeMisc", "getFlag done\n"));
        std::vector<std::string> calls = journal();
        // No close is journaled for a missing file, one for each opened descriptor, and never an
        // invalid close.
        EXPECT_EQ(c.opened ? 1u : 0u, countOf(calls, "close 43"));
        EXPECT_EQ(0u, countOf(calls, "close 43 invalid"));
    }
}

// Both write failures answer 0, but only the one that got a descriptor closes it and runs the
// backup.
TEST_F(NativeMiscServiceTest, FailedWritesAnswerZero) {
    // The descriptor does not open: nothing to close and nothing to back up.
    ASSERT_EQ(0, ::mkdir(flagFile().c_str(), 0755));
    // A folder at the flag path cannot be opened for writing.
    EXPECT_EQ(0, expectReply(INativeMisc::SET_FLAG, {0x12}));
    EXPECT_EQ((std::vector<std::string>{"open 43 write failed"}), journal());
    // Removing the folder and the journal lets the second case start clean and lets the symlink
    // take the same path.
    ASSERT_EQ(0, ::rmdir(flagFile().c_str()));
    ::unlink(folder.file("nvram_calls.log").c_str());

    // It opens but the write fails (a full device): closed and backed up as
    // after every write, and the caller is told nothing was written.
    ASSERT_EQ(0, ::symlink("/dev/full", flagFile().c_str()));
    // The open of /dev/full succeeds, and the write then fails with ENOSPC.
    EXPECT_EQ(0, expectReply(INativeMisc::SET_FLAG, {0x12}));
    EXPECT_EQ((std::vector<std::string>{"open 43 write ok", "close 43", "backup"}), journal());
}

// Each call reads VI_CALIBRATION_RESULT afresh and answers it unchanged, negative values included.
TEST_F(NativeMiscServiceTest, CalibrationPassesTheArgumentAndAnswersTheLibrarysResult) {
    EXPECT_EQ(4242, expectReply(INativeMisc::RUN_SENSOR_CALIBRATION, {5}));
    env.set("VI_CALIBRATION_RESULT", "-3");
    // 0x1234 reaches the log as 4660, its decimal value.
    EXPECT_EQ(-3, expectReply(INativeMisc::RUN_SENSOR_CALIBRATION, {0x1234}));
    // The argument reaches the library whole (only code 1 masks it).
    EXPECT_EQ((std::vector<std::string>{"5", "4660"}), readLines(calibrationLog()));
    auto logs = vi_log_capture_take();
    EXPECT_TRUE(hasLine(logs, ANDROID_LOG_ERROR, "NativeMisc", "runSensorCalibration\n"));
    EXPECT_TRUE(hasLine(logs, ANDROID_LOG_ERROR, "NativeMisc", "runSensorCalibration done\n"));
    // Calibration never touches NVRAM.
    EXPECT_TRUE(journal().empty());
}

// A wrong, absent or truncated token is refused with PERMISSION_DENIED whatever the code. The
// right token without the needed int32 gives NOT_ENOUGH_DATA. Every refusal leaves the reply
// empty.
TEST_F(NativeMiscServiceTest, RequestsWithoutTheTokenOrArgumentAreRefusedWithoutActing) {
    writeBytes(flagFile(), {0x55});
    struct Case {
        const char* name;
        uint32_t code;
        Parcel data;
        status_t status;
    };
    // Builds a request under any token, with or without the single int32 argument 0x12.
    auto withToken = [](const char* token, bool arg) {
        Parcel p;
        p.writeInterfaceToken(String16(token));
        if (arg) p.writeInt32(0x12);
        return p;
    };
    Parcel noToken;
    noToken.writeInt32(0x12);
    Parcel brokenToken;  // a length that runs past the end
    brokenToken.writeInt32(1000);
    brokenToken.writeInt32(0x12);
    // GET_FLAG takes no argument, so it has no missing-argument case.
    const Case cases[] = {
        {"set, other interface", INativeMisc::SET_FLAG, withToken("NativeMisc2", true), android::PERMISSION_DENIED},
        {"set, no token", INativeMisc::SET_FLAG, noToken, android::PERMISSION_DENIED},
        {"set, broken token", INativeMisc::SET_FLAG, brokenToken, android::PERMISSION_DENIED},
        {"set, empty request", INativeMisc::SET_FLAG, Parcel(), android::PERMISSION_DENIED},
        {"get, other interface", INativeMisc::GET_FLAG, withToken("nativemisc", false), android::PERMISSION_DENIED},
        {"calibrate, other interface", INativeMisc::RUN_SENSOR_CALIBRATION, withToken("IMisc", true),
         android::PERMISSION_DENIED},
        {"set, no argument", INativeMisc::SET_FLAG, withToken("NativeMisc", false), android::NOT_ENOUGH_DATA},
        {"calibrate, no argument", INativeMisc::RUN_SENSOR_CALIBRATION, withToken("NativeMisc", false),
         android::NOT_ENOUGH_DATA},
    };
    for (const Case& c : cases) {
        Parcel reply;
        EXPECT_EQ(c.status, call(c.code, c.data, &reply)) << c.name;
        EXPECT_EQ(0u, reply.dataSize()) << c.name;
    }
    // Nothing reached NVRAM or the calibration library.
    EXPECT_EQ(std::vector<unsigned char>{0x55}, readBytes(flagFile()));
    EXPECT_TRUE(journal().empty());
    EXPECT_TRUE(readLines(calibrationLog()).empty());
    auto logs = vi_log_capture_take();
    // Neither handler reached its closing log line.
    EXPECT_FALSE(hasLine(logs, ANDROID_LOG_ERROR, "NativeMisc", "setFlag done\n"));
    EXPECT_FALSE(hasLine(logs, ANDROID_LOG_ERROR, "NativeMisc", "getFlag done\n"));
}

// Any code other than 1, 2 and 3 goes to the binder base, even with the right token and an
// argument.
TEST_F(NativeMiscServiceTest, OtherCodesAreAnsweredByTheBinderBase) {
    const uint32_t codes[] = {0, 4, 0x00FFFFFF, 0xFFFFFFFFu};
    for (uint32_t code : codes) {
        Parcel reply;
        // The flags 0x11 are passed so the log can show them as 17.
        EXPECT_EQ(android::UNKNOWN_TRANSACTION, call(code, request({5}), &reply, 0x11)) << code;
        EXPECT_EQ(0u, reply.dataSize());
    }
    // The log shows the code and the flags in decimal: (4,17) is code 4 with flags 0x11.
    EXPECT_TRUE(hasLine(vi_log_capture_take(), ANDROID_LOG_ERROR, "NativeMisc", "OnTransact   (4,17)"));
    EXPECT_TRUE(journal().empty());
    EXPECT_TRUE(readLines(calibrationLog()).empty());
}

// transact rewinds the request itself, runs the same dispatch as onTransact, and rewinds the
// reply, so no setDataPosition is needed before reading.
TEST_F(NativeMiscServiceTest, TransactRunsTheSameDispatchAndRewindsTheReply) {
    Parcel data = request({0x1234});
    data.setDataPosition(data.dataSize());  // transact starts from the beginning
    Parcel reply;
    ASSERT_EQ(android::NO_ERROR, service->transact(INativeMisc::SET_FLAG, data, &reply));
    EXPECT_EQ(1, reply.readInt32());
    // A caller that wants no reply still gets the work done.
    ASSERT_EQ(android::NO_ERROR, service->transact(INativeMisc::SET_FLAG, request({0x56}), nullptr));
    // With no reply Parcel the write still happens: the flag is now 0x56.
    EXPECT_EQ(std::vector<unsigned char>{0x56}, readBytes(flagFile()));
}

// Only the exact descriptor NativeMisc matches. Other spellings, the empty string and the
// registered service name all give null.
TEST_F(NativeMiscServiceTest, AnswersLocalInterfaceQueriesOnlyForItsDescriptor) {
    sp<android::IInterface> self = service->queryLocalInterface(String16("NativeMisc"));
    // Compared through the INativeMisc base, since that is the IInterface the query hands back.
    EXPECT_EQ(static_cast<android::IInterface*>(static_cast<INativeMisc*>(service.get())), self.get());
    EXPECT_TRUE(service->queryLocalInterface(String16("NativeMisc2")) == nullptr);
    EXPECT_TRUE(service->queryLocalInterface(String16("")) == nullptr);
    EXPECT_TRUE(service->queryLocalInterface(String16("ZeqNativeMisc")) == nullptr);
}

TEST_F(NativeMiscServiceTest, LogsItsConstructionAndDestruction) {
    auto logs = vi_log_capture_take();
    EXPECT_TRUE(hasLine(logs, ANDROID_LOG_ERROR, "NativeMisc", "NativeMisc constructor"));
    // Clearing the fixture's reference destroys the service, which logs its destructor line.
    service.clear();
    EXPECT_TRUE(hasLine(vi_log_capture_take(), ANDROID_LOG_ERROR, "NativeMisc", "NativeMisc desconstructor"));
}

}  // namespace
