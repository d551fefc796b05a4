// Writes the route answers' encoded coordinate strings from points in
// degrees, so tests state shapes as coordinates rather than as opaque text.
#ifndef VI_TESTS_SUPPORT_NAVI_SHAPETEXT_H
#define VI_TESTS_SUPPORT_NAVI_SHAPETEXT_H

#include <string>
#include <vector>

namespace vitest {

struct ShapePoint {
    double x;  // longitude, degrees
    double y;  // latitude, degrees
};

// One encoded integer: zig-zag, then 5-bit groups (least significant first)
// plus 63, with 0x20 on every group but the last.
std::string EncodeShapeValue(long long value);

// The text for prefix '.', '-' or '*': each segment's points as integers of
// 1e-5 degree, the first pair absolute and (for '-' and '*') each further pair
// the difference to the one before, with ';' after each segment.
std::string EncodeShapeText(char prefix, const std::vector<std::vector<ShapePoint>>& segments);

}  // namespace vitest

#endif
