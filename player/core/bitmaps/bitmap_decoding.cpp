/*
 * Turns the bitmap tags of a movie into pixels when they are asked for. CorePlayer::DecodeBitmap
 * finds the entry, gives it a raster record and passes it to its owner, whose DecodeBitmap reads
 * the tag again from the movie data and picks a decoder by tag code. JPEG data goes to the host
 * first where the host decodes images, with the built-in decoder as fallback; lossless data is
 * inflated into rows. When memory is short the decoders purge the bitmap cache and try again,
 * holding back out-of-memory reports meanwhile. A bitmap that fails keeps its record but has no
 * pixels.
 */
#include "player/core/bitmaps/bitmap_decoding.h"

#include <cstring>
#include <new>

#include "player/core/bitmaps/player_bitmaps.h"
#include "player/core/core_player.h"
#include "player/core/net/image_request_list.h"
#include "player/core/movies/movie.h"
#include "player/core/player_host.h"
#include "player/core/movies/tag_kinds.h"
#include "player/display/raster_bitmap.h"
#include "player/media/jpeg_decoder.h"
#include "player/runtime/allocator.h"
#include "player/runtime/block_heap.h"
#include "player/runtime/engine_error_report.h"
#include "player/runtime/inflate_stream.h"
#include "player/script/engine_context.h"
#include "player/script/swf_reader.h"

namespace {

// Bytes NextTag may take for granted: the entry's tag was complete when it
// was defined, the movie buffer's limits still hold.
constexpr int32_t kAnyLength = 0x1FFFFFFF;
// The longest row padding of lossless data that is accepted.
constexpr int32_t kMaxRowPadding = 8;
// Host image decoding: the engine context's creation flag.
constexpr uint32_t kCreateHostImageDecoding = 0x1000;

// Out-of-memory reports are deferred while a decode runs; the memory mark
// they leave decides between errors 9 and 6.
class DeferredMemoryReports {
 public:
  // The deferral is a plain switch, not a count: two of these must not overlap, or the end of the
  // inner one would turn it off for the outer.
  explicit DeferredMemoryReports(CorePlayer* player) : player_(player) {
    player_->SetDeferOutOfMemory(1);
  }
  ~DeferredMemoryReports() { End(); }
  bool memory_failed() const { return player_->frame_report().out_of_memory_deferred(); }
  void ClearMark() { player_->frame_report().ClearOutOfMemoryDeferred(); }
  // Reports go to the host only once deferral is off again (a deferred
  // image-memory report would only leave the mark).
  void Report(EngineError code) {
    // This clears the memory mark, so the error code must be chosen before the call. ReportFailure
    // does so by reading the mark while it forms the argument.
    End();
    player_->ReportError(code);
  }
  // The failure's report: 9 when memory was short, else 6.
  void ReportFailure() { Report(memory_failed() ? EI_ImageDecodeMemoryError : EI_BadImageDataError); }

 private:
  void End() {
    player_->frame_report().ClearOutOfMemoryDeferred();
    player_->SetDeferOutOfMemory(0);
  }

