// Answers of the detail, suggestion and tool searches: the input is taken as
// the server's UTF-8 JSON, converted to code page 0 as the search front
// converts it, and handed to every parse operation in turn. Each must answer
// 0 or 1 and fill only its bundle; the sanitizers watch every read and write.
#include <cstdint>
#include <cstdlib>

#include "services/search/CommonToolJsonPharser.h"
#include "services/search/DetailJsonObjParser.h"
#include "services/search/SugSearchJsonObjParser.h"
#include "vos/VCMMap.h"
#include "vos/VMem.h"

using namespace _tamsu_framework;

namespace {

int ShortUrl(cJSON* json, CVBundle& out) {
    CVString url;
    int answer = CCommonToolJsonPharser::ParseShortUrl(json, url);
    out.SetString(CVString("url"), url);
    return answer;
}

// The POI detail reads the answer's "content".
int PoiDetail(cJSON* json, CVBundle& out) {
    return CDetailJsonObjParser::ParsePoiDetail(_tamsu_vi::cJSON_GetObjectItem(json, "content"), out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (_tamsu_vi::CVCMMap::GlobalInit(), true);
    (void)ready;
    unsigned n = 0;
    char* text = _tamsu_vi::CVCMMap::Utf8ToAnsic(reinterpret_cast<const char*>(data), static_cast<unsigned>(size), n);
    if (text == nullptr) return 0;
    cJSON* json = _tamsu_vi::cJSON_Parse(text);
    _tamsu_vi::VFreeCountedBlock(text);
    if (json == nullptr) return 0;
    static int (*const kParsers[])(cJSON*, CVBundle&) = {
        PoiDetail,
        CDetailJsonObjParser::ParsePoiDetail,
        CDetailJsonObjParser::ParseBusLineDetail,
        CSugSearchJsonObjParser::ParseSuggestRst,
        ShortUrl,
        CCommonToolJsonPharser::ParseRGCRst,
        CCommonToolJsonPharser::ParsePoiRGCInfo,
        CCommonToolJsonPharser::ParseCurrentCityResult,
        CCommonToolJsonPharser::ParseRecommandLinkResult,
    };
    for (auto parse : kParsers) {
        CVBundle out;
        int answer = parse(json, out);
        if (answer != 0 && answer != 1) abort();
    }
    _tamsu_vi::cJSON_Delete(json);
    return 0;
}
