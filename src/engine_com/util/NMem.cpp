#include "util/NMem.h"

#include <cstdlib>

#include "vos/VAllocFault.h"

void* NMalloc(unsigned int size, const char* /*file*/, int /*line*/) {
    if (size == 0) return nullptr;
    return _tamsu_vi::VFaultCalloc(1, size);
}

void NFree(void* p) { std::free(p); }

void* NAllocCounted(size_t dataBytes, int32_t count, const char* file, int line) {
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
