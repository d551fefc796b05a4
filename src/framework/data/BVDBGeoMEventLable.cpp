/*
 * Turns one JSON object of the traffic events answer into an event label and gives it a key. Read
 * checks each required member in a fixed order, parses the position text through ReadGeo and the
 * type text through BVDBDecimalValue. It then hashes the label's numbers, title and description
 * with MD5 and stores a city code prefix and the digest in m_szKey. The label is not released
 * before reading, so the city code, data time and points set earlier are kept and go into the key.
 * CopyFrom deep copies the point array through CVMem, and Release frees it.
 */
#include "data/BVDBGeoMEventLable.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "com/util/MD5.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::cJSON;
using _tamsu_vi::CVMem;
using _tamsu_vi::CVString;

namespace {

// Error of a missing or mistyped member, and of a key that cannot be formed.
constexpr int kEventMemberError = 3;
constexpr int kEventKeyError = 102;

// Answers the member only when it exists with exactly the asked cJSON type, so a number where a
// string is expected counts as missing.
cJSON* Member(cJSON* item, const char* name, int type) {
    cJSON* m = _tamsu_vi::cJSON_GetObjectItem(item, name);
    return (m != nullptr && m->type == type) ? m : nullptr;
}

// A finite number within int32, rounded half away from zero.
bool RoundToInt32(double v, int32_t& out) {
    // Rejects NaN and infinities; together with the range check below, this keeps the conversion
    // to int32 defined. 2.5 gives 3 and -2.5 gives -3, while 2147483647.6 rounds to 2147483648 and
    // is refused.
    if (!std::isfinite(v)) return false;
    double r = v < 0 ? v - 0.5 : v + 0.5;
    r = std::trunc(r);
    if (r < -2147483648.0 || r > 2147483647.0) return false;
    out = static_cast<int32_t>(r);
    return true;
}

// A decimal number that ends exactly at end.
bool ParseNumber(const char* begin, const char* end, double& out) {
    if (begin == end) return false;
    // strtod needs terminated text, so the range is copied into a local buffer; ranges of 64 or
    // more characters are refused.
    char buf[64];
    size_t n = static_cast<size_t>(end - begin);
    if (n >= sizeof buf) return false;
    std::memcpy(buf, begin, n);
    buf[n] = 0;
    char* stop = nullptr;
    errno = 0;
    out = std::strtod(buf, &stop);
    // The whole range must be consumed and no range error raised. "12x" stops at x and fails, and
    // so does a value too large for a double.
    return stop == buf + n && errno == 0;
}

// "geo": kind "|" x "," y. Only kind 1 with both numbers within 32 bits
// places the label; any other text leaves x and y as they are.
void ReadGeo(const char* text, int32_t& x, int32_t& y) {
    // "1|100.4,-20.6" gives x 100 and y -21. "2|5,5", or a text without '|' or ',', changes
    // nothing.
    const char* bar = std::strchr(text, '|');
    if (bar == nullptr) return;
    double kind = 0;
    if (!ParseNumber(text, bar, kind) || kind != 1.0) return;
    const char* comma = std::strchr(bar + 1, ',');
    if (comma == nullptr) return;
    double dx = 0;
    double dy = 0;
    int32_t ix = 0;
    int32_t iy = 0;
    // y runs to the end of the text, so anything after its digits makes the parse fail.
    if (!ParseNumber(bar + 1, comma, dx) || !ParseNumber(comma + 1, comma + 1 + std::strlen(comma + 1), dy)) return;
    // Both values must round before either is stored, so a failure never leaves x and y half
    // updated.
    if (!RoundToInt32(dx, ix) || !RoundToInt32(dy, iy)) return;
    x = ix;
    y = iy;
}

}  // namespace

// Accumulates in 64 bits and stops once the value passes 2147483648, so nothing overflows. That
// bound lets "-2147483648" through, while "2147483648" is refused after the sign is applied. A
// bare sign, an empty text or any non-digit gives 0.
int32_t BVDBDecimalValue(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return 0;
    int64_t v = 0;
    for (; *p != 0; ++p) {
        if (*p < '0' || *p > '9') return 0;
        v = v * 10 + (*p - '0');
        if (v > 2147483648LL) return 0;
    }
    if (negative) v = -v;
    if (v > 2147483647LL) return 0;
    return static_cast<int32_t>(v);
}

CBVDBGeoMEventLable::CBVDBGeoMEventLable() { SetObjType(BVDB_GEOOBJ_EVENTLABLE); }

CBVDBGeoMEventLable::~CBVDBGeoMEventLable() { Release(); }

CBVDBGeoMEventLable::CBVDBGeoMEventLable(const CBVDBGeoMEventLable& o) : CBVDBGeoObj(o) { (void)CopyFrom(o); }

CBVDBGeoMEventLable& CBVDBGeoMEventLable::operator=(const CBVDBGeoMEventLable& o) {
    if (this != &o) (void)CopyFrom(o);
    return *this;
}

// Allocates the point copy before assigning anything. If the allocation fails, this object stays
// released and the answer is false.
bool CBVDBGeoMEventLable::CopyFrom(const CBVDBGeoMEventLable& o) {
    if (this == &o) return true;
    Release();
    _tamsu_vi::_VPoint* points = nullptr;
    if (o.m_nPointCount > 0 && o.m_pPoints != nullptr) {
        size_t bytes = sizeof(_tamsu_vi::_VPoint) * o.m_nPointCount;
        points =
            static_cast<_tamsu_vi::_VPoint*>(CVMem::Allocate(static_cast<unsigned long>(bytes), __FILE__, __LINE__));
        if (points == nullptr) return false;
        std::memcpy(points, o.m_pPoints, bytes);
    }
    CBVDBGeoObj::operator=(o);
    m_nCityCode = o.m_nCityCode;
    m_nDataTime = o.m_nDataTime;
    m_strTitle = o.m_strTitle;
    m_strDes = o.m_strDes;
    m_x = o.m_x;
    m_y = o.m_y;
    m_nReserved = o.m_nReserved;
    m_nPointCount = points != nullptr ? o.m_nPointCount : 0;
    m_pPoints = points;
    m_nEventType = o.m_nEventType;
    m_nStyle = o.m_nStyle;
    m_nStartTime = o.m_nStartTime;
    m_nEndTime = o.m_nEndTime;
    // The key is a fixed array and is copied whole, terminator included.
    std::memcpy(m_szKey, o.m_szKey, sizeof m_szKey);
    return true;
}

