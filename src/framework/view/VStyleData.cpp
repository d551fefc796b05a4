/*
 * Reads the map's style data and answers look-ups from it. LoadMapRes reads each of the
 * kStyleCount binary style files whole and hands it to ParseStyleFile, which builds per-level
 * tables mapping a style id to a run of record ids, plus one id-sorted array of draw records made
 * by BuildRecord; GetResParam binary-searches both. LoadExtensionRes fills point, line and icon
 * tables from JSON entries of the resource pack. InitResPackFile and ReloadResPack open that pack,
 * first putting a merged pack written by Merger2RsFiles in place. Icon pixels are read from the
 * pack only when asked for and stay on the record until FreeStyleRecord.
 */
#include "view/VStyleData.h"

#include <algorithm>
#include <cstring>

#include "com/gdi/GDIBitmap.h"
#include "com/gdi/GDIImage.h"
#include "com/util/json/cJSON.h"
#include "vos/VFile.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::cJSON;
using _tamsu_vi::CVFile;
using _tamsu_vi::CVMem;

namespace {

// Indexed by draw style; the constructor copies these into m_strStyleFiles, and LoadMapRes appends
// each name to the load directory.
const char* const kStyleFileNames[CVStyleData::kStyleCount] = {"mapstyle.sty",
                                                               "trafficstyle.sty",
                                                               "satellitestyle.sty",
                                                               "indoormap.sty",
                                                               "navdaymapstyle.sty",
                                                               "navdaytrafficstyle.sty",
                                                               "navdaysatellitestyle.sty",
                                                               "navnightmapstyle.sty",
                                                               "navnighttrafficstyle.sty",
                                                               "navnightsatellitestyle.sty",
                                                               "street.sty"};

// Folders of icons and line textures, and of arrows, by draw style.
const char* const kIconFolders[CVStyleData::kStyleCount] = {
    "MapRes/",          "TrafficRes/",     "SatelliteRes/",
    "IndoorMapRes/",    "NavDayMapRes/",   "NavDayTrafficRes/",
    "NavSatelliteRes/", "NavNightMapRes/", "NavNightTrafficRes/",
    "NavSatelliteRes/", "MapRes/"};
// Arrow records take their folder from this table, all other icons and line textures from
// kIconFolders; for some draw styles the two tables name different folders.
const char* const kArrowFolders[CVStyleData::kStyleCount] = {
    "MapRes/",          "TrafficRes/",     "SatelliteRes/", "IndoorMapRes/",    "NavDayMapRes/", "MapRes/",
    "NavSatelliteRes/", "NavNightMapRes/", "MapRes/",       "NavSatelliteRes/", "MapRes/"};

// Style files above this are not read.
const long kMaxStyleFile = 64L << 20;

// Little-endian reads: U16 of the bytes {0x34, 0x12} gives 0x1234. The caller must make sure that
// 2 or 4 bytes can be read at p.
uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// value x factor truncated to 8 bits; a product outside 32 bits gives 0.
uint8_t Scaled8(double value) {
    // The negated test also turns NaN into 0. A value such as 300.0 passes, becomes 300 as
    // uint32_t and truncates to 44 (300 - 256).
    if (!(value >= 0.0 && value < 4294967296.0)) return 0;
    return static_cast<uint8_t>(static_cast<uint32_t>(value));
}

// The length of the name in rec[from, end), or -1 when no NUL ends it there.
int NameLength(const unsigned char* rec, int from, int end) {
    // Example: NameLength(rec, 3, 27) with rec[3..5] = 'a', 'b', 0 gives 2; with no NUL anywhere
    // in bytes 3..26 it gives -1, and BuildRecord then rejects the record.
    for (int i = from; i < end; ++i) {
        if (rec[i] == 0) return i - from;
    }
    return -1;
}

// out := folder + name + the image type's extension; an empty name stays
// empty. False when memory runs out.
bool MakeName(const char* folder, const unsigned char* name, int length, unsigned char type, CVString& out) {
    out.Empty();
    // A name field that starts with NUL gives length 0 and counts as success, so records without a
    // texture keep an empty name.
    if (length <= 0) return true;
    char text[64];
    // Type byte 0 adds ".png", 1 adds ".gif", any other value adds nothing; folder "MapRes/", name
    // "road" and type 0 give "MapRes/road.png".
    const char* extension = type == 0 ? ".png" : type == 1 ? ".gif" : "";
    const size_t folderLength = std::strlen(folder);
    std::memcpy(text, folder, folderLength);
    std::memcpy(text + folderLength, name, static_cast<size_t>(length));
    std::strcpy(text + folderLength + length, extension);
    out = text;
    // The text assigned is never empty, because the folder is not empty, so an empty result is
    // read as the assignment running out of memory.
    return !out.IsEmpty();
}

// Stamps kind on the new record so that FreeStyleRecord later deletes it through the matching
// type.
template <typename T>
T* NewRecord(int kind) {
    T* record = _tamsu_vi::VNew<T>(1, __FILE__, __LINE__);
    if (record != nullptr) record->kind = kind;
    return record;
}

// Builds the record of kind from its size bytes; null when the record is
// shorter than its kind's fields, a name runs out of its field, or memory
// runs out.
tagMapDisStyle* BuildRecord(int kind, const unsigned char* rec, int size, int style, int dpi, float scale) {
    // kind is the index of the record section in the file, matched against the MAPDISSTYLE_
    // values; an index with no case gives null, and that fails the whole file.
    switch (kind) {
        case MAPDISSTYLE_ICON:
        case MAPDISSTYLE_ARROW: {
            const bool arrow = kind == MAPDISSTYLE_ARROW;
            // An icon needs at least bytes 0..3. An arrow needs 31 bytes, because its colour is
            // read from bytes 27..30.
            if (size < (arrow ? 31 : 4)) return nullptr;
            // The name field runs from byte 3 up to byte 27 or the record's end, whichever comes
            // first; for a 10-byte icon the search covers bytes 3..9.
            const int length = NameLength(rec, 3, size < 27 ? size : 27);
            if (length < 0) return nullptr;
            tagMapDisIconStyle* icon = NewRecord<tagMapDisIconStyle>(kind);
            if (icon == nullptr) return nullptr;
            if (!MakeName(arrow ? kArrowFolders[style] : kIconFolders[style], rec + 3, length, rec[2],
                          icon->fileName)) {
                FreeStyleRecord(icon);
                return nullptr;
            }
            // From byte 27 on, an arrow holds its colour; an icon may hold one flag bit and up to
            // four trailing bytes, copied only as far as the record reaches.
            if (arrow) {
                icon->colour = U32(rec + 27);
            } else if (size > 27) {
                icon->flag = rec[27] & 1;
                for (int i = 0; i < 4 && 28 + i < size; ++i) icon->bytes[i] = rec[28 + i];
            }
            return icon;
        }
        case MAPDISSTYLE_LINE: {
            // Read layout: colours at 2..9, flags and two widths at 10..12, cap bytes at 13..14,
            // the first texture name in 15..24 with its type at 25, and the second name in 26..35
            // with its type at 36. That takes 37 bytes.
            if (size < 37) return nullptr;
            const int first = NameLength(rec, 15, 25);
            const int second = NameLength(rec, 26, 36);
            if (first < 0 || second < 0) return nullptr;
            tagMapDisLineStyle* line = NewRecord<tagMapDisLineStyle>(kind);
            if (line == nullptr) return nullptr;
            line->borderColour = U32(rec + 2);
            line->fillColour = U32(rec + 6);
            line->flags = rec[10];
            line->width = rec[11];
            line->borderWidth = rec[12];
            // A width of 1 is kept unscaled; any other width scales both widths. Width 4 and
            // border 2 at scale 1.5 become 6 and 3.
            if (line->width != 1) {
                line->width = Scaled8(static_cast<double>(line->width) * scale);
                line->borderWidth = Scaled8(static_cast<double>(line->borderWidth) * scale);
            }
            line->caps[0] = rec[13];
            line->caps[1] = rec[14];
            if (!MakeName(kIconFolders[style], rec + 15, first, rec[25], line->textureName) ||
                !MakeName(kIconFolders[style], rec + 26, second, rec[36], line->textureName2)) {
                FreeStyleRecord(line);
                return nullptr;
            }
            return line;
        }
        case MAPDISSTYLE_SURFACE: {
            // A 6-byte surface holds only its colour; a longer one needs 11 bytes, for the border
            // width at 6 and the border colour at 7..10, so sizes 7..10 are rejected.
            if (size < 6 || (size > 6 && size < 11)) return nullptr;
            tagMapDisSurfaceStyle* surface = NewRecord<tagMapDisSurfaceStyle>(kind);
            if (surface == nullptr) return nullptr;
            surface->colour = U32(rec + 2);
            if (size > 6) {
                surface->borderWidth = rec[6];
                surface->borderColour = U32(rec + 7);
            }
            return surface;
        }
        case MAPDISSTYLE_BUILDING: {
            if (size < 20) return nullptr;
            tagMapDisBuildingStyle* building = NewRecord<tagMapDisBuildingStyle>(kind);
            if (building == nullptr) return nullptr;
            building->outlineHeight = U16(rec + 2);
            // The height scale is stored in hundredths: 150 gives 1.5f.
            building->heightScale = static_cast<float>(U16(rec + 4)) / 100.0f;
            building->bytes[0] = rec[6];
            building->bytes[1] = rec[7];
            building->outlineColour = U32(rec + 8);
            building->roofColour = U32(rec + 12);
            building->wallColour = U32(rec + 16);
            return building;
        }
        case MAPDISSTYLE_TEXT: {
            if (size < 18) return nullptr;
            tagMapDisTextStyle* text = NewRecord<tagMapDisTextStyle>(kind);
            if (text == nullptr) return nullptr;
            for (int i = 0; i < 3; ++i) text->colours[i] = U32(rec + 2 + 4 * i);
            // Example: rec[14] = 12, scale 1.0 and dpi 320 give 12 * 1.2 = 14.4, stored as 14. The
            // added 1e-9 keeps a product that should be whole, such as 10 * 1.2 computed just
            // under 12, from truncating to 11.
            double font = static_cast<double>(rec[14]) * scale;
            // Screens far from the design density get larger text.
            if (dpi < 180 || dpi > 240) font *= 1.2;
            text->fontSize = Scaled8(font + 1e-9);
            for (int i = 0; i < 3; ++i) text->bytes[i] = rec[15 + i];
            return text;
        }
        default:
            return nullptr;
    }
}

// Reads a whole file into a new CVMem block; null when it cannot.
unsigned char* ReadWholeFile(const CVString& path, long& length) {
    CVFile file;
    if (!file.Open(path, 1)) return nullptr;
    length = file.GetLength();
    // Empty files and files over kMaxStyleFile are refused before any memory is taken. A short
    // read frees the block; on success the caller frees it with CVMem::Deallocate.
    if (length <= 0 || length > kMaxStyleFile) return nullptr;
    unsigned char* bytes =
        static_cast<unsigned char*>(CVMem::Allocate(static_cast<unsigned long>(length), __FILE__, __LINE__));
    if (bytes == nullptr) return nullptr;
    if (file.Read(bytes, static_cast<unsigned long>(length)) != static_cast<unsigned long>(length)) {
        CVMem::Deallocate(bytes);
        return nullptr;
    }
    return bytes;
}

// A number member's integer value, or fallback.
int IntMember(cJSON* object, const char* name, int fallback = 0) {
    // Only number items count: a member given as the string "5", or a missing member, yields the
    // fallback.
    cJSON* item = _tamsu_vi::cJSON_GetObjectItem(object, name);
    return item != nullptr && item->type == _tamsu_vi::cJSON_Number ? item->valueint : fallback;
}

// Entries of the JSON tables get a slot only when they carry a numeric "id".
bool HasNumber(cJSON* object, const char* name) {
    cJSON* item = _tamsu_vi::cJSON_GetObjectItem(object, name);
    return item != nullptr && item->type == _tamsu_vi::cJSON_Number;
}

}  // namespace

