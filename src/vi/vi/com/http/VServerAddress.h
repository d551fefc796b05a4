// The one table of server addresses of the map engine. Every subsystem that
// makes requests asks it for the address of its endpoint by name ("vmap",
// "its", "sate", "relay", "scape", "update", ...) instead of holding a host
// name of its own, so a test, a benchmark or the demo can send every request
// to one server of its choice.
//
// An HTTP endpoint's address reads "http://host[:port]" followed by an
// optional base path ("http://host:8003", "http://host/base"); callers append
// their path and query. A raw socket endpoint (the long link) reads
// "host:port". The built-in defaults name hosts under the reserved domain
// ".invalid", so a request that misses a replacement never leaves the machine.
//
// Replacements: Set replaces one endpoint; SetAll replaces scheme, host and
// port of every HTTP endpoint, known now or named later, keeping each
// default's base path; raw endpoints are only ever set one by one. At first
// use the table reads the environment once: VI_SERVER_ADDRESS acts as SetAll
// and VI_LONGLINK_ADDRESS ("host:port") as Set of "longlink", for processes
// that cannot call in (the demo's JVM, benchmarks). Any thread may call; one
// mutex guards the table. Nothing is thrown; failures answer 0.
#ifndef VI_COM_HTTP_VSERVERADDRESS_H
#define VI_COM_HTTP_VSERVERADDRESS_H

#include "vos/VString.h"

namespace _tamsu_vi {

class CVServerAddress {
public:
    CVServerAddress() = delete;

    // Writes the endpoint's address into out: the replacement set for it, else
    // the SetAll address with the default's base path (HTTP endpoints), else
    // the built-in default. Answers 1, or 0 (out emptied) for an endpoint that
    // is neither built in nor set, or when memory runs out.
    static int Get(const CVString& endpoint, CVString& out);
    // Replaces the endpoint's address by address as given; an empty address
    // restores the default. Answers 1, or 0 for an empty endpoint name or when
    // the replacement cannot be stored (nothing changes then).
    static int Set(const CVString& endpoint, const CVString& address);
    // Replaces scheme, host and port of every HTTP endpoint. address must read
    // "scheme://host[:port]"; anything after the authority is ignored. An empty
    // address restores the defaults of the endpoints Set left alone. Answers 1,
    // or 0 for an address of another form (nothing changes then).
    static int SetAll(const CVString& address);
    // Drops every replacement made so far (by calls or the environment); the
    // environment is not read again. For tests.
    static void ResetAll();
    // Takes the replacements of VI_SERVER_ADDRESS and VI_LONGLINK_ADDRESS as at
    // first use; for tests that change the environment.
    static void ReadEnvironment();
};

}  // namespace _tamsu_vi

#endif  // VI_COM_HTTP_VSERVERADDRESS_H
