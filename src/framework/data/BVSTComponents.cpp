/*
 * Creates the fifo file storage and the HTTP client pool through the component server, by their
 * class and interface ids. Each function returns null when creation does not answer V_S_OK.
 */
#include "data/BVSTComponents.h"

#include "core/VComServer.h"
#include "core/VDataStorageInterface.h"
#include "core/VHttpClientPool.h"

namespace _tamsu_framework {

IVDataStorageInterface* BVSTCreateFileStorage() {
    void* out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(VI_DATASTORAGE_FILE_CLSID), CVString(VI_DATASTORAGE_FILE_IID), &out) !=
        V_S_OK) {
        return nullptr;
    }
    return static_cast<IVDataStorageInterface*>(out);
}

IVHttpClientPoolInterface* BVSTCreateClientPool() {
    void* out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(VI_HTTPCLIENTPOOL_CLSID), CVString(VI_HTTPCLIENTPOOL_IID), &out) !=
        V_S_OK) {
        return nullptr;
    }
    return static_cast<IVHttpClientPoolInterface*>(out);
}

}  // namespace _tamsu_framework
