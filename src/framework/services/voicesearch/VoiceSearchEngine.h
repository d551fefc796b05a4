// Voice search's engine, its HTTP side and the packet cache.
//
// Message 8021 codes: 0 the front end failed (recording stopped); 1 a request
// failed, its answer was unusable, or the utterance outgrew the packet cache;
// 2 the time limit passed without speech (nothing sent); 3 the final texts
// are ready; 4 recording started; 5 speech heard; 6 end of speech; 9
// internal: the HTTP side sends the next packet when it sees it; 10 the
// recorder delivered no data (recording stopped).
//
// Threads: interface calls and message 8021 on the Java thread, audio chunks
// on the recorder's thread (which may stop and release the recorder from
// inside its own callback), HTTP events on the socket thread. The engine's
// state is under one recursive lock; the HTTP side's queue, answer buffer
// and counter under "VoiceSch_Mutex", never held while the client is called.
#ifndef FRAMEWORK_SERVICES_VOICESEARCH_VOICESEARCHENGINE_H
#define FRAMEWORK_SERVICES_VOICESEARCH_VOICESEARCHENGINE_H

#include <cstdint>
#include <mutex>

#include "com/http/VHttpClient.h"
#include "services/VComponent.h"
#include "services/common/AnswerBuffer.h"
#include "services/common/ServiceClient.h"
#include "services/voicesearch/VVoiceSearchInterface.h"
#include "vos/VAudioRecorder.h"
#include "vos/VMFE.h"
#include "vos/VMsg.h"
#include "vos/VMutex.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

// One packet: bytes (in the packet cache), length and index (1, 2, 3 ...;
// the last of an utterance carries the negative of its number).
struct tag_VoiceRequestData {
    unsigned char* pData;
    int32_t nLen;
    int32_t nIndex;
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(tag_VoiceRequestData) == 12, "a queued packet is three words on 32-bit targets");
#endif

// One arena for the packets of an utterance, handed out front to back.
class CVoiceDataCache {
public:
    static constexpr int kSize = 92160;
    CVoiceDataCache() = default;
    ~CVoiceDataCache() { UnInit(); }
    CVoiceDataCache(const CVoiceDataCache&) = delete;
    CVoiceDataCache& operator=(const CVoiceDataCache&) = delete;

    // Allocates the arena (when missing) and starts at its front.
    bool Init();
    // The next n bytes, creating the arena when missing; null when they
    // would reach its end.
    unsigned char* GetVoiceMem(int n);
    void UnInit();

private:
    unsigned char* m_pArena = nullptr;
    int m_nUsed = 0;
};

class CVoiceSchHttp : public _tamsu_vi::CVHttpEventObserver, public _tamsu_vi::CVMsgObserver {
public:
    static constexpr unsigned int kMessage = 8021;
    static constexpr int kRequestType = 11;

    CVoiceSchHttp();
    ~CVoiceSchHttp() override;
    CVoiceSchHttp(const CVoiceSchHttp&) = delete;
    CVoiceSchHttp& operator=(const CVoiceSchHttp&) = delete;

    // Borrows the client (keep-alive, 3 read failures, 10 s, no gzip).
    bool Init();
    void Close();
    void SetIdentity(const CVString& identity, const CVString& channel, const CVString& product);
    void SetGlobalKey(const CVString& key);
    void SetCityId(int city) { m_nCityId = city; }
    int CityId() const { return m_nCityId; }

    // Copies the packet into the cache and queues it; false (nothing
    // queued) when the cache is full.
    bool VoiceSearch(const tag_VoiceRequestData& packet);
    // Sends the first queued packet unless one is in flight.
    void PostVoiceData();
    // Cancels the request and forgets the queue, the cache and the answer.
    void StopVoiceSearch();
    // The texts of the last final answer appended to out; their count.
    int GetResults(_tamsu_vi::CVArray<CVString>& out);

    int Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
               _tamsu_vi::tag_MessageExtParam const& ext) override;
    // Message 8021 code 9: the next packet.
    int Update(unsigned int id, unsigned int wParam, int lParam) override;

    // Reads an answer (8-bit text): the 8021 code it deserves (1, 3 or 9),
    // with the texts of a final answer in texts. Public for the fuzz target.
    static int ParseVoiceRst(const char* text, _tamsu_vi::CVArray<CVString>& texts);
    // The request's token: the last 15 hex characters of MD5(global key,
    // identity and channel joined, code page 0, at most 63 bytes).
    static CVString Token(const CVString& globalKey, const CVString& identity, const CVString& channel);

    void SetTimeOutMs(unsigned int ms) { m_client.SetTimeOutMs(ms); }

private:
    void EmptyQueue();

    CServiceClient m_client;
    _tamsu_vi::CVArray<tag_VoiceRequestData, const tag_VoiceRequestData&> m_queue;
    _tamsu_vi::CVArray<CVString> m_results;
    uint32_t m_nCounter;
    int32_t m_bInFlight;
    CAnswerBuffer m_buffer;
    _tamsu_vi::CVMutex m_mutex;
    CVoiceDataCache m_cache;
    CVString m_identity, m_channel, m_globalKey, m_product;
    int32_t m_nCityId;
};

class CVoiceSearchEngine final : public CVSingletonComponent<CVoiceSearchEngine, IVVoiceSearchInterface> {
public:
    static const char kInterfaceId[];
    static constexpr int kReadSize = 1600;

    CVoiceSearchEngine();
    ~CVoiceSearchEngine();

    int SetVoiceParam(CVBundle& params) override;
    int GetVoiceParam(CVBundle& out) override;
    int SetCurCityID(int city) override {
        m_http.SetCityId(city);
        return 1;
    }
    int GetCurCityID() override { return m_http.CityId(); }
    int Start() override;
    int Stop() override;
    int GetVoiceSearchResult(_tamsu_vi::CVArray<CVString>& out) override { return m_http.GetResults(out) > 0 ? 1 : 0; }

    // The recorder's callback: one chunk of 16-bit samples, or (null, 0)
    // when the recorder failed.
    static void AudioRecordCallBackProc(const unsigned char* samples, int len, void* engine);

    void BeforeDestroy();
    // Test hooks: the least time between two packets while speech lasts
    // (1000 ms by default) and the client's time-out.
    void SetPacketIntervalMs(unsigned int ms) { m_nPacketInterval = ms; }
    CVoiceSchHttp& Http() { return m_http; }

private:
    void OnChunk(const unsigned char* samples, int len);
    // Ends recording: flag cleared, recorder stopped, front end shut.
    void StopRecording();
    int Fetch();

    std::recursive_mutex m_lock;
    CVoiceSchHttp m_http;
    _tamsu_vi::CVAudioRecorder m_recorder;
    CVMFE m_mfe;
    int32_t m_nRate, m_nChannel, m_nFormat, m_nBits;
    int32_t m_nOverTime;
    CVString m_identity, m_channel, m_product;
    uint32_t m_nStartTick, m_nLastPacketTick;
    unsigned char* m_pPacket;
    int32_t m_nPacketSize;
    int32_t m_nIndex;
    int32_t m_bRecording;
    int32_t m_bHeard;
    int32_t m_nPrevState;
    uint32_t m_nPacketInterval;
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_VOICESEARCH_VOICESEARCHENGINE_H
