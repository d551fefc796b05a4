// Figures of the map framework core's stores, each beside its peer in one
// run (items per second):
//  - block file cache at its data file's limit: writes of 1.5 KB values that
//    each evict the least recent entry, against one plain file per key in a
//    folder that drops its oldest file beyond the same count; warm reads of
//    stored values against reading the plain files;
//  - the sqlite store's inserts of 1 KB values, committed one by one and in
//    one transaction, against the same statements on the raw SQLite API;
//  - memory cache look-ups (each answers a fresh copy) against an
//    unordered_map plus list LRU of the same capacity doing the same copy.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/GridDataCache.h"
#include "core/GridDataFileCache.h"
#include "core/VDataStorage.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVMem;

// This uses the same per-run folder scheme as the other benches, but the path comes back without a
// trailing slash, so callers join names with "/".
std::string Folder(const char* name) {
    const char* base = std::getenv("VI_TEST_OUTPUT");
    std::string dir = std::string(base != nullptr ? base : "/tmp") + "/" + name + "-" + std::to_string(getpid());
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir, ec);
    return dir;
}

// Errors are ignored, so a failed clean-up never fails the benchmark.
void RemoveFolder(const std::string& dir) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

std::string Key(int i) {
    char key[32];
    // The middle number 3000 + i makes every key distinct. For example, i = 20 gives 12 + 6, 3020
    // and 800 + 7, which is "/18_3020_807".
    std::snprintf(key, sizeof key, "/%d_%d_%d", 12 + i % 7, 3000 + i, 800 + i % 13);
    return key;
}

std::vector<uint8_t> Bytes(size_t n, int seed) {
    std::vector<uint8_t> v(n);
    // Each byte is seed * 13 + i cut to eight bits. For example, seed 1 at i = 300 gives 313 - 256
    // = 57. Different seeds give different contents, but nothing is random.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed * 13 + i);
    return v;
}

// ------------------------------------------------------------ file cache

const int kFileEntries = 512;    // entries the data file can hold
const size_t kFileValue = 1500;  // one block each
// This is 513 blocks of 2048 bytes, 1,050,624 in all. InitGridDataCache below gets kFileEntries *
// 2 = 1024 as its entry count.
const int kFileBytes = (kFileEntries + 1) * 2048;

bool PutFile(CGridDataFileCache& c, const std::string& key, std::vector<uint8_t>& v) {
    tagMemIndex value{};
    // pData points straight into the caller's vector, so nothing is copied here. Success is a
    // return of exactly 1.
    value.pData = v.data();
    value.nLength = static_cast<int32_t>(v.size());
    CVString k(key.c_str());
    return c.AddGridMemData(k, &value) == 1;
}

void BM_FileCacheWriteEvict_Engine(benchmark::State& state) {
    std::string dir = Folder("bench-filecache");
    CVString idx((dir + "/g.idx").c_str()), dat((dir + "/g.dat").c_str());
    CGridDataFileCache cache;
    if (!cache.InitGridDataCache(idx, dat, kFileEntries * 2, kFileBytes)) state.SkipWithError("init");
    std::vector<uint8_t> v = Bytes(kFileValue, 1);
    int i = 0;
    // i carries on from 512, so each timed write uses a key never stored before and is an insert,
    // never an update.
    for (; i < kFileEntries; ++i) PutFile(cache, Key(i), v);  // the data file is full from here on
    for (auto _ : state) {
        if (!PutFile(cache, Key(i++), v)) state.SkipWithError("write");
    }
    state.SetItemsProcessed(state.iterations());
    // The cache is uninitialized before its folder is removed, so its files are released first.
    cache.UnInitGridDataCache();
    RemoveFolder(dir);
}
// UseRealTime is set because the work is mostly file I/O, and wall-clock time counts the time
// spent waiting on it.
BENCHMARK(BM_FileCacheWriteEvict_Engine)->UseRealTime();

void WritePlain(const std::string& path, const std::vector<uint8_t>& v) {
    FILE* f = std::fopen(path.c_str(), "wb");
    // A file that cannot be opened is skipped silently, so the plain peers never report write
    // errors.
    if (f == nullptr) return;
    std::fwrite(v.data(), 1, v.size(), f);
    std::fclose(f);
}

