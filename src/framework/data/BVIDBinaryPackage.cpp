/*
 * Decodes the traffic server's binary package and its entries, checking every stored count, offset
 * and length against the bytes at hand before using it. CBVIDBinaryPackage::Read parses the body
 * received so far and records where each leading complete entry lies. It is called again each time
 * the body grows. CBVIDDataTMPEntity::ReadShape then builds road elements from an entry's shape
 * section, and ReadState adds the state section's packed values to each arc's style; ReadState
 * needs ReadShape on the same entity first. The static s_ulStateTimestamp links the two sides:
 * Read raises it and the entity's ReadState refuses states older than it.
 */
#include "data/BVIDBinaryPackage.h"

#include <cstring>

#include "data/BVDBByteReader.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::VDelete;
using _tamsu_vi::VNew;

// Starts at 0, so the first entry header seen always raises it.
std::atomic<uint32_t> CBVIDBinaryPackage::s_ulStateTimestamp{0};

namespace {

const char kMagic[] = "TAMSU";
// The magic sits in a 32-byte field at the start of the package, NUL-padded, and the version
// follows at byte 32.
constexpr int kMagicField = 32;
constexpr uint16_t kRecordType = 2;
// Fields of an entry header.
constexpr int kEntryVersionAt = 0;
constexpr int kBitsAt = 4;
constexpr int kTimestampAt = 6;
constexpr int kRecvTimeAt = 10;
constexpr int kBoundAt = 14;
constexpr int kTypeAt = 30;
constexpr int kStateLengthAt = 32;
constexpr int kShapeLengthAt = 36;
// 65,535 is the largest arc count that fits the element's uint16_t m_nCount.
constexpr uint64_t kMaxArcs = 65535;

// The text up to the first NUL of the field (or all of it) is the magic.
bool MagicMatches(const char* field) {
    // Scanning stops at 32 bytes even without a NUL, and the match needs exactly the 5 characters
    // of kMagic.
    size_t n = 0;
    while (n < kMagicField && field[n] != '\0') ++n;
    return n == sizeof kMagic - 1 && std::memcmp(field, kMagic, n) == 0;
}

// A section length as stored: -1 (absent) counts as 0, below -1 is malformed.
bool SectionLength(int32_t stored, uint64_t& out) {
    if (stored < -1) return false;
    out = stored == -1 ? 0 : static_cast<uint64_t>(stored);
    return true;
}

void ReadBound(const char* entry, _tamsu_vi::CVRect& bound) {
    // The bound is stored as left, bottom, right, top at offsets 14, 18, 22 and 26.
    bound.left = BVReadI32(entry + kBoundAt);
    bound.bottom = BVReadI32(entry + kBoundAt + 4);
    bound.right = BVReadI32(entry + kBoundAt + 8);
    bound.top = BVReadI32(entry + kBoundAt + 12);
}

// Record j of a table of count unsigned offsets at table, inside a section of
// size bytes: its start and length (up to the next offset, the last up to
// size). False when the record leaves the section or runs backwards.
bool TableRecord(const char* table, uint32_t count, uint32_t j, uint64_t size, uint64_t& start, uint64_t& length) {
    start = BVReadU32(table + 4 * static_cast<size_t>(j));
    uint64_t end = j + 1 < count ? BVReadU32(table + 4 * static_cast<size_t>(j + 1)) : size;
    if (start > end || end > size) return false;
    length = end - start;
    return true;
}

}  // namespace

// Release also zeroes the fixed entry tables, which have no initializers.
CBVIDBinaryPackage::CBVIDBinaryPackage() { Release(); }

int CBVIDBinaryPackage::Init() {
    Release();
    return 1;
}

void CBVIDBinaryPackage::Release() {
    m_arrIds.RemoveAll();
    m_nRequested = 0;
    m_nCount = 0;
    m_nComplete = 0;
    m_nPrevComplete = 0;
    m_nVersion = 0;
    m_nInterval = 0;
    std::memset(m_pEntries, 0, sizeof m_pEntries);
    std::memset(m_nEntryLength, 0, sizeof m_nEntryLength);
    std::memset(m_nStateLength, 0, sizeof m_nStateLength);
    std::memset(m_nShapeLength, 0, sizeof m_nShapeLength);
}

