// A load request between the host and the player: what the host's stream
// entries tell it (opened, final URL, length, data, closed, destroyed), the
// response headers, the target it feeds (attached when the stream opens),
// the checks of the final URL, and the MovieClipLoader events.
#include <cstdlib>
#include <cstring>

#include "player/core/core_player.h"
#include "player/core/net/load_request.h"
#include "player/core/movies/movie.h"
#include "player/core/net/security_request.h"
#include "player/core/sound/sound_natives.h"
#include "player/core/net/url_request.h"
#include "player/data/security_context_scope.h"
#include "player/runtime/text_utils.h"
#include "player/script/as_object.h"
#include "player/script/as_object_ref.h"
#include "player/script/as_value.h"
#include "player/script/security_context.h"

namespace {

Allocator* ScriptAllocatorOf(CorePlayer* player) { return player ? player->ScriptAllocator() : nullptr; }

bool IsDataObject(const AsObject* object) {
  return object &&
         (object->kind() == AsObject::kKindXml || object->kind() == AsObject::kKindLoadVars);
}

// A new copy of text; false (nothing kept) without memory.
bool CopyInto(Allocator* allocator, const char* text, char** out) {
  *out = nullptr;
  // No text is not a failure: the copy is null and the caller goes on.
  if (!text) return true;
  *out = StrDupAlloc(allocator, text);
  return *out != nullptr;
}

// The length of a final URL to check: an "mhtml:" archive names a part after
// its first '!', and the archive is what is checked.
size_t CheckedLength(const char* text) {
  const size_t n = strlen(text);
  // "mhtml:a.mht!b.swf" gives 11, the length of "mhtml:a.mht". The prefix counts in any case, and
  // an archive URL without '!' is checked whole.
  if (StrNICmp(text, "mhtml:", 6) != 0) return n;
  const char* bang = strchr(text, '!');
  return bang ? static_cast<size_t>(bang - text) : n;
}

}  // namespace

// ---- The record ----

void LoadRequest::CancelHost() {
  if (owner_player) owner_player->host().CancelStream(static_cast<int32_t>(id));
}

bool LoadRequest::Set(const char* url_text, const char* post, int32_t post_bytes,
                      const char* target, ClipLoaderRecord* loader, const AsValue* target_val,
                      uint32_t request_flags, RequestContext* context,
                      const InputContext& input) {
  Allocator* allocator = ScriptAllocatorOf(owner_player);
  if (!allocator) return false;
  url.SetFromText(url_text, nullptr, false);
  second_url.SetFromText(url_text, nullptr, false);
  // With a positive size the post data is raw bytes, copied without a terminator, so post_length
  // must be used to read it. Otherwise it is copied as a text and post_length stays 0.
  if (post && post_bytes > 0) {
    post_data = static_cast<char*>(allocator->Alloc(static_cast<size_t>(post_bytes)));
    if (!post_data) return false;
    memcpy(post_data, post, static_cast<size_t>(post_bytes));
    post_length = post_bytes;
  } else if (!CopyInto(allocator, post, &post_data)) {
    return false;
  }
  if (!CopyInto(allocator, target, &target_text)) return false;
  // An object is kept through its counted clip record and resolved again when the target is
  // attached. target_value then stays null, so GetTargetValue answers -1 for such a load.
  if (target_val && target_val->GetType() == AsValue::kTypeObject) {
    AsObject* object = target_val->GetObject();
    target_clip = object ? object->GetRef() : nullptr;
    if (target_clip) target_clip->AddRef();
  } else if (target_val) {
    // The cell is raw memory, so it is made undefined before Copy writes over it as a value.
    target_value = static_cast<AsValue*>(allocator->Alloc(sizeof(AsValue)));
    if (!target_value) return false;
    *target_value = AsValue::Undefined();
    target_value->Copy(allocator, target_val);
  }
  flags = request_flags;
  // The loader, the context and the key event are taken only now, after the last step that can
  // fail: on false they are still the caller's. Copies made before a failure stay in their fields
  // until ReleaseData frees them.
  clip_loader = loader;
  request_context = context;
  input_serial = input.serial;
  input_kind = input.kind;
  input_key_event = input.key_event;
  return true;
}

