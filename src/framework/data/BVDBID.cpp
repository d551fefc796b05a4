// Identifiers, their text forms and the vector map tile enumeration.
#include "data/BVDBID.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace _tamsu_framework {

// Each row is one tier, coarsest last: the lowest and highest map level it serves, its data level,
// then columns and rows for four nested divisions of the world. Row 0 splits the 2^26-unit world
// by 128, then 8, 8 and 8, so its tiles are 1024 units wide. Row 11 ends with tiles 8388608 units
// wide.
const tagBVMDLayer gBVMDLayer[12] = {
    {16, 20, 18, {128, 128, 8, 8, 8, 8, 8, 8}}, {13, 15, 15, {16, 16, 8, 8, 8, 8, 8, 8}},
    {12, 12, 12, {8, 8, 8, 8, 8, 8, 8, 8}},     {11, 11, 11, {4, 4, 8, 8, 8, 8, 8, 8}},
    {10, 10, 10, {2, 2, 8, 8, 8, 8, 8, 8}},     {9, 9, 9, {2, 2, 4, 4, 8, 8, 8, 8}},
    {8, 8, 8, {2, 2, 2, 2, 8, 8, 8, 8}},        {7, 7, 7, {2, 2, 1, 1, 8, 8, 8, 8}},
    {6, 6, 6, {2, 2, 1, 1, 4, 4, 8, 8}},        {5, 5, 5, {2, 2, 1, 1, 2, 2, 8, 8}},
    {4, 4, 4, {2, 2, 1, 1, 1, 1, 8, 8}},        {3, 3, 3, {2, 2, 1, 1, 1, 1, 4, 4}},
};

// The arguments are left, top, right, bottom: the world spans -2^25 to 2^25 on both axes, with top
// above bottom.
const CVRect gBVMDWorld(-33554432, 33554432, 33554432, -33554432);

namespace {

// Formats into out; zeroFill turns every blank into the digit 0.
int FormatId(CVString& out, bool zeroFill, const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    // vsnprintf answers the untruncated length, so n is clamped to the 159 characters the buffer
    // holds.
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) n = 0;
    if (n >= static_cast<int>(sizeof text)) n = static_cast<int>(sizeof text) - 1;
    text[n] = 0;
    // With widths in the format this pads numbers with zeros, so "%4d" of 5 becomes "0005". It
    // also turns blanks inside %s text into 0.
    if (zeroFill) {
        for (int i = 0; i < n; ++i) {
            if (text[i] == ' ') text[i] = '0';
        }
    }
    out = text;
    return 1;
}

}  // namespace

// The vector and indoor form: 1, a level or tier, the four cells.
int CBVDBID::CellText(CVString& out, int second) const {
    // Level or tier 18 with cells 5, 3, 0, 7 gives "1180005030007".
    return FormatId(out, true, "%1d%2d%4d%2d%2d%2d", 1, second, m_cell[0], m_cell[1], m_cell[2], m_cell[3]);
}

