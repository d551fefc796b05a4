// The map control natives called through the VM as Java calls them: what
// each hands a recording map control behind a handle of the library's table,
// what it answers Java, and the real control's creation and references.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "BridgeTestSupport.h"
#include "JNIBaseMap.h"
#include "JniClassCalls.h"
#include "JvmEnvironment.h"
#include "MapAppTestEntry.h"
#include "core/VComServer.h"
#include "view/VMapbaseInterface.h"
#include "vos/VMem.h"

using namespace bridgetest;
using _tamsu_framework::CMapStatus;
using _tamsu_framework::EMAPCONTROLMODE;
using _tamsu_framework::EN_MAPLAYER_TYPE;
using _tamsu_framework::IVMapbaseInterface;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVPoint;
using _tamsu_vi::CVString;

namespace {

// The test thread's JNIEnv from the test VM.
JNIEnv* Env() { return vitest::env(); }

// A bundle serialized and compacted to text, so bundles can be compared as strings.
std::string Json(const CVBundle& b) {
    CVString text;
    b.SerializeToString(text);
    return Compact(Narrow(text));
}

// A map control that writes each call it gets as a line of text and answers
// what the test scripts.
class RecordingMap : public IVMapbaseInterface {
public:
    // Keeps a copy of the parameters for the test to inspect, and answers the scripted value.
    int Init(CVBundle& params) override {
        calls.push_back("Init");
        init = params;
        return answer;
    }
    void Draw() override { calls.push_back("Draw"); }
    // Stores the status given, so GetMapStatus hands it back later, and records the animate flag
    // and the duration.
    void SetMapStatus(CMapStatus& s, int animate, unsigned long duration) override {
        status = s;
        calls.push_back("Set a=" + std::to_string(animate) + " d=" + std::to_string(duration));
    }
    CMapStatus GetMapStatus() override { return status; }
    void ShowSatelliteMap(int show, int flag) override {
        calls.push_back("Satellite " + std::to_string(show) + "," + std::to_string(flag));
    }
    // The floor is recorded as the control receives it, after the native narrowed it to a short.
    int SwitchFloor(short& floor) override {
        calls.push_back("Floor " + std::to_string(floor));
        return answer;
    }
    EMAPCONTROLMODE SetMapControlMode(EMAPCONTROLMODE mode) override {
        calls.push_back("Mode " + std::to_string(mode));
        return mode;
    }
    int CleanCache(EN_MAPLAYER_TYPE type) override {
        calls.push_back("Clean " + std::to_string(type));
        return answer;
    }
    int GetCacheSize(EN_MAPLAYER_TYPE type) override {
        calls.push_back("Size " + std::to_string(type));
        return 42;
    }
    // Writes the scripted geo point whatever the answer, so only the answer tells the native
    // whether the conversion succeeded.
    int ScrPtToGeoPoint(CVPoint screen, _tamsu_vi::_VDPoint& out) override {
        calls.push_back("ToGeo " + std::to_string(screen.x) + "," + std::to_string(screen.y));
        out = geo;
        return answer;
    }
    // Records the query as it arrived, then adds name, code and rst. The native must put rst back
    // even when the answer reports a failure.
    int GetVMPMapCityInfo(CVBundle& inOut) override {
        calls.push_back("City " + Json(inOut));
        inOut.SetString(CVString("name"), CVString("Town"));
        inOut.SetInt(CVString("code"), 131);
        inOut.SetInt(CVString("rst"), 7);
        return answer;
    }
    // Keeps the converted popup bundle so the test can read its image addresses and fields.
    int AddPopupData(CVBundle& data) override {
        last = data;
        return answer;
    }
    int AddItemData(CVBundle& data) override {
        last = data;
        return answer;
    }
    // Keeps the callback and answers a value with the top bit set. The test uses it to check that
    // a layer handle crosses to Java as a 32-bit int.
    unsigned int AddLayer(_tamsu_framework::LayerDataCallback callback, _tamsu_framework::EEXTENSIONUPDATATYPE kind,
                          unsigned long interval, CVString tag) override {
        layerCallback = callback;
        calls.push_back("AddLayer " + std::to_string(kind) + " " + std::to_string(interval) + " " + Narrow(tag));
        return 0xFFFFFFF0u;
    }

