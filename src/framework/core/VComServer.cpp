/*
 * Keeps CVComServer's static map from class id to factory and the mutex guarding it. Every entry
 * point takes that mutex, and ComCreateInstance keeps holding it while the factory runs.
 */
#include "core/VComServer.h"

namespace _tamsu_framework {

using _tamsu_vi::CVMutexGuard;

_tamsu_vi::CVMapStringToPtr CVComServer::m_CLSID2FFMap(10);
_tamsu_vi::CVMutex CVComServer::m_mutex;

namespace {

// Factories are stored as the map's pointer values.
void* FactoryToPtr(VComFactoryFunc f) { return reinterpret_cast<void*>(f); }
VComFactoryFunc PtrToFactory(void* p) { return reinterpret_cast<VComFactoryFunc>(p); }

}  // namespace

VHRESULT CVComServer::InitComServer() {
    m_mutex.Create(nullptr);
    CVMutexGuard lock(m_mutex);
    m_CLSID2FFMap.RemoveAll();
    // The table is set up again only when its bucket count differs from 10, so a repeated start-up
    // keeps the table it already has.
    if (m_CLSID2FFMap.GetHashTableSize() != 10) m_CLSID2FFMap.InitHashTable(10, 0);
    return V_S_OK;
}

void CVComServer::UnitComServer() {
    CVMutexGuard lock(m_mutex);
    m_CLSID2FFMap.RemoveAll();
}

VHRESULT CVComServer::ComRegist(CVString const& clsid, VComFactoryFunc factory) {
    if (factory == nullptr || clsid.IsEmpty()) return V_E_NOTIMPL;
    CVMutexGuard lock(m_mutex);
    void* found = nullptr;
    // A class id that is already present is refused before SetAt, which would otherwise replace
    // the first factory.
    if (m_CLSID2FFMap.Lookup(clsid, found)) return V_E_UNEXPECTED;
    m_CLSID2FFMap.SetAt(clsid, FactoryToPtr(factory));
    // The map answers an allocation failure by storing nothing.
    if (!m_CLSID2FFMap.Lookup(clsid, found)) return V_E_NOTIMPL;
    return V_S_OK;
}

VHRESULT CVComServer::ComCreateInstance(CVString const& clsid, CVString const& iid, void** out) {
    CVMutexGuard lock(m_mutex);
    void* found = nullptr;
    if (clsid.IsEmpty() || !m_CLSID2FFMap.Lookup(clsid, found) || found == nullptr) return V_E_UNEXPECTED;
    // The lock is held through the factory call, so the factory runs one at a time with every
    // registration and every other creation.
    return PtrToFactory(found)(iid, out);
}

}  // namespace _tamsu_framework
