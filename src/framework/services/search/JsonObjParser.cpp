// The search result helpers.
#include "services/search/JsonObjParser.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/NetWorkChannelEngine.h"
#include "services/search/SaturatingCast.h"
#include "vos/VMem.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

namespace {

// Member name of the object json, or null.
cJSON* Member(cJSON* json, const char* name) {
    // Any json that is not an object, arrays included, gives null here, so every reader below
    // fails on it rather than looking up a name.
    if (json == nullptr || name == nullptr || json->type != _tamsu_vi::cJSON_Object) return nullptr;
    return _tamsu_vi::cJSON_GetObjectItem(json, name);
}

// A member present with another type counts as missing; for example a number written as the string
// "5" fails every number reader.
cJSON* MemberOfType(cJSON* json, const char* name, int type) {
    cJSON* item = Member(json, name);
    return item != nullptr && item->type == type ? item : nullptr;
}

}  // namespace

// out is 0 on every failure path, so a caller that ignores the result still reads a defined value.
int CJsonObjParser::GetJsonItem(cJSON* json, const char* name, int& out) {
    out = 0;
    cJSON* item = MemberOfType(json, name, _tamsu_vi::cJSON_Number);
    if (item == nullptr) return 0;
    out = item->valueint;
    return 1;
}

// Reads valuedouble rather than valueint and saturates it, so 3e10 becomes the 32-bit maximum
// instead of wrapping.
int CJsonObjParser::GetJsonItem(cJSON* json, const char* name, long& out) {
    out = 0;
    cJSON* item = MemberOfType(json, name, _tamsu_vi::cJSON_Number);
    if (item == nullptr) return 0;
    out = SaturateToInt32(item->valuedouble);
    return 1;
}

int CJsonObjParser::GetJsonItem(cJSON* json, const char* name, unsigned long& out) {
    out = 0;
    cJSON* item = MemberOfType(json, name, _tamsu_vi::cJSON_Number);
    if (item == nullptr) return 0;
    out = SaturateToUint32(item->valuedouble);
    return 1;
}

int CJsonObjParser::GetJsonItem(cJSON* json, const char* name, double& out) {
    out = 0;
    cJSON* item = MemberOfType(json, name, _tamsu_vi::cJSON_Number);
    if (item == nullptr) return 0;
    out = static_cast<double>(SaturateToUint32(item->valuedouble));
    return 1;
}

// Unlike the number readers, out keeps its old value when the member is missing or not a string.
int CJsonObjParser::GetJsonItem(cJSON* json, const char* name, CVString& out) {
    cJSON* item = MemberOfType(json, name, _tamsu_vi::cJSON_String);
    if (item == nullptr || item->valuestring == nullptr) return 0;
    out = CVString(item->valuestring);
    return 1;
}

// A string member that is too short leaves out untouched, and the answer is always 0, so callers
// can tell nothing from the result and must check out themselves.
int CJsonObjParser::GetJsonItem(cJSON* json, const char* name, CComplexPt& out) {
    cJSON* item = MemberOfType(json, name, _tamsu_vi::cJSON_String);
    if (item != nullptr && item->valuestring != nullptr && std::strlen(item->valuestring) > 14) {
        out.JsonToComplexPt(item->valuestring);
    }
    return 0;
}

// Example: dstLen 80 and a 100-byte string copy 79 bytes and put the terminator at dst[79]; with a
// flag, the de-duplication then works on those cut 79 bytes, not on the whole string.
int CJsonObjParser::GetJsonItem(cJSON* json, const char* name, char* dst, int dstLen, int flag) {
    if (dst == nullptr || dstLen < 2) return 0;
    cJSON* item = MemberOfType(json, name, _tamsu_vi::cJSON_String);
    if (item == nullptr || item->valuestring == nullptr) return 0;
    size_t n = std::strlen(item->valuestring);
    if (n > static_cast<size_t>(dstLen - 1)) n = static_cast<size_t>(dstLen - 1);
    std::memcpy(dst, item->valuestring, n);
    // Always terminated: a longer text is cut, never left open.
    dst[n] = '\0';
    if (flag != 0) DeleteSameStringInAddr(dst);
    return 1;
}

// Unlike the member readers, out keeps its old value whenever 0 is returned.
int CJsonObjParser::GetJsonArrayItem(cJSON* json, int index, int& out) {
    if (json == nullptr || json->type != _tamsu_vi::cJSON_Array) return 0;
    cJSON* item = _tamsu_vi::cJSON_GetArrayItem(json, index);
    if (item == nullptr || item->type != _tamsu_vi::cJSON_Number) return 0;
    out = item->valueint;
    return 1;
}

