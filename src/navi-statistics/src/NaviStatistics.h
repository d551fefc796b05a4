// The statistics collector behind CNaviStatisticsIF: the producers (the
// bridge's engine callback, the network callback, the HTTP client's socket
// thread) only build 14-word statistics messages and queue them under
// "StatMsgMutex"; the statistics thread alone reads and writes the trip cache
// file "navi_cache.dat" and the pending file "navi.dat" and drives the upload.
//
// Files (little-endian, in the host's cache directory):
// - "navi_cache.dat": a 460-byte header (magic 0xC7F9B24A, version 1, device,
//   OS and version texts) and one record per event of the running trip,
//   flushed as it happens, so a trip cut short by a crash is uploaded after
//   the next start.
// - "navi.dat": upload records, each a 32-bit length and that many bytes of
//   Base64 text of one trip's query text; "navi.dat_" holds the surviving
//   records while records are cut off the front, and replaces "navi.dat" at
//   start-up when a cut was interrupted.
// Both are outside data when read back: record types, point counts and
// lengths are checked, and a damaged record ends the reading there.
#ifndef NAVI_STATISTICS_NAVISTATISTICS_H
#define NAVI_STATISTICS_NAVISTATISTICS_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "NaviStatisticsIF.h"
#include "com/http/VHttpClient.h"
#include "navi_control/NDeque.h"
#include "util/NEvent.h"
#include "util/NMutex.h"
#include "vos/VFile.h"
#include "vos/VString.h"
#include "vos/VTempl.h"
#include "vos/VThread.h"

namespace navi {

class CNaviEngineIF;

// Settings of the collector; tests may shorten or shrink them.
struct CNaviStatisticsConfig {
    int32_t nWaitPeriod;      // ms the thread sleeps between queue checks; -1 until woken
    uint32_t unPendingLimit;  // size limit of "navi.dat" in bytes
    char szUploadUrl[64];     // "http://" host ":80" "/npb/"
    uint32_t unHttpTimeout;   // ms the upload client waits for the server (host addition)
};

// One statistics message: 14 32-bit words on the target, word 0 the type
// (1 trip start, 2 re-route, 3 trip event, 4 drift event, 5 GPS status
// transition, 6 trip end, 7 close the trip, 8 upload step). Word 3 holds the
// owned point array of types 1 and 2 (malloc'd: start, then destinations),
// a plain word for the others. Doubles and floats sit in consecutive words
// as on the target; Word/SetWord and the position helpers reach them.
struct _Navi_Stat_Msg_t {
    int32_t enType;
    uint32_t unWord1;
    uint32_t unWord2;
    union {
        _NE_Pos_t* pPoints;  // types 1 and 2
        uint32_t unWord3;    // the others
    } u3;
    uint32_t aunWord[10];  // words 4 to 13
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(_Navi_Stat_Msg_t) == 56, "statistics message is 14 words on the target");
static_assert(offsetof(_Navi_Stat_Msg_t, u3) == 12 && offsetof(_Navi_Stat_Msg_t, aunWord) == 16,
              "statistics message words in order");
#endif

// Word i (0 to 13, never 3 of types 1 and 2).
uint32_t StatWord(const _Navi_Stat_Msg_t& msg, int i);
void SetStatWord(_Navi_Stat_Msg_t& msg, int i, uint32_t value);
// The position in words first and first + 3 (longitude, latitude).
_NE_Pos_t StatPos(const _Navi_Stat_Msg_t& msg, int first);
void SetStatPos(_Navi_Stat_Msg_t& msg, int first, const _NE_Pos_t& pos);
float StatFloat(const _Navi_Stat_Msg_t& msg, int i);
void SetStatFloat(_Navi_Stat_Msg_t& msg, int i, float value);

class CNaviStatistics;

// Forwards the upload client's events to the collector.
class CNaviHttpObserver : public _tamsu_vi::CVHttpEventObserver {
public:
    CNaviHttpObserver() : m_pOwner(nullptr) {}
    void Bind(CNaviStatistics* owner) { m_pOwner = owner; }
    int Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
               _tamsu_vi::tag_MessageExtParam const& ext) override;

private:
    CNaviStatistics* m_pOwner;
};

