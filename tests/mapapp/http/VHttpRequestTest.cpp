// HTTP requests: URL parsing and the bytes they send.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "HttpTestSupport.h"
#include "com/http/VHttpRequest.h"

using namespace _tamsu_vi;
using httptest::Narrow;
using httptest::Str;

namespace {

// Every byte a request would send, read in pieces of the given size.
std::string Wire(CVHttpRequestBase& request, int piece = 5120) {
    // The buffer is sized for the whole request and filled piece by piece from the current offset.
    // A call that returns zero or less stops the loop, and the resize trims the string, so a
    // failing request yields a shorter result instead of trailing zeros.
    int size = request.GetSendDataSize();
    std::string out(static_cast<size_t>(size), '\0');
    int offset = 0;
    while (offset < size) {
        int n = request.GetSendData(reinterpret_cast<unsigned char*>(&out[static_cast<size_t>(offset)]), offset,
                                    std::min(piece, size - offset));
        if (n <= 0) break;
        offset += n;
    }
    out.resize(static_cast<size_t>(offset));
    return out;
}

// Clone hands back a heap object that must be freed with VDelete, so the deleter is bound to it
// here.
std::unique_ptr<CVHttpRequestBase, void (*)(CVHttpRequestBase*)> Cloned(CVHttpRequestBase& r) {
    return {r.Clone(), [](CVHttpRequestBase* p) { VDelete(p); }};
}

// These are the headers every request carries, in the order they are sent; Host is filled in per
// case.
const char kDefaults[] =
    "Cache-Control: no-cache\r\n"
    "Accept: */*\r\n"
    "Host: %s\r\n"
    "User-Agent: Mozilla/4.0 (compatible; MSIE 4.01; Windows CE)\r\n";

std::string Defaults(const char* host) {
    char text[512];
    // snprintf cuts off any text beyond 512 bytes, which is ample for the short test hosts.
    std::snprintf(text, sizeof text, kDefaults, host);
    return text;
}

}  // namespace

