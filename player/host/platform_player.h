// The one concrete player of the engine: the player core with the
// operations it leaves to the platform filled by talking to the host through
// the copied SI tables, and the per-player state the host-facing features
// need. EI_CreatePlayer makes exactly one inside the host's block; the
// engine reaches it through the handle.
//
// Its state is in parts of its own:
//   EntryState          the entry guard's nesting depth and a destroy
//                       requested meanwhile
//   MemoryCounts        the pool's size at creation, host bytes obtained
//   PlayState           the host's pause, the cached is-playing answer,
//                       the frame statistics
//   DeviceCommandState  soft keys, vibration, the once-per-run request
//                       flag and the date and time caches
//   PlatformSettings    host code page, device-sound bits, the frame
//                       interval adjustment, cached device sounds
//   DeviceFontCache     the fonts the host made for device text
//   HostInputState      the last key event, key hold times, the pointer
//   MimeTypeList        the MIME types the host decodes
//   HostSocketList      the open host sockets
//   URLStreamBuffers    the receive descriptors of open URL streams
//   HostViewState       the host's rotation and zoom of the stage (the
//                       view matrix itself is the display list's)
//   ScriptCallerState   the security context of the host's scripting caller
//   HostRectList        the rectangles of a host that renders on request
//
// The core's own state answers the guard's other questions: shutting down
// is the core's stopping flag, being destroyed its destroying flag, not
// started its pending first frame, suspended its paused view, stopped its
// pending level restart, inside-play its in-frame flag.
#ifndef PLAYER_HOST_PLATFORM_PLAYER_H_
#define PLAYER_HOST_PLATFORM_PLAYER_H_

#include <cstdint>

#include "player/core/core_player.h"
#include "player/core/net/host_socket_list.h"
#include "player/core/sound/platform_sound.h"
#include "player/host/host_input.h"
#include "player/host/host_records.h"
#include "player/host/mime_type_list.h"
#include "player/host/url_stream_buffers.h"
#include "player/runtime/fixed_number.h"
#include "player/text/device_font_cache.h"

struct HostTextSetter;

class HostContext;
struct FSCommand2Call;

class EntryState {
 public:
  int32_t depth() const { return depth_; }
  void Enter() { ++depth_; }
  void Leave() { --depth_; }
  bool destroy_requested() const { return destroy_requested_ != 0; }
  void set_destroy_requested(bool requested) { destroy_requested_ = requested ? 1 : 0; }
  // While the host decodes an image synchronously, its delivery of the
  // pixels enters without the guard.
  bool synchronous_decode() const { return synchronous_decode_ != 0; }
  void set_synchronous_decode(bool on) { synchronous_decode_ = on ? 1 : 0; }

 private:
  int32_t depth_ = 0;
  uint8_t destroy_requested_ = 0;
  uint8_t synchronous_decode_ = 0;
};

class MemoryCounts {
 public:
  uint32_t pool_bytes() const { return pool_bytes_; }
  void set_pool_bytes(uint32_t bytes) { pool_bytes_ = bytes; }
  uint32_t host_bytes() const { return host_bytes_; }
  void AddHostBytes(uint32_t bytes) { host_bytes_ += bytes; }

 private:
  uint32_t pool_bytes_ = 0;
  uint32_t host_bytes_ = 0;
};

// Figures of the last play step, read by the host's fscommand2 queries.
struct FrameStatistics {
  uint32_t last_frame_ms = 0;
  uint32_t script_ms = 0;
  uint32_t image_ms = 0;
  uint32_t last_script_ms = 0;
  uint32_t last_image_ms = 0;
  uint32_t last_render_ms = 0;
  // The render view's running total at the last step that drew.
  uint32_t render_mark = 0;
};

class PlayState {
 public:
  // Set by the host's pause and stop, cleared by the next play step.
  bool paused() const { return paused_ != 0; }
  void set_paused(bool paused) { paused_ = paused ? 1 : 0; }
  // The is-playing answer stays valid until the next play step.
  bool answer_valid() const { return answer_valid_ != 0; }
  bool answer() const { return answer_ != 0; }
  void SetAnswer(bool playing) {
    answer_ = playing ? 1 : 0;
    answer_valid_ = 1;
  }
  void InvalidateAnswer() { answer_valid_ = 0; }
  // The needs-frames value of the previous computation.
  bool previous_needs() const { return previous_needs_ != 0; }
  void set_previous_needs(bool needs) { previous_needs_ = needs ? 1 : 0; }
  FrameStatistics& statistics() { return statistics_; }
  const FrameStatistics& statistics() const { return statistics_; }

