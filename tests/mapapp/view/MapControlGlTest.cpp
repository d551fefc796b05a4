// The map control's frames on a real GL ES 1.1 context over doubles of its
// components: the draw list in order, the shared textures, the hit test,
// the reset after a lost context, GL names left by removed layers and by a
// style reload, the screenshot and the sky.
#include <GLES/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Gles1Test.h"
#include "MapControlFakes.h"
#include "com/gdi/GDIImage.h"
#include "com/gdi/bgl/BGLTexture.h"
#include "com/gdi/bgl/VBGL.h"
#include "view/VMapControl.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
using vitest::PlainControlLayer;

// Data callback for the extension layers added here: it returns 0 and fills nothing, so no test
// depends on layer data.
int NoData(CVBundle&, unsigned long, unsigned long&) { return 0; }

// Every control here starts centred on this point, so the centre of the screen maps back to it and
// the hit test can check what a layer was asked with.
constexpr double kX = 12958000;
constexpr double kY = 4825000;

// A control over the doubles on a W x H surface, its status centred on
// (kX, kY) at level 18, flat and unturned.
template <int W, int H>
class ControlOnSurface : public vitest::Gles1SizedTest<W, H> {
protected:
    // The GL context comes up first, then the GL thread's init and resize callbacks run, so the
    // control built afterwards sees a W x H surface.
    void SetUp() override {
        vitest::Gles1SizedTest<W, H>::SetUp();
        _tamsu_vi::CVBGL::VBGLInit(nullptr);
        _tamsu_vi::CVBGL::VBGLResize(W, H, 0, 0, 0);
        control_ = vitest::MakeControlOverFakes(W, H, kX, kY, 18);
        ASSERT_NE(nullptr, control_);
    }
    // ResetImageRes zeroes the static shared texture names (the reset test checks this), so the
    // next test makes its own in its own context. The fakes count must then be zero: destroying
    // the control released every double it made.
    void TearDown() override {
        control_->ResetImageRes();
        control_.reset();
        EXPECT_EQ(0, vitest::MapControlFakesAlive());
        vitest::Gles1SizedTest<W, H>::TearDown();
    }
    // Finds the double registered under a class id; the cast holds only for ids whose double is a
    // plain layer.
    static PlainControlLayer* Fake(const char* clsid) {
        return static_cast<PlainControlLayer*>(vitest::MapControlFake(clsid));
    }
    vitest::FakeControlStyle* Style() {
        return static_cast<vitest::FakeControlStyle*>(vitest::MapControlFake(VI_STYLE_CLSID));
    }
    // An added layer double and its handle.
    PlainControlLayer* Add(const char* tag, unsigned int& handle) {
        // The extension double is looked up by its fixed id right after AddLayer, so it is taken
        // to be the one this call made; the hit test relies on a and b being two distinct doubles.
        handle = control_->AddLayer(NoData, EXTENSION_UPDATA_NONE, 0, CVString(tag));
        return Fake("tamsu_map_vextensionlayer_0");
    }
    std::unique_ptr<CVMapControl> control_;
};

using MapControlGlTest = ControlOnSurface<480, 800>;
using MapScreenShotTest = ControlOnSurface<64, 32>;

