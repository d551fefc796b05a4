// The map control that draws into a device context, with doubles registered
// under its component ids: creation and its failures, the level of a bound,
// the extension layer list, the reload marks of message 65289, the record
// commands, frames copied into the attached context with screenshots, and
// the load thread's redraw and idle messages.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MapViewFakes.h"
#include "PostedMessages.h"
#include "core/VComServer.h"
#include "view/GMapControl.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;
using vitest::PostedMessage;

// Tests the map control made through the component factory, with PaintLayer, CommandEngine and
// ResStyle registered under the ids in kIds by Register. Each double bumps g_live when built and
// drops it when deleted, so TearDown can check that releasing the control released everything it
// made; SetUp resets the count. Post replaces the control's poster and records into g_posts under
// g_postLock, because the load thread posts from its own thread. The g_* pointers keep the last
// instance each factory made, so a test can script that component and inspect what it was given.
std::atomic<int> g_live{0};

// A layer painting its colour over the whole memory context.
class PaintLayer : public IVGLayerInterface {
public:
    PaintLayer() { ++g_live; }
    ~PaintLayer() override { --g_live; }
    // Any id is answered with this object, and a reference is added so that the caller's later
    // Release balances it.
    VHRESULT QueryInterface(CVString const&, void** out) override {
        *out = this;
        AddRef();
        return V_S_OK;
    }
    int AddRef() override { return ++refs; }
    // Deleting at zero is what lowers g_live, so a reference the control never gives back shows up
    // in TearDown as a nonzero count.
    int Release() override {
        const int n = --refs;
        if (n == 0) delete this;
        return n;
    }
    // Atomic because the test changes reqAnswer while the control's load thread may be calling
    // Req.
    int Req(CMapStatus&) override { return reqAnswer.load(); }
    // Fills the whole window on the context given through SetMemDC; a colour of 0 paints nothing,
    // so only a layer that a test has coloured shows in the frame.
    int Draw(CMapStatus& status, DRAW_TYPE) override {
        if (dc != nullptr && colour != 0) {
            CVRect all(0, 0, status.winRound.Width(), status.winRound.Height());
            dc->EraseBackgrond(all, colour);
        }
        return 0;
    }
    void SetMemDC(_tamsu_vi::CVDC* d) override { dc = d; }
    // Records every query in map units, so a test can see which layers were asked and in what
    // order; only a nonzero nearAnswer writes "dis" and "who".
    int GetNearlyObjID(CVBundle& out, CVPoint& point, unsigned long radius) override {
        asked.push_back({point.x, point.y, static_cast<long long>(radius)});
        if (nearAnswer != 0) {
            out.SetInt(CVString("dis"), nearDis);
            out.SetInt(CVString("who"), nearWho);
        }
        return nearAnswer;
    }
    void ClearLayer() override { ++cleared; }
    // Packs both arguments into one number, so SetItsPreTime(3, 4) leaves 3004.
    int SetItsPreTime(int a, int b) override {
        preTime = a * 1000 + b;
        return 1;
    }
    std::atomic<int> refs{0};
    std::atomic<int> reqAnswer{0};
    _tamsu_vi::CVDC* dc = nullptr;
    unsigned long colour = 0;
    int preTime = 0;
    // GetNearlyObjID: the answer, and the "dis" and "who" it writes.
    int nearAnswer = 0;
    int nearDis = 0;
    int nearWho = 0;
    std::vector<std::vector<long long>> asked;  // x, y, radius
    int cleared = 0;
};

// One OnCommand call as the engine received it; bundle only says whether a bundle pointer came
// along.
struct EngineCall {
    int code;
    long long argument;  // the integer, the id passed directly, or -1
    bool bundle;
};

