// The map renderer and controller natives called through the VM as Java calls
// them, against a recording map control behind a handle of the library's
// table: the frames nativeRender draws, and what each touch, key and gesture
// message of MapProc does to the map.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BridgeTestSupport.h"
#include "DespatchedMessages.h"
#include "JNIEngine.h"
#include "JvmEnvironment.h"
#include "MapAppTestEntry.h"
#include "MapController.h"
#include "com/gdi/bgl/VBGL.h"
#include "view/VMapControl.h"
#include "view/VMapbaseInterface.h"
#include "vos/VMsg.h"

using namespace bridgetest;
using _tamsu_framework::_MOCTO_MAP_MAX_X_;
using _tamsu_framework::_MOCTO_MAP_MAX_Y_;
using _tamsu_framework::_MOCTO_MAP_MIN_X_;
using _tamsu_framework::_MOCTO_MAP_MIN_Y_;
using _tamsu_framework::_MOCTO_MAX_LEVEL_;
using _tamsu_framework::_MOCTO_MIN_LEVEL_;
using _tamsu_framework::CMapStatus;
using _tamsu_framework::EMAPCONTROLMODE;
using _tamsu_framework::IVMapbaseInterface;
using vitest::DespatchedMessages;
using vitest::PostedMessage;

namespace {

JNIEnv* Env() { return vitest::env(); }

// Turns the local class reference into a global one, so the class can be kept in a function-local
// static and stay valid across JNI frames; the local reference is dropped at once.
jclass JavaClass(const char* name) {
    jclass local = Env()->FindClass(name);
    jclass global = static_cast<jclass>(Env()->NewGlobalRef(local));
    Env()->DeleteLocalRef(local);
    return global;
}

// Looked up on the first call only; each later call returns the same global reference.
jclass ControllerClass() {
    static jclass cls = JavaClass("com/tamsu/platform/comapi/map/MapController");
    return cls;
}

jclass RendererClass() {
    static jclass cls = JavaClass("com/tamsu/platform/comapi/map/MapRenderer");
    return cls;
}

// Calls the Java static MapController.MapProc(handle, id, wParam, lParam) through the VM, so the
// native runs as Java would reach it; the method ID is found once and kept.
int MapProc(int handle, int id, int wParam, int lParam) {
    static jmethodID m = Env()->GetStaticMethodID(ControllerClass(), "MapProc", "(IIII)I");
    return Env()->CallStaticIntMethod(ControllerClass(), m, handle, id, wParam, lParam);
}

// Calls the Java static MapRenderer.nativeRender(handle), which draws one frame of the map behind
// the handle.
void Render(int handle) {
    static jmethodID m = Env()->GetStaticMethodID(RendererClass(), "nativeRender", "(I)V");
    Env()->CallStaticVoidMethod(RendererClass(), m, handle);
}

// Packs a screen point the way the messages carry it: y in the high 16 bits, x in the low 16. For
// example, Pack(30, 10) is (10 << 16) | 30 = 655390. x is masked so that a negative x cannot spill
// into y, and 0xFFFF0005 reads back as x 5, y -1.
int Pack(int x, int y) {
    return static_cast<int>((static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(x) & 0xFFFFu));
}

// A map control that writes each call it gets as one line of text; the
// status it is given is the status it answers.
class RecordingMap : public IVMapbaseInterface {
public:
    void Draw() override { calls.push_back("Draw"); }
    // Keeps the status, so the next GetMapStatus answers it. %g prints 15 as "15" and 15.6 as
    // "15.6", which the expected lines rely on.
    void SetMapStatus(CMapStatus& s, int animate, unsigned long duration) override {
        status = s;
        char line[160];
        std::snprintf(line, sizeof line, "Set a=%d d=%lu l=%g r=%g o=%g x=%g y=%g", animate, duration, s.level,
                      s.rotation, s.overlooking, s.centerptx, s.centerpty);
        calls.push_back(line);
    }
    CMapStatus GetMapStatus() override { return status; }
    void DragMap(_tamsu_vi::CVPoint from, _tamsu_vi::CVPoint to, unsigned long speed, unsigned long ms) override {
        char line[120];
        std::snprintf(line, sizeof line, "Drag %ld,%ld>%ld,%ld %lu %lu", static_cast<long>(from.x),
                      static_cast<long>(from.y), static_cast<long>(to.x), static_cast<long>(to.y), speed, ms);
        calls.push_back(line);
    }
    void MouseEvent(int x, int y, int event) override {
        calls.push_back("Mouse " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(event));
    }
    // (x, y) times unitsPerPixel, or a failure while it is 0.
    int ScrPtToGeoPoint(_tamsu_vi::CVPoint screen, _tamsu_vi::_VDPoint& out) override {
        // The cases with unitsPerPixel 0 use this failure to reach the controller's paths that
        // have no map points.
        if (unitsPerPixel == 0) return 0;
        out.x = static_cast<double>(screen.x) * unitsPerPixel;
        out.y = static_cast<double>(screen.y) * unitsPerPixel;
        return 1;
    }
    // The cases use mode 3 where their names say street view, and 1 otherwise.
    EMAPCONTROLMODE GetMapControlMode() override { return static_cast<EMAPCONTROLMODE>(mode); }

