// The application's version update: asks the update server whether a newer
// package exists, downloads it fragment by fragment into one file, checks
// its MD5 and hands it to the platform installer. Created by the
// application bridge through the registry ("tamsu_map_versionupdate_0",
// interface "tamsu_map_versionupdate_interface") and driven from Java; its
// outcomes are posted as messages 2000 and 2004 to 2006 (wParam 501 for the
// check, 502 for the download).
#ifndef FRAMEWORK_CORE_VVERSIONUPDATEINTERFACE_H
#define FRAMEWORK_CORE_VVERSIONUPDATEINTERFACE_H

#include "com/util/VBundle.h"
#include "core/VInterface.h"

namespace _tamsu_framework {

using _tamsu_vi::CVBundle;

#define VI_VERSIONUPDATE_CLSID "tamsu_map_versionupdate_0"
#define VI_VERSIONUPDATE_IID "tamsu_map_versionupdate_interface"

class IVVersionUpdateInterface : public IVInterface {
public:
    VHRESULT QueryInterface(CVString const& /*iid*/, void** /*out*/) override { return V_E_NOINTERFACE; }
    int Release() override { return 0; }
    int AddRef() override { return 0; }
    // Keeps the package path and a copy of the check's parameters.
    virtual int SetVerUpdateParam(CVString const& /*path*/, CVBundle& /*params*/) { return 0; }
    // Starts the check; 1 when the request went out.
    virtual int NewVersionCheck() { return 0; }
    // Stops any request and deletes the package file; 1.
    virtual int Cancel() { return 0; }
    // Starts the next fragment of the package; 0.
    virtual int DownLoadVersionUpFile() { return 0; }
    // Hands path to the platform's installer and answers its result.
    virtual int InstallUpdateFile(CVString const& /*path*/) { return 0; }
    // The check's answer under "oem", "version", "timestamp", "file",
    // "frag_num", "filesize", "md5sum", "desc", "interval", "force".
    virtual int GetNetWorkResponse(CVBundle& /*out*/) { return 0; }
    // Answers 0 and handles nothing: the update is driven by the calls above
    // and by its own HTTP events, not by messages.
    virtual int MsgProc(unsigned int /*id*/, unsigned int /*wParam*/, long /*lParam*/) { return 0; }
    virtual ~IVVersionUpdateInterface() {}
};

class IVVersionUpdateFactory {
public:
    // A new engine for VI_VERSIONUPDATE_IID; V_E_NOTIMPL for another id, a
    // null out or a failed allocation.
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_CORE_VVERSIONUPDATEINTERFACE_H
