// The keyed XOR codec: context derivation, coding, check words and the
// hexadecimal forms.
#include "com/util/fcrypt.h"

#include <cstring>

#include "vos/VMem.h"

namespace _tamsu_vi {

namespace {

// Added word by word to the generator's output when a context is derived.
// Contexts made by two builds interoperate only while this table is equal.
const uint32_t kMixingTable[150] = {
    0x355c4cf7u, 0xc622193bu, 0x24daf086u, 0x27fc147eu, 0x9800a336u, 0x285687d9u, 0x374ac602u, 0x387c597eu, 0xbccdb991u,
    0xfd9d6475u, 0x5e09332au, 0xd180a31eu, 0xd950e9d7u, 0x63271891u, 0x79be1f36u, 0x4122484du, 0x562d198fu, 0x4ce97031u,
    0xd8f4adebu, 0x6143df46u, 0x579d9104u, 0x254d8864u, 0xfcec4be2u, 0x92462a98u, 0x50503bd8u, 0x17d54545u, 0x2a682d0au,
    0x52dd54e8u, 0x18034cf1u, 0x7c60c7d5u, 0x179a366au, 0xfc0d5207u, 0x6d6dcb77u, 0x8fe10392u, 0x84a593bfu, 0xd95be8f4u,
    0x86f85bb5u, 0x897026acu, 0x2ff23d89u, 0x5fc97ac8u, 0x9579a6a9u, 0xb0075d2du, 0xdcf336e0u, 0xde88a697u, 0xe84d1133u,
    0xb1bf1ccbu, 0x7ce4879bu, 0x7de5a700u, 0xfec483b6u, 0x4918bda8u, 0x698503dbu, 0xff834a42u, 0x384d4972u, 0xc35adb0cu,
    0xe2e89832u, 0x19488c8cu, 0x473ad9e2u, 0xe7a477ccu, 0x4ab395a4u, 0xb62b968eu, 0xdbaadaddu, 0xe222be5du, 0xd3d58e96u,
    0x45d4326du, 0x8d46a298u, 0x0fa18360u, 0xd1b33bc7u, 0x78b1832au, 0xe0634f49u, 0xb15f0edcu, 0x4b535a88u, 0xf7f0d42cu,
    0x551289c8u, 0x9c89c401u, 0x39f1a8fcu, 0xadda0116u, 0x59a304ebu, 0x367712dbu, 0x4c940c94u, 0xb272042bu, 0x8538cfc2u,
    0xf09eb2ebu, 0x5c5c6a11u, 0x6216d38cu, 0x6f51fdb3u, 0x5011cc93u, 0x7d6b89a6u, 0x846ff64fu, 0x2e3a50d6u, 0x4d4f992cu,
    0x3422e89au, 0x2b226a8bu, 0x0fb0998cu, 0x2d2ffce9u, 0xe69e5eebu, 0x3339c7a7u, 0x5422e935u, 0xd92473e6u, 0x11398aceu,
    0xd86d2debu, 0x8c0efa92u, 0x9a65f8bfu, 0xe3ea3ccdu, 0xe2f0be2cu, 0x15794b54u, 0x82234f8eu, 0xf90f3ea0u, 0x0b80eaf3u,
    0xc77e15b0u, 0x5286162cu, 0xb7a9b579u, 0x84452cc9u, 0xf3051dcfu, 0x5098955du, 0xc7d7f25cu, 0x904ff82fu, 0x837b2b36u,
    0xa0b10b43u, 0xcb695e54u, 0x632fca15u, 0xe261b9c7u, 0xbe0a7480u, 0xb8781fc6u, 0x9470b9c3u, 0x0e388bceu, 0xb767fc78u,
    0xde62fdd5u, 0x281b488cu, 0x4939e262u, 0xd938edc7u, 0x0d52ae8du, 0x15acf606u, 0xe8ac02b6u, 0xc1175238u, 0xdf68b7e7u,
    0x2d8570f0u, 0xa60d70e0u, 0x6c0f4dacu, 0x40b3cabbu, 0x4e72da49u, 0xb9224e8eu, 0x5b794303u, 0xf93ffd8eu, 0xda3f5bc9u,
    0xcae46f6au, 0x04229938u, 0xf5975b6au, 0x5538cfd7u, 0x42b1b0c7u, 0x6e44a193u,
};

// Largest data length of the hexadecimal forms, and the text length that
// holds it with its check word.
const int kMaxHexData = 1024;
// With the 1024-byte cap this is 2 * 1028 = 2056 digits: two per byte of data and of the four
// check bytes.
const int kMaxHexText = 2 * (kMaxHexData + 4);

// Only lower-case digits are written; HexValue reads either case.
const char kHexDigits[] = "0123456789abcdef";

fcrypt_t g_context;           // the process-wide context
bool g_contextReady = false;  // set by a successful fcrypt_init

inline const fcrypt_t* ProcessContext() { return g_contextReady ? &g_context : nullptr; }

// Words are little-endian on every host: bytes 0x34, 0x12 load as 0x1234.
inline uint16_t LoadWord(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void StoreWord(unsigned char* p, uint16_t w) {
    p[0] = static_cast<unsigned char>(w & 0xFF);
    p[1] = static_cast<unsigned char>(w >> 8);
}

// Key word k (taken modulo 256) of the context, read little-endian from its
// words whatever the host's byte order.
inline uint16_t KeyWord(const fcrypt_t* ctx, unsigned k) {
    // Only 256 key words exist: after k & 0xFF, k >> 1 picks at most words[127] and odd k takes
    // its high half, so coding reads words 0 to 127 only.
    k &= 0xFF;
    uint32_t w = ctx->words[k >> 1];
    return static_cast<uint16_t>((k & 1) ? (w >> 16) : (w & 0xFFFF));
}

// Fills all 150 context words. The generator is seeded from the key, and each output is added,
// modulo 2^32, to the matching table word; the same key always gives the same context.
void DeriveContext(const char* key, fcrypt_t* ctx) {
    random_data gen;
    std::memset(&gen, 0, sizeof gen);
    // Additive generator of degree 31 and separation 3; fcrypt_srandom refuses degrees outside 2
    // to 31 and separations not below the degree.
    gen.rand_type = 3;
    gen.rand_deg = 31;
    gen.rand_sep = 3;
    gen.end_ptr = 31;
    // The key reaches the generator only as the checksum of its bytes, terminator excluded.
    unsigned int seed = fcrypt_checksum_int(key, static_cast<unsigned int>(std::strlen(key)));
    fcrypt_srandom(seed, &gen);
    for (int i = 0; i < 150; ++i) {
        int out = 0;
        fcrypt_random(&gen, &out);
        ctx->words[i] = kMixingTable[i] + static_cast<uint32_t>(out);
    }
}

// Encoding and decoding differ only in which word advances the key index
// after the last two bytes: the plain word in both cases.
int Code(const fcrypt_t* ctx, const void* src, int n, void* dst, int dstLen, bool decoding) {
    // A null context, negative length or output shorter than the input answer -1. After that, n ==
    // 0 answers 0 even with null buffers.
    if (ctx == nullptr || n < 0 || dstLen < n) return -1;
    if (n == 0) return 0;
    if (src == nullptr || dst == nullptr) return -1;
    // Each word is read before its bytes are written, and the tail first, so src and dst may be
    // one buffer, as fcrypt_encode_hmac uses them.
    const unsigned char* in = static_cast<const unsigned char*>(src);
    unsigned char* out = static_cast<unsigned char*>(dst);
    // The key index starts at the length, so equal leading bytes in data of different lengths code
    // differently.
    unsigned k = static_cast<unsigned>(n) & 0xFFFF;
    int rest = n;
    // The tail word is coded first because the index for the rest depends on its plain value,
    // which a decoder knows only after undoing it. Example n = 5: bytes 3-4 use key word 5; then
    // bytes 0-1 use word (5 + plain) & 0xFFFF, and byte 2 the low byte of the word after it.
    if (n >= 2) {
        uint16_t w = LoadWord(in + n - 2);
        uint16_t coded = static_cast<uint16_t>(w ^ KeyWord(ctx, k));
        uint16_t plain = decoding ? coded : w;
        StoreWord(out + n - 2, coded);
        k = (static_cast<unsigned>(n) + plain) & 0xFFFF;
        rest = n - 2;
    }
    int i = 0;
    // Each further whole word takes the next key word; the index wraps at 0x10000 and KeyWord
    // reduces it modulo 256.
    for (; i + 1 < rest; i += 2, k = (k + 1) & 0xFFFF) {
        StoreWord(out + i, static_cast<uint16_t>(LoadWord(in + i) ^ KeyWord(ctx, k)));
    }
    // An odd leftover byte uses only the low byte of its key word; with n = 1 there is no tail, so
    // it is key word 1.
    if (i < rest) out[i] = static_cast<unsigned char>(in[i] ^ (KeyWord(ctx, k) & 0xFF));
    return n;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Example: bytes 01 02 03 give 0x0201 + 0x03 = 0x0204. The sum wraps modulo 2^32, and null data
// sums to 0.
unsigned int fcrypt_checksum_int(const void* data, unsigned int n) {
    if (data == nullptr) return 0;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uint32_t sum = 0;
    unsigned int i = 0;
    for (; i + 1 < n; i += 2) sum += LoadWord(p + i);
    if (i < n) sum += p[i];
    return sum;
}

unsigned short fcrypt_checksum_short(const void* data, unsigned int n) {
    uint32_t sum = fcrypt_checksum_int(data, n);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<unsigned short>(sum);
}

int fcrypt_srandom(unsigned int seed, random_data* buf) {
    // Types 0 to 4 are accepted; only type 0 behaves differently here.
    if (buf == nullptr || buf->rand_type < 0 || buf->rand_type > 4) return -1;
    if (buf->rand_type == 0) {
        // The linear congruential form keeps its one word.
        buf->state[0] = static_cast<int32_t>(seed);
        return 0;
    }
    int deg = buf->rand_deg;
    int sep = buf->rand_sep;
    if (deg < 2 || deg > 31 || sep < 1 || sep >= deg) return -1;
    // A zero seed becomes 1: the recurrence maps 0 to 0, and an all-zero state would keep
    // producing zeros.
    int32_t word = static_cast<int32_t>(seed == 0 ? 1 : seed);
    buf->state[0] = word;
    for (int i = 1; i < deg; ++i) {
        // 16807 * word modulo 2^31 - 1 without overflow (Schrage).
        int32_t hi = word / 127773;
        int32_t lo = word % 127773;
        word = 16807 * lo - 2836 * hi;
        if (word < 0) word += 2147483647;
        buf->state[i] = word;
    }
    // The front pointer starts sep words ahead of the rear one, and end_ptr is set to the degree
    // whatever the caller put there.
    buf->fptr = sep;
    buf->rptr = 0;
    buf->end_ptr = deg;
    // The first deg * 10 outputs, 310 for degree 31, are thrown away before the state is used.
    for (int i = 0; i < deg * 10; ++i) {
        int discard;
        fcrypt_random(buf, &discard);
    }
    return 0;
}

int fcrypt_random(random_data* buf, int* out) {
    if (buf == nullptr || out == nullptr) return -1;
    if (buf->rand_type == 0) {
        // Linear congruential step, kept to 31 bits so the output is never negative.
        uint32_t v = (static_cast<uint32_t>(buf->state[0]) * 1103515245u + 12345u) & 0x7FFFFFFFu;
        buf->state[0] = static_cast<int32_t>(v);
        *out = static_cast<int>(v);
        return 0;
    }
    int end = buf->end_ptr;
    // Answers -1 without touching the state when the pointers are out of range, for instance when
    // fcrypt_srandom never set them.
    if (end < 2 || end > 31 || buf->fptr < 0 || buf->fptr >= end || buf->rptr < 0 || buf->rptr >= end) return -1;
    // Each output adds the rear word into the front word modulo 2^32 and answers the sum's top 31
    // bits.
    uint32_t sum = static_cast<uint32_t>(buf->state[buf->fptr]) + static_cast<uint32_t>(buf->state[buf->rptr]);
    buf->state[buf->fptr] = static_cast<int32_t>(sum);
    *out = static_cast<int>(sum >> 1);
    // Both pointers advance by one and wrap at end, keeping their distance. When fptr wraps, rptr
    // trails it by sep and so cannot reach end on this increment.
    if (++buf->fptr >= end) {
        buf->fptr = 0;
        ++buf->rptr;
    } else if (++buf->rptr >= end) {
        buf->rptr = 0;
    }
    return 0;
}

fcrypt_t* fcrypt_create(const char* key) {
    // A null or empty key gives no context.
    if (key == nullptr || key[0] == 0) return nullptr;
    // The caller owns the context and gives it back through fcrypt_destroy.
    fcrypt_t* ctx = static_cast<fcrypt_t*>(CVMem::Allocate(sizeof(fcrypt_t), __FILE__, __LINE__));
    if (ctx == nullptr) return nullptr;
    DeriveContext(key, ctx);
    return ctx;
}

int fcrypt_destroy(fcrypt_t* ctx) {
    if (ctx == nullptr) return -1;
    CVMem::Deallocate(ctx);
    return 0;
}

int fcrypt_init(const char* key) {
    if (key == nullptr || key[0] == 0) return -1;
    // A second call derives the process context again in place; a rejected key leaves the earlier
    // context in use.
    DeriveContext(key, &g_context);
    g_contextReady = true;
    return 0;
}

int fcrypt_encode(const fcrypt_t* ctx, const void* src, int n, void* dst, int dstLen) {
    return Code(ctx, src, n, dst, dstLen, false);
}

int fcrypt_decode(const fcrypt_t* ctx, const void* src, int n, void* dst, int dstLen) {
    return Code(ctx, src, n, dst, dstLen, true);
}

int fcrypt_encode_hmac(const fcrypt_t* ctx, const void* src, int n, void* dst, int dstLen) {
    // Room for n + 4 bytes is needed: dstLen must exceed n + 3.
    if (ctx == nullptr || n < 0 || static_cast<long long>(n) + 3 >= dstLen || dst == nullptr) return -1;
    if (n > 0 && src == nullptr) return -1;
    unsigned char* out = static_cast<unsigned char*>(dst);
    // The data goes into dst first so the check word can follow it and all n + 4 bytes code in
    // place; memmove allows overlap.
    if (n > 0 && src != dst) std::memmove(out, src, static_cast<size_t>(n));
    uint32_t c = fcrypt_checksum_int(out, static_cast<unsigned int>(n));
    // The checksum's halves are swapped and stored little-endian: 0x00012345 becomes 0x23450001,
    // written as 01 00 45 23.
    uint32_t swapped = (c << 16) | (c >> 16);
    for (int i = 0; i < 4; ++i) out[n + i] = static_cast<unsigned char>(swapped >> (8 * i));
    // The check word's last two bytes become the tail word, so its plain value sets the key index
    // for the data.
    return Code(ctx, out, n + 4, out, n + 4, false);
}

int fcrypt_decode_hmac(const fcrypt_t* ctx, const void* src, int n, void* dst, int dstLen) {
    // The four check bytes must be present, and dst must hold all n decoded bytes, check word
    // included.
    if (ctx == nullptr || n < 4 || dstLen < n) return -1;
    if (Code(ctx, src, n, dst, dstLen, true) < 0) return -1;
    const unsigned char* out = static_cast<const unsigned char*>(dst);
    uint32_t c = fcrypt_checksum_int(out, static_cast<unsigned int>(n - 4));
    uint32_t swapped = (c << 16) | (c >> 16);
    uint32_t stored = 0;
    for (int i = 0; i < 4; ++i) stored |= static_cast<uint32_t>(out[n - 4 + i]) << (8 * i);
    // Answers the data length on a match and -2 on a mismatch; dst holds the decoded bytes either
    // way.
    return stored == swapped ? n - 4 : -2;
}

int fcrypt_data_2hstr(const fcrypt_t* ctx, const void* src, int n, char* out, int outLen) {
    if (src == nullptr || out == nullptr || n < 0) return -1;
    // Example n = 8: 12 coded bytes make 24 digits, so outLen must be at least 25. Exactly 24
    // answers -1; less, or n above 1024, answers -3.
    int count = 2 * (n + 4);
    if (n > kMaxHexData || outLen < count) return -3;
    if (outLen == count) return -1;  // no room for the terminator
    unsigned char coded[kMaxHexData + 4];
    // Any failure of the coder, a missing context among them, answers -2.
    if (fcrypt_encode_hmac(ctx, src, n, coded, static_cast<int>(sizeof coded)) != n + 4) return -2;
    for (int i = 0; i < n + 4; ++i) {
        out[2 * i] = kHexDigits[coded[i] >> 4];
        out[2 * i + 1] = kHexDigits[coded[i] & 0x0F];
    }
    out[count] = 0;
    return count;
}

int fcrypt_id_2hstr(const fcrypt_t* ctx, unsigned int first, unsigned int second, char* out, int outLen) {
    unsigned char data[8];
    for (int i = 0; i < 4; ++i) {
        // Both numbers are laid out little-endian, first then second, so the text is always 24
        // digits.
        data[i] = static_cast<unsigned char>(first >> (8 * i));
        data[4 + i] = static_cast<unsigned char>(second >> (8 * i));
    }
    return fcrypt_data_2hstr(ctx, data, 8, out, outLen);
}

int fcrypt_hstr_2data(const fcrypt_t* ctx, const char* hex, void* out, int outLen) {
    if (hex == nullptr || out == nullptr) return -1;
    size_t len = std::strlen(hex);
    // Text longer than 2056 digits answers -3 before any digit is read.
    if (len > static_cast<size_t>(kMaxHexText)) return -3;
    unsigned char data[kMaxHexText / 2];
    int n = static_cast<int>(len / 2);
    // Every character must be a hex digit or the answer is -2; with an odd count the last digit is
    // checked but not converted.
    for (size_t i = 0; i < len; ++i)
        if (HexValue(hex[i]) < 0) return -2;
    for (int i = 0; i < n; ++i)
        data[i] = static_cast<unsigned char>((HexValue(hex[2 * i]) << 4) | HexValue(hex[2 * i + 1]));
    // Fewer than 8 digits give under 4 bytes, which fcrypt_decode_hmac refuses with -1.
    return fcrypt_decode_hmac(ctx, data, n, out, outLen);
}

int fcrypt_hstr_2id(const fcrypt_t* ctx, const char* hex, unsigned int* first, unsigned int* second) {
    // Both outputs are zeroed before decoding, so every failure below leaves them 0.
    if (first == nullptr || second == nullptr) return -1;
    *first = 0;
    *second = 0;
    unsigned char data[kMaxHexText / 2];
    // Only exactly 8 data bytes are accepted; any other length and every error answer -1.
    if (fcrypt_hstr_2data(ctx, hex, data, static_cast<int>(sizeof data)) != 8) return -1;
    unsigned int a = 0, b = 0;
    for (int i = 0; i < 4; ++i) {
        a |= static_cast<unsigned int>(data[i]) << (8 * i);
        b |= static_cast<unsigned int>(data[4 + i]) << (8 * i);
    }
    *first = a;
    *second = b;
    return 8;
}

// These forms use the process context and fail as with a null context until fcrypt_init succeeds.
int fcrypt_encode(const void* src, int n, void* dst, int dstLen) {
    return fcrypt_encode(ProcessContext(), src, n, dst, dstLen);
}
int fcrypt_decode(const void* src, int n, void* dst, int dstLen) {
    return fcrypt_decode(ProcessContext(), src, n, dst, dstLen);
}
int fcrypt_encode_hmac(const void* src, int n, void* dst, int dstLen) {
    return fcrypt_encode_hmac(ProcessContext(), src, n, dst, dstLen);
}
int fcrypt_decode_hmac(const void* src, int n, void* dst, int dstLen) {
    return fcrypt_decode_hmac(ProcessContext(), src, n, dst, dstLen);
}
int fcrypt_data_2hstr(const void* src, int n, char* out, int outLen) {
    return fcrypt_data_2hstr(ProcessContext(), src, n, out, outLen);
}
int fcrypt_id_2hstr(unsigned int first, unsigned int second, char* out, int outLen) {
    return fcrypt_id_2hstr(ProcessContext(), first, second, out, outLen);
}
int fcrypt_hstr_2data(const char* hex, void* out, int outLen) {
    return fcrypt_hstr_2data(ProcessContext(), hex, out, outLen);
}
int fcrypt_hstr_2id(const char* hex, unsigned int* first, unsigned int* second) {
    return fcrypt_hstr_2id(ProcessContext(), hex, first, second);
}

}  // namespace _tamsu_vi
