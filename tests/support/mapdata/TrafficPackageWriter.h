// Writes the traffic server's binary package: the header ("TAMSU", version,
// refresh minutes, entry count, entry offsets) and per tile an entry of a
// 40-byte header, a state section (element offsets, then per element its arc
// count and packed 2- or 4-bit values, first arc in the top bits) and a shape
// section (element offsets, then per element its groups of style, arc count,
// arc lengths and line records as TileWriter's Line makes them). Tests spoil
// the bytes through the offsets the writer reports.
#ifndef VI_TESTS_SUPPORT_MAPDATA_TRAFFICPACKAGEWRITER_H
#define VI_TESTS_SUPPORT_MAPDATA_TRAFFICPACKAGEWRITER_H

#include <cstdint>
#include <string>
#include <vector>

#include "MapDataWriter.h"

namespace vitest {
namespace mapdata {

// A group of arcs drawn with one style; each arc a line record.
struct TrafficGroup {
    uint32_t style = 0;
    std::vector<Bytes> arcs;
};

// A road element: its groups and one state per arc in arc order.
struct TrafficElement {
    std::vector<TrafficGroup> groups;
    std::vector<uint8_t> states;
};

// One tile's entry. A section that is not present is written with length -1.
struct TrafficEntry {
    uint32_t entryVersion = 1;
    uint16_t bits = 2;
    uint32_t timestamp = 0;
    uint32_t receiveTime = 0;
    int32_t left = 0, bottom = 0, right = 0, top = 0;
    uint16_t recordType = 2;
    bool hasState = true;
    bool hasShape = true;
    std::vector<TrafficElement> elements;
};

// Field offsets of an entry header.
constexpr size_t kTrafficTimestampAt = 6;
constexpr size_t kTrafficRecvTimeAt = 10;
constexpr size_t kTrafficTypeAt = 30;
constexpr size_t kTrafficStateLengthAt = 32;
constexpr size_t kTrafficShapeLengthAt = 36;
constexpr size_t kTrafficEntryHead = 40;

class TrafficPackageWriter {
public:
    // The state section (element count, offsets, records), packed at the
    // entry's bits (2 or 4; other values pack as 2).
    static Bytes StateSection(const TrafficEntry& entry);
    static Bytes ShapeSection(const TrafficEntry& entry);
    // Header and present sections.
    static Bytes EntryBytes(const TrafficEntry& entry);
    // The package of entries as given bytes; entryAt, when given, receives
    // the offset of each entry.
    static Bytes Package(const std::vector<Bytes>& entries, int16_t intervalMinutes = 5, uint16_t version = 11,
                         std::vector<size_t>* entryAt = nullptr);
    static Bytes Package(const std::vector<TrafficEntry>& entries, int16_t intervalMinutes = 5, uint16_t version = 11,
                         std::vector<size_t>* entryAt = nullptr);
};

// One traffic event of the events answer.
struct TrafficEvent {
    std::string title;
    std::string des;
    int32_t x = 0;
    int32_t y = 0;
    int type = 1;
    int style = 1;
    int32_t start = 0;
    int32_t end = 0;
};

// The events answer: {"result":.., "time":.., "city_code":"..", "content":[..]}
// with "Interval" (minutes, as text) when interval is not empty; result "1"
// or an error writes "result" alone.
std::string TrafficEventAnswer(const std::string& result, int32_t time, int32_t city,
                               const std::vector<TrafficEvent>& events, const std::string& interval = "");

}  // namespace mapdata
}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPDATA_TRAFFICPACKAGEWRITER_H
