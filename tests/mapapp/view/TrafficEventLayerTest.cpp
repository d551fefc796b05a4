// The traffic event layer: the reload asking for the view's event labels
// and keeping those with an icon style, the hit test with the event's
// details from the data engine (and the id handed to it always terminated),
// and on Mesa GL ES 1.1 (frames written as PNG) icons that stay upright
// boxes on a turned and tilted map.
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "AllocFaultSweep.h"
#include "Gles1Test.h"
#include "GridTestSupport.h"
#include "com/gdi/bgl/VBGL.h"
#include "data/BVDBGeoMEventLable.h"
#include "data/BVIDDataEVT.h"
#include "view/VTrafficEventLayer.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVRect;

constexpr int32_t kCx = 1000000;
constexpr int32_t kCy = 2000000;
constexpr int kIconStyle = 41;
constexpr int kNoStyle = 42;
constexpr int kSetLevel = 15;

// Answers GetLable with the set it holds and command 402 with the record it
// holds (when any), recording the questions and the ids asked for.
class EventEngine : public IVMapDataengineInterface {
public:
    CBVDBEntiySet* GetLable(EBVDEQueryType type, unsigned short level, tagQuadrangle* view, EBVDELabelType kind,
                            CVBundle* extra) override {
        asked.push_back(std::to_string(type) + "/" + std::to_string(level) + "/" + std::to_string(kind) + "/" +
                        (view == nullptr ? "noview" : "view") + "/" + (extra == nullptr ? "null" : "extra"));
        return set.get();
    }
    int OnCommand(EBVDBAction action, void* in, void** out) override {
        actions.push_back(action);
        const char* id = static_cast<const char*>(in);
        ids.emplace_back(id, id + kBVIDEventIdBytes);
        if (record == nullptr) return 0;
        *out = record;
        return 1;
    }
    std::unique_ptr<CBVDBEntiySet> set;
    CBVDBGeoMEventLable* record = nullptr;
    std::vector<std::string> asked;
    std::vector<int> actions;
    std::vector<std::vector<char>> ids;  // the 32 bytes handed over
    static constexpr int kBVIDEventIdBytes = 32;
};

struct Event {
    int dx, dy;  // map units from the centre
    int style;
    const char* key;
    const char* title;
};

std::unique_ptr<CBVDBEntiySet> Events(const std::vector<Event>& events) {
    CBVDBEntiy* entity = _tamsu_vi::VNew<CBVDBEntiy>(1, __FILE__, __LINE__);
    CBVDBGeoLayer layer;
    layer.SetType(BVDB_GEOOBJ_EVENTLABLE);
    for (const Event& e : events) {
        CBVDBGeoMEventLable label;
        label.m_x = kCx + e.dx;
        label.m_y = kCy + e.dy;
        label.m_nStyle = e.style;
        label.m_strTitle = CVString(e.title);
        std::memcpy(label.m_szKey, e.key, std::min(std::strlen(e.key), sizeof label.m_szKey));
        layer.Add(BVDB_GEOOBJ_EVENTLABLE, 0, &label);
    }
    entity->Add(layer);
    entity->SetID(vitest::grid::TileId(kSetLevel, 0, 0, EBVDE_QUERY_ITS));
    auto set = std::make_unique<CBVDBEntiySet>();
    set->SetLevel(kSetLevel);
    if (set->Add(entity) == 0) _tamsu_vi::VDelete(entity);
    return set;
}

std::string Text(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s.GetAt(i));
    return out;
}

