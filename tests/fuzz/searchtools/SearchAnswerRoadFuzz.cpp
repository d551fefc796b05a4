// The search front's answer road: one front (with its sub-searches, its
// store and the pool's clients, never sending anything) receives fuzzed
// answers through its HTTP observer as the socket thread would hand them.
// Input: byte 0 picks the client (main, background, geocoding, tool) and the
// road (bit 2: gzip, the body handed whole with the completion); byte 1 the
// piece size; the rest is the body, given in pieces of that size as events
// 1002 and ended by 1003. Every answer must be assembled within its client's
// buffer, converted, parsed and dispatched without a fault.
#include <cstdint>
#include <cstdlib>

#include "core/VComServer.h"
#include "core/VCommonMemCacheInterface.h"
#include "core/VDataStorage.h"
#include "core/VDataStorageInterface.h"
#include "core/VHttpClientPool.h"
#include "services/search/SearchControl.h"
#include "vos/VCMMap.h"

using namespace _tamsu_framework;

namespace {

CSearchControl* MakeFront() {
    _tamsu_vi::CVCMMap::GlobalInit();
    CVComServer::InitComServer();
    CVComServer::ComRegist(CVString(VI_DATASTORAGE_SQLITE_CLSID), IVDataStorageFactory::CreateInstance);
    CVComServer::ComRegist(CVString(VI_HTTPCLIENTPOOL_CLSID), IVHttpClientPoolFactory::CreateInstance);
    CVComServer::ComRegist(CVString(kCommonMemCacheClsid), IVCommonMemCacheFactory::CreateInstance);
    void* out = nullptr;
    if (IVSearchFactory::CreateInstance(CVString(kSearchIid), &out) != V_S_OK || out == nullptr) abort();
    return static_cast<CSearchControl*>(static_cast<CSearchInterface*>(out));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CSearchControl* front = MakeFront();
    static uint32_t requestId = 0;
    if (size < 2) return 0;
    _tamsu_vi::CVHttpClient* client = front->Client(data[0] & 3);
    const bool gzip = (data[0] & 4) != 0;
    const size_t piece = data[1] != 0 ? data[1] * 97u : size;
    const char* body = reinterpret_cast<const char*>(data + 2);
    const size_t length = size - 2;
    // Request ids only grow, as the counters make them; answers of id 0
    // after the first are stale and dropped, which the road must survive too.
    _tamsu_vi::tag_MessageExtParam ext{0, 0, (data[0] & 8) != 0 ? 0u : ++requestId};
    if (gzip) {
        front->Update(client, _tamsu_vi::HTTP_EVENT_COMPLETE, reinterpret_cast<unsigned long>(body), length, ext);
        return 0;
    }
    for (size_t at = 0; at < length; at += piece) {
        size_t n = length - at < piece ? length - at : piece;
        front->Update(client, _tamsu_vi::HTTP_EVENT_DATA, reinterpret_cast<unsigned long>(body + at), n, ext);
    }
    front->Update(client, _tamsu_vi::HTTP_EVENT_COMPLETE, 0, 0, ext);
    return 0;
}
