// Writes the binary map data the engine reads: object records of every kind,
// tile records of layers and object sets, stored entity records (plain or
// packed with zlib) and tile response packages. Tests, fuzz seeds, benchmarks
// and the synthetic city build the exact bytes they need here; a built tile
// reports where each count, offset and size lies so that a test can spoil
// any one of them; also satellite answers with JPEG tiles and indoor building
// objects. Uses zlib, libpng and libjpeg only, no engine code.
#ifndef VI_TESTS_SUPPORT_MAPDATA_WRITER_H
#define VI_TESTS_SUPPORT_MAPDATA_WRITER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vitest {
namespace mapdata {

using Bytes = std::vector<uint8_t>;

// Little-endian appends and in-place patches.
void PutU8(Bytes& out, uint32_t v);
void PutU16(Bytes& out, uint32_t v);
void PutU32(Bytes& out, uint32_t v);
void PutBytes(Bytes& out, const Bytes& b);
void PutText(Bytes& out, const std::u16string& text);
void SetU16At(Bytes& out, size_t offset, uint32_t v);
void SetU32At(Bytes& out, size_t offset, uint32_t v);

// Object and layer type numbers of the tile record.
enum ObjType : uint8_t {
    kPointLabel = 3,
    kLine = 4,
    kRoadLabel = 5,
    kArea = 7,
    kArea3D = 8,
    kImage = 9,
    kDescription = 11,
    kLine3D = 12,
    kRoadLabel3D = 13,
};

struct Pt {
    int16_t x;
    int16_t y;
};
struct Pt3 {
    int16_t x;
    int16_t y;
    int16_t z;
};

// Object records. Each answers the record's bytes exactly as a set holds them.
Bytes PointRecord(uint8_t mask, int32_t x, int32_t y);
// Version 1000: byte 19 carries the direction of screen type 1 in its low
// nibble and of other screen types in its high nibble (bit 3 of a nibble set
// means "shown", bits 0-2 the direction).
Bytes PointLabel1000(uint8_t mask, int32_t x, int32_t y, uint32_t uidLow, uint32_t uidHigh, uint16_t rank,
                     uint8_t directionByte, const std::u16string& text);
// Version 2000: a direction word per screen kind (bit 15: shown, bits 0-14
// the five 3-bit directions).
Bytes PointLabel2000(uint8_t mask, int32_t x, int32_t y, uint32_t uidLow, uint32_t uidHigh, uint16_t rank,
                     uint16_t wordScreen1, uint16_t wordOther, const std::u16string& text);
Bytes Line(uint8_t mask, const std::vector<Pt>& points);
Bytes Line3D(uint8_t mask, const std::vector<Pt3>& points);
Bytes Area(uint8_t mask, const std::vector<Pt>& points);
Bytes Area3D(int16_t height, uint8_t mask, const std::vector<Pt>& points);
// pngBytes is announced in the packed word as is (may be spoiled by the
// caller to announce more than follows).
Bytes Image(uint8_t mask, uint16_t first, uint16_t second, uint8_t imageType, const Bytes& png);
Bytes ImageAnnouncing(uint8_t mask, uint16_t first, uint16_t second, uint8_t imageType, uint32_t announced,
                      const Bytes& png);
Bytes Description(const Bytes& name, int32_t keyX, int32_t keyY, int32_t left, int32_t bottom, int32_t right,
                  int32_t top, int16_t below, int16_t above, const Bytes& tail);

// A PNG file of width x height pixels made by libpng: channels 1 (grey),
// 2 (grey and alpha), 3 (RGB) or 4 (RGBA) at bitDepth 8 or 16, or a palette
// image when palette is true (channels ignored). Pixel values follow a simple
// deterministic pattern.
Bytes MakePng(uint32_t width, uint32_t height, int channels, int bitDepth = 8, bool palette = false);

// Where an object sits in the writer: layer, set and object indices.
struct ObjectRef {
    int layer;
    int set;
    int object;
};

// The head of a road label and the line objects (of a line set of the same
// tile) that carry its pieces; the writer fills in their offsets and sizes.
struct RoadLabel {
    uint8_t mask = 0xFF;
    int16_t value = 0;
    std::u16string name;
    std::vector<ObjectRef> pieces;
};

// Where the parts of a built tile record lie.
struct TileLayout {
    size_t layerCount = 0;                           // the one-byte layer count
    std::vector<size_t> layerHeads;                  // each 3-byte head (set count at +0, type at +2)
    std::vector<size_t> setEntries;                  // each 8-byte entry (style at +0, offset at +4)
    std::vector<size_t> setPayloads;                 // each set payload (object count at +0)
    std::vector<std::vector<size_t>> objectSizes;    // per set, each uint16 size
    std::vector<std::vector<size_t>> objectRecords;  // per set, each record
    size_t length = 0;
};

class TileWriter {
public:
    // Adds a layer; answers its index.
    int AddLayer(uint8_t type);
    // Adds a set to a layer; answers its index within the layer.
    int AddSet(int layer, uint32_t style);
    // Adds one object record to a set.
    ObjectRef AddObject(int layer, int set, const Bytes& record);
    // Adds a road-label head whose piece references the writer fills in.
    ObjectRef AddRoadLabel(int layer, int set, const RoadLabel& label);
    // The tile record; layout, when given, receives where everything lies.
    Bytes Build(TileLayout* layout = nullptr) const;

