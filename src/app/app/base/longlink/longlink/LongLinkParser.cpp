/*
 * Turns the received byte stream into frames. ParserProtocl appends each piece to a growing buffer
 * and cuts out every frame its length field says is complete. ParserContent checks each frame's
 * header length, then hands module, request id, status and payload to the message layer, or the
 * login payload to the engine. A 0 from any check or from DispatchMseeage empties the buffer, so
 * the next piece is read as the start of a frame.
 */
#include "longlink/LongLinkParser.h"

#include <cstring>

#include "vos/VMem.h"

namespace _tamsu_app {

using _tamsu_vi::CVMem;

namespace {

// Read through memcpy because frames start at any offset; returned as int so that 0xFFFF + 2 gives
// 65537 instead of wrapping.
int ReadWord(const unsigned char* p) {
    unsigned short w;
    std::memcpy(&w, p, 2);
    return LongLinkGetLittleWord(w);
}

}  // namespace

// Until SetObject, heart and message frames are accepted and discarded, and login answers are
// ignored.
CLongLinkParser::CLongLinkParser()
    : m_pEngine(nullptr), m_pMsg(nullptr), m_pBuffer(nullptr), m_nLength(0), m_nCapacity(0) {}

CLongLinkParser::~CLongLinkParser() { CVMem::Deallocate(m_pBuffer); }

int CLongLinkParser::SetObject(CLongLinkLoginReceiver* engine, CLongLinkMsg* msg) {
    if (engine == nullptr || msg == nullptr) return 0;
    m_pEngine = engine;
    m_pMsg = msg;
    return 1;
}

int CLongLinkParser::ParserHost(const CVString& text, CVString& host, unsigned short& port) {
    int n = text.GetLength();
    if (n == 0) return 0;
    int colon = -1;
    for (int i = 0; i < n; ++i) {
        if (text.GetAt(i) == ':') {
            colon = i;
            break;
        }
    }
    // Splits at the first colon, so "host:" and ":80" are refused.
    if (colon <= 0 || colon == n - 1) return 0;
    host = text.Left(colon);
    // atoi of the 8-bit text: leading blanks, a sign, then digits.
    int i = colon + 1;
    while (i < n && (text.GetAt(i) == ' ' || (text.GetAt(i) >= 9 && text.GetAt(i) <= 13))) ++i;
    bool negative = false;
    if (i < n && (text.GetAt(i) == '+' || text.GetAt(i) == '-')) negative = text.GetAt(i++) == '-';
    unsigned int value = 0;
    for (; i < n && text.GetAt(i) >= '0' && text.GetAt(i) <= '9'; ++i) value = value * 10u + (text.GetAt(i) - '0');
    // Arithmetic is modulo 2^32, then cut to 16 bits: "h:70000" gives 4464, "h:-1" gives 65535 and
    // "h:x" gives 0, all answered 1.
    if (negative) value = 0u - value;
    port = static_cast<unsigned short>(value);
    return 1;
}

void CLongLinkParser::Drop() {
    CVMem::Deallocate(m_pBuffer);
    m_pBuffer = nullptr;
    m_nLength = 0;
    m_nCapacity = 0;
}

int CLongLinkParser::ParserProtocl(const void* data, int len, int more) {
    if (!more || data == nullptr || len < 1) return 1;
    if (len > m_nCapacity - m_nLength) {
        // Refuses growth past the int range instead of letting want overflow.
        if (m_nLength > 0x7FFFFFFF - len) {
            Drop();
            return 0;
        }
        int want = m_nLength + len;
        void* grown = CVMem::Reallocate(m_pBuffer, static_cast<unsigned long>(want));
        if (grown == nullptr) {
            Drop();
            return 0;
        }
        m_pBuffer = static_cast<unsigned char*>(grown);
        m_nCapacity = want;
    }
    std::memcpy(m_pBuffer + m_nLength, data, static_cast<size_t>(len));
    m_nLength += len;
    // Every complete frame in the buffer, in order; sizes in 32 bits so the
    // largest length fields do not wrap.
    int start = 0;
    // Example: the 4-byte piece 01 00 03 05 holds a 3-byte heart, which is handled, and one byte
    // of the next frame, which is moved to the front to wait.
    while (m_nLength - start >= 2) {
        int size = ReadWord(m_pBuffer + start) + 2;
        if (m_nLength - start < size) break;
        if (!ParserContent(m_pBuffer + start + 2, size - 2)) {
            Drop();
            return 0;
        }
        start += size;
    }
    if (start > 0) {
        m_nLength -= start;
        if (m_nLength > 0) std::memmove(m_pBuffer, m_pBuffer + start, static_cast<size_t>(m_nLength));
    }
    return 1;
}

int CLongLinkParser::ParserContent(const unsigned char* frame, int length) {
    // A length field of 0 gives length 0 here, a frame without even a type byte.
    if (frame == nullptr || length < 1) return 0;
    int type = frame[0];
    if (type < 1 || type >= kLongLinkTypeCount) return 0;
    // The table counts the length field, which frame lacks, hence the +2. A type 7 frame must have
    // type, module, 2-byte id and status, at least 5 bytes here.
    if (kLongLinkHeadLen[type] > length + 2) return 0;
    const unsigned char* p = frame + 1;
    int r = length - 1;
    switch (type) {
        case PROTOCL_LOGIN_RES:
            return ParserLoginRes(p, r);
        case PROTOCL_HEART:
        case PROTOCL_HEART_RES:
            return ParserHeart(static_cast<_EProtoclType>(type));
        case PROTOCL_MESSAGE_TMPRES:
        case PROTOCL_PUSH_RES_RES:
            return ParserMessageTmpRes(static_cast<_EProtoclType>(type), p, r);
        case PROTOCL_MESSAGE_RES:
            return ParserMessageRes(static_cast<_EProtoclType>(type), p, r);
        case PROTOCL_PUSH:
            return ParserPush(static_cast<_EProtoclType>(type), p, r);
        default:
            // Types only the engine sends.
            return 0;
    }
}

int CLongLinkParser::ParserLoginRes(const unsigned char* p, int r) {
    // An empty login answer is malformed; the engine's own result is not used.
    if (r < 1) return 0;
    if (m_pEngine != nullptr) m_pEngine->ParserLogin(p, r);
    return 1;
}

int CLongLinkParser::ParserHeart(_EProtoclType type) {
    return m_pMsg != nullptr ? m_pMsg->DispatchMseeage(type, 0, 0, 0, nullptr, 0) : 1;
}

int CLongLinkParser::ParserMessageTmpRes(_EProtoclType type, const unsigned char* p, int r) {
    if (r < 4) return 0;
    if (m_pMsg == nullptr) return 1;
    // After the type byte come the module, the request id (low byte first) and the status; any
    // further bytes are ignored.
    return m_pMsg->DispatchMseeage(type, ReadWord(p + 1), p[0], p[3], nullptr, 0);
}

int CLongLinkParser::ParserMessageRes(_EProtoclType type, const unsigned char* p, int r) {
    if (r < 4) return 0;
    if (m_pMsg == nullptr) return 1;
    return m_pMsg->DispatchMseeage(type, ReadWord(p + 1), p[0], p[3], r > 4 ? p + 4 : nullptr, r - 4);
}

int CLongLinkParser::ParserPush(_EProtoclType type, const unsigned char* p, int r) {
    if (r < 3) return 0;
    if (m_pMsg == nullptr) return 1;
    // Push frames have no status byte, so 0 is passed and the payload starts right after the
    // request id.
    return m_pMsg->DispatchMseeage(type, ReadWord(p + 1), p[0], 0, r > 3 ? p + 3 : nullptr, r - 3);
}

}  // namespace _tamsu_app
