// City directory and hot-city list.
#include "data/BVDCDirectory.h"

#include <cstdio>

#include "com/util/json/cJSON.h"
#include "data/BVDBUrl.h"
#include "data/BVDCFileText.h"
#include "vos/VFile.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::cJSON;
using _tamsu_vi::CVFile;
using _tamsu_vi::CVMem;
using _tamsu_vi::CVMutexLock;

namespace {

// Mission names; the file names below are the live files in the configuration directory.
const char kDirectoryName[] = "DVDirectory";
const char kHotcityName[] = "DVHotcity";
const char kDirectoryFile[] = "DVDirectory.cfg";
const char kHotcityFile[] = "DVHotcity.cfg";

// Reads an optional number member: false, with value untouched, when the member is missing or not
// a number, so callers can leave defaults in place. A fractional number gives cJSON's valueint.
bool Number(cJSON* object, const char* name, int32_t& value) {
    cJSON* item = _tamsu_vi::cJSON_GetObjectItem(object, name);
    if (item == nullptr || item->type != _tamsu_vi::cJSON_Number) return false;
    value = item->valueint;
    return true;
}

// A required string member; noMemory is set when it could not be copied.
bool Text(cJSON* object, const char* name, CVString& value, bool& noMemory) {
    // A missing or non-string member fails without setting noMemory, so only a failed copy by
    // CopyConfigText counts as running out of memory.
    cJSON* item = _tamsu_vi::cJSON_GetObjectItem(object, name);
    if (item == nullptr || item->type != _tamsu_vi::cJSON_String || item->valuestring == nullptr) return false;
    if (CopyConfigText(item->valuestring, value)) return true;
    noMemory = true;
    return false;
}

// Frees every owned record and empties the array. Clear, LoadCityFile's failure path and Release
// all depend on this leaving the array empty.
void DeleteAll(CVArray<CBVDCDirectoryRecord*>& records) {
    for (int i = 0; i < records.GetSize(); ++i) _tamsu_vi::VDelete(records.GetData()[i]);
    records.RemoveAll();
}

// Appends an owned record; false (the record freed) when memory runs out.
bool Append(CVArray<CBVDCDirectoryRecord*>& records, CBVDCDirectoryRecord* record) {
    // CVArray::Add reports no failure, so a size that did not grow by one is taken as out of
    // memory.
    const int before = records.GetSize();
    records.Add(record);
    if (records.GetSize() == before + 1) return true;
    _tamsu_vi::VDelete(record);
    return false;
}

// Strict comparisons, so rectangles that only share an edge do not overlap. The y test expects top
// above bottom.
bool Overlaps(const CVRect& b, const CVRect& rect) {
    return b.left < rect.right && b.right > rect.left && b.bottom < rect.top && b.top > rect.bottom;
}

// Reads a city file ("fver" 1, a number "dver", an array "cities") into
// records, which must be empty. 1 when absent (nothing read) or read;
// 0 otherwise (records left empty). absent tells which.
int LoadCityFile(const CVString& path, int32_t& fver, int32_t& dver, CVArray<CBVDCDirectoryRecord*>& records,
                 bool& absent) {
    // absent is reset first so callers can tell "no file" (1, absent) from "read" (1, not absent)
    // when both return 1.
    absent = false;
    char* bytes = nullptr;
    unsigned long length = 0;
    ConfigFileState state = ReadConfigFile(path, bytes, length);
    if (state == ConfigFileState::kAbsent) {
        absent = true;
        return 1;
    }
    if (state != ConfigFileState::kRead) return 0;
    // The raw bytes are freed as soon as the tree is parsed. From here on only the cJSON tree is
    // used.
    cJSON* root = _tamsu_vi::cJSON_Parse(bytes);
    CVMem::Deallocate(bytes);
    if (root == nullptr) return 0;
    int32_t f = 0, d = 0;
    cJSON* cities = _tamsu_vi::cJSON_GetObjectItem(root, "cities");
    // The && chain stops early, so cities is only read as an array once every header check holds.
    // A wrong "fver" rejects the whole file.
    int ok = root->type == _tamsu_vi::cJSON_Object && Number(root, "fver", f) && f == 1 && Number(root, "dver", d) &&
             cities != nullptr && cities->type == _tamsu_vi::cJSON_Array;
    // With ok false the loop never starts and the file fails as a whole.
    for (cJSON* c = ok ? cities->child : nullptr; c != nullptr; c = c->next) {
        CBVDCDirectoryRecord* r = _tamsu_vi::VNew<CBVDCDirectoryRecord>(1, __FILE__, __LINE__);
        if (r == nullptr) {
            ok = 0;
            break;
        }
        // A broken record is dropped; one that found no memory fails the
        // load, so that no directory passes for whole without it.
        bool noMemory = false;
        if (!r->Init(c, &noMemory)) {
            _tamsu_vi::VDelete(r);
            if (!noMemory) continue;
            ok = 0;
            break;
        }
        // A record that fails to append has already been freed by Append.
        if (!Append(records, r)) {
            ok = 0;
            break;
        }
    }
    _tamsu_vi::cJSON_Delete(root);
    // On failure every record read so far is deleted and fver/dver stay as they were, so the
    // caller never sees half a directory.
    if (!ok) {
        DeleteAll(records);
        return 0;
    }
    fver = f;
    dver = d;
    return 1;
}

// Puts a downloaded city file in place of the one in use when it loads
// completely (the file name in dir): 1 replaced, -1 no download, 0 refused,
// not renamed or out of memory.
int ReplaceCityFile(const CVString& dir, const char* name) {
    CVString live, downloaded;
    // The downloaded path is built from the live path with "_svc", giving "DVDirectory.cfg_svc"
    // for the directory.
    if (!ConfigFilePath(dir, name, live) || !ConfigFilePath(live, "_svc", downloaded)) return 0;
    int32_t fver = 0, dver = 0;
    CVArray<CBVDCDirectoryRecord*> probe;
    bool absent = false;
    // The download is loaded only to check it; the probe records are thrown away whatever the
    // answer. Update then reloads from the renamed file.
    int ok = LoadCityFile(downloaded, fver, dver, probe, absent);
    DeleteAll(probe);
    if (absent) return -1;
    if (!ok) return 0;
    // Only a file that loaded completely is renamed over the live one. A refused download stays
    // beside it.
    return CVFile::Rename(downloaded, live) ? 1 : 0;
}

CVString VersionText(int32_t version) {
    // 16 bytes hold any int32 in decimal: "-2147483648" is 11 characters plus the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", version);
    return CVString(text);
}

}  // namespace

