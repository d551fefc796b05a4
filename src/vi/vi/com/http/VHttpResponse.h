// The parser of HTTP/1.1 answers: it takes the received bytes in arbitrary
// pieces, splits the status line, the header block and the body, decodes
// chunked bodies and records what the client needs (status, lengths, range,
// gzip). The socket task feeds it; the client reads the body out of it.
#ifndef VI_COM_HTTP_VHTTPRESPONSE_H
#define VI_COM_HTTP_VHTTPRESPONSE_H

#include "vos/VMaps.h"
#include "vos/VMutex.h"
#include "vos/VString.h"

namespace _tamsu_vi {

class CVHttpResponse {
public:
    // Errors of AppendData.
    enum {
        kErrNoMemory = -1,
        kErrSyntax = -5,  // bad header order or chunk syntax
        kErrLength = -6,  // bad length
    };

    CVHttpResponse();
    ~CVHttpResponse();

    CVHttpResponse(const CVHttpResponse&) = delete;
    CVHttpResponse& operator=(const CVHttpResponse&) = delete;

    // Forgets the answer; the buffers stay for reuse.
    void Reset();
    // Feeds received bytes; 0, or a negative error above.
    int AppendData(unsigned char* data, int len);
    // Looks the name up case-insensitively (the name is lower-cased in place).
    int GetHeader(CVString& name, CVString& value);
    // Whether the whole body has arrived. An answer with neither a length nor
    // chunking (and that may have a body) ends only when the peer closes.
    int IsBodyReadFinished();
    // Moves up to len body bytes out of the front of the buffer; -1 for bad
    // arguments, 0 when nothing is buffered.
    int ReadData(unsigned char* dst, int len);
    // Room for up to want body bytes at the end of the body buffer, so the
    // socket can receive straight into it: the pointer and the room (never
    // more than the announced length still missing); null when the header is
    // not complete, the body is chunked or memory runs out. Follow it with
    // CommitBodyData.
    unsigned char* GetBodyWriteSpace(int want, int& room);
    // Counts n bytes written into the space of GetBodyWriteSpace as received.
    int CommitBodyData(int n);
    // The peer closed the connection after the header.
    void SetPeerClosed() { m_bPeerClosed = 1; }
    // The body is delimited by the peer's close (no length, no chunking, a
    // status that may carry a body).
    int IsCloseDelimited() const;

    int IsStatusLineParsed() const { return m_bStatusParsed; }
    int IsHeaderComplete() const { return m_bHeaderComplete; }
    int GetStatus() const { return m_nStatus; }
    int IsChunked() const { return m_bChunked; }
    int IsGzip() const { return m_bGzip; }
    int GetContentLength() const { return m_nContentLength; }
    int GetRangeStart() const { return m_nRangeStart; }
    int GetRangeEnd() const { return m_nRangeEnd; }
    int GetRangeTotal() const { return m_nRangeTotal; }
    int GetBufferedLength() const { return m_nBuffered; }
    int GetReceivedLength() const { return m_nReceived; }
    int GetChunkError() const { return m_nChunkError; }
    // The lower-cased headers, for saving.
    const CVMapStringToString& GetHeaders() const { return m_mapHeaders; }

    static int V_isxdigit(char c);

private:
    int AppendHeaderData(unsigned char c);
    int AppendBodyData(const unsigned char* data, int len);
    int AppendChunkData(const unsigned char* data, int len);
    // Appends body bytes to the buffer (caller holds the mutex).
    int StoreBody(const unsigned char* data, int len);
    // Makes room for need buffered bytes (caller holds the mutex).
    bool GrowBody(long long need);
    void ParseStatusLine();
    // Stores the header lines; false when memory runs out.
    bool ParseHeaders();
    // Stores one header under its lower-cased name; false when memory runs out.
    bool StoreHeader(const char* name, const char* value);
    // The stored value of a lower-cased name, read in place; null when absent.
    const CVString* StoredHeader(const unsigned short* name);

    int m_bStatusParsed;
    int m_bHeaderComplete;
    int m_nStatus;
    int m_bChunked;
    int m_bGzip;
    int m_nContentLength;  // -1 when absent
    int m_nRangeStart;     // from "Content-Range", -1 when absent
    int m_nRangeEnd;
    int m_nRangeTotal;
    int m_nBuffered;                   // body bytes held, not yet read out
    int m_nReceived;                   // body bytes received in all
    CVMapStringToString m_mapHeaders;  // lower-cased names
    char* m_pHeaderText;               // always zero-terminated
    int m_nHeaderCap;
    int m_nHeaderLen;
    unsigned char* m_pBody;
    int m_nBodyCap;
    CVMutex m_mutex;  // body buffer and counts
    char m_szChunkSize[17];
    int m_nChunkDigits;
    int m_nChunkState;  // 1 .. 11
    int m_nChunkLeft;   // bytes left of the current chunk
    int m_nChunkError;  // 1 too many digits, 2 no digit, 3 missing line end, 5 bad state
    char* m_pTrailer;
    int m_nTrailerCap;
    int m_nTrailerLen;
    int m_nTrailerLineLen;
    int m_bPeerClosed;
};

}  // namespace _tamsu_vi

#endif  // VI_COM_HTTP_VHTTPRESPONSE_H
