// The whole text of a field, set and read back, and the script variable a
// field shows: bound under its qualified path when the field is placed,
// read when the field is synchronised, written back after edits.
#include <cstring>

#include "player/data/security_context_scope.h"
#include "player/display/character_instance.h"
#include "player/runtime/unicode_text.h"
#include "player/text/edit_text.h"
#include "player/text/text_player.h"

namespace {

char* CopyBoundText(Allocator* allocator, const char* text) {
  const size_t n = std::strlen(text);
  char* copy = static_cast<char*>(allocator->Alloc(n + 1));
  if (copy) std::memcpy(copy, text, n + 1);
  return copy;
}

}  // namespace

Timeline* EditText::RootTimeline() const {
  return instance ? instance->GetRootTimeline() : nullptr;
}

void EditText::SetText(const char* text, bool html) {
  if (!text) return;
  if (html) {
    char* current = GetText();
    const bool same = current && std::strcmp(current, text) == 0;
    if (current) allocator_->Free(current);
    if (same) return;
  }
  if (HasStyleSheet()) {
    char* source = CopyBoundText(allocator_, text);
    if (source) {
      if (style_sheet_source) allocator_->Free(style_sheet_source);
      style_sheet_source = source;
    }
    ClearLinkHover();
  }
  const int32_t kept_begin = selection_begin_;
  const int32_t kept_end = selection_end_;
  UpdateTransform();
  // A field with a style sheet always reads HTML.
  const bool read_html = (html && (flags & kEditHtml)) || HasStyleSheet();
  // Plain-text lines are views into the shared cells, HTML lines own their
  // cells: a change of mode starts from no lines at all, or a line would
  // keep (and free) cells of the other kind.
  if ((plain_text && cells_) || plain_text == read_html) {
    ClearText();
  } else if (text_length_ > 0) {
    DeleteRange(0, text_length_, true);
    selection_begin_ = selection_end_ = 0;
  }
  plain_text = !read_html;
  if (read_html) {
    ReadHtml(text);
  } else {
    int32_t count = 0;
    uint16_t* codes = DecodeText(text, std::strlen(text), &count);
    if (codes) {
      for (int32_t i = 0; i < count; ++i) {
        if (codes[i] == kCharCR) codes[i] = kCharLF;
      }
      InsertCellsAtCaret(codes, count, false);
      allocator_->Free(codes);
    }
  }
  SetSelection(kept_begin, kept_end);
}

char* EditText::GetText() {
  if (HasStyleSheet() && style_sheet_source) return CopyBoundText(allocator_, style_sheet_source);
  if (flags & kEditHtml) return GetHtmlText(0, text_length_);
  return GetPlainText(0, text_length_, "\r");
}

char* EditText::GetPlainText(int32_t begin, int32_t end, const char* newline) {
  if (!newline) newline = "\n";
  const size_t newline_bytes = std::strlen(newline);
  if (begin < 0) begin = 0;
  if (end > text_length_) end = text_length_;
  const bool utf8 = GetSwfVersion() >= 6;
  // First the size, then the bytes.
  size_t bytes = 1;
  for (int pass = 0; pass < 2; ++pass) {
    char* out = nullptr;
    if (pass == 1) {
      out = static_cast<char*>(allocator_->Alloc(bytes));
      if (!out) return nullptr;
    }
    size_t n = 0;
    int32_t position = 0;
    for (int32_t i = 0; i < line_count_ && position < end; ++i) {
      const TextLine* l = lines_[i];
      for (int32_t k = 0; k < l->count; ++k, ++position) {
        if (position < begin || position >= end) continue;
        const uint16_t c = l->cells[k].ch;
        if (c == kCharCR) continue;
        if (c == kCharLF) {
          if (out) std::memcpy(out + n, newline, newline_bytes);
          n += newline_bytes;
        } else if (utf8) {
          uint8_t encoded[3];
          const int m = UTF8EncodeChar(c, encoded, encoded + sizeof encoded);
          if (out) std::memcpy(out + n, encoded, static_cast<size_t>(m));
          n += static_cast<size_t>(m);
        } else if (c > 255) {
          if (out) {
            out[n] = static_cast<char>(c >> 8);
            out[n + 1] = static_cast<char>(c & 0xFF);
          }
          n += 2;
        } else {
          if (out) out[n] = static_cast<char>(c);
          n += 1;
        }
      }
    }
    if (out) {
      out[n] = 0;
      return out;
    }
    bytes = n + 1;
  }
  return nullptr;
}

