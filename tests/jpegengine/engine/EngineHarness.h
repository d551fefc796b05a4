// A jpeg engine context for tests: a work buffer of the size the interface asks
// for (or any size), the handle cell, an in-memory file system behind the
// callback table, and shortcuts for whole runs.
#ifndef TESTS_JPEGENGINE_ENGINE_HARNESS_H
#define TESTS_JPEGENGINE_ENGINE_HARNESS_H

#include <cstdint>
#include <string>
#include <vector>

#include "EngineSupport.h"
#include "JpegEngineContext.h"
#include "halcyx_JpegEngine.h"

namespace enginetest {

class Engine {
public:
    explicit Engine(int32_t bufferSize) : buffer_(static_cast<size_t>(bufferSize > 0 ? bufferSize : 1)) {
        callbacks_ = files.callbacks();
        initResult = halcyx_JpegEngine_initialize(&cell_, buffer_.data(), bufferSize, &callbacks_);
    }
    Engine(const char* format, int32_t width, int32_t height, int32_t outputWidth, int32_t outputHeight,
           int32_t functions)
        : Engine(halcyx_JpegEngine_getBufferSize(format, width, height, outputWidth, outputHeight, functions)) {}
    ~Engine() {
        if (initResult == 0 && !finalized) halcyx_JpegEngine_finalize(&cell_);
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    halcyx_Handle handle() { return &cell_; }
    halcyx_JpegEngineContext* ctx() { return static_cast<halcyx_JpegEngineContext*>(cell_); }
    uint32_t peak() { return hlq_jio_Heap_getMaxUsedSize(&ctx()->environment.heap); }
    size_t bufferSize() const { return buffer_.size(); }
    int32_t finalize() {
        finalized = true;
        return halcyx_JpegEngine_finalize(&cell_);
    }
    // process until it answers something other than 1; the progress values seen.
    int32_t runToEnd(std::vector<int32_t>* progress = nullptr, int32_t* calls = nullptr) {
        int32_t r, p = -1, n = 0;
        do {
            r = halcyx_JpegEngine_process(&cell_, &p);
            ++n;
            if (progress) progress->push_back(p);
        } while (r == 1 && n < 100000);
        if (calls) *calls = n;
        return r;
    }

    MemoryFiles files;
    int32_t initResult = -1;
    bool finalized = false;

private:
    std::vector<uint8_t> buffer_;
    halcyx_JpegIoCallbacks callbacks_;
    void* cell_ = nullptr;
};

// A caller image in an engine format with planes back to back.
struct Planes {
    Planes(int32_t width, int32_t height, const char* format, uint8_t fill = 0xA5) {
        bytes.assign(static_cast<size_t>(hlq_jio_IF_getImageSize(width, height, format)) + 64, fill);
        desc.width = width;
        desc.height = height;
        desc.plane0 = bytes.data();
        const int64_t y = hlq_jio_IF_getImageSizeY(width, height, format);
        const int64_t u = hlq_jio_IF_getImageSizeU(width, height, format);
        const int64_t uv = hlq_jio_IF_getImageSizeUV(width, height, format);
        desc.plane1 = (u || uv) ? bytes.data() + y : nullptr;
        desc.plane2 = u ? bytes.data() + y + u : nullptr;
    }
    std::vector<uint8_t> bytes;
    halcyx_ImageDesc desc{};
};

// Whole runs through the interface into memory.
std::vector<uint8_t> engineEncode(const FormatImage& image, const char* format, halcyx_JpegEncodeSettings settings,
                                  int32_t* result = nullptr, std::vector<uint8_t>* mapOut = nullptr);

}  // namespace enginetest

#endif
