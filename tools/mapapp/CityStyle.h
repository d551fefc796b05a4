// The style directory the map scenes draw the synthetic city with: the
// eleven style files giving the city's style ids (streets, water, parks,
// buildings, labels, the indoor building's floors and shops) a look at
// every level, and a resource pack with the shared road and background
// textures, the route's and the own location's line styles, the compass
// and the label icons; the three traffic style files add the congestion
// lines of the city's streets and the traffic events' icons. Built with the
// tests' style writer.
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

// The colour (r, g, b) of the street names by day.
constexpr unsigned char kRoadNameRgb[3] = {0x40, 0x40, 0x40};

// The fill colours (r, g, b) of the traffic events' icons, 24 x 24 pixels:
// the accident's disc and the road works' square.
constexpr unsigned char kAccidentRgb[3] = {0xD8, 0x1B, 0x60};
constexpr unsigned char kRoadWorksRgb[3] = {0xFF, 0x7A, 0x00};
constexpr int kEventIconSize = 24;
// The body colours (r, g, b) of the traffic states: free, slow, jammed,
// standing.
constexpr unsigned char kTrafficRgb[4][3] = {
    {0x3C, 0xB0, 0x4A}, {0xF5, 0xB8, 0x00}, {0xE5, 0x2B, 0x2B}, {0x9C, 0x10, 0x30}};

// The street view's colours (r, g, b): the road on the panorama's ground,
// the arrows' fill (48 x 48, tip up, white rim) normal and pressed, the
// popup bubble's frame (40 x 32, white inside), the centre cross's arms and
// the indicator's head.
constexpr unsigned char kStreetRoadRgb[3] = {0xD8, 0xC0, 0x60};
constexpr unsigned char kStreetArrowRgb[3] = {0x10, 0xC8, 0xE0};
constexpr unsigned char kStreetArrowPressedRgb[3] = {0xF0, 0x40, 0xA0};
constexpr unsigned char kStreetFrameRgb[3] = {0x1E, 0x64, 0xC8};
constexpr unsigned char kStreetCrossRgb[3] = {0xE0, 0x20, 0x20};
constexpr unsigned char kStreetIndicatorRgb[3] = {0x20, 0x90, 0x30};

}  // namespace mapapp

#endif  // VI_TOOLS_MAPAPP_CITYSTYLE_H
