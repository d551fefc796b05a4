// The map scenes' frame: one real map control over the real data engine on a
// GL ES 1.1 pbuffer, driven view by view, each view's last frame written as
// PNG. Scenes live in source files of their own and register themselves
// here with MAPAPP_SCENE; the real view components a scene needs register
// with MAPAPP_SCENE_COMPONENT (the control's other built-in layers are inert
// stand-ins that draw nothing).
#ifndef VI_TOOLS_MAPAPP_MAPSCENE_H
#define VI_TOOLS_MAPAPP_MAPSCENE_H

#include <string>

#include "EglContext.h"
#include "SyntheticCity.h"
#include "core/VInterface.h"
#include "view/VMapControl.h"

namespace mapapp {

constexpr int kWidth = 480;
constexpr int kHeight = 800;
constexpr double kCentreX = ::mapdata::SyntheticCity::kLeft + ::mapdata::SyntheticCity::kSize / 2.0;
constexpr double kCentreY = ::mapdata::SyntheticCity::kBottom + ::mapdata::SyntheticCity::kSize / 2.0;

_tamsu_vi::CVString S(const std::string& s);
bool MakeDir(const std::string& path);
bool WriteText(const std::string& path, const std::string& text);
// Switches the Java text renderer to real glyphs of a system font (the
// tests keep its cells); false when it cannot.
bool RealGlyphs();

class Scene {
public:
    Scene(std::string out, int frameBound);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // The pbuffer, the components, the data folders, styles and the control.
    bool Start();
    _tamsu_framework::CVMapControl& Control() { return *control_; }
    // Moves the map to a view at once.
    void Look(float level, float overlook, float rotation, double x, double y);
    // One frame, then the engine's messages delivered; true once the map
    // said it is idle.
    bool Frame();
    // Draws until the map is idle or the frame bound passes; answers the
    // frames drawn.
    int Settle();
    // The next frame written to <out>/name.png; true when it was.
    bool Save(const std::string& name);
    // Settles and saves one view, reporting it.
    bool View(const std::string& name);
    const std::string& Out() const { return out_; }

private:
    std::string out_;
    int frameBound_;
    vitest::EglContext gl_;
    _tamsu_framework::CVMapControl* control_ = nullptr;
};

using SceneFunc = bool (*)(Scene&);

// A scene run by name; scenes run in ascending order.
struct SceneRegistration {
    SceneRegistration(const char* name, int order, SceneFunc run);
};
// A real component the scenes' control makes instead of its stand-in.
struct ComponentRegistration {
    ComponentRegistration(const char* clsid, _tamsu_framework::VComFactoryFunc factory);
};

// Runs the scenes named (all when which is empty) in their order; false when
// one failed or none has that name.
bool RunScenes(Scene& scene, const std::string& which);

}  // namespace mapapp

#define MAPAPP_CAT2(a, b) a##b
#define MAPAPP_CAT(a, b) MAPAPP_CAT2(a, b)
#define MAPAPP_SCENE(name, order, run) \
    static const ::mapapp::SceneRegistration MAPAPP_CAT(g_mapappScene, __LINE__)(name, order, run)
#define MAPAPP_SCENE_COMPONENT(clsid, factory) \
    static const ::mapapp::ComponentRegistration MAPAPP_CAT(g_mapappComponent, __LINE__)(clsid, factory)

#endif