  CorePlayer* player_;
};

JPEGDecoder* NewJpegDecoder(Allocator* allocator) {
  void* block = AllocatorNew(sizeof(JPEGDecoder), allocator, 1);
  if (!block) return nullptr;
  JPEGDecoder* decoder = new (block) JPEGDecoder(allocator);
  // The constructor cannot return a failure, so a decoder without its state is undone here and
  // callers need to test for null only.
  if (!decoder->HasState()) {
    decoder->~JPEGDecoder();
    ::operator delete(block);
    return nullptr;
  }
  return decoder;
}

void DeleteJpegDecoder(JPEGDecoder* decoder) {
  if (!decoder) return;
  decoder->~JPEGDecoder();
  ::operator delete(decoder);
}

// A reader over exactly the bytes given (the JPEG decoder reads ahead in
// blocks and must not run into the data after them).
void CoverBytes(SwfReader* reader, const uint8_t* data, int32_t length) {
  // A negative length counts as empty, so the reader has nothing to give.
  reader->AttachBuffer(nullptr, data, length < 0 ? 0 : length);
}

// Data that starts with a stray end-of-image before its start of image
// (FF D9 FF D8, then FF D8): the decoder takes it from the second one.
void SkipStrayEndOfImage(const uint8_t** data, int32_t* length) {
  // Only the caller's pointer and length change, and the movie's bytes stay as they are.
  // FixJpegHeader writes into the data and therefore needs a copy.
  const uint8_t* d = *data;
  if (*length >= 6 && d[0] == 0xFF && d[1] == 0xD9 && d[2] == 0xFF && d[3] == 0xD8 &&
      d[4] == 0xFF && d[5] == 0xD8) {
    *data += 4;
    *length -= 4;
  }
}

// Whether the decoder read only tables so far (the image header is still
// to come).
bool AtStartState(const JPEGDecoder* decoder) {
  const JpegDecompress* record = decoder ? decoder->record() : nullptr;
  return record && record->global_state == kJpegStateStart;
}

Allocator* PixelAllocator(CorePlayer* player) {
  // Without a decode heap the pixels come from the player's general heap.
  BlockHeap* heap = player->ImageHeap();
  return heap ? static_cast<Allocator*>(heap) : player->HeapAllocator();
}

// 0xAARRGGBB from a colour-table entry (alpha premultiplied).
uint32_t PaletteEntry(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  // Factors of a + 1 and a shift by 8 stand in for a division by 255: at alpha 128 a channel of
  // 255 becomes 129 * 255 >> 8 = 128. The result does not exceed the alpha, as stored words
  // require, and full alpha leaves the colour unchanged.
  if (a == 0) return 0;
  if (a < 255) {
    r = (a + 1) * r >> 8;
    g = (a + 1) * g >> 8;
    b = (a + 1) * b >> 8;
  }
  return a << 24 | r << 16 | g << 8 | b;
}

// Lossless 15-bit pixels (0RRRRRGGGGGBBBBB once in native order) as RGB565.
void Convert555To565(uint8_t* pixels, int32_t stride, int32_t width, int32_t height) {
  for (int32_t y = 0; y < height; ++y) {
    uint16_t* row = reinterpret_cast<uint16_t*>(pixels + static_cast<size_t>(y) * stride);
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t v = row[x];
      const uint32_t g = (v >> 5) & 31;
      // Red moves up one bit, blue stays, and green grows from 5 to 6 bits by repeating its top
      // bit: 31 becomes 63, 16 becomes 33.
      row[x] = static_cast<uint16_t>((v & 0x7C00) << 1 | (g << 1 | g >> 4) << 5 | (v & 31));
    }
  }
}

// Sets the alpha byte of each pixel and leaves the colours alone, which is right only for words
// that were not premultiplied with a smaller alpha.
void MakeOpaque(uint8_t* pixels, int32_t stride, int32_t width, int32_t height) {
  for (int32_t y = 0; y < height; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(y) * stride);
    for (int32_t x = 0; x < width; ++x) row[x] |= 0xFF000000u;
  }
}

}  // namespace

// ---- Raster records of bitmap entries ----

RasterBitmap* CharacterRaster(CharacterEntry* entry, Allocator* allocator) {
  // The record is made on first need and then kept with the entry, through purges, until
  // FreeCharacterBitmap. A new record has no pixels yet.
  if (!entry || entry->type != kCharacterBitmap) return nullptr;
  if (entry->u.bitmap.raster) return entry->u.bitmap.raster;
  void* block = AllocatorNew(sizeof(RasterBitmap), allocator, 1);
  if (!block) return nullptr;
  entry->u.bitmap.raster = new (block) RasterBitmap();
  return entry->u.bitmap.raster;
}

void PurgeCharacterBitmap(CharacterEntry* entry) {
  RasterBitmap* bitmap = entry ? entry->u.bitmap.raster : nullptr;
  // A locked bitmap is in use through its pixel pointers, so it keeps them. The type is not
  // tested: u.bitmap is meaningful for bitmap entries only, and callers must pass no others.
  if (!bitmap || bitmap->lock_count != 0) return;
  bitmap->Purge();
}

void FreeCharacterBitmap(CharacterEntry* entry) {
  RasterBitmap* bitmap = entry ? entry->u.bitmap.raster : nullptr;
  if (!bitmap) return;
  // The lock count is not asked here, so nobody may still hold a pointer to the pixels or to the
  // record.
  bitmap->Purge();
  bitmap->~RasterBitmap();
  ::operator delete(bitmap);
  entry->u.bitmap.raster = nullptr;
}

// ---- JPEG data ----