// A string gives -1 even when it names a level, such as "_level3"; callers that must understand
// names resolve the string themselves.
int32_t LoadRequest::GetTargetValue() const {
  if (!target_value) return -1;
  const int type = target_value->GetType();
  if (type == AsValue::kTypeInt || type == AsValue::kTypeNumber) return target_value->GetInt();
  return -1;
}

// ---- Headers ----

bool LoadRequest::SetHeaders(uint16_t count, const char* const* names,
                             const char* const* values) {
  Allocator* allocator = ScriptAllocatorOf(owner_player);
  if (!allocator) return false;
  // The old set goes before the new one is copied, so names and values must not point into this
  // load's own headers.
  for (uint16_t i = 0; i < header_count; ++i) {
    allocator->Free(header_names[i]);
    allocator->Free(header_values[i]);
  }
  if (header_names) allocator->Free(header_names);
  if (header_values) allocator->Free(header_values);
  header_names = header_values = nullptr;
  header_count = 0;
  if (count == 0) return true;
  const size_t bytes = sizeof(char*) * count;
  header_names = static_cast<char**>(allocator->Alloc(bytes));
  header_values = static_cast<char**>(allocator->Alloc(bytes));
  if (!header_names || !header_values) {
    if (header_names) allocator->Free(header_names);
    if (header_values) allocator->Free(header_values);
    header_names = header_values = nullptr;
    return false;
  }
  for (uint16_t i = 0; i < count; ++i) {
    // A null name or value is stored as an empty text, so GetHeader can compare and return stored
    // strings without a null check.
    char* name = StrDupAlloc(allocator, names[i] ? names[i] : "");
    char* value = StrDupAlloc(allocator, values[i] ? values[i] : "");
    if (!name || !value) {
      if (name) allocator->Free(name);
      if (value) allocator->Free(value);
      return false;
    }
    header_names[header_count] = name;
    header_values[header_count] = value;
    // Counted only once both copies are stored. If the third of five pairs fails, header_count is
    // 2: those two stay readable, and ReleaseData frees exactly them.
    ++header_count;
  }
  return true;
}

// The result points into the load's own copy and lasts until the next SetHeaders or ReleaseData.
const char* LoadRequest::GetHeader(const char* name) const {
  for (uint16_t i = 0; i < header_count; ++i) {
    if (StrICmp(header_names[i], name) == 0) return header_values[i];
  }
  return nullptr;
}

int32_t LoadRequest::ContentLength() const {
  const char* text = GetHeader("Content-Length");
  if (!text) text = GetHeader("Content-size");
  if (!text) return 0;
  // Reading stops at the first character that is no digit: "1234" gives 1234, "12a" gives 12 and
  // "abc" gives 0. "3000000000" does not fit an int32_t and gives 0, the same as no header;
  // testing after each digit also keeps n far from overflowing its 64 bits.
  int64_t n = 0;
  for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + (*p - '0');
    if (n > INT32_MAX) return 0;
  }
  return static_cast<int32_t>(n);
}

bool LoadRequest::IsAttachment() const {
  const char* value = ContentDisposition();
  if (!value) return false;
  static const char kWord[] = "attachment";
  const size_t n = sizeof kWord - 1;
  // The word is tried at each position, so it need not come first in the value.
  for (const char* p = value; *p; ++p) {
    if (StrNICmp(p, kWord, n) == 0) return true;
  }
  return false;
}

// ---- Notifications ----

int LoadRequest::NotifyOpened(bool now) {
  if (closed) return 0;
  CorePlayer* p = owner_player;
  // The direct path reduces the handler's answer to 0 or 1, and gives 0 without a player. The
  // other path keeps the answer the player gives, cut to one byte.
  if (now || !p) {
    open_answer = p && p->OnStreamOpened(this) ? 1 : 0;
  } else {
    open_answer = static_cast<uint8_t>(p->OnURLStreamOpened(this));
  }
  return open_answer;
}

int LoadRequest::NotifyFinalURL(const char* final_url) {
  if (closed || !owner_player) return 0;
  return owner_player->OnURLStreamFinalURL(this, final_url);
}

void LoadRequest::NotifyLength(int32_t total) {
  // Without a target the length is dropped, so the target must be attached before the host's
  // length is passed on.
  if (closed || finished || !target_movie) return;
  target_movie->SetExpectedTotal(total);
  int32_t capacity = 0;
  target_movie->PrepareReceiveBuffer(total, &capacity);
  target_movie->load_flags = flags;
}

