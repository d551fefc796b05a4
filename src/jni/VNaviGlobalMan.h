// The global navigation manager as far as the navigation controller, its
// message handlers and the bundle fillers reach it: the one instance, whether
// it exists (the navigation engine was started), the controller it owns, and
// the map operations the handlers ask of it. Until the manager owns the map
// control and the navigation layers, PostMessageToEngine only keeps a record
// of the requests, which tests read and empty.
//
// Concurrency: g_pGlobalMan is set and cleared by the navigation natives on a
// Java thread while no handler runs; requests come from any thread and are
// recorded under a lock.
#ifndef JNI_VNAVIGLOBALMAN_H
#define JNI_VNAVIGLOBALMAN_H

#include <vector>

class CNaviControl;

// One map operation asked of the manager.
struct NaviMapRequest {
    unsigned int id;  // 7001
    unsigned int wParam;
    int lParam;
};

class CVNaviGlobalMan {
public:
    CVNaviGlobalMan() = default;
    CVNaviGlobalMan(const CVNaviGlobalMan&) = delete;
    CVNaviGlobalMan& operator=(const CVNaviGlobalMan&) = delete;

    // A map operation (id 7001, sub-operation in wParam); 1.
    static int PostMessageToEngine(unsigned int id, unsigned int wParam, int lParam);
    // The requests recorded since the last call, oldest first; the record is
    // emptied.
    static std::vector<NaviMapRequest> TakeRequests();

    // The controller the manager owns; null until it was made.
    CNaviControl* m_pNaviControl = nullptr;
};

// The one manager of the process; null while navigation is not started.
extern CVNaviGlobalMan* g_pGlobalMan;
CVNaviGlobalMan* GetGlobalMan();
// 1 while the manager exists.
int IsEngineInitOK();

#endif  // JNI_VNAVIGLOBALMAN_H
