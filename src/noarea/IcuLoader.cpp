// The converter is found by trying library paths and versioned symbol names:
// the phone's system path and the names its ICU releases used first, then the
// versioned ICU installed on this machine, whose symbols carry its major
// version as a suffix (ucnv_convert_<major>). The installed one is searched
// at run time, so the library works with whatever ICU release is present.
#include "IcuLoader.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

// int32_t ucnv_convert(to, from, target, capacity, source, length, UErrorCode*)
typedef int32_t (*ConvertFn)(const char*, const char*, char*, int32_t, const char*, int32_t, int*);

ConvertFn g_convert = nullptr;

std::mutex g_candidateLock;
std::vector<std::string> g_libraries;
std::vector<std::string> g_symbols;
bool g_customLibraries = false;
bool g_customSymbols = false;

// The major version of a path ending in libicuuc.so.<digits>, or -1.
int icuMajor(const std::string& path) {
    static const char kStem[] = "libicuuc.so.";
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.compare(0, sizeof kStem - 1, kStem) != 0) return -1;
    const std::string digits = name.substr(sizeof kStem - 1);
    if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::atoi(digits.c_str());
}

int addObjectFolder(struct dl_phdr_info* info, size_t, void* data) {
    auto* folders = static_cast<std::set<std::string>*>(data);
    const std::string path = info->dlpi_name ? info->dlpi_name : "";
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) folders->insert(path.substr(0, slash));
    return 0;
}

std::vector<std::string> defaultLibraries() {
    std::vector<std::string> libraries{"/system/lib/libicuuc.so"};
    // Searched once: every look-up opens the converter twice.
    static const std::vector<std::string> installed = noarea::installedIcuLibraries();
    libraries.insert(libraries.end(), installed.begin(), installed.end());
    return libraries;
}

// The converter's names in the phone's ICU releases, then the plain name.
std::vector<std::string> defaultSymbols() {
    std::vector<std::string> names{"ucnv_convert_3_8"};
    for (int i = 0; i < 10; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "ucnv_convert_4%d", i);
        names.push_back(name);
    }
    names.push_back("ucnv_convert");
    return names;
}

void candidates(std::vector<std::string>* libraries, std::vector<std::string>* symbols) {
    std::lock_guard<std::mutex> guard(g_candidateLock);
    *libraries = g_customLibraries ? g_libraries : defaultLibraries();
    *symbols = g_customSymbols ? g_symbols : defaultSymbols();
}

int convert(const char* to, const char* from, char* destination, int capacity, const char* text) {
    if (!destination || !text) return 0;
    if (capacity > 0) std::memset(destination, 0, static_cast<size_t>(capacity));
    if (!g_convert || capacity <= 0) return 0;
    size_t length = std::strlen(text);
    if (length > 0x7FFFFFFF) return 0;
    int error = 0;
    g_convert(to, from, destination, capacity, text, static_cast<int32_t>(length), &error);
    return error;
}

}  // namespace

namespace noarea {

std::vector<std::string> installedIcuLibraries() {
    std::set<std::string> folders{"/usr/local/lib", "/usr/lib", "/lib"};
    dl_iterate_phdr(addObjectFolder, &folders);
    if (const char* extra = std::getenv("LD_LIBRARY_PATH")) {
        std::string list = extra;
        size_t start = 0;
        while (start <= list.size()) {
            const size_t end = std::min(list.find(':', start), list.size());
            if (end > start) folders.insert(list.substr(start, end - start));
            start = end + 1;
        }
    }
    std::vector<std::pair<int, std::string>> found;
    for (const std::string& folder : folders) {
        DIR* dir = opendir(folder.c_str());
        if (!dir) continue;
        while (const struct dirent* entry = readdir(dir)) {
            const std::string path = folder + "/" + entry->d_name;
            const int major = icuMajor(path);
            if (major >= 0) found.emplace_back(major, path);
        }
        closedir(dir);
    }
    // Newest release first; one path per release (a folder may be reached twice through a link).
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> paths;
    int last = -1;
    for (const auto& entry : found) {
        if (entry.first == last) continue;
        last = entry.first;
        paths.push_back(entry.second);
    }
    return paths;
}

}  // namespace noarea

extern "C" void* openDLL() {
    g_convert = nullptr;
    // Each library with its symbol names: a versioned library's own suffix first.
    std::vector<std::pair<std::string, std::vector<std::string>>> tries;
    try {
        std::vector<std::string> libraries, symbols;
        candidates(&libraries, &symbols);
        for (const std::string& path : libraries) {
            std::vector<std::string> names;
            const int major = icuMajor(path);
            if (major >= 0) names.push_back("ucnv_convert_" + std::to_string(major));
            names.insert(names.end(), symbols.begin(), symbols.end());
            tries.emplace_back(path, std::move(names));
        }
    } catch (...) {
        return nullptr;
    }
    for (const auto& [path, names] : tries) {
        // RTLD_NODELETE keeps ICU mapped after closeDLL, as the system ICU stays
        // resident on the phone; unloading it would drop its converter caches
        // on every call.
        void* library = dlopen(path.c_str(), RTLD_LAZY | RTLD_NODELETE);
        if (!library) continue;
        for (const std::string& name : names) {
            void* fn = dlsym(library, name.c_str());
            if (fn) {
                g_convert = reinterpret_cast<ConvertFn>(fn);
                return library;
            }
        }
        dlclose(library);
    }
    return nullptr;
}

extern "C" void closeDLL(void* library) {
    g_convert = nullptr;
    if (library) dlclose(library);
}

extern "C" int utf82gb2312(char* destination, int capacity, const char* text) {
    return convert("gb2312", "utf-8", destination, capacity, text);
}

extern "C" int gb23122utf8(char* destination, int capacity, const char* text) {
    return convert("utf-8", "gb2312", destination, capacity, text);
}

extern "C" void noarea_setIcuCandidates(const char* const* libraries, const char* const* symbols) {
    try {
        std::lock_guard<std::mutex> guard(g_candidateLock);
        g_customLibraries = libraries != nullptr;
        g_libraries.clear();
        for (; libraries && *libraries; ++libraries) g_libraries.push_back(*libraries);
        g_customSymbols = symbols != nullptr;
        g_symbols.clear();
        for (; symbols && *symbols; ++symbols) g_symbols.push_back(*symbols);
    } catch (...) {
        g_customLibraries = g_customSymbols = false;
    }
}
