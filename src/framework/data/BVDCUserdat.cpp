// User city records.
#include "data/BVDCUserdat.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "com/util/json/cJSON.h"
#include "data/BVDBUrl.h"
#include "data/BVDCFileText.h"
#include "vos/VCMMap.h"
#include "vos/VFile.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::cJSON;
using _tamsu_vi::CVFile;
using _tamsu_vi::CVMem;
using _tamsu_vi::CVMutexLock;

namespace {

const char kUserdatFile[] = "DVUserdat.cfg";

// Leaves value untouched unless the member exists and is a JSON number, so optional keys keep the
// default the caller set; a string such as "5" counts as missing.
bool Number(cJSON* object, const char* name, int32_t& value) {
    cJSON* item = _tamsu_vi::cJSON_GetObjectItem(object, name);
    if (item == nullptr || item->type != _tamsu_vi::cJSON_Number) return false;
    value = item->valueint;
    return true;
}

// A required string member; noMemory is set when it could not be copied.
bool Text(cJSON* object, const char* name, CVString& value, bool& noMemory) {
    // A missing member, one of another type or one with no text fails without setting noMemory, so
    // the record only counts as broken.
    cJSON* item = _tamsu_vi::cJSON_GetObjectItem(object, name);
    if (item == nullptr || item->type != _tamsu_vi::cJSON_String || item->valuestring == nullptr) return false;
    // A failed copy is the only case reported as running out of memory, which makes the loader
    // give up on the whole file rather than skip the record.
    if (CopyConfigText(item->valuestring, value)) return true;
    noMemory = true;
    return false;
}

// Whether copy holds every text of element (a copy that found no memory
// holds an empty text in its place).
bool SameTexts(const CBVDCUserdatElement& copy, const CBVDCUserdatElement& element) {
    // Comparing lengths is enough because a text that could not be copied comes out empty; texts
    // that were empty from the start pass as equal.
    return copy.m_strName.GetLength() == element.m_strName.GetLength() &&
           copy.m_strFile.GetLength() == element.m_strFile.GetLength() &&
           copy.m_strSearch.GetLength() == element.m_strSearch.GetLength();
}

// The key prefix + rest ("l" + "bv").
const char* Key(char prefix, const char* rest, char (&buf)[8]) {
    // Eight bytes hold the prefix, a two-letter rest and the zero byte, as 'l' + "bv" gives "lbv".
    // Callers reuse one buffer, so each key must be used before the next Key call overwrites it.
    std::snprintf(buf, sizeof buf, "%c%s", prefix, rest);
    return buf;
}

// The file text under construction; once an allocation fails every later
// append is ignored and failed stays set.
class TextBuffer {
public:
    ~TextBuffer() { CVMem::Deallocate(m_data); }
    // Adds exactly n bytes and no terminator; a refused Reserve drops the bytes, and only Failed
    // shows it.
    void Append(const char* text, size_t n) {
        if (!Reserve(n)) return;
        std::memcpy(m_data + m_length, text, n);
        m_length += n;
    }
    // A line needing 160 bytes or more marks the buffer failed instead of writing a cut-off line.
    // The widest caller, nine members with 11-character numbers, needs 1 + 9 × 17 = 154 bytes.
    void Printf(const char* format, ...) {
        char line[160];
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        if (n < 0 || static_cast<size_t>(n) >= sizeof line) {
            m_failed = true;
            return;
        }
        Append(line, static_cast<size_t>(n));
    }
    // "key": and the text quoted as the JSON printer quotes it (code page 0,
    // double-byte characters copied as pairs, quotes and backslashes
    // escaped), so names holding them read back whole.
    void String(const char* key, const CVString& value) {
        Printf("\"%s\":", key);
        const int units = value.GetLength();
        // The first conversion has no output buffer and only measures; the second fills a block
        // one byte larger for the zero. An empty text skips both and is quoted as "".
        const int bytes = units == 0 ? 0 : _tamsu_vi::CVCMMap::WideCharToMultiByte(0, value, units, nullptr, 0);
        char* narrow = static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(bytes) + 1, __FILE__, __LINE__));
        if (narrow == nullptr) {
            m_failed = true;
            return;
        }
        if (bytes > 0) _tamsu_vi::CVCMMap::WideCharToMultiByte(0, value, units, narrow, bytes);
        narrow[bytes] = 0;
        cJSON* item = _tamsu_vi::cJSON_CreateString(narrow);
        CVMem::Deallocate(narrow);
        char* quoted = item != nullptr ? _tamsu_vi::cJSON_Print(item) : nullptr;
        _tamsu_vi::cJSON_Delete(item);
        if (quoted == nullptr) {
            m_failed = true;
            return;
        }
        Append(quoted, std::strlen(quoted));
        CVMem::Deallocate(quoted);
    }
    bool Failed() const { return m_failed; }
    const char* Data() const { return m_data; }
    size_t Length() const { return m_length; }

