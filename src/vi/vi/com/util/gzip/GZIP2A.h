// Whole-buffer compression for the map engine on top of zlib.
//
// UncompressGzip inflates a gzip body received by the HTTP client into a new
// buffer; UncompressGzipData and CompressGzip inflate and deflate whole
// buffers in the zlib format for the usage-log files. UncompressGzip is built
// on CGZIP2A, an in-memory gzip reader that accepts several members one after
// the other and returns data that is not gzip at all unchanged. A member that
// is corrupt, truncated or fails its CRC makes the whole call fail: partial
// output is never passed off as the body.
#ifndef VI_COM_UTIL_GZIP_GZIP2A_H
#define VI_COM_UTIL_GZIP_GZIP2A_H

#include <zlib.h>

namespace _tamsu_vi {

// Inflates len bytes of gzip (or plain) data. On success hands a new buffer
// (free it with CVMem::Deallocate; a zero byte follows the data) and its
// length to the caller and answers 1; otherwise answers 0 and leaves the
// out-parameters as they were.
int UncompressGzip(char* data, unsigned int len, char** out, unsigned int* outLen);
// zlib-format inflate into dst (*dstLen: room in, length out); 1 on success.
int UncompressGzipData(char* dst, unsigned int* dstLen, const char* src, unsigned int srcLen);
// zlib-format deflate into dst (*dstLen: room in, length out); 1 on success.
int CompressGzip(char* dst, unsigned int* dstLen, char* src, unsigned int srcLen);

class CGZIP2A {
public:
    // Keeps a pointer to the caller's bytes; the output grows in multiples of
    // block bytes. Nothing is allocated yet.
    CGZIP2A(unsigned char* data, int len, int block);
    // Frees the output unless it was handed out.
    ~CGZIP2A();

    CGZIP2A(const CGZIP2A&) = delete;
    CGZIP2A& operator=(const CGZIP2A&) = delete;

    // Inflates the whole input; 1 when every member was whole and correct
    // (or the input was not gzip), 0 otherwise.
    int Gzip();
    // Hands the output buffer and its length to the caller; answers 1.
    int RawOutData(char** out, unsigned int* len);

private:
    enum { kWindow = 4096 };

    // Next input byte, or -1 at the end of the input.
    int get_byte();
    // Four bytes, little-endian; sets the error on a short input.
    unsigned long getLong();
    // Reads a member header, or turns transparent for data that is not gzip.
    void check_header();
    // Up to n inflated bytes; 0 at the end, -1 on an error.
    int gzread(char* buf, int n);
    // Appends n bytes to the output; n, or -1 when it cannot grow.
    int write(const char* data, int n);
    int destroy();

    char* m_pOutBuf;  // output, capacity + 1 bytes, zero after the data
    unsigned int m_nOutLen;
    char* m_pFirstBlock;  // the first output block
    unsigned int m_nOutCap;
    z_stream m_zstream;
    int m_nErr;            // 0, 1 end of input, -1, -3 data error
    unsigned long m_nCrc;  // CRC-32 of the current member's output
    int m_bTransparent;    // the input is copied unchanged
    int m_bEOF;            // the input is used up
    int m_bStreamInit;     // m_zstream needs inflateEnd
    int m_bInMember;       // inside a member's deflate data
    unsigned char* m_pIn;  // the caller's bytes
    int m_nInLen;
    int m_nInPos;  // next byte not yet handed to zlib or the header reader
    int m_nBlock;  // growth step of the output
};

}  // namespace _tamsu_vi

#endif  // VI_COM_UTIL_GZIP_GZIP2A_H
