// Building HTTP/1.1 requests.
#include "com/http/VHttpRequest.h"

#include <cstdlib>
#include <cstring>

#include "vos/VCMMap.h"
#include "vos/VFile.h"
#include "vos/VMem.h"

namespace _tamsu_vi {

namespace {

// A growing block of bytes made with CVMem.
class ByteText {
public:
    // Starts with no block and m_ok true. Once an append fails, every later append is ignored and
    // Take hands back null.
    ByteText() : m_p(nullptr), m_len(0), m_cap(0), m_ok(true) {}
    ~ByteText() { CVMem::Deallocate(m_p); }
    ByteText(const ByteText&) = delete;
    ByteText& operator=(const ByteText&) = delete;

    // Keeps a NUL after the last byte, so the block reads as a C string once it holds bytes. An n
    // of zero or less does nothing.
    void Append(const char* s, int n) {
        if (!m_ok || n <= 0) return;
        // Caps the text at 0x3FFFFFFF bytes so that m_len + n + 1 and the doubling below cannot
        // overflow an int. Past that cap the text is marked failed.
        if (m_len > 0x3FFFFFFF - n) {
            m_ok = false;
            return;
        }
        if (m_len + n + 1 > m_cap) {
            // Capacity starts at 256 and doubles until the bytes and the NUL fit. For example,
            // appending 300 bytes to an empty text goes 256, then 512.
            int cap = m_cap > 0 ? m_cap : 256;
            while (cap < m_len + n + 1) cap *= 2;
            // On failure m_p keeps the old block, which the destructor still frees.
            char* grown = static_cast<char*>(CVMem::Reallocate(m_p, static_cast<unsigned long>(cap)));
            if (grown == nullptr) {
                m_ok = false;
                return;
            }
            m_p = grown;
            m_cap = cap;
        }
        std::memcpy(m_p + m_len, s, static_cast<size_t>(n));
        m_len += n;
        m_p[m_len] = 0;
    }
    // s must be NUL-terminated.
    void Append(const char* s) { Append(s, static_cast<int>(std::strlen(s))); }
    // Appends the code-page-0 bytes of s.
    void Append(const CVString& s) {
        if (s.IsEmpty()) return;
        // The first call, with no buffer, asks for the byte count. The second call converts into a
        // block of that size plus one.
        int n = CVCMMap::WideCharToMultiByte(0, s, s.GetLength(), nullptr, 0);
        if (n <= 0) return;
        char* tmp = static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(n) + 1, __FILE__, __LINE__));
        if (tmp == nullptr) {
            m_ok = false;
            return;
        }
        n = CVCMMap::WideCharToMultiByte(0, s, s.GetLength(), tmp, n);
        // Appends as many bytes as the second conversion reports.
        Append(tmp, n);
        CVMem::Deallocate(tmp);
    }
    // Hands the bytes over (null when empty or out of memory).
    char* Take(int& len) {
        // After a failure the block stays with the text and the destructor frees it.
        if (!m_ok) {
            len = 0;
            return nullptr;
        }
        // Ownership passes to the caller, who frees the block with CVMem::Deallocate. A text that
        // never got bytes gives null with len 0.
        char* p = m_p;
        len = m_len;
        m_p = nullptr;
        m_len = m_cap = 0;
        return p;
    }
    bool ok() const { return m_ok; }

private:
    char* m_p;
    int m_len;
    int m_cap;
    bool m_ok;
};

// Code-page-0 bytes of s as a NUL-terminated CVMem block (empty text for an
// empty string); null when memory runs out.
char* ToBytes(const CVString& s, int& len) {
    len = 0;
    int n = s.IsEmpty() ? 0 : CVCMMap::WideCharToMultiByte(0, s, s.GetLength(), nullptr, 0);
    if (n < 0) n = 0;
    // Always allocates at least one byte, so an empty string yields a non-null "" with len 0. Null
    // comes only from a failed allocation.
    char* p = static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(n) + 1, __FILE__, __LINE__));
    if (p == nullptr) return nullptr;
    if (n > 0) n = CVCMMap::WideCharToMultiByte(0, s, s.GetLength(), p, n);
    p[n] = 0;
    len = n;
    return p;
}