class CommandEngine : public IVGMapDataengineInterface {
public:
    CommandEngine() { ++g_live; }
    virtual ~CommandEngine() { --g_live; }
    VHRESULT QueryInterface(CVString const&, void** out) override {
        *out = this;
        AddRef();
        return V_S_OK;
    }
    int AddRef() override { return ++refs; }
    int Release() override {
        const int n = --refs;
        if (n == 0) delete this;
        return n;
    }
    // The texts of every call are kept, but initNumbers is overwritten, so it holds only the last
    // call; the float is stored times ten so that 1.5 compares exactly as 15.
    int Init(CVString cfg, CVString vmp, CVString tmp, CVString past, CVString path, CVSize size, int a, int b, int c,
             int d, float e) override {
        inits.push_back({cfg, vmp, tmp, past, path});
        initNumbers = {size.cx, size.cy, a, b, c, d, static_cast<long long>(e * 10)};
        return initAnswer;
    }
    // Command 7 carries its id in the pointer value itself, command 13 points to a CVString whose
    // length is recorded ("abc" gives 3), and any other command points to an int; a null argument
    // is recorded as -1.
    int OnCommand(int code, const void* argument, CVBundle* bundle, int, int) override {
        long long value = -1;
        if (code == 7)
            value = reinterpret_cast<intptr_t>(argument);
        else if (code == 13 && argument != nullptr)
            value = static_cast<const CVString*>(argument)->GetLength();
        else if (argument != nullptr)
            value = *static_cast<const int*>(argument);
        calls.push_back({code, value, bundle != nullptr});
        return 1;
    }
    int refs = 0;
    std::vector<EngineCall> calls;
    int initAnswer = 1;
    std::vector<std::vector<CVString>> inits;  // the five texts of each Init
    std::vector<long long> initNumbers;        // size, the four ints, ten times the float
};

// The style engine: opens its resource pack and the extension resources
// with scripted answers.
class ResStyle final : public IVStyleInterface {
public:
    ResStyle() { ++g_live; }
    ~ResStyle() { --g_live; }
    int AddRef() override { return ++refs; }
    int Release() override {
        const int n = --refs;
        if (n == 0) delete this;
        return n;
    }
    // Records the folder it was given and answers packAnswer, so a test can make this step of Init
    // fail.
    int InitResPackFile(CVString& dir) override {
        packs.push_back(dir);
        return packAnswer;
    }
    int LoadExtensionRes() override {
        ++extensionLoads;
        return extensionAnswer;
    }
    int refs = 0;
    int packAnswer = 1;
    int extensionAnswer = 1;
    std::vector<CVString> packs;
    int extensionLoads = 0;
};

PaintLayer* g_base = nullptr;
PaintLayer* g_satellite = nullptr;
PaintLayer* g_traffic = nullptr;
CommandEngine* g_engine = nullptr;

// The new object starts with no references; QueryInterface adds the first, which the control later
// releases. The slot lets a test reach the instance just made.
template <typename T, T** slot>
VHRESULT Make(CVString const& iid, void** out) {
    T* made = new T;
    if (slot != nullptr) *slot = made;
    return made->QueryInterface(iid, out);
}

ResStyle* g_style = nullptr;

// ResStyle has no QueryInterface, so the first reference is added here and the style interface
// pointer is handed out directly.
VHRESULT MakeStyle(CVString const&, void** out) {
    g_style = new ResStyle;
    g_style->AddRef();
    *out = static_cast<IVStyleInterface*>(g_style);
    return V_S_OK;
}

// Every extension layer comes from this factory; the tests read it right after AddLayer to reach
// the layer just added.
PaintLayer* g_none = nullptr;

std::mutex g_postLock;
std::vector<PostedMessage> g_posts;
// Matches the signature of m_pfnPost and always answers 1, as a successful post.
int Post(unsigned int id, unsigned int wParam, int lParam) {
    std::lock_guard<std::mutex> hold(g_postLock);
    g_posts.push_back({static_cast<int>(id), static_cast<int>(wParam), lParam});
    return 1;
}
// Returns a copy taken under the lock, so the test can examine it while the load thread may still
// be posting.
std::vector<PostedMessage> Posts() {
    std::lock_guard<std::mutex> hold(g_postLock);
    return g_posts;
}

const char* const kIds[6] = {VI_GBASELAYER_CLSID, VI_GSATELLITELAYER_CLSID, VI_GTRAFFICLAYER_CLSID,
                             VI_GMAPDATA_CLSID,   VI_STYLE_CLSID,           VI_GEXTENSIONLAYER_CLSID};

