// Any bytes as "DVDirectory.cfg" and "DVHotcity.cfg", as "DVUserdat.cfg",
// as "DVVersion.cfg", as the body of each of the three version-check
// answers, and as a downloaded style file and resource pack: nothing
// crashes; a loaded directory answers its lookups with its own records; a
// loaded user list saves and loads back to the same text; a refused
// version-check answer changes nothing; a refused style leaves the file in
// use alone.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/BVDCDirectory.h"
#include "data/BVDCStyle.h"
#include "data/BVDCUserdat.h"
#include "data/BVDCVersion.h"
#include "vos/VCMMap.h"

using namespace _tamsu_framework;

namespace {

// Made once per process with mkdtemp, which fills in the XXXXXX in place, under VI_TEST_OUTPUT or
// /tmp; the trailing slash lets callers append file names directly, and a failure aborts the whole
// run.
std::string Dir() {
    static std::string dir = [] {
        const char* root = std::getenv("VI_TEST_OUTPUT");
        std::string d = std::string(root != nullptr ? root : "/tmp") + "/fuzz_cityconfig_XXXXXX";
        if (mkdtemp(&d[0]) == nullptr) std::abort();
        return d + "/";
    }();
    return dir;
}

void Write(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    // An empty input still leaves a truncated, zero-length file, because fopen with "wb" has
    // already created it.
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

std::string Read(const std::string& path) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    // The marker for a missing file differs from any text compared against it, so a deleted style
    // file fails the check below.
    if (f == nullptr) return "<absent>";
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

void Directory(const std::string& dir, const CVString& cdir, const uint8_t* data, size_t size) {
    Write(dir + "DVDirectory.cfg", data, size);
    CBVDCDirectory d;
    if (!d.Init(cdir)) return;
    // One rectangle reaching ±100000000 on both axes, used as the query window for every kind and
    // level below.
    CVRect view(-100000000, 100000000, 100000000, -100000000);
    for (int32_t kind : {1, 16, 256}) {
        for (uint16_t level : {3, 9, 10, 11, 14, 20}) {
            CVArray<CBVDCDirectoryRecord*> found;
            // Query must return 1 exactly when it filled found and 0 when found is empty, and each
            // record it hands out must be reachable again by its own id.
            if (d.Query(kind, level, &view, found) != (found.GetSize() > 0 ? 1 : 0)) std::abort();
            for (int i = 0; i < found.GetSize(); ++i) {
                if (d.GetAt(found[i]->m_nId) == nullptr) std::abort();
            }
        }
    }
    d.Find(CVString("a"));
    for (int i = 0; i < d.GetData().GetSize(); ++i) {
        CBVDCDirectoryRecord copy;
        CVArray<CBVDCDirectoryRecord*> leaves;
        // Every loaded record must copy, and Port then runs on the copy only, leaving the
        // directory's own records untouched.
        if (!copy.CopyFrom(*d.GetData()[i])) std::abort();
        copy.Port(&leaves);
    }
    Write(dir + "DVHotcity.cfg", data, size);
    CBVDCHotcity h;
    h.Init(cdir);
}

void Userdat(const std::string& dir, const CVString& cdir, const uint8_t* data, size_t size) {
    Write(dir + "DVUserdat.cfg", data, size);
    CBVDCUserdat list;
    if (!list.Init(cdir)) return;
    // Checks the saved form rather than the input: the text from this first Save must reload with
    // the same count and save again byte for byte.
    if (!list.Save()) std::abort();
    const std::string first = Read(dir + "DVUserdat.cfg");
    CBVDCUserdat back;
    if (back.Init(cdir) != 1 || back.GetSize() != list.GetSize() || !back.Save()) std::abort();
    if (Read(dir + "DVUserdat.cfg") != first) std::abort();
    CVRect view(-100000000, 100000000, 100000000, -100000000);
    CVArray<CVString> files;
    list.Query(11, &view, 1, files);
    CVString a, b, c, e;
    list.GetDataCIDV(a, b, c, e);
}

void Versions(const std::string& dir, const CVString& cdir, const uint8_t* data, size_t size) {
    Write(dir + "DVVersion.cfg", data, size);
    CBVDCVersion v;
    v.Init(cdir);
    const char* body = reinterpret_cast<const char*>(data);
    const unsigned len = static_cast<unsigned>(size);
    // Snapshot taken before parsing, because a nonzero RstParse result must leave the group A
    // values of m_server and the element list as they were.
    CBVDCVersionRecord before = v.m_server;
    CVArray<CBVDCUserdatElement> elements;
    if (v.RstParse(body, len, elements) != 0) {
        if (!before.EqualsGroupA(v.m_server) || elements.GetSize() != 0) std::abort();
    }
    v.IDMRstParse(body, len, elements);
    // Refreshed here because IDMRstParse may have changed m_server, and the street check compares
    // only the m_values bytes.
    before = v.m_server;
    if (v.StreetVerRstParse(body, len) != 0 &&
        std::memcmp(before.m_values, v.m_server.m_values, sizeof before.m_values) != 0) {
        std::abort();
    }
}

void Styles(const std::string& dir, const CVString& cdir, const uint8_t* data, size_t size) {
    static const char kOld[] = "style in use";
    // The size excludes the terminator, so the file holds exactly the text that Read compares with
    // kOld.
    Write(dir + "mapstyle.sty", reinterpret_cast<const uint8_t*>(kOld), sizeof kOld - 1);
    Write(dir + "mapstyle.sty_svc", data, size);
    CBVDCMapStyle style;
    style.Init(cdir);
    // When Update does not return 1, the style file in use must still hold its old text.
    if (style.Update() != 1 && Read(dir + "mapstyle.sty") != kOld) std::abort();
    std::remove((dir + "mapstyle.sty_svc").c_str());
    Write(dir + "ResPack.rs_svc", data, size);
    CBVDCMapRes res;
    res.Init(cdir);
    res.Update();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The comma expression runs GlobalInit once, on the first input, and gives the static a value.
    static bool ready = (_tamsu_vi::CVCMMap::GlobalInit(), true);
    (void)ready;
    const std::string dir = Dir();
    const CVString cdir(dir.c_str());
    Directory(dir, cdir, data, size);
    Userdat(dir, cdir, data, size);
    Versions(dir, cdir, data, size);
    Styles(dir, cdir, data, size);
    return 0;
}
