// Street configuration and Wi-Fi city list.
#include "data/BVDCStreetCfg.h"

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

namespace {

// Both names are appended to a directory held by the object.
const char kStreetFile[] = "DVStreet.cfg";
const char kWifiFile[] = "DVWifilog.cfg";

// The number member name, or false when it is missing or not a number.
bool NumberMember(cJSON* object, const char* name, int32_t& value) {
    // Only a JSON number counts, so a string "5" or a missing member answers false and leaves
    // value unchanged.
    cJSON* item = _tamsu_vi::cJSON_GetObjectItem(object, name);
    if (item == nullptr || item->type != _tamsu_vi::cJSON_Number) return false;
    value = item->valueint;
    return true;
}

// Parses a configuration file as code-page-0 text; null when it cannot be
// read, converted or parsed. utf8: the file is UTF-8 and is converted first.
cJSON* ParseConfig(const CVString& path, bool utf8, ConfigFileState& state) {
    // The raw bytes are freed after parsing on every path. A failed UTF-8 conversion leaves root
    // null while state stays kRead, which callers treat as a load failure.
    char* bytes = nullptr;
    unsigned long length = 0;
    state = ReadConfigFile(path, bytes, length);
    if (state != ConfigFileState::kRead) return nullptr;
    cJSON* root = nullptr;
    if (utf8) {
        char* text = Utf8ConfigText(bytes, length);
        if (text != nullptr) {
            root = _tamsu_vi::cJSON_Parse(text);
            _tamsu_vi::VFreeCountedBlock(text);
        }
    } else {
        root = _tamsu_vi::cJSON_Parse(bytes);
    }
    CVMem::Deallocate(bytes);
    return root;
}

}  // namespace

// ---------------------------------------------------------- CBVDCStreetCfg

CBVDCStreetCfg::CBVDCStreetCfg() : m_nFver(0), m_nDver(0) {}

// Releases the cached search result as well as the records.
CBVDCStreetCfg::~CBVDCStreetCfg() { Release(); }

void CBVDCStreetCfg::Release() {
    m_nFver = 0;
    m_nDver = 0;
    m_strDir.Empty();
    m_arrRecords.RemoveAll();
    m_strLastSearch.Empty();
    m_arrLastResult.RemoveAll();
}

int CBVDCStreetCfg::Init(const CVString& configDir) {
    // Release empties m_strDir, so a failed path build below leaves this list empty, with no
    // directory for a later Update.
    Release();
    // Out of memory the path would name another file, whose absence loads
    // as an empty list.
    CVString path;
    if (!KeepDirectory(configDir, m_strDir) || !ConfigFilePath(m_strDir, kStreetFile, path)) {
        m_strDir.Empty();
        return 0;
    }
    return Load(path);
}

int CBVDCStreetCfg::Load(const CVString& path) {
    // Everything, including the search cache, is cleared first, because the cached answer holds
    // copies of the old records.
    m_nFver = 0;
    m_nDver = 0;
    m_arrRecords.RemoveAll();
    m_strLastSearch.Empty();
    m_arrLastResult.RemoveAll();
    ConfigFileState state;
    cJSON* root = ParseConfig(path, true, state);
    // A missing file loads as an empty list with versions zero, and counts as success.
    if (state == ConfigFileState::kAbsent) return 1;
    if (root == nullptr) return 0;
    // The versions are kept in locals and stored only after every record is in, so a failed load
    // leaves both at zero.
    int32_t fver = 0, dver = 0;
    cJSON* cities = _tamsu_vi::cJSON_GetObjectItem(root, "cities");
    if (root->type != _tamsu_vi::cJSON_Object || !NumberMember(root, "fver", fver) ||
        !NumberMember(root, "dver", dver) || cities == nullptr || cities->type != _tamsu_vi::cJSON_Array) {
        _tamsu_vi::cJSON_Delete(root);
        return 0;
    }
    int ok = 1;
    for (cJSON* c = cities->child; c != nullptr; c = c->next) {
        CBVDCStreetCfgRecord r;
        int32_t l = 0, t = 0, rt = 0, b = 0;
        cJSON* name = _tamsu_vi::cJSON_GetObjectItem(c, "n");
        // A record missing a field or with a wrongly typed field is skipped silently; the rest of
        // the list still loads.
        if (c->type != _tamsu_vi::cJSON_Object || !NumberMember(c, "i", r.m_nId) || name == nullptr ||
            name->type != _tamsu_vi::cJSON_String || name->valuestring == nullptr || !NumberMember(c, "bl", l) ||
            !NumberMember(c, "bt", t) || !NumberMember(c, "br", rt) || !NumberMember(c, "bb", b)) {
            continue;
        }
        r.m_strName = name->valuestring;
        r.m_rcBound.SetRect(l, t, rt, b);
        const int before = m_arrRecords.GetSize();
        // A nonempty source name that produced an empty string is not added, so the size check
        // below fails. For example, n "" adds an empty name, but n "X" copied as empty adds
        // nothing.
        if (!r.m_strName.IsEmpty() || name->valuestring[0] == 0) m_arrRecords.Add(r);
        if (m_arrRecords.GetSize() != before + 1 ||
            m_arrRecords.GetData()[before].m_strName.GetLength() != r.m_strName.GetLength()) {
            ok = 0;  // out of memory: no half list passes for the file
            m_arrRecords.RemoveAll();
            break;
        }
    }
    _tamsu_vi::cJSON_Delete(root);
    if (!ok) return 0;
    m_nFver = fver;
    m_nDver = dver;
    return 1;
}

