// An output stream that keeps no bytes and only counts them. The target-size
// machinery encodes trial samples into it to learn their size, so the trials
// need no scratch memory and their counts never saturate.
#ifndef JPEGENGINE_JIO_OSTREAM_COUNTER_H
#define JPEGENGINE_JIO_OSTREAM_COUNTER_H

#include <stdint.h>

#include "JioStream.h"

class hlq_jio_OStreamCounter final : public hlq_jio_OStream {
public:
    int32_t open(const char*) override {
        position = 0;
        return 0;
    }
    int32_t close() override { return 0; }
    int32_t write(const void*, int32_t count) override {
        if (count <= 0) return 0;
        position += count;
        return count;
    }
    int32_t tell() override { return position; }
    int32_t seek(int32_t p) override {
        position = p < 0 ? 0 : p;
        return 0;
    }
    int32_t sync() override { return 0; }

    int32_t position = 0;
};

#endif
