// The street-view popup on GL ES 1.1 with the manual clock: reading the
// matched-point answer, one description request per still position, the
// compulsory reload after the answer arrived and its message, the marks
// placed one above the other, the click on the road-name bubble, and the
// frame with the cross, the indicator and the stretched bubble.
#include <GLES/gl.h>

#include <functional>
#include <string>
#include <vector>

#include "Gles1Test.h"
#include "PostedMessages.h"
#include "StreetFakes.h"
#include "com/gdi/bgl/VBGL.h"
#include "view/VMapClock.h"
#include "view/VStreetPopupLayer.h"
#include "vos/VMsg.h"

namespace {

using namespace _tamsu_framework;
using vitest::PostedMessage;

// The map centre of every status; the hit tests turn offsets from it into screen pixels around the
// middle of the 400 x 300 surface, (200, 150).
constexpr double kCx = 12958000;
constexpr double kCy = 4825000;
constexpr uint32_t kRed = 0xFF0000FFu;  // r in the lowest byte
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFFFF0000u;
// Width in pixels the style gives each character; the bubble widths below come out as characters
// times 8 plus 16, e.g. "ABC > " is 6 x 8 + 16 = 64.
constexpr int kFont = 8;

using vitest::Posted;

// Turns the layer's UTF-16 text into UTF-8 so it can be compared with the narrow literals in the
// expectations. Each code unit is encoded on its own: below 0x80 one byte, below 0x800 two bytes,
// otherwise three.
std::string Text(const CVString& s) {
    std::u16string u;
    for (int i = 0; i < s.GetLength(); ++i) u += static_cast<char16_t>(s.GetAt(i));
    std::string out;
    for (char16_t c : u) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Builds a matched-point answer with X and Y in the answer's own units, a fixed north and move
// direction that later checks look for, and a road name only when one is given.
CVBundle Matched(int x100, int y100, const char16_t* name) {
    CVBundle b;
    b.SetInt(CVString("X"), x100);
    b.SetInt(CVString("Y"), y100);
    b.SetFloat(CVString("NorthDir"), 12.5f);
    b.SetFloat(CVString("MoveDir"), 270.0f);
    if (name != nullptr) b.SetString(CVString("rname"), CVString(reinterpret_cast<const unsigned short*>(name)));
    return b;
}

// ParseSingleData fails with 403 when there is no bundle or no X, and with the bundle's error
// otherwise. An X outranks the error: the 500 case parses with code 0. The digits below a hundred
// are dropped toward zero (1234567 gives 1234500), and a missing or empty name falls back to the
// unnamed-road text.
TEST(StreetPopupParse, SingleAnswers) {
    CVBundle none;
    CVBundle missing;
    missing.SetInt(CVString("error"), 404);
    CVBundle other;
    other.SetInt(CVString("error"), 500);
    other.SetInt(CVString("X"), 1234567);
    const CVBundle named = Matched(1295812345, -482500099, u"中山路");
    const CVBundle unnamed = Matched(100, 200, nullptr);
    const CVBundle blank = Matched(100, 200, u"");
    struct {
        const CVBundle* bundle;
        bool ok;
        int code;
        int x;
        int y;
        const char* text;
    } cases[] = {{nullptr, false, 403, 0, 0, ""},
                 {&none, false, 403, 0, 0, ""},
                 {&missing, false, 404, 0, 0, ""},
                 {&other, true, 0, 1234500, 0, "未命名路段"},
                 {&named, true, 0, 1295812300, -482500000, "中山路"},
                 {&unnamed, true, 0, 100, 200, "未命名路段"},
                 {&blank, true, 0, 100, 200, "未命名路段"}};
    for (const auto& c : cases) {
        CVString text;
        int code = -1;
        _tamsu_vi::_VPoint3 point;
        // A non-zero z shows that a successful parse writes z as 0 rather than leaving it.
        point.z = 7;
        float north = 0;
        float move = 0;
        EXPECT_EQ(CStreetPopupLayer::ParseSingleData(c.bundle, text, code, point, north, move), c.ok) << c.code;
        EXPECT_EQ(code, c.code);
        // A failed parse leaves point and text unchecked.
        if (!c.ok) continue;
        EXPECT_EQ(point.x, c.x);
        EXPECT_EQ(point.y, c.y);
        EXPECT_EQ(point.z, 0);
        EXPECT_EQ(Text(text), c.text);
    }
    // Checked apart from the table: the directions are passed through unchanged.
    CVString text;
    int code = 0;
    _tamsu_vi::_VPoint3 point;
    float north = 0;
    float move = 0;
    ASSERT_TRUE(CStreetPopupLayer::ParseSingleData(&named, text, code, point, north, move));
    EXPECT_FLOAT_EQ(north, 12.5f);
    EXPECT_FLOAT_EQ(move, 270.0f);

    // Long names are cut to twelve characters.
    const CVString twelve(reinterpret_cast<const unsigned short*>(u"一二三四五六七八九十甲乙"));
    const CVString longer(
        reinterpret_cast<const unsigned short*>(u"一二三四五六七八九十甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午"));
    // 27 code units, so each character is one UTF-16 unit and ShownText counts characters.
    ASSERT_EQ(longer.GetLength(), 27);
    EXPECT_EQ(Text(CStreetPopupLayer::ShownText(twelve)), Text(twelve));
    // Past twelve characters only the first twelve are kept, followed by "...".
    EXPECT_EQ(Text(CStreetPopupLayer::ShownText(longer)), Text(twelve) + "...");
}

class StreetPopupLayerTest : public vitest::Gles1SizedTest<400, 300> {
protected:
    // Mark 59 is the red 10 x 10 cross, 57 the green 10 x 30 indicator and 58 the blue 40 x 20
    // bubble frame. The lift and hit-box numbers in the tests follow from these sizes.
    StreetPopupLayerTest()
        : style_({{59, 10, 10, kRed}, {57, 10, 30, kGreen}, {58, 40, 20, kBlue}}, 40, 20, kBlue, 10, 30, 4, 16, kFont) {
    }
    void SetUp() override {
        vitest::Gles1SizedTest<400, 300>::SetUp();
        _tamsu_vi::CVBGL::VBGLInit(nullptr);
        _tamsu_vi::CVBGL::VBGLResize(kWidth, kHeight, 0, 0, 0);
        CVPoint offset(0, 0);
        // The hit tests below rely on this camera: 40 map units above the centre land 40 pixels up
        // the screen.
        _tamsu_vi::CVBGL::SaveMatrix(offset, kWidth, kHeight, 0, 0, 1.0f, 0);
        glClearColor(0, 0, 0, 1);
        Posted().clear();
        // Posts go to the recorder that Posted() reads; TearDown puts the real poster back.
        CStreetPopupLayer::m_pfnPost = vitest::Post;
        void* out = nullptr;
        ASSERT_EQ(V_S_OK, IVStreetPopupFactory::CreateInstance(CVString(VI_STREETPOPUPLAYER_IID), &out));
        layer_ = static_cast<CStreetPopupLayer*>(out);
        layer_->m_pStyle = &style_;
        layer_->m_pDataEngine = &engine_;
        // Reloads on bound changes and after the map has stood still for 500 ms. The tests wait
        // 300 ms (no reload) and then 600 ms (reload).
        layer_->SetDataUpdataType(static_cast<EEXTENSIONUPDATATYPE>(EXTENSION_UPDATA_BOUND | EXTENSION_UPDATA_STILL),
                                  500);
    }
    void TearDown() override {
        // Zero means the test held the last reference.
        EXPECT_EQ(0, layer_->Release());
        CStreetPopupLayer::m_pfnPost = _tamsu_vi::CVMsg::PostMessage;
        vitest::Gles1SizedTest<400, 300>::TearDown();
    }
    CMapStatus Status(double x = kCx, double y = kCy) const {
        CMapStatus s;
        s.level = 18;
        s.centerptx = x;
        s.centerpty = y;
        s.winRound = CVRect(0, 0, kWidth, kHeight);
        return s;
    }
    int Req(const CMapStatus& status) {
        CMapStatus s = status;
        const int answer = layer_->Req(s);
        layer_->m_dataControl.SwitchData(s, 1);  // as the next frame would
        return answer;
    }
    CVArray<tagStreetSPDrawParam>& Shown() {
        return static_cast<CStreetPopupData*>(layer_->m_dataControl.m_pShowData)->m_params;
    }
    void Frame(const CMapStatus& status) {
        // VBGLSetRender takes a callback without captures, so the static pointer carries the
        // capturing draw into it. It points at the local f, and the render callback is cleared
        // before f goes out of scope.
        static std::function<void()>* draw = nullptr;
        CMapStatus s = status;
        std::function<void()> f = [&] { layer_->Draw(s, 0); };
        draw = &f;
        _tamsu_vi::CVBGL::VBGLSetRender([](void*) { (*draw)(); });
        _tamsu_vi::CVBGL::RenderThread(this);
        glFinish();
        _tamsu_vi::CVBGL::VBGLSetRender(nullptr);
    }
    // The colour at screen (x, y) from the top left: 'r', 'g', 'b' or '-'.
    char At(int x, int y) {
        // Pixels are read bottom-up, so y is flipped to count from the top.
        const auto p = gl_.pixel(x, kHeight - 1 - y);
        if (p.r > 200 && p.g < 50 && p.b < 50) return 'r';
        if (p.g > 200 && p.r < 50 && p.b < 50) return 'g';
        if (p.b > 200 && p.r < 50 && p.g < 50) return 'b';
        return '-';
    }
    // Puts a road-name bubble on show through the compulsory reload.
    void ShowRoad(const char16_t* name) {
        // The answer gives coordinates times 100, so the matched point is the map centre itself.
        engine_.ScriptMatched(Matched(static_cast<int>(kCx) * 100, static_cast<int>(kCy) * 100, name));
        // A dirty reload makes the next Req read the scripted answer at once, without waiting for
        // the still delay.
        layer_->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
        ASSERT_EQ(1, Req(Status()));
    }

    vitest::ViewClock clock_;
    vitest::StreetStyle style_;
    vitest::StreetDataEngine engine_;
    CStreetPopupLayer* layer_ = nullptr;
};

TEST_F(StreetPopupLayerTest, OneDescriptionRequestPerStillPosition) {
    ASSERT_EQ(1, Req(Status()));
    // The first pass after a move shows only the cross and the indicator; the indicator is stamped
    // with the current tick.
    ASSERT_EQ(Shown().GetSize(), 2);  // a fresh cross and indicator, nothing asked yet
    EXPECT_EQ(Shown()[0].kind, kStreetPopupCross);
    EXPECT_EQ(Shown()[1].kind, kStreetPopupIndicator);
    EXPECT_EQ(VMapGetTickCount() - Shown()[1].tick, 0u);
    vitest::ViewClock::Advance(300);
    // 300 ms is inside the 500 ms still delay: no reload and no request.
    EXPECT_EQ(0, Req(Status()));
    EXPECT_TRUE(engine_.Descriptions().empty());

    vitest::ViewClock::Advance(300);  // still for more than 500 ms
    // 600 ms of stillness: this pass sends the one description request.
    ASSERT_EQ(1, Req(Status()));
    for (int pass = 0; pass < 2; ++pass) {
        vitest::ViewClock::Advance(1000);
        EXPECT_EQ(0, Req(Status()));
    }
    const std::vector<CVBundle> asked = engine_.Descriptions();
    ASSERT_EQ(asked.size(), 1u);
    struct {
        const char* key;
        int value;
    } keys[] = {{"x", static_cast<int>(kCx)},
                {"y", static_cast<int>(kCy)},
                {"z", 0},
                {"l", 18},
                {"getTopo", 1},
                {"request", 1}};
    for (const auto& k : keys) EXPECT_EQ(asked[0].GetInt(CVString(k.key)), k.value) << k.key;
    ASSERT_EQ(Shown().GetSize(), 3);
    EXPECT_EQ(Text(Shown()[2].text), "正在查询街景...");
    // At the request time a bubble is shown whose tick is set 500 ms back. The two 1000 ms passes
    // since then make the difference 2500.
    EXPECT_EQ(VMapGetTickCount() - Shown()[2].tick, 2000u + 500u);  // settled: dated back
    CVString key;
    layer_->GetCurReqKey(key);
    // The request key is x_y_z of the still position.
    EXPECT_EQ(Text(key), std::to_string(static_cast<int>(kCx)) + "_" + std::to_string(static_cast<int>(kCy)) + "_0");

    // A move starts over: fresh marks until the map stands still again.
    ASSERT_EQ(1, Req(Status(kCx + 40, kCy)));
    EXPECT_EQ(Shown().GetSize(), 2);
    layer_->GetCurReqKey(key);
    EXPECT_TRUE(key.IsEmpty());
    // Once the new position has been still past 500 ms, it gets its own request.
    vitest::ViewClock::Advance(501);
    ASSERT_EQ(1, Req(Status(kCx + 40, kCy)));
    EXPECT_EQ(engine_.Descriptions().size(), 2u);
}

TEST_F(StreetPopupLayerTest, CompulsoryReloadShowsTheRoadOrReportsTheFailure) {
    ShowRoad(u"中山路");
    ASSERT_EQ(Shown().GetSize(), 3);
    EXPECT_EQ(Text(Shown()[2].text), "中山路");
    ASSERT_EQ(Posted().size(), 1u);
    // A named answer from a dirty reload posts 65289 / 68 with code 0.
    EXPECT_EQ(Posted()[0], (PostedMessage{65289, 68, 0}));

    // A missing point: no bubble, and news only for someone who asked.
    CVBundle missing;
    missing.SetInt(CVString("error"), 404);
    engine_.ScriptMatched(missing);
    Posted().clear();
    layer_->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
    ASSERT_EQ(1, Req(Status()));
    EXPECT_EQ(Shown().GetSize(), 2);
    // Without a request key, a 404 answer clears the bubble silently.
    EXPECT_TRUE(Posted().empty());

    vitest::ViewClock::Advance(600);
    ASSERT_EQ(1, Req(Status(kCx + 5, kCy)));
    vitest::ViewClock::Advance(600);
    // The second 600 ms wait makes the position still and sets a key, so the next failure is
    // reported with its 404.
    ASSERT_EQ(1, Req(Status(kCx + 5, kCy)));  // the request: a key exists now
    layer_->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
    ASSERT_EQ(1, Req(Status(kCx + 5, kCy)));
    EXPECT_EQ(Shown().GetSize(), 2);
    ASSERT_EQ(Posted().size(), 1u);
    EXPECT_EQ(Posted()[0], (PostedMessage{65289, 68, 404}));
}

TEST_F(StreetPopupLayerTest, ArrivingAtTheMatchedPointNamesTheRoad) {
    engine_.ScriptMatched(Matched(100000000, 200000000, u"长安街"));
    // The key names the position the status goes to, at one hundredth of the answer's coordinates.
    // Arriving there reads the matched answer once.
    CVString matched("1000000_2000000_0");
    layer_->SetCurReqKey(matched);
    ASSERT_EQ(1, Req(Status(1000000, 2000000)));
    ASSERT_EQ(Shown().GetSize(), 3);
    EXPECT_EQ(Text(Shown()[2].text), "长安街");
    EXPECT_EQ(engine_.MatchedAsks(), 1);
    // Standing there asks nothing more.
    vitest::ViewClock::Advance(2000);
    // Standing at a matched position sends no description request, however long it stays.
    EXPECT_EQ(0, Req(Status(1000000, 2000000)));
    EXPECT_TRUE(engine_.Descriptions().empty());
}

TEST_F(StreetPopupLayerTest, MarksStandOnEachOtherAndTheBubbleAnswersClicks) {
    ShowRoad(u"ABC");
    ASSERT_EQ(Shown().GetSize(), 3);
    // Cross 10 high, indicator 30, bubble 20: the indicator stands on the
    // centre, the bubble on the indicator.
    EXPECT_EQ(Shown()[0].lift, 5);
    EXPECT_EQ(Shown()[1].lift, 15);
    EXPECT_EQ(Shown()[2].lift, 40);
    const tagStreetSPDrawParam& bubble = Shown()[2];
    // "ABC > " is 6 characters: 8 x 8 pixels wide around the centre.
    EXPECT_EQ(bubble.hitLeft, 200 - 32);
    EXPECT_EQ(bubble.hitRight, 200 + 32);
    EXPECT_EQ(bubble.hitTop, 150 - 20 - 30);
    EXPECT_EQ(bubble.hitBottom, 150 - 30);

    // Map y grows up: 40 units above the centre is 40 pixels up the screen.
    CVBundle result;
    // kCx + 20, kCy + 40 is screen (220, 110), inside the bubble's box.
    CVPoint onBubble(static_cast<long>(kCx) + 20, static_cast<long>(kCy) + 40);
    ASSERT_EQ(1, layer_->GetNearlyObjID(result, onBubble, 0));
    CVArray<CVBundle>* dataset = result.GetBundleArray(CVString("dataset"));
    ASSERT_NE(dataset, nullptr);
    ASSERT_EQ(dataset->GetSize(), 1);
    CVBundle& hit = (*dataset)[0];
    EXPECT_EQ(hit.GetInt(CVString("ty")), 20);
    // The point reported is the matched one from the answer, not the clicked one, and its distance
    // is 0.
    EXPECT_EQ(hit.GetInt(CVString("dis")), 0);
    EXPECT_EQ(hit.GetInt(CVString("matchptx")), static_cast<int>(kCx));
    EXPECT_EQ(hit.GetInt(CVString("matchpty")), static_cast<int>(kCy));
    EXPECT_EQ(hit.GetInt(CVString("matchptz")), 0);
    EXPECT_FLOAT_EQ(hit.GetFloat(CVString("NorthDir")), 12.5f);
    EXPECT_FLOAT_EQ(hit.GetFloat(CVString("MoveDir")), 270.0f);

    CVBundle beside;
    // Screen x 300 lies outside 168..232: the call still answers 1 but adds no dataset.
    CVPoint off(static_cast<long>(kCx) + 100, static_cast<long>(kCy) + 40);
    EXPECT_EQ(1, layer_->GetNearlyObjID(beside, off, 0));
    EXPECT_FALSE(beside.ContainsKey(CVString("dataset")));
    CVPoint offScreen(static_cast<long>(kCx) + 5000, static_cast<long>(kCy));
    // 5000 units off the centre is off screen, and the call answers 0.
    EXPECT_EQ(0, layer_->GetNearlyObjID(beside, offScreen, 0));

    // The bubble of a request still running reports nothing.
    vitest::ViewClock::Advance(600);
    ASSERT_EQ(1, Req(Status(kCx, kCy + 1)));
    vitest::ViewClock::Advance(600);
    // The still move starts a new request, and the bubble shows the querying text until the answer
    // arrives.
    ASSERT_EQ(1, Req(Status(kCx, kCy + 1)));
    ASSERT_EQ(Text(Shown()[2].text), "正在查询街景...");
    CVBundle querying;
    EXPECT_EQ(1, layer_->GetNearlyObjID(querying, onBubble, 0));
    EXPECT_FALSE(querying.ContainsKey(CVString("dataset")));
}

TEST_F(StreetPopupLayerTest, FrameShowsCrossIndicatorAndStretchedBubble) {
    // 27 characters are drawn as 12 and "...": 15 x 8 + 2 x 8 = 136 wide.
    ShowRoad(u"一二三四五六七八九十甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午");
    glClear(GL_COLOR_BUFFER_BIT);
    Frame(Status());
    gl_.writePng("street_popup_bubble");
    EXPECT_EQ(At(200, 152), 'r');  // the cross at the centre
    EXPECT_EQ(At(200, 140), 'g');  // the indicator above it
    EXPECT_EQ(At(200, 122), 'g');
    EXPECT_EQ(At(200, 110), 'b');  // the bubble above the indicator, centred
    for (int x : {200 - 66, 200 + 65}) EXPECT_EQ(At(x, 110), 'b') << x;
    for (int x : {200 - 70, 200 + 69}) EXPECT_EQ(At(x, 110), '-') << x;

    // Twelve characters whole: 12 x 8 + 16 = 112 wide.
    ShowRoad(u"一二三四五六七八九十甲乙");
    glClear(GL_COLOR_BUFFER_BIT);
    Frame(Status());
    for (int x : {200 - 54, 200 + 53}) EXPECT_EQ(At(x, 110), 'b') << x;
    for (int x : {200 - 58, 200 + 57}) EXPECT_EQ(At(x, 110), '-') << x;

    // A fresh indicator stands 9 pixels higher.
    ASSERT_EQ(1, Req(Status(kCx + 1, kCy)));
    glClear(GL_COLOR_BUFFER_BIT);
    Frame(Status(kCx + 1, kCy));
    EXPECT_EQ(At(200, 152), 'r');
    EXPECT_EQ(At(200, 115), 'g');
    EXPECT_EQ(At(200, 143), '-');

    // Without a stretchable frame there is no bubble.
    style_.FixFrame();
    ShowRoad(u"ABC");
    glClear(GL_COLOR_BUFFER_BIT);
    Frame(Status());
    EXPECT_EQ(At(200, 110), '-');
    EXPECT_EQ(At(200, 140), 'g');
}

}  // namespace
