// The conversion of a ColorTransform record into the CxForm of a placed
// object, and the record as GetColorTransform reads it from script values.
#include <gtest/gtest.h>

#include "player/core/native_table_dispatchers.h"
#include "player/core/natives/geometry_natives.h"
#include "tests/core/native_call_fixture.h"

namespace {

TEST(CxFormFromColorTransform, MultipliersShiftAndOffsetsFloor) {
  const struct {
    int32_t multiplier;
    int32_t offset;
    int16_t want_multiplier;
    int16_t want_offset;
  } cases[] = {
      {0x10000, 0, 256, 0},
      {0x8000, 0x18000, 128, 1},           // 0.5 and 1.5
      {0x180ff, -0x8000, 384, -1},         // the low byte goes; -0.5 floors to -1
      {-0x10000, -0xC8000, -256, -13},     // -12.5 floors to -13
      {0x7fffffff, 0x7fff0000, -1, 32767}, // the multiplier cut to 16 bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.multiplier);
    ColorTransformData data;
    data.SetIdentity();
    data.green_multiplier = c.multiplier;
    data.blue_offset = c.offset;
    const CxForm cx = CxFormFromColorTransform(data);
    EXPECT_EQ(cx.green_multiplier, c.want_multiplier);
    EXPECT_EQ(cx.blue_offset, c.want_offset);
    EXPECT_EQ(cx.red_multiplier, 256);
    EXPECT_EQ(cx.alpha_offset, 0);
    uint32_t flags = 0;
    if (c.want_multiplier != 256) flags |= CxForm::kHasMultipliers;
    if (c.want_offset != 0) flags |= CxForm::kHasOffsets;
    EXPECT_EQ(cx.flags, flags);
  }
  ColorTransformData identity;
  identity.SetIdentity();
  EXPECT_TRUE(CxFormFromColorTransform(identity).IsIdentity());
}

class ColorTransformRecords : public movietest::NativeCallTest {};

TEST_F(ColorTransformRecords, OnlyColorTransformObjectsHaveARecord) {
  Play(8);
  AsValue object = AsValue::Undefined();
  ASSERT_NE(object.NewObject(&player(), false), nullptr);
  Keep(object);
  const AsValue undefined = AsValue::Undefined();
  ColorTransformData data;
  EXPECT_FALSE(player().GetColorTransform(&object, &data));
  EXPECT_FALSE(player().GetColorTransform(&undefined, &data));
  // Made by the constructor with eight arguments, in argument order.
  std::vector<AsValue> args = {Num(0.5), Int(2), Int(3), Int(4), Int(5), Int(6), Int(7), Num(-1.25)};
  Call(&ColorTransformProc, 0, object, args, true);
  ASSERT_TRUE(player().GetColorTransform(&object, &data));
  EXPECT_EQ(data.red_multiplier, 0x8000);
  EXPECT_EQ(data.green_multiplier, 0x20000);
  EXPECT_EQ(data.blue_multiplier, 0x30000);
  EXPECT_EQ(data.alpha_multiplier, 0x40000);
  EXPECT_EQ(data.red_offset, 0x50000);
  EXPECT_EQ(data.blue_offset, 0x70000);
  EXPECT_EQ(data.alpha_offset, -0x14000);
  // A second construction on the same object changes nothing; a call
  // without new makes nothing.
  Call(&ColorTransformProc, 0, object, {}, true);
  ASSERT_TRUE(player().GetColorTransform(&object, &data));
  EXPECT_EQ(data.red_multiplier, 0x8000);
  AsValue other = AsValue::Undefined();
  ASSERT_NE(other.NewObject(&player(), false), nullptr);
  Keep(other);
  Call(&ColorTransformProc, 0, other, {}, false);
  EXPECT_FALSE(player().GetColorTransform(&other, &data));
}

}  // namespace
