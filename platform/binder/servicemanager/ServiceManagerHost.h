// The service manager stand-in: a name table that serving processes add to
// and clients look names up in, answering one request per connection on
// the socket path it is given. Runs as the servicemanager program; tests
// may run it on a thread.
#ifndef VI_PLATFORM_BINDER_SERVICEMANAGERHOST_H
#define VI_PLATFORM_BINDER_SERVICEMANAGERHOST_H

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include <binder/Parcel.h>
#include <utils/String16.h>

namespace android {

class ServiceManagerHost {
public:
    ServiceManagerHost();
    ~ServiceManagerHost();

    ServiceManagerHost(const ServiceManagerHost&) = delete;
    ServiceManagerHost& operator=(const ServiceManagerHost&) = delete;

    // Binds the socket at path. A leftover socket nobody answers on is
    // replaced; a live one is not. On failure says why in *error.
    bool start(const std::string& path, std::string* error);

    // Answers requests until requestStop(); then removes the socket.
    void run();

    // Makes run() return. Safe to call from a signal handler.
    void requestStop();

    // Number of names registered (for tests).
    size_t serviceCount() const;

private:
    void handle(int conn);
    void answer(const Parcel& request, Parcel* reply);

    struct Entry {
        std::string path;  // socket of the process serving it
        int32_t objectId;  // its id there
    };

    mutable std::mutex mLock;
    std::map<String16, Entry> mServices;  // by name

    int mListenFd;
    int mWakeRead;  // written by requestStop
    int mWakeWrite;
    std::string mPath;
};

}  // namespace android

#endif
