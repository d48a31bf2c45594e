// What a user does to a field: presses, drags and releases select text
// (a second press at the same point soon after selects a word), a drag
// that leaves the text scrolls it, typed codes are inserted (double-byte
// characters of the player's code page arrive as two bytes), and Enter
// asks the host for the field's text through its own input box.
#include <cstring>

#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/runtime/multibyte_text.h"
#include "player/runtime/point_math.h"
#include "player/runtime/random.h"
#include "player/script/engine_context.h"
#include "player/text/device_text_renderer.h"
#include "player/text/edit_text.h"
#include "player/text/key_event_data.h"
#include "player/text/line_break.h"
#include "player/text/text_host.h"
#include "player/text/text_player.h"

namespace {

constexpr uint32_t kDoubleClickMs = 249;
constexpr uint32_t kAutoScrollMs = 100;
constexpr uint32_t kClockMask = 0x7FFFFFFF;
constexpr int32_t kShiftKeyCode = 16;
constexpr uint16_t kEnterKey = 13;
// Host key ids of the keys that edit a field.
constexpr uint16_t kLeftKey = 1;
constexpr uint16_t kRightKey = 2;
constexpr uint16_t kHomeKey = 3;
constexpr uint16_t kEndKey = 4;
constexpr uint16_t kDeleteKey = 6;
constexpr uint16_t kBackspaceKey = 8;
constexpr uint16_t kUpKey = 14;
constexpr uint16_t kDownKey = 15;
constexpr int32_t kMinHScrollStep = 16;
constexpr int64_t kMaxHostInputLimit = 65535;
constexpr int64_t kFreeMemoryShare = 5;
constexpr int kShiftJisCodePage = 12;
constexpr uint32_t kShiftJisStyle = 0x40;
// Mode bits of the host's text input.
constexpr uint16_t kInputPassword = 0x1;
constexpr uint16_t kInputMultiline = 0x2;

uint32_t Elapsed(uint32_t now, uint32_t then) { return (now - then) & kClockMask; }

bool IsSpaceOrHyphen(uint16_t c) { return c == ' ' || c == '-'; }

bool IsArrowKey(uint16_t code) {
  return code == kLeftKey || code == kRightKey || code == kUpKey || code == kDownKey;
}

// Host key ids that stand for a printable character.
bool IsCharacterKeyId(uint16_t id) { return id >= 32 && id <= 126; }

// Codes of keys with a character: control codes other than the line ends
// (named keys such as the soft keys carry one) are not typed.
bool IsTypedCode(uint16_t code) { return code >= 32 || code == '\r' || code == '\n'; }

bool IsHighSurrogate(uint16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(uint16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

// ---- Points ----

void EditText::DisplayToField(int32_t* x, int32_t* y) const {
  // Every placed field maps display points through its own matrix: an
  // outline-font field lays out in twips, which display pixels are not.
  if (!instance) return;
  int shift = 0;
  if (instance && instance->display_list) shift = instance->display_list->AntialiasFactor() / 2;
  const IntPoint scaled{static_cast<int32_t>(static_cast<uint32_t>(*x) << shift),
                        static_cast<int32_t>(static_cast<uint32_t>(*y) << shift)};
  IntPoint mapped;
  MatrixTransformPoint(from_device, scaled, &mapped);
  *x = mapped.x;
  *y = mapped.y;
}

// ---- Words ----

bool EditText::IsBreakAfter(int32_t position) {
  TextCell before, after;
  if (!GetCell(position, &before) || !GetCell(position + 1, &after)) return false;
  const int version = GetSwfVersion();
  const int code_page = player ? player->PlatformCodePage() : 0;
  if (version >= 6) {
    return CanBreakLine(before.ch, after.ch, GetFontLanguage() == 2 ? kShiftJisCodePage : code_page,
                        version);
  }
  const TextCharFormat* a = GetRunFormat(before.run_format);
  const TextCharFormat* b = GetRunFormat(after.run_format);
  const bool shift_jis = (a && (a->style_flags & kShiftJisStyle)) || (b && (b->style_flags & kShiftJisStyle));
  return CanBreakLine(before.ch, after.ch, shift_jis ? kShiftJisCodePage : code_page, version);
}

bool EditText::IsWordBoundary(int32_t position) {
  const uint16_t c = CharAt(position);
  if (IsLineEnd(c) || IsBreakAfter(position)) return true;
  return IsSpaceOrHyphen(c);
}

// ---- Mouse ----

void EditText::OnMouse(int32_t x, int32_t y, int type) {
  if (type == kMouseIgnored) return;
  if (type == kMouseRelease && (flags & kEditHtml)) {
    const char* target = nullptr;
    if (const char* url = LinkAtPoint(x, y, &target)) OpenLink(url, target);
  }
  if (flags & kEditNoSelect) return;
  DisplayToField(&x, &y);
  // A release on an image ends there unless it ends a selection drag.
  if (type == kMouseRelease && images_ && !mouse_selecting && ImageAtPoint(x, y)) return;
  MouseAtPoint(x, y, type);
}

void EditText::MouseAtPoint(int32_t x, int32_t y, int type) {
  if (type == kMousePress || type == kMouseDrag || type == kMouseDoubleClick) {
    const uint32_t now = ClockMillis31();
    if (instance && x == last_mouse_x && y == last_mouse_y &&
        Elapsed(now, last_press_ms) <= kDoubleClickMs) {
      type = kMouseDoubleClick;
    }
    last_press_ms = now;
  }
  if (type == kMouseDoubleClick) {
    // The word around the caret: up to the next boundary (a space or
    // hyphen there is left out) and back to just after the previous one.
    const int32_t length = text_length_;
    int32_t end = selection_end_;
    while (end < length && !IsWordBoundary(end)) ++end;
    if (end < length) {
      const uint16_t c = CharAt(end);
      if (!IsSpaceOrHyphen(c) && !IsLineEnd(c)) ++end;
    }
    int32_t begin = selection_end_;
    while (begin > 0 && !IsWordBoundary(begin - 1)) --begin;
    SetSelection(begin, end, false);
    NotifyScrollChanged();
    return;
  }
  // A drag, or the release that follows a double click, without a
  // selection drag in progress leaves the selection as it is.
  if ((type == kMouseDrag || type == kMouseRelease) && !mouse_selecting) {
    NotifyScrollChanged();
    return;
  }
  last_mouse_x = x;
  last_mouse_y = y;
  int32_t line_index = 0, column = 0;
  PointToLineColumn(x, y, &line_index, &column);
  const int32_t at = LineToPosition(line_index, column);
  int32_t anchor = selection_begin_;
  if (type == kMouseRelease) {
    // The end of a selection drag is an edit the host hears of.
    mouse_selecting = 0;
    NoteEdit();
  } else if ((type == kMousePress || type == kMouseReselect) && !mouse_selecting) {
    mouse_selecting = 1;
    const bool shift = player && player->IsKeyDown(kShiftKeyCode);
    if (!shift) anchor = at;
  }
  // An auto-scroll step chose the scroll itself: its re-selection keeps it
  // (else a caret in a partly shown line would scroll a second line).
  SetSelection(anchor, at, type == kMouseReselect);
  NotifyScrollChanged();
}

void EditText::AutoScroll() {
  if (!mouse_selecting || (flags & kEditNoSelect)) return;
  const int32_t x = last_mouse_x;
  const int32_t y = last_mouse_y;
  const IntRect& r = text_rect;
  if (x >= r.xmin && x <= r.xmax && y >= r.ymin && y <= r.ymax) return;
  const uint32_t now = ClockMillis31();
  if (Elapsed(now, last_autoscroll_ms) < kAutoScrollMs) return;
  last_autoscroll_ms = now;
  const int32_t caret = selection_end_;
  bool stepped = false;
  if (y < r.ymin && caret > 0 && scroll > 0) {
    SetScroll(scroll - 1);
    stepped = true;
  } else if (y > r.ymax && caret < text_length_ && scroll < GetMaxScroll()) {
    SetScroll(scroll + 1);
    stepped = true;
  }
  int32_t line_index = 0, column = 0;
  PositionToLine(caret, &line_index, &column);
  if (!(flags & kEditWordWrap) && line(line_index)) {
    const int32_t width = r.xmax - r.xmin;
    const int32_t step = width / 4 > kMinHScrollStep ? width / 4 : kMinHScrollStep;
    const int32_t line_length = LineLength(line_index);
    bool moved = false;
    if (x > r.xmax && column < line_length) {
      int32_t line_end = 0;
      const int32_t start = PositionToX(line_index, 0, &line_end, false);
      const int32_t line_width = line_end - start;
      int64_t wanted = int64_t{hscroll} + step;
      const int64_t limit = line_width - step > 0 ? line_width - step : 0;
      if (wanted > limit) wanted = limit;
      SetHScroll(static_cast<int32_t>(wanted));
      moved = true;
    } else if (x < r.xmin && column > 0) {
      SetHScroll(hscroll - step);
      moved = true;
    }
    if (moved) {
      MouseAtPoint(x, y, kMouseReselect);
      return;
    }
  }
  if (stepped) MouseAtPoint(x, y, kMouseReselect);
}

// ---- Keys ----

bool EditText::OnKeyPress(KeyEventData* key) {
  if (!key) return false;
  const uint16_t code = key->key;
  const bool host_key = (key->flags & KeyEventData::kHostKey) != 0;
  if (host_key && code == kEnterKey) {
    RequestHostInput(key);
    return true;
  }
  // The keypad sends characters as host key ids too; the other ids are
  // keys, which edit or move the caret but are never typed.
  if (host_key && !IsCharacterKeyId(code)) {
    const bool taken = EditKey(code);
    if (taken) {
      ScrollToCaret();
      NoteEdit();
    }
    return taken;
  }
  if (IsArrowKey(code)) return false;
  if (!(flags & kEditReadOnly) && IsTypedCode(code)) {
    const int code_page = player ? player->PlatformCodePage() : 0;
    if (pending_lead_byte < 0) {
      if (code < 256 && IsLeadByte(static_cast<uint8_t>(code), code_page)) {
        pending_lead_byte = code;
      } else {
        TypeChar(code);
      }
    } else {
      TypeChar(pending_lead_byte * 256 + (code & 0xFF));
      pending_lead_byte = -1;
    }
  }
  ScrollToCaret();
  NoteEdit();
  return true;
}

bool EditText::EditKey(uint16_t code) {
  // A field that cannot be edited leaves the arrows to key navigation and
  // swallows the rest.
  if (IsNotEditable()) return !IsArrowKey(code);
  pending_lead_byte = -1;
  const int32_t low = selection_begin_ < selection_end_ ? selection_begin_ : selection_end_;
  const int32_t high = selection_begin_ ^ selection_end_ ^ low;
  const int32_t caret = selection_end_;
  int32_t line_index = 0, column = 0;
  switch (code) {
    case kBackspaceKey:
      if (DeleteSelection()) break;
      if (caret > 0) {
        const int32_t from = StepBack(caret);
        DeleteRange(from, caret, true);
        SetSelection(from, from, true);
      }
      break;
    case kDeleteKey:
      if (DeleteSelection()) break;
      if (caret < text_length_) {
        DeleteRange(caret, StepForward(caret), true);
        selection_begin_ = selection_end_ = caret;
      }
      break;
    // At the text's ends the arrows are left to key navigation, so that a
    // user can move on from the field.
    case kLeftKey:
      if (low < high) {
        SetSelection(low, low, true);
      } else if (caret > 0) {
        SetSelection(StepBack(caret), StepBack(caret), true);
      } else {
        return false;
      }
      break;
    case kRightKey:
      if (low < high) {
        SetSelection(high, high, true);
      } else if (caret < text_length_) {
        SetSelection(StepForward(caret), StepForward(caret), true);
      } else {
        return false;
      }
      break;
    case kUpKey:
    case kDownKey: {
      if (!(flags & kEditMultiline)) return false;
      PositionToLine(caret, &line_index, &column);
      // The caret after a final line end stands at the start of a line
      // that is not made yet.
      const bool unmade = line_index >= line_count_;
      const int32_t target = code == kUpKey ? line_index - 1 : line_index + 1;
      if (target < 0 || target >= line_count_) return false;
      const int32_t x = unmade ? 0 : PositionToX(line_index, column, nullptr, false);
      const int32_t p = LineToPosition(target, NearestColumn(target, x, column));
      SetSelection(p, p, true);
      break;
    }
    case kHomeKey:
    case kEndKey: {
      PositionToLine(caret, &line_index, &column);
      if (line_index >= line_count_) break;
      const int32_t p = code == kHomeKey ? LineStart(line_index)
                                         : LineToPosition(line_index, lines_[line_index]->count);
      SetSelection(p, p, true);
      break;
    }
    default:
      break;  // other keys type nothing
  }
  return true;
}

int32_t EditText::StepBack(int32_t position) const {
  // A pair of surrogates is one character.
  if (position >= 2 && IsLowSurrogate(CharAt(position - 1)) &&
      IsHighSurrogate(CharAt(position - 2))) {
    return position - 2;
  }
  return position > 0 ? position - 1 : 0;
}

int32_t EditText::StepForward(int32_t position) const {
  if (position + 1 < text_length_ && IsHighSurrogate(CharAt(position)) &&
      IsLowSurrogate(CharAt(position + 1))) {
    return position + 2;
  }
  return position < text_length_ ? position + 1 : text_length_;
}

int32_t EditText::NearestColumn(int32_t line_index, int32_t x, int32_t column) {
  const TextLine* l = line(line_index);
  if (!l) return 0;
  const int32_t usable = l->EndsWithLineEnd() ? l->count - 1 : l->count;
  auto x_of = [this, line_index](int32_t c) { return PositionToX(line_index, c, nullptr, false); };
  // The first column at or past x (columns' x never falls along a line).
  auto first_at_least = [&](int32_t value) {
    int32_t low = 0, high = usable + 1;
    while (low < high) {
      const int32_t middle = low + (high - low) / 2;
      if (x_of(middle) >= value) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    return low;
  };
  const int32_t after = first_at_least(x);
  int32_t best_x = after <= usable ? x_of(after) : x_of(usable);
  if (after > 0) {
    const int32_t before_x = x_of(after - 1);
    if (after > usable || x - before_x <= best_x - x) best_x = before_x;
  }
  // Columns of one x (characters without width) keep the column the
  // caret had as near as they can.
  const int32_t low = first_at_least(best_x);
  const int32_t high = first_at_least(best_x + 1) - 1;
  return column < low ? low : column > high ? high : column;
}

void EditText::TypeChar(int32_t code) {
  if (IsNotEditable() || code <= 0) return;
  char bytes[3] = {0, 0, 0};
  size_t n = 0;
  if (code < 256) {
    bytes[n++] = static_cast<char>(code);
  } else {
    bytes[n++] = static_cast<char>((code >> 8) & 0xFF);
    bytes[n++] = static_cast<char>(code & 0xFF);
  }
  if (GetSwfVersion() <= 5 || !player) {
    // Code-page text: a lead and trail byte decode as one character.
    InsertText(bytes, n, true);
  } else if (code < 128) {
    InsertText(bytes, n, true);
  } else {
    char* utf8 = player->ConvertCodePageToUTF8(allocator_, bytes);
    if (utf8) {
      InsertText(utf8, std::strlen(utf8), true);
      allocator_->Free(utf8);
    }
  }
  ScrollToCaret();
}

// ---- The host's text input ----

void EditText::BeginHostInput(KeyEventData* key) {
  if (flags & kEditReadOnly) return;
  RequestHostInput(key);
}

void EditText::RequestHostInput(KeyEventData* /*key*/) {
  if (!player) return;
  int64_t limit = 0;
  if (max_chars > 0) {
    int64_t free_bytes = player->HostFreeBytes();
    const int64_t engine_free = static_cast<int64_t>(context_->heap_allocator().FreeBytes());
    if (engine_free > free_bytes) free_bytes = engine_free;
    limit = free_bytes > 0 ? free_bytes / kFreeMemoryShare : max_chars;
    if (limit > max_chars) limit = max_chars;
    if (limit > kMaxHostInputLimit) limit = kMaxHostInputLimit;
  }
  char* text = (flags & kEditHtml) ? GetHtmlText(0, text_length_)
                                   : GetPlainText(0, text_length_, "\n");
  uint16_t mode = 0;
  if (flags & kEditPassword) mode |= kInputPassword;
  if (flags & kEditMultiline) mode |= kInputMultiline;
  player->StartTextCapture(this);
  InstalledTextHost()->GetKeyInput(player, text ? text : "", static_cast<int32_t>(limit), mode);
  if (text) allocator_->Free(text);
}
