// The script machine of a player: the operand stack, the interpreter loop
// with its limits, suspension and unwinding, and the conversions of script
// values. CorePlayer derives from it and supplies, through the virtual
// operations below, what the machine needs of the rest of the player
// (movies and timelines, the global object, calls of script functions,
// target paths, the host's error policy).
//
// Calls of functions defined in bytecode never recurse on the native stack:
// a call pushes a ScriptFrame and the running loop carries on with it; when
// the frame's queue is done the frame is popped and the calling block goes
// on after the call action. Only natives and event handlers that the engine
// calls from native code nest the loop (RunActionQueue with mode 1), which
// runDepth counts and limits.
//
// Invariants between actions: the frame stack's top frame is the frame whose
// block runs; the block's reader position lies inside its limits; every
// value the machine holds (registers, temporaries, pending exceptions,
// saved registers) owns its references.
#ifndef PLAYER_SCRIPT_SCRIPT_MACHINE_H_
#define PLAYER_SCRIPT_SCRIPT_MACHINE_H_

#include <cstdint>

#include "player/runtime/engine_error_report.h"
#include "player/runtime/fixed_matrix.h"
#include "player/runtime/fixed_number.h"
#include "player/runtime/int_rect.h"
#include "player/runtime/point_math.h"
#include "player/runtime/string_buffer.h"
#include "player/script/action_queue.h"
#include "player/script/as_value.h"
#include "player/script/frame_clock.h"
#include "player/script/operand_stack.h"
#include "player/script/pending_exceptions.h"
#include "player/script/script_player.h"
#include "player/script/script_time_ledger.h"
#include "player/script/shared_string.h"
#include "player/script/swf_reader.h"
#include "player/script/value_conversion.h"

enum class CommonName : uint8_t;
class AsName;
class AsObject;
class DecodedCode;
class Movie;
class SecurityContext;
class StringBuffer;
class SwfDataOwner;
class Timeline;
struct HeldInput;
struct PlayerCall;
struct ActionRun;
struct FSCommand2Call;
struct ConstantPool;

class ScriptMachine : public ScriptPlayer, public EngineErrorReporter {
 public:
  // Limits.
  static constexpr int kMaxRunDepth = 255;
  static constexpr int kDefaultMaxRecursion = 256;
  // Calls run nested from their callers' loops at most at once.
  static constexpr int kMaxNestedCalls = 24;
  static constexpr int kMaxFrameDepth = 256;
  static constexpr int kActionsPerTimeCheck = 250;
  static constexpr uint32_t kSuspendAfterMs = 10000;
  static constexpr uint32_t kStuckAfterMs = 20000;
  static constexpr int kMaxPendingRuns = 200;
  // Calls the player makes for a movie's events that may wait behind a
  // run of the movie set aside; more are refused, with a line.
  static constexpr int kMaxHeldCalls = 64;
  // A movie without device trust shares each frame with the others. The
  // code of such movies (and what it calls) has, in a frame, what level 0's
  // frame interval leaves after the frame's other work (at least a quarter
  // of the interval, at most kMostScriptBudgetMs), split evenly between the
  // sites that have work waiting; it is charged by site (ScriptTimeLedger)
  // for the time its own code runs, and a run past its site's part waits
  // aside to the next frame. A site whose code has run kScriptAllowanceMs
  // of its own time without a frame that began with none of its runs
  // waiting is stopped, the movie whose code runs then first; so is a
  // movie whose code ran kUnyieldingRunMs in a run that could not wait
  // aside (a native's callback, a nested run), and a native such code runs
  // gives up there. Trusted code keeps the limits above.
  static constexpr uint32_t kMostScriptBudgetMs = 1000;
  static constexpr uint32_t kScriptAllowanceMs = 5000;
  static constexpr uint32_t kUnyieldingRunMs = 1000;
  // How often a long run feeds the sound device: far below any device's
  // buffer, and a few system calls each time.
  static constexpr uint32_t kSoundFeedMs = 5;
  // The times a frame's script may run before it yields, is reported stuck
  // or a call stops it. The constants above and the frame clock's hold
  // unless a test host shortens them (a fuzz target ends hostile loops fast).
  struct TimeLimits {
    uint32_t suspend_after_ms = kSuspendAfterMs;
    uint32_t stuck_after_ms = kStuckAfterMs;
    uint32_t frame_ms = FrameClock::kFrameTimeLimitMs;
    uint32_t top_level_call_ms = FrameClock::kTopLevelCallLimitMs;
    uint32_t nested_call_ms = FrameClock::kNestedCallLimitMs;
  };
  static constexpr int kRegisterCount = 4;
  static constexpr int kTemporaryCount = 6;
  static_assert(kRegisterCount == ScriptFrame::kRunRegisters,
                "frames keep the run's registers across calls");
  // The four action queues, in the order of their priority.
  enum QueueIndex { kInitQueue = 0, kConstructQueue = 1, kMainQueue = 2, kDeferredQueue = 3 };
  static_assert(kMainQueue < ParkedRun::kHeldQueues && kRegisterCount == ParkedRun::kRegisters,
                "a run set aside holds its queues' blocks by their index, and its registers");
  // unwindState values.
  enum UnwindState { kUnwindNone = 0, kUnwindThrow = 1, kUnwindReturn = 2 };

  // The movie whose code runs, set for a scope and restored on leaving.
  class CurrentMovieScope {
   public:
    CurrentMovieScope() {}
    CurrentMovieScope(ScriptMachine* machine, Movie* movie) { Enter(machine, movie); }
    ~CurrentMovieScope() { Leave(); }
    CurrentMovieScope(const CurrentMovieScope&) = delete;
    CurrentMovieScope& operator=(const CurrentMovieScope&) = delete;
    void Init() { active_ = false; }
    void Enter(ScriptMachine* machine, Movie* movie);
    void EnterOnce(ScriptMachine* machine, Movie* movie) {
      if (!active_) Enter(machine, movie);
    }
    void Leave();

   private:
    ScriptMachine* machine_ = nullptr;
    Movie* saved_ = nullptr;
    bool active_ = false;
  };