// Registers all six factories except the one at index skip; -1 skips none.
// CreationNeedsEveryComponent passes 0 to 4 to leave out each of the first five in turn.
void Register(int skip) {
    CVComServer::InitComServer();
    const VComFactoryFunc factories[6] = {&Make<PaintLayer, &g_base>,
                                          &Make<PaintLayer, &g_satellite>,
                                          &Make<PaintLayer, &g_traffic>,
                                          &Make<CommandEngine, &g_engine>,
                                          &MakeStyle,
                                          &Make<PaintLayer, &g_none>};
    for (int i = 0; i < 6; ++i)
        if (i != skip) CVComServer::ComRegist(CVString(kIds[i]), factories[i]);
}

class GMapControlTest : public ::testing::Test {
protected:
    // The poster is replaced before the control is created, so every message the control sends is
    // recorded. Several tests rely on the status set here: level 15 centred at (1000000, 2000000)
    // in a 500 x 500 window.
    void SetUp() override {
        g_live = 0;
        g_posts.clear();
        CGMapControl::m_pfnPost = Post;
        Register(-1);
        void* out = nullptr;
        ASSERT_EQ(V_S_OK, IVMapbaseFactory::CreateInstance(CVString(VI_GMAPCONTROL_IID), &out));
        // The factory hands out an IVMapbaseInterface pointer, so the cast goes through that
        // interface to reach the control.
        map_ = static_cast<CGMapControl*>(static_cast<IVMapbaseInterface*>(out));
        CMapStatus s;
        s.level = 15;
        s.centerptx = 1000000;
        s.centerpty = 2000000;
        s.winRound = CVRect(0, 0, 500, 500);
        map_->SetMapStatus(s, 0, 0);
    }
    // The control's Release must answer 0, so no test may keep an extra reference; the real poster
    // is put back before the server is shut down.
    void TearDown() override {
        if (map_ != nullptr) {
            EXPECT_EQ(0, map_->Release());
        }
        EXPECT_EQ(g_live.load(), 0);
        CGMapControl::m_pfnPost = _tamsu_vi::CVMsg::PostMessage;
        CVComServer::UnitComServer();
    }
    CGMapControl* map_ = nullptr;
    vitest::ViewClock clock_;
};

TEST_F(GMapControlTest, CreationNeedsEveryComponent) {
    void* other = nullptr;
    ASSERT_EQ(V_S_OK, IVMapbaseFactory::CreateInstance(CVString(VI_GMAPCONTROL_IID), &other));
    EXPECT_NE(other, static_cast<IVMapbaseInterface*>(map_));  // a new control each time
    static_cast<IVMapbaseInterface*>(other)->Release();
    // The control reports render type 4 and refuses the id of the other map control with
    // V_E_NOTIMPL.
    EXPECT_EQ(map_->GetMapRenderType(), 4);
    void* none = nullptr;
    EXPECT_EQ(V_E_NOTIMPL, map_->QueryInterface(CVString(VI_MAPCONTROL_IID), &none));

    // The control is released first so the loop starts with nothing alive; TearDown skips a null
    // map_.
    EXPECT_EQ(0, map_->Release());
    map_ = nullptr;
    EXPECT_EQ(g_live.load(), 0);
    for (int skip = 0; skip < 5; ++skip) {
        Register(skip);
        // out starts non-null so that the check below proves a failed creation clears it.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(V_E_NOTIMPL, IVMapbaseFactory::CreateInstance(CVString(VI_GMAPCONTROL_IID), &out)) << skip;
        EXPECT_EQ(out, nullptr) << skip;
        EXPECT_EQ(g_live.load(), 0) << skip;  // what was made went back
        // Nothing is left observing the engine's messages.
        EXPECT_EQ(_tamsu_vi::CVMsg::DetachMsgObserver(65289, nullptr), 0);
    }
}

TEST_F(GMapControlTest, LevelOfABound) {
    struct {
        int screen;
        int side;
        float level;
    } cases[] = {{500, 100, 19},  {500, 1000, 16}, {500, 120, 19}, {500, 121, 19},
                 {500, 7680, 14}, {16, 1000, 10},  {0, 1000, 10}};
    // Each case sets a square window and asks for the level that fits a square bound; in these
    // cases the answers are whole levels from 10 to 19, and a window of size 0 gives 10.
    for (const auto& c : cases) {
        CMapStatus s = map_->GetMapStatus();
        s.winRound = CVRect(0, 0, c.screen, c.screen);
        map_->SetMapStatus(s, 0, 0);
        // The rectangle is left, top, right, bottom, with top above bottom because map y grows
        // upward.
        EXPECT_FLOAT_EQ(map_->GetZoomToBound(CVRect(0, c.side, c.side, 0)), c.level) << c.screen << " " << c.side;
    }
    EXPECT_FLOAT_EQ(map_->GetZoomToBound(CVRect(0, 0, 100, 0)), 15.0f);  // no height: the current level
}

