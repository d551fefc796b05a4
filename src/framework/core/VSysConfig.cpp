// The settings component and the migration of older settings files.
#include "core/VSysConfig.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "com/util/json/cJSON.h"
#include "core/VComServer.h"
#include "vos/VCMMap.h"
#include "vos/VFile.h"
#include "vos/VMem.h"
#include "vos/VTime.h"

namespace _tamsu_framework {

using _tamsu_vi::cJSON;
using _tamsu_vi::CVFile;
using _tamsu_vi::CVMem;

std::atomic<IVSysConfigInterface*> IVSysConfigInterface::s_pInstance{nullptr};

// ------------------------------------------------------------ the factory

VHRESULT IVSysConfigFactory::CreateInstance(CVString const& iid, void** out) {
    if (out == nullptr || iid.Compare(VI_SYSCONFIG_IID) != 0) return V_E_NOTIMPL;
    CVSysConfig* config = _tamsu_vi::VNew<CVSysConfig>(1, __FILE__, __LINE__);
    if (config == nullptr) return V_E_NOTIMPL;
    VHRESULT hr = config->QueryInterface(iid, out);
    if (hr != V_S_OK) {
        _tamsu_vi::VDelete(config);
        *out = nullptr;
    }
    return hr;
}

// ------------------------------------------------------------- lifecycle

CVSysConfig::CVSysConfig() : m_nRef(0), m_pStore(nullptr) {
    void* out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(VI_DATASTORAGE_FILE_CLSID), CVString(VI_DATASTORAGE_FILE_IID), &out) ==
        V_S_OK) {
        m_pStore = static_cast<IVDataStorageInterface*>(out);
    }
}

CVSysConfig::~CVSysConfig() {
    if (m_pStore != nullptr) m_pStore->Release();
}

VHRESULT CVSysConfig::QueryInterface(CVString const& iid, void** out) {
    if (out == nullptr || iid.Compare(VI_SYSCONFIG_IID) != 0) return V_E_NOTIMPL;
    AddRef();
    *out = static_cast<IVSysConfigInterface*>(this);
    s_pInstance.store(this);
    return V_S_OK;
}

int CVSysConfig::AddRef() { return ++m_nRef; }

int CVSysConfig::Release() {
    int left = --m_nRef;
    if (left == 0) {
        // A newer instance may be current by now; only this one's pointer
        // is taken away.
        IVSysConfigInterface* self = this;
        s_pInstance.compare_exchange_strong(self, nullptr);
        _tamsu_vi::VDelete(this);
    }
    return left;
}

// --------------------------------------------------------------- loading

int CVSysConfig::Load(CVString const& path, CVString const& name, CVString const& policy, int memCount, int fileCount,
                      int fileBytes, CVString const& oldFile) {
    if (path.IsEmpty() || m_pStore == nullptr) return 0;
    if (!m_pStore->Open(path, name, policy, memCount, fileCount, fileBytes)) return 0;
    if (!oldFile.IsEmpty()) (void)CSysConfigMan::LoadSysConfigMan(oldFile, this);
    return 1;
}

// ------------------------------------------------------------------ keys

template <typename Store>
int CVSysConfig::Replace(CVString& key, Store store) {
    if (m_pStore == nullptr) return 0;
    // The store keeps an entry that exists and still answers success, so a
    // removal that failed must fail the replacement.
    if (m_pStore->IsExist(key) && !m_pStore->Remove(key)) return 0;
    return store(key) ? 1 : 0;
}

int CVSysConfig::SetKey(CVString& key, int value) {
    return Replace(key, [&](CVString& k) { return m_pStore->SetKey(k, value); });
}
int CVSysConfig::SetKey(CVString& key, unsigned long value) {
    return Replace(key, [&](CVString& k) { return m_pStore->SetKey(k, value); });
}
int CVSysConfig::SetKey(CVString& key, CVString const& value) {
    return Replace(key, [&](CVString& k) {
        CVString copy(value);
        return m_pStore->SetKey(k, copy);
    });
}
int CVSysConfig::SetKey(CVString& key, unsigned short value) {
    return Replace(key, [&](CVString& k) { return m_pStore->SetKey(k, value); });
}
int CVSysConfig::SetKey(CVString& key, float value) {
    return Replace(key, [&](CVString& k) { return m_pStore->SetKey(k, value); });
}
int CVSysConfig::SetKey(CVString& key, double value) {
    return Replace(key, [&](CVString& k) { return m_pStore->SetKey(k, value); });
}
int CVSysConfig::SetKey(CVString& key, char* data, int length) {
    return Replace(key, [&](CVString& k) { return m_pStore->SetKey(k, data, length); });
}

