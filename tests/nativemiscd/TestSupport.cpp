/*
 * Shared helpers for the nativemiscd tests: temporary folders, environment changes that are undone
 * on destruction, whole-file reading and writing, deadline polling, and spawned child processes. A
 * ChildProcess starts a program with the parent environment plus overrides, stdin from /dev/null
 * and stdout and stderr in files. waitExit and stop share mPid and mStatus: once the child is
 * reaped, mPid becomes -1 and later calls just return the saved status. runProgram chains these
 * pieces: it spawns into a private folder, waits, kills on timeout, and reads the output only
 * after the child is gone.
 */
#include "TestSupport.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, copied into each child before the overrides are applied.
extern char** environ;

namespace nmdtest {

// TMPDIR is used only if it is set, non-empty and under 40 characters; otherwise /tmp. mkdtemp
// needs a writable NUL-ended buffer. If it fails, mPath stays empty, which callers check through
// path().empty().
TempFolder::TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp && std::strlen(tmp) < 40 ? tmp : "/tmp") + "/nmd-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data())) mPath = buffer.data();
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
TempFolder::~TempFolder() {
    if (mPath.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
}

// Each remembered variable gets back its first-seen value, or is removed if it did not exist then.
ScopedEnv::~ScopedEnv() {
    for (const auto& entry : mSaved) {
        if (entry.second.first) {
            ::setenv(entry.first.c_str(), entry.second.second.c_str(), 1);
        } else {
            ::unsetenv(entry.first.c_str());
        }
    }
}

// Only the first call for a name records anything, so repeated set or unset calls still restore
// the value from before the first one.
void ScopedEnv::remember(const std::string& name) {
    if (mSaved.count(name)) return;
    const char* value = std::getenv(name.c_str());
    mSaved[name] = {value != nullptr, value ? value : ""};
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
}

// A missing or unreadable file gives an empty vector, since the stream iterators then compare
// equal at once.
std::vector<unsigned char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates first, so an empty vector leaves an empty file.
void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string readText(const std::string& path) {
    std::vector<unsigned char> bytes = readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// getline drops each newline; a last line without one is still returned, and a missing file gives
// no lines.
std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(readText(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The predicate runs at least once, even with a zero timeout, and is tried again every 10 ms. A
// predicate that turns true just before the deadline still counts.
bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (predicate()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// mPid stays -1 when the spawn fails, and mStatus starts at -1, which waitExit and stop return for
// a child that never ran.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                           const std::string& outPath, const std::string& errPath)
    : mPid(-1), mStatus(-1) {
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        // An entry without '=' is skipped.
        if (eq) merged[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    // Overrides replace inherited values of the same name. Because the map is sorted, the child's
    // environment is in name order.
    for (const auto& entry : env) merged[entry.first] = entry.second;
    std::vector<std::string> envStrings;
    for (const auto& entry : merged) envStrings.push_back(entry.first + "=" + entry.second);
    std::vector<char*> envp;
    // envp and argp point into envStrings and args, which must outlive the posix_spawn call below.
    for (std::string& s : envStrings) envp.push_back(&s[0]);
    envp.push_back(nullptr);
    // A cross build's programs start through the emulator its tests run under.
    std::vector<std::string> args;
    const char* emulator = std::getenv("VI_TEST_EMULATOR");
    // When set, the emulator becomes argv[0] and the program path its first argument.
    if (emulator != nullptr && emulator[0] != '\0') args.push_back(emulator);
    args.insert(args.end(), argv.begin(), argv.end());
    std::vector<char*> argp;
    for (std::string& s : args) argp.push_back(&s[0]);
    argp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Output files are created or truncated, so each start begins with empty logs.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // posix_spawn does no PATH search, so argp[0] must be a path.
    if (::posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) == 0) mPid = pid;
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() { stop(); }

// WNOHANG polling ends when the child is reaped or waitpid fails with anything other than EINTR. A
// timeout returns -1 and keeps mPid, so stop can still kill the child.
int ChildProcess::waitExit(std::chrono::milliseconds timeout) {
    if (mPid <= 0) return mStatus;
    int status = 0;
    bool ended = waitUntil(
        [&] {
            pid_t r = ::waitpid(mPid, &status, WNOHANG);
            return r == mPid || (r < 0 && errno != EINTR);
        },
        timeout);
    if (!ended) return -1;
    mPid = -1;
    mStatus = status;
    return mStatus;
}

// SIGTERM first with a kProcessTimeout grace period, then SIGKILL and a blocking reap.
int ChildProcess::stop() {
    if (mPid <= 0) return mStatus;
    ::kill(mPid, SIGTERM);
    if (waitExit(kProcessTimeout) != -1) return mStatus;
    ::kill(mPid, SIGKILL);
    int status = 0;
    // A blocking wait, retried only when a signal interrupts it.
    while (::waitpid(mPid, &status, 0) < 0 && errno == EINTR) {
    }
    mPid = -1;
    mStatus = status;
    return mStatus;
}

// Returns the exit code, or -1 when the program could not start, ran past the timeout, or was
// ended by a signal.
int runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, std::string* out,
               std::string* err, std::chrono::milliseconds timeout) {
    TempFolder folder;
    int status;
    {
        ChildProcess child(argv, env, folder.file("out"), folder.file("err"));
        if (!child.started()) return -1;
        status = child.waitExit(timeout);
        // On timeout the child is killed here, before the output files are read.
        if (status == -1) child.stop();
    }
    if (out) *out = readText(folder.file("out"));
    if (err) *err = readText(folder.file("err"));
    // A normal exit with code 0 returns 0; for example, a client that printed its reply and ended
    // returns 0, not the raw wait status.
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace nmdtest
