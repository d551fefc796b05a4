// Geometry text, base64, clipping, simplification and coordinate systems.
#include "com/util/spatial/SpatialUtil.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "vos/VMem.h"

namespace _tamsu_vi {

namespace {

// Position in this string is the 6-bit value of a character; the geometry codes and base64 both
// use it, and kCharTable maps characters back to positions.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Alphabet value of every byte, -1 outside the alphabet (the terminator
// included, so decoders stop at the end of the text without measuring it).
struct CharTable {
    int8_t value[256];
    // The table is built at compile time, so Num gives correct values even during static
    // initialisation of other files.
    constexpr CharTable() : value() {
        for (int i = 0; i < 256; ++i) value[i] = -1;
        for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    }
};
constexpr CharTable kCharTable;

// The cast to unsigned char keeps bytes above 127 from indexing below the start of the table.
inline int Num(char c) { return kCharTable.value[static_cast<unsigned char>(c)]; }

// One "=" plus 6 characters for x and 6 for y.
const int kAbsoluteCodeLength = 13;
// 4 characters for dx and 4 for dy, with no marker character.
const int kDeltaCodeLength = 8;
// Largest magnitude that fits in 23 bits; bit 23 (0x800000) is kept free to mark negative deltas.
const int32_t kMaxDelta = 0x7FFFFF;

// Indexed by geometry type 1 to 3; entry 0 is never written, because encode_geo_diff rejects every
// other type first.
const char kTypeChars[4] = {0, '.', '-', '*'};

// Writes x or y in 6 characters: bits 0-5 .. 24-29, then bits 30-31.
inline void PutCoordinate(char* d, int32_t v) {
    // The value is worked on as unsigned so the shifts see the two's-complement bits; for -1 the
    // first five characters are '/' (63) and the sixth is 'D' (3).
    uint32_t u = static_cast<uint32_t>(v);
    for (int k = 0; k < 5; ++k) d[k] = kAlphabet[(u >> (6 * k)) & 0x3F];
    d[5] = kAlphabet[(u >> 30) & 0x3];
}

inline void PutAbsolute(char* d, int32_t x, int32_t y) {
    d[0] = '=';
    PutCoordinate(d + 1, x);
    PutCoordinate(d + 7, y);
}

// A delta in 4 characters of its 24-bit sign-magnitude form.
inline void PutDelta(char* d, int32_t delta) {
    // Example: -5 becomes 0x800005 while 5 stays 5, and DeltaValue maps both back. The unsigned
    // subtraction never negates a signed value.
    uint32_t v = delta >= 0 ? static_cast<uint32_t>(delta) : 0x800000u - static_cast<uint32_t>(delta);
    for (int k = 0; k < 4; ++k) d[k] = kAlphabet[(v >> (6 * k)) & 0x3F];
}

// Reads n characters as one value (character k holds bits 6k up); -1 for
// the terminator inside them, -2 for another character outside the alphabet.
inline int ReadValue(const char* s, int n, uint32_t& out) {
    uint32_t v = 0;
    for (int k = 0; k < n; ++k) {
        int c = Num(s[k]);
        if (c < 0) return s[k] == 0 ? -1 : -2;
        // For an absolute code the sixth character lands at bit 30, so its bits above the top two
        // fall off the 32-bit value.
        v += static_cast<uint32_t>(c) << (6 * k);
    }
    out = v;
    return 0;
}

inline int32_t DeltaValue(uint32_t v) {
    // Example: 0x800005 gives 0x800000 - 0x800005, which wraps to 0xFFFFFFFB and converts to -5;
    // delta 0 is written as 0, so 0x800000 itself is never produced.
    return v <= 0x800000u ? static_cast<int32_t>(v) : static_cast<int32_t>(0x800000u - v);
}

// The double truncated toward zero and held inside the int range.
int32_t ToInt(double d) {
    // NaN is the only value not equal to itself; it maps to 0 instead of reaching an undefined
    // conversion.
    if (!(d == d)) return 0;
    // Out-of-range values saturate at the int32 bounds, since casting them directly would be
    // undefined.
    if (d >= 2147483647.0) return 2147483647;
    if (d <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(d);
}

// Add reports nothing here, so success is read from the size growing by exactly one; false means
// the point was not stored.
bool AddPoint(CVArray<_VPoint>& a, const _VPoint& p) {
    int n = a.GetSize();
    a.Add(p);
    return a.GetSize() == n + 1;
}

// Appends first, pts[from..to] and last to out.
void AppendRun(CVArray<_VPoint>* out, const _VPoint& first, const _VPoint* pts, int from, int to, const _VPoint& last) {
    AddPoint(*out, first);
    for (int k = from; k <= to; ++k) AddPoint(*out, pts[k]);
    AddPoint(*out, last);
}

// Douglas-Peucker over n points with an explicit stack, so long lines cannot
// exhaust the thread's stack.
int Simplify(const _VPoint* pts, int n, CVArray<_VPoint>& out, double precision) {
    // The output is emptied first so that every failure path leaves it empty.
    out.RemoveAll();
    if (pts == nullptr || n < 2) return -1;
    // keep[k] marks whether point k survives. All flags start at 1 and only interior points of a
    // range are ever cleared, so the first and last points always survive.
    unsigned char* keep =
        static_cast<unsigned char*>(CVMem::Allocate(static_cast<unsigned long>(n), __FILE__, __LINE__));
    // Two ints per waiting (first, last) range.
    int* stack = static_cast<int*>(CVMem::Allocate(
        static_cast<unsigned long>(sizeof(int)) * 2u * static_cast<unsigned long>(n), __FILE__, __LINE__));
    if (keep == nullptr || stack == nullptr) {
        CVMem::Deallocate(keep);
        CVMem::Deallocate(stack);
        return -1;
    }
    std::memset(keep, 1, static_cast<size_t>(n));
    // The tolerance is squared because _distance2 returns squared distances. Precision 4 gives 400
    // * 400 = 160000, so interior points closer than 400 units to their chord are dropped.
    const double tolerance = (precision * 100.0) * (precision * 100.0);
    int top = 0;
    stack[top++] = 0;
    stack[top++] = n - 1;
    while (top > 0) {
        int last = stack[--top];
        int first = stack[--top];
        // A range with no interior point needs no work.
        if (last - first < 2) continue;
        int farthest = first + 1;
        // Any distance is above -1, so the first interior point becomes the candidate even when
        // every distance is zero.
        double best = -1.0;
        MinDistResult res;
        for (int k = first + 1; k < last; ++k) {
            double d = _distance2(pts[k], pts[first], pts[last], res);
            if (d > best) {
                best = d;
                farthest = k;
            }
        }
        // A distance at or above the tolerance splits the range at the farthest point; precision 0
        // therefore keeps every point.
        if (best >= tolerance) {
            // Each range pushed is a strict part of the one popped, so at
            // most n pairs are ever waiting.
            stack[top++] = farthest;
            stack[top++] = last;
            stack[top++] = first;
            stack[top++] = farthest;
        } else {
            // Every point strictly inside the range is close enough to the chord, so all of them
            // are dropped together.
            std::memset(keep + first + 1, 0, static_cast<size_t>(last - first - 1));
        }
    }
    // kept counts the survivors and becomes -1 as soon as out cannot grow.
    int kept = 0;
    for (int k = 0; k < n; ++k) {
        if (!keep[k]) continue;
        if (!AddPoint(out, pts[k])) {
            kept = -1;
            break;
        }
        ++kept;
    }
    CVMem::Deallocate(keep);
    CVMem::Deallocate(stack);
    // A partly filled result is never handed back.
    if (kept < 0) out.RemoveAll();
    return kept;
}

const double kPi = 3.1415927410125732;
// Sphere radius in metres used by getDistance.
const double kEarthRadius = 6370996.81;
// mc2ll clamps both Mercator coordinates to plus or minus this value.
const double kMercatorLimit = 20037508.342;

// Latitude bounds in degrees, descending; row i of kLL2MC serves |lat| above kLLBand[i].
const double kLLBand[6] = {75, 60, 45, 30, 15, 0};
// Mercator y bounds, descending; row i of kMC2LL serves |y| above kMCBand[i].
const double kMCBand[6] = {12890594.86, 8362377.87, 5591021, 3481989.83, 1678043.12, 0};

// Row layout as read by _conv_: f[0] and f[1] give x = f[0] + f[1] * |x|, and f[2] to f[8] are the
// coefficients of a polynomial in |y| / f[9].
const double kLL2MC[6][10] = {
    {-0.0015702102444, 111320.7020616939, 1704480524535203.0, -1.033898737604234e+16, 2.611266785660388e+16,
     -3.51496691766537e+16, 2.659570071840392e+16, -1.072501245418824e+16, 1800819912950474.0, 82.5},
    {0.0008277824516172526, 111320.7020463578, 647795574.6671607, -4082003173.641316, 10774905663.51142,
     -15171875531.51559, 12053065338.62167, -5124939663.577472, 913311935.9512032, 67.5},
    {0.00337398766765, 111320.7020202162, 4481351.045890365, -23393751.19931662, 79682215.47186455, -115964993.2797253,
     97236711.15602145, -43661946.33752821, 8477230.501135234, 52.5},
    {0.00220636496208, 111320.7020209128, 51751.86112841131, 3796837.749470245, 992013.7397791013, -1221952.21711287,
     1340652.697009075, -620943.6990984312, 144416.9293806241, 37.5},
    {-0.0003441963504368392, 111320.7020576856, 278.2353980772752, 2485758.690035394, 6070.750963243378,
     54821.18345352118, 9540.606633304236, -2710.55326746645, 1405.483844121726, 22.5},
    {-0.0003218135878613132, 111320.7020701615, 0.00369383431289, 823725.6402795718, 0.46104986909093,
     2351.343141331292, 1.58060784298199, 8.77738589078284, 0.37238884252424, 7.45},
};

// Same row layout as kLL2MC, for the reverse direction.
const double kMC2LL[6][10] = {
    {1.410526172116255e-08, 8.98305509648872e-06, -1.9939833816331, 200.9824383106796, -187.2403703815547,
     91.6087516669843, -23.38765649603339, 2.57121317296198, -0.03801003308653, 17337981.2},
    {-7.435856389565537e-09, 8.983055097726239e-06, -0.78625201886289, 96.32687599759846, -1.85204757529826,
     -59.36935905485877, 47.40033549296737, -16.50741931063887, 2.28786674699375, 10260144.86},
    {-3.030883460898826e-08, 8.98305509983578e-06, 0.30071316287616, 59.74293618442277, 7.357984074871,
     -25.38371002664745, 13.45380521110908, -3.29883767235584, 0.32710905363475, 6856817.37},
    {-1.981981304930552e-08, 8.983055099779535e-06, 0.03278182852591, 40.31678527705744, 0.65659298677277,
     -4.44255534477492, 0.85341911805263, 0.12923347998204, -0.04625736007561, 4482777.06},
    {3.09191371068437e-09, 8.983055096812155e-06, 6.995724062e-05, 23.10934304144901, -0.00023663490511,
     -0.6321817810242, -0.00663494467273, 0.03430082397953, -0.00466043876332, 2555164.4},
    {2.890871144776878e-09, 8.983055095805407e-06, -3.068298e-08, 7.47137025468032, -3.53937994e-06, -0.02145144861037,
     -1.234426596e-05, 0.00010322952773, -3.23890364e-06, 826088.5},
};

// First band whose bound lies strictly below v; the last band when none
// does (v is NaN).
int BandOf(const double* bands, double v) {
    // Example: 50 in kLLBand passes 75 and 60 and stops at 45, so band 2.
    for (int i = 0; i < 6; ++i)
        if (bands[i] < v) return i;
    return 5;
}

}  // namespace

// ------------------------------------------------------------ geometry text

int _char2num_(char c) { return Num(c); }

int decode_type_(char c) {
    switch (c) {
        case '.':
            return VECTOR_TYPE_POINT;
        case '-':
            return VECTOR_TYPE_LINE;
        case '*':
            return VECTOR_TYPE_AREA;
        default:
            return VECTOR_TYPE_UNSET;
    }
}

void _encode_6byte_(int x, int y, CVString& out) {
    // One more than the code length, so the terminator can be added for the CVString append.
    char code[kAbsoluteCodeLength + 1];
    PutAbsolute(code, x, y);
    code[kAbsoluteCodeLength] = 0;
    out += code;
}

void _encode_4byte_(int dx, int dy, char* out, int len) {
    // A null or too short buffer is left untouched, and no error is reported.
    if (out == nullptr || len < kDeltaCodeLength) return;
    PutDelta(out, dx);
    PutDelta(out + 4, dy);
}

int _decode_6byte_(const char* code, _VPoint& pt) {
    if (code == nullptr || code[0] == 0) return -1;
    uint32_t x, y;
    // ReadValue stops at a terminator among the 12 characters, so short text gives -1 without
    // reading past its end.
    int rc = ReadValue(code + 1, 6, x);
    if (rc != 0) return rc;
    rc = ReadValue(code + 7, 6, y);
    if (rc != 0) return rc;
    // The casts give back the exact bit patterns PutCoordinate wrote, negative coordinates
    // included.
    pt.x = static_cast<int32_t>(x);
    pt.y = static_cast<int32_t>(y);
    return 0;
}

int _decode_4byte_(const char* code, _VPoint& pt) {
    if (code == nullptr) return -1;
    uint32_t dx, dy;
    int rc = ReadValue(code, 4, dx);
    if (rc != 0) return rc;
    rc = ReadValue(code + 4, 4, dy);
    if (rc != 0) return rc;
    // The sum is formed in unsigned so wraparound is defined. pt accumulates, so it must hold the
    // previous point when this is called.
    pt.x = static_cast<int32_t>(static_cast<uint32_t>(pt.x) + static_cast<uint32_t>(DeltaValue(dx)));
    pt.y = static_cast<int32_t>(static_cast<uint32_t>(pt.y) + static_cast<uint32_t>(DeltaValue(dy)));
    return 0;
}

int encode_geo_diff(const CComplexPt* g, CVString* out) {
    if (g == nullptr) return -1;
    if (out == nullptr) return -2;
    int type = g->GetType();
    if (type < VECTOR_TYPE_POINT || type > VECTOR_TYPE_AREA) return -3;
    // Room for every point as an absolute code and every ";".
    size_t room = 1;
    // Example: one part of 3 points reserves 1 + 39 + 2 = 42 characters, while its text with two
    // deltas needs 1 + 13 + 8 + 8 + 1 = 31.
    for (int i = 0; i < g->GetPartSize(); ++i)
        room += static_cast<size_t>(kAbsoluteCodeLength) * static_cast<size_t>(g->GetPartContentSize(i)) + 2;
    // Keeps the length within int for the CVString conversion below.
    if (room > 0x7FFFFFF0u) return -1;
    char* text = static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(room), __FILE__, __LINE__));
    if (text == nullptr) return -1;
    size_t n = 0;
    text[n++] = kTypeChars[type];
    for (int i = 0; i < g->GetPartSize(); ++i) {
        const CVArray<_VPoint>* part = g->GetPart(i);
        const _VPoint* pts = part->GetData();
        for (int j = 0; j < part->GetSize(); ++j) {
            if (j > 0) {
                // The difference is taken in 64 bits, since two int32 values can differ by up to
                // 2^32 - 1.
                int64_t dx = static_cast<int64_t>(pts[j].x) - pts[j - 1].x;
                int64_t dy = static_cast<int64_t>(pts[j].y) - pts[j - 1].y;
                // Both deltas must fit. For example, an x step of 0x800000 writes an absolute
                // point even when dy is 0.
                if (dx <= kMaxDelta && dx >= -kMaxDelta && dy <= kMaxDelta && dy >= -kMaxDelta) {
                    PutDelta(text + n, static_cast<int32_t>(dx));
                    PutDelta(text + n + 4, static_cast<int32_t>(dy));
                    n += kDeltaCodeLength;
                    continue;
                }
            }
            // The first point of each part always goes here, so a part's text never depends on the
            // part before it.
            PutAbsolute(text + n, pts[j].x, pts[j].y);
            n += kAbsoluteCodeLength;
        }
        // ';' closes every part, the last one included.
        text[n++] = ';';
    }
    int length = static_cast<int>(n);
    CVString result;
    // Each byte becomes one UTF-16 unit; the text holds only ASCII.
    unsigned short* units = result.GetBufferSetLength(length);
    if (units == nullptr) {
        CVMem::Deallocate(text);
        return -1;
    }
    for (int k = 0; k < length; ++k) units[k] = static_cast<unsigned char>(text[k]);
    CVMem::Deallocate(text);
    *out = result;
    return out->GetLength();
}

