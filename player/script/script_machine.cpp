#include "player/script/script_machine.h"

#include <cstring>
#include <new>

#include "player/runtime/alloc_fault.h"
#include "player/runtime/multibyte_text.h"
#include "player/runtime/random.h"
#include "player/runtime/text_utils.h"
#include "player/runtime/unicode_text.h"
#include "player/script/action_run.h"
#include "player/script/as_name.h"
#include "player/script/as_object.h"
#include "player/script/as_object_ref.h"
#include "player/script/player_call.h"
#include "player/runtime/port_services.h"
#include "player/script/security_context.h"
#include "player/script/shared_string.h"
#include "player/script/value_call.h"

namespace {

constexpr uint32_t kMask31 = 0x7FFFFFFF;
// Elapsed times are 31 bits: a look not taken in this frame.
constexpr uint32_t kNeverLooked = UINT32_MAX;

bool IsNumericType(int type) { return type == AsValue::kTypeInt || type == AsValue::kTypeNumber; }

}  // namespace

// ---- Set-up ----

void ScriptMachine::InitScriptMachine(ScriptFrameStack* frames, ActionQueue* queues[4]) {
  frames_ = frames;
  for (int i = 0; i < 4; ++i) queues_[i] = queues[i];
  operandStack.Init(ScriptAllocator(), HeapAllocator(), &abortScript_);
  pendingExceptions.Init(HeapAllocator(), ScriptAllocator());
}

void ScriptMachine::DestroyScriptMachine() {
  if (pendingCallCompletion) HeapAllocator()->Free(pendingCallCompletion);
  pendingCallCompletion = nullptr;
  operandStack.Destroy();
  pendingExceptions.Clear();
  for (AsValue& v : savedRegisters) v.Release(ScriptAllocator());
  savedStopFrame = nullptr;
  scriptSuspended = 0;
  if (scriptStop_) AllocFault::SetRefusing(false);
  stoppedCall_ = nullptr;
  if (frames_) DropParkedRuns();
  callQueue_.Clear();
  LeaveScriptTime();
  suspendedSite_ = lookSite_ = nullptr;
}

ScriptTimeLedger* ScriptMachine::TimeLedger() {
  // Alone (no host shares one), the seat sits at a ledger of its own.
  return timeSeat_.Ledger();
}

void ScriptMachine::LeaveScriptTime() { timeSeat_.Leave(); }

void ScriptMachine::ShareScriptTime(ScriptTimeLedger* ledger) {
  if (!ledger || ledger == timeSeat_.ledger()) return;
  LeaveScriptTime();
  ledger->Join(&timeSeat_);
  suspendedSite_ = lookSite_ = nullptr;
  budgetLookedAt_ = kNeverLooked;
  // The runs set aside wait on in the new ledger.
  for (ParkedRun* p = frames_ ? frames_->parked() : nullptr; p; p = p->next) {
    p->site = ledger->SiteOf(&timeSeat_, p->context);
    ScriptTimeLedger::AddWaiting(p->site);
  }
}

ScriptFrame* ScriptMachine::PushQueueFrame(ActionQueue* queue) {
  Allocator* heap = HeapAllocator();
  void* block = heap ? heap->Alloc(sizeof(ScriptFrame)) : nullptr;
  if (!block) return nullptr;
  ScriptFrame* frame = static_cast<ScriptFrame*>(block);
  frame->Init(this);
  frame->queue = queue;
  frame->owns_queue = 0;
  frame->kind = ScriptFrame::kQueue;
  frames_->PushFrame(frame);
  return frame;
}

void ScriptMachine::CurrentMovieScope::Enter(ScriptMachine* machine, Movie* movie) {
  machine_ = machine;
  saved_ = machine->currentMovieScope;
  machine->currentMovieScope = movie;
  active_ = true;
}

void ScriptMachine::CurrentMovieScope::Leave() {
  if (!active_) return;
  machine_->currentMovieScope = saved_;
  active_ = false;
}

ScriptMachine::VersionFrameScope::VersionFrameScope(ScriptMachine* machine, int swf_version)
    : machine_(machine) {
  if (!machine || !machine->frames_) return;
  depth_ = machine->frames_->depth();
  ScriptFrame* frame = machine->PushQueueFrame(nullptr);
  if (!frame) return;
  pushed_ = true;
  if (swf_version > 0) frame->swf_version = swf_version;
  frame->swf4 = frame->swf_version > 0 && frame->swf_version < 5;
}

ScriptMachine::VersionFrameScope::~VersionFrameScope() {
  if (!pushed_) return;
  ScriptFrameStack* frames = machine_->frames_;
  while (frames->depth() > depth_ && frames->TopFrame()) frames->PopFrame();
}

// ---- Limits ----

void ScriptMachine::FatalError(EngineError code) {
  SetStopping(1);
  ReportError(code);
}

void ScriptMachine::ReportCorruptCode() {
  // The code that runs now is the code whose data is corrupt: a trusted
  // function such a movie called keeps the fatal path.
  SecurityContext* running = runDepth > 0 && !stopping_ ? CurrentSecurityContext() : nullptr;
  if (!running || !HasScriptBudget(running)) {
    FatalError(EngineError::CorruptData());
    return;
  }
  // A stop under way ends this run already.
  if (scriptStop_ || abortScript_) return;
  // The movie the corrupt code lies in: the block that runs (of the running
  // context); without one the context's code stops.
  ScriptFrame* top = frames_->TopFrame();
  ActionBlock* block = top && top->queue ? top->queue->head() : nullptr;
  Movie* movie = block && block->entered && block->context == running ? CodeMovie(block) : nullptr;
  const bool stopped_before = movie ? MovieScriptStopped(movie) : running->script_stopped_whole();
  if (!stopped_before) ScriptStoppedForGood(running, movie, StopReason::kCorruptCode);
  if (movie) SetMovieScriptStopped(movie);
  running->set_script_stopped(movie == nullptr);
  StopScript(running, movie);
}

void ScriptMachine::ReportStackOverflow() {
  ReportLimit(EI_StackLimitReachedError, StopReason::kStackOverflow);
}

void ScriptMachine::ReportScriptStuck() { ReportLimit(EI_ActionScriptStuckError, StopReason::kStuck); }

// Out of line: the time checks that may call it stay lean.
__attribute__((noinline)) void ScriptMachine::ReportLimit(EngineError code, StopReason reason) {
  if (StopUntrustedScript(reason)) return;
  SetAbortScript(1);
  ReportError(code);
}

ScriptMachine::RunningCode ScriptMachine::UntrustedRunningCode() {
  RunningCode code;
  if (runDepth <= 0 || !frames_) return code;
  // Natives run in no frame: a native's time is its caller's. A trusted
  // function such a movie called (or handed to a native) runs on its time
  // and under its limits. A frame's head block that was not entered waits
  // behind the frames above (an init queue's, say).
  for (ScriptFrame* f = frames_->TopFrame(); f; f = f->below) {
    ActionBlock* block = f->queue ? f->queue->head() : nullptr;
    if (block && block->entered && block->context && HasScriptBudget(block->context)) {
      code.context = block->context;
      code.movie = CodeMovie(block);
      return code;
    }
  }
  return code;
}

