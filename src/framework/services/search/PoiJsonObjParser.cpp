// The place search's answer parsers.
#include "services/search/PoiJsonObjParser.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "services/search/JsonReaders.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

namespace {

using _tamsu_vi::CVArray;
using P = CJsonObjParser;
using namespace jsonread;

// A string array member under its own name.
void Texts(cJSON* json, const char* name, CVBundle& b) { P::GetJsonStringArray(json, name, b); }

// The sort rule arrives as a text member and is stored as an integer through LeadingInt. A
// "d_sort_rule" of any other type leaves "sortrule" unset, and without "place_info" no
// "placeparam" bundle is set at all.
void PlaceParam(cJSON* json, CVBundle& out) {
    cJSON* info = Item(json, "place_info");
    if (info == nullptr) return;
    CVBundle b;
    Text(info, "d_data_type", "type", b);
    Text(info, "d_sort_type", "sortkey", b);
    cJSON* rule = ItemOfType(info, "d_sort_rule", _tamsu_vi::cJSON_String);
    if (rule != nullptr) b.SetInt(CVString("sortrule"), LeadingInt(rule->valuestring));
    out.SetBundle(CVString("placeparam"), b);
}

// The POI records of the object elements of array under key (when any);
// answers the array's size.
int PoiList(cJSON* array, const char* key, CVBundle& out) {
    // Elements that GetPoiContentFromJson rejects (those that are not objects) are dropped from
    // the records. The answer is still the full array size, so for an array of three with one
    // number in it, two records are stored and 3 is returned.
    CVArray<CVBundle> pois;
    for (cJSON* e = array->child; e != nullptr; e = e->next) {
        CVBundle poi;
        if (CPoiJsonObjParser::GetPoiContentFromJson(e, poi)) pois.Add(poi);
    }
    // The key is set only when at least one record was kept, so a caller may find a count above
    // zero and no records.
    if (pois.GetSize() > 0) out.SetBundleArray(CVString(key), pois);
    return _tamsu_vi::cJSON_GetArraySize(array);
}

// "count" is always set: 0 when Array finds no "content", otherwise the full array size that
// PoiList returns.
void Content(cJSON* json, CVBundle& out) {
    cJSON* content = Array(json, "content");
    out.SetInt(CVString("count"), content != nullptr ? PoiList(content, "pois", out) : 0);
}

// "py_correct" from "psrs"; answers whether one was stored.
bool Correction(cJSON* json, CVBundle& out) {
    // GetPsrsFromJson writes into the local b before it can fail. b is discarded on failure, so
    // "py_correct" appears only when "SEResult" is an array.
    cJSON* psrs = Item(json, "psrs");
    CVBundle b;
    if (psrs == nullptr || !CPoiJsonObjParser::GetPsrsFromJson(psrs, b)) return false;
    out.SetBundle(CVString("py_correct"), b);
    return true;
}

// b belongs to the caller so that ParsePoiListRst can store the same suggestion record a second
// time as "py_correct".
bool Suggestions(cJSON* json, CVBundle& out, CVBundle& b) {
    if (!CPoiJsonObjParser::GetSuggestQueryFromJson(Array(json, "suggest_query"), b)) return false;
    out.SetBundle(CVString("suggest_query"), b);
    return true;
}

void PlaceDetail(cJSON* detail, CVBundle& place) {
    // The detail members are copied flat onto the place bundle, mostly under their own names. A
    // "name" inside "premium_info" therefore lands as "name" on the place itself.
    Texts(detail, "flag", place);
    for (const char* name : {"overall_rating", "image", "price", "tag", "ota_price", "show_info"}) {
        NonEmptyText(detail, name, place);
    }
    for (const char* name : {"premium_flag", "discount_total", "groupon_total"}) FlagText(detail, name, place);
    if (cJSON* premium = Object(detail, "premium_info")) {
        for (const char* name : {"discount_content", "discount_dl", "discount_id", "name"}) {
            Text(premium, name, name, place);
        }
    }
    NonEmptyText(detail, "comment_num", place);
    for (const char* name : {"movie_flag", "groupon_flag"}) FlagText(detail, name, place);
    if (cJSON* groupon = Object(detail, "groupon_info")) {
        for (const char* name :
             {"groupon_num", "groupon_price", "groupon_title", "regular_price", "groupon_url_mobile"}) {
            Text(groupon, name, name, place);
        }
    }
    // Only object elements become entries, each with just a price and a type; the key is set only
    // when one or more entries were kept.
    if (cJSON* oril = Array(Object(detail, "oril_info"), "oril_detail")) {
        CVArray<CVBundle> list;
        for (cJSON* e = oril->child; e != nullptr; e = e->next) {
            if (e->type != _tamsu_vi::cJSON_Object) continue;
            CVBundle item;
            Text(e, "oril_price", "oril_price", item);
            Text(e, "oril_type", "oril_type", item);
            list.Add(item);
        }
        if (list.GetSize() > 0) place.SetBundleArray(CVString("oril_detail"), list);
    }
    // "book_info" is set whenever the object exists, even if it has neither a "tel" nor a "web"
    // object and the bundle stays empty.
    if (cJSON* book = Object(detail, "book_info")) {
        CVBundle info;
        for (const char* part : {"tel", "web"}) {
            cJSON* entry = Object(book, part);
            if (entry == nullptr) continue;
            CVBundle b;
            Text(entry, "title", "title", b);
            Text(entry, "content", "content", b);
            info.SetBundle(CVString(part), b);
        }
        place.SetBundle(CVString("book_info"), info);
    }
}

// "place" of an "ext" object whose "src_name" is a non-empty text; detail is
// what the caller reads from its "detail_info".
template <typename Detail>
void Place(cJSON* record, CVBundle& out, Detail detail) {
    // Without an "ext" object holding a non-empty "src_name" text, the record gets no "place".
    // With one, "place" is set even when "detail_info" is absent, holding only "src_name".
    cJSON* ext = Object(record, "ext");
    cJSON* src = ItemOfType(ext, "src_name", _tamsu_vi::cJSON_String);
    if (src == nullptr || src->valuestring == nullptr || src->valuestring[0] == '\0') return;
    CVBundle place;
    place.SetString(CVString("src_name"), CVString(src->valuestring));
    if (cJSON* info = Object(ext, "detail_info")) detail(info, place);
    out.SetBundle(CVString("place"), place);
}

// The two numbers of an array member as booleans (true for 1).
void FlagPair(cJSON* json, const char* name, const char* first, const char* second, CVBundle& out) {
    // Each element is read on its own; a missing one leaves its key unset. For [1, 0] the first
    // flag is true and the second false; a value of 2 also gives false.
    cJSON* array = Array(json, name);
    int value = 0;
    if (P::GetJsonArrayItem(array, 0, value)) out.SetBool(CVString(first), value == 1);
    if (P::GetJsonArrayItem(array, 1, value)) out.SetBool(CVString(second), value == 1);
}

void CityOf(cJSON* json, const char* name, const char* cityName, const char* cityCode, CVBundle& out) {
    cJSON* city = Object(json, name);
    Text(city, "cname", cityName, out);
    Int(city, "code", cityCode, out);
}

// The start or end candidates of a route address answer.
void Candidates(cJSON* array, bool cityList, const char* count, const char* cities, const char* prio,
                const char* points, CVBundle& a) {
    // cityList picks what the array holds. With city candidates, the array holds city records
    // stored under cities. Otherwise it holds route points stored under points. The count is
    // always set, 0 included.
    CVArray<CVBundle> list;
    if (cityList) {
        CPoiJsonObjParser::GetCityInfoArrayFromJson(array, list);
        a.SetInt(CVString(count), list.GetSize());
        if (list.GetSize() > 0) a.SetBundleArray(CVString(cities), list);
        return;
    }
    CPoiJsonObjParser::GetRPAddrListFromJson(array, list);
    a.SetInt(CVString(count), list.GetSize());
    // A single route point sets prio to true even when "prio_flag" gave 0. With zero or several
    // points the value FlagPair stored stays.
    if (list.GetSize() == 1) a.SetBool(CVString(prio), 1);
    if (list.GetSize() > 0) a.SetBundleArray(CVString(points), list);
}

}  // namespace

