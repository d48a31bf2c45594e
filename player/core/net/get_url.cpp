// The one place where a request leaves the engine. A queued request that
// the servicing allowed is carried out here: print commands are taken as
// done, "FSCommand:" URLs go to the platform's fscommand handler, loads into
// a level, clip or script object open a host URL stream, and anything else
// asks the host to show the URL in a window. Script URLs and fscommands
// pass only when the allowScriptAccess rules let the caller reach the host.
#include <cstring>
#include <new>

#include "player/core/core_player.h"
#include "player/core/net/load_request.h"
#include "player/core/net/stream_thread.h"
#include "player/core/movies/timeline.h"
#include "player/core/net/url_request.h"
#include "player/data/target_path_text.h"
#include "player/data/url.h"
#include "player/data/url_text.h"
#include "player/runtime/text_utils.h"
#include "player/script/as_value.h"
#include "player/script/security_context.h"

namespace {

constexpr const char kFSCommandPrefix[] = "FSCommand:";
constexpr size_t kFSCommandPrefixLength = sizeof kFSCommandPrefix - 1;

bool IsPrintCommand(const char* url) {
  return StrNICmp(url, "Print:", 6) == 0 || StrNICmp(url, "PrintAsBitmap:", 14) == 0;
}

// A ':' with at least six characters before it, and those six "script".
bool HasScriptScheme(const char* url) {
  const char* colon = strchr(url, ':');
  return colon && colon - url > 5 && StrNICmp(colon - 6, "script", 6) == 0;
}

bool IsNumeric(const AsValue* value) {
  const int type = value->GetType();
  return type == AsValue::kTypeInt || type == AsValue::kTypeNumber;
}

// The load's copy of the servicing's context record; the reference moves
// into it and the servicing's record is freed. Null without memory (the
// servicing's record is then left where it was).
RequestContext* TakeLoadContext(Allocator* allocator, URLLoadContext** load_context) {
  if (!load_context || !*load_context) return nullptr;
  void* block = allocator->Alloc(sizeof(RequestContext));
  if (!block) return nullptr;
  URLLoadContext* given = *load_context;
  auto* context = new (block) RequestContext{given->context, given->not_into_clip};
  allocator->Free(given);
  *load_context = nullptr;
  return context;
}

}  // namespace

bool CorePlayer::GetURL(URLRequest* request, URLLoadContext** load_context) {
  const char* url = request->url;
  if (!url) return false;
  if (IsPrintCommand(url)) return true;
  SecurityContext* caller = request->caller_context();
  const char* target_text = request->target ? request->target : "";
  if (StrNICmp(url, kFSCommandPrefix, kFSCommandPrefixLength) == 0) {
    if (!CanCallScript(caller, false)) return false;
    return host().RunFSCommand(url + kFSCommandPrefixLength, target_text,
                        static_cast<const char*>(request->extra), request) != 0;
  }
  Allocator* allocator = ScriptAllocator();
  AsValue target = AsValue::Undefined();
  if (request->target_object) {
    target.SetObject(allocator, request->target_object);
  } else {
    // A path into a level ("_level1.holder") names a clip of that level,
    // whoever asked: the level stays, the clip gets the load.
    bool in_level = false;
    const int32_t level = LoadTargetLevel(request->target, GetActiveSwfVersion(), &in_level);
    if (level >= 0) {
      target.SetInt(allocator, level);
    } else if (in_level || (request->flags & kURLTargetIsClipPath)) {
      const int code_page = PlatformCodePage();
      target.SetCString(allocator, target_text, GetActiveSwfVersion(), code_page ? code_page : 1);
    }
  }
  bool started = false;
  if (HasScriptScheme(url) && !CanCallScript(caller, false)) {
    // Refused: nothing leaves.
  } else if (target.GetType() != AsValue::kTypeUndefined ||
             (request->flags & kURLNoInputContext)) {
    started = LoadURLIntoTarget(url, &target, request, load_context) != nullptr;
  } else if (url[0] && (!IsWindowTarget(request->target) || CanCallScript(caller, true))) {
    char* resolved = ResolveNavigationURL(url);
    if (resolved && resolved[0] && NavigateToURL(resolved, target_text, request)) {
      net_.load_queue().CountWindowRequest();
      started = true;
    }
    if (resolved) allocator->Free(resolved);
  }
  target.Release(allocator);
  // A started request hands its target object's hold over; what no load
  // took over is let go here.
  if (started && request->target_object) {
    request->target_object->Unhold();
    request->target_object = nullptr;
  }
  return started;
}

