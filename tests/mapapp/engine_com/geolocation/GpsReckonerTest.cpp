// The dead reckoner: matrix inversion, geodesy against the reference model's
// golden table, and the integrator's restart, step and alignment rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "GeolocationTestSupport.h"
#include "geolocation/ins/GpsReckoner.h"

namespace {

TEST(DRMatrixTest, InversionOfRegularAndSingularMatrices) {
    Matrix a = alloc_matrix(4, 4);
    Matrix keep = alloc_matrix(4, 4);
    Matrix inverse = alloc_matrix(4, 4);
    Matrix product = alloc_matrix(4, 4);
    Matrix identity = alloc_matrix(4, 4);
    set_identity_matrix(identity);
    // Needs a row swap: the first pivot is 0.
    set_matrix(a, 0.0, 2.0, 1.0, 3.0, 4.0, 1.0, 0.5, 2.0, 1.0, 7.0, 3.0, 0.25, 2.0, 2.0, 9.0, 1.0);
    copy_matrix(a, keep);
    ASSERT_EQ(1, destructive_invert_matrix(a, inverse));
    multiply_matrix(keep, inverse, product);
    EXPECT_EQ(1, equal_matrix(product, identity, 1e-12));
    EXPECT_EQ(0, equal_matrix(keep, identity, 1e-12));

    // Third row the sum of the first two.
    Matrix singular = alloc_matrix(3, 3);
    Matrix out = alloc_matrix(3, 3);
    set_matrix(singular, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 5.0, 7.0, 9.0);
    EXPECT_EQ(0, destructive_invert_matrix(singular, out));

    // a x b^T and the transpose agree.
    Matrix t = alloc_matrix(4, 4);
    Matrix viaTranspose = alloc_matrix(4, 4);
    transpose_matrix(keep, t);
    multiply_matrix(keep, t, viaTranspose);
    multiply_by_transpose_matrix(keep, keep, product);
    EXPECT_EQ(1, equal_matrix(product, viaTranspose, 0));
    for (Matrix m : {a, keep, inverse, product, identity, singular, out, t, viaTranspose}) free_matrix(m);
}

TEST(DRGeodesyTest, GoldenValuesInAllQuadrants) {
    FILE* f = std::fopen(NAVI_GEODESY_GOLDEN, "r");
    ASSERT_NE(nullptr, f);
    double llh[3], xyz[3];
    int rows = 0;
    const double kPiGap = static_cast<double>(3.14159265358979f) - M_PI;
    while (std::fscanf(f, "%lf %lf %lf %lf %lf %lf", &llh[0], &llh[1], &llh[2], &xyz[0], &xyz[1], &xyz[2]) == 6) {
        ++rows;
        double got[3];
        llh2xyz(llh, got);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(xyz[i], got[i], 1e-6) << rows;
        double back[3];
        xyz2llh(xyz, back);
        EXPECT_NEAR(llh[0], back[0], 1e-11) << rows;
        EXPECT_NEAR(llh[2], back[2], 1e-4) << rows;
        // West of the prime meridian's opposite quadrants the longitude is
        // completed with single-precision pi.
        const double gap = xyz[0] < 0 ? (xyz[1] >= 0 ? kPiGap : -kPiGap) : 0.0;
        EXPECT_NEAR(llh[1] + gap, back[1], 1e-11) << rows;

        double enu[3], again[3];
        const double east[3] = {75.0, -20.0, 50.0};
        ASSERT_EQ(1, enu2xyz_orixyz_orillh(east, xyz, llh, again));
        xyz2enu_orixyz_orillh(again, xyz, llh, enu);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(east[i], enu[i], 1e-6) << rows;
    }
    std::fclose(f);
    EXPECT_EQ(6, rows);
}

using vitest::GravityOnly;

// Metres east and north of (lon0, lat0).
void Offset(const _GL_DR_Pos_t& p, double lon0, double lat0, double* east, double* north) {
    const double r = 6378137.0;
    *east = (p.stPos.x - lon0) * M_PI / 180 * r * std::cos(lat0 * M_PI / 180);
    *north = (p.stPos.y - lat0) * M_PI / 180 * r;
}

TEST(GpsReckonerTest, RestartThenSamplesReckonAlongTheHeading) {
    GL_DR_Handle dr = GL_DR_Create();
    ASSERT_NE(nullptr, dr);
    _GL_DR_Pos_t pos = {};
    EXPECT_EQ(0, GL_DR_GetReckonPos(dr, &pos));  // before the first restart

    // Samples running (at another azimuth) before the restart.
    uint32_t tick = 10000;
    for (int i = 0; i < 5; ++i, tick += 100) GL_DR_TriggerSensorInfo(dr, GravityOnly(30, tick));
    const _GL_DR_Pos_t start = {{116.4, 39.9}, 90.0f, 15.0f};
    ASSERT_EQ(1, GL_DR_ReStart(dr, start));
    EXPECT_FLOAT_EQ(60.0f, static_cast<CGpsReckoner*>(dr)->GetAzimuthOffset());
    for (int i = 0; i < 50; ++i, tick += 100) GL_DR_TriggerSensorInfo(dr, GravityOnly(30, tick));
    ASSERT_EQ(1, GL_DR_GetReckonPos(dr, &pos));
    double east = 0, north = 0;
    Offset(pos, 116.4, 39.9, &east, &north);
    EXPECT_NEAR(75.0, east, 0.5);
    EXPECT_NEAR(0.0, north, 0.5);
    EXPECT_NEAR(90.0, pos.fAngle, 1e-3);
    EXPECT_NEAR(15.0, pos.fSpeed, 1e-3);

    // Samples already at the restart's angle: nothing to align.
    for (int i = 0; i < 5; ++i, tick += 100) GL_DR_TriggerSensorInfo(dr, GravityOnly(90, tick));
    ASSERT_EQ(1, GL_DR_ReStart(dr, start));
    EXPECT_FLOAT_EQ(0.0f, static_cast<CGpsReckoner*>(dr)->GetAzimuthOffset());
    for (int i = 0; i < 50; ++i, tick += 100) GL_DR_TriggerSensorInfo(dr, GravityOnly(90, tick));
    ASSERT_EQ(1, GL_DR_GetReckonPos(dr, &pos));
    Offset(pos, 116.4, 39.9, &east, &north);
    EXPECT_NEAR(75.0, east, 0.5);
    EXPECT_NEAR(0.0, north, 0.5);
    EXPECT_NEAR(90.0, pos.fAngle, 1e-3);
    EXPECT_EQ(1, GL_DR_Release(dr));
}

TEST(GpsReckonerTest, StepsAlignmentAndNullHandles) {
    CGpsReckoner reckoner;
    // A restart before any sample: no sensor azimuth to align.
    const _GL_DR_Pos_t start = {{116.4, 39.9}, 45.0f, 10.0f};
    reckoner.ReStartWithPos(start);
    EXPECT_EQ(0.0f, reckoner.GetAzimuthOffset());
    // The first sample integrates with 0.02 s; a repeated tick keeps the step.
    reckoner.TriggerSensorInfo(GravityOnly(45, 5000));
    EXPECT_FLOAT_EQ(0.02f, reckoner.GetTimeStep());
    reckoner.TriggerSensorInfo(GravityOnly(45, 5250));
    EXPECT_FLOAT_EQ(0.25f, reckoner.GetTimeStep());
    reckoner.TriggerSensorInfo(GravityOnly(45, 5250));
    EXPECT_FLOAT_EQ(0.25f, reckoner.GetTimeStep());
    // A heading below 0 comes out in 0 to 360.
    reckoner.ReStartWithPos({{116.4, 39.9}, -90.0f, 10.0f});
    _GL_DR_Pos_t pos = {};
    ASSERT_EQ(1, reckoner.GetCurrentReckonPos(&pos));
    EXPECT_NEAR(270.0, pos.fAngle, 1e-3);
    EXPECT_EQ(0, reckoner.IsDrift(nullptr));

    navi::_NE_GPSPrecision_t precision = {};
    EXPECT_EQ(0, GL_DR_GetReckonPos(nullptr, &pos));
    EXPECT_EQ(0, GL_DR_ReStart(nullptr, start));
    EXPECT_EQ(0, GL_DR_TriggerSensorInfo(nullptr, GravityOnly(0, 1)));
    EXPECT_EQ(0, GL_DR_TriggerGPSPrecisionInfo(nullptr, precision));
    EXPECT_EQ(0, GL_DR_TriggerGPSNemaInfo(nullptr, "$GPGGA"));
    EXPECT_EQ(0, GL_DR_IsDrift(nullptr, nullptr));
    EXPECT_EQ(0, GL_DR_Release(nullptr));
}

}  // namespace
