// The route-plan search's answer parsers.
#include "services/search/RoutePlanJsonObjParser.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "vos/VCMMap.h"
#include "services/search/JsonReaders.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

namespace {

using _tamsu_vi::CVArray;
using P = CJsonObjParser;
using namespace jsonread;

// A non-empty array member, or null.
cJSON* NonEmptyArray(cJSON* json, const char* name) {
    // An array with no child counts as absent, so callers can step into array->child without
    // checking it again.
    cJSON* array = Array(json, name);
    return array != nullptr && array->child != nullptr ? array : nullptr;
}

// An end point record; a node that is not an object gives an empty record.
CVBundle EndPoint(cJSON* node) {
    CVBundle b;
    int stop = 0;
    // "bus_stop" is read as an integer and stored as a bool only when present; any value other
    // than 1, e.g. 2, gives false. The text members are renamed: "wd" becomes "name" and "pt"
    // becomes "geo".
    if (P::GetJsonItem(node, "bus_stop", stop)) b.SetBool(CVString("bus_stop"), stop == 1);
    Text(node, "uid", "uid", b);
    Text(node, "wd", "name", b);
    Text(node, "pt", "geo", b);
    return b;
}

// Every element of array is an object.
bool AllObjects(cJSON* array) {
    // The caller must pass a non-null array; an empty array gives true.
    for (cJSON* e = array->child; e != nullptr; e = e->next) {
        if (!IsObject(e)) return false;
    }
    return true;
}

CVBundle CarOrFootStep(cJSON* step) {
    CVBundle b;
    // The five integer members keep their own names, while the text members below are renamed,
    // e.g. "instructions" becomes "description".
    for (const char* name : {"distance", "duration", "type", "area", "direction"}) Int(step, name, name, b);
    Text(step, "start_location", "start_loc", b);
    Text(step, "end_location", "end_loc", b);
    Text(step, "path", "path", b);
    Text(step, "instructions", "description", b);
    Text(step, "start_instructions", "start_desc", b);
    Text(step, "end_instructions", "end_desc", b);
    Int(step, "turn", "turn", b);
    CVArray<CVBundle> tips;
    // The step keeps "pois" only when that array held at least one object; a missing or non-array
    // member leaves the key out.
    if (CRoutePlanJsonObjParser::GetTipPoisFromJson(Array(step, "pois"), tips)) {
        b.SetBundleArray(CVString("pois"), tips);
    }
    return b;
}

// The integer elements of a number array as doubles.
CVArray<double> Doubles(cJSON* array) {
    CVArray<double> out;
    for (cJSON* e = array->child; e != nullptr; e = e->next) {
        // Reads valueint, so only the integer value of a number is kept. An element that is not a
        // number adds 0.0, which keeps the output as long as the input.
        out.Add(e->type == _tamsu_vi::cJSON_Number ? static_cast<double>(e->valueint) : 0.0);
    }
    return out;
}

// One traffic step; false fails the traffic part. skipped is set for a step
// with neither member.
bool TrafficStep(cJSON* step, CVBundle& out, bool& skipped, bool& busy) {
    cJSON* end = Item(step, "end");
    cJSON* status = Item(step, "status");
    skipped = end == nullptr && status == nullptr;
    if (skipped) return true;
    // A step with just one of the two members fails the whole traffic part instead of being
    // skipped.
    if (end == nullptr || status == nullptr) return false;  // one without the other
    // Two scalar numbers stand for a step without detail: both arrays become a single 0 whatever
    // the numbers were, and busy is left alone.
    if (end->type == _tamsu_vi::cJSON_Number && status->type == _tamsu_vi::cJSON_Number) {
        CVArray<double> zero;
        zero.Add(0);
        out.SetDoubleArray(CVString("end"), zero);
        out.SetDoubleArray(CVString("status"), zero);
        return true;
    }
    if (end->type != _tamsu_vi::cJSON_Array || status->type != _tamsu_vi::cJSON_Array) return false;
    int n = _tamsu_vi::cJSON_GetArraySize(end);
    // Each end is paired with the status at the same index, so both arrays must be non-empty and
    // of equal length; 3 ends with 2 statuses fail.
    if (n == 0 || n != _tamsu_vi::cJSON_GetArraySize(status)) return false;
    CVArray<double> statuses = Doubles(status);
    for (int i = 0; i < statuses.GetSize(); ++i) {
        // busy is only ever raised, never cleared, so in the caller it gathers over every step of
        // every leg.
        if (statuses[i] != 0) busy = true;
    }
    out.SetDoubleArray(CVString("end"), Doubles(end));
    out.SetDoubleArray(CVString("status"), statuses);
    return true;
}

// "全天" and "白天" in the code page of the answers.
const char* DayWord(int which) {
    static char words[2][16];
    // The function-local static runs this lambda once, on the first call, and converts both words
    // together.
    static bool made = [] {
        static const unsigned short kAllDay[] = {0x5168, 0x5929, 0};
        static const unsigned short kDaytime[] = {0x767D, 0x5929, 0};
        const unsigned short* texts[] = {kAllDay, kDaytime};
        for (int i = 0; i < 2; ++i) {
            // Converts with code page 0 into at most 15 bytes, which leaves room for the
            // terminator.
            int n = _tamsu_vi::CVCMMap::WideCharToMultiByte(0, texts[i], -1, words[i], sizeof words[i] - 1);
            // A failed conversion, or a count outside the buffer, leaves an empty word, which
            // HoldsDayWord then skips.
            words[i][n > 0 && n < static_cast<int>(sizeof words[i]) ? n : 0] = '\0';
        }
        return true;
    }();
    (void)made;
    // which must be 0 or 1.
    return words[which];
}

bool HoldsDayWord(const char* desc) {
    for (int i = 0; i < 2; ++i) {
        const char* word = DayWord(i);
        // Skipping an empty word matters, because strstr with an empty needle matches every text.
        if (word[0] != '\0' && std::strstr(desc, word) != nullptr) return true;
    }
    return false;
}

}  // namespace

