// det_math.h -- the engine's own trigonometry and square root for synchronised code.
//
// Every computer of a lockstep game must compute the same doubles from the same inputs, and the
// C library's sin, cos, tan and their inverses differ in the last bits between versions and
// systems. These functions use plain double additions, multiplications and divisions only, in a
// fixed order (range reduction, then fixed polynomials by Horner's rule), so with IEEE doubles,
// round-to-nearest and no fused multiply-add (the build passes -ffp-contract=off) they give the
// same bits everywhere. They are accurate to a few units in the last place for arguments up to
// about 2^20 x pi/2; beyond that the range reduction loses accuracy but stays deterministic.
//
// Synchronised game code calls these, never <cmath>'s trigonometry.
#pragma once

#include <cstdint>

double DetSin(double x);
double DetCos(double x);
double DetTan(double x);
double DetAtan(double x);
// The angle of (x, y) in -pi..pi, with the C library's conventions for zeros and infinities.
double DetAtan2(double y, double x);
// Arguments outside -1..1 answer NaN.
double DetAsin(double x);
double DetAcos(double x);
// Square root by fixed Newton steps; within one unit in the last place. Negative answers NaN.
double DetSqrt(double x);

// Integer trigonometry for whole degrees: sin and cos of any whole number of degrees (negative or
// above 360 too) as fixed-point values scaled by 2^30, from a table of the quarter circle; the
// values at 0, 30, 90, 150, 180, 210, 270 and 330 degrees are exact.
constexpr int32_t kTrigOne = 1 << 30;
int32_t SinDegFixed(int32_t degrees);
int32_t CosDegFixed(int32_t degrees);
// length x sin (cos) of the angle, rounded toward zero as the conversion of a double product to an
// integer rounds.
int64_t ScaleSinDeg(int64_t length, int32_t degrees);
int64_t ScaleCosDeg(int64_t length, int32_t degrees);
