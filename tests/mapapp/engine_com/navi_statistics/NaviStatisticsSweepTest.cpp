// The statistics readers of outside data with every allocation failing in
// turn (in this binary leak detection is on): the cache file reader, the
// pending file reader and the answer parser give a clean failure, leak
// nothing and keep no half-read record.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "AllocFaultSweep.h"
#include "NaviStatistics.h"
#include "util/NMem.h"
#include "vos/VFile.h"

namespace {

using navi::_Navi_Stat_Msg_t;
using navi::CNaviStatistics;

// Appends v as four bytes, least significant first, so 0x01020304 becomes 04 03 02 01.
void Put32(std::string& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The ofstream temporary is flushed and closed at the end of its statement, so the file is
// complete before the path is returned; an older file of the same name is truncated.
std::string TempFile(const char* name, const std::string& bytes) {
    std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

TEST(NaviStatisticsSweepTest, CacheReader) {
    // 460 zero bytes fill the header that the run skips with Seek. Then come two records. The
    // first is type 1 with a count of 2 and 32 bytes for two x,y double pairs, then 8 words. The
    // second is type 4 with 12 words.
    std::string bytes(460, '\0');
    Put32(bytes, 1);
    Put32(bytes, 2);
    bytes += std::string(32, '\x11');
    for (int i = 0; i < 8; ++i) Put32(bytes, static_cast<uint32_t>(i));
    Put32(bytes, 4);
    for (int i = 0; i < 12; ++i) Put32(bytes, static_cast<uint32_t>(i));
    std::string path = TempFile("navistat_sweep_cache.dat", bytes);
    int read = 0;
    vitest::AllocFaultSweep sweep;
    sweep.name = "ReadMsgFromCacheFile_V1";
    // The sweep calls run more than once, so read is reset each time; only a run that reads both
    // records counts as a success.
    sweep.run = [&] {
        read = 0;
        _tamsu_vi::CVFile file;
        if (!file.Open(_tamsu_vi::CVString(path.c_str()), 1)) return false;
        file.Seek(460, _tamsu_vi::VFileSeekBegin);
        _Navi_Stat_Msg_t msg;
        while (CNaviStatistics::ReadMsgFromCacheFile_V1(file, msg) == 1) {
            ++read;
            // A type-1 record hands its point array to the caller, which frees it with std::free
            // after each read.
            if (msg.enType == 1) std::free(msg.u3.pPoints);
        }
        return read == 2;
    };
    // When an allocation failed, the loop must have ended early; a record counts only when the
    // reader returned 1, so no half-read record is counted.
    sweep.verify = [&](bool injected) {
        if (injected) {
            EXPECT_LT(read, 2);
        }
    };
    vitest::SweepAllocationFailures(sweep);
    std::remove(path.c_str());
}

TEST(NaviStatisticsSweepTest, PendingReader) {
    std::string bytes;
    // Record lengths of 10, 600 and 1500 bytes make the reader grow its buffer between records.
    for (size_t n : {10u, 600u, 1500u}) {
        Put32(bytes, static_cast<uint32_t>(n));
        bytes += std::string(n, 'Q');
    }
    std::string path = TempFile("navistat_sweep_pending.dat", bytes);
    int read = 0;
    vitest::AllocFaultSweep sweep;
    sweep.name = "ReadPendingRecord";
    sweep.run = [&] {
        read = 0;
        _tamsu_vi::CVFile file;
        if (!file.Open(_tamsu_vi::CVString(path.c_str()), 1)) return false;
        char* buffer = nullptr;
        uint32_t capacity = 0, length = 0;
        // The buffer and capacity go in by reference, so the reader can swap in a larger buffer
        // and the next call reuses it; the one buffer left at the end is the caller's to free with
        // NFree.
        while (CNaviStatistics::ReadPendingRecord(file, &buffer, capacity, length) == 1) {
            ++read;
            EXPECT_EQ(std::string(length, 'Q'), std::string(buffer, length));
        }
        NFree(buffer);
        return read == 3;
    };
    vitest::SweepAllocationFailures(sweep);
    std::remove(path.c_str());
}

TEST(NaviStatisticsSweepTest, AnswerParserAsksAgainWhenMemoryRunsOut) {
    const char answer[] = "{\"state_flag\":0,\"postback_switch\":1}";
    int step = -1, reset = -1;
    vitest::AllocFaultSweep sweep;
    sweep.name = "NextUploadStep";
    sweep.run = [&] {
        // sizeof answer - 1 leaves out the terminating NUL. In state 1 this switch-on answer gives
        // step 1.
        step = CNaviStatistics::NextUploadStep(answer, sizeof answer - 1, 1, reset);
        return step == 1;
    };
    // Under an injected failure the parser must fall back to step 0 with reset 0, the same result
    // as for an answer it cannot read.
    sweep.verify = [&](bool injected) {
        if (!injected) return;
        EXPECT_EQ(0, step);
        EXPECT_EQ(0, reset);
    };
    vitest::SweepAllocationFailures(sweep);
}

// A pending file whose record lengths point outside it: the records before
// the damage are read, then the reading ends.
TEST(NaviStatisticsSweepTest, DamagedPendingLengthsEndTheRecords) {
    // The first two lengths are far past the file. The third, 1000, runs past the three bytes that
    // follow it.
    for (uint32_t bad : {0xFFFFFFFFu, 0x80000000u, 1000u}) {
        std::string bytes;
        Put32(bytes, 3);
        bytes += "abc";
        Put32(bytes, bad);
        bytes += "xyz";
        std::string path = TempFile("navistat_damaged.dat", bytes);
        _tamsu_vi::CVFile file;
        ASSERT_TRUE(file.Open(_tamsu_vi::CVString(path.c_str()), 1));
        char* buffer = nullptr;
        uint32_t capacity = 0, length = 0;
        ASSERT_EQ(1, CNaviStatistics::ReadPendingRecord(file, &buffer, capacity, length));
        EXPECT_EQ("abc", std::string(buffer, length));
        EXPECT_EQ(0, CNaviStatistics::ReadPendingRecord(file, &buffer, capacity, length)) << bad;
        // A capacity of at most 1024 shows that no buffer was sized from the damaged length.
        EXPECT_LE(capacity, 1024u);
        NFree(buffer);
        std::remove(path.c_str());
    }
}

}  // namespace
