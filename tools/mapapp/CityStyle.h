// The style directory the map scenes draw the synthetic city with: the
// eleven style files giving the city's style ids (streets, water, parks,
// buildings, labels, the indoor building's floors and shops) a look at
// every level, and a resource pack with the shared road and background
// textures, the route's and the own location's line styles, the compass
// and the label icons. Built with the tests' style writer.
#ifndef VI_TOOLS_MAPAPP_CITYSTYLE_H
#define VI_TOOLS_MAPAPP_CITYSTYLE_H

#include <cstdint>
#include <string>

namespace mapapp {

// Writes the directory into dir (ending in "/"); false when a file cannot
// be written.
bool WriteCityStyle(const std::string& dir);

// The route's line style id in the pack (plain, 10 px, blue).
constexpr int kRouteLineStyle = 60;

// The colour (0xRRGGBB) a line style id of the pack draws: the routes' and
// navigation's own, a neutral grey for ids up to 122 without one.
uint32_t LineStyleRgb(int id);

}  // namespace mapapp

#endif  // VI_TOOLS_MAPAPP_CITYSTYLE_H
