// The favourites and usage-log natives called through the VM: what they hand
// recording components registered under the class ids before Create, the
// "rstNum"/"rstString" lists they write, values that are not JSON, and one
// run of each against its real component.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BridgeTestSupport.h"
#include "ComponentNativesFixture.h"
#include "DespatchedMessages.h"
#include "JniClassCalls.h"
#include "JvmEnvironment.h"
#include "core/VComServer.h"
#include "services/favorite/VFavriteInterface.h"
#include "services/userdatacollect/VUserDataCollectInterface.h"

using namespace bridgetest;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;

namespace {

JNIEnv* Env() { return vitest::env(); }

// A null C string becomes a Java null, which lets tests pass null for the JSON argument.
jstring J(const char* utf8) { return utf8 != nullptr ? Env()->NewStringUTF(utf8) : nullptr; }

const JniClass& Fav() {
    static JniClass cls("com/tamsu/platform/comjni/map/favorite/JNIFavorite");
    return cls;
}

const JniClass& Udc() {
    static JniClass cls("com/tamsu/platform/comjni/base/userdatacollect/JNIUserdataCollect");
    return cls;
}

// Signature shared by Add and Update: handle, key and JSON text to boolean.
const char kKeyJson[] = "(ILjava/lang/String;Ljava/lang/String;)Z";

using ServiceNativesTest = ComponentNativesTest;

// A fake favourites store whose QueryInterface adds a reference and returns itself. Its store
// calls only record their names, and GetRelations always lists "a" and "b" but answers
// relationsAnswer, so a test can make the count and the list disagree.
class RecordingFavorite final : public _tamsu_framework::IVFavriteInterface {
public:
    _tamsu_framework::VHRESULT QueryInterface(CVString const&, void** out) override {
        ++refs;
        *out = this;
        return _tamsu_framework::V_S_OK;
    }
    int AddRef() override { return ++refs; }
    int Release() override { return --refs; }
    bool Add(CVString&, CVBundle&) override { return Record("Add"); }
    bool Update(CVString&, CVBundle&) override { return Record("Update"); }
    bool GetAll(CVArray<CVString>&) override { return Record("GetAll"); }
    int GetRelations(CVString&, CVArray<CVString>& out, int) override {
        Record("GetRelations");
        for (const char* k : {"a", "b"}) out.Add(CVString(k));
        return relationsAnswer;
    }

    // Net references the natives took; 0 at the end means each one was given back.
    int refs = 0;
    int relationsAnswer = 2;
    std::vector<std::string> calls;

private:
    bool Record(const char* name) {
        calls.push_back(name);
        return true;
    }
};

TEST_F(ServiceNativesTest, FavoritesRefuseWhatIsNotJsonAndMatchRelationCounts) {
    RecordingFavorite fake;
    // The fake is registered under the favourites class id before Create, so the handle Create
    // returns resolves to it.
    Register(_tamsu_framework::kFavriteClsid, &fake);
    const int h = Fav().Int("Create", "()I");
    ASSERT_NE(0, h);
    for (const char* op : {"Add", "Update"}) {
        for (const char* bad : {"not json", "[1]", static_cast<const char*>(nullptr)}) {
            EXPECT_FALSE(Fav().Bool(op, kKeyJson, h, J("k"), J(bad))) << op << " " << (bad ? bad : "null");
        }
    }
    EXPECT_TRUE(fake.calls.empty()) << "nothing reaches the store";
    EXPECT_TRUE(Fav().Bool("Update", kKeyJson, h, J("k"), J(R"({"n":1})")));

    const char* relations = "(ILjava/lang/String;Landroid/os/Bundle;I)I";
    jobject out = NewBundle();
    // When the answer, 2, equals the listed names, the native returns it and writes them under
    // "rstString".
    EXPECT_EQ(2, Fav().Int("GetRelations", relations, h, J(""), out, 10));
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), StringArray(out, "rstString"));
    fake.relationsAnswer = 3;
    jobject other = NewBundle();
    // With answer 3 against two names the native returns 0 and writes no key at all.
    EXPECT_EQ(0, Fav().Int("GetRelations", relations, h, J(""), other, 10)) << "answer and list differ";
    EXPECT_EQ(0, KeyCount(other));

    // QueryInterface adds a reference, so the first Release leaves one and the second drops the
    // handle.
    EXPECT_EQ(1, Fav().Int("QueryInterface", "(I)I", h));
    EXPECT_EQ(1, Fav().Int("Release", "(I)I", h));
    EXPECT_EQ(0, Fav().Int("Release", "(I)I", h));
    fake.calls.clear();
    for (int gone : {h, 0}) {
        EXPECT_FALSE(Fav().Bool("Update", kKeyJson, gone, J("k"), J(R"({"n":1})")));
        EXPECT_EQ(0, Fav().Int("GetAll", "(ILandroid/os/Bundle;)I", gone, NewBundle()));
        EXPECT_EQ(0, Fav().Int("GetRelations", relations, gone, J(""), NewBundle(), 10));
        EXPECT_EQ(0, Fav().Int("Release", "(I)I", gone));
    }
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_EQ(0, fake.refs);
}

