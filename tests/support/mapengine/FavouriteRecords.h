// Test data of the favourites' migration: the binary records of the older
// favourite stores written byte by byte from their published layouts
// (little-endian, UTF-16LE texts, IEEE doubles; never through the engine's
// own writers, so that a fault shared by reader and writer shows), and the
// older stores themselves, made with the engine's file storage component as
// the older application made them.
#ifndef VI_TESTS_SUPPORT_MAPENGINE_FAVOURITERECORDS_H
#define VI_TESTS_SUPPORT_MAPENGINE_FAVOURITERECORDS_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vitest {

class FavouriteRecords {
public:
    using Bytes = std::vector<uint8_t>;

    struct Place {
        int32_t nid = 0;
        std::u16string name;
        double x = 0, y = 0;
        std::u16string content;
        int32_t poiStyle = 0, cityId = 0;
        std::u16string uid;
        int32_t poiType = 0, version = 0, isSync = 0, actionType = 0;
        int32_t extra[2] = {0, 0};
    };
    struct Node {
        std::u16string name;
        int32_t cityId = 0;
        double x = 0, y = 0;
        std::u16string uid;
        int32_t type = 0;
    };
    struct PassNode {
        double x = 0, y = 0;
        std::u16string name;
    };
    struct Route {
        int32_t nid = 0;
        Node start, end;
        int32_t passCount = 0;
        std::vector<PassNode> pass;  // up to ten slots; the rest stay zero
        std::u16string name;
        int32_t pathType = 0, planKind = 0, curCityId = 0, busIndex = 0, dataVersion = 0, isSync = 0, actionType = 0;
        int32_t textFlag = 0;
        std::string text;  // written after the record when textFlag is set and text is not empty
    };

    // 264 bytes. Texts longer than their field are cut to it (no 0 unit then).
    static Bytes PoiInfo(const Place& p);
    // 288 bytes.
    static Bytes FavNode(const Node& n);
    // 56 bytes.
    static Bytes FavPassNode(const PassNode& n);
    // 564 bytes.
    static Bytes FavPassNodeList(int32_t count, const std::vector<PassNode>& nodes);
    // 1292 bytes plus the text and a 0 byte.
    static Bytes PathInfo(const Route& r);
    // The oldest route layout: 728 bytes plus the text and a 0 byte.
    static Bytes OldPathInfo(const Route& r);

    // An older file store name (".idx" and ".dat") in dir (ending in "/")
    // holding the values under their keys, opened as the older application
    // did ("fifo", 7, 100, 0x7fffffff). formatVersion >= 0 adds
    // "dataformat_version" with it, dataVersion "data_version". False when the
    // store cannot be made (the file storage factory must be registered).
    static bool MakeBinaryStore(const std::string& dir, const std::string& name,
                                const std::vector<std::pair<std::string, Bytes>>& values, int formatVersion = -1,
                                bool dataVersion = true);
    // An older store of JSON texts ("fav_poi", "fav_route").
    static bool MakeJsonStore(const std::string& dir, const std::string& name,
                              const std::vector<std::pair<std::string, std::string>>& texts);
    // The values of a file store, as raw bytes by key; empty when it cannot
    // be opened.
    static std::vector<std::pair<std::string, Bytes>> ReadBinaryStore(const std::string& dir, const std::string& name);
};

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPENGINE_FAVOURITERECORDS_H
