#include "player/media/jpeg_decoder.h"

#include <cstring>

#include "player/display/pixel_surface.h"
#include "player/display/raster_bitmap.h"
#include "player/media/jpeg_pixels.h"
#include "player/runtime/allocator.h"
#include "player/runtime/block_heap.h"
#include "player/runtime/port_services.h"
#include "player/script/swf_reader.h"

// The source over the engine stream. The decoder sees only the first member.
// Outside the anonymous namespace, as JPEGDecoder::State holds one.
struct JpegStreamSource {
  JpegSource pub;
  SwfReader* stream;
  uint8_t buffer[JPEGDecoder::kReadSize];
};

namespace {


// What the source hands out once the stream has nothing more.
const uint8_t kEndOfImage[2] = {0xFF, 0xD9};

// Consecutive row reads that may return nothing before the image counts as
// stuck. The source never suspends, so a healthy decoder needs none.
constexpr int kMaxEmptyReads = 8;

// Bitmap sizes are 16-bit signed.
constexpr uint32_t kMaxBitmapSide = 0x7FFF;

void IgnoreRecord(JpegDecompress*) {}
void IgnoreMessage(JpegDecompress*, int) {}
void IgnoreFormat(JpegDecompress*, char*) {}

JpegStreamSource* SourceOf(JpegDecompress* d) {
  return reinterpret_cast<JpegStreamSource*>(d->source);
}

void SourceInit(JpegDecompress*) {}

int SourceFill(JpegDecompress* d) {
  JpegStreamSource* s = SourceOf(d);
  const int32_t got = s->stream ? s->stream->ReadBytes(s->buffer, JPEGDecoder::kReadSize) : 0;
  if (got <= 0) {
    // The end of the data ends the image: the decoder fills what is missing.
    s->pub.next_byte = kEndOfImage;
    s->pub.bytes_available = sizeof(kEndOfImage);
    return 1;
  }
  s->pub.next_byte = s->buffer;
  s->pub.bytes_available = static_cast<size_t>(got);
  return 1;
}

void SourceTerm(JpegDecompress*) {}

// Samples per pixel that each supported output colour space delivers; 0 for
// the others.
int ComponentsOf(int color_space) {
  switch (color_space) {
    case kJpegColorGray: return 1;
    case kJpegColorRgb: return 3;
    case kJpegColorCmyk: return 4;
    default: return 0;
  }
}

// Averages n rows of n-pixel squares into rows[0], in place: pixel x is
// written only after every input pixel at or before it has been read. The
// sums are cut, not rounded.
void BoxFilter(JpegSampleRow* rows, int n, int32_t width, int step) {
  const int channels = step == 1 ? 1 : step <= 3 ? 3 : 4;
  int shift = -1;
  switch (n) {
    case 2: shift = 2; break;
    case 4: shift = 4; break;
    case 8: shift = 6; break;
    case 16: shift = 8; break;
    default: break;
  }
  const uint32_t area = static_cast<uint32_t>(n) * static_cast<uint32_t>(n);
  const size_t group = static_cast<size_t>(n) * static_cast<size_t>(step);
  uint8_t* out = rows[0];
  for (int32_t x = 0; x < width; ++x) {
    uint32_t sum[4] = {0, 0, 0, 0};
    const size_t first = static_cast<size_t>(x) * group;
    for (int r = 0; r < n; ++r) {
      const uint8_t* p = rows[r] + first;
      for (int k = 0; k < n; ++k, p += step) {
        for (int c = 0; c < channels; ++c) sum[c] += p[c];
      }
    }
    uint8_t* o = out + static_cast<size_t>(x) * static_cast<size_t>(step);
    for (int c = 0; c < channels; ++c) {
      o[c] = static_cast<uint8_t>(shift >= 0 ? sum[c] >> shift : sum[c] / area);
    }
  }
}

// Copies the pixel at `from` into the pixels after it up to `width`.
void RepeatPixel(uint8_t* row, size_t from, size_t width, size_t step) {
  if (from + 1 >= width) return;
  uint8_t* p = row + from * step;
  const size_t total = (width - from) * step;
  // The run doubles with each copy.
  for (size_t have = step; have < total;) {
    const size_t n = have < total - have ? have : total - have;
    memcpy(p + have, p, n);
    have += n;
  }
}

}  // namespace

struct JPEGDecoder::State {
  JpegDecompress record;
  JpegErrorManager error;
  JpegStreamSource source;
};

JPEGDecoder::JPEGDecoder(Allocator* allocator) : state_(nullptr) {
  void* block = AllocatorNew(sizeof(State), allocator, 1);
  if (!block) return;
  memset(block, 0, sizeof(State));
  state_ = static_cast<State*>(block);
  state_->record.allocator = allocator;
}

JPEGDecoder::~JPEGDecoder() {
  if (!state_) return;
  JpegDestroyDecompress(&state_->record);
  ::operator delete(state_);
  state_ = nullptr;
}

const JpegDecompress* JPEGDecoder::record() const { return state_ ? &state_->record : nullptr; }

