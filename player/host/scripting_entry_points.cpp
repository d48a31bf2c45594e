// The scripting table: a host (or a page around the player) reads and sets
// variables and clip properties, loads movies into levels, and sets the
// script access mode and the stage layout. Calls made for another movie
// run in the security context of that caller's URL.
#include <cstring>

#include "player/core/movies/movie.h"
#include "player/core/movies/tag_kinds.h"
#include "player/core/movies/timeline.h"
#include "player/data/security_context_scope.h"
#include "player/host/entry_guard.h"
#include "player/host/entry_points.h"
#include "player/host/host_text.h"
#include "player/host/platform_player.h"
#include "player/runtime/allocator.h"
#include "player/runtime/text_utils.h"
#include "player/runtime/unicode_text.h"
#include "player/script/as_value.h"
#include "player/script/security_context.h"
#include "player/script/swf_reader.h"

namespace {

// The caller's context with one reference, or null: kind 1 asks as a
// trusted local movie, any other as a local one with file access.
SecurityContext* CallerContext(PlatformPlayer* player, const EI_ScriptCaller* caller) {
  // Null also covers a URL that could not be converted. Callers then enter no scope and work in
  // whatever context is current; a context that is returned must be released by them.
  if (!caller) return nullptr;
  Allocator* cells = player->ScriptAllocator();
  char* url = EngineTextFromHost(player, cells, caller->url);
  if (!url) return nullptr;
  // The caller's version picks the mode: 7 and later ask for 2, so version 6 still gets 1.
  const int mode = caller->version >= 7 ? 2 : 1;
  SecurityContext* context = player->ContextForMovieURL(url, caller->kind == 1 ? 3 : 1, mode);
  cells->Free(url);
  return context;
}

// A host text in the engine encoding of the running movie (script
// allocator), or null.
char* EngineText(PlatformPlayer* player, const EI_Text* text) {
  // The result is a copy because the converter is a local that ends with this function. Callers
  // free it through ScriptAllocator(), and must expect null for a missing host text.
  if (!text) return nullptr;
  ConvertedText converted;
  converted.InitFromHostTextWithVersion(player, player->ScriptAllocator(), text,
                                        player->GetActiveSwfVersion());
  return converted.GetEngineTextCopy();
}

// The clip at the path as the caller sees it, or null.
Timeline* FindClip(PlatformPlayer* player, const EI_Text* path, const EI_ScriptCaller* caller) {
  Movie* root = player->movies().level_zero();
  if (!root || !path) return nullptr;
  // Entered only when there is a caller context; the path is then resolved with that caller's
  // view. The scope ends with this function.
  SecurityContextScope scope(player);
  SecurityContext* context = CallerContext(player, caller);
  if (context) scope.Enter(context);
  char* text = EngineText(player, path);
  // The search starts at the level-0 movie, so a relative path is taken from there.
  Timeline* clip = text ? player->FindTarget(root, text, false) : nullptr;
  if (text) player->ScriptAllocator()->Free(text);
  if (context) SecurityContext::Release(context);
  return clip;
}

// The engine text copied into memory of the host's; the engine text is
// freed. Null when there is none.
char* ToHost(PlatformPlayer* player, char* text, const EI_HostTextOut* out) {
  // Takes over the text, which must come from ScriptAllocator(): every path below frees it, also
  // when the host allocates nothing. Callers must not touch it afterwards.
  if (!text) return nullptr;
  Allocator* cells = player->ScriptAllocator();
  char* utf8 = text;
  // Up to version 5 the engine text is not UTF-8 and is converted into a new block; the old one is
  // freed at once, so a failed conversion leaves nothing to clean up. From version 6 the text goes
  // out as it is.
  if (player->GetActiveSwfVersion() <= 5) {
    utf8 = TextToUTF8(cells, player, reinterpret_cast<const uint8_t*>(text), 6);
    cells->Free(text);
  }
  if (!utf8) return nullptr;
  const size_t length = strlen(utf8);
  // One byte more than the length, for the terminator: "abc" asks the host for 4. A host without
  // an allocate function gets null, which the entry points report as 0.
  char* host = out && out->allocate
                   ? static_cast<char*>(out->allocate(nullptr, static_cast<uint32_t>(length + 1), 0, 0, 0))
                   : nullptr;
  if (host) memcpy(host, utf8, length + 1);
  cells->Free(utf8);
  return host;
}

// The label of the clip's current frame, or null.
const char* CurrentFrameLabel(Timeline* clip, int32_t* length) {
  // The returned pointer lies inside the movie's tag data, so it must be copied before it is
  // handed to anything that frees it. The length is written only when a label is found.
  Movie* movie = clip->root_movie;
  if (!movie || !movie->data() || !clip->reader.data() || clip->current_frame < 0) return nullptr;
  // A second reader walks the tags from the clip's first one, so the clip's own reader keeps its
  // place and playback is not disturbed.
  SwfReader tags;
  tags.Attach(movie, clip->reader.data(), clip->first_tag_position, movie->GetSwfVersion(),
              movie->data_length, 0);
  int32_t frame = 0;
  for (;;) {
    const int code = tags.NextTag(movie->data_length);
    // Ends at the last tag or a read error, and also once the walk is past the clip's frame, where
    // no label could belong to it any more.
    if (code <= 0 || frame > clip->current_frame) return nullptr;
    // ShowFrame closes a frame, so the number passed so far is the zero-based index of the frame
    // being read. For current_frame 2, a label counts only between the second and the third
    // ShowFrame.
    if (code == kTagShowFrame) {
      ++frame;
    } else if (code == kTagFrameLabel && frame == clip->current_frame) {
      const int32_t body = tags.tag_end() - tags.Position();
      const char* text = reinterpret_cast<const char*>(tags.Here());
      // The terminator must lie within the tag's body, or strlen would run on into the following
      // tags. A label without one is passed over and the walk continues.
      if (body > 0 && memchr(text, 0, static_cast<size_t>(body))) {
        *length = static_cast<int32_t>(strlen(text));
        return text;
      }
    }
    // Moves past whatever is left of the body, so that NextTag begins at a tag header.
    tags.SkipToTagEnd();
  }
}

}  // namespace

