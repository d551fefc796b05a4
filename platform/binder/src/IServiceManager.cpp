// The client side of the service manager: each call is one request to the
// servicemanager program on the socket named by VI_BINDER_SOCKET.
#include <binder/IServiceManager.h>

#include <string>

#include <binder/Binder.h>
#include <binder/Parcel.h>

#include "Runtime.h"
#include "Transport.h"

namespace android {

namespace {

class ServiceManagerProxy : public IServiceManager {
public:
    status_t addService(const String16& name, const sp<IBinder>& service, bool allowIsolated) override;
    sp<IBinder> checkService(const String16& name) const override;
};

status_t ServiceManagerProxy::addService(const String16& name, const sp<IBinder>& service, bool allowIsolated) {
    // Only local binders can be published; a proxy or a null service is rejected before anything
    // is sent.
    if (service == nullptr || service->localBinder() == nullptr) return BAD_VALUE;
    const std::string managerPath = vi_binder::serviceManagerPath();
    if (managerPath.empty()) return NO_INIT;

    std::string path;
    int32_t objectId = 0;
    // The object is published in this process first, which gives the socket path and id that the
    // manager records.
    status_t status = vi_binder::publish(service, &path, &objectId);
    if (status != NO_ERROR) return status;

    Parcel request;
    request.writeInt32(vi_binder::kAddService);
    request.writeString16(name);
    request.writeString16(String16(path.c_str()));
    request.writeInt32(objectId);
    request.writeInt32(allowIsolated ? 1 : 0);
    Parcel answer;
    status = vi_binder::roundTrip(managerPath, request, &answer);
    // The manager's status, when readable, replaces the transport status.
    if (status == NO_ERROR && answer.readInt32(&status) != NO_ERROR) status = DEAD_OBJECT;
    // Withdrawing on failure leaves no published object without a registered name.
    if (status != NO_ERROR) vi_binder::withdraw(objectId);
    return status;
}

sp<IBinder> ServiceManagerProxy::checkService(const String16& name) const {
    const std::string managerPath = vi_binder::serviceManagerPath();
    if (managerPath.empty()) return nullptr;
    Parcel request;
    request.writeInt32(vi_binder::kCheckService);
    request.writeString16(name);
    Parcel answer;
    if (vi_binder::roundTrip(managerPath, request, &answer) != NO_ERROR) return nullptr;
    int32_t status = 0;
    String16 path;
    int32_t objectId = 0;
    // A missing name, or a reply that lacks its path or id, answers null.
    if (answer.readInt32(&status) != NO_ERROR || status != NO_ERROR || answer.readString16(&path) != NO_ERROR ||
        answer.readInt32(&objectId) != NO_ERROR) {
        return nullptr;
    }
    const std::string socketPath = path.toUtf8();
    // When localObject finds the object among this process's own, that object is returned and
    // calls skip the socket. Any other object becomes a proxy.
    sp<IBinder> local = vi_binder::localObject(socketPath, objectId);
    if (local != nullptr) return local;
    return new vi_binder::BpBinder(socketPath, objectId);
}

}  // namespace

sp<IServiceManager> defaultServiceManager() {
    // Created on first call and shared by every caller. The proxy holds no state, as each call
    // reads the socket path again.
    static sp<IServiceManager> instance(new ServiceManagerProxy);
    return instance;
}

}  // namespace android
