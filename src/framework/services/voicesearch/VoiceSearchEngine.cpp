/*
 * Turns recorder chunks into numbered packets for the voice-search server and delivers its
 * verdicts as message 8021. Each chunk goes through the speech front end, whose detected state
 * decides when the engine fetches a packet into its one packet buffer and ends the utterance. The
 * HTTP side copies each packet into an arena, queues it and sends one request at a time. An answer
 * without "content" yields code 9, which the HTTP side also receives as a message observer and
 * answers by sending the next queued packet; a request counter sent as user data lets it drop
 * events of cancelled or failed requests.
 */
#include "services/voicesearch/VoiceSearchEngine.h"

#include <cstring>

#include "com/util/MD5.h"
#include "com/util/json/cJSON.h"
#include "vos/VCMMap.h"
#include "vos/VMem.h"
#include "vos/VTime.h"

namespace _tamsu_framework {

using _tamsu_vi::cJSON;
using _tamsu_vi::CVMem;
using _tamsu_vi::CVMsg;
using _tamsu_vi::CVMutexLock;

const char kVoiceSearchClsid[] = "tamsu_base_voicesearch_0";
const char kVoiceSearchIid[] = "tamsu_base_voicesearch_control";
const char CVoiceSearchEngine::kInterfaceId[] = "tamsu_base_voicesearch_control";

VHRESULT IVVoiceSearchFactory::CreateInstance(CVString const& iid, void** out) {
    return CVoiceSearchEngine::CreateInstance(iid, out);
}

namespace {

// Both the engine and the HTTP side report through this, with the code in wParam and lParam always
// 0.
void Post(unsigned int code) { CVMsg::PostMessage(CVoiceSchHttp::kMessage, code, 0); }

}  // namespace

// ---------------------------------------------------------------- packet cache

bool CVoiceDataCache::Init() {
    // The arena is kept across utterances; Init only rewinds it, so a new utterance reuses the
    // same block.
    if (m_pArena == nullptr) {
        m_pArena = static_cast<unsigned char*>(CVMem::Allocate(kSize, __FILE__, __LINE__));
    }
    m_nUsed = 0;
    return m_pArena != nullptr;
}

unsigned char* CVoiceDataCache::GetVoiceMem(int n) {
    if (m_pArena == nullptr && !Init()) return nullptr;
    // The request must leave at least one byte free: with 90000 bytes used, kSize - m_nUsed is
    // 2160, so n = 2160 already gives null.
    if (n <= 0 || n >= kSize - m_nUsed) return nullptr;
    unsigned char* out = m_pArena + m_nUsed;
    m_nUsed += n;
    return out;
}

void CVoiceDataCache::UnInit() {
    CVMem::Deallocate(m_pArena);
    m_pArena = nullptr;
    m_nUsed = 0;
}

// ---------------------------------------------------------------- HTTP side

CVoiceSchHttp::CVoiceSchHttp() : m_nCounter(0), m_bInFlight(0), m_nCityId(0) {
    // Attaching to 8021 is what lets code 9, posted after a non-final answer, reach Update(id,
    // wParam, lParam) and send the next packet.
    m_mutex.Create(reinterpret_cast<const unsigned short*>(u"VoiceSch_Mutex"));
    CVMsg::AttachMsgObserver(kMessage, this);
}

CVoiceSchHttp::~CVoiceSchHttp() {
    // Detached before Close so no code 9 starts a send while the client is being released.
    CVMsg::DetachMsgObserver(kMessage, this);
    Close();
}

bool CVoiceSchHttp::Init() {
    // The request type given here is the one Update's event filter checks.
    if (!m_client.Open(this, kRequestType, 0)) return false;
    _tamsu_vi::CVHttpClient* client = m_client.Client();
    client->SetKeepAlive(1);
    client->SetMaxReadFailedCnt(3);
    client->SetTimeOut(10000);
    return true;
}

void CVoiceSchHttp::Close() {
    // The request is cancelled and the queue dropped before the client goes, so nothing still
    // points at it.
    StopVoiceSearch();
    m_client.Close();
}

void CVoiceSchHttp::SetIdentity(const CVString& identity, const CVString& channel, const CVString& product) {
    CVMutexLock lock(m_mutex);
    m_identity = identity;
    m_channel = channel;
    m_product = product;
}

void CVoiceSchHttp::SetGlobalKey(const CVString& key) {
    CVMutexLock lock(m_mutex);
    m_globalKey = key;
}

// Called with m_mutex held; queued entries point into the cache, so they must be dropped whenever
// the cache is reset or freed.
void CVoiceSchHttp::EmptyQueue() { m_queue.RemoveAll(); }

bool CVoiceSchHttp::VoiceSearch(const tag_VoiceRequestData& packet) {
    {
        CVMutexLock lock(m_mutex);
        // Index -1 also starts an utterance: the engine makes a lone last packet -1. Cache Init
        // rewinds the arena so the new utterance starts at its front.
        if (packet.nIndex == 1 || packet.nIndex == -1) {
            // A new utterance: nothing of the last one is sent any more.
            EmptyQueue();
            if (!m_cache.Init()) return false;
        }
        // The bytes are copied because the engine clears and refills its packet buffer on every
        // chunk.
        unsigned char* copy = m_cache.GetVoiceMem(packet.nLen);
        if (copy == nullptr || packet.pData == nullptr) return false;
        std::memcpy(copy, packet.pData, static_cast<size_t>(packet.nLen));
        tag_VoiceRequestData queued = {copy, packet.nLen, packet.nIndex};
        int before = m_queue.GetSize();
        m_queue.Add(queued);
        if (m_queue.GetSize() != before + 1) return false;
    }
    // Called outside the lock: PostVoiceData takes m_mutex itself and calls the client without it.
    PostVoiceData();
    return true;
}

void CVoiceSchHttp::PostVoiceData() {
    _tamsu_vi::CVHttpClient* client = m_client.Client();
    if (client == nullptr) return;
    tag_VoiceRequestData packet;
    CVString identity, product, globalKey, channel;
    int city;
    uint32_t counter;
    {
        CVMutexLock lock(m_mutex);
        // Only one request is ever outstanding; later packets wait for code 9 or for the next
        // VoiceSearch call.
        if (m_queue.GetSize() == 0 || m_bInFlight) return;
        packet = m_queue[0];
        m_queue.RemoveAt(0);
        m_bInFlight = 1;
        // The new counter goes out as the request's user data; Update ignores events carrying any
        // other value.
        counter = ++m_nCounter;
        m_buffer.Free();
        // Copies are taken so the client calls below run without m_mutex.
        identity = m_identity;
        product = m_product;
        globalKey = m_globalKey;
        channel = m_channel;
        city = m_nCityId;
    }
    CVString url = m_client.Url("voice", "/echo.fcgi", false);
    CVString suffix = m_client.Suffix();
    if (!suffix.IsEmpty()) {
        url += "?";
        url += suffix;
    }
    CVString idx, prop;
    idx.Format(VTEXT("%d"), packet.nIndex);
    prop.Format(VTEXT("%d"), city);
    CVString tk = Token(globalKey, identity, channel);
    struct {
        const char* name;
        CVString* value;
    } fields[] = {{"identity", &identity},    {"idx", &idx},         {"product", &product},
                  {"global_key", &globalKey}, {"encode", nullptr},   {"prop", &prop},
                  {"return_type", nullptr},   {"channel", &channel}, {"tk", &tk}};
    client->ClearPostParam();
    client->ClearPostData();
    for (const auto& f : fields) {
        CVString name(f.name);
        // Entries without a value get a fixed text chosen by first letter: "encode" gets "utf-8",
        // "return_type" gets "json".
        CVString value = f.value != nullptr ? *f.value : CVString(f.name[0] == 'e' ? "utf-8" : "json");
        client->AddPostParam(name, value);
    }
    CVString content("content");
    client->AddPostBinData(content, packet.pData, packet.nLen);
    // The packet was already removed from the queue, so a failed send is not retried; code 1 is
    // posted instead.
    if (url.IsEmpty() || client->RequestPost(url, counter) != 1) {
        {
            CVMutexLock lock(m_mutex);
            m_bInFlight = 0;
        }
        Post(1);
    }
}

void CVoiceSchHttp::StopVoiceSearch() {
    // Cancelled before m_mutex is taken, keeping the lock off client calls.
    if (m_client.Client() != nullptr) m_client.Client()->CancelRequest();
    CVMutexLock lock(m_mutex);
    // Bumping the counter makes Update drop any event of the cancelled request.
    ++m_nCounter;  // whatever still arrives is of no use
    m_bInFlight = 0;
    // Queue cleared before the cache is freed, since the entries point into it.
    EmptyQueue();
    m_cache.UnInit();
    m_buffer.Free();
}

int CVoiceSchHttp::GetResults(_tamsu_vi::CVArray<CVString>& out) {
    CVMutexLock lock(m_mutex);
    // Appends to out without clearing it.
    for (int i = 0; i < m_results.GetSize(); ++i) out.Add(m_results[i]);
    return m_results.GetSize();
}

int CVoiceSchHttp::Update(unsigned int id, unsigned int wParam, int /*lParam*/) {
    if (id == kMessage && wParam == 9) PostVoiceData();
    return 0;
}

int CVoiceSchHttp::Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
                          _tamsu_vi::tag_MessageExtParam const& ext) {
    // Events of other clients or request types are not this object's.
    if (sender == nullptr || sender != m_client.Client() || ext.nRequestType != static_cast<uint32_t>(kRequestType)) {
        return 0;
    }
    CVMutexLock lock(m_mutex);
    if (ext.nUserData != m_nCounter) return 0;
    switch (event) {
        case _tamsu_vi::HTTP_EVENT_DATA:
            // On a failed append the counter is bumped so the rest of this request's events are
            // ignored, and code 1 is posted after unlocking.
            if (!m_buffer.Append(reinterpret_cast<const void*>(wParam), static_cast<long>(lParam))) {
                ++m_nCounter;
                m_bInFlight = 0;
                lock.Unlock();
                Post(1);
            }
            return 1;
        // Completion carries the last chunk; the text is parsed and its code posted.
        case _tamsu_vi::HTTP_EVENT_COMPLETE: {
            m_bInFlight = 0;
            bool kept = m_buffer.Append(reinterpret_cast<const void*>(wParam), static_cast<long>(lParam));
            char* text = kept ? m_buffer.TakeText() : nullptr;
            m_buffer.Free();
            _tamsu_vi::CVArray<CVString> texts;
            int code = ParseVoiceRst(text, texts);
            _tamsu_vi::VFreeCountedBlock(text);
            if (code == 3) m_results.Copy(texts);
            // Released first because StopVoiceSearch takes m_mutex and cancels through the client.
            lock.Unlock();
            if (code == 3) StopVoiceSearch();
            Post(static_cast<unsigned int>(code));
            return 1;
        }
        // Every transfer failure clears the in-flight flag and reports code 1; the queue is kept.
        case _tamsu_vi::HTTP_EVENT_NETWORK_ERROR:
        case 1005:
        case _tamsu_vi::HTTP_EVENT_DATA_ERROR:
        case _tamsu_vi::HTTP_EVENT_NO_MEMORY:
        case _tamsu_vi::HTTP_EVENT_TIMEOUT:
            m_bInFlight = 0;
            m_buffer.Free();
            lock.Unlock();
            Post(1);
            return 1;
        default:
            return 0;
    }
}

