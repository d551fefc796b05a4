// The popup layers on GL ES 1.1: regions and image names, the image rows
// above the anchor and the hits there, the press/release cycle on the
// manual clock, which list a bundle replaces, friends' popups, image
// preparation and what hiding and empty lists do.
#include <GLES/gl.h>

#include <cstring>
#include <vector>

#include "ExtFixtures.h"
#include "Gles1Test.h"
#include "MapViewFakes.h"
#include "com/gdi/bgl/VBGL.h"
#include "view/VPopupLayer.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVMem;

// Every popup here is anchored at this map point, which Status() puts at the screen centre (100,
// 100).
constexpr int kCx = 100000;  // map units
constexpr int kCy = 50000;
using Ctl = CPopupUIDataControl;

// A CVMem buffer of w x h pixels of one premultiplied colour, its address
// as the bridge passes it.
double Buffer(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    // The pixels live in CVMem memory, and the bundle carries only their address.
    uint8_t* p = static_cast<uint8_t*>(CVMem::Allocate(static_cast<size_t>(w) * h * 4, __FILE__, __LINE__));
    for (int i = 0; i < w * h; ++i) {
        p[i * 4] = r;
        p[i * 4 + 1] = g;
        p[i * 4 + 2] = b;
        p[i * 4 + 3] = a;
    }
    // "imgdata" is a double array, so the pointer travels as a number.
    return static_cast<double>(reinterpret_cast<uintptr_t>(p));
}

class PopupLayerTest : public vitest::Gles1SizedTest<200, 200> {
protected:
    void SetUp() override {
        vitest::Gles1SizedTest<200, 200>::SetUp();
        _tamsu_vi::CVBGL::VBGLInit(nullptr);
        // Sizes the GL helper to the fixture's 200 x 200 surface before any frame is drawn.
        _tamsu_vi::CVBGL::VBGLResize(kWidth, kHeight, 0, 0, 0);
        glClearColor(0, 0, 0, 1);
        // The popup lists are static on CPopupUIDataControl and outlive any layer, so each test
        // starts and ends with them emptied.
        Ctl::UnInit();
        layer_ = new CPopupLayer;
        layer_->SetTag(CVString("popup"));
        // Every layer tapped in these tests is made clickable first.
        layer_->m_bClickable = 1;
        // The handle goes into each bundle's "layeraddr" and is detached before the layer is
        // deleted.
        handle_ = CBaseLayer::AttachHandle(layer_);
        Camera();
    }
    void TearDown() override {
        CBaseLayer::DetachHandle(handle_);
        delete layer_;
        Ctl::UnInit();
        vitest::Gles1SizedTest<200, 200>::TearDown();
    }
    static CMapStatus Status() {
        CMapStatus s;
        s.level = 17;  // two map units a pixel
        s.centerptx = kCx;
        s.centerpty = kCy;
        s.winRound = CVRect(0, kHeight, kWidth, 0);
        return s;
    }
    void Camera() {
        CVPoint offset(0, 0);
        _tamsu_vi::CVBGL::SaveMatrix(offset, kWidth, kHeight, 0, 0, 0.5f, 0);
    }
    // A popup bundle of w x h images: normal red, pressed green / blue / white.
    CVBundle Popup(const char* name, int w, int h, int iconWidth, int yoffset, int kind = 0, int images = -1) {
        CVBundle b;
        b.SetInt(CVString("x"), kCx);
        b.SetInt(CVString("y"), kCy);
        b.SetInt(CVString("w"), w);
        b.SetInt(CVString("h"), h);
        b.SetInt(CVString("iconwidth"), iconWidth);
        b.SetInt(CVString("yoffset"), yoffset);
        b.SetString(CVString("name"), CVString(name));
        b.SetInt(CVString("ipaotype"), kind);
        b.SetInt(CVString("layeraddr"), static_cast<int>(handle_));
        const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
        // Images come in this order: the normal one, then one pressed image per region. That gives
        // four with icon regions and two for a single region; images = 0 leaves "imgdata" empty
        // for the caller to fill.
        const int count = images >= 0 ? images : (iconWidth > 0 ? 4 : 2);
        CVArray<double> buffers;
        for (int i = 0; i < count; ++i) buffers.Add(Buffer(w, h, colours[i][0], colours[i][1], colours[i][2], 255));
        b.SetDoubleArray(CVString("imgdata"), buffers);
        return b;
    }
    int Load(CPopupLayer* layer = nullptr) {
        CPopupLayer* l = layer != nullptr ? layer : layer_;
        // Marking the layer dirty makes Req rebuild from the lists. It answers 1 when popups were
        // handed over and 0 when there are none or the tag has no source.
        l->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
        CMapStatus s = Status();
        const int r = l->Req(s);
        l->m_lastStatus = s;
        return r;
    }
    void Frame(CPopupLayer* layer = nullptr) {
        vitest::DrawLayerFrame(layer != nullptr ? *layer : *layer_, Status(), kWidth, kHeight);
    }
    // GL reads rows from the bottom, while screen y counts from the top.
    vitest::Rgba At(int x, int y) { return gl_.pixel(x, kHeight - 1 - y); }
    // A tap at screen pixel (x, y): the map point under it.
    int Tap(int x, int y, CPopupLayer* layer = nullptr) {
        CVBundle out;
        // Two map units a pixel from the centre, with y flipped because map y grows upward: (115,
        // 75) maps to (100030, 50050).
        CVPoint at(kCx + 2 * (x - kWidth / 2), kCy - 2 * (y - kHeight / 2));
        // Answers 1 on a hit. A hit on an already pressed popup releases it, so two taps at one
        // place make a click.
        return (layer != nullptr ? layer : layer_)->GetNearlyObjID(out, at, 0);
    }
    tagPopupDrawParam& Shown(int i = 0) {
        // The show buffer holds params only after a Load has handed them over.
        return static_cast<CPopupData*>(layer_->m_dataControl.m_pShowData)->m_params[i];
    }

