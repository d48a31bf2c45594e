// Links of HTML fields: the URL under a point, opening it through the
// player's URL requests under the field movie's security context, and the
// A:hover / A:active styles of a field with a style sheet, whose link cells
// are saved before styling and copied back when the mouse leaves.
#include <cstring>

#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/display/inline_image.h"
#include "player/runtime/text_utils.h"
#include "player/text/device_text_renderer.h"
#include "player/text/edit_text.h"
#include "player/text/text_format_data.h"
#include "player/text/text_player.h"

namespace {

// Inclusive on all four edges.
bool InsideText(const EditText& field, int32_t x, int32_t y) {
  const IntRect& r = field.text_rect;
  return x >= r.xmin && x <= r.xmax && y >= r.ymin && y <= r.ymax;
}

// The cell position under a layout point; -1 for an empty field.
int32_t PositionAt(EditText* field, int32_t x, int32_t y) {
  if (field->text_length() == 0) return -1;
  int32_t line = 0, column = 0;
  field->PointToLineColumn(x, y, &line, &column);
  const TextLine* l = field->line(line);
  if (!l) return -1;
  // The point past a line's last character still lies on it.
  if (column >= l->count && column > 0) column = l->count - 1;
  // Clamped to the last cell, so the result is a valid position whenever the text is not empty.
  const int32_t position = field->LineStart(line) + column;
  return position < field->text_length() ? position : field->text_length() - 1;
}

// The index is set as soon as the cell exists, even if no format is found for it. A null result
// covers both cases.
const TextCharFormat* RunFormatAt(const EditText* field, int32_t position, int32_t* index) {
  TextCell cell;
  if (!field->GetCell(position, &cell)) return nullptr;
  if (index) *index = cell.run_format;
  return field->GetRunFormat(cell.run_format);
}

}  // namespace

// The coordinates arrive in display space and are converted first. Target is set to null up front
// and filled only with a non-empty name. The returned strings belong to the image or the run
// format, so they must not be freed or kept beyond its life.
const char* EditText::LinkAtPoint(int32_t x, int32_t y, const char** target) {
  if (target) *target = nullptr;
  if (!(flags & kEditHtml)) return nullptr;
  DisplayToField(&x, &y);
  // An image's link wins over the text below it.
  if (InlineImage* image = images_ ? ImageAtPoint(x, y) : nullptr) {
    if (target && image->target && image->target[0]) *target = image->target;
    return image->link;
  }
  if (!InsideText(*this, x, y)) return nullptr;
  const int32_t position = PositionAt(this, x, y);
  const TextCharFormat* format = position >= 0 ? RunFormatAt(this, position, nullptr) : nullptr;
  if (!format || !format->url.length()) return nullptr;
  if (target && format->target[0]) *target = format->target;
  return format->url.c_str();
}

void EditText::OpenLink(const char* url, const char* target) {
  if (!instance || !player || !url) return;
  // A missing or empty target becomes "_self".
  player->QueueTextFieldRequest(url, target && *target ? target : "_self", false,
                                instance->GetRootTimeline(), movie);
}

// The copy ends with a zero cell, which tells RestoreCells where to stop; an empty range yields
// just that cell. The caller owns the block. Null means no memory.
TextCell* EditText::CopyCells(int32_t begin, int32_t end) {
  if (begin < 0) begin = 0;
  if (end > text_length_) end = text_length_;
  if (end < begin) end = begin;
  TextCell* copy = static_cast<TextCell*>(
      allocator_->Alloc(sizeof(TextCell) * (static_cast<size_t>(end - begin) + 1)));
  if (!copy) return nullptr;
  int32_t n = 0, position = 0;
  for (int32_t i = 0; i < line_count_ && position < end; ++i) {
    const TextLine* l = lines_[i];
    // Lines that end at or before begin are skipped whole: with lines of 10 cells and begin at 12,
    // the first is passed over and copying starts at the third cell of the second.
    if (position + l->count <= begin) {
      position += l->count;
      continue;
    }
    for (int32_t k = 0; k < l->count && position < end; ++k, ++position) {
      if (position >= begin) copy[n++] = l->cells[k];
    }
  }
  copy[n] = TextCell{0, 0, 0};
  return copy;
}