LoadRequest* CorePlayer::LoadURLIntoTarget(const char* url, const AsValue* target,
                                           URLRequest* request, URLLoadContext** load_context) {
  const bool into_object = (request->flags & kURLLoadIntoClip) != 0;
  if (target->GetType() == AsValue::kTypeString) {
    Timeline* clip = FindTarget(movies().level_zero(), request->target, false);
    if (!clip) return nullptr;
    if (!into_object && !clip->TestFlag(kTimelineUnloaded)) RemoveOrUnloadClip(clip, true);
    if (!url[0]) return nullptr;
  }
  if (!into_object && !url[0] && IsNumeric(target)) {
    UnloadLevel(target->GetInt());
    return nullptr;
  }
  Allocator* allocator = ScriptAllocator();
  char* resolved = ResolveURL(url);
  if (!resolved) return nullptr;
  // The URL keeps the text as the script wrote it.
  URL parsed(allocator, resolved, nullptr, false, url);
  allocator->Free(resolved);
  if (stopping()) return nullptr;
  return OpenURLStream(&parsed, target, request, load_context);
}

LoadRequest* CorePlayer::OpenURLStream(const URL* url, const AsValue* target,
                                       URLRequest* request, URLLoadContext** load_context) {
  if (target->GetType() == AsValue::kTypeString &&
      !FindTarget(movies().level_zero(), request->target, false)) {
    return nullptr;
  }
  StreamThreadList* streams = StreamThreads();
  if (streams) streams->ReapClosed();
  LoadRequest* stream = CreateURLStream();
  if (!stream) return nullptr;
  Allocator* allocator = ScriptAllocator();
  RequestContext* context = TakeLoadContext(allocator, load_context);
  const LoadRequest::InputContext input = {request->input_serial, request->input_kind,
                                           request->input_key_event};
  const bool set =
      stream->Set(url->full_text().c_str(), request->post_data, request->post_length,
                  request->target, request->loader_record, target, request->flags, context, input);
  if (set) {
    // The MovieClipLoader record and the key copy are the load's now.
    request->loader_record = nullptr;
    request->input_key_event = nullptr;
  } else if (context) {
    SecurityContext::Release(context->context);
    allocator->Free(context);
    stream->request_context = nullptr;
  }
  if (set && request->headers) {
    stream->request_headers = StrDupAlloc(allocator, request->headers);
  }
  if (!set || (request->headers && !stream->request_headers)) {
    // Never opened: nothing to tell the host.
    delete stream;
    return nullptr;
  }
  // The request's hold on its target object is the load's now, and so is
  // its share of the load slots.
  stream->held_target = request->target_object;
  request->target_object = nullptr;
  stream->load_share = request->load_share;
  request->load_share = nullptr;
  if (!stream->Open()) {
    // The host could not start it (a missing file, a scheme it refuses):
    // the load fails as one whose stream broke does, from the frame's
    // event dispatch, so the movie hears it once. The host holds no
    // stream to cancel.
    stream->host_closed = 1;
    stream->destroyed_notified = 1;
    if (!PostURLStreamDestroyed(stream)) OnStreamDestroyed(stream);
    return stream;
  }
  net_.load_queue().CountStreamOpened();
  if (stream->GetTargetValue() == 0 && net_.load_queue().load_state() == kLoadNone) {
    net_.load_queue().set_load_state(kLoadStreamOpened);
  }
  return stream;
}