TEST_F(GMapControlTest, ExtensionLayersInOrder) {
    const unsigned int a = map_->AddLayer(nullptr, EXTENSION_UPDATA_BOUND, 0, CVString("a"));
    const unsigned int b = map_->AddLayer(nullptr, EXTENSION_UPDATA_BOUND, 0, CVString("b"));
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    const unsigned int c = map_->InsertLayerAt(5, nullptr, EXTENSION_UPDATA_BOUND, 0, CVString("c"));
    EXPECT_EQ(map_->GetLayerPos(c), 2);  // past the end: appended
    // A negative position is refused, and the handle answered is 0.
    EXPECT_EQ(map_->InsertLayerAt(-1, nullptr, EXTENSION_UPDATA_BOUND, 0, CVString("d")), 0u);
    const unsigned int e = map_->InsertLayerAt(0, nullptr, EXTENSION_UPDATA_BOUND, 0, CVString("e"));
    EXPECT_EQ(map_->GetLayerPos(e), 0);
    EXPECT_EQ(map_->GetLayerPos(a), 1);
    // Removal answers 1 once; after that the handle is unknown, so it answers -1 and its position
    // is -1.
    EXPECT_EQ(map_->RemoveLayer(a), 1);
    EXPECT_EQ(map_->RemoveLayer(a), -1);
    EXPECT_EQ(map_->GetLayerPos(a), -1);
    // A new layer is shown; a handle that is no longer listed reports 0.
    EXPECT_EQ(map_->LayersIsShow(b), 1);
    map_->ShowLayers(b, 0);
    EXPECT_EQ(map_->LayersIsShow(b), 0);
    EXPECT_EQ(map_->LayersIsShow(a), 0);

    // A drag without speed leaves the map where it is (an animation of an
    // earlier step, still running on a slow machine, is ended first).
    map_->StopAnimation();
    const CMapStatus before = map_->GetMapStatus();
    map_->DragMap(CVPoint(10, 10), CVPoint(200, 300), 0, 300);
    const CMapStatus after = map_->GetMapStatus();
    EXPECT_EQ(before.centerptx, after.centerptx);
    EXPECT_EQ(before.centerpty, after.centerpty);
    EXPECT_EQ(before.level, after.level);
    EXPECT_EQ(map_->IsRunning(), 0);
    // A nonzero speed starts an animation, which must be stopped before the next step reads the
    // status.
    map_->DragMap(CVPoint(10, 10), CVPoint(200, 300), 800, 300);
    EXPECT_EQ(map_->IsRunning(), 1);  // a fling
    map_->StopAnimation();
    // The call is forwarded to the traffic layer, whose double stores 3 * 1000 + 4.
    EXPECT_EQ(map_->SetItsPreTime(3, 4), 1);
    EXPECT_EQ(g_traffic->preTime, 3004);
}