int decode_geo_diff(const char* text, CComplexPt* g) {
    // The text needs the type character and at least one more character.
    if (g == nullptr || text == nullptr || text[0] == 0 || text[1] == 0) return -1;
    int type = g->GetType();
    // An unset type or a type character that differs from g's type counts as a format error (0),
    // not as a bad argument.
    if (type < VECTOR_TYPE_POINT || type > VECTOR_TYPE_AREA || text[0] != kTypeChars[type]) return 0;
    _VPoint current;  // kept from one part to the next
    CVArray<_VPoint> part;
    const char* p = text + 1;
    while (*p != 0) {
        if (*p == ';') {
            // A ';' hands the collected part to g and starts a fresh one; "…;;" passes an empty
            // part.
            if (!g->AddPart(&part)) return 0;
            part.RemoveAll();
            ++p;
            continue;
        }
        // Anything other than '=' is read as a delta from current. A part may therefore begin with
        // a delta, which continues from the previous part's last point.
        if (*p == '=') {
            if (_decode_6byte_(p, current) != 0) return 0;
            // p moves only after a successful decode, which has checked every character of the
            // code, so it never steps past the terminator.
            p += kAbsoluteCodeLength;
        } else {
            if (_decode_4byte_(p, current) != 0) return 0;
            p += kDeltaCodeLength;
        }
        if (!AddPoint(part, current)) return 0;
    }
    return 1;
}

