// A binder object as callers see it: local (BBinder, in this process) or a
// proxy for an object in another process. transact() is the one call path.
#ifndef VI_PLATFORM_BINDER_IBINDER_H
#define VI_PLATFORM_BINDER_IBINDER_H

#include <cstdint>

#include <binder/IInterface.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>
#include <utils/String16.h>

namespace android {

class BBinder;
class Parcel;

class IBinder : public virtual RefBase {
public:
    IBinder() = default;

    // The interface this object implements under descriptor, when it is local
    // and implements it; null otherwise.
    virtual sp<IInterface> queryLocalInterface(const String16& descriptor);

    // Runs transaction code with the request data; the answer lands in reply
    // (which may be null when the caller wants none).
    virtual status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0) = 0;

    // This object as a local binder, or null for a proxy.
    virtual BBinder* localBinder();

protected:
    ~IBinder() override = default;
};

}  // namespace android

#endif
