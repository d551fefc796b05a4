// The voice phrase table. Spoken guidance travels as voice code strings:
// "<C:n>" names entry n of a fixed table of 212 phrases, "<S:u,u,...>" carries
// free text as the decimal values of its UTF-16 units. The builders here
// append tokens (codes, free text, distances spoken in Chinese numerals);
// GetVoice expands a finished string into UTF-16 text for speech. Used by the
// voice prompt writers and by the engine control's own prompts; every
// operation may run on any thread (the table never changes after
// construction).
#ifndef NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGVCCONTAINER_H
#define NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGVCCONTAINER_H

#include "util/NaviEngineDefine.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace navi {

// Index into the phrase table (0 to 211).
enum _RG_VoiceCode_Enum : int32_t {
    RG_VoiceCode_RoutePlanning = 0,
    RG_VoiceCode_RoutePlanSuccess = 1,
    RG_VoiceCode_RoutePlanFail = 2,
    RG_VoiceCode_Yaw = 3,
    RG_VoiceCode_ReRouteSuccess = 4,
    RG_VoiceCode_ReRouteFail = 5,
    RG_VoiceCode_DemoGuideStart = 12,
    RG_VoiceCode_DemoGuideEnd = 13,
    RG_VoiceCode_TripGuideStart = 14,
    RG_VoiceCode_TripGuideEnd = 15,
    RG_VoiceCode_GPSFixed = 22,
    RG_VoiceCode_GPSLost = 23,
    RG_VoiceCode_NetNotConnected = 26,
    RG_VoiceCode_OverSpeed = 28,
    RG_VoiceCode_Ahead = 81,
    RG_VoiceCode_Meter = 91,
    RG_VoiceCode_Kilometer = 92,
    RG_VoiceCode_Arrive = 94,
    RG_VoiceCode_Dest = 95,
    RG_VoiceCode_Comma = 103,
    RG_VoiceCode_FullStop = 104,
    RG_VoiceCode_SpeedLimit = 137,
    RG_VoiceCode_One = 156,
    RG_VoiceCode_Ten = 165,
    RG_VoiceCode_OneHundred = 174,
    RG_VoiceCode_Zero = 187,
    RG_VoiceCode_Point = 189,
    RG_VoiceCode_Count = 212,
};

// How finely ConnectDist_Special speaks a distance: 0 and 3 every digit
// group, 1 keeps tens, 2 keeps hundreds.
enum _RG_Request_MinDistUnit_Enum : int32_t {
    RG_Request_MinDistUnit_0 = 0,
    RG_Request_MinDistUnit_1 = 1,
    RG_Request_MinDistUnit_2 = 2,
    RG_Request_MinDistUnit_3 = 3,
};

// One table entry: the phrase, then two texts that stay empty.
class CRGVoiceCodeItem {
public:
    _tamsu_vi::CVString m_strText;
    _tamsu_vi::CVString m_strReserved1;
    _tamsu_vi::CVString m_strReserved2;
};

class CRGVCContainer {
public:
    // Fills all 212 phrases (code page 0 must be initialised by then).
    CRGVCContainer();
    ~CRGVCContainer() = default;
    CRGVCContainer(const CRGVCContainer&) = delete;
    CRGVCContainer& operator=(const CRGVCContainer&) = delete;

    // Appends "<C:code>".
    static void ConnectVoiceCode(_tamsu_vi::CVString& out, _RG_VoiceCode_Enum code);
    // Appends "<S:" then each UTF-16 unit of text in decimal, ","-separated,
    // then ">".
    static void ConnectSpecialStr(_tamsu_vi::CVString& out, const _tamsu_vi::CVString& text);
    // Appends "第n" (codes 190 to 198) for n from 1 to 9; nothing otherwise.
    static void ConnectNOX(_tamsu_vi::CVString& out, int n);
    // Appends the one numeral code of v (0, 1-9, tens, 100-500 by 50, 600,
    // 700, 800, 900); nothing for any other value.
    static void ConnectDist_SpecialUnit(_tamsu_vi::CVString& out, unsigned int v);
    // Appends d spoken digit group by digit group, ending in metres (below
    // 1000) or kilometres.
    static void ConnectDist_Special(_tamsu_vi::CVString& out, _RG_Request_MinDistUnit_Enum unit, unsigned int d);
    // Appends the rounded distance phrase of ordinary prompts; nothing for 0.
    static void ConnectRGSpeakDist(_tamsu_vi::CVString& out, unsigned int d);
    // Appends the distance phrase of keep-going prompts announced every
    // interval metres.
    static void ConnectRGDirectSpeakDist(_tamsu_vi::CVString& out, unsigned int interval, unsigned int d);
    // Replaces every "<DIST>" in s by ConnectRGSpeakDist(d).
    static void ReplaceDist(_tamsu_vi::CVString& s, unsigned int d);

    // Keeps the resource path; the expansion does not read it.
    void SetResPath(const _tamsu_vi::CVString& path) { m_strResPath = path; }
    const _tamsu_vi::CVString& GetResPath() const { return m_strResPath; }
    // False when memory ran out while the table was filled.
    bool IsComplete() const;
    // The phrase of code, or null outside the table.
    const _tamsu_vi::CVString* GetPhrase(int code) const;

    // Expands codes for sound mode 1. On success (1) *count is the text's
    // length plus a terminator and *text a new NMalloc block of that many
    // units (free it with NFree); an empty expansion gives *count 0 and
    // leaves *text. A malformed token or a code out of range is logged and
    // ends the expansion with what came before it. 4 for a null output or
    // when the block cannot be allocated (*text untouched, *count 0), 2 for
    // any other sound mode (nothing allocated).
    int GetVoice(_NE_SoundMode_Enum mode, const _tamsu_vi::CVString& codes, unsigned short** text,
                 unsigned int* count) const;

private:
    _tamsu_vi::CVString m_strResPath;
    _tamsu_vi::CVArray<CRGVoiceCodeItem, const CRGVoiceCodeItem&> m_arrItems;  // indexed by voice code
};

}  // namespace navi

#endif  // NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGVCCONTAINER_H
