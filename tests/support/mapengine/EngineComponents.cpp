#include "EngineComponents.h"

#include "core/VComServer.h"
#include "core/VCommonMemCacheInterface.h"

namespace vitest {

using _tamsu_framework::CVComServer;
using _tamsu_framework::V_S_OK;
using _tamsu_framework::VComFactoryFunc;

namespace {

struct Registration {
    const char* clsid;
    VComFactoryFunc factory;
};

}  // namespace

bool RegisterEngineComponents() {
    static const Registration kComponents[] = {
        {_tamsu_framework::kCommonMemCacheClsid, _tamsu_framework::IVCommonMemCacheFactory::CreateInstance},
    };
    if (CVComServer::InitComServer() != V_S_OK) return false;
    bool ok = true;
    for (const Registration& r : kComponents) {
        if (r.clsid == nullptr) continue;
        ok = CVComServer::ComRegist(_tamsu_vi::CVString(r.clsid), r.factory) == V_S_OK && ok;
    }
    return ok;
}

}  // namespace vitest
