#include "engine/core/det_math.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// pi/2 split into two 33-bit parts and a rest, so that k x part is exact for |k| < 2^20.
constexpr double kPio2Part1 = 0x1.921fb544p+0;
constexpr double kPio2Part2 = 0x1.0b4611a6p-34;
constexpr double kPio2Part3 = 0x1.3198a2e037073p-69;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kPi = 0x1.921fb54442d18p+1;
constexpr double kPiLo = 0x1.1a62633145c07p-53;
constexpr double kPio2 = 0x1.921fb54442d18p+0;
constexpr double kPio2Lo = 0x1.1a62633145c07p-54;
constexpr double kPio4 = 0x1.921fb54442d18p-1;
constexpr double kPio4Lo = 0x1.1a62633145c07p-55;
constexpr double kTanPi8 = 0.41421356237309503;  // tan(pi/8), where the second reduction of atan starts

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// 1/n! with alternating signs, from the compiler's correctly rounded constant divisions.
constexpr double InvFact(int n) {
    double f = 1.0;
    for (int i = 2; i <= n; ++i) f *= i;
    return 1.0 / f;
}

// sin r for |r| <= pi/4 + a little: r + r^3 (-1/3! + r^2 (1/5! - ...)) up to r^23.
double KernelSin(double r) {
    double z = r * r;
    double p = -InvFact(23);
    p = InvFact(21) + z * p;
    p = -InvFact(19) + z * p;
    p = InvFact(17) + z * p;
    p = -InvFact(15) + z * p;
    p = InvFact(13) + z * p;
    p = -InvFact(11) + z * p;
    p = InvFact(9) + z * p;
    p = -InvFact(7) + z * p;
    p = InvFact(5) + z * p;
    p = -InvFact(3) + z * p;
    return r + (r * z) * p;
}

// cos r for |r| <= pi/4 + a little: 1 - r^2/2 + r^4 (1/4! - r^2 (1/6! ...)) up to r^24.
double KernelCos(double r) {
    double z = r * r;
    double p = InvFact(24);
    p = -InvFact(22) + z * p;
    p = InvFact(20) + z * p;
    p = -InvFact(18) + z * p;
    p = InvFact(16) + z * p;
    p = -InvFact(14) + z * p;
    p = InvFact(12) + z * p;
    p = -InvFact(10) + z * p;
    p = InvFact(8) + z * p;
    p = -InvFact(6) + z * p;
    p = InvFact(4) + z * p;
    return (1.0 - 0.5 * z) + (z * z) * p;
}

// x = k pi/2 + r with |r| <= pi/4 (a hair more through rounding); answers k mod 4.
int Reduce(double x, double* r) {
    if (std::fabs(x) <= kPio4) {
        *r = x;
        return 0;
    }
    double kd = x * kTwoOverPi;
    int64_t k = static_cast<int64_t>(kd >= 0 ? kd + 0.5 : kd - 0.5);
    double fk = static_cast<double>(k);
    *r = ((x - fk * kPio2Part1) - fk * kPio2Part2) - fk * kPio2Part3;
    return static_cast<int>(k & 3);
}

bool Huge(double x) { return std::isnan(x) || std::isinf(x) || std::fabs(x) > 0x1p62; }

// atan t for |t| <= tan(pi/8): the alternating series up to t^49.
double KernelAtan(double t) {
    double z = t * t;
    double p = 0.0;
    for (int n = 24; n >= 1; --n) {
        double c = 1.0 / (2 * n + 1);
        p = ((n & 1) ? -c : c) + z * p;
    }
    return t + (t * z) * p;
}

}  // namespace

double DetSin(double x) {
    if (Huge(x)) return kNaN;
    double r;
    switch (Reduce(x, &r)) {
    case 0: return KernelSin(r);
    case 1: return KernelCos(r);
    case 2: return -KernelSin(r);
    default: return -KernelCos(r);
    }
}

double DetCos(double x) {
    if (Huge(x)) return kNaN;
    double r;
    switch (Reduce(x, &r)) {
    case 0: return KernelCos(r);
    case 1: return -KernelSin(r);
    case 2: return -KernelCos(r);
    default: return KernelSin(r);
    }
}

double DetTan(double x) {
    if (Huge(x)) return kNaN;
    double r;
    int k = Reduce(x, &r);
    double s = KernelSin(r);
    double c = KernelCos(r);
    return (k & 1) ? -c / s : s / c;
}

double DetAtan(double x) {
    if (std::isnan(x)) return x;
    bool negative = x < 0;
    double a = negative ? -x : x;
    double result;
    if (a > 1.0) {
        // atan a = pi/2 - atan(1/a)
        double t = 1.0 / a;
        double base = t > kTanPi8 ? kPio4 + (kPio4Lo + KernelAtan((t - 1.0) / (t + 1.0))) : KernelAtan(t);
        result = kPio2 - (base - kPio2Lo);
    } else if (a > kTanPi8) {
        // atan a = pi/4 + atan((a - 1) / (a + 1))
        result = kPio4 + (kPio4Lo + KernelAtan((a - 1.0) / (a + 1.0)));
    } else {
        result = KernelAtan(a);
    }
    return negative ? -result : result;
}

