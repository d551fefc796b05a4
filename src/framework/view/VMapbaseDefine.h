// The small types that the map interface, the map control and every layer
// share: the reload reasons of a layer, the control, style and layer-kind
// modes, the draw pass number and the callback through which a layer pulls
// its data from the application bridge.
#ifndef VI_FRAMEWORK_VIEW_VMAPBASEDEFINE_H
#define VI_FRAMEWORK_VIEW_VMAPBASEDEFINE_H

namespace _tamsu_vi {
class CVBundle;
}

namespace _tamsu_framework {

using _tamsu_vi::CVBundle;

// Why a layer reloads, as a bit set. As a layer's update type it combines
// 2, 4 and 8; as its stored reload reason it holds one value (16 only as an
// answer: a hand-over is still pending).
enum EEXTENSIONUPDATATYPE {
    EXTENSION_UPDATA_NONE = 0,
    EXTENSION_UPDATA_DIRTY = 1,    // marked from outside
    EXTENSION_UPDATA_BOUND = 2,    // the map bound changed
    EXTENSION_UPDATA_STILL = 4,    // the status stood still longer than the interval
    EXTENSION_UPDATA_TIMER = 8,    // the interval elapsed
    EXTENSION_UPDATA_PENDING = 16  // the last hand-over is not taken yet
};

// How gestures and layers behave.
enum EMAPCONTROLMODE {
    MAPCONTROL_MODE_NORMAL = 1,
    MAPCONTROL_MODE_INDOOR = 2,
    MAPCONTROL_MODE_STREET = 3  // street-view panorama
};

// The style mode the layers map to a draw style.
enum EMAPSTYLEMODE { MAPSTYLE_MODE_NORMAL = 1, MAPSTYLE_MODE_NAVI_DAY = 2, MAPSTYLE_MODE_NAVI_NIGHT = 3 };

// The data kinds whose caches the application cleans and sizes.
enum EN_MAPLAYER_TYPE {
    MAPLAYER_TYPE_BASE = 1,
    MAPLAYER_TYPE_SATELLITE = 2,
    MAPLAYER_TYPE_TRAFFIC = 3,
    MAPLAYER_TYPE_INDOOR = 4,
    MAPLAYER_TYPE_STREET = 5
};

// The layer handle that stands for all layers (or the four base layers);
// never handed out for one layer.
constexpr unsigned int VI_MAPLAYER_ALL = 0xFFFFFFFFu;

// The pass number the control's draw list gives a layer's Draw: 0 for a plain
// pass; a layer drawn twice (labels, route) tells its passes apart by it.
typedef int DRAW_TYPE;

// The bridge's layer data callback: fills out with the layer's data and
// answers non-zero when it did. handle is the layer's handle as the map
// interface hands it out; cookie is the layer's own word, kept between calls.
// Called on the map load thread (the route layer also calls it on the GL
// thread).
typedef int (*LayerDataCallback)(CVBundle& out, unsigned long handle, unsigned long& cookie);

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_VMAPBASEDEFINE_H
