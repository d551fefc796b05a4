/*
 * Shares the user's location with friends and keeps the friends' locations. A map of friend
 * records, guarded by m_mutex, is loaded from Fls.dat by Init and written back, then emptied, by
 * UnInit. Location updates ("ls") and sharing settings ("lsc") are built as a JSON text, encoded
 * and posted through one HTTP client taken from the pool; each post carries a rising counter so
 * that answers to older posts are dropped. The client's events grow a body buffer under
 * m_bufferMutex; on completion ParseAnswer updates the friends, share requests, state changes and
 * timing, and a kMessage carries the answer's type and error. While KeepUpdate is on, a timer asks
 * the Init callback for a location and posts it.
 */
#include "services/friendshare/VFriendShare.h"

#include <cstdio>
#include <cstring>

#include "com/http/VServerAddress.h"
#include "com/util/json/cJSON.h"
#include "com/util/spatial/SpatialUtil.h"
#include "core/VComServer.h"
#include "services/LittleEndian.h"
#include "vos/VCMMap.h"
#include "vos/VDeviceAPI.h"
#include "vos/VFile.h"
#include "vos/VMem.h"
#include "vos/VTime.h"
#include "vos/VTimer.h"

namespace _tamsu_framework {

using _tamsu_vi::cJSON;
using _tamsu_vi::CVFile;
using _tamsu_vi::CVMem;
using _tamsu_vi::CVMsg;
using _tamsu_vi::CVMutexLock;
using _tamsu_vi::CVTimer;

const char kFriendShareClsid[] = "tamsu_map_friendshare_0";
const char kFriendShareIid[] = "tamsu_map_friendshare_engine";
// Same text as kFriendShareIid; QueryInterface hands out the component only for this id.
const char CVFriendShare::kInterfaceId[] = "tamsu_map_friendshare_engine";

VHRESULT IVFriendShareFactory::CreateInstance(CVString const& iid, void** out) {
    return CVFriendShare::CreateInstance(iid, out);
}

namespace {

// Units of the 64-byte text fields of the friends file; one is kept for the
// terminating 0, so longer texts are cut to 31 units.
constexpr int kFlsTextUnits = 32;

// Writes at most 31 UTF-16 units, low byte first, into a zeroed 64-byte field; "ab" becomes 61 00
// 62 00 followed by 60 zero bytes, so a 0 unit always ends what PutText writes.
void PutText(unsigned char* p, const CVString& text) {
    std::memset(p, 0, 2 * kFlsTextUnits);
    const int n = text.GetLength() < kFlsTextUnits - 1 ? text.GetLength() : kFlsTextUnits - 1;
    for (int i = 0; i < n; ++i) {
        p[2 * i] = static_cast<unsigned char>(text.GetAt(i));
        p[2 * i + 1] = static_cast<unsigned char>(text.GetAt(i) >> 8);
    }
}

// Up to the first 0 unit or the field's end.
CVString GetText(const unsigned char* p) {
    unsigned short units[kFlsTextUnits + 1];
    for (int i = 0; i < kFlsTextUnits; ++i) units[i] = static_cast<unsigned short>(p[2 * i] | p[2 * i + 1] << 8);
    // The extra zero ends a field read from a file whose 32 units hold no 0, so the copy never
    // runs past the field.
    units[kFlsTextUnits] = 0;
    return CVString(units);
}

// JSON string contents: quotes and backslashes escaped, control units dropped.
void AppendJsonText(CVString& out, const CVString& text) {
    for (int i = 0; i < text.GetLength(); ++i) {
        unsigned short c = text.GetAt(i);
        if (c < 0x20) continue;
        // For the text a"b the output gains a\"b; a tab or newline (below 0x20) is left out rather
        // than escaped.
        if (c == '"' || c == '\\') out += static_cast<unsigned short>('\\');
        out += c;
    }
}

// Each member starts with a comma, so it can only follow a member already written; for name "t"
// and value x it appends ,"t":"x".
void AppendMember(CVString& out, const char* name, const CVString& value) {
    out += ",\"";
    out += name;
    out += "\":\"";
    AppendJsonText(out, value);
    out += "\"";
}

void AppendNumber(CVString& out, const char* name, float value) {
    // A negative value is the marker PostLSUpdateUrl uses for a field the server already has, so
    // the member is left out; %f gives six decimals, so 116.5 becomes ,"lon":116.500000.
    if (value < 0) return;
    char text[64];
    std::snprintf(text, sizeof text, ",\"%s\":%f", name, static_cast<double>(value));
    out += text;
}

void AppendList(CVString& out, const char* name, CVArray<CVString*>* list) {
    // A null or empty list adds no member at all; a null entry still gets its comma, so a, null, b
    // joins to "a,,b".
    if (list == nullptr || list->GetSize() == 0) return;
    CVString joined;
    for (int i = 0; i < list->GetSize(); ++i) {
        if (i > 0) joined += ",";
        if ((*list)[i] != nullptr) joined += *(*list)[i];
    }
    AppendMember(out, name, joined);
}

cJSON* Item(cJSON* object, const char* name) { return _tamsu_vi::cJSON_GetObjectItem(object, name); }

// False, with out untouched, when the member is missing or not a number.
bool Number(cJSON* object, const char* name, double& out) {
    cJSON* item = Item(object, name);
    if (item == nullptr || item->type != _tamsu_vi::cJSON_Number) return false;
    out = item->valuedouble;
    return true;
}

// False when the member is missing, not a string, or its text could not be copied.
bool Text(cJSON* object, const char* name, CVString& out) {
    cJSON* item = Item(object, name);
    if (item == nullptr || item->type != _tamsu_vi::cJSON_String || item->valuestring == nullptr) return false;
    out = CVString(item->valuestring);
    // An empty copy of a text that is not empty: no memory.
    return !out.IsEmpty() || item->valuestring[0] == '\0';
}

// A number of an answer as a 32-bit int, held inside the range.
int32_t ToInt(double v) {
    // A NaN is the only value unequal to itself and becomes 0; 3e9 becomes 2147483647 and -5.7 is
    // cut toward zero to -5.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

// "st" as the 32-bit word it is sent as (values beyond it held at its ends).
int32_t StatusWord(double v) {
    // Values from 2^31 up to 2^32-1 keep their 32 bits through the unsigned cast, so 3000000000.0
    // becomes -1294967296.
    if (!(v == v)) return 0;
    if (v >= 4294967295.0) return -1;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return v >= 2147483648.0 ? static_cast<int32_t>(static_cast<uint32_t>(v)) : static_cast<int32_t>(v);
}

}  // namespace

// m_strTm "000000" marks that no answer has given a tm yet; the update interval (10000) and
// offline timeout (65535) are in milliseconds; the friend limit is 0xFFFF until an answer gives
// fmax.
CVFriendShare::CVFriendShare()
    : m_version{0, 0, 0, 0},
      m_pCallback(nullptr),
      m_pMemCache(nullptr),
      m_pClient(nullptr),
      m_pPool(nullptr),
      m_pBuffer(nullptr),
      m_nBufferLen(0),
      m_nBufferRoom(0),
      m_nConfigTick(0),
      m_nConfigFlag(0),
      m_nRequestCounter(0),
      m_strTm("000000"),
      m_nUpdateInterval(10000),
      m_nOfflineTimeOut(65535),
      m_nFirstFailureTick(0),
      m_nFriendLimit(0xFFFF),
      m_nKeepUpdate(0),
      m_friends(10),
      m_pending{0, 0, 0, 0, 0},
      m_acked{0, 0, 0, 0, 0},
      m_nCurrentRequest(0),
      m_nRepeatsLeft(0),
      m_nInited(0) {
    m_bufferMutex.Create();
    m_mutex.Create();
    void* out = nullptr;
    // If the pool cannot be made, pool and client stay null and every post answers 0.
    if (CVComServer::ComCreateInstance(CVString(VI_HTTPCLIENTPOOL_CLSID), CVString(VI_HTTPCLIENTPOOL_IID), &out) ==
            V_S_OK &&
        out != nullptr) {
        m_pPool = static_cast<IVHttpClientPoolInterface*>(out);
        m_pClient = m_pPool->GetHttpClient();
    }
    CVString address;
    // Without a known address m_strUrl stays empty and Post answers 0.
    if (_tamsu_vi::CVServerAddress::Get(CVString("friendshare"), address) && !address.IsEmpty()) {
        m_strUrl = address + "/ls";
    }
}

CVFriendShare::~CVFriendShare() = default;

VHRESULT CVFriendShare::QueryInterface(CVString const& iid, void** out) {
    // The memory cache is made on the first successful query and kept for the component's life.
    if (out == nullptr || !IsInterfaceId(iid, kInterfaceId)) return V_E_NOTIMPL;
    if (m_pMemCache == nullptr) {
        void* cache = nullptr;
        VHRESULT result =
            CVComServer::ComCreateInstance(CVString(kCommonMemCacheClsid), CVString(kCommonMemCacheIid), &cache);
        // The failure is returned without taking a reference, so a later query tries to make the
        // cache again.
        if (result != V_S_OK) return result;
        m_pMemCache = static_cast<IVCommonMemCacheInterface*>(cache);
    }
    // The caller owns the reference taken here.
    AddRef();
    *out = static_cast<IVFriendShareInterface*>(this);
    return V_S_OK;
}

void CVFriendShare::BeforeDestroy() {
    // UnInit runs first so the friends are written to Fls.dat before they are freed below.
    if (m_nInited) UnInit();
    if (m_nKeepUpdate) CVTimer::KillTimer(kTimerId);
    {
        CVMutexLock lock(m_mutex);
        FreeFriends();
    }
    {
        CVMutexLock lock(m_bufferMutex);
        EmptyBuffer();
    }
    // The client is detached and its request cancelled before it goes back to the pool.
    if (m_pClient != nullptr) {
        m_pClient->DetachHttpEventObserver(this);
        m_pClient->CancelRequest();
        if (m_pPool != nullptr) m_pPool->ReleaseHttpClient(m_pClient);
    }
    m_pClient = nullptr;
    if (m_pPool != nullptr) m_pPool->Release();
    m_pPool = nullptr;
    if (m_pMemCache != nullptr) m_pMemCache->Release();
    m_pMemCache = nullptr;
}

CVString CVFriendShare::FlsPath() const {
    CVString dir;
    _tamsu_vi::CVUtilsAppInfo::GetModuleFileName(dir);
    return dir + "/Fls.dat";
}

// Every caller holds m_mutex; each record is deleted before the map forgets its pointer.
void CVFriendShare::FreeFriends() {
    _tamsu_vi::VPOSITION pos = m_friends.GetStartPosition();
    while (pos != nullptr) {
        CVString key;
        void* value = nullptr;
        m_friends.GetNextAssoc(pos, key, value);
        _tamsu_vi::VDelete(static_cast<tagFSData*>(value));
    }
    m_friends.RemoveAll();
}

// Every caller holds m_bufferMutex; with room 0 the next data event starts again at 1024 bytes.
void CVFriendShare::EmptyBuffer() {
    CVMem::Deallocate(m_pBuffer);
    m_pBuffer = nullptr;
    m_nBufferLen = 0;
    m_nBufferRoom = 0;
}

// A friend without an id is kept under "": the map takes no null key.
static const unsigned short* FriendKey(const CVString& id) {
    // One shared empty text serves as the key for every friend without an id.
    static const unsigned short kEmpty[1] = {0};
    return id.IsEmpty() ? kEmpty : id.GetBuffer();
}

// Finds the friend with id or adds a new record; null when the record, its id copy or the map
// entry could not be made. Callers hold m_mutex.
tagFSData* CVFriendShare::Friend(const CVString& id) {
    void* value = nullptr;
    if (m_friends.Lookup(FriendKey(id), value) && value != nullptr) return static_cast<tagFSData*>(value);
    tagFSData* made = _tamsu_vi::VNew<tagFSData>(1, __FILE__, __LINE__);
    if (made == nullptr) return nullptr;
    made->id = id;
    // A copy shorter than id means the copy ran out of memory.
    if (made->id.GetLength() != id.GetLength()) {
        _tamsu_vi::VDelete(made);
        return nullptr;
    }
    const int before = m_friends.GetCount();
    m_friends.SetAt(FriendKey(id), made);
    // The map did not grow by one, so the entry was not stored and the new record is freed.
    if (m_friends.GetCount() != before + 1) {
        _tamsu_vi::VDelete(made);
        return nullptr;
    }
    return made;
}

int CVFriendShare::LoadFriendFile(const CVString& path) {
    CVMutexLock lock(m_mutex);
    FreeFriends();
    CVFile file;
    // Returns the count read from the header, even when fewer records load; 0 when the file cannot
    // be opened or the header cannot be read.
    if (!file.Open(path, 1)) return 0;
    unsigned char header[kFlsHeaderSize];
    int32_t count = 0;
    // Reading starts at file offset 4, so header[0] is the count written at offset 4 and header+68
    // is the user key written at offset 72; the version bytes and the IMSI are not read back.
    if (file.Seek(4, _tamsu_vi::VFileSeekBegin) == 4 && file.Read(header, 132) == 132) {
        count = ReadI32LE(header);
        m_strUserKey = GetText(header + 68);
        for (int32_t i = 0; i < count; ++i) {
            // Record i sits at kFlsHeaderSize + kFlsRecordSize * i: a 64-byte id field, then the
            // status as a little-endian 32-bit int at byte 64.
            const long at = kFlsHeaderSize + static_cast<long>(kFlsRecordSize) * i;
            if (file.Seek(at, _tamsu_vi::VFileSeekBegin) != at) break;
            unsigned char record[68];
            if (file.Read(record, sizeof record) != sizeof record) break;
            const CVString id = GetText(record);
            // An id that could not be copied (no memory) ends the loading.
            if (id.IsEmpty() && (record[0] | record[1]) != 0) break;
            tagFSData* f = Friend(id);
            if (f == nullptr) break;
            // Loading stops at the first short read, seek failure or record that could not be
            // stored.
            f->status = ReadI32LE(record + 64);
        }
    }
    file.Close();
    return count;
}

bool CVFriendShare::SaveFriendFile(const CVString& path) {
    // A temporary file renamed over the old one: a failed write never leaves
    // the friends file cut short.
    CVString temp = path + ".tmp";
    CVFile file;
    // A failed open empties the map just as a finished save does.
    if (!file.Open(temp, 0x1004)) {
        CVMutexLock lock(m_mutex);
        FreeFriends();
        return false;
    }
    unsigned char header[kFlsHeaderSize] = {};
    // Header layout: version bytes at 0, friend count at 4, IMSI at 8, user key at 72.
    std::memcpy(header, m_version, 4);
    bool ok;
    {
        CVMutexLock lock(m_mutex);
        WriteI32LE(header + 4, m_friends.GetCount());
        PutText(header + 8, m_strImsi);
        PutText(header + 72, m_strUserKey);
        ok = file.Write(header, sizeof header) == sizeof header;
        _tamsu_vi::VPOSITION pos = m_friends.GetStartPosition();
        while (pos != nullptr) {
            CVString key;
            void* value = nullptr;
            m_friends.GetNextAssoc(pos, key, value);
            const tagFSData* f = static_cast<const tagFSData*>(value);
            unsigned char record[kFlsRecordSize] = {};
            PutText(record, f->id);
            // Only status 3 is kept across saves; every other status is written as 0.
            WriteI32LE(record + 64, f->status == 3 ? 3 : 0);
            ok = ok && file.Write(record, sizeof record) == sizeof record;
        }
        // The map is emptied while the lock is still held, after every record has been written.
        FreeFriends();
    }
    // Flush and Close run even after a failed write, so the file is closed before it is removed;
    // both answer 0 on success.
    ok = file.Flush() == 0 && ok;
    ok = file.Close() == 0 && ok;
    if (!ok) {
        CVFile::Remove(temp.GetBuffer());
        return false;
    }
    // The old file is replaced only when every write, the flush and the close succeeded.
    return CVFile::Rename(temp.GetBuffer(), path.GetBuffer()) != 0;
}

int CVFriendShare::Init(CVBundle& versions, FriendShareLocationCallback callback) {
    // A null callback or a missing version key answers 0 and leaves the component as it was.
    if (callback == nullptr) return 0;
    static const char* const kKeys[4] = {"max_version", "mid_version", "min_version", "ext_version"};
    uint8_t version[4];
    for (int i = 0; i < 4; ++i) {
        CVString key(kKeys[i]);
        if (!versions.ContainsKey(key)) return 0;
        // Each version is cut to one byte, so 260 is stored as 4.
        version[i] = static_cast<uint8_t>(versions.GetInt(key));
    }
    std::memcpy(m_version, version, 4);
    m_pCallback = callback;
    if (m_pClient != nullptr) {
        m_pClient->SetKeepAlive(1);
        m_pClient->SetRequestType(kRequestType);
        m_pClient->AttachHttpEventObserver(this);
        m_pClient->SetUseGzip(0);
    }
    // Timer messages reach the timer Update below.
    CVMsg::AttachMsgObserver(CVTimer::kTimerMessage, this);
    m_nFirstFailureTick = 0;
    {
        CVMutexLock lock(m_mutex);
        FreeFriends();
        // The map is emptied before the hash table is set up again, so no records are lost.
        m_friends.InitHashTable(256);
        _tamsu_vi::CVUtilsTelephony::GetImsi(m_strImsi);
    }
    m_nInited = 1;
    // A friends file with friends tells the listeners at once that there are friend data.
    if (LoadFriendFile(FlsPath()) > 0) CVMsg::PostMessage(kMessage, 1, 0);
    return 1;
}

int CVFriendShare::UnInit() {
    // The save also empties the friends map.
    SaveFriendFile(FlsPath());
    CVMsg::DetachAllMsgsObserver(this);
    CVMsg::DetachMsgObserver(CVTimer::kTimerMessage, this);
    if (m_pClient != nullptr) m_pClient->DetachHttpEventObserver(this);
    m_nInited = 0;
    return 1;
}

int CVFriendShare::CancelRequest(EN_LS_RESULT_TYPE) {
    if (m_pClient != nullptr) m_pClient->CancelRequest();
    return 1;
}

// Copies every friend into the "frisdata" array of bundles; 0, with out untouched, when there are
// no friends.
int CVFriendShare::GetLSData(CVBundle& out) {
    CVMutexLock lock(m_mutex);
    if (m_friends.GetCount() == 0) return 0;
    CVArray<CVBundle> items;
    _tamsu_vi::VPOSITION pos = m_friends.GetStartPosition();
    while (pos != nullptr) {
        CVString key;
        void* value = nullptr;
        m_friends.GetNextAssoc(pos, key, value);
        const tagFSData* f = static_cast<const tagFSData*>(value);
        CVBundle b;
        b.SetString(CVString("id"), f->id);
        b.SetString(CVString("name"), f->name);
        b.SetDouble(CVString("loc_x"), f->longitude);
        b.SetDouble(CVString("loc_y"), f->latitude);
        b.SetFloat(CVString("speed"), f->speed);
        b.SetFloat(CVString("accuracy"), f->accuracy);
        b.SetInt(CVString("status"), f->status);
        b.SetInt(CVString("share"), f->share);
        items.Add(b);
    }
    out.SetBundleArray(CVString("frisdata"), items);
    return 1;
}

int CVFriendShare::GetLSShareData(CVBundle& out) {
    CVMutexLock lock(m_mutex);
    // Reading leaves the share requests in place; only PostLSConfigUrl with an add list clears
    // them.
    if (m_shareRequests.GetSize() == 0) return 0;
    CVArray<CVBundle> items;
    for (int i = 0; i < m_shareRequests.GetSize(); ++i) {
        CVBundle b;
        b.SetString(CVString("id"), m_shareRequests[i].id);
        b.SetString(CVString("key"), m_shareRequests[i].key);
        items.Add(b);
    }
    out.SetBundleArray(CVString("FriSPTmpData"), items);
    return 1;
}

int CVFriendShare::GetLSFSTData(CVBundle& out) {
    CVMutexLock lock(m_mutex);
    // Reading leaves the state changes in place.
    if (m_stateChanges.GetSize() == 0) return 0;
    CVArray<CVBundle> items;
    for (int i = 0; i < m_stateChanges.GetSize(); ++i) {
        CVBundle b;
        b.SetString(CVString("id"), m_stateChanges[i].id);
        b.SetInt(CVString("fst"), m_stateChanges[i].fst);
        items.Add(b);
    }
    out.SetBundleArray(CVString("FSFstData"), items);
    return 1;
}

CVString CVFriendShare::GetLSWKey() {
    CVMutexLock lock(m_mutex);
    // The "wk" text of the last answer that carried one.
    return m_strServerKey;
}

// The "fmax" of the first answer that carried a tm, else 0xFFFF.
int CVFriendShare::GetFlsNumLimite() { return m_nFriendLimit; }

int CVFriendShare::RepeatLastReq(int useRedirect) {
    return m_pClient != nullptr ? m_pClient->RepeatLastReq(useRedirect) : 0;
}

int CVFriendShare::SetUpdateTimer() {
    // The interval in milliseconds: 10000 by default, set from "dtm" or 30000 after a config post.
    const unsigned int interval = static_cast<unsigned int>(m_nUpdateInterval);
    return CVTimer::SetTimer(kTimerId, nullptr, nullptr, interval, interval, 0);
}

int CVFriendShare::KeepUpdate(int on) {
    // Asking again for the present state starts or kills no timer.
    if (on == m_nKeepUpdate) return 1;
    m_nKeepUpdate = on;
    if (on) {
        SetUpdateTimer();
    } else {
        CVTimer::KillTimer(kTimerId);
    }
    return 1;
}

// Builds {"tm":"…","id" or "hid":"…","time":"…", members, "extern":"…"} and encodes it into out;
// false when there is neither user key nor IMSI, on memory failure, or for an empty result.
bool CVFriendShare::BuildRequest(const CVString& members, CVString& out) {
    CVString json("{\"tm\":\"");
    {
        CVMutexLock lock(m_mutex);
        // The user key is sent as "id" once known; until then the IMSI is sent as "hid".
        if (m_strUserKey.IsEmpty() && m_strImsi.IsEmpty()) return false;
        AppendJsonText(json, m_strTm);
        json += "\"";
        if (!m_strUserKey.IsEmpty()) {
            AppendMember(json, "id", m_strUserKey);
        } else {
            AppendMember(json, "hid", m_strImsi);
        }
    }
    char time[32];
    // The tick count is sent as a signed 32-bit decimal, so ticks past 2^31 appear negative.
    std::snprintf(time, sizeof time, "%d", static_cast<int>(static_cast<int32_t>(V_GetTickCount())));
    AppendMember(json, "time", CVString(time));
    json += members;
    CVString suffix;
    // Without the memory cache "extern" is still sent, empty.
    if (m_pMemCache != nullptr) m_pMemCache->GetPhoneInfoUrl(suffix, 0, 0);
    AppendMember(json, "extern", suffix);
    json += "}";
    char* text = _tamsu_vi::GetCString(json);
    if (text == nullptr) return false;
    const size_t n = std::strlen(text);
    // Room for the encoded text: for a 10-byte JSON text (10+2)/3*4+1 = 17 bytes.
    char* encoded = static_cast<char*>(CVMem::Allocate((n + 2) / 3 * 4 + 1, __FILE__, __LINE__));
    if (encoded == nullptr) {
        CVMem::Deallocate(text);
        return false;
    }
    _tamsu_vi::encode(encoded, text);
    out = CVString(encoded);
    CVMem::Deallocate(encoded);
    CVMem::Deallocate(text);
    return !out.IsEmpty();
}

// The counter goes to the client as the request's user data; the HTTP Update compares it with
// m_nRequestCounter to drop answers to older posts.
int CVFriendShare::Post(const char* qt, const CVString& v, unsigned long counter) {
    if (m_pClient == nullptr || m_strUrl.IsEmpty()) return 0;
    {
        // Every request starts with an empty body.
        CVMutexLock lock(m_bufferMutex);
        // Leftovers of an earlier answer would otherwise be parsed together with this one.
        EmptyBuffer();
    }
    CVString url = m_strUrl;
    CVString qtName("qt"), qtValue(qt), vName("v"), vValue(v);
    m_pClient->ClearPostParam();
    m_pClient->AddPostParam(qtName, qtValue);
    m_pClient->AddPostParam(vName, vValue);
    return m_pClient->RequestPost(url, counter);
}

int CVFriendShare::PostLSUpdateUrl(tagFLSLocation& location) {
    // While the client is busy nothing is recorded or sent.
    if (m_pClient == nullptr || m_pClient->IsBusy()) return 0;
    // The pending location becomes the acknowledged one only when a successful answer arrives.
    m_pending = location;
    // What the server already has is not sent again.
    tagFLSLocation sent = location;
    // If the server acknowledged x 116.3 and x is still 116.3, x is set to -1 and "lon" is left
    // out; a negative value from the caller is left out the same way.
    if (sent.x == m_acked.x) sent.x = -1;
    if (sent.y == m_acked.y) sent.y = -1;
    if (sent.dir == m_acked.dir) sent.dir = -1;
    if (sent.speed == m_acked.speed) sent.speed = -1;
    if (sent.radius == m_acked.radius) sent.radius = -1;
    // The counter rises even if building or posting fails, which still makes answers to older
    // posts stale.
    const int32_t counter = m_nRequestCounter.fetch_add(1) + 1;
    CVString members;
    AppendNumber(members, "lon", sent.x);
    AppendNumber(members, "lat", sent.y);
    AppendNumber(members, "dir", sent.dir);
    AppendNumber(members, "speed", sent.speed);
    AppendNumber(members, "accuracy", sent.radius);
    CVString v;
    if (!BuildRequest(members, v)) return 0;
    m_nCurrentRequest = kLocationRequest;
    // Allows one resend after a network error or timeout.
    m_nRepeatsLeft = 1;
    if (!Post("ls", v, static_cast<unsigned long>(counter))) return 0;
    return 1;
}

int CVFriendShare::PostLSConfigUrl(CVArray<CVString*>* show, CVArray<CVString*>* hide, CVArray<CVString*>* add,
                                   CVArray<CVString*>* del, CVArray<CVString*>* accept, CVArray<CVString*>* acceptid,
                                   CVString* geo, CVString* title, CVString* content) {
    if (add != nullptr) {
        CVMutexLock lock(m_mutex);
        // A new add list replaces the share requests gathered from earlier answers.
        m_shareRequests.RemoveAll();
    }
    const int32_t counter = m_nRequestCounter.fetch_add(1) + 1;
    CVString members;
    AppendList(members, "hide", hide);
    AppendList(members, "show", show);
    AppendList(members, "add", add);
    AppendList(members, "del", del);
    AppendList(members, "accept", accept);
    AppendList(members, "acceptid", acceptid);
    if (geo != nullptr) {
        AppendMember(members, "geo", *geo);
        // The caller's title and content are URL-encoded in place, so the caller sees the encoded
        // texts afterwards.
        if (title != nullptr) *title = _tamsu_vi::CVCMMap::UrlEncode(*title);
        if (content != nullptr) *content = _tamsu_vi::CVCMMap::UrlEncode(*content);
        AppendMember(members, "t", title != nullptr ? *title : CVString());
        AppendMember(members, "cnt", content != nullptr ? *content : CVString());
    }
    CVString v;
    if (!BuildRequest(members, v)) return 0;
    m_nCurrentRequest = kConfigRequest;
    // Marks a config post: for 300000 ms afterwards a "dtm" in an answer puts the interval to
    // 30000.
    m_nConfigTick = V_GetTickCount();
    m_nConfigFlag = 1;
    if (!Post("lsc", v, static_cast<unsigned long>(counter))) return 0;
    return 1;
}

// The first failure only records its time; a later failure more than m_nOfflineTimeOut ms after it
// sets every friend's status to 0 except status 3 (and 99 when keep99) and tells the listeners.
void CVFriendShare::OfflineRule(bool keep99) {
    const uint32_t now = V_GetTickCount();
    if (m_nFirstFailureTick == 0) {
        // 0 means no failure recorded, so a tick of 0 is stored as 1.
        m_nFirstFailureTick = now != 0 ? now : 1;
        return;
    }
    // First failure at 1000, next at 70000: 69000 exceeds the default 65535 and the statuses are
    // reset; the unsigned difference stays right across a tick wrap. The first failure time stays,
    // so later failures reset statuses again.
    if (static_cast<int64_t>(now - m_nFirstFailureTick) <= static_cast<int64_t>(m_nOfflineTimeOut)) return;
    {
        CVMutexLock lock(m_mutex);
        _tamsu_vi::VPOSITION pos = m_friends.GetStartPosition();
        while (pos != nullptr) {
            CVString key;
            void* value = nullptr;
            m_friends.GetNextAssoc(pos, key, value);
            tagFSData* f = static_cast<tagFSData*>(value);
            if (f->status != 3 && !(keep99 && f->status == 99)) f->status = 0;
        }
    }
    CVMsg::PostMessage(kMessage, 1, 0);
}

int CVFriendShare::Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
                          _tamsu_vi::tag_MessageExtParam const& ext) {
    // Events from another sender or of another request type are not handled here and answer 0.
    if (sender == nullptr || sender != m_pClient || ext.nRequestType != static_cast<uint32_t>(kRequestType)) return 0;
    const int32_t counter = m_nRequestCounter.load();
    // With the counter at 5, an event for post 4 is dropped; user data 0 is never treated as
    // stale.
    if (ext.nUserData != 0 && static_cast<int64_t>(ext.nUserData) < static_cast<int64_t>(counter)) return 1;
    // Taken before any event handling, so a later config post cannot change how this event is
    // reported.
    const bool config = m_nCurrentRequest == kConfigRequest;
    switch (event) {
        case _tamsu_vi::HTTP_EVENT_DATA: {
            const char* piece = reinterpret_cast<const char*>(wParam);
            const long len = static_cast<long>(lParam);
            if (piece == nullptr || len <= 0) return 1;
            CVMutexLock lock(m_bufferMutex);
            // The body grows with what arrives, whatever length was
            // announced; a zero byte always follows it.
            if (len > 0x7FFFFFFE - m_nBufferLen) {
                EmptyBuffer();
                return 1;
            }
            const int32_t need = m_nBufferLen + static_cast<int32_t>(len) + 1;
            if (need > m_nBufferRoom) {
                // Room doubles from 1024: a first piece of 3000 bytes needs 3001 and gets 1024,
                // 2048, then 4096.
                int32_t room = m_nBufferRoom > 0 ? m_nBufferRoom : 1024;
                while (room < need) room = room > 0x3FFFFFFF ? need : room * 2;
                char* grown = static_cast<char*>(CVMem::Reallocate(m_pBuffer, static_cast<unsigned long>(room)));
                if (grown == nullptr) {
                    // An incomplete body must not be parsed as the answer.
                    EmptyBuffer();
                    return 1;
                }
                m_pBuffer = grown;
                m_nBufferRoom = room;
            }
            std::memcpy(m_pBuffer + m_nBufferLen, piece, static_cast<size_t>(len));
            m_nBufferLen += static_cast<int32_t>(len);
            // The room always holds one byte more than the body, for this terminator.
            m_pBuffer[m_nBufferLen] = '\0';
            return 1;
        }
        case _tamsu_vi::HTTP_EVENT_COMPLETE: {
            char* body;
            int32_t length;
            {
                CVMutexLock lock(m_bufferMutex);
                // The body is taken out under the lock and parsed without it, so data events are
                // not held up by the parsing.
                body = m_pBuffer;
                length = m_nBufferLen;
                m_pBuffer = nullptr;
                m_nBufferLen = 0;
                m_nBufferRoom = 0;
            }
            int type = 0, error = 0;
            // A parsed answer clears the failure time; a failed one starts a new one.
            m_nFirstFailureTick = 0;
            const bool parsed = ParseAnswer(body, length, type, error);
            CVMem::Deallocate(body);
            if (!parsed) {
                const uint32_t now = V_GetTickCount();
                m_nFirstFailureTick = now != 0 ? now : 1;
                if (config) CVMsg::PostMessage(kSearchMessage, kConfigFailure, 3);
            }
            // Only a successful answer whose type is not 2 makes the pending location the
            // acknowledged one.
            if (parsed && error == 0 && type != 2) m_acked = m_pending;
            // Posted for every completed answer; a failed parse gives its error (3 or 102) and a
            // type of 0 unless the answer set one.
            CVMsg::PostMessage(kMessage, static_cast<unsigned int>(type), error);
            return 1;
        }
        case _tamsu_vi::HTTP_EVENT_NETWORK_ERROR:
        case 1005:
        case _tamsu_vi::HTTP_EVENT_DATA_ERROR:
        case _tamsu_vi::HTTP_EVENT_TIMEOUT: {
            {
                CVMutexLock lock(m_bufferMutex);
                EmptyBuffer();
            }
            // The request is cancelled before any resend.
            CancelRequest(0);
            if (config) {
                // A failed config post is reported with code 8 and is not resent.
                CVMsg::PostMessage(kSearchMessage, kConfigFailure, 8);
            } else if (m_nRepeatsLeft.exchange(0) > 0 && m_pClient != nullptr) {
                // Sent once more: to the address it was redirected to, else
                // to its own (the client repeats nothing without a redirect).
                CVString redirected;
                m_pClient->GetLastReq(1, redirected);
                m_pClient->RepeatLastReq(redirected.IsEmpty() ? 0 : 1);
            }
            // Statuses 99 are reset too on network errors and timeouts.
            OfflineRule(false);
            return 1;
        }
        case _tamsu_vi::HTTP_EVENT_NO_MEMORY: {
            {
                CVMutexLock lock(m_bufferMutex);
                EmptyBuffer();
            }
            // Out of memory reports code 2 for a config post and keeps statuses 99 when friends
            // are reset.
            if (config) CVMsg::PostMessage(kSearchMessage, kConfigFailure, 2);
            OfflineRule(true);
            return 1;
        }
        case _tamsu_vi::HTTP_EVENT_REDIRECT:
            // Sent again to the address the server redirected to.
            RepeatLastReq(1);
            return 1;
        default:
            return 1;
    }
}

int CVFriendShare::Update(unsigned int id, unsigned int wParam, int) {
    // Only this component's timer with KeepUpdate on and a callback set posts a location; the
    // answer is always 0.
    if (id != CVTimer::kTimerMessage || wParam != kTimerId || !m_nKeepUpdate || m_pCallback == nullptr) return 0;
    CVBundle location;
    m_pCallback(location);
    // Only a bundle with Signalstate 3 is posted; any other location is ignored.
    if (location.GetInt(CVString("Signalstate")) != 3) return 0;
    tagFLSLocation at;
    at.x = static_cast<float>(location.GetDouble(CVString("x")));
    at.y = static_cast<float>(location.GetDouble(CVString("y")));
    at.dir = static_cast<float>(location.GetDouble(CVString("ddirection")));
    at.speed = static_cast<float>(location.GetDouble(CVString("dspeed")));
    at.radius = static_cast<float>(location.GetDouble(CVString("dradius")));
    // PostLSUpdateUrl refuses while the client is busy, so a tick during a request sends nothing.
    static_cast<IVFriendShareInterface*>(this)->PostLSUpdateUrl(at);
    return 0;
}

// False with error 3 or 102 when the body cannot be decoded, converted or parsed as a JSON object;
// true with the answer's errno when that is not 0; otherwise true unless restarting the timer
// answered nonzero.
bool CVFriendShare::ParseAnswer(const char* body, int length, int& type, int& error) {
    // An answer without a body is unusable, not a success.
    if (body == nullptr || length <= 0) {
        error = 3;
        return false;
    }
    // decode reads to the end of the text: a zero-terminated copy.
    char* text = static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(length) + 1, __FILE__, __LINE__));
    // The decoded buffer gets twice the body's length plus one byte.
    char* decoded = static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(length) * 2 + 1, __FILE__, __LINE__));
    if (text == nullptr || decoded == nullptr) {
        CVMem::Deallocate(text);
        CVMem::Deallocate(decoded);
        error = 3;
        return false;
    }
    std::memcpy(text, body, static_cast<size_t>(length));
    text[length] = '\0';
    int n = _tamsu_vi::decode(decoded, text);
    CVMem::Deallocate(text);
    // A negative decode result leaves an empty text, which then fails to parse and gives error 3.
    if (n < 0) n = 0;
    decoded[n] = '\0';
    unsigned count = 0;
    char* converted = _tamsu_vi::CVCMMap::Utf8ToAnsic(decoded, static_cast<unsigned>(n), count);
    CVMem::Deallocate(decoded);
    if (converted == nullptr) {
        // 102 marks a text that could not be converted; 3 marks the other failures.
        error = 102;
        return false;
    }
    cJSON* root = _tamsu_vi::cJSON_Parse(converted);
    _tamsu_vi::VFreeCountedBlock(converted);
    if (root == nullptr || root->type != _tamsu_vi::cJSON_Object) {
        _tamsu_vi::cJSON_Delete(root);
        error = 3;
        return false;
    }
    bool ok = true;
    double number;
    if (Number(root, "type", number)) type = ToInt(number);
    if (Number(root, "errno", number)) error = ToInt(number);
    // An answer carrying an error is still parsed: the caller reports the error but acknowledges
    // no location.
    if (error != 0) {
        _tamsu_vi::cJSON_Delete(root);
        return true;
    }
    // Held to the end, so friends, keys, share requests and state changes change together.
    CVMutexLock lock(m_mutex);
    CVString tm;
    if (Text(root, "tm", tm)) {
        // Only the first answer with a tm drops the friends, including those loaded from Fls.dat,
        // and reads "tout" and "fmax".
        if (m_strTm.Compare("000000") == 0) {
            m_strTm = tm;
            FreeFriends();
            if (Number(root, "tout", number)) {
                const double ms = number * 1000.0;
                // "tout" is in seconds: 60 gives 60000 ms, held between 0 and 2147483647.
                m_nOfflineTimeOut = ms >= 2147483647.0 ? 2147483647 : ms <= 0 ? 0 : static_cast<int32_t>(ms);
            }
            if (Number(root, "fmax", number)) m_nFriendLimit = ToInt(number);
        } else {
            m_strTm = tm;
        }
    }
    CVString id;
    if (Text(root, "id", id)) m_strUserKey = id;
    // "dtm" is in seconds and becomes the update interval in ms, held to the same range.
    if (Number(root, "dtm", number)) {
        const double ms = number * 1000.0;
        const int32_t interval = ms >= 2147483647.0 ? 2147483647 : ms <= 0 ? 0 : static_cast<int32_t>(ms);
        int result = 0;
        if (!m_nConfigFlag) {
            // Outside the config window the interval follows "dtm", and a running timer restarts
            // with it.
            if (interval != m_nUpdateInterval) {
                m_nUpdateInterval = interval;
                if (m_nKeepUpdate) {
                    CVTimer::KillTimer(kTimerId);
                    result = SetUpdateTimer();
                }
            }
        } else if (m_nUpdateInterval != 30000) {
            // Within 300000 ms of a config post the interval is forced to 30000; later the flag is
            // cleared and "dtm" is followed again. While the interval is already 30000 and the
            // flag set, "dtm" changes nothing.
            if (V_GetTickCount() - m_nConfigTick <= 300000u) {
                m_nUpdateInterval = 30000;
            } else {
                m_nConfigFlag = 0;
            }
            CVTimer::KillTimer(kTimerId);
            result = SetUpdateTimer();
        }
        // A nonzero timer result becomes the answer's error and the friend list is not read.
        if (result != 0) {
            error = result;
            ok = false;
        }
    }
    if (ok) {
        CVString wk;
        if (Text(root, "wk", wk)) m_strServerKey = wk;
        cJSON* fls = Item(root, "fls");
        // A missing or non-array "fls" gives no friends to update.
        const int size = fls != nullptr && fls->type == _tamsu_vi::cJSON_Array ? _tamsu_vi::cJSON_GetArraySize(fls) : 0;
        for (int i = 0; i < size; ++i) {
            cJSON* item = _tamsu_vi::cJSON_GetArrayItem(fls, i);
            if (item == nullptr || item->type != _tamsu_vi::cJSON_Object) continue;
            CVString friendId;
            // A friend's id that cannot be copied must not become the id "".
            if (!Text(item, "id", friendId) && Item(item, "id") != nullptr) continue;
            CVString sk;
            // A share key adds a share request, even for a friend kept under the id "".
            if (Text(item, "sk", sk)) {
                tagFSAddData add;
                add.id = friendId;
                add.key = sk;
                m_shareRequests.Add(add);
            }
            if (Number(item, "fst", number) && ToInt(number) != 0) {
                tagFSFstData change;
                change.id = friendId;
                change.fst = ToInt(number);
                m_stateChanges.Add(change);
                // A state change of 2 or more is only reported; the friend record is neither made
                // nor updated.
                if (change.fst >= 2) continue;
            }
            tagFSData* f = Friend(friendId);
            if (f == nullptr) continue;
            if (Number(item, "lon", number)) f->longitude = number;
            if (Number(item, "lat", number)) f->latitude = number;
            if (Number(item, "st", number)) {
                const int32_t st = StatusWord(number);
                // Low 16 bits are the status, high bits the share: 65539 (0x10003) gives status 3,
                // share 1.
                f->status = st & 0xFFFF;
                f->share = st >> 16;
                // Status 2 removes the friend and reports it as a state change of -1.
                if (f->status == 2) {
                    tagFSFstData change;
                    change.id = friendId;
                    change.fst = -1;
                    m_stateChanges.Add(change);
                    m_friends.RemoveKey(FriendKey(friendId));
                    _tamsu_vi::VDelete(f);
                    continue;
                }
                // A friend at 0,0 is shown with status 0 unless its status is 3 or 99; lon and lat
                // of this item are read before this test.
                if (f->longitude == 0 && f->latitude == 0 && f->status != 3 && f->status != 99) f->status = 0;
            }
            if (Number(item, "dir", number)) f->direction = static_cast<float>(number);
            if (Number(item, "speed", number)) f->speed = static_cast<float>(number);
            if (Number(item, "accuracy", number)) f->accuracy = static_cast<float>(number);
        }
    }
    _tamsu_vi::cJSON_Delete(root);
    // Friends updated before a later item fails stay updated.
    return ok;
}

}  // namespace _tamsu_framework