// Deletes through the type that matches the stamped kind, and icons also free their decoded pixel
// block. Any kind outside the first four cases is deleted as a text record.
void FreeStyleRecord(tagMapDisStyle* record) {
    if (record == nullptr) return;
    switch (record->kind) {
        case MAPDISSTYLE_ICON:
        case MAPDISSTYLE_ARROW: {
            tagMapDisIconStyle* icon = static_cast<tagMapDisIconStyle*>(record);
            CVMem::Deallocate(icon->pixels);
            _tamsu_vi::VDelete(icon);
            break;
        }
        case MAPDISSTYLE_LINE:
            _tamsu_vi::VDelete(static_cast<tagMapDisLineStyle*>(record));
            break;
        case MAPDISSTYLE_SURFACE:
            _tamsu_vi::VDelete(static_cast<tagMapDisSurfaceStyle*>(record));
            break;
        case MAPDISSTYLE_BUILDING:
            _tamsu_vi::VDelete(static_cast<tagMapDisBuildingStyle*>(record));
            break;
        default:
            _tamsu_vi::VDelete(static_cast<tagMapDisTextStyle*>(record));
            break;
    }
}

// m_nStyleCount stays 0 until LoadMapRes runs, so GetResParam answers null before any load.
CVStyleData::CVStyleData()
    : m_nStyleCount(0),
      m_pPoints(nullptr),
      m_nPoints(0),
      m_pLines(nullptr),
      m_nLines(0),
      m_pIcons(nullptr),
      m_nIcons(0) {
    for (int i = 0; i < kStyleCount; ++i) m_strStyleFiles[i] = kStyleFileNames[i];
}

