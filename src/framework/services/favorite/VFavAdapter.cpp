/*
 * Moves favourites out of the older file stores into the current favourites. ReadStore opens one
 * old store through the owned file storage and turns each binary record (through the FavRecords
 * readers) or JSON text into a bundle. MigrateStore adds those bundles under fresh keys from
 * NewKey, then deletes the old store, or removes every key it added when a step fails. TransData
 * first rewrites the route store's records in place, guarded by a version mark. All of these share
 * the one m_pStore, so each closes the store it opened before another is touched; Init must come
 * before a migration, as NewKey and MigrateStore use m_pFav.
 */
#include "services/favorite/VFavAdapter.h"

#include <cstdio>
#include <cstring>

#include "core/VComServer.h"
#include "services/LittleEndian.h"
#include "services/favorite/FavRecords.h"
#include "vos/VFile.h"
#include "vos/VMem.h"
#include "vos/VTime.h"

namespace _tamsu_framework {

using _tamsu_vi::CVFile;
using _tamsu_vi::CVMem;

namespace {

const char kPoiCache[] = "favpoicache";
const char kPathCache[] = "favpathcache";
const char kPoiJson[] = "fav_poi";
const char kPathJson[] = "fav_route";
const char kDataVersion[] = "data_version";
const char kFormatVersion[] = "dataformat_version";

// Keys that hold a version mark rather than a record; every loop over a store's keys skips them.
bool IsVersionMark(const CVString& key) { return key.Compare(kDataVersion) == 0 || key.Compare(kFormatVersion) == 0; }

// Follows the order of StoreKind (kBinaryPoi is 0); 3 and any other value name the JSON route
// store.
const char* StoreName(int kind) {
    switch (kind) {
        case 0:
            return kPoiCache;
        case 1:
            return kPathCache;
        case 2:
            return kPoiJson;
        default:
            return kPathJson;
    }
}

// Frees a value read from a store when it goes out of scope.
struct StoredBytes {
    // Filled by the store's GetKey and handed to CVMem::Deallocate on destruction, so a
    // StoredBytes declared in a loop body frees its value on every continue and break as well.
    char* data = nullptr;
    int length = 0;
    StoredBytes() = default;
    StoredBytes(const StoredBytes&) = delete;
    StoredBytes& operator=(const StoredBytes&) = delete;
    ~StoredBytes() { CVMem::Deallocate(data); }
};

// Whether copy holds every key of src, at every depth (a copy drops the keys
// whose values it could not make).
bool SameShape(const CVBundle& src, const CVBundle& copy) {
    // Unequal counts already prove a dropped key, so the per-key walk runs only for bundles of
    // equal size.
    if (src.GetCount() != copy.GetCount()) return false;
    CVArray<CVString> keys;
    src.GetKeys(keys);
    // When GetKeys cannot list every key, the shape cannot be proven, and the answer is false.
    if (keys.GetSize() != src.GetCount()) return false;
    for (int i = 0; i < keys.GetSize(); ++i) {
        if (src.GetType(keys[i]) != copy.GetType(keys[i])) return false;
        // The types already matched, so both sides hold a nested bundle here, and it is compared
        // at its own depth.
        if (src.GetType(keys[i]) == _tamsu_vi::CVBundleValue::kBundle &&
            !SameShape(*src.GetBundle(keys[i]), *copy.GetBundle(keys[i]))) {
            return false;
        }
        if (src.GetType(keys[i]) == _tamsu_vi::CVBundleValue::kBundleArray) {
            CVArray<CVBundle>* a = src.GetBundleArray(keys[i]);
            CVArray<CVBundle>* b = copy.GetBundleArray(keys[i]);
            if (a->GetSize() != b->GetSize()) return false;
            for (int j = 0; j < a->GetSize(); ++j) {
                if (!SameShape((*a)[j], (*b)[j])) return false;
            }
        }
    }
    return true;
}

}  // namespace

// m_pFav stays null until Init. Without the file storage, TransData and ReadStore answer 0 and
// MigrateStore answers 1, as if there were nothing to move.
CVFavAdapter::CVFavAdapter() : m_pStore(nullptr), m_pFav(nullptr) {
    void* out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(VI_DATASTORAGE_FILE_CLSID), CVString(VI_DATASTORAGE_FILE_IID), &out) ==
        V_S_OK) {
        m_pStore = static_cast<IVDataStorageInterface*>(out);
    }
}