int CBVDCStreetCfg::GetMission(CBVDBMission& mission) {
    char version[16];
    // The data version as decimal text, for example 37 becomes "37". Sixteen bytes hold any int32
    // with its sign and zero.
    std::snprintf(version, sizeof version, "%d", m_nDver);
    CBVDBUrl url;
    CVString text;
    if (!url.GetFileStreetCfg(text, CVString(version))) return 0;
    // The mission is reset only after the URL is built, so a failure leaves it as it was.
    mission.Release();
    mission.m_eType = EBVDB_MISSION_STREET_CONFIG;
    mission.m_strName = "DVStreet";
    mission.m_strUrl = text;
    return 1;
}

int CBVDCStreetCfg::Update() {
    const CVString live = m_strDir + kStreetFile;
    const CVString downloaded = live + "_svc";
    // The download must load completely before it may replace the file in
    // use; a rename over the old file never leaves the engine without one.
    CBVDCStreetCfg probe;
    char* bytes = nullptr;
    unsigned long length = 0;
    // The bytes are read only to classify the download and are freed at once. A download of at
    // most one byte is deleted by ReadConfigFile and answers 0 here.
    ConfigFileState state = ReadConfigFile(downloaded, bytes, length);
    CVMem::Deallocate(bytes);
    if (state == ConfigFileState::kAbsent) return 1;
    if (state != ConfigFileState::kRead) return 0;
    if (!probe.Load(downloaded)) return 0;
    if (!CVFile::Rename(downloaded, live)) return 0;
    // A copy is passed because Init first calls Release, which empties m_strDir. Passing the
    // member by reference would leave an empty directory to keep.
    return Init(CVString(m_strDir));
}

// A linear scan in file order, so with duplicate ids the first one wins.
const CBVDCStreetCfgRecord* CBVDCStreetCfg::GetAt(int id) const {
    for (int i = 0; i < m_arrRecords.GetSize(); ++i) {
        if (m_arrRecords.GetData()[i].m_nId == id) return &m_arrRecords.GetData()[i];
    }
    return nullptr;
}

const CBVDCStreetCfgRecord* CBVDCStreetCfg::GetAt(const CVString& name) const {
    for (int i = 0; i < m_arrRecords.GetSize(); ++i) {
        if (m_arrRecords.GetData()[i].m_strName.Compare(name) == 0) return &m_arrRecords.GetData()[i];
    }
    return nullptr;
}

const CVArray<CBVDCStreetCfgRecord>* CBVDCStreetCfg::Find(const CVString& text) {
    if (text.IsEmpty()) return &m_arrRecords;
    CVString lower(text);
    lower.MakeLower();
    // An empty cache never matches, so the first non-empty search always scans.
    if (!m_strLastSearch.IsEmpty() && lower.Compare(m_strLastSearch) == 0) return &m_arrLastResult;
    m_arrLastResult.RemoveAll();
    // The cached key is cleared until the new answer is complete and set only after the scan.
    m_strLastSearch.Empty();
    for (int i = 0; i < m_arrRecords.GetSize(); ++i) {
        CVString name(m_arrRecords.GetData()[i].m_strName);
        name.MakeLower();
        // The lower-cased text is searched as units inside each lower-cased name, so "bei" matches
        // a name containing "Bei".
        if (name.Find(static_cast<const unsigned short*>(lower)) >= 0) m_arrLastResult.Add(m_arrRecords.GetData()[i]);
    }
    m_strLastSearch = lower;
    return &m_arrLastResult;
}

