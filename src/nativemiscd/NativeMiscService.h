// The native misc service object: a local binder that answers the
// INativeMisc transactions. It keeps no state; the flag lives only in
// NVRAM file 43, opened and closed again by each call. Calls may run
// concurrently on the binder pool threads.
#ifndef NATIVEMISCD_NATIVEMISCSERVICE_H
#define NATIVEMISCD_NATIVEMISCSERVICE_H

#include <binder/Binder.h>

#include "INativeMisc.h"

class NativeMiscService : public android::BBinder, public INativeMisc {
public:
    NativeMiscService();

    // Itself for descriptor "NativeMisc", null for any other.
    android::sp<android::IInterface> queryLocalInterface(const android::String16& descriptor) override;

    // Answers codes 1 to 3 (PERMISSION_DENIED, with nothing done, when the
    // request's interface token is not "NativeMisc"; NOT_ENOUGH_DATA when an
    // argument is missing); every other code goes to BBinder.
    android::status_t onTransact(uint32_t code, const android::Parcel& data, android::Parcel* reply,
                                 uint32_t flags = 0) override;

    int32_t setFlag(int32_t value) override;
    int32_t getFlag() override;
    int32_t runSensorCalibration(int32_t value) override;

protected:
    ~NativeMiscService() override;
};

// The program: registers the service as "ZeqNativeMisc", starts the binder
// thread pool and joins it; answers 0 when the pool lets the thread go.
int nativemisc_main();

#endif
