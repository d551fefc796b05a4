/*
 * Holds the map-matching tuning values: constructor defaults, overwritten from the JSON file
 * MMConfig.cfg under m_strPath, and kept current from a server. LoadConfig reads "ver" and
 * "config". ParseConfigItem reads the "common" numbers, resolves this phone's GPS and sensor type
 * ids from "phoneType", then applies the matching "special_gps" and "special_sensor" sections.
 * CheckConfig requests "version;md5" through m_clHttp; when the version differs, UpdateConfigInfo
 * fetches the file, whose bytes collect in m_pDownBuf through Update and are MD5-checked before
 * being written to a temporary file and renamed over the config. Parse steps answer 1 on success
 * and 0 or 2 otherwise, and values set before a failure stay applied.
 */
#include "map_match/MMConfig.h"

#include <climits>
#include <cstring>

#include "com/http/VServerAddress.h"
#include "com/util/MD5.h"
#include "com/util/json/cJSON.h"
#include "util/NMem.h"
#include "util/NaviFunc.h"
#include "util/NaviUtility.h"
#include "vos/VCMMap.h"
#include "vos/VFile.h"

namespace navi {

using _tamsu_vi::cJSON;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVFile;
using _tamsu_vi::CVString;

namespace {

// Initial size of the download buffer and the step by which it grows (100 * 1024 bytes).
const unsigned int kDownBufStep = 102400;
// Longest version prefix of the server reply that is compared with the loaded version.
const unsigned int kMaxServerVersion = 255;
// Length the stored digest text must have before a downloaded file is checked.
const int kMD5Chars = 32;
// Road levels 0 to 9 in the default yaw table.
const int kDefaultRoadLevels = 10;
// Each default level gets one record with gpsBias 0 and these six thresholds.
const double kDefaultThresholds[] = {5.5, 5.0, 4.5, 4.0, 3.5, 3.0};

// A key of the wrong type is treated as absent, so callers cannot tell a missing key from a
// mistyped one.
cJSON* Member(cJSON* object, const char* key, int type) {
    cJSON* item = _tamsu_vi::cJSON_GetObjectItem(object, key);
    return item != nullptr && item->type == type ? item : nullptr;
}

// A non-empty array member, or null.
cJSON* NonEmptyArray(cJSON* object, const char* key) {
    cJSON* item = Member(object, key, _tamsu_vi::cJSON_Array);
    return item != nullptr && item->child != nullptr ? item : nullptr;
}

// The element of the non-empty array list whose idKey equals id (none
// when the ids are unset): 1, 2 when the list is missing or empty, 0 at an
// element that is not an object.
int FindDeviceSection(cJSON* config, const char* list, const char* idKey, bool haveId, int id, cJSON*& found) {
    // Reset first, so the caller sees null whenever no element matches.
    found = nullptr;
    cJSON* array = NonEmptyArray(config, list);
    if (array == nullptr) return 2;
    for (cJSON* e = array->child; e != nullptr; e = e->next) {
        // A non-object element fails the whole parse with 0, even if a later element would match.
        // Elements after a match are not checked.
        if (e->type != _tamsu_vi::cJSON_Object) return 0;
        cJSON* eid = Member(e, idKey, _tamsu_vi::cJSON_Number);
        // Without ids nothing matches, so 1 comes back with found null; the section is skipped,
        // but the list itself is still required.
        if (haveId && eid != nullptr && eid->valueint == id) {
            found = e;
            return 1;
        }
    }
    return 1;
}

// The file's numbers land in fields of three widths; one table per object
// names them in the order they are read, each row with one member set.
struct NumberField {
    const char* key;
    // Exactly one of the three member pointers is set per row, by the helpers below; ReadNumbers
    // writes through whichever is non-null.
    int32_t CMMConfig::*intField;
    double CMMConfig::*doubleField;
    float CMMConfig::*floatField;
};

NumberField IntField(const char* key, int32_t CMMConfig::*f) { return {key, f, nullptr, nullptr}; }
NumberField DoubleField(const char* key, double CMMConfig::*f) { return {key, nullptr, f, nullptr}; }
NumberField FloatField(const char* key, float CMMConfig::*f) { return {key, nullptr, nullptr, f}; }

// 1 when every key was read, 2 at the first missing or non-number key (the
// keys before it stay applied).
int ReadNumbers(cJSON* object, CMMConfig& config, const NumberField* fields, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        cJSON* item = Member(object, fields[i].key, _tamsu_vi::cJSON_Number);
        if (item == nullptr) return 2;
        if (fields[i].intField != nullptr) config.*fields[i].intField = item->valueint;
        if (fields[i].doubleField != nullptr) config.*fields[i].doubleField = item->valuedouble;
        // Float fields are narrowed from the double value.
        if (fields[i].floatField != nullptr) config.*fields[i].floatField = static_cast<float>(item->valuedouble);
    }
    return 1;
}

// Replaces dst by src element by element; false (dst untouched) when the
// room cannot be made. Element copies that allocate are checked by copyOne.
template <typename T, typename CopyOne>
bool ReplaceArray(CVArray<T>& dst, const CVArray<T>& src, CopyOne copyOne) {
    // The full copy is built in tmp first, so a failure while copying leaves dst untouched.
    // SetSize is checked by reading the size back.
    CVArray<T> tmp;
    tmp.SetSize(src.GetSize());
    if (tmp.GetSize() != src.GetSize()) return false;
    for (int i = 0; i < src.GetSize(); ++i) {
        if (!copyOne(tmp[i], src.GetData()[i])) return false;
    }
    dst.SetSize(src.GetSize());
    if (dst.GetSize() != src.GetSize()) return false;
    for (int i = 0; i < src.GetSize(); ++i) {
        // Moving the inner arrays cannot fail: the tmp copies are swapped in.
        copyOne(dst[i], tmp[i]);
    }
    return true;
}

bool CopyPlain(_Match_Speed_Weight_Factor_t& d, const _Match_Speed_Weight_Factor_t& s) {
    d = s;
    return true;
}
bool CopyPlainPos(_Position_Weight_Factor_t& d, const _Position_Weight_Factor_t& s) {
    d = s;
    return true;
}
// The only copy here that allocates, so the only one that can report false.
bool CopyDoubles(CVArray<double>& d, const CVArray<double>& s) {
    d.SetSize(s.GetSize());
    if (d.GetSize() != s.GetSize()) return false;
    for (int i = 0; i < s.GetSize(); ++i) d[i] = s.GetData()[i];
    return true;
}
// The inner double list is copied element by element rather than by assignment.
bool CopyThreshold(_Link_Yaw_Weight_Threshold_t& d, const _Link_Yaw_Weight_Threshold_t& s) {
    d.gpsBias = s.gpsBias;
    return CopyDoubles(d.thresholdsList, s.thresholdsList);
}

}  // namespace

