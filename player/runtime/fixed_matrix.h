// The 2-D affine matrix of the display list: a, b, c, d are 16.16 factors and
// tx, ty twips. A point (x, y) maps to (a*x + c*y + tx, b*x + d*y + ty).
// Each product is FixedMul (rounded, not saturated) and sums wrap at 32 bits,
// except in MatrixTransformPointChecked.
#ifndef PLAYER_RUNTIME_FIXED_MATRIX_H_
#define PLAYER_RUNTIME_FIXED_MATRIX_H_

#include <cstdint>

#include "player/runtime/int_rect.h"
#include "player/runtime/point_math.h"

struct FixedMatrix {
  int32_t a;
  int32_t b;
  int32_t c;
  int32_t d;
  int32_t tx;
  int32_t ty;

  void SetIdentity();
  // -16 <= b, c <= 16 (units of 2^-16), a >= 1 and d >= 1.
  bool IsAxisAligned() const;
};

static_assert(sizeof(FixedMatrix) == 24, "six 32-bit fields");

void MatrixFromTranslation(int32_t tx, int32_t ty, FixedMatrix* out);
void MatrixFromScale(int32_t sx, int32_t sy, FixedMatrix* out);
// Rotation by a 16.16 angle in degrees.
void MatrixFromRotation(int32_t angle, FixedMatrix* out);
// The same rotation keeping (cx, cy) in place.
void MatrixFromRotationAbout(int32_t angle, int32_t cx, int32_t cy, FixedMatrix* out);
bool MatrixNearlyEqual(const FixedMatrix& m1, const FixedMatrix& m2, int32_t tolerance);
bool MatrixLinearNearlyEqual(const FixedMatrix& m1, const FixedMatrix& m2, int32_t tolerance);
// out = m1 followed by m2. out may be m1 or m2.
void MatrixConcat(const FixedMatrix& m1, const FixedMatrix& m2, FixedMatrix* out);
void MatrixTransformPoint(const FixedMatrix& m, const IntPoint& p, IntPoint* out);
void MatrixTransformVector(const FixedMatrix& m, const IntPoint& p, IntPoint* out);
// The affine map with saturating steps; true when a step saturated (the
// output then holds the values reached so far).
bool MatrixTransformPointChecked(const FixedMatrix& m, const IntPoint& p, IntPoint* out);
// Bounding box of the mapped rectangle; empty for a missing or empty one.
void MatrixTransformRect(const FixedMatrix& m, const IntRect* rect, IntRect* out);
void MatrixScale(const FixedMatrix& m, int32_t factor, FixedMatrix* out);
void MatrixInvert(const FixedMatrix& m, FixedMatrix* out);
// Scale and translation mapping one rectangle onto another.
void MatrixMapRect(const IntRect& from, const IntRect& to, FixedMatrix* out);
void MatrixDecompose(const FixedMatrix& m, int32_t* scale_x, int32_t* scale_y, int32_t* angle);
// The width of a line seen through the matrix; extra (optional) receives
// the 15-bit spread between the two axes.
int32_t MatrixTransformLineWidth(const FixedMatrix& m, int32_t width, uint16_t* extra);
// Each field m1 + t * (m2 - m1), t a 16.16 ratio.
void MatrixLerp(const FixedMatrix& m1, const FixedMatrix& m2, int32_t t, FixedMatrix* out);

#endif  // PLAYER_RUNTIME_FIXED_MATRIX_H_
