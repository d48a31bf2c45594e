// The tables of a font read from a file, as the text layer reads them.
#include "player/text/font_file.h"

namespace {

// Built from single bytes, so the tables need no alignment.
uint32_t ReadLe16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }
uint32_t ReadLe32(const uint8_t* p) {
  // The top byte is widened before the shift, which keeps bit 31 out of signed arithmetic.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

// The index is not checked here, so callers must keep it within the table.
uint32_t FontFileRecord::Offset(uint32_t index) const {
  return (flags & kWideOffsets) ? ReadLe32(offsets + 4 * index) : ReadLe16(offsets + 2 * index);
}

uint16_t FontFileRecord::Code(uint32_t index) const {
  return static_cast<uint16_t>((flags & kWideCodes) ? ReadLe16(codes + 2 * index) : codes[index]);
}

uint16_t FontFileRecord::Advance(uint32_t index) const {
  return static_cast<uint16_t>(ReadLe16(advances + 2 * index));
}

uint16_t FontFileRecord::Lookup(uint16_t code) const {
  int32_t low = 0;
  // Signed bounds let a font with no glyphs start at high = -1 and skip the loop.
  int32_t high = static_cast<int32_t>(glyph_count) - 1;
  while (low <= high) {
    const int32_t probe = (low + high) >> 1;
    const uint16_t value = Code(static_cast<uint32_t>(probe));
    if (value == code) return static_cast<uint16_t>(probe);
    if (code < value) {
      high = probe - 1;
    } else {
      low = probe + 1;
    }
  }
  return 0xffff;
}
