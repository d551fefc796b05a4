/*
 * Carries out proxy transactions. Each call opens a new connection to the serving process's socket
 * and sends one frame: three int32s (object id, code, flags) followed by the request data. It then
 * reads one reply frame, whose first int32 is the remote status and whose rest becomes reply.
 */
#include <cstring>

#include <unistd.h>

#include "Runtime.h"
#include "Transport.h"

namespace android {
namespace vi_binder {

BpBinder::BpBinder(std::string path, int32_t objectId) : mPath(std::move(path)), mObjectId(objectId) {}

status_t BpBinder::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
    if (data.dataSize() > kMaxFrameBytes - kRequestHeaderBytes) return BAD_VALUE;
    std::vector<uint8_t> frame(kRequestHeaderBytes + data.dataSize());
    const int32_t header[3] = {mObjectId, static_cast<int32_t>(code), static_cast<int32_t>(flags)};
    std::memcpy(frame.data(), header, sizeof header);
    if (data.dataSize() > 0) {
        std::memcpy(frame.data() + kRequestHeaderBytes, data.data(), data.dataSize());
    }

    int fd = connectTo(mPath);
    if (fd < 0) return DEAD_OBJECT;
    std::vector<uint8_t> answer;
    status_t status = sendFrame(fd, frame.data(), frame.size()) ? recvFrame(fd, &answer) : DEAD_OBJECT;
    ::close(fd);
    // Any transport failure, or a reply too short for its status, answers DEAD_OBJECT.
    if (status != NO_ERROR) return DEAD_OBJECT;
    if (answer.size() < kReplyHeaderBytes) return DEAD_OBJECT;

    int32_t remoteStatus;
    std::memcpy(&remoteStatus, answer.data(), sizeof remoteStatus);
    if (reply) {
        reply->setData(answer.data() + kReplyHeaderBytes, answer.size() - kReplyHeaderBytes);
    }
    return remoteStatus;
}

}  // namespace vi_binder
}  // namespace android