bool ScriptMachine::BlockOfStoppedMovie(const ActionBlock* block) {
  const SecurityContext* context = block->context;
  if (!context || !context->script_stopped()) return false;
  if (context->script_stopped_whole()) return true;
  return block->target && MovieScriptStopped(CodeMovie(block));
}

Movie* ScriptMachine::CodeMovie(const ActionBlock* block) {
  Movie* movie = block->target ? TimelineMovie(block->target) : nullptr;
  return movie ? MovieHoldingCode(movie, block->data, block->context) : nullptr;
}

ScriptMachine::RunningCode ScriptMachine::InnermostRunningCode() {
  RunningCode code;
  if (runDepth <= 0 || !frames_) return code;
  for (ScriptFrame* f = frames_->TopFrame(); f; f = f->below) {
    ActionBlock* block = f->queue ? f->queue->head() : nullptr;
    if (block && block->entered && block->context) {
      code.context = block->context;
      code.movie = CodeMovie(block);
      return code;
    }
  }
  return code;
}

bool ScriptMachine::StopUntrustedScript(StopReason reason) { return StopCodeOf(UntrustedRunningCode(), reason); }

bool ScriptMachine::StopPastOwnDepth() {
  // The code that makes the call: a native it called makes it for it.
  const RunningCode code = InnermostRunningCode();
  const int32_t limit = code.movie ? OwnRecursionLimit(code.movie) : -1;
  if (limit < 0 || (frames_->depth() < limit && runDepth < limit)) return false;
  // A stop under way ends the run already: the call is not made either.
  return StopCodeOf(code, StopReason::kOwnDepthLimit) || scriptStop_ || abortScript_;
}

void ScriptMachine::ChargeOwnTimeOut(const RunningCode& untrusted, uint32_t since_ms) {
  const RunningCode code = TimedCode(untrusted);
  if (code.movie && ChargeOwnScriptTime(code.movie, runNumber_, since_ms)) ownTimedOut_ = code.movie;
}

bool ScriptMachine::StopCodeOf(const RunningCode& code, StopReason reason) {
  if (runDepth <= 0 || stopping_) return false;
  if (scriptStop_) return true;
  // All script stops already.
  if (abortScript_) return false;
  if (!code.context) return false;
  // One line for a movie, however its stop came about.
  const bool stopped_before = code.movie ? MovieScriptStopped(code.movie) : code.context->script_stopped_whole();
  if (!stopped_before) ScriptStoppedForGood(code.context, code.movie, reason);
  if (code.movie) SetMovieScriptStopped(code.movie);
  code.context->set_script_stopped(code.movie == nullptr);
  StopScript(code.context, code.movie);
  return true;
}

void ScriptMachine::StartScriptBudget(uint32_t frame_interval_ms) {
  frameIntervalMs_ = frame_interval_ms;
  untrustedSpentMs_ = 0;
  overBudget_ = false;
  budgetLookedAt_ = kNeverLooked;
  lookSite_ = nullptr;
  ownTimedOut_ = nullptr;
  // A site none of whose runs waits (aside, or suspended on the stack)
  // ends its unended time.
  if (!scriptSuspended) suspendedSite_ = nullptr;
  TimeLedger()->StartFrame(&timeSeat_, suspendedSite_, lastShareMs_);
  lastShareMs_ = ScriptShareMs(0);
  // Nothing can have spent a share before the frame has run a
  // millisecond.
  budgetNextLook_ = 1;
  // The frame fills the mixer's buffers before its script runs.
  soundFeedAt_ = kSoundFeedMs;
}

void ScriptMachine::EndFrameTimes() {
  const uint32_t end = FrameElapsedMs();
  if (scriptPhaseEndMs_ != UINT32_MAX && end >= scriptPhaseEndMs_) {
    const uint32_t tail = end - scriptPhaseEndMs_;
    frameTailMs_ = tail < frameIntervalMs_ ? tail : frameIntervalMs_;
  }
  scriptPhaseEndMs_ = UINT32_MAX;
}

uint32_t ScriptMachine::ScriptShareMs(uint32_t elapsed_ms) const {
  // What the interval leaves after the frame's other work so far and what
  // the last frame did after its script; a quarter of it at least.
  const uint32_t interval = frameIntervalMs_;
  const uint32_t others = (elapsed_ms > untrustedSpentMs_ ? elapsed_ms - untrustedSpentMs_ : 0) + frameTailMs_;
  uint32_t share = others < interval ? interval - others : 0;
  uint32_t least = interval / 4;
  if (masterIntervalMs_ != 0) {
    // Beside the master, the step ends its share where the master's next
    // step is due; a quarter of the shorter interval at least, so that it
    // moves on while the master's own frames are full.
    const int64_t left = int64_t{masterDueInMs_} - int64_t{others};
    if (left < int64_t{share}) share = left > 0 ? static_cast<uint32_t>(left) : 0;
    if (masterIntervalMs_ / 4 < least) least = masterIntervalMs_ / 4;
  }
  if (share < least) share = least;
  if (share > kMostScriptBudgetMs) share = kMostScriptBudgetMs;
  return share;
}

bool ScriptMachine::OverShare(const ScriptTimeSite* site, uint32_t elapsed_ms) const {
  const uint32_t share = ScriptShareMs(elapsed_ms);
  if (untrustedSpentMs_ >= share) return true;
  // The sites with work waiting share it evenly; a site that waits for
  // nothing yet counts as one more.
  const int32_t sites = timeSeat_.waiting_sites() + (site->waiting() == 0 ? 1 : 0);
  return site->frame_ms() >= share / static_cast<uint32_t>(sites > 0 ? sites : 1);
}

bool ScriptMachine::LookAtRunningCode(uint32_t elapsed_ms) {
  const uint32_t since = (elapsed_ms - budgetLookedAt_) & kMask31;
  const bool looked = budgetLookedAt_ != kNeverLooked;
  // The cheap clock may lag the reading the run started at: it catches
  // up. The code on the stack is walked once a millisecond.
  if (elapsed_ms != budgetLookedAt_ && !(looked && since > kMask31 / 2)) {
    // The time since the last look is charged to the site of such a movie
    // when its code runs now: at each change of the running code it is a
    // few milliseconds out at most.
    const RunningCode code = UntrustedRunningCode();
    ScriptTimeLedger* ledger = TimeLedger();
    ScriptTimeSite* site = code.context ? ledger->SiteOf(&timeSeat_, code.context) : nullptr;
    if (site && looked) {
      ledger->Charge(site, since);
      untrustedSpentMs_ += since;
      unyieldingMs_ += since;
    }
    ownTimedOut_ = nullptr;
    if (ownTimeOuts_ && looked) ChargeOwnTimeOut(code, since);
    lookSite_ = site;
    budgetLookedAt_ = elapsed_ms;
    overBudget_ = site && OverShare(site, elapsed_ms);
    if (overBudget_) ledger->MarkOver(site);
    if (elapsed_ms >= soundFeedAt_) {
      soundFeedAt_ = elapsed_ms + kSoundFeedMs;
      FeedSoundWhileRunning();
    }
  }
  const bool over = (overBudget_ || ownTimedOut_) && runDepth > 0 && !noSuspend && !timeChecksOff;
  budgetNextLook_ = over ? 0 : elapsed_ms + 1;
  return over;
}

