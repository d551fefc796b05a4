// The eraser's software doubles: bit-exact against the reference model's
// golden table, special values, and closeness to the host's native doubles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "ObjerDouble.h"

namespace {

// D is the eraser's software double, filled and read back as raw IEEE 754 bit patterns.
typedef hlq_objer_Double D;

// fromNative copies a host double's bits into D, and toNative copies them back. Neither does any
// arithmetic.
D fromNative(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    return hlq_objer_Double_fromBits(bits);
}

double toNative(D d) {
    uint64_t bits = hlq_objer_Double_bits(d);
    double v;
    std::memcpy(&v, &bits, sizeof(v));
    return v;
}

// bitsOf round-trips a host double through D, so an expected value can be written as an ordinary
// literal.
uint64_t bitsOf(double v) { return hlq_objer_Double_bits(fromNative(v)); }

// These are standard IEEE 754 patterns. The eraser gives kNaNBits on overflow, and kMinusZero also
// serves as the sign-bit mask ORed onto it for negative overflow.
const uint64_t kNaNBits = 0x7FF0000000000001ull;
const uint64_t kPlusInf = 0x7FF0000000000000ull;
const uint64_t kMinusInf = 0xFFF0000000000000ull;
const uint64_t kMinusZero = 0x8000000000000000ull;

TEST(ObjerDoubleTest, ArithmeticMatchesTheReferenceModelBitForBit) {
    // OBJER_DOUBLE_GOLDEN names the golden table, one operation per line: an op name (add, sub,
    // mul or div) and three hex bit patterns a, b and the expected result.
    FILE* f = std::fopen(OBJER_DOUBLE_GOLDEN, "r");
    ASSERT_NE(f, nullptr) << OBJER_DOUBLE_GOLDEN;
    char op[8];
    unsigned long long a, b, expected;
    int lines = 0, mismatches = 0;
    int perOp[4] = {0, 0, 0, 0};
    // Reading stops at the first line that does not yield all four fields. The %7s width keeps the
    // op name within op's 8 bytes.
    while (std::fscanf(f, "%7s %llx %llx %llx", op, &a, &b, &expected) == 4) {
        ++lines;
        D da = hlq_objer_Double_fromBits(a), db = hlq_objer_Double_fromBits(b);
        D got;
        std::string name(op);
        if (name == "add") {
            got = hlq_objer_Double_add(da, db);
            ++perOp[0];
        } else if (name == "sub") {
            got = hlq_objer_Double_sub(da, db);
            ++perOp[1];
        } else if (name == "mul") {
            got = hlq_objer_Double_mul(da, db);
            ++perOp[2];
        } else {
            ASSERT_EQ(name, "div");
            got = hlq_objer_Double_div(da, db);
            ++perOp[3];
        }
        // Every mismatch is counted, but only the first ten are reported, which keeps a badly
        // broken build readable.
        if (hlq_objer_Double_bits(got) != expected && ++mismatches <= 10) {
            ADD_FAILURE() << name << std::hex << " a=" << a << " b=" << b << " expected " << expected << " got "
                          << hlq_objer_Double_bits(got);
        }
    }
    std::fclose(f);
    // Every operation must occur at least 1000 times, so a truncated or mis-sorted table cannot
    // pass silently.
    for (int n : perOp) EXPECT_GE(n, 1000);
    EXPECT_EQ(mismatches, 0) << "of " << lines;
}

TEST(ObjerDoubleTest, IntegerConversionsAreExactAndTruncate) {
    EXPECT_EQ(hlq_objer_Double_bits(hlq_objer_Int32ToDouble(INT32_MIN)), bitsOf(-2147483648.0));
    EXPECT_EQ(hlq_objer_Double_bits(hlq_objer_Int32ToDouble(INT32_MAX)), bitsOf(2147483647.0));
    EXPECT_EQ(hlq_objer_Double_bits(hlq_objer_Int32ToDouble(0)), 0u);
    EXPECT_EQ(hlq_objer_Double_bits(hlq_objer_Int32ToDouble(-1)), bitsOf(-1.0));
    EXPECT_EQ(hlq_objer_Double_bits(hlq_objer_Uint32ToDouble(UINT32_MAX)), bitsOf(4294967295.0));
    EXPECT_EQ(hlq_objer_Double_bits(hlq_objer_Int64ToDouble(INT64_MIN)), bitsOf(-9223372036854775808.0));
    // 64-bit values keep their 53 leading bits, truncated toward zero.
    EXPECT_EQ(hlq_objer_Double_bits(hlq_objer_Uint64ToDouble(UINT64_MAX)), 0x43EFFFFFFFFFFFFFull);
    // 2^53 + 1 is the first integer a double cannot hold, and truncation gives 2^53 for both
    // signs.
    EXPECT_EQ(hlq_objer_Double_bits(hlq_objer_Int64ToDouble((1ll << 53) + 1)), bitsOf(9007199254740992.0));
    EXPECT_EQ(hlq_objer_Double_bits(hlq_objer_Int64ToDouble(-((1ll << 53) + 1))), bitsOf(-9007199254740992.0));

    struct Case {
        double in;
        int32_t out;
    } cases[] = {
        {2.9, 2},    {-2.9, -2}, {0.999, 0}, {-0.5, 0}, {1.0, 1}, {2147483647.0, INT32_MAX}, {-2147483648.0, INT32_MIN},
        {1e-300, 0}, {0.0, 0},   {-0.0, 0}};
    // DoubleToInt32 truncates toward zero: 2.9 becomes 2 and -2.9 becomes -2. A tiny value and
    // both signed zeros become 0.
    for (const Case& c : cases) EXPECT_EQ(hlq_objer_DoubleToInt32(fromNative(c.in)), c.out) << c.in;
    EXPECT_EQ(hlq_objer_DoubleToUint32(fromNative(4294967295.0)), UINT32_MAX);
    // The literal -9007199254740993.0 is not representable, so the host already reads it as -2^53.
    // The conversion back must then be exact.
    EXPECT_EQ(hlq_objer_DoubleToInt64(fromNative(-9007199254740993.0)), -9007199254740992ll);
    // 18446744073709549568 is 2^64 - 2048, the largest double that fits a uint64_t.
    EXPECT_EQ(hlq_objer_DoubleToUint64(fromNative(18446744073709549568.0)), 18446744073709549568ull);
}

TEST(ObjerDoubleTest, Q15ConversionsAreExactAndTruncateTowardZero) {
    // F32 is Q15: 0x8000 is 1.0, 1 is 2^-15, -49152 is -1.5, and INT32_MIN is -2^31 / 2^15 =
    // -65536.
    EXPECT_EQ(hlq_objer_Double_bits(hlq_objer_F32ToDouble(0x8000)), bitsOf(1.0));
    EXPECT_EQ(hlq_objer_Double_bits(hlq_objer_F32ToDouble(1)), bitsOf(1.0 / 32768));
    EXPECT_EQ(hlq_objer_Double_bits(hlq_objer_F32ToDouble(-49152)), bitsOf(-1.5));
    EXPECT_EQ(hlq_objer_Double_bits(hlq_objer_F32ToDouble(0)), 0u);
    EXPECT_EQ(hlq_objer_Double_bits(hlq_objer_F32ToDouble(INT32_MIN)), bitsOf(-65536.0));

    EXPECT_EQ(hlq_objer_DoubleToF32(fromNative(1.0)), 0x8000);
    // 0.99999999 * 32768 is about 32767.9997. Truncating toward zero gives 0x7FFF, and for the
    // negative value -0x7FFF rather than -0x8000.
    EXPECT_EQ(hlq_objer_DoubleToF32(fromNative(0.99999999)), 0x7FFF);
    EXPECT_EQ(hlq_objer_DoubleToF32(fromNative(-0.99999999)), -0x7FFF);
    EXPECT_EQ(hlq_objer_DoubleToF32(fromNative(-1.5)), -49152);
    // 3 + 2^-16 is 98304.5 in Q15 units, and the half unit is dropped.
    EXPECT_EQ(hlq_objer_DoubleToF32(fromNative(3.0 + 1.0 / 65536)), 3 * 32768);
    EXPECT_EQ(hlq_objer_DoubleToF32(fromNative(0.0)), 0);
}

TEST(ObjerDoubleTest, SmallExactResultsSignedZerosAndOrdering) {
    D one = fromNative(1.0);
    EXPECT_EQ(hlq_objer_Double_bits(hlq_objer_Double_div(one, fromNative(256.0))), bitsOf(0.00390625));
    EXPECT_EQ(hlq_objer_Double_bits(hlq_objer_Double_mul(fromNative(2.0), fromNative(3.0))), bitsOf(6.0));
    EXPECT_EQ(hlq_objer_Double_bits(hlq_objer_Double_div(fromNative(6.0), fromNative(-3.0))), bitsOf(-2.0));
    EXPECT_EQ(hlq_objer_Double_bits(hlq_objer_Double_add(fromNative(0.5), fromNative(0.25))), bitsOf(0.75));
    // Below the larger operand's last bit an addend is lost.
    EXPECT_EQ(hlq_objer_Double_bits(hlq_objer_Double_add(one, fromNative(std::ldexp(1.0, -60)))), bitsOf(1.0));
    // Differences truncate: 1 - 2^-60 is the largest double below 1.
    EXPECT_EQ(hlq_objer_Double_bits(hlq_objer_Double_sub(one, fromNative(std::ldexp(1.0, -60)))),
              bitsOf(std::nextafter(1.0, 0.0)));
    EXPECT_EQ(hlq_objer_Double_bits(hlq_objer_Double_sub(one, one)), 0u);
    EXPECT_EQ(hlq_objer_Double_bits(hlq_objer_Double_add(one, fromNative(-1.0))), 0u);
    // The sum of two negative zeros keeps its sign, unlike the product and quotient checked next.
    EXPECT_EQ(hlq_objer_Double_bits(hlq_objer_Double_add(fromNative(-0.0), fromNative(-0.0))), kMinusZero);
    // The sign of a zero product is not kept.
    EXPECT_EQ(hlq_objer_Double_bits(hlq_objer_Double_mul(fromNative(-2.0), fromNative(0.0))), 0u);
    EXPECT_EQ(hlq_objer_Double_bits(hlq_objer_Double_div(fromNative(-0.0), fromNative(5.0))), 0u);

    // isLessThan orders -0 below +0, which the IEEE comparison treats as equal.
    EXPECT_EQ(hlq_objer_Double_isLessThan(fromNative(-0.0), fromNative(0.0)), 1);
    EXPECT_EQ(hlq_objer_Double_isLessThan(fromNative(0.0), fromNative(-0.0)), 0);
    EXPECT_EQ(hlq_objer_Double_isLessThan(fromNative(-3.0), fromNative(-2.0)), 1);
    EXPECT_EQ(hlq_objer_Double_isLessThan(fromNative(-2.0), fromNative(-3.0)), 0);
    EXPECT_EQ(hlq_objer_Double_isLessThan(fromNative(1.5), fromNative(1.75)), 1);
    EXPECT_EQ(hlq_objer_Double_isLessThan(fromNative(1.75), fromNative(1.75)), 0);
    EXPECT_EQ(hlq_objer_Double_isLessThan(fromNative(1e-300), fromNative(1e300)), 1);
}

TEST(ObjerDoubleTest, ProductRoundingThatCarriesMovesIntoTheExponent) {
    // Both mantissas round up to 2.0: (2 - 2^-52)^2 gives 4.0.
    D nearTwo = fromNative(std::nextafter(2.0, 0.0));
    // 2 - 2^-52 is the largest double below 2. The existing comment says both mantissas round up,
    // so the product comes out at 4.0 with the exponent raised.
    EXPECT_EQ(hlq_objer_Double_bits(hlq_objer_Double_mul(nearTwo, nearTwo)), bitsOf(4.0));
    // (1 + 2^-31)(2 - 2^-30) = 2 - 2^-61: the 53-bit rounding reaches 2.0.
    D a = fromNative(1.0 + std::ldexp(1.0, -31));
    D b = fromNative(2.0 - std::ldexp(1.0, -30));
    EXPECT_EQ(hlq_objer_Double_bits(hlq_objer_Double_mul(a, b)), bitsOf(2.0));
    // The negative case checks that the sign survives the carry into the exponent.
    EXPECT_EQ(hlq_objer_Double_bits(hlq_objer_Double_mul(fromNative(-1.0 - std::ldexp(1.0, -31)), b)), bitsOf(-2.0));
}

TEST(ObjerDoubleTest, OverflowUnderflowAndSpecialOperands) {
    struct Case {
        const char* what;
        D got;
        uint64_t expected;
    } cases[] = {
        {"mul overflow", hlq_objer_Double_mul(fromNative(1e300), fromNative(1e300)), kNaNBits},
        {"add overflow", hlq_objer_Double_add(fromNative(1.7e308), fromNative(1.7e308)), kNaNBits},
        {"negative overflow", hlq_objer_Double_mul(fromNative(-1e300), fromNative(1e300)), kNaNBits | kMinusZero},
        {"div overflow", hlq_objer_Double_div(fromNative(1e300), fromNative(1e-300)), kNaNBits},
        {"mul underflow", hlq_objer_Double_mul(fromNative(1e-300), fromNative(-1e-300)), 0},
        {"div underflow", hlq_objer_Double_div(fromNative(1e-300), fromNative(1e300)), 0},
        {"sub underflow",
         hlq_objer_Double_sub(fromNative(std::ldexp(1.0, -1022)),
                              fromNative(std::ldexp(1.0, -1022) * (1 - std::ldexp(1.0, -40)))),
         0},
        {"div by zero", hlq_objer_Double_div(fromNative(3.0), fromNative(0.0)), kPlusInf},
        {"zero by zero", hlq_objer_Double_div(fromNative(-0.0), fromNative(0.0)), kMinusInf},
        {"infinite dividend", hlq_objer_Double_div(fromNative(-INFINITY), fromNative(2.0)), kMinusInf},
        {"infinite divisor", hlq_objer_Double_div(fromNative(2.0), fromNative(INFINITY)), 0},
        {"infinite addend", hlq_objer_Double_add(fromNative(INFINITY), fromNative(2.0)), kPlusInf},
        {"infinite factor", hlq_objer_Double_mul(fromNative(INFINITY), fromNative(-2.0)), kMinusInf},
        {"nan factor", hlq_objer_Double_mul(hlq_objer_Double_fromBits(kNaNBits), fromNative(2.0)), kNaNBits},
        {"zero minus b", hlq_objer_Double_sub(fromNative(0.0), fromNative(2.5)), bitsOf(-2.5)},
        {"mul2 up", hlq_objer_Double_mul2(fromNative(3.0), 4), bitsOf(48.0)},
        {"mul2 down", hlq_objer_Double_mul2(fromNative(3.0), -1), bitsOf(1.5)},
        {"mul2 overflow", hlq_objer_Double_mul2(fromNative(-1e300), 100), kNaNBits | kMinusZero},
        {"mul2 underflow", hlq_objer_Double_mul2(fromNative(1e-300), -100), 0},
        {"mul2 keeps zero", hlq_objer_Double_mul2(fromNative(0.0), 5), 0},
        {"sqrt 4", hlq_objer_Double_sqrt(fromNative(4.0)), bitsOf(2.0)},
        {"sqrt 0", hlq_objer_Double_sqrt(fromNative(0.0)), 0},
        {"sqrt -1", hlq_objer_Double_sqrt(fromNative(-1.0)), kMinusInf},
        {"exp 711", hlq_objer_Double_exp(fromNative(711.0)), kNaNBits},
        {"exp -709", hlq_objer_Double_exp(fromNative(-709.0)), 0},
        {"pow of zero", hlq_objer_Double_pow(fromNative(0.0), fromNative(2.0)), 0},
        {"log of zero", hlq_objer_Double_log(fromNative(0.0)), kMinusInf},
        {"log of negative", hlq_objer_Double_log(fromNative(-2.0)), kNaNBits},
    };
    // Every result was computed while the table was initialised. The loop only compares bit
    // patterns.
    for (const Case& c : cases) EXPECT_EQ(hlq_objer_Double_bits(c.got), c.expected) << c.what;
}

// Normal operands over a wide exponent range, with random signs.
double randomNormal(std::mt19937_64& rng) {
    // Exponents stay within 2^-200 to 2^201, so sums, products and quotients of two such values
    // never overflow or underflow.
    std::uniform_int_distribution<int> exponent(-200, 200);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    double v = std::ldexp(mantissa(rng), exponent(rng));
    return (rng() & 1) ? -v : v;
}

TEST(ObjerDoubleTest, StaysCloseToNativeDoubles) {
    // The fixed seed makes every run test the same 20000 pairs.
    std::mt19937_64 rng(12345);
    double worstAdd = 0, worstMul = 0, worstDiv = 0;
    for (int i = 0; i < 20000; ++i) {
        double a = randomNormal(rng);
        // Often a near neighbour of a, so that differences cancel.
        double b = (i % 3 == 0) ? a * (1 + std::ldexp(static_cast<double>(rng() % 1000), -40)) : randomNormal(rng);
        // This is the relative error, except that a zero reference falls back to the absolute
        // magnitude of the result.
        auto rel = [](double got, double want) {
            return want == 0 ? std::fabs(got) : std::fabs(got - want) / std::fabs(want);
        };
        worstAdd = std::max(worstAdd, rel(toNative(hlq_objer_Double_add(fromNative(a), fromNative(b))), a + b));
        worstAdd = std::max(worstAdd, rel(toNative(hlq_objer_Double_sub(fromNative(a), fromNative(b))), a - b));
        worstMul = std::max(worstMul, rel(toNative(hlq_objer_Double_mul(fromNative(a), fromNative(b))), a * b));
        worstDiv = std::max(worstDiv, rel(toNative(hlq_objer_Double_div(fromNative(a), fromNative(b))), a / b));
    }
    // Add and sub must stay within 1e-15 relative error. Mul and div are allowed 1e-9.
    EXPECT_LE(worstAdd, 1e-15);
    EXPECT_LE(worstMul, 1e-9);
    EXPECT_LE(worstDiv, 1e-9);
}

TEST(ObjerDoubleTest, FunctionsFollowTheHostLibrary) {
    // exp sums its series through a^7 on a reduced argument in [0, 1], so it
    // (and log and pow, which go through it) is good to a few 1e-5; sqrt and
    // the cosine series through a^12 are far closer.
    const double kSeries = 5e-5, kClose = 1e-7;
    struct Case {
        const char* what;
        double got;
        double want;
        double tolerance;
    } cases[] = {
        {"sqrt 2", toNative(hlq_objer_Double_sqrt(fromNative(2.0))), std::sqrt(2.0), kClose},
        {"sqrt 1e10", toNative(hlq_objer_Double_sqrt(fromNative(1e10))), 1e5, kClose},
        {"sqrt 0.3", toNative(hlq_objer_Double_sqrt(fromNative(0.3))), std::sqrt(0.3), kClose},
        {"exp 1", toNative(hlq_objer_Double_exp(fromNative(1.0))), std::exp(1.0), kSeries},
        {"exp 0.5", toNative(hlq_objer_Double_exp(fromNative(0.5))), std::exp(0.5), kSeries},
        {"exp -3.25", toNative(hlq_objer_Double_exp(fromNative(-3.25))), std::exp(-3.25), kSeries},
        {"exp 20.7", toNative(hlq_objer_Double_exp(fromNative(20.7))), std::exp(20.7), kSeries},
        {"log 10", toNative(hlq_objer_Double_log(fromNative(10.0))), std::log(10.0), kSeries},
        {"log 0.01", toNative(hlq_objer_Double_log(fromNative(0.01))), std::log(0.01), kSeries},
        {"pow 2^0.5", toNative(hlq_objer_Double_pow(fromNative(2.0), fromNative(0.5))), std::sqrt(2.0), kSeries},
        {"pow 3^4", toNative(hlq_objer_Double_pow(fromNative(3.0), fromNative(4.0))), 81.0, kSeries},
        {"cos 0", toNative(hlq_objer_Double_cos(fromNative(0.0))), 1.0, kClose},
        {"cos 1", toNative(hlq_objer_Double_cos(fromNative(1.0))), std::cos(1.0), kClose},
        {"cos 2.5", toNative(hlq_objer_Double_cos(fromNative(2.5))), std::cos(2.5), kClose},
        {"cos -4", toNative(hlq_objer_Double_cos(fromNative(-4.0))), std::cos(-4.0), kClose},
        {"cos 5.9", toNative(hlq_objer_Double_cos(fromNative(5.9))), std::cos(5.9), kClose},
        {"cos 1000", toNative(hlq_objer_Double_cos(fromNative(1000.0))), std::cos(1000.0), kClose},
        {"sin 0.3", toNative(hlq_objer_Double_sin(fromNative(0.3))), std::sin(0.3), kClose},
        {"sin -2", toNative(hlq_objer_Double_sin(fromNative(-2.0))), std::sin(-2.0), kClose},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.got, c.want, c.tolerance * std::max(1.0, std::fabs(c.want))) << c.what;
    }
    // Huge arguments are treated as 0.
    EXPECT_EQ(toNative(hlq_objer_Double_cos(fromNative(1e20))), 1.0);
}

}  // namespace