    std::vector<std::string> calls;
    CMapStatus status;
    CVBundle last;
    CVBundle init;
    _tamsu_vi::_VDPoint geo;
    // The scripted answer of Init, SwitchFloor, CleanCache, ScrPtToGeoPoint, GetVMPMapCityInfo and
    // the Add methods. It starts at 1.
    int answer = 1;
    _tamsu_framework::LayerDataCallback layerCallback = nullptr;
};

class JNIBaseMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadBridge());
        ASSERT_EQ(1, InitClass(NewBundle(), 0));
        // Puts the recording map into the library's handle table as the interface pointer, so the
        // natives resolve this handle to it. TearDown detaches the handle again.
        handle = vitest_MapAppAttachHandle(static_cast<IVMapbaseInterface*>(&map));
        ASSERT_NE(0, handle);
    }
    void TearDown() override { vitest_MapAppDetachHandle(handle); }

    JniClass api{"com/tamsu/platform/comjni/map/basemap/JNIBaseMap"};
    RecordingMap map;
    int handle = 0;
};

TEST_F(JNIBaseMapTest, InitHandsTheControlItsPathsSizeAndLimits) {
    JNIEnv* env = Env();
    auto s = [&](const char* t) { return env->NewStringUTF(t); };
    const char* sig =
        "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/"
        "String;Ljava/lang/String;IIIIIII)Z";
    // The native answers Java true only from the answer's low byte. 0x100 has a low byte of 0, so
    // the answer is false.
    map.answer = 0x100;  // low byte 0: false
    EXPECT_FALSE(
        api.Bool("Init", sig, handle, s("c"), s("v"), s("t"), s("p"), s("i"), s("st"), 480, 800, 240, 1, 2, 3, 4));
    ASSERT_EQ(1u, map.calls.size());
    EXPECT_EQ("Init", map.calls[0]);
    const CVBundle& b = map.init;
    _tamsu_vi::CVArray<CVString> keys;
    b.GetKeys(keys);
    // Thirteen keys: six paths, five ints, "fdpi" and "viewsize". The density 240 is given both as
    // the int "ndpi" and as the float "fdpi".
    EXPECT_EQ(13, keys.GetSize());
    const char* const texts[][2] = {{"cfgdataroot", "c"}, {"vmpdataroot", "v"}, {"tmpdataroot", "t"},
                                    {"tmpdatapast", "p"}, {"importroot", "i"},  {"stylerespath", "st"}};
    for (const auto& t : texts) {
        ASSERT_NE(nullptr, b.GetString(CVString(t[0]))) << t[0];
        EXPECT_EQ(t[1], Narrow(*b.GetString(CVString(t[0])))) << t[0];
    }
    const std::pair<const char*, int> ints[] = {
        {"ndpi", 240}, {"maptmpmax", 1}, {"domtmpmax", 2}, {"itstmpmax", 3}, {"ssgtmpmax", 4}};
    for (const auto& i : ints) {
        // Each limit is stored with the same value type as "ndpi".
        EXPECT_EQ(b.GetType(CVString("ndpi")), b.GetType(CVString(i.first))) << i.first;
        EXPECT_EQ(i.second, b.GetInt(CVString(i.first))) << i.first;
    }
    EXPECT_FLOAT_EQ(240.0f, b.GetFloat(CVString("fdpi")));
    EXPECT_EQ("{\"cx\":480,\"cy\":800}", Json(*b.GetBundle(CVString("viewsize"))));
    map.answer = 1;
    EXPECT_TRUE(
        api.Bool("Init", sig, handle, s("c"), s("v"), s("t"), s("p"), s("i"), s("st"), 480, 800, 240, 1, 2, 3, 4));
}

