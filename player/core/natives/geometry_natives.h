// What the Color, ColorTransform and Transform tables (700, 1105, 1106)
// share with the MovieClip and BitmapData tables: the native record of a
// ColorTransform object, its conversion to an instance's CxForm, and the
// builders that make script objects of the geometry classes from engine
// values.
#ifndef PLAYER_CORE_GEOMETRY_NATIVES_H_
#define PLAYER_CORE_GEOMETRY_NATIVES_H_

#include <cstdint>

#include "player/display/cx_form.h"
#include "player/runtime/fixed_matrix.h"
#include "player/runtime/fixed_number.h"

struct AsNativeCall;

// The native data of a ColorTransform object (kind 32): 16.16 values in
// this order. Identity: multipliers 0x10000, offsets 0.
struct ColorTransformData {
  int32_t red_multiplier;
  int32_t red_offset;
  int32_t green_multiplier;
  int32_t green_offset;
  int32_t blue_multiplier;
  int32_t blue_offset;
  int32_t alpha_multiplier;
  int32_t alpha_offset;

  void SetIdentity();
};
static_assert(sizeof(ColorTransformData) == 32, "eight 16.16 values");

// Multipliers to 8.8 (arithmetic shift), offsets to their floor, each cut
// to 16 bits; the flag word recomputed.
CxForm CxFormFromColorTransform(const ColorTransformData& data);

// Each builder constructs the class of its path ("vorla.geom.Matrix",
// "vorla.geom.ColorTransform", "vorla.geom.Rectangle") as seen from the
// calling timeline and stores the new object in the call's result; the
// result stays undefined when the path names no object.
void MatrixBuilder(AsNativeCall* call, const FixedMatrix& matrix);
void ColorTransformBuilder(AsNativeCall* call, const CxForm& cxform);
// The values are rounded in place first.
void RectangleBuilder(AsNativeCall* call, FixedNumber* x, FixedNumber* y, FixedNumber* w,
                      FixedNumber* h);

#endif  // PLAYER_CORE_GEOMETRY_NATIVES_H_