void EI_SetBaseURL(ZQ_Object* handle, const EI_Text* url) {
  EntryGuard guard(handle, kFullGuard);
  PlatformPlayer* player = guard.player();
  if (!player) return;
  char* text = EngineText(player, url);
  // A missing or unconvertible URL arrives as null. The text remains this function's and is freed
  // right after the call.
  player->net().load_queue().SetBaseURLOverride(player->ScriptAllocator(), text);
  if (text) player->ScriptAllocator()->Free(text);
}

void EI_SetScriptAccess(ZQ_Object* handle, int32_t mode) {
  EntryGuard guard(handle, kFullGuard);
  static const char* const kModes[] = {"always", "never", "sameDomain"};
  // The index selects the word: 0 always, 1 never, 2 sameDomain. Any other number is ignored and
  // the earlier mode stays.
  if (guard.player() && mode >= 0 && mode <= 2) guard.player()->SetScriptAccessMode(kModes[mode]);
}

int32_t EI_GetScriptAccess(ZQ_Object* handle) {
  EntryGuard guard(handle, kFullGuard);
  if (!guard.player()) return 0;
  const char* mode = guard.player()->ScriptAccessModeText();
  // 3 reports that no mode has been set, a value EI_SetScriptAccess does not accept back. Text
  // other than the two words below reads as 0, the same as "always" and as having no player.
  if (!mode || !*mode) return 3;
  if (strcmp(mode, "never") == 0) return 1;
  if (strcmp(mode, "sameDomain") == 0) return 2;
  return 0;
}

int32_t EI_GetClipCurrentFrame(ZQ_Object* handle, const EI_Text* path, const void* caller) {
  EntryGuard guard(handle, kFullGuard | kCheckStarted);
  if (!guard.player()) return -1;
  Timeline* clip = FindClip(guard.player(), path, static_cast<const EI_ScriptCaller*>(caller));
  // Frames count from 0, so -1 can't be confused with the first frame; it stands for no player, no
  // such clip or a null path.
  return clip ? clip->current_frame : -1;
}

int32_t EI_GetClipFrameLabel(ZQ_Object* handle, const EI_Text* path, const void* caller,
                             void* result) {
  EntryGuard guard(handle, kFullGuard | kCheckStarted);
  PlatformPlayer* player = guard.player();
  if (!player) return 0;
  Timeline* clip = FindClip(player, path, static_cast<const EI_ScriptCaller*>(caller));
  int32_t length = 0;
  const char* label = clip ? CurrentFrameLabel(clip, &length) : nullptr;
  if (!label) return 0;
  // ToHost frees the text it is given, and the label belongs to the movie's data, so it gets a
  // copy from the script allocator. The extra byte takes the terminator along.
  char* copy = static_cast<char*>(player->ScriptAllocator()->Alloc(static_cast<size_t>(length) + 1));
  if (!copy) return 0;
  memcpy(copy, label, static_cast<size_t>(length) + 1);
  return ToHost(player, copy, static_cast<const EI_HostTextOut*>(result)) ? 1 : 0;
}

