/*
 * Serialises style-engine fixtures to bytes. The record builders lay out one record each,
 * little-endian. StyleFile packs sets, level blocks and record sections into a .sty image and
 * stamps it with an MD5 hex digest. RawPack and ResPack put named entries behind a JSON head, with
 * an optional digest. PNG icons go through libpng, with a write callback that appends to a
 * StyleBytes buffer. WriteStyleDirectory ties these together: it writes eleven style files and one
 * stamped pack through WriteBytes. Each digest is taken last, after every byte it covers is in
 * place.
 */
#include "StyleWriter.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "ConfigWriter.h"
#include "MapDataWriter.h"

namespace vitest {
namespace mapview {

namespace {

// Integers are stored little-endian. Put16 keeps the low 16 bits and Put32 all four bytes, low
// byte first. Set32 overwrites four bytes already reserved at at, so at + 4 must not exceed the
// buffer size.
void Put16(StyleBytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(StyleBytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Set32(StyleBytes& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// name into a field of width bytes (NUL-terminated inside it).
void PutName(StyleBytes& out, const std::string& name, size_t width) {
    // Rejects a name of width bytes or more, so at least one zero byte is left as its terminator.
    // The field is zero-filled first, so a 3-byte name in a 24-byte field leaves 21 zeros behind
    // it.
    if (name.size() >= width) throw std::runtime_error("style name too long");
    const size_t start = out.size();
    out.resize(start + width, 0);
    std::memcpy(out.data() + start, name.data(), name.size());
}

// Returns the MD5 hex text of the bytes from from to the end; callers copy its first 32 characters
// into a header.
std::string Hex(const StyleBytes& bytes, size_t from) {
    return mapdata::Md5Hex(std::string(bytes.begin() + static_cast<long>(from), bytes.end()));
}

// The libpng write callback: the io pointer set by png_set_write_fn is the output buffer, so
// encoded bytes are appended to it. Flushing has nothing to do.
void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<StyleBytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void PngFlush(png_structp) {}

bool EncodeRgba(png_structp png, png_infop info, uint32_t width, uint32_t height, const std::vector<uint8_t>* rgba,
                StyleBytes* out) {
    // libpng reports errors by longjmp back to this point, which then returns false, so RgbaPng
    // can still destroy the structs and throw.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, PngWrite, PngFlush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y) {
        // Each row is width * 4 RGBA bytes starting at y * width * 4, so rgba must hold at least
        // width * height * 4 bytes.
        png_write_row(png, const_cast<png_bytep>(rgba->data() + static_cast<size_t>(y) * width * 4));
    }
    png_write_end(png, info);
    return true;
}

}  // namespace

const int kStyleRecordSizes[6] = {32, 37, 11, 20, 18, 31};

const char* const kStyleFileNames[11] = {"mapstyle.sty",
                                         "trafficstyle.sty",
                                         "satellitestyle.sty",
                                         "indoormap.sty",
                                         "navdaymapstyle.sty",
                                         "navdaytrafficstyle.sty",
                                         "navdaysatellitestyle.sty",
                                         "navnightmapstyle.sty",
                                         "navnighttrafficstyle.sty",
                                         "navnightsatellitestyle.sty",
                                         "street.sty"};

// Lays out the id, the image type, a 24-byte name and the flag, then a fixed 32-bit word written
// little-endian.
StyleBytes IconRecord(uint16_t id, uint8_t imageType, const std::string& name, uint8_t flag) {
    StyleBytes r;
    Put16(r, id);
    r.push_back(imageType);
    PutName(r, name, 24);
    r.push_back(flag);
    Put32(r, 0x04030201u);
    return r;
}

StyleBytes ArrowRecord(uint16_t id, uint8_t imageType, const std::string& name, uint32_t colour) {
    StyleBytes r;
    Put16(r, id);
    r.push_back(imageType);
    PutName(r, name, 24);
    Put32(r, colour);
    return r;
}

// After the three widths come a zero byte and a one byte, a 10-byte texture name and its type, a
// second 10-byte name left empty, and a closing zero: 37 bytes in all.
StyleBytes LineRecord(uint16_t id, uint32_t border, uint32_t fill, uint8_t flags, uint8_t width, uint8_t borderWidth,
                      const std::string& texture, uint8_t textureType) {
    StyleBytes r;
    Put16(r, id);
    Put32(r, border);
    Put32(r, fill);
    r.push_back(flags);
    r.push_back(width);
    r.push_back(borderWidth);
    r.push_back(0);
    r.push_back(1);
    PutName(r, texture, 10);
    r.push_back(textureType);
    PutName(r, "", 10);
    r.push_back(0);
    return r;
}

StyleBytes SurfaceRecord(uint16_t id, uint32_t colour, uint8_t borderWidth, uint32_t borderColour) {
    StyleBytes r;
    Put16(r, id);
    Put32(r, colour);
    r.push_back(borderWidth);
    Put32(r, borderColour);
    return r;
}

// Two fixed bytes, 7 and 8, sit between the scale and the three colours.
StyleBytes BuildingRecord(uint16_t id, uint16_t outlineHeight, uint16_t scale100, uint32_t outline, uint32_t roof,
                          uint32_t wall) {
    StyleBytes r;
    Put16(r, id);
    Put16(r, outlineHeight);
    Put16(r, scale100);
    r.push_back(7);
    r.push_back(8);
    Put32(r, outline);
    Put32(r, roof);
    Put32(r, wall);
    return r;
}

// The font size is followed by three fixed bytes: 0, 2 and 3.
StyleBytes TextRecord(uint16_t id, uint32_t colour0, uint32_t colour1, uint32_t colour2, uint8_t fontSize) {
    StyleBytes r;
    Put16(r, id);
    Put32(r, colour0);
    Put32(r, colour1);
    Put32(r, colour2);
    r.push_back(fontSize);
    r.push_back(0);
    r.push_back(2);
    r.push_back(3);
    return r;
}

StyleBytes StyleFile(const std::vector<StyleSet>& sets, int32_t word) {
    // The 72-byte header is all zero except the word at 68 and, once the file is complete, the
    // digest text at 0 to 31. Bytes 32 to 67 stay zero.
    StyleBytes out(72, 0);
    Set32(out, 68, static_cast<uint32_t>(word));
    // The set count, and below it each level count, take one byte, so a count above 255 would
    // wrap.
    out.push_back(static_cast<uint8_t>(sets.size()));
    const size_t offsets = out.size();
    // The offset table is reserved now, and each slot is filled with its set's start offset once
    // writing reaches that set.
    out.resize(out.size() + 4 * sets.size(), 0);
    for (size_t s = 0; s < sets.size(); ++s) {
        const StyleSet& set = sets[s];
        Set32(out, offsets + 4 * s, static_cast<uint32_t>(out.size()));
        Put32(out, set.background);
        out.push_back(static_cast<uint8_t>(set.levels.size()));
        const size_t recordOffset = out.size();
        // This is a placeholder for the offset of the set's section table; it is patched once the
        // level blocks are written.
        Put32(out, 0);
        for (const StyleLevel& level : set.levels) {
            size_t groups = 0;
            // The group count is the largest number of record ids in any entry. With entries
            // {1,10,11}, {2,12,13,14} and {3,15} it is 3.
            for (const auto& e : level.entries) groups = std::max(groups, e.size() - 1);
            out.push_back(static_cast<uint8_t>(groups));
            for (size_t m = 0; m < groups; ++m) {
                uint32_t c = 0;
                // Group m holds the entries with m + 1 record ids. For the example above, the
                // counts are 1, 1, 1, and the entries follow as {3,15}, {1,10,11}, {2,12,13,14}.
                // An entry holding only a style id matches no group and is not written.
                for (const auto& e : level.entries) c += e.size() - 1 == m + 1 ? 1 : 0;
                Put16(out, c);
            }
            for (size_t m = 0; m < groups; ++m) {
                for (const auto& e : level.entries) {
                    if (e.size() - 1 != m + 1) continue;
                    for (uint16_t v : e) Put16(out, v);
                }
            }
        }
        Set32(out, recordOffset, static_cast<uint32_t>(out.size()));
        // The section table holds a count byte, then a 16-bit record count and a record-size byte
        // per section. All the records follow, section by section.
        out.push_back(static_cast<uint8_t>(set.sections.size()));
        for (const StyleSection& section : set.sections) {
            Put16(out, static_cast<uint32_t>(section.records.size()));
            out.push_back(static_cast<uint8_t>(section.recordSize));
        }
        for (const StyleSection& section : set.sections) {
            // The record is taken by value, so resizing pads short records with zeros or cuts long
            // ones without touching the caller's set.
            for (StyleBytes record : section.records) {
                record.resize(static_cast<size_t>(section.recordSize), 0);
                out.insert(out.end(), record.begin(), record.end());
            }
        }
    }
    // The digest covers bytes 64 to the end, which includes the word at 68 but not the digest's
    // own place at 0.
    const std::string hex = Hex(out, 64);
    std::memcpy(out.data(), hex.data(), 32);
    return out;
}

// Entries are placed back to back, so p is the sum of the earlier lengths: entries of 5 and 3
// bytes give p 0 and p 5.
std::string PackHead(int ua, const std::vector<PackEntry>& entries) {
    std::string head = "{\"ua\":" + std::to_string(ua) + ",\"files\":[";
    size_t position = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) head += ",";
        head += "{\"n\":\"" + entries[i].name + "\",\"p\":" + std::to_string(position) +
                ",\"l\":" + std::to_string(entries[i].bytes.size()) + "}";
        position += entries[i].bytes.size();
    }
    return head + "]}";
}

StyleBytes RawPack(int32_t version, int32_t packId, const std::string& head, const StyleBytes& data, bool stamp) {
    // The header is "RS", then the version at 2, the pack id at 6 and the head length at 10, each
    // 32-bit little-endian. Bytes 14 to 45 stay zero unless stamped, and the head text and then
    // the data start at 46.
    StyleBytes out = {'R', 'S'};
    Put32(out, static_cast<uint32_t>(version));
    Put32(out, static_cast<uint32_t>(packId));
    Put32(out, static_cast<uint32_t>(head.size()));
    out.resize(46, 0);
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), data.begin(), data.end());
    if (stamp) {
        const size_t kSample = 204800;
        std::string hex;
        // A pack of up to 1048622 bytes (1 MiB of body past the 46-byte header) is hashed over its
        // whole body. A larger pack is hashed over three 204800-byte samples: the body's start,
        // the middle of the whole image, and its last bytes.
        if (out.size() <= 1048622) {
            hex = Hex(out, 46);
        } else {
            std::string s(out.begin(), out.end());
            hex = mapdata::Md5Hex(s.substr(46, kSample) + s.substr(s.size() / 2, kSample) +
                                  s.substr(s.size() - kSample, kSample));
        }
        // The digest text fills bytes 14 to 45, outside the hashed range, which starts at 46.
        std::memcpy(out.data() + 14, hex.data(), 32);
    }
    return out;
}

