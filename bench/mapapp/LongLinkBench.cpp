// Figures of the long link, each beside its peer in one run:
//  - the frame reader taking 10 MB of 100-byte answer frames in 2,048-byte
//    pieces, against a ring buffer that only skips the same frames by their
//    length field (frames per second);
//  - messages per second from SendData to the handler's answer over
//    loopback, against the bare long-link socket exchanging the same bytes
//    with the same server.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "LongLinkServer.h"
#include "core/VComServer.h"
#include "longlink/LongLinkEngine.h"
#include "longlink/LongLinkPack.h"
#include "longlink/LongLinkParser.h"
#include "vos/VLongLinkSocket.h"

namespace {

using namespace _tamsu_app;
using vitest::LongLinkServer;
using vitest::longlink::Frame;

// 10 << 20 is 10,485,760 bytes. With 100-byte frames the generator stops at the first frame that
// reaches it, after 104,858 frames and 10,485,800 bytes.
constexpr size_t kStreamBytes = 10u << 20;
// Used both to size the payload and to count frames for the items-per-second figure, so the two
// must agree with what Frame::Write produces.
constexpr int kFrameBytes = 100;
// 2,048 is not a multiple of 100, so frames straddle piece boundaries and the reader must carry
// partial frames from one piece to the next.
constexpr int kPiece = 2048;

// 10 MB of type-7 frames of 100 bytes each: length, type, module, request
// id, status and a payload.
const std::string& AnswerStream() {
    // Built once on first call and shared by both stream benchmarks, so they read identical bytes
    // and the build is never timed.
    static const std::string s = [] {
        Frame f;
        f.type = 7;
        f.module = 1;
        f.status = 0;
        // 93 bytes: the 100-byte frame less 2 length bytes and 5 header bytes.
        f.payload.assign(kFrameBytes - 2 - 5, 'p');
        std::string out;
        // The last frame can run past the target by up to one frame, hence the extra kFrameBytes.
        out.reserve(kStreamBytes + kFrameBytes);
        for (int id = 1; out.size() < kStreamBytes; ++id) {
            // Ids are kept to 16 bits, so id 65,536 is written as 0.
            f.requestId = id & 0xFFFF;
            out += f.Write();
        }
        return out;
    }();
    return s;
}

void BM_FrameReader(benchmark::State& state) {
    const std::string& s = AnswerStream();
    // 104,858 frames per pass, reported as items below.
    size_t frames = s.size() / kFrameBytes;
    for (auto _ : state) {
        // A fresh parser each pass, so no buffered remainder carries over from the previous pass.
        CLongLinkParser parser;
        for (size_t at = 0; at < s.size(); at += kPiece) {
            // The final piece is shorter: 10,485,800 − 5,120 × 2,048 leaves 40 bytes.
            int n = static_cast<int>(std::min<size_t>(kPiece, s.size() - at));
            if (!parser.ParserProtocl(s.data() + at, n, 1)) state.SkipWithError("frame refused");
        }
    }
    // Items are frames, so the rate reads as frames per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * frames));
}
BENCHMARK(BM_FrameReader)->Unit(benchmark::kMillisecond);

// The peer: a ring buffer that keeps the unread bytes and skips whole frames
// by their length field, reading nothing inside them.
void BM_RingBufferSkip(benchmark::State& state) {
    const std::string& s = AnswerStream();
    size_t frames = s.size() / kFrameBytes;
    for (auto _ : state) {
        // 65,536 bytes, a power of two, so masking the running counters gives the index. The ring
        // is allocated inside the timed loop.
        std::vector<unsigned char> ring(1 << 16);
        size_t head = 0, tail = 0, seen = 0;
        const size_t mask = ring.size() - 1;
        for (size_t at = 0; at < s.size(); at += kPiece) {
            size_t n = std::min<size_t>(kPiece, s.size() - at);
            // The piece is copied up to the ring's end and the rest from index 0. For example, off
            // 65,000 and n 2,048 split into 536 and 1,512. When the piece fits, the second copy
            // moves 0 bytes.
            size_t off = tail & mask;
            size_t first = std::min(n, ring.size() - off);
            std::memcpy(&ring[off], s.data() + at, first);
            std::memcpy(&ring[0], s.data() + at + first, n - first);
            tail += n;
            // The two-byte length field must be present before a frame can be sized.
            while (tail - head >= 2) {
                // The length is little-endian. Bytes 98, 0 give 98, so the frame spans 100 bytes
                // with its length field.
                size_t len = ring[head & mask] | (static_cast<size_t>(ring[(head + 1) & mask]) << 8);
                // The frame is still partial and waits for the next piece.
                if (tail - head < len + 2) break;
                head += len + 2;
                ++seen;
            }
        }
        // Keeps the count live so the skip loop is not removed.
        benchmark::DoNotOptimize(seen);
    }
    // Same item count as the reader, so the two rates compare frame for frame.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * frames));
}
BENCHMARK(BM_RingBufferSkip)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------ round trips

// A server that logs every login in and answers every message with "ok".
void AnsweringServer(LongLinkServer& server) {
    // The script runs for each frame the server receives. A type-1 frame gets a type-2 reply with
    // a fixed JSON payload, and a type-5 frame gets a type-7 "ok" carrying its module and request
    // id. Any other type gets no reply.
    server.SetScript([](LongLinkServer& s, const Frame& f) {
        Frame a;
        if (f.type == 1) {
            a.type = 2;
            a.payload = "{\"en\":0,\"ht\":60,\"to\":30}";
        } else if (f.type == 5) {
            a.type = 7;
            a.module = f.module;
            a.requestId = f.requestId;
            a.payload = "ok";
        } else {
            return;
        }
        // The reply goes back on the connection the frame came in on.
        s.SendFrame(f.connection, a);
    });
}

// Each answer sends the next message from the handler, so only one message is in flight. The
// counters are atomic because the benchmark thread polls them.
struct Chain {
    CLongLinkEngine* engine = nullptr;
    std::atomic<int> next{0};
    std::atomic<int> answered{0};
    int last = 0;
    // A non-zero status is ignored. With next set to base and last to base + n, answer k sends id
    // base + k while k ≤ n. That makes n + 1 messages, 201 for n = 200.
    static int Handler(void* owner, _tamsu_framework::_ELongLinkStatus status, int, const void*, int, int) {
        Chain* c = static_cast<Chain*>(owner);
        if (status != 0) return 0;
        ++c->answered;
        int id = c->next.fetch_add(1) + 1;
        if (id <= c->last) c->engine->SendData(1, id, const_cast<char*>("m"), 1, 0);
        return 0;
    }
};

// Polls every 200 µs, returning false once ms has passed without done() holding. The poll interval
// bounds how finely each wait is resolved.
bool WaitUntil(const std::function<bool()>& done, int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void BM_EngineRoundTrips(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    _tamsu_framework::CVComServer::InitComServer();
    LongLinkServer server;
    AnsweringServer(server);
    // SkipWithError returns void, so its call can be returned directly.
    if (!server.Start()) return state.SkipWithError("no server");
    void* out = nullptr;
    CLongLinkEngine::CreateInstance(CVString("tamsu_base_longlink_control"), &out);
    Chain chain;
    // The void* is read back as the interface pointer first, then cast down, so any base-class
    // offset is applied.
    chain.engine = static_cast<CLongLinkEngine*>(static_cast<IVLongLinkInterface*>(out));
    // The same intervals as the bare socket below, so both sides of the comparison run alike.
    chain.engine->SetIntervals(1, 50, 2000, 100);
    CVBundle params;
    params.SetString(CVString("cuid"), CVString("B"));
    params.SetDouble(CVString("app"), 1);
    // The handler is registered for module 1, the module SendData uses below.
    chain.engine->Register(&chain, 1, &Chain::Handler);
    CVString endpoint(("127.0.0.1:" + std::to_string(server.port())).c_str());
    chain.engine->Init(endpoint, params);
    // Waits up to 5 s for the login. On failure the engine is released before skipping.
    if (!WaitUntil([&] { return chain.engine->GetState() == LONGLINK_STATE_ONLINE; }, 5000)) {
        chain.engine->Release();
        return state.SkipWithError("no login");
    }
    int base = 0;
    for (auto _ : state) {
        chain.answered = 0;
        chain.next = base;
        chain.last = base + n;
        // The first message of the chain. The handler sends the rest.
        chain.engine->SendData(1, base, const_cast<char*>("m"), 1, 0);
        // The wait ends at n + 1 answers, matching the handler's last send.
        if (!WaitUntil([&] { return chain.answered.load() > n; }, 60000)) state.SkipWithError("stalled");
        // Advances past the n + 1 ids just used, so the next pass's ids follow on.
        base += n + 1;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (n + 1));
    chain.engine->Release();
    server.Stop();
}
// Real time, since the sending and answering happen on other threads.
BENCHMARK(BM_EngineRoundTrips)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the bare socket sending a ready type-5 frame each time the
// previous answer came back, and the same server answering it.
struct Bare {
    // One prebuilt type-5 frame, sent unchanged each time.
    std::string frame;
    // Send credits. Each answer adds one and each send takes one.
    std::atomic<int> toSend{0};
    std::atomic<int> answered{0};
    // Received bytes not yet parsed into whole frames, kept across callbacks.
    std::string pending;
    static int State(void* owner, _tamsu_vi::_ESOCKETSTATES state, const void* data, int len) {
        Bare* b = static_cast<Bare*>(owner);
        // Only state value 7 with data is parsed. State 7 without data returns 1, and every other
        // state returns 0.
        if (state != 7 || data == nullptr) return state == 7 ? 1 : 0;
        b->pending.append(static_cast<const char*>(data), static_cast<size_t>(len));
        Frame f;
        while (Frame::Read(b->pending, f) == 1) {
            // Non-answer frames are skipped without granting a send.
            if (f.type != 7) continue;
            ++b->answered;
            ++b->toSend;
        }
        return 1;
    }
    static int Send(void* owner, CVArray<_tamsu_vi::SocketData>& out, int reason) {
        Bare* b = static_cast<Bare*>(owner);
        // Sends only for reason 0 with a credit left. Returning 0 sends nothing.
        if (reason != 0 || b->toSend.load() <= 0) return 0;
        --b->toSend;
        _tamsu_vi::SocketData d;
        d.SetData(b->frame.data(), static_cast<int>(b->frame.size()));
        // Out is replaced by a single copy of the frame.
        out.RemoveAll();
        out.Add(d);
        return 1;
    }
};

void BM_BareSocketRoundTrips(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    LongLinkServer server;
    AnsweringServer(server);
    if (!server.Start()) return state.SkipWithError("no server");
    Bare bare;
    Frame f;
    f.type = 5;
    f.module = 1;
    f.requestId = 1;
    f.payload = "m";
    bare.frame = f.Write();
    _tamsu_vi::CVLongLinkSocket socket;
    socket.SetIntervals(1, 50, 2000, 100);
    CVString host("127.0.0.1");
    // No login frame is sent. The server answers type-5 frames regardless, so the bare exchange
    // skips the handshake.
    socket.Create(&bare, &Bare::State, &Bare::Send, host, server.port());
    socket.ReConnect();
    for (auto _ : state) {
        bare.answered = 0;
        // One credit starts the chain. Each answer then grants the next send until n + 1 answers
        // have come in.
        bare.toSend = 1;
        if (!WaitUntil([&] { return bare.answered.load() > n; }, 60000)) state.SkipWithError("stalled");
        // Stops further sends before the next pass resets the counters.
        bare.toSend = 0;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (n + 1));
    socket.Close();
    server.Stop();
}
BENCHMARK(BM_BareSocketRoundTrips)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
