// The player object and its frame entry.
//
// PlayAndUpdate runs, in this order: a pending collection step, the first
// frame's preparation, the sound buffer fill, the level-0 close check, and
// then either the repaint path (events, actions, URL requests, collection,
// drawing) or the advance path (resume of a suspended script, events, the
// forced action run, LocalConnection poll, the choice of the number of
// frames, the advance of every level with intervals and actions,
// SharedObjects, URL requests, policy files, collection, bound text fields,
// input and drawing). Every return's code is kept as the last status.
//
// Time is the host's millisecond clock masked to 31 bits; differences of
// two times are taken modulo 2^31 and read as signed, so the clock may wrap.
#include "player/core/core_player.h"

#include <new>

#include "player/core/interval_table.h"
#include "player/core/net/load_request.h"
#include "player/core/sound/sound_mixer.h"
#include "player/core/net/stream_thread.h"
#include "player/display/character_instance.h"
#include "player/display/clip_event_names.h"
#include "player/display/display_list.h"
#include "player/display/raster_bitmap.h"
#include "player/runtime/port_services.h"
#include "player/script/constant_pool.h"
#include "player/script/engine_context.h"
#include "player/script/object_list.h"
#include "player/script/security_context.h"

namespace {

constexpr uint32_t kIntegerNameBuckets = 99;
constexpr size_t kNameBlockSize = 2048;
constexpr int32_t kFrameTimerArg = 400;
constexpr int kVersionSixCode = 6;

void RasterFatalError(void* player, EngineError code, int32_t /*argument*/) {
  static_cast<CorePlayer*>(player)->FatalError(code);
}

int32_t RasterActiveVersion(void* player) {
  return static_cast<CorePlayer*>(player)->GetActiveSwfVersion();
}

}  // namespace

CorePlayer::CorePlayer(EngineContext* context)
    : bitmaps_(*this),
      movies_(*this, context),
      input_(this),
      clips_(this),
      displayList(nullptr),
      scriptObjects(nullptr),
      movieData(nullptr),
      advanceEnabled(0),
      forceActionRun(0),
      startupEventOwed(0),
      closing(0),
      destroying(0),
      shutDown(0),
      codePageUsed(0),
      engineContext(context),
      intervals_(nullptr),
      net_(this, context ? context->SmallObjectAllocator() : nullptr),
      squaresTable{},
      rasterEnvironment{},
      renderInterrupt(0),
      displayHost(this),
      integerNames(nullptr),
      sound_(*this),
      xml_registry_(this) {
  InstallCoreTextMovies();
  movies().level_zero()->owner_player = this;
  movies().level_zero()->depth = 0;
  currentMovieScope = movies().level_zero();
  if (context) {
    context->SetPlayer(this, this);
    namePool.Init(&context->buddy_heap(), sizeof(AsName), kNameBlockSize, true);
    line_pool_.Init(&context->buddy_heap());
  }
  clips_.variable_bindings().set_owner(context);
  movies().level_zero()->script_object.SetPlayer(this);
  nameTable.Init(this);
  ActionQueue* queues[DisplayList::kQueueCount];
  for (int i = 0; i < DisplayList::kQueueCount; ++i) queues[i] = displayList.queue(i);
  InitScriptMachine(displayList.script_frames(), queues);
  if (Allocator* heap = HeapAllocator()) {
    // A member that cannot be had stays null; the host's creation then
    // fails (the pool's failure is noted) and the player is torn down.
    void* block = AllocatorNew(sizeof(HashTable), heap, 1);
    if (block) integerNames = new (block) HashTable(context, kIntegerNameBuckets);
    block = AllocatorNew(sizeof(IntervalTable), heap, 1);
    if (block) intervals_ = new (block) IntervalTable(context, this);
    block = AllocatorNew(sizeof(ObjectList), heap, 1);
    if (block) scriptObjects = new (block) ObjectList(context, this);
  }
  nameTable.InternCommonNames();
  net_.security_manager().Init(this);
  net_.policy_files().Init(this);
  if (context) clips_.set_default_this(AsObject::New(this, false));
  if (context) EnsureArgumentsAccessors();
  net_.load_queue().MakeStreamList(context, HeapAllocator());
  net_.image_requests().Init(this, HeapAllocator());
  if (context) context->set_bitmap_cache(bitmaps_.decoded().cache());
  MakeDisplayList();
  if (engineContext) input_.router().Attach(this);
  clock_.set_creation_time(Now());
  collector_.SetLowMemorySettings(PortAutoCollectLowMemoryK(), PortAutoCollectLowMemoryDivisor());
  collector_.set_stress(PortCollectorStress());
}

