// The city directory and the hot-city list.
//
// The directory tells the engine which cities exist, where they lie, which
// data kinds the server has for them and how large their offline packages
// are: a tree of the country, its provinces and their cities, loaded from
// "DVDirectory.cfg" in the configuration directory. The hot-city list is a
// flat list of the same records ("DVHotcity.cfg") that the application shows
// as popular downloads. Both files are JSON in code page 0 and are replaced
// by a downloaded one when the version check reports a newer version.
#ifndef VI_FRAMEWORK_DATA_BVDCDIRECTORY_H
#define VI_FRAMEWORK_DATA_BVDCDIRECTORY_H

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

// The facade's query kinds; a directory query is asked for the first three.
enum EBVDEQueryType : int32_t {
    EBVDE_QUERY_MAP = 1,                // vector map
    EBVDE_QUERY_ITS = 16,               // traffic
    EBVDE_QUERY_SATELLITE = 256,        // satellite imagery
    EBVDE_QUERY_SATELLITE_ROAD = 257,   // satellite imagery with the vector road overlay
    EBVDE_QUERY_IDM = 4096,             // indoor maps
    EBVDE_QUERY_STREET = 65537,         // street view
    EBVDE_QUERY_STREETGRID = 0x100000,  // street grid
};

// One node of the directory: the country (tree level 0), a province (1) or
// a city (2), with owned children.
class CBVDCDirectoryRecord {
public:
    CBVDCDirectoryRecord();
    ~CBVDCDirectoryRecord();
    CBVDCDirectoryRecord(const CBVDCDirectoryRecord&) = delete;
    CBVDCDirectoryRecord& operator=(const CBVDCDirectoryRecord&) = delete;

    // Reads one record and its children from a JSON object: 1, or 0 (the
    // record left at its defaults) when a required key is missing or of the
    // wrong type, the file name could leave its directory ("/", "\" or
    // ".."), or memory runs out. Children that fail are dropped; when one
    // found no memory the record fails too. noMemory, when given, tells
    // whether memory ran out, so a loader can fail rather than drop.
    int Init(_tamsu_vi::cJSON* item, bool* noMemory = nullptr);
    void Release();
    // Deep copy into this record (children included); 1, or 0 when memory
    // runs out (this record then left at its defaults).
    int CopyFrom(const CBVDCDirectoryRecord& other);

    // The first record in depth-first order (this record, then its
    // children) with the id or the file name, or null.
    CBVDCDirectoryRecord* GetAt(int id);
    CBVDCDirectoryRecord* GetAt(const CVString& fileName);
    // Appends the leaves below this record, or the record itself when it
    // has no children.
    void Port(CVArray<CBVDCDirectoryRecord*>* out);
    // Appends this record when its lower-cased name or search text contains
    // lower, or its lower-cased file name begins with it; else searches the
    // children.
    void Find(const CVString& lower, CVArray<CBVDCDirectoryRecord*>& out);
    // Appends the records that answer at level (threshold: the kind's
    // level above which the cities answer) in rect; else asks the children.
    void Query(uint16_t level, uint16_t threshold, const CVRect& rect, CVArray<CBVDCDirectoryRecord*>& out);

    int32_t m_nId;                                 // "i"; 1 is the country package
    CVString m_strName;                            // "n"
    CVString m_strFileName;                        // "p": name of the city's files and missions
    CVString m_strSearch;                          // "h": further text the search looks in
    int32_t m_nCityKind;                           // "l"
    int32_t m_nX;                                  // "x": centre in map units
    int32_t m_nY;                                  // "y"
    int32_t m_nVersion;                            // "v": offline package version
    int32_t m_nSize;                               // "s": offline package bytes, default -1
    CVRect m_rcBound;                              // "bl", "bt", "br", "bb"
    int32_t m_nIts;                                // "its": bit 0 set when traffic data exists
    int32_t m_nDom;                                // "dom": not 0 when satellite data exists
    int32_t m_nTreeLevel;                          // "cl": 0 country, 1 province, 2 city; default -1
    int32_t m_nBakVersion;                         // "vbak", optional
    int32_t m_nLabVersion;                         // "vlab", optional
    CVArray<CBVDCDirectoryRecord*> m_arrChildren;  // "c", owned
};

class CBVDCDirectory {
public:
    CBVDCDirectory();
    ~CBVDCDirectory();
    CBVDCDirectory(const CBVDCDirectory&) = delete;
    CBVDCDirectory& operator=(const CBVDCDirectory&) = delete;

    // Loads "DVDirectory.cfg" of configDir: 1 when absent (empty) or read;
    // 0 (empty) when at most one byte (deleted), not an object with "fver"
    // 1, a number "dver" and an array "cities", or out of memory (also
    // when a record or its directory's path could not be copied).
    int Init(const CVString& configDir);
    void Release();
    // Type 2, name "DVDirectory", the URL for the data version held; 1, or
    // 0 when the URL cannot be built.
    int GetMission(CBVDBMission& mission);
    // Takes the downloaded "DVDirectory.cfg_svc": 1 when absent; 0 when at
    // most one byte (deleted); 0 when it would not load (both files stay);
    // otherwise it replaces the ".cfg" in one rename and is loaded (Init's
    // answer).
    int Update();

    CBVDCDirectoryRecord* GetAt(int id);
    CBVDCDirectoryRecord* GetAt(const CVString& fileName);
    // The top-level records for an empty text; else the records found for
    // the lower-cased text (the same array again for the same text). The
    // array belongs to the directory.
    const CVArray<CBVDCDirectoryRecord*>* Find(const CVString& text);
    // The records serving kind at level in rect, appended to out; 1 when
    // any was found.
    int Query(int32_t kind, uint16_t level, const CVRect* rect, CVArray<CBVDCDirectoryRecord*>& out);
    int IsHasMap(uint16_t level, const CVRect* rect);
    int IsHasITS(uint16_t level, const CVRect* rect);
    int IsHasDOM(uint16_t level, const CVRect* rect);

    const CVArray<CBVDCDirectoryRecord*>& GetData() const { return m_arrRecords; }
    int32_t GetFileVersion() const { return m_nFver; }
    int32_t GetDataVersion() const { return m_nDver; }

private:
    void Clear();

    int32_t m_nFver;
    int32_t m_nDver;
    CVString m_strDir;
    CVArray<CBVDCDirectoryRecord*> m_arrRecords;  // owned
    CVString m_strLastSearch;                     // lower case
    CVArray<CBVDCDirectoryRecord*> m_arrLastResult;
    CVMutex m_mutex;
};

class CBVDCHotcity {
public:
    CBVDCHotcity();
    ~CBVDCHotcity();
    CBVDCHotcity(const CBVDCHotcity&) = delete;
    CBVDCHotcity& operator=(const CBVDCHotcity&) = delete;

    // As the directory's, for "DVHotcity.cfg".
    int Init(const CVString& configDir);
    void Release();
    // Type 3, name "DVHotcity", the URL for the data version held.
    int GetMission(CBVDBMission& mission);
    int Update();
    const CVArray<CBVDCDirectoryRecord*>& GetData();
    int32_t GetDataVersion() const { return m_nDver; }

private:
    void Clear();

    int32_t m_nFver;
    int32_t m_nDver;
    CVString m_strDir;
    CVArray<CBVDCDirectoryRecord*> m_arrRecords;  // owned, flat
    CVMutex m_mutex;
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDCDIRECTORY_H
