/*
 * A thin allocation layer: NMalloc passes requests to the fault-hook calloc, NAppendGrow grows a
 * byte buffer in step-sized blocks, and the counted functions put an element count in the header
 * before the data, which NNew and NDelete rely on.
 */
#include "util/NMem.h"

#include <cstdlib>

#include "vos/VAllocFault.h"

void* NMalloc(unsigned int size, const char* /*file*/, int /*line*/) {
    if (size == 0) return nullptr;
    return _tamsu_vi::VFaultCalloc(1, size);
}

void NFree(void* p) { std::free(p); }

bool NAppendGrow(unsigned char*& buffer, uint32_t& size, uint32_t& len, const void* data, uint32_t n, uint32_t step,
                 uint32_t reserve) {
    if (n == 0) return true;
    if (data == nullptr || step == 0) return false;
    // Sums are taken in 64 bits; for example, len 10, n 5 and step 16 give a 16-byte block, enough
    // for reserve 1 but refused for reserve 2.
    uint64_t need = static_cast<uint64_t>(len) + n;
    if (buffer == nullptr || need + reserve > size) {
        uint64_t grownSize = (need / step + 1) * step;
        if (grownSize < need + reserve || grownSize > UINT32_MAX) return false;
        unsigned char* grown =
            static_cast<unsigned char*>(NMalloc(static_cast<unsigned int>(grownSize), __FILE__, __LINE__));
        if (grown == nullptr) return false;
        if (len > 0 && buffer != nullptr) std::memcpy(grown, buffer, len);
        NFree(buffer);
        buffer = grown;
        size = static_cast<uint32_t>(grownSize);
    }
    std::memcpy(buffer + len, data, n);
    len += n;
    return true;
}

void* NAllocCounted(size_t dataBytes, int32_t count, const char* file, int line) {
    // Keeps dataBytes plus the header within NMalloc's unsigned int size.
    if (dataBytes > UINT32_MAX - kNCountedHeaderSize) return nullptr;
    char* block = static_cast<char*>(NMalloc(static_cast<unsigned int>(dataBytes + kNCountedHeaderSize), file, line));
    if (block == nullptr) return nullptr;
    char* data = block + kNCountedHeaderSize;
    std::memcpy(data - 4, &count, sizeof count);
    return data;
}

void NFreeCounted(void* data) {
    if (data == nullptr) return;
    NFree(static_cast<char*>(data) - kNCountedHeaderSize);
}