    // Every call in the order it came, compared whole against a case's expected lines.
    std::vector<std::string> calls;
    CMapStatus status;
    int mode = 1;
    // 0 makes every screen-to-map conversion fail until a case sets it.
    double unitsPerPixel = 0;
};

class MapControllerTest : public ::testing::Test {
protected:
    // The map is cast to its interface before it is attached, so the pointer kept in the table is
    // the interface's pointer. Handle 0 is the failure value, so it is asserted against.
    void SetUp() override {
        ASSERT_TRUE(LoadBridge());
        handle = vitest_MapAppAttachHandle(static_cast<IVMapbaseInterface*>(&map));
        ASSERT_NE(0, handle);
        // The tests set the engine's running flag themselves; its earlier value is put back in
        // TearDown.
        wasRunning = g_gpsrun.load();
    }
    void TearDown() override {
        g_gpsrun = wasRunning;
        // Detached before the member map is destroyed, so the table does not keep a handle to it
        // once the fixture is gone.
        vitest_MapAppDetachHandle(handle);
        DespatchedMessages::Clear();
    }

    RecordingMap map;
    int handle = 0;
    int wasRunning = 0;
};

// The three ints of one MapProc call.
struct Message {
    int id;
    int wParam;
    int lParam;
};

// A map's starting mode, level, rotation and unitsPerPixel, the messages sent to it, and the map
// calls expected in order. The centre is always (1000, 2000).
struct ProcCase {
    const char* what;
    int mode;
    float level;
    float rotation;
    double unitsPerPixel;
    std::vector<Message> messages;
    std::vector<std::string> calls;
};

TEST_F(MapControllerTest, EachMessageChangesTheMapAsItsGestureMeans) {
    const int down = 4, move = 3, fling = 34;
    const int lo = _MOCTO_MIN_LEVEL_, hi = _MOCTO_MAX_LEVEL_;
    // Fixed level limits of 3 and 19, so the clamping cases have known bounds. The previous values
    // are restored after the loop, because EXPECT failures do not leave the test early.
    _MOCTO_MIN_LEVEL_ = 3;
    _MOCTO_MAX_LEVEL_ = 19;
    // Worked examples from the expectations. Key 16 at rotation 5 moves x from 1000 to 1100 and
    // turns to 10. A turn of -10 from 5 gives 355. The pan with unitsPerPixel 2 from (1,1) to
    // (11,21) moves by (10,20)*2 and so centres at (980,1960). A pinch of 5000 and then 10000 from
    // level 15 gives 15.5 and then 16, both measured from 15. 60000 gives 21, past the limit of
    // 19.
    const ProcCase cases[] = {
        {"ids nobody handles",
         1,
         15,
         5,
         0,
         {{4101, 1, 1}, {4106, 1, 1}, {4109, 1, 1}, {4111, 1, 1}, {4112, 1, 1}, {4113, 1, 1}, {99, 1, 1}, {2, 1, 1}},
         {}},
        {"key 16 moves right and turns", 1, 15, 5, 0, {{1, 16, 0}}, {"Set a=0 d=300 l=15 r=10 o=0 x=1100 y=2000"}},
        {"key 17 only moves up", 1, 15, 5, 0, {{1, 17, 0}}, {"Set a=0 d=300 l=15 r=5 o=0 x=1000 y=1900"}},
        {"keys 83 and 87 tilt",
         1,
         15,
         5,
         0,
         {{1, 83, 0}, {1, 87, 0}},
         {"Set a=0 d=300 l=15 r=5 o=-2.5 x=1000 y=2000", "Set a=0 d=300 l=15 r=5 o=2.5 x=1000 y=2000"}},
        {"another key", 1, 15, 5, 0, {{1, 50, 0}}, {}},
        {"a turn over 19 degrees", 1, 15, 5, 0, {{8193, 1, 25}}, {}},
        {"a turn below 0 wraps", 1, 15, 5, 0, {{8193, 1, -10}}, {"Set a=0 d=300 l=15 r=355 o=0 x=1000 y=2000"}},
        {"370 degrees count as 10", 1, 15, 5, 0, {{8193, 1, 370}}, {"Set a=0 d=300 l=15 r=15 o=0 x=1000 y=2000"}},
        {"zoom in clamps", 1, 18.6f, 0, 0, {{4096, 0, 0}}, {"Set a=1 d=300 l=19 r=0 o=0 x=1000 y=2000"}},
        {"zoom out rounds first", 1, 15.6f, 0, 0, {{4097, 0, 0}}, {"Set a=1 d=300 l=15 r=0 o=0 x=1000 y=2000"}},
        {"zoom out with -1 sets the status as it is",
         1,
         15.6f,
         0,
         0,
         {{4097, -1, 0}},
         {"Set a=0 d=300 l=15.6 r=0 o=0 x=1000 y=2000"}},
        {"a level beyond the limits", 1, 15, 0, 0, {{4118, 25, 0}}, {"Set a=1 d=300 l=19 r=0 o=0 x=1000 y=2000"}},
        {"a pinch scales from its first level",
         1,
         15,
         0,
         0,
         {{8193, 2, 5000}, {8193, 2, 10000}},
         {"Set a=0 d=300 l=15.5 r=0 o=0 x=1000 y=2000", "Set a=0 d=300 l=16 r=0 o=0 x=1000 y=2000"}},
        {"the unclamped pinch", 1, 15, 0, 0, {{8193, 3, 60000}}, {"Set a=0 d=300 l=21 r=0 o=0 x=1000 y=2000"}},
        {"step out", 1, 15, 0, 0, {{8193, 4, 0}}, {"Set a=1 d=300 l=14 r=0 o=0 x=1000 y=2000"}},
        {"no step out in street view", 3, 15, 0, 0, {{8193, 4, 0}}, {}},
        {"other gestures", 1, 15, 0, 0, {{8193, 9, 1}}, {}},
        {"point zoom in street view stays below 21",
         3,
         20.5f,
         0,
         0,
         {{8195, Pack(1, 1), Pack(2, 2)}},
         {"Set a=1 d=300 l=18 r=0 o=0 x=1000 y=2000"}},
        {"point zoom without map points keeps the centre",
         1,
         15,
         0,
         0,
         {{8195, Pack(1, 1), Pack(2, 2)}},
         {"Set a=1 d=300 l=16 r=0 o=0 x=1000 y=2000"}},
        {"a drag",
         1,
         15,
         0,
         0,
         {{down, 0, Pack(10, 10)}, {move, 0, Pack(30, 10)}, {5, 0, Pack(30, 10)}},
         {"Drag 10,10>30,10 0 300"}},
        {"flings",
         1,
         15,
         0,
         0,
         {{down, 0, Pack(10, 10)},
          {move, 0, Pack(30, 10)},
          {fling, 299, Pack(50, 10)},
          {fling, 300, Pack(50, 10)},
          {fling, 300, Pack(60, 10)}},
         {"Drag 10,10>30,10 0 300", "Drag 10,10>50,10 300 500"}},
        {"a move without a down", 1, 15, 0, 0, {{5, 0, 0}, {move, 0, Pack(30, 10)}}, {}},
        {"street view touches",
         3,
         15,
         0,
         0,
         {{down, 0, Pack(10, 10)}, {move, 0, Pack(30, 10)}, {5, 0, Pack(31, 11)}, {fling, 10, Pack(40, 10)}},
         {"Mouse 10,10 4", "Drag 10,10>30,10 0 300", "Mouse 30,10 3", "Mouse 31,11 5", "Drag 10,10>40,10 10 500"}},
        {"mouse messages outside street view",
         1,
         15,
         0,
         0,
         {{20737, 0, Pack(1, 2)}, {20738, 0, Pack(1, 2)}, {20739, 0, 0}},
         {}},
        {"mouse messages in street view",
         3,
         15,
         0,
         0,
         {{20737, 0, Pack(1, 2)}, {20738, 0, Pack(3, 4)}, {20739, 0, Pack(5, 6)}},
         {"Mouse 1,2 20737", "Mouse 3,4 20738", "Mouse 0,0 20739"}},
        {"a pan by map points",
         1,
         15,
         0,
         2,
         {{81, Pack(1, 1), Pack(11, 21)}},
         {"Set a=0 d=300 l=15 r=0 o=0 x=980 y=1960"}},
        {"a pan without map points", 1, 15, 0, 0, {{81, Pack(1, 1), Pack(11, 21)}}, {}},
        {"a packed point with y -1", 3, 15, 0, 0, {{down, 0, static_cast<int>(0xFFFF0005u)}}, {"Mouse 5,-1 4"}},
    };
    // With the flag at 0, MapProc changes nothing, as the next test checks. Every case here needs
    // it set.
    g_gpsrun = 1;
    for (const ProcCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Mode 1 while the leftover gesture is ended; any call this produces is cleared below,
        // before the case runs.
        map.mode = 1;
        MapProc(handle, 5, 0, 0);  // ends any gesture left by the case before
        map.mode = c.mode;
        map.unitsPerPixel = c.unitsPerPixel;
        // A fresh status for each case, so no level, rotation or tilt carries over from the one
        // before.
        map.status = CMapStatus();
        map.status.level = c.level;
        map.status.rotation = c.rotation;
        map.status.centerptx = 1000;
        map.status.centerpty = 2000;
        map.calls.clear();
        // Every message, handled or not, answers 0.
        for (const Message& m : c.messages) EXPECT_EQ(0, MapProc(handle, m.id, m.wParam, m.lParam));
        EXPECT_EQ(c.calls, map.calls);
    }
    _MOCTO_MIN_LEVEL_ = lo;
    _MOCTO_MAX_LEVEL_ = hi;
}

TEST_F(MapControllerTest, AStoppedEngineOrANullHandleChangesNothing) {
    // A stopped engine: neither the key message nor the render reaches the map.
    g_gpsrun = 0;
    EXPECT_EQ(0, MapProc(handle, 1, 16, 0));
    Render(handle);
    g_gpsrun = 1;
    // The engine is running, but handle 0 resolves to no map, so a key or a touch down does
    // nothing.
    EXPECT_EQ(0, MapProc(0, 1, 16, 0));
    EXPECT_EQ(0, MapProc(0, 4, 0, 0));
    EXPECT_TRUE(map.calls.empty());
}

TEST_F(MapControllerTest, EachRenderDrawsOneFrameThroughTheInstalledCallback) {
    // The drawing layer's surface hooks answer nothing; Java is told 1.
    EXPECT_EQ(
        1, Env()->CallStaticIntMethod(RendererClass(), Env()->GetStaticMethodID(RendererClass(), "nativeInit", "()I")));
    EXPECT_EQ(
        1, Env()->CallStaticIntMethod(
               RendererClass(), Env()->GetStaticMethodID(RendererClass(), "nativeResize", "(IIIII)I"), 0, 0, 0, 0, 0));
    EXPECT_EQ(
        1, Env()->CallStaticIntMethod(RendererClass(), Env()->GetStaticMethodID(RendererClass(), "nativeDone", "()I")));
    // Installs GLRenderThread as the drawing layer's render callback for this test. It is removed
    // at the end, so later tests run without it.
    _tamsu_vi::CVBGL::VBGLSetRender(GLRenderThread);
    g_gpsrun = 1;
    // Handle 0 draws nothing even while the engine runs.
    Render(0);
    EXPECT_TRUE(map.calls.empty()) << "handle 0";
    Render(handle);
    Render(handle);
    // Each nativeRender call gives exactly one Draw.
    EXPECT_EQ((std::vector<std::string>{"Draw", "Draw"}), map.calls);
    map.calls.clear();
    g_gpsrun = 0;
    // With the flag at 0, the render is skipped.
    Render(handle);
    EXPECT_TRUE(map.calls.empty()) << "engine stopped";
    _tamsu_vi::CVBGL::VBGLSetRender(nullptr);
}

TEST_F(MapControllerTest, TheStopMessageEndsFramesAndMessagesUntilTheNextStart) {
    // Starts the engine, so posted messages are despatched and collected by DespatchedMessages.
    ASSERT_EQ(1, InitClass(NewBundle(), 0));
    ASSERT_EQ(1, InitEngine(NewBundle()));
    _tamsu_vi::CVBGL::VBGLSetRender(GLRenderThread);
    {
        DespatchedMessages despatched;
        // A touch up with no gesture before it posts message 39 with wParam 100, which asks for a
        // redraw.
        EXPECT_EQ(0, MapProc(handle, 5, 0, Pack(3, 4)));
        EXPECT_EQ((std::vector<PostedMessage>{{39, 100, 0}}), despatched.Drain(300)) << "a touch up asks to redraw";
    }
    map.calls.clear();
    {
        DespatchedMessages despatched;
        // Message 6 stops the engine and clears the running flag. From then on, frames, key
        // messages and posted messages all do nothing. PostMessage still answers 1, but nothing is
        // despatched.
        EXPECT_EQ(0, MapProc(handle, 6, 0, 0));
        EXPECT_EQ(0, g_gpsrun.load());
        Render(handle);
        EXPECT_EQ(0, MapProc(handle, 1, 16, 0));
        EXPECT_EQ(1, _tamsu_vi::CVMsg::PostMessage(5101, 1, 2));
        EXPECT_TRUE(despatched.Drain(300).empty());
        EXPECT_TRUE(map.calls.empty());
    }
    // Starting the engine again brings both posting and drawing back, as the next two blocks show.
    ASSERT_EQ(1, InitEngine(NewBundle()));
    {
        DespatchedMessages despatched;
        EXPECT_EQ(1, _tamsu_vi::CVMsg::PostMessage(5102, 1, 2));
        EXPECT_EQ((std::vector<PostedMessage>{{5102, 1, 2}}), despatched.Drain(300));
    }
    Render(handle);
    EXPECT_EQ((std::vector<std::string>{"Draw"}), map.calls);
    _tamsu_vi::CVBGL::VBGLSetRender(nullptr);
    // Stops the engine started above, so later tests begin without it.
    UnInitEngine();
}

}  // namespace
