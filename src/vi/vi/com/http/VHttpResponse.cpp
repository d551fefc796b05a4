// Parsing HTTP/1.1 answers.
#include "com/http/VHttpResponse.h"

#include <cstring>

#include "vos/VMem.h"

namespace _tamsu_vi {

namespace {

// Header blocks and chunk trailers beyond these sizes are not answers this
// client can use; refusing them keeps a hostile peer from exhausting memory.
const int kMaxHeaderBytes = 1 << 20;
const int kMaxTrailerBytes = 1 << 16;

// The decimal number at s (digits only); -1 when there is none.
int DecimalAt(const char* s) {
    // Stops adding digits once the value passes 0x7FFFFFFF but still counts them. So "99999999999"
    // answers -1, as does text that starts with no digit. Leading blanks are not skipped.
    long long v = 0;
    int digits = 0;
    while (*s >= '0' && *s <= '9') {
        if (v <= 0x7FFFFFFF) v = v * 10 + (*s - '0');
        ++s;
        ++digits;
    }
    if (digits == 0 || v > 0x7FFFFFFF) return -1;
    return static_cast<int>(v);
}

// Whether the text holds needle (lower-case ASCII) in any ASCII case. Reads
// in place, so it cannot run out of memory.
bool Contains(const CVString& haystack, const char* needle) {
    const unsigned short* h = haystack;
    if (h == nullptr) return false;
    int n = 0;
    while (n < haystack.GetLength() && h[n] != 0) ++n;
    int m = static_cast<int>(std::strlen(needle));
    for (int i = 0; i + m <= n; ++i) {
        int k = 0;
        for (; k < m; ++k) {
            unsigned short c = h[i + k];
            // Only the haystack is folded to lower case, so needle must already be lower-case.
            if (c >= 'A' && c <= 'Z') c = static_cast<unsigned short>(c + ('a' - 'A'));
            if (c != static_cast<unsigned char>(needle[k])) break;
        }
        if (k == m) return true;
    }
    return false;
}

}  // namespace

CVHttpResponse::CVHttpResponse()
    : m_pHeaderText(nullptr),
      m_nHeaderCap(0),
      m_nHeaderLen(0),
      m_pBody(nullptr),
      m_nBodyCap(0),
      m_pTrailer(nullptr),
      m_nTrailerCap(0),
      m_nTrailerLen(0) {
    // The mutex must exist before Reset, which locks it.
    m_mutex.Create();
    Reset();
}

CVHttpResponse::~CVHttpResponse() {
    CVMem::Deallocate(m_pHeaderText);
    CVMem::Deallocate(m_pBody);
    CVMem::Deallocate(m_pTrailer);
}

int CVHttpResponse::V_isxdigit(char c) {
    return ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) ? 1 : 0;
}

// Clears the parse state but keeps the header, body and trailer blocks for reuse. Chunk state 1
// means reading the digits of a chunk size.
void CVHttpResponse::Reset() {
    m_mutex.Lock();
    m_bStatusParsed = 0;
    m_bHeaderComplete = 0;
    m_nStatus = 0;
    m_bChunked = 0;
    m_bGzip = 0;
    m_nContentLength = -1;
    m_nRangeStart = m_nRangeEnd = m_nRangeTotal = -1;
    m_nBuffered = 0;
    m_nReceived = 0;
    m_mapHeaders.RemoveAll();
    m_nHeaderLen = 0;
    if (m_pHeaderText != nullptr) m_pHeaderText[0] = 0;
    std::memset(m_szChunkSize, 0, sizeof m_szChunkSize);
    m_nChunkDigits = 0;
    m_nChunkState = 1;
    m_nChunkLeft = 0;
    m_nChunkError = 0;
    m_nTrailerLen = 0;
    m_nTrailerLineLen = 0;
    m_bPeerClosed = 0;
    m_mutex.Unlock();
}

int CVHttpResponse::GetHeader(CVString& name, CVString& value) {
    // Lowercases the caller's own string, because stored names are lower-case.
    name.MakeLower();
    if (name.IsEmpty()) return 0;
    const CVString* stored = StoredHeader(name);
    if (stored == nullptr) return 0;
    value = *stored;
    return value.GetLength() == stored->GetLength() ? 1 : 0;  // 0 when the copy ran out of memory
}

// Answers 1 only for a complete header with neither chunking nor Content-Length whose status may
// carry a body. Statuses 1xx, 204 and 304 never do.
int CVHttpResponse::IsCloseDelimited() const {
    if (!m_bHeaderComplete || m_bChunked || m_nContentLength != -1) return 0;
    if ((m_nStatus >= 100 && m_nStatus < 200) || m_nStatus == 204 || m_nStatus == 304) return 0;
    return 1;
}

