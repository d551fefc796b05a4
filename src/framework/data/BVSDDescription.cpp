/*
 * Builds street-view panorama descriptions from bundles and lists the image tiles of a panorama
 * that a view rectangle covers. It also makes thumbnail, whole-panorama and description-cache
 * keys, and turns a description's links into arrow vectors. Headings and pitches are degrees on a
 * 360 by 180 grid, and gBVSDLayer gives each level's columns and rows. CBVSDID_Query picks a table
 * row and hands its grid to CBVSDID_GetID, which splits the view into pieces that stay inside the
 * grid before listing cells. Arrow elements own their vectors and arrow entities own their
 * element, so copies are deep and Release frees all of them.
 */
#include "data/BVSDDescription.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "com/util/VBundle.h"
#include "data/BVDBByteReader.h"
#include "data/BVMTTools.h"
#include "vos/VMem.h"
#include "vos/VWchar.h"

namespace _tamsu_framework {

using _tamsu_vi::CVArray;
using _tamsu_vi::CVMem;

// Rows run from level 3 down to level 0, and the first column is the level that CBVSDID_Query
// matches. The last two columns are the grid's columns and rows, so level 3 is 4 by 2 cells of 90
// by 90 degrees, and levels 1 and 0 are one cell for the whole sphere.
const int32_t gBVSDLayer[4][6] = {
    {3, 3, 1024, 2048, 4, 2},
    {2, 2, 512, 1024, 2, 1},
    {1, 1, 512, 256, 1, 1},
    {0, 0, 100, 75, 1, 1},
};

namespace {

// Text of a small printf format as a string.
CVString Formatted(const char* format, ...) {
    char text[64];
    va_list args;
    va_start(args, format);
    // Output longer than 63 characters is cut short; an encoding error gives an empty string.
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) text[0] = 0;
    return CVString(text);
}

// Copies the string under key (empty when absent); false when the copy
// could not be made.
bool StringOf(const CVBundle& bundle, const char* key, CVString& out) {
    CVString* s = bundle.GetString(CVString(key));
    out = s != nullptr ? *s : CVString();
    // Equal lengths show the copy took; an absent key counts as a successful empty copy.
    return out.GetLength() == (s != nullptr ? s->GetLength() : 0);
}

// The least non-negative remainder, so that headings left of north and
// pitches below the lowest still land in a cell of the grid.
int64_t Mod(int64_t v, int64_t m) {
    // In C++ the remainder keeps the sign of v, so -30 % 90 is -30, which this turns into 60.
    int64_t r = v % m;
    return r < 0 ? r + m : r;
}

struct Piece {
    int64_t left;
    int64_t bottom;
    int64_t right;
    int64_t top;
};

// The heading ranges beside the view, at the pitches from pitchLow to
// pitchHigh (the view reaches past the lowest or highest pitch).
int AddBeside(Piece* pieces, int n, int64_t left, int64_t right, int64_t pitchLow, int64_t pitchHigh) {
    // With left inside the turn, this adds the strips from 0 to left and from right to 360. With
    // left below 0 and right at or past 0, it adds one strip from right round to left + 360; for
    // example, left -30 and right 60 give 60 to 330. Otherwise nothing is added.
    if (left >= 0) {
        pieces[n++] = {0, pitchLow, left, pitchHigh};
        pieces[n++] = {right, pitchLow, 360, pitchHigh};
    } else if (right >= 0) {
        pieces[n++] = {right, pitchLow, left + 360, pitchHigh};
    }
    return n;
}

bool SameTile(const CBVDBID& a, const CBVDBID& b) {
    // Name, heading and version are not compared, so within one listing only column, row and level
    // tell tiles apart.
    return a.m_col == b.m_col && a.m_row == b.m_row && a.m_dataLevel == b.m_dataLevel;
}

}  // namespace

// ------------------------------------------------------------- description

void CBVSDescription::Init() {
    m_fNorthDir = 0.0f;
    m_fMoveDir = 0.0f;
    m_strID.Empty();
    m_arrTopo.RemoveAll();
    m_strType.Empty();
    m_strVersion.Empty();
    m_nX = 0;
    m_nY = 0;
    m_nZ = 0;
    m_strRName.Empty();
    m_nError = 0;
}