// ---------------------------------------------------- CBVDCDirectoryRecord

CBVDCDirectoryRecord::CBVDCDirectoryRecord()
    : m_nId(0),
      m_nCityKind(0),
      m_nX(0),
      m_nY(0),
      m_nVersion(0),
      m_nSize(-1),
      m_rcBound(0, 0, 0, 0),
      m_nIts(0),
      m_nDom(0),
      m_nTreeLevel(-1),
      m_nBakVersion(0),
      m_nLabVersion(0) {}

// Release also frees the owned children recursively, because each child's destructor runs Release
// in turn.
CBVDCDirectoryRecord::~CBVDCDirectoryRecord() { Release(); }

// Restores exactly the constructor's defaults (size and tree level -1, the rest 0), so a failed
// Init or CopyFrom leaves a record like a new one.
void CBVDCDirectoryRecord::Release() {
    m_nId = 0;
    m_strName.Empty();
    m_strFileName.Empty();
    m_strSearch.Empty();
    m_nCityKind = 0;
    m_nX = 0;
    m_nY = 0;
    m_nVersion = 0;
    m_nSize = -1;
    m_rcBound.SetRect(0, 0, 0, 0);
    m_nIts = 0;
    m_nDom = 0;
    m_nTreeLevel = -1;
    m_nBakVersion = 0;
    m_nLabVersion = 0;
    DeleteAll(m_arrChildren);
}