// These defaults apply until a loaded file overrides them through the parse tables.
CMMConfig::CMMConfig()
    : m_nArrive1RadiusHighwayOnRoute(500),
      m_nArrive1RadiusFastwayOnRoute(300),
      m_nArrive1RadiusCommonOnRoute(100),
      m_nArrive2Radius(50),
      m_nArrive1DiffRadiusOffRoute(50),
      m_dMatchSpeedBoundary(0.5),
      m_nFetchReRouteLinkDist(150),
      m_bIsUseAroundRoad(0),
      m_nMaxYawDistance(100),
      m_nMaxYawGpsCnt(10),
      m_nFreqYawMinInterval(30000),
      m_nFreqYawMinDistance(100),
      m_nPastMatchPointCnt(5),
      m_dWeightDatumDist(50.0),
      m_nOptimalMatchDistThreshold(30),
      m_nOptimalMatchAngleThreshold(30),
      m_nOptimalMatchSpeedThreshold(3),
      m_dGpsConfidenceFactor(1.0),
      m_nCrossWaitDisThreshold(30),
      m_dWaitWeightThreshold(3.0),
      m_dGpsLinkMatchRadius(0.001),
      m_dAroundRoadRange(50.0),
      m_nFishboneRoadNetworkUpdateDist(500),
      m_nDummyLinkLength(20),
      m_nInsCalcMaxTime(10000),
      m_nAveSpeedCalcMaxTime(10000),
      m_nGpsCalcMaxJudgeLinkCnt(10),
      m_fIosGPSPrecision(31.0f),
      m_fAndroidGPSPrecision(101.0f),
      m_strSecondServer("mmconfig2.map.tamsu.invalid:80"),
      m_fGPSPrecision(101.0f),
      m_szVersion{'1', '.', '0'},
      m_szPhoneType{},
      m_bPhoneTypeRead(false),
      m_pDownBuf(nullptr),
      m_unDownBufSize(0),
      m_unDownBufLen(0) {
    // The tables get their defaults before anything can be loaded.
    InitYawThresholdTable();
    InitMatchWeightFactorTable();
    InitPositionWeightFactor();
    _Navi_DeviceInfo_t info;
    std::memset(&info, 0, sizeof(info));
    V_GetDeviceInfo(info);
    // nPlatform 1 takes 31 and any other value takes 101, the same pair as the two per-platform
    // defaults above.
    m_fGPSPrecision = info.nPlatform == 1 ? 31.0f : 101.0f;
    // If the allocation fails the size stays 0; HandleNetData and InitDataBuffer both work from
    // that size.
    m_pDownBuf = static_cast<unsigned char*>(NMalloc(kDownBufStep, __FILE__, __LINE__));
    m_unDownBufSize = m_pDownBuf != nullptr ? kDownBufStep : 0;
    m_clHttp.Init(1, 20480);
    m_clHttp.SetRequestType(400);
    m_clHttp.SetKeepAlive(1);
    m_clHttp.SetUseGzip(0);
    m_clHttp.SetUseMMProxy(1);
    // Registers this object so download events reach Update.
    m_clHttp.AttachHttpEventObserver(this);
    m_clHttp.SetTimeOut(60000);
}