StyleBytes ResPack(int32_t version, int32_t packId, int ua, const std::vector<PackEntry>& entries, bool stamp) {
    StyleBytes data;
    for (const PackEntry& e : entries) data.insert(data.end(), e.bytes.begin(), e.bytes.end());
    return RawPack(version, packId, PackHead(ua, entries), data, stamp);
}

StyleBytes RgbaPng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba) {
    StyleBytes out;
    // png_destroy_write_struct frees both structs whether encoding succeeded or not, before any
    // failure is thrown.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const bool ok = EncodeRgba(png, info, width, height, &rgba, &out);
    png_destroy_write_struct(&png, &info);
    if (!ok) throw std::runtime_error("png write failed");
    return out;
}

StyleBytes QuarterIcon(uint32_t width, uint32_t height) {
    static const uint8_t kColours[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // q is 0 top left, 1 top right, 2 bottom left and 3 bottom right. With an odd size,
            // the right or bottom part gets the extra column or row: with width 5, x >= 2 puts
            // columns 2 to 4 on the right.
            const int q = (y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0);
            std::memcpy(&rgba[(static_cast<size_t>(y) * width + x) * 4], kColours[q], 4);
        }
    }
    return RgbaPng(width, height, rgba);
}

std::vector<PackEntry> StandardPackEntries() {
    static const char* const kFolders[] = {"MapRes/",          "TrafficRes/",     "SatelliteRes/",
                                           "IndoorMapRes/",    "NavDayMapRes/",   "NavDayTrafficRes/",
                                           "NavSatelliteRes/", "NavNightMapRes/", "NavNightTrafficRes/"};
    std::vector<PackEntry> entries;
    // One 100 x 60 icon is encoded once and shared as abc.png under all nine folders.
    const StyleBytes icon = QuarterIcon(100, 60);
    for (const char* folder : kFolders) entries.push_back({std::string(folder) + "abc.png", icon});
    entries.push_back({"MapRes/abc.gif", mapdata::MakePng(8, 8, 4)});
    entries.push_back({"MapRes/a.png", mapdata::MakePng(64, 64, 4)});
    entries.push_back({"MapRes/pal.png", mapdata::MakePng(10, 6, 3, 8, true)});
    entries.push_back({"MapRes/deep.png", mapdata::MakePng(10, 6, 4, 16)});
    entries.push_back({"SatEmptyMap.jpeg", mapdata::MakeJpeg(16, 16, 40)});
    // srcID 7 matches the imgres.cfg entry whose src is /MapRes/a.png, an entry of this pack;
    // srcID 99 matches no image entry.
    const std::string point = R"([{"id":1,"srcID":7,"width":16,"height":12},{"id":2,"srcID":99,"width":1,"height":1}])";
    const std::string line =
        R"([{"id":60,"r":255,"g":128,"b":0,"weight":4,"endcap":1,"opacity":1,"startArrow":0,"endArrow":1,"dashstyle":0},)"
        R"({"id":61,"r":1,"g":2,"b":3,"weight":2,"endcap":0,"opacity":7,"startArrow":0,"endArrow":0,"dashstyle":2}])";
    const std::string images = R"([{"id":7,"src":"/MapRes/a.png"}])";
    entries.push_back({"point.sty", StyleBytes(point.begin(), point.end())});
    entries.push_back({"line.sty", StyleBytes(line.begin(), line.end())});
    entries.push_back({"imgres.cfg", StyleBytes(images.begin(), images.end())});
    return entries;
}