private:
    // Grows to at least 256 bytes, then doubles until the new bytes fit: with 250 held and 20
    // asked, 256 is too small and 512 is chosen. On a failed reallocation the old block stays in
    // m_data for the destructor, and every later request is refused.
    bool Reserve(size_t n) {
        if (m_failed) return false;
        if (m_length + n <= m_capacity) return true;
        size_t capacity = m_capacity < 256 ? 256 : m_capacity;
        while (capacity < m_length + n) capacity *= 2;
        void* grown = CVMem::Reallocate(m_data, static_cast<unsigned long>(capacity));
        if (grown == nullptr) {
            m_failed = true;
            return false;
        }
        m_data = static_cast<char*>(grown);
        m_capacity = capacity;
        return true;
    }

    char* m_data = nullptr;
    size_t m_length = 0;
    size_t m_capacity = 0;
    bool m_failed = false;
};

// One side's members of a record; part fields for format 2000.
void WriteElement(TextBuffer& out, const CBVDCUserdatElement& e, char p, bool parts) {
    // Three quoted texts, nine numbers, then eight part numbers for format 2000; every member, the
    // last included, is followed by a comma so the next side or the bound continues directly.
    char k[8];
    out.String(Key(p, "n", k), e.m_strName);
    out.Append(",", 1);
    out.String(Key(p, "p", k), e.m_strFile);
    out.Append(",", 1);
    out.String(Key(p, "h", k), e.m_strSearch);
    out.Printf(",\"%ci\":%d,\"%cl\":%d,\"%cx\":%d,\"%cy\":%d,\"%cv\":%d,\"%cs\":%d,\"%cr\":%d,\"%cu\":%d,\"%cd\":%d,",
               p, e.m_nId, p, e.m_nKind, p, e.m_nX, p, e.m_nY, p, e.m_nVersion, p, e.m_nSize, p, e.m_nRatio, p,
               e.m_nUpdate, p, e.m_nState);
    if (parts) {
        out.Printf("\"%cbv\":%d,\"%cbs\":%d,\"%cbu\":%d,\"%cbd\":%d,\"%clv\":%d,\"%cls\":%d,\"%clu\":%d,\"%cld\":%d,",
                   p, e.m_nBakVersion, p, e.m_nBakSize, p, e.m_nBakUpdate, p, e.m_nBakState, p, e.m_nLabVersion, p,
                   e.m_nLabSize, p, e.m_nLabUpdate, p, e.m_nLabState);
    }
}

bool Writable(const CBVDCUserdatRecord& r) { return r.m_nFormat == 1000 || r.m_nFormat == 2000; }

void WriteRecord(TextBuffer& out, const CBVDCUserdatRecord& r) {
    const bool parts = r.m_nFormat == 2000;
    out.Append("{", 1);
    WriteElement(out, r.m_local, 'l', parts);
    WriteElement(out, r.m_server, 's', parts);
    out.Printf("\"bl\":%d,\"bt\":%d,\"br\":%d,\"bb\":%d ", static_cast<int>(r.m_rcBound.left),
               static_cast<int>(r.m_rcBound.top), static_cast<int>(r.m_rcBound.right),
               static_cast<int>(r.m_rcBound.bottom));
    if (parts) {
        // Only format 2000 stores "fm"; a format 1000 record is written without it and reads back
        // as 1000 because Init keeps the constructor default.
        out.Printf(",\"fm\":%d}", r.m_nFormat);
    } else {
        out.Append("}", 1);
    }
}

