// Log stand-in: every line goes to standard error as "<P>/<tag>: <text>",
// and, while a test records, into an in-memory list. A host that wants its
// own output readable (the demo) names a file in VI_LOG_FILE: lines of a
// priority below VI_LOG_FILE_BELOW (a number of android/log.h; every line
// when unset) are appended there instead of standard error.
#include <android/log.h>
#include <android/log_capture.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex g_lock;
bool g_recording = false;
std::vector<ViLogLine>& recorded() {
    static std::vector<ViLogLine> lines;
    return lines;
}

// Where the lines below a priority go; read from the environment once.
struct FileSink {
    std::FILE* file = nullptr;
    int below = ANDROID_LOG_SILENT + 1;
};

FileSink& fileSink() {
    static FileSink sink = [] {
        FileSink s;
        const char* path = std::getenv("VI_LOG_FILE");
        if (path && *path) s.file = std::fopen(path, "a");
        if (const char* below = std::getenv("VI_LOG_FILE_BELOW")) {
            const int value = std::atoi(below);
            if (value > 0) s.below = value;
        }
        return s;
    }();
    return sink;
}

char priorityLetter(int prio) {
    static const char kLetters[] = "??VDIWEFS";
    return (prio >= 0 && prio <= ANDROID_LOG_SILENT) ? kLetters[prio] : '?';
}

}  // namespace

extern "C" int __android_log_write(int prio, const char* tag, const char* text) {
    const char* t = tag ? tag : "";
    const char* m = text ? text : "";
    std::lock_guard<std::mutex> guard(g_lock);
    FileSink& sink = fileSink();
    if (sink.file && prio < sink.below) {
        std::fprintf(sink.file, "%c/%s: %s\n", priorityLetter(prio), t, m);
        std::fflush(sink.file);
    } else {
        std::fprintf(stderr, "%c/%s: %s\n", priorityLetter(prio), t, m);
    }
    if (g_recording) recorded().push_back(ViLogLine{prio, t, m});
    return static_cast<int>(std::char_traits<char>::length(m));
}

extern "C" int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap) {
    if (!fmt) return __android_log_write(prio, tag, "");
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n < 0) return n;
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), fmt, ap);
    text.resize(static_cast<size_t>(n));
    return __android_log_write(prio, tag, text.c_str());
}

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = __android_log_vprint(prio, tag, fmt, ap);
    va_end(ap);
    return n;
}

void vi_log_capture_start() {
    std::lock_guard<std::mutex> guard(g_lock);
    recorded().clear();
    g_recording = true;
}

std::vector<ViLogLine> vi_log_capture_take() {
    std::lock_guard<std::mutex> guard(g_lock);
    std::vector<ViLogLine> out;
    out.swap(recorded());
    return out;
}

void vi_log_capture_stop() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_recording = false;
    recorded().clear();
}
