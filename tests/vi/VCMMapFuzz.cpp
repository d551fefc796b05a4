// Fuzzes the code-page conversions with arbitrary bytes and units: text from
// files, servers and Java passes through them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vos/VCMMap.h"
#include "vos/VMem.h"

using namespace _tamsu_vi;

namespace {

void Check(bool ok) {
    // Aborting makes the fuzzer record the input as a crash.
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static runs GlobalInit only on the first input; each later input checks that stored
    // result.
    static const bool loaded = CVCMMap::GlobalInit() == 1;
    Check(loaded);
    // Inputs over 64 KiB are skipped, which keeps len a small int and each run short.
    if (size > (1u << 16)) return 0;
    const char* src = reinterpret_cast<const char*>(data);
    int len = static_cast<int>(size);

    for (unsigned page : {0u, 65001u}) {
        // A count pass with no buffer; a unit takes at least one byte, so count cannot exceed len.
        int count = CVCMMap::MultiByteToWideChar(page, src, len, nullptr, 0);
        Check(count >= 0 && count <= len);
        std::vector<unsigned short> wide(static_cast<size_t>(count) + 1);
        // The second pass writes into a buffer of count units and must not answer more.
        int n = CVCMMap::MultiByteToWideChar(page, src, len, wide.data(), count);
        Check(n <= count);
        int bytes = CVCMMap::WideCharToMultiByte(page, wide.data(), n, nullptr, 0);
        std::vector<char> back(static_cast<size_t>(bytes) + 1);
        // Sizes up to bytes + 1 are allowed, which leaves room for a terminator, both with the
        // counted buffer and with half of it.
        Check(CVCMMap::WideCharToMultiByte(page, wide.data(), n, back.data(), bytes) <= bytes + 1);
        Check(CVCMMap::WideCharToMultiByte(page, wide.data(), n, back.data(), bytes / 2) <= bytes + 1);
    }

    // The same bytes seen as UTF-16 units.
    std::vector<unsigned short> units(size / 2 + 1, 0);
    if (size >= 2) std::memcpy(units.data(), data, size / 2 * 2);
    unsigned unitCount = static_cast<unsigned>(size / 2);
    char small[7];
    // A 7-byte buffer exercises output that is cut short; the result is not checked.
    CVCMMap::UnicodeToUtf8(units.data(), unitCount, small, sizeof small);
    int need = CVCMMap::UnicodeToUtf8(units.data(), unitCount, nullptr, 0);
    std::vector<char> utf8(static_cast<size_t>(need) + 1);
    // A buffer of exactly the counted size must be filled completely.
    Check(CVCMMap::UnicodeToUtf8(units.data(), unitCount, utf8.data(), need) == need);
    CVString text(units.data());
    CVString encoded = CVCMMap::UrlEncode(text);
    // Each UTF-8 byte becomes at most three characters, as in %XX.
    Check(encoded.GetLength() <= 3 * need);

    unsigned short wbuf[5] = {1, 1, 1, 1, 1};
    // With a 5-unit buffer, the fifth unit must be zero whenever anything was converted.
    if (CVCMMap::Utf8ToUnicode(src, static_cast<unsigned>(size), wbuf, 5) > 0) Check(wbuf[4] == 0);
    CVString fromUtf8 = CVCMMap::Utf8ToUnicode(src, static_cast<unsigned>(size));
    unsigned outCount = 0;
    char* ansi = CVCMMap::Utf8ToAnsic(src, static_cast<unsigned>(size), outCount);
    if (ansi != nullptr) {
        // outCount includes the terminator, so the text itself is shorter.
        Check(std::strlen(ansi) < outCount);
        VFreeCountedBlock(ansi);
    }

    // The copy adds a NUL for the char* constructor; an embedded NUL ends the text early.
    std::vector<char> nul(size + 1, 0);
    if (size > 0) std::memcpy(nul.data(), data, size);
    CVString gbk(nul.data());
    // A converted unit takes at least one byte, so the length cannot exceed the byte count.
    Check(gbk.GetLength() <= len);
    return 0;
}