StreamThreadList* CorePlayer::StreamThreads() {
  return engineContext ? engineContext->stream_threads() : nullptr;
}

void CorePlayer::MakeDisplayList() {
  if (!engineContext) return;
  InitRasterRoutines(&rasterRoutines);
  rasterEnvironment.allocator = HeapAllocator();
  rasterEnvironment.pool_heap = &engineContext->buddy_heap();
  rasterEnvironment.routines = &rasterRoutines;
  rasterEnvironment.squares = &squaresTable;
  rasterEnvironment.bitmap_cache = engineContext->bitmap_cache();
  rasterEnvironment.player = this;
  rasterEnvironment.fatal_error = &RasterFatalError;
  rasterEnvironment.active_swf_version = &RasterActiveVersion;
  rasterEnvironment.render_interrupt = &renderInterrupt;
  displayList.Attach(&rasterEnvironment);
  displayList.set_script_player(this);
  displayList.set_character_source(this);
  displayList.set_host(&displayHost);
  displayList.set_timelines(&clips_.timelines());
  displayList.SetAbortFlag(abortScriptWord());
  movies().level_zero()->display_list = &displayList;
}

// The derived player ran Shutdown while it still stood; what is left are
// the members, destroyed in the reverse of their order.
CorePlayer::~CorePlayer() {
  net_.image_requests().ReleaseAll();
  // The context may outlive the player: its heap must not purge a cache
  // that went with it.
  if (engineContext && engineContext->bitmap_cache() == bitmaps_.decoded().cache()) {
    engineContext->set_bitmap_cache(nullptr);
  }
}

// ---- Allocators and names ----

Allocator* CorePlayer::ScriptAllocator() {
  return engineContext ? engineContext->SmallObjectAllocator() : nullptr;
}

Allocator* CorePlayer::HeapAllocator() {
  return engineContext ? &engineContext->heap_allocator() : nullptr;
}

void* CorePlayer::AllocNameRecord() { return engineContext ? namePool.Alloc() : nullptr; }

void CorePlayer::FreeNameRecord(void* record) {
  if (record) namePool.Free(record);
}

// ---- Movies and timelines for the script machine ----

int CorePlayer::TimelineRootSwfVersion(Timeline* timeline) {
  return timeline && timeline->root_movie ? timeline->root_movie->GetSwfVersion() : -1;
}

SecurityContext* CorePlayer::TimelineSecurityContext(Timeline* timeline) {
  return timeline && timeline->root_movie
             ? timeline->root_movie->script_object.security_context()
             : nullptr;
}

namespace {

// Libraries import libraries at most this deep for the search below.
constexpr int kMaxCodeLibraryDepth = 16;

bool DataHolds(const Movie* movie, const uint8_t* data) {
  const uint8_t* start = movie ? movie->data() : nullptr;
  return start && data >= start && data < start + movie->data_length;
}

struct CodeLibrarySearch {
  const uint8_t* data;
  int depth;
  Movie* found;
};

int SearchCodeLibrary(uintptr_t value, void* argument) {
  auto* search = static_cast<CodeLibrarySearch*>(argument);
  // A library that went holds nothing.
  const LibraryLink* link = reinterpret_cast<const LibraryLink*>(value);
  Movie* library = link ? link->movie : nullptr;
  if (!library) return 1;
  if (DataHolds(library, search->data)) {
    search->found = library;
  } else if (search->depth < kMaxCodeLibraryDepth) {
    CodeLibrarySearch deeper{search->data, search->depth + 1, nullptr};
    library->import_table.ForEachUntil(&SearchCodeLibrary, &deeper);
    search->found = deeper.found;
  }
  return search->found ? 0 : 1;
}

}  // namespace