TEST_F(GMapControlTest, MessageMarksAndRecordCommands) {
    // With traffic hidden, code 21 marks nothing; once traffic is shown again below, the same code
    // marks it.
    g_traffic->Show(0);
    struct {
        unsigned int id;
        unsigned int code;
        int answer;
        PaintLayer* marked;
    } cases[] = {{65289, 21, 1, nullptr},
                 {65289, 31, 1, g_satellite},
                 {65289, 11, 1, g_base},
                 {65289, 13, 0, nullptr},
                 {39, 21, 0, nullptr}};
    for (const auto& c : cases) {
        // The marks are cleared before each case so that only the current Update is counted.
        for (PaintLayer* l : {g_base, g_satellite, g_traffic}) l->m_iReloadReason.store(0);
        EXPECT_EQ(map_->Update(c.id, c.code, 0), c.answer) << c.code;
        for (PaintLayer* l : {g_base, g_satellite, g_traffic})
            EXPECT_EQ(l->m_iReloadReason.load(), l == c.marked ? 1 : 0) << c.code;
    }
    g_traffic->Show(1);
    EXPECT_EQ(map_->Update(65289, 21, 0), 1);
    EXPECT_EQ(g_traffic->m_iReloadReason.load(), 1);

    CVBundle out;
    map_->OnRecordAdd(101);
    map_->OnRecordStart(102, 1, 2);
    map_->OnRecordSuspend(103, 1, 2);
    map_->OnRecordRemove(104, 1);
    map_->OnRecordReload(105, 1);
    map_->OnRecordGetAll(out);
    map_->OnRecordGetAt(106, out);
    map_->OnRecordImport(107);
    map_->OnHotcityGet(out);
    map_->OnSchcityGet(CVString("abc"), out);
    map_->OnWifilogRecordAdd(108);
    // Pairs of engine command code and recorded argument, in call order. OnRecordGetAll and
    // OnHotcityGet send no argument (-1), OnSchcityGet sends its text ("abc" gives 3), and
    // OnRecordImport's 107 arrives as the pointer value of command 7.
    const std::vector<std::pair<int, long long>> expected = {{0, 101}, {1, 102}, {2, 103}, {3, 104}, {4, 105}, {5, -1},
                                                             {6, 106}, {7, 107}, {12, -1}, {13, 3},  {17, 108}};
    ASSERT_EQ(g_engine->calls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(g_engine->calls[i].code, expected[i].first) << i;
        EXPECT_EQ(g_engine->calls[i].argument, expected[i].second) << i;
    }
}

TEST_F(GMapControlTest, FramesGoToTheAttachedContextAndToScreenshots) {
    CMapStatus s = map_->GetMapStatus();
    s.winRound = CVRect(0, 0, 50, 40);
    map_->SetMapStatus(s, 0, 0);
    _tamsu_vi::CVDC target;
    target.CreateDC();
    _tamsu_vi::CVBitmap bitmap;
    CVSize size(50, 40);
    bitmap.CreateCompatibleBitmap(size);
    _tamsu_vi::GDIDeleteBitmap(target.SelectObject(&bitmap));
    map_->AttachDC(&target);
    // Only the base layer paints. Checking the first pixel and the last one (row 39, column 49 of
    // 50 x 40) shows that the frame covering the whole window was copied into the attached bitmap.
    g_base->colour = 0xFF0000FFul;
    map_->Draw();
    const auto* px = static_cast<const uint32_t*>(bitmap.GetBits());
    EXPECT_EQ(px[0], 0xFF0000FFu);
    EXPECT_EQ(px[39 * 50 + 49], 0xFF0000FFu);

    const std::string good = ::testing::TempDir() + "gmap_screenshot.png";
    // An older file is removed so that finding the file afterwards proves this run wrote it.
    std::remove(good.c_str());
    CVString path(good.c_str());
    map_->SaveScreenToLocal(path);
    // The screenshot is written during the next Draw, not when it is requested, so the file is
    // checked only after drawing.
    map_->Draw();
    FILE* f = std::fopen(good.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    if (f != nullptr) std::fclose(f);
    CVString bad("/nonexistent-folder/x.png");
    // A folder that does not exist makes the write fail; each screenshot posts message 4000 with 1
    // on success and 0 on failure, and nothing else is posted.
    map_->SaveScreenToLocal(bad);
    map_->Draw();
    const auto posts = Posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0], (PostedMessage{4000, 0, 1}));
    EXPECT_EQ(posts[1], (PostedMessage{4000, 0, 0}));
    target.DeleteDC();
}