    int LayerCount() const { return static_cast<int>(layers_.size()); }

private:
    struct Object {
        Bytes record;  // plain record, or empty for a road label
        bool isLabel = false;
        RoadLabel label;
    };
    struct Set {
        uint32_t style = 0;
        std::vector<Object> objects;
    };
    struct Layer {
        uint8_t type = 0;
        std::vector<Set> sets;
    };
    std::vector<Layer> layers_;
};

// A stored entity record of version 1000 or 2000 around a tile record; packed
// with zlib's compress when packed is true.
Bytes StoredRecord(int32_t version, int32_t dataVersion, const Bytes& tileRecord, bool packed);

// One entry of a tile response package: its size word (a positive size, -1
// empty, -2 unchanged, or any value a test wants) and the payload that
// follows in the payload area (normally size bytes).
struct PackageEntry {
    int32_t size;
    Bytes payload;
};
PackageEntry Entry(const Bytes& payload);
PackageEntry EmptyEntry();
PackageEntry UnchangedEntry();
// The package: count, table, payloads.
Bytes ResponsePackage(const std::vector<PackageEntry>& entries);

// A JFIF JPEG of width x height RGB pixels made by libjpeg; shade shifts
// the colours so that tiles can be told apart.
Bytes MakeJpeg(uint32_t width, uint32_t height, uint8_t shade = 0);

// One entry of a satellite answer: its payload (size = payload length unless
// size is set) and, when offset is set, the offset word written instead of
// the payload's place in the payload area (a negative one means none).
struct SatelliteEntry {
    Bytes payload;
    bool hasSize = false;
    int32_t size = 0;
    bool hasOffset = false;
    int32_t offset = 0;
};
SatelliteEntry SatelliteImage(const Bytes& jpeg);
// The server has no image for the tile: size 0.
SatelliteEntry SatelliteNone();
// The satellite answer: int32 H (the payload area's offset, 8 + 8N unless
// headOffset is not negative), int32 N, N entries (payload offset from H,
// size), the payloads back to back.
Bytes SatelliteAnswer(const std::vector<SatelliteEntry>& entries, int32_t headOffset = -1);

// An indoor building object: the description head, the floor table (one
// uint16 offset per floor, lowest first, from the table's end) and the
// floor plans (tile records of version 1000), plans.size() == below + above.
Bytes BuildingObject(const Bytes& name, int32_t keyX, int32_t keyY, int32_t left, int32_t bottom, int32_t right,
                     int32_t top, int16_t below, int16_t above, const std::vector<Bytes>& plans);

}  // namespace mapdata
}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPDATA_WRITER_H
