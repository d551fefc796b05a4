/*
 * Writes outgoing long-link frames. PackProtocl picks a writer by type, and each writer builds a
 * frame of exact size holding the length field, the type byte and, for routed types, the module
 * and 16-bit request id. The payload follows, and the frame is handed to out; every 0 answer
 * leaves out empty.
 */
#include "longlink/LongLinkPack.h"

#include <cstring>

#include "vos/VCMMap.h"
#include "vos/VMem.h"

namespace _tamsu_app {

using _tamsu_vi::CVCMMap;
using _tamsu_vi::CVMem;

// Each entry counts the 2-byte length field too. A message (5) is length, type, module and a
// 2-byte request id, 6 bytes; types with a status byte add one, 7.
const unsigned char kLongLinkHeadLen[kLongLinkTypeCount] = {0, 3, 3, 3, 3, 6, 7, 7, 7, 6, 7, 7, 7};

unsigned short LongLinkGetLittleWord(unsigned short value) {
    // Puts the low byte first, then copies into a native word. That is the identity on a
    // little-endian host and a swap on a big-endian one, so the same call serves writing and
    // reading.
    const unsigned char bytes[2] = {static_cast<unsigned char>(value & 0xFF), static_cast<unsigned char>(value >> 8)};
    unsigned short out;
    std::memcpy(&out, bytes, 2);
    return out;
}

namespace {

// Length, type, and for typed headers module and request id, into a zeroed
// frame of size bytes; the frame is at most 0xFFFF + 2 bytes long.
void WriteHead(unsigned char* frame, int size, _EProtoclType type) {
    // A 3-byte heart carries length 1; a message with 10 payload bytes is 16 bytes in all and
    // carries 14.
    unsigned short length = LongLinkGetLittleWord(static_cast<unsigned short>(size - 2));
    std::memcpy(frame, &length, 2);
    frame[2] = static_cast<unsigned char>(type);
}

void WriteRoute(unsigned char* frame, unsigned char module, int requestId) {
    frame[3] = module;
    // Request ids above 0xFFFF keep only their low 16 bits: 70000 goes out as 4464.
    unsigned short id = LongLinkGetLittleWord(static_cast<unsigned short>(requestId));
    std::memcpy(frame + 4, &id, 2);
}

// Stores the frame in out; 1 when the copy was made.
int Store(SocketData& out, unsigned char* frame, int size) {
    out.SetData(frame, size);
    // The frame is freed whether or not out took it; a short nLen is the only sign of failure.
    CVMem::Deallocate(frame);
    return out.nLen == size ? 1 : 0;
}

unsigned char* NewFrame(int size) {
    void* p = CVMem::Allocate(static_cast<unsigned long>(size), __FILE__, __LINE__);
    if (p != nullptr) std::memset(p, 0, static_cast<size_t>(size));
    return static_cast<unsigned char*>(p);
}

}  // namespace

int CLongLinkPack::PackProtocl(SocketData& out, _EProtoclType type, const void* data, unsigned short len, int requestId,
                               unsigned char module, _ELongLinkStatusCode status) {
    // Cleared first so that unsendable types and every other 0 answer leave out empty.
    out.SetData(nullptr, 0);
    switch (type) {
        case PROTOCL_LOGIN:
            return PackLogin(out, data, len);
        case PROTOCL_HEART:
        case PROTOCL_HEART_RES:
            return PackHeart(out, type);
        case PROTOCL_MESSAGE:
            return PackMessage(out, data, len, requestId, module);
        case PROTOCL_MESSAGE_RES_ACK:
        case PROTOCL_PUSH_TMPRES:
        case PROTOCL_PUSH_RES:
            return PackMessageRes(out, type, data, len, requestId, module, status);
        default:
            return 0;
    }
}

int CLongLinkPack::PackLogin(SocketData& out, const void* data, unsigned short len) {
    if (data == nullptr || len == 0) return 0;
    const unsigned short* text = static_cast<const unsigned short*>(data);
    // The first conversion only measures the 8-bit length. Size then adds the zero byte, which
    // NewFrame's zeroing supplies, and 3 header bytes: "ab" gives 2 bytes, a 6-byte frame and
    // length field 4.
    int bytes = CVCMMap::WideCharToMultiByte(0, text, len, nullptr, 0);
    // The length field must hold the bytes, the zero and the type.
    if (bytes < 1 || bytes + 2 > 0xFFFF) return 0;
    int size = bytes + 1 + 3;
    unsigned char* frame = NewFrame(size);
    if (frame == nullptr) return 0;
    CVCMMap::WideCharToMultiByte(0, text, len, reinterpret_cast<char*>(frame + 3), bytes);
    WriteHead(frame, size, PROTOCL_LOGIN);
    return Store(out, frame, size);
}

int CLongLinkPack::PackHeart(SocketData& out, _EProtoclType type) {
    unsigned char frame[3] = {0, 0, 0};
    WriteHead(frame, 3, type);
    out.SetData(frame, 3);
    return out.nLen == 3 ? 1 : 0;
}

int CLongLinkPack::PackMessage(SocketData& out, const void* data, unsigned short len, int requestId,
                               unsigned char module) {
    if (data == nullptr || len == 0) return 0;
    int size = static_cast<int>(len) + 6;
    // len + 4 must fit the length field, so payloads above 65531 bytes are refused.
    if (size - 2 > 0xFFFF) return 0;
    unsigned char* frame = NewFrame(size);
    if (frame == nullptr) return 0;
    WriteHead(frame, size, PROTOCL_MESSAGE);
    WriteRoute(frame, module, requestId);
    std::memcpy(frame + 6, data, len);
    return Store(out, frame, size);
}

int CLongLinkPack::PackMessageRes(SocketData& out, _EProtoclType type, const void* data, unsigned short len,
                                  int requestId, unsigned char module, _ELongLinkStatusCode status) {
    // Null data means no payload whatever len says; with the status byte the payload limit here is
    // 65530 bytes.
    if (data == nullptr) len = 0;
    int size = static_cast<int>(len) + 7;
    if (size - 2 > 0xFFFF) return 0;
    unsigned char* frame = NewFrame(size);
    if (frame == nullptr) return 0;
    WriteHead(frame, size, type);
    WriteRoute(frame, module, requestId);
    frame[6] = static_cast<unsigned char>(status);
    if (len > 0) std::memcpy(frame + 7, data, len);
    return Store(out, frame, size);
}

}  // namespace _tamsu_app