CVFavAdapter::~CVFavAdapter() {
    if (m_pStore != nullptr) m_pStore->Release();
}

int CVFavAdapter::Init(IVFavriteInterface* favourites) {
    if (favourites == nullptr) return 0;
    m_pFav = favourites;
    return 1;
}

bool CVFavAdapter::StoreExists(const CVString& path, const char* name) {
    // The path is joined to the name as it stands, with no separator added; a store is the pair of
    // files base.idx and base.dat.
    CVString base = path + CVString(name);
    CVString idx = base + ".idx";
    CVString dat = base + ".dat";
    return CVFile::IsFileExist(idx.GetBuffer()) && CVFile::IsFileExist(dat.GetBuffer());
}

bool CVFavAdapter::OpenStore(const CVString& path, const char* name) {
    return m_pStore->Open(path, CVString(name), CVString("fifo"), 7, 100, 0x7fffffff) != 0;
}

int CVFavAdapter::TransData(const CVString& path) {
    if (m_pStore == nullptr || path.IsEmpty()) return 0;
    CVString base = path + CVString(kPathCache);
    CVString index = base + ".Index";
    CVString idx = base + ".idx";
    // Done before StoreExists, so that a store whose index still has the ".Index" name is found.
    if (CVFile::IsFileExist(index.GetBuffer())) CVFile::Rename(index.GetBuffer(), idx.GetBuffer());
    if (!StoreExists(path, kPathCache) || !OpenStore(path, kPathCache)) return 0;
    CVArray<CVString> keys;
    m_pStore->GetAll(keys);
    CVString mark(kFormatVersion);
    {
        StoredBytes version;
        // The mark must hold at least 4 bytes, read as a little-endian int32; 3002 means every
        // record is already in the current layout. Any other value, or no mark, makes every record
        // count as old.
        if (m_pStore->GetKey(mark, version.data, version.length) && version.length >= 4) {
            if (ReadI32LE(reinterpret_cast<const unsigned char*>(version.data)) == kCurrentPathFormat) {
                m_pStore->Close();
                return 1;
            }
        }
    }
    bool ok = true;
    for (int i = 0; ok && i < keys.GetSize(); ++i) {
        if (IsVersionMark(keys[i])) continue;
        StoredBytes old;
        if (!m_pStore->GetKey(keys[i], old.data, old.length)) continue;
        tagFavPathInfo record;
        // A record too short for the old layout is left for the reader to skip.
        if (!record.ReadOld(old.data, old.length)) continue;
        // kSize (1292) plus the bytes of any text the old record carried, so Write has all the
        // room it needs and never answers 0 here.
        const int size = record.GetSize();
        char* rewritten = static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(size), __FILE__, __LINE__));
        if (rewritten == nullptr) {
            ok = false;
            break;
        }
        // Zeroed so that no byte Write leaves untouched carries leftover memory into the store.
        std::memset(rewritten, 0, static_cast<size_t>(size));
        record.Write(rewritten, size);
        // The store never overwrites: the old bytes go back when the new ones
        // cannot be stored.
        if (!m_pStore->Remove(keys[i])) {
            ok = false;
        } else if (!m_pStore->SetKey(keys[i], rewritten, size)) {
            // Puts the old bytes back; a failure here also stops the loop, so the mark is not
            // written.
            m_pStore->SetKey(keys[i], old.data, old.length);
            ok = false;
        }
        CVMem::Deallocate(rewritten);
    }
    // The mark makes sure that no record is converted twice.
    if (ok) {
        // The store never overwrites, so any earlier mark is removed first; a missing mark is no
        // failure.
        m_pStore->Remove(mark);
        ok = m_pStore->SetKey(mark, static_cast<int>(kCurrentPathFormat)) != 0;
    }
    m_pStore->Close();
    return ok ? 1 : 0;
}