void ScriptMachine::StartRunLooks() {
  // What the frame did between runs is nobody's share. A run that goes on
  // from a suspension on the stack had no chance to wait aside, and is the
  // same run.
  budgetLookedAt_ = (scriptStartTime - frameStartTime) & kMask31;
  ownTimedOut_ = nullptr;
  if (!scriptSuspended) {
    unyieldingMs_ = 0;
    ++runNumber_;
  }
}

bool ScriptMachine::StopPastAllowance() {
  if (ownTimedOut_) {
    const Movie* past = ownTimedOut_;
    ownTimedOut_ = nullptr;
    const RunningCode code = TimedCode(UntrustedRunningCode());
    return code.movie == past && StopCodeOf(code, StopReason::kOwnTimeOut);
  }
  StopUntrustedScript(lookSite_->account_ms() > kScriptAllowanceMs ? StopReason::kOverBudget
                                                                   : StopReason::kUnyielding);
  return true;
}

bool ScriptMachine::SpendScriptBudget(ActionRun* run, uint32_t elapsed_ms) {
  if (!LookAtRunningCode(elapsed_ms)) return false;
  if (AllowanceSpent()) return StopPastAllowance();
  // A nested run cannot yield: it goes on, towards kUnyieldingRunMs.
  if (runDepth != 1) return false;
  budgetNextLook_ = elapsed_ms + 1;
  run->suspend_ = true;
  parkWanted_ = true;
  return true;
}

bool ScriptMachine::ParkSuspendedRun(ScriptFrame* stop, bool* call_run) {
  parkWanted_ = false;
  *call_run = false;
  ScriptFrame* const top = frames_->TopFrame();
  // The run holds the whole stack, and nothing is unwinding.
  if (stop || !top || !scriptSuspended || savedStopFrame || unwindState_ != kUnwindNone ||
      pendingExceptions.count() != 0 || abortScript_ || stopping_) {
    return false;
  }
  // Its frames: calls of its own queues, and at most one frame of each of
  // the init, construct and main queues, whose head, where the run entered
  // it, is a block of one movie without device trust; the bottom frame runs
  // the main queue. Anything else (a trusted block waiting on what it
  // called, say) stays suspended on the stack.
  SecurityContext* owner = nullptr;
  bool seen[ParkedRun::kHeldQueues] = {false, false, false};
  ScriptFrame* bottom = nullptr;
  for (ScriptFrame* f = top; f; f = f->below) {
    bottom = f;
    const int index = HeldQueueIndex(f->queue);
    if (index < 0) {
      if (!f->owns_queue) return false;
      continue;
    }
    if (f->owns_queue || seen[index]) return false;
    seen[index] = true;
    ActionBlock* head = f->queue->head();
    if (!head || !head->entered) continue;
    if (!head->context || (owner && head->context != owner)) return false;
    owner = head->context;
  }
  if (!owner || (bottom->queue != queues_[kMainQueue] && bottom->queue != &callQueue_) ||
      bottom->kind != ScriptFrame::kQueue || owner->parked_run() || !HasScriptBudget(owner)) {
    return false;
  }
  *call_run = bottom->queue == &callQueue_;
  Allocator* heap = HeapAllocator();
  const int32_t count = operandStack.count();
  void* memory = heap ? heap->Alloc(sizeof(ParkedRun)) : nullptr;
  AsValue* values = nullptr;
  if (memory && count > 0) {
    values = static_cast<AsValue*>(heap->Alloc(sizeof(AsValue) * static_cast<size_t>(count)));
  }
  if (!memory || (count > 0 && !values)) {
    if (memory) heap->Free(memory);
    return false;
  }
  ParkedRun* parked = new (memory) ParkedRun();
  // The entered heads go with the run; the frames run its own queues.
  for (ScriptFrame* f = top; f; f = f->below) {
    const int index = HeldQueueIndex(f->queue);
    if (index >= 0) parked->held.ParkRunFrame(f, index);
  }
  for (int i = 0; i < kRegisterCount; ++i) {
    parked->registers[i] = savedRegisters[i];
    savedRegisters[i] = AsValue::Undefined();
  }
  parked->values = values;
  parked->value_count = count;
  operandStack.MoveAllTo(values);
  parked->exit_flag = savedExitFlag;
  savedExitFlag = 0;
  scriptSuspended = 0;
  parked->held_calls = 0;
  parked->calls_refused = false;
  parked->turn = resumeRound_;
  parked->site = TimeLedger()->SiteOf(&timeSeat_, owner);
  ScriptTimeLedger::AddWaiting(parked->site);
  parked->movie = UntrustedRunningCode().movie;
  parked->run_number = runNumber_;
  // It waits aside: its next run starts a new stretch.
  unyieldingMs_ = 0;
  parked->context = owner;
  owner->AddRef();
  owner->set_parked_run(parked);
  frames_->Park(parked);
  return true;
}

bool ScriptMachine::UnparkRun(ParkedRun* parked) {
  // The values go back over what the frame's runs left, where the run's
  // try records find them.
  const int32_t base = operandStack.count();
  if (!operandStack.MoveOnto(parked->values, parked->value_count)) return false;
  Allocator* heap = HeapAllocator();
  if (parked->values) heap->Free(parked->values);
  parked->values = nullptr;
  parked->value_count = 0;
  frames_->Unpark(parked);
  for (ScriptFrame* f = frames_->TopFrame(); f; f = f->below) {
    for (TryRecord* t = f->tries; t; t = t->next) t->stack_depth += base;
    if (f->stack_base >= 0) f->stack_base += base;
  }
  // The run's blocks, and its movie's that waited, go in front of what was
  // queued meanwhile.
  parked->held.UnparkRunFrames(frames_->TopFrame(), queues_);
  for (int i = 0; i < kRegisterCount; ++i) {
    savedRegisters[i].Release(ScriptAllocator());
    savedRegisters[i] = parked->registers[i];
    parked->registers[i] = AsValue::Undefined();
  }
  savedExitFlag = parked->exit_flag;
  savedStopFrame = nullptr;
  scriptSuspended = 1;
  runNumber_ = parked->run_number;
  ScriptTimeLedger::RemoveWaiting(parked->site);
  unyieldingMs_ = 0;
  SecurityContext* owner = parked->context;
  owner->set_parked_run(nullptr);
  parked->~ParkedRun();
  heap->Free(parked);
  SecurityContext::Release(owner);
  return true;
}

bool ScriptMachine::ResumeParkedRuns() {
  // Each run that was set aside before now goes on once, unless its site
  // has had its part of the frame's share already; the run of the site
  // that has had the least (its account and this frame's time) first, so
  // that what a check's actions take past a part evens out between sites.
  // One set aside again waits for the next round.
  const uint32_t round = ++resumeRound_;
  while (frames_->parked()) {
    if (frames_->TopFrame() || scriptSuspended || abortScript_ || stopping_ || runDepth != 0) break;
    ParkedRun* next = nullptr;
    uint64_t least = UINT64_MAX;
    for (ParkedRun* p = frames_->parked(); p; p = p->next) {
      const uint64_t had = p->site->had_ms();
      if (p->turn != round && had < least) {
        least = had;
        next = p;
      }
    }
    if (!next) break;
    next->turn = round;
    if (OverShare(next->site, FrameElapsedMs())) continue;
    // Without room for its values now it waits for the next frame.
    if (!UnparkRun(next)) break;
    if (!RunActionQueue(1, 0)) return false;
  }
  return !frames_->TopFrame();
}

