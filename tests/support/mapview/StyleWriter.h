// Writes the style engine's files from their byte layouts: binary style
// files (sets, level blocks with groups, record sections of the six kinds),
// resource packs (complete and update packs, stamped or not, with heads
// given as text for damaged cases) and a whole style directory of eleven
// style files and a pack with icons, the empty satellite image and the
// extension tables. Tests, fuzz seeds and benchmarks build their fixtures
// here. Uses libpng, libjpeg and the map data writer, no engine code.
#ifndef VI_TESTS_SUPPORT_MAPVIEW_STYLEWRITER_H
#define VI_TESTS_SUPPORT_MAPVIEW_STYLEWRITER_H

#include <cstdint>
#include <string>
#include <vector>

namespace vitest {
namespace mapview {

using StyleBytes = std::vector<uint8_t>;

// One record's bytes (id first), each of the kind's layout; a section pads
// or cuts them to its record size.
StyleBytes IconRecord(uint16_t id, uint8_t imageType, const std::string& name, uint8_t flag = 0);
StyleBytes ArrowRecord(uint16_t id, uint8_t imageType, const std::string& name, uint32_t colour);
StyleBytes LineRecord(uint16_t id, uint32_t border, uint32_t fill, uint8_t flags, uint8_t width, uint8_t borderWidth,
                      const std::string& texture = "", uint8_t textureType = 0);
StyleBytes SurfaceRecord(uint16_t id, uint32_t colour, uint8_t borderWidth = 0, uint32_t borderColour = 0);
StyleBytes BuildingRecord(uint16_t id, uint16_t outlineHeight, uint16_t scale100, uint32_t outline, uint32_t roof,
                          uint32_t wall);
StyleBytes TextRecord(uint16_t id, uint32_t colour0, uint32_t colour1, uint32_t colour2, uint8_t fontSize);

// Record sizes the writer uses by kind (the layouts' full lengths).
extern const int kStyleRecordSizes[6];

struct StyleSection {
    int recordSize = 0;
    std::vector<StyleBytes> records;
};

// One level: entries, each a style id followed by its record ids (an entry
// with n record ids goes to group n - 1).
struct StyleLevel {
    std::vector<std::vector<uint16_t>> entries;
};

struct StyleSet {
    uint32_t background = 0;  // r in the lowest byte
    std::vector<StyleLevel> levels;
    std::vector<StyleSection> sections;  // section i holds kind i
};

// A whole ".sty" file: MD5 hex of bytes 64 to the end at 0, word at 68,
// set count at 72, set offsets, then each set with its record area.
StyleBytes StyleFile(const std::vector<StyleSet>& sets, int32_t word = 102);

// One pack entry.
struct PackEntry {
    std::string name;
    StyleBytes bytes;
};

// A pack's head text for the entries laid back to back.
std::string PackHead(int ua, const std::vector<PackEntry>& entries);
// A pack of head text and entry data as given; stamped with the MD5 at 14
// when stamp is true.
StyleBytes RawPack(int32_t version, int32_t packId, const std::string& head, const StyleBytes& data,
                   bool stamp = false);
// A well-formed pack.
StyleBytes ResPack(int32_t version, int32_t packId, int ua, const std::vector<PackEntry>& entries, bool stamp = false);

// An RGBA PNG of the given rows (width x 4 bytes each).
StyleBytes RgbaPng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba);
// A width x height RGBA icon whose four quarters are red, green, blue and
// white (top left, top right, bottom left, bottom right).
StyleBytes QuarterIcon(uint32_t width, uint32_t height);

// The names the standard directory uses.
extern const char* const kStyleFileNames[11];

// Writes the eleven style files and "ResPack.rs" (identifier 1, version
// 10, stamped) into dir (ending in "/"). nightShift changes the colours of
// the night styles and of all styles when set, so a reload is visible.
// Style ids 1 .. 3 at levels 1 .. 3; records: icon 10 "abc" (type 0),
// line 11, surface 12, building 13, text 14 (size 20), arrow 15 "abc"
// (type 1). Pack entries: the quarter icon under each folder's "abc.png",
// "MapRes/abc.gif", "SatEmptyMap.jpeg", "point.sty", "line.sty",
// "imgres.cfg".
void WriteStyleDirectory(const std::string& dir, uint32_t colourShift = 0);
// The pack entries of the standard directory.
std::vector<PackEntry> StandardPackEntries();

// Writes bytes to path; throws on failure.
void WriteBytes(const std::string& path, const StyleBytes& bytes);
StyleBytes ReadBytes(const std::string& path);

}  // namespace mapview
}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPVIEW_STYLEWRITER_H
