// Configuration file writer. Carries its own small MD5 so that the engine's
// digest is checked against an independent one.
#include "ConfigWriter.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstring>

namespace vitest {
namespace mapdata {

namespace {

// Exact, case-sensitive lookup in one of the record's key lists (omit or asText).
bool Has(const std::vector<std::string>& keys, const char* key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Appends "key":value, or "key":"value" when the key is in asText, e.g. "i":5 or "i":"5"; a key in
// omit adds nothing.
void Member(std::string& out, const CityRecord& r, const char* key, int32_t value) {
    if (Has(r.omit, key)) return;
    // out starts as "{", so a comma goes before every member but the first.
    if (out.size() > 1) out += ",";
    char text[48];
    if (Has(r.asText, key)) {
        std::snprintf(text, sizeof text, "\"%s\":\"%d\"", key, value);
    } else {
        std::snprintf(text, sizeof text, "\"%s\":%d", key, value);
    }
    out += text;
}

void Member(std::string& out, const CityRecord& r, const char* key, const std::string& value) {
    if (Has(r.omit, key)) return;
    if (out.size() > 1) out += ",";
    out += "\"" + std::string(key) + "\":";
    // A key in asText gets the bare token 7 instead of its quoted string value.
    out += Has(r.asText, key) ? "7" : "\"" + value + "\"";
}

// kShift holds only values from 4 to 23, so the right shift by 32 - c stays below 32.
uint32_t Rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

// Computes MD5 as the standard defines it and returns the digest as 32 lowercase hex digits.
std::string Md5Of(const uint8_t* data, size_t length) {
    static const int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                   5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                   4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                   6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    uint32_t k[64];
    for (int i = 0; i < 64; ++i) {
        // floor(|sin(i + 1)| * 2^32), tabulated by the RFC; computed here.
        double s = std::sin(static_cast<double>(i + 1));
        k[i] = static_cast<uint32_t>(static_cast<uint64_t>((s < 0 ? -s : s) * 4294967296.0));
    }
    std::vector<uint8_t> m(data, data + length);
    // Padding is 0x80, then zeros until the size is 56 mod 64, then the bit length in 8
    // little-endian bytes; an empty input pads to exactly one 64-byte block.
    m.push_back(0x80);
    while (m.size() % 64 != 56) m.push_back(0);
    uint64_t bits = static_cast<uint64_t>(length) * 8;
    for (int i = 0; i < 8; ++i) m.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    for (size_t off = 0; off < m.size(); off += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) {
            // Each 64-byte block is read as 16 little-endian 32-bit words.
            w[i] = m[off + 4 * i] | (m[off + 4 * i + 1] << 8) | (m[off + 4 * i + 2] << 16) |
                   (static_cast<uint32_t>(m[off + 4 * i + 3]) << 24);
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        for (int i = 0; i < 64; ++i) {
            uint32_t f;
            int g;
            // The four rounds of 16 steps differ in the mixing function f and in which word g each
            // step takes.
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            uint32_t t = d;
            d = c;
            c = b;
            b = b + Rotl(a + f + k[i] + w[g], kShift[i]);
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
    }
    std::string hex;
    char two[3];
    // The digest is the four state words in order, each written low byte first.
    for (uint32_t v : h) {
        for (int i = 0; i < 4; ++i) {
            std::snprintf(two, sizeof two, "%02x", (v >> (8 * i)) & 0xff);
            hex += two;
        }
    }
    return hex;
}

// Writes v little-endian over four existing bytes; offset + 4 must not exceed out's size.
void PutInt(std::string& out, size_t offset, int32_t v) {
    for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff);
}

// Each byte is bits 16 to 23 of a linear congruential state, so the same length and seed always
// give the same bytes.
std::string Filler(size_t length, uint32_t seed) {
    std::string s(length, '\0');
    for (size_t i = 0; i < length; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = static_cast<char>(seed >> 16);
    }
    return s;
}

// Changes one hex digit ('0' becomes '1', anything else becomes '0') so that the written check no
// longer matches the content.
void Spoil(std::string& hex) { hex[5] = hex[5] == '0' ? '1' : '0'; }

}  // namespace

// Members follow a fixed order; vbak and vlab appear only when they are not negative, and "c" only
// when there are children, each written recursively.
std::string CityRecordJson(const CityRecord& r) {
    std::string out = "{";
    Member(out, r, "i", r.id);
    Member(out, r, "n", r.name);
    Member(out, r, "p", r.file);
    Member(out, r, "h", r.search);
    Member(out, r, "l", r.kind);
    Member(out, r, "x", r.x);
    Member(out, r, "y", r.y);
    Member(out, r, "v", r.version);
    Member(out, r, "s", r.size);
    Member(out, r, "bl", r.left);
    Member(out, r, "bt", r.top);
    Member(out, r, "br", r.right);
    Member(out, r, "bb", r.bottom);
    Member(out, r, "its", r.its);
    Member(out, r, "dom", r.dom);
    Member(out, r, "cl", r.treeLevel);
    if (r.bak >= 0) Member(out, r, "vbak", r.bak);
    if (r.lab >= 0) Member(out, r, "vlab", r.lab);
    if (!r.children.empty()) {
        out += ",\"c\":[";
        for (size_t i = 0; i < r.children.size(); ++i) out += (i ? "," : "") + CityRecordJson(r.children[i]);
        out += "]";
    }
    return out + "}";
}

// Wraps the records as {"fver":F,"dver":D,"cities":[...]}.
std::string CityFileJson(int32_t fver, int32_t dver, const std::vector<CityRecord>& cities) {
    std::string out = "{\"fver\":" + std::to_string(fver) + ",\"dver\":" + std::to_string(dver) + ",\"cities\":[";
    for (size_t i = 0; i < cities.size(); ++i) out += (i ? "," : "") + CityRecordJson(cities[i]);
    return out + "]}";
}

std::string Md5Hex(const std::string& bytes) {
    return Md5Of(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string StyleFile(int32_t word, size_t length, bool spoilCheck) {
    // Lengths below 72 are raised to 72 so that the word at bytes 68..71 fits.
    if (length < 72) length = 72;
    std::string s = Filler(length, static_cast<uint32_t>(length));
    // The word is written before hashing because the digest covers bytes 64 to the end, which
    // include it; its 32 hex digits then replace bytes 0..31, while bytes 32..63 keep their
    // filler.
    PutInt(s, 68, word);
    std::string hex = Md5Hex(s.substr(64));
    if (spoilCheck) Spoil(hex);
    s.replace(0, 32, hex);
    return s;
}

std::string ResourcePack(int32_t version, int32_t word, size_t length, bool spoilCheck) {
    // Lengths below 46 are raised so that the header fits: version at 2, word at 6, and the hex
    // check at 14..45, which covers the bytes from 46 on.
    if (length < 46) length = 46;
    std::string s = Filler(length, static_cast<uint32_t>(length) ^ 0x5a5a);
    PutInt(s, 2, version);
    PutInt(s, 6, word);
    const size_t kSample = 204800;
    std::string hex;
    // Up to this length the whole tail from byte 46 is hashed; past it, three kSample-byte slices
    // are joined and hashed: the start of the tail, the middle and the end, e.g. for length
    // 2000000 the slices start at 46, 1000000 and 1795200.
    if (length <= 1048622) {
        hex = Md5Hex(s.substr(46));
    } else {
        hex = Md5Hex(s.substr(46, kSample) + s.substr(length / 2, kSample) + s.substr(length - kSample, kSample));
    }
    if (spoilCheck) Spoil(hex);
    s.replace(14, 32, hex);
    return s;
}

std::string VersionAnswer(const std::vector<std::pair<std::string, int64_t>>& content,
                          const std::vector<VersionExtend>& extend) {
    // The error is always 0; content pairs become "name":number in the given order, and "extend"
    // is left out entirely when there are no entries.
    std::string out = "{\"result\":{\"error\":0},\"content\":{";
    for (size_t i = 0; i < content.size(); ++i) {
        out += (i == 0 ? "\"" : ",\"") + content[i].first + "\":" + std::to_string(content[i].second);
    }
    out += "}";
    if (!extend.empty()) {
        out += ",\"extend\":[";
        for (size_t i = 0; i < extend.size(); ++i) {
            const VersionExtend& e = extend[i];
            out += std::string(i == 0 ? "" : ",") + "{\"cityid\":" + std::to_string(e.cityid) +
                   ",\"ver\":" + std::to_string(e.ver) + ",\"size\":" + std::to_string(e.size) +
                   ",\"bakver\":" + std::to_string(e.bakver) + ",\"baksize\":" + std::to_string(e.baksize) +
                   ",\"labver\":" + std::to_string(e.labver) + ",\"labsize\":" + std::to_string(e.labsize) + "}";
        }
        out += "]";
    }
    return out + "}";
}

}  // namespace mapdata
}  // namespace vitest