namespace {

// The name as terminated 8-bit text (at most 64 bytes).
void NameText(const char (&name)[64], char (&text)[65]) {
    // The name need not be terminated inside its 64 bytes, so it is copied into a buffer one byte
    // longer.
    std::memcpy(text, name, 64);
    text[64] = 0;
}

bool SameRect(const CVRect& a, const CVRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool SameCells(const CBVDBID& a, const CBVDBID& b) {
    return a.m_cell[0] == b.m_cell[0] && a.m_cell[1] == b.m_cell[1] && a.m_cell[2] == b.m_cell[2] &&
           a.m_cell[3] == b.m_cell[3];
}

}  // namespace

// ------------------------------------------------------------------ CBVDBID

CBVDBID::CBVDBID() { Init(); }

void CBVDBID::Init() {
    m_version = 0;
    m_aux1 = 0;
    m_aux2 = 0;
    m_describe = 0;
    m_tierDepth = 0;
    m_tier = 255;
    m_tierMinLevel = 0;
    m_dataLevel = 0;
    m_reqLevel = 0;
    m_level = 255;
    std::memset(m_cell, 0, sizeof m_cell);
    m_col = 0;
    m_row = 0;
    std::memset(m_name, 0, sizeof m_name);
    m_bound.SetRect(0, 0, 0, 0);
}

void CBVDBID::Release() { Init(); }

// The map forms differ only in their second number: the request level for the RID and the tier for
// the CID. The IDM RID uses the data level instead.
int CBVDBID::GetMapRID(CVString& out) const { return CellText(out, m_reqLevel); }

int CBVDBID::GetMapCID(CVString& out) const { return CellText(out, m_tier); }

int CBVDBID::GetIDMRID(CVString& out) const { return CellText(out, m_dataLevel); }

int CBVDBID::GetIDMCID(CVString& out) const { return CellText(out, m_tier); }

int CBVDBID::GetITSRID(CVString& out) const {
    return FormatId(out, false, "%d_%d_%d,%d,%d", m_col, m_row, m_tierMinLevel, m_aux2, m_aux1);
}

int CBVDBID::GetITSCID(CVString& out) const { return FormatId(out, false, "%d_%d_%d", m_tierMinLevel, m_col, m_row); }

int CBVDBID::GetDOMRID(CVString& out) const { return FormatId(out, false, "%d_%d", m_col, m_row); }

int CBVDBID::GetDOMCID(CVString& out) const { return FormatId(out, false, "%d_%d_%d", m_reqLevel, m_col, m_row); }

int CBVDBID::GetSSGRID(CVString& out) const { return FormatId(out, false, "%d_%d", m_col, m_row); }

int CBVDBID::GetSSGCID(CVString& out) const { return FormatId(out, false, "%d_%d_%d", m_reqLevel, m_col, m_row); }

// Row comes before column here, unlike the other forms. With no widths in the format, the zero
// fill changes nothing.
int CBVDBID::GetSSDRID(CVString& out) const { return FormatId(out, true, "%d_%d", m_row, m_col); }

int CBVDBID::GetSSDCID(CVString& out) const {
    char name[65];
    NameText(m_name, name);
    // Zero fill is on, so any blanks in the name become 0.
    return FormatId(out, true, "%s_%d_%d_%d", name, m_dataLevel, m_row, m_col);
}

int CBVDBID::GetSSDMID(CVString& out) const {
    char name[65];
    NameText(m_name, name);
    return FormatId(out, false, "%s", name);
}

int CBVDBID::GetVer(CVString& out) const { return FormatId(out, false, "%d", m_version); }

// Compares every field that Init sets except m_level, so ids for the same tile asked at different
// levels of one tier compare equal.
int CBVDBID::operator==(const CBVDBID& o) const {
    if (this == &o) return 1;
    return SameRect(m_bound, o.m_bound) && m_reqLevel == o.m_reqLevel && m_dataLevel == o.m_dataLevel &&
                   m_tierMinLevel == o.m_tierMinLevel && m_tier == o.m_tier && m_describe == o.m_describe &&
                   m_tierDepth == o.m_tierDepth && m_version == o.m_version && m_aux1 == o.m_aux1 &&
                   m_aux2 == o.m_aux2 && SameCells(*this, o) && m_col == o.m_col && m_row == o.m_row &&
                   std::memcmp(m_name, o.m_name, sizeof m_name) == 0
               ? 1
               : 0;
}

int CBVDBID::IsEMapRID(const CBVDBID& o) const {
    if (this == &o) return 1;
    // Same map tile means the same version, request level and cells; bound, tier and data level
    // are not compared.
    return m_version == o.m_version && m_reqLevel == o.m_reqLevel && SameCells(*this, o) ? 1 : 0;
}

int CBVDBID::IsEIDMRID(const CBVDBID& o) const {
    if (this == &o) return 1;
    return m_version == o.m_version && m_dataLevel == o.m_dataLevel && SameCells(*this, o) ? 1 : 0;
}

int CBVDBID::IsEITSRID(const CBVDBID& o) const {
    if (this == &o) return 1;
    return m_version == o.m_version && m_aux2 == o.m_aux2 && m_aux1 == o.m_aux1 && m_reqLevel == o.m_reqLevel &&
                   m_col == o.m_col && m_row == o.m_row
               ? 1
               : 0;
}

int CBVDBID::IsEDOMRID(const CBVDBID& o) const {
    if (this == &o) return 1;
    return m_version == o.m_version && m_reqLevel == o.m_reqLevel && m_col == o.m_col && m_row == o.m_row ? 1 : 0;
}

int CBVDBID::IsESSGRID(const CBVDBID& o) const { return IsEDOMRID(o); }

// Unlike the other tests, this one ignores the version.
int CBVDBID::IsESSDRID(const CBVDBID& o) const {
    if (this == &o) return 1;
    return m_describe == o.m_describe && m_col == o.m_col && m_row == o.m_row &&
                   std::memcmp(m_name, o.m_name, sizeof m_name) == 0 && m_dataLevel == o.m_dataLevel
               ? 1
               : 0;
}

// ------------------------------------------------------------ CBVDBIDMIndex

CBVDBIDMIndex::CBVDBIDMIndex() { Init(); }

// Floor 1 and index level 18 are the defaults of a fresh index.
void CBVDBIDMIndex::Init() {
    m_x = 0;
    m_y = 0;
    m_floor = 1;
    m_idxLevel = 18;
    m_aux1 = 0;
    m_aux2 = 0;
    m_id.Init();
    m_rect.SetRect(0, 0, 0, 0);
}

void CBVDBIDMIndex::Release() { Init(); }

int CBVDBIDMIndex::GetIDMIndex(CVString& out) const {
    // Uses fixed widths with zero fill. x 12345, y 678, floor 1 and level 18 give
    // "0001234500000678" followed by "00001" and "18".
    return FormatId(out, true, "%8d%8d%5d%2d", m_x, m_y, static_cast<int>(m_floor), static_cast<int>(m_idxLevel));
}

int CBVDBIDMIndex::operator==(const CBVDBIDMIndex& o) const {
    if (this == &o) return 1;
    return m_x == o.m_x && m_y == o.m_y && m_floor == o.m_floor && m_idxLevel == o.m_idxLevel &&
                   SameRect(m_rect, o.m_rect) && m_id == o.m_id && m_aux1 == o.m_aux1 && m_aux2 == o.m_aux2
               ? 1
               : 0;
}

int CBVDBIDMIndex::IsEIDMIndex(const CBVDBIDMIndex& o) const { return *this == o; }

// -------------------------------------------------------------- enumeration

int CBVMDID_Query(uint16_t level, const CVRect* rect, CVArray<CBVDBID>& out, uint16_t tierOffset) {
    // The list is emptied first, so every 0 answer leaves it empty.
    out.RemoveAll();
    if (rect == nullptr || rect->IsRectEmpty()) return 0;
    // Finds the first row whose level range holds the asked level. Level 14 falls in row 1 (13 to
    // 15); levels outside 3 to 20 find no row.
    int row = -1;
    for (int i = 0; i < 12; ++i) {
        if (level >= gBVMDLayer[i].minLevel && level <= gBVMDLayer[i].maxLevel) {
            row = i;
            break;
        }
    }
    if (row < 0) return 0;
    // tierOffset moves that many rows coarser. Level 14 with offset 2 uses row 3 and asks for
    // level 11. Level 17 with offset 2 would use row 2, five levels coarser, and is refused.
    int used = row + tierOffset;
    if (used > 11) return 0;
    const tagBVMDLayer& layer = gBVMDLayer[used];
    // A substitute tier may be at most four levels coarser than asked for.
    if (tierOffset != 0 && static_cast<int>(level) - static_cast<int>(layer.maxLevel) > 4) return 0;
    uint16_t reqLevel = tierOffset != 0 ? layer.maxLevel : level;
    const int32_t* d = layer.divisions;
    return CBVMDID_GetID(level, rect, static_cast<uint16_t>(used), layer.minLevel, layer.dataLevel, reqLevel,
                         &gBVMDWorld, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], out);
}

