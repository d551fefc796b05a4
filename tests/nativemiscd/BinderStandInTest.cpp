// The binder stand-in: Parcel and String16 encoding, reference counting,
// and transactions that cross the Unix sockets between a client, the
// service manager and a serving process's thread pool.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <binder/Binder.h>
#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <binder/Parcel.h>
#include <binder/ProcessState.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "Runtime.h"
#include "ServiceManagerHost.h"
#include "TestSupport.h"
#include "Transport.h"

using android::IBinder;
using android::Parcel;
using android::sp;
using android::status_t;
using android::String16;

namespace {

// Copies the code units of a String16 into a std::u16string, so EXPECT_EQ can compare and print
// them; c_str and size give the units without the terminator.
std::u16string units(const String16& s) { return std::u16string(s.c_str(), s.size()); }

// ---- Parcel and String16 ----

TEST(ParcelTest, ValuesReadBackInOrderAndReadsStopAtTheEnd) {
    Parcel p;
    p.writeInt32(-7);
    p.writeString16(String16("abc"));  // odd length: padded
    p.writeInterfaceToken(String16("NativeMisc"));
    p.writeString16(String16(""));
    p.writeInt32(INT32_MAX);
    // Each value is written in whole 4-byte words, so the size stays a multiple of four even after
    // the padded strings.
    EXPECT_EQ(0u, p.dataSize() % 4);

    p.setDataPosition(0);
    String16 s;
    EXPECT_EQ(-7, p.readInt32());
    ASSERT_EQ(android::NO_ERROR, p.readString16(&s));
    EXPECT_EQ(u"abc", units(s));
    // The token written by writeInterfaceToken reads back as a match for the same name, and the
    // read moves past it.
    EXPECT_TRUE(p.enforceInterface(String16("NativeMisc")));
    ASSERT_EQ(android::NO_ERROR, p.readString16(&s));
    EXPECT_EQ(0u, s.size());
    int32_t v = 0;
    ASSERT_EQ(android::NO_ERROR, p.readInt32(&v));
    EXPECT_EQ(INT32_MAX, v);

    // Failed reads below must leave the position here, and readInt32 with no out-parameter answers
    // 0 instead of an error.
    const size_t end = p.dataPosition();
    EXPECT_EQ(android::NOT_ENOUGH_DATA, p.readInt32(&v));
    EXPECT_EQ(0, p.readInt32());
    EXPECT_EQ(end, p.dataPosition());
    p.setDataPosition(p.dataSize() + 100);  // beyond the end reads nothing
    EXPECT_EQ(android::NOT_ENOUGH_DATA, p.readInt32(&v));
    EXPECT_NE(android::NO_ERROR, p.readString16(&s));
}

// Each case fills a parcel with raw 32-bit words; a refused readString16 must return an error,
// leave the position at 0 and leave the target string holding keep, and enforceInterface must
// refuse the same words.
TEST(ParcelTest, MalformedStringsAreRefusedWithoutMoving) {
    struct Case {
        const char* name;
        std::vector<int32_t> words;
    };
    // Two UTF-16 units packed into one word, so a length of 2 is followed by its units and then
    // the end of the data, with no terminating zero unit.
    const char16_t noNul[2] = {u'a', u'b'};
    int32_t noNulWord;
    std::memcpy(&noNulWord, noNul, sizeof noNulWord);
    const Case cases[] = {
        {"negative length", {-1, 0}},
        {"length past the end", {1000, 0x00620061}},
        {"largest length", {INT32_MAX, 0}},
        {"units without their NUL", {2, noNulWord}},
        {"length only", {0}},
        {"truncated length", {}},
    };
    for (const Case& c : cases) {
        Parcel p;
        for (int32_t w : c.words) p.writeInt32(w);
        String16 s(u"keep", 4);
        EXPECT_NE(android::NO_ERROR, p.readString16(&s)) << c.name;
        EXPECT_EQ(0u, p.dataPosition()) << c.name;
        EXPECT_EQ(u"keep", units(s)) << c.name;
        p.setDataPosition(0);
        EXPECT_FALSE(p.enforceInterface(String16(""))) << c.name;
    }
}

// b has already read one word, so its position is 4; setData replaces the contents with a's bytes
// and rewinds to 0.
TEST(ParcelTest, SetDataCopiesAndRewinds) {
    Parcel a;
    a.writeInt32(1);
    a.writeInt32(2);
    Parcel b;
    b.writeInt32(99);
    b.readInt32();
    ASSERT_EQ(android::NO_ERROR, b.setData(a.data(), a.dataSize()));
    EXPECT_EQ(0u, b.dataPosition());
    EXPECT_EQ(1, b.readInt32());
    EXPECT_EQ(2, b.readInt32());
    // A null pointer with a nonzero length is refused with BAD_VALUE.
    EXPECT_EQ(android::BAD_VALUE, b.setData(nullptr, 4));
}

// Each case converts UTF-8 to UTF-16 units and back again; malformed input becomes U+FFFD, which
// encodes as the three bytes EF BF BD.
TEST(String16Test, ConvertsUtf8BothWays) {
    struct Case {
        const char* utf8;
        std::u16string units;
        const char* back;  // toUtf8 of the result
    };
    const Case cases[] = {
        {"NativeMisc", u"NativeMisc", "NativeMisc"}, {"\xC3\xA9", u"\u00E9", "\xC3\xA9"},
        {"\xE2\x82\xAC", u"\u20AC", "\xE2\x82\xAC"}, {"\xF0\x9F\x98\x80", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"a\xC3", u"a\uFFFD", "a\xEF\xBF\xBD"},       // cut short
        {"\xC0\x80x", u"\uFFFDx", "\xEF\xBF\xBDx"},   // overlong
        {"\xED\xA0\x80", u"\uFFFD", "\xEF\xBF\xBD"},  // encoded surrogate
        {"\xFF", u"\uFFFD", "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        String16 s(c.utf8);
        EXPECT_EQ(c.units, units(s)) << c.utf8;
        EXPECT_EQ(std::string(c.back), s.toUtf8()) << c.utf8;
    }
    EXPECT_EQ(0u, String16(static_cast<const char*>(nullptr)).size());
    // A high surrogate followed by an ordinary unit is unpaired, so it turns into one U+FFFD and
    // the x stays as it is.
    const char16_t lone[] = {0xD800, u'x'};
    EXPECT_EQ("\xEF\xBF\xBDx", String16(lone, 2).toUtf8());
}

// ---- References ----

class Counted : public virtual android::RefBase {
public:
    explicit Counted(bool* gone) : mGone(gone) {}

protected:
    // The destructor is protected, so the object goes away only through its last strong reference;
    // it then sets the flag the test reads.
    ~Counted() override { *mGone = true; }

private:
    bool* mGone;
};

// Counted derives virtually from RefBase, so this class holds a single RefBase that is shared with
// BBinder, and every sp to any of its bases counts on the same number.
class CountedBinder : public android::BBinder, public Counted {
public:
    explicit CountedBinder(bool* gone) : Counted(gone) {}
};

TEST(RefBaseTest, TheLastStrongPointerDeletesTheObject) {
    bool gone = false;
    {
        sp<CountedBinder> a = new CountedBinder(&gone);
        EXPECT_EQ(1, a->getStrongCount());
        sp<IBinder> asBinder = a;  // one count shared by every base
        sp<Counted> asCounted = a;
        EXPECT_EQ(3, a->getStrongCount());
        // Moving hands the reference over without adding one: the source becomes null and the
        // count stays at 3.
        sp<IBinder> moved = std::move(asBinder);
        EXPECT_TRUE(asBinder == nullptr);
        EXPECT_EQ(3, a->getStrongCount());
        // clear and assigning nullptr each drop one reference, so 3 becomes 1 and the object
        // survives until a leaves scope.
        asCounted.clear();
        moved = nullptr;
        EXPECT_EQ(1, a->getStrongCount());
        EXPECT_FALSE(gone);
    }
    EXPECT_TRUE(gone);
}

// ---- Transactions across the sockets ----

// Answers code 1 with its argument plus one; code 2 only once two calls
// are inside at the same time; code 3 with PERMISSION_DENIED.
class EchoBinder : public android::BBinder {
public:
    // gone may be null, and then destruction is not reported.
    explicit EchoBinder(std::atomic<bool>* gone = nullptr) : mGone(gone) {}

protected:
    ~EchoBinder() override {
        if (mGone) *mGone = true;
    }

    status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) override {
        switch (code) {
            case 1:
                // The flags are echoed back as well, so callers can check that they crossed the
                // socket (echo sends 0x10).
                reply->writeInt32(data.readInt32() + 1);
                reply->writeInt32(static_cast<int32_t>(flags));
                return android::NO_ERROR;
            case 2: {
                // Each call raises mInside under the lock and waits up to 20 seconds for a second
                // one; if calls were served one after another, the first would time out and answer
                // 0, so two answers of 1 show that two threads were inside at once.
                std::unique_lock<std::mutex> lock(mLock);
                ++mInside;
                mArrived.notify_all();
                bool met = mArrived.wait_for(lock, std::chrono::seconds(20), [this] { return mInside >= 2; });
                reply->writeInt32(met ? 1 : 0);
                return android::NO_ERROR;
            }
            case 3:
                return android::PERMISSION_DENIED;
            default:
                // Unknown codes fall through to BBinder, which the test expects to answer
                // UNKNOWN_TRANSACTION.
                return BBinder::onTransact(code, data, reply, flags);
        }
    }

private:
    std::atomic<bool>* mGone;
    std::mutex mLock;
    std::condition_variable mArrived;
    int mInside = 0;
};

class BinderTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        managerPath = folder.file("sm.sock");
        // The variable names the manager socket that this process's addService uses; tests change
        // it to make registration fail.
        env.set(android::vi_binder::kSocketEnv, managerPath);
        std::string error;
        ASSERT_TRUE(host.start(managerPath, &error)) << error;
        // run serves until requestStop, so it needs a thread of its own.
        hostThread = std::thread([this] { host.run(); });
    }

    void TearDown() override {
        android::ProcessState::self()->shutdownThreadPool();
        host.requestStop();
        // A std::thread that is still joinable when destroyed ends the program, so the host thread
        // is joined before the fixture's members go away.
        if (hostThread.joinable()) hostThread.join();
    }

    // Asks the service manager where name is served, as a remote client would.
    sp<IBinder> remote(const char* name) {
        // The request is a command word followed by the name; the answer is a status word, the
        // socket path and the object id.
        Parcel request;
        request.writeInt32(android::vi_binder::kCheckService);
        request.writeString16(String16(name));
        Parcel answer;
        if (android::vi_binder::roundTrip(managerPath, request, &answer) != android::NO_ERROR) {
            return nullptr;
        }
        String16 path;
        int32_t id = 0;
        // Any short or failed read gives null instead of a proxy with a bad path or id.
        if (answer.readInt32() != android::NO_ERROR || answer.readString16(&path) != android::NO_ERROR ||
            answer.readInt32(&id) != android::NO_ERROR) {
            return nullptr;
        }
        // Kept so tests can stat the socket, send raw bytes to it, or build proxies for other ids.
        servedAt = path.toUtf8();
        return new android::vi_binder::BpBinder(servedAt, id);
    }

    // Sends code 1 with flags 0x10; answer is written only on success, so callers see it unchanged
    // after a failure.
    static status_t echo(const sp<IBinder>& binder, int32_t value, int32_t* answer) {
        Parcel data;
        data.writeInt32(value);
        Parcel reply;
        status_t status = binder->transact(1, data, &reply, 0x10);
        if (status == android::NO_ERROR) {
            *answer = reply.readInt32();
            EXPECT_EQ(0x10, reply.readInt32());
        }
        return status;
    }

    nmdtest::TempFolder folder;
    nmdtest::ScopedEnv env;
    std::string managerPath;
    std::string servedAt;
    android::ServiceManagerHost host;
    std::thread hostThread;
};

