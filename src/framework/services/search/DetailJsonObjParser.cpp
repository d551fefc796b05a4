// The detail search's answer parsers.
#include <initializer_list>

#include "services/search/DetailJsonObjParser.h"

#include "services/search/JsonReaders.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

namespace {

using _tamsu_vi::CVArray;
using P = CJsonObjParser;
using namespace jsonread;

// Around entries nest arrays inside arrays; cJSON bounds the depth of any
// tree it parses, and this bound keeps the walk finite for trees built by
// other means.
const int kMaxAroundDepth = 64;

// Stores list under key when it holds anything.
void StoreList(CVBundle& out, const char* key, const CVArray<CVBundle>& list) {
    // An empty list sets nothing, so the key is absent rather than an empty array.
    if (list.GetSize() > 0) out.SetBundleArray(CVString(key), list);
}

// {"title", "value"} of every object element of array, value from valueName.
void TitleValues(cJSON* array, const char* valueName, CVArray<CVBundle>& list) {
    if (array == nullptr) return;
    // Non-object elements are skipped; each object adds a bundle even when both "title" and the
    // value member are missing.
    for (cJSON* e = array->child; e != nullptr; e = e->next) {
        if (!IsObject(e)) continue;
        CVBundle b;
        Text(e, "title", "title", b);
        Text(e, valueName, "value", b);
        list.Add(b);
    }
}

// "rt_info": {"next_vehicle": {...}} when the record has a next vehicle.
void RealTimeInfo(cJSON* owner, CVBundle& out) {
    cJSON* next = Object(Object(owner, "rt_info"), "next_vehicle");
    // Nothing is stored unless both "rt_info" and its "next_vehicle" are found.
    if (next == nullptr) return;
    CVBundle vehicle;
    for (const char* name : {"remain_time", "remain_dist", "remain_stops"}) Int(next, name, name, vehicle);
    CVBundle info;
    info.SetBundle(CVString("next_vehicle"), vehicle);
    out.SetBundle(CVString("rt_info"), info);
}

void AroundInfo(cJSON* array, CVArray<CVBundle>& out, int depth) {
    // Null, non-array input and depth beyond 64 end the walk; the first call uses depth 0.
    if (array == nullptr || array->type != _tamsu_vi::cJSON_Array || depth > kMaxAroundDepth) return;
    for (cJSON* e = array->child; e != nullptr; e = e->next) {
        // Nested arrays are flattened into out in document order, e.g. [[a,[b]],c] yields a, b, c.
        if (e->type == _tamsu_vi::cJSON_Array) {
            AroundInfo(e, out, depth + 1);
        } else if (ItemOfType(e, "exit_name", _tamsu_vi::cJSON_String) != nullptr) {
            CVBundle b;
            Text(e, "exit_name", "exitname", b);
            Text(e, "exit_round", "exitround", b);
            Text(e, "bs_info", "bsinfo", b);
            out.Add(b);
        }
    }
}

// The "place" record of a detail_info object.
void Place(cJSON* info, CVBundle& out) {
    // "place" is always stored, even when none of its members were found.
    CVBundle place;
    for (const char* name : {"overall_rating", "image", "price", "tag"}) NonEmptyText(info, name, place);
    FlagText(info, "premium_flag", place);
    NonEmptyText(info, "comment_num", place);
    out.SetBundle(CVString("place"), place);
}

// One line of a bus line detail; 0 for an element without a "stations" array.
int LineDetail(cJSON* line, CVBundle& out) {
    cJSON* stations = Array(line, "stations");
    // The line's own fields are written only once "stations" is found.
    if (stations == nullptr) return 0;
    for (const char* name : {"geo", "name", "uid"}) Text(line, name, name, out);
    int monthly = 0;
    P::GetJsonItem(line, "isMonTicket", monthly);
    // Only the value 1 gives true.
    out.SetBool(CVString("ismonticket"), monthly == 1);
    Int(line, "maxPrice", "maxprice", out);
    Text(line, "startTime", "starttime", out);
    Text(line, "endTime", "endtime", out);
    CVArray<CVBundle> list;
    // Non-object stations are skipped; each kept station gets "rt_info" only when it has a next
    // vehicle.
    for (cJSON* s = stations->child; s != nullptr; s = s->next) {
        if (!IsObject(s)) continue;
        CVBundle station;
        for (const char* name : {"name", "uid", "geo"}) Text(s, name, name, station);
        RealTimeInfo(s, station);
        list.Add(station);
    }
    StoreList(out, "stations", list);
    return 1;
}

}  // namespace

void CDetailJsonObjParser::GetExtAroundInfo(cJSON* array, CVArray<CVBundle>& out) { AroundInfo(array, out, 0); }

