// Download missions: files the map data engine fetches whole (configuration
// and style files, resource packs, offline city packages, version checks,
// traffic side data). A mission names its URL and the base name of the cache
// file the bytes arrive in: "<dir><name><suffix>_seg" while they arrive (so a
// download resumes from its length after a restart), renamed to
// "<dir><name><suffix>_svc" when complete, from where its owner installs it.
// Missions are values copied into and out of a queue, which the data parts
// fill on the caller's thread and drain on the HTTP socket thread.
#ifndef VI_FRAMEWORK_DATA_BVDBMISSION_H
#define VI_FRAMEWORK_DATA_BVDBMISSION_H

#include <cstdint>

#include "vos/VMutex.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

using _tamsu_vi::CVArray;
using _tamsu_vi::CVMutex;
using _tamsu_vi::CVString;

// Mission types; each fixes the suffix of its cache files (none: the file
// operations fail).
enum EBVDBMissionType : int32_t {
    EBVDB_MISSION_NONE = -1,
    EBVDB_MISSION_MAP_VERSION = 1,       // vector map data version check
    EBVDB_MISSION_CITY_DIRECTORY = 2,    // ".cfg"
    EBVDB_MISSION_HOT_CITY = 3,          // ".cfg"
    EBVDB_MISSION_MAP_STYLE = 4,         // ".sty"
    EBVDB_MISSION_ITS_STYLE = 5,         // ".sty"
    EBVDB_MISSION_DOM_STYLE = 6,         // ".sty"
    EBVDB_MISSION_OFFLINE_DAT = 8,       // ".dat"
    EBVDB_MISSION_OFFLINE_B = 9,         // ".b"
    EBVDB_MISSION_OFFLINE_P = 10,        // ".p"
    EBVDB_MISSION_ITS_EVENT = 12,        // no file
    EBVDB_MISSION_ITS_BACKS = 13,        // no file
    EBVDB_MISSION_MAP_RESOURCE = 14,     // ".rs"
    EBVDB_MISSION_IDM_VERSION = 15,      // indoor map version check
    EBVDB_MISSION_IDM_STYLE = 17,        // ".sty"
    EBVDB_MISSION_STREET_CONFIG = 18,    // ".cfg"
    EBVDB_MISSION_STYLE = 19,            // ".sty"
    EBVDB_MISSION_STREET_VERSION = 20,   // street-view configuration version check
    EBVDB_MISSION_NAV_STYLE_FIRST = 21,  // 21 to 26: navigation day and night styles, ".sty"
    EBVDB_MISSION_NAV_STYLE_LAST = 26,
};

class CBVDBMission {
public:
    // Type -1, empty name and URL, nothing received.
    CBVDBMission();
    void Release();

    // 1 when the type is not -1 and name and URL are not empty.
    int IsValid() const;
    // Sets the received length to the segment file's size and answers 1; 0
    // when that file cannot be opened (or the mission cannot have files).
    int Refresh(const CVString& dir);
    // Appends length bytes of data to the segment file (created when
    // absent); with complete set, the segment file then replaces the
    // completed file. 1, or 0 when a write, the creation or the rename fails
    // (the segment file keeps what it had before a failed write is detected).
    int Recevied(const CVString& dir, const char* data, int length, int complete);
    // Deletes the segment file; 1, or 0 when the mission cannot have files.
    int RmCache(const CVString& dir);

    // The cache file suffix of a type, null when it has none.
    static const char* Suffix(int32_t type);

    int32_t m_eType;      // EBVDBMissionType
    CVString m_strName;   // base file name, e.g. "DVHotcity"
    CVString m_strUrl;    // the full request URL
    int32_t m_nRecevied;  // bytes on disk, set by Refresh

private:
    // dir + name + suffix + ending; false for an empty directory or name, a
    // type without suffix, or a name that could leave the directory ("/",
    // "\" or "..": names of offline packages come from server answers).
    [[nodiscard]] bool CachePath(const CVString& dir, const char* ending, CVString& path) const;
};

// A queue of missions under one mutex; every operation holds it throughout.
class CBVDBMissionQueue {
public:
    CBVDBMissionQueue();
    ~CBVDBMissionQueue();
    CBVDBMissionQueue(const CBVDBMissionQueue&) = delete;
    CBVDBMissionQueue& operator=(const CBVDBMissionQueue&) = delete;

    // Append a copy / insert a copy at the front; 1, or 0 when memory runs out.
    int AddTail(const CBVDBMission& mission);
    int AddHead(const CBVDBMission& mission);
    // Both append copies of all missions at the end in array order; 1 when
    // the array was not empty (and all were added), else 0.
    int AddTail(const CVArray<CBVDBMission>& missions);
    int AddHead(const CVArray<CBVDBMission>& missions);
    // Copies out and removes the first mission whose type is not omitted;
    // 0 when there is none.
    int GetHead(CBVDBMission& out);
    // 1 when a queued mission asks for this URL (see BVDBSameRequestUrl).
    int IsExisted(const CVString& url);
    // Removes every mission of the type; 1 when any was removed.
    int RemoveAt(int32_t type);
    // Removes the first mission of the type with exactly this name.
    int RemoveAt(const CVString& name, int32_t type);
    // Omits the type from GetHead; -1 makes every type available again.
    int SetOmit(int32_t type);
    // Empties the omitted types and the queue.
    void Release();

private:
    int AppendAll(const CVArray<CBVDBMission>& missions);

    CVMutex m_mutex;
    CVArray<int32_t> m_omitted;        // types GetHead skips
    CVArray<CBVDBMission> m_missions;  // in queue order
};

// 1 when two request URLs ask for the same thing: equal once the "ctm"
// time stamp the URL builder appends is left out, so that one request built
// twice a millisecond apart is not sent twice.
int BVDBSameRequestUrl(const CVString& a, const CVString& b);

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDBMISSION_H
