// The vector map temporary store: tiles downloaded from the data server and
// kept on disk under their cache key, so that a tile once seen is drawn
// without the network. The dataset owns three, one per data description (1
// tile units, 16 backgrounds, 256 labels). Request sends one GET for up to
// 500 tiles (naming 30, the rest asked for as answers complete); the answer
// is parsed while it arrives and each finished entry is stored, after which
// 65289 with code 11 tells the map to reload. IsExisted and Query answer the
// map's load thread from the stored records.
//
// Threads: Request, IsExisted, Query and the commands run on the map's load
// thread; Update, RstProc, RstParse and Resumed on the HTTP client's thread.
// The receive mutex guards the receive buffer, the package and the request
// state; the store mutex the storage. Locks are taken receive mutex first.
#ifndef VI_FRAMEWORK_DATA_BVMDDATATMP_H
#define VI_FRAMEWORK_DATA_BVMDDATATMP_H

#include <cstdint>

#include "com/http/VHttpClient.h"
#include "data/BVDBBuffer.h"
#include "data/BVMDBinaryPackage.h"
#include "vos/VMutex.h"
#include "vos/VString.h"

namespace _tamsu_framework {

class CBVDBEntiy;
class CBVDBID;
class CBVDEDataCfg;
class CBVMDCache;
class CBVMDDataVMP;
class IVDataStorageInterface;
class IVHttpClientPoolInterface;

// The request type of the stores' clients.
constexpr int kBVMDTmpRequestType = 14;
// Tiles named in one request URL, and tiles one request covers.
constexpr int kBVMDUrlTiles = 30;
constexpr int kBVMDMaxTiles = 500;
// Code of message 65289 after tiles were stored.
constexpr int kBVMDTilesStoredCode = 11;
// The description under which the store serves indoor tiles (the indoor
// store, CBVIDMDataTMP): request type 21, 100 tiles per URL, the indoor
// data version, the cancel flag and 65289 with code 50.
constexpr int32_t kBVIDMDescribe = 4096;
constexpr int kBVIDMTmpRequestType = 21;
constexpr int kBVIDMUrlTiles = 100;
constexpr int kBVIDMTilesStoredCode = 50;

// Commands of OnCommand.
enum EBVMDTmpAction : int32_t {
    EBVMD_ACTION_TEMPORY_SETUPDATE = 300,  // in: int*, the version-check flag
    EBVMD_ACTION_TEMPORY_GETSIZE = 301,
    EBVMD_ACTION_TEMPORY_CLEAN = 302,
    EBVMD_ACTION_TEMPORY_SAVE = 303,
};

class CBVMDDataTMP : public _tamsu_vi::CVHttpEventObserver {
public:
    // Creates the storage and takes a client from the pool (either may be
    // absent; then nothing is stored or requested).
    CBVMDDataTMP();
    ~CBVMDDataTMP() override;
    CBVMDDataTMP(const CBVMDDataTMP&) = delete;
    CBVMDDataTMP& operator=(const CBVMDDataTMP&) = delete;

    // Set by the dataset before Init: 1, 16 or 256 (4096 for indoor tiles).
    int32_t m_nDescription;

    // 0 for an empty root, a null configuration, buffer or cache, or an
    // unknown description. Keeps the arguments (none owned), makes root when
    // missing, opens the storage named after the description in root and
    // sets up the client; 1.
    int Init(const CVString& root, const CVString& past, CBVDEDataCfg* cfg, CBVDBBuffer* buffer, CBVMDCache* cache,
             int memCount, int fileCount, int fileBytes);
    // 0 for null; else keeps the offline manager (not owned).
    int AttachDataVMP(CBVMDDataVMP* vmp);
    // Forgets the root, configuration, cache and buffer; version check on.
    void Release();

    // Asks the server for the tiles of ids not already in the outstanding
    // request; 1 when a request was sent, 0 when nothing new was asked.
    int Request(CBVDBID** ids, int count);
    // 1 when the tile is stored in a current version (or as known empty).
    // A stored record of an older version writes that version into
    // id->m_version, so the next request can be answered "unchanged".
    int IsExisted(CBVDBID* id);
    // The stored tile as a new entity (VNew block of one) or null; a record
    // that does not unpack or read is removed.
    CBVDBEntiy* Query(const CBVDBID* id);