// Copies the part [from, from + n) of a piece that occupies [at, at + n) of
// the whole request into buf (which stands for [offset, offset + size)).
int CopyPiece(unsigned char* buf, int offset, int size, long long at, const char* piece, int n) {
    // Example: offset 100, size 50, a piece at 120 with n 10. Then begin is 120 and end is 130, so
    // 10 bytes go from piece+0 to buf+20. A piece wholly outside the window copies nothing and
    // answers 0.
    long long begin = at > offset ? at : offset;
    // The sums are taken in long long so that at + n and offset + size cannot overflow.
    long long end = at + n < static_cast<long long>(offset) + size ? at + n : static_cast<long long>(offset) + size;
    if (end <= begin) return 0;
    std::memcpy(buf + (begin - offset), piece + (begin - at), static_cast<size_t>(end - begin));
    return static_cast<int>(end - begin);
}

// Reads leading digits only, at most ten, and clamps to 0x7FFFFFFF; no digits gives 0. Example:
// "99999999999" reads "9999999999" and answers 2147483647.
int ParseDecimal(const char* s) {
    long long v = 0;
    int digits = 0;
    while (*s >= '0' && *s <= '9' && digits < 10) {
        v = v * 10 + (*s - '0');
        ++s;
        ++digits;
    }
    return v > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(v);
}

// Copies src into dst so that dst iterates in the same order: the map
// lists the newest entry of a bucket first, so entries go in last to first.
void CopyInOrder(const CVMapStringToString& src, CVMapStringToString& dst) {
    int n = src.GetCount();
    if (n <= 0) return;
    // When either array cannot be made, dst gets nothing.
    CVString* names = VNew<CVString>(n, __FILE__, __LINE__);
    CVString* values = VNew<CVString>(n, __FILE__, __LINE__);
    if (names != nullptr && values != nullptr) {
        int i = 0;
        VPOSITION pos = src.GetStartPosition();
        while (pos != nullptr && i < n) {
            src.GetNextAssoc(pos, names[i], values[i]);
            ++i;
        }
        while (i-- > 0) dst.SetAt(names[i], values[i]);
    }
    if (names != nullptr) VDelete(names);
    if (values != nullptr) VDelete(values);
}

// The part at pos (null for an empty entry) and its name; pos moves on.
CVHttpPost::BinDataInfo* NextPart(const CVMapStringToPtr& parts, VPOSITION& pos, CVString& name) {
    void* value = nullptr;
    parts.GetNextAssoc(pos, name, value);
    return static_cast<CVHttpPost::BinDataInfo*>(value);
}

// The start of a form-data part's head, up to and with its quoted name.
void AppendPartName(ByteText& out, bool first, const CVString& name) {
    // Each part after the first starts with CRLF, which ends the previous part's content before
    // the boundary line.
    if (!first) out.Append("\r\n");
    out.Append("--");
    out.Append(CVHttpPost::kBoundary);
    out.Append("\r\nContent-Disposition: form-data; name=\"");
    out.Append(name);
}

// The form fields in the order they were added; in the map's order when
// that list missed one (memory ran out while adding).
class FieldWalk {
public:
    // m_ordered is declared before m_pos, so it is already set when m_pos's initializer reads it.
    FieldWalk(const CVMapStringToString& fields, const CVArray<CVString>& order)
        : m_fields(fields),
          m_order(order),
          m_ordered(order.GetSize() == fields.GetCount()),
          m_pos(m_ordered ? nullptr : fields.GetStartPosition()) {}
    bool Next(CVString& name, CVString& value) {
        if (m_ordered) {
            if (m_at >= m_order.GetSize()) return false;
            name = m_order[m_at++];
            // Clearing value first means a listed name with no map entry gives an empty value.
            value.Empty();
            m_fields.Lookup(name, value);
            return true;
        }
        if (m_pos == nullptr) return false;
        m_fields.GetNextAssoc(m_pos, name, value);
        return true;
    }

private:
    const CVMapStringToString& m_fields;
    const CVArray<CVString>& m_order;
    bool m_ordered;
    VPOSITION m_pos;
    int m_at = 0;
};

}  // namespace

// --------------------------------------------------------- request base

CVHttpRequestBase::CVHttpRequestBase() : m_nPort(80), m_pHeaderText(nullptr), m_nHeaderLen(0), m_bRangeInUrl(0) {}

