// The URL-stream entry points: the host's side of every network load. When
// a stream's headers arrive the target movie of its load request hands out
// its first receive buffer in a descriptor the player keeps per stream; the
// host fills it and hands it back with each chunk, and gets the next buffer
// in the same descriptor; at the end it closes the stream.
//
// A load that would bring level 0 a new movie attaches its target only once
// its first bytes show a movie or picture, since attaching it resets the
// player: until then its headers wait and the host writes into the load's
// own room; an answer that shows nothing level 0 can show fails the load
// alone.
//
// Buffers are allocated with the player's network-request flag raised, so
// that running out of memory there is reported as a network memory error
// rather than stopping the player.
#include <cstring>

#include "player/core/net/load_request.h"
#include "player/core/net/script_security.h"
#include "player/core/movies/movie.h"
#include "player/core/net/stream_thread.h"
#include "player/host/entry_guard.h"
#include "player/host/entry_points.h"
#include "player/host/entry_records.h"
#include "player/host/host_call.h"
#include "player/host/host_text.h"
#include "player/host/platform_player.h"

namespace {

// Delivery modes of a request's chunks.
constexpr uint32_t kDeliverChunk = 1;
constexpr int kDeliverQueuedReady = 2;
constexpr uint32_t kDeliverQueued = 3;
constexpr uint32_t kRequestChunkQueued = kLoadStreamingSound;
constexpr int32_t kCloseSuccess = 1;

uint32_t DeliveryMode(const LoadRequest* request) {
  return (request->flags & kRequestChunkQueued) ? kDeliverQueued : kDeliverChunk;
}

// Raises the network-request flag for a scope.
class NetworkRequestScope {
 public:
  explicit NetworkRequestScope(CorePlayer* player) : player_(player) {
    player_->SetNetworkRequestActive(1);
  }
  ~NetworkRequestScope() { player_->SetNetworkRequestActive(0); }
  NetworkRequestScope(const NetworkRequestScope&) = delete;
  NetworkRequestScope& operator=(const NetworkRequestScope&) = delete;

