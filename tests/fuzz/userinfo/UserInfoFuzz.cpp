// The user information upload's answer reader over fuzzed answers: no answer
// may crash it, and an answer it cannot read leaves both numbers 0.
#include <cstddef>
#include <cstdint>
#include <string>

#include "services/userinfo/UserInfoSecure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace _tamsu_framework;
    std::string text(reinterpret_cast<const char*>(data), size);
    int errorno = -1, kqstat = -1;
    int read = CVUserInfoSecure::ReadAnswer(text.c_str(), errorno, kqstat);
    if (read == 0 && (errorno != 0 || kqstat != 0)) __builtin_trap();
    return 0;
}