  // A script frame of a movie's SWF version over whatever runs, for engine
  // work done on the movie's behalf outside its code (a bound text field
  // reading its variable): lookups and conversions follow that version
  // while it stands, below SWF 5 the old-code rules. Leaving pops it and
  // anything a nested run left above it. Nothing is pushed without memory.
  class VersionFrameScope {
   public:
    // A version of 0 or less keeps the running code's version.
    VersionFrameScope(ScriptMachine* machine, int swf_version);
    ~VersionFrameScope();
    VersionFrameScope(const VersionFrameScope&) = delete;
    VersionFrameScope& operator=(const VersionFrameScope&) = delete;
    bool pushed() const { return pushed_; }

   private:
    ScriptMachine* machine_;
    int32_t depth_ = 0;
    bool pushed_ = false;
  };

  ScriptMachine() {}
  ScriptMachine(const ScriptMachine&) = delete;
  ScriptMachine& operator=(const ScriptMachine&) = delete;

  // Binds the machine to the player's frame stack and four queues (held by
  // its display list) and sets up the operand stack. Call once, after the
  // allocators exist.
  void InitScriptMachine(ScriptFrameStack* frames, ActionQueue* queues[4]);
  // Drops the operand stack, pending exceptions and saved registers.
  void DestroyScriptMachine();
  // A kind-0 frame (not owning its queue) pushed over queue, or null when it
  // cannot be had.
  ScriptFrame* PushQueueFrame(ActionQueue* queue);

  // ---- Running script ----
  // The entry for every caller. Mode 0 runs only when no run is active,
  // mode 1 also nested; force runs before the root movie has started.
  // 1 when the run finished or had nothing to do, 0 when it was suspended
  // or aborted.
  int RunActionQueue(int mode, int force);
  int ExecuteActions(int mode, int force);
  // A function frame a call pushed while no script can run (outside a
  // frame, before the root movie counts as loaded) would stay behind, run
  // later in another context, and its caller would take a result it never
  // left: it goes, and the call leaves undefined. 1, as a run with nothing
  // to do.
  int DiscardUnrunCall();
  void SuspendActions(AsValue* registers, ScriptFrame* stop_frame, int exit_flag);
  // The frames of a run (above stop_frame) whose blocks left their
  // registers in the run keep a copy of them: the run's registers go.
  void KeepRunRegisters(const AsValue* registers, ScriptFrame* stop_frame);
  void ResumeActions(AsValue* registers, int* exit_flag);
  int CheckStuckRuns();
  bool PushPriorityFrames() {
    if (!queues_[kInitQueue]->head() && !queues_[kConstructQueue]->head()) return false;
    return PushWaitingPriorityFrames();
  }
  bool PushWaitingPriorityFrames();
  // A stack overflow and a stuck script stop all script and tell the host,
  // whose error policy may end the player; where the code of a movie without
  // device trust runs (or called what reached the limit), only that movie's
  // script stops, for good, and the player plays on.
  void ReportStackOverflow();
  void ReportScriptStuck();
  // Corrupt action data (a record, branch or count the code cannot hold):
  // when the code that runs now is of a movie without device trust, that
  // movie's script alone stops, for good; other code stops the player.
  void ReportCorruptCode();
  // Why a script was stopped for good.
  enum class StopReason {
    kStackOverflow,
    kStuck,
    kOverBudget,
    kUnyielding,
    kCorruptCode,
    // Past a limit its own movie's ScriptLimits tag sets (see below).
    kOwnDepthLimit,
    kOwnTimeOut,
  };
  // ---- A movie's own limits ----
  // A movie other than level 0's (whose tag sets maxRecursion and the
  // player's time-out) holds only its own code to its ScriptLimits tag: a
  // call its code makes at that depth of the frame stack or of nested runs,
  // or a run in which its code has taken that long (its own time, waits
  // aside left out), stops that movie's script alone, whatever its trust.
  // The tag lowers the player's limits for that code at most, and never
  // bounds another movie's code. The player tells the machine of such a
  // tag (the limits, -1 for none), so that code goes on at full speed until
  // one is there.
  void NoteOwnScriptLimits(int32_t max_recursion, int32_t timeout_ms) {
    if (max_recursion >= 0 && max_recursion < leastOwnDepth_) leastOwnDepth_ = max_recursion;
    if (timeout_ms >= 0) ownTimeOuts_ = true;
  }
  // Whether a call the running code makes now is past the depth its own
  // movie allows it: the movie's script stops then (true), and the call is
  // not made.
  bool PastOwnDepthLimit() {
    return (frames_->depth() >= leastOwnDepth_ || runDepth >= leastOwnDepth_) && StopPastOwnDepth();
  }
  // An allocation failed while code of the context ran: the run ends as a
  // stuck one does, but script goes on afterwards. Only the blocks of that
  // context and those the run left half done are dropped; the queues stay
  // open.
  void StopScriptForMemory(SecurityContext* context);
  // A stop (for memory, or of a movie's script for good) ends the run;
  // meanwhile every request the run makes of the heap fails at once.
  bool script_stopping() const { return scriptStop_; }
  // A stop whose run ended by another way than the loop's own end must not
  // keep all script stopped: with no run left, its frames go and script
  // runs again.
  void FinishScriptStopOutsideRuns() {
    if (!scriptStop_ || runDepth != 0) return;
    frames_->PopAllFrames();
    EndScriptStop();
  }
  // As a frame starts: the share of it such movies' code has comes from
  // level 0's frame interval.
  void StartScriptBudget(uint32_t frame_interval_ms);
  // The frame's script is over (after the runs set aside went on), and the
  // frame is over: what the frame did after its script is left out of the
  // next frames' shares.
  void EndScriptPhase() {
    scriptPhaseEndMs_ = FrameElapsedMs();
    lastShareMs_ = ScriptShareMs(scriptPhaseEndMs_);
  }
  void EndFrameTimes();
  // A player beside the master (a slave) shares the master's frame: the
  // host tells it, before each step, the master's interval and the time
  // until the master's next step is due; such code's share of the step ends
  // there (see ScriptShareMs). An interval of 0: the master, or alone.
  void SetSharedFrame(uint32_t master_interval_ms, int32_t master_due_in_ms) {
    masterIntervalMs_ = master_interval_ms;
    masterDueInMs_ = master_due_in_ms;
  }
  // The share of the frame such code has now (elapsed: the frame's time).
  uint32_t ScriptShareMs(uint32_t elapsed_ms) const;
  // A top-level run of such a movie that is suspended for its share is set
  // aside (ParkedRun) when its frames hold only its own blocks of the
  // queues: the run returns as finished, and the other movies' blocks,
  // timelines and timers go on in every frame while that movie's wait
  // behind it. Once a frame, with no run on the stack, each run set aside
  // goes on with what is left of the share, the least served site first; false when
  // one was suspended otherwise (it stays on the stack, to go on first in
  // the next frame). Trusted code is suspended as before, and goes on first.
  bool ResumeParkedRuns();
  bool HasParkedRuns() const { return frames_->parked() != nullptr; }

