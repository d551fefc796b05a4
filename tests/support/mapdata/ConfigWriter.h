// Writes the map data engine's configuration files: the city directory and
// hot-city lists as JSON tables of records (nested, with keys left out or
// given the wrong JSON type on request), and the style files and resource
// packs with a right or spoiled check code. Tests, fuzz seeds, benchmarks
// and the synthetic city build their files here. Uses no engine code.
#ifndef VI_TESTS_SUPPORT_MAPDATA_CONFIGWRITER_H
#define VI_TESTS_SUPPORT_MAPDATA_CONFIGWRITER_H

#include <cstdint>
#include <string>
#include <vector>

namespace vitest {
namespace mapdata {

// One record of the city directory or hot-city list, with its children.
struct CityRecord {
    int32_t id = 0;                                    // "i"
    std::string name;                                  // "n"
    std::string file;                                  // "p"
    std::string search;                                // "h"
    int32_t kind = 0;                                  // "l"
    int32_t x = 0, y = 0;                              // "x", "y"
    int32_t version = 0;                               // "v"
    int32_t size = -1;                                 // "s"
    int32_t left = 0, top = 0, right = 0, bottom = 0;  // "bl", "bt", "br", "bb"
    int32_t its = 0;                                   // "its"
    int32_t dom = 0;                                   // "dom"
    int32_t treeLevel = 2;                             // "cl"
    int32_t bak = -1;                                  // "vbak", left out when negative
    int32_t lab = -1;                                  // "vlab", left out when negative
    std::vector<CityRecord> children;                  // "c", left out when empty
    std::vector<std::string> omit;                     // keys left out
    std::vector<std::string> asText;                   // number keys written as strings (and text keys as numbers)
};

// The JSON of one record.
std::string CityRecordJson(const CityRecord& record);
// A whole "DVDirectory" or "DVHotcity" file: {"fver":..,"dver":..,"cities":[..]}.
std::string CityFileJson(int32_t fver, int32_t dver, const std::vector<CityRecord>& cities);

// The lower-case hexadecimal MD5 digest of bytes.
std::string Md5Hex(const std::string& bytes);

// A style file of total length bytes (at least 72): the check code (MD5 hex
// of bytes 64 to the end, spoiled on request), the format word at 68, and
// filler data.
std::string StyleFile(int32_t word, size_t length, bool spoilCheck = false);

// A resource pack of length bytes (at least 46): target version at 2, word
// at 6, the check code at 14 over the bytes from 46 (whole up to 1,048,622
// bytes, else three 204,800-byte samples from 46, length / 2 and
// length - 204,800), spoiled on request.
std::string ResourcePack(int32_t version, int32_t word, size_t length, bool spoilCheck = false);

// One "extend" entry of a map version answer: the server's versions and
// sizes of one city.
struct VersionExtend {
    int32_t cityid = 0;
    int32_t ver = 0, size = 0;
    int32_t bakver = 0, baksize = 0;
    int32_t labver = 0, labsize = 0;
};

// A version-check answer: {"result":{"error":0},"content":{...}} with the
// given keys and numbers, and "extend" entries when any are given.
std::string VersionAnswer(const std::vector<std::pair<std::string, int64_t>>& content,
                          const std::vector<VersionExtend>& extend = {});

}  // namespace mapdata
}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPDATA_CONFIGWRITER_H
