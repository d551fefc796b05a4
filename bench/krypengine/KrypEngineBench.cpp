// Throughput of KrypEngine.encrypt called through the Java VM, and of its
// core transform, against a plain RC4 keystream XOR loop over the same bytes.
#include <benchmark/benchmark.h>
#include <jni.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "JvmEnvironment.h"
#include "KrypEngine.h"

namespace {

// Package name and key are joined into one byte string, which serves as the key material for all
// three benchmarks.
const char kPackage[] = "com.lumacor.bench";
const char kKey[] = "bench-key";

// The peer: the textbook key schedule and keystream XOR, nothing else.
void PlainRc4Xor(const uint8_t* key, size_t keyLength, uint8_t* data, size_t n) {
    // S starts as the identity permutation and the key schedule mixes in key bytes cycled by i %
    // keyLength, so keyLength must not be zero; j wraps at 256 through uint8_t.
    uint8_t S[256];
    for (int i = 0; i < 256; ++i) S[i] = static_cast<uint8_t>(i);
    uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        j = static_cast<uint8_t>(j + S[i] + key[static_cast<size_t>(i) % keyLength]);
        std::swap(S[i], S[j]);
    }
    uint8_t x = 0, y = 0;
    // One keystream byte per data byte, XORed in place, so running it twice over the same data
    // restores it.
    for (size_t k = 0; k < n; ++k) {
        x = static_cast<uint8_t>(x + 1);
        y = static_cast<uint8_t>(y + S[x]);
        std::swap(S[x], S[y]);
        data[k] ^= S[static_cast<uint8_t>(S[x] + S[y])];
    }
}

void BM_PlainKeystreamXor(benchmark::State& state) {
    // The data is XORed in place and never reset, so iterations alternate between two states at
    // equal cost.
    std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5A);
    const std::string material = std::string(kPackage) + kKey;
    for (auto _ : state) {
        PlainRc4Xor(reinterpret_cast<const uint8_t*>(material.data()), material.size(), data.data(), data.size());
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
// At 4 KiB the fixed key schedule weighs on the figure; at 1 MiB its cost is spread thin.
BENCHMARK(BM_PlainKeystreamXor)->Arg(4 << 10)->Arg(1 << 20);

void BM_KrypEngineTransform(benchmark::State& state) {
    std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5A);
    const std::string material = std::string(kPackage) + kKey;
    for (auto _ : state) {
        uint8_t S[256];
        // The key schedule runs inside the loop, as it does in the peer, so both time the same
        // steps.
        KrypEngineKeySchedule(S, reinterpret_cast<const uint8_t*>(material.data()), material.size());
        KrypEngineTransform(S, data.data(), data.size());
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_KrypEngineTransform)->Arg(4 << 10)->Arg(1 << 20);

void BM_KrypEngineEncryptJni(benchmark::State& state) {
    JNIEnv* env = vitest::env();
    if (!vitest::loadLibrary("KrypEngine")) {
        state.SkipWithError("libKrypEngine did not load");
        return;
    }
    // Refs made below live in this local frame, and PopLocalFrame releases all of them at the end.
    env->PushLocalFrame(16);
    jclass engine = env->FindClass("com/lumacor/util/KrypEngine");
    jmethodID encrypt = env->GetStaticMethodID(engine, "encrypt", "(Landroid/content/Context;[BLjava/lang/String;)[B");
    jclass contextClass = env->FindClass("android/content/Context");
    jobject context = env->NewObject(contextClass, env->GetMethodID(contextClass, "<init>", "(Ljava/lang/String;)V"),
                                     env->NewStringUTF(kPackage));
    jstring key = env->NewStringUTF(kKey);
    const jsize n = static_cast<jsize>(state.range(0));
    // A new Java byte array is zero-filled, so every call encrypts the same n zero bytes.
    jbyteArray data = env->NewByteArray(n);
    for (auto _ : state) {
        jobject r = env->CallStaticObjectMethod(engine, encrypt, context, data, key);
        // Each result is freed at once, so long runs do not pile refs into the 16-slot frame.
        if (r != nullptr) env->DeleteLocalRef(r);
    }
    // Exceptions are checked once after the loop, so a throw in any iteration marks the whole run.
    if (vitest::checkAndClearException(env)) state.SkipWithError("encrypt threw");
    env->PopLocalFrame(nullptr);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_KrypEngineEncryptJni)->Arg(4 << 10)->Arg(1 << 20);

}  // namespace

int main(int argc, char** argv) {
    // The VM must be up before any JNI benchmark runs; if it fails, the program exits with 1.
    if (!vitest::startVm()) {
        std::fprintf(stderr, "cannot start the Java VM\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    // Unknown flags end the program with 1 instead of being ignored.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
