// The long link's frames and their writer.
//
// Everything on the long link is a little-endian frame: a 2-byte length (the
// frame's size minus 2), a type byte and a type-dependent header (module,
// request id, status), then the payload. Server and engine must agree on it
// byte for byte. CLongLinkPack writes the frames the engine sends; the
// message layer (CLongLinkMsg) and the engine call it. It has no state.
#ifndef APP_BASE_LONGLINK_LONGLINKPACK_H
#define APP_BASE_LONGLINK_LONGLINKPACK_H

#include "vos/VLongLinkSocket.h"

namespace _tamsu_app {

using _tamsu_vi::SocketData;

enum _EProtoclType : int {
    PROTOCL_LOGIN = 1,            // to server: login text, 8-bit, zero-terminated
    PROTOCL_LOGIN_RES = 2,        // from server: JSON answer
    PROTOCL_HEART = 3,            // both ways
    PROTOCL_HEART_RES = 4,        // both ways
    PROTOCL_MESSAGE = 5,          // to server: a module's message
    PROTOCL_MESSAGE_TMPRES = 6,   // from server: status only
    PROTOCL_MESSAGE_RES = 7,      // from server: the answer
    PROTOCL_MESSAGE_RES_ACK = 8,  // to server: acknowledges a 7
    PROTOCL_PUSH = 9,             // from server: pushed bytes
    PROTOCL_PUSH_TMPRES = 10,     // to server: acknowledges a 9
    PROTOCL_PUSH_RES = 11,        // to server: a module's answer to a push
    PROTOCL_PUSH_RES_RES = 12,    // from server: acknowledges an 11
};

// Status byte of frames: 0 success (or a handler is registered), else failure.
enum _ELongLinkStatusCode : int {
    LONGLINK_CODE_OK = 0,
    LONGLINK_CODE_NO_HANDLER = 1,
};

// Header length by type byte (index 0 is no type); a frame shorter than its
// type's header is malformed.
constexpr int kLongLinkTypeCount = 13;
extern const unsigned char kLongLinkHeadLen[kLongLinkTypeCount];

// The value in little-endian byte order (the identity on the processors the
// system runs on); used for the length and request-id fields both ways.
unsigned short LongLinkGetLittleWord(unsigned short value);

class CLongLinkPack {
public:
    // Writes one frame of type into out (replacing what it held) and answers
    // 1; 0 with out empty for a type the engine does not send (2, 6, 7, 9,
    // 12 ...), a login or message without payload, or memory running out.
    // Login: data is UTF-16 text of len units, sent as 8-bit text plus a zero
    // byte. Hearts carry nothing but their type. Types 8 and 10 carry no
    // payload; 5 and 11 carry len bytes of data.
    int PackProtocl(SocketData& out, _EProtoclType type, const void* data, unsigned short len, int requestId,
                    unsigned char module, _ELongLinkStatusCode status);

private:
    int PackLogin(SocketData& out, const void* data, unsigned short len);
    int PackHeart(SocketData& out, _EProtoclType type);
    int PackMessage(SocketData& out, const void* data, unsigned short len, int requestId, unsigned char module);
    int PackMessageRes(SocketData& out, _EProtoclType type, const void* data, unsigned short len, int requestId,
                       unsigned char module, _ELongLinkStatusCode status);
};

}  // namespace _tamsu_app

#endif  // APP_BASE_LONGLINK_LONGLINKPACK_H