// ------------------------------------------------------------------- base64

void encode(char* out, const char* in) {
    if (out == nullptr || in == nullptr) return;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(in);
    size_t len = std::strlen(in);
    size_t i = 0;
    char* d = out;
    // Whole groups: 3 bytes make 4 characters.
    for (; i + 2 < len; i += 3) {
        uint32_t v = (static_cast<uint32_t>(s[i]) << 16) | (static_cast<uint32_t>(s[i + 1]) << 8) | s[i + 2];
        *d++ = kAlphabet[(v >> 18) & 0x3F];
        *d++ = kAlphabet[(v >> 12) & 0x3F];
        *d++ = kAlphabet[(v >> 6) & 0x3F];
        *d++ = kAlphabet[v & 0x3F];
    }
    // The rest is 1 or 2 bytes. One byte gives 2 characters and "==", two bytes give 3 characters
    // and "=", so "ab" yields three characters and one "=".
    if (i < len) {
        uint32_t v = static_cast<uint32_t>(s[i]) << 16;
        if (i + 1 < len) v |= static_cast<uint32_t>(s[i + 1]) << 8;
        *d++ = kAlphabet[(v >> 18) & 0x3F];
        *d++ = kAlphabet[(v >> 12) & 0x3F];
        *d++ = i + 1 < len ? kAlphabet[(v >> 6) & 0x3F] : '=';
        *d++ = '=';
    }
    *d = 0;
}