int CPoiJsonObjParser::GetPsrsFromJson(cJSON* psrs, CVBundle& out) {
    // "num" is written before the array check, so a "psrs" without a "SEResult" array still leaves
    // "num" in out while the answer is 0.
    Int(psrs, "SENum", "num", out);
    cJSON* results = Array(psrs, "SEResult");
    if (results == nullptr) return 0;
    CVArray<CVString> texts;
    for (cJSON* e = results->child; e != nullptr; e = e->next) {
        if (e->type == _tamsu_vi::cJSON_String && e->valuestring != nullptr) texts.Add(CVString(e->valuestring));
    }
    if (texts.GetSize() > 0) out.SetStringArray(CVString("result"), texts);
    return 1;
}

int CPoiJsonObjParser::GetSuggestQueryFromJson(cJSON* array, CVBundle& out) {
    if (array == nullptr || array->type != _tamsu_vi::cJSON_Array) return 0;
    // "num" counts every element, so for three elements of which one lacks a text "query", "num"
    // is 3 and "result" holds two texts.
    out.SetInt(CVString("num"), _tamsu_vi::cJSON_GetArraySize(array));
    CVArray<CVString> texts;
    for (cJSON* e = array->child; e != nullptr; e = e->next) {
        // A "query" that is not a text is left out.
        cJSON* query = ItemOfType(e, "query", _tamsu_vi::cJSON_String);
        if (query != nullptr && query->valuestring != nullptr) texts.Add(CVString(query->valuestring));
    }
    if (texts.GetSize() > 0) out.SetStringArray(CVString("result"), texts);
    return 1;
}

