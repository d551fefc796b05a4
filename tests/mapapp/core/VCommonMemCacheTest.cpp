// The common memory cache: the four suffix variants byte for byte with the
// time that ends them, parameter changes, the statistics tag against an
// independent base64, the character scramble (each digit of "5172806394"
// becomes the one five places on), the component's lifecycle and
// parameter changes racing with suffix requests.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "com/util/MD5.h"
#include "CommonTestText.h"
#include "core/VCommonMemCacheEngine.h"
#include "vos/VCMMap.h"
#include "vos/VMem.h"
#include "vos/VTime.h"

using namespace _tamsu_framework;
using _tamsu_vi::CVString;
using commontest::Narrow;

namespace {

long long NowMs() {
    _tamsu_vi::tagVTimeStamp t{};
    _tamsu_vi::V_GetTimeMilliSecs(&t);
    // Joins the seconds and milliseconds of V_GetTimeMilliSecs into one count, the same scale that
    // the "ctm" value is checked against.
    return static_cast<long long>(t.seconds) * 1000 + t.milliseconds;
}

// A cache made through its factory, released at the end of the test.
class MemCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        void* p = nullptr;
        // The factory hands out one shared cache, so TearDown's Release reaching 0 ends it between
        // tests.
        ASSERT_EQ(V_S_OK, IVCommonMemCacheFactory::CreateInstance(CVString(kCommonMemCacheIid), &p));
        cache = static_cast<IVCommonMemCacheInterface*>(p);
    }
    void TearDown() override {
        if (cache != nullptr) {
            EXPECT_EQ(0, cache->Release());
        }
    }

    // Every key of the suffix, so Init asks the device for nothing.
    static CVBundle FixedBundle() {
        CVBundle b;
        const char* strings[][2] = {{"mb", "Phone X"},         {"os", "Android 4.0"}, {"sv", "5.2.1"},
                                    {"im", "356938035643809"}, {"imrand", "r&1"},     {"net", "3g"},
                                    {"cpu", "armv7"},          {"glr", "Adreno"},     {"glv", "GLES 2"},
                                    {"resid", "01"},           {"deviceid", "d/1"},   {"channel", "ch1"}};
        for (auto& kv : strings) b.SetString(CVString(kv[0]), CVString(kv[1]));
        b.SetInt(CVString("screen_x"), 480);
        b.SetInt(CVString("screen_y"), 800);
        b.SetInt(CVString("dpi_x"), 240);
        // dpi_x and dpi_y differ (240 and 241), so the output shows which one comes first.
        b.SetInt(CVString("dpi_y"), 241);
        return b;
    }

    // The suffix up to "&ctm=", checking the time after it lies between the
    // clock readings before and after the call.
    std::string Suffix(int encoded, int shortForm) {
        // out starts non-empty, and the expected suffixes begin at "&mb=" or "&os=", which shows
        // the call replaces the text rather than appending to it.
        CVString out("left over");
        long long before = NowMs();
        EXPECT_EQ(1, cache->GetPhoneInfoUrl(out, encoded, shortForm));
        long long after = NowMs();
        std::string text = Narrow(out);
        size_t at = text.rfind("&ctm=");
        if (at == std::string::npos) {
            ADD_FAILURE() << "no time in " << text;
            return text;
        }
        // at + 5 skips the five characters of "&ctm=".
        long long ctm = std::stoll(text.substr(at + 5));
        EXPECT_LE(before, ctm);
        EXPECT_GE(after, ctm);
        // Converting the time back to text and comparing shows that nothing follows the digits.
        EXPECT_EQ(std::to_string(ctm), text.substr(at + 5)) << "nothing after the time";
        return text.substr(0, at);
    }

    IVCommonMemCacheInterface* cache = nullptr;
};

TEST_F(MemCacheTest, FourVariantsByteForByte) {
    CVBundle b = FixedBundle();
    cache->Init(b);
    // Encoded 0 gives raw values; encoded 1 percent-encodes space, '.', '&' and '/' as %20, %2E,
    // %26 and %2F. The short form drops mb, cpu, glr, glv, screen and dpi. ver=1 appears in every
    // variant though no key sets it.
    EXPECT_EQ(
        "&mb=Phone X&os=Android 4.0&sv=5.2.1&im=356938035643809&imrand=r&1&net=3g&cpu=armv7&glr=Adreno&glv=GLES 2"
        "&resid=01&deviceid=d/1&channel=ch1&ver=1&screen=(480,800)&dpi=(240,241)",
        Suffix(0, 0));
    EXPECT_EQ(
        "&mb=Phone%20X&os=Android%204%2E0&sv=5%2E2%2E1&im=356938035643809&imrand=r%261&net=3g&cpu=armv7"
        "&glr=Adreno&glv=GLES%202&resid=01&deviceid=d%2F1&channel=ch1&ver=1&screen=(480,800)&dpi=(240,241)",
        Suffix(1, 0));
    EXPECT_EQ("&os=Android 4.0&sv=5.2.1&im=356938035643809&imrand=r&1&net=3g&resid=01&deviceid=d/1&channel=ch1&ver=1",
              Suffix(0, 1));
    EXPECT_EQ(
        "&os=Android%204%2E0&sv=5%2E2%2E1&im=356938035643809&imrand=r%261&net=3g&resid=01&deviceid=d%2F1"
        "&channel=ch1&ver=1",
        Suffix(1, 1));
}

