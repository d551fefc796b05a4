/*
 * Builds inputs for the libunzipper tests from seeded std::mt19937 generators, so the same seed
 * always yields the same bytes. Raw deflate streams come from zlib with a negative window size,
 * which means no zlib header or trailer. DeflateInto is the shared loop that drains deflate
 * through a 16 KiB buffer: RawDeflate calls it once, and MakeSplitEntry calls it twice on one
 * stream, first with a sync flush and then to finish. ReadZip walks an archive from its
 * end-of-central-directory record through each central header to the matching local header and
 * copies out the stored bytes.
 */
#include "ZipFixture.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <random>

namespace unzippertest {

Bytes MakeText(uint32_t seed, size_t n) {
    static const char* const kWords[] = {"zip",     "entry", "stream", "window",   "inflate", "block",
                                         "huffman", "code",  "length", "distance", "the",     "of"};
    std::mt19937 rng(seed);
    Bytes out;
    // The longest word plus its separator is nine bytes, so the last word may run past n before
    // the resize; the extra 16 covers that overshoot.
    out.reserve(n + 16);
    while (out.size() < n) {
        const char* w = kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))];
        out.insert(out.end(), w, w + std::strlen(w));
        // About one separator in nine is a newline.
        out.push_back(rng() % 9 == 0 ? '\n' : ' ');
    }
    // Cuts the final word if needed, so the result is exactly n bytes.
    out.resize(n);
    return out;
}

Bytes MakeNoise(uint32_t seed, size_t n) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

namespace {

// Appends the deflate output of one call to out.
bool DeflateInto(z_stream* zs, const uint8_t* in, size_t n, int flush, Bytes* out) {
    // zlib's next_in is not const; deflate only reads through it.
    zs->next_in = const_cast<Bytef*>(in);
    zs->avail_in = static_cast<uInt>(n);
    uint8_t buf[16384];
    int rc;
    do {
        zs->next_out = buf;
        zs->avail_out = sizeof(buf);
        rc = deflate(zs, flush);
        if (rc == Z_STREAM_ERROR) return false;
        out->insert(out->end(), buf, buf + (sizeof(buf) - zs->avail_out));
    } while (zs->avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    // Reports success only when deflate took all the input.
    return zs->avail_in == 0;
}

}  // namespace

Bytes RawDeflate(const Bytes& data, int level) {
    z_stream zs{};
    Bytes out;
    // windowBits -15 selects raw deflate with a 32 KiB window. Init failure returns an empty
    // vector, and the result of DeflateInto is not checked.
    if (deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return out;
    DeflateInto(&zs, data.data(), data.size(), Z_FINISH, &out);
    deflateEnd(&zs);
    return out;
}

// Each seed supplies fresh noise. k grows from 0, and each try deflates the head on a new stream.
// A try that overshoots inLength abandons the seed, and an exact hit keeps that stream open to
// append the tail. Seeds 1 to 49 are tried before giving up with false.
bool MakeSplitEntry(size_t inLength, size_t outLength, SplitEntry* entry) {
    // The head is k noise bytes then a run of one letter: its compressed size
    // grows about one byte per noise byte, so some k hits inLength exactly.
    for (uint32_t seed = 1; seed < 50; ++seed) {
        const Bytes noise = MakeNoise(seed, outLength);
        for (size_t k = 0; k < outLength; ++k) {
            Bytes head(noise.begin(), noise.begin() + k);
            // The head always has outLength bytes: k noise bytes, then outLength - k letters 'a'.
            head.resize(outLength, 'a');
            z_stream zs{};
            if (deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
            Bytes compressed;
            // Z_SYNC_FLUSH emits all output for the head and aligns it to a byte boundary, so a
            // decoder given just these bytes has the whole head.
            DeflateInto(&zs, head.data(), head.size(), Z_SYNC_FLUSH, &compressed);
            // The stream is ended before the break, because each try owns its own z_stream.
            if (compressed.size() > inLength) {
                deflateEnd(&zs);
                break;
            }
            if (compressed.size() == inLength) {
                const Bytes tail = MakeText(seed, 5000);
                // The tail goes through the same stream, so it may refer back into the head's
                // window, and Z_FINISH closes the stream.
                DeflateInto(&zs, tail.data(), tail.size(), Z_FINISH, &compressed);
                deflateEnd(&zs);
                entry->plain = head;
                entry->plain.insert(entry->plain.end(), tail.begin(), tail.end());
                entry->compressed = compressed;
                return true;
            }
            deflateEnd(&zs);
        }
    }
    return false;
}

namespace {

// Little-endian reads with no bounds check of their own.
uint16_t Le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t Le32(const Bytes& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

bool ReadFile(const std::string& path, Bytes* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) out->insert(out->end(), buf, buf + n);
    std::fclose(f);
    return true;
}

}  // namespace

bool ReadZip(const std::string& path, std::map<std::string, ZipEntry>* entries) {
    Bytes z;
    // 22 bytes is the fixed size of an end-of-central-directory record, the smallest a zip can be.
    if (!ReadFile(path, &z) || z.size() < 22) return false;
    // Scans backward from the last place the record could start, which skips any archive comment
    // after it, and fails if no signature is found down to offset 0.
    size_t eocd = z.size() - 22;
    while (Le32(z, eocd) != 0x06054b50u) {
        if (eocd == 0) return false;
        --eocd;
    }
    // Offset 10 holds the total entry count and offset 16 the start of the central directory.
    const uint16_t count = Le16(z, eocd + 10);
    size_t at = Le32(z, eocd + 16);
    for (uint16_t i = 0; i < count; ++i) {
        // Each central header is 46 fixed bytes and must start with its signature.
        if (at + 46 > z.size() || Le32(z, at) != 0x02014b50u) return false;
        ZipEntry e;
        e.flags = Le16(z, at + 8);
        e.method = Le16(z, at + 10);
        e.modTime = Le16(z, at + 12);
        e.crc = Le32(z, at + 16);
        const uint32_t csize = Le32(z, at + 20);
        e.uncompressedSize = Le32(z, at + 24);
        const uint16_t nameLength = Le16(z, at + 28);
        // The next central header follows this header's name, extra field and comment, whose
        // lengths are at offsets 28, 30 and 32.
        const size_t next = at + 46 + nameLength + Le16(z, at + 30) + Le16(z, at + 32);
        const std::string name(z.begin() + at + 46, z.begin() + at + 46 + nameLength);
        // Offset 42 locates the local header. Its own name and extra lengths at 26 and 28 may
        // differ from the central ones, so the data start is computed from the local header.
        const size_t local = Le32(z, at + 42);
        if (local + 30 > z.size() || Le32(z, local) != 0x04034b50u) return false;
        const size_t data = local + 30 + Le16(z, local + 26) + Le16(z, local + 28);
        // The compressed size comes from the central directory, and the range must lie inside the
        // file.
        if (data + csize > z.size()) return false;
        e.data.assign(z.begin() + data, z.begin() + data + csize);
        (*entries)[name] = e;
        at = next;
    }
    return true;
}

bool WriteFile(const std::string& path, const Bytes& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose is checked too, since buffered bytes may only be written when the file closes.
    return std::fclose(f) == 0 && ok;
}

}  // namespace unzippertest
