// What the street-view and street-grid stores share.
#ifndef VI_FRAMEWORK_DATA_BVSTCOMPONENTS_H
#define VI_FRAMEWORK_DATA_BVSTCOMPONENTS_H

namespace _tamsu_framework {

// Code of the data engine's "new data" message (wParam: what is new).
constexpr unsigned int kBVDEDataMessage = 65289;

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVSTCOMPONENTS_H
