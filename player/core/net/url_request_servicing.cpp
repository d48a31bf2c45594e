// The queue of URL requests that scripts make and its servicing once per
// frame: requests are taken under the per-frame limits, "asfunction:" URLs
// call a function of the requesting clip, the others are checked (URL
// access, local files from device files, the policy files of loads into
// clips) and started through GetURL. Refused requests are reported to the
// object or loader that made them.
#include <cstdio>
#include <cstring>
#include <new>

#include "player/core/core_player.h"
#include "player/core/net/load_request.h"
#include "player/core/net/script_security.h"
#include "player/core/net/load_shares.h"
#include "player/core/net/owning_context.h"
#include "player/core/net/security_request.h"
#include "player/core/net/stream_thread.h"
#include "player/core/net/url_request.h"
#include "player/data/security_context_scope.h"
#include "player/data/target_path_text.h"
#include "player/data/url_text.h"
#include "player/runtime/port_services.h"
#include "player/runtime/text_utils.h"
#include "player/script/as_object.h"
#include "player/script/as_object_ref.h"
#include "player/script/engine_context.h"
#include "player/script/operand_stack.h"
#include "player/script/security_context.h"

namespace {

constexpr const char kAsfunction[] = "asfunction:";

bool IsDataObject(const AsObject* object) {
  return object &&
         (object->kind() == AsObject::kKindXml || object->kind() == AsObject::kKindLoadVars);
}

// Whether code of the context may change the timeline's movie.
bool ContextReaches(SecurityContext* caller, Timeline* timeline) {
  SecurityContext* owner = OwningContext(&timeline->script_object);
  return !owner || owner == caller || SecurityContext::CanAccess(caller, owner, 0);
}

}  // namespace

RequestAsker CorePlayer::RequestingAsker() { return RequestAsker(RequestingContext(), false); }

RequestAsker CorePlayer::AskerOf(SecurityContext* context) { return RequestAsker(context, false); }

int CorePlayer::QueueURLRequest(URLRequest* given) {
  Allocator* allocator = ScriptAllocator();
  // Every right the request's load has is its asker's: without one, the
  // servicing would have only what it names to go by. The player's own
  // fetch names nothing.
  const bool names_something = given->target || given->target_object;
  if (given->players_own() ? names_something : !given->caller_context()) {
    PortLog(kLogWarning, "Request of %s into %s refused: %s\n", given->url ? given->url : "",
            given->target ? given->target : given->target_object ? "a script object" : "no target",
            given->players_own() ? "the player's own fetch fills nothing" : "no code asked for it");
    given->Clear(allocator, true);
    return 0;
  }
  // A movie's code has a bounded number of requests waiting; one past it
  // fails alone.
  LoadQueue& queue = net_.load_queue();
  // A burst of refusals, one line, ends when a request finds the movie's
  // requests well below the bound: a loop that keeps them at the bound
  // while they start a few a frame (it runs in shares of the frames) is one
  // burst.
  bool burst_over = true;
  if (SecurityContext* caller = given->caller_context()) {
    const int32_t bound = PortQueueLimit(kQueueLoadsPerMovie);
    const int32_t waiting = queue.QueuedFor(caller);
    burst_over = waiting < bound / 2;
    if (waiting >= bound) {
      if (!queue.refusing()) {
        PortLog(kLogWarning, "Load of %s refused: %d requests of %s wait to start, the bound is %d\n",
                given->url ? given->url : "", static_cast<int>(waiting), caller->url() ? caller->url() : "(no url)",
                static_cast<int>(bound));
      }
      queue.set_refusing(true);
      given->Clear(allocator, true);
      return 0;
    }
  }
  void* block = allocator ? allocator->Alloc(sizeof(URLRequest)) : nullptr;
  if (!block) {
    given->Clear(allocator, true);
    return 0;
  }
  if (burst_over) queue.set_refusing(false);
  URLRequest* request = new (block) URLRequest(*given);
  request->next = nullptr;
  // Its load takes a slot of the caller's domain, unless the maker named
  // whose it is.
  if (!request->load_share && request->caller_context()) {
    request->load_share = request->caller_context()->GetDomainForm(true);
    if (request->load_share) request->load_share->AddRef();
  }
  if (!(request->flags & kURLNoInputContext)) input().CaptureInputContext(&request->input_serial, &request->input_kind,
                                                    &request->input_key_event);
  if (request->target_object &&
      (GetActiveSwfVersion() > 7 || (request->flags & kURLReplaceQueued))) {
    if (URLRequest* old = net_.load_queue().ReplaceRequestFor(request->target_object, request)) {
      ReleaseURLRequest(old, false);
      return 1;
    }
  }
  net_.load_queue().AppendRequest(request);
  report_.MarkWork(kWorkURLRequests);
  return 1;
}