TEST_F(GMapControlTest, LoadThreadAsksForFramesOnceAndReportsIdle) {
    // A 2 ms pause lets the load thread make many passes in the sleeps below.
    map_->m_uiLoadPauseMs = 2;
    g_base->reqAnswer = 0;
    // Resuming first posts message 39 with wParam 1.
    map_->OnResume();
    ASSERT_FALSE(Posts().empty());
    EXPECT_EQ(Posts()[0], (PostedMessage{39, 1, 0}));
    CMapStatus s = map_->GetMapStatus();
    s.winRound = CVRect(0, 0, 20, 20);
    map_->SetMapStatus(s, 0, 0);
    _tamsu_vi::CVDC target;
    // Drawing with no context attached still counts as a drawn frame and clears the pending
    // request, so fresh news can post again.
    map_->AttachDC(nullptr);
    map_->Draw();  // nothing pending any more
    g_posts.clear();
    g_base->reqAnswer = 1;  // every pass now brings news
    // The sleep spans many passes that all bring news, yet only one message is expected, because
    // further requests wait until a frame is drawn.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto posts = Posts();
    ASSERT_EQ(posts.size(), 1u);  // once until a frame is drawn
    EXPECT_EQ(posts[0], (PostedMessage{39, 1, 0}));

    // With no more news, a Draw followed by another after the view clock moves on 1001 brings
    // message 39 with wParam 0.
    g_base->reqAnswer = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    map_->Draw();
    vitest::ViewClock::Advance(1001);
    map_->Draw();
    posts = Posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[1], (PostedMessage{39, 0, 0}));
    // Pausing posts the same message once; a second pause adds nothing.
    map_->OnPause();
    map_->OnPause();  // already paused: nothing more
    posts = Posts();
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[2], (PostedMessage{39, 0, 0}));
}

