// The overlay layer without GL: where each element key lands, the draw keys
// of plain and textured lines (mixed, long, past a missing style, at the
// indoor levels), unreadable geometry, the reload and the callback that
// answers nothing, focus and the hit test in map units.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ExtFixtures.h"
#include "NaviFixtures.h"
#include "com/gdi/bgl/BGLPolyLine.h"
#include "view/VExtensionLayer.h"
#include "view/VMathUtil.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::_VPoint;
using _tamsu_vi::_VPoint3;
using vitest::ExtElement;

// Only the level and a 400 x 400 window are set; centre and rotation keep their defaults.
CMapStatus StatusAt(float level) {
    CMapStatus s;
    s.level = level;
    s.winRound = CVRect(0, 400, 400, 0);
    return s;
}

// A line element over points in geometry units that no level simplifies.
ExtElement ZigZag(int count, int y0, int in, int nst, int fst) {
    // Type 2 makes it a line of one part; in, nst and fst are copied as given.
    ExtElement e;
    e.type = 2;
    e.parts = {vitest::ZigZagRoute(count, 0, y0, 20000, 100000)};
    e.in = in;
    e.nst = nst;
    e.fst = fst;
    return e;
}

class ExtensionDataTest : public ::testing::Test {
protected:
    // Point styles 20 and 26, line styles 69 and 71 and the route styles are shared by all tests;
    // 999 is not among them, which the missing-style test relies on.
    void SetUp() override {
        vitest::ScriptedLayerData::Reset();
        style_.AddPoint(20, "ResultIcon", 16, 16, 0xFF0000FFu);
        style_.AddPoint(26, "ResultFocus", 16, 16, 0xFF00FF00u);
        style_.AddLine(69, 0xFFFF0000u, 6);
        style_.AddLine(71, 0xFF00FFFFu, 6);
        style_.AddRouteStyles();  // textured 100 / 101
        // Made with new rather than the factory, so TearDown deletes it.
        layer_ = new CExtensionLayer;
        layer_->m_pStyle = &style_;
        layer_->SetDataCallBackFunc(vitest::ScriptedLayerData::Callback());
    }
    void TearDown() override {
        delete layer_;
        vitest::ScriptedLayerData::Reset();
    }
    // Loads elements at level and puts them on show.
    int Load(const std::vector<ExtElement>& elements, float level = 17) {
        vitest::ScriptedLayerData::Answer(vitest::ExtAnswer(elements));
        return Reload(level);
    }
    int Reload(float level = 17) {
        // The reload reason makes Req ask the callback; GetShowData then swaps the ready data into
        // view, so Shown() sees what this load built.
        layer_->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
        CMapStatus s = StatusAt(level);
        const int r = layer_->Req(s);
        int swap = 0;
        layer_->m_dataControl.GetShowData(s, swap);
        return r;
    }
    CExtensionData& Shown() { return *static_cast<CExtensionData*>(layer_->m_dataControl.m_pShowData); }
    int FocusState() {
        _tamsu_vi::CVMutexLock hold(layer_->m_focusMutex);
        // Read under the focus mutex; -1 means no focus, as the SetFocus cases show.
        return layer_->m_focus.m_attr.m_iIn;
    }

    vitest::TableStyle style_;
    CExtensionLayer* layer_ = nullptr;
};

// Every key's indices lie within its own vertices: from its vertex base
// (past the reference vertex) to the next key's base.
void ExpectKeysWithinTheirVertices(const tagNaviStrip& strip) {
    for (int k = 0; k < strip.keys.GetSize(); ++k) {
        const tagDrawKey& key = strip.keys[k];
        const int base = static_cast<int>(key.words[0]);
        const int end =
            k + 1 < strip.keys.GetSize() ? static_cast<int>(strip.keys[k + 1].words[0]) : strip.vertices.GetSize();
        ASSERT_GT(key.count, 0) << "key " << k;
        ASSERT_LE(key.first + key.count, strip.indices.GetSize()) << "key " << k;
        for (int i = key.first; i < key.first + key.count; ++i) {
            // Indices count from the key's base, so the vertex used is base plus index.
            ASSERT_GE(base + strip.indices[i], 1) << "key " << k;
            ASSERT_LT(base + strip.indices[i], end) << "key " << k;
        }
        if (k > 0) {
            // Keys follow each other in the index array with no gap or overlap.
            EXPECT_EQ(strip.keys[k - 1].first + strip.keys[k - 1].count, key.first) << "key " << k;
        }
    }
}

