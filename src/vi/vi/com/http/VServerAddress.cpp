// The server address table: built-in defaults, per-endpoint replacements and
// the one address that replaces every HTTP endpoint's authority.
#include "com/http/VServerAddress.h"

#include <cstdlib>
#include <new>

#include "vos/VMaps.h"
#include "vos/VMutex.h"

namespace _tamsu_vi {

namespace {

// One built-in endpoint. HTTP endpoints keep "scheme://host[:port]" in
// authority and their base path apart, so SetAll can replace the first and
// keep the second; raw socket endpoints hold "host:port".
struct EndpointDefault {
    const char* name;
    const char* authority;
    const char* basePath;
    bool raw;
};

// Hosts under ".invalid" never resolve, so nothing leaves the machine by
// accident. Later subsystems add their endpoints here.
const EndpointDefault kDefaults[] = {
    {"vmap", "http://vmap.map.tamsu.invalid", "", false},
    {"its", "http://its.map.tamsu.invalid:8003", "", false},
    {"sate", "http://sate.map.tamsu.invalid", "", false},
    {"relay", "http://client.map.tamsu.invalid", "", false},
    {"scape", "http://scape.map.tamsu.invalid", "", false},
    {"update", "http://update.map.tamsu.invalid", "", false},
    {"routeplan", "http://routeplan.map.tamsu.invalid", "", false},
    {"navistat", "http://navistat.map.tamsu.invalid:80", "/npb/", false},
    {"mmconfig", "http://mmconfig.map.tamsu.invalid", "", false},
    {"search", "http://search.map.tamsu.invalid", "/", false},
    {"friendshare", "http://friendshare.map.tamsu.invalid", "", false},
    {"suggest", "http://suggest.map.tamsu.invalid", "/su", false},
    {"rgc", "http://rgc.map.tamsu.invalid", "/", false},
    {"shortlink", "http://shortlink.map.tamsu.invalid", "/", false},
    {"mobileweb", "http://mobileweb.map.tamsu.invalid", "/s", false},
    {"share", "http://share.map.tamsu.invalid", "/ps", false},
    {"mapsite", "http://mapsite.map.tamsu.invalid", "", false},
    {"config", "http://config.map.tamsu.invalid", "", false},
    {"longlink", "longlink.map.tamsu.invalid:80", "", true},
    {"log", "http://log.map.tamsu.invalid", "", false},
    {"voice", "http://voice.map.tamsu.invalid", "", false},
    {"sync", "http://sync.map.tamsu.invalid", "", false},
    {"msgcenter", "http://msgcenter.map.tamsu.invalid", "/", false},
    {"mdup", "http://mdup.map.tamsu.invalid", "", false},
};

struct AddressTable {
    AddressTable() { mutex.Create(); }
    CVMutex mutex;
    CVMapStringToString replaced;  // endpoint name to its whole address
    CVString all;                  // "scheme://host[:port]" for every HTTP endpoint, or empty
    bool environmentRead = false;
};

// The table lives for the whole process (never destroyed, so no exit-time
// order matters); null only when memory ran out at first use.
AddressTable* Table() {
    static AddressTable* table = new (std::nothrow) AddressTable();
    return table;
}

const EndpointDefault* FindDefault(const CVString& name) {
    for (const EndpointDefault& d : kDefaults) {
        if (name.Compare(d.name) == 0) return &d;
    }
    return nullptr;
}

// "scheme://authority" of address in out; false when address has no scheme
// of letters or no host.
bool SchemeAndAuthority(const CVString& address, CVString& out) {
    int sep = address.Find("://");
    if (sep <= 0) return false;
    for (int i = 0; i < sep; ++i) {
        unsigned short c = address.GetAt(i);
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    }
    int hostStart = sep + 3;
    int end = hostStart;
    while (end < address.GetLength()) {
        unsigned short c = address.GetAt(end);
        if (c == '/' || c == '?' || c == '#') break;
        ++end;
    }
    if (end == hostStart) return false;
    out = address.Left(end);
    return out.GetLength() == end;
}

// Takes the environment's replacements; caller holds the mutex.
void ApplyEnvironment(AddressTable& table) {
    table.environmentRead = true;
    if (const char* all = std::getenv("VI_SERVER_ADDRESS")) {
        CVString authority;
        if (SchemeAndAuthority(CVString(all), authority)) table.all = authority;
    }
    if (const char* longLink = std::getenv("VI_LONGLINK_ADDRESS")) {
        if (*longLink != 0) table.replaced.SetAt(VTEXT("longlink"), CVString(longLink));
    }
}

AddressTable* ReadyTable() {
    AddressTable* table = Table();
    if (table == nullptr) return nullptr;
    CVMutexLock lock(table->mutex);
    if (!table->environmentRead) ApplyEnvironment(*table);
    return table;
}

}  // namespace

int CVServerAddress::Get(const CVString& endpoint, CVString& out) {
    out.Empty();
    if (endpoint.IsEmpty()) return 0;
    AddressTable* table = ReadyTable();
    const EndpointDefault* builtIn = FindDefault(endpoint);
    if (table != nullptr) {
        CVMutexLock lock(table->mutex);
        if (table->replaced.Lookup(endpoint, out)) return out.IsEmpty() ? 0 : 1;
        if (builtIn != nullptr && !builtIn->raw && !table->all.IsEmpty()) {
            out = table->all;
            out += builtIn->basePath;
            return out.IsEmpty() ? 0 : 1;
        }
    }
    if (builtIn == nullptr) return 0;
    out = builtIn->authority;
    out += builtIn->basePath;
    return out.IsEmpty() ? 0 : 1;
}

int CVServerAddress::Set(const CVString& endpoint, const CVString& address) {
    if (endpoint.IsEmpty()) return 0;
    AddressTable* table = ReadyTable();
    if (table == nullptr) return 0;
    CVMutexLock lock(table->mutex);
    if (address.IsEmpty()) {
        table->replaced.RemoveKey(endpoint);
        return 1;
    }
    table->replaced.SetAt(endpoint, address);
    CVString stored;
    return table->replaced.Lookup(endpoint, stored) && stored == address ? 1 : 0;
}

int CVServerAddress::SetAll(const CVString& address) {
    CVString authority;
    if (!address.IsEmpty() && !SchemeAndAuthority(address, authority)) return 0;
    AddressTable* table = ReadyTable();
    if (table == nullptr) return 0;
    CVMutexLock lock(table->mutex);
    table->all = authority;
    return 1;
}

void CVServerAddress::ResetAll() {
    AddressTable* table = ReadyTable();
    if (table == nullptr) return;
    CVMutexLock lock(table->mutex);
    table->replaced.RemoveAll();
    table->all.Empty();
}

void CVServerAddress::ReadEnvironment() {
    AddressTable* table = Table();
    if (table == nullptr) return;
    CVMutexLock lock(table->mutex);
    ApplyEnvironment(*table);
}

}  // namespace _tamsu_vi