TEST_F(JNIBaseMapTest, MapStatusCrossesBothWays) {
    CMapStatus& s = map.status;
    s.level = 15.5f;
    s.rotation = 30;
    s.overlooking = -20;
    s.centerptx = 1234567.25;
    s.centerpty = -765.5;
    s.winRound = _tamsu_vi::CVRect(0, 0, 480, 800);
    s.xoffset = -7;
    s.yoffset = 9;
    s.bfpp = 2;
    s.mapRound.lb = CVPoint(-10, -20);
    s.mapRound.lt = CVPoint(-15, 40);
    s.mapRound.rt = CVPoint(30, 35);
    s.mapRound.rb = CVPoint(25, -25);
    const CMapStatus before = s;

    // Reads the status back as a Java bundle with 24 keys. The level is a Double, the corner
    // points are Integers, and the bounds and offsets are Longs.
    jobject bundle = Env()->CallStaticObjectMethod(
        api.get(), Env()->GetStaticMethodID(api.get(), "GetMapStatus", "(I)Landroid/os/Bundle;"), handle);
    ASSERT_NE(nullptr, bundle);
    EXPECT_EQ(24, KeyCount(bundle));
    EXPECT_EQ("java.lang.Double", ValueClass(bundle, "level"));
    EXPECT_EQ("java.lang.Integer", ValueClass(bundle, "lbx"));
    EXPECT_EQ("java.lang.Long", ValueClass(bundle, "gleft"));
    EXPECT_EQ("java.lang.Long", ValueClass(bundle, "xoffset"));
    auto Long = [&](const char* key) {
        jobject v = RawValue(bundle, key);
        jclass c = Env()->GetObjectClass(v);
        return Env()->CallLongMethod(v, Env()->GetMethodID(c, "longValue", "()J"));
    };
    // The bounds come from the corners: gleft is lt.x (-15), gright is rt.x (30), gtop is lt.y
    // (40) and gbottom is rb.y (-25).
    EXPECT_EQ(-15, Long("gleft"));
    EXPECT_EQ(30, Long("gright"));
    EXPECT_EQ(40, Long("gtop"));
    EXPECT_EQ(-25, Long("gbottom"));
    EXPECT_EQ(-7, Long("xoffset"));

    // The same bundle sets the same status, at once whatever "animatime" says.
    s = CMapStatus();
    // With "animation" 0 the control gets a=0 and the duration 900 from "animatime", and the
    // bounds equal those read out.
    PutInt(bundle, "animation", 0);
    PutInt(bundle, "animatime", 900);
    api.Void("SetMapStatus", "(ILandroid/os/Bundle;)V", handle, bundle);
    EXPECT_TRUE(CMapStatus::IsEqualMapBound(before, s));
    EXPECT_EQ(std::vector<std::string>{"Set a=0 d=900"}, map.calls);

    // An offset given as a long keeps its low 32 bits.
    jclass bc = Env()->GetObjectClass(bundle);
    // 0x100000005 put as a long keeps only its low 32 bits, so xoffset becomes 5.
    Env()->CallVoidMethod(bundle, Env()->GetMethodID(bc, "putLong", "(Ljava/lang/String;J)V"),
                          Env()->NewStringUTF("xoffset"), static_cast<jlong>(0x100000005LL));
    api.Void("SetMapStatus", "(ILandroid/os/Bundle;)V", handle, bundle);
    EXPECT_EQ(5, s.xoffset);
}

TEST_F(JNIBaseMapTest, ArgumentsAreMappedAsTheControlExpects) {
    struct Case {
        const char* what;
        std::function<int()> call;
        int answer;
        std::vector<std::string> calls;
    };
    // Mode 4 is refused with -1 and no call, while 3 passes through. Cache types map 7 to 1, 3 to
    // 4 and 5 to 5. Floor 0x12345 keeps its low 16 bits, 0x2345, which is 9029.
    const Case cases[] = {
        {"mode 4", [&] { return api.Int("SetMapControlMode", "(II)I", handle, 4); }, -1, {}},
        {"mode 3", [&] { return api.Int("SetMapControlMode", "(II)I", handle, 3); }, 3, {"Mode 3"}},
        {"clean 7", [&] { return int{api.Bool("CleanCache", "(II)Z", handle, 7)}; }, 1, {"Clean 1"}},
        {"clean 3", [&] { return int{api.Bool("CleanCache", "(II)Z", handle, 3)}; }, 1, {"Clean 4"}},
        {"clean 5", [&] { return int{api.Bool("CleanCache", "(II)Z", handle, 5)}; }, 1, {"Clean 5"}},
        {"size 3", [&] { return api.Int("GetCacheSize", "(II)I", handle, 3); }, 42, {"Size 4"}},
        {"floor", [&] { return int{api.Bool("SwitchFloor", "(II)Z", handle, 0x12345)}; }, 1, {"Floor 9029"}},
    };
    for (const Case& c : cases) {
        map.calls.clear();
        EXPECT_EQ(c.answer, c.call()) << c.what;
        EXPECT_EQ(c.calls, map.calls) << c.what;
    }
    map.calls.clear();
    // Showing the satellite map also passes a second flag of 1.
    api.Void("ShowSatelliteMap", "(II)V", handle, 1);
    EXPECT_EQ(std::vector<std::string>{"Satellite 1,1"}, map.calls);

    // Layers come with the bridge's data callback; their handles cross as
    // the view's own 32-bit values.
    EXPECT_EQ(static_cast<int>(0xFFFFFFF0u),
              api.Int("AddLayer", "(IIILjava/lang/String;)I", handle, 2, 500, Env()->NewStringUTF("ext")));
    EXPECT_EQ(&JNI_ReqLayerData, map.layerCallback);
    EXPECT_EQ("AddLayer 2 500 ext", map.calls.back());
}

