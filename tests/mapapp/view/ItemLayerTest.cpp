// The item layers on GL ES 1.1: items standing on or centred on their
// anchors with hits exactly there, the middle region for taps and all three
// for presses, the tapped item drawn on top until the next hand-over, and
// images shared by index.
#include <GLES/gl.h>

#include <vector>

#include "ExtFixtures.h"
#include "Gles1Test.h"
#include "MapViewFakes.h"
#include "com/gdi/bgl/VBGL.h"
#include "view/VItemLayer.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;

// The layer maps 2 map units to one screen pixel, as MapAt shows, so these are the map coordinates
// of the screen centre.
constexpr int kCx = 100000;  // map units
constexpr int kCy = 50000;

// An item's anchor is the screen centre plus dx pixels, which is kCx + 2 * dx in map units.
struct Item {
    int dx = 0;  // screen pixels from the centre
    int w = 20;
    int h = 50;
    // Bound 2 centres the image on its anchor, and bound 0 stands it on the anchor.
    int bound = 0;
    int iconWidth = 0;
    const char* name = "I";
    // Items with the same index share one image.
    int index = 0;
    uint8_t r = 255, g = 0, b = 0;
};

// Fills an opaque RGBA buffer of w by h pixels. Its address is returned as a double because the
// bundle carries "imgdata" as a double.
double Pixels(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = static_cast<uint8_t*>(_tamsu_vi::CVMem::Allocate(static_cast<size_t>(w) * h * 4, __FILE__, __LINE__));
    for (int i = 0; i < w * h; ++i) {
        p[i * 4] = r;
        p[i * 4 + 1] = g;
        p[i * 4 + 2] = b;
        p[i * 4 + 3] = 255;
    }
    return static_cast<double>(reinterpret_cast<uintptr_t>(p));
}

class ItemLayerTest : public vitest::Gles1SizedTest<200, 200> {
protected:
    // UnInit clears the static item data and image table, so nothing from an earlier test shows
    // here. The attached handle is what Show passes as "itemaddr".
    void SetUp() override {
        vitest::Gles1SizedTest<200, 200>::SetUp();
        _tamsu_vi::CVBGL::VBGLInit(nullptr);
        _tamsu_vi::CVBGL::VBGLResize(kWidth, kHeight, 0, 0, 0);
        glClearColor(0, 0, 0, 1);
        CItemUIDataControl::UnInit();
        layer_ = new CItemLayer;
        layer_->SetTag(CVString("item"));
        layer_->m_bClickable = 1;
        handle_ = CBaseLayer::AttachHandle(layer_);
    }
    // The handle is detached before the layer is deleted, and the static data is cleared again.
    void TearDown() override {
        CBaseLayer::DetachHandle(handle_);
        delete layer_;
        CItemUIDataControl::UnInit();
        vitest::Gles1SizedTest<200, 200>::TearDown();
    }
    static CMapStatus Status() {
        CMapStatus s;
        s.level = 17;
        s.centerptx = kCx;
        s.centerpty = kCy;
        s.winRound = CVRect(0, kHeight, kWidth, 0);
        return s;
    }
    // Adds the set, loads it and draws a frame.
    void Show(const std::vector<Item>& items, const char* extparam = "ext") {
        CVBundle set;
        CVArray<CVBundle> list;
        for (const Item& i : items) {
            CVBundle b;
            b.SetDouble(CVString("imgdata"), Pixels(i.w, i.h, i.r, i.g, i.b));
            b.SetInt(CVString("x"), kCx + 2 * i.dx);
            b.SetInt(CVString("y"), kCy);
            b.SetInt(CVString("w"), i.w);
            b.SetInt(CVString("h"), i.h);
            b.SetInt(CVString("bound"), i.bound);
            b.SetInt(CVString("iconwidth"), i.iconWidth);
            b.SetString(CVString("name"), CVString(i.name));
            b.SetInt(CVString("imgindex"), i.index);
            list.Add(b);
        }
        set.SetBundleArray(CVString("itemdatas"), list);
        set.SetInt(CVString("itemaddr"), static_cast<int>(handle_));
        set.SetString(CVString("extparam"), CVString(extparam));
        ASSERT_EQ(1, layer_->AddItemData(set));
        layer_->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
        CMapStatus s = Status();
        ASSERT_EQ(1, layer_->Req(s));
        layer_->m_lastStatus = s;
        Frame();
    }
    void Frame() { vitest::DrawLayerFrame(*layer_, Status(), kWidth, kHeight); }
    // GL counts pixel rows from the bottom. At takes rows from the top, as the hit tests do.
    vitest::Rgba At(int x, int y) { return gl_.pixel(x, kHeight - 1 - y); }
    // Each pixel is 2 map units, and the y axis points up. For example, pixel (95, 75) maps to
    // (kCx - 10, kCy + 50).
    CVPoint MapAt(int x, int y) { return CVPoint(kCx + 2 * (x - kWidth / 2), kCy - 2 * (y - kHeight / 2)); }
    // Taps are hit-tested in map units, while presses use screen pixels.
    int Tap(int x, int y, CVBundle* out = nullptr) {
        CVBundle local;
        CVPoint at = MapAt(x, y);
        return layer_->GetNearlyObjID(out != nullptr ? *out : local, at, 0);
    }
    int Press(int x, int y) {
        CMapStatus s = Status();
        CVPoint at(x, y);
        return layer_->IsPressedOnItem(s, at);
    }

