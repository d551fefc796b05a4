// The tool sub-search's answer parsers.
#include <initializer_list>

#include "services/search/CommonToolJsonPharser.h"

#include <cstdlib>
#include <cstring>

#include "services/search/JsonReaders.h"
#include "services/search/SaturatingCast.h"
#include "vos/VCMMap.h"
#include "vos/VMem.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

namespace {

using _tamsu_vi::CVArray;
using P = CJsonObjParser;
using namespace jsonread;

// The text of a string member, or null.
const char* TextOf(cJSON* json, const char* name) {
    cJSON* item = ItemOfType(json, name, _tamsu_vi::cJSON_String);
    // Gives null for a missing member or one of another type.
    return item != nullptr ? item->valuestring : nullptr;
}

// strtod reads the leading decimal, so "12.5abc" gives 12.5; a missing text gives 0.0.
double DecimalOf(const char* text) { return text != nullptr ? std::strtod(text, nullptr) : 0.0; }

// "x" and "y" texts of the point object; false when either is missing.
bool PointTexts(cJSON* point, const char*& x, const char*& y) {
    x = TextOf(point, "x");
    y = TextOf(point, "y");
    return x != nullptr && y != nullptr;
}

// One surrounding POI; false when a member is missing or of another type.
bool SurroundPoi(cJSON* e, CVBundle& out) {
    static const char* const kTexts[] = {"name", "addr", "tel", "zip", "uid", "distance"};
    for (const char* name : kTexts) {
        // All six members are checked before anything is written, so a rejected element leaves out
        // untouched.
        if (TextOf(e, name) == nullptr) return false;
    }
    const char* x = nullptr;
    const char* y = nullptr;
    if (!PointTexts(Object(e, "point"), x, y)) return false;
    for (const char* name : {"name", "addr"}) Text(e, name, name, out);
    Tel(e, "tel", "tel", out);
    for (const char* name : {"zip", "uid"}) Text(e, name, name, out);
    out.SetDouble(CVString("distance"), static_cast<double>(LeadingInt(TextOf(e, "distance"))));
    CVBundle point;
    point.SetDouble(CVString("x"), DecimalOf(x));
    point.SetDouble(CVString("y"), DecimalOf(y));
    out.SetBundle(CVString("point"), point);
    return true;
}

// At most 99 bytes of a string member, converted once more from UTF-8, under
// key; left out when missing or when the conversion fails.
void ConvertedText(cJSON* json, const char* name, const char* key, CVBundle& out) {
    char text[100];
    if (!P::GetJsonItem(json, name, text, sizeof text, 0)) return;
    unsigned count = 0;
    char* converted = _tamsu_vi::CVCMMap::Utf8ToAnsic(text, static_cast<unsigned>(std::strlen(text)), count);
    if (converted == nullptr) return;
    out.SetString(CVString(key), CVString(converted));
    // The converted block is freed once CVString has been built from it.
    _tamsu_vi::VFreeCountedBlock(converted);
}

}  // namespace

int CCommonToolJsonPharser::ParseShortUrl(cJSON* json, CVString& url) {
    const char* state = TextOf(json, "state");
    const char* text = TextOf(json, "url");
    // state must be exactly "success"; a "url" alone is not enough.
    if (state == nullptr || std::strcmp(state, "success") != 0 || text == nullptr) return 0;
    url = CVString(text);
    return 1;
}

int CCommonToolJsonPharser::ParseRGCRst(cJSON* json, CVBundle& out) {
    cJSON* result = Object(json, "result");
    cJSON* content = Object(json, "content");
    int error = 0;
    if (result == nullptr || content == nullptr) return 0;
    // A missing "error" keeps 0.
    P::GetJsonItem(result, "error", error);
    if (error != 0) return 0;
    // rgcRst is set before the later checks, so it stays in out even when the parse then returns
    // 0.
    out.SetBool(CVString("rgcRst"), 0);
    if (TextOf(content, "address") == nullptr) return 0;
    Text(content, "address", "address", out);
    // "address_detail" is optional and adds "addr_detail" only when it is an object.
    if (cJSON* detail = Object(content, "address_detail")) {
        CVBundle b;
        Text(detail, "city", "city", b);
        Int(detail, "city_code", "city_code", b);
        for (const char* name : {"district", "province", "street", "street_number"}) Text(detail, name, name, b);
        out.SetBundle(CVString("addr_detail"), b);
    }
    const char* x = nullptr;
    const char* y = nullptr;
    // A missing point fails the parse although "address" is already in out.
    if (!PointTexts(Object(content, "point"), x, y)) return 0;
    CVBundle point;
    point.SetInt(CVString("x"), SaturateToInt32(DecimalOf(x)));
    point.SetInt(CVString("y"), SaturateToInt32(DecimalOf(y)));
    out.SetBundle(CVString("point"), point);
    cJSON* around = Array(content, "surround_poi");
    // The "surround_poi" array is required, but an empty one still answers 1 without the key.
    if (around == nullptr) return 0;
    CVArray<CVBundle> list;
    for (cJSON* e = around->child; e != nullptr; e = e->next) {
        CVBundle poi;
        // One malformed element fails the whole answer.
        if (!SurroundPoi(e, poi)) return 0;
        list.Add(poi);
    }
    if (list.GetSize() > 0) out.SetBundleArray(CVString("surround_poi"), list);
    return 1;
}

int CCommonToolJsonPharser::ParsePoiRGCInfo(cJSON* json, CVBundle& out) {
    cJSON* content = Object(json, "content");
    const char* point = TextOf(content, "point");
    if (point == nullptr) return 0;
    const char* bar = std::strchr(point, '|');
    // The x text has a field of 20 bytes; a longer one cannot be the point.
    if (bar == nullptr || bar - point > 19) return 0;
    char x[20] = {};
    // x starts zeroed, so the copied text stays terminated.
    std::memcpy(x, point, static_cast<size_t>(bar - point));
    out.SetInt(CVString("x"), SaturateToInt32(DecimalOf(x)));
    out.SetInt(CVString("y"), SaturateToInt32(DecimalOf(bar + 1)));
    // "title" and "content" are optional; the point alone is enough for 1.
    ConvertedText(content, "title", "name", out);
    ConvertedText(content, "content", "address", out);
    return 1;
}

int CCommonToolJsonPharser::ParseCurrentCityResult(cJSON* json, CVBundle& out) {
    cJSON* content = Object(json, "content");
    if (content == nullptr) return 0;
    Int(content, "uid", "code", out);
    Text(content, "name", "name", out);
    for (const char* name : {"sup_bus", "sup_subway", "sup_lukuang"}) Bool(content, name, name, out);
    Int(content, "type", "type", out);
    CurrentCity(json, out);
    return 1;
}

int CCommonToolJsonPharser::ParseRecommandLinkResult(cJSON* json, CVBundle& out) {
    if (json == nullptr || json->type != _tamsu_vi::cJSON_Array) return 0;
    CVArray<CVBundle> links;
    for (cJSON* e = json->child; e != nullptr; e = e->next) {
        // Entries missing any of the three strings are skipped.
        if (TextOf(e, "name") == nullptr || TextOf(e, "url") == nullptr || TextOf(e, "summary") == nullptr) continue;
        CVBundle link;
        for (const char* name : {"name", "url", "summary"}) Text(e, name, name, link);
        links.Add(link);
    }
    if (links.GetSize() > 0) out.SetBundleArray(CVString("recommend_link"), links);
    // Answers 1 even when no entry was kept; the key is then left out.
    return 1;
}

}  // namespace _tamsu_framework
