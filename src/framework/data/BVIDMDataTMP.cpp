/*
 * Reads indoor tiles back from the on-disk store of the vector map store it extends, and cuts one
 * building's floor plan out of a stored tile record. IsExisted checks a key and, with the version
 * check on, the stored record's versions. Query unpacks a record and reads it into a new entity;
 * unless the whole tile is wanted, it hands the unpacked bytes to BVIDMFindFloorPlan. That
 * function walks the layer heads, the set table and each set's size table down to LookAtBuilding.
 * Both methods read the storage under the store mutex, and StoredValue frees each value they read.
 */
#include "data/BVIDMDataTMP.h"

#include "core/VDataStorageInterface.h"
#include "data/BVDBByteReader.h"
#include "data/BVDBEntiy.h"
#include "data/BVDBID.h"
#include "data/BVMDBinaryPackage.h"
#include "data/BVMDCache.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::CVMem;
using _tamsu_vi::CVMutexLock;
using _tamsu_vi::VDelete;
using _tamsu_vi::VNew;

std::atomic<int32_t> g_shouldCancelIDMHttp{0};

// There is no floor 0, so floors above ground shift down by one. Example with below 2 and above 3:
// floor -2 gives 0, -1 gives 1, 1 gives 2 and 3 gives 4. Floor 4 gives 5, which is not below 5, so
// it answers -1; floor -3 gives -1 as well.
int BVIDMFloorIndex(int floor, int below, int above) {
    if (floor == 0 || below < 0 || above < 0) return -1;
    const int index = floor > 0 ? floor + below - 1 : floor + below;
    return index >= 0 && index < below + above ? index : -1;
}

namespace {

// The outcome of looking at one building object for the wanted floor.
enum class Building { kOther, kNoPlan, kPlan };

// One building object of object bytes: its description head (name length
// byte n, n name bytes, key x and y, the bound, floors below and above: n +
// 29 bytes), its floor table and the floor plans, all within the object.
Building LookAtBuilding(const char* object, uint64_t size, int32_t x, int32_t y, int floor, const char*& plan,
                        unsigned long& planLength) {
    if (size < 1) return Building::kOther;
    // The head is one length byte, n name bytes and 28 bytes after the name: x at +0, y at +4,
    // below at +24 and above at +26 from the key.
    const uint64_t head = 29 + static_cast<uint8_t>(object[0]);
    if (head > size) return Building::kOther;
    const char* key = object + 1 + static_cast<uint8_t>(object[0]);
    if (BVReadI32(key) != x || BVReadI32(key + 4) != y) return Building::kOther;
    const uint16_t below = BVReadU16(key + 24);
    const uint16_t above = BVReadU16(key + 26);
    const uint16_t floors = static_cast<uint16_t>(below + above);
    const uint64_t tableEnd = head + 2 * static_cast<uint64_t>(floors);
    if (tableEnd > size) return Building::kNoPlan;
    // Floor counts above 32767 turn negative as int16 and make BVIDMFloorIndex answer -1. The
    // index is also checked against floors, the length the table was bounded with.
    const int index = BVIDMFloorIndex(floor, static_cast<int16_t>(below), static_cast<int16_t>(above));
    if (index < 0 || index >= floors) return Building::kNoPlan;
    // Plan offsets count from the end of the floor table, and the last floor's plan runs to the
    // object's end. Example: head 35 and 3 floors give tableEnd 41; with offsets 0, 10 and 25,
    // index 1 spans bytes 51 to 66.
    const uint64_t start = tableEnd + BVReadU16(object + head + 2 * static_cast<uint64_t>(index));
    const uint64_t end =
        index + 1 < floors ? tableEnd + BVReadU16(object + head + 2 * static_cast<uint64_t>(index + 1)) : size;
    // A plan must lie within its building object.
    if (start >= end || end > size) return Building::kNoPlan;
    plan = object + start;
    planLength = static_cast<unsigned long>(end - start);
    return Building::kPlan;
}

// The look-up itself; plan and planLength may be set when it fails.
bool FindFloorPlan(const char* record, unsigned long length, int32_t x, int32_t y, int floor, const char*& plan,
                   unsigned long& planLength) {
    if (record == nullptr || length == 0) return false;
    const uint64_t len = length;
    // Byte 0 holds the layer count. Three-byte layer heads follow (the third byte is the object
    // type), then 8 bytes per set, whose last 4 bytes give the set's start offset.
    const int layers = static_cast<uint8_t>(record[0]);
    const uint64_t headsEnd = 1 + 3 * static_cast<uint64_t>(layers);
    if (headsEnd > len) return false;
    // The first pass sums every layer's set count so the whole set table is bounded before any
    // entry is read. A negative count marks the record as malformed.
    uint64_t sets = 0;
    for (int i = 0; i < layers; ++i) {
        const long n = CBVDBGeoLayer::HeadSetCount(record + 1 + 3 * i);
        if (n < 0) return false;
        sets += static_cast<uint64_t>(n);
    }
    const uint64_t tableEnd = headsEnd + 8 * sets;
    if (tableEnd > len) return false;
    Building outcome = Building::kOther;
    uint64_t j = 0;
    for (int i = 0; i < layers; ++i) {
        const uint64_t layerSets = static_cast<uint64_t>(CBVDBGeoLayer::HeadSetCount(record + 1 + 3 * i));
        const bool buildings = static_cast<uint8_t>(record[1 + 3 * i + 2]) == BVDB_GEOOBJ_DESCRIPTION;
        // Sets of layers that are not buildings are skipped, but j still advances, so j stays the
        // index into the record-wide set table.
        for (uint64_t s = 0; s < layerSets; ++s, ++j) {
            if (!buildings) continue;
            const uint64_t begin = BVReadU32(record + headsEnd + 8 * j + 4);
            // A set runs to the next set's start; the last set runs to the record's end.
            const uint64_t end = j + 1 < sets ? BVReadU32(record + headsEnd + 8 * (j + 1) + 4) : len;
            if (begin > end || end > len || end - begin < 2) return false;
            // The set's size table places each building object.
            const char* payload = record + begin;
            // A set holds a 2-byte object count, one 2-byte size per object, and then the objects
            // back to back.
            const uint64_t count = BVReadU16(payload);
            uint64_t at = 2 + 2 * count;
            if (at > end - begin) return false;
            for (uint64_t k = 0; k < count; ++k) {
                const uint64_t size = BVReadU16(payload + 2 + 2 * k);
                if (at + size > end - begin) return false;
                const char* candidate = nullptr;
                unsigned long candidateLength = 0;
                const Building b = LookAtBuilding(payload + at, size, x, y, floor, candidate, candidateLength);
                // A later building with the same key replaces the answer.
                if (b != Building::kOther) {
                    outcome = b;
                    plan = candidate;
                    planLength = candidateLength;
                }
                at += size;
            }
        }
    }
    // A later matching building without the floor overrides an earlier plan, so only the last
    // building with the key counts.
    return outcome == Building::kPlan;
}

}  // namespace