// The top is the larger y: b = (left 0, top 10, right 10, bottom 0) and rect = (5, 20, 15, 5)
// overlap since 0 < 15, 10 > 5, 0 < 20 and 10 > 5. Boxes that only share an edge count as apart.
bool Overlaps(const CVRect& b, const CVRect& rect) {
    return b.left < rect.right && b.right > rect.left && b.bottom < rect.top && b.top > rect.bottom;
}

CVString Decimal(int32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", v);
    return CVString(text);
}

// Appends to what list already holds, with a comma before every value but the first: 131 then 289
// give "131,289".
void Join(CVString& list, int32_t v) {
    if (!list.IsEmpty()) list += ",";
    list += Decimal(v);
}

}  // namespace

// ----------------------------------------------------- CBVDCUserdatElement

CBVDCUserdatElement::CBVDCUserdatElement()
    : m_nId(0),
      m_nKind(0),
      m_nX(0),
      m_nY(0),
      m_nVersion(0),
      m_nSize(-1),
      m_nRatio(0),
      m_nUpdate(0),
      m_nState(-1),
      m_nBakVersion(0),
      m_nBakSize(-1),
      m_nBakUpdate(0),
      m_nBakState(-1),
      m_nLabVersion(0),
      m_nLabSize(-1),
      m_nLabUpdate(0),
      m_nLabState(-1) {}

// Starts from the defaults and reads the required keys in order; the && chain stops at the first
// missing or mistyped one, leaving fields read so far, which the record's Init then discards.
int CBVDCUserdatElement::Init(cJSON* item, char p, bool* noMemory) {
    *this = CBVDCUserdatElement();
    char k[8];
    bool full = false;
    bool ok = Number(item, Key(p, "i", k), m_nId) && Text(item, Key(p, "n", k), m_strName, full) &&
              Text(item, Key(p, "p", k), m_strFile, full) && Text(item, Key(p, "h", k), m_strSearch, full) &&
              Number(item, Key(p, "l", k), m_nKind) && Number(item, Key(p, "x", k), m_nX) &&
              Number(item, Key(p, "y", k), m_nY) && Number(item, Key(p, "v", k), m_nVersion) &&
              Number(item, Key(p, "s", k), m_nSize) && Number(item, Key(p, "r", k), m_nRatio) &&
              Number(item, Key(p, "u", k), m_nUpdate) && Number(item, Key(p, "d", k), m_nState) &&
              IsPlainFileName(m_strFile);
    if (noMemory != nullptr) *noMemory = full;
    if (!ok) return 0;
    // Optional part fields: a missing key keeps the default (version 0, size and state -1).
    Number(item, Key(p, "bv", k), m_nBakVersion);
    Number(item, Key(p, "bs", k), m_nBakSize);
    Number(item, Key(p, "bu", k), m_nBakUpdate);
    Number(item, Key(p, "bd", k), m_nBakState);
    Number(item, Key(p, "lv", k), m_nLabVersion);
    Number(item, Key(p, "ls", k), m_nLabSize);
    Number(item, Key(p, "lu", k), m_nLabUpdate);
    Number(item, Key(p, "ld", k), m_nLabState);
    return 1;
}

// ------------------------------------------------------ CBVDCUserdatRecord

CBVDCUserdatRecord::CBVDCUserdatRecord() : m_rcBound(0, 0, 0, 0), m_nFormat(1000) {}