class TrafficEventLayerTest : public vitest::Gles1SizedTest<200, 200> {
protected:
    void SetUp() override {
        vitest::Gles1SizedTest<200, 200>::SetUp();
        _tamsu_vi::CVBGL::VBGLInit(nullptr);
        _tamsu_vi::CVBGL::VBGLResize(kWidth, kHeight, 0, 0, 0);
        Camera(0, 0);
        glClearColor(0, 0, 0, 1);
        icon_.kind = MAPDISSTYLE_ICON;
        icon_.fileName = CVString("jam");
        style_.Put(kIconStyle, &icon_);
        style_.icons["jam"] = {16, 12, 0xFFFF0000u};  // blue
        void* out = nullptr;
        ASSERT_EQ(V_S_OK, IVTrafficeventFactory::CreateInstance(CVString(VI_TRAFFICEVENTLAYER_IID), &out));
        layer_ = static_cast<CTrafficEventLayer*>(out);
        layer_->m_pStyle = &style_;
        layer_->m_pDataEngine = &engine_;
        layer_->m_bClickable = 1;
        status_.level = 18;
        status_.centerptx = kCx;
        status_.centerpty = kCy;
        status_.winRound = CVRect(0, 0, kWidth, kHeight);
    }
    void TearDown() override {
        if (layer_ != nullptr) {
            layer_->ClearLayer();
            layer_->ReleaseImageRes();
            EXPECT_EQ(0, layer_->Release());
        }
        vitest::Gles1SizedTest<200, 200>::TearDown();
    }
    void Camera(float overlook, float rotation) {
        CVPoint offset(0, 0);
        _tamsu_vi::CVBGL::SaveMatrix(offset, kWidth, kHeight, overlook, rotation, 1.0f, 0);
    }
    // A reload due, the events put on show.
    void Load(const std::vector<Event>& events) {
        engine_.set = Events(events);
        layer_->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
        ASSERT_EQ(1, layer_->Req(status_));
        layer_->m_dataControl.SwitchData(status_, 1);
    }
    CVArray<CGeoElement3D>& Shown() {
        return static_cast<CTrafficEventData*>(layer_->m_dataControl.m_pShowData)->GetEvent().m_elements;
    }
    void Frame() {
        static std::function<void()>* draw = nullptr;
        std::function<void()> f = [&] { layer_->Draw(status_, 0); };
        draw = &f;
        _tamsu_vi::CVBGL::VBGLSetRender([](void*) { (*draw)(); });
        _tamsu_vi::CVBGL::RenderThread(this);
        glFinish();
        _tamsu_vi::CVBGL::VBGLSetRender(nullptr);
    }
    bool Blue(int x, int y) {
        const vitest::Rgba p = gl_.pixel(x, kHeight - 1 - y);
        return p.b > 200 && p.r < 50 && p.g < 50;
    }
    // The hit of a tap at (dx, dy) from the centre within distance; its
    // bundle, or null.
    std::unique_ptr<CVBundle> Hit(int dx, int dy, unsigned long distance) {
        CVBundle out;
        CVPoint tap(kCx + dx, kCy + dy);
        if (layer_->GetNearlyObjID(out, tap, distance) == 0) return nullptr;
        const CVArray<CVBundle>* dataset = out.GetBundleArray(CVString("dataset"));
        if (dataset == nullptr || dataset->GetSize() != 1) return nullptr;
        return std::make_unique<CVBundle>((*dataset)[0]);
    }

    vitest::grid::TableStyle style_;
    tagMapDisIconStyle icon_;
    EventEngine engine_;
    CTrafficEventLayer* layer_ = nullptr;
    CMapStatus status_;
};

TEST_F(TrafficEventLayerTest, ReloadKeepsEventsWithAnIconStyle) {
    EXPECT_EQ(0, layer_->Req(status_)) << "nothing due";
    layer_->SetStyleMode(MAPSTYLE_MODE_NAVI_DAY);
    status_.level = 16.5f;
    Load({{10, 20, kIconStyle, "131_1", "jam"}, {30, 40, kNoStyle, "131_2", "works"}});
    EXPECT_EQ((std::vector<std::string>{"16/17/256/view/null"}), engine_.asked);
    // Styles looked up at the set's level in the layer's draw style.
    EXPECT_TRUE(std::find(style_.asked.begin(), style_.asked.end(),
                          std::make_tuple(static_cast<unsigned long>(kIconStyle), static_cast<unsigned long>(kSetLevel),
                                          0, 5)) != style_.asked.end());
    CVArray<CGeoElement3D>& shown = Shown();
    ASSERT_EQ(1, shown.GetSize()) << "the event without an icon style is dropped";
    const CGeoElement3D& e = shown[0];
    EXPECT_EQ("131_1", Text(e.m_attr.m_strUd));
    EXPECT_EQ(22, e.m_attr.m_iTy);
    EXPECT_EQ(1, e.m_attr.m_iValue);
    EXPECT_EQ(kIconStyle, e.m_attr.m_iNst);
    EXPECT_EQ("jam", Text(e.m_attr.m_strTexture));
    EXPECT_EQ("jam", Text(e.m_str1));
    ASSERT_EQ(1, e.m_geo.GetPartSize());
    ASSERT_EQ(1, e.m_geo.GetPartContentSize(0));
    EXPECT_EQ(kCx + 10, e.m_geo.GetPartPt(0, 0).x);
    EXPECT_EQ(kCy + 20, e.m_geo.GetPartPt(0, 0).y);
    CVString jam("jam");
    ASSERT_NE(nullptr, layer_->GetImageFromGroup(jam));

    // The texture is made at draw time in the plain traffic style.
    style_.asked.clear();
    status_.level = 18;
    Frame();
    EXPECT_TRUE(std::find(style_.asked.begin(), style_.asked.end(),
                          std::make_tuple(static_cast<unsigned long>(kIconStyle), 18ul, 0, 1)) != style_.asked.end());

    // Clearing gives the icon's reference back.
    layer_->ClearLayer();
    EXPECT_EQ(nullptr, layer_->GetImageFromGroup(jam));
}

