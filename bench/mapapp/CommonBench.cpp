// Figures of the common services layer, each beside its peer in one run:
//  - parse, and parse + print, of a 600 KB search answer: the engine's JSON
//    module against RapidJSON (formatted output with tabs on both sides);
//  - 10,000 inserts and 10,000 look-ups of 1 KB blobs through the SQLite
//    wrappers against the same statements on the raw SQLite API;
//  - decoding a 1 MB geometry text, in bytes per second.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "com/util/VDatabase.h"
#include "com/util/json/cJSON.h"
#include "com/util/spatial/ComplexPt.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_vi;

// ------------------------------------------------------------------- JSON

// A place-search answer of about 600 KB: a result header and a list of
// places with double-byte names and addresses, coordinates, geometry text,
// tags and a nested detail object.
const std::string& SearchAnswer() {
    // Built once from fixed seed 7, so every run and both parsers see byte-identical text.
    static const std::string text = [] {
        std::mt19937 rng(7);
        // Each character is two bytes, a lead of 0xB0 to 0xEF and a trail of 0xA1 to 0xFD, both at
        // or above 0x80, so nothing inside a string needs escaping.
        auto gbk = [&rng](int chars) {
            std::string s;
            for (int i = 0; i < chars; ++i) {
                s += static_cast<char>(0xB0 + rng() % 0x40);
                s += static_cast<char>(0xA1 + rng() % 0x5D);  // never 0x5C or a quote
            }
            return s;
        };
        std::string s = "{\"result\":{\"type\":11,\"error\":0,\"total\":1000,\"page_num\":0},\n\"content\":[";
        char buf[512];
        // Records are appended until the text reaches 600 KiB (614,400 bytes); the last one may
        // overshoot before "]}" closes the array.
        for (int i = 0; s.size() < 600 * 1024; ++i) {
            if (i) s += ",\n";
            std::snprintf(buf, sizeof buf,
                          "{\"uid\":\"%08x%08x\",\"name\":\"%s\",\"addr\":\"%s %d\",\"x\":%d.%02d,"
                          "\"y\":%d.%02d,\"tel\":\"(010)%08u\",\"distance\":%u,\"type\":%u,",
                          static_cast<unsigned>(rng()), static_cast<unsigned>(rng()), gbk(6).c_str(), gbk(12).c_str(),
                          i, 12950000 + static_cast<int>(rng() % 100000), static_cast<int>(rng() % 100),
                          4820000 + static_cast<int>(rng() % 100000), static_cast<int>(rng() % 100),
                          static_cast<unsigned>(rng() % 100000000), static_cast<unsigned>(rng() % 5000),
                          static_cast<unsigned>(rng() % 9));
            s += buf;
            // Every record carries the same fixed geometry string.
            s += "\"geo\":\".=kBAAAAFDAAAA;|.=pBAAAAIDAAAA;|-=kBAAAAIDAAAAFAAADAAg;\",";
            std::snprintf(buf, sizeof buf,
                          "\"tags\":[\"%s\",\"%s\",\"%s\"],\"rank\":[%u,%u,%u,%.3f],"
                          "\"ext\":{\"src\":\"poi\",\"detail\":{\"price\":%.1f,\"rating\":%.1f,"
                          "\"open\":%s,\"comment\":\"%s\",\"photo\":null}}}",
                          gbk(2).c_str(), gbk(3).c_str(), gbk(2).c_str(), static_cast<unsigned>(rng() % 100),
                          static_cast<unsigned>(rng() % 100), static_cast<unsigned>(rng() % 100),
                          (rng() % 100000) / 1000.0, (rng() % 10000) / 10.0, (rng() % 50) / 10.0,
                          rng() % 2 ? "true" : "false", gbk(10).c_str());
            s += buf;
        }
        s += "]}";
        return s;
    }();
    return text;
}

