// Any text: reading geometry text and part strings never crashes, and a
// geometry that was read and can be written reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "com/util/spatial/ComplexPt.h"
#include "com/util/spatial/SpatialUtil.h"

using namespace _tamsu_vi;

namespace {

bool SameGeometry(const CComplexPt& a, const CComplexPt& b, bool withRectangle) {
    if (a.GetType() != b.GetType() || a.GetPartSize() != b.GetPartSize()) return false;
    // A point is written without its rectangle, which reading makes anew.
    tagMBR ra = a.GetMBR(), rb = b.GetMBR();
    if (withRectangle && (ra.xmin != rb.xmin || ra.ymin != rb.ymin || ra.xmax != rb.xmax || ra.ymax != rb.ymax))
        return false;
    for (int i = 0; i < a.GetPartSize(); ++i) {
        if (a.GetPartContentSize(i) != b.GetPartContentSize(i)) return false;
        for (int j = 0; j < a.GetPartContentSize(i); ++j)
            if (!(a.GetPartPt(i, j) == b.GetPartPt(i, j))) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);

    CComplexPt g;
    if (g.JsonToComplexPt(text.c_str()) == 1) {
        CVString written;
        if (g.ComplexPtToJson(&written) > 0) {
            CComplexPt back;
            if (back.JsonToComplexPt(&written) != 1 || !SameGeometry(g, back, g.GetType() != VECTOR_TYPE_POINT))
                abort();
        }
    }

    for (int type = VECTOR_TYPE_POINT; type <= VECTOR_TYPE_AREA; ++type) {
        CComplexPt parts;
        parts.SetType(static_cast<EVECTORTYPE>(type));
        // Without a closed part there is only the type character, which a
        // part string of one character does not count as.
        if (decode_geo_diff(text.c_str(), &parts) != 1 || parts.GetPartSize() == 0) continue;
        CVString encoded;
        if (encode_geo_diff(&parts, &encoded) < 0) abort();
        CComplexPt back;
        back.SetType(static_cast<EVECTORTYPE>(type));
        std::string narrow;
        for (int i = 0; i < encoded.GetLength(); ++i) narrow += static_cast<char>(encoded[i]);
        if (decode_geo_diff(narrow.c_str(), &back) != 1 || !SameGeometry(parts, back, true)) abort();
    }
    return 0;
}
