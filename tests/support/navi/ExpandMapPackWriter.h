// Writes expand-map image packs ("<pack>.dat") from their byte layout, for the
// pack reader's tests, fuzz seeds, benchmarks and the demo: magic, 8-byte
// version, entry count, a directory sorted by strcmp, length-prefixed names,
// then per picture its sizes and a zlib stream made by compress. The layout
// of a built pack is reported so a test can spoil any one field. zlib and
// libpng only, no engine code.
#ifndef VI_TESTS_SUPPORT_NAVI_EXPANDMAPPACKWRITER_H
#define VI_TESTS_SUPPORT_NAVI_EXPANDMAPPACKWRITER_H

#include <cstdint>
#include <string>
#include <vector>

namespace vitest {

// One picture of a pack: its name and its (uncompressed) bytes.
struct ExpandMapPicture {
    std::string name;
    std::string bytes;
};

// Where the fields of a built pack lie.
struct ExpandMapPackLayout {
    uint32_t dirEnd = 0;    // X: the first name's offset
    uint32_t namesEnd = 0;  // L: the first picture's offset
    // Per directory entry, in directory (sorted) order.
    std::vector<std::string> names;
    std::vector<uint32_t> entryOffsets;  // 44 + 8 * i
    std::vector<uint32_t> nameOffsets;
    std::vector<uint32_t> dataOffsets;
    std::vector<uint32_t> packedSizes;  // Z of each picture
};

class ExpandMapPackWriter {
public:
    static constexpr const char* kMagic = "THEEXPANDMAPRESOFTAMSUNAVIGATION";

    // The bytes of a pack holding pictures (sorted here by strcmp of their
    // names) with the given version text (cut or zero-padded to 8 bytes).
    static std::string Build(std::vector<ExpandMapPicture> pictures, const std::string& version = "20121201",
                             ExpandMapPackLayout* layout = nullptr);
    // A small PNG picture (libpng), different for every seed.
    static std::string Png(uint32_t seed);
    // count pictures named "p0", "p1", ... each a PNG of its own.
    static std::vector<ExpandMapPicture> NumberedPictures(int count);

    // Patches a little-endian 32-bit word at offset.
    static void SetU32(std::string& bytes, uint32_t offset, uint32_t value);

    // Writes bytes to path; false when it cannot.
    static bool WriteFile(const std::string& path, const std::string& bytes);
    // Writes "testcity.dat" into directory (ending in "/") with the drive's
    // junction pictures "bg_t2" and "ar_t2"; their bytes go to bg and ar
    // when given. False when the file cannot be written.
    static bool WriteTestCity(const std::string& directory, std::string* bg = nullptr, std::string* ar = nullptr);
};

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_NAVI_EXPANDMAPPACKWRITER_H