int CBVDCUserdatRecord::Init(cJSON* item, bool* noMemory) {
    *this = CBVDCUserdatRecord();
    if (noMemory != nullptr) *noMemory = false;
    // A non-object entry is a broken record, not a memory failure, so the loader skips it.
    if (item == nullptr || item->type != _tamsu_vi::cJSON_Object) return 0;
    int32_t l = 0, t = 0, r = 0, b = 0;
    // Short-circuiting keeps a memory failure reported by the local side, because the server side,
    // which rewrites noMemory, runs only after the local side succeeded.
    if (!m_local.Init(item, 'l', noMemory) || !m_server.Init(item, 's', noMemory) || !Number(item, "bl", l) ||
        !Number(item, "bt", t) || !Number(item, "br", r) || !Number(item, "bb", b)) {
        *this = CBVDCUserdatRecord();
        return 0;
    }
    m_rcBound.SetRect(l, t, r, b);
    Number(item, "fm", m_nFormat);
    // Only the two package layouts can be written back: a record of any
    // other format is broken like one missing a key.
    if (!Writable(*this)) {
        *this = CBVDCUserdatRecord();
        return 0;
    }
    return 1;
}

// Reads the local side only, with format and kind from the caller rather than m_nFormat; any pair
// other than (1000, unit), (2000, backgrounds) or (2000, labels) gives 0.
int CBVDCUserdatRecord::GetMission(CBVDBMission& mission, unsigned long format, int32_t kind) const {
    if (m_local.m_strFile.IsEmpty() || !IsPlainFileName(m_local.m_strFile)) return 0;
    int32_t type = 0, version = 0, update = 0;
    if (format == 1000 && kind == EBVDB_DESCRIBE_UNIT) {
        type = EBVDB_MISSION_OFFLINE_DAT;
        version = m_local.m_nVersion;
        update = m_local.m_nUpdate;
    } else if (format == 2000 && kind == EBVDB_DESCRIBE_BACKS) {
        type = EBVDB_MISSION_OFFLINE_B;
        version = m_local.m_nBakVersion;
        update = m_local.m_nBakUpdate;
    } else if (format == 2000 && kind == EBVDB_DESCRIBE_LABLE) {
        type = EBVDB_MISSION_OFFLINE_P;
        version = m_local.m_nLabVersion;
        update = m_local.m_nLabUpdate;
    } else {
        return 0;
    }
    CBVDBUrl url;
    CVString text;
    const CVString id = Decimal(m_local.m_nId);
    // The version is sent only when the update flag is set: version 57 with flag 1 sends "57",
    // with flag 0 sends "0".
    const CVString v = update != 0 ? Decimal(version) : CVString("0");
    int built = type == EBVDB_MISSION_OFFLINE_DAT ? url.GetMapOffPackage(text, id, v)
                : type == EBVDB_MISSION_OFFLINE_B ? url.GetMapOffPackBacks(text, id, v)
                                                  : url.GetMapOffPackLable(text, id, v);
    if (!built) return 0;
    // mission is cleared and filled only after the URL was built, so a 0 leaves it as passed.
    mission.Release();
    mission.m_eType = type;
    mission.m_strName = m_local.m_strFile;
    mission.m_strUrl = text;
    return 1;
}

// One scratch mission serves every call, each clearing it first; format 1000 yields at most one
// mission, format 2000 at most two, other formats none.
int CBVDCUserdatRecord::GetMission(CVArray<CBVDBMission>& missions) const {
    CBVDBMission m;
    int any = 0;
    if (m_nFormat == 1000 && GetMission(m, 1000, EBVDB_DESCRIBE_UNIT)) {
        missions.Add(m);
        any = 1;
    }
    if (m_nFormat == 2000) {
        if (GetMission(m, 2000, EBVDB_DESCRIBE_BACKS)) {
            missions.Add(m);
            any = 1;
        }
        if (GetMission(m, 2000, EBVDB_DESCRIBE_LABLE)) {
            missions.Add(m);
            any = 1;
        }
    }
    return any;
}