int CVHttpResponse::IsBodyReadFinished() {
    if (!m_bHeaderComplete) return 0;
    // State 8 is reached on the CR of the blank line that ends the chunked body.
    if (m_bChunked) return m_nChunkState == 8 ? 1 : 0;
    // With no length and a status that carries no body, the read is finished at once. Otherwise it
    // waits until the peer closes.
    if (m_nContentLength == -1) return IsCloseDelimited() ? m_bPeerClosed : 1;
    return m_nContentLength == m_nReceived ? 1 : 0;
}

// Hands out buffered body bytes from the front and shifts the rest down. This runs under the mutex
// shared with the code that stores bytes. Answers the count, which is 0 when nothing is buffered.
int CVHttpResponse::ReadData(unsigned char* dst, int len) {
    if (len <= 0 || dst == nullptr) return -1;
    m_mutex.Lock();
    int n = m_nBuffered < len ? m_nBuffered : len;
    if (n > 0) {
        std::memcpy(dst, m_pBody, static_cast<size_t>(n));
        m_nBuffered -= n;
        if (m_nBuffered > 0) std::memmove(m_pBody, m_pBody + n, static_cast<size_t>(m_nBuffered));
    }
    m_mutex.Unlock();
    return n;
}

// Feeds header bytes one by one until the header completes, then passes the rest of the same block
// to the body. Example: 300 bytes holding a 200-byte header send 200 to AppendHeaderData and 100
// to AppendBodyData.
int CVHttpResponse::AppendData(unsigned char* data, int len) {
    if (len < 1 || data == nullptr) return kErrLength;
    int i = 0;
    if (!m_bHeaderComplete) {
        while (i < len && !m_bHeaderComplete) {
            int rc = AppendHeaderData(data[i]);
            if (rc < 0) return rc;
            ++i;
        }
    }
    if (i < len) return AppendBodyData(data + i, len - i);
    return 0;
}

int CVHttpResponse::AppendHeaderData(unsigned char c) {
    if (m_bHeaderComplete) return kErrSyntax;
    // Grows when the byte and its NUL would not fit, starting at 512 and doubling. A header that
    // would need more than kMaxHeaderBytes is refused as a syntax error.
    if (m_nHeaderLen + 2 > m_nHeaderCap) {
        int cap = m_nHeaderCap > 0 ? m_nHeaderCap * 2 : 512;
        if (cap > kMaxHeaderBytes) return kErrSyntax;
        char* grown = static_cast<char*>(CVMem::Reallocate(m_pHeaderText, static_cast<unsigned long>(cap)));
        if (grown == nullptr) return kErrNoMemory;
        m_pHeaderText = grown;
        m_nHeaderCap = cap;
    }
    m_pHeaderText[m_nHeaderLen++] = static_cast<char>(c);
    m_pHeaderText[m_nHeaderLen] = 0;
    // The status line is parsed at the first CRLF. The length of at least 3 means one byte must
    // come before it.
    if (!m_bStatusParsed && m_nHeaderLen >= 3 && m_pHeaderText[m_nHeaderLen - 2] == '\r' &&
        m_pHeaderText[m_nHeaderLen - 1] == '\n') {
        ParseStatusLine();
    }
    if (m_nHeaderLen >= 5 && std::memcmp(m_pHeaderText + m_nHeaderLen - 4, "\r\n\r\n", 4) == 0) {
        // A header that could not be stored would change how the body is read.
        if (!ParseHeaders()) return kErrNoMemory;
        m_bHeaderComplete = 1;
    }
    return 0;
}

void CVHttpResponse::ParseStatusLine() {
    m_bStatusParsed = 1;
    const char* line = m_pHeaderText;
    const char* end = std::strstr(line, "\r\n");
    int lineLen = end != nullptr ? static_cast<int>(end - line) : m_nHeaderLen;
    const char* blank = static_cast<const char*>(std::memchr(line, ' ', static_cast<size_t>(lineLen)));
    // No blank, or a blank that is the line's last byte, gives 404. Example: "HTTP/1.1 200 OK"
    // gives 200 from the digits after position 8.
    if (blank == nullptr || blank - line >= lineLen - 1) {
        m_nStatus = 404;
        return;
    }
    // The digits after the first blank, whether or not a reason follows.
    int status = DecimalAt(blank + 1);
    m_nStatus = status < 0 ? 404 : status;
}