int CBVSDescription::ParseBundle(const CVBundle& bundle) {
    // Resetting first means every failing return leaves an empty description; only the error case
    // keeps m_nError set.
    Init();
    const CVString error("error");
    if (bundle.ContainsKey(error) && bundle.GetInt(error) != 0) {
        m_nError = bundle.GetInt(error);
        return 0;
    }
    if (bundle.ContainsKey(CVString("NorthDir"))) m_fNorthDir = bundle.GetFloat(CVString("NorthDir"));
    if (bundle.ContainsKey(CVString("MoveDir"))) m_fMoveDir = bundle.GetFloat(CVString("MoveDir"));
    bool whole = StringOf(bundle, "ID", m_strID) && StringOf(bundle, "Type", m_strType) &&
                 StringOf(bundle, "Version", m_strVersion) && StringOf(bundle, "rname", m_strRName);
    // Coordinates come in hundredths and are cut to whole units by integer division, so 12345
    // gives 123 and -150 gives -1.
    m_nX = bundle.GetInt(CVString("X")) / 100;
    m_nY = bundle.GetInt(CVString("Y")) / 100;
    m_nZ = bundle.GetInt(CVString("Z")) / 100;
    CVArray<CVBundle>* topo = bundle.GetBundleArray(CVString("Topo"));
    if (topo != nullptr) {
        for (int i = 0; i < topo->GetSize(); ++i) {
            const CVBundle& item = topo->GetData()[i];
            tagTopo link;
            whole = whole && StringOf(item, "TopoID", link.TopoID) && StringOf(item, "TopoType", link.TopoType) &&
                    StringOf(item, "rname", link.rname);
            link.X = item.GetInt(CVString("X")) / 100;
            link.Y = item.GetInt(CVString("Y")) / 100;
            link.Z = item.GetInt(CVString("Z")) / 100;
            // A link without TopoDir gets -1.
            link.TopoDir = item.ContainsKey(CVString("TopoDir")) ? item.GetFloat(CVString("TopoDir")) : -1.0f;
            // Once any string copy fails, whole stays false; that link, or a failed append, resets
            // the whole description.
            if (!whole || !BVAppend(m_arrTopo, link)) {
                Init();
                return 0;
            }
        }
    }
    // A record with a text lost for want of memory is not handed on.
    if (!whole) {
        Init();
        return 0;
    }
    return 1;
}

// ------------------------------------------------------------- ids

bool BVSDCopyName(const CVString& text, char (&field)[64]) {
    // Zeroing first leaves the field terminated and padded, and all zero on every false return.
    std::memset(field, 0, sizeof field);
    if (text.IsEmpty()) return false;
    char* bytes = _tamsu_vi::GetCString(text);
    if (bytes == nullptr) return false;
    const size_t n = std::strlen(bytes);
    // A name longer than kBVSDMaxNameBytes is refused rather than cut.
    const bool fits = n > 0 && n <= static_cast<size_t>(kBVSDMaxNameBytes);
    if (fits) std::memcpy(field, bytes, n);
    CVMem::Deallocate(bytes);
    return fits;
}