class CNaviStatistics : public CNaviStatisticsIF {
public:
    // Header of "navi_cache.dat".
    static constexpr uint32_t kCacheMagic = 0xC7F9B24Au;
    static constexpr uint32_t kCacheVersion = 1;
    static constexpr uint32_t kHeaderSize = 460;
    // Upload attempts per step.
    static constexpr int kMaxAttempts = 3;
    // Points of a trip start or re-route record: start, vias, destination.
    static constexpr int kMaxPoints = 100;

    CNaviStatistics();
    ~CNaviStatistics() override;
    CNaviStatistics(const CNaviStatistics&) = delete;
    CNaviStatistics& operator=(const CNaviStatistics&) = delete;

    static CNaviStatistics* GetImpInstance();

    int Init() override;
    int UnInit() override;
    int NaviStart(CNaviEngineIF* engine) override;
    int NaviStop() override;
    int PostNaviEvent(_NE_OutMessage_Type_Enum type, const _NE_OutMessage_t& message) override;
    int PostNetStatusChangeEvent(_NE_NetStatus_Enum status) override;

    // The settings, to change before Init.
    CNaviStatisticsConfig& GetConfig() { return m_stConfig; }

    // Called by the observer on the HTTP client's thread.
    void PostHttpUpdateEvent(unsigned int event, unsigned long wParam, unsigned long lParam, unsigned int requestId);

    // Reads one cache record at the file's position into msg (a type-1 or
    // type-2 record's points in a new malloc'd array). 1; 0 for a short,
    // unknown or damaged record, 4 when memory runs out (msg then owns
    // nothing).
    static int ReadMsgFromCacheFile_V1(_tamsu_vi::CVFile& file, _Navi_Stat_Msg_t& msg);
    // Reads the record of "navi.dat" at the file's position into *buffer
    // (grown in steps of 512 bytes, NMalloc) and its length into length. 1;
    // 0 at the end of the records: no more bytes, a short record, a negative
    // length or one past the file's end, or no memory.
    static int ReadPendingRecord(_tamsu_vi::CVFile& file, char** buffer, uint32_t& capacity, uint32_t& length);
    // The next upload step for a complete answer of the server: asking (send
    // state 1): 0 again on a parse error, 1 with reset for {"state_flag":0,
    // "postback_switch":1}, else 3; sending (2): 2 again on a parse error,
    // else 1; otherwise 3.
    static int NextUploadStep(const char* answer, unsigned int length, int sendState, int& reset);
    // Frees the point arrays of messages and empties the array.
    static void ReleaseCachedNaviStatArray(_tamsu_vi::CVArray<_Navi_Stat_Msg_t, const _Navi_Stat_Msg_t&>& messages);

private:
    struct GpsStatus {
        int32_t bFixed;
        int32_t bDrift;
        int32_t bLose;
        int32_t nDriftType;
    };

    // out = base + tail; false when base is empty or memory cut the result
    // short.
    [[nodiscard]] static bool JoinPath(const _tamsu_vi::CVString& base, const char* tail, _tamsu_vi::CVString& out);
    static unsigned long ThreadEntry(void* self);
    int Run();
    int NativeInit();

    // Producers.
    void HandleNaviStatusChangeMsg(const _NE_OutMessage_t& message);
    void HandleNaviGPSInfoMsg(const _NE_OutMessage_t& message);
    void HandleRoutePlanResultMsg(const _NE_OutMessage_t& message);
    void HandleRemainInfoUpdMsg(const _NE_OutMessage_t& message);
    void HandleOperaResultMsg(const _NE_OutMessage_t& message);
    [[nodiscard]] bool CreateRoutePlanMsg(int type, _Navi_Stat_Msg_t& msg);
    void SetCurrentCommonProps(_Navi_Stat_Msg_t& msg, int posWord);
    void QueueEvent(int kind);
    void QueueTripEnd(int endFlag);
    void QueueClose();
    void QueueUploadStep(int step, int reset);
    // Queues msg (taking its points) and wakes the thread; a message that
    // cannot be queued, or comes while stopping, is destroyed.
    void PushMsg(_Navi_Stat_Msg_t& msg);
    static void FreeMsg(_Navi_Stat_Msg_t& msg);

