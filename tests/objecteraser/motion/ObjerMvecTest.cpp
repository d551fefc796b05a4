// Motion models: mapping, origin changes, scaling, composition, inversion,
// the rolling kind, and the operation tables the detector binds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "ObjerMvec.h"
#include "halcyx_Common.h"

namespace {

// Whole pixels in Q15.
constexpr int32_t px(int32_t n) { return n * 32768; }

// Coefficients are taken in field order: m0, m1, m2 give x and m3, m4, m5 give y, as mapReal reads
// them.
hlq_objer_Mvec6F32 motion(int32_t m0, int32_t m1, int32_t m2, int32_t m3, int32_t m4, int32_t m5) {
    hlq_objer_Mvec6F32 m = {m0, m1, m2, m3, m4, m5};
    return m;
}

// 0x8000 is 1.0 in Q15, so this is unit diagonals with no translation.
hlq_objer_Mvec6F32 identity() { return motion(0x8000, 0, 0, 0, 0x8000, 0); }

// Compares bytes, so every field must match exactly; a one-unit rounding difference fails.
bool sameMotion(const hlq_objer_Mvec6F32& a, const hlq_objer_Mvec6F32& b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// Real-valued mapping of a Q15 motion, for composition checks.
void mapReal(const hlq_objer_Mvec6F32& m, double x, double y, double* xo, double* yo) {
    *xo = (m.m0 * x + m.m1 * y + m.m2) / 32768.0;
    *yo = (m.m3 * x + m.m4 * y + m.m5) / 32768.0;
}

// Copies the host double's bit pattern into the library's double type, so rolling coefficients
// hold exactly the value written in the test.
hlq_objer_Double dbl(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    return hlq_objer_Double_fromBits(bits);
}

// Traced rows: a translation of 0x4000 adds half a pixel, so x = 10 becomes 10.5 and rounds to 11,
// while −0x4000 gives 9.5, which rounds to 10. Halves therefore go up rather than away from zero.
// In the scaling row, x = 7·2 = 14 and y = 7·0.5 = 3.5, which rounds to 4.
TEST(ObjerMvecTest, TransRoundsToTheNearestPixelHalvesUp) {
    struct Case {
        hlq_objer_Mvec6F32 m;
        int32_t x, y, xo, yo;
    } cases[] = {
        {identity(), 0, 0, 0, 0},
        {identity(), 123, -45, 123, -45},
        {motion(0x8000, 0, 0x4000, 0, 0x8000, 0), 10, 7, 11, 7},   // +0.5 pixel rounds up
        {motion(0x8000, 0, -0x4000, 0, 0x8000, 0), 10, 7, 10, 7},  // -0.5 pixel stays
        {motion(0x8000, 0, px(3), 0, 0x8000, px(-2)), 5, 5, 8, 3},
        {motion(0x10000, 0, 0, 0, 0x4000, 0), 7, 7, 14, 4},  // 3.5 rounds to 4
        {motion(0, 0x8000, 0, 0x8000, 0, 0), 3, 9, 9, 3},    // axis swap
    };
    for (const Case& c : cases) {
        // Outputs start at −1, which no case expects, so a call that leaves them unwritten fails
        // the check.
        int32_t xo = -1, yo = -1;
        EXPECT_EQ(hlq_objer_Mvec6F32_trans(&c.m, &xo, &yo, c.x, c.y), HALCYX_RESULT_OK);
        EXPECT_EQ(xo, c.xo);
        EXPECT_EQ(yo, c.yo);
    }
}

TEST(ObjerMvecTest, ChangeOriginCommutesWithTransExactly) {
    std::mt19937 rng(7);
    // 0x2000 is 0.25 in Q15, so each linear coefficient stays within a quarter of the identity.
    // Translations stay within ±200 pixels and points within ±500; the fixed seed 7 makes all 500
    // draws repeat from run to run.
    std::uniform_int_distribution<int32_t> coef(-0x2000, 0x2000), trans(px(-200), px(200)), point(-500, 500);
    for (int i = 0; i < 500; ++i) {
        hlq_objer_Mvec6F32 m =
            motion(0x8000 + coef(rng), coef(rng), trans(rng), coef(rng), 0x8000 + coef(rng), trans(rng));
        int32_t ox = point(rng), oy = point(rng), x = point(rng), y = point(rng);
        hlq_objer_Mvec6F32 moved = m;
        hlq_objer_Mvec6F32_changeOrigin(&moved, ox, oy);
        int32_t ax, ay, bx, by;
        hlq_objer_Mvec6F32_trans(&moved, &ax, &ay, x, y);
        hlq_objer_Mvec6F32_trans(&m, &bx, &by, x + ox, y + oy);
        // Mapping (x, y) through the moved motion must equal mapping (x+ox, y+oy) through the
        // original and then subtracting the origin. The check is exact, so any rounding difference
        // between the two routes fails.
        ASSERT_EQ(ax, bx - ox);
        ASSERT_EQ(ay, by - oy);
        // Going back restores the motion.
        hlq_objer_Mvec6F32_changeOrigin(&moved, -ox, -oy);
        // Undoing the move must give the same bits as the starting motion, not just a close one,
        // so changeOrigin may not lose any precision on the way there or back.
        ASSERT_TRUE(sameMotion(moved, m));
    }
    hlq_objer_Mvec6F32 t = motion(0x8000, 0, px(5), 0, 0x8000, px(-7));
    hlq_objer_Mvec6F32 u = t;
    hlq_objer_Mvec6F32_changeOrigin(&u, 300, -20);
    EXPECT_TRUE(sameMotion(u, t));
}

// 0x10000 is 2.0, so doubling both axes doubles the translations, px(3) to px(6). 0x4000 is 0.5,
// which halves them back. The diagonal is unchanged because the same factor applies on both sides.
TEST(ObjerMvecTest, ScaleCarriesTranslationsAndKeepsTheDiagonal) {
    hlq_objer_Mvec6F32 t = motion(0x8000, 0, px(3), 0, 0x8000, px(-2));
    hlq_objer_Mvec6F32_scale(&t, 0x10000, 0x10000);
    EXPECT_TRUE(sameMotion(t, motion(0x8000, 0, px(6), 0, 0x8000, px(-4))));
    hlq_objer_Mvec6F32_scale(&t, 0x4000, 0x4000);
    EXPECT_TRUE(sameMotion(t, motion(0x8000, 0, px(3), 0, 0x8000, px(-2))));

    hlq_objer_Mvec6F32 id = identity();
    // 0x18000 is 1.5 and 0x6000 is 0.75. Unequal factors still leave the identity as it was.
    hlq_objer_Mvec6F32_scale(&id, 0x18000, 0x6000);
    EXPECT_TRUE(sameMotion(id, identity()));

    // A shear re-expressed in coordinates stretched twice as wide: the
    // coefficient of y doubles, the coefficient of x halves.
    hlq_objer_Mvec6F32 s = motion(0x9000, 0x1000, 0, 0x2000, 0x7000, 0);
    // With an x factor of 2 and a y factor of 1, m1 is multiplied by 2/1, so 0x1000 becomes
    // 0x2000, and m3 by 1/2, so 0x2000 becomes 0x1000. m0 and m4 keep their values.
    hlq_objer_Mvec6F32_scale(&s, 0x10000, 0x8000);
    EXPECT_EQ(s.m0, 0x9000);
    EXPECT_EQ(s.m4, 0x7000);
    EXPECT_EQ(s.m1, 0x2000);
    EXPECT_EQ(s.m3, 0x1000);
    // A zero factor is not a division trap.
    hlq_objer_Mvec6F32 z = s;
    // Only m0 is checked, since the diagonal does not depend on the factors.
    hlq_objer_Mvec6F32_scale(&z, 0x8000, 0);
    EXPECT_EQ(z.m0, 0x9000);
}

TEST(ObjerMvecTest, ShiftAndIdentity) {
    // Distinct values in every field show that setIdentity overwrites all six.
    hlq_objer_Mvec6F32 m = motion(1, 2, 3, 4, 5, 6);
    hlq_objer_Mvec6F32_setIdentity(&m);
    EXPECT_TRUE(sameMotion(m, identity()));
    // shift adds whole pixels to the translation terms in Q15: −3 becomes px(−3) and 4 becomes
    // px(4).
    hlq_objer_Mvec6F32_shift(&m, -3, 4);
    EXPECT_TRUE(sameMotion(m, motion(0x8000, 0, px(-3), 0, 0x8000, px(4))));
    hlq_objer_Mvec6F32_setZero(&m);
    EXPECT_TRUE(sameMotion(m, motion(0, 0, 0, 0, 0, 0)));
    hlq_objer_Mvec6F32 c;
    hlq_objer_Mvec6F32_copy(&c, &m);
    EXPECT_TRUE(sameMotion(c, m));
}

TEST(ObjerMvecTest, CompositionsApplyTheSecondMotionFirst) {
    // p: rotation by about 10 degrees with translation; q: scale 1.1 and shift.
    hlq_objer_Mvec6F32 p = motion(32270, -5690, px(12), 5690, 32270, px(-7));
    // In p, 32270/32768 ≈ 0.985 and 5690/32768 ≈ 0.174. In q, 36045/32768 ≈ 1.1. The product d
    // must map each point as q and then p would, to within half a pixel at points up to 300 pixels
    // out.
    hlq_objer_Mvec6F32 q = motion(36045, 0, px(-3), 0, 36045, px(5));
    typedef int32_t (*Compose)(hlq_objer_Mvec6F32*, const hlq_objer_Mvec6F32*, const hlq_objer_Mvec6F32*);
    struct Case {
        const char* name;
        Compose f;
        // mult is allowed 40 Q15 units on m0, about 0.12 %; the other three forms are allowed 2.
        double coefTolerance;  // in Q15 units
    } cases[] = {{"mult", hlq_objer_Mvec6F32_mult, 40},
                 {"mult2", hlq_objer_Mvec6F32_mult2, 2},
                 {"mult3", hlq_objer_Mvec6F32_mult3, 2},
                 {"multDouble", hlq_objer_Mvec6F32_multDouble, 2}};
    for (const Case& c : cases) {
        hlq_objer_Mvec6F32 d;
        ASSERT_EQ(c.f(&d, &p, &q), HALCYX_RESULT_OK) << c.name;
        for (double x : {-300.0, 0.0, 250.0}) {
            for (double y : {-200.0, 0.0, 180.0}) {
                double qx, qy, px, py, dx, dy;
                mapReal(q, x, y, &qx, &qy);
                mapReal(p, qx, qy, &px, &py);
                mapReal(d, x, y, &dx, &dy);
                EXPECT_NEAR(dx, px, 0.5) << c.name;
                EXPECT_NEAR(dy, py, 0.5) << c.name;
            }
        }
        // Exact m0 of p∘q: since q.m3 is 0, it is 32270·36045/32768 ≈ 35497.4.
        EXPECT_NEAR(d.m0, (double(p.m0) * q.m0 + double(p.m1) * q.m3) / 32768, c.coefTolerance) << c.name;
        // The destination may be one of the operands.
        hlq_objer_Mvec6F32 alias = p;
        // Writing into the first operand must give the same bits as a separate destination, so an
        // operand must be read before it is overwritten.
        ASSERT_EQ(c.f(&alias, &alias, &q), HALCYX_RESULT_OK);
        EXPECT_TRUE(sameMotion(alias, d)) << c.name;
        EXPECT_EQ(c.f(nullptr, &p, &q), HALCYX_RESULT_BAD_PARAMETER) << c.name;
        EXPECT_EQ(c.f(&d, &p, nullptr), HALCYX_RESULT_BAD_PARAMETER) << c.name;
    }
}

TEST(ObjerMvecTest, InversesUndoMotionsAndRefuseSingularOnes) {
    hlq_objer_Mvec6F32 d;
    const hlq_objer_Mvec6F32 id = identity();
    ASSERT_EQ(hlq_objer_Mvec6F32_inv(&d, &id), HALCYX_RESULT_OK);
    EXPECT_TRUE(sameMotion(d, identity()));
    hlq_objer_Mvec6F32 t = motion(0x8000, 0, px(10), 0, 0x8000, px(-4));
    ASSERT_EQ(hlq_objer_Mvec6F32_inv(&d, &t), HALCYX_RESULT_OK);
    EXPECT_TRUE(sameMotion(d, motion(0x8000, 0, px(-10), 0, 0x8000, px(4))));

    // A similarity: the inverse composed with it is close to the identity,
    // in integer and in double arithmetic.
    hlq_objer_Mvec6F32 s = motion(32270, -5690, px(12), 5690, 32270, px(-7));
    // back holds inverse-then-s compositions, which should come out near the identity.
    hlq_objer_Mvec6F32 inverse, back;
    typedef int32_t (*Invert)(hlq_objer_Mvec6F32*, const hlq_objer_Mvec6F32*);
    // The integer inverse works with a 9-bit reciprocal of the determinant,
    // so it is good to a few tenths of a percent; the double one far better.
    struct Inverter {
        Invert f;
        double tolerance;
    } inverters[] = {{hlq_objer_Mvec6F32_inv, 100}, {hlq_objer_Mvec6F32_inv2, 4}};
    for (const Inverter& inv : inverters) {
        ASSERT_EQ(inv.f(&inverse, &s), HALCYX_RESULT_OK);
        // With s passed first, mult2 applies the inverse first and then s.
        hlq_objer_Mvec6F32_mult2(&back, &s, &inverse);
        EXPECT_NEAR(back.m0, 0x8000, inv.tolerance);
        EXPECT_NEAR(back.m1, 0, inv.tolerance);
        EXPECT_NEAR(back.m4, 0x8000, inv.tolerance);
        // Translations are checked in pixels to within one, since the linear error is multiplied
        // by translations of up to 12 pixels.
        EXPECT_NEAR(back.m2 / 32768.0, 0, 1.0);
        EXPECT_NEAR(back.m5 / 32768.0, 0, 1.0);
    }
    // s divided by itself is held to the same 100-unit bound as the integer inverse.
    ASSERT_EQ(hlq_objer_Mvec6F32_div(&back, &s, &s), HALCYX_RESULT_OK);
    EXPECT_NEAR(back.m0, 0x8000, 100);
    EXPECT_NEAR(back.m2 / 32768.0, 0, 1.0);

    // Distinct nonzero values make any write to the destination on failure visible.
    const hlq_objer_Mvec6F32 sentinel = motion(11, 22, 33, 44, 55, 66);
    // The linear part is all zero, so the determinant is 0. The nonzero translation shows that
    // only the determinant causes the refusal.
    hlq_objer_Mvec6F32 singular = motion(0, 0, px(5), 0, 0, px(3));
    typedef int32_t (*Divide)(hlq_objer_Mvec6F32*, const hlq_objer_Mvec6F32*, const hlq_objer_Mvec6F32*);
    Divide divide = hlq_objer_Mvec6F32_div;
    for (Invert inv : {hlq_objer_Mvec6F32_inv, hlq_objer_Mvec6F32_inv2}) {
        d = sentinel;
        EXPECT_EQ(inv(&d, &singular), HALCYX_RESULT_GENERAL_FAILURE);
        // On failure the destination keeps its old contents.
        EXPECT_TRUE(sameMotion(d, sentinel));
        EXPECT_EQ(inv(nullptr, &singular), HALCYX_RESULT_BAD_PARAMETER);
    }
    d = sentinel;
    EXPECT_EQ(divide(&d, &s, &singular), HALCYX_RESULT_GENERAL_FAILURE);
    EXPECT_TRUE(sameMotion(d, sentinel));
    // A null numerator is rejected before the determinant matters.
    EXPECT_EQ(divide(&d, nullptr, &s), HALCYX_RESULT_BAD_PARAMETER);
}

// Per the formula below, x' = x + r0·y² + r1·y + r2. Setting r2 to 1.5 with y = 0 gives 10 + 1.5 =
// 11.5, which truncates to 11.
TEST(ObjerMvecTest, RollingMotionMapsRowsAndChangesOrigin) {
    hlq_objer_MvecRolling r;
    hlq_objer_MvecRolling_setIdentity(&r);
    int32_t xo, yo;
    hlq_objer_MvecRolling_trans(&r, &xo, &yo, 37, -12);
    EXPECT_EQ(xo, 37);
    EXPECT_EQ(yo, -12);
    r.r2 = dbl(1.5);
    hlq_objer_MvecRolling_trans(&r, &xo, &yo, 10, 0);
    EXPECT_EQ(xo, 11);
    EXPECT_EQ(yo, 0);

    // Dyadic coefficients keep every step exact, so a changed origin maps
    // exactly as the original at the shifted row (on rows whose results are
    // positive, where truncation toward zero commutes with the shift).
    hlq_objer_MvecRolling m;
    m.r0 = dbl(1.0 / 1024);
    m.r1 = dbl(0.25);
    m.r2 = dbl(3.0);
    m.r3 = dbl(-1.0 / 2048);
    m.r4 = dbl(1.125);
    m.r5 = dbl(-2.0);
    hlq_objer_MvecRolling moved = m;
    // The x origin of 999 drops out entirely: ax equals bx with no offset, because x enters x'
    // only through the plain "+ x" term.
    hlq_objer_MvecRolling_changeOrigin(&moved, 999, 16);
    // Rows 8, 24 and 40 move to 24, 40 and 56 in the original frame.
    for (int32_t y : {8, 24, 40}) {
        int32_t ax, ay, bx, by;
        hlq_objer_MvecRolling_trans(&moved, &ax, &ay, 5, y);
        hlq_objer_MvecRolling_trans(&m, &bx, &by, 5, y + 16);
        EXPECT_EQ(ax, bx) << y;
        EXPECT_EQ(ay, by - 16) << y;
    }

    // Twice as wide, half as high: x' = x + r0 a/b^2 y^2 + r1 a/b y + r2 a.
    hlq_objer_MvecRolling s = m;
    // With a = 2 and b = 0.5: r0 becomes (1/1024)·2/0.25 = 8/1024, r1 becomes 0.25·4 = 1, and r2
    // becomes 3·2 = 6. r3 doubles, r4 is unchanged and r5 halves. Every factor is a power of two,
    // so bitwise equality holds.
    hlq_objer_MvecRolling_scale(&s, 0x10000, 0x4000);
    EXPECT_EQ(hlq_objer_Double_bits(s.r0), hlq_objer_Double_bits(dbl(8.0 / 1024)));
    EXPECT_EQ(hlq_objer_Double_bits(s.r1), hlq_objer_Double_bits(dbl(1.0)));
    EXPECT_EQ(hlq_objer_Double_bits(s.r2), hlq_objer_Double_bits(dbl(6.0)));
    EXPECT_EQ(hlq_objer_Double_bits(s.r3), hlq_objer_Double_bits(dbl(-2.0 / 2048)));
    EXPECT_EQ(hlq_objer_Double_bits(s.r4), hlq_objer_Double_bits(dbl(1.125)));
    EXPECT_EQ(hlq_objer_Double_bits(s.r5), hlq_objer_Double_bits(dbl(-1.0)));

    int32_t ax, ay, bx, by;
    hlq_objer_MvecRolling_trans(&m, &bx, &by, 0, 16);
    // The point (0, 16) moves by exactly (4, 1), so shift acts on the result, not on the input.
    hlq_objer_MvecRolling_shift(&m, 4, 1);
    hlq_objer_MvecRolling_trans(&m, &ax, &ay, 0, 16);
    EXPECT_EQ(ax, bx + 4);
    EXPECT_EQ(ay, by + 1);
    // Rolling motions cannot be composed; the call reports UNSUPPORTED.
    EXPECT_EQ(hlq_objer_MvecRolling_mult(&s, &m, &m), HALCYX_RESULT_UNSUPPORTED);
}

TEST(ObjerMvecTest, MotionsComeFromTheHeapAndTablesBindEachKind) {
    std::vector<unsigned char> buffer(1024);
    hlq_objer_Environment env;
    // Both kinds allocate from this 1024-byte environment heap.
    hlq_objer_construct_Environment(&env, buffer.data(), static_cast<uint32_t>(buffer.size()));
    const hlq_objer_MvecOps* tables[] = {&hlq_objer_Mvec6F32_ops, &hlq_objer_MvecRolling_ops};
    for (const hlq_objer_MvecOps* ops : tables) {
        EXPECT_EQ(ops->reserved1, nullptr);
        EXPECT_EQ(ops->reserved2, nullptr);
        // Two instances are made so that copy can be checked between them.
        void* a = ops->create(&env);
        void* b = ops->create(&env);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // Trace for the affine kind: shift gives translation (3, −2), scale by 2 gives (6, −4),
        // changeOrigin leaves a pure translation as it is, and (1, 1) maps to (7, −3). The rolling
        // kind must agree.
        ops->setIdentity(a);
        ops->shift(a, 3, -2);
        ops->scale(a, 0x10000, 0x10000);
        ops->changeOrigin(a, 10, 10);
        ops->copy(b, a);
        int32_t x, y;
        ops->trans(b, &x, &y, 1, 1);
        EXPECT_EQ(x, 7);
        EXPECT_EQ(y, -3);
        ops->destroy(&env, b);
        ops->destroy(&env, a);
    }
    // Destroying null returns 1 for the affine kind and 0 for the rolling kind, and the test pins
    // both values.
    EXPECT_EQ(hlq_objer_destroy_Mvec6F32(&env, nullptr), 1);
    EXPECT_EQ(hlq_objer_destroy_MvecRolling(&env, nullptr), 0);

    // An exhausted heap answers null.
    alignas(8) unsigned char tiny[40];
    // The 40-byte, 8-aligned buffer has room for one affine motion only; a second of either kind
    // comes back null.
    hlq_objer_Environment small;
    hlq_objer_construct_Environment(&small, tiny, sizeof(tiny));
    hlq_objer_Mvec6F32* only = hlq_objer_create_Mvec6F32(&small);
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(hlq_objer_create_Mvec6F32(&small), nullptr);
    EXPECT_EQ(hlq_objer_create_MvecRolling(&small), nullptr);
    EXPECT_EQ(hlq_objer_destroy_Mvec6F32(&small, only), 1);
    // After the destroy, the freed space is handed out again.
    EXPECT_NE(hlq_objer_create_Mvec6F32(&small), nullptr);
}

}  // namespace