int32_t EI_GetClipProperty(ZQ_Object* handle, const void* property, const void* caller,
                           void* result) {
  EntryGuard guard(handle, kFullGuard | kCheckStarted);
  PlatformPlayer* player = guard.player();
  const EI_ClipPropertyRef* ref = static_cast<const EI_ClipPropertyRef*>(property);
  if (!player || !ref) return 0;
  Timeline* clip = FindClip(player, &ref->path, static_cast<const EI_ScriptCaller*>(caller));
  // A missing clip leaves the text null, which ToHost passes on as null, so the host reads 0 and
  // its allocate function is never called.
  char* text = clip ? player->GetClipPropertyText(clip, ref->index) : nullptr;
  return ToHost(player, text, static_cast<const EI_HostTextOut*>(result)) ? 1 : 0;
}

int32_t EI_SetClipProperty(ZQ_Object* handle, const void* property, const void* caller,
                           const EI_Text* value) {
  EntryGuard guard(handle, kFullGuard | kCheckStarted);
  PlatformPlayer* player = guard.player();
  const EI_ClipPropertyRef* ref = static_cast<const EI_ClipPropertyRef*>(property);
  if (!player || !ref) return 0;
  Timeline* clip = FindClip(player, &ref->path, static_cast<const EI_ScriptCaller*>(caller));
  if (!clip) return 0;
  char* text = EngineText(player, value);
  // A value that is null or can't be converted sets the property to the empty string. The 1
  // returned below means that the clip was found; the setter's own outcome is not reported.
  player->SetClipPropertyText(clip, ref->index, text ? text : "");
  if (text) player->ScriptAllocator()->Free(text);
  return 1;
}

int32_t EI_GetBackgroundColor(ZQ_Object* handle, uint8_t* out) {
  EntryGuard guard(handle, kFullGuard);
  if (!guard.player() || !out) return 0;
  // Fills four bytes, so the host's buffer must have room for all of them.
  guard.player()->display_list()->GetBackgroundColor(&out[0], &out[1], &out[2], &out[3]);
  return 1;
}

void EI_SetScriptCaller(ZQ_Object* handle, const void* caller) {
  EntryGuard guard(handle, kFullGuard);
  PlatformPlayer* player = guard.player();
  const EI_ScriptCaller* record = static_cast<const EI_ScriptCaller*>(caller);
  if (!player || !record || !player->movies().level_zero()) return;
  // Taken from the heap allocator rather than the script one, because the kept caller state may
  // hold on to the URL after this call and is given the same allocator.
  char* url = EngineTextFromHost(player, player->HeapAllocator(), record->url);
  if (!url) return;
  ScriptCallerState& kept = player->script_caller();
  // The same URL and version as last time keep the stored context, which spares building another
  // for a host that names its caller before every call.
  if (!kept.Matches(url, record->version)) {
    SecurityContext* context = CallerContext(player, record);
    kept.Replace(player->HeapAllocator(), url, record->version, context);
    // Replace has taken over the URL, so the pointer is cleared and the free below releases only a
    // URL that went unused.
    url = nullptr;
  }
  if (url) player->HeapAllocator()->Free(url);
  // Done on every call, also when the caller matched, so the movie now at level 0 carries the
  // context even if it got there after the caller was stored.
  if (kept.context()) {
    player->movies().level_zero()->script_object.SetSecurityContext(kept.context());
  }
}

int32_t EI_IsScriptCallerAllowed(ZQ_Object* handle, const void* caller, int32_t /*flag*/) {
  EntryGuard guard(handle, kFullGuard);
  PlatformPlayer* player = guard.player();
  if (!player || !player->movies().level_zero()) return 0;
  EI_SetScriptCaller(handle, caller);
  // Read only after the caller has been set, since that call can give the root's script object
  // another context.
  SecurityContext* root = player->movies().level_zero()->script_object.security_context();
  // Code running in the root's own context needs no further question. Otherwise the kept caller's
  // context is entered and the normal object access check decides.
  if (player->CurrentSecurityContext() == root) return 1;
  SecurityContextScope scope(player);
  if (SecurityContext* kept = player->script_caller().context()) scope.Enter(kept);
  return player->CanAccessObject(&player->movies().level_zero()->script_object, 0) ? 1 : 0;
}