void CorePlayer::ReleaseURLRequest(URLRequest* request, bool started) {
  Allocator* allocator = ScriptAllocator();
  if (!started && request->target_object) {
    request->target_object->Unhold();
    request->target_object = nullptr;
  }
  request->Clear(allocator, !started);
  request->~URLRequest();
  allocator->Free(request);
}

void PlayerNet::ServiceURLRequests() { player_.ProcessURLRequests(false); }

void PlayerNet::DiscardURLRequests() {
  while (URLRequest* request = loads_.TakeFirstRequest()) player_.ReleaseURLRequest(request, false);
  player_.frame_report().ClearWork(kWorkURLRequests);
}

void CorePlayer::ProcessURLRequests(bool discard_all) {
  LoadQueue& queue = net_.load_queue();
  if (!queue.has_requests() || !queue.UnderFrameLimits()) return;
  SecurityContext* own = TimelineSecurityContext(movies().level_zero());
  LoadShares shares(HeapAllocator(), StreamThreads(), own ? own->GetDomainForm(true) : nullptr,
                    LoadQueue::kMaxActiveLoads, PortMaxLoadsPerDomain());
  // A request whose site holds its share waits in its place; the ones
  // behind it go on.
  URLRequest* previous = nullptr;
  URLRequest* request = queue.first_request();
  while (request && !shares.Full()) {
    if (!discard_all && request->url && !shares.HasRoom(request->load_share)) {
      previous = request;
      request = request->next;
      continue;
    }
    queue.TakeRequestAfter(previous, request);
    queue.CountURLRequest();
    int outcome = kRequestNotStarted;
    if (request->url && !discard_all) {
      // The request may go before its loads are counted.
      SecurityDomain* share = request->load_share;
      if (share) share->AddRef();
      const int32_t opened = queue.streams_opened_this_frame();
      const uint32_t removals = queue.removals();
      queue.set_in_service(request);
      {
        // What the request takes of the heap is its movie's.
        HeapWorkScope work(this, request->caller_context());
        // So do the lines it writes.
        LogChargeScope charged(net_.script_security(), request->caller_context());
        outcome = ServiceOneRequest(request);
      }
      queue.set_in_service(nullptr);
      for (int32_t n = queue.streams_opened_this_frame() - opened; n > 0; --n) shares.Take(share);
      SecurityDomain::Release(share);
      // Script of the request may have replaced or discarded the one the
      // walk stands on (a reset empties the queue): it starts again from
      // the head, where what waits still waits.
      if (queue.removals() != removals) previous = nullptr;
    }
    if (outcome != kRequestHandedOver) ReleaseURLRequest(request, outcome == kRequestStarted);
    if (outcome == kRequestStopServicing || stopping() || !queue.UnderFrameLimits()) break;
    request = previous ? previous->next : queue.first_request();
  }
  if (!queue.has_requests()) report_.ClearWork(kWorkURLRequests);
}

