#include "LoopbackAddresses.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "com/http/VServerAddress.h"
#include "vos/VDNSParse.h"

namespace vitest {

namespace {

std::mutex g_mutex;
std::vector<std::string> g_foreign;

int LoopbackOnly(const char* host, unsigned int* address) {
    if (host != nullptr && (std::strcmp(host, "127.0.0.1") == 0 || std::strcmp(host, "localhost") == 0)) {
        if (address != nullptr) *address = htonl(INADDR_LOOPBACK);
        return 1;
    }
    // A null host is recorded as an empty name, so the failure still shows in the list.
    std::string name = host != nullptr ? host : "";
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_foreign.push_back(name);
    }
    ADD_FAILURE() << "a request asked to resolve \"" << name << "\"";
    return 0;
}

}  // namespace

bool UseLoopbackServer(const LoopbackHttpServer& server) {
    _tamsu_vi::CVDNSParse::SetResolveProc(LoopbackOnly);
    std::string address = "http://127.0.0.1:" + std::to_string(server.port());
    return _tamsu_vi::CVServerAddress::SetAll(_tamsu_vi::CVString(address.c_str())) == 1;
}

std::vector<std::string> ForeignHostNames() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_foreign;
}

void ClearForeignHostNames() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_foreign.clear();
}

}  // namespace vitest