unsigned long CBVIDBinaryPackage::Read(const char* data, unsigned long length) {
    // The header needs 38 bytes (the entry count is an i16 at 36), so 37 or fewer cannot be read.
    // Every early exit still answers length, so the caller's byte count is unaffected.
    if (length == 0 || data == nullptr || m_nRequested <= 0 || length <= 37) return length;
    if (!MagicMatches(data)) return length;
    m_nVersion = BVReadU16(data + kMagicField);
    if (m_nVersion != kBVIDPackageVersion) return length;
    m_nInterval = BVReadI16(data + 34);
    int32_t n = BVReadI16(data + 36);
    // Recorded before the checks below, so a rejected package still leaves its header count here.
    m_nCount = n;
    const uint64_t received = length;
    // The offset table starts at byte 38 with 4 bytes per entry: with n = 3 it needs at least 50
    // bytes.
    if (n < 0 || n > m_nRequested || n > kBVIDPackageMaxEntries ||
        received < kBVIDPackageHeadSize + 4 * static_cast<uint64_t>(n)) {
        return length;
    }
    // Kept so that IsHaveReadedData can tell whether this call completed more entries than before.
    m_nPrevComplete = m_nComplete;
    uint32_t newest = s_ulStateTimestamp.load();
    for (int i = 0; i < n; ++i) {
        int32_t offset = BVReadI32(data + kBVIDPackageHeadSize + 4 * i);
        // The whole 40-byte header must have arrived before any of its fields are read; the first
        // entry that fails this ends the walk, so only leading entries count.
        if (offset < 0 || static_cast<uint64_t>(offset) + kBVIDEntryHeadSize > received) break;
        const char* entry = data + offset;
        uint32_t stamp = BVReadU32(entry + kTimestampAt);
        // Taken from every received header, even when the entry's sections are not yet complete.
        if (stamp > newest) newest = stamp;
        int32_t a = BVReadI32(entry + kStateLengthAt);
        int32_t b = BVReadI32(entry + kShapeLengthAt);
        uint64_t stateLength = 0;
        uint64_t shapeLength = 0;
        // A malformed length never completes: the entry and those after it
        // stay missing and are asked for again.
        if (!SectionLength(a, stateLength) || !SectionLength(b, shapeLength)) break;
        uint64_t total = kBVIDEntryHeadSize + stateLength + shapeLength;
        // The total must fit the int32_t length table; the entry's sections must also lie wholly
        // inside the bytes received.
        if (static_cast<uint64_t>(offset) + total > received || total > INT32_MAX) break;
        m_pEntries[i] = entry;
        m_nEntryLength[i] = static_cast<int32_t>(total);
        // Stored as read, so -1 still marks an absent section for the callers.
        m_nStateLength[i] = a;
        m_nShapeLength[i] = b;
        // m_nComplete only grows across calls on the same body, so a shorter pass never reduces
        // it.
        if (i + 1 > m_nComplete) m_nComplete = i + 1;
    }
    // Raise, never lower: another reader may have seen a newer one meanwhile.
    uint32_t seen = s_ulStateTimestamp.load();
    // On failure compare_exchange_weak reloads seen, so the loop ends once the stored value is at
    // least newest.
    while (newest > seen && !s_ulStateTimestamp.compare_exchange_weak(seen, newest)) {
    }
    return length;
}

int CBVIDBinaryPackage::IsHaveReadedData() const {
    // Needs the id list sized to the request and a complete count that grew in the latest Read.
    return (m_nRequested > 0 && m_nCount > 0 && m_arrIds.GetSize() == m_nRequested && m_nPrevComplete < m_nComplete)
               ? 1
               : 0;
}

int CBVIDBinaryPackage::HasId(const CBVDBID* id, int limit) const {
    // Answers 0 until m_arrIds holds exactly m_nRequested ids.
    if (id == nullptr || m_nRequested <= 0 || m_nRequested != m_arrIds.GetSize()) return 0;
    // Only the first limit ids are compared, which is how IsHaveLoadedData restricts the test to
    // complete entries.
    int n = m_arrIds.GetSize() < limit ? m_arrIds.GetSize() : limit;
    for (int i = 0; i < n; ++i) {
        if (m_arrIds.GetData()[i].IsEITSRID(*id)) return 1;
    }
    return 0;
}

int CBVIDBinaryPackage::IsHaveSendedData(const CBVDBID* id) const { return HasId(id, m_arrIds.GetSize()); }

int CBVIDBinaryPackage::IsHaveLoadedData(const CBVDBID* id) const { return HasId(id, m_nComplete); }

// ---------------------------------------------------------------------------

CBVIDDataTMPElement::CBVIDDataTMPElement() : m_nCount(0), m_pBlock(nullptr) {}

CBVIDDataTMPElement::~CBVIDDataTMPElement() { Release(); }

