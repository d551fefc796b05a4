// Any text: parsing never crashes; whatever parses prints as text the parser
// reads back into the same shape with the same strings; a bundle filled from
// the tree serialises and reads back.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "com/util/VBundle.h"
#include "com/util/json/cJSON.h"
#include "vos/VCMMap.h"
#include "vos/VMem.h"

using namespace _tamsu_vi;

namespace {

// The text as the printer writes it back: a lead byte left without a partner
// at the end cannot be read back and is written as "?".
std::string Printable(const char* s) {
    std::string r(s != nullptr ? s : "");
    size_t i = 0;
    while (i < r.size()) {
        if (static_cast<unsigned char>(r[i]) & 0x80) {
            if (i + 1 == r.size()) {
                r[i] = '?';
                break;
            }
            i += 2;
        } else {
            ++i;
        }
    }
    return r;
}

void SameShape(const cJSON* a, const cJSON* b) {
    for (; a != nullptr || b != nullptr; a = a->next, b = b->next) {
        if (a == nullptr || b == nullptr) abort();
        // Numbers beyond the double range are written as null.
        bool infinite = a->type == cJSON_Number && !std::isfinite(a->valuedouble);
        if (a->type != b->type && !(infinite && b->type == cJSON_NULL)) abort();
        if (a->string != nullptr && Printable(a->string) != b->string) abort();
        if (a->type == cJSON_String && Printable(a->valuestring) != b->valuestring) abort();
        SameShape(a->child, b->child);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CVCMMap::GlobalInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    cJSON* root = cJSON_Parse(text.c_str());
    if (root == nullptr) return 0;
    char* printed = cJSON_Print(root);
    if (printed == nullptr) abort();
    cJSON* again = cJSON_Parse(printed);
    if (again == nullptr) abort();
    SameShape(root, again);
    CVMem::Deallocate(printed);
    cJSON_Delete(again);

    CVBundle bundle;
    if (bundle.InitWithJsonObject(root) != (root->type == cJSON_Object ? 1 : 0)) abort();
    CVString out;
    if (bundle.SerializeToString(out) != 1) abort();
    CVBundle back;
    if (back.InitWithString(out) != 1) abort();
    cJSON_Delete(root);
    return 0;
}
