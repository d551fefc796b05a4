// Least-squares motion solvers: exact fits, fall-backs to the lower model,
// and the constraints of the restricted models.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ObjerLsm.h"

namespace {

double native(hlq_objer_Double d) {
    uint64_t bits = hlq_objer_Double_bits(d);
    double v;
    std::memcpy(&v, &bits, sizeof(v));
    return v;
}

struct Match {
    int32_t x, y, w, xp, yp;
};

// Matches of a real similarity x' = a x + b y + tx, y' = -b x + a y + ty,
// rounded to whole pixels.
std::vector<Match> similarityMatches(double a, double b, double tx, double ty, int32_t half, int32_t step) {
    std::vector<Match> out;
    for (int32_t y = -half; y <= half; y += step) {
        for (int32_t x = -half; x <= half; x += step) {
            double xp = a * x + b * y + tx, yp = -b * x + a * y + ty;
            out.push_back({x, y, 1, static_cast<int32_t>(std::lround(xp)), static_cast<int32_t>(std::lround(yp))});
        }
    }
    return out;
}

template <typename State, typename Motion>
void fit(const hlq_objer_LsmOps& ops, State* s, const std::vector<Match>& matches, Motion* m) {
    ops.init(s);
    for (const Match& p : matches) ops.add(s, p.x, p.y, p.w, p.xp, p.yp);
    ops.solve(s, m);
}

TEST(ObjerLsmTest, SimilarityRecoversAPureTranslation) {
    std::vector<Match> five = {
        {10, 10, 1, 13, 8}, {20, 10, 1, 23, 8}, {10, 20, 1, 13, 18}, {20, 20, 1, 23, 18}, {15, 15, 1, 18, 13}};
    hlq_objer_Lsm4 s;
    hlq_objer_Mvec6F32 m;
    fit(hlq_objer_Lsm4_ops, &s, five, &m);
    EXPECT_EQ(m.m1, 0);
    EXPECT_EQ(m.m3, 0);
    EXPECT_GE(m.m0, 0x8000 - 1);
    EXPECT_LE(m.m0, 0x8000);
    EXPECT_EQ(m.m4, m.m0);
    EXPECT_GE(m.m2, 3 * 32768 - 1);
    EXPECT_LE(m.m2, 3 * 32768);
    EXPECT_GE(m.m5, -2 * 32768);
    EXPECT_LE(m.m5, -2 * 32768 + 1);
}

TEST(ObjerLsmTest, SimilarityRecoversRotationAndScale) {
    const double angle = 0.05, scale = 1.02;
    const double a = scale * std::cos(angle), b = scale * std::sin(angle);
    hlq_objer_Lsm4 s;
    hlq_objer_Mvec6F32 m;
    // The matches are rounded to whole pixels, which the fit averages out.
    fit(hlq_objer_Lsm4_ops, &s, similarityMatches(a, b, 7.25, -3.5, 200, 40), &m);
    EXPECT_NEAR(m.m0 / 32768.0, a, 1e-3);
    EXPECT_NEAR(m.m1 / 32768.0, b, 1e-3);
    EXPECT_EQ(m.m3, -m.m1);
    EXPECT_EQ(m.m4, m.m0);
    EXPECT_NEAR(m.m2 / 32768.0, 7.25, 0.25);
    EXPECT_NEAR(m.m5 / 32768.0, -3.5, 0.25);
}

TEST(ObjerLsmTest, TooFewOrDegeneratePointsGiveTheMeanDisplacement) {
    struct Case {
        const char* what;
        std::vector<Match> matches;
        double tx, ty;
    } cases[] = {
        {"four matches", {{0, 0, 1, 2, 1}, {50, 0, 1, 52, 3}, {0, 50, 1, 4, 51}, {50, 50, 2, 52, 53}}, 2.4, 2.2},
        {"all at the origin",
         {{0, 0, 1, 3, -1}, {0, 0, 1, 3, -1}, {0, 0, 1, 5, -1}, {0, 0, 1, 3, -3}, {0, 0, 1, 1, 1}},
         3.0,
         -1.0},
        {"all on one spot",
         {{40, 30, 1, 43, 29}, {40, 30, 2, 42, 31}, {40, 30, 1, 43, 29}, {40, 30, 1, 43, 29}, {40, 30, 1, 43, 29}},
         16.0 / 6,
         -2.0 / 6},
    };
    for (const Case& c : cases) {
        hlq_objer_Lsm4 s;
        hlq_objer_Mvec6F32 m;
        fit(hlq_objer_Lsm4_ops, &s, c.matches, &m);
        EXPECT_EQ(m.m0, 0x8000) << c.what;
        EXPECT_EQ(m.m1, 0) << c.what;
        EXPECT_EQ(m.m3, 0) << c.what;
        EXPECT_EQ(m.m4, 0x8000) << c.what;
        EXPECT_NEAR(m.m2 / 32768.0, c.tx, 1e-4) << c.what;
        EXPECT_NEAR(m.m5 / 32768.0, c.ty, 1e-4) << c.what;
    }
    // No weight at all: the identity.
    hlq_objer_Lsm4 s;
    hlq_objer_Mvec6F32 m = {1, 2, 3, 4, 5, 6};
    hlq_objer_Lsm4_init(&s);
    hlq_objer_Lsm4_solve(&s, &m);
    EXPECT_EQ(m.m0, 0x8000);
    EXPECT_EQ(m.m2, 0);
    EXPECT_EQ(m.m5, 0);
}

TEST(ObjerLsmTest, TranslationAndIdentityModels) {
    hlq_objer_Lsm2 s2;
    hlq_objer_Mvec6F32 m = {1, 2, 3, 4, 5, 6};
    fit(hlq_objer_Lsm2_ops, &s2, {}, &m);
    EXPECT_EQ(m.m0, 0x8000);
    EXPECT_EQ(m.m2, 0);
    fit(hlq_objer_Lsm2_ops, &s2, {{0, 0, 2, 1, 2}, {10, 5, 2, 12, 6}, {3, 3, 2, 6, 3}}, &m);
    EXPECT_EQ(m.m0, 0x8000);
    EXPECT_EQ(m.m4, 0x8000);
    EXPECT_EQ(m.m1, 0);
    EXPECT_NEAR(m.m2 / 32768.0, 2.0, 1e-4);
    EXPECT_NEAR(m.m5 / 32768.0, 1.0, 1e-4);

    hlq_objer_Lsm0 s0;
    m = {1, 2, 3, 4, 5, 6};
    fit(hlq_objer_Lsm0_ops, &s0, {{0, 0, 2, 1, 2}, {10, 5, 2, 12, 6}}, &m);
    EXPECT_EQ(m.m0, 0x8000);
    EXPECT_EQ(m.m2, 0);
    EXPECT_EQ(m.m5, 0);
}

TEST(ObjerLsmTest, ScaleModelHasNoRotation) {
    hlq_objer_Lsm3S s;
    hlq_objer_Mvec6F32 m;
    // Matches with a little rotation in them: the fit keeps scale only.
    fit(hlq_objer_Lsm3S_ops, &s, similarityMatches(1.25 * std::cos(0.02), 1.25 * std::sin(0.02), 4, -6, 120, 30), &m);
    EXPECT_EQ(m.m1, 0);
    EXPECT_EQ(m.m3, 0);
    EXPECT_EQ(m.m0, m.m4);
    EXPECT_NEAR(m.m0 / 32768.0, 1.25, 2e-3);
    EXPECT_NEAR(m.m2 / 32768.0, 4, 0.1);
    EXPECT_NEAR(m.m5 / 32768.0, -6, 0.1);
}

TEST(ObjerLsmTest, RotationModelKeepsAUnitLinearPart) {
    const double angle = 0.1;
    // A similarity with 3% scale, about a centroid away from the origin.
    std::vector<Match> matches = similarityMatches(1.03 * std::cos(angle), 1.03 * std::sin(angle), 12, -9, 150, 50);
    for (Match& p : matches) {
        p.x += 200;
        p.y += 100;
        p.xp += 200;
        p.yp += 100;
    }
    hlq_objer_Lsm3R s;
    hlq_objer_Lsm3R_init(&s);
    for (const Match& p : matches) hlq_objer_Lsm3R_add(&s, p.x, p.y, p.w, p.xp, p.yp);
    hlq_objer_Double params[4];
    ASSERT_EQ(hlq_objer_Lsm3R_solveRotation(&s, params), 0);
    double a = native(params[0]), b = native(params[1]);
    EXPECT_NEAR(a * a + b * b, 1.0, 1e-8);
    EXPECT_NEAR(std::atan2(b, a), angle, 1e-3);

    hlq_objer_Mvec6F32 m;
    hlq_objer_Lsm3R_solve(&s, &m);
    EXPECT_EQ(m.m0, hlq_objer_DoubleToF32(params[0]));
    EXPECT_EQ(m.m1, hlq_objer_DoubleToF32(params[1]));
    EXPECT_EQ(m.m3, -m.m1);
    EXPECT_EQ(m.m4, m.m0);
    // The rotation moves the centroid (200, 100) as the similarity did.
    double cx = 200, cy = 100;
    double sx = 1.03 * std::cos(angle) * (cx - 200) + 1.03 * std::sin(angle) * (cy - 100) + 12 + 200;
    double sy = -1.03 * std::sin(angle) * (cx - 200) + 1.03 * std::cos(angle) * (cy - 100) - 9 + 100;
    EXPECT_NEAR((m.m0 * cx + m.m1 * cy + m.m2) / 32768.0, sx, 0.5);
    EXPECT_NEAR((m.m3 * cx + m.m4 * cy + m.m5) / 32768.0, sy, 0.5);

    // Too few points: the mean displacement.
    hlq_objer_Lsm3R_init(&s);
    for (size_t i = 0; i < 4; ++i) hlq_objer_Lsm3R_add(&s, matches[i].x, matches[i].y, 1, matches[i].xp, matches[i].yp);
    EXPECT_EQ(hlq_objer_Lsm3R_solveRotation(&s, params), -1);
    hlq_objer_Lsm3R_solve(&s, &m);
    EXPECT_EQ(m.m0, 0x8000);
    EXPECT_EQ(m.m1, 0);
}

TEST(ObjerLsmTest, AffineFitRecoversEveryParameter) {
    // x' = 1.25 x + 0.25 y + 3, y' = -0.5 x + 0.75 y - 2 on a 3 x 3 grid
    // around the origin: every match is a whole pixel.
    std::vector<Match> matches;
    for (int32_t y = -4; y <= 4; y += 4) {
        for (int32_t x = -4; x <= 4; x += 4) {
            matches.push_back({x, y, 3, (5 * x + y) / 4 + 3, (-2 * x + 3 * y) / 4 - 2});
        }
    }
    hlq_objer_Lsm6 s;
    hlq_objer_Mvec6F32 m;
    fit(hlq_objer_Lsm6_ops, &s, matches, &m);
    EXPECT_NEAR(m.m0, 1.25 * 32768, 1);
    EXPECT_NEAR(m.m1, 0.25 * 32768, 1);
    EXPECT_NEAR(m.m3, -0.5 * 32768, 1);
    EXPECT_NEAR(m.m4, 0.75 * 32768, 1);
    EXPECT_NEAR(m.m2, 3 * 32768, 4);
    EXPECT_NEAR(m.m5, -2 * 32768, 4);

    // Collinear points cannot fix an affine motion: the mean displacement.
    fit(hlq_objer_Lsm6_ops, &s, {{0, 0, 1, 1, 1}, {1, 0, 1, 2, 1}, {2, 0, 1, 3, 1}, {3, 0, 1, 4, 1}}, &m);
    EXPECT_EQ(m.m0, 0x8000);
    EXPECT_EQ(m.m4, 0x8000);
    EXPECT_NEAR(m.m2 / 32768.0, 1, 1e-4);
    EXPECT_NEAR(m.m5 / 32768.0, 1, 1e-4);
}

TEST(ObjerLsmTest, RollingFitFallsBackOnlyOnAZeroPivot) {
    // x' = x + y^2/16 + y/4 + 2, y' = y + 3 on every fourth row.
    std::vector<Match> matches;
    for (int32_t y = 0; y < 64; y += 4) {
        for (int32_t x : {5, 50}) matches.push_back({x, y, 1, x + y * y / 16 + y / 4 + 2, y + 3});
    }
    hlq_objer_LsmRolling s;
    hlq_objer_MvecRolling m;
    fit(hlq_objer_LsmRolling_ops, &s, matches, &m);
    EXPECT_NEAR(native(m.r0), 1.0 / 16, 1e-6);
    EXPECT_NEAR(native(m.r1), 0.25, 1e-5);
    EXPECT_NEAR(native(m.r2), 2.0, 1e-4);
    EXPECT_NEAR(native(m.r3), 0.0, 1e-6);
    EXPECT_NEAR(native(m.r4), 1.0, 1e-5);
    EXPECT_NEAR(native(m.r5), 3.0, 1e-4);

    // All matches on row 0: the first pivot is zero, the lower model answers
    // the mean displacement.
    fit(hlq_objer_LsmRolling_ops, &s, {{1, 0, 1, 4, 2}, {9, 0, 1, 14, 2}}, &m);
    EXPECT_EQ(native(m.r0), 0.0);
    EXPECT_EQ(native(m.r4), 1.0);
    EXPECT_EQ(native(m.r2), 4.0);
    EXPECT_EQ(native(m.r5), 2.0);

    // Rows 30 to 32 leave a last pivot near 7e-7, far inside the band the
    // other solvers refuse; the rolling fit still solves it: the
    // displacement y - 30 is recovered, not replaced by its mean.
    fit(hlq_objer_LsmRolling_ops, &s, {{0, 30, 1, 0, 30}, {0, 31, 1, 1, 31}, {0, 32, 1, 2, 32}}, &m);
    for (int32_t y = 30; y <= 32; ++y) {
        double d = native(m.r0) * y * y + native(m.r1) * y + native(m.r2);
        EXPECT_NEAR(d, y - 30, 0.1) << y;
    }
}

}  // namespace
