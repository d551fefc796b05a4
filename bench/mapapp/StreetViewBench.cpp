// Street view and the raster-tile grid: the tiles of a 1080 x 1920 view at
// level 18 with their quick sort against std::sort of the same ids, a
// 256 x 256 JPEG tile decoded into 32-bit pixels against libjpeg alone, and
// a frame of the panorama sphere drawn from buffer objects against client
// arrays.
#include <GLES/gl.h>
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EglContext.h"
#include "MapDataWriter.h"
#include "StreetFakes.h"
#include "com/gdi/bgl/VBGL.h"
#include "view/GMapDataUtil.h"
#include "view/VStreetLayer.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;
namespace md = vitest::mapdata;

const _tamsu_vi::CVRect& View() {
    // Made once: a 1080 by 1920 rect with its corner at (100000, 100000), the view every grid
    // benchmark queries.
    static const _tamsu_vi::CVRect view(100000, 100000 + 1920, 100000 + 1080, 100000);
    return view;
}

void BM_QueryIDSet(benchmark::State& state) {
    CVArray<CGridID> ids;
    for (auto _ : state) {
        // ids is reused across iterations. The counter below reports the size left by the last
        // query.
        CGMapDataUtil::QueryIDSet(18, &View(), ids);
        benchmark::DoNotOptimize(ids.GetData());
    }
    state.counters["tiles"] = ids.GetSize();
}

