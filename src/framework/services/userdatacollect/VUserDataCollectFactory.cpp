// The usage log's ids. Its factory, IVUserDataCollectFactory::CreateInstance,
// is the collecting engine's (vi_app_base), which libmapapp links.
#include "services/userdatacollect/VUserDataCollectInterface.h"

namespace _tamsu_framework {

const char kUserDataCollectClsid[] = "tamsu_map_userdatacollect_0";
const char kUserDataCollectIid[] = "tamsu_map_userdatacollect_interface";

}  // namespace _tamsu_framework