int decode(char* out, const char* in) {
    if (out == nullptr) return -1;
    if (in == nullptr) return -2;
    int n = 0;
    uint32_t bits = 0;
    int count = 0;
    for (const char* p = in; *p != 0 && *p != '='; ++p) {
        int v = Num(*p);
        if (v < 0) break;
        // Only the unread low bits matter; the 24-bit mask keeps the shift from overflowing on
        // long input.
        bits = ((bits << 6) | static_cast<uint32_t>(v)) & 0xFFFFFF;
        count += 6;
        // Example: 4 characters give 24 bits and 3 bytes; 3 characters give 18 bits, 2 bytes and 2
        // bits that are dropped.
        if (count >= 8) {
            count -= 8;
            out[n++] = static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return n;
}

// ----------------------------------------------------------------- clipping

int liang_barsky(const _VPoint& a, const _VPoint& b, const tagMBR& r, _VPoint* ca, _VPoint* cb) {
    // The ends are copied first, so callers may pass ca or cb pointing at a or b themselves.
    const _VPoint start = a;
    const _VPoint end = b;
    // The outputs start as the unclipped ends, so for -1 and 0 they hold a and b.
    if (ca != nullptr) *ca = start;
    if (cb != nullptr) *cb = end;
    const double dx = static_cast<double>(end.x) - start.x;
    const double dy = static_cast<double>(end.y) - start.y;
    // Entries 0 to 3 are the left, right, bottom and top edges; t runs from 0 at a to 1 at b.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {static_cast<double>(start.x) - r.xmin, static_cast<double>(r.xmax) - start.x,
                         static_cast<double>(start.y) - r.ymin, static_cast<double>(r.ymax) - start.y};
    double t0 = 0.0, t1 = 1.0;
    for (int k = 0; k < 4; ++k) {
        // A segment parallel to an edge lies wholly outside when its start is beyond that edge.
        if (std::fabs(p[k]) < 1e-5) {
            if (q[k] < 0) return -1;
        } else {
            double t = q[k] / p[k];
            // Entering edges raise t0 and leaving edges lower t1; an empty interval means no part
            // of ab is inside.
            if (p[k] < 0) {
                if (t >= t0) t0 = t;
            } else if (t <= t1) {
                t1 = t;
            }
        }
        if (t0 > t1) return -1;
    }
    int status = 0;
    // Example: a=(0,0), b=(10,0), r with x 2..5 and y -1..1 give t0=0.2 and t1=0.5, so ca=(2,0),
    // cb=(5,0) and status 11.
    if (t1 < 1.0) {
        if (cb != nullptr) {
            cb->x = ToInt(start.x + t1 * dx);
            cb->y = ToInt(start.y + t1 * dy);
        }
        status += 10;
    }
    if (t0 > 0.0) {
        if (ca != nullptr) {
            ca->x = ToInt(start.x + t0 * dx);
            ca->y = ToInt(start.y + t0 * dy);
        }
        status += 1;
    }
    return status;
}

void _get_status_(int status, int& startMoved, int& endMoved) {
    // Statuses 0 and -1 both give two zero flags.
    switch (status) {
        case 1:
            startMoved = 1;
            endMoved = 0;
            break;
        case 10:
            startMoved = 0;
            endMoved = 1;
            break;
        case 11:
            startMoved = 1;
            endMoved = 1;
            break;
        default:
            startMoved = 0;
            endMoved = 0;
            break;
    }
}

int point_clip(const CComplexPt* in, const tagMBR& r, CComplexPt* out) {
    if (in == nullptr || out == nullptr) return -1;
    out->Clean();
    CVArray<_VPoint> kept;
    for (int i = 0; i < in->GetPartSize(); ++i) {
        const CVArray<_VPoint>* part = in->GetPart(i);
        // One scratch array serves all parts and is emptied for each.
        kept.RemoveAll();
        for (int j = 0; j < part->GetSize(); ++j) {
            const _VPoint& pt = part->GetData()[j];
            if (pt.x > r.xmin && pt.x < r.xmax && pt.y > r.ymin && pt.y < r.ymax) AddPoint(kept, pt);
        }
        if (kept.GetSize() > 0) out->AddPart(&kept);
    }
    return out->GetPartSize();
}

int line_clip(const CVArray<_VPoint>* in, const tagMBR& r, CVArray<_VPoint>* out) {
    if (out != nullptr) out->RemoveAll();
    // out is emptied before the checks, so every error leaves it empty when it is not null.
    if (in == nullptr || out == nullptr || in->GetSize() < 2) return -1;
    const _VPoint* pts = in->GetData();
    const int n = in->GetSize();
    // runStart is the vertex the current inside run starts from; runFirst is its point, replaced
    // by the entry point when the run starts mid-segment.
    int runStart = 0;
    _VPoint runFirst = pts[0];
    // lastEnd holds the clipped end of the latest segment that touched r, for the flush after the
    // loop.
    _VPoint lastEnd = pts[n - 1];
    bool lastOutside = false;
    bool closedAtEnd = false;
    for (int i = 1; i < n; ++i) {
        _VPoint ca, cb;
        int status = liang_barsky(pts[i - 1], pts[i], r, &ca, &cb);
        // The whole segment is outside, so the run restarts at its end vertex.
        if (status == -1) {
            runStart = i;
            runFirst = pts[i];
            lastOutside = true;
            continue;
        }
        lastOutside = false;
        int startMoved, endMoved;
        _get_status_(status, startMoved, endMoved);
        if (startMoved) {
            // An entry point is only possible right after a restart, when the run begins at this
            // segment's start; anything else is reported as -2.
            if (runStart != i - 1) return -2;
            runFirst = ca;
        }
        lastEnd = cb;
        // An exit emits runFirst, the original vertices strictly between, and the exit point.
        // Example: (0,0),(3,0),(10,0) with r having x 2..5 enters at (2,0) and exits at (5,0), so
        // out gets (2,0),(3,0),(5,0).
        if (endMoved) {
            AppendRun(out, runFirst, pts, runStart + 1, i - 1, cb);
            runStart = i;
            runFirst = pts[i];
            // No segment is left, and the flush below would repeat this run.
            if (i == n - 1) {
                closedAtEnd = true;
                break;
            }
        }
    }
    // The last segment ended inside, so the open run is flushed up to lastEnd; a line wholly
    // inside comes out unchanged.
    if (!lastOutside && !closedAtEnd) AppendRun(out, runFirst, pts, runStart + 1, n - 2, lastEnd);
    return out->GetSize();
}

int line_clip(const CComplexPt* in, const tagMBR& r, CComplexPt* out) {
    if (in == nullptr || out == nullptr) return -1;
    out->Clean();
    CVArray<_VPoint> clipped;
    for (int i = 0; i < in->GetPartSize(); ++i) {
        // The inner call empties clipped each time.
        int rc = line_clip(in->GetPart(i), r, &clipped);
        // Parts added before the failing one stay in out.
        if (rc == -2) return -2;
        // A part with fewer than two points (-1) or with nothing inside (0) is left out.
        if (rc > 0) out->AddPart(&clipped);
    }
    return out->GetPartSize();
}

// ----------------------------------------------------------- simplification

double _distance2(const _VPoint& p, const _VPoint& a, const _VPoint& b, MinDistResult& res) {
    // Coordinates are turned into doubles so the products below cannot overflow int.
    const double px = p.x, py = p.y, ax = a.x, ay = a.y, bx = b.x, by = b.y;
    const double ex = bx - ax, ey = by - ay;  // b - a
    const double len2 = ex * ex + ey * ey;
    res.query = p;
    double d2;
    // Coordinates are integers, so a length this small means a equals b.
    if (std::fabs(len2) < 1e-5) {
        res.nearest = a;
        d2 = (px - ax) * (px - ax) + (py - ay) * (py - ay);
    } else {
        // t is p projected onto the line: 0 at a, 1 at b.
        double t = ((px - ax) * ex + (py - ay) * ey) / len2;
        // Past either end the nearest point is an endpoint; a tie goes to b.
        if (t < 0.0 || t > 1.0) {
            double da = (px - ax) * (px - ax) + (py - ay) * (py - ay);
            double db = (px - bx) * (px - bx) + (py - by) * (py - by);
            if (da < db) {
                res.nearest = a;
                d2 = da;
            } else {
                res.nearest = b;
                d2 = db;
            }
        } else {
            // Example: p=(4,3), a=(0,0), b=(10,0) give t=0.4, cross=30 and d2=900/100=9, with
            // nearest (4,0).
            double cross = (ax - px) * ey - (ay - py) * ex;
            d2 = cross * cross / len2;
            res.nearest.x = ToInt(ax + t * ex);
            res.nearest.y = ToInt(ay + t * ey);
        }
    }
    res.dist2 = d2;
    return d2;
}

double level_to_precision(int n, SmoothMethod m) {
    // Equal to n times ln 2.6.
    double l = std::log(std::pow(2.6, n));
    switch (m) {
        case SMOOTH_METHOD_SQUARE:
            return 2.6 * l * l + 100.0;
        case SMOOTH_METHOD_LINEAR:
            return 65.0 * l + 100.0;
        case SMOOTH_METHOD_POWER:
            // Doubles per level: n=0 gives 4, n=3 gives 32, n=-2 gives 1.
            return 4.0 * std::pow(2.0, n);
        default:
            return 100.0;
    }
}

int douglas_peucker(const CVArray<_VPoint>& in, CVArray<_VPoint>& out, double precision) {
    return Simplify(in.GetData(), in.GetSize(), out, precision);
}

int douglas_peucker_ex(const CVArray<_VPoint>& in, int start, int count, CVArray<_VPoint>& out, double precision) {
    // Written as start > size - count so that start + count is never formed; size 10 with count 4
    // allows start 0 to 6.
    if (count < 2 || start < 0 || start > in.GetSize() - count) {
        out.RemoveAll();
        return -1;
    }
    return Simplify(in.GetData() + start, count, out, precision);
}

int smooth_dp(const CVArray<_VPoint>& in, CVArray<_VPoint>& out, int level) {
    // Level 18 gives n=0 and precision 4; each lower level doubles it (level 17 gives 8), and
    // level 20 gives 1.
    return douglas_peucker(in, out, level_to_precision(18 - level, SMOOTH_METHOD_POWER));
}

int smooth_dp_ex(const CVArray<_VPoint>& in, int start, int count, CVArray<_VPoint>& out, int level) {
    return douglas_peucker_ex(in, start, count, out, level_to_precision(18 - level, SMOOTH_METHOD_POWER));
}

int smooth_dp(const CComplexPt* in, int level, CComplexPt* out) {
    if (in == nullptr || out == nullptr || level < 1 || level > 20) return 0;
    CVArray<_VPoint> simplified;
    for (int i = 0; i < in->GetPartSize(); ++i) {
        // Simplify empties simplified on each call; parts under two points give -1 and are
        // skipped.
        if (smooth_dp(*in->GetPart(i), simplified, level) > 0) out->AddPart(&simplified);
    }
    out->SetType(in->GetType());
    out->SetMBR(in->GetMBR());
    return out->GetPartSize();
}

int smooth_dp_ex(const CComplexPt* in, int start, int count, int level, CComplexPt* out) {
    // The same start and count are applied to every part, so parts too short for that range are
    // skipped.
    if (in == nullptr || out == nullptr || level < 1 || level > 20 || count <= 0 || start < 0) return 0;
    CVArray<_VPoint> simplified;
    for (int i = 0; i < in->GetPartSize(); ++i) {
        if (smooth_dp_ex(*in->GetPart(i), start, count, simplified, level) > 0) out->AddPart(&simplified);
    }
    out->SetType(in->GetType());
    out->SetMBR(in->GetMBR());
    return out->GetPartSize();
}

// ------------------------------------------------------- coordinate systems

double _get_delta_r_(double v) { return 2e-5 * std::sin(v * 3000.0 * 0.0174532925194); }

double _get_delta_t_(double v) { return 3e-6 * std::cos(v * 3000.0 * 0.0174532925194); }

int kq_encrypt(const _VDPoint& gcj, _VDPoint* kq) {
    if (kq == nullptr) return 0;
    const double x = gcj.x, y = gcj.y;
    // The point is turned into polar form; the radius gets a sine term of y and the angle a cosine
    // term of x before the fixed offsets are added back in Cartesian form.
    double z = std::sqrt(x * x + y * y) + _get_delta_r_(y);
    double theta = std::atan2(y, x) + _get_delta_t_(x);
    kq->x = z * std::cos(theta) + 0.0065;
    kq->y = z * std::sin(theta) + 0.006;
    return 1;
}

_VDPoint _conv_(const _VDPoint& p, const double* f) {
    _VDPoint r;
    // Only magnitudes are used: x is linear in |x| and y is a polynomial in c = |y| / f[9].
    double x = f[0] + f[1] * std::fabs(p.x);
    double c = std::fabs(p.y) / f[9];
    double y = f[2] + f[3] * c + f[4] * c * c + f[5] * c * c * c + f[6] * c * c * c * c + f[7] * c * c * c * c * c +
               f[8] * c * c * c * c * c * c;
    // Input signs are restored, so one row serves all four quadrants.
    r.x = p.x < 0 ? -x : x;
    r.y = p.y < 0 ? -y : y;
    return r;
}

_VDPoint ll2mc(const _VDPoint& ll) {
    double lat = std::fabs(ll.y);
    if (lat < 1e-7) lat = 1e-7;
    // The band comes from |lat|, held at least 1e-7, while _conv_ uses ll.y itself; latitude 50
    // picks row 2.
    return _conv_(ll, kLL2MC[BandOf(kLLBand, lat)]);
}

_VDPoint mc2ll(const _VDPoint& mc) {
    _VDPoint p;
    p.x = getRange(mc.x, -kMercatorLimit, kMercatorLimit);
    p.y = getRange(mc.y, -kMercatorLimit, kMercatorLimit);
    // y is moved off zero with its sign kept, so the band and the sign restore both see a non-zero
    // value.
    if (std::fabs(p.y) < 1e-6) p.y = p.y < 0 ? -1e-6 : 1e-6;
    return _conv_(p, kMC2LL[BandOf(kMCBand, std::fabs(p.y))]);
}

double getDistance(double lon1, double lon2, double lat1, double lat2) {
    double s = std::sin(lat1) * std::sin(lat2) + std::cos(lat1) * std::cos(lat2) * std::cos(lon2 - lon1);
    // Rounding can push s slightly past plus or minus 1; snapping keeps acos defined, and
    // identical points give 0.
    if (1.0 - s < 2.220446049250313e-16) s = 1.0;
    if (s + 1.0 < 2.220446049250313e-16) s = -1.0;
    return kEarthRadius * std::acos(s);
}

double getDistanceByMC(_VDPoint a, _VDPoint b) {
    _VDPoint la = mc2ll(a);
    _VDPoint lb = mc2ll(b);
    // getDistance takes both longitudes before both latitudes.
    return getDistance(toRadians(la.x), toRadians(lb.x), toRadians(la.y), toRadians(lb.y));
}

double getDistanceByLL(_VDPoint a, _VDPoint b) {
    a.x = getLoop(a.x, -180, 180);
    // Longitudes are wrapped into -180 to 180 and latitudes held within plus or minus 74 before
    // measuring.
    a.y = getRange(a.y, -74, 74);
    b.x = getLoop(b.x, -180, 180);
    b.y = getRange(b.y, -74, 74);
    return getDistance(toRadians(a.x), toRadians(b.x), toRadians(a.y), toRadians(b.y));
}

double toRadians(double degrees) { return degrees * kPi / 180.0; }

double toDegrees(double radians) { return radians * 180.0 / kPi; }

double getRange(double v, double lo, double hi) {
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return v;
}

double getLoop(double v, double lo, double hi) {
    const double width = hi - lo;
    // A width that is not positive, or a NaN or infinite v, would keep the loops below from
    // settling, so v comes back unchanged.
    if (!(width > 0) || !std::isfinite(v)) return v;
    // Far-off values are brought near first, so the loop below stays short.
    if (v > hi + width * 1e6 || v < lo - width * 1e6) {
        // fmod keeps the sign of v - lo, so the result can still lie below lo by less than a
        // width; the loops finish it. Example: getLoop(190, -180, 180) gives -170.
        v = std::fmod(v - lo, width) + lo;
    }
    while (v > hi) v -= width;
    while (v < lo) v += width;
    return v;
}

}  // namespace _tamsu_vi
