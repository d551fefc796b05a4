// The voice queue's hand-off, beside its peer in the same run:
//
//   BM_VoiceQueueLatency  1,000 prompts queued one at a time, each timed from
//                         Speak to the speaker's call on the voice thread;
//                         counters give the median and the worst (us)
//   BM_CondVarHandOff     the same 1,000 hand-offs between two threads by a
//                         bare mutex and condition variable
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "VoiceControl.h"
#include "vos/VTime.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 1000;

// Sorts the samples in place and reads the median as the element at index size/2, so 1,000 samples
// give index 500, the upper of the two middle values. Callers pass at least one sample, since an
// empty vector has no element to read.
void Report(benchmark::State& state, std::vector<double>& micros) {
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["worst_us"] = micros.back();
}

// Stamps the moment the voice thread hands it a prompt.
class StampSpeaker : public CVoiceSpeak {
public:
    // Runs on the voice thread. It stores the stamp before raising the flag. With both atomics
    // sequentially consistent, a reader that sees m_spoken true also sees this m_at.
    int Speak(const unsigned short*, unsigned int) override {
        m_at.store(Clock::now().time_since_epoch().count());
        m_spoken.store(true);
        return 0;
    }
    std::atomic<bool> m_spoken{false};
    // Holds a raw steady_clock tick count, because an atomic time_point is not used; the reader
    // turns it back into a time_point on the same clock.
    std::atomic<Clock::rep> m_at{0};
};

// Only one prompt is ever in the queue, because each round waits for the speaker's stamp before
// the next Speak. Each sample is therefore the queue's hand-off alone: enqueue, wake-up and
// dispatch.
void BM_VoiceQueueLatency(benchmark::State& state) {
    static const unsigned short kText[] = {0x524D, 0x65B9, 0x76F4, 0x884C, 0};  // 前方直行
    std::vector<double> micros;
    for (auto _ : state) {
        auto* voice = static_cast<CVoiceControl*>(CVoiceIF::Create(nullptr));
        if (voice == nullptr) std::abort();
        StampSpeaker speaker;
        voice->SetSpeakMode(VC_MODE_WAVE);
        // Keeps the control's own wave speaker so it can be put back before Release. The control
        // is then not left holding the stack-local StampSpeaker, which dies at the end of the
        // iteration.
        CVoiceSpeak* own = voice->SwapSpeaker(VC_MODE_WAVE, &speaker);
        voice->Start();
        for (int i = 0; i < kRounds; ++i) {
            // Clears the flag before Speak so that the spin below can only end on this round's
            // stamp, not the previous one.
            speaker.m_spoken.store(false);
            const Clock::time_point start = Clock::now();
            voice->Speak(5, V_GetTickCount(), kText, 4);
            while (!speaker.m_spoken.load()) std::this_thread::yield();
            const Clock::time_point at{Clock::duration(speaker.m_at.load())};
            micros.push_back(std::chrono::duration<double, std::micro>(at - start).count());
        }
        voice->Stop();
        voice->SwapSpeaker(VC_MODE_WAVE, own);
        CVoiceIF::Release(voice);
    }
    Report(state, micros);
    state.SetItemsProcessed(static_cast<int64_t>(micros.size()));
}
// Iterations(1) because one iteration already times 1,000 hand-offs. Real time, because the main
// thread spends the wait yielding rather than on CPU.
BENCHMARK(BM_VoiceQueueLatency)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CondVarHandOff(benchmark::State& state) {
    std::vector<double> micros;
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable wake;
        // pending and stop are read and written only under the mutex. done and at are atomics
        // because the main thread reads them outside the lock while it spins.
        bool pending = false, stop = false;
        std::atomic<bool> done{false};
        std::atomic<Clock::rep> at{0};
        std::thread consumer([&] {
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                // The predicate covers spurious wake-ups and a notify sent before the consumer
                // reached wait. The lock is held at all other times, so a set pending cannot be
                // missed.
                wake.wait(lock, [&] { return pending || stop; });
                if (stop) return;
                pending = false;
                at.store(Clock::now().time_since_epoch().count());
                done.store(true);
            }
        });
        for (int i = 0; i < kRounds; ++i) {
            done.store(false);
            const Clock::time_point start = Clock::now();
            {
                std::lock_guard<std::mutex> lock(mutex);
                // Setting pending under the lock orders it against the consumer's predicate check.
                // The notify comes after the lock is released, so the woken thread does not block
                // at once on the mutex.
                pending = true;
            }
            wake.notify_one();
            while (!done.load()) std::this_thread::yield();
            const Clock::time_point stamp{Clock::duration(at.load())};
            micros.push_back(std::chrono::duration<double, std::micro>(stamp - start).count());
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            // stop is set under the same lock and then notified, so the consumer's wait returns
            // and it exits. join then returns before the locals it captures by reference go out of
            // scope.
            stop = true;
        }
        wake.notify_one();
        consumer.join();
    }
    Report(state, micros);
    state.SetItemsProcessed(static_cast<int64_t>(micros.size()));
}
BENCHMARK(BM_CondVarHandOff)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
