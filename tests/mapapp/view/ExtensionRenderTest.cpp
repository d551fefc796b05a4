// The overlay layer drawing on GL ES 1.1: bands at the style's width at two
// levels, the focused line in its focus colour, icon placement by "align"
// with the hit regions that follow it, directional icons on a rotated map
// and what each pass draws.
#include <GLES/gl.h>

#include <vector>

#include "ExtFixtures.h"
#include "Gles1Test.h"
#include "NaviFixtures.h"
#include "com/gdi/bgl/VBGL.h"
#include "view/VExtensionLayer.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::_VPoint;
using vitest::ExtElement;

constexpr int kCx = 100000;  // map units
constexpr int kCy = 50000;
constexpr uint32_t kBlue = 0xFFFF0000u;
constexpr uint32_t kYellow = 0xFF00FFFFu;
constexpr uint32_t kRed = 0xFF0000FFu;

class ExtensionRenderTest : public vitest::Gles1SizedTest<400, 200> {
protected:
    void SetUp() override {
        vitest::Gles1SizedTest<400, 200>::SetUp();
        _tamsu_vi::CVBGL::VBGLInit(nullptr);
        _tamsu_vi::CVBGL::VBGLResize(kWidth, kHeight, 0, 0, 0);
        glClearColor(0, 0, 0, 1);
        const std::vector<uint8_t> white(8 * 8 * 4, 255);
        glGenTextures(1, &road_);
        glBindTexture(GL_TEXTURE_2D, road_);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
        CExtensionLayer::m_uiRoadTexture.store(road_);
        style_.AddLine(69, kBlue, 6);
        style_.AddLine(71, kYellow, 6);
        style_.AddPoint(20, "ResultIcon", 16, 16, kRed);
        style_.AddPoint(27, "ResultArrow", 8, 24, kRed);
        style_.AddRouteStyles();  // textured white 100 / 101, 8 px
        vitest::ScriptedLayerData::Reset();
        layer_ = new CExtensionLayer;
        layer_->m_pStyle = &style_;
        layer_->m_bClickable = 1;
        layer_->SetDataCallBackFunc(vitest::ScriptedLayerData::Callback());
    }
    void TearDown() override {
        delete layer_;
        CExtensionLayer::m_uiRoadTexture.store(0);
        glDeleteTextures(1, &road_);
        vitest::ScriptedLayerData::Reset();
        vitest::Gles1SizedTest<400, 200>::TearDown();
    }
    CMapStatus Status(float level, float rotation = 0) const {
        CMapStatus s;
        s.level = level;
        s.rotation = rotation;
        s.centerptx = kCx;
        s.centerpty = kCy;
        s.winRound = CVRect(0, kHeight, kWidth, 0);
        return s;
    }
    void Load(const std::vector<ExtElement>& elements, float level = 17) {
        vitest::ScriptedLayerData::Answer(vitest::ExtAnswer(elements));
        layer_->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
        CMapStatus s = Status(level);
        ASSERT_EQ(1, layer_->Req(s));
        layer_->m_lastStatus = s;
    }
    int Frame(float level, DRAW_TYPE type = 0, float rotation = 0) {
        return vitest::DrawLayerFrame(*layer_, Status(level, rotation), kWidth, kHeight, type);
    }
    // The pixel at screen point (x, y), y down.
    vitest::Rgba At(int x, int y) { return gl_.pixel(x, kHeight - 1 - y); }
    bool Background(int x, int y) {
        const vitest::Rgba p = At(x, y);
        return p.r < 16 && p.g < 16 && p.b < 16;
    }
    bool Red(int x, int y) {
        const vitest::Rgba p = At(x, y);
        return p.r > 200 && p.g < 40 && p.b < 40;
    }
    int BandHeight(int x) {
        int rows = 0;
        for (int y = 0; y < kHeight; ++y) rows += Background(x, y) ? 0 : 1;
        return rows;
    }
    // A straight line across the whole screen at the centre row.
    static ExtElement Across(int nst, int fst) {
        return ExtElement::Line({_VPoint{kCx - 2000, kCy}, _VPoint{kCx + 2000, kCy}}, 0, nst, fst);
    }

    vitest::TableStyle style_;
    CExtensionLayer* layer_ = nullptr;
    GLuint road_ = 0;
};

TEST_F(ExtensionRenderTest, BandsKeepTheStyleWidthAtEveryLevel) {
    const struct {
        int nst;
        int width;
        const char* png;
    } lines[] = {{69, 6, "ext_plain_band"}, {100, 8, "ext_textured_band"}};
    for (const auto& l : lines) {
        Load({Across(l.nst, l.nst == 100 ? 101 : 71)}, 17);
        for (float level : {17.0f, 16.0f}) {
            Frame(level);  // a level change rebuilds the strips at this frame
            EXPECT_EQ(static_cast<int>(level),
                      static_cast<CExtensionData*>(layer_->m_dataControl.m_pShowData)->m_iLevel);
            if (level == 16.0f) gl_.writePng(l.png);
            for (int x : {40, 200, 360}) {
                EXPECT_NEAR(l.width, BandHeight(x), 1) << l.nst << " at level " << level << ", x " << x;
                const vitest::Rgba p = At(x, kHeight / 2);
                const bool coloured = l.nst == 69 ? p.b > 200 && p.r < 40 : p.r > 200 && p.g > 200 && p.b > 200;
                EXPECT_TRUE(coloured) << "in the style's colour or the white texture, x " << x;
            }
        }
    }
}

