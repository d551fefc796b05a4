// The polygon clipper and the image converters driven through every failing
// allocation: each answers its failure (an empty result, null, 0) and leaks
// nothing; the image writer leaves no file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "AllocFaultSweep.h"
#include "ImageFixtures.h"
#include "com/gdi/GDIImage.h"
#include "com/util/PolygonClip.h"
#include "vos/VMem.h"

using namespace _tamsu_vi;

namespace {

void Checker(int x, int y, uint8_t out[3]) {
    // The first channel alternates 200 and 30 in 4 x 4 blocks, while the others ramp with x and y.
    // For example, (23, 15) gives 184 and 120, both within a byte.
    out[0] = static_cast<uint8_t>(((x / 4 + y / 4) & 1) ? 200 : 30);
    out[1] = static_cast<uint8_t>(x * 8);
    out[2] = static_cast<uint8_t>(y * 8);
}

std::string OutputPath(const char* name) {
    const char* d = std::getenv("VI_TEST_OUTPUT");
    // The file name is joined under VI_TEST_OUTPUT, or under /tmp when that is unset.
    return std::string(d != nullptr ? d : "/tmp") + "/" + name;
}

bool FileExists(const std::string& path) {
    struct stat st;
    // A successful stat is taken as proof that the file exists.
    return stat(path.c_str(), &st) == 0;
}

// A contour of the points (x0, y0), (x1, y1), ...
std::vector<gpc_vertex> Contour(std::initializer_list<float> xy) {
    std::vector<gpc_vertex> v;
    // The list is read two floats at a time as x, y pairs.
    for (auto it = xy.begin(); it != xy.end(); it += 2) v.push_back(gpc_vertex{*it, *(it + 1)});
    return v;
}

void Add(gpc_polygon& p, std::vector<gpc_vertex> v, int hole = 0) {
    // The list points into v, which dies on return, so the polygon keeps what gpc_add_contour
    // copies from it.
    gpc_vertex_list list{static_cast<int32_t>(v.size()), v.data()};
    gpc_add_contour(&p, &list, hole);
}

}  // namespace

TEST(GdiAllocFault, PolygonClipper) {
    // The subject is a 10 x 10 square with a hole from 3 to 6. The clip is a quadrilateral
    // crossing its right side and the hole.
    gpc_polygon subject{0, nullptr, nullptr};
    Add(subject, Contour({0, 0, 10, 0, 10, 10, 0, 10}));
    Add(subject, Contour({3, 3, 6, 3, 6, 6, 3, 6}), 1);
    gpc_polygon clip{0, nullptr, nullptr};
    Add(clip, Contour({5, -2, 14, 4, 8, 12, -1, 7}));

    for (gpc_op op : {GPC_DIFF, GPC_INT, GPC_XOR, GPC_UNION}) {
        gpc_polygon whole{0, nullptr, nullptr};
        // A clip without faults gives the reference contour count for this operation.
        gpc_polygon_clip(op, &subject, &clip, &whole);
        ASSERT_GT(whole.num_contours, 0);
        static const char* const kNames[] = {"difference", "intersection", "exclusive or", "union"};
        // The lookup relies on GPC_DIFF, GPC_INT, GPC_XOR and GPC_UNION being 0 to 3 in that
        // order, as in gpc.h.
        const std::string name = kNames[op];
        const std::string stripName = name + " strips";
        gpc_polygon result{0, nullptr, nullptr};
        vitest::AllocFaultSweep sweep;
        sweep.name = name.c_str();
        sweep.run = [&] {
            gpc_polygon_clip(op, &subject, &clip, &result);
            return result.num_contours > 0;
        };
        // An injected failure must leave an empty polygon with a null contour array. Otherwise the
        // result must match the reference count.
        sweep.verify = [&](bool injected) {
            if (injected) {
                EXPECT_EQ(result.num_contours, 0);
                EXPECT_EQ(result.contour, nullptr);
                return;
            }
            EXPECT_EQ(result.num_contours, whole.num_contours);
        };
        // Freeing here means each run starts from an empty result.
        sweep.teardown = [&] { gpc_free_polygon(&result); };
        // More than five injections shows that the clipper's many allocation points were each
        // reached.
        EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 5u) << op;

        gpc_tristrip strips{0, nullptr};
        vitest::AllocFaultSweep strip;
        strip.name = stripName.c_str();
        strip.run = [&] {
            gpc_tristrip_clip(op, &subject, &clip, &strips);
            return strips.num_strips > 0;
        };
        strip.verify = [&](bool injected) {
            if (injected) {
                // The strip count is not checked on failure, only that no strip array is left
                // behind.
                EXPECT_EQ(strips.strip, nullptr);
            }
        };
        strip.teardown = [&] { gpc_free_tristrip(&strips); };
        EXPECT_GT(vitest::SweepAllocationFailures(strip).injected, 5u) << op;
        gpc_free_polygon(&whole);
    }

    // Adding a contour keeps the polygon whole when memory runs out.
    gpc_polygon grown{0, nullptr, nullptr};
    vitest::AllocFaultSweep add;
    add.name = "add contour";
    // The triangle comes from setup, outside the failing run, and the run adds the square hole.
    add.setup = [&] { Add(grown, Contour({0, 0, 1, 0, 1, 1})); };
    add.run = [&] {
        Add(grown, Contour({2, 2, 3, 2, 3, 3, 2, 3}), 1);
        return grown.num_contours == 2;
    };
    add.verify = [&](bool injected) {
        if (!injected) return;
        // After a failed add, the triangle must still be the only contour, with its 3 vertices
        // intact.
        ASSERT_EQ(grown.num_contours, 1);
        EXPECT_EQ(grown.contour[0].num_vertices, 3);
    };
    add.teardown = [&] { gpc_free_polygon(&grown); };
    EXPECT_GT(vitest::SweepAllocationFailures(add).injected, 0u);

    gpc_free_polygon(&subject);
    gpc_free_polygon(&clip);
}