CMMConfig::~CMMConfig() {
    // Events stop first, then the pending request is cancelled and the client shut down, and only
    // then is the buffer the handlers write into freed.
    m_clHttp.DetachHttpEventObserver(this);
    m_clHttp.CancelRequest();
    m_clHttp.UnInit();
    NFree(m_pDownBuf);
}

// Level i gets roadLevel i. A level whose record cannot be allocated is left without one, and the
// loop runs over the size the outer array actually reached.
void CMMConfig::InitYawThresholdTable() {
    m_arrYawThresholds.SetSize(kDefaultRoadLevels);
    for (int level = 0; level < m_arrYawThresholds.GetSize(); ++level) {
        _Link_Yaw_Level_Entry_t& entry = m_arrYawThresholds[level];
        entry.roadLevel = level;
        entry.records.SetSize(1);
        if (entry.records.GetSize() != 1) continue;
        entry.records[0].gpsBias = 0;
        CVArray<double>& list = entry.records[0].thresholdsList;
        for (double t : kDefaultThresholds) list.Add(t);
    }
}

void CMMConfig::InitMatchWeightFactorTable() {
    static const _Match_Speed_Weight_Factor_t kRows[] = {
        {0, 4.0, 0, 1.0},      {0, 4.0, 0, 2.0},      {1.0, 6.0, 1.0, 5.0},
        {4.0, 3.0, 3.0, 10.0}, {4.0, 3.0, 3.0, 20.0}, {4.0, 3.0, 3.0, 2000.0},
    };
    // The rows are rebuilt from scratch; the results of Add are not checked.
    m_arrMatchWeightFactors.RemoveAll();
    for (const _Match_Speed_Weight_Factor_t& row : kRows) m_arrMatchWeightFactors.Add(row);
}

void CMMConfig::InitPositionWeightFactor() {
    static const _Position_Weight_Factor_t kRows[] = {{50, 1.0}, {120, 1.0}, {200, 1.0}, {INT32_MAX, 1.0}};
    m_arrPosWeightFactors.RemoveAll();
    for (const _Position_Weight_Factor_t& row : kRows) m_arrPosWeightFactors.Add(row);
}

// A linear search returns the first entry of the level, or null. ParseYawThresholdsItem uses this
// to decide between replacing a level's list and appending a new level.
const CVArray<_Link_Yaw_Weight_Threshold_t>* CMMConfig::GetYawThresholds(int roadLevel) const {
    for (int i = 0; i < m_arrYawThresholds.GetSize(); ++i) {
        const _Link_Yaw_Level_Entry_t& entry = m_arrYawThresholds.GetData()[i];
        if (entry.roadLevel == roadLevel) return &entry.records;
    }
    return nullptr;
}

// size must exceed the version length to leave room for the terminator, so "1.0" needs at least 4.
// The whole buffer is zeroed first, so the terminator is present.
int CMMConfig::GetMMConfigVer(char* buffer, unsigned int size) const {
    if (buffer == nullptr) return 0;
    size_t length = strnlen(m_szVersion, sizeof(m_szVersion) - 1);
    if (length >= size) return 0;
    std::memset(buffer, 0, size);
    std::memcpy(buffer, m_szVersion, length);
    return 1;
}

