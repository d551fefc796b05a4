// The offline side of the vector map data: the user's offline cities and
// the one download queue of the data configuration. It runs the version
// checks and configuration downloads, streams offline city packages to disk
// with resumable requests, puts finished packages in place (the import),
// answers the vector map data part's requests for offline tiles through
// three storage frames, and writes newer tiles into offline files.
// Everything the application does with offline cities arrives as a numbered
// command (OnCommand); every change is announced with message 65289.
//
// Threads: commands come from the application's threads, HTTP events from
// the HTTP client's socket thread, tile queries from the map's loading
// thread. The mission mutex orders the queue hand-over, the current mission
// and the request id; the user records' mutex every record change; the
// frame mutex every frame operation; the import mutex keeps imports apart.
// No lock is held while the HTTP client is told to cancel.
#ifndef VI_FRAMEWORK_DATA_BVMDDATAVMP_H
#define VI_FRAMEWORK_DATA_BVMDDATAVMP_H

#include <cstdint>

#include "com/http/VHttpClient.h"
#include "data/BVDBBuffer.h"
#include "data/BVDBMission.h"
#include "data/BVDCUserdat.h"
#include "data/BVMDFrame.h"
#include "vos/VMutex.h"

namespace _tamsu_framework {

class CBVDBEntiy;
class CBVDEDataCfg;
class IVHttpClientPoolInterface;
using _tamsu_vi::CVHttpClient;
using _tamsu_vi::CVHttpEventObserver;
using _tamsu_vi::tag_MessageExtParam;

// The message id of every announcement.
constexpr unsigned int kBVMDOfflineMessage = 65289;
// The request type the HTTP client tags this object's requests with.
constexpr int kBVMDRequestType = 13;

// Commands of OnCommand; param points at an int32 unless said otherwise.
enum EBVMDAction : int32_t {
    EBVMD_ACTION_DIRCITY_SEARCH = 100,  // param CVString*, *result the matches
    EBVMD_ACTION_HOTCITY_GETALL = 101,
    EBVMD_ACTION_WIFCITY_ADD = 102,
    EBVMD_ACTION_DIRCITY_IDQUERY = 108,
    EBVMD_ACTION_USRCITY_GETALL = 200,
    EBVMD_ACTION_USRCITY_GETAT = 201,
    EBVMD_ACTION_USRCITY_ADD = 202,
    EBVMD_ACTION_USRCITY_REFRESH = 203,  // param CVArray<CBVDCUserdatElement>*
    EBVMD_ACTION_USRCITY_BEGIN = 204,
    EBVMD_ACTION_USRCITY_UPDATE = 205,
    EBVMD_ACTION_USRCITY_SUSPEND = 206,
    EBVMD_ACTION_USRCITY_REMOVE = 207,
    EBVMD_ACTION_USRCITY_GETSIZE = 208,
    EBVMD_ACTION_USRCITY_CLEAN = 209,
    EBVMD_ACTION_USRCITY_IMPORT = 210,  // param batch flag, *result points at the delete flag
    EBVMD_ACTION_OFFLINE_SUSPEND = 211,
    EBVMD_ACTION_OFFLINE_RESUME = 212,
    EBVMD_ACTION_USRCITY_BATBEGIN = 213,
    EBVMD_ACTION_USRCITY_BATSUSPEND = 214,
    EBVMD_ACTION_USRCITY_MSGINTERVAL = 215,
    EBVMD_ACTION_OLMAP_SETUPDATE = 216,
};

class CBVMDDataVMP : public CVHttpEventObserver {
public:
    // Takes an HTTP client from the pool (none when the pool cannot be had;
    // then every request is refused).
    CBVMDDataVMP();
    ~CBVMDDataVMP() override;
    CBVMDDataVMP(const CBVMDDataVMP&) = delete;
    CBVMDDataVMP& operator=(const CBVMDDataVMP&) = delete;

    // Keeps both directories (offline one created when absent), the
    // configuration and the scratch buffer (neither owned), sets up the
    // client and the frames, settles downloads interrupted last time
    // (states 1 and 2 become 3), queues the map, street and indoor version
    // checks and starts the first. 0 for an empty directory, a null buffer
    // or configuration, or frames that do not initialise.
    int Init(const CVString& offlineDir, const CVString& importDir, CBVDEDataCfg* cfg, CBVDBBuffer* buffer,
             int cacheSize);
    void Release();

    // The command table; other actions answer 0.
    int OnCommand(int32_t action, void* param, void** result);

    // The offline tile of kind (1, 16, 256) for a tile rectangle at level: a
    // new entity the caller frees with VDelete, or null.
    CBVDBEntiy* Query(uint16_t level, const CVRect* rect, int32_t kind);
    // 1 when an offline file holds data for that tile. Gives up on a busy
    // lock rather than wait.
    int IsExisted(uint16_t level, const CVRect* rect, int32_t kind);
    // Writes a newer stored record (or the commands -1, -2) of a tile of
    // kind 16 or 256 into the offline file holding it; other kinds answer 0.
    // Gives up on a busy lock rather than wait.
    int Update(const CBVDBID* id, const unsigned char* data, long len, int32_t kind);