bool FixJpegHeader(uint8_t** data, int32_t* length) {
  // Changes the data in place, so the caller passes a copy of its own. The pointer may come back 4
  // bytes further on, and the caller must keep the original one to free the buffer.
  uint8_t* d = *data;
  int32_t n = *length;
  if (!d) return true;
  if (n >= 6 && d[0] == 0xFF && d[1] == 0xD9 && d[2] == 0xFF && d[3] == 0xD8 && d[4] == 0xFF &&
      d[5] == 0xD8) {
    d += 4;
    n -= 4;
  }
  // The search starts after the first marker and looks for an end-of-image that is followed by
  // more data, as when tables and image stand one after the other. The bound keeps i + 2 inside
  // the data.
  for (int32_t i = 2; i < n - 2; ++i) {
    if (d[i] != 0xFF) continue;
    // From the start of scan on come compressed data, where these byte pairs are not to be
    // changed.
    if (d[i + 1] == 0xDA) break;
    if (d[i + 1] == 0xD9 && d[i + 2] == 0xFF) {
      // The inner end and start markers become FF bytes, which JPEG allows as fill before a
      // marker: FF D9 FF D8 FF DB turns into FF FF FF FF FF DB, and the two streams read as one.
      d[i + 1] = 0xFF;
      if (i + 3 < n && d[i + 3] == 0xD8) d[i + 3] = 0xFF;
      break;
    }
  }
  *data = d;
  *length = n;
  return true;
}

bool MergeJpegTables(Allocator* allocator, const uint8_t* tables, int32_t tables_length,
                     const uint8_t* image, int32_t image_length, uint8_t** out,
                     int32_t* out_length) {
  if (!tables || tables_length <= 0 || !image || image_length <= 0) return false;
  // Sized for both parts in full, though up to 4 bytes stay unused. The caller owns the buffer;
  // out and out_length are set on success only.
  const size_t size = static_cast<size_t>(tables_length) + static_cast<size_t>(image_length);
  uint8_t* merged = static_cast<uint8_t*>(AllocatorNewArray(size, allocator, size));
  if (!merged) return false;
  int32_t keep = tables_length;
  // The tables' end marker and the image's start marker below are left out, so that the result is
  // one stream. Tables of 100 bytes and an image of 500, both with their markers, give 98 + 498 =
  // 596.
  if (keep >= 2 && tables[keep - 2] == 0xFF && tables[keep - 1] == 0xD9) keep -= 2;
  memcpy(merged, tables, static_cast<size_t>(keep));
  int32_t skip = 0;
  if (image_length >= 2 && image[0] == 0xFF && image[1] == 0xD8) skip = 2;
  memcpy(merged + keep, image + skip, static_cast<size_t>(image_length - skip));
  *out = merged;
  *out_length = keep + image_length - skip;
  return true;
}

// ---- zlib data ----

bool InflateExactly(InflateStream* stream, uint8_t* out, size_t count) {
  // Counts above what one call takes are served in pieces.
  while (count > 0) {
    // The stream counts its output in 32 bits, so larger amounts go in pieces of at most
    // 0x40000000 bytes. A count of 0 succeeds without touching the stream.
    const uint32_t piece = count > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(count);
    stream->SetOutput(out);
    stream->SetOutputLength(piece);
    for (;;) {
      const uint32_t before = stream->GetOutputLength();
      const int result = stream->Inflate();
      const uint32_t left = stream->GetOutputLength();
      // A full piece is a success whatever Inflate returned, since the stream may end exactly
      // here.
      if (left == 0) break;
      // The second test stops a stream whose input has run out: without progress the loop would go
      // on forever.
      if (result != Z_OK || left == before) return false;
    }
    out += piece;
    count -= piece;
  }
  return true;
}

bool InflateBitmapRows(InflateStream* stream, uint8_t* pixels, int32_t stride, int32_t row_length,
                       int32_t padded_length, int32_t height) {
  if (height <= 0 || row_length < 0 || padded_length < row_length) return false;
  // When the data's rows are as long as the bitmap's, padding included, the whole area is inflated
  // at once.
  if (padded_length == stride) {
    return InflateExactly(stream, pixels,
                          static_cast<size_t>(stride) * static_cast<size_t>(height));
  }
  const int32_t padding = padded_length - row_length;
  // These two limits keep the padding within scratch and each row within its stride.
  if (padding > kMaxRowPadding || row_length > stride) return false;
  uint8_t scratch[kMaxRowPadding];
  for (int32_t y = 0; y < height; ++y) {
    if (!InflateExactly(stream, pixels + static_cast<size_t>(y) * stride,
                        static_cast<size_t>(row_length))) {
      return false;
    }
    // The padding must be taken out of the stream even though it is dropped, or the next row would
    // start with it.
    if (padding && !InflateExactly(stream, scratch, static_cast<size_t>(padding))) return false;
  }
  return true;
}