// Appends to out without clearing it. On success with keepOpen, the store stays open for the
// caller's Delete and Close.
int CVFavAdapter::ReadStore(const CVString& path, StoreKind kind, CVArray<CVBundle>& out, bool keepOpen) {
    if (m_pStore == nullptr || path.IsEmpty()) return 0;
    const char* name = StoreName(kind);
    if (!StoreExists(path, name) || !OpenStore(path, name)) return 0;
    CVArray<CVString> keys;
    if (!m_pStore->GetAll(keys)) {
        m_pStore->Close();
        return 0;
    }
    // A value the store lists but cannot hand out (no memory) fails the
    // read, so that the store is kept; a value that is not a record is
    // skipped.
    bool ok = true;
    for (int i = 0; ok && i < keys.GetSize(); ++i) {
        if (IsVersionMark(keys[i])) continue;
        CVBundle record;
        // JSON stores hold bundle texts; a text that does not parse is skipped, not counted as a
        // failure.
        if (kind == kJsonPoi || kind == kJsonPath) {
            CVString text;
            if (!m_pStore->GetKey(keys[i], text)) {
                ok = false;
                break;
            }
            if (!record.InitWithString(text)) continue;
        } else {
            StoredBytes bytes;
            if (!m_pStore->GetKey(keys[i], bytes.data, bytes.length)) {
                ok = false;
                break;
            }
            if (kind == kBinaryPoi) {
                tagFavPoiInfo poi;
                // ReadGen answers 0 for a value shorter than the record, and that value is
                // skipped.
                if (!poi.ReadGen(bytes.data, bytes.length)) continue;
                // False only when memory ran out while the bundle was built, which fails the whole
                // read.
                ok = poi.GetGenBundle(record);
            } else {
                tagFavPathInfo route;
                if (!route.ReadGen(bytes.data, bytes.length)) continue;
                ok = route.GetGenBundle(record);
            }
        }
        if (!ok) break;
        const int before = out.GetSize();
        out.Add(record);
        // The array must have grown by exactly one, the record must be whole, and its stored copy
        // must keep every key, or the read fails.
        ok = out.GetSize() == before + 1 && FavBundleIsWhole(record) && SameShape(record, out[before]);
    }
    // A failed read always closes the store; a successful one closes it unless keepOpen is set.
    if (!ok || !keepOpen) m_pStore->Close();
    return ok ? 1 : 0;
}

int CVFavAdapter::GetFavPOI(const CVString& path, CVArray<CVBundle>& out) { return ReadStore(path, kBinaryPoi, out); }

int CVFavAdapter::GetFavPath(const CVString& path, CVArray<CVBundle>& out) { return ReadStore(path, kBinaryPath, out); }

int CVFavAdapter::GetFavPOIDataBase(const CVString& path, CVArray<CVBundle>& out) {
    return ReadStore(path, kJsonPoi, out);
}

int CVFavAdapter::GetFavPathDataBase(const CVString& path, CVArray<CVBundle>& out) {
    return ReadStore(path, kJsonPath, out);
}

bool CVFavAdapter::NewKey(unsigned index, CVString& key) {
    // The tick plus the record's index, so the records of one run start from different numbers.
    // For example, tick 5000 and index 2 give "5002", and if "5002" is taken, "5003"; uint32_t
    // wraps on overflow.
    uint32_t number = V_GetTickCount() + index;
    for (;;) {
        char text[16];
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(number));
        key = CVString(text);
        if (key.IsEmpty()) return false;
        // Each added key is already in the favourites before the next one is made, so IsExist also
        // keeps the keys of one run apart.
        if (!m_pFav->IsExist(key)) return true;
        ++number;
    }
}

