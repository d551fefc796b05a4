#include "driver_guide/routeguide/RGAction.h"

#include <cstring>

#include "driver_guide/routeguide/RGVCContainer.h"

namespace navi {

CRGSpeakAction::CRGSpeakAction() { SetActionKind(RG_Action_Kind_Speak); }

int CRGSpeakAction::Expand(_NE_SoundMode_Enum mode, const _tamsu_vi::CVString& codes, unsigned char** text,
                           unsigned int* bytes) const {
    if (text == nullptr || bytes == nullptr) return 4;
    *bytes = 0;
    if (m_pContainer == nullptr) return 2;
    unsigned short* units = nullptr;
    unsigned int count = 0;
    int ret = m_pContainer->GetVoice(mode, codes, &units, &count);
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
    int64_t d = static_cast<int64_t>(GetGPAddDist()) - progress->nVehicleAddDist;
    _tamsu_vi::CVString codes;
    if (d > 500000) {
        CRGVCContainer::ConnectVoiceCode(codes, RG_VoiceCode_Ahead);
        CRGVCContainer::ConnectVoiceCode(codes, static_cast<_RG_VoiceCode_Enum>(100));
        CRGVCContainer::ConnectVoiceCode(codes, RG_VoiceCode_FullStop);
    } else {
        codes = m_strManualVoiceCode;
        CRGVCContainer::ReplaceDist(codes, d > 0 ? static_cast<unsigned int>(d) : 0u);
    }
    return Expand(mode, codes, text, bytes);
}

CRGViewAction::CRGViewAction() : m_stGridMap(), m_stDirectBoard() { SetActionKind(RG_Action_Kind_View); }

CRGSignAction::CRGSignAction() { SetActionKind(RG_Action_Kind_Sign); }

}  // namespace navi
