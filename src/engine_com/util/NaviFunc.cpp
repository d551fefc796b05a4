#include "util/NaviFunc.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "vos/VTime.h"

namespace {

std::atomic<V_TickCountSource> g_tickSource{nullptr};
// Where a set source's ticks started: the source's reading and the wall
// clock's seconds at the moment it was set. Sources are set while the engine
// is quiet (a test's start and end), so the pair needs no lock of its own.
std::atomic<unsigned int> g_baseTick{0};
std::atomic<unsigned long> g_baseSecs{0};
std::atomic<const char*> g_cmdLineFile{nullptr};

}  // namespace

unsigned int V_GetTickCountEx() {
    V_TickCountSource source = g_tickSource.load(std::memory_order_acquire);
    return source != nullptr ? source() : V_GetMsTickCount();
}

void V_SetTickCountSource(V_TickCountSource source) {
    // The base is stored before the source, so a reader that sees the
    // source sees its base.
    if (source != nullptr) {
        g_baseTick.store(source(), std::memory_order_relaxed);
        g_baseSecs.store(_tamsu_vi::V_GetTimeSecs(), std::memory_order_relaxed);
    }
    g_tickSource.store(source, std::memory_order_release);
}

unsigned long V_GetTimeSecsEx() {
    V_TickCountSource source = g_tickSource.load(std::memory_order_acquire);
    if (source == nullptr) return _tamsu_vi::V_GetTimeSecs();
    // Unsigned difference: right across the 32-bit wrap.
    const unsigned int elapsed = source() - g_baseTick.load(std::memory_order_relaxed);
    return g_baseSecs.load(std::memory_order_relaxed) + elapsed / 1000u;
}

int V_GetLocalTimeEx(_tamsu_vi::tagVTime* t) {
    if (t == nullptr) return 0;
    return _tamsu_vi::VTime_GetTimeByUTCSecs(V_GetTimeSecsEx(), t);
}

int V_ExistSensor(unsigned int& kind) {
    ExistSensor(kind);
    return 1;
}

int V_GetDeviceInfo(_Navi_DeviceInfo_t& info) {
    GetDeviceInfo(info);
    return 1;
}

int V_GetAPPInfo(_Navi_AppInfo_t& info) { return GetAPPInfo(info); }

int V_GetSdcardPath(_tamsu_vi::CVString& path) { return GetSdcardPath(path); }

char* V_GetModuleDir(char* buf, unsigned int len) {
    if (buf == nullptr) return nullptr;
    std::memset(buf, 0, len);
    if (len < 2) return nullptr;
    const char* path = g_cmdLineFile.load(std::memory_order_acquire);
    FILE* f = std::fopen(path != nullptr ? path : "/proc/self/cmdline", "rb");
    if (f == nullptr) return nullptr;
    size_t n = std::fread(buf, 1, len - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    char* cut = buf;
    for (char* p = buf; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') cut = p;
    }
    cut[0] = '/';
    cut[1] = '\0';
    return buf;
}

void V_SetCmdLineFile(const char* path) { g_cmdLineFile.store(path, std::memory_order_release); }

int Sgn(double x) {
    if (x > 1e-9) return 1;
    if (x < -1e-9) return -1;
    return 0;
}
