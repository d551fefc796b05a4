// The voice prompt writer: scripted drives through the facade (which prompts
// come, in which order, where and with which level), and its phrase builders
// on guide points placed by hand on small in-memory routes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NaviRouteBuilder.h"
#include "RGDriveSupport.h"
#include "driver_guide/routeguide/RGActionWriterControl.h"
#include "driver_guide/routeguide/RGSpeakActionWriter.h"
#include "util/NMem.h"
#include "util/NaviFunc.h"

namespace {

using navi::_RG_GP_Info_t;
using navi::_RG_JourneyProgress_t;
using navi::CRGGuidePoint;
using navi::CRGSpeakAction;
using navi::CRGSpeakActionWriter;
using rgtest::GuideDrive;
using rgtest::SeenEvent;
using rgtest::U16;
using vitest::GuideStepWriter;
using vitest::LegAnswerSpec;
using vitest::RouteAnswerSpec;
using vitest::StepAnswerSpec;

// The sound mode passed to GetVoice when expanding code strings, and set on the drives whose heard
// prompt text is compared.
const navi::_NE_SoundMode_Enum kSpeech = static_cast<navi::_NE_SoundMode_Enum>(1);

// Asks the container for the text of a code string in speech mode, copies it, and frees the
// container's buffer with NFree, so the caller owns only the returned string. A result other than
// 1, or a count of 0, gives the empty string, so a prompt with no text compares equal to u"".
std::u16string Expand(const navi::CRGVCContainer& table, const _tamsu_vi::CVString& codes) {
    unsigned short* text = nullptr;
    unsigned int count = 0;
    if (table.GetVoice(kSpeech, codes, &text, &count) != 1 || count == 0) return u"";
    // Copies count - 1 units and drops the last one. For example, a count of 6 keeps 5 characters.
    // The cast relies on unsigned short and char16_t both being 16-bit units.
    std::u16string s(reinterpret_cast<const char16_t*>(text), count - 1);
    NFree(text);
    return s;
}

// Appends each number in order, cast to a voice code, to one code string. The numbers are used as
// given and are not checked here.
_tamsu_vi::CVString Codes(std::initializer_list<int> codes) {
    _tamsu_vi::CVString s;
    for (int c : codes) navi::CRGVCContainer::ConnectVoiceCode(s, static_cast<navi::_RG_VoiceCode_Enum>(c));
    return s;
}

// A one-leg route of the steps from start to where the writer ends.
RouteAnswerSpec OneLeg(GuideStepWriter& w, vitest::ShapePoint start, std::vector<StepAnswerSpec> steps) {
    // The second waypoint is the writer's current point. OneLeg must therefore be called after
    // every Step of the route has been written, or the leg ends short of its steps.
    RouteAnswerSpec spec;
    spec.wps = {start, w.Current()};
    LegAnswerSpec leg;
    leg.steps = std::move(steps);
    spec.legs = {leg};
    return spec;
}

// The speak writer behind a drive, and its actions in list order.
CRGSpeakActionWriter& SpeakWriter(GuideDrive& d) { return *d.Director().GetWriterControl().GetSpeakWriter(); }

// One action as made. The trigger is its add distance and the level is its voice level. The text
// is its code string expanded in speech mode, or empty if the container gives none.
struct MadeAction {
    int trigger;
    int level;
    std::u16string text;
};
// Reads the whole action list, including actions that have not fired yet. Each entry is cast to
// CRGSpeakAction before its fields are read.
std::vector<MadeAction> Actions(GuideDrive& d) {
    std::vector<MadeAction> out;
    CRGSpeakActionWriter& w = SpeakWriter(d);
    for (int i = 0; i < w.GetActionCount(); ++i) {
        const CRGSpeakAction& a = *static_cast<CRGSpeakAction*>(w.GetActionAt(i));
        out.push_back({a.GetAddDist(), a.GetVoiceLevel(), Expand(w.GetVoiceContainer(), a.GetVoiceCodeString())});
    }
    return out;
}

// Drives R1 to 3690 m and switches the guide status. It then collects at 3700 m, where the
// destination prompt is expected, and finishes the drive to 3800 m so that the update after
// arrival can close that prompt.
TEST(RGSpeakWriter, DriveAlongR1SpeaksEachPromptOnceInItsWindow) {
    GuideDrive d;
    d.soundMode = kSpeech;
    ASSERT_TRUE(d.Load(vitest::RouteR1()));
    d.Start();
    d.DriveTo(0, 3690);
    d.guide.SetNaviStatus(navi::NE_Guide_Status_RealGuide, static_cast<navi::_NE_Guide_SubStatus_Enum>(4));
    d.Collect(3700);
    d.DriveTo(3700, 3800);
    // The road names are converted to UTF-16 once, so that they can be spliced into the expected
    // sentences.
    const std::u16string b = U16(vitest::kR1RoadB), c = U16(vitest::kR1RoadC);
    // Each prompt fires on the first result inside its window: 25 m before
    // its trigger (far of the first turn 360 m, middle 560, near 710,
    // immediate 837, advance 930 with a window opening at the trigger,
    // camera 1110, via 1900, tunnel 2260); the destination on arrival.
    struct Expected {
        // The vehicle's add distance when the event was seen. An event is only seen on a drive
        // result, so this is the first result inside the window, not the trigger itself.
        int at;
        int level;
        std::u16string text;
    } expected[] = {
        {0, 15, u"九百米后向右转弯,进入" + b + u"."},
        {340, 14, u"五百米后向右转弯,进入" + b + u"."},
        {540, 14, u"三百米后向右转弯,进入" + b + u"."},
        {690, 14, u"一百五十米后向右转弯,进入" + b + u"."},
        {820, 14, u"向右转弯."},
        {930, 14, u"九百米后向左转弯,进入" + c + u"."},
        {1090, 13, u"前方测速点,限速六十公里."},
        {1240, 14, u"五百米后向左转弯,进入" + c + u"."},
        {1440, 14, u"三百米后向左转弯,进入" + c + u"."},
        {1590, 14, u"一百五十米后向左转弯,进入" + c + u"."},
        {1720, 14, u"向左转弯."},
        {1830, 14, u"三百米后到达途径点一附近."},
        {1880, 14, u"前方到达途径点附近,途径点位于道路右侧."},
        {2240, 8, u"前方隧道."},
        {3700, 14, u"前方到达目的地附近,目的地位于道路右侧."},
    };
    // The ASSERT on the count stops the test before indexing when a prompt is missing or extra, so
    // voices[i] and expected[i] stay in range.
    std::vector<const SeenEvent*> voices = d.All(navi::RG_Event_Kind_Speak);
    ASSERT_EQ(sizeof expected / sizeof expected[0], voices.size());
    for (size_t i = 0; i < voices.size(); ++i) {
        // Tags every failure inside the loop with the prompt's index in the expected list.
        SCOPED_TRACE(testing::Message() << "prompt " << i);
        EXPECT_EQ(expected[i].text, voices[i]->voice);
        EXPECT_EQ(expected[i].at, voices[i]->at);
        EXPECT_EQ(expected[i].level, voices[i]->speakKind);
    }
    // Every prompt fired once; the destination's is finished by the update
    // after arrival and nothing is left to speak.
    for (int i = 0; i < SpeakWriter(d).GetActionCount(); ++i)
        EXPECT_NE(navi::RG_Action_State_Start, SpeakWriter(d).GetActionAt(i)->GetActionState()) << i;
}

// From 1400 m on R1, the manual request must speak the left turn that lies ahead. The spoken
// distance is 四百米, and the level is 16, which differs from the 14 of the scheduled prompts.
TEST(RGSpeakWriter, ManualReplaySpeaksTheNextManeuverFromWhereTheVehicleIs) {
    GuideDrive d;
    d.soundMode = kSpeech;
    ASSERT_TRUE(d.Load(vitest::RouteR1()));
    d.Start();
    d.DriveTo(0, 1400);
    // The earlier prompts are cleared, so the single event counted afterwards is the manual one.
    d.events.clear();
    EXPECT_EQ(1, d.guide.ManualPlaySound());
    d.Collect(1400);
    ASSERT_EQ(1u, d.events.size());
    EXPECT_EQ(16, d.events[0].speakKind);
    EXPECT_EQ(u"四百米后向左转弯,进入" + U16(vitest::kR1RoadC) + u".", d.events[0].voice);

    // ManualMakeAction is then called directly on hand-made progress. The test pins return code 4
    // for valid progress with no out pointer, and return code 7 for invalid progress. In the
    // second case out stays null.
    _RG_JourneyProgress_t progress{};
    progress.bValid = 1;
    progress.nVehicleAddDist = 1400;
    CRGSpeakAction* out = nullptr;
    EXPECT_EQ(4, SpeakWriter(d).ManualMakeAction(&progress, nullptr));
    progress.bValid = 0;
    EXPECT_EQ(7, SpeakWriter(d).ManualMakeAction(&progress, &out));
    EXPECT_EQ(nullptr, out);

    // A guide point more than 500 km ahead: only "keep going".
    CRGSpeakAction far;
    // GetManualVoiceBuffer expands codes through this container, so the container must be set
    // before the call.
    far.SetVoiceContainer(&SpeakWriter(d).GetVoiceContainer());
    // The guide point is at 500011 m and the vehicle at 10 m, so the gap is 500001 m, just over
    // 500 km.
    far.SetGPAddDist(500001 + 10);
    far.SetManualVoiceCodeString(Codes({42}));
    progress.nVehicleAddDist = 10;
    unsigned char* text = nullptr;
    unsigned int bytes = 0;
    // The result is a byte count. For example, 5 characters plus one trailing unit come to 12
    // bytes, which is 6 units, so bytes / 2 - 1 keeps 5 characters.
    ASSERT_EQ(1, far.GetManualVoiceBuffer(&progress, kSpeech, &text, &bytes));
    EXPECT_EQ(std::u16string(u"前方顺行."), std::u16string(reinterpret_cast<const char16_t*>(text), bytes / 2 - 1));
    NFree(text);
}

// The turns lie 40 m apart: 900 m on 甲路 to maneuver 3, one 40 m link on 乙路 to maneuver 7, then 600
// m on 丙路. From 500 m on, each prompt names both turns. The separators differ by timing, as the
// strings show.
TEST(RGSpeakWriter, ManeuversFortyMetresApartAreSpokenTogether) {
    GuideStepWriter w;
    vitest::ShapePoint start = w.Current();
    StepAnswerSpec a = w.Step("甲路", 0, std::vector<double>(9, 100), 3);
    StepAnswerSpec b = w.Step("乙路", 1, {40}, 7);
    StepAnswerSpec c = w.Step("丙路", 0, {300, 300}, 0);
    GuideDrive d;
    d.soundMode = kSpeech;
    ASSERT_TRUE(d.Load(OneLeg(w, start, {a, b, c})));
    d.Start();
    d.DriveTo(0, 1000);
    // The 900 m prompt names only the first turn. The joined sentences start with the 500 m
    // prompt.
    std::vector<std::u16string> expected = {
        u"九百米后向右转弯,进入乙路.",
        u"五百米后,向右转弯,进入乙路然后向左转弯,进入丙路.",
        u"三百米后,向右转弯,进入乙路然后向左转弯,进入丙路.",
        u"一百五十米后向右转弯,进入乙路,然后向左转弯,进入丙路.",
        u"向右转弯,然后向左转弯,进入丙路.",
    };
    // The second maneuver gets no prompt of its own, and no "前方..." one
    // either: the relation before the first is not very close.
    EXPECT_EQ(expected, d.Voices());
}

// A 12 km stretch (24 links of 500 m) leads to one turn. The first action is the level-15 prompt
// 前方顺行十二公里 whatever the settings. Level-11 keep-going prompts are made only when both of the first
// two setting words are 0.
TEST(RGSpeakWriter, LongStretchGetsKeepGoingPromptsUnlessSwitchedOff) {
    GuideStepWriter w;
    vitest::ShapePoint start = w.Current();
    StepAnswerSpec a = w.Step("甲路", 0, std::vector<double>(24, 500), 3);
    StepAnswerSpec b = w.Step("乙路", 1, {300}, 0);
    struct Case {
        int word0, word1;
        bool direct;
    } cases[] = {{0, 0, true}, {1, 0, false}, {2, 0, false}, {0, 1, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "words " << k.word0 << " " << k.word1);
        GuideDrive d;
        ASSERT_TRUE(d.Load(OneLeg(w, start, {a, b})));
        // The setting is zeroed and then given the case's two words. It is applied before Start
        // and the first update, which is when the actions are made.
        navi::_NE_Guide_Setting_t setting{};
        setting.aunWords[0] = static_cast<uint32_t>(k.word0);
        setting.aunWords[1] = static_cast<uint32_t>(k.word1);
        d.guide.ChangeGuideSetting(setting);
        d.Start();
        d.At(0);
        // A single update at 0 is enough. The list is read as made, not as spoken.
        std::vector<MadeAction> made = Actions(d);
        ASSERT_FALSE(made.empty());
        EXPECT_EQ(u"前方顺行十二公里.", made[0].text);
        EXPECT_EQ(15, made[0].level);
        std::vector<MadeAction> direct;
        for (const MadeAction& m : made)
            if (m.level == 11) direct.push_back(m);
        if (!k.direct) {
            EXPECT_TRUE(direct.empty());
            continue;
        }
        // The triggers run 50, 550, …, 10050: 21 values, with i = 20 giving 50 + 500 × 20. The
        // spoken distance drops by 0.5 km per prompt, from 十二 to 十一点五.
        ASSERT_EQ(21u, direct.size());
        for (size_t i = 0; i < direct.size(); ++i) EXPECT_EQ(50 + 500 * static_cast<int>(i), direct[i].trigger);
        EXPECT_EQ(u"前方顺行十二公里.", direct[0].text);
        EXPECT_EQ(u"前方顺行十一点五公里.", direct[1].text);
    }
}

TEST(RGSpeakWriter, AManeuverFarBehindTheNextGetsAKeepGoingAdvancePrompt) {
    // A right turn at 900 m, then 11 km on to the left turn.
    GuideStepWriter w;
    vitest::ShapePoint start = w.Current();
    // The first step ends at 900 m with maneuver 3. The second step is 22 links of 500 m, so the
    // left turn lies at 900 + 11000 = 11900 m.
    StepAnswerSpec a = w.Step("甲路", 0, std::vector<double>(9, 100), 3);
    StepAnswerSpec b = w.Step("乙路", 1, std::vector<double>(22, 500), 7);
    StepAnswerSpec c = w.Step("丙路", 0, {300}, 0);
    GuideDrive d;
    ASSERT_TRUE(d.Load(OneLeg(w, start, {a, b, c})));
    d.Start();
    d.At(0);
    std::vector<MadeAction> made = Actions(d);
    std::vector<MadeAction> advance, direct;
    for (const MadeAction& m : made) {
        // rfind with position 0 matches only at the start, so this keeps the texts that begin with
        // 前方顺行. Level 11 marks the repeated prompts, and any other level counts as advance.
        if (m.text.rfind(u"前方顺行", 0) != 0) continue;
        (m.level == 11 ? direct : advance).push_back(m);
    }
    // Just past the first turn's end (30 m), then every 500 m from 500 m
    // past the turn up to far plus stop distance before the next.
    ASSERT_EQ(1u, advance.size());
    // 930 is 900 + 30, which is 30 m past the end of the first turn.
    EXPECT_EQ(930, advance[0].trigger);
    EXPECT_EQ(14, advance[0].level);
    EXPECT_EQ(u"前方顺行十一公里.", advance[0].text);
    // Trigger 1400 is 900 + 500. From 1400 to 10400 in 500 m steps gives (10400 − 1400) / 500 + 1
    // = 19 prompts. The last of these is 1500 m before the turn at 11900.
    ASSERT_EQ(19u, direct.size());
    EXPECT_EQ(1400, direct.front().trigger);
    EXPECT_EQ(10400, direct.back().trigger);
    EXPECT_EQ(u"前方顺行十点五公里.", direct.front().text);
}

TEST(RGSpeakWriter, InsideARoundaboutTheExitIsAnnounced) {
    // 800 m, then 200 m around a roundabout (the step's last link, virtual)
    // to its second exit.
    GuideStepWriter w;
    // The step is 8 links of 100 m plus a 200 m ring link, so it is 1000 m long with the ring
    // starting at 800 m.
    vitest::ShapePoint start = w.Current();
    std::vector<double> lengths(8, 100);
    lengths.push_back(200);
    StepAnswerSpec a = w.Step("甲路", 0, lengths, 14);
    // The step's last link is the virtual one. Its ring value 2 comes back as 第2出口 in the entry
    // prompt.
    a.vlinkNum = 1;
    a.ring = 2;
    StepAnswerSpec b = w.Step("乙路", 1, {300, 300}, 0);
    GuideDrive d;
    d.soundMode = kSpeech;
    ASSERT_TRUE(d.Load(OneLeg(w, start, {a, b})));
    d.Start();
    d.DriveTo(0, 900);
    const SeenEvent* out = nullptr;
    // Keeps the last speak event with the exit sentence. A null out means the exit prompt was
    // never heard.
    for (const SeenEvent* e : d.All(navi::RG_Event_Kind_Speak))
        if (e->voice == u"二百米后驶出环岛.") out = e;
    // On failure, reports how many prompts were heard in all.
    ASSERT_NE(nullptr, out) << testing::PrintToString(d.Voices().size());
    EXPECT_EQ(830, out->at);  // 30 m into the roundabout
    // The exit prompt is heard at the ordinary level, 14.
    EXPECT_EQ(14, out->speakKind);
    // Onto a road of another name: the name follows the exit.
    EXPECT_EQ(u"三百米后进入环岛走第2出口,进入乙路.", d.Voices()[2]);
}

TEST(RGSpeakWriter, ViaFerryAndTheActionCap) {
    // A via point of a three-leg route is numbered; end direction 0 adds
    // no side.
    {
        // Three legs of 600 m on the same road, with a waypoint after each, give four waypoints,
        // two of them via points. The drive to 700 m passes only the first via point, at 600 m.
        GuideStepWriter w;
        RouteAnswerSpec spec;
        spec.wps.push_back(w.Current());
        for (int i = 0; i < 3; ++i) {
            LegAnswerSpec leg;
            leg.steps = {w.Step("甲路", 0, {300, 300}, 0)};
            spec.legs.push_back(leg);
            spec.wps.push_back(w.Current());
        }
        GuideDrive d;
        d.soundMode = kSpeech;
        ASSERT_TRUE(d.Load(spec));
        d.Start();
        // The last prompt heard is numbered 一 and carries no side clause.
        d.DriveTo(0, 700);
        std::vector<std::u16string> voices = d.Voices();
        ASSERT_FALSE(voices.empty());
        EXPECT_EQ(u"前方到达途径点一附近.", voices.back());
        EXPECT_EQ(1u, d.route[0]->GetDestNode().unSkip);  // the leg is passed when its prompt fires
    }
    {
        GuideStepWriter w;
        vitest::ShapePoint start = w.Current();
        // The first step ends at 600 m with maneuver 15. The drive stops at 620 m, so the last
        // prompt heard belongs to that point.
        StepAnswerSpec a = w.Step("甲路", 0, {300, 300}, 15);
        StepAnswerSpec b = w.Step("乙路", 0, {300, 300}, 0);
        GuideDrive d;
        d.soundMode = kSpeech;
        ASSERT_TRUE(d.Load(OneLeg(w, start, {a, b})));
        d.Start();
        d.DriveTo(0, 620);
        std::vector<std::u16string> voices = d.Voices();
        ASSERT_FALSE(voices.empty());
        EXPECT_EQ(u"前方到达渡口.", voices.back());
    }
    {
        // Once 100 actions are held nothing more is made.
        for (int held : {100, 99}) {
            GuideDrive d;
            ASSERT_TRUE(d.Load(vitest::RouteR1()));
            d.Start();
            for (int i = 0; i < held; ++i) {
                // Each hand-made action sits at 5000 m, with a window from 25 m before to 25 m
                // after. SaveGP must accept each one into the writer's list.
                CRGSpeakAction* a = NNew<CRGSpeakAction>(1, __FILE__, __LINE__);
                a->SetAddDist(5000);
                a->SetGPAddDist(5000);
                a->SetStartTiming(25);
                a->SetStopTiming(-25);
                ASSERT_EQ(1, SpeakWriter(d).SaveGP(a, SpeakWriter(d).GetActions()));
            }
            // The update at 0 is where the writer makes its own actions for R1.
            d.At(0);
            if (held == 100) {
                EXPECT_EQ(100, SpeakWriter(d).GetActionCount());
            } else {
                EXPECT_GT(SpeakWriter(d).GetActionCount(), 100);
            }
        }
    }
}

// Phrase builders on guide points placed by hand: an in-link and an out-link
// in two steps of a small route.
class RGSpeakPhraseTest : public ::testing::Test {
protected:
    // One road of the route. Its name, level and type are copied onto both of its links; the level
    // defaults to 5 and the type to 0.
    struct Road {
        std::u16string name;
        int level = 5;
        uint32_t type = 0;
    };
    // Builds three 1000 m steps, in, out and after, each made of two straight 500 m links. The
    // links are spaced 0.01° of latitude apart. The route is cleared before rebuilding because the
    // fixture reuses it. The config is set before Init. The ASSERT returns only from Bind, so the
    // calling test goes on after a failed build.
    void Bind(const Road& in, const Road& out, const Road& after = {u"", 5, 0}) {
        vitest::NaviRouteBuilder b;
        int i = 0;
        for (const Road* r : {&in, &out, &after}) {
            b.Step(1000);
            for (int k = 0; k < 2; ++k) {
                vitest::LinkSpec l = vitest::NaviRouteBuilder::StraightLink(116.3, 39.9 + 0.01 * i++, 500);
                l.name = r->name;
                l.level = r->level;
                l.type = r->type;
                b.Link(l);
            }
        }
        route.Clear();
        ASSERT_TRUE(b.BuildInto(route));
        writer.SetConfig(&config);
        writer.Init(&route, nullptr, nullptr, 1, 0);
    }
    // A branch guide point with one out-link. Its in-link and out-link IDs select the in road and
    // the out road bound by Bind. addDist defaults to 1000, the end of the first step.
    CRGGuidePoint Branch(int maneuver, uint32_t sub = navi::RG_GP_Branch_Plain, int addDist = 1000) {
        _RG_GP_Info_t info{};
        info.unGPKind = navi::RG_GP_Kind_Branch;
        info.nAddDist = addDist;
        info.stInLinkID = navi::_Route_LinkID_t{0, 0, 1, 0};
        info.stOutLinkID = navi::_Route_LinkID_t{0, 1, 0, 0};
        info.nOutLinkCnt = 1;
        info.stBranch.unSubKind = sub;
        info.stBranch.enManeuverKind = maneuver;
        CRGGuidePoint p;
        p.SetGPInfo(&route, info);
        return p;
    }
    // Copies the point's info, lets a captureless lambda edit it, and builds a fresh point on the
    // same route. The original point is left unchanged.
    CRGGuidePoint With(const CRGGuidePoint& p, void (*edit)(_RG_GP_Info_t&)) {
        _RG_GP_Info_t info = p.GetGPInfo();
        edit(info);
        CRGGuidePoint q;
        q.SetGPInfo(&route, info);
        return q;
    }
    // The sentence "<dist>后<body>." of a prompt of the timing.
    std::u16string Sentence(int timing, const CRGGuidePoint& gp, int dist = 500) {
        _tamsu_vi::CVString codes;
        navi::CRGVCContainer::ConnectRGSpeakDist(codes, static_cast<unsigned>(dist));
        navi::CRGVCContainer::ConnectVoiceCode(codes, static_cast<navi::_RG_VoiceCode_Enum>(128));
        // MakeVoiceString is called with no progress, and must return 1 for every point these
        // tests build.
        EXPECT_EQ(1, writer.MakeVoiceString(timing, nullptr, gp, codes));
        navi::CRGVCContainer::ConnectVoiceCode(codes, navi::RG_VoiceCode_FullStop);
        return Expand(writer.GetVoiceContainer(), codes);
    }
    // The config, route and writer live for the whole test. The writer is re-initialised by each
    // Bind on the rebuilt route.
    navi::CRGConfig config;
    navi::CRoute route;
    CRGSpeakActionWriter writer;
};

TEST_F(RGSpeakPhraseTest, ManeuverRoadNameAndSideRoadClauses) {
    struct Case {
        const char* what;
        Road in, out;
        int maneuver, mainSide, timing;
        std::u16string expected;
    } cases[] = {
        {"U-turn: no road clause", {u"甲路"}, {u"乙路"}, 5, 0, 1, u"五百米后调头行驶."},
        {"same road: no 进入", {u"甲路"}, {u"甲路"}, 3, 0, 1, u"五百米后向右转弯."},
        {"another road", {u"甲路"}, {u"乙路"}, 3, 0, 1, u"五百米后向右转弯,进入乙路."},
        {"immediate timing names no road", {u"甲路"}, {u"乙路"}, 3, 0, 4, u"五百米后向右转弯."},
        {"side road named as such", {u"长安街"}, {u"长安街辅路"}, 12, 2, 1, u"五百米后靠右行驶,进入长安街辅路."},
        {"side road", {u"长安街"}, {u"长安街"}, 12, 2, 1, u"五百米后靠右行驶,进入长安街辅道."},
        {"main road", {u"长安街辅路"}, {u"长安街"}, 12, 3, 1, u"五百米后靠右行驶,进入长安街主路."},
        {"keep to a side between main roads", {u"甲路"}, {u"乙路"}, 13, 0, 1, u"五百米后保持直行,进入乙路."},
        {"spoken road name", {u"甲路"}, {u"上地3街"}, 7, 0, 2, u"五百米后向左转弯,进入上帝三街."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bind(c.in, c.out);
        CRGGuidePoint gp = Branch(c.maneuver);
        // The main side is written only when a case sets it, so other cases keep the zero that
        // Branch gives.
        if (c.mainSide != 0) {
            _RG_GP_Info_t info = gp.GetGPInfo();
            info.stBranch.nMainSide = c.mainSide;
            gp.SetGPInfo(&route, info);
        }
        // The timing picks which clauses appear. Timing 4 drops the road name, and the U-turn case
        // drops it at every timing shown.
        EXPECT_EQ(c.expected, Sentence(c.timing, gp));
    }
}

TEST_F(RGSpeakPhraseTest, RoundaboutAndWideSeparatedMainRoad) {
    // In and out share a name, so the ring sentences carry no 进入 clause. Timing 1 gives the entry
    // with exit 3, and timing 6 gives the exit phrase.
    Bind({u"甲路"}, {u"甲路"});
    CRGGuidePoint ring = With(Branch(9, navi::RG_GP_Branch_Ring), [](_RG_GP_Info_t& i) {
        i.unGPKind |= navi::RG_GP_Kind_RoadNameChange;
        i.stBranch.nRingExitNum = 3;
    });
    EXPECT_EQ(u"五百米后进入环岛走第3出口.", Sentence(1, ring));
    EXPECT_EQ(u"五百米后驶出环岛.", Sentence(6, ring));

    Bind({u"甲路"}, {u"乙路"});
    // The merge clause is added at timing 1 and kept by the U-turn at timing 2, but is left out at
    // timing 3.
    CRGGuidePoint wide = With(Branch(3), [](_RG_GP_Info_t& i) { i.stBranch.bWideSeparatedMain = 1; });
    EXPECT_EQ(u"五百米后向右转弯,进入乙路,请注意并线.", Sentence(1, wide));
    // Not for the near prompt, and a U-turn keeps the lane clause.
    EXPECT_EQ(u"五百米后向右转弯,进入乙路.", Sentence(3, wide));
    CRGGuidePoint uturn = With(wide, [](_RG_GP_Info_t& i) { i.stBranch.enManeuverKind = 5; });
    EXPECT_EQ(u"五百米后调头行驶,请注意并线.", Sentence(2, uturn));
}

TEST_F(RGSpeakPhraseTest, AssistantPhrasesAndLevels) {
    // MakeOtherVoice returns 1 with the point's level, or 2 with level 0 and no text. The table
    // pins the order of levels, from 13 for a camera with a limit down to 1.
    Bind({u"甲路"}, {u"乙路"});
    struct Case {
        uint32_t kind, sub;
        int camera, speed, joint;
        std::u16string expected;
        int level;
    } cases[] = {
        {navi::RG_GP_Kind_TrafficSafety, 32, 1, 60000, 0, u"测速点,限速六十公里.", 13},
        {navi::RG_GP_Kind_TrafficSafety, 32, 1, 0, 0, u"测速点.", 13},
        {navi::RG_GP_Kind_TrafficSafety, 32, 2, 0, 0, u"有违章摄像头.", 12},
        {navi::RG_GP_Kind_TrafficSafety, 8, 0, 0, 0, u"事故多发路段.", 11},
        {navi::RG_GP_Kind_Branch, 32, 0, 0, 0, u"服务区.", 10},
        {navi::RG_GP_Kind_Branch, 64, 0, 0, 0, u"停车区.", 10},
        {navi::RG_GP_Kind_Construction, 8, 0, 0, 0, u"收费站.", 9},
        {navi::RG_GP_Kind_Construction, 4, 0, 0, 0, u"隧道.", 8},
        {navi::RG_GP_Kind_Construction, 16, 0, 0, 0, u"桥梁.", 7},
        {navi::RG_GP_Kind_TrafficSafety, 16, 0, 0, 0, u"铁道.", 6},
        {navi::RG_GP_Kind_TrafficSafety, 4, 0, 0, 0, u"滚石危险区.", 5},
        {navi::RG_GP_Kind_TrafficSafety, 1, 0, 0, 0, u"急转弯.", 4},
        {navi::RG_GP_Kind_TrafficSafety, 2, 0, 0, 0, u"急下坡.", 3},
        {navi::RG_GP_Kind_Joint, 4, 0, 0, 1, u"左侧有车辆交汇点.", 1},
        {navi::RG_GP_Kind_Joint, 4, 0, 0, 2, u"右侧有车辆交汇点.", 1},
        {navi::RG_GP_Kind_Joint, 4, 0, 0, 3, u"有本线车辆交汇点.", 1},
        {navi::RG_GP_Kind_TrafficSafety, 64, 0, 60000, 0, u"三百米起路段限速六十公里.", 1},
        {navi::RG_GP_Kind_AreaChange, 4, 0, 0, 0, u"驶入海淀区.", 1},
        {navi::RG_GP_Kind_Joint, 4, 0, 0, 0, u"", 0},  // no side known: no prompt
        {navi::RG_GP_Kind_Lane, 0, 0, 0, 0, u"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << "/" << c.sub << " joint " << c.joint);
        // The info is zeroed and the sub kind is written into every family's field, so whichever
        // family the kind selects sees the case's value.
        _RG_GP_Info_t info{};
        info.unGPKind = c.kind;
        // The point sits at 1500 m. The distance of 300 passed below appears only in the
        // section-limit sentence, as 三百米起.
        info.nAddDist = 1500;
        info.stBranch.unSubKind = c.sub;
        info.stJoint.unSubKind = c.sub;
        info.stJoint.nJointType = c.joint;
        info.stConstruction.unSubKind = c.sub;
        info.stTrafficSafety.unSubKind = c.sub;
        info.stTrafficSafety.nCameraKind = c.camera;
        // A speed of 60000 is spoken as 六十公里. A speed of 0 drops the limit clause, leaving just
        // 测速点.
        info.stTrafficSafety.nSpeed = c.speed;
        info.stAreaChange.unSubKind = c.sub;
        // Copies the area name without its terminator. Termination rests on the zeroed info.
        const char16_t area[] = u"海淀区";
        for (int k = 0; area[k] != 0; ++k) info.stAreaChange.szAreaName[k] = area[k];
        CRGGuidePoint gp;
        gp.SetGPInfo(&route, info);
        _tamsu_vi::CVString out;
        int level = -1;
        EXPECT_EQ(c.level != 0 ? 1 : 2, writer.MakeOtherVoice(gp, 300, out, level));
        EXPECT_EQ(c.level, level);
        EXPECT_EQ(c.expected, Expand(writer.GetVoiceContainer(), out));
    }
}

TEST_F(RGSpeakPhraseTest, ValidityOfPromptsAndAssistantPoints) {
    // Between two highway main roads, keeping to a side gets no early
    // prompt; the immediate one stays.
    Bind({u"甲路", 0}, {u"乙路", 0});
    // Both roads have level 0. Keeping to a side (13) is invalid at timings 1, 2, 3 and 5, but
    // valid at 4. A right turn (3) stays valid at timing 1, and a null point is always invalid.
    CRGGuidePoint keep = Branch(13);
    for (int t : {1, 2, 3, 5}) EXPECT_TRUE(writer.IsInvalidAction(t, &keep)) << t;
    EXPECT_FALSE(writer.IsInvalidAction(4, &keep));
    CRGGuidePoint turn = Branch(3);
    EXPECT_FALSE(writer.IsInvalidAction(1, &turn));
    EXPECT_TRUE(writer.IsInvalidAction(1, nullptr));
    // A straight maneuver with a road name change is invalid at timing 2 but valid at 5.
    CRGGuidePoint straight = With(Branch(1), [](_RG_GP_Info_t& i) { i.unGPKind |= navi::RG_GP_Kind_RoadNameChange; });
    EXPECT_TRUE(writer.IsInvalidAction(2, &straight));
    EXPECT_FALSE(writer.IsInvalidAction(5, &straight));

    // The route ends at 3000 m.
    Bind({u"甲路"}, {u"乙路"});
    // Builds an assistant point of a kind and a sub kind at addDist, with an optional camera kind.
    // The sub kind goes into every family's field, as in the table above.
    auto point = [&](uint32_t kind, uint32_t sub, int addDist, int camera = 0) {
        _RG_GP_Info_t info{};
        info.unGPKind = kind;
        info.nAddDist = addDist;
        info.stBranch.unSubKind = sub;
        info.stJoint.unSubKind = sub;
        info.stConstruction.unSubKind = sub;
        info.stTrafficSafety.unSubKind = sub;
        info.stTrafficSafety.nCameraKind = camera;
        info.stAreaChange.unSubKind = sub;
        CRGGuidePoint p;
        p.SetGPInfo(&route, info);
        return p;
    };
    const uint32_t ts = navi::RG_GP_Kind_TrafficSafety;
    CRGGuidePoint none;
    // A second camera 30 m after the first is invalid, and one 60 m after is valid.
    EXPECT_TRUE(writer.IsInvalidAssistantGuidePoint(point(ts, 32, 1000, 1), point(ts, 32, 1030, 2)));
    EXPECT_FALSE(writer.IsInvalidAssistantGuidePoint(point(ts, 32, 1000, 1), point(ts, 32, 1060, 2)));
    // A traffic-safety point 80 m before the route end at 3000 m is invalid, while one 200 m
    // before is valid. A construction point at 2920 m stays valid.
    EXPECT_TRUE(writer.IsInvalidAssistantGuidePoint(none, point(ts, 4, 2920)));
    EXPECT_FALSE(writer.IsInvalidAssistantGuidePoint(none, point(ts, 4, 2800)));
    EXPECT_FALSE(writer.IsInvalidAssistantGuidePoint(none, point(navi::RG_GP_Kind_Construction, 4, 2920)));

    // A setting word, and the point that the word silences.
    struct Switch {
        int word;
        CRGGuidePoint gp;
    } switches[] = {
        {2, point(navi::RG_GP_Kind_Joint, 4, 500)},
        {4, point(ts, 32, 500, 1)},
        {5, point(ts, 32, 500, 2)},
        {6, point(ts, 1, 500)},
        {7, point(ts, 2, 500)},
        {8, point(ts, 4, 500)},
        {9, point(ts, 8, 500)},
        {10, point(ts, 16, 500)},
        {11, point(navi::RG_GP_Kind_Branch, 32, 500)},
        {12, point(navi::RG_GP_Kind_Construction, 8, 500)},
        {13, point(navi::RG_GP_Kind_Construction, 4, 500)},
        {14, point(navi::RG_GP_Kind_Construction, 16, 500)},
        {15, point(ts, 64, 500)},
        {16, point(navi::RG_GP_Kind_AreaChange, 4, 500)},
    };
    // For each point: with all words zero it is valid, its own word set to 1 silences it, and a
    // neighbouring word does not. Word 16 uses 15 as its neighbour. Word 0 set to 2 silences every
    // point in the table.
    for (const Switch& s : switches) {
        navi::_NE_Guide_Setting_t setting{};
        writer.ChangeGuideSetting(setting);
        EXPECT_FALSE(writer.IsInvalidAssistantGuidePoint(none, s.gp)) << s.word;
        setting.aunWords[s.word] = 1;
        writer.ChangeGuideSetting(setting);
        EXPECT_TRUE(writer.IsInvalidAssistantGuidePoint(none, s.gp)) << s.word;
        // Another family's word leaves it on.
        setting.aunWords[s.word] = 0;
        setting.aunWords[s.word == 16 ? 15 : s.word + 1] = 1;
        writer.ChangeGuideSetting(setting);
        EXPECT_FALSE(writer.IsInvalidAssistantGuidePoint(none, s.gp)) << s.word;
        // The setting is reset first, so only word 0 is set for the last check.
        setting = navi::_NE_Guide_Setting_t{};
        setting.aunWords[0] = 2;
        writer.ChangeGuideSetting(setting);
        EXPECT_TRUE(writer.IsInvalidAssistantGuidePoint(none, s.gp)) << s.word;
    }
}

// Digits inside a name are spoken as words: 3 becomes 三 and 4 becomes 四. A run like 101 after 国道
// is spoken digit by digit as 幺零幺. 上地 maps to 上帝. An empty name stays empty, and a name with
// nothing to map is unchanged. TransformRoadName returns 1 in every case.
TEST_F(RGSpeakPhraseTest, RoadNamesAreSpokenWithTheWordMapAndTelephoneDigits) {
    Bind({u"甲路"}, {u"乙路"});
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"上地3街", u"上帝三街"}, {u"国道101", u"国道幺零幺"}, {u"4环上地", u"四环上帝"}, {u"", u""},
        {u"长安街", u"长安街"},
    };
    for (const Case& c : cases) {
        // The name is built from the null-terminated UTF-16 buffer of c_str().
        _tamsu_vi::CVString name(reinterpret_cast<const unsigned short*>(c.in.c_str()));
        EXPECT_EQ(1, writer.TransformRoadName(name));
        EXPECT_EQ(c.out, rgtest::Text(name));
    }
}

// Congestion ahead on a route of unnamed links: the vehicle's step of
// 2500 m (1000, 1000, 500), then a step of the given links.
class RGSpeakConditionTest : public ::testing::Test {
protected:
    // Step 0 is 2500 m and step 1 is the given links. A final 1000 m step follows. The latitude
    // counter runs on across the steps, so no two links share a place. The config is set before
    // Init, as in the phrase fixture.
    void Load(const std::vector<double>& next) {
        vitest::NaviRouteBuilder b;
        b.Step(2500);
        int i = 0;
        for (double len : {1000.0, 1000.0, 500.0})
            b.Link(vitest::NaviRouteBuilder::StraightLink(116.3, 39.9 + 0.01 * i++, len));
        double total = 0;
        for (double len : next) total += len;
        b.Step(total);
        for (double len : next) b.Link(vitest::NaviRouteBuilder::StraightLink(116.3, 39.9 + 0.01 * i++, len));
        b.Step(1000);
        b.Link(vitest::NaviRouteBuilder::StraightLink(116.3, 39.9 + 0.01 * i++, 1000));
        route.Clear();
        ASSERT_TRUE(b.BuildInto(route));
        writer.SetConfig(&config);
        writer.Init(&route, nullptr, nullptr, 1, 0);
    }
    // Status for the link k of the second step; every other link is free.
    void Jam(int k, int status) {
        // Looks up the whole-route shape indexes of the first and second shape points of link k in
        // step 1. Three items are set: free from the link's start, the given status at its end,
        // and free again far past the route.
        int before = 0, end = 0;
        route.GetTotalShapeIdx(navi::_Route_ShapeID_t{0, 1, k, 0, 0}, before);
        route.GetTotalShapeIdx(navi::_Route_ShapeID_t{0, 1, k, 1, 0}, end);
        const navi::_NE_RoadCondition_Item_t items[] = {{before, 1}, {end, status}, {100000, 1}};
        // The item list is named d1, and the update must be accepted. The ASSERT returns only from
        // Jam.
        ASSERT_EQ(1, route.SetRoadCondition(navi::CNaviAString("d1"), items, 3));
    }
    // Valid progress at addDist, matched to link addDist / 1000 of step 0. For example, 0 gives
    // link 0 and 1001 gives link 1, which fits the 1000 m links.
    _RG_JourneyProgress_t At(int addDist) {
        _RG_JourneyProgress_t p{};
        p.bValid = 1;
        p.nVehicleAddDist = addDist;
        p.stMatchShapeID = navi::_Route_ShapeID_t{0, 0, addDist / 1000, 0, 0};
        return p;
    }
    // ConnectRouteConditionPhrase must return 1 even when it adds no words. The jam's add distance
    // is passed back only when a pointer is given.
    std::u16string Phrase(int addDist, int* jamAddDist = nullptr) {
        _tamsu_vi::CVString out;
        int jam = -1;
        _RG_JourneyProgress_t p = At(addDist);
        EXPECT_EQ(1, writer.ConnectRouteConditionPhrase(&p, out, jam));
        if (jamAddDist != nullptr) *jamAddDist = jam;
        return Expand(writer.GetVoiceContainer(), out);
    }
    navi::CRGConfig config;
    navi::CRoute route;
    CRGSpeakActionWriter writer;
};

TEST_F(RGSpeakConditionTest, CongestionWorthAWord) {
    struct Case {
        std::vector<double> links;
        int jammed, status;
        std::u16string expected;
    } cases[] = {
        {{100, 100, 60, 140}, 2, 2, u"前方三公里处行驶缓慢"},      // 60 m of 400 m
        {{100, 100, 60, 140}, 2, 3, u"前方三公里处行驶非常缓慢"},  // very slow
        {{400, 60, 540}, 1, 2, u""},                               // 60 m of 1000 m
        {{1000, 101, 899}, 1, 2, u"前方四公里处行驶缓慢"},         // 101 m is always worth it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.links.size() << " links, jam " << c.jammed);
        Load(c.links);
        Jam(c.jammed, c.status);
        int jamAddDist = -1;
        // The jam lies at 2500 m plus the links before it. In the first case that is 2500 + 200 =
        // 2700, spoken as 三公里. In the last case it is 2500 + 1000 = 3500, spoken as 四公里.
        EXPECT_EQ(c.expected, Phrase(0, &jamAddDist));
        if (!c.expected.empty()) {
            int before = 0;
            for (int k = 0; k < c.jammed; ++k) before += static_cast<int>(c.links[k]);
            EXPECT_EQ(2500 + before, jamAddDist);
        }
    }
    // No traffic for a route planned in mode 32, nor without items.
    Load({100, 100, 60, 140});
    Jam(2, 2);
    // The same jam gives no phrase once the plan mode is set to 32.
    route.SetPlanMode(static_cast<navi::_NE_RoutePlan_Mode_Enum>(32));
    EXPECT_EQ(u"", Phrase(0));
    // A fresh load with no Jam call has no condition items, and gives no phrase.
    Load({100, 100, 60, 140});
    EXPECT_EQ(u"", Phrase(0));
}

// A fake clock for V_SetTickCountSource. It is never reset, so each test must add to it rather
// than assume it starts at 0.
unsigned int g_tick = 0;
unsigned int TestTick() { return g_tick; }

TEST_F(RGSpeakConditionTest, TrafficPromptRepeatsOnlyAfterTimeAndTravel) {
    Load({100, 100, 60, 140});
    Jam(2, 2);
    // The writer reads ticks from TestTick from here on, until the source is set back to nullptr.
    V_SetTickCountSource(TestTick);
    // Each step: tick advance, vehicle position, whether a prompt is made.
    struct Step {
        // How far the tick moves before the step, where the vehicle is, and whether the step adds
        // an action.
        unsigned int advance;
        int at;
        bool made;
    } steps[] = {
        {1000, 0, false},       // the first call only arms the gate
        {300000, 0, false},     // not more than 300 s yet
        {1, 0, true},           // more than 300 s
        {120001, 900, false},   // 120 s but only 900 m travelled
        {0, 1001, true},        // ... and more than 1000 m
        {120001, 1002, false},  // 120 s, no travel
    };
    // The expected action count after each MakeAction. The prompt needs more than 300000 ticks
    // after the arming call, and a repeat needs more than 120000 ticks and more than 1000 m from
    // the last prompt. For example, 300000 ticks gives no prompt while 300001 gives one, and 1001
    // m is the distance from the prompt made at 0.
    int count = 0;
    for (const Step& s : steps) {
        g_tick += s.advance;
        _RG_JourneyProgress_t p = At(s.at);
        EXPECT_EQ(1, writer.MakeAction(&p));
        if (s.made) ++count;
        ASSERT_EQ(count, writer.GetActionCount()) << "tick " << g_tick << " at " << s.at;
    }
    // The tick source is restored, so later tests read the real clock.
    V_SetTickCountSource(nullptr);
    // The one action made is the traffic prompt at level 1, closed with a full stop.
    const CRGSpeakAction& a = *static_cast<CRGSpeakAction*>(writer.GetActionAt(0));
    EXPECT_EQ(1, a.GetVoiceLevel());
    EXPECT_EQ(u"前方三公里处行驶缓慢.", Expand(writer.GetVoiceContainer(), a.GetVoiceCodeString()));
}

}  // namespace
