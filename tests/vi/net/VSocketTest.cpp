// Sockets on the socket thread, against servers on 127.0.0.1.
#include <arpa/inet.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "LoopbackServer.h"
#include "NetTestSupport.h"
#include "vos/VDNSParse.h"
#include "vos/VSocket.h"

using namespace _tamsu_vi;
using nettest::RunningMan;
using nettest::ScopedResolver;
using nettest::SocketOwner;

namespace {

void CacheLoopback(const char* host) {
    CVString name(host);
    CVDNSCache::Instance()->AddHostAndName(name, inet_addr("127.0.0.1"));
}

}  // namespace

TEST(VSocket, ConnectSendAndReceiveGoThroughTheNumberedStates) {
    vitest::LoopbackEchoServer echo;
    ASSERT_TRUE(echo.Start());
    ScopedResolver resolver;
    CacheLoopback("echo.test");
    SocketOwner owner;
    owner.toSend = "hello, socket thread";
    RunningMan rm;
    // AddSocket answers 1 on success. The socket joins the running manager before Open, because
    // the manager's thread produces the state reports.
    ASSERT_EQ(rm.man.AddSocket(&owner.socket), 1);

    owner.Open("echo.test", echo.port());
    ASSERT_TRUE(owner.WaitForBytes(owner.toSend.size(), 5000));
    EXPECT_EQ(owner.Received(), owner.toSend);
    // Connected, sent, readable: the owner reads inside each callback.
    std::vector<int> expected = {VSOCK_STATE_CONNECTED, VSOCK_STATE_SENT, VSOCK_STATE_READABLE};
    EXPECT_EQ(owner.States(), expected);
    // After the READABLE callback has read the echo, the socket's current state is RECEIVED, even
    // though RECEIVED never reached the callback.
    EXPECT_EQ(owner.socket.GetSocketState(), VSOCK_STATE_RECEIVED);
    // The cached name needed no resolution.
    EXPECT_EQ(resolver.Calls(), 0);
}

// A cached name with a refusing port must fail straight away: CONNECT_FAILED is reported without
// DNS_WAIT, and the resolver is never called.
TEST(VSocket, RefusedPortOfACachedHostFailsWithoutAskingTheResolver) {
    vitest::RefusingPort refused;
    ScopedResolver resolver;
    CacheLoopback("refused.test");
    SocketOwner owner;
    RunningMan rm;
    rm.man.AddSocket(&owner.socket);

    owner.Open("refused.test", refused.port());
    ASSERT_TRUE(owner.WaitForState(VSOCK_STATE_CONNECT_FAILED, 5000));
    EXPECT_FALSE(owner.Saw(VSOCK_STATE_DNS_WAIT));
    EXPECT_FALSE(owner.Saw(VSOCK_STATE_CONNECTED));
    EXPECT_EQ(resolver.Calls(), 0);
}

TEST(VSocket, UncachedNamesGoThroughTheDnsThreadFirst) {
    vitest::LoopbackEchoServer echo;
    ASSERT_TRUE(echo.Start());
    ScopedResolver resolver;
    CVDNSParse::ExitInstance();  // nothing cached
    SocketOwner owner;
    RunningMan rm;
    rm.man.AddSocket(&owner.socket);

    // Even a dotted address is looked up through the DNS thread.
    owner.Open("127.0.0.1", echo.port());
    ASSERT_TRUE(owner.WaitForState(VSOCK_STATE_CONNECTED, 5000));
    EXPECT_EQ(resolver.CallsFor("127.0.0.1"), 1);
}

// No ScopedResolver is installed, so this relies on the default lookup mapping "localhost" to
// 127.0.0.1.
TEST(VSocket, LocalhostResolvesThroughTheSystemResolver) {
    vitest::LoopbackEchoServer echo;
    ASSERT_TRUE(echo.Start());
    CVDNSParse::ExitInstance();
    SocketOwner owner;
    RunningMan rm;
    rm.man.AddSocket(&owner.socket);

    owner.Open("localhost", echo.port());
    ASSERT_TRUE(owner.WaitForState(VSOCK_STATE_CONNECTED, 5000));
    // The DNS thread left its answer in the cache.
    CVString name("localhost");
    unsigned int address = 0;
    EXPECT_EQ(CVDNSCache::Instance()->GetHostByName(name, address), 1);
    EXPECT_EQ(address, inet_addr("127.0.0.1"));
    EXPECT_TRUE(nettest::WaitUntil([&] { return echo.AcceptCount() == 1; }, 5000));
}