bool LoadRequest::NotifyData(uint8_t* data, int32_t count, int mode, bool direct) {
  CorePlayer* p = owner_player;
  // In kLoadAdopt mode the buffer must come from operator new[], since it is freed with the
  // matching delete here.
  if (closed || !p || p->stopping()) {
    // An owned buffer that nobody takes goes here.
    if (mode == Movie::kLoadAdopt && data) ::operator delete[](data);
    return false;
  }
  if (direct) {
    return target_movie && target_movie->LoadFromMemory(data, count, mode);
  }
  return p->PostURLStreamWrite(this, data, count, mode);
}

void LoadRequest::NotifyClosed(bool now) {
  if (closed || !owner_player) return;
  if (now) {
    owner_player->OnURLStreamClosedEvent(this, 0);
  } else {
    owner_player->PostURLStreamClosed(this);
  }
}

void LoadRequest::NotifyDestroyed() {
  if (finished || closed || !owner_player) return;
  // From here on WaitsForFirstBytes answers false, so headers that arrive before the event is
  // handled are not held.
  destroyed_notified = 1;
  owner_player->PostURLStreamDestroyed(this);
}

// ---- The target ----

void LoadRequest::AttachTarget() {
  // The request flags choose the target first: a script object, a policy file, a Sound's level or
  // an import level. Only without them does the target value decide, a string as a path to a clip
  // and anything else as a level number. If a target is already there it is kept, and only its
  // URLs, ids and security context are set again.
  if (finished) return;
  CorePlayer* p = owner_player;
  if (!p) return;
  if (!target_movie && !p->IsBeingDestroyed()) {
    // A target in level 0 resets the player first; this load goes on.
    attaching = 1;
    AsObject* object = target_clip ? target_clip->Resolve(true) : nullptr;
    if (flags & kRequestIntoObject) {
      AsValue value = AsValue::Undefined();
      // The live object goes to the carrier movie if it can still be resolved, else a copy of the
      // target value, else undefined.
      if (object) {
        value.SetObject(p->ScriptAllocator(), object);
      } else if (target_value) {
        value.Copy(p->ScriptAllocator(), target_value);
      }
      target_movie = p->net().MakeDataMovie(&value);
      value.Release(p->ScriptAllocator());
    } else if (flags & kRequestPolicyFile) {
      // A policy file has no script object to receive it, so its carrier gets the number 0 as its
      // target and is marked by the flag.
      AsValue marker = AsValue::Undefined();
      marker.SetInt(p->ScriptAllocator(), 0);
      target_movie = p->net().MakeDataMovie(&marker);
      if (target_movie) target_movie->SetMovieFlag(kMoviePolicyFileLoad, true);
    } else if ((flags & kRequestImportLevel) && (flags & kRequestSoundObjectLevel) && object) {
      // A Sound's load movie takes the level its load id names.
      target_movie = p->GetImportLevelMovie(SoundLoadLevel(object), object);
    } else if (flags & kRequestImportLevel) {
      target_movie = p->GetImportLevelMovie(GetTargetValue(), nullptr);
    } else if (target_value && target_value->GetType() == AsValue::kTypeString) {
      char* path = p->ValueToString(target_value);
      Timeline* clip = path ? p->FindTarget(p->movies().level_zero(), path, false) : nullptr;
      if (path) p->ScriptAllocator()->Free(path);
      // A level's root stands for its level.
      const int32_t level = clip && !Clips::ParentClipOf(clip) ? p->clips().LevelOf(clip) : -1;
      // The path "_level3" finds a root and gives level 3; a clip inside that level gives -1 and
      // is matched by its timeline alone. On false TakeTarget has finished this load and cleared
      // attaching, so nothing more may be done with it.
      if (clip && !TakeTarget(level, clip)) return;
      if (clip) target_movie = p->MakeClipLoadTarget(clip);
    } else {
      const int32_t level = GetTargetValue();
      // The level's present root goes along with the number, so that loads naming the level by a
      // path are found as well as those naming it by number.
      if (!TakeTarget(level, p->FindLevel(level))) return;
      target_movie = p->LoadLevel(level);
    }
    // Cleared only after the target is made, so BringsLevel0 answers true all through a reset of
    // the player and the load survives the reset it caused.
    attaching = 0;
    // A new level 0 reset the player: the movie that asked is gone, and
    // its loader's listeners with it (their code never runs in the new
    // movie's player).
    if (target_movie && target_movie == p->movies().level_zero() &&
        p->net().load_queue().load_state() == kLoadReplacing) {
      ReleaseClipLoader();
    }
  }
  Movie* movie = target_movie;
  if (!movie) return;
  // requested_url keeps the URL as asked for, and CheckFinalURL takes the query from it; url is
  // replaced there by the final URL.
  movie->requested_url.Assign(url);
  movie->url.Assign(url);
  movie->load_stream_id = static_cast<int32_t>(id);
  // Only the low 16 bits fit here: id 65541 becomes 5. load_stream_id keeps the id whole.
  movie->load_request_id = static_cast<uint16_t>(id & 0xFFFF);
  movie->SetMovieFlag(kMovieLoadCompleted, false);
  // The context that asked is used if there is one. Otherwise one is made from the load's URL, and
  // the reference that came with it is dropped after the clip has been given it.
  SecurityContext* context = request_context ? request_context->context : nullptr;
  if (context) {
    movie->script_object.SetSecurityContext(context);
  } else if (SecurityContext* made = p->net().ContextOfLoadURL(url.full_text().c_str())) {
    movie->script_object.SetSecurityContext(made);
    SecurityContext::Release(made);
  }
}

