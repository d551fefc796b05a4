// Messages through the real VM: posting from native threads, the Java queue,
// delivery by the pump, registration rules, dispatch while observers change
// the list, the reference-counted start, and the VM holder.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BridgeTestSupport.h"
#include "JvmEnvironment.h"
#include "PostedMessages.h"
#include "VMsgRecord.h"
#include "vos/JVMContainer.h"
#include "vos/VMsg.h"
#include "vos/VTimer.h"
#include "vos/VVos.h"

using namespace _tamsu_vi;
using Queue = vitest::PostedMessages;

namespace {

// One recorded call: the observer's name, the three message values and the thread it ran on, so
// tests can check call order and thread.
struct Delivery {
    std::string who;
    unsigned id;
    unsigned wParam;
    int lParam;
    pthread_t thread;
};

// Records every message it gets into a shared log and answers a set value.
class LogObserver : public CVMsgObserver {
public:
    LogObserver(const char* name, std::vector<Delivery>* log, int answer = 0)
        : m_name(name), m_log(log), m_answer(answer) {}
    // Answers m_answer; an answer of 1 ends the dispatch before the remaining observers, as the
    // first test shows.
    int Update(unsigned id, unsigned wParam, int lParam) override {
        m_log->push_back({m_name, id, wParam, lParam, pthread_self()});
        return m_answer;
    }

private:
    std::string m_name;
    std::vector<Delivery>* m_log;
    int m_answer;
};

// Reduces a log to the observer names in the order they were called.
std::vector<std::string> Who(const std::vector<Delivery>& log) {
    std::vector<std::string> out;
    for (const Delivery& d : log) out.push_back(d.who);
    return out;
}

class MsgTest : public ::testing::Test {
protected:
    // Starts the counted base layer and empties the Java-side queue, so each test begins with no
    // posted messages.
    void SetUp() override {
        ASSERT_TRUE(bridgetest::EnsureBridge());
        _VosEnv_t env{};
        ASSERT_EQ(1, CVVos::GlobalInit(env));
        Queue::Clear();
    }
    void TearDown() override {
        // Observers here are locals of each test, so clearing the list keeps a later test from
        // calling objects that no longer exist.
        CVMsg::RemoveAllMsgObserver();
        // Balances SetUp; a test that stopped the layer itself leaves the
        // count at 0, where a stop does nothing.
        CVVos::GlobalUnInit();
        Queue::Clear();
    }
    std::vector<Delivery> log;
};

TEST_F(MsgTest, PostedFromNativeThreadReachesJavaAndComesBackOnThePumpThread) {
    // Observers are called in attach order: A for id 100, B for every id, then C for id 100; B's
    // answer of 1 ends the dispatch before C.
    LogObserver a("A", &log), b("B", &log, 1), c("C", &log);
    ASSERT_EQ(1, CVMsg::AttachMsgObserver(100, &a));
    ASSERT_EQ(1, CVMsg::AttachAllMsgsObserver(&b));
    ASSERT_EQ(1, CVMsg::AttachMsgObserver(100, &c));

    int posted = -1;
    bool detachedAfterPost = false;
    pthread_t poster{};
    // Posts from a thread the VM has never seen: PostMessage has to attach it for the JNI call and
    // detach it again, which GetEnv answering JNI_EDETACHED confirms.
    std::thread t([&] {
        poster = pthread_self();
        posted = CVMsg::PostMessage(100, 7, -3);
        // The post attached this plain thread for the call only.
        JNIEnv* env = nullptr;
        detachedAfterPost = vitest::vm()->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) == JNI_EDETACHED;
    });
    t.join();
    EXPECT_EQ(1, posted);
    EXPECT_TRUE(detachedAfterPost);
    EXPECT_TRUE(log.empty()) << "posting delivers nothing by itself";
    // The queue holds the id, wParam and lParam as the three ints handed to Java.
    EXPECT_EQ((std::vector<int>{100, 7, -3}), Queue::Peek());
    EXPECT_EQ(1, Queue::Size());

    // PumpOne takes one message from the Java queue and hands it to native dispatch on this
    // thread, so observers run here and not on the poster.
    ASSERT_TRUE(Queue::PumpOne(5000));
    ASSERT_EQ((std::vector<std::string>{"A", "B"}), Who(log)) << "B answers 1, so C is not called";
    for (const Delivery& d : log) {
        EXPECT_EQ(100u, d.id);
        EXPECT_EQ(7u, d.wParam);
        EXPECT_EQ(-3, d.lParam);
        EXPECT_TRUE(pthread_equal(d.thread, pthread_self())) << "observers run on the pump's thread";
        EXPECT_FALSE(pthread_equal(d.thread, poster));
    }

