/*
 * Reads colour transforms and plain colours from an SWF stream into structs the caller owns. A
 * transform is bit-packed, with a six-bit head that says which groups follow and how wide their
 * fields are, while a plain colour is whole bytes. Parts the record leaves out get neutral values.
 */
#include "player/display/color_records.h"

#include <cstdint>

#include "player/display/cx_form.h"
#include "player/display/raster_color.h"
#include "player/script/swf_reader.h"

void ReadColorTransform(SwfReader* reader, CxForm* out, bool with_alpha) {
  reader->ResetBits();
  uint32_t head = reader->ReadUBits(6);
  // The flags are kept as read, not recomputed from the values.
  out->flags = head >> 4;
  // A head of 41 (binary 101001) gives flags 2 and fields of 9 bits.
  int n = static_cast<int>(head & 15);
  out->alpha_multiplier = 256;
  out->alpha_offset = 0;
  if (out->flags & CxForm::kHasMultipliers) {
    out->red_multiplier = static_cast<int16_t>(reader->ReadSBits(n));
    out->green_multiplier = static_cast<int16_t>(reader->ReadSBits(n));
    out->blue_multiplier = static_cast<int16_t>(reader->ReadSBits(n));
    // with_alpha must match the record, or the fields after this one are read from the wrong bits.
    if (with_alpha) out->alpha_multiplier = static_cast<int16_t>(reader->ReadSBits(n));
  } else {
    out->red_multiplier = out->green_multiplier = out->blue_multiplier = 256;
  }
  if (out->flags & CxForm::kHasOffsets) {
    out->red_offset = static_cast<int16_t>(reader->ReadSBits(n));
    out->green_offset = static_cast<int16_t>(reader->ReadSBits(n));
    out->blue_offset = static_cast<int16_t>(reader->ReadSBits(n));
    if (with_alpha) out->alpha_offset = static_cast<int16_t>(reader->ReadSBits(n));
  } else {
    out->red_offset = out->green_offset = out->blue_offset = 0;
  }
  reader->ByteAlign();
}

void ReadColor(SwfReader* reader, RasterColor* out, bool with_alpha) {
  out->red = reader->ReadU8();
  out->green = reader->ReadU8();
  out->blue = reader->ReadU8();
  out->alpha = with_alpha ? reader->ReadU8() : 255;
}
