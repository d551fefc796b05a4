// Track files: reading every record kind in order, malformed lines, paced
// replay, time-window segments, recording with its batches and file names,
// and the loader under failing allocations.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "GeolocationTestSupport.h"
#include "AllocFaultSweep.h"
#include "geolocation/GLGPSTrack.h"
#include "util/CoordTransform.h"
#include "util/NaviFunc.h"
#include "vos/VString.h"

namespace {

using navi::_GL_GPS_Track_Item_t;
using navi::CGLGPSTrack;

// A directory of this process's own: test binaries of other checkouts may
// run at the same time and use the same file names.
// The tests remove their files; the directory goes at exit.
const std::string& TestDir() {
    // A function-local static makes one directory per process on first use. If mkdtemp fails, the
    // shared temporary directory is used instead; rmdir at exit removes the directory only if the
    // tests have emptied it.
    static const struct Dir {
        Dir() {
            std::string tmpl = ::testing::TempDir() + "gltrackXXXXXX";
            path = mkdtemp(&tmpl[0]) != nullptr ? tmpl + "/" : ::testing::TempDir();
        }
        ~Dir() { rmdir(path.c_str()); }
        std::string path;
    } dir;
    return dir.path;
}

std::string TempPath(const std::string& name) { return TestDir() + name; }

std::string WriteFile(const std::string& name, const std::string& text) {
    const std::string path = TempPath(name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The path goes through CVString to the wide buffer that SetPathFileName takes; the result is 1
// once the file is open.
int Open(CGLGPSTrack& track, const std::string& path) {
    _tamsu_vi::CVString wide(path.c_str());
    return track.SetPathFileName(wide.GetBuffer());
}

// A settable clock behind V_GetTickCountEx.
using ClockScope = vitest::EngineClock;
unsigned int& g_now = vitest::EngineClock::Value();

// The reader gives positions converted from wgs84ll to gcj02ll, so the expected point is the same
// conversion of the written degrees, compared as exact doubles; coordtrans returns 0 on success.
void ExpectFixAt(const _GL_GPS_Track_Item_t& item, double lon, double lat) {
    double x = 0, y = 0;
    ASSERT_EQ(0, coordtrans("wgs84ll", "gcj02ll", lon, lat, x, y));
    EXPECT_EQ(2, item.nType);
    EXPECT_DOUBLE_EQ(x, item.stFix.stPos.x);
    EXPECT_DOUBLE_EQ(y, item.stFix.stPos.y);
}

// The records cover a full ten-field fix, a kind-1 line, a status line, an unknown kind, a
// five-field fix and a last line without CR LF; the third GetRecord argument 0 reads without
// pacing.
TEST(GLGPSTrackTest, UnpacedReadDeliversFixesAndStatusInOrder) {
    const std::string path = WriteFile("track_order.txt",
                                       "2,116.400000,39.900000,12.5,90.0,3.0,2026:12:11:4:5:6,4.5,5000,7\r\n"
                                       "1,9,2026:12:11:4:5:6,5500\r\n"
                                       "3,8,2026:12:11:4:5:7,6000\r\n"
                                       "7,anything\r\n"
                                       "2,116.401000,39.901000,13,91\r\n"
                                       "2,116.402000,39.902000,14,92,3,2026:12:11:4:5:8,4,7000,0");
    CGLGPSTrack track(0);
    ASSERT_EQ(1, Open(track, path));
    _GL_GPS_Track_Item_t item;
    int end = 0;

    ASSERT_EQ(1, track.GetRecord(&item, &end, 0));
    EXPECT_EQ(0, end);
    ExpectFixAt(item, 116.4, 39.9);
    EXPECT_FLOAT_EQ(12.5f, item.stFix.fSpeed);
    EXPECT_FLOAT_EQ(90.0f, item.stFix.fAngle);
    EXPECT_FLOAT_EQ(3.0f, item.stFix.fHPrecision);
    EXPECT_FLOAT_EQ(4.5f, item.stFix.fVPrecision);
    EXPECT_EQ(2026, item.usYear);
    EXPECT_EQ(12, item.ucMonth);
    EXPECT_EQ(6, item.ucSecond);
    EXPECT_EQ(5000u, item.unTickCount);
    EXPECT_EQ(7, item.nExtra);

    // The kind-1 line is skipped; the status line follows.
    ASSERT_EQ(1, track.GetRecord(&item, &end, 0));
    EXPECT_EQ(3, item.nType);
    // The satellite count comes back through GetSatellites, and the status date and tick are
    // parsed like a fix's.
    EXPECT_EQ(8, navi::GetSatellites(item.stStar));
    EXPECT_EQ(7, item.ucSecond);
    EXPECT_EQ(6000u, item.unTickCount);

    // A line of another kind: only its type.
    ASSERT_EQ(1, track.GetRecord(&item, &end, 0));
    EXPECT_EQ(7, item.nType);
    EXPECT_EQ(0u, item.unTickCount);

    // A fix of exactly five fields.
    ASSERT_EQ(1, track.GetRecord(&item, &end, 0));
    ExpectFixAt(item, 116.401, 39.901);
    EXPECT_FLOAT_EQ(13.0f, item.stFix.fSpeed);
    EXPECT_EQ(0u, item.unTickCount);

    // The last line has no CR LF: the end comes instead, and stays.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(1, track.GetRecord(&item, &end, 0));
        EXPECT_EQ(1, end);
        EXPECT_EQ(0, item.nType);
    }
    std::remove(path.c_str());
}

// A malformed line makes GetRecord return 0 without ending the track. The line is consumed, so the
// next read returns the valid status line behind it, with tick 900.
TEST(GLGPSTrackTest, MalformedLinesAreConsumed) {
    const struct {
        const char* line;
        const char* why;
    } kCases[] = {
        {"2,116.4,39.9,12,90,3,2026:12:11:4:5,4,5000,0\r\n", "date of five parts"},
        {"2,116.4,39.9,12,90,3,2026:12:11:4:5:6:7,4,5000,0\r\n", "date of seven parts"},
        {"3,8,2026:12\r\n", "status date of two parts"},
        {"2,116.4,39.9,12\r\n", "fix of four fields"},
        {"2\r\n", "fix of one field"},
        {"3\r\n", "status of one field"},
        {"1\r\n", "kind-1 of one field"},
    };
    for (const auto& c : kCases) {
        const std::string path = WriteFile("track_bad.txt", std::string(c.line) + "3,5,2026:1:2:3:4:5,900\r\n");
        CGLGPSTrack track(0);
        ASSERT_EQ(1, Open(track, path)) << c.why;
        _GL_GPS_Track_Item_t item;
        int end = 0;
        EXPECT_EQ(0, track.GetRecord(&item, &end, 0)) << c.why;
        EXPECT_EQ(0, end) << c.why;
        ASSERT_EQ(1, track.GetRecord(&item, &end, 0)) << c.why;
        EXPECT_EQ(3, item.nType) << c.why;
        EXPECT_EQ(900u, item.unTickCount) << c.why;
        std::remove(path.c_str());
    }

    // Lines the reader cannot complete end the track: a CR without LF, a
    // CR as the last byte, a line longer than the reader's buffer.
    for (const std::string& text :
         {std::string("3,5\rX3,5\r\n"), std::string("3,5\r"), std::string(300, '9') + "\r\n3,5\r\n"}) {
        // Each of these gives 1 with end set, as a real end would; the valid "3,5" lines after the
        // bad part are never reached.
        const std::string path = WriteFile("track_cut.txt", text);
        CGLGPSTrack track(0);
        ASSERT_EQ(1, Open(track, path));
        _GL_GPS_Track_Item_t item;
        int end = 0;
        EXPECT_EQ(1, track.GetRecord(&item, &end, 0));
        EXPECT_EQ(1, end);
        std::remove(path.c_str());
    }
}

// In paced mode the first record is returned at once and ties its recorded tick 20000 to the
// clock's 50000. The next record, recorded at 21000, is due 1000 ticks later at 51000. Until then,
// 0 to 999 ticks on, reads give 0 without end.
TEST(GLGPSTrackTest, PacedReadFollowsRecordedTicks) {
    const std::string path = WriteFile("track_paced.txt",
                                       "2,116.4,39.9,12,90,3,2026:12:11:4:5:6,4,20000,0\r\n"
                                       "2,116.5,39.8,13,91,3,2026:12:11:4:5:7,4,21000,0\r\n");
    ClockScope clock(50000);
    CGLGPSTrack track(0);
    ASSERT_EQ(1, Open(track, path));
    _GL_GPS_Track_Item_t item;
    int end = 0;
    ASSERT_EQ(1, track.GetRecord(&item, &end, 1));
    EXPECT_EQ(20000u, item.unTickCount);
    for (unsigned int later : {0u, 1u, 999u}) {
        g_now = 50000 + later;
        EXPECT_EQ(0, track.GetRecord(&item, &end, 1)) << later;
        EXPECT_EQ(0, end);
    }
    g_now = 51000;
    ASSERT_EQ(1, track.GetRecord(&item, &end, 1));
    ExpectFixAt(item, 116.5, 39.8);
    EXPECT_FLOAT_EQ(13.0f, item.stFix.fSpeed);
    EXPECT_EQ(21000u, item.unTickCount);
    ASSERT_EQ(1, track.GetRecord(&item, &end, 1));
    EXPECT_EQ(1, end);
    std::remove(path.c_str());
}

// The fixes fall on whole seconds from 5000 to 20000 with status lines between them, plus one
// status at 4800 before the first fix.
TEST(GLGPSTrackTest, SaveSegmentCopiesTimeWindow) {
    // A status before the first fix, then a record every 500 ms from 5000.
    std::vector<std::string> lines = {"3,4,2026:1:1:0:0:0,4800\r\n"};
    for (unsigned int tick = 5000; tick <= 20000; tick += 500) {
        char line[128];
        if (tick % 1000 == 0) {
            std::snprintf(line, sizeof line, "2,116.4,39.9,12,90,3,2026:1:1:0:0:0,4,%u,0\r\n", tick);
        } else {
            std::snprintf(line, sizeof line, "3,6,2026:1:1:0:0:0,%u\r\n", tick);
        }
        lines.push_back(line);
    }
    std::string text;
    for (const auto& l : lines) text += l;
    const std::string path = WriteFile("track_segment.txt", text);
    auto expected = [&](unsigned int from, unsigned int to) {
        std::string s;
        // Offset by 1 past the leading status line: tick 6000 is lines[1 + 2] = lines[3].
        for (unsigned int tick = from; tick <= to; tick += 500) s += lines[1 + (tick - 5000) / 500];
        return s;
    };
    const struct {
        unsigned int start, end;
        unsigned int from, to;
    } kCases[] = {{0, 10, 5000, 15000}, {2, 10, 6000, 15000}, {3, 30, 7000, 20000}, {5, 5, 9000, 10000}};
    const std::string out = TempPath("track_segment_out.txt");
    _tamsu_vi::CVString wideOut(out.c_str());
    CGLGPSTrack track(0);
    ASSERT_EQ(1, Open(track, path));
    for (const auto& c : kCases) {
        unsigned int firstTick = 0, endTick = 0;
        ASSERT_EQ(1, track.SaveSegment(c.start, c.end, wideOut.GetBuffer(), &firstTick, &endTick)) << c.start;
        EXPECT_EQ(c.from, firstTick);
        EXPECT_EQ(5000 + c.end * 1000, endTick);
        EXPECT_EQ(expected(c.from, c.to), ReadFile(out)) << c.start << " " << c.end;
    }
    // A start after its end, or a window beyond the track, copies nothing and gives 0.
    EXPECT_EQ(0, track.SaveSegment(4, 3, wideOut.GetBuffer(), nullptr, nullptr));
    EXPECT_EQ(0, track.SaveSegment(100, 200, wideOut.GetBuffer(), nullptr, nullptr));
    // The read position is kept: reading starts at the first record still.
    _GL_GPS_Track_Item_t item;
    int end = 0;
    ASSERT_EQ(1, track.GetRecord(&item, &end, 0));
    EXPECT_EQ(4800u, item.unTickCount);
    std::remove(path.c_str());
    std::remove(out.c_str());
}

// Runs a body with the working directory in the test's temporary directory,
// where a track records without a host cache path.
struct CwdScope {
    CwdScope() {
        char buf[1024];
        // When getcwd fails, "." is saved, so the destructor still has a directory to return to.
        saved = getcwd(buf, sizeof buf) != nullptr ? buf : ".";
        EXPECT_EQ(0, chdir(TestDir().c_str()));
    }
    ~CwdScope() { EXPECT_EQ(0, chdir(saved.c_str())); }
    std::string saved;
};

// nExtra and the position grow with i, so readback can check both order and values; the angle
// wraps at 360.
_GL_GPS_Track_Item_t Fix(int i) {
    _GL_GPS_Track_Item_t item = {};
    item.nType = 2;
    item.stFix.stPos = {116.0 + i * 1e-4, 39.0 + i * 1e-4};
    item.stFix.fSpeed = 12.25f;
    item.stFix.fAngle = static_cast<float>(i % 360);
    item.stFix.fHPrecision = 3.5f;
    item.stFix.fVPrecision = 4.5f;
    item.nExtra = i;
    return item;
}

TEST(GLGPSTrackTest, RecordModeWritesBatchesAndReadsBack) {
    CwdScope cwd;
    ClockScope clock(123456);
    std::string name;
    {
        CGLGPSTrack track(1);
        ASSERT_EQ(1, track.SetRecordGPSTrack(1));
        for (int i = 0; i < 399; ++i) {
            _GL_GPS_Track_Item_t item = Fix(i);
            track.AddRecord(&item);
        }
        _GL_GPS_Track_Item_t status = {};
        status.nType = 3;
        navi::SetSatellites(status.stStar, 9);
        track.AddRecord(&status);  // the 400th: written now
        _GL_GPS_Track_Item_t other = {};
        other.nType = 1;
        // Neither the kind-1 item nor the null one adds a line: the file still ends with the
        // status line, and the reader meets the end right after it.
        track.AddRecord(&other);
        track.AddRecord(nullptr);

        // The file is "T_" and twelve digits of the local time in the
        // working directory (no host cache path here).
        FILE* ls = popen("ls T_*.txt", "r");
        ASSERT_NE(nullptr, ls);
        char buf[256] = {};
        ASSERT_NE(nullptr, fgets(buf, sizeof buf, ls));
        pclose(ls);
        name = buf;
        while (!name.empty() && (name.back() == '\n')) name.pop_back();
        // 18 characters are "T_", twelve digits and ".txt", so the first non-digit after index 2
        // is the dot at 14.
        ASSERT_EQ(18u, name.size()) << name;
        EXPECT_EQ(name.find_first_not_of("0123456789", 2), 14u) << name;
        const std::string text = ReadFile(name);
        // Searching back from three bytes before the end skips the final CR LF and lands on the
        // one before the last line.
        const size_t lastLine = text.rfind("\r\n", text.size() - 3);
        const std::string statusLine = text.substr(lastLine + 2);
        _tamsu_vi::tagVTime now;
        _tamsu_vi::VTime_GetCurrentTime(&now);
        EXPECT_EQ(0u, statusLine.find("3,9," + std::to_string(now.year) + ":")) << statusLine;
        // The status line carries the clock's tick 123456. The fixes were built with tick 0 yet
        // read back with 123456 too, so recording stamps the current tick.
        EXPECT_NE(std::string::npos, statusLine.find(",123456\r\n")) << statusLine;
        // Fields are written with six decimals in the order longitude, latitude, speed, angle,
        // horizontal precision.
        EXPECT_EQ(0u, text.find("2,116.000000,39.000000,12.250000,0.000000,3.500000,")) << text.substr(0, 80);
        // Recording is switched off before the same file is opened by a reader.
        track.SetRecordGPSTrack(0);
    }

    CGLGPSTrack reader(0);
    ASSERT_EQ(1, Open(reader, name));
    _GL_GPS_Track_Item_t item;
    int end = 0;
    for (int i = 0; i < 399; ++i) {
        ASSERT_EQ(1, reader.GetRecord(&item, &end, 0)) << i;
        const _GL_GPS_Track_Item_t want = Fix(i);
        ExpectFixAt(item, want.stFix.stPos.x, want.stFix.stPos.y);
        EXPECT_FLOAT_EQ(12.25f, item.stFix.fSpeed);
        EXPECT_FLOAT_EQ(want.stFix.fAngle, item.stFix.fAngle);
        EXPECT_FLOAT_EQ(3.5f, item.stFix.fHPrecision);
        EXPECT_FLOAT_EQ(4.5f, item.stFix.fVPrecision);
        EXPECT_EQ(123456u, item.unTickCount);
        EXPECT_EQ(i, item.nExtra);
    }
    ASSERT_EQ(1, reader.GetRecord(&item, &end, 0));
    EXPECT_EQ(3, item.nType);
    EXPECT_EQ(9, navi::GetSatellites(item.stStar));
    ASSERT_EQ(1, reader.GetRecord(&item, &end, 0));
    EXPECT_EQ(1, end);
    std::remove(name.c_str());
}

TEST(GLGPSTrackTest, ItemsBeyondOneWriteWaitForTheNext) {
    const std::string path = TempPath("track_overflow.txt");
    std::remove(path.c_str());
    const int kItems = 1400;  // about 138000 characters: more than one write holds
    {
        CGLGPSTrack track(1);
        // No file yet: every write fails and the items wait.
        for (int i = 0; i < kItems; ++i) {
            _GL_GPS_Track_Item_t item = Fix(i);
            track.AddRecord(&item);
        }
        ASSERT_EQ(1, Open(track, path));
        // With a file open, SaveRecord writes only what fits in one write of kTextBytes, less than
        // the buffer and within 200 characters of it; the rest stays queued.
        EXPECT_EQ(1, track.SaveRecord());
        const std::string first = ReadFile(path);
        EXPECT_LT(first.size(), CGLGPSTrack::kTextBytes);
        EXPECT_GT(first.size(), CGLGPSTrack::kTextBytes - 200);
    }  // the rest is written on destruction
    CGLGPSTrack reader(0);
    ASSERT_EQ(1, Open(reader, path));
    _GL_GPS_Track_Item_t item;
    int end = 0;
    int read = 0;
    // The loop counts every record before the end, and nExtra must match its place, so all 1400
    // items arrive once and in order across both writes.
    while (reader.GetRecord(&item, &end, 0) == 1 && !end) {
        EXPECT_EQ(read, item.nExtra);
        ++read;
    }
    EXPECT_EQ(kItems, read);
    std::remove(path.c_str());
}

TEST(GLGPSTrackTest, ReadModeRecordsNothingAndLongPathsAreRefused) {
    CwdScope cwd;
    CGLGPSTrack track(0);
    _GL_GPS_Track_Item_t item = Fix(1);
    track.AddRecord(&item);
    // A track made for reading (argument 0) keeps no records, so SaveRecord has nothing to write.
    EXPECT_EQ(0, track.SaveRecord());
    // A new name is opened for reading: nothing there, nothing loaded.
    EXPECT_EQ(0, track.SetRecordGPSTrack(1));
    int end = 0;
    EXPECT_EQ(0, track.GetRecord(&item, &end, 0));
    EXPECT_EQ(0, end);

    const std::string dir = TestDir();
    for (size_t units : {255u, 256u, 300u}) {
        // The directory is padded with 'p' to exactly units characters: a 255-character path is
        // opened, and 256 or more are refused.
        const std::string path = dir + std::string(units - dir.size(), 'p');
        CGLGPSTrack writer(1);
        EXPECT_EQ(units < 256 ? 1 : 0, Open(writer, path)) << units;
        writer.StopRecord();
        std::remove(path.c_str());
    }
}

// Two fixes and two status lines make four records for the reader to return.
TEST(GLGPSTrackSweepTest, LoaderAndReader) {
    std::string text;
    for (int i = 0; i < 2; ++i) {
        text += "2,116.4,39.9,12,90,3,2026:12:11:4:5:6,4," + std::to_string(1000 * i) + ",0\r\n";
        text += "3,7,2026:12:11:4:5:6," + std::to_string(1000 * i + 500) + "\r\n";
    }
    const std::string path = WriteFile("track_sweep.txt", text);
    int read = 0;
    vitest::AllocFaultSweep sweep;
    sweep.name = "CGLGPSTrack";
    sweep.run = [&] {
        read = 0;
        CGLGPSTrack track(0);
        if (Open(track, path) != 1) return false;
        _GL_GPS_Track_Item_t item;
        int end = 0;
        // The guard of 10 reads ends the loop even when failed allocations keep GetRecord from
        // ever reporting the end.
        for (int guard = 0; guard < 10; ++guard) {
            const int rc = track.GetRecord(&item, &end, 0);
            if (rc == 1 && end) break;
            if (rc == 1) ++read;
        }
        // A run counts as good only when all four records come back; verify then requires fewer
        // than four whenever an allocation failure was injected.
        return read == 4;
    };
    sweep.verify = [&](bool injected) {
        if (injected) {
            EXPECT_LT(read, 4);
        }
    };
    vitest::SweepAllocationFailures(sweep);
    std::remove(path.c_str());
}

}  // namespace