bool ReadPlain(const std::string& path, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    // The size comes from seeking to the end. False is returned only when the file will not open
    // or the read comes up short.
    std::fseek(f, 0, SEEK_END);
    long n = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    out.resize(static_cast<size_t>(n));
    bool ok = std::fread(out.data(), 1, out.size(), f) == out.size();
    std::fclose(f);
    return ok;
}

std::string PlainName(const std::string& dir, int i) { return dir + "/t" + std::to_string(i) + ".bin"; }

void BM_FileCacheWriteEvict_PlainFiles(benchmark::State& state) {
    std::string dir = Folder("bench-plainfiles");
    std::vector<uint8_t> v = Bytes(kFileValue, 1);
    // held lists the live file numbers, oldest first, and mirrors the engine's least-recent order
    // at the same count of 512.
    std::deque<int> held;
    int i = 0;
    for (; i < kFileEntries; ++i) {
        WritePlain(PlainName(dir, i), v);
        held.push_back(i);
    }
    for (auto _ : state) {
        // Each pass removes the oldest file and writes a new one, keeping 512 files, just as the
        // engine keeps 512 entries.
        std::remove(PlainName(dir, held.front()).c_str());
        held.pop_front();
        WritePlain(PlainName(dir, i), v);
        held.push_back(i++);
    }
    state.SetItemsProcessed(state.iterations());
    RemoveFolder(dir);
}
BENCHMARK(BM_FileCacheWriteEvict_PlainFiles)->UseRealTime();

void BM_FileCacheWarmRead_Engine(benchmark::State& state) {
    std::string dir = Folder("bench-filecache-read");
    CVString idx((dir + "/g.idx").c_str()), dat((dir + "/g.dat").c_str());
    CGridDataFileCache cache;
    if (!cache.InitGridDataCache(idx, dat, kFileEntries * 2, kFileBytes)) state.SkipWithError("init");
    std::vector<uint8_t> v = Bytes(kFileValue, 2);
    std::vector<CVString> keys;
    for (int i = 0; i < kFileEntries; ++i) {
        PutFile(cache, Key(i), v);
        // keys holds the same 512 keys in insert order, and all of them are still stored when
        // reading starts.
        keys.emplace_back(Key(i).c_str());
    }
    size_t at = 0;
    for (auto _ : state) {
        // at wraps over the 512 keys, so every look-up should hit. A miss stops the loop at once,
        // since e would be null below.
        tagMemIndex* e = cache.AskForGridMemData(keys[at++ % keys.size()]);
        if (e == nullptr) {
            state.SkipWithError("miss");
            break;
        }
        benchmark::DoNotOptimize(e->pData[0]);
        // The value buffer of each answer is freed here and pData cleared, so the record is not
        // left holding a freed pointer.
        CVMem::Deallocate(e->pData);
        e->pData = nullptr;
    }
    state.SetItemsProcessed(state.iterations());
    cache.UnInitGridDataCache();
    RemoveFolder(dir);
}
BENCHMARK(BM_FileCacheWarmRead_Engine)->UseRealTime();

void BM_FileCacheWarmRead_PlainFiles(benchmark::State& state) {
    std::string dir = Folder("bench-plainfiles-read");
    // got is reused, so after the first read resize keeps its capacity and the peer makes no fresh
    // allocation per read.
    std::vector<uint8_t> v = Bytes(kFileValue, 2), got;
    for (int i = 0; i < kFileEntries; ++i) WritePlain(PlainName(dir, i), v);
    int at = 0;
    for (auto _ : state) {
        if (!ReadPlain(PlainName(dir, at++ % kFileEntries), got)) {
            state.SkipWithError("miss");
            break;
        }
        benchmark::DoNotOptimize(got[0]);
    }
    state.SetItemsProcessed(state.iterations());
    RemoveFolder(dir);
}
BENCHMARK(BM_FileCacheWarmRead_PlainFiles)->UseRealTime();

// ---------------------------------------------------------- sqlite store

const int kSqliteValue = 1024;

