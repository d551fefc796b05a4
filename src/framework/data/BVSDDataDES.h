// Street-view description requests. Three questions go to the description
// service: which panorama lies at a map position (105, answered with 65289
// code 65), the description of the panorama at a position (104, code 66)
// and the descriptions of panoramas by id (103, code 64). DesRequest sends
// one request at a time over one pooled HTTP client, parses the JSON answer,
// and keeps what it learnt in the description cache (owned by the street-view
// dataset) and in the file store "SSDDESTempidx". BVSDDataDES answers the
// data part's GetDescription from what is kept and asks when nothing is.
//
// The messages' lParam is 0 when an answer was handled completely, 2 when it
// was handled but an item or a cache write failed, and 1 when the request
// failed (transport failure or unusable JSON).
//
// Threads: GetDescription, Query and the commands run on the map's
// data-loading thread, Update and the parsers on the HTTP client's thread.
// The request mutex guards counter, parameters, type and receive buffer, the
// cache mutex the description cache and the store mutex the store; no two are
// held together, but the request mutex may be taken again by its holder.
#ifndef VI_FRAMEWORK_DATA_BVSDDATADES_H
#define VI_FRAMEWORK_DATA_BVSDDATADES_H

#include <cstdint>

#include "com/http/VHttpClient.h"
#include "com/util/VBundle.h"
#include "data/BVDBBuffer.h"
#include "data/BVIDCache.h"
#include "vos/VMutex.h"
#include "vos/VString.h"

namespace _tamsu_vi {
struct cJSON;
}

namespace _tamsu_framework {

using _tamsu_vi::CVBundle;

class CBVDEDataCfg;
class IVDataStorageInterface;
class IVHttpClientPoolInterface;

// Request types (also the HTTP request type of the client).
enum EBVSDDesRequest : int32_t {
    EBVSD_DES_IDDES = 103,      // descriptions by "sid"
    EBVSD_DES_XYDES = 104,      // description at "x", "y"
    EBVSD_DES_XYMATCHID = 105,  // panorama id at "x", "y"
};

// Codes of message 65289 for each answer.
constexpr unsigned int kBVSDIdDesCode = 64;
constexpr unsigned int kBVSDXYMatchCode = 65;
constexpr unsigned int kBVSDXYDesCode = 66;

class DesRequest : public _tamsu_vi::CVHttpEventObserver {
public:
    // Borrows the client from the pool and makes the file store.
    DesRequest();
    // Detaches from the client and gives it back.
    ~DesRequest() override;
    DesRequest(const DesRequest&) = delete;
    DesRequest& operator=(const DesRequest&) = delete;

    // 0 when dir is empty or cfg, buffer or cache is null. Keeps them (none
    // owned), makes dir when missing, opens "SSDDESTempidx" there, sets up the
    // client (no keep-alive, 10 s, no gzip) and answers 1.
    int Init(const CVString& dir, const CVString& secondDir, CBVDEDataCfg* cfg, CBVDBBuffer* buffer,
             CBVSDDesCache* cache, int memCount, int fileSize, int maxCount);
    void Release();

    // Sends request type with params unless the same request is in flight;
    // 1 when the client accepted it, 0 when not sent.
    int Request(int type, const CVBundle& params);
    // What is known for type under key (a position key for 104 and 105, a
    // panorama id for 103) as a bundle; empty when nothing is.
    CVBundle Query(int type, const CVString& key);
    int IsExisted(int type, const CVString& key);
    // The text under key: the description cache first, then the store (a
    // hit there is pushed into the cache). 1 when found.
    int BasicQuery(const CVString& key, CVString& value);
    // Stores one description object (position key -> id, id -> JSON text),
    // closing and reopening the store; 1 when done or without a store, 0 when
    // "ID" is not a non-empty string or "X", "Y", "Z" are not numbers or
    // the store fails.
    int JsonStorage(_tamsu_vi::cJSON* description);
    // Empties the parameters in flight.
    void ParameterClear();

    // Flushes, then the bytes the store takes.
    int OnTemporyGetSize();
    // Flushes and empties the store, then the description cache; 1.
    int OnTemporyClean();

    // HTTP events of the client (socket thread).
    int Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
               _tamsu_vi::tag_MessageExtParam const& ext) override;

    // For tests.
    _tamsu_vi::CVHttpClient* Client() const { return m_pClient; }
    uint32_t Counter() {
        _tamsu_vi::CVMutexLock lock(m_requestMutex);
        return m_nCounter;
    }
    IVDataStorageInterface* Storage() const { return m_pStorage; }

protected:
    // Whether the same request is in flight (under the request mutex).
    int IsHaveSend(int type, const CVBundle& params);
    int RstProc(const char* data, unsigned long length, uint32_t requestId, uint32_t type);
    int RstParse(uint32_t requestId, uint32_t type);
    // The parsers of the three answers; 1, or 0 with error 3 for an
    // answer that cannot be used.
    int IDDesRstParse(_tamsu_vi::cJSON* root, int& error);
    int XYMatchIDRstParse(_tamsu_vi::cJSON* root, int& error);
    int XYDesRstParse(_tamsu_vi::cJSON* root, int& error);
    int PushCache(const CVString& key, const CVString& value);
    static unsigned int MessageCode(int type);

    // Directories and borrowed parts.
    CVString m_strDir;
    CVString m_strSecondDir;
    CBVDEDataCfg* m_pCfg;
    CBVDBBuffer* m_pBuffer;

    // The request in flight, under the request mutex.
    _tamsu_vi::CVMutex m_requestMutex;
    _tamsu_vi::CVHttpClient* m_pClient;
    IVHttpClientPoolInterface* m_pPool;
    uint32_t m_nCounter;
    CVBundle m_params;  // emptied once the answer is handled
    int32_t m_nType;
    CBVDBBuffer m_recv;

    // The description cache (the dataset's), under the cache mutex.
    CBVSDDesCache* m_pCache;
    _tamsu_vi::CVMutex m_cacheMutex;

    // The store, under the store mutex.
    IVDataStorageInterface* m_pStorage;
    _tamsu_vi::CVMutex m_storeMutex;
};

class BVSDDataDES : public DesRequest {
public:
    BVSDDataDES() = default;

    int Init(const CVString& dir, const CVString& secondDir, CBVDEDataCfg* cfg, CBVDBBuffer* buffer,
             CBVSDDesCache* cache, int memCount, int fileSize, int maxCount) {
        return DesRequest::Init(dir, secondDir, cfg, buffer, cache, memCount, fileSize, maxCount);
    }

    // Query 100 (panorama id at "x", "y"), 101 (description there; with
    // "getTopo" 1 also the links' positions and names) or 102 (by "sid").
    // "request" 1 in in asks again whatever is known. 1 with out filled, 3
    // when a request was sent, 2 when none could be sent (the same one in
    // flight, no client, no URL), 0 for another query or while link
    // descriptions are being fetched.
    int GetDescription(int query, CVBundle& in, CVBundle& out);
    // What is known for query 100, 101 or 102 of in; empty otherwise.
    CVBundle Query(int query, const CVBundle& in);
    int IsExisted(int query, const CVBundle& in);
    // 703 to 705: Query 100 to 102 of in into *out (0 for a null argument);
    // 706 store size; 707 clean; other actions 0.
    int OnCommand(int32_t action, void* in, void** out);
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVSDDATADES_H