TEST_F(ExtensionDataTest, ElementKeysLandInTheirAttributes) {
    // Every key is set on this point; bare leaves dir, align, of and the texture name out.
    ExtElement full = ExtElement::Point(1000, 2000, 7, 20, 26);
    full.dir = 90;
    full.ty = 8;
    full.of = 40;
    full.align = 2;
    full.tx = "Cafe";
    full.ud = "uid-7";
    full.extparam = {{"phone", "123"}};
    ExtElement bare = ExtElement::Point(1100, 2000, 8, 20);
    bare.ty = 8;  // directional, without "dir" or "align"
    ASSERT_EQ(1, Load({full, bare}));

    const Attribute& a = Shown().m_elements.m_elements[0].m_attr;
    EXPECT_EQ(CVString("uid-7"), a.m_strUd);
    EXPECT_EQ(7, a.m_iIn);
    EXPECT_EQ(90, a.m_iDir);
    EXPECT_EQ(8, a.m_iTy);
    EXPECT_EQ(40, a.m_iOf);
    EXPECT_EQ(20, a.m_iNst);
    EXPECT_EQ(26, a.m_iFst);
    EXPECT_EQ(CVString("Cafe"), a.m_strTexture);
    EXPECT_TRUE(a.m_strTexture2.IsEmpty());
    ASSERT_NE(nullptr, a.m_bundle.GetString(CVString("phone")));
    EXPECT_EQ(2u, a.m_uiFlag);

    const Attribute& b = Shown().m_elements.m_elements[1].m_attr;
    EXPECT_EQ(0, b.m_iDir) << "a missing int reads 0: the icon points to 0 degrees";
    EXPECT_EQ(0u, b.m_uiFlag) << "no align: centred";

    // Icon names from the point styles of "nst" and "fst"; none without one.
    const CVArray<CGeoElement3D>& shown = Shown().m_elements3D.m_elements;
    EXPECT_EQ(CVString("ResultIcon"), shown[0].m_str1);
    EXPECT_EQ(CVString("ResultFocus"), shown[0].m_str2);
    EXPECT_EQ(CVString("ResultIcon"), shown[1].m_str1);
    EXPECT_TRUE(shown[1].m_str2.IsEmpty());
    CVString icon("ResultIcon");
    // The icon named by the point style is registered with the layer once loaded.
    EXPECT_NE(nullptr, layer_->GetImageFromGroup(icon));
}

TEST_F(ExtensionDataTest, MixedPlainAndTexturedLinesKeepTheirOwnKeys) {
    // Plain, textured, plain: each textured key covers its own strip.
    const int n = 40;
    ASSERT_EQ(1, Load({ZigZag(n, 0, 0, 69, 71), ZigZag(n, 5000000, 1, 100, 101), ZigZag(n, 9000000, 2, 69, 71)}, 17));
    const tagNaviStrip& strip = Shown().m_strip;
    ASSERT_EQ(3, strip.keys.GetSize());
    ExpectKeysWithinTheirVertices(strip);

    // The plain count comes from the same polyline builder run on the route divided by 100 at
    // width 12; each plain key must match its index count.
    std::vector<_VPoint3> pts;
    for (const _VPoint& p : vitest::ZigZagRoute(n, 0, 0, 20000, 100000))
        pts.push_back(_VPoint3{p.x / 100, p.y / 100, 0});
    _tamsu_vi::BGLVertexArray v;
    _tamsu_vi::BGLTexCoordArray t;
    _tamsu_vi::BGLIndexArray i;
    _tamsu_vi::BGLCreatePolyLineCropFixedList(v, t, i, pts.data(), n, 0, 12.0f, 1);
    const struct {
        int element;
        bool textured;
        int count;
    } expect[] = {{0, false, i.GetSize()}, {1, true, 12 * n - 18}, {2, false, i.GetSize()}};
    for (int k = 0; k < 3; ++k) {
        const tagDrawKey& key = strip.keys[k];
        // words[2] holds the element's position in the answer.
        EXPECT_EQ(static_cast<uint32_t>(expect[k].element), key.words[2]) << k;
        EXPECT_EQ(expect[k].textured, !key.texture.IsEmpty()) << k;
        EXPECT_EQ(expect[k].count, key.count) << k;
    }
    // The textured key names the two textures of route styles 100 and 101.
    EXPECT_EQ(CVString("RouteArrow"), strip.keys[1].texture);
    EXPECT_EQ(CVString("RouteEdge"), strip.keys[1].texture2);
    // The plain keys take the colour of line style 69 (blue, opaque).
    EXPECT_FLOAT_EQ(0.0f, strip.keys[0].r);
    EXPECT_FLOAT_EQ(1.0f, strip.keys[0].b);
    EXPECT_FLOAT_EQ(1.0f, strip.keys[0].a);
}

