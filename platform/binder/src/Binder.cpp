/*
 * Holds the local binder plumbing. A plain IBinder reports no local object or interface, and
 * BBinder::transact rewinds data and reply around onTransact so that both are read from the start.
 */
#include <binder/Binder.h>

namespace android {

sp<IInterface> IBinder::queryLocalInterface(const String16& /*descriptor*/) { return nullptr; }

BBinder* IBinder::localBinder() { return nullptr; }

BBinder* BBinder::localBinder() { return this; }

status_t BBinder::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
    data.setDataPosition(0);
    status_t status = onTransact(code, data, reply, flags);
    if (reply) reply->setDataPosition(0);
    return status;
}

status_t BBinder::onTransact(uint32_t /*code*/, const Parcel& /*data*/, Parcel* /*reply*/, uint32_t /*flags*/) {
    return UNKNOWN_TRANSACTION;
}

}  // namespace android
