// The converter is found by trying library paths and versioned symbol names:
// the phone's system path and the names its ICU releases used first, then the
// ICU release of this host, whose symbols carry the suffix _72.
#include "IcuLoader.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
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

std::vector<std::string> defaultLibraries() { return {"/system/lib/libicuuc.so", "libicuuc.so.72"}; }

std::vector<std::string> defaultSymbols() {
    std::vector<std::string> names{"ucnv_convert_3_8"};
    for (int i = 0; i < 10; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "ucnv_convert_4%d", i);
        names.push_back(name);
    }
    names.push_back("ucnv_convert_72");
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

extern "C" void* openDLL() {
    g_convert = nullptr;
    std::vector<std::string> libraries, symbols;
    try {
        candidates(&libraries, &symbols);
    } catch (...) {
        return nullptr;
    }
    for (const std::string& path : libraries) {
        // RTLD_NODELETE keeps ICU mapped after closeDLL, as the system ICU stays
        // resident on the phone; unloading it would drop its converter caches
        // on every call.
        void* library = dlopen(path.c_str(), RTLD_LAZY | RTLD_NODELETE);
        if (!library) continue;
        for (const std::string& name : symbols) {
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

extern "C" __attribute__((visibility("default"))) void noarea_setIcuCandidates(const char* const* libraries,
                                                                               const char* const* symbols) {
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
