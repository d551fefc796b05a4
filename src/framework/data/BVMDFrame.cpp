// The offline storage frame: opening a city file, walking its index,
// reading and rewriting tiles.
#include "data/BVMDFrame.h"

#include <cstring>

#include "core/VSysConfigInterface.h"
#include "data/BVDBByteReader.h"
#include "data/BVDBEntiy.h"
#include "data/BVDEDataCfg.h"
#include "data/BVMDBinaryPackage.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::VDelete;
using _tamsu_vi::VFileSeekBegin;
using _tamsu_vi::VNew;

namespace {

// This is the settings key under which the running total of served stored bytes persists: Init
// reads it and LoadEntiy writes it.
const char kServedKey[] = "flaxsave";

// A kind without a suffix has no file, so LoadStorage fails for it.
const char* SuffixOf(int32_t kind) {
    switch (kind) {
        case 1:
            return ".dat";
        case 16:
            return ".b";
        case 256:
            return ".p";
        default:
            return nullptr;
    }
}

// The cache key of the tier above depth (1 block set, 2 block, 3 parcel):
// the tier position and the first depth cell indices, all else default.
CBVDBID KeyOf(const CBVDBID& id, int depth) {
    // For example, depth 2 with cells {5,7,9,3} gives a key holding only cells 5 and 7, so every
    // tile under that block shares the block's cache entry.
    CBVDBID key;
    key.m_tierDepth = static_cast<uint8_t>(depth);
    key.m_tier = id.m_tier;
    for (int i = 0; i < depth; ++i) key.m_cell[i] = id.m_cell[i];
    return key;
}

// Header length of a stored record of version, 0 for an unknown version.
unsigned long HeadOf(int32_t version) { return version == 1000 ? 16 : version == 2000 ? 48 : 0; }

// The stored size of a record head (16 bytes at least), 0 when its version
// or sizes are invalid.
uint32_t StoredSize(const char* head) {
    // The head is laid out as an int32 version at offset 4, the unpacked size at 8 and the packed
    // size at 12, where 0 means not packed.
    const uint32_t unpacked = BVReadU32(head + 8);
    const uint32_t packed = BVReadU32(head + 12);
    // Worked example: unpacked 100 with packed 60 gives 60, packed 0 gives 100, and packed 120
    // gives 0 because packing must shrink the data.
    if (HeadOf(BVReadI32(head + 4)) == 0 || unpacked == 0 || (packed != 0 && packed >= unpacked)) return 0;
    return packed != 0 ? packed : unpacked;
}

}  // namespace

// Kind 0 has no suffix, so LoadStorage opens nothing until the kind is set.
CBVMDFrame::CBVMDFrame()
    : m_nFlag(0), m_nKind(0), m_pCfg(nullptr), m_pBuffer(nullptr), m_pKept{}, m_nServed(0), m_pLayers(nullptr) {}

CBVMDFrame::~CBVMDFrame() {
    // Release leaves m_nServed alone, so the served total survives reloads and re-Init; only
    // destruction zeroes it here.
    m_nServed = 0;
    Release();
}

int CBVMDFrame::Init(const CVString& root, int cacheSize, CBVDBBuffer* buffer, CBVDEDataCfg* cfg) {
    if (root.IsEmpty() || buffer == nullptr || cacheSize < 0) return 0;
    Release();
    m_strRoot = root;
    m_pBuffer = buffer;
    // Any failure here undoes the assignments above through Release.
    if (!m_cache.Init(cacheSize)) {
        Release();
        return 0;
    }
    // The served total resumes from settings; when the key is absent it keeps its current value.
    if (IVSysConfigInterface* sys = IVSysConfigInterface::GetInstance()) {
        CVString key(kServedKey);
        int served = 0;
        if (sys->GetKey(key, served)) m_nServed = static_cast<uint32_t>(served);
    }
    // cfg may be null; ServerVersion then fails, and Update writes nothing.
    m_pCfg = cfg;
    return 1;
}

// Clearing the name makes the next LoadStorage reopen the file even for the same city.
void CBVMDFrame::Release() {
    m_strName.Empty();
    m_nFlag = 0;
    m_file.Close();
    m_cache.Release();
    FreeKept();
    m_info.Release();
    // The array only points into m_pLayers, so it is emptied before that block is freed.
    m_arrLayers.RemoveAll();
    VDelete(m_pLayers);
    m_pLayers = nullptr;
}

// There is one kept slot per tier (tier-1). A newer refused record of the same tier frees the
// older one.
void CBVMDFrame::Keep(int tier, CBVDBBase* record) {
    if (m_pKept[tier] != nullptr) VDelete(m_pKept[tier]);
    m_pKept[tier] = record;
}

