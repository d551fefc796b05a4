// Data version table.
#include "data/BVDCVersion.h"

#include <cmath>
#include <cstdio>

#include "com/util/json/cJSON.h"
#include "data/BVDBUrl.h"
#include "data/BVDCFileText.h"
#include "vos/VMem.h"
#include "vos/VMsg.h"

namespace _tamsu_framework {

using _tamsu_vi::cJSON;
using _tamsu_vi::CVMem;

namespace {

const char kVersionFile[] = "DVVersion.cfg";

// Ties a version value to its key in the version file and in answers; groupA marks the values
// CopyFrom, EqualsGroupA and ClearGroupA handle and RstParse reads, the others being set by
// IDMRstParse and StreetVerRstParse.
struct ValueKeys {
    EBVDCVersionValue value;
    const char* fileKey;
    const char* answerKey;  // in the map check unless group B
    bool groupA;
};

// In the order of the file.
const ValueKeys kKeys[EBVDC_VER_COUNT] = {
    {EBVDC_VER_MAP_DATA, "d", "v_dat", true},
    {EBVDC_VER_IDM_DATA, "didm", "v_dat", false},
    {EBVDC_VER_BACKGROUND, "bak", "v_bak", true},
    {EBVDC_VER_LABLE, "lab", "v_lab", true},
    {EBVDC_VER_NOTE, "note", "v_note", true},
    {EBVDC_VER_MAP_STYLE, "maps", "v_msty", true},
    {EBVDC_VER_ITS_STYLE, "itss", "v_isty", true},
    {EBVDC_VER_DOM_STYLE, "doms", "v_ssty", true},
    {EBVDC_VER_IDM_STYLE, "idms", "v_idsty", false},
    {EBVDC_VER_STREET_CONFIG, "stc", "cver", false},
    {EBVDC_VER_STREET_GRID, "stg", "rver", false},
    {EBVDC_VER_STREET_DATA, "std", "ssd", false},
    {EBVDC_VER_CITY_DIRECTORY, "c", "v_cdx", true},
    {EBVDC_VER_RESOURCE, "v_rsc", "v_rsc", true},
    {EBVDC_VER_NAV_DAY_MAP, "navdaymstyle", "v_navdaymstyle", true},
    {EBVDC_VER_NAV_DAY_ITS, "navdayistyle", "v_navdayistyle", true},
    {EBVDC_VER_NAV_DAY_DOM, "navdaysstyle", "v_navdaysstyle", true},
    {EBVDC_VER_NAV_NIGHT_MAP, "navnightmstyle", "v_navnightmstyle", true},
    {EBVDC_VER_NAV_NIGHT_ITS, "navnightistyle", "v_navnightistyle", true},
    {EBVDC_VER_NAV_NIGHT_DOM, "navnightsstyle", "v_navnightsstyle", true},
    {EBVDC_VER_HOT_CITY, "h", "v_hot", true},
};

bool Number(cJSON* object, const char* name, int32_t& value) {
    cJSON* item = _tamsu_vi::cJSON_GetObjectItem(object, name);
    if (item == nullptr || item->type != _tamsu_vi::cJSON_Number) return false;
    value = item->valueint;
    return true;
}

// Linear search of the table; a value not in it counts as outside group A.
bool IsGroupA(int value) {
    for (const ValueKeys& k : kKeys) {
        if (k.value == value) return k.groupA;
    }
    return false;
}

// The "content" object of a version-check answer whose "result" has
// "error" 0; null otherwise. root receives the parsed tree (free it).
cJSON* AnswerContent(const char* body, unsigned len, cJSON*& root) {
    root = nullptr;
    if (body == nullptr || len == 0) return nullptr;
    char* text = Utf8ConfigText(body, len);
    if (text == nullptr) return nullptr;
    root = _tamsu_vi::cJSON_Parse(text);
    _tamsu_vi::VFreeCountedBlock(text);
    if (root == nullptr || root->type != _tamsu_vi::cJSON_Object) return nullptr;
    cJSON* result = _tamsu_vi::cJSON_GetObjectItem(root, "result");
    int32_t error = -1;
    // A missing result, a non-number "error" or any error but 0 rejects the answer.
    if (result == nullptr || result->type != _tamsu_vi::cJSON_Object || !Number(result, "error", error) || error != 0) {
        return nullptr;
    }
    cJSON* content = _tamsu_vi::cJSON_GetObjectItem(root, "content");
    return content != nullptr && content->type == _tamsu_vi::cJSON_Object ? content : nullptr;
}

// A JSON number as a date: negative, non-finite or too large numbers give 0.
uint32_t DateOf(double d) {
    // The negated test also rejects NaN, for which every comparison is false; values in range are
    // truncated, 123.9 giving 123.
    if (!(d >= 0.0 && d <= 4294967295.0)) return 0;
    return static_cast<uint32_t>(d);
}

// Every version mission carries the name "DVVersion"; the answer is always 1.
int FillMission(CBVDBMission& mission, int32_t type, const CVString& url) {
    mission.Release();
    mission.m_eType = type;
    mission.m_strName = "DVVersion";
    mission.m_strUrl = url;
    return 1;
}

}  // namespace

// ------------------------------------------------------ CBVDCVersionRecord

CBVDCVersionRecord::CBVDCVersionRecord() : m_values(), m_nDate(0) {}

// Only group A values and the date are copied; this record's IDM and street values stay.
void CBVDCVersionRecord::CopyFrom(const CBVDCVersionRecord& other) {
    for (int i = 0; i < EBVDC_VER_COUNT; ++i) {
        if (IsGroupA(i)) m_values[i] = other.m_values[i];
    }
    m_nDate = other.m_nDate;
}

bool CBVDCVersionRecord::EqualsGroupA(const CBVDCVersionRecord& other) const {
    for (int i = 0; i < EBVDC_VER_COUNT; ++i) {
        if (IsGroupA(i) && m_values[i] != other.m_values[i]) return false;
    }
    return m_nDate == other.m_nDate;
}

void CBVDCVersionRecord::ClearGroupA() {
    for (int i = 0; i < EBVDC_VER_COUNT; ++i) {
        if (IsGroupA(i)) m_values[i] = 0;
    }
    m_nDate = 0;
}

// ------------------------------------------------------------ CBVDCVersion

CBVDCVersion::CBVDCVersion() : m_nNotifyOnce(1) {}

// A missing file is no error: the server record copies the local defaults and those are written,
// so the answer is Save's result.
int CBVDCVersion::Init(const CVString& configDir) {
    // Out of memory a shortened path would find no table and save the
    // defaults over the real one.
    CVString path;
    if (!KeepDirectory(configDir, m_strDir) || !ConfigFilePath(m_strDir, kVersionFile, path)) return 0;
    char* bytes = nullptr;
    unsigned long length = 0;
    ConfigFileState state = ReadConfigFile(path, bytes, length);
    if (state == ConfigFileState::kAbsent) {
        m_server.CopyFrom(m_local);
        return Save() ? 1 : 0;
    }
    if (state != ConfigFileState::kRead) return 0;
    cJSON* root = _tamsu_vi::cJSON_Parse(bytes);
    CVMem::Deallocate(bytes);
    if (root == nullptr) return 0;
    if (root->type != _tamsu_vi::cJSON_Object) {
        _tamsu_vi::cJSON_Delete(root);
        return 0;
    }
    // Each key present as a number overwrites its local value, group B included; absent keys keep
    // their current value, and only group A reaches the server record.
    for (const ValueKeys& k : kKeys) Number(root, k.fileKey, m_local.m_values[k.value]);
    _tamsu_vi::cJSON_Delete(root);
    m_server.CopyFrom(m_local);
    return 1;
}

int CBVDCVersion::Save() {
    if (m_strDir.IsEmpty()) return 0;
    // 21 members of at most 16 + 11 + 1 bytes, braces and the zero byte.
    char text[640];
    // Members follow table order, each but the first preceded by a comma, and n accumulates each
    // write's length.
    int n = std::snprintf(text, sizeof text, "{");
    for (int i = 0; i < EBVDC_VER_COUNT; ++i) {
        n += std::snprintf(text + n, sizeof text - n, "%s\"%s\":%d", i > 0 ? "," : "", kKeys[i].fileKey,
                           m_local.m_values[kKeys[i].value]);
    }
    n += std::snprintf(text + n, sizeof text - n, "}");
    CVString path;
    if (!ConfigFilePath(m_strDir, kVersionFile, path)) return 0;
    // n + 1 keeps the zero byte left after "}", so the file ends with it like the user list.
    return ReplaceFile(path, text, static_cast<unsigned long>(n) + 1);
}

// Group B values and the notification flag survive; with m_strDir empty, Save answers 0 until Init
// runs again.
void CBVDCVersion::Release() {
    m_local.ClearGroupA();
    m_server.ClearGroupA();
    m_strDir.Empty();
}

int CBVDCVersion::GetMission(CBVDBMission& mission, const CVString& cityIds, const CVString& dataVersions,
                             const CVString& backgroundVersions, const CVString& labelVersions) {
    CBVDBUrl url;
    CVString text;
    if (!url.GetLatestVersion(text, cityIds, dataVersions, backgroundVersions, labelVersions)) return 0;
    return FillMission(mission, EBVDB_MISSION_MAP_VERSION, text);
}

int CBVDCVersion::GetIDMMission(CBVDBMission& mission) {
    CBVDBUrl url;
    CVString text;
    if (!url.GetIDMLatestVersion(text)) return 0;
    return FillMission(mission, EBVDB_MISSION_IDM_VERSION, text);
}

int CBVDCVersion::GetStreetVerMission(CBVDBMission& mission) {
    CBVDBUrl url;
    CVString text;
    if (!url.GetFileStreetCfgVersion(text)) return 0;
    return FillMission(mission, EBVDB_MISSION_STREET_VERSION, text);
}

// 0 on success; -1 on any failure, with neither m_server nor elements changed.
int CBVDCVersion::RstParse(const char* body, unsigned len, CVArray<CBVDCUserdatElement>& elements) {
    cJSON* root = nullptr;
    cJSON* content = AnswerContent(body, len, root);
    CBVDCVersionRecord next;
    int ok = content != nullptr;
    for (const ValueKeys& k : kKeys) {
        // The new record starts zeroed: the three style versions, city directory and hot city are
        // required, and any other missing group A value becomes 0 in m_server after the copy.
        if (!ok || !k.groupA) continue;
        const bool required = k.value == EBVDC_VER_MAP_STYLE || k.value == EBVDC_VER_ITS_STYLE ||
                              k.value == EBVDC_VER_DOM_STYLE || k.value == EBVDC_VER_CITY_DIRECTORY ||
                              k.value == EBVDC_VER_HOT_CITY;
        if (!Number(content, k.answerKey, next.m_values[k.value]) && required) ok = 0;
    }
    cJSON* date = ok ? _tamsu_vi::cJSON_GetObjectItem(content, "v_date") : nullptr;
    if (date != nullptr && date->type == _tamsu_vi::cJSON_Number) next.m_nDate = DateOf(date->valuedouble);
    CVArray<CBVDCUserdatElement> found;
    // "extend" sits beside "content" at the top of the answer and is read only once content was
    // accepted.
    cJSON* extend = ok ? _tamsu_vi::cJSON_GetObjectItem(root, "extend") : nullptr;
    if (extend != nullptr && extend->type == _tamsu_vi::cJSON_Array) {
        for (cJSON* e = extend->child; e != nullptr && ok; e = e->next) {
            CBVDCUserdatElement element;
            // Entries that are not objects or lack "cityid" are skipped; other keys are optional
            // and keep version 0 and size -1.
            if (e->type != _tamsu_vi::cJSON_Object || !Number(e, "cityid", element.m_nId)) continue;
            Number(e, "ver", element.m_nVersion);
            Number(e, "size", element.m_nSize);
            Number(e, "bakver", element.m_nBakVersion);
            Number(e, "baksize", element.m_nBakSize);
            Number(e, "labver", element.m_nLabVersion);
            Number(e, "labsize", element.m_nLabSize);
            const int before = found.GetSize();
            found.Add(element);
            // A copy that did not grow the list stops the loop and fails the whole answer.
            if (found.GetSize() != before + 1) ok = 0;
        }
    }
    _tamsu_vi::cJSON_Delete(root);
    if (!ok) return -1;
    const int before = elements.GetSize();
    // A partial append is cut back to the old size, leaving the caller's list unchanged.
    if (found.GetSize() > 0 && (elements.Append(found), elements.GetSize() != before + found.GetSize())) {
        elements.SetSize(before);
        return -1;
    }
    // The server record changes only after every step succeeded, group A values and date together.
    m_server.CopyFrom(next);
    return 0;
}

int CBVDCVersion::IDMRstParse(const char* body, unsigned len, CVArray<CBVDCUserdatElement>& elements) {
    (void)elements;
    cJSON* root = nullptr;
    cJSON* content = AnswerContent(body, len, root);
    int32_t data = 0, style = 0;
    const int ok = content != nullptr && Number(content, "v_dat", data) && Number(content, "v_idsty", style);
    _tamsu_vi::cJSON_Delete(root);
    if (!ok) return -1;
    // Both values were required; only these two change in m_server.
    m_server.m_values[EBVDC_VER_IDM_DATA] = data;
    m_server.m_values[EBVDC_VER_IDM_STYLE] = style;
    return 0;
}

int CBVDCVersion::StreetVerRstParse(const char* body, unsigned len) {
    cJSON* root = nullptr;
    cJSON* content = AnswerContent(body, len, root);
    int32_t cfg = 0, grid = 0, data = 0;
    const int ok = content != nullptr && Number(content, "cver", cfg) && Number(content, "rver", grid) &&
                   Number(content, "ssd", data);
    _tamsu_vi::cJSON_Delete(root);
    if (!ok) return -1;
    m_server.m_values[EBVDC_VER_STREET_CONFIG] = cfg;
    m_server.m_values[EBVDC_VER_STREET_GRID] = grid;
    m_server.m_values[EBVDC_VER_STREET_DATA] = data;
    return 0;
}

int CBVDCVersion::IsMatch(unsigned long format, long mapStyleVersion, long resourceVersion) {
    if (format != 2000) return 1;
    // Both local versions must reach the required ones: local map style 5 and resource 3 against 6
    // and 3 give 0.
    if (m_local.m_values[EBVDC_VER_MAP_STYLE] >= mapStyleVersion &&
        m_local.m_values[EBVDC_VER_RESOURCE] >= resourceVersion) {
        return 1;
    }
    // Posted at most once per object, since Release does not reset m_nNotifyOnce; later mismatches
    // answer 0 silently.
    if (m_nNotifyOnce) {
        m_nNotifyOnce = 0;
        _tamsu_vi::CVMsg::PostMessage(65289, 103, 0);
    }
    return 0;
}

}  // namespace _tamsu_framework
