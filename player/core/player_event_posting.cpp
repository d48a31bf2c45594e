// The player's side of its event queue: posting with the rule that drops
// events before the player runs, the release of events that will never be
// dispatched, and the creators of the engine's own events.
#include <cstring>

#include "player/core/core_player.h"
#include "player/core/net/load_request.h"
#include "player/core/net/stream_thread.h"

namespace {

// The scale mode in which the stage is the display rectangle.
constexpr uint32_t kScaleModeNoScale = 3;
constexpr int32_t kTwipsPerPixel = 20;

char* CopyEventText(Allocator* allocator, const char* text) {
  if (!allocator || !text) return nullptr;
  const size_t n = strlen(text) + 1;
  char* copy = static_cast<char*>(allocator->Alloc(n));
  if (copy) memcpy(copy, text, n);
  return copy;
}

}  // namespace

bool CorePlayer::PostEvent(PlayerEvent* event, bool force) {
  if (!event) return false;
  report_.MarkWork(kWorkEvents);
  if (!rootMovieLoaded && !force) {
    DiscardEvent(event);
    return false;
  }
  events_.Append(event);
  return true;
}

void CorePlayer::DiscardEvent(PlayerEvent* event) {
  if (!event) return;
  const uint32_t code = event->code;
  if (IsInputEventCode(code) && input_.ReturnInputEvent(event)) return;
  switch (code) {
    case kEventURLStreamImageClosed:
    case kEventURLStreamClosed:
    case kEventURLStreamDestroyed:
    case kEventSocketClosed: {
      // Ids are unique in the list, closed objects included: the one object
      // with the id is the one the event counted on.
      StreamThreadList* list = StreamThreads();
      StreamThread* thread = list ? list->FindAny(static_cast<uint32_t>(event->subject)) : nullptr;
      if (thread) thread->LowerPendingEvents();
      break;
    }
    default:
      break;
  }
  event->ReleaseContents(ScriptAllocator());
  delete event;
}

void CorePlayer::DiscardFirstEvent() { DiscardEvent(events_.TakeHead()); }

bool CorePlayer::ForcesEvents(const LoadRequest* request) const {
  return !rootMovieLoaded && request && request->target_movie == level_zero();
}

int CorePlayer::OnURLStreamOpened(LoadRequest* request) {
  if (stopping() || !request) return 0;
  PlayerEvent* event = PlayerEvent::Create(HeapAllocator(), kEventURLStreamOpened, request->id);
  if (!event) return 0;
  return PostEvent(event, ForcesEvents(request)) ? 1 : 0;
}

int CorePlayer::OnURLStreamFinalURL(LoadRequest* request, const char* url) {
  if (stopping() || !request || request->finished || !request->target_movie) return 0;
  if (!(request->flags & (kRequestIntoObject | kRequestPolicyFile))) {
    // Loads into clips and levels check the final URL at once.
    if (IsLiveRequest(request)) return request->CheckFinalURL(url);
    request->CancelStream();
    return 0;
  }
  PlayerEvent* event =
      PlayerEvent::Create(HeapAllocator(), kEventURLStreamCheckFinalURL, request->id);
  if (!event) return 0;
  event->payload = CopyEventText(ScriptAllocator(), url);
  return PostEvent(event, ForcesEvents(request)) ? 1 : 0;
}

bool CorePlayer::PostURLStreamWrite(LoadRequest* request, const uint8_t* data, int32_t count,
                                    int32_t mode) {
  if (stopping() || !request) return false;
  PlayerEvent* event = PlayerEvent::Create(HeapAllocator(), kEventURLStreamWrite, request->id);
  if (!event) return false;
  event->value = count;
  event->extra = static_cast<uint16_t>(mode & 0xFFFF);
  // A reference: the data stays the stream's.
  event->payload = const_cast<uint8_t*>(data);
  return PostEvent(event, ForcesEvents(request));
}

void CorePlayer::PostURLStreamClosed(LoadRequest* request) {
  StreamThreadList* list = StreamThreads();
  if (!request || !list || list->FindAny(request->id) != request) return;
  const Movie* target = request->target_movie;
  const uint32_t code = target && target->content_type == kContentClipData
                            ? kEventURLStreamImageClosed
                            : kEventURLStreamClosed;
  PlayerEvent* event = PlayerEvent::Create(HeapAllocator(), code, request->id);
  if (!event) return;
  // Counted before posting: an event discarded at once gives its count back.
  ++request->pending_events;
  PostEvent(event, ForcesEvents(request));
}

bool CorePlayer::PostURLStreamDestroyed(LoadRequest* request) {
  StreamThreadList* list = StreamThreads();
  if (!request || !list || list->FindAny(request->id) != request) return false;
  PlayerEvent* event = PlayerEvent::Create(HeapAllocator(), kEventURLStreamDestroyed, request->id);
  if (!event) return false;
  ++request->pending_events;
  return PostEvent(event, ForcesEvents(request));
}

void CorePlayer::PostGotoFrame(int32_t frame) {
  PlayerEvent* event =
      PlayerEvent::Create(HeapAllocator(), kEventGotoFrame, static_cast<uint32_t>(frame));
  if (event) PostEvent(event, false);
}

void CorePlayer::CheckStageResize(bool no_post, int rect_arg) {
  IntRect display{0, 0, 0, 0};
  GetDisplayRect(&display, rect_arg);
  int64_t width;
  int64_t height;
  if ((view_.scale_and_align() & 0xF) == kScaleModeNoScale) {
    width = int64_t{display.xmax} - display.xmin;
    height = int64_t{display.ymax} - display.ymin;
  } else {
    const IntRect& frame = level_zero()->frame_rect;
    width = (int64_t{frame.xmax} - frame.xmin) / kTwipsPerPixel;
    height = (int64_t{frame.ymax} - frame.ymin) / kTwipsPerPixel;
  }
  if (!events_.NoteStageSize(static_cast<int32_t>(width), static_cast<int32_t>(height))) return;
  if (no_post || IsEventQueued(kEventOnStageResize)) return;
  PlayerEvent* event = PlayerEvent::Create(HeapAllocator(), kEventOnStageResize, 0);
  if (event && PostEvent(event, false)) events_.ResizePosted();
}