TEST_F(JNIBaseMapTest, ScreenPointsConvertOrAnswerNothing) {
    map.geo.x = 100.7;
    map.geo.y = -3.9;
    // The JSON carries the geo point truncated toward zero: 100.7 becomes 100 and -3.9 becomes -3.
    EXPECT_EQ("{\"geox\":100,\"geoy\":-3}",
              Compact(api.Text("ScrPtToGeoPoint", "(III)Ljava/lang/String;", handle, 5, 6)));
    api.Void("MoveToScrPoint", "(III)V", handle, 5, 6);
    // MoveToScrPoint converts the point, then sets a status with a=0 and d=300 whose centre x is
    // the untruncated 100.7.
    EXPECT_EQ("Set a=0 d=300", map.calls.back());
    EXPECT_DOUBLE_EQ(100.7, map.status.centerptx);

    map.answer = 0;
    map.calls.clear();
    // With a failed conversion the text is null and MoveToScrPoint sets no status; the only calls
    // recorded are the two conversions.
    EXPECT_EQ("<null>", api.Text("ScrPtToGeoPoint", "(III)Ljava/lang/String;", handle, 5, 6));
    api.Void("MoveToScrPoint", "(III)V", handle, 5, 6);
    EXPECT_EQ((std::vector<std::string>{"ToGeo 5,6", "ToGeo 5,6"}), map.calls);
}

TEST_F(JNIBaseMapTest, CityInfoPutsOnlyTheResultWhenTheControlFails) {
    for (int answer : {0, -1}) {
        map.answer = answer;
        jobject bundle = NewBundle();
        PutString(bundle, "querytype", "cur");
        // In both cases the native answers the control's rst, 7. With answer -1 the bundle gets
        // only rst (2 keys); with 0 it also gets name and code (4 keys).
        EXPECT_EQ(7, api.Int("GetVMPMapCityInfo", "(ILandroid/os/Bundle;)I", handle, bundle));
        EXPECT_EQ("City {\"querytype\":\"cur\"}", map.calls.back());
        EXPECT_EQ(7, GetInt(bundle, "rst"));
        EXPECT_EQ(answer == -1 ? 2 : 4, KeyCount(bundle)) << answer;
        if (answer == 0) {
            EXPECT_EQ("Town", GetString(bundle, "name"));
            EXPECT_EQ(131, GetInt(bundle, "code"));
        }
    }
}

// The image address at index i of "imgdata", or -1 if there is no array or i is past its end.
double ImageAt(const CVBundle& b, int i) {
    const _tamsu_vi::CVArray<double>* a = b.GetDoubleArray(CVString("imgdata"));
    return a != nullptr && i < a->GetSize() ? a->GetData()[i] : -1;
}

// Reads n bytes at a native address that crossed as a double.
std::string BytesAt(double address, size_t n) {
    return std::string(reinterpret_cast<const char*>(static_cast<uintptr_t>(address)), n);
}

// Frees a native image buffer whose address is given as a double. 0 means there is no buffer.
void Free(double address) {
    if (address != 0) _tamsu_vi::CVMem::Deallocate(reinterpret_cast<void*>(static_cast<uintptr_t>(address)));
}