void CBVMDFrame::FreeKept() {
    for (CBVDBBase*& kept : m_pKept) {
        if (kept != nullptr) VDelete(kept);
        kept = nullptr;
    }
}

// The bytes come from the scratch buffer and are not owned by the caller. A seek landing elsewhere
// or a short read gives null.
const char* CBVMDFrame::ReadAt(long offset, unsigned long count) {
    if (offset < 0 || count == 0 || m_file.Seek(offset, VFileSeekBegin) != offset) return nullptr;
    char* data = static_cast<char*>(m_pBuffer->Allocate(count));
    if (data == nullptr || m_file.Read(data, count) != count) return nullptr;
    return data;
}

// The flush result counts as well as the write, so a record is reported written only when both
// succeed.
bool CBVMDFrame::WriteAt(long offset, const void* data, unsigned long count) {
    if (offset < 0 || m_file.Seek(offset, VFileSeekBegin) != offset) return false;
    const bool written = m_file.Write(data, count) == count;
    return m_file.Flush() == 0 && written;
}

// For the same name the file is not reopened; the answer is whether it is open. A name whose Open
// failed therefore keeps answering 0 until another name is loaded.
int CBVMDFrame::LoadStorage(const CVString& name, int flag) {
    if (name == m_strName) return m_file.IsOpened();
    Release();
    m_strName = name;
    m_nFlag = flag;
    const char* suffix = SuffixOf(m_nKind);
    if (suffix == nullptr || name.IsEmpty()) return 0;
    CVString path = m_strRoot + name + CVString(suffix);
    if (!m_file.Open(path, 4)) return 0;
    // The info block at offset 0 gives the layer count and each layer's head offset.
    const char* head = ReadAt(0, kBVMDInfoLength);
    bool ok = head != nullptr && m_info.Read(head, kBVMDInfoLength) == kBVMDInfoLength;
    const int count = ok ? m_info.GetLayerCount() : 0;
    if (ok && count > 0) {
        // Layers live in one block, and m_arrLayers points into it in layer order, so a tile's
        // m_tier indexes both.
        m_pLayers = VNew<CBVMDLayer>(count, __FILE__, __LINE__);
        ok = m_pLayers != nullptr;
    }
    for (int i = 0; ok && i < count; ++i) {
        CBVMDLayer* layer = &m_pLayers[i];
        const char* bytes = ReadAt(m_info.GetIdxLayer(i)->m_nOffset, kBVMDLayerHeadLength);
        ok = bytes != nullptr && layer->ReadHead(bytes, kBVMDLayerHeadLength) == kBVMDLayerHeadLength;
        // An empty table reads nothing: every lookup in it finds no entry.
        if (ok && layer->GetDataLength() != 0) {
            bytes = ReadAt(layer->m_nTableOffset, layer->GetDataLength());
            ok = bytes != nullptr && layer->ReadData(bytes, layer->GetDataLength()) == layer->GetDataLength();
        }
        if (ok) {
            const int before = m_arrLayers.GetSize();
            m_arrLayers.Add(layer);
            // Add can fail to grow the array; the size check turns that into a failed load.
            ok = m_arrLayers.GetSize() == before + 1;
        }
    }
    // Release clears the name, so unlike a failed Open, a bad index is read again on the next
    // call.
    if (!ok) {
        Release();
        return 0;
    }
    return 1;
}

// Maps the query rectangle at level to tile ids through the layer's grid; Walk accepts the answer
// only when it is exactly one id.
int CBVMDFrame::LoadIDTab(uint16_t level, const CVRect* rect, CVArray<CBVDBID>& ids) {
    ids.RemoveAll();
    if (rect == nullptr || rect->IsRectEmpty() || m_info.GetLayerCount() == 0) return 0;
    uint16_t index = 0, first = 0, dataLevel = 0;
    // An index beyond the layers that loaded gives no ids.
    if (!m_info.GetLayer(level, index, first, dataLevel) || index >= m_arrLayers.GetSize()) return 0;
    const CBVMDLayer* layer = m_arrLayers[index];
    CVRect world(m_info.m_gridBound[0], m_info.m_gridBound[3], m_info.m_gridBound[2], m_info.m_gridBound[1]);
    if (world.IsRectEmpty()) return 0;
    // There are eight dimension bytes, columns then rows for each of the four tiers; FillTier
    // reads them at 2*tier and 2*tier+1.
    const uint8_t* d = layer->m_dims;
    return CBVMDID_GetID(level, rect, index, first, dataLevel, level, &world, d[0], d[1], d[2], d[3], d[4], d[5], d[6],
                         d[7], ids);
}

