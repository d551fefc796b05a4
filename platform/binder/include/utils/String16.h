// UTF-16 text as binder interfaces carry it: interface descriptors and
// service names. Built from UTF-8; stored as 16-bit units.
#ifndef VI_PLATFORM_UTILS_STRING16_H
#define VI_PLATFORM_UTILS_STRING16_H

#include <cstddef>
#include <string>

namespace android {

class String16 {
public:
    String16() = default;
    // Converts UTF-8 text; malformed sequences become U+FFFD.
    explicit String16(const char* utf8);
    // Copies len units.
    String16(const char16_t* units, size_t len);

    // Number of 16-bit units.
    size_t size() const { return mUnits.size(); }
    // The units, NUL-terminated.
    const char16_t* c_str() const { return mUnits.c_str(); }
    // The text as UTF-8 (for messages).
    std::string toUtf8() const;

    bool operator==(const String16& other) const { return mUnits == other.mUnits; }
    bool operator!=(const String16& other) const { return mUnits != other.mUnits; }
    bool operator<(const String16& other) const { return mUnits < other.mUnits; }

private:
    std::u16string mUnits;
};

}  // namespace android

#endif