// The device's phone type is read once, converted to UTF-8 and cached. A failed conversion leaves
// an empty string, which never matches a listed phone type.
const char* CMMConfig::PhoneType() {
    if (!m_bPhoneTypeRead) {
        _Navi_DeviceInfo_t info;
        std::memset(&info, 0, sizeof(info));
        V_GetDeviceInfo(info);
        // Forcing a terminator at unit 63 bounds the scan that follows.
        info.szPhoneType[63] = 0;
        unsigned int units = 0;
        while (info.szPhoneType[units] != 0) ++units;
        std::memset(m_szPhoneType, 0, sizeof(m_szPhoneType));
        if (units > 0 && _tamsu_vi::CVCMMap::UnicodeToUtf8(info.szPhoneType, units, m_szPhoneType,
                                                           static_cast<int>(sizeof(m_szPhoneType))) == 0)
            m_szPhoneType[0] = 0;
        m_bPhoneTypeRead = true;
    }
    return m_szPhoneType;
}

// Both PhoneType calls return the same cached text.
CVString CMMConfig::GetPhoneType() { return _tamsu_vi::CVCMMap::Utf8ToUnicode(PhoneType(), std::strlen(PhoneType())); }

// ---------------------------------------------------------------------------
// Loading

int CMMConfig::LoadConfig() {
    // These are the only assignments of the two paths, and HandleDataSuccess writes and renames
    // through them.
    m_strCfgFile = m_strPath + "MMConfig.cfg";
    m_strTmpFile = m_strPath + "MMConfig.tmp";
    CVFile file;
    if (file.Open(m_strCfgFile, 1) != 1) return 0;
    long length = file.GetLength();
    // Empty files are refused, as are lengths too large for the unsigned int allocation of length
    // + 1.
    if (length <= 0 || static_cast<unsigned long>(length) >= UINT_MAX) return 0;
    char* text = static_cast<char*>(NMalloc(static_cast<unsigned int>(length) + 1, __FILE__, __LINE__));
    if (text == nullptr) return 0;
    unsigned long read = file.Read(text, static_cast<unsigned long>(length));
    file.Close();
    // A short read is a failure; the buffer is freed and nothing is parsed.
    if (read != static_cast<unsigned long>(length)) {
        NFree(text);
        return 0;
    }
    cJSON* root = _tamsu_vi::cJSON_Parse(text);
    // The parsed tree does not depend on text, so text can be freed now.
    NFree(text);
    if (root == nullptr) return 0;
    // 2 is returned when "ver" or "config" is absent; the version is then left unchanged.
    int result = 2;
    cJSON* ver = Member(root, "ver", _tamsu_vi::cJSON_String);
    cJSON* config = Member(root, "config", _tamsu_vi::cJSON_Object);
    if (ver != nullptr && ver->valuestring != nullptr && config != nullptr) {
        // The version field holds 31 characters and its terminator.
        size_t n = strnlen(ver->valuestring, sizeof(m_szVersion) - 1);
        std::memcpy(m_szVersion, ver->valuestring, n);
        m_szVersion[n] = 0;
        // The version is stored before the sections are parsed, so a config that fails to parse
        // still changes the version that HandleDataSuccess compares against.
        result = ParseConfigItem(config);
    }
    _tamsu_vi::cJSON_Delete(root);
    return result;
}

int CMMConfig::ParseConfigItem(cJSON* config) {
    cJSON* common = Member(config, "common", _tamsu_vi::cJSON_Object);
    // "common" must be read in full before the phone type is looked at.
    if (common == nullptr || ParseCommonItem(common) != 1) return 2;

    cJSON* phone = Member(config, "phoneType", _tamsu_vi::cJSON_Object);
    if (phone == nullptr) return 2;
    int gpsTypeID = 0;
    int sensorTypeID = 0;
    // 1 sets both ids, 2 means a required key was missing and leaves no ids, and 0 means a
    // malformed list.
    int ids = GetGpsTypeIDAndSensorTypeID(phone, gpsTypeID, sensorTypeID);
    if (ids == 0) return 0;
    // A missing key leaves both ids unset: no special section applies.
    bool haveIds = ids == 1;

    // The device sections: the first element whose id matches, in each list.
    cJSON* gps = nullptr;
    int r = FindDeviceSection(config, "special_gps", "gpsTypeID", haveIds, gpsTypeID, gps);
    // A missing or empty "special_gps" list stops the parse with 2 even when no section would
    // apply.
    if (r != 1) return r;
    if (gps != nullptr && (r = ParseSpecialGpsItem(gps)) != 1) return r;

    cJSON* sensor = nullptr;
    r = FindDeviceSection(config, "special_sensor", "sensorTypeID", haveIds, sensorTypeID, sensor);
    if (r != 1) return r;
    // A matched sensor section contributes only insCalcMaxTime, which it must contain.
    if (sensor != nullptr) {
        cJSON* ins = Member(sensor, "insCalcMaxTime", _tamsu_vi::cJSON_Number);
        if (ins == nullptr) return 2;
        m_nInsCalcMaxTime = ins->valueint;
    }
    return 1;
}

