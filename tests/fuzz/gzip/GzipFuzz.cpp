// Inflates fuzzed bytes as a gzip body.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "com/util/gzip/GZIP2A.h"
#include "vos/VMem.h"

using namespace _tamsu_vi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    std::vector<char> copy(data, data + size);
    char* out = nullptr;
    unsigned int len = 0;
    if (UncompressGzip(copy.data(), static_cast<unsigned int>(size), &out, &len)) {
        // The output is whole and zero-terminated.
        volatile char last = out[len];
        (void)last;
        CVMem::Deallocate(out);
    }
    return 0;
}