bool BVIDMFindFloorPlan(const char* record, unsigned long length, int32_t x, int32_t y, int floor, const char*& plan,
                        unsigned long& planLength) {
    // The outputs are cleared on entry and again on failure, so a failed look-up never leaves a
    // partial plan behind.
    plan = nullptr;
    planLength = 0;
    if (FindFloorPlan(record, length, x, y, floor, plan, planLength)) return true;
    plan = nullptr;
    planLength = 0;
    return false;
}

namespace {

// A value read from the storage, freed with it.
struct StoredValue {
    char* data = nullptr;
    int length = 0;
    ~StoredValue() { CVMem::Deallocate(data); }
};

}  // namespace

CBVIDMDataTMP::CBVIDMDataTMP() : m_pGeneralCache(nullptr) { m_nDescription = kBVIDMDescribe; }

int CBVIDMDataTMP::Init(const CVString& root, const CVString& past, CBVDEDataCfg* cfg, CBVDBBuffer* buffer,
                        CBVIDMCache* cache, int memCount, int fileCount, int fileBytes) {
    if (cache == nullptr) return 0;
    m_nDescription = kBVIDMDescribe;
    // The cache is stored only once Open succeeds.
    if (!Open(root, past, cfg, buffer, memCount, fileCount, fileBytes)) return 0;
    m_pGeneralCache = cache;
    return 1;
}

int CBVIDMDataTMP::IsExisted(CBVDBID* id) {
    CVString key;
    if (id == nullptr || Storage() == nullptr || !KeyOf(*id, key)) return 0;
    const uint32_t current = CurrentVersion();
    CVMutexLock lock(StoreMutex());
    // With the version check off, only the key's presence counts, and the value is never read.
    if (VersionCheck() == 0) return Storage()->IsExist(key) ? 1 : 0;
    StoredValue value;
    if (!Storage()->GetKey(key, value.data, value.length) || value.data == nullptr) return 0;
    // Too short for a record: the marker of a tile holding nothing.
    if (value.length <= 15) return 2;
    // A record starts with the 4-byte data version, followed by the 4-byte record version that
    // must be 1000.
    const uint32_t stored = BVReadU32(value.data);
    if (stored != current) {
        id->m_version = static_cast<int32_t>(stored);
        return 0;
    }
    return BVReadI32(value.data + 4) == 1000 ? 1 : 0;
}

