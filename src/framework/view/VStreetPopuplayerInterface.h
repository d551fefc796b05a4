// The street-view popup layer as the map control reaches it: the key of the street-view
// point it asked for, read and set when the description arrives.
#ifndef VI_FRAMEWORK_VIEW_VSTREETPOPUPLAYERINTERFACE_H
#define VI_FRAMEWORK_VIEW_VSTREETPOPUPLAYERINTERFACE_H

#include "view/BaseLayer.h"

namespace _tamsu_framework {

class IVStreetPopuplayerInterface : public CBaseLayer {
public:
    // The layer operations the concrete layer does not serve answer 0.
    int Draw(CMapStatus& /*status*/, DRAW_TYPE /*type*/) override { return 0; }
    int Req(CMapStatus& /*status*/) override { return 0; }
    void SetFocus(unsigned long /*objId*/, int /*focus*/, CVBundle& /*params*/) override {}
    int GetNearlyObjID(CVBundle& /*out*/, CVPoint& /*point*/, unsigned long /*flag*/) override { return 0; }
    void ClearLayer() override {}

    // The key of the point the layer asked for last.
    virtual void GetCurReqKey(CVString& /*key*/) {}
    // The key of the matched point the map moved to.
    virtual void SetCurReqKey(CVString& /*key*/) {}
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_VSTREETPOPUPLAYERINTERFACE_H
