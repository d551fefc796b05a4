// An image placed on the map (type 9): a PNG inside the tile record, decoded
// at read time to plain RGB or RGBA bytes that the map view uploads as a
// texture.
#ifndef VI_FRAMEWORK_DATA_BVDBGEOIMAGE_H
#define VI_FRAMEWORK_DATA_BVDBGEOIMAGE_H

#include <cstdint>

#include "data/BVDBGeoObj.h"
#include "vos/VString.h"

namespace _tamsu_framework {

class CBVDBGeoImage : public CBVDBGeoObj {
public:
    CBVDBGeoImage();
    ~CBVDBGeoImage() override;
    CBVDBGeoImage(const CBVDBGeoImage& o);
    CBVDBGeoImage& operator=(const CBVDBGeoImage& o);
    [[nodiscard]] bool CopyFrom(const CBVDBGeoImage& o);

    // Level mask, two uint16 values, a packed word (image type in bits 0-3,
    // PNG byte count m above) and m PNG bytes. Answers 9 + m; 0 when the
    // record is shorter, the PNG does not decode, or the decoded bytes are
    // neither 24- nor 32-bit pixels.
    unsigned long Read(const char* data, unsigned long len, unsigned long version) override;
    void Init();
    void Release();

    unsigned GetImageType() const { return m_nPacked & 0x0F; }
    void SetImageType(unsigned type) { m_nPacked = (m_nPacked & ~0x0Fu) | (type & 0x0F); }
    // The pixels with their width, height and bits per pixel; null when an
    // out-argument is null.
    char* GetData(unsigned* width, unsigned* height, int* depth) const;
    // Takes ownership of a CVMem block of pixels (the old one is freed).
    void SetData(char* data, int32_t len, uint32_t width, uint32_t height, int32_t depth);

    uint16_t m_nValue1 = 0;
    uint16_t m_nValue2 = 0;
    uint32_t m_nPacked = 0;
    char* m_pData = nullptr;  // owned pixel bytes
    int32_t m_lDataLen = 0;
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    int32_t m_nDepth = 0;  // 24 or 32
    _tamsu_vi::CVString m_strName;
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDBGEOIMAGE_H
