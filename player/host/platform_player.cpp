/*
 * Connects one engine player to one host handle: the engine's requests for timers, URLs, commands,
 * errors and device state become calls into the host. The constructor hands the heap to the member
 * lists and links the handle to the player. ShutdownForDestroy empties those lists and cuts the
 * link again, and the destructor lets go of what is still held. ReportError decides whether a
 * failure is deferred, passed to the host or stops the player. Script commands are converted to
 * host text first, and a text that cannot be converted ends the command before its host call.
 */
#include "player/host/platform_player.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "player/core/movies/movie.h"
#include "player/core/net/url_request.h"
#include "player/data/security_context_scope.h"
#include "player/data/url_text.h"
#include "player/data/shared_object_manager.h"
#include "player/display/character_entry.h"
#include "player/display/display_list.h"
#include "player/display/pixel_surface.h"
#include "player/host/core_host_calls.h"
#include "player/host/host_call.h"
#include "player/host/host_context.h"
#include "player/host/host_text.h"
#include "player/host/platform_url_stream.h"
#include "player/runtime/arena_heap.h"
#include "player/runtime/engine_error_report.h"
#include "player/runtime/text_utils.h"
#include "player/script/engine_context.h"
#include "player/script/security_context.h"

namespace {

constexpr const char kEmbeddedPrefix[] = "embedded:";
// Without the terminating zero: 9 characters, so the prefix test compares only the visible text.
constexpr size_t kEmbeddedPrefixLength = sizeof(kEmbeddedPrefix) - 1;

}  // namespace

// The handle gets its pointer to the player last, when the lists have their allocators and the
// display rectangle is set to empty.
PlatformPlayer::PlatformPlayer(HostContext* context)
    : CorePlayer(context),
      handle_(context ? context->handle() : nullptr),
      host_context_(context),
      core_input_(this),
      input_sink_(&core_input_) {
  InstallCoreHostCalls();
  input_.Init(HeapAllocator());
  mime_types_.Init(HeapAllocator());
  sockets_.Init(this);
  stream_buffers_.Init(HeapAllocator());
  IntRect none;
  none.SetEmpty();
  render_view().SetDisplayRect(none, 0);
  InitBaseURL();
  if (handle_) handle_->player = this;
}

// The handle is unlinked only while it still names this player; one that already points to another
// player is left alone. After ShutdownForDestroy the surface is gone, so that step is skipped.
PlatformPlayer::~PlatformPlayer() {
  script_caller_.Clear(HeapAllocator());
  SetHostMovieContext(nullptr);
  if (owned_surface_) ReplaceOwnedSurface(nullptr);
  if (handle_ && handle_->player == this) handle_->player = nullptr;
}

// The new reference is taken before the old one is released, so setting the same context again
// cannot drop its last reference. Null just clears the member.
void PlatformPlayer::SetHostMovieContext(SecurityContext* context) {
  if (context) context->AddRef();
  SecurityContext::Release(host_movie_context_);
  host_movie_context_ = context;
}

bool PlatformPlayer::RunningCodeHasDeviceTrust() { return ContextHasDeviceTrust(CurrentSecurityContext()); }

// Tried in order: no running context, then a local-trusted sandbox, both of which answer true.
// Anything else needs host_movie_trusted_ and a host movie context that is the running one or has
// an equal GetDomain(2).
bool PlatformPlayer::ContextHasDeviceTrust(SecurityContext* running) {
  if (!running) return true;
  if (running->GetSandboxType() == kSandboxLocalTrusted) return true;
  SecurityContext* own = host_movie_context_;
  return own && host_movie_trusted_ && (own == running || own->GetDomain(2) == running->GetDomain(2));
}

// All or nothing: the buffer is emptied first and a site that does not fit is refused, not cut
// short. A site of 11 characters needs a size of at least 12 for its terminator. With no running
// code the host movie's context stands in.
bool PlatformPlayer::RunningCodeSite(char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = '\0';
  SecurityContext* running = CurrentSecurityContext();
  if (!running) running = host_movie_context_;
  const SecurityDomain* domain = running ? running->GetDomainForm(true) : nullptr;
  if (!domain || !domain->site) return false;
  const size_t n = strlen(domain->site);
  if (n >= size) return false;
  memcpy(out, domain->site, n + 1);
  return true;
}