TEST_F(BinderTransportTest, TransactionsReachThePublishedObjectThroughItsSocket) {
    sp<IBinder> local = new EchoBinder();
    ASSERT_EQ(android::NO_ERROR, android::defaultServiceManager()->addService(String16("echo"), local));
    android::ProcessState::self()->startThreadPool();

    sp<IBinder> proxy = remote("echo");
    ASSERT_TRUE(proxy != nullptr);
    // The serving socket sits next to the manager's socket, with the pid of the process added to
    // its name.
    EXPECT_EQ(managerPath + "." + std::to_string(::getpid()), servedAt);
    EXPECT_TRUE(proxy->localBinder() == nullptr);
    int32_t answer = 0;
    ASSERT_EQ(android::NO_ERROR, echo(proxy, 41, &answer));
    EXPECT_EQ(42, answer);

    // Statuses cross the wire unchanged, with an empty reply.
    Parcel reply;
    // An error status crosses the sockets unchanged and leaves the reply with no data.
    EXPECT_EQ(android::UNKNOWN_TRANSACTION, proxy->transact(9, Parcel(), &reply));
    EXPECT_EQ(0u, reply.dataSize());
    EXPECT_EQ(android::PERMISSION_DENIED, proxy->transact(3, Parcel(), &reply));

    // Looked up from the process that serves it, the object is the local one.
    sp<IBinder> found = android::defaultServiceManager()->checkService(String16("echo"));
    // Inside the serving process, checkService returns the local object itself and not a proxy.
    EXPECT_EQ(local.get(), found.get());
    EXPECT_TRUE(android::defaultServiceManager()->checkService(String16("none")) == nullptr);
}

