// The guide-point builder: one guide record per case turned into a guide
// point, and the stepping along the route's guides.
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "RGTestRoutes.h"
#include "driver_guide/routeguide/RGGPHandler.h"
#include "driver_guide/routeguide/RGGuidePoints.h"

namespace {

using navi::_RG_GP_Config_t;
using navi::_Route_GuideID_t;
using navi::_Route_GuideInfo_t;
using navi::CRGGPHandler;
using navi::CRGGuidePoint;
using navi::CRoute;
using rgtest::Cross;
using rgtest::NamedLink;
using vitest::LinkSpec;
using vitest::NaviRouteBuilder;

// One leg: step 0 with links 0 and 1 (the in-link) and the guide, step 1
// with the out-link, step 2 with a plain link.
struct OneGuide {
    CRoute route;
    CRGGuidePoint point;
    // Keeps BuildGP's return code, which the tests expect to be 1 even when no valid point is
    // built.
    int result = 0;

    OneGuide(const _Route_GuideInfo_t& guide, const LinkSpec& in, const LinkSpec& out,
             const _RG_GP_Config_t& config = rgtest::MainConfig()) {
        NaviRouteBuilder b;
        // The guide sits on step 0 with the in-link at index 1, and the out-link is step 1's first
        // link. A third step keeps the guide out of the last step, where a road-name change is not
        // given.
        b.Step().Link(NamedLink(0, u"A")).Link(in).AddGuide(guide);
        b.Step().Link(out);
        b.Step().Link(NamedLink(3, u"Z"));
        EXPECT_TRUE(b.BuildInto(route));
        CRGGPHandler h;
        h.SetInfo(&route, config);
        // An all-zero id asks for the first guide of step 0 of leg 0.
        result = h.BuildGP(_Route_GuideID_t{0, 0, 0, 0}, point);
    }
    const navi::_RG_GP_Info_t& Info() const { return point.GetGPInfo(); }
};

// Link ids 1 and 2 sit between the name link 0 and the trailing link 3; level, type and width pass
// through to NamedLink.
LinkSpec In(int level = 5, uint32_t type = 0, int width = 0) { return NamedLink(1, u"A", level, type, width); }
LinkSpec Out(int level = 5, uint32_t type = 0, int width = 0, const std::u16string& name = u"B") {
    return NamedLink(2, name, level, type, width);
}

// Drains the captured lines, so a later call sees only lines logged since this one.
std::vector<std::string> TakeLog() {
    std::vector<std::string> out;
    for (const ViLogLine& l : vi_log_capture_take()) out.push_back(l.text);
    return out;
}

TEST(RGGPHandlerBranch, StraightOnOntoTheSameNameNeedsAMainSideChange) {
    _Route_GuideInfo_t g = Cross(1);
    // Turn 1 onto a road of the same name with no main-side change gives no point, yet still
    // returns 1.
    OneGuide plain(g, In(), Out(5, 0, 0, u"A"));
    EXPECT_EQ(1, plain.result);
    EXPECT_FALSE(plain.point.IsValid());

    // Setting a main side turns the same straight-on into a plain branch that carries the side.
    g.stCross.nMainSide = 3;
    OneGuide side(g, In(), Out(5, 0, 0, u"A"));
    ASSERT_TRUE(side.point.IsValid());
    EXPECT_TRUE(side.point.IsRequestGP(navi::RG_GP_Kind_Branch, navi::RG_GP_Branch_Plain));
    EXPECT_EQ(3, side.Info().stBranch.nMainSide);
    EXPECT_EQ(1, side.Info().stBranch.enManeuverKind);
    EXPECT_FALSE(side.point.IsInvalidCrossGP());

    // Turn 0 gives no branch; the name change alone still gives a point.
    OneGuide none(Cross(0), In(), Out());
    ASSERT_TRUE(none.point.IsValid());
    EXPECT_EQ(navi::RG_GP_Kind_RoadNameChange, none.Info().unGPKind);
}

TEST(RGGPHandlerBranch, FerryTurnsGiveViaBitsInsteadOfABranch) {
    struct Case {
        int turn;
        uint32_t bit;
    } cases[] = {{15, navi::RG_GP_VIA_FerryIn}, {16, navi::RG_GP_VIA_FerryOut}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.turn);
        OneGuide one(Cross(c.turn), In(), Out());
        ASSERT_TRUE(one.point.IsValid());
        EXPECT_EQ(0u, one.Info().unGPKind & navi::RG_GP_Kind_Branch);
        EXPECT_EQ(c.bit, one.Info().stVIA.unVIABits);
        EXPECT_EQ(12, one.Info().nLength);
        EXPECT_EQ(c.turn == 15, one.point.IsFerryIn());
        EXPECT_EQ(c.turn == 16, one.point.IsFerryOut());
    }
}