  // ---- Calls the player makes for a movie's events ----
  // Whether a call for an event of an object of the owner's movie (a
  // handler, a listener, a timer, a callback, a message) takes the way
  // below: the owner is a movie without device trust, and no run is going
  // or suspended, so the call can be a run of its own.
  bool TakesPlayerCall(SecurityContext* owner);
  // Runs the call (taken; see TakesPlayerCall) as a run of its own, from a
  // block of the call queue, under the owner's context: past its share it
  // waits aside as a frame's run does. While a run of the owner's waits
  // aside, the call waits behind it instead, in its order.
  void RunPlayerCall(PlayerCall* call, SecurityContext* owner);
  // The input of the event of the innermost running block that waited
  // behind a run, or null when the player's input of now is in force (no
  // such block runs, or it was kept without memory).
  HeldInput* HeldInputInForce() const;
  const ActionQueue& call_queue() const { return callQueue_; }
  // Every run set aside ends, its blocks dropped (all script stops, or the
  // player is reset).
  void DropParkedRuns();
  // Whether such a movie's code runs now (its own, or what it called), is
  // past its share (elapsed: the frame's time so far) and has run past its
  // allowance or kUnyieldingRunMs: the movie is stopped then (true), and
  // the native that asks gives up. Natives ask at every comparison of a
  // sort: a look at most once a millisecond.
  bool OverScriptAllowance(uint32_t elapsed_ms) {
    return elapsed_ms >= budgetNextLook_ && LookAtRunningCode(elapsed_ms) && AllowanceSpent() &&
           StopPastAllowance();
  }
  // The ledger of script time this player draws on from now: the one the
  // host shares between its players, instead of one of its own. Its runs
  // set aside keep their waits across the change.
  void ShareScriptTime(ScriptTimeLedger* ledger);
  bool CheckScriptTimeLimit(uint32_t elapsed_ms);
  bool FrameTimeExceeded(uint32_t elapsed_ms);
  // The time the frame has run: read from the host's clock, or from the
  // cheap clock (checks made very often: each slice of actions, each
  // comparison of a sort).
  uint32_t FrameElapsedMs() const;
  uint32_t CheapFrameElapsedMs() const;
  const TimeLimits& time_limits() const { return timeLimits_; }
  void set_time_limits(const TimeLimits& limits) { timeLimits_ = limits; }
  void DiscardUncaughtException();
  // Sets stopping and reports the code.
  virtual void FatalError(EngineError code);

  // ---- Operand stack ----
  bool GrowValueStack() { return operandStack.Grow(); }
  void PushValue(AsValue* value) { operandStack.Push(value); }
  void PushCopy(const AsValue* value) { operandStack.PushCopy(value); }
  void PushNumber(const FixedNumber& number) { operandStack.PushNumber(number); }
  bool PopValue(AsValue* out) { return operandStack.Pop(out); }
  bool PeekValue(AsValue* out) { return operandStack.Peek(out); }
  bool DropValue() { return operandStack.Drop(); }
  int TopNumericKind() const { return operandStack.TopNumericKind(); }
  int TopNumericPairKind() const { return operandStack.TopNumericPairKind(); }
  void PushPendingException(const AsValue* value) { pendingExceptions.Push(value); }
  bool PopPendingException(AsValue* out) { return pendingExceptions.Pop(out); }

  // ---- Conversions (the running code's version rules) ----
  ConversionRules CurrentRules();
  FixedNumber ValueToNumber(const AsValue* value, bool strict = false);
  int32_t ValueToInt(const AsValue* value) override;
  bool ValueToBoolean(const AsValue* value);
  // A new text from the script allocator, or null when out of memory.
  char* ValueToString(const AsValue* value);
  void ValueToStringBuffer(const AsValue* value, StringBuffer* out);
  // Newer code reads texts as UTF-8: a legacy string's 8-bit text is
  // converted from its code page first (the player's double-byte page
  // through the host, any other as Latin-1), or a high byte would take the
  // next character with it. False, with nothing appended, for any other
  // value or in older code.
  bool AppendLegacyAsUTF8(const AsValue& value, StringBuffer* out);
  // One reference for the caller, or null.
  AsName* ValueToName(const AsValue* value);
  // hint 0 none, 1 number, 2 string. True when out is not an object.
  bool ValueToPrimitive(const AsValue* value, AsValue* out, int hint);
  bool ValuesEqual(const AsValue* a, const AsValue* b);
  // 1 a < b, 0 not, -1 when either is NaN.
  int CompareLess(const AsValue* a, const AsValue* b);
  FixedNumber PopNumber();
  // A new text, or null; PopStringOrNull gives null for undefined and null.
  char* PopString();
  char* PopStringOrNull();
  // The typeof name.
  const char* TypeOfName(const AsValue* value);
  // A string value's own body when its form suits the active version (8-bit
  // text below SWF 6, Unicode from 6), else a new body made from its text;
  // *release tells whether the caller must release it. Null when out of
  // memory.
  SharedString* ValueToSharedString(const AsValue* value, bool* release);
  // The same as a handle of the active version's form.
  void ValueToStringHandle(const AsValue* value, StringHandle* out);
  // The script object of a clip reference or an object value, else null.
  AsObject* ObjectOfValue(const AsValue* value);
  // A clip's object, an object, or for other primitives their wrapper
  // (which then replaces the value); null for undefined and null.
  AsObject* ValueToObject(AsValue* value);
  // Numbers, strings and booleans boxed by the global Number, String and
  // Boolean classes into out; objects and clips copied (true); undefined
  // and null copied (false).
  bool WrapPrimitive(const AsValue* value, AsValue* out);
  // Geometry records from an object's members: "x", "y", "width",
  // "height"; "x", "y"; "a".."d" (16.16) and "tx", "ty" (pixels, given in
  // twips). False when the value is not an object or a member is missing.
  bool GetRectangle(const AsValue* value, IntRect* out);
  bool GetPoint(const AsValue* value, IntPoint* out);
  bool GetMatrix(const AsValue* value, FixedMatrix* out);