TEST_F(BinderTransportTest, ConcurrentCallsRunOnSeparatePoolThreads) {
    ASSERT_EQ(android::NO_ERROR, android::defaultServiceManager()->addService(String16("echo"), new EchoBinder()));
    android::ProcessState::self()->startThreadPool();
    sp<IBinder> proxy = remote("echo");
    ASSERT_TRUE(proxy != nullptr);
    // Each call returns 1 only when the other is inside too.
    auto meet = [&proxy] {
        Parcel reply;
        return proxy->transact(2, Parcel(), &reply) == android::NO_ERROR ? reply.readInt32() : -1;
    };
    // Both calls run on their own threads at the same time; each returns 1 only if the other
    // entered code 2 while it waited.
    auto first = std::async(std::launch::async, meet);
    auto second = std::async(std::launch::async, meet);
    EXPECT_EQ(1, first.get());
    EXPECT_EQ(1, second.get());
}

TEST_F(BinderTransportTest, JoinedThreadsLeaveOnShutdownAndObjectsAreReleased) {
    // With nothing published there is nothing to wait for.
    android::IPCThreadState::self()->joinThreadPool(true);

    std::atomic<bool> gone{false};
    ASSERT_EQ(android::NO_ERROR, android::defaultServiceManager()->addService(String16("echo"), new EchoBinder(&gone)));
    // This thread joins the pool and serves the echo below; the timeout afterwards shows that it
    // is still in the pool after serving.
    auto joined = std::async(std::launch::async, [] { android::IPCThreadState::self()->joinThreadPool(true); });
    sp<IBinder> proxy = remote("echo");
    ASSERT_TRUE(proxy != nullptr);
    int32_t answer = 0;
    ASSERT_EQ(android::NO_ERROR, echo(proxy, 1, &answer));  // served by the joined thread
    EXPECT_EQ(std::future_status::timeout, joined.wait_for(std::chrono::milliseconds(50)));

    // Shutting down makes the joined thread return, releases the published object (gone becomes
    // true) and removes its socket, so the old proxy then gets DEAD_OBJECT.
    android::ProcessState::self()->shutdownThreadPool();
    ASSERT_EQ(std::future_status::ready, joined.wait_for(nmdtest::kProcessTimeout));
    EXPECT_TRUE(gone);
    struct stat st;
    EXPECT_NE(0, ::stat(servedAt.c_str(), &st));  // the socket is gone
    EXPECT_EQ(android::DEAD_OBJECT, echo(proxy, 1, &answer));

    // The process can serve again afterwards.
    ASSERT_EQ(android::NO_ERROR, android::defaultServiceManager()->addService(String16("echo"), new EchoBinder()));
    // A new registration and a new pool after the shutdown give a working proxy again.
    android::ProcessState::self()->startThreadPool();
    proxy = remote("echo");
    ASSERT_TRUE(proxy != nullptr);
    EXPECT_EQ(android::NO_ERROR, echo(proxy, 5, &answer));
    EXPECT_EQ(6, answer);
}

