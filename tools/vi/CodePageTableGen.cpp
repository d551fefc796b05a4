// Generates the two code-page-0 tables of the base layer from ICU's "GBK"
// converter (code page 936) and writes them as a C++ source file.
//
// Usage: CodePageTableGen <output.cpp>
//
// Table layout (16-bit values little-endian): magic ("MM" forward, "WM"
// reverse), 0x0200, section count, 0, the section records {first code,
// length}, then each section's entries in order.
//
// Forward table (double-byte code -> UTF-16): one section per lead byte 0x81
// to 0xFE over the trail bytes that the code page defines for it, plus the
// ten user-defined codes from 0xA767 that carry private-use characters;
// every code with trail byte 0x7F maps to "?". Its section and entry counts
// are fixed, and the generator fails when they (or any entry) come out
// otherwise.
//
// Reverse table (UTF-16 -> code, lead byte in the low byte): the inverse of
// the forward table plus the converter's one-way (best-fit) mappings and the
// private-use characters U+E737 to U+E765, which keep their user-defined
// codes 0xA771 to 0xA7A0. Runs of mapped units are merged into one section
// when fewer than kMergeGap unmapped units lie between them; the gaps hold
// 0xFFFF. Each table's counts are printed with a verdict: as expected for
// the code page, or which figures differ (a different ICU release may map a
// few one-way characters differently; the forward table must not differ).
#include <unicode/ucnv.h>
#include <unicode/uclean.h>
#include <unicode/uset.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const int kMergeGap = 32;

struct Section {
    uint16_t first;
    uint16_t length;
};

UConverter* OpenConverter() {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* c = ucnv_open("GBK", &err);
    if (U_FAILURE(err)) {
        std::fprintf(stderr, "cannot open the GBK converter: %s\n", u_errorName(err));
        return nullptr;
    }
    return c;
}

// The UTF-16 unit of a double-byte code, or -1 when unmapped.
int ToUnicode(UConverter* c, int code) {
    char in[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    UChar out[4];
    UErrorCode err = U_ZERO_ERROR;
    ucnv_reset(c);
    ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    int n = ucnv_toUChars(c, out, 4, in, 2, &err);
    return U_SUCCESS(err) && n == 1 ? out[0] : -1;
}

// The bytes of a unit with fallbacks allowed; empty when unmapped.
std::string FromUnicode(UConverter* c, UChar u) {
    char out[8];
    UErrorCode err = U_ZERO_ERROR;
    ucnv_reset(c);
    ucnv_setFallback(c, 1);
    ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    int n = ucnv_fromUChars(c, out, sizeof out, &u, 1, &err);
    if (U_FAILURE(err) || n <= 0) return std::string();
    return std::string(out, static_cast<size_t>(n));
}

std::vector<Section> ForwardSections() {
    std::vector<Section> s;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        if (lead >= 0xA1 && lead <= 0xA7) {
            s.push_back({static_cast<uint16_t>(lead << 8 | 0xA1), 94});
        } else if ((lead >= 0xAA && lead <= 0xAF) || lead >= 0xF8) {
            s.push_back({static_cast<uint16_t>(lead << 8 | 0x40), 97});
        } else {
            s.push_back({static_cast<uint16_t>(lead << 8 | 0x40), 191});
        }
        if (lead == 0xA6) s.push_back({0xA767, 10});
    }
    return s;
}

