// A layer's own handle, as the map interface names it to the bridge: the
// layers that pull data through the bridge's callback hand it their handle.
#ifndef VI_FRAMEWORK_VIEW_VLAYERHANDLE_H
#define VI_FRAMEWORK_VIEW_VLAYERHANDLE_H

#include "view/BaseLayer.h"

namespace _tamsu_framework {

// The handle layer has while it is listed in a control (attaching a listed
// layer again answers its handle; the extra attach is undone at once).
inline unsigned int LayerOwnHandle(CBaseLayer* layer) {
    const unsigned int handle = CBaseLayer::AttachHandle(layer);
    CBaseLayer::DetachHandle(handle);
    return handle;
}

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_VLAYERHANDLE_H