int CPoiJsonObjParser::GetPoiContentFromJson(cJSON* poi, CVBundle& out) {
    if (poi == nullptr || poi->type != _tamsu_vi::cJSON_Object) return 0;
    Text(poi, "geo", "geo", out);
    Text(poi, "name", "name", out);
    Text(poi, "uid", "uid", out);
    // "dis" is stored under "distance"; every other top-level member keeps its name.
    Int(poi, "dis", "distance", out);
    Int(poi, "acc_flag", "acc_flag", out);
    Text(poi, "addr", "addr", out);
    Text(poi, "rp_des", "rp_des", out);
    Text(poi, "sep_char", "sep_char", out);
    Texts(poi, "rec_reason", out);
    Text(poi, "aoi", "aoi", out);
    if (cJSON* show = Object(poi, "show")) {
        CVBundle b;
        // Every "show" member, the ones that sound like texts included, is read as an integer.
        for (const char* name : {"image", "name", "icon", "distance", "address", "overall_rating", "price", "ep_char",
                                 "ec_reason", "phone_button", "map_button", "book_info"}) {
            Int(show, name, name, b);
        }
        out.SetBundle(CVString("show"), b);
    }
    Tel(poi, "tel", "tel", out);
    Bool(poi, "detail", "detail", out);
    // A missing "poiType" leaves 0, and that 0 is still passed through int2PoiType and stored, so
    // "type" is always present.
    int type = 0;
    P::GetJsonItem(poi, "poiType", type);
    out.SetInt(CVString("type"), P::int2PoiType(type));
    Place(poi, out, PlaceDetail);
    return 1;
}

int CPoiJsonObjParser::GetAddrContentFromJson(cJSON* addr, CVBundle& out) {
    if (addr == nullptr || addr->type != _tamsu_vi::cJSON_Object) return 0;
    // Only "addr" is renamed, to "address".
    Text(addr, "addr", "address", out);
    Text(addr, "geo", "geo", out);
    Text(addr, "name", "name", out);
    Int(addr, "precise", "precise", out);
    return 1;
}

int CPoiJsonObjParser::GetCityInfoFromJson(cJSON* city, CVBundle& out) {
    if (city == nullptr || city->type != _tamsu_vi::cJSON_Object) return 0;
    Int(city, "code", "code", out);
    Int(city, "num", "num", out);
    Text(city, "name", "name", out);
    return 1;
}

int CPoiJsonObjParser::GetCityInfoArrayFromJson(cJSON* array, CVArray<CVBundle>& list) {
    if (array == nullptr || array->type != _tamsu_vi::cJSON_Array) return 0;
    for (cJSON* e = array->child; e != nullptr; e = e->next) {
        CVBundle city;
        if (GetCityInfoFromJson(e, city)) list.Add(city);
    }
    return list.GetSize() > 0 ? 1 : 0;
}

int CPoiJsonObjParser::GetRPAddrListFromJson(cJSON* array, CVArray<CVBundle>& list) {
    if (array == nullptr || array->type != _tamsu_vi::cJSON_Array) return 0;
    for (cJSON* e = array->child; e != nullptr; e = e->next) {
        if (e->type != _tamsu_vi::cJSON_Object) continue;
        CVBundle point;
        for (const char* name : {"uid", "name", "addr", "geo"}) Text(e, name, name, point);
        list.Add(point);
    }
    return list.GetSize() > 0 ? 1 : 0;
}

