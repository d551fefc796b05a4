// What the street-view and street-grid stores borrow from the component
// registry: a file key/value store and the HTTP client pool. Each answers a
// component with one reference held by the caller, or null when the registry
// cannot make one (the store then keeps nothing, or requests nothing).
#ifndef VI_FRAMEWORK_DATA_BVSTCOMPONENTS_H
#define VI_FRAMEWORK_DATA_BVSTCOMPONENTS_H

namespace _tamsu_framework {

class IVDataStorageInterface;
class IVHttpClientPoolInterface;

// Code of the data engine's "new data" message (wParam: what is new).
constexpr unsigned int kBVDEDataMessage = 65289;

IVDataStorageInterface* BVSTCreateFileStorage();
IVHttpClientPoolInterface* BVSTCreateClientPool();

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVSTCOMPONENTS_H
