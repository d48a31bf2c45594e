/*
 * Carries each picture from the moment it is asked for until its pixels are in use, by one of two
 * paths. A request with a bitmap entry is decoded into that character's raster; one without builds
 * a wrapper movie that becomes the target's data. NewRequest gives the id, Destination prepares
 * the memory the host fills, and Finish, which relies on what Destination stored, premultiplies
 * and hands over the result. Release ends a single request and lets its load go on, so a request
 * pointer is dead after it.
 */
#include "player/core/net/image_request_list.h"

#include <cstring>
#include <new>

#include "player/core/core_player.h"
#include "player/core/net/load_request.h"
#include "player/core/movies/movie.h"
#include "player/core/bitmaps/bitmap_decoding.h"
#include "player/core/player_host.h"
#include "player/core/net/stream_thread.h"
#include "player/core/movies/tag_kinds.h"
#include "player/display/raster_bitmap.h"
#include "player/runtime/allocator.h"
#include "player/runtime/engine_error_report.h"
#include "player/runtime/port_services.h"
#include "player/script/engine_context.h"

// Works on 0xAARRGGBB words: 0x80FF4020 has alpha 128, so red is 129 * 255 >> 8 = 128, green 129 *
// 64 >> 8 = 32 and blue 129 * 32 >> 8 = 16, giving 0x80802010. No colour ends above its alpha. A
// second pass over the same pixels would darken them again, so each picture must go through once.
void PremultiplyPixels(uint32_t* pixels, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    const uint32_t p = pixels[i];
    const uint32_t a = p >> 24;
    // With alpha 255 the formula multiplies by 256 and shifts it away again, so opaque pixels can
    // be skipped unchanged.
    if (a == 255) continue;
    if (a == 0) {
      pixels[i] = 0;
      continue;
    }
    const uint32_t r = (a + 1) * ((p >> 16) & 0xFF) >> 8;
    const uint32_t g = (a + 1) * ((p >> 8) & 0xFF) >> 8;
    const uint32_t b = (a + 1) * (p & 0xFF) >> 8;
    pixels[i] = a << 24 | r << 16 | g << 8 | b;
  }
}

void ImageRequestList::Init(CorePlayer* player, Allocator* allocator) {
  player_ = player;
  allocator_ = allocator;
  requests_.SetAllocator(allocator);
}

// The wrapper's writer takes its memory from the engine's decode allocator when there is a
// context, while the record itself comes from the list's allocator. The caller fills in target,
// load, entry and kind afterwards.
ImageRequest* ImageRequestList::NewRequest() {
  void* block = AllocatorNew(sizeof(ImageRequest), allocator_, 1);
  if (!block) return nullptr;
  EngineContext* context = player_ ? player_->GetEngineContext() : nullptr;
  ImageRequest* request =
      new (block) ImageRequest(context ? context->DecodeAllocator() : allocator_);
  // The record was built by placement new, so its destructor and the freeing of its block are
  // separate steps, here and in Release.
  if (!requests_.Add(request)) {
    request->~ImageRequest();
    ::operator delete(block);
    return nullptr;
  }
  ++open_count_;
  // Ids the host sees are positive and not reused while the player lives.
  if (++next_id_ <= 0) next_id_ = 1;
  request->id = next_id_;
  return request;
}

ImageRequest* ImageRequestList::Find(int32_t id) const {
  // A record holds id 0 until NewRequest numbers it, so ids of 0 and below match nothing.
  if (id <= 0) return nullptr;
  for (size_t i = 0; i < requests_.length(); ++i) {
    ImageRequest* request = reinterpret_cast<ImageRequest*>(requests_.At(i));
    if (request && request->id == id) return request;
  }
  return nullptr;
}

bool ImageRequestList::Contains(const ImageRequest* request) const {
  return request && requests_.IndexOf(request) >= 0;
}

