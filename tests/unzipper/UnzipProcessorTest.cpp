// libunzipper loaded into the test's Java VM: the natives of
// com.lumacor.zip.UnzipProcessor called through JNI as Java would call them.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <jni.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "JvmEnvironment.h"
#include "ZipFixture.h"

namespace {

using unzippertest::Bytes;

// Unzip answers this when its receiver has no started stream, for example after endunzip or when
// every slot is taken.
constexpr jlong kNoStream = -1;
// Answered for corrupt data and for bad array ranges; the tests below show that the stream stays
// started afterwards.
constexpr jlong kFailed = -2;
// Bit 32 marks the end of the entry. Bits 16-31 hold the source bytes consumed and bits 0-15 the
// bytes produced: consuming 300 and producing 1000 gives (300 << 16) + 1000 = 19661800.
constexpr jlong kEnd = jlong{1} << 32;

// The library, a global reference to the class and the method IDs are looked up once per suite and
// shared as statics. Each test's local references live in a frame that TearDown pops.
class UnzipProcessorTest : public ::testing::Test {
protected:
    // If loading fails, loaded_ stays false and every SetUp stops with a message instead of
    // calling through null method IDs.
    static void SetUpTestSuite() {
        loaded_ = vitest::loadLibrary("unzipper");
        if (!loaded_) return;
        JNIEnv* env = vitest::env();
        jclass cls = env->FindClass("com/lumacor/zip/UnzipProcessor");
        if (cls == nullptr) {
            // A failed FindClass leaves an exception pending, and it must be cleared before any
            // further JNI call.
            vitest::checkAndClearException(env);
            loaded_ = false;
            return;
        }
        // The class is kept through a global reference so that it outlives every test's local
        // frame; the local reference is not needed after this.
        cls_ = static_cast<jclass>(env->NewGlobalRef(cls));
        env->DeleteLocalRef(cls);
        ctor_ = env->GetMethodID(cls_, "<init>", "()V");
        initKeys_ = env->GetMethodID(cls_, "initKeys", "([I[B[B)V");
        updateKeys_ = env->GetMethodID(cls_, "updateKeys", "([IB)V");
        decrypt_ = env->GetMethodID(cls_, "decrypt", "([I[BII)I");
        start_ = env->GetMethodID(cls_, "startunzip", "()Z");
        end_ = env->GetMethodID(cls_, "endunzip", "()V");
        unzip_ = env->GetMethodID(cls_, "unzip", "([BII[B)J");
    }

    void SetUp() override {
        // If this assertion stops SetUp, env_ stays null and TearDown pops no frame.
        ASSERT_TRUE(loaded_) << "libunzipper or its Java class did not load";
        env_ = vitest::env();
        // The test thread has no Java frame, so every local reference made here
        // would live as long as the thread: keep each test's in a frame.
        ASSERT_EQ(env_->PushLocalFrame(256), 0);
    }

    void TearDown() override {
        // Every local reference made during the test is freed here together with the frame.
        if (env_ != nullptr) env_->PopLocalFrame(nullptr);
    }

    jobject NewProcessor() { return env_->NewObject(cls_, ctor_); }
    bool Start(jobject p) { return env_->CallBooleanMethod(p, start_) == JNI_TRUE; }
    void End(jobject p) { env_->CallVoidMethod(p, end_); }
    // Answers the packed value described at kEnd, or one of the two negative codes.
    jlong Unzip(jobject p, jbyteArray src, jint off, jint len, jbyteArray dst) {
        return env_->CallLongMethod(p, unzip_, src, off, len, dst);
    }

