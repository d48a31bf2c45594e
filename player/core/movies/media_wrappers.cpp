// Pictures and device-sound files loaded into a level or clip become small
// movies written in memory, which then replace the load's data and play
// like any movie.
//
// Picture wrapper: header, frame RECT of the picture's size, the bitmap as
// character 1 (a DefineBitsJPEG2 of the loaded file, or a tag-199 picture
// whose pixel area the host fills), a rectangle shape filled with it as
// character 2, one placement (scaled by the host's scale word), ShowFrame.
// Device-sound wrapper: header and one DefineSound of the device format
// with the file's bytes. Neither ends with an End tag.
#include <cstring>

#include "player/core/core_player.h"
#include "player/core/net/image_request_list.h"
#include "player/core/net/load_request.h"
#include "player/core/movies/movie.h"
#include "player/core/player_host.h"
#include "player/core/net/stream_thread.h"
#include "player/core/movies/swf_writer.h"
#include "player/core/movies/tag_kinds.h"
#include "player/media/jpeg_decoder.h"
#include "player/media/mpeg_audio_header.h"
#include "player/runtime/engine_error_report.h"
#include "player/script/engine_context.h"
#include "player/script/swf_reader.h"

namespace {

// Engine context flag: loaded JPEG files are decoded by the engine.
constexpr uint32_t kCreateEngineJpeg = 0x80;
constexpr char kImageProxy[] = "_IMAGEPROXY_";
constexpr int32_t kImageProxyLength = 12;
constexpr uint8_t kClippedBitmapFill = 0x41;
constexpr uint8_t kDeviceSoundFormat = 0xF0;
// Twips of a pixel.
constexpr int32_t kTwips = 20;

// "FWS", the version the target's code expects, and a length patched last.
void WriteHeader(SwfWriter* w, const Movie* target) {
  w->WriteBytes("FWS", 3);
  w->WriteU8(target && target->swf_version >= 7 ? 7 : 6);
  w->WriteU32(0);
}

void PatchFileLength(SwfWriter* w) {
  if (!w->buffer || w->length < 8) return;
  for (int i = 0; i < 4; ++i) w->buffer[4 + i] = static_cast<uint8_t>(w->length >> (8 * i));
}

// The wrapper becomes the movie's whole data, owned by the movie.
bool AdoptWrapper(Movie* movie, SwfWriter* writer) {
  const int32_t length = writer->length;
  uint8_t* buffer = writer->TakeBuffer();
  if (!buffer) return false;
  const uint8_t* old = movie->data();
  if (old && old != buffer && movie->TestMovieFlag(kMovieOwnsData)) {
    ::operator delete(const_cast<uint8_t*>(old));
  }
  if (!movie->SetData(buffer, length)) {
    ::operator delete(buffer);
    return false;
  }
  movie->SetMovieFlag(kMovieOwnsData, true);
  return true;
}

// The closed event of a load whose data settled.
void PostLoadClosed(CorePlayer* player, LoadRequest* load) {
  StreamThreadList* list = player->StreamThreads();
  if (!load || !list || list->FindAny(load->id) != load) return;
  PlayerEvent* event = PlayerEvent::Create(player->HeapAllocator(), kEventURLStreamClosed, load->id);
  if (!event) return;
  ++load->pending_events;
  player->PostEvent(event, player->ForcesEvents(load));
}

void ReportImageFailure(CorePlayer* player, Movie* movie, EngineError code) {
  player->ReportError(code);
  if (movie == player->movies().level_zero()) {
    player->ReportError(EI_RootMovieUnloadedError);
  } else if (movie->FailsOnlyItsLoad()) {
    // A loaded picture that gives no pixels fails its load alone.
    movie->load_status = -1;
  }
}

// A picture that gives no pixels: reported, and its load ends now, failed.
void FailLoadedImage(CorePlayer* player, Movie* movie, LoadRequest* load, EngineError code) {
  ReportImageFailure(player, movie, code);
  PostLoadClosed(player, load);
}

}  // namespace

