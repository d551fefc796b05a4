// The JPEG file glue of the eraser's demo natives: sizes from headers, plane
// placement, the work buffers it sizes, pictures written and read back, files
// made by the system libjpeg, and runs that fail half-way leaving no file
// open.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "EraserBurst.h"
#include "JpegGlue.h"
#include "VistorinFiles.h"

namespace {

using eraserburst::Photo;
using vistorintest::psnrY;
using vistorintest::readJpeg;
using vistorintest::writeFile;
using vistorintest::writeJpeg;

const char* const kFormat = "YVU420_SEMIPLANAR";

int openDescriptors() {
    int n = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    while (readdir(dir)) ++n;
    closedir(dir);
    return n;
}

class JpegGlueTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        eraserburst::BurstPlan plan = eraserburst::standardPlan(320, 240, kFormat, 1, 32);
        photo_ = new Photo(eraserburst::makeBurst(plan)[0]);
        jpeg_ = new std::string(path("photo.jpg"));
        writeJpeg(*jpeg_, *photo_);
    }
    static std::string path(const char* name) { return ::testing::TempDir() + "jpeg_glue_" + name; }

    static Photo* photo_;
    static std::string* jpeg_;
};

Photo* JpegGlueTest::photo_ = nullptr;
std::string* JpegGlueTest::jpeg_ = nullptr;

TEST_F(JpegGlueTest, SizeComesFromTheHeaderAndFailuresLeaveTheOutputs) {
    int32_t w = -1, h = -1;
    ASSERT_EQ(halcyx_getJpegSize(jpeg_->c_str(), &w, &h), HALCYX_RESULT_OK);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);

    w = h = -7;
    EXPECT_EQ(halcyx_getJpegSize(path("missing.jpg").c_str(), &w, &h), HALCYX_RESULT_FILE_ERROR);
    const std::string text = path("text.jpg");
    ASSERT_TRUE(writeFile(text, std::vector<uint8_t>(100, 'x')));
    EXPECT_EQ(halcyx_getJpegSize(text.c_str(), &w, &h) & HALCYX_RESULT_FILE_ERROR, HALCYX_RESULT_FILE_ERROR);
    EXPECT_EQ(w, -7);
    EXPECT_EQ(h, -7);
    EXPECT_EQ(halcyx_getJpegSize(nullptr, &w, &h), HALCYX_RESULT_BAD_PARAMETER);
    EXPECT_EQ(halcyx_getJpegSize(jpeg_->c_str(), nullptr, &h), HALCYX_RESULT_BAD_PARAMETER);
}

// The file need not exist: the arguments are refused before it is opened.
TEST_F(JpegGlueTest, MissingArgumentsAreRefusedFirst) {
    std::vector<uint8_t> block(320 * 240 * 3 / 2);
    halcyx_ImageDesc noPlane{0, 0, nullptr, nullptr, nullptr};
    halcyx_ImageDesc image{0, 0, block.data(), nullptr, nullptr};
    const std::string missing = path("missing.jpg");
    EXPECT_EQ(halcyx_read_jpeg(&noPlane, missing.c_str(), kFormat), HALCYX_RESULT_BAD_PARAMETER);
    EXPECT_EQ(halcyx_read_jpeg(nullptr, missing.c_str(), kFormat), HALCYX_RESULT_BAD_PARAMETER);
    EXPECT_EQ(halcyx_read_jpeg(&image, nullptr, kFormat), HALCYX_RESULT_BAD_PARAMETER);
    EXPECT_EQ(halcyx_read_jpeg(&image, missing.c_str(), nullptr), HALCYX_RESULT_BAD_PARAMETER);
    EXPECT_EQ(halcyx_write_jpeg(nullptr, missing.c_str(), kFormat), HALCYX_RESULT_BAD_PARAMETER);
    EXPECT_EQ(halcyx_write_jpeg(&image, nullptr, kFormat), HALCYX_RESULT_BAD_PARAMETER);
    EXPECT_EQ(halcyx_write_jpeg(&image, missing.c_str(), nullptr), HALCYX_RESULT_BAD_PARAMETER);
    EXPECT_EQ(noPlane.width, 0);
}

// The engine's buffer sizes for the glue's runs; a format the engine cannot
// handle is refused before anything is allocated.
TEST_F(JpegGlueTest, WorkBuffersAreSizedForTheRun) {
    EXPECT_EQ(jpegglue::decodeBufferSize("RGB888"), 790144);  // the header read
    EXPECT_EQ(jpegglue::decodeBufferSize(kFormat), 614144);
    EXPECT_EQ(jpegglue::encodeBufferSize(kFormat, 320, 240), 262144);
    EXPECT_LE(jpegglue::decodeBufferSize("BGR888"), 0);
    std::vector<uint8_t> block(320 * 240 * 3);
    halcyx_ImageDesc image{320, 240, block.data(), nullptr, nullptr};
    EXPECT_EQ(halcyx_read_jpeg(&image, jpeg_->c_str(), "BGR888"), HALCYX_RESULT_UNSUPPORTED);
    EXPECT_EQ(halcyx_read_jpeg(&image, jpeg_->c_str(), "NO_SUCH_FORMAT"), HALCYX_RESULT_UNSUPPORTED);
    const std::string out = path("never.jpg");
    std::remove(out.c_str());
    EXPECT_EQ(halcyx_write_jpeg(&image, out.c_str(), "BAYER8_RGGB"), HALCYX_RESULT_UNSUPPORTED);
    EXPECT_EQ(std::fopen(out.c_str(), "rb"), nullptr);
}