// {"result":{"err_no":0},"content":{"item":["a","b"]}} gives 3 with a and b;
// {"result":{"err_no":0}} gives 9; null text, non-object JSON or a nonzero err_no gives 1.
int CVoiceSchHttp::ParseVoiceRst(const char* text, _tamsu_vi::CVArray<CVString>& texts) {
    if (text == nullptr) return 1;
    cJSON* root = _tamsu_vi::cJSON_Parse(text);
    if (root == nullptr || root->type != _tamsu_vi::cJSON_Object) {
        _tamsu_vi::cJSON_Delete(root);
        return 1;
    }
    int code = 1;
    int err = 0;
    cJSON* result = _tamsu_vi::cJSON_GetObjectItem(root, "result");
    cJSON* content = _tamsu_vi::cJSON_GetObjectItem(root, "content");
    if (GetJsonNumber(result, "err_no", err) && err != 0) {
        code = 1;
    } else if (content == nullptr) {
        code = 9;
    } else if (content->type == _tamsu_vi::cJSON_Object) {
        cJSON* items = _tamsu_vi::cJSON_GetObjectItem(content, "item");
        if (items != nullptr && items->type == _tamsu_vi::cJSON_Array) {
            texts.RemoveAll();
            for (int i = 0; i < _tamsu_vi::cJSON_GetArraySize(items); ++i) {
                cJSON* item = _tamsu_vi::cJSON_GetArrayItem(items, i);
                // Non-string items are skipped, not treated as errors.
                if (item == nullptr || item->type != _tamsu_vi::cJSON_String || item->valuestring == nullptr) continue;
                CVString one(item->valuestring);
                int before = texts.GetSize();
                if (StringMade(one, item->valuestring)) texts.Add(one);
                // A text that fails to convert or be added aborts the list; all texts are then
                // dropped and 1 returned.
                if (texts.GetSize() != before + 1 || texts[before].GetLength() != one.GetLength()) {
                    code = -1;
                    break;
                }
            }
            if (code == -1) texts.RemoveAll();
            code = code == -1 ? 1 : 3;
        }
    }
    _tamsu_vi::cJSON_Delete(root);
    return code;
}

