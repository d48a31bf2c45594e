// A screen of text for the glyph-drawing benchmark and its pixel test: an
// outline text field of about 700 glyphs (15 lines of 46) filling a 320 x
// 240 stage, in a font whose glyphs are rings of lines and curves, moved
// one pixel to and fro by its timeline every frame (a moved text field
// builds its glyph edges again).
#ifndef TESTS_ENGINE_TEXT_SCREEN_MOVIE_H_
#define TESTS_ENGINE_TEXT_SCREEN_MOVIE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "player/text/edit_text.h"
#include "tests/support/swf_builder.h"
#include "tests/support/swf_edit_text.h"

namespace textscreen {

constexpr int kLines = 15;
constexpr int kColumns = 46;
constexpr int kGlyphs = kLines * kColumns;
constexpr int kFrames = 2;
constexpr uint16_t kFontId = 1;
constexpr uint16_t kFieldId = 2;

// A ring for letter k in font units times scale (20 for DefineFont3): an
// outer rounded box and a hole wound the other way, widths varying by k.
inline swftest::Shape Ring(int k, int32_t scale) {
  const int32_t s = scale;
  const int32_t w = (300 + 15 * (k % 13)) * s, h = 720 * s, r = (60 + 8 * (k % 7)) * s, t = 90 * s;
  const int32_t x0 = 40 * s, y0 = -h;
  swftest::Shape g;
  g.SetFill1(1);
  g.MoveTo(x0 + r, y0).LineTo(x0 + w - r, y0).CurveTo(x0 + w, y0, x0 + w, y0 + r);
  g.LineTo(x0 + w, -r).CurveTo(x0 + w, 0, x0 + w - r, 0).LineTo(x0 + r, 0);
  g.CurveTo(x0, 0, x0, -r).LineTo(x0, y0 + r).CurveTo(x0, y0, x0 + r, y0);
  const int32_t ix0 = x0 + t, ix1 = x0 + w - t, iy0 = y0 + t, iy1 = -t, ir = r / 2;
  g.MoveTo(ix0 + ir, iy0).CurveTo(ix0, iy0, ix0, iy0 + ir).LineTo(ix0, iy1 - ir);
  g.CurveTo(ix0, iy1, ix0 + ir, iy1).LineTo(ix1 - ir, iy1).CurveTo(ix1, iy1, ix1, iy1 - ir);
  g.LineTo(ix1, iy0 + ir).CurveTo(ix1, iy0, ix1 - ir, iy0).LineTo(ix0 + ir, iy0);
  return g;
}

inline swftest::FontDefinition RingFont(bool font3) {
  const int32_t scale = font3 ? 20 : 1;
  swftest::FontDefinition f;
  f.name = "Rings";
  f.font3 = font3;
  f.wide_codes = true;
  f.ascent = static_cast<uint16_t>(900 * scale);
  f.descent = static_cast<uint16_t>(200 * scale);
  for (int k = 0; k < 26; ++k) {
    swftest::FontGlyph g;
    g.code = static_cast<uint16_t>('a' + k);
    g.outline = Ring(k, scale);
    g.advance = static_cast<int16_t>((420 + 15 * (k % 13)) * scale);
    f.glyphs.push_back(g);
  }
  return f;
}

inline std::string ScreenText() {
  std::string text;
  for (int line = 0; line < kLines; ++line) {
    if (line > 0) text += '\r';
    for (int i = 0; i < kColumns; ++i) text += static_cast<char>('a' + (line * 7 + i * 5) % 26);
  }
  return text;
}

// The field at depth 1, scaled by scale_percent and moved along x by one
// pixel every other frame; the movie loops.
inline swftest::Bytes TextScreenMovie(bool font3 = false, int scale_percent = 100) {
  swftest::Movie movie(8);
  movie.Background({250, 250, 240});
  movie.DefineFont2(kFontId, RingFont(font3));
  swftest::EditTextRecord r;
  r.id = kFieldId;
  r.bounds = {0, 6400, 0, 4800};
  r.flags = kEditHasFont | kEditHasColour | kEditHasText | kEditUseOutlines | kEditMultiline |
            kEditReadOnly | kEditNoSelect;
  r.font_id = kFontId;
  r.font_height = 240;
  r.colour = swftest::RGBA(20, 30, 120);
  r.initial_text = ScreenText();
  swftest::DefineEditText(movie, r);
  const double scale = scale_percent / 100.0;
  for (int frame = 0; frame < kFrames; ++frame) {
    const swftest::Matrix m = swftest::Matrix::Scale(scale, scale, frame * 20, 0);
    if (frame == 0) {
      movie.PlaceObject2(kFieldId, 1).SetName("f").SetMatrix(m);
    } else {
      movie.MoveObject2(1).SetMatrix(m);
    }
    movie.ShowFrame();
  }
  return movie.Finish();
}

// Pixels of a frame that are not its last pixel's colour (the background).
inline int Inked(const std::vector<uint16_t>& frame) {
  int n = 0;
  for (uint16_t p : frame) n += p != frame.back();
  return n;
}

}  // namespace textscreen

#endif  // TESTS_ENGINE_TEXT_SCREEN_MOVIE_H_
