// Java entry points of the coordinate library: the natives a and b of
// com.tamsu.location.Jni, bound by their exported names (the library has no
// load hook). Neither native uses its object or class argument.
#include <jni.h>

#include <cfloat>
#include <cstdio>
#include <cstring>

#include "GeoConv.h"
#include "LocationCodec.h"

namespace {

// Size of the input and output buffers of the scramble.
const size_t kScrambleBufferSize = 1024;
// Longest text whose scramble fits the output buffer:
// 4 * ceil((760 + 5) / 3) + 1 = 1021 bytes.
const size_t kScrambleTextMax = 760;
// Room for "%lf:%lf" of any two doubles: sign, DBL_MAX_10_EXP + 1 integer
// digits, point and six decimals each, the colon and the terminator. Normal
// coordinates need far less than the 128 bytes once assumed here; the larger
// bound keeps huge inputs to types 1 and 13 whole instead of overrunning.
const size_t kNumberTextMax = 1 + (DBL_MAX_10_EXP + 1) + 1 + 6;
const size_t kPointTextSize = 2 * kNumberTextMax + 2;

jstring ScrambleText(JNIEnv* env, jbyteArray text, jint access) {
    char input[kScrambleBufferSize];
    char output[kScrambleBufferSize];
    std::memset(input, 0, sizeof(input));
    std::memset(output, 0, sizeof(output));

    if (text != nullptr) {
        const jsize length = env->GetArrayLength(text);
        // The text ends at its first zero byte; keep the last byte of input as
        // the terminator so a longer array cannot run past it.
        const jsize copied =
            length < static_cast<jsize>(kScrambleBufferSize - 1) ? length : static_cast<jsize>(kScrambleBufferSize - 1);
        if (copied > 0) {
            env->GetByteArrayRegion(text, 0, copied, reinterpret_cast<jbyte*>(input));
            if (env->ExceptionCheck()) {
                return nullptr;
            }
        }
    }

    // A text whose scramble would not fit the output is refused like a wrong
    // access number, with the empty text.
    if (strnlen(input, sizeof(input)) <= kScrambleTextMax) {
        encode(output, input, access);
    }
    output[kScrambleBufferSize - 1] = '\0';
    return env->NewStringUTF(output);
}

jstring ConvertPoint(JNIEnv* env, jdouble x, jdouble y, jint type, jint access) {
    double outX = 0;
    double outY = 0;
    // The entry's result code is not looked at: failures leave both outputs 0.
    switch (type) {
        case 0:
            C02209(x, y, outX, outY, access);
            break;
        case 1:
            C0220911(x, y, outX, outY, access);
            break;
        case 11:
            C84202(x, y, outX, outY, access);
            break;
        case 12:
            C09202(x, y, outX, outY, access);
            break;
        case 13:
            C0911202(x, y, outX, outY, access);
            break;
        default:
            break;
    }

    char buffer[kPointTextSize];
    const int written = std::snprintf(buffer, sizeof(buffer), "%lf:%lf", outX, outY);
    if (written < 0) {
        return env->NewStringUTF("0.000000:0.000000");
    }
    return env->NewStringUTF(buffer);
}

}  // namespace

extern "C" {

JNIEXPORT jstring JNICALL Java_com_tamsu_location_Jni_a(JNIEnv* env, jobject, jbyteArray text, jint access) {
    return ScrambleText(env, text, access);
}

JNIEXPORT jstring JNICALL Java_com_tamsu_location_Jni_b(JNIEnv* env, jobject, jdouble x, jdouble y, jint type,
                                                        jint access) {
    return ConvertPoint(env, x, y, type, access);
}

}  // extern "C"