    vitest::ViewClock clock_;
    CItemLayer* layer_ = nullptr;
    unsigned int handle_ = 0;
};

TEST_F(ItemLayerTest, BoundPlacesTheItemAndItsHits) {
    const struct {
        int bound;
        int top, bottom;  // first row in, first row below
    } cases[] = {{2, 75, 125}, {0, 50, 100}};
    for (const auto& c : cases) {
        Item i;
        i.bound = c.bound;
        Show({i});
        if (c.bound == 2) gl_.writePng("item_centred");
        for (int y = 40; y < 140; ++y)
            EXPECT_EQ(y >= c.top && y<c.bottom, At(100, y).r> 200) << "bound " << c.bound << ", row " << y;
        // The first and last rows inside the image hit, and the rows just outside it miss.
        const struct { int y, hit; } taps[] = {{c.top, 1}, {c.bottom - 1, 1}, {c.top - 1, 0}, {c.bottom, 0}};
        for (const auto& t : taps) {
            EXPECT_EQ(t.hit, Tap(100, t.y)) << "bound " << c.bound << ", row " << t.y;
            EXPECT_EQ(t.hit, Press(100, t.y)) << "bound " << c.bound << ", row " << t.y;
        }
    }
}

// A 40-pixel image centred on column 100 spans columns 80 to 119, with iconWidth 10. Column 85
// lies in the left region and column 115 in the right one, while column 125 lies outside the
// image.
TEST_F(ItemLayerTest, TapsTakeTheMiddleRegionPressesAllThree) {
    Item i;
    i.w = 40;
    i.iconWidth = 10;
    Show({i});
    EXPECT_EQ(1, Tap(100, 75));
    EXPECT_EQ(0, Tap(85, 75)) << "the left region";
    EXPECT_EQ(1, Press(85, 75));
    EXPECT_EQ(1, Press(115, 75));
    EXPECT_EQ(0, Press(125, 75));
}