// ---- The player's side ----

BlockHeap* CorePlayer::ImageHeap() {
  // Null tells PixelAllocator that there is no separate heap for decoding.
  return engineContext && engineContext->decode_heap() ? &engineContext->block_heap() : nullptr;
}

void CorePlayer::PurgeMovieBitmaps(Movie* movie) {
  if (movie) movie->PurgeBitmaps();
}

bool PlayerBitmaps::HostDecodesImages() const {
  EngineContext* context = player_.GetEngineContext();
  return context && (context->creation_flags() & kCreateHostImageDecoding);
}

RasterBitmap* CorePlayer::DecodeBitmap(const CharacterEntry* from, uint16_t id) {
  CharacterEntry* entry = FindCharacter(from, id);
  if (!entry || entry->type != kCharacterBitmap) return nullptr;
  RasterBitmap* bitmap = CharacterRaster(entry, HeapAllocator());
  if (!bitmap) return nullptr;
  // The record is returned even when decoding failed or the entry has no owner, so callers must
  // ask HasPixels before they read.
  if (entry->owner) entry->owner->DecodeBitmap(entry);
  return bitmap;
}

namespace {

// The host decodes the JPEG data into the entry's bitmap at once: true when
// it did. The request is released either way.
bool HostDecodeBitmap(CorePlayer* player, Movie* movie, CharacterEntry* entry, int kind,
                      const uint8_t* data, int32_t length) {
  // The caller keeps the ownership of data, which needs to last only for this call. An entry
  // without a raster record counts as not decoded.
  ImageRequestList& list = player->net().image_requests();
  ImageRequest* request = list.NewRequest();
  if (!request) return false;
  request->target = movie;
  request->entry = entry;
  request->kind = kind;
  // The movie's current request is put aside and restored below, so that a request already under
  // way is still there after this one.
  ImageRequest* previous = movie->image_request;
  movie->image_request = request;
  PlayerHost* host = InstalledPlayerHost();
  const int16_t result =
      host ? host->DecodeImageSync(player, request->id, data, static_cast<uint32_t>(length)) : -1;
  RasterBitmap* bitmap = entry->u.bitmap.raster;
  // The buffer handed to the host stayed locked while it wrote.
  const bool locked = list.Contains(request) && request->destination.pixels && bitmap;
  const bool done = result > 0 && bitmap && bitmap->HasPixels();
  // The lock has to go before the purge, and destination has to be read before the request is
  // released.
  if (locked) bitmap->Unlock();
  if (!done && bitmap) bitmap->Purge();
  list.Release(request, false);
  movie->image_request = previous;
  return done;
}

// The movie's tables decoder at its start state, ready for the next image:
// one left elsewhere by a failed decode is made again from the remembered
// JPEGTables body. Null without tables.
JPEGDecoder* ReadyJpegTables(Movie* movie) {
  JPEGDecoder* tables = movie->jpeg_tables;
  if (!tables) return nullptr;
  // A decoder at its start state still holds the tables and can take the next image without any
  // reading.
  if (AtStartState(tables)) return tables;
  DeleteJpegDecoder(tables);
  // Cleared before anything below can fail, so that the movie is not left with a deleted decoder.
  // If the rebuild fails, later images of the movie find no tables.
  movie->jpeg_tables = nullptr;
  const int32_t start = movie->jpeg_tables_position;
  const int32_t end = movie->jpeg_tables_end;
  if (!movie->data() || start < 0 || end < start || end > movie->data_length) return nullptr;
  JPEGDecoder* fresh = NewJpegDecoder(movie->HeapAllocator());
  if (!fresh) return nullptr;
  SwfReader body;
  CoverBytes(&body, movie->data() + start, end - start);
  // The body must hold tables and nothing else. A decoder that has gone past the start state has
  // met an image header and is of no use for other images.
  if (!fresh->ReadHeader(&body) || !AtStartState(fresh)) {
    DeleteJpegDecoder(fresh);
    return nullptr;
  }
  // The reader is a local of this function, so the decoder must let go of it before it is kept.
  fresh->SetStream(nullptr);
  movie->jpeg_tables = fresh;
  return fresh;
}

// DefineBits: the image data decoded with the movie's tables.
void DecodeWithTables(CorePlayer* player, Movie* movie, CharacterEntry* entry,
                      const uint8_t* data, int32_t length) {
  if (!movie->jpeg_tables) return;
  DeferredMemoryReports defer(player);
  JpegBitmapCharacter character{player, movie, entry->u.bitmap.raster, 0};
  bool ok = false;
  // The second round runs only after a shortage of memory, with the cache purged. ReadyJpegTables
  // then replaces a decoder that the first round left halfway.
  for (int attempt = 0; attempt < 2 && !ok; ++attempt) {
    JPEGDecoder* tables = ReadyJpegTables(movie);
    if (!tables) {
      if (attempt == 0) return;  // no tables: nothing to decode, nothing to report
      break;
    }
    SwfReader image;
    CoverBytes(&image, data, length);
    tables->SetStream(&image);
    ok = tables->Decode(&character, false, false, true) == 0;
    // The reader over the image ends with this round, but the decoder stays with the movie.
    tables->SetStream(nullptr);
    if (ok) break;
    if (attempt == 0) {
      if (!defer.memory_failed()) break;
      player->GetBitmapCache()->Purge(0);
      // Without this, the old mark would make a second failure from bad data look like a shortage
      // of memory.
      defer.ClearMark();
    }
  }
  if (ok) {
    entry->u.bitmap.scale_factor = character.scale_factor;
    return;
  }
  defer.ReportFailure();
  entry->u.bitmap.raster->Purge();
}

// The alpha plane of a DefineBitsJPEG3: one byte a pixel of the JPEG's own
// size, zlib-compressed. When the decoder scaled the bitmap down, its rows
// and columns map through the scale factor.
bool ApplyAlphaPlane(RasterBitmap* bitmap, const uint8_t* data, int32_t length,
                     int32_t source_width, int32_t source_height, int factor,
                     Allocator* allocator) {
  if (bitmap->format != kBitmap32 || source_width <= 0) return false;
  const int32_t step = factor > 1 ? factor : 1;
  // Makes sure that x * step stays inside a source row: at a source width of 100 and a step of 4
  // the bitmap may be 25 wide, and its last column reads byte 96.
  if (bitmap->width > source_width / step || bitmap->height > source_height / step) return false;
  InflateStream stream;
  if (!stream.Init()) return false;
  stream.SetInput(data);
  stream.SetInputLength(length > 0 ? static_cast<uint32_t>(length) : 0);
  const size_t row_size = static_cast<size_t>(source_width);
  uint8_t* row = static_cast<uint8_t*>(AllocatorNewArray(row_size, allocator, row_size));
  if (!row) return false;
  bool ok = true;
  bitmap->LockData();
  uint8_t* pixels = bitmap->data_view;
  if (!pixels) ok = false;
  for (int32_t y = 0; ok && y < bitmap->height; ++y) {
    // Rows of a group other than its first are read and dropped.
    for (int32_t k = 0; ok && k < step; ++k) {
      ok = InflateExactly(&stream, row, row_size);
      if (!ok || k != 0) continue;
      uint32_t* out = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(y) * bitmap->row_bytes);
      for (int32_t x = 0; x < bitmap->width; ++x) {
        const uint32_t a = row[static_cast<size_t>(x) * step];
        const uint32_t p = out[x];
        uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        // Colours never exceed their alpha.
        if (r > a) r = a;
        if (g > a) g = a;
        if (b > a) b = a;
        out[x] = a << 24 | r << 16 | g << 8 | b;
      }
    }
  }
  bitmap->Unlock();
  ::operator delete(row);
  // Marked only when the whole plane was read. After a failure some rows may already be changed,
  // and the caller purges the bitmap.
  if (ok) bitmap->transparent = 1;
  return ok;
}

