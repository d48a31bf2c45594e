// The drain of the player's event queue once per frame: each event is taken
// from the head and dispatched by its code. A handler that leaves a script
// running ends the drain; the event stays at the head, marked taken, and the
// next frame frees it unless its handler asked for another run.
#include <cstdint>

#include "player/core/core_player.h"
#include "player/core/net/load_request.h"
#include "player/core/net/stream_thread.h"
#include "player/runtime/port_services.h"

namespace {

constexpr const char* kTraceSource = "player/core/splayer";

// Gives the event's count on its object back at the end of the handling,
// whatever way the handler left.
class PendingEventRelease {
 public:
  PendingEventRelease(StreamThreadList* list, uint32_t id) : list_(list), id_(id) {}
  ~PendingEventRelease() {
    if (StreamThread* thread = list_ ? list_->FindAny(id_) : nullptr) thread->LowerPendingEvents();
  }
  PendingEventRelease(const PendingEventRelease&) = delete;
  PendingEventRelease& operator=(const PendingEventRelease&) = delete;

 private:
  StreamThreadList* list_;
  uint32_t id_;
};

// Hands each drained event to the player.
class Dispatcher : public PlayerEventDispatcher {
 public:
  explicit Dispatcher(CorePlayer* player) : player_(player) {}
  int DispatchEvent(PlayerEvent* event) override {
    if (PortLogEnabled(kLogRealTimeDebug)) {
      PortLog(kLogRealTimeDebug, "%s:%d DBG no action context pevent=%08lx [param=%x:%d:%d]\n",
              kTraceSource, __LINE__,
              static_cast<unsigned long>(reinterpret_cast<uintptr_t>(event)), event->code,
              static_cast<int>(event->subject), static_cast<int>(event->value));
    }
    return player_->HandleEvent(event);
  }

 private:
  CorePlayer* player_;
};

}  // namespace

int CorePlayer::ProcessEvents(int from_input) {
  if (HasScriptFrame()) return 1;
  if (!from_input) scriptStartTime = Now();
  Dispatcher dispatcher(this);
  if (!events_.Drain(&dispatcher)) return 0;
  net_.ServiceURLRequests();
  ScriptGarbageCollection();
  if (from_input) input_.FlushQueuedInput();
  if (collector_.in_progress()) return 0;
  report_.ClearWork(kWorkEvents);
  return 1;
}

int CorePlayer::ServiceEvents(uint16_t* status) {
  if (ProcessEvents(1)) {
    *status = EI_FrameBufferNotUpdated;
    StepInputRouter(1);
    return 1;
  }
  *status = report_.TimeoutStatus();
  return 0;
}

int CorePlayer::HandleEvent(PlayerEvent* event) {
  const uint32_t code = event->code;
  const uint32_t id = static_cast<uint32_t>(event->subject);
  const bool ends_object = code == kEventURLStreamImageClosed || code == kEventURLStreamClosed ||
                           code == kEventURLStreamDestroyed || code == kEventSocketClosed;
  // The event refers to its object until it is handled: a handler may open
  // a stream or a socket, which reaps the closed objects without pending
  // events, and the object being handled must not be one of them.
  PendingEventRelease release(ends_object ? StreamThreads() : nullptr, id);
  switch (code) {
    case kEventURLStreamOpened:
      if (LoadRequest* request = FindLoadRequest(event)) {
        OnStreamOpened(request);
      } else {
        host().CancelStream(static_cast<int32_t>(id));
      }
      break;
    case kEventURLStreamCheckFinalURL:
      if (LoadRequest* request = FindLoadRequest(event)) {
        OnStreamFinalURL(request, static_cast<const char*>(event->payload));
      } else {
        host().CancelStream(static_cast<int32_t>(id));
      }
      event->ReleaseContents(ScriptAllocator());
      break;
    case kEventURLStreamWrite: {
      const uint8_t* data = static_cast<const uint8_t*>(event->payload);
      event->payload = nullptr;
      if (LoadRequest* request = FindLoadRequest(event)) {
        OnStreamData(request, data, static_cast<int32_t>(event->value));
      }
      break;
    }
    case kEventURLStreamImageClosed:
      if (LoadRequest* request = FindLoadRequest(event)) {
        if (!request->target_clip) DecodeLoadedImage(request);
      }
      break;
    case kEventURLStreamClosed:
      OnURLStreamClosedEvent(FindLoadRequest(event), 0);
      break;
    case kEventURLStreamDestroyed:
      if (LoadRequest* request = FindLoadRequest(event)) OnStreamDestroyed(request);
      break;
    case kEventSocketConnected:
    case kEventSocketReceived:
    case kEventSocketClosed:
      host().DeliverSocketEvent(event);
      break;
    case kEventGotoFrame:
      OnGotoFrameEvent(static_cast<int32_t>(event->subject));
      break;
    case kEventPlay:
      movies().level_zero()->Play(false);
      break;
    case kEventSharedObjectOnStatus:
      net_.DeliverSharedObjectStatus(event);
      break;
    case kEventOnStageResize:
      // Broadcast once; the walk may take several dispatches.
      if (!event->value) {
        event->value = 1;
        clips_.BroadcastStageResize();
      }
      if (!input_.StepResizeWalk(event)) event->rerun = 1;
      break;
    case kExtendedEvent:
    case kMMI1Event:
      input_.DeliverExtendedEvent(event);
      break;
    case kEventFileManagerProgress:
    case kEventFileManagerDownloadComplete:
    case kEventFileManagerCancelComplete:
      host().DeliverFileManagerEvent(event);
      break;
    case kEventDataRequestComplete:
    case kEventDataRequestNotify:
      host().DeliverDataRequestEvent(event);
      break;
    default:
      if (IsInputEventCode(code)) input_.RouteInputEvent(event);
      break;
  }
  return HasScriptFrame() ? 0 : 1;
}

void CorePlayer::OnURLStreamClosedEvent(LoadRequest* request, int flag) {
  if (!request || !IsLiveRequest(request)) return;
  Movie* target = request->target_movie;
  // Without a receive buffer the host never reported a length.
  if (!target || !target->TestMovieFlag(kMovieReceiveBuffer)) request->FinishDataHandling();
  if (request->target_text && !request->target_clip) {
    Timeline* clip = FindTarget(movies().level_zero(), request->target_text, false);
    if (clip) clip->script_object.SetStringProperty("_movieClipLoaded", "true", 0);
  }
  target = request->target_movie;
  // A Sound's load of a whole file targets the Sound object too, but its
  // data must settle into its movie (wrapped as a device sound) like any
  // load into a movie, or the sound is never defined and never plays.
  const bool whole_sound = target && target->sound_object && !target->GetSoundStreamLoader();
  if ((request->target_clip && !whole_sound) || !target) {
    // A Sound's streamed load converts its data as it comes: its loader
    // hears the end of the input, or the stream waits for more for good
    // and the sound never completes.
    if (target && target->GetSoundStreamLoader()) sound_.EndStreamSoundInput(target);
    request->processed = 1;
  } else {
    SetNetworkRequestActive(1);
    target->EndOfData(request);
    SetNetworkRequestActive(0);
    request->processed = 1;
    if (target->content_type == kContentSoundAccepted ||
        target->content_type == kContentMp3Stream) {
      sound_.NotifySoundLoaded(target);
    }
    if (!request->finished && target->expected_total < 0) {
      target->SetExpectedTotal(target->content_type == kContentSwf ? target->frame_count
                                                                   : target->data_buffer_length);
    }
  }
  request->finished = 1;
  CompleteLoad(request, flag);
  net_.ReleaseLoadStream(request);
}
