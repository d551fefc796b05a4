/*
 * Drives the real map control through the JNIBaseMap and MapRenderer natives for render tests.
 * Start builds the pbuffer, the data and style folders and the data version file, then creates,
 * initialises, resumes and sizes the map. After that, Look moves the map, and the frame methods
 * draw with nativeRender, delivering the engine's posted messages on this thread between frames
 * while watching for one message. SpotAt and ShowSpot pick a point of the synthetic city from its
 * street lines and bring it on screen, where ScreenOf and Pixel turn map points into pixels to
 * check. The destructor pauses and releases the map, then ends the renderer, then drops queued
 * messages.
 */
#include "NativeMapView.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <thread>

#include "BridgeTestSupport.h"
#include "CityStyle.h"
#include "JvmEnvironment.h"
#include "MapDataServer.h"
#include "PostedMessages.h"

namespace bridgetest {

namespace {

// An idle notice within the first frames is the last view's: the load
// thread has not asked for this one's tiles yet.
constexpr int kFirstFrames = 50;
// The message id Frame() waits for; with wParam 0 and a third value of 0 it counts as the idle
// notice.
constexpr unsigned int kRedraw = 39;

// Binary mode writes the bytes unchanged. False when the file cannot be opened, fewer bytes were
// written than given, or closing fails; fclose still runs after a short write.
bool WriteText(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

jstring J(const std::string& s) { return vitest::env()->NewStringUTF(s.c_str()); }

}  // namespace

// Shifting and truncating to bytes splits 0xRRGGBB, e.g. 0xFFD870 gives 255, 216, 112 with alpha
// 255; bits above the low 24 are dropped.
vitest::Rgba Colour(unsigned int rgb) {
    return {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb), 255};
}

NativeMapView::NativeMapView()
    : api_("com/tamsu/platform/comjni/map/basemap/JNIBaseMap"),
      renderer_("com/tamsu/platform/comapi/map/MapRenderer") {}

// map_ is nonzero only once Create answered a map, and rendering_ is true only after nativeResize,
// so a failed Start releases just what it made. Clearing the queue keeps messages posted for this
// map from reaching the next view.
NativeMapView::~NativeMapView() {
    if (map_ != 0) {
        api_.Void("OnPause", "(I)V", map_);
        api_.Int("Release", "(I)I", map_);
    }
    if (rendering_) renderer_.Int("nativeDone", "()I");
    vitest::PostedMessages::Clear();
}

bool NativeMapView::Start(const char* tag) {
    // The pbuffer comes first, so without GL ES 1.1 no folder or map is made.
    if (!gl_.create(kWidth, kHeight, 1)) {
        error_ = "no GL ES 1.1 pbuffer: " + gl_.error();
        return false;
    }
    // The shell mkdir -p makes missing parents too; the paths are single-quoted so spaces in them
    // survive. Every folder passed to Init ends in a slash.
    const std::string root = vitest::tempDir(tag);
    const std::string data = root + "/data/";
    for (const char* sub : {"cfg", "vmp", "tmp", "past", "import"}) {
        if (std::system(("mkdir -p '" + data + sub + "'").c_str()) != 0) {
            error_ = "cannot make the data folders";
            return false;
        }
    }
    if (std::system(("mkdir -p '" + root + "/style'").c_str()) != 0 || !mapapp::WriteCityStyle(root + "/style/")) {
        error_ = "cannot write the styles";
        return false;
    }
    // The city's tiles carry the server's data version: the engine takes
    // them as current only when its local version is the same.
    if (!WriteText(data + "cfg/DVVersion.cfg", "{\"d\":" + std::to_string(vitest::MapDataServer::kDataVersion) + "}")) {
        error_ = "cannot write the data version";
        return false;
    }
    // A handle of 0 means no map; map_ then stays 0 and the destructor skips OnPause and Release.
    map_ = api_.Int("Create", "()I");
    if (map_ == 0) {
        error_ = "Create answered no map";
        return false;
    }
    // The six folder paths come first, then the surface size; the last four arguments are byte
    // counts built with shifts (20 << 20 is 20971520). When Init fails, map_ is still set, so the
    // destructor releases the map.
    const bool started =
        api_.Bool("Init",
                  "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;"
                  "Ljava/lang/String;IIIIIII)Z",
                  map_, J(data + "cfg/"), J(data + "vmp/"), J(data + "tmp/"), J(data + "past/"), J(data + "import/"),
                  J(root + "/style/"), kWidth, kHeight, 160, 20 << 20, 8 << 20, 4 << 20, 4 << 20);
    if (!started) {
        error_ = "Init failed";
        return false;
    }
    // rendering_ becomes true only here, after nativeInit, so the destructor calls nativeDone only
    // for a renderer that was initialised.
    api_.Void("OnResume", "(I)V", map_);
    renderer_.Int("nativeInit", "()I");
    renderer_.Int("nativeResize", "(IIIII)I", kWidth, kHeight, 0, 0, 0);
    rendering_ = true;
    return true;
}

// Reads the current status Bundle, overwrites the view fields, and writes it back. Keys not set
// here keep their current values, the screen rectangle always becomes the whole surface, and
// animation 0 asks for the move at once.
void NativeMapView::Look(double level, double rotation, double x, double y) {
    JNIEnv* env = vitest::env();
    jobject status = env->CallStaticObjectMethod(
        api_.get(), env->GetStaticMethodID(api_.get(), "GetMapStatus", "(I)Landroid/os/Bundle;"), map_);
    jclass bundle = env->GetObjectClass(status);
    jmethodID putDouble = env->GetMethodID(bundle, "putDouble", "(Ljava/lang/String;D)V");
    env->CallVoidMethod(status, putDouble, J("level"), level);
    env->CallVoidMethod(status, putDouble, J("rotation"), rotation);
    env->CallVoidMethod(status, putDouble, J("overlooking"), 0.0);
    env->CallVoidMethod(status, putDouble, J("centerptx"), x);
    env->CallVoidMethod(status, putDouble, J("centerpty"), y);
    PutInt(status, "left", 0);
    PutInt(status, "top", 0);
    PutInt(status, "right", kWidth);
    PutInt(status, "bottom", kHeight);
    PutInt(status, "animation", 0);
    api_.Void("SetMapStatus", "(ILandroid/os/Bundle;)V", map_, status);
}

bool NativeMapView::Frame() { return Frame(kRedraw, 0); }

// Renders once, then drains the whole queue, including messages posted while pumping. Only
// three-value messages with the given id and wParam match, and for the idle id the third value
// must also be 0. One match is enough, even when other messages follow it.
bool NativeMapView::Frame(unsigned int id, unsigned int wParam) {
    renderer_.Void("nativeRender", "(I)V", map_);
    bool seen = false;
    while (vitest::PostedMessages::Size() > 0) {
        const std::vector<int> m = vitest::PostedMessages::Peek();
        if (m.size() == 3 && static_cast<unsigned int>(m[0]) == id && static_cast<unsigned int>(m[1]) == wParam &&
            (id != kRedraw || m[2] == 0))
            seen = true;
        vitest::PostedMessages::PumpOne(100);
    }
    return seen;
}

// A 10 ms sleep gives other threads time between frames.
void NativeMapView::Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

// At most bound frames, with a pause after each miss; a bound of 0 answers false without drawing.
bool NativeMapView::FramesUntil(unsigned int id, unsigned int wParam, int bound) {
    for (int frames = 0; frames < bound; ++frames) {
        if (Frame(id, wParam)) return true;
        Pause();
    }
    return false;
}

// Idle notices in the first kFirstFrames frames are ignored, but each one still costs a frame.
// With the default bound, an idle notice at frame 10 is ignored, and one at frame 50 stops the
// loop with 51 frames answered. The loop answers bound when the map never goes idle.
int NativeMapView::Settle(int bound) {
    int frames = 0;
    bool idle = false;
    while (frames < bound && !idle) {
        idle = Frame() && frames >= kFirstFrames;
        ++frames;
        Pause();
    }
    return frames;
}

// The conversion answers JSON text, or "<null>" for no point. Both key orders are accepted; false
// unless two integers were read.
bool NativeMapView::ScreenOf(int x, int y, int& sx, int& sy) const {
    const std::string json = api_.Text("GeoPtToScrPoint", "(III)Ljava/lang/String;", map_, x, y);
    if (json == "<null>") return false;
    return std::sscanf(Compact(json).c_str(), "{\"scrx\":%d,\"scry\":%d}", &sx, &sy) == 2 ||
           std::sscanf(Compact(json).c_str(), "{\"scry\":%d,\"scrx\":%d}", &sy, &sx) == 2;
}

// A street whose first and last points share y runs east-west and is keyed by that y; any other is
// north-south, keyed by its first x. Lines under two points are skipped. north is the first
// east-west street strictly above y, and east is the next north-south street of any class strictly
// east of the chosen main street. For example, nsX 1000 with the next street at 2200 gives x =
// 1300, and y 4000 with north 5174 gives gapY 4587, with integer division truncating.
bool SpotAt(const ::mapdata::SyntheticCity& city, int y, size_t nsIndex, CitySpot& spot) {
    std::vector<int> eastWest, northSouth, northSouthMain;
    bool onStreet = false;
    for (const ::mapdata::CityStreet& s : city.Streets()) {
        const auto& line = s.mapLine;
        if (line.size() < 2) continue;
        if (line.front().second == line.back().second) {
            eastWest.push_back(line.front().second);
            onStreet = onStreet || line.front().second == y;
        } else {
            northSouth.push_back(line.front().first);
            if (s.roadClass == ::mapdata::SyntheticCity::kMainStreet) northSouthMain.push_back(line.front().first);
        }
    }
    std::sort(eastWest.begin(), eastWest.end());
    std::sort(northSouth.begin(), northSouth.end());
    std::sort(northSouthMain.begin(), northSouthMain.end());
    const auto north = std::upper_bound(eastWest.begin(), eastWest.end(), y);
    if (!onStreet || north == eastWest.end() || northSouthMain.size() <= nsIndex) return false;
    spot.nsX = northSouthMain[nsIndex];
    const auto east = std::upper_bound(northSouth.begin(), northSouth.end(), spot.nsX);
    if (east == northSouth.end()) return false;
    spot.x = spot.nsX + (*east - spot.nsX) / 4;
    spot.streetY = y;
    spot.gapY = (y + *north) / 2;
    return true;
}

// The centre lies midway between the street and the strip, so both fall on screen. Settle's count
// is not checked, and the strip is converted only when the street point was.
bool ShowSpot(NativeMapView& view, const CitySpot& spot, int street[2], int strip[2]) {
    view.Look(17, 0, spot.x, (spot.streetY + spot.gapY) / 2);
    view.Settle();
    return view.ScreenOf(spot.x, spot.streetY, street[0], street[1]) &&
           view.ScreenOf(spot.x, spot.gapY, strip[0], strip[1]);
}

// GL rows count from the bottom, so screen row 0 reads row 799.
vitest::Rgba NativeMapView::Pixel(int sx, int sy) const { return gl_.pixel(sx, kHeight - 1 - sy); }

}  // namespace bridgetest