void CBVDBGeoMEventLable::Init() { Release(); }

void CBVDBGeoMEventLable::Release() {
    m_cLevelMask = 255;
    m_cSpare = 0;
    m_nCityCode = 0;
    m_nDataTime = 0;
    m_strTitle.Empty();
    m_strDes.Empty();
    m_x = 0;
    m_y = 0;
    m_nReserved = 0;
    m_nPointCount = 0;
    CVMem::Deallocate(m_pPoints);
    m_pPoints = nullptr;
    m_nEventType = -1;
    m_nStyle = 0;
    m_nStartTime = 0;
    m_nEndTime = 0;
    std::memset(m_szKey, 0, sizeof m_szKey);
}

// Each failing check sets error and answers -1 through the comma operator. Fields read before the
// failing member keep their new values.
int CBVDBGeoMEventLable::Read(cJSON* item, int& error) {
    if (item == nullptr || item->type != _tamsu_vi::cJSON_Object) {
        error = kEventMemberError;
        return -1;
    }
    cJSON* m = Member(item, "title", _tamsu_vi::cJSON_String);
    if (m == nullptr) return error = kEventMemberError, -1;
    m_strTitle = m->valuestring;
    if ((m = Member(item, "des", _tamsu_vi::cJSON_String)) == nullptr) return error = kEventMemberError, -1;
    m_strDes = m->valuestring;
    if ((m = Member(item, "geo", _tamsu_vi::cJSON_String)) == nullptr) return error = kEventMemberError, -1;
    // A geo text that does not place the label leaves m_x and m_y as they were.
    if (m->valuestring != nullptr) ReadGeo(m->valuestring, m_x, m_y);
    if ((m = Member(item, "type", _tamsu_vi::cJSON_String)) == nullptr) return error = kEventMemberError, -1;
    // The type arrives as a string; a text that is not a plain integer gives type 0.
    m_nEventType = BVDBDecimalValue(m->valuestring);
    if ((m = Member(item, "style", _tamsu_vi::cJSON_Number)) == nullptr) return error = kEventMemberError, -1;
    m_nStyle = m->valueint;
    if ((m = Member(item, "starttime", _tamsu_vi::cJSON_Number)) == nullptr) return error = kEventMemberError, -1;
    m_nStartTime = m->valueint;
    if ((m = Member(item, "endtime", _tamsu_vi::cJSON_Number)) == nullptr) return error = kEventMemberError, -1;
    m_nEndTime = m->valueint;

    // Key: "<city code>_" and as many digest digits as fit 31 characters.
    char prefix[16];
    // City code 131 gives "131_", length 4, which leaves room for 27 digest characters.
    int prefixLength = std::snprintf(prefix, sizeof prefix, "%d_", static_cast<int>(m_nCityCode));
    char numbers[96];
    // The numbers come first, for example "100,-21,0,3,1,0,0". The title and description are then
    // appended as CVString text, so any change to what the event shows changes the digest.
    std::snprintf(numbers, sizeof numbers, "%d,%d,%d,%d,%d,%d,%d", static_cast<int>(m_x), static_cast<int>(m_y),
                  static_cast<int>(m_nPointCount), static_cast<int>(m_nEventType), static_cast<int>(m_nStyle),
                  static_cast<int>(m_nStartTime), static_cast<int>(m_nEndTime));
    CVString text(numbers);
    text += m_strTitle;
    text += m_strDes;
    int units = text.GetLength();
    // Each character is hashed as two bytes, low byte first, so the digest depends on the 16-bit
    // units and not on any 8-bit encoding. At least one byte is always allocated.
    unsigned char* bytes = static_cast<unsigned char*>(
        CVMem::Allocate(static_cast<unsigned long>(units > 0 ? units * 2 : 1), __FILE__, __LINE__));
    if (bytes == nullptr) return error = kEventKeyError, -1;
    for (int i = 0; i < units; ++i) {
        unsigned short u = text.GetAt(i);
        bytes[2 * i] = static_cast<unsigned char>(u);
        bytes[2 * i + 1] = static_cast<unsigned char>(u >> 8);
    }
    unsigned char digest[33] = {};
    _tamsu_vi::MD5 md5;
    md5.MD5Check(digest, bytes, static_cast<unsigned int>(units * 2));
    CVMem::Deallocate(bytes);
    // The digest text must be exactly 32 characters, and the prefix must leave room within the 31
    // key characters.
    if (std::strlen(reinterpret_cast<char*>(digest)) != 32 || prefixLength < 0 || prefixLength > 31) {
        error = kEventKeyError;
        return -1;
    }
    // Clearing first leaves index 31 as the terminator, since the prefix and the digest part
    // together fill exactly 31 characters.
    std::memset(m_szKey, 0, sizeof m_szKey);
    std::memcpy(m_szKey, prefix, static_cast<size_t>(prefixLength));
    std::memcpy(m_szKey + prefixLength, digest, static_cast<size_t>(31 - prefixLength));
    return 0;
}

}  // namespace _tamsu_framework
