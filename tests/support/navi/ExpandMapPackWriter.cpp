/*
 * Produces a picture pack. Build sorts the pictures by name, then lays out a fixed header, a
 * directory of name and data offsets, length-prefixed names and zlib-compressed data. It can
 * report where each part landed, so tests can alter bytes with SetU32. The other helpers make
 * seeded PNG pictures, write bytes to disk and write a two-picture testcity.dat.
 */
#include "ExpandMapPackWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "MapDataWriter.h"

namespace vitest {

namespace {

// Writes little-endian, low byte first, as every 32-bit field of the pack is written.
void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFFu));
}

std::string Compress(const std::string& bytes) {
    // compressBound is zlib's worst-case size for the input; the buffer is cut back to the length
    // that compress reports.
    uLongf n = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(n, '\0');
    compress(reinterpret_cast<Bytef*>(&out[0]), &n, reinterpret_cast<const Bytef*>(bytes.data()),
             static_cast<uLong>(bytes.size()));
    out.resize(n);
    return out;
}

}  // namespace

std::string ExpandMapPackWriter::Build(std::vector<ExpandMapPicture> pictures, const std::string& version,
                                       ExpandMapPackLayout* layout) {
    // strcmp gives byte order, and the directory follows the sorted order, so the input order does
    // not matter.
    std::sort(pictures.begin(), pictures.end(), [](const ExpandMapPicture& a, const ExpandMapPicture& b) {
        return std::strcmp(a.name.c_str(), b.name.c_str()) < 0;
    });
    ExpandMapPackLayout where;
    const uint32_t n = static_cast<uint32_t>(pictures.size());
    where.dirEnd = 44 + 8 * n;
    uint32_t at = where.dirEnd;
    for (const ExpandMapPicture& p : pictures) {
        where.names.push_back(p.name);
        where.nameOffsets.push_back(at);
        at += 1 + static_cast<uint32_t>(p.name.size());
    }
    where.namesEnd = at;
    std::string data;
    for (const ExpandMapPicture& p : pictures) {
        std::string packed = Compress(p.bytes);
        where.dataOffsets.push_back(where.namesEnd + static_cast<uint32_t>(data.size()));
        where.packedSizes.push_back(static_cast<uint32_t>(packed.size()));
        PutU32(data, static_cast<uint32_t>(p.bytes.size()));
        PutU32(data, static_cast<uint32_t>(packed.size()));
        data += packed;
    }

    // Copies 32 bytes of kMagic whatever they contain, zero bytes included.
    std::string out(kMagic, 32);
    // The version is cut or zero-padded to exactly 8 bytes.
    std::string v = version.substr(0, 8);
    v.resize(8, '\0');
    out += v;
    PutU32(out, n);
    for (uint32_t i = 0; i < n; ++i) {
        where.entryOffsets.push_back(static_cast<uint32_t>(out.size()));
        PutU32(out, where.nameOffsets[i]);
        PutU32(out, where.dataOffsets[i]);
    }
    for (const ExpandMapPicture& p : pictures) {
        out.push_back(static_cast<char>(p.name.size() & 0xFFu));
        out += p.name;
    }
    out += data;
    if (layout != nullptr) *layout = where;
    return out;
}

std::string ExpandMapPackWriter::Png(uint32_t seed) {
    // The sizes vary with the seed: 21 gives MakePng(8, 7, 4) and 22 gives MakePng(9, 8, 3).
    mapdata::Bytes png = mapdata::MakePng(8 + seed % 7, 6 + seed % 5, 3 + static_cast<int>(seed % 2));
    return std::string(png.begin(), png.end());
}

std::vector<ExpandMapPicture> ExpandMapPackWriter::NumberedPictures(int count) {
    std::vector<ExpandMapPicture> out;
    for (int i = 0; i < count; ++i) out.push_back({"p" + std::to_string(i), Png(static_cast<uint32_t>(i))});
    return out;
}

void ExpandMapPackWriter::SetU32(std::string& bytes, uint32_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFFu);
}

bool ExpandMapPackWriter::WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Returns true only if the file opened and the whole write succeeded.
    return static_cast<bool>(f);
}

bool ExpandMapPackWriter::WriteTestCity(const std::string& directory, std::string* bg, std::string* ar) {
    ExpandMapPicture background{"bg_t2", Png(21)};
    ExpandMapPicture arrow{"ar_t2", Png(22)};
    // The callers get the uncompressed picture bytes, not the packed ones.
    if (bg != nullptr) *bg = background.bytes;
    if (ar != nullptr) *ar = arrow.bytes;
    return WriteFile(directory + "testcity.dat", Build({background, arrow}));
}

}  // namespace vitest
