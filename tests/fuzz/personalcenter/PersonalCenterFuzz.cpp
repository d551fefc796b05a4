// Answers of the personal centre: the input is taken as the server's UTF-8
// JSON, converted to code page 0 as the request objects convert it, and read
// as a common-place answer and as each theme answer. A success always
// carries its list (or a theme error code); the sanitizers watch every read
// and write.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "services/personalcenter/PersonalEngine.h"
#include "vos/VCMMap.h"
#include "vos/VMem.h"

using namespace _tamsu_framework;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (_tamsu_vi::CVCMMap::GlobalInit(), true);
    (void)ready;
    unsigned n = 0;
    char* text = _tamsu_vi::CVCMMap::Utf8ToAnsic(reinterpret_cast<const char*>(data), static_cast<unsigned>(size), n);
    if (text == nullptr) return 0;
    _tamsu_vi::cJSON* json = _tamsu_vi::cJSON_Parse(text);
    _tamsu_vi::VFreeCountedBlock(text);
    if (json == nullptr) return 0;
    CVBundle places;
    if (CPersonalSetting::ParseCommonPlaces(json, places) == 1 &&
        places.GetBundleArray(CVString("results")) == nullptr) {
        abort();
    }
    for (_EPersonalType kind : {PERSONAL_MY_THEME, PERSONAL_HOT_THEME, PERSONAL_THEME_DETAIL}) {
        CVBundle themes;
        int answer = CPersonalUGC::ParseThemes(json, kind, themes);
        if (answer != 0 && answer != 1) abort();
        if (answer == 1 && themes.GetInt(CVString("errorCode")) == 0 &&
            themes.GetBundleArray(CVString("list")) == nullptr) {
            abort();
        }
    }
    _tamsu_vi::cJSON_Delete(json);
    return 0;
}