// ".dat" for 1000 with unit or all, ".b" and ".p" for 2000 with their kind or all; any other pair
// deletes nothing yet answers 1.
int CBVDCUserdatRecord::Remove(const CVString& dir, unsigned long format, int32_t kind) const {
    const CVString& name = m_local.m_strFile;
    if (dir.IsEmpty() || name.IsEmpty() || !IsPlainFileName(name)) return 0;
    const char* suffixes[3] = {nullptr, nullptr, nullptr};
    if (format == 1000 && (kind == EBVDB_DESCRIBE_UNIT || kind == EBVDB_DESCRIBE_ALL)) {
        suffixes[0] = ".dat";
    } else if (format == 2000) {
        if (kind == EBVDB_DESCRIBE_BACKS || kind == EBVDB_DESCRIBE_ALL) suffixes[0] = ".b";
        if (kind == EBVDB_DESCRIBE_LABLE || kind == EBVDB_DESCRIBE_ALL) suffixes[1] = ".p";
    }
    for (const char* suffix : suffixes) {
        if (suffix == nullptr) continue;
        // For name "x" and ".b" this deletes dir + "x.b", "x.b_seg" and "x.b_svc"; results are not
        // checked, so files already gone are no error.
        const CVString base = dir + name + suffix;
        CVFile::Remove(base);
        CVFile::Remove(base + "_seg");
        CVFile::Remove(base + "_svc");
    }
    return 1;
}

void CBVDCUserdatRecord::Update() {
    CBVDCUserdatElement& l = m_local;
    const CBVDCUserdatElement& s = m_server;
    if (m_nFormat == 2000) {
        if (l.m_nBakState == 4 && l.m_nLabState == 4) {
            l.m_nState = 4;
            l.m_nRatio = 100;
        } else {
            // Sizes come from files and servers: a sum beyond the size shows
            // 100, and a size of 0 or less (unknown) shows no progress.
            const int64_t sum = static_cast<int64_t>(l.m_nBakSize) + l.m_nLabSize;
            // The sum is taken in 64 bits so two large sizes cannot wrap. Size 200 with parts 50
            // and 30 gives 80 / 200 × 100 = 40 after truncation; parts left at -1 sum to -2, which
            // a size of -1 or 0 does not exceed, so that case shows 0.
            if (l.m_nSize < sum) {
                l.m_nRatio = 100;
            } else if (l.m_nSize <= 0) {
                l.m_nRatio = 0;
            } else {
                l.m_nRatio = static_cast<int32_t>(static_cast<float>(sum) / static_cast<float>(l.m_nSize) * 100.0f);
            }
        }
        // A part is flagged when its local version differs from the server's in either direction,
        // the record when either part is.
        l.m_nBakUpdate = l.m_nBakVersion != s.m_nBakVersion ? 1 : 0;
        l.m_nLabUpdate = l.m_nLabVersion != s.m_nLabVersion ? 1 : 0;
        l.m_nUpdate = (l.m_nBakUpdate || l.m_nLabUpdate) ? 1 : 0;
    } else {
        // In format 1000 the ratio is forced only at state 4; other states keep the stored ratio.
        if (l.m_nState == 4) l.m_nRatio = 100;
        l.m_nUpdate = l.m_nVersion != s.m_nVersion ? 1 : 0;
    }
}

// ------------------------------------------------------------ CBVDCUserdat

CBVDCUserdat::CBVDCUserdat() { m_mutex.Create(); }

// The list is emptied under the lock before anything else, so any 0 leaves no records, and a
// missing file gives an empty list with 1.
int CBVDCUserdat::Init(const CVString& offlineDir) {
    CVMutexLock lock(m_mutex);
    m_arrRecords.RemoveAll();
    CVString path;
    if (!KeepDirectory(offlineDir, m_strDir) || !ConfigFilePath(m_strDir, kUserdatFile, path)) return 0;
    char* bytes = nullptr;
    unsigned long length = 0;
    ConfigFileState state = ReadConfigFile(path, bytes, length);
    if (state == ConfigFileState::kAbsent) return 1;
    if (state != ConfigFileState::kRead) return 0;
    cJSON* root = _tamsu_vi::cJSON_Parse(bytes);
    CVMem::Deallocate(bytes);
    if (root == nullptr) return 0;
    int ok = root->type == _tamsu_vi::cJSON_Array;
    for (cJSON* item = ok ? root->child : nullptr; item != nullptr; item = item->next) {
        // A broken record is skipped; one that found no memory fails the
        // load, so that no list passes for whole without it.
        CBVDCUserdatRecord r;
        bool noMemory = false;
        // A broken record (0 without noMemory) is skipped, a memory failure stops the load, and a
        // good record must still survive being copied into the list.
        if (!r.Init(item, &noMemory) && !noMemory) continue;
        if (noMemory || !Add(r)) {
            ok = 0;
            break;
        }
    }
    _tamsu_vi::cJSON_Delete(root);
    if (!ok) m_arrRecords.RemoveAll();
    return ok;
}