TEST_F(JNIBaseMapTest, PopupDataCopiesItsImages) {
    jobject popup = NewBundle();
    // The bytes of "imgdata2" are copied into a native buffer. Its address is the only element of
    // the control's "imgdata", and the test frees it afterwards.
    PutByteArray(popup, "imgdata2", "PNG2");
    PutInt(popup, "popname", 0);
    PutInt(popup, "iconwidth", 30);  // read only with "showLR"
    PutInt(popup, "imgW", 64);
    EXPECT_TRUE(api.Bool("AddPopupData", "(ILandroid/os/Bundle;)Z", handle, popup));
    ASSERT_EQ(1, map.last.GetDoubleArray(CVString("imgdata"))->GetSize());
    EXPECT_EQ("PNG2", BytesAt(ImageAt(map.last, 0), 4));
    // An int "popname" of 0 gives an empty "name". iconwidth stays 0 without "showLR". "imgW"
    // arrives as "w".
    EXPECT_EQ("", Narrow(*map.last.GetString(CVString("name"))));
    EXPECT_EQ(0, map.last.GetInt(CVString("iconwidth")));
    EXPECT_EQ(64, map.last.GetInt(CVString("w")));
    Free(ImageAt(map.last, 0));

    PutInt(popup, "popname", 17);
    PutInt(popup, "showLR", 1);
    PutByteArray(popup, "imgdata2", "");
    EXPECT_TRUE(api.Bool("AddPopupData", "(ILandroid/os/Bundle;)Z", handle, popup));
    // "popname" 17 becomes the text "17", and "showLR" now lets iconwidth through. An empty byte
    // array gives no image entry at all.
    EXPECT_EQ("17", Narrow(*map.last.GetString(CVString("name"))));
    EXPECT_EQ(30, map.last.GetInt(CVString("iconwidth")));
    EXPECT_EQ(0, map.last.GetDoubleArray(CVString("imgdata")) != nullptr
                     ? map.last.GetDoubleArray(CVString("imgdata"))->GetSize()
                     : 0);
}

TEST_F(JNIBaseMapTest, ItemsOfOneNameShareOneImage) {
    auto item = [](const char* name, const char* bytes) {
        jobject b = NewBundle();
        PutString(b, "popname", name);
        if (bytes != nullptr) PutByteArray(b, "imgdata", bytes);
        return b;
    };
    jobject items = NewBundle();
    PutInt(items, "bshow", 1);
    PutString(items, "extparam", "e");
    // A and B carry images, the second A carries other bytes, and C carries none. Conversion keeps
    // the first image of a name.
    PutParcelItems(items, "itemdatas", {item("A", "aaaa"), item("B", "bb"), item("A", "zz"), item("C", nullptr)});
    EXPECT_TRUE(api.Bool("AddItemData", "(ILandroid/os/Bundle;)Z", handle, items));
    EXPECT_EQ(1, map.last.GetInt(CVString("iconlayer")));
    const _tamsu_vi::CVArray<CVBundle>* list = map.last.GetBundleArray(CVString("itemdatas"));
    ASSERT_NE(nullptr, list);
    ASSERT_EQ(4, list->GetSize());
    const CVBundle* it = list->GetData();
    // The second A reuses index 0 and the first A's buffer ("aaaa", not "zz"). C keeps its own
    // index 3 but has address 0.
    const int indexes[] = {0, 1, 0, 3};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(indexes[i], it[i].GetInt(CVString("imgindex"))) << i;
        EXPECT_EQ(1, it[i].GetInt(CVString("ishow"))) << i;
    }
    const CVString img("imgdata");
    EXPECT_EQ("aaaa", BytesAt(it[0].GetDouble(img), 4));
    EXPECT_EQ(it[0].GetDouble(img), it[2].GetDouble(img));
    EXPECT_EQ("bb", BytesAt(it[1].GetDouble(img), 2));
    EXPECT_EQ(0, it[3].GetDouble(img));
    // Only two buffers were made, because the two A items share one.
    Free(it[0].GetDouble(img));
    Free(it[1].GetDouble(img));
}

