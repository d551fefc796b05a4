// Pen, brush, font and bitmap wrappers.
#include "com/gdi/VGDIObject.h"

#include <cstring>

#include "com/gdi/GDIDC.h"
#include "com/gdi/GDIImage.h"
#include "vos/VFile.h"
#include "vos/VMem.h"
#include "vos/VString.h"

namespace _tamsu_vi {

int CVBitmap::m_iColorDepth = 32;

namespace {

// Size of the bitmap file header in front of the device-independent bitmap.
const int kFileHeaderSize = 14;
// Files larger than this are not images the engine draws.
const long kMaxImageFile = 256L * 1024 * 1024;

// Lets go of an owned handle: the delete function frees it unless it is
// still selected somewhere; then the wrapper's reference is given up and
// the context that holds the object frees it.
template <typename Rec>
int DropOwned(void*& handle, int& owner, int (*remove)(void*), uint16_t Rec::*count) {
    // An empty wrapper, or one holding an attached handle, answers 0 and changes nothing, so an
    // attached handle stays held and is never deleted here.
    if (handle == nullptr || !owner) return 0;
    // remove answers nonzero only when it freed the object; zero means a context still has it
    // selected.
    int freed = remove(handle);
    if (!freed) {
        Rec* rec = static_cast<Rec*>(handle);
        // Only the wrapper's own reference is given up, so the context's release frees the object.
        // The guard keeps the 16-bit count from wrapping from 0 to 65535.
        if (rec->*count > 0) --(rec->*count);
    }
    // The handle is forgotten whether or not it was freed, so the destructor never deletes it a
    // second time.
    handle = nullptr;
    owner = 0;
    return freed;
}

int AttachHandle(void*& held, int& owner, void* handle) {
    // Refused while anything is held, owned or attached, so an owned handle is never overwritten
    // without being deleted. A null handle is refused too.
    if (held != nullptr || handle == nullptr) return 0;
    held = handle;
    owner = 0;
    return 1;
}

void* DetachHandle(void*& held, int& owner) {
    // An owned handle is not handed out; the wrapper keeps it and remains the one to delete it.
    if (held == nullptr || owner) return nullptr;
    void* h = held;
    held = nullptr;
    return h;
}

// Reads a whole file into a CVMem block; null when it cannot be read.
unsigned char* ReadFile(const unsigned short* path, int* length) {
    // On every failure *length is left as the caller set it.
    if (path == nullptr) return nullptr;
    CVFile file;
    if (!file.Open(CVString(path), 1)) return nullptr;
    long len = file.GetLength();
    // Empty files and files over 256 MiB are refused; the cap also keeps the length within int for
    // *length.
    if (len <= 0 || len > kMaxImageFile) return nullptr;
    unsigned char* data =
        static_cast<unsigned char*>(CVMem::Allocate(static_cast<unsigned long>(len), __FILE__, __LINE__));
    if (data == nullptr) return nullptr;
    // A short read frees the block, so the caller never gets partial data.
    if (file.Read(data, static_cast<unsigned long>(len)) != static_cast<unsigned long>(len)) {
        CVMem::Deallocate(data);
        return nullptr;
    }
    *length = static_cast<int>(len);
    return data;
}

// GDILoadBitmap after checking that the header and pixels fit in size bytes.
void* LoadDib(unsigned char* dib, long size) {
    tagVBITMAPINFOHEADER hdr;
    // The header is copied out with memcpy because the bitmap data sits 14 bytes into the file
    // buffer and need not be aligned.
    if (dib == nullptr || size < static_cast<long>(sizeof(hdr))) return nullptr;
    std::memcpy(&hdr, dib, sizeof(hdr));
    // Pixels are taken to start biSize bytes in, so the header must cover at least the struct and
    // lie within size.
    if (hdr.biSize < sizeof(hdr) || hdr.biSize > static_cast<unsigned long>(size)) return nullptr;
    // Only 9 to 32 bits per pixel are accepted, and widths of 1 to 65535.
    if (hdr.biBitCount < 9 || hdr.biBitCount > 32 || hdr.biWidth <= 0 || hdr.biWidth > 0xFFFF) {
        return nullptr;
    }
    // A negative height marks top-down rows; its magnitude is used. Negating in 64 bits cannot
    // overflow.
    long long h = hdr.biHeight < 0 ? -static_cast<long long>(hdr.biHeight) : hdr.biHeight;
    if (h <= 0 || h > 0xFFFF) return nullptr;
    // Rows are padded to 4 bytes: width 3 at 24 bits is 72 bits, so (72 + 31) / 32 * 4 = 12 bytes.
    long long stride = ((static_cast<long long>(hdr.biWidth) * hdr.biBitCount + 31) / 32) * 4;
    // For example, 3 by 2 pixels at 24 bits needs 12 * 2 = 24 bytes after the header.
    if (stride * h > size - static_cast<long long>(hdr.biSize)) return nullptr;
    return GDILoadBitmap(dib);
}

}  // namespace

// ---- CVPen

CVPen::CVPen() : m_hHandle(nullptr), m_bOwner(0) {}

CVPen::~CVPen() { DeletePen(); }

int CVPen::CreatePen(int style, unsigned char width, unsigned long colour) {
    DeletePen();
    // DeletePen leaves an attached handle held, so it is dropped here without deleting it.
    m_hHandle = nullptr;
    m_hHandle = GDICreatePen(width, colour, static_cast<unsigned char>(style));
    // On failure the wrapper holds nothing and is not an owner.
    m_bOwner = m_hHandle != nullptr ? 1 : 0;
    return m_hHandle != nullptr ? 1 : 0;
}

int CVPen::CreateNullPen() { return CreatePen(VPS_NULL, 1, 0); }

int CVPen::CreatePenIndirect(_VPen* pen) {
    if (pen == nullptr) return 0;
    // The width is cut to 8 bits, so a width of 300 becomes 44.
    return CreatePen(pen->style, static_cast<unsigned char>(pen->width), pen->colour);
}

// Fields are read straight from the held record, so this works for attached pens as well.
int CVPen::GetPenParam(_VPen* pen) {
    if (pen == nullptr || m_hHandle == nullptr) return 0;
    const tagGDIPEN* p = static_cast<const tagGDIPEN*>(m_hHandle);
    pen->style = p->style;
    pen->width = p->width;
    pen->colour = p->colour;
    return 1;
}

int CVPen::DeletePen() { return DropOwned(m_hHandle, m_bOwner, GDIDeletePen, &tagGDIPEN::refCount); }
int CVPen::Attach(void* handle) { return AttachHandle(m_hHandle, m_bOwner, handle); }
void* CVPen::Detach() { return DetachHandle(m_hHandle, m_bOwner); }

// ---- CVBrush

CVBrush::CVBrush() : m_hHandle(nullptr), m_bOwner(0) {}

CVBrush::~CVBrush() { DeleteBrush(); }

int CVBrush::CreateSolidBrush(unsigned long colour) {
    DeleteBrush();
    // An attached handle, which DeleteBrush keeps, is simply replaced without being deleted.
    m_hHandle = GDICreateBrush(colour, VBS_SOLID);
    m_bOwner = m_hHandle != nullptr ? 1 : 0;
    return m_hHandle != nullptr ? 1 : 0;
}

int CVBrush::CreateNullBrush() {
    DeleteBrush();
    m_hHandle = GDICreateBrush(0, VBS_NULL);
    m_bOwner = m_hHandle != nullptr ? 1 : 0;
    return m_hHandle != nullptr ? 1 : 0;
}

int CVBrush::DeleteBrush() { return DropOwned(m_hHandle, m_bOwner, GDIDeleteBrush, &tagGDIBRUSH::refCount); }
int CVBrush::Attach(void* handle) { return AttachHandle(m_hHandle, m_bOwner, handle); }
void* CVBrush::Detach() { return DetachHandle(m_hHandle, m_bOwner); }

// ---- CVFont

CVFont::CVFont() : m_hHandle(nullptr), m_bOwner(0) {}

CVFont::~CVFont() { DeleteFont(); }

int CVFont::CreateFont(int width, int height, unsigned long weight, unsigned long flags, const unsigned short* face) {
    // Unlike the pen and brush creators, this does not delete a held font first.
    if (m_hHandle != nullptr) return 0;
    m_hHandle = GDICreateFont(width, height, weight, flags, face);
    m_bOwner = m_hHandle != nullptr ? 1 : 0;
    return m_hHandle != nullptr ? 1 : 0;
}

int CVFont::CreateFontIndirect(_VFont* font) {
    if (font == nullptr) return 0;
    DeleteFont();
    // Releases an attached handle, which DeleteFont keeps, so that CreateFont's check passes.
    m_hHandle = nullptr;
    return CreateFont(font->width, font->height, font->weight, font->flags, font->face);
}

int CVFont::DeleteFont() { return DropOwned(m_hHandle, m_bOwner, GDIDeleteFont, &tagGDIFONT::refCount); }
int CVFont::Attach(void* handle) { return AttachHandle(m_hHandle, m_bOwner, handle); }
void* CVFont::Detach() { return DetachHandle(m_hHandle, m_bOwner); }

// ---- CVBitmap

CVBitmap::CVBitmap() : m_hHandle(nullptr), m_bOwner(0) {}

CVBitmap::~CVBitmap() { DeleteBitmap(); }

int CVBitmap::HoldLoaded(void* bmp) {
    // Callers have already made sure nothing is held, so no handle is lost here. A failed load
    // leaves the wrapper empty and answers 0.
    if (bmp == nullptr) return 0;
    m_hHandle = bmp;
    m_bOwner = 1;
    return 1;
}

int CVBitmap::CreateBitmap(int w, int h, int /*planes*/, int bitCount, void* bits) {
    if (m_hHandle != nullptr) return 0;
    // The planes argument is ignored.
    return HoldLoaded(GDICreateBitmap(w, h, static_cast<unsigned int>(bitCount), bits));
}

int CVBitmap::CreateAttachBitmap(int w, int h, int bitCount, void* bits) {
    if (m_hHandle != nullptr || bits == nullptr) return 0;
    return HoldLoaded(GDICreateAttachBitmap(w, h, static_cast<unsigned int>(bitCount), bits));
}

int CVBitmap::CreateCompatibleBitmap(CVSize& size) {
    if (m_hHandle != nullptr) return 0;
    return HoldLoaded(GDICreateBitmap(size.cx, size.cy, 32, nullptr));
}

int CVBitmap::LoadBitmap(const unsigned short* path) {
    if (m_hHandle != nullptr) return 0;
    int length = 0;
    unsigned char* data = ReadFile(path, &length);
    if (data == nullptr) return 0;
    void* bmp = nullptr;
    // Files of 14 bytes or fewer, and "BE" files, load nothing; the buffer is still freed below.
    if (length > kFileHeaderSize && !(data[0] == 'B' && data[1] == 'E')) {
        unsigned char* dib = data + kFileHeaderSize;
        long dibSize = length - kFileHeaderSize;
        bool signed32 = true;
        // A "BM" file whose header says 24 bits leaves signed32 false, so nothing is loaded. Other
        // signatures skip the depth check.
        if (data[0] == 'B' && data[1] == 'M') {
            tagVBITMAPINFOHEADER hdr;
            signed32 = dibSize >= static_cast<long>(sizeof(hdr));
            if (signed32) {
                std::memcpy(&hdr, dib, sizeof(hdr));
                signed32 = hdr.biBitCount == 32;
            }
        }
        if (signed32) bmp = LoadDib(dib, dibSize);
    }
    // The read block is freed on every path, whether or not a bitmap was made.
    CVMem::Deallocate(data);
    return HoldLoaded(bmp);
}

int CVBitmap::LoadBitmap(unsigned char* data, int length) {
    // The 14 file-header bytes are skipped without being looked at.
    if (m_hHandle != nullptr || data == nullptr || length <= kFileHeaderSize) return 0;
    return HoldLoaded(LoadDib(data + kFileHeaderSize, length - kFileHeaderSize));
}

int CVBitmap::LoadPng(unsigned char* data, int length) {
    if (m_hHandle != nullptr || data == nullptr) return 0;
    // length is this function's own copy, so anything TranslatePng2Bmp writes to it does not reach
    // the caller.
    return HoldLoaded(TranslatePng2Bmp(data, &length));
}

int CVBitmap::LoadPng(const unsigned short* path) {
    if (m_hHandle != nullptr) return 0;
    int length = 0;
    unsigned char* data = ReadFile(path, &length);
    if (data == nullptr) return 0;
    int ok = HoldLoaded(TranslatePng2Bmp(data, &length));
    CVMem::Deallocate(data);
    return ok;
}

CVSize CVBitmap::GetBitmapSize() const {
    if (m_hHandle == nullptr) return CVSize(0, 0);
    const tagVBITMAPINFOHEADER& hdr = static_cast<const tagGDIBITMAP*>(m_hHandle)->info.bmiHeader;
    // biHeight is returned as stored, so a top-down bitmap reports a negative height.
    return CVSize(hdr.biWidth, hdr.biHeight);
}

void* CVBitmap::GetBits() const {
    return m_hHandle != nullptr ? static_cast<const tagGDIBITMAP*>(m_hHandle)->pBits : nullptr;
}

tagVBITMAPINFO* CVBitmap::GetBitmapInfo() const {
    return m_hHandle != nullptr ? static_cast<tagGDIBITMAP*>(m_hHandle)->pInfo : nullptr;
}

int CVBitmap::DeleteBitmap() {
    // Same steps as DropOwned, applied to the bitmap's nRefCount. An attached bitmap is kept and 0
    // is answered.
    if (m_hHandle == nullptr || !m_bOwner) return 0;
    int freed = GDIDeleteBitmap(m_hHandle);
    if (!freed) {
        tagGDIBITMAP* bmp = static_cast<tagGDIBITMAP*>(m_hHandle);
        if (bmp->nRefCount > 0) --bmp->nRefCount;
    }
    m_hHandle = nullptr;
    m_bOwner = 0;
    return freed;
}

int CVBitmap::Attach(void* handle) { return AttachHandle(m_hHandle, m_bOwner, handle); }
void* CVBitmap::Detach() { return DetachHandle(m_hHandle, m_bOwner); }

}  // namespace _tamsu_vi