// The order matters: the host and the load are told while the record can still be read, then the
// record leaves the list, the movie drops its pointer, and only then is the memory freed.
void ImageRequestList::Release(ImageRequest* request, bool cancel) {
  if (!Contains(request)) return;
  PlayerHost* host = InstalledPlayerHost();
  if (cancel && player_ && host) host->CancelImageRequest(player_, request->id);
  LoadRequest* load = request->load;
  StreamThreadList* streams = player_ ? player_->StreamThreads() : nullptr;
  if (load && streams && streams->FindAny(load->id) == load) {
    // The load goes on from its closed event, now that its data is settled.
    PlayerEvent* event =
        PlayerEvent::Create(player_->HeapAllocator(), kEventURLStreamClosed, load->id);
    if (event) {
      // Counted before the post, so that the load already shows a pending event if the event is
      // handled at once.
      ++load->pending_events;
      Movie* target = request->target;
      // The first level-0 movie is still loading here, and its closed event is forced through
      // PostEvent without asking ForcesEvents.
      const bool at_once = target && target == player_->movies().level_zero() &&
                           !player_->rootMovieLoaded;
      player_->PostEvent(event, at_once || player_->ForcesEvents(load));
    }
  }
  requests_.Remove(request);
  --open_count_;
  // The movie may point to another request by now; that pointer must stay.
  if (request->target && request->target->image_request == request) {
    request->target->image_request = nullptr;
  }
  request->~ImageRequest();
  ::operator delete(request);
}

// Unlike Release, this neither cancels at the host nor posts closed events. The array is emptied
// only after the loop, so the indices hold while the records go.
void ImageRequestList::ReleaseAll() {
  for (size_t i = 0; i < requests_.length(); ++i) {
    ImageRequest* request = reinterpret_cast<ImageRequest*>(requests_.At(i));
    if (!request) continue;
    if (request->target && request->target->image_request == request) {
      request->target->image_request = nullptr;
    }
    request->~ImageRequest();
    ::operator delete(request);
  }
  requests_.Clear();
  open_count_ = 0;
}

// Reports only; the request stays open. It reads the request, so callers must call it before
// Release.
void ImageRequestList::ReportFailure(ImageRequest* request, EngineError code) {
  if (!player_) return;
  player_->ReportError(code);
  Movie* target = request->target;
  if (target && target == player_->movies().level_zero()) {
    player_->ReportError(EI_RootMovieUnloadedError);
  } else if (target && request->load && !request->entry && target->FailsOnlyItsLoad()) {
    // A loaded picture without pixels fails its load, which hears it once
    // when the load completes.
    target->load_status = -1;
  }
}

// ---- The host's side ----

EI_ImageDestination* ImageRequestList::GetDestination(CorePlayer* player, int32_t image_id,
                                                      const EI_ImageRequest& info) {
  if (!player) return nullptr;
  ImageRequestList& list = player->net().image_requests();
  ImageRequest* request = list.Find(image_id);
  return request ? list.Destination(request, info) : nullptr;
}

// The two paths fail differently: a bitmap request stays open when null is returned, while a
// picture request has been reported and freed, so the caller must not touch it again.
EI_ImageDestination* ImageRequestList::Destination(ImageRequest* request,
                                                   const EI_ImageRequest& info) {
  if (request->entry) {
    // Into an existing bitmap character.
    RasterBitmap* bitmap = CharacterRaster(request->entry, player_->HeapAllocator());
    if (!bitmap) return nullptr;
    // A JPEG3 tag gets 32-bit pixels even when the host reports no alpha, because its alpha comes
    // apart from the JPEG data.
    const bool wide = info.has_alpha || request->kind == kTagDefineBitsJPEG3;
    const int format = wide ? kBitmap32 : kBitmap565;
    BlockHeap* heap = player_->ImageHeap();
    Allocator* pixels = heap ? static_cast<Allocator*>(heap) : player_->HeapAllocator();
    // Only a raster without pixels is moved to this player's cache; one that has pixels keeps the
    // cache it is in.
    if (bitmap->cache != player_->GetBitmapCache() && !bitmap->HasPixels()) {
      bitmap->cache = player_->GetBitmapCache();
    }
    if (!bitmap->Create(player_->DisplaySurfaceFormat(), pixels, format, info.width, info.height,
                        nullptr)) {
      bitmap->Purge();
      return nullptr;
    }
    if (info.has_alpha) bitmap->transparent = 1;
    // Locked until the decode that asked for it is over.
    bitmap->LockData();
    // The host must step by the raster's own row size, which Finish also uses to count the pixels.
    request->destination.bytes_per_line = static_cast<uint32_t>(bitmap->row_bytes);
    request->destination.pixels = bitmap->data_view;
    request->destination.format = wide ? kImageARGB8888 : kImageRGB565;
    return &request->destination;
  }

  // A new picture: its wrapper movie with room for the pixels.
  request->width = info.width;
  request->height = info.height;
  request->alpha = info.has_alpha;
  request->scale = info.reserved;
  ImageBufferLayout layout;
  bool ok = ComputeImageBufferLayout(info, &layout);
  if (ok) {
    request->stride = layout.bytes_per_line;
    request->format = layout.format;
    SwfWriter& writer = request->wrapper;
    const int64_t bytes = layout.total_bytes;
    // The pixels of a picture are outside data too: they take the heap
    // down to its reserve and no further.
    const int64_t room = player_->OutsideDataRoom(bytes);
    // A negative room sets no limit, and the check is passed over.
    if (room >= 0 && bytes > room) {
      PortLog(kLogError,
              "ImageRequestList::Destination() the picture of %s needs %lld bytes, more than the heap's "
              "room of %lld: it fails\n",
              request->target ? request->target->url.full_text().c_str() : "", static_cast<long long>(bytes),
              static_cast<long long>(room));
      ReportFailure(request, EI_ImageDecodeMemoryError);
      Release(request, false);
      return nullptr;
    }
    // A failed reservation gets one more try after the bitmap cache has given up memory for it. A
    // picture above kMaxMovieBytes gets none, since freeing memory could not help it.
    ok = bytes <= Movie::kMaxMovieBytes && writer.Reserve(bytes);
    if (!ok && bytes <= Movie::kMaxMovieBytes) {
      player_->GetBitmapCache()->Purge(bytes);
      player_->frame_report().ClearOutOfMemoryDeferred();
      ok = writer.Reserve(bytes);
    }
    int32_t area = 0;
    ok = ok && BuildWrapper(request, &area, nullptr, 0, false);
    if (ok) {
      // The writer may have moved the buffer while it wrote the rest.
      request->pixels = writer.buffer + area;
      request->destination.bytes_per_line = request->stride;
      request->destination.pixels = request->pixels;
      request->destination.format = request->format;
      // The host receives a pointer into the request record, so it is good only while the request
      // is open.
      return &request->destination;
    }
  }
  // A layout that could not be computed ends here too, under the same error as a lack of memory.
  ReportFailure(request, EI_ImageDecodeMemoryError);
  Release(request, false);
  return nullptr;
}