    // ViewClock::Advance moves the time that the 500 ms press timeout is measured against.
    vitest::ViewClock clock_;
    CPopupLayer* layer_ = nullptr;
    unsigned int handle_ = 0;
};

TEST_F(PopupLayerTest, IconWidthGivesOneOrThreeRegions) {
    CVBundle one = Popup("P", 40, 50, 0, 0);
    ASSERT_EQ(1, layer_->AddPopupData(one));
    ASSERT_EQ(1, Ctl::PopupData.GetSize());
    const tagPopupDrawParam& a = Ctl::PopupData[0];
    ASSERT_EQ(1, a.regions.GetSize());
    // With no icon width there is one region across the whole width, w / 2 = 20 on each side of
    // the anchor.
    EXPECT_EQ(-20, a.regions[0].left);
    EXPECT_EQ(20, a.regions[0].right);
    ASSERT_EQ(2, a.imageNames.GetSize());
    // Each image name is the popup name, a dash and the image index.
    EXPECT_EQ(CVString("P-0"), a.imageNames[0]);
    EXPECT_EQ(CVString("P-1"), a.imageNames[1]);

    CVBundle three = Popup("Q", 40, 50, 10, 20);
    ASSERT_EQ(1, layer_->AddPopupData(three));
    ASSERT_EQ(1, Ctl::PopupData.GetSize()) << "a second ordinary popup replaces the first";
    const tagPopupDrawParam& b = Ctl::PopupData[0];
    ASSERT_EQ(3, b.regions.GetSize());
    // The middle region comes first, then left, then right. The middle is 2 x iconWidth wide (-10
    // to 10), the sides fill out to w / 2, and rows run from -(yoffset + h) = -70 to -yoffset =
    // -20.
    const int expect[3][4] = {{-10, -70, 10, -20}, {-20, -70, -10, -20}, {10, -70, 20, -20}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(expect[k][0], b.regions[k].left) << k;
        EXPECT_EQ(expect[k][1], b.regions[k].top) << k;
        EXPECT_EQ(expect[k][2], b.regions[k].right) << k;
        EXPECT_EQ(expect[k][3], b.regions[k].bottom) << k;
    }
    EXPECT_EQ(4, b.imageNames.GetSize());
    EXPECT_EQ(CVString("Q-3"), b.imageNames[3]);
}