    // The statistics thread.
    void HandleMsg(_Navi_Stat_Msg_t& msg);
    void CacheAndWrite(_Navi_Stat_Msg_t& msg);
    void ExpandGpsTransition(const _Navi_Stat_Msg_t& msg);
    void PrepareCacheFileHeader();
    void PrepareNaviEngineInfo();
    [[nodiscard]] bool CreateCacheFile();
    bool WriteMsgToCacheFile_V1(const _Navi_Stat_Msg_t& msg);
    // Rewrites the trip end record at the end of the cache file.
    void RewriteLastEndRecord(const _Navi_Stat_Msg_t& msg);
    // Start-up: restores a pending file left half cut and turns a trip left
    // in the cache file into an upload record.
    void RecoverFiles();
    void CloseAndRemoveCacheFile();
    // Appends the cached trip as one upload record; false when it could not.
    bool WriteToDataPendingFile();
    // The record's query text (NMalloc, NUL-terminated) or null.
    char* BuildTrackText() const;
    bool AppendRecordToPendingFile(const char* record, uint32_t length);
    // Cuts the first pos bytes of "navi.dat"; false (file unchanged) when
    // the rest cannot be moved.
    bool DeleteItemsBeforePos(long pos);

    // Upload steps.
    void HandleUploadStep(int step, int reset);
    void HandleSendDataQueryMsg(int reset);
    void GetNextSendDataMsg();
    void HandleSendDataSendMsg();
    void StopSendingData();
    void DeleteSentItemFromFile();
    [[nodiscard]] bool PrepareHttpClient();
    [[nodiscard]] bool OpenPendingFile();
    void StopAndDeleteSent();

    _tamsu_vi::CVThread* m_pThread;  // NNew block of one
    std::atomic<CNaviEngineIF*> m_pEngine;
    CNaviStatisticsConfig m_stConfig;

    // Thread control.
    std::atomic<int> m_bStop;
    CNEvent m_evWake;
    CNEvent m_evStarted;
    int m_bInited;

    // Queue of built messages, under "StatMsgMutex".
    CNDeque<_Navi_Stat_Msg_t> m_dqMsg;
    CNMutex m_mtxMsg;

    // Trip state, kept by the producer side.
    int m_bNaviRunning;
    int m_bLastPause;
    int m_nLastSubStatus;
    GpsStatus m_stLastGps;
    _NE_Vehicle_t m_stLastVehicle;
    uint32_t m_unLastTick;
    uint32_t m_unLastAddDist;
    uint32_t m_unFirstCalcTime;
    uint32_t m_unYawAddDist;

    uint32_t m_unSensor;  // bit 0 accelerometer, bit 1 gyroscope

    // Trip cache and its file (statistics thread).
    _tamsu_vi::CVArray<_Navi_Stat_Msg_t, const _Navi_Stat_Msg_t&> m_arrCache;
    _tamsu_vi::CVString m_strCachePath;
    _tamsu_vi::CVFile m_fileCache;
    unsigned char m_aucHeader[kHeaderSize];

    std::atomic<int> m_nNetStatus;

    // Pending file and the record being uploaded (statistics thread).
    _tamsu_vi::CVString m_strPendingPath;
    _tamsu_vi::CVFile m_filePending;
    int m_nAttempts;
    uint32_t m_unRecordLen;
    char* m_pRecord;
    uint32_t m_unRecordCap;
    long m_nRecordPos;  // start of the loaded record in "navi.dat"; -1 none

    _tamsu_vi::CVHttpClient* m_pClient;
    CNaviHttpObserver m_clObserver;

    // Requests and answers: ids and send state are shared with the socket
    // thread; the answer buffer belongs to it.
    std::atomic<uint32_t> m_unRequestId;
    uint32_t m_unAnswerId;
    uint32_t m_unAnswerFill;
    uint32_t m_unAnswerCap;
    char* m_pAnswer;
    std::atomic<int> m_nSendState;  // 0 idle, 1 asking, 2 sending

    // Host addition: the thread's end, so UnInit can wait for it.
    CNEvent m_evEnded;
    int m_bThreadRunning;
};

}  // namespace navi

#endif  // NAVI_STATISTICS_NAVISTATISTICS_H