// level is only range-checked; the same bounds answer for every accepted level. out is appended
// to, not emptied.
int CBVDCStreetCfg::Query(uint16_t level, const CVRect* rect, CVArray<CBVDCStreetCfgRecord*>& out) {
    if (rect == nullptr || level < 3 || level > 20) return 0;
    int found = 0;
    for (int i = 0; i < m_arrRecords.GetSize(); ++i) {
        CBVDCStreetCfgRecord& r = m_arrRecords.GetData()[i];
        const CVRect& b = r.m_rcBound;
        // The top edge lies above the bottom here. For example, bounds 0, 10, 10, 0 (left, top,
        // right, bottom) and rect 5, 5, 15, -5 overlap, while rect left = 10 (a shared edge) does
        // not.
        if (b.left < rect->right && b.right > rect->left && b.bottom < rect->top && b.top > rect->bottom) {
            out.Add(&r);
            found = 1;
        }
    }
    return found;
}

int CBVDCStreetCfg::IsHasStreet(uint16_t level, const CVRect* rect) {
    // The list gathered by Query is discarded; only whether any record was found is answered.
    CVArray<CBVDCStreetCfgRecord*> found;
    return Query(level, rect, found);
}

// ------------------------------------------------------------ CBVDCWifilog

CVString CBVDCWifilog::FilePath() const { return m_strDir + kWifiFile; }

int CBVDCWifilog::Init(const CVString& offlineDir) {
    m_arrRecords.RemoveAll();
    m_strDir = offlineDir;
    ConfigFileState state;
    // Not UTF-8: the file's bytes are parsed as read.
    cJSON* root = ParseConfig(FilePath(), false, state);
    if (state == ConfigFileState::kAbsent) return 1;
    if (root == nullptr) return 0;
    if (root->type != _tamsu_vi::cJSON_Array) {
        _tamsu_vi::cJSON_Delete(root);
        return 0;
    }
    // Ids are not de-duplicated on load. Elements that are not objects, or that lack a number "i",
    // are skipped.
    for (cJSON* item = root->child; item != nullptr; item = item->next) {
        int32_t id = 0;
        if (item->type == _tamsu_vi::cJSON_Object && NumberMember(item, "i", id)) {
            m_arrRecords.Add(CBVDCWifilogRecord(id));
        }
    }
    _tamsu_vi::cJSON_Delete(root);
    return 1;
}

int CBVDCWifilog::Add(const CBVDCWifilogRecord& record) {
    for (int i = 0; i < m_arrRecords.GetSize(); ++i) {
        if (m_arrRecords.GetData()[i].m_nId == record.m_nId) return 0;
    }
    const int before = m_arrRecords.GetSize();
    m_arrRecords.Add(record);
    // An unchanged size means the append failed, and the saved file is not touched.
    if (m_arrRecords.GetSize() != before + 1) return 0;
    if (!Save()) {
        // A failed save drops the appended record, so the list matches the file still on disk.
        m_arrRecords.SetSize(before);
        return 0;
    }
    return before == 0 ? 1 : 2;
}

int CBVDCWifilog::Save() {
    // "[\r\n", then per record at most ",\r\n" and "{"i":-2147483648}",
    // then "\r\n]" and the zero byte.
    const unsigned long cap = 8 + static_cast<unsigned long>(m_arrRecords.GetSize()) * 24;
    char* text = static_cast<char*>(CVMem::Allocate(cap, __FILE__, __LINE__));
    if (text == nullptr) return 0;
    int n = std::snprintf(text, cap, "[\r\n");
    for (int i = 0; i < m_arrRecords.GetSize(); ++i) {
        n += std::snprintf(text + n, cap - n, "%s{\"i\":%d}", i > 0 ? ",\r\n" : "", m_arrRecords.GetData()[i].m_nId);
    }
    n += std::snprintf(text + n, cap - n, "\r\n]");
    // The file ends with one zero byte, which snprintf has written.
    int ok = ReplaceFile(FilePath(), text, static_cast<unsigned long>(n) + 1);
    CVMem::Deallocate(text);
    return ok;
}

int CBVDCWifilog::RemoveAll() {
    m_arrRecords.RemoveAll();
    // An empty list is saved as "[\r\n\r\n]" and a zero byte, not by deleting the file.
    return Save();
}

void CBVDCWifilog::Release() { m_arrRecords.RemoveAll(); }

}  // namespace _tamsu_framework