int CVSysConfig::GetKey(CVString& key, int& value) { return m_pStore != nullptr && m_pStore->GetKey(key, value); }
int CVSysConfig::GetKey(CVString& key, unsigned long& value) {
    return m_pStore != nullptr && m_pStore->GetKey(key, value);
}
int CVSysConfig::GetKey(CVString& key, CVString& value) { return m_pStore != nullptr && m_pStore->GetKey(key, value); }
int CVSysConfig::GetKey(CVString& key, unsigned short& value) {
    return m_pStore != nullptr && m_pStore->GetKey(key, value);
}
int CVSysConfig::GetKey(CVString& key, float& value) { return m_pStore != nullptr && m_pStore->GetKey(key, value); }
int CVSysConfig::GetKey(CVString& key, double& value) { return m_pStore != nullptr && m_pStore->GetKey(key, value); }
int CVSysConfig::GetKey(CVString& key, char*& data, int& length) {
    return m_pStore != nullptr && m_pStore->GetKey(key, data, length);
}

namespace {

// Whether a value read back is the one written: bit for bit (a float that is
// not a number still equals itself), unsigned counters in the 32 bits kept.
template <typename T>
bool Same(T a, T b) {
    return memcmp(&a, &b, sizeof(T)) == 0;
}
bool Same(unsigned long a, unsigned long b) { return static_cast<uint32_t>(a) == static_cast<uint32_t>(b); }

// Writes value under key through target, keeping a running "all written".
// A write counts only when the value reads back: the store answers success
// for a key it kept when memory ran out while the old value was removed, and
// an older file must not be deleted over a value that never arrived.
template <typename T>
void Put(IVSysConfigInterface* target, const char* key, T value, bool& ok) {
    CVString k(key);
    T back{};
    if (!target->SetKey(k, value) || !target->GetKey(k, back) || !Same(back, value)) ok = false;
}

// Text values: an empty text cannot be stored, so its refusal is no failure.
void PutText(IVSysConfigInterface* target, const char* key, const CVString& value, bool& ok) {
    CVString k(key);
    if (value.IsEmpty()) {
        (void)target->SetKey(k, value);  // refused; takes an older value away as before
        return;
    }
    CVString back;
    if (!target->SetKey(k, value) || !target->GetKey(k, back) || back.Compare(value) != 0) ok = false;
}

// Text of code page 0, at most max bytes of it, from an older file. Text that
// converts to nothing is left out as an empty one is; text that could not be
// made for lack of memory is a failed write, so the older file stays.
void PutOlderText(IVSysConfigInterface* target, const char* key, const char* text, size_t max, bool& ok) {
    size_t len = strnlen(text, max);
    if (len > 0x7FFFFFF0u) len = 0x7FFFFFF0u;
    const int bytes = static_cast<int>(len);
    int bound = _tamsu_vi::CVCMMap::MultiByteToWideChar(0, text, bytes, nullptr, 0);
    if (bound <= 0) return;
    unsigned short* units = _tamsu_vi::VNew<unsigned short>(bound + 1, __FILE__, __LINE__);
    if (units == nullptr) {
        ok = false;
        return;
    }
    int n = _tamsu_vi::CVCMMap::MultiByteToWideChar(0, text, bytes, units, bound);
    units[n] = 0;
    CVString value(units);
    _tamsu_vi::VDelete(units);
    if (n > 0 && value.IsEmpty()) {
        ok = false;
        return;
    }
    PutText(target, key, value, ok);
}

}  // namespace

int CVSysConfig::Reset() {
    if (m_pStore == nullptr) return 0;
    static const struct {
        const char* key;
        int value;
    } kLeading[] = {{"locationType", 2}, {"comNum", 1},   {"bund", 4800},  {"cityid", 131},
                    {"flaxsend", 0},     {"flaxrecv", 0}, {"flaxsave", 0}, {"flaxnowifi", 0}};
    static const struct {
        const char* key;
        int value;
    } kTrailing[] = {{"firststart", 1},   {"appupdate", 0},   {"drivestytle", 3}, {"trafficopen", 0},
                     {"flsopen", 1},      {"favopen", 1},     {"hotkeyopen", 0},  {"hotkeypos", 0},
                     {"hotkeyclspos", 0}, {"olmapsdcard", 1}, {"albright", 0},    {"netiapid", -1}};
    bool ok = true;
    for (const auto& e : kLeading) Put(this, e.key, e.value, ok);
    _tamsu_vi::tagVTime now;
    _tamsu_vi::VTime_GetCurrentTime(&now);
    Put(this, "month", static_cast<unsigned long>(now.month), ok);
    for (const auto& e : kTrailing) Put(this, e.key, e.value, ok);
    PutText(this, "cityname", CVString(VTEXT("北京")), ok);
    return ok ? 1 : 0;
}

