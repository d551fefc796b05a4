/*
 * Builds and reads the usage log's files byte by byte: UTF-16LE text, zlib streams, working files
 * (MD5 hex, a little-endian length word, then the zlib bytes) and stores of length-prefixed
 * entries. It also reads, writes and lists whole files. Readers report damage through return
 * values or flags, so damaged variants can be fed to them.
 */
#include "UsageLogFiles.h"

#include <dirent.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "com/util/MD5.h"

namespace vitest {
namespace usagelog {

namespace {

std::string Md5Hex(const std::string& bytes) {
    // The 33 zeroed bytes end the returned string at a NUL after at most 32 characters.
    unsigned char hex[33] = {0};
    _tamsu_vi::MD5 md5;
    md5.MD5Check(hex, reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())),
                 static_cast<unsigned int>(bytes.size()));
    return reinterpret_cast<char*>(hex);
}

// 0x01020304 is written as 04 03 02 01. GetU32 reads it back and needs four bytes from at.
void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t GetU32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
    return v;
}

}  // namespace

std::string Utf16le(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

std::u16string FromUtf16le(const std::string& bytes) {
    std::u16string out;
    // i + 1 < size drops an odd trailing byte.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return out;
}

std::string Zlib(const std::string& bytes) {
    // compress lowers n from the worst case to the bytes written; a failure gives an empty string.
    uLongf n = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(n, '\0');
    if (compress(reinterpret_cast<Bytef*>(&out[0]), &n, reinterpret_cast<const Bytef*>(bytes.data()),
                 static_cast<uLong>(bytes.size())) != Z_OK) {
        return std::string();
    }
    out.resize(n);
    return out;
}

bool Unzlib(const std::string& bytes, std::string& out) {
    out.clear();
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    char chunk[4096];
    int r;
    // A stream that ends early or is damaged leaves with another status and returns false, keeping
    // in out what was inflated so far. Bytes after the stream end are ignored.
    do {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        r = inflate(&z, Z_NO_FLUSH);
        if (r != Z_OK && r != Z_STREAM_END) break;
        out.append(chunk, sizeof chunk - z.avail_out);
    } while (r != Z_STREAM_END);
    inflateEnd(&z);
    return r == Z_STREAM_END;
}

// length is written unchecked, so it can disagree with the JSON.
std::string WorkingFileWithLength(const std::u16string& json, uint32_t length) {
    std::string packed = Zlib(Utf16le(json));
    std::string out = Md5Hex(packed);
    PutU32(out, length);
    return out + packed;
}

std::string WorkingFile(const std::u16string& json) {
    return WorkingFileWithLength(json, static_cast<uint32_t>(json.size() * 2));
}

bool ReadWorkingFile(const std::string& bytes, std::u16string& json, bool& md5Matches) {
    // More than the 32 hex characters and the length word are needed. md5Matches is set before
    // inflating, so it holds even when false is returned for a wrong length.
    if (bytes.size() <= 36) return false;
    std::string packed = bytes.substr(36);
    md5Matches = bytes.compare(0, 32, Md5Hex(packed)) == 0;
    std::string raw;
    if (!Unzlib(packed, raw) || raw.size() != GetU32(bytes, 32)) return false;
    json = FromUtf16le(raw);
    return true;
}

std::string StoreFile(const std::vector<std::string>& entries) {
    std::string out;
    for (const std::string& e : entries) {
        PutU32(out, static_cast<uint32_t>(e.size()));
        out += e;
    }
    return out;
}

std::vector<std::string> ReadStoreFile(const std::string& bytes, bool& damaged) {
    std::vector<std::string> out;
    damaged = false;
    size_t at = 0;
    while (at < bytes.size()) {
        // Too few bytes left for a length, or a length past the end, stop the read as damaged and
        // keep the earlier entries. Comparing with the remaining size keeps at + n from
        // overflowing. {"ab", ""} is 02 00 00 00 'a' 'b' 00 00 00 00.
        if (bytes.size() - at < 4) {
            damaged = true;
            break;
        }
        uint32_t n = GetU32(bytes, at);
        at += 4;
        if (n > bytes.size() - at) {
            damaged = true;
            break;
        }
        out.push_back(bytes.substr(at, n));
        at += n;
    }
    return out;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

bool ReadFile(const std::string& path, std::string& bytes) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

std::vector<std::string> ListFiles(const std::string& dir, const std::string& suffix) {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return out;
    // readdir gives no order, hence the sort. Names come back without dir, and an empty suffix
    // keeps all but . and ..
    for (dirent* e; (e = readdir(d)) != nullptr;) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            out.push_back(name);
        }
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace usagelog
}  // namespace vitest