TEST_F(ExtensionDataTest, LongLinesAreCutIntoKeysOfTheirOwnVertices) {
    // Each line is longer than one key holds; together they pass 65536
    // vertices.
    ASSERT_EQ(1, Load({ZigZag(kExtPlainKeyPoints + 500, 0, 0, 69, 71),
                       ZigZag(kExtTexturedKeyPoints + 500, 5000000, 1, 100, 101)},
                      19));
    // Each line passes its key's point limit by 500, and the vertices together pass 65536; still
    // every key must index only its own vertices.
    const tagNaviStrip& strip = Shown().m_strip;
    ASSERT_GT(strip.vertices.GetSize(), 65536);
    ExpectKeysWithinTheirVertices(strip);
    int lastElement = 0;
    // Keys keep element order, only element 1, the textured line, has a texture on its keys, and
    // the last key belongs to it.
    for (int k = 0; k < strip.keys.GetSize(); ++k) {
        const int element = static_cast<int>(strip.keys[k].words[2]);
        EXPECT_GE(element, lastElement) << k;
        EXPECT_EQ(element == 1, !strip.keys[k].texture.IsEmpty()) << k;
        lastElement = element;
    }
    EXPECT_EQ(1, lastElement);
}

TEST_F(ExtensionDataTest, AMissingLineStyleStopsTheStripButKeepsPoints) {
    // Style 999 is missing: the second line gets no key, nor does the third after it, yet the
    // point at position 3 still gets its icon.
    ASSERT_EQ(1, Load({ZigZag(10, 0, 0, 69, 71), ZigZag(10, 100000, 1, 999, 71), ZigZag(10, 200000, 2, 69, 71),
                       ExtElement::Point(100, 100, 3, 20)}));
    const tagNaviStrip& strip = Shown().m_strip;
    ASSERT_EQ(1, strip.keys.GetSize());
    EXPECT_EQ(0u, strip.keys[0].words[2]);
    EXPECT_EQ(CVString("ResultIcon"), Shown().m_elements3D.m_elements[3].m_str1);
    // A textured line whose focus style is missing stops it as well.
    ASSERT_EQ(1, Load({ZigZag(10, 0, 0, 100, 999), ZigZag(10, 100000, 1, 69, 71)}));
    EXPECT_EQ(0, Shown().m_strip.keys.GetSize());
}

TEST_F(ExtensionDataTest, LinesAreBuiltAtEveryLevelIncludingIndoorOnes) {
    // Each level, the indoor ones included, keeps its rounded value in m_iLevel and builds the
    // line's one key.
    for (float level : {3.0f, 17.0f, 20.0f, 21.0f, 22.0f}) {
        ASSERT_EQ(1, Load({ZigZag(30, 0, 0, 69, 71)}, level));
        EXPECT_EQ(V_Round(level), Shown().m_iLevel) << level;
        EXPECT_EQ(1, Shown().m_strip.keys.GetSize()) << level;
    }
}

