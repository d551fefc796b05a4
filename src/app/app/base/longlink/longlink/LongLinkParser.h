// The long link's frame reader and the endpoint text reader.
//
// CLongLinkParser reassembles frames from the pieces the link socket hands
// over (any cut, several frames per piece), checks each against its type's
// header and passes it on: login answers to the login receiver (the engine),
// everything else to the message layer. It runs on the link thread only.
// A malformed frame answers 0 and drops every held byte; the socket then
// drops the connection, so the stream never goes on mid-frame.
#ifndef APP_BASE_LONGLINK_LONGLINKPARSER_H
#define APP_BASE_LONGLINK_LONGLINKPARSER_H

#include "longlink/LongLinkMsg.h"
#include "vos/VString.h"

namespace _tamsu_app {

using _tamsu_vi::CVString;

// Whoever reads login answers (the engine): the frame's payload and length.
class CLongLinkLoginReceiver {
public:
    virtual int ParserLogin(const void* data, int len) = 0;

protected:
    ~CLongLinkLoginReceiver() = default;
};

class CLongLinkParser {
public:
    CLongLinkParser();
    ~CLongLinkParser();
    CLongLinkParser(const CLongLinkParser&) = delete;
    CLongLinkParser& operator=(const CLongLinkParser&) = delete;

    // Where frames go; 0 (nothing stored) when either is null.
    int SetObject(CLongLinkLoginReceiver* engine, CLongLinkMsg* msg);
    // "host:port": 1 with host and the decimal port (kept in 16 bits); 0 for
    // an empty text or when the first colon is missing, first or last.
    static int ParserHost(const CVString& text, CVString& host, unsigned short& port);
    // Feeds one received piece. 1 when every complete frame was handled (or
    // more bytes are awaited; more 0, null data or len below 1 do nothing);
    // 0 for a malformed frame or memory running out, with the buffer emptied.
    int ParserProtocl(const void* data, int len, int more);
    // Checks and dispatches one frame given without its length field (L
    // bytes from the type byte on); 0 when malformed.
    int ParserContent(const unsigned char* frame, int length);
    // Bytes held for an unfinished frame.
    int GetHeldLength() const { return m_nLength; }

private:
    int ParserLoginRes(const unsigned char* p, int r);
    int ParserHeart(_EProtoclType type);
    int ParserMessageTmpRes(_EProtoclType type, const unsigned char* p, int r);
    int ParserMessageRes(_EProtoclType type, const unsigned char* p, int r);
    int ParserPush(_EProtoclType type, const unsigned char* p, int r);
    void Drop();

    CLongLinkLoginReceiver* m_pEngine;
    CLongLinkMsg* m_pMsg;
    // Reassembly buffer: bytes held and capacity.
    unsigned char* m_pBuffer;
    int m_nLength;
    int m_nCapacity;
};

}  // namespace _tamsu_app

#endif  // APP_BASE_LONGLINK_LONGLINKPARSER_H