int CBVSDID_GetID(const char* name, uint16_t level, const CVRect* rect, int32_t /*size1*/, int32_t /*size2*/,
                  int32_t columns, int32_t rows, CVArray<CBVDBID>& ids, int32_t heading) {
    // Zero columns or rows would divide by zero below.
    if (name == nullptr || rect == nullptr || rect->IsRectEmpty() || columns <= 0 || rows <= 0) return 0;
    const size_t nameLength = std::strlen(name);
    if (nameLength == 0 || nameLength > static_cast<size_t>(kBVSDMaxNameBytes)) return 0;
    // Cell width and height in degrees, by integer division: 4 columns and 2 rows give 90 by 90.
    const int64_t cw = 360 / columns;
    const int64_t ch = 180 / rows;
    int64_t top = rect->top;
    int64_t bottom = rect->bottom;
    // A view reaching below pitch 0 is moved up half a turn, both edges together, so its height is
    // kept.
    if (top < 0 || bottom < 0) {
        top += 180;
        bottom += 180;
    }
    // The heading is in hundredths of a degree and shifts both horizontal edges by whole degrees;
    // 9050, for example, adds 90.
    const int64_t shift = heading / 100;
    int64_t left = rect->left + shift;
    int64_t right = rect->right + shift;
    // A view pushed past 360 is brought back one turn, which can leave left negative for the split
    // below.
    if (left > 360 || right > 360) {
        left -= 360;
        right -= 360;
    }
    Piece pieces[8];
    int n = 0;
    // If the pitch is still below 0, the headings beside the view at the lowest pitches are added
    // too, and the view itself is clipped at 0.
    if (bottom < 0) {
        n = AddBeside(pieces, n, left, right, 0, top < 0 ? -(top % 180) : top % 180);
        bottom = 0;
    }
    // Likewise, a view reaching past pitch 180 adds the headings beside it at the highest pitches
    // and is clipped at 180.
    if (top > 180) {
        n = AddBeside(pieces, n, left, right, 180 - (top % 180), 180);
        top = 180;
    }
    // A view crossing heading 0 becomes two pieces, so -60 to 40 gives 300 to 360 and 0 to 40.
    if (left < 0 && right >= 0) {
        pieces[n++] = {left + 360, bottom, 360, top};
        pieces[n++] = {0, bottom, right, top};
    } else {
        pieces[n++] = {left, bottom, right, top};
    }

    // Every listed id shares name, level and heading; only column, row and bound change from cell
    // to cell.
    CBVDBID id;
    std::memcpy(id.m_name, name, nameLength);
    id.m_describe = kBVSDDescribe;
    id.m_dataLevel = static_cast<uint8_t>(level);
    id.m_reqLevel = static_cast<uint8_t>(level);
    id.m_level = static_cast<uint8_t>(level);
    id.m_cell[0] = heading;
    for (int p = 0; p < n; ++p) {
        const Piece& piece = pieces[p];
        // Pieces left empty by clipping are skipped.
        if (piece.left >= piece.right || piece.bottom >= piece.top) continue;
        // The start is snapped down to a cell edge, so 300 with 90-degree cells starts at 270.
        const int64_t x0 = piece.left - Mod(piece.left, cw);
        const int64_t y0 = piece.bottom - Mod(piece.bottom, ch);
        // Cells repeat every turn; one turn of each axis lists them all.
        const int64_t x1 = piece.right < x0 + 360 ? piece.right : x0 + 360;
        const int64_t y1 = piece.top < y0 + 180 ? piece.top : y0 + 180;
        for (int64_t y = y0; y < y1; y += ch) {
            for (int64_t x = x0; x < x1; x += cw) {
                // Column and row wrap into the grid, so with 90-degree cells x 270 is column 3 and
                // x 360 is column 0.
                id.m_col = static_cast<int32_t>(Mod(x, 360) / cw);
                id.m_row = static_cast<int32_t>(Mod(y, 180) / ch);
                // The bound is in grid degrees: left x, top y plus cell height, right x plus cell
                // width, bottom y.
                id.m_bound = CVRect(static_cast<long>(x), static_cast<long>(y + ch), static_cast<long>(x + cw),
                                    static_cast<long>(y));
                bool listed = false;
                // Pieces can overlap or wrap onto the same cell, so a cell that is already listed
                // is skipped.
                for (int i = 0; i < ids.GetSize() && !listed; ++i) listed = SameTile(ids.GetData()[i], id);
                if (listed) continue;
                // A failed append keeps what was already listed, and listing stops at kBVSDMaxIds.
                if (!BVAppend(ids, id)) return ids.GetSize() > 0 ? 1 : 0;
                if (ids.GetSize() >= kBVSDMaxIds) return 1;
            }
        }
    }
    return ids.GetSize() > 0 ? 1 : 0;
}

int CBVSDID_Query(const char* name, uint16_t level, const CVRect* rect, CVArray<CBVDBID>& ids, int offset,
                  int32_t heading) {
    // Clearing first means every 0 return leaves the list empty.
    ids.RemoveAll();
    if (rect == nullptr || name == nullptr || rect->IsRectEmpty()) return 0;
    if (rect->left > 360000 || rect->top > 360000 || rect->right > 360000 || rect->bottom > 360000) return 0;
    // Levels above 3 use the finest row.
    const int32_t effective = level < 3 ? level : 3;
    int row = -1;
    for (int r = 0; r < 4; ++r) {
        if (gBVSDLayer[r][0] == effective) row = r;
    }
    // offset moves to coarser rows: level 3 with offset 1 uses level 2, a 2 by 1 grid, and running
    // past level 0 gives 0.
    if (row < 0 || offset < 0 || row + offset > 3) return 0;
    const int32_t* layer = gBVSDLayer[row + offset];
    if (offset != 0 && effective - layer[0] > 4) return 0;
    ids.SetSize(0, kBVSDMaxIds);
    return CBVSDID_GetID(name, static_cast<uint16_t>(layer[0]), rect, layer[2], layer[3], layer[4], layer[5], ids,
                         heading);
}

