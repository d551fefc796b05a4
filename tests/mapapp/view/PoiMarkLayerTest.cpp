// The base POI layer around its layout: draw styles from the style mode and
// satellite flag, the reload asking the data engine for the view's labels,
// and the hit test over the shown layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <GLES/gl.h>

#include "Gles1Test.h"
#include "GridTestSupport.h"
#include "LabelFixtures.h"
#include "com/gdi/bgl/VBGL.h"
#include "com/util/FcryptUidCodec.h"
#include "data/BVDBGeoObj.h"
#include "MapControlFakes.h"
#include "view/PoiMarkLayer.h"
#include "view/VMapControl.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVRect;

// The view centre in map units; it is handed both to Level18Status and to the label set, and each
// test label's dx, dy is an offset from it.
constexpr int32_t kCx = 1000000;
constexpr int32_t kCy = 2000000;
// One style id is used for everything here: SetUp puts both the icon and the text style under it,
// and Labels gives it to every label.
constexpr int kStyle = 7;

using vitest::labels::LabelEngine;

// One test label: its offset from the centre, the two uid halves passed on to the Poi fixture, and
// its name.
struct Label {
    int dx, dy;
    uint32_t uidHigh, uidLow;
    const char* name;
};

// Point labels of the one style, text position 0, in a set of level 18.
std::unique_ptr<CBVDBEntiySet> Labels(const std::vector<Label>& labels) {
    // Each label becomes a Poi at text position 0. The set is forced to level 18, the level the
    // Req test then expects on the shown layout.
    std::vector<vitest::labels::Poi> pois;
    for (const Label& l : labels) pois.push_back({l.dx, l.dy, l.name, kStyle, 0, l.uidHigh, l.uidLow});
    auto set = vitest::labels::Labels(pois, {}, kCx, kCy);
    set->SetLevel(18);
    return set;
}

class PoiMarkLayerTest : public vitest::Gles1SizedTest<200, 200> {
protected:
    // The order matters: the base class makes the GL surface, then VBGL is initialised, resized to
    // the surface and given a flat, untilted matrix, and only after that is the layer made.
    void SetUp() override {
        vitest::Gles1SizedTest<200, 200>::SetUp();
        _tamsu_vi::CVBGL::VBGLInit(nullptr);
        _tamsu_vi::CVBGL::VBGLResize(kWidth, kHeight, 0, 0, 0);
        CVPoint offset(0, 0);
        _tamsu_vi::CVBGL::SaveMatrix(offset, kWidth, kHeight, 0, 0, 1.0f, 0);
        icon_.kind = MAPDISSTYLE_ICON;
        icon_.fileName = CVString("poi");
        font_.kind = MAPDISSTYLE_TEXT;
        font_.fontSize = 10;
        // The icon and the font share kStyle, so a label of that style gets an 8 x 8 "poi" icon
        // and 10-point text.
        style_.Put(kStyle, &icon_);
        style_.Put(kStyle, &font_);
        style_.icons["poi"] = {8, 8, 0xFFFF0000u};
        layer_ = vitest::labels::MakePoiLayer(&style_, &engine_);
        // A failing ASSERT leaves SetUp early with layer_ still null, which is why TearDown checks
        // for null before releasing.
        ASSERT_NE(nullptr, layer_);
        status_ = vitest::labels::Level18Status(kWidth, kHeight, kCx, kCy);
    }
    void TearDown() override {
        if (layer_ != nullptr) {
            // Release must answer 0, so nothing a test did may leave the layer held.
            EXPECT_EQ(0, layer_->Release());
        }
        vitest::Gles1SizedTest<200, 200>::TearDown();
    }
    // A reload due, the layout made and put on show.
    void Load(const std::vector<Label>& labels) {
        engine_.set = Labels(labels);
        // Without a due reason Req answers 0, as the end of the Req test shows, and the ASSERT on
        // the next line would fail.
        layer_->m_iReloadReason.store(1);
        ASSERT_EQ(1, layer_->Req(status_));
        layer_->m_dataControl.SwitchData(status_, 1);
    }

