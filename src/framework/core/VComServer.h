// The process-wide component registry of the map framework. Whoever makes a
// component available registers a factory under its class id; whoever needs
// one asks for an instance by class id and interface id. The registry has no
// instance: its map and mutex are static.
//
// Any thread may register or create. One recursive mutex serialises the map
// and every factory call, so a factory (or a constructor it runs) may itself
// create or register on the same thread, while creations on different threads
// run one after the other.
#ifndef FRAMEWORK_CORE_VCOMSERVER_H
#define FRAMEWORK_CORE_VCOMSERVER_H

#include "core/VInterface.h"
#include "vos/VMaps.h"
#include "vos/VMutex.h"

namespace _tamsu_framework {

class CVComServer {
public:
    CVComServer() = delete;

    // Makes the mutex recursive and empties the map; answers V_S_OK. Run once
    // by engine start-up before anything registers.
    static VHRESULT InitComServer();
    // Empties the map (components already created live on); run by engine
    // shut-down. Every creation then fails until factories register again.
    static void UnitComServer();
    // Registers factory under clsid: V_S_OK, or V_E_UNEXPECTED when clsid is
    // registered already (the first factory stays). V_E_NOTIMPL when the map
    // cannot take the entry (out of memory) or factory is null.
    static VHRESULT ComRegist(CVString const& clsid, VComFactoryFunc factory);
    // Runs the factory of clsid with iid and out and answers its result;
    // V_E_UNEXPECTED with *out untouched when clsid is not registered.
    static VHRESULT ComCreateInstance(CVString const& clsid, CVString const& iid, void** out);

private:
    static _tamsu_vi::CVMapStringToPtr m_CLSID2FFMap;  // class id to factory
    static _tamsu_vi::CVMutex m_mutex;                 // guards the map and factory calls
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_CORE_VCOMSERVER_H
