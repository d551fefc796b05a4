// Natives of com.lumacor.zip.UnzipProcessor. The Java class parses the
// archive and keeps the decryption keys in an int[3]; these natives only
// transform bytes: the traditional zip decryption and chunked raw inflation
// through the shared stream slots. Bound with RegisterNatives in JNI_OnLoad.
#include <jni.h>

#include <cstdint>

#include "UnzipSlots.h"
#include "ZipCrypto.h"

namespace unzipper {
namespace {

const char kProcessorClass[] = "com/lumacor/zip/UnzipProcessor";
constexpr jsize kKeyCount = 3;

// Raises a Java exception of className carrying message, for the native to return into; the local
// class reference is deleted once the exception is set.
void Throw(JNIEnv* env, const char* className, const char* message) {
    jclass cls = env->FindClass(className);
    if (cls != nullptr) {
        env->ThrowNew(cls, message);
        env->DeleteLocalRef(cls);
    }
}

void ThrowNull(JNIEnv* env, const char* what) { Throw(env, "java/lang/NullPointerException", what); }

void ThrowRange(JNIEnv* env, const char* what) { Throw(env, "java/lang/ArrayIndexOutOfBoundsException", what); }

// True when [offset, offset + length) lies inside an array of arrayLength.
bool RangeInside(jint offset, jint length, jsize arrayLength) {
    // Both sides are widened to 64 bits so offset + length cannot overflow a jint: offset
    // 0x7FFFFFFF with length 1 sums to 2147483648, larger than any array length, and is refused.
    // Offset 10, length 5 in an array of 15 ends at 15 and is inside.
    return offset >= 0 && length >= 0 && static_cast<int64_t>(offset) + length <= static_cast<int64_t>(arrayLength);
}

// Reads the key triple; throws and answers false when keys is not an int[3].
bool ReadKeys(JNIEnv* env, jintArray keys, uint32_t out[3]) {
    if (keys == nullptr) {
        ThrowNull(env, "keys");
        return false;
    }
    if (env->GetArrayLength(keys) < kKeyCount) {
        ThrowRange(env, "keys must hold 3 ints");
        return false;
    }
    jint values[kKeyCount];
    env->GetIntArrayRegion(keys, 0, kKeyCount, values);
    if (env->ExceptionCheck()) return false;
    // Each jint keeps its bits, so a Java key of -1 becomes 0xFFFFFFFF.
    for (int i = 0; i < kKeyCount; ++i) out[i] = static_cast<uint32_t>(values[i]);
    return true;
}

// Stores the triple back into the first three ints; every caller has already passed ReadKeys,
// which checked the array holds at least three.
void WriteKeys(JNIEnv* env, jintArray keys, const uint32_t in[3]) {
    jint values[kKeyCount];
    for (int i = 0; i < kKeyCount; ++i) values[i] = static_cast<jint>(in[i]);
    env->SetIntArrayRegion(keys, 0, kKeyCount, values);
}

// Native initKeys: keys, header and password are all checked before anything is written, so a
// throw leaves the Java key array unchanged. The values ReadKeys fetched are replaced by InitKeys,
// which starts from fixed keys, mixes the password and the first 12 header bytes, and the result
// is written back.
void JNICALL initKeys(JNIEnv* env, jobject, jintArray keys, jbyteArray header, jbyteArray password) {
    uint32_t k[3];
    if (!ReadKeys(env, keys, k)) return;
    if (header == nullptr) return ThrowNull(env, "header");
    if (password == nullptr) return ThrowNull(env, "password");
    if (env->GetArrayLength(header) < static_cast<jsize>(kZipCryptoHeaderSize)) {
        return ThrowRange(env, "header must hold 12 bytes");
    }
    jbyte head[kZipCryptoHeaderSize];
    env->GetByteArrayRegion(header, 0, kZipCryptoHeaderSize, head);
    if (env->ExceptionCheck()) return;

    // The Java array's length bounds how many password bytes InitKeys mixes in.
    const jsize pwLength = env->GetArrayLength(password);
    jbyte* pw = env->GetByteArrayElements(password, nullptr);
    if (pw == nullptr) return;
    InitKeys(k, head, pw, static_cast<size_t>(pwLength));
    // The password is only read.
    env->ReleaseByteArrayElements(password, pw, JNI_ABORT);
    WriteKeys(env, keys, k);
}

// Native updateKeys: mixes one plain byte into the Java key triple as a read, update and write
// round trip on the int[3].
void JNICALL updateKeys(JNIEnv* env, jobject, jintArray keys, jbyte b) {
    uint32_t k[3];
    if (!ReadKeys(env, keys, k)) return;
    updateKey(k, b);
    WriteKeys(env, keys, k);
}

// Native decrypt: deciphers data[offset, offset + length) in place and answers length. A null or
// short key array, null data or a range outside data throws and answers 0.
jint JNICALL decrypt(JNIEnv* env, jobject, jintArray keys, jbyteArray data, jint offset, jint length) {
    uint32_t k[3];
    if (!ReadKeys(env, keys, k)) return 0;
    if (data == nullptr) {
        ThrowNull(env, "data");
        return 0;
    }
    if (!RangeInside(offset, length, env->GetArrayLength(data))) {
        ThrowRange(env, "offset and length outside data");
        return 0;
    }
    // An empty range returns before the array is touched, so the keys stay as they were.
    if (length == 0) return 0;
    jbyte* bytes = env->GetByteArrayElements(data, nullptr);
    if (bytes == nullptr) return 0;
    DecryptRange(k, bytes + offset, static_cast<size_t>(length));
    // Mode 0 copies the deciphered bytes back into the Java array and frees any copy.
    env->ReleaseByteArrayElements(data, bytes, 0);
    // The keys advance by one update per byte, so writing them back lets the next call continue
    // the keystream where this one stopped.
    WriteKeys(env, keys, k);
    return length;
}

// Answers false when all ten slots are taken or the stream cannot be set up; the receiver holds
// its slot until endunzip.
jboolean JNICALL startunzip(JNIEnv* env, jobject self) {
    return TheUnzipSlots().Start(env, self) ? JNI_TRUE : JNI_FALSE;
}

void JNICALL endunzip(JNIEnv* env, jobject self) { TheUnzipSlots().End(env, self); }

// Native unzip: one inflate step of the receiver's stream over source[offset, offset + length)
// into the whole destination. Unlike decrypt it throws nothing: a receiver without a started
// stream answers kUnzipNoStream, and null arrays, a bad source range or a failed pin answer
// kUnzipFailed.
jlong JNICALL unzip(JNIEnv* env, jobject self, jbyteArray source, jint offset, jint length, jbyteArray destination) {
    z_stream* stream = TheUnzipSlots().Find(env, self);
    if (stream == nullptr) return kUnzipNoStream;
    if (source == nullptr || destination == nullptr || !RangeInside(offset, length, env->GetArrayLength(source))) {
        return kUnzipFailed;
    }
    const jsize outLength = env->GetArrayLength(destination);

    jbyte* in = env->GetByteArrayElements(source, nullptr);
    if (in == nullptr) return kUnzipFailed;
    jbyte* out = env->GetByteArrayElements(destination, nullptr);
    if (out == nullptr) {
        env->ReleaseByteArrayElements(source, in, JNI_ABORT);
        return kUnzipFailed;
    }
    // Counts above 0xFFFF are capped inside InflateChunk, so a caller with more input or output
    // loops, reading the consumed and produced counts packed in the result.
    const int64_t result =
        InflateChunk(stream, reinterpret_cast<const uint8_t*>(in) + offset, static_cast<uint32_t>(length),
                     reinterpret_cast<uint8_t*>(out), static_cast<uint32_t>(outLength));
    // Mode 0 copies the inflated bytes into the Java destination.
    env->ReleaseByteArrayElements(destination, out, 0);
    // The source is only read; not copying it back also keeps a caller that
    // passes one array as both source and destination from losing its output.
    env->ReleaseByteArrayElements(source, in, JNI_ABORT);
    return result;
}

// Each name and signature must match a native declared on the Java class, or RegisterNatives
// rejects the table. The const_casts are there because JNINativeMethod declares its name and
// signature as char*.
const JNINativeMethod kNatives[] = {
    {const_cast<char*>("initKeys"), const_cast<char*>("([I[B[B)V"), reinterpret_cast<void*>(initKeys)},
    {const_cast<char*>("updateKeys"), const_cast<char*>("([IB)V"), reinterpret_cast<void*>(updateKeys)},
    {const_cast<char*>("decrypt"), const_cast<char*>("([I[BII)I"), reinterpret_cast<void*>(decrypt)},
    {const_cast<char*>("startunzip"), const_cast<char*>("()Z"), reinterpret_cast<void*>(startunzip)},
    {const_cast<char*>("endunzip"), const_cast<char*>("()V"), reinterpret_cast<void*>(endunzip)},
    {const_cast<char*>("unzip"), const_cast<char*>("([BII[B)J"), reinterpret_cast<void*>(unzip)},
};

}  // namespace
}  // namespace unzipper

// Binds the six natives when Java loads the library and answers JNI 1.4; answers -1 when there is
// no 1.4 environment, the class is not found or registration fails.
extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) != JNI_OK || env == nullptr) {
        return -1;
    }
    jclass cls = env->FindClass(unzipper::kProcessorClass);
    if (cls == nullptr) {
        // The pending exception is cleared so the failure is reported only through the -1 result.
        env->ExceptionClear();
        return -1;
    }
    const jint count = static_cast<jint>(sizeof(unzipper::kNatives) / sizeof(unzipper::kNatives[0]));
    const jint rc = env->RegisterNatives(cls, unzipper::kNatives, count);
    env->DeleteLocalRef(cls);
    if (rc != JNI_OK) {
        env->ExceptionClear();
        return -1;
    }
    return JNI_VERSION_1_4;
}