int CBVDCDirectoryRecord::Init(cJSON* item, bool* noMemory) {
    // Release first, so a record read twice never keeps old children or values.
    Release();
    if (item == nullptr || item->type != _tamsu_vi::cJSON_Object) return 0;
    int32_t l = 0, t = 0, r = 0, b = 0;
    bool full = false;
    // The required keys are read in this order and the chain stops at the first missing one. full
    // is shared by the Text calls, so a failed string copy survives to the end. The file name
    // check runs last, once "p" is known.
    bool ok = Number(item, "i", m_nId) && Text(item, "n", m_strName, full) && Text(item, "p", m_strFileName, full) &&
              Text(item, "h", m_strSearch, full) && Number(item, "l", m_nCityKind) && Number(item, "x", m_nX) &&
              Number(item, "y", m_nY) && Number(item, "v", m_nVersion) && Number(item, "s", m_nSize) &&
              Number(item, "bl", l) && Number(item, "bt", t) && Number(item, "br", r) && Number(item, "bb", b) &&
              Number(item, "its", m_nIts) && Number(item, "dom", m_nDom) && Number(item, "cl", m_nTreeLevel) &&
              IsPlainFileName(m_strFileName);
    if (ok) {
        m_rcBound.SetRect(l, t, r, b);
        // Optional versions: when absent they keep the 0 that Release set.
        Number(item, "vbak", m_nBakVersion);
        Number(item, "vlab", m_nLabVersion);
        cJSON* children = _tamsu_vi::cJSON_GetObjectItem(item, "c");
        if (children != nullptr && children->type == _tamsu_vi::cJSON_Array) {
            for (cJSON* c = children->child; c != nullptr && ok; c = c->next) {
                CBVDCDirectoryRecord* child = _tamsu_vi::VNew<CBVDCDirectoryRecord>(1, __FILE__, __LINE__);
                if (child == nullptr) {
                    full = true;
                } else if (!child->Init(c, &full)) {
                    _tamsu_vi::VDelete(child);
                } else {
                    full = !Append(m_arrChildren, child);
                }
                ok = !full;
            }
        }
    }
    // noMemory reports full even when the record failed for another reason. For example, "n"
    // present but not a string gives 0 with noMemory false.
    if (noMemory != nullptr) *noMemory = full;
    if (!ok) Release();
    return ok ? 1 : 0;
}

int CBVDCDirectoryRecord::CopyFrom(const CBVDCDirectoryRecord& other) {
    // Copying into itself returns at once; otherwise Release would wipe the source before it is
    // read.
    if (&other == this) return 1;
    Release();
    m_nId = other.m_nId;
    m_strName = other.m_strName;
    m_strFileName = other.m_strFileName;
    m_strSearch = other.m_strSearch;
    m_nCityKind = other.m_nCityKind;
    m_nX = other.m_nX;
    m_nY = other.m_nY;
    m_nVersion = other.m_nVersion;
    m_nSize = other.m_nSize;
    m_rcBound = other.m_rcBound;
    m_nIts = other.m_nIts;
    m_nDom = other.m_nDom;
    m_nTreeLevel = other.m_nTreeLevel;
    m_nBakVersion = other.m_nBakVersion;
    m_nLabVersion = other.m_nLabVersion;
    // String assignment reports no failure, so a length that differs from the source's marks a
    // copy that ran out of memory.
    bool ok = m_strName.GetLength() == other.m_strName.GetLength() &&
              m_strFileName.GetLength() == other.m_strFileName.GetLength() &&
              m_strSearch.GetLength() == other.m_strSearch.GetLength();
    for (int i = 0; ok && i < other.m_arrChildren.GetSize(); ++i) {
        CBVDCDirectoryRecord* child = _tamsu_vi::VNew<CBVDCDirectoryRecord>(1, __FILE__, __LINE__);
        if (child == nullptr) {
            ok = false;
        } else if (!child->CopyFrom(*other.m_arrChildren.GetData()[i])) {
            _tamsu_vi::VDelete(child);
            ok = false;
        } else {
            ok = Append(m_arrChildren, child);
        }
    }
    if (!ok) Release();
    return ok ? 1 : 0;
}

