// The engine's player: one per player instance, driven through one entry,
// PlayAndUpdate, once per host step. Everything the engine does between two
// host steps happens inside that call, in a fixed order; the call returns a
// frame status code that the host decodes.
//
// The host interface derives its platform player from this class and
// supplies the pure operations. The player is single-threaded and never
// re-entered by the host while one of its entries runs, so nothing is
// locked.
//
// The operations keep the names under which the rest of the engine knows
// them; where one of the player's parts does the work they hand it on. The
// state is in those parts, each in files of its own:
//   PlayerMovies       level 0 and the other levels, the import and font
//                      lists, the cursors of walks over them (LevelList);
//                      whether the host handed a movie and its first frame
//                      is still to be prepared
//   DisplayList        placed objects, the action queues, script frames
//   FrameClock         the frame clock, the host's frame timer, time limits
//   FrameReport        the last status, this frame's error, the error
//                      policy, the pending-work bits
//   RenderView         the display surface, the view, the changed area,
//                      the pause
//   EventQueue         queued events, the stage size of resize events
//   PlayerNet          loads and URL requests, policy files, security
//                      managers and contexts, SharedObjects, the
//                      LocalConnection, downloads, host handles, image
//                      requests
//   CollectorSchedule  where an incremental collection stands
//   Clips              the clips' timelines, text fields bound to
//                      variables, the timeline variables by qualified
//                      name, the clip property names, the classes
//                      registered for symbols, what calls keep
//   MovieIdentity      the level-0 movie's digest and persistent texts
//   PlayerSound        the mixer's pause, resume and fill, the stream-sound
//                      loaders, sounds whose "onSoundComplete" is owed, the
//                      sound buffer time
//   LowMemoryMode      the low-memory rounds
//   PlayerInput        pointer and key input: the input router (the
//                      navigation mode, the trackers, the current object
//                      and focus, the watched holders, the focusable
//                      list), the input being handled (gesture serial,
//                      kind, key-event copies), the extended events
//   GlobalObjects      the build of a _global object: its mark, the
//                      class-library movie and frame
//   IntervalTable      the interval timers (made by the constructor; null
//                      when it could not be had)
//   PlayerBitmaps      the bitmap cache and the image-decoding time, how
//                      JPEG data is decoded
//   HostCalls          what the parts ask of the installed host (no state
//                      of its own)
// The script machine's state (operand stack, run depth, abort and stop
// flags, script clocks, saved registers) is the player's own through its
// base class. New state goes into the part it belongs to, not into fields
// of this class.
#ifndef PLAYER_CORE_CORE_PLAYER_H_
#define PLAYER_CORE_CORE_PLAYER_H_

#include <cstdint>
#include <optional>

#include "player/core/clips/clips.h"
#include "player/core/collector_schedule.h"
#include "player/core/bitmaps/player_bitmaps.h"
#include "player/core/movies/definition_tags.h"
#include "player/core/event_queue.h"
#include "player/core/frame_report.h"
#include "player/core/global_objects.h"
#include "player/core/host_calls.h"
#include "player/core/input/player_input.h"
#include "player/core/movies/player_movies.h"
#include "player/core/net/player_net.h"
#include "player/core/low_memory_mode.h"
#include "player/core/movies/movie.h"
#include "player/core/movies/movie_identity.h"
#include "player/core/player_teardown.h"
#include "player/core/render_view.h"
#include "player/core/sound/player_sound.h"
#include "player/data/data_player.h"
#include "player/data/player_event.h"
#include "player/data/security_manager.h"
#include "player/data/shared_object_manager.h"
#include "player/data/url_text.h"
#include "player/data/xml_node_lists.h"
#include "player/display/character_data_source.h"
#include "player/display/display_list.h"
#include "player/display/pixel_routines.h"
#include "player/display/pixel_surface.h"
#include "player/display/raster_environment.h"
#include "player/media/jpeg_decoder.h"
#include "player/runtime/block_pool.h"
#include "player/runtime/engine_error_report.h"
#include "player/runtime/hash_table.h"
#include "player/runtime/int_rect.h"
#include "player/runtime/random.h"
#include "player/script/action_queue.h"
#include "player/script/as_name.h"
#include "player/script/frame_clock.h"
#include "player/script/script_machine.h"
#include "player/text/key_event_data.h"
#include "player/text/text_line_pool.h"
#include "player/text/text_player.h"

class CharacterInstance;
class CorePlayer;
class HostSocketList;
class EditText;
class IntervalTable;
class LocalConnectionManager;
class ObjectList;
class PixelSurface;
class PolicyFileManager;
class SecurityContext;
class SecurityContextScope;
class SecurityManager;
class StringBuffer;
class XmlRegistry;
class ValueCall;
class LoadRequest;
class PersistentStringTable;
struct AsNativeCall;
struct ColorTransformData;
struct DataRequestHandle;
struct HostValue;
struct ObjectHandle;
struct RequestText;
struct EI_KeyRecord;
struct EI_Text;
struct SecurityDomain;
struct KnownURLSchemes;
class StreamThreadList;
struct SecurityRequest;
struct URLRequest;
class RequestAsker;

// What a started URL request hands its load: the context it loads for and
// whether it loads into a clip (0) or not (1).
struct URLLoadContext {
  SecurityContext* context;  // one reference, or null
  uint8_t not_into_clip;
};

// What the display list asks of its player while it paints, answered by the
// player (and through it by the platform player).
class PlayerDisplayHost final : public DisplayHost {
 public:
  explicit PlayerDisplayHost(CorePlayer* player) : player_(player) {}
  bool GetDisplayRect(IntRect* out) override;
  void NotifyTransparentRect(int16_t xmin, int16_t xmax, int16_t ymin, int16_t ymax) override;
  void AddRenderingTime(uint32_t ms) override;
  void OnCameraChanged() override;
  const IntRect* VisibleFocusRect() override;
  bool FocusIsTextField() override;
  // The input router's side (player_input.cpp).
  void OnInstanceRemoved(CharacterInstance* instance) override;
  void OnInstanceReplaced(CharacterInstance* old_instance,
                          CharacterInstance* new_instance) override;
  void OnInstanceAppeared(CharacterInstance* instance) override;
  void SetButtonRecords(CharacterInstance* instance, int new_state, int old_state) override;
  // The tree's questions (core_player_display.cpp).
  DisplayTextField* NewTextField(CharacterInstance* instance) override;
  bool ScriptRunning() override;
  void ConstructClip(Timeline* timeline) override;
  bool TimelineSeeking(const Timeline* timeline) override;
  void MarkOwnInstance(Timeline* timeline, CharacterInstance* instance) override;
  int TimelineSwfVersion(const Timeline* timeline) override;
  CharacterInstance* TimelineOwnInstance(const Timeline* timeline) override;
  uint32_t ClipEventMask(Timeline* timeline) override;
  bool IsFontMovie(const Movie* movie) override;
  bool DisplayBounded(const Movie* movie, uint64_t* each_bytes, uint64_t* together_bytes) override;
  void BeginMovieBuild(const Movie* movie) override;
  void EndMovieBuild() override;
  bool ReadClipFlag(Timeline* clip, Movie* movie, const char* name, bool default_value) override;
  CharacterInstance* ReadClipInstance(Timeline* clip, Movie* movie, const char* name) override;

 private:
  CorePlayer* player_;
};