TEST_F(ExtensionDataTest, UnreadableGeometryIsNeitherDrawnNorHit) {
    ExtElement bad = ExtElement::Point(500, 500, 1, 20);
    // A geo text that does not parse leaves the element with no parts and no icon name, but it
    // still takes its place in the list.
    bad.geoText = "{not geometry";
    ASSERT_EQ(1, Load({bad, ExtElement::Point(500, 500, 2, 20)}));
    layer_->m_bClickable = 1;
    ASSERT_EQ(2, Shown().m_elements3D.m_elements.GetSize());
    EXPECT_EQ(0, Shown().m_elements3D.m_elements[0].m_geo.GetPartSize());
    EXPECT_TRUE(Shown().m_elements3D.m_elements[0].m_str1.IsEmpty());
    CVBundle out;
    CVPoint at(500, 500);
    // Both points sit at (500, 500), yet only the readable one, in 2, is hit.
    ASSERT_EQ(1, layer_->GetNearlyObjID(out, at, 10));
    ASSERT_EQ(1, out.GetBundleArray(CVString("dataset"))->GetSize());
    EXPECT_EQ(2, (*out.GetBundleArray(CVString("dataset")))[0].GetInt(CVString("in")));
}

TEST_F(ExtensionDataTest, ACallbackAnsweringNothingKeepsTheShownData) {
    ASSERT_EQ(1, Load({ExtElement::Point(10, 10, 0, 20)}));
    CExtensionData* shown = &Shown();
    // The callback now answers nothing: Req still reports 1, yet no swap is pending and the same
    // shown data with its one element stays.
    vitest::ScriptedLayerData::AnswerNothing();
    ASSERT_EQ(1, Reload());
    EXPECT_EQ(0, layer_->m_dataControl.GetSwapStatus());
    EXPECT_EQ(shown, &Shown());
    EXPECT_EQ(1, Shown().m_elements3D.m_elements.GetSize());
    // Without a reason nothing is asked.
    const int calls = vitest::ScriptedLayerData::Calls();
    CMapStatus s = StatusAt(17);
    EXPECT_EQ(0, layer_->Req(s));
    EXPECT_EQ(calls, vitest::ScriptedLayerData::Calls());
}

TEST_F(ExtensionDataTest, SetFocusPicksByInAndClearsOutOfRange) {
    ExtElement p0 = ExtElement::Point(100, 200, 5, 20, 26);
    p0.tx = "First";
    ASSERT_EQ(1,
              Load({p0, ZigZag(10, 0, 1, 69, 71), ExtElement::Point(300, 300, 2, 20, 26), ZigZag(10, 0, 3, 69, 71)}));
    // The elements are point in 5, line in 1, point in 2, line in 3, and index is the element's
    // position; a line's state counts the lines before it, a point's is its own in, and index 4,
    // the element count, or enable 0 clears the state to -1.
    const struct {
        unsigned long index;
        int enable;
        int state;          // the focus state afterwards
        int element;        // the focused element's position, -1 none
        bool answersPoint;  // "dataset" answered
    } cases[] = {
        {3, 1, 1, 3, false},    // the second line: one line before it
        {1, 1, 0, 1, false},    // the first line
        {2, 1, 2, 2, true},     // a point: its own "in"
        {0, 1, 5, 0, true},     // no "in" 0: the first element
        {4, 1, -1, -1, false},  // the element count: cleared
        {2, 0, -1, -1, false},  // disabled
    };
    for (const auto& c : cases) {
        CVBundle out;
        layer_->SetFocus(c.index, c.enable, out);
        EXPECT_EQ(c.state, FocusState()) << c.index << "/" << c.enable;
        if (c.element >= 0) {
            // m_iValue keeps the focused element's position.
            EXPECT_EQ(c.element, layer_->m_focus.m_attr.m_iValue) << c.index;
        }
        // Only a focused point answers a "dataset".
        EXPECT_EQ(c.answersPoint, out.GetBundleArray(CVString("dataset")) != nullptr) << c.index;
    }
    CVBundle out;
    layer_->SetFocus(0, 1, out);
    const CVBundle& one = (*out.GetBundleArray(CVString("dataset")))[0];
    EXPECT_EQ(CVString("First"), *one.GetString(CVString("tx")));
    // geo is the point (100, 200) times 100.
    EXPECT_EQ(vitest::PointJson(10000, 20000), *one.GetString(CVString("geo")));
    // A reload drops the focus.
    ASSERT_EQ(1, Reload());
    EXPECT_EQ(-1, FocusState());
}