// Reads the tier's index array at the upper entry's offset, sized columns by rows with 4 bytes per
// entry, and caches it under the tier key. On failure lower is freed here, so callers never free
// it.
bool CBVMDFrame::FillTier(const CBVDBID* id, const int32_t* entry, int tier, CBVMDIdxArray* lower) {
    if (lower == nullptr) return false;
    const CBVMDLayer& layer = *m_arrLayers[id->m_tier];
    const uint8_t columns = layer.m_dims[2 * tier], rows = layer.m_dims[2 * tier + 1];
    const char* bytes = lower->Init(columns, rows, 4) ? ReadAt(*entry, lower->GetLength()) : nullptr;
    if (bytes == nullptr || lower->Read(bytes, lower->GetLength()) != lower->GetLength()) {
        VDelete(lower);
        return false;
    }
    // The file offset is kept so that Update can rewrite one entry in place at offset plus 4 times
    // cell.
    lower->m_nFileOffset = *entry;
    // The cache owns what it takes; a record it refuses (a cache of size 0,
    // no memory) serves this walk and is freed at the next.
    if (!m_cache.Push(KeyOf(*id, tier), lower)) Keep(tier - 1, lower);
    return true;
}

// The tier-1 cell picks the entry in the upper array, and -1 marks absence. For example, tier 2
// with cells {5,7,...} reads entry 7 of the block set.
const int32_t* CBVMDFrame::UpperEntry(const CBVDBID* id, const void* upper, int tier) const {
    if (id == nullptr || upper == nullptr || !m_file.IsOpened() || id->m_tier >= m_arrLayers.GetSize()) {
        return nullptr;
    }
    const int32_t cell = id->m_cell[tier - 1];
    if (cell < 0) return nullptr;
    const int32_t* entry = tier == 1
                               ? static_cast<const CBVMDLayer*>(upper)->GetAt(static_cast<unsigned long>(cell))
                               : static_cast<const CBVMDIdxArray*>(upper)->GetAt(static_cast<unsigned long>(cell));
    return entry == nullptr || *entry == -1 ? nullptr : entry;
}

// The three overloads differ only in tier and type. Each allocates the lower record only when the
// upper entry exists.
int CBVMDFrame::LoadIndex(const CBVDBID* id, const CBVMDLayer* layer, CBVMDIdxBlockSet*& out) {
    const int32_t* entry = UpperEntry(id, layer, 1);
    CBVMDIdxBlockSet* lower = entry != nullptr ? VNew<CBVMDIdxBlockSet>(1, __FILE__, __LINE__) : nullptr;
    out = FillTier(id, entry, 1, lower) ? lower : nullptr;
    return out != nullptr ? 1 : 0;
}

int CBVMDFrame::LoadIndex(const CBVDBID* id, const CBVMDIdxBlockSet* set, CBVMDIdxBlock*& out) {
    const int32_t* entry = UpperEntry(id, set, 2);
    CBVMDIdxBlock* lower = entry != nullptr ? VNew<CBVMDIdxBlock>(1, __FILE__, __LINE__) : nullptr;
    out = FillTier(id, entry, 2, lower) ? lower : nullptr;
    return out != nullptr ? 1 : 0;
}

int CBVMDFrame::LoadIndex(const CBVDBID* id, const CBVMDIdxBlock* block, CBVMDIdxParcel*& out) {
    const int32_t* entry = UpperEntry(id, block, 3);
    CBVMDIdxParcel* lower = entry != nullptr ? VNew<CBVMDIdxParcel>(1, __FILE__, __LINE__) : nullptr;
    out = FillTier(id, entry, 3, lower) ? lower : nullptr;
    return out != nullptr ? 1 : 0;
}

// FreeKept frees records the cache refused on the previous walk, so a kept parcel returned by Walk
// lives only until the next Walk.
bool CBVMDFrame::Walk(const CVString& name, int flag, uint16_t level, const CVRect* rect, CBVDBID& tile,
                      CBVMDIdxParcel*& parcel) {
    parcel = nullptr;
    FreeKept();
    CVArray<CBVDBID> ids;
    // A rectangle that maps to zero or several tiles is not answered.
    if (!LoadStorage(name, flag) || !LoadIDTab(level, rect, ids) || ids.GetSize() != 1) return false;
    tile = ids[0];
    // Deepest cached tier first, so that a warm index reads nothing.
    parcel = static_cast<CBVMDIdxParcel*>(m_cache.Query(KeyOf(tile, 3)));
    if (parcel != nullptr) return true;
    CBVMDIdxBlock* block = static_cast<CBVMDIdxBlock*>(m_cache.Query(KeyOf(tile, 2)));
    if (block == nullptr) {
        CBVMDIdxBlockSet* set = static_cast<CBVMDIdxBlockSet*>(m_cache.Query(KeyOf(tile, 1)));
        // m_tier is checked against the layer count before it indexes the array.
        if (set == nullptr &&
            (tile.m_tier >= m_arrLayers.GetSize() || !LoadIndex(&tile, m_arrLayers[tile.m_tier], set))) {
            return false;
        }
        if (!LoadIndex(&tile, set, block)) return false;
    }
    return LoadIndex(&tile, block, parcel) == 1;
}

