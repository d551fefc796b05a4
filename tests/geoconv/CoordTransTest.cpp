// Elementary transforms: band projection both ways, the kq09 offset and the
// steps of the WGS-84 to GCJ-02 offset. Expected figures come from
// tools/geoconv/reference.py, an independent reading of the formulas.
#include "CoordTrans.h"
#include "GcjEncryptor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Rows are 10 doubles apart, the forward ones starting at offset 6, so band 6 starts at 56; the
// cast only fits _conv_'s non-const parameter.
double* ForwardRow(int band) {  // band 1 ... 6
    return const_cast<double*>(kGeoconvBandTables + 6 + 10 * (band - 1));
}
// Inverse rows start at offset 72, so band 1 starts at 72 and band 6 at 122.
double* InverseRow(int band) { return const_cast<double*>(kGeoconvBandTables + 72 + 10 * (band - 1)); }

// Exact equality, not a tolerance: the entry must give the very bits of _conv_ on the clamped
// point and chosen row.
void ExpectSamePoint(const dpoint_t& a, const dpoint_t& b) {
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
}

// Each case states the clamped input and band ll2mc must use, shown by matching _conv_ exactly;
// the figures themselves are checked to 1e-5 metres.
TEST(CoordTransTest, Ll2mcClampsToTheInputTheBandsExpect) {
    const struct {
        double lon, lat;            // input
        double clampLon, clampLat;  // what it must be treated as
        int band;
        double mx, my;  // reference figures
    } cases[] = {
        {116.0, 0.0, 116.0, 1e-7, 6, 12913201.439817, 0.014751},
        {116.0, -0.0, 116.0, 1e-7, 6, 12913201.439817, 0.014751},
        {116.0, -0.00000005, 116.0, -1e-7, 6, 12913201.439817, -0.014751},
        {116.0, 80.0, 116.0, 74.0, 2, 12913201.438205, 12474104.174142},
        {200.0, 39.0, 180.0, 39.0, 4, 20037726.365971, 4694529.689958},
        {-120.0, -30.5, -120.0, -30.5, 4, -13358484.244716, -3546098.128556},
        // A latitude on a limit takes the next band down; just above it, the band above.
        {100.0, 60.0, 100.0, 60.0, 3, 11132070.205396, 8362377.424626},
        {100.0, 60.0000001, 100.0, 60.0000001, 2, 11132070.205464, 8362392.079789},
    };
    // Latitudes 0 and -0 both become +1e-7, a tiny negative becomes -1e-7, 80 becomes 74 and
    // longitude 200 becomes 180; -30.5 takes band 4 like +30.5.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lon << ", " << c.lat);
        const dpoint_t in = {c.lon, c.lat};
        const dpoint_t mc = ll2mc(in);
        EXPECT_NEAR(mc.x, c.mx, 1e-5);
        EXPECT_NEAR(mc.y, c.my, 1e-5);
        const dpoint_t clamped = {c.clampLon, c.clampLat};
        ExpectSamePoint(mc, _conv_(clamped, ForwardRow(c.band)));
    }
}

// Negating both coordinates negates both results bit for bit, so southern and western points reuse
// the rows of their mirror images.
TEST(CoordTransTest, Ll2mcIsOddInBothCoordinates) {
    const dpoint_t east = ll2mc(dpoint_t{120.0, 30.5});
    const dpoint_t west = ll2mc(dpoint_t{-120.0, -30.5});
    EXPECT_EQ(west.x, -east.x);
    EXPECT_EQ(west.y, -east.y);
}

// With x fixed, y 0 is raised to 1e-6 and read with band 6, y 3e7 is cut to 20037508.342 with band
// 1, and an in-range y is read unchanged with band 4.
TEST(CoordTransTest, Mc2llClampsAndPicksBands) {
    const double x = 12959581.724092;
    const struct {
        double y, clampY;
        int band;
        double lon, lat;
    } cases[] = {
        {0.0, 1e-6, 6, 116.416636649, -0.000000031},
        {3e7, 20037508.342, 1, 116.416636669, 85.090991875},
        {4827037.570208, 4827037.570208, 4, 116.416636678, 39.922704492},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.y);
        const dpoint_t ll = mc2ll(dpoint_t{x, c.y});
        EXPECT_NEAR(ll.x, c.lon, 1e-8);
        EXPECT_NEAR(ll.y, c.lat, 1e-8);
        ExpectSamePoint(ll, _conv_(dpoint_t{x, c.clampY}, InverseRow(c.band)));
    }
    // x is clamped too.
    ExpectSamePoint(mc2ll(dpoint_t{-4e7, 5e6}), mc2ll(dpoint_t{-20037508.342, 5e6}));
}