CBVDBEntiy* CBVIDMDataTMP::Query(const CBVDBID* id, int whole, const CBVDBIDMIndex* index) {
    CVString key;
    if (id == nullptr || !KeyOf(*id, key) || (whole == 0 && index == nullptr)) return nullptr;
    CVMutexLock lock(StoreMutex());
    if (Storage() == nullptr) return nullptr;
    StoredValue value;
    if (!Storage()->GetKey(key, value.data, value.length) || value.data == nullptr || value.length <= 0) {
        return nullptr;
    }
    // A single zero byte is the empty-tile marker. Any other value needs at least 16 bytes and
    // record version 1000.
    const bool marker = value.length == 1 && value.data[0] == 0;
    if (!marker && (value.length < 16 || BVReadI32(value.data + 4) != 1000)) return nullptr;
    // A record is dropped for what it holds, never for memory running out.
    // The readers answer both alike; a corrupt record fails every time, so
    // one that fails twice (neither time for want of memory) goes.
    const char* record = nullptr;
    uint32_t size = 0;
    CBVDBEntiy* tile = nullptr;
    bool noMemory = false;
    // There are at most two attempts, and a shortage of memory ends them at once. Kind 0 is a
    // failed unpack, and kind 2 is the empty marker.
    for (int attempt = 0; attempt < 2 && tile == nullptr && !noMemory; ++attempt) {
        int32_t version = 0;
        const int kind = UnpackStoredRecord(value.data, static_cast<unsigned long>(value.length), Buffer(), record,
                                            size, version, &noMemory);
        if (kind == 0) continue;
        tile = VNew<CBVDBEntiy>(1, __FILE__, __LINE__);
        // A failed allocation returns without removing the key.
        if (tile == nullptr) return nullptr;
        tile->SetID(*id);
        if (kind == 2) {
            tile->m_bEmpty = 1;
            return tile;
        }
        // Read must consume exactly size bytes; otherwise the entity is dropped and the next
        // attempt unpacks again.
        if (tile->Read(record, size, 1000) != size) {
            VDelete(tile);
            tile = nullptr;
        }
    }
    if (tile == nullptr) {
        if (!noMemory) Storage()->Remove(key);
        return nullptr;
    }
    if (whole != 0) return tile;
    // For a floor query, the whole-tile entity only proves the record reads; the plan is then cut
    // from the same unpacked bytes.
    VDelete(tile);
    const char* plan = nullptr;
    unsigned long planLength = 0;
    if (!BVIDMFindFloorPlan(record, size, index->m_x, index->m_y, index->m_floor, plan, planLength)) return nullptr;
    // A plan that fails to read twice gets the whole key removed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        CBVDBEntiy* floor = VNew<CBVDBEntiy>(1, __FILE__, __LINE__);
        if (floor == nullptr) return nullptr;
        floor->SetID(*id);
        if (floor->Read(plan, planLength, 1000) == planLength) return floor;
        VDelete(floor);
    }
    Storage()->Remove(key);
    return nullptr;
}

int CBVIDMDataTMP::OnCommand(int32_t action, void* in, void** /*out*/) {
    switch (action) {
        case EBVIDM_ACTION_TEMPORY_SETUPDATE:
            // in points to the int flag that turns the version check on or off.
            return in != nullptr ? OnTemporySetUpdate(*static_cast<int*>(in)) : 0;
        case EBVIDM_ACTION_TEMPORY_GETSIZE:
            return OnTemporyGetSize();
        case EBVIDM_ACTION_TEMPORY_CLEAN:
            return OnTemporyClean();
        case EBVIDM_ACTION_TEMPORY_SAVE:
            return OnTemporySave();
        default:
            return 0;
    }
}

int CBVIDMDataTMP::OnTemporyClean() {
    // The base store is cleaned first, and its result is the answer.
    const int done = CBVMDDataTMP::OnTemporyClean();
    if (m_pGeneralCache != nullptr) m_pGeneralCache->Release();
    return done;
}

}  // namespace _tamsu_framework