TEST(GdiAllocFault, ImageConversion) {
    std::vector<uint8_t> jpg = gditest::MakeJpeg(24, 16, gditest::JpegKind::kBaseline, Checker);
    gditest::PngSpec spec;
    spec.width = 5;
    spec.height = 3;
    spec.colourType = 6;  // RGBA
    std::vector<std::vector<uint8_t>> rows(3, std::vector<uint8_t>(20));
    for (int y = 0; y < 3; ++y)
        for (int i = 0; i < 20; ++i) rows[y][i] = static_cast<uint8_t>(y * 40 + i * 3);
    std::vector<uint8_t> png = gditest::MakePng(spec, rows);
    ASSERT_FALSE(jpg.empty());
    ASSERT_FALSE(png.empty());

    struct Case {
        const char* name;
        // decode stores the input size in length before converting, and the converter replaces it
        // with the output size.
        std::function<char*(int& length)> decode;
    };
    // These outputs are shared by all three cases and never checked here.
    unsigned w = 0, h = 0;
    int bits = 0;
    const Case cases[] = {
        {"JPEG to bitmap",
         [&](int& length) {
             length = static_cast<int>(jpg.size());
             return TranslateJpeg2BmpData(reinterpret_cast<char*>(jpg.data()), &length, &w, &h, &bits);
         }},
        {"PNG to bitmap",
         [&](int& length) {
             length = static_cast<int>(png.size());
             return TranslatePng2BmpData(reinterpret_cast<char*>(png.data()), &length);
         }},
        {"PNG to bytes",
         [&](int& length) {
             length = static_cast<int>(png.size());
             return TranslatePng2PngData(reinterpret_cast<char*>(png.data()), &length, &w, &h, &bits);
         }},
    };
    for (const Case& c : cases) {
        int wholeLength = 0;
        // A decode without faults is the reference for the length and bytes of every successful
        // run.
        char* whole = c.decode(wholeLength);
        ASSERT_NE(whole, nullptr) << c.name;
        char* out = nullptr;
        int length = 0;
        vitest::AllocFaultSweep sweep;
        sweep.name = c.name;
        sweep.run = [&] { return (out = c.decode(length)) != nullptr; };
        sweep.verify = [&](bool injected) {
            if (injected) return;
            ASSERT_EQ(length, wholeLength);
            // Comparing as strings also catches differences in embedded zero bytes.
            EXPECT_EQ(std::string(out, static_cast<size_t>(length)), std::string(whole, static_cast<size_t>(length)));
        };
        sweep.teardown = [&] {
            CVMem::Deallocate(out);
            // Resetting keeps a stale pointer from reaching the next teardown.
            out = nullptr;
        };
        EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
        CVMem::Deallocate(whole);
    }

    // The writer leaves no file behind when it fails.
    const uint32_t px[6] = {0xFF102030u, 0xFF405060u, 0xFF708090u, 0x00A0B0C0u, 0xFFD0E0F0u, 0xFF010203u};
    const std::string path = OutputPath("allocfault_saved.png");
    CVString target(path.c_str());
    vitest::AllocFaultSweep save;
    save.name = "bitmap to PNG file";
    // Removing the file first means a file from an earlier run cannot be taken for one left by a
    // failed write.
    save.setup = [&] { std::remove(path.c_str()); };
    save.run = [&] { return SaveBmp2Png(reinterpret_cast<char*>(const_cast<uint32_t*>(px)), 3, 2, 32, target) == 1; };
    save.verify = [&](bool injected) {
        if (injected) {
            EXPECT_FALSE(FileExists(path)) << "a failed write left its file";
        }
    };
    EXPECT_GT(vitest::SweepAllocationFailures(save).injected, 0u);
}
