// MD5 message digest (RFC 1321) with its lower-case hexadecimal form.
//
// Used for file checks of downloaded data and styles, cache keys and request
// signatures in the map engine, and by the coordinate library's location
// scramble. Both libraries compile this one source file; it depends on nothing
// but the C library so that the coordinate library stays free of the base layer.
#ifndef VI_COM_UTIL_MD5_H
#define VI_COM_UTIL_MD5_H

#include <cstdint>

namespace _tamsu_vi {

// Running state of one digest: the four chaining words, the message length in
// bits as two 32-bit words (low word first) and the bytes of a partial block.
struct MD5_CTX {
    uint32_t state[4];
    uint32_t count[2];
    unsigned char buffer[64];
};

// Stateless digest helper; callers construct one around a call to MD5Check.
class MD5 {
public:
    MD5() = default;
    virtual ~MD5();

    MD5(const MD5&) = delete;
    MD5& operator=(const MD5&) = delete;

    // Writes the digest of len bytes of in into out as 32 lower-case hexadecimal
    // characters and a terminating zero (33 bytes). Writes nothing when out or in
    // is null or len is 0.
    void MD5Check(unsigned char* out, unsigned char* in, unsigned int len);

    // Starts a new digest in context.
    void MD5Init(MD5_CTX* context);
    // Adds len bytes of input to the digest in context.
    void MD5Update(MD5_CTX* context, unsigned char* input, unsigned int len);
    // Pads the message, writes the 16 digest bytes and clears the context.
    void MD5Final(unsigned char digest[16], MD5_CTX* context);

private:
    // Runs the four rounds over one 64-byte block.
    void MD5Transform(uint32_t state[4], const unsigned char block[64]);
    // Words to little-endian bytes; len is a multiple of 4.
    void Encode(unsigned char* output, const uint32_t* input, unsigned int len);
    // Little-endian bytes to words; len is a multiple of 4.
    void Decode(uint32_t* output, const unsigned char* input, unsigned int len);
    void MD5_memcpy(unsigned char* output, const unsigned char* input, unsigned int len);
    void MD5_memset(unsigned char* output, int value, unsigned int len);
};

}  // namespace _tamsu_vi

#endif  // VI_COM_UTIL_MD5_H