bool LoadRequest::RefusesFinalURL(const char* final_url) const {
  CorePlayer* p = owner_player;
  const int32_t mode = request_context ? request_context->mode : -1;
  // Mode 0 and a load without a request context are not refused here; for mode 0 the policy check
  // in CheckFinalURL decides. Past this line request_context is not null, though its context may
  // be.
  if (!p || !final_url || (mode != 1 && mode != 2)) return false;
  if (mode == 1 && p->IsScriptURL(final_url)) return true;
  // Neither the query joined on nor the part of an archive cut off changes
  // the kind of URL.
  URL parsed(p->ScriptAllocator());
  parsed.SetFromText(final_url, nullptr, false);
  SecurityContext* requester = request_context->context;
  return parsed.kind() == URL::kFile && !p->net().IsLocalTrusted(requester) &&
         !(requester && requester->IsPrivileged());
}

// Answers 1 when the load goes on and 0 when it is refused, ended or has no target. The kind of
// URL is judged first, on the text as the host gave it. Then the movie takes the final URL, and a
// mode 0 load also asks for the policy files' answer.
int LoadRequest::CheckFinalURL(const char* final_url) {
  if (closed) return 1;
  Movie* movie = target_movie;
  CorePlayer* p = owner_player;
  if (!movie || !p) return 0;
  Allocator* allocator = p->ScriptAllocator();
  const int32_t mode = request_context ? request_context->mode : -1;
  if (RefusesFinalURL(final_url)) {
    NotifyDestroyed();
    return 0;
  }
  if (IsAttachment()) {
    // The movie may have taken the flags with the headers already.
    flags |= kRequestAttachment;
    movie->load_flags |= kRequestAttachment;
  }
  // The query asked for goes with the final URL.
  StringBuffer joined(allocator, 5);
  const char* text = final_url ? final_url : "";
  const char* query = strchr(movie->requested_url.full_text().c_str(), '?');
  // Asked for "a.swf?x=1" and ending at "b.swf?y=2", the load is checked as "b.swf?x=1". If no
  // query was asked for, the final URL keeps its own. text may now point into joined, which must
  // therefore live as long as it.
  if (query) {
    const char* own = strchr(text, '?');
    joined.AssignN(text, own ? static_cast<size_t>(own - text) : strlen(text));
    joined.Append(query);
    text = joined.c_str();
  }
  StringBuffer effective(allocator, 5);
  // Cut after the query is joined: "mhtml:a.mht!b.swf?x=1" becomes "mhtml:a.mht", so the query
  // goes with the part it follows.
  effective.AssignN(text, CheckedLength(text));
  URL parsed(allocator);
  parsed.set_code_page(movie->url.code_page());
  parsed.SetFromText(effective.c_str(), nullptr, false);
  movie->url.Assign(parsed);
  SecurityContext* requester = request_context ? request_context->context : nullptr;
  if (!request_context || mode < 0 || mode > 2) {
    accepted = 1;
    return 1;
  }
  // These two modes had their whole check in RefusesFinalURL above.
  if (mode == 1 || mode == 2) {
    accepted = 1;
    return 1;
  }
  // A requester of version 7 gets the strict mode, one of version 6 the relaxed mode unless it is
  // privileged. Without a requester the mode is relaxed.
  const int32_t policy_mode =
      requester && (requester->IsPrivileged() || requester->swf_version() > 6)
          ? SecurityRequest::kStrictMode
          : SecurityRequest::kRelaxedMode;
  SecurityRequest* check = SecurityRequest::Create(p, requester, &LoadRequest::OnPolicyDecided,
                                                   effective.c_str(), final_url, policy_mode);
  if (!check) {
    NotifyDestroyed();
    return 0;
  }
  // The check counts a reference record instead of keeping the movie's address, because its answer
  // may come after the movie is gone.
  check->movie_ref = movie->GetMovieReference();
  if (check->movie_ref) ++check->movie_ref->count;
  check->request_id = id;
  movie->NoteFinalLocation();
  // The answer may come at once and end the request.
  const uint32_t own_id = id;
  p->RequestPolicyCheck(check);
  // This object may no longer exist, so none of its fields is read until the list, asked with the
  // saved id, still gives this same object.
  StreamThreadList* list = p->StreamThreads();
  if (!list || list->Find(own_id) != this) return 0;
  // This does not mean that the policy answer has come: OnPolicyDecided may still fail the load.
  accepted = 1;
  return 1;
}