 private:
  CorePlayer* player_;
};

PlatformPlayer* RunningPlayer(ZQ_Object* handle) {
  return EntryGuard(handle, kCheckShuttingDown).player();
}

// The end of a request's stream from the player's side: the host stream is
// cancelled once and the descriptor goes.
void EndRequest(PlatformPlayer* player, LoadRequest* request, uint16_t stream) {
  request->CancelStream();
  player->stream_buffers().Release(stream);
}

// The load's target is attached (a load of level 0 resets the player
// now), its movie hands out its first receive buffer in the stream's
// descriptor, and the player hears that the stream opened (once). Null when
// the load does not go on.
EI_URLStreamBuffer* StartTarget(PlatformPlayer* player, LoadRequest* request, uint16_t stream) {
  if (!request->closed) request->AttachTarget();
  if (request->closed) return nullptr;
  Movie* movie = request->target_movie;
  if (!movie) {
    request->NotifyDestroyed();
    return nullptr;
  }

  const int32_t length = request->ContentLength();
  int32_t capacity = 0;
  uint8_t* buffer = nullptr;
  {
    NetworkRequestScope scope(player);
    movie->load_flags = request->flags;
    buffer = movie->PrepareReceiveBuffer(length, &capacity);
  }
  if (!buffer) {
    // The host hears of it through ok; the stream is not cancelled again.
    request->cancel_sent = 1;
    // A load announcing more than its bound fails alone, as a failed
    // network load does.
    if (movie->load_status != Movie::kLoadTooBig &&
        player->net().load_queue().load_state() == kLoadReplacing) {
      player->FatalError(EI_OutOfMemoryError);
    } else {
      request->NotifyDestroyed();
    }
    return nullptr;
  }
  if (length > 0) movie->SetExpectedTotal(length);
  const bool opened = player->stream_buffers().Find(stream) != nullptr;
  EI_URLStreamBuffer* descriptor = nullptr;
  {
    NetworkRequestScope scope(player);
    descriptor = player->stream_buffers().Make(stream);
  }
  if (!descriptor) {
    request->NotifyDestroyed();
    return nullptr;
  }
  *descriptor = EI_URLStreamBuffer{buffer, static_cast<uint32_t>(capacity), 0,
                                   DeliveryMode(request)};
  if (!opened && !request->NotifyOpened(false)) {
    player->stream_buffers().Release(stream);
    return nullptr;
  }
  return descriptor;
}

// The headers of a load of level 0 wait: the host writes the first bytes
// into the load's own room until they show what the load brings.
EI_URLStreamBuffer* HoldHeaders(PlatformPlayer* player, LoadRequest* request, uint16_t stream) {
  int32_t capacity = 0;
  uint8_t* room = request->HoldForFirstBytes(&capacity);
  EI_URLStreamBuffer* descriptor = nullptr;
  if (room) {
    NetworkRequestScope scope(player);
    descriptor = player->stream_buffers().Make(stream);
  }
  if (!descriptor) {
    request->ReleaseHeld();
    request->NotifyDestroyed();
    return nullptr;
  }
  *descriptor = EI_URLStreamBuffer{room, static_cast<uint32_t>(capacity), 0, kDeliverChunk};
  return descriptor;
}

// A chunk the host wrote into the target movie's buffer goes to the movie;
// the next buffer in the descriptor, or null when the stream ends here.
EI_URLStreamBuffer* TakeChunk(PlatformPlayer* player, LoadRequest* request, uint16_t stream,
                              EI_URLStreamBuffer* descriptor) {
  const int32_t length = static_cast<int32_t>(descriptor->length);
  uint8_t* written = descriptor->buffer;
  int32_t capacity = 0;
  uint8_t* next = nullptr;
  {
    NetworkRequestScope scope(player);
    next = request->target_movie->TakeStreamData(request, &written, length, &capacity);
  }
  descriptor->mode = DeliveryMode(request);
  if (descriptor->mode == kDeliverQueued) {
    // A filled chunk moved the queue on to a new buffer.
    const bool ready = next != descriptor->buffer + length;
    request->NotifyData(written, length, ready ? kDeliverQueuedReady : kDeliverQueued, false);
  } else {
    request->NotifyData(written, length, kDeliverChunk, false);
    // A malformed tag the movie met (the new bytes' or one it played) ends
    // its load now rather than with its last byte.
    Movie* movie = request->target_movie;
    if (next && movie && movie->DataCorrupt()) next = nullptr;
    if (!next) {
      const int32_t status = movie ? movie->load_status : 0;
      const bool corrupt = movie && (status == -1 || status == -4 || status == -6 || movie->DataCorrupt()) &&
                           movie->FailsOnlyItsLoad();
      EndRequest(player, request, stream);
      // The host sends no close after the cancel: the load's completion
      // runs now and fails it, so that its error event fires. A load past
      // its bound, or out of memory while the player goes on, ends as a
      // failed network load does.
      if (corrupt) {
        request->NotifyClosed(false);
      } else if (status == Movie::kLoadTooBig || (status == -2 && !player->stopping())) {
        request->NotifyDestroyed();
      }
      return nullptr;
    }
  }
  descriptor->buffer = next;
  descriptor->capacity = static_cast<uint32_t>(capacity > 0 ? capacity : 0);
  descriptor->length = 0;
  return descriptor;
}

// The first bytes of a load of level 0 show a movie or picture: the held
// headers go on (attaching the target resets the player), the final URL
// told meanwhile is checked, and the bytes kept are the movie's first
// chunk. Null when the load does not go on.
EI_URLStreamBuffer* ReleaseHeaders(PlatformPlayer* player, LoadRequest* request, uint16_t stream) {
  // A final URL the load may not take is refused before anything changes.
  if (request->held_final_url && request->RefusesFinalURL(request->held_final_url)) {
    request->RefuseLevelZeroFinalURL();
    EndRequest(player, request, stream);
    return nullptr;
  }
  request->holds_headers = 0;
  // The descriptor of the held bytes goes: the target hands out its own,
  // and the player hears now that the stream opened.
  player->stream_buffers().Release(stream);
  EI_URLStreamBuffer* descriptor = StartTarget(player, request, stream);
  if (descriptor && request->held_final_url) {
    if (request->target_movie) request->target_movie->location_kind = request->held_location_kind;
    request->NotifyFinalURL(request->held_final_url);
  }
  if (!descriptor || request->closed || !request->target_movie) {
    request->ReleaseHeld();
    return nullptr;
  }
  const uint32_t kept = static_cast<uint32_t>(request->first_count);
  // A movie announcing fewer bytes than came takes no more than announced.
  const uint32_t n = kept < descriptor->capacity ? kept : descriptor->capacity;
  memcpy(descriptor->buffer, request->first_bytes, n);
  descriptor->length = n;
  request->ReleaseHeld();
  return TakeChunk(player, request, stream, descriptor);
}

// The movie that asked for the load: what its data makes the player write
// is charged to it.
SecurityContext* RequesterOf(const LoadRequest* request) {
  return request->request_context ? request->request_context->context : nullptr;
}

bool Shows(LevelContent verdict) {
  return verdict == LevelContent::kMovie || verdict == LevelContent::kPicture;
}

}  // namespace

LoadRequest* PlatformPlayer::FindStreamRequest(uint32_t stream_id) {
  StreamThreadList* list = StreamThreads();
  StreamThread* thread = list ? list->Find(stream_id) : nullptr;
  return thread ? thread->AsLoadRequest() : nullptr;
}