TEST_F(MemCacheTest, MissingAndChangedParameters) {
    CVBundle b = FixedBundle();
    b.Remove(CVString("mb"));
    // Both a removed key and a non-string value leave an empty value in the suffix.
    b.SetInt(CVString("cpu"), 7);  // not a string: an empty value
    cache->Init(b);
    std::string full = Suffix(0, 0);
    EXPECT_EQ(0u, full.find("&mb=&os=")) << full;
    EXPECT_NE(std::string::npos, full.find("&cpu=&glr=")) << full;

    const std::string first = Suffix(1, 0);
    // The time is cut off by Suffix, so two calls with no change compare equal.
    EXPECT_EQ(first, Suffix(1, 0)) << "without a change only the time differs";
    CVString net("net");
    cache->SetKey(net, CVString("wifi"));
    EXPECT_NE(std::string::npos, Suffix(1, 0).find("&net=wifi&")) << "the next suffix carries the new value";
    cache->SetKey(net, CVString(""));
    CVString empty;
    cache->SetKey(empty, 5);
    EXPECT_NE(std::string::npos, Suffix(1, 0).find("&net=wifi&")) << "an empty value or key is ignored";

    CVString sx("screen_x");
    // screen_x set as an unsigned short and dpi_x set as an int both reach the suffix.
    cache->SetKey(sx, static_cast<unsigned short>(720));
    CVString dx("dpi_x");
    cache->SetKey(dx, 320);
    EXPECT_NE(std::string::npos, Suffix(0, 0).find("&screen=(720,800)&dpi=(320,241)"));
    CVString os("os");
    cache->SetKey(os, 2.5);
    EXPECT_NE(std::string::npos, Suffix(0, 1).find("&os=&sv=")) << "a number under a text key gives nothing";
}

// Standard base64, written from the alphabet.
std::string Base64(const std::string& in) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Each whole three-byte group gives four characters, taking six bits at a time from bit 18
    // down. "abc" gives "YWJj".
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        for (int k = 18; k >= 0; k -= 6) out += kAlphabet[(v >> k) & 63];
    }
    // One leftover byte gives two characters and "==", and two leftover bytes give three
    // characters and "=".
    if (i + 1 == in.size()) {
        unsigned v = (unsigned char)in[i] << 16;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += "=";
    }
    return out;
}

std::string DigestPart(const std::string& text) {
    unsigned char hex[33] = {0};
    _tamsu_vi::MD5 md5;
    md5.MD5Check(hex, reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
                 static_cast<unsigned>(text.size()));
    // Takes the ten characters at offsets 5 to 14 of what MD5Check writes into the 33-byte buffer.
    return std::string(reinterpret_cast<char*>(hex) + 5, 10);
}

TEST_F(MemCacheTest, StatisticsTagUnscramblesToTheEncodedDescription) {
    CVBundle b = FixedBundle();
    cache->Init(b);
    CVCommonMemCacheEngine* engine = static_cast<CVCommonMemCacheEngine*>(cache);
    struct Case {
        int withLocation;
        const char* description;
    } cases[] = {
        {0, "mb:Phone%20X|os:Android%204%2E0|sv:5%2E2%2E1|im:356938035643809"},
        {1, "mb:Phone%20X|os:Android%204%2E0|sv:5%2E2%2E1|im:356938035643809|loc=%2812%2C%2D34%29"},
    };
    for (const Case& c : cases) {
        CVString tag;
        // withLocation 1 appends "|loc=" and the percent-encoded point, so (12,-34) becomes
        // %2812%2C%2D34%29.
        ASSERT_EQ(1, cache->GetSataInfo(tag, c.withLocation, CVPoint(12, -34)));
        CVString plain;
        ASSERT_EQ(1, engine->CharacterReplace(tag, plain));
        // The unscrambled tag is the base64 of the description followed by ten digest characters.
        EXPECT_EQ(Base64(c.description) + DigestPart(c.description), Narrow(plain)) << c.description;
    }
}

