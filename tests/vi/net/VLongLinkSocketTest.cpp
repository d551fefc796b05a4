// The long-link socket against echo servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackServer.h"
#include "NetTestSupport.h"
#include "vos/VLongLinkSocket.h"

using namespace _tamsu_vi;

namespace {

// An owner that records what its link reports and sends what it is given.
class LinkOwner {
public:
    // One entry is recorded per callback; value holds the reported state for kind 's' and the
    // reason for kind 'q'.
    struct Event {
        int kind;   // 's' state, 'q' send question
        int value;  // state, or reason
    };

    std::vector<std::string> outgoing;  // handed over one per question (reason 0)
    // The data-time-out test sets this to 0 and expects the link to be kept and the time-out
    // reported again.
    int answerForTimeout = 1;           // answer to states 12 and 14
    bool closeOnConnect = false;        // Close from the handler
    bool deleteOnConnect = false;       // delete the link from the handler
    CVLongLinkSocket* link = nullptr;

    static int OnState(void* owner, _ESOCKETSTATES state, const void* data, int len) {
        LinkOwner* self = static_cast<LinkOwner*>(owner);
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->events.push_back({'s', state});
            if (state == VSOCK_STATE_RECEIVED && data != nullptr && len > 0) {
                self->received.append(static_cast<const char*>(data), static_cast<size_t>(len));
                self->pieces.push_back(len);
            }
        }
        self->changed.notify_all();
        // Close and delete run only after the mutex is released and waiters are notified, so the
        // test thread sees CONNECTED even when the handler then ends the link.
        if (state == VSOCK_STATE_CONNECTED && self->closeOnConnect) self->link->Close();
        if (state == VSOCK_STATE_CONNECTED && self->deleteOnConnect) {
            // Deletes the link from its own thread's callback. Nulling link lets the test poll for
            // the deletion without touching the freed object.
            delete self->link;
            self->link = nullptr;
        }
        if (state == VSOCK_STATE_RECV_FAILED || state == VSOCK_STATE_LINK_TIMEOUT) return self->answerForTimeout;
        return 1;
    }

    static int OnSend(void* owner, CVArray<SocketData>& out, int reason) {
        LinkOwner* self = static_cast<LinkOwner*>(owner);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->events.push_back({'q', reason});
        self->changed.notify_all();
        // Only reason 0 is served from outgoing. Other reasons, such as the 1 seen in the
        // heartbeat and closed-link tests, are recorded and answered 0.
        if (reason != 0 || self->outgoing.empty()) return 0;
        std::string piece = self->outgoing.front();
        self->outgoing.erase(self->outgoing.begin());
        // Two pieces in one batch: they are sent joined, in order.
        size_t half = piece.size() / 2;
        // For a 5000-byte message half is 2500, giving two pieces of 2500 bytes; "tail" splits
        // into "ta" and "il".
        SocketData a, b;
        a.AppendData(piece.data(), static_cast<int>(half));
        b.AppendData(piece.data() + half, static_cast<int>(piece.size() - half));
        out.Add(a);
        out.Add(b);
        return 1;
    }

    int Count(int kind, int value) const {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const Event& e : events)
            if (e.kind == kind && e.value == value) ++n;
        return n;
    }
    bool WaitFor(int kind, int value, int times, int timeoutMs) const {
        std::unique_lock<std::mutex> lock(mutex);
        // Counts matching events over the whole history, so events recorded before the call count
        // toward times.
        return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            int n = 0;
            for (const Event& e : events)
                if (e.kind == kind && e.value == value) ++n;
            return n >= times;
        });
    }
    bool WaitForBytes(size_t n, int timeoutMs) const {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return received.size() >= n; });
    }
    std::vector<Event> Events() const {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<Event> events;
    std::string received;
    std::vector<int> pieces;
};

// Builds a position-dependent byte string, so a lost or reordered piece changes the comparison.
// For example, bytes 0, 1 and 2 are 0, 131 and 262 & 0xFF = 6. The i / 4099 term adds one more
// every 4099 bytes.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
    return s;
}

// ASSERT_ inside a void helper returns only from the helper, so the calling test goes on after a
// failed Create or ReConnect.
void StartLink(CVLongLinkSocket& link, LinkOwner& owner, uint16_t port) {
    // Set before Create, because handlers may run on the link thread as soon as it connects and
    // use link to close or delete it.
    owner.link = &link;
    CVString host("127.0.0.1");
    ASSERT_EQ(link.Create(&owner, &LinkOwner::OnState, &LinkOwner::OnSend, host, port), 1);
    ASSERT_EQ(link.ReConnect(), 1);
}

}  // namespace