// DefineBitsLossless and DefineBitsLossless2, the reader after the id.
void DecodeLossless(CorePlayer* player, RasterBitmap* bitmap, SwfReader* r, int code) {
  const int format = r->ReadU8();
  const int32_t width = r->ReadU16();
  // The height is taken as a signed value, so anything above 32767 turns negative and is refused
  // below.
  const int32_t height = static_cast<int16_t>(r->ReadU16());
  // A bad bitmap leaves only itself without pixels: the movie plays on.
  if (format > kBitmap32 || width == 0 || height <= 0) {
    player->ReportError(EI_BadImageDataError);
    return;
  }
  int32_t entries = 0;
  // The byte holds the number of colours less one, so 0 stands for 1 and 255 for 256. Formats
  // without a palette do not have this byte.
  if (format <= kBitmapPal8) entries = r->ReadU8() + 1;
  // The compressed data has no length of its own and takes up the rest of the tag.
  const int64_t available = int64_t{r->tag_end()} - r->Position();
  if (!r->Ok() || available <= 0) {
    player->ReportError(EI_BadImageDataError);
    return;
  }
  // Sizes come from the data: in 64 bits, and refused before anything is
  // allocated when no bitmap holds them.
  const int64_t stride = BitmapRowBytes(format, width);
  if (width > 0x7FFF || stride * height > kBitmapMaxBytes) {
    player->ReportError(EI_BadImageDataError);
    return;
  }
  DeferredMemoryReports defer(player);
  InflateStream stream;
  bool started = stream.Init();
  if (!started) {
    // The inflater needs memory of its own, so a failed start is tried once more after the cache
    // has been purged.
    player->GetBitmapCache()->Purge(0);
    started = stream.Init();
  }
  if (!started) {
    defer.Report(EI_ImageDecodeMemoryError);
    return;
  }
  stream.SetInput(r->Here());
  stream.SetInputLength(static_cast<uint32_t>(available));

  uint32_t palette[kPaletteMaxEntries + 1];
  palette[0] = 0;
  if (entries > 0) {
    // The table of the second tag kind has an alpha byte in each entry, that of the first has
    // colours only and gets 255. The palette comes first in the compressed stream, so it must be
    // inflated before the rows.
    const int entry_size = code == kTagDefineBitsLossless2 ? 4 : 3;
    uint8_t table[kPaletteMaxEntries * 4];
    if (!InflateExactly(&stream, table, static_cast<size_t>(entries) * entry_size)) {
      defer.Report(EI_BadImageDataError);
      return;
    }
    for (int32_t i = 0; i < entries; ++i) {
      const uint8_t* e = table + i * entry_size;
      palette[1 + i] = PaletteEntry(e[0], e[1], e[2], entry_size == 4 ? e[3] : 255);
    }
    palette[0] = static_cast<uint32_t>(entries);
  }

  Allocator* allocator = PixelAllocator(player);
  const int surface = player->DisplaySurfaceFormat();
  if (!bitmap->Create(surface, allocator, format, width, height, entries ? palette : nullptr)) {
    // The cache is purged with the size of this bitmap, and Create gets a second try.
    player->GetBitmapCache()->Purge(stride * height);
    if (!bitmap->Create(surface, allocator, format, width, height, entries ? palette : nullptr)) {
      bitmap->Purge();
      defer.Report(EI_ImageDecodeMemoryError);
      return;
    }
  }
  if (code == kTagDefineBitsLossless2) bitmap->transparent = 1;
  // Rows in the data are padded to 4 bytes: at 8 bits a pixel a width of 5 gives a row of 5 and a
  // padded length of 8. The bitmap's own stride may differ, which InflateBitmapRows handles.
  const int32_t row_length = (BitmapBitsPerPixel(format) * width + 7) / 8;
  const int32_t padded = (row_length + 3) & ~3;
  bitmap->LockData();
  uint8_t* pixels = bitmap->data_view;
  bool ok = pixels && InflateBitmapRows(&stream, pixels, bitmap->row_bytes, row_length, padded,
                                        height);
  if (ok) {
    const size_t bytes = static_cast<size_t>(bitmap->row_bytes) * static_cast<size_t>(height);
    // The bytes are brought into native order first, because the two conversions below work on
    // whole words.
    SwapPixelBytes(pixels, bytes, format);
    if (format == kBitmap565) Convert555To565(pixels, bitmap->row_bytes, width, height);
    // In this tag kind the top byte of a pixel is no alpha, so it is overwritten with 255.
    if (format == kBitmap32 && code == kTagDefineBitsLossless) {
      MakeOpaque(pixels, bitmap->row_bytes, width, height);
    }
  }
  // Unlocked on success and on failure alike, and before the purge.
  bitmap->Unlock();
  if (!ok) {
    bitmap->Purge();
    defer.Report(EI_BadImageDataError);
  }
}