// A 0 or released handle calls nothing and answers the empty value.
TEST_F(JNIBaseMapTest, NullHandlesCallNothing) {
    // 0 and a handle never attached to the table resolve to no control. Each native answers its
    // empty value, and no call reaches the recording map.
    for (int h : {0, 0x7FFF1234}) {
        EXPECT_EQ(-1, api.Int("SetMapControlMode", "(II)I", h, 1));
        EXPECT_EQ(0, api.Int("GetCacheSize", "(II)I", h, 1));
        EXPECT_EQ(0, api.Int("QueryInterface", "(I)I", h));
        EXPECT_EQ(0, api.Int("Release", "(I)I", h));
        EXPECT_EQ(0, api.Int("AddLayer", "(IIILjava/lang/String;)I", h, 0, 0, nullptr));
        EXPECT_FALSE(api.Bool("CleanCache", "(II)Z", h, 1));
        EXPECT_FALSE(api.Bool("AddItemData", "(ILandroid/os/Bundle;)Z", h, NewBundle()));
        EXPECT_EQ("<null>", api.Text("ScrPtToGeoPoint", "(III)Ljava/lang/String;", h, 1, 1));
        EXPECT_EQ("<null>", api.Text("SetFocus", "(IIIZ)Ljava/lang/String;", h, 1, 1, JNI_TRUE));
        EXPECT_EQ(nullptr,
                  Env()->CallStaticObjectMethod(
                      api.get(), Env()->GetStaticMethodID(api.get(), "GetMapStatus", "(I)Landroid/os/Bundle;"), h));
        api.Void("MoveToScrPoint", "(III)V", h, 1, 1);
        api.Void("Draw", "(I)V", h);
        api.Void("SetMapStatus", "(ILandroid/os/Bundle;)V", h, NewBundle());
    }
    EXPECT_TRUE(map.calls.empty());
}

// The real control: Create registers the view's components and answers one
// handle for the one control; the callback references go with its last
// reference, after which layer data is no longer asked for.
TEST(JNIBaseMapCreateTest, OneControlWhoseLastReleaseDropsTheCallback) {
    ASSERT_TRUE(LoadBridge());
    ASSERT_EQ(1, InitClass(NewBundle(), 0));
    ASSERT_EQ(1, InitEngine(NewBundle()));
    JniClass api("com/tamsu/platform/comjni/map/basemap/JNIBaseMap");
    // The real Create. Every registration probe below answers V_E_UNEXPECTED, because Create
    // already registered that component id.
    const int h = api.Int("Create", "()I");
    ASSERT_NE(0, h);
    for (const char* id : {"tamsu_base_datastorage_sqlite_0", "tamsu_map_style_0", "tamsu_map_vbaselayer_0",
                           "tamsu_map_vextensionlayer_0", "tamsu_map_vmap_0", "tamsu_map_vitemlayer_0"}) {
        EXPECT_EQ(_tamsu_framework::V_E_UNEXPECTED,
                  _tamsu_framework::CVComServer::ComRegist(
                      CVString(id), [](CVString const&, void**) { return _tamsu_framework::V_E_NOTIMPL; }))
            << id;
    }
    // A second Create hands back the same handle for the one control.
    EXPECT_EQ(h, api.Int("Create", "()I"));

    jobject callback = NewObject("com/tamsu/platform/comjni/map/basemap/BaseMapCallback");
    ASSERT_EQ(1, api.Int("SetCallback", "(ILjava/lang/Object;)I", 0, callback));
    // A second registration replaces the first.
    ASSERT_EQ(1, api.Int("SetCallback", "(ILjava/lang/Object;)I", 0, callback));
    // After the two Creates the first Release answers 1 and the handle stays. The second answers 0
    // and clears the handle, the callback class and the layer-data method.
    EXPECT_EQ(1, api.Int("Release", "(I)I", h));
    EXPECT_NE(nullptr, jnibasemap::m_hHandle);
    EXPECT_EQ(0, api.Int("Release", "(I)I", h));
    EXPECT_EQ(nullptr, jnibasemap::m_hHandle);
    EXPECT_EQ(nullptr, jnibasemap::cls);
    EXPECT_EQ(nullptr, jnibasemap::ReqLayerDataMethod);
    CVBundle out;
    unsigned long cookie = 0;
    // With the method gone, JNI_ReqLayerData answers 0 instead of calling Java. A further Release
    // also answers 0.
    EXPECT_EQ(0, JNI_ReqLayerData(out, 1, cookie));
    EXPECT_EQ(0, api.Int("Release", "(I)I", h));
    UnInitEngine();
}

}  // namespace
