/*
 * Decodes route-answer text. ParserShapePoints splits a coordinate string at ';', Base64Decode
 * turns each segment into zig-zag integers, and their running sums become degrees. The same file
 * holds the UTF-8 to code-page-0 conversion through CVCMMap and the tunnel look-around, which
 * walks the route's link IDs back and forth up to a distance. It also has the UTF-16 formatted
 * writers, which share FormatForFile.
 */
#include "util/NaviUtility.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "com/util/json/cJSON.h"
#include "route_plan/Route.h"
#include "util/NMem.h"
#include "util/NaviLog.h"
#include "vos/VCMMap.h"

namespace navi {

namespace {

using _tamsu_vi::_VDPoint;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVCMMap;

// The look-around distance in metres. It is compared with the offset and with link lengths added
// up.
const double kTunnelRange = 30.0;

// A decode that ran out of memory: a failure, never a short success.
int NoMemory() {
    ::CVLog::Log(5, "CNaviUtility::ParserShapePoints Fail");
    // The same code as a malformed segment, so callers see a failure and never a shorter point
    // list.
    return 2;
}

// Formats a UTF-16 format into code-page-0 text within the writer's limits.
bool FormatForFile(const unsigned short* format, va_list args, char* out, int outSize) {
    // A null or empty format fails, so the writers write nothing.
    if (format == nullptr || format[0] == 0) return false;
    _tamsu_vi::CVString formatText(format);
    char format8[6144];
    // The UTF-16 format is turned into code-page-0 text so that vsnprintf can read it. A negative
    // count is treated as an empty format.
    int n = CVCMMap::WideCharToMultiByte(0, formatText.GetBuffer(), formatText.GetLength(), format8,
                                         static_cast<int>(sizeof format8) - 1);
    format8[n < 0 ? 0 : n] = '\0';
    char formatted[6144];
    if (std::vsnprintf(formatted, sizeof formatted, format8, args) < 0) return false;
    unsigned short units[1024];
    // The formatted text goes through UTF-16 and back. This caps it at 1023 units and then at
    // outSize-1 bytes. An empty result fails.
    int count = CVCMMap::MultiByteToWideChar(0, formatted, static_cast<int>(std::strlen(formatted)), units, 1023);
    if (count <= 0) return false;
    int bytes = CVCMMap::WideCharToMultiByte(0, units, count, out, outSize - 1);
    if (bytes <= 0) return false;
    out[bytes] = '\0';
    return true;
}

}  // namespace

void CNaviUtility::ChangeGuideCode(const _RP_Turn_Kind_Enum& turn, _NE_Maneuver_Kind_Enum& maneuver) {
    // Indexed by turn kind 1 to 14; slot 0 is never read. For example, turn 9 maps to 11 and turn
    // 14 maps to 9.
    static const int32_t kMap[15] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 17, 19, 18, 9};
    int32_t t = turn;
    if (t >= 1 && t <= 14) maneuver = static_cast<_NE_Maneuver_Kind_Enum>(kMap[t]);
}

char* CNaviUtility::UTF8ToASCII(const char* text, unsigned int length, unsigned int& outLength) {
    if (text == nullptr || length == 0 || length > 0x7FFFFFF) return nullptr;
    // The first call, with a null buffer, only measures how many UTF-16 units are needed.
    int units = CVCMMap::MultiByteToWideChar(65001, text, static_cast<int>(length), nullptr, 0);
    if (units <= 0) return nullptr;
    auto* wide = static_cast<unsigned short*>(
        NMalloc(static_cast<unsigned int>(units + 1) * sizeof(unsigned short), __FILE__, __LINE__));
    if (wide == nullptr) {
        ::CVLog::Log(5, "NaviEngine Utility No Enough Memory!");
        return nullptr;
    }
    units = CVCMMap::MultiByteToWideChar(65001, text, static_cast<int>(length), wide, units);
    int bytes = CVCMMap::WideCharToMultiByte(0, wide, units, nullptr, 0);
    // One byte is added beyond the converted bytes, and outLength counts it. When nothing
    // converts, the block is a single byte and outLength is 1.
    char* out = static_cast<char*>(NMalloc(static_cast<unsigned int>(bytes > 0 ? bytes : 0) + 1, __FILE__, __LINE__));
    if (out == nullptr) {
        NFree(wide);
        ::CVLog::Log(5, "NaviEngine Utility No Enough Memory!");
        return nullptr;
    }
    if (bytes > 0) bytes = CVCMMap::WideCharToMultiByte(0, wide, units, out, bytes);
    NFree(wide);
    outLength = static_cast<unsigned int>(bytes > 0 ? bytes : 0) + 1;
    return out;
}

