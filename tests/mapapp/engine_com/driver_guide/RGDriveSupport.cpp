/*
 * Runs a scripted guidance drive. Load parses a route answer, initialises the guidance with config
 * and soundMode, and hands it the route. At and DriveTo then feed one map-match result per
 * position. After each result, Collect drains the facade's queued actions into events, tagged with
 * that position. First, All and Voices scan events in recording order. soundMode must be set
 * before Load, and Load must succeed before any At.
 */
#include "RGDriveSupport.h"

namespace rgtest {

// Decodes only 1-, 2- and 3-byte sequences, and any non-ASCII lead that is not a 2-byte lead is
// read as a 3-byte lead, so input must be well-formed basic-plane text. For example, C3 A9 gives
// ((0x03)<<6)|0x29 = 0xE9.
std::u16string U16(const std::string& utf8) {
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += c;
            i += 1;
        } else if ((c & 0xE0) == 0xC0) {
            out += static_cast<char16_t>(((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F));
            i += 2;
        } else {
            out += static_cast<char16_t>(((c & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F));
            i += 3;
        }
    }
    return out;
}

bool GuideDrive::Load(const vitest::RouteAnswerSpec& spec) {
    // A rejected answer returns before Init, so the guidance stays untouched; the route counts as
    // accepted only when SetRouteResult answers 1.
    if (!vitest::ParseGuideRoute(spec, route)) return false;
    guide.Init(&config, navi::NE_Pixel_Format_Invalid, soundMode);
    return guide.SetRouteResult(&route) == 1;
}

int GuideDrive::At(int addDist) {
    // Events are collected straight after each result so that every SeenEvent carries the position
    // that produced it.
    navi::_Match_Result_t m = vitest::MatchAt(route, addDist);
    int ret = guide.SetMapMatchResult(&m);
    Collect(addDist);
    return ret;
}

void GuideDrive::DriveTo(int from, int to, int step) {
    // Both ends are included only when they fall on a step; from 0 to 25 with step 10 drives 0, 10
    // and 20.
    for (int d = from; d <= to; d += step) At(d);
}

void GuideDrive::Collect(int at) {
    navi::CRGEvents* queue = nullptr;
    // A status other than 1, or no queue, means nothing is recorded for this position.
    if (guide.PopupCurActions(&queue) != 1 || queue == nullptr) return;
    // Each popped event is copied and then deleted here.
    while (navi::CRGEvent* e = queue->PopEvent()) {
        const navi::CRGEventImp& imp = *e->GetImp();
        SeenEvent s;
        s.at = at;
        s.kind = imp.m_enKind;
        s.mapKind = imp.m_nMapKind;
        s.picture[0] = Text(imp.m_strPicture[0]);
        s.picture[1] = Text(imp.m_strPicture[1]);
        s.other = Text(imp.m_strOtherInfo);
        s.road = Text(imp.m_strCurRoadName);
        for (int i = 0; i < 3; ++i) s.value[i] = imp.m_anValue[i];
        s.cameraType = imp.m_nCameraType;
        s.cameraSpeed = imp.m_unCameraSpeed;
        s.jointType = imp.m_enJointType;
        s.lanes = imp.m_stLane;
        s.shape = imp.m_stCrossShape;
        s.speakKind = imp.m_clSpeak.m_nSpeakKind;
        // m_unLength counts bytes including a two-byte terminator, so a 10-byte buffer gives 4
        // code units; buffers under 2 bytes leave voice empty.
        if (imp.m_clSpeak.m_pBuffer != nullptr && imp.m_clSpeak.m_unLength >= 2) {
            const char16_t* units = reinterpret_cast<const char16_t*>(imp.m_clSpeak.m_pBuffer);
            s.voice.assign(units, imp.m_clSpeak.m_unLength / 2 - 1);
        }
        events.push_back(s);
        delete e;
    }
}

const SeenEvent* GuideDrive::First(int kind, int from) const {
    for (const SeenEvent& e : events)
        if (e.kind == kind && e.at >= from) return &e;
    return nullptr;
}

std::vector<std::u16string> GuideDrive::Voices() const {
    std::vector<std::u16string> out;
    for (const SeenEvent& e : events)
        if (e.kind == 1) out.push_back(e.voice);
    return out;
}

std::vector<const SeenEvent*> GuideDrive::All(int kind) const {
    std::vector<const SeenEvent*> out;
    for (const SeenEvent& e : events)
        if (e.kind == kind) out.push_back(&e);
    return out;
}

}  // namespace rgtest
