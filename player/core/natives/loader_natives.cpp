// Table 112 (MovieClipLoader: the constructor, loadClip, getProgress,
// unloadClip) and table 301 (load, send, sendAndLoad and decode of LoadVars
// and XML objects): script load calls become queued URL requests, carried
// out by the frame's servicing. Refused arguments answer false; no native
// here raises a script error.
#include <cstring>

#include "player/core/native_table_dispatchers.h"
#include "player/core/core_player.h"
#include "player/core/natives/movieclip_natives.h"
#include "player/core/native_args.h"
#include "player/core/net/request_headers.h"
#include "player/core/movies/timeline.h"
#include "player/core/net/url_request.h"
#include "player/runtime/string_buffer.h"
#include "player/runtime/text_utils.h"
#include "player/script/as_object.h"
#include "player/script/operand_stack.h"
#include "player/script/security_context.h"

namespace {

// ---- MovieClipLoader ----

// The loader's own object (kind 22), or null.
AsObject* Loader(const NativeArgs& c) {
  AsObject* self = c.call->self.GetObject();
  return self && self->kind() == AsObject::kKindMovieClipLoader ? self : nullptr;
}

void ConstructLoader(const NativeArgs& c) {
  AsObject* self = c.call->self.GetObject();
  if (!c.call->constructing || !self) return;
  self->set_kind(AsObject::kKindMovieClipLoader);
  AsObject* listeners = AsObject::NewArray(c.player);
  if (!listeners) return;
  AsValue element = AsValue::Undefined();
  element.SetObject(c.cells, self);
  listeners->SetElement(0, &element, true);
  AsValue value = AsValue::Undefined();
  value.SetObject(c.cells, listeners);
  listeners->Release(c.cells);
  self->SetPropertyByName("_listeners", &value, 0, kPropDontEnum | kPropDontDelete, true);
}

// The target text of a loader call and, for a number, its level.
struct LoadTarget {
  char* text = nullptr;    // script allocator
  bool clip_path = false;  // the text names a clip (not a level)
  bool is_level = false;
  int32_t level = 0;
};

// A clip gives its slash path, a text is normalised from the calling
// timeline, a number n gives "_level<n>"; false for any other value and for
// a text that names nothing. flags may lose kURLTargetIsClipPath.
bool ReadLoadTarget(const NativeArgs& c, const AsValue* target, uint32_t* flags,
                    LoadTarget* out) {
  Timeline* base = c.call->caller ? c.call->caller : c.player->movies().level_zero();
  StringBuffer path(c.cells, 5);
  switch (target->GetType()) {
    case AsValue::kTypeClip: {
      Timeline* clip = target->GetTimeline();
      if (!clip || !c.player->GetTargetPath(&path, clip, '/')) return false;
      if (path.Equals("/")) {
        // Level 0's root is level 0, as a target text "/" is: the load
        // replaces the movie there when it goes ahead, and a load that is
        // refused or fails leaves it playing.
        path.Assign("_level0");
        *flags &= ~kURLTargetIsClipPath;
        out->is_level = true;
        out->level = 0;
      } else {
        out->clip_path = true;
      }
      out->text = path.CopyText();
      break;
    }
    case AsValue::kTypeString: {
      ScopedText text(c.player, c.player->ValueToString(target));
      out->text = c.player->NormalizeLoadTarget(text.get(), base, flags);
      out->clip_path = (*flags & kURLTargetIsClipPath) != 0;
      break;
    }
    case AsValue::kTypeInt:
    case AsValue::kTypeNumber:
      out->level = c.player->ValueToInt(target);
      out->is_level = true;
      path.Append("_level");
      path.AppendInt(out->level, 10);
      out->text = path.CopyText();
      break;
    default:
      return false;
  }
  return out->text != nullptr;
}

// The request of a loader call for its target: flag
// kURLTargetIsClipPath (which a level name clears) and the target text;
// false when the target is refused.
bool TargetRequest(const NativeArgs& c, const AsValue* value, URLRequest* request,
                   LoadTarget* target) {
  uint32_t flags = kURLTargetIsClipPath;
  if (!ReadLoadTarget(c, value, &flags, target)) return false;
  request->flags = flags;
  request->target = target->text;
  return true;
}

void LoadClip(const NativeArgs& c, AsObject* loader) {
  c.call->result.SetBoolean(c.cells, false);
  if (c.argc() < 2 || c.Arg(0)->GetType() != AsValue::kTypeString) return;
  LoadTarget target;
  URLRequest request(c.player->RequestingAsker());
  if (!TargetRequest(c, c.Arg(1), &request, &target)) {
    request.Clear(c.cells, true);
    return;
  }
  request.url = c.player->ValueToString(c.Arg(0));
  request.loader_record = ClipLoaderRecord::Create(
      c.cells, loader, target.is_level ? nullptr : target.text, target.is_level ? target.level : 0);
  if (!request.url || !request.loader_record) {
    request.Clear(c.cells, true);
    return;
  }
  c.call->result.SetBoolean(c.cells, c.player->QueueURLRequest(&request) == 1);
}

void UnloadClip(const NativeArgs& c) {
  c.call->result.SetBoolean(c.cells, false);
  if (c.argc() < 1) return;
  LoadTarget target;
  URLRequest request(c.player->RequestingAsker());
  if (!TargetRequest(c, c.Arg(0), &request, &target)) {
    request.Clear(c.cells, true);
    return;
  }
  request.url = StrDupAlloc(c.cells, "");
  if (!request.url) {
    request.Clear(c.cells, true);
    return;
  }
  c.call->result.SetBoolean(c.cells, c.player->QueueURLRequest(&request) == 1);
}

void SetCount(const NativeArgs& c, AsObject* object, const char* name, int64_t n) {
  AsValue v = AsValue::Undefined();
  v.SetInt(c.cells, static_cast<int32_t>(n < 0 ? 0 : n));
  object->SetPropertyByName(name, &v, 0, 0, true);
}

void GetProgress(const NativeArgs& c) {
  AsObject* result = AsObject::New(c.player, false);
  if (!result) return;
  c.player->SetObjectClass(result, "Object", false);
  AsValue holder = AsValue::Undefined();
  holder.SetObject(c.cells, result);
  result->Release(c.cells);
  Timeline* clip = nullptr;
  const AsValue* target = c.argc() >= 1 ? c.Arg(0) : nullptr;
  const int type = target ? target->GetType() : AsValue::kTypeUndefined;
  if (type == AsValue::kTypeClip) {
    clip = target->GetTimeline();
  } else if (type == AsValue::kTypeString || type == AsValue::kTypeInt ||
             type == AsValue::kTypeNumber) {
    uint32_t flags = kURLTargetIsClipPath;
    LoadTarget text;
    Timeline* base = c.call->caller ? c.call->caller : c.player->movies().level_zero();
    if (ReadLoadTarget(c, target, &flags, &text)) {
      clip = c.player->FindTarget(base, text.text, false);
      c.cells->Free(text.text);
    }
  } else {
    holder.Release(c.cells);
    return;
  }
  int64_t loaded = 0;
  int64_t total = 0;
  if (clip && ClipByteCounts(clip, &loaded, &total)) {
    SetCount(c, result, "bytesLoaded", loaded);
    SetCount(c, result, "bytesTotal", total);
  }
  c.call->result = holder;
}

// ---- LoadVars and XML ----

enum DataMethod : int32_t { kLoad = 0, kSend = 1, kSendAndLoad = 2, kDecode = 3 };

constexpr uint32_t kSendGet = 1;
constexpr uint32_t kSendPost = 2;
constexpr uint32_t kLoadIntoTarget = 0xC0;

// The object's variables as request text: its toString, in the host's code
// page for SWF 6 and later code under System.useCodepage.
char* VariablesText(const NativeArgs& c) {
  char* text = c.player->ValueToString(&c.call->self);
  if (!text || c.player->GetActiveSwfVersion() < 6 || !c.player->UseCodepage()) return text;
  char* converted = c.player->ConvertUTF8ToCodePage(c.cells, text);
  c.cells->Free(text);
  return converted;
}

// The header block of the object's contentType and _customHeaders.
char* HeadersOf(const NativeArgs& c, AsObject* self) {
  char* type_text = nullptr;
  if (const AsValue* type = self->GetPropertyValue("contentType")) {
    type_text = c.player->ValueToString(type);
  }
  ScopedText type_holder(c.player, type_text);
  AsObject* headers = nullptr;
  if (const AsValue* custom = self->GetPropertyValue("_customHeaders")) {
    headers = custom->GetObject();
    if (headers && headers->kind() != AsObject::kKindArray) headers = nullptr;
  }
  return BuildRequestHeaders(c.player, c.cells, type_holder.get(), headers);
}

// Marks the object as loading and holds it for the request.
void PrepareTarget(const NativeArgs& c, AsObject* target) {
  const uint16_t hidden = kPropDontEnum | kPropDontDelete;
  target->SetBooleanProperty("loaded", false, 0, hidden);
  AsValue zero = AsValue::Undefined();
  zero.SetInt(c.cells, 0);
  target->SetPropertyByName("_bytesLoaded", &zero, 0, hidden, true);
  AsValue undefined = AsValue::Undefined();
  target->SetPropertyByName("_bytesTotal", &undefined, 0, hidden, true);
  target->Hold();
}

void LoadOrSend(const NativeArgs& c, int32_t method) {
  c.call->result.SetBoolean(c.cells, false);
  const bool and_load = method == kSendAndLoad;
  if (c.argc() < (and_load ? 2 : 1)) return;
  AsObject* target_object = nullptr;
  if (and_load) {
    target_object = c.Arg(1)->GetObject();
    if (!target_object) return;
  }
  AsObject* self = c.call->self.GetObject();
  URLRequest request(c.player->RequestingAsker());
  request.url = c.player->ValueToString(c.Arg(0));
  if (!request.url) {
    request.Clear(c.cells, true);
    return;
  }
  request.flags = kSendPost;
  if (method != kLoad) {
    if (c.argc() >= 3) {
      ScopedText how(c.player, c.player->ValueToString(c.Arg(2)));
      if (how.get() && StrICmp(how.get(), "GET") == 0) request.flags = kSendGet;
    }
    char* variables = VariablesText(c);
    if (!variables) {
      request.Clear(c.cells, true);
      return;
    }
    if (request.flags == kSendPost) {
      request.post_data = variables;
      request.post_length = static_cast<int32_t>(strlen(variables));
      request.headers = self ? HeadersOf(c, self) : nullptr;
    } else {
      StringBuffer url(c.cells, request.url, 5);
      url.Append("?");
      url.Append(variables);
      c.cells->Free(variables);
      char* joined = url.CopyText();
      if (!joined) {
        request.Clear(c.cells, true);
        return;
      }
      c.cells->Free(request.url);
      request.url = joined;
    }
  }
  request.host_flag = 1;
  request.utf8_text = c.player->GetActiveSwfVersion() >= 6 && !c.player->UseCodepage() ? 1 : 0;
  switch (method) {
    case kLoad:
      request.flags = kLoadIntoTarget;
      target_object = self;
      break;
    case kSend:
      if (c.Given(1) && c.Arg(1)->GetType() != AsValue::kTypeNull) {
        request.target = c.player->ValueToString(c.Arg(1));
      } else {
        request.flags |= kURLTargetIsClipPath;
      }
      break;
    default:
      request.flags |= kLoadIntoTarget;
      break;
  }
  if (target_object) {
    PrepareTarget(c, target_object);
    request.target_object = target_object;
  }
  // A load that could not be queued (no memory, or past its movie's bound)
  // answers false: the movie hears that it will get nothing.
  const bool queued = c.player->QueueURLRequest(&request) == 1;
  if (!queued && target_object) target_object->Unhold();
  c.call->result.SetBoolean(c.cells, queued);
}

void Decode(const NativeArgs& c) {
  AsObject* self = c.call->self.GetObject();
  if (c.argc() < 1 || !self) return;
  OutsideParse room(c.player);
  ScopedText text(c.player, c.player->ValueToString(c.Arg(0)));
  if (!text.get() || !room.HasRoom()) return;
  c.player->DecodeURLVariables(self, text.get(), c.player->GetActiveSwfVersion(),
                               c.player->UseCodepage(), false);
}

}  // namespace

void MovieClipLoaderProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  const NativeArgs c(call);
  if (call->index == 0) {
    ConstructLoader(c);
    return;
  }
  AsObject* loader = Loader(c);
  if (!loader) return;
  switch (call->index) {
    case 100:
      LoadClip(c, loader);
      break;
    case 101:
      GetProgress(c);
      break;
    case 102:
      UnloadClip(c);
      break;
    default:
      break;
  }
}

void LoadVarsProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  const NativeArgs c(call);
  switch (call->index) {
    case kLoad:
    case kSend:
    case kSendAndLoad:
      LoadOrSend(c, call->index);
      break;
    case kDecode:
      Decode(c);
      break;
    default:
      break;
  }
}