    // style_ keeps the addresses of icon_ and font_, so those fields must live as long as the
    // layer does.
    vitest::grid::TableStyle style_;
    tagMapDisIconStyle icon_;
    tagMapDisTextStyle font_;
    LabelEngine engine_;
    CPoiMarkLayer* layer_ = nullptr;
    CMapStatus status_;
};

// Each case maps a style mode to its draw-style index with satellite off and with it on. For
// example, mode 2 gives 4 plain and 6 with satellite.
TEST_F(PoiMarkLayerTest, DrawStyleFollowsModeAndSatellite) {
    struct Case {
        int mode;
        int plain;
        int satellite;
    } cases[] = {{1, 0, 2}, {2, 4, 6}, {3, 7, 9}};
    for (const Case& c : cases) {
        // Satellite is turned off first, so that SetStyleMode is checked from a known state.
        layer_->ShowSatelliteMap(0, 0);
        layer_->SetStyleMode(static_cast<EMAPSTYLEMODE>(c.mode));
        EXPECT_EQ(c.plain, layer_->m_eDrawStyle) << c.mode;
        layer_->ShowSatelliteMap(1, 1);
        EXPECT_EQ(c.satellite, layer_->m_eDrawStyle) << c.mode;
        // Mode 0 is none of the three, and it leaves the index where it was. The mode is then
        // restored so the next case starts clean.
        layer_->SetStyleMode(static_cast<EMAPSTYLEMODE>(0));
        EXPECT_EQ(c.satellite, layer_->m_eDrawStyle) << "other modes keep the index";
        layer_->SetStyleMode(static_cast<EMAPSTYLEMODE>(c.mode));
    }
    // Satellite without vectors clears and hides; with vectors, or off, shows.
    Load({{0, 0, 0, 1, "A"}});
    ASSERT_EQ(1, static_cast<CPOIData*>(layer_->m_dataControl.m_pShowData)->m_mapPOI.GetCount());
    // With satellite on and the second flag 0, the layer is hidden, the shown POIs drop from 1 to
    // 0, and a reload is marked due.
    layer_->ShowSatelliteMap(1, 0);
    EXPECT_EQ(0, layer_->m_bShow.load());
    EXPECT_EQ(0, static_cast<CPOIData*>(layer_->m_dataControl.m_pShowData)->m_mapPOI.GetCount());
    EXPECT_EQ(1, layer_->m_iReloadReason.load());
    layer_->ShowSatelliteMap(1, 1);
    EXPECT_EQ(1, layer_->m_bShow.load());
    layer_->ShowSatelliteMap(0, 0);
    EXPECT_EQ(1, layer_->m_bShow.load());
}

TEST_F(PoiMarkLayerTest, ReqAsksForTheViewsLabelsAndKeepsTheShownLayoutWithoutThem) {
    // The status is at level 17.6 and tilted 45 degrees, both in the saved matrix and in the
    // status itself. Even so, the recorded request names level 18.
    status_.level = 17.6f;
    CVPoint offset(0, 0);
    _tamsu_vi::CVBGL::SaveMatrix(offset, kWidth, kHeight, 45, 0, 1.0f, 0);
    status_.overlooking = 45;
    Load({{0, 0, 0, 1, "A"}});
    ASSERT_EQ(1u, engine_.asked.size());
    EXPECT_EQ("1/18/0/null", engine_.asked[0]);
    // Req must leave the caller's winRound as it was.
    EXPECT_EQ(0, status_.winRound.top) << "the status handed on to later layers is unchanged";
    CPOIData* shown = static_cast<CPOIData*>(layer_->m_dataControl.m_pShowData);
    EXPECT_EQ(18, shown->m_nLevel);
    EXPECT_EQ(1, shown->m_mapPOI.GetCount());
    // No set, or an invalid one: answered, nothing changes.
    for (bool invalid : {false, true}) {
        engine_.set = invalid ? std::make_unique<CBVDBEntiySet>() : nullptr;
        layer_->m_iReloadReason.store(1);
        EXPECT_EQ(1, layer_->Req(status_));
        EXPECT_EQ(0, layer_->m_dataControl.GetSwapStatus());
        EXPECT_EQ(shown, layer_->m_dataControl.m_pShowData);
        EXPECT_EQ(1, shown->m_mapPOI.GetCount());
    }
    // Nothing due: 0.
    EXPECT_EQ(0, layer_->Req(status_));
}