bool CVHttpResponse::StoreHeader(const char* name, const char* value) {
    CVString key(name);
    CVString text(value);
    if (VConversionLost(name, key) || VConversionLost(value, text)) return false;
    if (key.IsEmpty()) return true;  // a name of no characters is not kept
    key.MakeLower();
    m_mapHeaders.SetAt(key, text);
    const CVString* stored = StoredHeader(key);
    // Compares the stored copy's length so that a copy that ran out of memory counts as a failure.
    return stored != nullptr && stored->GetLength() == text.GetLength();
}

const CVString* CVHttpResponse::StoredHeader(const unsigned short* name) {
    const unsigned short* key = nullptr;
    if (!m_mapHeaders.LookupKey(name, key)) return nullptr;
    return &m_mapHeaders[name];  // present: no association is made
}

bool CVHttpResponse::ParseHeaders() {
    // Skips the status line. Each following line runs to its CR; a line with no colon, or with the
    // colon as its first byte, is skipped. This includes the blank line at the end.
    const char* p = std::strstr(m_pHeaderText, "\r\n");
    if (p == nullptr) return true;
    p += 2;
    for (;;) {
        const char* cr = std::strchr(p, '\r');
        if (cr == nullptr) break;
        const char* colon = static_cast<const char*>(std::memchr(p, ':', static_cast<size_t>(cr - p)));
        if (colon != nullptr && colon > p) {
            int nameLen = static_cast<int>(colon - p);
            const char* v = colon + 1;
            while (v < cr && (*v == ' ' || *v == '\t')) ++v;
            int valueLen = static_cast<int>(cr - v);
            char* name =
                static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(nameLen) + 1, __FILE__, __LINE__));
            char* value =
                static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(valueLen) + 1, __FILE__, __LINE__));
            bool stored = name != nullptr && value != nullptr;
            if (stored) {
                std::memcpy(name, p, static_cast<size_t>(nameLen));
                name[nameLen] = 0;
                std::memcpy(value, v, static_cast<size_t>(valueLen));
                value[valueLen] = 0;
                stored = StoreHeader(name, value);
            }
            CVMem::Deallocate(name);
            CVMem::Deallocate(value);
            if (!stored) return false;
        }
        p = cr + 1;
        if (*p == '\n') ++p;
    }
    // The stored values are read in place: a copy could run out of memory.
    const CVString* value;
    if ((value = StoredHeader(VTEXT("transfer-encoding"))) != nullptr && Contains(*value, "chunked")) m_bChunked = 1;
    if ((value = StoredHeader(VTEXT("content-encoding"))) != nullptr && Contains(*value, "gzip")) m_bGzip = 1;
    if ((value = StoredHeader(VTEXT("content-length"))) != nullptr && !value->IsEmpty()) {
        char digits[16];
        int n = 0;
        // Takes up to 15 characters, masked to 7 bits, and DecimalAt reads the leading digits. A
        // value with no leading digit gives -1, which leaves the body close-delimited.
        for (int i = 0; i < value->GetLength() && n < 15; ++i) digits[n++] = static_cast<char>(value->GetAt(i) & 0x7F);
        digits[n] = 0;
        m_nContentLength = DecimalAt(digits);
    }
    if ((value = StoredHeader(VTEXT("content-range"))) != nullptr && !value->IsEmpty()) {
        char text[64];
        int n = 0;
        // Example: "bytes 0-499/1234" gives start 0, end 499 and total 1234. A missing blank, dash
        // or slash leaves its value -1.
        for (int i = 0; i < value->GetLength() && n < 63; ++i) text[n++] = static_cast<char>(value->GetAt(i) & 0x7F);
        text[n] = 0;
        const char* blank = std::strchr(text, ' ');
        const char* dash = std::strchr(text, '-');
        const char* slash = std::strchr(text, '/');
        m_nRangeStart = blank != nullptr ? DecimalAt(blank + 1) : -1;
        m_nRangeEnd = dash != nullptr ? DecimalAt(dash + 1) : -1;
        m_nRangeTotal = slash != nullptr ? DecimalAt(slash + 1) : -1;
    }
    return true;
}