int CPoiJsonObjParser::ParsePoiListRst(cJSON* json, CVBundle& out) {
    cJSON* result = Object(json, "result");
    if (result == nullptr) return 0;
    // "search_type" is set to 0 before anything else, so it is in out even when a later step
    // answers 0.
    out.SetInt(CVString("search_type"), 0);
    Int(result, "total", "total", out);
    Bool(result, "op_gel", "op_gel", out);
    Text(result, "wd", "keyword", out);
    Int(result, "loc_attr", "loc_attr", out);
    Text(result, "strategy", "strategy", out);
    Text(result, "qid", "qid", out);
    Int(result, "rp_strategy", "rp_strategy", out);
    Bool(result, "op_addr", "op_addr", out);
    if (out.GetBool(CVString("op_addr"))) {
        // When "op_addr" is true the answer must carry an "addrs" array, or the parse answers 0
        // with the result fields already set. Only its first element is read.
        cJSON* addrs = Array(json, "addrs");
        if (addrs == nullptr) return 0;
        CVBundle addr;
        if (GetAddrContentFromJson(_tamsu_vi::cJSON_GetArrayItem(addrs, 0), addr)) {
            out.SetBundle(CVString("addrinfo"), addr);
        }
    }
    // Correction runs first so its outcome is known. Without a correction record, the suggestion
    // record is also stored as "py_correct" alongside "suggest_query".
    bool corrected = Correction(json, out);
    CVBundle suggestions;
    if (Suggestions(json, out, suggestions) && !corrected) out.SetBundle(CVString("py_correct"), suggestions);
    CurrentCity(json, out);
    PlaceParam(json, out);
    Content(json, out);
    return 1;
}

// Unlike the POI list parse, there is no "search_type", no keyword and no "addrs" step, and
// suggestions are never copied to "py_correct"; "from" is read instead.
int CPoiJsonObjParser::ParseAreaSearchRst(cJSON* json, CVBundle& out) {
    cJSON* result = Object(json, "result");
    if (result == nullptr) return 0;
    Int(result, "total", "total", out);
    Bool(result, "op_gel", "op_gel", out);
    Text(result, "from", "from", out);
    Bool(result, "op_addr", "op_addr", out);
    Int(result, "loc_attr", "loc_attr", out);
    Text(result, "strategy", "strategy", out);
    Text(result, "qid", "qid", out);
    Int(result, "rp_strategy", "rp_strategy", out);
    Correction(json, out);
    CVBundle suggestions;
    Suggestions(json, out, suggestions);
    CurrentCity(json, out);
    PlaceParam(json, out);
    Content(json, out);
    return 1;
}

int CPoiJsonObjParser::ParseCircumSearchRst(cJSON* json, CVBundle& out) {
    cJSON* result = Object(json, "result");
    if (result == nullptr) return 0;
    Int(result, "total", "total", out);
    Bool(result, "op_gel", "op_gel", out);
    Bool(result, "op_addr", "op_addr", out);
    CurrentCity(json, out);
    Correction(json, out);
    CVBundle suggestions;
    Suggestions(json, out, suggestions);
    // Here "count" is set only when "content" is an array, unlike Content, which always sets it.
    if (cJSON* content = Array(json, "content")) out.SetInt(CVString("count"), PoiList(content, "pois", out));
    cJSON* centre = Array(Object(json, "center"), "poi");
    // A missing "center" "poi" array answers 0 after the nearby POIs are already stored. The
    // centre records go under "center_points", and their array size is not kept.
    if (centre == nullptr) return 0;
    PoiList(centre, "center_points", out);
    return 1;
}

int CPoiJsonObjParser::ParseCityQueryRst(cJSON* json, CVBundle& out) {
    // Item accepts "content" of any type.
    cJSON* content = Item(json, "content");
    if (content == nullptr) return 0;
    int cityType = 0;
    P::GetJsonItem(content, "city_type", cityType);
    out.SetInt(CVString("type"), cityType);
    Int(content, "code", "code", out);
    Text(content, "cname", "name", out);
    Text(content, "geo", "geo", out);
    Text(content, "uid", "uid", out);
    Int(content, "pccode", "pccode", out);
    Text(content, "pcname", "pcname", out);
    int level = 0;
    P::GetJsonItem(content, "level", level);
    // A missing or zero "level" is derived from the city type. City type 2 gives kLevelOfType[2] =
    // 12; a type outside 0 to 3 leaves the level at 0.
    if (level == 0) {
        static const int kLevelOfType[] = {4, 11, 12, 13};
        if (cityType >= 0 && cityType <= 3) level = kLevelOfType[cityType];
    }
    out.SetInt(CVString("level"), level);
    for (const char* name : {"sup_bus", "sup_business_area", "sup_subway", "sup_lukuang"}) {
        Bool(content, name, name, out);
    }
    CurrentCity(json, out);
    return 1;
}

