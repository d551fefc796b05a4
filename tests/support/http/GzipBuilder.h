// gzip members built with zlib, for answers of the loopback servers and for
// tests of gzip readers: optional header fields, several members, and a
// helper that spoils the stored CRC.
#ifndef VI_TESTS_SUPPORT_HTTP_GZIPBUILDER_H
#define VI_TESTS_SUPPORT_HTTP_GZIPBUILDER_H

#include <string>

namespace vitest {

// Optional header fields of a member (RFC 1952 flag bits 2, 4, 8 and 16).
struct GzipFields {
    std::string extra;       // FEXTRA
    std::string name;        // FNAME (zero-terminated in the member)
    std::string comment;     // FCOMMENT
    bool headerCrc = false;  // FHCRC
};

// One gzip member holding data, deflated by zlib.
std::string GzipMember(const std::string& data, const GzipFields& fields = GzipFields());
// The member with one bit of its stored CRC-32 flipped.
std::string WithBadCrc(std::string member);

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_HTTP_GZIPBUILDER_H