TEST_F(GMapControlTest, InitStartsTheEngineThenTheStylesAndHandsThemOut) {
    const unsigned int handle = map_->AddLayer(nullptr, EXTENSION_UPDATA_BOUND, 0, CVString("a"));
    ASSERT_NE(handle, 0u);
    PaintLayer* extension = g_none;
    extension->m_pStyle = nullptr;  // given again by a successful Init
    auto init = [&] {
        return map_->Init(CVString("cfg/"), CVString("vmp/"), CVString("tmp/"), CVString("past/"), CVString("path"),
                          CVString("style/"), CVSize(480, 800), 1, 2, 3, 4, 1.5f);
    };
    // The double cast reaches the pointer that the layers store as their data engine, so the two
    // can be compared.
    auto* engine = reinterpret_cast<IVMapDataengineInterface*>(static_cast<IVGMapDataengineInterface*>(g_engine));
    // Each step that fails answers 0 and stops there.
    g_engine->initAnswer = 0;
    // When the engine's Init fails, no style pack is opened and the map layers never get the
    // engine.
    EXPECT_EQ(0, init());
    EXPECT_TRUE(g_style->packs.empty());
    EXPECT_NE(g_base->m_pDataEngine, engine);
    g_engine->initAnswer = 1;
    g_style->packAnswer = 0;
    // When the pack fails, the engine has already been handed to all three map layers, but the
    // extension resources are never loaded.
    EXPECT_EQ(0, init());
    EXPECT_EQ(g_style->extensionLoads, 0);
    for (PaintLayer* l : {g_base, g_traffic, g_satellite}) EXPECT_EQ(l->m_pDataEngine, engine);
    g_style->packAnswer = 1;
    g_style->extensionAnswer = 0;
    // When the extension resources fail, the extension layer gets no style; only a full success
    // hands it out.
    EXPECT_EQ(0, init());
    EXPECT_EQ(extension->m_pStyle, nullptr);
    g_style->extensionAnswer = 1;
    EXPECT_EQ(1, init());
    EXPECT_EQ(extension->m_pStyle, static_cast<IVStyleInterface*>(g_style));

    // All four calls reached the engine; the last one's texts and numbers are checked, with 1.5f
    // recorded as 15.
    ASSERT_EQ(g_engine->inits.size(), 4u);
    const char* texts[5] = {"cfg/", "vmp/", "tmp/", "past/", "path"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(g_engine->inits[3][i].Compare(CVString(texts[i])), 0) << i;
    EXPECT_EQ(g_engine->initNumbers, (std::vector<long long>{480, 800, 1, 2, 3, 4, 15}));
    // Three packs, because the first call stopped before opening any, and each is opened with the
    // style folder.
    ASSERT_EQ(g_style->packs.size(), 3u);
    EXPECT_EQ(g_style->packs[2].Compare(CVString("style/")), 0);
}

TEST_F(GMapControlTest, NearestObjectOfOneLayerOrTheFirstThatIsNear) {
    std::vector<unsigned int> handles;
    std::vector<PaintLayer*> layers;
    // Nothing; a find without distance (-1); one at 5; one at 7.
    const int answers[4][2] = {{0, 0}, {1, -1}, {1, 5}, {1, 7}};
    // Each pass adds an extension layer and scripts the new instance with one row of answers.
    for (int i = 0; i < 4; ++i) {
        handles.push_back(map_->AddLayer(nullptr, EXTENSION_UPDATA_BOUND, 0, CVString("n")));
        ASSERT_NE(handles.back(), 0u);
        layers.push_back(g_none);
        g_none->nearAnswer = answers[i][0];
        g_none->nearDis = answers[i][1];
        g_none->nearWho = i;
    }
    // Level 15 around (1000000, 2000000) on 500 x 500: 8 units a pixel.
    CVPoint at(260, 230);
    CVBundle out;
    // Handle 0 asks the layers in order. Layer 0 finds nothing and layer 1 finds with no distance,
    // so the search goes on; layer 2 answers at distance 5, so its "who" of 2 is returned. The
    // point (260, 230) is 10 pixels right of and 20 above the centre (250, 250), which gives
    // (1000080, 2000160) in map units.
    EXPECT_EQ(1, map_->GetNearlyObjID(0, at, out, 30));
    EXPECT_EQ(out.GetInt(CVString("who")), 2);
    EXPECT_EQ(layers[0]->asked, (std::vector<std::vector<long long>>{{1000080, 2000160, 30}}));
    EXPECT_TRUE(layers[3]->asked.empty());  // the search stopped before it

    // A listed handle asks that layer alone and answers for it.
    CVBundle own;
    EXPECT_EQ(1, map_->GetNearlyObjID(handles[3], at, own, 30));
    EXPECT_EQ(own.GetInt(CVString("who")), 3);
    // Layer 0 was asked only by the first search, not by the one with a handle.
    EXPECT_EQ(layers[0]->asked.size(), 1u);

    // Only finds without distance: the last is copied, the answer is 0.
    layers[2]->nearAnswer = 0;
    layers[3]->nearAnswer = 0;
    CVBundle none;
    EXPECT_EQ(0, map_->GetNearlyObjID(0, at, none, 30));
    EXPECT_EQ(none.GetInt(CVString("who")), 1);
    EXPECT_EQ(none.GetInt(CVString("dis")), -1);
}

TEST_F(GMapControlTest, ResetImageResReloadsTheMapAndForgetsOtherLayersTextures) {
    const unsigned int handle = map_->AddLayer(nullptr, EXTENSION_UPDATA_BOUND, 0, CVString("a"));
    ASSERT_NE(handle, 0u);
    PaintLayer* extension = g_none;
    CVString key("mark");
    std::vector<PaintLayer*> all = {g_base, g_satellite, g_traffic, extension};
    // Each layer gets a 4 x 4 record under the same key, marked as uploaded, and has its reload
    // mark cleared so that only ResetImageRes can set it.
    for (PaintLayer* l : all) {
        tagImageRes sizes;
        sizes.width = sizes.height = sizes.textureWidth = sizes.textureHeight = 4;
        tagImageTextrueRes* record = l->AddImageToGroup(key, &sizes);
        ASSERT_NE(record, nullptr);
        record->glName = 77;  // as if uploaded
        l->m_iReloadReason.store(0);
    }
    map_->ResetImageRes();
    // The base and satellite maps are cleared and loaded again; the
    // traffic and extension layers keep their data and forget their names.
    for (PaintLayer* l : {g_base, g_satellite}) {
        EXPECT_EQ(l->cleared, 1);
        EXPECT_EQ(l->m_iReloadReason.load(), EXTENSION_UPDATA_DIRTY);
    }
    for (PaintLayer* l : {g_traffic, extension}) {
        EXPECT_EQ(l->cleared, 0);
        EXPECT_EQ(l->m_iReloadReason.load(), 0);
        EXPECT_EQ(l->GetImageFromGroup(key)->glName, 0u);
    }
    // No GL here: no layer may delete the pretended name.
    for (PaintLayer* l : all) l->GetImageFromGroup(key)->glName = 0;
}

}  // namespace