    // 300..303 below; other actions answer 0.
    int OnCommand(int32_t action, void* in, void** out);
    int OnTemporySetUpdate(int flag);
    int OnTemporyGetSize();
    // Empties the storage and the query cache and deletes the previous
    // directory's files of this description; 1.
    int OnTemporyClean();
    // Flushes the storage, waiting at most m_nSaveWaitMs for it; 0 when busy.
    int OnTemporySave();

    // HTTP events of the client (its socket thread); 1.
    int Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
               _tamsu_vi::tag_MessageExtParam const& ext) override;
    // Appends a piece of the answer to userData's request and parses it;
    // -1 for another request's answer or no memory.
    int RstProc(const char* data, unsigned long len, uint32_t userData);
    // Asks for the requested tiles after the complete ones; 1 when sent.
    int Resumed();

    // How long OnTemporySave waits for the store mutex.
    unsigned int m_nSaveWaitMs;

    // For tests and the owner.
    _tamsu_vi::CVHttpClient* Client() const { return m_pClient; }
    _tamsu_vi::CVMutex& StoreMutex() { return m_storeMutex; }
    IVDataStorageInterface* Storage() const { return m_pStorage; }

    // Parses the len bytes received so far and stores the entries this parse
    // completed, asks for the rest when the answer is whole, and posts 65289
    // with code 11 when the last storing succeeded; 0. Called by RstProc
    // under the receive mutex (tests drive it directly with m_package set).
    int RstParse(const char* data, unsigned long len);
    // The answer's parser, under the receive mutex.
    CBVMDBinaryPackage m_package;

protected:
    // Init without the cache check: keeps the arguments, makes root when
    // missing, opens the storage and sets up the client; 0 for an unknown
    // description.
    int Open(const CVString& root, const CVString& past, CBVDEDataCfg* cfg, CBVDBBuffer* buffer, int memCount,
             int fileCount, int fileBytes);
    // The data version stored tiles of this description must carry.
    uint32_t CurrentVersion() const;
    // The store key of a tile of this description; false without one.
    bool KeyOf(const CBVDBID& id, CVString& key) const;
    CBVDBBuffer* Buffer() const { return m_pBuffer; }
    int32_t VersionCheck() const { return m_bVersionCheck; }

private:
    bool Indoor() const { return m_nDescription == kBVIDMDescribe; }
    // Request texts of ids[from..to), walked from the last (a new request,
    // skipping entries the outstanding one completed) or from the first (the
    // follow-up): the first 30 into the URL, all (at most 500) into out, in
    // the same order; false when none or no URL.
    bool BuildRequest(CBVDBID* const* ids, int from, int to, bool fromLast, CVString& url,
                      _tamsu_vi::CVArray<CBVDBID>& out);
    // Under the receive mutex: sends url for ids as a new request.
    int Send(CVString& url, _tamsu_vi::CVArray<CBVDBID>& ids);
    int StoreEntry(int i);

    // Directories and borrowed parts.
    CVString m_strRoot;
    CVString m_strPast;
    CBVDEDataCfg* m_pCfg;
    CBVMDCache* m_pCache;
    CBVDBBuffer* m_pBuffer;
    CBVMDDataVMP* m_pVMP;
    int32_t m_bVersionCheck;

    // The request, under the receive mutex.
    _tamsu_vi::CVMutex m_recvMutex;
    IVHttpClientPoolInterface* m_pPool;
    _tamsu_vi::CVHttpClient* m_pClient;
    uint32_t m_nCounter;
    int32_t m_nState;
    int32_t m_bRetried;
    CBVDBBuffer m_recv;

    // The storage, under the store mutex.
    IVDataStorageInterface* m_pStorage;
    _tamsu_vi::CVMutex m_storeMutex;
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVMDDATATMP_H
