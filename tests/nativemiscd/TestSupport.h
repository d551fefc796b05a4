// Helpers for the service and binder tests: throw-away folders, environment
// overrides, small file access, and child processes that are always stopped
// within a bounded time.
#ifndef TESTS_NATIVEMISCD_TESTSUPPORT_H
#define TESTS_NATIVEMISCD_TESTSUPPORT_H

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace nmdtest {

// A fresh empty folder under /tmp (short, so socket paths fit), removed
// with its contents when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return mPath; }
    std::string file(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

// Sets environment variables for its lifetime and restores them after.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);

private:
    void remember(const std::string& name);
    std::map<std::string, std::pair<bool, std::string>> mSaved;  // name -> (was set, value)
};

std::vector<unsigned char> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes);
std::string readText(const std::string& path);
// The file's lines without their newlines; empty when the file is absent.
std::vector<std::string> readLines(const std::string& path);

// Polls predicate every 10 ms until it holds or timeout passes.
bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);

// Generous bound for anything a sanitized child process has to do.
constexpr std::chrono::milliseconds kProcessTimeout{20000};

// A program started with extra environment variables, its standard output
// and error going to files. Stopped (SIGTERM, then SIGKILL) when it goes.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                 const std::string& outPath, const std::string& errPath);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return mPid > 0; }
    // Waits for the child to end by itself; its wait status, or -1 on timeout.
    int waitExit(std::chrono::milliseconds timeout);
    // Asks it to end, waits, and kills it when it does not; its wait status.
    int stop();

private:
    pid_t mPid;
    int mStatus;
};

// Runs a program to its end (killed after timeout); exit code, or -1.
int runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, std::string* out,
               std::string* err, std::chrono::milliseconds timeout = kProcessTimeout);

}  // namespace nmdtest

#endif