int CMMConfig::ParseCommonItem(cJSON* common) {
    // Fourteen keys, all required and read in this order; a new setting needs a row here and a
    // field in the class.
    const NumberField kFields[] = {
        IntField("arrive1RadiusHighwayOnRoute", &CMMConfig::m_nArrive1RadiusHighwayOnRoute),
        IntField("arrive1RadiusFastwayOnRoute", &CMMConfig::m_nArrive1RadiusFastwayOnRoute),
        IntField("arrive1RadiusCommonOnRoute", &CMMConfig::m_nArrive1RadiusCommonOnRoute),
        IntField("arrive2Radius", &CMMConfig::m_nArrive2Radius),
        IntField("arrive1DiffRadiusOffRoute", &CMMConfig::m_nArrive1DiffRadiusOffRoute),
        DoubleField("matchSpeedBoundary", &CMMConfig::m_dMatchSpeedBoundary),
        IntField("fetchReRouteLinkDist", &CMMConfig::m_nFetchReRouteLinkDist),
        IntField("isUseAroundRoad", &CMMConfig::m_bIsUseAroundRoad),
        DoubleField("gpsConfidenceFactor", &CMMConfig::m_dGpsConfidenceFactor),
        IntField("aveSpeedCalcMaxTime", &CMMConfig::m_nAveSpeedCalcMaxTime),
        IntField("gpsCalcMaxJudgeLinkCnt", &CMMConfig::m_nGpsCalcMaxJudgeLinkCnt),
        IntField("dummyLinkLength", &CMMConfig::m_nDummyLinkLength),
        IntField("crossWaitDisThreshold", &CMMConfig::m_nCrossWaitDisThreshold),
        IntField("fishboneRoadNetworkUpdateDist", &CMMConfig::m_nFishboneRoadNetworkUpdateDist),
    };
    return ReadNumbers(common, *this, kFields, sizeof(kFields) / sizeof(kFields[0]));
}

// For each kind, the default id and a non-empty list are required. Each element scanned needs an
// id and a non-empty "phoneTypes", otherwise 2. The scan stops at the first element listing this
// phone, whose id wins; for example, a phone listed under id 3 gets 3, and an unlisted phone gets
// the default.
int CMMConfig::GetGpsTypeIDAndSensorTypeID(cJSON* phoneType, int& gpsTypeID, int& sensorTypeID) {
    const char* phone = PhoneType();
    // The same rule for both ids: the first element listing this phone type,
    // else the default.
    struct Kind {
        const char* defaultKey;
        const char* listKey;
        const char* idKey;
        int* out;
    };
    const Kind kinds[] = {{"defaultGpsTypeID", "specialGpsTypes", "gpsTypeID", &gpsTypeID},
                          {"defaultSensorTypeID", "specialSensorTypes", "sensorTypeID", &sensorTypeID}};
    for (const Kind& kind : kinds) {
        cJSON* def = Member(phoneType, kind.defaultKey, _tamsu_vi::cJSON_Number);
        cJSON* list = NonEmptyArray(phoneType, kind.listKey);
        if (def == nullptr || list == nullptr) return 2;
        int id = def->valueint;
        bool found = false;
        for (cJSON* e = list->child; e != nullptr && !found; e = e->next) {
            if (e->type != _tamsu_vi::cJSON_Object) return 0;
            cJSON* eid = Member(e, kind.idKey, _tamsu_vi::cJSON_Number);
            cJSON* phones = NonEmptyArray(e, "phoneTypes");
            if (eid == nullptr || phones == nullptr) return 2;
            for (cJSON* p = phones->child; p != nullptr; p = p->next) {
                if (p->type != _tamsu_vi::cJSON_String || p->valuestring == nullptr) return 2;
                // An empty phone type never matches, so the default applies.
                if (phone[0] != 0 && std::strcmp(p->valuestring, phone) == 0) {
                    id = eid->valueint;
                    found = true;
                    break;
                }
            }
        }
        *kind.out = id;
    }
    return 1;
}