CVString CVoiceSchHttp::Token(const CVString& globalKey, const CVString& identity, const CVString& channel) {
    CVString joined = globalKey;
    joined += identity;
    joined += channel;
    char bytes[64] = {0};
    // Empty input or a failed conversion gives an empty token.
    int n = joined.IsEmpty() ? 0 : _tamsu_vi::CVCMMap::WideCharToMultiByte(0, joined, joined.GetLength(), bytes, 63);
    if (n <= 0) return CVString();
    bytes[n < 63 ? n : 63] = '\0';
    char hex[33] = {0};
    _tamsu_vi::MD5 md5;
    md5.MD5Check(reinterpret_cast<unsigned char*>(hex), reinterpret_cast<unsigned char*>(bytes),
                 static_cast<unsigned int>(std::strlen(bytes)));
    if (std::strlen(hex) != 32) return CVString();
    // From offset 17 of the 32 hex characters: characters 17 to 31, the last 15.
    return CVString(hex + 17);
}

// ---------------------------------------------------------------- engine

CVoiceSearchEngine::CVoiceSearchEngine()
    : m_nRate(0),
      m_nChannel(0),
      m_nFormat(0),
      m_nBits(0),
      m_nOverTime(0),
      m_nStartTick(0),
      m_nLastPacketTick(0),
      m_pPacket(nullptr),
      m_nPacketSize(0),
      m_nIndex(0),
      m_bRecording(0),
      m_bHeard(0),
      m_nPrevState(0),
      m_nPacketInterval(1000) {}