// The context is the running code's, else the root timeline's, else the host movie's. Unlike in
// RunningCodeSite, the buffer is left untouched on failure, so the caller must check the answer.
bool PlatformPlayer::RunningCodeStoreSite(char* out, size_t size) {
  SecurityContext* context = CurrentSecurityContext();
  if (!context) context = TimelineSecurityContext(movies().level_zero());
  if (!context) context = host_movie_context_;
  if (!context || !out || size == 0) return false;
  char* path = SharedObjectManager::StorageSite(this, context);
  if (!path) return false;
  // Only the copy loses the leading slash; path keeps the address that has to be freed.
  const char* site = path[0] == '/' ? path + 1 : path;
  const size_t n = strlen(site);
  const bool fits = n < size;
  if (fits) memcpy(out, site, n + 1);
  ScriptAllocator()->Free(path);
  return fits;
}

// A state without a URL matches nothing, nor does a null argument. The comparison is
// case-sensitive.
bool ScriptCallerState::Matches(const char* url, int32_t version) const {
  return url_ && url && version == version_ && strcmp(url, url_) == 0;
}

// Takes over the text and the context reference as they are, with no copy and no AddRef. The text
// must come from the allocator that later frees it, and must not be the one already stored, which
// is freed first.
void ScriptCallerState::Replace(Allocator* allocator, char* url, int32_t version,
                                SecurityContext* context) {
  if (url_ && allocator) allocator->Free(url_);
  if (context_) SecurityContext::Release(context_);
  url_ = url;
  version_ = version;
  context_ = context;
}

void HostRectList::Add(const IntRect& rect) {
  if (count_ < kCapacity) {
    rects_[count_++] = rect;
  } else {
    // When the list is full the last rectangle grows to cover the new one too, so no area is lost,
    // though it may take in pixels nobody added.
    RectUnion(&rects_[kCapacity - 1], &rect, &rects_[kCapacity - 1]);
  }
}

// ---- The core's operations ----

void PlatformPlayer::StartFrameTimer(int32_t interval_ms, int32_t /*arg*/) {
  // The loader told the host the movie's own interval already.
  if (interval_ms != movies().level_zero()->frame_interval) {
    CallSI_SetFrameInterval(this, interval_ms);
  }
}

void PlatformPlayer::InitBaseURL() {
  net().load_queue().SetBaseURLOverride(ScriptAllocator(), ".");
}

// Answers 1 once the host has been asked, not when the page has opened; 0 means the handle lacks
// the slot and no call was made.
int PlatformPlayer::NavigateToURL(const char* url, const char* window,
                                  const URLRequest* from) {
  if (!HostSlot(handle_, kSiURLStream, 0)) return 0;
  SI_GetURLRequest request = {};
  request.url = url;
  request.url_length = static_cast<uint16_t>(url ? std::strlen(url) : 0);
  request.window = window;
  // Points into the request itself, so it holds only for this local during the call. Without a
  // source request the context stays all zero.
  request.context = &request.context_copy;
  if (from) {
    request.post_data = from->post_data;
    request.post_length = static_cast<uint32_t>(from->post_length);
    request.context_copy.kind = static_cast<int32_t>(from->input_kind);
    request.context_copy.serial = from->input_serial;
  }
  CallSI_GetURL(this, &request);
  return 1;
}

void PlatformPlayer::GetDisplayRect(IntRect* out, int /*arg*/) {
  *out = render_view().display_rect();
}

void PlatformPlayer::NotifyHostError(EngineError code) { CallSI_NotifyError(this, code); }

