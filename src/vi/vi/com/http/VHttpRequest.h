// HTTP/1.1 requests of the map engine's HTTP client: a URL and a set of
// headers (and, for POST, form fields and parts) turned into the bytes to
// send. The client builds one for each attempt and hands a clone to the
// socket task that sends it in pieces.
//
// Text is held as UTF-16 and converted to bytes with code page 0 when the
// request is built; sizes and offsets count those bytes.
#ifndef VI_COM_HTTP_VHTTPREQUEST_H
#define VI_COM_HTTP_VHTTPREQUEST_H

#include "vos/VMaps.h"
#include "vos/VString.h"

namespace _tamsu_vi {

class CVHttpRequestBase {
public:
    CVHttpRequestBase();
    virtual ~CVHttpRequestBase();

    // Bytes of the whole request.
    virtual int GetSendDataSize() = 0;
    // Copies up to size bytes of the request from offset into buf; the count,
    // 0 past the end, -1 for bad arguments (or a part file that cannot be read).
    virtual int GetSendData(unsigned char* buf, int offset, int size) = 0;
    // A new copy of this request; null when memory runs out.
    virtual CVHttpRequestBase* Clone() = 0;

    // Parses url (port 80 unless it names one) and sets the default headers
    // "Host", "Accept", "Cache-Control" and "User-Agent".
    void SetUrl(CVString& url);
    // Sets (or replaces) a header.
    void AddHeader(CVString& name, CVString& value);
    // 1 and the value when a header of exactly that name is set.
    int GetHeader(CVString& name, CVString& value);
    void RemoveHeader(CVString& name);
    void RemoveAllHeader();
    // Builds the request line and headers.
    void BuildHttpHeader();
    // Moves the "Range" header into the URL as well (as a query parameter).
    void SetRangeInUrl(int on) { m_bRangeInUrl = on; }

    CVString GetHost() const { return m_strHost; }
    int GetPort() const { return m_nPort; }
    CVString GetPath() const { return m_strPath; }
    CVString GetMethod() const { return m_strMethod; }

    // Scheme (upper-cased, not used further), host, path (with a leading "/")
    // and port (when the host names one) of url. Answers 1.
    static int ParseURL(CVString& url, CVString& scheme, CVString& host, CVString& path, int& port);
    // Letters, digits, "-", "." and ":".
    static int ValidHostChar(char c);
    // The text before the first colon, or all of it.
    static void GetHttpHostName(CVString& hostAndPort, CVString& host);
    // The number after the first colon, or 80.
    static void GetHttpPort(CVString& hostAndPort, int& port);

protected:
    // Copies the fields of this request into other.
    void CopyBaseTo(CVHttpRequestBase& other) const;
    // The header bytes, built when needed; their count in len.
    const char* HeaderBytes(int& len);
    void DropHeaderText();

    CVString m_strHost;
    int m_nPort;
    CVString m_strPath;                // begins with "/", includes the query
    CVString m_strMethod;              // "GET" or "POST"
    CVMapStringToString m_mapHeaders;  // name to value
    char* m_pHeaderText;               // request line and headers in code page 0, or null
    int m_nHeaderLen;
    int m_bRangeInUrl;
};

class CVHttpGet : public CVHttpRequestBase {
public:
    CVHttpGet();
    ~CVHttpGet() override;
    int GetSendDataSize() override;
    int GetSendData(unsigned char* buf, int offset, int size) override;
    CVHttpRequestBase* Clone() override;
};

class CVHttpPost : public CVHttpRequestBase {
public:
    // One part of a multipart body: an owned copy of bytes, or a file.
    struct BinDataInfo {
        int nLen;
        unsigned char* pData;  // owned copy, null for a file part
        CVString strFilePath;
        CVString strContentType;
        char* pPartHeader;  // built with the body, code page 0
        int nPartHeaderLen;
    };

    CVHttpPost();
    ~CVHttpPost() override;
    int GetSendDataSize() override;
    int GetSendData(unsigned char* buf, int offset, int size) override;
    CVHttpRequestBase* Clone() override;

    // Sets a form field; an urlencoded "Content-Type" is set when there are
    // no parts and no "Content-Type" yet.
    void AddPostField(CVString& name, CVString& value);
    // Adds a file part when the file opens for reading.
    void AddPostFile(CVString& name, CVString& path, CVString& contentType);
    // Adds a part holding a copy of len bytes (replacing a part of that name).
    void AddPostBinData(CVString& name, unsigned char* data, int len);
    // Builds the body text and the part headers and sets the body length.
    void BuildHttpBody();

    // "-----------------------------98684676334"
    static const char* const kBoundary;

private:
    void RemovePart(const unsigned short* name);
    void FreeParts();
    void SetMultipartType();

    int m_nBodyLen;  // -1 until built
    CVMapStringToString m_mapFields;
    CVArray<CVString> m_arrFieldOrder;  // field names as first added: the order in the body
    char* m_pBodyText;                  // text part of the body, code page 0
    int m_nBodyTextLen;
    CVMapStringToPtr m_mapParts;  // name to BinDataInfo*
    char* m_pClosing;             // closing boundary text
    int m_nClosingLen;
};

}  // namespace _tamsu_vi

#endif  // VI_COM_HTTP_VHTTPREQUEST_H
