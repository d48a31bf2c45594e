// The engine's way from JPEG data to its own bitmaps: JPEG bitmap tags of
// movies (DefineBits with the movie's JPEGTables, DefineBitsJPEG2 and 3) and
// JPEG files that movies load, read through the engine's SWF reader.
//
// A JPEGDecoder wraps one decompression record. Its error record swallows
// every warning and trace (only negative results matter), and its source
// reads the engine stream 512 bytes at a time into a buffer of its own; when
// the stream has nothing more it hands out an end-of-image marker, so cut-off
// data ends the image instead of stalling it and the missing part comes out
// flat.
//
// Decode writes RGB565 or ARGB8888 pixels. When the player is short of
// memory, or the bitmap cannot be had at full size, it shrinks the picture
// by an integer factor with a box filter that keeps only one group of source
// rows in memory.
//
// Life: construct with an allocator; ReadHeader with a stream (tables only
// is accepted); SetStream to re-point a decoder that holds a movie's tables;
// any number of Decode calls; the destructor frees the record and all its
// memory. After a Decode the record is back at its start state, except when
// rows were missing: then it still returns rows, and a caller may Decode
// again with the header-read flag to go on reading.
#ifndef PLAYER_MEDIA_JPEG_DECODER_H_
#define PLAYER_MEDIA_JPEG_DECODER_H_

#include <cstddef>
#include <cstdint>

#include "player/media/jpeg_decompress.h"

class Allocator;
class BitmapCache;
class BlockHeap;
class Movie;
class PixelSurface;
struct RasterBitmap;
class SwfReader;

// What Decode needs of the player that owns a bitmap character. The player
// implements it; the names are the player's own.
class JpegBitmapPlayer {
 public:
  // The player's low-memory flag.
  virtual bool InLowMemoryMode() = 0;
  virtual void EnterLowMemoryMode() = 0;
  // The player's display surface, or null before the host gave one.
  virtual PixelSurface* DisplaySurface() = 0;
  // Pixel format of the display surface (0 = RGB565).
  virtual int DisplaySurfaceFormat() = 0;
  virtual BitmapCache* GetBitmapCache() = 0;
  // The separate image heap when the host gave the player one, else null;
  // without it decoded pixels come from the heap allocator.
  virtual BlockHeap* ImageHeap() = 0;
  virtual Allocator* HeapAllocator() = 0;
  // Frees the decoded pixels of every bitmap character of the movie that is
  // not locked.
  virtual void PurgeMovieBitmaps(Movie* movie) = 0;
  // Adds to the player's image-decoding time of this frame.
  virtual void AddImageDecodeTime(uint32_t ms) = 0;

 protected:
  ~JpegBitmapPlayer() = default;
};

// The bitmap character that Decode fills.
struct JpegBitmapCharacter {
  JpegBitmapPlayer* player;  // the owner movie's player
  Movie* movie;              // the owner movie
  RasterBitmap* bitmap;      // the character's raster record
  uint8_t scale_factor;      // set by Decode: the divisor applied, 0 for none
};

class JPEGDecoder {
 public:
  // Bytes the source reads from the engine stream at a time.
  static constexpr int32_t kReadSize = 512;
  // The largest divisor Decode applies.
  static constexpr int kMaxScaleFactor = 16;
  // The largest divisor tried when the bitmap cannot be allocated.
  static constexpr int kMaxRetryFactor = 15;

  // The state comes from the allocator; out of memory leaves none, and then
  // every operation does nothing (Decode fails).
  explicit JPEGDecoder(Allocator* allocator);
  ~JPEGDecoder();
  JPEGDecoder(const JPEGDecoder&) = delete;
  JPEGDecoder& operator=(const JPEGDecoder&) = delete;

  // (Re)creates the decompression record over the stream and reads up to the
  // first scan, accepting a stream of tables only: 1 when the read gave a
  // header, tables only or suspension; 0 on a failure or without a state.
  int ReadHeader(SwfReader* stream);
  uint32_t GetWidth() const;
  uint32_t GetHeight() const;
  // Points the source at another stream (the next DefineBits tag of a
  // movie whose tables the decoder holds).
  void SetStream(SwfReader* stream);
  // Reads the header with an image required, when not done yet: 1 when the
  // frame is progressive, else 0.
  int IsProgressive();
  // Decodes the image into the character's bitmap: 32-bit ARGB with
  // want_32bit, else RGB565. header_read: the header of this image was read
  // already. purge_retry: when the bitmap cannot be allocated, the movie's
  // unlocked bitmaps may be purged for a second try. 0 on success, -1 on a
  // failure.
  int Decode(JpegBitmapCharacter* character, bool want_32bit, bool header_read, bool purge_retry);

  bool HasState() const { return state_ != nullptr; }
  // The decompression record, for callers that look at the image's
  // parameters; null without a state.
  const JpegDecompress* record() const;

 private:
  struct State;

  // The divisor for the display surface in low-memory mode (0: none).
  static int SurfaceFactor(JpegBitmapPlayer* player, uint32_t width, uint32_t height);
  // Creates the bitmap at width and height divided by divisor: true when it
  // has pixels.
  bool CreateBitmap(JpegBitmapCharacter* character, int format, uint32_t divisor);
  // The rows after the bitmap exists: 0 or -1.
  int ReadRows(JpegBitmapCharacter* character, int format, int factor);

  State* state_;
};

#endif  // PLAYER_MEDIA_JPEG_DECODER_H_