// A covers columns 90 to 109 and B covers 100 to 119, so column 105 shows whichever is drawn last.
// Column 95 lies only in A.
TEST_F(ItemLayerTest, ATappedItemAnswersAndIsDrawnOnTopUntilTheNextHandOver) {
    Item a;
    a.name = "A";
    a.index = 1;
    Item b;
    b.name = "B";
    b.index = 2;
    b.dx = 10;
    b.r = 0;
    b.g = 255;
    Show({a, b}, "set-7");
    EXPECT_GT(At(105, 75).g, 200) << "the later item lies on top";
    CVBundle out;
    ASSERT_EQ(1, Tap(95, 75, &out));
    CVArray<CVBundle>* hits = out.GetBundleArray(CVString("dataset"));
    ASSERT_NE(nullptr, hits);
    const CVBundle& hit = (*hits)[0];
    EXPECT_EQ(25, hit.GetInt(CVString("ty")));
    EXPECT_EQ(0, hit.GetInt(CVString("itemindex")));
    EXPECT_EQ(CVString("A"), *hit.GetString(CVString("tx")));
    // The geo point is the anchor in map units, scaled by 100.
    EXPECT_EQ(vitest::PointJson(kCx * 100, kCy * 100), *hit.GetString(CVString("geo")));
    EXPECT_EQ(CVString("set-7"), *out.GetString(CVString("extparam")));
    Frame();
    gl_.writePng("item_tapped_on_top");
    // After the tap, A is drawn above B, so column 105 turns red.
    EXPECT_GT(At(105, 75).r, 200) << "the tapped item on top";
    EXPECT_LT(At(105, 75).g, 40);
    // The next hand-over forgets it.
    layer_->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
    CMapStatus s = Status();
    ASSERT_EQ(1, layer_->Req(s));
    Frame();
    EXPECT_GT(At(105, 75).g, 200);
}

TEST_F(ItemLayerTest, ItemsShareImagesByIndex) {
    Item a;
    a.name = "A";
    a.dx = -30;
    a.index = 5;
    // B copies A's index 5, so B's blue buffer is never shown. The image table holds a single
    // entry.
    Item b = a;
    b.name = "B";
    b.dx = 30;
    b.r = 0;
    b.b = 255;  // its own buffer is not used
    Show({a, b});
    EXPECT_GT(At(70, 75).r, 200);
    EXPECT_GT(At(130, 75).r, 200) << "the same index shows the first item's image";
    EXPECT_EQ(1u, CItemUIDataControl::m_hashImgRes.size());
    // A new set under the same index keeps showing the earlier image.
    Item c = a;
    c.name = "C";
    c.dx = 0;
    c.r = 0;
    c.g = 255;
    // C also uses index 5, so its green buffer loses to the red image already stored under that
    // index.
    Show({c});
    EXPECT_GT(At(100, 75).r, 200);
    EXPECT_LT(At(100, 75).g, 40);
    // Hiding empties the list and the table.
    layer_->Show(0);
    EXPECT_EQ(0, CItemUIDataControl::PopupData.GetSize());
    EXPECT_TRUE(CItemUIDataControl::m_hashImgRes.empty());
}

TEST_F(ItemLayerTest, ASetWithoutLayerAddsNothingAndAnEmptyListKeepsTheShownItems) {
    Show({Item()});
    // This set has no "itemaddr". AddItemData still returns 1, but the popup list keeps only the
    // one item from Show.
    CVBundle set;
    CVArray<CVBundle> list;
    CVBundle b;
    b.SetDouble(CVString("imgdata"), Pixels(4, 4, 1, 2, 3));
    b.SetInt(CVString("w"), 4);
    b.SetInt(CVString("h"), 4);
    list.Add(b);
    set.SetBundleArray(CVString("itemdatas"), list);
    EXPECT_EQ(1, layer_->AddItemData(set));
    EXPECT_EQ(1, CItemUIDataControl::PopupData.GetSize());
    CItemUIDataControl::UnInit();
    layer_->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
    CMapStatus s = Status();
    // After UnInit the list is empty. Req returns 0 and the shown buffer keeps its one item.
    EXPECT_EQ(0, layer_->Req(s));
    EXPECT_EQ(1, static_cast<CItemData*>(layer_->m_itemControl.m_pShowData)->m_items.GetSize());
}

}  // namespace
