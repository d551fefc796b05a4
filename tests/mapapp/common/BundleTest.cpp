// The bundle: typed values, deep copies, and its JSON form both ways.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "CommonTestText.h"
#include "com/util/VBundle.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_vi;

using commontest::Narrow;
using commontest::S;

// Joins the key names with commas in the order GetKeys hands them back, so an empty bundle gives
// an empty string and callers can check the order itself.
std::string Keys(const CVBundle& b) {
    CVArray<CVString> keys;
    b.GetKeys(keys);
    std::string r;
    for (int i = 0; i < keys.GetSize(); ++i) r += (i ? "," : "") + Narrow(keys[i]);
    return r;
}

TEST(BundleJsonTest, MemberKindsMapToTheirTags) {
    CVBundle b;
    // InitWithString answers 1 when the root is an object, and its members then take the kind tags
    // listed below.
    ASSERT_EQ(b.InitWithString(S("{\"num\": 1, \"str\": \"s\", \"yes\": true, \"no\": false, "
                                 "\"nums\": [1, 2.5], \"strs\": [\"a\", \"\xD6\xD0\"], "
                                 "\"objs\": [{\"k\": 1}, {\"k\": 2}], \"obj\": {\"k\": \"v\"}}")),
              1);
    // Tags as the bundle reports them: 1 for either bool, 2 for a number whether written as
    // integer or not, 3 string, 4 nested object, 5 to 7 for arrays of numbers, strings and
    // objects, and 0 for a key that is not there.
    const struct {
        const char* key;
        int tag;
    } tags[] = {{"num", 2},  {"str", 3},  {"yes", 1}, {"no", 1},     {"nums", 5},
                {"strs", 6}, {"objs", 7}, {"obj", 4}, {"missing", 0}};
    for (const auto& t : tags) EXPECT_EQ(b.GetType(S(t.key)), t.tag) << t.key;

    EXPECT_EQ(b.GetInt(S("num")), 1);
    EXPECT_EQ(b.GetBool(S("yes")), 1);
    EXPECT_EQ(b.GetBool(S("no")), 0);
    EXPECT_EQ(Narrow(*b.GetString(S("str"))), "s");
    ASSERT_EQ(b.GetDoubleArray(S("nums"))->GetSize(), 2);
    EXPECT_EQ((*b.GetDoubleArray(S("nums")))[1], 2.5);
    EXPECT_EQ(Narrow((*b.GetStringArray(S("strs")))[1]), "\xD6\xD0");
    CVArray<CVBundle>* objs = b.GetBundleArray(S("objs"));
    ASSERT_EQ(objs->GetSize(), 2);
    EXPECT_EQ((*objs)[1].GetInt(S("k")), 2);
    EXPECT_EQ(Narrow(*b.GetBundle(S("obj"))->GetString(S("k"))), "v");
    // Getters asked for another kind answer nothing rather than misread.
    EXPECT_EQ(b.GetInt(S("str")), 0);
    // A number asked for as a bundle, and a missing key asked for as a string, both give a null
    // pointer, so callers must check before dereferencing.
    EXPECT_EQ(b.GetBundle(S("num")), nullptr);
    EXPECT_EQ(b.GetString(S("missing")), nullptr);
}

TEST(BundleJsonTest, MembersABundleCannotHoldAreDropped) {
    CVBundle b;
    ASSERT_EQ(b.InitWithString(S("{\"null\": null, \"empty\": [], \"mixed\": [1, \"a\"], "
                                 "\"objThenNum\": [{\"a\": 1}, 2], \"bools\": [true, false], "
                                 "\"nested\": [[1]], \"nulls\": [null], \"\": 1, \"kept\": 3}")),
              1);
    // Of the nine members only "kept" survives: the null value, the empty array, arrays mixing
    // kinds (even an object then a number), arrays of bools, of arrays or of nulls, and the empty
    // key are skipped while the rest of the object still loads.
    EXPECT_EQ(Keys(b), "kept");
}

TEST(BundleJsonTest, OnlyAnObjectRootIsAccepted) {
    // Roots that are an array, a string, a number, null, empty or cut-off text each fail with 0,
    // and the earlier key "before" shows that a failed load leaves the bundle as it was.
    const char* refused[] = {"[{\"a\": 1}]", "\"text\"", "12", "{\"a\": ", "", "null"};
    for (const char* text : refused) {
        CVBundle b;
        b.SetInt(S("before"), 1);
        EXPECT_EQ(b.InitWithString(S(text)), 0) << text;
        EXPECT_EQ(Keys(b), "before") << text;
    }
    CVBundle b;
    // A null parsed object is refused with 0 as well.
    EXPECT_EQ(b.InitWithJsonObject(nullptr), 0);
    // Keys the object does not name stay; a name seen twice keeps its last value.
    b.SetInt(S("old"), 1);
    ASSERT_EQ(b.InitWithString(S("{\"x\": 1, \"x\": 2}")), 1);
    EXPECT_EQ(b.GetInt(S("old")), 1);
    EXPECT_EQ(b.GetInt(S("x")), 2);
}