bool CorePlayer::RunAsfunction(URLRequest* request) {
  if (!request->allow_asfunction) return false;
  Allocator* allocator = ScriptAllocator();
  char* name = StrDupAlloc(allocator, request->url + (sizeof kAsfunction - 1));
  if (!name) return false;
  int argc = 0;
  if (char* comma = strchr(name, ',')) {
    *comma = '\0';
    AsValue argument = AsValue::Undefined();
    const int code_page = PlatformCodePage();
    argument.SetCString(allocator, comma + 1, GetActiveSwfVersion(), code_page ? code_page : 1);
    PushValue(&argument);
    argc = 1;
  }
  AsObject* clip = request->source_clip ? request->source_clip->Resolve(true) : nullptr;
  Timeline* timeline = clip ? clip->GetTimeline() : nullptr;
  if (!timeline) timeline = movies().level_zero();
  {
    SecurityContextScope scope(this);
    scope.EnterForObject(clip ? clip : &timeline->script_object);
    bool done = true;
    if (CallMethod(nullptr, timeline, name, argc, false, false)) done = RunActionQueue(1, 0) != 0;
    ScopedValue result(allocator);
    if (done) PopValue(&result.value);
  }
  allocator->Free(name);
  return true;
}

bool CorePlayer::MayLoadIntoTarget(const URLRequest* request) {
  SecurityContext* caller = request->caller_context();
  // Script objects (LoadVars, XML, Sound) receive their own loads; a
  // target that names no level or clip is a window. A library's import
  // level is no level of any movie: its name only numbers it.
  if (!caller || request->target_object || !request->target || (request->flags & kRequestImportLevel)) {
    return true;
  }
  Timeline* target = nullptr;
  // The target as the load will take it (CorePlayer::GetURL).
  bool in_level = false;
  const int32_t level = LoadTargetLevel(request->target, GetActiveSwfVersion(), &in_level);
  if (level >= 0) {
    target = FindLevel(level);
  } else if (in_level || (request->flags & (kURLTargetIsClipPath | kURLLoadIntoClip))) {
    // Found as the load will find it, whoever runs now.
    PathRules rules;
    rules.old_code = false;
    rules.check_access = false;
    AsObject* object = ResolvePath(&movies().level_zero()->script_object, request->target, 0, rules);
    target = object ? object->GetTimeline() : nullptr;
  }
  // A level's root stands for its level.
  const int32_t spot_level =
      level >= 0 ? level : (target && !Clips::ParentClipOf(target) ? clips_.LevelOf(target) : -1);
  if (!target && spot_level < 0) return true;
  // While a movie load is on its way into the level or clip, it is held by
  // the movie that asked for it: a load of another movie is judged as one
  // into a movie of that asker's.
  SecurityContext* asker = net_.PendingAskerBeyond(caller, spot_level, target);
  if (!asker && (!target || ContextReaches(caller, target))) return true;
  // A movie's root is replaced (or unloaded) from where it is held: the
  // code that may change the clip holding a loaded movie, or the movie of
  // level 0 for the other levels, may put another movie there. Variables
  // loaded into a timeline are written into it: no such way.
  if (!(request->flags & kURLLoadIntoClip) && (asker || target->IsRootMovie())) {
    Timeline* holder = target ? Clips::ParentClipOf(target) : nullptr;
    if (!holder && spot_level != 0) holder = movies().level_zero();
    if (holder && holder != target && ContextReaches(caller, holder)) return true;
  }
  SecurityContext* owner = asker ? asker : OwningContext(&target->script_object);
  PortLog(kLogWarning, "Security sandbox: %s may not load '%s' into %s of %s\n",
          caller->url() ? caller->url() : "(no url)", request->url, request->target,
          owner && owner->url() ? owner->url() : "(no url)");
  return false;
}

void CorePlayer::ReportRefusedRequest(URLRequest* request) {
  if (IsDataObject(request->target_object)) {
    net_.CallOnDataUndefined(request->target_object);
    return;
  }
  ClipLoaderRecord* loader = request->loader_record;
  if (!loader || !loader->listener) return;
  Timeline* clip =
      request->target ? FindTarget(movies().level_zero(), request->target, false) : nullptr;
  Allocator* allocator = ScriptAllocator();
  AsValue args[3] = {AsValue::Undefined(), AsValue::Undefined(), AsValue::Undefined()};
  if (clip) args[0].SetObject(allocator, &clip->script_object);
  const int code_page = PlatformCodePage();
  args[1].SetCString(allocator, "IllegalRequest", GetActiveSwfVersion(),
                     code_page ? code_page : 1);
  args[2].SetInt(allocator, 0);
  BroadcastToListeners(loader->listener, "onLoadError", 3, args);
  for (AsValue& v : args) v.Release(allocator);
}

