// The tunables of map matching, off-route and arrival judgement and of the
// geolocation limits. Built-in defaults are overridden by "MMConfig.cfg" in
// the engine's configuration directory, whose per-device sections are chosen
// by the host's phone type. The object also keeps that file current: after
// loading, CheckConfig asks the configuration server ("mmconfig" in the
// server address table) for "/version.txt"; when the server's version differs
// from the loaded one, "/MMConfig.cfg" is fetched, checked against the
// announced MD5 and put in place for the next LoadConfig.
//
// The engine configuration owns one and calls LoadConfig, then CheckConfig,
// on the engine thread; the matcher and the judges read the fields there.
// Update runs on the HTTP client's socket thread and touches only the files
// and the download fields, never the tunables in memory.
#ifndef NAVI_MAP_MATCH_MMCONFIG_H
#define NAVI_MAP_MATCH_MMCONFIG_H

#include <cstdint>

#include "com/http/VHttpClient.h"
#include "util/NaviAString.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace _tamsu_vi {
struct cJSON;
}

namespace navi {

// One row of the speed weight table: the factors apply below speed (m/s).
struct _Match_Speed_Weight_Factor_t {
    double gpsDiffAngleFac;
    double projectDisFac;
    double gpsLineDiffAngleFac;
    double speed;
};

// One row of the position weight table: factor applies below disToCross.
struct _Position_Weight_Factor_t {
    int32_t disToCross;  // metres
    double factor;
};

// Off-route weight thresholds for links of one GPS bias class; the first
// value is for the newest fix.
struct _Link_Yaw_Weight_Threshold_t {
    int32_t gpsBias;  // compared unsigned
    _tamsu_vi::CVArray<double> thresholdsList;
};

// The threshold records of one road level, in file order.
struct _Link_Yaw_Level_Entry_t {
    int32_t roadLevel;
    _tamsu_vi::CVArray<_Link_Yaw_Weight_Threshold_t> records;
};

class CMMConfig : public _tamsu_vi::CVHttpEventObserver {
public:
    // The defaults; the HTTP client is set up (request type 400, time-out
    // 60000 ms) with this object as its observer.
    CMMConfig();
    ~CMMConfig() override;
    CMMConfig(const CMMConfig&) = delete;
    CMMConfig& operator=(const CMMConfig&) = delete;

    // The directory the two file paths are built from (a final separator is
    // expected). The engine control sets it before loading.
    void SetPath(const _tamsu_vi::CVString& dir) { m_strPath = dir; }
    const _tamsu_vi::CVString& GetPath() const { return m_strPath; }

    // Reads "MMConfig.cfg" over the current values: 1 loaded, 2 the file
    // lacks "ver" or "config" or a value has the wrong type (what was applied
    // before stays), 0 the file cannot be opened or parsed, or memory ran out
    // (defaults, or what was applied before, stay).
    int LoadConfig();
    // Asks the server for "/version.txt"; the answer arrives through Update.
    // 1 when the request was queued, 0 otherwise.
    int CheckConfig();
    // Asks the server for "/MMConfig.cfg"; 1 when queued.
    int UpdateConfigInfo();
    // The version text into buffer (zeroed first): 1, or 0 for a null buffer
    // or one too small for the text and its terminator.
    int GetMMConfigVer(char* buffer, unsigned int size) const;
    // The host's phone type (read once, then cached).
    _tamsu_vi::CVString GetPhoneType();

    // HTTP observer; always 1. Data (1002) is collected; complete (1003) is
    // handled by the request's user data (0 version, 1 file); failures (1004
    // to 1007, 1010 and 1011) drop what was collected.
    int Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
               _tamsu_vi::tag_MessageExtParam const& ext) override;

    // The threshold records of a road level; null when the level has none.
    const _tamsu_vi::CVArray<_Link_Yaw_Weight_Threshold_t>* GetYawThresholds(int roadLevel) const;

