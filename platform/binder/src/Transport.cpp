/*
 * Moves frames over Unix stream sockets: each frame is a four-byte length in host byte order
 * followed by that many bytes, and roundTrip opens a connection, sends one request frame, reads
 * one answer frame and closes. The send and receive loops retry after EINTR and after partial
 * transfers, and treat a closed peer or a timed-out call as failure.
 */
#include "Transport.h"

#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace android {
namespace vi_binder {

const char kSocketEnv[] = "VI_BINDER_SOCKET";

namespace {

bool fillAddress(const std::string& path, sockaddr_un* addr) {
    if (!socketPathFits(path)) return false;
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    // Copies the terminating NUL too; socketPathFits has already checked that it fits.
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool writeAll(int fd, const uint8_t* bytes, size_t len) {
    while (len > 0) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising
        // SIGPIPE.
        ssize_t n = ::send(fd, bytes, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

bool readAll(int fd, uint8_t* bytes, size_t len) {
    while (len > 0) {
        ssize_t n = ::recv(fd, bytes, len, 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the peer closed; a receive timeout set by setPeerTimeout also ends here as a
        // failure.
        if (n <= 0) return false;
        bytes += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string serviceManagerPath() {
    const char* path = std::getenv(kSocketEnv);
    return path ? std::string(path) : std::string();
}

bool socketPathFits(const std::string& path) {
    // The length stays below the size of sun_path so the NUL fits, and an embedded NUL is refused
    // because the address is read as a C string.
    return !path.empty() && path.size() < sizeof(sockaddr_un::sun_path) && path.find('\0') == std::string::npos;
}

int connectTo(const std::string& path) {
    sockaddr_un addr;
    if (!fillAddress(path, &addr)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int listenOn(const std::string& path) {
    sockaddr_un addr;
    if (!fillAddress(path, &addr)) return -1;
    // Non-blocking so that when several threads race for one connection, the losers' accept fails
    // instead of blocking.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) < 0 || ::listen(fd, 64) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void setPeerTimeout(int fd, int timeoutMs) {
    timeval tv;
    tv.tv_sec = timeoutMs / 1000;
    // 5000 ms gives 5 s and 0 us; 1500 ms gives 1 s and 500000 us.
    tv.tv_usec = (timeoutMs % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool sendFrame(int fd, const uint8_t* bytes, size_t len) {
    if (len > kMaxFrameBytes) return false;
    uint32_t size = static_cast<uint32_t>(len);
    uint8_t header[sizeof size];
    std::memcpy(header, &size, sizeof size);
    return writeAll(fd, header, sizeof header) && writeAll(fd, bytes, len);
}

bool sendFrame(int fd, const Parcel& parcel) { return sendFrame(fd, parcel.data(), parcel.dataSize()); }

status_t recvFrame(int fd, std::vector<uint8_t>* out) {
    uint8_t header[sizeof(uint32_t)];
    if (!readAll(fd, header, sizeof header)) return DEAD_OBJECT;
    uint32_t size;
    std::memcpy(&size, header, sizeof size);
    // Checked before resize, so a bogus length cannot allocate a large buffer.
    if (size > kMaxFrameBytes) return BAD_VALUE;
    out->resize(size);
    if (size > 0 && !readAll(fd, out->data(), size)) return DEAD_OBJECT;
    return NO_ERROR;
}

status_t recvFrame(int fd, Parcel* out) {
    std::vector<uint8_t> bytes;
    status_t status = recvFrame(fd, &bytes);
    if (status != NO_ERROR) return status;
    return out->setData(bytes.data(), bytes.size());
}

status_t roundTrip(const std::string& path, const Parcel& request, Parcel* answer) {
    int fd = connectTo(path);
    if (fd < 0) return DEAD_OBJECT;
    status_t status = sendFrame(fd, request) ? recvFrame(fd, answer) : DEAD_OBJECT;
    ::close(fd);
    return status;
}

}  // namespace vi_binder
}  // namespace android
