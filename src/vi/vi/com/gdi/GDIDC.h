// Drawing contexts and drawing objects of the software 2D drawing.
//
// A context holds the current pen, brush, font and target bitmap with the
// colours, text spacing, viewport origin, current position and clip
// rectangle. The functions work on untyped handles; the wrapper classes of
// VGDIObject.h and VDC.h hold one handle each and are what the map view uses.
//
// Lifetime: every object starts with a reference count of 1. Selecting an
// object into a context raises its count and lowers the count of the object
// it replaces; GDIDelete... refuses an object whose count is above 1. When a
// context is deleted it lowers the count of each object it holds and frees
// the ones that reach 0, so an object owned by a wrapper and selected into a
// context is freed exactly once whichever of the two goes first.
#ifndef VI_COM_GDI_GDIDC_H
#define VI_COM_GDI_GDIDC_H

#include <cstdint>

#include "com/gdi/GDIBitmap.h"
#include "vos/VGeometry.h"

namespace _tamsu_vi {

// Pen styles.
const unsigned char VPS_SOLID = 0;
const unsigned char VPS_DOT = 2;
const unsigned char VPS_NULL = 5;
// Brush styles.
const unsigned short VBS_SOLID = 0;
const unsigned short VBS_NULL = 1;

struct tagGDIPEN {
    uint8_t style;
    uint8_t width;
    uint16_t refCount;
    uint32_t colour;
};

struct tagGDIBRUSH {
    uint16_t style;
    uint16_t refCount;
    uint32_t colour;
};

struct tagGDIFONT {
    int32_t width;
    int32_t height;
    uint16_t refCount;
};

struct tagGDIDC {
    uint32_t textColour;
    uint32_t bkColour;
    int32_t charExtra;
    int32_t rowExtra;
    tagGDIPEN* pen;
    tagGDIBRUSH* brush;
    tagGDIFONT* font;
    tagGDIBITMAP* bitmap;  // the target
    int32_t viewportX;
    int32_t viewportY;
    int32_t bkMode;
    int32_t curX;
    int32_t curY;
    int32_t rop2;
    int32_t clipLeft;  // right and bottom exclusive
    int32_t clipTop;
    int32_t clipRight;
    int32_t clipBottom;
    int32_t smoothMode;
};

static_assert(sizeof(tagGDIPEN) == 8 && sizeof(tagGDIBRUSH) == 8 && sizeof(tagGDIFONT) == 12,
              "drawing object records keep their layout");
static_assert(sizeof(void*) != 4 || sizeof(tagGDIDC) == 76, "context record keeps its 32-bit layout");

enum EVR2Mode { VR2_DEFAULT = 1 };
enum EVSmoothMode { VSMOOTH_NONE = 0, VSMOOTH_DEFAULT = 1 };

// Replace byte 2 (red), 1 (green) or 0 (blue) of a colour in place.
void GDISetRValue(unsigned long* colour, unsigned char value);
void GDISetGValue(unsigned long* colour, unsigned char value);
void GDISetBValue(unsigned long* colour, unsigned char value);

// New objects (count 1); null without memory. A pen width of 0 becomes 1.
void* GDICreatePen(unsigned char width, unsigned long colour, unsigned char style);
void* GDICreateBrush(unsigned long colour, unsigned short style);
// Null when face is null; a width below 1 takes the height, a height of 0
// the width. The face and the two flag words are not kept.
void* GDICreateFont(int width, int height, unsigned long weight, unsigned long flags, const unsigned short* face);
// Free and answer 1; 0 for null or a count above 1.
int GDIDeletePen(void* pen);
int GDIDeleteBrush(void* brush);
int GDIDeleteFont(void* font);

// A context with a solid black pen of width 1, a solid white brush, a
// 16 x 16 font and a 1 x 1 32-bit bitmap. Null without memory.
void* GDICreateDC();
// A context with dc's colours, extras and background mode, a pen in its text
// colour, a brush in its background colour and a 1 x 1 bitmap of
// CVBitmap::m_iColorDepth bits. Null for null.
void* GDICreateCompatibleDC(void* dc);
// Lowers the count of each object the context holds, frees those at 0, then
// the context. 1, or 0 for null.
int GDIDeleteDC(void* dc);

// Install obj and answer the object it replaces; null when either argument
// is null. A bitmap must have the current target's bit count; the clip
// rectangle becomes the whole new bitmap.
void* GDISelectPen(void* dc, void* pen);
void* GDISelectBrush(void* dc, void* brush);
void* GDISelectFont(void* dc, void* font);
void* GDISelectBitmap(void* dc, void* bmp);
void* GDIGetCurrentPen(void* dc);
void* GDIGetCurrentBrush(void* dc);
void* GDIGetCurrentFont(void* dc);
void* GDIGetCurrentBitmap(void* dc);

// A new object with the settings and count of the current brush (0 to 5) or
// pen (6 to 8), after which the current one is changed in place (white,
// light grey, grey, dark grey, black brush, null brush; white, black, null
// pen). Null for a null context or an index above 8.
void* GDISelectStockObject(void* dc, int index);

// Set and answer the previous value; -1 for a null context.
unsigned long GDISetTextColor(void* dc, unsigned long colour);
unsigned long GDISetBkColor(void* dc, unsigned long colour);
unsigned long GDIGetTextColor(void* dc);
unsigned long GDIGetBkColor(void* dc);
// Set and answer the previous value; 0x80000000 for a null context or a
// negative value (which is not stored).
int GDISetTextCharacterExtra(void* dc, int extra);
int GDISetTextRowExtra(void* dc, int extra);
// Set and answer the previous mode; -1 for a null context.
int GDISetBkMode(void* dc, int mode);
int GDIGetBkMode(void* dc);
int GDISetROP2(void* dc, EVR2Mode mode);
int GDISetSmoothMode(void* dc, EVSmoothMode mode);

// Change one field of the object and answer its previous value (0 for a
// null object).
int GDISetPenStyle(void* pen, int style);
unsigned long GDISetPenColor(void* pen, unsigned long colour);
int GDISetPenWidth(void* pen, int width);
int GDIGetPenWidth(void* pen);
int GDISetBrushStyle(void* brush, int style);
unsigned long GDISetBrushColor(void* brush, unsigned long colour);

// Set or shift the viewport origin; answer the previous origin, (0, 0) for a
// null context.
CVPoint GDISetViewportOrg(void* dc, long x, long y);
CVPoint GDIOffsetViewportOrg(void* dc, long dx, long dy);
// The current position; (-1, -1) for a null context.
CVPoint GDIGetCurrentPosition(void* dc);
// Set the current position and answer the previous one; (-1, -1) for null.
CVPoint GDIMoveTo(void* dc, int x, int y);
CVPoint GDIMoveTo(void* dc, CVPoint p);

}  // namespace _tamsu_vi

#endif  // VI_COM_GDI_GDIDC_H
