// JPEG files for the eraser's demo natives over the jpeg engine's C
// interface.
//
// Every run, successful or not, ends the engine properly before its buffer
// is freed: once start has run the engine holds the file open, so it is
// stopped, and once it is initialised it is finalised; the answer is the
// code of the step that failed.
#include "JpegGlue.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "JioImage.h"
#include "halcyx_JpegEngine.h"
#include "halcyx_JpegIoCallbacks.h"
#include "vos/VAllocFault.h"

namespace {

// Pictures up to this size decode within the glue's work buffer.
constexpr int32_t kMaxWidth = 4000;
constexpr int32_t kMaxHeight = 3000;

// File callbacks: a cell holds the FILE of one stream.
FILE* fileOf(void* cell) { return cell ? *static_cast<FILE**>(cell) : nullptr; }

void* JpegGlueAllocFileCell(void*) {
    FILE** cell = static_cast<FILE**>(_tamsu_vi::VFaultMalloc(sizeof(FILE*)));
    if (cell) *cell = nullptr;
    return cell;
}

void JpegGlueFree(void*, void* cell) { std::free(cell); }

int32_t JpegGlueOpen(void*, const char* path, const char* mode, void* cell, int32_t) {
    if (!cell || !path || !mode) return -1;
    FILE* file = std::fopen(path, mode);
    *static_cast<FILE**>(cell) = file;
    return file ? 0 : -1;
}

int32_t JpegGlueClose(void*, void* cell) {
    FILE* file = fileOf(cell);
    if (file) {
        std::fclose(file);
        *static_cast<FILE**>(cell) = nullptr;
    }
    return 0;
}

int32_t JpegGlueRead(void*, void* buffer, int32_t length, void* cell) {
    FILE* file = fileOf(cell);
    if (!file || !buffer || length <= 0) return 0;
    return static_cast<int32_t>(std::fread(buffer, 1, static_cast<size_t>(length), file));
}

int32_t JpegGlueWrite(void*, const void* data, int32_t length, void* cell) {
    FILE* file = fileOf(cell);
    if (!file || !data || length <= 0) return 0;
    return static_cast<int32_t>(std::fwrite(data, 1, static_cast<size_t>(length), file));
}

int32_t JpegGlueSeek(void*, void* cell, int32_t offset) {
    FILE* file = fileOf(cell);
    return file ? std::fseek(file, offset, SEEK_SET) : -1;
}

int32_t JpegGlueTell(void*, void* cell) {
    FILE* file = fileOf(cell);
    return file ? static_cast<int32_t>(std::ftell(file)) : -1;
}

void fillCallbacks(halcyx_JpegIoCallbacks* table) {
    std::memset(table, 0, sizeof(*table));
    table->userData = nullptr;
    table->allocFileCell = JpegGlueAllocFileCell;
    table->freeFileCell = JpegGlueFree;
    table->open = JpegGlueOpen;
    table->close = JpegGlueClose;
    table->read = JpegGlueRead;
    table->write = JpegGlueWrite;
    table->seek = JpegGlueSeek;
    table->tell = JpegGlueTell;
}

int32_t pathLength(const char* path) {
    const size_t n = std::strlen(path);
    return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

// One engine run in its own work buffer. finish() ends it in whatever state
// it reached and frees the buffer.
class EngineRun {
public:
    EngineRun() { fillCallbacks(&callbacks_); }
    ~EngineRun() { abandon(); }
    EngineRun(const EngineRun&) = delete;
    EngineRun& operator=(const EngineRun&) = delete;

    int32_t initialize(int32_t size) {
        if (size <= 0) return HALCYX_RESULT_UNSUPPORTED;
        buffer_ = _tamsu_vi::VFaultMalloc(static_cast<size_t>(size));
        if (!buffer_) return HALCYX_RESULT_NO_MEMORY;
        const int32_t r = halcyx_JpegEngine_initialize(&cell_, buffer_, size, &callbacks_);
        initialised_ = r == HALCYX_RESULT_OK;
        return r;
    }
    int32_t start() {
        started_ = true;  // the engine leaves state 2 even when start fails
        return halcyx_JpegEngine_start(&cell_);
    }
    // stop, then finalize, each ending the sequence when it fails.
    int32_t finish() {
        int32_t r = HALCYX_RESULT_OK;
        if (started_) {
            started_ = false;
            r = halcyx_JpegEngine_stop(&cell_);
            if (r != HALCYX_RESULT_OK) return r;  // abandon() still finalises
        }
        if (initialised_) {
            initialised_ = false;
            r = halcyx_JpegEngine_finalize(&cell_);
        }
        return r;
    }
    halcyx_Handle handle() { return &cell_; }

private:
    void abandon() {
        if (started_) halcyx_JpegEngine_stop(&cell_);
        if (initialised_) halcyx_JpegEngine_finalize(&cell_);
        std::free(buffer_);
    }

    halcyx_JpegIoCallbacks callbacks_;
    void* buffer_ = nullptr;
    void* cell_ = nullptr;
    bool initialised_ = false;
    bool started_ = false;
};

// Header only (image's planes untouched) or a full decode into image.
int32_t decode(halcyx_ImageDesc* image, const char* path, const char* format, bool headerOnly,
               const int32_t* expectedSize) {
    if (!image || !path || !format || (!headerOnly && !image->plane0)) return HALCYX_RESULT_BAD_PARAMETER;
    EngineRun run;
    int32_t r = run.initialize(jpegglue::decodeBufferSize(format));
    if (r != HALCYX_RESULT_OK) return r;
    const halcyx_JpegDecodeSettings settings = {1, 0, 1};  // fit, no rotation, bilinear enlargement
    if ((r = halcyx_JpegEngine_setImageFormat(run.handle(), format)) != HALCYX_RESULT_OK) return r;
    if ((r = halcyx_JpegEngine_setDecodeParam(run.handle(), &settings)) != HALCYX_RESULT_OK) return r;
    if ((r = halcyx_JpegEngine_setFunction(run.handle(), HALCYX_JPEG_DECODE)) != HALCYX_RESULT_OK) return r;
    if ((r = halcyx_JpegEngine_setInputFile(run.handle(), path, pathLength(path))) != HALCYX_RESULT_OK) return r;
    if ((r = run.start()) != HALCYX_RESULT_OK) return r;
    int32_t width = 0, height = 0;
    if ((r = halcyx_JpegEngine_getImageSize(run.handle(), &width, &height)) != HALCYX_RESULT_OK) return r;
    if (expectedSize && (width != expectedSize[0] || height != expectedSize[1])) return HALCYX_RESULT_BAD_PARAMETER;
    image->width = width;
    image->height = height;
    if (headerOnly) {
        return run.finish();
    }
    // Planes the caller left null follow plane 0, sized as the engine sizes them.
    uint8_t* base = static_cast<uint8_t*>(image->plane0);
    const int64_t ySize = hlq_jio_IF_getImageSizeY(width, height, format);
    const int64_t uSize = hlq_jio_IF_getImageSizeU(width, height, format);
    if (uSize != 0) {
        if (!image->plane1) image->plane1 = base + ySize;
        if (hlq_jio_IF_getImageSizeV(width, height, format) != 0 && !image->plane2) {
            image->plane2 = static_cast<uint8_t*>(image->plane1) + uSize;
        }
    } else if (hlq_jio_IF_getImageSizeUV(width, height, format) != 0 && !image->plane1) {
        image->plane1 = base + ySize;
    }
    if ((r = halcyx_JpegEngine_setOutputImage(run.handle(), image)) != HALCYX_RESULT_OK) return r;
    int32_t progress = 0;
    r = halcyx_JpegEngine_process(run.handle(), &progress);
    if (r != HALCYX_RESULT_OK && r != 1) return r;
    return run.finish();
}

}  // namespace

namespace jpegglue {

int32_t decodeBufferSize(const char* format) {
    return halcyx_JpegEngine_getBufferSize(format, kMaxWidth, kMaxHeight, kMaxWidth, kMaxHeight, HALCYX_JPEG_DECODE);
}

int32_t encodeBufferSize(const char* format, int32_t width, int32_t height) {
    return halcyx_JpegEngine_getBufferSize(format, width, height, width, height, HALCYX_JPEG_ENCODE);
}

halcyx_Result readJpegOfSize(halcyx_ImageDesc* image, const char* path, const char* format, int32_t expectedWidth,
                             int32_t expectedHeight) {
    const int32_t expected[2] = {expectedWidth, expectedHeight};
    return decode(image, path, format, false, expected);
}

}  // namespace jpegglue

extern "C" {

halcyx_Result halcyx_getJpegSize(const char* path, int32_t* width, int32_t* height) {
    if (!path || !width || !height) return HALCYX_RESULT_BAD_PARAMETER;
    halcyx_ImageDesc header = {0, 0, nullptr, nullptr, nullptr};
    const int32_t r = decode(&header, path, "RGB888", true, nullptr);
    if (r == HALCYX_RESULT_OK) {
        *width = header.width;
        *height = header.height;
    }
    return r;
}

halcyx_Result halcyx_read_jpeg(halcyx_ImageDesc* image, const char* path, const char* format) {
    return decode(image, path, format, false, nullptr);
}

halcyx_Result halcyx_write_jpeg(const halcyx_ImageDesc* image, const char* path, const char* format) {
    if (!image || !path || !format) return HALCYX_RESULT_BAD_PARAMETER;
    EngineRun run;
    int32_t r = run.initialize(jpegglue::encodeBufferSize(format, image->width, image->height));
    if (r != HALCYX_RESULT_OK) return r;
    // 8 x 8 MCUs (no chroma subsampling), three components, quality 256, no target size.
    const halcyx_JpegEncodeSettings settings = {8, 8, 3, 256, 0};
    if ((r = halcyx_JpegEngine_setImageFormat(run.handle(), format)) != HALCYX_RESULT_OK) return r;
    if ((r = halcyx_JpegEngine_setEncodeParam(run.handle(), &settings)) != HALCYX_RESULT_OK) return r;
    if ((r = halcyx_JpegEngine_setFunction(run.handle(), HALCYX_JPEG_ENCODE)) != HALCYX_RESULT_OK) return r;
    if ((r = halcyx_JpegEngine_setInputImage(run.handle(), image)) != HALCYX_RESULT_OK) return r;
    if ((r = halcyx_JpegEngine_setOutputFile(run.handle(), path, pathLength(path))) != HALCYX_RESULT_OK) return r;
    if ((r = run.start()) != HALCYX_RESULT_OK) return r;
    int32_t progress = 0;
    r = halcyx_JpegEngine_process(run.handle(), &progress);
    if (r != HALCYX_RESULT_OK && r != 1) return r;
    return run.finish();
}

}  // extern "C"