TEST_F(TrafficEventLayerTest, HitTest) {
    // 5 units apart from a tap at (0, 0): A and B tie, C off the screen, D
    // has no icon style.
    Load({{3, 4, kIconStyle, "131_A", "A"},
          {-4, -3, kIconStyle, "131_B", "B"},
          {500, 0, kIconStyle, "131_C", "C"},
          {0, 1, kNoStyle, "131_D", "D"}});
    const struct {
        int dx, dy;
        unsigned long distance;
        const char* want;  // null: no hit
        int dis;
    } cases[] = {
        {0, 0, 10, "B", 5},     // equal distances: the later event
        {0, 0, 4, nullptr, 0},  // beyond the distance; D cannot be hit
        {1, 1, 10, "A", 3},     // the nearer one
        {500, 2, 5, "C", 2},    // off the screen, still hit
        {0, 1, 0, nullptr, 0},  // where D lies
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
        std::unique_ptr<CVBundle> hit = Hit(c.dx, c.dy, c.distance);
        if (c.want == nullptr) {
            EXPECT_EQ(nullptr, hit);
            continue;
        }
        ASSERT_NE(nullptr, hit);
        EXPECT_EQ(c.want, Text(*hit->GetString(CVString("tx"))));
        EXPECT_EQ(std::string("131_") + c.want, Text(*hit->GetString(CVString("ud"))));
        EXPECT_EQ(22, hit->GetInt(CVString("ty")));
        EXPECT_EQ(c.dis, hit->GetInt(CVString("dis")));
        ASSERT_NE(nullptr, hit->GetString(CVString("geo")));
        EXPECT_FALSE(hit->ContainsKey(CVString("iest")));
        EXPECT_FALSE(hit->ContainsKey(CVString("ieend")));
        EXPECT_FALSE(hit->ContainsKey(CVString("iedetail")));
    }
    ASSERT_FALSE(engine_.actions.empty());
    EXPECT_EQ(kBVIDActionEventGetAt, engine_.actions[0]);

    // With a detail record: its start, end and description.
    CBVDBGeoMEventLable record;
    record.m_nStartTime = 1700000000;
    record.m_nEndTime = 1700003600;
    record.m_strDes = CVString("two lanes closed");
    engine_.record = &record;
    std::unique_ptr<CVBundle> hit = Hit(1, 1, 10);
    ASSERT_NE(nullptr, hit);
    EXPECT_EQ(1700000000, hit->GetInt(CVString("iest")));
    EXPECT_EQ(1700003600, hit->GetInt(CVString("ieend")));
    EXPECT_EQ("two lanes closed", Text(*hit->GetString(CVString("iedetail"))));
    engine_.record = nullptr;

    // Hidden or not clickable: nothing.
    layer_->m_bClickable = 0;
    EXPECT_EQ(nullptr, Hit(1, 1, 10));
    layer_->m_bClickable = 1;
    layer_->Show(0);
    EXPECT_EQ(nullptr, Hit(1, 1, 10));
}