Movie* CorePlayer::MovieHoldingCode(Movie* target_movie, const uint8_t* data, SecurityContext* context) {
  // The movie's own code (an event block has no data: its handler's frame
  // names its code).
  if (!data || DataHolds(target_movie, data)) return target_movie;
  CodeLibrarySearch search{data, 0, nullptr};
  target_movie->import_table.ForEachUntil(&SearchCodeLibrary, &search);
  if (search.found) return search.found;
  // Code of another context in no movie's data we know (a copy a function
  // kept): no movie of the target's.
  return context && context != target_movie->script_object.security_context() ? nullptr : target_movie;
}

bool CorePlayer::MovieScriptStopped(Movie* movie) {
  return movie && movie->TestMovieFlag(kMovieScriptStopped);
}

void CorePlayer::SetMovieScriptStopped(Movie* movie) {
  if (movie) movie->SetMovieFlag(kMovieScriptStopped, true);
}

Timeline* CorePlayer::TimelineHostMovie(Timeline* timeline) {
  return timeline ? timeline->host_movie : nullptr;
}

Movie* CorePlayer::TimelineMovie(Timeline* timeline) {
  return timeline ? timeline->root_movie : nullptr;
}

int CorePlayer::MovieSwfVersion(Movie* movie) { return movie ? movie->GetSwfVersion() : 0; }

const uint8_t* CorePlayer::MovieDataEnd(Movie* movie) {
  return movie && movie->data() ? movie->data() + movie->data_length : nullptr;
}

int CorePlayer::TimelineCharacterType(Timeline* timeline) {
  const CharacterInstance* instance = timeline ? timeline->own_instance : nullptr;
  return instance && instance->character ? instance->character->type : 0;
}

const char* CorePlayer::ClipEventName(int event) {
  return event >= 0 && event < kClipEventCount ? ::ClipEventName(event) : nullptr;
}

int CorePlayer::TimelineFramesLoaded(Timeline* timeline) {
  if (!timeline || !timeline->root_movie) return 0;
  if (!timeline->IsRootMovie()) return timeline->frame_count;
  // The movie counts complete frames from -1; all of them once it is whole.
  const Movie* movie = timeline->root_movie;
  if (movie->frames_loaded >= Movie::kAllFramesLoaded) return movie->frame_count;
  return movie->frames_loaded + 1;
}

AsObject* CorePlayer::TimelineObject(Timeline* timeline) {
  return timeline ? &timeline->script_object : nullptr;
}

int CorePlayer::TimelineCurrentFrame(Timeline* timeline) {
  return timeline ? timeline->current_frame : -1;
}

// The timeline actions move a timeline only where the running code may
// change it: a library's init actions run on its importer's timeline with
// the library's rights, and a target path may name another movie's clip.
void CorePlayer::TimelineGotoFrame(Timeline* timeline, int frame) {
  if (timeline && CanAccessTimeline(timeline, ScriptPlayer::kAccessToChange)) timeline->GotoFrame(frame);
}

void CorePlayer::TimelineStop(Timeline* timeline) {
  if (timeline && CanAccessTimeline(timeline, ScriptPlayer::kAccessToChange)) timeline->Stop();
}

int CorePlayer::TimelineFindLabeledFrame(Timeline* timeline, const char* label) {
  return timeline ? timeline->FindLabeledFrame(label, 0) : -1;
}