CVHttpRequestBase::~CVHttpRequestBase() { DropHeaderText(); }

// Every change to the headers calls this, so the next HeaderBytes builds the text again.
void CVHttpRequestBase::DropHeaderText() {
    CVMem::Deallocate(m_pHeaderText);
    m_pHeaderText = nullptr;
    m_nHeaderLen = 0;
}

// ':' counts as a host character so that the host scan in ParseURL runs through a port.
int CVHttpRequestBase::ValidHostChar(char c) {
    return ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == ':')
               ? 1
               : 0;
}

int CVHttpRequestBase::ParseURL(CVString& url, CVString& scheme, CVString& host, CVString& path, int& port) {
    int len = 0;
    char* bytes = ToBytes(url, len);
    // When the URL cannot be converted, defaults are set with an empty host, and 1 is still
    // answered.
    if (bytes == nullptr) {
        scheme = "HTTP";
        host.Empty();
        path = "/";
        return 1;
    }
    const char* p = bytes;
    // The text before the first colon anywhere in the URL becomes the scheme.
    const char* colon = std::strchr(p, ':');
    if (colon != nullptr) {
        CVString s;
        char* head = static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(colon - p) + 1, __FILE__, __LINE__));
        if (head != nullptr) {
            std::memcpy(head, p, static_cast<size_t>(colon - p));
            head[colon - p] = 0;
            s = head;
            CVMem::Deallocate(head);
        }
        s.MakeUpper();
        scheme = s;
        p = colon + 1;
    } else {
        scheme = "HTTP";
    }
    if (p[0] == '/' && p[1] == '/') p += 2;
    const char* hostStart = p;
    while (*p != 0 && ValidHostChar(*p)) ++p;
    int hostLen = static_cast<int>(p - hostStart);
    // The search is bounded to the host span, so a colon later in the path is not taken as a port.
    const char* portColon = static_cast<const char*>(std::memchr(hostStart, ':', static_cast<size_t>(hostLen)));
    if (portColon != nullptr) {
        port = ParseDecimal(portColon + 1);
        hostLen = static_cast<int>(portColon - hostStart);
    }
    char* h = static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(hostLen) + 1, __FILE__, __LINE__));
    if (h != nullptr) {
        std::memcpy(h, hostStart, static_cast<size_t>(hostLen));
        h[hostLen] = 0;
        host = h;
        CVMem::Deallocate(h);
    } else {
        host.Empty();
    }
    if (*p == '/') {
        path = p;
    } else {
        CVString rest(p);
        path = "/";
        path += rest;
    }
    CVMem::Deallocate(bytes);
    return 1;
}

void CVHttpRequestBase::GetHttpHostName(CVString& hostAndPort, CVString& host) {
    int colon = hostAndPort.Find(':');
    host = colon >= 0 ? hostAndPort.Left(colon) : hostAndPort;
}

void CVHttpRequestBase::GetHttpPort(CVString& hostAndPort, int& port) {
    int colon = hostAndPort.Find(':');
    if (colon < 0) {
        port = 80;
        return;
    }
    CVString rest = hostAndPort.Mid(colon + 1);
    int len = 0;
    char* bytes = ToBytes(rest, len);
    // A port text that cannot be converted gives 80. Text with no leading digit gives 0.
    port = bytes != nullptr ? ParseDecimal(bytes) : 80;
    CVMem::Deallocate(bytes);
}

void CVHttpRequestBase::SetUrl(CVString& url) {
    m_nPort = 80;
    CVString scheme;
    ParseURL(url, scheme, m_strHost, m_strPath, m_nPort);
    CVString hostValue(m_strHost);
    // Host carries the port only when it is not 80, for example "host:8080".
    if (m_nPort != 80) {
        CVString port;
        port.Format(VTEXT(":%d"), m_nPort);
        hostValue += port;
    }
    CVString name("Host");
    // AddHeader replaces an existing value, so calling SetUrl again overwrites these four headers
    // instead of adding copies.
    AddHeader(name, hostValue);
    CVString accept("Accept"), acceptValue("*/*");
    AddHeader(accept, acceptValue);
    CVString cache("Cache-Control"), cacheValue("no-cache");
    AddHeader(cache, cacheValue);
    CVString agent("User-Agent"), agentValue("Mozilla/4.0 (compatible; MSIE 4.01; Windows CE)");
    AddHeader(agent, agentValue);
}

