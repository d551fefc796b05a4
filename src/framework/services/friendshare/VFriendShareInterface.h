// Location sharing: the device's position published to a list of friends,
// and theirs kept from the server's answers. One component serves the
// process (class id kFriendShareClsid, interface id kFriendShareIid); the
// location-sharing natives drive it, and results reach Java as message 65287
// and are read back through bundles.
#ifndef FRAMEWORK_SERVICES_FRIENDSHARE_VFRIENDSHAREINTERFACE_H
#define FRAMEWORK_SERVICES_FRIENDSHARE_VFRIENDSHAREINTERFACE_H

#include "com/util/VBundle.h"
#include "core/VInterface.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

using _tamsu_vi::CVArray;
using _tamsu_vi::CVBundle;

extern const char kFriendShareClsid[];  // "tamsu_map_friendshare_0"
extern const char kFriendShareIid[];    // "tamsu_map_friendshare_engine"

// The kind of an answer, its "type"; 2 answers a configuration request.
typedef int EN_LS_RESULT_TYPE;

// A position to upload; a value below 0 is left out of the request.
struct tagFLSLocation {
    float x;       // sent as "lon"
    float y;       // "lat"
    float dir;     // "dir"
    float speed;   // "speed"
    float radius;  // "accuracy"
};
static_assert(sizeof(tagFLSLocation) == 20, "five floats");

// Asks the application for the device's position: fills "Signalstate" (3
// when a position is known), "x", "y", "ddirection", "dspeed", "dradius".
typedef long (*FriendShareLocationCallback)(CVBundle& location);

// Every operation of the base answers 0 (QueryInterface V_E_NOINTERFACE).
class IVFriendShareInterface : public IVInterface {
public:
    VHRESULT QueryInterface(CVString const& /*iid*/, void** /*out*/) override { return V_E_NOINTERFACE; }
    // Starts the component with the versions "max_version", "mid_version",
    // "min_version", "ext_version" and loads the remembered friends; 0 for a
    // null callback or a missing version.
    virtual int Init(CVBundle& /*versions*/, FriendShareLocationCallback /*callback*/) { return 0; }
    // Remembers the friends, frees them and detaches from messages and the
    // client.
    virtual int UnInit() { return 0; }
    virtual int CancelRequest(EN_LS_RESULT_TYPE /*type*/) { return 0; }
    // The friends under "frisdata"; 0 when there are none.
    virtual int GetLSData(CVBundle& /*out*/) { return 0; }
    // The share requests under "FriSPTmpData"; 0 when there are none.
    virtual int GetLSShareData(CVBundle& /*out*/) { return 0; }
    // The friends' state changes under "FSFstData"; 0 when there are none.
    virtual int GetLSFSTData(CVBundle& /*out*/) { return 0; }
    virtual CVString GetLSWKey() { return CVString(); }
    virtual int GetFlsNumLimite() { return 0; }
    virtual int RepeatLastReq(int /*useRedirect*/) { return 0; }
    // Uploads the position on timer 1093 while on.
    virtual int KeepUpdate(int /*on*/) { return 0; }
    virtual int MsgProc(unsigned int /*id*/, unsigned int /*wParam*/, long /*lParam*/) { return 0; }
    // Sends a location update; 1 when sent.
    virtual int PostLSUpdateUrl(tagFLSLocation& /*location*/) { return 0; }
    // Sends a configuration request; null and empty lists add nothing, title
    // and content go only with geo; 1 when sent.
    virtual int PostLSConfigUrl(CVArray<CVString*>* /*show*/, CVArray<CVString*>* /*hide*/, CVArray<CVString*>* /*add*/,
                                CVArray<CVString*>* /*del*/, CVArray<CVString*>* /*accept*/,
                                CVArray<CVString*>* /*acceptid*/, CVString* /*geo*/, CVString* /*title*/,
                                CVString* /*content*/) {
        return 0;
    }

protected:
    ~IVFriendShareInterface() = default;
};

class IVFriendShareFactory {
public:
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_FRIENDSHARE_VFRIENDSHAREINTERFACE_H