int CRoutePlanJsonObjParser::GetRouteCityInfoFromJson(cJSON* city, CVBundle& out) {
    // A city that is not an object gives 0, so the caller leaves the city key out. An object that
    // lacks "code" or "cname" still gives 1.
    if (!IsObject(city)) return 0;
    Int(city, "code", "code", out);
    Text(city, "cname", "name", out);
    return 1;
}

int CRoutePlanJsonObjParser::GetTipPoisFromJson(cJSON* array, CVArray<CVBundle>& list) {
    // Elements that are not objects are skipped without failing. The result counts the list as it
    // stands after the loop, so a fresh list filled only from non-objects gives 0.
    if (array == nullptr || array->type != _tamsu_vi::cJSON_Array) return 0;
    for (cJSON* e = array->child; e != nullptr; e = e->next) {
        if (!IsObject(e)) continue;
        CVBundle tip;
        Text(e, "location", "location", tip);
        Int(e, "type", "type", tip);
        Text(e, "name", "name", tip);
        // A "detail" member adds a nested bundle holding whichever of its three fields exist.
        if (cJSON* detail = Item(e, "detail")) {
            CVBundle d;
            Text(detail, "instructions", "instructions", d);
            Int(detail, "position", "position", d);
            Text(detail, "speed", "speed", d);
            tip.SetBundle(CVString("detail"), d);
        }
        list.Add(tip);
    }
    return list.GetSize() > 0 ? 1 : 0;
}

int CRoutePlanJsonObjParser::GetBusRouteStepFromJson(cJSON* step, CVBundle& out, bool& hasSubway) {
    // Only a non-object step fails; a step that lacks every member still gives 1 with nothing
    // added.
    if (!IsObject(step)) return 0;
    for (const char* name : {"distance", "duration", "type"}) Int(step, name, name, out);
    Text(step, "start_location", "start_location", out);
    Text(step, "end_location", "end_location", out);
    // These renames differ from the car and foot steps: "path" becomes "path_geo", and the
    // locations keep their names.
    Text(step, "path", "path_geo", out);
    Text(step, "instructions", "instructions", out);
    if (cJSON* vehicle = Object(step, "vehicle")) {
        CVBundle v;
        Text(vehicle, "name", "name", v);
        int type = 0;
        // hasSubway is raised by any vehicle of type 1 and never lowered, so one subway step in
        // any route marks the whole answer.
        if (P::GetJsonItem(vehicle, "type", type)) {
            v.SetInt(CVString("type"), type);
            if (type == 1) hasSubway = true;
        }
        for (const char* name : {"uid", "start_time", "end_time", "start_uid", "end_uid", "start_name", "end_name"}) {
            Text(vehicle, name, name, v);
        }
        for (const char* name : {"stop_num", "total_price", "zone_price"}) Int(vehicle, name, name, v);
        // The three remaining counts are flattened into the vehicle bundle itself, not nested.
        if (cJSON* next = Object(vehicle, "next_bus_info")) {
            for (const char* name : {"remain_time", "remain_dis", "remain_stops"}) Int(next, name, name, v);
        }
        out.SetBundle(CVString("vehicle"), v);
    }
    return 1;
}

