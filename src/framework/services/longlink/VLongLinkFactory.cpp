// The long link's factory while the engine has no long-link client: engine
// start-up goes on without a link, as it does when a client cannot be made.
#include "services/longlink/VLongLinkInterface.h"

namespace _tamsu_framework {

const char kLongLinkClsid[] = "tamsu_base_longlink_0";
const char kLongLinkIid[] = "tamsu_base_longlink_control";

VHRESULT IVLongLinkFactory::CreateInstance(CVString const& /*iid*/, void** /*out*/) { return V_E_NOTIMPL; }

}  // namespace _tamsu_framework
