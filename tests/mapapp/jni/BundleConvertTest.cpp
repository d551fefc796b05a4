// Native bundles written into Java bundles, and Java bundles read by key,
// through the method ids that initClass cached.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "AllocFaultSweep.h"
#include "BridgeTestSupport.h"
#include "BundleConvert.h"
#include "JvmEnvironment.h"
#include "vos/VMem.h"

using namespace bridgetest;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;

namespace {

class BundleConvertTest : public ::testing::Test {
protected:
    // Every test loads the bridge and runs initClass with a fresh Bundle template and skip 0,
    // expecting 1 back, before any conversion.
    void SetUp() override {
        ASSERT_TRUE(LoadBridge());
        ASSERT_EQ(1, InitClass(NewBundle(), 0));
        env = vitest::env();
    }
    JNIEnv* env = nullptr;
};

// Element builds an array element with an int "i" and a string "e<i>". After conversion the int
// arrives as a double, as checked later.
CVBundle Element(int i) {
    CVBundle b;
    b.SetInt(CVString("i"), i);
    b.SetString(CVString("name"), Str("e" + std::to_string(i)));
    return b;
}

// One native bundle per case and what the Java bundle must show for it.
struct ConversionCase {
    const char* name;
    // fill sets up the native source, and check inspects the Java target after the conversion.
    std::function<void(CVBundle&)> fill;
    std::function<void(jobject)> check;
};

TEST_F(BundleConvertTest, EveryValueTypeArrivesAsTheMappingSays) {
    // Expected mappings: a bool arrives as Integer 1 or 0, SetInt as Double, and strings including
    // non-ASCII unchanged. A nested bundle arrives as a Bundle, a double array as double[], a
    // string array as String[], and a bundle array as ParcelItem[].
    const ConversionCase cases[] = {
        {"bool true is int 1", [](CVBundle& b) { b.SetBool(CVString("b"), 1); },
         [](jobject j) {
             EXPECT_EQ("java.lang.Integer", ValueClass(j, "b"));
             EXPECT_EQ(1, GetInt(j, "b"));
         }},
        {"bool false is int 0", [](CVBundle& b) { b.SetBool(CVString("b"), 0); },
         [](jobject j) {
             EXPECT_EQ("java.lang.Integer", ValueClass(j, "b"));
             EXPECT_EQ(0, GetInt(j, "b"));
         }},
        {"SetInt 3 is double 3.0", [](CVBundle& b) { b.SetInt(CVString("n"), 3); },
         [](jobject j) {
             EXPECT_EQ("java.lang.Double", ValueClass(j, "n"));
             EXPECT_EQ(3.0, GetDouble(j, "n"));
         }},
        {"string outside ASCII unchanged", [](CVBundle& b) { b.SetString(CVString("s"), Str("海 ok é")); },
         [](jobject j) { EXPECT_EQ("海 ok é", GetString(j, "s")); }},
        {"empty string", [](CVBundle& b) { b.SetString(CVString("s"), CVString()); },
         [](jobject j) { EXPECT_EQ("", GetString(j, "s")); }},
        {"two-level nested bundle",
         [](CVBundle& b) {
             CVBundle inner;
             inner.SetString(CVString("leaf"), CVString("x"));
             CVBundle middle;
             middle.SetBundle(CVString("inner"), inner);
             middle.SetInt(CVString("m"), 2);
             b.SetBundle(CVString("outer"), middle);
         },
         [](jobject j) {
             jobject middle = GetBundle(j, "outer");
             ASSERT_NE(nullptr, middle);
             EXPECT_EQ(2.0, GetDouble(middle, "m"));
             jobject inner = GetBundle(middle, "inner");
             ASSERT_NE(nullptr, inner);
             EXPECT_EQ("x", GetString(inner, "leaf"));
         }},
        {"double array",
         [](CVBundle& b) {
             CVArray<double> a;
             a.Add(1.5);
             a.Add(-2);
             a.Add(1e300);
             b.SetDoubleArray(CVString("d"), a);
         },
         [](jobject j) {
             EXPECT_EQ((std::vector<double>{1.5, -2, 1e300}), DoubleArray(j, "d"));
         }},
        {"string array",
         [](CVBundle& b) {
             CVArray<CVString> a;
             a.Add(CVString("a"));
             a.Add(Str("海"));
             // An empty CVString element is expected to arrive as "", not as null.
             a.Add(CVString());
             b.SetStringArray(CVString("s"), a);
         },
         [](jobject j) {
             EXPECT_EQ("[Ljava.lang.String;", ValueClass(j, "s"));
             EXPECT_EQ((std::vector<std::string>{"a", "海", ""}), StringArray(j, "s"));
         }},
        {"bundle array of three",
         [](CVBundle& b) {
             CVArray<CVBundle> a;
             for (int i = 0; i < 3; ++i) a.Add(Element(i));
             b.SetBundleArray(CVString("list"), a);
         },
         [](jobject j) {
             EXPECT_EQ("[Lcom.tamsu.platform.comjni.tools.ParcelItem;", ValueClass(j, "list"));
             std::vector<jobject> items = ParcelItemBundles(j, "list");
             ASSERT_EQ(3u, items.size());
             for (int i = 0; i < 3; ++i) {
                 ASSERT_NE(nullptr, items[i]);
                 // Ints arrive as doubles, so each value is cast back before comparing.
                 EXPECT_EQ(i, static_cast<int>(GetDouble(items[i], "i")));
                 EXPECT_EQ("e" + std::to_string(i), GetString(items[i], "name"));
             }
         }},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        CVBundle source;
        c.fill(source);
        jobject target = NewBundle();
        // Each case uses a fresh source and a fresh target, and conversion must answer 1.
        ASSERT_EQ(1, convertCVBundle2Object(env, &source, &target));
        // Exactly one key shows that nothing beyond the case's own value was written.
        EXPECT_EQ(1, KeyCount(target));
        c.check(target);
    }
}

TEST_F(BundleConvertTest, NothingToConvertAnswersZeroAndLeavesTheTarget) {
    jobject target = NewBundle();
    PutString(target, "kept", "yes");
    CVBundle empty;
    // An empty source, a null source, a null target pointer and a pointer to a null jobject all
    // answer 0. The "kept" entry then shows that the target was not touched.
    EXPECT_EQ(0, convertCVBundle2Object(env, &empty, &target));
    EXPECT_EQ(0, convertCVBundle2Object(env, nullptr, &target));
    CVBundle one;
    one.SetInt(CVString("n"), 1);
    EXPECT_EQ(0, convertCVBundle2Object(env, &one, nullptr));
    jobject none = nullptr;
    EXPECT_EQ(0, convertCVBundle2Object(env, &one, &none));
    EXPECT_EQ(1, KeyCount(target));
    EXPECT_EQ("yes", GetString(target, "kept"));
}

TEST_F(BundleConvertTest, ReadersGiveEmptyOrZeroForWhatIsMissing) {
    jobject bundle = NewBundle();
    PutString(bundle, "sea", "海");
    PutInt(bundle, "n", -7);
    PutString(bundle, "text", "x");
    // Starting from "stale" shows that each read replaces the text, even when it finds nothing.
    CVString s(VTEXT("stale"));
    GetBundleString(env, bundle, "sea", s);
    ASSERT_EQ(1, s.GetLength());
    // The character arrives as the single UTF-16 unit 0x6D77 that the test expects.
    EXPECT_EQ(0x6D77, s.GetAt(0));
    GetBundleString(env, bundle, "missing", s);
    EXPECT_TRUE(s.IsEmpty());
    // An int stored under the key reads as an empty string, not as "-7".
    GetBundleString(env, bundle, "n", s);
    EXPECT_TRUE(s.IsEmpty()) << "an int read as a string";
    GetBundleString(env, nullptr, "sea", s);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(-7, GetBundleInt(env, bundle, "n"));
    EXPECT_EQ(0, GetBundleInt(env, bundle, "missing"));
    // A string stored under the key reads as 0.
    EXPECT_EQ(0, GetBundleInt(env, bundle, "text"));
    EXPECT_EQ(0.0, GetBundleDouble(env, bundle, "missing"));
    EXPECT_EQ(0.0f, GetBundleFloat(env, bundle, "missing"));
    EXPECT_EQ(nullptr, GetBundleBundle(env, bundle, "missing"));

    CVString fromNull(VTEXT("stale"));
    // A null jstring empties the target rather than leaving "stale".
    convertJStringToCVString(env, nullptr, fromNull);
    EXPECT_TRUE(fromNull.IsEmpty());
}

TEST_F(BundleConvertTest, AnOpenKeySetArrivesAsStrings) {
    jobject ext = NewBundle();
    PutString(ext, "k", "v 海");
    PutInt(ext, "count", 5);
    jobject bundle = NewBundle();
    PutBundle(bundle, "extparams", ext);
    CVBundle out;
    // The answer is the number of keys copied. Every value is stored as type 3, a string, and an
    // int value arrives as an empty string.
    EXPECT_EQ(2, GetBundleKeySetStrings(env, bundle, "extparams", out));
    ASSERT_EQ(3, out.GetType(CVString("k")));
    EXPECT_EQ("v 海", Narrow(*out.GetString(CVString("k"))));
    ASSERT_EQ(3, out.GetType(CVString("count"))) << "an int value arrives as a string";
    EXPECT_TRUE(out.GetString(CVString("count"))->IsEmpty());
    CVBundle none;
    // A missing key answers 0 and leaves out empty.
    EXPECT_EQ(0, GetBundleKeySetStrings(env, bundle, "missing", none));
    EXPECT_EQ(0, none.GetCount());
}

TEST_F(BundleConvertTest, ParcelItemListsAndByteArraysAreReadWhole) {
    std::vector<jobject> elements;
    for (int i = 0; i < 4; ++i) {
        elements.push_back(NewBundle());
        PutString(elements.back(), "name", ("p" + std::to_string(i)).c_str());
    }
    jobject bundle = NewBundle();
    PutParcelItems(bundle, "items", elements);
    std::vector<std::string> names;
    // The callback gets the env, the element bundle, an int and the user pointer; the user pointer
    // carries the names vector.
    auto collect = [](JNIEnv* e, jobject element, int, void* user) {
        CVString name;
        GetBundleString(e, element, "name", name);
        static_cast<std::vector<std::string>*>(user)->push_back(Narrow(name));
    };
    // The answer is the number of items, and the names show they are visited in array order.
    EXPECT_EQ(4, ForEachBundleParcelItem(env, bundle, "items", collect, &names));
    EXPECT_EQ((std::vector<std::string>{"p0", "p1", "p2", "p3"}), names);
    EXPECT_EQ(0, ForEachBundleParcelItem(env, bundle, "missing", collect, &names));

    std::string bytes(3000, '\0');
    // Each byte is i*7 truncated to 8 bits; i=40 gives 280, which stores as 24.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    PutByteArray(bundle, "blob", bytes);
    char* data = nullptr;
    int length = -1;
    // On success the copy is allocated natively, so it is freed with CVMem::Deallocate.
    ASSERT_EQ(1, GetBundleByteArray(env, bundle, "blob", &data, &length));
    ASSERT_EQ(3000, length);
    EXPECT_EQ(0, std::memcmp(bytes.data(), data, bytes.size()));
    _tamsu_vi::CVMem::Deallocate(data);
    // "items" holds a ParcelItem[], not a byte[], so the read answers 0 and sets data to null and
    // length to 0.
    EXPECT_EQ(0, GetBundleByteArray(env, bundle, "items", &data, &length));
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(0, length);
}

// The conversion and the readers with each native allocation failing in
// turn: a failed conversion answers 0, a whole one 1 with every key; a
// reader gives the value or nothing, never a part.
TEST_F(BundleConvertTest, ConversionAndReadersSurviveEveryFailedAllocation) {
    CVBundle source;
    // The source has three keys, a string, a bundle array and a nested bundle, so a whole
    // conversion must show 3 keys.
    source.SetString(CVString("s"), Str("海 text"));
    CVArray<CVBundle> list;
    for (int i = 0; i < 3; ++i) list.Add(Element(i));
    source.SetBundleArray(CVString("list"), list);
    CVBundle nested;
    nested.SetBool(CVString("b"), 1);
    source.SetBundle(CVString("nested"), nested);
    jobject target = nullptr;
    int answer = -1;
    vitest::AllocFaultSweep convert;
    convert.name = "convertCVBundle2Object";
    convert.setup = [&] {
        // Each run gets a fresh target, and the previous local reference is deleted so repeated
        // runs do not pile up references.
        if (target != nullptr) env->DeleteLocalRef(target);
        target = NewBundle();
    };
    // The answer is kept so verify can tell a whole conversion from a failed one.
    convert.run = [&] { return (answer = convertCVBundle2Object(env, &source, &target)) == 1; };
    convert.verify = [&](bool) {
        // Only a whole conversion is checked for its key count; a failed one only has to answer 0.
        if (answer == 1) {
            EXPECT_EQ(3, KeyCount(target));
        }
    };
    // More than zero injected failures shows that the conversion allocates natively at least once.
    EXPECT_GT(vitest::SweepAllocationFailures(convert).injected, 0u);

    jobject bundle = NewBundle();
    PutString(bundle, "sea", "海 text");
    CVString text;
    vitest::AllocFaultSweep read;
    read.name = "GetBundleString";
    read.mayRecover = true;
    // Emptying the text before each run keeps a result from an earlier run from passing as this
    // run's result.
    read.setup = [&] { text.Empty(); };
    read.run = [&] {
        GetBundleString(env, bundle, "sea", text);
        return !text.IsEmpty();
    };
    // After each run the text is either empty or the full string, never a part of it.
    read.verify = [&](bool) { EXPECT_TRUE(text.IsEmpty() || Narrow(text) == "海 text"); };
    vitest::SweepAllocationFailures(read);
}

}  // namespace
