// Wrappers of the drawing objects: each holds one handle and whether it
// owns it (made by the wrapper) or merely has it attached. Owned handles are
// deleted with the wrapper. Deleting an owned object that is still selected
// into a context is refused by the drawing layer; the wrapper then gives up
// its own reference and lets the context free the object when it lets go.
#ifndef VI_COM_GDI_VGDIOBJECT_H
#define VI_COM_GDI_VGDIOBJECT_H

#include <cstdint>

#include "com/gdi/GDIBitmap.h"
#include "vos/VGeometry.h"

namespace _tamsu_vi {

// Pen settings as CreatePenIndirect takes and GetPenParam gives them.
struct _VPen {
    int32_t style;
    int32_t width;
    uint32_t colour;
};

// Font settings of CreateFontIndirect.
struct _VFont {
    int32_t width;
    int32_t height;
    uint32_t weight;
    uint32_t flags;
    const unsigned short* face;
};

class CVPen {
public:
    CVPen();
    virtual ~CVPen();
    CVPen(const CVPen&) = delete;
    CVPen& operator=(const CVPen&) = delete;

    // Make a pen after deleting any held one; 1, or 0 without memory.
    int CreatePen(int style, unsigned char width, unsigned long colour);
    // Width 1, colour 0, style null.
    int CreateNullPen();
    int CreatePenIndirect(_VPen* pen);
    // The held pen's settings; 0 without a pen or for null.
    int GetPenParam(_VPen* pen);
    // Deletes an owned pen (1 when freed); an attached one is left alone (0).
    int DeletePen();
    // Holds handle as not owned; only when nothing is held and it is not null.
    int Attach(void* handle);
    // Hands back an attached handle and holds nothing; null for an owned one.
    void* Detach();
    void* GetHandle() const { return m_hHandle; }

private:
    void* m_hHandle;  // tagGDIPEN, or null
    int m_bOwner;     // set when the wrapper made the pen
};

class CVBrush {
public:
    CVBrush();
    virtual ~CVBrush();
    CVBrush(const CVBrush&) = delete;
    CVBrush& operator=(const CVBrush&) = delete;

    int CreateSolidBrush(unsigned long colour);
    // Colour 0, style null.
    int CreateNullBrush();
    int DeleteBrush();
    int Attach(void* handle);
    void* Detach();
    void* GetHandle() const { return m_hHandle; }

private:
    void* m_hHandle;
    int m_bOwner;
};

class CVFont {
public:
    CVFont();
    virtual ~CVFont();
    CVFont(const CVFont&) = delete;
    CVFont& operator=(const CVFont&) = delete;

    // Refused (0) while a font is held.
    int CreateFont(int width, int height, unsigned long weight, unsigned long flags, const unsigned short* face);
    // Deletes a held font first.
    int CreateFontIndirect(_VFont* font);
    int DeleteFont();
    int Attach(void* handle);
    void* Detach();
    void* GetHandle() const { return m_hHandle; }

private:
    void* m_hHandle;
    int m_bOwner;
};

class CVBitmap {
public:
    CVBitmap();
    virtual ~CVBitmap();
    CVBitmap(const CVBitmap&) = delete;
    CVBitmap& operator=(const CVBitmap&) = delete;

    // The creators refuse (0) while a bitmap is held.
    // A 32-bit bitmap with pixels copied from bits, or zero.
    int CreateBitmap(int w, int h, int planes, int bitCount, void* bits);
    // A bitmap over the caller's pixel buffer (refused without one).
    int CreateAttachBitmap(int w, int h, int bitCount, void* bits);
    // A zeroed 32-bit bitmap of the size.
    int CreateCompatibleBitmap(CVSize& size);
    // A bitmap file: the device-independent bitmap after the 14-byte file
    // header. "BM" files must hold 32 bits per pixel, "BE" files are refused,
    // other files are read as they are. 0 when nothing was loaded or a bitmap
    // is already held.
    int LoadBitmap(const unsigned short* path);
    // The same from memory (no signature check); data that is shorter than
    // its header says is refused.
    int LoadBitmap(unsigned char* data, int length);
    // A PNG from memory or from a file.
    int LoadPng(unsigned char* data, int length);
    int LoadPng(const unsigned short* path);
    // Width and height; (0, 0) without a bitmap.
    CVSize GetBitmapSize() const;
    void* GetBits() const;
    tagVBITMAPINFO* GetBitmapInfo() const;
    int DeleteBitmap();
    int Attach(void* handle);
    void* Detach();
    void* GetHandle() const { return m_hHandle; }

    // Bits per pixel of the bitmaps compatible contexts and PNG conversion
    // make.
    static int m_iColorDepth;

private:
    int HoldLoaded(void* bmp);

    void* m_hHandle;  // tagGDIBITMAP, or null
    int m_bOwner;
};

}  // namespace _tamsu_vi

#endif  // VI_COM_GDI_VGDIOBJECT_H