// ------------------------------------------------------------- migration

namespace {

int32_t LE32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

unsigned long U32(const uint8_t* p) { return static_cast<uint32_t>(LE32(p)); }

// The member name of object when it is a number, else null.
cJSON* Number(cJSON* object, const char* name) {
    cJSON* item = _tamsu_vi::cJSON_GetObjectItem(object, name);
    return item != nullptr && item->type == _tamsu_vi::cJSON_Number ? item : nullptr;
}

cJSON* Text(cJSON* object, const char* name) {
    cJSON* item = _tamsu_vi::cJSON_GetObjectItem(object, name);
    return item != nullptr && item->type == _tamsu_vi::cJSON_String && item->valuestring != nullptr ? item : nullptr;
}

// A JSON number as an unsigned 32-bit count: out-of-range values are cut to
// the range rather than converted with undefined results.
unsigned long Unsigned(const cJSON* item) {
    double v = item->valuedouble;
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 4294967295ul;
    return static_cast<unsigned long>(v);
}

}  // namespace

int CSysConfigMan::MigrateRecord(const uint8_t* b, IVSysConfigInterface* target) {
    static const struct {
        const char* key;
        uint16_t offset;
    } kLeading[] = {{"locationType", 64}, {"comNum", 68}, {"bund", 72}, {"x", 76}, {"y", 80},
                    {"level", 84},        {"cityid", 104}};
    static const char* const kFlow[] = {"flaxsend", "flaxrecv", "flaxsave", "flaxnowifi", "month"};  // from 108
    static const struct {
        const char* key;
        uint16_t offset;
    } kMiddle[] = {{"firststart", 128}, {"appupdate", 132}};
    static const struct {
        const char* key;
        uint16_t offset;
    } kTrailing[] = {{"comvermax", 156},    {"comvermid", 160}, {"comvermin", 164},  {"trafficopen", 168},
                     {"flsopen", 172},      {"favopen", 176},   {"hotkeyopen", 180}, {"hotkeypos", 184},
                     {"hotkeyclspos", 188}, {"albright", 192},  {"exitstatus", 204}};
    bool ok = true;
    for (const auto& f : kLeading) Put(target, f.key, static_cast<int>(LE32(b + f.offset)), ok);
    for (size_t i = 0; i < sizeof(kFlow) / sizeof(kFlow[0]); ++i) Put(target, kFlow[i], U32(b + 108 + 4 * i), ok);
    for (const auto& f : kMiddle) Put(target, f.key, static_cast<int>(LE32(b + f.offset)), ok);
    PutOlderText(target, "verno", reinterpret_cast<const char*>(b + 136), 20, ok);
    for (const auto& f : kTrailing) Put(target, f.key, static_cast<int>(LE32(b + f.offset)), ok);
    PutOlderText(target, "cityname", reinterpret_cast<const char*>(b + 216), 100, ok);
    Put(target, "rotation", static_cast<int>(LE32(b + 88)), ok);
    Put(target, "overlook", static_cast<int>(LE32(b + 92)), ok);
    Put(target, "mapmode", static_cast<int>(LE32(b + 100)), ok);
    Put(target, "firststart", 0, ok);
    return ok ? 1 : 0;
}

