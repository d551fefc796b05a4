/*
 * Answers the calibration call from the environment: the log line is written only when the file
 * opens, and the result text is parsed by strtol with base 0, so "0x10" gives 16.
 */
#include <zeq_ssrcali.h>

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

extern "C" int runCalibration(int value) {
    if (const char* logPath = std::getenv("VI_CALIBRATION_LOG")) {
        int fd = ::open(logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            std::string line = std::to_string(value) + "\n";
            ssize_t n = ::write(fd, line.data(), line.size());
            (void)n;
            ::close(fd);
        }
    }
    const char* result = std::getenv("VI_CALIBRATION_RESULT");
    return result ? static_cast<int>(std::strtol(result, nullptr, 0)) : 0;
}