// Frees the style tables and the extension tables, each through the same release that a reload
// uses.
CVStyleData::~CVStyleData() {
    ReleaseMapRes();
    ReleaseExtensionRes();
}

// Keeps dir for the later ReloadResPack and Merger2RsFiles calls. If the copy does not compare
// equal to dir, the call answers 0 and the pack is not touched.
int CVStyleData::InitResPackFile(CVString& dir) {
    m_strResDir = dir;
    if (m_strResDir.Compare(dir) != 0) return 0;
    return ReloadResPack();
}

namespace {

// The current, update and merged pack paths of dir; false when memory runs
// out (a shortened path would name another file).
bool PackPaths(const CVString& dir, CVString& pack, CVString& update, CVString& merged) {
    // Example: dir "/data/res/" gives "/data/res/ResPack.rs", "/data/res/ResPack.rs_svc" and
    // "/data/res/ResPack.rs_new". The suffixes are 10 and 14 characters long, so the length checks
    // catch any append that fell short. An empty dir fails, so every pack operation answers 0
    // until a directory is set.
    if (dir.IsEmpty()) return false;
    pack = dir;
    update = dir;
    merged = dir;
    pack += "ResPack.rs";
    update += "ResPack.rs_svc";
    merged += "ResPack.rs_new";
    return pack.GetLength() == dir.GetLength() + 10 && update.GetLength() == pack.GetLength() + 4 &&
           merged.GetLength() == update.GetLength();
}

}  // namespace

int CVStyleData::ReloadResPack() {
    CVString pack;
    CVString update;
    CVString merged;
    if (!PackPaths(m_strResDir, pack, update, merged)) return 0;
    // The merged pack is put in place only when no update pack remains beside it; otherwise it is
    // deleted and the current pack is loaded as it is.
    if (CVFile::IsFileExist(update)) CVFile::Remove(merged);
    // Renamed over the old pack in one step: a rename that fails leaves the
    // old pack in place rather than no pack at all.
    if (CVFile::IsFileExist(merged)) CVFile::Rename(merged, pack);
    // LoadResPackFile signals success with 0, which is turned into 1 here.
    return m_resPack.LoadResPackFile(pack) == 0 ? 1 : 0;
}

