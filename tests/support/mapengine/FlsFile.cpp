/*
 * Lays out and parses the friends file at fixed offsets, and encodes and decodes the Base64 and
 * form text of the location-sharing exchange. Bytes and Read share the little-endian and 32-unit
 * text helpers. Answer is the encoder; RequestJson goes through FormField, then UrlDecode, then
 * Base64Decode.
 */
#include "FlsFile.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace vitest {

namespace {

void PutI32(std::vector<uint8_t>& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

int32_t GetI32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<int32_t>(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                                uint32_t(b[at + 3]) << 24);
}

void PutText(std::vector<uint8_t>& b, size_t at, const std::u16string& s) {
    for (size_t i = 0; i < s.size() && i < 32; ++i) {
        b[at + 2 * i] = static_cast<uint8_t>(s[i]);
        b[at + 2 * i + 1] = static_cast<uint8_t>(s[i] >> 8);
    }
}

// Reads up to 32 units and stops at the first 0 unit, so a field filled to its 64 bytes with no
// terminator still reads as 32 units.
std::u16string GetText(const std::vector<uint8_t>& b, size_t at) {
    std::u16string s;
    for (size_t i = 0; i < 32; ++i) {
        char16_t c = static_cast<char16_t>(b[at + 2 * i] | b[at + 2 * i + 1] << 8);
        if (c == 0) break;
        s.push_back(c);
    }
    return s;
}

bool Zero(const std::vector<uint8_t>& b, size_t at, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (b[at + i] != 0) return false;
    }
    return true;
}

// Zero bytes after the text and its terminator, up to the field's end.
bool ZeroAfterText(const std::vector<uint8_t>& b, size_t at, const std::u16string& s) {
    // For a 32-unit text the count is 0 and the check passes at once.
    return Zero(b, at + 2 * s.size(), 64 - 2 * s.size());
}

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// %XX needs two characters after the percent sign; a shorter tail keeps the % as it is, and +
// becomes a space.
std::string UrlDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i] == '+' ? ' ' : s[i]);
        }
    }
    return out;
}

// Takes six bits per alphabet character and emits a byte whenever eight have gathered, stopping at
// the first other character such as =; "TWE=" gives 77 then 97, which is "Ma".
std::string Base64Decode(const std::string& s) {
    std::string out;
    uint32_t bits = 0;
    int n = 0;
    for (char c : s) {
        const char* p = std::char_traits<char>::find(kAlphabet, 64, c);
        if (p == nullptr) break;
        bits = bits << 6 | static_cast<uint32_t>(p - kAlphabet);
        n += 6;
        if (n >= 8) {
            n -= 8;
            out.push_back(static_cast<char>(bits >> n & 0xFF));
        }
    }
    return out;
}

}  // namespace

std::vector<uint8_t> FlsFile::Bytes(const uint8_t version[4], int32_t count, const std::u16string& imsi,
                                    const std::u16string& userKey, const std::vector<Friend>& friends) {
    // Bytes 136 to 151 and each record's bytes 68 to 79 are never written, so they stay 0.
    std::vector<uint8_t> b(152 + 80 * friends.size(), 0);
    for (int i = 0; i < 4; ++i) b[i] = version[i];
    PutI32(b, 4, count);
    PutText(b, 8, imsi);
    PutText(b, 72, userKey);
    for (size_t i = 0; i < friends.size(); ++i) {
        PutText(b, 152 + 80 * i, friends[i].id);
        PutI32(b, 152 + 80 * i + 64, friends[i].status);
    }
    return b;
}

bool FlsFile::Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    // trunc replaces any earlier file; the result is the stream state after the write.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool FlsFile::Read(const std::string& path, Contents& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file shorter than the header answers false and leaves out untouched; otherwise out is
    // reset so nothing from an earlier read stays.
    if (b.size() < 152) return false;
    out = Contents();
    for (int i = 0; i < 4; ++i) out.version[i] = b[i];
    out.count = GetI32(b, 4);
    out.imsi = GetText(b, 8);
    out.userKey = GetText(b, 72);
    out.zeroPadding = ZeroAfterText(b, 8, out.imsi) && ZeroAfterText(b, 72, out.userKey) && Zero(b, 136, 16);
    // Only whole 80-byte records are read: a 272-byte file gives one friend, and its last 40 bytes
    // are ignored.
    for (size_t at = 152; at + 80 <= b.size(); at += 80) {
        Friend f;
        f.id = GetText(b, at);
        f.status = GetI32(b, at + 64);
        out.zeroPadding = out.zeroPadding && ZeroAfterText(b, at, f.id) && Zero(b, at + 68, 12);
        out.friends.push_back(f);
    }
    return true;
}

std::string FlsFile::Answer(const std::string& utf8) {
    std::string out;
    size_t i = 0;
    // Each three bytes become four characters; one or two bytes left over are padded with = to
    // four, so "Ma" encodes as "TWE=".
    for (; i + 2 < utf8.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(utf8[i])) << 16 | uint32_t(uint8_t(utf8[i + 1])) << 8 | uint8_t(utf8[i + 2]);
        for (int k = 18; k >= 0; k -= 6) out.push_back(kAlphabet[v >> k & 63]);
    }
    if (i + 1 == utf8.size()) {
        uint32_t v = uint32_t(uint8_t(utf8[i])) << 16;
        out += {kAlphabet[v >> 18 & 63], kAlphabet[v >> 12 & 63], '=', '='};
    } else if (i + 2 == utf8.size()) {
        uint32_t v = uint32_t(uint8_t(utf8[i])) << 16 | uint32_t(uint8_t(utf8[i + 1])) << 8;
        out += {kAlphabet[v >> 18 & 63], kAlphabet[v >> 12 & 63], kAlphabet[v >> 6 & 63], '='};
    }
    return out;
}

std::string FlsFile::FormField(const std::string& formBody, const std::string& name) {
    size_t at = 0;
    // at <= size lets an empty last piece after a trailing & be looked at; pieces without = are
    // skipped and the first matching name wins.
    while (at <= formBody.size()) {
        size_t end = formBody.find('&', at);
        if (end == std::string::npos) end = formBody.size();
        std::string pair = formBody.substr(at, end - at);
        size_t eq = pair.find('=');
        if (eq != std::string::npos && UrlDecode(pair.substr(0, eq)) == name) return UrlDecode(pair.substr(eq + 1));
        at = end + 1;
    }
    return "";
}

std::string FlsFile::RequestJson(const std::string& formBody) { return Base64Decode(FormField(formBody, "v")); }

}  // namespace vitest
