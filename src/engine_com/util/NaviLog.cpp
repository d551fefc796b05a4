/*
 * Formats each log entry of priority 5 or above into a 512-byte buffer, puts the marker in front
 * and writes it to the Android log at error priority. WriteLog and SetFilePath keep nothing.
 */
#include "util/NaviLog.h"

#include <android/log.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

const char kMarker[] = "<<<Navi>>>--->";
const size_t kBufferSize = 512;

}  // namespace

void CVLog::Log(int priority, const char* format, ...) {
    if (format == nullptr || std::strlen(format) >= kBufferSize || priority < 5) return;
    char message[kBufferSize];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (n < 0) return;
    size_t len = std::strlen(message);
    // The entry holds the marker, the message, its newline and a NUL.
    const size_t room = kBufferSize - (sizeof kMarker - 1) - 1;
    // Both branches keep the marker, the message, a newline and a NUL within 512 bytes. The marker
    // is 14 bytes, so room is 497. A 511-byte message without a newline is cut to 496 bytes and
    // then gets its newline.
    if (len > 0 && message[len - 1] != '\n') {
        if (len + 1 > room) len = room - 1;
        message[len++] = '\n';
        message[len] = '\0';
    } else if (len > room) {
        len = room;
        message[len - 1] = '\n';
        message[len] = '\0';
    }
    char entry[kBufferSize];
    std::memcpy(entry, kMarker, sizeof kMarker - 1);
    std::memcpy(entry + sizeof kMarker - 1, message, len + 1);
    __android_log_write(ANDROID_LOG_ERROR, "Navi Log", entry);
}

void CVLog::WriteLog(int /*priority*/, const char* /*text*/) {}

int CVLog::SetFilePath(_tamsu_vi::CVString& /*path*/) { return 1; }