TEST(VHttpRequest, UrlsAreSplitIntoHostPortAndPath) {
    struct Case {
        const char* url;
        const char* host;
        int port;
        const char* path;
        const char* hostHeader;
    };
    // The cases cover a missing scheme (port 80), a missing path ("/"), an upper-case scheme, an
    // explicit port 80 dropped from the Host header, and a query with no path, which gets "/" put
    // before it.
    const Case cases[] = {
        {"http://map.example:8080/a?b=1", "map.example", 8080, "/a?b=1", "map.example:8080"},
        {"map.example/x", "map.example", 80, "/x", "map.example"},
        {"http://map.example", "map.example", 80, "/", "map.example"},
        {"HTTP://10.0.0.1:80/p/q", "10.0.0.1", 80, "/p/q", "10.0.0.1"},
        {"http://h-1.example?x=1", "h-1.example", 80, "/?x=1", "h-1.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        CVHttpGet get;
        CVString url = Str(c.url);
        get.SetUrl(url);
        EXPECT_EQ(Narrow(get.GetHost()), c.host);
        EXPECT_EQ(get.GetPort(), c.port);
        EXPECT_EQ(Narrow(get.GetPath()), c.path);
        CVString name("Host"), value;
        ASSERT_EQ(get.GetHeader(name, value), 1);
        EXPECT_EQ(Narrow(value), c.hostHeader);
    }
    // The static helpers split a bare "host:port" text, and a text without a port yields 80.
    CVString gateway("gw.example:8080"), host;
    int port = 0;
    CVHttpRequestBase::GetHttpHostName(gateway, host);
    CVHttpRequestBase::GetHttpPort(gateway, port);
    EXPECT_EQ(Narrow(host), "gw.example");
    EXPECT_EQ(port, 8080);
    CVString bare("gw.example");
    CVHttpRequestBase::GetHttpPort(bare, port);
    EXPECT_EQ(port, 80);
}

TEST(VHttpRequest, GetIsSentByteForByteInMapOrder) {
    CVHttpGet get;
    CVString url("http://map.example/");
    get.SetUrl(url);
    std::string expected = "GET / HTTP/1.1\r\n" + Defaults("map.example") + "\r\n";
    EXPECT_EQ(Wire(get), expected);
    // The socket task sends a clone, in the same order, in any piece size.
    auto clone = Cloned(get);
    // A piece size of 7 does not divide the length, so pieces straddle header boundaries and must
    // still join to the same bytes.
    EXPECT_EQ(Wire(*clone, 7), expected);

    // Headers added later take their places in the map's order.
    CVString name("Connection"), value("Keep-Alive");
    get.AddHeader(name, value);
    CVString range("Range"), bytes("bytes=0-99");
    get.AddHeader(range, bytes);
    // Connection goes first and Range goes before User-Agent, which is the map's order, not the
    // order the headers were added in.
    expected = "GET / HTTP/1.1\r\nConnection: Keep-Alive\r\n" + Defaults("map.example");
    expected.insert(expected.find("User-Agent"), "Range: bytes=0-99\r\n");
    expected += "\r\n";
    EXPECT_EQ(Wire(*Cloned(get)), expected);
    // A null buffer or a negative offset is rejected with -1, while an offset at the end returns
    // 0, which is what ends the loop in Wire.
    EXPECT_EQ(get.GetSendData(nullptr, 0, 10), -1);
    unsigned char buf[4];
    EXPECT_EQ(get.GetSendData(buf, -1, 4), -1);
    EXPECT_EQ(get.GetSendData(buf, get.GetSendDataSize(), 4), 0);
}

TEST(VHttpRequest, RangeCanTravelInTheUrl) {
    struct Case {
        const char* path;
        const char* line;
    };
    // A path that already has a query gets "&", any other "?".
    const Case cases[] = {
        {"/p?a=1&b=2", "GET /p?a=1&b=2&Range=bytes%3D0%2D99 HTTP/1.1"},
        {"/p?a=1", "GET /p?a=1&Range=bytes%3D0%2D99 HTTP/1.1"},
        {"/p", "GET /p?Range=bytes%3D0%2D99 HTTP/1.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CVHttpGet get;
        CVString url = Str(std::string("http://h.example") + c.path);
        get.SetUrl(url);
        get.SetRangeInUrl(1);
        CVString name("Range"), value("bytes=0-99");
        get.AddHeader(name, value);
        // The parameter is percent-encoded into the request line, and the Range header is still
        // sent as well.
        std::string wire = Wire(*Cloned(get));
        EXPECT_EQ(wire.substr(0, wire.find("\r\n")), c.line);
        EXPECT_NE(wire.find("Range: bytes=0-99\r\n"), std::string::npos);
        // Building again does not add the parameter twice.
        EXPECT_EQ(Wire(get), wire);
    }
}

TEST(VHttpRequest, FormPostIsUrlEncoded) {
    CVHttpPost post;
    CVString url("http://h.example/form");
    post.SetUrl(url);
    CVString a("a"), one("1"), b("b"), xy("x y");
    post.AddPostField(a, one);
    post.AddPostField(b, xy);
    std::string wire = Wire(*Cloned(post));
    // "Content-Length" and "Content-Type" share a bucket; the newer comes first.
    std::string expected =
        "POST /form HTTP/1.1\r\nCache-Control: no-cache\r\nAccept: */*\r\nHost: h.example\r\n"
        "Content-Length: 11\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\n"
        "User-Agent: Mozilla/4.0 (compatible; MSIE 4.01; Windows CE)\r\n\r\n"
        "a=1&b=x%20y";
    // The length is 11 because "a=1" (3) + "&" (1) + "b=x%20y" (7) = 11, with the space encoded as
    // %20.
    EXPECT_EQ(wire, expected);
}

TEST(VHttpRequest, FormFieldsKeepTheOrderTheyWereAddedIn) {
    // Servers read some forms by position: the body lists the fields as the
    // caller added them, a field given again keeps its place, and a copy of
    // the request keeps the order.
    CVHttpPost post;
    CVString url("http://h.example/up");
    post.SetUrl(url);
    // Six fields are added; giving os again below replaces its value with os2 but keeps it second.
    for (const char* name : {"pd", "os", "ver", "im", "zz", "a"}) {
        CVString n(name), v((std::string(name) + "1").c_str());
        post.AddPostField(n, v);
    }
    CVString os("os"), again("os2");
    post.AddPostField(os, again);
    std::string wire = Wire(*Cloned(post));
    EXPECT_EQ("pd=pd1&os=os2&ver=ver1&im=im1&zz=zz1&a=a1", wire.substr(wire.find("\r\n\r\n") + 4));
}

TEST(VHttpRequest, MultipartPostCarriesFieldsBytesAndFiles) {
    const std::string boundary = "-----------------------------98684676334";
    // The part file is written under VI_TEST_OUTPUT when that is set, and under /tmp otherwise.
    std::string path =
        std::string(std::getenv("VI_TEST_OUTPUT") ? std::getenv("VI_TEST_OUTPUT") : "/tmp") + "/http_post_part.bin";
    std::string fileBytes = httptest::Pattern(12000, 21);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(fileBytes.data(), 1, fileBytes.size(), f);
    std::fclose(f);

    CVHttpPost post;
    CVString url("http://h.example/up");
    post.SetUrl(url);
    CVString field("q"), value("v");
    post.AddPostField(field, value);
    // A string built from a C literal ends at its first zero byte, so push_back adds an explicit
    // trailing zero to carry a NUL byte into the part.
    std::string bytes = "\x01\x02binary\x00tail";
    bytes.push_back('\0');
    CVString part("b");
    post.AddPostBinData(part, reinterpret_cast<unsigned char*>(&bytes[0]), static_cast<int>(bytes.size()));
    CVString file("a"), filePath = Str(path), type("application/octet-stream");
    post.AddPostFile(file, filePath, type);
    CVString missing("m"), nowhere("/no/such/file");
    post.AddPostFile(missing, nowhere, type);  // not added

    std::string wire = Wire(*Cloned(post), 5120);
    // The body starts after the blank line that ends the headers.
    std::string body = wire.substr(wire.find("\r\n\r\n") + 4);
    // Parts in the order of their map: "a" (bucket 12) before "b" (bucket 13).
    std::string expected =
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"q\"\r\n\r\nv" + "\r\n--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"a\"; filename=\"http_post_part.bin\"\r\n" +
        "Content-Type: application/octet-stream\r\n\r\n" + fileBytes + "\r\n--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n" + bytes + "\r\n--" + boundary + "--";
    // The plain field q comes first, then the file part a with its file name and type, then the
    // binary part b, and a closing boundary ends with "--".
    EXPECT_TRUE(body == expected);
    EXPECT_NE(wire.find("Content-Type: multipart/form-data; boundary=" + boundary + "\r\n"), std::string::npos);
    // The declared length must equal the multipart body built above, file bytes included.
    EXPECT_NE(wire.find("Content-Length: " + std::to_string(expected.size()) + "\r\n"), std::string::npos);
    // A part file that disappears makes the send fail.
    std::remove(path.c_str());
    auto clone = Cloned(post);
    unsigned char buf[64 * 1024];
    // The clone reads the part file only when it sends, so the file that was removed makes the
    // first read return -1.
    EXPECT_EQ(clone->GetSendData(buf, 0, static_cast<int>(sizeof buf)), -1);
}