// Planes left null are placed behind plane 0 with the engine's plane sizes.
TEST_F(JpegGlueTest, MissingPlanesArePlacedBehindTheFirst) {
    std::vector<uint8_t> block(320 * 240 * 3 / 2);
    halcyx_ImageDesc semi{0, 0, block.data(), nullptr, nullptr};
    ASSERT_EQ(halcyx_read_jpeg(&semi, jpeg_->c_str(), kFormat), HALCYX_RESULT_OK);
    EXPECT_EQ(semi.width, 320);
    EXPECT_EQ(semi.height, 240);
    EXPECT_EQ(semi.plane1, block.data() + 76800);
    EXPECT_EQ(semi.plane2, nullptr);

    halcyx_ImageDesc planar{0, 0, block.data(), nullptr, nullptr};
    ASSERT_EQ(halcyx_read_jpeg(&planar, jpeg_->c_str(), "YUV420_PLANAR"), HALCYX_RESULT_OK);
    EXPECT_EQ(planar.plane1, block.data() + 76800);
    EXPECT_EQ(planar.plane2, block.data() + 76800 + 19200);

    // Planes the caller gives stay where they are.
    std::vector<uint8_t> chroma(320 * 120);
    halcyx_ImageDesc given{0, 0, block.data(), chroma.data(), nullptr};
    ASSERT_EQ(halcyx_read_jpeg(&given, jpeg_->c_str(), kFormat), HALCYX_RESULT_OK);
    EXPECT_EQ(given.plane1, chroma.data());
}

// A picture written and read back by the glue, and a libjpeg file decoded
// by it, stay close to the original.
TEST_F(JpegGlueTest, PicturesSurviveWritingAndReading) {
    Photo& original = *photo_;
    const std::string written = path("written.jpg");
    halcyx_ImageDesc in = original.desc();
    ASSERT_EQ(halcyx_write_jpeg(&in, written.c_str(), kFormat), HALCYX_RESULT_OK);
    int32_t w = 0, h = 0;
    ASSERT_EQ(halcyx_getJpegSize(written.c_str(), &w, &h), HALCYX_RESULT_OK);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);

    Photo back;
    eraserburst::allocate(&back, 320, 240, kFormat);
    halcyx_ImageDesc out = back.desc();
    ASSERT_EQ(halcyx_read_jpeg(&out, written.c_str(), kFormat), HALCYX_RESULT_OK);
    EXPECT_GT(psnrY(original, back), 35.0);
    // libjpeg reads the glue's file too.
    Photo byLibjpeg;
    ASSERT_TRUE(readJpeg(written, kFormat, &byLibjpeg));
    EXPECT_GT(psnrY(original, byLibjpeg), 35.0);

    // The 4:2:0 file of libjpeg decodes at its size, close to libjpeg's own decode.
    Photo fromFile;
    eraserburst::allocate(&fromFile, 320, 240, kFormat);
    halcyx_ImageDesc d = fromFile.desc();
    ASSERT_EQ(halcyx_read_jpeg(&d, jpeg_->c_str(), kFormat), HALCYX_RESULT_OK);
    Photo reference;
    ASSERT_TRUE(readJpeg(*jpeg_, kFormat, &reference));
    EXPECT_GT(psnrY(fromFile, reference), 40.0);
    EXPECT_GT(psnrY(fromFile, original), 35.0);
}

// A decode whose file ends inside its headers (it fails once the engine has
// opened the file), and an encode whose output cannot be opened, end the
// engine's run: no descriptor stays open.
TEST_F(JpegGlueTest, FailedRunsCloseTheirFiles) {
    FILE* f = std::fopen(jpeg_->c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> bytes(1 << 20);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    bytes.resize(300);  // inside the Huffman tables
    const std::string truncated = path("truncated.jpg");
    ASSERT_TRUE(writeFile(truncated, bytes));

    const int before = openDescriptors();
    std::vector<uint8_t> block(320 * 240 * 3 / 2);
    for (int i = 0; i < 20; ++i) {
        halcyx_ImageDesc image{0, 0, block.data(), nullptr, nullptr};
        EXPECT_EQ(halcyx_read_jpeg(&image, truncated.c_str(), kFormat), HALCYX_RESULT_FILE_ERROR);
        halcyx_ImageDesc in = photo_->desc();
        EXPECT_EQ(halcyx_write_jpeg(&in, path("no/such/folder/out.jpg").c_str(), kFormat) & HALCYX_RESULT_FILE_ERROR,
                  HALCYX_RESULT_FILE_ERROR);
        int32_t w = 0, h = 0;
        EXPECT_EQ(halcyx_getJpegSize(truncated.c_str(), &w, &h), HALCYX_RESULT_FILE_ERROR);
    }
    EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