    // Tunables, as the file names them.
    int32_t m_nArrive1RadiusHighwayOnRoute;
    int32_t m_nArrive1RadiusFastwayOnRoute;
    int32_t m_nArrive1RadiusCommonOnRoute;
    int32_t m_nArrive2Radius;
    int32_t m_nArrive1DiffRadiusOffRoute;
    double m_dMatchSpeedBoundary;
    int32_t m_nFetchReRouteLinkDist;
    int32_t m_bIsUseAroundRoad;
    int32_t m_nMaxYawDistance;
    int32_t m_nMaxYawGpsCnt;
    int32_t m_nFreqYawMinInterval;
    int32_t m_nFreqYawMinDistance;
    int32_t m_nPastMatchPointCnt;
    double m_dWeightDatumDist;
    int32_t m_nOptimalMatchDistThreshold;
    int32_t m_nOptimalMatchAngleThreshold;
    int32_t m_nOptimalMatchSpeedThreshold;
    _tamsu_vi::CVArray<_Link_Yaw_Level_Entry_t> m_arrYawThresholds;  // one entry per road level
    _tamsu_vi::CVArray<_Match_Speed_Weight_Factor_t> m_arrMatchWeightFactors;
    _tamsu_vi::CVArray<_Position_Weight_Factor_t> m_arrPosWeightFactors;
    double m_dGpsConfidenceFactor;
    int32_t m_nCrossWaitDisThreshold;
    double m_dWaitWeightThreshold;
    double m_dGpsLinkMatchRadius;  // degrees
    double m_dAroundRoadRange;     // metres; not in the file
    int32_t m_nFishboneRoadNetworkUpdateDist;
    int32_t m_nDummyLinkLength;
    int32_t m_nInsCalcMaxTime;
    int32_t m_nAveSpeedCalcMaxTime;
    int32_t m_nGpsCalcMaxJudgeLinkCnt;
    float m_fIosGPSPrecision;
    float m_fAndroidGPSPrecision;
    CNaviAString m_strSecondServer;  // kept, not used
    _tamsu_vi::CVString m_strPath;
    float m_fGPSPrecision;  // chosen by the host's OS type at construction
    char m_szVersion[32];

private:
    int ParseConfigItem(_tamsu_vi::cJSON* config);
    int ParseCommonItem(_tamsu_vi::cJSON* common);
    int ParseSpecialGpsItem(_tamsu_vi::cJSON* item);
    // 1 and the level's records replaced, 2 malformed (nothing changed), 0
    // when memory ran out.
    int ParseYawThresholdsItem(_tamsu_vi::cJSON* item);
    int ParseMatchWeightFactorsItem(_tamsu_vi::cJSON* list);
    int ParsePosWeightFactorsItem(_tamsu_vi::cJSON* list);
    // 1 found or defaulted, 2 a key is missing, 0 an element is not an object.
    int GetGpsTypeIDAndSensorTypeID(_tamsu_vi::cJSON* phoneType, int& gpsTypeID, int& sensorTypeID);
    void InitYawThresholdTable();
    void InitMatchWeightFactorTable();
    void InitPositionWeightFactor();

    int HandleNetData(const unsigned char* data, unsigned int length);
    void HandleDataSuccess(unsigned int userData);
    void InitDataBuffer();
    // The base URL followed by path into url; false when there is none.
    bool BuildUrl(const char* path, _tamsu_vi::CVString& url);
    const char* PhoneType();

    // The phone type as 8-bit text; empty until first asked.
    char m_szPhoneType[256];
    bool m_bPhoneTypeRead;
    _tamsu_vi::CVString m_strCfgFile;
    _tamsu_vi::CVString m_strTmpFile;

    // Download state, touched only by the socket thread once a request runs.
    _tamsu_vi::CVHttpClient m_clHttp;
    unsigned char* m_pDownBuf;
    uint32_t m_unDownBufSize;
    uint32_t m_unDownBufLen;
    CNaviAString m_strBaseUrl;  // the "mmconfig" server address, read per request
    CNaviAString m_strMD5;      // announced by the version answer
};

}  // namespace navi

#endif  // NAVI_MAP_MATCH_MMCONFIG_H
