// The map scenes' frame (see MapScene.h) and the scenes' registry.
#include "MapScene.h"

#include <errno.h>
#include <jni.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "CityStyle.h"
#include "JvmEnvironment.h"
#include "MapControlFakes.h"
#include "MapDataServer.h"
#include "PostedMessages.h"
#include "com/gdi/bgl/VBGL.h"

namespace mapapp {

using namespace _tamsu_framework;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;

namespace {

constexpr int kFirstFrames = 50;

void RenderFrame(void* control) { static_cast<CVMapControl*>(control)->Draw(); }

std::multimap<int, std::pair<std::string, SceneFunc>>& Scenes() {
    static std::multimap<int, std::pair<std::string, SceneFunc>> scenes;
    return scenes;
}

std::vector<vitest::ComponentOverride>& Components() {
    static std::vector<vitest::ComponentOverride> components;
    return components;
}

}  // namespace

SceneRegistration::SceneRegistration(const char* name, int order, SceneFunc run) {
    Scenes().emplace(order, std::make_pair(std::string(name), run));
}

ComponentRegistration::ComponentRegistration(const char* clsid, VComFactoryFunc factory) {
    Components().push_back({clsid, factory});
}

// Runs the scenes named (all when which is empty) in their order; false when
// one failed or none has that name.
bool RunScenes(Scene& scene, const std::string& which) {
    bool ok = true;
    bool ran = false;
    for (const auto& entry : Scenes()) {
        if (!which.empty() && which != entry.second.first) continue;
        ran = true;
        if (!entry.second.second(scene)) {
            std::fprintf(stderr, "scene %s failed\n", entry.second.first.c_str());
            ok = false;
        }
    }
    if (!ran) std::fprintf(stderr, "no scene named %s\n", which.c_str());
    return ok && ran;
}

// Switches the Java text renderer to real glyphs; false when it cannot.
bool RealGlyphs() {
    JNIEnv* env = vitest::env();
    if (env == nullptr) return false;
    jclass renderer = env->FindClass("vi/com/gdi/bgl/android/java/EnvDrawText");
    if (renderer == nullptr) {
        env->ExceptionClear();
        return false;
    }
    jfieldID field = env->GetStaticFieldID(renderer, "realGlyphs", "Z");
    if (field != nullptr) env->SetStaticBooleanField(renderer, field, JNI_TRUE);
    env->ExceptionClear();
    env->DeleteLocalRef(renderer);
    return field != nullptr;
}

CVString S(const std::string& s) { return CVString(s.c_str()); }

bool MakeDir(const std::string& path) { return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

bool WriteText(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

Scene::Scene(std::string out, int frameBound) : out_(std::move(out)), frameBound_(frameBound) {}

bool Scene::Start() {
    if (!gl_.create(kWidth, kHeight, 1)) {
        std::fprintf(stderr, "no GL ES 1.1 pbuffer: %s\n", gl_.error().c_str());
        return false;
    }
    _tamsu_vi::CVBGL::VBGLInit(nullptr);
    _tamsu_vi::CVBGL::VBGLResize(kWidth, kHeight, 0, 0, 0);
    _tamsu_vi::CVBGL::VBGLSetRender(RenderFrame);
    // The scenes' real components; the control's other built-in layers are
    // inert stand-ins that draw nothing.
    if (!vitest::RegisterMapControlFakesAround(Components())) {
        std::fprintf(stderr, "cannot register the map's components\n");
        return false;
    }
    const std::string data = out_ + "/data/";
    const std::string style = out_ + "/style/";
    for (const std::string& d :
         {out_, data, data + "cfg/", data + "vmp/", data + "tmp/", data + "past/", data + "import/", style}) {
        if (!MakeDir(d)) {
            std::fprintf(stderr, "cannot make %s\n", d.c_str());
            return false;
        }
    }
    // The city's tiles carry the server's data version: the engine takes
    // them as current only when its local version is the same.
    if (!WriteText(data + "cfg/DVVersion.cfg", "{\"d\":" + std::to_string(vitest::MapDataServer::kDataVersion) + "}")) {
        std::fprintf(stderr, "cannot write the data version\n");
        return false;
    }
    // The city's directory entry: the engine asks for traffic and events
    // only of cities that it lists with them.
    if (!WriteText(data + "cfg/DVDirectory.cfg", ::mapdata::SyntheticCity::DirectoryFile(1))) {
        std::fprintf(stderr, "cannot write the city directory\n");
        return false;
    }
    // The whole city has street view: the coverage layer asks for its tiles.
    const std::string streetCfg =
        "{\"fver\":1,\"dver\":1,\"cities\":[{\"i\":131,\"n\":\"synthetic\",\"bl\":" +
        std::to_string(::mapdata::SyntheticCity::kLeft) +
        ",\"bt\":" + std::to_string(::mapdata::SyntheticCity::kBottom + ::mapdata::SyntheticCity::kSize) +
        ",\"br\":" + std::to_string(::mapdata::SyntheticCity::kLeft + ::mapdata::SyntheticCity::kSize) +
        ",\"bb\":" + std::to_string(::mapdata::SyntheticCity::kBottom) + "}]}";
    if (!WriteText(data + "cfg/DVStreet.cfg", streetCfg)) {
        std::fprintf(stderr, "cannot write the street-view configuration\n");
        return false;
    }
    if (!mapapp::WriteCityStyle(style)) {
        std::fprintf(stderr, "cannot write the styles\n");
        return false;
    }
    control_ = CVMapControl::GetInstance();
    if (control_ == nullptr || control_->m_pDataEngine == nullptr) {
        std::fprintf(stderr, "the map control could not be made\n");
        return false;
    }
    CVBundle params;
    params.SetString(CVString("cfgdataroot"), S(data + "cfg/"));
    params.SetString(CVString("vmpdataroot"), S(data + "vmp/"));
    params.SetString(CVString("tmpdataroot"), S(data + "tmp/"));
    params.SetString(CVString("tmpdatapast"), S(data + "past/"));
    params.SetString(CVString("importroot"), S(data + "import/"));
    params.SetString(CVString("stylerespath"), S(style));
    CVBundle size;
    size.SetInt(CVString("cx"), kWidth);
    size.SetInt(CVString("cy"), kHeight);
    params.SetBundle(CVString("viewsize"), size);
    params.SetInt(CVString("ndpi"), 160);
    params.SetFloat(CVString("fdpi"), 160.0f);
    // Cache sizes in bytes.
    params.SetInt(CVString("maptmpmax"), 20 << 20);
    params.SetInt(CVString("domtmpmax"), 8 << 20);
    params.SetInt(CVString("itstmpmax"), 4 << 20);
    params.SetInt(CVString("ssgtmpmax"), 4 << 20);
    if (control_->Init(params) == 0) {
        std::fprintf(stderr, "the map control did not start\n");
        return false;
    }
    control_->OnResume();
    return true;
}

Scene::~Scene() {
    if (control_ != nullptr) {
        control_->OnPause();
        control_->Release();
    }
    _tamsu_vi::CVBGL::VBGLSetRender(nullptr);
}

// Moves the map to a view at once.
void Scene::Look(float level, float overlook, float rotation, double x, double y) {
    CMapStatus s = control_->GetMapStatus();
    s.level = level;
    s.overlooking = overlook;
    s.rotation = rotation;
    s.centerptx = x;
    s.centerpty = y;
    s.winRound = _tamsu_vi::CVRect(0, 0, kWidth, kHeight);
    control_->SetMapStatus(s, 0, 0);
}

// One frame, then the engine's messages delivered; true once the map
// said it is idle.
bool Scene::Frame() {
    _tamsu_vi::CVBGL::RenderThread(control_);
    bool idle = false;
    while (vitest::PostedMessages::Size() > 0) {
        const std::vector<int> m = vitest::PostedMessages::Peek();
        if (m.size() == 3 && m[0] == static_cast<int>(CVMapControl::kRedrawMessage) && m[1] == 0) idle = true;
        vitest::PostedMessages::PumpOne(100);
    }
    return idle;
}

// Draws until the map is idle or the frame bound passes; answers the
// frames drawn.
int Scene::Settle() {
    int frames = 0;
    bool idle = false;
    while (frames < frameBound_ && !idle) {
        // An idle notice within the first frames is the last view's:
        // the load thread has not asked for this one's tiles yet.
        idle = Frame() && frames >= kFirstFrames;
        ++frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return frames;
}

// The next frame written to <out>/name.png; true when it was.
bool Scene::Save(const std::string& name) {
    CVString path = S(out_ + "/" + name + ".png");
    control_->SaveScreenToLocal(path);
    _tamsu_vi::CVBGL::RenderThread(control_);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until) {
        const std::vector<int> m = vitest::PostedMessages::Peek();
        if (m.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        vitest::PostedMessages::PumpOne(100);
        if (m.size() == 3 && m[0] == static_cast<int>(CVMapControl::kScreenShotMessage)) return m[2] == 1;
    }
    return false;
}

// Settles and saves one view, reporting it.
bool Scene::View(const std::string& name) {
    const int frames = Settle();
    const bool saved = Save(name);
    std::printf("%s: %d frames%s, %s\n", name.c_str(), frames, frames >= frameBound_ ? " (bound)" : "",
                saved ? "written" : "NOT written");
    return saved;
}

}  // namespace mapapp
