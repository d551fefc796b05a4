// Track files: the text form of fixes and status records, the batch writer
// and the loaded-file reader with its pacing.
#include "geolocation/GLGPSTrack.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/CoordTransform.h"
#include "util/NMem.h"
#include "util/NaviFunc.h"
#include "util/NaviLog.h"
#include "util/NaviUtility.h"
#include "vos/VTime.h"

using _tamsu_vi::CVArray;
using _tamsu_vi::CVFile;
using _tamsu_vi::CVString;
using _tamsu_vi::tagVTime;

namespace navi {

namespace {

// Date fields of a line: "Y:M:D:h:m:s", exactly six integers.
bool ParseDate(const CNaviAString& field, _GL_GPS_Track_Item_t* item) {
    // Splits on ':' and needs exactly six parts. Each part goes through atoi, so a part that is
    // not a number becomes 0 instead of failing. The values are narrowed to the field widths with
    // no range check.
    CVArray<CNaviAString> parts;
    if (CNaviUtility::SplitString(field.GetBuffer(), parts, ':') != 1 || parts.GetSize() != 6) {
        return false;
    }
    item->usYear = static_cast<uint16_t>(std::atoi(parts[0].GetBuffer()));
    item->ucMonth = static_cast<uint8_t>(std::atoi(parts[1].GetBuffer()));
    item->ucDay = static_cast<uint8_t>(std::atoi(parts[2].GetBuffer()));
    item->ucHour = static_cast<uint8_t>(std::atoi(parts[3].GetBuffer()));
    item->ucMinute = static_cast<uint8_t>(std::atoi(parts[4].GetBuffer()));
    item->ucSecond = static_cast<uint8_t>(std::atoi(parts[5].GetBuffer()));
    return true;
}

// Base-10 strtoul with no end pointer: text that does not start with digits reads as 0, and the
// result is narrowed to 32 bits.
uint32_t ParseTick(const CNaviAString& field) {
    return static_cast<uint32_t>(std::strtoul(field.GetBuffer(), nullptr, 10));
}

// A field that is not a number reads as 0.0, because no end pointer is checked.
double ParseReal(const CNaviAString& field) { return std::strtod(field.GetBuffer(), nullptr); }

}  // namespace

// The value is copied out with memcpy from byte offset 12 of the status data, so no aligned or
// type-punned read is needed. SetSatellites writes the same four bytes, so a value set by it reads
// back unchanged.
int32_t GetSatellites(const _NE_GPS_Star_t& star) {
    int32_t value;
    std::memcpy(&value, star.aucData + 12, sizeof value);
    return value;
}

void SetSatellites(_NE_GPS_Star_t& star, int32_t value) { std::memcpy(star.aucData + 12, &value, sizeof value); }

// The mode is normalized to 0 or 1 and fixed for the object's life. It decides which buffer exists
// and which one the destructor frees.
CGLGPSTrack::CGLGPSTrack(int record)
    : m_pText(nullptr),
      m_bRecord(record != 0 ? 1 : 0),
      m_unLastRecTick(0),
      m_unLastDeliverTick(0),
      m_unLastDeliverPos(0),
      m_pContents(nullptr),
      m_unContentsLen(0),
      m_unReadPos(0) {
    // The path field starts all zero, so it is terminated before any path is copied in.
    std::memset(m_szPath, 0, sizeof m_szPath);
    if (m_bRecord) {
        // NMalloc hands out zeroed memory; without it nothing is ever written.
        m_pText = static_cast<char*>(NMalloc(kTextBytes, __FILE__, __LINE__));
    }
}

// In record mode, items still waiting are written before the text buffer is freed. In read mode
// only the loaded contents are freed. The file is closed in both modes.
CGLGPSTrack::~CGLGPSTrack() {
    if (m_bRecord) {
        SaveRecord();
        NFree(m_pText);
    } else {
        NFree(m_pContents);
    }
    m_file.Close();
}

// A last-record tick of 0 means nothing has been delivered yet, and GetRecord then hands out the
// next record at once.
void CGLGPSTrack::ClearPacing() {
    m_unLastRecTick = 0;
    m_unLastDeliverTick = 0;
    m_unLastDeliverPos = 0;
}

// Read mode keeps its loaded contents; only record mode has a text buffer and waiting items to
// reset.
void CGLGPSTrack::Init() {
    if (!m_bRecord) {
        return;
    }
    if (m_pText != nullptr) {
        std::memset(m_pText, 0, kTextBytes);
    }
    m_arrItems.RemoveAll();
}

// While a file is open the call returns 0 and changes nothing, so a new path needs StopRecord,
// which closes the file, first.
int CGLGPSTrack::SetPathFileName(const unsigned short* path) {
    if (path == nullptr || m_file.IsOpened()) {
        return 0;
    }
    // Counts units up to the terminator. A path of 255 units fits with its terminator; at 256
    // units the count reaches kPathUnits and the path is refused.
    int units = 0;
    while (path[units] != 0) {
        // A path the field cannot hold whole is refused, never cut.
        if (++units >= kPathUnits) {
            return 0;
        }
    }
    std::memset(m_szPath, 0, sizeof m_szPath);
    std::memcpy(m_szPath, path, static_cast<size_t>(units) * sizeof(unsigned short));
    // Record mode and read mode open the file with different flags; read mode goes on to load the
    // contents.
    if (m_file.Open(CVString(m_szPath), m_bRecord ? 0x1004 : 1) != 1) {
        return 0;
    }
    if (m_bRecord) {
        ClearPacing();
        return 1;
    }
    // An empty file, a length error, or a length at or above 0x7FFFFFFF still returns 1. No new
    // contents are loaded, and any contents loaded earlier stay in place.
    const long length = m_file.GetLength();
    if (length <= 0 || static_cast<unsigned long>(length) >= 0x7FFFFFFFul) {
        ClearPacing();
        return 1;
    }
    // One extra byte is allocated so the contents end with a zero byte, because NMalloc zeroes
    // memory. If the allocation fails, the call returns 1 with the file open, the old contents
    // kept and the pacing not cleared.
    char* contents = static_cast<char*>(NMalloc(static_cast<unsigned int>(length) + 1, __FILE__, __LINE__));
    if (contents == nullptr) {
        return 1;
    }
    // The old contents are freed only after the new buffer has been obtained.
    NFree(m_pContents);
    m_pContents = contents;
    m_unContentsLen = static_cast<uint32_t>(length);
    // A short read leaves the rest zero bytes, which end the last line early.
    m_file.Read(m_pContents, static_cast<unsigned long>(length));
    // Reading restarts at the first byte of the new contents.
    m_unReadPos = 0;
    ClearPacing();
    return 1;
}

// Off closes the recording. On builds a file name from the local time now; the year minus 2000
// gives two digits for years 2000 to 2099.
int CGLGPSTrack::SetRecordGPSTrack(int on) {
    if (!on) {
        StopRecord();
        return 1;
    }
    _Navi_AppInfo_t app;
    std::memset(&app, 0, sizeof app);
    V_GetAPPInfo(app);
    tagVTime now;
    V_GetLocalTimeEx(&now);
    char name[32];
    std::snprintf(name, sizeof name, "T_%02d%02d%02d%02d%02d%02d.txt", static_cast<int>(now.year - 2000),
                  static_cast<int>(now.month), static_cast<int>(now.day), static_cast<int>(now.hour),
                  static_cast<int>(now.minute), static_cast<int>(now.second));
    // The cache path and then the name are copied, stopping at kPathUnits units. A combined path
    // that reaches kPathUnits units is then refused by SetPathFileName, so recording returns 0
    // rather than opening a cut name.
    unsigned short path[kPathUnits + 1];
    int units = 0;
    for (const uint16_t* p = app.szCachePath; *p != 0 && units < kPathUnits; ++p) {
        path[units++] = *p;
    }
    for (const char* p = name; *p != 0 && units < kPathUnits; ++p) {
        // The name is ASCII, widened to UTF-16 through unsigned char so no character sign-extends.
        path[units++] = static_cast<unsigned char>(*p);
    }
    path[units] = 0;
    // Init runs before the open, so items waiting from the previous file are dropped.
    Init();
    return SetPathFileName(path);
}

// In read mode this only closes the file; the loaded contents stay, so GetRecord keeps working.
void CGLGPSTrack::StopRecord() {
    if (m_bRecord) {
        SaveRecord();
    }
    m_file.Close();
}

// The caller's date, time and tick are overwritten with the present ones, and the reserved fields
// are zeroed in the copy.
void CGLGPSTrack::AddRecord(const _GL_GPS_Track_Item_t* item) {
    if (item == nullptr || !m_bRecord) {
        return;
    }
    _GL_GPS_Track_Item_t copy = *item;
    tagVTime now;
    V_GetLocalTimeEx(&now);
    copy.usYear = static_cast<uint16_t>(now.year);
    copy.ucMonth = static_cast<uint8_t>(now.month);
    copy.ucDay = static_cast<uint8_t>(now.day);
    copy.ucHour = static_cast<uint8_t>(now.hour);
    copy.ucMinute = static_cast<uint8_t>(now.minute);
    copy.ucSecond = static_cast<uint8_t>(now.second);
    copy.ucReserved = 0;
    copy.unReserved = 0;
    copy.unTickCount = V_GetTickCountEx();
    m_arrItems.Add(copy);
    // The batch is written once kBatchItems items wait. If the write fails the items stay, so each
    // later add retries the write.
    if (m_arrItems.GetSize() >= kBatchItems) {
        SaveRecord();
    }
}

// Fix lines and status lines follow the header's layout. Any other type produces no text but
// counts as formatted, so SaveRecord removes it from the queue.
bool CGLGPSTrack::FormatItem(const _GL_GPS_Track_Item_t& item, unsigned int& length) {
    char line[512];
    int n = 0;
    if (item.nType == GL_TRACK_ITEM_FIX) {
        const _NE_GPS_Pos_t& fix = item.stFix;
        n = std::snprintf(line, sizeof line, "%d,%.6f,%.6f,%.6f,%.6f,%.6f,%d:%d:%d:%d:%d:%d,%.6f,%d,%d\r\n", item.nType,
                          fix.stPos.x, fix.stPos.y, static_cast<double>(fix.fSpeed), static_cast<double>(fix.fAngle),
                          static_cast<double>(fix.fHPrecision), item.usYear, item.ucMonth, item.ucDay, item.ucHour,
                          item.ucMinute, item.ucSecond, static_cast<double>(fix.fVPrecision),
                          static_cast<int>(item.unTickCount), item.nExtra);
    } else if (item.nType == GL_TRACK_ITEM_STATUS) {
        n = std::snprintf(line, sizeof line, "%d,%d,%d:%d:%d:%d:%d:%d,%d\r\n", item.nType, GetSatellites(item.stStar),
                          item.usYear, item.ucMonth, item.ucDay, item.ucHour, item.ucMinute, item.ucSecond,
                          static_cast<int>(item.unTickCount));
    }
    // Covers both an snprintf error and an item of another type.
    if (n <= 0) {
        return true;
    }
    // A line cut short by the 512-byte buffer is refused. So is a line that would pass kTextBytes
    // - 1 characters, which keeps the buffer's last byte zero.
    if (static_cast<unsigned int>(n) >= sizeof line || length + static_cast<unsigned int>(n) > kTextBytes - 1) {
        return false;
    }
    std::memcpy(m_pText + length, line, static_cast<size_t>(n));
    length += static_cast<unsigned int>(n);
    return true;
}

// Items are formatted from the head of the queue until one does not fit. Only that leading run is
// written and removed.
int CGLGPSTrack::SaveRecord() {
    if (m_pText == nullptr) {
        return 0;
    }
    std::memset(m_pText, 0, kTextBytes);
    unsigned int length = 0;
    int formatted = 0;
    while (formatted < m_arrItems.GetSize() && FormatItem(m_arrItems[formatted], length)) {
        ++formatted;
    }
    // An empty queue, or a first item that does not fit, returns 1 with nothing written.
    if (formatted == 0) {
        return 1;
    }
    // Flushed at once, so that a batch written survives the process.
    if (m_file.Write(m_pText, length) != length || m_file.Flush() != 0) {
        // Everything waits for the next write.
        return 0;
    }
    // The buffer is zeroed again after a successful write.
    std::memset(m_pText, 0, kTextBytes);
    // Items that did not fit stay for the next write.
    m_arrItems.RemoveAt(0, formatted);
    // Reached only after the write and the flush both succeeded.
    return 1;
}

// size + 1 bytes are cleared, so the copied text always ends with a zero; the caller's buffer must
// hold that many.
int CGLGPSTrack::ReadLine(char* buffer, unsigned int size) {
    if (buffer == nullptr || m_pContents == nullptr) {
        return 0;
    }
    std::memset(buffer, 0, size + 1);
    unsigned int copied = 0;
    while (m_unReadPos < m_unContentsLen) {
        const char c = m_pContents[m_unReadPos];
        // A CR ends the line. A CR that is the last byte of the contents returns 0 without being
        // consumed, so later calls stop at it too.
        if (c == '\r') {
            if (m_unReadPos + 1 >= m_unContentsLen) {
                return 0;
            }
            const char next = m_pContents[m_unReadPos + 1];
            m_unReadPos += 2;
            return next == '\n' ? 1 : 0;
        }
        // After size characters with no CR the call returns 0; those characters are consumed, and
        // the next call continues mid-line.
        if (copied == size) {
            return 0;
        }
        buffer[copied++] = c;
        ++m_unReadPos;
    }
    // Contents that end without a CR LF return 0, which GetRecord reports as the end of the track.
    return 0;
}

// The branch follows the line's first character, while nType comes from atoi of the whole first
// field; the two agree only for a one-digit type.
int CGLGPSTrack::ParseLine(char* line, _GL_GPS_Track_Item_t* item) {
    const int kind = line[0] - '0';
    CVArray<CNaviAString> fields;
    // A split failure or a line with no fields counts as malformed.
    if (CNaviUtility::SplitString(line, fields, ',') != 1 || fields.GetSize() == 0) {
        return 0;
    }
    const int n = fields.GetSize();
    item->nType = std::atoi(fields[0].GetBuffer());
    if (kind == GL_TRACK_ITEM_FIX) {
        // A fix needs at least type, longitude, latitude, speed and angle.
        if (n < 5) {
            return 0;
        }
        _NE_GPS_Pos_t& fix = item->stFix;
        double x = 0;
        double y = 0;
        // A point the WGS-84 to GCJ-02 step refuses keeps position 0.
        if (coordtrans("wgs84ll", "gcj02ll", ParseReal(fields[1]), ParseReal(fields[2]), x, y) == 0) {
            fix.stPos.x = x;
            fix.stPos.y = y;
        }
        fix.fSpeed = static_cast<float>(ParseReal(fields[3]));
        fix.fAngle = static_cast<float>(ParseReal(fields[4]));
        // Each trailing field is read only when present. A short line leaves that field as
        // GetRecord zeroed it.
        if (n > 5) fix.fHPrecision = static_cast<float>(ParseReal(fields[5]));
        // A date field that is present but malformed rejects the whole line.
        if (n > 6 && !ParseDate(fields[6], item)) return 0;
        if (n > 7) fix.fVPrecision = static_cast<float>(ParseReal(fields[7]));
        if (n > 8) item->unTickCount = ParseTick(fields[8]);
        if (n > 9) item->nExtra = std::atoi(fields[9].GetBuffer());
        // The delivered fix carries the recorded tick and date, not the time of replay.
        fix.unTickCount = item->unTickCount;
        fix.usYear = item->usYear;
        fix.ucMonth = item->ucMonth;
        fix.ucDay = item->ucDay;
        fix.ucHour = item->ucHour;
        fix.ucMinute = item->ucMinute;
        fix.ucSecond = item->ucSecond;
    } else if (kind == GL_TRACK_ITEM_STATUS || kind == GL_TRACK_ITEM_OTHER) {
        // Kind 1 lines parse like status lines; GetRecord then skips them.
        if (n < 2) {
            return 0;
        }
        SetSatellites(item->stStar, std::atoi(fields[1].GetBuffer()));
        if (n > 2 && !ParseDate(fields[2], item)) return 0;
        if (n > 3) item->unTickCount = ParseTick(fields[3]);
    }
    // A line whose first character is not 1, 2 or 3 also returns 1, with only nType set.
    return 1;
}

int CGLGPSTrack::GetRecord(_GL_GPS_Track_Item_t* item, int* end, int paced) {
    if (item == nullptr || m_bRecord || m_pContents == nullptr) {
        return 0;
    }
    char line[kLineChars + 1];
    for (;;) {
        // The item and the end flag are reset for each line read, including skipped ones.
        std::memset(item, 0, sizeof *item);
        if (end != nullptr) *end = 0;
        // Every ReadLine failure, including a long line or a lone CR, is reported as the end, with
        // 1 returned.
        if (ReadLine(line, kLineChars) != 1) {
            if (end != nullptr) *end = 1;
            return 1;
        }
        if (ParseLine(line, item) != 1) {
            return 0;
        }
        // Kind 1 lines are consumed and the loop reads on.
        if (line[0] - '0' != GL_TRACK_ITEM_OTHER) {
            break;
        }
    }
    // Due when the engine time since the last delivery reaches the recorded gap. For example, with
    // recorded ticks 5000 then 6000 and the last delivery at engine tick 20000, the call at 20400
    // (400 < 1000) rewinds, and the one at 21000 delivers. Unsigned differences survive a tick
    // wrap.
    const uint32_t now = V_GetTickCountEx();
    if (paced && m_unLastRecTick != 0 && now - m_unLastDeliverTick < item->unTickCount - m_unLastRecTick) {
        // Not due yet: the same line is read again next time.
        m_unReadPos = m_unLastDeliverPos;
        return 0;
    }
    // The pacing base moves to this record.
    m_unLastRecTick = item->unTickCount;
    m_unLastDeliverTick = now;
    // This is the position after the delivered line, so a rewind re-reads only lines that were not
    // delivered.
    m_unLastDeliverPos = m_unReadPos;
    CVLog::Log(4, "CGLGPSTrack::GetRecord---------------->Pos : %f , %f , HPre: %f , VPre : %f , TickCnt : %d\n",
               item->stFix.stPos.x, item->stFix.stPos.y, static_cast<double>(item->stFix.fHPrecision),
               static_cast<double>(item->stFix.fVPrecision), static_cast<int>(now));
    CVLog::Log(4, "CGLGPSTrack::GetRecord TrackFilePos : %d\n", static_cast<int>(m_unReadPos));
    return 1;
}

int CGLGPSTrack::SaveSegment(unsigned int startSec, unsigned int endSec, const unsigned short* path,
                             unsigned int* firstTick, unsigned int* endTick) {
    if (m_bRecord || m_pContents == nullptr || endSec < startSec) {
        return 0;
    }
    // The read position is restored on every return, but the unpaced GetRecord calls below still
    // overwrite the pacing fields.
    const uint32_t savedPos = m_unReadPos;
    m_unReadPos = 0;
    _GL_GPS_Track_Item_t item;
    int end = 0;
    // The first fix gives the base tick; the segment can start at it.
    uint32_t lineStart = 0;
    // Looks for the first fix, whose tick is the base of the window. Reaching the end before any
    // fix gives 0.
    for (;;) {
        lineStart = m_unReadPos;
        const int rc = GetRecord(&item, &end, 0);
        if (end) {
            m_unReadPos = savedPos;
            return 0;
        }
        if (rc == 1 && item.nType == GL_TRACK_ITEM_FIX) break;
    }
    // For example, base 100000 with startSec 10 and endSec 20 gives an opening of 110000, a window
    // start of 109000 and a window end of 120000. An opening at or below 1000 puts the window
    // start at 0.
    const uint32_t base = item.unTickCount;
    const uint32_t opening = base + startSec * 1000u;
    const uint32_t windowStart = opening <= 1000u ? 0 : opening - 1000u;
    const uint32_t windowEnd = base + endSec * 1000u;
    // The first whole record at or after the window's start opens the segment.
    int rc = 1;
    // rc starts at 1, so the first fix itself is tested first. Malformed lines are skipped, and
    // reaching the end gives 0.
    while (rc != 1 || item.unTickCount < windowStart) {
        lineStart = m_unReadPos;
        rc = GetRecord(&item, &end, 0);
        if (end) {
            m_unReadPos = savedPos;
            return 0;
        }
    }
    // Byte offset of the opening record's line, so the copy starts at a line boundary.
    const uint32_t segmentStart = lineStart;
    const uint32_t segmentFirstTick = item.unTickCount;
    // It runs through the last record within the window's end.
    uint32_t segmentEnd = item.unTickCount > windowEnd ? segmentStart : m_unContentsLen;
    while (segmentEnd != segmentStart) {
        const uint32_t before = m_unReadPos;
        // The first record past the window end cuts the segment at the start of its line.
        rc = GetRecord(&item, &end, 0);
        if (end) break;
        if (rc == 1 && item.unTickCount > windowEnd) {
            segmentEnd = before;
            break;
        }
    }
    // The tick outputs are written even when no file is then written.
    if (firstTick != nullptr) *firstTick = segmentFirstTick;
    if (endTick != nullptr) *endTick = windowEnd;
    m_unReadPos = savedPos;
    // An empty segment or a null path gives 0 after the outputs are filled.
    if (segmentEnd <= segmentStart || path == nullptr) {
        return 0;
    }
    CVFile out;
    // The output file is opened with the same flags as a recording.
    if (out.Open(CVString(path), 0x1004) != 1) {
        return 0;
    }
    // The bytes are copied as they are, CR LF included. The result is 1 only when the write was
    // whole.
    const unsigned long size = segmentEnd - segmentStart;
    const int written = out.Write(m_pContents + segmentStart, size) == size ? 1 : 0;
    out.Close();
    return written;
}

}  // namespace navi