TEST(VLongLinkSocket, ConnectsSendsAndHandsOverEveryReceivedPiece) {
    vitest::LoopbackEchoServer echo;
    ASSERT_TRUE(echo.Start());
    nettest::ScopedResolver resolver;
    LinkOwner owner;
    std::string message = Pattern(5000);
    owner.outgoing.push_back(message);
    CVLongLinkSocket link;
    link.SetIntervals(5, 5000, 10000, 60000);
    StartLink(link, owner, echo.port());

    ASSERT_TRUE(owner.WaitForBytes(message.size(), 10000));
    EXPECT_EQ(owner.received, message);
    // Pieces of at most 2,048 bytes.
    for (int n : owner.pieces) EXPECT_LE(n, 2048);
    // 5000 bytes in pieces of at most 2048 need at least 3 pieces (2048 + 2048 + 904).
    EXPECT_GE(owner.pieces.size(), 3u);
    // Connected first, then asked for data, then data.
    std::vector<LinkOwner::Event> events = owner.Events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0].kind, 's');
    EXPECT_EQ(events[0].value, VSOCK_STATE_CONNECTED);
    // The first question, reason 0, follows CONNECTED; that is when OnSend hands over the message.
    EXPECT_EQ(events[1].kind, 'q');
    EXPECT_EQ(events[1].value, 0);
    link.Close();
}

TEST(VLongLinkSocket, LargeSendsArriveWhole) {
    vitest::LoopbackEchoServer sink;
    sink.SetEcho(false);
    ASSERT_TRUE(sink.Start());
    LinkOwner owner;
    // The 25,165,824-byte block and "tail" are queued as two questions. The non-echoing sink must
    // collect all 25,165,828 bytes, with the block arriving whole before the tail.
    std::string big = Pattern(24 * 1024 * 1024);
    owner.outgoing.push_back(big);
    owner.outgoing.push_back("tail");
    CVLongLinkSocket link;
    link.SetIntervals(2, 5000, 10000, 60000);
    StartLink(link, owner, sink.port());

    ASSERT_TRUE(sink.WaitForBytes(big.size() + 4, 60000));
    std::string got = sink.Received();
    ASSERT_EQ(got.size(), big.size() + 4);
    EXPECT_TRUE(got.compare(0, big.size(), big) == 0);
    EXPECT_EQ(got.substr(big.size()), "tail");
    link.Close();
}

TEST(VLongLinkSocket, ReconnectsAfterTheServerGoesAway) {
    vitest::LoopbackEchoServer echo;
    ASSERT_TRUE(echo.Start());
    LinkOwner owner;
    CVLongLinkSocket link;
    // The second value, 200 ms, is the wait the test then measures: the second CONNECTED must come
    // at least 200 ms after the server drops the connection.
    link.SetIntervals(5, 200, 2000, 60000);
    StartLink(link, owner, echo.port());
    ASSERT_TRUE(owner.WaitFor('s', VSOCK_STATE_CONNECTED, 1, 5000));
    ASSERT_TRUE(nettest::WaitUntil([&] { return echo.AcceptCount() == 1; }, 5000));

    auto start = std::chrono::steady_clock::now();
    echo.CloseConnections();
    ASSERT_TRUE(owner.WaitFor('s', VSOCK_STATE_CONNECTED, 2, 5000));
    EXPECT_GE(nettest::MsSince(start), 200);  // waited before reconnecting
    EXPECT_TRUE(nettest::WaitUntil([&] { return echo.AcceptCount() == 2; }, 5000));
    // A drop followed by a successful reconnect must not report CONNECT_FAILED.
    EXPECT_EQ(owner.Count('s', VSOCK_STATE_CONNECT_FAILED), 0);
    link.Close();
}

TEST(VLongLinkSocket, ServerThatIsDownIsReportedOnTheThirdFailure) {
    vitest::RefusingPort refused;
    LinkOwner owner;
    CVLongLinkSocket link;
    // With a 150 ms reconnect wait, the two retries before the reported failure take at least 2 ×
    // 150 = 300 ms.
    link.SetIntervals(5, 150, 2000, 60000);
    auto start = std::chrono::steady_clock::now();
    StartLink(link, owner, refused.port());

    ASSERT_TRUE(owner.WaitFor('s', VSOCK_STATE_CONNECT_FAILED, 1, 5000));
    // Two quiet retries, each after the reconnect wait.
    EXPECT_GE(nettest::MsSince(start), 300);
    // Another 400 ms covers more than two further reconnect waits, so a fresh attempt would show
    // up as a second failure or a non-idle state.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(owner.Count('s', VSOCK_STATE_CONNECT_FAILED), 1);
    EXPECT_EQ(link.GetSocketState(), VSOCK_STATE_IDLE);
    link.Close();
}