// Does nothing once the player is stopping, so a fatal error is the last one the host hears from
// here. Cases that stop the player set that state before notifying, and an error raised during the
// notification is then dropped.
void PlatformPlayer::ReportError(EngineError code) {
  if (stopping()) return;
  FrameReport& report = frame_report();
  report.MarkError();
  switch (code) {
    case EI_OutOfMemoryError:
      // The code that turned deferral on reads the pending report.
      if (report.defer_out_of_memory()) {
        report.MarkOutOfMemoryDeferred();
        return;
      }
      // Running out of memory during a network request is told as a network error and playback
      // goes on, unless the load is replacing the movie.
      if (report.network_request_active() && net().load_queue().load_state() != kLoadReplacing) {
        NotifyHostError(EI_NetworkMemoryError);
        return;
      }
      // When this succeeds the host is not told at all; only when it fails does the error become
      // fatal.
      if (StopMovieWorkForMemory()) return;
      report.MarkOutOfMemoryFatal();
      SetStopping(1);
      NotifyHostError(code);
      return;
    // Can be deferred like the general memory error, but does not stop the player.
    case EI_ImageDecodeMemoryError:
      if (report.defer_out_of_memory()) {
        report.MarkOutOfMemoryDeferred();
        return;
      }
      NotifyHostError(code);
      return;
    case EI_StackLimitReachedError:
    case EI_CorruptSWFDataError:
    case EI_RootMovieUnloadedError:
      SetStopping(1);
      NotifyHostError(code);
      return;
    default:
      NotifyHostError(code);
      return;
  }
}

void PlatformPlayer::ReleasePlatformResources() {
  // Fonts still held go back to the host, each once.
  while (DeviceFontRecord* record = fonts_.head()) {
    // One release then has to be enough, however many users the record had. The loop relies on
    // that call taking the record off the list.
    record->references = 1;
    CallSI_ReleaseDeviceFont(this, record);
  }
}

// ---- Platform operations ----

int PlatformPlayer::SetDeviceSoundFlag(uint32_t bit, bool on) {
  // The whole value is compared, so a mask that is not itself one of these cases changes nothing
  // and gives 0.
  switch (bit) {
    case kDeviceSoundMFi:
    case kDeviceSoundCompactMidi:
    case kDeviceSoundMidi:
    case kDeviceSoundSMAF:
    case kDeviceSoundMP3:
    case kDeviceSoundStreamFormat:
      break;
    default:
      return 0;
  }
  const uint16_t bits = settings_.device_sound_bits();
  settings_.set_device_sound_bits(
      static_cast<uint16_t>(on ? bits | bit : bits & ~static_cast<uint16_t>(bit)));
  return 1;
}

// The first nonzero code page stays; later calls are ignored. The answer is 0 either way.
int PlatformPlayer::SetHostCodePage(uint16_t code_page) {
  if (settings_.host_code_page() == 0) settings_.set_host_code_page(code_page);
  return 0;
}

void PlatformPlayer::ResetSoftKeysIfSet() {
  if (!commands_.soft_keys_set()) return;
  CallSI_ResetSoftKeys(this);
  commands_.set_soft_keys_set(false);
}

void PlatformPlayer::StopVibrateIfActive() {
  if (!commands_.vibrating()) return;
  CallSI_StopVibrate(this);
  commands_.set_vibrating(false);
}

void PlatformPlayer::StopPlayback() {
  render_view().set_paused(false);
  movies().level_list().set_restart_pending(true);
  StopSounds();
}

// Shutdown runs first, while the lists, the surface and the handle link still exist. The link goes
// last.
void PlatformPlayer::ShutdownForDestroy() {
  Shutdown();
  // The host closes its sockets and streams of a destroyed player itself.
  sockets_.Clear();
  stream_buffers_.Clear();
  mime_types_.Clear();
  input_.Clear();
  ReplaceOwnedSurface(nullptr);
  net().load_queue().ClearBaseURLOverride(ScriptAllocator());
  if (handle_) handle_->player = nullptr;
}

void PlatformPlayer::ResetSoftKeysOnReset() { ResetSoftKeysIfSet(); }

