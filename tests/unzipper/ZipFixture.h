// Test data for libunzipper: texts, raw-deflate streams made with zlib, and
// zip archives made with the zip program, read back through their central
// directory.
#ifndef TESTS_UNZIPPER_ZIPFIXTURE_H
#define TESTS_UNZIPPER_ZIPFIXTURE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace unzippertest {

using Bytes = std::vector<uint8_t>;

// Text-like bytes (words from a small vocabulary) that deflate well.
Bytes MakeText(uint32_t seed, size_t n);

// Bytes that do not compress.
Bytes MakeNoise(uint32_t seed, size_t n);

// Compresses data as raw deflate (no header), as zip entries hold it.
Bytes RawDeflate(const Bytes& data, int level = 6);

// A raw-deflate stream whose first inLength bytes decode to exactly
// outLength bytes and end at a flush point, followed by more data.
struct SplitEntry {
    Bytes plain;
    Bytes compressed;
};
bool MakeSplitEntry(size_t inLength, size_t outLength, SplitEntry* entry);

// One entry of a zip archive as its central directory describes it.
struct ZipEntry {
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t modTime = 0;
    uint32_t crc = 0;
    uint32_t uncompressedSize = 0;
    Bytes data;  // the stored bytes, encryption header included
};

// Reads every entry of a zip file by name; false when it is not one.
bool ReadZip(const std::string& path, std::map<std::string, ZipEntry>* entries);

bool WriteFile(const std::string& path, const Bytes& data);

}  // namespace unzippertest

#endif  // TESTS_UNZIPPER_ZIPFIXTURE_H