void LoadRequest::OnPolicyDecided(SecurityRequest* check, bool allowed) {
  CorePlayer* p = check->player;
  // Movie and load may each be gone by now. The movie is reached through the counted record and
  // the load by its id, and either may turn out null.
  Movie* movie = check->movie_ref ? check->movie_ref->movie : nullptr;
  if (!p || !movie) return;
  SecurityContextScope scope(p);
  scope.Enter(check->context);
  if (allowed) {
    movie->FinishWhenAllowed(true);
    return;
  }
  AsObject* object = movie->data_target.GetObject();
  const int requester_version = check->context ? check->context->swf_version() : 0;
  // An XML or LoadVars object of a requester above version 6 is told of the refusal at once; for
  // others only the failure below follows.
  if (requester_version > 6 && IsDataObject(object)) {
    p->net().CallOnDataUndefined(object);
    // Told once: the failure that follows delivers nothing more to it.
    object->Unhold();
    // The number 0 takes the object's place, as in a policy file's carrier, so the movie no longer
    // leads to the object.
    movie->data_target.Release(p->ScriptAllocator());
    movie->data_target.SetInt(p->ScriptAllocator(), 0);
  }
  StreamThreadList* list = p->StreamThreads();
  StreamThread* live = list ? list->Find(check->request_id) : nullptr;
  LoadRequest* request = live ? live->AsLoadRequest() : nullptr;
  if (request) {
    request->NotifyDestroyed();
    // NotifyDestroyed returns early on a finished or closed load without setting the mark, so it
    // is set here in either case.
    request->destroyed_notified = 1;
  } else {
    movie->FinishWhenAllowed(false);
  }
}

// ---- Events to scripts ----

void LoadRequest::NotifyHttpStatus() {
  CorePlayer* p = owner_player;
  // A load with a clip loader is left out: its listener gets the status as an argument of its own
  // events.
  if (!p || clip_loader || !(flags & kRequestIntoObject)) return;
  if (p->GetActiveSwfVersion() <= 7 || url.kind() == URL::kFile) return;
  AsObject* object = target_clip ? target_clip->Resolve(true) : nullptr;
  if (!IsDataObject(object)) return;
  // The argument must be on the operand stack before the call, whose last parameter says there is
  // one.
  p->operandStack.PushInt(static_cast<int32_t>(response_status));
  p->CallMethodToEnd(object, "onHttpStatus", 1);
}

uint32_t LoadRequest::LoaderStatus() const {
  const int32_t kind = url.kind();
  return kind == URL::kFile || kind == URL::kMfpFile ? 0 : response_status;
}

