// The player's handlers of its load requests' events: the stream opened
// (the target is attached, the MovieClipLoader hears of the start), the
// final URL, data arrived, the stream failed, and the load completed; and
// the "onLoadInit" owed to MovieClipLoader listeners once a loaded movie
// ran its first frame.
#include "player/core/core_player.h"
#include "player/core/net/load_request.h"
#include "player/core/movies/movie.h"
#include "player/core/sound/sound_stream_loader.h"
#include "player/core/net/url_request.h"
#include "player/runtime/port_services.h"
#include "player/runtime/text_utils.h"
#include "player/script/as_object.h"
#include "player/script/as_object_ref.h"

// The carrier takes its own copy of the target and a hold on its object, so the caller may release
// its value straight away. The caller must end the carrier with FinishLoad.
Movie* PlayerNet::MakeDataMovie(const AsValue* target) {
  Movie* movie = new Movie(player_.GetEngineContext(), false);
  if (!movie) return nullptr;
  movie->owner_player = &player_;
  movie->SetMovieFlag(kMovieDataCarrier, true);
  movie->data_target.Copy(player_.ScriptAllocator(), target);
  if (AsObject* object = movie->data_target.GetObject()) object->Hold();
  return movie;
}

// Returns false when the stream is not to go on, having cancelled it first. A request that is no
// longer live is cancelled without touching its target.
bool CorePlayer::OnStreamOpened(LoadRequest* request) {
  if (!IsLiveRequest(request)) {
    request->CancelStream();
    return false;
  }
  // The same test runs again after AttachTarget: a movie still absent, or a request now finished,
  // means that the load got no target.
  if (!request->target_movie || request->finished) request->AttachTarget();
  if (!request->target_movie || request->finished) {
    request->CancelStream();
    if (request->flags & kRequestIntoObject) {
      // The object hears of the failure.
      AsValue value = AsValue::Undefined();
      // When the clip no longer resolves, the value stays undefined and the carrier is finished
      // all the same.
      if (AsObject* object = request->target_clip ? request->target_clip->Resolve(true) : nullptr) {
        value.SetObject(ScriptAllocator(), object);
      }
      Movie* carrier = net_.MakeDataMovie(&value);
      value.Release(ScriptAllocator());
      if (carrier) carrier->FinishLoad(false, GetActiveSwfVersion());
    }
    request->closed = 1;
    return false;
  }
  ClipLoaderRecord* loader = request->clip_loader;
  const uint32_t status = request->response_status;
  // Status 0 passes as well as 200 to 299, so a 404 sends no start event, nor does a loader
  // already marked started.
  if (loader && !loader->started && (status == 0 || (status >= 200 && status <= 299))) {
    request->FireClipLoaderEvent(LoadRequest::kLoaderStart);
  }
  return true;
}

bool CorePlayer::OnStreamFinalURL(LoadRequest* request, const char* url) {
  if (!IsLiveRequest(request)) return false;
  return request->CheckFinalURL(url) != 0;
}

// Passes newly arrived bytes on while the request is live and accepted. A request that is no
// longer live only has its unfinished movie's load buffers released, and one not accepted is
// notified as closed instead of being fed.
void CorePlayer::OnStreamData(LoadRequest* request, const uint8_t* data, int32_t count) {
  Movie* movie = request->target_movie;
  if (!IsLiveRequest(request)) {
    if (!request->finished && movie) movie->ReleaseLoadBuffers();
    return;
  }
  if (!request->accepted) {
    request->NotifyClosed(false);
    return;
  }
  if (request->destroyed_notified || request->finished || !movie) return;
  // Only a sound stream is handed the bytes here; OnDataArrived gets no data, just word that some
  // came. The progress event goes last, after the movie has dealt with them.
  if (SoundStreamLoader* loader = movie->GetSoundStreamLoader()) {
    sound_.FeedStreamSound(movie, loader, data, count);
  }
  movie->OnDataArrived();
  if (request->clip_loader) request->FireClipLoaderEvent(LoadRequest::kLoaderProgress);
}

// Reports a load as failed when its stream ends before completion. The processed mark makes this
// happen once: after a completion that set it, only closed is set here.
void CorePlayer::OnStreamDestroyed(LoadRequest* request) {
  if (!IsLiveRequest(request)) return;
  request->closed = 1;
  if (request->processed) return;
  request->processed = 1;
  if (!request->target_movie || request->finished) {
    if (request->BringsLevel0()) {
      // A failed load into level 0 replaces nothing: the movie there
      // plays on.
      if (net_.load_queue().load_state() == kLoadStreamOpened) net_.load_queue().set_load_state(kLoadNone);
    } else {
      // A load that failed before attaching still takes its target now, so that FinishLoad below
      // has a movie to report the failure through.
      request->AttachTarget();
    }
  }
  if (request->finished) {
    request->FireClipLoaderEvent(LoadRequest::kLoaderError);
    request->ReleaseData();
    return;
  }
  if (Movie* movie = request->target_movie) {
    // Read before FinishLoad, as the request must drop its pointer to a carrier before that call.
    const bool carrier = movie->CarriesData();
    if (net_.load_queue().load_state() != kLoadNone && movie == movies().level_zero()) {
      net_.load_queue().set_load_state(kLoadFailed);
    }
    // A carrier goes with its load.
    if (carrier) request->target_movie = nullptr;
    movie->FinishLoad(false, GetActiveSwfVersion());
  }
  request->FireClipLoaderEvent(LoadRequest::kLoaderError);
  request->ReleaseData();
}

