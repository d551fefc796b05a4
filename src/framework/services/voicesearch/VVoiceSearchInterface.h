// Voice search: a spoken query recorded, passed through the speech front end,
// sent in numbered packets to the voice-search server and answered with the
// recognised texts. Progress and results reach Java as message 8021 with a
// code in wParam (see CVoiceSearchEngine); Java then reads the texts. One
// component serves the process (class id kVoiceSearchClsid, interface id
// kVoiceSearchIid).
#ifndef FRAMEWORK_SERVICES_VOICESEARCH_VVOICESEARCHINTERFACE_H
#define FRAMEWORK_SERVICES_VOICESEARCH_VVOICESEARCHINTERFACE_H

#include "com/util/VBundle.h"
#include "core/VInterface.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

using _tamsu_vi::CVBundle;

extern const char kVoiceSearchClsid[];  // "tamsu_base_voicesearch_0"
extern const char kVoiceSearchIid[];    // "tamsu_base_voicesearch_control"

class IVVoiceSearchInterface : public IVInterface {
public:
    VHRESULT QueryInterface(CVString const& /*iid*/, void** /*out*/) override { return V_E_NOINTERFACE; }
    // Stores "AudioRate", "AudioChannel", "AudioFormat", "AudioBits" (8000,
    // 1, 1 and 16 are the only ones accepted), then "OverTime" (ms, > 0),
    // "Identity", "channel" and "Product" (non-empty) in this order; the
    // first that fails answers 0 with the earlier ones kept. 1 when all hold.
    virtual int SetVoiceParam(CVBundle& /*params*/) { return 0; }
    // The stored values under the keys above (without "channel"); 1.
    virtual int GetVoiceParam(CVBundle& /*out*/) { return 0; }
    // The city the query is about, sent as "prop"; Stop resets it to 0.
    virtual int SetCurCityID(int /*city*/) { return 0; }
    virtual int GetCurCityID() { return 0; }
    // Starts recording (8021 code 4); 0 when parameters are missing, a
    // recording runs or the recorder cannot start.
    virtual int Start() { return 0; }
    // Stops recording and the search; 1.
    virtual int Stop() { return 0; }
    // Appends the texts of the last final answer; 1 when there was one.
    virtual int GetVoiceSearchResult(_tamsu_vi::CVArray<CVString>& /*out*/) { return 0; }

protected:
    ~IVVoiceSearchInterface() = default;
};

class IVVoiceSearchFactory {
public:
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_VOICESEARCH_VVOICESEARCHINTERFACE_H
