// Fixtures of the indoor layers: a data engine answering floor units,
// building records and floor labels as real entity sets read from
// vitest::mapdata::TileWriter records, the focus index for command 604, and
// recording each question with the bundle it came with; builders of those
// records.
#ifndef VI_TESTS_SUPPORT_MAPVIEW_INDOORFIXTURES_H
#define VI_TESTS_SUPPORT_MAPVIEW_INDOORFIXTURES_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MapDataWriter.h"
#include "data/BVDBEntiy.h"
#include "data/BVDBID.h"
#include "data/VMapDataengineInterface.h"

namespace vitest {
namespace indoor {

// One question put to the engine: "Backs", "Lable" or "Command", its
// numbers (type, level or unit id level, label kind or count; the action)
// and the integer keys of its bundle ("x", "y", "floor", "level").
struct Question {
    std::string op;
    std::vector<long long> args;
    std::map<std::string, int> keys;
    bool hasBundle = false;
    _tamsu_framework::CBVDBIDMIndex index;  // the index sent with 603
};

class IndoorEngine : public _tamsu_framework::IVMapDataengineInterface {
public:
    // GetBacks answers this set (null: none).
    std::unique_ptr<_tamsu_framework::CBVDBEntiySet> backs;
    // GetLable of a label kind answers its set.
    std::map<int, std::unique_ptr<_tamsu_framework::CBVDBEntiySet>> labels;
    // 604 answers a pointer to this index when has604 is set.
    bool has604 = false;
    _tamsu_framework::CBVDBIDMIndex index604;
    std::vector<Question> asked;

    int Count(const std::string& op, long long first) const;

    _tamsu_framework::CBVDBEntiySet* GetBacks(_tamsu_framework::EBVDEQueryType type, _tamsu_framework::CBVDBID* ids,
                                              int count, _tamsu_vi::CVBundle* extra) override;
    _tamsu_framework::CBVDBEntiySet* GetLable(_tamsu_framework::EBVDEQueryType type, unsigned short level,
                                              _tamsu_framework::tagQuadrangle* view,
                                              _tamsu_framework::EBVDELabelType kind,
                                              _tamsu_vi::CVBundle* extra) override;
    int OnCommand(_tamsu_framework::EBVDBAction action, void* in, void** out) override;
};

// The entity set of one unit of id read by the real reader from record,
// its bound that of the id; null when the record does not read.
std::unique_ptr<_tamsu_framework::CBVDBEntiySet> UnitSet(const _tamsu_framework::CBVDBID& id,
                                                         const mapdata::Bytes& record);
// An indoor unit id of level 18 whose bound starts at (left, bottom).
_tamsu_framework::CBVDBID UnitId(int32_t left, int32_t bottom, int level = 18);

// A floor unit: one type-7 layer, one room per rectangle (tenths of map
// units from the unit's origin: x0, y0, x1, y1), all of style.
struct Room {
    int16_t x0, y0, x1, y1;
};
mapdata::Bytes FloorUnit(uint32_t style, const std::vector<Room>& rooms);

// A building record as the label set carries it.
struct Building {
    std::u16string name;
    int32_t x, y;  // the building's position key
    int32_t left, bottom, right, top;
    int16_t below, above;
    uint32_t style;
};
// One description layer of kind 11 holding the buildings, one set each.
mapdata::Bytes BuildingUnit(const std::vector<Building>& buildings);

// A floor's point labels: one type-3 layer, one set per style.
struct FloorLabel {
    int32_t x, y;  // map units
    uint32_t style;
    std::u16string name;
};
mapdata::Bytes LabelUnit(const std::vector<FloorLabel>& labels);

}  // namespace indoor
}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPVIEW_INDOORFIXTURES_H
