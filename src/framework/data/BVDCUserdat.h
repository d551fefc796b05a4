// The user city records: the offline cities the user has downloaded, is
// downloading or has imported, each with the local state of its packages
// next to the newest state the server announced. Kept in "DVUserdat.cfg" in
// the offline directory (JSON in code page 0 ending with one zero byte) and
// rewritten, through a temporary file, after every change. A city is held
// as one ".dat" package (format 1000) or as ".b" background and ".p" label
// packages (format 2000).
#ifndef VI_FRAMEWORK_DATA_BVDCUSERDAT_H
#define VI_FRAMEWORK_DATA_BVDCUSERDAT_H

#include <cstdint>

#include "data/BVDBMission.h"
#include "vos/VGeometry.h"
#include "vos/VMutex.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace _tamsu_vi {
struct cJSON;
}

namespace _tamsu_framework {

using _tamsu_vi::CVRect;

// Data descriptions a package serves: 1 units (".dat"), 16 backgrounds
// (".b"), 256 labels (".p"); 0 all of a record.
enum EBVDBDescribe : int32_t {
    EBVDB_DESCRIBE_ALL = 0,
    EBVDB_DESCRIBE_UNIT = 1,
    EBVDB_DESCRIBE_BACKS = 16,
    EBVDB_DESCRIBE_LABLE = 256,
};

// One side of a record: the local state (keys "l…") or the server's ("s…").
class CBVDCUserdatElement {
public:
    CBVDCUserdatElement();
    // Reads the side whose keys begin with prefix ('l' or 's'): 1, or 0
    // when a required key is missing or mistyped or the file name could
    // leave its directory, or memory runs out. Starts from the defaults.
    // noMemory, when given, tells whether memory ran out.
    int Init(_tamsu_vi::cJSON* item, char prefix, bool* noMemory = nullptr);

    int32_t m_nId;          // "li"
    CVString m_strName;     // "ln"
    CVString m_strFile;     // "lp"
    CVString m_strSearch;   // "lh"
    int32_t m_nKind;        // "ll"
    int32_t m_nX, m_nY;     // "lx", "ly"
    int32_t m_nVersion;     // "lv"
    int32_t m_nSize;        // "ls", default -1
    int32_t m_nRatio;       // "lr", percent
    int32_t m_nUpdate;      // "lu"
    int32_t m_nState;       // "ld", default -1
    int32_t m_nBakVersion;  // "lbv"
    int32_t m_nBakSize;     // "lbs", default -1
    int32_t m_nBakUpdate;   // "lbu"
    int32_t m_nBakState;    // "lbd", default -1
    int32_t m_nLabVersion;  // "llv"
    int32_t m_nLabSize;     // "lls", default -1
    int32_t m_nLabUpdate;   // "llu"
    int32_t m_nLabState;    // "lld", default -1
};

class CBVDCUserdatRecord {
public:
    CBVDCUserdatRecord();
    // 1, or 0 (skipped) when the record lacks a required key, or when
    // memory runs out (noMemory, when given, tells which).
    int Init(_tamsu_vi::cJSON* item, bool* noMemory = nullptr);
    // The download mission of one package: format 1000 with kind 1 (type
    // 8), format 2000 with kind 16 (type 9) or 256 (type 10); 0 otherwise.
    int GetMission(CBVDBMission& mission, unsigned long format, int32_t kind) const;
    // Every mission of the record appended; 1 when any.
    int GetMission(CVArray<CBVDBMission>& missions) const;
    // Deletes the record's package files of the kind in dir; 0 when dir or
    // the file name is empty.
    int Remove(const CVString& dir, unsigned long format, int32_t kind) const;
    // Recomputes progress, state and update flags.
    void Update();

    CBVDCUserdatElement m_local;
    CBVDCUserdatElement m_server;
    CVRect m_rcBound;   // "bl", "bt", "br", "bb"
    int32_t m_nFormat;  // "fm": 1000 or 2000
};

class CBVDCUserdat {
public:
    CBVDCUserdat();
    CBVDCUserdat(const CBVDCUserdat&) = delete;
    CBVDCUserdat& operator=(const CBVDCUserdat&) = delete;

    // 1 when absent (empty) or loaded; 0 when at most one byte (deleted),
    // not a JSON array, or out of memory (the list left empty).
    int Init(const CVString& offlineDir);
    // Writes the list through a temporary file renamed over the old one:
    // 1, or 0 (the old file intact) for an empty directory or a failure.
    int Save();
    CBVDCUserdatRecord* GetAt(int id);
    CBVDCUserdatRecord* GetAt(const CVString& fileName);
    int RemoveAt(const CVString& fileName, int deleteFiles);
    int RemoveAt(int id, int deleteFiles);
    int RemoveAll();
    void Release();
    // States 1 and 2 (and part states of format 2000) become 3; saves and
    // answers 1 when anything changed.
    int ChkMission();
    // Appends ids and local versions ("%d", joined by ","); format 2000
    // records also their background and label versions. 1 when any record.
    int GetDataCIDV(CVString& ids, CVString& versions, CVString& backgroundVersions, CVString& labelVersions);
    // The file names of the records that may hold tiles of kind at level in
    // rect; 1 when any.
    int Query(uint16_t level, const CVRect* rect, int32_t kind, CVArray<CVString>& fileNames);
    // 1 when the record was appended whole; 0 (the list unchanged) when
    // memory runs out.
    int Add(const CBVDCUserdatRecord& record);

    const CVString& GetDir() const { return m_strDir; }
    int GetSize() const { return m_arrRecords.GetSize(); }
    CBVDCUserdatRecord* GetRecord(int i) { return &m_arrRecords.GetData()[i]; }

    CVMutex m_mutex;  // held by every user around lookups, changes and Save

private:
    int RemoveIndex(int index, int deleteFiles);

    CVString m_strDir;
    CVArray<CBVDCUserdatRecord> m_arrRecords;
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDCUSERDAT_H