bool CorePlayer::TimelineTags(Timeline* timeline, const uint8_t** tags,
                              const uint8_t** movie_start, int32_t* loaded, Movie** movie) {
  Movie* root = timeline ? timeline->root_movie : nullptr;
  if (!root || !root->data() || !timeline->reader.data()) return false;
  *tags = timeline->reader.data() + timeline->first_tag_position;
  *movie_start = root->data();
  *loaded = static_cast<int32_t>(root->data() + root->data_length - *tags);
  *movie = root;
  return true;
}

ConstantPool* CorePlayer::FindCachedConstantPool(Movie* movie, const uint8_t* record) {
  uintptr_t value = 0;
  if (!movie || !movie->constant_pools.Find(reinterpret_cast<uintptr_t>(record), &value)) {
    return nullptr;
  }
  ConstantPool* pool = reinterpret_cast<ConstantPool*>(value);
  pool->AddRef();
  return pool;
}

void CorePlayer::CacheConstantPool(Movie* movie, const uint8_t* record, ConstantPool* pool) {
  if (!movie || !pool) return;
  // The cache holds one reference of every pool it keeps.
  if (movie->constant_pools.Set(reinterpret_cast<uintptr_t>(record),
                                reinterpret_cast<uintptr_t>(pool))) {
    pool->AddRef();
  }
}

// ---- Errors ----

void CorePlayer::ReportError(EngineError code) {
  if (report_.ApplyErrorPolicy(code)) SetStopping(1);
}

void CorePlayer::SetScriptLimits(Movie* movie, int32_t max_recursion, int32_t timeout_ms) {
  if (!movie) return;
  if (movie->IsLevelZero()) {
    if (max_recursion >= 0) maxRecursion = max_recursion;
    if (timeout_ms >= 0) clock_.set_script_timeout_ms(timeout_ms);
    return;
  }
  // A loaded movie's tag (a child's, a library's) bounds its own code, and
  // lowers what the player allows at most.
  if (max_recursion >= 0) movie->own_max_recursion = max_recursion;
  if (timeout_ms >= 0) movie->own_timeout_ms = timeout_ms;
  NoteOwnScriptLimits(max_recursion, timeout_ms);
}

int32_t CorePlayer::OwnRecursionLimit(Movie* movie) {
  return movie->IsLevelZero() ? -1 : movie->own_max_recursion;
}

bool CorePlayer::ChargeOwnScriptTime(Movie* movie, uint32_t run, uint32_t ms) {
  if (movie->own_timeout_ms < 0 || movie->IsLevelZero()) return false;
  if (movie->own_time_run != run) {
    movie->own_time_run = run;
    movie->own_time_ms = 0;
  }
  movie->own_time_ms += ms;
  const int32_t player_limit = clock_.script_timeout_ms();
  const int32_t limit = movie->own_timeout_ms < player_limit ? movie->own_timeout_ms : player_limit;
  return movie->own_time_ms > static_cast<uint32_t>(limit);
}

void CorePlayer::FatalError(EngineError code) {
  ReportError(code);
  SetStopping(1);
}

void CorePlayer::InitBaseURL() {
  net_.load_queue().ClearBaseURLOverride(ScriptAllocator());
}

// ---- Timing ----

// Asked inside long loops and at every comparison of a sort: the cheap
// clock, which reads the host's at most every 5 ms.
bool CorePlayer::IsFrameOverTime() {
  const uint32_t elapsed = CheapFrameElapsedMs();
  if (elapsed > time_limits().frame_ms && !noSuspend && !timeChecksOff) return true;
  // A movie without device trust has its share of the frame, in natives
  // too.
  return OverScriptAllowance(elapsed);
}