class CorePlayer : public TextPlayer,
                   public DefinitionHost,
                   public CharacterDataSource,
                   public SurfaceHost,
                   public JpegBitmapPlayer {
 public:
  // The "$version" text of every level.
  static constexpr const char* kVersionText = "QVL 9,1,122,0";
  static constexpr int kSoundCompleteSlots = SoundCompleteList::kSlots;
  // Interrupted collection steps in a row before the script is reported
  // stuck.
  static constexpr int32_t kMaxGcInterruptions = CollectorSchedule::kMaxInterruptions;
  static constexpr uint32_t kClockMask = FrameClock::kClockMask;
  // Engine context creation flags the frame entry reads.
  static constexpr uint32_t kCreateExtendedClient = 0x10;
  static constexpr uint32_t kCreatePersistentStrings = 0x20;
  static constexpr uint32_t kCreateStartupEvent = 0x40;
  static constexpr uint32_t kCreateForceFirstActions = 0x20000000;
  static constexpr uint32_t kCreateFourWayKeys = 0x1;
  // With kCreateExtendedClient: a script's demand starts a collection at
  // once.
  static constexpr uint32_t kCreateGcOnDemand = 0x1000000;
  // Device capability bits the player itself asks about.
  static constexpr uint32_t kDeviceMouse = 0x10;
  static constexpr uint32_t kDeviceXmlSocket = 0x80;

  explicit CorePlayer(EngineContext* context);
  virtual ~CorePlayer();
  CorePlayer(const CorePlayer&) = delete;
  CorePlayer& operator=(const CorePlayer&) = delete;

  // ---- Virtual operations, in slot order; the reserved slots, which
  // nothing calls, are left out ----
  virtual int FocusChanged() = 0;
  virtual CorePlayer* GetPlatformPlayer() = 0;
  // Tells the host the frame interval.
  virtual void StartFrameTimer(int32_t interval_ms, int32_t arg) = 0;
  virtual void StopFrameTimer() = 0;
  virtual void InitBaseURL();
  // A window request; the queued request (or null) gives its post data and
  // input context.
  virtual int NavigateToURL(const char* url, const char* window,
                            const URLRequest* request = nullptr) = 0;
  virtual void GetDisplayRect(IntRect* out, int arg) = 0;
  // Inside a host entry only: draws what changed since the last render into
  // the display surface and keeps the painted area for the host's queries;
  // the render view's frame_buffer_updated tells whether anything changed.
  virtual void Render();
  // Collects the changed area without drawing it.
  virtual void UpdateDirtyArea();
  virtual int OnURLStreamOpened(LoadRequest* request);
  virtual int OnURLStreamFinalURL(LoadRequest* request, const char* url);
  virtual void CompleteLoad(LoadRequest* request, int no_first_frame);
  // The level-0 movie's size in pixels.
  virtual void OnRootMovieSize(int32_t width, int32_t height) = 0;
  virtual char* ResolveURL(const char* url);
  virtual char* ResolveNavigationURL(const char* url);
  virtual char* ResolveLoadURL(const char* url);
  virtual int BeginRender() { return 1; }
  virtual int EndRender() { return 1; }
  virtual int QueryStringFlag() { return 0; }
  virtual int GetHostCallerOrigin() { return net_.caller_origin_kind(); }
  // Reports through ReportError, then stops the player.
  void FatalError(EngineError code) override;
  // The error policy: an error in this frame; codes 2, 3 and 8 stop the
  // player; out of memory stops it unless deferred. The platform player
  // adds the host's notification.
  void ReportError(EngineError code) override;
  // ---- What definition tags ask of the player ----
  // A ScriptLimits tag; -1 leaves a limit as it is. Level 0's own movie's
  // sets the player's limits; any other movie's holds only that movie's
  // code (ScriptMachine::NoteOwnScriptLimits).
  void SetScriptLimits(Movie* movie, int32_t max_recursion, int32_t timeout_ms) override;
  // Device sounds as the platform sound reads them; a going sound record
  // stops its channels and gives the host's cached copy back.
  bool PlaysDeviceSounds() override;
  int32_t ParseDeviceSound(const uint8_t* data, int32_t length, const uint8_t** sound_data,
                           int32_t* sound_length) override;
  void ReleaseSound(SoundRecord* sound) override;
  virtual void SetDeferOutOfMemory(int flag) { report_.set_defer_out_of_memory(flag); }
  virtual void SetNetworkRequestActive(int flag) { report_.set_network_request_active(flag); }
  virtual void ReleasePlatformResources() = 0;

  // ---- Render entry, view and pause (render_entry.cpp) ----
  // Paints the dirty region into the display surface between BeginRender
  // and EndRender; false when BeginRender refused. A full draw over a
  // surface that does not keep its contents frees the cached edges first.
  bool DrawDisplay(bool full);
  // A rectangle of the display (pixels) to paint again.
  void InvalidateRect(const IntRect& pixels);
  // The host's clip rectangle (pixels).
  void SetClipRect(const IntRect& pixels);
  // Computes the stage-to-display transform anew; mode 1 then renders,
  // mode 2 collects the changed area.
  // The host may zoom and pan the view.
  bool CanZoom() const { return true; }
  void UpdateView(int mode, bool no_resize_event);
  // Stores the display rectangle (pixels) with its host-set value and
  // computes the view anew.
  void SetDisplayRect(const IntRect& rect, uint8_t extra, bool no_resize_event);
  // Render quality 0 low, 1 medium, 2 high: the antialias level.
  void SetQuality(int value);
  // The display buffer the host hands in (null: none); the caller keeps
  // ownership.
  void SetDisplaySurface(PixelSurface* surface);
  // What the last render painted, in pixels: the bounding rectangle (false
  // when nothing), and the painted rectangles (at most three).
  bool GetUpdateRect(IntRect* out) const;
  int GetUpdateRectCount() const;
  bool GetUpdateRectAt(int index, IntRect* out) const;
  // The frame timer from the level-0 frame interval, while the player runs.
  void ApplyFrameInterval();
  // Stops the frame timer and the sounds of the sound timelines.
  void HaltFrameTimer();
  void Pause();
  void Resume();
  void PauseSound();
  // While rendering: whether the display surface keeps its pixels from one
  // render to the next.
  bool SurfaceKeepsContents() const;
  // ---- SurfaceHost ----
  int DisplaySurfaceFormat() override;
  void RepointRasterTarget(PixelSurface* surface) override;
  // The host's frame buffer through its frame-buffer functions.
  uint8_t* GetLockedFrameBuffer() override;
  void UnlockFrameBuffer(uint8_t* pixels) override;

  // ---- Input context and run state (input_context.cpp) ----
  // The input event being dispatched (kind 0: none); a non-zero kind of a
  // new gesture raises the gesture serial.
  void SetInputEventContext(int32_t kind, const KeyEventData* key_event, bool new_gesture);
  // The key event being delivered to scripts, with a value beside it.
  void SetCurrentKeyEvent(const KeyEventData* key_event, int32_t value);
  // 1 stopping, 2 inside script, 3 busy, else 0.
  int GetRunState();
  // The host's text capture ended: held-back sounds go on and the focus is
  // shown again.
  void EndTextCapture();
  // The field that asked the host for its text (the answer goes there).
  void StartTextCapture(void* /*field*/) override {}
  // Told after every change of a field's text or selection; this host
  // does nothing with it and gives value back.
  int TextEditHook(int value) override { return value; }

  // ---- The frame entry ----
  // One host step; returns the frame status code (also kept as the frame
  // report's last status).
  uint16_t PlayAndUpdate(int checkTiming, int advanceOnly);
  bool IsFrameOverTime() override;
  // 1 when the script calling a method of object must stop or suspend.
  int CheckCallTimeout(AsObject* object) override;
  // Runs a host call and takes its duration off the frame's and the
  // script's time.
  template <typename Call>
  auto TimedHostCall(Call call) -> decltype(call()) {
    const uint32_t start = Now();
    struct Restore {
      CorePlayer* p;
      uint32_t start;
      ~Restore() {
        const uint32_t spent = (Now() - start) & kClockMask;
        p->frameStartTime = (p->frameStartTime + spent) & kClockMask;
        p->scriptStartTime = (p->scriptStartTime + spent) & kClockMask;
      }
    } restore{this, start};
    return call();
  }
  void EnsureFrameTimer();
  void SetVersionVariable(Timeline* timeline);
  void PrepareFirstFrame();
  // The host's millisecond clock masked to 31 bits.
  static uint32_t Now() { return ClockMillis31(); }

  // ---- The player's parts ----
  DisplayList* display_list() { return &displayList; }
  const DisplayList* display_list() const { return &displayList; }
  FrameClock& frame_clock() { return clock_; }
  const FrameClock& frame_clock() const { return clock_; }
  FrameReport& frame_report() { return report_; }
  const FrameReport& frame_report() const { return report_; }
  RenderView& render_view() { return view_; }
  const RenderView& render_view() const { return view_; }
  EventQueue& event_queue() { return events_; }
  const EventQueue& event_queue() const { return events_; }
  PlayerNet& net() { return net_; }
  const PlayerNet& net() const { return net_; }
  CollectorSchedule& collector() { return collector_; }
  const CollectorSchedule& collector() const { return collector_; }
  HostCalls& host() { return host_; }
  PlayerInput& input() { return input_; }
  const PlayerInput& input() const { return input_; }
  // Null when the table could not be made.
  IntervalTable* interval_table() { return intervals_; }
  Clips& clips() { return clips_; }
  PlayerSound& sound() { return sound_; }
  PlayerBitmaps& bitmaps() { return bitmaps_; }
  PlayerMovies& movies() { return movies_; }
  const PlayerMovies& movies() const { return movies_; }

  // ---- How the frame entry goes on ----
  // The host destroys the player: loaders and natives skip their work.
  void MarkBeingDestroyed() { destroying = 1; }
  // Timelines may advance in this frame.
  bool advance_enabled() const { return advanceEnabled != 0; }
  // Loaded text was taken in the host code page.
  void MarkCodePageUsed() { codePageUsed = 1; }

  // ---- Used by movies and timelines ----
  // Moves the level cursor on when it points at a timeline that goes.
  void ForgetTimeline(Timeline* timeline);
  void RemoveTimelineFromDisplay(Timeline* timeline);
  // After the outermost script run: clips parked for their unload work go.
  void AfterScriptRun() override;
  // The sound device fed, and the mixer's free buffers filled (sound_control.cpp).
  void FeedSoundWhileRunning() override;
  // The clip event of a handler method name ("onPress" 10), or -1.
  int ClipEventIndexForMethod(const char* name) override;
  bool ClipActionsOwnBlock(Timeline* timeline, const ActionBlock* block) override;
  // Fires the clip event on every running timeline; true when any matched
  // (clip_actions.cpp). A keyPress matches the records of that key.
  bool FireClipEventAll(uint32_t type, int key_code = 0);
  // Whether the instance holds the input focus (the input router's).
  bool HoldsInputFocus(const CharacterInstance* instance) override;
  // Text fields: the input router takes an instance that appears, and
  // knows the mouse button (text_player_services.cpp).
  void InstanceAppeared(CharacterInstance* instance) override;
  bool MouseButtonDown() override;

  // ---- CharacterDataSource: the movie that defined a character ----
  bool DescribeCharacter(const CharacterEntry* character, CharacterData* out) override;
  CharacterEntry* FindCharacter(const CharacterEntry* from, uint16_t id) override;
  RasterBitmap* DecodeBitmap(const CharacterEntry* from, uint16_t id) override;
  // ---- JpegBitmapPlayer: what JPEG decoding asks (bitmap_decoding.cpp) ----
  bool InLowMemoryMode() override { return low_memory_.active(); }
  PixelSurface* DisplaySurface() override { return view_.surface(); }
  BitmapCache* GetBitmapCache() override { return bitmaps_.decoded().cache(); }
  BlockHeap* ImageHeap() override;
  void PurgeMovieBitmaps(Movie* movie) override;
  void AddImageDecodeTime(uint32_t ms) override { bitmaps_.decoded().AddDecodeTime(ms); }
  // A member of the object or its prototypes by name (LookupVariable);
  // false when it has none.
  bool LookupVariableByName(AsObject* object, const char* name, AsValue* out) override;
  // Whether script texts are taken in the host code page (System.useCodepage).
  bool UseCodepage() override;
  // The engine context's URL-stream list, or null.
  StreamThreadList* StreamThreads();

  // ---- Player events (player_event_posting.cpp) ----
  // Queues the event, or releases it when the player does not run yet and
  // force is false. The caller never touches the event again.
  bool PostEvent(PlayerEvent* event, bool force) override;
  // Releases an event that will not be dispatched.
  void DiscardEvent(PlayerEvent* event);
  void DiscardFirstEvent();
  bool IsEventQueued(uint32_t code) const { return events_.Contains(code); }
  // The URL-stream creators.
  bool PostURLStreamWrite(LoadRequest* request, const uint8_t* data, int32_t count,
                          int32_t mode);
  void PostURLStreamClosed(LoadRequest* request);
  bool PostURLStreamDestroyed(LoadRequest* request);
  void PostGotoFrame(int32_t frame);
  // Stores the stage size and, when it changed (or a resize was forced),
  // queues one kEventOnStageResize unless no_post or one is queued.
  void CheckStageResize(bool no_post, int rect_arg);
  // The events of a stream that brings level 0 pass before the player runs.
  bool ForcesEvents(const LoadRequest* request) const;

  // ---- Event dispatch (event_dispatch.cpp) ----
  // Dispatches one event; 1 when no script frame is left active.
  int HandleEvent(PlayerEvent* event);
  // A load into a clip or level has all its data.
  void OnURLStreamClosedEvent(LoadRequest* request, int flag);
  // The goto request of the host.
  void OnGotoFrameEvent(int32_t frame);
  // The live load request with the event's stream id, or null.
  LoadRequest* FindLoadRequest(const PlayerEvent* event);
  // Whether the live stream with the request's id is this request.
  bool IsLiveRequest(const LoadRequest* request);

  // ---- Steps of other parts that the events reach ----
  bool OnStreamOpened(LoadRequest* request);
  bool OnStreamFinalURL(LoadRequest* request, const char* url);
  void OnStreamData(LoadRequest* request, const uint8_t* data, int32_t count);
  void OnStreamDestroyed(LoadRequest* request);
  void DecodeLoadedImage(LoadRequest* request);
  // The inline image bound to a text field's child at a depth (moved to
  // the instance that replaces the child).
  void* FindInlineImageAtDepth(CharacterInstance* parent, int32_t depth);
  // Imports: the library movie loaded from the (resolved) URL, and the
  // queued load of a new one into the next import level (its number).
  Movie* FindImportLibrary(const char* url);
  int32_t QueueImportLoad(const char* url, SecurityContext* context);

  // ---- ScriptPlayer ----
  Allocator* ScriptAllocator() override;
  // The host's code page, text conversions through the host, and the
  // platform's once-per-run device flags (core_host_calls.cpp); they answer
  // for a player without a host too, and while the player is destroyed.
  int PlatformCodePage() override;
  char* ConvertCodePageToUTF8(Allocator* allocator, const char* text) override;
  char* ConvertUTF8ToCodePage(Allocator* allocator, const char* text) override;
  void ClearDeviceCommandFlags() override;
  Allocator* HeapAllocator() override;
  void* AllocNameRecord() override;
  void FreeNameRecord(void* record) override;
  AsNameTable* NameTable() override { return &nameTable; }
  HashTable* IntegerNames() override { return integerNames; }
  AsObject* FindClipByTargetPath(const char* path) override;
  bool CheckObjectAccess(AsObject* object, int mode) override;
  EngineContext* GetEngineContext() override { return engineContext; }
  ObjectList* GetObjectList() override { return scriptObjects; }
  SecurityContext* CurrentSecurityContext() override { return net_.script_security().current(); }
  bool IsBeingDestroyed() override { return destroying != 0; }
  bool InInternalCall() override { return noSuspend != 0; }
  int TimelineRootSwfVersion(Timeline* timeline) override;
  SecurityContext* TimelineSecurityContext(Timeline* timeline) override;
  bool MovieScriptStopped(Movie* movie) override;
  void SetMovieScriptStopped(Movie* movie) override;
  int32_t OwnRecursionLimit(Movie* movie) override;
  bool ChargeOwnScriptTime(Movie* movie, uint32_t run, uint32_t ms) override;
  Timeline* TimelineHostMovie(Timeline* timeline) override;

  // ---- What the script machine asks of the player ----
  Movie* RootMovie() override { return movies_.level_zero(); }
  // ScriptMachine's answer without its three calls: asked by every name
  // lookup.
  int CurrentMovieVersion() override {
    const Movie* movie = currentMovieScope ? currentMovieScope : movies_.level_zero();
    if (!movie) return 0;
    return movie->swf_version != 0 ? movie->swf_version : movie->GetSwfVersion();
  }
  Movie* TimelineMovie(Timeline* timeline) override;
  int MovieSwfVersion(Movie* movie) override;
  const uint8_t* MovieDataStart(Movie* movie) override { return movie ? movie->data() : nullptr; }
  const uint8_t* MovieDataEnd(Movie* movie) override;
  Movie* MovieHoldingCode(Movie* target_movie, const uint8_t* data, SecurityContext* context) override;
  SwfDataOwner* MovieDataOwner(Movie* movie) override { return movie; }
  AsObject* GetGlobalObject(bool create) override;
  AsObject* TimelineObject(Timeline* timeline) override;
  int TimelineCharacterType(Timeline* timeline) override;
  const char* ClipEventName(int event) override;
  bool InitClipObject(Timeline* timeline, bool* pushed = nullptr) override;
  void FinishClipObject(Timeline* timeline) override;
  HeldInput* CaptureHeldInput() override;
  int TimelineCurrentFrame(Timeline* timeline) override;
  void TimelineGotoFrame(Timeline* timeline, int frame) override;
  void TimelinePlay(Timeline* timeline) override;
  void TimelineStop(Timeline* timeline) override;
  int TimelineFindLabeledFrame(Timeline* timeline, const char* label) override;
  int TimelineFramesLoaded(Timeline* timeline) override;
  bool TimelineTags(Timeline* timeline, const uint8_t** tags, const uint8_t** movie_start,
                    int32_t* loaded, Movie** movie) override;
  Timeline* FindTarget(Timeline* base, const char* path, bool raise_path_word) override;
  bool ResolveFrame(const char* reference, Timeline* target, Timeline** timeline,
                    int* frame) override;
  int GetQuality() override { return view_.quality(); }
  void ChangeQuality(int value) override;
  void StopAllSounds() override;
  // The movie whose data holds a function's code (function_code_owner.cpp).
  bool FindCodeOwner(Movie* given, const uint8_t* code, CodeOwner* owner) override;
  ConstantPool* FindCachedConstantPool(Movie* movie, const uint8_t* record) override;
  void CacheConstantPool(Movie* movie, const uint8_t* record, ConstantPool* pool) override;
  bool RunningMovieHasSwf7Rules() override;

  // ---- Variables, target paths and clip properties ----
  AsObject* ResolveTargetPath(AsObject* start, const char* path, uint32_t flags) override;
  bool GetVariable(Timeline* timeline, AsName* name, AsValue* out, uint32_t flags,
                   AsObject** holder) override;
  bool LookupVariable(AsObject* object, AsName* name, AsValue* out, uint32_t flags,
                      AsObject** owner) override;
  bool SetVariable(Timeline* timeline, AsName* name, AsValue* value, uint16_t property_flags,
                   bool move) override;
  bool DeleteVariable(Timeline* timeline, AsName* name) override;
  int PropertyIndexForName(const char* name) override;
  bool GetClipProperty(Timeline* clip, int index, AsValue* out) override;
  bool SetClipProperty(Timeline* clip, int index, const AsValue* value) override;
  bool CanAccessTimeline(Timeline* timeline, int mode) override;
  bool UpdateBoundTextFields(AsName* name) override;

  // ---- Target paths (target_paths.cpp) ----
  // The level movie of a number, or null.
  Movie* FindLevel(int32_t level);
  // The timeline a path names from the clip (level 0 when null), or null.
  Timeline* FindTargetFrom(Timeline* clip, const char* path);
  // A "target:name" text or a dotted name: the target (level 0 when the
  // text has no path part; null when the path names nothing) and in *name
  // where the name part begins.
  Timeline* SplitTargetPath(const char* text, const char** name);
  // The separator between the path and the variable of a name, as the
  // running code reads names; null when there is none.
  const char* FindVariableSeparator(const char* path);
  // Appends the clip's path with the separator '/' or '.'; false without a
  // clip.
  bool GetTargetPath(StringBuffer* out, Timeline* clip, char separator);
  // The canonical "path:name" of a variable as text fields bind it (a new
  // text from the script allocator), from the components of the name.
  char* QualifyVariableName(Timeline* timeline, const char* name);

  // ---- Variables (variable_lookup.cpp) ----
  bool GetVariableByName(Timeline* timeline, const char* name, AsValue* out);
  // A new text of the value (script allocator), or null when absent.
  char* GetVariableAsText(Timeline* timeline, const char* name);
  // Sets the variable to a string made in the SWF version of the target's
  // movie (else the running one) and the platform code page.
  bool SetVariableText(Timeline* target, const char* name, const char* text) override;
  // Text fields bound to a variable name (ignoring case), newest first.
  bool AddTextFieldBinding(const char* name, EditText* field) override;
  bool RemoveTextFieldBinding(const char* name, EditText* field) override;
  // Every changed timeline variable refreshes its bound text fields (not
  // while one refresh runs).
  void FlushChangedVariables();

  // ---- Clip properties (clip_properties.cpp) ----
  bool GetClipPropertyNumber(Timeline* clip, int index, FixedNumber* out);
  // A new text of the property (script allocator), or null when the
  // property does not exist.
  char* GetClipPropertyText(Timeline* clip, int index);
  bool SetClipPropertyNumber(Timeline* clip, int index, const FixedNumber& value);
  // The text converted in the SWF version of the clip's movie.
  bool SetClipPropertyText(Timeline* clip, int index, const char* text);
  // "LOW", "MEDIUM", "HIGH", or "BEST" for high quality with the best flag.
  const char* QualityName();

  // ---- Geometry objects (geometry_natives.cpp) ----
  // The record of a vorla.geom.ColorTransform object; false for any other
  // value. (Matrices read through GetMatrix.)
  bool GetColorTransform(const AsValue* value, ColorTransformData* out);

  // ---- What the Key, Selection and Stage natives ask of the input and the
  // text fields ----
  // Whether the script key code (0 to 255) is down.
  bool IsKeyDown(int32_t code) override;
  // Where every text field of the player takes its lines.
  TextLinePool& text_line_pool() override { return line_pool_; }
  // The value of a bound field's variable (qualified path, looked up from
  // the field's root timeline) as a new text of the script allocator, null
  // when it does not exist; *stamp gets the variable's change stamp (its
  // modification counter), -1 when unknown.
  char* GetTextFieldVariable(Timeline* root, const char* path, int32_t* stamp) override;

  // ---- Limits, identity and registries (player_registries.cpp) ----
  bool InLowMemoryMode() const { return low_memory_.active(); }
  void EnterLowMemoryMode() override { low_memory_.Enter(); }
  // One collection round.
  void TickLowMemoryMode() { low_memory_.Tick(); }
  const char* ScriptAccessModeText() const { return net_.script_security().ScriptAccessModeText(); }
  bool SetScriptAccessMode(const char* text) {
    return net_.script_security().SetScriptAccessMode(text);
  }
  // The upper-case hexadecimal MD5 of the level-0 movie's data, made once;
  // null without data or memory.
  const char* GetMovieDigest();
  // The persistent text of the running code's movie (level 0's under its
  // digest, any other movie's under its URL's key): set, got (valid until
  // the next set), and every text written to the host.
  void SetMoviePersistentText(const char* text);
  const char* GetMoviePersistentText();
  void SavePersistentTexts();
  // The key of the running code's movie's text: level 0's digest, or
  // other_key (OtherMovieTexts::kKeySize bytes) filled from the movie's
  // URL, which *url then names; null when the code's movie has no URL.
  const char* PersistentTextKey(char* other_key, const char** url);
  // Loads the texts for movies of SWF 6 and older (0); else the active
  // version.
  int LoadPersistentTexts();
  // The platform's own members of System.capabilities, added last.
  virtual void AddPlatformCapabilities(AsObject* /*capabilities*/) {}
  // The "_cap..." variables of level 0.
  void SetMediaCapabilityVariables();
  void SetDeviceCapabilityVariables();
  bool HasMouse() override { return (DeviceCapabilities() & kDeviceMouse) != 0; }
  bool HasXMLSocket() { return (DeviceCapabilities() & kDeviceXmlSocket) != 0; }
  // The host sockets of a player that has them (the platform player).
  virtual HostSocketList* HostSockets() { return nullptr; }
  // Returns the wholly free chunks of the engine's heap to the pool.
  void ReleaseFreeHeapChunks();
  // The domain of the running code's context in its strict or relaxed form
  // (the strict one takes the context's full host); null without context.
  SecurityDomain* CurrentSecurityDomain(bool strict) override;
  // The key of the running code's classes: its context's domain as the
  // context's own version takes it (from SWF 7 the strict form, and names
  // compare exactly: *exact); null without context. The code's version,
  // not the running movie's: a library's init actions run on its
  // importer's timeline, yet register as the library's symbols look up.
  SecurityDomain* RunningClassDomain(bool* exact);
  // Registers (or, with a null class, forgets) the class of a symbol's
  // linkage name under the running code's key; false when it cannot be
  // kept.
  bool RegisterClassForName(const char* name, AsObject* constructor);
  AsObject* FindRunningCodeClass(const char* name) override {
    bool exact = false;
    SecurityDomain* domain = RunningClassDomain(&exact);
    return clips_.class_registry().Find(domain, name, exact);
  }
  // The player's XML trees and parentless nodes.
  XmlRegistry& xml_registry() override { return xml_registry_; }
  // (xml_natives.cpp)
  bool BindXmlDocument(AsObject* object, XMLNode* document) override;
  bool AddXmlNodeAccessors(AsObject* object) override;
  // Minutes west of UTC now (UTC minus local), as 16 signed bits
  // (date_natives.cpp).
  int16_t GetTimezoneOffset() override;
  // The host's local time now; false when it is 0 (no answer).
  bool ReadCurrentLocalTime(FixedNumber* out);
  // A sound object whose sound finished (a reference is kept until its
  // "onSoundComplete" ran).
  void QueueSoundComplete(AsObject* sound_object);

  // ---- Records handed to the host's data-request functions
  // (host_handles.cpp) ----
  // Each new record is listed and holds its value or object; null without
  // memory. A free unlinks and releases a listed record and leaves any
  // other alone.
  HostValue* NewHostValue(const AsValue* value);
  void FreeHostValue(HostValue* value);
  ObjectHandle* NewObjectHandle(AsObject* object);
  void FreeObjectHandle(ObjectHandle* handle);
  // context: the word of the native call that made the request.
  DataRequestHandle* NewDataRequestHandle(AsObject* object, uintptr_t context);
  void FreeDataRequestHandle(DataRequestHandle* handle);
  // The DataRequest cancel of the host (-1: no host function), the movie's
  // persistent storage limit (1: *size set).
  int32_t CancelDataRequest(DataRequestHandle* handle);
  int32_t GetMaxPersistentStorage(const EI_Text* movie, uint32_t* size) override;
  int32_t SetPersistentData(const EI_Text* movie, const EI_Text* item, const void* data,
                            uint32_t size, int32_t id) override;
  int32_t GetPersistentDataSize(const EI_Text* movie, const EI_Text* item, int32_t id) override;
  int32_t GetPersistentData(const EI_Text* movie, const EI_Text* item, void* buffer,
                            uint32_t size, int32_t id) override;
  void CancelSharedObjectRequest(int32_t id) override;
  // ---- Outside data within the heap (outside_data_room.cpp) ----
  // Loads and parses of outside data take the heap down to a reserve (room
  // for twice the load bound) and no further. The room they have: the
  // heap's free bytes (the host's, the pool's and the block heap's) above
  // the reserve, 0 below it; -1 when the host does not say. It is counted
  // only as far as it takes to tell whether `wanted` bytes fit: the pool's
  // free chunks are walked only when the host's free bytes fall short.
  int64_t OutsideDataRoom(int64_t wanted);
  int64_t OutsideDataReserve() { return 2 * int64_t{net_.LoadSizeLimit()}; }
  // Inside a parse, out-of-memory reports are deferred; the parse has room
  // while no allocation failed and the host can still give the heap the
  // reserve, or the parse has taken less than kParseAllowance of the host
  // so far (the heap's own free memory serves it first). A parse that ran
  // short tells the host EI_NetworkMemoryError at its end.
  void BeginOutsideParse() override;
  void EndOutsideParse() override;
  bool ParseHasRoom() override;
  static constexpr int32_t kParseAllowance = 64 * 1024;
  // Frees the data of kinds 1 and 2; the record is cleared.
  void FreeRequestData(RequestText* record);

  // ---- Security of the running code (script_access.cpp) ----
  // Each replaces the context with one reference held.
  void SetCurrentSecurityContext(SecurityContext* context);
  void SetEffectiveSecurityContext(SecurityContext* context);

  // ---- Font movies (font_movies.cpp) ----
  // Starts a vector font movie (SWF 7) from the bytes, which stay the
  // caller's and valid, and appends it to the font movies; false when it
  // was not added.
  bool AddFontMovie(const uint8_t* data, int32_t length);
  // A font movie (not playing) for a host font file: its fonts are read
  // from the file through the host file functions; false when the file
  // gives none.
  bool AddFontFile(const char* path);

  // ---- Global object and class library (global_object.cpp) ----
  // Makes the _global of the running code's domain and runs the class
  // library against it; false when none was made or the player stopped
  // meanwhile.
  bool BuildGlobalObject();
  // Runs one class-library movie from its bytes in the temporary movie.
  bool RunClassLibraryMovie(Movie* movie, const uint8_t* bytes);
  // Queues every DoAction block of the movie in tag order and runs them in
  // a frame of their own (the class-library frame for the temporary movie).
  bool RunMovieActions(Movie* movie);
  // The same with the DoInitAction bodies (sprite ids skipped) run first:
  // a class-library movie of the host's, run once. A malformed tag stops
  // the player; false when the run did not finish.
  bool RunDefinitionActions(Movie* movie);
  // A native function bound to the routine with the data word, stored on
  // the object under the name (with the flags); the function, or null.
  AsObject* DefineNativeFunction(AsObject* object, const char* name, AsNativeDispatcher routine,
                                 uintptr_t data, uint16_t flags = 0);
  // The class of the name as the running code sees it (the lazy resolver
  // may build it), stored on the global object, hidden; null when the name
  // gives nothing.
  AsProperty* EnsureGlobalClass(AsObject* global, AsName* name);
  // The object's "constructor" and prototype from the global class of the
  // name, in the object's security context; the prototype link hidden from
  // SWF 5 with hide.
  void SetObjectClass(AsObject* object, const char* class_name, bool hide) override;
  void SetUpClass(AsObject* object, const char* class_name) override;
  // A clip without a prototype gets "MovieClip" as code reaches it; a movie
  // still loading into it may be of a domain whose code never ran, whose
  // _global is made first, as its first code would.
  void SetUpReachedClipClass(AsObject* object);
  bool IsClassLibraryTimeline(Timeline* timeline) override;
  // Whether the innermost running frame runs the class-library movies.
  bool InClassLibraryFrame() const;
  GlobalObjects& global_objects() { return globals_; }

  // ---- What paths, variables and clip properties ask of the text fields ----
  // Text fields scroll the caret's line into view.
  void ScrollCaretIntoView();
  // ---- What the MovieClip methods ask of the clips ----
  // A copy of the clip at the internal depth under the same parent, given
  // the init object; null when none was made.
  CharacterInstance* DuplicateClip(Timeline* clip, const char* name, int32_t depth,
                                   AsObject* init);
  // The copy of the clip under the parent (clip_duplication.cpp).
  CharacterInstance* DuplicateClipInstance(CharacterInstance* parent, Timeline* clip,
                                           const char* name, int32_t depth, AsObject* init);
  // A point in twips from the instance's coordinates to the stage and back,
  // with the view matrix when asked.
  void LocalToGlobal(CharacterInstance* instance, IntPoint* point, bool with_view);
  void GlobalToLocal(CharacterInstance* instance, IntPoint* point, bool with_view);
  // The instance's bounds on the stage; empty when it has none.
  void GetStageBounds(CharacterInstance* instance, IntRect* out, bool with_view);
  // The instance itself when it is a button, else the first button of its
  // subtree, depth first; null when none.
  CharacterInstance* FindButtonInstance(CharacterInstance* instance);
  // Every text field of the subtree lays out its text again.
  void RelayoutTextFields(CharacterInstance* instance);
  // A level root unloads its level; another clip leaves its parent, or with
  // unload becomes an empty sprite at its depth.
  void RemoveOrUnloadClip(Timeline* clip, bool unload);
  // ---- View, dragging and host input (host_input_entries.cpp) ----
  // "LOW", "MEDIUM" or "HIGH" in any case sets the quality and clears the
  // best flag; other names change nothing.
  void SetQualityByName(const char* name);
  // Drags the clip, within the rectangle (pixels, kept in its placed object
  // in twips) when constrained; a clip without a placed object is ignored.
  void StartDrag(Timeline* clip, bool lock_center, bool constrain, int32_t left, int32_t top,
                 int32_t right, int32_t bottom) override;
  void StopDrag() override;
  // The host's mouse event (32 down, 33 up, 34 move) at a point.
  int32_t HostMouseEvent(int32_t x, int32_t y, int32_t type);
  // A key record (16 down, 17 up, 18 press) to the key tracker; *taken
  // tells whether the tracker kept the record.
  int32_t HostKeyInput(KeyEventData* key, int32_t type, bool* taken);
  // The host's key (code, and its name when the host gave one) as the
  // level-0 movie's version knows keys; a key that is not handled reports
  // EI_InvalidKeyError.
  int32_t HostKeyEvent(uint16_t code, const char* name, int32_t type, int flag);
  // The host's key 26: a key press of code 18.
  int32_t HostKeyCode26(int32_t type);
  // The wheel over a point: the text field under it scrolls; from SWF 6
  // the Mouse listeners hear "onMouseWheel". 1 when anything took it.
  int32_t OfferMouseWheel(int32_t delta, int32_t x, int32_t y);
  // ---- ScriptPlayer: security, bound variables, paths ----
  SecurityContext* EffectiveSecurityContext() override;
  void SwitchSecurityContexts(SecurityContext* current, SecurityContext* effective) override;
  bool CanAccessObject(AsObject* object, int mode) override;
  // The same for code of the SWF version (CanAccessObject asks for the
  // running code's: its frame's, else the current context's).
  bool CanAccessObjectAs(AsObject* object, int mode, int code_version);
  bool MayReachLater(AsObject* object, const char* member, const char* from, bool log) override;
  bool HasBoundTextFields() override;
  char* QualifyVariablePath(Timeline* timeline, const char* name) override;
  bool EnterVariable(AsName* qualified, AsProperty* property) override;
  bool RemoveVariable(AsName* qualified, AsProperty* property) override;
  void ClearBoundTextFields(const char* qualified) override;
  // SharedObject bookkeeping of the data trees (shared_object_links.cpp).
  void RemoveSharedObjectListener(AsObject* object) override;
  void RemoveParentLink(void** links, AsObject* object) override;
  void ClearParentLinks(void** links) override;
  void FlushSharedObject(AsObject* object) override;
  bool DeleteTrackedMember(AsObject* object, AsName* name) override;
  bool TrackSharedObjectChange(AsObject* object, AsName* name) override;
  // The unfinished runs are cut: what their code changed since the last
  // whole step keeps its last save (shared_object_player.cpp).
  void NoteRunsCut() override;
  // Whether a run is unfinished: suspended on the stack or set aside.
  bool HasUnfinishedRun() const { return frames() && (frames()->TopFrame() || frames()->parked()); }
  char* GetTargetPath(Timeline* timeline) override;
  const AsValue* ArgumentsAccessor(int which) override;

  // ---- Function calls (call_method.cpp, function_frame.cpp) ----
  // Every call of a script function comes here: the call and new actions,
  // natives that call back, the engine's event callbacks. A native runs at
  // once; a function defined in bytecode gets a frame that the action queue
  // runs (the caller runs it when told so). The arguments are popped and one
  // value is pushed, except when abortScript is set (nothing happens).
  // The name is interned; an empty name calls self. An event's call
  // (from_event) is made as the movie whose object heard the event.
  bool CallMethod(AsObject* self, Timeline* timeline, const char* name, int argc, bool construct,
                  bool from_event) override;
  bool CallMethodNamed(AsObject* self, Timeline* timeline, AsName* name, int argc,
                       bool construct, uint32_t lookup_flags) override;
  bool CallFunctionValue(AsObject* self, Timeline* timeline, const AsValue* function, int argc,
                         bool construct) override;
  // The door of every call the player makes because code touched a value
  // (ValueCall): the function given, or the method looked up as the
  // touching code looks it up, is called (Call) once the touching code may
  // call it at all, under RightsForValue (EnterRightsForValue); then what
  // it queued runs and its result is stored.
  bool CallForValue(const ValueCall& call, AsValue* result) override;
  // CallMethod without timeline; argc arguments are on the stack.
  bool CallMethodByName(AsObject* object, const char* name, int argc) override;
  // The same, then runs what it queued and drops its result; false when
  // the actions did not finish (the result is still to come). With no code
  // running it runs as the object's movie (EnterOwnerWhenNoCodeRuns).
  bool CallMethodToEnd(AsObject* object, const char* name, int argc) override;
  // Calls broadcastMessage(event, args...) of the broadcaster and runs what
  // it queued; the result when it is a boolean, else false. With no code
  // running it runs as the broadcaster's movie.
  bool BroadcastToListeners(AsObject* broadcaster, const char* event, int argc,
                            const AsValue* args);
  // The same for the owner's call queue (RunEventCall): a call of each
  // listener (at most kMaxEventListeners) as a run of its own.
  static constexpr int32_t kMaxEventListeners = 65536;
  bool BroadcastAsEventCalls(AsObject* broadcaster, const char* event, int argc, const AsValue* args,
                             SecurityContext* owner);
  // broadcastMessage(event, args...) of the class object (Key, Mouse,
  // Selection, Stage) in each _global the levels use, under its context
  // (global_broadcast.cpp); true when any class object was told.
  bool BroadcastGlobalEvent(const char* class_name, const char* event, int argc,
                            const AsValue* args);
  // Enters the object's owning context into the scope when no code runs
  // (no current context): the player's own calls are never unrestricted.
  void EnterOwnerWhenNoCodeRuns(SecurityContextScope* scope, AsObject* object);
  // Where a call for an event of the object, under the owner's context,
  // takes the player's call queue (TakesPlayerCall): the call of name with
  // the argc values on the stack as its arguments runs as a run of its own
  // that may wait aside, or waits behind its movie's run; true then (the
  // values taken). False, nothing done, otherwise.
  bool RunEventCall(AsObject* object, const char* name, int argc, SecurityContext* owner);
  // How the running code may call a function of another movie's code:
  // only where that code may access the movie (refused with the sandbox
  // line), and with the caller's rights where it reaches a movie with the
  // device's trust only through the old movies' open access. An event's
  // call with no context runs no movie's function.
  // A native or a class library's function is the player's own code: it
  // runs with its caller's rights, never with those of the movie whose
  // _global or code made the function object (the master calling a web
  // clip's loadMovie loads as the master; a web child calling the
  // master's loads as the child).
  enum class CallRights : uint8_t { kRefused, kAsMaker, kAsCaller };
  CallRights RightsToCall(AsObject* callee, bool from_event);
  static bool ActsForItsCaller(AsObject* callee);
  // The one door through which a load or request that script starts
  // (the load actions, the natives of MovieClipLoader, XML, LoadVars,
  // Sound, XMLSocket, LocalConnection and System.security) takes its
  // rights: the context of the code that asks. Never an object's or a
  // target's context; an old movie's call into its own class library
  // gives the movie's (the effective context).
  SecurityContext* RequestingContext();
  // What every request a script starts is made for (url_request.h): the
  // context RequestingContext() gives.
  RequestAsker RequestingAsker();
  // Whether code of the context has the device's trust (the host's
  // player knows; without a host none has).
  virtual bool ContextHasDeviceTrust(SecurityContext* /*context*/) { return false; }
  // Pushes the value, or null for an object the running code may not reach
  // and for a clip that is gone.
  void PushAccessible(const AsValue* value);
  // The instanceof operator (instance_of.cpp).
  bool InstanceOf(const AsValue* value, const AsValue* class_value) override;
  // ---- What the object actions ask about clips (object_action_support.cpp) ----
  bool ScrollTextFieldOf(AsObject* object, const AsValue* value) override;
  Timeline* ParentTimeline(Timeline* timeline) override;
  int PushChildNames(Timeline* clip, int swf_version) override;

  // ---- The clip, URL and device actions (clip_action_services.cpp,
  // url_actions.cpp) ----
  void CloneSprite(Timeline* target, const char* source_path, const char* name,
                   int32_t depth) override;
  void RemoveSprite(Timeline* clip) override;
  uint32_t CreationTime() override { return clock_.creation_time(); }
  bool AppendSlashPath(StringBuffer* out, Timeline* clip) override {
    return GetTargetPath(out, clip, '/');
  }
  void QueueGetURL(Timeline* target, const char* url, const char* window) override;
  void QueueGetURL2(Timeline* target, const char* url, const char* window,
                    uint8_t flags) override;
  // The target text of a load into a clip as a request carries it: a level
  // name as it is, else the slash path of the clip it names from base ("/"
  // and level roots as "_level0"); a level clears kURLTargetIsClipPath in
  // *flags. A new text of the script allocator, or null when it names
  // nothing.
  char* NormalizeLoadTarget(const char* text, Timeline* base, uint32_t* flags);
  // The level a whole text names ("_level3", "_vorla2/"), as the running
  // movie compares names; -1 for any other text.
  int32_t LevelNumber(const char* text);
  // The text rule itself (target_path_text.h), which the one above would
  // hide from the player's own code.
  static int32_t LevelNumber(const char* text, bool exact, int swf_version);

  // ---- URL requests (url_request_servicing.cpp) ----
  // Queues a copy of the request (its texts and references are the queue's
  // from now on); a queued load of the same target object is replaced from
  // SWF 8 on or when the flags ask for it. 0 without memory (the request
  // is released). A request without its asker's context (its code had
  // none in force), or the player's own fetch that names a clip or object,
  // is refused with a line that names its target.
  int QueueURLRequest(URLRequest* request);
  // The host's load of the URL (a text of the script allocator, taken) into
  // a level, as loadMovieNum queues it, for the caller's context (not
  // taken); the host itself, naming none, asks as level 0's own movie. 1
  // when queued.
  int QueueHostLoad(char* url, int32_t level, SecurityContext* caller);
  // What text fields ask of the player's movies and requests
  // (text_player_services.cpp).
  Movie* FontMovies() override;
  CharacterEntry* FindMovieCharacter(Movie* movie, uint16_t id) override;
  AsObject* MovieObject(Movie* movie) override;
  void QueueTextFieldRequest(const char* url, const char* target, bool clip_path, Timeline* source,
                             Movie* movie) override;
  CharacterEntry* FindRegisteredFont(const char* name, uint32_t style) override;
  CharacterEntry* FindFontInOtherMovies(Movie* except, const char* name, uint32_t style) override;
  Timeline* OwnClipTimeline(CharacterInstance* instance) override;
  bool ClipPropertyOf(Timeline* clip, int index, FixedNumber* out) override;
  void SetClipPropertyOf(Timeline* clip, int index, const FixedNumber& value) override;
  bool ClipTargetPath(StringBuffer* out, Timeline* clip, char separator) override;
  void RemoveImageClip(Timeline* clip) override;
  CharacterEntry* FindExportedSymbol(Timeline* timeline, const char* name) override;
  CharacterEntry* EmptySpriteOf(Movie* movie) override;
  // Takes queued requests under the per-frame limits; discard_all releases
  // them without starting them.
  void ProcessURLRequests(bool discard_all);
  // Starts one request through GetURL; 1 when it started.
  int StartURLRequest(URLRequest* request, int load_into_clip, SecurityContext* context);
  // The policy files' answer for a load into a clip.
  static void OnURLRequestPolicyDecided(SecurityRequest* check, bool allowed);
  // A check that goes unanswered lets go of the request it holds.
  static void DropURLRequestOfCheck(SecurityRequest* check);


  // ---- What loads use ----
  // The movie of an import level (a Sound object's own level when sound is
  // given), made and listed when there is none.
  Movie* GetImportLevelMovie(int32_t level, AsObject* sound);
  // The security manager's side of a loaded movie (tests may stand in for
  // the manager): a context for the URL in the sandbox asked for
  // (SandboxType) and domain mode (2 from SWF 7, else 1), one reference the
  // caller's, or null.
  virtual SecurityContext* ContextForMovieURL(const char* url, int sandbox, int domain_mode);
  // A font known by name (the font table's key: style byte and family),
  // appended to the registered fonts; false without memory.
  bool RegisterFont(const char* name, CharacterEntry* font, Movie* movie);
  void RegisterPlayerFont(const char* key, CharacterEntry* font) override;
  // A DefineEditText without outlines: its fields draw on the device-text
  // path unless the player takes device fonts from its font movies.
  void SetUsesDeviceFonts() override;
  // The font for a family and style (1 bold, 2 italic, 0x40 the text
  // engine's bit): the font movies' (without 0x40, then bold alone for bold
  // italic), the registered family, the first of the style, the first of
  // all; null without registered fonts (movie_lists.cpp).
  CharacterEntry* FindFont(const char* name, uint32_t style);
  // ---- Levels and clip load targets (level_loading.cpp) ----
  // Levels above this one need the privileged flag.
  static constexpr int32_t kMaxUnprivilegedLevel = 2130706428;
  // The movie of the level made ready to receive data (a playing level 0
  // replaced without keep resets the player first; an existing level is
  // reset unless keep); null when refused or without memory.
  Movie* LoadLevel(int32_t level, bool keep = false, bool privileged = false);
  // Level 0 closes everything; another level is unlinked and destroyed.
  void UnloadLevel(int32_t level);
  // A clip replaced by a container for a loaded movie; the new movie (its
  // root instance is the container's), or null.
  Movie* MakeClipLoadTarget(Timeline* clip);
  // Every level other than 0 and every import movie destroyed, level 0
  // reset (level_walks.cpp).
  void ReleaseLevels();

  // ---- Close, reset and shutdown (player_reset.cpp) ----
  // Empties the player's content: timers, SharedObjects, the local
  // connection, the frame timer, the levels.
  void CloseAll();
  // Everything script-side goes too; before level 0 is replaced.
  void Reset();
  // Reset, then everything the player made goes; once, before the player
  // is destroyed (the derived player calls it while it still stands).
  void Shutdown();
  // What the reset asks of the platform: cached device sounds given back
  // (soft keys: the platform's input hooks below).
  virtual void FreeDeviceSoundsOnReset() {}
  // ---- What the platform sound tells the platform ----
  // The host's buffers hold this many milliseconds of sound.
  virtual void SetSoundLatency(int32_t /*ms*/) {}
  // A sound character now holds a device sound cached by the host.
  virtual void MarkDeviceSoundsCached() {}
  // ---- What the reset and URL requests ask about URLs ----
  // Whether a URL runs script in the host ("javascript:" and the like).
  bool IsScriptURL(const char* url);
  // Whether the two URLs name the same domain (hosts compared whole with
  // keep_full_host, else reduced to their domains).
  bool URLHasSameDomain(const URL* a, const URL* b, bool keep_full_host = false);
  // The end of a policy file's load for the policy files: the requested
  // and final URL, whether it loaded, its text and the load (headers).
  void DeliverPolicyFile(const URL* requested_url, const URL* final_url, bool success,
                         const char* text, LoadRequest* request);
  // ---- Variables in URL-encoded form (url_variables.cpp) ----
  // The name=value pairs of the text as string members of the object,
  // decoded in the version (in the platform code page when code_page is
  // set, or when the text asks for it with useCodepage=true).
  void DecodeURLVariables(AsObject* target, const char* text, int swf_version, bool code_page,
                          bool from_host);
  // The same into a clip, in the code page when System.useCodepage is set.
  void DecodeURLVariables(Timeline* clip, const char* text, int swf_version);
  // The part of the movie's URL after the first "?" into its variables.
  void DecodeMovieQueryString(Movie* movie, const char* url);
  // Whether a script may send a request header of the name
  // (request_headers.cpp).
  bool IsAllowedRequestHeader(const char* name);

  // ---- getURL and the URL access checks (get_url.cpp, url_access.cpp) ----
  // Carries a request out: a print command is taken as done, an
  // "FSCommand:" goes to the platform's fscommand handler, a load into a
  // level, clip or object opens a host URL stream, anything else goes to a
  // host window. Takes *load_context (sets it to null) when the load keeps
  // it. False when nothing started.
  bool GetURL(URLRequest* request, URLLoadContext** load_context);
  // Unloads or loads the level or clip named by the target value; the new
  // load, or null.
  LoadRequest* LoadURLIntoTarget(const char* url, const AsValue* target, URLRequest* request,
                                 URLLoadContext** load_context);
  // Makes and opens the host URL stream of a load; null when none opened.
  LoadRequest* OpenURLStream(const URL* url, const AsValue* target, URLRequest* request,
                             URLLoadContext** load_context);
  // The allowScriptAccess decision for fscommands and script URLs of code
  // of the context; navigate for a request to the movie's own window.
  bool CanCallScript(SecurityContext* context, bool navigate);
  SharedObjectManager& shared_objects() override { return net_.shared_objects(); }
  // The host's shared memory of that size (the same block for every player
  // asking the same size), or null; and its return (core_host_calls.cpp).
  void* GetSharedMemory(uint32_t size) override;
  void FreeSharedMemory(void* block) override;

  // ---- Policy-file questions (policy_checks.cpp) ----
  // Submits a policy question: answered at once when no policy file is
  // needed, else handed to the policy files. The record is handed over
  // and answered through its completion.
  void RequestPolicyCheck(SecurityRequest* check);
  // The final say on a request no policy file granted: the requester's
  // domain setting. 0 when it was refused or dropped, 1 when it was
  // allowed or waits for the host's answer.
  int DecideByDomainSetting(SecurityRequest* check);

  // ---- The platform's URL stream ----
 protected:
  // A host URL stream of the platform, not yet opened; null when none.
  virtual LoadRequest* CreateURLStream() { return nullptr; }

 public:
  // ---- Services of other parts of the player called by the frame entry ----
  int ServiceEvents(uint16_t* status);
  int ProcessEvents(int from_input);
  // One step of the script collector (script_collection.cpp): starts a
  // collection when one is due, or goes on with the one in progress, until
  // it is done or the frame runs out of time (the schedule then notes where
  // to resume). Nothing happens while a script frame is active.
  void ScriptGarbageCollection();
  // What the collector asks of the platform about memory: the host's free
  // bytes and the bytes its memory counters hold (ReadMemoryFigures).
  struct MemoryFigures {
    int32_t host_free_bytes;
    uint32_t counter_bytes;
  };
  // The host's free memory in bytes, 0 when it does not say.
  int64_t HostFreeBytes() override;
  // The heap's free bytes: the host's, the pool's free chunks and never
  // carved tail, the block heap's and the buddy heap's free blocks.
  int64_t HeapFreeBytes();
  // The heap's whole size, free and in use; 0 when the host does not say.
  virtual int64_t HeapTotalBytes() { return 0; }

  // ---- What a movie's placements hold on the display (display_account.h) ----
  // Whether the movie's placements are bounded (any movie but level 0's own
  // and the font level's), with its share of the heap and all such
  // movies' together.
  bool DisplayShareOf(const Movie* movie, uint64_t* each_bytes, uint64_t* together_bytes);
  // A bounded movie's build runs as that movie's work: the heap keeps its
  // reserve from it and fails it alone, and its lines are charged to it.
  void BeginMovieBuild(const Movie* movie);
  void EndMovieBuild();
  bool in_movie_build() const { return movie_build_context_ != nullptr; }
  // Fails, each with one line naming its URL, the movies whose placements
  // were refused at their bound: a level's movie is unloaded, a movie in a
  // clip leaves its container empty and stops, and what they held goes
  // back to the heap. Waits while a run of script is unfinished.
  void FailMoviesOverDisplay();
  // Marks what the script frames hold: this, the arguments, the callee and
  // its arguments object, the activation, the registers (the frame's own
  // and those kept for a block that made a call) and the scope chains.
  // Nothing collects while a frame runs today; a collection inside a
  // script finds these reached.
  void MarkScriptFrames();
  bool PostExtendedEvent(int argc, const char* const* texts);
  // The texts old movies keep between runs, or null before their first use.
  PersistentStringTable* persistent_strings() { return identity_.texts(); }
  // Stops vibration, every sound and the stream-sound URL streams of every
  // level.
  void StopSounds();
  // Decoded bitmaps and drawing caches go when the host gave the player
  // host memory.
  void FreeCaches();
  void FireIntervals();
  void StepInputRouter(int after_events);
  // Stream sound of a level: false when it has none.
  struct StreamState {
    bool playing;
    bool held;
    int32_t frame_position;
    int32_t samples_per_block;
    uint8_t format;
    // All its data mixed: the last frame with a block of sound, which the
    // timeline passes only once that is heard (-1: not known yet).
    int32_t last_sounding_frame;
  };
  bool GetStreamState(Movie* level, StreamState* out);

 protected:
  // Each step of the three as it is taken (player_teardown.h).
  virtual void NoteTeardownStep(TeardownStep /*step*/) {}
  // What the platform player answers; the parts ask through host(), which
  // is why HostCalls is a friend. The capability words; the MIME types
  // (null past the last); a device-sound capability bit the platform sound
  // found; the fscommand handler (0 without one); the memory figures the
  // collector reads (false when the platform cannot tell: memory is then
  // never low).
  friend class HostCalls;
  virtual uint32_t MediaCapabilities() { return 0; }
  virtual uint32_t DeviceCapabilities() { return 0; }
  virtual const char* MimeTypeAt(int32_t /*index*/, int32_t* /*kind*/) { return nullptr; }
  virtual void SetSoundCapability(uint32_t /*bit*/, bool /*on*/) {}
  virtual int RunFSCommand(const char* /*command*/, const char* /*arguments*/,
                           const char* /*extra*/, const URLRequest* /*request*/) {
    return 0;
  }
  virtual bool ReadMemoryFigures(MemoryFigures* /*out*/) { return false; }
  // ---- The platform's input hooks ----
  // The platform player overrides them. PlayerInput is a friend: it asks
  // SoftKeyCount for System.capabilities.
  friend class PlayerInput;
  // Whether the platform held a text capture (which it then forgets).
  virtual bool TakeTextCapture() { return false; }
  // The field waiting for the host's text, or null.
  virtual void* TextCaptureField() { return nullptr; }
  // The host's soft-key count for System.capabilities (-1 unknown).
  virtual int32_t SoftKeyCount() { return -1; }
  // A reset gives the soft keys back to the host's.
  virtual void ResetSoftKeysOnReset() {}
  // Posts the key (16 down, 17 up, 18 press) through the input; true when
  // the posted event took the record over (it frees it then).
  virtual bool KeyTrackerInput(KeyEventData* key, int32_t type) {
    return input_.KeyTrackerInput(key, type);
  }

 private:
  // The asker of a load the player makes for a context it names: the
  // host's call, an import (its importer), a text field's link or picture
  // (the field's movie). Only these name one; every script's request takes
  // RequestingAsker().
  static RequestAsker AskerOf(SecurityContext* context);
  // Closes the sockets of XMLSocket objects the collection did not reach.
  void CloseUnreachedSockets();
  // The "_cap..." variables of a new level-0 movie, and the texts old
  // movies keep between runs.
  void SetCapabilityVariables();
  void LoadPersistentStrings();
  // Its DiscardURLRequests releases requests as the player's servicing does.
  friend class PlayerNet;
  // How ResolvePath reads a path: dots are plain in old code; the result
  // must be accessible to the running code when check_access is set.
  struct PathRules {
    bool old_code;
    bool check_access;
  };
  AsObject* ResolvePath(AsObject* start, const char* path, uint32_t flags,
                        const PathRules& rules);
  // Queues the bodies of every tag of the code (DoAction, or DoInitAction
  // without its sprite id) in tag order; false when a malformed tag stopped
  // the player.
  bool QueueTagActions(ActionQueue* actions, Movie* movie, int wanted);
  bool RunTagActions(Movie* movie, bool with_init_actions);
  // A found member's value: through its getter (called with self as this)
  // unless the getter already runs.
  bool ReadMember(AsObject* self, AsObject* holder, AsProperty* property, int version,
                  AsValue* out);
  // LookupVariable under rules read before.
  bool LookupIn(AsObject* object, AsName* name, AsValue* out, uint32_t flags, AsObject** owner,
                const Clips::LookupRules& rules);
  // LookupIn's first step, for an object of the running code's own context
  // (the caller knows it is): 1 when the object's own member was copied to
  // out, 0 when LookupIn would find nothing, -1 when LookupIn is needed.
  int ReadOwnMember(AsObject* object, AsName* name, AsValue* out, uint32_t flags,
                    const Clips::LookupRules& rules, AsProperty** member);
  // A read the scope's objects answer as they did when the hit was kept
  // (see Clips::VariableHit): the holder, with its member's value in out;
  // null when the lookup must be made.
  AsObject* ReadRemembered(const Clips::VariableHit& hit, AsObject* const* objects,
                           int count, uint64_t generation, AsName* name, uint32_t flags,
                           const Clips::LookupRules& rules, AsValue* out);
  // SetVariable's choice of the object a variable goes to, and the store.
  class VariableStore;
  // CheckObjectAccess(object, 0), answered without the call for an object
  // of the running code's own context.
  bool Reaches(AsObject* object, const Clips::LookupRules& rules);
  // The names a clip answers besides its members: _global, _parent, _root,
  // level names, child clips and clip properties. *found tells whether the
  // name was one of them; the result whether out holds its value.
  bool LookupClipMember(Timeline* clip, AsName* name, AsValue* out, bool* found);
  // Calls "__resolve" with the missing name.
  bool CallResolve(AsObject* self, AsObject* holder, AsProperty* resolve, AsName* name,
                   AsValue* out);
  // Names a timeline variable by its qualified path and enters it in the
  // variable table, for the text fields bound to it.
  void BindVariable(AsObject* object, AsProperty* property);
  // A new instance name for the clip (property 13).
  bool RenameClip(Timeline* clip, const AsValue* value);

  // ---- The collector's steps (script_collection.cpp) ----
  bool CollectionDue();
  bool CollectionMemoryIsLow();
  void LogDemandedCollection(int line);
  // Notes the phase to resume and true when the frame is over time.
  bool CollectionOverTime(int32_t resume_phase);
  // False when the walk was interrupted (the phase starts again).
  bool MarkDisplayTree();
  bool MarkLevelObjects();
  void MarkHeldValues();
  void MarkGlobalObjects();
  void FinishCollection();

  // ---- Host input ----
  void BeginHostInput();
  int32_t InputResult(bool handled);

  // The status of a frame that a script or the collector interrupted.
  uint16_t ScriptStatus() const;
  // The status of a frame that ran to its end.
  uint16_t EndStatus() const;
  // The same, without the out-of-memory test.
  uint16_t ErrorStatus() const;
  uint16_t RunFrame(int checkTiming, int advanceOnly);
  uint16_t RepaintPath();
  uint16_t AdvancePath(int checkTiming, int advanceOnly);
  // The frame clock after a frame was advanced.
  void UpdateFrameClock(uint32_t now);
  // Frames to advance: catch-up mode and stream-sound synchronisation; -1
  // when the frame is skipped.
  int32_t CatchUpFrames(uint32_t now, int32_t frames);
  int32_t SyncToStreamSound(uint32_t now, int32_t frames, bool* decided);
  // Runs the main queue at top level when the frame is left (version 6
  // and later).
  void CloseActionGuard();
  uint32_t FramePeriod() const;
  // The display list over the player's raster environment.
  void MakeDisplayList();
  // Settles the display list's changes and unites its dirty rectangle (in
  // pixels) with the pending one, which keeps the result.
  const IntRect& CollectChangedArea();

  // ---- URL requests ----
  enum RequestOutcome {
    kRequestNotStarted,
    kRequestStarted,
    kRequestHandedOver,    // a policy question owns it now
    kRequestStopServicing  // not started, and no more this frame
  };
  int ServiceOneRequest(URLRequest* request);
  // Calls the function of an "asfunction:" URL; false when not allowed.
  bool RunAsfunction(URLRequest* request);
  // Whether the code that made the request may change the timeline its
  // target names (the load or unload of a level or clip, variables loaded
  // into one); a refusal is logged.
  bool MayLoadIntoTarget(const URLRequest* request);
  // onData(undefined) for XML and LoadVars targets, onLoadError with
  // "IllegalRequest" for MovieClipLoader loads.
  void ReportRefusedRequest(URLRequest* request);
  // Frees the record; an unstarted one lets go of its target object and
  // MovieClipLoader record too.
  void ReleaseURLRequest(URLRequest* request, bool started);

  // ---- Function calls ----
  // One call: the function given, or found under name as a member of self
  // (without self, as a variable seen from timeline).
  struct CallSpec {
    AsObject* self;
    Timeline* timeline;
    AsName* name;
    const AsValue* function;
    int32_t argc;
    bool construct;
    // Under construct: a new object becomes this (else self is this).
    bool new_object;
    uint32_t lookup_flags;
    bool from_event;
    // The function given is a value its caller held for this call alone
    // (CallForValue's method): taken, not counted again.
    bool takes_function = false;
    // Where a given function was found (a getter's or setter's property),
    // else null.
    AsObject* holder = nullptr;
  };
  bool Call(const CallSpec& call);
  // The rights of a call for a value, entered into the scope before the
  // call is made (by CallForValue, and for a new clip's class): false, and
  // nothing entered, when the touching code may not call the function at
  // all (RightsToCall refuses it, with its line).
  bool EnterRightsForValue(std::optional<SecurityContextScope>* scope, const ValueCall& call,
                           AsObject* callee, AsObject* holder, bool from_event);
  // The context a call for a value runs under: that of the movie that
  // chose the function (the owner of the object that holds it: holder, else
  // this; for a watch the lesser of that and the code that set it), or the
  // running code's where that has less.
  SecurityContext* RightsForValue(const ValueCall& call, AsObject* holder);
  // Of two contexts, the one without the device's trust where only one has
  // it, else the second; no context (the player's own code) has every
  // right.
  SecurityContext* LesserRights(SecurityContext* first, SecurityContext* second);
  // The object becomes an instance of the class: its prototype is the
  // class's, and it records the class as its constructor.
  void MakeInstanceOf(AsObject* object, AsObject* klass, int version);
  // A native with the arguments on the stack; pushes its result.
  void CallNative(AsObject* function, AsObject* self, Timeline* timeline, int argc,
                  bool construct);
  // Sets up the frame of a bytecode function and queues its body, to run
  // under run_as (the function's context, or the caller's where the call
  // gets only the caller's rights); false (nothing changed) when out of
  // memory. A member function says where it was found: the object its
  // lookup began with, its name, and (when the lookup told) the prototype
  // that holds it.
  struct MemberSite {
    AsObject* start;
    AsName* name;
    AsObject* holder;
  };
  bool PushFunctionFrame(AsObject* function, AsObject* self, const MemberSite& site,
                         Timeline* timeline, int argc, bool construct, SecurityContext* run_as);
  // A super object stands for a prototype (its super target, where lookups
  // through it go) and keeps the object the call runs on as its hidden
  // "this"; a constructor's also keeps the prototype of the class whose
  // constructor runs as its hidden "prototype" (super() runs the
  // constructor that prototype names).
  static bool IsSuperObject(const AsObject* object) {
    return object && object->extra()->super_target.word != AsValue::kUndefined;
  }
  // The object behind super objects (the object itself for others).
  AsObject* InnermostThis(AsObject* object);
  // The super object of a call on self: it stands for the prototype above
  // the one that holds the running function (above self for calls that are
  // not member calls). A constructor's stands above the prototype of its
  // class: the prototype of self (a new object), or for a constructor that
  // super() runs, the prototype above the site's holder. One reference for
  // the caller, or null.
  AsObject* MakeSuperObject(AsObject* self, const MemberSite& site, bool construct);
  // The class registered for the clip's symbol (Object.registerClass)
  // under the key of the clip's context, which is current; false when none.
  bool FindRegisteredClass(Timeline* clip, AsValue* out);
  // The function objects of the "arguments" accessor, made with the player
  // (again on first use if that failed), owned by no movie.
  bool EnsureArgumentsAccessors();
  static void ArgumentsAccessorCall(AsNativeCall* call);
  // The arguments object of a call frame, made and kept on first use.
  AsObject* ArgumentsObject(ScriptFrame* frame);

  // ---- State, in construction order (the machine's state is in the base;
  // the rest is in the components) ----
  // Made first and gone last: every bitmap of every movie links into it.
  PlayerBitmaps bitmaps_;
  // Level 0 is made before the display list and goes after it.
  PlayerMovies movies_;
  // Its router is made empty, attached in the constructor's body; it goes
  // after the display list, whose instances tell it when they go.
  PlayerInput input_;
  // The clips' timelines and the running list (in the clips' part); it
  // goes after the display list, which detaches the list as it shuts down.
  Clips clips_;
  // Made empty here; its pools and rasterizer come with the raster
  // environment in the constructor's body.
  DisplayList displayList;
  // Script objects, names and values of the player.
  ObjectList* scriptObjects;
  MovieDataRefs* movieData;
  // How the frame entry goes on: timelines may advance, the next frame runs
  // the actions, the "Startup" event is owed; the player closes or goes.
  int32_t advanceEnabled;
  int32_t forceActionRun;
  uint8_t startupEventOwed;
  int32_t closing;
  int32_t destroying;
  // Shutdown ran.
  uint8_t shutDown;
  uint8_t codePageUsed;
  EngineContext* engineContext;
  // The interval timers.
  IntervalTable* intervals_;
  // Made before the parts below and gone after them, as its managers were.
  PlayerNet net_;
  // What the display list's rasterizer takes from the player.
  RasterRoutines rasterRoutines;
  RasterSquaresTable squaresTable;
  RasterEnvironment rasterEnvironment;
  volatile uint8_t renderInterrupt;
  PlayerDisplayHost displayHost;
  AsNameTable nameTable;
  HashTable* integerNames;
  BlockPool namePool;
  TextLinePool line_pool_;
  FrameClock clock_;
  FrameReport report_;
  RenderView view_;
  EventQueue events_;
  CollectorSchedule collector_;
  MovieIdentity identity_;
  PlayerSound sound_;
  LowMemoryMode low_memory_;
  GlobalObjects globals_;
  XmlRegistry xml_registry_;
  HostCalls host_{*this};
  // The parse of outside data under way: its depth, whether it turned the
  // deferral on (and so ends it), and the host's free bytes at its start.
  int32_t outside_parse_depth_ = 0;
  bool outside_parse_defers_ = false;
  bool outside_parse_short_ = false;
  int32_t outside_parse_host_free_ = -1;
  // The movie whose queued request, message or socket data the player is
  // working on (HeapWorkScope), or null.
  SecurityContext* heap_work_context_ = nullptr;
  // The bounded movie's build under way (BeginMovieBuild), and the work
  // context it stands in for.
  SecurityContext* movie_build_context_ = nullptr;
  SecurityContext* movie_build_saved_ = nullptr;

 public:
  SecurityContext* heap_work_context() const { return heap_work_context_; }
  friend class HeapWorkScope;
};