int32_t ImageRequestList::Complete(CorePlayer* player, int32_t image_id, int32_t status) {
  if (!player) return 0;
  ImageRequestList& list = player->net().image_requests();
  ImageRequest* request = list.Find(image_id);
  if (!request) return 0;
  return list.Finish(request, status != 0);
}

// A failed request is released whichever kind it is, but a good bitmap request returns early and
// stays on the list for its decoder.
int32_t ImageRequestList::Finish(ImageRequest* request, bool failed) {
  if (failed) {
    ReportFailure(request, EI_BadImageDataError);
  } else if (request->entry) {
    // A bitmap character: its pixels are in place (the decode that asked
    // unlocks them).
    RasterBitmap* bitmap = request->entry->u.bitmap.raster;
    // 16-bit pixels carry no alpha and need no premultiplying.
    if (bitmap && bitmap->data_view && bitmap->format == kBitmap32) {
      // Counts whole rows with any padding: 640 bytes a row and 480 rows give 160 * 480 = 76800
      // words. The 64-bit type keeps the product from overflowing.
      const int64_t words = int64_t{bitmap->row_bytes} / 4 * bitmap->height;
      PremultiplyPixels(reinterpret_cast<uint32_t*>(bitmap->data_view), words);
    }
    // The synchronous decode releases the request itself.
    return 1;
  } else if (request->target && request->wrapper.buffer && request->pixels) {
    if (request->alpha) {
      PremultiplyPixels(reinterpret_cast<uint32_t*>(request->pixels),
                        int64_t{request->stride} / 4 * request->height);
    }
    Movie* movie = request->target;
    uint8_t* wrapper = request->wrapper.buffer;
    // The wrapper states its own length in bytes 4 to 7, low byte first: 0x10, 0x27, 0, 0 read as
    // 10000. A set top bit gives a negative number, which the next check turns away.
    const int32_t length = static_cast<int32_t>(wrapper[4] | wrapper[5] << 8 | wrapper[6] << 16 |
                                                static_cast<uint32_t>(wrapper[7]) << 24);
    if (length >= 8 && length <= request->wrapper.length) {
      // The writer must let go of the buffer first, or Release would free it under the movie. From
      // here the buffer belongs to the movie if SetData takes it, and is freed here if not.
      request->wrapper.TakeBuffer();
      if (movie->SetData(wrapper, length)) {
        movie->SetMovieFlag(kMovieOwnsData, true);
      } else {
        ::operator delete(wrapper);
      }
    }
  }
  // No cancel is sent, as the host has already finished with this id.
  Release(request, false);
  return 1;
}
