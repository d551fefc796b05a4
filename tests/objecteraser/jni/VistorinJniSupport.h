// Support of the VistorinJNI tests and benchmark: the natives called
// through the Java VM as the demo application calls them, the eraser's C
// interface looked up in the same loaded library (for reference runs), raw
// frame and JPEG files of generated bursts, and the live heap of the process.
#ifndef TESTS_OBJECTERASER_JNI_VISTORIN_JNI_SUPPORT_H
#define TESTS_OBJECTERASER_JNI_VISTORIN_JNI_SUPPORT_H

#include <jni.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "EraserBurst.h"
#include "VistorinFiles.h"
#include "halcyx_Common.h"

namespace vistorintest {

constexpr jint OK = HALCYX_RESULT_OK;
constexpr jint BAD_PARAMETER = HALCYX_RESULT_BAD_PARAMETER;
constexpr jint BAD_STATE = HALCYX_RESULT_BAD_STATE;
constexpr jint NO_MEMORY = HALCYX_RESULT_NO_MEMORY;
constexpr jint FILE_ERROR = HALCYX_RESULT_FILE_ERROR;
constexpr jint UNSUPPORTED = HALCYX_RESULT_UNSUPPORTED;

// The static natives of com/halcyx/app/vistorindemotrial/VistorinJNI.
class Natives {
public:
    // Loads libobjecteraser_jni into the VM and looks the class and its
    // methods up; false (with the reason in error()) when that fails.
    bool load(JNIEnv* env);
    const std::string& error() const { return error_; }

    jint callInt(const char* name, ...);
    void callVoid(const char* name, ...);
    jstring callString(const char* name);

    JNIEnv* env() const { return env_; }
    jstring str(const std::string& s);
    jobjectArray strings(const std::vector<std::string>& items);
    jintArray ints(const std::vector<jint>& values);
    jintArray ints(jsize length, jint fill);
    std::vector<jint> read(jintArray a);
    // An int[rows][columns] array filled with fill.
    jobjectArray rows(jsize rows, jsize columns, jint fill);
    jobjectArray rows(const std::vector<std::vector<jint>>& values);

    // The eraser's C interface in the library the VM loaded.
    template <typename F>
    F c(const char* symbol) {
        return reinterpret_cast<F>(lookup(symbol));
    }

private:
    void* lookup(const char* symbol);
    JNIEnv* env_ = nullptr;
    jclass cls_ = nullptr;
    void* library_ = nullptr;
    std::map<std::string, jmethodID> methods_;
    std::string error_;
};

// The ARGB pixels of a 4:2:0 semi-planar photo, each pixel converted with
// the demo application's fixed-point formula.
std::vector<jint> argbOf(const eraserburst::Photo& photo);

// The eraser's output for a burst through its C interface, as a photo in
// the burst's layout; false when a call fails.
bool cOutput(Natives& natives, std::vector<eraserburst::Photo>& burst, eraserburst::Photo* output);

// Bytes allocated and not yet freed by the process's heap.
int64_t liveHeapBytes();
// Peak resident memory of the process in bytes.
int64_t peakResidentBytes();

}  // namespace vistorintest

#endif
