// JPEG files the port decodes for its image objects, with the engine's own
// decoder: from the port's copy of the bytes (kept alive until the picture
// is closed), always in buffered-image mode, so a progressive file is drawn
// pass by pass and ends as the complete picture. The decoder's memory comes
// from the engine allocator the port names. Every operation reports by its
// result; nothing here logs but a source that cannot be allocated.
//
// Drawing: while HostJpegInputComplete is 0, HostJpegStartPass, then
// HostJpegReadRow for each row HostJpegRowsLeft names, converting each with
// HostJpegRowToPixels, then HostJpegFinishPass.
#ifndef PLAYER_HOST_JPEG_PICTURE_H_
#define PLAYER_HOST_JPEG_PICTURE_H_

#include <cstddef>
#include <cstdint>

class Allocator;
struct HostJpeg;

// What the header gave, and the size decompression started with.
struct HostJpegFacts {
  uint32_t image_width;
  uint32_t image_height;
  int32_t components;
  // Whether decompression started; not when the header could not be read,
  // the picture is larger than max_side either way, or the start failed.
  bool started;
  uint32_t output_width;
  uint32_t output_height;
};

enum HostJpegOpenResult : int32_t {
  kHostJpegOpened = 0,
  kHostJpegNoDecoder = 1,  // the decoder could not be made
  kHostJpegNoSource = 2,   // its source could not be allocated (logged)
};

// Makes the decoder and its source, reads the header and starts the
// decompression; *jpeg is set whenever a decoder exists, and is closed with
// HostJpegClose also after a failure.
int32_t HostJpegOpen(HostJpeg** jpeg, const uint8_t* data, size_t size, Allocator* allocator,
                     uint32_t max_side, HostJpegFacts* facts);
// Frees the decoder and all its memory; null is ignored.
void HostJpegClose(HostJpeg* jpeg);

// Bytes one row of samples needs: four a pixel, or more when the file has
// more components.
size_t HostJpegLineBytes(const HostJpeg* jpeg);
// Nonzero once the decoder read all its input.
int32_t HostJpegInputComplete(HostJpeg* jpeg);
// Starts the output pass of the scan read last; negative on failure.
int32_t HostJpegStartPass(HostJpeg* jpeg);
// Whether the pass has rows left; *row is the next one, *height the
// output height.
bool HostJpegRowsLeft(const HostJpeg* jpeg, uint32_t* row, uint32_t* height);
// Reads one row of samples into line: 1, or 0 or negative when none came.
int32_t HostJpegReadRow(HostJpeg* jpeg, uint8_t* line);
// Converts width pixels of a row of samples: ARGB8888 with wide, else
// RGB565.
void HostJpegRowToPixels(const HostJpeg* jpeg, uint8_t* dest, const uint8_t* line, int32_t width,
                         bool wide);
// Ends the pass: positive when the decoder can go on to the next.
int32_t HostJpegFinishPass(HostJpeg* jpeg);

// How often the source was asked for more than the data held (each time it
// hands out an end-of-image marker); false without a source.
bool HostJpegSourceFills(const HostJpeg* jpeg, uint32_t* fills);

#endif  // PLAYER_HOST_JPEG_PICTURE_H_