int32_t EI_LoadMovie(ZQ_Object* handle, const EI_Text* url, int32_t level, const void* caller) {
  EntryGuard guard(handle, kFullGuard);
  PlatformPlayer* player = guard.player();
  if (!player || !url) return 0;
  char* text = EngineText(player, url);
  if (!text) return 0;
  SecurityContext* context = CallerContext(player, static_cast<const EI_ScriptCaller*>(caller));
  if (!context) {
    // The current context is only borrowed, so it takes a reference here. The release after
    // queueing then balances both cases, as CallerContext already returns its result with one.
    if ((context = player->CurrentSecurityContext())) context->AddRef();
  }
  // The load is queued as loadMovieNum queues it, for the caller.
  const int32_t queued = player->QueueHostLoad(text, level, context);
  SecurityContext::Release(context);
  return queued;
}

int32_t EI_SetVariable(ZQ_Object* handle, const EI_Text* name, const EI_Text* value,
                       const void* caller) {
  // Not inside another entry point either: a watch or a setter of the
  // variable runs script, which would find the player mid-frame.
  if (!PassesEntryChecks(handle, kCheckShuttingDown | kCheckDepth | kCheckStarted)) return 0;
  PlatformPlayer* player = PlayerOf(handle);
  // No EntryGuard supplies the player here, so it and the allocator that both texts come from are
  // checked by hand.
  if (!player || !player->ScriptAllocator()) return 0;
  char* name_text = EngineText(player, name);
  char* value_text = EngineText(player, value);
  SecurityContextScope scope(player);
  SecurityContext* context = CallerContext(player, static_cast<const EI_ScriptCaller*>(caller));
  if (context) scope.Enter(context);
  // An absent value becomes the empty string, while an absent name sets nothing. The call is made
  // inside the scope, so the variable is reached with the caller's rights, including any script
  // the change sets off.
  if (name_text) player->SetVariableText(nullptr, name_text, value_text ? value_text : "");
  if (context) SecurityContext::Release(context);
  if (name_text) player->ScriptAllocator()->Free(name_text);
  if (value_text) player->ScriptAllocator()->Free(value_text);
  return 1;
}

int32_t EI_GetVariable(ZQ_Object* handle, const EI_Text* name, const void* caller, void* result) {
  EntryGuard guard(handle, kFullGuard | kCheckStarted);
  PlatformPlayer* player = guard.player();
  if (!player || !player->movies().level_zero()) return 0;
  char* name_text = EngineText(player, name);
  if (!name_text) return 0;
  SecurityContextScope scope(player);
  SecurityContext* context = CallerContext(player, static_cast<const EI_ScriptCaller*>(caller));
  if (context) scope.Enter(context);
  // The name is looked up from the level-0 movie while the caller's context is entered. The text
  // that comes back is owned here, and ToHost frees it.
  char* value = player->GetVariableAsText(player->movies().level_zero(), name_text);
  if (context) SecurityContext::Release(context);
  player->ScriptAllocator()->Free(name_text);
  return ToHost(player, value, static_cast<const EI_HostTextOut*>(result)) ? 1 : 0;
}

// The view-layout word: bits 0 to 3 the scale mode, the alignment above.
int32_t EI_GetScaleMode(ZQ_Object* handle) {
  EntryGuard guard(handle, kFullGuard);
  // Masks off the alignment: a word of 0x12 gives scale mode 2.
  return guard.player() ? static_cast<int32_t>(guard.player()->render_view().scale_and_align() & 0xF) : 0;
}

void EI_SetScaleMode(ZQ_Object* handle, int32_t mode) {
  EntryGuard guard(handle, kFullGuard);
  if (!guard.player()) return;
  RenderView& view = guard.player()->render_view();
  // Only the low four bits change, so the alignment survives: 0x12 with mode 3 becomes 0x13.
  // Masking the mode keeps an oversized number from spilling into the alignment bits.
  view.set_scale_and_align((view.scale_and_align() & ~0xFu) | (static_cast<uint32_t>(mode) & 0xF));
}

int32_t EI_GetStageAlign(ZQ_Object* handle) {
  EntryGuard guard(handle, kFullGuard);
  // Drops the four scale bits: 0x12 gives alignment 1.
  return guard.player() ? static_cast<int32_t>(guard.player()->render_view().scale_and_align() >> 4) : 0;
}

void EI_SetStageAlign(ZQ_Object* handle, int32_t align) {
  EntryGuard guard(handle, kFullGuard);
  if (!guard.player()) return;
  RenderView& view = guard.player()->render_view();
  // The counterpart of EI_SetScaleMode: the scale mode is kept and everything above it replaced,
  // so 0x13 with alignment 2 becomes 0x23.
  view.set_scale_and_align((view.scale_and_align() & 0xFu) | (static_cast<uint32_t>(align) << 4));
}
