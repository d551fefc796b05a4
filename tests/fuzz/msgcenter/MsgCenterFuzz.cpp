// The message centre's answer reader over fuzzed answers, read as token and
// as registration answers: no answer may crash it, and only a success hands
// back a text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "services/msgcenter/MsgCenterEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace _tamsu_framework;
    std::string text(reinterpret_cast<const char*>(data), size);
    for (int kind : {CMsgCenterEngine::kKindToken, CMsgCenterEngine::kKindRegister}) {
        CVString value;
        int code = CMsgCenterEngine::ReadAnswer(text.c_str(), kind, value);
        if (code != 0 && code != kind) __builtin_trap();
        if (code == 0 && !value.IsEmpty()) __builtin_trap();
    }
    return 0;
}
