// What the application overlay layers (overlay, positions, popup and item
// layers) share: the point text their hit tests answer and their factory.
#ifndef VI_FRAMEWORK_VIEW_VOVERLAYCOMMON_H
#define VI_FRAMEWORK_VIEW_VOVERLAYCOMMON_H

#include <cstdint>

#include "com/util/spatial/ComplexPt.h"
#include "core/VInterface.h"
#include "vos/VMem.h"
#include "vos/VString.h"

namespace _tamsu_framework {

// The point JSON of (x, y) in map units, as hits answer "geo"; empty when
// the geometry yields no text. Geometry units are map units times 100,
// held inside the 32-bit range.
inline _tamsu_vi::CVString OverlayPointJson(int64_t x, int64_t y) {
    auto unit = [](int64_t v) {
        const int64_t g = v * 100;
        return static_cast<int32_t>(g > INT32_MAX ? INT32_MAX : (g < INT32_MIN ? INT32_MIN : g));
    };
    _tamsu_vi::CComplexPt geo;
    geo.SetType(_tamsu_vi::VECTOR_TYPE_POINT);
    _tamsu_vi::CVArray<_tamsu_vi::_VPoint> one;
    one.Add(_tamsu_vi::_VPoint{unit(x), unit(y)});
    geo.AddPart(&one);
    _tamsu_vi::CVString text;
    if (geo.ComplexPtToJson(&text) == 0) text.Empty();
    return text;
}

// A new layer asked for iid: the layer in *out (one reference) and V_S_OK;
// otherwise the layer is freed, *out null and the failure code answered.
template <class Layer>
VHRESULT CreateOverlayLayer(const _tamsu_vi::CVString& iid, void** out) {
    if (out == nullptr) return V_E_NOTIMPL;
    *out = nullptr;
    Layer* layer = _tamsu_vi::VNew<Layer>(1, __FILE__, __LINE__);
    if (layer == nullptr) return V_E_NOTIMPL;
    const VHRESULT r = layer->QueryInterface(iid, out);
    if (r != V_S_OK) {
        _tamsu_vi::VDelete(layer);
        *out = nullptr;
    }
    return r;
}

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_VOVERLAYCOMMON_H
