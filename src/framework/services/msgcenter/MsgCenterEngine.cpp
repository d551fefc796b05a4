/*
 * Runs message-centre requests one at a time. RegMsgCenter and FetchAccessToken build form fields
 * and hand them to Send, which numbers the request, cancels the one in flight and posts it. Update
 * takes the client's events for the current number only, collects pieces in m_buffer, and on
 * completion lets ReadAnswer take the token or registration id from the JSON. Each outcome is
 * posted as message 525 after the mutex is released.
 */
#include "services/msgcenter/MsgCenterEngine.h"

#include <cstring>

#include "com/util/MD5.h"
#include "com/util/json/cJSON.h"
#include "com/util/spatial/SpatialUtil.h"
#include "vos/VMem.h"
#include "vos/VMsg.h"
#include "vos/VTime.h"

namespace _tamsu_framework {

using _tamsu_vi::cJSON;
using _tamsu_vi::CVMsg;
using _tamsu_vi::CVMutexLock;

const char kMsgCenterClsid[] = "tamsu_map_msgcenter_0";
const char kMsgCenterIid[] = "tamsu_map_msgcenter_control";
const char CMsgCenterEngine::kInterfaceId[] = "tamsu_map_msgcenter_control";

VHRESULT IVMsgCenterFactory::CreateInstance(CVString const& iid, void** out) {
    return CMsgCenterEngine::CreateInstance(iid, out);
}

// ---------------------------------------------------------------- key scramble

const char CMsgCenterKeyCode::kAlphabet[] = "ZyXwVuTsRqPoNmLkJiHgFeDcBa9876543210zYxWvUtSrQpOnMlKjIhGfEdCbA";

namespace {

// The fixed access key and the password its scramble is keyed with.
const char kAccessKey[] = "Hq7TzmPWb3KdXrNf0LsaYcVe";
const char kPassword[] = "PqRnWbTsLkMvGh";

// 32 lower-case hex characters of the MD5 of len bytes; false when none.
bool HexDigest(const char* data, int len, char out[33]) {
    // The buffer is zeroed first, so the length check below passes only when the digest wrote all
    // 32 characters.
    std::memset(out, 0, 33);
    if (data == nullptr || len <= 0) return false;
    _tamsu_vi::MD5 md5;
    md5.MD5Check(reinterpret_cast<unsigned char*>(out), reinterpret_cast<unsigned char*>(const_cast<char*>(data)),
                 static_cast<unsigned int>(len));
    return std::strlen(out) == 32;
}

}  // namespace

void CMsgCenterKeyCode::EncryptCode(const char* data, int len, CVString& out) {
    EncryptCodeAt(data, len, V_GetTickCount(), out);
}

void CMsgCenterKeyCode::EncryptCodeAt(const char* data, int len, unsigned int tick, CVString& out) {
    // The offset is the tick modulo the alphabet's 62 letters: a tick of 125 gives i0 = 1.
    const int i0 = static_cast<int>(tick % 62u);
    char d[33];
    if (!HexDigest(data, len, d)) return;
    char password[16];
    // The key's digest is taken over the fixed 14 characters plus the offset's letter, so k
    // changes with the offset.
    std::memcpy(password, kPassword, 14);
    password[14] = kAlphabet[i0];
    password[15] = '\0';
    char k[33];
    if (!HexDigest(password, 15, k)) return;
    char b[48] = {0};
    _tamsu_vi::encode(b, d);  // 44 characters
    char result[46] = {0};
    int n = static_cast<int>(std::strlen(b));
    for (int j = 0; j < n && j < 44; ++j) {
        const char* at = std::strchr(kAlphabet, b[j]);
        // A character outside the alphabet counts as position 62. Each output letter is (position
        // + offset + byte value of the key's hex character) mod 62, with the key repeating every
        // 32 characters. For example, position 10, offset 1 and key character '0' (48) give (10 +
        // 1 + 48) % 62 = 59.
        int pos = at != nullptr && b[j] != '\0' ? static_cast<int>(at - kAlphabet) : 62;
        result[j] = kAlphabet[(pos + i0 + static_cast<unsigned char>(k[j % 32])) % 62];
    }
    // The offset's letter goes right after the scrambled text, at n or at most 44. result's 46
    // bytes leave room for it and the terminator.
    result[n < 44 ? n : 44] = kAlphabet[i0];
    out = CVString(result);
}

// ---------------------------------------------------------------- engine

CMsgCenterEngine::CMsgCenterEngine() : m_nEnable(1), m_nKind(0), m_nCounter(0) { m_mutex.Create(); }

CMsgCenterEngine::~CMsgCenterEngine() = default;

void CMsgCenterEngine::BeforeDestroy() { m_client.Close(); }

void CMsgCenterEngine::SetTimeOutMs(unsigned int ms) { m_client.SetTimeOutMs(ms); }

int CMsgCenterEngine::MSGCStartup() {
    // Request type 20 is what Update checks on every event. The buffer is cleared under the mutex
    // because Update fills it on the socket thread.
    m_client.Open(this, kRequestType, 0);
    CVMutexLock lock(m_mutex);
    m_buffer.Free();
    return 1;
}

int CMsgCenterEngine::SetCenterParam(CVBundle& params) {
    CVMutexLock lock(m_mutex);
    // Any non-zero "enable" is stored as 1 (5 becomes 1). A missing key keeps the old value.
    if (params.ContainsKey(CVString("enable"))) m_nEnable = params.GetInt(CVString("enable")) != 0 ? 1 : 0;
    CVString* token = params.GetString(CVString("token"));
    if (token != nullptr) m_token = *token;
    return 1;
}

int CMsgCenterEngine::GetCenterParam(CVBundle& out) {
    CVMutexLock lock(m_mutex);
    // Only keys the caller already put into out are filled.
    if (out.ContainsKey(CVString("enable"))) out.SetInt(CVString("enable"), m_nEnable != 0 ? 1 : 0);
    if (out.ContainsKey(CVString("token"))) out.SetString(CVString("token"), m_token);
    return 1;
}

int CMsgCenterEngine::RegMsgCenter(CVBundle& params) {
    CVString* user = params.GetString(CVString("userid"));
    if (user == nullptr) return 0;
    static const char* const kNames[] = {"pt", "ap", "mc", "st"};
    CVString values[4] = {*user, CVString("map"), CVString("514"), CVString()};
    values[3].Format(VTEXT("%d"), params.GetInt(CVString("st")));
    return Send(kKindRegister, "device_reg?", kNames, values, 4);
}

int CMsgCenterEngine::FetchAccessToken() {
    CVString key;
    CMsgCenterKeyCode::EncryptCode(kAccessKey, static_cast<int>(sizeof(kAccessKey) - 1), key);
    static const char* const kNames[] = {"qt", "ap", "os", "ak"};
    CVString values[4] = {CVString("gat"), CVString("map"), CVString("android"), key};
    return Send(kKindToken, "get_accesstoken?", kNames, values, 4);
}

int CMsgCenterEngine::Send(int kind, const char* path, const char* const* names, CVString* values, int count) {
    _tamsu_vi::CVHttpClient* client = m_client.Client();
    CVString url = m_client.Url("msgcenter", path, true);
    // With no client or URL nothing changes, and the request in flight is not cancelled.
    if (client == nullptr || url.IsEmpty()) return 0;
    int32_t counter;
    {
        // Pieces of a cancelled answer must not lead the next one.
        CVMutexLock lock(m_mutex);
        // The counter is raised before the old request is cancelled. Late events of that request
        // then carry the old number and Update drops them.
        counter = ++m_nCounter;
        m_nKind = kind;
        m_buffer.Free();
    }
    client->CancelRequest();
    client->ClearPostParam();
    for (int i = 0; i < count; ++i) {
        CVString name(names[i]);
        client->AddPostParam(name, values[i]);
    }
    return client->RequestPost(url, static_cast<unsigned long>(counter));
}

int CMsgCenterEngine::CancelRequest() {
    if (m_client.Client() != nullptr) m_client.Client()->CancelRequest();
    CVMutexLock lock(m_mutex);
    // Raising the counter makes every later event of the cancelled request fail Update's match, so
    // no 525 follows for it.
    ++m_nCounter;
    m_buffer.Free();
    return 1;
}

int CMsgCenterEngine::Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
                             _tamsu_vi::tag_MessageExtParam const& ext) {
    if (sender == nullptr || sender != m_client.Client() || ext.nRequestType != static_cast<uint32_t>(kRequestType)) {
        return 0;
    }
    CVMutexLock lock(m_mutex);
    if (ext.nUserData != static_cast<uint32_t>(m_nCounter)) return 0;
    // An event of an older or cancelled request is dropped by the counter check. code stays -1 for
    // a stored piece, so a data event posts nothing.
    int code = -1;
    CVString value;
    int kind = m_nKind;
    switch (event) {
        case _tamsu_vi::HTTP_EVENT_DATA:
            // A failed append posts 0 at once. The raised counter drops this request's completion,
            // so only one 525 is posted.
            if (!m_buffer.Append(reinterpret_cast<const void*>(wParam), static_cast<long>(lParam))) {
                ++m_nCounter;  // the rest of this answer is of no use
                code = 0;
            }
            break;
        case _tamsu_vi::HTTP_EVENT_COMPLETE: {
            if (!m_buffer.Append(reinterpret_cast<const void*>(wParam), static_cast<long>(lParam))) {
                code = 0;
                break;
            }
            char* text = m_buffer.TakeText();
            code = ReadAnswer(text, kind, value);
            _tamsu_vi::VFreeCountedBlock(text);
            if (code == kKindToken) m_token = value;
            if (code == kKindRegister) m_dstId = value;
            break;
        }
        case _tamsu_vi::HTTP_EVENT_NETWORK_ERROR:
        case 1005:
        case _tamsu_vi::HTTP_EVENT_DATA_ERROR:
        case _tamsu_vi::HTTP_EVENT_NO_MEMORY:
        case _tamsu_vi::HTTP_EVENT_TIMEOUT:
            // Java waits for an outcome of every request.
            m_buffer.Free();
            code = 0;
            break;
        default:
            return 0;
    }
    // The message goes out after unlocking, with 0 for failure or the kind that succeeded.
    lock.Unlock();
    if (code >= 0) CVMsg::PostMessage(kMessage, static_cast<unsigned int>(code), 0);
    return 1;
}

