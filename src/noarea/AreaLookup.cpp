// Lookup of a number's home area in PhoneNo.dat. PhoneNo.dat may come from
// external storage, where other applications can write it, so every read of
// the index and of a tree is bounded by what was loaded, and an entry that
// does not fit its fields or the name buffers simply does not match.
#include "AreaLookup.h"

#include <cstdlib>
#include <cstring>

#include "DataFile.h"
#include "IcuLoader.h"
#include "NoAreaLog.h"

namespace {

// GB2312 answers that need no data file.
const char kHongKong[] = "\xcf\xe3\xb8\xdb";
const char kMacau[] = "\xb0\xc4\xc3\xc5";
const char kTaiwan[] = "\xcc\xa8\xcd\xe5";
const char kUnknownCity[] = "\xce\xb4\xd6\xaa\xb3\xc7\xca\xd0";

constexpr size_t kKeyLength = 7;
constexpr size_t kNameBufferSize = kMaxNameLength + 1;

// Nibble values of a digit tree.
constexpr int kMarkedDigitFirst = 10;  // 10..13: digits 0..3 that end their node
constexpr int kMarkedDigitLast = 13;
constexpr int kNodeEnd = 14;
constexpr int kLevelEnd = 15;

// Reading position in a digit tree, with the node counts of the walk.
struct TreeReader {
    const uint8_t* cur;  // current byte
    const uint8_t* end;  // end of the tree
    uint32_t pending;    // A: nodes of the next level before the current node's children
    uint32_t count;      // B: digits counted on the current level
    int half;            // 1: high nibble next, 2: low nibble next
    int last;            // last nibble read
};

bool atEnd(const TreeReader& r) { return r.cur >= r.end; }

// Position in nibbles, for comparing two readers over the same tree.
size_t nibblePos(const TreeReader& r, const uint8_t* start) {
    return static_cast<size_t>(r.cur - start) * 2 + static_cast<size_t>(r.half - 1);
}

// Reads the next nibble; the caller checks atEnd first.
int readNibble(TreeReader& r) {
    int v;
    if (r.half == 1) {
        v = *r.cur >> 4;
        r.half = 2;
    } else {
        v = *r.cur & 0x0F;
        r.half = 1;
        ++r.cur;
    }
    r.last = v;
    return v;
}

// Steps back over the nibble just read.
void unreadNibble(TreeReader& r) {
    if (r.half == 2) {
        r.half = 1;
    } else {
        --r.cur;
        r.half = 2;
    }
}

// Skips one node, adding the digits it passes to the reader's count. A node
// ends at a 14 or 15 (consumed), after a marked digit, or before a digit not
// greater than the node's previous one (which starts the next node).
void skipNode(TreeReader& r) {
    int prev = -1;
    while (!atEnd(r)) {
        int n = readNibble(r);
        if (n >= kNodeEnd) return;
        if (n < kMarkedDigitFirst) {
            if (n > prev) {
                ++r.count;
                prev = n;
                continue;
            }
            unreadNibble(r);
            return;
        }
        if (n - kMarkedDigitFirst > prev) {
            ++r.count;
            return;
        }
        unreadNibble(r);
        return;
    }
}

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

uint32_t readLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The area code's text: four BCD digits, or three and a final 0xF. Answers
// false for any other nibble, which no real area code has.
bool areaCodeText(const uint8_t* bcd, char* text) {
    int nibbles[4] = {bcd[0] >> 4, bcd[0] & 0x0F, bcd[1] >> 4, bcd[1] & 0x0F};
    size_t n = 0;
    for (int i = 0; i < 4; ++i) {
        if (nibbles[i] <= 9) {
            text[n++] = static_cast<char>('0' + nibbles[i]);
        } else if (i == 3 && nibbles[i] == 0x0F) {
            break;
        } else {
            return false;
        }
    }
    text[n] = '\0';
    return true;
}

// Reads a NUL-terminated name at pos, which must end before limit. Answers
// false when it does not; otherwise moves pos past the NUL.
bool readName(const uint8_t* buf, size_t& pos, size_t limit, const uint8_t** name, size_t* length) {
    if (pos >= limit) return false;
    const void* nul = std::memchr(buf + pos, 0, limit - pos);
    if (!nul) return false;
    *name = buf + pos;
    *length = static_cast<size_t>(static_cast<const uint8_t*>(nul) - (buf + pos));
    pos += *length + 1;
    return true;
}

// Loads one city's tree (file bytes from 8 + L + begin to 8 + L + end) right
// after the index and walks it with the key.
bool cityTreeMatches(FileInfo& info, uint32_t indexEnd, uint32_t begin, uint32_t end, const char* key) {
    if (end < begin) return false;
    uint32_t length = end - begin;
    if (static_cast<uint64_t>(indexEnd) + length + 1 > info.bufferSize) return false;
    uint64_t offset = static_cast<uint64_t>(indexEnd) + begin;
    if (offset > 0x7FFFFFFFu) return false;
    uint8_t* tree = info.buffer + indexEnd;
    int n = loadDataToBuffer(&info, tree, static_cast<uint32_t>(offset), length);
    if (n < 0 || static_cast<uint32_t>(n) != length) return false;
    return noarea::walkNumberTree(tree, length, key, std::strlen(key));
}

// Walks the index for the key; on a match copies the names (NUL-terminated,
// at most kMaxNameLength bytes each) and answers true.
bool searchIndex(FileInfo& info, uint32_t indexEnd, const char* key, char* province, char* city) {
    const uint8_t* buf = info.buffer;
    const bool fixedLine = key[0] == '0';
    size_t pos = 8;
    uint32_t treeOffset = 0;
    while (pos < indexEnd) {
        const uint8_t* provinceName;
        size_t provinceLength;
        if (!readName(buf, pos, indexEnd, &provinceName, &provinceLength)) return false;
        for (;;) {
            const uint8_t* cityName;
            size_t cityLength;
            if (!readName(buf, pos, indexEnd, &cityName, &cityLength)) return false;
            if (cityLength == 0) break;  // end of the province
            if (indexEnd - pos < 6) return false;
            const uint8_t* areaCode = buf + pos;
            uint32_t cityEnd = readLE32(buf + pos + 2);
            pos += 6;

            bool match = false;
            if (provinceLength <= kMaxNameLength && cityLength <= kMaxNameLength) {
                if (fixedLine) {
                    char text[5];
                    match = areaCodeText(areaCode, text) && startsWith(key, text);
                } else {
                    match = cityTreeMatches(info, indexEnd, treeOffset, cityEnd, key);
                }
            }
            treeOffset = cityEnd;
            if (match) {
                std::memcpy(city, cityName, cityLength);
                city[cityLength] = '\0';
                std::memcpy(province, provinceName, provinceLength);
                province[provinceLength] = '\0';
                return true;
            }
        }
    }
    return false;
}

// Appends text to destination, never past capacity - 1 bytes.
void append(char* destination, size_t capacity, const char* text) {
    size_t used = std::strlen(destination);
    size_t room = capacity - 1 - used;
    size_t n = std::strlen(text);
    if (n > room) n = room;
    std::memcpy(destination + used, text, n);
    destination[used + n] = '\0';
}

}  // namespace

