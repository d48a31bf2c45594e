#include "player/core/net/load_request.h"

#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/script/as_object_ref.h"
#include "player/script/as_value.h"
#include "player/script/security_context.h"

namespace {

Allocator* AllocatorOf(CorePlayer* player) { return player ? player->ScriptAllocator() : nullptr; }

void FreeText(Allocator* allocator, char** text) {
  if (*text && allocator) allocator->Free(*text);
  *text = nullptr;
}

}  // namespace

LoadRequest::LoadRequest(CorePlayer* owner)
    : StreamThread(owner),
      input_serial(0),
      input_kind(0),
      input_key_event(nullptr),
      target_movie(nullptr),
      url(AllocatorOf(owner)),
      second_url(AllocatorOf(owner)),
      post_data(nullptr),
      post_length(0),
      target_text(nullptr),
      header_count(0),
      header_names(nullptr),
      header_values(nullptr),
      target_value(nullptr),
      target_clip(nullptr),
      flags(0),
      owner_player(owner),
      processed(0),
      open_answer(0),
      stream_kind(0),
      response_status(0),
      request_context(nullptr),
      clip_loader(nullptr),
      destroyed_notified(0),
      cancel_sent(0),
      host_closed(0),
      accepted(0),
      request_headers(nullptr),
      held_target(nullptr),
      load_share(nullptr),
      attaching(0) {}

LoadRequest::~LoadRequest() {
  ReleaseClipLoader();
  ReleaseData();
}

void LoadRequest::ReleaseData() {
  Allocator* allocator = AllocatorOf(owner_player);
  if (held_target) {
    held_target->Unhold();
    held_target = nullptr;
  }
  if (target_clip) {
    target_clip->Release();
    target_clip = nullptr;
  }
  if (target_value) {
    target_value->Release(allocator);
    if (allocator) allocator->Free(target_value);
    target_value = nullptr;
  }
  FreeText(allocator, &post_data);
  post_length = 0;
  FreeText(allocator, &target_text);
  FreeText(allocator, &request_headers);
  for (uint16_t i = 0; i < header_count; ++i) {
    if (header_names) FreeText(allocator, &header_names[i]);
    if (header_values) FreeText(allocator, &header_values[i]);
  }
  if (allocator) {
    if (header_names) allocator->Free(header_names);
    if (header_values) allocator->Free(header_values);
  }
  header_names = header_values = nullptr;
  header_count = 0;
  if (request_context) {
    SecurityContext::Release(request_context->context);
    if (allocator) allocator->Free(request_context);
    request_context = nullptr;
  }
  DeleteKeyEvent(&input_key_event);
  SecurityDomain::Release(load_share);
  load_share = nullptr;
}

bool LoadRequest::TargetIsLevel0() const {
  return target_movie && owner_player && target_movie == owner_player->movies().level_zero();
}

bool LoadRequest::BringsLevel0() const {
  if (attaching || TargetIsLevel0()) return true;
  constexpr uint32_t kNoMovieLoad = kRequestIntoObject | kRequestPolicyFile | kRequestImportLevel;
  return !target_movie && !(flags & kNoMovieLoad) && GetTargetValue() == 0;
}

void LoadRequest::CancelStream() {
  if (!cancel_sent && !host_closed) {
    cancel_sent = 1;
    CancelHost();
  }
  CorePlayer* p = owner_player;
  if (p && p->net().load_queue().load_state() == kLoadReplacing && !finished && TargetIsLevel0() &&
      !target_movie->TestMovieFlag(kMovieScript3Stopped)) {
    p->ReportError(EI_RootMovieUnloadedError);
  }
}

void LoadRequest::EndTarget() {
  if (processed) return;
  processed = 1;
  // A load into an object or a policy check that never got its carrier has
  // nothing to end: making one now would only make a movie to throw away
  // (and one with no object to carry would outlive the load).
  const uint32_t carried = kRequestIntoObject | kRequestPolicyFile;
  if (!target_movie && !(flags & carried)) AttachTarget();
  if (target_movie && target_movie->CarriesData()) {
    // A carrier movie lives only for its load.
    Movie* carrier = target_movie;
    target_movie = nullptr;
    Movie::DestroyDataMovie(carrier);
  }
}

void LoadRequest::Finish() {
  if (finished) return;
  pending_events = 0;
  CancelStream();
  EndTarget();
  finished = 1;
  closed = 1;
}

LoadRequest* CorePlayer::FindLoadRequest(const PlayerEvent* event) {
  StreamThreadList* list = StreamThreads();
  StreamThread* thread = list && event ? list->Find(static_cast<uint32_t>(event->subject)) : nullptr;
  return thread ? thread->AsLoadRequest() : nullptr;
}

bool CorePlayer::IsLiveRequest(const LoadRequest* request) {
  StreamThreadList* list = StreamThreads();
  if (!list || !request) return false;
  StreamThread* thread = list->Find(request->id);
  return thread && thread->AsLoadRequest() == request;
}

void LoadRequest::FinishDataHandling() {
  if (target_movie && !finished) target_movie->load_flags = flags;
}

void PlayerNet::CancelMovieHostStream(int32_t stream_id) {
  StreamThreadList* list = player_.StreamThreads();
  StreamThread* thread = list ? list->FindAny(static_cast<uint32_t>(stream_id)) : nullptr;
  LoadRequest* request = thread ? thread->AsLoadRequest() : nullptr;
  if (!request || request->cancel_sent || request->host_closed) return;
  request->cancel_sent = 1;
  player_.host().CancelStream(stream_id);
}

void PlayerNet::CancelMovieStreams(Movie* movie) {
  if (StreamThreadList* list = player_.StreamThreads()) list->CancelForMovie(movie);
}
