// Input, read front to back (missing bytes are zero): the current plan mode
// selector; the shape point count (one byte); per point two signed bytes of
// offset from the city centre (a zero byte pair yields a point that does not
// convert); the road-condition item count and per item a 16-bit end and a
// status byte; the maneuver count and per maneuver a 16-bit shape index;
// the car's 16-bit shape index and two flag bytes (guide line, guiding).
// Every builder runs over the result; every element must carry a geometry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FakeNaviEngine.h"
#include "NaviBridgeDoubles.h"
#include "NaviControl.h"
#include "core/VComServer.h"
#include "core/VCommonMemCacheInterface.h"

namespace {

// Past the end of the input every byte reads as 0, so a short input yields zero counts and cleared
// flags rather than stopping.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    // Joins two successive bytes into one 16-bit value.
    uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
};

// A bundle without "dataset" passes; an empty dataset, or any element whose "geo" is absent or
// empty, aborts.
void CheckDataset(const _tamsu_vi::CVBundle& out) {
    const _tamsu_vi::CVArray<_tamsu_vi::CVBundle>* set = out.GetBundleArray(_tamsu_vi::CVString("dataset"));
    if (set != nullptr && set->GetSize() == 0) std::abort();
    for (int i = 0; set != nullptr && i < set->GetSize(); ++i) {
        const _tamsu_vi::CVString* geo = set->GetData()[i].GetString(_tamsu_vi::CVString("geo"));
        if (geo == nullptr || geo->IsEmpty()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Runs once per process, so the com server and the memory cache factory are in place before
    // any control is built.
    static bool registered = [] {
        _tamsu_framework::CVComServer::InitComServer();
        _tamsu_framework::CVComServer::ComRegist(_tamsu_vi::CVString(_tamsu_framework::kCommonMemCacheClsid),
                                                 _tamsu_framework::IVCommonMemCacheFactory::CreateInstance);
        return true;
    }();
    (void)registered;
    Reader in{data, size};
    static const int kModes[] = {2, 4, 8, 32, 16};
    // The selector byte modulo 5 picks the mode: 7 gives index 2, mode 8.
    const int mode = kModes[in.Byte() % 5];

    vitest::FakeNaviEngine engine;
    vitest::RecordingVoice voice;
    vitest::RecordingNaviStatistics statistics;
    CNaviControl control;
    // The makers hand back the fakes on this stack and the releasers do nothing, since the fakes
    // belong to this call.
    control.SetEngineMaker(
        [&](const navi::_NE_Config_t& config) -> navi::CNaviEngineIF* {
            engine.SetConfig(config);
            return &engine;
        },
        [](navi::CNaviEngineIF*) {});
    control.SetVoiceMaker([&](const char*) -> CVoiceIF* { return &voice; }, [](CVoiceIF*) {});
    control.SetStatisticsGetter([&] { return &statistics; });
    // If Init does not succeed, no builder runs for this input.
    if (control.Init("/res") != 1) return 0;

    std::vector<navi::_NE_Pos_t> shape;
    // Up to 255 points; an offset pair of 10 and -5 lands at 116.301, 39.8995.
    const int count = in.Byte();
    for (int i = 0; i < count; ++i) {
        const int8_t dx = static_cast<int8_t>(in.Byte());
        const int8_t dy = static_cast<int8_t>(in.Byte());
        shape.push_back(dx == 0 && dy == 0 ? navi::_NE_Pos_t{0, 0}
                                           : navi::_NE_Pos_t{116.30 + dx * 1e-4, 39.90 + dy * 1e-4});
    }
    std::vector<navi::_NE_RoadCondition_Item_t> items;
    const int itemCount = in.Byte() % 16;
    for (int i = 0; i < itemCount; ++i) {
        // The 16-bit end is sign-extended, so 0xFFFF becomes -1 and negative ends are reachable.
        const int32_t end = static_cast<int16_t>(in.Word());
        items.push_back(navi::_NE_RoadCondition_Item_t{end, static_cast<int8_t>(in.Byte())});
    }
    std::vector<navi::_NE_RouteInfo_Item_t> maneuvers;
    const int maneuverCount = in.Byte() % 16;
    for (int i = 0; i < maneuverCount; ++i) {
        navi::_NE_RouteInfo_Item_t item{};
        // Passing through int16 before uint32 turns 0xFFFF into 4294967295, so shape indexes far
        // beyond the shape are reachable.
        item.unShapePointIdx = static_cast<uint32_t>(static_cast<int16_t>(in.Word()));
        maneuvers.push_back(item);
    }
    engine.SetRouteInfo(2, 1000, 60, maneuvers);

    // The route and road-condition refreshes both carry plan mode 2, while the mode marked
    // afterwards comes from the input, so the two can differ.
    navi::_NE_OutMessage_t route = vitest::FakeNaviEngine::Message(navi::NE_OutMessage_Type_MapRefresh);
    route.uContent.stMapRefresh.enKind = navi::NE_MapRefresh_Route;
    route.uContent.stMapRefresh.enPlanMode = 2;
    route.uContent.stMapRefresh.pPos = vitest::FakeNaviEngine::OwnedPositions(shape);
    route.uContent.stMapRefresh.unPosCnt = static_cast<uint32_t>(shape.size());
    engine.Announce(route, false);
    navi::_NE_OutMessage_t rc = vitest::FakeNaviEngine::Message(navi::NE_OutMessage_Type_MapRefresh);
    rc.uContent.stMapRefresh.enKind = navi::NE_MapRefresh_RoadCondition;
    rc.uContent.stMapRefresh.enPlanMode = 2;
    rc.uContent.stMapRefresh.pItems = vitest::FakeNaviEngine::OwnedItems(items);
    rc.uContent.stMapRefresh.unItemCnt = static_cast<uint32_t>(items.size());
    engine.Announce(rc, false);
    navi::_NE_OutMessage_t car = vitest::FakeNaviEngine::Message(navi::NE_OutMessage_Type_MapRefresh);
    car.uContent.stMapRefresh.enKind = navi::NE_MapRefresh_Vehicle;
    car.uContent.stMapRefresh.pPos = vitest::FakeNaviEngine::OwnedPositions({{116.30, 39.90}});
    car.uContent.stMapRefresh.unPosCnt = 1;
    // The car's total shape index is a signed 16-bit value from the input, so it can be negative
    // or beyond the shape's last point.
    car.uContent.stMapRefresh.nTotalShapeIdx = static_cast<int16_t>(in.Word());
    engine.Announce(car, false);
    control.MarkCurRouteMode(mode);
    control.SetGuideLineShow(in.Byte() & 1);
    // The low bit of the last flag byte chooses 2 or 1 as the guide status passed to the fake
    // engine.
    engine.SetGuideStatus(0, 0, (in.Byte() & 1) ? 2 : 1, 0);

    unsigned long unused = 0;
    // All five builders share one signature, so a single loop runs each into a fresh bundle and
    // checks it the same way.
    int (CNaviControl::*const builders[])(_tamsu_vi::CVBundle&, unsigned long, unsigned long&) = {
        &CNaviControl::GetNaviRouteData,        &CNaviControl::GetNaviITSRouteData,
        &CNaviControl::GetNaviRouteSpecData,    &CNaviControl::GetNaviITSRouteSpecData,
        &CNaviControl::GetNaviAllViewRouteData,
    };
    for (auto build : builders) {
        _tamsu_vi::CVBundle out;
        (control.*build)(out, 0, unused);
        CheckDataset(out);
    }
    // Node data is built once without and once with detail.
    for (int detail = 0; detail < 2; ++detail) {
        _tamsu_vi::CVBundle out;
        control.GetNaviNodeData(out, 0, unused, detail);
        CheckDataset(out);
    }
    // Each run tears down the control it built, as the next input makes a new one.
    control.Uninit();
    return 0;
}