// The count catches an array that did not grow, SameTexts a stored copy whose texts came out
// empty; such a copy is taken out again.
int CBVDCUserdat::Add(const CBVDCUserdatRecord& record) {
    CVMutexLock lock(m_mutex);
    const int before = m_arrRecords.GetSize();
    m_arrRecords.Add(record);
    if (m_arrRecords.GetSize() != before + 1) return 0;
    const CBVDCUserdatRecord& copy = m_arrRecords.GetData()[before];
    if (SameTexts(copy.m_local, record.m_local) && SameTexts(copy.m_server, record.m_server)) return 1;
    m_arrRecords.RemoveAt(before);
    return 0;
}

// An empty m_strDir means Init kept no directory, so nothing is written.
int CBVDCUserdat::Save() {
    CVMutexLock lock(m_mutex);
    if (m_strDir.IsEmpty()) return 0;
    TextBuffer out;
    out.Append("[\r\n", 3);
    // A record of another format has no layout; written as a bare "{" it
    // would make the whole file unreadable and lose every city, so it is
    // left out.
    int written = 0;
    for (int i = 0; i < m_arrRecords.GetSize(); ++i) {
        if (!Writable(m_arrRecords.GetData()[i])) continue;
        if (written++ > 0) out.Append(",\r\n", 3);
        WriteRecord(out, m_arrRecords.GetData()[i]);
    }
    // An empty list is "[\r\n]"; otherwise the last record ends its line.
    if (written > 0) out.Append("\r\n", 2);
    // Length 2 includes the literal's zero byte, so the file ends with one zero byte after "]".
    out.Append("]", 2);  // with the terminating zero byte
    CVString path;
    if (out.Failed() || !ConfigFilePath(m_strDir, kUserdatFile, path)) return 0;
    return ReplaceFile(path, out.Data(), static_cast<unsigned long>(out.Length()));
}

// The first record with that local id, as a pointer into the list itself; takes no lock of its
// own.
CBVDCUserdatRecord* CBVDCUserdat::GetAt(int id) {
    for (int i = 0; i < m_arrRecords.GetSize(); ++i) {
        if (m_arrRecords.GetData()[i].m_local.m_nId == id) return &m_arrRecords.GetData()[i];
    }
    return nullptr;
}

CBVDCUserdatRecord* CBVDCUserdat::GetAt(const CVString& fileName) {
    for (int i = 0; i < m_arrRecords.GetSize(); ++i) {
        if (m_arrRecords.GetData()[i].m_local.m_strFile.Compare(fileName) == 0) return &m_arrRecords.GetData()[i];
    }
    return nullptr;
}

// Runs under the lock RemoveAt took; index is -1 when the search found nothing (0, nothing saved).
// Files go first, then the record, then the save, so 0 can also mean the record left memory but
// the file was not rewritten.
int CBVDCUserdat::RemoveIndex(int index, int deleteFiles) {
    if (index < 0) return 0;
    const CBVDCUserdatRecord& r = m_arrRecords.GetData()[index];
    if (deleteFiles) r.Remove(m_strDir, static_cast<unsigned long>(r.m_nFormat), EBVDB_DESCRIBE_ALL);
    m_arrRecords.RemoveAt(index);
    return Save();
}

int CBVDCUserdat::RemoveAt(const CVString& fileName, int deleteFiles) {
    CVMutexLock lock(m_mutex);
    int index = -1;
    for (int i = 0; i < m_arrRecords.GetSize() && index < 0; ++i) {
        if (m_arrRecords.GetData()[i].m_local.m_strFile.Compare(fileName) == 0) index = i;
    }
    return RemoveIndex(index, deleteFiles);
}

int CBVDCUserdat::RemoveAt(int id, int deleteFiles) {
    CVMutexLock lock(m_mutex);
    int index = -1;
    for (int i = 0; i < m_arrRecords.GetSize() && index < 0; ++i) {
        if (m_arrRecords.GetData()[i].m_local.m_nId == id) index = i;
    }
    return RemoveIndex(index, deleteFiles);
}

