// Offline city files written from their byte layout.
#include "OfflineCityWriter.h"

#include <array>
#include <cstring>
#include <stdexcept>

#include "ConfigWriter.h"

namespace vitest {
namespace mapdata {

// grid holds left, bottom, right and top; Cells and TileBound measure every position from grid[0]
// and grid[1].
OfflineCityWriter::OfflineCityWriter(int32_t version, int32_t cityId, int32_t dataVersion, const int32_t grid[4],
                                     uint16_t minLevel, uint16_t maxLevel)
    : version_(version), cityId_(cityId), dataVersion_(dataVersion), minLevel_(minLevel), maxLevel_(maxLevel) {
    std::memcpy(grid_, grid, sizeof grid_);
}

int OfflineCityWriter::AddLayer(const OfflineLayer& layer) {
    layers_.push_back(layer);
    return static_cast<int>(layers_.size()) - 1;
}

// Descends four tiers. Each tier divides the current cell's width and height by its columns and
// rows, picks cell row × cols + col, and keeps the remainder for the next tier. Example: in a
// 1000-wide grid with 10 columns at tier 0 and 5 at tier 1, x = 357 gives width 100 and column 3
// with remainder 57, then width 20 and column 2.
void OfflineCityWriter::Cells(int layer, int32_t x, int32_t y, int32_t out[4]) const {
    const OfflineLayer& l = layers_.at(static_cast<size_t>(layer));
    int64_t dx = int64_t{x} - grid_[0], dy = int64_t{y} - grid_[1];
    int64_t w = int64_t{grid_[2]} - grid_[0], h = int64_t{grid_[3]} - grid_[1];
    for (int t = 0; t < 4; ++t) {
        const int64_t cols = l.dims[2 * t], rows = l.dims[2 * t + 1];
        w /= cols;
        h /= rows;
        out[t] = static_cast<int32_t>((dy / h) * cols + dx / w);
        dx %= w;
        dy %= h;
    }
}

// After all four tiers, w and h are the leaf tile's size, and the point is snapped down to that
// grid. With w = 20 and grid[0] = 0, x = 357 gives left 340 and right 360.
void OfflineCityWriter::TileBound(int layer, int32_t x, int32_t y, int32_t out[4]) const {
    const OfflineLayer& l = layers_.at(static_cast<size_t>(layer));
    int64_t w = int64_t{grid_[2]} - grid_[0], h = int64_t{grid_[3]} - grid_[1];
    for (int t = 0; t < 4; ++t) {
        w /= l.dims[2 * t];
        h /= l.dims[2 * t + 1];
    }
    const int64_t left = grid_[0] + (int64_t{x} - grid_[0]) / w * w;
    const int64_t bottom = grid_[1] + (int64_t{y} - grid_[1]) / h * h;
    out[0] = static_cast<int32_t>(left);
    out[1] = static_cast<int32_t>(bottom);
    out[2] = static_cast<int32_t>(left + w);
    out[3] = static_cast<int32_t>(bottom + h);
}

int OfflineCityWriter::PutTile(int layer, int32_t x, int32_t y, const Bytes& record) {
    // Cells are computed now from the layer's dims, so the layer must already be added. The
    // returned index matches the placements_ entry that Build fills.
    Tile tile{layer, {}, record};
    Cells(layer, x, y, tile.cells);
    tiles_.push_back(tile);
    return static_cast<int>(tiles_.size()) - 1;
}

namespace {

// Sets every byte to 0xFF, so each 4-byte entry reads 0xFFFFFFFF until Build links something under
// it.
Bytes Filled(size_t entries) { return Bytes(entries * 4, 0xFF); }

}  // namespace

Bytes OfflineCityWriter::Build() {
    Bytes out(256, 0);
    // The fixed head is 256 bytes: city id at 52, version at 56 and data version at 60. Version
    // 2000 adds three words at 64 to 72, which moves the rest of the head from 64 to 76.
    const size_t b = version_ == 2000 ? 76 : 64;
    SetU32At(out, 52, static_cast<uint32_t>(cityId_));
    SetU32At(out, 56, static_cast<uint32_t>(version_));
    SetU32At(out, 60, static_cast<uint32_t>(dataVersion_));
    if (version_ == 2000) {
        SetU32At(out, 64, 7);
        SetU32At(out, 68, 8);
        SetU32At(out, 72, 9);
    }
    // From b onward: magic takes up to 32 bytes and any rest stays zero; the city bound is at
    // b+32, the grid at b+48, the min and max levels at b+64 and b+66, the layer count at b+68,
    // and 8-byte layer records start at b+72.
    std::memcpy(out.data() + b, magic.data(), magic.size() < 32 ? magic.size() : 32);
    for (int i = 0; i < 4; ++i) {
        SetU32At(out, b + 32 + 4 * static_cast<size_t>(i), static_cast<uint32_t>(cityBound[i]));
        SetU32At(out, b + 48 + 4 * static_cast<size_t>(i), static_cast<uint32_t>(grid_[i]));
    }
    SetU16At(out, b + 64, minLevel_);
    SetU16At(out, b + 66, maxLevel_);
    // A non-negative layerCount is written instead of the real number of layers.
    const int32_t n = layerCount >= 0 ? layerCount : static_cast<int32_t>(layers_.size());
    SetU32At(out, b + 68, static_cast<uint32_t>(n));

    // Layer heads and tables.
    heads_.clear();
    std::vector<size_t> tables;
    for (size_t i = 0; i < layers_.size(); ++i) {
        const OfflineLayer& l = layers_[i];
        const size_t rec = b + 72 + 8 * i;
        // Only layer records that fit in the 256-byte head are written: 15 when b is 64 and 13
        // when b is 76. Later layers still get a head and a table.
        if (rec + 8 <= 256) {
            SetU32At(out, rec, static_cast<uint32_t>(out.size()));
            SetU16At(out, rec + 4, static_cast<uint16_t>(l.dataLevel));
            SetU16At(out, rec + 6, l.levelCount);
        }
        heads_.push_back(out.size());
        // Each 64-byte head copies the first 8 bytes of dims, then puts the top-tier entry count
        // at 12 and the table's offset at 16, which is the byte right after the head.
        Bytes head(64, 0);
        std::memcpy(head.data(), l.dims, 8);
        const size_t entries = size_t{l.dims[0]} * l.dims[1];
        SetU32At(head, 12, static_cast<uint32_t>(entries));
        SetU32At(head, 16, static_cast<uint32_t>(out.size() + 64));
        PutBytes(out, head);
        tables.push_back(out.size());
        PutBytes(out, Filled(entries));
    }
    // The lower tiers, one array per distinct path, made on first use.
    std::map<std::array<int32_t, 4>, size_t> arrays;  // (layer, cells...) -> offset
    // Lower-tier arrays are shared by tiles with the same layer and parent cells. A new array is
    // appended at the end and its offset is written into the parent's entry.
    auto arrayFor = [&](int layer, int depth, const int32_t* cells, size_t parentEntry) {
        std::array<int32_t, 4> key = {layer, depth >= 1 ? cells[0] : -1, depth >= 2 ? cells[1] : -1,
                                      depth >= 3 ? cells[2] : -1};
        auto it = arrays.find(key);
        if (it != arrays.end()) return it->second;
        const OfflineLayer& l = layers_[static_cast<size_t>(layer)];
        const size_t at = out.size();
        PutBytes(out, Filled(size_t{l.dims[2 * depth]} * l.dims[2 * depth + 1]));
        SetU32At(out, parentEntry, static_cast<uint32_t>(at));
        arrays[key] = at;
        return at;
    };
    placements_.assign(tiles_.size(), OfflinePlacement{});
    for (size_t t = 0; t < tiles_.size(); ++t) {
        const Tile& tile = tiles_[t];
        OfflinePlacement& p = placements_[t];
        std::memcpy(p.cells, tile.cells, sizeof p.cells);
        // All arrays are placed before any record is appended, so the records follow every table.
        // Each parcel entry is first set to 0, and it keeps that value for a tile whose record is
        // empty.
        p.blockSet =
            arrayFor(tile.layer, 1, tile.cells, tables[static_cast<size_t>(tile.layer)] + 4 * size_t(tile.cells[0]));
        p.block = arrayFor(tile.layer, 2, tile.cells, p.blockSet + 4 * size_t(tile.cells[1]));
        p.parcel = arrayFor(tile.layer, 3, tile.cells, p.block + 4 * size_t(tile.cells[2]));
        p.parcelEntry = p.parcel + 4 * size_t(tile.cells[3]);
        SetU32At(out, p.parcelEntry, 0);
    }
    for (size_t t = 0; t < tiles_.size(); ++t) {
        if (tiles_[t].record.empty()) continue;
        placements_[t].record = out.size();
        // Records go in tile order, so a later tile with the same cells overwrites the parcel
        // entry.
        SetU32At(out, placements_[t].parcelEntry, static_cast<uint32_t>(out.size()));
        PutBytes(out, tiles_[t].record);
    }
    // The code covers everything after byte 32, so it is written last. With writeCheckCode off,
    // the field holds 32 '0' characters.
    const std::string code = writeCheckCode ? OfflineCheckCode(out) : std::string(32, '0');
    std::memcpy(out.data(), code.data(), 32);
    return out;
}

std::string OfflineCheckCode(const Bytes& file) {
    const size_t kSample = 204800;
    if (file.size() < 32) throw std::invalid_argument("offline file below 32 bytes");
    // Files of up to 1,048,608 bytes are hashed whole from byte 32. Larger ones hash three
    // 204,800-byte samples: one from byte 32, one from size / 2, and the last bytes.
    if (file.size() < 1048609) return Md5Hex(std::string(file.begin() + 32, file.end()));
    std::string s(file.begin() + 32, file.begin() + 32 + kSample);
    s.append(file.begin() + static_cast<std::ptrdiff_t>(file.size() / 2),
             file.begin() + static_cast<std::ptrdiff_t>(file.size() / 2 + kSample));
    s.append(file.end() - static_cast<std::ptrdiff_t>(kSample), file.end());
    return Md5Hex(s);
}

Bytes OfflineCityFile(int32_t version, int32_t cityId, int32_t dataVersion, int32_t left, int32_t bottom,
                      int32_t tileSize, uint8_t cols, uint8_t rows, uint16_t minLevel, uint16_t maxLevel,
                      int16_t dataLevel, const std::vector<Bytes>& records) {
    // Builds one layer whose grid and city bound both span cols × rows tiles of tileSize.
    const int32_t grid[4] = {left, bottom, left + tileSize * cols, bottom + tileSize * rows};
    OfflineCityWriter w(version, cityId, dataVersion, grid, minLevel, maxLevel);
    std::memcpy(w.cityBound, grid, sizeof grid);
    OfflineLayer layer;
    layer.dataLevel = dataLevel;
    // Counts the levels from minLevel to maxLevel, both included.
    layer.levelCount = static_cast<uint16_t>(maxLevel - minLevel + 1);
    layer.dims[0] = cols;
    layer.dims[1] = rows;
    w.AddLayer(layer);
    // Records fill the tiles row by row from the bottom-left, and each is placed at its tile's
    // centre. With left and bottom 0, tileSize 100 and 3 columns, record 4 lands at column 1, row
    // 1, point (150, 150). Records beyond cols × rows are not used.
    for (size_t i = 0; i < records.size() && i < size_t{cols} * rows; ++i) {
        const int32_t col = static_cast<int32_t>(i % cols), row = static_cast<int32_t>(i / cols);
        w.PutTile(0, left + col * tileSize + tileSize / 2, bottom + row * tileSize + tileSize / 2, records[i]);
    }
    return w.Build();
}

}  // namespace mapdata
}  // namespace vitest