int CRoutePlanJsonObjParser::GetBusRouteFromJson(cJSON* route, CVBundle& out, bool& hasSubway) {
    cJSON* legs = Array(route, "legs");
    cJSON* leg = legs != nullptr ? legs->child : nullptr;
    // Only the first leg is read. A route with no legs, or whose first leg is not an object,
    // fails, and the caller drops it.
    if (!IsObject(leg)) return 0;
    CVBundle legBundle;
    Text(leg, "start_location", "start_geo", legBundle);
    Text(leg, "end_location", "end_geo", legBundle);
    Int(leg, "distance", "distance", legBundle);
    // The leg's "duration" is stored as "time".
    Int(leg, "duration", "time", legBundle);
    cJSON* steps = Array(leg, "steps");
    // A leg without a steps array fails the route, even though its other fields were already read.
    if (steps == nullptr) return 0;
    CVArray<CVBundle> groups;
    for (cJSON* group = steps->child; group != nullptr; group = group->next) {
        // steps is an array of arrays. Each inner array becomes one group bundle under "busline",
        // and non-array groups are skipped.
        if (group->type != _tamsu_vi::cJSON_Array) continue;
        CVArray<CVBundle> line;
        for (cJSON* s = group->child; s != nullptr; s = s->next) {
            CVBundle step;
            // The result is ignored, so a step that is not an object still adds an empty bundle
            // and step positions stay aligned with the answer.
            GetBusRouteStepFromJson(s, step, hasSubway);
            line.Add(step);
        }
        CVBundle b;
        b.SetBundleArray(CVString("busline"), line);
        groups.Add(b);
    }
    if (groups.GetSize() > 0) legBundle.SetBundleArray(CVString("steps"), groups);
    out.SetBundle(CVString("legs"), legBundle);
    return 1;
}

int CRoutePlanJsonObjParser::GetCarorFootRouteFromJson(cJSON* content, CVBundle& out) {
    cJSON* routes = NonEmptyArray(content, "routes");
    // Only the first route is read, and its legs must exist and be non-empty.
    cJSON* legs = routes != nullptr ? NonEmptyArray(routes->child, "legs") : nullptr;
    if (legs == nullptr) return 0;
    CVArray<CVBundle> steps;
    // Leg totals are summed in 64 bits, so many large legs cannot overflow before the clamp.
    long long distance = 0, duration = 0;
    for (cJSON* leg = legs->child; leg != nullptr; leg = leg->next) {
        cJSON* legSteps = NonEmptyArray(leg, "steps");
        // One leg with missing, empty or non-object steps fails the whole route part, dropping the
        // steps already gathered from earlier legs.
        if (legSteps == nullptr || !AllObjects(legSteps)) return 0;
        // Steps of all legs are flattened into one list in leg order.
        for (cJSON* s = legSteps->child; s != nullptr; s = s->next) steps.Add(CarOrFootStep(s));
        int v = 0;
        P::GetJsonItem(leg, "distance", v);
        distance += v;
        P::GetJsonItem(leg, "duration", v);
        duration += v;
    }
    CVBundle legBundle;
    if (steps.GetSize() > 0) legBundle.SetBundleArray(CVString("steps"), steps);
    // Sums are kept to the 32-bit range the application reads.
    auto clamp = [](long long v) {
        // For example, a distance sum of 3000000000 is stored as 2147483647.
        return static_cast<int>(v > 2147483647LL ? 2147483647LL : v < -2147483647LL - 1 ? -2147483647LL - 1 : v);
    };
    legBundle.SetInt(CVString("distance"), clamp(distance));
    legBundle.SetInt(CVString("duration"), clamp(duration));
    out.SetBundle(CVString("legs"), legBundle);
    return 1;
}