int CVFavAdapter::MigrateStore(const CVString& path, StoreKind kind) {
    // A missing store, or no file storage, counts as moved, so the callers go on to the next
    // store.
    if (m_pStore == nullptr || path.IsEmpty() || !StoreExists(path, StoreName(kind))) return 1;
    CVArray<CVBundle> records;
    // The old store stays open until its records are in, for the delete.
    if (!ReadStore(path, kind, records, true)) return 0;
    CVArray<CVString> added;
    bool ok = true;
    for (int i = 0; ok && i < records.GetSize(); ++i) {
        CVString key;
        ok = NewKey(static_cast<unsigned>(i), key);
        if (!ok) break;
        CVBundle value;
        CVBundle& record = records[i];
        bool whole;
        // Binary records are wrapped as Fav_Sync (the record plus addtimesec, the new key), an
        // empty Fav_Content and Fav_Type.
        if (kind == kBinaryPoi || kind == kBinaryPath) {
            const int fields = record.GetCount();
            record.SetString(CVString("addtimesec"), key);
            // A count grown by one shows that addtimesec was set.
            whole = record.GetCount() == fields + 1;
            value.SetBundle(CVString("Fav_Sync"), record);
            value.SetString(CVString("Fav_Content"), CVString(""));
            // Java reads the route kind from the type: 4 plus the record's kind.
            value.SetInt(CVString("Fav_Type"), kind == kBinaryPoi ? 1 : 4 + record.GetInt(CVString("epathtype")));
            CVBundle* sync = value.GetBundle(CVString("Fav_Sync"));
            // The wrapper must hold exactly its three keys, and its copy of the record must keep
            // every key.
            whole = whole && value.GetCount() == 3 && sync != nullptr && SameShape(record, *sync);
        } else {
            // JSON records already have the wrapped form; only Fav_Sync's addtimesec is replaced
            // by the new key, and a record without Fav_Sync is added as it is.
            CVBundle* sync = record.GetBundle(CVString("Fav_Sync"));
            if (sync != nullptr) sync->SetString(CVString("addtimesec"), key);
            value = record;
            whole = (sync == nullptr || sync->GetString(CVString("addtimesec")) != nullptr) && SameShape(record, value);
        }
        // In Load the favourites are the CVFavrite itself, whose Add stores the value as
        // serialized text.
        ok = whole && FavBundleIsWhole(value) && m_pFav->Add(key, value);
        if (ok) {
            const int before = added.GetSize();
            added.Add(key);
            // A key that cannot be remembered could not be taken back.
            if (added.GetSize() != before + 1) {
                m_pFav->Remove(key);
                ok = false;
            }
        }
    }
    // Gone when either of its files is gone: a store is read only whole.
    if (ok && !m_pStore->Delete()) ok = !StoreExists(path, StoreName(kind));
    // The old store was left open by ReadStore for the Delete, and is closed here whichever way
    // the migration went.
    m_pStore->Close();
    if (!ok) {
        // Take back what this store added: the store stays for the next Load.
        for (int i = 0; i < added.GetSize(); ++i) m_pFav->Remove(added[i]);
        return 0;
    }
    return 1;
}

// The JSON place store is tried only after the binary one moved; the answer is that of the JSON
// store.
int CVFavAdapter::FavPOIAdapter(const CVString& path) {
    if (m_pFav == nullptr) return 0;
    if (!MigrateStore(path, kBinaryPoi)) return 0;
    return MigrateStore(path, kJsonPoi);
}

// Load calls TransData first, so the binary route records are in the current layout that ReadGen
// expects.
int CVFavAdapter::FavPathAdapter(const CVString& path) {
    if (m_pFav == nullptr) return 0;
    if (!MigrateStore(path, kBinaryPath)) return 0;
    return MigrateStore(path, kJsonPath);
}

}  // namespace _tamsu_framework