// A NaN fails every comparison that picks a band, so this shows the pick still lands on a row and
// the NaN flows through to y.
TEST(CoordTransTest, NaNInputsStayInsideTheTables) {
    const dpoint_t mc = ll2mc(dpoint_t{NAN, NAN});
    EXPECT_TRUE(std::isnan(mc.y));
    const dpoint_t ll = mc2ll(dpoint_t{1e6, NAN});
    EXPECT_TRUE(std::isnan(ll.y));
}

// Output-pointer forms answer -1 for a null output and 0 otherwise, with results identical to the
// value forms.
TEST(CoordTransTest, OutputFormsRefuseNullAndMatchValueForms) {
    const dpoint_t p = {116.4, 39.9};
    EXPECT_EQ(ll2mc(p, nullptr), -1);
    EXPECT_EQ(mc2ll(p, nullptr), -1);
    EXPECT_EQ(kq_encrypt(p, nullptr), -1);
    EXPECT_EQ(kq_decrypt(p, nullptr), -1);

    dpoint_t out = {0, 0};
    EXPECT_EQ(ll2mc(p, &out), 0);
    ExpectSamePoint(out, ll2mc(p));
    const dpoint_t m = {12959581.0, 4827037.0};
    EXPECT_EQ(mc2ll(m, &out), 0);
    ExpectSamePoint(out, mc2ll(m));
}

// Decrypting does not exactly undo encrypting: here longitude comes back about 5.6e-7 degree east
// and latitude about 1.0e-6 degree south, within the 1e-5 bound but never equal.
TEST(CoordTransTest, KqOffsetAndItsApproximateInverse) {
    const dpoint_t gcj = {116.410253906, 39.916409234};
    dpoint_t kq = {0, 0};
    ASSERT_EQ(kq_encrypt(gcj, &kq), 0);
    EXPECT_NEAR(kq.x, 116.416636678, 1e-9);
    EXPECT_NEAR(kq.y, 39.922704416, 1e-9);

    dpoint_t back = {0, 0};
    ASSERT_EQ(kq_decrypt(kq, &back), 0);
    EXPECT_NEAR(back.x, 116.410254469, 1e-9);
    EXPECT_NEAR(back.y, 39.916408208, 1e-9);
    // Close to the start, but not the same point.
    EXPECT_NEAR(back.x, gcj.x, 1e-5);
    EXPECT_NEAR(back.y, gcj.y, 1e-5);
    EXPECT_FALSE(back.x == gcj.x && back.y == gcj.y);
}

// Two fresh encryptors must agree bit for bit, and each result must lie on the 1/3686400-degree
// grid.
TEST(GcjEncryptorTest, EncryptMatchesReferenceAndRepeats) {
    const struct {
        double lon, lat, gx, gy;
    } cases[] = {
        {116.404, 39.915, 116.410253906, 39.916409234},
        {121.4737, 31.2304, 121.478231608, 31.228462457},
        {113.2644, 23.1291, 113.269737956, 23.126428494},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lon);
        dpoint_t first = {0, 0};
        dpoint_t second = {0, 0};
        GcjEncryptor a;
        GcjEncryptor b;
        ASSERT_EQ(a.encrypt(dpoint_t{c.lon, c.lat}, &first), 0);
        ASSERT_EQ(b.encrypt(dpoint_t{c.lon, c.lat}, &second), 0);
        EXPECT_NEAR(first.x, c.gx, 1e-8);
        EXPECT_NEAR(first.y, c.gy, 1e-8);
        ExpectSamePoint(first, second);
        // The result is a whole number of 1/3686400 degree.
        EXPECT_NEAR(first.x * 3686400.0, std::round(first.x * 3686400.0), 1e-6);
    }
}

