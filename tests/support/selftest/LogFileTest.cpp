// The log stand-in's file: with VI_LOG_FILE named, lines below the priority
// VI_LOG_FILE_BELOW (every line when it is unset) go to that file and the
// rest to standard error. The stand-in reads the environment once, at its
// first line, so each case runs in a child process of its own.
#include <android/log.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string OutputFolder() {
    const char* out = std::getenv("VI_TEST_OUTPUT");
    return out && *out ? out : ".";
}

}  // namespace

TEST(LogStandIn, LinesBelowThePriorityGoToTheNamedFile) {
    const struct {
        const char* below;  // VI_LOG_FILE_BELOW, or null for unset
        const char* file;
        const char* stderrText;
    } cases[] = {
        {"5", "D/tag: debug 1\nI/: info\n", "W/tag: warning\nE/tag: error 2\n"},
        {nullptr, "D/tag: debug 1\nI/: info\nW/tag: warning\nE/tag: error 2\n", ""},
        {"3", "", "D/tag: debug 1\nI/: info\nW/tag: warning\nE/tag: error 2\n"},
    };
    int index = 0;
    for (const auto& c : cases) {
        const std::string base =
            OutputFolder() + "/log_file_test_" + std::to_string(getpid()) + "_" + std::to_string(index++);
        const std::string logPath = base + ".log";
        const std::string errPath = base + ".stderr";
        ::unlink(logPath.c_str());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err < 0 || ::dup2(err, 2) < 0) ::_exit(3);
            ::setenv("VI_LOG_FILE", logPath.c_str(), 1);
            if (c.below) {
                ::setenv("VI_LOG_FILE_BELOW", c.below, 1);
            } else {
                ::unsetenv("VI_LOG_FILE_BELOW");
            }
            __android_log_print(ANDROID_LOG_DEBUG, "tag", "debug %d", 1);
            __android_log_write(ANDROID_LOG_INFO, nullptr, "info");
            __android_log_write(ANDROID_LOG_WARN, "tag", "warning");
            __android_log_print(ANDROID_LOG_ERROR, "tag", "error %d", 2);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(ReadAll(logPath), c.file) << "below " << (c.below ? c.below : "unset");
        EXPECT_EQ(ReadAll(errPath), c.stderrText) << "below " << (c.below ? c.below : "unset");
        ::unlink(logPath.c_str());
        ::unlink(errPath.c_str());
    }
}