int CPoiJsonObjParser::ParseCityList(cJSON* json, CVBundle& out) {
    cJSON* result = Object(json, "result");
    if (result == nullptr) return 0;
    CurrentCity(json, out);
    int currentNull = 0;
    P::GetJsonItem(result, "current_null", currentNull);
    // Only a value of exactly 1 counts as true.
    out.SetBool(CVString("current_null"), currentNull == 1);
    CVArray<CVBundle> cities;
    GetCityInfoArrayFromJson(Array(json, "content"), cities);
    out.SetInt(CVString("count"), cities.GetSize());
    if (cities.GetSize() > 0) out.SetBundleArray(CVString("citys"), cities);
    return 1;
}

int CPoiJsonObjParser::ParseRouteAddrRst(cJSON* json, CVBundle& out) {
    // Only a null tree fails. A missing "result" just leaves the flags, keywords and cities unset,
    // and "address_info" is still stored, possibly empty.
    if (json == nullptr) return 0;
    CVBundle a;
    cJSON* result = Object(json, "result");
    FlagPair(result, "city_list", "have_stcitylist", "have_encitylist", a);
    FlagPair(result, "prio_flag", "have_stprio", "have_enprio", a);
    Text(result, "s_wd", "st_keyword", a);
    Text(result, "e_wd", "en_keyword", a);
    Bool(result, "if_nav", "is_incity", a);
    CityOf(result, "start_city", "st_cityname", "st_citycode", a);
    CityOf(result, "end_city", "en_cityname", "en_citycode", a);
    // The current city goes straight into out, not into "address_info".
    CurrentCity(json, out);
    if (cJSON* content = Object(json, "content")) {
        // The FlagPair calls above must run first, because the city-list flags they store choose
        // whether each side is read as cities or as route points.
        Candidates(Array(content, "start"), a.GetBool(CVString("have_stcitylist")) != 0, "st_count", "startcitys",
                   "have_stprio", "startpoints", a);
        Candidates(Array(content, "end"), a.GetBool(CVString("have_encitylist")) != 0, "en_count", "endcitys",
                   "have_enprio", "endpoints", a);
    }
    out.SetBundle(CVString("address_info"), a);
    return 1;
}

int CPoiJsonObjParser::ParseEspecialQueryRst(cJSON* json, CVBundle& out) {
    cJSON* content = Array(json, "content");
    // With at least two elements, both items below are non-null.
    if (content == nullptr || _tamsu_vi::cJSON_GetArraySize(content) < 2) return 0;
    cJSON* point = _tamsu_vi::cJSON_GetArrayItem(content, 0);
    cJSON* level = _tamsu_vi::cJSON_GetArrayItem(content, 1);
    if (point->type != _tamsu_vi::cJSON_String || point->valuestring == nullptr) return 0;
    // "x,y": the x part lives in a field of 20 bytes, so at most 19 of its
    // characters count; a text without a comma, or a level that is not a
    // text, is not a special query.
    const char* comma = std::strchr(point->valuestring, ',');
    if (comma == nullptr || level->type != _tamsu_vi::cJSON_String || level->valuestring == nullptr) return 0;
    char x[20] = {0};
    // n is the length of the x part. For "12.5,30.25", n is 4, x holds "12.5", and x and y become
    // 12.5 and 30.25; an x part longer than 19 characters is cut to its first 19.
    size_t n = static_cast<size_t>(comma - point->valuestring);
    std::memcpy(x, point->valuestring, n < sizeof x - 1 ? n : sizeof x - 1);
    out.SetDouble(CVString("x"), std::strtod(x, nullptr));
    out.SetDouble(CVString("y"), std::strtod(comma + 1, nullptr));
    // The level text is stored as an integer through LeadingInt.
    out.SetInt(CVString("level"), LeadingInt(level->valuestring));
    return 1;
}