TEST(VLongLinkSocket, DataTimeOutIsReportedAgainWhenTheOwnerKeepsTheLink) {
    vitest::LoopbackEchoServer silent;
    silent.SetEcho(false);
    ASSERT_TRUE(silent.Start());
    LinkOwner owner;
    owner.answerForTimeout = 0;
    CVLongLinkSocket link;
    link.SetIntervals(5, 5000, 10000, 60000);
    // A 300 ms data time-out, with the second value far longer than the test runs. The heartbeat
    // test swaps the two values.
    link.SetTimeOutMs(300, 600000);
    StartLink(link, owner, silent.port());
    ASSERT_TRUE(owner.WaitFor('s', VSOCK_STATE_CONNECTED, 1, 5000));

    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(owner.WaitFor('s', VSOCK_STATE_LINK_TIMEOUT, 1, 5000));
    long long first = nettest::MsSince(start);
    ASSERT_TRUE(owner.WaitFor('s', VSOCK_STATE_LINK_TIMEOUT, 2, 5000));
    long long second = nettest::MsSince(start);
    // Because the owner answered 0 and kept the link, the next LINK_TIMEOUT comes a full time-out
    // later; 250 rather than 300 allows for timing slack.
    EXPECT_GE(second - first, 250);
    EXPECT_EQ(owner.Count('s', VSOCK_STATE_CONNECTED), 1);  // the link was kept
    link.Close();
}

TEST(VLongLinkSocket, IdleLinkAsksForAHeartbeat) {
    vitest::LoopbackEchoServer echo;
    ASSERT_TRUE(echo.Start());
    LinkOwner owner;
    CVLongLinkSocket link;
    link.SetIntervals(5, 5000, 10000, 60000);
    // Only the second value is short, so a reason-1 question that comes at least 300 ms after
    // start comes from idleness, not from a data time-out.
    link.SetTimeOutMs(600000, 300);
    auto start = std::chrono::steady_clock::now();
    StartLink(link, owner, echo.port());

    ASSERT_TRUE(owner.WaitFor('q', 1, 1, 5000));
    EXPECT_GE(nettest::MsSince(start), 300);
    link.Close();
}

TEST(VLongLinkSocket, ClosedLinkAsksItsOwnerNowAndThen) {
    vitest::LoopbackEchoServer echo;
    ASSERT_TRUE(echo.Start());
    LinkOwner owner;
    CVLongLinkSocket link;
    // The fourth value, 200 ms, paces the owner questions once the link is disconnected. The test
    // waits for two reason-1 questions and expects the server to have accepted just one
    // connection.
    link.SetIntervals(5, 5000, 10000, 200);
    StartLink(link, owner, echo.port());
    ASSERT_TRUE(owner.WaitFor('s', VSOCK_STATE_CONNECTED, 1, 5000));
    link.DisConnect();
    ASSERT_TRUE(owner.WaitFor('q', 1, 2, 5000));
    EXPECT_TRUE(nettest::WaitUntil([&] { return echo.AcceptCount() == 1; }, 5000));
    link.Close();
}

// Covers three ways a connected link ends: closed and deleted by the test thread, closed by its
// own handler and deleted later, and deleted by its own handler.
TEST(VLongLinkSocket, CloseWhileConnectedFromAnyThread) {
    vitest::LoopbackEchoServer echo;
    ASSERT_TRUE(echo.Start());
    // From the test's thread, then destroyed at once.
    {
        LinkOwner owner;
        auto* link = new CVLongLinkSocket;
        link->SetIntervals(1, 5000, 10000, 60000);
        StartLink(*link, owner, echo.port());
        ASSERT_TRUE(owner.WaitFor('s', VSOCK_STATE_CONNECTED, 1, 5000));
        link->Close();
        delete link;
    }
    // From a handler on the link thread, destroyed later by its owner.
    {
        LinkOwner owner;
        owner.closeOnConnect = true;
        auto* link = new CVLongLinkSocket;
        link->SetIntervals(1, 5000, 10000, 60000);
        StartLink(*link, owner, echo.port());
        ASSERT_TRUE(owner.WaitFor('s', VSOCK_STATE_CONNECTED, 1, 5000));
        // The link was already closed by its handler on the link thread; deleting it here from the
        // test thread must not trigger a reason-0 question.
        delete link;
        EXPECT_EQ(owner.Count('q', 0), 0);  // no handler after Close
    }
    // Destroyed by a handler on the link thread itself.
    {
        LinkOwner owner;
        owner.deleteOnConnect = true;
        auto* link = new CVLongLinkSocket;
        link->SetIntervals(1, 5000, 10000, 60000);
        StartLink(*link, owner, echo.port());
        ASSERT_TRUE(owner.WaitFor('s', VSOCK_STATE_CONNECTED, 1, 5000));
        // The only thing left to check is owner.link becoming null, because the handler has
        // already freed the link object.
        EXPECT_TRUE(nettest::WaitUntil([&] { return owner.link == nullptr; }, 5000));
    }
}
