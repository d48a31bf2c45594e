// The built-in device font movie's outlines as the engine draws them: each
// face, named by its device font, fills its glyphs (strokes overlapping at
// their corners stay filled) and leaves their counters open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dorvik/instance/client_settings.h"
#include "dorvik/instance/device_font_movie.h"
#include "player/host/entry_points.h"
#include "tests/engine/text_movie.h"

namespace {

using texttest::BoundRenderer;
using texttest::FontMovie;
using texttest::kRed;
using texttest::kRedText;
using texttest::TestFont;
using enginetest::EngineDriver;

// Red pixels in the rectangle.
int RedIn(const EngineDriver& d, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) n += d.Pixel(x, y) == kRed;
  }
  return n;
}

TEST(DeviceFontGlyphs, EveryFaceDrawsItsGlyphsFilledWithOpenCounters) {
  enginetest::DriverOptions options;
  options.initial_pixel = 0xFFFF;
  EngineDriver driver(options);
  ASSERT_TRUE(driver.Load(FontMovie(8, {TestFont("Blocky", false)})));
  const unsigned char* movie = nullptr;
  ClientSettings::ResetDeviceFonts();
  const long size = GetDeviceFontMovie(&movie);
  const EI_FontFunctions* entry = driver.entry_points()->font;
  ASSERT_EQ(1, entry->SetVectorFontData(driver.handle(), movie, static_cast<uint32_t>(size)));
  std::u16string names[3];
  const char* faces[3] = {ClientSettings::DeviceFontSans(), ClientSettings::DeviceFontSerif(),
                          ClientSettings::DeviceFontMono()};
  EI_Text texts[3];
  for (int i = 0; i < 3; ++i) {
    names[i].assign(faces[i], faces[i] + std::string(faces[i]).size());
    texts[i] = EI_Text{names[i].c_str(), kTextUTF16, static_cast<uint32_t>(names[i].size())};
  }
  entry->SetDeviceFontNames(driver.handle(), &texts[0], &texts[1], &texts[2]);
  driver.Step();

  const char* devices[3] = {"_sans", "_serif", "_typewriter"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(devices[i]);
    BoundRenderer bound(&driver, false, 8);
    // 48-pixel text: "O" at x 20, baseline 100 pixels down.
    auto format = bound.Format(devices[i], -960, kRedText, 8);
    ASSERT_NE(bound.renderer.FindGlyphSource(format.get(), nullptr), nullptr);
    bound.Draw(format.get(), 400, 2000, u"O");
    ASSERT_GT(bound.EdgeCount(), 0);
    for (int y = 0; y < driver.height(); ++y) {
      for (int x = 0; x < driver.width(); ++x) driver.SetPixel(x, y, 0xFFFF);
    }
    ASSERT_TRUE(bound.Paint());
    // The O spans about 2 to 29 pixels across from x 20 and 33 pixels up:
    // its ring is red, its middle is not.
    const int ring = RedIn(driver, 18, 60, 52, 102);
    EXPECT_GT(ring, 200);
    EXPECT_EQ(RedIn(driver, 30, 75, 38, 88), 0) << "the counter stays open";
    // A stroke's middle: the left side of the ring halfway up.
    EXPECT_GT(RedIn(driver, 18, 80, 28, 84), 4);
    EXPECT_EQ(RedIn(driver, 0, 0, driver.width(), 55), 0) << "nothing above the cap height";
  }
  EXPECT_TRUE(driver.system_host().errors.empty());
}

}  // namespace
