// The body every layer factory shares: a new layer made with VNew and
// queried for the interface asked for; the layer is destroyed again when it
// does not answer that interface.
#ifndef VI_FRAMEWORK_VIEW_VLAYERFACTORY_H
#define VI_FRAMEWORK_VIEW_VLAYERFACTORY_H

#include "core/VInterface.h"
#include "vos/VMem.h"
#include "vos/VString.h"

namespace _tamsu_framework {

// V_S_OK with *out the layer's interface (one reference counted), or
// V_E_NOTIMPL with *out null for a null out, another id or no memory.
template <typename Layer>
VHRESULT CreateLayerInstance(_tamsu_vi::CVString const& iid, void** out) {
    if (out == nullptr) return V_E_NOTIMPL;
    *out = nullptr;
    Layer* layer = _tamsu_vi::VNew<Layer>(1, __FILE__, __LINE__);
    if (layer == nullptr) return V_E_NOTIMPL;
    const VHRESULT result = layer->QueryInterface(iid, out);
    if (result != V_S_OK) {
        _tamsu_vi::VDelete(layer);
        *out = nullptr;
    }
    return result;
}

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_VLAYERFACTORY_H