TEST_F(PopupLayerTest, TheImageStandsAboveTheAnchorAndHitsThereOnly) {
    CVBundle b = Popup("P", 40, 50, 0, 20);
    layer_->AddPopupData(b);
    ASSERT_EQ(1, Load());
    Frame();
    gl_.writePng("popup_lifted");
    // The anchor is the screen centre (100, 100): rows 30 to 79 are red.
    for (int y = 20; y < 100; ++y) EXPECT_EQ(y >= 30 && y<80, At(100, y).r> 200) << "row " << y;
    const struct {
        int x, y, hit;
    } taps[] = {{100, 30, 1}, {100, 79, 1}, {100, 80, 0}, {100, 29, 0},
                {80, 50, 1},  {79, 50, 0},  {119, 50, 1}, {120, 50, 0}};
    for (const auto& t : taps) {
        CMapStatus s = Status();
        CVPoint screenPoint(t.x, t.y);
        // IsPressedOnPopup only tests the point, while Tap also presses the popup.
        EXPECT_EQ(t.hit, layer_->IsPressedOnPopup(s, screenPoint)) << t.x << "," << t.y;
        const int hit = Tap(t.x, t.y);
        EXPECT_EQ(t.hit, hit) << t.x << "," << t.y;
        if (hit == 1) Tap(t.x, t.y);  // release again
    }
}

TEST_F(PopupLayerTest, APressShowsThePressedImageUntilReleasedOrTimedOut) {
    CVBundle b = Popup("P", 40, 50, 10, 0);
    layer_->AddPopupData(b);
    ASSERT_EQ(1, Load());
    Frame();
    // The right region (region 2, white image).
    ASSERT_EQ(1, Tap(115, 75));
    EXPECT_EQ(1, Shown().pressed);
    // The pressed image index is the region plus one: region 2 gives image 3, the white one.
    EXPECT_EQ(3, Shown().currentImage);
    Frame();
    EXPECT_GT(At(100, 75).r, 200) << "the pressed image of the right region is white";
    EXPECT_GT(At(100, 75).b, 200);
    // 300 ms is under the 500 ms timeout, so the next tap still counts as a release.
    vitest::ViewClock::Advance(300);
    ASSERT_EQ(1, Tap(115, 75));
    EXPECT_EQ(0, Shown().pressed) << "released within 500 ms";
    EXPECT_EQ(0, Shown().currentImage);

    // A press without a release falls back after 500 ms.
    ASSERT_EQ(1, Tap(100, 75));  // middle: region 0, the green image
    Frame();
    EXPECT_GT(At(100, 75).g, 200);
    EXPECT_LT(At(100, 75).r, 40);
    // Advancing the full 500 ms lets the next frame restore the normal image without any tap.
    vitest::ViewClock::Advance(500);
    Frame();
    EXPECT_GT(At(100, 75).r, 200) << "back to the normal image";
    EXPECT_LT(At(100, 75).g, 40);
    ASSERT_EQ(1, Tap(100, 75));
    EXPECT_EQ(1, Shown().pressed) << "the next hit presses again";
}