TEST(BundleValueTest, NumbersConvertAsStored) {
    CVBundle b;
    b.SetInt(S("i"), 7);
    b.SetDouble(S("d"), -2.7);
    b.SetFloat(S("f"), 0.5f);
    // SetBool keeps the integer as given, so 5 reads back as 5, not as 1.
    b.SetBool(S("b"), 5);
    b.SetDouble(S("huge"), 1e300);
    EXPECT_EQ(b.GetType(S("i")), 2);
    EXPECT_EQ(b.GetDouble(S("i")), 7.0);
    // Reading a double as int truncates toward zero, so -2.7 gives -2; a value beyond int range
    // saturates, so 1e300 gives 2147483647; an absent key reads as 0.
    EXPECT_EQ(b.GetInt(S("d")), -2);
    EXPECT_EQ(b.GetFloat(S("d")), -2.7f);
    EXPECT_EQ(b.GetDouble(S("f")), 0.5);
    EXPECT_EQ(b.GetBool(S("b")), 5);
    EXPECT_EQ(b.GetInt(S("huge")), 2147483647);
    EXPECT_EQ(b.GetInt(S("absent")), 0);
}

TEST(BundleValueTest, SettingAKeyAgainReplacesItsValue) {
    CVBundle b;
    b.SetString(S("k"), S("first"));
    // Storing an int under a key that held a string replaces the entry and its kind, so there is
    // still one key and its tag is now 2.
    b.SetInt(S("k"), 3);
    EXPECT_EQ(Keys(b), "k");
    EXPECT_EQ(b.GetType(S("k")), 2);
    EXPECT_TRUE(b.ContainsKey(S("k")));
    b.Remove(S("k"));
    EXPECT_FALSE(b.ContainsKey(S("k")));
    b.SetInt(S(""), 1);  // an empty key is not stored
    EXPECT_EQ(b.GetCount(), 0);
    b.SetInt(S("a"), 1);
    // Storing the bundle inside itself and then clearing must still leave a count of zero.
    b.SetBundle(S("n"), b);
    b.Clear();
    EXPECT_EQ(b.GetCount(), 0);
}

TEST(BundleValueTest, CopiesAreDeepAndIndependent) {
    CVBundle inner;
    inner.SetString(S("name"), S("inner"));
    CVArray<CVBundle> list;
    list.Add(inner);
    CVBundle source;
    source.SetBundle(S("inner"), inner);
    source.SetBundleArray(S("list"), list);

    // Both the copy constructor and assignment must clone nested bundles and bundle arrays: the
    // edits below go through the copies' pointers, and the source must not see them.
    CVBundle copy(source);
    CVBundle assigned;
    assigned.SetInt(S("gone"), 1);
    // Assignment replaces the whole content, so the earlier key "gone" must not survive.
    assigned = source;
    copy.GetBundle(S("inner"))->SetString(S("name"), S("changed"));
    (*assigned.GetBundleArray(S("list")))[0].SetInt(S("extra"), 1);

    EXPECT_EQ(Narrow(*source.GetBundle(S("inner"))->GetString(S("name"))), "inner");
    EXPECT_EQ((*source.GetBundleArray(S("list")))[0].ContainsKey(S("extra")), false);
    EXPECT_EQ(Narrow(*copy.GetBundle(S("inner"))->GetString(S("name"))), "changed");
    EXPECT_FALSE(assigned.ContainsKey(S("gone")));

    CVBundle& self = assigned;
    // Self-assignment through a reference must keep the content intact, keys and nested values
    // alike.
    assigned = self;
    EXPECT_EQ(Keys(assigned), Keys(source));
    EXPECT_EQ(Narrow(*assigned.GetBundle(S("inner"))->GetString(S("name"))), "inner");
}

TEST(BundleJsonTest, MembersComeOutInTheMapsOrder) {
    CVBundle b;
    b.SetInt(S("b"), 2);  // bucket 98 % 17 = 13
    b.SetInt(S("a"), 1);  // bucket 97 % 17 = 12
    CVString text;
    // The printer walks the map's own order, not the insertion order: "b" is set first, yet "a" is
    // printed first, and GetKeys follows the same order.
    ASSERT_EQ(b.SerializeToString(text), 1);
    EXPECT_EQ(Narrow(text), "{\n\t\"a\":\t1,\n\t\"b\":\t2\n}");
    EXPECT_EQ(Keys(b), "a,b");
}

