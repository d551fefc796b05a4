// The scratch buffer.
#include "data/BVDBBuffer.h"

#include <cstring>

#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::CVMem;

CBVDBBuffer::CBVDBBuffer() : m_pData(nullptr), m_nSize(0), m_nUsed(0) {}

CBVDBBuffer::~CBVDBBuffer() { Release(); }

void* CBVDBBuffer::Allocate(unsigned long len) {
    // Sizes are kept in 32 bits, so a larger request empties the buffer and returns null.
    if (len > UINT32_MAX) {
        Release();
        return nullptr;
    }
    // A block that is big enough is kept with its old bytes: Allocate(100) after Allocate(500)
    // returns the 500-byte block.
    if (m_nSize < len) {
        Release();
        m_pData = static_cast<unsigned char*>(CVMem::Allocate(len, __FILE__, __LINE__));
        if (m_pData == nullptr) return nullptr;
        m_nSize = static_cast<uint32_t>(len);
    }
    m_nUsed = 0;
    return m_pData;
}

int CBVDBBuffer::Init(unsigned long len) { return Allocate(len) != nullptr ? 1 : 0; }

void* CBVDBBuffer::GetBytes(unsigned long n, unsigned long extra) {
    if (n == 0) return nullptr;
    // Used never exceeds the size, so the free count cannot wrap.
    if (n <= static_cast<unsigned long>(m_nSize - m_nUsed)) return m_pData + m_nUsed;
    // This is computed in 64 bits, so the sum cannot wrap before the check; used 90, n 20 and
    // extra 50 on a 100-byte block give 160 bytes.
    const unsigned long long need = static_cast<unsigned long long>(m_nUsed) + n + extra;
    if (need > UINT32_MAX) return nullptr;
    unsigned char* grown =
        static_cast<unsigned char*>(CVMem::Allocate(static_cast<unsigned long>(need), __FILE__, __LINE__));
    if (grown == nullptr) return nullptr;
    if (m_nUsed > 0) std::memcpy(grown, m_pData, m_nUsed);
    CVMem::Deallocate(m_pData);
    m_pData = grown;
    m_nSize = static_cast<uint32_t>(need);
    return m_pData + m_nUsed;
}

void CBVDBBuffer::AddUsed(unsigned long n) {
    // Size 100, used 90 and n 30 give used 100.
    m_nUsed = n > static_cast<unsigned long>(m_nSize - m_nUsed) ? m_nSize : m_nUsed + static_cast<uint32_t>(n);
}

void CBVDBBuffer::Release() {
    CVMem::Deallocate(m_pData);
    m_pData = nullptr;
    m_nSize = 0;
    m_nUsed = 0;
}

}  // namespace _tamsu_framework
