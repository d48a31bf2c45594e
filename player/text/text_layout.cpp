// Line layout: the vertical metrics of each line, the horizontal placement
// of its cells (margins, indents, bullets, tabs, alignment), the mapping
// between x and columns, and word wrap: the current wrap of SWF 7 fields and
// later, the legacy wrap of older ones. A layout clock bounds the time a
// very long text may take outside scripts.
//
// x coordinates here are layout units relative to the text rectangle's left
// edge unless a name says otherwise.
#include <cstring>

#include "player/runtime/fixed_point.h"
#include "player/runtime/random.h"
#include "player/text/device_text_renderer.h"
#include "player/text/edit_text.h"
#include "player/text/line_break.h"
#include "player/text/line_measurer.h"
#include "player/text/text_player.h"

namespace {

constexpr int32_t kBulletIndent = 720;  // 36 pixels
constexpr uint32_t kLayoutLimitMs = 2000;
constexpr uint32_t kLayoutClockMask = 0x7FFFFFFF;
constexpr int32_t kRunWidthsInitial = 16;
constexpr uint16_t kTab = 9;
constexpr uint16_t kSpace = 32;
constexpr uint16_t kNoBreakSpace = 160;
// Long runs are measured for wrapping in pieces of this many cells.
constexpr int32_t kMeasurePiece = 64;
// Every this many lines the wrap asks the layout clock.
constexpr int32_t kLinesPerTimeCheck = 4;

struct RunWidth {
  int32_t cells;
  int32_t width;
};

// A line's cached placement and run widths; the pairs follow the header in
// the same block (the line frees it as one).
struct RunWidthList {
  int32_t count;
  int32_t capacity;
  int32_t start;       // x of the first cell before alignment
  int32_t right_edge;  // where alignment measures to
  int32_t end;         // x after the last measured cell before alignment
  int32_t align;
  RunWidth* runs() { return reinterpret_cast<RunWidth*>(this + 1); }
};

// The cheap clock: a layout checks its time every few lines, and a limit of
// seconds does not need the timer device's exact millisecond.
uint32_t Now() {
  const uint32_t t = CheapClockMillis31();
  return t ? t : 1;  // 0 means "not running"
}

int16_t Clamp16(int32_t v) {
  return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

bool Alphabetic(uint16_t c) {
  return c <= 0x04FF || (c >= 0x0530 && c <= 0x05FF) || (c >= 0x1E00 && c <= 0x22FF);
}

// Where the current wrap may break between two characters.
bool PairAllowsBreak(uint16_t before, uint16_t after, int language) {
  if (language == 0) return CanBreakCodePageWrap(before, after);
  if (Alphabetic(before) && Alphabetic(after)) {
    return after == kSpace || before == '-' || before == kSpace;
  }
  return CanBreakUnicodeWrap(before, after);
}

}  // namespace

// Where a line's cells start and where alignment measures to.
struct LinePlacement {
  const ParaFormat* para;
  int32_t start;
  int32_t right_edge;
  int32_t left_margin;
  int32_t right_margin;
};

namespace {

const ParaFormat* LinePara(const EditText* field, const TextLine* l) {
  const ParaFormat* para = l && l->count > 0 ? field->GetParaFormat(l->cells[0].para_format) : nullptr;
  return para ? para : &field->default_para;
}

bool StartsParagraph(const EditText* field, int32_t index) {
  const TextLine* before = field->line(index - 1);
  return index == 0 || !before || before->count == 0 || before->EndsWithLineEnd();
}

LinePlacement PlaceLine(const EditText* field, int32_t index) {
  const TextLine* l = field->line(index);
  LinePlacement p;
  p.para = LinePara(field, l);
  int32_t offset = field->ScaleToLayout(p.para->block_indent, 0);
  if (StartsParagraph(field, index)) offset += field->ScaleToLayout(p.para->indent, 0);
  if (p.para->bullet) offset += field->ScaleToLayout(kBulletIndent, 0);
  int32_t left = p.para->left_margin;
  int32_t right = p.para->right_margin;
  // Inline images push the margins of the lines beside them.
  if (field->ImageLeftMargin(index) > left) left = field->ImageLeftMargin(index);
  if (field->ImageRightMargin(index) > right) right = field->ImageRightMargin(index);
  p.left_margin = field->ScaleToLayout(left, 0);
  p.right_margin = field->ScaleToLayout(right, 0);
  const int32_t width = field->text_width > 0 ? field->text_width : 0;
  int32_t start = p.left_margin + offset;
  if (start < 0 && field->GetSwfVersion() >= 8) start = 0;
  if (start > width) start = width;
  p.start = start;
  p.right_edge = start + p.right_margin > width ? start : width - p.right_margin;
  return p;
}

// The cells measured on a line: all but a final line end.
int32_t MeasuredCount(const TextLine* l) { return l->EndsWithLineEnd() ? l->count - 1 : l->count; }

// The pen after a tab at pen x.
int32_t TabStop(const EditText* field, LineMeasurer* m, const LinePlacement& p, uint8_t format,
                int32_t pen) {
  if (p.para->tab_count == 0) {
    TextCharFormat* f = m->Format(format);
    m->Metrics(f);
    const int32_t step = 4 * f->line_metric;
    if (step <= 0) return pen;
    const int32_t from = pen - p.start;
    return p.start + (from / step + 1) * step;
  }
  for (int32_t i = 0; i < p.para->tab_count; ++i) {
    const int32_t stop = p.left_margin + field->ScaleToLayout(p.para->tab_stops[i] * 20, 0);
    if (stop > pen) return stop;
  }
  return pen;  // no stop after the pen: the tab has no width
}

// Walks the first n cells of a line from its start: the pen after them.
// With runs, each run of one format (and each tab) is appended.
template <typename Sink>
int32_t WalkCells(const EditText* field, LineMeasurer* m, const TextLine* l, const LinePlacement& p,
                  int32_t n, Sink sink) {
  int32_t pen = p.start;
  int32_t k = 0;
  while (k < n) {
    const TextCell& c = l->cells[k];
    if (c.ch == kTab && !m->password()) {
      const int32_t after = TabStop(field, m, p, c.run_format, pen);
      sink(1, after - pen);
      pen = after;
      ++k;
      continue;
    }
    int32_t e = k + 1;
    while (e < n && l->cells[e].run_format == c.run_format && (l->cells[e].ch != kTab || m->password())) ++e;
    const int32_t w = m->Width(m->Format(c.run_format), l->cells + k, e - k);
    sink(e - k, w);
    pen += w;
    k = e;
  }
  return pen;
}

}  // namespace

// ---- Units ----

bool EditText::DeviceSpaceLayout() const {
  return !vector_device_fonts && !outline_fonts && !(flags & kEditUseOutlines);
}

int32_t EditText::ScaleToLayout(int32_t value, int axis) const {
  if (!DeviceSpaceLayout()) return value;
  const int32_t scale = axis ? y_scale : x_scale;
  // A field scaled to nothing keeps its twips rather than dividing by zero.
  if (scale == 0) return value;
  return static_cast<int32_t>((static_cast<int64_t>(value) * scale) >> 16);
}

void EditText::InvalidateMeasurements() {
  default_format.InvalidateMetrics();
  for (int32_t i = 0; i < run_format_count_; ++i) run_formats_[i]->InvalidateMetrics();
  for (int32_t i = 0; i < line_count_; ++i) lines_[i]->DropMeasurements();
}

// ---- Vertical metrics ----

void EditText::MeasureLine(TextLine* l) {
  if (!l || l->measured) return;
  LineMeasurer m(this);
  const ParaFormat* para = LinePara(this, l);
  int32_t ascent = 0, descent = 0;
  if (l->bullet_format) {
    m.Metrics(l->bullet_format);
    ascent = l->bullet_format->ascent;
    descent = l->bullet_format->descent;
  } else if (l->count == 0) {
    m.Metrics(&default_format);
    ascent = default_format.ascent;
    descent = default_format.descent;
  } else {
    int32_t last = -1;
    for (int32_t k = 0; k < l->count; ++k) {
      const int32_t index = l->cells[k].run_format;
      if (index == last) continue;
      last = index;
      TextCharFormat* f = m.Format(static_cast<uint8_t>(index));
      m.Metrics(f);
      if (f->ascent > ascent) ascent = f->ascent;
      if (f->descent > descent) descent = f->descent;
    }
  }
  const int32_t leading = ScaleToLayout(para->leading, 1);
  l->ascent = Clamp16(ascent);
  l->descent = Clamp16(descent);
  l->leading = Clamp16(leading);
  l->height = Clamp16(ascent + descent + leading);
  l->measured = 1;
}

int32_t EditText::UniformLineHeight() {
  if (run_format_count_ != 1 || para_format_count_ != 1 || line_count_ < 1) return 0;
  MeasureLine(lines_[0]);
  return lines_[0]->height;
}

// ---- Horizontal placement ----

namespace {

// The line's run widths, measured when the cache is empty; null without
// memory.
RunWidthList* RunWidths(EditText* field, int32_t index) {
  TextLine* l = field->line(index);
  if (!l) return nullptr;
  if (l->run_widths) return static_cast<RunWidthList*>(l->run_widths);
  Allocator* a = field->allocator();
  auto block = [a](int32_t capacity) {
    return static_cast<RunWidthList*>(
        a->Alloc(sizeof(RunWidthList) + sizeof(RunWidth) * static_cast<size_t>(capacity)));
  };
  RunWidthList* list = block(kRunWidthsInitial);
  if (!list) return nullptr;
  list->count = 0;
  list->capacity = kRunWidthsInitial;
  const LinePlacement p = PlaceLine(field, index);
  LineMeasurer m(field);
  bool failed = false;
  auto add_run = [&](int32_t cells, int32_t width) {
    if (failed) return;
    if (list->count == list->capacity) {
      RunWidthList* bigger = block(list->capacity * 2);
      if (!bigger) {
        failed = true;
        return;
      }
      std::memcpy(bigger, list, sizeof(RunWidthList) + sizeof(RunWidth) * static_cast<size_t>(list->count));
      bigger->capacity = list->capacity * 2;
      a->Free(list);
      list = bigger;
    }
    list->runs()[list->count++] = RunWidth{cells, width};
  };
  // The walk may move the list to a bigger block: its end is stored after.
  const int32_t end = WalkCells(field, &m, l, p, MeasuredCount(l), add_run);
  if (failed) {
    a->Free(list);
    return nullptr;
  }
  list->end = end;
  list->start = p.start;
  list->right_edge = p.right_edge;
  list->align = p.para->align;
  l->run_widths = list;
  return list;
}

int32_t AlignOffset(const RunWidthList* list) {
  int32_t offset = 0;
  if (list->align == ParaFormat::kRight) {
    offset = list->right_edge - list->end - 1;
  } else if (list->align == ParaFormat::kCenter) {
    offset = (list->right_edge - list->end) >> 1;
  }
  return offset > 0 ? offset : 0;
}

}  // namespace

int32_t EditText::PositionToX(int32_t line_index, int32_t column, int32_t* line_end, bool no_align) {
  return PositionToX(line_index, column, line_end, no_align, nullptr);
}

int32_t EditText::PositionToX(int32_t line_index, int32_t column, int32_t* line_end, bool no_align,
                              XWalk* walk) {
  if (line_end) *line_end = 0;
  RunWidthList* list = RunWidths(this, line_index);
  if (!list) return 0;
  const TextLine* l = lines_[line_index];
  int32_t x = list->start;
  int32_t col = 0;
  int32_t i = 0;
  if (walk && walk->line == line_index && walk->column <= column) {
    i = walk->run;
    col = walk->column;
    x = walk->x;
  }
  int32_t part = 0;
  for (; i < list->count && col < column; ++i) {
    const RunWidth& run = list->runs()[i];
    if (column >= col + run.cells) {
      x += run.width;
      col += run.cells;
      continue;
    }
    // Inside a run of one format: measure its part before the column.
    LineMeasurer m(this);
    part = m.Width(m.Format(l->cells[col].run_format), l->cells + col, column - col);
    break;
  }
  if (walk) *walk = XWalk{line_index, i, col, x};
  x += part;
  const int32_t offset = no_align ? 0 : AlignOffset(list);
  if (line_end) *line_end = list->end + offset;
  return x + offset;
}

int32_t EditText::MeasureSpan(int32_t line_index, int32_t begin, int32_t end, int32_t* line_end,
                              bool relative, bool no_align) {
  if (end < begin) end = begin;
  int32_t after = 0;
  const int32_t x = PositionToX(line_index, end, &after, no_align);
  const RunWidthList* list = static_cast<RunWidthList*>(line(line_index) ? line(line_index)->run_widths : nullptr);
  const int32_t base = relative && list ? list->start + (no_align ? 0 : AlignOffset(list)) : -text_rect.xmin;
  if (line_end) *line_end = after - base;
  return x - base;
}

int32_t EditText::XToPosition(int32_t line_index, int32_t x) {
  const TextLine* l = line(line_index);
  if (!l || l->count == 0) return 0;
  int32_t low = 0, high = l->count - 1;
  while (low <= high) {
    const int32_t middle = (low + high) / 2;
    const int32_t at = PositionToX(line_index, middle, nullptr, false);
    if (at == x) return middle;
    if (at < x) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return low;
}

void EditText::PointToLineColumn(int32_t x, int32_t y, int32_t* line_out, int32_t* column) {
  *line_out = 0;
  *column = 0;
  if (line_count_ == 0) return;
  const int32_t height = text_height > 0 ? text_height : 0;
  const int32_t width = text_width > 0 ? text_width : 0;
  y -= text_rect.ymin;
  y = y < 0 ? 0 : y > height ? height : y;
  x -= text_rect.xmin;
  x = x < 0 ? 0 : x > width ? width : x;
  int32_t i = scroll < line_count_ ? (scroll > 0 ? scroll : 0) : line_count_ - 1;
  int32_t top = 0;
  for (; i < line_count_ - 1; ++i) {
    MeasureLine(lines_[i]);
    if (y < top + lines_[i]->height) break;
    top += lines_[i]->height;
    if (top >= height) break;
  }
  int32_t col = XToPosition(i, x + hscroll);
  const TextLine* l = lines_[i];
  if (col > 0 && col < l->count) {
    const int32_t before = PositionToX(i, col - 1, nullptr, false) - hscroll;
    const int32_t at = PositionToX(i, col, nullptr, false) - hscroll;
    if (x < (before + at) / 2) --col;
  }
  *line_out = i;
  *column = col;
}

// ---- The layout clock ----

bool EditText::CheckLayoutTime() {
  if (!player) return false;
  if (player->HasScriptFrame()) {
    const uint32_t elapsed = (CheapClockMillis31() - player->scriptStartTime) & kLayoutClockMask;
    return player->CheckScriptTimeLimit(elapsed);
  }
  if (layout_start_ms == 0) return false;
  const uint32_t elapsed = (CheapClockMillis31() - layout_start_ms) & kLayoutClockMask;
  // A start after now (a clock set back) counts as no time spent.
  return elapsed > kLayoutLimitMs && elapsed < kLayoutClockMask / 2;
}

// ---- Relayout ----

void EditText::Relayout(int32_t first_line, int32_t keep_last) {
  if (first_line < 0) first_line = 0;
  if (keep_last < 0) keep_last = 0;
  const bool in_script = player && player->HasScriptFrame();
  if (!in_script && layout_start_ms == 0) layout_start_ms = Now();
  LineMeasurer hold(this);
  if (GetSwfVersion() >= 7 && DetectComplexScript(first_line, keep_last) &&
      MeasureComplexLines(first_line, keep_last)) {
    if (!in_script) layout_start_ms = 0;
    return;
  }
  complex_script = false;
  if (TracksImages()) BeginImageTracking(first_line);
  int32_t average = 0;
  if ((flags & kEditWordWrap) && first_line < line_count_ && lines_[first_line]->count > 0) {
    int32_t end = 0;
    const int32_t start = PositionToX(first_line, 0, &end, true);
    average = (end - start) / lines_[first_line]->count;
  }
  for (int32_t a = first_line; a < line_count_ - keep_last;) {
    const int32_t last = WrapLines(a, average);
    if (last < a) break;  // stopped by the clock
    a = last + 1;
  }
  if (TracksImages()) LayoutImages();
  if (!in_script) layout_start_ms = 0;
}

bool EditText::SplitLineAt(int32_t i, int32_t keep) {
  TextLine* l = lines_[i];
  if (keep <= 0 || keep >= l->count) return true;
  const int32_t rest = l->count - keep;
  if (!InsertLine(i + 1)) return false;
  TextLine* next = lines_[i + 1];
  if (plain_text) {
    next->cells = l->cells + keep;
    next->count = rest;
    l->count = keep;
  } else {
    if (!next->InsertCells(0, l->cells + keep, rest, false)) {
      DeleteLines(i + 1, i + 1);
      return false;
    }
    l->DeleteCells(keep, rest);
  }
  l->DropMeasurements();
  next->DropMeasurements();
  return true;
}

namespace {

// The last cell (at most max_index) whose right edge lies within limit, or
// -1: whole runs first, then a bisection inside the run that crosses it.
int32_t LastFittingCell(EditText* field, LineMeasurer* m, const TextLine* l, const LinePlacement& p,
                        int32_t limit, int32_t max_index) {
  int32_t pen = p.start;
  int32_t k = 0;
  const int32_t n = max_index + 1;
  while (k < n) {
    const TextCell& c = l->cells[k];
    if (c.ch == kTab && !m->password()) {
      const int32_t after = TabStop(field, m, p, c.run_format, pen);
      if (after > limit) return k - 1;
      pen = after;
      ++k;
      continue;
    }
    int32_t e = k + 1;
    while (e < n && l->cells[e].run_format == c.run_format && (l->cells[e].ch != kTab || m->password())) ++e;
    TextCharFormat* f = m->Format(c.run_format);
    // A long run is measured in pieces, so that a line costs what fits of
    // it rather than the whole rest of a long paragraph.
    for (int32_t from = k; from < e;) {
      const int32_t to = e - from > kMeasurePiece ? from + kMeasurePiece : e;
      const int32_t w = m->Width(f, l->cells + from, to - from);
      if (pen + w > limit) {
        // Cells from..to-1: the largest prefix that fits.
        int32_t low = from, high = to - 1, best = from - 1;
        while (low <= high) {
          const int32_t middle = low + (high - low) / 2;
          if (pen + m->Width(f, l->cells + from, middle - from + 1) <= limit) {
            best = middle;
            low = middle + 1;
          } else {
            high = middle - 1;
          }
        }
        return best;
      }
      pen += w;
      from = to;
    }
    k = e;
  }
  return max_index;
}

}  // namespace

int32_t EditText::WrapLines(int32_t a, int32_t average_width) {
  const bool wrap = (flags & kEditWordWrap) != 0;
  const int language = GetFontLanguage();
  const int32_t width = text_width;
  LineMeasurer m(this);
  int32_t done = 0;
  while (a < line_count_) {
    if (++done % kLinesPerTimeCheck == 0 && CheckLayoutTime()) return -1;
    TextLine* l = lines_[a];
    int32_t i = 0;
    while (i < l->count - 1 && !IsLineEnd(l->cells[i].ch)) ++i;
    int32_t split = -1;  // cells kept on the line when it breaks inside
    if (wrap && l->count > 0 && width >= 0) {
      const LinePlacement p = PlaceLine(this, a);
      int32_t limit = width - p.right_margin;
      if (limit < 0) limit = 0;
      int32_t left = p.left_margin < limit ? p.left_margin : limit;
      // The estimate of the break from the average cell width.
      int32_t t = i;
      if (average_width >= 1) {
        int32_t u = (limit - left) / average_width;
        if (u > 1) --u;
        if (u > 0 && u < l->count) t = u < i ? u : i;
      }
      const TextCell* c = l->cells;
      bool found = t >= l->count - 1 || IsLineEnd(c[t].ch);
      for (int32_t j = t; !found && j >= 0; --j) {
        if (CanBreakLine(c[j].ch, c[j + 1].ch, language, 8)) {
          t = j;
          found = true;
        }
      }
      const int32_t fit = LastFittingCell(this, &m, l, p, limit, i);
      auto candidate = [&](int32_t j) { return j == i || PairAllowsBreak(c[j].ch, c[j + 1].ch, language); };
      if (t <= fit) {
        // Fits: on to the last opportunity that still fits; without any,
        // a text that never breaks fills the line.
        int32_t j = fit;
        while (j > t && !candidate(j)) --j;
        if (j > t) {
          t = j;
        } else if (!found) {
          t = fit;
        }
      } else {
        int32_t j = found ? fit : -1;
        while (j >= 0 && !candidate(j)) --j;
        t = j >= 0 ? j : (fit > 0 ? fit : 0);
      }
      // Spaces after the break stay on the line, and a line end after them.
      while (t + 1 < l->count && (c[t + 1].ch == kSpace || c[t + 1].ch == kNoBreakSpace)) ++t;
      if (t + 1 < l->count && IsLineEnd(c[t + 1].ch)) ++t;
      if (t + 1 < l->count) split = t + 1;
    } else if (i < l->count - 1) {
      split = i + 1;
    }
    if (split > 0) {
      const bool split_ok = SplitLineAt(a, split);
      // The line is laid out: images beside it go on to the next one.
      if (TracksImages()) TrackImageMargins(a);
      if (!split_ok || lines_[a]->EndsWithLineEnd()) return a;
      ++a;
      continue;
    }
    if (l->EndsWithLineEnd()) {
      if (a == line_count_ - 1) InsertLine(line_count_);
      if (TracksImages()) TrackImageMargins(a);
      return a;
    }
    if (a == line_count_ - 1 || !JoinNextLine(a)) {
      if (TracksImages()) TrackImageMargins(a);
      return a;
    }
  }
  return line_count_ - 1;
}

void EditText::WrapLinesLegacy(int32_t a) {
  if (a < 0) a = 0;
  const bool wrap = (flags & kEditWordWrap) != 0;
  const int version = GetSwfVersion();
  const int language = GetFontLanguage();
  const int code_page = player ? player->PlatformCodePage() : 0;
  LineMeasurer hold(this);
  while (a < line_count_ && !(player && player->stopping())) {
    TextLine* l = lines_[a];
    const LinePlacement p = PlaceLine(this, a);
    int32_t available = text_width - p.right_margin;
    if (available < 0) available = 0;
    // The last cell whose end lies below the available width.
    const int32_t measured = l->EndsWithLineEnd() ? l->count - 1 : l->count;
    const int32_t fit = wrap && measured > 0
                            ? LastFittingCell(this, &hold, l, p, available - 1, measured - 1)
                            : measured - 1;
    const bool fits = !wrap || l->count == 0 || fit == measured - 1;
    int32_t i = 0;
    while (i < l->count - 1 && !IsLineEnd(l->cells[i].ch)) ++i;
    if (fits) {
      if (i < l->count - 1) {
        if (!SplitLineAt(a, i + 1)) return;
        ++a;
        continue;
      }
      if (l->EndsWithLineEnd()) {
        if (a == line_count_ - 1) InsertLine(line_count_);
        return;
      }
      if (a == line_count_ - 1 || !JoinNextLine(a)) return;
      continue;
    }
    // n: the last column whose x lies below the available width.
    int32_t n = fit + 1;
    if (n >= l->count) n = l->count - 1;
    if (n < 1) n = 1;
    int32_t keep = 0;
    if (i < n) {
      keep = i + 1;
    } else {
      keep = n;
      for (int32_t k = n; k >= 1; --k) {
        const TextCell& before = l->cells[k - 1];
        bool allowed;
        if (version <= 5) {
          const TextCharFormat* f = GetRunFormat(before.run_format);
          const bool shift_jis = f && (f->style_flags & 0x40);
          allowed = CanBreakLine(before.ch, l->cells[k].ch, shift_jis ? 12 : code_page, version);
        } else {
          allowed = CanBreakLine(before.ch, l->cells[k].ch, language == 2 ? 12 : code_page, version);
        }
        if (allowed) {
          keep = k;
          break;
        }
      }
      // As in the current wrap, spaces after the break stay on the line.
      while (keep < l->count && (l->cells[keep].ch == kSpace || l->cells[keep].ch == kNoBreakSpace)) ++keep;
      if (keep < l->count && IsLineEnd(l->cells[keep].ch)) ++keep;
    }
    if (keep >= l->count) return;
    if (!SplitLineAt(a, keep)) return;
    ++a;
  }
}