    jbyteArray ToJava(const Bytes& b) {
        jbyteArray a = env_->NewByteArray(static_cast<jsize>(b.size()));
        env_->SetByteArrayRegion(a, 0, static_cast<jsize>(b.size()), reinterpret_cast<const jbyte*>(b.data()));
        return a;
    }
    // With n left at -1 the whole array is copied; a given n copies only the first n bytes, for
    // example just the bytes produced.
    Bytes FromJava(jbyteArray a, jsize n = -1) {
        if (n < 0) n = env_->GetArrayLength(a);
        Bytes b(static_cast<size_t>(n));
        env_->GetByteArrayRegion(a, 0, n, reinterpret_cast<jbyte*>(b.data()));
        return b;
    }
    jintArray Keys(std::vector<jint> v) {
        jintArray a = env_->NewIntArray(static_cast<jsize>(v.size()));
        env_->SetIntArrayRegion(a, 0, static_cast<jsize>(v.size()), v.data());
        return a;
    }
    std::vector<jint> KeysOf(jintArray a) {
        std::vector<jint> v(static_cast<size_t>(env_->GetArrayLength(a)));
        env_->GetIntArrayRegion(a, 0, static_cast<jsize>(v.size()), v.data());
        return v;
    }
    std::string TakeException() {
        std::string name;
        // Clears the pending exception and returns the class name that checkAndClearException
        // reports, which the tests compare with the Java exception names.
        vitest::checkAndClearException(env_, &name);
        return name;
    }

    // One receiver working through a compressed entry, inChunk source bytes
    // and a destination of outChunk bytes per call, as the Java reader loops.
    struct Reader {
        jobject processor = nullptr;
        jbyteArray source = nullptr;
        jbyteArray destination = nullptr;
        // Size of the compressed input; offset counts the source bytes consumed so far.
        size_t sourceLength = 0;
        size_t offset = 0;
        jint inChunk = 0;
        Bytes output;
        // ended is set from bit 32 of the last result; failed is set by a negative result or by a
        // call that made no progress.
        bool ended = false;
        bool failed = false;
    };
    // The stream is not started here: the caller must call Start on processor before stepping.
    Reader MakeReader(const Bytes& compressed, jint inChunk, jint outChunk) {
        Reader r;
        r.processor = NewProcessor();
        r.source = ToJava(compressed);
        r.sourceLength = compressed.size();
        r.destination = env_->NewByteArray(outChunk);
        r.inChunk = inChunk;
        return r;
    }
    void Step(Reader* r) {
        // Feeds at most inChunk bytes from offset: with 700 source bytes, offset 600 and inChunk
        // 300, len is 100.
        const jint len = static_cast<jint>(std::min<size_t>(r->inChunk, r->sourceLength - r->offset));
        const jlong res = Unzip(r->processor, r->source, static_cast<jint>(r->offset), len, r->destination);
        if (res < 0) {
            r->failed = true;
            return;
        }
        const uint32_t consumed = static_cast<uint32_t>(res >> 16) & 0xFFFFu;
        const uint32_t produced = static_cast<uint32_t>(res) & 0xFFFFu;
        // Only the first produced bytes of the destination are valid output.
        const Bytes out = FromJava(r->destination, static_cast<jsize>(produced));
        r->output.insert(r->output.end(), out.begin(), out.end());
        // offset moves on only by what was consumed, so unconsumed bytes are fed again on the next
        // call.
        r->offset += consumed;
        r->ended = (res & kEnd) != 0;
        // A call that neither consumed nor produced before the end is stuck.
        if (!r->ended && consumed == 0 && produced == 0) r->failed = true;
    }
    // Inflates a whole entry; answers the output (empty on failure).
    Bytes InflateAll(const Bytes& compressed, jint inChunk, jint outChunk) {
        // If Start fails, the first Step gets -1 and marks the reader failed, so the loop still
        // ends.
        Reader r = MakeReader(compressed, inChunk, outChunk);
        EXPECT_TRUE(Start(r.processor));
        while (!r.ended && !r.failed) Step(&r);
        // End is called even after a failure, so the stream's slot is always freed.
        End(r.processor);
        EXPECT_FALSE(r.failed);
        return r.output;
    }