    // The HTTP client's events (socket thread); 0 for other request types.
    int Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
               tag_MessageExtParam const& ext) override;

    // Starts the head of the queue when the client is idle; 1 when a
    // request went out.
    int Request();
    // Repeats the current mission once from its partial file's length.
    int Repeated();
    // Handles a piece (1002) or the end (1003) of the answer to requestId;
    // -1 for another request's answer.
    int RstProc(unsigned int event, const char* data, unsigned long len, uint32_t requestId);
    // The import of finished packages in the offline directory.
    int OnUsrcityImport(int batch, int deleteRejected);

    int IncreaseStyleResMissionCnt();
    int GetStyleResMissionCnt();

    // For tests and the owner: the frames and the current request.
    CBVMDFrame& Frame(int32_t kind);
    CVMutex& FrameMutex() { return m_frameMutex; }
    uint32_t GetRequestId();
    CBVDBMissionQueue& Queue() { return m_queue; }
    CVHttpClient* Client() const { return m_pClient; }

private:
    // Commands.
    int OnUsrcityAddRcd(int32_t id);
    int OnUsrcityRefresh(const CVArray<CBVDCUserdatElement>* elements);
    int OnUsrcityBeginLoad(int32_t id);
    int OnUsrcityUpdate(int32_t id);
    int OnUsrcitySuspend(int32_t id);
    int OnUsrcityRemove(int32_t id, int notify);
    int OnUsrcityGetSize();
    int OnUsrcityClean();
    int OnOfflineReqSuspend();
    int OnOfflineReqResume();
    int OnUsrcityBatBegin(int32_t mode);
    int OnUsrcityBatSuspend(int32_t reason);
    int OnWifcityAddRcd(int32_t id);

    // Queue helpers. Every mission of record whose part is in state 2, at
    // the tail; or one part's mission.
    void QueueWaiting(const CBVDCUserdatRecord& record);
    void QueuePart(const CBVDCUserdatRecord& record, int32_t kind, bool head);
    // Drops queued package missions of the city (types given by mask bits
    // 8, 9, 10; 0 all three) and, when the current mission is one of them,
    // makes its answers stale; true when the current one was hit (cancel it
    // after unlocking).
    bool DropCityMissions(const CVString& name, int32_t onlyType);
    // Drops every queued package mission; the same for the current one.
    bool DropAllPackageMissions();
    // Cancels the current request (outside every lock).
    void CancelCurrent();
    // Closes every frame that has name open.
    void CloseFrames(const CVString& name, int32_t kind);
    // Deletes a city's package files of kind (its file, "_seg", "_svc").
    void RemovePackageFiles(const CVString& name, int32_t kind);

    // Download handling.
    void SetPackageState(const CBVDBMission& mission, int32_t state, int post);
    void Progress(unsigned int event, uint32_t pieceLen);
    void HandleVersionAnswer(const char* body, unsigned long len);
    void HandleConfigAnswer(const char* body, unsigned long len);
    void HandlePackageAnswer(unsigned int event, const char* data, unsigned long len);
    void PutAtHead(CBVDBMission& mission, bool count);
    const CVString& DirOf(int32_t type) const;

    // Import of one finished file.
    enum ImportResult { kImported, kSkipped, kStop };
    ImportResult ImportFile(const CVString& file, int32_t kind, int batch, int32_t& lastCity);

    static void Post(int code, int arg);

    // Directories and configuration.
    CVString m_strOfflineDir;
    CVString m_strImportDir;
    CBVDEDataCfg* m_pCfg;
    CBVDBBuffer* m_pBuffer;

    // Frames, under the frame mutex.
    CVMutex m_frameMutex;
    CBVMDFrame m_frames[3];  // kinds 1, 16, 256

    // The download queue, under the mission mutex.
    CBVDBMissionQueue m_queue;
    CVMutex m_missionMutex;
    int32_t m_nStyleResCount;
    IVHttpClientPoolInterface* m_pPool;
    CVHttpClient* m_pClient;
    uint32_t m_nRequestId;
    CBVDBMission m_current;
    CBVDBMission m_previous;  // the mission before the current one, and its id
    uint32_t m_nPreviousId;
    int32_t m_bRetried;
    CBVDBBuffer m_response;  // body of a configuration download

    CVMutex m_importMutex;

    // Progress messages and saves.
    uint32_t m_nLastProgress;
    uint32_t m_nInterval;
    uint32_t m_nLastSave;
    int32_t m_bSaveNeeded;
    int32_t m_nLastPercent;

    int32_t m_bOfflineUpdate;  // command 216
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVMDDATAVMP_H