TEST_F(PoiMarkLayerTest, HitTestAnswersTheNearestClickablePoi) {
    // Labels far enough apart to be all placed.
    Load({{-60, 0, 0, 0, "NoUid"}, {0, 0, 5, 6, "Mid"}, {0, 60, 7, 8, "Top"}, {60, 0, 9, 10, "Right"}});
    ASSERT_EQ(4, static_cast<CPOIData*>(layer_->m_dataControl.m_pShowData)->m_mapPOI.GetCount());
    layer_->m_bClickable = 1;
    struct Case {
        int dx, dy;
        // distance is the search limit, and dis is the distance the hit must report. For example,
        // a click at (2, 0) is 2 from Mid.
        unsigned long distance;
        const char* name;  // null: no hit
        int dis;
    } cases[] = {
        {2, 0, 10, "Mid", 2},      // nearest
        {-58, 0, 10, nullptr, 0},  // the label without a uid is never answered
        {0, 30, 100, "", 30},      // Mid and Top equally far: the later one
        {30, 0, 100, "", 30},      // Mid and Right equally far: the later one
        {30, 30, 20, nullptr, 0},  // beyond the distance
    };
    for (const Case& c : cases) {
        CVBundle out;
        // The click is given in map units around the same centre as the labels.
        CVPoint at(kCx + c.dx, kCy + c.dy);
        const int answer = layer_->GetNearlyObjID(out, at, c.distance);
        if (c.name == nullptr) {
            EXPECT_EQ(0, answer) << c.dx << "," << c.dy;
            continue;
        }
        ASSERT_EQ(1, answer) << c.dx << "," << c.dy;
        // A hit is reported as a "dataset" array holding exactly one bundle, with ty, dis, tx, ud
        // and geo.
        CVArray<CVBundle>* hits = out.GetBundleArray(CVString("dataset"));
        ASSERT_NE(nullptr, hits);
        ASSERT_EQ(1, hits->GetSize());
        CVBundle& hit = (*hits)[0];
        EXPECT_EQ(17, hit.GetInt(CVString("ty")));
        EXPECT_EQ(c.dis, hit.GetInt(CVString("dis")));
        if (c.name[0] != 0) {
            EXPECT_EQ(0, hit.GetString(CVString("tx"))->Compare(CVString(c.name)));
            char uid[32] = {0};
            // Only the Mid case reaches this branch with a non-empty name, so the expected uid is
            // encoded from Mid's halves, 5 and 6.
            ASSERT_EQ(24, _tamsu_vi::FcryptUidCodec_encode(uid, 32, 5, 6));
            EXPECT_EQ(0, hit.GetString(CVString("ud"))->Compare(CVString(uid)));
        } else {
            // The one met later of the two equally far.
            const CVString* tx = hit.GetString(CVString("tx"));
            ASSERT_NE(nullptr, tx);
            EXPECT_NE(0, tx->Compare(CVString("NoUid")));
        }
        EXPECT_NE(nullptr, hit.GetString(CVString("geo")));
    }
    // With clicks turned off, even a point exactly on Mid answers 0.
    layer_->m_bClickable = 0;
    CVBundle out;
    CVPoint at(kCx, kCy);
    EXPECT_EQ(0, layer_->GetNearlyObjID(out, at, 10));
}

}  // namespace

