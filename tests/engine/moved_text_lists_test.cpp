// A text field that only moves keeps its glyph lists and shifts them: each
// frame of a field moved by whole pixels, by fractions of a pixel, down,
// partly off the display and back, at every quality, is pixel for pixel the
// frame drawn from lists built again; and a whole-pixel move reuses the
// lists rather than building new ones.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "player/core/core_player.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/display/display_text_field.h"
#include "player/text/edit_text.h"
#include "tests/engine/text_screen_movie.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/engine/frames_from_scratch.h"

namespace {

struct Spot {
  int32_t x, y;  // twips
};

// From the first spot on: the field moves right and down by whole pixels,
// by 7 twips (no whole pixel), partly off the left edge and back.
const Spot kSpots[] = {{0, 0},     {20, 0},     {60, 20},   {67, 20},   {87, 60},
                       {107, 60},  {-200, 60},  {-180, 60}, {40, 40},   {20, 0}};
constexpr int kSpotCount = static_cast<int>(sizeof kSpots / sizeof kSpots[0]);

// The ring font's field at depth 1, at each spot in turn; the last frame
// stops, so no loop places the field anew.
std::vector<uint8_t> MovingFieldMovie(int scale_percent) {
  swftest::Movie movie(8);
  movie.Background({250, 250, 240});
  movie.DefineFont2(textscreen::kFontId, textscreen::RingFont(false));
  swftest::EditTextRecord r;
  r.id = textscreen::kFieldId;
  r.bounds = {0, 5600, 0, 4000};
  r.flags = kEditHasFont | kEditHasColour | kEditHasText | kEditUseOutlines | kEditMultiline |
            kEditReadOnly | kEditNoSelect;
  r.font_id = textscreen::kFontId;
  r.font_height = 240;
  r.colour = swftest::RGBA(20, 30, 120, 200);
  r.initial_text = textscreen::ScreenText();
  swftest::DefineEditText(movie, r);
  const double scale = scale_percent / 100.0;
  for (int i = 0; i < kSpotCount; ++i) {
    const swftest::Matrix m = swftest::Matrix::Scale(scale, scale, kSpots[i].x, kSpots[i].y);
    if (i == 0) {
      movie.PlaceObject2(textscreen::kFieldId, 1).SetName("f").SetMatrix(m);
    } else {
      movie.MoveObject2(1).SetMatrix(m);
    }
    if (i == kSpotCount - 1) movie.DoAction().Stop();
    movie.ShowFrame();
  }
  return movie.Finish();
}

const EditText* Field(enginetest::EngineDriver& driver) {
  const CharacterInstance* level = driver.player()->movies().level_zero()->own_instance;
  for (const CharacterInstance* c = level ? level->first_child : nullptr; c; c = c->next_sibling) {
    // The engine's fields are the text layer's.
    if (c->text_field) return static_cast<const EditText*>(c->text_field);
  }
  return nullptr;
}

struct Played {
  std::vector<std::vector<uint16_t>> frames;
  // Frames drawn by shifting the lists of the frame before.
  std::vector<bool> reused;
  bool errors = true;
};

// rebuild: each frame drawn from scratch (frames_from_scratch.h).
Played Play(int quality, int scale_percent, bool rebuild) {
  enginetest::DriverOptions options;
  options.antialias_level = quality;
  Played out;
  uint32_t shifted = 0;
  enginetest::PlayedFrames played = enginetest::PlayFrames(
      MovingFieldMovie(scale_percent), options, kSpotCount, rebuild,
      [&out, &shifted](enginetest::EngineDriver& driver, int) {
        const EditText* field = Field(driver);
        const uint32_t now = field ? field->lists_shifted : 0;
        out.reused.push_back(now != shifted);
        shifted = now;
      });
  out.frames = std::move(played.frames);
  out.errors = played.errors;
  return out;
}

TEST(MovedTextLists, AFieldMovedByWholePixelsShiftsItsListsAndDrawsWhatANewBuildDraws) {
  struct Case {
    int quality;
    int scale;
  };
  const Case cases[] = {{0, 100}, {1, 100}, {2, 100}, {1, 137}, {2, 61}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "quality " << c.quality << " scale " << c.scale);
    const Played fresh = Play(c.quality, c.scale, true);
    const Played kept = Play(c.quality, c.scale, false);
    ASSERT_EQ(fresh.frames.size(), static_cast<size_t>(kSpotCount));
    ASSERT_EQ(kept.frames.size(), static_cast<size_t>(kSpotCount));
    EXPECT_FALSE(fresh.errors);
    EXPECT_FALSE(kept.errors);
    int reused = 0;
    for (int f = 0; f < kSpotCount; ++f) {
      EXPECT_GT(textscreen::Inked(kept.frames[f]), 320 * 240 / 20) << "frame " << f << " shows text";
      EXPECT_TRUE(kept.frames[f] == fresh.frames[f]) << "frame " << f << " differs";
      EXPECT_FALSE(fresh.reused[f]) << "frame " << f << " was to be built anew";
      reused += kept.reused[f] ? 1 : 0;
    }
    // At 100% a whole-pixel move with the field on the display keeps the
    // lists; a field cut by the display's edge is drawn anew.
    if (c.scale == 100) {
      for (int f = 1; f < kSpotCount; ++f) {
        const bool cut = kSpots[f].x < 0 || kSpots[f - 1].x < 0;
        const bool whole = (kSpots[f].x - kSpots[f - 1].x) % 20 == 0 &&
                           (kSpots[f].y - kSpots[f - 1].y) % 20 == 0;
        if (cut) {
          EXPECT_FALSE(kept.reused[f]) << "frame " << f;
        } else if (whole) {
          EXPECT_TRUE(kept.reused[f]) << "frame " << f;
        }
      }
      EXPECT_GT(reused, 0);
    }
  }
}

}  // namespace
