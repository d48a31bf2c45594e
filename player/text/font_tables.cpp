/*
 * Gives one view of a font's code, metric and advance tables, whether they sit in a movie tag's
 * bytes or in a record loaded from a file. Open picks the source, and the other readers test file_
 * first, then fall back to range-checked reads of data_. Both are borrowed pointers, so the font
 * must outlive the reader. For tag data, ReadCodeTableOffset finds the offset that a later Open
 * takes for Lookup.
 */
#include "player/text/font_tables.h"

#include "player/display/character_entry.h"
#include "player/text/font_file.h"

bool FontTables::Open(const CharacterEntry* font, int32_t code_table_offset) {
  // Clearing both sources first means that after a failed Open the lookups and reads report
  // failure instead of using an earlier font.
  data_ = nullptr;
  length_ = 0;
  file_ = nullptr;
  if (font && font->type == kCharacterFont && font->u.font.loaded_from_file) {
    file_ = font->u.font.file;
    if (!file_) return false;
    glyph_count_ = file_->glyph_count;
    flags_ = file_->flags;
    font3_ = font->tag_code == kTagCodeDefineFont3;
    code_offset_ = 0;
    return true;
  }
  if (!font || font->type != kCharacterFont || !font->data || font->data_length <= 0) return false;
  data_ = font->data;
  length_ = font->data_length;
  glyph_count_ = font->u.font.glyph_count;
  flags_ = font->u.font.flags;
  font3_ = font->tag_code == kTagCodeDefineFont3;
  code_offset_ = code_table_offset;
  return true;
}

// Does no range check; callers test the position with Fits first.
uint32_t FontTables::ReadU16(int64_t position) const {
  const uint8_t* p = data_ + position;
  return static_cast<uint32_t>(p[0] | p[1] << 8);
}

uint32_t FontTables::ReadU32(int64_t position) const {
  const uint8_t* p = data_ + position;
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool FontTables::ReadCodeTableOffset(int32_t* out) const {
  if (file_) {
    *out = 0;  // the record's code table stands alone
    return true;
  }
  // The code table's offset follows the glyph offsets: with 100 glyphs it is at byte 200 for
  // 2-byte entries, or 400 for 4-byte ones.
  const int64_t at = int64_t{glyph_count_} * OffsetBytes();
  if (!data_ || !Fits(at, OffsetBytes())) return false;
  const uint32_t offset = OffsetBytes() == 4 ? ReadU32(at) : ReadU16(at);
  if (offset > static_cast<uint32_t>(length_)) return false;
  *out = static_cast<int32_t>(offset);
  return true;
}

uint16_t FontTables::Lookup(uint16_t code, bool* corrupt) const {
  if (file_) return file_->Lookup(code);
  if (!data_) return kNoGlyph;
  const int32_t width = CodeBytes();
  // Checking the whole table once lets the probes below go unchecked. The corrupt flag is only
  // ever set, so the caller must clear it beforehand.
  if (!Fits(code_offset_, int64_t{glyph_count_} * width)) {
    if (corrupt) *corrupt = true;
    return kNoGlyph;
  }
  const uint8_t* table = data_ + code_offset_;
  // Signed bounds: a font without glyphs ends at once.
  int32_t low = 0;
  int32_t high = glyph_count_ - 1;
  while (low <= high) {
    const int32_t probe = (low + high) >> 1;
    const uint8_t* p = table + probe * width;
    const uint32_t value = width == 2 ? static_cast<uint32_t>(p[0] | p[1] << 8) : p[0];
    if (value == code) return static_cast<uint16_t>(probe);
    if (code < value) {
      high = probe - 1;
    } else {
      low = probe + 1;
    }
  }
  return kNoGlyph;
}

bool FontTables::LayoutMetrics(uint32_t* ascent, uint32_t* descent) const {
  if (file_) {
    *ascent = file_->ascent;
    *descent = file_->descent;
    return true;
  }
  const int64_t at = LayoutStart();
  if (!data_ || !Fits(at, 4)) return false;
  *ascent = ReadU16(at);
  *descent = ReadU16(at + 2);
  return true;
}

bool FontTables::AdvanceEntry(uint16_t glyph, uint32_t* out) const {
  if (file_) {
    if (glyph >= file_->glyph_count) return false;
    *out = file_->Advance(glyph);
    return true;
  }
  // Advances start after three 16-bit fields, so glyph 3 is at 6 + 6 = 12 bytes into the layout.
  const int64_t at = LayoutStart() + 6 + int64_t{glyph} * 2;
  if (!data_ || glyph >= glyph_count_ || !Fits(at, 2)) return false;
  *out = ReadU16(at);
  return true;
}

uint16_t LookupGlyphIndex(const CharacterEntry* font, int32_t code_table_offset, uint16_t code) {
  FontTables tables;
  if (!tables.Open(font, code_table_offset)) return kNoGlyph;
  // With no corrupt flag passed, a damaged table looks the same as a missing code.
  return tables.Lookup(code, nullptr);
}

// Times 64, then shifted by 16, is a division by 1024: entry 512 at size 240 gives 120. Font3
// entries are divided by a further 20, rounding down again.
uint32_t ScaleAdvance(uint32_t entry, uint32_t size, bool font3) {
  const uint32_t advance = static_cast<uint32_t>((uint64_t{entry} * size * 64) >> 16);
  return font3 ? advance / 20 : advance;
}

int32_t ScaleMetric(uint32_t value, uint32_t size, bool font3) {
  // Widened before multiplying so the product does not wrap at 32 bits; 800 at size 240 gives 187.
  const int64_t scaled = (int64_t{value} * size) >> 10;
  return static_cast<int32_t>(font3 ? scaled / 20 : scaled);
}
