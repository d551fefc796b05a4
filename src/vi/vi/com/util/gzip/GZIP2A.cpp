// The in-memory gzip reader (RFC 1952) and the whole-buffer zlib helpers.
#include "com/util/gzip/GZIP2A.h"

#include <cstring>

#include "vos/VMem.h"

namespace _tamsu_vi {

namespace {

// zlib's state and window come from the engine's allocator like every other
// block, so that running out of memory there is handled the same way.
voidpf ZAlloc(voidpf, uInt items, uInt size) {
    return CVMem::Allocate(static_cast<unsigned long>(items) * size, __FILE__, __LINE__);
}
void ZFree(voidpf, voidpf block) { CVMem::Deallocate(block); }

}  // namespace

int UncompressGzip(char* data, unsigned int len, char** out, unsigned int* outLen) {
    if (len == 0 || data == nullptr || out == nullptr || outLen == nullptr) return 0;
    // CGZIP2A holds the length as an int, so longer inputs are refused here; the 0x7FFFFFF0 limit
    // is the same one write applies to the output.
    if (len > 0x7FFFFFF0u) return 0;
    // The 1024 becomes the first output block and the growth step, so the output capacity is
    // always a whole number of 1024-byte blocks.
    CGZIP2A reader(reinterpret_cast<unsigned char*>(data), static_cast<int>(len), 1024);
    if (!reader.Gzip()) return 0;
    // RawOutData takes the buffer away from the reader, so its destructor no longer frees it. On a
    // failure the destructor frees the partial output and the out-parameters stay untouched.
    return reader.RawOutData(out, outLen);
}

int UncompressGzipData(char* dst, unsigned int* dstLen, const char* src, unsigned int srcLen) {
    if (dst == nullptr || dstLen == nullptr || src == nullptr) return 0;
    // n carries the room in and the produced length out, and *dstLen is written back only on Z_OK.
    uLongf n = *dstLen;
    int rc = uncompress(reinterpret_cast<Bytef*>(dst), &n, reinterpret_cast<const Bytef*>(src), srcLen);
    if (rc != Z_OK) return 0;
    *dstLen = static_cast<unsigned int>(n);
    return 1;
}

int CompressGzip(char* dst, unsigned int* dstLen, char* src, unsigned int srcLen) {
    if (dst == nullptr || dstLen == nullptr || src == nullptr) return 0;
    uLongf n = *dstLen;
    int rc = compress(reinterpret_cast<Bytef*>(dst), &n, reinterpret_cast<const Bytef*>(src), srcLen);
    if (rc != Z_OK) return 0;
    *dstLen = static_cast<unsigned int>(n);
    return 1;
}

CGZIP2A::CGZIP2A(unsigned char* data, int len, int block)
    : m_pOutBuf(nullptr),
      m_nOutLen(0),
      m_pFirstBlock(nullptr),
      m_nOutCap(0),
      m_nErr(0),
      m_nCrc(0),
      m_bTransparent(0),
      m_bEOF(0),
      m_bStreamInit(0),
      m_bInMember(0),
      m_pIn(data),
      m_nInLen(len),
      m_nInPos(0),
      m_nBlock(block) {
    std::memset(&m_zstream, 0, sizeof m_zstream);
}

// The inflate state is ended before any output is freed. The first block is freed only through
// m_pFirstBlock, so a grown m_pOutBuf and the first block are each released exactly once.
CGZIP2A::~CGZIP2A() {
    destroy();
    if (m_pOutBuf != nullptr && m_pOutBuf != m_pFirstBlock) CVMem::Deallocate(m_pOutBuf);
    if (m_pFirstBlock != nullptr) CVMem::Deallocate(m_pFirstBlock);
}

int CGZIP2A::destroy() {
    if (m_bStreamInit) inflateEnd(&m_zstream);
    m_bStreamInit = 0;
    return 1;
}

int CGZIP2A::RawOutData(char** out, unsigned int* len) {
    if (out != nullptr) *out = m_pOutBuf;
    if (len != nullptr) *len = m_nOutLen;
    // When the handed-out buffer is still the first block, m_pFirstBlock is cleared so that the
    // destructor does not free the caller's buffer.
    if (m_pOutBuf == m_pFirstBlock) m_pFirstBlock = nullptr;
    m_pOutBuf = nullptr;
    m_nOutLen = 0;
    m_nOutCap = 0;
    return 1;
}

int CGZIP2A::get_byte() {
    // m_bEOF stays set from here on, and check_header reads it afterwards to tell a header cut
    // short by the end of the input.
    if (m_nInPos >= m_nInLen) {
        m_bEOF = 1;
        return -1;
    }
    return m_pIn[m_nInPos++];
}

// Little-endian: the bytes 78 56 34 12 give 0x12345678. A short read answers 0 and leaves the
// error in m_nErr for the caller to test.
unsigned long CGZIP2A::getLong() {
    unsigned long x = 0;
    for (int i = 0; i < 4; ++i) {
        int c = get_byte();
        if (c < 0) {
            m_nErr = Z_DATA_ERROR;
            return 0;
        }
        x |= static_cast<unsigned long>(c) << (8 * i);
    }
    return x;
}

void CGZIP2A::check_header() {
    int left = m_nInLen - m_nInPos;
    if (left >= 2 && m_pIn[m_nInPos] == 0x1F && m_pIn[m_nInPos + 1] == 0x8B) {
        m_nInPos += 2;
        int method = get_byte();
        int flags = get_byte();
        // flags is -1 when the input ended after the magic. The three high flag bits must be zero,
        // and the method must be deflate.
        if (method != Z_DEFLATED || flags < 0 || (flags & 0xE0) != 0) {
            m_nErr = Z_DATA_ERROR;
            return;
        }
        for (int i = 0; i < 6; ++i) get_byte();  // time, extra flags, system
        if (flags & 4) {                         // extra field
            int lo = get_byte();
            int hi = get_byte();
            if (lo >= 0 && hi >= 0) {
                int n = lo | (hi << 8);
                while (n-- > 0 && get_byte() >= 0) {
                }
            }
        }
        if (flags & 8) {  // file name
            int c;
            // Both string fields end at their zero byte or, when the input runs out, at -1.
            while ((c = get_byte()) > 0) {
            }
        }
        if (flags & 16) {  // comment
            int c;
            while ((c = get_byte()) > 0) {
            }
        }
        if (flags & 2) {  // header CRC
            get_byte();
            get_byte();
        }
        // Any of the skips that reached the end of the input leaves the header unfinished, which
        // counts as corrupt.
        m_nErr = m_bEOF ? Z_DATA_ERROR : Z_OK;
        return;
    }
    // Not gzip: the bytes stay where they are and are copied as they are.
    if (left > 0) m_bTransparent = 1;
    // An empty remainder, as after a last member that ends exactly at the end of the input, gives
    // Z_STREAM_END, so gzread then answers 0.
    m_nErr = left > 0 ? Z_OK : Z_STREAM_END;
}

int CGZIP2A::gzread(char* buf, int n) {
    // Errors are sticky: after a data or memory error every later call answers -1.
    if (m_nErr == Z_DATA_ERROR || m_nErr == Z_ERRNO) return -1;
    if (m_nErr == Z_STREAM_END) return 0;
    if (buf == nullptr || n <= 0) return 0;
    if (m_bTransparent) {
        int left = m_nInLen - m_nInPos;
        int c = n < left ? n : left;
        if (c > 0) std::memcpy(buf, m_pIn + m_nInPos, static_cast<size_t>(c));
        m_nInPos += c;
        if (c == 0) {
            m_bEOF = 1;
            m_nErr = Z_STREAM_END;
        }
        return c;
    }
    m_zstream.next_out = reinterpret_cast<Bytef*>(buf);
    m_zstream.avail_out = static_cast<uInt>(n);
    // start marks the first output byte not yet folded into m_nCrc.
    Bytef* start = m_zstream.next_out;
    while (m_zstream.avail_out > 0) {
        int left = m_nInLen - m_nInPos;
        if (left == 0) {
            m_bEOF = 1;
            // Input that ends inside a member is a truncated body.
            m_nErr = m_bInMember ? Z_DATA_ERROR : Z_STREAM_END;
            break;
        }
        // At most 4096 input bytes go to zlib per call. next_in is set again from m_nInPos each
        // pass, so m_nInPos must count only the bytes zlib consumed.
        uInt feed = static_cast<uInt>(left < kWindow ? left : kWindow);
        m_zstream.next_in = m_pIn + m_nInPos;
        m_zstream.avail_in = feed;
        int ret = inflate(&m_zstream, Z_NO_FLUSH);
        m_nInPos += static_cast<int>(feed - m_zstream.avail_in);
        // The member's trailer (CRC, then length) begins right at m_nInPos, because only the
        // consumed deflate bytes were counted.
        if (ret == Z_STREAM_END) {
            m_nCrc = crc32(m_nCrc, start, static_cast<uInt>(m_zstream.next_out - start));
            start = m_zstream.next_out;
            m_bInMember = 0;
            unsigned long stored = getLong();
            getLong();  // the stored length is not compared
            // The mask compares just 32 bits when unsigned long is wider.
            if (m_nErr == Z_OK && stored != (m_nCrc & 0xFFFFFFFFUL)) m_nErr = Z_DATA_ERROR;
            if (m_nErr != Z_OK) break;
            check_header();
            if (m_nErr != Z_OK || m_bTransparent) break;
            inflateReset(&m_zstream);
            m_nCrc = crc32(0L, Z_NULL, 0);
            m_bInMember = 1;
            continue;
        }
        if (ret != Z_OK) {
            // Z_MEM_ERROR becomes Z_ERRNO; every other failure is treated as corrupt data.
            m_nErr = ret == Z_MEM_ERROR ? Z_ERRNO : Z_DATA_ERROR;
            break;
        }
    }
    if (m_zstream.next_out > start) {
        m_nCrc = crc32(m_nCrc, start, static_cast<uInt>(m_zstream.next_out - start));
    }
    // Bytes already produced in this call are dropped, since the whole inflate fails anyway.
    if (m_nErr == Z_DATA_ERROR || m_nErr == Z_ERRNO) return -1;
    int produced = static_cast<int>(reinterpret_cast<char*>(m_zstream.next_out) - buf);
    // Data after the last member is copied as it is.
    if (produced == 0 && m_bTransparent) return gzread(buf, n);
    return produced;
}

int CGZIP2A::write(const char* data, int n) {
    if (n <= 0) return 0;
    // The sum is taken in 64 bits so that m_nOutLen + n cannot wrap.
    unsigned long long need = static_cast<unsigned long long>(m_nOutLen) + static_cast<unsigned int>(n);
    if (need > m_nOutCap) {
        unsigned long long block = static_cast<unsigned long long>(m_nBlock);
        // cap lies strictly above need, in whole blocks: with block 1024, need 1500 gives 2048 and
        // need 2048 gives 3072. Doubling from a capacity of 2048 gives 5120.
        unsigned long long cap = (need / block + 1) * block;
        // Grows at least twofold (in whole blocks) so large bodies are not
        // copied once per step.
        unsigned long long twice = (static_cast<unsigned long long>(m_nOutCap) * 2 / block + 1) * block;
        if (twice > cap) cap = twice;
        if (cap > 0x7FFFFFF0ULL) {
            cap = (need / block + 1) * block;
            if (cap > 0x7FFFFFF0ULL) return -1;
        }
        // One extra byte keeps room for the zero that always follows the data.
        char* grown = static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(cap + 1), __FILE__, __LINE__));
        if (grown == nullptr) return -1;
        if (m_nOutLen > 0) std::memcpy(grown, m_pOutBuf, m_nOutLen);
        std::memset(grown + m_nOutLen, 0, static_cast<size_t>(cap + 1 - m_nOutLen));
        // The first block is kept alive here and released by the destructor through m_pFirstBlock.
        if (m_pOutBuf != m_pFirstBlock) CVMem::Deallocate(m_pOutBuf);
        m_pOutBuf = grown;
        m_nOutCap = static_cast<unsigned int>(cap);
    }
    std::memcpy(m_pOutBuf + m_nOutLen, data, static_cast<size_t>(n));
    m_nOutLen += static_cast<unsigned int>(n);
    return n;
}

