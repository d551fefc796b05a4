/*
 * Test helpers for the map data tests: a fresh directory per test, whole-file byte reads and
 * writes, splitting text on one separator, and reading one query parameter from a request target.
 * Each function stands alone, and none keeps state between calls.
 */
#include "DataTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace datatest {

std::string FreshDir(const char* tag) {
    const char* root = std::getenv("VI_TEST_OUTPUT");
    // VI_TEST_OUTPUT picks the parent folder, and /tmp is used when it is unset; the trailing six
    // X characters are the template that mkdtemp replaces.
    std::string base = std::string(root != nullptr ? root : "/tmp") + "/mapapp_data_" + tag + "_XXXXXX";
    std::string dir = base;
    // mkdtemp rewrites the X characters inside dir in place; when it fails, the caller gets an
    // empty string rather than a path.
    if (mkdtemp(&dir[0]) == nullptr) return std::string();
    return dir + "/";
}

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The "<absent>" marker lets tests tell a missing file from an empty one.
    if (!in) return "<absent>";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t at = 0;
    while (true) {
        size_t next = s.find(sep, at);
        // For "a,,b" on ',' this yields "a", "", "b"; the last piece runs to the end of s.
        out.push_back(s.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) return out;
        at = next + 1;
    }
}

std::string Param(const std::string& target, const std::string& name) {
    size_t at = target.find("&" + name + "=");
    // The "&" form is tried first so that, in "?qt=vFile&c=cityidx&v=33&fv=1", name "v" matches
    // "&v=" and not the tail of "fv=".
    if (at == std::string::npos) at = target.find("?" + name + "=");
    if (at == std::string::npos) return "";
    at += name.size() + 2;
    // With no later '&', find gives npos and the length stays huge, so substr takes the rest of
    // the target.
    return target.substr(at, target.find('&', at) - at);
}

}  // namespace datatest
