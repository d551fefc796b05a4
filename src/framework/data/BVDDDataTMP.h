// The satellite temporary store: image tiles downloaded from the satellite
// tile server (through the relay endpoint) and kept as JPEGs on disk under
// their store key, so that a tile once seen is drawn without the network.
// Request sends one GET naming up to 30 tiles of a batch of up to 500, the
// rest following 30 at a time as answers complete; the answer is parsed
// while it arrives, each finished tile is stored, and 65289 with code 31
// tells the map to reload. Query decodes a stored tile into an entity
// holding the bitmap.
//
// Threads: Request, IsExisted, Query and the commands run on the map's load
// thread; Update, RstProc, RstParse and Resumed on the HTTP client's thread.
// The package mutex guards the request counter, state, package and receive
// buffer; the store mutex the storage. Locks are taken package mutex first.
#ifndef VI_FRAMEWORK_DATA_BVDDDATATMP_H
#define VI_FRAMEWORK_DATA_BVDDDATATMP_H

#include <cstdint>

#include "com/http/VHttpClient.h"
#include "data/BVDBBuffer.h"
#include "data/BVDDBinaryPackage.h"
#include "vos/VMutex.h"
#include "vos/VString.h"

namespace _tamsu_framework {

class CBVDBEntiy;
class CBVDBID;
class CBVDEDataCfg;
class CBVMDCache;
class IVDataStorageInterface;
class IVHttpClientPoolInterface;

// The request type of the satellite client.
constexpr int kBVDDTmpRequestType = 17;
// Tiles named in one request URL.
constexpr int kBVDDUrlTiles = 30;
// Code of message 65289 after satellite tiles were stored.
constexpr int kBVDDTilesStoredCode = 31;

// Commands of OnCommand.
enum EBVDDTmpAction : int32_t {
    EBVDD_ACTION_TEMPORY_GETSIZE = 500,
    EBVDD_ACTION_TEMPORY_CLEAN = 501,
    EBVDD_ACTION_TEMPORY_SAVE = 502,
};

class CBVDDDataTMP : public _tamsu_vi::CVHttpEventObserver {
public:
    // Creates the storage and takes a client from the pool (either may be
    // absent; then nothing is stored or requested).
    CBVDDDataTMP();
    ~CBVDDDataTMP() override;
    CBVDDDataTMP(const CBVDDDataTMP&) = delete;
    CBVDDDataTMP& operator=(const CBVDDDataTMP&) = delete;

    // 0 for an empty dir or a null configuration, buffer or cache. Keeps the
    // arguments (none owned), makes dir when missing, opens the storage
    // "DMTempdat" in dir and sets up the client; 1.
    int Init(const CVString& dir, const CVString& formerDir, CBVDEDataCfg* cfg, CBVDBBuffer* buffer, CBVMDCache* cache,
             int memCount, int fileCount, int fileBytes);
    // Forgets the directories, configuration, cache and buffer.
    void Release();

    // Asks the server for the tiles of ids (walked from the last) not already
    // in the request in flight, which the new request replaces; 1 when sent.
    int Request(CBVDBID** ids, int count);
    // 1 when the tile is stored.
    int IsExisted(const CBVDBID* id);
    // The stored tile (or, where the directory has no satellite coverage,
    // the configuration's default image) decoded into a new entity (VNew
    // block of one): a type-9 layer with the image, then two empty type-4
    // layers. Null when absent; a tile that does not decode is removed.
    CBVDBEntiy* Query(const CBVDBID* id);

    // 500..502 below; other actions answer 0.
    int OnCommand(int32_t action, void* in, void** out);
    int OnTemporyGetSize();
    // Empties the storage and the query cache and deletes the former
    // directory's "DMTempidx.tmp" and "DMTempdat.tmp"; 1.
    int OnTemporyClean();
    // Flushes the storage, waiting at most m_nSaveWaitMs for it; 0 when busy.
    int OnTemporySave();

    // HTTP events of the client (its socket thread): 1 for request type 17,
    // 0 for others.
    int Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
               _tamsu_vi::tag_MessageExtParam const& ext) override;
    // Appends a piece of the answer to requestId's request and parses it;
    // -1 for another request's answer or no memory, else 0.
    int RstProc(const char* data, unsigned long len, uint32_t requestId);
    // Parses the len bytes received so far, stores the tiles this parse
    // completed, asks for the rest when the answer is whole, and posts 65289
    // with code 31 when the last storing succeeded. Called by RstProc under
    // the package mutex (tests drive it directly with m_package set).
    int RstParse(const char* data, unsigned long len);
    // Asks for the requested tiles after the complete ones; 1 when sent.
    int Resumed();

    // How long OnTemporySave waits for the store mutex.
    unsigned int m_nSaveWaitMs;

    // For tests and the owner.
    _tamsu_vi::CVHttpClient* Client() const { return m_pClient; }
    _tamsu_vi::CVMutex& StoreMutex() { return m_storeMutex; }
    IVDataStorageInterface* Storage() const { return m_pStorage; }

    // The answer's parser, under the package mutex.
    CBVDDBinaryPackage m_package;

private:
    // The request texts of ids[from..to), walked from the last (a new
    // request, skipping tiles the request in flight completed) or from the
    // first (the follow-up): the first 30 into the URL, all (at most 500)
    // into out; false when none or no URL.
    bool BuildRequest(CBVDBID* const* ids, int from, int to, bool fromLast, CVString& url,
                      _tamsu_vi::CVArray<CBVDBID>& out);
    // Under the package mutex: sends url for ids as a new request.
    int Send(CVString& url, _tamsu_vi::CVArray<CBVDBID>& ids);
    int StoreEntry(int i);
    // The request in flight is over; its tiles may be asked for again.
    void Abandon(uint32_t requestId);

    // Directories and borrowed parts.
    CVString m_strDir;
    CVString m_strFormerDir;
    CBVDEDataCfg* m_pCfg;
    CBVMDCache* m_pCache;
    CBVDBBuffer* m_pBuffer;

    // The request, under the package mutex.
    _tamsu_vi::CVMutex m_packageMutex;
    IVHttpClientPoolInterface* m_pPool;
    _tamsu_vi::CVHttpClient* m_pClient;
    uint32_t m_nCounter;
    int32_t m_nState;  // -1 idle, 11 satellite tiles requested
    CBVDBBuffer m_recv;

    // The storage, under the store mutex.
    _tamsu_vi::CVMutex m_storeMutex;
    IVDataStorageInterface* m_pStorage;
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDDDATATMP_H