    log.clear();
    // No observer is attached for id 101 itself, so only the all-messages observer B gets it.
    ASSERT_EQ(1, CVMsg::PostMessage(101, 1, 2));
    ASSERT_TRUE(Queue::PumpOne(5000));
    EXPECT_EQ((std::vector<std::string>{"B"}), Who(log));
}

TEST_F(MsgTest, ReservedIdsAreNeitherPostedNorDelivered) {
    LogObserver all("all", &log);
    ASSERT_EQ(1, CVMsg::AttachAllMsgsObserver(&all));
    // Ids 0, 5 and 16 are refused with 0 by both PostMessage and SendMessage; nothing reaches the
    // queue or the observer. 16 is also the id stored for all-messages pairs (see
    // RegistrationRules).
    for (unsigned id : {0u, 5u, 16u}) {
        EXPECT_EQ(0, CVMsg::PostMessage(id, 1, 1)) << id;
        EXPECT_EQ(0, CVMsg::SendMessage(id, 1, 1)) << id;
    }
    EXPECT_EQ(0, Queue::Size());
    EXPECT_TRUE(log.empty());

    // Java handing back a reserved id is ignored as well.
    JNIEnv* env = vitest::env();
    jclass cls = bridgetest::Class("com/tamsu/vi/VMsg");
    // Posts id 5 through the Java postMessage directly, past the native check; the pump delivers
    // it, but native dispatch drops it.
    env->CallStaticVoidMethod(cls, env->GetStaticMethodID(cls, "postMessage", "(III)V"), 5, 1, 1);
    ASSERT_TRUE(Queue::PumpOne(5000));
    EXPECT_TRUE(log.empty());
}

TEST_F(MsgTest, IdsAboveTheSignedRangeSurviveTheTripThroughJava) {
    LogObserver o("o", &log);
    // wParam 0xFFFFFFFF and lParam -1 also travel as Java ints, and each must come back bit for
    // bit.
    const unsigned id = 0xFF300004u;  // negative as a Java int
    ASSERT_EQ(1, CVMsg::AttachMsgObserver(id, &o));
    ASSERT_EQ(1, CVMsg::PostMessage(id, 0xFFFFFFFFu, -1));
    ASSERT_TRUE(Queue::PumpOne(5000));
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(id, log[0].id);
    EXPECT_EQ(0xFFFFFFFFu, log[0].wParam);
    EXPECT_EQ(-1, log[0].lParam);
}

TEST_F(MsgTest, RegistrationRules) {
    LogObserver o("o", &log), x("x", &log);
    // Refused with 0: a null observer, the ids 16 and 3 as plain ids, and the same observer
    // attached twice to one id.
    EXPECT_EQ(0, CVMsg::AttachMsgObserver(100, nullptr));
    EXPECT_EQ(0, CVMsg::AttachMsgObserver(16, &o));
    EXPECT_EQ(0, CVMsg::AttachMsgObserver(3, &o));
    EXPECT_EQ(1, CVMsg::AttachMsgObserver(100, &o));
    EXPECT_EQ(0, CVMsg::AttachMsgObserver(100, &o)) << "the same observer twice";
    EXPECT_EQ(1, CVMsg::AttachMsgObserver(100, &x));
    EXPECT_EQ(1, CVMsg::AttachMsgObserver(200, &o));

    // Every registration of o becomes one all-messages pair at the end.
    EXPECT_EQ(1, CVMsg::AttachAllMsgsObserver(&o));
    // Reads the internal list: attaching o for every message removed its pairs for 100 and 200 and
    // appended one pair with id 16, leaving x first and o second.
    const CVArray<_VMsgCmdIDObserverPair_t>& pairs = CVMsg::m_hMsg->observers;
    ASSERT_EQ(2, pairs.GetSize());
    EXPECT_EQ(&x, pairs[0].observer);
    EXPECT_EQ(&o, pairs[1].observer);
    EXPECT_EQ(16u, pairs[1].id);
    EXPECT_EQ(0, CVMsg::AttachMsgObserver(100, &o)) << "o already gets every message";

    // Detaching one id leaves the all-messages pair alone.
    EXPECT_EQ(0, CVMsg::DetachMsgObserver(100, &o));
    EXPECT_EQ(0, CVMsg::DetachMsgObserver(16, &o));
    // Detaching o from 100 or from 16 answered 0, because only DetachAllMsgsObserver removes the
    // all-messages pair, so o still gets id 300; SendMessage delivers at once and answers 1
    // because an observer was called.
    EXPECT_EQ(1, CVMsg::SendMessage(300, 0, 0));
    EXPECT_EQ((std::vector<std::string>{"o"}), Who(log));

    EXPECT_EQ(1, CVMsg::DetachMsgObserver(100, &x));
    EXPECT_EQ(0, CVMsg::DetachMsgObserver(100, &x));
    EXPECT_EQ(1, CVMsg::DetachAllMsgsObserver(&o));
    EXPECT_EQ(0, CVMsg::DetachAllMsgsObserver(&o));
    // With x and o both gone, no observer takes 300, so SendMessage answers 0.
    EXPECT_EQ(0, CVMsg::SendMessage(300, 0, 0)) << "nobody left to call";
}