 private:
  uint8_t paused_ = 0;
  uint8_t answer_valid_ = 0;
  uint8_t answer_ = 0;
  uint8_t previous_needs_ = 0;
  FrameStatistics statistics_;
};

class DeviceCommandState {
 public:
  bool soft_keys_set() const { return soft_keys_set_ != 0; }
  void set_soft_keys_set(bool set) { soft_keys_set_ = set ? 1 : 0; }
  bool vibrating() const { return vibrating_ != 0; }
  void set_vibrating(bool on) { vibrating_ = on ? 1 : 0; }
  // A start or stop of vibration was asked for in this script run.
  bool vibration_requested() const { return vibration_requested_ != 0; }
  void set_vibration_requested(bool requested) { vibration_requested_ = requested ? 1 : 0; }
  // One script run sees one reading of the clock.
  bool time_cache_valid() const { return time_cache_valid_ != 0; }
  bool date_cache_valid() const { return date_cache_valid_ != 0; }
  void set_time_cache_valid(bool valid) { time_cache_valid_ = valid ? 1 : 0; }
  void set_date_cache_valid(bool valid) { date_cache_valid_ = valid ? 1 : 0; }
  // hour, minute, second, day of month, month, year, weekday
  uint16_t* clock_values() { return clock_values_; }
  // What a new script run starts with.
  void StartRun() {
    vibration_requested_ = 0;
    time_cache_valid_ = 0;
    date_cache_valid_ = 0;
  }

 private:
  uint32_t soft_keys_set_ = 0;
  uint32_t vibrating_ = 0;
  uint32_t vibration_requested_ = 0;
  uint32_t time_cache_valid_ = 0;
  uint32_t date_cache_valid_ = 0;
  uint16_t clock_values_[7] = {};
};

class PlatformSettings {
 public:
  // 0 until the host sets it; set once.
  uint16_t host_code_page() const { return host_code_page_; }
  void set_host_code_page(uint16_t code_page) { host_code_page_ = code_page; }
  uint16_t device_sound_bits() const { return device_sound_bits_; }
  void set_device_sound_bits(uint16_t bits) { device_sound_bits_ = bits; }
  // A streaming sound wants a shorter frame interval.
  bool interval_adjustment_pending() const { return interval_adjustment_pending_ != 0; }
  void set_interval_adjustment_pending(bool pending) {
    interval_adjustment_pending_ = pending ? 1 : 0;
  }
  // A sound character holds a device sound cached by the host.
  bool device_sounds_cached() const { return device_sounds_cached_ != 0; }
  void set_device_sounds_cached(bool cached) { device_sounds_cached_ = cached ? 1 : 0; }
  // The edit-text field waiting for host keyboard text, or null.
  void* text_capture() const { return text_capture_; }
  void set_text_capture(void* field) { text_capture_ = field; }

 private:
  void* text_capture_ = nullptr;
  uint16_t device_sound_bits_ = 0;
  uint32_t interval_adjustment_pending_ = 0;
  uint32_t device_sounds_cached_ = 0;
  uint16_t host_code_page_ = 0;
};

// The accumulated rotation (16.16 degrees, 0 none) and zoom (16.16, 1.0 at
// start) of the host's view transforms.
class HostViewState {
 public:
  int32_t rotation() const { return rotation_; }
  int32_t zoom() const { return zoom_; }
  void set_rotation(int32_t angle) { rotation_ = angle; }
  void set_zoom(int32_t zoom) { zoom_ = zoom; }

 private:
  int32_t rotation_ = 0;
  int32_t zoom_ = 0x10000;
};

// The rectangles a host that renders on request last invalidated.
class HostRectList {
 public:
  static constexpr int kCapacity = 16;
  void Clear() { count_ = 0; }
  // Past the capacity the last rectangle grows to cover the rest.
  void Add(const IntRect& rect);
  int count() const { return count_; }
  const IntRect* rects() const { return count_ ? rects_ : nullptr; }

