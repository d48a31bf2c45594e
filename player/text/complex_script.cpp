// Fields holding right-to-left or shaping scripts: once such a character is
// seen the field is laid out by the host's device-text functions for good,
// and counts its lines in the visual sub-lines the host divided them into.
#include "player/text/edit_text.h"

namespace {

bool IsComplexScriptChar(uint16_t ch) {
  return (ch >= 0x0590 && ch <= 0x06FF) ||  // Hebrew, Arabic
         (ch >= 0x0900 && ch <= 0x097F) ||  // Devanagari
         (ch >= 0x0E00 && ch <= 0x0E7F);    // Thai
}

}  // namespace

bool EditText::DetectComplexScript(int32_t first_line, int32_t lines_excluded) {
  if (complex_script) return true;
  if (first_line < 0) first_line = 0;
  const int32_t end = line_count() - (lines_excluded > 0 ? lines_excluded : 0);
  for (int32_t i = first_line; i < end && !complex_script; ++i) {
    const TextLine* l = line(i);
    for (int32_t k = 0; k < l->count; ++k) {
      if (IsComplexScriptChar(l->cells[k].ch)) {
        complex_script = true;
        break;
      }
    }
  }
  return complex_script;
}

int32_t EditText::ComplexLineCount() const {
  if (!complex_script) return line_count() - 1;
  int32_t sum = 0;
  for (int32_t i = 0; i < line_count(); ++i) sum += line(i)->repeat_count;
  return sum;
}

void EditText::ComplexLineToPosition(int32_t visual_line, int32_t* line_out,
                                     int32_t* sub_line) const {
  *line_out = visual_line;
  *sub_line = 0;
  if (!complex_script) return;
  int32_t i = 0;
  for (; i < line_count(); ++i) {
    const int32_t n = line(i)->repeat_count;
    if (visual_line < n) break;
    visual_line -= n;
  }
  *line_out = i;
  *sub_line = visual_line;
}

void EditText::SetLineBulletColour(uint32_t colour) {
  for (int32_t i = 0; i < line_count(); ++i) {
    if (TextCharFormat* f = line(i)->bullet_format) f->colour = colour;
  }
}
