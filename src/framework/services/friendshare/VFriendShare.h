// The location-sharing component behind IVFriendShareInterface: posts
// location updates ("qt" "ls") and configuration requests ("qt" "lsc") to the
// location-sharing server's "/ls", keeps the friends of the answers and
// remembers them (id and status) in "Fls.dat" of the module directory.
//
// Threads: operations come from Java threads, HTTP events from the socket
// thread, timer messages from the thread that delivers messages. m_mutex
// guards the friends, both lists, the keys and answer parsing; the body
// being received has a mutex of its own; the request counter is atomic, as
// it is raised on one thread and compared on another.
#ifndef FRAMEWORK_SERVICES_FRIENDSHARE_VFRIENDSHARE_H
#define FRAMEWORK_SERVICES_FRIENDSHARE_VFRIENDSHARE_H

#include <atomic>
#include <cstdint>

#include "com/http/VHttpClient.h"
#include "core/VCommonMemCacheInterface.h"
#include "core/VHttpClientPool.h"
#include "services/VComponent.h"
#include "services/friendshare/VFriendShareInterface.h"
#include "vos/VMaps.h"
#include "vos/VMsg.h"
#include "vos/VMutex.h"

namespace _tamsu_framework {

// One friend.
struct tagFSData {
    CVString id;
    CVString name;  // never filled
    double longitude;
    double latitude;
    float direction;
    float speed;
    float accuracy;
    int32_t status;  // low 16 bits of "st"
    int32_t share;   // "st" shifted right by 16
};

// A friend's share request.
struct tagFSAddData {
    CVString id;
    CVString key;
};

// A friend's state change.
struct tagFSFstData {
    CVString id;
    int32_t fst;
};

class CVFriendShare final : public CVSingletonComponent<CVFriendShare, IVFriendShareInterface>,
                            public _tamsu_vi::CVHttpEventObserver,
                            public _tamsu_vi::CVMsgObserver {
public:
    static const char kInterfaceId[];
    static constexpr unsigned int kMessage = 65287;       // results
    static constexpr unsigned int kSearchMessage = 2000;  // failed configuration requests, wParam 509
    static constexpr unsigned int kConfigFailure = 509;
    static constexpr unsigned long kTimerId = 1093;
    static constexpr int kRequestType = 7;
    static constexpr int kLocationRequest = 1;
    static constexpr int kConfigRequest = 2;
    // Bytes of the header and of one friend record of "Fls.dat".
    static constexpr int kFlsHeaderSize = 152;
    static constexpr int kFlsRecordSize = 80;

    CVFriendShare();
    ~CVFriendShare();

    // Obtains the memory cache (its code when that fails) and hands out this
    // component; V_E_NOTIMPL for another id or a null out.
    VHRESULT QueryInterface(CVString const& iid, void** out) override;

    int Init(CVBundle& versions, FriendShareLocationCallback callback) override;
    int UnInit() override;
    int CancelRequest(EN_LS_RESULT_TYPE type) override;
    int GetLSData(CVBundle& out) override;
    int GetLSShareData(CVBundle& out) override;
    int GetLSFSTData(CVBundle& out) override;
    CVString GetLSWKey() override;
    int GetFlsNumLimite() override;
    int RepeatLastReq(int useRedirect) override;
    int KeepUpdate(int on) override;
    int PostLSUpdateUrl(tagFLSLocation& location) override;
    int PostLSConfigUrl(CVArray<CVString*>* show, CVArray<CVString*>* hide, CVArray<CVString*>* add,
                        CVArray<CVString*>* del, CVArray<CVString*>* accept, CVArray<CVString*>* acceptid,
                        CVString* geo, CVString* title, CVString* content) override;

    // HTTP events of the own client.
    int Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
               _tamsu_vi::tag_MessageExtParam const& ext) override;
    // Timer messages (17 with wParam 1093).
    int Update(unsigned int id, unsigned int wParam, int lParam) override;

    // Reads an answer body (Base64 of UTF-8 JSON) into the friends, lists
    // and keys. true on success; false with error 102 (not convertible),
    // 3 (no JSON or no body) or a timer failure code. type and error are the
    // answer's "type" and "errno". Public for the fuzz target.
    bool ParseAnswer(const char* body, int length, int& type, int& error);
    // Loads the friends of a friends file (id and status) and its user key,
    // after emptying the friends; answers the header's friend count (0 when
    // the file cannot be read). Public for the fuzz target.
    int LoadFriendFile(const CVString& path);
    // Writes the friends file through a temporary file renamed over it;
    // true when the file was replaced.
    bool SaveFriendFile(const CVString& path);

    // The update interval and offline time-out in ms (tests).
    int32_t GetUpdateInterval() const { return m_nUpdateInterval; }
    void SetOfflineTimeOut(int32_t ms) { m_nOfflineTimeOut = ms; }

    void BeforeDestroy();

private:
    // Builds "v" of a request: tm, id or hid, time, members, extern; Base64
    // of the code-page-0 JSON text. false when neither key nor IMSI exists.
    bool BuildRequest(const CVString& members, CVString& out);
    // Clears the form, adds "qt" and "v" and posts with the counter.
    int Post(const char* qt, const CVString& v, unsigned long counter);
    void FreeFriends();
    void EmptyBuffer();
    // The friend for id, made when absent (null when out of memory).
    tagFSData* Friend(const CVString& id);
    // After a failed transfer: starts timing, or marks friends offline once
    // the time-out has passed.
    void OfflineRule(bool keep99);
    int SetUpdateTimer();
    CVString FlsPath() const;

    uint8_t m_version[4];
    FriendShareLocationCallback m_pCallback;
    CVString m_strImsi;
    IVCommonMemCacheInterface* m_pMemCache;
    _tamsu_vi::CVHttpClient* m_pClient;
    IVHttpClientPoolInterface* m_pPool;
    // The body being received, its length and room; grows as pieces come.
    char* m_pBuffer;
    int32_t m_nBufferLen;
    int32_t m_nBufferRoom;
    _tamsu_vi::CVMutex m_bufferMutex;
    _tamsu_vi::CVMutex m_mutex;
    uint32_t m_nConfigTick;
    int32_t m_nConfigFlag;
    CVString m_strUrl;
    std::atomic<int32_t> m_nRequestCounter;
    CVString m_strTm;
    int32_t m_nUpdateInterval;
    int32_t m_nOfflineTimeOut;
    uint32_t m_nFirstFailureTick;  // 0: no failure being timed
    int32_t m_nFriendLimit;
    int32_t m_nKeepUpdate;
    CVString m_strUserKey;
    CVString m_strServerKey;
    _tamsu_vi::CVMapStringToPtr m_friends;  // id to owned tagFSData
    CVArray<tagFSAddData> m_shareRequests;
    CVArray<tagFSFstData> m_stateChanges;
    tagFLSLocation m_pending;
    tagFLSLocation m_acked;
    std::atomic<int32_t> m_nCurrentRequest;
    // A location update that failed on the connection is sent once more, not
    // for ever while the server cannot be reached.
    std::atomic<int32_t> m_nRepeatsLeft;
    int32_t m_nInited;
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_FRIENDSHARE_VFRIENDSHARE_H