TEST_F(PopupLayerTest, BundlesReplaceOnlyTheirOwnList) {
    CVBundle first = Popup("A", 8, 8, 0, 0);
    // kPopupLocationKind routes the bundle to LocPopupData, so it neither replaces ordinary popups
    // nor is replaced by them.
    CVBundle loc = Popup("L", 8, 8, 0, 0, kPopupLocationKind);
    CVBundle second = Popup("B", 8, 8, 0, 0);
    layer_->AddPopupData(first);
    layer_->AddPopupData(loc);
    layer_->AddPopupData(second);
    ASSERT_EQ(1, Ctl::PopupData.GetSize());
    EXPECT_EQ(CVString("B"), Ctl::PopupData[0].name);
    ASSERT_EQ(1, Ctl::LocPopupData.GetSize());
    EXPECT_EQ(CVString("L"), Ctl::LocPopupData[0].name);

    CVBundle typed = Popup("T", 8, 8, 0, 0);
    typed.SetInt(CVString("type"), 1);
    CVBundle nowhere = Popup("N", 8, 8, 0, 0);
    nowhere.SetInt(CVString("layeraddr"), 0);
    // Both bundles are accepted, but a "type" 1 bundle and one without a layer handle leave the
    // ordinary list unchanged and add no friend popup.
    EXPECT_EQ(1, layer_->AddPopupData(typed));
    EXPECT_EQ(1, layer_->AddPopupData(nowhere));
    EXPECT_EQ(CVString("B"), Ctl::PopupData[0].name);
    EXPECT_EQ(0, Ctl::FLSPopupData.GetSize());
}

TEST_F(PopupLayerTest, FriendsShowByStatusAndTheReleasedNameIsKept) {
    CVBundle friends;
    CVArray<CVBundle> list;
    list.Add(CVBundle());
    friends.SetBundleArray(CVString("frisdata"), list);
    for (const char* name : {"f1", "f2"}) {
        CVBundle b = Popup(name, 8, 8, 0, 0);
        b.SetBundle(CVString("flsdata"), friends);
        b.SetInt(CVString("ishow"), 1);
        layer_->AddPopupData(b);
    }
    ASSERT_EQ(2, Ctl::FLSPopupData.GetSize());
    tagFSData on, off;
    on.id = "f1";
    // A friend's popup follows the entry whose id matches its name: status 99 shows it and 0 hides
    // it.
    on.status = 99;
    off.id = "f1";
    off.status = 0;
    const struct {
        tagFSData* f1;
        int f1Visible;
    } steps[] = {{&off, 0}, {&on, 1}};
    for (const auto& s : steps) {
        CVMapStringToPtr map;
        map.SetAt(CVString("a"), s.f1);
        ASSERT_EQ(1, Ctl::SyncLSData(&map, 1));
        EXPECT_EQ(s.f1Visible, Ctl::FLSPopupData[0].visible);
        EXPECT_EQ(0, Ctl::FLSPopupData[1].visible) << "absent from the map: hidden";
    }
    // A null map is refused with 0.
    EXPECT_EQ(0, Ctl::SyncLSData(nullptr, 1));

    CPopupLayer fls;
    fls.SetTag(CVString("flspopup"));
    fls.m_bClickable = 1;
    // The "flspopup" tag makes the layer load FLSPopupData. The 8 x 8 images sit in rows 92 to 99,
    // so (100, 95) is a hit.
    ASSERT_EQ(1, Load(&fls));
    Frame(&fls);
    ASSERT_EQ(1, Tap(100, 95, &fls));
    // The second tap releases the popup, which stores that friend's name.
    ASSERT_EQ(1, Tap(100, 95, &fls));
    EXPECT_EQ(CVString("f1"), Ctl::GetPressedFLSPopupName());
}