TEST_F(MapControlGlTest, DrawRunsTheListInOrderAndMakesTheSharedTexturesOnce) {
    std::vector<std::string> order;
    // Each paint records its id. The POI layer appears twice in the expected order because Draw
    // paints it twice: after the traffic events and again before the street layer.
    for (const char* id : {"tamsu_map_vbaselayer_0", "tamsu_map_vtrafficlayer_0", "tamsu_map_gstreetlayer_0",
                           "tamsu_map_vbasepoilayer_0", "tamsu_map_vtrafficeventlayer_0", "tamsu_map_vstreetlayer_0"}) {
        Fake(id)->paint = [&order, id] { order.push_back(id); };
    }
    control_->Draw();
    EXPECT_EQ(
        (std::vector<std::string>{"tamsu_map_vbaselayer_0", "tamsu_map_vtrafficlayer_0", "tamsu_map_gstreetlayer_0",
                                  "tamsu_map_vbasepoilayer_0", "tamsu_map_vtrafficeventlayer_0",
                                  "tamsu_map_vbasepoilayer_0", "tamsu_map_vstreetlayer_0"}),
        order);
    // The two POI paints carry arguments 1 and 2 in that order, which tells the passes apart.
    const std::vector<vitest::FakeCall> poi = Fake("tamsu_map_vbasepoilayer_0")->Calls();
    ASSERT_EQ(2u, poi.size());
    EXPECT_EQ((std::vector<long long>{1}), poi[0].args);
    EXPECT_EQ((std::vector<long long>{2}), poi[1].args);
    // The images the style was asked for, in request order, to make the five shared mipmap
    // textures.
    const std::vector<std::string> icons = {"background_grid.png", "roadhat.png", "road.png", "roadhalo.png",
                                            "roadhalohat.png"};
    EXPECT_EQ(icons, Style()->icons);
    for (unsigned int name : {CVMapControl::m_iBackGroudMipmapTextrue, CVMapControl::m_iRoadHatMipmapDefaultTextrue,
                              CVMapControl::m_iRoadMipmapDefaultTextrue, CVMapControl::m_iRoadHaloMipmapDefaultTextrue,
                              CVMapControl::m_iRoadHaloHatMipmapDefaultTextrue})
        EXPECT_EQ(GL_TRUE, glIsTexture(name)) << name;
    // A second frame must not ask again: the names are already set, so the textures are made once.
    control_->Draw();
    EXPECT_EQ(icons, Style()->icons) << "made once";
}

TEST_F(MapControlGlTest, HitTestAsksTheListedLayerOrTheNearestAnswer) {
    // The first frame loads the status's matrices; without it screen (240, 400) would not convert
    // to the map centre that the layer is asked about.
    control_->Draw();  // the matrices of the status
    // Builds a layer answer shaped as {dataset: [{tx, dis}]}, the shape the name reader below
    // expects.
    auto answer = [](const char* name, int dis) {
        CVBundle hit;
        hit.SetString(CVString("tx"), CVString(name));
        hit.SetInt(CVString("dis"), dis);
        _tamsu_vi::CVArray<CVBundle> set;
        set.Add(hit);
        CVBundle b;
        b.SetBundleArray(CVString("dataset"), set);
        return b;
    };
    unsigned int ha = 0;
    unsigned int hb = 0;
    PlainControlLayer* a = Add("a", ha);
    PlainControlLayer* b = Add("b", hb);
    // Reads the first tx of the result; "none" when there is no dataset or it is empty, and any
    // name other than "a" reads as "b".
    auto name = [](const CVBundle& out) {
        const _tamsu_vi::CVArray<CVBundle>* set = out.GetBundleArray(CVString("dataset"));
        if (set == nullptr || set->GetSize() == 0) return std::string("none");
        const CVBundle first = (*set)[0];
        const CVString* tx = first.GetString(CVString("tx"));
        return tx != nullptr && tx->Compare("a") == 0 ? std::string("a") : std::string("b");
    };
    // With handle 0 every layer is asked and the smallest dis wins; on equal dis the later layer b
    // wins; with no answer the call returns 0 and out stays empty. Passing ha asks only a, so a
    // wins although 30 > 20.
    const struct {
        const char* what;
        int disA, disB;  // 0: the layer does not answer
        unsigned int handle;
        int answer;
        const char* winner;
    } cases[] = {
        {"nearest", 30, 20, 0, 1, "b"},
        {"nearest first", 10, 20, 0, 1, "a"},
        {"tie goes to the later layer", 20, 20, 0, 1, "b"},
        {"nobody answers", 0, 0, 0, 0, "none"},
        {"the listed layer alone", 30, 20, ha, 1, "a"},
    };
    for (const auto& c : cases) {
        // A dis of 0 also means the layer gives no answer at all.
        a->nearlyAnswer = c.disA != 0;
        a->nearly = answer("a", c.disA);
        b->nearlyAnswer = c.disB != 0;
        b->nearly = answer("b", c.disB);
        // b's calls are cleared every round, so the count after the loop covers only the last
        // case, the one with a listed handle.
        b->ClearCalls();
        CVBundle out;
        CVPoint centre(240, 400);
        EXPECT_EQ(c.answer, control_->GetNearlyObjID(c.handle, centre, out, 5)) << c.what;
        EXPECT_EQ(c.winner, name(out)) << c.what;
    }
    EXPECT_EQ(0, b->Count("GetNearlyObjID")) << "a listed handle asks that layer only";
    const std::vector<vitest::FakeCall> calls = a->Calls();
    ASSERT_FALSE(calls.empty());
    // The listed layer gets map coordinates, not pixels: the surface centre maps to (kX, kY), and
    // the radius 5 is passed through unchanged.
    EXPECT_NEAR(kX, calls.back().args[0], 1);
    EXPECT_NEAR(kY, calls.back().args[1], 1);
    EXPECT_EQ(5, calls.back().args[2]);
}