int CorePlayer::CheckCallTimeout(AsObject* object) {
  // The class library's run is timed by none of the script limits.
  if (timeChecksOff || noSuspend) return 0;
  // Checked at every call: the cheap clock, as the sort's comparisons.
  const uint32_t elapsed = CheapFrameElapsedMs();
  if (runDepth == 1 && tagDepth == 0) {
    if (systemInterrupt()) return 1;
    const bool bytecode = object && object->GetBytecodeFunction();
    return !bytecode && elapsed > time_limits().top_level_call_ms ? 1 : 0;
  }
  if (elapsed > time_limits().nested_call_ms) {
    ReportScriptStuck();
    return 1;
  }
  return 0;
}

uint32_t CorePlayer::FramePeriod() const {
  return movies().level_zero()->frame_interval > 0
             ? static_cast<uint32_t>(movies().level_zero()->frame_interval)
             : 1;
}

void CorePlayer::EnsureFrameTimer() {
  if (clock_.timer_started() || !rootMovieLoaded) return;
  clock_.set_timer_started(true);
  clock_.Clear();
  StartFrameTimer(static_cast<int32_t>(FramePeriod()), kFrameTimerArg);
  clock_.RestartAt(Now());
}

void CorePlayer::UpdateFrameClock(uint32_t now) {
  if (clock_.Advance(now, FramePeriod())) {
    report_.MarkWork(kWorkLate);
  } else {
    report_.ClearWork(kWorkLate);
  }
  clock_.CountPlayedFrame();
  // Bitmaps used since this frame count as recently used.
  if (engineContext && engineContext->bitmap_cache()) engineContext->bitmap_cache()->AdvanceFrame();
}

// ---- Levels ----

void CorePlayer::SetVersionVariable(Timeline* timeline) {
  if (timeline) timeline->script_object.SetStringProperty("$version", kVersionText, 0);
}

void CorePlayer::ForgetTimeline(Timeline* timeline) {
  movies_.level_list().Forget(timeline);
}

void CorePlayer::PrepareFirstFrame() {
  if (!movies_.movie_set() || !movies_.first_frame_pending()) return;
  SetCapabilityVariables();
  movies_.set_first_frame_pending(false);
  const bool saved_close = net_.load_queue().close_pending();
  net_.load_queue().set_close_pending(true);
  movies_.ShowLevelZeroFirstFrame();
  movies().level_zero()->clip_actions.Fire(kClipFlagLoad, 0, 0, false, nullptr);
  net_.load_queue().set_close_pending(saved_close);
  if (engineContext && (engineContext->creation_flags() & kCreateForceFirstActions)) {
    forceActionRun = 1;
  }
  view_.set_redraw_requested(true);
  clock_.StartAt(Now(), FramePeriod());
  if (CurrentMovieVersion() <= kVersionSixCode) host().RegisterForAllEvents();
}

// ---- Status codes ----

uint16_t CorePlayer::ScriptStatus() const {
  return systemInterrupt() ? report_.InterruptStatus() : report_.TimeoutStatus();
}

uint16_t CorePlayer::EndStatus() const { return report_.EndStatus(view_.frame_buffer_updated()); }

uint16_t CorePlayer::ErrorStatus() const {
  return FrameReport::ErrorStatus(view_.frame_buffer_updated());
}

// ---- The frame entry ----

uint16_t CorePlayer::PlayAndUpdate(int checkTiming, int advanceOnly) {
  const uint16_t status = RunFrame(checkTiming, advanceOnly);
  // A movie its placements' bound refused fails now, the tree quiet.
  FailMoviesOverDisplay();
  EndFrameTimes();
  report_.set_last_status(status);
  // What a step leaves with every run finished is whole: a close saves
  // it even when a later run is cut.
  if (!HasUnfinishedRun()) shared_objects().NoteWholeStep();
  return status;
}