// Keeps the block when need fits. Otherwise it doubles from 10240, or takes need when that is
// larger, then copies the buffered bytes into a new block and frees the old one.
bool CVHttpResponse::GrowBody(long long need) {
    if (need <= m_nBodyCap && m_pBody != nullptr) return true;
    if (need > 0x7FFFFFFF) return false;
    long long cap = m_nBodyCap > 0 ? static_cast<long long>(m_nBodyCap) * 2 : 10240;
    if (cap < need) cap = need;
    // When doubling would pass 0x7FFFFFFF, exactly need is used.
    if (cap > 0x7FFFFFFF) cap = need;
    unsigned char* grown =
        static_cast<unsigned char*>(CVMem::Allocate(static_cast<unsigned long>(cap), __FILE__, __LINE__));
    // On failure the old block and all buffered bytes are dropped.
    if (grown == nullptr) {
        CVMem::Deallocate(m_pBody);
        m_pBody = nullptr;
        m_nBodyCap = 0;
        m_nBuffered = 0;
        return false;
    }
    if (m_nBuffered > 0) std::memcpy(grown, m_pBody, static_cast<size_t>(m_nBuffered));
    CVMem::Deallocate(m_pBody);
    m_pBody = grown;
    m_nBodyCap = static_cast<int>(cap);
    return true;
}

// Lets the caller receive straight into the body block. The caller takes the space, writes at most
// room bytes, then calls CommitBodyData with the count. Chunked bodies get no space. Example:
// Content-Length 1000 with 900 received and want 500 gives room 100.
unsigned char* CVHttpResponse::GetBodyWriteSpace(int want, int& room) {
    room = 0;
    if (!m_bHeaderComplete || m_bChunked || want <= 0) return nullptr;
    if (m_nContentLength >= 0) {
        int missing = m_nContentLength - m_nReceived;
        if (missing <= 0) return nullptr;
        if (want > missing) want = missing;
    }
    m_mutex.Lock();
    unsigned char* space = nullptr;
    if (GrowBody(static_cast<long long>(m_nBuffered) + want)) {
        space = m_pBody + m_nBuffered;
        room = want;
    }
    m_mutex.Unlock();
    return space;
}

int CVHttpResponse::CommitBodyData(int n) {
    if (n < 0) return kErrLength;
    CVMutexLock body(m_mutex);
    // Refuses a count that does not fit in the block, such as more than the room handed out.
    if (m_pBody == nullptr || static_cast<long long>(m_nBuffered) + n > m_nBodyCap) return kErrLength;
    m_nBuffered += n;
    m_nReceived += n;
    return 0;
}

// Callers hold the mutex, so ReadData cannot move the bytes meanwhile.
int CVHttpResponse::StoreBody(const unsigned char* data, int len) {
    if (len <= 0) return 0;
    if (m_nBuffered > 0x7FFFFFFF - len) return kErrNoMemory;
    if (!GrowBody(static_cast<long long>(m_nBuffered) + len)) return kErrNoMemory;
    std::memcpy(m_pBody + m_nBuffered, data, static_cast<size_t>(len));
    m_nBuffered += len;
    m_nReceived += len;
    return 0;
}

int CVHttpResponse::AppendBodyData(const unsigned char* data, int len) {
    if (len < 0) return kErrLength;
    if (len == 0) return 0;
    if (m_bChunked) return AppendChunkData(data, len);
    m_mutex.Lock();
    // Bytes beyond the announced length belong to no answer.
    if (m_nContentLength >= 0) {
        int room = m_nContentLength - m_nReceived;
        // Example: length 1000, 990 received and 30 arriving. Then 10 are stored and 0 is
        // answered.
        if (len > room) len = room > 0 ? room : 0;
    }
    int rc = StoreBody(data, len);
    m_mutex.Unlock();
    return rc;
}