int CMMConfig::ParseSpecialGpsItem(cJSON* item) {
    // Thirteen required keys, read in this order.
    const NumberField kFields[] = {
        IntField("maxYawGpsCnt", &CMMConfig::m_nMaxYawGpsCnt),
        IntField("maxYawDistance", &CMMConfig::m_nMaxYawDistance),
        IntField("freqYawMinInterval", &CMMConfig::m_nFreqYawMinInterval),
        IntField("freqYawMinDistance", &CMMConfig::m_nFreqYawMinDistance),
        IntField("pastMatchPointCnt", &CMMConfig::m_nPastMatchPointCnt),
        DoubleField("weightDatumDist", &CMMConfig::m_dWeightDatumDist),
        IntField("optimalMatchDistThreshold", &CMMConfig::m_nOptimalMatchDistThreshold),
        IntField("optimalMatchAngleThreshold", &CMMConfig::m_nOptimalMatchAngleThreshold),
        IntField("optimalMatchSpeedThreshold", &CMMConfig::m_nOptimalMatchSpeedThreshold),
        DoubleField("waitWeightThreshold", &CMMConfig::m_dWaitWeightThreshold),
        FloatField("iosGPSPrecision", &CMMConfig::m_fIosGPSPrecision),
        FloatField("androidGPSPrecision", &CMMConfig::m_fAndroidGPSPrecision),
        DoubleField("gpsLinkMatchRadius", &CMMConfig::m_dGpsLinkMatchRadius),
    };
    int r = ReadNumbers(item, *this, kFields, sizeof(kFields) / sizeof(kFields[0]));
    if (r != 1) return r;

    // The three arrays are required and applied in order (yaw, match, position); a failure in a
    // later one leaves the earlier ones applied.
    cJSON* yaw = NonEmptyArray(item, "yawThresholds");
    if (yaw == nullptr) return 2;
    for (cJSON* e = yaw->child; e != nullptr; e = e->next) {
        if (e->type != _tamsu_vi::cJSON_Object) return 0;
        // A malformed element leaves its level's list as it was.
        if (ParseYawThresholdsItem(e) == 0) return 0;
    }

    cJSON* speed = NonEmptyArray(item, "matchWeightFactors");
    if (speed == nullptr) return 2;
    r = ParseMatchWeightFactorsItem(speed);
    if (r != 1) return r;

    cJSON* pos = NonEmptyArray(item, "posWeightFactors");
    if (pos == nullptr) return 2;
    return ParsePosWeightFactorsItem(pos);
}

// All records of the element are built in a local array, and only a fully read element touches the
// table: an existing roadLevel has its list replaced, and a new one, such as 12 among levels 0 to
// 9, is appended.
int CMMConfig::ParseYawThresholdsItem(cJSON* item) {
    cJSON* level = Member(item, "roadLevel", _tamsu_vi::cJSON_Number);
    cJSON* list = NonEmptyArray(item, "weightThresholds");
    if (level == nullptr || list == nullptr) return 2;
    CVArray<_Link_Yaw_Weight_Threshold_t> records;
    for (cJSON* e = list->child; e != nullptr; e = e->next) {
        if (e->type != _tamsu_vi::cJSON_Object) return 2;
        cJSON* bias = Member(e, "gpsBias", _tamsu_vi::cJSON_Number);
        cJSON* values = NonEmptyArray(e, "thresholdsList");
        if (bias == nullptr || values == nullptr) return 2;
        int n = records.GetSize();
        records.SetSize(n + 1);
        // SetSize is checked by reading the size back; a shortfall is an allocation failure and
        // gives 0.
        if (records.GetSize() != n + 1) return 0;
        records[n].gpsBias = bias->valueint;
        for (cJSON* v = values->child; v != nullptr; v = v->next) {
            if (v->type != _tamsu_vi::cJSON_Number) return 2;
            int count = records[n].thresholdsList.GetSize();
            records[n].thresholdsList.Add(v->valuedouble);
            if (records[n].thresholdsList.GetSize() != count + 1) return 0;
        }
    }
    const CVArray<_Link_Yaw_Weight_Threshold_t>* existing = GetYawThresholds(level->valueint);
    if (existing != nullptr) {
        // The pointer refers into this object's own m_arrYawThresholds, so writing through it
        // changes the stored list.
        auto* target = const_cast<CVArray<_Link_Yaw_Weight_Threshold_t>*>(existing);
        return ReplaceArray(*target, records, CopyThreshold) ? 1 : 0;
    }
    int n = m_arrYawThresholds.GetSize();
    // The new entry is built completely before the outer array grows; if the final copy fails,
    // SetSize(n) removes the slot again.
    _Link_Yaw_Level_Entry_t fresh;
    fresh.roadLevel = level->valueint;
    if (!ReplaceArray(fresh.records, records, CopyThreshold)) return 0;
    m_arrYawThresholds.SetSize(n + 1);
    if (m_arrYawThresholds.GetSize() != n + 1) return 0;
    m_arrYawThresholds[n].roadLevel = fresh.roadLevel;
    if (!ReplaceArray(m_arrYawThresholds[n].records, fresh.records, CopyThreshold)) {
        m_arrYawThresholds.SetSize(n);
        return 0;
    }
    return 1;
}

