/*
 * Parses tile response packages incrementally and unpacks stored tile records. Read reparses the
 * whole answer received so far each time, refreshing the payload pointers and advancing
 * m_nComplete. m_nHandled keeps the complete count from before that parse, so the caller handles
 * each entry once. The owning store fills m_arrIds and m_nExpected before any byte arrives.
 * UnpackStoredRecord checks a record header and inflates it with zlib, and UnpackStoredEntity
 * builds the tile entity from the result.
 */
#include "data/BVMDBinaryPackage.h"

#include <zlib.h>

#include <cstring>

#include "data/BVDBBuffer.h"
#include "data/BVDBByteReader.h"
#include "data/BVDBEntiy.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::VDelete;
using _tamsu_vi::VNew;

// Release zeroes the counts and tables, so a new package has no request outstanding.
CBVDBBinaryPackage::CBVDBBinaryPackage(SameUnit same) : m_pSame(same) { Release(); }

void CBVDBBinaryPackage::Release() {
    m_arrIds.RemoveAll();
    m_nExpected = 0;
    m_nCount = 0;
    m_nComplete = 0;
    m_nHandled = 0;
    std::memset(m_pPayloads, 0, sizeof m_pPayloads);
    std::memset(m_nSizes, 0, sizeof m_nSizes);
}

unsigned long CBVDBBinaryPackage::Read(const char* data, unsigned long len) {
    // Four bytes are known to be present before the count word is read.
    if (data == nullptr || len <= 4 || m_nExpected <= 0) return len;
    // The head is checked on every parse, and the table must have arrived
    // whole before any entry is laid out.
    int32_t n = BVReadI32(data);
    if (n < 0 || n > m_nExpected || n > kBVDBPackageMaxEntries) return len;
    const uint64_t received = len;
    // The table has n slots of eight bytes, with each entry's size in the first four, and the
    // payloads follow back to back. Example: n=2 puts the end of the table, and entry 0's payload,
    // at byte 20.
    uint64_t pos = 4 + 8 * static_cast<uint64_t>(n);
    if (pos > received) return len;
    m_nCount = n;
    for (int i = 0; i < n; ++i) {
        int32_t size = BVReadI32(data + 4 + 8 * i);
        m_nSizes[i] = size;
        // A payload pointer is set as soon as its start has arrived, even before all its bytes
        // have come; only entries counted complete are used. Sizes of 0 or below get no payload.
        m_pPayloads[i] = size > 0 && pos <= received ? data + pos : nullptr;
        if (size > 0) pos += static_cast<uint64_t>(size);
    }
    // Entries that were complete before this parse count as handled, so the caller works only on
    // the new ones.
    m_nHandled = m_nComplete;
    pos = 4 + 8 * static_cast<uint64_t>(n);
    // Counts the leading entries whose bytes have all arrived. Example: sizes 10 and 5 after a
    // 20-byte table; with 30 bytes received, entry 0 ends exactly at 30 and counts, while entry 1
    // would end at 35 and stops the walk, so m_nComplete is 1. An entry without payload counts as
    // soon as the entries before it do.
    for (int i = 0; i < n; ++i) {
        if (m_nSizes[i] > 0) {
            pos += static_cast<uint64_t>(m_nSizes[i]);
            if (pos > received) break;
        }
        // m_nComplete only grows, so a reparse never takes back entries already handed out.
        if (i + 1 > m_nComplete) m_nComplete = i + 1;
    }
    return len;
}

int CBVDBBinaryPackage::IsHaveReadedData() const {
    // True from a parse that completed new entries until the next Read, which moves m_nHandled up.
    return (m_nExpected > 0 && m_nCount > 0 && m_nComplete > m_nHandled) ? 1 : 0;
}

int CBVDBBinaryPackage::IsHaveInvalidIdx() const {
    if (m_nExpected <= 0) return 0;
    for (int i = 0; i < m_nComplete; ++i) {
        // Sizes of 0 and below mark entries without data; the temporary store accepts only -1 and
        // -2 among them.
        if (m_nSizes[i] < 1) return 1;
    }
    return 0;
}

