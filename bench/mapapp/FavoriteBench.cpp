// The favourites and location sharing against their peers: Add plus GetValue
// of a favourite against the bare SQLite store's SetKey and GetKey of the
// same JSON text; GetRelations over 10,000 keys against a plain prefix scan
// of the same keys; the migration of 1,000 old places against adding the
// same 1,000 bundles; an answer of 500 friends against Base64 decoding plus
// cJSON_Parse of it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "com/util/json/cJSON.h"
#include "com/util/spatial/SpatialUtil.h"
#include "core/VComServer.h"
#include "core/VDataStorage.h"
#include "core/VDataStorageInterface.h"
#include "core/VHttpClientPool.h"
#include "core/VCommonMemCacheInterface.h"
#include "services/favorite/VFavriteInterface.h"
#include "services/friendshare/VFriendShare.h"
#include "vos/VCMMap.h"
#include "vos/VMem.h"

using namespace _tamsu_framework;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;

namespace {

// Pairs each favourites or friend-sharing operation with a plainer peer doing the same work, all
// run under Google Benchmark. Dir does the one-time component registration and makes the temporary
// directory, so every helper that opens a store or a component calls it first. OpenFavourites and
// OpenStore hand back objects the caller must Release. The relations store and the friends answer
// are built once in function statics and reused by every run. The benchmarks that rebuild files on
// each iteration pause the timer for that setup and fix their iteration count at two.
const std::string& Dir() {
    static const std::string dir = [] {
        // The setup runs inside the static's initialiser, so it happens once, on the first call;
        // later calls only return the path.
        _tamsu_vi::CVCMMap::GlobalInit();
        CVComServer::InitComServer();
        CVComServer::ComRegist(CVString(VI_DATASTORAGE_SQLITE_CLSID), IVDataStorageFactory::CreateInstance);
        CVComServer::ComRegist(CVString(VI_DATASTORAGE_FILE_CLSID), IVDataStorageFactory::CreateInstance);
        CVComServer::ComRegist(CVString(VI_HTTPCLIENTPOOL_CLSID), IVHttpClientPoolFactory::CreateInstance);
        CVComServer::ComRegist(CVString(kCommonMemCacheClsid), IVCommonMemCacheFactory::CreateInstance);
        CVComServer::ComRegist(CVString(kFriendShareClsid), IVFriendShareFactory::CreateInstance);
        // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is a writable
        // array; if it fails, the shared /tmp is used instead.
        char pattern[] = "/tmp/vi-favbench-XXXXXX";
        const char* made = mkdtemp(pattern);
        // The trailing slash lets callers append file names directly, as the removal of
        // bench_mig.sdb does.
        return std::string(made != nullptr ? made : "/tmp") + "/";
    }();
    return dir;
}

IVFavriteInterface* OpenFavourites(const char* name, int type = 0) {
    const std::string& dir = Dir();  // registers the stores the component makes
    void* out = nullptr;
    // On any result other than V_S_OK nothing is created and the caller gets null; on success the
    // caller owns the reference and must Release it.
    if (IVFavriteFactory::CreateInstance(CVString(kFavriteIid), &out) != V_S_OK) return nullptr;
    auto* fav = static_cast<IVFavriteInterface*>(out);
    fav->SetType(type);
    // The type is set before Load opens the store named name under the benchmark directory; on
    // failure the instance is released and null is returned, so no reference is left behind.
    if (!fav->Load(CVString(dir.c_str()), CVString(name), CVString("fifo"), 0, 20480, 0x7fffffff)) {
        fav->Release();
        return nullptr;
    }
    return fav;
}

IVDataStorageInterface* OpenStore(const char* clsid, const char* iid, const char* name, int mem, int files) {
    Dir();
    void* out = nullptr;
    // The class and interface ids choose the storage backend: the SQLite one for the bare peer and
    // the file one for the old places.
    if (CVComServer::ComCreateInstance(CVString(clsid), CVString(iid), &out) != V_S_OK) return nullptr;
    auto* store = static_cast<IVDataStorageInterface*>(out);
    if (!store->Open(CVString(Dir().c_str()), CVString(name), CVString("fifo"), mem, files, 0x7fffffff)) {
        store->Release();
        return nullptr;
    }
    return store;
}

// Builds the favourite value used throughout: a sync bundle with a point, a name and a city id,
// plus empty content and type 1. x grows by 1e-4 per i, so Place(3) sits at x 116.2503.
CVBundle Place(int i) {
    CVBundle sync, pt, value;
    pt.SetDouble(CVString("x"), 116.25 + i * 1e-4);
    pt.SetDouble(CVString("y"), 39.5);
    sync.SetBundle(CVString("pt"), pt);
    sync.SetString(CVString("uspoiname"), CVString("A place of the benchmark"));
    sync.SetInt(CVString("ncityid"), 131);
    value.SetBundle(CVString("Fav_Sync"), sync);
    value.SetString(CVString("Fav_Content"), CVString(""));
    value.SetInt(CVString("Fav_Type"), 1);
    return value;
}

void BM_Favourites_AddGetValue(benchmark::State& state) {
    IVFavriteInterface* fav = OpenFavourites("bench_add");
    if (fav == nullptr) return state.SkipWithError("no favourites");
    // The store is cleared before and after the run so that leftovers from an earlier run do not
    // enlarge the store being timed.
    fav->Clear();
    CVBundle value = Place(1);
    int n = 0;
    for (auto _ : state) {
        char key[16];
        // The counter makes each key new, so every iteration inserts rather than overwrites:
        // iteration 0 uses key 0, iteration 1 uses key 1, and so on.
        std::snprintf(key, sizeof key, "%d", n++);
        CVString k(key);
        CVBundle back;
        if (!fav->Add(k, value) || !fav->GetValue(k, back)) state.SkipWithError("add failed");
        benchmark::DoNotOptimize(back);
    }
    fav->Clear();
    fav->Release();
}
BENCHMARK(BM_Favourites_AddGetValue);

void BM_Favourites_BareStoreSetGet(benchmark::State& state) {
    IVDataStorageInterface* store =
        OpenStore(VI_DATASTORAGE_SQLITE_CLSID, VI_DATASTORAGE_SQLITE_IID, "bench_bare", 0, 20480);
    if (store == nullptr) return state.SkipWithError("no store");
    store->Clear();
    CVString text;
    // The bundle is serialised once, outside the loop, so the peer times only SetKey and GetKey of
    // the same text.
    Place(1).SerializeToString(text);
    int n = 0;
    for (auto _ : state) {
        char key[16];
        std::snprintf(key, sizeof key, "%d", n++);
        CVString k(key), back;
        if (!store->SetKey(k, text) || !store->GetKey(k, back)) state.SkipWithError("set failed");
        benchmark::DoNotOptimize(back);
    }
    store->Clear();
    store->Release();
}
BENCHMARK(BM_Favourites_BareStoreSetGet);

// 10,000 keys "0" .. "9999".
IVFavriteInterface* RelationsStore() {
    // Built once on first use, shared by every run of the relations benchmark and never released.
    // The values are empty bundles, so the store carries little beyond its 10,000 keys.
    static IVFavriteInterface* fav = [] {
        IVFavriteInterface* f = OpenFavourites("bench_rel");
        if (f == nullptr) return f;
        f->Clear();
        CVBundle empty;
        for (int i = 0; i < 10000; ++i) {
            CVString k(std::to_string(i).c_str());
            f->Add(k, empty);
        }
        f->SaveCache();
        return f;
    }();
    return fav;
}

void BM_Favourites_GetRelations(benchmark::State& state) {
    IVFavriteInterface* fav = RelationsStore();
    if (fav == nullptr) return state.SkipWithError("no favourites");
    CVString text("12");
    for (auto _ : state) {
        CVArray<CVString> out;
        // 111 keys begin with 12 (12, 120 to 129, and 1200 to 1299), so a full answer reaches the
        // limit of 10; any other count fails the run.
        if (fav->GetRelations(text, out, 10) != 10) state.SkipWithError("relations");
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Favourites_GetRelations)->Unit(benchmark::kMicrosecond);

void BM_Favourites_PlainPrefixScan(benchmark::State& state) {
    std::vector<std::string> keys;
    for (int i = 0; i < 10000; ++i) keys.push_back(std::to_string(i));
    for (auto _ : state) {
        std::vector<std::string> out;
        // Scans from the end and stops at ten matches. Going down from 9999, the first match is
        // 1299 and the tenth is 1290, so 8,710 keys are compared each round.
        for (size_t i = keys.size(); i-- > 0 && out.size() < 10;) {
            if (keys[i].compare(0, 2, "12") == 0) out.push_back(keys[i]);
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Favourites_PlainPrefixScan)->Unit(benchmark::kMicrosecond);

// 1,000 old places as the older application stored them.
void MakeOldPlaces() {
    IVDataStorageInterface* store =
        OpenStore(VI_DATASTORAGE_FILE_CLSID, VI_DATASTORAGE_FILE_IID, "favpoicache", 7, 2000);
    if (store == nullptr) return;
    // Each record is 264 zero bytes, with byte 0 taking the low bits of i and byte 4 set to 'A';
    // the key is the decimal index.
    std::vector<char> record(264, 0);
    for (int i = 0; i < 1000; ++i) {
        record[0] = static_cast<char>(i);
        record[4] = 'A';
        CVString k(std::to_string(i).c_str());
        store->SetKey(k, record.data(), static_cast<int>(record.size()));
    }
    store->Close();
    store->Release();
}

void BM_Favourites_Migrate1000Places(benchmark::State& state) {
    for (auto _ : state) {
        // Timing is paused while the new store's file is removed and the old places are rewritten,
        // so each timed open starts from the same old data with no bench_mig store present.
        state.PauseTiming();
        std::remove((Dir() + "bench_mig.sdb").c_str());
        MakeOldPlaces();
        state.ResumeTiming();
        // Only this open with type 1, and the release after it, are timed.
        IVFavriteInterface* fav = OpenFavourites("bench_mig", 1);
        if (fav == nullptr) return state.SkipWithError("no favourites");
        fav->Release();
    }
}
// The iteration count is fixed at two because each iteration rebuilds files on disk.
BENCHMARK(BM_Favourites_Migrate1000Places)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Favourites_Add1000Places(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // Removing the file first makes each iteration fill an empty store instead of adding to
        // the data left by the previous iteration.
        std::remove((Dir() + "bench_add1000.sdb").c_str());
        state.ResumeTiming();
        IVFavriteInterface* fav = OpenFavourites("bench_add1000");
        if (fav == nullptr) return state.SkipWithError("no favourites");
        for (int i = 0; i < 1000; ++i) {
            CVString k(std::to_string(i).c_str());
            CVBundle v = Place(i);
            fav->Add(k, v);
        }
        fav->Release();
    }
}
BENCHMARK(BM_Favourites_Add1000Places)->Unit(benchmark::kMillisecond)->Iterations(2);

// An answer of 500 friends as the server sends it.
const std::string& FriendsAnswer() {
    static const std::string body = [] {
        // Built once: 500 friend entries joined by commas inside the fls array, then encoded. Both
        // friend-sharing benchmarks read this encoded text.
        std::string json = R"({"type":1,"errno":0,"tm":"1","fls":[)";
        for (int i = 0; i < 500; ++i) {
            char item[160];
            std::snprintf(item, sizeof item,
                          R"(%s{"id":"friend-%d","st":1,"lon":116.%d,"lat":39.%d,"dir":1,"speed":2,"accuracy":3})",
                          i ? "," : "", i, i, i);
            json += item;
        }
        json += "]}";
        // Four output characters for every three input bytes, plus slack for the final padded
        // group and the terminator.
        std::vector<char> out(json.size() / 3 * 4 + 8);
        _tamsu_vi::encode(out.data(), json.c_str());
        return std::string(out.data());
    }();
    return body;
}

void BM_FriendShare_Answer500(benchmark::State& state) {
    Dir();
    // Dir is called only so that the friend-sharing class is registered before the component is
    // fetched.
    CVFriendShare* fs = CVFriendShare::GetInstance();
    if (fs == nullptr) return state.SkipWithError("no component");
    const std::string& body = FriendsAnswer();
    for (auto _ : state) {
        int type = 0, error = 0;
        if (!fs->ParseAnswer(body.data(), static_cast<int>(body.size()), type, error)) state.SkipWithError("parse");
    }
    // Throughput is counted on the encoded body in both friend-sharing benchmarks, so their byte
    // rates compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_FriendShare_Answer500)->Unit(benchmark::kMicrosecond);

void BM_FriendShare_Base64AndParse(benchmark::State& state) {
    const std::string& body = FriendsAnswer();
    // One byte longer than the encoded text, which is never shorter than what it decodes to, so
    // the terminator written below always fits.
    std::vector<char> decoded(body.size() + 1);
    for (auto _ : state) {
        int n = _tamsu_vi::decode(decoded.data(), body.c_str());
        // A zero or negative count leaves an empty string; cJSON_Parse then returns null and the
        // run is marked failed.
        decoded[n > 0 ? n : 0] = '\0';
        _tamsu_vi::cJSON* root = _tamsu_vi::cJSON_Parse(decoded.data());
        if (root == nullptr) state.SkipWithError("parse");
        _tamsu_vi::cJSON_Delete(root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_FriendShare_Base64AndParse)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
