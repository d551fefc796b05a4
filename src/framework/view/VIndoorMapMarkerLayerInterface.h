// The indoor label layer of one floor as the map control reaches it: told when the floor
// changed, and asked to draw its road-name labels in the map's own space.
#ifndef VI_FRAMEWORK_VIEW_VINDOORMAPMARKERLAYERINTERFACE_H
#define VI_FRAMEWORK_VIEW_VINDOORMAPMARKERLAYERINTERFACE_H

#include "view/BaseLayer.h"

namespace _tamsu_framework {

class IVIndoorMapMarkerLayerInterface : public CBaseLayer {
public:
    // The layer operations the concrete layer does not serve answer 0.
    int Draw(CMapStatus& /*status*/, DRAW_TYPE /*type*/) override { return 0; }
    int Req(CMapStatus& /*status*/) override { return 0; }
    void SetFocus(unsigned long /*objId*/, int /*focus*/, CVBundle& /*params*/) override {}
    int GetNearlyObjID(CVBundle& /*out*/, CVPoint& /*point*/, unsigned long /*flag*/) override { return 0; }
    void ClearLayer() override {}

    // The floor in focus changed.
    virtual void UpdataFloor() {}
    // Draws the road-name labels in the current map space; the pending value.
    virtual int DrawExt(CMapStatus& /*status*/) { return 0; }
    using CBaseLayer::SetFocus;
    virtual void SetFocus(unsigned long /*objId*/, int /*focus*/, CVBundle* /*params*/) {}
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_VINDOORMAPMARKERLAYERINTERFACE_H
