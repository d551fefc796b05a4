// The Exif reader over payloads built here in both byte orders.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "JioExif.h"
#include "JpegFixture.h"

namespace {

// Builds a TIFF payload ("Exif" 00 00, header, IFDs) in either byte order.
struct Payload {
    // Selects big-endian fields and the matching byte-order marker.
    bool big;
    std::vector<uint8_t> b;
    // Lays down the 6-byte prefix, the byte-order marker with the 0x2A magic, and the IFD0 offset.
    explicit Payload(bool bigEndian) : big(bigEndian) {
        const uint8_t head[6] = {0x45, 0x78, 0x69, 0x66, 0, 0};
        b.assign(head, head + 6);
        if (big) {
            b.insert(b.end(), {0x4D, 0x4D, 0x00, 0x2A});
        } else {
            b.insert(b.end(), {0x49, 0x49, 0x2A, 0x00});
        }
        // IFD0 starts at TIFF offset 8, right after the 8-byte header; offsets count from the
        // marker, 6 bytes into b.
        u32(8);
    }
    void u16(uint32_t v) {
        if (big) {
            b.push_back(static_cast<uint8_t>(v >> 8));
            b.push_back(static_cast<uint8_t>(v));
        } else {
            b.push_back(static_cast<uint8_t>(v));
            b.push_back(static_cast<uint8_t>(v >> 8));
        }
    }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(big ? v >> (24 - 8 * i) : v >> (8 * i)));
    }
    // Writes one 12-byte IFD entry: tag, type, count, then the value or the value's offset.
    void entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        u16(tag);
        u16(type);
        u32(count);
        u32(value);
    }
    // An entry whose value lies inline, given as raw bytes in file order.
    void inlineEntry(uint16_t tag, uint16_t type, uint32_t count, std::initializer_list<uint8_t> raw) {
        u16(tag);
        u16(type);
        u32(count);
        std::vector<uint8_t> v(raw);
        // Short values are zero-filled to the 4-byte value slot.
        v.resize(4);
        b.insert(b.end(), v.begin(), v.end());
    }
    // Grows b so the next byte lands at the given TIFF offset, which is 6 bytes further into b.
    void pad(size_t tiffOffset) { b.resize(6 + tiffOffset); }
};

// Five IFD lists on one shared work heap, with set pointing at them for Exif_read; thumbnail
// starts at 9s so a test sees what read stored.
struct ExifSet {
    explicit ExifSet(int capacity = 8) {
        for (auto& e : ifd) {
            hlq_jio_construct_Exif(&e, &work.env);
            // The last argument is the entry capacity.
            hlq_jio_Exif_init(&e, 0, capacity);
        }
        for (int i = 0; i < 5; ++i) set[i] = &ifd[i];
    }
    ~ExifSet() {
        for (auto& e : ifd) hlq_jio_destruct_Exif(&e);
    }
    int32_t read(const std::vector<uint8_t>& payload, int32_t skip = 0) {
        // skip zero bytes precede the payload, so the offsets read reports count from the start of
        // the stream.
        data.assign(static_cast<size_t>(skip), 0);
        data.insert(data.end(), payload.begin(), payload.end());
        hlq_jio_IStreamMemory in(&work.env);
        hlq_jio_IStreamMemory_setMemory(&in, data.data(), data.data() + data.size());
        // The stream is positioned at the payload before reading.
        in.seek(skip);
        return hlq_jio_Exif_read(set, thumbnail, &in, static_cast<int32_t>(payload.size()));
    }
    // A 1 MiB work area for every allocation the lists make.
    jpegfix::Work work{1u << 20};
    hlq_jio_Exif ifd[5];
    hlq_jio_Exif* set[5];
    int32_t thumbnail[3] = {9, 9, 9};
    std::vector<uint8_t> data;
};