CBVDCDirectoryRecord* CBVDCDirectoryRecord::GetAt(int id) {
    // Pre-order search: with duplicate ids, the record nearer the top and earlier in its array
    // wins.
    if (m_nId == id) return this;
    for (int i = 0; i < m_arrChildren.GetSize(); ++i) {
        CBVDCDirectoryRecord* found = m_arrChildren.GetData()[i]->GetAt(id);
        if (found != nullptr) return found;
    }
    return nullptr;
}

CBVDCDirectoryRecord* CBVDCDirectoryRecord::GetAt(const CVString& fileName) {
    if (m_strFileName.Compare(fileName) == 0) return this;
    for (int i = 0; i < m_arrChildren.GetSize(); ++i) {
        CBVDCDirectoryRecord* found = m_arrChildren.GetData()[i]->GetAt(fileName);
        if (found != nullptr) return found;
    }
    return nullptr;
}

// Only leaves are collected; provinces with cities add their cities, not themselves. A null out
// does nothing.
void CBVDCDirectoryRecord::Port(CVArray<CBVDCDirectoryRecord*>* out) {
    if (out == nullptr) return;
    if (m_arrChildren.GetSize() == 0) {
        out->Add(this);
        return;
    }
    for (int i = 0; i < m_arrChildren.GetSize(); ++i) m_arrChildren.GetData()[i]->Port(out);
}

void CBVDCDirectoryRecord::Find(const CVString& lower, CVArray<CBVDCDirectoryRecord*>& out) {
    // Lower-cased copies keep the stored text as it is. The caller passes lower already
    // lower-cased.
    CVString name(m_strName), search(m_strSearch), file(m_strFileName);
    name.MakeLower();
    search.MakeLower();
    file.MakeLower();
    const unsigned short* text = lower;
    // The name and search text match anywhere, the file name only as a prefix. For example, "be"
    // matches a file name "beijing" but not "xbe".
    if (name.Find(text) >= 0 || search.Find(text) >= 0 ||
        (file.GetLength() >= lower.GetLength() && file.Left(lower.GetLength()).Compare(lower) == 0)) {
        // A matching record is added without its children, so a matched province does not also
        // list its cities.
        out.Add(this);
        return;
    }
    for (int i = 0; i < m_arrChildren.GetSize(); ++i) m_arrChildren.GetData()[i]->Find(lower, out);
}

void CBVDCDirectoryRecord::Query(uint16_t level, uint16_t threshold, const CVRect& rect,
                                 CVArray<CBVDCDirectoryRecord*>& out) {
    // Cities (tree level 2) answer above the threshold and the country (0) at or below it.
    // Provinces always pass the query down. For example, a map query at level 12 (threshold 10)
    // returns the overlapping cities; at level 8 it returns the country.
    if ((m_nTreeLevel == 2 && level > threshold) || (m_nTreeLevel == 0 && level <= threshold)) {
        if (Overlaps(m_rcBound, rect)) out.Add(this);
        return;
    }
    for (int i = 0; i < m_arrChildren.GetSize(); ++i) m_arrChildren.GetData()[i]->Query(level, threshold, rect, out);
}

// ---------------------------------------------------------- CBVDCDirectory

CBVDCDirectory::CBVDCDirectory() : m_nFver(0), m_nDver(0) {
    // Each object creates a mutex under a fixed name before any locked call.
    CVString name("BVDCDirectory");
    m_mutex.Create(name);
}

CBVDCDirectory::~CBVDCDirectory() { Release(); }