int CMMConfig::ParseMatchWeightFactorsItem(cJSON* list) {
    CVArray<_Match_Speed_Weight_Factor_t> rows;
    // Keys an element lacks keep the previous element's values.
    _Match_Speed_Weight_Factor_t row = {0, 0, 0, 0};
    int result = 1;
    for (cJSON* e = list->child; e != nullptr; e = e->next) {
        if (e->type != _tamsu_vi::cJSON_Object) {
            result = 0;
            break;
        }
        // An element with only a speed of 20, after one with speed 10 and all three factors,
        // becomes a row with speed 20 and those same factors.
        if (cJSON* speed = Member(e, "speed", _tamsu_vi::cJSON_Number)) row.speed = speed->valuedouble;
        if (cJSON* factors = Member(e, "factors", _tamsu_vi::cJSON_Object)) {
            if (cJSON* v = Member(factors, "gpsDiffAngleFac", _tamsu_vi::cJSON_Number))
                row.gpsDiffAngleFac = v->valuedouble;
            if (cJSON* v = Member(factors, "projectDisFac", _tamsu_vi::cJSON_Number))
                row.projectDisFac = v->valuedouble;
            if (cJSON* v = Member(factors, "gpsLineDiffAngleFac", _tamsu_vi::cJSON_Number))
                row.gpsLineDiffAngleFac = v->valuedouble;
        }
        int n = rows.GetSize();
        rows.Add(row);
        // An Add failure returns 0 before the table is touched.
        if (rows.GetSize() != n + 1) return 0;
    }
    // The table is replaced by the elements read, even when a non-object
    // element cut the list short.
    if (!ReplaceArray(m_arrMatchWeightFactors, rows, CopyPlain)) return 0;
    return result;
}

