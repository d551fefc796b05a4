// Wire layout: int32 values in host byte order; a String16 is its length in
// units (int32, -1 for none) followed by the units and a NUL unit, padded to
// 4 bytes. The interface header is the descriptor as a String16.
#include <binder/Parcel.h>

#include <algorithm>
#include <cstring>

namespace android {

namespace {

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
size_t padded(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

}  // namespace

Parcel::Parcel() : mDataPos(0) {}

status_t Parcel::setData(const uint8_t* buffer, size_t len) {
    if (len > 0 && !buffer) return BAD_VALUE;
    mData.assign(buffer, buffer + len);
    mDataPos = 0;
    return NO_ERROR;
}

void Parcel::pad() { mData.resize(padded(mData.size()), 0); }

status_t Parcel::writeInt32(int32_t value) {
    uint8_t bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    mData.insert(mData.end(), bytes, bytes + sizeof bytes);
    return NO_ERROR;
}

status_t Parcel::writeString16(const String16& str) {
    // The bound keeps both the unit count and the byte count of units plus NUL inside int32 range.
    if (str.size() > static_cast<size_t>(INT32_MAX / 2 - 2)) return BAD_VALUE;
    writeInt32(static_cast<int32_t>(str.size()));
    const uint8_t* units = reinterpret_cast<const uint8_t*>(str.c_str());
    // Writes the units and the NUL: "ab" takes 4 bytes of length, 6 of units and NUL, and 2 of
    // padding, 12 in all.
    mData.insert(mData.end(), units, units + (str.size() + 1) * sizeof(char16_t));
    pad();
    return NO_ERROR;
}

status_t Parcel::writeInterfaceToken(const String16& descriptor) { return writeString16(descriptor); }

int32_t Parcel::readInt32() const {
    int32_t value = 0;
    // Missing data reads as 0, which cannot be told apart from a written 0.
    return readInt32(&value) == NO_ERROR ? value : 0;
}

status_t Parcel::readInt32(int32_t* out) const {
    // The first test covers a position set past the end, so the subtraction cannot wrap.
    if (mDataPos > mData.size() || mData.size() - mDataPos < sizeof(int32_t)) {
        return NOT_ENOUGH_DATA;
    }
    std::memcpy(out, mData.data() + mDataPos, sizeof(int32_t));
    mDataPos += sizeof(int32_t);
    return NO_ERROR;
}

status_t Parcel::readString16(String16* out) const {
    const size_t start = mDataPos;
    int32_t len = 0;
    if (readInt32(&len) != NO_ERROR) return NOT_ENOUGH_DATA;
    // readInt32 succeeded, so mDataPos lies within the data here.
    const size_t left = mData.size() - mDataPos;
    // The units and their NUL must lie inside the parcel.
    if (len < 0 || static_cast<size_t>(len) >= left / sizeof(char16_t)) {
        mDataPos = start;
        return BAD_VALUE;
    }
    // Example: with 4 bytes left, a length of 1 needs 4 bytes and passes, while a length of 2
    // needs 6 and fails.
    const size_t bytes = (static_cast<size_t>(len) + 1) * sizeof(char16_t);
    std::u16string units(static_cast<size_t>(len), u'\0');
    std::memcpy(&units[0], mData.data() + mDataPos, static_cast<size_t>(len) * sizeof(char16_t));
    char16_t nul = 1;
    std::memcpy(&nul, mData.data() + mDataPos + bytes - sizeof(char16_t), sizeof nul);
    // The unit after the text must be NUL; otherwise the position goes back and BAD_VALUE is
    // answered.
    if (nul != 0) {
        mDataPos = start;
        return BAD_VALUE;
    }
    *out = String16(units.data(), units.size());
    // The clamp covers padding that would run past the end of the data.
    mDataPos = std::min(mData.size(), mDataPos + padded(bytes));
    return NO_ERROR;
}

bool Parcel::enforceInterface(const String16& descriptor) const {
    String16 token;
    // The header is read as an ordinary String16, so a malformed one fails the same way as a
    // mismatch.
    return readString16(&token) == NO_ERROR && token == descriptor;
}

}  // namespace android