// Combines the current pack and the update pack into the merged path; ReloadResPack installs the
// result on its next run. CVStyle::Update calls this while holding the engine mutex.
int CVStyleData::Merger2RsFiles() {
    CVString pack;
    CVString update;
    CVString merged;
    if (!PackPaths(m_strResDir, pack, update, merged)) return 0;
    return CResPackFile::Merger2RsFiles(pack, update, merged);
}

int CVStyleData::LoadMapRes(CVString& dir, int dpi, unsigned set, float scale) {
    // Tables from an earlier load are freed first, so loading again into the same object leaks
    // nothing. If a file fails, the files before it keep their tables and the files after it stay
    // empty.
    ReleaseMapRes();
    m_nStyleCount = kStyleCount;
    for (int s = 0; s < kStyleCount; ++s) {
        CVString path = dir;
        path += m_strStyleFiles[s];
        // A length mismatch means the append ran out of memory; the load stops with 0.
        if (path.GetLength() != dir.GetLength() + m_strStyleFiles[s].GetLength()) return 0;
        long length = 0;
        unsigned char* bytes = ReadWholeFile(path, length);
        if (bytes == nullptr) return 0;
        const int ok = ParseStyleFile(s, bytes, length, dpi, set, scale);
        CVMem::Deallocate(bytes);
        if (!ok) {
            // A file that failed answers nothing rather than half its tables.
            ReleaseStyle(m_styles[s]);
            return 0;
        }
    }
    return 1;
}

// Reads the set count at byte 72 and a 4-byte set offset per set from byte 73. The chosen set's
// header holds the RGBA background, the level count and the record-area offset. A set number out
// of range falls back to set 0: with 2 sets, set 5 reads its offset at byte 73.
int CVStyleData::ParseStyleFile(int s, const unsigned char* b, long len, int dpi, unsigned set, float scale) {
    DrawStyle& st = m_styles[s];
    const long long length = len;
    // Offsets and counts are held in long long, so a 32-bit offset plus a count cannot wrap when
    // it is compared with length.
    if (length < 73) return 0;
    const unsigned sets = b[72];
    if (sets == 0 || 73 + 4LL * sets > length) return 0;
    const long long setOffset = U32(b + 73 + 4 * (set < sets ? set : 0));
    if (setOffset + 9 > length) return 0;
    const unsigned char* head = b + setOffset;
    st.background.r = head[0] / 255.0f;
    st.background.g = head[1] / 255.0f;
    st.background.b = head[2] / 255.0f;
    st.background.a = head[3] / 255.0f;
    const int levels = head[4];
    const long long recordArea = U32(head + 5);
    long long pos = setOffset + 9;

    if (levels > 0) {
        st.levels = static_cast<Level*>(CVMem::Allocate(sizeof(Level) * levels, __FILE__, __LINE__));
        if (st.levels == nullptr) return 0;
        std::memset(static_cast<void*>(st.levels), 0, sizeof(Level) * levels);
    }
    // Each level has a group count byte and then a u16 size for each group. Group m holds entries
    // made of a style id followed by m+1 record ids. With sizes {3, 1}: entries = 4, ids = 3*1 +
    // 1*2 = 5, bytes = 3*4 + 1*6 = 18.
    for (int lv = 0; lv < levels; ++lv) {
        if (pos + 1 > length) return 0;
        const int groups = b[pos++];
        if (pos + 2LL * groups > length) return 0;
        long long entries = 0;
        long long ids = 0;
        long long bytes = 0;
        for (int m = 0; m < groups; ++m) {
            const long long c = U16(b + pos + 2 * m);
            entries += c;
            ids += c * (m + 1);
            bytes += c * 2 * (m + 2);
        }
        pos += 2LL * groups;
        if (pos + bytes > length) return 0;
        Level& level = st.levels[lv];
        // levelCount grows one level at a time, so ReleaseStyle frees exactly the levels built so
        // far when a later check fails. Levels were zeroed on allocation, so a level with no
        // entries keeps null tables and count 0.
        st.levelCount = lv + 1;
        if (entries == 0) continue;
        level.entries = static_cast<LevelEntry*>(
            CVMem::Allocate(static_cast<unsigned long>(sizeof(LevelEntry) * entries), __FILE__, __LINE__));
        level.ids = static_cast<uint16_t*>(CVMem::Allocate(static_cast<unsigned long>(2 * ids), __FILE__, __LINE__));
        if (level.entries == nullptr || level.ids == nullptr) return 0;
        // sizes points back at the group sizes just skipped, while pos now walks the entry bytes.
        const unsigned char* sizes = b + pos - 2LL * groups;
        uint32_t next = 0;
        int32_t count = 0;
        for (int m = 0; m < groups; ++m) {
            const int c = U16(sizes + 2 * m);
            for (int e = 0; e < c; ++e) {
                LevelEntry& entry = level.entries[count++];
                entry.styleId = U16(b + pos);
                // first indexes level.ids and count is the number of record ids, m+1, that belong
                // to the entry.
                entry.count = static_cast<uint16_t>(m + 1);
                entry.first = next;
                pos += 2;
                for (int j = 0; j <= m; ++j, pos += 2) level.ids[next++] = U16(b + pos);
            }
        }
        // By style id, entries of one id in file order; the last one counts,
        // as a later entry replaces an earlier one.
        std::sort(level.entries, level.entries + count, [](const LevelEntry& x, const LevelEntry& y) {
            // The tie-break on first keeps file order, so the loop below keeps the last entry of
            // each id. Entries 7@0, 3@1, 7@5 sort to 3, 7@0, 7@5 and leave 3 and 7@5. The record
            // ids of dropped entries stay in level.ids unused.
            return x.styleId != y.styleId ? x.styleId < y.styleId : x.first < y.first;
        });
        int32_t kept = 0;
        for (int32_t i = 0; i < count; ++i) {
            if (i + 1 < count && level.entries[i + 1].styleId == level.entries[i].styleId) continue;
            level.entries[kept++] = level.entries[i];
        }
        level.count = kept;
    }

    // The record area has a section count byte, then 3 bytes per section (a u16 record count and a
    // one-byte record size), then the records packed section after section. Only the first six
    // sections are read.
    if (recordArea + 1 > length) return 0;
    const int sections = b[recordArea];
    const long long heads = recordArea + 1;
    long long rpos = heads + 3LL * sections;
    if (rpos > length) return 0;
    const int kinds = sections < 6 ? sections : 6;
    long long total = 0;
    for (int i = 0; i < kinds; ++i) total += U16(b + heads + 3 * i);
    // total is the sum of the counts of the sections read, so the slot array holds every record
    // before duplicates are removed.
    if (total > 0) {
        st.records = static_cast<RecordSlot*>(
            CVMem::Allocate(static_cast<unsigned long>(sizeof(RecordSlot) * total), __FILE__, __LINE__));
        if (st.records == nullptr) return 0;
    }
    for (int kind = 0; kind < kinds; ++kind) {
        const int count = U16(b + heads + 3 * kind);
        const int size = b[heads + 3 * kind + 2];
        if (count == 0) continue;
        // A record needs at least 2 bytes for its id, and the whole section must lie inside the
        // file.
        if (size < 2 || rpos + static_cast<long long>(count) * size > length) return 0;
        for (int r = 0; r < count; ++r, rpos += size) {
            const unsigned char* rec = b + rpos;
            tagMapDisStyle* record = BuildRecord(kind, rec, size, s, dpi, scale);
            // When a record fails, the records already built stay counted in recordCount, so the
            // ReleaseStyle that LoadMapRes calls frees them.
            if (record == nullptr) return 0;
            st.records[st.recordCount].id = U16(rec);
            st.records[st.recordCount].record = record;
            ++st.recordCount;
        }
    }
    // A later record of the same id replaces the earlier one, which is freed.
    std::stable_sort(st.records, st.records + st.recordCount,
                     [](const RecordSlot& x, const RecordSlot& y) { return x.id < y.id; });
    int32_t kept = 0;
    for (int32_t i = 0; i < st.recordCount; ++i) {
        if (i + 1 < st.recordCount && st.records[i + 1].id == st.records[i].id) {
            FreeStyleRecord(st.records[i].record);
            continue;
        }
        st.records[kept++] = st.records[i];
    }
    st.recordCount = kept;
    return 1;
}

