// The indoor floor-plan layer as the map control reaches it: told when the floor in focus
// changed, it fetches the focus from the data engine and reloads.
#ifndef VI_FRAMEWORK_VIEW_VINDOORMAPLAYERINTERFACE_H
#define VI_FRAMEWORK_VIEW_VINDOORMAPLAYERINTERFACE_H

#include "view/BaseLayer.h"

namespace _tamsu_framework {

class IVIndoorMapLayerInterface : public CBaseLayer {
public:
    // The layer operations the concrete layer does not serve answer 0.
    int Draw(CMapStatus& /*status*/, DRAW_TYPE /*type*/) override { return 0; }
    int Req(CMapStatus& /*status*/) override { return 0; }
    void SetFocus(unsigned long /*objId*/, int /*focus*/, CVBundle& /*params*/) override {}
    int GetNearlyObjID(CVBundle& /*out*/, CVPoint& /*point*/, unsigned long /*flag*/) override { return 0; }
    void ClearLayer() override {}

    // The floor in focus changed.
    virtual void UpdataFloor() {}
    using CBaseLayer::SetFocus;
    virtual void SetFocus(unsigned long /*objId*/, int /*focus*/, CVBundle* /*params*/) {}
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_VINDOORMAPLAYERINTERFACE_H