int CRoutePlanJsonObjParser::GetCarTrafficRouteFromJson(cJSON* content, CVBundle& out) {
    cJSON* traffic = Object(content, "traffic");
    // With no traffic object, 1 is returned with out untouched, so the caller still stores an
    // empty traffic bundle.
    if (traffic == nullptr) return 1;
    cJSON* routes = NonEmptyArray(traffic, "routes");
    cJSON* route = routes != nullptr ? routes->child : nullptr;
    if (!IsObject(route)) return 0;
    // The digest is written before the checks below, but on failure the caller discards out.
    Text(route, "digest", "digest", out);
    cJSON* legs = NonEmptyArray(route, "legs");
    if (legs == nullptr) return 0;
    CVArray<CVBundle> steps;
    bool busy = false;
    for (cJSON* leg = legs->child; leg != nullptr; leg = leg->next) {
        cJSON* legSteps = NonEmptyArray(leg, "steps");
        if (legSteps == nullptr || !AllObjects(legSteps)) return 0;
        for (cJSON* s = legSteps->child; s != nullptr; s = s->next) {
            CVBundle step;
            bool skipped = false;
            if (!TrafficStep(s, step, skipped, busy)) return 0;
            if (!skipped) steps.Add(step);
        }
    }
    // A traffic part whose steps were all skipped counts as failed.
    if (steps.GetSize() == 0) return 0;
    // "haveits" is true when any status value in any step was non-zero.
    out.SetBool(CVString("haveits"), busy ? 1 : 0);
    CVBundle legBundle;
    legBundle.SetBundleArray(CVString("steps"), steps);
    out.SetBundle(CVString("legs"), legBundle);
    return 1;
}

int CRoutePlanJsonObjParser::GetTaxiPrice(cJSON* content, CVBundle& out) {
    if (!IsObject(content)) return 0;
    cJSON* taxi = Object(content, "taxi");
    // With no taxi object the result is success and out stays empty, so the route bundle still
    // gets an empty "taxi" bundle.
    if (taxi == nullptr) return 1;
    int total = 0;
    if (cJSON* details = Array(taxi, "detail")) {
        for (cJSON* e = details->child; e != nullptr; e = e->next) {
            cJSON* desc = ItemOfType(e, "desc", _tamsu_vi::cJSON_String);
            // Only the first detail whose "desc" contains one of the two day words is taken, and
            // the rest are ignored.
            if (desc == nullptr || desc->valuestring == nullptr || !HoldsDayWord(desc->valuestring)) continue;
            CVBundle fare;
            for (const char* name : {"desc", "start_price", "km_price", "total_price"}) Text(e, name, name, fare);
            CVArray<CVBundle> one;
            one.Add(fare);
            // The chosen fare is stored as a one-element list.
            out.SetBundleArray(CVString("detail"), one);
            // A price that is not a text counts as 0.
            cJSON* price = ItemOfType(e, "total_price", _tamsu_vi::cJSON_String);
            // strtol reads leading digits, so "35.5" gives 35, and text without a leading number
            // gives 0.
            total = price != nullptr && price->valuestring != nullptr
                        ? static_cast<int>(std::strtol(price->valuestring, nullptr, 10))
                        : 0;
            break;
        }
    }
    Text(taxi, "remark", "remark", out);
    Int(taxi, "distance", "distance", out);
    Int(taxi, "duration", "duration", out);
    // total_price is always written, as 0 when no day fare matched.
    out.SetInt(CVString("total_price"), total);
    return 1;
}