// Returns the draw style to empty, background included, so ParseStyleFile can fill it again.
void CVStyleData::ReleaseStyle(DrawStyle& st) {
    for (int32_t i = 0; i < st.levelCount; ++i) {
        CVMem::Deallocate(st.levels[i].entries);
        CVMem::Deallocate(st.levels[i].ids);
    }
    CVMem::Deallocate(st.levels);
    st.levels = nullptr;
    st.levelCount = 0;
    for (int32_t i = 0; i < st.recordCount; ++i) FreeStyleRecord(st.records[i].record);
    CVMem::Deallocate(st.records);
    st.records = nullptr;
    st.recordCount = 0;
    st.background = tagBackGroundClr();
}

void CVStyleData::ReleaseMapRes() {
    for (DrawStyle& st : m_styles) ReleaseStyle(st);
}

// Returns the root only when the entry parses to a JSON array; any other JSON is deleted and gives
// null. The caller deletes the root.
cJSON* CVStyleData::ReadTable(const char* name) {
    int length = 0;
    unsigned char* text = ReadEntry(name, length);
    if (text == nullptr) return nullptr;
    cJSON* root = _tamsu_vi::cJSON_Parse(reinterpret_cast<char*>(text));
    CVMem::Deallocate(text);
    if (root != nullptr && root->type != _tamsu_vi::cJSON_Array) {
        _tamsu_vi::cJSON_Delete(root);
        return nullptr;
    }
    return root;
}

// The binary search relies on records sorted by id with no duplicates, which is how ParseStyleFile
// leaves them.
tagMapDisStyle* CVStyleData::FindRecord(const DrawStyle& st, uint32_t id) const {
    const RecordSlot* end = st.records + st.recordCount;
    const RecordSlot* it = std::lower_bound(static_cast<const RecordSlot*>(st.records), end, id,
                                            [](const RecordSlot& slot, uint32_t key) { return slot.id < key; });
    return it != end && it->id == id ? it->record : nullptr;
}

