// The common memory cache and the phone-information suffix.
#include "core/VCommonMemCacheEngine.h"

#include <cstdio>
#include <cstring>

#include "com/util/MD5.h"
#include "com/util/spatial/SpatialUtil.h"
#include "vos/VCMMap.h"
#include "vos/VDeviceAPI.h"
#include "vos/VMem.h"
#include "vos/VTime.h"

namespace _tamsu_framework {

using _tamsu_vi::CVBundleValue;
using _tamsu_vi::CVCMMap;
using _tamsu_vi::CVMem;
using _tamsu_vi::CVMutex;
using _tamsu_vi::CVMutexGuard;

// The registry ids of the cache's factory and interface, which the factory and QueryInterface
// compare against.
const char kCommonMemCacheClsid[] = "tamsu_map_commonmemcache_0";
const char kCommonMemCacheIid[] = "tamsu_map_commonmemcache_interface";

namespace {

// Guards the singleton pointer, so a last Release on one thread and a
// creation on another never meet a half-destroyed cache.
CVMutex& InstanceMutex() {
    // A function-local static, so the mutex is created the first time any caller needs it,
    // whatever order static objects are set up in.
    struct Holder {
        Holder() { mutex.Create(); }
        CVMutex mutex;
    };
    static Holder holder;
    return holder.mutex;
}

// Null until GetInstance makes the cache, and null again once the last Release destroys it.
CVCommonMemCacheEngine* s_pInstance = nullptr;

// The parameter's text, empty when missing or not a string.
CVString Value(const CVBundle& params, const char* key) {
    CVString* s = params.GetString(CVString(key));
    return s != nullptr ? *s : CVString();
}

// "&key=value" for each key, values URL-encoded when encode is set.
void AppendPairs(CVString& out, const CVBundle& params, const char* const* keys, size_t count, bool encode) {
    // Every key is written even when it is missing, so a bundle without "mb" still gives "&mb="
    // with an empty value and the order of the pairs never changes.
    for (size_t i = 0; i < count; ++i) {
        out += "&";
        out += keys[i];
        out += "=";
        CVString v = Value(params, keys[i]);
        out += encode ? CVCMMap::UrlEncode(v) : v;
    }
}

// The twelve keys of the full suffix, in the order they appear in it.
const char* const kFullKeys[] = {"mb",  "os",  "sv",  "im",    "imrand",   "net",
                                 "cpu", "glr", "glv", "resid", "deviceid", "channel"};
// The eight keys of the short suffix, all of them also in the full list.
const char* const kShortKeys[] = {"os", "sv", "im", "imrand", "net", "resid", "deviceid", "channel"};

}  // namespace

// ------------------------------------------------------------ the factory

VHRESULT IVCommonMemCacheFactory::CreateInstance(CVString const& iid, void** out) {
    if (out == nullptr || iid.Compare(kCommonMemCacheIid) != 0) return V_E_NOTIMPL;
    // The lock spans GetInstance and QueryInterface, so a last Release on another thread cannot
    // destroy the instance before the reference is added.
    CVMutexGuard lock(InstanceMutex());
    CVCommonMemCacheEngine* cache = CVCommonMemCacheEngine::GetInstance();
    if (cache == nullptr) return V_E_NOTIMPL;
    return cache->QueryInterface(iid, out);
}

// ------------------------------------------------------------- lifecycle

CVCommonMemCacheEngine::CVCommonMemCacheEngine() : m_bChanged(0), m_nRef(0) { m_mutex.Create(); }

CVCommonMemCacheEngine::~CVCommonMemCacheEngine() = default;

CVCommonMemCacheEngine* CVCommonMemCacheEngine::GetInstance() {
    CVMutexGuard lock(InstanceMutex());
    if (s_pInstance == nullptr) s_pInstance = _tamsu_vi::VNew<CVCommonMemCacheEngine>(1, __FILE__, __LINE__);
    return s_pInstance;
}

VHRESULT CVCommonMemCacheEngine::QueryInterface(CVString const& iid, void** out) {
    if (out == nullptr || iid.Compare(kCommonMemCacheIid) != 0) return V_E_NOTIMPL;
    // The reference is added before the pointer is handed out, so every successful QueryInterface
    // needs a matching Release.
    AddRef();
    *out = static_cast<IVCommonMemCacheInterface*>(this);
    return V_S_OK;
}

int CVCommonMemCacheEngine::AddRef() { return ++m_nRef; }

int CVCommonMemCacheEngine::Release() {
    CVMutexGuard lock(InstanceMutex());
    // A Release with no reference left changes nothing and answers 0, so an extra Release cannot
    // destroy the cache twice.
    if (m_nRef <= 0) return 0;
    int left = --m_nRef;
    if (left == 0) {
        // The singleton pointer is cleared only when it still names this object, so the next
        // GetInstance builds a fresh cache.
        if (s_pInstance == this) s_pInstance = nullptr;
        _tamsu_vi::VDelete(this);
    }
    return left;
}

// ------------------------------------------------------------ parameters

void CVCommonMemCacheEngine::Init(CVBundle& params) {
    // The device is asked outside the lock (the bridges call into Java);
    // the parameters are replaced in one step under it.
    CVBundle next(params);
    // The device is asked only when the caller gave no string, so values passed in from Java take
    // precedence over the device's.
    if (next.GetType(CVString("os")) != CVBundleValue::kString) {
        CVString os;
        if (_tamsu_vi::CVUtilsOS::GetOsVersion(os)) next.SetString(CVString("os"), os);
    }
    if (next.GetType(CVString("im")) != CVBundleValue::kString) {
        CVString im;
        if (_tamsu_vi::CVUtilsTelephony::GetUniqueID(im)) next.SetString(CVString("im"), im);
    }
    // Both screen sizes are replaced when either is below 1, keeping the width and height from a
    // single source.
    if (next.GetInt(CVString("screen_x")) < 1 || next.GetInt(CVString("screen_y")) < 1) {
        long x = 0, y = 0;
        if (_tamsu_vi::CVUtilsScreen::GetSystemMetrics(x, y)) {
            next.SetInt(CVString("screen_x"), static_cast<int>(x));
            next.SetInt(CVString("screen_y"), static_cast<int>(y));
        }
    }
    // One DPI value from the device fills both axes.
    if (next.GetInt(CVString("dpi_x")) <= 0 || next.GetInt(CVString("dpi_y")) <= 0) {
        float dpi = 0;
        if (_tamsu_vi::CVUtilsScreen::GetScreenDpi(dpi)) {
            next.SetInt(CVString("dpi_x"), static_cast<int>(dpi));
            next.SetInt(CVString("dpi_y"), static_cast<int>(dpi));
        }
    }
    CVMutexGuard lock(m_mutex);
    // Emptying m_fullRaw forces a rebuild, on top of m_bChanged, so no suffix built from the old
    // parameters survives.
    m_fullRaw.Empty();
    // The whole bundle is replaced, so parameters set earlier with SetKey but absent from params
    // are dropped.
    m_params = next;
    m_bChanged = 1;
}

template <typename Setter>
void CVCommonMemCacheEngine::SetUnderLock(const CVString& key, Setter set) {
    // An empty key returns before the lock is taken and leaves the changed flag alone.
    if (key.IsEmpty()) return;
    CVMutexGuard lock(m_mutex);
    set(m_params);
    m_bChanged = 1;
}

void CVCommonMemCacheEngine::SetKey(CVString& key, int value) {
    SetUnderLock(key, [&](CVBundle& b) { b.SetInt(key, value); });
}

void CVCommonMemCacheEngine::SetKey(CVString& key, unsigned long value) {
    // Values beyond the int range keep their size as a double.
    SetUnderLock(key, [&](CVBundle& b) { b.SetDouble(key, static_cast<double>(value)); });
}

void CVCommonMemCacheEngine::SetKey(CVString& key, CVString const& value) {
    // An empty string value is ignored, so the parameter keeps its earlier value rather than
    // becoming empty.
    if (value.IsEmpty()) return;
    SetUnderLock(key, [&](CVBundle& b) { b.SetString(key, value); });
}

void CVCommonMemCacheEngine::SetKey(CVString& key, unsigned short value) {
    SetUnderLock(key, [&](CVBundle& b) { b.SetInt(key, value); });
}

void CVCommonMemCacheEngine::SetKey(CVString& key, float value) {
    SetUnderLock(key, [&](CVBundle& b) { b.SetFloat(key, value); });
}

void CVCommonMemCacheEngine::SetKey(CVString& key, double value) {
    SetUnderLock(key, [&](CVBundle& b) { b.SetDouble(key, value); });
}

// ------------------------------------------------------------------ suffix

void CVCommonMemCacheEngine::RebuildVariants() {
    const size_t nFull = sizeof kFullKeys / sizeof kFullKeys[0];
    const size_t nShort = sizeof kShortKeys / sizeof kShortKeys[0];
    CVString screen;
    // Only the full variants carry the screen part, for example
    // "&screen=(1080,1920)&dpi=(480,480)"; a missing number reads as 0.
    screen.Format(VTEXT("&screen=(%d,%d)&dpi=(%d,%d)"), m_params.GetInt(CVString("screen_x")),
                  m_params.GetInt(CVString("screen_y")), m_params.GetInt(CVString("dpi_x")),
                  m_params.GetInt(CVString("dpi_y")));
    CVString variants[4];
    // Pass 0 fills variants 0 and 2 with raw values, and pass 1 fills 1 and 3 with URL-encoded
    // ones. Every variant starts with "&" and ends the pairs with "&ver=1".
    for (int encoded = 0; encoded < 2; ++encoded) {
        CVString& full = variants[encoded];
        AppendPairs(full, m_params, kFullKeys, nFull, encoded != 0);
        full += "&ver=1";
        full += screen;
        CVString& brief = variants[2 + encoded];
        AppendPairs(brief, m_params, kShortKeys, nShort, encoded != 0);
        brief += "&ver=1";
    }
    m_fullRaw = variants[0];
    m_fullEncoded = variants[1];
    m_shortRaw = variants[2];
    m_shortEncoded = variants[3];
}

int CVCommonMemCacheEngine::GetPhoneInfoUrl(CVString& out, int encoded, int shortForm) {
    {
        CVMutexGuard lock(m_mutex);
        // A rebuild runs on the first call, or after Init or SetKey has marked a change. Later
        // calls only copy the stored variant.
        if (m_fullRaw.IsEmpty() || m_bChanged) {
            RebuildVariants();
            m_bChanged = 0;
        }
        if (shortForm) {
            out = encoded ? m_shortEncoded : m_shortRaw;
        } else {
            out = encoded ? m_fullEncoded : m_fullRaw;
        }
    }
    // The time is read after the lock is released and on every call, so each URL gets its own
    // "ctm" value and the time is never cached.
    _tamsu_vi::tagVTimeStamp now{};
    _tamsu_vi::V_GetTimeMilliSecs(&now);
    char time[40];
    // A stamp of 12 seconds and 345 milliseconds gives "&ctm=12345".
    std::snprintf(time, sizeof time, "&ctm=%lld",
                  static_cast<long long>(now.seconds) * 1000 + static_cast<long long>(now.milliseconds));
    out += time;
    return 1;
}

int CVCommonMemCacheEngine::GetSataInfo(CVString& out, int withLocation, CVPoint location) {
    CVString text;
    {
        CVMutexGuard lock(m_mutex);
        // The text has the form "mb:…|os:…|sv:…|im:…" with each value URL-encoded, and it is read
        // under the lock so all four values come from one parameter set.
        text = "mb:";
        text += CVCMMap::UrlEncode(Value(m_params, "mb"));
        text += "|os:";
        text += CVCMMap::UrlEncode(Value(m_params, "os"));
        text += "|sv:";
        text += CVCMMap::UrlEncode(Value(m_params, "sv"));
        text += "|im:";
        text += CVCMMap::UrlEncode(Value(m_params, "im"));
    }
    // With a location, "|loc=" and the encoded "(x,y)" are appended outside the lock, since they
    // do not depend on the parameters.
    if (withLocation) {
        CVString loc;
        loc.Format(VTEXT("(%d,%d)"), location.x, location.y);
        text += "|loc=";
        text += CVCMMap::UrlEncode(loc);
    }
    CVString tag;
    // The digest text is scrambled by CharacterReplace before it reaches out; when no digest can
    // be formed, out is left untouched.
    if (!Md5AndBase64Encode(text, tag)) return 0;
    return CharacterReplace(tag, out);
}

int CVCommonMemCacheEngine::CharacterReplace(const CVString& in, CVString& out) const {
    if (in.IsEmpty()) return 1;
    static const char kDigits[] = "5172806394";
    CVString swapped(in);
    for (int i = 0; i < swapped.GetLength(); ++i) {
        // The string is worked through as 16-bit units, so characters outside ASCII pass through
        // unchanged.
        unsigned short c = swapped.GetAt(i);
        if (c >= 'a' && c <= 'z') {
            c = static_cast<unsigned short>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<unsigned short>(c - 'A' + 'a');
        } else if (c < 0x80 && c != 0) {
            const char* at = std::strchr(kDigits, static_cast<char>(c));
            // The partner is the digit five places on, wrapping round the table: '5' at index 0
            // becomes '0' at index 5, and '0' becomes '5' again.
            if (at != nullptr) c = static_cast<unsigned char>(kDigits[(at - kDigits + 5) % 10]);
        }
        swapped.SetAt(i, c);
    }
    out = swapped;
    return 1;
}

int Md5AndBase64Encode(const CVString& in, CVString& out) {
    // The byte copy comes from GetCString and is freed with CVMem::Deallocate on every path that
    // follows.
    char* bytes = _tamsu_vi::GetCString(in);
    if (bytes == nullptr) return 0;
    const size_t n = std::strlen(bytes);
    unsigned char hex[33] = {0};
    _tamsu_vi::MD5 md5;
    md5.MD5Check(hex, reinterpret_cast<unsigned char*>(bytes), static_cast<unsigned int>(n));
    // The zeroed 33-byte buffer must hold exactly 32 digits; anything else answers 0.
    if (std::strlen(reinterpret_cast<char*>(hex)) != 32) {
        CVMem::Deallocate(bytes);
        return 0;
    }
    char* base64 =
        static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>((n + 2) / 3 * 4 + 1), __FILE__, __LINE__));
    if (base64 == nullptr) {
        CVMem::Deallocate(bytes);
        return 0;
    }
    _tamsu_vi::encode(base64, bytes);
    CVMem::Deallocate(bytes);
    char digest[11];
    std::memcpy(digest, hex + 5, 10);
    digest[10] = 0;
    out = base64;
    out += digest;
    CVMem::Deallocate(base64);
    return 1;
}

}  // namespace _tamsu_framework