// Tag 199, the picture of a wrapper movie: the pixels stand in the tag.
void UseHostPicture(CorePlayer* player, RasterBitmap* bitmap, SwfReader* r) {
  // The fields are read without a test between them; one Ok below covers them all, before anything
  // is done with the values.
  const bool alpha = r->ReadU8() != 0;
  const int32_t width = r->ReadU16();
  const int32_t height = r->ReadU16();
  const uint8_t smoothing = r->ReadU8();
  const int32_t name_length = r->ReadU8();
  r->Skip(name_length);
  const int format = alpha ? kBitmap32 : kBitmap565;
  const int64_t stride = BitmapRowBytes(format, width);
  // Any movie may carry the tag: its pixel area must lie inside its body.
  if (!r->Ok() || width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF ||
      int64_t{r->Position()} + stride * height > r->tag_end()) {
    player->ReportError(EI_BadImageDataError);
    return;
  }
  // The raster is handed a pointer into the movie's own data, so its pixels must not be used after
  // that buffer has gone.
  bitmap->InitExternal(format, width, height, const_cast<uint8_t*>(r->Here()));
  bitmap->transparent = alpha ? 1 : 0;
  bitmap->smoothing = smoothing;
}

}  // namespace

bool Timeline::DecodeJpegInto(CharacterEntry* entry, SwfReader* jpeg, bool has_alpha,
                              bool retry) {
  Movie* movie = entry ? entry->owner : nullptr;
  CorePlayer* player = movie ? movie->owner_player : nullptr;
  RasterBitmap* bitmap = entry ? entry->u.bitmap.raster : nullptr;
  if (!player || !bitmap || !context) return false;
  DeferredMemoryReports defer(player);
  Allocator* allocator = context->DecodeAllocator();
  // Reading the header moves the reader, so each new try goes back to this place.
  const int32_t start = jpeg->Position();
  JPEGDecoder* decoder = nullptr;
  // Makes a decoder and reads the header. A failure of either kind brings one more try after a
  // purge of the cache, even when the header itself is bad.
  for (int attempt = 0; attempt < 2 && !decoder; ++attempt) {
    if (attempt == 1) {
      player->GetBitmapCache()->Purge(0);
      defer.ClearMark();
      jpeg->Seek(start);
    }
    decoder = NewJpegDecoder(allocator);
    if (decoder && !decoder->ReadHeader(jpeg)) {
      DeleteJpegDecoder(decoder);
      decoder = nullptr;
    }
  }
  JpegBitmapCharacter character{player, movie, bitmap, 0};
  bool ok = false;
  if (decoder) {
    // After ReadHeader a decoder still at its start state has met only tables, and Decode is told
    // that the image header is yet to be read.
    ok = decoder->Decode(&character, has_alpha, !AtStartState(decoder), retry) == 0;
    if (!ok && retry && defer.memory_failed()) {
      // Used when the first decode ran short of memory: the same decoder starts over from the
      // header, this time with retry off.
      player->GetBitmapCache()->Purge(0);
      defer.ClearMark();
      jpeg->Seek(start);
      ok = decoder->ReadHeader(jpeg) &&
           decoder->Decode(&character, has_alpha, !AtStartState(decoder), false) == 0;
    }
    // The JPEG's own size, taken before the decoder goes. The alpha plane is laid out in this size
    // even when the bitmap was scaled down.
    entry->u.bitmap.source_width = static_cast<int32_t>(decoder->GetWidth());
    entry->u.bitmap.source_height = static_cast<int32_t>(decoder->GetHeight());
    DeleteJpegDecoder(decoder);
  }
  if (ok) {
    entry->u.bitmap.scale_factor = character.scale_factor;
    return true;
  }
  defer.ReportFailure();
  bitmap->Purge();
  return false;
}

