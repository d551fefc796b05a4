// The global navigation manager: the one object that ties navigation to the
// map view. The navigation natives make it when Java starts the navigation
// engine; it owns the navigation controller, binds the navigation map
// control to the process's map control, inserts the node, route and
// node-spec layers that pull their drawing data from the controller, shows
// the layer of each route style, frames the route in a full view and carries
// out the map operations (id 7001) the controller's handlers ask for.
//
// Map operations are also kept in a record that tests read and empty; the
// record has no effect on the map.
//
// Concurrency: Init, UnInit, AddNaviLayers, SwitchRouteStyle and
// ChangeToFullView run on the Java thread of the navigation natives;
// NaviOperateMap on the navigation engine thread; the data callbacks on the
// map load thread. g_pGlobalMan is set and cleared by the natives while no
// handler runs. The manager holds no lock of its own: the controller and
// the navigation map control guard their own state.
#ifndef JNI_VNAVIGLOBALMAN_H
#define JNI_VNAVIGLOBALMAN_H

#include <vector>

#include "com/util/VBundle.h"

class CNaviControl;

namespace _tamsu_framework {
class IVNaviMapInterface;
class IVMapbaseInterface;
}  // namespace _tamsu_framework

// One map operation asked of the manager.
struct NaviMapRequest {
    unsigned int id;  // 7001
    unsigned int wParam;
    int lParam;
};

class CVNaviGlobalMan {
public:
    // Id of the controller's map operations.
    static constexpr unsigned int kMapOperation = 7001;

    CVNaviGlobalMan();
    // Releases nothing: UnInit does (a manager that was never initialised
    // may point at a controller it does not own).
    virtual ~CVNaviGlobalMan();
    CVNaviGlobalMan(const CVNaviGlobalMan&) = delete;
    CVNaviGlobalMan& operator=(const CVNaviGlobalMan&) = delete;

    // Makes the controller unless there is one and initialises it (its
    // result is not examined), registers the map control, navigation layer
    // and navigation map control factories (an id registered before keeps
    // its first factory), makes the map control and the navigation map
    // control and binds them. A creation that fails leaves the navigation
    // map control null; every map operation then does nothing.
    void Init(const char* resourceDirectory);
    // Removes the layers, uninitialises and destroys the controller, releases
    // the navigation map control and the map control made by Init.
    void UnInit();

    // Inserts the node layer at the compass layer's position and the route
    // and node-spec layers at 2, all hidden, only the node-spec layer
    // clickable. 1; 0 without a navigation map control.
    int AddNaviLayers(unsigned int compassLayer);
    // Hides and removes the node, route and node-spec layers; the handles
    // keep their values. 1; 0 without a navigation map control.
    int RemoveNaviLayers();
    // Shows the layer of the style (1, 2: route; 3 to 5: node-spec), hides
    // the other, marks both for reload and stores the style. 1; 0 without a
    // controller.
    int SwitchRouteStyle(int style);
    // Frames the current route leaving the side named by mode free; reuses
    // the level and centre of the last full view of the same mode.
    void ChangeToFullView(int mode);
    // The next full view computes its level and centre again.
    void ResetFullView();
    void SetZoomInLevel(int level) { m_nZoomInLevel = level; }
    // Moves the map to the integer level in 300 ms, reloads the node layer
    // and updates the base layers.
    void ZoomAnimationTo(int level);

    // The controller's map operation: recorded, then carried out by the
    // manager when one exists. 1.
    static int PostMessageToEngine(unsigned int id, unsigned int wParam, int lParam);
    // The requests recorded since the last call, oldest first; the record is
    // emptied.
    static std::vector<NaviMapRequest> TakeRequests();
    // Map operation wParam of id 7001 (see the table in the source); 1 for
    // operation 7, else 0. Nothing without a navigation map control or a
    // controller.
    int NaviOperateMap(unsigned int id, unsigned int wParam, long lParam);

    // Layer data callbacks: the builder of the current route style, 0 when no
    // manager exists or the style belongs to another layer. The route layer's
    // callback hands "carpos_x" and "carpos_y" over as ints in whole map
    // units, as that layer reads them (the builders write map units x 100).
    static int GetNaviRouteDataCallback(_tamsu_vi::CVBundle& out, unsigned long a, unsigned long& b);
    static int GetNaviNodeSpecDataCallback(_tamsu_vi::CVBundle& out, unsigned long a, unsigned long& b);
    // The node builder with the junction detail above level 17 outside
    // style 2.
    static int GetNaviNodeDataCallback(_tamsu_vi::CVBundle& out, unsigned long a, unsigned long& b);

    // The navigation map control, made in Init.
    _tamsu_framework::IVNaviMapInterface* m_MapControl = nullptr;
    // The controller the manager owns; null until it was made.
    CNaviControl* m_pNaviControl = nullptr;
    // Layer handles answered by the navigation map control.
    unsigned int m_NaviNodeLayerID = 0;
    unsigned int m_NaviRouteLayerID = 0;
    unsigned int m_NaviNodeSpecLayerID = 0;
    // The last full view: level (-1.0: compute again), centre in map units
    // (0, 0: compute again) and mode.
    float m_fFullViewLevel = -1.0f;
    int m_nFullViewCenterX = 0;
    int m_nFullViewCenterY = 0;
    int m_nFullViewMode = 1;
    // Level of the controller's zoom back in.
    int m_nZoomInLevel = 18;

private:
    // The map control made by Init, released by UnInit.
    _tamsu_framework::IVMapbaseInterface* m_pMapBase = nullptr;
};

// The one manager of the process; null while navigation is not started.
extern CVNaviGlobalMan* g_pGlobalMan;
CVNaviGlobalMan* GetGlobalMan();
// 1 while the manager exists.
int IsEngineInitOK();

#endif  // JNI_VNAVIGLOBALMAN_H