void Put16(std::vector<uint8_t>& out, unsigned v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

std::vector<uint8_t> Serialise(const char* magic, const std::vector<Section>& sections,
                               const std::vector<uint16_t>& entries) {
    std::vector<uint8_t> out;
    out.push_back(static_cast<uint8_t>(magic[0]));
    out.push_back(static_cast<uint8_t>(magic[1]));
    Put16(out, 0x0200);
    Put16(out, static_cast<unsigned>(sections.size()));
    Put16(out, 0);
    for (const Section& s : sections) {
        Put16(out, s.first);
        Put16(out, s.length);
    }
    for (uint16_t e : entries) Put16(out, e);
    return out;
}

void WriteArray(FILE* f, const char* name, const std::vector<uint8_t>& bytes) {
    std::fprintf(f, "const unsigned char %s[] = {", name);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0) std::fprintf(f, "\n   ");
        std::fprintf(f, " 0x%02x,", bytes[i]);
    }
    std::fprintf(f, "\n};\nconst unsigned long %sSize = sizeof %s;\n\n", name, name);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.cpp>\n", argv[0]);
        return 2;
    }
    UConverter* c = OpenConverter();
    if (c == nullptr) return 1;

    // Forward table.
    std::vector<Section> fwdSections = ForwardSections();
    std::vector<uint16_t> fwdEntries;
    std::vector<int> forward(0x10000, -1);
    int unmapped = 0;
    int privateUse = 0;
    int question = 0;
    for (const Section& s : fwdSections) {
        for (int code = s.first; code < s.first + s.length; ++code) {
            int u;
            if ((code & 0xFF) == 0x7F) {
                u = '?';
                ++question;
            } else {
                u = ToUnicode(c, code);
            }
            if (u < 0) {
                ++unmapped;
                u = 0xFFFF;
            } else if (u >= 0xE000 && u <= 0xF8FF) {
                ++privateUse;
            }
            forward[code] = u;
            fwdEntries.push_back(static_cast<uint16_t>(u));
        }
    }
    const bool forwardAsExpected = fwdSections.size() == 127 && fwdEntries.size() == 22175 && privateUse == 265 &&
                                   question == 119 && unmapped == 0;
    std::printf(
        "code page 936 forward table: %zu sections, %zu entries (%d private-use, %d with trail 0x7F read as "
        "'?', %d unmapped): %s\n",
        fwdSections.size(), fwdEntries.size(), privateUse, question, unmapped,
        forwardAsExpected ? "as expected" : "DIFFERS from the expected 127 sections, 22175 entries, 265, 119 and 0");
    if (fwdSections.size() != 127 || fwdEntries.size() != 22175 || unmapped != 0) {
        std::fprintf(stderr, "the converter does not give the code page's forward table\n");
        ucnv_close(c);
        return 1;
    }

    // Reverse table: which units the converter maps round trip.
    UErrorCode err = U_ZERO_ERROR;
    USet* roundTrip = uset_openEmpty();
    ucnv_getUnicodeSet(c, roundTrip, UCNV_ROUNDTRIP_SET, &err);
    std::vector<int> reverse(0x10000, -1);
    int inverse = 0;
    int oneWay = 0;
    for (int u = 0x80; u <= 0xFFFF; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        std::string bytes = FromUnicode(c, static_cast<UChar>(u));
        if (bytes.empty()) continue;
        int value;
        int code;
        if (bytes.size() == 1) {
            code = static_cast<uint8_t>(bytes[0]);
            if (code < 0x80) continue;
            value = code;
        } else if (bytes.size() == 2) {
            int lead = static_cast<uint8_t>(bytes[0]);
            int trail = static_cast<uint8_t>(bytes[1]);
            code = lead << 8 | trail;
            value = lead | trail << 8;
        } else {
            continue;
        }
        bool isInverse = bytes.size() == 2 && forward[code] == u;
        bool isOneWay = !uset_contains(roundTrip, u);
        bool userDefinedTail = u >= 0xE737 && u <= 0xE765;
        if (isInverse) {
            ++inverse;
        } else if (isOneWay || userDefinedTail) {
            ++oneWay;
        } else {
            continue;
        }
        reverse[u] = value;
    }
    uset_close(roundTrip);

    std::vector<Section> revSections;
    std::vector<uint16_t> revEntries;
    int revUnmapped = 0;
    int u = 0;
    while (u <= 0xFFFF) {
        if (reverse[u] < 0) {
            ++u;
            continue;
        }
        int first = u;
        int last = u;
        for (int v = u + 1; v <= 0xFFFF && v - last <= kMergeGap; ++v) {
            if (reverse[v] >= 0) last = v;
        }
        revSections.push_back({static_cast<uint16_t>(first), static_cast<uint16_t>(last - first + 1)});
        for (int v = first; v <= last; ++v) {
            if (reverse[v] < 0) ++revUnmapped;
            revEntries.push_back(static_cast<uint16_t>(reverse[v] < 0 ? 0xFFFF : reverse[v]));
        }
        u = last + 1;
    }
    const unsigned firstUnit = revSections.front().first;
    const unsigned lastUnit = revSections.back().first + revSections.back().length - 1u;
    const bool reverseAsExpected = revSections.size() == 30 && firstUnit == 0xA2 && lastUnit == 0xFFE5 &&
                                   revEntries.size() == 23253 && revUnmapped == 824 && inverse == 22056 &&
                                   oneWay == 373;
    std::printf(
        "code page 936 reverse table: %zu sections over U+%04X to U+%04X, %zu entries (%d unmapped, %d "
        "inverse, %d one-way): %s\n",
        revSections.size(), firstUnit, lastUnit, revEntries.size(), revUnmapped, inverse, oneWay,
        reverseAsExpected ? "as expected"
                          : "DIFFERS from the expected 30 sections over U+00A2 to U+FFE5, 23253 entries, "
                            "824, 22056 and 373");

    ucnv_close(c);
    u_cleanup();

    FILE* f = std::fopen(argv[1], "w");
    if (f == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(f,
                 "// Generated by tools/vi/CodePageTableGen from ICU's GBK converter; do not "
                 "edit.\n#include \"vos/VCMMap.h\"\n\nnamespace _tamsu_vi {\n\n");
    WriteArray(f, "g_VCMMapTableMB2WC", Serialise("MM", fwdSections, fwdEntries));
    WriteArray(f, "g_VCMMapTableWC2MB", Serialise("WM", revSections, revEntries));
    std::fprintf(f, "}  // namespace _tamsu_vi\n");
    if (std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