Payload makerPayload(bool big) {
    Payload p(big);
    // The ASCII value needs 6 bytes, too many for the slot, so it is stored at offset 38: header 8
    // + count 2 + two entries 24 + next-IFD offset 4.
    p.u16(2);
    p.entry(0x010F, 2, 6, 38);  // ASCII, at TIFF offset 38
    p.inlineEntry(
        0x0128, 3, 2,
        big ? std::initializer_list<uint8_t>{0, 2, 0, 3} : std::initializer_list<uint8_t>{2, 0, 3, 0});  // SHORT x 2
    // A zero next-IFD offset means no IFD1 and so no thumbnail.
    p.u32(0);
    p.pad(38);
    const char* text = "Maker";
    // Six bytes, the terminator included.
    p.b.insert(p.b.end(), text, text + 6);
    return p;
}

TEST(JioExif, BothByteOrdersGiveTheSameEntries) {
    for (const bool big : {false, true}) {
        ExifSet s;
        const auto p = makerPayload(big);
        ASSERT_EQ(s.read(p.b, 100), 0) << big;
        const hlq_jio_Exif& ifd0 = s.ifd[0];
        ASSERT_EQ(ifd0.used, 2);
        const hlq_jio_ExifData& maker = ifd0.entries[0];
        EXPECT_EQ(maker.tag, 0x010F);
        EXPECT_EQ(maker.type, 2);
        EXPECT_EQ(maker.size, 6);
        // 100 skipped + 6 prefix + 38 = 144, the stream position of the value.
        EXPECT_EQ(maker.offset, 100 + 6 + 38);
        EXPECT_STREQ(reinterpret_cast<const char*>(maker.data), "Maker");
        const hlq_jio_ExifData& shorts = ifd0.entries[1];
        uint16_t v[2];
        // SHORT values come out in host order whatever the file order.
        std::memcpy(v, shorts.data, 4);
        EXPECT_EQ(v[0], 2);
        EXPECT_EQ(v[1], 3);
        EXPECT_EQ(s.thumbnail[0], 0);
        // Only LONG entries give an offset; others answer -1.
        EXPECT_EQ(hlq_jio_Exif_getOffset(&ifd0, 0x0128), -1);  // SHORT, not LONG
    }
}

TEST(JioExif, PointerTagsAreFollowedAndRemoved) {
    Payload p(false);
    // IFD0 holds only the Exif pointer to 40 and the GPS pointer to 60, with IFD1 next at 80.
    p.u16(2);
    p.entry(0x8769, 4, 1, 40);  // Exif IFD
    p.entry(0x8825, 4, 1, 60);  // GPS IFD
    p.u32(80);                  // IFD1
    p.pad(40);
    p.u16(1);
    p.entry(0x9000, 7, 4, 0x30323230);
    p.u32(0);
    p.pad(60);
    p.u16(1);
    p.entry(0x0000, 1, 4, 0x02020000);
    p.u32(0);
    p.pad(80);
    p.u16(2);
    // Thumbnail offset 120 and length 30 in IFD1.
    p.entry(0x0201, 4, 1, 120);
    p.entry(0x0202, 4, 1, 30);
    p.u32(0);
    // 200 bytes of TIFF data, so 120 + 30 lies inside.
    p.pad(200);
    ExifSet s;
    ASSERT_EQ(s.read(p.b), 0);
    // Exif IFD entries go to ifd[1], GPS entries to ifd[3] and IFD1 entries to ifd[4].
    EXPECT_EQ(s.ifd[0].used, 0);  // only the pointers were there
    EXPECT_EQ(s.ifd[1].used, 1);
    EXPECT_EQ(s.ifd[1].entries[0].tag, 0x9000);
    EXPECT_EQ(s.ifd[3].used, 1);
    EXPECT_EQ(s.ifd[4].used, 2);
    EXPECT_EQ(s.thumbnail[0], 2);
    // The thumbnail offset counts from the start of the stream: 6 prefix + 120.
    EXPECT_EQ(s.thumbnail[1], 6 + 120);
    EXPECT_EQ(s.thumbnail[2], 30);

    // A thumbnail that reaches past the payload is not reported.
    p.b[6 + 80 + 2 + 12 + 8] = 200;
    // The byte changed above is the low byte of the 0x0202 value: 6 + 80 reaches IFD1, then 2 for
    // the count, 12 for the first entry and 8 into the second; the length becomes 200, and 120 +
    // 200 passes the 200 bytes of TIFF data.
    ExifSet t;
    EXPECT_EQ(t.read(p.b), 0);
    EXPECT_EQ(t.thumbnail[0], 0);
}