TEST_F(MemCacheTest, CharacterReplaceSwapsCaseAndPairsDigits) {
    CVCommonMemCacheEngine* engine = static_cast<CVCommonMemCacheEngine*>(cache);
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"aB3+", "Ab7+"}, {"5172806394", "0639451728"}, {"xYz/=", "XyZ/="}};
    for (const Case& c : cases) {
        CVString out;
        EXPECT_EQ(1, engine->CharacterReplace(CVString(c.in), out));
        EXPECT_EQ(c.out, Narrow(out)) << c.in;
        CVString back;
        engine->CharacterReplace(out, back);
        EXPECT_EQ(c.in, Narrow(back)) << "twice gives back the input";
    }
    CVString kept("unchanged");
    // Empty input leaves out untouched and still returns 1.
    EXPECT_EQ(1, engine->CharacterReplace(CVString(), kept));
    EXPECT_EQ("unchanged", Narrow(kept));

    CVString md;
    // Md5AndBase64Encode gives the unscrambled form directly: base64 followed by the digest part.
    EXPECT_EQ(1, Md5AndBase64Encode(CVString("abc"), md));
    EXPECT_EQ(Base64("abc") + DigestPart("abc"), Narrow(md));
}

TEST(MemCacheLifecycleTest, OneSharedCacheUntilTheLastRelease) {
    void* a = nullptr;
    void* b = nullptr;
    // An unknown interface id leaves a null and gives V_E_NOTIMPL, and so does a null out.
    EXPECT_EQ(V_E_NOTIMPL, IVCommonMemCacheFactory::CreateInstance(CVString("other"), &a));
    EXPECT_EQ(nullptr, a);
    EXPECT_EQ(V_E_NOTIMPL, IVCommonMemCacheFactory::CreateInstance(CVString(kCommonMemCacheIid), nullptr));
    ASSERT_EQ(V_S_OK, IVCommonMemCacheFactory::CreateInstance(CVString(kCommonMemCacheIid), &a));
    ASSERT_EQ(V_S_OK, IVCommonMemCacheFactory::CreateInstance(CVString(kCommonMemCacheIid), &b));
    // Both creations return the same pointer, so the shared cache holds two references here.
    EXPECT_EQ(a, b);
    auto* cache = static_cast<IVCommonMemCacheInterface*>(a);
    void* other = nullptr;
    EXPECT_EQ(V_E_NOTIMPL, cache->QueryInterface(CVString("other"), &other));
    CVString key("mb");
    cache->SetKey(key, CVString("kept while referenced"));
    // At one reference the cache survives and keeps the value set through it.
    EXPECT_EQ(1, cache->Release());
    CVString out;
    cache->GetPhoneInfoUrl(out, 0, 0);
    EXPECT_NE(std::string::npos, Narrow(out).find("kept while referenced"));
    EXPECT_EQ(0, cache->Release());

    ASSERT_EQ(V_S_OK, IVCommonMemCacheFactory::CreateInstance(CVString(kCommonMemCacheIid), &a));
    cache = static_cast<IVCommonMemCacheInterface*>(a);
    cache->GetPhoneInfoUrl(out, 0, 0);
    // After the last Release, a new creation starts with empty parameters.
    EXPECT_EQ(0u, Narrow(out).find("&mb=&os=")) << "a new cache starts empty";
    EXPECT_EQ(0, cache->Release());
}

TEST_F(MemCacheTest, ChangesRacingWithSuffixRequestsKeepEverySuffixWhole) {
    CVBundle b = FixedBundle();
    cache->Init(b);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        CVString net("net"), os("os");
        // The writer flips net continually and re-runs Init with the same bundle every 50 rounds,
        // so reads overlap both kinds of change.
        for (int i = 0; !stop; ++i) {
            cache->SetKey(net, CVString(i % 2 ? "wifi" : "3g"));
            if (i % 50 == 0) {
                CVBundle again = FixedBundle();
                cache->Init(again);
            }
        }
    });
    for (int i = 0; i < 3000; ++i) {
        std::string s = Suffix(0, 1);
        // Every suffix must equal one of two whole strings, never a mix or one with values missing
        // while Init runs.
        ASSERT_TRUE(s == "&os=Android 4.0&sv=5.2.1&im=356938035643809&imrand=r&1&net=wifi&resid=01&deviceid=d/1"
                         "&channel=ch1&ver=1" ||
                    s == "&os=Android 4.0&sv=5.2.1&im=356938035643809&imrand=r&1&net=3g&resid=01&deviceid=d/1"
                         "&channel=ch1&ver=1")
            << s;
    }
    // Set before join, or the writer loop never ends.
    stop = true;
    writer.join();
}

}  // namespace