bool ScriptMachine::TakesPlayerCall(SecurityContext* owner) {
  return owner && runDepth == 0 && !scriptSuspended && !abortScript_ && !stopping_ && frames_ &&
         !frames_->TopFrame() && (inFrame || timeChecksOff == 1) && (rootMovieLoaded || timeChecksOff) &&
         HasScriptBudget(owner);
}

void ScriptMachine::RunPlayerCall(PlayerCall* call, SecurityContext* owner) {
  if (!call) return;
  if (ParkedRun* parked = owner->parked_run()) {
    // Behind the movie's run, in its order, up to the bound.
    if (parked->held_calls >= kMaxHeldCalls) {
      if (!parked->calls_refused) {
        PortLog(kLogWarning,
                "ScriptMachine::RunPlayerCall() - %d calls for the events of %s wait behind its run: more are "
                "dropped until it ends\n",
                kMaxHeldCalls, owner->url() ? owner->url() : "(no url)");
      }
      parked->calls_refused = true;
      PlayerCall::Destroy(call);
      return;
    }
    if (parked->held.HoldBehind(this, kMainQueue, nullptr, call, owner)) ++parked->held_calls;
    return;
  }
  if (!callQueue_.PushCall(this, call, owner)) return;
  if (!PushQueueFrame(&callQueue_)) {
    callQueue_.Clear();
    return;
  }
  RunActionQueue(1, 0);
  // A run that could not start (no script may run now) leaves the frame
  // and the call: both go.
  ScriptFrame* top = frames_->TopFrame();
  if (runDepth == 0 && !scriptSuspended && top && top->queue == &callQueue_ && !top->below) {
    frames_->PopFrame();
    callQueue_.Clear();
  }
}

bool HeldQueues::HoldBehind(ScriptMachine* machine, int index, ActionQueue* from, PlayerCall* call,
                            SecurityContext* owner) {
  ActionQueue* held = &queues_[index];
  if (from) {
    if (!from->head()) return false;
    from->MoveHeadTo(held);
  } else if (!held->PushCall(machine, call, owner)) {
    return false;
  }
  // Run later, it reads the keys and the pointer as its event found them.
  ActionBlock* block = held->tail();
  if (block && !block->input) block->input = machine->CaptureHeldInput();
  return true;
}

HeldInput* ScriptMachine::HeldInputInForce() const {
  // The innermost entered head of a queue on the stack that kept an input:
  // a nested run or a function it called reads that input too.
  for (ScriptFrame* f = frames_ ? frames_->TopFrame() : nullptr; f; f = f->below) {
    const ActionBlock* head = f->queue ? f->queue->head() : nullptr;
    if (head && head->entered && head->input) return head->input;
  }
  return nullptr;
}

void ScriptMachine::DropParkedRun(ParkedRun* parked) {
  Allocator* small = ScriptAllocator();
  frames_->PopParkedFrames(parked);
  parked->held.Clear();
  for (AsValue& v : parked->registers) v.Release(small);
  for (int32_t i = 0; i < parked->value_count; ++i) parked->values[i].Release(small);
  Allocator* heap = HeapAllocator();
  if (parked->values) heap->Free(parked->values);
  ScriptTimeLedger::RemoveWaiting(parked->site);
  SecurityContext* owner = parked->context;
  owner->set_parked_run(nullptr);
  parked->~ParkedRun();
  heap->Free(parked);
  SecurityContext::Release(owner);
}

void ScriptMachine::DropParkedRuns() {
  while (ParkedRun* parked = frames_->parked()) DropParkedRun(parked);
  // And the call the player was making, if any (its frame goes with the
  // stack's).
  callQueue_.Clear();
}

uint32_t ScriptMachine::FrameElapsedMs() const { return (ClockMillis31() - frameStartTime) & kMask31; }

uint32_t ScriptMachine::CheapFrameElapsedMs() const {
  return (CheapClockMillis31() - frameStartTime) & kMask31;
}

bool ScriptMachine::FrameTimeExceeded(uint32_t elapsed_ms) {
  return elapsed_ms > timeLimits_.suspend_after_ms && noSuspend == 0 && timeChecksOff == 0;
}

void ScriptMachine::StopScriptForMemory(SecurityContext* context) {
  if (runDepth <= 0 || (abortScript_ && !scriptStop_)) return;
  StopScript(context);
}

void ScriptMachine::StopScript(SecurityContext* context, Movie* movie) {
  if (!scriptStop_) {
    scriptStopContext_ = context;
    scriptStopMovie_ = movie;
    stoppedCall_ = StoppedCall(context, movie);
    stoppedCallDepth_ = FramesFrom(stoppedCall_);
    }
  scriptStop_ = true;
  SetAbortScript(1);
  // What the stopped run still asks of the heap fails at once, asking the
  // host nothing: a native it ran ends at its next allocation. Lowered
  // when the run has ended.
  AllocFault::SetRefusing(true);
}

void ScriptMachine::EndScriptStop() {
  // The call the stopped run made, if it was one of the player's.
  callQueue_.Clear();
  DropStoppedWork(true);
  operandStack.DropTo(0);
  scriptSuspended = 0;
  savedStopFrame = nullptr;
}

void ScriptMachine::DropStoppedWork(bool whole_run) {
  AllocFault::SetRefusing(false);
  SecurityContext* const context = scriptStopContext_;
  Movie* const movie = scriptStopMovie_;
  // The stopped movie's blocks (the context's, for a stop of the context),
  // and those the run left half done.
  for (ActionQueue* q : queues_) {
    q->DropBlocksIf([this, context, movie, whole_run](const ActionBlock* b) {
      return (whole_run && b->resume_set) ||
             (context && b->context == context && (!movie || (b->target && CodeMovie(b) == movie)));
    });
  }
  // A run of the context set aside goes with its blocks (the context is
  // compared only: the run set aside holds one of its own).
  for (ParkedRun* p = frames_->parked(); p; p = p->next) {
    if (p->context != context || (movie && p->movie && p->movie != movie)) continue;
    DropParkedRun(p);
    break;
  }
  scriptStop_ = false;
  scriptStopContext_ = nullptr;
  scriptStopMovie_ = nullptr;
  stoppedCall_ = nullptr;
  stoppedCallDepth_ = 0;
  SetAbortScript(0);
}

int32_t ScriptMachine::FramesFrom(const ScriptFrame* frame) {
  int32_t n = 0;
  for (; frame; frame = frame->below) ++n;
  return n;
}

