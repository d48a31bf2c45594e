// JPEG data two ways: through the decoder to RGB rows (one row per call,
// buffered-image mode when the first byte's bit 0 is set), and through the
// engine's JPEG adapter to an RGB565 bitmap as a movie's bitmap tag is read
// (bit 1: the player in low-memory mode on a 320x240 display).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "player/media/jpeg_decoder.h"
#include "tests/media/jpeg_decoder_support.h"
#include "tests/media/jpeg_test_support.h"

namespace {

// Reads the rest of an output pass into one band of rows, reused for every
// call, as the port reads into one scanline buffer: the pixels are not kept.
int ReadPass(JpegDecompress* d, std::vector<uint8_t>* band, uint32_t rows_per_call) {
  const size_t stride = size_t{d->output_width} * d->output_components;
  band->resize(stride * rows_per_call);
  JpegSampleRow rows[16];
  for (uint32_t i = 0; i < rows_per_call; ++i) rows[i] = band->data() + stride * i;
  int idle = 0;
  while (d->output_scanline < d->output_height) {
    uint32_t got = 0;
    const int r = JpegReadScanlines(&got, d, rows, rows_per_call);
    if (r < 0) return r;
    if (got == 0 && ++idle > 4) return -1;  // no progress
  }
  return 0;
}

// Any size the player would take: a picture that takes long to decode is a
// finding, not one to leave out. A buffered picture is read as the port's
// image object reads it, pass after pass until the input is complete; the
// decoder bounds what those passes convert.
void DecodeToRgb(const std::vector<uint8_t>& bytes, bool buffered) {
  jpegtest::Harness h;
  h.alloc.refuse_above = 4u << 20;
  if (h.Create() != 0) return;
  h.SetData(bytes);
  int r = JpegReadHeader(&h.d, 1);
  if (r != 1) return;
  h.d.out_color_space = kJpegColorRgb;
  h.d.buffered_image = buffered ? 1 : 0;
  r = JpegStartDecompress(&h.d);
  std::vector<uint8_t> band;
  if (r == 1 && buffered) {
    while (r >= 0 && JpegInputComplete(&h.d) == 0) {
      r = JpegStartOutput(&h.d, h.d.input_scan_number);
      if (r == 1) r = ReadPass(&h.d, &band, 16);
      if (r >= 0) r = JpegFinishOutput(&h.d);
      if (r == 0) break;  // suspended: the memory source never is
    }
  } else if (r == 1) {
    if (ReadPass(&h.d, &band, 1) == 0) JpegFinishDecompress(&h.d);
  }
}

void DecodeToBitmap(const std::vector<uint8_t>& bytes, bool low_memory) {
  jpegtest::CountingAllocator memory;
  memory.refuse_above = 4u << 20;
  jpegadapt::Target t;
  t.player.pixels.budget = 4u << 20;
  jpegadapt::Display display(320, 240);
  if (low_memory) {
    t.player.low_memory = true;
    t.player.surface = &display.surface;
  }
  SwfReader image = jpegadapt::ReaderOver(bytes);
  JPEGDecoder decoder(&memory);
  if (decoder.ReadHeader(&image) == 1) {
    if (decoder.Decode(&t.character, false, false, true) != 0) decoder.Decode(&t.character, false, true, false);
  }
  t.bitmap.Purge();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::vector<uint8_t> bytes(data + 1, data + size);
  DecodeToRgb(bytes, (data[0] & 1) != 0);
  DecodeToBitmap(bytes, (data[0] & 2) != 0);
  return 0;
}
