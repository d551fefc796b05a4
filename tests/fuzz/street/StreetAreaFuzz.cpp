// Any bytes as the street-in-area answer: 1 or 0, nothing read outside the
// bytes, and the answer is the same however often it is read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "data/BVSGDataTMP.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const int first = _tamsu_framework::BVSGParseAreaAnswer(text, size);
    if (first != 0 && first != 1) abort();
    if (_tamsu_framework::BVSGParseAreaAnswer(text, size) != first) abort();
    return 0;
}