// Observers that change the list while a message is being delivered.
class ActingObserver : public CVMsgObserver {
public:
    // Like LogObserver, but it runs an action after logging, so a test can change the list from
    // inside Update; it always answers 0, so the dispatch continues.
    ActingObserver(const char* name, std::vector<Delivery>* log, std::function<void()> act)
        : m_name(name), m_log(log), m_act(std::move(act)) {}
    int Update(unsigned id, unsigned wParam, int lParam) override {
        m_log->push_back({m_name, id, wParam, lParam, pthread_self()});
        if (m_act) m_act();
        return 0;
    }

private:
    std::string m_name;
    std::vector<Delivery>* m_log;
    std::function<void()> m_act;
};

TEST_F(MsgTest, ObserverDetachingItselfDoesNotMakeTheNextOneBeSkipped) {
    ActingObserver* self = nullptr;
    // The lambda reads self only when it runs, which is after self has been set to &s.
    ActingObserver s("S", &log, [&] { CVMsg::DetachAllMsgsObserver(self); });
    self = &s;
    LogObserver t("T", &log), u("U", &log);
    CVMsg::AttachAllMsgsObserver(&s);
    CVMsg::AttachAllMsgsObserver(&t);
    CVMsg::AttachMsgObserver(500, &u);
    // S removes its own pair during the dispatch; T, next in the list, must still be called, then
    // U. The second send shows S is gone.
    EXPECT_EQ(1, CVMsg::SendMessage(500, 0, 0));
    EXPECT_EQ((std::vector<std::string>{"S", "T", "U"}), Who(log));
    log.clear();
    CVMsg::SendMessage(500, 0, 0);
    EXPECT_EQ((std::vector<std::string>{"T", "U"}), Who(log));
}

// Attach order is killer, later, last; killer detaches and deletes later before its turn, so the
// dispatch must see the removal and go straight on to last.
TEST_F(MsgTest, ObserverFreeingALaterObserverIsNeverCalledAgain) {
    // The freed observer lives on the heap so that a call to it would be a
    // use after free, which the sanitizer build reports.
    LogObserver* later = new LogObserver("later", &log);
    ActingObserver killer("killer", &log, [&] {
        CVMsg::DetachAllMsgsObserver(later);
        delete later;
        later = nullptr;
    });
    LogObserver last("last", &log);
    CVMsg::AttachAllMsgsObserver(&killer);
    CVMsg::AttachAllMsgsObserver(later);
    CVMsg::AttachAllMsgsObserver(&last);
    CVMsg::SendMessage(500, 0, 0);
    EXPECT_EQ((std::vector<std::string>{"killer", "last"}), Who(log));
}

TEST_F(MsgTest, RemovingEveryObserverInsideUpdateEndsTheDispatch) {
    // Clearing the whole list inside Update ends the dispatch with no further calls; the send
    // still answers 1 because wiper was called.
    ActingObserver wiper("wiper", &log, [] { CVMsg::RemoveAllMsgObserver(); });
    LogObserver after("after", &log);
    CVMsg::AttachAllMsgsObserver(&wiper);
    CVMsg::AttachAllMsgsObserver(&after);
    EXPECT_EQ(1, CVMsg::SendMessage(500, 0, 0));
    EXPECT_EQ((std::vector<std::string>{"wiper"}), Who(log));
    EXPECT_EQ(0, CVMsg::m_hMsg->observers.GetSize());
}