CBVIDDataTMPElement::CBVIDDataTMPElement(const CBVIDDataTMPElement& o) : CBVIDDataTMPElement() { (void)CopyFrom(o); }

CBVIDDataTMPElement& CBVIDDataTMPElement::operator=(const CBVIDDataTMPElement& o) {
    if (this != &o) (void)CopyFrom(o);
    return *this;
}

bool CBVIDDataTMPElement::CopyFrom(const CBVIDDataTMPElement& o) {
    // Releases before copying; if allocation fails the element is left empty and false is
    // answered.
    if (this == &o) return true;
    Release();
    if (o.m_nCount == 0) return true;
    m_pBlock = VNew<CBVDBGeoBArc>(o.m_nCount, __FILE__, __LINE__);
    if (m_pBlock == nullptr) return false;
    m_nCount = o.m_nCount;
    // Each arc is copied into the new block and its address is appended, so m_arrArcs points into
    // m_pBlock, as ReadShape builds it.
    for (int i = 0; i < o.m_arrArcs.GetSize() && i < m_nCount; ++i) {
        if (!m_pBlock[i].CopyFrom(*o.m_arrArcs.GetData()[i]) || !BVAppend(m_arrArcs, m_pBlock + i)) {
            Release();
            return false;
        }
    }
    return true;
}

int CBVIDDataTMPElement::Init() {
    Release();
    return 1;
}

void CBVIDDataTMPElement::Release() {
    // The pointer array is emptied before the block it points into is freed.
    m_arrArcs.RemoveAll();
    VDelete(m_pBlock);
    m_pBlock = nullptr;
    m_nCount = 0;
}

int CBVIDDataTMPElement::ReadShape(const char* record, unsigned long length, int& /*error*/) {
    Release();
    // Release leaves the no-memory flag alone, so it is reset here for this read.
    m_bNoMemory = false;
    if (record == nullptr) return -1;
    const uint64_t size = length;
    if (size < 4) return -1;
    const uint32_t groups = BVReadU32(record);
    // The group offset table follows the u32 group count: 2 groups need at least 12 bytes.
    if (4 + 4 * static_cast<uint64_t>(groups) > size) return -1;
    // First pass: every group, arc length and arc record inside the record,
    // and the arcs counted in 64 bits.
    uint64_t total = 0;
    for (uint32_t g = 0; g < groups; ++g) {
        uint64_t at = BVReadU32(record + 4 + 4 * static_cast<size_t>(g));
        // A group header is a u32 style and an i16 arc count, so 6 bytes must fit at its offset.
        if (at + 6 > size) return -1;
        int16_t arcs = BVReadI16(record + at + 4);
        if (arcs < 0 || at + 6 + 2 * static_cast<uint64_t>(arcs) > size) return -1;
        uint64_t bytes = 0;
        for (int k = 0; k < arcs; ++k) {
            int16_t arcLength = BVReadI16(record + at + 6 + 2 * k);
            // Zero or negative arc lengths are refused, so each arc record has at least one byte.
            if (arcLength <= 0) return -1;
            bytes += static_cast<uint64_t>(arcLength);
        }
        // The arc records follow the arc length table and must all fit in the record.
        if (at + 6 + 2 * static_cast<uint64_t>(arcs) + bytes > size) return -1;
        total += static_cast<uint64_t>(arcs);
        if (total > kMaxArcs) return -1;
    }
    // A record whose groups have no arcs is valid and leaves the element empty.
    if (total == 0) return 0;
    m_pBlock = VNew<CBVDBGeoBArc>(static_cast<int>(total), __FILE__, __LINE__);
    if (m_pBlock == nullptr) {
        m_bNoMemory = true;
        return -1;
    }
    m_nCount = static_cast<uint16_t>(total);
    int next = 0;
    for (uint32_t g = 0; g < groups; ++g) {
        // The first pass has already bounded every offset and length used below, so they are not
        // checked again.
        const char* group = record + BVReadU32(record + 4 + 4 * static_cast<size_t>(g));
        uint32_t style = BVReadU32(group);
        int16_t arcs = BVReadI16(group + 4);
        const char* arc = group + 6 + 2 * arcs;
        for (int k = 0; k < arcs; ++k) {
            unsigned long arcLength = static_cast<unsigned long>(BVReadI16(group + 6 + 2 * k));
            CBVDBGeoBArc* out = m_pBlock + next++;
            // The arc reader answers 0 when its points find no memory.
            const unsigned long read = out->Read(arc, arcLength, 0);
            if (read != arcLength || !BVAppend(m_arrArcs, out)) {
                Release();
                // read equal to arcLength means the append failed, and read 0 means the arc reader
                // found no memory; any other short read is a malformed arc.
                m_bNoMemory = read == 0 || read == arcLength;
                return -1;
            }
            // The group's style is set after the arc is read; ReadState later adds the arc's state
            // to it.
            out->m_nStyle = static_cast<int32_t>(style);
            arc += arcLength;
        }
    }
    return 0;
}