  // A call whose results are dropped and whose completion runs later: the
  // operand values to drop and the routine with its two arguments.
  struct PendingCall;
  using PendingCallRoutine = void (*)(void* a, void* b, PendingCall* record);
  struct PendingCall {
    int32_t count;
    void* a;
    void* b;
    PendingCallRoutine routine;
  };
  // Replaces the player's record; false when it cannot be had.
  bool SetPendingCallCompletion(int32_t count, PendingCallRoutine routine, void* a, void* b);
  // Drops count values, calls the routine and frees the record.
  void CompletePendingCall();

  // ---- ScriptPlayer ----
  bool IsRunningSwf4Code() override;
  int CurrentMovieVersion() override;
  int GetActiveSwfVersion() override;
  // A bare abort is lowered only by a stop: for a movie without device
  // trust it is that movie's stop, or every later run would end at once.
  void AbortScript() override {
    if (!StopUntrustedScript(StopReason::kStuck)) SetAbortScript(1);
  }
  bool IsHalted() override { return stopping_ != 0; }

  Movie* GetCurrentMovie() const { return currentMovieScope; }
  ScriptFrame* TopFrame() const { return frames_->TopFrame(); }
  ScriptFrameStack* frames() const { return frames_; }
  ActionQueue* queue(int index) const { return queues_[index]; }

  // ---- What the machine needs of the player ----
  // The level-0 movie, a timeline's movie, a movie's SWF version, its data
  // start and end (the first byte past its SWF data) and the owner its
  // readers report to.
  virtual Movie* RootMovie() = 0;
  virtual Movie* TimelineMovie(Timeline* timeline) = 0;
  virtual int MovieSwfVersion(Movie* movie) = 0;
  virtual const uint8_t* MovieDataStart(Movie* movie) = 0;
  virtual const uint8_t* MovieDataEnd(Movie* movie) = 0;
  virtual SwfDataOwner* MovieDataOwner(Movie* movie) = 0;
  // The movie whose data holds code at data that runs on a timeline of
  // target_movie under context: target_movie itself, or a library it
  // imports (whose init actions and functions run on its importer's
  // timelines); null when the code is of another context and lies in no
  // such movie's data.
  virtual Movie* MovieHoldingCode(Movie* target_movie, const uint8_t* /*data*/, SecurityContext* /*context*/) {
    return target_movie;
  }
  // Whether the running movie follows SWF 7 rules.
  virtual bool RunningMovieHasSwf7Rules() { return CurrentMovieVersion() >= 7; }
  // The global object, made when asked and missing.
  virtual AsObject* GetGlobalObject(bool create) = 0;
  // The script object of a timeline's clip (uncounted), or null.
  virtual AsObject* TimelineObject(Timeline* timeline) = 0;
  // The character type of a clip's instance (2 button, 9 edit text, ...).
  int TimelineCharacterType(Timeline* timeline) override = 0;
  // Calls the method name of self (an empty name calls self) with argc
  // arguments from the operand stack, which it pops; pushes the result. True
  // when a bytecode frame was queued instead (the caller runs the queue).
  virtual bool CallMethod(AsObject* self, Timeline* timeline, const char* name, int argc,
                          bool construct, bool from_event) = 0;
  // The name of a clip event's handler method, or null.
  virtual const char* ClipEventName(int event) = 0;
  // Gives a new clip its class and runs its constructor; false when out of
  // memory. With pushed given, a constructor in bytecode is not run: its
  // frame is left on top for the loop (*pushed set), whose value it drops,
  // and FinishClipObject ends the work after it.
  virtual bool InitClipObject(Timeline* timeline, bool* pushed = nullptr) = 0;
  virtual void FinishClipObject(Timeline* /*timeline*/) {}
  // The player's input of now, for a block that waits behind a run; null
  // without memory.
  virtual HeldInput* CaptureHeldInput() { return nullptr; }
  // After the outermost run: the post-script update pass, deferred
  // removals, and the input event context cleared.
  virtual void AfterScriptRun() {}
  // The runs on the stack and those set aside are about to be cut before
  // their end (an end of the process that waits no longer).
  virtual void NoteRunsCut() {}
  // Asked every kSoundFeedMs while code runs (from the look at the running
  // code, between two actions or two steps of a native): the sound device
  // is fed from what is mixed, and what it took is mixed again.
  virtual void FeedSoundWhileRunning() {}
  // The platform player's once-per-run device-command flags.
  virtual void ClearDeviceCommandFlags() = 0;

  // Timeline control.
  virtual int TimelineCurrentFrame(Timeline* timeline) = 0;
  virtual void TimelineGotoFrame(Timeline* timeline, int frame) = 0;
  virtual void TimelinePlay(Timeline* timeline) = 0;
  virtual void TimelineStop(Timeline* timeline) = 0;
  virtual int TimelineFindLabeledFrame(Timeline* timeline, const char* label) = 0;
  virtual int TimelineFramesLoaded(Timeline* timeline) = 0;
  // The timeline's tags: where they start, where its movie's data starts,
  // the bytes loaded from the tags' start, and its movie.
  virtual bool TimelineTags(Timeline* timeline, const uint8_t** tags, const uint8_t** movie_start,
                            int32_t* loaded, Movie** movie) = 0;
  // The timeline a path names relative to base in SetTarget mode, or null.
  virtual Timeline* FindTarget(Timeline* base, const char* path, bool raise_path_word) = 0;
  // A frame reference (a number, a label, or a path and a frame) resolved
  // relative to target: the timeline and the 0-based frame.
  virtual bool ResolveFrame(const char* reference, Timeline* target, Timeline** timeline,
                            int* frame) = 0;
  // Quality 0 LOW, 1 MEDIUM, 2 HIGH; a change updates the view.
  virtual int GetQuality() = 0;
  virtual void ChangeQuality(int quality) = 0;
  virtual void StopAllSounds() = 0;
  // The movie's cached constant pool for a record address (a new reference)
  // and the cache entry for a newly built one.
  virtual ConstantPool* FindCachedConstantPool(Movie* movie, const uint8_t* record) = 0;
  virtual void CacheConstantPool(Movie* movie, const uint8_t* record, ConstantPool* pool) = 0;
  // A clip reference to the timeline's clip into out (undefined when the
  // clip has no object).
  virtual void MakeClipValue(Timeline* timeline, AsValue* out);