TEST_F(MsgTest, ObserverAttachedDuringDispatchGetsOnlyLaterMessages) {
    LogObserver newcomer("new", &log);
    // host attaches newcomer during the first send; newcomer is not called for that message, but
    // for the next one it is, after host.
    ActingObserver host("host", &log, [&] { CVMsg::AttachMsgObserver(500, &newcomer); });
    CVMsg::AttachMsgObserver(500, &host);
    CVMsg::SendMessage(500, 0, 0);
    EXPECT_EQ((std::vector<std::string>{"host"}), Who(log));
    log.clear();
    CVMsg::SendMessage(500, 0, 0);
    EXPECT_EQ((std::vector<std::string>{"host", "new"}), Who(log));
}

TEST_F(MsgTest, NestedSendInsideUpdateKeepsTheOuterDispatchIntact) {
    // inner is attached for 500 after outer; the nested send of 600 runs remover, which detaches
    // and deletes inner before the outer dispatch reaches it, so the outer dispatch must end
    // without calling inner.
    LogObserver* inner = new LogObserver("inner", &log);
    ActingObserver outer("outer", &log, [&] {
        // A nested message whose observer detaches and frees the pair after
        // the outer one.
        CVMsg::SendMessage(600, 0, 0);
    });
    ActingObserver remover("remover", &log, [&] {
        CVMsg::DetachAllMsgsObserver(inner);
        delete inner;
        inner = nullptr;
    });
    CVMsg::AttachMsgObserver(500, &outer);
    CVMsg::AttachMsgObserver(600, &remover);
    CVMsg::AttachMsgObserver(500, inner);
    CVMsg::SendMessage(500, 0, 0);
    EXPECT_EQ((std::vector<std::string>{"outer", "remover"}), Who(log));
}

TEST_F(MsgTest, StartIsCountedAndTheLastStopEndsPosting) {
    // SetUp has already started once, so this start raises the count to 2, and one stop leaves
    // posting working.
    _VosEnv_t env{};
    ASSERT_EQ(1, CVVos::GlobalInit(env));  // second start
    CVVos::GlobalUnInit();                 // first stop: still started
    EXPECT_EQ(1, CVMsg::PostMessage(100, 1, 1));
    EXPECT_EQ((std::vector<int>{100, 1, 1}), Queue::Poll(5000));

    // The last stop frees the message object, so posting and attaching answer 0 and nothing
    // reaches the queue.
    CVVos::GlobalUnInit();  // the last stop
    EXPECT_EQ(nullptr, CVMsg::m_hMsg);
    EXPECT_EQ(0, CVMsg::PostMessage(100, 1, 1));
    EXPECT_EQ(0, Queue::Size());
    LogObserver o("o", &log);
    EXPECT_EQ(0, CVMsg::AttachMsgObserver(100, &o));

    // Stops beyond the starts change nothing; a new start works again.
    CVVos::GlobalUnInit();
    // An extra stop at count 0 leaves the counter at 0, and the next start brings it to 1.
    EXPECT_EQ(0u, CVVos::m_ulRefCnt);
    ASSERT_EQ(1, CVVos::GlobalInit(env));
    EXPECT_EQ(1u, CVVos::m_ulRefCnt);
    EXPECT_EQ(1, CVMsg::PostMessage(100, 2, 2));
    EXPECT_EQ((std::vector<int>{100, 2, 2}), Queue::Poll(5000));
}

TEST_F(MsgTest, PumpThreadDeliversMessagesPostedFromManyThreads) {
    // Atomic because the pump calls the observer on its own Java thread while this thread polls
    // the count.
    std::atomic<int> seen{0};
    struct Counter : CVMsgObserver {
        std::atomic<int>* seen;
        int Update(unsigned, unsigned, int) override {
            seen->fetch_add(1);
            return 0;
        }
    } counter;
    counter.seen = &seen;
    CVMsg::AttachMsgObserver(700, &counter);
    JNIEnv* env = vitest::env();
    jclass cls = bridgetest::Class("com/tamsu/vi/VMsg");
    // startPump delivers on a Java thread of its own, so nothing here pumps; four threads post 50
    // messages each, and all 200 must be accepted and, within 10 seconds, delivered.
    env->CallStaticVoidMethod(cls, env->GetStaticMethodID(cls, "startPump", "()V"));
    std::vector<std::thread> posters;
    std::atomic<int> accepted{0};
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < 50; ++i) accepted += CVMsg::PostMessage(700, i, i);
        });
    }
    for (std::thread& t : posters) t.join();
    EXPECT_EQ(200, accepted.load());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 5 ms for up to 10 seconds instead of sleeping a fixed time; the pump is stopped
    // before the final count is checked.
    while (seen.load() < 200 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    env->CallStaticVoidMethod(cls, env->GetStaticMethodID(cls, "stopPump", "()V"));
    ASSERT_FALSE(vitest::checkAndClearException(env));
    EXPECT_EQ(200, seen.load());
}

