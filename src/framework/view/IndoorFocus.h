// What the indoor layers share about the building and floor in focus: the
// data engine keeps the focus (the label layer sets it with command 603);
// the floor-plan and floor-label layers read it back with command 604 and
// name the floor they want in a query bundle. Also the factory the three
// indoor layers are made by.
#ifndef VI_FRAMEWORK_VIEW_INDOORFOCUS_H
#define VI_FRAMEWORK_VIEW_INDOORFOCUS_H

#include "com/util/VBundle.h"
#include "core/VInterface.h"
#include "data/BVDBID.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

class IVMapDataengineInterface;

// The focus index the data engine answers to command 604 copied into out;
// false (out untouched) without an engine or an answer.
bool IndoorReadFocus(IVMapDataengineInterface* engine, CBVDBIDMIndex& out);
// The query of one floor: "x" and "y" (the building position), "floor" and
// "level" of index.
void IndoorFloorQuery(const CBVDBIDMIndex& index, _tamsu_vi::CVBundle& out);

// A new Layer asked for iid; the failure code (and *out null) for a null
// out, another id or no memory.
template <class Layer>
VHRESULT IndoorCreateLayer(CVString const& iid, void** out) {
    if (out == nullptr) return V_E_NOTIMPL;
    Layer* layer = _tamsu_vi::VNew<Layer>(1, __FILE__, __LINE__);
    if (layer == nullptr) {
        *out = nullptr;
        return V_E_NOTIMPL;
    }
    const VHRESULT result = layer->QueryInterface(iid, out);
    if (result != V_S_OK) {
        _tamsu_vi::VDelete(layer);
        *out = nullptr;
    }
    return result;
}

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_INDOORFOCUS_H
