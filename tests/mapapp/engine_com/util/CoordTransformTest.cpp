// Conversions between the four coordinate systems against the reference
// model's golden table, the dispatcher's refusals and clamps, the GCJ-02
// inversion and conversions from several threads at once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "util/CoordTransform.h"

namespace {

// One golden row: source and target system names, the input, the expected result code and the
// expected output.
struct TransformRow {
    std::string from, to;
    double x, y;
    int result;
    double outX, outY;
};

std::vector<TransformRow> ReadGolden() {
    std::vector<TransformRow> rows;
    // A missing file gives no rows, which then fails the row-count check in the test.
    FILE* f = std::fopen(NAVI_TRANSFORMS_GOLDEN, "r");
    if (f == nullptr) return rows;
    char from[16];
    char to[16];
    TransformRow r;
    // Reads until a row fails to parse all seven fields; each name is capped at 15 characters to
    // fit its buffer.
    while (std::fscanf(f, "%15s %15s %lf %lf %d %lf %lf", from, to, &r.x, &r.y, &r.result, &r.outX, &r.outY) == 7) {
        r.from = from;
        r.to = to;
        rows.push_back(r);
    }
    std::fclose(f);
    return rows;
}

// Degrees to 1e-9, Mercator metres to the same relative figure.
double Tolerance(double v) { return std::fmax(1.0, std::fabs(v)) * 1e-9; }

TEST(CoordTransformTest, ConversionsMatchGoldenTable) {
    const std::vector<TransformRow> rows = ReadGolden();
    ASSERT_GT(rows.size(), 100u);
    for (size_t i = 0; i < rows.size(); ++i) {
        const TransformRow& r = rows[i];
        // Outputs start at -7, so a refused conversion can be seen to leave them untouched.
        double x = -7;
        double y = -7;
        const std::string what = r.from + " -> " + r.to + " row " + std::to_string(i);
        ASSERT_EQ(r.result, coordtrans(r.from.c_str(), r.to.c_str(), r.x, r.y, x, y)) << what;
        if (r.result != 0) {
            EXPECT_EQ(-7, x) << what;
            EXPECT_EQ(-7, y) << what;
            continue;
        }
        EXPECT_NEAR(r.outX, x, Tolerance(r.outX)) << what;
        EXPECT_NEAR(r.outY, y, Tolerance(r.outY)) << what;
    }
}

TEST(CoordTransformTest, NamesAndRefusals) {
    double x = 1;
    double y = 2;
    // Converting a system to itself returns 0 and copies the input.
    EXPECT_EQ(0, coordtrans("gcj02ll", "gcj02ll", 116.5, 39.5, x, y));
    EXPECT_EQ(116.5, x);
    EXPECT_EQ(39.5, y);

    // Outside the GCJ-02 step's area: refused, outputs untouched.
    x = 1;
    y = 2;
    EXPECT_EQ(-1, coordtrans("wgs84ll", "gcj02ll", 150, 40, x, y));
    EXPECT_EQ(1, x);
    EXPECT_EQ(2, y);

    // valid returns 0 for the six known names and -1 otherwise, including near-misses, the empty
    // string and null; an invalid name on either side makes coordtrans refuse.
    const struct {
        const char* name;
        int valid;
    } kNames[] = {{"wgs84ll", 0}, {"wgs84mc", 0}, {"gcj02ll", 0}, {"gcj02mc", 0},  {"kq09ll", 0},
                  {"kq09mc", 0},  {"bd09ll", -1}, {"wgs84", -1},  {"gcj02xy", -1}, {"kq09llx", -1},
                  {"kq09l", -1},  {"", -1},       {nullptr, -1}};
    for (const auto& n : kNames) {
        const std::string label = n.name == nullptr ? "(null)" : n.name;
        EXPECT_EQ(n.valid, valid(n.name)) << label;
        if (n.valid != 0) {
            x = 1;
            y = 2;
            EXPECT_EQ(-1, coordtrans(n.name, "gcj02ll", 116, 39, x, y)) << label;
            EXPECT_EQ(-1, coordtrans("gcj02ll", n.name, 116, 39, x, y)) << label;
            EXPECT_EQ(1, x) << label;
            EXPECT_EQ(2, y) << label;
        }
    }
    // dis is the plane distance: a 3-4-5 triangle.
    EXPECT_DOUBLE_EQ(5.0, dis(1, 2, 4, 6));
}

TEST(CoordTransformTest, ProjectionClampsLatitude) {
    double x80 = 0, y80 = 0, x74 = 0, y74 = 0;
    // Latitude 80 projects to the same point as 74, so the projection clamps high latitudes at or
    // below 74.
    ASSERT_EQ(0, coordtrans("kq09ll", "kq09mc", 100, 80, x80, y80));
    ASSERT_EQ(0, coordtrans("kq09ll", "kq09mc", 100, 74, x74, y74));
    EXPECT_EQ(x74, x80);
    EXPECT_EQ(y74, y80);
    double x0 = 0, y0 = 0, xs = 0, ys = 0;
    // Latitudes 0 and 1e-7 give the same positive y, so latitudes near zero are clamped as well.
    ASSERT_EQ(0, coordtrans("kq09ll", "kq09mc", 100, 0, x0, y0));
    ASSERT_EQ(0, coordtrans("kq09ll", "kq09mc", 100, 1e-7, xs, ys));
    EXPECT_EQ(ys, y0);
    EXPECT_GT(y0, 0);
}

TEST(CoordTransformTest, MercatorRoundTripAndGcjInversion) {
    const dpoint_t kCity[] = {{12959581.724092, 4827037.570208}, {13522000.5, 3641000.25}, {12608000, 2631000}};
    for (const dpoint_t& mc : kCity) {
        double gx = 0, gy = 0, bx = 0, by = 0;
        // Converts Mercator to GCJ-02 and back; the result must land within half a metre.
        ASSERT_EQ(0, coordtrans("kq09mc", "gcj02ll", mc.x, mc.y, gx, gy));
        ASSERT_EQ(0, coordtrans("gcj02ll", "kq09mc", gx, gy, bx, by));
        // Neither the fitted projection bands nor the kq09 offset invert
        // exactly: the way back lands within a fraction of a metre.
        EXPECT_NEAR(mc.x, bx, 0.5);
        EXPECT_NEAR(mc.y, by, 0.5);
        dpoint_t direct;
        // kq09_to_wgs84 must give exactly what coordtrans gives for kq09mc to gcj02ll.
        ASSERT_EQ(0, kq09_to_wgs84(mc, &direct));
        EXPECT_EQ(gx, direct.x);
        EXPECT_EQ(gy, direct.y);
    }

    const dpoint_t kWgs[] = {{116.404, 39.915}, {121.4737, 31.2304}, {113.2644, 23.1291}, {87.6168, 43.8256}};
    for (const dpoint_t& wgs : kWgs) {
        // Encrypt, decrypt, then encrypt again must come within 1e-6 of the first result, so the
        // inverse is checked through the forward step.
        GcjEncryptor encryptor;
        dpoint_t gcj, back, again;
        ASSERT_EQ(0, encryptor.encrypt(wgs, &gcj));
        ASSERT_EQ(0, gcj_decrypt(gcj, &back));
        GcjEncryptor second;
        ASSERT_EQ(0, second.encrypt(back, &again));
        EXPECT_LE(dis(gcj.x, gcj.y, again.x, again.y), 1e-6);
    }
    // A null output returns -1; a point outside the area, (150, 40), passes through unchanged.
    EXPECT_EQ(-1, gcj_decrypt({116, 39}, nullptr));
    dpoint_t same;
    ASSERT_EQ(0, gcj_decrypt({150, 40}, &same));
    EXPECT_EQ(150, same.x);
    EXPECT_EQ(40, same.y);
}

TEST(CoordTransformTest, ThreadsGetOneThreadsResults) {
    const char* const kNamesList[] = {"wgs84ll", "gcj02ll", "kq09ll", "kq09mc"};
    struct Case {
        int from, to;
        double x, y;
    };
    std::vector<Case> cases;
    // The 40 cases cover all 16 source and target pairs; kq09mc sources get inputs scaled to
    // metres.
    for (int i = 0; i < 40; ++i) {
        const int from = i % 4;
        const double lon = 100 + i * 0.37;
        const double lat = 25 + i * 0.21;
        const double x = from == 3 ? lon * 111320 : lon;
        const double y = from == 3 ? lat * 120000 : lat;
        cases.push_back({from, (i / 4) % 4, x, y});
    }
    auto runAll = [&](std::vector<double>* out) {
        for (const Case& c : cases) {
            double x = 0, y = 0;
            const int rc = coordtrans(kNamesList[c.from], kNamesList[c.to], c.x, c.y, x, y);
            out->push_back(rc);
            out->push_back(x);
            out->push_back(y);
        }
    };
    // single is the reference from one thread; four threads each run five rounds and must match it
    // value for value.
    std::vector<double> single;
    runAll(&single);
    std::vector<double> results[4];
    std::vector<std::thread> threads;
    for (auto& r : results) {
        threads.emplace_back([&runAll, &r] {
            for (int round = 0; round < 5; ++round) {
                r.clear();
                runAll(&r);
            }
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(single, r);
}

}  // namespace