// Levels are counted from 1, so level 3 reads st.levels[2]. Style ids above 0xFFFF cannot be in
// the u16 tables. The entry's record ids are tried in file order, and the first record of the
// asked kind is returned, so one style id can name records of several kinds.
tagMapDisStyle* CVStyleData::GetResParam(unsigned long styleId, unsigned long level, EMAPDISSTYLE kind,
                                         EMAPSTYLE style) const {
    const int s = static_cast<int>(style);
    if (s < 0 || s >= m_nStyleCount || s >= kStyleCount) return nullptr;
    const DrawStyle& st = m_styles[s];
    if (level == 0 || level > static_cast<unsigned long>(st.levelCount) || styleId > 0xFFFFu) return nullptr;
    const Level& lv = st.levels[level - 1];
    const LevelEntry* end = lv.entries + lv.count;
    const LevelEntry* it =
        std::lower_bound(static_cast<const LevelEntry*>(lv.entries), end, static_cast<uint16_t>(styleId),
                         [](const LevelEntry& e, uint16_t key) { return e.styleId < key; });
    if (it == end || it->styleId != styleId) return nullptr;
    for (uint32_t i = 0; i < it->count; ++i) {
        tagMapDisStyle* record = FindRecord(st, lv.ids[it->first + i]);
        if (record != nullptr && record->kind == kind) return record;
    }
    return nullptr;
}

// The background is answered without checking m_nStyleCount; an out-of-range style gets a default
// colour.
tagBackGroundClr CVStyleData::GetBackGroundDefaultClr(EMAPSTYLE style) const {
    const int s = static_cast<int>(style);
    if (s < 0 || s >= kStyleCount) return tagBackGroundClr();
    return m_styles[s].background;
}

// One extra byte holds a terminating NUL, so JSON text can be parsed in place; length does not
// count it. The caller frees the block.
unsigned char* CVStyleData::ReadEntry(const char* name, int& length) {
    CVString key(name);
    if (key.IsEmpty()) return nullptr;
    length = m_resPack.GetFileLength(key);
    if (length < 0) return nullptr;
    unsigned char* bytes =
        static_cast<unsigned char*>(CVMem::Allocate(static_cast<unsigned long>(length) + 1, __FILE__, __LINE__));
    if (bytes == nullptr) return nullptr;
    if (m_resPack.ReadFileContent(key, bytes, length) != 1) {
        CVMem::Deallocate(bytes);
        return nullptr;
    }
    bytes[length] = 0;
    return bytes;
}

// On success data is a CVMem block that now belongs to the caller; an empty entry is freed and
// answers 0.
int CVStyleData::GetDomDataDefaultImage(unsigned char*& data, int& size) {
    int length = 0;
    unsigned char* bytes = ReadEntry("SatEmptyMap.jpeg", length);
    if (bytes == nullptr) return 0;
    if (length == 0) {
        CVMem::Deallocate(bytes);
        return 0;
    }
    data = bytes;
    size = length;
    return 1;
}

// Gives the smallest power of two at or above v: 100 gives 128, 128 gives 128. 0 stays 0, and
// anything above 0x80000000 stops at 0x80000000.
unsigned CVStyleData::Next2Pow(unsigned v) {
    if (v == 0) return 0;
    unsigned p = 1;
    while (p < v && p < 0x80000000u) p <<= 1;
    return p;
}

void CVStyleData::GetTextureSize(unsigned w, unsigned h, unsigned* tw, unsigned* th) {
    if (tw != nullptr) *tw = Next2Pow(w);
    if (th != nullptr) *th = Next2Pow(h);
}

// An icon that already has pixels answers 1 without reading again, so the call may repeat.
// Otherwise the PNG is read from the pack, decoded, and padded to power-of-two sides.
int CVStyleData::LoadIconImage(tagMapDisIconStyle* icon) {
    if (icon == nullptr) return 0;
    if (icon->pixels != nullptr) return 1;
    if (icon->fileName.IsEmpty()) return 0;
    int length = m_resPack.GetFileLength(icon->fileName);
    if (length <= 0) return 0;
    char* png = static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(length), __FILE__, __LINE__));
    if (png == nullptr) return 0;
    if (m_resPack.ReadFileContent(icon->fileName, reinterpret_cast<unsigned char*>(png), length) != 1) {
        CVMem::Deallocate(png);
        return 0;
    }
    unsigned width = 0;
    unsigned height = 0;
    int sourceDepth = 0;
    char* decoded = _tamsu_vi::TranslatePng2PngData(png, &length, &width, &height, &sourceDepth);
    CVMem::Deallocate(png);
    if (decoded == nullptr) return 0;
    // The decoder hands out 8-bit RGB or RGBA whatever the source's depth
    // was, so the depth is taken from what it handed out.
    const unsigned long long pixelCount = static_cast<unsigned long long>(width) * height;
    // length is now the decoded size: a 10x10 icon of 400 bytes gives 8 * 400 / 100 = 32 bits.
    // Anything other than 24 or 32 bits is refused.
    const unsigned long long bits = pixelCount == 0 ? 0 : 8ULL * static_cast<unsigned>(length) / pixelCount;
    if (bits != 24 && bits != 32) {
        CVMem::Deallocate(decoded);
        return 0;
    }
    const unsigned bytesPerPixel = static_cast<unsigned>(bits / 8);
    const unsigned textureWidth = Next2Pow(width);
    const unsigned textureHeight = Next2Pow(height);
    unsigned char* pixels = reinterpret_cast<unsigned char*>(decoded);
    // Rows are copied into a zeroed block with power-of-two sides: 100x60 RGB becomes 128x64, with
    // 300-byte rows laid at a 384-byte stride and zeros elsewhere.
    if (textureWidth != width || textureHeight != height) {
        const unsigned long long size = static_cast<unsigned long long>(textureWidth) * textureHeight * bytesPerPixel;
        if (size > 0x7FFFFFFFULL) {
            CVMem::Deallocate(decoded);
            return 0;
        }
        pixels = static_cast<unsigned char*>(CVMem::Allocate(static_cast<unsigned long>(size), __FILE__, __LINE__));
        if (pixels == nullptr) {
            CVMem::Deallocate(decoded);
            return 0;
        }
        std::memset(pixels, 0, static_cast<size_t>(size));
        const size_t row = static_cast<size_t>(width) * bytesPerPixel;
        const size_t stride = static_cast<size_t>(textureWidth) * bytesPerPixel;
        for (unsigned y = 0; y < height; ++y) std::memcpy(pixels + y * stride, decoded + y * row, row);
        CVMem::Deallocate(decoded);
    }
    icon->width = width;
    icon->height = height;
    icon->textureWidth = textureWidth;
    icon->textureHeight = textureHeight;
    icon->bitsPerPixel = static_cast<uint32_t>(bits);
    icon->pixels = pixels;
    return 1;
}

