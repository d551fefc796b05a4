// The HTTP client's events against the loopback server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "GzipBuilder.h"
#include "HttpTestSupport.h"
#include "LoopbackServer.h"
#include "com/http/VHttpClient.h"

using namespace _tamsu_vi;
using httptest::Event;
using httptest::Recorder;
using httptest::Str;

namespace {

// Short names for the event codes the tests check most often.
const unsigned int kConnected = HTTP_EVENT_CONNECTED;
const unsigned int kHeader = HTTP_EVENT_HEADER_RECEIVED;
const unsigned int kData = HTTP_EVENT_DATA;
const unsigned int kComplete = HTTP_EVENT_COMPLETE;

// A one-connection client with a recorder attached.
struct Fixture {
    Recorder recorder;
    CVHttpClient client;
    // Init(1, 20480) asks for one connection. progressive goes to SetNeedReceivedMSG: 1 gives many
    // data events, and 0 gives the whole body in one data event, as the tests below show.
    explicit Fixture(int progressive = 1) {
        EXPECT_EQ(client.Init(1, 20480), 1);
        client.SetNeedReceivedMSG(progressive);
        client.AttachHttpEventObserver(&recorder);
    }
    // userData comes back in ext.nUserData of the events. RequestGet answers 1 when the request
    // was accepted.
    bool Get(const std::string& url, unsigned long userData = 7) {
        CVString u = Str(url);
        return client.RequestGet(u, userData) == 1;
    }
};

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

TEST(VHttpClient, InitAndObserverRules) {
    CVHttpClient a, b, c;
    // A zero size or a zero connection count is refused. So is a second Init on a client that is
    // already set up.
    EXPECT_EQ(a.Init(1, 0), 0);
    EXPECT_EQ(a.Init(0, 20480), 0);
    EXPECT_EQ(a.Init(1, 20480), 1);
    EXPECT_EQ(a.Init(1, 20480), 0);
    // One connection leaves m_bRangeMode at 0, while three set it to 1.
    EXPECT_EQ(a.m_bRangeMode, 0);
    EXPECT_EQ(b.Init(3, 20480), 1);
    EXPECT_EQ(b.m_bRangeMode, 1);

    Recorder r1, r2;
    EXPECT_EQ(c.AttachHttpEventObserver(&r1), 1);
    // Attaching an observer a second time, or attaching null, answers 0.
    EXPECT_EQ(c.AttachHttpEventObserver(&r1), 0);
    EXPECT_EQ(c.AttachHttpEventObserver(nullptr), 0);
    EXPECT_EQ(c.AttachHttpEventObserver(&r2), 1);
    EXPECT_EQ(c.DetachHttpEventObserver(&r1), 1);
    EXPECT_EQ(c.DetachHttpEventObserver(&r1), 0);
    EXPECT_EQ(c.DetachHttpEventObserver(nullptr), 1);
    EXPECT_EQ(c.DetachHttpEventObserver(&r2), 0);

    // An empty URL is refused and delivers nothing.
    EXPECT_EQ(c.Init(1, 20480), 1);
    c.AttachHttpEventObserver(&r1);
    CVString empty;
    // An empty URL is refused by both GET and POST. The 100 ms pause gives the socket thread time
    // to deliver any event that was wrongly queued.
    EXPECT_EQ(c.RequestGet(empty, 1), 0);
    EXPECT_EQ(c.RequestPost(empty, 1), 0);
    SleepMs(100);
    EXPECT_TRUE(r1.Codes().empty());
}

TEST(VHttpClient, ProgressiveGetHandsOutPiecesThenCompletes) {
    // 300000 bytes, far more than one data event may carry.
    auto body = std::make_shared<const std::string>(httptest::Pattern(300000));
    vitest::LoopbackHttpServer server;
    ASSERT_TRUE(server.StartResource(body));
    Fixture f;
    ASSERT_TRUE(f.Get(server.Url("/data"), 42));
    ASSERT_TRUE(f.recorder.WaitForEnd());

    // Codes drops NETWORK_CONNECTED, so the list starts with HTTP_EVENT_CONNECTED.
    std::vector<unsigned int> codes = f.recorder.Codes();
    // At least connected, header, one data event and complete.
    ASSERT_GE(codes.size(), 4u);
    EXPECT_EQ(codes[0], kConnected);
    EXPECT_EQ(codes[1], kHeader);
    EXPECT_EQ(codes.back(), kComplete);
    for (size_t i = 2; i + 1 < codes.size(); ++i) EXPECT_EQ(codes[i], kData) << i;
    for (const Event& e : f.recorder.Events()) {
        if (e.code == kData) {
            // No data event carries more than 102400 bytes. 300000 bytes therefore take at least
            // three of them, since 300000 / 102400 is about 2.93.
            EXPECT_LE(e.lParam, 102400u);
        }
        if (e.code == kComplete) {
            // In progressive mode the complete event carries no bytes, so Body is built from the
            // data events alone.
            EXPECT_EQ(e.wParam, 0u);
            EXPECT_EQ(e.lParam, 0u);
        }
        if (e.code != HTTP_EVENT_NETWORK_CONNECTED) {
            // The 42 given to Get returns on every event except NETWORK_CONNECTED.
            EXPECT_EQ(e.ext.nUserData, 42u);
        }
    }
    EXPECT_TRUE(f.recorder.Body() == *body);
    EXPECT_EQ(f.client.GetResStatus(), 200);
    // The total size is the 300000 announced by the answer.
    EXPECT_EQ(f.client.GetResContentTotalSize(), 300000);
}

TEST(VHttpClient, WithoutProgressiveDeliveryTheWholeBodyComesOnce) {
    auto body = std::make_shared<const std::string>(httptest::Pattern(300000, 2));
    vitest::LoopbackHttpServer server;
    ASSERT_TRUE(server.StartResource(body));
    Fixture f(0);
    ASSERT_TRUE(f.Get(server.Url("/data")));
    ASSERT_TRUE(f.recorder.WaitForEnd());
    // With progressive delivery off there is exactly one data event, holding the whole body.
    std::vector<unsigned int> expected = {kConnected, kHeader, kData, kComplete};
    EXPECT_EQ(f.recorder.Codes(), expected);
    EXPECT_TRUE(f.recorder.Body() == *body);
}

// Bodies framed every way a server may send them arrive whole.
TEST(VHttpClient, BodiesOfEveryFramingArriveWhole) {
    struct Case {
        const char* name;
        vitest::HttpReply::Framing framing;
        size_t chunk;
        size_t trickle;
        size_t size;
    };
    // A chunk of 0 sends the body as one chunk. Trickled sends it in 3000-byte pieces 5 ms apart.
    // The empty case checks that a zero-length body still completes.
    const Case cases[] = {
        {"length", vitest::HttpReply::kContentLength, 0, 0, 70000},
        {"chunked in small chunks", vitest::HttpReply::kChunked, 777, 0, 70000},
        {"chunked, one chunk", vitest::HttpReply::kChunked, 0, 0, 250000},
        {"until close", vitest::HttpReply::kUntilClose, 0, 0, 250000},
        {"trickled", vitest::HttpReply::kContentLength, 0, 3000, 20000},
        {"empty", vitest::HttpReply::kContentLength, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body = httptest::Pattern(c.size, 3);
        // Each case gets its own server, so a failure in one case cannot leave a connection open
        // for the next.
        vitest::LoopbackHttpServer server;
        ASSERT_TRUE(server.Start([&](const vitest::HttpRequestRecord&) {
            vitest::HttpReply r = vitest::HttpReply::Text(200, body, "application/octet-stream");
            r.framing = c.framing;
            r.chunkSize = c.chunk;
            r.trickleBytes = c.trickle;
            // The delay is set only when trickling, so the other cases answer at full speed.
            r.trickleDelayMs = c.trickle ? 5 : 0;
            return r;
        }));
        Fixture f;
        ASSERT_TRUE(f.Get(server.Url("/framed")));
        ASSERT_TRUE(f.recorder.WaitForEnd());
        EXPECT_EQ(f.recorder.Codes().back(), kComplete);
        EXPECT_TRUE(f.recorder.Body() == body);
    }
}

TEST(VHttpClient, GzipAnswersCompleteWithTheInflatedBody) {
    std::string a = httptest::Pattern(40000, 4), b = "second member";
    // Two concatenated gzip members: the client must inflate both and join them.
    std::string gz = vitest::GzipMember(a) + vitest::GzipMember(b);
    vitest::LoopbackHttpServer server;
    ASSERT_TRUE(server.Start([&](const vitest::HttpRequestRecord& req) {
        // /bad serves the same members with a damaged CRC.
        vitest::HttpReply r = vitest::HttpReply::Text(200, req.target == "/bad" ? vitest::WithBadCrc(gz) : gz);
        r.headers.emplace_back("Content-Encoding", "gzip");
        return r;
    }));
    {
        SCOPED_TRACE("progressive off");
        Fixture f(0);
        // Only this block turns gzip on; the server sends Content-Encoding gzip in every block
        // regardless.
        f.client.SetUseGzip(1);
        ASSERT_TRUE(f.Get(server.Url("/gz")));
        ASSERT_TRUE(f.recorder.WaitForEnd());
        // Without progressive delivery no data event appears. The inflated body travels on the
        // complete event.
        std::vector<unsigned int> expected = {kConnected, kHeader, kComplete};
        EXPECT_EQ(f.recorder.Codes(), expected);
        EXPECT_TRUE(f.recorder.Events().back().data == a + b);
        EXPECT_EQ(f.client.IsHttpResponseUseGzip(), 1);
        // Turning gzip on makes the client ask for it in Accept-Encoding.
        EXPECT_EQ(server.Requests().back().Header("Accept-Encoding"), "gzip");
    }
    {
        SCOPED_TRACE("progressive on: compressed pieces first");
        Fixture f(1);
        ASSERT_TRUE(f.Get(server.Url("/gz")));
        ASSERT_TRUE(f.recorder.WaitForEnd());
        EXPECT_EQ(f.recorder.Codes().back(), kComplete);
        // With progressive delivery the data events carry the compressed bytes as received, and
        // complete then carries the inflated a + b.
        EXPECT_TRUE(f.recorder.Body() == gz);
        EXPECT_TRUE(f.recorder.Events().back().data == a + b);
    }
    {
        SCOPED_TRACE("a flipped CRC byte is bad data");
        Fixture f(0);
        ASSERT_TRUE(f.Get(server.Url("/bad")));
        ASSERT_TRUE(f.recorder.WaitForEnd());
        // A CRC mismatch ends the request with DATA_ERROR in place of data and complete.
        std::vector<unsigned int> expected = {kConnected, kHeader, HTTP_EVENT_DATA_ERROR};
        EXPECT_EQ(f.recorder.Codes(), expected);
    }
}

TEST(VHttpClient, NotFoundCompletesWithoutData) {
    vitest::LoopbackHttpServer server;
    ASSERT_TRUE(server.Start([](const vitest::HttpRequestRecord&) {
        return vitest::HttpReply::Text(404, "<html>no such page</html>", "text/html");
    }));
    Fixture f;
    ASSERT_TRUE(f.Get(server.Url("/missing")));
    ASSERT_TRUE(f.recorder.WaitForEnd());
    // The 404 page body produces no data event; the status is still readable from the client.
    std::vector<unsigned int> expected = {kConnected, kHeader, kComplete};
    EXPECT_EQ(f.recorder.Codes(), expected);
    EXPECT_EQ(f.client.GetResStatus(), 404);
}

TEST(VHttpClient, RedirectsAreReportedOrRefused) {
    vitest::LoopbackHttpServer server;
    // next is filled in after Start, because the port is only known then; the handler reads it by
    // reference.
    std::string next;
    ASSERT_TRUE(server.Start([&](const vitest::HttpRequestRecord& req) {
        vitest::HttpReply r;
        if (req.target == "/moved") {
            r.status = 302;
            r.headers.emplace_back("Location", next);
        } else if (req.target == "/to-error") {
            r.status = 302;
            r.headers.emplace_back("Location", "http://error.example/oops");
        } else if (req.target == "/empty-location") {
            r.status = 302;
            r.headers.emplace_back("Location", "");
            r.SetBody("moved nowhere");
        } else if (req.target == "/no-location") {
            r.status = 302;
        } else {
            r.SetBody("arrived");
        }
        return r;
    }));
    next = server.Url("/next");
    {
        SCOPED_TRACE("followed by the observer");
        Fixture f;
        // On the redirect event the observer repeats the request with the redirect target, which
        // GetLastReq(1) then returns.
        f.recorder.onEvent = [](Recorder&, CVHttpClient& client, const Event& e) {
            if (e.code == HTTP_EVENT_REDIRECT) client.RepeatLastReq(1);
            return 0;
        };
        ASSERT_TRUE(f.Get(server.Url("/moved")));
        // WaitForEnd would stop at the redirect event itself, so this waits for complete.
        ASSERT_TRUE(f.recorder.WaitFor(kComplete));
        CVString last;
        f.client.GetLastReq(1, last);
        EXPECT_EQ(httptest::Narrow(last), next);
        EXPECT_EQ(f.recorder.Count(HTTP_EVENT_REDIRECT), 1);
        EXPECT_EQ(f.recorder.Body(), "arrived");
        EXPECT_EQ(server.Requests().back().target, "/next");
    }
    struct Case {
        const char* path;
        unsigned int end;
        const char* body;
    };
    // A Location pointing to another host ends in DATA_ERROR. An empty or missing Location
    // completes with whatever body the 302 carried.
    const Case cases[] = {
        {"/to-error", HTTP_EVENT_DATA_ERROR, ""},
        {"/empty-location", kComplete, "moved nowhere"},
        {"/no-location", kComplete, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Fixture f;
        ASSERT_TRUE(f.Get(server.Url(c.path)));
        ASSERT_TRUE(f.recorder.WaitForEnd());
        EXPECT_EQ(f.recorder.Codes().back(), c.end);
        EXPECT_EQ(f.recorder.Body(), c.body);
    }
}

TEST(VHttpClient, GatewayPagesAreRecognisedOnlyThroughAGateway) {
    const std::string page =
        "<?xml version=\"1.0\"?>\r\n<!-- gateway -->\r\n<wml>\r\n"
        "<card id=\"c1\" onenterforward=\"http://map.example/real\"><p>Please wait</p></card>\r\n</wml>\r\n";
    vitest::LoopbackHttpServer server;
    ASSERT_TRUE(server.Start([&](const vitest::HttpRequestRecord&) {
        vitest::HttpReply r;
        // The underscore header name CONTENT_TYPE is the form the client looks for here.
        r.headers.emplace_back("CONTENT_TYPE", "text/vnd.wap.wml");
        r.SetBody(page);
        return r;
    }));
    {
        SCOPED_TRACE("through a gateway");
        CVString gateway = Str("127.0.0.1:" + std::to_string(server.port()));
        // The gateway setting is static and process-wide. It is cleared right after the wait and
        // before any ASSERT can return early, so later tests never go through it.
        CVHttpClient::SetProxyName(gateway);
        Fixture f;
        ASSERT_TRUE(f.Get("http://map.example:8080/tile?x=1"));
        bool ended = f.recorder.WaitForEnd();
        CVString empty;
        CVHttpClient::SetProxyName(empty);
        ASSERT_TRUE(ended);
        EXPECT_EQ(f.recorder.Codes().back(), HTTP_EVENT_REDIRECT);
        CVString redirect, last;
        f.client.GetLastReq(1, redirect);
        f.client.GetLastReq(0, last);
        // The redirect target the client reports is the URL it asked for, i.e. the request is to
        // be repeated.
        EXPECT_EQ(httptest::Narrow(redirect), httptest::Narrow(last));
        vitest::HttpRequestRecord req = server.Requests().back();
        EXPECT_EQ(req.target, "/tile?x=1");
        // Through the gateway the request line holds only the path, while the original host
        // travels in Host and X-Online-Host.
        EXPECT_EQ(req.Header("Host"), "map.example:8080");
        EXPECT_EQ(req.Header("X-Online-Host"), "map.example:8080");
    }
    {
        SCOPED_TRACE("directly");
        Fixture f;
        ASSERT_TRUE(f.Get(server.Url("/tile")));
        ASSERT_TRUE(f.recorder.WaitForEnd());
        // The same page fetched directly is an ordinary body that completes.
        EXPECT_EQ(f.recorder.Codes().back(), kComplete);
        EXPECT_EQ(f.recorder.Body(), page);
    }
}

TEST(VHttpClient, ThreeFailedConnectsGiveOneNetworkError) {
    vitest::RefusingPort refused;
    Fixture f;
    ASSERT_TRUE(f.Get("http://127.0.0.1:" + std::to_string(refused.port()) + "/x"));
    ASSERT_TRUE(f.recorder.WaitForEnd());
    // The pause lets any late event arrive, so the check proves there is exactly one network
    // error.
    SleepMs(300);
    std::vector<unsigned int> expected = {HTTP_EVENT_NETWORK_ERROR};
    EXPECT_EQ(f.recorder.Codes(), expected);
}

TEST(VHttpClient, TwoDroppedConnectionsAreRetriedQuietly) {
    vitest::LoopbackHttpServer server;
    ASSERT_TRUE(
        server.Start([](const vitest::HttpRequestRecord&) { return vitest::HttpReply::Text(200, "third time"); }));
    // The first two connections are dropped without an answer; only the third one is served.
    server.DropFirstConnections(2);
    Fixture f;
    ASSERT_TRUE(f.Get(server.Url("/flaky")));
    ASSERT_TRUE(f.recorder.WaitForEnd());
    EXPECT_EQ(f.recorder.Codes().back(), kComplete);
    // The retries raise no network error, and the server accepts exactly three connections.
    EXPECT_EQ(f.recorder.Count(HTTP_EVENT_NETWORK_ERROR), 0);
    EXPECT_EQ(f.recorder.Body(), "third time");
    EXPECT_EQ(server.AcceptCount(), 3);
}

TEST(VHttpClient, StalledAnswerTimesOutAfterTheRetries) {
    vitest::LoopbackHttpServer server;
    ASSERT_TRUE(server.Start([](const vitest::HttpRequestRecord&) {
        vitest::HttpReply r = vitest::HttpReply::Text(200, "late");
        r.delayMs = 3000;
        return r;
    }));
    Fixture f;
    // A 300 ms timeout against a 3000 ms delay makes every attempt time out.
    f.client.SetTimeOut(300);
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(f.Get(server.Url("/slow")));
    // 15000 ms leaves room for three 300 ms attempts plus connection set-up.
    ASSERT_TRUE(f.recorder.WaitForEnd(15000));
    long long waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(f.recorder.Codes().back(), HTTP_EVENT_TIMEOUT);
    EXPECT_EQ(f.recorder.Count(HTTP_EVENT_TIMEOUT), 1);
    EXPECT_GE(waited, 900);  // three attempts of 300 ms
    // The timeout is reported once, after all three requests reached the server.
    EXPECT_EQ(server.RequestCount(), 3u);
}

TEST(VHttpClient, ObserverAnsweringOneHidesTheEventFromLaterObservers) {
    vitest::LoopbackHttpServer server;
    ASSERT_TRUE(server.Start([](const vitest::HttpRequestRecord&) { return vitest::HttpReply::Text(200, "payload"); }));
    Recorder first, second;
    CVHttpClient client;
    ASSERT_EQ(client.Init(1, 20480), 1);
    // The first observer answers 1 for data events, which hides them from the observers attached
    // after it.
    first.onEvent = [](Recorder&, CVHttpClient&, const Event& e) { return e.code == HTTP_EVENT_DATA ? 1 : 0; };
    client.AttachHttpEventObserver(&first);
    client.AttachHttpEventObserver(&second);
    CVString url = Str(server.Url("/p"));
    ASSERT_EQ(client.RequestGet(url, 1), 1);
    ASSERT_TRUE(second.WaitForEnd());
    EXPECT_EQ(first.Body(), "payload");
    // The second observer sees no data event but still sees complete, so only the answered event
    // is hidden.
    EXPECT_EQ(second.Count(HTTP_EVENT_DATA), 0);
    EXPECT_EQ(second.Codes().back(), kComplete);
}

TEST(VHttpClient, StopRequestIsTheLastEvent) {
    std::string body = httptest::Pattern(200000, 5);
    vitest::LoopbackHttpServer server;
    ASSERT_TRUE(server.Start([&](const vitest::HttpRequestRecord&) {
        vitest::HttpReply r = vitest::HttpReply::Text(200, body);
        // Trickling keeps the answer in flight when the first data event arrives.
        r.trickleBytes = 4096;
        r.trickleDelayMs = 10;
        return r;
    }));
    Fixture f;
    f.recorder.onEvent = [](Recorder&, CVHttpClient& client, const Event& e) {
        // StopRequest runs from inside Update on the socket thread, on every data event delivered
        // before the stop takes effect.
        if (e.code == HTTP_EVENT_DATA) client.StopRequest();
        return 0;
    };
    ASSERT_TRUE(f.Get(server.Url("/long")));
    ASSERT_TRUE(f.recorder.WaitFor(HTTP_EVENT_STOPPED));
    // The pause lets any event still queued after STOPPED arrive, so the checks below can prove
    // that STOPPED came last and only once.
    SleepMs(500);
    std::vector<unsigned int> codes = f.recorder.Codes();
    EXPECT_EQ(codes.back(), HTTP_EVENT_STOPPED);
    EXPECT_EQ(f.recorder.Count(HTTP_EVENT_STOPPED), 1);
    EXPECT_EQ(f.recorder.Count(kComplete), 0);
}

TEST(VHttpClient, KeptAliveConnectionServesTheNextRequest) {
    vitest::LoopbackHttpServer server;
    ASSERT_TRUE(
        server.Start([](const vitest::HttpRequestRecord& req) { return vitest::HttpReply::Text(200, req.target); }));
    Fixture f;
    f.client.SetKeepAlive(1);
    ASSERT_TRUE(f.Get(server.Url("/one")));
    ASSERT_TRUE(f.recorder.WaitForEnd());
    EXPECT_EQ(f.recorder.Body(), "/one");
    // Clear empties the recorder between requests, so Body holds only the second answer.
    f.recorder.Clear();
    ASSERT_TRUE(f.Get(server.Url("/two")));
    ASSERT_TRUE(f.recorder.WaitForEnd());
    EXPECT_EQ(f.recorder.Body(), "/two");
    // Both requests travel over one accepted connection.
    EXPECT_EQ(server.AcceptCount(), 1);
    EXPECT_EQ(server.Requests().back().Header("Connection"), "Keep-Alive");
}

TEST(VHttpClient, PostSendsFieldsAndParts) {
    vitest::LoopbackHttpServer server;
    ASSERT_TRUE(server.Start([](const vitest::HttpRequestRecord&) { return vitest::HttpReply::Text(200, "stored"); }));
    Fixture f;
    CVString name = Str("q"), value = Str("x y");
    f.client.AddPostParam(name, value);
    CVString url = Str(server.Url("/form"));
    ASSERT_EQ(f.client.RequestPost(url, 3), 1);
    ASSERT_TRUE(f.recorder.WaitForEnd());
    EXPECT_EQ(f.recorder.Body(), "stored");
    vitest::HttpRequestRecord form = server.Requests().back();
    EXPECT_EQ(form.method, "POST");
    // URL encoding turns the space in the value into %20.
    EXPECT_EQ(form.body, "q=x%20y");
    EXPECT_EQ(form.Header("Content-Type"), "application/x-www-form-urlencoded");

    // A part makes the body multipart; the bytes travel as they are.
    std::string bytes = httptest::Pattern(12000, 6);
    CVString part = Str("blob");
    f.client.AddPostBinData(part, reinterpret_cast<unsigned char*>(&bytes[0]), static_cast<int>(bytes.size()));
    f.recorder.Clear();
    ASSERT_EQ(f.client.RequestPost(url, 4), 1);
    ASSERT_TRUE(f.recorder.WaitForEnd());
    vitest::HttpRequestRecord multi = server.Requests().back();
    // The boundary is a fixed string, so the expected body can be built byte for byte.
    const std::string boundary = "-----------------------------98684676334";
    EXPECT_EQ(multi.Header("Content-Type"), "multipart/form-data; boundary=" + boundary);
    std::string expected = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"q\"\r\n\r\nx y" + "\r\n--" +
                           boundary + "\r\nContent-Disposition: form-data; name=\"blob\"\r\n\r\n" + bytes + "\r\n--" +
                           boundary + "--";
    EXPECT_TRUE(multi.body == expected);
    // Content-Length must match the multipart body exactly, 12000 part bytes included.
    EXPECT_EQ(multi.Header("Content-Length"), std::to_string(expected.size()));
}

TEST(VHttpClient, MalformedAnswerIsBadData) {
    vitest::LoopbackHttpServer server;
    ASSERT_TRUE(server.Start([](const vitest::HttpRequestRecord&) {
        vitest::HttpReply r;
        // garbage is not a hexadecimal chunk size. closeAfter ends the connection so the client
        // cannot wait for more.
        r.raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\ngarbage\r\n";
        r.closeAfter = true;
        return r;
    }));
    Fixture f;
    ASSERT_TRUE(f.Get(server.Url("/bad")));
    ASSERT_TRUE(f.recorder.WaitForEnd());
    EXPECT_EQ(f.recorder.Codes().back(), HTTP_EVENT_DATA_ERROR);
    EXPECT_EQ(f.recorder.Count(kComplete), 0);
}

TEST(VHttpClient, SocketThreadStartsAgainAfterTheLastClientLeft) {
    vitest::LoopbackHttpServer server;
    ASSERT_TRUE(server.Start([](const vitest::HttpRequestRecord&) { return vitest::HttpReply::Text(200, "again"); }));
    // Two rounds: the second proves the socket thread starts again after it stopped.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        {
            Fixture f;
            ASSERT_TRUE(f.Get(server.Url("/r")));
            ASSERT_TRUE(f.recorder.WaitForEnd());
            EXPECT_EQ(f.recorder.Body(), "again");
        }
        // The last task left: the shared thread has stopped.
        EXPECT_EQ(CVHttpSocket::s_cSocketMan.IsSocketProcRunning(), 0);
    }
}

// Cancelling and queuing at once, as every component does to replace its
// request, while the socket thread is between taking a task's keys and asking
// the client: the cancel key still queued was given for the request before,
// and it must not drop the new one after the new one has started. The asking
// task is the first one, or (with three connections) a later one that starts
// the request on the first.
namespace {

// Fields are atomic because the socket thread reads them in the hook while the test thread sets
// them.
struct CancelAndQueue {
    std::atomic<CVHttpClient*> client{nullptr};
    std::atomic<int> task{0};
    std::atomic<bool> fired{false};
    std::string url;
};

// Acts only for the chosen client and task, and only once, since exchange(true) lets a single call
// through. It then cancels and at once queues a new GET with user data 9.
void CancelAndQueueOnAsk(CVHttpClient* client, int task, void* context) {
    auto* c = static_cast<CancelAndQueue*>(context);
    if (client != c->client.load() || task != c->task.load() || c->fired.exchange(true)) return;
    client->CancelRequest();
    CVString url = Str(c->url);
    client->RequestGet(url, 9);
}

}  // namespace

TEST(VHttpClient, ARequestQueuedRightAfterACancelIsAnsweredWhicheverTaskAsks) {
    auto body = std::make_shared<const std::string>(httptest::Pattern(50000, 8));
    vitest::LoopbackHttpServer server;
    ASSERT_TRUE(server.StartResource(body));
    // Outlives every client: the socket thread may still be reading it.
    static CancelAndQueue hook;
    // url is set once; the static hook outlives every client in the loop.
    hook.url = server.Url("/replaced");
    struct Case {
        int sockets;
        int askingTask;
    };
    // One connection with task 0 asking, and three connections with task 0 or task 1 asking.
    const Case cases[] = {{1, 0}, {3, 0}, {3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sockets << " connections, task " << c.askingTask << " asks");
        Recorder recorder;
        CVHttpClient client;
        ASSERT_EQ(client.Init(c.sockets, 20480), 1);
        client.AttachHttpEventObserver(&recorder);
        // fired and task are reset before client is set, so the hook cannot match this client with
        // a task left from the previous case.
        hook.fired = false;
        hook.task = c.askingTask;
        hook.client = &client;
        CVHttpClient::SetTaskAskHook(&CancelAndQueueOnAsk, &hook);
        // Polls for up to 1000 × 10 ms, i.e. 10 seconds, for the hook to fire.
        for (int i = 0; i < 1000 && !hook.fired; ++i) SleepMs(10);
        // The hook is removed and the client pointer cleared before the client goes out of scope.
        CVHttpClient::SetTaskAskHook(nullptr, nullptr);
        hook.client = nullptr;
        ASSERT_TRUE(hook.fired.load());
        if (!recorder.WaitForEnd(5000)) {
            ADD_FAILURE() << "the new request was dropped without an event";
            // continue lets the remaining cases run after this one fails.
            continue;
        }
        EXPECT_EQ(recorder.Codes().back(), kComplete);
        EXPECT_TRUE(recorder.Body() == *body);
        // User data 9 shows that the completed request is the one queued after the cancel.
        EXPECT_EQ(recorder.Events().back().ext.nUserData, 9u);
    }
}

TEST(VHttpClient, AtMost256ConnectionsInTheProcess) {
    CVHttpClient many, late;
    // 256 connections take the whole process limit, so even one more is refused.
    EXPECT_EQ(many.Init(256, 20480), 1);
    // The 257th connection of the process is refused.
    EXPECT_EQ(late.Init(1, 20480), 0);
    EXPECT_EQ(many.UnInit(), 1);
    CVHttpClient again;
    // UnInit gives the connections back, so a new client can be set up.
    EXPECT_EQ(again.Init(1, 20480), 1);
}
