/*
 * Turns degree coordinates into the encoded text of route answers. EncodeShapeText scales each
 * point to integers of 1e-5 degree, writes each coordinate's difference from the previous point
 * through EncodeShapeValue, and closes each segment with ';'. The prefix is only written first and
 * does not change the encoding.
 */
#include "ShapeText.h"

#include <cmath>

namespace vitest {

std::string EncodeShapeValue(long long value) {
    // Zig-zag maps 3 to 6 and -3 to 5; 100 becomes 200, written as groups 8 (with 0x20, so 103)
    // and 6 (so 69): "gE".
    unsigned long long v =
        value < 0 ? (static_cast<unsigned long long>(-value) << 1) - 1 : static_cast<unsigned long long>(value) << 1;
    std::string out;
    do {
        unsigned group = static_cast<unsigned>(v & 0x1F);
        v >>= 5;
        if (v != 0) group |= 0x20;
        out += static_cast<char>(group + 63);
    } while (v != 0);
    return out;
}

std::string EncodeShapeText(char prefix, const std::vector<std::vector<ShapePoint>>& segments) {
    std::string text(1, prefix);
    for (const auto& segment : segments) {
        // Reset per segment, so each segment's first pair is written as its absolute value.
        long long px = 0;
        long long py = 0;
        for (const ShapePoint& p : segment) {
            long long x = std::llround(p.x * 100000.0);
            long long y = std::llround(p.y * 100000.0);
            text += EncodeShapeValue(x - px);
            text += EncodeShapeValue(y - py);
            px = x;
            py = y;
        }
        text += ';';
    }
    return text;
}

}  // namespace vitest
