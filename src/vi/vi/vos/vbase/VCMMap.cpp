// Code-page conversion: table-driven GBK and plain UTF-8.
#include "vos/VCMMap.h"

#include <cstring>

#include "vos/VMem.h"

namespace _tamsu_vi {

// Both tables' headers and section arrays are shared statics; InitializeMapData fills them and
// every conversion reads them.
tagVCMMapHeader CVCMMap::m_HeaderMB2WC = {0, 0, 0, 0};
tagVCMMapHeader CVCMMap::m_HeaderWC2MB = {0, 0, 0, 0};
tagVCMMapSection* CVCMMap::m_pSectionMB2WC = nullptr;
tagVCMMapSection* CVCMMap::m_pSectionWC2MB = nullptr;

namespace {

const unsigned kUtf8Page = 65001;

// Table data is little-endian whatever the host's byte order.
uint16_t ReadLE16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// For each high byte of a code, the first section that can hold codes with
// that high byte (one past the last section when none can). Built when a
// table is parsed, so a conversion finds its section in a step or two instead
// of a binary search.
uint16_t g_firstSection[2][256];

// Frees each section's entry array and then the array itself, and zeroes the count. A second call
// finds sections null and only resets the count.
void FreeSections(tagVCMMapHeader& header, tagVCMMapSection*& sections) {
    if (sections != nullptr) {
        for (int i = 0; i < header.count; ++i) VDelete(sections[i].entries);
        VDelete(sections);
        sections = nullptr;
    }
    header.count = 0;
}

void BuildIndex(const tagVCMMapSection* sections, int count, uint16_t* index) {
    int i = 0;
    for (int high = 0; high < 256; ++high) {
        while (i < count && ((sections[i].first + sections[i].length - 1) >> 8) < high) ++i;
        index[high] = static_cast<uint16_t>(i);
    }
}

// The entry for code in the table of the given type; false when unmapped.
inline bool Lookup(unsigned short code, EVConversionType type, uint16_t& entry) {
    const bool forward = type == EVConversionMB2WC;
    const tagVCMMapSection* sections = forward ? CVCMMap::m_pSectionMB2WC : CVCMMap::m_pSectionWC2MB;
    if (sections == nullptr) return false;
    const int count = forward ? CVCMMap::m_HeaderMB2WC.count : CVCMMap::m_HeaderWC2MB.count;
    // Starts at the indexed section. Since sections are sorted, the first one that begins above
    // code ends the search; 0xFFFF in a section marks an unmapped code.
    for (int i = g_firstSection[forward ? 0 : 1][code >> 8]; i < count; ++i) {
        const tagVCMMapSection& s = sections[i];
        if (code < s.first) return false;
        if (code < s.first + s.length) {
            if (s.entries == nullptr) return false;
            entry = s.entries[code - s.first];
            return entry != 0xFFFF;
        }
    }
    return false;
}

bool IsUrlSafe(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

// Any previous tables are freed first. The result is 1 even when a table's allocation fails and
// that table stays empty.
int CVCMMap::GlobalInit() {
    GlobalUnInit();
    InitializeMapData(reinterpret_cast<const char*>(g_VCMMapTableMB2WC), EVConversionMB2WC);
    InitializeMapData(reinterpret_cast<const char*>(g_VCMMapTableWC2MB), EVConversionWC2MB);
    return 1;
}

void CVCMMap::GlobalUnInit() {
    FreeSections(m_HeaderMB2WC, m_pSectionMB2WC);
    FreeSections(m_HeaderWC2MB, m_pSectionWC2MB);
}

// Table layout: four little-endian 16-bit header fields (8 bytes), then count records of 4 bytes
// each holding first and length, then every section's 16-bit entries back to back. Example: with
// count 2, records fill bytes 8..15 and the entries begin at byte 16.
void CVCMMap::InitializeMapData(const char* table, EVConversionType type) {
    if (table == nullptr || (type != EVConversionMB2WC && type != EVConversionWC2MB)) return;
    tagVCMMapHeader& header = type == EVConversionMB2WC ? m_HeaderMB2WC : m_HeaderWC2MB;
    tagVCMMapSection*& sections = type == EVConversionMB2WC ? m_pSectionMB2WC : m_pSectionWC2MB;
    FreeSections(header, sections);

    const unsigned char* p = reinterpret_cast<const unsigned char*>(table);
    tagVCMMapHeader parsed = {ReadLE16(p), ReadLE16(p + 2), ReadLE16(p + 4), ReadLE16(p + 6)};
    tagVCMMapSection* parsedSections = VNew<tagVCMMapSection>(parsed.count, __FILE__, __LINE__);
    if (parsedSections == nullptr) return;
    const unsigned char* records = p + 8;
    const unsigned char* entries = records + 4 * parsed.count;
    for (int i = 0; i < parsed.count; ++i) {
        tagVCMMapSection& s = parsedSections[i];
        s.first = ReadLE16(records + 4 * i);
        s.length = ReadLE16(records + 4 * i + 2);
        s.entries = nullptr;
        // A zero-length section has no entries and does not move the entry cursor.
        if (s.length == 0) continue;
        s.entries = VNew<uint16_t>(s.length, __FILE__, __LINE__);
        if (s.entries != nullptr) {
            for (int k = 0; k < s.length; ++k) s.entries[k] = ReadLE16(entries + 2 * k);
        }
        // The cursor moves past the section's entries even when their allocation failed, so later
        // sections still read their own data.
        entries += 2 * s.length;
    }
    // The statics change only after parsing finishes. If the section array cannot be allocated,
    // the table stays empty, since it was already freed above.
    header = parsed;
    sections = parsedSections;
    BuildIndex(sections, header.count, g_firstSection[type == EVConversionMB2WC ? 0 : 1]);
}

// Returns -1 outside the table's range or in a gap between sections. The first and last sections
// are tested directly before the binary search. Example: with sections at 10..19 and 30..39, code
// 25 narrows down to low == high and gives -1.
int CVCMMap::FindSectionIndex(unsigned short code, EVConversionType type) {
    if (type != EVConversionMB2WC && type != EVConversionWC2MB) return -1;
    const tagVCMMapHeader& header = type == EVConversionMB2WC ? m_HeaderMB2WC : m_HeaderWC2MB;
    const tagVCMMapSection* sections = type == EVConversionMB2WC ? m_pSectionMB2WC : m_pSectionWC2MB;
    int count = header.count;
    if (sections == nullptr || count <= 0) return -1;
    const tagVCMMapSection& firstSection = sections[0];
    const tagVCMMapSection& lastSection = sections[count - 1];
    if (code < firstSection.first || code >= lastSection.first + lastSection.length) return -1;
    if (code < firstSection.first + firstSection.length) return 0;
    if (code >= lastSection.first) return count - 1;
    int low = 0;
    int high = count - 1;
    while (low < high) {
        int middle = (low + high) / 2;
        const tagVCMMapSection& s = sections[middle];
        if (code < s.first) {
            high = middle;
        } else if (code < s.first + s.length) {
            return middle;
        } else {
            low = middle + 1;
        }
    }
    return -1;
}

// Code page 0: bytes below 0x80 pass through, 0x80 becomes U+20AC, 0xFF is skipped, and any other
// lead byte forms a code (lead << 8) | next that is looked up, with unmapped pairs dropped. Any
// other code page is read as UTF-8. Input stops at a zero byte or at srcLen. With dst null the
// units are counted, and in code page 0 that count includes pairs that writing would drop.
int CVCMMap::MultiByteToWideChar(unsigned codePage, const char* src, int srcLen, unsigned short* dst, int dstLen) {
    if (src == nullptr || srcLen <= 0) return 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
    int n = 0;
    int i = 0;
    if (codePage == 0) {
        while (i < srcLen && s[i] != 0) {
            unsigned char b = s[i];
            unsigned short unit;
            if (b < 0x80) {
                unit = b;
                i += 1;
            } else if (b == 0x80) {
                unit = 0x20AC;
                i += 1;
            } else if (b == 0xFF) {
                i += 1;
                continue;
            } else {
                // A lead byte at the end of the input or before a zero ends the conversion, and
                // that byte is dropped.
                if (i + 1 >= srcLen || s[i + 1] == 0) break;
                unsigned short code = static_cast<unsigned short>((b << 8) | s[i + 1]);
                i += 2;
                if (dst == nullptr) {
                    ++n;
                    continue;
                }
                uint16_t entry;
                if (!Lookup(code, EVConversionMB2WC, entry)) continue;
                unit = entry;
            }
            if (dst != nullptr) {
                // When dst is full, conversion stops and the result equals dstLen.
                if (n >= dstLen) break;
                dst[n] = unit;
            }
            ++n;
        }
        return n;
    }
    while (i < srcLen && s[i] != 0) {
        unsigned char lead = s[i];
        // The length comes from the lead byte alone; continuation bytes are not checked. Example:
        // E4 B8 AD is 3 bytes, (4 << 12) | (0x38 << 6) | 0x2D = 0x4E2D.
        int len = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : lead < 0xFC ? 5 : 6;
        // A sequence cut off by srcLen or by a zero byte ends the conversion; nothing is written
        // for it.
        if (len > srcLen - i) break;
        bool cut = false;
        for (int k = 1; k < len; ++k) {
            if (s[i + k] == 0) cut = true;
        }
        if (cut) break;
        const unsigned char* q = s + i;
        unsigned value;
        switch (len) {
            case 1:
                value = lead;
                break;
            case 2:
                value = ((lead & 0x1Fu) << 6) | (q[1] & 0x3Fu);
                break;
            case 3:
                value = ((lead & 0x0Fu) << 12) | ((q[1] & 0x3Fu) << 6) | (q[2] & 0x3Fu);
                break;
            case 4:
                value = ((q[1] & 0x3Fu) << 12) | ((q[2] & 0x3Fu) << 6) | (q[3] & 0x3Fu);
                break;
            case 5:
                value = ((q[2] & 0x3Fu) << 12) | ((q[3] & 0x3Fu) << 6) | (q[4] & 0x3Fu);
                break;
            default:
                value = ((q[3] & 0x3Fu) << 12) | ((q[4] & 0x3Fu) << 6) | (q[5] & 0x3Fu);
                break;
        }
        i += len;
        if (dst != nullptr) {
            if (n >= dstLen) break;
            // Only the low 16 bits are stored.
            dst[n] = static_cast<unsigned short>(value & 0xFFFFu);
        }
        ++n;
    }
    return n;
}

// defaultChar and usedDefault are ignored. In code page 0, units with no mapping and entries in
// 0x80..0xFF are dropped, and each other entry becomes two bytes.
int CVCMMap::WideCharToMultiByte(unsigned codePage, const unsigned short* src, int srcLen, char* dst, int dstLen,
                                 const char* /*defaultChar*/, int* /*usedDefault*/) {
    if (src == nullptr) return 0;
    long limit = srcLen < 0 ? static_cast<long>(wcslen(src)) : srcLen;
    unsigned char* out = reinterpret_cast<unsigned char*>(dst);
    int n = 0;
    if (codePage == 0) {
        for (long i = 0; i < limit; ++i) {
            unsigned u = src[i];
            if (u == 0) break;
            if (u < 0x80) {
                if (out != nullptr) {
                    if (n >= dstLen) break;
                    out[n] = static_cast<unsigned char>(u);
                }
                n += 1;
                continue;
            }
            uint16_t entry;
            if (!Lookup(static_cast<unsigned short>(u), EVConversionWC2MB, entry)) continue;
            // Single bytes (the euro sign's 0x80) are not produced.
            if (entry >= 0x0080 && entry <= 0x00FF) continue;
            if (out != nullptr) {
                if (dstLen - n < 2) break;
                // The stored entry keeps the first output byte in its low half.
                out[n] = static_cast<unsigned char>(entry & 0xFF);
                out[n + 1] = static_cast<unsigned char>(entry >> 8);
            }
            n += 2;
        }
        return n;
    }
    for (long i = 0; i < limit; ++i) {
        unsigned u = src[i];
        if (u == 0) break;
        // One to three bytes per unit, so each surrogate half is encoded on its own. Example:
        // 0x4E2D gives E4 B8 AD.
        int count = u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        if (out != nullptr) {
            // Stops before a sequence that would not fit, so the output never ends in a partial
            // character.
            if (count > dstLen - n) break;
            unsigned char* o = out + n;
            if (count == 1) {
                o[0] = static_cast<unsigned char>(u);
            } else if (count == 2) {
                o[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
                o[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
            } else {
                o[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
                o[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
                o[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
            }
        }
        n += count;
    }
    // The count includes room for a terminator, which is not written.
    return n != 0 ? n + 1 : 0;
}

// Counts first, zeroes all of dst, then writes at most dstUnits - 1 units, so the last unit stays
// a terminator. Example: with count 10 and dstUnits 4, three units are written and 3 is returned.
int CVCMMap::Utf8ToUnicode(const char* src, unsigned len, unsigned short* dst, unsigned dstUnits) {
    if (src == nullptr || len == 0 || src[0] == 0) return 0;
    int srcLen = len > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(len);
    int count = MultiByteToWideChar(kUtf8Page, src, srcLen, nullptr, 0);
    if (dst == nullptr || dstUnits == 0) return count;
    std::memset(dst, 0, static_cast<size_t>(dstUnits) * sizeof(unsigned short));
    unsigned room = dstUnits - 1;
    int want = static_cast<unsigned>(count) < room ? count : static_cast<int>(room);
    return MultiByteToWideChar(kUtf8Page, src, srcLen, dst, want);
}

CVString CVCMMap::Utf8ToUnicode(const char* src, unsigned len) {
    int count = Utf8ToUnicode(src, len, nullptr, 0);
    if (count <= 0) return CVString();
    // count + 1 units leave room for the terminator that the three-argument call keeps at zero.
    unsigned short* tmp = VNew<unsigned short>(count + 1, __FILE__, __LINE__);
    if (tmp == nullptr) return CVString();
    Utf8ToUnicode(src, len, tmp, static_cast<unsigned>(count) + 1);
    CVString result(tmp);
    VDelete(tmp);
    return result;
}

// count includes one byte for a terminator. A dst smaller than count gets nothing and 0 is
// returned. Example: "ab" gives count 3; dst receives 'a' 'b', and the third byte stays 0 from the
// memset.
int CVCMMap::UnicodeToUtf8(const unsigned short* src, unsigned len, char* dst, int dstSize) {
    if (src == nullptr || len == 0 || src[0] == 0) return 0;
    // A length too large for int becomes -1, so the converter measures up to the terminator
    // instead.
    int srcLen = len > 0x7FFFFFFFu ? -1 : static_cast<int>(len);
    int count = WideCharToMultiByte(kUtf8Page, src, srcLen, nullptr, 0);
    if (dst == nullptr || dstSize < 1) return count;
    if (count > dstSize) return 0;
    std::memset(dst, 0, static_cast<size_t>(count));
    WideCharToMultiByte(kUtf8Page, src, srcLen, dst, count);
    return count;
}

int CVCMMap::UnicodeToUtf8(const CVString& s, char* dst, int dstSize) {
    return UnicodeToUtf8(s.GetBuffer(0), static_cast<unsigned>(s.GetLength()), dst, dstSize);
}

// Converts UTF-8 to UTF-16 and then to code page 0. outCount includes the terminator byte and is
// left unchanged when the result is null.
char* CVCMMap::Utf8ToAnsic(const char* src, unsigned len, unsigned& outCount) {
    if (src == nullptr || len == 0) return nullptr;
    int srcLen = len > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(len);
    int count = MultiByteToWideChar(kUtf8Page, src, srcLen, nullptr, 0);
    unsigned short* tmp = VNew<unsigned short>(count + 1, __FILE__, __LINE__);
    if (tmp == nullptr) return nullptr;
    MultiByteToWideChar(kUtf8Page, src, srcLen, tmp, count);
    int bytes = WideCharToMultiByte(0, tmp, -1, nullptr, 0);
    char* out = static_cast<char*>(VAllocCountedBlock(static_cast<size_t>(bytes) + 1, bytes + 1, __FILE__, __LINE__));
    if (out != nullptr) {
        WideCharToMultiByte(0, tmp, -1, out, bytes);
        out[bytes] = 0;
        outCount = static_cast<unsigned>(bytes) + 1;
    }
    VDelete(tmp);
    return out;
}

// Letters and digits stay as they are; every other UTF-8 byte becomes %XX in uppercase hex, so "a
// b" gives "a%20b". n leaves out the terminator slot counted by UnicodeToUtf8, and 3n + 1 bytes
// cover the case where every byte is encoded.
CVString CVCMMap::UrlEncode(const CVString& s) {
    if (s.IsEmpty()) return CVString();
    int size = UnicodeToUtf8(s, nullptr, 0);
    if (size <= 0) return CVString();
    char* utf8 = static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(size), __FILE__, __LINE__));
    if (utf8 == nullptr) return CVString();
    UnicodeToUtf8(s, utf8, size);
    int n = size - 1;
    char* out = static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(n) * 3 + 1, __FILE__, __LINE__));
    if (out == nullptr) {
        CVMem::Deallocate(utf8);
        return CVString();
    }
    static const char kHex[] = "0123456789ABCDEF";
    int o = 0;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(utf8);
    for (int i = 0; i < n; ++i) {
        unsigned char c = b[i];
        if (IsUrlSafe(c)) {
            out[o++] = static_cast<char>(c);
            continue;
        }
        out[o++] = '%';
        out[o++] = kHex[c >> 4];
        out[o++] = kHex[c & 0xF];
        // A byte in 0x82..0xFD followed by a byte of at least 0x42 also encodes that next byte,
        // even when it is a letter or digit.
        if (c >= 0x82 && c <= 0xFD && i + 1 < n && b[i + 1] >= 0x42) {
            unsigned char next = b[++i];
            out[o++] = '%';
            out[o++] = kHex[next >> 4];
            out[o++] = kHex[next & 0xF];
        }
    }
    out[o] = 0;
    CVString result(out);
    CVMem::Deallocate(out);
    CVMem::Deallocate(utf8);
    return result;
}

}  // namespace _tamsu_vi