TEST_F(BinderTransportTest, FailedRegistrationsAreReportedAndReleaseTheObject) {
    std::atomic<bool> gone{false};
    // Nobody listens on this path, so addService cannot reach a manager, answers DEAD_OBJECT and
    // drops its reference to the object.
    env.set(android::vi_binder::kSocketEnv, folder.file("nobody.sock"));
    EXPECT_EQ(android::DEAD_OBJECT,
              android::defaultServiceManager()->addService(String16("echo"), new EchoBinder(&gone)));
    EXPECT_TRUE(gone);
    EXPECT_TRUE(android::defaultServiceManager()->checkService(String16("echo")) == nullptr);
    // Nothing is left published, so a joining thread returns at once.
    android::IPCThreadState::self()->joinThreadPool(true);

    // With the variable unset, addService answers NO_INIT; a null object answers BAD_VALUE, and
    // none of the three failures leaves an entry on the host.
    env.unset(android::vi_binder::kSocketEnv);
    EXPECT_EQ(android::NO_INIT, android::defaultServiceManager()->addService(String16("echo"), new EchoBinder()));
    env.set(android::vi_binder::kSocketEnv, managerPath);
    EXPECT_EQ(android::BAD_VALUE, android::defaultServiceManager()->addService(String16("echo"), nullptr));
    EXPECT_EQ(0u, host.serviceCount());

    // Adding a name again replaces the entry.
    ASSERT_EQ(android::NO_ERROR, android::defaultServiceManager()->addService(String16("echo"), new EchoBinder()));
    // Registering a name a second time keeps one entry, which now points at the second object.
    sp<IBinder> second = new EchoBinder();
    ASSERT_EQ(android::NO_ERROR, android::defaultServiceManager()->addService(String16("echo"), second));
    EXPECT_EQ(1u, host.serviceCount());
    EXPECT_EQ(second.get(), android::defaultServiceManager()->checkService(String16("echo")).get());
}

