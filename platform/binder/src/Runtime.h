// Internals shared by the pieces of the binder stand-in: the proxy for an
// object in another process, and this process's table of published objects.
#ifndef VI_PLATFORM_BINDER_RUNTIME_H
#define VI_PLATFORM_BINDER_RUNTIME_H

#include <cstdint>
#include <string>
#include <vector>

#include <binder/IBinder.h>
#include <binder/Parcel.h>

namespace android {
namespace vi_binder {

// A transaction on the wire: object id, code and flags (int32 each), then
// the request parcel's bytes. The answer: status (int32), then the reply
// parcel's bytes.
constexpr size_t kRequestHeaderBytes = 3 * sizeof(int32_t);
constexpr size_t kReplyHeaderBytes = sizeof(int32_t);

// Stands for an object published by another process: every transact() is
// one connection to that process's socket.
class BpBinder : public IBinder {
public:
    BpBinder(std::string path, int32_t objectId);

    status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0) override;

private:
    ~BpBinder() override = default;

    const std::string mPath;  // socket of the serving process
    const int32_t mObjectId;  // the object's id in that process
};

// Makes binder reachable from other processes; fills in where. Opens this
// process's socket on first use.
status_t publish(const sp<IBinder>& binder, std::string* path, int32_t* objectId);

// Takes back what publish handed out (when registration failed).
void withdraw(int32_t objectId);

// The local object when (path, objectId) names one of ours, else null.
sp<IBinder> localObject(const std::string& path, int32_t objectId);

}  // namespace vi_binder
}  // namespace android

#endif
