// Traditional zip decryption: the CRC-32 step, the three-key update and the
// keystream over an entry's 12-byte encryption header and its data.
// Called by the UnzipProcessor natives; pure functions over a key triple so
// they can be tested without a Java VM.
#ifndef UNZIPPER_ZIPCRYPTO_H
#define UNZIPPER_ZIPCRYPTO_H

#include <cstddef>
#include <cstdint>

namespace unzipper {

// Length of the encryption header in front of an encrypted entry's data.
constexpr size_t kZipCryptoHeaderSize = 12;

// One step of the reflected CRC-32 (polynomial 0xEDB88320) without the
// pre- and post-inversion: table[(crc ^ b) & 0xFF] ^ (crc >> 8).
uint32_t crc32(uint32_t crc, int8_t b);

// Mixes one plain byte into keys {key0, key1, key2}.
void updateKey(uint32_t keys[3], int8_t b);

// The keystream byte that key2 currently yields.
inline uint8_t DecryptByte(uint32_t key2) {
    const uint32_t t = (key2 | 2u) & 0xFFFFu;
    return static_cast<uint8_t>(((t * (t ^ 1u)) >> 8) & 0xFFu);
}

// Deciphers one byte and mixes the plain byte into the keys.
inline int8_t DecryptAndUpdate(uint32_t keys[3], int8_t c) {
    const int8_t p = static_cast<int8_t>(static_cast<uint8_t>(c) ^ DecryptByte(keys[2]));
    updateKey(keys, p);
    return p;
}

// Sets the keys from a password and runs the encryption header through them;
// the header itself is left as it is.
void InitKeys(uint32_t keys[3], const int8_t* header, const int8_t* password, size_t passwordLength);

// Deciphers n bytes in place, updating the keys.
void DecryptRange(uint32_t keys[3], int8_t* data, size_t n);

}  // namespace unzipper

#endif  // UNZIPPER_ZIPCRYPTO_H
