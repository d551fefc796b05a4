// Local binder object: a service implements onTransact; transact() hands
// the request to it. Codes a service does not know end in the default
// onTransact, which answers UNKNOWN_TRANSACTION.
#ifndef VI_PLATFORM_BINDER_BINDER_H
#define VI_PLATFORM_BINDER_BINDER_H

#include <binder/IBinder.h>
#include <binder/Parcel.h>

namespace android {

class BBinder : public IBinder {
public:
    BBinder() = default;

    // Rewinds data, runs onTransact and rewinds reply for the caller.
    status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0) override;
    BBinder* localBinder() override;

protected:
    ~BBinder() override = default;

    virtual status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0);
};

}  // namespace android

#endif