// The loop stops silently at the first non-object element; the rows before it replace the table,
// and 1 is returned. Values an element lacks are carried over from the previous element, as in the
// match factors.
int CMMConfig::ParsePosWeightFactorsItem(cJSON* list) {
    CVArray<_Position_Weight_Factor_t> rows;
    _Position_Weight_Factor_t row = {0, 0};
    for (cJSON* e = list->child; e != nullptr && e->type == _tamsu_vi::cJSON_Object; e = e->next) {
        if (cJSON* d = Member(e, "disToCross", _tamsu_vi::cJSON_Number)) row.disToCross = d->valueint;
        if (cJSON* f = Member(e, "factor", _tamsu_vi::cJSON_Number)) row.factor = f->valuedouble;
        int n = rows.GetSize();
        rows.Add(row);
        if (rows.GetSize() != n + 1) return 0;
    }
    return ReplaceArray(m_arrPosWeightFactors, rows, CopyPlainPos) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Update check

bool CMMConfig::BuildUrl(const char* path, CVString& url) {
    // The base address is looked up under "mmconfig". As a side effect it is stored in UTF-8 form
    // in m_strBaseUrl, within 512 bytes; a failed lookup or conversion gives false.
    CVString base;
    if (_tamsu_vi::CVServerAddress::Get(CVString("mmconfig"), base) != 1 || base.IsEmpty()) return false;
    char text[512] = {};
    if (_tamsu_vi::CVCMMap::UnicodeToUtf8(base, text, static_cast<int>(sizeof(text))) == 0) return false;
    m_strBaseUrl = text;
    url = base + path;
    return true;
}

// HandleDataSuccess treats userData 0 as the version reply and 1 as the file; these two requests
// pass 0 and 1 as RequestGet's second argument.
int CMMConfig::CheckConfig() {
    CVString url;
    if (!BuildUrl("/version.txt", url)) return 0;
    return m_clHttp.RequestGet(url, 0) != 0 ? 1 : 0;
}

int CMMConfig::UpdateConfigInfo() {
    CVString url;
    if (!BuildUrl("/MMConfig.cfg", url)) return 0;
    return m_clHttp.RequestGet(url, 1) != 0 ? 1 : 0;
}

int CMMConfig::Update(void*, unsigned int event, unsigned long wParam, unsigned long lParam,
                      _tamsu_vi::tag_MessageExtParam const& ext) {
    // Data events append to the buffer. Completion handles the bytes, and both completion and
    // failure empty the buffer so the next request starts clean.
    if (event == _tamsu_vi::HTTP_EVENT_DATA) {
        HandleNetData(reinterpret_cast<const unsigned char*>(wParam), static_cast<unsigned int>(lParam));
    } else if (event == _tamsu_vi::HTTP_EVENT_COMPLETE) {
        HandleDataSuccess(ext.nUserData);
        InitDataBuffer();
    } else if (CNaviUtility::IsHttpFailureEvent(event)) {
        InitDataBuffer();
    }
    return 1;
}

int CMMConfig::HandleNetData(const unsigned char* data, unsigned int length) {
    // When the buffer cannot grow the piece is dropped; the MD5 check will
    // refuse what arrives.
    return NAppendGrow(m_pDownBuf, m_unDownBufSize, m_unDownBufLen, data, length, kDownBufStep, 0) ? 1 : 0;
}

void CMMConfig::InitDataBuffer() {
    // The allocation and its size are kept; only the length is reset.
    if (m_pDownBuf != nullptr && m_unDownBufSize > 0) std::memset(m_pDownBuf, 0, m_unDownBufSize);
    m_unDownBufLen = 0;
}

void CMMConfig::HandleDataSuccess(unsigned int userData) {
    const char* text = reinterpret_cast<const char*>(m_pDownBuf);
    // A null buffer counts as no bytes.
    uint32_t length = m_pDownBuf != nullptr ? m_unDownBufLen : 0;
    if (userData == 0) {
        // "version;md5", read only within the bytes received.
        const void* semi = length > 0 ? std::memchr(text, ';', length) : nullptr;
        if (semi == nullptr) return;
        uint32_t versionLength = static_cast<uint32_t>(static_cast<const char*>(semi) - text);
        // m_szVersion holds at most 31 characters, so a capped longer version never equals it.
        if (versionLength > kMaxServerVersion) versionLength = kMaxServerVersion;
        size_t loaded = strnlen(m_szVersion, sizeof(m_szVersion));
        // A reply such as "1.0;..." while "1.0" is loaded ends here with nothing downloaded.
        if (versionLength == loaded && std::memcmp(text, m_szVersion, loaded) == 0) return;
        uint32_t md5Start = static_cast<uint32_t>(static_cast<const char*>(semi) - text) + 1;
        uint32_t md5Length = length - md5Start;
        // The digest text after ';' is cut to kMD5Chars; a shorter one is stored as it is, and the
        // file branch then refuses it on length.
        if (md5Length > static_cast<uint32_t>(kMD5Chars)) md5Length = kMD5Chars;
        char md5[kMD5Chars + 1] = {};
        std::memcpy(md5, text + md5Start, md5Length);
        // Kept for checking the file download that UpdateConfigInfo starts next.
        m_strMD5 = md5;
        UpdateConfigInfo();
        return;
    }
    // The file branch needs userData 1, some bytes and a stored digest of exactly kMD5Chars
    // characters.
    if (userData != 1 || length == 0 || m_strMD5.GetLength() != kMD5Chars) return;
    unsigned char digest[kMD5Chars + 1] = {};
    _tamsu_vi::MD5 md5;
    md5.MD5Check(digest, m_pDownBuf, length);
    // The computed digest and the stored text are compared over kMD5Chars bytes; any difference
    // drops the download without touching disk.
    if (std::memcmp(digest, m_strMD5.GetBuffer(), kMD5Chars) != 0) return;
    CVFile file;
    if (file.Open(m_strTmpFile, 0) != 1) return;
    unsigned long written = file.Write(m_pDownBuf, length);
    // Flush and Close count as successful only when they return 0.
    bool whole = written == length && file.Flush() == 0;
    whole = file.Close() == 0 && whole;
    // Only a file written in full replaces the configuration, and the rename
    // replaces it in one step, so there is never a moment without one.
    if (!whole || CVFile::Rename(m_strTmpFile.GetBuffer(0), m_strCfgFile.GetBuffer(0)) != 1) {
        // On any failure the temporary file is removed and the existing configuration stays in
        // place.
        CVFile::Remove(m_strTmpFile.GetBuffer(0));
    }
}

}  // namespace navi