ScriptFrame* ScriptMachine::StoppedCall(SecurityContext* context, Movie* movie) {
  if (!context || !frames_) return nullptr;
  // A block of the context whose movie is not known (a call the player
  // makes for its events) is the stopped code's too.
  ScriptFrame* lowest = nullptr;
  for (ScriptFrame* f = frames_->TopFrame(); f; f = f->below) {
    ActionBlock* head = f->queue ? f->queue->head() : nullptr;
    if (!head || !head->entered || head->context != context) continue;
    Movie* const code_movie = movie ? CodeMovie(head) : nullptr;
    if (!code_movie || code_movie == movie) lowest = f;
  }
  ScriptFrame* const caller = lowest ? lowest->below : nullptr;
  ActionBlock* const calling = caller && caller->queue ? caller->queue->head() : nullptr;
  return calling && calling->entered ? lowest : nullptr;
}

bool ScriptMachine::EndStoppedCall(ActionRun* run) {
  ScriptFrame* const call = stoppedCall_;
  if (!scriptStop_ || !call) return false;
  // The call is this run's: it lies above the run's stop frame (which is
  // the run's below), at its depth still.
  ScriptFrame* f = frames_->TopFrame();
  while (f && f != run->stop && f != call) f = f->below;
  if (!f || f == run->stop || FramesFrom(call) != stoppedCallDepth_) return false;
  // The frames the stopped code ran in go; a block of a queue of the
  // player's that one of them had entered goes with it.
  const int32_t stack_base = call->kind != ScriptFrame::kQueue ? call->stack_base : -1;
  const int32_t exception_base = call->exception_base;
  const bool value = call->kind != ScriptFrame::kQueue && !call->drops_result;
  for (;;) {
    ScriptFrame* top = frames_->TopFrame();
    ActionBlock* head = top->queue ? top->queue->head() : nullptr;
    if (!top->owns_queue && head && head->entered) top->queue->PopFront();
    frames_->PopFrame();
    if (top == call) break;
  }
  // The stop is over (the heap answers the caller again).
  DropStoppedWork(false);
  // The caller's values as it made the call, and undefined for its value.
  if (stack_base >= 0 && operandStack.count() > stack_base) operandStack.DropTo(stack_base);
  while (exception_base >= 0 && pendingExceptions.count() > exception_base) pendingExceptions.Pop(nullptr);
  SetUnwindState(kUnwindNone);
  if (value) operandStack.PushUndefined();
  run->exit_flag_ = 0;
  run->suspend_ = false;
  run->end_block_ = false;
  run->call_left_ = 0;
  run->skip_ = 0;
  // The caller's time starts again.
  unyieldingMs_ = 0;
  overBudget_ = false;
  lookSite_ = nullptr;
  ownTimedOut_ = nullptr;
  return true;
}

bool ScriptMachine::CheckScriptTimeLimit(uint32_t elapsed_ms) {
  if (noSuspend || timeChecksOff) return false;
  if (elapsed_ms <= timeLimits_.stuck_after_ms && frames_->depth() < kMaxFrameDepth) return false;
  ReportScriptStuck();
  return true;
}

int ScriptMachine::CheckStuckRuns() {
  if (runDepth == 0 && systemInterrupt_ == 0) {
    if (frames_->TopFrame()) {
      if (++stuckRunCount > kMaxPendingRuns) ReportScriptStuck();
    } else {
      stuckRunCount = 0;
    }
  }
  return abortScript_;
}

void ScriptMachine::KeepRunRegisters(const AsValue* registers, ScriptFrame* stop_frame) {
  for (ScriptFrame* f = frames_->TopFrame(); f && f != stop_frame; f = f->below) {
    if (f->has_call_registers == 2) f->KeepCallRegisters(registers);
  }
}

void ScriptMachine::SuspendActions(AsValue* registers, ScriptFrame* stop_frame, int exit_flag) {
  KeepRunRegisters(registers, stop_frame);
  Allocator* cells = ScriptAllocator();
  for (int i = 0; i < kRegisterCount; ++i) savedRegisters[i].Move(cells, &registers[i]);
  savedStopFrame = stop_frame;
  savedExitFlag = exit_flag;
  scriptSuspended = 1;
}

void ScriptMachine::ResumeActions(AsValue* registers, int* exit_flag) {
  Allocator* cells = ScriptAllocator();
  for (int i = 0; i < kRegisterCount; ++i) registers[i].Move(cells, &savedRegisters[i]);
  if (exit_flag) *exit_flag = savedExitFlag;
  savedExitFlag = 0;
}

void ScriptMachine::DiscardUncaughtException() {
  SetUnwindState(kUnwindNone);
  pendingExceptions.Pop(nullptr);
}

bool ScriptMachine::PushWaitingPriorityFrames() {
  ActionQueue* init = queues_[kInitQueue];
  ActionQueue* construct = queues_[kConstructQueue];
  if (abortScript_ || (!init->head() && !construct->head())) return false;
  bool pushed = false;
  ActionQueue* main = queues_[kMainQueue];
  ScriptFrame* top = frames_->TopFrame();
  if ((!top || top->queue == main) && construct->head()) {
    if (!PushQueueFrame(construct)) return false;
    pushed = true;
  }
  top = frames_->TopFrame();
  if ((!top || top->queue == main || top->queue == construct) && init->head()) {
    if (!PushQueueFrame(init)) return false;
    pushed = true;
  }
  return pushed;
}

void ScriptMachine::CloseAllQueues() {
  for (ActionQueue* q : queues_) {
    q->Clear();
    q->SetClosed(1);
  }
  callQueue_.Clear();
  DropParkedRuns();
  operandStack.DropTo(0);
  scriptSuspended = 0;
  savedStopFrame = nullptr;
}

int ScriptMachine::RunActionQueue(int mode, int force) {
  int result;
  if (!inScript) {
    uint32_t start = ClockMillis31();
    inScript = 1;
    result = ExecuteActions(mode, force);
    scriptTime += (ClockMillis31() - start) & kMask31;
    inScript = 0;
  } else {
    result = ExecuteActions(mode, force);
  }
  if (CheckStuckRuns()) {
    if (runDepth == 0) {
      frames_->PopAllFrames();
      // A run that was suspended on its way out (a nested run that went
      // over time) left the queues as they were: close them here as well.
      CloseAllQueues();
    }
    return 0;
  }
  return result;
}

// ---- The running code ----

bool ScriptMachine::IsRunningSwf4Code() {
  ScriptFrame* top = frames_ ? frames_->TopFrame() : nullptr;
  return top && top->swf4;
}

int ScriptMachine::CurrentMovieVersion() {
  Movie* movie = currentMovieScope ? currentMovieScope : RootMovie();
  return movie ? MovieSwfVersion(movie) : 0;
}

int ScriptMachine::GetActiveSwfVersion() {
  ScriptFrame* top = frames_ ? frames_->TopFrame() : nullptr;
  if (top && top->swf_version > 0) return top->swf_version;
  Movie* root = RootMovie();
  return root ? MovieSwfVersion(root) : 0;
}

ConversionRules ScriptMachine::CurrentRules() {
  ConversionRules rules;
  ScriptFrame* top = frames_ ? frames_->TopFrame() : nullptr;
  rules.old_code = top && top->swf4;
  rules.swf7 = RunningMovieHasSwf7Rules();
  rules.decimal_only = top && top->swf_version < 6;
  return rules;
}