void WriteStyleDirectory(const std::string& dir, uint32_t colourShift) {
    for (int s = 0; s < 11; ++s) {
        // Files 7 to 9 are the night styles and start from a darker grey. Adding s makes every
        // file's colour differ: s = 8 with no shift gives 0x00202028 and a background of
        // 0xFF202028.
        const bool night = s >= 7 && s <= 9;
        const uint32_t colour = (night ? 0x00202020u : 0x00C0C0C0u) + colourShift + static_cast<uint32_t>(s);
        StyleSet set;
        set.background = 0xFF000000u | colour;
        for (int level = 1; level <= 3; ++level) {
            StyleLevel l;
            // Every level lists the same three entries, so each file has three levels, each with
            // three groups of one entry.
            l.entries = {{1, 10, 11}, {2, 12, 13, 14}, {3, 15}};
            set.levels.push_back(l);
        }
        set.sections = {
            {kStyleRecordSizes[0], {IconRecord(10, 0, "abc", 1)}},
            {kStyleRecordSizes[1], {LineRecord(11, 0xFF000000u | colour, 0xFF101010u + colourShift, 1, 4, 6)}},
            {kStyleRecordSizes[2], {SurfaceRecord(12, 0xFF000000u | colour, 2, 0xFF0000FFu)}},
            {kStyleRecordSizes[3], {BuildingRecord(13, 10, 150, 1, 2, 3)}},
            {kStyleRecordSizes[4], {TextRecord(14, 0xFF000000u | colour, 5, 6, 20)}},
            {kStyleRecordSizes[5], {ArrowRecord(15, 1, "abc", 0xFF00FF00u)}},
        };
        // The file at index 1 gets the word 103; all the others get 102.
        WriteBytes(dir + kStyleFileNames[s], StyleFile({set}, s == 1 ? 103 : 102));
    }
    WriteBytes(dir + "ResPack.rs", ResPack(10, 1, 0, StandardPackEntries(), true));
}

void WriteBytes(const std::string& path, const StyleBytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot write " + path);
    // fwrite is skipped for empty bytes, so an empty file counts as a full write. A short count
    // throws only after the file is closed.
    const size_t n = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (n != bytes.size()) throw std::runtime_error("short write " + path);
}

StyleBytes ReadBytes(const std::string& path) {
    StyleBytes out;
    FILE* f = std::fopen(path.c_str(), "rb");
    // A missing or unreadable file gives empty bytes, the same result as an empty file.
    if (f == nullptr) return out;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
    std::fclose(f);
    return out;
}

}  // namespace mapview
}  // namespace vitest