int JPEGDecoder::ReadHeader(SwfReader* stream) {
  if (!state_) return 0;
  JpegDecompress* d = &state_->record;
  JpegErrorManager* e = &state_->error;
  e->error_exit = IgnoreRecord;
  e->emit_message = IgnoreMessage;
  e->output_message = IgnoreRecord;
  e->format_message = IgnoreFormat;
  e->reset = IgnoreRecord;
  e->msg_code = 0;
  e->trace_level = 0;
  e->num_warnings = 0;
  e->message_table = nullptr;
  e->last_message = 0;
  e->addon_message_table = nullptr;
  e->first_addon_message = 0;
  e->last_addon_message = 0;
  d->error = e;
  // Creating the record again over a live one would lose its memory.
  if (d->memory) JpegDestroyDecompress(d);
  if (JpegCreateDecompress(d) < 0) return 0;

  JpegStreamSource* s = &state_->source;
  s->pub.next_byte = nullptr;
  s->pub.bytes_available = 0;
  s->pub.init = SourceInit;
  s->pub.fill = SourceFill;
  s->pub.skip = JpegSkipThroughFill;
  s->pub.resync = JpegResyncToRestart;
  s->pub.term = SourceTerm;
  s->stream = stream;
  d->source = &s->pub;
  return JpegReadHeader(d, 0) >= 0 ? 1 : 0;
}

uint32_t JPEGDecoder::GetWidth() const { return state_ ? state_->record.image_width : 0; }

uint32_t JPEGDecoder::GetHeight() const { return state_ ? state_->record.image_height : 0; }

void JPEGDecoder::SetStream(SwfReader* stream) {
  if (!state_) return;
  JpegStreamSource* s = &state_->source;
  s->stream = stream;
  // Bytes still buffered belong to the old stream.
  s->pub.next_byte = nullptr;
  s->pub.bytes_available = 0;
}

int JPEGDecoder::IsProgressive() {
  if (!state_ || !state_->record.memory) return 0;
  JpegDecompress* d = &state_->record;
  // Fails harmlessly when the header was read already.
  JpegReadHeader(d, 1);
  return d->progressive_mode ? 1 : 0;
}

int JPEGDecoder::SurfaceFactor(JpegBitmapPlayer* player, uint32_t width, uint32_t height) {
  PixelSurface* surface = player->DisplaySurface();
  if (!surface || surface->width() <= 0 || surface->height() <= 0) return 0;
  const uint32_t fx = width / static_cast<uint32_t>(surface->width());
  const uint32_t fy = height / static_cast<uint32_t>(surface->height());
  uint32_t n = fx < fy ? fx : fy;
  if (n == 1) n = 2;
  if (n > static_cast<uint32_t>(kMaxScaleFactor)) n = kMaxScaleFactor;
  return static_cast<int>(n);
}

bool JPEGDecoder::CreateBitmap(JpegBitmapCharacter* character, int format, uint32_t divisor) {
  JpegBitmapPlayer* player = character->player;
  RasterBitmap* bitmap = character->bitmap;
  const JpegDecompress* d = &state_->record;
  BitmapCache* cache = player->GetBitmapCache();
  if (bitmap->cache != cache) {
    if (bitmap->cache) bitmap->cache->Remove(bitmap);
    bitmap->cache = cache;
  }
  if (divisor == 0) divisor = 1;
  const uint32_t width = d->output_width / divisor;
  const uint32_t height = d->output_height / divisor;
  // Sizes the bitmap cannot hold would wrap into other sizes.
  if (width == 0 || height == 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) return false;
  BlockHeap* heap = player->ImageHeap();
  Allocator* allocator = heap ? static_cast<Allocator*>(heap) : player->HeapAllocator();
  bitmap->Create(player->DisplaySurfaceFormat(), allocator, format, static_cast<int32_t>(width),
                 static_cast<int32_t>(height), nullptr);
  return bitmap->HasPixels();
}

int JPEGDecoder::Decode(JpegBitmapCharacter* character, bool want_32bit, bool header_read,
                        bool purge_retry) {
  if (!state_ || !character || !character->player || !character->bitmap) return -1;
  JpegBitmapPlayer* player = character->player;
  JpegDecompress* d = &state_->record;
  const int format = want_32bit ? kBitmap32 : kBitmap565;
  const bool low_memory = player->InLowMemoryMode();
  const uint32_t start = GetRawTime();

  int result = -1;
  if (d->memory) {
    if (!header_read) JpegReadHeader(d, 1);
    // Fails harmlessly when a caller continues an image it started before.
    JpegStartDecompress(d);
  }
  // Data that gave no image is bad data, not a shortage of memory: it must
  // not make room by purging other bitmaps or change the player's mode.
  const bool started = d->memory && d->global_state == kJpegStateScanning && d->output_width > 0 &&
                       d->output_height > 0 &&
                       ComponentsOf(d->out_color_space) == d->output_components;
  if (started) {
    int n = 0;
    if (low_memory && !want_32bit) n = SurfaceFactor(player, d->output_width, d->output_height);
    uint32_t divisor = n > 0 ? static_cast<uint32_t>(n) : 1;
    bool created = CreateBitmap(character, format, divisor);
    if (!created) {
      player->EnterLowMemoryMode();
      if (!want_32bit) {
        n = SurfaceFactor(player, d->output_width, d->output_height);
        divisor = n > 0 ? static_cast<uint32_t>(n) : 1;
      }
      if (purge_retry) {
        player->PurgeMovieBitmaps(character->movie);
        if (BlockHeap* heap = player->ImageHeap()) heap->EnableLargeBlocks();
        created = CreateBitmap(character, format, divisor);
      }
      for (uint32_t f = divisor; !created && f <= static_cast<uint32_t>(kMaxRetryFactor); ++f) {
        created = CreateBitmap(character, format, f);
        if (created) n = static_cast<int>(f);
      }
    }
    if (created) {
      character->scale_factor = static_cast<uint8_t>(n);
      result = ReadRows(character, format, n);
    } else {
      character->bitmap->Purge();
    }
  }

  if (d->memory) {
    JpegFinishDecompress(d);
    // An image that never reached its rows leaves the record at its start
    // state, tables kept, ready for the next image.
    if (d->global_state != kJpegStateStart && d->global_state != kJpegStateScanning) {
      JpegAbortDecompress(d);
    }
  }
  player->AddImageDecodeTime(GetRawTime() - start);
  return result;
}

