// Start and stop of the whole base layer. The engine start-up of the
// application bridge calls GlobalInit before it uses anything else of the
// engine, and the engine shut-down calls GlobalUnInit. Starts are counted:
// only the first start initialises the layer (error registry, code pages,
// files, the message hub with its Java binding) and only the matching last
// stop shuts it down. A failed start leaves the layer stopped and uncounted,
// so a later start tries again.
#ifndef VI_VOS_VVOS_H
#define VI_VOS_VVOS_H

#include "vos/VMutex.h"

namespace _tamsu_vi {

// What the caller hands to the start; its contents are not read.
struct _VosEnv_t {
    int reserved;
};

class CVVos {
public:
    // 1 when the layer is started (now or before), 0 when it cannot start.
    static int GlobalInit(const _VosEnv_t& env);
    // Counts one stop; the last one shuts the layer down. Nothing happens
    // while the layer is not started.
    static void GlobalUnInit();

    static unsigned int m_ulRefCnt;  // starts not yet matched by a stop
    static CVMutex m_cRefMutex;      // guards the count and the start and stop work
};

}  // namespace _tamsu_vi

#endif  // VI_VOS_VVOS_H
