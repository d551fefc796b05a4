// A POI-list answer of about 300 KB of UTF-8, names and addresses partly in
// Chinese, as the search server sends it: the input of the search
// benchmarks.
#ifndef VI_BENCH_MAPAPP_POILISTANSWER_H
#define VI_BENCH_MAPAPP_POILISTANSWER_H

#include <cstddef>
#include <cstdio>
#include <random>
#include <string>

#include "vos/VCMMap.h"

namespace searchbench {

// A POI-list answer of at least size bytes.
inline std::string MakePoiListAnswer(size_t size) {
    return [size] {
        _tamsu_vi::CVCMMap::GlobalInit();
        std::mt19937 rng(7);
        const char* words[] = {"\xE5\xA4\xA9", "\xE5\xAE\x89", "\xE9\x97\xA8", "\xE8\xB7\xAF", "\xE5\xBA\x97"};
        auto chinese = [&](int n) {
            std::string s;
            for (int i = 0; i < n; ++i) s += words[rng() % 5];
            return s;
        };
        std::string s = R"({"result":{"type":11,"total":900,"op_addr":0,"wd":"k"},"current_city":{"code":131,)"
                        R"("level":12,"name":"c"},"content":[)";
        char buf[1024];
        for (int i = 0; s.size() < size; ++i) {
            if (i > 0) s += ",";
            std::snprintf(buf, sizeof buf,
                          R"({"name":"%s %d","uid":"%08x%08x","addr":"%s","geo":"1|%u,%u","dis":%u,"tel":"010-%08u",)"
                          R"("poiType":%u,"detail":1,"show":{"image":1,"price":0},"ext":{"src_name":"shop",)"
                          R"("detail_info":{"overall_rating":"4.5","price":"%u","tag":"%s","premium_flag":1}}})",
                          chinese(4).c_str(), i, static_cast<unsigned>(rng()), static_cast<unsigned>(rng()),
                          chinese(12).c_str(), static_cast<unsigned>(rng() % 100000000),
                          static_cast<unsigned>(rng() % 100000000), static_cast<unsigned>(rng() % 5000),
                          static_cast<unsigned>(rng() % 100000000), static_cast<unsigned>(rng() % 5),
                          static_cast<unsigned>(rng() % 500), chinese(3).c_str());
            s += buf;
        }
        s += "]}";
        return s;
    }();
}

// The answer of about 300 KB, made once.
inline const std::string& PoiListAnswer() {
    static const std::string text = MakePoiListAnswer(300 * 1024);
    return text;
}

}  // namespace searchbench

#endif  // VI_BENCH_MAPAPP_POILISTANSWER_H