void PlayerNet::CallOnDataUndefined(AsObject* object) {
  if (!object || player_.IsBeingDestroyed()) return;
  player_.operandStack.PushUndefined();
  player_.CallMethodToEnd(object, "onData", 1);
}

int CorePlayer::ServiceOneRequest(URLRequest* request) {
  if (StrNICmp(request->url, kAsfunction, sizeof kAsfunction - 1) == 0) {
    return RunAsfunction(request) ? kRequestStarted : kRequestNotStarted;
  }
  if (SecurityContext* decided = request->decided_context) {
    // A policy file let it in while it waited for its turn.
    bool started;
    {
      SecurityContextScope scope(this);
      scope.Enter(decided);
      started = StartURLRequest(request, 1, decided) != 0;
    }
    if (!started && IsDataObject(request->target_object)) net_.CallOnDataUndefined(request->target_object);
    return started ? kRequestStarted : kRequestNotStarted;
  }
  // Only the asker's rights serve a request: one that names a target
  // without its asker never passed the queue (QueueURLRequest).
  SecurityContext* const caller = request->caller_context();
  if (!caller && (request->target || request->target_object)) return kRequestNotStarted;
  // The context of what receives the data: it decides nothing but the way.
  SecurityContext* target_context = nullptr;
  if (AsObject* object = request->target_object) {
    target_context = object->security_context();
    if (!target_context) target_context = object->effective_context();
  } else if (request->target && !(request->flags & kRequestImportLevel)) {
    // (An import level's name numbers it among the libraries: the level of
    // that number is another movie.)
    target_context =
        TimelineSecurityContext(FindTarget(movies().level_zero(), request->target, false));
  }
  if (!request->target && !request->target_object) {
    if (request->flags != kURLNoInputContext) return kRequestNotStarted;
    return StartURLRequest(request, 0, caller) ? kRequestStarted : kRequestNotStarted;
  }
  // Decided before anything happens to the target: a refused load of
  // level 0 resets nothing.
  if (!MayLoadIntoTarget(request)) {
    ReportRefusedRequest(request);
    return kRequestNotStarted;
  }
  // An empty URL unloads the target: it stays empty.
  if (request->url[0] && GetActiveSwfVersion() >= 6 && net_.load_queue().base_url_override()) {
    if (char* resolved = ResolveURL(request->url)) {
      ScriptAllocator()->Free(request->url);
      request->url = resolved;
    }
  }
  int mode = 0;
  if (IsNewWindowRequest(request->target_object != nullptr, request->target, request->flags,
                         GetActiveSwfVersion())) {
    mode = 3;
  } else if (!(request->flags & kURLClipLoadAccess)) {
    mode = 1;
  }
  EngineContext* context = GetEngineContext();
  if (request->url[0] &&
      !CheckURLAccess(context ? context->url_schemes() : nullptr, request->url, caller, this, mode)) {
    ReportRefusedRequest(request);
    return kRequestNotStarted;
  }
  if (target_context && net_.SecurityContextURLKind(caller) == URL::kMfpFile) {
    URL own(ScriptAllocator(), request->url, nullptr, false, nullptr);
    // Device files never reach local files: dropped without a word.
    if (own.kind() == URL::kFile) return kRequestNotStarted;
  }
  if (request->flags & kURLLoadIntoClip) {
    if (!target_context) return StartURLRequest(request, 1, caller) ? kRequestStarted : kRequestNotStarted;
    // The policy files judge the code that asks, never the object or clip
    // the data goes into: a child may not read a site through the
    // master's object, and the master may fill a child's.
    const int32_t policy_mode = caller->IsPrivileged() || caller->swf_version() >= 7
                                    ? SecurityRequest::kStrictMode
                                    : SecurityRequest::kRelaxedMode;
    SecurityRequest* check =
        SecurityRequest::Create(this, caller, &CorePlayer::OnURLRequestPolicyDecided,
                                net_.SecurityContextURL(caller), request->url, policy_mode);
    if (!check) return kRequestStopServicing;
    check->url_request = request;
    RequestPolicyCheck(check);
    return kRequestHandedOver;
  }
  // A load comes with its asker's rights: the movie it replaces has no say
  // in what the new one may be (a web movie's rights would refuse the
  // device's own file in its place), nor has the object it fills (a
  // Sound's redirects are judged for the code that asked).
  return StartURLRequest(request, 0, caller) ? kRequestStarted : kRequestNotStarted;
}