// The key is set only on success, so a missing member leaves any earlier value under key in place.
int CJsonObjParser::GetJsonIntItem(cJSON* json, const char* name, const CVString& key, CVBundle& bundle) {
    int value = 0;
    if (!GetJsonItem(json, name, value)) return 0;
    bundle.SetInt(key, value);
    return 1;
}

int CJsonObjParser::GetJsonBoolItem(cJSON* json, const char* name, const CVString& key, CVBundle& bundle) {
    int value = 0;
    if (!GetJsonItem(json, name, value)) return 0;
    bundle.SetBool(key, value != 0 ? 1 : 0);
    return 1;
}

int CJsonObjParser::GetJsonDoubleItem(cJSON* json, const char* name, const CVString& key, CVBundle& bundle) {
    cJSON* item = MemberOfType(json, name, _tamsu_vi::cJSON_Number);
    if (item == nullptr) return 0;
    bundle.SetDouble(key, item->valuedouble);
    return 1;
}

// With a flag, the de-duplication runs on a heap copy, which leaves the parsed json's own string
// unchanged; a failed allocation answers 0 and stores nothing.
int CJsonObjParser::GetJsonStringItem(cJSON* json, const char* name, const CVString& key, CVBundle& bundle, int flag) {
    cJSON* item = MemberOfType(json, name, _tamsu_vi::cJSON_String);
    if (item == nullptr || item->valuestring == nullptr) return 0;
    if (flag == 0) {
        bundle.SetString(key, CVString(item->valuestring));
        return 1;
    }
    size_t n = std::strlen(item->valuestring);
    char* copy = static_cast<char*>(_tamsu_vi::CVMem::Allocate(static_cast<unsigned long>(n + 1), __FILE__, __LINE__));
    if (copy == nullptr) return 0;
    std::memcpy(copy, item->valuestring, n + 1);
    DeleteSameStringInAddr(copy);
    bundle.SetString(key, CVString(copy));
    _tamsu_vi::CVMem::Deallocate(copy);
    return 1;
}

// Non-string elements are skipped without failing the whole array; for example ["a", 1, "b"] is
// stored as ["a", "b"].
int CJsonObjParser::GetJsonStringArray(cJSON* json, const char* name, CVBundle& bundle) {
    cJSON* array = MemberOfType(json, name, _tamsu_vi::cJSON_Array);
    if (array == nullptr) return 0;
    _tamsu_vi::CVArray<CVString> texts;
    for (cJSON* e = array->child; e != nullptr; e = e->next) {
        if (e->type == _tamsu_vi::cJSON_String && e->valuestring != nullptr) texts.Add(CVString(e->valuestring));
    }
    if (texts.GetSize() == 0) return 0;
    bundle.SetStringArray(CVString(name), texts);
    return 1;
}

// A missing or non-object "result" makes MemberOfType return null, which the reader then rejects,
// so one check covers both levels.
int CJsonObjParser::GetResultType(cJSON* json, EN_APP_RESULT_TYPE& type) {
    int value = 0;
    if (!GetJsonItem(MemberOfType(json, "result", _tamsu_vi::cJSON_Object), "type", value)) return 0;
    type = static_cast<EN_APP_RESULT_TYPE>(value);
    return 1;
}

// A missing error and an error of 0 both leave error at 0; only the return value tells them apart.
int CJsonObjParser::GetErrNo(cJSON* json, int& error) {
    error = 0;
    return GetJsonItem(MemberOfType(json, "result", _tamsu_vi::cJSON_Object), "error", error);
}

// The copiers' results are ignored, so a city object with none of these members still answers 1
// and leaves bundle unchanged.
int CJsonObjParser::GetCurrentCityFromJson(cJSON* json, CVBundle& bundle) {
    if (json == nullptr || json->type != _tamsu_vi::cJSON_Object) return 0;
    GetJsonIntItem(json, "code", CVString("code"), bundle);
    GetJsonStringItem(json, "geo", CVString("geo"), bundle, 0);
    GetJsonIntItem(json, "level", CVString("level"), bundle);
    GetJsonStringItem(json, "name", CVString("name"), bundle, 0);
    GetJsonBoolItem(json, "sup_bus", CVString("sup_bus"), bundle);
    GetJsonBoolItem(json, "sup_subway", CVString("sup_subway"), bundle);
    GetJsonBoolItem(json, "sup_lukuang", CVString("sup_lukuang"), bundle);
    GetJsonIntItem(json, "type", CVString("type"), bundle);
    return 1;
}

int CJsonObjParser::ProcessTelNum(char* text) { return text == nullptr ? 0 : static_cast<int>(std::strlen(text)); }