EI_URLStreamBuffer* EI_SetURLStreamHeaders(ZQ_Object* handle, uint16_t stream,
                                           const EI_URLStreamHeaders* headers, int16_t* ok) {
  if (ok) *ok = 0;
  PlatformPlayer* player = RunningPlayer(handle);
  if (!player || !headers) return nullptr;
  LoadRequest* request = player->FindStreamRequest(stream);
  if (!request) return nullptr;
  LogChargeScope charged(player->net().script_security(), RequesterOf(request));
  // A load of level 0 attaches nothing yet: its first bytes must show
  // something level 0 shows before the player is reset for it.
  const bool hold = !request->closed && (request->holds_headers || request->WaitsForFirstBytes());
  // Arrays the host left out carry no headers.
  const bool listed = headers->names && headers->values;
  request->SetHeaders(listed ? headers->count : 0, headers->names, headers->values);
  if (request->closed) return nullptr;
  EI_URLStreamBuffer* descriptor = hold ? HoldHeaders(player, request, stream) : StartTarget(player, request, stream);
  if (descriptor && ok) *ok = 1;
  return descriptor;
}

EI_URLStreamBuffer* EI_WriteURLStreamData(ZQ_Object* handle, uint16_t stream,
                                          EI_URLStreamBuffer* descriptor) {
  PlatformPlayer* player = PlayerOf(handle);
  if (!player) return nullptr;
  if (player->stopping()) {
    CallSI_CancelURLStream(player, stream);
    return nullptr;
  }
  if (!descriptor) return nullptr;
  if (descriptor->length > descriptor->capacity) {
    // The host wrote past the room it was given.
    CallSI_CancelURLStream(player, stream);
    player->FatalError(EI_OutOfMemoryError);
    return nullptr;
  }
  LoadRequest* request = player->FindStreamRequest(stream);
  if (!request) {
    CallSI_CancelURLStream(player, stream);
    player->stream_buffers().Release(stream);
    return nullptr;
  }
  LogChargeScope charged(player->net().script_security(), RequesterOf(request));
  // Only the descriptor handed out for this stream is read.
  const bool own = player->stream_buffers().Find(stream) == descriptor;
  if (own && request->holds_headers && !request->finished && !request->closed && descriptor->length > 0) {
    const LevelContent verdict = request->TakeFirstBytes(static_cast<int32_t>(descriptor->length), false);
    if (Shows(verdict)) return ReleaseHeaders(player, request, stream);
    if (verdict != LevelContent::kUndecided) {
      request->RefuseLevelZeroContent(verdict);
      EndRequest(player, request, stream);
      return nullptr;
    }
    int32_t room = 0;
    descriptor->buffer = request->FirstBytesRoom(&room);
    descriptor->capacity = static_cast<uint32_t>(room);
    descriptor->length = 0;
    return descriptor;
  }
  if (!own || request->finished || request->closed || descriptor->length == 0 ||
      !request->target_movie) {
    EndRequest(player, request, stream);
    return nullptr;
  }
  return TakeChunk(player, request, stream, descriptor);
}

int32_t EI_CloseURLStream(ZQ_Object* handle, uint16_t stream, int32_t status,
                          int32_t http_status) {
  PlatformPlayer* player = RunningPlayer(handle);
  if (!player) return 0;
  LoadRequest* request = player->FindStreamRequest(stream);
  if (!request) {
    player->stream_buffers().Release(stream);
    return 0;
  }
  LogChargeScope charged(player->net().script_security(), RequesterOf(request));
  // The host's stream is over, whatever its status: it is not cancelled.
  request->host_closed = 1;
  request->response_status = static_cast<uint32_t>(http_status);
  if (request->holds_headers) {
    // The whole answer is the bytes kept: a movie or picture that short
    // still goes on; anything else is no answer for level 0. A stream that
    // failed fails as it does.
    const LevelContent verdict =
        status == kCloseSuccess ? request->TakeFirstBytes(0, true) : LevelContent::kNothing;
    if (Shows(verdict)) {
      ReleaseHeaders(player, request, stream);
      // Refused or failed on its way: its end is heard already.
      if (request->destroyed_notified) {
        player->stream_buffers().Release(stream);
        return 1;
      }
    } else if (status == kCloseSuccess) {
      player->stream_buffers().Release(stream);
      request->RefuseLevelZeroContent(verdict);
      return 1;
    } else {
      request->ReleaseHeld();
    }
  }
  player->stream_buffers().Release(stream);
  if (status == kCloseSuccess) {
    request->NotifyClosed(false);
  } else {
    request->NotifyDestroyed();
  }
  return 1;
}

int32_t EI_SetURLStreamLocation(ZQ_Object* handle, uint16_t stream, const EI_Text* url,
                                int32_t location_kind) {
  PlatformPlayer* player = RunningPlayer(handle);
  if (!player || !url) return 0;
  LoadRequest* request = player->FindStreamRequest(stream);
  if (!request) return 0;
  if (request->target_movie) request->target_movie->location_kind = location_kind;
  Allocator* cells = player->ScriptAllocator();
  char* text = EngineTextFromHost(player, cells, *url);
  if (!text) return 0;
  // Held headers keep it until the load goes on.
  const int answer = request->holds_headers ? (request->HoldFinalURL(text, location_kind) ? 1 : 0)
                                            : request->NotifyFinalURL(text);
  cells->Free(text);
  return answer;
}