int CBVMDFrame::LoadEntiy(const CBVDBID* id, const CBVMDIdxParcel* parcel, CBVDBEntiy*& out) {
    out = nullptr;
    if (parcel == nullptr || id == nullptr || !m_file.IsOpened() || id->m_tier >= m_arrLayers.GetSize() ||
        id->m_cell[3] < 0) {
        return 0;
    }
    const int32_t* entry = parcel->GetAt(static_cast<unsigned long>(id->m_cell[3]));
    if (entry == nullptr || *entry == -1) return 0;
    // Entry 0 marks a tile with no bytes in the file. A single zero byte is unpacked instead,
    // without reading.
    if (*entry == 0) {
        const char marker = 0;
        out = UnpackStoredEntity(&marker, 1, id, nullptr);
        return out != nullptr ? 1 : 0;
    }
    const long at = *entry;
    const long fileLength = m_file.GetLength();
    if (at < 0 || at >= fileLength) return 0;
    // One read of a whole chunk serves the usual record; one that is longer
    // or lies near the end of the file is read again by its exact size.
    const unsigned long available = static_cast<unsigned long>(fileLength - at);
    const unsigned long chunk = available < kBVMDChunk ? available : kBVMDChunk;
    // Fewer than 16 bytes cannot hold the head that StoredSize reads.
    if (chunk < 16) return 0;
    const char* record = ReadAt(at, chunk);
    if (record == nullptr) return 0;
    const uint32_t stored = StoredSize(record);
    const unsigned long head = HeadOf(BVReadI32(record + 4));
    if (stored == 0) return 0;
    // Worked example: a version 2000 record with 300 stored bytes needs 48+300=348 bytes. When the
    // chunk is shorter, a second read of exactly 348 bytes follows.
    const uint64_t whole = static_cast<uint64_t>(head) + stored;
    // The 64-bit sum cannot overflow, and a record that runs past the end of the file is refused.
    if (whole > available) return 0;
    if (whole > chunk) {
        record = ReadAt(at, static_cast<unsigned long>(whole));
        if (record == nullptr) return 0;
    }
    out = UnpackStoredEntity(record, static_cast<unsigned long>(whole), id, &m_unpack);
    if (out == nullptr) return 0;
    // Only bytes actually read from a record count. The total is written to settings after each
    // served tile.
    m_nServed += stored;
    if (IVSysConfigInterface* sys = IVSysConfigInterface::GetInstance()) {
        CVString key(kServedKey);
        sys->SetKey(key, static_cast<unsigned long>(m_nServed));
    }
    return 1;
}

CBVDBEntiy* CBVMDFrame::Query(const CVString& name, int flag, uint16_t level, const CVRect* rect) {
    CBVDBID tile;
    CBVMDIdxParcel* parcel = nullptr;
    CBVDBEntiy* entity = nullptr;
    if (Walk(name, flag, level, rect, tile, parcel)) LoadEntiy(&tile, parcel, entity);
    return entity;
}

// Unlike LoadEntiy, entry 0 counts as absent here: only tiles with stored bytes in the file answer
// 1.
int CBVMDFrame::IsExisted(const CVString& name, int flag, uint16_t level, const CVRect* rect) {
    CBVDBID tile;
    CBVMDIdxParcel* parcel = nullptr;
    if (!Walk(name, flag, level, rect, tile, parcel) || tile.m_cell[3] < 0) return 0;
    const int32_t* entry = parcel->GetAt(static_cast<unsigned long>(tile.m_cell[3]));
    return entry != nullptr && *entry != -1 && *entry != 0 ? 1 : 0;
}

// Gives the version that the configuration's server data lists for this city and this frame's
// kind.
bool CBVMDFrame::ServerVersion(const CVString& name, int32_t& version) const {
    if (m_pCfg == nullptr) return false;
    const CBVDCUserdatRecord* record = m_pCfg->m_userdat.GetAt(name);
    if (record == nullptr) return false;
    switch (m_nKind) {
        case 1:
            version = record->m_server.m_nVersion;
            return true;
        case 16:
            version = record->m_server.m_nBakVersion;
            return true;
        case 256:
            version = record->m_server.m_nLabVersion;
            return true;
        default:
            return false;
    }
}