uint16_t CorePlayer::RunFrame(int checkTiming, int advanceOnly) {
  clock_.set_frame_skipped(false);
  if (stopping()) return report_.last_status();
  if (systemInterrupt()) return report_.InterruptStatus();

  uint32_t now = Now();
  report_.StartFrame();
  FinishScriptStopOutsideRuns();
  frameStartTime = now;
  StartScriptBudget(FramePeriod());
  if (!HasScriptFrame()) advanceEnabled = 1;
  collector_.StartFrame();
  if (collector_.in_progress()) {
    ScriptGarbageCollection();
    if (collector_.in_progress()) {
      if (collector_.stuck()) {
        ReportScriptStuck();
        return EI_ActionScriptInterruptedByTimeoutWithError;
      }
      return EI_ActionScriptInterruptedByTimeout;
    }
  }

  if (view_.paused() && !view_.view_changed()) return report_.last_status();

  if (movies_.first_frame_pending()) {
    SetVersionVariable(movies().level_zero());
    const uint32_t flags = engineContext ? engineContext->creation_flags() : 0;
    if ((flags & kCreateExtendedClient) && (flags & kCreatePersistentStrings) &&
        CurrentMovieVersion() <= kVersionSixCode) {
      LoadPersistentStrings();
    }
    scriptStartTime = Now();
    PrepareFirstFrame();
    if (HasScriptFrame()) {
      if (systemInterrupt()) return report_.InterruptStatus();
      return EI_ActionScriptInterruptedByTimeout;
    }
    if (report_.error_this_frame() && stopping()) return EI_FrameBufferNotUpdatedWithError;
    if ((flags & kCreateExtendedClient) && (flags & kCreateStartupEvent)) startupEventOwed = 1;
    const int32_t live = scriptObjects ? scriptObjects->count() : 0;
    collector_.SetBaseline(Now(), live);
  }

  sound_.FillSoundBuffers();
  if (stopping()) return EI_FrameBufferNotUpdatedWithError;

  if (net_.load_queue().close_pending()) {
    bool error = false;
    switch (net_.load_queue().load_state()) {
      case kLoadComplete:
        if (!rootMovieLoaded) ProcessEvents(0);
        net_.load_queue().set_load_state(kLoadNone);
        net_.load_queue().set_close_pending(false);
        advanceEnabled = 0;
        error = movies().level_zero()->current_frame < 0;
        break;
      case kLoadStreamOpened:
        break;
      case kLoadReplacing:
        if (!rootMovieLoaded) ProcessEvents(0);
        advanceEnabled = 0;
        break;
      default:
        error = true;
        break;
    }
    if (error) {
      GetPlatformPlayer()->ReportError(EI_RootMovieUnloadedError);
      return EI_FrameBufferNotUpdatedWithError;
    }
  }

  if (!abortScript() && HasScriptFrame()) advanceEnabled = 0;
  if (!rootMovieLoaded) return report_.last_status();

  if (advanceOnly) return AdvancePath(checkTiming, advanceOnly);
  if (view_.paused() && view_.view_changed()) return RepaintPath();
  if (!view_.redraw_requested()) return AdvancePath(checkTiming, advanceOnly);
  if (HasScriptFrame()) return AdvancePath(checkTiming, advanceOnly);
  if (!view_.paused()) return RepaintPath();
  return report_.last_status();
}

uint16_t CorePlayer::RepaintPath() {
  if (view_.redraw_requested()) {
    uint16_t status = EI_FrameBufferNotUpdated;
    if (!ServiceEvents(&status)) return status;
    view_.set_redraw_requested(false);
    if (!RunActionQueue(1, 0)) return ScriptStatus();
    net_.ServiceURLRequests();
    ScriptGarbageCollection();
    if (collector_.in_progress()) return EI_ActionScriptInterruptedByTimeout;
  }
  clock_.CountPlayedFrame();
  StepInputRouter(0);
  if (!stopping()) Render();
  if (startupEventOwed) {
    startupEventOwed = 0;
    const char* const startup[] = {"Startup"};
    PostExtendedEvent(1, startup);
  }
  // The drawing is reported once: a later frame that draws nothing must not
  // report it again.
  uint16_t status = view_.frame_buffer_updated() ? EI_FrameBufferUpdated : EI_FrameBufferNotUpdated;
  if (report_.error_this_frame()) status = ErrorStatus();
  if (!report_.error_this_frame()) advanceEnabled = 1;
  view_.set_frame_buffer_updated(false);
  return status;
}