void CVHttpRequestBase::AddHeader(CVString& name, CVString& value) {
    if (name.IsEmpty()) return;
    m_mapHeaders.SetAt(name, value);
    DropHeaderText();
}

int CVHttpRequestBase::GetHeader(CVString& name, CVString& value) {
    if (name.IsEmpty()) return 0;
    return m_mapHeaders.Lookup(name, value);
}

void CVHttpRequestBase::RemoveHeader(CVString& name) {
    if (name.IsEmpty()) return;
    m_mapHeaders.RemoveKey(name);
    DropHeaderText();
}

void CVHttpRequestBase::RemoveAllHeader() {
    m_mapHeaders.RemoveAll();
    DropHeaderText();
}

// Writes the request line, then one "name: value" line per header in the map's iteration order,
// then the blank line, all converted with code page 0.
void CVHttpRequestBase::BuildHttpHeader() {
    DropHeaderText();
    CVString path(m_strPath);
    CVString range;
    CVString rangeName("Range");
    // Example: path "/a?b=1" with Range "bytes=0-99" becomes "/a?b=1&Range=" followed by the
    // URL-encoded range. The Range header stays in the header list as well.
    if (m_bRangeInUrl && m_mapHeaders.Lookup(rangeName, range)) {
        // A path that already has a query gets "&", any other "?".
        path += path.Find('?') >= 0 ? "&" : "?";
        path += "Range=";
        path += CVCMMap::UrlEncode(range);
    }
    ByteText text;
    text.Append(m_strMethod);
    text.Append(" ");
    text.Append(path);
    text.Append(" HTTP/1.1\r\n");
    VPOSITION pos = m_mapHeaders.GetStartPosition();
    while (pos != nullptr) {
        CVString name, value;
        m_mapHeaders.GetNextAssoc(pos, name, value);
        text.Append(name);
        text.Append(": ");
        text.Append(value);
        text.Append("\r\n");
    }
    text.Append("\r\n");
    // If any append failed, the text is null with length 0, so HeaderBytes tries to build it again
    // on its next call.
    m_pHeaderText = text.Take(m_nHeaderLen);
}

const char* CVHttpRequestBase::HeaderBytes(int& len) {
    if (m_pHeaderText == nullptr) BuildHttpHeader();
    len = m_nHeaderLen;
    return m_pHeaderText;
}

// The other request's headers are cleared first so that none of its own remain. Its cached text is
// dropped so that it builds its own.
void CVHttpRequestBase::CopyBaseTo(CVHttpRequestBase& other) const {
    other.m_strHost = m_strHost;
    other.m_nPort = m_nPort;
    other.m_strPath = m_strPath;
    other.m_strMethod = m_strMethod;
    other.m_bRangeInUrl = m_bRangeInUrl;
    other.m_mapHeaders.RemoveAll();
    CopyInOrder(m_mapHeaders, other.m_mapHeaders);
    other.DropHeaderText();
}

// ------------------------------------------------------------------ GET

CVHttpGet::CVHttpGet() { m_strMethod = "GET"; }

CVHttpGet::~CVHttpGet() {}

int CVHttpGet::GetSendDataSize() {
    int len = 0;
    // For GET the whole request is the header text.
    HeaderBytes(len);
    return len;
}

int CVHttpGet::GetSendData(unsigned char* buf, int offset, int size) {
    if (offset < 0 || buf == nullptr || size < 1) return -1;
    int len = 0;
    const char* text = HeaderBytes(len);
    // An offset at or past the end, or a header that could not be built, copies nothing.
    if (text == nullptr || offset >= len) return 0;
    return CopyPiece(buf, offset, size, 0, text, len);
}

CVHttpRequestBase* CVHttpGet::Clone() {
    CVHttpGet* copy = VNew<CVHttpGet>(1, __FILE__, __LINE__);
    if (copy == nullptr) return nullptr;
    CopyBaseTo(*copy);
    return copy;
}

// ----------------------------------------------------------------- POST

const char* const CVHttpPost::kBoundary = "-----------------------------98684676334";

