// Points the map engine at one loopback server: every HTTP endpoint of the
// server address table goes to the server's "http://127.0.0.1:<port>", and
// the DNS resolver answers only "127.0.0.1" and "localhost"; any other name
// a request asks for is recorded and fails the running test. Later server
// tests of the engine use it beside RelayedUrl (tests/support/http).
#ifndef VI_TESTS_SUPPORT_MAPENGINE_LOOPBACKADDRESSES_H
#define VI_TESTS_SUPPORT_MAPENGINE_LOOPBACKADDRESSES_H

#include <string>
#include <vector>

#include "LoopbackServer.h"

namespace vitest {

// CVServerAddress::SetAll with the server's address, and the loopback-only
// resolver (CVDNSParse::SetResolveProc). False when the address is refused.
bool UseLoopbackServer(const LoopbackHttpServer& server);
// The names other than "127.0.0.1" and "localhost" the resolver was asked
// for since the last clear, in the order asked.
std::vector<std::string> ForeignHostNames();
void ClearForeignHostNames();

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPENGINE_LOOPBACKADDRESSES_H
