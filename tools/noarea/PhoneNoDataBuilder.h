// Builds PhoneNo.dat files for the tests, the fuzz seeds and the demo: a
// small table of provinces, cities, area codes and seven-digit mobile
// prefixes, written with either digit-tree encoding, any data version, and
// malformed copies of the kinds a damaged or hostile file shows.
#ifndef TOOLS_NOAREA_PHONENODATABUILDER_H
#define TOOLS_NOAREA_PHONENODATABUILDER_H

#include <cstdint>
#include <string>
#include <vector>

namespace phoneno {

// How the nodes of a digit tree end.
enum class TreeEncoding {
    // Every node ends with the nibble 14, a level's last node with 15.
    Terminated,
    // Digits 0 to 3 that end a node are marked (10 to 13), a node followed by
    // one whose first digit is not greater than its last ends implicitly, and
    // only the remaining nodes end with 14; a level's last node with 15.
    Compact,
};

struct City {
    std::string name;                   // UTF-8
    std::string areaCode;               // three or four digits
    std::vector<std::string> prefixes;  // seven-digit mobile prefixes
};

struct Province {
    std::string name;  // UTF-8
    std::vector<City> cities;
};

// Damaged copies of the sample file.
enum class Malformation {
    LongCityName,       // a city name of 40 bytes
    LongProvinceName,   // a province name of 40 bytes
    IndexPastLoad,      // an index longer than the part of the file read first
    HugeIndexLength,    // an index length near 2^32
    UnterminatedIndex,  // the index ends inside its last city entry
    BackwardOffset,     // a city's tree ends before it starts
    OffsetPastFile,     // the last city's tree ends past the end of the file
    TreePastBuffer,     // the last city's tree is larger than the data buffer
    TruncatedFile,      // the file ends inside the last city's tree
    BadAreaCode,        // an area code with nibbles that are no digits
    ShortHeader,        // three bytes in all
};

// Every malformation, and its name for the command line.
std::vector<Malformation> allMalformations();
const char* malformationName(Malformation kind);

// The GB2312 bytes of UTF-8 text (empty when it cannot be converted).
std::string toGb2312(const std::string& utf8);

// The digit tree of a set of seven-digit prefixes.
std::vector<uint8_t> encodeTree(const std::vector<std::string>& prefixes, TreeEncoding encoding);

// A whole PhoneNo.dat.
std::vector<uint8_t> buildDataFile(const std::vector<Province>& provinces, uint16_t version, TreeEncoding encoding);

// The sample table: 北京 (one city of the same name, 010), 广东 (广州 020,
// 深圳 0755) and 江苏 (南京 025, 苏州 0512).
std::vector<Province> sampleProvinces();

// The sample file (version 0x0101) with one malformation.
std::vector<uint8_t> malformedDataFile(Malformation kind, TreeEncoding encoding);

// Writes bytes to path; answers false on failure.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace phoneno

#endif
