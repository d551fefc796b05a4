// Test data of location sharing: the friends file "Fls.dat" written and read
// byte by byte from its published layout (a 152-byte header of the version
// bytes, the friend count, the 64-byte IMSI and user key and 16 zero bytes;
// 80-byte records of a 64-byte id, the status and 12 zero bytes; UTF-16LE
// texts), short and damaged ones included; the server's answers (Base64 of
// UTF-8 JSON) and the JSON text inside a request's form body.
#ifndef VI_TESTS_SUPPORT_MAPENGINE_FLSFILE_H
#define VI_TESTS_SUPPORT_MAPENGINE_FLSFILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace vitest {

class FlsFile {
public:
    struct Friend {
        std::u16string id;
        int32_t status = 0;
        bool operator==(const Friend& o) const { return id == o.id && status == o.status; }
    };
    struct Contents {
        uint8_t version[4] = {0, 0, 0, 0};
        int32_t count = 0;  // as the header says
        std::u16string imsi;
        std::u16string userKey;
        std::vector<Friend> friends;  // every whole record after the header
        bool zeroPadding = true;      // the header's and records' zero bytes are zero
    };

    // The file's bytes: the header with count (which may differ from the
    // records given) and one record per friend; texts are cut to 32 units.
    static std::vector<uint8_t> Bytes(const uint8_t version[4], int32_t count, const std::u16string& imsi,
                                      const std::u16string& userKey, const std::vector<Friend>& friends);
    static bool Write(const std::string& path, const std::vector<uint8_t>& bytes);
    // Reads a file back; false when it is missing or shorter than the header.
    static bool Read(const std::string& path, Contents& out);

    // An answer body: standard Base64 of the UTF-8 text.
    static std::string Answer(const std::string& utf8);
    // The JSON text a location-sharing request carries: field "v" of the
    // form body, URL-decoded and Base64-decoded; "" when absent.
    static std::string RequestJson(const std::string& formBody);
    // A field of a form body, URL-decoded; "" when absent.
    static std::string FormField(const std::string& formBody, const std::string& name);
};

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPENGINE_FLSFILE_H