  // ---- What the clip, URL and device actions ask of the player ----
  // The defaults answer as a player without clips, drag or host would.
  // duplicateMovieClip of the clip at source_path (the target for an empty
  // path) under name at the internal depth, which is not negative.
  virtual void CloneSprite(Timeline* /*target*/, const char* /*source_path*/,
                           const char* /*name*/, int32_t /*depth*/) {}
  // Removes the clip when a script made it (its depth is a dynamic one).
  virtual void RemoveSprite(Timeline* /*clip*/) {}
  virtual bool HasMouse() { return false; }
  // Drags the clip, within the rectangle (pixels) when constrained.
  virtual void StartDrag(Timeline* /*clip*/, bool /*lock_center*/, bool /*constrain*/,
                         int32_t /*left*/, int32_t /*top*/, int32_t /*right*/,
                         int32_t /*bottom*/) {}
  virtual void StopDrag() {}
  // The clock reading (31 bits) when the player was made.
  virtual uint32_t CreationTime() { return 0; }
  // Appends the clip's slash-syntax path ("/" for a level root); false
  // without a clip.
  virtual bool AppendSlashPath(StringBuffer* /*out*/, Timeline* /*clip*/) { return false; }
  // The device command of the FSCommand2 action; its integer result (-1:
  // unknown or not available).
  virtual int32_t RunFSCommand2(FSCommand2Call* /*call*/) { return -1; }
  // Queue the request of a GetURL action (url and window from its payload)
  // and of a GetURL2 action (its flags byte), made by code whose target is
  // the timeline.
  virtual void QueueGetURL(Timeline* /*target*/, const char* /*url*/, const char* /*window*/) {}
  virtual void QueueGetURL2(Timeline* /*target*/, const char* /*url*/, const char* /*window*/,
                            uint8_t /*flags*/) {}

  // ---- Run state the interpreter loop watches ----
  // These change only through the setters, which raise the trap word (see
  // ScriptTrap): the loop looks at them only when it is raised.
  int stopping() const { return stopping_; }
  int abortScript() const { return abortScript_; }
  int unwindState() const { return unwindState_; }
  int16_t systemInterrupt() const { return systemInterrupt_; }
  // The abort word, for the parts that stop pushing or walking while it is
  // set.
  const int* abortScriptWord() const { return &abortScript_; }
  void SetStopping(int value) { Watch(&stopping_, value, ScriptTrap::kStop); }
  void SetAbortScript(int value) { Watch(&abortScript_, value, ScriptTrap::kAbort); }
  void SetUnwindState(int value) { Watch(&unwindState_, value, ScriptTrap::kUnwind); }
  void SetSystemInterrupt(int16_t value) {
    systemInterrupt_ = value;
    if (value) script_trap().Raise(ScriptTrap::kInterrupt);
  }
  // The flag's address, which the host writes to from outside.
  int16_t* system_interrupt_address() { return &systemInterrupt_; }

  // ---- Variables, target paths and clip properties ----
  // The defaults answer as a player without clips or variables would.
  // Flags of GetVariable and LookupVariable.
  static constexpr uint32_t kLookupResolve = 1;        // a missing name goes to "__resolve"
  static constexpr uint32_t kLookupAnyVisibility = 2;  // members hidden from the version count
  // Flags of ResolveTargetPath.
  static constexpr uint32_t kPathColonIsPlain = 1;  // ':' does not end a segment
  static constexpr uint32_t kPathNoMembers = 2;     // names are children only, never members
  // The object a target path names from start (a clip's object, or any
  // object), or null; the running code must be able to access it.
  virtual AsObject* ResolveTargetPath(AsObject* /*start*/, const char* /*path*/,
                                      uint32_t /*flags*/) {
    return nullptr;
  }
  // A variable seen from the timeline through the running code's scope: a
  // copy of its value into out and, when holder is given, the object that
  // holds it (uncounted). False (out untouched) when it exists nowhere.
  virtual bool GetVariable(Timeline* /*timeline*/, AsName* /*name*/, AsValue* /*out*/,
                           uint32_t /*flags*/, AsObject** /*holder*/) {
    return false;
  }
  // A member of the object or of its prototypes, read through getters; with
  // owner given the object walked just before the one that holds the member
  // goes there (null when the object itself holds it). False (out
  // untouched) when absent. The default reads the object's own member only.
  virtual bool LookupVariable(AsObject* object, AsName* name, AsValue* out, uint32_t flags,
                              AsObject** owner);
  // Stores a variable seen from the timeline: on the first scope entry that
  // has the member, else on the timeline. With move the value is taken
  // (left undefined). False when nothing was stored.
  virtual bool SetVariable(Timeline* /*timeline*/, AsName* /*name*/, AsValue* /*value*/,
                           uint16_t /*property_flags*/, bool /*move*/) {
    return false;
  }
  // Deletes the first variable of the name on the scope chain; true when
  // one was deleted.
  virtual bool DeleteVariable(Timeline* /*timeline*/, AsName* /*name*/) { return false; }
  // The clip property number of a name written "_x" style, or -1.
  virtual int PropertyIndexForName(const char* /*name*/) { return -1; }
  // A clip property by number (undefined for numbers it does not have);
  // false without a clip.
  virtual bool GetClipProperty(Timeline* /*clip*/, int /*index*/, AsValue* out) {
    *out = AsValue::Undefined();
    return false;
  }
  // Sets a clip property by number; false when nothing changed.
  virtual bool SetClipProperty(Timeline* /*clip*/, int /*index*/, const AsValue* /*value*/) {
    return false;
  }
  // Whether the running code may reach the timeline's clip (mode as for
  // CanAccessObject); true for null.
  virtual bool CanAccessTimeline(Timeline* /*timeline*/, int /*mode*/) { return true; }