int CBVSDID_GetThumbID(const CBVSDescription& description, CBVDBID& id) {
    CBVDBID thumb;
    // An empty, unconvertible or overlong panorama id gives no thumbnail, and id is left as it
    // was.
    if (!BVSDCopyName(description.m_strID, thumb.m_name)) return 0;
    thumb.m_describe = kBVSDDescribe;
    thumb.m_dataLevel = 1;
    thumb.m_reqLevel = 1;
    thumb.m_level = 1;
    // North direction in hundredths of a degree, truncated, so 12.345 gives 1234; this is the unit
    // CBVSDID_GetID takes for heading.
    thumb.m_cell[0] = static_cast<int32_t>(description.m_fNorthDir * 100.0f);
    // Level 1 is a single cell, so column 0, row 0 and the whole-sphere bound cover the panorama.
    thumb.m_col = 0;
    thumb.m_row = 0;
    thumb.m_bound = CVRect(0, 180, 360, 0);
    id = thumb;
    return 1;
}

int CBVSDID_GetWholeID(const CVString& name, uint16_t level, int32_t heading, CBVDBID& id) {
    CBVDBID whole;
    if (!BVSDCopyName(name, whole.m_name)) return 0;
    whole.m_describe = kBVSDDescribe;
    whole.m_dataLevel = static_cast<uint8_t>(level);
    whole.m_reqLevel = static_cast<uint8_t>(level);
    whole.m_level = static_cast<uint8_t>(level);
    whole.m_cell[0] = heading;
    // Column and row -1 mark the whole-panorama id, which CBVSDDataset::Query answers with link
    // arrows.
    whole.m_col = -1;
    whole.m_row = -1;
    whole.m_bound = CVRect(0, 180, 360, 0);
    id = whole;
    return 1;
}

int GetDesKey(const CVBundle& bundle, CVString& key) {
    key.Empty();
    const CVString x("x");
    const CVString y("y");
    const CVString z("z");
    // z must be present even though it does not enter the key.
    if (!bundle.ContainsKey(x) || !bundle.ContainsKey(y) || !bundle.ContainsKey(z)) return 0;
    // The key is x and y with a fixed 0, so x 12 and y 34 give 12_34_0.
    key = Formatted("%d_%d_%d", bundle.GetInt(x), bundle.GetInt(y), 0);
    return 1;
}

int ParseStreetId(const CVString& text, int32_t& x, int32_t& y, int32_t& z) {
    if (text.IsEmpty()) return 0;
    CVString rest = text;
    const CVString set("street_");
    rest.TrimLeft(set.GetBuffer(0));
    int32_t values[3] = {0, 0, 0};
    int at = 0;
    for (int i = 0; i < 3; ++i) {
        if (at >= rest.GetLength()) return 0;
        int used = 0;
        const long v = _wtol(rest.GetBuffer(at), &used);
        // used counts the characters _wtol took; none means there is no number at this point.
        if (used == 0) return 0;
        // Each value is in hundredths, so street_1250_3480_900 gives 12, 34 and 9.
        values[i] = static_cast<int32_t>(v) / 100;
        at += used;
        if (i < 2) {
            // The first two numbers must each be followed by an underscore; text after the third
            // is ignored.
            if (rest.GetAt(at) != '_') return 0;
            ++at;
        }
    }
    // x, y and z change only on success.
    x = values[0];
    y = values[1];
    z = values[2];
    return 1;
}

int CBVSTCallBack_Compare_ID(void const* a, void const* b, void const* centre) {
    return CBVMTCallBack_Compare_ID(a, b, centre);
}

// ------------------------------------------------------------- arrows

CBVSDDataVectorElement::~CBVSDDataVectorElement() { Release(); }

// The base is copied first; the vectors are then deep-copied through assignment.
CBVSDDataVectorElement::CBVSDDataVectorElement(const CBVSDDataVectorElement& o) : CBVDBBase(o) { *this = o; }

