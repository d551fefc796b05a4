// The class ids of the map control's components, in the order it makes
// them: the fakes register a double under each id a test leaves free.
#ifndef VI_TESTS_SUPPORT_MAPVIEW_VIEWCOMPONENTIDS_H
#define VI_TESTS_SUPPORT_MAPVIEW_VIEWCOMPONENTIDS_H

#include "data/VMapDataengineInterface.h"
#include "view/VStyleInterface.h"

namespace vitest {

inline constexpr const char* kViewComponentIds[] = {
    "tamsu_map_vbaselayer_0",
    "tamsu_map_vtrafficlayer_0",
    "tamsu_map_gstreetlayer_0",
    "tamsu_map_vbasepoilayer_0",
    "tamsu_map_vtrafficeventlayer_0",
    "tamsu_map_vindoormappoilayer_0",
    "tamsu_map_vindoormaplayer_0",
    "tamsu_map_vindoormapmarkerlayer_0",
    "tamsu_map_vstreetlayer_0",
    "tamsu_map_vlocationlayer_0",
    "tamsu_map_vcompasslayer_0",
    "tamsu_map_vpopuplayer_0",
    "tamsu_map_vstreetpopuplayer_0",
    "tamsu_map_vitemlayer_0",
    "tamsu_map_vextensionlayer_0",
    "tamsu_map_vnavigationlayer_0",
    VI_MAPDATA_CLSID,
    VI_STYLE_CLSID,
};
inline constexpr int kViewComponentIdCount = sizeof(kViewComponentIds) / sizeof(kViewComponentIds[0]);

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPVIEW_VIEWCOMPONENTIDS_H