  // ---- Calls, classes and members (the variable and object actions) ----
  // The defaults answer as a player without functions or classes would.
  // CallMethod with an interned name: a member of self, or without self the
  // variable seen from the timeline (its holder becomes this); an empty
  // name calls self itself. Pops argc arguments, pushes one value or
  // returns true when a bytecode frame was pushed instead.
  virtual bool CallMethodNamed(AsObject* self, Timeline* timeline, AsName* name, int argc,
                               bool construct, uint32_t lookup_flags);
  // The same for a function value with this = self (null: none).
  virtual bool CallFunctionValue(AsObject* self, Timeline* timeline, const AsValue* function,
                                 int argc, bool construct);
  // A call for a value (ValueCall) in a machine without movies or rights:
  // the arguments pushed, then CallFunctionValue or CallMethod by name and
  // the run it queued. CorePlayer's door replaces it.
  bool CallForValue(const ValueCall& call, AsValue* result) override;
  // The instanceof operator.
  virtual bool InstanceOf(const AsValue* /*value*/, const AsValue* /*class_value*/) {
    return false;
  }
  // Gives the object the global class of that name: its "constructor" and
  // its prototype (hidden with hide). Nothing until the class library is
  // built: objects then have no class prototypes.
  virtual void SetObjectClass(AsObject* /*object*/, const char* /*class_name*/, bool /*hide*/) {}
  // 1 when a method call on the object must wait (suspend) or stop (the
  // script is stuck; abortScript is set then).
  virtual int CheckCallTimeout(AsObject* /*object*/) { return 0; }
  // Whether code of the context has a share of each frame and stops alone
  // at a limit (a movie without device trust); none has without a player
  // that knows.
  virtual bool HasScriptBudget(SecurityContext* /*context*/) { return false; }
  // The script of such a movie (of the context; null when its code lies in
  // no movie) was stopped for good: the player's line and the host's word,
  // said before the stopped run's requests fail.
  virtual void ScriptStoppedForGood(SecurityContext* /*context*/, Movie* /*movie*/,
                                    StopReason /*reason*/) {}
  // A movie's script stopped for good: the stop is the movie's (a new load
  // of its URL is a new movie whose script runs).
  virtual bool MovieScriptStopped(Movie* /*movie*/) { return false; }
  virtual void SetMovieScriptStopped(Movie* /*movie*/) {}
  // The call depth the movie's own tag allows its code (-1: none but the
  // player's).
  virtual int32_t OwnRecursionLimit(Movie* /*movie*/) { return -1; }
  // Charges ms of the movie's code's time in the run numbered run to the
  // time-out its own tag sets; true once the run has taken longer.
  virtual bool ChargeOwnScriptTime(Movie* /*movie*/, uint32_t /*run*/, uint32_t /*ms*/) { return false; }
  // Scrolls the text field whose instance the object stands for to the
  // value's line (counted from 1); false when the object has no text field.
  virtual bool ScrollTextFieldOf(AsObject* /*object*/, const AsValue* /*value*/) {
    return false;
  }
  // The clip's parent clip, whether or not the running code may reach it.
  virtual Timeline* ParentTimeline(Timeline* /*timeline*/) { return nullptr; }
  // Pushes, as strings of the version, the instance names of the clip's
  // named children in their list's order; their number.
  virtual int PushChildNames(Timeline* /*clip*/, int /*swf_version*/) { return 0; }

  // ---- State ----
  OperandStack operandStack;
  PendingExceptions pendingExceptions;
  Movie* currentMovieScope = nullptr;
  int runDepth = 0;
  uint32_t scriptStartTime = 0;
  uint32_t frameStartTime = 0;
  TimeLimits timeLimits_;
  uint16_t actionSlice = kActionsPerTimeCheck;
  int scriptSuspended = 0;
  int noSuspend = 0;
  int tagDepth = 0;
  int rootMovieLoaded = 0;
  int inFrame = 0;
  int timeChecksOff = 0;
  int maxRecursion = kDefaultMaxRecursion;
  // How many calls may run nested from their callers' loops at once (0:
  // every call goes through the main loop), and how many did so far.
  int nestedCallLimit = kMaxNestedCalls;
  uint32_t nestedCallCount = 0;
  // Whether calls take their quick forms: a nested call whose frame holds
  // only its body, of the calling code's movie and context, is entered
  // without the queue's steps that find nothing to do there (RunCallBody),
  // and a body that never changes its scope chain reads the function's
  // (PushFunctionFrame). Off, every call takes the general steps.
  bool quickCalls = true;
  uint32_t quickCallCount = 0;
  AsValue savedRegisters[kRegisterCount] = {AsValue::Undefined(), AsValue::Undefined(),
                                             AsValue::Undefined(), AsValue::Undefined()};
  ScriptFrame* savedStopFrame = nullptr;
  int savedExitFlag = 0;
  int stuckRunCount = 0;
  uint8_t inScript = 0;
  uint32_t scriptTime = 0;
  int classRunFailed = 0;
  PendingCall* pendingCallCompletion = nullptr;

 protected:
  ~ScriptMachine() { LeaveScriptTime(); }