TEST_F(ExtensionDataTest, HitTestAnswersEveryIconWithinReachWithTheSmallestDistance) {
    ExtElement a = ExtElement::Point(1000, 1000, 4, 20);
    a.tx = "A";
    a.ud = "ua";
    a.ty = 3;
    a.of = 12;
    a.extparam = {{"k", "v"}};
    ExtElement b = ExtElement::Point(1030, 1040, 9, 20);  // 50 away
    b.tx = "B";
    ExtElement far = ExtElement::Point(2000, 2000, 6, 20);
    ASSERT_EQ(1, Load({a, far, b}));
    layer_->m_bClickable = 1;
    CVBundle out;
    CVPoint at(1003, 1004);  // 5 from A, 45 from B
    // Both a, 5 away, and b, 45 away, lie within 60; far, about 1400 away, does not.
    ASSERT_EQ(1, layer_->GetNearlyObjID(out, at, 60));
    CVArray<CVBundle>* hits = out.GetBundleArray(CVString("dataset"));
    ASSERT_NE(nullptr, hits);
    ASSERT_EQ(2, hits->GetSize());
    const CVBundle& ha = (*hits)[0];
    const CVBundle& hb = (*hits)[1];
    EXPECT_EQ(CVString("A"), *ha.GetString(CVString("tx")));
    EXPECT_EQ(CVString("B"), *hb.GetString(CVString("tx")));
    // Each hit reports the smallest distance among the hits, 5, not its own: b reads 5 though it
    // is 45 away.
    EXPECT_EQ(5, ha.GetInt(CVString("dis")));
    EXPECT_EQ(5, hb.GetInt(CVString("dis")));
    EXPECT_EQ(3, ha.GetInt(CVString("ty")));
    EXPECT_EQ(CVString("ua"), *ha.GetString(CVString("ud")));
    EXPECT_EQ(12, ha.GetInt(CVString("of")));
    EXPECT_EQ(4, ha.GetInt(CVString("in")));
    EXPECT_EQ(9, hb.GetInt(CVString("in")));
    ASSERT_NE(nullptr, ha.GetBundle(CVString("extparam")));
    // extparam appears only for the element that set it.
    EXPECT_FALSE(hb.ContainsKey(CVString("extparam")));
    // a's point (1000, 1000) times 100.
    EXPECT_EQ(vitest::PointJson(100000, 100000), *ha.GetString(CVString("geo")));

    CVBundle none;
    // A reach of 4 falls short of a's 5, so nothing is hit.
    EXPECT_EQ(0, layer_->GetNearlyObjID(none, at, 4));
    layer_->m_bClickable = 0;
    // Not clickable: no hit even within reach.
    EXPECT_EQ(0, layer_->GetNearlyObjID(none, at, 60));
}

TEST_F(ExtensionDataTest, FactoryAnswersTheControlInterfaceOnly) {
    // out starts non-null to show that an unknown interface clears it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(V_E_NOTIMPL, IVExtensionFactory::CreateInstance(CVString("other"), &out));
    EXPECT_EQ(nullptr, out);
    ASSERT_EQ(V_S_OK, IVExtensionFactory::CreateInstance(CVString(VI_EXTENSIONLAYER_IID), &out));
    CExtensionLayer* layer = static_cast<CExtensionLayer*>(out);
    ASSERT_NE(nullptr, layer);
    // On a fresh layer a null callback leaves m_pCallback null.
    layer->SetDataCallBackFunc(nullptr);
    EXPECT_EQ(nullptr, layer->m_pCallback);
    // Release returns 0: the factory's reference was the only one.
    EXPECT_EQ(0, layer->Release());
}

}  // namespace