void Timeline::DecodeBitmap(CharacterEntry* entry) {
  Movie* movie = entry ? entry->owner : nullptr;
  CorePlayer* player = movie ? movie->owner_player : nullptr;
  RasterBitmap* bitmap = entry ? entry->u.bitmap.raster : nullptr;
  if (!player || !bitmap) return;
  BitmapCache* cache = player->GetBitmapCache();
  // The cache is set while the bitmap has no pixels, ahead of the decode that makes them.
  if (bitmap->cache != cache && !bitmap->HasPixels()) bitmap->cache = cache;
  // Nothing is decoded twice: a bitmap that still has its pixels is at most marked as used in the
  // cache.
  if (bitmap->HasPixels()) {
    if (cache->Contains(bitmap)) cache->Touch(bitmap);
    return;
  }
  const uint8_t* data = movie->data();
  // The entry's pointer becomes an offset into the movie data below, so it must lie within that
  // buffer.
  if (!data || !entry->data || entry->data < data || entry->data >= data + movie->data_length) {
    return;
  }
  SwfReader r;
  r.Attach(movie, data, static_cast<int32_t>(entry->data - data), movie->GetSwfVersion(),
           movie->data_length, 0);
  // A malformed tag leaves the bitmap without pixels; the reader reported
  // it to the movie.
  const int code = r.NextTag(kAnyLength);
  if (code < 0) return;
  r.Skip(2);  // the id
  switch (code) {
    case kTagDefineBits: {
      const uint8_t* image = r.Here();
      const int32_t length = r.tag_end() - r.Position();
      if (player->bitmaps().HostDecodesImages() && movie->jpeg_tables) {
        uint8_t* merged = nullptr;
        int32_t merged_length = 0;
        const int32_t start = movie->jpeg_tables_position;
        // The host needs one complete JPEG, so the movie's tables are put in front of the image.
        // On failure merged stays null and deleting it does nothing.
        const bool have = MergeJpegTables(player->HeapAllocator(), data + start,
                                          movie->jpeg_tables_end - start, image, length, &merged,
                                          &merged_length);
        const bool done = have && HostDecodeBitmap(player, movie, entry, code, merged,
                                                   merged_length);
        ::operator delete(merged);
        if (done) return;
      }
      // The built-in decoder already has the tables and takes the image data as it stands in the
      // tag.
      DecodeWithTables(player, movie, entry, image, length);
      break;
    }
    case kTagDefineBitsJPEG2:
    case kTagDefineBitsJPEG3: {
      int64_t jpeg_length = int64_t{r.tag_end()} - r.Position();
      if (code == kTagDefineBitsJPEG3) {
        // Here the tag gives the length of the JPEG, and the alpha plane follows it up to the
        // tag's end.
        jpeg_length = r.ReadU32();
        // The JPEG data must end inside the tag; a bitmap whose data does
        // not stays without pixels.
        if (!r.Ok() || int64_t{r.Position()} + jpeg_length > r.tag_end()) {
          player->ReportError(EI_BadImageDataError);
          return;
        }
      }
      const uint8_t* jpeg = r.Here();
      int32_t length = static_cast<int32_t>(jpeg_length);
      // Worked out before SkipStrayEndOfImage changes jpeg and length. With the reader at 100, a
      // length of 700 and a tag end of 1000, the plane has 200 bytes.
      const uint8_t* alpha = jpeg + length;
      const int32_t alpha_length = static_cast<int32_t>(r.tag_end() - r.Position() - length);
      bool decoded = false;
      if (player->bitmaps().HostDecodesImages()) {
        const size_t size = static_cast<size_t>(length);
        uint8_t* copy = length > 0 ? static_cast<uint8_t*>(
                                         AllocatorNewArray(size, player->HeapAllocator(), size))
                                   : nullptr;
        if (copy) {
          // A copy, because FixJpegHeader writes into what it is given. It also moves fixed, so
          // copy is kept for the delete.
          memcpy(copy, jpeg, size);
          uint8_t* fixed = copy;
          int32_t fixed_length = length;
          FixJpegHeader(&fixed, &fixed_length);
          decoded = HostDecodeBitmap(player, movie, entry, code, fixed, fixed_length);
          ::operator delete(copy);
          if (decoded) {
            // The bitmap's own size is recorded as the source size, with no scaling, so that the
            // alpha plane maps pixel for pixel.
            entry->u.bitmap.scale_factor = 0;
            entry->u.bitmap.source_width = bitmap->width;
            entry->u.bitmap.source_height = bitmap->height;
          }
        }
      }
      if (!decoded) {
        SkipStrayEndOfImage(&jpeg, &length);
        SwfReader reader;
        CoverBytes(&reader, jpeg, length);
        decoded = DecodeJpegInto(entry, &reader, code == kTagDefineBitsJPEG3, true);
      }
      if (decoded && code == kTagDefineBitsJPEG3) {
        const int factor = entry->u.bitmap.scale_factor;
        if (!ApplyAlphaPlane(bitmap, alpha, alpha_length, entry->u.bitmap.source_width,
                             entry->u.bitmap.source_height, factor, context->DecodeAllocator())) {
          player->ReportError(EI_BadImageDataError);
          // Colours without their alpha are not shown: a bad plane takes the decoded picture with
          // it.
          bitmap->Purge();
        }
      }
      break;
    }
    case kTagDefineBitsLossless:
    case kTagDefineBitsLossless2:
      DecodeLossless(player, bitmap, &r, code);
      break;
    case kTagHostBitmap:
      UseHostPicture(player, bitmap, &r);
      break;
    default:
      break;
  }
}