void ScriptMachine::MakeClipValue(Timeline* timeline, AsValue* out) {
  out->Release(ScriptAllocator());
  AsObject* object = timeline ? TimelineObject(timeline) : nullptr;
  AsObjectRef* ref = object ? object->GetRef() : nullptr;
  if (!ref) return;
  ref->AddRef();
  out->word = reinterpret_cast<uintptr_t>(ref) | AsValue::kTagClip;
}

// ---- Calls ----

bool ScriptMachine::CallMethodNamed(AsObject* self, Timeline* timeline, AsName* name, int argc,
                                    bool construct, uint32_t /*lookup_flags*/) {
  return CallMethod(self, timeline, name && name->text() ? name->text() : "", argc, construct,
                    false);
}

bool ScriptMachine::CallFunctionValue(AsObject* /*self*/, Timeline* /*timeline*/,
                                      const AsValue* /*function*/, int argc, bool /*construct*/) {
  // Nothing is called: the arguments go and the result is undefined.
  if (argc > 0) operandStack.DropTo(operandStack.count() > argc ? operandStack.count() - argc : 0);
  operandStack.PushUndefined();
  return false;
}

// ---- Conversions ----

bool ScriptMachine::CallForValue(const ValueCall& call, AsValue* result) {
  if (call.argc() < 0 || abortScript()) return false;
  const AsValue* function = call.function();
  if (function ? !function->GetObject() : !call.name()) return false;
  for (int32_t i = call.argc() - 1; i >= 0; --i) PushCopy(&call.args()[i]);
  const bool queued =
      function ? CallFunctionValue(call.self(), nullptr, function, call.argc(), call.constructing())
               : CallMethod(call.self(), nullptr, call.name()->text(), call.argc(), call.constructing(),
                            false);
  // A run that did not finish left no result; nothing of ours is popped.
  if (!queued || RunActionQueue(1, 0) != 0) {
    AsValue out = AsValue::Undefined();
    PopValue(&out);
    result->Move(ScriptAllocator(), &out);
  }
  return true;
}

void ScriptMachine::CallForResult(AsObject* object, CommonName method, AsValue* out) {
  AsName* name = FindCommonName(this, method);
  if (name) {
    name->AddRef();
  } else {
    name = AsNameTable::Intern(CommonNameText(method), this);
  }
  HeldName held(name);
  CallForResult(object, held.get(), 0, nullptr, false, out);
}

void ScriptMachine::CallForResult(AsObject* object, AsName* name, int argc, const AsValue* args,
                                  bool construct, AsValue* out) {
  Allocator* cells = ScriptAllocator();
  out->Release(cells);
  if (!name) return;
  // The object stays alive through a call that may drop its last value.
  object->AddRef();
  ValueCall call = ValueCall::Method(object, name).With(argc, args);
  if (construct) call.Constructing();
  CallForValue(call, out);
  object->Release(cells);
}

bool ScriptMachine::ValueToPrimitive(const AsValue* value, AsValue* out, int hint) {
  AsObject* object = value->GetObject();
  if (!object) {
    out->CopyValue(ScriptAllocator(), value);
    return true;
  }
  bool text = hint == 2 || (hint == 0 && object->kind() == AsObject::kKindDate);
  CallForResult(object, text ? CommonName::kToString : CommonName::kValueOf, out);
  return out->GetType() != AsValue::kTypeObject;
}

FixedNumber ScriptMachine::ValueToNumber(const AsValue* value, bool strict) {
  ConversionRules rules = CurrentRules();
  FixedNumber n;
  if (PrimitiveToNumber(*value, rules, strict, &n)) return n;
  if (value->GetType() == AsValue::kTypeObject) {
    AsValue primitive = AsValue::Undefined();
    bool ok = ValueToPrimitive(value, &primitive, 1);
    if (ok && PrimitiveToNumber(primitive, rules, strict, &n)) {
      primitive.Release(ScriptAllocator());
      return n;
    }
    primitive.Release(ScriptAllocator());
  }
  // What is left starts from 0 in old code (not strict), else NaN.
  if (rules.old_code && !strict) {
    n.SetZero();
  } else {
    n.SetNaN();
  }
  return n;
}

int32_t ScriptMachine::ValueToInt(const AsValue* value) {
  if (value->Plain().tag() == AsValue::kTagInt) return value->GetInt();
  FixedNumber n = ValueToNumber(value);
  return static_cast<int32_t>(n.ToInt());
}

bool ScriptMachine::ValueToBoolean(const AsValue* value) {
  return PrimitiveToBoolean(*value, CurrentRules());
}

bool ScriptMachine::AppendLegacyAsUTF8(const AsValue& value, StringBuffer* out) {
  const AsValue& v = value.Plain();
  SharedString* s = v.GetType() == AsValue::kTypeString ? v.GetStringRecord() : nullptr;
  if (!s || !s->IsLegacy() || GetActiveSwfVersion() < 6) return false;
  if (s->IsEmpty()) return true;
  // The 8-bit text as it is held, or made again from the widened codes.
  char* made = s->HasBytes() ? nullptr : s->ToCString();
  const char* bytes = s->HasBytes() ? s->bytes() : made;
  if (!bytes) return true;
  const int page = s->CodePage() ? s->CodePage() : 1;
  const int platform = PlatformCodePage() ? PlatformCodePage() : 1;
  bool done = false;
  if (IsDoubleByteCodePage(page) && page == platform) {
    // The double-byte pages' characters are the host's to know.
    char* utf8 = ConvertCodePageToUTF8(ScriptAllocator(), bytes);
    if (utf8 && *utf8) {
      out->Append(utf8);
      done = true;
    }
    if (utf8) ScriptAllocator()->Free(utf8);
  }
  if (!done) {
    // Latin-1: a byte is the character of its own code.
    for (const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes); *b;) {
      const uint8_t* run = b;
      while (*b && *b < 0x80) ++b;
      if (b > run) out->AppendBytes(run, static_cast<size_t>(b - run));
      if (!*b) break;
      const uint8_t pair[2] = {static_cast<uint8_t>(0xC0 | (*b >> 6)),
                               static_cast<uint8_t>(0x80 | (*b & 0x3F))};
      out->AppendBytes(pair, 2);
      ++b;
    }
  }
  if (made) ScriptAllocator()->Free(made);
  return true;
}

void ScriptMachine::ValueToStringBuffer(const AsValue* value, StringBuffer* out) {
  ConversionRules rules = CurrentRules();
  if (AppendLegacyAsUTF8(*value, out)) return;
  if (AppendPrimitiveText(out, *value, rules)) return;
  if (value->GetType() == AsValue::kTypeClip) {
    Timeline* timeline = value->GetTimeline();
    char* path = timeline ? GetTargetPath(timeline) : nullptr;
    if (path) {
      out->Append(path);
      ScriptAllocator()->Free(path);
    }
    return;
  }
  AsObject* object = value->GetObject();
  if (!object) return;
  // A String object's text, or whatever text its toString gives.
  AsValue result = AsValue::Undefined();
  CallForResult(object, CommonName::kToString, &result);
  if (result.GetType() == AsValue::kTypeString) {
    if (!AppendLegacyAsUTF8(result, out)) AppendPrimitiveText(out, result, rules);
  } else {
    out->Append(object->IsFunction() ? "[type Function]" : "[type Object]");
  }
  result.Release(ScriptAllocator());
}

