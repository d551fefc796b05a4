// Figures of the data configuration records, each beside its peer in one
// run:
//  - loading a city directory of 34 provinces of 12 cities, against a bare
//    JSON parse of the same file;
//  - directory queries and presence tests, against a flat loop over the
//    same city bounds;
//  - saving and loading 300 user city records, against a bare JSON parse
//    of the file written;
//  - the resource pack check of a 20 MB file (three samples), against an
//    MD5 of all of it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ConfigWriter.h"
#include "com/util/MD5.h"
#include "com/util/json/cJSON.h"
#include "data/BVDCDirectory.h"
#include "data/BVDCFileText.h"
#include "data/BVDCUserdat.h"

namespace {

using namespace _tamsu_framework;
namespace md = vitest::mapdata;

// Each run gets its own folder under VI_TEST_OUTPUT, or /tmp when that is unset, with the process
// id appended so parallel runs do not share files. Anything left there is removed first. The
// error_code overloads make filesystem failures silent instead of throwing. The path comes back
// with a trailing slash, so callers append bare file names.
std::string Folder(const char* name) {
    const char* base = std::getenv("VI_TEST_OUTPUT");
    std::string dir = std::string(base != nullptr ? base : "/tmp") + "/" + name + "-" + std::to_string(getpid());
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir, ec);
    return dir + "/";
}

// The stream is a temporary, so it is closed and flushed at the end of this statement, before any
// reader opens the file.
void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads the whole file in binary; a file that cannot be opened yields an empty string.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const int kProvinces = 34;
const int kCities = 12;
// Every city is kCell wide and high, so province p spans x from p * kCell to (p + 1) * kCell and
// its cities stack upward in y. The country is therefore 3,400,000 by 1,200,000.
const int32_t kCell = 100000;

std::string DirectoryText() {
    md::CityRecord country;
    country.id = 1;
    country.name = "Country";
    country.file = "country";
    country.treeLevel = 0;
    country.right = kProvinces * kCell;
    country.top = kCities * kCell;
    for (int p = 0; p < kProvinces; ++p) {
        md::CityRecord province;
        province.id = 2 + p;
        province.name = "Province" + std::to_string(p);
        province.file = "province" + std::to_string(p);
        province.treeLevel = 1;
        province.left = p * kCell;
        province.right = (p + 1) * kCell;
        province.top = kCities * kCell;
        for (int c = 0; c < kCities; ++c) {
            md::CityRecord city;
            // Ids run 100 + p * 12 + c, from 100 for province 0 city 0 to 507 for province 33 city
            // 11. That keeps them above the province ids 2 to 35, so no two records share an id.
            city.id = 100 + p * kCities + c;
            city.name = "City" + std::to_string(city.id);
            city.file = "city_" + std::to_string(city.id);
            city.left = p * kCell;
            city.right = (p + 1) * kCell;
            city.bottom = c * kCell;
            city.top = (c + 1) * kCell;
            city.its = 1;
            province.children.push_back(city);
        }
        country.children.push_back(province);
    }
    return md::CityFileJson(1, 7, {country});
}

