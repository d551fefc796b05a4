// gzip members for tests, deflated with the system zlib.
#include "GzipBuilder.h"

#include <zlib.h>

#include <cstdint>

namespace vitest {

namespace {

// Writes v low byte first, as gzip's header and trailer fields require: 0x12345678 becomes 78 56
// 34 12.
void PutLe32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string RawDeflate(const std::string& data) {
    z_stream zs{};
    // Negative window bits make zlib write a raw deflate stream with no zlib header or Adler-32
    // trailer, because the gzip member supplies its own framing.
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound plus slack means one Z_FINISH call can finish the stream. The string is then
    // cut back to total_out.
    std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

}  // namespace

std::string GzipMember(const std::string& data, const GzipFields& fields) {
    std::string out;
    // Flag bits 2, 4, 8 and 16 are FHCRC, FEXTRA, FNAME and FCOMMENT. An empty string leaves its
    // field out entirely.
    unsigned char flags = 0;
    if (fields.headerCrc) flags |= 2;
    if (!fields.extra.empty()) flags |= 4;
    if (!fields.name.empty()) flags |= 8;
    if (!fields.comment.empty()) flags |= 16;
    // The magic bytes 1f 8b, then compression method 8 (deflate).
    out += '\x1f';
    out += '\x8b';
    out += '\x08';
    out += static_cast<char>(flags);
    PutLe32(out, 0);  // time
    out += '\0';      // extra flags
    out += '\x03';    // system: Unix
    if (!fields.extra.empty()) {
        // The two-byte little-endian XLEN comes before the extra bytes.
        out.push_back(static_cast<char>(fields.extra.size() & 0xFF));
        out.push_back(static_cast<char>((fields.extra.size() >> 8) & 0xFF));
        out += fields.extra;
    }
    if (!fields.name.empty()) {
        out += fields.name;
        out += '\0';
    }
    if (!fields.comment.empty()) {
        out += fields.comment;
        out += '\0';
    }
    if (fields.headerCrc) {
        // The CRC-32 covers every header byte written so far, and only its low 16 bits are stored.
        uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size()));
        out.push_back(static_cast<char>(crc & 0xFF));
        out.push_back(static_cast<char>((crc >> 8) & 0xFF));
    }
    out += RawDeflate(data);
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    // The trailer is the CRC-32 of the uncompressed data, then its size modulo 2^32.
    PutLe32(out, static_cast<uint32_t>(crc));
    PutLe32(out, static_cast<uint32_t>(data.size()));
    return out;
}

std::string WithBadCrc(std::string member) {
    // The last 8 bytes are the CRC then the size, so size - 8 is the CRC's lowest byte; its bit 0
    // is flipped. A string shorter than 8 bytes comes back unchanged.
    if (member.size() >= 8) member[member.size() - 8] = static_cast<char>(member[member.size() - 8] ^ 0x01);
    return member;
}

}  // namespace vitest
