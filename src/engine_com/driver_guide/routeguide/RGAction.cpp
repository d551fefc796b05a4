/*
 * Builds a speak action's voice text and defines the constructors that stamp each action's kind.
 * GetVoiceBuffer and GetManualVoiceBuffer both prepare a voice code sentence and pass it to
 * Expand. Expand asks the attached container to turn the sentence into UTF-16 units and reports
 * the size in bytes. The manual path first chooses its sentence from the distance left to the
 * guide point.
 */
#include "driver_guide/routeguide/RGAction.h"

#include <cstring>

#include "driver_guide/routeguide/RGVCContainer.h"

namespace navi {

// Each constructor sets only the kind; every other field keeps the CRGAction defaults.
CRGSpeakAction::CRGSpeakAction() { SetActionKind(RG_Action_Kind_Speak); }

int CRGSpeakAction::Expand(_NE_SoundMode_Enum mode, const _tamsu_vi::CVString& codes, unsigned char** text,
                           unsigned int* bytes) const {
    // Answers 4 for a missing output pointer; past this check *bytes is zeroed, so every later
    // failure leaves it at 0.
    if (text == nullptr || bytes == nullptr) return 4;
    *bytes = 0;
    if (m_pContainer == nullptr) return 2;
    unsigned short* units = nullptr;
    unsigned int count = 0;
    int ret = m_pContainer->GetVoice(mode, codes, &units, &count);
    // Any answer other than 1 from GetVoice is returned unchanged with *text untouched. On success
    // each unit is two bytes, so 12 units give 24 bytes.
    if (ret != 1) return ret;
    *text = reinterpret_cast<unsigned char*>(units);
    *bytes = count * 2;
    return 1;
}

int CRGSpeakAction::GetVoiceBuffer(_NE_SoundMode_Enum mode, _NE_Voice_Level_Enum* level, unsigned char** text,
                                   unsigned int* bytes) const {
    if (level != nullptr) *level = m_enVoiceLevel;
    return Expand(mode, m_strVoiceCode, text, bytes);
}

int CRGSpeakAction::GetManualVoiceBuffer(const _RG_JourneyProgress_t* progress, _NE_SoundMode_Enum mode,
                                         unsigned char** text, unsigned int* bytes) const {
    if (progress == nullptr) return 4;
    // Computed in 64 bits so the difference of two ints cannot overflow.
    int64_t d = static_cast<int64_t>(GetGPAddDist()) - progress->nVehicleAddDist;
    _tamsu_vi::CVString codes;
    if (d > 500000) {
        CRGVCContainer::ConnectVoiceCode(codes, RG_VoiceCode_Ahead);
        CRGVCContainer::ConnectVoiceCode(codes, static_cast<_RG_VoiceCode_Enum>(100));
        CRGVCContainer::ConnectVoiceCode(codes, RG_VoiceCode_FullStop);
    } else {
        codes = m_strManualVoiceCode;
        _tamsu_vi::CVString dist;
        ConnectDist_Manual(static_cast<int>(d), dist);
        // The placeholder as a terminated UTF-16 array; kMarker + 6 points at its terminator and
        // serves as an empty replacement when dist has no buffer.
        static const unsigned short kMarker[] = {'<', 'D', 'I', 'S', 'T', '>', 0};
        codes.Replace(kMarker, static_cast<const unsigned short*>(dist) != nullptr
                                   ? static_cast<const unsigned short*>(dist)
                                   : kMarker + 6);
    }
    return Expand(mode, codes, text, bytes);
}

void CRGSpeakAction::ConnectDist_Manual(int d, _tamsu_vi::CVString& out) {
    // A negative d, meaning the vehicle is past the guide point, appends nothing.
    if (d < 0) return;
    // The unit follows magnitude: 7 gives unit 0, 85 gives unit 1, 2500 gives unit 2 and 12000
    // gives unit 3.
    _RG_Request_MinDistUnit_Enum unit = d < 10      ? RG_Request_MinDistUnit_0
                                        : d < 100   ? RG_Request_MinDistUnit_1
                                        : d < 10000 ? RG_Request_MinDistUnit_2
                                                    : RG_Request_MinDistUnit_3;
    CRGVCContainer::ConnectDist_Special(out, unit, static_cast<unsigned int>(d));
}

// Both info structs are value-initialised, so their name arrays start zeroed.
CRGViewAction::CRGViewAction() : m_stGridMap(), m_stDirectBoard() { SetActionKind(RG_Action_Kind_View); }

CRGSignAction::CRGSignAction() { SetActionKind(RG_Action_Kind_Sign); }

}  // namespace navi
