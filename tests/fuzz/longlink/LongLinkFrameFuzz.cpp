// The long link's frame reader over fuzzed streams cut into fuzzed pieces,
// with the message layer behind it and login answers read as the engine
// reads them: no frame, cut or answer may read outside what it was given.
#include <cstddef>
#include <cstdint>

#include "longlink/LongLinkLogin.h"
#include "longlink/LongLinkMsg.h"
#include "longlink/LongLinkParser.h"

namespace {

using namespace _tamsu_app;

struct LoginReader : CLongLinkLoginReceiver {
    int ParserLogin(const void* data, int len) override {
        CLongLinkLogin login;
        CVBundle answer;
        return login.ParserLogin(data, len, answer);
    }
};

int Handler(void*, _tamsu_framework::_ELongLinkStatus, int, const void*, int, int) { return 0; }

}  // namespace

// The first byte picks the piece size (1 to 256); the rest is the stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t piece = static_cast<size_t>(data[0]) + 1;
    LoginReader reader;
    CLongLinkMsg msg;
    static int owner;
    msg.Register(&owner, 1, &Handler);
    msg.Add(1, 1, "m", 1, 0);
    CVArray<SocketData> out;
    msg.GetWaitMsgs(out, 0);
    CLongLinkParser parser;
    parser.SetObject(&reader, &msg);
    for (size_t at = 1; at < size; at += piece) {
        size_t n = size - at < piece ? size - at : piece;
        if (parser.ParserProtocl(data + at, static_cast<int>(n), 1) == 0 && parser.GetHeldLength() != 0)
            __builtin_trap();
    }
    // Whatever the layer queued in answer must pack.
    while (msg.GetWaitMsgs(out, 0) == 1) {
    }
    return 0;
}
