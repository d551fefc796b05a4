/*
 * Decodes a map image record into pixel bytes that the object owns, and manages that buffer's
 * lifetime. Read checks the 9-byte header and passes the PNG bytes to the platform decoder. It
 * keeps the result only when the decoded size matches 24- or 32-bit pixels. Copies duplicate the
 * buffer through CVMem, and Release, SetData and the destructor free it through CVMem, so every
 * holder has its own block.
 */
#include "data/BVDBGeoImage.h"

#include <cstring>

#include "com/gdi/GDIImage.h"
#include "data/BVDBByteReader.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::CVMem;

CBVDBGeoImage::CBVDBGeoImage() { SetObjType(BVDB_GEOOBJ_IMAGE); }
CBVDBGeoImage::~CBVDBGeoImage() { Release(); }
CBVDBGeoImage::CBVDBGeoImage(const CBVDBGeoImage& o) : CBVDBGeoObj(o) { (void)CopyFrom(o); }

CBVDBGeoImage& CBVDBGeoImage::operator=(const CBVDBGeoImage& o) {
    if (this != &o) (void)CopyFrom(o);
    return *this;
}

// Releases first, then allocates the copy before touching any other field. If the allocation
// fails, this object is left released and the answer is false; the copy constructor and assignment
// ignore that answer.
bool CBVDBGeoImage::CopyFrom(const CBVDBGeoImage& o) {
    if (this == &o) return true;
    Release();
    char* pixels = nullptr;
    if (o.m_pData != nullptr && o.m_lDataLen > 0) {
        pixels = static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(o.m_lDataLen), __FILE__, __LINE__));
        if (pixels == nullptr) return false;
        std::memcpy(pixels, o.m_pData, static_cast<size_t>(o.m_lDataLen));
    }
    CBVDBGeoObj::operator=(o);
    m_nValue1 = o.m_nValue1;
    m_nValue2 = o.m_nValue2;
    m_nPacked = o.m_nPacked;
    m_pData = pixels;
    // A source with no pixels gives length 0, so the length and the pointer agree.
    m_lDataLen = pixels != nullptr ? o.m_lDataLen : 0;
    m_nWidth = o.m_nWidth;
    m_nHeight = o.m_nHeight;
    m_nDepth = o.m_nDepth;
    m_strName = o.m_strName;
    return true;
}

void CBVDBGeoImage::Init() { Release(); }

void CBVDBGeoImage::Release() {
    m_cLevelMask = 255;
    m_cSpare = 0;
    m_nValue1 = 0;
    m_nValue2 = 0;
    m_nPacked = 0;
    CVMem::Deallocate(m_pData);
    m_pData = nullptr;
    m_lDataLen = 0;
    m_nWidth = 0;
    m_nHeight = 0;
    m_nDepth = 0;
    m_strName.Empty();
}

unsigned long CBVDBGeoImage::Read(const char* data, unsigned long len, unsigned long) {
    Release();
    // Nine header bytes are the minimum. The object was released above, so a failure leaves it
    // empty.
    if (data == nullptr || len < 9) return 0;
    uint32_t packed = BVReadU32(data + 5);
    // The high 28 bits are the PNG byte count. A packed word of 0x1234 gives 0x123, which is 291
    // bytes, and image type 4.
    unsigned long pngBytes = packed >> 4;
    // len is at least 9 here, so the subtraction cannot wrap. The PNG must lie wholly inside the
    // record.
    if (pngBytes > len - 9) return 0;
    // The count is at most 2^28 - 1, so it fits an int. The decoder takes it in and gives back the
    // decoded byte count in the same variable.
    int length = static_cast<int>(pngBytes);
    unsigned width = 0;
    unsigned height = 0;
    int sourceDepth = 0;
    char* pixels = _tamsu_vi::TranslatePng2PngData(const_cast<char*>(data + 9), &length, &width, &height, &sourceDepth);
    if (pixels == nullptr) return 0;
    // The decoder hands out 3 or 4 bytes per pixel whatever the source's
    // depth was; keep the depth of what is held.
    unsigned long long pixelCount = static_cast<unsigned long long>(width) * height;
    // For 2 by 2 pixels and 12 decoded bytes, 96 bits over 4 pixels gives 24. With 10 bytes it
    // would give 20 and be refused, and the product check refuses counts that the division rounds
    // down.
    unsigned long long depth = pixelCount == 0 ? 0 : 8ull * static_cast<unsigned>(length) / pixelCount;
    if (length <= 0 || (depth != 24 && depth != 32) || depth * pixelCount != 8ull * static_cast<unsigned>(length)) {
        CVMem::Deallocate(pixels);
        return 0;
    }
    m_cLevelMask = static_cast<uint8_t>(data[0]);
    m_nValue1 = BVReadU16(data + 1);
    m_nValue2 = BVReadU16(data + 3);
    m_nPacked = packed;
    m_pData = pixels;
    m_lDataLen = length;
    m_nWidth = width;
    m_nHeight = height;
    m_nDepth = static_cast<int32_t>(depth);
    // The bytes consumed are the header plus the PNG bytes, whatever the decoded size.
    return 9 + pngBytes;
}

char* CBVDBGeoImage::GetData(unsigned* width, unsigned* height, int* depth) const {
    // All three out-arguments are checked before any of them is written.
    if (width == nullptr || height == nullptr || depth == nullptr) return nullptr;
    *width = m_nWidth;
    *height = m_nHeight;
    *depth = m_nDepth;
    return m_pData;
}

void CBVDBGeoImage::SetData(char* data, int32_t len, uint32_t width, uint32_t height, int32_t depth) {
    // Handing back the block already held must not free it.
    if (data != m_pData) CVMem::Deallocate(m_pData);
    m_pData = data;
    // A length is kept only together with a block.
    m_lDataLen = data != nullptr ? len : 0;
    m_nWidth = width;
    m_nHeight = height;
    m_nDepth = depth;
}

}  // namespace _tamsu_framework