CVoiceSearchEngine::~CVoiceSearchEngine() = default;

// Stop frees recorder, front end and packet buffer before the client is closed.
void CVoiceSearchEngine::BeforeDestroy() {
    Stop();
    m_http.Close();
}

// Each value is stored before it is checked, so a failed call keeps what was stored before it.
int CVoiceSearchEngine::SetVoiceParam(CVBundle& params) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_nRate = params.GetInt(CVString("AudioRate"));
    m_nChannel = params.GetInt(CVString("AudioChannel"));
    m_nFormat = params.GetInt(CVString("AudioFormat"));
    m_nBits = params.GetInt(CVString("AudioBits"));
    if (m_nRate != 8000 || m_nChannel != 1 || m_nFormat != 1 || m_nBits != 16) return 0;
    int over = params.GetInt(CVString("OverTime"));
    if (over <= 0) return 0;
    m_nOverTime = over;
    const struct {
        const char* key;
        CVString* into;
    } kTexts[] = {{"Identity", &m_identity}, {"channel", &m_channel}, {"Product", &m_product}};
    for (const auto& t : kTexts) {
        CVString* value = params.GetString(CVString(t.key));
        if (value == nullptr || value->IsEmpty()) return 0;
        *t.into = *value;
    }
    return 1;
}