char* ScriptMachine::ValueToString(const AsValue* value) {
  // A string's text is made once, straight from its units and without
  // leaving a cached copy in the body: through a buffer a megabyte of text
  // took four megabytes more of the heap.
  const AsValue& plain = value->Plain();
  SharedString* s = plain.GetType() == AsValue::kTypeString ? plain.GetStringRecord() : nullptr;
  if (s && !s->IsLegacy()) {
    if (s->IsEmpty()) return StrDupAlloc(ScriptAllocator(), "");
    if (const char* cached = s->utf8_cache()) return StrDupAlloc(ScriptAllocator(), cached);
    if (s->units()) return UTF16ToUTF8Alloc(ScriptAllocator(), s->units(), false);
  }
  StringBuffer text(ScriptAllocator(), 0);
  ValueToStringBuffer(value, &text);
  return text.CopyText();
}

AsName* ScriptMachine::ValueToName(const AsValue* value) {
  int type = value->GetType();
  // Strings and integers are named without the conversion rules.
  if (type == AsValue::kTypeString || type == AsValue::kTypeInt) {
    return PrimitiveToName(this, *value, ConversionRules());
  }
  if (type != AsValue::kTypeObject && type != AsValue::kTypeClip) {
    return PrimitiveToName(this, *value, CurrentRules());
  }
  char* text = ValueToString(value);
  AsName* name = AsNameTable::Intern(text ? text : "", this);
  if (text) ScriptAllocator()->Free(text);
  return name;
}

bool ScriptMachine::ValuesEqual(const AsValue* a, const AsValue* b) {
  // A string against null or undefined (a for..in loop's end test), or two
  // of them: known without conversions.
  const int ta = a->GetType();
  const int tb = b->GetType();
  const bool a_empty = ta == AsValue::kTypeUndefined || ta == AsValue::kTypeNull;
  const bool b_empty = tb == AsValue::kTypeUndefined || tb == AsValue::kTypeNull;
  if ((a_empty || b_empty) && (a_empty || ta == AsValue::kTypeString) &&
      (b_empty || tb == AsValue::kTypeString)) {
    return a_empty && b_empty;
  }
  Allocator* cells = ScriptAllocator();
  AsValue x = AsValue::Undefined();
  AsValue y = AsValue::Undefined();
  x.CopyValue(cells, a);
  y.CopyValue(cells, b);
  ScriptFrame* top = frames_->TopFrame();
  if (top && top->swf_version <= 5) {
    // Old code compares objects by their primitive values where they have
    // one.
    AsValue p = AsValue::Undefined();
    if (x.GetType() == AsValue::kTypeObject && ValueToPrimitive(&x, &p, 1)) x.Move(cells, &p);
    p.Release(cells);
    if (y.GetType() == AsValue::kTypeObject && ValueToPrimitive(&y, &p, 1)) y.Move(cells, &p);
    p.Release(cells);
  }
  bool equal = false;
  // Each round removes a boolean or an object, so this ends.
  for (int round = 0; round < 4; ++round) {
    int tx = x.GetType();
    int ty = y.GetType();
    if (tx == ty) {
      if (tx == AsValue::kTypeClip) {
        equal = StrictEqual(x, y) == 1;
        if (!equal) {
          Timeline* cx = x.GetTimeline();
          Timeline* cy = y.GetTimeline();
          char* px = cx ? GetTargetPath(cx) : nullptr;
          char* py = cy ? GetTargetPath(cy) : nullptr;
          equal = (cx && cx == cy) || (px && py && StrCmp(px, py) == 0);
          if (px) cells->Free(px);
          if (py) cells->Free(py);
        }
      } else {
        equal = StrictEqual(x, y) == 1;
      }
      break;
    }
    if (tx == AsValue::kTypeBoolean || ty == AsValue::kTypeBoolean) {
      if (tx == AsValue::kTypeBoolean) x.word = x.word == AsValue::kTrue ? 8 : 0;
      if (ty == AsValue::kTypeBoolean) y.word = y.word == AsValue::kTrue ? 8 : 0;
      continue;
    }
    if (tx == AsValue::kTypeObject || ty == AsValue::kTypeObject) {
      AsValue p = AsValue::Undefined();
      AsValue q = AsValue::Undefined();
      bool ok = ValueToPrimitive(&x, &p, 1) && ValueToPrimitive(&y, &q, 1);
      x.Move(cells, &p);
      y.Move(cells, &q);
      if (!ok) break;
      continue;
    }
    if (tx == AsValue::kTypeClip || ty == AsValue::kTypeClip) break;
    equal = PrimitivesEqual(x, y, CurrentRules()) == 1;
    break;
  }
  x.Release(cells);
  y.Release(cells);
  return equal;
}

int ScriptMachine::CompareLess(const AsValue* a, const AsValue* b) {
  if (IsNumericType(a->GetType()) && IsNumericType(b->GetType())) return NumbersLess(*a, *b);
  Allocator* cells = ScriptAllocator();
  AsValue x = AsValue::Undefined();
  AsValue y = AsValue::Undefined();
  int result = 0;
  if (ValueToPrimitive(a, &x, 1) && ValueToPrimitive(b, &y, 1)) {
    if (x.GetType() == AsValue::kTypeString && y.GetType() == AsValue::kTypeString) {
      result = x.GetStringRecord()->Compare(y.GetStringRecord()) < 0;
    } else {
      FixedNumber p = ValueToNumber(&x);
      FixedNumber q = ValueToNumber(&y);
      result = p.IsNaN() || q.IsNaN() ? -1 : FixedNumber::LessThan(p, q);
    }
  }
  x.Release(cells);
  y.Release(cells);
  return result;
}

FixedNumber ScriptMachine::PopNumber() {
  AsValue v = AsValue::Undefined();
  PopValue(&v);
  FixedNumber n;
  if (IsNumericType(v.GetType())) {
    FixedNumberFromValue(&n, v.Plain());
  } else {
    n = ValueToNumber(&v);
  }
  v.Release(ScriptAllocator());
  return n;
}

char* ScriptMachine::PopString() {
  AsValue v = AsValue::Undefined();
  PopValue(&v);
  char* text = ValueToString(&v);
  v.Release(ScriptAllocator());
  return text;
}

char* ScriptMachine::PopStringOrNull() {
  AsValue v = AsValue::Undefined();
  PopValue(&v);
  int type = v.GetType();
  char* text = type == AsValue::kTypeUndefined || type == AsValue::kTypeNull ? nullptr
                                                                              : ValueToString(&v);
  v.Release(ScriptAllocator());
  return text;
}

const char* ScriptMachine::TypeOfName(const AsValue* value) {
  if (const char* name = PrimitiveTypeName(*value)) return name;
  if (value->GetType() == AsValue::kTypeClip) {
    Timeline* timeline = value->GetTimeline();
    int type = timeline ? TimelineCharacterType(timeline) : -1;
    return type == 2 || type == 9 ? "object" : "movieclip";
  }
  AsObject* object = value->GetObject();
  if (object) return object->IsFunction() ? "function" : "object";
  return "";
}

