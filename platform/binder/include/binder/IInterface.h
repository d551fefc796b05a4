// Base of every binder interface: what queryLocalInterface hands back.
#ifndef VI_PLATFORM_BINDER_IINTERFACE_H
#define VI_PLATFORM_BINDER_IINTERFACE_H

#include <utils/RefBase.h>

namespace android {

class IInterface : public virtual RefBase {
public:
    IInterface() = default;

protected:
    ~IInterface() override = default;
};

}  // namespace android

#endif