TEST_F(MapControlGlTest, ResetAfterALostContextZeroesNamesClearsAndReloads) {
    control_->Draw();
    // The sky names and height are set to non-zero values so the reset can be seen zeroing them
    // too; 77 and 78 are never used as textures.
    CVMapControl::m_iDaySkyDefaultTextrue = 77;
    CVMapControl::m_iNightSkyDefaultTextrue = 78;
    CVMapControl::m_uiSkyTextrueHeighth = 64;
    CVString key("k");
    float vertices[4] = {1, 2, 3, 4};
    CBaseLayer* grid = control_->m_pGridLayer;
    const unsigned int buffer = grid->AddVBOToGroup(key, vertices, sizeof(vertices));
    ASSERT_NE(0u, buffer);
    // Reload reasons are cleared first, so the final loop sees only what the reset marks.
    for (int i = 0; i < control_->m_loadList.GetSize(); ++i) control_->m_loadList[i]->m_iReloadReason.store(0);
    // The grid's calls are cleared, so the two calls counted below are the reset's own.
    Fake("tamsu_map_vbaselayer_0")->ClearCalls();

    control_->ResetImageRes();
    for (unsigned int name : {CVMapControl::m_iBackGroudMipmapTextrue, CVMapControl::m_iRoadHatMipmapDefaultTextrue,
                              CVMapControl::m_iRoadMipmapDefaultTextrue, CVMapControl::m_iRoadHaloMipmapDefaultTextrue,
                              CVMapControl::m_iRoadHaloHatMipmapDefaultTextrue, CVMapControl::m_iDaySkyDefaultTextrue,
                              CVMapControl::m_iNightSkyDefaultTextrue, CVMapControl::m_uiSkyTextrueHeighth})
        EXPECT_EQ(0u, name);
    EXPECT_EQ(0u, grid->GetVBOFromGroup(key)) << "the name is forgotten";
    // The reset forgets the buffer without deleting it, so the test deletes it by hand and leaves
    // nothing behind in the context.
    EXPECT_EQ(GL_TRUE, glIsBuffer(buffer)) << "not deleted: after a lost context it is no longer ours";
    glDeleteBuffers(1, &buffer);
    // The base, vector street and grid street layers are cleared once each; the base POI layer is
    // not cleared.
    for (const char* id : {"tamsu_map_vbaselayer_0", "tamsu_map_vstreetlayer_0", "tamsu_map_gstreetlayer_0"})
        EXPECT_EQ(1, Fake(id)->Count("ClearLayer")) << id;
    EXPECT_EQ(0, Fake("tamsu_map_vbasepoilayer_0")->Count("ClearLayer"));
    // The shown grid hears the street layer's event after its own clear.
    const std::vector<vitest::FakeCall> gridCalls = Fake("tamsu_map_vbaselayer_0")->Calls();
    // Exactly two calls: its own clear first, then an event whose arguments are checked as
    // recorded.
    ASSERT_EQ(2u, gridCalls.size());
    EXPECT_EQ("ClearLayer", gridCalls[0].op);
    EXPECT_EQ((std::vector<long long>{0, 0, 20739}), gridCalls[1].args);
    // The traffic layer is hidden after start-up, so it gets no event.
    EXPECT_EQ(0, Fake("tamsu_map_vtrafficlayer_0")->Count("MouseEvent")) << "hidden layers hear nothing";
    for (int i = 0; i < control_->m_loadList.GetSize(); ++i)
        EXPECT_EQ(EXTENSION_UPDATA_DIRTY, control_->m_loadList[i]->m_iReloadReason.load()) << i;
}

