/*
 * Reads the indoor index the map data engine holds and writes its position, floor and level into a
 * bundle.
 */
#include "view/IndoorFocus.h"

#include "data/BVIDMDataTMP.h"
#include "data/VMapDataengineInterface.h"

namespace _tamsu_framework {

bool IndoorReadFocus(IVMapDataengineInterface* engine, CBVDBIDMIndex& out) {
    if (engine == nullptr) return false;
    CBVDBIDMIndex* answer = nullptr;
    // The engine sets answer through the out pointer; null means it holds no index.
    engine->OnCommand(static_cast<EBVDBAction>(EBVIDM_ACTION_INDEX_GET), nullptr, reinterpret_cast<void**>(&answer));
    if (answer == nullptr) return false;
    // The index is copied, so out stays valid after the engine changes.
    out = *answer;
    return true;
}

void IndoorFloorQuery(const CBVDBIDMIndex& index, _tamsu_vi::CVBundle& out) {
    out.SetInt(CVString("x"), index.m_x);
    out.SetInt(CVString("y"), index.m_y);
    out.SetInt(CVString("floor"), index.m_floor);
    out.SetInt(CVString("level"), index.m_idxLevel);
}

}  // namespace _tamsu_framework