TEST(VSocket, TwoSocketsToOneUncachedNameMakeOneResolverCall) {
    vitest::LoopbackEchoServer echo;
    ASSERT_TRUE(echo.Start());
    // The 100 ms delay keeps a's lookup pending while b asks for the same name, so one resolver
    // call must serve both sockets.
    ScopedResolver resolver(100);  // slow enough for both to wait
    CVDNSParse::ExitInstance();
    SocketOwner a, b;
    RunningMan rm;
    rm.man.AddSocket(&a.socket);
    rm.man.AddSocket(&b.socket);

    a.Open("shared.test", echo.port());
    b.Open("shared.test", echo.port());
    ASSERT_TRUE(a.WaitForState(VSOCK_STATE_CONNECTED, 5000));
    ASSERT_TRUE(b.WaitForState(VSOCK_STATE_CONNECTED, 5000));
    EXPECT_EQ(resolver.CallsFor("shared.test"), 1);
}

TEST(VSocket, SecondPortOnACachedHostIsReached) {
    // The cache keeps addresses only; each socket connects to its own port.
    vitest::LoopbackEchoServer first, second;
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(second.Start());
    ScopedResolver resolver;
    CVDNSParse::ExitInstance();
    SocketOwner a, b;
    RunningMan rm;
    rm.man.AddSocket(&a.socket);
    rm.man.AddSocket(&b.socket);

    a.Open("ports.test", first.port());
    ASSERT_TRUE(a.WaitForState(VSOCK_STATE_CONNECTED, 5000));
    b.Open("ports.test", second.port());
    ASSERT_TRUE(b.WaitForState(VSOCK_STATE_CONNECTED, 5000));
    EXPECT_TRUE(nettest::WaitUntil([&] { return first.AcceptCount() == 1 && second.AcceptCount() == 1; }, 5000));
    // Only a's connection needed a lookup; b took the cached address and dialled its own port,
    // which the two accept counts confirm.
    EXPECT_EQ(resolver.CallsFor("ports.test"), 1);
}

TEST(VSocket, NameThatDoesNotResolveFailsAfterHalfTheTimeOut) {
    ScopedResolver resolver;
    SocketOwner owner;
    // With a 600 ms time-out, the failure must come no sooner than 300 ms (half of it) and well
    // under 5 s.
    owner.socket.SetTimeOut(600);
    RunningMan rm;
    rm.man.AddSocket(&owner.socket);

    auto start = std::chrono::steady_clock::now();
    owner.Open("no-such-name.invalid", 80);
    ASSERT_TRUE(owner.WaitForState(VSOCK_STATE_CONNECT_FAILED, 10000));
    long long waited = nettest::MsSince(start);
    EXPECT_GE(waited, 300);
    EXPECT_LT(waited, 5000);
    // Exactly one state, CONNECT_FAILED, is reported; no DNS_WAIT or other intermediate state
    // reaches the owner.
    EXPECT_EQ(owner.States().size(), 1u);
    // Asked again each time the DNS thread dropped it, until time ran out.
    EXPECT_GE(resolver.CallsFor("no-such-name.invalid"), 1);
}

TEST(VSocket, ReadThatStallsTimesOut) {
    vitest::LoopbackEchoServer silent;
    silent.SetEcho(false);
    ASSERT_TRUE(silent.Start());
    CacheLoopback("silent.test");
    SocketOwner owner;
    owner.toSend = "ping";
    // The silent server never answers "ping", so RECV_TIMEOUT is due no sooner than 400 ms after
    // Open.
    owner.socket.SetTimeOut(400);
    RunningMan rm;
    rm.man.AddSocket(&owner.socket);

    auto start = std::chrono::steady_clock::now();
    owner.Open("silent.test", silent.port());
    ASSERT_TRUE(owner.WaitForState(VSOCK_STATE_RECV_TIMEOUT, 10000));
    long long waited = nettest::MsSince(start);
    EXPECT_GE(waited, 400);
    EXPECT_LT(waited, 5000);
}

