// Static helpers of the navigation engine: the road-class and attribute
// predicates over a link's level and type words, the turn-code map, the text
// conversion run before JSON parsing, the decoder of the encoded coordinate
// strings every route answer uses, a string splitter, the tunnel look-around
// and a formatted file writer.
#ifndef NAVI_UTIL_NAVIUTILITY_H
#define NAVI_UTIL_NAVIUTILITY_H

#include <cstdint>

#include "route_plan/RouteDefine.h"
#include "util/NaviAString.h"
#include "util/NaviEngineDefine.h"
#include "vos/VFile.h"
#include "vos/VGeometry.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace _tamsu_vi {
struct cJSON;
}

namespace navi {

class CRoute;
class CRPLink;

class CNaviUtility {
public:
    static bool IsHighway(int level) { return level == 0; }
    static bool IsFastway(int level) { return level == 1; }
    static bool IsHighwayEx(int level) { return level == 0 || level == 1; }
    static bool IsHighwayMain(int level, uint32_t type) { return IsHighway(level) && IsMainType(type); }
    static bool IsFastwayMain(int level, uint32_t type) { return IsFastway(level) && IsMainType(type); }
    static bool IsHighwayMainEx(int level, uint32_t type) { return IsHighwayEx(level) && IsMainType(type); }
    static bool IsRingLink(uint32_t type) { return (type & 0x1u) != 0; }
    static bool IsMainRoadSeparated(uint32_t type) { return (type & 0x4u) != 0; }
    static bool IsJCT(uint32_t type) { return (type & 0x8u) != 0; }
    static bool IsCrossLink(uint32_t type) { return (type & 0x10u) != 0; }
    static bool IsIC(uint32_t type) { return (type & 0x20u) != 0; }
    static bool IsSAPA(uint32_t type) { return (type & 0xC0u) != 0; }
    static bool IsRamp(uint32_t type) { return (type & 0x800u) != 0; }
    static bool IsMainSlaveChange(uint32_t type) { return (type & 0x800000u) != 0; }

    // The manoeuvre kind of a turn kind; an unknown turn kind leaves maneuver
    // unchanged.
    static void ChangeGuideCode(const _RP_Turn_Kind_Enum& turn, _NE_Maneuver_Kind_Enum& maneuver);

    // True for the HTTP events that end a request without an answer: 1004
    // to 1007, 1010 and 1011 (a time-out after the retries). Observers drop
    // what they collected, so it never prefixes the next answer.
    static bool IsHttpFailureEvent(unsigned int event) {
        return (event >= 1004 && event <= 1007) || event == 1010 || event == 1011;
    }

    // UTF-8 text converted to code page 0 in a new NMalloc block (free it with
    // FreeUTF8String); outLength is the byte count plus 1. Null for null or
    // empty input and when memory runs out.
    static char* UTF8ToASCII(const char* text, unsigned int length, unsigned int& outLength);
    static void FreeUTF8String(char* text);

    // Decodes an encoded coordinate string into points in degrees
    // (longitude, latitude): 1 success, 2 malformed segment or out of memory
    // (the points of earlier segments stay), 3 invalid text (points
    // untouched).
    static int ParserShapePoints(const char* text, _tamsu_vi::CVArray<_tamsu_vi::_VDPoint>& points);
    // Appends the integers of one segment: 1, or 2 at the first invalid
    // character (the integers before it stay), 4 when memory runs out.
    static int Base64Decode(const CNaviAString& segment, _tamsu_vi::CVArray<unsigned int>& values);
    // Empties out and adds the fields between separators ("null" for an
    // empty one); the field after the last separator only when not empty. 1,
    // or 0 when memory ran out (out then holds the fields made so far).
    static int SplitString(const char* text, _tamsu_vi::CVArray<CNaviAString>& out, char separator);

    static _tamsu_vi::cJSON* cJSON_GetFirstChild(_tamsu_vi::cJSON* node);
    static _tamsu_vi::cJSON* cJSON_GetNext(_tamsu_vi::cJSON* node);

    // 1 when link is a tunnel or a tunnel link lies within 30 m behind or
    // ahead of the position offset metres along it; else 0.
    static int IsInTunnel(CRoute* route, const CRPLink* link, unsigned int offset);

    // Formats a UTF-16 text (at most 1023 units; "%s" takes code-page-0
    // text), converts it to code page 0 (at most 6143 bytes) and writes it to
    // the open file. An empty format writes nothing.
    static void Navi_FileOutputEx(_tamsu_vi::CVFile* file, const unsigned short* format, ...);
    // The same into the file at path, created anew (an existing one emptied).
    static void Navi_FileOutput(const _tamsu_vi::CVString& path, const unsigned short* format, ...);

private:
    // Type bit 2 set, or none of bits 3, 5, 6, 7.
    static bool IsMainType(uint32_t type) { return (type & 0x4u) != 0 || (type & 0xE8u) == 0; }
};

}  // namespace navi

#endif  // NAVI_UTIL_NAVIUTILITY_H