TEST_F(PopupLayerTest, ImagesAreUnpremultipliedPaddedAndFreed) {
    // Half-transparent red, and a colour above its alpha (held at 255).
    uint8_t px[8] = {128, 0, 0, 128, 200, 10, 0, 100};
    // Each colour becomes c x 255 / alpha, held at 255. So 128 x 255 / 128 = 255, 200 x 255 / 100
    // = 510 is held at 255, and 10 x 255 / 100 = 25.5 gives 25.
    Ctl::Unpremultiply(px, 2, 1);
    EXPECT_EQ(255, px[0]);
    EXPECT_EQ(128, px[3]);
    EXPECT_EQ(255, px[4]);
    EXPECT_EQ(25, px[5]);

    glEnable(GL_BLEND);
    // With zero images, Popup leaves "imgdata" empty, and the single buffer is set next.
    CVBundle b = Popup("P", 20, 30, 0, 0, 0, 0);
    CVArray<double> buffers;
    buffers.Add(Buffer(20, 30, 128, 0, 0, 128));  // the normal image only
    b.SetDoubleArray(CVString("imgdata"), buffers);
    layer_->AddPopupData(b);
    {
        // The static lists and image records are read under the control's lock.
        std::lock_guard<std::mutex> hold(Ctl::Lock());
        const tagPopupDrawParam& p = Ctl::PopupData[0];
        ASSERT_EQ(2, p.imageKeys.GetSize());
        // There is one key per expected image, and a missing buffer leaves -1 in its slot.
        EXPECT_EQ(-1, p.imageKeys[1]) << "no buffer: no record";
        tagImageRes* r = Ctl::GetImgRes(p.imageKeys[0]);
        ASSERT_NE(nullptr, r);
        // The 20 x 30 image is padded to 32 x 32, the next powers of two.
        EXPECT_EQ(32u, r->textureWidth);
        EXPECT_EQ(32u, r->textureHeight);
        EXPECT_EQ(255, r->pixels[0]);
        // The image's last pixel (19, 29) sits at (29 x 32 + 19) x 4 because rows are 32 texels
        // apart. Column 20 beyond it is transparent padding.
        EXPECT_EQ(255, r->pixels[(29 * 32 + 19) * 4]) << "row stride of the texture";
        EXPECT_EQ(0, r->pixels[(29 * 32 + 20) * 4 + 3]) << "padding";
    }
    ASSERT_EQ(1, Load());
    Frame();
    // h 30 and yoffset 0 put the image in rows 70 to 99. Unpremultiplied red 255 blended at alpha
    // 128 over black gives about 128.
    const vitest::Rgba p = At(100, 85);
    EXPECT_NEAR(128, p.r, 8) << "red at half opacity over black";
    EXPECT_LT(p.g, 16);
    // The pressed image has no record: pressing draws nothing, no crash.
    ASSERT_EQ(1, Tap(100, 85));
    Frame();
    EXPECT_LT(At(100, 85).r, 16);

    // Hiding empties the lists and frees every image.
    const int keys = static_cast<int>(Ctl::m_hashImgRes.size());
    // Counted first, so that the empty check below shows records really were freed.
    EXPECT_GT(keys, 0);
    layer_->Show(0);
    EXPECT_EQ(0, Ctl::PopupData.GetSize());
    EXPECT_TRUE(Ctl::m_hashImgRes.empty());
}

TEST_F(PopupLayerTest, AnEmptyOrdinaryListKeepsTheShownPopupsOthersEmptyTheirs) {
    CVBundle b = Popup("P", 8, 8, 0, 0);
    layer_->AddPopupData(b);
    ASSERT_EQ(1, Load());
    Frame();
    // UnInit empties the lists but not the show buffer, which keeps the popup handed over earlier.
    Ctl::UnInit();
    EXPECT_EQ(0, Load()) << "no popup: nothing handed over";
    EXPECT_EQ(1, static_cast<CPopupData*>(layer_->m_dataControl.m_pShowData)->m_params.GetSize());
    CPopupLayer loc;
    loc.SetTag(CVString("locpopup"));
    // An empty location list is still handed over: Req answers 1 and the swap status turns 1.
    EXPECT_EQ(1, Load(&loc));
    EXPECT_EQ(1, loc.m_dataControl.GetSwapStatus());
    CPopupLayer other;
    other.SetTag(CVString("elsewhere"));
    EXPECT_EQ(0, Load(&other)) << "no source: never loads";
}

}  // namespace
