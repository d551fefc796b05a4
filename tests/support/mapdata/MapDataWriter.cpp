/*
 * Builds binary map records byte by byte on top of little-endian append and patch helpers. The
 * object-record functions join a mask, fixed fields and runs of points or text, and the finished
 * records feed TileWriter. TileWriter keeps layers, sets and objects in the order they are added
 * and lays them out in Build, with a sizing pass before the writing pass. StoredRecord,
 * ResponsePackage and SatelliteAnswer then wrap tile records or images in their outer headers and
 * tables. MakePng and MakeJpeg draw patterned images through libpng and libjpeg straight into
 * memory, for image objects and satellite answers.
 */
#include "MapDataWriter.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>

namespace vitest {
namespace mapdata {

void PutU8(Bytes& out, uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }

// Writes the low byte first; bits of v above the low 16 are dropped.
void PutU16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Writes four bytes, least significant first; a negative int32 cast to uint32 keeps its
// two's-complement bits.
void PutU32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutBytes(Bytes& out, const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }

// Writes each UTF-16 code unit as two bytes, with no length and no terminator.
void PutText(Bytes& out, const std::u16string& text) {
    for (char16_t c : text) PutU16(out, c);
}

// Patches a field that is already written; at() throws std::out_of_range when the field runs past
// the end, so the buffer never grows here.
void SetU16At(Bytes& out, size_t offset, uint32_t v) {
    out.at(offset) = static_cast<uint8_t>(v);
    out.at(offset + 1) = static_cast<uint8_t>(v >> 8);
}

void SetU32At(Bytes& out, size_t offset, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) out.at(offset + i) = static_cast<uint8_t>(v >> (8 * i));
}

// The record is nine bytes: the mask, then x and y as int32.
Bytes PointRecord(uint8_t mask, int32_t x, int32_t y) {
    Bytes b;
    PutU8(b, mask);
    PutU32(b, static_cast<uint32_t>(x));
    PutU32(b, static_cast<uint32_t>(y));
    return b;
}

// Builds the 19-byte head that both label versions share: the 9-byte point, the 64-bit uid as its
// low word then its high word, and the rank. This is why the direction fields start at byte 19.
static Bytes LabelStart(uint8_t mask, int32_t x, int32_t y, uint32_t uidLow, uint32_t uidHigh, uint16_t rank) {
    Bytes b = PointRecord(mask, x, y);
    PutU32(b, uidLow);
    PutU32(b, uidHigh);
    PutU16(b, rank);
    return b;
}

Bytes PointLabel1000(uint8_t mask, int32_t x, int32_t y, uint32_t uidLow, uint32_t uidHigh, uint16_t rank,
                     uint8_t directionByte, const std::u16string& text) {
    Bytes b = LabelStart(mask, x, y, uidLow, uidHigh, rank);
    PutU8(b, directionByte);
    PutText(b, text);
    return b;
}

// Version 2000 puts two direction words at bytes 19 and 21, so its text starts at byte 23 instead
// of byte 20.
Bytes PointLabel2000(uint8_t mask, int32_t x, int32_t y, uint32_t uidLow, uint32_t uidHigh, uint16_t rank,
                     uint16_t wordScreen1, uint16_t wordOther, const std::u16string& text) {
    Bytes b = LabelStart(mask, x, y, uidLow, uidHigh, rank);
    PutU16(b, wordScreen1);
    PutU16(b, wordOther);
    PutText(b, text);
    return b;
}

// No point count is written, so the record is 1 + 4n bytes for n points, with each coordinate as
// two bytes.
Bytes Line(uint8_t mask, const std::vector<Pt>& points) {
    Bytes b;
    PutU8(b, mask);
    for (const Pt& p : points) {
        PutU16(b, static_cast<uint16_t>(p.x));
        PutU16(b, static_cast<uint16_t>(p.y));
    }
    return b;
}

// Same layout as Line, but each point takes 6 bytes, so the record is 1 + 6n bytes.
Bytes Line3D(uint8_t mask, const std::vector<Pt3>& points) {
    Bytes b;
    PutU8(b, mask);
    for (const Pt3& p : points) {
        PutU16(b, static_cast<uint16_t>(p.x));
        PutU16(b, static_cast<uint16_t>(p.y));
        PutU16(b, static_cast<uint16_t>(p.z));
    }
    return b;
}

// Produces exactly the same bytes as Line.
Bytes Area(uint8_t mask, const std::vector<Pt>& points) { return Line(mask, points); }

// The int16 height comes before the mask, so the area bytes start at offset 2.
Bytes Area3D(int16_t height, uint8_t mask, const std::vector<Pt>& points) {
    Bytes b;
    PutU16(b, static_cast<uint16_t>(height));
    PutBytes(b, Area(mask, points));
    return b;
}

Bytes ImageAnnouncing(uint8_t mask, uint16_t first, uint16_t second, uint8_t imageType, uint32_t announced,
                      const Bytes& png) {
    Bytes b;
    PutU8(b, mask);
    PutU16(b, first);
    PutU16(b, second);
    // The image type fills the low nibble and the announced length fills the upper 28 bits. For
    // example, announced 300 with type 2 gives 0x12C2. Lengths of 2^28 or more lose their top
    // bits.
    PutU32(b, (announced << 4) | (imageType & 0x0Fu));
    PutBytes(b, png);
    return b;
}

Bytes Image(uint8_t mask, uint16_t first, uint16_t second, uint8_t imageType, const Bytes& png) {
    // Announces exactly the PNG's own length.
    return ImageAnnouncing(mask, first, second, imageType, static_cast<uint32_t>(png.size()), png);
}

Bytes Description(const Bytes& name, int32_t keyX, int32_t keyY, int32_t left, int32_t bottom, int32_t right,
                  int32_t top, int16_t below, int16_t above, const Bytes& tail) {
    Bytes b;
    // The name's length takes one byte, so only its low 8 bits are kept.
    PutU8(b, static_cast<uint32_t>(name.size()));
    PutBytes(b, name);
    // Writes six int32 words in this order: key x, key y, left, bottom, right, top.
    for (int32_t v : {keyX, keyY, left, bottom, right, top}) PutU32(b, static_cast<uint32_t>(v));
    PutU16(b, static_cast<uint16_t>(below));
    PutU16(b, static_cast<uint16_t>(above));
    PutBytes(b, tail);
    return b;
}

namespace {

// libpng's write callback: it appends each chunk of output to the Bytes that WritePngBody set as
// the io pointer.
void WriteToBytes(png_structp png, png_bytep data, png_size_t length) {
    Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Output goes to memory, so flushing has nothing to do.
void NoFlush(png_structp) {}

// Holds the image settings, the row buffer that is reused for every row, and the growing output,
// all reached through one pointer from the guarded call.
struct PngPlan {
    uint32_t width;
    uint32_t height;
    int depth;
    int colour;
    bool palette;
    std::vector<png_byte> row;
    Bytes out;
};

void WritePngBody(png_structp png, png_infop info, PngPlan* plan) {
    // Sends output to plan->out instead of a FILE; this must come before png_write_info, which
    // writes the first bytes.
    png_set_write_fn(png, &plan->out, WriteToBytes, NoFlush);
    png_set_IHDR(png, info, plan->width, plan->height, plan->depth, plan->colour, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A palette image needs its PLTE chunk before png_write_info; its four entries match the row
    // values 0 to 3 written below.
    if (plan->palette) {
        png_color entries[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
        png_set_PLTE(png, info, entries, 4);
    }
    png_write_info(png, info);
    for (uint32_t y = 0; y < plan->height; ++y) {
        for (size_t i = 0; i < plan->row.size(); ++i) {
            // Palette rows cycle 0..3, shifted by the row number. Other rows hold (i*37 + y*11)
            // mod 256 in each byte, so at 16-bit depth each byte of a sample gets its own value.
            plan->row[i] = static_cast<png_byte>(plan->palette ? (i + y) % 4 : (i * 37 + y * 11) & 0xFF);
        }
        png_write_row(png, plan->row.data());
    }
    png_write_end(png, info);
}

// Runs the body with libpng's errors caught; nothing is used after a jump.
bool WritePngGuarded(png_structp png, png_infop info, PngPlan* plan) {
    if (setjmp(png_jmpbuf(png))) return false;
    WritePngBody(png, info, plan);
    return true;
}

}  // namespace

Bytes MakePng(uint32_t width, uint32_t height, int channels, int bitDepth, bool palette) {
    PngPlan plan;
    plan.width = width;
    plan.height = height;
    // A palette image is always 8 bits deep, whatever bitDepth says.
    plan.depth = palette ? 8 : bitDepth;
    plan.palette = palette;
    // Any channels value other than 1, 2 or 4 becomes RGB.
    plan.colour = palette         ? PNG_COLOR_TYPE_PALETTE
                  : channels == 1 ? PNG_COLOR_TYPE_GRAY
                  : channels == 2 ? PNG_COLOR_TYPE_GRAY_ALPHA
                  : channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA
                                  : PNG_COLOR_TYPE_RGB;
    const size_t samples = palette ? 1 : static_cast<size_t>(channels);
    // Sizes one row in bytes as width × samples, doubled at 16 bits. For example, 4 RGBA pixels at
    // 16 bits need 4×4×2 = 32 bytes.
    plan.row.resize(static_cast<size_t>(width) * samples * (plan.depth == 16 ? 2 : 1));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool ok = WritePngGuarded(png, info, &plan);
    // Frees both structs whether or not the write succeeded, and only then reports a failure.
    png_destroy_write_struct(&png, &info);
    if (!ok) throw std::runtime_error("png write failed");
    return plan.out;
}

// Indices are positions in insertion order, and nothing removes entries, so a returned index stays
// valid for the writer's life.
int TileWriter::AddLayer(uint8_t type) {
    Layer layer;
    layer.type = type;
    layers_.push_back(layer);
    return static_cast<int>(layers_.size()) - 1;
}

// at() throws std::out_of_range for an unknown layer.
int TileWriter::AddSet(int layer, uint32_t style) {
    Set set;
    set.style = style;
    layers_.at(layer).sets.push_back(set);
    return static_cast<int>(layers_[layer].sets.size()) - 1;
}

// The record is copied here, and Build writes its bytes unchanged.
ObjectRef TileWriter::AddObject(int layer, int set, const Bytes& record) {
    Object object;
    object.record = record;
    auto& objects = layers_.at(layer).sets.at(set).objects;
    objects.push_back(object);
    return ObjectRef{layer, set, static_cast<int>(objects.size()) - 1};
}

// A label holds no bytes yet; Build writes its head once every piece's offset is known.
ObjectRef TileWriter::AddRoadLabel(int layer, int set, const RoadLabel& label) {
    Object object;
    object.isLabel = true;
    object.label = label;
    auto& objects = layers_.at(layer).sets.at(set).objects;
    objects.push_back(object);
    return ObjectRef{layer, set, static_cast<int>(objects.size()) - 1};
}

// Lays out the tile in this order: the layer count byte; a 3-byte head per layer; an 8-byte entry
// per set; then each set's payload, made of a uint16 object count, a uint16 size per object and
// the records. All offsets count from the tile record's first byte.
Bytes TileWriter::Build(TileLayout* layoutOut) const {
    TileLayout layout;
    size_t setCount = 0;
    for (const Layer& l : layers_) setCount += l.sets.size();
    // First pass: every object's size and position, so that road-label heads
    // can name the records of their pieces.
    std::vector<std::vector<std::vector<size_t>>> recordAt(layers_.size());
    std::vector<std::vector<std::vector<size_t>>> recordSize(layers_.size());
    // The payloads start after the fixed tables. Example: one layer holding one set with records
    // of 9 and 10 bytes gives 1 + 3 + 8 = 12. The set payload is then at 12, its records at 18 and
    // 27, and the tile is 37 bytes long.
    size_t pos = 1 + 3 * layers_.size() + 8 * setCount;
    for (size_t li = 0; li < layers_.size(); ++li) {
        recordAt[li].resize(layers_[li].sets.size());
        recordSize[li].resize(layers_[li].sets.size());
        for (size_t si = 0; si < layers_[li].sets.size(); ++si) {
            const Set& s = layers_[li].sets[si];
            layout.setPayloads.push_back(pos);
            if (s.objects.empty()) {
                pos += 2;
                continue;
            }
            pos += 2 + 2 * s.objects.size();
            for (const Object& o : s.objects) {
                // A label head is the mask (1 byte), the value (2), the piece count (1), two bytes
                // per name unit, and 6 bytes per piece (a uint32 offset and a uint16 size).
                size_t size = o.isLabel ? 4 + 2 * o.label.name.size() + 6 * o.label.pieces.size() : o.record.size();
                recordAt[li][si].push_back(pos);
                recordSize[li][si].push_back(size);
                pos += size;
            }
        }
    }
    Bytes out;
    // The count byte is the tile's first byte.
    layout.layerCount = 0;
    PutU8(out, static_cast<uint32_t>(layers_.size()));
    for (const Layer& l : layers_) {
        layout.layerHeads.push_back(out.size());
        PutU16(out, static_cast<uint32_t>(l.sets.size()));
        PutU8(out, l.type);
    }
    size_t setIndex = 0;
    for (const Layer& l : layers_) {
        for (const Set& s : l.sets) {
            layout.setEntries.push_back(out.size());
            PutU32(out, s.style);
            // Payload offsets come from the first pass, which uses the same layer-then-set order
            // as setPayloads.
            PutU32(out, static_cast<uint32_t>(layout.setPayloads[setIndex++]));
        }
    }
    for (size_t li = 0; li < layers_.size(); ++li) {
        for (size_t si = 0; si < layers_[li].sets.size(); ++si) {
            const Set& s = layers_[li].sets[si];
            std::vector<size_t> sizesAt;
            PutU16(out, static_cast<uint32_t>(s.objects.size()));
            for (size_t oi = 0; oi < s.objects.size(); ++oi) {
                sizesAt.push_back(out.size());
                // Sizes come from the first pass, so a label's size is known before its bytes are
                // written.
                PutU16(out, static_cast<uint32_t>(recordSize[li][si][oi]));
            }
            for (const Object& o : s.objects) {
                if (!o.isLabel) {
                    PutBytes(out, o.record);
                    continue;
                }
                PutU8(out, o.label.mask);
                PutU16(out, static_cast<uint16_t>(o.label.value));
                PutU8(out, static_cast<uint32_t>(o.label.pieces.size()));
                PutText(out, o.label.name);
                for (const ObjectRef& r : o.label.pieces) {
                    // A piece may name an object in any set, before or after the label. at()
                    // throws std::out_of_range for an object that does not exist. A piece that is
                    // itself a label gets that label's computed size.
                    PutU32(out, static_cast<uint32_t>(recordAt.at(r.layer).at(r.set).at(r.object)));
                    PutU16(out, static_cast<uint32_t>(recordSize[r.layer][r.set][r.object]));
                }
            }
            // objectSizes and objectRecords get one entry per set, in the same order as
            // setEntries.
            layout.objectSizes.push_back(sizesAt);
            layout.objectRecords.push_back(recordAt[li][si]);
        }
    }
    layout.length = out.size();
    if (layoutOut != nullptr) *layoutOut = layout;
    return out;
}

Bytes StoredRecord(int32_t version, int32_t dataVersion, const Bytes& tileRecord, bool packed) {
    Bytes data = tileRecord;
    uint32_t packedSize = 0;
    if (packed) {
        // compressBound gives the largest possible output; compress then shrinks size to the bytes
        // it actually wrote, and data is cut to match.
        uLongf size = compressBound(static_cast<uLong>(tileRecord.size()));
        data.assign(size, 0);
        if (compress(data.data(), &size, tileRecord.data(), static_cast<uLong>(tileRecord.size())) != Z_OK) {
            throw std::runtime_error("compress failed");
        }
        data.resize(size);
        packedSize = static_cast<uint32_t>(size);
    }
    Bytes out;
    // Version 1000 writes dataVersion first, giving a 16-byte header. Version 2000 writes 0 there
    // and puts dataVersion after the packed size, followed by 28 zero bytes, giving a 48-byte
    // header. Any other version gets the 16-byte header with 0 first. The packed size stays 0 when
    // the record is not packed.
    PutU32(out, version == 1000 ? static_cast<uint32_t>(dataVersion) : 0);
    PutU32(out, static_cast<uint32_t>(version));
    PutU32(out, static_cast<uint32_t>(tileRecord.size()));
    PutU32(out, packedSize);
    if (version == 2000) {
        PutU32(out, static_cast<uint32_t>(dataVersion));
        out.resize(out.size() + 28, 0);
    }
    PutBytes(out, data);
    return out;
}

PackageEntry Entry(const Bytes& payload) { return PackageEntry{static_cast<int32_t>(payload.size()), payload}; }
// EmptyEntry and UnchangedEntry carry no payload, so nothing of theirs appears in the payload
// area.
PackageEntry EmptyEntry() { return PackageEntry{-1, {}}; }
PackageEntry UnchangedEntry() { return PackageEntry{-2, {}}; }

Bytes ResponsePackage(const std::vector<PackageEntry>& entries) {
    Bytes out;
    PutU32(out, static_cast<uint32_t>(entries.size()));
    for (const PackageEntry& e : entries) {
        // Each table entry is 8 bytes: the size word as given (-1 becomes 0xFFFFFFFF) and a zero
        // word. The payloads then follow back to back in entry order.
        PutU32(out, static_cast<uint32_t>(e.size));
        PutU32(out, 0);
    }
    for (const PackageEntry& e : entries) PutBytes(out, e.payload);
    return out;
}

Bytes MakeJpeg(uint32_t width, uint32_t height, uint8_t shade) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    // jpeg_mem_dest has libjpeg allocate the output buffer and fill mem and memSize. That buffer
    // is copied into Bytes and released with free at the end.
    jpeg_mem_dest(&cinfo, &mem, &memSize);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so the image fields must be set before it is called.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> line(static_cast<size_t>(width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint32_t y = cinfo.next_scanline;
        for (uint32_t x = 0; x < width; ++x) {
            // Channel values wrap mod 256; for example, x = 3 with shade 10 gives red 58.
            line[3 * x] = static_cast<uint8_t>(x * 16 + shade);
            line[3 * x + 1] = static_cast<uint8_t>(y * 16 + shade);
            line[3 * x + 2] = static_cast<uint8_t>(128 + shade);
        }
        JSAMPROW row = line.data();
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(mem, mem + memSize);
    free(mem);
    return out;
}

SatelliteEntry SatelliteImage(const Bytes& jpeg) {
    SatelliteEntry e;
    e.payload = jpeg;
    return e;
}

SatelliteEntry SatelliteNone() {
    SatelliteEntry e;
    // Size 0 with an empty payload; the entry's offset word still takes the running position.
    e.hasSize = true;
    e.size = 0;
    return e;
}

Bytes SatelliteAnswer(const std::vector<SatelliteEntry>& entries, int32_t headOffset) {
    Bytes out;
    // By default H is the 8-byte head plus 8 bytes per entry, so two entries give 24.
    const int32_t h = headOffset >= 0 ? headOffset : static_cast<int32_t>(8 + 8 * entries.size());
    PutU32(out, static_cast<uint32_t>(h));
    PutU32(out, static_cast<uint32_t>(entries.size()));
    uint32_t at = 0;
    for (const SatelliteEntry& e : entries) {
        // Default offsets count from H, starting at 0. The running position advances by every
        // payload, including entries whose offset or size words were overridden.
        PutU32(out, static_cast<uint32_t>(e.hasOffset ? e.offset : static_cast<int32_t>(at)));
        PutU32(out, static_cast<uint32_t>(e.hasSize ? e.size : static_cast<int32_t>(e.payload.size())));
        at += static_cast<uint32_t>(e.payload.size());
    }
    // A larger H is reached by padding with zero bytes. A smaller one cuts nothing, so the
    // payloads still start right after the table.
    if (out.size() < static_cast<size_t>(h)) out.resize(static_cast<size_t>(h), 0);
    for (const SatelliteEntry& e : entries) PutBytes(out, e.payload);
    return out;
}

Bytes BuildingObject(const Bytes& name, int32_t keyX, int32_t keyY, int32_t left, int32_t bottom, int32_t right,
                     int32_t top, int16_t below, int16_t above, const std::vector<Bytes>& plans) {
    Bytes tail;
    uint32_t at = 0;
    for (const Bytes& plan : plans) {
        // Floor offsets are uint16 values counted from the table's end: plans of 100 and 50 bytes
        // give offsets 0 and 100.
        PutU16(tail, at);
        at += static_cast<uint32_t>(plan.size());
    }
    for (const Bytes& plan : plans) PutBytes(tail, plan);
    // The floor table followed by the plans becomes the description's tail.
    return Description(name, keyX, keyY, left, bottom, right, top, below, above, tail);
}

}  // namespace mapdata
}  // namespace vitest
