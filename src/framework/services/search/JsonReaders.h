// The member lookups and copies that the search family's answer parsers
// write over and over: a member of an object by name and type, and a member
// copied into a bundle key by kind (CJsonObjParser's readers). Internal to
// the parsers.
#ifndef FRAMEWORK_SERVICES_SEARCH_JSONREADERS_H
#define FRAMEWORK_SERVICES_SEARCH_JSONREADERS_H

#include <cstdlib>

#include "services/search/JsonObjParser.h"

namespace _tamsu_framework {
namespace jsonread {

// Member name of the object json (null for a json that is not an object).
inline cJSON* Item(cJSON* json, const char* name) {
    if (json == nullptr || json->type != _tamsu_vi::cJSON_Object) return nullptr;
    return _tamsu_vi::cJSON_GetObjectItem(json, name);
}

inline cJSON* ItemOfType(cJSON* json, const char* name, int type) {
    cJSON* item = Item(json, name);
    return item != nullptr && item->type == type ? item : nullptr;
}

inline cJSON* Object(cJSON* json, const char* name) { return ItemOfType(json, name, _tamsu_vi::cJSON_Object); }
inline cJSON* Array(cJSON* json, const char* name) { return ItemOfType(json, name, _tamsu_vi::cJSON_Array); }
inline bool IsObject(cJSON* node) { return node != nullptr && node->type == _tamsu_vi::cJSON_Object; }

// name → key, by kind; a missing member or one of another type leaves the key out.
inline void Int(cJSON* json, const char* name, const char* key, CVBundle& b) {
    CJsonObjParser::GetJsonIntItem(json, name, CVString(key), b);
}
inline void Bool(cJSON* json, const char* name, const char* key, CVBundle& b) {
    CJsonObjParser::GetJsonBoolItem(json, name, CVString(key), b);
}
inline void Text(cJSON* json, const char* name, const char* key, CVBundle& b) {
    CJsonObjParser::GetJsonStringItem(json, name, CVString(key), b, 0);
}

// A string member that is not empty, copied under its own name.
inline void NonEmptyText(cJSON* json, const char* name, CVBundle& b) {
    cJSON* item = ItemOfType(json, name, _tamsu_vi::cJSON_String);
    if (item != nullptr && item->valuestring != nullptr && item->valuestring[0] != '\0') {
        b.SetString(CVString(name), CVString(item->valuestring));
    }
}

// A flag: the member read as an integer (0 when missing), stored as its text.
inline void FlagText(cJSON* json, const char* name, CVBundle& b) {
    int value = 0;
    CJsonObjParser::GetJsonItem(json, name, value);
    CVString text;
    text.Format(VTEXT("%d"), value);
    b.SetString(CVString(name), text);
}

// The leading decimal number of a text (0 for none).
inline int LeadingInt(const char* text) {
    return text != nullptr ? static_cast<int>(std::strtol(text, nullptr, 10)) : 0;
}

// A telephone text: at most 79 bytes of the string member, under key.
inline void Tel(cJSON* json, const char* name, const char* key, CVBundle& b) {
    char tel[80];
    if (CJsonObjParser::GetJsonItem(json, name, tel, sizeof tel, 0)) b.SetString(CVString(key), CVString(tel));
}

// The answer's "current_city" object, when it has one, under "current_city".
inline void CurrentCity(cJSON* json, CVBundle& out) {
    cJSON* city = Object(json, "current_city");
    if (city == nullptr) return;
    CVBundle b;
    CJsonObjParser::GetCurrentCityFromJson(city, b);
    out.SetBundle(CVString("current_city"), b);
}

}  // namespace jsonread
}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_SEARCH_JSONREADERS_H
