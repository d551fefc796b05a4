// Drawing contexts and the pen, brush and font objects.
#include "com/gdi/GDIDC.h"

#include <cstring>

#include "com/gdi/VGDIObject.h"
#include "vos/VMem.h"

namespace _tamsu_vi {

namespace {

// Answered by the colour getters and setters for a null context; every bit is set, so it reads as
// -1 when taken as a signed long.
const unsigned long kNoColour = static_cast<unsigned long>(-1);
// Answered by the two extra setters for a null context or a negative value. It is the most
// negative int, so it can never equal a stored value, since only values of 0 and above are stored.
const int kBadExtra = static_cast<int>(0x80000000u);

// Allocates one record from CVMem and zeroes it, so every field a creator does not set starts at 0
// or null. Answers null without memory.
template <typename T>
T* NewRecord() {
    T* p = static_cast<T*>(CVMem::Allocate(sizeof(T), __FILE__, __LINE__));
    if (p != nullptr) std::memset(p, 0, sizeof(T));
    return p;
}

tagGDIDC* DC(void* dc) { return static_cast<tagGDIDC*>(dc); }

// Lowers the count of an object a context lets go of; answers whether it
// reached 0 (nothing else holds it).
template <typename T>
bool Release(T* obj) {
    // The count stops at 0 instead of wrapping, so a record whose count is already 0 still reports
    // 0 and is freed by the caller.
    if (obj->refCount > 0) --obj->refCount;
    return obj->refCount == 0;
}

// Same as Release, but for the one-byte nRefCount field of a bitmap.
bool ReleaseBitmap(tagGDIBITMAP* bmp) {
    if (bmp->nRefCount > 0) --bmp->nRefCount;
    return bmp->nRefCount == 0;
}

// Caps at 0xFFFF, the largest value the 16-bit count field holds, so repeated selection cannot
// wrap it back to 0.
template <typename T>
void Raise(T* obj) {
    if (obj->refCount < 0xFFFF) ++obj->refCount;
}

// The clip becomes the whole target with right and bottom exclusive: a 1 x 1 bitmap gives (0, 0,
// 1, 1). With no bitmap the clip is empty.
void SetClipToBitmap(tagGDIDC* dc) {
    dc->clipLeft = 0;
    dc->clipTop = 0;
    dc->clipRight = dc->bitmap != nullptr ? dc->bitmap->nWidth : 0;
    dc->clipBottom = dc->bitmap != nullptr ? dc->bitmap->nHeight : 0;
}

// Frees whatever part of a half-built context exists.
void FreeParts(tagGDIDC* dc) {
    if (dc->pen != nullptr) CVMem::Deallocate(dc->pen);
    if (dc->brush != nullptr) CVMem::Deallocate(dc->brush);
    if (dc->font != nullptr) CVMem::Deallocate(dc->font);
    if (dc->bitmap != nullptr) CVMem::Deallocate(dc->bitmap);
    CVMem::Deallocate(dc);
}

// The zeroed record leaves viewport, current position and clip at 0. The pen takes the text
// colour, the brush the background colour, and the bitmap has bitCount bits per pixel. If any of
// the four parts fails, the whole context fails.
tagGDIDC* NewDC(uint32_t text, uint32_t bk, int32_t charExtra, int32_t rowExtra, int32_t bkMode, unsigned bitCount) {
    tagGDIDC* dc = NewRecord<tagGDIDC>();
    if (dc == nullptr) return nullptr;
    dc->textColour = text;
    dc->bkColour = bk;
    dc->charExtra = charExtra;
    dc->rowExtra = rowExtra;
    dc->bkMode = bkMode;
    dc->rop2 = VR2_DEFAULT;
    dc->smoothMode = VSMOOTH_DEFAULT;
    dc->pen = static_cast<tagGDIPEN*>(GDICreatePen(1, text, VPS_SOLID));
    dc->brush = static_cast<tagGDIBRUSH*>(GDICreateBrush(bk, VBS_SOLID));
    // GDICreateFont refuses a null face, so a non-null face is passed. The font record keeps only
    // the two sizes.
    dc->font = static_cast<tagGDIFONT*>(GDICreateFont(16, 16, 0, 0, reinterpret_cast<const unsigned short*>(u"")));
    dc->bitmap = static_cast<tagGDIBITMAP*>(GDICreateBmpAlpha(1, 1, bitCount, nullptr, nullptr));
    if (dc->pen == nullptr || dc->brush == nullptr || dc->font == nullptr || dc->bitmap == nullptr) {
        FreeParts(dc);
        return nullptr;
    }
    // Set only after the bitmap exists, so the clip covers its 1 x 1 pixel.
    SetClipToBitmap(dc);
    return dc;
}

}  // namespace

// Clears byte 2, then ORs in the value: 0xFF112233 with 0xAA gives 0xFFAA2233, and the alpha byte
// is kept.
void GDISetRValue(unsigned long* colour, unsigned char value) {
    if (colour != nullptr) *colour = (*colour & ~0xFF0000ul) | (static_cast<unsigned long>(value) << 16);
}

void GDISetGValue(unsigned long* colour, unsigned char value) {
    if (colour != nullptr) *colour = (*colour & ~0xFF00ul) | (static_cast<unsigned long>(value) << 8);
}

void GDISetBValue(unsigned long* colour, unsigned char value) {
    if (colour != nullptr) *colour = (*colour & ~0xFFul) | value;
}

void* GDICreatePen(unsigned char width, unsigned long colour, unsigned char style) {
    tagGDIPEN* pen = NewRecord<tagGDIPEN>();
    if (pen == nullptr) return nullptr;
    pen->style = style;
    // The width is one byte; 0 is raised to 1, so a new pen starts at least one pixel wide.
    pen->width = width == 0 ? 1 : width;
    pen->refCount = 1;
    pen->colour = static_cast<uint32_t>(colour);
    return pen;
}

void* GDICreateBrush(unsigned long colour, unsigned short style) {
    tagGDIBRUSH* brush = NewRecord<tagGDIBRUSH>();
    if (brush == nullptr) return nullptr;
    brush->style = style;
    brush->refCount = 1;
    brush->colour = static_cast<uint32_t>(colour);
    return brush;
}

void* GDICreateFont(int width, int height, unsigned long /*weight*/, unsigned long /*flags*/,
                    const unsigned short* face) {
    if (face == nullptr) return nullptr;
    tagGDIFONT* font = NewRecord<tagGDIFONT>();
    if (font == nullptr) return nullptr;
    // The width is fixed first: (0, 12) gives 12 x 12 and (10, 0) gives 10 x 10. For (-5, 0) the
    // width takes the height 0, then the height takes that width, so both are 0.
    if (width < 1) width = height;
    if (height == 0) height = width;
    font->width = width;
    font->height = height;
    font->refCount = 1;
    return font;
}

int GDIDeletePen(void* pen) {
    tagGDIPEN* p = static_cast<tagGDIPEN*>(pen);
    // A count above 1 means a context still holds the pen. A context deleted while holding it
    // frees it once its release reaches 0.
    if (p == nullptr || p->refCount > 1) return 0;
    CVMem::Deallocate(p);
    return 1;
}

int GDIDeleteBrush(void* brush) {
    tagGDIBRUSH* b = static_cast<tagGDIBRUSH*>(brush);
    if (b == nullptr || b->refCount > 1) return 0;
    CVMem::Deallocate(b);
    return 1;
}

int GDIDeleteFont(void* font) {
    tagGDIFONT* f = static_cast<tagGDIFONT*>(font);
    if (f == nullptr || f->refCount > 1) return 0;
    CVMem::Deallocate(f);
    return 1;
}

// Opaque black text on an opaque white background, no character spacing, a row spacing of 2,
// background mode 2 and a 32-bit target.
void* GDICreateDC() { return NewDC(0xFF000000u, 0xFFFFFFFFu, 0, 2, 2, 32); }

void* GDICreateCompatibleDC(void* dc) {
    tagGDIDC* src = DC(dc);
    if (src == nullptr) return nullptr;
    // Copies dc's settings but none of its objects. The new context gets fresh pen, brush, font
    // and bitmap, and the bitmap's bit count follows CVBitmap::m_iColorDepth, not dc's target.
    return NewDC(src->textColour, src->bkColour, src->charExtra, src->rowExtra, src->bkMode,
                 static_cast<unsigned>(CVBitmap::m_iColorDepth));
}

int GDIDeleteDC(void* dc) {
    tagGDIDC* d = DC(dc);
    if (d == nullptr) return 0;
    // Objects still held by a wrapper keep a reference of their own and
    // are freed by it.
    if (d->pen != nullptr && Release(d->pen)) CVMem::Deallocate(d->pen);
    // Example: a brush created by a wrapper (count 1) and selected here (count 2) drops to 1 and
    // survives, while the default brush NewDC made, if still selected, drops to 0 and is freed.
    if (d->brush != nullptr && Release(d->brush)) CVMem::Deallocate(d->brush);
    if (d->font != nullptr && Release(d->font)) CVMem::Deallocate(d->font);
    if (d->bitmap != nullptr && ReleaseBitmap(d->bitmap)) CVMem::Deallocate(d->bitmap);
    CVMem::Deallocate(d);
    return 1;
}

void* GDISelectPen(void* dc, void* pen) {
    tagGDIDC* d = DC(dc);
    if (d == nullptr || pen == nullptr) return nullptr;
    tagGDIPEN* old = d->pen;
    // The new object is raised before the old one is lowered, so reselecting the current pen
    // leaves its count unchanged and it never passes through 0. The old pen is only lowered, never
    // freed here; the returned pointer is how the caller keeps hold of it.
    Raise(static_cast<tagGDIPEN*>(pen));
    if (old != nullptr) Release(old);
    d->pen = static_cast<tagGDIPEN*>(pen);
    return old;
}

void* GDISelectBrush(void* dc, void* brush) {
    tagGDIDC* d = DC(dc);
    if (d == nullptr || brush == nullptr) return nullptr;
    tagGDIBRUSH* old = d->brush;
    Raise(static_cast<tagGDIBRUSH*>(brush));
    if (old != nullptr) Release(old);
    d->brush = static_cast<tagGDIBRUSH*>(brush);
    return old;
}

void* GDISelectFont(void* dc, void* font) {
    tagGDIDC* d = DC(dc);
    if (d == nullptr || font == nullptr) return nullptr;
    tagGDIFONT* old = d->font;
    Raise(static_cast<tagGDIFONT*>(font));
    if (old != nullptr) Release(old);
    d->font = static_cast<tagGDIFONT*>(font);
    return old;
}

void* GDISelectBitmap(void* dc, void* bmp) {
    tagGDIDC* d = DC(dc);
    tagGDIBITMAP* b = static_cast<tagGDIBITMAP*>(bmp);
    if (d == nullptr || b == nullptr) return nullptr;
    tagGDIBITMAP* old = d->bitmap;
    // A bitmap of another bit count is refused before any count changes. It answers null just as a
    // null argument does, so the caller cannot tell the two apart.
    if (old != nullptr && old->nBitCount != b->nBitCount) return nullptr;
    // One-byte count, capped at 0xFF.
    if (b->nRefCount < 0xFF) ++b->nRefCount;
    if (old != nullptr) ReleaseBitmap(old);
    d->bitmap = b;
    // Any clip set for the old bitmap is dropped in favour of the whole new one.
    SetClipToBitmap(d);
    return old;
}

// The getters hand out the pointer without raising its count.
void* GDIGetCurrentPen(void* dc) { return dc != nullptr ? DC(dc)->pen : nullptr; }
void* GDIGetCurrentBrush(void* dc) { return dc != nullptr ? DC(dc)->brush : nullptr; }
void* GDIGetCurrentFont(void* dc) { return dc != nullptr ? DC(dc)->font : nullptr; }
void* GDIGetCurrentBitmap(void* dc) { return dc != nullptr ? DC(dc)->bitmap : nullptr; }

void* GDISelectStockObject(void* dc, int index) {
    tagGDIDC* d = DC(dc);
    // The returned record is a fresh copy carrying the old colour, style and count. The current
    // object itself is changed in place, so every holder of it sees the change. Example: index 2
    // returns a copy of the old brush and turns the current brush 0xFF848284.
    if (d == nullptr || index < 0 || index > 8) return nullptr;
    if (index <= 5) {
        tagGDIBRUSH* cur = d->brush;
        if (cur == nullptr) return nullptr;
        tagGDIBRUSH* copy = NewRecord<tagGDIBRUSH>();
        if (copy == nullptr) return nullptr;
        *copy = *cur;
        static const uint32_t kBrushColours[5] = {0xFFFFFFFFu, 0xFFC6C3C6u, 0xFF848284u, 0xFF424142u, 0xFF000000u};
        // Index 5 keeps the brush colour and only switches the style to null.
        if (index < 5)
            cur->colour = kBrushColours[index];
        else
            cur->style = VBS_NULL;
        return copy;
    }
    tagGDIPEN* cur = d->pen;
    if (cur == nullptr) return nullptr;
    tagGDIPEN* copy = NewRecord<tagGDIPEN>();
    if (copy == nullptr) return nullptr;
    *copy = *cur;
    // Index 8 keeps the pen colour and only switches the style to VPS_NULL.
    if (index == 6)
        cur->colour = 0xFFFFFFFFu;
    else if (index == 7)
        cur->colour = 0xFF000000u;
    else
        cur->style = VPS_NULL;
    return copy;
}

unsigned long GDISetTextColor(void* dc, unsigned long colour) {
    if (dc == nullptr) return kNoColour;
    unsigned long old = DC(dc)->textColour;
    DC(dc)->textColour = static_cast<uint32_t>(colour);
    return old;
}

unsigned long GDISetBkColor(void* dc, unsigned long colour) {
    if (dc == nullptr) return kNoColour;
    unsigned long old = DC(dc)->bkColour;
    DC(dc)->bkColour = static_cast<uint32_t>(colour);
    return old;
}

unsigned long GDIGetTextColor(void* dc) { return dc != nullptr ? DC(dc)->textColour : kNoColour; }
unsigned long GDIGetBkColor(void* dc) { return dc != nullptr ? DC(dc)->bkColour : kNoColour; }

int GDISetTextCharacterExtra(void* dc, int extra) {
    // A negative extra is refused and the stored value is left as it was.
    if (dc == nullptr || extra < 0) return kBadExtra;
    int old = DC(dc)->charExtra;
    DC(dc)->charExtra = extra;
    return old;
}

int GDISetTextRowExtra(void* dc, int extra) {
    if (dc == nullptr || extra < 0) return kBadExtra;
    int old = DC(dc)->rowExtra;
    DC(dc)->rowExtra = extra;
    return old;
}

int GDISetBkMode(void* dc, int mode) {
    if (dc == nullptr) return -1;
    int old = DC(dc)->bkMode;
    DC(dc)->bkMode = mode;
    return old;
}

int GDIGetBkMode(void* dc) { return dc != nullptr ? DC(dc)->bkMode : -1; }

int GDISetROP2(void* dc, EVR2Mode mode) {
    if (dc == nullptr) return -1;
    int old = DC(dc)->rop2;
    DC(dc)->rop2 = mode;
    return old;
}

int GDISetSmoothMode(void* dc, EVSmoothMode mode) {
    if (dc == nullptr) return -1;
    int old = DC(dc)->smoothMode;
    DC(dc)->smoothMode = mode;
    return old;
}

int GDISetPenStyle(void* pen, int style) {
    tagGDIPEN* p = static_cast<tagGDIPEN*>(pen);
    if (p == nullptr) return 0;
    int old = p->style;
    // Stored in one byte; a style outside 0 to 255 keeps only its low 8 bits.
    p->style = static_cast<uint8_t>(style);
    return old;
}

unsigned long GDISetPenColor(void* pen, unsigned long colour) {
    tagGDIPEN* p = static_cast<tagGDIPEN*>(pen);
    if (p == nullptr) return 0;
    unsigned long old = p->colour;
    p->colour = static_cast<uint32_t>(colour);
    return old;
}

int GDISetPenWidth(void* pen, int width) {
    tagGDIPEN* p = static_cast<tagGDIPEN*>(pen);
    if (p == nullptr) return 0;
    int old = p->width;
    // Stored in one byte, so 300 becomes 44. Unlike GDICreatePen, a width of 0 is stored as given.
    p->width = static_cast<uint8_t>(width);
    return old;
}

int GDIGetPenWidth(void* pen) { return pen != nullptr ? static_cast<tagGDIPEN*>(pen)->width : 0; }

int GDISetBrushStyle(void* brush, int style) {
    tagGDIBRUSH* b = static_cast<tagGDIBRUSH*>(brush);
    if (b == nullptr) return 0;
    int old = b->style;
    // Stored in 16 bits; only the low 16 bits of style are kept.
    b->style = static_cast<uint16_t>(style);
    return old;
}

unsigned long GDISetBrushColor(void* brush, unsigned long colour) {
    tagGDIBRUSH* b = static_cast<tagGDIBRUSH*>(brush);
    if (b == nullptr) return 0;
    unsigned long old = b->colour;
    b->colour = static_cast<uint32_t>(colour);
    return old;
}

CVPoint GDISetViewportOrg(void* dc, long x, long y) {
    if (dc == nullptr) return CVPoint(0, 0);
    CVPoint old(DC(dc)->viewportX, DC(dc)->viewportY);
    DC(dc)->viewportX = static_cast<int32_t>(x);
    DC(dc)->viewportY = static_cast<int32_t>(y);
    return old;
}

CVPoint GDIOffsetViewportOrg(void* dc, long dx, long dy) {
    if (dc == nullptr) return CVPoint(0, 0);
    CVPoint old(DC(dc)->viewportX, DC(dc)->viewportY);
    // Added as unsigned 32-bit values, so an origin pushed past the int32 range wraps instead of
    // overflowing a signed int: 0x7FFFFFFF plus 1 gives the bit pattern 0x80000000.
    DC(dc)->viewportX = static_cast<int32_t>(static_cast<uint32_t>(DC(dc)->viewportX) + static_cast<uint32_t>(dx));
    DC(dc)->viewportY = static_cast<int32_t>(static_cast<uint32_t>(DC(dc)->viewportY) + static_cast<uint32_t>(dy));
    return old;
}

CVPoint GDIGetCurrentPosition(void* dc) {
    if (dc == nullptr) return CVPoint(-1, -1);
    return CVPoint(DC(dc)->curX, DC(dc)->curY);
}

CVPoint GDIMoveTo(void* dc, int x, int y) {
    if (dc == nullptr) return CVPoint(-1, -1);
    CVPoint old(DC(dc)->curX, DC(dc)->curY);
    DC(dc)->curX = x;
    DC(dc)->curY = y;
    return old;
}

CVPoint GDIMoveTo(void* dc, CVPoint p) { return GDIMoveTo(dc, p.x, p.y); }

}  // namespace _tamsu_vi