// Walks the chunked coding one state per byte. State 1 reads size digits, 2 the rest of the size
// line up to CR, 3 its LF, 4 the data, 5 and 6 the CRLF after the data, 9 to 11 the trailer lines,
// and 8 the final LF. The state persists across calls, so a block may end anywhere.
int CVHttpResponse::AppendChunkData(const unsigned char* data, int len) {
    int i = 0;
    while (i < len) {
        unsigned char c = data[i];
        switch (m_nChunkState) {
            case 1:
                if (V_isxdigit(static_cast<char>(c))) {
                    // A size of more than 16 hex digits is refused.
                    if (m_nChunkDigits >= 16) {
                        m_nChunkError = 1;
                        return kErrSyntax;
                    }
                    m_szChunkSize[m_nChunkDigits++] = static_cast<char>(c);
                    m_szChunkSize[m_nChunkDigits] = 0;
                    ++i;
                } else {
                    if (m_nChunkDigits == 0) {
                        m_nChunkError = 2;
                        return kErrSyntax;
                    }
                    unsigned long long size = 0;
                    for (int k = 0; k < m_nChunkDigits; ++k) {
                        char d = m_szChunkSize[k];
                        // Example: "1A" gives 1*16+10 = 26 bytes.
                        int v = (d >= '0' && d <= '9') ? d - '0' : (d >= 'a' && d <= 'f') ? d - 'a' + 10 : d - 'A' + 10;
                        size = size * 16 + static_cast<unsigned>(v);
                        if (size > 0x7FFFFFFFULL) {
                            // A chunk this large cannot be held: counted as too many digits.
                            m_nChunkError = 1;
                            return kErrSyntax;
                        }
                    }
                    m_nChunkLeft = static_cast<int>(size);
                    // The non-hex byte is not consumed here. State 2 skips it and anything else up
                    // to CR.
                    m_nChunkState = 2;
                }
                break;
            case 2:
                if (c == '\r') m_nChunkState = 3;
                ++i;
                break;
            case 3:
                // A size of 0 marks the last chunk and leads to the trailer. Bytes other than LF
                // are skipped.
                if (c == '\n') m_nChunkState = m_nChunkLeft == 0 ? 9 : 4;
                ++i;
                break;
            case 4: {
                // Stores as much of the chunk as this block holds. With 26 left and 10 given, it
                // stores 10 and leaves 16 in state 4.
                int n = len - i < m_nChunkLeft ? len - i : m_nChunkLeft;
                if (n > 0) {
                    // The mutex guards m_pBody against ReadData.
                    m_mutex.Lock();
                    int rc = StoreBody(data + i, n);
                    m_mutex.Unlock();
                    if (rc < 0) return rc;
                    i += n;
                    m_nChunkLeft -= n;
                }
                if (m_nChunkLeft == 0) m_nChunkState = 5;
                break;
            }
            case 5:
                if (c != '\r') {
                    m_nChunkError = 3;
                    return kErrSyntax;
                }
                m_nChunkState = 6;
                ++i;
                break;
            case 6:
                if (c != '\n') {
                    m_nChunkError = 3;
                    return kErrSyntax;
                }
                m_nChunkState = 1;
                m_nChunkDigits = 0;
                m_nChunkLeft = 0;
                m_szChunkSize[0] = 0;
                ++i;
                break;
            case 8:
                // LF ends the body and returns 0 without reading further bytes. Any other byte is
                // a syntax error.
                if (c == '\n') return 0;
                return kErrSyntax;
            case 9:
                if (c == '\r') {
                    if (m_nTrailerLineLen > 0) {
                        // The line's end is kept in the trailer text.
                        if (m_nTrailerLen + 2 >= m_nTrailerCap) {
                            // Grows from 512 by doubling plus three. A trailer that would need
                            // more than kMaxTrailerBytes is refused.
                            int cap = m_nTrailerCap > 0 ? m_nTrailerCap * 2 + 3 : 512;
                            if (cap > kMaxTrailerBytes) return kErrSyntax;
                            char* grown =
                                static_cast<char*>(CVMem::Reallocate(m_pTrailer, static_cast<unsigned long>(cap)));
                            if (grown == nullptr) return kErrNoMemory;
                            m_pTrailer = grown;
                            m_nTrailerCap = cap;
                        }
                        m_pTrailer[m_nTrailerLen++] = '\r';
                        m_pTrailer[m_nTrailerLen++] = '\n';
                        m_nTrailerLineLen = 0;
                        m_nChunkState = 10;
                        ++i;
                    } else {
                        // A CR at the start of a line is the blank line. It is left for state 11
                        // to consume.
                        m_nChunkState = 11;
                    }
                } else {
                    if (m_nTrailerLen + 1 >= m_nTrailerCap) {
                        int cap = m_nTrailerCap > 0 ? m_nTrailerCap * 2 + 3 : 512;
                        if (cap > kMaxTrailerBytes) return kErrSyntax;
                        char* grown =
                            static_cast<char*>(CVMem::Reallocate(m_pTrailer, static_cast<unsigned long>(cap)));
                        if (grown == nullptr) return kErrNoMemory;
                        m_pTrailer = grown;
                        m_nTrailerCap = cap;
                    }
                    m_pTrailer[m_nTrailerLen++] = static_cast<char>(c);
                    ++m_nTrailerLineLen;
                    ++i;
                }
                break;
            case 10:
                if (c != '\n') return kErrSyntax;
                m_nChunkState = 11;
                ++i;
                break;
            // At the start of a line, CR leads to the end and anything else begins a new trailer
            // line.
            case 11:
                if (c == '\r') {
                    m_nChunkState = 8;
                    ++i;
                } else {
                    m_nChunkState = 9;
                }
                break;
            default:
                m_nChunkError = 5;
                return kErrSyntax;
        }
    }
    return 0;
}

}  // namespace _tamsu_vi
