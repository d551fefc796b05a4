// Writes offline city files from their byte layout: the 256-byte header
// with its check code, index layers, layer heads and the four index tiers
// whose parcels give the offset of each stored tile record (or 0 for a tile
// that exists without data). Tiles are placed by the file's own locating
// rule (the grid divided by each tier's columns and rows, rows from the
// south, columns from the west), never through the engine. The written
// file reports where its parts lie so that a test can spoil any of them.
// Uses no engine code.
#ifndef VI_TESTS_SUPPORT_MAPDATA_OFFLINECITYWRITER_H
#define VI_TESTS_SUPPORT_MAPDATA_OFFLINECITYWRITER_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "MapDataWriter.h"

namespace vitest {
namespace mapdata {

// One index layer: the level it is cut at, how many levels it serves and
// the columns and rows of its four tiers (table, block set, block, parcel).
struct OfflineLayer {
    int16_t dataLevel = 18;
    uint16_t levelCount = 1;
    uint8_t dims[8] = {1, 1, 1, 1, 1, 1, 1, 1};
};

// Where a placed tile ended up in the written file.
struct OfflinePlacement {
    int32_t cells[4] = {0, 0, 0, 0};
    size_t record = 0;       // offset of the stored record, 0 for an empty tile
    size_t parcelEntry = 0;  // offset of its parcel entry
    size_t parcel = 0;       // offset of its parcel, block and block set
    size_t block = 0;
    size_t blockSet = 0;
};

class OfflineCityWriter {
public:
    // version 1000 or 2000 (any other value is written as is); grid: left,
    // bottom, right, top.
    OfflineCityWriter(int32_t version, int32_t cityId, int32_t dataVersion, const int32_t grid[4], uint16_t minLevel,
                      uint16_t maxLevel);

    // Appends an index layer (file order: the first serves the highest
    // levels); answers its position.
    int AddLayer(const OfflineLayer& layer);
    // Places a stored record (empty: the tile exists without data) for the
    // tile of layer that contains the point (x, y) of the grid; answers the
    // tile's key for Placement.
    int PutTile(int layer, int32_t x, int32_t y, const Bytes& record);
    // The four cell indices of the tile containing (x, y).
    void Cells(int layer, int32_t x, int32_t y, int32_t out[4]) const;
    // The bound (left, bottom, right, top) of the tile containing (x, y).
    void TileBound(int layer, int32_t x, int32_t y, int32_t out[4]) const;

    // Header fields a test may set before Build.
    int32_t cityBound[4] = {0, 0, 0, 0};
    int32_t layerCount = -1;      // written N; -1: the number of layers
    std::string magic = "TAMSU";  // up to 32 bytes
    bool writeCheckCode = true;   // false: 32 bytes of '0'

    // The whole file.
    Bytes Build();
    // Where tile key lies in the last built file.
    const OfflinePlacement& Placement(int key) const { return placements_[static_cast<size_t>(key)]; }
    // Offsets of layer i's head and table in the last built file.
    size_t LayerHead(int i) const { return heads_[static_cast<size_t>(i)]; }

private:
    struct Tile {
        int layer;
        int32_t cells[4];
        Bytes record;
    };
    int32_t version_, cityId_, dataVersion_;
    int32_t grid_[4];
    uint16_t minLevel_, maxLevel_;
    std::vector<OfflineLayer> layers_;
    std::vector<Tile> tiles_;
    std::vector<OfflinePlacement> placements_;
    std::vector<size_t> heads_;
};

// The check code of a whole offline file: the MD5 hex of bytes 32 on, or of
// three 204,800-byte samples (at 32, length / 2, length - 204,800) when the
// file is 1,048,609 bytes or longer.
std::string OfflineCheckCode(const Bytes& file);

// A small one-tile-per-cell offline file: format version (1000 or 2000),
// one layer of levels [minLevel, maxLevel] cut at dataLevel, whose grid is
// cols x rows tiles of tileSize map units from (left, bottom); every tile
// holds record (the same bytes), except tile indices listed in empties
// (entry 0). Used where the index shape does not matter.
Bytes OfflineCityFile(int32_t version, int32_t cityId, int32_t dataVersion, int32_t left, int32_t bottom,
                      int32_t tileSize, uint8_t cols, uint8_t rows, uint16_t minLevel, uint16_t maxLevel,
                      int16_t dataLevel, const std::vector<Bytes>& records);

}  // namespace mapdata
}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPDATA_OFFLINECITYWRITER_H