 private:
  IntRect rects_[kCapacity];
  int count_ = 0;
};

// The security context kept for the host's scripting caller, with the URL
// and version it was made for.
class ScriptCallerState {
 public:
  ScriptCallerState() = default;
  ScriptCallerState(const ScriptCallerState&) = delete;
  ScriptCallerState& operator=(const ScriptCallerState&) = delete;

  bool Matches(const char* url, int32_t version) const;
  // Takes the URL (from the allocator) and the context's reference.
  void Replace(Allocator* allocator, char* url, int32_t version, SecurityContext* context);
  void Clear(Allocator* allocator) { Replace(allocator, nullptr, 0, nullptr); }
  SecurityContext* context() const { return context_; }

 private:
  char* url_ = nullptr;
  int32_t version_ = 0;
  SecurityContext* context_ = nullptr;
};

class PlatformPlayer final : public CorePlayer {
 public:
  explicit PlatformPlayer(HostContext* context);
  ~PlatformPlayer() override;

  ZQ_Object* handle() const { return handle_; }
  HostContext* host_context() const { return host_context_; }

  // ---- The core's operations, in slot order ----
  int FocusChanged() override { return 1; }
  CorePlayer* GetPlatformPlayer() override { return this; }
  // Tells the host an interval other than the level-0 movie's own.
  void StartFrameTimer(int32_t interval_ms, int32_t arg) override;
  void StopFrameTimer() override {}
  // The base-URL override becomes "." (the movie's own URL).
  void InitBaseURL() override;
  // Hands a getURL aimed at a browser window to the host's SI_GetURL, with
  // the request's post data and input context; 1 when handed over, 0 when
  // the host has none.
  int NavigateToURL(const char* url, const char* window,
                    const URLRequest* request = nullptr) override;
  void GetDisplayRect(IntRect* out, int arg) override;
  void OnRootMovieSize(int32_t /*width*/, int32_t /*height*/) override {}
  // The error policy; the host hears the codes through SI_NotifyError.
  void ReportError(EngineError code) override;
  // Out of memory that would stop the player stops only the movie's work
  // it came from, as ReportError decides, unless level 0 is being
  // replaced (heap_reserve.cpp).
  void FatalError(EngineError code) override;
  // Every device font goes back to the host.
  void ReleasePlatformResources() override;
  // The device's own System.capabilities: os, language, the screen's
  // size, orientation and DPI, colour, pixel aspect ratio, manufacturer.
  void AddPlatformCapabilities(AsObject* capabilities) override;
  // What the _cap variables and System.capabilities read: the device-sound
  // bits, the host's device capability word and soft-key count.
  uint32_t MediaCapabilities() override { return settings_.device_sound_bits(); }
  uint32_t DeviceCapabilities() override { return GetDeviceCapabilities(); }
  int32_t SoftKeyCount() override;
  const char* MimeTypeAt(int32_t index, int32_t* kind) override { return mime_types_.At(index, kind); }
  // Loads open through the host's URL streams.
  LoadRequest* CreateURLStream() override;
  // An "FSCommand:" URL: HandleFSCommand with the request's input context.
  int RunFSCommand(const char* command, const char* arguments, const char* extra,
                   const URLRequest* request) override;