void CNaviUtility::FreeUTF8String(char* text) { NFree(text); }

// Each character minus 63 is a 6-bit group: its low 5 bits are data, least significant first, and
// bit 0x20 means more follow. For example, "_@" gives 0 with continuation, then 1<<5, so the value
// is 32, which zig-zags to 16.
int CNaviUtility::Base64Decode(const CNaviAString& segment, CVArray<unsigned int>& values) {
    const char* text = segment.GetBuffer();
    if (text == nullptr) return 1;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != '\0') {
        uint32_t value = 0;
        unsigned int shift = 0;
        for (;;) {
            int group = static_cast<int>(*p) - 63;
            // The NUL terminator gives -63, so a number left open at the segment's end fails.
            if (group < 0 || group > 63) {  // the terminator included
                ::CVLog::Log(5, "CNaviUtility::ParserShapePoints Fail");
                return 2;
            }
            ++p;
            // Groups past 32 bits are read but add nothing.
            if (shift < 32) value |= static_cast<uint32_t>(group & 0x1F) << shift;
            shift += 5;
            if ((group & 0x20) == 0) break;
        }
        int before = values.GetSize();
        // Zig-zag: an even value v becomes v/2, and 3 becomes 0xFFFFFFFE, which is -2 as a signed
        // integer.
        values.Add((value >> 1) ^ (0u - (value & 1u)));
        if (values.GetSize() != before + 1) return 4;
    }
    return 1;
}

int CNaviUtility::ParserShapePoints(const char* text, CVArray<_VDPoint>& points) {
    size_t len = text != nullptr ? std::strlen(text) : 0;
    // The leading mark must be '.', '-' or '*', and '.' allows only one point per segment. The
    // trailing ';' means the split adds no empty last field.
    if (len == 0 || text[len - 1] != ';' || (text[0] != '.' && text[0] != '-' && text[0] != '*')) {
        ::CVLog::Log(5, "CNaviUtility::ParserShapePoints Invalid Param");
        return 3;
    }
    points.RemoveAll();
    CVArray<CNaviAString> segments;
    if (SplitString(text + 1, segments, ';') != 1) return NoMemory();
    bool single = text[0] == '.';
    for (int s = 0; s < segments.GetSize(); ++s) {
        CVArray<unsigned int> values;
        if (Base64Decode(segments[s], values) == 4) return NoMemory();
        int n = values.GetSize();
        if (n % 2 != 0 || (single && n > 2)) {
            ::CVLog::Log(5, "CNaviUtility::ParserShapePoints Fail");
            return 2;
        }
        // The sums restart in each segment, so the first pair is absolute and later pairs are
        // deltas. Sums wrap as unsigned values and are read as signed ones. For example, 11600000
        // then -2 gives 116.0 then 115.99998.
        uint32_t x = 0;
        uint32_t y = 0;
        for (int i = 0; i < n; i += 2) {
            x += values[i];
            y += values[i + 1];
            _VDPoint pt;
            pt.x = static_cast<int32_t>(x) / 100000.0;
            pt.y = static_cast<int32_t>(y) / 100000.0;
            int before = points.GetSize();
            points.Add(pt);
            if (points.GetSize() != before + 1) return NoMemory();
        }
    }
    return 1;
}