int CPoiJsonObjParser::ParseDistrictRst(cJSON* json, CVBundle& out) {
    // "result" must be an object even though nothing is read from it.
    if (Object(json, "result") == nullptr) return 0;
    CurrentCity(json, out);
    cJSON* content = Array(json, "content");
    cJSON* first = content ? _tamsu_vi::cJSON_GetArrayItem(content, 0) : nullptr;
    CVBundle poi;
    // Only the first element of "content" is used; it must be an object carrying a "geo" text.
    if (!GetPoiContentFromJson(first, poi)) return 0;
    const CVString* geo = poi.GetString(CVString("geo"));
    if (geo == nullptr) return 0;
    CComplexPt shape;
    shape.JsonToComplexPt(geo);
    // The first part with one or more points decides the result; empty parts are skipped, and a
    // shape with no points answers 0.
    for (int part = 0; part < shape.GetPartSize(); ++part) {
        if (shape.GetPartContentSize(part) < 1) continue;
        const CVBundle* city = out.GetBundle(CVString("current_city"));
        // "current_city" was filled by CurrentCity above, so the level is that city's level, or 0
        // when the answer carried no current city.
        out.SetInt(CVString("level"), city ? city->GetInt(CVString("level")) : 0);
        _tamsu_vi::_VPoint p = shape.GetPartPt(part, 0);
        // The point's coordinates are divided by 100 before they are converted to double.
        out.SetDouble(CVString("x"), static_cast<double>(p.x / 100));
        out.SetDouble(CVString("y"), static_cast<double>(p.y / 100));
        return 1;
    }
    return 0;
}

int CPoiJsonObjParser::ParsePoiBkgDataRst(cJSON* json, CVBundle& out) {
    cJSON* result = Object(json, "result");
    if (result == nullptr) return 0;
    // "count", "error" and "keyword" are set first and stay in out even when the tile loop stops
    // early.
    Int(result, "count", "count", out);
    Int(result, "error", "error", out);
    Text(result, "wd", "keyword", out);
    CVArray<CVBundle> tiles;
    cJSON* content = Array(json, "content");
    for (cJSON* t = content ? content->child : nullptr; t != nullptr; t = t->next) {
        if (t->type != _tamsu_vi::cJSON_Object) continue;
        // "level_x_y"; a tile without a text id, or with fewer than two "_",
        // is skipped.
        cJSON* id = ItemOfType(t, "tileid", _tamsu_vi::cJSON_String);
        if (id == nullptr || id->valuestring == nullptr) continue;
        const char* first = std::strchr(id->valuestring, '_');
        const char* second = first ? std::strchr(first + 1, '_') : nullptr;
        if (second == nullptr) continue;
        cJSON* uids = Array(t, "uids");
        // Tiles gathered so far are dropped because "dataelem" is set only after the loop, yet the
        // answer is still 1.
        if (uids == nullptr) return 1;  // the whole list is abandoned
        CVBundle tile;
        // For a tile id "15_3_7", the three LeadingInt reads start at "15", "3" and "7"
        // respectively.
        tile.SetInt(CVString("level"), LeadingInt(id->valuestring));
        tile.SetInt(CVString("indexX"), LeadingInt(first + 1));
        tile.SetInt(CVString("indexY"), LeadingInt(second + 1));
        CVArray<CVBundle> data;
        // Every element of "uids" becomes an item, whatever its type.
        for (cJSON* e = uids->child; e != nullptr; e = e->next) {
            CVBundle item;
            Int(e, "x", "x", item);
            Int(e, "y", "y", item);
            for (const char* name : {"uid", "name", "addr", "tel"}) Text(e, name, name, item);
            // Background items get a shorter detail than the full POI records: no tags list,
            // premium info, groupon info, oril detail or booking info.
            Place(e, item, [](cJSON* detail, CVBundle& place) {
                for (const char* name : {"overall_rating", "image", "price", "tag"}) NonEmptyText(detail, name, place);
                FlagText(detail, "premium_flag", place);
                NonEmptyText(detail, "comment_num", place);
                FlagText(detail, "groupon_flag", place);
            });
            data.Add(item);
        }
        if (data.GetSize() > 0) tile.SetBundleArray(CVString("data"), data);
        // A tile is added even when it has no items and so no "data" key.
        tiles.Add(tile);
    }
    if (tiles.GetSize() > 0) out.SetBundleArray(CVString("dataelem"), tiles);
    return 1;
}

}  // namespace _tamsu_framework
