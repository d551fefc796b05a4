// User ids are offset before coding so that small ids do not give small
// words; the arithmetic is modulo 2^32 - 1 in 64 bits, so every id below
// 2^32 - 1 comes back unchanged.
#include "com/util/FcryptUidCodec.h"

#include <cstdint>
#include <cstring>

#include "com/util/fcrypt.h"

namespace _tamsu_vi {

namespace {

const char kUidKey[] = "vortu.2010.11.06";
const uint64_t kUidOffset = 3917260485u;
const uint64_t kUidModulus = 4294967295u;

}  // namespace

int FcryptUidCodec_encode(char* out, int outLen, unsigned int id, unsigned int tag) {
    fcrypt_t* ctx = fcrypt_create(kUidKey);
    if (ctx == nullptr) return -1;
    unsigned int v = static_cast<unsigned int>((static_cast<uint64_t>(id) + kUidOffset) % kUidModulus);
    char text[32];
    int n = fcrypt_id_2hstr(ctx, tag, v, text, static_cast<int>(sizeof text));
    fcrypt_destroy(ctx);
    // The text is only useful with its terminator.
    if (n < 0 || out == nullptr || outLen <= n) return -1;
    std::memcpy(out, text, static_cast<size_t>(n) + 1);
    return n;
}

int FcryptUidCodec_decode(const char* hex, unsigned int& id, unsigned int& tag) {
    fcrypt_t* ctx = fcrypt_create(kUidKey);
    if (ctx == nullptr) return -1;
    unsigned int first = 0, second = 0;
    int result = fcrypt_hstr_2id(ctx, hex, &first, &second);
    fcrypt_destroy(ctx);
    if (result != 8) return result;
    tag = first;
    id = static_cast<unsigned int>((static_cast<uint64_t>(second) + kUidModulus - kUidOffset) % kUidModulus);
    return result;
}

}  // namespace _tamsu_vi
