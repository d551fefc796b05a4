// The inner URL of a request relayed through the client service server
// ("/?qt=rg&url=<encoded URL>&rc=N"), for handlers that answer several
// endpoints from one loopback server and route by the URL that was relayed.
#ifndef VI_TESTS_SUPPORT_HTTP_RELAYEDURL_H
#define VI_TESTS_SUPPORT_HTTP_RELAYEDURL_H

#include <string>

#include "LoopbackServer.h"

namespace vitest {

// The percent-decoded value of "url=" in a target of the form
// "/?qt=rg&url=...&rc=N"; empty when the target has another form.
std::string RelayedUrl(const HttpRequestRecord& request);
std::string RelayedUrl(const std::string& target);

// Percent-decoding ("%41" to "A"; "+" stays); malformed escapes stay as
// they are.
std::string PercentDecode(const std::string& text);

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_HTTP_RELAYEDURL_H