 private:
  // How a queue's blocks ended for the main loop.
  enum class BlocksEnd {
    kQueueDone,    // the queue is empty: the frame ends
    kGiveUp,       // the frame cannot go on (out of memory, a Return): it ends
    kFramePushed,  // a frame went on top: the main loop goes on with it
    kAbort,        // abortScript: leave the main loop
    kReturnZero,   // suspended, stopping, or an interrupted class run: return 0
  };
  // What the checks between actions tell the action loop.
  enum class Step {
    kGoOn,      // run the action at the reader position
    kEndBlock,  // the block ends (the loop returns true)
    kLeave,     // the whole run returns 0 (the loop returns false)
  };
  BlocksEnd RunQueue(ActionRun* run, ScriptFrame* frame, bool* returning);
  // The block of the frame becomes the run's, in its movie (whose scope is
  // entered); the code's version.
  int EnterBlock(ActionRun* run, ScriptFrame* frame, ActionBlock* block, Movie* movie);
  // The reader of the run on the block's data, within its limits.
  void AttachBlockReader(ActionRun* run, ActionBlock* block, Movie* movie, int version);
  // The frame whose queue is finished: its result, then it goes.
  void FinishFrame(ActionRun* run, ScriptFrame* frame);
  // After an action of code that pushed a call's frame: the call runs from
  // here and the block goes on after it, each step as the main loop would
  // take it. Where the main loop would do anything else the block ends and
  // the loop goes on (LeaveCall).
  Step RunPushedCall(ActionRun* run, DecodedCode* code);
  // The callee's queue as RunQueue runs it, for the pushed call above;
  // its body block is entered directly where nothing else can happen.
  BlocksEnd RunCallBody(ActionRun* run, ScriptFrame* callee, bool* returning);
  // Checkpoint(run, false, false) where its checks before the action at
  // the reader position can find nothing to do: only the trap word is set
  // as they would leave it. False (nothing done) otherwise.
  bool QuietCheckpoint(ActionRun* run);
  Step LeaveCall(ActionRun* run, bool returning);
  // After an abort nothing may run in this player any more: the four queues
  // are emptied and closed, the operand stack dropped and a suspended run
  // (whose frames are gone) forgotten.
  void CloseAllQueues();
  // The run stops for the context's script (see StopScriptForMemory).
  // With a movie, only that movie's blocks go. Code of another movie that
  // called the stopped code goes on: the call gives it undefined
  // (StoppedCall, EndStoppedCall).
  void StopScript(SecurityContext* context, Movie* movie = nullptr);
  // The end of a run a stop ended.
  void EndScriptStop();
  // The lowest frame of the stopped code (of the context, and of the movie
  // when given) on the stack when the frame below it runs code of another
  // movie that is its caller; null when the stopped code's frames reach
  // the bottom of the stack (its run ends whole).
  ScriptFrame* StoppedCall(SecurityContext* context, Movie* movie);
  // The frame and those below it: its depth in the stack.
  static int32_t FramesFrom(const ScriptFrame* frame);
  // A stop of a call's code ends in the run whose frames hold the call
  // (above its stop frame): the frames from the top down to the call's go,
  // the call leaves its caller undefined, and the stop's work (the
  // movie's blocks and waiting run) is done; the run goes on with the
  // caller. False when the stop is not of such a call of this run.
  bool EndStoppedCall(ActionRun* run);
  // What every end of a stop does: the stopped movie's blocks (with
  // whole_run, those the run left half done too) and its run waiting aside
  // go, and the heap and the script run again.
  void DropStoppedWork(bool whole_run);
  // The code of a movie without device trust in the run: the innermost
  // block entered whose context is such a movie's (the code running now, or
  // code that called a trusted function or a native that runs now), with
  // the movie its code lies in.
  struct RunningCode {
    SecurityContext* context = nullptr;
    Movie* movie = nullptr;
  };
  RunningCode UntrustedRunningCode();
  // The code of any movie in the run: the innermost block entered that has
  // a context, with its movie.
  RunningCode InnermostRunningCode();
  // Stops the script of the code's movie (the context's, without one) for
  // good; true when stopped (or a stop is under way already).
  bool StopCodeOf(const RunningCode& code, StopReason reason);
  // The depth check of PastOwnDepthLimit past the least depth a movie's
  // tag set.
  bool StopPastOwnDepth();
  // The code whose time counts against its movie's own time-out: such a
  // movie's with what it called (untrusted, as its site's), else the
  // innermost of any movie.
  RunningCode TimedCode(const RunningCode& untrusted) {
    return untrusted.context ? untrusted : InnermostRunningCode();
  }
  // The time since the last look charged to the own time-out of that
  // code's movie: a movie past it goes to ownTimedOut_.
  void ChargeOwnTimeOut(const RunningCode& untrusted, uint32_t since_ms);
  // The movie whose code a block runs, which a stop of its code names and
  // belongs to: its target's movie, or the library whose data holds it
  // (MovieHoldingCode); null without a target. Every stop's decision on a
  // block's movie comes through here.
  Movie* CodeMovie(const ActionBlock* block);
  // Whether the block belongs to a movie whose script was stopped for good.
  bool BlockOfStoppedMovie(const ActionBlock* block);
  // A limit of the running code: such a movie's script stops for good, or
  // all script stops and the host hears the code.
  void ReportLimit(EngineError code, StopReason reason);
  // True when the code of such a movie was found and its script stopped
  // (or a stop is under way already).
  bool StopUntrustedScript(StopReason reason);
  // At a time check past the share: such a movie's run is suspended (true)
  // or, past its allowance, stopped for good (true); false for trusted
  // code, and for a run that cannot be suspended and has time left.
  bool SpendScriptBudget(ActionRun* run, uint32_t elapsed_ms);
  // Charges the time since the last look to the site of such a movie when
  // its code runs now; whether it runs and is past its share of the frame.
  bool LookAtRunningCode(uint32_t elapsed_ms);
  // Whether the site last looked at is past its part of the frame's share.
  bool OverShare(const ScriptTimeSite* site, uint32_t elapsed_ms) const;
  // The ledger the seat is at, taken first when none is.
  ScriptTimeLedger* TimeLedger();
  void LeaveScriptTime();
  // Whether the code last looked at is to be stopped: its movie past its
  // own time-out, its site past its allowance, or its run past
  // kUnyieldingRunMs without waiting aside.
  bool AllowanceSpent() const {
    return ownTimedOut_ ||
           (lookSite_ && (lookSite_->account_ms() > kScriptAllowanceMs || unyieldingMs_ > kUnyieldingRunMs));
  }
  // Stops the code last looked at for the limit it passed; true (for its
  // own time-out: true when that movie's code still ran and was stopped).
  bool StopPastAllowance();
  // A run starts at runDepth 0 (scriptStartTime just read).
  void StartRunLooks();
  // The run just suspended for its share (stop: the frame it stops at) is
  // set aside when it can be (see ResumeParkedRuns); false when it stays
  // suspended on the stack.
  // (*call_run: the run was one of the call queue's.)
  bool ParkSuspendedRun(ScriptFrame* stop, bool* call_run);
  // The run set aside becomes the suspended run on the stack again; false,
  // with nothing changed, when its operand values find no room.
  bool UnparkRun(ParkedRun* parked);
  // Ends a run set aside: its frames, blocks and values go.
  void DropParkedRun(ParkedRun* parked);
  // The index of one of the init, construct and main queues, else -1; the
  // call queue's blocks wait with the main queue's.
  int HeldQueueIndex(const ActionQueue* queue) const {
    for (int i = 0; i < ParkedRun::kHeldQueues; ++i) {
      if (queues_[i] == queue) return i;
    }
    return queue == &callQueue_ ? kMainQueue : -1;
  }
  // Calls the handler of an event block. A handler in bytecode leaves its
  // call's frame on top, which the loop runs as a part of this run (so it
  // may wait aside), the block going on after it; true then.
  bool RunEventBlock(ActionRun* run, ActionBlock* block, Timeline* target);
  // The same for the call of a block the player queued (kPlayerCall).
  bool RunCallBlock(ActionBlock* block);
  // The activation's "this" becomes a reference to the target's clip.
  void SetActivationThis(ScriptFrame* frame, Timeline* target);
  // Global object, the target's clip object, the activation (held).
  void BuildScopeChain(ScriptFrame* frame, Timeline* target);
  // Runs the actions of the run's block from the reader position until the
  // block ends. False when the whole run must return 0 at once.
  bool RunBlockActions(ActionRun* run);
  // The loop on the block's decoded actions, and the loop on its bytes
  // (when no memory is left for the decoded form); each starts at the
  // reader position after checks that gave step.
  bool RunDecodedActions(ActionRun* run, DecodedCode* code, Step step);
  // The decoded form the block runs from: its own, its function's, or a
  // new one; null without memory.
  DecodedCode* DecodedCodeFor(ActionRun* run);
  bool RunPlainActions(ActionRun* run, Step step);
  // The checks between two actions, made when the trap word is raised, the
  // time slice is over or the next position leaves the block's body: those
  // after the action just run (with after_action), then those before the
  // next one, passing over the actions a WaitForFrame skips.
  Step Checkpoint(ActionRun* run, bool after_action, bool slice_over);
  Step AfterAction(ActionRun* run, bool slice_over);
  Step BeforeAction(ActionRun* run);
  // Reads and passes over the record at the reader position (one skipped
  // action).
  Step PassOverAction(ActionRun* run);
  // The try records before each action; false when the block ends.
  bool Unwind(ActionRun* run);
  // Calls the method name of object for a value (a conversion's toString
  // or valueOf, the class that wraps a primitive) through the door, with
  // the arguments given; its result goes to out (undefined when nothing
  // was called or the run did not finish).
  void CallForResult(AsObject* object, CommonName method, AsValue* out);
  void CallForResult(AsObject* object, AsName* name, int argc, const AsValue* args, bool construct,
                     AsValue* out);
  // A member of an object (LookupVariable) as a number; false when missing.
  bool MemberNumber(AsObject* object, const char* name, FixedNumber* out);
  // The thrown value goes to the record's catch register or name; the
  // catch scope goes on the scope chain for the catch block.
  void EnterCatch(ActionRun* run, TryRecord* record);