int CSysConfigMan::MigrateJson(const char* text, size_t length, IVSysConfigInterface* target) {
    char* copy = static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(length) + 1, __FILE__, __LINE__));
    if (copy == nullptr) return 0;
    memcpy(copy, text, length);
    copy[length] = 0;
    cJSON* root = _tamsu_vi::cJSON_Parse(copy);
    CVMem::Deallocate(copy);
    // Only text that is not JSON is damaged; a parse that ran out of memory
    // leaves the file for a later start.
    if (root == nullptr) return _tamsu_vi::cJSON_ParseFailedForMemory() ? 0 : -1;

    bool ok = true;
    auto integer = [&](const char* key, int fallback) {
        cJSON* item = Number(root, key);
        Put(target, key, item != nullptr ? item->valueint : fallback, ok);
    };
    auto integerWhenPresent = [&](const char* key) {
        if (cJSON* item = Number(root, key)) Put(target, key, item->valueint, ok);
    };
    auto count = [&](const char* key, bool always) {
        cJSON* item = Number(root, key);
        if (item != nullptr || always) Put(target, key, item != nullptr ? Unsigned(item) : 0ul, ok);
    };
    auto textWhenPresent = [&](const char* key) {
        if (cJSON* item = Text(root, key)) PutOlderText(target, key, item->valuestring, SIZE_MAX, ok);
    };

    integer("locationType", 2);
    integer("comNum", 1);
    integer("bund", 4800);
    cJSON* center = _tamsu_vi::cJSON_GetObjectItem(root, "center");
    if (center != nullptr && center->type == _tamsu_vi::cJSON_Object) {
        if (cJSON* x = Number(center, "x")) Put(target, "x", x->valueint, ok);
        if (cJSON* y = Number(center, "y")) Put(target, "y", y->valueint, ok);
    }
    cJSON* accuracy = Number(root, "floataccuracy");
    int a = accuracy != nullptr ? accuracy->valueint : 1000;
    Put(target, "floataccuracy", a, ok);
    // A scale of 0 or below would give an infinite or flipped map state.
    const float scale = a > 0 ? static_cast<float>(a) : 1000.0f;
    auto scaled = [&](const char* key, double fallback) {
        cJSON* item = Number(root, key);
        Put(target, key, static_cast<float>((item != nullptr ? item->valuedouble : fallback) / scale), ok);
    };
    scaled("level", 4000);
    scaled("rotation", 0);
    scaled("overlook", 0);
    integer("mapmode", 0);
    integer("cityid", 131);
    for (const char* key : {"flaxsend", "flaxrecv", "flaxsave", "flaxnowifi", "month"}) count(key, true);
    Put(target, "firststart", 0, ok);
    integer("appupdate", 0);
    textWhenPresent("verno");
    integer("comvermax", 2);
    integer("comvermid", 1);
    integer("comvermin", 0);
    integer("trafficopen", 0);
    integer("satefficopen", 0);
    integer("favopen", 1);
    for (const char* key : {"hotkeyopen", "hotkeypos", "hotkeyclspos", "albright", "exitstatus"}) integer(key, 0);
    textWhenPresent("cityname");
    textWhenPresent("versioncheck");
    for (const char* key : {"tutorial", "guidepage", "automatic3d"}) integerWhenPresent(key);
    int hand3d = 0;
    if (cJSON* own = Number(root, "hand3d")) {
        hand3d = own->valueint;
    } else if (cJSON* automatic = Number(root, "automatic3d")) {
        hand3d = automatic->valueint != 1 ? 1 : 0;
    }
    Put(target, "hand3d", hand3d, ok);
    integerWhenPresent("costalert");
    count("lastdelsatetime", false);
    integerWhenPresent("deleteoldofflinedata");
    count("offlineVersionTime", false);
    count("lastOfflineTipTime", false);
    integerWhenPresent("ResPackVersion");
    textWhenPresent("accountname");
    textWhenPresent("accountkquss");
    integerWhenPresent("placetemplate");
    integerWhenPresent("tipClickLoactionButton");
    integer("mapitsroute", 1);
    Put(target, "salepush", 1, ok);
    Put(target, "firststart", 0, ok);
    _tamsu_vi::cJSON_Delete(root);
    return ok ? 1 : 0;
}

int CSysConfigMan::LoadSysConfigMan(CVString const& oldFile, IVSysConfigInterface* target) {
    if (target == nullptr) return 0;
    CVFile file;
    if (!file.Open(oldFile, 1)) return 0;
    uint8_t record[kRecordSize];
    long length = file.GetLength();
    int result = 0;
    bool migrated = false;
    if (length == static_cast<long>(kRecordSize) && file.Read(record, 64) == 64 && LE32(record + 8) == kRecordMark &&
        file.Read(record + 64, kRecordSize - 64) == kRecordSize - 64) {
        file.Close();
        result = MigrateRecord(record, target);
        migrated = true;
    } else if (length > 0) {
        char* text = static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(length), __FILE__, __LINE__));
        if (text == nullptr) return 0;  // kept for a later start with more memory
        file.SeekToBegin();
        unsigned long got = file.Read(text, static_cast<unsigned long>(length));
        file.Close();
        int json = MigrateJson(text, got, target);
        CVMem::Deallocate(text);
        result = json > 0 ? 1 : 0;
        migrated = json >= 0;
    } else {
        file.Close();
    }
    // Deleted only after every value is written, so a failed write keeps the
    // older settings for the next start; a file that is not settings goes.
    if (result == 1 || !migrated) CVFile::Remove(oldFile.GetBuffer(0));
    return result;
}

}  // namespace _tamsu_framework