TEST(JioExif, CapacityTypeAndBoundsErrors) {
    {
        Payload p(false);
        p.u16(3);
        for (int i = 0; i < 3; ++i) p.entry(static_cast<uint16_t>(0x100 + i), 4, 1, static_cast<uint32_t>(i));
        p.u32(0);
        // Capacity 2 for three entries: read fails after keeping the first two.
        ExifSet s(2);
        EXPECT_EQ(s.read(p.b), HALCYX_RESULT_BAD_STATE);
        EXPECT_EQ(s.ifd[0].used, 2);
    }
    {
        Payload p(false);
        p.u16(1);
        // Type 13 is refused after the entry was added; it stays with type 7 and no data.
        p.entry(0x100, 13, 1, 0);
        p.u32(0);
        ExifSet s;
        EXPECT_EQ(s.read(p.b), HALCYX_RESULT_BAD_PARAMETER);
        EXPECT_EQ(s.ifd[0].used, 1);
        EXPECT_EQ(s.ifd[0].entries[0].type, 7);
        EXPECT_EQ(s.ifd[0].entries[0].data, nullptr);
    }
    // A valid little-endian payload of 50 bytes, 6 of prefix and 44 of TIFF data; each case breaks
    // one part of it, and 12 bytes end inside the header while 26 end inside the first entry.
    const auto good = makerPayload(false).b;
    struct {
        const char* what;
        std::vector<uint8_t> payload;
        int32_t result;
    } cases[] = {
        {"no Exif prefix", std::vector<uint8_t>(good.begin() + 1, good.end()), HALCYX_RESULT_FILE_ERROR},
        {"bad byte order",
         [&] {
             auto v = good;
             // First byte of the byte-order marker.
             v[6] = 0x4A;
             return v;
         }(),
         HALCYX_RESULT_FILE_ERROR},
        {"shorter than a header", std::vector<uint8_t>(good.begin(), good.begin() + 12), HALCYX_RESULT_FILE_ERROR},
        {"IFD outside",
         [&] {
             auto v = good;
             // Low byte of the IFD0 offset: 0xF0 = 240 lies past the 44 bytes of TIFF data.
             v[10] = 0xF0;
             return v;
         }(),
         HALCYX_RESULT_FILE_ERROR},
        {"value outside",
         [&] {
             auto v = good;
             // Low byte of the ASCII value offset, making it 254.
             v[6 + 8 + 2 + 8] = 0xFE;
             return v;
         }(),
         HALCYX_RESULT_FILE_ERROR},
        {"value offset wrapping",
         [&] {
             auto v = good;
             // The top two bytes of that offset, making it 0xFFFF0026.
             v[6 + 8 + 2 + 11] = 0xFF;
             v[6 + 8 + 2 + 10] = 0xFF;
             return v;
         }(),
         HALCYX_RESULT_FILE_ERROR},
        {"huge count",
         [&] {
             auto v = good;
             // Top byte of the count, making it 0x7F000006.
             v[6 + 8 + 2 + 7] = 0x7F;
             return v;
         }(),
         HALCYX_RESULT_FILE_ERROR},
        {"cut entries", std::vector<uint8_t>(good.begin(), good.begin() + 26), HALCYX_RESULT_FILE_ERROR},
    };
    for (const auto& c : cases) {
        ExifSet s;
        EXPECT_EQ(s.read(c.payload), c.result) << c.what;
        // Each refusal must leave the shared heap consistent.
        EXPECT_EQ(hlq_jio_Heap_checks(&s.work.env.heap), 1);
    }
    ExifSet s;
    hlq_jio_Exif* noIfd0[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    hlq_jio_IStreamMemory in(&s.work.env);
    // A missing IFD0 list, a length of 65537 and a negative length are each refused.
    EXPECT_EQ(hlq_jio_Exif_read(noIfd0, s.thumbnail, &in, 10), HALCYX_RESULT_BAD_PARAMETER);
    EXPECT_EQ(hlq_jio_Exif_read(s.set, s.thumbnail, &in, 65537), HALCYX_RESULT_BAD_PARAMETER);
    EXPECT_EQ(hlq_jio_Exif_read(s.set, s.thumbnail, &in, -2), HALCYX_RESULT_BAD_PARAMETER);
}

TEST(JioExif, ListOperations) {
    jpegfix::Work work(1u << 20);
    hlq_jio_Exif exif;
    hlq_jio_construct_Exif(&exif, &work.env);
    // A negative capacity is refused.
    EXPECT_EQ(hlq_jio_Exif_init(&exif, 1, -1), HALCYX_RESULT_BAD_PARAMETER);
    ASSERT_EQ(hlq_jio_Exif_init(&exif, 1, 5), 0);
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(hlq_jio_Exif_add(&exif), 0);
        // A LONG of count 1 gets a 4-byte data block, which the value is copied into.
        ASSERT_EQ(hlq_jio_ExifData_init(&exif.entries[i], 100 + i, 4, 1), 0);
        const int32_t v = 1000 + i;
        std::memcpy(exif.entries[i].data, &v, 4);
    }
    // A sixth add exceeds the capacity of 5.
    EXPECT_EQ(hlq_jio_Exif_add(&exif), HALCYX_RESULT_BAD_STATE);
    // For a LONG entry getOffset answers its value.
    EXPECT_EQ(hlq_jio_Exif_getOffset(&exif, 103), 1003);
    // Removes entries 1 and 2 (tags 101 and 102) and moves the rest down.
    hlq_jio_Exif_del(&exif, 1, 3);
    EXPECT_EQ(exif.used, 3);
    EXPECT_EQ(exif.entries[0].tag, 100);
    EXPECT_EQ(exif.entries[1].tag, 103);
    EXPECT_EQ(exif.entries[2].tag, 104);
    EXPECT_EQ(exif.entries[3].type, 7);
    // A missing tag answers 3, the count of used entries.
    EXPECT_EQ(hlq_jio_Exif_find(&exif, 101), 3);
    // Answers the value and removes the entry.
    EXPECT_EQ(hlq_jio_Exif_getOffsetAndDelPointerExif(&exif, 104), 1004);
    EXPECT_EQ(exif.used, 2);
    // Value budget: a block of 65536 bytes or more is refused.
    ASSERT_EQ(hlq_jio_Exif_add(&exif), 0);
    EXPECT_EQ(hlq_jio_ExifData_init(&exif.entries[2], 1, 1, 65536), HALCYX_RESULT_FILE_ERROR);
    // A count whose byte size runs far past the budget is refused too.
    EXPECT_EQ(hlq_jio_ExifData_init(&exif.entries[2], 1, 5, 0x20000000), HALCYX_RESULT_FILE_ERROR);
    EXPECT_EQ(hlq_jio_ExifDataType_componentSize(12), 8);
    // An unknown type has component size 0.
    EXPECT_EQ(hlq_jio_ExifDataType_componentSize(0), 0);
    hlq_jio_destruct_Exif(&exif);
    // Once every list is released the heap must be consistent.
    EXPECT_EQ(hlq_jio_Heap_checks(&work.env.heap), 1);
}

}  // namespace
