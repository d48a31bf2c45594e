// End to end: a movie's HTML DefineEditText whose initial text holds p,
// font, b and a elements, played by the real player, draws its runs in
// their own colours and its paragraph in its alignment.
#include <gtest/gtest.h>

#include "player/display/character_instance.h"
#include "tests/engine/laid_out_field.h"
#include "tests/engine/text_movie.h"
#include "tests/support/rgb565_colours.h"

namespace {

using layouttest::LaidOutField;

using rgb565::kWhite;
using rgb565::kRed;
using rgb565::kBlue;

class HtmlDrawing : public LaidOutField {
 protected:
  // The field's box at pixels 10..110 by 10..60 (a glyph is 4 pixels wide
  // in a 6-pixel cell, 9 pixels high above the first baseline at y 21).
  EditText* Show(const char* html) {
    swftest::Movie movie(8);
    movie.Background({0, 255, 0});
    movie.DefineFont2(layouttest::kFontId, layouttest::MonoFont());
    swftest::EditTextRecord r;
    r.bounds = {200, 2200, 200, 1200};
    r.flags = kEditHasFont | kEditHasColour | kEditUseOutlines | kEditHasText | kEditMultiline |
              kEditBorder | kEditReadOnly | kEditHtml;
    r.font_id = layouttest::kFontId;
    r.colour = swftest::RGBA(255, 0, 0);
    r.initial_text = html;
    return PlayWith(movie, r, kPortCreationFlags, [](swftest::Movie&) {});
  }
  // The columns of row y that hold the colour, from x0 to x1.
  int Count(int32_t y, int32_t x0, int32_t x1, uint16_t colour) {
    int n = 0;
    for (int32_t x = x0; x <= x1; ++x) n += driver->Pixel(x, y) == colour;
    return n;
  }
  int32_t FirstNotWhite(int32_t y) {
    for (int32_t x = 12; x < 108; ++x) {
      if (driver->Pixel(x, y) != kWhite) return x;
    }
    return -1;
  }
};

TEST_F(HtmlDrawing, RunsDrawInTheirColoursAndTheParagraphInItsAlignment) {
  EditText* left = Show("<p><font color=\"#0000FF\">ab</font><a href=\"u\">cd</a></p>");
  ASSERT_NE(left, nullptr);
  ASSERT_EQ(left->text_length(), 5);
  EXPECT_GE(FirstNotWhite(16), 12) << "left aligned: 'a' at the text's start";
  EXPECT_LE(FirstNotWhite(16), 13);
  EXPECT_GT(Count(16, 12, 23, kBlue), 0) << "ab in the font's colour";
  EXPECT_EQ(Count(16, 12, 23, kRed), 0);
  EXPECT_GT(Count(16, 24, 35, kRed), 0) << "the link in the field's colour";
  EXPECT_EQ(Count(16, 24, 35, kBlue), 0);

  EditText* centred = Show("<p align=\"center\"><font color=\"#0000FF\">ab</font><b>cd</b></p>");
  ASSERT_NE(centred, nullptr);
  const int32_t start = FirstNotWhite(16);
  EXPECT_GT(start, 40) << "centred in the 96-pixel text width";
  EXPECT_LT(start, 60);
  EXPECT_GT(Count(16, start, start + 11, kBlue), 0);
  EXPECT_EQ(Count(16, 12, start - 1, kBlue) + Count(16, 12, start - 1, kRed), 0);
  char* html = centred->GetText();
  ASSERT_NE(html, nullptr);
  EXPECT_NE(std::string(html).find("<P ALIGN=\"CENTER\">"), std::string::npos) << html;
  EXPECT_NE(std::string(html).find("COLOR=\"#0000FF\">ab<FONT COLOR=\"#FF0000\"><B>cd</B></FONT></FONT></P>"), std::string::npos) << html;
  centred->allocator()->Free(html);
}

}  // namespace