CBVSDDataVectorElement& CBVSDDataVectorElement::operator=(const CBVSDDataVectorElement& o) {
    if (this == &o) return *this;
    // Old vectors are freed before copying; if any copy fails, the element ends empty rather than
    // half-copied.
    Release();
    for (int i = 0; i < o.m_arrVectors.GetSize(); ++i) {
        CBVDBStreetVector* v = _tamsu_vi::VNew<CBVDBStreetVector>(1, __FILE__, __LINE__);
        if (v == nullptr || !v->CopyFrom(*o.m_arrVectors.GetData()[i]) || !BVAppend(m_arrVectors, v)) {
            _tamsu_vi::VDelete(v);
            Release();
            break;
        }
    }
    return *this;
}

void CBVSDDataVectorElement::Release() {
    for (int i = 0; i < m_arrVectors.GetSize(); ++i) _tamsu_vi::VDelete(m_arrVectors.GetData()[i]);
    m_arrVectors.RemoveAll();
}

// Builds one arrow per link, up to kBVSDMaxLinks. It returns -1 with no links or on any failure,
// which leaves the element empty, and 0 otherwise.
int CBVSDDataVectorElement::Read(const CBVSDescription& description, int& /*error*/) {
    Release();
    const int links = description.m_arrTopo.GetSize();
    if (links <= 0) return -1;
    for (int i = 0; i < links && i < kBVSDMaxLinks; ++i) {
        const tagTopo& link = description.m_arrTopo.GetData()[i];
        CBVDBStreetVector* v = _tamsu_vi::VNew<CBVDBStreetVector>(1, __FILE__, __LINE__);
        if (v == nullptr) {
            Release();
            return -1;
        }
        v->m_nValue = 10604;
        // The name field keeps a terminator, so at most 22 units of the road name.
        const int units = link.rname.GetLength() < kBVDBNameUnits - 1 ? link.rname.GetLength() : kBVDBNameUnits - 1;
        for (int k = 0; k < units; ++k) v->m_szName[k] = link.rname.GetAt(k);
        v->m_nValues[0] = 10602;
        v->m_nValues[1] = 10605;
        v->m_nValues[2] = 10606;
        // The arc runs from the panorama to the link, in 16-bit offsets.
        const uint16_t dx =
            static_cast<uint16_t>(static_cast<uint32_t>(link.X) - static_cast<uint32_t>(description.m_nX));
        const uint16_t dy =
            static_cast<uint16_t>(static_cast<uint32_t>(link.Y) - static_cast<uint32_t>(description.m_nY));
        // The record is four zero bytes, then dx and dy, each low byte first.
        const char record[8] = {0,
                                0,
                                0,
                                0,
                                static_cast<char>(dx & 0xFF),
                                static_cast<char>(dx >> 8),
                                static_cast<char>(dy & 0xFF),
                                static_cast<char>(dy >> 8)};
        // A record the arc parser rejects drops every arrow built so far.
        if (v->m_arc.Parser(record, sizeof record) == 0) {
            _tamsu_vi::VDelete(v);
            Release();
            return -1;
        }
        v->m_arc.m_nStyle = 10501;
        v->m_fValue = link.TopoDir;
        if (!BVAppend(m_arrVectors, v)) {
            _tamsu_vi::VDelete(v);
            Release();
            return -1;
        }
    }
    return 0;
}

CBVSDDataVectorEntity::CBVSDDataVectorEntity(const CBVSDDataVectorEntity& o) : CBVDBBase(o) { *this = o; }

CBVSDDataVectorEntity& CBVSDDataVectorEntity::operator=(const CBVSDDataVectorEntity& o) {
    if (this == &o) return *this;
    Release();
    // Deep copy: a new element is copied from o's, and if allocation fails the entity ends with no
    // element.
    if (o.m_pElement != nullptr) {
        m_pElement = _tamsu_vi::VNew<CBVSDDataVectorElement>(1, __FILE__, __LINE__);
        if (m_pElement != nullptr) *m_pElement = *o.m_pElement;
    }
    return *this;
}

void CBVSDDataVectorEntity::Release() {
    _tamsu_vi::VDelete(m_pElement);
    m_pElement = nullptr;
}

int CBVSDDataVectorEntity::Read(const CBVSDescription& description, int& error) {
    Release();
    m_pElement = _tamsu_vi::VNew<CBVSDDataVectorElement>(1, __FILE__, __LINE__);
    // On failure the element is freed, so m_pElement is null whenever -1 is returned.
    if (m_pElement == nullptr || m_pElement->Read(description, error) != 0) {
        Release();
        return -1;
    }
    return 0;
}

}  // namespace _tamsu_framework