namespace noarea {

bool walkNumberTree(const uint8_t* tree, size_t length, const char* key, size_t keyLength) {
    if (!tree || !key) return false;
    TreeReader r{tree, tree + length, 0, 0, 1, -1};
    for (size_t i = 0; i < keyLength; ++i) {
        if (key[i] < '0' || key[i] > '9') return false;
        const int digit = key[i] - '0';

        // The current node ends where a copy of the reader finishes skipping it.
        TreeReader nodeEnd = r;
        skipNode(nodeEnd);
        const size_t endPos = nibblePos(nodeEnd, tree);

        bool hit = false;
        while (nibblePos(r, tree) < endPos) {
            int n = readNibble(r);
            int entry = (n >= kMarkedDigitFirst && n <= kMarkedDigitLast) ? n - kMarkedDigitFirst : n;
            if (entry == digit) {
                hit = true;
                break;
            }
            if (entry > digit) return false;
            ++r.count;
        }
        if (!hit) return false;
        if (i + 1 == kKeyLength || i + 1 == keyLength) return true;

        // Rest of this level, then the nodes of the next level that come before
        // the hit digit's child: one per digit counted before it on this level.
        while (!atEnd(r)) {
            if (readNibble(r) == kLevelEnd) break;
        }
        uint32_t skip = r.pending + r.count;
        r.count = 0;
        for (uint32_t k = 0; k < skip && !atEnd(r); ++k) skipNode(r);
        r.pending = r.count;
        r.count = 0;
    }
    return true;
}

}  // namespace noarea

