// The container that a binder transaction carries in each direction: a flat
// buffer of 32-bit-aligned values with a read position. Reading past the end
// never reads out of bounds; the status-returning readers say so.
#ifndef VI_PLATFORM_BINDER_PARCEL_H
#define VI_PLATFORM_BINDER_PARCEL_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include <utils/Errors.h>
#include <utils/String16.h>

namespace android {

class Parcel {
public:
    Parcel();

    Parcel(const Parcel&) = default;
    Parcel& operator=(const Parcel&) = default;

    // The written bytes.
    const uint8_t* data() const { return mData.data(); }
    size_t dataSize() const { return mData.size(); }
    // Where the next read starts.
    size_t dataPosition() const { return mDataPos; }
    // Moves the read position (reads beyond the end fail).
    void setDataPosition(size_t pos) const { mDataPos = pos; }
    // Replaces the contents with a copy of len bytes; the position goes to 0.
    status_t setData(const uint8_t* buffer, size_t len);

    // Appends a value.
    status_t writeInt32(int32_t value);
    status_t writeString16(const String16& str);
    // Appends the header that a request to an interface starts with.
    status_t writeInterfaceToken(const String16& descriptor);

    // Reads the next value; 0 when none is left.
    int32_t readInt32() const;
    // Reads the next value; NOT_ENOUGH_DATA (position unchanged) when none is left.
    status_t readInt32(int32_t* out) const;
    // Reads a string; BAD_VALUE (position unchanged) when it is malformed.
    status_t readString16(String16* out) const;
    // Reads the interface header and answers whether it names descriptor.
    bool enforceInterface(const String16& descriptor) const;

private:
    void pad();

    std::vector<uint8_t> mData;  // written bytes, each value padded to 4
    mutable size_t mDataPos;     // next read offset
};

}  // namespace android

#endif
