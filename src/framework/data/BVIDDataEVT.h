// Traffic events (accidents, works and the like) shown as point labels on
// the traffic layer. The server answers one JSON document per city;
// CBVIDDataEVTElement holds one city's answer, CBVIDDataEVT keeps the lists
// of the cities seen last, turns answers into lists (RstParse, on the HTTP
// client's thread), builds the missions that ask for them and finds a tapped
// event by its text id (on the map's data-loading thread). The traffic
// dataset decides when a city's list is stale and asks again.
#ifndef VI_FRAMEWORK_DATA_BVIDDATAEVT_H
#define VI_FRAMEWORK_DATA_BVIDDATAEVT_H

#include <atomic>
#include <cstdint>

#include "data/BVDBGeoMEventLable.h"
#include "data/BVDBMission.h"
#include "vos/VMutex.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

class CBVDEDataCfg;
class CBVDBBuffer;
class CBVIDCache;

// Commands of the traffic part (the facade's action numbers).
constexpr int32_t kBVIDActionTemporyGetSize = 400;  // bytes of the shape store
constexpr int32_t kBVIDActionTemporyClean = 401;    // empty the stores and their files
constexpr int32_t kBVIDActionEventGetAt = 402;      // event label by text id
constexpr int32_t kBVIDActionITSIntervalGet = 403;  // traffic refresh interval, seconds
constexpr int32_t kBVIDActionEVTIntervalGet = 404;  // event refresh interval, seconds
constexpr int32_t kBVIDActionTemporySave = 405;     // flush the shape store

// The message that tells the map to redraw with new traffic data.
constexpr unsigned int kBVIDMapMessage = 65289;
constexpr unsigned int kBVIDTrafficDataCode = 21;

// Error codes of the event readers.
constexpr int kBVIDEventFormatError = 3;
constexpr int kBVIDEventTextError = 102;

// The events of one city.
class CBVIDDataEVTElement {
public:
    CBVIDDataEVTElement();
    ~CBVIDDataEVTElement();
    // Deep copies; a copy that found no memory is empty (city code -1).
    CBVIDDataEVTElement(const CBVIDDataEVTElement& o);
    CBVIDDataEVTElement& operator=(const CBVIDDataEVTElement& o);
    [[nodiscard]] bool CopyFrom(const CBVIDDataEVTElement& o);

    int Init();
    // City code -1, times and interval 0, no labels.
    void Release();

    // Reads one answer of length bytes of UTF-8 JSON. "result" "0": the
    // element is replaced by the answer (data time, city code, labels, and
    // the interval when "Interval" is given), update time := now; answers 0.
    // "1": unchanged, update time := now; answers 1. Otherwise -1 with error
    // 102 (the text does not convert) or 3 (not an object, a key missing or
    // of another type, a label that fails, no memory; the element is then
    // empty when "result" was "0").
    int Read(const char* text, unsigned long length, int& error);
    // The label whose text id equals id byte for byte, or null.
    CBVDBGeoMEventLable* GetAt(const char* id);

    int32_t m_nCityCode;                                   // -1 when empty
    int32_t m_nDataTime;                                   // "time", echoed in the next request
    uint32_t m_nUpdateTime;                                // clock seconds when the list was last confirmed
    int32_t m_nInterval;                                   // refresh seconds from "Interval", 0 when absent
    _tamsu_vi::CVArray<CBVDBGeoMEventLable*> m_arrLables;  // answer order, into m_pBlock

private:
    CBVDBGeoMEventLable* m_pBlock;  // VNew block of the labels
};

class CBVIDDataEVT {
public:
    // The event refresh interval before any answer names one.
    static constexpr int32_t kDefaultInterval = 300;

    CBVIDDataEVT();
    ~CBVIDDataEVT();
    CBVIDDataEVT(const CBVIDDataEVT&) = delete;
    CBVIDDataEVT& operator=(const CBVIDDataEVT&) = delete;

    // 0 when path is empty or cfg, buffer or cache is null; else releases and
    // keeps path, cfg, the capacity (city lists kept) and cache; 1.
    int Init(const _tamsu_vi::CVString& path, CBVDEDataCfg* cfg, CBVDBBuffer* buffer, int capacity, CBVIDCache* cache);
    // Forgets the arguments, interval := 300, deletes every list.
    void Release();

    // A copy of the newest list of the city into element; 1 when found, 0
    // for city -1 or none.
    int Query(int32_t city, CBVIDDataEVTElement& element);
    // Type 12, name "%d" of the city, the events URL with the time sent
    // ("" on the first request); 1, or 0 when the URL cannot be built.
    int GetMission(int32_t city, const _tamsu_vi::CVString& time, CBVDBMission& mission);
    // Takes an answer to the mission named name (the city code). New content
    // replaces the city's list (the oldest city dropped beyond the capacity),
    // posts 65289 with code 21 and answers 0. An unchanged answer renews the
    // stored list's update time; it and every failure answer -1 and post
    // nothing; error receives the reader's code.
    int RstParse(const _tamsu_vi::CVString& name, const char* text, unsigned long length, int& error);
    // 402: OnEventGetAt(param as text, result); 404: the event interval;
    // other actions 0.
    int OnCommand(int32_t action, void* param, void** result);
    int32_t OnEVTIntervalGet() const { return m_nInterval.load(); }
    // The label with the text id (more than 30 bytes, "<city>_..."): copied
    // into the result label, which *label then points at (valid until the
    // next call); 1, or 0 when the id is malformed or not found.
    int OnEventGetAt(const char* id, CBVDBGeoMEventLable** label);

    // Lists held now (for tests and the dataset's bookkeeping).
    int GetCount();

private:
    void Clear();

    _tamsu_vi::CVString m_strPath;
    CBVDEDataCfg* m_pCfg;
    int32_t m_nCapacity;
    CBVIDCache* m_pCache;                                    // kept, not used
    std::atomic<int32_t> m_nInterval;                        // seconds; written by the HTTP thread
    _tamsu_vi::CVMutex m_mutex;                              // guards m_arrElements
    _tamsu_vi::CVArray<CBVIDDataEVTElement*> m_arrElements;  // oldest first, owned (VNew blocks of one)
    CBVDBGeoMEventLable m_result;                            // what OnEventGetAt answers
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVIDDATAEVT_H