TEST_F(ServiceNativesTest, FavoritesAgainstTheRealStore) {
    const std::string dir = vitest::tempDir("jnifavorite");
    const int h = Fav().Int("Create", "()I");
    ASSERT_NE(0, h);
    // The store is loaded into a fresh temporary directory, so it starts empty.
    ASSERT_TRUE(Fav().Bool("Load", "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;III)Z", h, J(dir.c_str()),
                           J("favorite"), J("fifo"), 0, 100, 0x7fffffff));
    jobject none = NewBundle();
    EXPECT_EQ(0, Fav().Int("GetAll", "(ILandroid/os/Bundle;)I", h, none));
    EXPECT_EQ(0, KeyCount(none)) << "nothing written for an empty store";
    // A key that is not stored gives a null Java string.
    EXPECT_EQ("<null>", Fav().Text("GetValue", "(ILjava/lang/String;)Ljava/lang/String;", h, J("missing")));

    for (const char* key : {"a", "b", "c"}) EXPECT_TRUE(Fav().Bool("Add", kKeyJson, h, J(key), J(R"({"n":1})")));
    // A failed parse no longer empties a favourite.
    EXPECT_FALSE(Fav().Bool("Update", kKeyJson, h, J("a"), J("{broken")));
    EXPECT_NE(std::string::npos,
              Fav().Text("GetValue", "(ILjava/lang/String;)Ljava/lang/String;", h, J("a")).find("\"n\""));
    jobject out = NewBundle();
    EXPECT_EQ(3, Fav().Int("GetAll", "(ILandroid/os/Bundle;)I", h, out));
    EXPECT_EQ(3, GetInt(out, "rstNum"));
    std::vector<std::string> keys = StringArray(out, "rstString");
    // Sorted before comparing, so the test does not depend on the order GetAll lists keys in.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), keys);
    EXPECT_GT(Fav().Int("GetLength", "(I)I", h), 0) << "bytes of the store";
    EXPECT_TRUE(Fav().Bool("IsExist", "(ILjava/lang/String;)Z", h, J("b")));
    EXPECT_TRUE(Fav().Bool("Remove", "(ILjava/lang/String;)Z", h, J("b")));
    EXPECT_FALSE(Fav().Bool("IsExist", "(ILjava/lang/String;)Z", h, J("b")));
    EXPECT_EQ(0, Fav().Int("Release", "(I)I", h));
}

// A fake usage log. Create records the directory and copies the head bundle, each append records
// its operation, action and details as serialized JSON or "null", and SetRecordsFileSize keeps the
// size.
class RecordingLog final : public _tamsu_framework::IVUserDataCollectInterface {
public:
    int AddRef() override { return ++refs; }
    int Release() override { return --refs; }
    int Create(const CVString& dir, CVBundle& h) override {
        calls.push_back("Create " + Narrow(dir));
        head = h;
        return 1;
    }
    void AppendRecord(const CVString& act, CVBundle* details) override { Append("AppendRecord", act, details); }
    void AppendTimelyRecord(const CVString& act, CVBundle* details) override {
        Append("AppendTimelyRecord", act, details);
    }
    void SetRecordsFileSize(const unsigned long& bytes) override { size = bytes; }

    int refs = 0;
    std::vector<std::string> calls;
    CVBundle head;
    unsigned long size = 0;

private:
    void Append(const char* op, const CVString& act, CVBundle* details) {
        std::string text = std::string(op) + " " + Narrow(act);
        if (details == nullptr) {
            text += " null";
        } else {
            CVString json;
            details->SerializeToString(json);
            text += " " + Narrow(json);
        }
        calls.push_back(text);
    }
};

