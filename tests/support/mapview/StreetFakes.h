// Doubles for the street-view layers: a data engine that answers the
// matched-point command 704 with a scripted bundle and records the
// description requests it is sent, and a style engine that serves the
// street marks' icons, the bubble frame and the bubble's font.
#ifndef VI_TESTS_SUPPORT_MAPVIEW_STREETFAKES_H
#define VI_TESTS_SUPPORT_MAPVIEW_STREETFAKES_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MapViewFakes.h"
#include "PostedMessages.h"
#include "NaviFixtures.h"
#include "com/util/VBundle.h"

namespace vitest {

// Messages a layer posts through its post hook: Post has the hook's shape
// and appends to Posted(), which a test empties.
std::vector<PostedMessage>& Posted();
int Post(unsigned int id, unsigned int wParam, int lParam);

class StreetDataEngine : public FakeDataEngine {
public:
    // What 704 copies into the caller's bundle (an empty bundle by default).
    void ScriptMatched(const _tamsu_vi::CVBundle& answer);
    // The query bundles of GetDescription(101, ...) in order.
    std::vector<_tamsu_vi::CVBundle> Descriptions() const;
    int MatchedAsks() const;

    int OnCommand(_tamsu_framework::EBVDBAction action, void* in, void** out) override;
    int GetDescription(_tamsu_framework::EBVDBDescriptionQueryType type, _tamsu_vi::CVBundle& in,
                       _tamsu_vi::CVBundle& out) override;

private:
    mutable std::mutex streetLock_;
    _tamsu_vi::CVBundle matched_;
    std::vector<_tamsu_vi::CVBundle> descriptions_;
    int matchedAsks_ = 0;
};

// A data engine of per-id units for the street-view and coverage layers:
// GetIDSet answers the scripted ids of a kind (recording the level, the
// request flag and the "x", "y", "z" of the query), GetIDTab the scripted
// thumbnails, and GetBacks the unit set put under an id (null until one is
// put: the unit has not arrived).
class UnitEngine : public FakeDataEngine {
public:
    struct Query {
        std::string op;  // "IDSet", "IDTab", "Backs"
        int type;
        int level;
        int request;
        long long x;
        long long y;
        long long z;
    };
    void ScriptIDs(int type, const std::vector<_tamsu_framework::CBVDBID>& ids, int answer = 1);
    void ScriptThumbs(int type, const std::vector<_tamsu_framework::CBVDBID>& ids, int answer = 1);
    // The unit of id read from a tile record (none: no geometry); empty
    // flags it empty. False when the record does not read.
    bool PutUnit(const _tamsu_framework::CBVDBID& id, const std::string& record, bool empty = false);
    // An answered set without units.
    void PutNothing(const _tamsu_framework::CBVDBID& id);
    std::vector<Query> Queries() const;
    int Count(const std::string& op) const;
    void ClearQueries();

    int GetIDSet(_tamsu_framework::EBVDEQueryType type, unsigned short level, _tamsu_framework::tagQuadrangle* view,
                 _tamsu_vi::CVArray<_tamsu_framework::CBVDBID>& ids, int request, _tamsu_vi::CVBundle* extra) override;
    int GetIDTab(_tamsu_framework::EBVDEQueryType type, unsigned short level, _tamsu_framework::tagQuadrangle* view,
                 _tamsu_vi::CVArray<_tamsu_framework::CBVDBID>& wanted,
                 _tamsu_vi::CVArray<_tamsu_framework::CBVDBID>& substitutes, _tamsu_vi::CVBundle* extra) override;
    _tamsu_framework::CBVDBEntiySet* GetBacks(_tamsu_framework::EBVDEQueryType type, _tamsu_framework::CBVDBID* ids,
                                              int count, _tamsu_vi::CVBundle* extra) override;

private:
    struct Listed {
        int answer = 0;
        std::vector<_tamsu_framework::CBVDBID> ids;
    };
    void Note(const char* op, int type, int level, int request, const _tamsu_vi::CVBundle* extra);

    mutable std::mutex unitLock_;
    std::map<int, Listed> ids_;
    std::map<int, Listed> thumbs_;
    std::vector<std::pair<_tamsu_framework::CBVDBID, std::unique_ptr<_tamsu_framework::CBVDBEntiySet>>> units_;
    std::vector<Query> queries_;
};

// The street marks of the popup: cross 59, indicator 57 and bubble 58 as
// solid icons; the bubble frame 10800 (stretch columns a and b, text
// paddings p1 and p2) and the font 10701 of fontSize. Every mark is also
// the icon record of its id (the scene's arrows).
class StreetStyle final : public _tamsu_framework::IVStyleInterface {
public:
    struct Mark {
        int id;
        uint32_t width;
        uint32_t height;
        uint32_t rgba;
    };
    StreetStyle(const std::vector<Mark>& marks, uint32_t frameWidth, uint32_t frameHeight, uint32_t frameRgba, int a,
                int b, int p1, int p2, int fontSize);

    int LoadIconImage(_tamsu_framework::tagMapDisIconStyle* icon) override { return table_.LoadIconImage(icon); }
    _tamsu_framework::tagMapDisIconStyle* GetPointDrawParam(int id) override { return table_.GetPointDrawParam(id); }
    _tamsu_framework::tagMapDisStyle* GetResParam(unsigned long styleId, unsigned long level,
                                                  _tamsu_framework::EMAPDISSTYLE kind,
                                                  _tamsu_framework::EMAPSTYLE style) override;
    // Makes the frame unstretchable (its flag 0).
    void FixFrame();
    // A plain road line style under id: rgba with red in the lowest byte.
    void AddLine(int id, uint8_t width, uint32_t rgba);

private:
    TableStyle table_;
    _tamsu_framework::tagMapDisTextStyle font_;
    std::map<int, _tamsu_framework::tagMapDisLineStyle> lines_;
};

// One frame of layer in the map control's street-view camera: the GL view
// initialised as the control does (clockwise front faces), the matrices
// the control saves in its street-view mode (one view, scale = the status's
// zoom units) for a width x height surface, then the frame as the GL view
// runs it. Answers the layer's Draw.
int DrawStreetFrame(_tamsu_framework::CBaseLayer& layer, _tamsu_framework::CMapStatus status, int width, int height);

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPVIEW_STREETFAKES_H
