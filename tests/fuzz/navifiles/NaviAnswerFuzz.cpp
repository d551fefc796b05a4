// Answers of the statistics server: the first byte picks the send state the
// answer arrives in, the rest is the answer. Any bytes must give one of the
// four upload steps.
#include <cstddef>
#include <cstdint>
#include <string>

#include "NaviStatistics.h"
#include "vos/VCMMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int kCodePages = _tamsu_vi::CVCMMap::GlobalInit();
    (void)kCodePages;
    if (size < 1) return 0;
    std::string answer(reinterpret_cast<const char*>(data + 1), size - 1);
    int reset = 0;
    int step =
        navi::CNaviStatistics::NextUploadStep(answer.c_str(), static_cast<unsigned>(answer.size()), data[0] % 3, reset);
    if (step < 0 || step > 3 || (reset != 0 && step != 1)) __builtin_trap();
    return 0;
}