TEST_F(MsgTest, TimerWithoutCallbackPostsMessage17ThroughJava) {
    // Shortens the timer's pass interval for this test; 100 is put back at the end.
    CVTimer::s_uPassInterval = 10;
    LogObserver o("timer", &log);
    ASSERT_EQ(1, CVMsg::AttachMsgObserver(17, &o));
    // Timer id 9 with no callback and data 42: the firing is posted as message 17, with the timer
    // id as wParam and the data as lParam, and SetTimer answers 0 here.
    ASSERT_EQ(0, CVTimer::SetTimer(9, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(42)), 30, 0, 1));
    // Posted from the timer thread, a plain native thread.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Queue::Size() == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ((std::vector<int>{17, 9, 42}), Queue::Peek());
    ASSERT_TRUE(Queue::PumpOne(5000));
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(17u, log[0].id);
    EXPECT_EQ(9u, log[0].wParam);
    EXPECT_EQ(42, log[0].lParam);
    // One firing, then the slot is free and the thread ends.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int running = 1;
    while (running && std::chrono::steady_clock::now() < deadline) {
        // s_bRunning is read under s_ListMutex because it is shared with the timer thread; the
        // loop waits for that thread to end after its single firing.
        CVTimer::s_ListMutex.Lock();
        running = CVTimer::s_bRunning;
        CVTimer::s_ListMutex.Unlock();
        if (running) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(0, running);
    EXPECT_EQ(0, CVTimer::s_iSize);
    EXPECT_EQ(0, Queue::Size());
    CVTimer::s_uPassInterval = 100;
}

// ---- the VM holder

TEST(JvmContainerTest, FirstVmWins) {
    // The bridge has already stored the test VM, so a later InitVM with a different pointer is
    // ignored and GetJVM still returns the first.
    ASSERT_TRUE(bridgetest::EnsureBridge());
    JVMContainer::InitVM(reinterpret_cast<JavaVM*>(0x1000));
    EXPECT_EQ(vitest::vm(), JVMContainer::GetJVM());
}