void BM_JsonParse_Engine(benchmark::State& state) {
    const std::string& text = SearchAnswer();
    for (auto _ : state) {
        // Each iteration parses and frees the whole tree, so allocation and release are both
        // inside the figure.
        cJSON* root = cJSON_Parse(text.c_str());
        if (root == nullptr) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(root);
        cJSON_Delete(root);
    }
    // Throughput is counted over the input text size.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_JsonParse_Engine)->Unit(benchmark::kMillisecond);

void BM_JsonParse_RapidJSON(benchmark::State& state) {
    const std::string& text = SearchAnswer();
    for (auto _ : state) {
        rapidjson::Document doc;
        doc.Parse(text.c_str());
        if (doc.HasParseError()) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_JsonParse_RapidJSON)->Unit(benchmark::kMillisecond);

void BM_JsonParsePrint_Engine(benchmark::State& state) {
    const std::string& text = SearchAnswer();
    for (auto _ : state) {
        cJSON* root = cJSON_Parse(text.c_str());
        // The printed text is released through CVMem::Deallocate and the tree with cJSON_Delete,
        // both inside the timed loop.
        char* printed = cJSON_Print(root);
        if (printed == nullptr) state.SkipWithError("print failed");
        benchmark::DoNotOptimize(printed);
        CVMem::Deallocate(printed);
        cJSON_Delete(root);
    }
    // Input bytes only, as in the parse runs, so the printed length does not change the rate.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_JsonParsePrint_Engine)->Unit(benchmark::kMillisecond);

void BM_JsonParsePrint_RapidJSON(benchmark::State& state) {
    const std::string& text = SearchAnswer();
    for (auto _ : state) {
        rapidjson::Document doc;
        doc.Parse(text.c_str());
        rapidjson::StringBuffer out;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(out);
        // One tab per level, matching the engine's formatted print.
        writer.SetIndent('\t', 1);
        doc.Accept(writer);
        benchmark::DoNotOptimize(out.GetString());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_JsonParsePrint_RapidJSON)->Unit(benchmark::kMillisecond);

// ----------------------------------------------------------------- SQLite

const int kRows = 10000;
// 10,000 rows of 1,024 bytes each put about 10 MB of blobs into each table.
const int kBlobSize = 1024;
// key is the primary key, so inserting a duplicate key would fail.
const char kCreate[] = "CREATE TABLE store ( key varchar(64) PRIMARY KEY, value blob )";
const char kInsert[] = "INSERT INTO store VALUES ( ?, ? )";
const char kSelect[] = "SELECT value FROM store WHERE key = ?";

// Under VI_TEST_OUTPUT, or /tmp when it is unset; the pid suffix keeps concurrent runs apart, as
// in /tmp/insert-raw-1234.sdb.
std::string DatabasePath(const char* name) {
    const char* base = std::getenv("VI_TEST_OUTPUT");
    return std::string(base != nullptr ? base : "/tmp") + "/" + name + "-" + std::to_string(getpid()) + ".sdb";
}

// The keys as the engine holds them (UTF-16), and one 1 KB blob.
struct Rows {
    std::vector<CVString> keys;
    std::vector<unsigned char> blob;
    Rows() : blob(kBlobSize) {
        for (int i = 0; i < kRows; ++i) {
            char key[32];
            // 7 and 10000 share no factor, so i*7 % kRows takes each value 0 to 9999 once and the
            // keys stay unique; for example i=1429 gives 10003 % 10000 = 3 and 1429 % 997 = 432,
            // so "tile_00003_432".
            std::snprintf(key, sizeof key, "tile_%05d_%03d", i * 7 % kRows, i % 997);
            keys.emplace_back(key);
        }
        // Byte i*31 is truncated to 8 bits, so i=9 gives 279, stored as 23.
        for (int i = 0; i < kBlobSize; ++i) blob[i] = static_cast<unsigned char>(i * 31);
    }
};
const Rows& TheRows() {
    // Built on the first call, which every benchmark makes before its timed loop.
    static const Rows rows;
    return rows;
}

// Converts narrow text into the CVString form the wrappers take.
CVString W(const char* s) { return CVString(s); }

void InsertWithWrappers(CVDatabase& db, const Rows& rows) {
    CVStatement st;
    // Compiled once and re-bound for each row.
    db.CompileStatement(W(kInsert), st);
    // One transaction around all 10,000 inserts, so SQLite commits once rather than once per row
    // as it would in autocommit.
    db.TransactionBegin();
    for (int i = 0; i < kRows; ++i) {
        st.Bind(1, rows.keys[i]);
        st.Bind(2, rows.blob.data(), kBlobSize);
        st.ExecUpdate();
    }
    db.TransactionCommit();
}

void InsertRaw(sqlite3* db, const Rows& rows) {
    sqlite3_stmt* st = nullptr;
    // The SQL goes through W to UTF-16, giving prepare16 the same text the wrappers get; -1 reads
    // up to the terminator.
    sqlite3_prepare16_v2(db, W(kInsert).GetBuffer(0), -1, &st, nullptr);
    sqlite3_exec(db, "begin transaction", nullptr, nullptr, nullptr);
    for (int i = 0; i < kRows; ++i) {
        // SQLITE_TRANSIENT makes SQLite copy each bound value before the call returns.
        sqlite3_bind_text16(st, 1, rows.keys[i].GetBuffer(0), -1, SQLITE_TRANSIENT);
        sqlite3_bind_blob(st, 2, rows.blob.data(), kBlobSize, SQLITE_TRANSIENT);
        sqlite3_step(st);
        // The statement must be reset before it can step again with new bindings.
        sqlite3_reset(st);
    }
    sqlite3_exec(db, "commit transaction", nullptr, nullptr, nullptr);
    sqlite3_finalize(st);
}

void BM_SqliteInsert_Wrappers(benchmark::State& state) {
    const Rows& rows = TheRows();
    std::string path = DatabasePath("insert-wrappers");
    for (auto _ : state) {
        // While timing is paused the file is deleted and the table recreated, so each timed part
        // inserts into a new, empty table.
        state.PauseTiming();
        unlink(path.c_str());
        CVDatabase db;
        db.Open(W(path.c_str()));
        CVStatement create;
        db.CompileStatement(W(kCreate), create);
        create.ExecUpdate();
        create.Close();
        state.ResumeTiming();
        InsertWithWrappers(db, rows);
    }
    unlink(path.c_str());
}
BENCHMARK(BM_SqliteInsert_Wrappers)->Unit(benchmark::kMillisecond);

void BM_SqliteInsert_Raw(benchmark::State& state) {
    const Rows& rows = TheRows();
    std::string path = DatabasePath("insert-raw");
    for (auto _ : state) {
        state.PauseTiming();
        unlink(path.c_str());
        sqlite3* db = nullptr;
        sqlite3_open16(W(path.c_str()).GetBuffer(0), &db);
        sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr);
        state.ResumeTiming();
        InsertRaw(db, rows);
        // Closing the database is also left out of the timing.
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    unlink(path.c_str());
}
BENCHMARK(BM_SqliteInsert_Raw)->Unit(benchmark::kMillisecond);

void BM_SqliteLookup_Wrappers(benchmark::State& state) {
    const Rows& rows = TheRows();
    std::string path = DatabasePath("lookup-wrappers");
    // Setup runs once, untimed: a new file filled with all 10,000 rows.
    unlink(path.c_str());
    CVDatabase db;
    db.Open(W(path.c_str()));
    CVStatement create;
    db.CompileStatement(W(kCreate), create);
    create.ExecUpdate();
    create.Close();
    InsertWithWrappers(db, rows);
    std::vector<unsigned char> buf(kBlobSize);
    CVStatement st;
    db.CompileStatement(W(kSelect), st);
    int64_t found = 0;
    for (auto _ : state) {
        // Each iteration looks up every key, in the order they were inserted.
        for (int i = 0; i < kRows; ++i) {
            st.Bind(1, rows.keys[i]);
            CVResultSet rs;
            // A query error or a missing row skips the key, so found falls short and the check
            // after the loop fails.
            if (st.ExecQuery(rs) != 0 || !rs.Next()) continue;
            int length = kBlobSize;
            // length goes in as the buffer's size and is compared after the call as the number of
            // bytes read.
            rs.GetBlobValue(0, buf.data(), length);
            found += length == kBlobSize;
        }
    }
    // Every iteration must find every row: found has to equal iterations x 10,000.
    if (found != static_cast<int64_t>(state.iterations()) * kRows) state.SkipWithError("rows missing");
    st.Close();
    db.Close();
    unlink(path.c_str());
}
BENCHMARK(BM_SqliteLookup_Wrappers)->Unit(benchmark::kMillisecond);

void BM_SqliteLookup_Raw(benchmark::State& state) {
    const Rows& rows = TheRows();
    std::string path = DatabasePath("lookup-raw");
    unlink(path.c_str());
    sqlite3* db = nullptr;
    sqlite3_open16(W(path.c_str()).GetBuffer(0), &db);
    sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr);
    InsertRaw(db, rows);
    std::vector<unsigned char> buf(kBlobSize);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare16_v2(db, W(kSelect).GetBuffer(0), -1, &st, nullptr);
    int64_t found = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRows; ++i) {
            // Rebinding works because the statement was reset after the previous step.
            sqlite3_bind_text16(st, 1, rows.keys[i].GetBuffer(0), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW) {
                const void* data = sqlite3_column_blob(st, 0);
                int length = sqlite3_column_bytes(st, 0);
                // Copies only when the blob fits the buffer; only full 1,024-byte blobs count as
                // found.
                if (length <= kBlobSize) std::memcpy(buf.data(), data, static_cast<size_t>(length));
                found += length == kBlobSize;
            }
            sqlite3_reset(st);
        }
    }
    if (found != static_cast<int64_t>(state.iterations()) * kRows) state.SkipWithError("rows missing");
    sqlite3_finalize(st);
    sqlite3_close(db);
    unlink(path.c_str());
}
BENCHMARK(BM_SqliteLookup_Raw)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------- geometry text

// About 1 MB of geometry text: lines of a random walk with small steps and,
// now and then, a jump that needs an absolute code.
const std::string& GeometryText() {
    // Fixed seed 11 and 131,072 points (1 MiB / 8), built once.
    static const std::string text = [] {
        std::mt19937 rng(11);
        CComplexPt g;
        g.SetType(VECTOR_TYPE_LINE);
        tagMBR r;
        r.xmin = 12900000;
        r.ymin = 4800000;
        r.xmax = 13000000;
        r.ymax = 4900000;
        g.SetMBR(r);
        _VPoint p;
        p.x = 12950000;
        p.y = 4850000;
        const int kPoints = 1024 * 1024 / 8;
        CVArray<_VPoint> part;
        for (int i = 0; i < kPoints; ++i) {
            // Every 500 points closes a part: 262 full parts at i = 500 to 131000, then the last
            // 72 points below, 263 parts in all.
            if (i % 500 == 0 && part.GetSize() > 0) {
                g.AddPart(&part);
                part.RemoveAll();
            }
            // About 1 point in 1,000 moves x by 0x900000 and leaves y alone; the others step -1000
            // to 1000 on each axis.
            if (rng() % 1000 == 0) {
                p.x += 0x900000;
            } else {
                p.x += static_cast<int>(rng() % 2001) - 1000;
                p.y += static_cast<int>(rng() % 2001) - 1000;
            }
            part.Add(p);
        }
        g.AddPart(&part);
        CVString wide;
        // ComplexPtToJson writes the text as UTF-16 into wide.
        g.ComplexPtToJson(&wide);
        std::string s;
        s.reserve(static_cast<size_t>(wide.GetLength()));
        // Each UTF-16 unit is cut to its low byte, which keeps the text unchanged only while every
        // unit is below 256.
        for (int i = 0; i < wide.GetLength(); ++i) s += static_cast<char>(wide[i]);
        return s;
    }();
    return text;
}

void BM_GeometryTextDecode(benchmark::State& state) {
    const std::string& text = GeometryText();
    for (auto _ : state) {
        CComplexPt g;
        // 1 is the success value tested here; each iteration decodes into a new object, so
        // construction and teardown are timed too.
        if (g.JsonToComplexPt(text.c_str()) != 1) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(g.GetPartSize());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    // Reports the input size next to the rate.
    state.counters["text_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_GeometryTextDecode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
