// Route answers as the server sends them, parsed, built and guided: the
// first byte picks the number of legs (1 to 3) and where the vehicle goes;
// the rest is the answer text. A route the parser accepts is handed to the
// guidance, started, and fed matched results along it (forward, a jump
// back, off the route, a manual replay); every event is taken and checked to
// carry a known kind, every voice text to be whole, and every sentence the
// voice prompt writer holds is expanded, as spoken and as replayed. Nothing
// may read outside the route or its records.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "driver_guide/routeguide/RGActionWriterControl.h"
#include "driver_guide/routeguide/RGConfig.h"
#include "driver_guide/routeguide/RGEvents.h"
#include "driver_guide/routeguide/RGSpeakActionWriter.h"
#include "driver_guide/routeguide/RouteGuide.h"
#include "driver_guide/routeguide/RouteGuideDirector.h"
#include "navi_control/NaviEngineComponents.h"
#include "route_plan/RoutePlan.h"
#include "util/NMem.h"
#include "vos/VCMMap.h"

namespace {

const navi::_NE_SoundMode_Enum kSpeech = static_cast<navi::_NE_SoundMode_Enum>(1);

bool KnownKind(int kind) { return kind >= 1 && kind <= 52 && (kind < 14 || kind > 16); }

// A result matched on the route at addDist: the last link starting there
// or before.
navi::_Match_Result_t MatchAt(const navi::CRoute& route, int addDist, int state) {
    navi::_Match_Result_t m;
    std::memset(&m, 0, sizeof m);
    m.nMatchState = state;
    m.stMatchPos.unAddDist = static_cast<uint32_t>(addDist);
    for (int l = 0; l < route.GetLegSize(); ++l) {
        const navi::CRouteLeg& leg = *route[l];
        for (int s = 0; s < leg.GetStepSize(); ++s) {
            const navi::CRouteStep& step = *leg[static_cast<unsigned>(s)];
            for (int k = 0; k < step.GetLinkCount(); ++k) {
                if (step[static_cast<unsigned>(k)]->GetAddDist() <= addDist) m.stMatchPos.stShapeID = {l, s, k, 0, 0};
            }
        }
    }
    return m;
}

void Drain(navi::CRouteGuide& guide) {
    navi::CRGEvents* events = nullptr;
    if (guide.PopupCurActions(&events) != 1 || events == nullptr) return;
    while (navi::CRGEvent* e = events->PopEvent()) {
        if (!KnownKind(e->GetRGEventKind())) __builtin_trap();
        navi::CRGSpeakContent speech;
        if (e->GetRGEventKind() == 1 && e->GetSpeakContent(speech) == 1 && speech.m_pBuffer != nullptr) {
            // UTF-16 units with their terminator, nothing after it.
            const uint32_t n = speech.m_unLength;
            if (n < 2 || n % 2 != 0 || speech.m_pBuffer[n - 1] != 0 || speech.m_pBuffer[n - 2] != 0) __builtin_trap();
        }
        navi::_NE_VehicleLineInfo_t lanes;
        if (e->GetLaneContent(lanes) == 1 && (lanes.nLaneCnt < 0 || lanes.nLaneCnt > 8)) __builtin_trap();
        navi::_NE_CrossShape_t shape;
        int v0, v1, v2;
        unsigned short text[8];
        if (e->GetOtherInfo(shape, v0, v1, v2, text, 8) == 1 && (shape.nPointCnt < 0 || shape.nPointCnt > 50))
            __builtin_trap();
        delete e;
    }
}

// Expands every sentence the voice prompt writer holds, as spoken and as
// replayed from the vehicle's position.
void ExpandSpeech(navi::CRouteGuide& guide, int at) {
    navi::CRGSpeakActionWriter* writer = guide.GetDirector()->GetWriterControl().GetSpeakWriter();
    if (writer == nullptr) return;
    navi::_RG_JourneyProgress_t progress;
    std::memset(&progress, 0, sizeof progress);
    progress.bValid = 1;
    progress.nVehicleAddDist = at;
    for (int i = 0; i < writer->GetActionCount(); ++i) {
        const auto* action = static_cast<const navi::CRGSpeakAction*>(writer->GetActionAt(i));
        for (int manual = 0; manual < 2; ++manual) {
            unsigned char* text = nullptr;
            unsigned int bytes = 0;
            navi::_NE_Voice_Level_Enum level = navi::NE_Voice_Level_Invalid;
            int ret = manual != 0 ? action->GetManualVoiceBuffer(&progress, kSpeech, &text, &bytes)
                                  : action->GetVoiceBuffer(kSpeech, &level, &text, &bytes);
            if (ret == 1 && bytes != 0) {
                if (text == nullptr || bytes % 2 != 0 || text[bytes - 1] != 0 || text[bytes - 2] != 0) __builtin_trap();
                NFree(text);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int kCodePages = _tamsu_vi::CVCMMap::GlobalInit();
    (void)kCodePages;
    if (size < 1) return 0;
    const int legs = 1 + data[0] % 3;
    const int stride = 5 + (data[0] >> 2) * 7;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    navi::CRoute route;
    route.SetPlanMode(static_cast<navi::_NE_RoutePlan_Mode_Enum>(1));
    for (int i = 0; i < legs; ++i) {
        navi::CRouteLeg* leg = NNew<navi::CRouteLeg>(1, __FILE__, __LINE__);
        if (leg == nullptr) return 0;
        if (!route.AddLeg(leg)) {
            NDelete(leg);
            return 0;
        }
    }
    navi::CRoutePlan plan;
    auto result = navi::NE_RoutePlan_Result_Unusable;
    if (plan.ParserRoute(&text[0], result, &route, nullptr, nullptr) != 1) return 0;
    route.Build();

    static const navi::CRGConfig config;
    navi::CRouteGuide guide;
    guide.Init(&config, navi::NE_Pixel_Format_Invalid, kSpeech);
    if (guide.SetRouteResult(&route) != 1) return 0;
    guide.SetNaviStatus(navi::NE_Guide_Status_RealGuide, navi::NE_Guide_SubStatus_Start);
    const int length = navi::RouteMetres(route.GetLength());
    int at = 0;
    for (int i = 0; i < 400 && at <= length + stride; ++i, at += stride) {
        navi::_Match_Result_t m = MatchAt(route, at, 3);
        guide.SetMapMatchResult(&m);
        Drain(guide);
        if (i % 8 == 0) ExpandSpeech(guide, at);
        if (i == 40) {
            navi::_Match_Result_t back = MatchAt(route, at / 2, 3);
            guide.SetMapMatchResult(&back);
            navi::_Match_Result_t off = MatchAt(route, at, 1);
            guide.SetMapMatchResult(&off);
            guide.ManualPlaySound();
            guide.SetNaviStatus(navi::NE_Guide_Status_RealGuide, static_cast<navi::_NE_Guide_SubStatus_Enum>(3));
            Drain(guide);
        }
    }
    guide.SetNaviStatus(navi::NE_Guide_Status_NoGuide, navi::NE_Guide_SubStatus_None);
    guide.SetRouteResult(nullptr);
    Drain(guide);
    return 0;
}
