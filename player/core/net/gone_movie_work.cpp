// What a movie's code left waiting goes with the movie: when a level or a
// movie loaded into a clip goes and no other movie plays with its security
// context, the URL requests its code queued, the data loads started for
// its own objects and timelines, and the LocalConnection messages it sent
// are let go at once. Nothing of the movie runs again, so no callback is
// owed; a request whose target belongs to another movie stays (that movie
// hears how it ends). Its XML sockets close when the collector finds them
// unreached.
#include "player/core/core_player.h"
#include "player/core/net/load_request.h"
#include "player/core/net/owning_context.h"
#include "player/core/net/stream_thread.h"
#include "player/core/net/url_request.h"
#include "player/data/local_connection_manager.h"
#include "player/data/target_path_text.h"
#include "player/display/display_list.h"
#include "player/script/security_context.h"

namespace {

// Whether a movie other than `gone` plays with the context.
bool ContextStillPlays(CorePlayer& player, const Movie* gone, const SecurityContext* context) {
  for (Movie* level = player.movies().level_zero(); level; level = level->next_movie) {
    if (level != gone && level->script_object.security_context() == context) return true;
  }
  DisplayList* list = player.display_list();
  for (Timeline* t = list ? list->timelines() : nullptr; t; t = t->next_timeline) {
    Movie* root = t->root_movie;
    // A movie loaded into a clip is its own root.
    if (root && root != gone && static_cast<Timeline*>(root) == t &&
        root->script_object.security_context() == context) {
      return true;
    }
  }
  return false;
}

// Whether what a queued request would load into belongs to another movie
// that plays: its target object, or the clip or level its target names.
bool TargetOfAnother(CorePlayer& player, const URLRequest* request, const SecurityContext* gone) {
  SecurityContext* owner = nullptr;
  if (request->target_object) {
    owner = OwningContext(request->target_object);
  } else if (request->target) {
    // Found without running code or asking who runs now.
    bool in_level = false;
    const int32_t level = LoadTargetLevel(request->target, player.GetActiveSwfVersion(), &in_level);
    Timeline* target = nullptr;
    if (level >= 0) {
      target = player.FindLevel(level);
    } else if (AsObject* clip = player.FindClipByTargetPath(request->target)) {
      target = clip->GetTimeline();
    }
    owner = target ? OwningContext(&target->script_object) : nullptr;
  }
  return owner && owner != gone;
}

}  // namespace

void PlayerNet::ReleaseWorkOf(Movie* movie) {
  if (!movie || !movie->TestMovieFlag(kMovieRealMovie) || player_.IsBeingDestroyed() || player_.stopping()) return;
  SecurityContext* gone = movie->script_object.security_context();
  if (!gone || movie == player_.movies().level_zero() || ContextStillPlays(player_, movie, gone)) return;
  // Requests its code queued. A removal is counted, so a servicing walk
  // under way starts again from the head.
  URLRequest* previous = nullptr;
  for (URLRequest* request = loads_.first_request(); request;) {
    URLRequest* next = request->next;
    if (request->caller_context() != gone || TargetOfAnother(player_, request, gone)) {
      previous = request;
    } else {
      loads_.TakeRequestAfter(previous, request);
      player_.ReleaseURLRequest(request, false);
    }
    request = next;
  }
  if (!loads_.has_requests()) player_.frame_report().ClearWork(kWorkURLRequests);
  // Data loads for its objects and timelines that have no target yet (a
  // movie load ends with its target movie). Finishing never unlinks; what
  // closed is reaped after the walk, as a new load reaps.
  if (StreamThreadList* streams = player_.StreamThreads()) {
    bool finished = false;
    for (StreamThread* t = streams->head(); t; t = t->next) {
      LoadRequest* load = t->AsLoadRequest();
      if (!load || load->finished || load->target_movie || !(load->flags & kRequestIntoObject) ||
          !load->request_context || load->request_context->context != gone) {
        continue;
      }
      load->processed = 1;
      load->Finish();
      finished = true;
    }
    if (finished) streams->ReapClosed();
  }
  if (local_connection_) local_connection_->DropMessagesOf(gone);
}