TEST(JvmContainerTest, NativeThreadStaysAttachedWhileItLivesAndIsDetachedAtItsEnd) {
    ASSERT_TRUE(bridgetest::EnsureBridge());
    JNIEnv* testEnv = vitest::env();
    jobject javaThread = nullptr;
    bool sameEnvTwice = false;
    bool attachedAfterCall = false;
    // GetEnvironment attaches this new native thread and returns the same env on a second call;
    // the thread is still attached after the call, and a global reference to its Java Thread lets
    // the test watch it end.
    std::thread t([&] {
        JNIEnv* env = nullptr;
        JVMContainer::GetEnvironment(&env);
        ASSERT_NE(nullptr, env);
        JNIEnv* again = nullptr;
        JVMContainer::GetEnvironment(&again);
        sameEnvTwice = again == env;
        JNIEnv* probe = nullptr;
        attachedAfterCall = vitest::vm()->GetEnv(reinterpret_cast<void**>(&probe), JNI_VERSION_1_4) == JNI_OK;
        jclass threadClass = env->FindClass("java/lang/Thread");
        jmethodID current = env->GetStaticMethodID(threadClass, "currentThread", "()Ljava/lang/Thread;");
        jobject self = env->CallStaticObjectMethod(threadClass, current);
        javaThread = env->NewGlobalRef(self);
        env->DeleteLocalRef(self);
        env->DeleteLocalRef(threadClass);
    });
    t.join();
    EXPECT_TRUE(sameEnvTwice);
    EXPECT_TRUE(attachedAfterCall);
    ASSERT_NE(nullptr, javaThread);
    // Once detached, the VM considers the thread's Java face terminated.
    jclass threadClass = testEnv->FindClass("java/lang/Thread");
    jmethodID isAlive = testEnv->GetMethodID(threadClass, "isAlive", "()Z");
    bool alive = true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (alive && std::chrono::steady_clock::now() < deadline) {
        alive = testEnv->CallBooleanMethod(javaThread, isAlive) == JNI_TRUE;
        if (alive) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(alive);
    testEnv->DeleteGlobalRef(javaThread);
    testEnv->DeleteLocalRef(threadClass);
}

TEST(JvmContainerTest, JavaThreadsAreUsedAsTheyAreAndNeverDetached) {
    ASSERT_TRUE(bridgetest::EnsureBridge());
    // On a thread that is already attached, GetEnvironment returns the existing env.
    JNIEnv* before = vitest::env();
    JNIEnv* env = nullptr;
    JVMContainer::GetEnvironment(&env);
    EXPECT_EQ(before, env);

    // A Java thread that reaches the holder through an observer keeps
    // running Java afterwards and ends normally.
    _VosEnv_t vosEnv{};
    ASSERT_EQ(1, CVVos::GlobalInit(vosEnv));
    std::atomic<int> calls{0};
    std::atomic<bool> gotEnv{false};
    // Calls GetEnvironment from the pump's Java thread; it must get an env, and the pump must
    // still deliver the second message and stop with no exception pending.
    struct Probe : CVMsgObserver {
        std::atomic<int>* calls;
        std::atomic<bool>* gotEnv;
        int Update(unsigned, unsigned, int) override {
            JNIEnv* e = nullptr;
            JVMContainer::GetEnvironment(&e);
            if (e != nullptr) *gotEnv = true;
            ++*calls;
            return 0;
        }
    } probe;
    probe.calls = &calls;
    probe.gotEnv = &gotEnv;
    CVMsg::AttachMsgObserver(800, &probe);
    jclass cls = bridgetest::Class("com/tamsu/vi/VMsg");
    before->CallStaticVoidMethod(cls, before->GetStaticMethodID(cls, "startPump", "()V"));
    CVMsg::PostMessage(800, 0, 0);
    CVMsg::PostMessage(800, 0, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (calls.load() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    before->CallStaticVoidMethod(cls, before->GetStaticMethodID(cls, "stopPump", "()V"));
    EXPECT_FALSE(vitest::checkAndClearException(before));
    EXPECT_EQ(2, calls.load());
    EXPECT_TRUE(gotEnv.load());
    CVMsg::DetachAllMsgsObserver(&probe);
    CVVos::GlobalUnInit();
}

TEST(JniHelperTest, LookupsOfMissingMethodsAnswerNullAndLeaveNothingPending) {
    ASSERT_TRUE(bridgetest::EnsureBridge());
    JNIEnv* env = vitest::env();
    jclass cls = bridgetest::Class("com/tamsu/vi/VMsg");
    // The helper lookups answer null for a missing method, for a static method looked up as an
    // instance method, and for a null env or class, and in each case they leave no exception
    // pending.
    EXPECT_EQ(nullptr, GetStaticMethodID(env, cls, "noSuchMethod", "()V"));
    EXPECT_FALSE(env->ExceptionCheck());
    EXPECT_EQ(nullptr, GetMethodID(env, cls, "postMessage", "(III)V")) << "static, not instance";
    EXPECT_FALSE(env->ExceptionCheck());
    EXPECT_EQ(nullptr, GetMethodID(env, nullptr, "x", "()V"));
    EXPECT_EQ(nullptr, GetStaticMethodID(nullptr, cls, "x", "()V"));
    EXPECT_NE(nullptr, GetStaticMethodID(env, cls, "postMessage", "(III)V"));
}

TEST(JniHelperTest, JavaStringsCopyAllTheirUnits) {
    ASSERT_TRUE(bridgetest::EnsureBridge());
    JNIEnv* env = vitest::env();
    // The text holds characters outside ASCII and a U+0000 before "end"; n drops only the
    // terminating zero, so the copy must keep every unit past the embedded one.
    const char16_t text[] = u"gr\u00fc\u00dfe \u5730\u56fe\0end";
    const jsize n = static_cast<jsize>(sizeof text / sizeof text[0]) - 1;
    jstring js = env->NewString(reinterpret_cast<const jchar*>(text), n);
    CVString out("old");
    convertJStringToCVString(env, js, out);
    EXPECT_EQ(std::u16string(text, static_cast<size_t>(n)), bridgetest::Units(out));
    // A null jstring leaves the output empty rather than keeping "old".
    convertJStringToCVString(env, nullptr, out);
    EXPECT_TRUE(out.IsEmpty());
    env->DeleteLocalRef(js);
}

}  // namespace