void CorePlayer::DropURLRequestOfCheck(SecurityRequest* check) {
  URLRequest* request = check->url_request;
  check->url_request = nullptr;
  if (request && check->player) check->player->ReleaseURLRequest(request, false);
}

void CorePlayer::OnURLRequestPolicyDecided(SecurityRequest* check, bool allowed) {
  CorePlayer* player = check->player;
  URLRequest* request = check->url_request;
  check->url_request = nullptr;
  if (!player || !request) return;
  LoadQueue& queue = player->net().load_queue();
  if (allowed && queue.in_service() != request && !player->stopping() &&
      !player->IsBeingDestroyed()) {
    // Answered after its servicing: the load takes its turn at the head of
    // the queue, under its domain's share of the load slots.
    request->decided_context = check->context;
    if (request->decided_context) request->decided_context->AddRef();
    queue.PushFrontRequest(request);
    player->frame_report().MarkWork(kWorkURLRequests);
    return;
  }
  bool started = false;
  if (allowed) {
    SecurityContextScope scope(player);
    scope.Enter(check->context);
    started = player->StartURLRequest(request, 1, check->context) != 0;
  }
  if (!started && IsDataObject(request->target_object)) {
    player->net().CallOnDataUndefined(request->target_object);
  }
  player->ReleaseURLRequest(request, started);
}

int CorePlayer::StartURLRequest(URLRequest* request, int load_into_clip,
                                SecurityContext* context) {
  Allocator* allocator = ScriptAllocator();
  void* block = allocator->Alloc(sizeof(URLLoadContext));
  if (!block) return 0;
  auto* load_context = new (block) URLLoadContext{context, static_cast<uint8_t>(!load_into_clip)};
  if (context) context->AddRef();
  const bool started = GetURL(request, &load_context);
  if (load_context) {
    SecurityContext::Release(load_context->context);
    allocator->Free(load_context);
  }
  // What the start queued runs at top level.
  if (started && queue(kMainQueue)->head()) RunActionQueue(1, 0);
  return started ? 1 : 0;
}

int32_t CorePlayer::QueueImportLoad(const char* url, SecurityContext* context) {
  Allocator* allocator = ScriptAllocator();
  const int32_t level = movies_.level_list().NextImportLevel();
  StringBuffer name(allocator, 5);
  LevelName(&name, level);
  URLRequest request(AskerOf(context));
  request.url = StrDupAlloc(allocator, url);
  request.target = name.length() ? StrDupAlloc(allocator, name.c_str()) : nullptr;
  request.flags = kRequestImportLevel;
  if (!request.url || !request.target) {
    request.Clear(allocator, true);
    return -1;
  }
  return QueueURLRequest(&request) ? level : -1;
}

int CorePlayer::QueueHostLoad(char* url, int32_t level, SecurityContext* caller) {
  // The host stands for the device's own movie.
  if (!caller) caller = TimelineSecurityContext(movies().level_zero());
  char target[24];
  snprintf(target, sizeof target, "_level%d", static_cast<int>(level));
  URLRequest request(AskerOf(caller));
  request.url = url;
  request.target = StrDupAlloc(ScriptAllocator(), target);
  return QueueURLRequest(&request) == 1 ? 1 : 0;
}
