// Looking up captured log lines in the sound bridge's tests.
#ifndef TESTS_SOUNDBRIDGE_LOGLINES_H
#define TESTS_SOUNDBRIDGE_LOGLINES_H

#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using Lines = std::vector<ViLogLine>;

// Success when lines hold one with this priority, tag and text; the failure
// lists what was logged instead.
inline ::testing::AssertionResult HasLine(const Lines& lines, int prio, const std::string& tag,
                                          const std::string& text) {
    for (const auto& l : lines) {
        if (l.prio == prio && l.tag == tag && l.text == text) return ::testing::AssertionSuccess();
    }
    auto failure = ::testing::AssertionFailure() << "no line " << prio << " [" << tag << "] " << text << "; got:";
    for (const auto& l : lines) failure << "\n  " << l.prio << " [" << l.tag << "] " << l.text;
    return failure;
}

// The lines as "prio [tag] text", for comparing whole sequences.
inline std::vector<std::string> Describe(const Lines& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(std::to_string(l.prio) + " [" + l.tag + "] " + l.text);
    return out;
}

#endif
