// Download missions and their queue.
#include "data/BVDBMission.h"

#include <cstring>

#include "core/NetWorkChannelEngine.h"
#include "data/BVDCFileText.h"

#include "vos/VFile.h"

namespace _tamsu_framework {

using _tamsu_vi::CVFile;
using _tamsu_vi::CVMutexLock;

namespace {

// Open modes of CVFile: read only; read and write an existing file; create.
const unsigned long kOpenRead = 1;
// Recevied tries this mode first, so an existing segment file is reopened and appended to;
// creation is the fallback.
const unsigned long kOpenReadWrite = 2;
const unsigned long kOpenCreate = 0x1000 | 2;

}  // namespace

// ------------------------------------------------------------ CBVDBMission

CBVDBMission::CBVDBMission() : m_eType(EBVDB_MISSION_NONE), m_nRecevied(0) {}

// Brings the mission back to the constructor's state, so IsValid answers 0 afterwards.
void CBVDBMission::Release() {
    m_eType = EBVDB_MISSION_NONE;
    m_strName.Empty();
    m_strUrl.Empty();
    m_nRecevied = 0;
}

int CBVDBMission::IsValid() const {
    return m_eType != EBVDB_MISSION_NONE && !m_strName.IsEmpty() && !m_strUrl.IsEmpty() ? 1 : 0;
}

// Types 1, 12, 13, 15, 20 and any unknown value get null, which makes CachePath fail; missions of
// those types therefore have no cache files.
const char* CBVDBMission::Suffix(int32_t type) {
    switch (type) {
        case 2:
        case 3:
        case 18:
            return ".cfg";
        case 4:
        case 5:
        case 6:
        case 17:
        case 19:
        case 21:
        case 22:
        case 23:
        case 24:
        case 25:
        case 26:
            return ".sty";
        case 8:
            return ".dat";
        case 9:
            return ".b";
        case 10:
            return ".p";
        case 14:
            return ".rs";
        default:
            return nullptr;
    }
}

// With dir "/data/", name "DVHotcity", type 3 and ending "_seg", the result is
// "/data/DVHotcity.cfg_seg", whose expected length is 6 + 9 + 4 + 4 = 23.
bool CBVDBMission::CachePath(const CVString& dir, const char* ending, CVString& path) const {
    const char* suffix = Suffix(m_eType);
    if (dir.IsEmpty() || m_strName.IsEmpty() || suffix == nullptr || !IsPlainFileName(m_strName)) return false;
    path = dir;
    path += m_strName;
    path += suffix;
    path += ending;
    // A step that found no memory leaves its part out: such a path would
    // name another file (one in the working folder, without the directory).
    return path.GetLength() == dir.GetLength() + m_strName.GetLength() + static_cast<int>(std::strlen(suffix)) +
                                   static_cast<int>(std::strlen(ending));
}

// The received length comes only from the file on disk, so a restarted download resumes from
// whatever earlier runs stored.
int CBVDBMission::Refresh(const CVString& dir) {
    CVString segment;
    if (!CachePath(dir, "_seg", segment)) return 0;
    CVFile file;
    if (!file.Open(segment, kOpenRead)) return 0;
    long length = file.GetLength();
    file.Close();
    // The file length is clamped to INT32_MAX because m_nRecevied is 32-bit.
    m_nRecevied = length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
    return 1;
}

int CBVDBMission::Recevied(const CVString& dir, const char* data, int length, int complete) {
    CVString segment, done;
    // Both paths are checked before anything is written, so a mission that cannot name its
    // completed file never grows a segment.
    if (!CachePath(dir, "_seg", segment) || !CachePath(dir, "_svc", done)) return 0;
    // An empty or null chunk skips the write, which lets a caller just mark the download complete.
    if (length > 0 && data != nullptr) {
        CVFile file;
        if (!file.Open(segment, kOpenReadWrite) && !file.Open(segment, kOpenCreate)) return 0;
        // Seeking to the end makes each chunk follow the bytes already stored, including those
        // left by an earlier run.
        file.SeekToEnd();
        unsigned long written = file.Write(data, static_cast<unsigned long>(length));
        // A short write returns 0 and leaves the partial bytes in the segment file.
        if (written < static_cast<unsigned long>(length)) {
            file.Close();
            return 0;
        }
        // Flush and Close must each answer 0 for the chunk to count as stored.
        if (file.Flush() != 0 || file.Close() != 0) return 0;
    }
    if (!complete) return 1;
    // An earlier completed file is removed first so that the segment can take its name; the result
    // of the rename is the method's answer.
    if (CVFile::IsFileExist(done)) CVFile::Remove(done);
    return CVFile::Rename(segment, done);
}

// Only the segment file is removed, and the result of Remove is ignored; a completed "_svc" file
// stays.
int CBVDBMission::RmCache(const CVString& dir) {
    CVString segment;
    if (!CachePath(dir, "_seg", segment)) return 0;
    CVFile::Remove(segment);
    return 1;
}

// ------------------------------------------------------- CBVDBMissionQueue

CBVDBMissionQueue::CBVDBMissionQueue() { m_mutex.Create(); }

CBVDBMissionQueue::~CBVDBMissionQueue() { Release(); }

namespace {

// Whether a queued copy holds the whole mission: copying its texts may run
// out of memory, and a mission without its name or URL must not be queued.
bool CopiedWhole(const CBVDBMission& copy, const CBVDBMission& source) {
    // Equal lengths are enough here because a failed allocation leaves a copied text shorter than
    // its source.
    return copy.m_strName.GetLength() == source.m_strName.GetLength() &&
           copy.m_strUrl.GetLength() == source.m_strUrl.GetLength();
}

}  // namespace

int CBVDBMissionQueue::AddTail(const CBVDBMission& mission) {
    CVMutexLock lock(m_mutex);
    int before = m_missions.GetSize();
    m_missions.Add(mission);
    // An unchanged size means Add could not grow the array.
    if (m_missions.GetSize() != before + 1) return 0;
    if (!CopiedWhole(m_missions.GetData()[before], mission)) {
        m_missions.SetSize(before);
        return 0;
    }
    return 1;
}

// Inserting at index 0 lets GetHead hand this mission out before older ones, unless its type is
// omitted.
int CBVDBMissionQueue::AddHead(const CBVDBMission& mission) {
    CVMutexLock lock(m_mutex);
    int before = m_missions.GetSize();
    m_missions.InsertAt(0, mission);
    if (m_missions.GetSize() != before + 1) return 0;
    if (!CopiedWhole(m_missions.GetData()[0], mission)) {
        m_missions.RemoveAt(0);
        return 0;
    }
    return 1;
}

// All or nothing: if any copy fails, the queue is cut back to its size before the call.
int CBVDBMissionQueue::AppendAll(const CVArray<CBVDBMission>& missions) {
    if (missions.GetSize() == 0) return 0;
    CVMutexLock lock(m_mutex);
    const int before = m_missions.GetSize();
    for (int i = 0; i < missions.GetSize(); ++i) {
        m_missions.Add(missions.GetData()[i]);
        if (m_missions.GetSize() != before + i + 1 ||
            !CopiedWhole(m_missions.GetData()[before + i], missions.GetData()[i])) {
            // Out of memory: the queue stays as it was.
            m_missions.SetSize(before);
            return 0;
        }
    }
    return 1;
}

// Both array overloads append at the end, so AddHead of an array does not put the missions in
// front.
int CBVDBMissionQueue::AddTail(const CVArray<CBVDBMission>& missions) { return AppendAll(missions); }

int CBVDBMissionQueue::AddHead(const CVArray<CBVDBMission>& missions) { return AppendAll(missions); }

// With queued types [4, 8, 4] and type 4 omitted, the mission of type 8 is returned and the queue
// becomes [4, 4].
int CBVDBMissionQueue::GetHead(CBVDBMission& out) {
    CVMutexLock lock(m_mutex);
    for (int i = 0; i < m_missions.GetSize(); ++i) {
        const CBVDBMission& m = m_missions.GetData()[i];
        bool omitted = false;
        for (int k = 0; k < m_omitted.GetSize() && !omitted; ++k) omitted = m_omitted.GetData()[k] == m.m_eType;
        if (omitted) continue;
        out = m;
        m_missions.RemoveAt(i);
        return 1;
    }
    return 0;
}

// The cheap exact comparison runs first; only when it fails are copies stripped of their time
// stamp and compared again.
int BVDBSameRequestUrl(const CVString& a, const CVString& b) {
    if (a.Compare(b) == 0) return 1;
    CVString left(a), right(b);
    _tamsu_framework::CNetWorkChannelEngine::RemoveCTMFromURL(left);
    _tamsu_framework::CNetWorkChannelEngine::RemoveCTMFromURL(right);
    return left.Compare(right) == 0 ? 1 : 0;
}

int CBVDBMissionQueue::IsExisted(const CVString& url) {
    CVMutexLock lock(m_mutex);
    for (int i = 0; i < m_missions.GetSize(); ++i) {
        if (BVDBSameRequestUrl(m_missions.GetData()[i].m_strUrl, url)) return 1;
    }
    return 0;
}

// Walking backwards means removing an entry never shifts an entry that has not been visited yet.
int CBVDBMissionQueue::RemoveAt(int32_t type) {
    CVMutexLock lock(m_mutex);
    int removed = 0;
    for (int i = m_missions.GetSize() - 1; i >= 0; --i) {
        if (m_missions.GetData()[i].m_eType == type) {
            m_missions.RemoveAt(i);
            removed = 1;
        }
    }
    return removed;
}

// Only the first match is removed; a duplicate with the same name and type stays queued.
int CBVDBMissionQueue::RemoveAt(const CVString& name, int32_t type) {
    CVMutexLock lock(m_mutex);
    for (int i = 0; i < m_missions.GetSize(); ++i) {
        const CBVDBMission& m = m_missions.GetData()[i];
        if (m.m_eType == type && m.m_strName.Compare(name) == 0) {
            m_missions.RemoveAt(i);
            return 1;
        }
    }
    return 0;
}

// An already omitted type is not added again; 0 only when growing the list fails.
int CBVDBMissionQueue::SetOmit(int32_t type) {
    CVMutexLock lock(m_mutex);
    if (type == EBVDB_MISSION_NONE) {
        m_omitted.RemoveAll();
        return 1;
    }
    for (int k = 0; k < m_omitted.GetSize(); ++k) {
        if (m_omitted.GetData()[k] == type) return 1;
    }
    int before = m_omitted.GetSize();
    m_omitted.Add(type);
    return m_omitted.GetSize() == before + 1 ? 1 : 0;
}

// Also called by the destructor; the queued missions are dropped without touching their cache
// files.
void CBVDBMissionQueue::Release() {
    CVMutexLock lock(m_mutex);
    m_omitted.RemoveAll();
    m_missions.RemoveAll();
}

}  // namespace _tamsu_framework
