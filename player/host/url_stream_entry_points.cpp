// The URL-stream entry points: the host's side of every network load. When
// a stream's headers arrive the target movie of its load request hands out
// its first receive buffer in a descriptor the player keeps per stream; the
// host fills it and hands it back with each chunk, and gets the next buffer
// in the same descriptor; at the end it closes the stream.
//
// Buffers are allocated with the player's network-request flag raised, so
// that running out of memory there is reported as a network memory error
// rather than stopping the player.
#include "player/core/net/load_request.h"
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
  if (!request->closed) request->AttachTarget();
  // Arrays the host left out carry no headers.
  const bool listed = headers->names && headers->values;
  request->SetHeaders(listed ? headers->count : 0, headers->names, headers->values);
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
  if (ok) *ok = 1;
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
  // Only the descriptor handed out for this stream is read.
  const bool own = player->stream_buffers().Find(stream) == descriptor;
  if (!own || request->finished || request->closed || descriptor->length == 0 ||
      !request->target_movie) {
    EndRequest(player, request, stream);
    return nullptr;
  }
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
    if (!next) {
      Movie* movie = request->target_movie;
      const int32_t status = movie ? movie->load_status : 0;
      const bool corrupt = (status == -1 || status == -4 || status == -6) && movie->FailsOnlyItsLoad();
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

int32_t EI_CloseURLStream(ZQ_Object* handle, uint16_t stream, int32_t status,
                          int32_t http_status) {
  PlatformPlayer* player = RunningPlayer(handle);
  if (!player) return 0;
  player->stream_buffers().Release(stream);
  LoadRequest* request = player->FindStreamRequest(stream);
  if (!request) return 0;
  // The host's stream is over, whatever its status: it is not cancelled.
  request->host_closed = 1;
  request->response_status = static_cast<uint32_t>(http_status);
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
  const int answer = request->NotifyFinalURL(text);
  cells->Free(text);
  return answer;
}
