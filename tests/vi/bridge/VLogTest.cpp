// The base layer's log: the inert Log, Print's formatting rule and priority
// mapping in the Android log, and the log file entries.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <android/log.h>
#include <android/log_capture.h>

#include <cstdarg>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "vos/VLog.h"

using namespace _tamsu_vi;

namespace {

// Packs the variadic arguments into a va_list, the form CVLog::Print takes.
void Print(CVLog::ELOGPRIORITY priority, const char* format, ...) {
    va_list args;
    va_start(args, format);
    CVLog::Print(priority, format, args);
    va_end(args);
}

// Makes a fresh directory under VI_TEST_OUTPUT, or under /tmp when that is unset or empty; mkdtemp
// fills in the XXXXXX in place, which is why the string's own buffer is passed. If it fails, /tmp
// itself is used.
std::string TempDir() {
    const char* root = getenv("VI_TEST_OUTPUT");
    std::string pattern = std::string(root && *root ? root : "/tmp") + "/vlog-XXXXXX";
    char* made = mkdtemp(&pattern[0]);
    return made != nullptr ? std::string(made) : std::string("/tmp");
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(VLogTest, LogWritesNothing) {
    // Log writes nothing to the captured Android log, whether the format is a char string or a
    // CVString.
    vi_log_capture_start();
    CVLog::Log(CVLog::VLOG_ERROR, "value %d", 3);
    CVString format("x %s");
    CVLog::Log(CVLog::VLOG_ERROR, &format, "y");
    EXPECT_TRUE(vi_log_capture_take().empty());
}

TEST(VLogTest, PrintFormatsOnlyWithRecognisedConversionsAndMapsPriorities) {
    struct Case {
        CVLog::ELOGPRIORITY priority;
        int androidPriority;
        const char* expected;
    } cases[] = {
        {CVLog::VLOG_VERBOSE, ANDROID_LOG_VERBOSE, "n=7 s=ab"}, {CVLog::VLOG_DEBUG, ANDROID_LOG_DEBUG, "n=7 s=ab"},
        {CVLog::VLOG_INFO, ANDROID_LOG_INFO, "n=7 s=ab"},       {CVLog::VLOG_WARNING, ANDROID_LOG_WARN, "n=7 s=ab"},
        {CVLog::VLOG_ERROR, ANDROID_LOG_ERROR, "n=7 s=ab"},
    };
    // Each of the five priorities yields one line under the tag VLog, with the matching Android
    // priority and the text fully formatted.
    for (const Case& c : cases) {
        vi_log_capture_start();
        Print(c.priority, "n=%d s=%s", 7, "ab");
        std::vector<ViLogLine> lines = vi_log_capture_take();
        ASSERT_EQ(1u, lines.size()) << c.priority;
        EXPECT_EQ(c.androidPriority, lines[0].prio);
        EXPECT_EQ("VLog", lines[0].tag);
        EXPECT_EQ(c.expected, lines[0].text);
    }

    vi_log_capture_start();
    // %u is not one of the conversions Print formats, so that format is written as it stands, and
    // %% stays doubled; priority 5 has no Android match and writes no line, so three calls give
    // two lines.
    Print(CVLog::VLOG_INFO, "value %u", 5u);
    Print(CVLog::VLOG_INFO, "plain 100%% text");
    Print(static_cast<CVLog::ELOGPRIORITY>(5), "n=%d", 1);  // not an Android priority
    std::vector<ViLogLine> lines = vi_log_capture_take();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("value %u", lines[0].text) << "none of the five conversions: written as it stands";
    EXPECT_EQ("plain 100%% text", lines[1].text);
}

TEST(VLogTest, LongEntriesAreFormattedWhole) {
    // Two thousand characters plus the brackets must come back as one line with nothing cut off.
    std::string longText(2000, 'q');
    vi_log_capture_start();
    Print(CVLog::VLOG_ERROR, "<%s>", longText.c_str());
    std::vector<ViLogLine> lines = vi_log_capture_take();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("<" + longText + ">", lines[0].text);
}

TEST(VLogTest, FileEntriesAreAppendedWithTimeAndTag) {
    std::string path = TempDir() + "/engine.log";
    CVString cpath(path.c_str());
    // InitFilePath answers 1 when it opens the file and 0 while a log file is already open.
    ASSERT_EQ(1, CVLog::InitFilePath(cpath));
    EXPECT_EQ(0, CVLog::InitFilePath(cpath)) << "already open";

    vi_log_capture_start();
    CVLog::WriteLog(CVLog::VLOG_WARNING, "first");
    EXPECT_TRUE(vi_log_capture_take().empty()) << "WriteLog goes to the file only";
    Print(CVLog::VLOG_INFO, "second %d", 2);
    EXPECT_EQ(1u, vi_log_capture_take().size());
    EXPECT_EQ(1, CVLog::UnInitFilePath());

    // Reopening appends to what is there.
    ASSERT_EQ(1, CVLog::InitFilePath(cpath));
    CVLog::WriteLog(CVLog::VLOG_ERROR, "third");
    // Priority 9 has no letter, so its entry carries the time stamp but no bracketed tag.
    CVLog::WriteLog(static_cast<CVLog::ELOGPRIORITY>(9), "untagged");
    EXPECT_EQ(1, CVLog::UnInitFilePath());

    // Each entry is a date and a time in brackets and a tab, then a one-letter tag in brackets and
    // a tab; regex_match needs the whole file to match, so entries follow one another with no
    // separator, and the reopened file still holds the first two.
    const std::string stamp = R"(\[\d{4}:\d{2}:\d{2}\]\[\d{2}:\d{2}:\d{2}\]\t)";
    std::regex expected(stamp + R"(\[W\]\tfirst)" + stamp + R"(\[I\]\tsecond 2)" + stamp + R"(\[E\]\tthird)" + stamp +
                        "untagged");
    std::string content = ReadFile(path);
    EXPECT_TRUE(std::regex_match(content, expected)) << content;

    CVLog::WriteLog(CVLog::VLOG_ERROR, "closed");
    EXPECT_EQ(content, ReadFile(path)) << "nothing is written without an open log file";
}

TEST(VLogTest, UnopenablePathIsRefused) {
    // A path in a missing directory cannot be opened, so InitFilePath answers 0, yet
    // UnInitFilePath still answers 1.
    CVString path("/nonexistent-dir/for/sure/engine.log");
    EXPECT_EQ(0, CVLog::InitFilePath(path));
    EXPECT_EQ(1, CVLog::UnInitFilePath());
}

}  // namespace
