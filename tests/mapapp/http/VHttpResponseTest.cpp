// Parsing HTTP answers fed in arbitrary pieces.
#include <gtest/gtest.h>

#include <string>

#include "HttpTestSupport.h"
#include "com/http/VHttpResponse.h"

using namespace _tamsu_vi;

namespace {

// Feeds text in pieces of the given size; the first error, or 0.
int Feed(CVHttpResponse& r, const std::string& text, size_t piece) {
    // Walks the text in steps of piece bytes, and the last part may be shorter because substr
    // stops at the end: 10 bytes in pieces of 4 go in as 4, 4 and 2. piece must be nonzero, or off
    // never advances.
    for (size_t off = 0; off < text.size(); off += piece) {
        std::string part = text.substr(off, piece);
        // part is never empty here because off stays below text.size(). That matters because
        // AppendData refuses a zero length with kErrLength.
        int rc = r.AppendData(reinterpret_cast<unsigned char*>(&part[0]), static_cast<int>(part.size()));
        // Stops at the first nonzero answer, and the rest of the text is not fed. Tests compare
        // this answer with kErrSyntax.
        if (rc != 0) return rc;
    }
    return 0;
}

std::string Drain(CVHttpResponse& r) {
    std::string out;
    // Reads at most 333 bytes per call, so a longer body takes several ReadData calls before it
    // answers 0.
    unsigned char buf[333];
    int n;
    while ((n = r.ReadData(buf, sizeof buf)) > 0) out.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
    return out;
}

std::string Header(CVHttpResponse& r, const char* name) {
    CVString n(name), v;
    return r.GetHeader(n, v) ? httptest::Narrow(v) : std::string("<none>");
}

}  // namespace

