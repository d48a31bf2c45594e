// Bitmap characters get their pixels the first time a fill, a script or the
// display needs them, and may lose them again under memory pressure: the
// definition keeps the tag's position, so decoding again is always
// possible. JPEG data goes through the engine's JPEG decoder (or the host's
// image service when the engine was made with host image decoding);
// lossless bitmaps and JPEG alpha planes are inflated with zlib.
//
// Memory: decoding runs with the player's out-of-memory reports deferred.
// A failure the deferral saw purges the bitmap cache and retries once; the
// report is then error 9 for memory, error 6 for anything else.
#ifndef PLAYER_CORE_BITMAP_DECODING_H_
#define PLAYER_CORE_BITMAP_DECODING_H_

#include <cstddef>
#include <cstdint>

class Allocator;
class InflateStream;
struct CharacterEntry;
struct RasterBitmap;

// The raster record of a bitmap entry, made from the allocator on first
// use; null when it cannot be had.
RasterBitmap* CharacterRaster(CharacterEntry* entry, Allocator* allocator);

// Cleans JPEG data for the host's decoders: a stray end-of-image before the
// start of image (FF D9 FF D8 followed by FF D8) is dropped, and an
// end-of-image plus start-of-image pair inside the header (before the start
// of scan) becomes fill bytes. Always true.
bool FixJpegHeader(uint8_t** data, int32_t* length);

// The tables of a JPEGTables tag and the image of a DefineBits tag as one
// JPEG stream: the tables' end-of-image and the image's start-of-image are
// dropped. False (nothing allocated) unless both are given; *out is an
// AllocatorNewArray block.
bool MergeJpegTables(Allocator* allocator, const uint8_t* tables, int32_t tables_length,
                     const uint8_t* image, int32_t image_length, uint8_t** out,
                     int32_t* out_length);

// Inflates height rows of row_length bytes whose source rows are padded to
// padded_length bytes, into rows stride bytes apart: in one run when the
// padded length is the stride, else row by row with the padding (at most 8
// bytes) read into scratch. False when the data ends early or is bad, or
// the padding is longer.
bool InflateBitmapRows(InflateStream* stream, uint8_t* pixels, int32_t stride, int32_t row_length,
                       int32_t padded_length, int32_t height);

// Fills out with exactly count inflated bytes; false when the stream cannot
// give them.
bool InflateExactly(InflateStream* stream, uint8_t* out, size_t count);

#endif  // PLAYER_CORE_BITMAP_DECODING_H_
