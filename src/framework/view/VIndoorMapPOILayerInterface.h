// The indoor building label layer as the map control reaches it: it keeps the indoor focus
// (building and floor), and the control's indoor operations go through it.
#ifndef VI_FRAMEWORK_VIEW_VINDOORMAPPOILAYERINTERFACE_H
#define VI_FRAMEWORK_VIEW_VINDOORMAPPOILAYERINTERFACE_H

#include "view/BaseLayer.h"

namespace _tamsu_framework {

class IVIndoorMapPOILayerInterface : public CBaseLayer {
public:
    // The layer operations the concrete layer does not serve answer 0.
    int Draw(CMapStatus& /*status*/, DRAW_TYPE /*type*/) override { return 0; }
    int Req(CMapStatus& /*status*/) override { return 0; }
    void SetFocus(unsigned long /*objId*/, int /*focus*/, CVBundle& /*params*/) override {}
    int GetNearlyObjID(CVBundle& /*out*/, CVPoint& /*point*/, unsigned long /*flag*/) override { return 0; }
    void ClearLayer() override {}

    // The focus as a bundle ("curfloor", "ongroundfloor", "undergroundfloor",
    // "level", "pos", "rangerect"); 1 when there is a focus.
    virtual int GetIndoorDetail(CVBundle& /*out*/) { return 0; }
    // Chooses the floor of the focus building; 1 when it was taken.
    virtual int SetIndoorDetail(short& /*floor*/) { return 0; }
    // Makes the building at point the focus; 1 when one was found.
    virtual int SetCurFocus(_tamsu_vi::_VPoint& /*point*/) { return 0; }
    virtual void ClearFocusIndex() {}
    using CBaseLayer::SetFocus;
    virtual void SetFocus(unsigned long /*objId*/, int /*focus*/, CVBundle* /*params*/) {}
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_VINDOORMAPPOILAYERINTERFACE_H