void LoadRequest::FireClipLoaderEvent(int kind) {
  // Nothing is sent unless the loader record was registered for this load's target. The record's
  // two marks steer later events: started chooses the text of an error, and completed silences it.
  CorePlayer* p = owner_player;
  Movie* movie = target_movie;
  // A level-0 load that failed before its target was attached replaced
  // nothing: its loader hears of it on the movie that plays on.
  if (!movie && p && kind == kLoaderError && BringsLevel0()) movie = p->movies().level_zero();
  ClipLoaderRecord* loader = clip_loader;
  if (!p || !movie || p->IsBeingDestroyed() || !loader || !loader->listener) return;
  // A loader of a clip is this load's by the clip's name, one of a level by
  // the level's number (the request names a level as "_levelN" too).
  if (loader->target_name) {
    // Clip names must match exactly, letter case included.
    if (!target_text || strcmp(loader->target_name, target_text) != 0) return;
  } else {
    int32_t level = GetTargetValue();
    // A target given as the text "_level3" has no integer value, so its number is read from the
    // name and 3 is compared with the loader's target_level.
    if (level < 0 && target_text) level = p->LevelNumber(target_text);
    if (loader->target_level != level) return;
  }
  Allocator* allocator = p->ScriptAllocator();
  AsValue args[3] = {AsValue::Undefined(), AsValue::Undefined(), AsValue::Undefined()};
  args[0].SetObject(allocator, &movie->script_object);
  AsObject* listener = loader->listener;
  // Held across the broadcasts, since script they run may drop the last other reference to the
  // listener.
  listener->Hold();
  switch (kind) {
    case kLoaderStart:
      p->BroadcastToListeners(listener, "onLoadStart", 1, args);
      loader->started = 1;
      args[1].SetInt(allocator, 0);
      // A start also brings a first progress event with 0 bytes loaded; a total not known yet is
      // shown as 0.
      args[2].SetInt(allocator, movie->expected_total > 0 ? movie->expected_total : 0);
      p->BroadcastToListeners(listener, "onLoadProgress", 3, args);
      break;
    case kLoaderComplete: {
      // The movie keeps the registration for "onLoadInit"; the request has
      // none left, so no error can follow.
      clip_loader = nullptr;
      loader->completed = 1;
      // The record changes hands before script runs, so a listener that ends this load cannot make
      // it destroy a record the movie now owns.
      movie->HandOverClipLoader(loader);
      args[1].SetInt(allocator, static_cast<int32_t>(LoaderStatus()));
      p->BroadcastToListeners(listener, "onLoadComplete", 2, args);
      break;
    }
    case kLoaderProgress: {
      int32_t loaded = movie->data_length;
      if (loaded < 0) loaded = 0;
      int32_t total = movie->total_length;
      // For this kind of content the progress is taken from the movie's data buffer and its
      // expected total, not from data_length and total_length.
      if (movie->content_type == kContentClipData) {
        loaded = movie->data_buffer_length;
        total = movie->expected_total;
      }
      if (total < 0) total = 0;
      args[1].SetInt(allocator, loaded);
      args[2].SetInt(allocator, total);
      p->BroadcastToListeners(listener, "onLoadProgress", 3, args);
      break;
    }
    case kLoaderError:
      if (loader->completed) break;
      // An error before kLoaderStart was sent reads "URLNotFound", one after it
      // "LoadNeverCompleted".
      args[1].SetCString(allocator, loader->started ? "LoadNeverCompleted" : "URLNotFound",
                         p->GetActiveSwfVersion(), 1);
      args[2].SetInt(allocator, static_cast<int32_t>(LoaderStatus()));
      p->BroadcastToListeners(listener, "onLoadError", 3, args);
      break;
    default:
      break;
  }
  listener->Unhold();
  for (AsValue& v : args) v.Release(allocator);
}

bool LoadRequest::TakeTarget(int32_t level, Timeline* clip) {
  if (owner_player->net().TakeLoadTarget(this, level, clip)) return true;
  // A later load took it: this one ends unheard.
  attaching = 0;
  // With processed set, the EndTarget inside Finish returns at once and attaches no empty movie to
  // a place the later load has taken.
  processed = 1;
  Finish();
  return false;
}

// Once a movie has taken the record over, clip_loader is already null, so a record destroyed here
// is one the load still owned.
void LoadRequest::ReleaseClipLoader() {
  ClipLoaderRecord::Destroy(clip_loader, ScriptAllocatorOf(owner_player));
  clip_loader = nullptr;
}

void Movie::SetRequestStreamKind(LoadRequest* request, int32_t kind) {
  if (request) request->stream_kind = static_cast<uint32_t>(kind);
}
