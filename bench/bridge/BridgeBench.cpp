// Posted messages through the VM: PostMessage on a native thread, the Java
// queue of com.tamsu.vi.VMsg, its pump thread, OnUserCommand and the
// observer. The peer carries the same messages between native threads
// through a mutex-and-condition queue to a native pump that dispatches them
// the same way, so the ratio is the price of the Java road.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "JvmEnvironment.h"
#include "vos/JVMContainer.h"
#include "vos/VMsg.h"
#include "vos/VVos.h"

using namespace _tamsu_vi;

namespace {

const unsigned kMessage = 900;

// Counts the messages that reached it.
class CountingObserver : public CVMsgObserver {
public:
    int Update(unsigned, unsigned, int) override {
        seen.fetch_add(1, std::memory_order_release);
        return 0;
    }
    std::atomic<long> seen{0};
};

CountingObserver g_observer;

void WaitUntilSeen(long n) {
    while (g_observer.seen.load(std::memory_order_acquire) < n) std::this_thread::yield();
}

// The native peer: a queue and a native thread that dispatches from it.
class NativePump {
public:
    void Start() {
        m_run = true;
        m_thread = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_lock);
            for (;;) {
                m_ready.wait(lock, [this] { return !m_queue.empty() || !m_run; });
                if (m_queue.empty()) return;
                Msg m = m_queue.front();
                m_queue.pop_front();
                lock.unlock();
                DispatchVMsgToObservers(m.id, m.wParam, m.lParam);
                lock.lock();
            }
        });
    }
    void Stop() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_run = false;
        }
        m_ready.notify_one();
        m_thread.join();
    }
    void Post(unsigned id, unsigned wParam, int lParam) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_queue.push_back({id, wParam, lParam});
        }
        m_ready.notify_one();
    }

private:
    struct Msg {
        unsigned id, wParam;
        int lParam;
    };
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<Msg> m_queue;
    bool m_run = false;
    std::thread m_thread;
};

void CallVMsg(const char* method) {
    JNIEnv* env = vitest::env();
    jclass cls = env->FindClass("com/tamsu/vi/VMsg");
    env->CallStaticVoidMethod(cls, env->GetStaticMethodID(cls, method, "()V"));
    env->DeleteLocalRef(cls);
}

// Round trip from a thread attached to the VM for its life (the engine's own
// threads once they have used a bridge).
void BM_RoundTrip_Java_AttachedThread(benchmark::State& state) {
    CallVMsg("startPump");
    long n = g_observer.seen.load();
    for (auto _ : state) {
        CVMsg::PostMessage(kMessage, 1, 2);
        WaitUntilSeen(++n);
    }
    CallVMsg("stopPump");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RoundTrip_Java_AttachedThread)->UseRealTime();

// Round trip from a plain native thread, which the post attaches to the VM
// and detaches again.
void BM_RoundTrip_Java_PlainThread(benchmark::State& state) {
    CallVMsg("startPump");
    long n = g_observer.seen.load();
    for (auto _ : state) {
        double seconds = 0;
        std::thread poster([&] {
            auto t0 = std::chrono::steady_clock::now();
            CVMsg::PostMessage(kMessage, 1, 2);
            WaitUntilSeen(n + 1);
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        });
        poster.join();
        ++n;
        state.SetIterationTime(seconds);
    }
    CallVMsg("stopPump");
}
BENCHMARK(BM_RoundTrip_Java_PlainThread)->UseManualTime();

void BM_RoundTrip_NativePeer(benchmark::State& state) {
    NativePump pump;
    pump.Start();
    long n = g_observer.seen.load();
    for (auto _ : state) {
        pump.Post(kMessage, 1, 2);
        WaitUntilSeen(++n);
    }
    pump.Stop();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RoundTrip_NativePeer)->UseRealTime();

const int kBatch = 1000;

// Messages per second through the pump: a batch posted back to back, then
// waited for.
void BM_Throughput_Java(benchmark::State& state) {
    CallVMsg("startPump");
    long n = g_observer.seen.load();
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) CVMsg::PostMessage(kMessage, i, i);
        n += kBatch;
        WaitUntilSeen(n);
    }
    CallVMsg("stopPump");
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Throughput_Java)->UseRealTime();

void BM_Throughput_NativePeer(benchmark::State& state) {
    NativePump pump;
    pump.Start();
    long n = g_observer.seen.load();
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) pump.Post(kMessage, i, i);
        n += kBatch;
        WaitUntilSeen(n);
    }
    pump.Stop();
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Throughput_NativePeer)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (!vitest::startVm() || !vitest::loadLibrary("vivos")) {
        std::fprintf(stderr, "the Java VM or libvivos did not start\n");
        return 1;
    }
    JVMContainer::InitVM(vitest::vm());
    _VosEnv_t env{};
    if (!CVVos::GlobalInit(env) || !CVMsg::AttachMsgObserver(kMessage, &g_observer)) {
        std::fprintf(stderr, "the base layer did not start\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CVMsg::DetachAllMsgsObserver(&g_observer);
    CVVos::GlobalUnInit();
    return 0;
}