TEST_F(ExtensionRenderTest, AFocusedLineShowsInItsFocusColour) {
    Load({Across(69, 71), ExtElement::Point(kCx + 200, kCy + 60, 1, 20)});
    const int mid = kHeight / 2;
    const struct {
        unsigned long index;
        bool yellow;
    } steps[] = {{0, true}, {2, false}, {0, true}};
    Frame(17);
    EXPECT_GT(At(200, mid).b, 200) << "unfocused: the normal colour";
    for (const auto& step : steps) {
        CVBundle out;
        layer_->SetFocus(step.index, 1, out);
        Frame(17);
        const vitest::Rgba p = At(200, mid);
        if (step.yellow) {
            gl_.writePng("ext_focused_line");
            EXPECT_TRUE(p.r > 200 && p.g > 200 && p.b < 40) << "focused";
            EXPECT_NEAR(6, BandHeight(200), 1);
        } else {
            EXPECT_TRUE(p.b > 200 && p.r < 40) << "the focus cleared by the element count";
        }
    }
}

TEST_F(ExtensionRenderTest, IconsArePlacedByAlignAndHitWhereTheyAreDrawn) {
    // A 16 x 16 icon at the screen centre (200, 100); rows are screen rows.
    const struct {
        int align;
        int of;
        int top;  // first and last coloured row
        int bottom;
        int hitOffset;
    } cases[] = {
        {ExtElement::kAbsent, 0, 92, 107, 0},  // centred
        {1, 0, 100, 115, 8},                   // below the point
        {2, 0, 84, 99, -8},                    // above the point
        {7, 40, 104, 119, 12},                 // from of / 2 below: rows 4 to 20 below
    };
    for (const auto& c : cases) {
        ExtElement e = ExtElement::Point(kCx, kCy, 0, 20);
        e.align = c.align;
        e.of = c.of;
        Load({e});
        Frame(17);
        for (int y = 70; y < 130; ++y)
            EXPECT_EQ(y >= c.top && y <= c.bottom, Red(200, y)) << "align " << c.align << ", row " << y;
        const CExtensionData& shown = *static_cast<CExtensionData*>(layer_->m_dataControl.m_pShowData);
        EXPECT_EQ(c.hitOffset, shown.m_elements3D.m_elements[0].m_attr.m_iHitOffset) << c.align;

        // Hits are measured on the screen from the icon's centre; at level
        // 17 two map units make a pixel, so a distance of 12 reaches 6 px.
        const int centreRow = (c.top + c.bottom + 1) / 2;
        const struct {
            int dy;  // screen rows from the icon's centre
            int hit;
        } taps[] = {{0, 1}, {5, 1}, {-5, 1}, {8, 0}, {-8, 0}};
        for (const auto& t : taps) {
            const int row = centreRow + t.dy;
            // Screen row to map y: one row down is two map units less.
            CVPoint at(kCx, kCy - 2 * (row - kHeight / 2));
            CVBundle out;
            EXPECT_EQ(t.hit, layer_->GetNearlyObjID(out, at, 12)) << "align " << c.align << ", row " << row;
        }
    }
    gl_.writePng("ext_icon_align");
}

TEST_F(ExtensionRenderTest, DirectionalIconsTurnOnTheMapAndMinusOneStaysUpright) {
    // A tall 8 x 24 icon, "ty" 8, on a map rotated by 30 degrees: "dir" 90
    // turns it by 300 degrees, so its top end points up and to the right.
    const struct {
        int dir;
        bool turned;
    } cases[] = {{90, true}, {-1, false}};
    for (const auto& c : cases) {
        ExtElement e = ExtElement::Point(kCx, kCy, 0, 27);
        e.ty = 8;
        e.dir = c.dir;
        Load({e});
        Frame(17, 0, 30.0f);
        if (c.turned) gl_.writePng("ext_icon_turned");
        // Along the turned axis: 10 px at 30 degrees above the horizontal.
        EXPECT_EQ(c.turned, Red(200 + 9, 100 - 5)) << c.dir;
        EXPECT_EQ(c.turned, Red(200 - 9, 100 + 5)) << c.dir;
        // Straight above: only the upright icon.
        EXPECT_EQ(!c.turned, Red(200, 100 - 10)) << c.dir;
    }
}

TEST_F(ExtensionRenderTest, PassesSplitLinesFromPoints) {
    // The line along the centre row, the icon 40 px above it.
    Load({Across(69, 71), ExtElement::Point(kCx + 100, kCy + 80, 1, 20)});
    const struct {
        DRAW_TYPE pass;
        bool line;
        bool icon;
    } passes[] = {{0, true, true}, {1, true, false}, {2, false, true}};
    for (const auto& p : passes) {
        Frame(17, p.pass);
        EXPECT_EQ(p.line, At(100, 100).b > 200) << "pass " << p.pass;
        EXPECT_EQ(p.icon, Red(250, 60)) << "pass " << p.pass;
    }
}

}  // namespace
