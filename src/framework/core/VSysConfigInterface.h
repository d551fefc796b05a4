// The application's persistent settings: typed values under short key names,
// kept in a key/value store of the file engine. The Java side creates the
// component through the registry ("tamsu_map_sysconfig_0", interface
// "tamsu_map_sysconfig_engine"), loads it with a folder and a name, and then
// reads and writes keys through it; the offline storage frame reaches the
// instance handed out last through GetInstance().
//
// Every operation answers 1 for success and 0 for failure; the interface
// base answers 0 (QueryInterface V_E_NOINTERFACE) for everything.
#ifndef FRAMEWORK_CORE_VSYSCONFIGINTERFACE_H
#define FRAMEWORK_CORE_VSYSCONFIGINTERFACE_H

#include <atomic>

#include "core/VInterface.h"

namespace _tamsu_framework {

#define VI_SYSCONFIG_CLSID "tamsu_map_sysconfig_0"
#define VI_SYSCONFIG_IID "tamsu_map_sysconfig_engine"

class IVSysConfigInterface : public IVInterface {
public:
    VHRESULT QueryInterface(CVString const& /*iid*/, void** /*out*/) override { return V_E_NOINTERFACE; }
    int Release() override { return 0; }
    int AddRef() override { return 0; }

    // Opens the settings store name under folder path (the store's Open with
    // policy and sizes). When oldFile names an older settings file, its
    // values are moved into the store and the file is deleted. 0 when path is
    // empty or the store cannot be opened; otherwise 1, whatever became of
    // the older file.
    virtual int Load(CVString const& /*path*/, CVString const& /*name*/, CVString const& /*policy*/, int /*memCount*/,
                     int /*fileCount*/, int /*fileBytes*/, CVString const& /*oldFile*/) {
        return 0;
    }

    // Replaces the value of key (an existing value is removed first).
    virtual int SetKey(CVString& /*key*/, int /*value*/) { return 0; }
    virtual int SetKey(CVString& /*key*/, unsigned long /*value*/) { return 0; }
    virtual int SetKey(CVString& /*key*/, CVString const& /*value*/) { return 0; }
    virtual int SetKey(CVString& /*key*/, unsigned short /*value*/) { return 0; }
    virtual int SetKey(CVString& /*key*/, float /*value*/) { return 0; }
    virtual int SetKey(CVString& /*key*/, double /*value*/) { return 0; }
    virtual int SetKey(CVString& /*key*/, char* /*data*/, int /*length*/) { return 0; }

    // Reads the value of key; 0 when it is absent or of a shorter type.
    virtual int GetKey(CVString& /*key*/, int& /*value*/) { return 0; }
    virtual int GetKey(CVString& /*key*/, unsigned long& /*value*/) { return 0; }
    virtual int GetKey(CVString& /*key*/, CVString& /*value*/) { return 0; }
    virtual int GetKey(CVString& /*key*/, unsigned short& /*value*/) { return 0; }
    virtual int GetKey(CVString& /*key*/, float& /*value*/) { return 0; }
    virtual int GetKey(CVString& /*key*/, double& /*value*/) { return 0; }
    // A copy of the bytes made with CVMem (the caller frees it) and their count.
    virtual int GetKey(CVString& /*key*/, char*& /*data*/, int& /*length*/) { return 0; }

    // Writes the defaults of a fresh installation.
    virtual int Reset() { return 0; }

    // The instance handed out last; null once it has been released.
    static IVSysConfigInterface* GetInstance() { return s_pInstance.load(); }

protected:
    ~IVSysConfigInterface() = default;

    // Set by the component's QueryInterface; cleared by the last Release of
    // the instance it points at, and by no other.
    static std::atomic<IVSysConfigInterface*> s_pInstance;
};

class IVSysConfigFactory {
public:
    // A new settings component for VI_SYSCONFIG_IID; V_E_NOTIMPL for another
    // id, a null out or a failed allocation.
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_CORE_VSYSCONFIGINTERFACE_H
