// Every constant of route guidance: the distances at which prompts, pictures
// and icons start, the thresholds that classify the gap between guide points,
// the icon file names, a few spoken words and the word map that corrects the
// pronunciation of road names. The engine configuration owns one instance; the
// director and the action writers read it through a const pointer. All values
// are set by the constructor and never change afterwards.
#ifndef NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGCONFIG_H
#define NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGCONFIG_H

#include <cstdint>

#include "vos/VString.h"
#include "vos/VTempl.h"

namespace navi {

class CRGConfig {
public:
    // A written form of a road-name part and how it is to be spoken.
    class CRGVoiceWordMap {
    public:
        CRGVoiceWordMap() = default;
        CRGVoiceWordMap(const CRGVoiceWordMap& o) = default;
        CRGVoiceWordMap& operator=(const CRGVoiceWordMap& o) = default;

        _tamsu_vi::CVString m_strWritten;
        _tamsu_vi::CVString m_strSpoken;
    };

    // Indexes into m_astrText.
    enum : int {
        TextTurnFirst = 0,      // maneuver kinds 1 to 12 at 0 to 11
        TextTurnICLeft = 12,    // maneuver kinds 15, 16
        TextTurnMainLeft = 14,  // maneuver kinds 13, 14
        TextTurnBranch = 16,    // maneuver kinds 17 to 27 at 16 to 26
        TextJointFirst = 27,    // joint types 1 to 3
        TextHazardFirst = 30,   // tunnel ... accident
        TextLimitCamera = 37,
        TextOtherCamera = 38,
        TextDest = 39,
        TextVIA = 40,
        TextDigits = 41,
        TextCount = 42,
    };

    CRGConfig();
    CRGConfig(const CRGConfig&) = delete;
    CRGConfig& operator=(const CRGConfig&) = delete;

    // The turn icon of a maneuver kind 1 to 27; null for any other kind.
    const _tamsu_vi::CVString* GetTurnIconName(int maneuverKind) const;
    // The joint icon of joint type 1 to 3; null for any other type.
    const _tamsu_vi::CVString* GetJointIconName(int jointType) const;

    _tamsu_vi::CVString m_strPath;
    // Purposes not named by any reader are kept in place for the writers.
    int32_t m_anGeneral[7];
    // Distances read by the voice, sign and view writers.
    int32_t m_anWriterDist[11];
    // Close and very-close limits by road class (main highway, main fast
    // road, other), then near and far limits in the same order.
    int32_t m_anRelation[12];
    int32_t m_anRouteDist[13];
    // Icon guide distances, three road classes per assistant kind.
    int32_t m_anAssistantDist[42];
    // Then the approach and exit lengths of the drawn crossing shape.
    int32_t m_anCrossShape[3];
    _tamsu_vi::CVString m_astrText[TextCount];
    _tamsu_vi::CVArray<CRGVoiceWordMap, const CRGVoiceWordMap&> m_arrVoiceWordMap;
};

}  // namespace navi

#endif  // NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGCONFIG_H
