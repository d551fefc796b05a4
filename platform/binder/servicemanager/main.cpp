// servicemanager: the name service of the binder stand-in. Listens on the
// path named by VI_BINDER_SOCKET (or given as the only argument) until
// SIGTERM or SIGINT, then removes its socket and exits 0.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ServiceManagerHost.h"
#include "Transport.h"

namespace {

android::ServiceManagerHost* g_host = nullptr;

void onSignal(int) {
    if (g_host) g_host->requestStop();
}

}  // namespace

int main(int argc, char** argv) {
    std::string path = argc > 1 ? argv[1] : android::vi_binder::serviceManagerPath();
    if (path.empty()) {
        std::fprintf(stderr, "servicemanager: set %s or pass the socket path\n", android::vi_binder::kSocketEnv);
        return 2;
    }
    android::ServiceManagerHost host;
    std::string error;
    if (!host.start(path, &error)) {
        std::fprintf(stderr, "servicemanager: %s\n", error.c_str());
        return 1;
    }
    g_host = &host;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::fprintf(stderr, "servicemanager: listening on %s\n", path.c_str());
    host.run();
    g_host = nullptr;
    return 0;
}
