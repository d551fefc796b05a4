// Drawing context wrapper.
#include "com/gdi/VDC.h"

#include "com/gdi/GDILine.h"
#include "com/gdi/GDIPolygon.h"

namespace _tamsu_vi {

// Starts with no handle and no ownership.
CVDC::CVDC() : m_hHandle(nullptr), m_bOwner(0) {}

// Deletes only a handle this wrapper created. An attached one is left to its owner, since DeleteDC
// refuses it.
CVDC::~CVDC() { DeleteDC(); }

// Refuses with 0 while any handle, created or attached, is held. The wrapper owns the handle only
// when GDICreateDC gave one.
int CVDC::CreateDC() {
    if (m_hHandle != nullptr) return 0;
    m_hHandle = GDICreateDC();
    m_bOwner = m_hHandle != nullptr ? 1 : 0;
    return m_hHandle != nullptr ? 1 : 0;
}

// Answers 1 when nothing is held. An attached handle is not deleted: it answers 0 and the handle
// stays, to be taken back with Detach. An owned handle is deleted, the wrapper is emptied and
// GDIDeleteDC's answer is returned.
int CVDC::DeleteDC() {
    if (m_hHandle == nullptr) return 1;
    if (!m_bOwner) return 0;
    int result = GDIDeleteDC(m_hHandle);
    m_hHandle = nullptr;
    m_bOwner = 0;
    return result;
}

// Works only on an empty wrapper. The handle is not owned, so the destructor leaves it alone.
int CVDC::Attach(void* handle) {
    if (m_hHandle != nullptr || handle == nullptr) return 0;
    m_hHandle = handle;
    m_bOwner = 0;
    return 1;
}

// Gives back only attached handles. For an owned handle it answers null and keeps it, so ownership
// never leaves through here.
void* CVDC::Detach() {
    if (m_hHandle == nullptr || m_bOwner) return nullptr;
    void* h = m_hHandle;
    m_hHandle = nullptr;
    return h;
}

// Each SelectObject answers null for a null object without reaching the context. Otherwise it
// passes the object's handle and returns whatever the GDI call answers.
void* CVDC::SelectObject(CVPen* pen) { return pen != nullptr ? GDISelectPen(m_hHandle, pen->GetHandle()) : nullptr; }

void* CVDC::SelectObject(CVBrush* brush) {
    return brush != nullptr ? GDISelectBrush(m_hHandle, brush->GetHandle()) : nullptr;
}

void* CVDC::SelectObject(CVFont* font) {
    return font != nullptr ? GDISelectFont(m_hHandle, font->GetHandle()) : nullptr;
}

void* CVDC::SelectObject(CVBitmap* bitmap) {
    return bitmap != nullptr ? GDISelectBitmap(m_hHandle, bitmap->GetHandle()) : nullptr;
}

// These accessors and the setters below pass m_hHandle on as it is, null included.
void* CVDC::GetCurrentPen() const { return GDIGetCurrentPen(m_hHandle); }
void* CVDC::GetCurrentBrush() const { return GDIGetCurrentBrush(m_hHandle); }
void* CVDC::GetCurrentFont() const { return GDIGetCurrentFont(m_hHandle); }
void* CVDC::GetCurrentBitmap() const { return GDIGetCurrentBitmap(m_hHandle); }

unsigned long CVDC::SetTextColor(unsigned long colour) { return GDISetTextColor(m_hHandle, colour); }
unsigned long CVDC::SetBkColor(unsigned long colour) { return GDISetBkColor(m_hHandle, colour); }
unsigned long CVDC::GetTextColor() const { return GDIGetTextColor(m_hHandle); }
unsigned long CVDC::GetBkColor() const { return GDIGetBkColor(m_hHandle); }
int CVDC::SetTextCharacterExtra(int extra) { return GDISetTextCharacterExtra(m_hHandle, extra); }
int CVDC::SetTextRowExtra(int extra) { return GDISetTextRowExtra(m_hHandle, extra); }
int CVDC::SetBkMode(int mode) { return GDISetBkMode(m_hHandle, mode); }
int CVDC::GetBkMode() const { return GDIGetBkMode(m_hHandle); }
int CVDC::SetROP2(EVR2Mode mode) { return GDISetROP2(m_hHandle, mode); }
int CVDC::SetSmoothMode(EVSmoothMode mode) { return GDISetSmoothMode(m_hHandle, mode); }
CVPoint CVDC::SetViewportOrg(long x, long y) { return GDISetViewportOrg(m_hHandle, x, y); }
CVPoint CVDC::OffsetViewportOrg(long dx, long dy) { return GDIOffsetViewportOrg(m_hHandle, dx, dy); }
CVPoint CVDC::GetCurrentPosition() const { return GDIGetCurrentPosition(m_hHandle); }

CVPoint CVDC::MoveTo(int x, int y) { return GDIMoveTo(m_hHandle, x, y); }
CVPoint CVDC::MoveTo(CVPoint p) { return GDIMoveTo(m_hHandle, p); }
int CVDC::LineTo(int x, int y, unsigned char alpha) { return GDILineTo(m_hHandle, x, y, alpha); }
int CVDC::Polyline(_VPoint* pts, int n, unsigned char alpha) { return GDIPolyline(m_hHandle, pts, n, alpha); }
int CVDC::Polygon(_VPoint* pts, int n, unsigned char alpha) { return GDIPolygon(m_hHandle, pts, n, alpha); }

// Corners go top-left, top-right, bottom-right, bottom-left in pixel coordinates. GDIPolygon
// closes the ring, fills it with the brush and outlines it with the pen.
int CVDC::Rectangle(CVPoint topLeft, CVPoint bottomRight, unsigned char alpha) {
    _VPoint corners[4];
    corners[0].x = topLeft.x;
    corners[0].y = topLeft.y;
    corners[1].x = bottomRight.x;
    corners[1].y = topLeft.y;
    corners[2].x = bottomRight.x;
    corners[2].y = bottomRight.y;
    corners[3].x = topLeft.x;
    corners[3].y = bottomRight.y;
    return GDIPolygon(m_hHandle, corners, 4, alpha);
}

// The size is added to the corner: (10, 20) with size (30, 40) gives (40, 60).
int CVDC::Rectangle(CVPoint topLeft, CVSize size, unsigned char alpha) {
    return Rectangle(topLeft, CVPoint(topLeft.x + size.cx, topLeft.y + size.cy), alpha);
}

// Builds the same two corners from x, y, width and height.
int CVDC::Rectangle(int x, int y, int w, int h, unsigned char alpha) {
    return Rectangle(CVPoint(x, y), CVPoint(x + w, y + h), alpha);
}

// Uses the rectangle's edges as the two corners.
int CVDC::Rectangle(const CVRect& r, unsigned char alpha) {
    return Rectangle(CVPoint(r.left, r.top), CVPoint(r.right, r.bottom), alpha);
}

// alpha stays an int here and is narrowed inside GDIEllipse.
int CVDC::Ellipse(int left, int top, int right, int bottom, int alpha) {
    return GDIEllipse(m_hHandle, left, top, right, bottom, alpha);
}

// A null source answers 0 before anything is drawn; otherwise the source context's handle is
// passed.
int CVDC::BitBlt(int x, int y, int w, int h, CVDC* src, int sx, int sy, unsigned long rop) {
    if (src == nullptr) return 0;
    return GDIBitBlt(m_hHandle, x, y, w, h, src->GetHandle(), sx, sy, rop);
}

// The bitmap's handle is cast to tagGDIBITMAP*, which picks the bitmap overload of GDIBitBlt.
int CVDC::BitBlt(int x, int y, int w, int h, CVBitmap* src, int sx, int sy, unsigned long rop) {
    if (src == nullptr) return 0;
    return GDIBitBlt(m_hHandle, x, y, w, h, static_cast<tagGDIBITMAP*>(src->GetHandle()), sx, sy, rop);
}

// Follows the same null rule as BitBlt, with the source size sw, sh passed on.
int CVDC::StretchBlt(int x, int y, int w, int h, CVDC* src, int sx, int sy, int sw, int sh, unsigned long rop) {
    if (src == nullptr) return 0;
    return GDIStretchBlt(m_hHandle, x, y, w, h, src->GetHandle(), sx, sy, sw, sh, rop);
}

int CVDC::StretchBlt(int x, int y, int w, int h, CVBitmap* src, int sx, int sy, int sw, int sh, unsigned long rop) {
    if (src == nullptr) return 0;
    return GDIStretchBlt(m_hHandle, x, y, w, h, static_cast<tagGDIBITMAP*>(src->GetHandle()), sx, sy, sw, sh, rop);
}

// A null bitmap answers 0; angle and alpha go through unchanged.
int CVDC::AlphaRotateBltPng(int cx, int cy, CVBitmap* src, short angle, unsigned char alpha) {
    if (src == nullptr) return 0;
    return GDIAlphaRotateBltPng(m_hHandle, cx, cy, static_cast<tagGDIBITMAP*>(src->GetHandle()), angle, alpha);
}

// The raw bits and their description go to the GDIBitBlt overload that takes them.
int CVDC::SetDIBitsToDevice(int x, int y, int w, int h, int sx, int sy, const void* bits, const tagVBITMAPINFO* info) {
    return GDIBitBlt(m_hHandle, x, y, w, h, sx, sy, bits, info);
}

// Passes the rectangle's four edges and the colour to GDISetRectColor.
int CVDC::EraseBackgrond(CVRect& r, unsigned long colour) {
    return GDISetRectColor(m_hHandle, r.left, r.top, r.right, r.bottom, colour);
}

int CVDC::DrawText(const unsigned short* /*text*/, int /*length*/, CVRect& /*r*/, unsigned int /*format*/) { return 0; }

int CVDC::DrawTextFat(const unsigned short* text, int length, CVRect& r, unsigned int format) {
    DrawText(text, length, r, format);
    CVRect shifted(r.left + 1, r.top, r.right + 1, r.bottom);
    return DrawText(text, length, shifted, format);
}

CVSize CVDC::GetTextExtent(const unsigned short* /*text*/, int /*length*/) const { return CVSize(0, 0); }

}  // namespace _tamsu_vi
