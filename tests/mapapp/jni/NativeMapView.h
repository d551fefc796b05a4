// The map as Java's map view drives it, for render tests: a GL ES 1.1
// pbuffer current on the test (the Java GL) thread, the map folders with the
// city's styles, and the real map control created, initialised and sized
// through the JNIBaseMap and MapRenderer natives alone. Frames are drawn with
// nativeRender until the map says it is idle (39, 0, 0) or a frame bound
// passes, the engine's messages delivered on this thread between frames.
// The synthetic city comes from a map data server stand-in that the test
// starts; the engine must have been started (InitEngine) first.
#ifndef VI_TESTS_MAPAPP_JNI_NATIVEMAPVIEW_H
#define VI_TESTS_MAPAPP_JNI_NATIVEMAPVIEW_H

#include <string>
#include <vector>

#include "EglContext.h"
#include "JniClassCalls.h"
#include "SyntheticCity.h"

namespace bridgetest {

class NativeMapView {
public:
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 800;

    NativeMapView();
    // Releases the map (OnPause, Release) and the renderer, if Start made them.
    ~NativeMapView();
    NativeMapView(const NativeMapView&) = delete;
    NativeMapView& operator=(const NativeMapView&) = delete;

    // The pbuffer, the folders under a fresh folder tagged tag, and the map
    // through Create, Init (480 x 800, 240 dpi), OnResume, nativeInit and
    // nativeResize. False, with the reason in error(), when a step failed.
    bool Start(const char* tag);
    const std::string& error() const { return error_; }
    int handle() const { return map_; }
    const JniClass& api() const { return api_; }

    // Moves the map at once (through SetMapStatus).
    void Look(double level, double rotation, double x, double y);
    // One frame, then the engine's messages delivered; true when the map
    // said it is idle.
    bool Frame();
    // Draws frames until message (id, wParam) was delivered; false when it
    // did not come within bound frames.
    bool FramesUntil(unsigned int id, unsigned int wParam, int bound);
    // Draws until the map is idle after the first frames, or the frame
    // bound passes; answers the frames drawn.
    int Settle(int bound = 600);
    // Draws until shown() holds or bound more frames pass (layers whose data
    // comes from the load thread may show a few frames after the map said
    // it is idle); answers shown()'s last answer.
    template <class Shown>
    bool DrawUntil(Shown shown, int bound = 300) {
        for (int frames = 0; !shown(); ++frames) {
            if (frames >= bound) return false;
            Frame();
            Pause();
        }
        return true;
    }
    // The screen point of a map point by the map's own conversion; false
    // when it has none.
    bool ScreenOf(int x, int y, int& sx, int& sy) const;
    // The pixel at a screen point (top-left origin).
    vitest::Rgba Pixel(int sx, int sy) const;
    // Writes the surface under the test output's frames folder; its path.
    std::string Write(const std::string& name) const { return gl_.writePng(name); }

private:
    // One frame, then the engine's messages delivered; true when message
    // (id, wParam) was among them ((39, 0, 0) for the idle notice).
    bool Frame(unsigned int id, unsigned int wParam);
    // The wait between frames.
    static void Pause();

    vitest::EglContext gl_;
    JniClass api_;
    JniClass renderer_;
    std::string error_;
    int map_ = 0;
    bool rendering_ = false;
};

// The background of the city's day style.
constexpr unsigned int kCityBackground = 0xF2EFE6;

// A colour from 0xRRGGBB, opaque.
vitest::Rgba Colour(unsigned int rgb);

// A spot of the synthetic city at an east-west street (map units): x a
// quarter of the way from a north-south main street (at nsX) to the next
// street east, on the street at streetY, and gapY half-way to the next
// street north, in the open strip across the middle of that block, where no
// building stands.
struct CitySpot {
    int x;
    int streetY;
    int gapY;
    int nsX;
};
// The spot at the east-west street through y east of north-south main
// street nsIndex (0 the westmost); false when y is on no east-west street or
// there is no such main street.
bool SpotAt(const ::mapdata::SyntheticCity& city, int y, size_t nsIndex, CitySpot& spot);

// Looks at the spot at level 17, north up, the street and the block's open
// strip on the screen, and draws until idle; the screen points of the street
// point and the strip point. False when either has no screen point.
bool ShowSpot(NativeMapView& view, const CitySpot& spot, int street[2], int strip[2]);

}  // namespace bridgetest

#endif  // VI_TESTS_MAPAPP_JNI_NATIVEMAPVIEW_H