void CDetailJsonObjParser::GetPoiExtFromJson(cJSON* ext, CVBundle& out) {
    // A non-object ext leaves out untouched.
    if (!IsObject(ext)) return;
    cJSON* source = ItemOfType(ext, "src_name", _tamsu_vi::cJSON_String);
    // A missing or non-string "src_name" gives a null name, which still goes to String2ExtType and
    // is stored as an empty string.
    const char* sourceName = source != nullptr && source->valuestring != nullptr ? source->valuestring : nullptr;
    int type = P::String2ExtType(sourceName);
    out.SetInt(CVString("type"), type);
    out.SetString(CVString("src_name"), CVString(sourceName != nullptr ? sourceName : ""));

    cJSON* info = Item(ext, "detail_info");
    CVArray<CVBundle> infos;
    // "detail_info" may be an array (a title/value list) or an object (the place record).
    if (info != nullptr && info->type == _tamsu_vi::cJSON_Array) TitleValues(info, "info", infos);
    if (infos.GetSize() > 0) {
        out.SetBundleArray(CVString("detailinfos"), infos);
    } else if (sourceName != nullptr && sourceName[0] != '\0' && IsObject(info)) {
        Place(info, out);
    }

    CVArray<CVBundle> links;
    TitleValues(Array(ext, "title_link"), "link", links);
    StoreList(out, "titlelinks", links);
    // Non-string pictures are skipped, and "piclinks" is set even when empty, unlike the lists
    // stored through StoreList.
    if (cJSON* pictures = Array(ext, "pic")) {
        CVArray<CVString> list;
        for (cJSON* e = pictures->child; e != nullptr; e = e->next) {
            if (e->type == _tamsu_vi::cJSON_String && e->valuestring != nullptr) list.Add(CVString(e->valuestring));
        }
        out.SetStringArray(CVString("piclinks"), list);
    }
    Text(ext, "price", "price", out);

    CVArray<CVBundle> around;
    // Type 5 reads "line_info" and a nested "around_info" into "lines" and "aroundinfos"; every
    // other type reads "around_info" as a flat title/info list under "housearos".
    if (type == 5) {
        CVArray<CVBundle> lines;
        if (cJSON* lineInfo = Array(ext, "line_info")) {
            for (cJSON* e = lineInfo->child; e != nullptr; e = e->next) {
                if (!IsObject(e)) continue;
                CVBundle line;
                Text(e, "line_name", "name", line);
                Text(e, "terminals", "terminal", line);
                Text(e, "first_time", "firsttime", line);
                Text(e, "last_time", "lasttime", line);
                for (const char* name : {"uid", "abb", "clr"}) Text(e, name, name, line);
                lines.Add(line);
            }
        }
        StoreList(out, "lines", lines);
        AroundInfo(Array(ext, "around_info"), around, 0);
        StoreList(out, "aroundinfos", around);
    } else {
        TitleValues(Array(ext, "around_info"), "info", around);
        StoreList(out, "housearos", around);
    }
}

int CDetailJsonObjParser::ParsePoiDetail(cJSON* content, CVBundle& out) {
    // A null content returns 0 without writing.
    if (content == nullptr) return 0;
    CVBundle base;
    int poiType = 0;
    P::GetJsonItem(content, "poiType", poiType);
    // The raw "poiType" is mapped before it is both stored and tested for 1 or 3.
    poiType = P::int2PoiType(poiType);
    base.SetInt(CVString("type"), poiType);
    int city = 0;
    P::GetJsonItem(content, "city_id", city);
    base.SetInt(CVString("cityid"), city);
    Text(content, "uid", "uid", base);
    Text(content, "name", "name", base);
    P::GetJsonStringItem(content, "addr", CVString("address"), base, 1);
    Tel(content, "tel", "tel", base);
    for (const char* name : {"zip", "geo", "aoi"}) Text(content, name, name, base);
    int result = 1;
    if (poiType == 1 || poiType == 3) {
        cJSON* lines = Array(content, "blinfo");
        // A missing "blinfo" fails the parse, yet "baseinfo" is still stored below; only
        // "deepdetail" is skipped.
        if (lines == nullptr) {
            result = 0;
        } else {
            CVArray<CVBundle> list;
            for (cJSON* e = lines->child; e != nullptr; e = e->next) {
                if (!IsObject(e)) continue;
                CVBundle line;
                P::GetJsonStringItem(e, "addr", CVString("addr"), line, 1);
                Text(e, "name", "name", line);
                Text(e, "uid", "uid", line);
                RealTimeInfo(e, line);
                list.Add(line);
            }
            StoreList(base, "buslines", list);
        }
    }
    out.SetBundle(CVString("baseinfo"), base);
    if (result == 0) return 0;
    // "deepdetail" is added only when "ext" is an object.
    if (cJSON* ext = Object(content, "ext")) {
        CVBundle deep;
        GetPoiExtFromJson(ext, deep);
        out.SetBundle(CVString("deepdetail"), deep);
    }
    return 1;
}

int CDetailJsonObjParser::ParseBusLineDetail(cJSON* json, CVBundle& out) {
    // "current_city" and "total" are written before the check, so they stay on a 0 return.
    CurrentCity(json, out);
    Int(Object(json, "result"), "total", "total", out);
    cJSON* content = Array(json, "content");
    if (Item(json, "result") == nullptr || content == nullptr) return 0;
    CVArray<CVBundle> details;
    int count = 0;
    for (cJSON* e = content->child; e != nullptr; e = e->next) {
        // Every element is counted, those without stations too: three elements, one lacking
        // "stations", give count 3 and two details.
        ++count;
        CVBundle line;
        if (LineDetail(e, line)) details.Add(line);
    }
    out.SetInt(CVString("count"), count);
    StoreList(out, "details", details);
    return 1;
}

}  // namespace _tamsu_framework