// Ends a load whose stream is complete, either as a failure of this load alone or as a success.
// Each path sends its own loader event, error or complete, and then releases the request's data.
void CorePlayer::CompleteLoad(LoadRequest* request, int no_first_frame) {
  request->closed = 1;
  request->NotifyHttpStatus();
  Movie* loaded = request->target_movie;
  // All three parts must hold: a movie with load_status -4 for which FailsOnlyItsLoad is false
  // goes on to the ordinary completion below.
  if (loaded &&
      (loaded->load_status == -1 || loaded->load_status == -4 || loaded->load_status == -6 ||
       loaded->DataCorrupt()) &&
      loaded->FailsOnlyItsLoad()) {
    // Corrupt data fails this load alone: it stops, and its error event
    // runs instead of its completion. A movie that met a malformed tag said
    // so itself.
    if (!loaded->DataCorrupt()) {
      PortLog(kLogError, "CorePlayer::CompleteLoad() corrupt movie data, the load of %s fails\n",
              loaded->url.full_text().c_str());
    }
    loaded->SetFlag(kTimelinePlaying, false);
    if (loaded->CarriesData()) request->target_movie = nullptr;
    loaded->FinishLoad(false, GetActiveSwfVersion());
    request->FireClipLoaderEvent(LoadRequest::kLoaderError);
    request->ReleaseData();
    return;
  }
  if (Movie* movie = request->target_movie) {
    movie->OnLoadComplete(no_first_frame != 0);
    // Keeps a later OnStreamDestroyed from reporting this load as failed.
    request->processed = 1;
    const bool carrier = movie->CarriesData();
    // A carrier goes with its load (now, or after a pending policy answer).
    if (carrier) request->target_movie = nullptr;
    movie->FinishLoad(true, GetActiveSwfVersion());
    // The movie is only compared by address here, not read, since FinishLoad has already run on
    // it.
    if (!carrier && net_.load_queue().load_state() != kLoadNone && movie == movies().level_zero()) {
      net_.load_queue().set_load_state(kLoadComplete);
    }
  }
  request->FireClipLoaderEvent(LoadRequest::kLoaderComplete);
  request->ReleaseData();
}

void PlayerNet::ReleaseLoadStream(LoadRequest* request) {
  if (request) request->ReleaseData();
}

void PlayerNet::BroadcastLoadInit() {
  // Cleared before the walks because DeliverLoadInit sets it again for a movie still waiting for
  // its first frame; clearing it afterwards would lose that.
  player_.movies().level_list().set_load_init_pending(false);
  for (Movie* level = player_.movies().level_zero(); level; level = level->next_movie) {
    DeliverLoadInit(level);
  }
  for (Timeline* t = player_.display_list()->timelines(); t; t = t->next_timeline) {
    // A movie loaded into a clip is its own root.
    Movie* movie = t->root_movie;
    // Level 0 was served by the walk over the levels. A movie met in both walks is told once, as
    // its record is cleared on delivery.
    if (movie && static_cast<Timeline*>(movie) == t && !movie->IsLevelZero()) {
      DeliverLoadInit(movie);
    }
  }
}

// Sends the event once the first frame has shown; until then the record stays and the pending flag
// is raised for another broadcast.
void PlayerNet::DeliverLoadInit(Movie* movie) {
  PendingLoadInit* record = movie->GetPendingLoadInit();
  if (!record || !movie->TestMovieFlag(kMovieFirstFrameShown)) {
    if (record) player_.movies().level_list().set_load_init_pending(true);
    return;
  }
  AsValue target = AsValue::Undefined();
  target.SetObject(player_.ScriptAllocator(), &movie->script_object);
  AsObject* listener = record->object;
  // Held across the broadcast, since the record that named the listener is cleared before the
  // event is sent.
  if (listener) listener->Hold();
  // Cleared before the script runs, so a record set by a new load from the handler is not wiped
  // out afterwards.
  movie->ClearPendingLoadInit();
  movie->SetMovieFlag(kMovieLoadInitSent, true);
  if (listener) {
    player_.BroadcastToListeners(listener, "onLoadInit", 1, &target);
    listener->Unhold();
  }
  target.Release(player_.ScriptAllocator());
}

// Turns the loader into the pending record that DeliverLoadInit later consumes, replacing an
// earlier one. The loader is destroyed here in every case, even when no record could be allocated,
// so the caller must not use it again.
void Movie::HandOverClipLoader(ClipLoaderRecord* loader) {
  ClearPendingLoadInit();
  Allocator* heap = HeapAllocator();
  CorePlayer* p = owner_player;
  Allocator* small = p ? p->ScriptAllocator() : nullptr;
  auto* record = heap ? static_cast<PendingLoadInit*>(heap->Alloc(sizeof(PendingLoadInit)))
                      : nullptr;
  if (record) {
    record->object = loader->listener;
    // The record needs its own hold and its own copy of the name, because the loader they come
    // from is destroyed below.
    if (record->object) record->object->Hold();
    record->text = loader->target_name ? StrDupAlloc(heap, loader->target_name) : nullptr;
    SetPendingLoadInit(record);
  }
  ClipLoaderRecord::Destroy(loader, small);
}