int CRoutePlanJsonObjParser::ParseBusRouteRst(cJSON* json, CVBundle& out) {
    // Item, not Object: a "result" member of any type passes this check.
    cJSON* result = Item(json, "result");
    if (result == nullptr) return 0;
    Int(result, "total", "total", out);
    int sy = 0;
    P::GetJsonItem(result, "sy", sy);
    // sy is used twice: raw as "strategy", and mapped with traffic kind 1 into "plankind".
    Int(result, "sy", "strategy", out);
    out.SetInt(CVString("plankind"), P::int2PlanKind(static_cast<EN_TRAFFIC_KIND>(1), sy));
    CurrentCity(json, out);
    if (cJSON* start = Item(result, "start")) out.SetBundle(CVString("start_point"), EndPoint(start));
    if (cJSON* end = Item(result, "end")) out.SetBundle(CVString("end_point"), EndPoint(end));
    cJSON* content = Object(json, "content");
    cJSON* routes = Array(content, "routes");
    // A missing routes array fails the whole bus parse after the result fields were written, and
    // the sub-search then reports failure.
    if (routes == nullptr) return 0;
    bool hasSubway = false;
    CVArray<CVBundle> list;
    for (cJSON* r = routes->child; r != nullptr; r = r->next) {
        CVBundle route;
        // Failed routes are dropped, so list positions may differ from the answer's.
        if (GetBusRouteFromJson(r, route, hasSubway)) list.Add(route);
    }
    if (list.GetSize() > 0) out.SetBundleArray(CVString("routes"), list);
    // have_subway is always written, as false when no route had a vehicle of type 1.
    out.SetBool(CVString("have_subway"), hasSubway ? 1 : 0);
    CVBundle taxi;
    // The result is ignored, so a missing or non-object content still stores an empty taxi bundle.
    GetTaxiPrice(content, taxi);
    out.SetBundle(CVString("taxi"), taxi);
    return 1;
}

int CRoutePlanJsonObjParser::ParseCarRouteRst(cJSON* json, CVBundle& out) {
    return ParseCarOrFootRouteRst(json, out, 0);
}

int CRoutePlanJsonObjParser::ParseFootRouteRst(cJSON* json, CVBundle& out) {
    return ParseCarOrFootRouteRst(json, out, 2);
}

int CRoutePlanJsonObjParser::ParseCarOrFootRouteRst(cJSON* json, CVBundle& out, int /*kind*/) {
    cJSON* result = Object(json, "result");
    if (result == nullptr) return 0;
    Int(result, "total", "total", out);
    Int(result, "avoid_jam", "avoid_jam", out);
    CVBundle city;
    // start_city is read as an object, while end_city is an array whose first element is read.
    if (GetRouteCityInfoFromJson(Object(result, "start_city"), city)) out.SetBundle(CVString("start_city"), city);
    cJSON* endCities = Array(result, "end_city");
    CVBundle endCity;
    if (endCities != nullptr && GetRouteCityInfoFromJson(endCities->child, endCity)) {
        out.SetBundle(CVString("end_city"), endCity);
    }
    int sy = 0;
    P::GetJsonItem(result, "sy", sy);
    Int(result, "sy", "strategy", out);
    out.SetInt(CVString("plankind"), P::int2PlanKind(static_cast<EN_TRAFFIC_KIND>(0), sy));
    CurrentCity(json, out);
    if (cJSON* start = Item(result, "start")) out.SetBundle(CVString("start_point"), EndPoint(start));
    if (cJSON* ends = Array(result, "end")) {
        // The end point is the array's last element; the elements before it are passed over.
        cJSON* last = ends->child;
        while (last != nullptr && last->next != nullptr) last = last->next;
        if (IsObject(last)) out.SetBundle(CVString("end_point"), EndPoint(last));
    }
    cJSON* content = Object(json, "content");
    // The parse fails here only after all result fields have been written.
    if (content == nullptr) return 0;
    CVBundle routes;
    // Route and traffic parts are optional: a failure leaves its key out, yet the parse still
    // gives 1.
    if (GetCarorFootRouteFromJson(content, routes)) out.SetBundle(CVString("routes"), routes);
    CVBundle traffic;
    if (GetCarTrafficRouteFromJson(content, traffic)) out.SetBundle(CVString("traffic"), traffic);
    CVBundle taxi;
    GetTaxiPrice(content, taxi);
    out.SetBundle(CVString("taxi"), taxi);
    return 1;
}

}  // namespace _tamsu_framework