bool ImageRequestList::BuildWrapper(ImageRequest* request, int32_t* pixel_area,
                                    const uint8_t* pixel_bytes, int32_t pixel_length,
                                    bool is_jpeg) {
  if (player_) player_->frame_report().ClearOutOfMemoryDeferred();
  SwfWriter& w = request->wrapper;
  int32_t width = request->width;
  int32_t height = request->height;
  if (is_jpeg) {
    if (width > kMaxJpegWrapperSide) width = kMaxJpegWrapperSide;
    if (height > kMaxJpegWrapperSide) height = kMaxJpegWrapperSide;
  }
  int32_t scale = request->scale;
  if (scale == 0 || scale > 16) scale = 1;
  bool ok = true;
  WriteHeader(&w, request->target);
  const IntRect frame = {0, width * kTwips, 0, height * kTwips};
  w.WriteRect(frame);
  ok = w.WriteU16(0x0C00) && ok;
  ok = w.WriteU16(1) && ok;

  // Character 1: the bitmap.
  ok = w.BeginTag(is_jpeg ? kTagDefineBitsJPEG2 : kTagHostBitmap, true) && ok;
  ok = w.WriteU16(1) && ok;
  if (is_jpeg) {
    // A stray end-of-image, then a start of image, before the file.
    ok = w.WriteU16(0xD9FF) && ok;
    ok = w.WriteU16(0xD8FF) && ok;
    ok = w.WriteBytes(pixel_bytes, pixel_length) && ok;
  } else {
    ok = w.WriteU8(request->alpha ? 1 : 0) && ok;
    ok = w.WriteU16(static_cast<uint32_t>(width)) && ok;
    ok = w.WriteU16(static_cast<uint32_t>(height)) && ok;
    ok = w.WriteU8(request->alpha & 0xFF) && ok;
    // Padding read as a name, so that the pixels start 4-aligned.
    const int32_t pad = 3 - (w.length % 4);
    ok = w.WriteU8(static_cast<uint32_t>(pad)) && ok;
    for (int32_t i = 0; i < pad; ++i) ok = w.WriteU8(0) && ok;
    const int64_t area = int64_t{request->stride} * height;
    if (area > Movie::kMaxMovieBytes || !w.Reserve(area)) {
      ok = false;
    } else {
      *pixel_area = w.length;
      memset(w.buffer + w.length, 0, static_cast<size_t>(area));
      w.length += static_cast<int32_t>(area);
    }
  }
  w.EndTag();

  // Character 2: a rectangle filled with the bitmap, one pixel to 20 twips.
  ok = w.BeginTag(kTagDefineShape, true) && ok;
  ok = w.WriteU16(2) && ok;
  w.WriteRect(frame);
  ok = w.WriteU8(2) && ok;
  ok = w.WriteU8(kClippedBitmapFill) && ok;
  ok = w.WriteU16(0xFFFF) && ok;
  ok = w.WriteScale20Matrix() && ok;
  ok = w.WriteU8(kClippedBitmapFill) && ok;
  ok = w.WriteU16(1) && ok;
  ok = w.WriteScale20Matrix() && ok;
  ok = w.WriteU8(0) && ok;     // no line styles
  ok = w.WriteU8(0x20) && ok;  // fill bits 2, line bits 0
  w.StartBits();
  const int32_t right = width * kTwips;
  const int32_t bottom = height * kTwips;
  // Style change: move-to and fill style 1.
  w.WriteBits(0x05, 6);
  const int move_bits = SignedBitCount(right > bottom ? right : bottom);
  w.WriteBits(move_bits, 5);
  w.WriteBits(right, move_bits);
  w.WriteBits(bottom, move_bits);
  w.WriteBits(2, 2);
  w.WriteStraightEdge(-right, false);
  w.WriteStraightEdge(-bottom, true);
  w.WriteStraightEdge(right, false);
  w.WriteStraightEdge(bottom, true);
  w.WriteBits(0, 6);  // end of shape
  ok = w.FlushBits() && ok;
  w.EndTag();

  // The placement.
  const bool scaled = scale >= 2;
  ok = w.BeginTag(kTagPlaceObject2, false) && ok;
  ok = w.WriteU8(scaled ? 6 : 2) && ok;
  ok = w.WriteU16(1) && ok;
  ok = w.WriteU16(2) && ok;
  w.StartBits();
  if (scaled) {
    w.WriteBits(1, 1);
    w.WriteBits(24, 5);
    w.WriteBits(scale << 16, 24);
    w.WriteBits(scale << 16, 24);
    w.WriteBits(0, 1);
    w.WriteBits(16, 5);
    w.WriteBits(0, 16);
    w.WriteBits(0, 16);
    if (request->target) request->target->image_scale_factor = scale;
  } else {
    // Not read with flags 2.
    w.WriteBits(0, 1);
    w.WriteBits(0, 1);
    w.WriteBits(16, 5);
  }
  ok = w.FlushBits() && ok;
  w.EndTag();
  ok = w.BeginTag(kTagShowFrame, false) && ok;
  w.EndTag();
  PatchFileLength(&w);
  return ok;
}