void CorePlayer::CloseActionGuard() {
  if (CurrentMovieVersion() > 5 && !abortScript()) RunActionQueue(0, 0);
}

uint16_t CorePlayer::AdvancePath(int checkTiming, int advanceOnly) {
  // Resume a suspended script first. A run that leaves the same frame on
  // top without progress ends the loop, so no frame can spin here.
  while (HasScriptFrame() && !abortScript()) {
    const ScriptFrame* before = TopFrame();
    if (!RunActionQueue(1, 0)) return ScriptStatus();
    CompletePendingCall();
    if (HasScriptFrame() && TopFrame() == before) break;
  }

  bool forced = false;
  if (movies_.level_list().restart_pending()) {
    movies_.RestartLevels();
    movies_.level_list().set_restart_pending(false);
    advanceEnabled = 0;
    checkTiming = 0;
    forced = true;
  }

  uint16_t status = EI_FrameBufferNotUpdated;
  if (!ServiceEvents(&status) && !abortScript()) return status;

  if (forced || (HasScriptFrame() && !abortScript()) || forceActionRun) {
    if (!RunActionQueue(0, 1)) {
      forceActionRun = 0;
      return ScriptStatus();
    }
  }
  forceActionRun = 0;

  const uint32_t now = Now();
  int32_t frames = advanceEnabled && !view_.paused() ? 1 : 0;

  // From here until the frame count is settled, every way out runs the
  // main queue at top level (version 6 and later).
  struct ActionGuard {
    CorePlayer* player;
    bool open = true;
    void Close() {
      if (open) player->CloseActionGuard();
      open = false;
    }
    ~ActionGuard() { Close(); }
  } guard{this};

  if (net_.local_connection()) net_.PollLocalConnection();

  if (clock_.catch_up_mode()) {
    frames = CatchUpFrames(now, frames);
    if (frames < 0) {
      clock_.set_frame_skipped(true);
      return report_.last_status();
    }
  }

  bool decided = false;
  frames = SyncToStreamSound(now, frames, &decided);
  if (decided && frames < 1) {
    // A sound heard out hears of it now, not at the next frame.
    sound_.DeliverFinishedSounds();
    clock_.set_frame_skipped(true);
    return EI_FrameBufferNotUpdated;
  }
  // A step that fell far behind catches up over several steps.
  const int32_t most = PortMaxFramesPerStep();
  if (most > 0 && frames > most) frames = most;

  if (checkTiming && !decided && clock_.IsBeforeDue(now)) {
    sound_.DeliverFinishedSounds();
    clock_.set_frame_skipped(true);
    return EndStatus();
  }

  guard.Close();
  net_.load_queue().ClearFrameCounters();
  if (scriptSuspended) return report_.TimeoutStatus();

  UpdateFrameClock(now);

  while (advanceEnabled && frames > 0) {
    for (Movie* level = movies().level_zero(); level; level = level->next_movie) {
      if (level->GetSoundStreamLoader()) sound_.StepStreamLoader(level);
      if (sound_.LevelMayAdvance(level)) movies_.AdvanceLevel(level);
      if (stopping()) return ErrorStatus();
    }
    sound_.StepSoundLoadMovies();
    FireIntervals();
    if (HasScriptFrame() && !abortScript()) return ScriptStatus();
    sound_.DeliverFinishedSounds();
    clips_.AppendDeferredQueue();
    if (!abortScript() && (!RunActionQueue(1, 0) || HasScriptFrame())) return ScriptStatus();
    if (movies_.level_list().load_init_pending()) net_.BroadcastLoadInit();
    --frames;
  }
  // The runs of movies without device trust set aside for their share go
  // on after the frame's other script, with what is left of the share.
  if (HasParkedRuns() && !abortScript() && !ResumeParkedRuns()) return ScriptStatus();
  EndScriptPhase();

  net_.FlushSharedObjects(2);
  net_.ServiceURLRequests();
  net_.StepPolicyFiles();
  ScriptGarbageCollection();
  if (collector_.in_progress()) return EI_ActionScriptInterruptedByTimeout;

  if (!stopping()) FlushChangedVariables();

  advanceEnabled = 1;
  if (!advanceOnly) {
    StepInputRouter(0);
    if (!stopping()) {
      Render();
      view_.set_redraw_requested(false);
    }
  }
  const uint16_t end = EndStatus();
  view_.set_frame_buffer_updated(false);
  return end;
}