int CVoiceSearchEngine::GetVoiceParam(CVBundle& out) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    out.Clear();
    out.SetInt(CVString("AudioRate"), m_nRate);
    out.SetInt(CVString("AudioChannel"), m_nChannel);
    out.SetInt(CVString("AudioFormat"), m_nFormat);
    out.SetInt(CVString("AudioBits"), m_nBits);
    out.SetString(CVString("Product"), m_product);
    out.SetString(CVString("Identity"), m_identity);
    out.SetInt(CVString("OverTime"), m_nOverTime);
    return 1;
}

int CVoiceSearchEngine::Start() {
    // Chunks from the recorder thread take the same recursive lock, so none is handled until Start
    // returns.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_product.IsEmpty() || m_identity.IsEmpty() || m_nRate == 0 || m_nChannel == 0 || m_nFormat == 0 ||
        m_nBits == 0 || m_nOverTime == 0 || m_bRecording) {
        return 0;
    }
    if (m_pPacket == nullptr) {
        // Sized once per Start after Stop: at 8000 Hz and 16 bits, 8000 * 16 / 64 + 1024 = 3024
        // bytes.
        m_nPacketSize = m_nRate * m_nBits / 64 + 1024;
        m_pPacket =
            static_cast<unsigned char*>(CVMem::Allocate(static_cast<unsigned long>(m_nPacketSize), __FILE__, __LINE__));
        if (m_pPacket == nullptr) return 0;
    }
    _tamsu_vi::_AudioFormat format = {m_nRate, m_nChannel, m_nFormat, m_nBits};
    // A tenth of a second of audio plus 1024: 16 * 800 / 8 + 1024 = 2624 bytes, raised to the
    // recorder's minimum.
    int buffer = m_nBits * (m_nRate / 10) / 8 + 1024;
    int minimum = _tamsu_vi::CVAudioRecorder::GetMinBufferSize(format);
    if (minimum > buffer) buffer = minimum;
    // A recorder left from the last utterance is released first.
    m_recorder.Release();
    if (m_recorder.Init(format, buffer, kReadSize, AudioRecordCallBackProc, this,
                        static_cast<_tamsu_vi::ECallBackWay>(1)) != 0) {
        return 0;
    }
    if (!m_http.Init()) {
        m_recorder.Release();
        return 0;
    }
    m_http.SetIdentity(m_identity, m_channel, m_product);
    // Each Start gets a new global key from the tick count, which also changes the token.
    uint32_t now = V_GetTickCount();
    CVString key;
    key.Format(VTEXT("%u"), now);
    m_http.SetGlobalKey(key);
    m_bRecording = 1;
    m_mfe.mfeInit(m_nRate, 0);
    m_mfe.mfeOpen();
    m_mfe.mfeStart();
    // A failed recorder start undoes the front end and recorder setup in reverse order.
    if (m_recorder.Start() != 0) {
        m_bRecording = 0;
        m_mfe.mfeStop();
        m_mfe.mfeClose();
        m_mfe.mfeExit();
        m_recorder.Release();
        return 0;
    }
    Post(4);
    // Timing and numbering restart here, after the recorder is running.
    m_nStartTick = V_GetTickCount();
    m_nLastPacketTick = m_nStartTick;
    m_nIndex = 0;
    m_bHeard = 0;
    m_nPrevState = 0;
    return 1;
}

void CVoiceSearchEngine::StopRecording() {
    // The flag makes repeated calls harmless, so Stop and OnChunk can both call it.
    if (!m_bRecording) return;
    m_bRecording = 0;
    m_recorder.Stop();
    m_mfe.mfeStop();
    m_mfe.mfeClose();
    m_mfe.mfeExit();
}

int CVoiceSearchEngine::Stop() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    StopRecording();
    m_recorder.Release();
    m_http.StopVoiceSearch();
    // Stop also resets the city.
    m_http.SetCityId(0);
    // Freed so the next Start sizes it again from the current parameters.
    CVMem::Deallocate(m_pPacket);
    m_pPacket = nullptr;
    return 1;
}