extern "C" int getAreaByNum(char* destination, int capacity, const char* number) {
    if (!destination || !number || capacity < 1) return -1;
    const size_t cap = static_cast<size_t>(capacity);

    // One prefix at most: the country code, else an IP-dialling prefix.
    const char* rest = number;
    if (startsWith(rest, "+86")) {
        rest += 3;
    } else if (startsWith(rest, "0086")) {
        rest += 4;
    } else {
        static const char* const kDialPrefixes[] = {"17951", "17911", "17910", "12520", "12593"};
        for (const char* prefix : kDialPrefixes) {
            if (startsWith(rest, prefix)) {
                rest += 5;
                break;
            }
        }
    }

    // The key ends at a dial pause.
    char key[kKeyLength + 1] = {0};
    size_t keyLength = 0;
    while (keyLength < kKeyLength && rest[keyLength] != '\0' && rest[keyLength] != 'W' && rest[keyLength] != 'w' &&
           rest[keyLength] != 'P' && rest[keyLength] != 'p') {
        key[keyLength] = rest[keyLength];
        ++keyLength;
    }

    std::memset(destination, 0, cap);
    if (startsWith(key, "00852")) {
        append(destination, cap, kHongKong);
        return static_cast<int>(std::strlen(destination));
    }
    if (startsWith(key, "00853")) {
        append(destination, cap, kMacau);
        return static_cast<int>(std::strlen(destination));
    }
    if (startsWith(key, "00886")) {
        append(destination, cap, kTaiwan);
        return static_cast<int>(std::strlen(destination));
    }
    if (key[0] != '0' && keyLength < kKeyLength) {
        append(destination, cap, kUnknownCity);
        return static_cast<int>(std::strlen(destination));
    }

    NOAREA_LOGD("%s", key);
    int code = loadDataFile(&gFileInfo);
    char province[kNameBufferSize] = {0};
    char city[kNameBufferSize] = {0};
    if (code != 0 && gFileInfo.loaded >= 8) {
        uint64_t indexEnd = 8 + static_cast<uint64_t>(readLE32(gFileInfo.buffer + 4));
        if (indexEnd <= static_cast<uint64_t>(gFileInfo.loaded)) {
            searchIndex(gFileInfo, static_cast<uint32_t>(indexEnd), key, province, city);
        }
    }

    if (province[0] == '\0' && city[0] == '\0') {
        append(destination, cap, kUnknownCity);
    } else if (province[0] == '\0') {
        append(destination, cap, city);
    } else {
        append(destination, cap, province);
        if (std::strcmp(province, city) != 0) append(destination, cap, city);
    }
    unLoadDataFile(&gFileInfo);
    return static_cast<int>(std::strlen(destination));
}

namespace noarea {

char* areaOfUtf8Number(const char* number) {
    constexpr int kResultCapacity = 64;
    // The GB2312 form of the number is never longer than its UTF-8 form.
    size_t length = std::strlen(number);
    if (length > 0x7FFFFF00u) length = 0x7FFFFF00u;
    char* gbNumber = static_cast<char*>(std::calloc(length + 8, 1));
    if (!gbNumber) return nullptr;
    void* icu = openDLL();
    utf82gb2312(gbNumber, static_cast<int>(length + 1), number);
    closeDLL(icu);

    char area[kResultCapacity];
    getAreaByNum(area, kResultCapacity, gbNumber);
    std::free(gbNumber);

    // A GB2312 character of two bytes becomes at most three bytes of UTF-8.
    const size_t areaLength = std::strlen(area);
    char* utf8 = static_cast<char*>(std::calloc(2 * areaLength + 8, 1));
    if (!utf8) return nullptr;
    icu = openDLL();
    gb23122utf8(utf8, static_cast<int>(2 * areaLength + 1), area);
    closeDLL(icu);
    return utf8;
}

}  // namespace noarea