// Enumerates the tiles of the finest division that meet rect, row by row from the bottom, each
// with its four nested cell indices and its bound.
int CBVMDID_GetID(uint16_t level, const CVRect* rect, uint16_t tier, uint16_t tierMinLevel, uint16_t dataLevel,
                  uint16_t reqLevel, const CVRect* world, int cols1, int rows1, int cols2, int rows2, int cols3,
                  int rows3, int cols4, int rows4, CVArray<CBVDBID>& out) {
    // Every 0 answer leaves the list empty, including the out-of-memory case below.
    out.RemoveAll();
    if (rect == nullptr || world == nullptr || rect->IsRectEmpty() || world->IsRectEmpty()) return 0;
    // Offline files bring their own world and divisions: everything is
    // checked and computed in 64 bits, so no division by zero, no overflow
    // and no loop that cannot advance.
    const int64_t wl = world->left, wt = world->top, wr = world->right, wb = world->bottom;
    // Rects wholly outside the world give no tiles.
    if (rect->left > wr || rect->right < wl || rect->bottom > wt || rect->top < wb) return 0;
    const int cols[4] = {cols1, cols2, cols3, cols4};
    const int rows[4] = {rows1, rows2, rows3, rows4};
    int64_t w[4], h[4];
    int64_t pw = wr - wl, ph = wt - wb;
    for (int i = 0; i < 4; ++i) {
        if (cols[i] < 1 || rows[i] < 1) return 0;
        // Each division splits the previous one: for row 0 the widths are 2^26 / 128 = 524288,
        // then 65536, 8192 and 1024. A division that leaves less than one unit refuses the whole
        // query.
        w[i] = pw / cols[i];
        h[i] = ph / rows[i];
        if (w[i] <= 0 || h[i] <= 0) return 0;
        pw = w[i];
        ph = h[i];
    }
    const int64_t tw = w[3], th = h[3];

    CBVDBID id;
    // Fields shared by all tiles are set once; only the cells and the bound change per tile, and
    // column and row stay 0.
    id.m_tierDepth = 4;
    id.m_describe = 1;
    id.m_tier = static_cast<uint8_t>(tier);
    id.m_tierMinLevel = static_cast<uint8_t>(tierMinLevel);
    id.m_dataLevel = static_cast<uint8_t>(dataLevel);
    id.m_reqLevel = static_cast<uint8_t>(reqLevel);
    id.m_level = static_cast<uint8_t>(level);

    // The rect is clipped to the world, then x0 and y0 snap down to the tile grid measured from
    // the world's corner. With 1024-unit tiles and left 2500 units inside the world, x0 lies 2048
    // units inside.
    const int64_t left = rect->left > wl ? rect->left : wl;
    const int64_t right = rect->right < wr ? rect->right : wr;
    const int64_t bottom = rect->bottom > wb ? rect->bottom : wb;
    const int64_t top = rect->top < wt ? rect->top : wt;
    const int64_t x0 = left - (left - wl) % tw;
    const int64_t y0 = bottom - (bottom - wb) % th;
    out.SetSize(0, kBVMDMaxIds);
    // The loops stop before top and right, so a rect ending exactly on a tile edge does not take
    // the next tile.
    for (int64_t y = y0; y < top; y += th) {
        for (int64_t x = x0; x < right; x += tw) {
            const int64_t dx = x - wl, dy = y - wb;
            // Each cell is a row-major index within its parent. A row 0 tile at dx 2048 and dy 0
            // has cells 0, 0, 0 and 2.
            id.m_cell[0] = static_cast<int32_t>(cols1 * (dy / h[0]) + dx / w[0]);
            id.m_cell[1] = static_cast<int32_t>(cols2 * ((dy % h[0]) / h[1]) + (dx % w[0]) / w[1]);
            id.m_cell[2] = static_cast<int32_t>(cols3 * ((dy % h[1]) / h[2]) + (dx % w[1]) / w[2]);
            id.m_cell[3] = static_cast<int32_t>(cols4 * ((dy % h[2]) / h[3]) + (dx % w[2]) / w[3]);
            // Inside the world every edge fits 32 bits but for the far
            // edges of a world whose size is not a multiple of the tile.
            const int64_t r = x + tw > INT32_MAX ? INT32_MAX : x + tw;
            const int64_t t = y + th > INT32_MAX ? INT32_MAX : y + th;
            id.m_bound.SetRect(static_cast<long>(x), static_cast<long>(t), static_cast<long>(r), static_cast<long>(y));
            int before = out.GetSize();
            out.Add(id);
            if (out.GetSize() != before + 1) {
                // Out of memory: a partial list must not pass for the whole.
                out.RemoveAll();
                return 0;
            }
            // On reaching kBVMDMaxIds the list is cut short and the answer is still 1.
            if (out.GetSize() >= kBVMDMaxIds) return 1;
        }
    }
    return out.GetSize() > 0 ? 1 : 0;
}

}  // namespace _tamsu_framework