TEST(VHttpResponse, StatusLinesAndHeaders) {
    struct Case {
        const char* line;
        int status;
    };
    // Covers a status line with no reason phrase, a long reason phrase, and a line with no version
    // or code, which the test expects to read as status 404.
    const Case cases[] = {
        {"HTTP/1.1 206 Partial Content", 206},
        {"HTTP/1.1 200 OK", 200},
        {"HTTP/1.0 404 Not Found", 404},
        {"HTTP/1.1 302", 302},
        {"HTTP/1.1 500 A reason longer than nine characters", 500},
        {"NOBLANK", 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CVHttpResponse r;
        // Content-Length 0 and the blank line end the answer at its header, so every case expects
        // the body to be finished at once.
        std::string text = std::string(c.line) + "\r\nContent-Length: 0\r\n\r\n";
        // One byte per call, so the parser has to keep each partial line until its CRLF arrives.
        ASSERT_EQ(Feed(r, text, 1), 0);
        EXPECT_EQ(r.GetStatus(), c.status);
        EXPECT_EQ(r.IsBodyReadFinished(), 1);
    }
    CVHttpResponse r;
    // Mixes a Content-Range, the same name twice in different case, a line without a colon that
    // must not stop parsing, and an upper-case CONTENT-ENCODING.
    std::string text =
        "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 100-199/1000\r\nX-Twice: one\r\nno colon line\r\n"
        "x-twice: two\r\nContent-Length: 100\r\nCONTENT-ENCODING: gzip\r\n\r\n";
    // Pieces of 7 bytes cut names, values and CRLFs at unrelated places.
    ASSERT_EQ(Feed(r, text, 7), 0);
    // "bytes 100-199/1000" yields start 100, end 199 and total 1000.
    EXPECT_EQ(r.GetRangeStart(), 100);
    EXPECT_EQ(r.GetRangeEnd(), 199);
    EXPECT_EQ(r.GetRangeTotal(), 1000);
    EXPECT_EQ(r.GetContentLength(), 100);
    EXPECT_EQ(r.IsGzip(), 1);
    EXPECT_EQ(Header(r, "X-TWICE"), "two");  // names compared without case; the later line wins
    EXPECT_EQ(Header(r, "missing"), "<none>");
    // 100 body bytes were promised and none were sent, so the body is still open.
    EXPECT_EQ(r.IsBodyReadFinished(), 0);
}

TEST(VHttpResponse, BodyFollowsTheHeaderInTheSameRead) {
    CVHttpResponse r;
    std::string text = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello and bytes that belong to no answer";
    // The whole text goes in one call, so the header, the 5 body bytes and the extra bytes all
    // arrive together.
    ASSERT_EQ(Feed(r, text, text.size()), 0);
    EXPECT_EQ(r.IsBodyReadFinished(), 1);
    // Only the 5 bytes named by Content-Length come out; the bytes after them are not body.
    EXPECT_EQ(Drain(r), "hello");
    // The received length counts the 5 body bytes, not the extra ones.
    EXPECT_EQ(r.GetReceivedLength(), 5);
}

TEST(VHttpResponse, ChunkedBodiesInAnyPieces) {
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Case {
        const char* name;
        std::string chunks;
        std::string body;
    };
    // The sizes are hex: A is 10 and 1F is 31. The ";ext=1" extension and the "X-Sum" trailer
    // after the zero chunk must not show up in the body.
    const Case cases[] = {
        {"one chunk", "5\r\nhello\r\n0\r\n\r\n", "hello"},
        {"several, with an extension", "3;ext=1\r\nabc\r\nA\r\n0123456789\r\n0\r\n\r\n", "abc0123456789"},
        {"upper-case size and a trailer", "1F\r\n" + std::string(31, 'x') + "\r\n0\r\nX-Sum: 1\r\n\r\n",
         std::string(31, 'x')},
    };
    for (const Case& c : cases) {
        // A piece of 1000 is longer than any of these texts, so that run feeds everything in a
        // single call.
        for (size_t piece : {size_t(1), size_t(4), size_t(1000)}) {
            SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
            CVHttpResponse r;
            ASSERT_EQ(Feed(r, head + c.chunks, piece), 0);
            EXPECT_EQ(r.IsBodyReadFinished(), 1);
            EXPECT_EQ(Drain(r), c.body);
        }
    }
}

TEST(VHttpResponse, BadChunksAreRefused) {
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Case {
        const char* name;
        std::string chunks;
        int error;
    };
    // Each malformed input is paired with the chunk error code the test expects: 2 for a size with
    // no hex digit, 1 for 17 digits or for FFFFFFFF, and 3 for data not followed by CRLF.
    const Case cases[] = {
        {"no digit", "g\r\n", 2},
        {"too many digits", "00000000000000001\r\n", 1},
        {"size beyond any buffer", "FFFFFFFF\r\n", 1},
        {"data not followed by a line end", "2\r\nabX", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVHttpResponse r;
        // With one byte per call, the error comes back on the byte that breaks the rule, and the
        // body never counts as finished.
        EXPECT_EQ(Feed(r, head + c.chunks, 1), CVHttpResponse::kErrSyntax);
        EXPECT_EQ(r.GetChunkError(), c.error);
        EXPECT_EQ(r.IsBodyReadFinished(), 0);
    }
    CVHttpResponse r;
    // A null buffer with a positive length and a valid buffer with length 0 are both refused with
    // kErrLength.
    EXPECT_EQ(r.AppendData(nullptr, 3), CVHttpResponse::kErrLength);
    unsigned char b = 'x';
    EXPECT_EQ(r.AppendData(&b, 0), CVHttpResponse::kErrLength);
}

TEST(VHttpResponse, AnswerWithoutLengthEndsWhenThePeerCloses) {
    struct Case {
        const char* line;
        bool untilClose;
    };
    // 200 and 404 without a length are read until the peer closes. 204, 304 and 101 carry no body,
    // so they finish at the header end even though "some" follows.
    const Case cases[] = {
        {"HTTP/1.1 200 OK", true},          {"HTTP/1.1 404 Not Found", true},
        {"HTTP/1.1 204 No Content", false}, {"HTTP/1.1 304 Not Modified", false},
        {"HTTP/1.1 101 Switching", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CVHttpResponse r;
        // Pieces of 3 bytes; "Server: t" gives a header that carries no length information.
        ASSERT_EQ(Feed(r, std::string(c.line) + "\r\nServer: t\r\n\r\nsome", 3), 0);
        EXPECT_EQ(r.IsCloseDelimited(), c.untilClose ? 1 : 0);
        EXPECT_EQ(r.IsBodyReadFinished(), c.untilClose ? 0 : 1);
        // Once the peer is marked closed, every case counts as finished, whether or not it was
        // close-delimited.
        r.SetPeerClosed();
        EXPECT_EQ(r.IsBodyReadFinished(), 1);
    }
    // Reset forgets everything.
    CVHttpResponse r;
    // No Content-Length, so the 3 bytes "abc" are held as a close-delimited body. Reset must clear
    // the header state, return the length to -1 and empty the buffer.
    ASSERT_EQ(Feed(r, "HTTP/1.1 200 OK\r\n\r\nabc", 100), 0);
    r.Reset();
    EXPECT_EQ(r.IsHeaderComplete(), 0);
    EXPECT_EQ(r.GetContentLength(), -1);
    EXPECT_EQ(r.GetBufferedLength(), 0);
}
