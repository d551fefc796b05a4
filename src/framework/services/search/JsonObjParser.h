// Static helpers of every search parser and URL builder of the online
// services: typed readers of cJSON members, copiers into a CVBundle, the
// result type and error number of a server answer, the current-city record,
// the de-duplication of ";"-separated address lists, the map-bound and
// location query fragments, three small code tables, and the removal of the
// time field from a URL that keys the answer stores. No helper keeps state.
//
// Texts of answers are 8-bit text of code page 0 (the search front converts
// them before parsing). Numbers beyond the 32-bit range, and NaN, convert as
// the 32-bit target converts them: saturated, NaN to 0.
#ifndef FRAMEWORK_SERVICES_SEARCH_JSONOBJPARSER_H
#define FRAMEWORK_SERVICES_SEARCH_JSONOBJPARSER_H

#include "com/util/VBundle.h"
#include "com/util/json/cJSON.h"
#include "com/util/spatial/ComplexPt.h"
#include "vos/VString.h"

namespace _tamsu_framework {

using _tamsu_vi::CComplexPt;
using _tamsu_vi::cJSON;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;

// Result type of a search answer ("result" → "type"); the search front names
// the values.
enum EN_APP_RESULT_TYPE : int {};
// Kind of a route plan: 0 car, 1 bus.
enum EN_TRAFFIC_KIND : int {};

class CJsonObjParser {
public:
    CJsonObjParser() = delete;

    // Readers of member name of the object json: 1 when it exists with the
    // type the reader needs, else 0 (also for a null json or name, or a json
    // that is not an object). The number readers set out to 0 first.
    static int GetJsonItem(cJSON* json, const char* name, int& out);
    // The double truncated to a signed 32-bit value.
    static int GetJsonItem(cJSON* json, const char* name, long& out);
    // The double truncated to an unsigned 32-bit value.
    static int GetJsonItem(cJSON* json, const char* name, unsigned long& out);
    // The double truncated to an unsigned 32-bit value, stored as a double.
    static int GetJsonItem(cJSON* json, const char* name, double& out);
    // A string member as text.
    static int GetJsonItem(cJSON* json, const char* name, CVString& out);
    // A string member longer than 14 characters decoded into the geometry;
    // always answers 0.
    static int GetJsonItem(cJSON* json, const char* name, CComplexPt& out);
    // A string member copied into dst: at most dstLen - 1 bytes, always
    // terminated; with a non-zero flag first de-duplicated
    // (DeleteSameStringInAddr). 0 when dst is null or dstLen below 2.
    static int GetJsonItem(cJSON* json, const char* name, char* dst, int dstLen, int flag);
    // Element index of the array json, when it is a number.
    static int GetJsonArrayItem(cJSON* json, int index, int& out);

    // Copiers of member name into bundle under key; 1 when a value was stored.
    static int GetJsonIntItem(cJSON* json, const char* name, const CVString& key, CVBundle& bundle);
    // A number (not JSON true or false) stored as a bool: value != 0.
    static int GetJsonBoolItem(cJSON* json, const char* name, const CVString& key, CVBundle& bundle);
    static int GetJsonDoubleItem(cJSON* json, const char* name, const CVString& key, CVBundle& bundle);
    static int GetJsonStringItem(cJSON* json, const char* name, const CVString& key, CVBundle& bundle, int flag);
    // Every string element of the array member name, in order, as a string
    // array under name; 0 and nothing stored for a missing member, an empty
    // array or one without strings.
    static int GetJsonStringArray(cJSON* json, const char* name, CVBundle& bundle);

    // "result" → "type" when it is a number: 1 and type set; else 0, type
    // unchanged.
    static int GetResultType(cJSON* json, EN_APP_RESULT_TYPE& type);
    // error becomes 0, then "result" → "error" when it is a number: 1.
    static int GetErrNo(cJSON* json, int& error);
    // Copies "code", "geo", "level", "name", "sup_bus", "sup_subway",
    // "sup_lukuang" and "type" where present; 1, or 0 for a json that is not
    // an object.
    static int GetCurrentCityFromJson(cJSON* json, CVBundle& bundle);
    // The length of text; changes nothing.
    static int ProcessTelNum(char* text);

    // "&l=%d&b=(%d,%d;%d,%d)" of "level", "ll_x", "ll_y", "ru_x", "ru_y".
    static CVString GetMapBoundUrl(const CVBundle& bundle);
    // "&loc=(%d,%d)" of "loc_x", "loc_y".
    static CVString GetLocationUrl(const CVBundle& bundle);

    // Removes repeated neighbouring parts of a ";"-separated list in place
    // (A;A;B;B;A becomes A;B;A; an empty first part is dropped). Nothing
    // changes for a null or empty text, one without ";", or when memory runs
    // out.
    static void DeleteSameStringInAddr(char* text);

    // Code tables: extension type of a POI detail (-1 for an unknown text or
    // none), plan kind of a route, POI type.
    static int String2ExtType(const char* text);
    static int int2PlanKind(EN_TRAFFIC_KIND kind, int value);
    static int int2PoiType(int value);

    // Removes the time field "ctm" from url (the answer stores' key); the
    // one helper of the network channel. 0 when url has no such field.
    static int RemoveCTMFromURL(CVString& url);
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_SEARCH_JSONOBJPARSER_H