void PlatformPlayer::FreeDeviceSoundsOnReset() { FreeCachedDeviceSounds(); }

// Each capture is reported once: the call that finds it also clears it.
bool PlatformPlayer::TakeTextCapture() {
  if (!settings_.text_capture()) return false;
  settings_.set_text_capture(nullptr);
  return true;
}

uint32_t PlatformPlayer::GetDeviceCapabilities() { return CallSI_GetDeviceCapabilities(this); }

int32_t PlatformPlayer::SoftKeyCount() { return CallSI_GetSoftKeyCount(this); }

int32_t PlatformPlayer::GetHostFreeMemory() { return CallSI_GetFreeMemory(this); }

bool PlatformPlayer::ReadMemoryFigures(MemoryFigures* out) {
  out->host_free_bytes = GetHostFreeMemory();
  out->counter_bytes = memory_.pool_bytes() + memory_.host_bytes();
  return true;
}

uint32_t PlatformPlayer::GetPoolRemaining() const {
  return static_cast<uint32_t>(
      ArenaHeap::RemainingBytes(host_context_ ? host_context_->pool() : nullptr));
}

// Works once per request: the pending mark is cleared even when the interval stays. With a frame
// interval of 100 and 30 wanted, d is 100 / 31 + 1 = 4 and the host gets 25; a d of 3 would give
// 33, too long. The movie's own frame_interval is not changed.
void PlatformPlayer::AdjustFrameInterval(int32_t wanted_ms) {
  if (!settings_.interval_adjustment_pending()) return;
  settings_.set_interval_adjustment_pending(false);
  const int32_t interval = movies().level_zero()->frame_interval;
  // A wanted interval below 1 ms has no divisor.
  if (wanted_ms < 1 || wanted_ms >= interval) return;
  // The smallest d >= 2 with interval / d <= wanted: interval < (wanted + 1) * d.
  int32_t d = interval / (wanted_ms + 1) + 1;
  if (d < 2) d = 2;
  CallSI_SetFrameInterval(this, interval / d);
}

void PlatformPlayer::FreeCachedDeviceSounds() {
  if (!settings_.device_sounds_cached()) return;
  for (Movie* level = movies().level_zero(); level; level = level->next_movie) {
    for (CharacterEntry* bucket : level->dictionary.buckets) {
      for (CharacterEntry* e = bucket; e; e = e->next) {
        if (e->type != kCharacterSound || !e->u.sound || !e->u.sound->host_handle) continue;
        CallSI_FreeCachedSound(this, e->u.sound->host_handle);
        // Cleared so that a later walk does not free the same handle twice.
        e->u.sound->host_handle = 0;
        e->u.sound->cache_result = 0;
      }
    }
  }
  settings_.set_device_sounds_cached(false);
}

LoadRequest* PlatformPlayer::CreateURLStream() { return PlatformURLStream::Create(this); }

// The request must not be null. The scope lives until the return, so the host call inside
// HandleFSCommand is made under the requester's context.
int PlatformPlayer::RunFSCommand(const char* command, const char* arguments, const char* extra,
                                 const URLRequest* request) {
  const InputEventContext context = {static_cast<int32_t>(request->input_kind), 0,
                                     request->input_serial};
  // The host asks who calls: the code that made the request runs.
  SecurityContextScope caller(this);
  caller.Switch(request->caller_context());
  return HandleFSCommand(command, arguments, extra, &context);
}

