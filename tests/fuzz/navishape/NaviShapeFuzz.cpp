// Encoded coordinate strings as they arrive in route answers: any bytes must
// decode to a result code without reading outside the text, and every point
// must come from the integers the text holds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "util/NaviUtility.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    _tamsu_vi::CVArray<_tamsu_vi::_VDPoint> points;
    int result = navi::CNaviUtility::ParserShapePoints(text.c_str(), points);
    if (result < 1 || result > 3) __builtin_trap();
    for (int i = 0; i < points.GetSize(); ++i) {
        // Integers are 32-bit, so no coordinate can exceed 2^31 / 100000.
        if (points[i].x > 21475.0 || points[i].x < -21475.0) __builtin_trap();
    }
    _tamsu_vi::CVArray<navi::CNaviAString> fields;
    navi::CNaviUtility::SplitString(text.c_str(), fields, ',');
    return 0;
}
