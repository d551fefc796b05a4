// GPS track files: fixes and receiver status records as text, one record a
// line, written in batches while recording and read back record by record,
// optionally paced by the recorded ticks so that a drive replays in real time.
//
// A track object works in one mode for its lifetime. In read mode it loads a
// whole file at SetPathFileName and hands out its records; the replay source
// reads paced, the application bridge reads unpaced to a track's last fix. In
// record mode it collects items and appends them to a file named by the time
// recording started. Not thread-safe: one owner drives it.
//
// File lines, fields separated by "," and every line ended by CR LF:
//   fix:    2,lon,lat,speed,angle,hprec,Y:M:D:h:m:s,vprec,tick,extra
//   status: 3,satellites,Y:M:D:h:m:s,tick
// Positions in the file are WGS-84 degrees; read fixes carry GCJ-02.
#ifndef NAVI_GEOLOCATION_GLGPSTRACK_H
#define NAVI_GEOLOCATION_GLGPSTRACK_H

#include <cstdint>

#include "map_match/MapMatchDefine.h"
#include "vos/VFile.h"
#include "vos/VTempl.h"

namespace navi {

// Record kinds of a track.
enum {
    GL_TRACK_ITEM_OTHER = 1,  // neither written nor delivered
    GL_TRACK_ITEM_FIX = 2,
    GL_TRACK_ITEM_STATUS = 3,
};

// One track record, a plain value copied whole.
struct _GL_GPS_Track_Item_t {
    int32_t nType;
    uint16_t usYear;
    uint8_t ucMonth, ucDay, ucHour, ucMinute, ucSecond;
    uint8_t ucReserved;   // 0, read nowhere
    uint32_t unReserved;  // 0, read nowhere
    uint32_t unTickCount;
    int32_t nExtra;  // carried as the last field of fix lines
    union {
        _NE_GPS_Pos_t stFix;    // type 2
        _NE_GPS_Star_t stStar;  // type 3: only the satellite value (GetSatellites)
        uint8_t aucData[208];
    };
};
static_assert(sizeof(_GL_GPS_Track_Item_t) == 232, "track record");

// The satellite value of a status record: the fourth 32-bit word of the
// receiver status.
int32_t GetSatellites(const _NE_GPS_Star_t& star);
void SetSatellites(_NE_GPS_Star_t& star, int32_t value);

class CGLGPSTrack {
public:
    // Path capacity in UTF-16 units, terminator included.
    static constexpr int kPathUnits = 256;
    // Items that trigger a write in record mode.
    static constexpr int kBatchItems = 400;
    // Text buffer of one write; a write holds at most kTextBytes - 1 characters.
    static constexpr unsigned int kTextBytes = 102400;
    // Longest line the reader accepts, in characters.
    static constexpr unsigned int kLineChars = 256;

    // record nonzero: record mode, else read mode.
    explicit CGLGPSTrack(int record);
    ~CGLGPSTrack();
    CGLGPSTrack(const CGLGPSTrack&) = delete;
    CGLGPSTrack& operator=(const CGLGPSTrack&) = delete;

    // Record mode: clears the text buffer and drops the waiting items.
    void Init();
    // Opens path: record mode creates (empties) it; read mode loads the whole
    // file and keeps it open, so later calls are ignored until StopRecord.
    // Clears the pacing state. 1 when opened; 0 when ignored (a file open, a
    // null path, a path of kPathUnits units or more) or the open failed.
    int SetPathFileName(const unsigned short* path);
    // on: a new file "T_yymmddhhmmss.txt" in the host's cache path (Init,
    // SetPathFileName); off: StopRecord. SetPathFileName's result, or 1.
    int SetRecordGPSTrack(int on);
    // Record mode: writes what is waiting. Closes the file.
    void StopRecord();
    // Record mode: appends a copy of item stamped with the local date and time
    // and the tick count now; at kBatchItems waiting items, SaveRecord.
    // Ignored in read mode and for null.
    void AddRecord(const _GL_GPS_Track_Item_t* item);
    // Writes the waiting items as text in one piece. Items that do not fit
    // the text buffer wait for the next write; after a short write everything
    // waits. 1 when the text was written whole, else 0.
    int SaveRecord();
    // The next line of the loaded contents without its CR LF into buffer,
    // which holds size + 1 characters. 1 for a complete line; 0 when the
    // contents end before a CR LF, the CR is not followed by LF (both are
    // consumed), or size characters come without a CR (they are consumed).
    int ReadLine(char* buffer, unsigned int size);
    // The next record into item (zeroed first). Read mode with loaded
    // contents only, else 0. At the end: *end = 1 and 1. A record: 1. A
    // malformed line (a fix of fewer than five fields, a status of fewer than
    // two, a date of other than six parts) is consumed and gives 0. Paced,
    // a record not yet due by its tick gives 0 and is read again next call.
    int GetRecord(_GL_GPS_Track_Item_t* item, int* end, int paced);
    // Copies the records from startSec - 1 to endSec seconds after the first
    // fix's tick, bytes unchanged, to a new file at path. firstTick receives
    // the first copied record's tick, endTick the window's end (when given).
    // 1 when written; 0 in record mode, without contents, for endSec below
    // startSec, an empty window or a failed write.
    int SaveSegment(unsigned int startSec, unsigned int endSec, const unsigned short* path, unsigned int* firstTick,
                    unsigned int* endTick);

    int IsRecordMode() const { return m_bRecord; }

private:
    // Reads the fields of one line into item: 1 delivered, 0 malformed.
    static int ParseLine(char* line, _GL_GPS_Track_Item_t* item);
    // Appends the text of one item to the text buffer at length; false when
    // it does not fit.
    bool FormatItem(const _GL_GPS_Track_Item_t& item, unsigned int& length);
    void ClearPacing();

    unsigned short m_szPath[kPathUnits];
    _tamsu_vi::CVArray<_GL_GPS_Track_Item_t, const _GL_GPS_Track_Item_t&> m_arrItems;
    char* m_pText;
    int m_bRecord;
    _tamsu_vi::CVFile m_file;
    uint32_t m_unLastRecTick;
    uint32_t m_unLastDeliverTick;
    uint32_t m_unLastDeliverPos;
    char* m_pContents;
    uint32_t m_unContentsLen;
    uint32_t m_unReadPos;
};

}  // namespace navi

#endif  // NAVI_GEOLOCATION_GLGPSTRACK_H