TEST_F(BinderTransportTest, MalformedTrafficIsDroppedAndServingGoesOn) {
    ASSERT_EQ(android::NO_ERROR, android::defaultServiceManager()->addService(String16("echo"), new EchoBinder()));
    android::ProcessState::self()->startThreadPool();
    sp<IBinder> proxy = remote("echo");
    ASSERT_TRUE(proxy != nullptr);

    // Every frame must reach the peer, or nothing malformed was tested.
    auto sendRaw = [](const std::string& path, const std::vector<uint8_t>& bytes) {
        int fd = android::vi_binder::connectTo(path);
        ASSERT_GE(fd, 0) << "cannot connect to " << path;
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        EXPECT_EQ(n, static_cast<ssize_t>(bytes.size())) << path;
        ::shutdown(fd, SHUT_WR);  // the peer sees the frame end here
        char sink[64];
        // Reads until the peer closes its end, so the frame has been handled before the next step.
        while (::recv(fd, sink, sizeof sink, 0) > 0) {
        }
        ::close(fd);
    };
    const std::vector<std::vector<uint8_t>> garbage = {
        {0xFF, 0xFF, 0xFF, 0x7F},              // a length far over the limit
        {0x04, 0x00, 0x00, 0x00, 1, 2, 3, 4},  // shorter than a request header
        {0x10, 0x00, 0x00, 0x00, 1, 2},        // cut off in the middle
    };
    for (const auto& bytes : garbage) {
        sendRaw(servedAt, bytes);
        sendRaw(managerPath, bytes);
        // A failed ASSERT inside the lambda returns only from the lambda, so the test checks for
        // it here and stops.
        if (HasFatalFailure()) return;
    }
    // A request for an object the process does not have.
    sp<IBinder> stranger = new android::vi_binder::BpBinder(servedAt, 777);
    int32_t answer = 0;
    EXPECT_EQ(android::DEAD_OBJECT, echo(stranger, 1, &answer));
    // A command the service manager does not know.
    Parcel request;
    request.writeInt32(99);
    request.writeString16(String16("echo"));
    Parcel reply;
    // The round trip itself succeeds; the manager answers an unknown command with a BAD_VALUE
    // status word.
    ASSERT_EQ(android::NO_ERROR, android::vi_binder::roundTrip(managerPath, request, &reply));
    EXPECT_EQ(android::BAD_VALUE, reply.readInt32());

    // After all the bad traffic, both the serving socket and the manager still answer.
    ASSERT_EQ(android::NO_ERROR, echo(proxy, 7, &answer));
    EXPECT_EQ(8, answer);
    EXPECT_TRUE(remote("echo") != nullptr);
}

TEST(ServiceManagerHostTest, ReplacesALeftoverSocketButNotALiveOne) {
    nmdtest::TempFolder folder;
    const std::string path = folder.file("sm.sock");
    {
        // A socket file whose listener is gone.
        int fd = android::vi_binder::listenOn(path);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    android::ServiceManagerHost first;
    std::string error;
    ASSERT_TRUE(first.start(path, &error)) << error;
    android::ServiceManagerHost second;
    // Once the first host is live on the path, a second start fails with an error that names the
    // other service manager.
    EXPECT_FALSE(second.start(path, &error));
    EXPECT_NE(std::string::npos, error.find("another service manager"));
    // A 200-character path is too long for a Unix socket address, so start refuses it.
    EXPECT_FALSE(second.start(std::string(200, 'x'), &error));

    std::thread runner([&first] { first.run(); });
    first.requestStop();
    runner.join();
    struct stat st;
    // After run returns, the host has removed its socket file.
    EXPECT_NE(0, ::stat(path.c_str(), &st));
}

}  // namespace
