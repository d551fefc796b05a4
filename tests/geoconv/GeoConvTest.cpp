// Composite entries: the conversion chain for a city point against the
// independent reference figures, the access number and the failure codes.
#include "GeoConv.h"

#include <gtest/gtest.h>

namespace {

// The access number every entry demands; any other value is refused.
const int kAccess = 604817;

// WGS-84 (116.404, 39.915) through every step, from tools/geoconv/reference.py.
const double kWgsX = 116.404, kWgsY = 39.915;
const double kGcjX = 116.410253906, kGcjY = 39.916409234;
const double kKqX = 116.416636678, kKqY = 39.922704416;
const double kMcX = 12959581.724092, kMcY = 4827037.570208;
// This point lands about 5.6e-7 degree east and 1.0e-6 degree south of the GCJ-02 point, because
// the way back from kq09 is not an exact inverse.
const double kBackX = 116.410254470, kBackY = 39.916408285;

// Each step starts from the previous step's own output, so reference errors do not accumulate;
// degrees are checked to 1e-6, metres to 1e-3.
TEST(GeoConvTest, CityPointChainAgreesWithReference) {
    double gx = 0, gy = 0, kx = 0, ky = 0, mx = 0, my = 0, bx = 0, by = 0;
    ASSERT_EQ(C84202(kWgsX, kWgsY, gx, gy, kAccess), 0);
    EXPECT_NEAR(gx, kGcjX, 1e-6);
    EXPECT_NEAR(gy, kGcjY, 1e-6);

    ASSERT_EQ(C0220911(gx, gy, kx, ky, kAccess), 0);
    EXPECT_NEAR(kx, kKqX, 1e-6);
    EXPECT_NEAR(ky, kKqY, 1e-6);

    ASSERT_EQ(C02209(gx, gy, mx, my, kAccess), 0);
    EXPECT_NEAR(mx, kMcX, 1e-3);
    EXPECT_NEAR(my, kMcY, 1e-3);

    ASSERT_EQ(C09202(mx, my, bx, by, kAccess), 0);
    EXPECT_NEAR(bx, kBackX, 1e-6);
    EXPECT_NEAR(by, kBackY, 1e-6);

    // The composite WGS-84 entries give the same points in one call.
    double x = 0, y = 0;
    // Composite entries must equal the step-by-step results exactly, so they chain the same steps
    // with no extra rounding.
    ASSERT_EQ(C8420911(kWgsX, kWgsY, x, y, kAccess), 0);
    EXPECT_EQ(x, kx);
    EXPECT_EQ(y, ky);
    ASSERT_EQ(C84209(kWgsX, kWgsY, x, y, kAccess), 0);
    EXPECT_EQ(x, mx);
    EXPECT_EQ(y, my);

    // And the point forms agree with the pair forms.
    dpoint_t p = {0, 0};
    // This point form of C84209 is fed the GCJ-02 point, not WGS-84, and matches C02209's result.
    ASSERT_EQ(C84209(dpoint_t{gx, gy}, &p, kAccess), 0);
    EXPECT_EQ(p.x, mx);
    EXPECT_EQ(p.y, my);
    ASSERT_EQ(C09284(dpoint_t{mx, my}, &p, kAccess), 0);
    EXPECT_EQ(p.x, bx);
    EXPECT_EQ(p.y, by);

    // kq09 longitude/latitude back to GCJ-02 lands close to the start.
    ASSERT_EQ(C0911202(kx, ky, x, y, kAccess), 0);
    EXPECT_NEAR(x, gx, 1e-5);
    EXPECT_NEAR(y, gy, 1e-5);
}

using PairEntry = int (*)(double, double, double&, double&, int);

struct NamedEntry {
    const char* name;
    PairEntry entry;
};

// The cast picks the pair overload of the overloaded C84209.
const NamedEntry kPairEntries[] = {
    {"C84202", C84202},
    {"C0220911", C0220911},
    {"C02209", C02209},
    {"C0911202", C0911202},
    {"C09202", C09202},
    {"C8420911", C8420911},
    {"C84209", static_cast<PairEntry>(C84209)},
};

// A wrong access number answers 0, the same code as success, so only the untouched sentinels 123
// and 456 show the refusal.
TEST(GeoConvTest, WrongAccessNumberAnswersZeroAndWritesNothing) {
    for (const auto& e : kPairEntries) {
        SCOPED_TRACE(e.name);
        double x = 123.0, y = 456.0;
        EXPECT_EQ(e.entry(kWgsX, kWgsY, x, y, kAccess + 1), 0);
        EXPECT_EQ(x, 123.0);
        EXPECT_EQ(y, 456.0);
    }
    dpoint_t p = {123.0, 456.0};
    // The point forms refuse an access number of 0 and the negated one the same way.
    EXPECT_EQ(C09284(dpoint_t{kMcX, kMcY}, &p, 0), 0);
    EXPECT_EQ(C84209(dpoint_t{kGcjX, kGcjY}, &p, -604817), 0);
    EXPECT_EQ(p.x, 123.0);
    EXPECT_EQ(p.y, 456.0);
}

// Outside points fail with -2 from C84202 and -1 from the composites, and unlike a refused access
// number they zero both outputs.
TEST(GeoConvTest, OutsideTheAreaFailsWithZeroedOutputs) {
    const struct {
        const char* name;
        PairEntry entry;
        int expected;
    } cases[] = {
        {"C84202", C84202, -2},
        {"C8420911", C8420911, -1},
        {"C84209", static_cast<PairEntry>(C84209), -1},
    };
    const double points[][2] = {{10.0, 60.0}, {-116.4, 39.9}, {116.4, 56.0}};
    for (const auto& c : cases) {
        for (const auto& pt : points) {
            SCOPED_TRACE(testing::Message() << c.name << " " << pt[0] << ", " << pt[1]);
            double x = 123.0, y = 456.0;
            EXPECT_EQ(c.entry(pt[0], pt[1], x, y, kAccess), c.expected);
            EXPECT_EQ(x, 0.0);
            EXPECT_EQ(y, 0.0);
        }
    }
}

// Point forms answer -2 for a null output, not the -1 of the coordinate-transform forms.
TEST(GeoConvTest, PointFormsRefuseANullOutput) {
    EXPECT_EQ(C09284(dpoint_t{kMcX, kMcY}, nullptr, kAccess), -2);
    EXPECT_EQ(C84209(dpoint_t{kGcjX, kGcjY}, nullptr, kAccess), -2);
}

}  // namespace
