// The common memory cache component: the device and installation parameters
// that every server request of the map engine carries, and the
// phone-information suffix made from them that ends those URLs. Engine
// start-up hands it the parameters from Java; any component may change one
// later. One instance serves the process (class id kCommonMemCacheClsid,
// interface id kCommonMemCacheIid through the registry).
#ifndef FRAMEWORK_CORE_VCOMMONMEMCACHEINTERFACE_H
#define FRAMEWORK_CORE_VCOMMONMEMCACHEINTERFACE_H

#include "com/util/VBundle.h"
#include "core/VInterface.h"
#include "vos/VGeometry.h"
#include "vos/VString.h"

namespace _tamsu_framework {

using _tamsu_vi::CVBundle;
using _tamsu_vi::CVPoint;

// Class id of the factory and the id of the interface it hands out.
extern const char kCommonMemCacheClsid[];  // "tamsu_map_commonmemcache_0"
extern const char kCommonMemCacheIid[];    // "tamsu_map_commonmemcache_interface"

class IVCommonMemCacheInterface : public IVInterface {
public:
    // Replaces every parameter by a copy of params, completes "os", "im",
    // "screen_x", "screen_y", "dpi_x" and "dpi_y" from the device where
    // missing, and has the suffix rebuilt.
    virtual void Init(CVBundle& /*params*/) {}
    // Sets one parameter (integers as integers, float and double as such,
    // strings as strings) and has the suffix rebuilt; an empty key or an
    // empty string value is ignored.
    virtual void SetKey(CVString& /*key*/, int /*value*/) {}
    virtual void SetKey(CVString& /*key*/, unsigned long /*value*/) {}
    virtual void SetKey(CVString& /*key*/, CVString const& /*value*/) {}
    virtual void SetKey(CVString& /*key*/, unsigned short /*value*/) {}
    virtual void SetKey(CVString& /*key*/, float /*value*/) {}
    virtual void SetKey(CVString& /*key*/, double /*value*/) {}
    // out becomes the chosen suffix variant (full or short, raw or
    // URL-encoded values) followed by "&ctm=" and the time in milliseconds
    // since 1970; answers 1. The URL builder uses (1, 0).
    virtual int GetPhoneInfoUrl(CVString& /*out*/, int /*encoded*/, int /*shortForm*/) { return 0; }
    // out becomes the scrambled statistics tag of the device description
    // (with the location when withLocation is set); 1, or 0 when the digest
    // cannot be formed.
    virtual int GetSataInfo(CVString& /*out*/, int /*withLocation*/, CVPoint /*location*/) { return 0; }

protected:
    virtual ~IVCommonMemCacheInterface() = default;
};

// The factory registered under kCommonMemCacheClsid: for kCommonMemCacheIid
// it hands out the process's one cache (made on first use) with a reference
// added and answers V_S_OK; V_E_NOTIMPL for another id, a null out-pointer
// or when memory runs out.
class IVCommonMemCacheFactory {
public:
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_CORE_VCOMMONMEMCACHEINTERFACE_H
