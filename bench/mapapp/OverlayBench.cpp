// The application overlays: the overlay data's SetData of 2,000 icons and
// 100 lines of 500 points (reading the bundle, simplification, strips)
// against the strip builder alone over the same lines; and preparing a
// 300 x 200 popup image (un-premultiplied, padded to 512 x 256) against
// copying its bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "com/gdi/bgl/BGLPolyLine.h"
#include "view/VExtensionLayer.h"
#include "view/VPopupLayer.h"
#include "vos/VMem.h"

using namespace _tamsu_framework;
using _tamsu_vi::_VPoint;
using _tamsu_vi::_VPoint3;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVString;

namespace {

// The sanitized build runs each benchmark once as a smoke test: fewer
// elements keep that quick; figures come from the release build only.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kScale = 10;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kScale = 10;
#else
constexpr int kScale = 1;
#endif
#else
constexpr int kScale = 1;
#endif
// Under a sanitizer this gives 200 icons and 10 lines; kLinePoints stays at 500 in both builds, so
// only the record count shrinks.
constexpr int kIcons = 2000 / kScale;
constexpr int kLines = 100 / kScale;
constexpr int kLinePoints = 500;

// Answers the style lookups made during SetData: ids 69 and 71 both return the same red line
// style, id 20 returns the icon style, and every other id returns nullptr.
class BenchStyle final : public IVStyleInterface {
public:
    BenchStyle() {
        line_.id = 69;
        line_.colour = 0xFFFF0000u;
        line_.weight = 6;
        icon_.kind = MAPDISSTYLE_ICON;
        icon_.fileName = "Icon";
    }
    tagLineStyle* GetLineDrawParam(int id) override { return id == 69 || id == 71 ? &line_ : nullptr; }
    tagMapDisIconStyle* GetPointDrawParam(int id) override { return id == 20 ? &icon_ : nullptr; }
    // Fills in a 16 x 16 size and returns 1 without reading any image, so icon records cost no
    // file access.
    int LoadIconImage(tagMapDisIconStyle* icon) override {
        icon->width = icon->textureWidth = 16;
        icon->height = icon->textureHeight = 16;
        return 1;
    }

private:
    tagLineStyle line_;
    tagMapDisIconStyle icon_;
};

// A zig-zag the simplifier keeps point for point, in geometry units.
std::vector<_VPoint> LinePoints(int line) {
    std::vector<_VPoint> pts(kLinePoints);
    for (int i = 0; i < kLinePoints; ++i) pts[i] = _VPoint{i * 20000, line * 1000000 + (i % 2) * 100000};
    return pts;
}

// Builds one bundle holding a "dataset" array: kIcons point records with "in" running from 0, then
// kLines line records whose "in" continues from kIcons. Each record carries its geometry as JSON
// text produced by CComplexPt.
CVBundle Dataset() {
    CVArray<CVBundle> dataset;
    for (int i = 0; i < kIcons; ++i) {
        _tamsu_vi::CComplexPt geo;
        geo.SetType(_tamsu_vi::VECTOR_TYPE_POINT);
        CVArray<_VPoint> one;
        // Icons lie along a diagonal; the last of 2000 sits at (5997000, 3398300).
        one.Add(_VPoint{i * 3000, i * 1700});
        geo.AddPart(&one);
        CVString text;
        geo.ComplexPtToJson(&text);
        CVBundle b;
        b.SetString(CVString("geo"), text);
        b.SetInt(CVString("in"), i);
        b.SetInt(CVString("nst"), 20);
        dataset.Add(b);
    }
    for (int l = 0; l < kLines; ++l) {
        _tamsu_vi::CComplexPt geo;
        geo.SetType(_tamsu_vi::VECTOR_TYPE_LINE);
        CVArray<_VPoint> part;
        for (const _VPoint& p : LinePoints(l)) part.Add(p);
        geo.AddPart(&part);
        CVString text;
        geo.ComplexPtToJson(&text);
        CVBundle b;
        b.SetString(CVString("geo"), text);
        b.SetInt(CVString("in"), kIcons + l);
        b.SetInt(CVString("nst"), 69);
        b.SetInt(CVString("fst"), 71);
        dataset.Add(b);
    }
    CVBundle out;
    out.SetBundleArray(CVString("dataset"), dataset);
    return out;
}

void BM_ExtensionSetData(benchmark::State& state) {
    BenchStyle style;
    CExtensionLayer layer;
    layer.m_pStyle = &style;
    CExtensionData data(&layer);
    // The bundle is built once, outside the loop, so only Release and SetData are timed.
    CVBundle bundle = Dataset();
    CMapStatus status;
    status.level = 17;
    for (auto _ : state) {
        data.Release();
        data.SetData(bundle, status);
        // Reading the strip's index count keeps the result observed.
        benchmark::DoNotOptimize(data.m_strip.indices.GetSize());
    }
}
BENCHMARK(BM_ExtensionSetData)->Unit(benchmark::kMillisecond);

void BM_StripBuilderAlone(benchmark::State& state) {
    std::vector<std::vector<_VPoint3>> lines;
    for (int l = 0; l < kLines; ++l) {
        std::vector<_VPoint3> pts;
        // Scaling by 100 turns (20000, 100000) into (200, 1000), with z fixed at 0, for the same
        // zig-zag shape.
        for (const _VPoint& p : LinePoints(l)) pts.push_back(_VPoint3{p.x / 100, p.y / 100, 0});
        lines.push_back(pts);
    }
    for (auto _ : state) {
        // The arrays are declared inside the loop, so each pass starts them empty and their
        // construction and destruction are timed along with the strips.
        _tamsu_vi::BGLVertexArray v;
        _tamsu_vi::BGLTexCoordArray t;
        _tamsu_vi::BGLIndexArray i;
        for (const auto& pts : lines)
            _tamsu_vi::BGLCreatePolyLineCropFixedList(v, t, i, pts.data(), static_cast<int>(pts.size()), 0, 12.0f, 1);
        benchmark::DoNotOptimize(i.GetSize());
    }
}
BENCHMARK(BM_StripBuilderAlone)->Unit(benchmark::kMillisecond);

constexpr int kImageW = 300;
constexpr int kImageH = 200;
// 300 * 200 * 4 gives 240000 bytes.
constexpr size_t kImageBytes = static_cast<size_t>(kImageW) * kImageH * 4;

// Alpha cycles from 0 to 255 by pixel index, and each colour channel is half of alpha, so no
// channel exceeds alpha; for example, pixel 300 has alpha 44 and colours 22.
std::vector<uint8_t> Premultiplied() {
    std::vector<uint8_t> px(kImageBytes);
    for (size_t i = 0; i < px.size(); i += 4) {
        const uint8_t a = static_cast<uint8_t>(i / 4 % 256);
        px[i] = px[i + 1] = px[i + 2] = static_cast<uint8_t>(a / 2);
        px[i + 3] = a;
    }
    return px;
}

void BM_PopupImagePrepare(benchmark::State& state) {
    const std::vector<uint8_t> source = Premultiplied();
    for (auto _ : state) {
        // Allocation and copy repeat the steps of BM_PopupImageCopyOnly, so the difference between
        // the two figures is PreparePopupImage plus VDelete.
        uint8_t* buffer = static_cast<uint8_t*>(_tamsu_vi::CVMem::Allocate(kImageBytes, __FILE__, __LINE__));
        std::memcpy(buffer, source.data(), kImageBytes);
        tagImageRes* record = PreparePopupImage(buffer, kImageW, kImageH, nullptr);
        benchmark::DoNotOptimize(record->pixels);
        _tamsu_vi::VDelete(record);
    }
}
BENCHMARK(BM_PopupImagePrepare)->Unit(benchmark::kMicrosecond);

void BM_PopupImageCopyOnly(benchmark::State& state) {
    const std::vector<uint8_t> source = Premultiplied();
    for (auto _ : state) {
        uint8_t* buffer = static_cast<uint8_t*>(_tamsu_vi::CVMem::Allocate(kImageBytes, __FILE__, __LINE__));
        std::memcpy(buffer, source.data(), kImageBytes);
        benchmark::DoNotOptimize(buffer);
        // ClobberMemory makes the copied bytes count as observed, so the memcpy cannot be dropped.
        benchmark::ClobberMemory();
        _tamsu_vi::CVMem::Deallocate(buffer);
    }
}
BENCHMARK(BM_PopupImageCopyOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
