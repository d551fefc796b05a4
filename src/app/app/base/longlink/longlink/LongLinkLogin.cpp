/*
 * Builds the long-link login text and reads the login answer. GetLoginData checks for "cuid" and
 * "app", then takes six digits of the tick count through GetLonginEncode, which calls Base64Encode
 * three times. It writes the four keys into a bundle and serializes it. ParserLogin copies the
 * answer bytes into a terminated buffer and loads them into a bundle. No state is kept between
 * calls.
 */
#include "longlink/LongLinkLogin.h"

#include <cstdio>
#include <cstring>

#include "com/util/spatial/SpatialUtil.h"
#include "vos/VCMMap.h"
#include "vos/VMem.h"
#include "vos/VTime.h"

namespace _tamsu_app {

using _tamsu_vi::CVCMMap;
using _tamsu_vi::CVMem;

namespace {

// The 8-bit bytes of UTF-16 text, or null (memory ran out). Zero-terminated.
char* ToBytes(const CVString& text, int& n) {
    // The first call has no buffer, so it only measures the converted length. The second call
    // fills exactly n bytes, which is why the terminator is written separately.
    n = CVCMMap::WideCharToMultiByte(0, text.GetBuffer(), text.GetLength(), nullptr, 0);
    if (n < 0) return nullptr;
    char* bytes = static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(n) + 1, __FILE__, __LINE__));
    if (bytes == nullptr) return nullptr;
    CVCMMap::WideCharToMultiByte(0, text.GetBuffer(), text.GetLength(), bytes, n);
    bytes[n] = '\0';
    return bytes;
}

}  // namespace

// An empty input, or a conversion that yields no bytes, gives 0 and leaves out unchanged.
int CLongLinkLogin::Base64Encode(const CVString& in, CVString& out) {
    if (in.GetLength() == 0) return 0;
    int n = 0;
    char* bytes = ToBytes(in, n);
    if (bytes == nullptr || n < 1) {
        CVMem::Deallocate(bytes);
        return 0;
    }
    // Four output characters for every started group of three bytes, plus a terminator. For
    // example, 5 bytes need (5+2)/3*4+1 = 9.
    unsigned long room = (static_cast<unsigned long>(n) + 2) / 3 * 4 + 1;
    char* coded = static_cast<char*>(CVMem::Allocate(room, __FILE__, __LINE__));
    if (coded == nullptr) {
        CVMem::Deallocate(bytes);
        return 0;
    }
    _tamsu_vi::encode(coded, bytes);
    out = CVString(coded);
    CVMem::Deallocate(coded);
    CVMem::Deallocate(bytes);
    return out.GetLength() > 0 ? 1 : 0;
}

// Tick 1234567 prints as "1234567", so digits is "234567" and the pieces are "23", "45" and "67".
// Tick 42 gives digits "42" and pieces "42", "" and "". Sixteen characters hold any 32-bit count.
int CLongLinkLogin::GetLonginEncode(CVString& encoded, CVString& digits, unsigned int tick) {
    char text[16];
    std::snprintf(text, sizeof(text), "%u", tick);
    size_t len = std::strlen(text);
    const char* last = len > 6 ? text + len - 6 : text;
    digits = CVString(last);
    size_t d = std::strlen(last);
    // The three two-digit pieces (shorter or empty for a short count).
    char piece[3][3] = {{0}, {0}, {0}};
    for (size_t i = 0; i < 3; ++i) {
        for (size_t j = 0; j < 2 && i * 2 + j < d; ++j) piece[i][j] = last[i * 2 + j];
    }
    // Each round takes the previous round's Base64 plus the next piece, so encoded depends on the
    // order of all six digits.
    CVString s = CVString("plimvask") + piece[0];
    CVString a;
    if (!Base64Encode(s, a)) return 0;
    for (int round = 1; round < 3; ++round) {
        s = a + piece[round];
        if (!Base64Encode(s, a)) return 0;
    }
    encoded = a;
    return 1;
}

int CLongLinkLogin::GetLoginData(const CVBundle& params, CVString& out) {
    return GetLoginData(params, out, V_GetTickCount());
}

// The tick parameter lets tests fix digits and encoded. The public overload passes V_GetTickCount.
int CLongLinkLogin::GetLoginData(const CVBundle& params, CVString& out, unsigned int tick) {
    CVString cuid("cuid");
    CVString app("app");
    if (!params.ContainsKey(cuid) || !params.ContainsKey(app)) return 0;
    CVString encoded;
    CVString digits;
    if (!GetLonginEncode(encoded, digits, tick)) return 0;
    CVBundle login;
    CVString* id = params.GetString(cuid);
    // A "cuid" key whose value is not a string is sent as an empty string.
    login.SetString(cuid, id != nullptr ? *id : CVString());
    login.SetDouble(app, params.GetDouble(app));
    login.SetString(CVString("skey"), digits);
    login.SetString(CVString("ckey"), encoded);
    return login.SerializeToString(out);
}

int CLongLinkLogin::ParserLogin(const void* data, int len, CVBundle& out) {
    if (data == nullptr || len < 1) return 0;
    // The two extra bytes terminate the copy, so the JSON reader never reads past the received
    // bytes.
    char* text = static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(len) + 2, __FILE__, __LINE__));
    if (text == nullptr) return 0;
    std::memcpy(text, data, static_cast<size_t>(len));
    text[len] = '\0';
    text[len + 1] = '\0';
    // Exactly the received bytes, read as 8-bit text up to a zero.
    CVString wide(text);
    CVMem::Deallocate(text);
    out.Clear();
    return out.InitWithString(wide);
}

}  // namespace _tamsu_app