SharedString* ScriptMachine::ValueToSharedString(const AsValue* value, bool* release) {
  *release = false;
  bool legacy = GetActiveSwfVersion() < 6;
  if (SharedString* own = value->GetStringRecord()) {
    if (own->IsLegacy() == legacy) return own;
  }
  char* text = ValueToString(value);
  int code_page = PlatformCodePage();
  SharedString* body = SharedString::NewBytes(ScriptAllocator(), text ? text : "",
                                              text ? strlen(text) : 0, legacy,
                                              code_page ? code_page : 1);
  if (text) ScriptAllocator()->Free(text);
  *release = body != nullptr;
  return body;
}

void ScriptMachine::ValueToStringHandle(const AsValue* value, StringHandle* out) {
  bool release = false;
  SharedString* body = ValueToSharedString(value, &release);
  StringHandle handle(ScriptAllocator(), body);
  out->Assign(handle);
  if (release) body->Release();
}

AsObject* ScriptMachine::ObjectOfValue(const AsValue* value) {
  switch (value->GetType()) {
    case AsValue::kTypeClip: {
      Timeline* timeline = value->GetTimeline();
      return timeline ? TimelineObject(timeline) : nullptr;
    }
    case AsValue::kTypeObject:
      return value->GetObject();
    default:
      return nullptr;
  }
}

bool ScriptMachine::WrapPrimitive(const AsValue* value, AsValue* out) {
  Allocator* cells = ScriptAllocator();
  const char* class_name = nullptr;
  switch (value->GetType()) {
    case AsValue::kTypeInt:
    case AsValue::kTypeNumber:
      class_name = "Number";
      break;
    case AsValue::kTypeString:
      class_name = "String";
      break;
    case AsValue::kTypeBoolean:
      class_name = "Boolean";
      break;
    case AsValue::kTypeUndefined:
    case AsValue::kTypeNull:
      out->CopyValue(cells, value);
      return false;
    default:
      out->CopyValue(cells, value);
      return true;
  }
  AsObject* global = GetGlobalObject(true);
  if (!global) {
    out->Release(cells);
    return false;
  }
  HeldName name(class_name, this);
  CallForResult(global, name.get(), 1, value, true, out);
  return out->GetType() == AsValue::kTypeObject;
}

AsObject* ScriptMachine::ValueToObject(AsValue* value) {
  int type = value->GetType();
  if (type == AsValue::kTypeClip || type == AsValue::kTypeObject) return ObjectOfValue(value);
  if (type == AsValue::kTypeUndefined || type == AsValue::kTypeNull) return nullptr;
  AsValue box = AsValue::Undefined();
  if (!WrapPrimitive(value, &box)) {
    box.Release(ScriptAllocator());
    return nullptr;
  }
  value->Move(ScriptAllocator(), &box);
  return value->GetObject();
}

bool ScriptMachine::MemberNumber(AsObject* object, const char* name, FixedNumber* out) {
  // Through prototypes and getters, as scripts read members.
  AsName* interned = AsNameTable::Intern(name, this);
  if (!interned) return false;
  AsValue member = AsValue::Undefined();
  const bool found = LookupVariable(object, interned, &member, 0, nullptr);
  interned->DropRef();
  if (found) *out = ValueToNumber(&member);
  member.Release(ScriptAllocator());
  return found;
}

bool ScriptMachine::LookupVariable(AsObject* object, AsName* name, AsValue* out,
                                   uint32_t /*flags*/, AsObject** /*owner*/) {
  // Without the player's lookup: the object's own member.
  AsProperty* property = object && name ? object->FindProperty(name) : nullptr;
  if (!property) return false;
  out->CopyValue(ScriptAllocator(), &property->value);
  return true;
}

bool ScriptMachine::GetRectangle(const AsValue* value, IntRect* out) {
  AsObject* object = value->GetObject();
  FixedNumber x, y, w, h;
  if (!object || !MemberNumber(object, "x", &x) || !MemberNumber(object, "y", &y) ||
      !MemberNumber(object, "width", &w) || !MemberNumber(object, "height", &h)) {
    return false;
  }
  int32_t left = static_cast<int32_t>(x.ToInt());
  int32_t top = static_cast<int32_t>(y.ToInt());
  out->xmin = left;
  out->xmax = static_cast<int32_t>(static_cast<uint32_t>(left) +
                                   static_cast<uint32_t>(static_cast<int32_t>(w.ToInt())));
  out->ymin = top;
  out->ymax = static_cast<int32_t>(static_cast<uint32_t>(top) +
                                   static_cast<uint32_t>(static_cast<int32_t>(h.ToInt())));
  return true;
}

bool ScriptMachine::GetPoint(const AsValue* value, IntPoint* out) {
  AsObject* object = value->GetObject();
  FixedNumber x, y;
  if (!object || !MemberNumber(object, "x", &x) || !MemberNumber(object, "y", &y)) return false;
  out->x = static_cast<int32_t>(x.ToInt());
  out->y = static_cast<int32_t>(y.ToInt());
  return true;
}

bool ScriptMachine::GetMatrix(const AsValue* value, FixedMatrix* out) {
  out->SetIdentity();
  AsObject* object = value->GetObject();
  if (!object) return false;
  FixedNumber n[6];
  const char* names[6] = {"a", "b", "c", "d", "tx", "ty"};
  for (int i = 0; i < 6; ++i) {
    if (!MemberNumber(object, names[i], &n[i])) return false;
  }
  out->a = n[0].ToFixed();
  out->b = n[1].ToFixed();
  out->c = n[2].ToFixed();
  out->d = n[3].ToFixed();
  FixedNumber twips;
  FixedNumber::TimesTwenty(twips, n[4]);
  out->tx = static_cast<int32_t>(twips.ToInt());
  FixedNumber::TimesTwenty(twips, n[5]);
  out->ty = static_cast<int32_t>(twips.ToInt());
  return true;
}

bool ScriptMachine::SetPendingCallCompletion(int32_t count, PendingCallRoutine routine, void* a,
                                             void* b) {
  Allocator* heap = HeapAllocator();
  auto* record = static_cast<PendingCall*>(heap->Alloc(sizeof(PendingCall)));
  if (!record) return false;
  record->count = count;
  record->a = a;
  record->b = b;
  record->routine = routine;
  if (pendingCallCompletion) heap->Free(pendingCallCompletion);
  pendingCallCompletion = record;
  return true;
}

void ScriptMachine::CompletePendingCall() {
  PendingCall* record = pendingCallCompletion;
  if (!record) return;
  pendingCallCompletion = nullptr;
  // At most what the stack holds is dropped, however large the count.
  int64_t keep = int64_t{operandStack.count()} - record->count;
  if (keep < operandStack.count()) operandStack.DropTo(static_cast<int32_t>(keep < 0 ? 0 : keep));
  if (record->routine) record->routine(record->a, record->b, record);
  HeapAllocator()->Free(record);
}