// Each point lies past one bound of the area, or is huge or NaN; the answer is -2 and the sentinel
// output 7, 8 must survive.
TEST(GcjEncryptorTest, PointsOutsideTheAreaAreRefusedWithOutUntouched) {
    const dpoint_t outside[] = {
        {72.0, 30.0}, {137.9, 30.0}, {100.0, 0.8}, {100.0, 55.9},
        {-1.0, 30.0}, {100.0, -5.0}, {1e12, 30.0}, {NAN, 30.0},
    };
    for (const auto& p : outside) {
        SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
        dpoint_t out = {7.0, 8.0};
        GcjEncryptor encryptor;
        EXPECT_EQ(encryptor.encrypt(p, &out), -2);
        EXPECT_EQ(out.x, 7.0);
        EXPECT_EQ(out.y, 8.0);
    }
    GcjEncryptor encryptor;
    // An inside point with a null output answers -1 instead.
    EXPECT_EQ(encryptor.encrypt(dpoint_t{116.0, 40.0}, nullptr), -1);
}

// Coordinates here are whole units of 1/3686400 degree; a fourth argument of 5001 answers -27137
// and zeroes both outputs, while 5000 succeeds.
TEST(GcjEncryptorTest, WgtochinaFailsAboveHeightAndZeroesOutputs) {
    const uint32_t lon = static_cast<uint32_t>(116.404 * 3686400.0);
    const uint32_t lat = static_cast<uint32_t>(39.915 * 3686400.0);
    uint32_t outLon = 99;
    uint32_t outLat = 99;
    GcjEncryptor a;
    EXPECT_EQ(a.wgtochina_lb(1, lon, lat, 5001, 0, 0, &outLon, &outLat), -27137);
    EXPECT_EQ(outLon, 0u);
    EXPECT_EQ(outLat, 0u);

    GcjEncryptor b;
    EXPECT_EQ(b.wgtochina_lb(1, lon, lat, 5000, 0, 0, &outLon, &outLat), 0);
    EXPECT_NE(outLon, 0u);
    // A point on the area's bounds is inside.
    const uint32_t westEdge = static_cast<uint32_t>(std::ceil(72.004 * 3686400.0));
    GcjEncryptor c;
    EXPECT_EQ(c.wgtochina_lb(1, westEdge, lat, 1, 0, 0, &outLon, &outLat), 0);
    GcjEncryptor d;
    EXPECT_EQ(d.wgtochina_lb(1, westEdge - 1, lat, 1, 0, 0, &outLon, &outLat), -27137);
}

// The series sine stays within 1e-3 of std::sin over -20 to 20 in steps of 0.37, and is exactly
// odd.
TEST(GcjEncryptorTest, SeriesSineAndGenerator) {
    GcjEncryptor e;
    for (double a = -20.0; a <= 20.0; a += 0.37) {
        EXPECT_NEAR(e.yj_sin2(a), std::sin(a), 1e-3) << a;
        EXPECT_EQ(e.yj_sin2(-a), -e.yj_sin2(a)) << a;
    }
    // A huge angle gives no meaningful value, but its period reduction must not
    // be an undefined conversion (the sanitizer build checks).
    volatile double huge = e.yj_sin2(1e30);
    (void)huge;

    // Seeded from time 0 the generator starts at 0.3; its values stay in [0, 1).
    e.IniCasm(0, 0, 0);
    // Seeded with zeros: 0.3 * 314159269 + 453806245 is 548054025.7, its remainder by 2 is 1.7,
    // and half of that gives a first value of 0.85.
    const double first = e.random_yj();
    EXPECT_NEAR(first, std::fmod(0.3 * 314159269.0 + 453806245.0, 2.0) * 0.5, 1e-12);
    // The next thousand values must all fall in [0, 1).
    for (int i = 0; i < 1000; ++i) {
        const double v = e.random_yj();
        EXPECT_GE(v, 0.0);
        EXPECT_LT(v, 1.0);
    }
}

}  // namespace
