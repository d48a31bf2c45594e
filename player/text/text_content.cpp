// Keeping a field's cells and lines consistent while text is inserted,
// deleted and replaced: incoming characters become cells under the password,
// restrict, multiline and glyph rules, lines are split at line ends, and the
// touched lines go to line layout.
#include <cstring>

#include "player/display/character_entry.h"
#include "player/runtime/multibyte_text.h"
#include "player/runtime/random.h"
#include "player/runtime/unicode_text.h"
#include "player/text/device_text_renderer.h"
#include "player/text/edit_text.h"
#include "player/text/font_tables.h"
#include "player/text/text_host.h"
#include "player/text/text_player.h"

namespace {

constexpr uint16_t kLineSeparator = 0x2028;
constexpr uint16_t kParagraphSeparator = 0x2029;
constexpr uint16_t kPasswordChar = '*';
// Room the shared array keeps beyond the text when it grows or shrinks.
constexpr int32_t kSharedSlack = 50;
// One bit for each 16-bit code, 8192 bytes in all.
constexpr size_t kRestrictSetBytes = 65536 / 8;
// Insertion asks the layout clock every this many lines.
constexpr int32_t kLinesPerClockCheck = 128;

// Only ASCII letters count as having case, which is what lets ConvertInput swap case by adding or
// subtracting 32.
bool IsUpper(uint16_t c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(uint16_t c) { return c >= 'a' && c <= 'z'; }
// The upper bits of the code pick the byte and the low three the bit: 'A' (65) is bit 1 of byte 8.
bool SetAllows(const uint8_t* set, uint16_t c) { return (set[c >> 3] >> (c & 7)) & 1; }

void SetBit(uint8_t* set, uint32_t c, bool on) {
  if (on) {
    set[c >> 3] = static_cast<uint8_t>(set[c >> 3] | 1 << (c & 7));
  } else {
    set[c >> 3] = static_cast<uint8_t>(set[c >> 3] & ~(1 << (c & 7)));
  }
}

}  // namespace

// ---- Positions ----

int32_t EditText::LineStart(int32_t line_index) const {
  int32_t start = 0;
  for (int32_t i = 0; i < line_index && i < line_count_; ++i) start += lines_[i]->count;
  return start;
}

void EditText::PositionToLine(int32_t position, int32_t* line_out, int32_t* column) const {
  *line_out = 0;
  *column = 0;
  if (line_count_ == 0) return;
  if (position < 0) position = 0;
  int32_t start = 0;
  for (int32_t i = 0; i < line_count_; ++i) {
    const int32_t n = lines_[i]->count;
    if (position < start + n) {
      *line_out = i;
      *column = position - start;
      return;
    }
    start += n;
  }
  const TextLine* last = lines_[line_count_ - 1];
  if (last->EndsWithLineEnd()) {
    *line_out = line_count_;  // the line after the final line end, not made yet
    return;
  }
  *line_out = line_count_ - 1;
  *column = last->count;
}

// The column is held in front of the line end: in a line of 5 cells whose last is a line end,
// column 9 becomes 4. A line that does not exist gives position 0.
int32_t EditText::LineToPosition(int32_t line_index, int32_t column) const {
  const TextLine* l = line(line_index);
  if (!l) return 0;
  const int32_t usable = l->EndsWithLineEnd() ? l->count - 1 : l->count;
  if (column > usable) column = usable;
  if (column < 0) column = 0;
  return LineStart(line_index) + column;
}

// An index of -1 asks for the line that holds selection_end_. The length counts the line end too,
// and -1 is the answer when there is no such line.
int32_t EditText::LineLength(int32_t line_index) const {
  if (line_index == -1) {
    int32_t column = 0;
    PositionToLine(selection_end_, &line_index, &column);
  }
  const TextLine* l = line(line_index);
  return l ? l->count : -1;
}

bool EditText::GetCell(int32_t position, TextCell* out) const {
  if (position < 0 || position >= text_length_) return false;
  int32_t line_index = 0, column = 0;
  PositionToLine(position, &line_index, &column);
  const TextLine* l = line(line_index);
  if (!l || column >= l->count) return false;
  *out = l->cells[column];
  return true;
}

// 0 stands for a position outside the text.
uint16_t EditText::CharAt(int32_t position) const {
  TextCell cell;
  return GetCell(position, &cell) ? cell.ch : 0;
}

// Both ends are clamped to the text but not put in order, so begin may lie after end;
// DeleteSelection sorts them itself. An unchanged selection returns early, without scrolling or
// notifying the player.
void EditText::SetSelection(int32_t begin, int32_t end, bool no_scroll) {
  auto clamp = [this](int32_t p) { return p < 0 ? 0 : p > text_length_ ? text_length_ : p; };
  begin = clamp(begin);
  end = clamp(end);
  if (begin == selection_begin_ && end == selection_end_) return;
  selection_begin_ = begin;
  selection_end_ = end;
  if (!no_scroll) ScrollToCaret();
  NoteEdit();
}

void EditText::NoteEdit() {
  if (player) player->TextEditHook(0);
}

// ---- Restrict ----

void EditText::SetRestrict(const char* text) {
  // Null lifts the restriction, while an empty string keeps it with an empty set, which allows no
  // character.
  restrict_set_ = text != nullptr;
  restrict_text_.Assign(text ? text : "");
}

// The caller frees the set. Null means either no restriction or no memory, and callers tell the
// two apart by restrict_set_.
uint8_t* EditText::BuildRestrictSet() const {
  if (!restrict_set_) return nullptr;
  uint8_t* set = static_cast<uint8_t*>(allocator_->Alloc(kRestrictSetBytes));
  if (!set) return nullptr;
  uint16_t* codes = UTF8ToUTF16Alloc(allocator_, restrict_text_.c_str(), false);
  // A leading '^' starts from a full set, and the loop then reads the same '^' as a switch to
  // excluding. So "^0-9" allows everything but the digits.
  const bool all = codes && codes[0] == '^';
  std::memset(set, all ? 0xFF : 0, kRestrictSetBytes);
  // For "A-C", 'A' is set and kept in last, '-' marks a range, and 'C' then sets 65 to 67. A
  // backslash makes the next character literal, so "\\-" in the text's own escaped form stands for
  // a hyphen and not a range.
  bool escaped = false, include = true, range = false;
  uint32_t last = 0;
  for (const uint16_t* p = codes; p && *p; ++p) {
    const uint16_t c = *p;
    if (!escaped) {
      if (c == '\\') {
        escaped = true;
        continue;
      }
      if (c == '^') {
        include = !include;
        continue;
      }
      if (c == '-') {
        range = true;
        continue;
      }
    }
    escaped = false;
    if (range) {
      // The counter is wider than 16 bits so that a range ending at 0xFFFF can finish instead of
      // wrapping to 0.
      for (uint32_t k = last; k <= c; ++k) SetBit(set, k, include);
      last = 0;
      range = false;
    } else {
      SetBit(set, c, include);
      last = c;
    }
  }
  if (codes) allocator_->Free(codes);
  return set;
}

bool EditText::RestrictAllows(uint16_t ch) const {
  uint8_t* set = BuildRestrictSet();
  // When the set could not be built, only an unrestricted field allows the character.
  if (!set) return !restrict_set_;
  const bool allowed = SetAllows(set, ch);
  allocator_->Free(set);
  return allowed;
}

// ---- Conversion ----

bool EditText::UsesGlyphPath() const {
  // A restriction also selects the longer path in ConvertInput, because only that path tests the
  // set.
  return vector_device_fonts || outline_fonts || (flags & kEditUseOutlines) || restrict_set_;
}

CharacterEntry* EditText::DefaultGlyphSource() {
  // Looked up once by name; a format without a name has no font to find.
  if (!default_format.glyph_source && renderer &&
      default_format.NameFor(GetSwfVersion()).length() > 0) {
    renderer->FindGlyphSource(&default_format, nullptr);
  }
  return default_format.glyph_source;
}

bool EditText::HasGlyphFor(uint16_t ch) {
  // The default format's font; without one nothing can be said.
  const CharacterEntry* font = DefaultGlyphSource();
  // With no font to ask, every character counts as present, so nothing is dropped for want of a
  // glyph.
  if (!font) return true;
  return LookupGlyphIndex(font, default_format.glyph_code_offset, ch) != kNoGlyph;
}

int32_t EditText::ConvertInput(TextCell* out, const uint16_t* codes, int32_t count,
                               int32_t run_format, int32_t para_format, bool typed) {
  // The out array needs room for count cells. The result can be smaller, as characters may be
  // dropped and a zero code ends the input early. Each cell written gets the same two format
  // indexes, narrowed to a byte.
  if (!out || !codes || count <= 0) return 0;
  const bool multiline = (flags & kEditMultiline) != 0;
  const uint8_t run = static_cast<uint8_t>(run_format);
  const uint8_t para = static_cast<uint8_t>(para_format);
  int32_t written = 0;
  if (!UsesGlyphPath()) {
    for (int32_t i = 0; i < count && codes[i]; ++i) {
      uint16_t c = codes[i];
      if (c == kLineSeparator || c == kParagraphSeparator) c = kCharLF;
      // Typing cannot add a line to a single-line field, so the line end becomes a space; text set
      // by other means keeps its line ends.
      if (typed && !multiline && IsLineEnd(c)) c = ' ';
      out[written++] = TextCell{c, run, para};
    }
    return written;
  }
  const bool outlines = outline_fonts || (flags & kEditUseOutlines);
  const int version = GetSwfVersion();
  // Old movies' text drawn from a handed-over device font movie: their
  // code-page codes become the Unicode the font movie is indexed by,
  // through the host's code page. Without the host's answer nothing is
  // written. (Text the host draws itself stays in code-page codes.)
  uint16_t* unicode = nullptr;
  const CharacterEntry* source = vector_device_fonts && !outlines && version <= 5
                                     ? DefaultGlyphSource() : nullptr;
  if (source && source->type == kCharacterFont && source->u.font.internal_font) {
    unicode = CodePageToUnicode(codes, count);
    if (!unicode) return 0;
  }
  const uint16_t* converted = unicode ? unicode : codes;
  // The restriction applies to typing only, so other text passes with a null set.
  uint8_t* set = typed ? BuildRestrictSet() : nullptr;
  if (typed && restrict_set_ && !set) {  // no memory for the set
    if (unicode) allocator_->Free(unicode);
    return 0;
  }
  for (int32_t i = 0; i < count && converted[i]; ++i) {
    // The code before conversion is kept because the case swaps below work on it, not on the
    // converted code.
    const uint16_t n = codes[i];  // as it came
    uint16_t c = converted[i];
    // Line ends have no glyph of their own: the line-end rule below decides.
    const bool line_end = IsLineEnd(c) || c == kLineSeparator || c == kParagraphSeparator;
    if (outlines && !line_end && !HasGlyphFor(c)) {
      if (typed) {
        // Typed text may change case to find a glyph: if the font lacks 'q' (113), 'Q' (81) is
        // tried, and the character is dropped if that is missing too.
        const uint16_t other = IsUpper(n) ? n + 32 : IsLower(n) ? n - 32 : n;
        if (other == n || !HasGlyphFor(other)) continue;
        c = other;
      } else if (version <= 5) {
        // For later versions, text that was not typed keeps the character even though the font has
        // no glyph for it.
        continue;
      }
    }
    if (set && !SetAllows(set, c)) {
      // A refused letter is tried in the other case: with "A-Z" allowed, a typed 'b' (98) becomes
      // 'B' (66). If neither case is allowed, the character is dropped.
      if (IsUpper(n) && SetAllows(set, static_cast<uint16_t>(n + 32))) {
        c = static_cast<uint16_t>(n + 32);
      } else if (IsLower(n) && SetAllows(set, static_cast<uint16_t>(n - 32))) {
        c = static_cast<uint16_t>(n - 32);
      } else {
        continue;
      }
    }
    // This comes after the set test, so a restriction sees the separator as it arrived.
    if (c == kLineSeparator || c == kParagraphSeparator) c = kCharLF;
    if (IsLineEnd(c) && typed && !multiline) {
      // The replacement space was not covered by the glyph test above, which skips line ends, so
      // it is tested here.
      if (outlines && !HasGlyphFor(' ')) continue;
      c = ' ';
    }
    out[written++] = TextCell{c, run, para};
  }
  if (set) allocator_->Free(set);
  if (unicode) allocator_->Free(unicode);
  return written;
}

// Goes through multibyte text, since the host converts strings and not cell codes. The caller
// frees the result; null means no player, no memory or no answer from the host.
uint16_t* EditText::CodePageToUnicode(const uint16_t* codes, int32_t count) {
  if (!player) return nullptr;
  char* bytes = CharCodesToMultiByte(allocator_, codes, 0, static_cast<size_t>(count));
  if (!bytes) return nullptr;
  void* wide =
      InstalledTextHost()->ConvertTextEncoding(player, allocator_, bytes, kTextCodePage, kTextUTF16);
  allocator_->Free(bytes);
  return static_cast<uint16_t*>(wide);
}

// Replaces every character with a star but keeps the formats of each cell. The caller frees the
// copy; an empty range gives null.
TextCell* EditText::MaskCells(const TextCell* source, int32_t n) {
  if (n <= 0) return nullptr;
  TextCell* copy = static_cast<TextCell*>(allocator_->Alloc(sizeof(TextCell) * static_cast<size_t>(n)));
  if (!copy) return nullptr;
  for (int32_t i = 0; i < n; ++i) copy[i] = TextCell{kPasswordChar, source[i].run_format, source[i].para_format};
  return copy;
}

bool EditText::GetInsertionFormats(int32_t* run_format, int32_t* para_format) {
  // New text continues the format of the cell before selection_end_, or of the first cell when the
  // caret is at 0. An empty field has no cell to copy, so its defaults are interned, and a
  // negative index from that makes the call fail.
  if (text_length_ > 0) {
    TextCell cell;
    if (GetCell(selection_end_ > 0 ? selection_end_ - 1 : 0, &cell)) {
      *run_format = cell.run_format;
      *para_format = cell.para_format;
      return true;
    }
  }
  *run_format = InternRunFormat(default_format);
  *para_format = InternParaFormat(default_para);
  return *run_format >= 0 && *para_format >= 0;
}

uint16_t* EditText::DecodeText(const char* text, size_t byte_length, int32_t* out_count) {
  *out_count = 0;
  if (!text) return nullptr;
  uint16_t* codes;
  // Versions up to 5 hold text in the platform's code page, later ones in UTF-8. The caller frees
  // the codes.
  if (GetSwfVersion() <= 5) {
    const int code_page = player ? player->PlatformCodePage() : 0;
    codes = MultiByteToCharCodes(allocator_, reinterpret_cast<const uint8_t*>(text), 0,
                                 byte_length, code_page);
  } else {
    codes = byte_length ? UTF8ToUTF16AllocN(allocator_, text, byte_length, false) : nullptr;
  }
  // The count is taken by scanning to the terminating zero, so it is a number of codes and not of
  // bytes.
  if (codes) {
    int32_t n = 0;
    while (codes[n]) ++n;
    *out_count = n;
  }
  return codes;
}

// ---- Shared cells of plain-text mode ----

bool EditText::GrowSharedCells(int32_t needed) {
  if (needed <= cell_capacity_) return true;
  // The slack spares an allocation on every keystroke: a request for 100 cells gets 150, which
  // leaves room for 50 more.
  const int32_t capacity = needed + kSharedSlack;
  TextCell* bigger = static_cast<TextCell*>(allocator_->Alloc(sizeof(TextCell) * static_cast<size_t>(capacity)));
  // On failure the old array and its capacity stay in force.
  if (!bigger) return false;
  if (text_length_) std::memcpy(bigger, cells_, sizeof(TextCell) * static_cast<size_t>(text_length_));
  if (cells_) allocator_->Free(cells_);
  cells_ = bigger;
  cell_capacity_ = capacity;
  // The lines still point into the array just freed, so they must be moved to the new one before
  // anyone reads them.
  RepointLines();
  return true;
}

void EditText::RepointLines() {
  TextCell* p = cells_;
  for (int32_t i = 0; i < line_count_; ++i) {
    lines_[i]->cells = p;
    if (p) p += lines_[i]->count;
  }
}

// Splits line i at its first line end that is not its last cell; the rest
// goes to a new line after it. False without memory.
bool EditText::SplitAtLineEnd(int32_t i) {
  TextLine* l = lines_[i];
  int32_t k = 0;
  while (k < l->count && !IsLineEnd(l->cells[k].ch)) ++k;
  // Covers both a line without a line end and one whose line end is already last; neither needs a
  // split.
  if (k + 1 >= l->count) return true;
  // In a line of 6 cells with a line end at index 2, the first 3 cells stay and the other 3 move
  // on.
  const int32_t rest = l->count - (k + 1);
  if (!InsertLine(i + 1)) return false;
  TextLine* next = lines_[i + 1];
  if (plain_text) {
    // Both lines are views of the same array, so only the pointer and the counts change and no
    // cell is copied.
    next->cells = l->cells + k + 1;
    next->count = rest;
    l->count = k + 1;
  } else {
    if (!next->InsertCells(0, l->cells + k + 1, rest, false)) {
      // Takes the new line out again, so a failed copy leaves the text in the old line.
      DeleteLines(i + 1, i + 1);
      return false;
    }
    // The cells are cut only after the copy has succeeded, or a failure would lose them.
    l->DeleteCells(k + 1, rest);
  }
  l->DropMeasurements();
  return true;
}

// Appends line i + 1 to line i. False without memory.
bool EditText::JoinNextLine(int32_t i) {
  TextLine* l = lines_[i];
  TextLine* next = lines_[i + 1];
  if (plain_text) {
    // The next line's cells follow directly in the shared array, so a larger count is enough to
    // take them in.
    l->count += next->count;
    text_length_ += next->count;
  } else if (!l->InsertCells(l->count, next->cells, next->count, false)) {
    return false;
  }
  DeleteLines(i + 1, i + 1);
  l->DropMeasurements();
  return true;
}

void EditText::AfterInsert(int32_t first_line, int32_t last_line) {
  const int version = GetSwfVersion();
  // Text that ends with a line end has an empty last line.
  if (line_count_ > 0 && lines_[line_count_ - 1]->EndsWithLineEnd()) InsertLine(line_count_);
  // While layout is held the lines are left as they are, and ReleaseHeldLayout lays out the whole
  // field later.
  if (layout_held_) return;
  // Work starts one line above the change, because new text can alter where that line may break.
  const int32_t before = first_line > 0 ? first_line - 1 : 0;
  if (flags & kEditWordWrap) {
    if (version < 7) {
      // The second argument is the number of lines below the last one touched: with 10 lines and
      // last_line 6 it is 3.
      Relayout(first_line, line_count_ - 1 - last_line);
      WrapLinesLegacy(before);
    } else {
      Relayout(before);
    }
  } else if (version >= 7 && DetectComplexScript(first_line, line_count_ - first_line - 1)) {
    Relayout(before);
  }
}

// Makes up for the layout that AfterInsert skipped, over all lines; without a hold it does
// nothing.
void EditText::ReleaseHeldLayout() {
  if (!layout_held_) return;
  layout_held_ = false;
  Relayout(0);
}

// Versions up to 6 rewrap the line above first and then the line itself; later ones go through
// Relayout from the line above.
void EditText::AfterDelete(int32_t line_index) {
  const int32_t before = line_index > 0 ? line_index - 1 : 0;
  if (GetSwfVersion() <= 6) {
    if (line_index > 0) WrapLinesLegacy(before);
    WrapLinesLegacy(line_index);
  } else {
    Relayout(before);
  }
}

// ---- Insertion ----

int32_t EditText::InsertAtCaret(const uint16_t* codes, int32_t count, int32_t run_format,
                                bool typed) {
  // Returns the number of cells inserted, which can be less than count when characters are dropped
  // or memory or time runs out. A negative max_chars refuses all text here, while 0 means no limit
  // in TypedRoom.
  if (!codes || count < 0 || max_chars < 0) return 0;
  // A complex script is laid out by the host from the lines as they are.
  if (layout_held_ && GetSwfVersion() >= 7 && HasComplexScript(codes, count)) ReleaseHeldLayout();
  RendererLevel level(renderer, nullptr);
  // The selection goes before any position is worked out, since its removal moves the caret and
  // shortens the text.
  DeleteSelection();
  const int32_t para_format = InternParaFormat(default_para);
  if (run_format < 0 || para_format < 0 || count == 0) return 0;
  // One extra cell holds the zero terminator written below.
  TextCell* fresh = static_cast<TextCell*>(allocator_->Alloc(sizeof(TextCell) * (static_cast<size_t>(count) + 1)));
  if (!fresh) return 0;
  int32_t n = ConvertInput(fresh, codes, count, run_format, para_format, typed);
  // Typed text stops at maxChars (after the selection it replaced went).
  if (typed) n = TypedRoom(n);
  fresh[n] = TextCell{0, 0, 0};
  int32_t line_index = 0, column = 0;
  PositionToLine(selection_end_, &line_index, &column);
  // The caret may stand on the line after a final line end, which has to be made before cells can
  // go into it. Nothing is made when no cell survived conversion.
  if (n == 0 || (line_index >= line_count_ && !InsertLine(line_count_))) {
    allocator_->Free(fresh);
    return 0;
  }
  const int32_t first_line = line_index;
  // The absolute position is kept because the line and column change as lines are split; the
  // images and the final caret are placed by it.
  const int32_t at = LineStart(line_index) + column;
  int32_t inserted = 0;
  if (layout_start_ms == 0) {
    const uint32_t now = CheapClockMillis31();
    layout_start_ms = now ? now : 1;  // 0 means "not running"
  }
  int32_t lines_made = 0;
  if (plain_text) {
    if (!GrowSharedCells(text_length_ + n)) {
      allocator_->Free(fresh);
      return 0;
    }
    // The tail must move before the new cells are copied in, or they would overwrite it. The two
    // areas can overlap, hence memmove.
    std::memmove(cells_ + at + n, cells_ + at, sizeof(TextCell) * static_cast<size_t>(text_length_ - at));
    std::memcpy(cells_ + at, fresh, sizeof(TextCell) * static_cast<size_t>(n));
    // For now the caret's line holds all the new cells, line ends included. The count must grow
    // before RepointLines, which shifts the later lines by it.
    lines_[line_index]->count += n;
    text_length_ += n;
    RepointLines();
    lines_[line_index]->DropMeasurements();
    inserted = n;
    // The line now holds the pieces; each that ends at a line end is split off.
    int32_t end_line = line_index;
    // Inserting "a", line end, "b", line end into an empty line splits once, giving two lines of 2
    // cells. The second line end is already last in its line, so no split follows, and AfterInsert
    // adds the empty last line.
    for (int32_t k = 0; k < n; ++k) {
      if (IsLineEnd(fresh[k].ch)) {
        // A huge text stops splitting when the layout clock runs out.
        if (++lines_made % kLinesPerClockCheck == 0 && CheckLayoutTime()) break;
        if (!SplitAtLineEnd(end_line)) break;
        if (end_line + 1 < line_count_) ++end_line;
      }
    }
    line_index = end_line;
  } else {
    int32_t k = 0;
    // Each pass inserts one piece, up to and including its line end, and then moves to the start
    // of the next line. Unlike in plain-text mode, a break here leaves the remaining cells out of
    // the text, and inserted tells how far it got.
    while (k < n) {
      int32_t piece = 0;
      while (k + piece < n && !IsLineEnd(fresh[k + piece].ch)) ++piece;
      const bool ends_line = k + piece < n;
      if (ends_line) ++piece;
      TextLine* l = lines_[line_index];
      if (!l->InsertCells(column, fresh + k, piece, false)) break;
      inserted += piece;
      k += piece;
      column += piece;
      if (!ends_line) break;
      if (++lines_made % kLinesPerClockCheck == 0 && CheckLayoutTime()) break;
      // The rest of the line after the line end moves to a new line.
      if (column < l->count) {
        // The old tail of the line now sits behind the new line end; the split carries it to the
        // next line, where the next piece goes in front of it.
        if (!SplitAtLineEnd(line_index)) break;
      } else if (k < n && !InsertLine(line_index + 1)) {
        break;
      }
      if (k < n) {
        ++line_index;
        column = 0;
      }
    }
  }
  allocator_->Free(fresh);
  // Images after the new cells keep to their spaces.
  if (images_) ShiftImages(at, inserted);
  AfterInsert(first_line, line_index);
  // Under a running script the clock is left going, so further insertions by that script count
  // against the same start time.
  if (!(player && player->HasScriptFrame())) layout_start_ms = 0;
  selection_begin_ = selection_end_ = at + inserted;
  if (selection_end_ > text_length_) selection_begin_ = selection_end_ = text_length_;
  if (inserted > 0) {
    // An insertion that added no cells does not count as an edit.
    ++text_edits_;
    NoteEdit();
  }
  return inserted;
}

// With a limit of 10 and 8 cells present, 5 typed characters are cut to 2. Text already over the
// limit leaves no room but is not shortened.
int32_t EditText::TypedRoom(int32_t count) const {
  if (max_chars <= 0) return count;
  const int32_t room = max_chars > text_length_ ? max_chars - text_length_ : 0;
  return count < room ? count : room;
}

int32_t EditText::InsertCellsAtCaret(const uint16_t* codes, int32_t count, bool typed) {
  int32_t run_format = 0, para_format = 0;
  // The formats are read before InsertAtCaret deletes the selection, so text that replaces a
  // selection can take its run format from a selected cell.
  if (!GetInsertionFormats(&run_format, &para_format)) return 0;
  return InsertAtCaret(codes, count, run_format, typed);
}

int32_t EditText::InsertText(const char* text, size_t byte_length, bool typed) {
  int32_t count = 0;
  uint16_t* codes = DecodeText(text, byte_length, &count);
  if (!codes) return 0;
  const int32_t inserted = InsertCellsAtCaret(codes, count, typed);
  allocator_->Free(codes);
  return inserted;
}

// ---- Deletion ----

// Plain-text mode always takes the shared array's compaction (the fast
// path), whose result equals the cut of the slow one.
void EditText::DeleteRange(int32_t begin, int32_t end, bool /*shared_fast_path*/) {
  // The range is half open and clamped to the text; an empty or reversed one changes nothing and
  // counts as no edit.
  if (line_count_ == 0) return;
  if (begin < 0) begin = 0;
  if (end > text_length_) end = text_length_;
  if (begin >= end) return;
  int32_t first = 0, first_column = 0, last = 0, last_column = 0;
  // Lines and columns must be found before any cell moves, as they are worked out from the present
  // counts.
  PositionToLine(begin, &first, &first_column);
  PositionToLine(end, &last, &last_column);
  // Images whose spaces go, go with them.
  if (images_ && image_tracking) RemoveImagesInRange(begin, end);
  if (plain_text) {
    // Compact the shared array; the line holding begin takes the rest.
    const int32_t removed = end - begin;
    const int32_t length = text_length_ - removed;
    // Deleting 3 to 5 from 10 cells moves cells 5 to 9 down to 3 and clears cells 8 and 9.
    std::memmove(cells_ + begin, cells_ + end, sizeof(TextCell) * static_cast<size_t>(text_length_ - end));
    std::memset(cells_ + length, 0, sizeof(TextCell) * static_cast<size_t>(removed));
    // The array shrinks only when it holds more than the slack beyond the text. If the smaller one
    // cannot be had, the larger one simply stays.
    if (length + kSharedSlack < cell_capacity_) {
      TextCell* smaller = static_cast<TextCell*>(allocator_->Alloc(sizeof(TextCell) * static_cast<size_t>(length + kSharedSlack)));
      if (smaller) {
        std::memcpy(smaller, cells_, sizeof(TextCell) * static_cast<size_t>(length));
        allocator_->Free(cells_);
        cells_ = smaller;
        cell_capacity_ = length + kSharedSlack;
      }
    }
    // All later lines go, and the first line's count below is set to cover everything from its
    // start to the end of the text. The lines before it keep their cells.
    DeleteLines(first + 1, line_count_ - 1);
    TextLine* l = lines_[first];
    text_length_ = length;
    l->count = length - LineStart(first);
    RepointLines();
    l->DropMeasurements();
  } else if (first == last) {
    lines_[first]->DeleteCells(first_column, end - begin);
  } else {
    // The first line loses its tail, line end included, and the last line its head. The lines
    // between them are removed last, so that the index of the last line still holds while its
    // cells are cut.
    lines_[first]->DeleteCells(first_column, lines_[first]->count - first_column);
    // The end of the range may fall on the line after a final line end, which need not exist.
    if (last < line_count_) lines_[last]->DeleteCells(0, last_column);
    if (last - 1 >= first + 1) DeleteLines(first + 1, last - 1);
  }
  AfterDelete(first);
  ++text_edits_;
  NoteEdit();
}

bool EditText::DeleteSelection() {
  if (selection_begin_ == selection_end_) return false;
  // The selection may run backwards, so its ends are sorted here, and the caret is left at the
  // lower one.
  const int32_t low = selection_begin_ < selection_end_ ? selection_begin_ : selection_end_;
  const int32_t high = selection_begin_ < selection_end_ ? selection_end_ : selection_begin_;
  DeleteRange(low, high, true);
  selection_begin_ = selection_end_ = low;
  return true;
}

void EditText::ClearText() {
  RemoveAllImages();
  // The lines go before the shared array, as in plain-text mode they point into it.
  FreeLines();
  if (cells_) allocator_->Free(cells_);
  cells_ = nullptr;
  cell_capacity_ = 0;
  text_length_ = 0;
  selection_begin_ = selection_end_ = 0;
  InsertLine(0);
  ++text_edits_;
  NoteEdit();
}

// ---- Replacing ----

void EditText::ReplaceText(int32_t begin, int32_t end, const char* utf8_text) {
  // Takes UTF-8 whatever the movie version, and applies neither the restriction nor maxChars. Null
  // or empty text leaves the field as it is, so this method cannot be used to delete a range.
  if (!utf8_text) return;
  int32_t count = 0;
  uint16_t* codes = UTF8ToUTF16Alloc(allocator_, utf8_text, false);
  while (codes && codes[count]) ++count;
  if (count == 0) {
    if (codes) allocator_->Free(codes);
    return;
  }
  auto clamp = [this](int32_t p) { return p < 0 ? 0 : p > text_length_ ? text_length_ : p; };
  begin = clamp(begin);
  end = clamp(end);
  // A reversed range becomes an insertion at begin.
  if (end < begin) end = begin;
  if (end - begin == count) {
    // Same length: characters change in place, formats stay.
    for (int32_t i = 0; i < count; ++i) {
      int32_t line_index = 0, column = 0;
      PositionToLine(begin + i, &line_index, &column);
      lines_[line_index]->cells[column].ch = codes[i];
      lines_[line_index]->DropMeasurements();
    }
    allocator_->Free(codes);
    // Other scripts get no new layout on this path; their lines only drop their measurements.
    if (complex_script) Relayout(0);
    ++text_edits_;
    NoteEdit();
    return;
  }
  int32_t run_format = 0, para_format = 0;
  TextCell first;
  bool have = false;
  // When part of the text is replaced, the new text takes the formats of the first replaced cell.
  // A pure insertion or a replacement of the whole text uses the insertion formats.
  if (end > begin && !(begin == 0 && end == text_length_) && GetCell(begin, &first)) {
    run_format = first.run_format;
    para_format = first.para_format;
    have = true;
  } else {
    have = GetInsertionFormats(&run_format, &para_format);
  }
  const int32_t length = text_length_ - (end - begin) + count;
  TextCell* joined = have ? static_cast<TextCell*>(allocator_->Alloc(sizeof(TextCell) * static_cast<size_t>(length))) : nullptr;
  // Nothing has been changed yet, so giving up here leaves the field intact.
  if (!joined) {
    allocator_->Free(codes);
    return;
  }
  int32_t n = 0;
  for (int32_t i = 0; i < line_count_; ++i) {
    const TextLine* l = lines_[i];
    for (int32_t k = 0; k < l->count; ++k, ++n) {
      // With 6 cells, range 1 to 3 and 4 new characters, cell 0 stays, cell 3 goes to 3 - 2 + 4 =
      // 5, and places 1 to 4 are left for the new text.
      if (n < begin) joined[n] = l->cells[k];
      if (n >= end) joined[n - (end - begin) + count] = l->cells[k];
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    joined[begin + i] = TextCell{codes[i], static_cast<uint8_t>(run_format), static_cast<uint8_t>(para_format)};
  }
  allocator_->Free(codes);
  if (images_) {
    RemoveImagesInRange(begin, end);
    ShiftImages(begin, count);
  }
  DeleteLines(1, line_count_ - 1);
  TextLine* l = lines_[0];
  l->SetCells(joined, length);
  // In plain-text mode the field owns the joined array and the line is a view of it. Otherwise the
  // line owns it and must know its capacity.
  if (plain_text) {
    if (cells_) allocator_->Free(cells_);
    cells_ = joined;
    cell_capacity_ = length;
  } else {
    l->capacity = length;
  }
  // Passing the selection back in clamps it to the text length, since the new text may be shorter.
  SetSelection(selection_begin_, selection_end_);
  Relayout(0);
  ++text_edits_;
  NoteEdit();
}