int JPEGDecoder::ReadRows(JpegBitmapCharacter* character, int format, int factor) {
  JpegDecompress* d = &state_->record;
  RasterBitmap* bitmap = character->bitmap;
  bitmap->LockData();

  const int buffers = factor > 0 ? factor : 1;
  const int step = d->output_components;
  const size_t row_size = static_cast<size_t>(step) * d->output_width;
  JpegSampleRow rows[kMaxScaleFactor] = {};
  bool ok = bitmap->data_view != nullptr;
  for (int i = 0; ok && i < buffers; ++i) {
    rows[i] = static_cast<JpegSampleRow>(AllocatorNewArray(row_size, d->allocator, row_size));
    if (!rows[i]) {
      ok = false;
      break;
    }
    // A caller that goes on with an image may start inside a group; rows
    // not read again must not be memory garbage.
    memset(rows[i], 0, row_size);
  }

  if (ok) {
    const bool wide = format == kBitmap32;
    const int32_t width = bitmap->width;
    const int32_t height = bitmap->height;
    const int color_space = d->out_color_space;
    int empty_reads = 0;
    while (d->output_scanline < d->output_height) {
      const uint32_t m = d->output_scanline;
      JpegSampleRow row = rows[factor > 0 ? m % static_cast<uint32_t>(factor) : 0];
      uint32_t got = 0;
      if (JpegReadScanlines(&got, d, &row, 1) < 0) {
        ok = false;
        break;
      }
      if (got == 0) {
        if (++empty_reads > kMaxEmptyReads) {
          ok = false;
          break;
        }
        continue;
      }
      empty_reads = 0;
      uint32_t out_row = m;
      if (factor > 0) {
        // The rows of a last incomplete group are read and dropped.
        if (m % static_cast<uint32_t>(factor) != static_cast<uint32_t>(factor - 1)) continue;
        // Past the column from which the group's rows are one pixel, the
        // filtered pixels are that pixel too.
        const uint32_t flat_from = JpegFlatColumnsFrom(d, m + 1 - static_cast<uint32_t>(factor),
                                                       static_cast<uint32_t>(factor));
        int32_t filtered = width;
        if (flat_from < d->output_width) {
          const uint32_t first_flat = (flat_from + static_cast<uint32_t>(factor) - 1) / static_cast<uint32_t>(factor);
          if (first_flat < static_cast<uint32_t>(width)) filtered = static_cast<int32_t>(first_flat) + 1;
        }
        BoxFilter(rows, factor, filtered, step);
        RepeatPixel(rows[0], static_cast<size_t>(filtered) - 1, static_cast<size_t>(width), static_cast<size_t>(step));
        out_row = m / static_cast<uint32_t>(factor);
      }
      if (out_row >= static_cast<uint32_t>(height)) continue;
      uint8_t* const out = bitmap->data_view + static_cast<size_t>(out_row) * static_cast<size_t>(bitmap->row_bytes);
      JpegSamplesToPixels(out, rows[0], width, color_space, wide);
      // Past the end of the scan's data every row is the same: this one,
      // made of such rows only, is copied into the rest.
      const uint32_t group = factor > 0 ? static_cast<uint32_t>(factor) : 1u;
      if (m + 1 >= group && m + 1 - group >= JpegFlatRowsFrom(d) && JpegSkipFlatRows(d)) {
        const size_t row_bytes = static_cast<size_t>(bitmap->row_bytes);
        for (int32_t y = static_cast<int32_t>(out_row) + 1; y < height; ++y) {
          memcpy(bitmap->data_view + static_cast<size_t>(y) * row_bytes, out, row_bytes);
        }
        break;
      }
    }
  }

  for (int i = 0; i < buffers; ++i) ::operator delete(rows[i]);
  bitmap->Unlock();
  if (!ok) {
    bitmap->Purge();
    return -1;
  }
  return 0;
}