  // ---- Platform operations ----
  // Accepts the bits 1, 2, 4, 8, 16 and 0x8000 (sets or clears it, 1);
  // anything else changes nothing (0).
  int SetDeviceSoundFlag(uint32_t bit, bool on);
  // Keeps the first code page the host gives; 0.
  int SetHostCodePage(uint16_t code_page);
  void ResetSoftKeysIfSet();
  // What the core's reset asks of the platform, and the end of a text
  // capture.
  void ResetSoftKeysOnReset() override;
  void FreeDeviceSoundsOnReset() override;
  // The platform sound's reports: the frame interval shortens to fit the
  // host's sound latency once per run; capability bits; cached sounds.
  void SetSoundLatency(int32_t ms) override { AdjustFrameInterval(ms); }
  void SetSoundCapability(uint32_t bit, bool on) override { SetDeviceSoundFlag(bit, on); }
  void MarkDeviceSoundsCached() override { settings_.set_device_sounds_cached(true); }
  bool TakeTextCapture() override;
  void StartTextCapture(void* field) override { settings_.set_text_capture(field); }
  void* TextCaptureField() override { return settings_.text_capture(); }
  void StopVibrateIfActive();
  // The host's stop: the levels restart at their first frames on the next
  // step, and sounds and streams stop.
  void StopPlayback();
  // The core's shutdown; the handle forgets the player.
  void ShutdownForDestroy();
  uint32_t GetDeviceCapabilities();
  int32_t GetHostFreeMemory();
  // The host's free memory and the pool and host bytes the player counts.
  bool ReadMemoryFigures(MemoryFigures* out) override;
  // Bytes of the engine pool never handed out.
  uint32_t GetPoolRemaining() const;
  // With a pending adjustment and a wanted interval shorter than the
  // level-0 one I: the host gets I / d for the smallest d >= 2 that brings
  // it to the wanted interval or below; the adjustment is used up either
  // way.
  void AdjustFrameInterval(int32_t wanted_ms);
  // Gives every device sound cached by the host back.
  void FreeCachedDeviceSounds();
  // fscommand: "launch" (any case) hands the comma-separated list to
  // SI_Launch, anything else goes to SI_FSCommand (then SI_FSCommandEx
  // under creation flag 0x20000000 when that answered 0). Always 0.
  int HandleFSCommand(const char* command, const char* arguments, const char* extra,
                      const InputEventContext* context);
  // The device commands of the FSCommand2 action: -1 when the command is
  // unknown, not available or fails, else its result.
  int32_t FSCommand2(FSCommand2Call* call, const InputEventContext* context);
  int32_t RunFSCommand2(FSCommand2Call* call) override { return FSCommand2(call, nullptr); }
  // One play step as the host's play entry runs it (inside-play set
  // around the core's step); with advance_only the step plays without
  // drawing, as the advance-frame entry asks.
  uint16_t RunPlayStep(int engine_paced, int advance_only = 0);
  // The display buffer the host handed in (owned by the player).
  PixelSurface* owned_surface() const { return owned_surface_; }
  void ReplaceOwnedSurface(PixelSurface* surface);
  // The load request of an open URL stream; null without one.
  LoadRequest* FindStreamRequest(uint32_t stream_id);

  // ---- Date (date_glue.cpp) ----
  // The host's current time; 0 when the host does not answer 1.
  FixedNumber GetCurrentTime();
  // The same converted to local time; 0 unless both host calls answer 1.
  FixedNumber GetCurrentLocalTime();
  // NaN stays NaN and infinities give 0, without asking the host; 0 when
  // the host does not answer 1 or answers beyond a finite number.
  FixedNumber UTCToLocalTime(const FixedNumber& time);
  FixedNumber LocalToUTCTime(const FixedNumber& time);
  // The host's locale text of the date (date set) or time in the style;
  // true when the host answered 1.
  bool FormatDateTime(const FixedNumber& time, uint32_t style, HostTextSetter* setter, bool date);

  // ---- The player's platform parts ----
  EntryState& entry() { return entry_; }
  MemoryCounts& memory() { return memory_; }
  const MemoryCounts& memory() const { return memory_; }
  PlayState& play_state() { return play_; }
  DeviceCommandState& device_commands() { return commands_; }
  PlatformSettings& settings() { return settings_; }
  DeviceFontCache& device_fonts() { return fonts_; }
  HostInputState& input_state() { return input_; }
  MimeTypeList& mime_types() { return mime_types_; }
  HostSocketList& sockets() { return sockets_; }
  HostSocketList* HostSockets() override { return &sockets_; }
  URLStreamBuffers& stream_buffers() { return stream_buffers_; }
  HostViewState& view_state() { return view_state_; }
  ScriptCallerState& script_caller() { return script_caller_; }
  HostRectList& host_rects() { return host_rects_; }

