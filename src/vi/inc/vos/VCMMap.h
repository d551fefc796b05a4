// Conversion between 8-bit text and the UTF-16 units of CVString. Code page 0
// is the engine's double-byte Chinese code page (GBK, code page 936, with the
// private-use extensions of the tables); every other code-page number means
// UTF-8 (callers pass 65001). Also percent-encoding for URLs.
//
// The two tables are compiled into the library and parsed by GlobalInit at
// layer start; before that, and after GlobalUnInit, double-byte characters
// convert to nothing. After GlobalInit every conversion may run on any thread.
#ifndef VI_VOS_VCMMAP_H
#define VI_VOS_VCMMAP_H

#include <cstdint>

#include "vos/VString.h"

namespace _tamsu_vi {

enum EVConversionType {
    EVConversionMB2WC = 1,  // double-byte code to UTF-16 unit
    EVConversionWC2MB = 2,  // UTF-16 unit to double-byte code
};

// The four 16-bit header words of a table: magic ("MM" or "WM"), 0x0200,
// section count, 0.
struct tagVCMMapHeader {
    uint16_t magic;
    uint16_t version;
    uint16_t count;
    uint16_t reserved;
};

// One parsed section: codes first .. first + length - 1 and a heap copy of
// their entries (null for a section of length 0).
struct tagVCMMapSection {
    uint16_t first;
    uint16_t length;
    uint16_t* entries;
};

class CVCMMap {
public:
    // Parses both compiled tables (after freeing any parsed ones); answers 1.
    static int GlobalInit();
    // Frees the parsed tables.
    static void GlobalUnInit();
    // Parses one table; a null table or an unknown type does nothing.
    static void InitializeMapData(const char* table, EVConversionType type);
    // Index of the section that holds code, or -1.
    static int FindSectionIndex(unsigned short code, EVConversionType type);

    // 8-bit text to UTF-16 (no terminator written). Without dst only counts.
    // Answers the number of units stored or counted.
    static int MultiByteToWideChar(unsigned codePage, const char* src, int srcLen, unsigned short* dst, int dstLen);
    // UTF-16 (srcLen < 0: up to the NUL) to 8-bit text, stopping before a
    // character that would not fit dstLen. Without dst only counts. For UTF-8
    // the answer counts a terminator (not written) when it is not 0.
    // defaultChar and usedDefault are not used.
    static int WideCharToMultiByte(unsigned codePage, const unsigned short* src, int srcLen, char* dst, int dstLen,
                                   const char* defaultChar = nullptr, int* usedDefault = nullptr);

    // UTF-8 into dst, always NUL-terminated (at most dstUnits - 1 units);
    // without dst answers the number of units needed.
    static int Utf8ToUnicode(const char* src, unsigned len, unsigned short* dst, unsigned dstUnits);
    static CVString Utf8ToUnicode(const char* src, unsigned len);
    // UTF-16 to UTF-8 in dst, terminator included; 0 (and nothing written)
    // when it does not fit. Without dst answers the size needed.
    static int UnicodeToUtf8(const unsigned short* src, unsigned len, char* dst, int dstSize);
    static int UnicodeToUtf8(const CVString& s, char* dst, int dstSize);
    // UTF-8 to code page 0 in a new counted block (count word = outCount =
    // bytes + 1, NUL-terminated). Free it with VFreeCountedBlock. Null for
    // null or empty input.
    static char* Utf8ToAnsic(const char* src, unsigned len, unsigned& outCount);
    // Percent-encoding of the UTF-8 form; letters and digits stay as they are.
    static CVString UrlEncode(const CVString& s);

    static tagVCMMapHeader m_HeaderMB2WC;
    static tagVCMMapHeader m_HeaderWC2MB;
    static tagVCMMapSection* m_pSectionMB2WC;
    static tagVCMMapSection* m_pSectionWC2MB;
};

// The compiled tables (generated at build time from the reference converter).
extern const unsigned char g_VCMMapTableMB2WC[];
extern const unsigned long g_VCMMapTableMB2WCSize;
extern const unsigned char g_VCMMapTableWC2MB[];
extern const unsigned long g_VCMMapTableWC2MBSize;

}  // namespace _tamsu_vi

#endif  // VI_VOS_VCMMAP_H
