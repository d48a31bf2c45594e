// Fields holding right-to-left or shaping scripts: once such a character is
// seen the field is laid out by the host's device-text functions for good,
// and counts its lines in the visual sub-lines the host divided them into.
#include "player/text/edit_text.h"

#include <cstring>
#include <new>

#include "player/text/device_text_renderer.h"

namespace {

// The ranges include both ends: 0x05D0 and 0x06FF match, 0x0700 does not.
bool IsComplexScriptChar(uint16_t ch) {
  return (ch >= 0x0590 && ch <= 0x06FF) ||  // Hebrew, Arabic
         (ch >= 0x0900 && ch <= 0x097F) ||  // Devanagari
         (ch >= 0x0E00 && ch <= 0x0E7F);    // Thai
}

}  // namespace

// Tests loose character codes without touching the field's state; a count of zero gives false.
bool EditText::HasComplexScript(const uint16_t* codes, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (IsComplexScriptChar(codes[i])) return true;
  }
  return false;
}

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

// In a complex field each line counts as often as its repeat_count, which MeasureComplexLines
// takes from the host's division into sub-lines.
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

// Only lines that have a bullet format of their own are changed.
void EditText::SetLineBulletColour(uint32_t colour) {
  for (int32_t i = 0; i < line_count(); ++i) {
    if (TextCharFormat* f = line(i)->bullet_format) f->colour = colour;
  }
}

// The paragraph format of the line's first cell decides for the whole line; a null or empty line,
// or a cell without a format, uses default_para. Both results stay within the field: with a width
// of 100, a left edge of 30 and a right margin of 80 the rest is -10, so 0 is available.
void EditText::LineEdges(const TextLine* l, int32_t* left, int32_t* available) {
  const int32_t width = text_width > 0 ? text_width : 0;
  const ParaFormat* para = l && l->count > 0 ? GetParaFormat(l->cells[0].para_format) : nullptr;
  if (!para) para = &default_para;
  int32_t x = kEditGutter + para->left_margin + para->block_indent + para->indent;
  if (x > width) x = width;
  if (x < 0) x = 0;
  *left = x;
  const int32_t rest = width - x - para->right_margin;
  *available = rest > 0 ? rest : 0;
}

// Has the renderer lay out each non-empty line of the range and stores the resulting glyphs and
// sub-line lengths in the line. The answer is that of the last non-empty line tried, and false
// when there was none.
bool EditText::MeasureComplexLines(int32_t first_line, int32_t lines_excluded) {
  if (!renderer) return false;
  if (first_line < 0) first_line = 0;
  const int32_t end = line_count() - (lines_excluded > 0 ? lines_excluded : 0);
  const int version = GetSwfVersion();
  bool result = false;
  for (int32_t i = first_line; i < end; ++i) {
    TextLine* l = line(i);
    // The old glyphs go before measuring, so a line that is now empty or fails to measure does not
    // keep those of its former text.
    l->FreeComplexGlyphs();
    if (l->count == 0) continue;
    (l->line_format ? l->line_format : &default_format)->Select(renderer, version);
    TextRenderer::HostGlyphLayout layout{};
    LineEdges(l, &layout.first_line_indent, &layout.available_width);
    layout.wrap = (flags & kEditWordWrap) ? 1 : 0;
    result = renderer->MeasureHostGlyphs(reinterpret_cast<const uint8_t*>(l->cells), l->count,
                                         &layout);
    if (!result) continue;
    // The renderer's arrays (freed with operator delete) become the line's
    // own, from the field's allocator like the rest of the line.
    const size_t glyph_bytes = sizeof(uint32_t) * static_cast<size_t>(layout.glyph_count);
    const size_t line_bytes = sizeof(uint16_t) * static_cast<size_t>(layout.line_count);
    // At least one byte is asked for, so that an empty array is not mistaken for a failed
    // allocation by the test below.
    uint32_t* glyphs = static_cast<uint32_t*>(allocator()->Alloc(glyph_bytes ? glyph_bytes : 1));
    uint16_t* lengths = static_cast<uint16_t*>(allocator()->Alloc(line_bytes ? line_bytes : 1));
    // The line takes both arrays or neither; if only one could be allocated it is freed again and
    // the line counts as failed.
    if (glyphs && lengths) {
      if (glyph_bytes) std::memcpy(glyphs, layout.glyph_codes, glyph_bytes);
      if (line_bytes) std::memcpy(lengths, layout.line_lengths, line_bytes);
      l->glyphs = glyphs;
      l->sub_line_lengths = lengths;
      l->glyph_count = layout.glyph_count;
      l->repeat_count = static_cast<uint16_t>(layout.line_count);
    } else {
      if (glyphs) allocator()->Free(glyphs);
      if (lengths) allocator()->Free(lengths);
      result = false;
    }
    // The renderer's arrays are released whether or not the copies succeeded, since the line never
    // points into them.
    operator delete(layout.glyph_codes);
    operator delete(layout.line_lengths);
    if (!result) continue;
    // The line was measured with default_format, so it gets its own copy of it. If the allocation
    // fails line_format stays null, and the selections here fall back to default_format as before.
    if (!l->line_format) {
      if (void* block = allocator()->Alloc(sizeof(TextCharFormat))) {
        l->line_format = new (block) TextCharFormat(allocator());
        l->line_format->CopyFrom(default_format);
      }
    }
  }
  return result;
}

// Measures each sub-line by itself and keeps the widest; lines without stored glyphs add nothing,
// so MeasureComplexLines has to run first.
int32_t EditText::ComplexTextWidth() {
  if (!renderer) return 0;
  const int version = GetSwfVersion();
  const bool password = (flags & kEditPassword) != 0;
  int32_t widest = 0;
  for (int32_t i = 0; i < line_count(); ++i) {
    TextLine* l = line(i);
    if (!l->glyphs || !l->sub_line_lengths) continue;
    (l->line_format ? l->line_format : &default_format)->Select(renderer, version);
    int32_t offset = 0;
    for (int32_t s = 0; s < l->repeat_count; ++s) {
      int32_t n = l->sub_line_lengths[s];
      // A sub-line never reads past the stored glyphs: with 10 glyphs, offset 8 and a length of 5,
      // only 2 are measured.
      if (n > l->glyph_count - offset) n = l->glyph_count - offset;
      if (n <= 0) continue;
      // Host glyph cells have the layout of text cells.
      const TextCell* cells = reinterpret_cast<const TextCell*>(l->glyphs + offset);
      // Password fields are measured by their masked cells. The masked copy lives for one sub-line
      // and is freed below; when there is none, the cells themselves are measured.
      TextCell* masked = password ? MaskCells(cells, n) : nullptr;
      int32_t width = 0;
      renderer->MeasureText(reinterpret_cast<const uint8_t*>(masked ? masked : cells), n, &width);
      if (masked) allocator()->Free(masked);
      if (width > widest) widest = width;
      offset += n;
    }
  }
  return widest;
}