int CBVDBBinaryPackage::HasId(const CBVDBID* id, int limit) const {
    if (id == nullptr || m_nExpected <= 0) return 0;
    // The limit keeps IsHaveLoadedData to ids whose entries are complete, since entries follow
    // request order.
    int n = m_arrIds.GetSize() < limit ? m_arrIds.GetSize() : limit;
    for (int i = 0; i < n; ++i) {
        // m_pSame chooses the comparison for each package kind through a pointer to member.
        if ((m_arrIds.GetData()[i].*m_pSame)(*id)) return 1;
    }
    return 0;
}

int CBVDBBinaryPackage::IsHaveSendedData(const CBVDBID* id) const { return HasId(id, m_arrIds.GetSize()); }

int CBVDBBinaryPackage::IsHaveLoadedData(const CBVDBID* id) const { return HasId(id, m_nComplete); }

// Deflate makes at most about 1032 bytes of output from one byte of input.
static constexpr uint64_t kInflateMaxRatio = 1032;

int UnpackStoredRecord(const char* value, unsigned long length, CBVDBBuffer* buffer, const char*& data, uint32_t& size,
                       int32_t& version, bool* noMemory) {
    if (noMemory != nullptr) *noMemory = false;
    data = nullptr;
    size = 0;
    version = 0;
    if (value == nullptr || length == 0) return 0;
    // A single zero byte is the empty-tile marker, not a record.
    if (length == 1 && value[0] == 0) return 2;
    if (length < 16) return 0;
    version = BVReadI32(value + 4);
    // Only versions 1000 and 2000 have a known header size; any other version answers 0.
    uint64_t dataAt = version == 1000 ? 16 : version == 2000 ? 48 : 0;
    if (dataAt == 0 || length < dataAt) return 0;
    const uint32_t unpacked = BVReadU32(value + 8);
    const uint32_t packed = BVReadU32(value + 12);
    if (unpacked == 0) return 0;
    // packed 0 means the data is stored raw. Otherwise packed must be below unpacked and unpacked
    // at most 1032 times packed: packed 100 allows unpacked sizes 101 to 103200.
    if (packed != 0 && (packed >= unpacked || unpacked > kInflateMaxRatio * packed)) return 0;
    // The sum is computed in 64 bits, so a huge size word cannot wrap past the length check.
    if (dataAt + (packed != 0 ? packed : unpacked) > length) return 0;
    const char* bytes = value + dataAt;
    if (packed != 0) {
        if (buffer == nullptr) return 0;
        Bytef* out = static_cast<Bytef*>(buffer->Allocate(unpacked));
        if (out == nullptr) {
            if (noMemory != nullptr) *noMemory = true;
            return 0;
        }
        uLongf produced = unpacked;
        // Inflation must produce exactly the size the header declares.
        if (uncompress(out, &produced, reinterpret_cast<const Bytef*>(bytes), packed) != Z_OK || produced != unpacked) {
            return 0;
        }
        bytes = reinterpret_cast<const char*>(out);
    }
    data = bytes;
    size = unpacked;
    return 1;
}

CBVDBEntiy* UnpackStoredEntity(const char* value, unsigned long length, const CBVDBID* id, CBVDBBuffer* buffer,
                               bool* noMemory) {
    const char* data = nullptr;
    uint32_t unpacked = 0;
    int32_t version = 0;
    const int kind = UnpackStoredRecord(value, length, buffer, data, unpacked, version, noMemory);
    if (kind == 0) return nullptr;
    CBVDBEntiy* entity = VNew<CBVDBEntiy>(1, __FILE__, __LINE__);
    if (entity == nullptr) {
        if (noMemory != nullptr) *noMemory = true;
        return nullptr;
    }
    if (id != nullptr) entity->SetID(*id);
    // The empty marker gives an entity flagged empty, with no tile data read.
    if (kind == 2) {
        entity->m_bEmpty = 1;
        return entity;
    }
    // The reader must consume exactly the unpacked bytes; any other count discards the entity.
    if (entity->Read(data, unpacked, static_cast<unsigned long>(version)) != unpacked) {
        VDelete(entity);
        return nullptr;
    }
    return entity;
}

}  // namespace _tamsu_framework
