// The service manager: services publish themselves under a name, clients
// look them up. Here it is a separate program (servicemanager) reached over
// the Unix socket named by VI_BINDER_SOCKET.
#ifndef VI_PLATFORM_BINDER_ISERVICEMANAGER_H
#define VI_PLATFORM_BINDER_ISERVICEMANAGER_H

#include <binder/IBinder.h>
#include <binder/IInterface.h>
#include <utils/String16.h>

namespace android {

class IServiceManager : public IInterface {
public:
    // Publishes a local binder under name. NO_INIT when no service manager is
    // configured, DEAD_OBJECT when it cannot be reached.
    virtual status_t addService(const String16& name, const sp<IBinder>& service, bool allowIsolated = false) = 0;
    // The binder published under name, or null; does not wait.
    virtual sp<IBinder> checkService(const String16& name) const = 0;

protected:
    ~IServiceManager() override = default;
};

// The process's connection to the service manager (never null).
sp<IServiceManager> defaultServiceManager();

}  // namespace android

#endif
