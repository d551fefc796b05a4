// Records the engine and GL calls that the wallpaper makes. Linking
// EngineRecorder.cpp into a test executable with the wallpaper's static
// library puts recording definitions of the engine calls the wallpaper
// makes (start and stop, textures, billboards, cameras, programs, model
// load, draw and unload, the renderer's state calls) and of glClear,
// glClearColor, glDepthMask, glEnable and glDisable in front of
// libQelvEngine's and the driver's: each records the call, then forwards
// it. Only calls made from outside a recorded call are kept, so what the
// engine calls inside itself does not show: the record is the wallpaper's
// own sequence of calls.
#ifndef QELV_TESTS_WALLPAPER_ENGINE_RECORDER_H
#define QELV_TESTS_WALLPAPER_ENGINE_RECORDER_H

#include <cstdint>
#include <string>
#include <vector>

#include "QelvRuntimeContext.h"

namespace wptest {

struct EngineCall {
    std::string name;               // the function's name
    const void* object = nullptr;   // model, texture, billboard, camera, program (created or released) or entries
    const void* object2 = nullptr;  // camera of a render call, texture of a replace, the global of a release
    std::string text;               // file or path of a load
    uint32_t value = 0;             // GL enum or mask, node, slot, mode, size, count
    uint32_t value2 = 0;            // capacity of a deferring render call
    uint32_t countAfter = 0;        // the deferred-node count after a deferring render call
    int result = 0;                 // answer of loads and creates
};

// The calls since the last reset, in order.
const std::vector<EngineCall>& engineCalls();
void resetEngineCalls();

// The names of the calls, in order.
std::vector<std::string> engineCallNames();
// The calls of one name.
std::vector<EngineCall> engineCallsNamed(const std::string& name);
// Index of the first call of name at or after from, or -1.
int findEngineCall(const std::string& name, size_t from = 0);

// While set, every glClearColor of the wallpaper leaves a GL error
// (GL_INVALID_ENUM) behind, for the checks that follow it.
void setGlErrorAfterClearColor(bool on);

// The start record and size of the last QelvEngine_Init, as given.
QelvEngineParams lastEngineParams();
uint32_t lastEngineParamsSize();

}  // namespace wptest

#endif