// Writes saved cells back over the text from position until the zero cell or the end of the lines.
// It replaces cells one for one and never inserts, so the text must not have shifted since
// CopyCells took them.
void EditText::RestoreCells(int32_t position, const TextCell* cells) {
  if (!cells || position < 0) return;
  int32_t at = 0;
  for (int32_t i = 0; i < line_count_ && cells->ch; ++i) {
    TextLine* l = lines_[i];
    if (at + l->count <= position) {
      at += l->count;
      continue;
    }
    bool touched = false;
    for (int32_t k = 0; k < l->count && cells->ch; ++k, ++at) {
      if (at < position) continue;
      l->cells[k] = *cells++;
      touched = true;
    }
    // The old widths were measured with the formats just replaced.
    if (touched) l->DropMeasurements();
  }
}

// Works out the link range and mode under the mouse, then moves from the stored state to that one:
// restore the old cells, save the new ones, apply the style. A state left at its defaults means no
// link.
void EditText::UpdateLinkHover(int32_t x, int32_t y) {
  if (!HasStyleSheet()) return;
  DisplayToField(&x, &y);
  LinkHoverState next;
  if (InsideText(*this, x, y)) {
    const int32_t position = PositionAt(this, x, y);
    int32_t index = -1;
    const TextCharFormat* format = position >= 0 ? RunFormatAt(this, position, &index) : nullptr;
    if (format && format->url.length()) {
      // The link: neighbouring cells with the same URL (the same format
      // needs no comparison).
      auto same_link = [&](int32_t p, int32_t* last_index) {
        int32_t i = -1;
        const TextCharFormat* f = RunFormatAt(this, p, &i);
        if (!f) return false;
        // Only an index that differs from the last accepted one needs its URL compared, which
        // keeps long links cheap to scan.
        if (i == *last_index) return true;
        if (!f->url.EqualsBuffer(format->url)) return false;
        *last_index = i;
        return true;
      };
      int32_t begin = position, end = position + 1;
      // Each direction starts again from the format under the mouse. The range grows to cover the
      // whole link, even where it mixes formats, such as a bold word inside it.
      for (int32_t last = index; begin > 0 && same_link(begin - 1, &last);) --begin;
      for (int32_t last = index; end < text_length_ && same_link(end, &last);) ++end;
      next.begin = begin;
      next.end = end;
      const bool down = player && player->MouseButtonDown();
      next.mode = down ? LinkHoverState::kActive : LinkHoverState::kHover;
    }
  }
  // Moving within the same link changes nothing. Pressing or releasing the button changes the
  // mode, so the same range is restored and styled again.
  if (next.mode == link_hover.mode && next.begin == link_hover.begin && next.end == link_hover.end) {
    return;
  }
  if (instance) instance->Invalidate();
  if (link_hover.saved) {
    // This has to come before ClearLinkHover and the assignment below, since it needs the old
    // range and its saved cells.
    RestoreCells(link_hover.begin, link_hover.saved);
    if (next.mode == LinkHoverState::kNone) {
      int32_t line = 0, column = 0;
      PositionToLine(link_hover.begin, &line, &column);
      Relayout(line > 0 ? line - 1 : 0);
    }
  }
  ClearLinkHover();
  link_hover = next;
  if (next.mode == LinkHoverState::kNone) return;
  // Saved before the style is applied; afterwards the copy would hold the hover formats and the
  // link could not return to its own look.
  link_hover.saved = CopyCells(next.begin, next.end);
  if (TextFormatData* style = FindStyle(next.mode == LinkHoverState::kActive ? "A:active" : "A:hover")) {
    style->ApplyToRange(this, next.begin, next.end);
  }
}