// Inserts through the store. Single: the store's opening transaction is
// committed first, so each insert commits on its own.
void StoreInserts(benchmark::State& state, bool oneTransaction) {
    // The row count comes from the registered Arg: 50 for single commits and 5000 for one
    // transaction.
    int rows = static_cast<int>(state.range(0));
    std::vector<uint8_t> v = Bytes(kSqliteValue, 3);
    std::vector<CVString> keys;
    // Keys are built before timing so string formatting stays out of the figures.
    for (int i = 0; i < rows; ++i) keys.emplace_back(Key(i).c_str());
    for (auto _ : state) {
        // Folder creation, store construction and Open are paused out, so each timed span holds
        // only the inserts and the final Flush.
        state.PauseTiming();
        std::string dir = Folder("bench-store");
        CVDataStorage* store = _tamsu_vi::VNew<CVDataStorage>(1, __FILE__, __LINE__);
        store->SetEngine("sqlite");
        if (!store->Open(CVString((dir + "/").c_str()), CVString("tiles"), CVString("fifo"), 0, 100, 1 << 30))
            state.SkipWithError("open");
        if (!oneTransaction) store->Flush();
        state.ResumeTiming();
        for (int i = 0; i < rows; ++i)
            store->SetKey(keys[static_cast<size_t>(i)], reinterpret_cast<char*>(v.data()), kSqliteValue);
        // The closing Flush is timed in both modes; with oneTransaction it carries the commit of
        // every row at once.
        store->Flush();
        state.PauseTiming();
        _tamsu_vi::VDelete(store);
        RemoveFolder(dir);
        state.ResumeTiming();
    }
    // Items count rows, so both modes report inserts per second despite their different row
    // counts.
    state.SetItemsProcessed(state.iterations() * rows);
}