  // Stores a watched word and raises its trap bit when it becomes set.
  void Watch(int* word, int value, uint32_t bit) {
    *word = value;
    if (value) script_trap().Raise(bit);
  }

  ScriptFrameStack* frames_ = nullptr;
  ActionQueue* queues_[4] = {nullptr, nullptr, nullptr, nullptr};
  // The blocks of the calls the player makes for events (RunPlayerCall).
  ActionQueue callQueue_;
  int abortScript_ = 0;
  // The abort is a stop of the code of this context (compared only: the
  // run being stopped holds it), not of all script.
  bool scriptStop_ = false;
  SecurityContext* scriptStopContext_ = nullptr;
  Movie* scriptStopMovie_ = nullptr;
  // The stop is of a call's code (StoppedCall), at that depth of the stack.
  ScriptFrame* stoppedCall_ = nullptr;
  int32_t stoppedCallDepth_ = 0;
  // The seat at the ledger of script time (every charge goes there): the
  // one the host shared, else one of its own.
  ScriptTimeSeat timeSeat_;
  // Level 0's frame interval, and what the last frame did after its script
  // (left out of the share); what such code spent of this frame, all sites
  // together.
  uint32_t frameIntervalMs_ = kSuspendAfterMs;
  uint32_t frameTailMs_ = 0;
  // The master's frame this player shares (SetSharedFrame).
  uint32_t masterIntervalMs_ = 0;
  int32_t masterDueInMs_ = 0;
  uint32_t scriptPhaseEndMs_ = UINT32_MAX;
  uint32_t untrustedSpentMs_ = 0;
  // The share as the last frame's script ended (what drains the accounts
  // of the sites that kept up).
  uint32_t lastShareMs_ = 0;
  // The site of the code last looked at (null: trusted code or none), and
  // the site of a run of such code left suspended on the stack.
  ScriptTimeSite* lookSite_ = nullptr;
  ScriptTimeSite* suspendedSite_ = nullptr;
  // Such code's time in the top-level run since it started, went on from
  // waiting aside, or was set aside.
  uint32_t unyieldingMs_ = 0;
  // Whether the run just suspended was suspended for its share; the
  // frame's time at which the code on the stack was last looked at (at
  // most once a millisecond) and whether that was such code past its share.
  bool parkWanted_ = false;
  // The rounds of ResumeParkedRuns.
  uint32_t resumeRound_ = 0;
  uint32_t budgetLookedAt_ = UINT32_MAX;
  bool overBudget_ = false;
  // OverScriptAllowance looks again from this time of the frame on (0: at
  // every call, while the share is spent).
  uint32_t budgetNextLook_ = UINT32_MAX;
  // The frame's time from which a look feeds the sound device again.
  uint32_t soundFeedAt_ = kSoundFeedMs;
  int stopping_ = 0;
  int unwindState_ = kUnwindNone;
  int16_t systemInterrupt_ = 0;
  // Calls running from their callers' loops (RunPushedCall), nested on the
  // native stack; deeper calls go through the main loop.
  int nestedCalls_ = 0;
  // A movie's own limits (NoteOwnScriptLimits): the least depth any such
  // tag set, whether any set a time-out, the number of the top-level run
  // (the same when a suspended run goes on) and the movie the last look
  // found past its own time-out (compared only: it is stopped only while
  // its code still runs).
  int32_t leastOwnDepth_ = INT32_MAX;
  bool ownTimeOuts_ = false;
  uint32_t runNumber_ = 0;
  const Movie* ownTimedOut_ = nullptr;
};

#endif  // PLAYER_SCRIPT_SCRIPT_MACHINE_H_
