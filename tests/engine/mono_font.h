// A monospaced font for text-field tests, so that positions are arithmetic:
// at 12 pixels every glyph advances 120 twips (6 pixels), the ascent is 180
// twips and the descent 60 (a line is 240 twips high, its line metric 120).
// Letters draw as blocks 4 pixels wide and 9 high above the baseline; the
// space draws nothing.
#ifndef TESTS_ENGINE_MONO_FONT_H_
#define TESTS_ENGINE_MONO_FONT_H_

#include <cstdint>
#include <vector>

#include "tests/support/swf_builder.h"

namespace layouttest {

constexpr uint16_t kFontId = 5;
constexpr int32_t kAdvance = 120;
constexpr int32_t kAscent = 180;
constexpr int32_t kDescent = 60;
constexpr int32_t kLine = 240;

inline swftest::FontDefinition MonoFont() {
  swftest::FontDefinition f;
  f.name = "Mono";
  f.wide_codes = true;
  f.language = 1;
  f.ascent = 768;
  f.descent = 256;
  std::vector<uint16_t> codes = {' ', '*', '-'};
  for (uint16_t c = 'A'; c <= 'Z'; ++c) codes.push_back(c);
  for (uint16_t c = 'a'; c <= 'z'; ++c) codes.push_back(c);
  codes.push_back(0x2022);
  for (uint16_t code : codes) {
    swftest::FontGlyph g;
    g.code = code;
    if (code != ' ') g.outline.SetFill1(1).Rectangle(0, -768, 341, 0);
    g.advance = 512;
    f.glyphs.push_back(g);
  }
  return f;
}

}  // namespace layouttest

#endif  // TESTS_ENGINE_MONO_FONT_H_