void EditText::SetVariableName(const char* name) {
  char* copy = CopyBoundText(allocator_, name ? name : "");
  if (!copy) return;
  if (variable_name) allocator_->Free(variable_name);
  variable_name = copy;
  BindVariable();
}

void EditText::BindVariable() {
  const bool had_path = variable_path_ != nullptr;
  variable_stamp_ = -1;
  if (variable_path_) {
    if (*variable_path_ && player) player->RemoveTextFieldBinding(variable_path_, this);
    allocator_->Free(variable_path_);
    variable_path_ = nullptr;
  }
  Timeline* root = RootTimeline();
  if (player && variable_name && *variable_name && root) {
    if (char* path = player->QualifyVariablePath(root, variable_name)) {
      variable_path_ = CopyBoundText(allocator_, path);
      player->ScriptAllocator()->Free(path);
      if (variable_path_ && !player->AddTextFieldBinding(variable_path_, this)) {
        allocator_->Free(variable_path_);
        variable_path_ = nullptr;
      }
    }
  }
  if (!variable_path_) variable_path_ = CopyBoundText(allocator_, "");
  if (had_path) SyncWithVariable();
}

void EditText::SyncWithVariable() {
  if (!player || player->stopping()) return;
  // The variable is the field's movie's: looked up under its context.
  SecurityContextScope scope(player);
  if (movie) scope.EnterForObject(player->MovieObject(movie));
  SyncText();
  // The focus tracker hears of the field unless it holds the focus.
  if (instance && !player->HoldsInputFocus(instance)) player->InstanceAppeared(instance);
}

void EditText::SyncText() {
  const char* path = variable_path();
  if (*path) {
    int32_t stamp = -1;
    char* value = nullptr;
    bool unchanged = false;
    {
      // The variable is read as the field's own movie version reads it.
      ScriptMachine::VersionFrameScope frame(player, GetSwfVersion());
      value = player->GetTextFieldVariable(RootTimeline(), path, &stamp);
      if (value) {
        // An unchanged variable leaves the field as it is, edits included.
        unchanged = stamp >= 0 && stamp == variable_stamp_;
        variable_stamp_ = stamp;
      }
    }
    if (value) {
      if (!unchanged) SetText(value, true);
      player->ScriptAllocator()->Free(value);
      return;
    }
  }
  if (initial_text && !player->stopping()) {
    SetText(initial_text, true);
    if (*path) {
      {
        ScriptMachine::VersionFrameScope frame(player, GetSwfVersion());
        player->SetVariableText(RootTimeline(), path, initial_text);
      }
      RememberVariableStamp();
    } else if (instance && instance->name) {
      // A named field without a variable shows its initial text once.
      allocator_->Free(initial_text);
      initial_text = nullptr;
    }
  }
}

void EditText::CopyTextToVariable() {
  const char* path = variable_path();
  if (!player || !*path) return;
  // Written as the field's movie, under its context.
  SecurityContextScope scope(player);
  if (movie) scope.EnterForObject(player->MovieObject(movie));
  if (char* text = GetText()) {
    player->SetVariableText(RootTimeline(), path, text);
    allocator_->Free(text);
  }
  RememberVariableStamp();
}

void EditText::RememberVariableStamp() {
  const char* path = variable_path();
  if (!player || !*path) return;
  int32_t stamp = -1;
  ScriptMachine::VersionFrameScope frame(player, GetSwfVersion());
  if (char* value = player->GetTextFieldVariable(RootTimeline(), path, &stamp)) player->ScriptAllocator()->Free(value);
  variable_stamp_ = stamp;
}

void EditText::SetTextFromHostInput(const char* text) {
  DeleteRange(0, text_length_, true);
  ClearText();
  SetText(text, true);
  // The host was given maxChars as its limit; what it typed beyond that
  // is cut as typing into the field is.
  if (max_chars > 0 && text_length_ > max_chars) DeleteRange(max_chars, text_length_, true);
  SetSelection(0, 0, false);
  ScrollToCaret();
}
