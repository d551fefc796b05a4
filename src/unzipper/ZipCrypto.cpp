#include "ZipCrypto.h"

#include <array>

namespace unzipper {
namespace {

// The table is a constant of the algorithm, so it is made by the compiler
// rather than at load time; nothing can observe the difference.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
        }
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

uint32_t crc32(uint32_t crc, int8_t b) { return kCrcTable[(crc ^ static_cast<uint8_t>(b)) & 0xFFu] ^ (crc >> 8); }

void updateKey(uint32_t keys[3], int8_t b) {
    keys[0] = crc32(keys[0], b);
    keys[1] = (keys[1] + (keys[0] & 0xFFu)) * 134775813u + 1u;
    keys[2] = crc32(keys[2], static_cast<int8_t>(keys[1] >> 24));
}

void InitKeys(uint32_t keys[3], const int8_t* header, const int8_t* password, size_t passwordLength) {
    keys[0] = 0x12345678u;
    keys[1] = 0x23456789u;
    keys[2] = 0x34567890u;
    for (size_t i = 0; i < passwordLength; ++i) updateKey(keys, password[i]);
    for (size_t i = 0; i < kZipCryptoHeaderSize; ++i) DecryptAndUpdate(keys, header[i]);
}

void DecryptRange(uint32_t keys[3], int8_t* data, size_t n) {
    for (size_t i = 0; i < n; ++i) data[i] = DecryptAndUpdate(keys, data[i]);
}

}  // namespace unzipper
