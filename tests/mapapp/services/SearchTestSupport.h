// What the search tests share: a server answer parsed as the parsers receive
// it (UTF-8 JSON converted to code page 0, then cJSON), and the 8-bit text of
// a string for comparisons.
#ifndef VI_TESTS_MAPAPP_SERVICES_SEARCHTESTSUPPORT_H
#define VI_TESTS_MAPAPP_SERVICES_SEARCHTESTSUPPORT_H

#include <string>

#include "com/util/VBundle.h"
#include "com/util/json/cJSON.h"
#include "core/VComServer.h"
#include "core/VCommonMemCacheInterface.h"
#include "core/VDataStorage.h"
#include "core/VDataStorageInterface.h"
#include "core/VHttpClientPool.h"
#include "vos/VCMMap.h"
#include "vos/VMem.h"
#include "vos/VString.h"

namespace searchtest {

// The units of s as bytes (ASCII texts), "<none>" for null.
inline std::string Narrow(const _tamsu_vi::CVString* s) {
    if (s == nullptr) return "<none>";
    std::string out;
    for (int i = 0; i < s->GetLength(); ++i) out.push_back(static_cast<char>(s->GetAt(i)));
    return out;
}

inline std::string Narrow(const _tamsu_vi::CVString& s) { return Narrow(&s); }

// Empties the registry and registers what the sub-searches use: the stores,
// the client pool and the memory cache (without the map view, which these
// tests do not need). False when a registration failed.
inline bool RegisterSearchComponents() {
    using namespace _tamsu_framework;
    if (CVComServer::InitComServer() != V_S_OK) return false;
    const struct {
        const char* clsid;
        VComFactoryFunc factory;
    } kComponents[] = {
        {VI_DATASTORAGE_SQLITE_CLSID, IVDataStorageFactory::CreateInstance},
        {VI_DATASTORAGE_FILE_CLSID, IVDataStorageFactory::CreateInstance},
        {VI_HTTPCLIENTPOOL_CLSID, IVHttpClientPoolFactory::CreateInstance},
        {kCommonMemCacheClsid, IVCommonMemCacheFactory::CreateInstance},
    };
    bool ok = true;
    for (const auto& c : kComponents) ok = CVComServer::ComRegist(CVString(c.clsid), c.factory) == V_S_OK && ok;
    return ok;
}

// The memory cache (one reference, null when it cannot be made) with the
// phone information of a device on network 1, which every URL's suffix
// reads.
inline _tamsu_framework::IVCommonMemCacheInterface* PhoneInfoCache() {
    using namespace _tamsu_framework;
    void* out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(kCommonMemCacheClsid), CVString(kCommonMemCacheIid), &out) != V_S_OK ||
        out == nullptr) {
        return nullptr;
    }
    auto* cache = static_cast<IVCommonMemCacheInterface*>(out);
    _tamsu_vi::CVBundle phone;
    phone.SetString(CVString("net"), CVString("1"));
    cache->Init(phone);
    return cache;
}

// The answer as the parsers receive it; deleted with the holder.
class Answer {
public:
    explicit Answer(const std::string& utf8) {
        unsigned n = 0;
        char* text = _tamsu_vi::CVCMMap::Utf8ToAnsic(utf8.c_str(), static_cast<unsigned>(utf8.size()), n);
        m_root = text ? _tamsu_vi::cJSON_Parse(text) : nullptr;
        _tamsu_vi::VFreeCountedBlock(text);
    }
    ~Answer() { _tamsu_vi::cJSON_Delete(m_root); }
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;
    _tamsu_vi::cJSON* get() const { return m_root; }

private:
    _tamsu_vi::cJSON* m_root = nullptr;
};

}  // namespace searchtest

#endif  // VI_TESTS_MAPAPP_SERVICES_SEARCHTESTSUPPORT_H