TEST_F(MapControlGlTest, NamesOfRemovedLayersAndOfAStyleReloadAreDeletedByTheNextFrame) {
    control_->Draw();
    CVString key("k");
    float vertices[4] = {1, 2, 3, 4};
    unsigned int handle = 0;
    PlainControlLayer* overlay = Add("mine", handle);
    const unsigned int removed = overlay->AddVBOToGroup(key, vertices, sizeof(vertices));
    ASSERT_NE(0u, removed);
    // A non-negative result means the layer was removed.
    EXPECT_LE(0, control_->RemoveLayer(handle));
    // The removal only queues the layer's GL names. The next Draw runs on the GL thread and
    // deletes them there.
    EXPECT_EQ(GL_TRUE, glIsBuffer(removed)) << "the application thread deletes nothing";
    control_->Draw();
    EXPECT_EQ(GL_FALSE, glIsBuffer(removed));

    // New style data: the message thread swaps, the next frame deletes the
    // old names and makes the shared textures again.
    const unsigned int road = CVMapControl::m_iRoadMipmapDefaultTextrue;
    const unsigned int gridBuffer = control_->m_pGridLayer->AddVBOToGroup(key, vertices, sizeof(vertices));
    ASSERT_NE(0u, gridBuffer);
    // Code 13 with lParam 1 is the only progress message that updates the style, and it answers 0.
    EXPECT_EQ(0, control_->Update(CVMapControl::kDataMessage, 13, 1));
    EXPECT_EQ(1, Style()->Count("UpdateMapStyle"));
    EXPECT_EQ(GL_TRUE, glIsBuffer(gridBuffer));
    EXPECT_EQ(road, CVMapControl::m_iRoadMipmapDefaultTextrue) << "nothing GL happens on the message thread";
    control_->Draw();
    EXPECT_EQ(GL_FALSE, glIsBuffer(gridBuffer));
    EXPECT_EQ(0u, control_->m_pGridLayer->GetVBOFromGroup(key));
    // Ten icons: the five of the first frame plus the same five asked for again after the reload.
    EXPECT_EQ(10u, Style()->icons.size()) << "the shared textures are made again";
    EXPECT_EQ(GL_TRUE, glIsTexture(CVMapControl::m_iRoadMipmapDefaultTextrue));
}

// A 1 x 1 texture of one colour.
unsigned int Colour(uint32_t rgba) {
    // Makes a 1 x 1, 32-bit texture from one word whose bytes are read in memory order. On a
    // little-endian host, 0xFF00FF00 gives R 0, G 255, B 0, A 255.
    unsigned int name = 0;
    _tamsu_vi::CreateTextrue(name, 1, 1, 32, &rgba);
    return name;
}