TEST(RGGPHandlerBranch, SubKindsByRoadClassAndVirtualLinks) {
    struct Case {
        const char* what;
        int turn;
        int vlinks;
        LinkSpec in, out;
        _RG_GP_Config_t config;
        uint32_t sub;  // 0: no branch
        int maneuver;
    } cases[] = {
        {"entry", 3, 0, In(5), Out(0, 0x20), rgtest::MainConfig(), 256 | 1, 3},
        {"roundabout", 14, 2, In(), Out(), rgtest::MainConfig(), 128, 9},
        {"complex", 2, 2, In(), Out(), rgtest::MainConfig(), 2, 2},
        {"junction", 9, 0, In(0), Out(0, 0x8), rgtest::MainConfig(), 16, 15},
        {"exit", 9, 0, In(0), Out(0, 0x20), rgtest::MainConfig(), 8, 15},
        {"main to main", 9, 0, In(0), Out(0), rgtest::MainConfig(), 1, 13},
        {"left side elsewhere", 9, 0, In(5), Out(5), rgtest::MainConfig(), 1, 11},
        {"service area", 3, 0, In(0), Out(5, 0x40), rgtest::SecondConfig(), 64 | 32, 3},
        {"plain cross, second buffer", 3, 0, In(), Out(), rgtest::SecondConfig(), 0, 0},
        {"junction, second buffer", 3, 0, In(0), Out(0, 0x8), rgtest::SecondConfig(), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        _Route_GuideInfo_t g = Cross(c.turn);
        g.stCross.nVirtualLinkCnt = c.vlinks;
        OneGuide one(g, c.in, c.out, c.config);
        // sub stays 0 when no branch was requested, so the rows with 0 skip the maneuver check.
        // Sub-kinds are bit sets: entry expects 256|1 and service area expects 64|32.
        uint32_t sub = one.point.IsRequestGP(navi::RG_GP_Kind_Branch, 0xFFFFFFFFu) ? one.Info().stBranch.unSubKind : 0;
        EXPECT_EQ(c.sub, sub);
        if (c.sub != 0) {
            EXPECT_EQ(c.maneuver, one.Info().stBranch.enManeuverKind);
        }
    }
    // Turn 3 with two virtual links is expected to give an out-link count of 3.
    _Route_GuideInfo_t g = Cross(3);
    g.stCross.nVirtualLinkCnt = 2;
    OneGuide ring(g, In(), Out());
    EXPECT_EQ(3, ring.Info().nOutLinkCnt);
}

TEST(RGGPHandlerBranch, WidthCodesAndWideSeparatedMainRoads) {
    // Out-road width w maps as 0→0, 1→2, 2→4, 3→6, 4→14, and 5 falls back to 0.
    const int codes[] = {0, 2, 4, 6, 14, 0};
    for (int w = 0; w <= 5; ++w) {
        OneGuide one(Cross(3), In(), Out(5, 0, w));
        EXPECT_EQ(codes[w], one.Info().stBranch.nOutRoadWidth) << w;
    }
    struct Case {
        uint32_t type;
        int width;
        int flag;
    } cases[] = {{0x4, 3, 1}, {0x4, 4, 1}, {0x4, 2, 0}, {0x0, 3, 0}};
    for (const Case& c : cases) {
        OneGuide one(Cross(3), In(5, c.type, c.width), Out());
        EXPECT_EQ(c.flag, one.Info().stBranch.bWideSeparatedMain) << c.type << " " << c.width;
    }
}

TEST(RGGPHandlerBranch, GridPicturesJoinPrefixAndImageWithinTheField) {
    _Route_GuideInfo_t g = Cross(3);
    g.stCross.nGridCnt = 3;
    // Grid kinds 7, 5 and 6 are expected back as 1, 2 and 3.
    const int kinds[3] = {7, 5, 6};
    for (int i = 0; i < 3; ++i) {
        g.stCross.anGridKind[i] = kinds[i];
        std::strcpy(g.stCross.aszAreaPrefix[i], "p");
        std::strcpy(g.stCross.aszBackground[i], "bg");
        std::strcpy(g.stCross.aszArrow[i], "ar");
    }
    // 20 + 1 + 14 = 35 characters fit; one more does not.
    std::strcpy(g.stCross.aszAreaPrefix[1], "pppppppppppppppppppp");
    std::strcpy(g.stCross.aszBackground[1], "bbbbbbbbbbbbbb");
    std::strcpy(g.stCross.aszArrow[1], "aaaaaaaaaaaaaaa");
    OneGuide one(g, In(), Out());
    const navi::_RG_GP_Branch_t& b = one.Info().stBranch;
    ASSERT_EQ(3, b.nGridCnt);
    EXPECT_EQ(1, b.astGrid[0].nGridKind);
    EXPECT_EQ(2, b.astGrid[1].nGridKind);
    EXPECT_EQ(3, b.astGrid[2].nGridKind);
    EXPECT_STREQ("p&bg", b.astGrid[0].szBackground);
    EXPECT_STREQ("p&ar", b.astGrid[0].szArrow);
    EXPECT_STREQ("pppppppppppppppppppp&bbbbbbbbbbbbbb", b.astGrid[1].szBackground);
    // The arrow of grid 1 would join to 20 + 1 + 15 = 36 characters, one over, so it comes back
    // empty rather than cut.
    EXPECT_STREQ("", b.astGrid[1].szArrow);
}

// Lengths and counts come from the server; out-of-range values clamp to
// 32-bit metres instead of overflowing.
TEST(RGGPHandlerBranch, OutOfRangeLengthsAndCountsClamp) {
    _Route_GuideInfo_t g = Cross(3);
    // Both values are far beyond int range.
    g.stCross.dCrossLength = 1e300;
    g.stCross.nVirtualLinkCnt = INT32_MAX;
    OneGuide one(g, In(), Out());
    ASSERT_TRUE(one.point.IsValid());
    EXPECT_EQ(INT32_MAX, one.Info().nLength);
    EXPECT_EQ(INT32_MAX, one.Info().nOutLinkCnt);
    navi::CRPLink* link = nullptr;
    // Even with the clamped count, the last out-link lookup still answers 1.
    EXPECT_EQ(1, one.point.GetLastOutLink(&link));

    _Route_GuideInfo_t limit = NaviRouteBuilder::Guide(navi::RP_GuideKind_SpeedLimit);
    limit.stSpeedLimit.nLinkIdx = 1;
    // Compare the safety test, where speed 80 comes back as 80000; here the result stays at
    // INT32_MAX instead of overflowing.
    limit.stSpeedLimit.nSpeed = INT32_MAX;
    OneGuide section(limit, In(), Out(), rgtest::SecondConfig());
    EXPECT_EQ(INT32_MAX, section.Info().stTrafficSafety.nSpeed);
}

TEST(RGGPHandlerVIA, LegEndsGiveViaPointsAndTheDestination) {
    NaviRouteBuilder b;
    for (int leg = 0; leg < 3; ++leg) {
        // Every step carries a guide with VIA number 40 + leg; only the guide on a leg's last step
        // becomes a VIA point.
        _Route_GuideInfo_t g = Cross(3, 0);
        g.stCross.nVIA = 40 + leg;
        b.Leg().Step().Link(NamedLink(leg * 2, u"A")).AddGuide(g);
        b.Step().Link(NamedLink(leg * 2 + 1, u"B")).AddGuide(g);
    }
    CRoute route;
    ASSERT_TRUE(b.BuildInto(route));
    CRGGPHandler h;
    h.SetInfo(&route, rgtest::MainConfig());
    // Leg 0 ends at VIA_1 and leg 1 at VIA_2; the final leg's end is the destination.
    const uint32_t bits[3] = {navi::RG_GP_VIA_1, navi::RG_GP_VIA_2, navi::RG_GP_VIA_Dest};
    for (int leg = 0; leg < 3; ++leg) {
        CRGGuidePoint p;
        ASSERT_EQ(1, h.BuildGP(_Route_GuideID_t{leg, 1, 0, 0}, p));
        ASSERT_TRUE(p.IsValid());
        EXPECT_EQ(bits[leg], p.GetVIAInfo().unVIABits) << leg;
        EXPECT_EQ(40 + leg, p.GetVIAInfo().nVIA);
        // Not the end of a leg: a plain branch, no VIA.
        CRGGuidePoint mid;
        h.BuildGP(_Route_GuideID_t{leg, 0, 0, 0}, mid);
        EXPECT_FALSE(mid.IsRequestGP(navi::RG_GP_Kind_VIA, 0xFFFFFFFFu));
    }
    CRGGuidePoint dest;
    h.BuildGP(_Route_GuideID_t{2, 1, 0, 0}, dest);
    // The destination is flagged as such and not as an ordinary VIA.
    EXPECT_TRUE(dest.IsDest());
    EXPECT_FALSE(dest.IsVIA());
}

// Four lanes with one added on the left, placed at shape index 1 of the given link; the arrow
// words and turn code come from the caller.
_Route_GuideInfo_t Lane(uint32_t low, uint32_t high, int turnCode, int link = 1) {
    _Route_GuideInfo_t g = NaviRouteBuilder::Guide(navi::RP_GuideKind_Lane);
    g.stLane.nLinkIdx = link;
    g.stLane.nShapeIdx = 1;
    g.stLane.nLaneCnt = 4;
    g.stLane.nAddLeft = 1;
    g.stLane.unArrowLow = low;
    g.stLane.unArrowHigh = high;
    g.stLane.nTurnCode = turnCode;
    return g;
}

TEST(RGGPHandlerLane, ArrowNibblesBecomeMasksPerGuideCode) {
    // Each nonzero nibble is one lane, setting mask bit n for nibble n. Nibble 0 (value 2) gives
    // mask 1 with code 5, nibble 1 (value 8) gives mask 2 with code 1, and turn code 2 gives route
    // code 3.
    OneGuide one(Lane(0x82, 0, 2), In(), Out(), rgtest::SecondConfig());
    ASSERT_TRUE(one.point.IsValid());
    const navi::_RG_GP_Lane_t& l = one.Info().stLane;
    EXPECT_EQ(4, l.usLaneCnt);
    EXPECT_EQ(1, l.usLeftAddCnt);
    EXPECT_EQ(3, l.nRouteGuideCode);
    ASSERT_EQ(2, l.usEntryCnt);
    EXPECT_EQ(2, l.astEntry[0].usLaneMask);
    EXPECT_EQ(1, l.astEntry[0].nGuideCode);
    EXPECT_EQ(1, l.astEntry[1].usLaneMask);
    EXPECT_EQ(5, l.astEntry[1].nGuideCode);
    // Position at the block's shape index of its link.
    EXPECT_DOUBLE_EQ(In().points[1].y, one.Info().stPos.y);

    // The high word's nibbles continue after the low word's eight, so nibble 1 of 0x10 is lane 9.
    // Both lanes carry the same arrow, so they merge into one entry with mask 0x201; turn code 4
    // gives route code 7.
    OneGuide wide(Lane(0x1, 0x10, 4), In(), Out(), rgtest::SecondConfig());
    const navi::_RG_GP_Lane_t& w = wide.Info().stLane;
    EXPECT_EQ(7, w.nRouteGuideCode);
    ASSERT_EQ(1, w.usEntryCnt);
    EXPECT_EQ(0x201, w.astEntry[0].usLaneMask);
    EXPECT_EQ(7, w.astEntry[0].nGuideCode);
}

_Route_GuideInfo_t Camera(int subType) {
    _Route_GuideInfo_t g = NaviRouteBuilder::Guide(navi::RP_GuideKind_Camera);
    g.stCamera.nLinkIdx = 1;
    g.stCamera.nSubType = subType;
    g.stCamera.nSpeed = 60;
    // The position lies off the link, so the tests can see that a camera point takes the block's
    // own position.
    g.stCamera.stPos = navi::_NE_Pos_t{116.5, 39.5};
    return g;
}

_Route_GuideInfo_t Sign(int subType) {
    _Route_GuideInfo_t g = NaviRouteBuilder::Guide(navi::RP_GuideKind_Sign);
    g.stSign.nLinkIdx = 1;
    g.stSign.nSubType = subType;
    return g;
}

TEST(RGGPHandlerTrafficSafety, CamerasSpeedSectionsAndWarningSigns) {
    OneGuide speed(Camera(4), In(), Out(), rgtest::SecondConfig());
    const navi::_RG_GP_TrafficSafety_t& s = speed.Info().stTrafficSafety;
    EXPECT_EQ(32u, s.unSubKind);
    EXPECT_EQ(1, s.nCameraKind);
    EXPECT_EQ(60, s.nSpeed);
    EXPECT_DOUBLE_EQ(116.5, speed.Info().stPos.x);
    OneGuide other(Camera(2), In(), Out(), rgtest::SecondConfig());
    EXPECT_EQ(2, other.Info().stTrafficSafety.nCameraKind);

    _Route_GuideInfo_t limit = NaviRouteBuilder::Guide(navi::RP_GuideKind_SpeedLimit);
    limit.stSpeedLimit.nLinkIdx = 1;
    limit.stSpeedLimit.nSpeed = 80;
    limit.stSpeedLimit.nLinkCnt = 1;
    OneGuide section(limit, In(), Out(), rgtest::SecondConfig());
    ASSERT_TRUE(section.point.IsValid());
    EXPECT_EQ(64u, section.Info().stTrafficSafety.unSubKind);
    // The section's length is the built guide's stored length truncated to int.
    EXPECT_EQ(80000, section.Info().stTrafficSafety.nSpeed);
    const navi::CGuideInfo* built = (*(*section.route[0])[0]).GetGuideInfoByIdx(0);
    EXPECT_EQ(static_cast<int>(built->GetGuideInfo().stSpeedLimit.dLength), section.Info().nLength);
    EXPECT_EQ(1, section.Info().nOutLinkCnt);
    // An in-link with type bit 0x1 suppresses the section point.
    OneGuide ring(limit, In(5, 0x1), Out(), rgtest::SecondConfig());
    EXPECT_FALSE(ring.point.IsValid());

    struct SignCase {
        int subType;
        uint32_t sub;
    } signs[] = {{1, 1}, {4, 1}, {6, 2}, {36, 2}, {14, 4}, {15, 4}, {28, 8}, {26, 16}, {27, 16}, {5, 0}, {23, 0}};
    for (const SignCase& c : signs) {
        OneGuide one(Sign(c.subType), In(), Out(), rgtest::SecondConfig());
        EXPECT_EQ(c.sub != 0, one.point.IsValid()) << c.subType;
        EXPECT_EQ(c.sub, one.Info().stTrafficSafety.unSubKind) << c.subType;
    }
}

TEST(RGGPHandlerConstruction, PointsAndRanges) {
    _Route_GuideInfo_t point = NaviRouteBuilder::Guide(navi::RP_GuideKind_Construction);
    point.stConstruction.nLinkIdx = 1;
    point.stConstruction.stPos = navi::_NE_Pos_t{116.25, 39.25};
    OneGuide p(point, In(), Out(), rgtest::SecondConfig());
    // A construction point has zero length, and its in-link is the block's link.
    EXPECT_EQ(8u, p.Info().stConstruction.unSubKind);
    EXPECT_EQ(0, p.Info().nLength);
    EXPECT_DOUBLE_EQ(116.25, p.Info().stPos.x);
    EXPECT_EQ(1, p.Info().stInLinkID.nLinkIdx);

    struct Case {
        uint32_t attr;
        uint32_t sub;
    } cases[] = {{0x0100, 16}, {0x8000, 4}, {0x8100, 16}, {0x0001, 0}};
    for (const Case& c : cases) {
        _Route_GuideInfo_t range = NaviRouteBuilder::Guide(navi::RP_GuideKind_Range);
        range.stRange.nLinkIdx = 0;
        range.stRange.nLinkCnt = 2;
        range.stRange.unAttr = c.attr;
        OneGuide r(range, In(), Out(), rgtest::SecondConfig());
        EXPECT_EQ(c.sub, r.Info().stConstruction.unSubKind) << c.attr;
        if (c.sub == 0) continue;
        // A range over links 0 and 1 ends at out-link 1 with a count of 2, and its length is the
        // built guide's truncated length.
        const navi::CGuideInfo* built = (*(*r.route[0])[0]).GetGuideInfoByIdx(0);
        EXPECT_EQ(static_cast<int>(built->GetGuideInfo().stRange.dLength), r.Info().stConstruction.nLength);
        EXPECT_EQ(2, r.Info().nOutLinkCnt);
        EXPECT_EQ(1, r.Info().stOutLinkID.nLinkIdx);
    }
}

TEST(RGGPHandlerJoint, SideGivesTypeAndThePositionEndsTheLinkBefore) {
    struct Case {
        int side;
        int type;
    } cases[] = {{0, 1}, {1, 2}, {2, 0}};
    for (const Case& c : cases) {
        _Route_GuideInfo_t g = NaviRouteBuilder::Guide(navi::RP_GuideKind_Joint);
        g.stJoint.nLinkIdx = 1;
        g.stJoint.nSide = c.side;
        OneGuide one(g, In(), Out(), rgtest::SecondConfig());
        ASSERT_TRUE(one.point.IsValid());
        EXPECT_EQ(c.type, one.Info().stJoint.nJointType);
        EXPECT_EQ(0, one.Info().stInLinkID.nLinkIdx);
        EXPECT_EQ(1, one.Info().stOutLinkID.nLinkIdx);
        EXPECT_EQ(0, one.Info().nOutLinkCnt);
        // The position is point 2 of link 0, the end of the link before the joint's link.
        EXPECT_DOUBLE_EQ(NamedLink(0, u"A").points[2].y, one.Info().stPos.y);
    }
    // On the route's first link there is no link before: the in-link id
    // stays all zero.
    _Route_GuideInfo_t first = NaviRouteBuilder::Guide(navi::RP_GuideKind_Joint);
    OneGuide one(first, In(), Out(), rgtest::SecondConfig());
    ASSERT_TRUE(one.point.IsValid());
    const navi::_Route_LinkID_t& in = one.Info().stInLinkID;
    EXPECT_EQ(0, in.nLegIdx | in.nStepIdx | in.nLinkIdx | in.bIsLast);
}

TEST(RGGPHandlerRoadName, ChangeAtTheInLinksEndButNotInTheLastStep) {
    OneGuide one(Cross(0), In(), Out());
    ASSERT_TRUE(one.point.IsRequestGP(navi::RG_GP_Kind_RoadNameChange, 8));
    // The name change from A to B sits at the in-link's end point and points at step 1's first
    // link.
    EXPECT_DOUBLE_EQ(In().points[2].y, one.Info().stPos.y);
    EXPECT_EQ(1, one.Info().stInLinkID.nLinkIdx);
    EXPECT_EQ(1, one.Info().nOutLinkCnt);
    EXPECT_EQ(1, one.Info().stOutLinkID.nStepIdx);

    // Here the guide sits on the route's last step, which becomes the destination and carries no
    // name change.
    NaviRouteBuilder b;
    b.Step().Link(NamedLink(0, u"A")).AddGuide(Cross(0, 0));
    b.Step().Link(NamedLink(1, u"B")).AddGuide(Cross(0, 0));
    CRoute route;
    ASSERT_TRUE(b.BuildInto(route));
    CRGGPHandler h;
    h.SetInfo(&route, rgtest::MainConfig());
    CRGGuidePoint last;
    EXPECT_EQ(1, h.BuildGP(_Route_GuideID_t{0, 1, 0, 0}, last));
    ASSERT_TRUE(last.IsDest());
    EXPECT_FALSE(last.IsRequestGP(navi::RG_GP_Kind_RoadNameChange, 0));
}

// Link indexes come from the server; a block naming a link the step does not
// have gives no guide point of its kind.
TEST(RGGPHandlerBlocks, LinkIndexOutsideTheStepGivesNothing) {
    std::vector<_Route_GuideInfo_t> guides;
    _Route_GuideInfo_t g = Camera(4);
    g.stCamera.nLinkIdx = 7;
    guides.push_back(g);
    // Index -1 lies before the step's links, just as 7, 2, 9, 5, 3 and 4 lie past its two links 0
    // and 1.
    guides.push_back(Lane(0x82, 0, 1, -1));
    g = Sign(1);
    g.stSign.nLinkIdx = 2;
    guides.push_back(g);
    g = NaviRouteBuilder::Guide(navi::RP_GuideKind_Construction);
    g.stConstruction.nLinkIdx = 9;
    guides.push_back(g);
    g = NaviRouteBuilder::Guide(navi::RP_GuideKind_Range);
    g.stRange.nLinkIdx = 5;
    g.stRange.unAttr = 0x8000;
    guides.push_back(g);
    g = NaviRouteBuilder::Guide(navi::RP_GuideKind_Joint);
    g.stJoint.nLinkIdx = 3;
    guides.push_back(g);
    g = NaviRouteBuilder::Guide(navi::RP_GuideKind_AreaChange);
    g.stAreaChange.nLinkIdx = 4;
    guides.push_back(g);
    for (size_t i = 0; i < guides.size(); ++i) {
        OneGuide one(guides[i], In(), Out(), rgtest::SecondConfig());
        EXPECT_EQ(1, one.result);
        EXPECT_FALSE(one.point.IsValid()) << i;
    }
    // The same area-change block moved to link 1, the in-link, gives sub-kind 4 with the name
    // copied.
    g.stAreaChange.nLinkIdx = 1;
    g.stAreaChange.szAreaName[0] = u'X';
    OneGuide area(g, In(), Out(), rgtest::SecondConfig());
    ASSERT_TRUE(area.point.IsValid());
    EXPECT_EQ(4u, area.Info().stAreaChange.unSubKind);
    EXPECT_EQ(u'X', area.Info().stAreaChange.szAreaName[0]);
}

// Guides at steps 0 (two), 1 (none) and 2 (one) of leg 0, and step 0 of leg 1.
class RGGPHandlerStepping : public ::testing::Test {
protected:
    void SetUp() override {
        NaviRouteBuilder b;
        b.Leg().Step().Link(NamedLink(0, u"A")).AddGuide(Cross(3, 0)).AddGuide(Cross(7, 0));
        b.Step().Link(NamedLink(1, u"B"));
        b.Step().Link(NamedLink(2, u"C")).AddGuide(Cross(2, 0));
        b.Leg().Step().Link(NamedLink(3, u"D")).AddGuide(Cross(3, 0));
        ASSERT_TRUE(b.BuildInto(route));
        h.SetInfo(&route, rgtest::MainConfig());
        // Capture starts after SetInfo, so TakeLog sees only what the stepping calls log.
        vi_log_capture_start();
    }
    void TearDown() override { vi_log_capture_stop(); }
    CRoute route;
    CRGGPHandler h;
};

TEST_F(RGGPHandlerStepping, ForwardAndBackwardThroughStepsAndLegs) {
    _Route_GuideID_t id = {0, 0, 0, 0};
    // Forward from guide 0 of step 0: guide 1 answers 1, and step 2 (skipping the guideless step
    // 1) answers 1. Reaching leg 1's only guide answers 6 with the last flag set, and stepping
    // past it answers 5.
    EXPECT_EQ(1, h.GetNextRoutePos(id));
    EXPECT_EQ(1, id.nGuideIdx);
    EXPECT_EQ(1, h.GetNextRoutePos(id));
    EXPECT_EQ(2, id.nStepIdx);
    EXPECT_EQ(6, h.GetNextRoutePos(id));
    EXPECT_EQ(1, id.nLegIdx);
    EXPECT_NE(0, id.bIsLast);
    EXPECT_EQ(5, h.GetNextRoutePos(id));

    // Backward is the mirror. Reaching guide 0 of step 0, the first guide, answers 6; stepping
    // before it answers 5 and logs one failure line.
    EXPECT_EQ(1, h.GetPreRoutePos(id));
    EXPECT_EQ(0, id.nLegIdx);
    EXPECT_EQ(2, id.nStepIdx);
    EXPECT_EQ(1, h.GetPreRoutePos(id));
    EXPECT_EQ(1, id.nGuideIdx);
    EXPECT_EQ(6, h.GetPreRoutePos(id));
    EXPECT_EQ(0, id.nGuideIdx);
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_EQ(5, h.GetPreRoutePos(id));
    EXPECT_EQ(std::vector<std::string>{"<<<Navi>>>--->RG --- Fail!\n"}, TakeLog());

    // Leg 3 does not exist, so both directions answer 2. BuildGP also answers 2 for step 1, which
    // has no guide, and a handler never given SetInfo answers 2.
    _Route_GuideID_t bad = {3, 0, 0, 0};
    EXPECT_EQ(2, h.GetNextRoutePos(bad));
    EXPECT_EQ(2, h.GetPreRoutePos(bad));
    CRGGuidePoint p;
    EXPECT_EQ(2, h.BuildGP(_Route_GuideID_t{0, 1, 0, 0}, p));
    CRGGPHandler empty;
    EXPECT_EQ(2, empty.BuildGP(_Route_GuideID_t{0, 0, 0, 0}, p));
    EXPECT_EQ(2, empty.GetNextRoutePos(id));
}

// A position check returning 0 rejects the guide at that id.
int RejectSecond(const CRoute*, const _Route_GuideID_t& id) { return id.nGuideIdx == 1 ? 0 : 1; }
int RejectLast(const CRoute*, const _Route_GuideID_t& id) { return id.nLegIdx == 1 ? 0 : 1; }

TEST_F(RGGPHandlerStepping, PositionChecksSkipGuidesAndEndTheSearchAtTheLast) {
    h.SetInfo(&route, rgtest::MainConfig(RejectSecond));
    CRGGuidePoint p;
    // With guide 1 of step 0 rejected, the second GetNextGP skips to step 2. Going back, it skips
    // the rejected guide and lands on guide 0, answering 6 as the first.
    ASSERT_EQ(1, h.GetNextGP(p));
    EXPECT_EQ(0, p.GetID().nGuideIdx);
    ASSERT_EQ(1, h.GetNextGP(p));
    EXPECT_EQ(2, p.GetID().nStepIdx);
    EXPECT_EQ(6, h.GetPreGP(p));
    EXPECT_EQ(0, p.GetID().nStepIdx);
    EXPECT_EQ(0, p.GetID().nGuideIdx);

    h.SetInfo(&route, rgtest::MainConfig(RejectLast));
    CRGGuidePoint q;
    // With leg 1 rejected, the fourth search reaches the last guide, rejects it, and answers 6. It
    // leaves an invalid point at leg 1 and logs one failure line.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(1, h.GetNextGP(q));
    // Clears earlier lines so only this call's log is compared.
    TakeLog();
    EXPECT_EQ(6, h.GetNextGP(q));
    EXPECT_FALSE(q.IsValid());
    EXPECT_EQ(1, q.GetID().nLegIdx);
    EXPECT_EQ(std::vector<std::string>{"<<<Navi>>>--->RG --- Fail!\n"}, TakeLog());
}

}  // namespace
