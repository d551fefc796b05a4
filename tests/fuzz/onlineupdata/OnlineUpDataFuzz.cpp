// The online update's information-answer reader over fuzzed answers: no
// answer may crash it; an answer it takes is kept whole as "updatainfo", and
// one it refuses leaves the earlier information as it was.
#include <cstddef>
#include <cstdint>
#include <string>

#include "services/onlineupdata/OnlineUpData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace _tamsu_framework;
    std::string text(reinterpret_cast<const char*>(data), size);
    CVBundle info;
    info.SetString(CVString("updatainfo"), CVString("earlier"));
    int read = CVOnlineUpData::ReadInfo(text.c_str(), info);
    CVString* kept = info.GetString(CVString("updatainfo"));
    if (kept == nullptr) __builtin_trap();
    if (read == 0 && kept->Compare("earlier") != 0) __builtin_trap();
    return 0;
}