void BM_DirectoryInit_Engine(benchmark::State& state) {
    std::string dir = Folder("bench-directory");
    Write(dir + "DVDirectory.cfg", DirectoryText());
    CBVDCDirectory d;
    CVString cdir(dir.c_str());
    // The same directory object is initialized again on each pass, so each item is one full load
    // of the file.
    for (auto _ : state) {
        if (!d.Init(cdir)) state.SkipWithError("init");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectoryInit_Engine);

void BM_DirectoryInit_BareParse(benchmark::State& state) {
    std::string dir = Folder("bench-directory-parse");
    Write(dir + "DVDirectory.cfg", DirectoryText());
    for (auto _ : state) {
        // The file is read inside the loop so the peer pays for the same disk read as the engine's
        // Init.
        std::string text = Read(dir + "DVDirectory.cfg");
        _tamsu_vi::cJSON* root = _tamsu_vi::cJSON_Parse(text.c_str());
        if (root == nullptr) state.SkipWithError("parse");
        _tamsu_vi::cJSON_Delete(root);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectoryInit_BareParse);

CVRect ViewAt(int i) {
    // Fixed multipliers on i scatter the 5000 by 5000 views over the country. For i = 1, x = 7919
    // and y = 104729, which gives a view inside province 0 over city 1, whose y range is 100000 to
    // 200000.
    const int32_t x = (i * 7919) % (kProvinces * kCell), y = (i * 104729) % (kCities * kCell);
    return CVRect(x, y + 5000, x + 5000, y);
}

void BM_DirectoryQuery_Engine(benchmark::State& state) {
    std::string dir = Folder("bench-directory-query");
    Write(dir + "DVDirectory.cfg", DirectoryText());
    CBVDCDirectory d;
    if (!d.Init(CVString(dir.c_str()))) state.SkipWithError("init");
    int i = 0, hits = 0;
    for (auto _ : state) {
        CVRect view = ViewAt(i++);
        CVArray<CBVDCDirectoryRecord*> out;
        hits += d.Query(EBVDE_QUERY_MAP, 12, &view, out);
        // Each pass makes two calls, one query and one presence test, which is why the flat loop
        // scans the bounds twice.
        hits += d.IsHasMap(12, &view);
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectoryQuery_Engine);

void BM_DirectoryQuery_FlatLoop(benchmark::State& state) {
    std::vector<CVRect> bounds;
    for (int p = 0; p < kProvinces; ++p) {
        // These are the same 408 city rectangles as the directory text, with arguments in the
        // order ViewAt uses.
        for (int c = 0; c < kCities; ++c) bounds.emplace_back(p * kCell, (c + 1) * kCell, (p + 1) * kCell, c * kCell);
    }
    int i = 0, hits = 0;
    for (auto _ : state) {
        CVRect view = ViewAt(i++);
        std::vector<const CVRect*> out;
        for (int pass = 0; pass < 2; ++pass) {
            for (const CVRect& b : bounds) {
                // The comparisons are strict, so rectangles that only touch at an edge do not
                // count as overlapping.
                if (b.left < view.right && b.right > view.left && b.bottom < view.top && b.top > view.bottom) {
                    out.push_back(&b);
                }
            }
        }
        hits += static_cast<int>(out.size());
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectoryQuery_FlatLoop);

void FillUserdat(CBVDCUserdat& list) {
    for (int i = 0; i < 300; ++i) {
        CBVDCUserdatRecord r;
        // Odd indices get format 2000 and even ones 1000, so each format appears 150 times.
        r.m_nFormat = i % 2 ? 2000 : 1000;
        r.m_local.m_nId = 100 + i;
        r.m_local.m_strName = "City";
        r.m_local.m_strFile = CVString(("city_" + std::to_string(i)).c_str());
        r.m_server = r.m_local;
        r.m_rcBound.SetRect(i, i + 10, i + 10, i);
        // A failed Add aborts rather than letting a shorter list skew the save and load figures.
        if (!list.Add(r)) std::abort();
    }
}

void BM_UserdatSaveInit_Engine(benchmark::State& state) {
    std::string dir = Folder("bench-userdat");
    CVString cdir(dir.c_str());
    CBVDCUserdat list;
    // Init is called before the records are added, binding the list to dir, which Save then writes
    // into.
    list.Init(cdir);
    FillUserdat(list);
    CBVDCUserdat back;
    for (auto _ : state) {
        // Each pass saves the 300 records and reloads them into a second object, so one item is a
        // save plus a load.
        if (!list.Save() || !back.Init(cdir)) state.SkipWithError("save or load");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UserdatSaveInit_Engine);

void BM_UserdatSaveInit_BareParse(benchmark::State& state) {
    std::string dir = Folder("bench-userdat-parse");
    CBVDCUserdat list;
    list.Init(CVString(dir.c_str()));
    FillUserdat(list);
    list.Save();
    for (auto _ : state) {
        // The peer parses DVUserdat.cfg, the file it expects the Save above to have written into
        // dir.
        std::string text = Read(dir + "DVUserdat.cfg");
        _tamsu_vi::cJSON* root = _tamsu_vi::cJSON_Parse(text.c_str());
        if (root == nullptr) state.SkipWithError("parse");
        _tamsu_vi::cJSON_Delete(root);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UserdatSaveInit_BareParse);

std::string PackFile(const char* name) {
    std::string dir = Folder(name);
    // 20u << 20 is 20,971,520 bytes.
    Write(dir + "ResPack.rs_svc", md::ResourcePack(1, 1, 20u << 20));
    return dir + "ResPack.rs_svc";
}

void BM_ResourceCheck_Engine(benchmark::State& state) {
    const std::string path = PackFile("bench-respack");
    CVString cpath(path.c_str());
    for (auto _ : state) {
        char hex[33];
        // hex holds 32 hex digits plus the terminator.
        if (!FileCheckCode(cpath, 46, hex)) state.SkipWithError("check");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResourceCheck_Engine);

void BM_ResourceCheck_WholeMd5(benchmark::State& state) {
    const std::string path = PackFile("bench-respack-whole");
    for (auto _ : state) {
        // The file is read inside the loop so the peer, like the engine check, pays for reading
        // it. The digest starts at byte 46, the same offset passed to FileCheckCode, and covers
        // every byte after it.
        std::string bytes = Read(path);
        unsigned char hex[33];
        _tamsu_vi::MD5 md5;
        md5.MD5Check(hex, reinterpret_cast<unsigned char*>(&bytes[46]), static_cast<unsigned>(bytes.size() - 46));
        benchmark::DoNotOptimize(hex);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResourceCheck_WholeMd5);

}  // namespace

BENCHMARK_MAIN();