void CVoiceSearchEngine::AudioRecordCallBackProc(const unsigned char* samples, int len, void* engine) {
    if (engine != nullptr) static_cast<CVoiceSearchEngine*>(engine)->OnChunk(samples, len);
}

int CVoiceSearchEngine::Fetch() {
    if (m_pPacket == nullptr) return 0;
    return m_mfe.mfeGetCallbackData(m_pPacket, m_nPacketSize);
}

void CVoiceSearchEngine::OnChunk(const unsigned char* samples, int len) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_bRecording) return;
    // A recorder failure posts 10 and stops everything, from inside the recorder's own callback.
    if (samples == nullptr || len <= 0) {
        Post(10);
        Stop();
        return;
    }
    // The samples as 16-bit units, aligned.
    short* scratch = static_cast<short*>(CVMem::Allocate(static_cast<unsigned long>(len) + 1, __FILE__, __LINE__));
    if (scratch == nullptr) return;
    std::memcpy(scratch, samples, static_cast<size_t>(len));
    m_mfe.mfeSendData(scratch, len);
    CVMem::Deallocate(scratch);
    int state = m_mfe.mfeDetect();
    // Cleared each chunk, so a fetch that yields nothing leaves zeros in the buffer.
    if (m_pPacket != nullptr) std::memset(m_pPacket, 0, static_cast<size_t>(m_nPacketSize));
    const uint32_t now = V_GetTickCount();
    int fetched = 0;
    bool send = false;
    switch (state) {
        case 1:
            m_bHeard = 1;
            // Once per stretch of speech, however many chunks it spans.
            if (m_nPrevState != 1) Post(5);
            m_nPrevState = 1;
            // Unsigned subtraction survives tick wraparound; with the 1000 ms default, a chunk at
            // tick 5000 after a packet at 3900 sends one (1100 > 1000).
            if (now - m_nLastPacketTick > m_nPacketInterval) {
                ++m_nIndex;
                m_nLastPacketTick = now;
                fetched = Fetch();
                if (fetched > 0) {
                    send = true;
                } else {
                    // Nothing fetched: the number is taken back so indices stay contiguous.
                    --m_nIndex;
                }
            }
            break;
        case 2:
            Post(6);
            m_nPrevState = 2;
            // After packets 1 to 3, m_nIndex 3 becomes -4; with none sent it becomes -1, which the
            // HTTP side treats as a new utterance.
            m_nIndex = -(m_nIndex + 1);
            fetched = Fetch();
            if (fetched <= 0) fetched = 2;  // the packet buffer was cleared: two zero bytes
            send = true;
            StopRecording();
            break;
        case 3:
        case 4:
            Post(0);
            // Codes 3 and 4 end everything with code 0; nothing more is sent.
            Stop();
            return;
        default:
            m_nPrevState = state;
            break;
    }
    // Skipped once state 2 has already ended recording and set a negative index.
    if (m_bRecording && now - m_nStartTick > static_cast<uint32_t>(m_nOverTime)) {
        StopRecording();
        // No speech before the limit: code 2 and no packet at all.
        if (!m_bHeard) {
            Post(2);
            return;
        }
        if (!send) {
            // The last packet of the utterance still has to go.
            ++m_nIndex;
            fetched = Fetch();
            if (fetched <= 0) fetched = 2;
            send = true;
        }
        // Marks the packet being sent as the last: index 2 with nothing sent this chunk becomes 3,
        // then -3.
        if (m_nIndex > 0) m_nIndex = -m_nIndex;
        if (m_nIndex == 0) m_nIndex = -1;
    }
    if (!send || m_pPacket == nullptr) return;
    // The length is capped at the packet buffer's size.
    if (fetched > m_nPacketSize) fetched = m_nPacketSize;
    tag_VoiceRequestData packet = {m_pPacket, fetched, m_nIndex};
    if (!m_http.VoiceSearch(packet)) {
        // The utterance outgrew the packet cache: it ends here, and what
        // is queued is not sent.
        StopRecording();
        // The HTTP side is stopped as well, so queued packets of this utterance are never sent.
        m_http.StopVoiceSearch();
        Post(1);
    }
}

}  // namespace _tamsu_framework
