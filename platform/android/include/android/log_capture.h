// Test-side view of the log stand-in: start recording lines, then take
// what was written since. Only tests include this header.
#ifndef VI_PLATFORM_ANDROID_LOG_CAPTURE_H
#define VI_PLATFORM_ANDROID_LOG_CAPTURE_H

#include <string>
#include <vector>

struct ViLogLine {
    int prio;
    std::string tag;
    std::string text;
};

// Clears the recorded lines and starts recording every later log call.
void vi_log_capture_start();

// Returns the lines recorded since the last start or take, and clears them.
std::vector<ViLogLine> vi_log_capture_take();

// Stops recording (lines still go to standard error).
void vi_log_capture_stop();

#endif
