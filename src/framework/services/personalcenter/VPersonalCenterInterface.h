// The personal centre: the user's common places and the map themes (the
// user's own, the public "hot" ones and the detail of one theme), fetched
// from the search server and remembered in a small answer store, so that a
// repeated request is answered at once without traffic. Every outcome is
// message 2000 with wParam 0x640000 | the request kind and lParam 0 for a
// result ready (read it with GetPersonalResult), else a failure code: 2, 8,
// 101 transport, 3 bad JSON, 11 unusable answer, 102 text conversion. One
// component per factory call (class id kPersonalCenterClsid, interface id
// kPersonalCenterIid).
#ifndef FRAMEWORK_SERVICES_PERSONALCENTER_VPERSONALCENTERINTERFACE_H
#define FRAMEWORK_SERVICES_PERSONALCENTER_VPERSONALCENTERINTERFACE_H

#include "com/util/VBundle.h"
#include "core/VInterface.h"
#include "vos/VString.h"

namespace _tamsu_framework {

using _tamsu_vi::CVBundle;

extern const char kPersonalCenterClsid[];  // "tamsu_map_personalcenter_0"
extern const char kPersonalCenterIid[];    // "tamsu_map_personalcenter_control"

// The request kinds; each one's message word is 0x640000 | kind.
enum _EPersonalType : int {
    PERSONAL_COMMON_PLACE = 1,
    PERSONAL_MY_THEME = 2,
    PERSONAL_HOT_THEME = 3,
    PERSONAL_THEME_DETAIL = 4,
};

// Every operation of the base answers 0 (QueryInterface V_E_NOINTERFACE).
class IVPersonalCenterInterface : public IVInterface {
public:
    VHRESULT QueryInterface(CVString const& /*iid*/, void** /*out*/) override { return V_E_NOINTERFACE; }
    // Not used by the engine: answers 0.
    virtual int Init(const CVBundle& /*params*/) { return 0; }
    // Each request answers 1 when it was sent or answered from the store,
    // 0 (nothing sent, nothing posted) when a required key is missing or
    // there is no HTTP client: "keyword" for common places, "kquss" for my
    // themes, "theme_id" for a theme's detail (an empty text is missing). Themes are answered from the
    // store unless "update" is non-zero.
    virtual int ReqCommonPlace(const CVBundle& /*request*/) { return 0; }
    virtual int ReqMyTheme(const CVBundle& /*request*/) { return 0; }
    virtual int ReqHotTheme(const CVBundle& /*request*/) { return 0; }
    virtual int ReqThemeDetail(const CVBundle& /*request*/) { return 0; }
    // Copies the kind's result bundle into out and answers 1; 0 with out
    // unchanged for a kind outside 1 to 4.
    virtual int GetPersonalResult(_EPersonalType /*kind*/, CVBundle& /*out*/) { return 0; }
    // Cancels the kind's request in flight; 1, or 0 for another kind.
    virtual int CancelRequest(_EPersonalType /*kind*/) { return 0; }
};

class IVPersonalCenterFactory {
public:
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_PERSONALCENTER_VPERSONALCENTERINTERFACE_H
