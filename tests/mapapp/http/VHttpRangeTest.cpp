// Range downloads over several connections.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <memory>
#include <set>

#include "HttpTestSupport.h"
#include "LoopbackServer.h"
#include "com/http/VHttpClient.h"

using namespace _tamsu_vi;
using httptest::Recorder;
using httptest::Str;

namespace {

// The Range headers the server saw, sorted by their first byte.
std::vector<std::string> Ranges(const vitest::LoopbackHttpServer& server) {
    // Each request with a parseable Range header is kept as a pair of its first byte and the raw
    // header text, so the sort below orders by start. Requests without one, such as a whole-body
    // fetch, add nothing.
    std::vector<std::pair<long long, std::string>> seen;
    for (const auto& req : server.Requests()) {
        long long a = 0, b = 0;
        std::string v = req.Header("Range");
        if (vitest::ParseRangeHeader(v, a, b)) seen.emplace_back(a, v);
    }
    // The sort is needed because the blocks are fetched over several connections, and the server
    // may record them in any order.
    std::sort(seen.begin(), seen.end());
    std::vector<std::string> out;
    for (auto& s : seen) out.push_back(s.second);
    return out;
}

// The recorder is declared before the client, so the client is destroyed first and never outlives
// the observer it holds a pointer to.
struct RangeClient {
    Recorder recorder;
    CVHttpClient client;
    RangeClient() {
        // The 20480 here matches the block size in every expected range below, and the 3 matches
        // the bound on accepted connections checked in the keep-alive test.
        EXPECT_EQ(client.Init(3, 20480), 1);
        client.AttachHttpEventObserver(&recorder);
    }
};

}  // namespace

