// Inflate throughput of a 10 MB zip entry: through UnzipProcessor.unzip in
// the Java VM (the native slots, with the Java reader's 64 KB source and
// destination arrays) against zlib's own inflate over native buffers with
// the same chunk sizes.
#include <benchmark/benchmark.h>
#include <jni.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "JvmEnvironment.h"

namespace {

using Bytes = std::vector<uint8_t>;

// 10 << 20 is 10485760 bytes.
constexpr size_t kEntrySize = 10u << 20;
// 65535 bytes per chunk, which fits the 16-bit fields that BM_UnzipSlots unpacks from unzip's
// result.
constexpr size_t kChunk = 0xFFFF;

// The entry: text-like words, deflated raw as zip stores it.
struct Entry {
    Bytes plain;
    Bytes compressed;
};

const Entry& TheEntry() {
    // Built once on the first call, which both benchmarks make before their timed loops.
    static const Entry entry = [] {
        static const char* const kWords[] = {"archive", "entry", "central", "directory", "local", "header", "data",
                                             "stream",  "the",   "of",      "and",       "12",    "2048",   "window"};
        Entry e;
        // A fixed seed makes the text, and so its compressed form, identical on every run.
        std::mt19937 rng(42);
        e.plain.reserve(kEntrySize + 16);
        while (e.plain.size() < kEntrySize) {
            const char* w = kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))];
            e.plain.insert(e.plain.end(), w, w + std::strlen(w));
            e.plain.push_back(rng() % 11 == 0 ? '\n' : ' ');
        }
        // The last word may overshoot; trimming makes the entry exactly kEntrySize.
        e.plain.resize(kEntrySize);
        z_stream zs{};
        // windowBits of -15 gives raw deflate, with no zlib header or checksum.
        deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        // deflateBound sizes the output so that a single Z_FINISH call finishes the stream;
        // total_out then gives the real length.
        e.compressed.resize(deflateBound(&zs, kEntrySize));
        zs.next_in = e.plain.data();
        zs.avail_in = static_cast<uInt>(e.plain.size());
        zs.next_out = e.compressed.data();
        zs.avail_out = static_cast<uInt>(e.compressed.size());
        deflate(&zs, Z_FINISH);
        e.compressed.resize(zs.total_out);
        deflateEnd(&zs);
        return e;
    }();
    return entry;
}

void BM_ZlibInflate(benchmark::State& state) {
    const Entry& e = TheEntry();
    Bytes out(kEntrySize);
    for (auto _ : state) {
        z_stream zs{};
        // -15 matches the raw stream that TheEntry wrote.
        inflateInit2(&zs, -15);
        size_t in = 0, produced = 0;
        int rc = Z_OK;
        // Loops while inflate returns Z_OK; Z_STREAM_END or any error ends it.
        while (rc == Z_OK) {
            zs.next_in = const_cast<Bytef*>(e.compressed.data() + in);
            // Offers at most one chunk of input and one chunk of output room per call, as the Java
            // path does.
            zs.avail_in = static_cast<uInt>(std::min(kChunk, e.compressed.size() - in));
            zs.next_out = out.data() + produced;
            zs.avail_out = static_cast<uInt>(std::min(kChunk, out.size() - produced));
            // The bytes taken and produced are the drops in avail_in and avail_out across the
            // call.
            const uInt availIn = zs.avail_in, availOut = zs.avail_out;
            rc = inflate(&zs, Z_SYNC_FLUSH);
            in += availIn - zs.avail_in;
            produced += availOut - zs.avail_out;
        }
        inflateEnd(&zs);
        if (rc != Z_STREAM_END || produced != kEntrySize) {
            state.SkipWithError("zlib did not inflate the entry");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Checks the last pass's output against the plain text, after timing.
    if (out != e.plain) state.SkipWithError("zlib output differs");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kEntrySize);
}
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);

void BM_UnzipSlots(benchmark::State& state) {
    JNIEnv* env = vitest::env();
    if (!vitest::loadLibrary("unzipper")) {
        state.SkipWithError("libunzipper did not load");
        return;
    }
    // Local references created below are all released by PopLocalFrame.
    env->PushLocalFrame(16);
    jclass cls = env->FindClass("com/lumacor/zip/UnzipProcessor");
    jobject processor = env->NewObject(cls, env->GetMethodID(cls, "<init>", "()V"));
    jmethodID start = env->GetMethodID(cls, "startunzip", "()Z");
    jmethodID end = env->GetMethodID(cls, "endunzip", "()V");
    // unzip takes a byte array, two ints and a byte array, and returns a long.
    jmethodID unzip = env->GetMethodID(cls, "unzip", "([BII[B)J");
    jbyteArray source = env->NewByteArray(kChunk);
    jbyteArray destination = env->NewByteArray(kChunk);

    const Entry& e = TheEntry();
    Bytes out(kEntrySize);
    bool ok = true;
    for (auto _ : state) {
        // Each pass starts a fresh inflate and ends it after the entry.
        env->CallBooleanMethod(processor, start);
        size_t in = 0, produced = 0;
        jlong res = 0;
        // Runs until the result is negative or has bit 32 set.
        while (res >= 0 && (res & (jlong{1} << 32)) == 0) {
            // The Java reader reads the next compressed bytes into its buffer,
            // calls unzip and writes out what it produced.
            const jint n = static_cast<jint>(std::min(kChunk, e.compressed.size() - in));
            env->SetByteArrayRegion(source, 0, n, reinterpret_cast<const jbyte*>(e.compressed.data() + in));
            res = env->CallLongMethod(processor, unzip, source, 0, n, destination);
            // The low 16 bits are the bytes written into destination; bits 16 to 31 are the
            // compressed bytes consumed, which move in forward.
            const jsize made = static_cast<jsize>(res & 0xFFFF);
            env->GetByteArrayRegion(destination, 0, made, reinterpret_cast<jbyte*>(out.data() + produced));
            in += static_cast<size_t>((res >> 16) & 0xFFFF);
            produced += static_cast<size_t>(made);
        }
        env->CallVoidMethod(processor, end);
        if (res < 0 || produced != kEntrySize) {
            ok = false;
            // Leaves the timed loop on a failed pass; the check below then skips the benchmark.
            break;
        }
    }
    if (!ok || out != e.plain) state.SkipWithError("the slots did not inflate the entry");
    env->PopLocalFrame(nullptr);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kEntrySize);
}
BENCHMARK(BM_UnzipSlots)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The VM must be running before any benchmark, since BM_UnzipSlots works through its JNIEnv.
    if (!vitest::startVm()) {
        std::fprintf(stderr, "cannot start the Java VM\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    // Exits on any argument the library did not recognize.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
