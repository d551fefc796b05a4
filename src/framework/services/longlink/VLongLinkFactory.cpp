// The long link's ids. Its factory, IVLongLinkFactory::CreateInstance, is
// the long-link engine's (vi_app_base), which libmapapp links.
#include "services/longlink/VLongLinkInterface.h"

namespace _tamsu_framework {

const char kLongLinkClsid[] = "tamsu_base_longlink_0";
const char kLongLinkIid[] = "tamsu_base_longlink_control";

}  // namespace _tamsu_framework
