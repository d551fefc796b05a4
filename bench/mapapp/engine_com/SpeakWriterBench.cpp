// Figures of the voice prompt writer, each beside its peer in the same run:
//
//   BM_SpeakCycle/traffic     the writer's cycle (trim, make, update) per
//                             matched result every 10 m along the first 250
//                             steps of a 2,000-step route whose congestion
//                             items cover the 10 km ahead everywhere: the
//                             traffic phrase is rebuilt on every cycle
//   BM_SpeakCycle/no_traffic  the same route without road conditions
//   BM_GetVoice20             a 20-token sentence (codes, a road name and a
//                             distance) expanded by the phrase table
//   BM_U16Append20            the same phrases appended to a std::u16string
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "NaviRouteBuilder.h"
#include "driver_guide/routeguide/RGConfig.h"
#include "driver_guide/routeguide/RGGuidePoints.h"
#include "driver_guide/routeguide/RGSpeakActionWriter.h"
#include "driver_guide/routeguide/RGVCContainer.h"
#include "driver_guide/routeguide/RouteGuideDirector.h"
#include "route_plan/Route.h"
#include "util/NMem.h"
#include "vos/VCMMap.h"

namespace {

constexpr int kSteps = 2000;
constexpr int kStepLength = 200;
constexpr int kResultStride = 10;
// The per-result figure does not need the whole route driven.
constexpr int kDrivenSteps = 250;
constexpr int kPointsPerLink = 3;

// Steps of two 100 m links heading north, each ending in a turn onto the
// other road; with traffic every third link is slow.
navi::CRoute* MakeRoute(bool traffic) {
    auto* r = new navi::CRoute;
    vitest::NaviRouteBuilder b;
    for (int s = 0; s < kSteps; ++s) {
        b.Step(kStepLength, 20);
        for (int k = 0; k < 2; ++k) {
            vitest::LinkSpec link =
                vitest::NaviRouteBuilder::StraightLink(116.0, 39.0 + (s * 2 + k) * 0.0009, 100, kPointsPerLink);
            link.name = s % 2 == 0 ? u"甲路" : u"乙路";
            b.Link(link);
        }
        navi::_Route_GuideInfo_t cross = vitest::NaviRouteBuilder::Guide(navi::RP_GuideKind_Cross);
        cross.stCross.enTurnKind = static_cast<navi::_RP_Turn_Kind_Enum>(s % 2 == 0 ? 3 : 7);
        cross.stCross.unCrossAttr = 1;
        cross.stCross.nInLinkIdx = 1;
        cross.stCross.nManeuverShapeIdx = 2;
        b.AddGuide(cross);
    }
    if (!b.BuildInto(*r)) std::abort();
    if (traffic) {
        std::vector<navi::_NE_RoadCondition_Item_t> items;
        for (int link = 0; link < kSteps * 2; ++link)
            items.push_back({link * kPointsPerLink + kPointsPerLink - 1, link % 3 == 0 ? 2 : 1});
        if (r->SetRoadCondition(navi::CNaviAString("bench"), items.data(), static_cast<int>(items.size())) != 1)
            std::abort();
    }
    return r;
}

navi::CRoute& Route(bool traffic) {
    static navi::CRoute* with = MakeRoute(true);
    static navi::CRoute* without = MakeRoute(false);
    return traffic ? *with : *without;
}

void BM_SpeakCycle(benchmark::State& state) {
    static const int kCodePages = _tamsu_vi::CVCMMap::GlobalInit();
    (void)kCodePages;
    navi::CRoute& route = Route(state.range(0) != 0);
    const int length = kDrivenSteps * kStepLength;
    navi::CRGConfig config;
    int64_t results = 0, made = 0;
    for (auto _ : state) {
        navi::_RG_GP_Config_t mainConfig = {
            20, {21, 511, 0, 255, 0, 0, 0}, 0, 0, navi::CRouteGuideDirector::GP_IsCorrectPos};
        navi::_RG_GP_Config_t secondConfig = {
            5, {239, 96, 61, 128, 28, 127, 4}, 1, 1, navi::CRouteGuideDirector::OtherGP_IsCorrectPos};
        navi::CRGGuidePoints main, second;
        main.Build(&mainConfig, &route, navi::RG_GP_RemoveMode_Slide, 0);
        second.Build(&secondConfig, &route, navi::RG_GP_RemoveMode_Slide, 0);
        navi::CRGSpeakActionWriter writer;
        writer.SetConfig(&config);
        writer.Init(&route, &main, &second, 1, 0);
        for (int d = 0; d < length; d += kResultStride) {
            navi::_RG_JourneyProgress_t p;
            std::memset(&p, 0, sizeof p);
            p.bValid = 1;
            p.nVehicleAddDist = d;
            p.fVehicleSpeed = 10;
            p.stMatchShapeID = {0, d / kStepLength, (d % kStepLength) / 100, 0, 0};
            main.SetVehicleAddDist(d);
            second.SetVehicleAddDist(d);
            writer.TrimAction(&p);
            writer.MakeAction(&p);
            writer.UpdateAction(&p);
            made += writer.GetActiveActionCount();
            ++results;
        }
    }
    state.SetItemsProcessed(results);
    state.counters["spoken_per_result"] = results > 0 ? static_cast<double>(made) / results : 0;
}
BENCHMARK(BM_SpeakCycle)->Arg(1)->Name("BM_SpeakCycle/traffic")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpeakCycle)->Arg(0)->Name("BM_SpeakCycle/no_traffic")->Unit(benchmark::kMillisecond);

// The sentence: 19 codes around one road name.
const int kSentence[] = {81, 186, 91, 128, 103, 44, 103, 106, -1, 103, 101, 118, 209, 103, 90, 48, 103, 106, 104};

_tamsu_vi::CVString Sentence() {
    _tamsu_vi::CVString codes;
    for (int c : kSentence) {
        if (c < 0) {
            navi::CRGVCContainer::ConnectSpecialStr(
                codes, _tamsu_vi::CVString(reinterpret_cast<const unsigned short*>(u"知春路")));
        } else {
            navi::CRGVCContainer::ConnectVoiceCode(codes, static_cast<navi::_RG_VoiceCode_Enum>(c));
        }
    }
    return codes;
}

void BM_GetVoice20(benchmark::State& state) {
    static const int kCodePages = _tamsu_vi::CVCMMap::GlobalInit();
    (void)kCodePages;
    navi::CRGVCContainer table;
    const _tamsu_vi::CVString codes = Sentence();
    for (auto _ : state) {
        unsigned short* text = nullptr;
        unsigned int count = 0;
        table.GetVoice(static_cast<navi::_NE_SoundMode_Enum>(1), codes, &text, &count);
        benchmark::DoNotOptimize(text);
        NFree(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetVoice20);

void BM_U16Append20(benchmark::State& state) {
    static const int kCodePages = _tamsu_vi::CVCMMap::GlobalInit();
    (void)kCodePages;
    navi::CRGVCContainer table;
    std::vector<std::u16string> phrases;
    for (int c : kSentence) {
        if (c < 0) {
            phrases.push_back(u"知春路");
        } else {
            const _tamsu_vi::CVString* p = table.GetPhrase(c);
            const unsigned short* units = *p;
            phrases.emplace_back(reinterpret_cast<const char16_t*>(units), p->GetLength());
        }
    }
    for (auto _ : state) {
        std::u16string text;
        for (const std::u16string& p : phrases) text += p;
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_U16Append20);

}  // namespace

BENCHMARK_MAIN();