// Example: ll_x 12958162.57 becomes 1295816257 and then 12958162 after the integer division; any
// coordinate above about 21474836 saturates at the 32-bit limit before the division, so it comes
// out as 21474836.
CVString CJsonObjParser::GetMapBoundUrl(const CVBundle& bundle) {
    // Each coordinate is cut to its integer part through hundredths, as the
    // servers expect it.
    auto cut = [&](const char* key) { return SaturateToInt32(bundle.GetDouble(CVString(key)) * 100) / 100; };
    CVString out;
    out.Format(VTEXT("&l=%d&b=(%d,%d;%d,%d)"), bundle.GetInt(CVString("level")), cut("ll_x"), cut("ll_y"), cut("ru_x"),
               cut("ru_y"));
    return out;
}

// The coordinates become whole numbers without the hundredths scaling that the map bound uses.
CVString CJsonObjParser::GetLocationUrl(const CVBundle& bundle) {
    CVString out;
    out.Format(VTEXT("&loc=(%d,%d)"), SaturateToInt32(bundle.GetDouble(CVString("loc_x"))),
               SaturateToInt32(bundle.GetDouble(CVString("loc_y"))));
    return out;
}

// Each part is compared only with the last kept part, so only neighbouring repeats go. Trace of
// "A;A;B": the first "A" is kept, the second matches it and is skipped, and "B" is kept, giving
// "A;B". For ";;A" both leading empty parts are skipped, giving "A".
void CJsonObjParser::DeleteSameStringInAddr(char* text) {
    if (text == nullptr || *text == '\0' || std::strchr(text, ';') == nullptr) return;
    size_t n = std::strlen(text);
    // The result is never longer than the text; the last kept part is a
    // piece of it.
    char* result =
        static_cast<char*>(_tamsu_vi::CVMem::Allocate(static_cast<unsigned long>(n + 1), __FILE__, __LINE__));
    if (result == nullptr) return;
    size_t resultLen = 0;
    const char* last = nullptr;  // the last kept part, inside text
    size_t lastLen = 0;
    const char* part = text;
    for (;;) {
        const char* end = std::strchr(part, ';');
        size_t len = end ? static_cast<size_t>(end - part) : std::strlen(part);
        // Before anything has been kept, only an empty part counts as the same, and this is what
        // drops the leading empty parts.
        bool same = last != nullptr ? (len == lastLen && std::memcmp(part, last, len) == 0) : len == 0;
        if (!same) {
            // A separator goes in front of every kept part except the first, so the result never
            // starts with an added ";".
            if (resultLen > 0) result[resultLen++] = ';';
            std::memcpy(result + resultLen, part, len);
            resultLen += len;
            last = part;
            lastLen = len;
        }
        if (end == nullptr) break;
        part = end + 1;
    }
    // resultLen is never more than the original length, so copying back into text stays within its
    // buffer.
    std::memcpy(text, result, resultLen);
    text[resultLen] = '\0';
    _tamsu_vi::CVMem::Deallocate(result);
}

// The comparison is exact and case-sensitive, and the answer is the index into the eight-entry
// table, 0 to 7.
int CJsonObjParser::String2ExtType(const char* text) {
    static const char* const kTypes[] = {"ctrip_hotel",  "ctrip_site", "dianping",    "house_new",
                                         "house_ershou", "dt_stop",    "general_ext", "biaozhu_data"};
    if (text == nullptr) return -1;
    for (int i = 0; i < static_cast<int>(sizeof kTypes / sizeof kTypes[0]); ++i) {
        if (std::strcmp(text, kTypes[i]) == 0) return i;
    }
    return -1;
}

// Example: car 3 gives -1, car 7 gives 3, bus 2 gives 4 and bus 0 gives 3; any other kind, or a
// bus value outside 0 to 4, also gives 3.
int CJsonObjParser::int2PlanKind(EN_TRAFFIC_KIND kind, int value) {
    if (kind == 0) {
        if (value >= 0 && value <= 2) return value;
        if (value == 3) return -1;
        return 3;
    }
    if (kind == 1) {
        if (value == 0 || value == 1) return 3;
        if (value >= 2 && value <= 4) return value + 2;
    }
    return 3;
}

// Values outside 1 to 4, negatives included, map to 0.
int CJsonObjParser::int2PoiType(int value) { return value >= 1 && value <= 4 ? value : 0; }

int CJsonObjParser::RemoveCTMFromURL(CVString& url) { return CNetWorkChannelEngine::RemoveCTMFromURL(url); }

}  // namespace _tamsu_framework