// A body length of -1 means the body must be built before the size is known.
CVHttpPost::CVHttpPost()
    : m_nBodyLen(-1), m_pBodyText(nullptr), m_nBodyTextLen(0), m_pClosing(nullptr), m_nClosingLen(0) {
    m_strMethod = "POST";
}

CVHttpPost::~CVHttpPost() {
    FreeParts();
    CVMem::Deallocate(m_pBodyText);
    CVMem::Deallocate(m_pClosing);
}

// Frees each part's bytes, header text and record, then empties the map. Null entries are skipped.
void CVHttpPost::FreeParts() {
    VPOSITION pos = m_mapParts.GetStartPosition();
    while (pos != nullptr) {
        CVString name;
        BinDataInfo* info = NextPart(m_mapParts, pos, name);
        if (info == nullptr) continue;
        CVMem::Deallocate(info->pData);
        CVMem::Deallocate(info->pPartHeader);
        VDelete(info);
    }
    m_mapParts.RemoveAll();
}

// A name with no part is ignored.
void CVHttpPost::RemovePart(const unsigned short* name) {
    void* value = nullptr;
    if (!m_mapParts.Lookup(name, value)) return;
    BinDataInfo* info = static_cast<BinDataInfo*>(value);
    if (info != nullptr) {
        CVMem::Deallocate(info->pData);
        CVMem::Deallocate(info->pPartHeader);
        VDelete(info);
    }
    m_mapParts.RemoveKey(name);
}

// Overwrites any Content-Type, including the urlencoded one that AddPostField may have set.
void CVHttpPost::SetMultipartType() {
    CVString name("Content-Type");
    CVString value("multipart/form-data; boundary=");
    value += kBoundary;
    AddHeader(name, value);
}

void CVHttpPost::AddPostField(CVString& name, CVString& value) {
    if (name.IsEmpty()) return;
    CVString known;
    // A replaced field keeps its place in m_arrFieldOrder; only a new name is appended.
    bool replacing = m_mapFields.Lookup(name, known) != 0;
    m_mapFields.SetAt(name, value);
    if (!replacing) m_arrFieldOrder.Add(name);
    // Marks the body stale so the next GetSendDataSize rebuilds it and the Content-Length.
    m_nBodyLen = -1;
    CVString type("Content-Type"), existing;
    if (m_mapParts.GetCount() == 0 && !GetHeader(type, existing)) {
        CVString form("application/x-www-form-urlencoded");
        AddHeader(type, form);
    }
}

void CVHttpPost::AddPostFile(CVString& name, CVString& path, CVString& contentType) {
    if (name.IsEmpty()) return;
    // An old part of the same name is removed even when the new file cannot be opened.
    RemovePart(name);
    m_nBodyLen = -1;
    CVFile file;
    if (!file.Open(path, 1)) return;
    // Only the length is taken now. The file's bytes are read at send time, so the file must still
    // hold that many bytes then.
    long length = file.GetLength();
    file.Close();
    if (length < 0 || length > 0x7FFFFFFFL) return;
    BinDataInfo* info = VNew<BinDataInfo>(1, __FILE__, __LINE__);
    if (info == nullptr) return;
    info->nLen = static_cast<int>(length);
    info->pData = nullptr;
    info->strFilePath = path;
    info->strContentType = contentType;
    m_mapParts.SetAt(name, info);
    SetMultipartType();
}

// The caller keeps its buffer and a copy is stored. A len of zero or less, or null data, only
// removes any part of that name.
void CVHttpPost::AddPostBinData(CVString& name, unsigned char* data, int len) {
    if (name.IsEmpty()) return;
    RemovePart(name);
    m_nBodyLen = -1;
    if (len <= 0 || data == nullptr) return;
    BinDataInfo* info = VNew<BinDataInfo>(1, __FILE__, __LINE__);
    if (info == nullptr) return;
    info->pData = static_cast<unsigned char*>(CVMem::Allocate(static_cast<unsigned long>(len), __FILE__, __LINE__));
    if (info->pData == nullptr) {
        VDelete(info);
        return;
    }
    std::memcpy(info->pData, data, static_cast<size_t>(len));
    info->nLen = len;
    m_mapParts.SetAt(name, info);
    SetMultipartType();
}