int CMsgCenterEngine::ReadAnswer(const char* text, int kind, CVString& value) {
    if (text == nullptr) return 0;
    cJSON* root = _tamsu_vi::cJSON_Parse(text);
    int code = 0;
    if (root != nullptr && root->type == _tamsu_vi::cJSON_Object) {
        cJSON* err = _tamsu_vi::cJSON_GetObjectItem(root, "errno");
        // The kind picks the key: "access_token" for a token request, "dstid" otherwise. The code
        // is the kind only for an object with numeric errno 0, a string item and kind 1 or 2.
        // Errno 3 or a numeric dstid gives 0.
        cJSON* item = _tamsu_vi::cJSON_GetObjectItem(root, kind == kKindToken ? "access_token" : "dstid");
        if (err != nullptr && err->type == _tamsu_vi::cJSON_Number && err->valueint == 0 && item != nullptr &&
            item->type == _tamsu_vi::cJSON_String && item->valuestring != nullptr &&
            (kind == kKindToken || kind == kKindRegister)) {
            value = CVString(item->valuestring);
            // When StringMade reports false, value is cleared so no partial text is stored.
            code = StringMade(value, item->valuestring) ? kind : 0;
            if (code == 0) value = CVString();
        }
    }
    _tamsu_vi::cJSON_Delete(root);
    return code;
}

}  // namespace _tamsu_framework