int CBVDCUserdat::RemoveAll() {
    CVMutexLock lock(m_mutex);
    for (int i = 0; i < m_arrRecords.GetSize(); ++i) {
        const CBVDCUserdatRecord& r = m_arrRecords.GetData()[i];
        r.Remove(m_strDir, static_cast<unsigned long>(r.m_nFormat), EBVDB_DESCRIBE_ALL);
    }
    m_arrRecords.RemoveAll();
    return Save();
}

// Only the memory list is emptied; the file and m_strDir stay, so a later Save writes an empty
// list.
void CBVDCUserdat::Release() {
    CVMutexLock lock(m_mutex);
    m_arrRecords.RemoveAll();
}

// The answer reports a change even when the save fails.
int CBVDCUserdat::ChkMission() {
    CVMutexLock lock(m_mutex);
    int changed = 0;
    auto settle = [&changed](int32_t& state) {
        if (state == 1 || state == 2) {
            state = 3;
            changed = 1;
        }
    };
    for (int i = 0; i < m_arrRecords.GetSize(); ++i) {
        CBVDCUserdatRecord& r = m_arrRecords.GetData()[i];
        settle(r.m_local.m_nState);
        if (r.m_nFormat == 2000) {
            settle(r.m_local.m_nBakState);
            settle(r.m_local.m_nLabState);
        }
    }
    if (changed) Save();
    return changed;
}

// ids and versions get one value per record, the part lists only format 2000 records: (131,
// version 5, format 1000) and (289, version 7, parts 3 and 4, format 2000) give "131,289", "5,7",
// "3" and "4".
int CBVDCUserdat::GetDataCIDV(CVString& ids, CVString& versions, CVString& backgroundVersions,
                              CVString& labelVersions) {
    CVMutexLock lock(m_mutex);
    for (int i = 0; i < m_arrRecords.GetSize(); ++i) {
        const CBVDCUserdatRecord& r = m_arrRecords.GetData()[i];
        Join(ids, r.m_local.m_nId);
        Join(versions, r.m_local.m_nVersion);
        if (r.m_nFormat == 2000) {
            Join(backgroundVersions, r.m_local.m_nBakVersion);
            Join(labelVersions, r.m_local.m_nLabVersion);
        }
    }
    return m_arrRecords.GetSize() > 0 ? 1 : 0;
}

int CBVDCUserdat::Query(uint16_t level, const CVRect* rect, int32_t kind, CVArray<CVString>& fileNames) {
    CVMutexLock lock(m_mutex);
    if (rect == nullptr || rect->left == rect->right || rect->top == rect->bottom) return 0;
    // Format 1000 records serve units whatever their state, format 2000 parts only at state 4; any
    // other kind, all included, matches nothing.
    auto matches = [kind](const CBVDCUserdatRecord& r) {
        if (kind == EBVDB_DESCRIBE_UNIT) return r.m_nFormat == 1000;
        if (kind == EBVDB_DESCRIBE_BACKS) return r.m_nFormat == 2000 && r.m_local.m_nBakState == 4;
        if (kind == EBVDB_DESCRIBE_LABLE) return r.m_nFormat == 2000 && r.m_local.m_nLabState == 4;
        return false;
    };
    for (int i = 0; i < m_arrRecords.GetSize(); ++i) {
        const CBVDCUserdatRecord& r = m_arrRecords.GetData()[i];
        // At level 10 or below only the record with id 1 is considered and the first match ends
        // the search; above level 10 that record is skipped.
        const bool country = r.m_local.m_nId == 1;
        if (level <= 10 ? !country : country) continue;
        if (!Overlaps(r.m_rcBound, *rect) || !matches(r)) continue;
        fileNames.Add(r.m_local.m_strFile);
        if (level <= 10) break;
    }
    // Names already in fileNames count, so a caller's non-empty list gives 1 even when nothing was
    // added.
    return fileNames.GetSize() > 0 ? 1 : 0;
}

}  // namespace _tamsu_framework