TEST_F(MapControlGlTest, SkyFillsTheRowsAboveTheHorizon) {
    const unsigned int day = Colour(0xFF00FF00u);    // green
    const unsigned int night = Colour(0xFF00FFFFu);  // yellow
    ASSERT_NE(0u, day);
    CVMapControl::m_iDaySkyDefaultTextrue = day;
    CVMapControl::m_iNightSkyDefaultTextrue = night;
    // A day or night texture is picked by the style mode. A zero offset or a zero texture height
    // draws no sky, leaving the cleared black.
    const struct {
        const char* what;
        uint32_t offset, height;
        int styleMode;
        uint32_t top;  // RGBA bytes of the top row as a word
    } cases[] = {
        {"day", 100, 100, MAPSTYLE_MODE_NORMAL, 0xFF00FF00u},
        {"night", 100, 100, MAPSTYLE_MODE_NAVI_NIGHT, 0xFF00FFFFu},
        {"no offset", 0, 100, MAPSTYLE_MODE_NORMAL, 0xFF000000u},
        {"no texture height", 100, 0, MAPSTYLE_MODE_NORMAL, 0xFF000000u},
    };
    CMapStatus status = control_->GetMapStatus();
    for (const auto& c : cases) {
        // Each case clears to opaque black, so an undrawn pixel reads 0xFF000000.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        CVMapControl::m_uiSkyOffset.store(c.offset);
        CVMapControl::m_uiSkyTextrueHeighth = c.height;
        control_->m_eStyleMode.store(c.styleMode);
        control_->DrawSky(status);
        uint32_t top = 0, inside = 0, below = 0;
        // GL rows count from the bottom. These three reads are rows 0, 97 and 102 from the top:
        // the top row, a row inside the 100-row offset, and a row just below it.
        glReadPixels(240, kHeight - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &top);
        glReadPixels(240, kHeight - 98, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &inside);
        glReadPixels(240, kHeight - 103, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &below);
        EXPECT_EQ(c.top, top) << c.what;
        EXPECT_EQ(c.top, inside) << c.what;
        EXPECT_EQ(0xFF000000u, below) << c.what << ": the map shows below the sky";
    }
    // The sky offset and night name are statics shared by every control, so they are put back for
    // later tests.
    CVMapControl::m_uiSkyOffset.store(0);
    glDeleteTextures(1, &night);
    CVMapControl::m_iNightSkyDefaultTextrue = 0;
}

std::vector<char> ReadFile(const std::string& path) {
    // An unopenable file gives an empty vector, which the caller's ASSERT turns into a failure.
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(MapScreenShotTest, TheNextFrameIsWrittenAsAPng) {
    // The grid paints the top half blue and the bottom half red.
    Fake("tamsu_map_vbaselayer_0")->paint = [] {
        // GL's origin is bottom-left, so the scissor box starting at kHeight / 2 is the top half
        // of the screen.
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, kHeight / 2, kWidth, kHeight / 2);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glScissor(0, 0, kWidth, kHeight / 2);
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    };
    // The pid keeps parallel test runs from writing the same file.
    const std::string path = std::string(::testing::TempDir()) + "map-screenshot-" + std::to_string(getpid()) + ".png";
    CVString wanted(path.c_str());
    // This only records the path; the next Draw reads the frame back and writes the PNG.
    control_->SaveScreenToLocal(wanted);
    // The answer is preset to 5 to show that a frame which saves leaves it untouched.
    control_->m_iLastFrameAnswer.store(5);
    control_->Draw();
    EXPECT_EQ(5, control_->m_iLastFrameAnswer.load()) << "a saved frame stores no answer";
    std::vector<char> png = ReadFile(path);
    ASSERT_FALSE(png.empty());
    int length = static_cast<int>(png.size());
    unsigned int w = 0, h = 0;
    int depth = 0;
    // Decodes to raw pixels; length comes back as the size of the pixel buffer.
    char* rgb = _tamsu_vi::TranslatePng2PngData(png.data(), &length, &w, &h, &depth);
    ASSERT_NE(nullptr, rgb);
    ASSERT_EQ(64u, w);
    ASSERT_EQ(32u, h);
    // Row and pixel sizes are derived from the decoded length, so the check works whether the
    // decoder yields three or four bytes per pixel.
    const int stride = length / static_cast<int>(h);
    const int bytes = stride / static_cast<int>(w);
    auto pixel = [&](int row) {
        const unsigned char* p = reinterpret_cast<unsigned char*>(rgb) + row * stride + 10 * bytes;
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // Row 0 of the file is the blue top half, so the rows are written top first, the reverse of
    // GL's readback order.
    EXPECT_EQ((std::vector<int>{0, 0, 255}), pixel(0)) << "the first row is the top of the screen";
    EXPECT_EQ((std::vector<int>{255, 0, 0}), pixel(31));
    _tamsu_vi::CVMem::Deallocate(rgb);
    unlink(path.c_str());

    // This write fails; the frame then stores its answer like any other, here 0.
    CVString unwritable("/nonexistent-dir/map.png");
    control_->SaveScreenToLocal(unwritable);
    control_->Draw();
    EXPECT_EQ(0, control_->m_iLastFrameAnswer.load()) << "a failed screenshot is an ordinary frame";
}

}  // namespace
