// The glyph tables of a DefineFont2/DefineFont3 definition, read in place
// from the movie's data.
//
// The entry's data starts at the offset table: one entry per glyph (32-bit
// with wide offsets, else 16-bit) and one more, the code table's offset.
// The code table holds one code per glyph in ascending order (16-bit with
// wide codes, else a byte); with the has-layout flag it is followed by the
// ascent, descent and leading words and a signed 16-bit advance per glyph.
//
// Every table is movie data: each read is checked against the entry's data
// length, and a table that does not fit reports itself as corrupt instead
// of being read. A font loaded from a host font file has no data: its
// tables are those of its file record, read whole and checked at load.
#ifndef PLAYER_TEXT_FONT_TABLES_H_
#define PLAYER_TEXT_FONT_TABLES_H_

#include <cstdint>

struct CharacterEntry;
struct FontFileRecord;

// Font flags of DefineFont2/3.
constexpr uint8_t kFontHasLayout = 0x80;
constexpr uint8_t kFontShiftJis = 0x40;
constexpr uint8_t kFontSmallText = 0x20;
constexpr uint8_t kFontWideOffsets = 0x08;
constexpr uint8_t kFontWideCodes = 0x04;
constexpr uint8_t kTagCodeDefineFont3 = 75;

// The glyph index of a code the font lacks.
constexpr uint16_t kNoGlyph = 0xffff;

// A bounded view of one font's tables at a known code-table offset.
class FontTables {
 public:
  // False (nothing usable) for a null font or one without data or file
  // record.
  bool Open(const CharacterEntry* font, int32_t code_table_offset);

  // The entry after the glyph offsets; false when it lies outside the data
  // or names a position outside it.
  bool ReadCodeTableOffset(int32_t* out) const;
  // Bisection of the code table; kNoGlyph when the code is missing. Sets
  // *corrupt (when given) when the table does not fit in the data.
  uint16_t Lookup(uint16_t code, bool* corrupt) const;
  // FontAscent and FontDescent as unsigned words; false when the layout
  // lies outside the data.
  bool LayoutMetrics(uint32_t* ascent, uint32_t* descent) const;
  // The advance entry of the glyph (signed in the file, read unsigned);
  // false when outside the data.
  bool AdvanceEntry(uint16_t glyph, uint32_t* out) const;

  bool font3() const { return font3_; }
  bool has_layout() const { return (flags_ & kFontHasLayout) != 0; }
  bool small_text() const { return (flags_ & kFontSmallText) != 0; }
  int32_t glyph_count() const { return glyph_count_; }
  const uint8_t* data() const { return data_; }
  int32_t length() const { return length_; }

 private:
  int32_t CodeBytes() const { return (flags_ & kFontWideCodes) ? 2 : 1; }
  int32_t OffsetBytes() const { return (flags_ & kFontWideOffsets) ? 4 : 2; }
  // Whether n bytes from position lie in the data (64-bit sums: no wrap).
  bool Fits(int64_t position, int64_t n) const {
    return position >= 0 && n >= 0 && position + n <= length_;
  }
  uint32_t ReadU16(int64_t position) const;
  uint32_t ReadU32(int64_t position) const;
  // Where the layout words start.
  int64_t LayoutStart() const {
    return static_cast<int64_t>(code_offset_) + int64_t{glyph_count_} * CodeBytes();
  }

  const uint8_t* data_ = nullptr;
  int32_t length_ = 0;
  const FontFileRecord* file_ = nullptr;
  int32_t glyph_count_ = 0;
  int32_t code_offset_ = 0;
  uint8_t flags_ = 0;
  bool font3_ = false;
};

// The glyph index of the code in the font's code table at the offset;
// kNoGlyph for a null font, a missing code or a table outside the data.
uint16_t LookupGlyphIndex(const CharacterEntry* font, int32_t code_table_offset, uint16_t code);

// Advance in twips of a font advance entry at a text size (twips, positive):
// entry * size / 1024, DefineFont3 entries a further twentieth.
uint32_t ScaleAdvance(uint32_t entry, uint32_t size, bool font3);
// Ascent or descent in twips of a layout word at a size.
int32_t ScaleMetric(uint32_t value, uint32_t size, bool font3);
// Up to the next whole pixel (20 twips).
inline uint32_t SnapAdvance(uint32_t advance) { return (advance + 19) / 20 * 20; }
// To the nearest whole pixel; a remainder of 10 twips goes up.
inline int32_t SnapOrigin(int32_t v) {
  const int32_t r = ((v % 20) + 20) % 20;
  return r < 10 ? v - r : v - r + 20;
}

#endif  // PLAYER_TEXT_FONT_TABLES_H_