// Returns 0 on every path, so the result says nothing about success. A launch is handled here and
// does not reach the two command callbacks.
int PlatformPlayer::HandleFSCommand(const char* command, const char* arguments, const char* extra,
                                    const InputEventContext* context) {
  if (!command || !arguments) return 0;
  if (strcasecmp(command, "launch") == 0) {
    LaunchFromCommand(arguments, context);
    return 0;
  }
  Allocator* heap = HeapAllocator();
  ConvertedText host_command;
  ConvertedText host_arguments;
  host_command.InitFromEngineText(this, heap, command);
  host_arguments.InitFromEngineText(this, heap, arguments);
  EI_Text command_text;
  EI_Text arguments_text;
  if (!host_command.GetHostText(&command_text) || !host_arguments.GetHostText(&arguments_text)) {
    return 0;
  }
  // A nonzero answer ends the command; only after 0, and with extended records on, is the second
  // callback tried.
  if (CallSI_FSCommand(this, &command_text, &arguments_text, context) != 0) return 0;
  if (!handle_ || !(handle_->flags & kCreateExtendedRecords)) return 0;
  ConvertedText host_extra;
  EI_Text extra_text;
  const EI_Text* extra_arg = nullptr;
  if (extra) {
    host_extra.InitFromEngineText(this, heap, extra);
    // A missing extra text is passed on as null, but one that cannot be converted cancels the
    // call.
    if (!host_extra.GetHostText(&extra_text)) return 0;
    extra_arg = &extra_text;
  }
  CallSI_FSCommandEx(this, &command_text, &arguments_text, extra_arg, context);
  return 0;
}

// Splits the arguments at commas, keeping empty items: "embedded:app,,x" sets embedded to 1 and
// gives three items, "app", "" and "x". The prefix matches in any case, and the prefix alone
// launches nothing.
int PlatformPlayer::LaunchFromCommand(const char* arguments, const InputEventContext* context) {
  if (!*arguments) return 0;
  int32_t embedded = 0;
  if (strncasecmp(arguments, kEmbeddedPrefix, kEmbeddedPrefixLength) == 0) {
    embedded = 1;
    arguments += kEmbeddedPrefixLength;
    if (!*arguments) return 0;
  }
  int32_t count = 1;
  for (const char* p = arguments; *p; ++p) count += *p == ',' ? 1 : 0;
  Allocator* heap = HeapAllocator();
  void* block = heap ? heap->Alloc(sizeof(char*) * static_cast<size_t>(count)) : nullptr;
  if (!block) return 0;
  char** items = static_cast<char**>(block);
  bool complete = true;
  const char* start = arguments;
  for (int32_t i = 0; i < count; ++i) {
    const char* end = std::strchr(start, ',');
    const size_t length = end ? static_cast<size_t>(end - start) : std::strlen(start);
    items[i] = static_cast<char*>(heap->Alloc(length + 1));
    if (items[i]) {
      std::memcpy(items[i], start, length);
      items[i][length] = 0;
    } else {
      // The loop goes on after a failed allocation so that every slot holds a copy or null; the
      // cleanup below reads them all.
      complete = false;
    }
    start = end ? end + 1 : start + length;
  }
  EI_Text** texts = complete ? MakeHostTextArray(this, count, items) : nullptr;
  bool made = texts != nullptr;
  // The array can exist with entries missing, so each is checked before the host sees any.
  for (int32_t i = 0; made && i < count; ++i) made = texts[i] != nullptr;
  int32_t result = 0;
  if (made) result = CallSI_Launch(this, count, texts, context, embedded);
  // Reached with a null or partly filled array as well, when an earlier step failed.
  FreeHostTextArray(this, texts, count);
  for (int32_t i = 0; i < count; ++i) {
    if (items[i]) heap->Free(items[i]);
  }
  heap->Free(items);
  return result;
}

uint16_t PlatformPlayer::RunPlayStep(int engine_paced, int advance_only) {
  inFrame = 1;
  const uint16_t status = PlayAndUpdate(engine_paced, advance_only);
  inFrame = 0;
  return status;
}

// The new surface, or null, becomes the display's before the old one is destroyed, so the display
// is not left pointing at freed memory. Must not be given the surface already owned.
void PlatformPlayer::ReplaceOwnedSurface(PixelSurface* surface) {
  PixelSurface* old = owned_surface_;
  owned_surface_ = surface;
  SetDisplaySurface(surface);
  if (old) {
    // The pixels are the host's.
    old->ClearPixels();
    // Destroyed in two steps, so the surface's memory must come from the global operator new.
    old->~PixelSurface();
    ::operator delete(static_cast<void*>(old));
  }
}