// While it lives, the player's work is done for what a movie queued: the
// heap grows for it as for that movie's code (PlatformPlayer's reserve),
// and out of memory fails that work alone. Nested scopes restore.
class HeapWorkScope {
 public:
  HeapWorkScope(CorePlayer* player, SecurityContext* context);
  ~HeapWorkScope();
  HeapWorkScope(const HeapWorkScope&) = delete;
  HeapWorkScope& operator=(const HeapWorkScope&) = delete;

 private:
  CorePlayer* player_;
  SecurityContext* saved_;
};

// The movie of a level in the list that starts at movie, or null.
Movie* FindLevelFrom(Movie* movie, int32_t level);

// Whether a URL may be loaded (mode 0 into a clip, 1 data, 2 other callers,
// 3 a host window) by code of the context; 1 when it may.
int CheckURLAccess(KnownURLSchemes* schemes, const char* url, SecurityContext* context,
                   CorePlayer* player, int mode);

// A scheme that runs script: the text before the first ':', letters and
// digits only, ends in "script" or starts with "data" or "fscommand" (in
// any case).
bool IsScriptURL(const char* url);

// The letter of the allowScriptAccess table for a caller and an origin
// sandbox and the access mode: 'Y' allows, 'D' and 'd' refuse with a
// sandbox warning, 'N' and 'X' refuse.
char ScriptAccessLetter(int caller_sandbox, int origin_sandbox, int32_t access_mode);

// Installs the core's answers about movies for the text layer
// (text_player_services.cpp); every player installs them when it is made.
void InstallCoreTextMovies();

#endif  // PLAYER_CORE_CORE_PLAYER_H_