TEST_F(TrafficEventLayerTest, FullLengthIdReachesTheLookUpTerminated) {
    // A key filling its whole field: the look-up gets 31 bytes and a
    // terminator, never 32 bytes without one.
    const std::string key = "1310_" + std::string(27, '7');
    ASSERT_EQ(32u, key.size());
    Load({{0, 0, kIconStyle, key.c_str(), "long"}});
    ASSERT_NE(nullptr, Hit(0, 0, 1));
    ASSERT_EQ(1u, engine_.ids.size());
    const std::vector<char>& id = engine_.ids[0];
    EXPECT_EQ(0, id[31]);
    EXPECT_EQ(key.substr(0, 31), std::string(id.data()));
}

TEST_F(TrafficEventLayerTest, IconIsAnUprightBoxAtItsPoint) {
    Load({{30, 20, kIconStyle, "131_1", "jam"}, {500, 0, kIconStyle, "131_2", "far"}});
    struct View {
        float overlook, rotation;
        const char* png;
    } views[] = {{0, 0, "traffic_event_flat"}, {-45, 30, "traffic_event_tilted"}};
    for (const View& v : views) {
        SCOPED_TRACE(v.png);
        Camera(v.overlook, v.rotation);
        status_.overlooking = v.overlook;
        status_.rotation = v.rotation;
        Frame();
        gl_.writePng(v.png);
        int sx = 0, sy = 0;
        ASSERT_EQ(1, _tamsu_vi::CVBGL::World2Screen(30, 20, 0, &sx, &sy));
        ASSERT_TRUE(Blue(sx, sy)) << sx << "," << sy;
        // The box's extent along the row and the column through the point.
        int left = sx, right = sx, top = sy, bottom = sy;
        while (left > 0 && Blue(left - 1, sy)) --left;
        while (right < kWidth - 1 && Blue(right + 1, sy)) ++right;
        while (top > 0 && Blue(sx, top - 1)) --top;
        while (bottom < kHeight - 1 && Blue(sx, bottom + 1)) ++bottom;
        const int w = right - left + 1;
        const int h = bottom - top + 1;
        if (v.overlook == 0) {
            EXPECT_NEAR(16, w, 1);
            EXPECT_NEAR(12, h, 1);
            EXPECT_EQ(100 + 30, sx);
            EXPECT_EQ(100 - 20, sy);
        }
        // Upright: the corners just inside are blue, the pixels just
        // outside the sides at the corner rows are not.
        for (int x : {left + 1, right - 1})
            for (int y : {top + 1, bottom - 1}) EXPECT_TRUE(Blue(x, y)) << x << "," << y;
        for (int y : {top + 1, bottom - 1}) {
            EXPECT_FALSE(Blue(left - 2, y)) << y;
            EXPECT_FALSE(Blue(right + 2, y)) << y;
        }
        // The event off the screen leaves no trace.
        int blue = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) blue += Blue(x, y) ? 1 : 0;
        EXPECT_NEAR(w * h, blue, w + h);
    }
}

TEST_F(TrafficEventLayerTest, LoadingWhenMemoryRunsOut) {
    // Whatever allocation fails, the icon's reference count is the number of
    // events kept, and clearing gives every one back.
    engine_.set = Events({{0, 0, kIconStyle, "131_1", "a"}, {9, 9, kIconStyle, "131_2", "b"}});
    std::unique_ptr<CTrafficEventLayer> layer;
    CVString jam("jam");
    vitest::AllocFaultSweep sweep;
    sweep.name = "traffic event loading";
    sweep.setup = [&] {
        layer = std::make_unique<CTrafficEventLayer>();
        layer->m_pStyle = &style_;
        layer->m_pDataEngine = &engine_;
    };
    sweep.run = [&] {
        layer->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
        return layer->Req(status_) == 1 &&
               static_cast<CTrafficEventData*>(layer->m_dataControl.m_pReadyData)->GetEvent().m_elements.GetSize() == 2;
    };
    sweep.verify = [&](bool) {
        const int kept =
            static_cast<CTrafficEventData*>(layer->m_dataControl.m_pReadyData)->GetEvent().m_elements.GetSize();
        tagImageTextrueRes* record = layer->GetImageFromGroup(jam);
        EXPECT_EQ(kept, record == nullptr ? 0 : record->refCount);
        layer->ClearLayer();
        EXPECT_EQ(nullptr, layer->GetImageFromGroup(jam));
    };
    sweep.teardown = [&] { layer.reset(); };
    sweep.mayRecover = true;
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

}  // namespace