// Clear keeps m_strDir so Update can reload from the same directory. The search cache is emptied
// with the records because its pointers point into them.
void CBVDCDirectory::Clear() {
    m_nFver = 0;
    m_nDver = 0;
    DeleteAll(m_arrRecords);
    m_strLastSearch.Empty();
    m_arrLastResult.RemoveAll();
}

void CBVDCDirectory::Release() {
    CVMutexLock lock(m_mutex);
    Clear();
    m_strDir.Empty();
}

int CBVDCDirectory::Init(const CVString& configDir) {
    CVMutexLock lock(m_mutex);
    Clear();
    CVString path;
    if (!KeepDirectory(configDir, m_strDir) || !ConfigFilePath(m_strDir, kDirectoryFile, path)) return 0;
    bool absent = false;
    return LoadCityFile(path, m_nFver, m_nDver, m_arrRecords, absent);
}

int CBVDCDirectory::GetMission(CBVDBMission& mission) {
    CVMutexLock lock(m_mutex);
    CBVDBUrl url;
    CVString text;
    if (!url.GetFileCityIdx(text, VersionText(m_nDver))) return 0;
    mission.Release();
    mission.m_eType = EBVDB_MISSION_CITY_DIRECTORY;
    mission.m_strName = kDirectoryName;
    mission.m_strUrl = text;
    return 1;
}

int CBVDCDirectory::Update() {
    CVMutexLock lock(m_mutex);
    // A copy, because Init rewrites m_strDir through KeepDirectory while reading its argument.
    const CVString dir(m_strDir);
    int replaced = ReplaceCityFile(dir, kDirectoryFile);
    // Maps ReplaceCityFile's answer: -1 (nothing downloaded) becomes 1, and a refused or failed
    // replacement becomes 0 with the loaded records kept.
    if (replaced != 1) return replaced < 0 ? 1 : 0;
    return Init(dir);
}

CBVDCDirectoryRecord* CBVDCDirectory::GetAt(int id) {
    CVMutexLock lock(m_mutex);
    for (int i = 0; i < m_arrRecords.GetSize(); ++i) {
        CBVDCDirectoryRecord* found = m_arrRecords.GetData()[i]->GetAt(id);
        if (found != nullptr) return found;
    }
    return nullptr;
}

CBVDCDirectoryRecord* CBVDCDirectory::GetAt(const CVString& fileName) {
    CVMutexLock lock(m_mutex);
    for (int i = 0; i < m_arrRecords.GetSize(); ++i) {
        CBVDCDirectoryRecord* found = m_arrRecords.GetData()[i]->GetAt(fileName);
        if (found != nullptr) return found;
    }
    return nullptr;
}

const CVArray<CBVDCDirectoryRecord*>* CBVDCDirectory::Find(const CVString& text) {
    CVMutexLock lock(m_mutex);
    // For an empty text the owned top-level array is returned and the search cache is left alone.
    if (text.IsEmpty()) return &m_arrRecords;
    CVString lower(text);
    lower.MakeLower();
    // The cache only answers for a non-empty earlier search; a new text empties and refills
    // m_arrLastResult in place.
    if (!m_strLastSearch.IsEmpty() && lower.Compare(m_strLastSearch) == 0) return &m_arrLastResult;
    m_arrLastResult.RemoveAll();
    for (int i = 0; i < m_arrRecords.GetSize(); ++i) m_arrRecords.GetData()[i]->Find(lower, m_arrLastResult);
    m_strLastSearch = lower;
    return &m_arrLastResult;
}

int CBVDCDirectory::Query(int32_t kind, uint16_t level, const CVRect* rect, CVArray<CBVDCDirectoryRecord*>& out) {
    CVMutexLock lock(m_mutex);
    if (rect == nullptr) return 0;
    // Per kind: the lowest level allowed (3, or 6 for traffic) and the threshold that
    // Record::Query uses. Any other kind answers 0.
    uint16_t lowest = 3, threshold = 0;
    switch (kind) {
        case EBVDE_QUERY_MAP:
            threshold = 10;
            break;
        case EBVDE_QUERY_ITS:
            lowest = 6;
            threshold = 9;
            break;
        case EBVDE_QUERY_SATELLITE:
            threshold = 13;
            break;
        default:
            return 0;
    }
    if (level < lowest || level > 20) return 0;
    // Counting from out's size on entry means records already in out do not make the answer 1.
    const int before = out.GetSize();
    for (int i = 0; i < m_arrRecords.GetSize(); ++i) m_arrRecords.GetData()[i]->Query(level, threshold, *rect, out);
    return out.GetSize() > before ? 1 : 0;
}