int CNaviUtility::SplitString(const char* text, CVArray<CNaviAString>& out, char separator) {
    out.RemoveAll();
    // Empty text gives an empty out and success.
    if (text == nullptr || *text == '\0') return 1;
    // One working copy, cut in place at each separator.
    CNaviAString work(text);
    char* start = work.GetBuffer();
    if (start == nullptr) return 0;
    for (char* p = start;; ++p) {
        if (*p != separator && *p != '\0') continue;
        bool end = *p == '\0';
        // A NUL right after a separator ends the loop, so a trailing separator adds no field.
        if (end && p == start) break;
        *p = '\0';
        CNaviAString field(p == start ? "null" : start);
        int before = out.GetSize();
        out.Add(field);
        // The field cannot be empty unless its copy failed, so an empty field or a size that did
        // not grow is treated as out of memory.
        if (field.IsEmpty() || out.GetSize() != before + 1 || out[before].IsEmpty()) return 0;
        if (end) break;
        start = p + 1;
    }
    return 1;
}

_tamsu_vi::cJSON* CNaviUtility::cJSON_GetFirstChild(_tamsu_vi::cJSON* node) {
    return node != nullptr ? node->child : nullptr;
}

_tamsu_vi::cJSON* CNaviUtility::cJSON_GetNext(_tamsu_vi::cJSON* node) { return node != nullptr ? node->next : nullptr; }

int CNaviUtility::IsInTunnel(CRoute* route, const CRPLink* link, unsigned int offset) {
    if (route == nullptr || link == nullptr) return 0;
    if (link->IsTunnel()) return 1;
    CRPLink* other = nullptr;
    // The backward walk starts from the distance already covered on this link. For example, offset
    // 10 on a previous link 15 m long adds up to 25, so one more link back is checked.
    if (offset < kTunnelRange) {
        double behind = offset;
        _Route_LinkID_t id = link->GetLinkID();
        route->RouteLinkIDSub1(id);
        while (route->RouteLinkIDIsValid(id) && behind < kTunnelRange) {
            if (route->GetLinkByID(id, &other) != 1) return 0;
            if (other->IsTunnel()) return 1;
            behind += other->GetLength();
            route->RouteLinkIDSub1(id);
        }
    }
    // This is the distance left to the link's end. For example, a 100 m link at offset 80 leaves
    // 20, below 30, so the following links are checked. A failed lookup ends both walks with 0.
    double ahead = link->GetLength() > offset ? link->GetLength() - offset : 0;
    if (ahead >= kTunnelRange) return 0;
    _Route_LinkID_t id = link->GetLinkID();
    route->RouteLinkIDAdd1(id);
    while (route->RouteLinkIDIsValid(id) && ahead < kTunnelRange) {
        if (route->GetLinkByID(id, &other) != 1) return 0;
        if (other->IsTunnel()) return 1;
        ahead += other->GetLength();
        route->RouteLinkIDAdd1(id);
    }
    return 0;
}

void CNaviUtility::Navi_FileOutputEx(_tamsu_vi::CVFile* file, const unsigned short* format, ...) {
    if (file == nullptr) return;
    char text[6144];
    va_list args;
    va_start(args, format);
    bool ok = FormatForFile(format, args, text, sizeof text);
    va_end(args);
    if (ok) file->Write(text, std::strlen(text));
}

void CNaviUtility::Navi_FileOutput(const _tamsu_vi::CVString& path, const unsigned short* format, ...) {
    char text[6144];
    va_list args;
    va_start(args, format);
    bool ok = FormatForFile(format, args, text, sizeof text);
    va_end(args);
    if (!ok) return;
    _tamsu_vi::CVFile file;
    // Nothing is written when the open fails.
    if (file.Open(path, 0x3002) == 0) return;
    file.Write(text, std::strlen(text));
    file.Close();
}

}  // namespace navi