TEST(VSocket, KeptAliveConnectionIsReusedWithoutANewAccept) {
    vitest::LoopbackEchoServer echo;
    ASSERT_TRUE(echo.Start());
    CacheLoopback("keep.test");
    SocketOwner owner;
    owner.toSend = "one";
    RunningMan rm;
    rm.man.AddSocket(&owner.socket);

    owner.Open("keep.test", echo.port());
    ASSERT_TRUE(owner.WaitForBytes(3, 5000));
    // The owner finished its exchange on a kept-alive connection.
    owner.socket.SetSocketState(VSOCK_STATE_KEEPALIVE);
    int fd = owner.socket.GetSocketHandle();
    owner.Open("keep.test", echo.port());
    ASSERT_TRUE(owner.WaitForBytes(6, 5000));
    EXPECT_EQ(owner.socket.GetSocketHandle(), fd);
    // The server accepts in order: once a connection made now is accepted,
    // a second one from the socket would have been counted before it.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(probe, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(echo.port());
    to.sin_addr.s_addr = inet_addr("127.0.0.1");
    ASSERT_EQ(::connect(probe, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    EXPECT_TRUE(nettest::WaitUntil([&] { return echo.AcceptCount() >= 2; }, 5000));
    ::close(probe);
    // Exactly two accepts: the socket's single connection and the probe.
    EXPECT_EQ(echo.AcceptCount(), 2);
    EXPECT_EQ(owner.Received(), "oneone");
}

TEST(VSocket, IdleKeptAliveConnectionIsClosedAfterItsTime) {
    vitest::LoopbackEchoServer echo;
    ASSERT_TRUE(echo.Start());
    CacheLoopback("idle.test");
    SocketOwner owner;
    owner.toSend = "x";
    RunningMan rm;
    // With a 300 ms keep-alive idle time, the manager closes the unused kept-alive connection,
    // leaving handle -1 and state IDLE.
    rm.man.SetKeepAliveIdleTime(300);
    rm.man.AddSocket(&owner.socket);

    owner.Open("idle.test", echo.port());
    ASSERT_TRUE(owner.WaitForBytes(1, 5000));
    owner.socket.SetSocketState(VSOCK_STATE_KEEPALIVE);
    EXPECT_TRUE(nettest::WaitUntil([&] { return owner.socket.GetSocketHandle() == -1; }, 5000));
    EXPECT_EQ(owner.socket.GetSocketState(), VSOCK_STATE_IDLE);
}

TEST(VSocket, PeerClosingAKeptAliveConnectionDropsIt) {
    vitest::LoopbackEchoServer echo;
    ASSERT_TRUE(echo.Start());
    CacheLoopback("drop.test");
    SocketOwner owner;
    owner.toSend = "x";
    RunningMan rm;
    rm.man.AddSocket(&owner.socket);

    owner.Open("drop.test", echo.port());
    ASSERT_TRUE(owner.WaitForBytes(1, 5000));
    owner.socket.SetSocketState(VSOCK_STATE_KEEPALIVE);
    ASSERT_TRUE(nettest::WaitUntil([&] { return echo.AcceptCount() == 1; }, 5000));
    // When the peer closes while the socket is kept alive and unused, the socket must notice, drop
    // its descriptor and fall back to IDLE.
    echo.CloseConnections();
    EXPECT_TRUE(nettest::WaitUntil([&] { return owner.socket.GetSocketHandle() == -1; }, 5000));
    EXPECT_EQ(owner.socket.GetSocketState(), VSOCK_STATE_IDLE);
}

TEST(VSocketMan, TableHoldsAtMostItsCapacity) {
    CVSocketMan man;
    ASSERT_EQ(man.SetSocketMax(256), 1);
    // 257 sockets for a 256-place table: the last must be refused and left without a manager.
    std::vector<CVSocket> sockets(257);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(man.AddSocket(&sockets[i]), 1) << i;
    EXPECT_EQ(man.AddSocket(&sockets[256]), 0);
    EXPECT_EQ(man.GetSocketCount(), 256);
    EXPECT_EQ(sockets[256].GetSocketMan(), nullptr);
    // Removing keeps the order and frees a place.
    EXPECT_EQ(man.RemoveSocket(&sockets[10]), 1);
    // Removing a socket that is no longer in the table answers 0.
    EXPECT_EQ(man.RemoveSocket(&sockets[10]), 0);
    EXPECT_EQ(man.AddSocket(&sockets[256]), 1);
    man.RemoveAllSocket();
}

TEST(VSocketMan, ThreadStopsAndStartsAgain) {
    vitest::LoopbackEchoServer echo;
    ASSERT_TRUE(echo.Start());
    CacheLoopback("restart.test");
    SocketOwner owner;
    RunningMan rm;
    rm.man.AddSocket(&owner.socket);
    EXPECT_EQ(rm.man.IsSocketProcRunning(), 1);

    // UnInitSocketMan stops the thread and StartSocketProc starts it again; the same socket then
    // connects from the cached address.
    rm.man.UnInitSocketMan();
    EXPECT_EQ(rm.man.IsSocketProcRunning(), 0);
    // Stopping ends the manager's thread (and asks the DNS thread to end) but
    // keeps the resolved names: the DNS cache is one for the whole process,
    // shared with every other manager, so no single manager's stop empties it.
    unsigned int address = 0;
    CVString name("restart.test");
    EXPECT_EQ(CVDNSCache::Instance()->GetHostByName(name, address), 1);
    EXPECT_EQ(address, static_cast<unsigned int>(inet_addr("127.0.0.1")));
    ASSERT_EQ(rm.man.StartSocketProc(), 1);
    owner.Open("restart.test", echo.port());
    EXPECT_TRUE(owner.WaitForState(VSOCK_STATE_CONNECTED, 5000));
}

// select's fd_set on this platform holds only descriptors below 1024, so a socket given descriptor
// 1024 or above must fail instead of connecting.
TEST(VSocket, DescriptorAboveTheSelectLimitIsRefused) {
    rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    rlimit saved = limit;
    // The soft limit is raised to 1100 when the hard limit allows it, so descriptors at 1024 and
    // above can be handed out; otherwise the test is skipped.
    if (limit.rlim_cur < 1100) {
        if (limit.rlim_max < 1100) GTEST_SKIP() << "descriptor limit too low";
        limit.rlim_cur = 1100;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    vitest::LoopbackEchoServer echo;
    ASSERT_TRUE(echo.Start());
    CacheLoopback("high.test");
    SocketOwner owner;
    RunningMan rm;
    rm.man.AddSocket(&owner.socket);
    // Fill every descriptor below 1024, so the socket gets one above.
    std::vector<int> fillers;
    // dup hands out the lowest free descriptor each time, so the loop fills every gap below 1024.
    // It stops once dup fails or reaches 1024.
    for (;;) {
        int fd = dup(0);
        if (fd < 0) break;
        if (fd >= 1024) {
            // Closing descriptor 1024 again leaves it as the lowest free one for the socket to
            // take.
            close(fd);
            break;
        }
        fillers.push_back(fd);
    }
    owner.Open("high.test", echo.port());
    bool failed = owner.WaitForState(VSOCK_STATE_CONNECT_FAILED, 5000);
    // Fillers are closed before any expectation is checked, so a failed check does not leave about
    // a thousand descriptors open for later tests.
    for (int fd : fillers) close(fd);
    EXPECT_TRUE(failed);
    EXPECT_FALSE(owner.Saw(VSOCK_STATE_CONNECTED));
    setrlimit(RLIMIT_NOFILE, &saved);
}