void CorePlayer::DecodeLoadedImage(LoadRequest* request) {
  Movie* movie = request ? request->target_movie : nullptr;
  if (!movie || movie->content_type != kContentClipData) return;
  const uint8_t* data = movie->data_buffer;
  const int32_t length = data ? movie->data_buffer_length : 0;
  const bool proxy = length >= kImageProxyLength && memcmp(data, kImageProxy, kImageProxyLength) == 0;
  EngineContext* context = engineContext;
  if (!proxy && context && (context->creation_flags() & kCreateEngineJpeg) && length > 1 &&
      data[0] == 0xFF && data[1] == 0xD8) {
    JPEGDecoder decoder(context->DecodeAllocator());
    SwfReader reader;
    reader.AttachBuffer(nullptr, data, length);
    if (!decoder.ReadHeader(&reader)) {
      FailLoadedImage(this, movie, request, EI_BadImageDataError);
      return;
    }
    if (!decoder.IsProgressive()) {
      ImageRequest record(context->DecodeAllocator());
      record.target = movie;
      record.width = static_cast<uint16_t>(decoder.GetWidth() > 0xFFFF ? 0xFFFF : decoder.GetWidth());
      record.height =
          static_cast<uint16_t>(decoder.GetHeight() > 0xFFFF ? 0xFFFF : decoder.GetHeight());
      record.scale = 1;
      int32_t unused = 0;
      if (net_.image_requests().BuildWrapper(&record, &unused, data, length, true) &&
          AdoptWrapper(movie, &record.wrapper)) {
        PostLoadClosed(this, request);
      } else {
        FailLoadedImage(this, movie, request, EI_ImageDecodeMemoryError);
      }
      return;
    }
  }
  // The host's image service decodes it, later.
  ImageRequest* image = net_.image_requests().NewRequest();
  if (image) {
    image->target = movie;
    image->load = request;
    movie->image_request = image;
    PlayerHost* host = InstalledPlayerHost();
    if (host && host->GetImageInfo(this, image->id, data, static_cast<uint32_t>(length)) > 0) {
      return;
    }
    // Its release ends the load.
    ReportImageFailure(this, movie, EI_BadImageDataError);
    net_.image_requests().Release(image, false);
    return;
  }
  FailLoadedImage(this, movie, request, EI_BadImageDataError);
}

void Movie::ReleaseImageRequest() {
  ImageRequest* request = image_request;
  if (!request) return;
  image_request = nullptr;
  if (owner_player) {
    request->target = nullptr;
    owner_player->net().image_requests().Release(request, true);
  }
}

void Movie::WrapDeviceSound() {
  const uint8_t* data = data_buffer;
  const int32_t length = data ? data_buffer_length : 0;
  uint32_t samples = 0;
  uint16_t bitrate = 0;
  if (length > 0 && sound_object && EstimateMp3SampleCount(data, length, &samples, &bitrate)) {
    content_type = kContentSoundAccepted;
  }
  SwfWriter w(context ? context->DecodeAllocator() : nullptr);
  if (!w.Reserve(int64_t{length} + 64)) {
    ReportError(EI_OutOfMemoryError);
    return;
  }
  WriteHeader(&w, this);
  const IntRect frame = {0, kTwips, 0, kTwips};
  w.WriteRect(frame);
  w.WriteU16(0x0C00);
  w.WriteU16(1);
  w.BeginTag(kTagDefineSound, true);
  w.WriteU16(1);
  w.WriteU8(kDeviceSoundFormat);
  w.WriteU32(0);
  w.WriteBytes(data, length);
  w.EndTag();
  PatchFileLength(&w);
  AdoptWrapper(this, &w);
}
