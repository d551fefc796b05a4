/*
 * Release resets all of the state, and Read rebuilds the size, offset and payload tables from the
 * whole received prefix on each call while moving the complete count forward. HasId matches a tile
 * against the requested ids up to a limit. The owning store sets the ids and the expected count,
 * and Read and HasId do nothing while that count is 0 or less.
 */
#include "data/BVDDBinaryPackage.h"

#include <cstring>

#include "data/BVDBByteReader.h"

namespace _tamsu_framework {

void CBVDDBinaryPackage::Release() {
    m_arrIds.RemoveAll();
    m_nExpected = 0;
    m_nCount = 0;
    m_nComplete = 0;
    m_nReadStart = 0;
    std::memset(m_pPayloads, 0, sizeof m_pPayloads);
    std::memset(m_nSizes, 0, sizeof m_nSizes);
    // -1 marks an entry with no offset, so HasEntryOffset answers 0 until a parse fills that
    // entry.
    for (int64_t& offset : m_nOffsets) offset = -1;
}

unsigned long CBVDDBinaryPackage::Read(const char* data, unsigned long len) {
    if (data == nullptr || m_nExpected <= 0 || len < 8) return len;
    // Every position is worked out in 64 bits from the answer's start, so no
    // head or table value can point outside what has been received.
    const int64_t received = static_cast<int64_t>(len);
    const int64_t h = BVReadI32(data);
    const int32_t n = BVReadI32(data + 4);
    if (h < 8 || h > received) return len;
    if (n < 0 || n > m_nExpected || n > kBVDDPackageMaxEntries) return len;
    // For example, n 3 needs 32 bytes: the 8-byte head and three 8-byte entries.
    if ((static_cast<int64_t>(n) + 1) * 8 > received) return len;
    m_nCount = n;
    for (int i = 0; i < n; ++i) {
        const int64_t offset = BVReadI32(data + 8 + 8 * i);
        m_nSizes[i] = BVReadI32(data + 12 + 8 * i);
        m_nOffsets[i] = offset < 0 ? -1 : h + offset;
        m_pPayloads[i] = nullptr;
    }
    // This is the complete count before this parse. m_nComplete never goes down, so the caller can
    // store only the entries that are new in this call.
    m_nReadStart = m_nComplete;
    int complete = 0;
    for (int i = 0; i < n; ++i) {
        if (m_nSizes[i] > 0 && m_nOffsets[i] >= 0) {
            // A payload counts once every byte of it is here.
            if (m_nOffsets[i] + m_nSizes[i] > received) break;
            m_pPayloads[i] = data + m_nOffsets[i];
        }
        complete = i + 1;
    }
    if (complete > m_nComplete) m_nComplete = complete;
    return len;
}

int CBVDDBinaryPackage::HasId(const CBVDBID* id, int limit) const {
    if (id == nullptr || m_nExpected <= 0) return 0;
    const int n = m_arrIds.GetSize() < limit ? m_arrIds.GetSize() : limit;
    for (int i = 0; i < n; ++i) {
        if (m_arrIds.GetData()[i].IsEDOMRID(*id)) return 1;
    }
    return 0;
}

}  // namespace _tamsu_framework
