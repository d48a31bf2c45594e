/*
 * Carries a URL load from construction to its end and decides which of several loads gets a level
 * or clip. An end runs through Finish, which cancels the host stream, lets EndTarget settle the
 * target and only then marks the load finished; the processed, cancel_sent and finished marks keep
 * a repeated call from doing a step twice. A load that names level 0 and has no target yet holds
 * its headers and first bytes here until they are judged, and a refusal fails that load alone
 * through FailHeld. The PlayerNet walks compare loads by target, so that the newest one on its way
 * to a place wins it.
 */
#include "player/core/net/load_request.h"

#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/runtime/port_services.h"
#include "player/runtime/text_utils.h"
#include "player/script/as_object_ref.h"
#include "player/script/as_value.h"
#include "player/script/security_context.h"

namespace {

Allocator* AllocatorOf(CorePlayer* player) { return player ? player->ScriptAllocator() : nullptr; }

// The pointer is cleared each time, so ReleaseData can run early and again from the destructor
// without freeing a text twice.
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
      attaching(0),
      holds_headers(0),
      first_bytes(nullptr),
      first_count(0),
      held_final_url(nullptr),
      held_location_kind(0) {}

// ReleaseData leaves the clip loader record alone, so it is let go here first.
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
  // The value lets go of what it refers to before its cell, which Set allocated, is freed.
  if (target_value) {
    target_value->Release(allocator);
    if (allocator) allocator->Free(target_value);
    target_value = nullptr;
  }
  FreeText(allocator, &post_data);
  post_length = 0;
  FreeText(allocator, &target_text);
  FreeText(allocator, &request_headers);
  // header_count counts complete pairs only (see SetHeaders), so each index below it has both
  // strings. They must go before the arrays that point to them.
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
  ReleaseHeld();
}

bool LoadRequest::TargetIsLevel0() const {
  return target_movie && owner_player && target_movie == owner_player->movies().level_zero();
}

// attaching is asked first because target_movie is still null while AttachTarget waits for the
// call that makes level 0's movie, and the reset of the player happens inside that call.
bool LoadRequest::BringsLevel0() const {
  if (attaching || TargetIsLevel0()) return true;
  return !target_movie && NamesLevelZero();
}

bool LoadRequest::NamesLevelZero() const {
  constexpr uint32_t kNoMovieLoad = kRequestIntoObject | kRequestPolicyFile | kRequestImportLevel;
  CorePlayer* p = owner_player;
  if (!p || (flags & kNoMovieLoad)) return false;
  // The number 0 settles it. A string gives -1 here and goes on to the path check; another number,
  // such as 3, ends at the type test with false.
  if (GetTargetValue() == 0) return true;
  if (!target_value || target_value->GetType() != AsValue::kTypeString) return false;
  // A path that names level 0's root: attaching it loads level 0. The
  // walk follows clips only, so it runs no code.
  char* path = p->ValueToString(target_value);
  Movie* zero = p->movies().level_zero();
  const bool root = path && zero && p->FindClipByTargetPath(path) == &zero->script_object;
  if (path) p->ScriptAllocator()->Free(path);
  return root;
}

// A load whose target was given as an object has target_clip and no target_value, so it is not
// counted here and never competes for a level or clip.
bool LoadRequest::OnItsWay() const {
  constexpr uint32_t kNoMovieLoad = kRequestIntoObject | kRequestPolicyFile | kRequestImportLevel;
  // One that failed still ends on its target (an empty movie) when its end
  // is handled: until then it is on its way.
  return !finished && !processed && !target_movie && !(flags & kNoMovieLoad) && target_value;
}

bool LoadRequest::AimsAt(int32_t level, const Timeline* clip) const {
  CorePlayer* p = owner_player;
  if (!p || !target_value) return false;
  // Numbers are matched by level, strings only by clip: the value 5 aims at level 5 whatever clip
  // is passed, and "_level5" matches only when the caller passes that level's root. The test level
  // > 0 keeps a caller's -1 (no level) from matching the -1 that GetTargetValue gives for a value
  // without a number.
  if (target_value->GetType() != AsValue::kTypeString) return level > 0 && GetTargetValue() == level;
  if (!clip) return false;
  // Found as attaching it will find it.
  char* path = p->ValueToString(target_value);
  const Timeline* aimed = path ? p->FindTarget(p->movies().level_zero(), path, false) : nullptr;
  if (path) p->ScriptAllocator()->Free(path);
  return aimed == clip;
}

