// The upload of "navi.dat": ask the server whether it takes uploads, then
// POST one record after the other; every step allows three attempts, and
// answers of an earlier request are ignored. Steps run on the statistics
// thread; HTTP events arrive on the socket thread and only queue the next
// step.
#include <cstring>

#include "NaviStatistics.h"
#include "com/util/json/cJSON.h"
#include "util/NMem.h"
#include "util/NaviLog.h"
#include "util/NaviUtility.h"

using _tamsu_vi::CVFile;
using _tamsu_vi::CVString;

namespace navi {

namespace {

constexpr unsigned long kOpenReadWrite = 2;
// The answer buffer grows in whole steps of this size: with 600 bytes held and a 100-byte piece,
// need is 701 and the new capacity is (701 / 512 + 1) * 512 = 1024.
constexpr unsigned int kAnswerStep = 512;

}  // namespace

// Runs a queued step: 0 asks the server, 1 loads and posts the next record, 2 posts the current
// record again, 3 stops and cuts the records already sent. These are the values NextUploadStep
// returns; any other value is ignored.
void CNaviStatistics::HandleUploadStep(int step, int reset) {
    switch (step) {
        case 0:
            HandleSendDataQueryMsg(reset);
            break;
        case 1:
            GetNextSendDataMsg();
            break;
        case 2:
            HandleSendDataSendMsg();
            break;
        case 3:
            StopAndDeleteSent();
            break;
        default:
            break;
    }
}

// The client is made once and kept until StopSendingData destroys it. When its Init fails it is
// deleted, so the next step tries to make a new one. That failed step has already used one
// attempt.
bool CNaviStatistics::PrepareHttpClient() {
    if (m_pClient != nullptr) return true;
    m_pClient = NNew<_tamsu_vi::CVHttpClient>(1, __FILE__, __LINE__);
    if (m_pClient == nullptr) return false;
    if (!m_pClient->Init(1, 20480)) {
        NDelete(m_pClient);
        m_pClient = nullptr;
        return false;
    }
    m_pClient->SetRequestType(0);
    m_pClient->SetKeepAlive(1);
    m_pClient->SetUseGzip(0);
    m_pClient->SetUseMMProxy(1);
    m_pClient->SetTimeOut(m_stConfig.unHttpTimeout);
    m_pClient->AttachHttpEventObserver(&m_clObserver);
    return true;
}

// Does nothing when there is neither an open nor an existing pending file. A reset starts the
// attempt count over.
void CNaviStatistics::HandleSendDataQueryMsg(int reset) {
    if (!m_filePending.IsOpened() && !CVFile::IsFileExist(m_strPendingPath)) return;
    // A running upload reaches every record appended meanwhile; asking
    // again would drop the record on its way.
    if (m_nSendState.load() == 2) return;
    if (reset) m_nAttempts = 0;
    if (m_nAttempts >= kMaxAttempts) {
        StopAndDeleteSent();
        return;
    }
    ++m_nAttempts;
    if (!PrepareHttpClient()) return;
    char appVer[kHeaderSize];
    size_t n = 0;
    // The app version is read from offset 396 of the header, up to 63 bytes or the first NUL.
    const unsigned char* field = m_aucHeader + 396;
    while (n < 63 && field[n] != 0) {
        appVer[n] = static_cast<char>(field[n]);
        ++n;
    }
    appVer[n] = '\0';
    CVString url(m_stConfig.szUploadUrl);
    url += "?qt=postback_switch&appversion=";
    url += CVString(appVer);
    // Each request gets a new id. PostHttpUpdateEvent drops events carrying any other id, so
    // answers to stopped requests never move the upload on.
    unsigned int id = ++m_unRequestId;
    // Send state: 0 idle, 1 query in flight, 2 record post in flight.
    m_nSendState.store(1);
    m_pClient->RequestGet(url, id);
}

void CNaviStatistics::GetNextSendDataMsg() {
    // A record is a 4-byte length followed by its body. With the record at 0 and a length of 100,
    // the next one starts at 104. A position of -1 starts at the first record.
    long next = m_nRecordPos < 0 ? 0 : m_nRecordPos + 4 + static_cast<long>(m_unRecordLen);
    bool loaded = false;
    if (m_filePending.IsOpened() || m_filePending.Open(m_strPendingPath, kOpenReadWrite)) {
        loaded = m_filePending.Seek(next, _tamsu_vi::VFileSeekBegin) == next &&
                 ReadPendingRecord(m_filePending, &m_pRecord, m_unRecordCap, m_unRecordLen) == 1;
    }
    if (!loaded) {
        // Everything before here has been sent.
        StopSendingData();
        m_filePending.Close();
        CVFile::Remove(m_strPendingPath);
        m_nRecordPos = -1;
        m_unRecordLen = 0;
        return;
    }
    m_nRecordPos = next;
    // Each record gets its own set of attempts.
    m_nAttempts = 0;
    HandleSendDataSendMsg();
}

void CNaviStatistics::HandleSendDataSendMsg() {
    if (m_nAttempts >= kMaxAttempts) {
        StopAndDeleteSent();
        return;
    }
    // A resend needs a record already loaded by GetNextSendDataMsg.
    if (m_nRecordPos < 0 || m_pRecord == nullptr) return;
    ++m_nAttempts;
    if (!PrepareHttpClient()) return;
    CVString url(m_stConfig.szUploadUrl);
    CVString qt("qt"), qtValue("naviTrack"), name("navidata"), value(m_pRecord);
    // Clearing first keeps a retry from adding the same parameters twice.
    m_pClient->ClearPostParam();
    m_pClient->AddPostParam(qt, qtValue);
    m_pClient->AddPostParam(name, value);
    unsigned int id = ++m_unRequestId;
    m_nSendState.store(2);
    m_pClient->RequestPost(url, id);
}

void CNaviStatistics::StopSendingData() {
    // Bumping the id first makes any event still queued for the old request be ignored.
    ++m_unRequestId;
    m_nSendState.store(0);
    if (m_pClient == nullptr) return;
    m_pClient->StopRequest();
    m_pClient->DetachHttpEventObserver(&m_clObserver);
    m_pClient->UnInit();
    NDelete(m_pClient);
    m_pClient = nullptr;
}

void CNaviStatistics::DeleteSentItemFromFile() {
    // m_nRecordPos is the record in flight, which is not yet confirmed, so only the records before
    // it are cut. With records at 0 and 104 and the one at 104 in flight, the record at 0 goes. At
    // position 0 nothing is confirmed, so the file is only closed.
    if (m_nRecordPos > 0) {
        DeleteItemsBeforePos(m_nRecordPos);
    } else {
        m_filePending.Close();
    }
    // The next upload starts with the first record left.
    m_nRecordPos = -1;
    m_unRecordLen = 0;
}

void CNaviStatistics::StopAndDeleteSent() {
    StopSendingData();
    DeleteSentItemFromFile();
}

void CNaviStatistics::PostHttpUpdateEvent(unsigned int event, unsigned long wParam, unsigned long lParam,
                                          unsigned int requestId) {
    // Runs on the socket thread.
    if (requestId != m_unRequestId.load()) return;
    int state = m_nSendState.load();
    switch (event) {
        case _tamsu_vi::HTTP_EVENT_DATA: {
            const char* piece = reinterpret_cast<const char*>(wParam);
            unsigned long length = lParam;
            // The answer buffer belongs to one request; the first piece of a new id empties it.
            if (m_unAnswerId != requestId) {
                m_unAnswerId = requestId;
                m_unAnswerFill = 0;
                if (m_pAnswer != nullptr) m_pAnswer[0] = '\0';
            }
            if (piece == nullptr || length == 0) return;
            // The count includes the closing NUL and is taken in 64 bits so that adding the piece
            // length cannot wrap.
            unsigned long long need = static_cast<unsigned long long>(m_unAnswerFill) + length + 1;
            if (need > m_unAnswerCap) {
                unsigned long long want = (need / kAnswerStep + 1) * kAnswerStep;
                char* bigger = want <= 0xFFFFFFFFull
                                   ? static_cast<char*>(NMalloc(static_cast<unsigned>(want), __FILE__, __LINE__))
                                   : nullptr;
                if (bigger == nullptr) return;  // the piece is dropped
                if (m_pAnswer != nullptr) std::memcpy(bigger, m_pAnswer, m_unAnswerFill);
                NFree(m_pAnswer);
                m_pAnswer = bigger;
                m_unAnswerCap = static_cast<uint32_t>(want);
            }
            std::memcpy(m_pAnswer + m_unAnswerFill, piece, length);
            m_unAnswerFill += static_cast<uint32_t>(length);
            m_pAnswer[m_unAnswerFill] = '\0';
            return;
        }
        case _tamsu_vi::HTTP_EVENT_COMPLETE: {
            // Without an answer gathered for this request, NextUploadStep gets no text, which
            // counts as unparsed and repeats the step.
            bool mine = m_unAnswerId == requestId && m_pAnswer != nullptr;
            int reset = 0;
            int step = NextUploadStep(mine ? m_pAnswer : nullptr, mine ? m_unAnswerFill : 0, state, reset);
            m_unAnswerId = 0;
            m_unAnswerFill = 0;
            QueueUploadStep(step, reset);
            return;
        }
        case _tamsu_vi::HTTP_EVENT_NETWORK_ERROR:
        case 1005:
        case _tamsu_vi::HTTP_EVENT_DATA_ERROR:
        case _tamsu_vi::HTTP_EVENT_NO_MEMORY:
        case _tamsu_vi::HTTP_EVENT_STOPPED:
        case _tamsu_vi::HTTP_EVENT_TIMEOUT:
            // A failed request repeats its own step without resetting the attempts: the query when
            // state is 1, the record post when state is 2. When idle, nothing is queued.
            if (state == 1) {
                QueueUploadStep(0, 0);
            } else if (state == 2) {
                QueueUploadStep(2, 0);
            }
            return;
        default:
            return;
    }
}

// Query answers (state 1): without a numeric state_flag, or with state_flag 0 but no numeric
// postback_switch, gives 0 (ask again). state_flag 0 with postback_switch 1 gives 1 (start
// posting), with reset set. Anything else gives 3 (stop). Any other state gives 3.
int CNaviStatistics::NextUploadStep(const char* answer, unsigned int length, int sendState, int& reset) {
    reset = 0;
    if (sendState != 1 && sendState != 2) return 3;
    bool parsed = false;
    int stateFlag = -1;
    int postbackSwitch = -1;
    unsigned int asciiLength = 0;
    // The answer is converted from UTF-8 before parsing, and the converted copy is freed after.
    char* ascii = answer != nullptr && length > 0 ? CNaviUtility::UTF8ToASCII(answer, length, asciiLength) : nullptr;
    _tamsu_vi::cJSON* root = ascii != nullptr ? _tamsu_vi::cJSON_Parse(ascii) : nullptr;
    if (ascii != nullptr && root == nullptr) ::CVLog::Log(4, "Parser returned JSON Error<line:%d>!\n", __LINE__);
    if (root != nullptr) {
        _tamsu_vi::cJSON* flag = _tamsu_vi::cJSON_GetObjectItem(root, "state_flag");
        if (flag == nullptr || flag->type != _tamsu_vi::cJSON_Number) {
            ::CVLog::Log(4, "Parser returned JSON, %s.state_flag=%d!\n", "NULL", -1);
        } else {
            stateFlag = flag->valueint;
            parsed = true;
            if (sendState == 1 && stateFlag == 0) {
                _tamsu_vi::cJSON* sw = _tamsu_vi::cJSON_GetObjectItem(root, "postback_switch");
                if (sw == nullptr || sw->type != _tamsu_vi::cJSON_Number) {
                    parsed = false;
                } else {
                    postbackSwitch = sw->valueint;
                }
            }
        }
        _tamsu_vi::cJSON_Delete(root);
    }
    CNaviUtility::FreeUTF8String(ascii);
    if (sendState == 1) {
        if (!parsed) return 0;
        if (stateFlag == 0 && postbackSwitch == 1) {
            reset = 1;
            return 1;
        }
        return 3;
    }
    // For a record post, any numeric state_flag, whatever its value, moves on to the next record;
    // an unparsed answer posts the same record again.
    return parsed ? 1 : 2;
}

}  // namespace navi