int CBVDCDirectory::IsHasMap(uint16_t level, const CVRect* rect) {
    CVArray<CBVDCDirectoryRecord*> found;
    return Query(EBVDE_QUERY_MAP, level, rect, found);
}

int CBVDCDirectory::IsHasITS(uint16_t level, const CVRect* rect) {
    CVMutexLock lock(m_mutex);
    CVArray<CBVDCDirectoryRecord*> found;
    Query(EBVDE_QUERY_ITS, level, rect, found);
    for (int i = 0; i < found.GetSize(); ++i) {
        // Traffic needs bit 0 of "its" on one of the found records. A found record without it does
        // not count.
        if (found.GetData()[i]->m_nIts & 1) return 1;
    }
    return 0;
}

int CBVDCDirectory::IsHasDOM(uint16_t level, const CVRect* rect) {
    CVMutexLock lock(m_mutex);
    CVArray<CBVDCDirectoryRecord*> found;
    Query(EBVDE_QUERY_SATELLITE, level, rect, found);
    for (int i = 0; i < found.GetSize(); ++i) {
        if (found.GetData()[i]->m_nDom != 0) return 1;
    }
    return 0;
}

// ------------------------------------------------------------ CBVDCHotcity

CBVDCHotcity::CBVDCHotcity() : m_nFver(0), m_nDver(0) {
    CVString name("CBVDCHotcity");
    m_mutex.Create(name);
}

CBVDCHotcity::~CBVDCHotcity() { Release(); }

// As the directory's Clear, without a search cache to reset.
void CBVDCHotcity::Clear() {
    m_nFver = 0;
    m_nDver = 0;
    DeleteAll(m_arrRecords);
}

void CBVDCHotcity::Release() {
    CVMutexLock lock(m_mutex);
    Clear();
    m_strDir.Empty();
}

int CBVDCHotcity::Init(const CVString& configDir) {
    CVMutexLock lock(m_mutex);
    Clear();
    CVString path;
    if (!KeepDirectory(configDir, m_strDir) || !ConfigFilePath(m_strDir, kHotcityFile, path)) return 0;
    bool absent = false;
    return LoadCityFile(path, m_nFver, m_nDver, m_arrRecords, absent);
}

int CBVDCHotcity::GetMission(CBVDBMission& mission) {
    CVMutexLock lock(m_mutex);
    CBVDBUrl url;
    CVString text;
    // The mission is released only after the URL is built, so a failed build leaves the caller's
    // mission untouched. With nothing loaded the version sent is "0".
    if (!url.GetFileHotCity(text, VersionText(m_nDver))) return 0;
    mission.Release();
    mission.m_eType = EBVDB_MISSION_HOT_CITY;
    mission.m_strName = kHotcityName;
    mission.m_strUrl = text;
    return 1;
}

int CBVDCHotcity::Update() {
    CVMutexLock lock(m_mutex);
    const CVString dir(m_strDir);
    int replaced = ReplaceCityFile(dir, kHotcityFile);
    // Same answers as the directory's Update: a missing download counts as success.
    if (replaced != 1) return replaced < 0 ? 1 : 0;
    return Init(dir);
}

const CVArray<CBVDCDirectoryRecord*>& CBVDCHotcity::GetData() {
    // Locking and unlocking at once waits for any locked call in progress to finish before the
    // array is returned.
    m_mutex.Lock();
    m_mutex.Unlock();
    return m_arrRecords;
}

}  // namespace _tamsu_framework
