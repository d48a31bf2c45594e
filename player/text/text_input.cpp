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
  if (code == 1 || code == 2 || code == 14 || code == 15) return false;
  const bool system_key = (key->flags & KeyEventData::kHostKey) != 0;
  if (system_key && code == kEnterKey) {
    RequestHostInput(key);
    return true;
  }
  // Other host keys are not characters.
  if (system_key) return false;
  if (!(flags & kEditReadOnly)) {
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