// The ids of the view in row order, as QueryIDSet finds them before sorting.
std::vector<CGridID> Unsorted() {
    CVArray<CGridID> ids;
    CGMapDataUtil::QueryIDSet(18, &View(), ids);
    std::vector<CGridID> out(ids.GetData(), ids.GetData() + ids.GetSize());
    // Sorting by y, then by x, puts the ids in row order. For example, (5,1) comes before (2,2),
    // which comes before (3,2).
    std::sort(out.begin(), out.end(),
              [](const CGridID& a, const CGridID& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return out;
}

void BM_QSortIds(benchmark::State& state) {
    const std::vector<CGridID> source = Unsorted();
    std::vector<CGridID> work;
    CVPoint centre(0, 0);
    for (auto _ : state) {
        // Copying restores the row order at the start of every iteration, so each sort starts from
        // the same input. The copy is timed on both sides alike.
        work = source;
        // QSort works on raw memory: it takes the element count and size, the centre point passed
        // through to the callback, and the compare callback.
        CGMapQSorter().QSort(work.data(), static_cast<unsigned>(work.size()), sizeof(CGridID), &centre,
                             GMAPCallBack_Compare_ID);
        benchmark::DoNotOptimize(work.data());
    }
}

void BM_PeerStdSortIds(benchmark::State& state) {
    const std::vector<CGridID> source = Unsorted();
    std::vector<CGridID> work;
    CVPoint centre(0, 0);
    for (auto _ : state) {
        work = source;
        // Turns the same callback into a strict less-than: a negative result means a sorts before
        // b.
        std::sort(work.begin(), work.end(), [&centre](const CGridID& a, const CGridID& b) {
            return GMAPCallBack_Compare_ID(&a, &b, &centre) < 0;
        });
        benchmark::DoNotOptimize(work.data());
    }
}

const md::Bytes& Jpeg() {
    // Made once and shared by both decoders, so they decode identical bytes.
    static const md::Bytes jpeg = md::MakeJpeg(256, 256, 60);
    return jpeg;
}

void BM_NewPicJpeg(benchmark::State& state) {
    const md::Bytes& jpeg = Jpeg();
    for (auto _ : state) {
        int length = 0;
        // length is set by NewPic and not read here. The returned buffer is released with
        // CVMem::Deallocate inside the timed loop.
        unsigned char* pixels = CGMapDataUtil::NewPic(length, jpeg.data(), static_cast<int>(jpeg.size()), 15, 2);
        benchmark::DoNotOptimize(pixels);
        _tamsu_vi::CVMem::Deallocate(pixels);
    }
}

void BM_PeerLibjpegDecode(benchmark::State& state) {
    const md::Bytes& jpeg = Jpeg();
    // Allocated once and sized for 256 x 256 pixels at 3 bytes each, which matches the row stride
    // used below.
    std::vector<unsigned char> rgb(256 * 256 * 3);
    for (auto _ : state) {
        jpeg_decompress_struct info;
        jpeg_error_mgr err;
        info.err = jpeg_std_error(&err);
        // The decompressor is created and destroyed in every iteration, so its setup is timed just
        // as NewPic's whole call is.
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&info, TRUE);
        jpeg_start_decompress(&info);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = rgb.data() + static_cast<size_t>(info.output_scanline) * info.output_width * 3;
            // Decodes one scanline per call into its own row of rgb.
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(rgb.data());
    }
}

// Creates a 480 x 800 context on first call. If creation fails, the pointer stays null, so a later
// call tries again.
vitest::EglContext* Context() {
    static vitest::EglContext* gl = nullptr;
    if (gl == nullptr) {
        gl = new vitest::EglContext;
        if (!gl->create(480, 800, 1)) {
            delete gl;
            gl = nullptr;
        }
    }
    return gl;
}

// A scene showing a whole-panorama tile and the two tiles of level 2.
CStreetLayer* Scene(vitest::UnitEngine& engine) {
    auto id = [](int level, int col) {
        CBVDBID u;
        // All three ids share this describe value, the same key the scripted id and thumbnail
        // lists are registered under below.
        u.m_describe = 0x10001;
        u.m_dataLevel = u.m_reqLevel = u.m_level = static_cast<uint8_t>(level);
        u.m_col = col;
        std::strncpy(u.m_name, "bench", sizeof(u.m_name));
        u.m_bound = _tamsu_vi::CVRect(0, 1000, 1000, 0);
        return u;
    };
    // 256 * 256 * 4 bytes of 0xFF form an opaque white RGBA image.
    std::vector<uint8_t> px(256 * 256 * 4, 0xFF);
    const std::string path = vitest::testOutputDir() + "/street_bench_tile.png";
    vitest::writeRgbaPng(path, 256, 256, px.data(), false);
    // The written PNG is read back from disk as bytes, which become the single image object of the
    // tile record.
    std::ifstream in(path, std::ios::binary);
    const md::Bytes png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    md::TileWriter writer;
    const int images = writer.AddLayer(md::kImage);
    writer.AddObject(images, writer.AddSet(images, 0), md::Image(0x08, 0, 0, 1, png));
    const md::Bytes b = writer.Build();
    const std::string record(b.begin(), b.end());
    engine.ScriptIDs(0x10001, {id(2, 0), id(2, 1)});
    engine.ScriptThumbs(0x10001, {id(1, 0)});
    // The same record is stored under the thumbnail id and under both level-2 ids.
    for (const CBVDBID& u : {id(1, 0), id(2, 0), id(2, 1)}) engine.PutUnit(u, record);
    void* out = nullptr;
    IVStreetFactory::CreateInstance(CVString(VI_STREETLAYER_IID), &out);
    auto* layer = static_cast<CStreetLayer*>(out);
    layer->m_pDataEngine = &engine;
    layer->m_uiMovePauseMs = 0;
    layer->SetDataUpdataType(EXTENSION_UPDATA_BOUND, 0);
    CMapStatus status;
    status.level = 18;
    status.overlooking = -90;
    // Four passes, each a Req followed by SwitchData. The first pass sets centerptx to 1, and the
    // later passes keep that value.
    for (int pass = 0; pass < 4; ++pass) {
        status.centerptx = pass == 0 ? 1 : status.centerptx;
        layer->Req(status);
        layer->m_dataControl.SwitchData(status, 1);
    }
    return layer;
}

// Draws the shared scene once per iteration with CVBGL's buffer-object flag set to vbo. The same
// layer is thus timed with buffer objects (1) and with client arrays (0).
void Frame(benchmark::State& state, int vbo) {
    if (Context() == nullptr) {
        state.SkipWithError("no GL ES 1.1 context");
        return;
    }
    // The engine and the layer are statics made on the first call, so both frame benchmarks draw
    // the same scene.
    static vitest::UnitEngine engine;
    static CStreetLayer* layer = Scene(engine);
    // The flag belongs to CVBGL, not to the layer, so each benchmark sets it before its own loop.
    _tamsu_vi::CVBGL::m_bIsSupportedVBO = vbo;
    glViewport(0, 0, 480, 800);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustumf(-0.03f, 0.03f, -0.05f, 0.05f, 0.1f, 10.0f);
    glMatrixMode(GL_MODELVIEW);
    CMapStatus status;
    status.level = 18;
    status.overlooking = -90;
    status.centerptx = 1;
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        layer->Draw(status, 0);
        // glFinish waits until drawing completes, so every iteration includes the finished frame
        // and not just queued commands.
        glFinish();
    }
}

void BM_StreetFrameBuffers(benchmark::State& state) { Frame(state, 1); }
void BM_StreetFrameArrays(benchmark::State& state) { Frame(state, 0); }

}  // namespace

BENCHMARK(BM_QueryIDSet)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QSortIds)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PeerStdSortIds)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NewPicJpeg)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PeerLibjpegDecode)->Unit(benchmark::kMicrosecond);
// Measures process CPU time, so work on other threads of the process also counts.
BENCHMARK(BM_StreetFrameBuffers)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_StreetFrameArrays)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_MAIN();