namespace {

// Thirty icon-only labels, each with an icon of its own, 25 pixels apart.
class PoiMarkDrawTest : public PoiMarkLayerTest {
protected:
    // Each of the thirty labels has its own icon style, ids 100 to 129 with files "i0" to "i29", 4
    // x 4 each, so each needs a texture of its own.
    void SetUp() override {
        PoiMarkLayerTest::SetUp();
        for (int i = 0; i < 30; ++i) {
            const std::string name = "i" + std::to_string(i);
            icons_[i].kind = MAPDISSTYLE_ICON;
            icons_[i].fileName = CVString(name.c_str());
            style_.Put(100 + i, &icons_[i]);
            style_.icons[name] = {4, 4, 0xFF0000FFu};
        }
    }
    // The labels form 6 columns by 5 rows. Label i lies at (kCx - 75 + 25 (i % 6), kCy - 60 + 25
    // (i / 6)), so label 0 is at (-75, -60) from the centre. The status level follows the
    // argument, while the tile stays at 18.
    void LoadGrid(float level) {
        status_.level = level;
        CBVDBEntiy* entity = _tamsu_vi::VNew<CBVDBEntiy>(1, __FILE__, __LINE__);
        CBVDBGeoLayer layer;
        layer.SetType(BVDB_GEOOBJ_POINTLABLE);
        for (int i = 0; i < 30; ++i) {
            CBVDBGeoMPointLable p;
            p.SetObjType(BVDB_GEOOBJ_POINTLABLE);
            p.m_x = kCx - 75 + 25 * (i % 6);
            p.m_y = kCy - 60 + 25 * (i / 6);
            p.m_nStyle = static_cast<uint32_t>(100 + i);
            layer.Add(BVDB_GEOOBJ_POINTLABLE, static_cast<unsigned long>(100 + i), &p);
        }
        entity->Add(layer);
        entity->SetID(vitest::grid::TileId(18, 0, 0));
        engine_.set = std::make_unique<CBVDBEntiySet>();
        // Add answering 0 means the set did not take the entity, so the test deletes it itself.
        if (engine_.set->Add(entity) == 0) _tamsu_vi::VDelete(entity);
        layer_->m_iReloadReason.store(1);
        ASSERT_EQ(1, layer_->Req(status_));
        layer_->m_dataControl.SwitchData(status_, 1);
        ASSERT_EQ(30, Shown()->m_mapPOI.GetCount());
    }
    CPOIData* Shown() { return static_cast<CPOIData*>(layer_->m_dataControl.m_pShowData); }
    // Counts the icons whose group entry has a GL texture name other than 0.
    int Textures() {
        int n = 0;
        for (int i = 0; i < 30; ++i) {
            tagImageTextrueRes* r = layer_->GetImageFromGroup(icons_[i].fileName);
            if (r != nullptr && r->glName != 0) ++n;
        }
        return n;
    }
    std::vector<float> Alphas() {
        std::vector<float> a;
        _tamsu_vi::VPOSITION p = Shown()->m_mapPOI.GetStartPosition();
        while (p != nullptr) {
            CVString key;
            void* v = nullptr;
            Shown()->m_mapPOI.GetNextAssoc(p, key, v);
            a.push_back(static_cast<sPOIMark*>(v)->alpha);
        }
        // Sorting makes lists from different frames comparable whatever order the map iterates in.
        std::sort(a.begin(), a.end());
        return a;
    }
    tagMapDisIconStyle icons_[30];
};

TEST_F(PoiMarkDrawTest, SixTexturesAFrameAndAFadeOfFiveFrames) {
    LoadGrid(18);
    for (int frame = 1; frame <= 6; ++frame) {
        layer_->Draw(status_, 1);
        // Frame f has made min(30, 6f) textures, so frame 5 reaches all thirty.
        EXPECT_EQ(std::min(30, 6 * frame), Textures()) << frame;
    }
    // After six frames: six labels a frame became visible in the first five,
    // each 0.2 brighter per frame drawn, held at 1.
    const std::vector<float> a = Alphas();
    // In the sorted list, a[0..5] are the six first shown in frame 5, drawn twice: 0.4. a[24..29]
    // were shown in frame 1 and drawn six times: 1.2, held at 1.
    for (int i = 0; i < 30; ++i) EXPECT_NEAR(std::min(1.0f, 0.2f * (2 + i / 6)), a[i], 1e-5) << i;
    // Pass 2 draws no point labels.
    const std::vector<float> before = Alphas();
    layer_->Draw(status_, 2);
    EXPECT_EQ(before, Alphas());
    // Once opaque, each icon shows its colour at its point and the
    // background a few pixels beside it: label 0 stands at (25, 160).
    for (int frame = 0; frame < 3; ++frame) layer_->Draw(status_, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    layer_->Draw(status_, 1);
    uint8_t px[4] = {0, 0, 0, 0};
    // Label 0 is at map (-75, -60), which is screen (25, 160) with y down. glReadPixels counts
    // rows from the bottom, hence kHeight - 1 - 160.
    glReadPixels(25, kHeight - 1 - 160, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_GT(px[0], 200) << "the icon's red";
    EXPECT_LT(px[1], 60);
    // 8 pixels to the right lies outside a 4 x 4 icon centred on its point.
    glReadPixels(25 + 8, kHeight - 1 - 160, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_GT(px[1], 200) << "background";
}

TEST_F(PoiMarkDrawTest, ZoomingOutHidesTheFinerLayoutZoomingInKeepsTheCoarser) {
    struct Case {
        float layoutLevel;
        float from;
        float to;
        bool drawnAfter;
    } cases[] = {{15.6f, 15.6f, 15.2f, false}, {15.2f, 15.2f, 15.6f, true}};
    for (const Case& c : cases) {
        LoadGrid(c.layoutLevel);
        status_.level = c.from;
        layer_->Draw(status_, 1);
        const std::vector<float> first = Alphas();
        status_.level = c.to;
        layer_->Draw(status_, 1);
        // A drawn frame moves the fade along, so an unchanged sorted alpha list means the labels
        // were not drawn.
        EXPECT_EQ(c.drawnAfter, Alphas() != first) << c.from << " to " << c.to;
        const std::vector<float> second = Alphas();
        // A third frame at the same level checks that the outcome lasts once the level stops
        // moving.
        layer_->Draw(status_, 1);  // the zoom has stopped
        EXPECT_EQ(c.drawnAfter, Alphas() != second) << c.from << " to " << c.to << ", settled";
    }
}

}  // namespace

namespace {

// The map control makes the real layer under its class id and draws it
// twice: point labels after the base map, road names after the traffic
// events.
TEST(PoiMarkLayerControlTest, ControlDrawsTheRealLayerInBothPasses) {
    // Only the base POI class id is given the real factory, so OnCreate builds a real
    // CPoiMarkLayer and leaves the rest to the fakes.
    ASSERT_TRUE(vitest::RegisterMapControlFakesAround({{VI_BASEPOILAYER_CLSID, &IVBasemappoiFactory::CreateInstance}}));
    auto control = std::make_unique<CVMapControl>();
    // No load thread is started, so OnCreate runs without one.
    control->m_bStartLoadThread = false;
    ASSERT_EQ(V_S_OK, control->OnCreate());
    auto* poi = dynamic_cast<CPoiMarkLayer*>(control->m_pPoiLayer);
    ASSERT_NE(nullptr, poi);
    std::vector<int> passes;
    bool eventsSeen = false;
    for (int i = 0; i < control->m_drawList.GetSize(); ++i) {
        const DrawElement& e = control->m_drawList[i];
        if (e.layer == control->m_pTrafficEventLayer) eventsSeen = true;
        // Each entry for the layer is coded as pass type times 10, plus 1 if the traffic event
        // layer came earlier in the list. So 10 is pass 1 before the events, and 21 is pass 2
        // after them.
        if (e.layer == poi) passes.push_back(static_cast<int>(e.type) * 10 + (eventsSeen ? 1 : 0));
    }
    EXPECT_EQ((std::vector<int>{10, 21}), passes) << "pass 1 before the traffic events, pass 2 after";
    // The control leaves the layer clickable.
    EXPECT_NE(0, poi->m_bClickable);
    control.reset();
}

}  // namespace
