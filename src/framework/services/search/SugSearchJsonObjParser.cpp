// The suggestion answer parser.
#include "services/search/SugSearchJsonObjParser.h"

#include <cstring>
#include <string>

#include "services/search/JsonReaders.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

namespace {

using _tamsu_vi::CVArray;
using namespace jsonread;

// Whether keyword occurs in a non-empty field.
bool Holds(const std::string& field, const char* keyword) {
    // strstr finds an empty keyword in any text, but the empty test keeps empty fields from ever
    // matching.
    return !field.empty() && std::strstr(field.c_str(), keyword) != nullptr;
}

struct Lists {
    CVArray<CVString> name, addr, city, district, road, cityId;
};

// One suggestion text into the lists; a text with fewer than four "$"
// adds nothing.
void Split(const char* text, const char* keyword, Lists& lists) {
    // The first four fields are cut at the first four "$". With fewer "$" the function returns
    // before anything is added.
    std::string fields[4];
    const char* p = text;
    for (std::string& field : fields) {
        const char* dollar = std::strchr(p, '$');
        if (dollar == nullptr) return;
        field.assign(p, static_cast<size_t>(dollar - p));
        p = dollar + 1;
    }
    // The city id lies between the last two "$" (at least four are there).
    const char* last = std::strrchr(text, '$');
    // Walks back from the last "$" to the one before it; the four found above make sure one
    // exists. Example: "Beijing$Haidian$Road$Cafe$12$" gives city id "12".
    const char* before = last - 1;
    while (*before != '$') --before;
    lists.cityId.Add(CVString(std::string(before + 1, static_cast<size_t>(last - before - 1)).c_str()));

    std::string name, addr;
    // The field nearest the end that holds the keyword decides: it and the fields after it form
    // the name, and the fields before it form the address. Example: with keyword "Cafe" in the
    // fourth field, the name is "Cafe" and the address is "BeijingHaidianRoad".
    if (Holds(fields[3], keyword)) {
        name = fields[3];
        addr = fields[0] + fields[1] + fields[2];
    } else if (Holds(fields[2], keyword)) {
        name = fields[2] + fields[3];
        addr = fields[0] + fields[1];
    } else if (Holds(fields[1], keyword)) {
        name = fields[1] + fields[2] + fields[3];
        addr = fields[0];
    } else if (Holds(fields[0], keyword)) {
        name = fields[0] + fields[1] + fields[2] + fields[3];
    } else if (!fields[3].empty()) {
        name = fields[3];
        addr = fields[0] + fields[1] + fields[2];
    } else {
        return;
    }
    lists.name.Add(CVString(name.c_str()));
    lists.addr.Add(CVString(addr.c_str()));
    lists.city.Add(CVString(fields[0].c_str()));
    lists.district.Add(CVString(fields[1].c_str()));
    lists.road.Add(CVString(fields[2].c_str()));
}

void StoreList(CVBundle& out, const char* key, const CVArray<CVString>& list) {
    // An empty list leaves its key absent rather than storing an empty array.
    if (list.GetSize() > 0) out.SetStringArray(CVString(key), list);
}

}  // namespace

int CSugSearchJsonObjParser::ParseSuggestRst(cJSON* json, CVBundle& out) {
    if (!IsObject(json)) return 0;
    cJSON* keyword = ItemOfType(json, "q", _tamsu_vi::cJSON_String);
    // Without a string "q" the answer still counts as parsed, but the bundle gets nothing from it.
    if (keyword == nullptr || keyword->valuestring == nullptr) return 1;
    out.SetString(CVString("keyword"), CVString(keyword->valuestring));
    Int(json, "p", "ispinyin", out);
    Int(json, "t", "type", out);
    cJSON* texts = Array(json, "s");
    // Without an "s" array only the keyword and whatever "p" and "t" gave are stored.
    if (texts == nullptr) return 1;
    Lists lists;
    for (cJSON* e = texts->child; e != nullptr; e = e->next) {
        // Entries that are not strings are skipped.
        if (e->type == _tamsu_vi::cJSON_String && e->valuestring != nullptr) {
            Split(e->valuestring, keyword->valuestring, lists);
        }
    }
    StoreList(out, "poiname", lists.name);
    StoreList(out, "poiaddr", lists.addr);
    StoreList(out, "cityname", lists.city);
    StoreList(out, "districtname", lists.district);
    StoreList(out, "roadname", lists.road);
    StoreList(out, "cityid", lists.cityId);
    return 1;
}

}  // namespace _tamsu_framework
