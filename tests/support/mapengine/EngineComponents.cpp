/*
 * Registers the engine's component factories with the COM server by class id and lets a test
 * replace any of them. Overrides are registered first, and a built-in entry with the same id is
 * then skipped. The two view components are registered only when asked for.
 */
#include "EngineComponents.h"

#include "core/VComServer.h"
#include "core/VCommonMemCacheInterface.h"
#include "core/VDataStorage.h"
#include "core/VHttpClientPool.h"
#include "core/VNetWorkChannelInterface.h"
#include "core/VSysConfigInterface.h"
#include "core/VVersionUpdateInterface.h"
#include "data/VMapDataengineInterface.h"
#include "view/VMapbaseInterface.h"
#include "view/VStyleInterface.h"

namespace vitest {

using _tamsu_framework::CVComServer;
using _tamsu_framework::V_S_OK;
using _tamsu_framework::VComFactoryFunc;

namespace {

// A class id paired with the factory that creates its component.
struct Registration {
    const char* clsid;
    VComFactoryFunc factory;
};

}  // namespace

bool RegisterEngineComponents(const std::vector<ComponentOverride>& overrides, bool viewComponents) {
    static const Registration kComponents[] = {
        {VI_DATASTORAGE_SQLITE_CLSID, _tamsu_framework::IVDataStorageFactory::CreateInstance},
        {VI_DATASTORAGE_FILE_CLSID, _tamsu_framework::IVDataStorageFactory::CreateInstance},
        {VI_HTTPCLIENTPOOL_CLSID, _tamsu_framework::IVHttpClientPoolFactory::CreateInstance},
        {_tamsu_framework::kCommonMemCacheClsid, _tamsu_framework::IVCommonMemCacheFactory::CreateInstance},
        {VI_NETWORKCHANNEL_CLSID, _tamsu_framework::IVNetworkFactory::CreateInstance},
        {VI_VERSIONUPDATE_CLSID, _tamsu_framework::IVVersionUpdateFactory::CreateInstance},
        {VI_SYSCONFIG_CLSID, _tamsu_framework::IVSysConfigFactory::CreateInstance},
        {VI_MAPBASE_CLSID, _tamsu_framework::IVMapbaseFactory::CreateInstance},
    };
    // Components the view test doubles stand in for.
    static const Registration kViewComponents[] = {
        {VI_MAPDATA_CLSID, _tamsu_framework::IVMapDataengineFactory::CreateInstance},
        {VI_STYLE_CLSID, _tamsu_framework::IVStyleFactory::CreateInstance},
    };
    // If the COM server fails to start, nothing is registered and false is returned.
    if (CVComServer::InitComServer() != V_S_OK) return false;
    bool ok = true;
    for (const ComponentOverride& o : overrides) {
        // The registration call comes before && ok, so it runs even after an earlier failure; ok
        // then reports whether every registration succeeded.
        ok = CVComServer::ComRegist(_tamsu_vi::CVString(o.clsid), o.factory) == V_S_OK && ok;
    }
    auto registerUnlessOverridden = [&](const Registration& r) {
        for (const ComponentOverride& o : overrides) {
            // Ids are compared as CVString, and a match skips the built-in factory so that the
            // override's registration stands.
            if (_tamsu_vi::CVString(o.clsid) == _tamsu_vi::CVString(r.clsid)) return;
        }
        ok = CVComServer::ComRegist(_tamsu_vi::CVString(r.clsid), r.factory) == V_S_OK && ok;
    };
    for (const Registration& r : kComponents) registerUnlessOverridden(r);
    for (const Registration& r : kViewComponents) {
        // With viewComponents false, these two ids get no registration here unless an override
        // names them.
        if (viewComponents) registerUnlessOverridden(r);
    }
    return ok;
}

}  // namespace vitest
