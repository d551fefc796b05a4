/*
 * Fills a configuration from fixed tables. The constructor copies each numeric table into its
 * member array, turns each entry of the text table into a string, and seeds the pronunciation word
 * map with one pair. The two icon lookups map a maneuver kind or a joint type to an index into
 * those strings, so the text table must keep the order of the Text* indexes.
 */
#include "driver_guide/routeguide/RGConfig.h"

#include <cstring>

namespace navi {

namespace {

const int32_t kGeneral[7] = {2000, 1000, 500, 100, -30, 120, 1000};
const int32_t kWriterDist[11] = {500, 200, 80, -30, 80, 500, 300, 150, 50, -30, 40};
const int32_t kRelation[12] = {1000, 600, 500, 200, 300, 60, 3000, 35000, 2000, 20000, 700, 10000};
const int32_t kRouteDist[13] = {150, 5000, 3000, 1000, 2000, 1000, 500, 1000, 1000, 500, 500, 300, 100};
// Fourteen kinds of three values each fill the 42 slots, so a new kind needs three more entries
// here and a larger member array.
const int32_t kAssistantDist[42] = {
    200, 150, 100,  // joint
    500, 300, 100,  // service-area branch
    500, 300, 100,  // construction point
    500, 300, 100,  // construction range 4
    200, 150, 100,  // construction range 16
    300, 200, 150,  // speed camera
    300, 200, 150,  // other camera
    500, 400, 300,  // speed-limit section
    500, 300, 100,  // warning signs 1
    200, 150, 100,  // warning signs 2
    300, 200, 100,  // warning signs 4
    500, 300, 100,  // warning signs 8
    200, 150, 100,  // warning signs 16
    100, 100, 50,   // area change
};
const int32_t kCrossShape[3] = {100, 50, 50};

// The spoken texts are code-page-0 (GBK) bytes, converted when built.
const char* const kText[CRGConfig::TextCount] = {
    "turn_front.png",
    "turn_right_front.png",
    "turn_right.png",
    "turn_right_back.png",
    "turn_back.png",
    "turn_left_back.png",
    "turn_left.png",
    "turn_left_front.png",
    "turn_ring.png",
    "turn_ring_out.png",
    "turn_left_side.png",
    "turn_right_side.png",
    "turn_left_side_IC.png",
    "turn_right_side_IC.png",
    "turn_left_side_Main.png",
    "turn_right_side_Main.png",
    "turn_branch_left.png",
    "turn_branch_right.png",
    "turn_branch_center.png",
    "turn_start.png",
    "turn_dest.png",
    "turn_via_1.png",
    "turn_via_2.png",
    "turn_via_3.png",
    "turn_via_4.png",
    "turn_inferry.png",
    "turn_outferry.png",
    "joint_left.png",
    "joint_right.png",
    "joint_main.png",
    "tunnel.png",
    "bridge.png",
    "railway.png",
    "blindbend.png",
    "blindslope.png",
    "rockfall.png",
    "accident.png",
    "limitcamera.png",
    "othercamera.png",
    "\xC4\xBF\xB5\xC4\xB5\xD8",  // destination
    "\xCD\xBE\xBE\xB6\xB5\xE3",  // via point
    // The digits 0 to 9 as spoken in numbers, one with the telephone "one".
    "\xC1\xE3\xE7\xDB\xB6\xFE\xC8\xFD\xCB\xC4\xCE\xE5\xC1\xF9\xC6\xDF\xB0\xCB\xBE\xC5",
};

}  // namespace

CRGConfig::CRGConfig() {
    // Each copy uses the member's size, so each table and its member must have the same length.
    std::memcpy(m_anGeneral, kGeneral, sizeof m_anGeneral);
    std::memcpy(m_anWriterDist, kWriterDist, sizeof m_anWriterDist);
    std::memcpy(m_anRelation, kRelation, sizeof m_anRelation);
    std::memcpy(m_anRouteDist, kRouteDist, sizeof m_anRouteDist);
    std::memcpy(m_anAssistantDist, kAssistantDist, sizeof m_anAssistantDist);
    std::memcpy(m_anCrossShape, kCrossShape, sizeof m_anCrossShape);
    // The texts are copied by index, so kText must keep the Text* order. Entry 12 is
    // turn_left_side_IC (TextTurnICLeft), 14 is turn_left_side_Main (TextTurnMainLeft), 27 is
    // joint_left (TextJointFirst) and 39 is the first text that is not an icon file (TextDest).
    for (int i = 0; i < TextCount; ++i) m_astrText[i] = kText[i];
    // The word map starts with exactly one written and spoken pair.
    CRGVoiceWordMap pair;
    pair.m_strWritten = "\xC9\xCF\xB5\xD8";
    pair.m_strSpoken = "\xC9\xCF\xB5\xDB";
    m_arrVoiceWordMap.Add(pair);
}

const _tamsu_vi::CVString* CRGConfig::GetTurnIconName(int maneuverKind) const {
    // Kinds 13 and 14 (main side) come after the IC texts of 15 and 16.
    int index;
    // Examples: kind 3 gives 0 + 2 = 2, turn_right. Kind 13 gives 14, turn_left_side_Main. Kind 15
    // gives 12, turn_left_side_IC. Kind 20 gives 16 + 3 = 19, turn_start. Kind 0 or 28 gives null.
    if (maneuverKind >= 1 && maneuverKind <= 12) {
        index = TextTurnFirst + maneuverKind - 1;
    } else if (maneuverKind == 13 || maneuverKind == 14) {
        index = TextTurnMainLeft + maneuverKind - 13;
    } else if (maneuverKind == 15 || maneuverKind == 16) {
        index = TextTurnICLeft + maneuverKind - 15;
    } else if (maneuverKind >= 17 && maneuverKind <= 27) {
        index = TextTurnBranch + maneuverKind - 17;
    } else {
        return nullptr;
    }
    // The pointer is into this object and stays valid only as long as the object does.
    return &m_astrText[index];
}

const _tamsu_vi::CVString* CRGConfig::GetJointIconName(int jointType) const {
    // Example: type 3 gives 27 + 2 = 29, joint_main.
    if (jointType < 1 || jointType > 3) return nullptr;
    return &m_astrText[TextJointFirst + jointType - 1];
}

}  // namespace navi