TEST_F(ServiceNativesTest, UsageLogRecordsAndHead) {
    RecordingLog fake;
    Register(_tamsu_framework::kUserDataCollectClsid, &fake);
    const int h = Udc().Int("Create", "()I");
    ASSERT_NE(0, h);
    jobject head = NewBundle();
    PutString(head, "os", "android");
    PutInt(head, "sw", 720);
    PutInt(head, "sh", -1);
    // The head bundle is converted on the way: strings stay, ints become decimal text ("720",
    // "-1"), and "pd" is present as an empty string although Java never set it.
    EXPECT_TRUE(Udc().Bool("CreateUDC", "(ILjava/lang/String;Landroid/os/Bundle;)Z", h, J("/d/"), head));
    auto text = [&](const char* key) {
        const CVString* s = fake.head.GetString(CVString(key));
        return s != nullptr ? Narrow(*s) : std::string("<none>");
    };
    EXPECT_EQ("android", text("os"));
    EXPECT_EQ("", text("pd"));
    EXPECT_EQ("720", text("sw"));
    EXPECT_EQ("-1", text("sh"));

    const char* append = "(ILjava/lang/String;Ljava/lang/String;)V";
    Udc().Void("AppendRecord", append, h, J("act"), J(R"({"a":1})"));
    // Null JSON reaches the log as null details, while "not json" and "{" are dropped, so four
    // calls are recorded: Create and three appends.
    Udc().Void("AppendRecord", append, h, J("act"), J(nullptr));
    Udc().Void("AppendRecord", append, h, J("act"), J("not json"));
    Udc().Void("AppendTimelyRecord", append, h, J("t"), J("{"));
    Udc().Void("AppendTimelyRecord", append, h, J("t"), J(R"({"b":"x"})"));
    ASSERT_EQ(4u, fake.calls.size());
    // The first entry is Create's and is skipped. Each remaining text is compared after Compact,
    // which is why the expected strings have no separators.
    std::vector<std::string> calls(fake.calls.begin() + 1, fake.calls.end());
    for (std::string& c : calls) c = Compact(c);
    EXPECT_EQ((std::vector<std::string>{"AppendRecordact{\"a\":1}", "AppendRecordactnull",
                                        "AppendTimelyRecordt{\"b\":\"x\"}"}),
              calls);

    // 0x100000800 is 2^32 + 2048, and only the low 32 bits, 0x800 or 2048, reach the component.
    Udc().Void("SetRecordsFileSize", "(IJ)V", h, static_cast<jlong>(0x100000800LL));
    EXPECT_EQ(2048u, fake.size) << "the low 32 bits";

    EXPECT_EQ(0, Udc().Int("Release", "(I)I", h));
    fake.calls.clear();
    // After the last Release the handle is gone, so this append and a CreateUDC on handle 0 reach
    // the fake no more.
    Udc().Void("AppendRecord", append, h, J("act"), J(nullptr));
    EXPECT_FALSE(Udc().Bool("CreateUDC", "(ILjava/lang/String;Landroid/os/Bundle;)Z", 0, J("/d/"), head));
    EXPECT_TRUE(fake.calls.empty());
}

// Runs against the real component in a temporary directory; the path ends in "/" as the directory
// argument is passed, and only the return values are checked.
TEST_F(ServiceNativesTest, UsageLogAgainstTheRealComponent) {
    const std::string dir = vitest::tempDir("jniudc") + "/";
    const int h = Udc().Int("Create", "()I");
    ASSERT_NE(0, h);
    jobject head = NewBundle();
    PutString(head, "os", "android");
    PutString(head, "channel", "c1");
    PutInt(head, "sw", 720);
    EXPECT_TRUE(Udc().Bool("CreateUDC", "(ILjava/lang/String;Landroid/os/Bundle;)Z", h, J(dir.c_str()), head));
    Udc().Void("AppendRecord", "(ILjava/lang/String;Ljava/lang/String;)V", h, J("act"), J(R"({"a":1})"));
    Udc().Void("Save", "(I)V", h);
    EXPECT_EQ(0, Udc().Int("Release", "(I)I", h));
}

}  // namespace
