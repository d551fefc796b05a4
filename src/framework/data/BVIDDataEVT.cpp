/*
 * Turns the JSON answers of the traffic-event service into per-city lists of event labels and
 * keeps them in a list guarded by m_mutex. GetMission builds the request with the city code in
 * decimal as its name, and RstParse reads that name back, parses the answer into a new
 * CBVIDDataEVTElement and replaces the city's older list. Query copies a city's newest list out,
 * and OnCommand looks up one label by a text id that starts with its city code. Init must come
 * first, since it sets the capacity RstParse trims to.
 */
#include "data/BVIDDataEVT.h"

#include <cstring>

#include "com/util/json/cJSON.h"
#include "data/BVDBByteReader.h"
#include "data/BVDEClock.h"
#include "data/BVDBUrl.h"
#include "data/BVDCFileText.h"
#include "vos/VMem.h"
#include "vos/VMsg.h"

namespace _tamsu_framework {

using _tamsu_vi::cJSON;
using _tamsu_vi::CVMutexLock;
using _tamsu_vi::VDelete;
using _tamsu_vi::VNew;

namespace {

// Text ids are the city code, "_", and digest digits: 31 bytes.
constexpr size_t kShortestId = 31;
// Bounds the city prefix of an id; the prefix buffer holds this many characters plus a NUL.
constexpr size_t kLongestCityPrefix = 31;

// Answers null when the member is missing or has another type, so callers test one pointer.
cJSON* Member(cJSON* object, const char* name, int type) {
    cJSON* m = _tamsu_vi::cJSON_GetObjectItem(object, name);
    return m != nullptr && m->type == type ? m : nullptr;
}

// Owns a parsed tree.
struct JsonTree {
    // Frees the tree on every return path of Read.
    cJSON* root = nullptr;
    ~JsonTree() {
        if (root != nullptr) _tamsu_vi::cJSON_Delete(root);
    }
};

}  // namespace

// ------------------------------------------------------ CBVIDDataEVTElement

CBVIDDataEVTElement::CBVIDDataEVTElement() : m_pBlock(nullptr) { Release(); }

CBVIDDataEVTElement::~CBVIDDataEVTElement() { Release(); }

CBVIDDataEVTElement::CBVIDDataEVTElement(const CBVIDDataEVTElement& o) : CBVIDDataEVTElement() { (void)CopyFrom(o); }

CBVIDDataEVTElement& CBVIDDataEVTElement::operator=(const CBVIDDataEVTElement& o) {
    if (this != &o) (void)CopyFrom(o);
    return *this;
}

// Labels are copied before the scalar fields; on failure those fields keep the values Release set,
// with city -1.
bool CBVIDDataEVTElement::CopyFrom(const CBVIDDataEVTElement& o) {
    if (this == &o) return true;
    Release();
    const int n = o.m_arrLables.GetSize();
    if (n > 0) {
        m_pBlock = VNew<CBVDBGeoMEventLable>(n, __FILE__, __LINE__);
        if (m_pBlock == nullptr) return false;
        for (int i = 0; i < n; ++i) {
            if (!m_pBlock[i].CopyFrom(*o.m_arrLables.GetData()[i]) || !BVAppend(m_arrLables, m_pBlock + i)) {
                Release();
                return false;
            }
        }
    }
    m_nCityCode = o.m_nCityCode;
    m_nDataTime = o.m_nDataTime;
    m_nUpdateTime = o.m_nUpdateTime;
    m_nInterval = o.m_nInterval;
    return true;
}

int CBVIDDataEVTElement::Init() {
    Release();
    return 1;
}

void CBVIDDataEVTElement::Release() {
    m_arrLables.RemoveAll();
    VDelete(m_pBlock);
    m_pBlock = nullptr;
    // City -1 marks an element without a city; Query and OnEventGetAt never match it.
    m_nCityCode = -1;
    m_nDataTime = 0;
    m_nUpdateTime = 0;
    m_nInterval = 0;
}

int CBVIDDataEVTElement::Read(const char* text, unsigned long length, int& error) {
    if (length == 0 || text == nullptr) return -1;
    char* converted = Utf8ConfigText(text, length);
    if (converted == nullptr) {
        error = kBVIDEventTextError;
        return -1;
    }
    JsonTree tree;
    tree.root = _tamsu_vi::cJSON_Parse(converted);
    // The converted text is freed right after parsing, since the tree holds its own copies of the
    // strings.
    _tamsu_vi::VFreeCountedBlock(converted);
    cJSON* result = nullptr;
    if (tree.root == nullptr || tree.root->type != _tamsu_vi::cJSON_Object ||
        (result = Member(tree.root, "result", _tamsu_vi::cJSON_String)) == nullptr || result->valuestring == nullptr) {
        error = kBVIDEventFormatError;
        return -1;
    }
    // "1" means the list is unchanged, and only the update time is taken; the caller sees 1, not
    // 0.
    if (std::strcmp(result->valuestring, "1") == 0) {
        m_nUpdateTime = BVDEGetTimeSecs();
        return 1;
    }
    if (std::strcmp(result->valuestring, "0") != 0) {
        error = kBVIDEventFormatError;
        return -1;
    }
    // Emptied before the new content is read, so any failure below leaves the element empty.
    Release();
    cJSON* time = Member(tree.root, "time", _tamsu_vi::cJSON_Number);
    cJSON* city = Member(tree.root, "city_code", _tamsu_vi::cJSON_String);
    cJSON* content = Member(tree.root, "content", _tamsu_vi::cJSON_Array);
    if (time == nullptr || city == nullptr || content == nullptr) {
        error = kBVIDEventFormatError;
        return -1;
    }
    const int n = _tamsu_vi::cJSON_GetArraySize(content);
    if (n > 0) {
        m_pBlock = VNew<CBVDBGeoMEventLable>(n, __FILE__, __LINE__);
        if (m_pBlock == nullptr) {
            error = kBVIDEventFormatError;
            return -1;
        }
    }
    const int32_t dataTime = time->valueint;
    const int32_t cityCode = BVDBDecimalValue(city->valuestring);
    for (int i = 0; i < n; ++i) {
        // Each label is given the answer's city and time before its own Read.
        CBVDBGeoMEventLable& label = m_pBlock[i];
        label.m_nCityCode = cityCode;
        label.m_nDataTime = dataTime;
        int labelError = 0;
        if (label.Read(_tamsu_vi::cJSON_GetArrayItem(content, i), labelError) != 0 || !BVAppend(m_arrLables, &label)) {
            Release();
            error = kBVIDEventFormatError;
            return -1;
        }
    }
    m_nDataTime = dataTime;
    m_nCityCode = cityCode;
    m_nUpdateTime = BVDEGetTimeSecs();
    cJSON* interval = Member(tree.root, "Interval", _tamsu_vi::cJSON_String);
    // The interval arrives in minutes as text and is kept in seconds: "5" becomes 300.
    if (interval != nullptr) m_nInterval = BVDBDecimalValue(interval->valuestring) * 60;
    return 0;
}

CBVDBGeoMEventLable* CBVIDDataEVTElement::GetAt(const char* id) {
    if (id == nullptr) return nullptr;
    for (int i = 0; i < m_arrLables.GetSize(); ++i) {
        CBVDBGeoMEventLable* label = m_arrLables.GetData()[i];
        // The comparison is bounded by the key array, so a key that fills it needs no NUL.
        if (std::strncmp(label->m_szKey, id, sizeof label->m_szKey) == 0) return label;
    }
    return nullptr;
}

// ------------------------------------------------------------- CBVIDDataEVT

CBVIDDataEVT::CBVIDDataEVT() : m_pCfg(nullptr), m_nCapacity(0), m_pCache(nullptr), m_nInterval(kDefaultInterval) {
    // Created once here; every list access below takes it.
    m_mutex.Create();
}

CBVIDDataEVT::~CBVIDDataEVT() { Release(); }

int CBVIDDataEVT::Init(const _tamsu_vi::CVString& path, CBVDEDataCfg* cfg, CBVDBBuffer* buffer, int capacity,
                       CBVIDCache* cache) {
    if (path.IsEmpty() || cfg == nullptr || buffer == nullptr || cache == nullptr) return 0;
    // Release runs before the new values are kept, so an Init with missing arguments leaves the
    // previous setup in place.
    Release();
    m_strPath = path;
    m_pCfg = cfg;
    m_nCapacity = capacity;
    m_pCache = cache;
    return 1;
}

void CBVIDDataEVT::Release() {
    m_strPath.Empty();
    m_pCfg = nullptr;
    m_nCapacity = 0;
    m_pCache = nullptr;
    m_nInterval = kDefaultInterval;
    // Only the list needs the lock; the fields above are reset without it.
    CVMutexLock lock(m_mutex);
    Clear();
}

void CBVIDDataEVT::Clear() {
    // Callers hold m_mutex; each element is a VNew block of one, freed with VDelete.
    for (int i = 0; i < m_arrElements.GetSize(); ++i) VDelete(m_arrElements.GetData()[i]);
    m_arrElements.RemoveAll();
}

int CBVIDDataEVT::GetCount() {
    CVMutexLock lock(m_mutex);
    return m_arrElements.GetSize();
}

int CBVIDDataEVT::Query(int32_t city, CBVIDDataEVTElement& element) {
    if (city == -1) return 0;
    CVMutexLock lock(m_mutex);
    // The newest element for the city is copied under the lock, so the caller's copy outlives
    // later changes.
    for (int i = m_arrElements.GetSize() - 1; i >= 0; --i) {
        CBVIDDataEVTElement* e = m_arrElements.GetData()[i];
        if (e->m_nCityCode == city) return element.CopyFrom(*e) ? 1 : 0;
    }
    return 0;
}

int CBVIDDataEVT::GetMission(int32_t city, const _tamsu_vi::CVString& time, CBVDBMission& mission) {
    CBVDBUrl builder;
    CVString url;
    if (!builder.GetItsEvent(url, city, time)) return 0;
    mission.Release();
    mission.m_eType = EBVDB_MISSION_ITS_EVENT;
    // The city code in decimal becomes the name RstParse reads back.
    mission.m_strName.Format(VTEXT("%d"), city);
    mission.m_strUrl = url;
    return 1;
}

int CBVIDDataEVT::RstParse(const _tamsu_vi::CVString& name, const char* text, unsigned long length, int& error) {
    if (name.IsEmpty() || length == 0 || text == nullptr) return -1;
    char digits[16] = {};
    // At most 15 characters are taken, and the zeroed array keeps the text terminated: name "131"
    // gives city 131.
    for (int i = 0; i < name.GetLength() && i < static_cast<int>(sizeof digits) - 1; ++i) {
        digits[i] = static_cast<char>(name.GetAt(i));
    }
    const int32_t city = BVDBDecimalValue(digits);
    CBVIDDataEVTElement* element = VNew<CBVIDDataEVTElement>(1, __FILE__, __LINE__);
    if (element == nullptr) return -1;
    int read = element->Read(text, length, error);
    if (read != 0) {
        if (read == 1) {
            // Unchanged since the time sent: the stored list stays current for
            // another interval instead of being asked for on every query.
            CVMutexLock lock(m_mutex);
            // Only the newest element of the city gets the new update time.
            for (int i = m_arrElements.GetSize() - 1; i >= 0; --i) {
                CBVIDDataEVTElement* e = m_arrElements.GetData()[i];
                if (e->m_nCityCode == city) {
                    e->m_nUpdateTime = element->m_nUpdateTime;
                    break;
                }
            }
        }
        VDelete(element);
        return -1;
    }
    const int32_t interval = element->m_nInterval;
    {
        CVMutexLock lock(m_mutex);
        // The new list goes in first, so nothing is dropped when it cannot.
        const bool trim = m_arrElements.GetSize() > m_nCapacity;
        if (!BVAppend(m_arrElements, element)) {
            VDelete(element);
            return -1;
        }
        if (trim) {
            VDelete(m_arrElements.GetData()[0]);
            m_arrElements.RemoveAt(0);
        }
        // From the second newest down, the newest older element of the same city is removed, at
        // most one per call.
        for (int i = m_arrElements.GetSize() - 2; i >= 0; --i) {
            CBVIDDataEVTElement* e = m_arrElements.GetData()[i];
            if (e->m_nCityCode == city) {
                VDelete(e);
                m_arrElements.RemoveAt(i);
                break;
            }
        }
    }
    // Taken with the list, so an answer that could not be kept changes nothing.
    if (interval != 0) m_nInterval = interval;
    // Tells the map that new traffic data is present.
    _tamsu_vi::CVMsg::PostMessage(kBVIDMapMessage, kBVIDTrafficDataCode, 0);
    return 0;
}

int CBVIDDataEVT::OnCommand(int32_t action, void* param, void** result) {
    // Unknown actions answer 0.
    switch (action) {
        case kBVIDActionEventGetAt:
            return OnEventGetAt(static_cast<const char*>(param), reinterpret_cast<CBVDBGeoMEventLable**>(result));
        case kBVIDActionEVTIntervalGet:
            return OnEVTIntervalGet();
        default:
            return 0;
    }
}

int CBVIDDataEVT::OnEventGetAt(const char* id, CBVDBGeoMEventLable** label) {
    if (label == nullptr || id == nullptr) return 0;
    const size_t length = std::strlen(id);
    const char* underscore = std::strchr(id, '_');
    // An id needs at least 31 characters and a city prefix of 1 to 31 characters before the first
    // underscore: "131_..." gives city 131.
    if (length < kShortestId || underscore == nullptr || underscore == id ||
        static_cast<size_t>(underscore - id) > kLongestCityPrefix) {
        return 0;
    }
    char prefix[kLongestCityPrefix + 1] = {};
    std::memcpy(prefix, id, static_cast<size_t>(underscore - id));
    const int32_t city = BVDBDecimalValue(prefix);
    if (city == -1) return 0;
    CVMutexLock lock(m_mutex);
    for (int i = m_arrElements.GetSize() - 1; i >= 0; --i) {
        CBVIDDataEVTElement* e = m_arrElements.GetData()[i];
        // Only the newest element of the city is searched; a label missing there answers 0 without
        // trying older ones.
        if (e->m_nCityCode != city) continue;
        CBVDBGeoMEventLable* found = e->GetAt(id);
        // The label is copied into m_result, so the pointer handed out stays valid only until the
        // next lookup overwrites it.
        if (found == nullptr || !m_result.CopyFrom(*found)) return 0;
        *label = &m_result;
        return 1;
    }
    return 0;
}

}  // namespace _tamsu_framework
