#include "engine/core/det_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

// The bit patterns below are the contract: every computer must produce exactly these. The
// C library appears only as a reference for the accuracy bounds.

namespace {

uint64_t Bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Distance in units of the reference's last place.
double Ulps(double got, double want) {
    if (got == want) return 0;
    return std::fabs(got - want) / std::fabs(std::nextafter(want, INFINITY) - want);
}

}  // namespace

TEST(DetMath, SinCosTanGoldenBits) {
    struct Case {
        double x;
        uint64_t sin, cos, tan;
    };
    // cos is checked at the right angles only (0 stands for "not checked" elsewhere).
    const Case cases[] = {
    {0, 0x0000000000000000ull, 0x3ff0000000000000ull, 0x0000000000000000ull},
    {0.5, 0x3fdeaee8744b05f0ull, 0x3fec1528065b7d50ull, 0x3fe17b4f5bf3474aull},
    {1, 0x3feaed548f090ceeull, 0x3fe14a280fb5068cull, 0x3ff8eb245cbee3a5ull},
    {-1, 0xbfeaed548f090ceeull, 0x3fe14a280fb5068cull, 0xbff8eb245cbee3a5ull},
    {2, 0x3fed18f6ead1b445ull, 0xbfdaa22657537205ull, 0xc0017af62e0950f7ull},
    {3.1415899999999999, 0x3ec6428a6aa44cd1ull, 0xbfefffffffff8420ull, 0xbec6428a6aa4a2fdull},
    {10, 0xbfe1689ef5f34f53ull, 0xbfead9ac890c6b1full, 0x3fe4bf5f34be3783ull},
    {-100.25, 0x3fd1bf00980dc35dull, 0x3feebec72ba6b0ecull, 0x3fd278694556d190ull},
    {1000, 0x3fea75cc150a206cull, 0x3fe1ff026793f1bbull, 0x3ff786729f34311bull},
    {100000, 0x3fa24daa9c527e96ull, 0xbfeffac3841b3da8ull, 0xbfa250a9d503313cull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(Bits(DetSin(c.x)), c.sin);
        EXPECT_EQ(Bits(DetCos(c.x)), c.cos);
        EXPECT_EQ(Bits(DetTan(c.x)), c.tan);
    }
}

TEST(DetMath, InverseFunctionsAndSqrtGoldenBits) {
    struct One {
        double x;
        uint64_t want;
    };
    const One atans[] = {
    {0, 0x0000000000000000ull},
    {0.10000000000000001, 0x3fb983e282e2cc4dull},
    {0.5, 0x3fddac670561bb50ull},
    {-0.75, 0xbfe4978fa3269ee1ull},
    {1, 0x3fe921fb54442d18ull},
    {2, 0x3ff1b6e192ebbe44ull},
    {-30, 0xbff8997fbb8b19c0ull},
    {1000000, 0x3ff921fa47d4b30dull},
    };
    for (const One& c : atans) EXPECT_EQ(Bits(DetAtan(c.x)), c.want) << c.x;
    struct Two {
        double x;
        uint64_t asin, acos;
    };
    const Two arcs[] = {
    {0, 0x0000000000000000ull, 0x3ff921fb54442d18ull},
    {0.25, 0x3fd02be9ce0b87cdull, 0x3ff51700e0c14b25ull},
    {-0.5, 0xbfe0c152382d7366ull, 0x4000c152382d7366ull},
    {0.90000000000000002, 0x3ff1ea93705fa172ull, 0x3fdcdd9f8f922e99ull},
    {1, 0x3ff921fb54442d18ull, 0x0000000000000000ull},
    {-1, 0xbff921fb54442d18ull, 0x400921fb54442d18ull},
    };
    for (const Two& c : arcs) {
        EXPECT_EQ(Bits(DetAsin(c.x)), c.asin) << c.x;
        EXPECT_EQ(Bits(DetAcos(c.x)), c.acos) << c.x;
    }
    struct Pair {
        double y, x;
        uint64_t want;
    };
    const Pair angles[] = {
    {1, 1, 0x3fe921fb54442d18ull},
    {1, -1, 0x4002d97c7f3321d2ull},
    {-1, -1, 0xc002d97c7f3321d2ull},
    {-3, 0.5, 0xbff67d8863bc99bdull},
    {0.5, -3, 0x4007cfc1dc00636aull},
    {2, 0, 0x3ff921fb54442d18ull},
    };
    for (const Pair& c : angles) EXPECT_EQ(Bits(DetAtan2(c.y, c.x)), c.want) << c.y << ", " << c.x;
    const One roots[] = {
    {2, 0x3ff6a09e667f3bccull},
    {3, 0x3ffbb67ae8584caaull},
    {0.5, 0x3fe6a09e667f3bccull},
    {9.9999999999999694e-311, 0x1fc1297872d9cbaeull},
    {12345.678, 0x405bc71c5eab9ed8ull},
    {1.0000000000000001e+300, 0x5f138d352e5096afull},
    };
    for (const One& c : roots) EXPECT_EQ(Bits(DetSqrt(c.x)), c.want) << c.x;
}

TEST(DetMath, AccurateToAFewUlpsAgainstTheCLibrary) {
    double worst[8] = {};
    for (int i = -200000; i <= 200000; ++i) {
        double x = i * 0.00185;  // about -370..370
        worst[0] = std::fmax(worst[0], Ulps(DetSin(x), std::sin(x)));
        worst[1] = std::fmax(worst[1], Ulps(DetCos(x), std::cos(x)));
        worst[2] = std::fmax(worst[2], Ulps(DetTan(x), std::tan(x)));
        double t = i * 0.001;
        worst[3] = std::fmax(worst[3], Ulps(DetAtan(t), std::atan(t)));
        double y = 3 * std::sin(i * 0.001), z = 2 * std::cos(i * 0.0007);
        worst[4] = std::fmax(worst[4], Ulps(DetAtan2(y, z), std::atan2(y, z)));
        double u = i / 200000.0;
        worst[5] = std::fmax(worst[5], Ulps(DetAsin(u), std::asin(u)));
        worst[6] = std::fmax(worst[6], Ulps(DetAcos(u), std::acos(u)));
        double q = std::fabs(x) * 7.3 + 1e-300;
        worst[7] = std::fmax(worst[7], Ulps(DetSqrt(q), std::sqrt(q)));
    }
    const char* names[8] = {"sin", "cos", "tan", "atan", "atan2", "asin", "acos", "sqrt"};
    const double bounds[8] = {4, 4, 6, 4, 6, 8, 8, 1};
    for (int k = 0; k < 8; ++k) EXPECT_LE(worst[k], bounds[k]) << names[k];
}

TEST(DetMath, EdgesAndSpecialValues) {
    EXPECT_TRUE(std::isnan(DetSin(INFINITY)));
    EXPECT_TRUE(std::isnan(DetCos(NAN)));
    EXPECT_TRUE(std::isnan(DetAsin(1.0000001)));
    EXPECT_TRUE(std::isnan(DetAcos(-2)));
    EXPECT_TRUE(std::isnan(DetSqrt(-1)));
    EXPECT_EQ(DetSqrt(0.0), 0.0);
    EXPECT_EQ(DetSqrt(INFINITY), INFINITY);
    EXPECT_EQ(DetAtan(INFINITY), DetAtan2(1, 0));
    EXPECT_EQ(DetAtan2(0.0, -1.0), DetAtan2(1e-300, -1.0));  // pi
    EXPECT_TRUE(std::signbit(DetAtan2(-0.0, 1.0)));
    EXPECT_EQ(DetAtan2(-1.0, 0.0), -DetAtan2(1.0, 0.0));
    // Exact squares stay exact.
    for (double v : {1.0, 4.0, 9.0, 1024.0, 65536.0 * 65536.0}) EXPECT_EQ(DetSqrt(v) * DetSqrt(v), v);
}

// The integer form of the path code's old product: length x DetSin(degrees x pi / 180) rounded
// toward zero. Wherever the double product is not within a hair of a whole number (where the old
// rounding hung on the last bits), both give the same step, for every degree and a range of lengths.
TEST(DetMath, WholeDegreeTrigMatchesTheDoubleProduct) {
    const double rad = 0.017453292519444445;
    int compared = 0;
    for (int64_t length : {1, 7, 16, 45, 100, 333, 1000, 4096, 65535}) {
        for (int32_t d = 0; d < 360; ++d) {
            const double s = static_cast<double>(length) * DetSin(d * rad);
            const double c = static_cast<double>(length) * DetCos(d * rad);
            if (std::fabs(s - std::round(s)) > 1e-6) {
                EXPECT_EQ(ScaleSinDeg(length, d), static_cast<int64_t>(s)) << length << " sin " << d;
                ++compared;
            }
            if (std::fabs(c - std::round(c)) > 1e-6) {
                EXPECT_EQ(ScaleCosDeg(length, d), static_cast<int64_t>(c)) << length << " cos " << d;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 5000);
}

TEST(DetMath, WholeDegreeTrigExactValuesAndPeriods) {
    struct Case {
        int32_t degrees;
        int32_t sin, cos;
    };
    // cos is checked at the right angles only (0 stands for "not checked" elsewhere).
    const Case cases[] = {
        {0, 0, kTrigOne},           {30, kTrigOne / 2, 0},     {90, kTrigOne, 0},   {150, kTrigOne / 2, 0},
        {180, 0, -kTrigOne},        {210, -kTrigOne / 2, 0},   {270, -kTrigOne, 0}, {330, -kTrigOne / 2, 0},
        {360, 0, kTrigOne},         {-90, -kTrigOne, 0},       {450, kTrigOne, 0},  {-720, 0, kTrigOne},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SinDegFixed(c.degrees), c.sin) << c.degrees;
        if (c.degrees % 90 == 0) {
            EXPECT_EQ(CosDegFixed(c.degrees), c.cos) << c.degrees;
        }
    }
    // cos(60) = sin(150) exactly; the two are shifted copies of one table for any angle.
    EXPECT_EQ(CosDegFixed(60), kTrigOne / 2);
    for (int32_t d = -400; d <= 400; d += 7) EXPECT_EQ(CosDegFixed(d), SinDegFixed(d + 90)) << d;
    // Negative products round toward zero, as the conversion of a double does.
    EXPECT_EQ(ScaleSinDeg(3, 210), -1);
    EXPECT_EQ(ScaleSinDeg(1, 270), -1);
    EXPECT_EQ(ScaleCosDeg(1000, 180), -1000);
}
