// The statistics thread's files: the trip cache "navi_cache.dat" with its
// header, the upload records of "navi.dat" with the front cut that keeps the
// file under its size limit, and the query text of a finished trip.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "NaviStatistics.h"
#include "com/util/spatial/SpatialUtil.h"
#include "navi_control/NaviEngineIF.h"
#include "util/NMem.h"
#include "util/NaviFunc.h"
#include "util/NaviLog.h"
#include "vos/VAllocFault.h"
#include "vos/VCMMap.h"

using _tamsu_vi::CVFile;
using _tamsu_vi::CVString;

namespace navi {

namespace {

// Header field offsets and sizes of "navi_cache.dat".
constexpr uint32_t kImeiAt = 8, kImeiSize = 128;
// The phone type is 64 two-byte units (128 bytes), and the fields follow one another without gaps:
// 8+128=136, 136+128=264, 264+4=268, 268+64=332, 332+32=364, 364+32=396, 396+64=460, the header
// size.
constexpr uint32_t kPhoneAt = 136, kPhoneUnits = 64;
constexpr uint32_t kOsTypeAt = 264;
constexpr uint32_t kOsVerAt = 268, kOsVerSize = 64;
constexpr uint32_t kEngineVerAt = 332, kEngineVerSize = 32;
constexpr uint32_t kConfVerAt = 364, kConfVerSize = 32;
constexpr uint32_t kAppVerAt = 396, kAppVerSize = 64;

// The front cut of a full pending file leaves this much room beyond the new
// record, so the next trips do not cut again at once.
constexpr long kCutSlack = 20484;

// Record sizes after the type word.
constexpr uint32_t kEventWords = 8;   // types 3 and 6: words 2 to 9
constexpr uint32_t kDriftWords = 12;  // type 4: words 2 to 13
constexpr uint32_t kPlanWords = 8;    // types 1 and 2: words 4 to 11 after the points
// A type word and eight words, 4+32=36 bytes: the size of a type 3 or 6 record, which
// RewriteLastEndRecord steps back over from the file's end.
constexpr long kEndRecordSize = 4 + 4 * kEventWords;

// Mode values for CVFile::Open; the create mode is used for the cache file, the temporary file and
// a missing pending file.
constexpr unsigned long kOpenRead = 1;
constexpr unsigned long kOpenReadWrite = 2;
constexpr unsigned long kCreateReadWrite = 0x1000 | 2;

// Least significant byte first: kCacheMagic 0xC7F9B24A is stored as 4A B2 F9 C7, and GetLE32
// reverses it.
void PutLE32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t GetLE32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Copies text into a fixed field (cut to leave a terminator), "_" for every
// space and "&" when clean, fallback when text is empty.
void PutText(unsigned char* field, uint32_t size, const char* text, const char* fallback, bool clean) {
    // Zeroing the whole field first leaves the terminator and every unused byte at zero.
    std::memset(field, 0, size);
    if (text == nullptr || text[0] == '\0') text = fallback;
    size_t n = std::strlen(text);
    // A 40-character text in a 32-byte field keeps its first 31 characters.
    if (n > size - 1) n = size - 1;
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        // When clean is set, both spaces and '&' become '_', so the text cannot break the
        // '&'-separated query that BuildTrackText builds from these fields.
        if (clean && (c == ' ' || c == '&')) c = '_';
        field[i] = static_cast<unsigned char>(c);
    }
}

// A fixed text field read back, always terminated.
void GetText(const unsigned char* field, uint32_t size, char* out) {
    // Stops at the first zero or after size bytes, so out must hold size + 1 bytes; the callers'
    // buffers are the field size plus one.
    size_t n = 0;
    while (n < size && field[n] != 0) ++n;
    std::memcpy(out, field, n);
    out[n] = '\0';
}

// Whole seconds from the tick count from to the tick count to, across one
// wrap of the 32-bit counter.
uint32_t Seconds(uint32_t from, uint32_t to) {
    // Example across a wrap: from 4294960000 to 5000 gives 4294967295 - 4294960000 + 5000 = 12295
    // ms, so 12 s; any remainder below a second is dropped.
    uint32_t ms = to >= from ? to - from : 0xFFFFFFFFu - from + to;
    return ms / 1000u;
}

// A growing NMalloc text; once an allocation fails it stays failed.
class TextBuffer {
public:
    TextBuffer() = default;
    ~TextBuffer() { NFree(m_pText); }
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    void Append(const char* text) { Append(text, std::strlen(text)); }
    void Append(const char* text, size_t n) {
        if (m_bFailed) return;
        // Room is needed for the text plus a terminator; the new size doubles that and is at least
        // 1024: length 1000, adding 100 gives 1101 > 1024, so 2202.
        if (m_unLen + n + 1 > m_unCap) {
            size_t want = (m_unLen + n + 1) * 2;
            if (want < 1024) want = 1024;
            // NMalloc takes an unsigned size, so a size past 32 bits counts as a failed
            // allocation.
            auto* bigger = want <= 0xFFFFFFFFu
                               ? static_cast<char*>(NMalloc(static_cast<unsigned>(want), __FILE__, __LINE__))
                               : nullptr;
            if (bigger == nullptr) {
                // The failure is sticky: later appends do nothing and Take returns null instead of
                // a text with pieces missing.
                m_bFailed = true;
                return;
            }
            if (m_pText != nullptr) std::memcpy(bigger, m_pText, m_unLen);
            NFree(m_pText);
            m_pText = bigger;
            m_unCap = want;
        }
        std::memcpy(m_pText + m_unLen, text, n);
        m_unLen += n;
        m_pText[m_unLen] = '\0';
    }
    void Format(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
    {
        // One formatted piece is at most 1023 characters; vsnprintf returns the full length, so a
        // longer piece is cut to what fits in the buffer.
        char piece[1024];
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(piece, sizeof piece, format, args);
        va_end(args);
        // An encoding error appends nothing.
        if (n < 0) return;
        Append(piece, static_cast<size_t>(n) < sizeof piece ? static_cast<size_t>(n) : sizeof piece - 1);
    }
    // The text, handed over (null after a failure).
    char* Take() {
        // The caller owns the returned text and frees it with NFree; null after a failure or when
        // nothing was appended.
        if (m_bFailed || m_pText == nullptr) return nullptr;
        char* text = m_pText;
        m_pText = nullptr;
        return text;
    }

private:
    char* m_pText = nullptr;
    size_t m_unLen = 0;
    size_t m_unCap = 0;
    bool m_bFailed = false;
};

// Items of the trip events of kinds 1 to 6 (kind 0, off route, carries the
// re-route that followed it and is written apart).
struct TripEventItem {
    const char* name;
    bool withDistance;
};
// Indexed by the kind word (word 2) of a type-3 record; entry 0 is never used here, and
// withDistance adds the record's distance word after the time.
const TripEventItem kTripEvents[] = {{"rps", false}, {"drs", false}, {"dre", true}, {"b", false},
                                     {"rb", true},   {"p", false},   {"r", false}};

// Maps the header's OS type word; BuildTrackText writes the OS version straight after the name,
// for example "Android" and "10" as "Android10".
const char* OsName(uint32_t type) {
    switch (type) {
        case 1:
            return "IOS";
        case 2:
            return "Android";
        case 3:
            return "WinPhone";
        case 4:
            return "Symbian";
        default:
            return "Unknown";
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// The cache file

void CNaviStatistics::PrepareCacheFileHeader() {
    _Navi_DeviceInfo_t device;
    std::memset(&device, 0, sizeof device);
    V_GetDeviceInfo(device);
    // The device and app texts are terminated by force, in case V_GetDeviceInfo or V_GetAPPInfo
    // filled their arrays completely.
    device.szDeviceId[sizeof device.szDeviceId - 1] = 0;
    device.szOsVersion[sizeof device.szOsVersion - 1] = 0;
    _Navi_AppInfo_t app;
    std::memset(&app, 0, sizeof app);
    V_GetAPPInfo(app);
    app.szAppVersion[sizeof app.szAppVersion - 1] = 0;

    // Zeroing the whole header first keeps the unused text bytes and the tail of the phone field
    // at zero.
    std::memset(m_aucHeader, 0, sizeof m_aucHeader);
    PutLE32(m_aucHeader, kCacheMagic);
    PutLE32(m_aucHeader + 4, kCacheVersion);
    PutText(m_aucHeader + kImeiAt, kImeiSize, device.szDeviceId, "Unknown", true);
    // Copies at most 63 units, stopping at the first zero unit, so at least one zero unit stays as
    // the terminator; each unit is stored low byte first, the same way BuildTrackText reads it
    // back.
    for (uint32_t i = 0; i + 1 < kPhoneUnits && device.szPhoneType[i] != 0; ++i) {
        uint16_t c = device.szPhoneType[i];
        if (c == ' ' || c == '&') c = '_';
        m_aucHeader[kPhoneAt + 2 * i] = static_cast<unsigned char>(c);
        m_aucHeader[kPhoneAt + 2 * i + 1] = static_cast<unsigned char>(c >> 8);
    }
    PutLE32(m_aucHeader + kOsTypeAt, static_cast<uint32_t>(device.nPlatform));
    // An empty fallback: a missing OS version leaves the field empty.
    PutText(m_aucHeader + kOsVerAt, kOsVerSize, device.szOsVersion, "", true);
    PutText(m_aucHeader + kAppVerAt, kAppVerSize, app.szAppVersion, "Unknown", true);
    // The engine's versions need m_pEngine; without an engine both fields become "1".
    PrepareNaviEngineInfo();
}

// Fills only the engine and map-matching config version fields; these are not cleaned, so spaces
// and '&' stay as given.
void CNaviStatistics::PrepareNaviEngineInfo() {
    _Navi_Ver_t ver;
    std::memset(&ver, 0, sizeof ver);
    CNaviEngineIF* engine = m_pEngine.load();
    if (engine != nullptr) engine->GetVerInfo(ver);
    ver.szEngineVer[sizeof ver.szEngineVer - 1] = 0;
    ver.szMMConfigVer[sizeof ver.szMMConfigVer - 1] = 0;
    PutText(m_aucHeader + kEngineVerAt, kEngineVerSize, ver.szEngineVer, "1", false);
    PutText(m_aucHeader + kConfVerAt, kConfVerSize, ver.szMMConfigVer, "1", false);
}

bool CNaviStatistics::CreateCacheFile() {
    if (!m_fileCache.Open(m_strCachePath, kCreateReadWrite)) {
        ::CVLog::Log(5, "Open Cache File Error<line:%d>!!!", __LINE__);
        return false;
    }
    // The header is flushed before any record is written, so a cache file always begins with the
    // 460-byte header.
    if (m_fileCache.Write(m_aucHeader, kHeaderSize) != kHeaderSize || m_fileCache.Flush() != 0) {
        ::CVLog::Log(5, "Write CacheFileHeader to Cache File Error<line:%d>!!!", __LINE__);
        return false;
    }
    return true;
}

bool CNaviStatistics::WriteMsgToCacheFile_V1(const _Navi_Stat_Msg_t& msg) {
    if (!m_fileCache.IsOpened()) return false;
    // Large enough for the biggest fixed part, a drift record: the type word and 12 words, 52
    // bytes.
    unsigned char fixed[4 + 4 * 14];
    PutLE32(fixed, static_cast<uint32_t>(msg.enType));
    unsigned char* p = fixed + 4;
    bool ok = true;
    if (msg.enType == 1 || msg.enType == 2) {
        uint32_t count = msg.unWord2;
        PutLE32(p, count);
        ok = m_fileCache.Write(fixed, 8) == 8 &&
             (count == 0 || m_fileCache.Write(msg.u3.pPoints, 16ul * count) == 16ul * count);
        // The eight plan words are built from the start of the buffer and written after the points
        // as a second chunk of 32 bytes.
        p = fixed;
        for (uint32_t i = 0; i < kPlanWords; ++i, p += 4) PutLE32(p, StatWord(msg, 4 + static_cast<int>(i)));
    } else {
        uint32_t words = msg.enType == 4 ? kDriftWords : kEventWords;
        for (uint32_t i = 0; i < words; ++i, p += 4) PutLE32(p, StatWord(msg, 2 + static_cast<int>(i)));
    }
    // The chunk size follows from how far p moved: 36 bytes for types 3 and 6 (kEndRecordSize), 52
    // for type 4, 32 for the plan words.
    unsigned long n = static_cast<unsigned long>(p - fixed);
    // Each record is flushed on its own, as the header comment describes for the running trip.
    if (!ok || m_fileCache.Write(fixed, n) != n || m_fileCache.Flush() != 0) {
        ::CVLog::Log(5, "Write navi data to Cache File Error<line:%d>!!!", __LINE__);
        return false;
    }
    return true;
}

void CNaviStatistics::RewriteLastEndRecord(const _Navi_Stat_Msg_t& msg) {
    // Only a file holding the header and at least one 36-byte record is changed; otherwise the
    // call does nothing.
    if (!m_fileCache.IsOpened() || m_fileCache.GetLength() < static_cast<long>(kHeaderSize) + kEndRecordSize) return;
    // The overwrite keeps the file's size only when msg is a 36-byte type 3 or 6 record and the
    // last record in the file is the earlier end record.
    if (m_fileCache.Seek(-kEndRecordSize, _tamsu_vi::VFileSeekEnd) < 0) return;
    WriteMsgToCacheFile_V1(msg);
}

int CNaviStatistics::ReadMsgFromCacheFile_V1(CVFile& file, _Navi_Stat_Msg_t& msg) {
    // Words the record does not carry stay zero, and on failure u3 is null, so the caller never
    // frees a stale pointer.
    std::memset(&msg, 0, sizeof msg);
    unsigned char words[4 * 14];
    if (file.Read(words, 4) != 4) return 0;
    int32_t type = static_cast<int32_t>(GetLE32(words));
    if (type == 1 || type == 2) {
        if (file.Read(words, 4) != 4) return 0;
        uint32_t count = GetLE32(words);
        // At least a start and a destination and at most kMaxPoints; a count of 3 reads 48 bytes
        // of points (start, one via, destination), then 32 bytes of plan words.
        if (count < 2 || count > static_cast<uint32_t>(kMaxPoints)) return 0;
        auto* points = static_cast<_NE_Pos_t*>(_tamsu_vi::VFaultMalloc(sizeof(_NE_Pos_t) * count));
        // Running out of memory is reported as 4, apart from damage, so RecoverFiles keeps the
        // cache file for the next start.
        if (points == nullptr) return 4;
        if (file.Read(points, 16ul * count) != 16ul * count || file.Read(words, 4 * kPlanWords) != 4 * kPlanWords) {
            // The array is freed here, so on a 0 result msg owns nothing.
            std::free(points);
            return 0;
        }
        msg.enType = type;
        msg.unWord2 = count;
        msg.u3.pPoints = points;
        for (uint32_t i = 0; i < kPlanWords; ++i) SetStatWord(msg, 4 + static_cast<int>(i), GetLE32(words + 4 * i));
        return 1;
    }
    // Types 5, 7 and 8 are never written to the cache file, so meeting one ends the reading as
    // damage.
    if (type != 3 && type != 4 && type != 6) return 0;
    uint32_t count = type == 4 ? kDriftWords : kEventWords;
    if (file.Read(words, 4 * count) != 4 * count) return 0;
    msg.enType = type;
    for (uint32_t i = 0; i < count; ++i) SetStatWord(msg, 2 + static_cast<int>(i), GetLE32(words + 4 * i));
    return 1;
}

void CNaviStatistics::CloseAndRemoveCacheFile() {
    m_fileCache.Close();
    CVFile::Remove(m_strCachePath);
}

void CNaviStatistics::RecoverFiles() {
    CVString temp;
    // The temporary file of a front cut is "navi.dat_".
    if (!JoinPath(m_strPendingPath, "_", temp)) return;
    // A leftover temporary file takes the place of "navi.dat", completing the rename that
    // DeleteItemsBeforePos does last.
    if (CVFile::IsFileExist(temp)) {
        CVFile::Remove(m_strPendingPath);
        CVFile::Rename(temp, m_strPendingPath);
    }
    CVFile file;
    if (!file.Open(m_strCachePath, kOpenRead)) return;
    // The file goes once its trip is settled: uploaded, too short to upload,
    // or damaged. When memory runs out it stays for the next start.
    bool settled = true;
    unsigned char header[kHeaderSize];
    // A header with the wrong magic or version is treated as damaged: settled stays true and the
    // file is removed without an upload.
    if (file.Read(header, kHeaderSize) == kHeaderSize && GetLE32(header) == kCacheMagic &&
        GetLE32(header + 4) == kCacheVersion) {
        // The recovered header replaces the prepared one, so the upload record carries the device
        // and version texts that were stored with that trip.
        std::memcpy(m_aucHeader, header, kHeaderSize);
        long length = file.GetLength();
        bool atEnd = false;
        for (;;) {
            long at = file.GetPosition();
            _Navi_Stat_Msg_t msg;
            int read = ReadMsgFromCacheFile_V1(file, msg);
            if (read != 1) {
                // The trip counts as complete only when reading stopped exactly at the file's end;
                // a record torn at the end leaves atEnd false, and the file is removed without an
                // upload.
                atEnd = at == length;
                settled = read != 4;
                break;
            }
            int before = m_arrCache.GetSize();
            m_arrCache.Add(msg);
            // An unchanged size means Add failed; the message's points are freed here because the
            // array did not take them, and the file is kept.
            if (m_arrCache.GetSize() != before + 1) {
                FreeMsg(msg);
                settled = false;
                break;
            }
        }
        // A trip needs more than one record to be uploaded, so a lone trip start is dropped; when
        // appending the record fails, the cache file is kept.
        if (settled && atEnd && m_arrCache.GetSize() > 1) settled = WriteToDataPendingFile();
        // The cache array is emptied and its point arrays freed whatever happened above.
        ReleaseCachedNaviStatArray(m_arrCache);
    }
    file.Close();
    if (settled) CVFile::Remove(m_strCachePath);
}

// ---------------------------------------------------------------------------
// The upload record

char* CNaviStatistics::BuildTrackText() const {
    char imei[kImeiSize + 1], osVer[kOsVerSize + 1], engineVer[kEngineVerSize + 1], confVer[kConfVerSize + 1],
        appVer[kAppVerSize + 1];
    GetText(m_aucHeader + kImeiAt, kImeiSize, imei);
    GetText(m_aucHeader + kOsVerAt, kOsVerSize, osVer);
    GetText(m_aucHeader + kEngineVerAt, kEngineVerSize, engineVer);
    GetText(m_aucHeader + kConfVerAt, kConfVerSize, confVer);
    GetText(m_aucHeader + kAppVerAt, kAppVerSize, appVer);
    // Phone units are read back low byte first until a zero unit or all 64.
    unsigned short phone[kPhoneUnits + 1];
    unsigned int phoneLen = 0;
    while (phoneLen < kPhoneUnits) {
        uint16_t c =
            static_cast<uint16_t>(m_aucHeader[kPhoneAt + 2 * phoneLen] | m_aucHeader[kPhoneAt + 2 * phoneLen + 1] << 8);
        if (c == 0) break;
        phone[phoneLen++] = c;
    }
    phone[phoneLen] = 0;
    // Each UTF-16 unit needs at most three UTF-8 bytes, so 64 units fit in 192 bytes plus a
    // terminator.
    char phoneText[kPhoneUnits * 3 + 1] = "";
    // A zero result from the conversion is treated as failure, and "Unknown" is used instead.
    if (phoneLen == 0 || _tamsu_vi::CVCMMap::UnicodeToUtf8(phone, phoneLen, phoneText, sizeof phoneText) == 0)
        std::strcpy(phoneText, "Unknown");

    TextBuffer text;
    text.Append("im=");
    text.Append(imei);
    text.Append("&mb=");
    text.Append(phoneText);
    text.Append("&os=");
    text.Append(OsName(GetLE32(m_aucHeader + kOsTypeAt)));
    text.Append(osVer);
    text.Append("&appversion=");
    text.Append(appVer);
    text.Append("&engineversion=");
    text.Append(engineVer);
    text.Append("&confversion=");
    text.Append(confVer);
    // The two sensor flags come from bits 0 and 1 of m_unSensor; trackversion is the header's
    // version word.
    text.Format(
        "&gmeter=%d&gyroscope=%d&datatype=navi_kes&trackversion=%d&trackdata=", static_cast<int>(m_unSensor & 1u),
        static_cast<int>((m_unSensor >> 1) & 1u), static_cast<int>(GetLE32(m_aucHeader + 4)));

    const int n = m_arrCache.GetSize();
    // Every time in the record is given in seconds after the tick count in word 5 of the first
    // trip start; without a trip start the count is measured from tick 0.
    uint32_t startTick = 0;
    uint32_t rerouteDist = 0;
    for (int i = 0; i < n; ++i) {
        const _Navi_Stat_Msg_t& m = m_arrCache.GetData()[i];
        if (m.enType == 1 && startTick == 0) startTick = StatWord(m, 5);
        // Words 6 and 9 of every re-route are summed and added to the trip end's distance below.
        if (m.enType == 2) rerouteDist += StatWord(m, 6) + StatWord(m, 9);
    }
    for (int i = 0; i < n; ++i) {
        const _Navi_Stat_Msg_t& m = m_arrCache.GetData()[i];
        switch (m.enType) {
            case 1:
            case 2: {
                uint32_t count = m.unWord2;
                const _NE_Pos_t* pts = m.u3.pPoints;
                if (pts == nullptr || count == 0) break;
                // A trip start is written as "s,x,y,word 4", a re-route as
                // ";rp,x,y,seconds,flag,word 6"; both continue with the destination and the vias.
                if (m.enType == 1) {
                    text.Format("s,%f,%f,%u", pts[0].x, pts[0].y, StatWord(m, 4));
                } else {
                    text.Format(";rp,%f,%f,%u,%d,%d", pts[0].x, pts[0].y, Seconds(startTick, StatWord(m, 5)),
                                StatWord(m, 11) != 0 ? 1 : 0, static_cast<int32_t>(StatWord(m, 6)));
                }
                // With 4 points the destination is pts[3] and the two vias are pts[1] and pts[2];
                // the guard keeps a record with a single point from giving a huge via count.
                uint32_t vias = count >= 2 ? count - 2 : 0;
                text.Format(",%f,%f,%d", pts[count - 1].x, pts[count - 1].y, static_cast<int>(vias));
                for (uint32_t v = 1; v <= vias; ++v) text.Format(",%f,%f", pts[v].x, pts[v].y);
                // Word 10 is printed in thousandths with three decimals: 12345 is written as
                // 12.345.
                text.Format(",%d,%.3f", static_cast<int32_t>(StatWord(m, 7)), StatWord(m, 10) / 1000.0);
                break;
            }
            case 3: {
                _NE_Pos_t pos = StatPos(m, 4);
                uint32_t secs = Seconds(startTick, StatWord(m, 8));
                uint32_t dist = StatWord(m, 9);
                uint32_t kind = StatWord(m, 2);
                // An off-route event uses only the first re-route after it, and only when that
                // re-route came 0 to 1799 s later: event at 100 s, re-route at 130 s gives its
                // time and distance; a re-route at 2000 s gives zeros but still ends the search.
                if (kind == 0) {
                    double yawTime = 0.0;
                    uint32_t yawDist = 0;
                    for (int j = i + 1; j < n; ++j) {
                        const _Navi_Stat_Msg_t& r = m_arrCache.GetData()[j];
                        if (r.enType != 2) continue;
                        uint32_t later = Seconds(startTick, StatWord(r, 5));
                        if (later >= secs && later - secs <= 1799) {
                            yawTime = StatWord(r, 8) / 1000.0;
                            yawDist = StatWord(r, 9);
                        }
                        break;
                    }
                    text.Format(";rps,%f,%f,%u,%.3f,%u", pos.x, pos.y, secs, yawTime, yawDist);
                } else if (kind < sizeof kTripEvents / sizeof kTripEvents[0]) {
                    text.Format(";%s,%f,%f,%u", kTripEvents[kind].name, pos.x, pos.y, secs);
                    if (kTripEvents[kind].withDistance) text.Format(",%u", dist);
                }
                break;
            }
            case 4: {
                static const char* const kNames[] = {"d", "rd", "igd1s", "igd1e", "igd2s", "igd2e"};
                uint32_t kind = StatWord(m, 2);
                // Drift kinds 0 to 5 are named; kinds 2 and 4 ("igd1s", "igd2s") also carry three
                // floats from words 10 to 12.
                if (kind > 5) break;
                _NE_Pos_t pos = StatPos(m, 4);
                uint32_t secs = Seconds(startTick, StatWord(m, 8));
                if (kind == 2 || kind == 4) {
                    text.Format(";%s,%f,%f,%u,%f,%f,%f", kNames[kind], pos.x, pos.y, secs,
                                static_cast<double>(StatFloat(m, 10)), static_cast<double>(StatFloat(m, 11)),
                                static_cast<double>(StatFloat(m, 12)));
                } else {
                    text.Format(";%s,%f,%f,%u", kNames[kind], pos.x, pos.y, secs);
                }
                break;
            }
            case 6: {
                // The trip end carries its position in words 2 and 5, its time in word 6, its
                // distance in word 7 and a flag in word 8.
                _NE_Pos_t pos = StatPos(m, 2);
                text.Format(";e,%f,%f,%u,%u,%d", pos.x, pos.y, Seconds(startTick, StatWord(m, 6)),
                            StatWord(m, 7) + rerouteDist, StatWord(m, 8) != 0 ? 1 : 0);
                break;
            }
            default:
                break;
        }
    }
    // Null when any growth of the text failed.
    return text.Take();
}

bool CNaviStatistics::WriteToDataPendingFile() {
    char* text = BuildTrackText();
    if (text == nullptr) return false;
    ::CVLog::Log(1, "Generated current Navi_dat:<%s>", text);
    // The text is ASCII apart from the phone type, which is UTF-8 already.
    size_t n = std::strlen(text);
    // Base64 takes 4 characters per started 3 bytes, plus a terminator: 100 bytes need 34*4+1 =
    // 137.
    size_t b64Size = (n + 2) / 3 * 4 + 1;
    auto* b64 = b64Size <= 0xFFFFFFFFu ? static_cast<char*>(NMalloc(static_cast<unsigned>(b64Size), __FILE__, __LINE__))
                                       : nullptr;
    bool written = false;
    if (b64 != nullptr) {
        _tamsu_vi::encode(b64, text);
        // The length is taken with strlen, so the output of encode is expected to be terminated
        // within b64Size bytes.
        written = AppendRecordToPendingFile(b64, static_cast<uint32_t>(std::strlen(b64)));
    }
    NFree(b64);
    NFree(text);
    // False when the text, the Base64 buffer or the append failed; RecoverFiles then keeps the
    // cache file.
    return written;
}

int CNaviStatistics::ReadPendingRecord(CVFile& file, char** buffer, uint32_t& capacity, uint32_t& length) {
    length = 0;
    long at = file.GetPosition();
    long total = file.GetLength();
    unsigned char word[4];
    // Fewer than 4 bytes left means there are no more records.
    if (at < 0 || total - at < 4 || file.Read(word, 4) != 4) return 0;
    int32_t n = static_cast<int32_t>(GetLE32(word));
    // The length is checked against the bytes really left, so a damaged length never leads to a
    // huge allocation: at 0 in a 1000-byte file, a length of 997 exceeds 996 and ends the reading.
    if (n < 0 || static_cast<long long>(n) > static_cast<long long>(total) - at - 4) return 0;
    uint32_t need = static_cast<uint32_t>(n) + 1;
    if (*buffer == nullptr || capacity < need) {
        // Rounded up with at least one spare block, so the terminator always fits: a length of 600
        // gives (1+2)*512 = 1536.
        uint32_t want = (static_cast<uint32_t>(n) / 512 + 2) * 512;
        auto* bigger = static_cast<char*>(NMalloc(want, __FILE__, __LINE__));
        // When memory runs out, the old buffer and capacity are kept.
        if (bigger == nullptr) return 0;
        NFree(*buffer);
        *buffer = bigger;
        capacity = want;
    }
    if (file.Read(*buffer, static_cast<unsigned long>(n)) != static_cast<unsigned long>(n)) return 0;
    (*buffer)[n] = '\0';
    length = static_cast<uint32_t>(n);
    return 1;
}

bool CNaviStatistics::OpenPendingFile() {
    if (m_filePending.IsOpened()) return true;
    // An existing file is opened for reading and writing; only a missing one is created.
    if (m_filePending.Open(m_strPendingPath, kOpenReadWrite) || m_filePending.Open(m_strPendingPath, kCreateReadWrite))
        return true;
    ::CVLog::Log(5, "Open Data Pending File Error<line:%d>!!!", __LINE__);
    return false;
}

bool CNaviStatistics::AppendRecordToPendingFile(const char* record, uint32_t length) {
    if (!OpenPendingFile()) return false;
    long current = m_filePending.GetLength();
    long long adding = 4ll + length;
    // Example: limit 100000, file 95000, a 10000-byte record adds 10004; need = 105004 - 100000 +
    // 20484 = 25488, so whole records are cut from the front until they cover 25488 bytes.
    if (current + adding > static_cast<long long>(m_stConfig.unPendingLimit)) {
        long long need = current + adding - m_stConfig.unPendingLimit + kCutSlack;
        long pos = 0;
        // When the cut would reach the file's end, the whole file goes.
        if (need >= current) {
            pos = current;
        } else {
            // Whole records from the front until they cover need bytes; a
            // damaged record there goes with them.
            while (pos < need) {
                unsigned char word[4];
                // An unreadable length or one past the file's end makes the cut take everything,
                // because the records after it cannot be found.
                if (current - pos < 4 || m_filePending.Seek(pos, _tamsu_vi::VFileSeekBegin) != pos ||
                    m_filePending.Read(word, 4) != 4) {
                    pos = current;
                    break;
                }
                int32_t len = static_cast<int32_t>(GetLE32(word));
                if (len < 0 || static_cast<long long>(len) > current - pos - 4) {
                    pos = current;
                    break;
                }
                pos += 4 + static_cast<long>(len);
            }
        }
        // A cut that fails leaves the file whole; the record still goes on.
        DeleteItemsBeforePos(pos);
        // DeleteItemsBeforePos closes the pending file in every case, so it is opened again here.
        if (!OpenPendingFile()) return false;
    }
    unsigned char word[4];
    PutLE32(word, length);
    // Seeking to the end is needed because walking the records moved the position; the length is
    // stored before the text, low byte first.
    if (m_filePending.SeekToEnd() < 0 || m_filePending.Write(word, 4) != 4 ||
        m_filePending.Write(record, length) != length || m_filePending.Flush() != 0) {
        ::CVLog::Log(5, "Write navi data to Data Pending File Error<line:%d>!!!", __LINE__);
        return false;
    }
    return true;
}

bool CNaviStatistics::DeleteItemsBeforePos(long pos) {
    // Nothing to cut; the file is only closed, as it is on every other path.
    if (pos <= 0) {
        m_filePending.Close();
        return true;
    }
    if (!OpenPendingFile()) return false;
    long length = m_filePending.GetLength();
    // A cut to or past the end removes the file, and the loaded record, which was inside it, is
    // forgotten.
    if (pos >= length) {
        m_filePending.Close();
        CVFile::Remove(m_strPendingPath);
        m_nRecordPos = -1;
        m_unRecordLen = 0;
        return true;
    }
    // The rest goes to the temporary file first; "navi.dat" is replaced only
    // once the rest is safely written (a start-up finishes an interrupted
    // move), so a failure here loses no record.
    CVString temp;
    if (!JoinPath(m_strPendingPath, "_", temp)) {
        m_filePending.Close();
        return false;
    }
    unsigned long restSize = static_cast<unsigned long>(length - pos);
    // The rest is read into memory in one block before anything is written.
    auto* rest = static_cast<unsigned char*>(NMalloc(static_cast<unsigned>(restSize), __FILE__, __LINE__));
    bool ok = rest != nullptr && m_filePending.Seek(pos, _tamsu_vi::VFileSeekBegin) == pos &&
              m_filePending.Read(rest, restSize) == restSize;
    m_filePending.Close();
    if (ok) {
        // A stale temporary file is removed so the rest is written to an empty file.
        CVFile::Remove(temp);
        CVFile out;
        ok = out.Open(temp, kCreateReadWrite) && out.Write(rest, restSize) == restSize && out.Flush() == 0;
        out.Close();
        // A half-written temporary file is removed, so start-up never puts it in place of
        // "navi.dat".
        if (!ok) CVFile::Remove(temp);
    }
    NFree(rest);
    if (!ok) {
        ::CVLog::Log(5, "Write navi data to Data Pending File Error<line:%d>!!!", __LINE__);
        return false;
    }
    CVFile::Remove(m_strPendingPath);
    // A stop between the remove and the rename is finished by RecoverFiles at the next start.
    CVFile::Rename(temp, m_strPendingPath);
    // Records of an upload in progress move to the front with the rest.
    if (m_nRecordPos >= pos) {
        m_nRecordPos -= pos;
    } else {
        m_nRecordPos = -1;
        m_unRecordLen = 0;
    }
    return true;
}

}  // namespace navi
