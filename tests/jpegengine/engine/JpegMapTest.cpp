// The JPM1 map: its file form round-trips exactly (escapes included), it is
// refused when damaged, and MCUs decoded in random order through a map equal
// the sequential decode, for maps the encoder writes and maps the decoder
// records while reading baseline, restart and progressive files.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "EngineSupport.h"
#include "JpegDecodeHelper.h"
#include "JpegFixture.h"
#include "JpegMap.h"

namespace {

// Writes into a fixed 65536-byte buffer, then trims the vector to the stream's position after the
// write, so the result holds exactly the map's bytes; a failed write is only reported through
// EXPECT, and whatever bytes were written are still returned.
std::vector<uint8_t> writeMap(hlq_jio_JpegMap* map, hlq_jio_Environment* env) {
    std::vector<uint8_t> bytes(1 << 16);
    hlq_jio_OStreamMemory out(env);
    hlq_jio_OStreamMemory_setMemory(&out, bytes.data(), bytes.data() + bytes.size());
    hlq_jio_OStreamMemory_open(&out, "dummy.tmp");
    EXPECT_EQ(0, hlq_jio_JpegMap_write(map, &out));
    // tell() is the count of bytes written since the buffer start, so this resize drops the unused
    // tail.
    bytes.resize(static_cast<size_t>(hlq_jio_OStreamMemory_tell(&out)));
    hlq_jio_destruct_OStreamMemory(&out);
    return bytes;
}

// Returns the read's own result code instead of asserting, so the damage tests can compare it with
// the expected refusal; the stream reads straight from the caller's vector, which must stay alive
// during the call.
int32_t readMap(hlq_jio_JpegMap* map, const std::vector<uint8_t>& bytes, hlq_jio_Environment* env) {
    hlq_jio_IStreamMemory in(env);
    hlq_jio_IStreamMemory_setMemory(&in, bytes.data(), bytes.data() + bytes.size());
    hlq_jio_IStreamMemory_open(&in, "dummy.tmp");
    return hlq_jio_JpegMap_read(map, &in);
}

// A map of 100 x 100 pixels in 16 x 16 MCUs (49 MCUs, 4 groups of 16) whose
// groups carry the extreme values of every escape.
void fillExtremeMap(hlq_jio_JpegMap* map, int scans) {
    // 100 pixels in 16-pixel MCUs rounds up to 7 columns and 7 rows, 49 MCUs, and 49 in groups of
    // 16 needs 4 groups, the last holding one MCU.
    hlq_jio_JpegMap_init(map, 100, 100, 16, 16, 3);
    // Room for 16 scan positions; GeometryAndCapacity shows a seventeenth addScanPos being
    // refused.
    hlq_jio_JpegMap_allocScanPos(map, 16);
    // Scan positions 600, 1600, 2600, so the three-scan run has distinct values to compare.
    for (int s = 0; s < scans; ++s) hlq_jio_JpegMap_addScanPos(map, 600 + 1000 * s);
    // Groups are allocated after the scan positions are added; before allocScanPos this call
    // returns BAD_STATE.
    ASSERT_EQ(0, hlq_jio_JpegMap_allocMCUGroup(map, 16));
    ASSERT_EQ(4, map->groupCount);
    // Steps between groups of 65534 and 65535, then a jump to 0x7FFFFFF0 near the top of int32.
    const int32_t positions[4] = {4800, 4800 + 65534, 4800 + 65534 + 65535, 0x7FFFFFF0};
    // Predictors inside the signed byte range, past 16 bits (plus and minus 40000), all zero, the
    // int16 extremes, and -2000000.
    const int32_t predictors[4][3] = {{-127, 127, -128}, {200, -40000, 40000}, {0, 0, 0}, {-32767, 32767, -2000000}};
    // States on either side of the byte boundary (254, 255) and one above 16 bits (70000).
    const int32_t states[4] = {0, 254, 255, 70000};
    for (int g = 0; g < 4; ++g) {
        for (int s = 0; s < scans; ++s) {
            // Adding s gives every scan of a group its own position, e.g. group 1 scan 2 is 4800 +
            // 65534 + 2.
            map->bitPositions[map->groups[g].bitPositions + s] = positions[g] + s;
            // The first scan's state is kept at 0 in every group; later scans take states[g] + s,
            // e.g. group 2 scan 1 is 256.
            map->scanStates[map->groups[g].scanStates + s] = s == 0 ? 0 : states[g] + s;
        }
        for (int c = 0; c < 3; ++c) map->groups[g].predictors[c] = predictors[g][c];
    }
}

TEST(JpegMapFile, WriteThenReadRestoresEveryValue) {
    jpegfix::Work work;
    // One scan and three scans, so the per-group record length changes between passes.
    for (int scans : {1, 3}) {
        hlq_jio_JpegMap map, back;
        hlq_jio_construct_JpegMap(&map, &work.env);
        hlq_jio_construct_JpegMap(&back, &work.env);
        fillExtremeMap(&map, scans);
        const std::vector<uint8_t> bytes = writeMap(&map, &work.env);
        // The header checks follow the layout these tests use: magic in bytes 0 to 3, width in 4
        // to 7, MCU width at 12, component count at 14, four bytes per scan position from byte 19,
        // then four bytes of MCUs per group.
        ASSERT_GE(bytes.size(), 23u);
        EXPECT_EQ('J', bytes[0]);
        EXPECT_EQ('1', bytes[3]);
        EXPECT_EQ(16, bytes[12]);
        EXPECT_EQ(3, bytes[14]);
        // The first group's position is written as its own value, below 65535.
        const size_t firstGroup = 23 + 4 * static_cast<size_t>(scans);
        // 4800 read as a big-endian 16-bit value at the first group's start, 23 + 4 × scans (27
        // for one scan).
        EXPECT_EQ(4800, (bytes[firstGroup] << 8) | bytes[firstGroup + 1]);
        ASSERT_EQ(0, readMap(&back, bytes, &work.env));
        EXPECT_EQ(100, back.width);
        EXPECT_EQ(3, back.components);
        ASSERT_EQ(scans, back.scanCount);
        ASSERT_EQ(4, back.groupCount);
        EXPECT_EQ(16, back.mcusPerGroup);
        for (int s = 0; s < scans; ++s) EXPECT_EQ(600 + 1000 * s, hlq_jio_JpegMap_scanPos(&back, s));
        for (int g = 0; g < 4; ++g) {
            for (int s = 0; s < scans; ++s) {
                // The source map is indexed as g × scans + s, which assumes groups laid out back
                // to back; the read map is indexed through each group's own offsets.
                EXPECT_EQ(map.bitPositions[g * scans + s], back.bitPositions[back.groups[g].bitPositions + s]);
                EXPECT_EQ(map.scanStates[g * scans + s], back.scanStates[back.groups[g].scanStates + s]);
            }
            for (int c = 0; c < 3; ++c) EXPECT_EQ(map.groups[g].predictors[c], back.groups[g].predictors[c]);
        }
        // Written again it gives the same bytes.
        EXPECT_EQ(bytes, writeMap(&back, &work.env));
        hlq_jio_destruct_JpegMap(&map);
        hlq_jio_destruct_JpegMap(&back);
    }
    EXPECT_EQ(1, hlq_jio_Heap_checks(&work.env.heap));
}

TEST(JpegMapFile, DamagedMapsAreRefused) {
    jpegfix::Work work;
    hlq_jio_JpegMap map;
    hlq_jio_construct_JpegMap(&map, &work.env);
    fillExtremeMap(&map, 2);
    const std::vector<uint8_t> good = writeMap(&map, &work.env);
    // Each case puts one byte value at one offset of a good map and names the result the read must
    // give.
    struct Case {
        const char* name;
        size_t at;
        uint8_t value;
        int32_t expected;
    } cases[] = {
        {"magic", 3, '2', HALCYX_RESULT_BAD_PARAMETER},
        {"zero width", 4, 0, HALCYX_RESULT_OK},  // replaced below by a zeroed word
        {"four components", 14, 4, HALCYX_RESULT_FILE_ERROR},
        {"zero MCU width", 12, 0, HALCYX_RESULT_FILE_ERROR},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        bad[c.at] = c.value;
        int32_t expected = c.expected;
        // Writing 0 to byte 4 alone leaves the width's other bytes untouched, so this case zeroes
        // the whole word at 4 to 7 and expects FILE_ERROR instead of the table's placeholder.
        if (c.at == 4) {
            for (int i = 4; i < 8; ++i) bad[static_cast<size_t>(i)] = 0;
            expected = HALCYX_RESULT_FILE_ERROR;
        }
        hlq_jio_JpegMap back;
        hlq_jio_construct_JpegMap(&back, &work.env);
        EXPECT_EQ(expected, readMap(&back, bad, &work.env)) << c.name;
        // A refused read must leave no groups behind, whatever stage it failed at.
        EXPECT_EQ(0, back.groupCount) << c.name;
        hlq_jio_destruct_JpegMap(&back);
    }
    // Zero MCUs per group, and a map cut anywhere: refused, nothing kept.
    std::vector<uint8_t> zeroGroup = good;
    // With two scans the MCUs-per-group word starts at 19 + 8 = 27, after the two scan positions.
    const size_t g = 19 + 4 * 2;
    for (size_t i = g; i < g + 4; ++i) zeroGroup[i] = 0;
    hlq_jio_JpegMap back;
    hlq_jio_construct_JpegMap(&back, &work.env);
    EXPECT_EQ(HALCYX_RESULT_FILE_ERROR, readMap(&back, zeroGroup, &work.env));
    // Every third length from 0, the empty buffer included; the same map object is reused, so each
    // failed read must also leave it empty after the previous failures.
    for (size_t cut = 0; cut < good.size(); cut += 3) {
        std::vector<uint8_t> shortMap(good.begin(), good.begin() + static_cast<long>(cut));
        EXPECT_NE(0, readMap(&back, shortMap, &work.env)) << cut;
        EXPECT_EQ(0, back.groupCount);
    }
    hlq_jio_destruct_JpegMap(&back);
    hlq_jio_destruct_JpegMap(&map);
    EXPECT_EQ(1, hlq_jio_Heap_checks(&work.env.heap));
}

TEST(JpegMapGroups, GeometryAndCapacity) {
    jpegfix::Work work;
    hlq_jio_JpegMap map;
    hlq_jio_construct_JpegMap(&map, &work.env);
    hlq_jio_JpegMap_init(&map, 100, 100, 16, 16, 3);
    // Groups cannot be allocated before room for scan positions exists.
    EXPECT_EQ(HALCYX_RESULT_BAD_STATE, hlq_jio_JpegMap_allocMCUGroup(&map, 16));
    hlq_jio_JpegMap_allocScanPos(&map, 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(0, hlq_jio_JpegMap_addScanPos(&map, i));
    // A seventeenth position is refused and the count stays at 16.
    EXPECT_EQ(HALCYX_RESULT_BAD_STATE, hlq_jio_JpegMap_addScanPos(&map, 99));
    EXPECT_EQ(16, map.scanCount);
    // Index 16 is one past the last position; the call returns the error code where a position
    // would be.
    EXPECT_EQ(HALCYX_RESULT_BAD_PARAMETER, hlq_jio_JpegMap_scanPos(&map, 16));
    EXPECT_EQ(0, hlq_jio_JpegMap_allocMCUGroup(&map, 16));
    // 100 / 16 rounded up gives the 7 columns.
    EXPECT_EQ(7, map.mcuColumns);
    EXPECT_EQ(4, map.groupCount);  // 49 MCUs
    hlq_jio_destruct_JpegMap(&map);
}

// Decodes every MCU of a JPEG in a shuffled order through a map (decoder mode
// 5) into a YUV444 image of the JPEG's size.
std::vector<uint8_t> decodeThroughMap(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& mapBytes,
                                      unsigned seed, int32_t* mcuCount = nullptr) {
    jpegfix::Work work;
    // The decoder is created with new and destroyed by hand before delete, in the same order as in
    // the recording test.
    auto* dec = new hlq_jio_JpegDec;
    hlq_jio_construct_JpegDec(dec, &work.env);
    hlq_jio_JpegMap map;
    hlq_jio_construct_JpegMap(&map, &work.env);
    // The map is read before setMode hands it to the decoder.
    EXPECT_EQ(0, readMap(&map, mapBytes, &work.env));
    hlq_jio_IStreamMemory in(&work.env);
    hlq_jio_IStreamMemory_setMemory(&in, jpeg.data(), jpeg.data() + jpeg.size());
    hlq_jio_IStreamMemory_open(&in, "dummy.tmp");
    EXPECT_EQ(0, hlq_jio_JpegDec_init(dec, 16, 16));
    EXPECT_EQ(0, hlq_jio_JpegDec_setMode(dec, 5, &map, 0));
    EXPECT_EQ(0, hlq_jio_JpegDec_header(dec, &in));
    EXPECT_EQ(0, hlq_jio_JpegDec_moveToScanHead(dec));
    // Output format 18 matches the image initialised below, so each MCU's pixels land as 3 bytes
    // per pixel.
    EXPECT_EQ(0, hlq_jio_JpegDec_begin(dec, 18, 0, 0));
    hlq_jio_Image image;
    hlq_jio_construct_Image(&image, &work.env);
    hlq_jio_Image_init(&image, dec->width, dec->height, nullptr, 18);
    std::vector<std::pair<int, int>> order;
    // Every MCU is listed once as (column, row) before the shuffle.
    for (int r = 0; r < dec->mcuRows; ++r) {
        for (int c = 0; c < dec->mcusPerRow; ++c) order.push_back({c, r});
    }
    // A fixed seed makes each caller's order repeat from run to run.
    std::mt19937 rng(seed);
    std::shuffle(order.begin(), order.end(), rng);
    // Also runs of neighbours, which move on without seeking.
    std::sort(order.begin() + static_cast<long>(order.size() / 2), order.end(),
              [](const std::pair<int, int>& a, const std::pair<int, int>& b) {
                  // Sorts by row and then by column, which is raster order.
                  return a.second != b.second ? a.second < b.second : a.first < b.first;
              });
    for (const auto& m : order) EXPECT_EQ(0, hlq_jio_JpegDec_readMCU(dec, &image, 0, 0, m.first, m.second));
    if (mcuCount) *mcuCount = static_cast<int32_t>(order.size());
    // Format 18 stores 3 bytes per pixel in plane0, so width × height × 3 bytes are copied out
    // before the image is reset.
    std::vector<uint8_t> out(image.plane0, image.plane0 + static_cast<size_t>(image.width) * image.height * 3);
    hlq_jio_JpegDec_end(dec);
    hlq_jio_destruct_JpegDec(dec);
    delete dec;
    hlq_jio_destruct_JpegMap(&map);
    // The image is re-initialised to 0 × 0 only after its pixels were copied out.
    hlq_jio_Image_init(&image, 0, 0, nullptr, 255);
    return out;
}

TEST(JpegMapDecode, EncoderMapGivesTheSequentialPixels) {
    // 203 × 141 is not a multiple of any MCU size tried, so the right and bottom MCUs are partial.
    const enginetest::Rgb source = enginetest::photo(203, 141);
    for (const auto& m : {std::pair<int, int>{16, 16}, {8, 8}, {16, 8}}) {
        for (int components : {3, 1}) {
            SCOPED_TRACE(std::to_string(m.first) + "x" + std::to_string(m.second) + " c" + std::to_string(components));
            std::vector<uint8_t> mapBytes;
            const std::vector<uint8_t> jpeg =
                enginetest::encodeImage(enginetest::toFormat(source, 1), m.first, m.second, components, 220, &mapBytes);
            ASSERT_GT(mapBytes.size(), 23u);
            // The sequential decode in the same format 18 is the reference for the shuffled
            // decode.
            const jpegfix::Decoded sequential = jpegfix::decode(jpeg, 18);
            ASSERT_EQ(0, sequential.result);
            EXPECT_EQ(sequential.bytes, decodeThroughMap(jpeg, mapBytes, 7));
        }
    }
}

// The decoder records a map while it reads sequentially (mode 3); decoding
// through it in random order reproduces the sequential pixels.
TEST(JpegMapDecode, RecordedMapsOfBaselineRestartAndProgressiveFiles) {
    struct Case {
        const char* name;
        int h0, v0;
        bool progressive;
        int restart;
    } cases[] = {
        {"420", 2, 2, false, 0},
        {"444 restarts", 1, 1, false, 3},
        {"420 restarts", 2, 2, false, 5},
        {"progressive 420", 2, 2, true, 0},
        {"progressive 444", 1, 1, true, 0},
        {"progressive 422", 2, 1, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        jpegfix::Spec spec;
        // 157 × 93 leaves partial MCUs on the right and bottom edges for every sampling case.
        spec.width = 157;
        spec.height = 93;
        spec.h[0] = c.h0;
        spec.v[0] = c.v0;
        spec.progressive = c.progressive;
        spec.restartInterval = c.restart;
        const std::vector<uint8_t> jpeg = jpegfix::makeJpeg(spec);
        const jpegfix::Decoded sequential = jpegfix::decode(jpeg, 18);
        ASSERT_EQ(0, sequential.result);

        jpegfix::Work work;
        auto* dec = new hlq_jio_JpegDec;
        hlq_jio_construct_JpegDec(dec, &work.env);
        hlq_jio_JpegMap map;
        hlq_jio_construct_JpegMap(&map, &work.env);
        hlq_jio_IStreamMemory in(&work.env);
        hlq_jio_IStreamMemory_setMemory(&in, jpeg.data(), jpeg.data() + jpeg.size());
        hlq_jio_IStreamMemory_open(&in, "dummy.tmp");
        ASSERT_EQ(0, hlq_jio_JpegDec_init(dec, 16, 16));
        ASSERT_EQ(0, hlq_jio_JpegDec_setMode(dec, 3, &map, 16));
        ASSERT_EQ(0, hlq_jio_JpegDec_header(dec, &in));
        ASSERT_EQ(0, hlq_jio_JpegDec_moveToScanHead(dec));
        // Format 255 with a null image in read() decodes the whole file without storing pixels;
        // only the map it records is used.
        ASSERT_EQ(0, hlq_jio_JpegDec_begin(dec, 255, 0, 0));
        ASSERT_EQ(0, hlq_jio_JpegDec_read(dec, nullptr, 0, 0));
        // The map is written out while the decoder is still open, before end() and destruction.
        const std::vector<uint8_t> mapBytes = writeMap(&map, &work.env);
        hlq_jio_JpegDec_end(dec);
        hlq_jio_destruct_JpegDec(dec);
        delete dec;
        hlq_jio_destruct_JpegMap(&map);
        // A different seed from the encoder-map test, so the two tests visit MCUs in different
        // orders.
        EXPECT_EQ(sequential.bytes, decodeThroughMap(jpeg, mapBytes, 11));
    }
}

}  // namespace
