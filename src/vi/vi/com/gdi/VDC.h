// Drawing context wrapper: the map view's layers draw into a CVDC with a
// CVBitmap selected, and a control that renders without GL copies each
// frame from it. Every operation forwards to the GDI... functions; text is
// not rendered by this layer (the text operations draw nothing).
#ifndef VI_COM_GDI_VDC_H
#define VI_COM_GDI_VDC_H

#include "com/gdi/GDIBitmap.h"
#include "com/gdi/GDIDC.h"
#include "com/gdi/VGDIObject.h"
#include "vos/VGeometry.h"

namespace _tamsu_vi {

class CVDC {
public:
    CVDC();
    virtual ~CVDC();
    CVDC(const CVDC&) = delete;
    CVDC& operator=(const CVDC&) = delete;

    // A new context (GDICreateDC); refused (0) while one is held.
    int CreateDC();
    // Deletes an owned context (its result); 0 for an attached one, which
    // stays held; 1 when nothing is held.
    int DeleteDC();
    int Attach(void* handle);
    void* Detach();
    void* GetHandle() const { return m_hHandle; }
    int IsValid() const { return m_hHandle != nullptr ? 1 : 0; }

    // Select the wrapper's object and answer the handle it replaced (null on
    // failure). A bitmap handed back this way that nothing else holds is
    // freed with GDIDeleteBitmap.
    void* SelectObject(CVPen* pen);
    void* SelectObject(CVBrush* brush);
    void* SelectObject(CVFont* font);
    void* SelectObject(CVBitmap* bitmap);
    void* GetCurrentPen() const;
    void* GetCurrentBrush() const;
    void* GetCurrentFont() const;
    void* GetCurrentBitmap() const;

    unsigned long SetTextColor(unsigned long colour);
    unsigned long SetBkColor(unsigned long colour);
    unsigned long GetTextColor() const;
    unsigned long GetBkColor() const;
    int SetTextCharacterExtra(int extra);
    int SetTextRowExtra(int extra);
    int SetBkMode(int mode);
    int GetBkMode() const;
    int SetROP2(EVR2Mode mode);
    int SetSmoothMode(EVSmoothMode mode);
    CVPoint SetViewportOrg(long x, long y);
    CVPoint OffsetViewportOrg(long dx, long dy);
    CVPoint GetCurrentPosition() const;

    CVPoint MoveTo(int x, int y);
    CVPoint MoveTo(CVPoint p);
    int LineTo(int x, int y, unsigned char alpha = 255);
    int Polyline(_VPoint* pts, int n, unsigned char alpha = 255);
    int Polygon(_VPoint* pts, int n, unsigned char alpha = 255);
    // The four corners as a polygon.
    int Rectangle(CVPoint topLeft, CVPoint bottomRight, unsigned char alpha = 255);
    int Rectangle(CVPoint topLeft, CVSize size, unsigned char alpha = 255);
    int Rectangle(int x, int y, int w, int h, unsigned char alpha = 255);
    int Rectangle(const CVRect& r, unsigned char alpha = 255);
    int Ellipse(int left, int top, int right, int bottom, int alpha = 255);

    int BitBlt(int x, int y, int w, int h, CVDC* src, int sx, int sy, unsigned long rop);
    int BitBlt(int x, int y, int w, int h, CVBitmap* src, int sx, int sy, unsigned long rop);
    int StretchBlt(int x, int y, int w, int h, CVDC* src, int sx, int sy, int sw, int sh, unsigned long rop);
    int StretchBlt(int x, int y, int w, int h, CVBitmap* src, int sx, int sy, int sw, int sh, unsigned long rop);
    int AlphaRotateBltPng(int cx, int cy, CVBitmap* src, short angle, unsigned char alpha);
    // Copies raw pixel rows described by info.
    int SetDIBitsToDevice(int x, int y, int w, int h, int sx, int sy, const void* bits, const tagVBITMAPINFO* info);
    // Fills the rectangle with colour; the background colour stays.
    int EraseBackgrond(CVRect& r, unsigned long colour);

    // Text is drawn elsewhere: these draw nothing.
    int DrawText(const unsigned short* text, int length, CVRect& r, unsigned int format);
    // DrawText at the rectangle and one pixel to the right.
    int DrawTextFat(const unsigned short* text, int length, CVRect& r, unsigned int format);
    CVSize GetTextExtent(const unsigned short* text, int length) const;

private:
    void* m_hHandle;  // tagGDIDC, or null
    int m_bOwner;     // set when the wrapper made the context
};

}  // namespace _tamsu_vi

#endif  // VI_COM_GDI_VDC_H
