// Helpers of the long-link tests: bytes from a list, frames by hand, and a
// handler that records what the message layer tells it.
#ifndef TESTS_MAPAPP_APP_LONGLINKTESTSUPPORT_H
#define TESTS_MAPAPP_APP_LONGLINKTESTSUPPORT_H

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "longlink/LongLinkMsg.h"

namespace linktest {

using Bytes = std::vector<uint8_t>;

inline Bytes Of(const _tamsu_vi::SocketData& d) { return d.nLen > 0 ? Bytes(d.pData, d.pData + d.nLen) : Bytes(); }

// A frame of type with the given header bytes after the type and payload,
// its length field computed.
inline Bytes Frame(uint8_t type, const Bytes& head, const std::string& payload = "") {
    size_t n = 1 + head.size() + payload.size();
    Bytes f;
    f.reserve(n + 2);
    f.push_back(static_cast<uint8_t>(n & 0xFF));
    f.push_back(static_cast<uint8_t>(n >> 8));
    f.push_back(type);
    for (uint8_t b : head) f.push_back(b);
    for (char c : payload) f.push_back(static_cast<uint8_t>(c));
    return f;
}

// Header of types 6 to 12 from the server: module, request id, status.
inline Bytes Route(uint8_t module, uint16_t requestId, uint8_t status) {
    return {module, static_cast<uint8_t>(requestId & 0xFF), static_cast<uint8_t>(requestId >> 8), status};
}

struct Call {
    int status;
    int id;
    std::string data;
    int isPush;
    bool operator==(const Call& o) const {
        return status == o.status && id == o.id && data == o.data && isPush == o.isPush;
    }
};

// Records every handler call; thread-safe, since the engine calls handlers
// on the link thread.
struct Recorder {
    std::mutex mutex;
    std::vector<Call> calls;

    static int Handler(void* owner, _tamsu_framework::_ELongLinkStatus status, int id, const void* data, int len,
                       int isPush) {
        Recorder* r = static_cast<Recorder*>(owner);
        std::lock_guard<std::mutex> lock(r->mutex);
        std::string d = data != nullptr && len > 0 ? std::string(static_cast<const char*>(data), len) : "";
        r->calls.push_back({static_cast<int>(status), id, d, isPush});
        return 0;
    }
    std::vector<Call> Take() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Call> out;
        out.swap(calls);
        return out;
    }
};

}  // namespace linktest

#endif  // TESTS_MAPAPP_APP_LONGLINKTESTSUPPORT_H
