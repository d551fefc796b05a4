// Writes the seeds of the navigation file fuzzers: image packs from the pack
// writer, a cache file with a start and events, pending files and server
// answers. Arguments: the four seed directories (pack, cache, pending,
// answer).
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ExpandMapPackWriter.h"

namespace {

// Writes v low byte first whatever the host byte order, so 3 becomes 03 00 00 00.
void Put32(std::string& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Copies the double's eight bytes in host order, unconverted.
void PutDouble(std::string& b, double d) {
    char raw[8];
    std::memcpy(raw, &d, 8);
    b.append(raw, 8);
}

// The stream's state after the insertion is the result, so a failed open and a short write both
// give false.
bool Write(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
    return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    std::string packs = std::string(argv[1]) + "/", caches = std::string(argv[2]) + "/",
                pendings = std::string(argv[3]) + "/", answers = std::string(argv[4]) + "/";
    bool ok = true;
    using vitest::ExpandMapPackWriter;
    // Each pack seed is a name-length byte, the name, then the built pack, the split the pack
    // fuzzer applies to its input; n = 1, 2, 5 gives the names p0, p1, p4.
    for (int n : {1, 2, 5}) {
        std::string name = "p" + std::to_string(n - 1);
        std::string input(1, static_cast<char>(name.size()));
        input += name + ExpandMapPackWriter::Build(ExpandMapPackWriter::NumberedPictures(n));
        // Write is evaluated before && ok, so one failed seed does not stop the later ones from
        // being written.
        ok = Write(packs + "pack" + std::to_string(n), input) && ok;
    }

    std::string header;
    Put32(header, 0xC7F9B24Au);
    Put32(header, 1);
    // Padding the header to 460 bytes puts the records at the offset the cache fuzzer seeks to
    // before reading.
    header.resize(460, '\0');
    std::string start;
    Put32(start, 1);
    Put32(start, 3);
    for (double d : {116.3, 39.9, 116.35, 39.92, 116.4, 39.95}) PutDouble(start, d);
    for (uint32_t w : {100u, 2000u, 0u, 1u, 0u, 0u, 1200u, 0u}) Put32(start, w);
    std::string event;
    Put32(event, 3);
    for (uint32_t w : {3u, 0u}) Put32(event, w);
    PutDouble(event, 116.31);
    PutDouble(event, 39.91);
    for (uint32_t w : {7000u, 10u}) Put32(event, w);
    std::string drift;
    Put32(drift, 4);
    for (int i = 0; i < 12; ++i) Put32(drift, static_cast<uint32_t>(i));
    std::string end;
    Put32(end, 6);
    PutDouble(end, 116.4);
    PutDouble(end, 39.95);
    for (uint32_t w : {9000u, 900u, 1u, 0u}) Put32(end, w);
    ok = Write(caches + "trip", header + start + event + drift + end) && ok;

    std::string pending;
    // Each pending record is a 32-bit length and its bytes with no terminator; the empty middle
    // one writes a zero length alone.
    for (const char* r : {"aW09MQ==", "", "aW09Mg=="}) {
        Put32(pending, static_cast<uint32_t>(std::strlen(r)));
        pending += r;
    }
    ok = Write(pendings + "records", pending) && ok;

    // Each answer's first byte selects the send state in the answer fuzzer; the last one is an
    // array, not an object.
    const std::vector<std::string> texts = {"\x01{\"state_flag\":0,\"postback_switch\":1}",
                                            "\x01{\"state_flag\":0,\"postback_switch\":0}", "\x02{\"state_flag\":0}",
                                            "\x01[1,{\"a\":\"b\"}]"};
    for (size_t i = 0; i < texts.size(); ++i) ok = Write(answers + "answer" + std::to_string(i), texts[i]) && ok;
    // Exit code 2 means wrong arguments, 1 means some write failed.
    return ok ? 0 : 1;
}