// Lays the body out as the text part, then each part's header and bytes, then the closing
// boundary. Only the texts are held here; the bytes stay in the parts or on disk. GetSendData
// walks the same pieces in the same map order.
void CVHttpPost::BuildHttpBody() {
    CVMem::Deallocate(m_pBodyText);
    CVMem::Deallocate(m_pClosing);
    m_pBodyText = m_pClosing = nullptr;
    m_nBodyTextLen = m_nClosingLen = 0;
    ByteText body;
    // With no parts the body is urlencoded: fields a=1 and b=2, added in that order, give
    // "a=1&b=2", with each name and value URL-encoded.
    if (m_mapParts.GetCount() == 0) {
        bool first = true;
        FieldWalk walk(m_mapFields, m_arrFieldOrder);
        CVString name, value;
        while (walk.Next(name, value)) {
            if (!first) body.Append("&");
            body.Append(CVCMMap::UrlEncode(name));
            body.Append("=");
            body.Append(CVCMMap::UrlEncode(value));
            first = false;
        }
        m_pBodyText = body.Take(m_nBodyTextLen);
        m_nBodyLen = m_nBodyTextLen;
        return;
    }
    // first carries over from the fields to the parts, so only the very first piece of the body
    // lacks a leading CRLF.
    bool first = true;
    {
        FieldWalk walk(m_mapFields, m_arrFieldOrder);
        CVString name, value;
        while (walk.Next(name, value)) {
            AppendPartName(body, first, name);
            // The value follows the blank line and is ended by the CRLF that starts the next
            // part's head or the closing.
            body.Append("\"\r\n\r\n");
            body.Append(value);
            first = false;
        }
    }
    m_pBodyText = body.Take(m_nBodyTextLen);
    long long total = m_nBodyTextLen;
    VPOSITION pos = m_mapParts.GetStartPosition();
    while (pos != nullptr) {
        CVString name;
        BinDataInfo* info = NextPart(m_mapParts, pos, name);
        if (info == nullptr) continue;
        ByteText header;
        AppendPartName(header, first, name);
        header.Append("\"");
        // Byte parts get no filename or type. File parts name the file by its last path element.
        if (info->pData != nullptr) {
            header.Append("\r\n\r\n");
        } else {
            CVString fileName(info->strFilePath);
            // Example: "C:\tmp\a.png" becomes "C:/tmp/a.png" and then "a.png".
            fileName.Replace('\\', '/');
            int slash = fileName.ReverseFind('/');
            if (slash >= 0) fileName = fileName.Mid(slash + 1);
            header.Append("; filename=\"");
            header.Append(fileName);
            header.Append("\"\r\nContent-Type: ");
            header.Append(info->strContentType);
            header.Append("\r\n\r\n");
        }
        CVMem::Deallocate(info->pPartHeader);
        info->pPartHeader = header.Take(info->nPartHeaderLen);
        // The part's bytes count toward the total without being copied into any body text.
        total += info->nPartHeaderLen + static_cast<long long>(info->nLen);
        first = false;
    }
    ByteText closing;
    closing.Append("\r\n--");
    closing.Append(kBoundary);
    closing.Append("--");
    m_pClosing = closing.Take(m_nClosingLen);
    total += m_nClosingLen;
    // The total is summed in long long and clamped, because each part's length can reach
    // 0x7FFFFFFF.
    m_nBodyLen = total > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(total);
}

int CVHttpPost::GetSendDataSize() {
    // Building the body sets Content-Length, and AddHeader drops the header text. The header is
    // therefore built after the body and carries the right length.
    if (m_nBodyLen == -1) {
        BuildHttpBody();
        CVString name("Content-Length"), value;
        value.Format(VTEXT("%d"), m_nBodyLen);
        AddHeader(name, value);
    }
    int len = 0;
    HeaderBytes(len);
    return len + m_nBodyLen;
}

