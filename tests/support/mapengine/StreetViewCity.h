// The synthetic city's street view as its services answer it, for the map
// data servers' stand-in: three panoramas along the city's first street
// (descriptions with their links by position, "?qt=qsdata", and by id,
// "?qt=sdata"), their panorama tiles ("?qt=pdata", JFIF JPEGs of a painted
// street scene: sky, a ring of coloured house fronts and the ground) and
// the coverage tiles ("?qt=proad", RGBA PNGs with the covered street drawn
// in blue), all under "/scape/". A position is matched to the nearest
// panorama within kMatchDistance map units.
#ifndef VI_TESTS_SUPPORT_MAPENGINE_STREETVIEWCITY_H
#define VI_TESTS_SUPPORT_MAPENGINE_STREETVIEWCITY_H

#include <string>
#include <vector>

#include "StreetViewWriter.h"

namespace vitest {

class StreetViewCity {
public:
    static constexpr int kMatchDistance = 30;
    // Map units between neighbouring panoramas.
    static constexpr int kSpacing = 40;
    // The coverage line's colour, RGBA with red in the lowest byte.
    static constexpr uint32_t kCoverageRgba = 0xFFFF3010u;

    StreetViewCity();

    // Whether target is one of the street-view services.
    static bool Handles(const std::string& target);
    // The answer body of target; false (a 404 without body) for a position
    // without a panorama near, an unknown panorama or tile, or another
    // route.
    bool Answer(const std::string& target, std::string& body) const;

    // The panoramas in order along the street (positions in server units,
    // map units x 100).
    const std::vector<mapdata::Panorama>& Panoramas() const { return panoramas_; }
    // The colour of the painted scene at heading h (0 to 360, clockwise
    // from north) and pitch p (0 straight down to 180 straight up), RGBA
    // with red in the lowest byte.
    static uint32_t SceneColour(double h, double p);
    // The street's name, UTF-8.
    const std::string& StreetName() const { return name_; }

private:
    const mapdata::Panorama* Near(long long x, long long y) const;
    std::string Tile(int level, int row, int col) const;
    std::string Coverage(int level, int col, int row) const;

    std::vector<mapdata::Panorama> panoramas_;
    std::string name_;
    // The covered part of the street, map units.
    double x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
};

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPENGINE_STREETVIEWCITY_H