  // ---- Device trust ----
  // The context of the movie the host handed over (one reference kept;
  // null forgets it).
  void SetHostMovieContext(SecurityContext* context);
  // The host's movie came from a server into a slave: it, and code of its
  // domain, get no device trust and share the frames as web children do.
  void WithholdDeviceTrust() { host_movie_trusted_ = false; }
  // Whether the running code may use this instance's device privileges:
  // code of the host's movie's own domain, local-trusted code, or the
  // host's own call (no code running).
  bool RunningCodeHasDeviceTrust();
  // The site of the running code (the host's movie's when none runs), as
  // "<scheme>://<host>" of its domain without user part or port, or
  // "file://" for local code (SecurityDomain::site), into out; false when
  // there is none or it does not fit.
  bool RunningCodeSite(char* out, size_t size);
  // The site what the running code stores counts for (level 0's movie's
  // when no code runs): the storage domain SharedObjects are kept under,
  // without its "/" and without the host's user part. False when there is
  // no movie, no memory, or the text does not fit in size bytes.
  bool RunningCodeStoreSite(char* out, size_t size);
  // The same for the code of a context (null: the host's own).
  bool ContextHasDeviceTrust(SecurityContext* context) override;

  // ---- The heap's reserve (heap_reserve.cpp) ----
  // What the work of a movie without device trust leaves of the host's
  // memory: HeapReserveK, else six times the load bound: the master's
  // outside data keeps twice the bound, and a load of variables as long as
  // the bound is decoded within about four times its size more (its text
  // as a string, that text as UTF-8, the values as strings). On the default
  // heap a movie without device trust still has room to build and send a
  // 1 MB message.
  static constexpr int64_t kHeapReserveLoads = 6;
  int64_t HeapReserve();
  // What the running work must leave of the host's memory when the heap
  // grows: the reserve for a movie without device trust (its code, and
  // what it queued, done under its context), a margin for the code of any
  // other movie, nothing for the player's own work and the trusted
  // movies' loads (which OutsideDataRoom bounds).
  static constexpr int64_t kOwnWorkMarginDivisor = 32;
  static constexpr int64_t kLeastOwnWorkMargin = 64 * 1024;
  int64_t HeapFloorOfRunningWork();
  int64_t HeapTotalBytes() override;
  // Whether the heap may take bytes more of the host's memory now.
  bool MayTakeHostMemory(size_t bytes);
  // Out of memory during a movie's work: its running script stops (the
  // frame goes on) or the work fails, the collector runs next. False for
  // the player's own work.
  bool StopMovieWorkForMemory();

  // ---- Scripts of movies without device trust (script_shares.cpp) ----
  // They have a share of each frame and stop alone at a limit, where the
  // host handed the player a movie of its own.
  bool HasScriptBudget(SecurityContext* context) override;
  // The line naming the movie; the host hears of it in the frame's status
  // (an error, not one that ends the player).
  void ScriptStoppedForGood(SecurityContext* context, Movie* movie, StopReason reason) override;
  // The core's input entries, unless a test put its own in (null restores
  // them).
  HostInputSink* input_sink() { return input_sink_; }
  void set_input_sink(HostInputSink* sink) { input_sink_ = sink ? sink : &core_input_; }

 private:
  int LaunchFromCommand(const char* arguments, const InputEventContext* context);
  void NotifyHostError(EngineError code);

  ZQ_Object* handle_;
  HostContext* host_context_;
  // Growths of the heap refused to a movie's work, for the log.
  uint64_t heap_refusals_ = 0;
  EntryState entry_;
  MemoryCounts memory_;
  PlayState play_;
  DeviceCommandState commands_;
  PlatformSettings settings_;
  DeviceFontCache fonts_;
  PixelSurface* owned_surface_ = nullptr;
  HostInputState input_;
  CoreInputSink core_input_;
  HostInputSink* input_sink_;
  MimeTypeList mime_types_;
  HostSocketList sockets_;
  URLStreamBuffers stream_buffers_;
  HostViewState view_state_;
  ScriptCallerState script_caller_;
  HostRectList host_rects_;
  SecurityContext* host_movie_context_ = nullptr;
  bool host_movie_trusted_ = true;
};

// The handle's player, null for a null handle or a destroyed player.
inline PlatformPlayer* PlayerOf(ZQ_Object* handle) { return handle ? handle->player : nullptr; }

#endif  // PLAYER_HOST_PLATFORM_PLAYER_H_