// len > 0 writes a new record, -2 restamps the stored record's version, and -1 sets the entry to
// 0. Other values, and 0 for a tile with a record, answer 0.
int CBVMDFrame::Update(const CVString& name, int flag, const CBVDBID* id, const unsigned char* data, long len) {
    if (name.IsEmpty() || data == nullptr || id == nullptr) return 0;
    // Only whole version 2000 records carry the version field at 16; any
    // other record would have its tile data or what follows it overwritten.
    if (len > 0 && (len < 48 || BVReadI32(reinterpret_cast<const char*>(data) + 4) != 2000)) return 0;
    CBVDBID tile;
    CBVMDIdxParcel* parcel = nullptr;
    if (!Walk(name, flag, id->m_level, &id->m_bound, tile, parcel) || tile.m_cell[3] < 0) return 0;
    const unsigned long cell = static_cast<unsigned long>(tile.m_cell[3]);
    const int32_t* found = parcel->GetAt(cell);
    if (found == nullptr || *found == -1) return 0;
    const int32_t entry = *found;
    int32_t version = 0;
    if (!ServerVersion(name, version)) return 0;
    // This is the file position of the tile's 4-byte entry within its parcel array.
    const long entryAt = static_cast<long>(parcel->m_nFileOffset) + 4 * static_cast<long>(cell);
    char head[48];
    // The head keeps bytes 0..15 of the new record; bytes 16..47 become the server version
    // followed by zeros.
    if (len > 0) {
        std::memcpy(head, data, sizeof head);
        std::memset(head + 16, 0, 32);
        std::memcpy(head + 16, &version, sizeof version);
    }
    // Writes the new record at offset: its fixed head, then the rest.
    auto writeRecord = [&](long offset) {
        return WriteAt(offset, head, sizeof head) &&
               (len == 48 || WriteAt(offset + 48, data + 48, static_cast<unsigned long>(len - 48)));
    };
    // A record that does not fit in place goes to the end of the file, and the entry is repointed
    // on disk and in the cached parcel. An end past INT32_MAX cannot be stored in an entry.
    auto appendRecord = [&]() {
        const long end = m_file.SeekToEnd();
        if (end <= 0 || end > INT32_MAX || !writeRecord(end)) return 0;
        const int32_t moved = static_cast<int32_t>(end);
        if (!WriteAt(entryAt, &moved, sizeof moved)) return 0;
        parcel->SetAt(cell, moved);
        return 1;
    };
    // Entry 0 has no old record: a command succeeds with nothing to change, and a new record is
    // appended.
    if (entry == 0) return len <= 0 ? 1 : appendRecord();
    const long fileLength = m_file.GetLength();
    if (entry < 0 || entry >= fileLength) return 0;
    const unsigned long available = static_cast<unsigned long>(fileLength - entry);
    // Up to 48 bytes of the old head are read; fewer than 16 available is refused after the read.
    const char* old = ReadAt(entry, available < 48 ? available : 48);
    if (available < 16 || old == nullptr) return 0;
    const int32_t oldVersion = BVReadI32(old + 4);
    const uint32_t oldStored = StoredSize(old);
    if (oldStored == 0 || HeadOf(oldVersion) > available) return 0;
    if (len > 0) {
        // The record is written in place when it fits the old one's space. For example, an old
        // 2000 record storing 300 bytes has 348 bytes, so a new 340-byte record overwrites it and
        // a 400-byte one is appended.
        if (static_cast<uint64_t>(len) <= HeadOf(oldVersion) + static_cast<uint64_t>(oldStored)) {
            return writeRecord(entry) ? 1 : 0;
        }
        return appendRecord();
    }
    // The old record is kept, and only its version field is restamped with the server version;
    // this applies only to version 2000 heads.
    if (len == -2) {
        if (oldVersion != 2000) return 0;
        std::memcpy(head, old, sizeof head);
        std::memset(head + 16, 0, 32);
        std::memcpy(head + 16, &version, sizeof version);
        return WriteAt(entry, head, sizeof head) ? 1 : 0;
    }
    // The old bytes stay in the file but are no longer reached; the tile then reads as the zero
    // marker.
    if (len == -1) {
        const int32_t none = 0;
        if (!WriteAt(entryAt, &none, sizeof none)) return 0;
        parcel->SetAt(cell, 0);
        return 1;
    }
    return 0;
}

}  // namespace _tamsu_framework