double DetAtan2(double y, double x) {
    if (std::isnan(x) || std::isnan(y)) return kNaN;
    bool yNeg = std::signbit(y);
    double sign = yNeg ? -1.0 : 1.0;
    if (y == 0.0) {
        if (std::signbit(x)) return sign * kPi;
        return y;
    }
    if (x == 0.0) return sign * kPio2;
    if (std::isinf(x)) {
        if (std::isinf(y)) return sign * (x > 0 ? kPio4 : 3.0 * kPio4);
        return x > 0 ? sign * 0.0 : sign * kPi;
    }
    if (std::isinf(y)) return sign * kPio2;
    double a = DetAtan(y / x);
    if (x > 0) return a;
    // x < 0: the angle lies in the second or third quadrant.
    return yNeg ? (a - kPiLo) - kPi : (a + kPiLo) + kPi;
}

double DetSqrt(double x) {
    if (std::isnan(x) || x < 0) return kNaN;
    if (x == 0.0 || std::isinf(x)) return x;
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    int scaleDown = 0;
    if ((bits >> 52) == 0) {
        // Subnormal: scale into the normal range first (2^54 is exact), then take 2^27 back.
        x *= 0x1p54;
        std::memcpy(&bits, &x, sizeof bits);
        scaleDown = 27;
    }
    int e = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
    // m in [1, 4) with an even exponent left over.
    uint64_t mantBits = (bits & 0x000FFFFFFFFFFFFFull) | (uint64_t{1023} << 52);
    double m;
    std::memcpy(&m, &mantBits, sizeof m);
    if (e & 1) {
        m *= 2.0;
        e -= 1;
    }
    double y = 0.5 * (m + 1.0);  // at most 25 % high; six steps reach full precision
    for (int i = 0; i < 6; ++i) y = 0.5 * (y + m / y);
    int half = e / 2 - scaleDown;
    uint64_t scaleBits = static_cast<uint64_t>(half + 1023) << 52;
    double scale;
    std::memcpy(&scale, &scaleBits, sizeof scale);
    return y * scale;
}

double DetAsin(double x) {
    if (std::isnan(x) || x < -1.0 || x > 1.0) return kNaN;
    return DetAtan2(x, DetSqrt((1.0 - x) * (1.0 + x)));
}

double DetAcos(double x) {
    if (std::isnan(x) || x < -1.0 || x > 1.0) return kNaN;
    return DetAtan2(DetSqrt((1.0 - x) * (1.0 + x)), x);
}

namespace {

// sin(d degrees) x 2^30, rounded to nearest, for d = 0..90.
constexpr int32_t kSinQuarter[91] = {
    0, 18739379, 37473049, 56195305, 74900443, 93582766,
    112236583, 130856211, 149435979, 167970228, 186453311, 204879599,
    223243478, 241539355, 259761657, 277904834, 295963357, 313931728,
    331804471, 349576144, 367241333, 384794656, 402230767, 419544355,
    436730145, 453782903, 470697435, 487468587, 504091252, 520560366,
    536870912, 553017922, 568996477, 584801711, 600428808, 615873009,
    631129609, 646193961, 661061475, 675727625, 690187940, 704438018,
    718473518, 732290163, 745883746, 759250125, 772385229, 785285058,
    797945680, 810363241, 822533958, 834454122, 846120104, 857528349,
    868675383, 879557810, 890172315, 900515665, 910584710, 920376381,
    929887697, 939115760, 948057759, 956710970, 965072759, 973140576,
    980911966, 988384560, 995556083, 1002424350, 1008987269, 1015242840,
    1021189159, 1026824413, 1032146887, 1037154959, 1041847103, 1046221891,
    1050277989, 1054014162, 1057429273, 1060522280, 1063292242, 1065738315,
    1067859754, 1069655912, 1071126243, 1072270298, 1073087729, 1073578288,
    1073741824,
};

}  // namespace

int32_t SinDegFixed(int32_t degrees) {
    int32_t d = degrees % 360;
    if (d < 0) d += 360;
    if (d <= 90) return kSinQuarter[d];
    if (d <= 180) return kSinQuarter[180 - d];
    if (d <= 270) return -kSinQuarter[d - 180];
    return -kSinQuarter[360 - d];
}

int32_t CosDegFixed(int32_t degrees) { return SinDegFixed(static_cast<int32_t>((static_cast<int64_t>(degrees) + 90) % 360)); }

int64_t ScaleSinDeg(int64_t length, int32_t degrees) { return length * SinDegFixed(degrees) / kTrigOne; }
int64_t ScaleCosDeg(int64_t length, int32_t degrees) { return length * CosDegFixed(degrees) / kTrigOne; }
