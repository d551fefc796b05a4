// The gzip reader and the whole-buffer zlib helpers.
#include <gtest/gtest.h>

#include <string>

#include "GzipBuilder.h"
#include "HttpTestSupport.h"
#include "com/util/gzip/GZIP2A.h"
#include "vos/VMem.h"

using namespace _tamsu_vi;

namespace {

// UncompressGzip over text: true and the output when it answers 1.
bool Inflate(const std::string& in, std::string& out) {
    // Hands text to UncompressGzip and answers true only when it answers 1 and also ends its
    // output with a zero byte just past len. A missing terminator therefore fails a case just like
    // a refused input.
    char* buf = nullptr;
    unsigned int len = 0;
    // UncompressGzip takes a non-const char pointer, so it gets a private copy and the caller's
    // string is never handed over.
    std::string copy = in;
    if (!UncompressGzip(&copy[0], static_cast<unsigned int>(copy.size()), &buf, &len)) return false;
    out.assign(buf, len);
    // The terminator is read before the buffer is freed. The buffer belongs to the caller once
    // UncompressGzip answers 1, and it is released through CVMem.
    bool terminated = buf[len] == 0;
    CVMem::Deallocate(buf);
    return terminated;
}

}  // namespace

// Inputs that must inflate: every optional header field, concatenated members joined in order, and
// an empty member. Bytes with no gzip header pass through unchanged. Bytes after the last member
// are appended as they are.
TEST(Gzip, MembersAndPlainDataInflate) {
    vitest::GzipFields all;
    all.extra = "EX";
    all.name = "file.txt";
    all.comment = "a comment";
    all.headerCrc = true;
    // 1 << 20 is 1,048,576 bytes of the seed-31 pattern.
    const std::string big = httptest::Pattern(1 << 20, 31);
    struct Case {
        const char* name;
        std::string input;
        std::string output;
    };
    const Case cases[] = {
        {"one member", vitest::GzipMember("abc"), "abc"},
        {"every header field", vitest::GzipMember("fields", all), "fields"},
        {"two members", vitest::GzipMember("first ") + vitest::GzipMember("second"), "first second"},
        {"an empty member", vitest::GzipMember(""), ""},
        {"not gzip at all", "abc", "abc"},
        {"data after the last member", vitest::GzipMember("abc") + "xyz", "abcxyz"},
        {"a large member", vitest::GzipMember(big), big},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        // ASSERT ends the test at the first case that is refused, and SCOPED_TRACE names that case
        // in the failure.
        ASSERT_TRUE(Inflate(c.input, out));
        // EXPECT_TRUE on == keeps a megabyte string out of the failure message, which EXPECT_EQ
        // would print.
        EXPECT_TRUE(out == c.output);
    }
}

TEST(Gzip, DamagedMembersFail) {
    std::string good = vitest::GzipMember(httptest::Pattern(5000, 32));
    std::string corrupt = good;
    // Byte 20 lies past the 10-byte fixed gzip header, so XOR with 0x55 damages the compressed
    // stream itself.
    corrupt[20] = static_cast<char>(corrupt[20] ^ 0x55);
    std::string badMethod = good;
    // Byte 2 of a gzip header is the compression method, and 8 is the only defined one, so 7 must
    // be refused.
    badMethod[2] = 7;
    std::string reservedFlag = good;
    // Byte 3 holds the flag bits, and 0x20 is one of the reserved ones.
    reservedFlag[3] = static_cast<char>(0x20);
    struct Case {
        const char* name;
        std::string input;
    };
    const Case cases[] = {
        {"flipped CRC byte", vitest::WithBadCrc(good)},
        {"second member with a bad CRC", good + vitest::WithBadCrc(vitest::GzipMember("x"))},
        {"corrupt deflate data", corrupt},
        {"cut inside the deflate data", good.substr(0, good.size() / 2)},
        {"cut inside the trailer", good.substr(0, good.size() - 2)},
        {"header only", good.substr(0, 10)},
        {"cut inside the header", "\x1f\x8b\x08"},
        {"unknown method", badMethod},
        {"reserved flag", reservedFlag},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        // Inflate is false when UncompressGzip answers 0 or when the output lacks its terminator.
        EXPECT_FALSE(Inflate(c.input, out));
    }
}

// A zero length, a null input or a null output pointer answers 0. The first call also checks that
// out and len keep their marker values; 0x1 is only a recognisable non-null pointer to compare
// against.
TEST(Gzip, BadArgumentsLeaveTheOutputsAlone) {
    char data[] = "abc";
    char* out = reinterpret_cast<char*>(0x1);
    unsigned int len = 77;
    EXPECT_EQ(UncompressGzip(data, 0, &out, &len), 0);
    EXPECT_EQ(out, reinterpret_cast<char*>(0x1));
    EXPECT_EQ(len, 77u);
    EXPECT_EQ(UncompressGzip(nullptr, 3, &out, &len), 0);
    EXPECT_EQ(UncompressGzip(data, 3, nullptr, &len), 0);
}

TEST(Gzip, ZlibBuffersRoundTrip) {
    // 10000 pattern bytes followed by 10000 repeats of 'a', so the input mixes varied and highly
    // repetitive data.
    std::string text = httptest::Pattern(10000, 33) + std::string(10000, 'a');
    std::string packed(text.size() + 1024, '\0');
    // packedLen goes in as the room in packed (input size plus 1024) and comes back as the
    // compressed size.
    unsigned int packedLen = static_cast<unsigned int>(packed.size());
    ASSERT_EQ(CompressGzip(&packed[0], &packedLen, &text[0], static_cast<unsigned int>(text.size())), 1);
    std::string back(text.size(), '\0');
    // back is exactly the original size, so a correct round trip must report backLen equal to
    // 20000.
    unsigned int backLen = static_cast<unsigned int>(back.size());
    ASSERT_EQ(UncompressGzipData(&back[0], &backLen, packed.data(), packedLen), 1);
    EXPECT_EQ(backLen, text.size());
    EXPECT_TRUE(back == text);
    // Too little room, or damaged data, fails.
    unsigned int small = 100;
    // 100 bytes of room for 20000 bytes of output must fail.
    EXPECT_EQ(UncompressGzipData(&back[0], &small, packed.data(), packedLen), 0);
    // XOR with 0xFF flips every bit of a middle byte. backLen is set back to the full room first,
    // since it is an in/out argument.
    packed[packedLen / 2] = static_cast<char>(packed[packedLen / 2] ^ 0xFF);
    backLen = static_cast<unsigned int>(back.size());
    EXPECT_EQ(UncompressGzipData(&back[0], &backLen, packed.data(), packedLen), 0);
}