    // Shared by every test of the fixture and of EncryptedZipTest, which reuses the same
    // SetUpTestSuite.
    static bool loaded_;
    static jclass cls_;
    static jmethodID ctor_, initKeys_, updateKeys_, decrypt_, start_, end_, unzip_;
    JNIEnv* env_ = nullptr;
};

bool UnzipProcessorTest::loaded_ = false;
jclass UnzipProcessorTest::cls_ = nullptr;
jmethodID UnzipProcessorTest::ctor_, UnzipProcessorTest::initKeys_, UnzipProcessorTest::updateKeys_,
    UnzipProcessorTest::decrypt_, UnzipProcessorTest::start_, UnzipProcessorTest::end_, UnzipProcessorTest::unzip_;

TEST_F(UnzipProcessorTest, OnLoadCalledThroughDlsymAnswersVersionAndBindsNatives) {
    const std::string path = vitest::buildDir() + "/lib/libunzipper.so";
    // RTLD_NOLOAD gives a handle only to a library that is already loaded, so this also checks
    // that the VM loaded libunzipper from this path; dlclose below drops the extra reference.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr) << "the VM has not loaded " << path;
    using OnLoad = jint (*)(JavaVM*, void*);
    auto onLoad = reinterpret_cast<OnLoad>(dlsym(handle, "JNI_OnLoad"));
    ASSERT_NE(onLoad, nullptr);
    // JNI_OnLoad is called a second time with the same VM and must answer this version without
    // leaving an exception.
    EXPECT_EQ(onLoad(vitest::vm(), nullptr), 0x10004);
    EXPECT_FALSE(vitest::checkAndClearException(env_));

    // The natives answer after registering them again.
    jobject p = NewProcessor();
    EXPECT_TRUE(Start(p));
    const Bytes plain = unzippertest::MakeText(3, 2000);
    jbyteArray dst = env_->NewByteArray(4000);
    const Bytes z = unzippertest::RawDeflate(plain);
    const jlong res = Unzip(p, ToJava(z), 0, static_cast<jint>(z.size()), dst);
    // The whole entry fits in one call: all z.size() bytes are consumed, 2000 bytes are produced
    // and the end bit is set.
    EXPECT_EQ(res, kEnd + (static_cast<jlong>(z.size()) << 16) + 2000);
    End(p);
    dlclose(handle);
}

TEST_F(UnzipProcessorTest, TenStreamsAtMostAndAnEndedSlotIsReused) {
    std::vector<jobject> p;
    // Twelve receivers for ten slots: the eleventh and twelfth start calls test the limit.
    for (int i = 0; i < 12; ++i) p.push_back(NewProcessor());
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(Start(p[i])) << "receiver " << i;
    EXPECT_FALSE(Start(p[10]));
    // A receiver whose start failed has no stream, so unzip answers -1 rather than trying to
    // inflate.
    EXPECT_EQ(Unzip(p[10], ToJava({1}), 0, 1, env_->NewByteArray(8)), kNoStream);

    End(p[4]);
    // Ending p[4] frees one slot, which p[10] takes, so the table is full again and p[11] is
    // refused.
    EXPECT_TRUE(Start(p[10]));
    EXPECT_FALSE(Start(p[11]));
    // This also ends p[4] a second time, after its slot has been reused by p[10].
    for (int i = 0; i <= 10; ++i) End(p[i]);
    // All ten are free again.
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(Start(p[i]));
    for (int i = 0; i < 10; ++i) End(p[i]);
}

TEST_F(UnzipProcessorTest, StreamIsFoundThroughAnyReferenceToItsReceiver) {
    jobject local = NewProcessor();
    ASSERT_TRUE(Start(local));
    // The stream is found by the object the reference points to, not by the reference value: the
    // global reference finds the stream started through the local one, and ending it through the
    // global reference ends it for the local one too.
    jobject global = env_->NewGlobalRef(local);
    const Bytes plain = unzippertest::MakeText(5, 3000);
    const Bytes z = unzippertest::RawDeflate(plain);
    jbyteArray dst = env_->NewByteArray(4000);
    const jlong res = Unzip(global, ToJava(z), 0, static_cast<jint>(z.size()), dst);
    ASSERT_GE(res, 0);
    EXPECT_NE(res & kEnd, 0);
    EXPECT_EQ(FromJava(dst, 3000), plain);
    End(global);
    EXPECT_EQ(Unzip(local, ToJava(z), 0, 1, dst), kNoStream);
    env_->DeleteGlobalRef(global);
}

TEST_F(UnzipProcessorTest, UnknownReceiverAnswersMinusOneAndItsEndChangesNothing) {
    jobject owner = NewProcessor();
    jobject stranger = NewProcessor();
    ASSERT_TRUE(Start(owner));
    jbyteArray dst = env_->NewByteArray(100);
    // The stranger never started, so it has no stream even though another receiver holds one.
    EXPECT_EQ(Unzip(stranger, ToJava({0x03, 0x00}), 0, 2, dst), kNoStream);
    End(stranger);
    // The owner's stream survived the stranger's endunzip.
    EXPECT_EQ(Unzip(owner, ToJava({0x03, 0x00}), 0, 2, dst), kEnd + (2 << 16));
    End(owner);
}

TEST_F(UnzipProcessorTest, ChunkOf300InAnd1000OutAnswersBothCounts) {
    unzippertest::SplitEntry entry;
    // The entry is built so that its first 300 compressed bytes produce at least 1000 plain bytes,
    // which the exact result below depends on.
    ASSERT_TRUE(unzippertest::MakeSplitEntry(300, 1000, &entry));
    jobject p = NewProcessor();
    ASSERT_TRUE(Start(p));
    jbyteArray src = ToJava(entry.compressed);
    jbyteArray dst = env_->NewByteArray(1000);
    EXPECT_EQ(Unzip(p, src, 0, 300, dst), (300 << 16) + 1000);
    EXPECT_EQ(FromJava(dst), Bytes(entry.plain.begin(), entry.plain.begin() + 1000));

    // A partial chunk that fills the destination leaves bit 32 clear; the
    // chunk that completes the entry sets it.
    Bytes output(entry.plain.begin(), entry.plain.begin() + 1000);
    size_t offset = 300;
    jlong res = 0;
    // Each call is given all the remaining source; a call that does not end the entry must have
    // filled the whole 1000-byte destination.
    while (res >= 0 && (res & kEnd) == 0) {
        res = Unzip(p, src, static_cast<jint>(offset), static_cast<jint>(entry.compressed.size() - offset), dst);
        ASSERT_GE(res, 0);
        const jsize produced = static_cast<jsize>(res & 0xFFFF);
        if ((res & kEnd) == 0) {
            EXPECT_EQ(produced, 1000);
        }
        const Bytes out = FromJava(dst, produced);
        output.insert(output.end(), out.begin(), out.end());
        offset += static_cast<size_t>((res >> 16) & 0xFFFF);
    }
    // Every compressed byte must have been consumed by the time the end bit is seen.
    EXPECT_EQ(offset, entry.compressed.size());
    EXPECT_EQ(output, entry.plain);
    End(p);
}

TEST_F(UnzipProcessorTest, TwoReceiversAlternatingSmallChunksReproduceTheirEntries) {
    const Bytes plainA = unzippertest::MakeText(11, 40000);
    const Bytes plainB = unzippertest::MakeText(12, 25000);
    Reader a = MakeReader(unzippertest::RawDeflate(plainA), 300, 1000);
    Reader b = MakeReader(unzippertest::RawDeflate(plainB, 9), 300, 1000);
    ASSERT_TRUE(Start(a.processor));
    ASSERT_TRUE(Start(b.processor));
    // The two receivers alternate calls with 300-byte chunks, so each stream's inflate state must
    // stay separate from the other's between calls.
    while ((!a.ended || !b.ended) && !a.failed && !b.failed) {
        if (!a.ended) Step(&a);
        if (!b.ended) Step(&b);
    }
    End(a.processor);
    End(b.processor);
    EXPECT_FALSE(a.failed);
    EXPECT_FALSE(b.failed);
    EXPECT_EQ(a.output, plainA);
    EXPECT_EQ(b.output, plainB);
}

TEST_F(UnzipProcessorTest, CorruptDataAnswersMinusTwo) {
    struct Case {
        const char* what;
        Bytes data;
    };
    const Case cases[] = {
        {"reserved block type", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"stored block whose length check fails", {0x01, 0x10, 0x00, 0x10, 0x00}},
        {"distance before the start", {0x63, 0x00, 0x42, 0x00}},
    };
    for (const Case& c : cases) {
        jobject p = NewProcessor();
        ASSERT_TRUE(Start(p));
        jbyteArray src = ToJava(c.data);
        jbyteArray dst = env_->NewByteArray(64);
        // Each case is a short raw-deflate input that must fail on its first call.
        EXPECT_EQ(Unzip(p, src, 0, static_cast<jint>(c.data.size()), dst), kFailed) << c.what;
        // The stream stays in its error state until ended.
        EXPECT_EQ(Unzip(p, src, 0, static_cast<jint>(c.data.size()), dst), kFailed) << c.what;
        End(p);
    }
}

TEST_F(UnzipProcessorTest, RangesOutsideTheArraysAnswerMinusTwoAndKeepTheStream) {
    const Bytes plain = unzippertest::MakeText(21, 5000);
    const Bytes z = unzippertest::RawDeflate(plain);
    const jint n = static_cast<jint>(z.size());
    jobject p = NewProcessor();
    ASSERT_TRUE(Start(p));
    jbyteArray src = ToJava(z);
    jbyteArray dst = env_->NewByteArray(8000);
    struct Case {
        const char* what;
        jint offset, length;
        bool nullSource, nullDestination;
    };
    const Case cases[] = {
        {"negative offset", -1, 10, false, false},
        {"negative length", 0, -1, false, false},
        {"past the end", 1, n, false, false},
        {"offset past the end", n + 1, 0, false, false},
        {"sum overflows int", INT_MAX, INT_MAX, false, false},
        {"null source", 0, 1, true, false},
        {"null destination", 0, 1, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Unzip(p, c.nullSource ? nullptr : src, c.offset, c.length, c.nullDestination ? nullptr : dst),
                  kFailed)
            << c.what;
        // Bad ranges and null arrays are answered with -2 and no Java exception.
        EXPECT_FALSE(vitest::checkAndClearException(env_)) << c.what;
    }
    // Nothing was fed to the stream: the entry still inflates from its start.
    EXPECT_EQ(Unzip(p, src, 0, n, dst), kEnd + (static_cast<jlong>(n) << 16) + 5000);
    EXPECT_EQ(FromJava(dst, 5000), plain);
    End(p);
}

TEST_F(UnzipProcessorTest, LargeArraysAreTakenInChunksWhoseCountsFitSixteenBits) {
    // Noise stays as large compressed, so both counts would pass 65535.
    const Bytes plain = unzippertest::MakeNoise(31, 200000);
    const Bytes z = unzippertest::RawDeflate(plain);
    ASSERT_GT(z.size(), 150000u);
    jobject p = NewProcessor();
    ASSERT_TRUE(Start(p));
    jbyteArray src = ToJava(z);
    jbyteArray dst = env_->NewByteArray(100000);
    // The whole array is passed in one call, so the native side has to limit both counts so that
    // they fit their 16-bit fields.
    const jlong first = Unzip(p, src, 0, static_cast<jint>(z.size()), dst);
    ASSERT_GE(first, 0);
    // The end bit is clear because the entry cannot finish within the 16-bit caps.
    EXPECT_EQ(first >> 32, 0);
    // Both counts are near the cap and one reached it; neither spilled over.
    const jlong consumed = (first >> 16) & 0xFFFF;
    const jlong produced = first & 0xFFFF;
    EXPECT_GT(consumed, 60000);
    EXPECT_GT(produced, 60000);
    EXPECT_TRUE(consumed == 0xFFFF || produced == 0xFFFF) << consumed << " " << produced;
    End(p);

    // Step clips the 1 << 20 chunk to the bytes left, so the entry is fed in pieces sized by what
    // each call consumes.
    EXPECT_EQ(InflateAll(z, 1 << 20, 100000), plain);
}

// Makes the encrypted fixture once per suite with the external zip program and password "secret".
// If any step fails, made_ stays false and each test stops in SetUp.
class EncryptedZipTest : public UnzipProcessorTest {
protected:
    static void SetUpTestSuite() {
        UnzipProcessorTest::SetUpTestSuite();
        dir_ = vitest::tempDir("unzipper-zip");
        plain_ = unzippertest::MakeText(41, 30000);
        // Returning here leaves made_ false, and SetUp reports the directory.
        if (!unzippertest::WriteFile(dir_ + "/secret.txt", plain_)) return;
        const std::string cmd = "cd '" + dir_ + "' && zip -q -X -e -P secret entries.zip secret.txt";
        if (std::system(cmd.c_str()) != 0) return;
        made_ = unzippertest::ReadZip(dir_ + "/entries.zip", &entries_);
    }
    void SetUp() override {
        UnzipProcessorTest::SetUp();
        ASSERT_TRUE(made_) << "the zip program did not make the fixture in " << dir_;
    }