bool LoadRequest::WaitsForFirstBytes() const {
  return !target_movie && !finished && !closed && !destroyed_notified && NamesLevelZero();
}

uint8_t* LoadRequest::HoldForFirstBytes(int32_t* capacity) {
  *capacity = 0;
  Allocator* allocator = AllocatorOf(owner_player);
  // A second call reuses the buffer and just starts its count again. Without memory holds_headers
  // is not set and the capacity stays 0.
  if (!first_bytes && allocator) first_bytes = static_cast<uint8_t*>(allocator->Alloc(kLevelContentBytes));
  if (!first_bytes) return nullptr;
  holds_headers = 1;
  first_count = 0;
  return FirstBytesRoom(capacity);
}

// With 100 bytes kept, the room starts 100 bytes into the buffer and is 100 bytes shorter than
// kLevelContentBytes.
uint8_t* LoadRequest::FirstBytesRoom(int32_t* capacity) {
  const int32_t most = static_cast<int32_t>(kLevelContentBytes);
  *capacity = first_bytes ? most - first_count : 0;
  return first_bytes ? first_bytes + first_count : nullptr;
}

LevelContent LoadRequest::TakeFirstBytes(int32_t count, bool whole) {
  // The sum is formed only when count is below the room left, so it can neither pass the buffer's
  // end nor overflow; a larger count means the buffer is full. A count of 0 adds nothing and
  // judges the kept bytes again, now with the caller's word on whether they are the whole answer.
  const int32_t most = static_cast<int32_t>(kLevelContentBytes);
  // The host cannot have written more than the room it was given.
  if (count > 0) first_count = count < most - first_count ? first_count + count : most;
  return JudgeLevelContent(first_bytes, static_cast<size_t>(first_count), whole);
}

bool LoadRequest::HoldFinalURL(const char* text, int32_t location_kind) {
  Allocator* allocator = AllocatorOf(owner_player);
  if (!allocator || !text) return false;
  // Copied before the old text is freed, so a failed copy leaves the URL held earlier in place.
  char* copy = StrDupAlloc(allocator, text);
  if (!copy) return false;
  FreeText(allocator, &held_final_url);
  held_final_url = copy;
  held_location_kind = location_kind;
  return true;
}

void LoadRequest::RefuseLevelZeroContent(LevelContent verdict) {
  CorePlayer* p = owner_player;
  // FailHeld clears holds_headers, so a second verdict on the same load stops here.
  if (!holds_headers || !p) return;
  const bool script3 = verdict == LevelContent::kScript3Movie;
  FailHeld(script3 ? "is a movie of ActionScript 3" : "shows neither a movie nor a picture");
  // The host hears of ActionScript 3 content as wherever it is refused.
  if (script3) p->ReportError(EI_ActionScript3Error);
}

void LoadRequest::RefuseLevelZeroFinalURL() {
  if (holds_headers && owner_player) FailHeld("ends at a URL it may not take");
}

void LoadRequest::FailHeld(const char* why) {
  ReleaseHeld();
  PortLog(kLogError, "LoadRequest(%u) the answer for level 0 from %s %s: the load fails, level 0 plays on\n", id,
          url.full_text().c_str(), why);
  // The load is not finished here: the posted event carries the failure to the player, and only
  // the host's stream is stopped at once.
  NotifyDestroyed();
  CancelStream();
}

void LoadRequest::ReleaseHeld() {
  Allocator* allocator = AllocatorOf(owner_player);
  holds_headers = 0;
  if (first_bytes && allocator) allocator->Free(first_bytes);
  first_bytes = nullptr;
  first_count = 0;
  FreeText(allocator, &held_final_url);
  held_location_kind = 0;
}

