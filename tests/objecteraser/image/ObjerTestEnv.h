// A work buffer and environment for the eraser image tests.
#ifndef TESTS_OBJER_TEST_ENV_H
#define TESTS_OBJER_TEST_ENV_H

#include <vector>

#include "ObjerImage.h"

struct ObjerTestEnv {
    explicit ObjerTestEnv(uint32_t size = 4u << 20) : buffer(size) {
        hlq_objer_construct_Environment(&env, buffer.data(), size);
    }
    hlq_objer_Image image() {
        hlq_objer_Image im;
        hlq_objer_construct_Image(&im, &env);
        return im;
    }
    std::vector<uint8_t> buffer;
    hlq_objer_Environment env;
};

#endif