int CVHttpPost::GetSendData(unsigned char* buf, int offset, int size) {
    if (offset < 0 || buf == nullptr || size < 1) return -1;
    // Asking for the size first makes sure the body and header are built before any offset is
    // worked out.
    int total = GetSendDataSize();
    if (offset >= total) return 0;
    int headerLen = 0;
    const char* header = HeaderBytes(headerLen);
    int copied = 0;
    // at is where the current piece starts in the whole request. The pieces are the header, the
    // body text, each part's header and bytes, and the closing.
    long long at = 0;
    copied += CopyPiece(buf, offset, size, at, header, headerLen);
    at += headerLen;
    copied += CopyPiece(buf, offset, size, at, m_pBodyText, m_nBodyTextLen);
    at += m_nBodyTextLen;
    if (m_mapParts.GetCount() == 0) return copied;
    long long end = static_cast<long long>(offset) + size;
    VPOSITION pos = m_mapParts.GetStartPosition();
    while (pos != nullptr) {
        CVString name;
        BinDataInfo* info = NextPart(m_mapParts, pos, name);
        if (info == nullptr) continue;
        copied += CopyPiece(buf, offset, size, at, info->pPartHeader, info->nPartHeaderLen);
        at += info->nPartHeaderLen;
        // Example: part bytes at 500..1500 and a window at offset 1000 of size 200. Then begin is
        // 1000 and stop is 1200, so the file is sought to 500 and 200 bytes are read into buf+0.
        long long begin = at > offset ? at : offset;
        long long stop = at + info->nLen < end ? at + info->nLen : end;
        if (stop > begin) {
            if (info->pData != nullptr) {
                copied += CopyPiece(buf, offset, size, at, reinterpret_cast<const char*>(info->pData), info->nLen);
            } else {
                CVFile file;
                // The file is opened on each call that reaches it. A failed open, seek or short
                // read answers -1 even though earlier pieces were already copied into buf.
                if (!file.Open(info->strFilePath, 1)) return -1;
                long want = static_cast<long>(stop - begin);
                if (file.Seek(static_cast<long>(begin - at), VFileSeekBegin) < 0) return -1;
                unsigned long got = file.Read(buf + (begin - offset), static_cast<unsigned long>(want));
                file.Close();
                if (static_cast<long>(got) != want) return -1;
                copied += static_cast<int>(want);
            }
        }
        at += info->nLen;
    }
    copied += CopyPiece(buf, offset, size, at, m_pClosing, m_nClosingLen);
    return copied;
}

CVHttpRequestBase* CVHttpPost::Clone() {
    CVHttpPost* copy = VNew<CVHttpPost>(1, __FILE__, __LINE__);
    if (copy == nullptr) return nullptr;
    CopyBaseTo(*copy);
    CopyInOrder(m_mapFields, copy->m_mapFields);
    copy->m_arrFieldOrder.Copy(m_arrFieldOrder);
    // Parts go in last to first, so the copy lists them in the same order.
    int count = m_mapParts.GetCount();
    CVString* names = count > 0 ? VNew<CVString>(count, __FILE__, __LINE__) : nullptr;
    void** infos = count > 0 ? VNew<void*>(count, __FILE__, __LINE__) : nullptr;
    int listed = 0;
    if (names != nullptr && infos != nullptr) {
        VPOSITION pos = m_mapParts.GetStartPosition();
        while (pos != nullptr && listed < count) {
            m_mapParts.GetNextAssoc(pos, names[listed], infos[listed]);
            ++listed;
        }
    }
    while (listed-- > 0) {
        CVString& name = names[listed];
        BinDataInfo* info = static_cast<BinDataInfo*>(infos[listed]);
        if (info == nullptr) continue;
        BinDataInfo* dup = VNew<BinDataInfo>(1, __FILE__, __LINE__);
        // A part that cannot be duplicated is left out of the copy.
        if (dup == nullptr) continue;
        dup->nLen = info->nLen;
        dup->strFilePath = info->strFilePath;
        dup->strContentType = info->strContentType;
        // A file part copies only its path and type; the copy reads the file again itself.
        if (info->pData != nullptr) {
            dup->pData = static_cast<unsigned char*>(
                CVMem::Allocate(static_cast<unsigned long>(info->nLen), __FILE__, __LINE__));
            if (dup->pData == nullptr) {
                VDelete(dup);
                continue;
            }
            std::memcpy(dup->pData, info->pData, static_cast<size_t>(info->nLen));
        }
        copy->m_mapParts.SetAt(name, dup);
    }
    if (names != nullptr) VDelete(names);
    if (infos != nullptr) VDelete(infos);
    // Part headers and body text are not copied. The -1 makes the copy build its own.
    copy->m_nBodyLen = -1;
    return copy;
}

}  // namespace _tamsu_vi