// Traces the block split for each size: 50000 gives two full 20480-byte blocks and a tail of
// 40960-49999; 40961 leaves exactly one byte, so the last range is 40960-40960; 1000 is smaller
// than one block, yet the client still asks for bytes=0-20479.
TEST(VHttpRange, ResourceIsFetchedInBlocksAndHandedOutInOrder) {
    struct Case {
        size_t size;
        std::vector<std::string> ranges;
    };
    const Case cases[] = {
        {50000, {"bytes=0-20479", "bytes=20480-40959", "bytes=40960-49999"}},
        {40961, {"bytes=0-20479", "bytes=20480-40959", "bytes=40960-40960"}},
        {1000, {"bytes=0-20479"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        auto body = std::make_shared<const std::string>(httptest::Pattern(c.size, 9));
        vitest::LoopbackHttpServer server;
        vitest::ResourceOptions options;
        options.checkCode = "abc123";
        ASSERT_TRUE(server.StartResource(body, options));
        RangeClient rc;
        CVString url = Str(server.Url("/tiles.dat"));
        ASSERT_EQ(rc.client.RequestGet(url, 5), 1);
        ASSERT_TRUE(rc.recorder.WaitForEnd());
        EXPECT_EQ(rc.recorder.Count(HTTP_EVENT_COMPLETE), 1);
        EXPECT_EQ(rc.recorder.Codes().back(), HTTP_EVENT_COMPLETE);
        // Matching the whole body shows the blocks were handed out in file order, even though they
        // arrived over separate connections.
        EXPECT_TRUE(rc.recorder.Body() == *body);
        EXPECT_EQ(Ranges(server), c.ranges);
        // Later parts carry the check code of the first reply.
        for (const auto& req : server.Requests()) {
            // The first block is recognised by its range text, and every later request must echo
            // the code the server sent with it.
            if (req.Header("Range") != "bytes=0-20479") {
                EXPECT_EQ(req.Header("CheckCode"), "abc123");
            }
        }
        // A ranged reply has status 206, while the total size comes from the whole resource and
        // not from one block.
        EXPECT_EQ(rc.client.GetResStatus(), 206);
        EXPECT_EQ(rc.client.GetResContentTotalSize(), static_cast<int>(c.size));
        CVString code;
        rc.client.GetCheckCode(code);
        EXPECT_EQ(httptest::Narrow(code), "abc123");
    }
}

TEST(VHttpRange, LargeDownloadOverKeptAliveConnections) {
    // 3 MiB plus 77 bytes is 3145805 bytes; 153 full blocks cover 3133440 of them, so a 154th
    // block carries the last 12365.
    auto body = std::make_shared<const std::string>(httptest::Pattern(3 * 1024 * 1024 + 77, 10));
    vitest::LoopbackHttpServer server;
    ASSERT_TRUE(server.StartResource(body));
    RangeClient rc;
    rc.client.SetKeepAlive(1);
    CVString url = Str(server.Url("/big"));
    ASSERT_EQ(rc.client.RequestGet(url, 5), 1);
    // A longer wait than the default is given, for the many blocks of a large body.
    ASSERT_TRUE(rc.recorder.WaitForEnd(60000));
    EXPECT_EQ(rc.recorder.Codes().back(), HTTP_EVENT_COMPLETE);
    EXPECT_TRUE(rc.recorder.Body() == *body);
    for (const auto& e : rc.recorder.Events()) {
        if (e.code == HTTP_EVENT_DATA) {
            // However large the body, no single data event may hand over more than 102400 bytes.
            EXPECT_LE(e.lParam, 102400u);
        }
    }
    // About 154 block requests go over at most 3 accepted connections, so keep-alive connections
    // must be reused.
    EXPECT_LE(server.AcceptCount(), 3);
}

// The caller's range is split into blocks counted from its own start: 1000+20480-1 gives 21479,
// and so on, with the last block ending at the caller's 45000. The body then holds 45000-1000+1 =
// 44001 bytes.
TEST(VHttpRange, CallersOwnRangeFetchesOnlyThoseBytes) {
    auto body = std::make_shared<const std::string>(httptest::Pattern(100000, 11));
    vitest::LoopbackHttpServer server;
    ASSERT_TRUE(server.StartResource(body));
    RangeClient rc;
    CVString name("Range"), value("bytes=1000-45000");
    rc.client.AddRequestHeader(name, value);
    CVString url = Str(server.Url("/part"));
    ASSERT_EQ(rc.client.RequestGet(url, 5), 1);
    ASSERT_TRUE(rc.recorder.WaitForEnd());
    EXPECT_EQ(rc.recorder.Codes().back(), HTTP_EVENT_COMPLETE);
    EXPECT_TRUE(rc.recorder.Body() == body->substr(1000, 44001));
    std::vector<std::string> expected = {"bytes=1000-21479", "bytes=21480-41959", "bytes=41960-45000"};
    EXPECT_EQ(Ranges(server), expected);
}

// For an open range, the first block runs from 30000 to 30000+20480-1 = 50479, and the body is
// everything from byte 30000 to the end.
TEST(VHttpRange, OpenRangeResumesFromItsFirstByteToTheEnd) {
    // "bytes=N-" is how a resumed download asks for the rest of a file.
    auto body = std::make_shared<const std::string>(httptest::Pattern(60000, 14));
    vitest::LoopbackHttpServer server;
    ASSERT_TRUE(server.StartResource(body));
    RangeClient rc;
    CVString name("Range"), value("bytes=30000-");
    rc.client.AddRequestHeader(name, value);
    CVString url = Str(server.Url("/rest"));
    ASSERT_EQ(rc.client.RequestGet(url, 5), 1);
    ASSERT_TRUE(rc.recorder.WaitForEnd());
    EXPECT_EQ(rc.recorder.Codes().back(), HTTP_EVENT_COMPLETE);
    EXPECT_TRUE(rc.recorder.Body() == body->substr(30000));
    ASSERT_FALSE(Ranges(server).empty());
    EXPECT_EQ("bytes=30000-50479", Ranges(server).front());
}

TEST(VHttpRange, DifferingCheckCodeEndsTheDownload) {
    auto body = std::make_shared<const std::string>(httptest::Pattern(50000, 12));
    vitest::LoopbackHttpServer server;
    vitest::ResourceOptions options;
    // The block at byte 0 gets v1 and every later block gets v2, so the second reply always
    // differs from the first.
    options.checkCodeFor = [](long long start) { return start == 0 ? std::string("v1") : std::string("v2"); };
    ASSERT_TRUE(server.StartResource(body, options));
    RangeClient rc;
    CVString url = Str(server.Url("/changed"));
    ASSERT_EQ(rc.client.RequestGet(url, 5), 1);
    ASSERT_TRUE(rc.recorder.WaitFor(HTTP_EVENT_CHECKCODE_MISMATCH));
    // The pause lets late events arrive, so the checks below see the full sequence: a data error
    // just before the mismatch, and no completion.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::vector<unsigned int> codes = rc.recorder.Codes();
    auto mismatch = std::find(codes.begin(), codes.end(), HTTP_EVENT_CHECKCODE_MISMATCH);
    ASSERT_NE(mismatch, codes.begin());
    EXPECT_EQ(*(mismatch - 1), HTTP_EVENT_DATA_ERROR);
    EXPECT_EQ(rc.recorder.Count(HTTP_EVENT_COMPLETE), 0);
}

TEST(VHttpRange, ServerThatIgnoresRangesIsRefused) {
    auto body = std::make_shared<const std::string>(httptest::Pattern(50000, 13));
    vitest::LoopbackHttpServer server;
    vitest::ResourceOptions options;
    // The server sends the whole body whatever Range was asked. The client must report that
    // refusal once and deliver no data.
    options.honourRange = false;
    ASSERT_TRUE(server.StartResource(body, options));
    RangeClient rc;
    CVString url = Str(server.Url("/whole"));
    ASSERT_EQ(rc.client.RequestGet(url, 5), 1);
    ASSERT_TRUE(rc.recorder.WaitForEnd());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(rc.recorder.Codes().back(), HTTP_EVENT_RANGE_REFUSED);
    EXPECT_EQ(rc.recorder.Count(HTTP_EVENT_RANGE_REFUSED), 1);
    EXPECT_EQ(rc.recorder.Count(HTTP_EVENT_DATA), 0);

    // The owner may then fetch it whole with range mode off.
    rc.recorder.Clear();
    // The range mode is cleared directly on the public field, so the next request on the same
    // client asks for the body in one piece.
    rc.client.m_bRangeMode = 0;
    ASSERT_EQ(rc.client.RequestGet(url, 6), 1);
    ASSERT_TRUE(rc.recorder.WaitForEnd());
    EXPECT_EQ(rc.recorder.Codes().back(), HTTP_EVENT_COMPLETE);
    EXPECT_TRUE(rc.recorder.Body() == *body);
}
