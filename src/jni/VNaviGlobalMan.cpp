#include "VNaviGlobalMan.h"

#include <mutex>

CVNaviGlobalMan* g_pGlobalMan = nullptr;

namespace {

std::mutex& RequestMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<NaviMapRequest>& Requests() {
    static std::vector<NaviMapRequest> requests;
    return requests;
}

}  // namespace

CVNaviGlobalMan* GetGlobalMan() { return g_pGlobalMan; }

int IsEngineInitOK() { return g_pGlobalMan != nullptr ? 1 : 0; }

int CVNaviGlobalMan::PostMessageToEngine(unsigned int id, unsigned int wParam, int lParam) {
    std::lock_guard<std::mutex> lock(RequestMutex());
    try {
        Requests().push_back(NaviMapRequest{id, wParam, lParam});
    } catch (...) {
        // A request that cannot be recorded is dropped; the map keeps its view.
    }
    return 1;
}

std::vector<NaviMapRequest> CVNaviGlobalMan::TakeRequests() {
    std::lock_guard<std::mutex> lock(RequestMutex());
    std::vector<NaviMapRequest> out;
    out.swap(Requests());
    return out;
}
