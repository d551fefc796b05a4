/*
 * Collects device and application facts from a bundle, signs part of them and posts them all as
 * form parameters to the "log" endpoint's "/c" path, then reports the server's answer to the
 * application with kMessage. SetUserInfo must run before UploadUserInfo, which sends nothing
 * without a signature text. Sign turns that text into the "descri" field through a code-page
 * conversion, Base64, an MD5 hex digest and one DES block. Answers arrive in Update: plain chunks
 * gather in a buffer under the mutex, and on completion the text is checked and read by ReadAnswer
 * for "errorno" and "kqstat". The request counter, shared by UploadUserInfo and Update, lets
 * answers to older requests be dropped.
 */
#include "services/userinfo/UserInfoSecure.h"

#include <cstring>
#include <mutex>

#include "com/util/MD5.h"
#include "com/util/des.h"
#include "com/util/spatial/SpatialUtil.h"
#include "vos/VCMMap.h"
#include "vos/VMem.h"
#include "vos/VMsg.h"
#include "vos/VTime.h"

namespace _tamsu_framework {

using _tamsu_vi::cJSON;
using _tamsu_vi::CVMsg;
using _tamsu_vi::CVMutexLock;

const char kUserInfoSecureClsid[] = "tamsu_map_userinfosecure_0";
const char kUserInfoSecureIid[] = "tamsu_map_userinfosecure_interface";
const char CVUserInfoSecure::kInterfaceId[] = "tamsu_map_userinfosecure_interface";

VHRESULT IVUserInfoSecuryFactory::CreateInstance(CVString const& iid, void** out) {
    return CVUserInfoSecure::CreateInstance(iid, out);
}

namespace {

// Facts that are signed and sent, then facts that are only sent, each in the
// order they join the signature.
const char* const kSignedKeys[] = {"mb", "ap", "os", "im", "resid", "channel", "screen", "dpi", "ver"};
const char* const kPlainKeys[] = {"kquss", "imsi", "rom",    "imrand", "did", "cpu",   "mac",  "glr",
                                  "glv",   "sv",   "ticket", "cver",   "net", "loc_h", "loc_c"};

// The DES key table is one per process.
std::mutex& SigningLock() {
    // A function-local static, so the lock exists before any instance first signs. All instances
    // share it because the DES key table is process-wide.
    static std::mutex lock;
    return lock;
}

}  // namespace

// m_mutex guards the request counter and the answer buffer that Update fills.
CVUserInfoSecure::CVUserInfoSecure() : m_nTimeStamp(0), m_nCounter(0) { m_mutex.Create(); }

CVUserInfoSecure::~CVUserInfoSecure() = default;

// Cancels any running request and closes the client before the object is destroyed.
void CVUserInfoSecure::BeforeDestroy() {
    UnInit();
    m_client.Close();
}

int CVUserInfoSecure::Init() {
    // Init answers 1 even when the client cannot be opened; UploadUserInfo then finds no client
    // and returns 0.
    if (m_client.Open(this, kRequestType, 1)) m_client.Client()->SetMaxReadFailedCnt(1);
    return 1;
}

int CVUserInfoSecure::UnInit() {
    if (m_client.Client() != nullptr) m_client.Client()->CancelRequest();
    m_client.Close();
    return 1;
}

int CVUserInfoSecure::Cancel() {
    if (m_client.Client() != nullptr) m_client.Client()->CancelRequest();
    return 1;
}

int CVUserInfoSecure::SetUserInfo(CVBundle& info) {
    // Facts and signature from an earlier call are dropped, so a key missing from info is not sent
    // again.
    m_fields.RemoveAll();
    m_signature = CVString();
    for (const char* key : kSignedKeys) {
        CVString* value = info.GetString(CVString(key));
        if (value == nullptr) continue;
        m_fields.SetAt(CVString(key), *value);
        // Pairs are joined with no separator. Example: mb "X" then os "Y" give "mb=Xos=Y".
        m_signature += key;
        m_signature += "=";
        m_signature += *value;
    }
    // These keys go into the post but never into the signature.
    for (const char* key : kPlainKeys) {
        CVString* value = info.GetString(CVString(key));
        if (value != nullptr) m_fields.SetAt(CVString(key), *value);
    }
    return 1;
}

CVString CVUserInfoSecure::Sign(const CVString& signature) {
    // A: the text in code page 0; B: its Base64; D: B's digest in hex.
    int units = signature.GetLength();
    // An empty signature text gives an empty result, and UploadUserInfo then sends nothing.
    if (units <= 0) return CVString();
    int bytes = _tamsu_vi::CVCMMap::WideCharToMultiByte(0, signature, units, nullptr, 0);
    if (bytes <= 0) return CVString();
    // b is sized for the Base64 of the converted bytes plus a terminator. Example: 10 bytes give
    // (12/3)*4+1 = 17.
    char* a = static_cast<char*>(_tamsu_vi::CVMem::Allocate(static_cast<unsigned long>(bytes) + 1, __FILE__, __LINE__));
    char* b = static_cast<char*>(
        _tamsu_vi::CVMem::Allocate(static_cast<unsigned long>((bytes + 2) / 3 * 4 + 1), __FILE__, __LINE__));
    CVString out;
    if (a != nullptr && b != nullptr) {
        int n = _tamsu_vi::CVCMMap::WideCharToMultiByte(0, signature, units, a, bytes);
        // A failed conversion (n of 0 or less) leaves a as an empty text.
        a[n > 0 ? n : 0] = '\0';
        _tamsu_vi::encode(b, a);
        char d[33] = {0};
        _tamsu_vi::MD5 md5;
        size_t blen = std::strlen(b);
        // With b empty no digest is written, so d has length 0 and the check below skips the DES
        // step.
        if (blen > 0) {
            md5.MD5Check(reinterpret_cast<unsigned char*>(d), reinterpret_cast<unsigned char*>(b),
                         static_cast<unsigned int>(blen));
        }
        // Only a full 32-character digest goes on; anything else leaves the result empty.
        if (std::strlen(d) == 32) {
            // One block: key characters 24 to 31, plaintext 8 to 15.
            char key[8], plain[8], c[9] = {0};
            std::memcpy(key, d + 24, 8);
            std::memcpy(plain, d + 8, 8);
            {
                // Setting the key and running the block happen together under the process lock, so
                // another Sign cannot change the key in between.
                std::lock_guard<std::mutex> lock(SigningLock());
                Des_SetKey(key);
                Des_Run(c, plain, true);
            }
            // Read as a zero-terminated text: the block ends at its first zero.
            char descri[16] = {0};
            // At most 8 bytes of c become at most 12 Base64 characters, which fit in descri's 16
            // with the terminator.
            _tamsu_vi::encode(descri, c);
            out = CVString(descri);
        }
    }
    _tamsu_vi::CVMem::Deallocate(a);
    _tamsu_vi::CVMem::Deallocate(b);
    return out;
}

int CVUserInfoSecure::UploadUserInfo() {
    // Without a prior SetUserInfo that found at least one signed key, nothing is sent.
    if (m_signature.IsEmpty()) return 0;
    _tamsu_vi::CVHttpClient* client = m_client.Client();
    CVString url = m_client.Url("log", "/c", false);
    if (client == nullptr || url.IsEmpty()) return 0;
    CVString descri = Sign(m_signature);
    if (descri.IsEmpty()) return 0;
    // descri is sent as one more post parameter and stays in m_fields until the next SetUserInfo.
    m_fields.SetAt(CVString("descri"), descri);
    // Parameters and data of an earlier post are cleared, so only this call's fields go out.
    client->ClearPostParam();
    client->ClearPostData();
    _tamsu_vi::VPOSITION pos = m_fields.GetStartPosition();
    while (pos != nullptr) {
        CVString key, value;
        m_fields.GetNextAssoc(pos, key, value);
        client->AddPostParam(key, value);
    }
    int32_t counter;
    {
        CVMutexLock lock(m_mutex);
        // Raising the counter under the lock pairs with Update's check, so answers tagged with
        // older numbers are ignored. The buffer is emptied so leftovers of an earlier answer
        // cannot start this one.
        counter = ++m_nCounter;
        m_buffer.Free();
    }
    return client->RequestPost(url, static_cast<unsigned long>(counter));
}

void CVUserInfoSecure::Post(unsigned int wParam, int lParam) { CVMsg::PostMessage(kMessage, wParam, lParam); }

int CVUserInfoSecure::Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
                             _tamsu_vi::tag_MessageExtParam const& ext) {
    _tamsu_vi::CVHttpClient* client = m_client.Client();
    // Events from another client or request type are not this object's and answer 0.
    if (sender == nullptr || sender != client || ext.nRequestType != static_cast<uint32_t>(kRequestType)) return 0;
    CVMutexLock lock(m_mutex);
    // Example: after two uploads m_nCounter is 2, so a late event tagged 1 is dropped. An event
    // tagged 0 is never dropped.
    if (ext.nUserData != 0 && ext.nUserData < static_cast<uint32_t>(m_nCounter)) return 0;
    switch (event) {
        case _tamsu_vi::HTTP_EVENT_CONNECTED:
        case _tamsu_vi::HTTP_EVENT_HEADER_RECEIVED:
        case _tamsu_vi::HTTP_EVENT_REDIRECT:
            return 1;
        case _tamsu_vi::HTTP_EVENT_NETWORK_CONNECTED:
            // The network came up: news for every observer, not an outcome.
            return 0;
        case _tamsu_vi::HTTP_EVENT_DATA:
            // A gzip answer comes whole, inflated, with the completion.
            if (!client->IsHttpResponseUseGzip())
                m_buffer.Append(reinterpret_cast<const void*>(wParam), static_cast<long>(lParam));
            return 1;
        case _tamsu_vi::HTTP_EVENT_COMPLETE: {
            // The completion may carry a last chunk, which is added before the length check.
            m_buffer.Append(reinterpret_cast<const void*>(wParam), static_cast<long>(lParam));
            // Only a plain answer that announced its length can be checked
            // against it; a chunked or gzip one is taken as it came.
            int total = client->GetResContentTotalSize();
            bool whole =
                m_buffer.Length() > 0 && (client->IsHttpResponseUseGzip() || total <= 0 || total == m_buffer.Length());
            char* text = whole ? m_buffer.TakeText() : nullptr;
            m_buffer.Free();
            // The lock is released before parsing and posting, so a new upload is not held up
            // meanwhile.
            lock.Unlock();
            int errorno = 0, kqstat = 0;
            int read = ReadAnswer(text, errorno, kqstat);
            _tamsu_vi::VFreeCountedBlock(text);
            if (read == 1) {
                // The time of the last answer that was read is stored only on success. errorno
                // goes as wParam and kqstat as lParam.
                m_nTimeStamp.store(static_cast<uint32_t>(_tamsu_vi::V_GetTimeSecs()));
                Post(static_cast<unsigned int>(errorno), kqstat);
            } else {
                Post(1004, 0);
            }
            return 1;
        }
        case _tamsu_vi::HTTP_EVENT_TIMEOUT:
            // A time-out posts 1011 and any other event posts 1004, each after the partial buffer
            // is dropped and the lock released.
            m_buffer.Free();
            lock.Unlock();
            Post(1011, 0);
            return 1;
        default:
            m_buffer.Free();
            lock.Unlock();
            Post(1004, 0);
            return 1;
    }
}

int CVUserInfoSecure::GetJsonItem(cJSON* json, const char* name, int& out) { return GetJsonNumber(json, name, out); }

int CVUserInfoSecure::ReadAnswer(const char* text, int& errorno, int& kqstat) {
    errorno = 0;
    kqstat = 0;
    // A missing text (an incomplete answer) and a text that does not parse both answer 0. Fields
    // absent from a parsed answer keep their 0.
    if (text == nullptr) return 0;
    cJSON* root = _tamsu_vi::cJSON_Parse(text);
    if (root == nullptr) return 0;
    GetJsonItem(root, "errorno", errorno);
    GetJsonItem(root, "kqstat", kqstat);
    _tamsu_vi::cJSON_Delete(root);
    return 1;
}

}  // namespace _tamsu_framework