// Loads the icon as a bitmap instead. An icon that already has a bitmap answers 1. Otherwise any
// pixel block is freed and the texture sizes are zeroed, so the record then carries only the
// bitmap form.
int CVStyleData::LoadIconImageEx(tagMapDisIconStyle* icon) {
    if (icon == nullptr) return 0;
    if (icon->bitmap.GetHandle() != nullptr) return 1;
    if (icon->fileName.IsEmpty()) return 0;
    int length = m_resPack.GetFileLength(icon->fileName);
    if (length <= 0) return 0;
    unsigned char* png =
        static_cast<unsigned char*>(CVMem::Allocate(static_cast<unsigned long>(length), __FILE__, __LINE__));
    if (png == nullptr) return 0;
    int loaded = 0;
    if (m_resPack.ReadFileContent(icon->fileName, png, length) == 1) loaded = icon->bitmap.LoadPng(png, length);
    CVMem::Deallocate(png);
    if (!loaded || icon->bitmap.GetHandle() == nullptr) return 0;
    const _tamsu_vi::CVSize size = icon->bitmap.GetBitmapSize();
    icon->width = static_cast<uint32_t>(size.cx);
    icon->height = static_cast<uint32_t>(size.cy);
    icon->textureWidth = 0;
    icon->textureHeight = 0;
    CVMem::Deallocate(icon->pixels);
    icon->pixels = nullptr;
    const _tamsu_vi::tagVBITMAPINFO* info = icon->bitmap.GetBitmapInfo();
    icon->bitsPerPixel = info != nullptr ? info->bmiHeader.biBitCount : 0;
    return 1;
}