int CBVIDDataTMPElement::ReadState(const char* record, unsigned long length, int& /*error*/, int bits) {
    if (record == nullptr) return -1;
    // A state record for another arc count is refused, and the element is emptied; a null record
    // returns without emptying.
    if (length < 2 || BVReadU16(record) != m_nCount) {
        Release();
        return -1;
    }
    if (m_nCount == 0) return 0;
    if (bits != 2 && bits != 4) {
        Release();
        return -1;
    }
    // Bytes of packed values, rounded up: 5 arcs at 2 bits need (10 + 7) / 8 = 2 bytes.
    const uint64_t bytes = (static_cast<uint64_t>(m_nCount) * static_cast<uint64_t>(bits) + 7) / 8;
    // The arc list must still match the count, which it does not after a failed ReadShape.
    if (2 + bytes > length || m_arrArcs.GetSize() != m_nCount) {
        Release();
        return -1;
    }
    const unsigned char* values = reinterpret_cast<const unsigned char*>(record + 2);
    const int perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    for (int k = 0; k < m_nCount; ++k) {
        unsigned byte = values[k / perByte];
        // Values are taken from the high bits down. At 2 bits arcs 0 to 3 use shifts 6, 4, 2 and 0
        // of byte 0, and arc 4 uses shift 6 of byte 1; at 4 bits the shifts are 4 and 0.
        int shift = 8 - bits * (k % perByte + 1);
        m_arrArcs.GetData()[k]->m_nStyle += static_cast<int32_t>((byte >> shift) & mask);
    }
    return 0;
}

// ---------------------------------------------------------------------------

CBVIDDataTMPEntity::CBVIDDataTMPEntity() : m_pBlock(nullptr) { Release(); }

CBVIDDataTMPEntity::~CBVIDDataTMPEntity() { Release(); }

CBVIDDataTMPEntity::CBVIDDataTMPEntity(const CBVIDDataTMPEntity& o) : CBVIDDataTMPEntity() { (void)CopyFrom(o); }

CBVIDDataTMPEntity& CBVIDDataTMPEntity::operator=(const CBVIDDataTMPEntity& o) {
    if (this != &o) (void)CopyFrom(o);
    return *this;
}

bool CBVIDDataTMPEntity::CopyFrom(const CBVIDDataTMPEntity& o) {
    // Header fields are copied first; if the element copy fails, Release zeroes them again.
    if (this == &o) return true;
    Release();
    m_nVersion = o.m_nVersion;
    m_nBits = o.m_nBits;
    m_nTimestamp = o.m_nTimestamp;
    m_nRecvTime = o.m_nRecvTime;
    m_bound = o.m_bound;
    const int n = o.m_arrElements.GetSize();
    if (n == 0) return true;
    m_pBlock = VNew<CBVIDDataTMPElement>(n, __FILE__, __LINE__);
    if (m_pBlock == nullptr) {
        Release();
        return false;
    }
    for (int i = 0; i < n; ++i) {
        // Each element is deep-copied into the new block, so the copy shares no arcs with o.
        if (!m_pBlock[i].CopyFrom(*o.m_arrElements.GetData()[i]) || !BVAppend(m_arrElements, m_pBlock + i)) {
            Release();
            return false;
        }
    }
    return true;
}

int CBVIDDataTMPEntity::Init() {
    Release();
    return 1;
}

void CBVIDDataTMPEntity::Release() {
    // The pointer array is emptied before the element block it points into is freed.
    m_arrElements.RemoveAll();
    VDelete(m_pBlock);
    m_pBlock = nullptr;
    m_nVersion = 0;
    m_nBits = 0;
    m_nTimestamp = 0;
    m_nRecvTime = 0;
    m_bound = _tamsu_vi::CVRect(0, 0, 0, 0);
}

