// Voice search's answer reader over fuzzed answers: no answer may crash it,
// it answers one of its three codes, and only a final answer brings texts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "services/voicesearch/VoiceSearchEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace _tamsu_framework;
    std::string text(reinterpret_cast<const char*>(data), size);
    _tamsu_vi::CVArray<CVString> texts;
    int code = CVoiceSchHttp::ParseVoiceRst(text.c_str(), texts);
    if (code != 1 && code != 3 && code != 9) __builtin_trap();
    if (code != 3 && texts.GetSize() != 0) __builtin_trap();
    return 0;
}