    static std::string dir_;
    static Bytes plain_;
    static bool made_;
    static std::map<std::string, unzippertest::ZipEntry> entries_;
};

std::string EncryptedZipTest::dir_;
Bytes EncryptedZipTest::plain_;
bool EncryptedZipTest::made_ = false;
std::map<std::string, unzippertest::ZipEntry> EncryptedZipTest::entries_;

TEST_F(EncryptedZipTest, EntryDecryptsWithItsPasswordAndInflatesToTheOriginal) {
    const unzippertest::ZipEntry& e = entries_.at("secret.txt");
    // Bit 0 of the general-purpose flags marks an encrypted entry, and method 8 is deflate in the
    // ZIP format; the entry data starts with a 12-byte encryption header.
    ASSERT_TRUE(e.flags & 1) << "entry is not encrypted";
    ASSERT_EQ(e.method, 8) << "entry is not deflated";
    ASSERT_GT(e.data.size(), 12u);
    jobject p = NewProcessor();
    jintArray keys = Keys({0, 0, 0});
    const Bytes head(e.data.begin(), e.data.begin() + 12);
    jbyteArray header = ToJava(head);
    // The zeros in keys are replaced; initKeys derives the keys from the password and the header.
    env_->CallVoidMethod(p, initKeys_, keys, header, ToJava({'s', 'e', 'c', 'r', 'e', 't'}));
    ASSERT_FALSE(vitest::checkAndClearException(env_));
    EXPECT_EQ(FromJava(header), head) << "the header array must stay as it is";

    jbyteArray data = ToJava(e.data);
    const jint n = static_cast<jint>(e.data.size()) - 12;
    // Decrypts the n bytes after the header in place and answers n; what is left after the header
    // is the raw deflate stream.
    EXPECT_EQ(env_->CallIntMethod(p, decrypt_, keys, data, 12, n), n);
    const Bytes deciphered = FromJava(data);
    const Bytes deflated(deciphered.begin() + 12, deciphered.end());
    EXPECT_EQ(InflateAll(deflated, 4096, 8192), plain_);
}

TEST_F(EncryptedZipTest, HeaderCheckByteRevealsTheRightPassword) {
    const unzippertest::ZipEntry& e = entries_.at("secret.txt");
    // In the ZIP format, when bit 3 is set the check byte is the high byte of the modification
    // time; otherwise it is the high byte of the CRC.
    const uint8_t expected = (e.flags & 8) ? static_cast<uint8_t>(e.modTime >> 8) : static_cast<uint8_t>(e.crc >> 24);
    const Bytes head(e.data.begin(), e.data.begin() + 12);
    struct Case {
        const char* password;
        bool matches;
    };
    for (const Case& c : {Case{"secret", true}, Case{"Secret", false}, Case{"", false}}) {
        jobject p = NewProcessor();
        // The plain header itself is only seen when deciphering it by hand:
        // the initial keys, the password through updateKeys, then decrypt.
        const std::string pw = c.password;
        jintArray fresh = Keys({0x12345678, 0x23456789, 0x34567890});
        // Each password byte goes through updateKeys, which changes fresh in place.
        for (char ch : pw) env_->CallVoidMethod(p, updateKeys_, fresh, static_cast<jbyte>(ch));
        jbyteArray h = ToJava(head);
        EXPECT_EQ(env_->CallIntMethod(p, decrypt_, fresh, h, 0, 12), 12);
        const Bytes plainHead = FromJava(h);
        // Only the right password makes the last deciphered header byte equal the check byte.
        EXPECT_EQ(plainHead[11] == expected, c.matches) << c.password;
    }
}

TEST_F(UnzipProcessorTest, InitKeysEqualsUpdateKeysOverPasswordThenDecryptOfHeader) {
    const Bytes head = unzippertest::MakeNoise(51, 12);
    // The cases include an empty password and bytes at or above 0x80, which reach updateKeys as
    // negative jbyte values.
    for (const std::string pw : {"", "secret", "p\xC3\xA4ss-\x80\xFF"}) {
        jobject p = NewProcessor();
        jintArray viaInit = Keys({7, 8, 9});  // any prior content is replaced
        const Bytes pwBytes(pw.begin(), pw.end());
        env_->CallVoidMethod(p, initKeys_, viaInit, ToJava(head), ToJava(pwBytes));
        ASSERT_FALSE(vitest::checkAndClearException(env_));

        jintArray stepwise = Keys({0x12345678, 0x23456789, 0x34567890});
        for (uint8_t ch : pwBytes) {
            env_->CallVoidMethod(p, updateKeys_, stepwise, static_cast<jbyte>(ch));
        }
        jbyteArray h = ToJava(head);
        EXPECT_EQ(env_->CallIntMethod(p, decrypt_, stepwise, h, 0, 12), 12);
        // Both routes must end with the same three keys: initKeys works like updateKeys over the
        // password followed by decrypting the header.
        EXPECT_EQ(KeysOf(viaInit), KeysOf(stepwise)) << "password \"" << pw << "\"";
        // Decrypting the 12 header bytes changes them, so the header was really processed.
        EXPECT_NE(FromJava(h), head);
    }
}

TEST_F(UnzipProcessorTest, DecryptOfNothingChangesNothing) {
    jobject p = NewProcessor();
    const Bytes bytes = unzippertest::MakeNoise(61, 16);
    // Offset 16 is the array length, so a zero-length range there still lies inside the array.
    for (jint offset : {0, 7, 16}) {
        jintArray keys = Keys({1, 2, 3});
        jbyteArray data = ToJava(bytes);
        // A zero-length decrypt answers 0, throws nothing and leaves both the keys and the data as
        // they were.
        EXPECT_EQ(env_->CallIntMethod(p, decrypt_, keys, data, offset, 0), 0);
        EXPECT_FALSE(vitest::checkAndClearException(env_));
        EXPECT_EQ(KeysOf(keys), (std::vector<jint>{1, 2, 3}));
        EXPECT_EQ(FromJava(data), bytes);
    }
}

TEST_F(UnzipProcessorTest, BadArgumentsThrowAndChangeNothing) {
    jobject p = NewProcessor();
    const Bytes bytes = unzippertest::MakeNoise(71, 16);
    const char* const kRange = "java.lang.ArrayIndexOutOfBoundsException";
    const char* const kNull = "java.lang.NullPointerException";
    struct Case {
        const char* what;
        jint offset, length;
        int keyCount;  // -1: null keys
        bool nullData;
        const char* exception;
    };
    const Case cases[] = {
        {"negative offset", -1, 4, 3, false, kRange},
        {"negative length", 2, -3, 3, false, kRange},
        {"range past the end", 10, 7, 3, false, kRange},
        {"sum overflows int", 8, INT_MAX, 3, false, kRange},
        {"two keys", 0, 4, 2, false, kRange},
        {"null keys", 0, 4, -1, false, kNull},
        {"null data", 0, 4, 3, true, kNull},
    };
    for (const Case& c : cases) {
        // keyCount -1 makes an empty vector here and a null keys array below.
        std::vector<jint> initial(static_cast<size_t>(std::max(c.keyCount, 0)), 5);
        jintArray keys = c.keyCount < 0 ? nullptr : Keys(initial);
        jbyteArray data = c.nullData ? nullptr : ToJava(bytes);
        env_->CallIntMethod(p, decrypt_, keys, data, c.offset, c.length);
        // Each case must throw the exception named in its row, and the arrays checked next must be
        // unchanged.
        EXPECT_EQ(TakeException(), c.exception) << c.what;
        if (keys != nullptr) {
            EXPECT_EQ(KeysOf(keys), initial) << c.what;
        }
        if (data != nullptr) {
            EXPECT_EQ(FromJava(data), bytes) << c.what;
        }
    }

    // initKeys wants the whole 12-byte header and a password array.
    jintArray keys = Keys({1, 2, 3});
    // An 11-byte header is one byte short, so the range exception is thrown.
    env_->CallVoidMethod(p, initKeys_, keys, ToJava(Bytes(11, 0)), ToJava({'x'}));
    EXPECT_EQ(TakeException(), kRange);
    env_->CallVoidMethod(p, initKeys_, keys, nullptr, ToJava({'x'}));
    EXPECT_EQ(TakeException(), kNull);
    env_->CallVoidMethod(p, initKeys_, keys, ToJava(Bytes(12, 0)), nullptr);
    EXPECT_EQ(TakeException(), kNull);
    // A one-element key array is too short for updateKeys.
    env_->CallVoidMethod(p, updateKeys_, Keys({1}), static_cast<jbyte>(1));
    EXPECT_EQ(TakeException(), kRange);
    // None of the failed initKeys calls changed keys.
    EXPECT_EQ(KeysOf(keys), (std::vector<jint>{1, 2, 3}));
}

}  // namespace