TEST(BundleJsonTest, RoundTripKeepsEverythingButEmptyArrays) {
    CVBundle nested;
    nested.SetString(S("city"), S("\xB1\xB1\xBE\xA9"));
    nested.SetBool(S("on"), 1);
    CVArray<double> doubles;
    doubles.Add(1);
    doubles.Add(0.1234567);
    CVArray<CVString> strings;
    strings.Add(S("x\"y"));
    strings.Add(S("\xB5\x5C"));
    CVArray<CVBundle> bundles;
    bundles.Add(nested);
    bundles.Add(CVBundle());

    CVBundle b;
    b.SetInt(S("int"), -12);
    b.SetDouble(S("double"), 3.14159265);
    b.SetBool(S("flag"), 0);
    b.SetString(S("text"), S("line\nbreak \\ \xD6\xD0\xCE\xC4"));
    b.SetBundle(S("nested"), nested);
    b.SetDoubleArray(S("doubles"), doubles);
    b.SetStringArray(S("strings"), strings);
    b.SetBundleArray(S("bundles"), bundles);
    // Empty arrays of each kind are stored and printed as [], but a load skips empty arrays, so
    // they do not come back.
    b.SetDoubleArray(S("noDoubles"), CVArray<double>());
    b.SetStringArray(S("noStrings"), CVArray<CVString>());
    b.SetBundleArray(S("noBundles"), CVArray<CVBundle>());

    // The output starts as text that is not JSON, so the parse below only succeeds if
    // serialisation replaced it rather than appending to it.
    CVString text = S("stale");
    ASSERT_EQ(b.SerializeToString(text), 1);
    EXPECT_NE(Narrow(text).find("\"noDoubles\":\t[]"), std::string::npos) << Narrow(text);

    CVBundle back;
    ASSERT_EQ(back.InitWithString(text), 1);
    EXPECT_FALSE(back.ContainsKey(S("noDoubles")));
    EXPECT_FALSE(back.ContainsKey(S("noStrings")));
    EXPECT_FALSE(back.ContainsKey(S("noBundles")));
    // Eight of the eleven keys return; the three empty arrays are the only losses.
    EXPECT_EQ(back.GetCount(), 8);
    EXPECT_EQ(back.GetInt(S("int")), -12);
    EXPECT_NEAR(back.GetDouble(S("double")), 3.141593, 1e-12);  // the printer's precision
    EXPECT_EQ(back.GetType(S("flag")), 1);
    EXPECT_EQ(back.GetBool(S("flag")), 0);
    EXPECT_EQ(Narrow(*back.GetString(S("text"))), "line\nbreak \\ \xD6\xD0\xCE\xC4");
    EXPECT_EQ(Narrow(*back.GetBundle(S("nested"))->GetString(S("city"))), "\xB1\xB1\xBE\xA9");
    ASSERT_EQ(back.GetDoubleArray(S("doubles"))->GetSize(), 2);
    // 0.1234567 comes back as 0.123457, the same six-decimal rounding as the double above.
    EXPECT_NEAR((*back.GetDoubleArray(S("doubles")))[1], 0.123457, 1e-12);
    ASSERT_EQ(back.GetStringArray(S("strings"))->GetSize(), 2);
    EXPECT_EQ(Narrow((*back.GetStringArray(S("strings")))[0]), "x\"y");
    EXPECT_EQ(Narrow((*back.GetStringArray(S("strings")))[1]), "\xB5\x5C");
    CVArray<CVBundle>* list = back.GetBundleArray(S("bundles"));
    ASSERT_EQ(list->GetSize(), 2);
    EXPECT_EQ((*list)[0].GetBool(S("on")), 1);
    EXPECT_EQ((*list)[1].GetCount(), 0);
}

// A hook that never yields memory, so every allocation made through it fails.
void* FailingReallocate(void*, unsigned long) { return nullptr; }

TEST(BundleJsonTest, AFailedSerialisationLeavesNoStaleText) {
    CVBundle b;
    b.SetInt(S("a"), 1);
    CVString out = S("stale output");
    // Only the middle field of the hooks is given; with them installed, serialisation must answer
    // 0 and empty its output rather than keep the old text.
    cJSON_Hooks hooks = {nullptr, FailingReallocate, nullptr};
    cJSON_InitHooks(&hooks);
    int result = b.SerializeToString(out);
    // The hooks go back to the defaults before any check, so later tests never allocate through
    // the failing hook, whatever the outcome here.
    cJSON_InitHooks(nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(out.IsEmpty());
}

TEST(BundleJsonTest, CStringConvertsThroughCodePageZero) {
    CVString s(VTEXT("a\u4E2D"));
    // GetCString returns a new narrow buffer that the caller frees with CVMem::Deallocate, and the
    // wide character comes out as two bytes.
    char* c = GetCString(s);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c, "a\xD6\xD0");
    CVMem::Deallocate(c);
    // An empty string gives an empty, non-null buffer that still has to be freed.
    char* empty = GetCString(CVString());
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    CVMem::Deallocate(empty);
}

}  // namespace