int CBVIDDataTMPEntity::ReadShape(const char* entry, unsigned long length, int& error) {
    Release();
    m_bNoMemory = false;
    if (entry == nullptr || length < kBVIDEntryHeadSize) return -1;
    // Header fields are kept before validation; a failure below zeroes them through Release.
    m_nVersion = BVReadU32(entry + kEntryVersionAt);
    m_nBits = BVReadU16(entry + kBitsAt);
    m_nTimestamp = BVReadU32(entry + kTimestampAt);
    m_nRecvTime = BVReadU32(entry + kRecvTimeAt);
    ReadBound(entry, m_bound);
    uint64_t a = 0;
    uint64_t b = 0;
    int32_t storedB = BVReadI32(entry + kShapeLengthAt);
    // Needs record type 2, a shape section that is present, nonzero and at least 2 bytes, and both
    // sections within length.
    if (BVReadU16(entry + kTypeAt) != kRecordType || storedB == -1 || storedB == 0 ||
        !SectionLength(BVReadI32(entry + kStateLengthAt), a) || !SectionLength(storedB, b) ||
        kBVIDEntryHeadSize + a + b > length || b < 2) {
        Release();
        return -1;
    }
    // The shape section follows the state section, at 40 plus the state length (absent counts as
    // 0).
    const char* shape = entry + kBVIDEntryHeadSize + a;
    const uint32_t count = BVReadU16(shape);
    // A u16 element count, then one u32 offset per element measured from the start of the shape
    // section, so 3 elements need at least 14 bytes.
    if (count == 0 || 2 + 4 * static_cast<uint64_t>(count) > b) {
        Release();
        return -1;
    }
    m_pBlock = VNew<CBVIDDataTMPElement>(static_cast<int>(count), __FILE__, __LINE__);
    if (m_pBlock == nullptr) {
        Release();
        m_bNoMemory = true;
        return -1;
    }
    for (uint32_t j = 0; j < count; ++j) {
        uint64_t start = 0;
        uint64_t size = 0;
        if (!TableRecord(shape + 2, count, j, b, start, size)) {
            Release();
            return -1;
        }
        const bool read = m_pBlock[j].ReadShape(shape + start, static_cast<unsigned long>(size), error) == 0;
        if (!read || !BVAppend(m_arrElements, m_pBlock + j)) {
            // If the element read succeeded, the append must have failed for memory; otherwise the
            // element's own flag tells whether it ran out of memory.
            const bool noMemory = read || m_pBlock[j].NoMemory();
            Release();
            m_bNoMemory = noMemory;
            return -1;
        }
    }
    return 0;
}

int CBVIDDataTMPEntity::ReadState(const char* entry, unsigned long length, int& error) {
    if (entry == nullptr || length < kBVIDEntryHeadSize) return -1;
    uint64_t a = 0;
    uint64_t b = 0;
    uint16_t bits = BVReadU16(entry + kBitsAt);
    _tamsu_vi::CVRect bound;
    ReadBound(entry, bound);
    // Needs a present, nonempty state section of at least 2 bytes, an even bit count of at most 8,
    // and the same bound as the entry ReadShape decoded; the element then accepts only 2 or 4 bits
    // when it has arcs.
    if (BVReadU16(entry + kTypeAt) != kRecordType || !SectionLength(BVReadI32(entry + kStateLengthAt), a) || a == 0 ||
        !SectionLength(BVReadI32(entry + kShapeLengthAt), b) || bits > 8 || bits % 2 != 0 ||
        kBVIDEntryHeadSize + a + b > length || !(bound == m_bound) || a < 2) {
        Release();
        return -1;
    }
    // The state section starts right after the 40-byte header.
    const char* state = entry + kBVIDEntryHeadSize;
    const uint32_t count = BVReadU16(state);
    // The element count must equal the one ReadShape built, so state and shape come from the same
    // tile layout.
    if (count == 0 || count != static_cast<uint32_t>(m_arrElements.GetSize()) ||
        2 + 4 * static_cast<uint64_t>(count) > a) {
        Release();
        return -1;
    }
    m_nTimestamp = BVReadU32(entry + kTimestampAt);
    m_nBits = bits;
    m_nRecvTime = BVReadU32(entry + kRecvTimeAt);
    // A state older than the newest timestamp seen by any package Read is refused, and the entity
    // is emptied.
    if (m_nTimestamp < CBVIDBinaryPackage::s_ulStateTimestamp.load()) {
        Release();
        return -1;
    }
    for (uint32_t j = 0; j < count; ++j) {
        uint64_t start = 0;
        uint64_t size = 0;
        // Any failing element empties the whole entity, so a later ReadState needs a fresh
        // ReadShape first.
        if (!TableRecord(state + 2, count, j, a, start, size) ||
            m_arrElements.GetData()[j]->ReadState(state + start, static_cast<unsigned long>(size), error, bits) != 0) {
            Release();
            return -1;
        }
    }
    return 0;
}

}  // namespace _tamsu_framework
