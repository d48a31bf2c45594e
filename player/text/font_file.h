// Outline fonts read from host font files: uncompressed SWF 7 files whose
// DefineFont2 and DefineFont3 tags define fonts by name. Only a font's
// offset, code and advance tables and its metrics are read at load; the
// file stays open (owned by the font movie) and each glyph's outline is read
// from it when first drawn, then kept in a small per-font cache.
#ifndef PLAYER_TEXT_FONT_FILE_H_
#define PLAYER_TEXT_FONT_FILE_H_

#include <cstddef>
#include <cstdint>

class RingCache;

// One font read from a file, owned by its dictionary entry. The tables hold
// the file's little-endian bytes.
struct FontFileRecord {
  // Glyphs a font keeps cached (one slot stays free for the next).
  static constexpr uint32_t kGlyphCacheSlots = 51;
  // Bits of flags, as the font's tag gives them.
  static constexpr uint8_t kWideOffsets = 0x08;
  static constexpr uint8_t kWideCodes = 0x04;

  void* file;                   // the host file, shared by the file's fonts
  uint8_t* offsets;             // glyph count + 1 entries (32-bit with wide offsets)
  uint8_t* codes;               // glyph count entries (16-bit with wide codes)
  uint8_t* advances;            // glyph count 16-bit entries
  RingCache* glyph_cache;       // null until the first glyph is read
  uint32_t ascent;
  uint32_t descent;
  uint32_t leading;
  uint32_t glyph_data_position;  // file position of the offset table
  uint32_t code_table_position;  // file position of the code table
  uint16_t glyph_count;
  uint8_t flags;

  uint32_t Offset(uint32_t index) const;
  uint16_t Code(uint32_t index) const;
  uint16_t Advance(uint32_t index) const;
  // The glyph index of the code (the code table ascends); 0xffff when the
  // font lacks it.
  uint16_t Lookup(uint16_t code) const;
};

#endif  // PLAYER_TEXT_FONT_FILE_H_