int CGZIP2A::Gzip() {
    // The call runs only once: an existing output buffer means Gzip has already run.
    if (m_pIn == nullptr || m_nInLen <= 0 || m_nBlock <= 0 || m_pOutBuf != nullptr) return 0;
    m_pFirstBlock = static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(m_nBlock) + 1, __FILE__, __LINE__));
    if (m_pFirstBlock == nullptr) return 0;
    std::memset(m_pFirstBlock, 0, static_cast<size_t>(m_nBlock) + 1);
    m_pOutBuf = m_pFirstBlock;
    m_nOutCap = static_cast<unsigned int>(m_nBlock);
    m_nOutLen = 0;

    std::memset(&m_zstream, 0, sizeof m_zstream);
    m_zstream.zalloc = ZAlloc;
    m_zstream.zfree = ZFree;
    // Raw inflate (negative window bits), because this class reads the gzip header and trailer
    // itself.
    if (inflateInit2(&m_zstream, -MAX_WBITS) != Z_OK) return 0;
    m_bStreamInit = 1;
    m_nCrc = crc32(0L, Z_NULL, 0);

    check_header();
    // m_bInMember is set only after a valid header. Without it, input that ends inside a member
    // would look like a clean end.
    if (m_nErr == Z_OK && !m_bTransparent) m_bInMember = 1;
    int ok = m_nErr == Z_DATA_ERROR ? 0 : 1;
    char window[kWindow];
    while (ok) {
        int n = gzread(window, kWindow);
        if (n < 0) {
            ok = 0;
            break;
        }
        if (n == 0) break;
        if (write(window, n) < 0) ok = 0;
    }
    // The inflate state is freed on success and on failure alike; the output stays until
    // RawOutData or the destructor.
    destroy();
    return ok;
}

}  // namespace _tamsu_vi
