// The numbered clip properties on a real player: positions in twips and
// their limits, read-only and unknown numbers, quality, visibility, alpha,
// renaming, and the properties scripts only write.
#include <gtest/gtest.h>

#include <string>

#include "player/script/clip_property_names.h"
#include "tests/core/variable_player_fixture.h"

namespace {

using vartest::VariablesTest;

class ClipProperties : public VariablesTest {
 protected:
  // The sprite gets three frames and sits at 100 by 60 pixels, given to the tag in twips. The
  // frame, name and position tests below read these exact values back, so changing the movie here
  // changes what they expect.
  void SetUp() override {
    swftest::Movie movie(7);
    swftest::Sprite& s = movie.DefineSprite(1);
    s.ShowFrame();
    s.ShowFrame();
    s.ShowFrame();
    movie.PlaceObject2(1, 1).SetName("clip").At(100 * swftest::kTwips, 60 * swftest::kTwips);
    movie.ShowFrame();
    Open(movie);
    clip = Child(root(), "clip");
    ASSERT_NE(clip, nullptr);
  }
  // An undefined value becomes the marker "<undefined>", which sets it apart from a property whose
  // text is empty. The text is copied into out before the value is released.
  std::string Read(int index) {
    AsValue v = AsValue::Undefined();
    player.GetClipProperty(clip, index, &v);
    std::string out = v.GetType() == AsValue::kTypeUndefined ? "<undefined>" : AsText(&v);
    v.Release(player.ScriptAllocator());
    return out;
  }
  // The number is given as a magnitude and then negated as a whole: -3.7 is whole 3, a fraction of
  // about 0.7 times 2^32, and negative set.
  bool WriteNumber(int index, int64_t whole, uint32_t fraction = 0, bool negative = false) {
    FixedNumber n(whole, fraction);
    if (negative) n.Negate();
    return player.SetClipPropertyNumber(clip, index, n);
  }
  bool WriteText(int index, const char* text) {
    return player.SetClipPropertyText(clip, index, text);
  }
  Timeline* clip = nullptr;
};

TEST_F(ClipProperties, PositionsAreTwipsAndHugeValuesGoToZero) {
  EXPECT_EQ(Read(kClipPropertyX), "100");
  EXPECT_EQ(Read(kClipPropertyY), "60");
  // A pixel is 20 twips, so 12.5 gives 250 and 107374182 gives 2147483640, 7 below the largest
  // int32. The fractions of 3.7 and 3.65 are rounded up in their last bit. One bit lower, the
  // products would fall just short of 74 and 73, and truncation would lose a twip.
  struct Case {
    const char* name;
    int64_t whole;
    uint32_t fraction;
    bool negative;
    int32_t twips;
  } cases[] = {
      {"12.5", 12, 0x80000000u, false, 250},
      {"-3.7 truncates towards zero", 3, 0xB3333334u, true, -74},
      {"-3.65 too", 3, 0xA6666667u, true, -73},
      {"1e10 passes 2^31 twips", 10000000000LL, 0, false, 0},
      {"107374182 is the last that fits", 107374182, 0, false, 2147483640},
      {"-1e10", 10000000000LL, 0, true, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Each case starts from 77 pixels, which is 1540 twips. A huge value that was ignored would
    // leave 1540 behind, so a result of 0 proves that the write itself stored 0.
    WriteNumber(kClipPropertyX, 77);
    WriteNumber(kClipPropertyX, k.whole, k.fraction, k.negative);
    EXPECT_EQ(clip->own_instance->matrix.tx, k.twips);
  }
  EXPECT_NE(clip->own_instance->flags & CharacterInstance::kScriptControlled, 0)
      << "a script moved it";
  // The same through a variable store.
  AsValue huge = AsValue::Undefined();
  huge.SetNumber(player.ScriptAllocator(), FixedNumber(int64_t{10000000000LL}));
  // A nonzero position first, for the same reason as in the loop: only a store that really happens
  // can bring ty to 0.
  WriteNumber(kClipPropertyY, 5);
  ASSERT_TRUE(player.SetVariable(root(), Name("clip._y"), &huge, 0, true));
  EXPECT_EQ(clip->own_instance->matrix.ty, 0);
  EXPECT_FALSE(WriteText(kClipPropertyX, "not a number")) << "NaN is ignored";
  ReleaseNames();
}

TEST_F(ClipProperties, IndexesFrom22ReadUndefined) {
  struct Case {
    int index;
    bool defined;
  } cases[] = {{kClipPropertyX, true},         {kClipPropertyYMouse, true},
               {kClipPropertyForceFrameRate, false}, {23, false},
               {1000, false},                  {-1, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.index);
    EXPECT_EQ(Read(k.index) != "<undefined>", k.defined);
  }
  // The text getter is a separate way in and signals an unreadable number with a null pointer
  // instead of an undefined value.
  EXPECT_EQ(player.GetClipPropertyText(clip, 22), nullptr);
}

TEST_F(ClipProperties, HighQualityAboveOneAndAHalfIsBest) {
  struct Case {
    const char* name;
    int64_t whole;
    uint32_t fraction;
    const char* quality;
    const char* high;
  } cases[] = {
      {"2", 2, 0, "BEST", "2"},
      {"1.6", 1, 0x9999999Au, "BEST", "2"},
      {"1.5", 1, 0x80000000u, "HIGH", "1"},
      {"1", 1, 0, "HIGH", "1"},
      {"0", 0, 0, "LOW", "0"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // One write is checked through both properties, since they show the same setting. The limit is
    // strict: exactly 1.5 still reads HIGH and 1, while 1.6 reads BEST and 2.
    WriteNumber(kClipPropertyHighQuality, k.whole, k.fraction);
    EXPECT_EQ(Read(kClipPropertyQuality), k.quality);
    EXPECT_EQ(Read(kClipPropertyHighQuality), k.high);
  }
  EXPECT_TRUE(WriteText(kClipPropertyQuality, "medium"));
  EXPECT_EQ(Read(kClipPropertyQuality), "MEDIUM");
  // MEDIUM has no number of its own and reads as 0, just as LOW does.
  EXPECT_EQ(Read(kClipPropertyHighQuality), "0");
  EXPECT_FALSE(WriteText(kClipPropertyQuality, "best")) << "only LOW, MEDIUM and HIGH are set";
  // The refused text leaves the earlier setting in place. BEST is reached above only by writing a
  // number.
  EXPECT_EQ(Read(kClipPropertyQuality), "MEDIUM");
}

TEST_F(ClipProperties, FramesNamesAndPathsRead) {
  EXPECT_EQ(Read(kClipPropertyCurrentFrame), "1");
  EXPECT_EQ(Read(kClipPropertyTotalFrames), "3");
  EXPECT_EQ(Read(kClipPropertyFramesLoaded), "3");
  EXPECT_EQ(Read(kClipPropertyName), "clip");
  EXPECT_EQ(Read(kClipPropertyTarget), "/clip");
  EXPECT_EQ(Read(kClipPropertyDropTarget), "<undefined>") << "no mouse";
  EXPECT_EQ(Read(kClipPropertySoundBufTime), "5");
  EXPECT_FALSE(WriteNumber(kClipPropertyCurrentFrame, 2)) << "read-only";
  // The fraction is just under 0.9, so 7.9 is written and 7 is read back: the part after the point
  // is dropped, not rounded.
  EXPECT_TRUE(WriteNumber(kClipPropertySoundBufTime, 7, 0xE6666666u));
  EXPECT_EQ(Read(kClipPropertySoundBufTime), "7");
}

TEST_F(ClipProperties, VisibilityAndAlpha) {
  EXPECT_EQ(Read(kClipPropertyVisible), "true");
  EXPECT_TRUE(WriteNumber(kClipPropertyVisible, 0));
  EXPECT_EQ(clip->own_instance->flags & CharacterInstance::kVisible, 0);
  EXPECT_EQ(Read(kClipPropertyVisible), "false");
  EXPECT_TRUE(WriteNumber(kClipPropertyAlpha, 50));
  // Alpha is written in percent and held with 256 as the whole, so 50 becomes 50 * 256 / 100 = 128
  // and reads back as 50.
  EXPECT_EQ(clip->own_instance->cxform.alpha_multiplier, 128);
  EXPECT_EQ(Read(kClipPropertyAlpha), "50");
}

TEST_F(ClipProperties, RenamingMovesTheClipToItsNewName) {
  EXPECT_TRUE(WriteText(kClipPropertyName, "renamed"));
  // The same pointer must come back, so renaming keeps the clip and does not build another. The
  // old name has to stop working as well, and the target path follows the new name.
  EXPECT_EQ(Child(root(), "renamed"), clip);
  EXPECT_EQ(player.FindTargetFrom(root(), "renamed"), clip);
  EXPECT_EQ(player.FindTargetFrom(root(), "clip"), nullptr);
  EXPECT_EQ(Read(kClipPropertyTarget), "/renamed");
}

TEST_F(ClipProperties, ForceFrameRateIsWrittenOnly) {
  EXPECT_FALSE(player.frame_clock().catch_up_mode());
  EXPECT_TRUE(WriteText(kClipPropertyForceFrameRate, "TRUE"));
  EXPECT_TRUE(player.frame_clock().catch_up_mode());
  // The mode is on at this point, so the check after it can tell an ignored text from one that was
  // taken as false.
  EXPECT_FALSE(WriteText(kClipPropertyForceFrameRate, "yes")) << "only true and false";
  EXPECT_TRUE(player.frame_clock().catch_up_mode());
  EXPECT_TRUE(WriteText(kClipPropertyForceFrameRate, "false"));
  EXPECT_FALSE(player.frame_clock().catch_up_mode());
  EXPECT_EQ(Read(kClipPropertyForceFrameRate), "<undefined>");
}

TEST_F(ClipProperties, NamesWithAnUnderscoreFindTheirNumber) {
  EXPECT_EQ(player.PropertyIndexForName("_x"), kClipPropertyX);
  EXPECT_EQ(player.PropertyIndexForName("_ALPHA"), kClipPropertyAlpha);
  EXPECT_EQ(player.PropertyIndexForName("alpha"), -1);
  EXPECT_EQ(player.PropertyIndexForName("_forceframerate"), kClipPropertyForceFrameRate);
  EXPECT_EQ(player.PropertyIndexForName("_nothing"), -1);
}

}  // namespace