void LoadRequest::CancelStream() {
  if (!cancel_sent && !host_closed) {
    // Marked before the call, so a host that calls back while cancelling cannot bring about a
    // second cancel.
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
  // Set before anything is attached: AttachTarget may end this load through TakeTarget, whose
  // Finish comes back here and must find nothing to do.
  processed = 1;
  // A load into an object or a policy check that never got its carrier has
  // nothing to end: making one now would only make a movie to throw away
  // (and one with no object to carry would outlive the load).
  // Nor does a load of level 0: attaching it would reset the player for a
  // movie that never comes.
  const uint32_t carried = kRequestIntoObject | kRequestPolicyFile;
  if (!target_movie && !(flags & carried) && !NamesLevelZero()) AttachTarget();
  if (target_movie && target_movie->CarriesData()) {
    // A carrier movie lives only for its load.
    Movie* carrier = target_movie;
    // Forgotten before it is destroyed, so nothing that runs meanwhile reaches the carrier through
    // this load.
    target_movie = nullptr;
    Movie::DestroyDataMovie(carrier);
  }
}

void LoadRequest::Finish() {
  if (finished) return;
  pending_events = 0;
  CancelStream();
  EndTarget();
  // Set after the two calls above, which need it unset: CancelStream reports an unloaded root
  // movie only for an unfinished load, and AttachTarget gives a finished one no target.
  finished = 1;
  closed = 1;
}

LoadRequest* CorePlayer::FindLoadRequest(const PlayerEvent* event) {
  StreamThreadList* list = StreamThreads();
  // The event names its load by id, not by pointer, so an event that outlives its load finds null.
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
  // The same mark CancelStream uses, so the Finish that comes later sends no second cancel. No
  // unloaded root movie is reported on this path.
  request->cancel_sent = 1;
  player_.host().CancelStream(stream_id);
}

void PlayerNet::CancelMovieStreams(Movie* movie) {
  if (StreamThreadList* list = player_.StreamThreads()) list->CancelForMovie(movie);
}

// Finds the context behind a load on its way to the same level or clip that caller may not access,
// or null. The pointer is borrowed from that load: no reference is added.
SecurityContext* PlayerNet::PendingAskerBeyond(SecurityContext* caller, int32_t level, Timeline* clip) {
  StreamThreadList* list = player_.StreamThreads();
  // Level 0 is its movie's whatever comes.
  if (!list || !caller || level == 0 || (clip && clip == player_.movies().level_zero())) return nullptr;
  for (StreamThread* t = list->head(); t; t = t->next) {
    LoadRequest* load = t->AsLoadRequest();
    if (!load || load->owner_player != &player_ || !load->OnItsWay()) continue;
    SecurityContext* asker = load->request_context ? load->request_context->context : nullptr;
    if (!asker || asker == caller || SecurityContext::CanAccess(caller, asker, 0)) continue;
    if (load->AimsAt(level, clip)) return asker;
  }
  return nullptr;
}

// Say loads C, B and A, newest first, aim at level 5 and B attaches. If C is still on its way B
// gets false and must end; otherwise A is ended here and B goes on.
bool PlayerNet::TakeLoadTarget(LoadRequest* load, int32_t level, Timeline* clip) {
  StreamThreadList* list = player_.StreamThreads();
  if (!list || !load || level == 0 || (clip && clip == player_.movies().level_zero())) return true;
  // The list runs from the newest load to the oldest. A later load on its
  // way there took the target: this one gives way.
  StreamThread* t = list->head();
  for (; t && t != load; t = t->next) {
    LoadRequest* later = t->AsLoadRequest();
    if (!later || later->owner_player != &player_ || !later->OnItsWay() || !later->AimsAt(level, clip)) continue;
    PortLog(kLogInfo, "LoadRequest(%u) of %s ends: the load %u took its %s\n", load->id,
            load->url.full_text().c_str(), later->id, level > 0 ? "level" : "clip");
    return false;
  }
  // Finishing never unlinks a listed object, so one walk sees them all.
  for (t = t ? t->next : nullptr; t; t = t->next) {
    LoadRequest* earlier = t->AsLoadRequest();
    if (!earlier || earlier->owner_player != &player_ || !earlier->OnItsWay() || !earlier->AimsAt(level, clip)) {
      continue;
    }
    PortLog(kLogInfo, "LoadRequest(%u) of %s ends: the load %u took its %s\n", earlier->id,
            earlier->url.full_text().c_str(), load->id, level > 0 ? "level" : "clip");
    // Keeps Finish from attaching the earlier load's target, which would put an empty movie where
    // this load's movie is about to go.
    earlier->processed = 1;
    earlier->Finish();
  }
  return true;
}
