// Input: four parameter bytes (route index, accuracy flag, geocoding type and
// index, a centre flag), then the JSON text. Every parser reads the text;
// every element a parser builds carries its index.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "OverlayParsers.h"

namespace {

void CheckDataset(const CVBundle& out) {
    const _tamsu_vi::CVArray<CVBundle>* set = out.GetBundleArray(CVString("dataset"));
    for (int i = 0; set != nullptr && i < set->GetSize(); ++i) {
        const CVBundle& el = set->GetData()[i];
        if (!el.ContainsKey(CVString("in"))) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const int8_t routeIndex = static_cast<int8_t>(data[0]);
    CVBundle routeParam;
    routeParam.SetInt(CVString("routeIndex"), routeIndex);
    CVBundle poiParam;
    poiParam.SetInt(CVString("accFlag"), data[1] & 1);
    if (data[3] & 1) {
        poiParam.SetInt(CVString("centerX"), static_cast<int8_t>(data[1]) * 1000003);
        poiParam.SetInt(CVString("centerY"), static_cast<int8_t>(data[2]) * 1000003);
    }
    CVBundle rgcParam;
    rgcParam.SetInt(CVString("rgcType"), data[2] % 5);
    rgcParam.SetInt(CVString("rgcIndex"), static_cast<int8_t>(data[3]) >> 1);

    const std::string text(reinterpret_cast<const char*>(data + 4), size - 4);
    const CVString json(text.c_str());
    // Location and compass answers pass through as they are.
    CVBundle passed;
    ParaseLocationOverlay(passed, json);
    ParseCompassOverlay(passed, json);
    int (*const plain[])(CVBundle&, const CVString&) = {ParseITSRouteOverlay, ParseFavOverlay, ParsePoiBKGOverlay,
                                                        ParseBusLineOverlay, ParseCalDisOverlay};
    for (auto parse : plain) {
        CVBundle out;
        parse(out, json);
        CheckDataset(out);
    }
    CVBundle route, poi, rgc;
    ParseRouteOverlay(route, json, routeParam);
    ParsePoiOverlay(poi, json, poiParam);
    ParseRGCOverlay(rgc, json, rgcParam);
    CheckDataset(route);
    CheckDataset(poi);
    CheckDataset(rgc);
    return 0;
}
