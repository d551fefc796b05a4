// Plain heap allocation for the whole map engine, and the counted blocks that
// carry an element count in front of their data.
#include "vos/VMem.h"

#include <cstdlib>

#include "vos/VAllocData.h"
#include "vos/VAllocFault.h"

namespace _tamsu_vi {

CVAllocData* CVMem::m_pAllocData = nullptr;
CVMemData* CVMem::m_pMemData = nullptr;

void* CVMem::Allocate(unsigned long size, const char* /*file*/, int /*line*/) { return VFaultMalloc(size); }

void CVMem::Deallocate(void* p) { std::free(p); }

void* CVMem::Reallocate(void* p, unsigned long size) { return VFaultRealloc(p, size); }

void* CVMem::GlobalAllocate(unsigned long size) {
    if (m_pAllocData == nullptr) return nullptr;
    return m_pAllocData->GlobalAllocate(static_cast<unsigned>(size));
}

void* VAllocCountedBlock(size_t dataBytes, int32_t count, const char* file, int line) {
    if (dataBytes > static_cast<size_t>(-1) - kVCountedHeaderSize) return nullptr;
    char* block =
        static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(dataBytes + kVCountedHeaderSize), file, line));
    if (block == nullptr) return nullptr;
    char* data = block + kVCountedHeaderSize;
    std::memcpy(data - 4, &count, sizeof count);
    return data;
}

void VFreeCountedBlock(void* data) {
    if (data == nullptr) return;
    CVMem::Deallocate(static_cast<char*>(data) - kVCountedHeaderSize);
}

}  // namespace _tamsu_vi