int32_t CorePlayer::CatchUpFrames(uint32_t now, int32_t frames) {
  frames = 1;
  const int64_t period = FramePeriod();
  for (Movie* level = movies().level_zero(); level; level = level->next_movie) {
    int32_t start_frame = 0;
    uint32_t start_time = 0;
    if (!level->TestFlag(kTimelinePlaying) || !level->TestFlag(kTimelineDeviceSound) ||
        level->current_frame <= 0 ||
        !PlayerMovies::CatchUpClock(level, &start_frame, &start_time)) {
      continue;
    }
    int64_t f =
        int64_t{start_frame} - level->current_frame + FrameClock::Diff(now, start_time) / period;
    // The movie's count is a marker once it is whole: its loaded frames
    // are what the level may reach, the last of them at most.
    const int64_t most = int64_t{TimelineFramesLoaded(level)} - 1 - level->current_frame;
    if (f > most) f = most;
    frames = static_cast<int32_t>(f);
  }
  return frames;
}

int32_t CorePlayer::SyncToStreamSound(uint32_t now, int32_t frames, bool* decided) {
  *decided = false;
  movies_.level_list().set_synced_level(nullptr);
  // A stream heard out by now lets its timeline on in this step: its
  // sound paced the frames, and the one after its last block is due as
  // its last sample is heard, not at the clock's next frame.
  sound_.CompleteHeardSounds();
  for (Movie* level = movies().level_zero(); level; level = level->next_movie) {
    SoundChannel* c = level->stream_channel;
    if (!c || !c->heard_out) continue;
    c->heard_out = 0;
    if (frames <= 0) continue;
    // To the frame after its last block of sound, as the stream paced it
    // (a timeline already past it goes on by the clock).
    const int32_t last = c->LastSoundingBlock();
    const int32_t f = last >= 0 ? last + 1 - level->current_frame : 1;
    if (f < 1) continue;
    *decided = true;
    return f;
  }
  if (!sound_.SoundMixerActive() || view_.paused()) return frames;
  const int64_t period = FramePeriod();
  for (Movie* level = movies().level_zero(); level; level = level->next_movie) {
    StreamState s;
    if (!GetStreamState(level, &s) || !s.playing || s.held ||
        level->TestFlag(kTimelineRootStream)) {
      continue;
    }
    int64_t f = int64_t{s.frame_position} - level->current_frame;
    int64_t average = 0;
    if (CurrentMovieVersion() > 5 && clock_.RecordLateness(now, &average)) {
      const int rate_index = (s.format >> 2) & 3;
      const int64_t block_ms = (int64_t{s.samples_per_block} << (3 - rate_index)) * 10 / 441;
      // A block too short to measure gives no correction.
      if (block_ms > 0) f += (period + period / 2 + average) / block_ms;
    }
    // Past its last block of sound only once that is heard (above).
    if (s.last_sounding_frame >= level->current_frame && level->current_frame + f > s.last_sounding_frame) {
      f = s.last_sounding_frame - level->current_frame;
    }
    *decided = true;
    movies_.level_list().set_synced_level(level);
    return static_cast<int32_t>(f);
  }
  return frames;
}


