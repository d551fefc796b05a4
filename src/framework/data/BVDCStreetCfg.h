// Two small configuration records of the data configuration part:
// - the street configuration, the cities that have street-view data with
//   their bounds, loaded from "DVStreet.cfg" (UTF-8 JSON) in the
//   configuration directory and replaced by a downloaded one when the
//   street version check reports a newer version;
// - the Wi-Fi city list, the ids of directory cities the application
//   registered, kept in "DVWifilog.cfg" in the offline directory; it is only
//   added to and emptied.
// Each is used by the data configuration part on one thread at a time.
#ifndef VI_FRAMEWORK_DATA_BVDCSTREETCFG_H
#define VI_FRAMEWORK_DATA_BVDCSTREETCFG_H

#include <cstdint>

#include "data/BVDBMission.h"
#include "vos/VGeometry.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

using _tamsu_vi::CVRect;

// One street-view city: "i" id, "n" name, "bl", "bt", "br", "bb" bounds.
class CBVDCStreetCfgRecord {
public:
    CBVDCStreetCfgRecord() : m_nId(0) {}
    int32_t m_nId;
    CVString m_strName;
    CVRect m_rcBound;  // left, top, right, bottom in map units
};

class CBVDCStreetCfg {
public:
    CBVDCStreetCfg();
    ~CBVDCStreetCfg();
    CBVDCStreetCfg(const CBVDCStreetCfg&) = delete;
    CBVDCStreetCfg& operator=(const CBVDCStreetCfg&) = delete;

    // Loads "DVStreet.cfg" of configDir: 1 with an empty list when absent;
    // 0 when it is at most one byte (deleted), does not convert or parse, or
    // lacks a number "fver", a number "dver" or an array "cities". Records
    // lacking a field are skipped.
    int Init(const CVString& configDir);
    void Release();

    // Type 18, name "DVStreet", the URL of the configuration for the data
    // version held. 1, or 0 when the URL cannot be built.
    int GetMission(CBVDBMission& mission);
    // Takes the downloaded "DVStreet.cfg_svc": 1 when absent; 0 (deleted)
    // when at most one byte; 0 when it would not load (the file in use stays);
    // otherwise it replaces "DVStreet.cfg" in one rename and the list is
    // loaded again (1; a failed rename answers 0).
    int Update();

    // The first record with this id or exactly this name, or null.
    const CBVDCStreetCfgRecord* GetAt(int id) const;
    const CBVDCStreetCfgRecord* GetAt(const CVString& name) const;
    // Every record for an empty text; else the records whose lower-cased
    // name contains the lower-cased text (the last answer again for the same
    // text). The array belongs to the list.
    const CVArray<CBVDCStreetCfgRecord>* Find(const CVString& text);
    // Levels 3 to 20: the records whose bounds overlap rect (strictly on all
    // four sides), appended to out; 1 when any was found. Other levels or a
    // null rect answer 0.
    int Query(uint16_t level, const CVRect* rect, CVArray<CBVDCStreetCfgRecord*>& out);
    int IsHasStreet(uint16_t level, const CVRect* rect);

    int32_t GetFileVersion() const { return m_nFver; }
    int32_t GetDataVersion() const { return m_nDver; }
    int GetSize() const { return m_arrRecords.GetSize(); }

private:
    // Parses the file at path into this list (emptied first); same answers
    // as Init.
    int Load(const CVString& path);

    int32_t m_nFver;                                // "fver"
    int32_t m_nDver;                                // "dver"
    CVString m_strDir;                              // configuration directory
    CVArray<CBVDCStreetCfgRecord> m_arrRecords;     // in file order
    CVString m_strLastSearch;                       // lower case
    CVArray<CBVDCStreetCfgRecord> m_arrLastResult;  // answer to it
};

// One registered Wi-Fi city.
class CBVDCWifilogRecord {
public:
    CBVDCWifilogRecord() : m_nId(0) {}
    explicit CBVDCWifilogRecord(int32_t id) : m_nId(id) {}
    int32_t m_nId;  // "i"
};

class CBVDCWifilog {
public:
    CBVDCWifilog() = default;
    CBVDCWifilog(const CBVDCWifilog&) = delete;
    CBVDCWifilog& operator=(const CBVDCWifilog&) = delete;

    // Loads "DVWifilog.cfg" of offlineDir; each element with a key "i"
    // becomes a record. 1 when absent or loaded; 0 when at most one byte
    // (deleted) or not a JSON array.
    int Init(const CVString& offlineDir);
    // 0 when the id is listed already; otherwise appends and saves, and
    // answers 1 when the list was empty before, 2 otherwise. 0 also when the
    // record cannot be kept or saved (the list stays as before).
    int Add(const CBVDCWifilogRecord& record);
    // Writes "[\r\n", the records "{\"i\":%d}" joined by ",\r\n", "\r\n",
    // "]" and one zero byte, through a temporary file renamed over the old
    // one; 1, or 0 with the old file intact.
    int Save();
    // Empties the list and saves.
    int RemoveAll();
    // Empties the list without saving.
    void Release();
    int GetSize() const { return m_arrRecords.GetSize(); }

private:
    CVString FilePath() const;

    CVString m_strDir;                         // offline directory
    CVArray<CBVDCWifilogRecord> m_arrRecords;  // in the order added
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDCSTREETCFG_H