// The same statements on the raw API: the table made as the store makes it,
// each INSERT compiled, bound, run and finalized as the store does.
void RawInserts(benchmark::State& state, bool oneTransaction) {
    int rows = static_cast<int>(state.range(0));
    std::vector<uint8_t> v = Bytes(kSqliteValue, 3);
    std::vector<std::string> keys;
    for (int i = 0; i < rows; ++i) keys.push_back(Key(i));
    for (auto _ : state) {
        state.PauseTiming();
        std::string dir = Folder("bench-raw");
        sqlite3* db = nullptr;
        sqlite3_open((dir + "/tiles.sdb").c_str(), &db);
        // In SQLite, auto_vacuum takes effect on a new database only if it is set before the first
        // table is created, hence its place ahead of CREATE TABLE.
        sqlite3_exec(db, "PRAGMA auto_vacuum = 1;", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "CREATE TABLE tiles ( key varchar(64) PRIMARY KEY, value blob )", nullptr, nullptr, nullptr);
        // Without this BEGIN, each INSERT runs in SQLite's autocommit mode and commits on its own,
        // matching the store's single mode.
        if (oneTransaction) sqlite3_exec(db, "begin transaction", nullptr, nullptr, nullptr);
        state.ResumeTiming();
        for (int i = 0; i < rows; ++i) {
            sqlite3_stmt* st = nullptr;
            // A statement is prepared and finalized for every row, as the store does, rather than
            // reusing one statement. SQLITE_TRANSIENT makes SQLite take its own copy of the key
            // and value.
            sqlite3_prepare_v2(db, "INSERT INTO tiles ( key, value )VALUES( ?, ? )", -1, &st, nullptr);
            sqlite3_bind_text(st, 1, keys[static_cast<size_t>(i)].c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_blob(st, 2, v.data(), kSqliteValue, SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_finalize(st);
        }
        if (oneTransaction) sqlite3_exec(db, "commit transaction", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_close(db);
        RemoveFolder(dir);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

void BM_SqliteInsertSingle_Store(benchmark::State& state) { StoreInserts(state, false); }
void BM_SqliteInsertSingle_Raw(benchmark::State& state) { RawInserts(state, false); }
void BM_SqliteInsertTransaction_Store(benchmark::State& state) { StoreInserts(state, true); }
void BM_SqliteInsertTransaction_Raw(benchmark::State& state) { RawInserts(state, true); }
// Single commits get 50 rows and the transaction gets 5000 because each single row pays for its
// own commit. Times are reported in milliseconds of wall clock.
BENCHMARK(BM_SqliteInsertSingle_Store)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteInsertSingle_Raw)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteInsertTransaction_Store)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteInsertTransaction_Raw)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------- memory cache

const int kMemEntries = 1024;
const int kMemKeys = 1536;  // a third of the look-ups miss and evict
const size_t kMemValue = 2048;

void BM_MemCacheLookup_Engine(benchmark::State& state) {
    CGridDataCache cache;
    CVString none;
    cache.InitGridDataCache(none, none, kMemEntries, 0, 0);
    std::vector<uint8_t> v = Bytes(kMemValue, 4);
    std::vector<CVString> keys;
    for (int i = 0; i < kMemKeys; ++i) keys.emplace_back(Key(i).c_str());
    size_t at = 0;
    for (auto _ : state) {
        // 7 shares no factor with 1536, so the stride visits every key exactly once in each run of
        // 1536 look-ups, in a scattered order.
        CVString& k = keys[(at++ * 7) % keys.size()];
        int n = 0;
        unsigned char* p = cache.AskForGridDataCache(k, n);
        // On a miss the value is added, so a later look-up of that key can find it.
        if (p == nullptr) cache.AddToGridDataCache(k, v.data(), static_cast<int>(v.size()), 0);
        benchmark::DoNotOptimize(p);
        // The answer is a copy owned by the caller, so it is freed on every pass.
        CVMem::Deallocate(p);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemCacheLookup_Engine);

// The usual LRU: a list in recency order and a hash map to its nodes.
class ListLru {
public:
    // capacity_ bounds the entry count, and Put evicts before that bound would be passed.
    explicit ListLru(size_t capacity) : capacity_(capacity) {}
    // A fresh copy of the value (as the engine answers), or null.
    unsigned char* Get(const std::u16string& key, int& n) {
        auto it = map_.find(key);
        if (it == map_.end()) return nullptr;
        // splice moves the node to the front without copying it or invalidating iterators, so the
        // iterator stored in the map stays valid.
        order_.splice(order_.begin(), order_, it->second);
        const std::vector<uint8_t>& v = it->second->second;
        // malloc here pairs with the free in the benchmark loop.
        unsigned char* copy = static_cast<unsigned char*>(std::malloc(v.size()));
        std::memcpy(copy, v.data(), v.size());
        n = static_cast<int>(v.size());
        return copy;
    }
    void Put(const std::u16string& key, const std::vector<uint8_t>& v) {
        // A key already held is left as it is, neither moved to the front nor given the new value.
        if (map_.count(key) != 0) return;
        if (order_.size() >= capacity_) {
            // The key is erased from the map before the node is popped, while the string it refers
            // to still exists.
            map_.erase(order_.back().first);
            order_.pop_back();
        }
        order_.emplace_front(key, v);
        // begin() is the node just placed, so the map points at the newest entry.
        map_[key] = order_.begin();
    }

private:
    using Node = std::pair<std::u16string, std::vector<uint8_t>>;
    size_t capacity_;
    // The front of order_ is the most recently used entry and the back is the next to be evicted.
    std::list<Node> order_;
    std::unordered_map<std::u16string, std::list<Node>::iterator> map_;
};

void BM_MemCacheLookup_ListLru(benchmark::State& state) {
    ListLru cache(kMemEntries);
    std::vector<uint8_t> v = Bytes(kMemValue, 4);
    std::vector<std::u16string> keys;
    for (int i = 0; i < kMemKeys; ++i) {
        std::string k = Key(i);
        // Key yields ASCII only, so widening char by char gives the same text in 16-bit units.
        keys.emplace_back(k.begin(), k.end());
    }
    size_t at = 0;
    for (auto _ : state) {
        const std::u16string& k = keys[(at++ * 7) % keys.size()];
        int n = 0;
        unsigned char* p = cache.Get(k, n);
        // This is the same miss-then-add pattern as the engine loop, over the same key order and
        // capacity.
        if (p == nullptr) cache.Put(k, v);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemCacheLookup_ListLru);

}  // namespace

BENCHMARK_MAIN();