// All three tables are tried even when one fails; the answer is 1 only if none failed. An empty
// array leaves its table empty but still counts as success. Each table is sized to its array, and
// skipped items leave it partly used.
int CVStyleData::LoadExtensionRes() {
    ReleaseExtensionRes();
    int all = 1;

    cJSON* root = ReadTable("point.sty");
    if (root == nullptr) {
        all = 0;
    } else if (const int count = _tamsu_vi::cJSON_GetArraySize(root)) {
        m_pPoints = static_cast<tagPointStyle*>(CVMem::Allocate(sizeof(tagPointStyle) * count, __FILE__, __LINE__));
        if (m_pPoints == nullptr) all = 0;
        for (cJSON* item = root->child; m_pPoints != nullptr && item != nullptr; item = item->next) {
            if (item->type != _tamsu_vi::cJSON_Object || !HasNumber(item, "id")) continue;
            // Points keep their file order unsorted, because GetPointDrawParam indexes them by
            // position.
            tagPointStyle& point = m_pPoints[m_nPoints++];
            point.id = IntMember(item, "id");
            point.iconId = IntMember(item, "srcID");
            point.width = static_cast<int16_t>(IntMember(item, "width"));
            point.height = static_cast<int16_t>(IntMember(item, "height"));
        }
    }
    if (root != nullptr) _tamsu_vi::cJSON_Delete(root);

    root = ReadTable("line.sty");
    if (root == nullptr) {
        all = 0;
    } else if (const int count = _tamsu_vi::cJSON_GetArraySize(root)) {
        m_pLines = static_cast<tagLineStyle*>(CVMem::Allocate(sizeof(tagLineStyle) * count, __FILE__, __LINE__));
        if (m_pLines == nullptr) all = 0;
        for (cJSON* item = root->child; m_pLines != nullptr && item != nullptr; item = item->next) {
            if (item->type != _tamsu_vi::cJSON_Object || !HasNumber(item, "id")) continue;
            tagLineStyle& line = m_pLines[m_nLines++];
            line = tagLineStyle();
            line.id = IntMember(item, "id");
            cJSON* opacity = _tamsu_vi::cJSON_GetObjectItem(item, "opacity");
            // Opacity is clamped to [0, 1], and NaN becomes 0. r = 255, g = 0, b = 0 with opacity
            // 1 pack to 0xFF0000FF; opacity 0.5 puts 127 in the top byte.
            double alpha = opacity != nullptr && opacity->type == _tamsu_vi::cJSON_Number ? opacity->valuedouble : 0.0;
            if (!(alpha >= 0.0)) alpha = 0.0;
            if (alpha > 1.0) alpha = 1.0;
            line.colour = (static_cast<uint32_t>(IntMember(item, "r")) & 0xFFu) |
                          (static_cast<uint32_t>(IntMember(item, "g")) & 0xFFu) << 8 |
                          (static_cast<uint32_t>(IntMember(item, "b")) & 0xFFu) << 16 |
                          static_cast<uint32_t>(alpha * 255.0) << 24;
            line.weight = IntMember(item, "weight");
            line.endCap = IntMember(item, "endcap");
            line.startArrow = IntMember(item, "startArrow");
            line.endArrow = IntMember(item, "endArrow");
            line.dashStyle = IntMember(item, "dashstyle");
        }
    }
    if (root != nullptr) _tamsu_vi::cJSON_Delete(root);

    root = ReadTable("imgres.cfg");
    if (root == nullptr) {
        all = 0;
    } else if (const int count = _tamsu_vi::cJSON_GetArraySize(root)) {
        m_pIcons = static_cast<IconSlot*>(CVMem::Allocate(sizeof(IconSlot) * count, __FILE__, __LINE__));
        if (m_pIcons == nullptr) all = 0;
        for (cJSON* item = root->child; m_pIcons != nullptr && item != nullptr; item = item->next) {
            cJSON* src = _tamsu_vi::cJSON_GetObjectItem(item, "src");
            if (item->type != _tamsu_vi::cJSON_Object || !HasNumber(item, "id") || src == nullptr ||
                src->type != _tamsu_vi::cJSON_String || src->valuestring == nullptr || src->valuestring[0] == 0) {
                continue;
            }
            tagMapDisIconStyle* icon = NewRecord<tagMapDisIconStyle>(MAPDISSTYLE_ICON);
            if (icon != nullptr) {
                // The first character of src is dropped, so "/icon.png" is stored as "icon.png". A
                // one-character src gives an empty name that is kept. An empty name from a longer
                // src is taken as memory running out, which ends the loop and fails the table.
                icon->fileName = src->valuestring + 1;
                if (src->valuestring[1] != 0 && icon->fileName.IsEmpty()) {
                    FreeStyleRecord(icon);
                    icon = nullptr;
                }
            }
            if (icon == nullptr) {
                all = 0;
                break;
            }
            m_pIcons[m_nIcons].id = IntMember(item, "id");
            m_pIcons[m_nIcons].icon = icon;
            ++m_nIcons;
        }
        // The last icon of each id is kept and earlier ones are freed, leaving the unique sorted
        // order that FindExtensionIcon's binary search needs.
        std::stable_sort(m_pIcons, m_pIcons + m_nIcons,
                         [](const IconSlot& x, const IconSlot& y) { return x.id < y.id; });
        int32_t kept = 0;
        for (int32_t i = 0; i < m_nIcons; ++i) {
            if (i + 1 < m_nIcons && m_pIcons[i + 1].id == m_pIcons[i].id) {
                FreeStyleRecord(m_pIcons[i].icon);
                continue;
            }
            m_pIcons[kept++] = m_pIcons[i];
        }
        m_nIcons = kept;
    }
    if (root != nullptr) _tamsu_vi::cJSON_Delete(root);
    return all;
}

// Only icon records own further memory; the point and line tables are plain blocks.
void CVStyleData::ReleaseExtensionRes() {
    CVMem::Deallocate(m_pPoints);
    m_pPoints = nullptr;
    m_nPoints = 0;
    CVMem::Deallocate(m_pLines);
    m_pLines = nullptr;
    m_nLines = 0;
    for (int32_t i = 0; i < m_nIcons; ++i) FreeStyleRecord(m_pIcons[i].icon);
    CVMem::Deallocate(m_pIcons);
    m_pIcons = nullptr;
    m_nIcons = 0;
}

tagMapDisIconStyle* CVStyleData::FindExtensionIcon(int32_t id) const {
    const IconSlot* end = m_pIcons + m_nIcons;
    const IconSlot* it = std::lower_bound(static_cast<const IconSlot*>(m_pIcons), end, id,
                                          [](const IconSlot& slot, int32_t key) { return slot.id < key; });
    return it != end && it->id == id ? it->icon : nullptr;
}

tagMapDisIconStyle* CVStyleData::GetPointDrawParam(int id) {
    // Point ids are 1-based positions in point.sty: id 1 takes the first entry's iconId, which is
    // then looked up among the imgres.cfg icons.
    if (id < 1 || id > m_nPoints) return nullptr;
    return FindExtensionIcon(m_pPoints[id - 1].iconId);
}

tagLineStyle* CVStyleData::GetLineDrawParam(int id) {
    // Line ids start at 60: id 60 is the first line.sty entry and 62 the third.
    if (id < 60 || id - 60 >= m_nLines) return nullptr;
    return &m_pLines[id - 60];
}

// The surface and text tables are never filled.
tagSurfaceStyle* CVStyleData::GetSurfaceDrawParam(int /*id*/) { return nullptr; }
tagTextStyle* CVStyleData::GetTextDrawParam(int /*id*/) { return nullptr; }

}  // namespace _tamsu_framework
