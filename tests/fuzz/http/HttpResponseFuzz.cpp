// Feeds fuzzed bytes to the HTTP answer parser in pieces whose size the first
// byte chooses, reading the body out between pieces as the client does.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "com/http/VHttpResponse.h"

using namespace _tamsu_vi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t piece = static_cast<size_t>(data[0] % 64) + 1;
    if (data[0] & 0x80) piece = size;
    ++data;
    --size;
    CVHttpResponse response;
    std::vector<unsigned char> out(4096);
    for (size_t off = 0; off < size; off += piece) {
        size_t n = size - off < piece ? size - off : piece;
        std::vector<unsigned char> chunk(data + off, data + off + n);
        if (response.AppendData(chunk.data(), static_cast<int>(n)) < 0) break;
        while (response.ReadData(out.data(), static_cast<int>(out.size())) > 0) {
        }
    }
    CVString name("Content-Range"), value;
    response.GetHeader(name, value);
    response.IsBodyReadFinished();
    response.IsCloseDelimited();
    response.SetPeerClosed();
    response.IsBodyReadFinished();
    return 0;
}
