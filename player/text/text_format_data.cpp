/*
 * Carries text properties between a TextFormatData record and the character and paragraph formats
 * of a field. Bits in mask say which properties are defined: reading a format sets them, and
 * applying the record writes only those. MergeRange walks a range of cells and keeps the
 * properties they share, while ApplyToRange gives the cells altered formats and has the field lay
 * itself out again. Margins, indents, leading and size are pixels in the record and twips in the
 * formats, 20 to a pixel. The record owns its strings and tab stops through its allocator.
 */
#include "player/text/text_format_data.h"

#include <cstring>
#include <new>

#include "player/script/as_object.h"
#include "player/text/char_format.h"
#include "player/text/edit_text.h"

namespace {

constexpr int32_t kTwipsPerPixel = 20;
constexpr int32_t kMinSizeTwips = 20;    // 1 pixel
constexpr int32_t kMaxSizeTwips = 2540;  // 127 pixels
constexpr int kEmptyLinkVersion = 7;     // an empty url or target empties the run's

// Takes n bytes and adds the terminator itself, so text may be cut in the middle of a longer
// string. Null means no memory.
char* CopyOf(Allocator* allocator, const char* text, size_t n) {
  char* copy = static_cast<char*>(allocator->Alloc(n + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, n);
  copy[n] = 0;
  return copy;
}

// The copy is made before the old string is freed. Failure therefore leaves the field unchanged,
// and text may even point into the old string. A null text clears the field and counts as success.
bool ReplaceText(Allocator* allocator, char** field, const char* text) {
  char* copy = text ? CopyOf(allocator, text, std::strlen(text)) : nullptr;
  if (text && !copy) return false;
  if (*field) allocator->Free(*field);
  *field = copy;
  return true;
}

// A missing string and an empty one are equal, so they cause no conflict in a merge.
bool TextsEqual(const char* a, const char* b) {
  return std::strcmp(a ? a : "", b ? b : "") == 0;
}

// 0xAABBGGRR to 0xRRGGBB.
uint32_t ScriptColour(uint32_t colour) {
  // 0xFF3366CC becomes 0xCC6633: red moves to the top, green stays in place, blue moves to the
  // bottom and alpha is dropped.
  return (colour & 0xFF) << 16 | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

void SetStyle(uint32_t* flags, uint32_t bit, bool on) {
  if (on) {
    *flags |= bit;
  } else {
    *flags &= ~bit;
  }
}

// The paragraph properties in the paragraph's own units (twips), for a
// merge that converts once at its end.
void ReadPara(TextFormatData* out, const ParaFormat& para, int32_t divisor) {
  // A divisor of 20 gives pixels and 1 leaves twips. The division drops the fraction, so 30 twips
  // become 1 pixel. Tab stops are copied without conversion.
  out->align = para.align;
  out->left_margin = para.left_margin / divisor;
  out->right_margin = para.right_margin / divisor;
  out->indent = para.indent / divisor;
  out->leading = para.leading / divisor;
  out->block_indent = para.block_indent / divisor;
  out->bullet = para.bullet != 0;
  out->SetTabStops(para.tab_stops, para.tab_count);
  out->mask |= kFormatParaBits;
}

// Whether the property of bit is the same in both records.
bool PropertyEquals(const TextFormatData& a, const TextFormatData& b, uint32_t bit) {
  // Expects a single bit. A bit without a case compares as equal and so cannot raise a conflict.
  switch (bit) {
    case kFormatFont: return TextsEqual(a.font, b.font);
    case kFormatSize: return a.size == b.size;
    case kFormatColor: return a.color == b.color;
    case kFormatBold: return a.bold == b.bold;
    case kFormatItalic: return a.italic == b.italic;
    case kFormatUnderline: return a.underline == b.underline;
    case kFormatURL: return TextsEqual(a.url, b.url);
    case kFormatTarget: return TextsEqual(a.target, b.target);
    case kFormatAlign: return a.align == b.align;
    case kFormatLeftMargin: return a.left_margin == b.left_margin;
    case kFormatRightMargin: return a.right_margin == b.right_margin;
    case kFormatIndent: return a.indent == b.indent;
    case kFormatLeading: return a.leading == b.leading;
    case kFormatBlockIndent: return a.block_indent == b.block_indent;
    case kFormatTabStops:
      // The counts are compared first, so memcmp reads the same number of stops from both arrays
      // and is not called when there are none.
      return a.tab_count == b.tab_count &&
             (a.tab_count == 0 ||
              std::memcmp(a.tab_stops, b.tab_stops, sizeof(int32_t) * static_cast<size_t>(a.tab_count)) == 0);
    case kFormatBullet: return a.bullet == b.bullet;
    case kFormatUseDefaultColor: return a.use_default_color == b.use_default_color;
    default: return true;
  }
}

// Copies the property of bit from b into a; false without memory.
bool CopyProperty(TextFormatData* a, const TextFormatData& b, uint32_t bit) {
  // Strings and tab stops are duplicated with a's allocator, so the two records never share
  // memory. If that fails, a keeps its old value.
  switch (bit) {
    case kFormatFont: return ReplaceText(a->allocator, &a->font, b.font);
    case kFormatSize: a->size = b.size; break;
    case kFormatColor: a->color = b.color; break;
    case kFormatBold: a->bold = b.bold; break;
    case kFormatItalic: a->italic = b.italic; break;
    case kFormatUnderline: a->underline = b.underline; break;
    case kFormatURL: return ReplaceText(a->allocator, &a->url, b.url);
    case kFormatTarget: return ReplaceText(a->allocator, &a->target, b.target);
    case kFormatAlign: a->align = b.align; break;
    case kFormatLeftMargin: a->left_margin = b.left_margin; break;
    case kFormatRightMargin: a->right_margin = b.right_margin; break;
    case kFormatIndent: a->indent = b.indent; break;
    case kFormatLeading: a->leading = b.leading; break;
    case kFormatBlockIndent: a->block_indent = b.block_indent; break;
    case kFormatTabStops: return a->SetTabStops(b.tab_stops, b.tab_count);
    case kFormatBullet: a->bullet = b.bullet; break;
    case kFormatUseDefaultColor: a->use_default_color = b.use_default_color; break;
    default: break;
  }
  return true;
}

// One step of a range merge: undefined properties take the value, defined
// ones that differ become undefined and stay so (conflict).
void MergeInto(TextFormatData* into, const TextFormatData& from, uint32_t* conflict) {
  // The loop visits each bit up to kFormatUseDefaultColor, so a new property must have a bit no
  // higher than that one to take part in merges.
  for (uint32_t bit = 1; bit <= kFormatUseDefaultColor; bit <<= 1) {
    // Suppose three runs are bold, plain and bold. The first defines bold, and the second clears
    // it and marks the conflict. Without the conflict bit the third would define it again,
    // although the range is mixed.
    if (!(from.mask & bit) || (*conflict & bit)) continue;
    if (!(into->mask & bit)) {
      // The bit is set only after the copy succeeds, so a defined property always has its value.
      if (CopyProperty(into, from, bit)) into->mask |= bit;
    } else if (!PropertyEquals(*into, from, bit)) {
      into->mask &= ~bit;
      *conflict |= bit;
    }
  }
}

// Cells of the field in order, line by line.
class CellWalk {
 public:
  // The walker keeps its line and that line's starting index between calls, so passing over a
  // whole range does not search from the top for each cell.
  explicit CellWalk(EditText* field) : field_(field) {}
  // The cell at position (walking forward only), or null.
  TextCell* At(int32_t position) {
    while (field_->line(line_) && position >= start_ + field_->line(line_)->count) {
      start_ += field_->line(line_)->count;
      ++line_;
    }
    TextLine* l = field_->line(line_);
    if (!l || position < start_) return nullptr;
    return &l->cells[position - start_];
  }
  // The line of the last cell found, so it is meaningful only after At has returned one.
  int32_t line() const { return line_; }

 private:
  EditText* field_;
  int32_t line_ = 0;
  int32_t start_ = 0;
};

// The result lies between 0 and length inclusive; length itself is valid as the end of a range.
int32_t ClampIndex(int32_t p, int32_t length) { return p < 0 ? 0 : p > length ? length : p; }

}  // namespace

// mask starts at 0, so a new record defines nothing and applying it changes no property, whatever
// the zeros in its members.
TextFormatData::TextFormatData(Allocator* allocator_in)
    : allocator(allocator_in),
      font(nullptr),
      size(0),
      color(0),
      url(nullptr),
      target(nullptr),
      bold(false),
      italic(false),
      underline(false),
      bullet(false),
      use_default_color(false),
      align(0),
      left_margin(0),
      right_margin(0),
      indent(0),
      leading(0),
      block_indent(0),
      tab_stops(nullptr),
      tab_count(0),
      display(0),
      mask(0) {}

TextFormatData::~TextFormatData() {
  if (font) allocator->Free(font);
  if (url) allocator->Free(url);
  if (target) allocator->Free(target);
  if (tab_stops) allocator->Free(tab_stops);
}

// The record lives in memory from the given allocator, so it must be released with Delete and not
// with a plain delete. Null is returned when the allocator is missing or has no memory.
TextFormatData* TextFormatData::New(Allocator* allocator) {
  void* block = allocator ? allocator->Alloc(sizeof(TextFormatData)) : nullptr;
  return block ? new (block) TextFormatData(allocator) : nullptr;
}

void TextFormatData::Delete(TextFormatData* data) {
  if (!data) return;
  // The allocator is read out first, because data may not be used once its destructor has run.
  Allocator* a = data->allocator;
  data->~TextFormatData();
  a->Free(data);
}

// Stores the name up to the first quote, angle bracket, backslash or low control character, and no
// more than kMaxFormatFontChars characters. Arial<b> is kept as Arial. Like the other setters it
// leaves mask alone, so a caller that wants the property defined sets the bit.
bool TextFormatData::SetFont(const char* text) {
  if (!text) return ReplaceText(allocator, &font, nullptr);
  size_t n = 0;
  int32_t chars = 0;
  while (text[n] && chars < kMaxFormatFontChars) {
    const unsigned char c = static_cast<unsigned char>(text[n]);
    if (c == '"' || c == '<' || c == '>' || c == '\'' || c == '\\' || c < 31) break;
    // A UTF-8 sequence counts as one character.
    size_t step = 1;
    while (text[n + step] && (static_cast<unsigned char>(text[n + step]) & 0xC0) == 0x80) ++step;
    // Advancing by the whole sequence means that the length limit never splits a character.
    n += step;
    ++chars;
  }
  // The new name is ready before the old one is freed, so a failed allocation keeps the old name.
  char* copy = CopyOf(allocator, text, n);
  if (!copy) return false;
  if (font) allocator->Free(font);
  font = copy;
  return true;
}

bool TextFormatData::SetURL(const char* text) { return ReplaceText(allocator, &url, text); }
bool TextFormatData::SetTarget(const char* text) { return ReplaceText(allocator, &target, text); }

// A null array or a count of zero or less removes the stops. tab_count is taken from the copy, so
// a positive count always comes with an array.
bool TextFormatData::SetTabStops(const int32_t* stops, int32_t count) {
  int32_t* copy = nullptr;
  if (count > 0 && stops) {
    copy = static_cast<int32_t*>(allocator->Alloc(sizeof(int32_t) * static_cast<size_t>(count)));
    if (!copy) return false;
    std::memcpy(copy, stops, sizeof(int32_t) * static_cast<size_t>(count));
  }
  if (tab_stops) allocator->Free(tab_stops);
  tab_stops = copy;
  tab_count = copy ? count : 0;
  return true;
}

// Defines the eight character properties and adds their bits to those already set.
// use_default_color is not read here and its bit stays as it was.
void TextFormatData::FromCharFormat(const CharFormat& format, int swf_version) {
  SetFont(format.NameFor(swf_version).c_str());
  size = format.PixelSize();
  color = ScriptColour(format.colour);
  bold = (format.style_flags & kStyleBold) != 0;
  italic = (format.style_flags & kStyleItalic) != 0;
  underline = (format.style_flags & kStyleUnderline) != 0;
  SetURL(format.url.c_str());
  // The target sits in a fixed array that may be full to its last byte. The local copy gets a
  // forced terminator, because SetTarget measures its argument with strlen.
  char kept[kFormatTargetBytes];
  std::memcpy(kept, format.target, sizeof kept);
  kept[sizeof kept - 1] = 0;
  SetTarget(kept);
  mask |= kFormatFont | kFormatSize | kFormatColor | kFormatBold | kFormatItalic |
          kFormatUnderline | kFormatURL | kFormatTarget;
}

void TextFormatData::FromParaFormat(const ParaFormat& para) { ReadPara(this, para, kTwipsPerPixel); }

// Reads the formats the field keeps as its defaults, not those of the text now in it.
void TextFormatData::FromField(EditText* field) {
  if (!field) return;
  FromCharFormat(field->default_format, field->GetSwfVersion());
  FromParaFormat(field->default_para);
}

// Leaves defined only what all formats in the range agree on. It is meant for a record without
// paragraph values, because the lengths are merged in twips and divided at the end; a margin
// already in pixels would be divided again. An empty range returns before that and changes
// nothing.
void TextFormatData::MergeRange(EditText* field, int32_t begin, int32_t end) {
  if (!field) return;
  const int32_t length = field->text_length();
  begin = ClampIndex(begin, length);
  end = ClampIndex(end, length);
  if (begin >= end) return;
  const int version = field->GetSwfVersion();
  uint32_t conflict = 0;
  TextFormatData* step = New(allocator);
  if (!step) return;
  CellWalk walk(field);
  // Formats are read only where the index changes from one cell to the next. -1 matches no cell,
  // so the first one is always read.
  int32_t last_run = -1;
  int32_t last_para = -1;
  for (int32_t p = begin; p < end; ++p) {
    const TextCell* cell = walk.At(p);
    if (!cell) break;
    if (cell->run_format != last_run) {
      last_run = cell->run_format;
      if (const TextCharFormat* run = field->GetRunFormat(last_run)) {
        // step serves both kinds of format, so its mask is cleared before each use. Otherwise
        // paragraph bits from an earlier cell would be merged again along with the character ones.
        step->mask = 0;
        step->FromCharFormat(*run, version);
        MergeInto(this, *step, &conflict);
      }
    }
    if (cell->para_format != last_para) {
      last_para = cell->para_format;
      if (const ParaFormat* para = field->GetParaFormat(last_para)) {
        step->mask = 0;
        ReadPara(step, *para, 1);  // twips; converted once below
        // Merging in twips keeps small differences visible: margins of 30 and 39 twips conflict
        // here, although both would come out as 1 pixel.
        MergeInto(this, *step, &conflict);
      }
    }
  }
  Delete(step);
  left_margin /= kTwipsPerPixel;
  right_margin /= kTwipsPerPixel;
  indent /= kTwipsPerPixel;
  leading /= kTwipsPerPixel;
  block_indent /= kTwipsPerPixel;
}

// Writes the defined character properties and leaves the rest of the format as it was, which lets
// one record change a single property across differently styled text.
void TextFormatData::ApplyToCharFormat(TextCharFormat* format, int swf_version) const {
  if (!format) return;
  if (Has(kFormatFont)) format->SetFontName(font ? font : "", swf_version);
  if (Has(kFormatSize)) {
    // The product is formed in 64 bits so that a huge size is clamped instead of overflowing. Size
    // 12 gives 240 twips, and size 200 gives 4000, cut to 2540. SetSize receives the value
    // negated.
    int64_t twips = int64_t{size} * kTwipsPerPixel;
    if (twips < kMinSizeTwips) twips = kMinSizeTwips;
    if (twips > kMaxSizeTwips) twips = kMaxSizeTwips;
    format->SetSize(-static_cast<int32_t>(twips));
  }
  if (Has(kFormatColor)) format->colour = FormatColourFromScript(color);
  if (Has(kFormatBold)) SetStyle(&format->style_flags, kStyleBold, bold);
  if (Has(kFormatItalic)) SetStyle(&format->style_flags, kStyleItalic, italic);
  if (Has(kFormatUnderline)) SetStyle(&format->style_flags, kStyleUnderline, underline);
  // Before version 7 an empty url leaves the existing link in place; from version 7 on it removes
  // it. The target below follows the same rule.
  if (Has(kFormatURL) && ((url && *url) || swf_version >= kEmptyLinkVersion)) {
    format->SetURL(url ? url : "");
  }
  if (Has(kFormatTarget) && ((target && *target) || swf_version >= kEmptyLinkVersion)) {
    format->SetTarget(target ? target : "");
  }
  if (Has(kFormatUseDefaultColor)) format->use_default_color = use_default_color ? 1 : 0;
  // Style changes change the glyphs measured.
  if (mask & (kFormatBold | kFormatItalic)) format->InvalidateMetrics();
}

// Pixels become twips again, so a margin of 10 is stored as 200. False means no paragraph or no
// memory for the tab stops; in the second case the other properties have already been written.
bool TextFormatData::ApplyToParaFormat(ParaFormat* para) const {
  if (!para) return false;
  if (Has(kFormatAlign)) para->align = align;
  if (Has(kFormatLeftMargin)) para->left_margin = left_margin * kTwipsPerPixel;
  if (Has(kFormatRightMargin)) para->right_margin = right_margin * kTwipsPerPixel;
  if (Has(kFormatIndent)) para->indent = indent * kTwipsPerPixel;
  if (Has(kFormatLeading)) para->leading = leading * kTwipsPerPixel;
  if (Has(kFormatBlockIndent)) para->block_indent = block_indent * kTwipsPerPixel;
  if (Has(kFormatBullet)) para->bullet = bullet ? 1 : 0;
  if (Has(kFormatTabStops)) return para->SetTabStops(tab_stops, tab_count);
  return true;
}

// Changes only the field's default formats. Cells already in the field keep the formats they point
// to, and no layout is started.
void TextFormatData::ApplyToFieldDefaults(EditText* field) const {
  if (!field) return;
  ApplyToCharFormat(&field->default_format, field->GetSwfVersion());
  ApplyToParaFormat(&field->default_para);
}

// Cells refer to shared formats by index, so a format is never altered in place, as that would
// restyle text outside the range. A copy is changed and interned, and the cells are pointed at the
// result.
void TextFormatData::ApplyToRange(EditText* field, int32_t begin, int32_t end) const {
  if (!field) return;
  const int32_t length = field->text_length();
  begin = ClampIndex(begin, length);
  end = ClampIndex(end, length);
  const int version = field->GetSwfVersion();
  Allocator* a = field->allocator();
  TextCharFormat run(a);
  ParaFormat para(a);
  int32_t old_run = -1, new_run = -1, old_para = -1, new_para = -1;
  int32_t first_line = -1, last_line = -1;
  CellWalk walk(field);
  for (int32_t p = begin; p < end; ++p) {
    TextCell* cell = walk.At(p);
    if (!cell) break;
    if (first_line < 0) first_line = walk.line();
    // Done once for each line touched. Widths measured in the old format no longer hold, and a
    // bullet has a format of its own that has to be changed directly.
    if (walk.line() != last_line) {
      last_line = walk.line();
      TextLine* l = field->line(last_line);
      l->DropMeasurements();
      if (l->bullet_format) ApplyToCharFormat(l->bullet_format, version);
    }
    // Successive cells with the same old index reuse the new one, so a format is copied and
    // interned once for each stretch. The comparison uses the old index because the cell is
    // overwritten below.
    if (cell->run_format != old_run) {
      old_run = cell->run_format;
      new_run = old_run;
      if (const TextCharFormat* from = field->GetRunFormat(old_run)) {
        run.CopyFrom(*from);
        ApplyToCharFormat(&run, version);
        const int32_t index = field->InternRunFormat(run);
        // A negative index means that the format was not stored; the cells then keep their old
        // one.
        if (index >= 0) new_run = index;
      }
    }
    if (cell->para_format != old_para) {
      old_para = cell->para_format;
      new_para = old_para;
      const ParaFormat* from = field->GetParaFormat(old_para);
      // The paragraph is interned only if both the copy and the change succeeded, so a
      // half-changed format never reaches the field.
      if (from && para.CopyFrom(*from) && ApplyToParaFormat(&para)) {
        const int32_t index = field->InternParaFormat(para);
        if (index >= 0) new_para = index;
      }
    }
    // A cell holds each format index in a single byte.
    cell->run_format = static_cast<uint8_t>(new_run);
    cell->para_format = static_cast<uint8_t>(new_para);
  }
  // The line where the range ends shows its bullet in the new format too.
  int32_t end_line = 0, end_column = 0;
  // This also covers an empty range, where the loop above visits no line at all. The test against
  // last_line avoids treating the final line twice.
  field->PositionToLine(end, &end_line, &end_column);
  if (end_line != last_line) {
    if (TextLine* l = field->line(end_line)) {
      l->DropMeasurements();
      if (l->bullet_format) ApplyToCharFormat(l->bullet_format, version);
    }
  }
  // With no cell visited, layout starts at the line where the range ends.
  if (first_line < 0) first_line = end_line;
  if (version >= 7) {
    // Layout restarts one line earlier, since a narrower format can let the first changed word
    // move up to the line before.
    field->Relayout(first_line > 0 ? first_line - 1 : 0);
  } else {
    field->WrapLinesLegacy(first_line);
  }
}

// The kind is checked before the cast, because native_data is a TextFormatData only in objects of
// that kind. Callers must be ready for null.
TextFormatData* TextFormatDataOf(AsObject* object) {
  if (!object || object->kind() != AsObject::kKindTextFormat || !object->extra()) return nullptr;
  return reinterpret_cast<TextFormatData*>(object->extra()->native_data);
}
