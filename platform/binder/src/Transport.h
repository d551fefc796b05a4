// How binder traffic moves between processes on this host: length-prefixed
// frames over Unix stream sockets, one transaction per connection. The
// service manager listens on the path named by VI_BINDER_SOCKET; each
// serving process listens on that path plus "." and its process id.
#ifndef VI_PLATFORM_BINDER_TRANSPORT_H
#define VI_PLATFORM_BINDER_TRANSPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <binder/Parcel.h>
#include <utils/Errors.h>

namespace android {
namespace vi_binder {

// Environment variable naming the service manager's socket.
extern const char kSocketEnv[];

// Largest frame either side accepts (a binder transaction buffer is of
// this order); longer frames are refused unread.
constexpr uint32_t kMaxFrameBytes = 1u << 20;

// A peer that stalls in the middle of a frame is dropped after this long,
// so one stuck client cannot hold a pool thread for ever.
constexpr int kPeerTimeoutMs = 5000;

// Commands of the service manager's protocol (first int32 of a request).
enum : int32_t {
    kAddService = 1,    // name, socket path, object id, allowIsolated -> status
    kCheckService = 2,  // name -> status [, socket path, object id]
};

// The service manager's socket path, or empty when none is configured.
std::string serviceManagerPath();

// Whether path fits a Unix socket address.
bool socketPathFits(const std::string& path);

// A connected stream socket, or -1.
int connectTo(const std::string& path);

// A listening, non-blocking socket bound at path, or -1.
int listenOn(const std::string& path);

// Bounds how long reads and writes on fd may block.
void setPeerTimeout(int fd, int timeoutMs);

// Writes one frame; false when the peer is gone.
bool sendFrame(int fd, const uint8_t* bytes, size_t len);
bool sendFrame(int fd, const Parcel& parcel);

// Reads one frame into out: DEAD_OBJECT when the peer went away or stalled,
// BAD_VALUE when the frame is longer than kMaxFrameBytes.
status_t recvFrame(int fd, std::vector<uint8_t>* out);
status_t recvFrame(int fd, Parcel* out);

// Sends request and reads the answer on a fresh connection to path.
status_t roundTrip(const std::string& path, const Parcel& request, Parcel* answer);

}  // namespace vi_binder
}  // namespace android

#endif
