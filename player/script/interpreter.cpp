// The interpreter loop: runs the blocks of the top script frame's queue one
// after another, one action at a time, under the time and depth limits.
// Bytecode calls push frames on the same stack and the loop carries on with
// them; natives that call back into script nest the loop instead.

#include <cstdint>
#include <new>

#include "player/runtime/alloc_fault.h"
#include "player/runtime/engine_error_report.h"
#include "player/runtime/dv_assert.h"
#include "player/runtime/port_services.h"
#include "player/runtime/random.h"
#include "player/runtime/text_utils.h"
#include "player/script/action_records.h"
#include "player/script/action_run.h"
#include "player/script/player_call.h"
#include "player/script/arithmetic_ops.h"
#include "player/script/as_name.h"
#include "player/script/as_function_object.h"
#include "player/script/as_object.h"
#include "player/script/as_object_ref.h"
#include "player/script/as_scope_chain.h"
#include "player/script/constant_pool.h"
#include "player/script/context_holds.h"
#include "player/script/decoded_code.h"
#include "player/script/security_context.h"
#include "player/script/swf_data_owner.h"

namespace {

constexpr int kEventChanged = 19;
constexpr int kEventScroller = 20;

// Runs a block's code under its security context and restores the running
// code's contexts on leaving. The saved contexts are held meanwhile: the
// switch lets go of the player's own references to them.
class SecurityScope {
 public:
  SecurityScope(ScriptPlayer* player, SecurityContext* context)
      : player_(player),
        current_(player->CurrentSecurityContext()),
        effective_(player->EffectiveSecurityContext()),
        active_(context != nullptr) {
    if (!active_) return;
    HoldSecurityContext(current_);
    HoldSecurityContext(effective_);
    // A call of code of the running context switches nothing.
    if (context != current_ || context != effective_) {
      player_->SwitchSecurityContexts(context, context);
    }
  }
  ~SecurityScope() {
    if (!active_) return;
    if (player_->CurrentSecurityContext() != current_ ||
        player_->EffectiveSecurityContext() != effective_) {
      player_->SwitchSecurityContexts(current_, effective_);
    }
    DropSecurityContext(current_);
    DropSecurityContext(effective_);
  }
  SecurityScope(const SecurityScope&) = delete;
  SecurityScope& operator=(const SecurityScope&) = delete;

 private:
  ScriptPlayer* player_;
  SecurityContext* current_;
  SecurityContext* effective_;
  bool active_;
};

void RemoveTryRecord(ScriptFrame* frame, Allocator* heap) {
  TryRecord* head = frame->tries;
  if (!head) return;
  frame->tries = head->next;
  head->Destroy();
  heap->Free(head);
}

bool InRange(const uint8_t* p, const uint8_t* start, const uint8_t* end) {
  return start <= p && p < end;
}

// Reads the record at pos into the run: start, opcode, length and end
// (next), with the reader at the payload. False when the record runs past
// the upper limit (the data is corrupt).
inline bool ReadRecord(ActionRun* run, int32_t pos, uint8_t opcode, bool payload) {
  SwfReader& reader = run->reader;
  run->record_start = pos;
  run->opcode = opcode;
  int64_t next = int64_t{pos} + 1;
  uint16_t length = 0;
  if (payload) {
    // The length bytes must be there to be read, and the payload must end
    // by the upper limit.
    next += 2;
    if (!run->RecordFits(next)) return false;
    length = static_cast<uint16_t>(reader.data()[pos + 1] | reader.data()[pos + 2] << 8);
    if (!run->RecordFits(next + length)) return false;
  }
  reader.Seek(static_cast<int32_t>(next));
  run->length = length;
  run->next = static_cast<int32_t>(next + length);
  return true;
}

// Bytes from `from` up to `to` as a reader limit: none when `to` lies before.
int32_t ByteDistance(const uint8_t* from, const uint8_t* to) {
  const int64_t n = to - from;
  return n < 0 ? 0 : (n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n));
}

}  // namespace

// ---- The run ----

ActionRun::ActionRun(ScriptMachine* m) : machine(m), cells_(m->ScriptAllocator()) {
  for (AsValue& v : registers) v = AsValue::Undefined();
  for (AsValue& v : temps) v = AsValue::Undefined();
  code_page = m->PlatformCodePage();
  if (code_page == 0) code_page = 1;
}

ActionRun::~ActionRun() {
  for (AsValue& v : registers) v.Release(cells_);
  for (AsValue& v : temps) v.Release(cells_);
  if (counted_ && --machine->runDepth == 0) {
    // A stopped run's refusal of the heap ends with the last run, however
    // that ended.
    AllocFault::SetRefusing(false);
  }
  // A loop that this run was nested in looks at its own state again before
  // its next action: the run may have changed frames, blocks and flags.
  machine->script_trap().Raise(ScriptTrap::kRun);
}

void ActionRun::SetBody() {
  const int64_t start = -int64_t{reader.lower_limit()};
  const int64_t end = reader.upper_limit();
  body_start_ = start;
  body_span_ = end > start ? static_cast<uint64_t>(end - start) : 0;
}

// ---- The loop ----

int ScriptMachine::DiscardUnrunCall() {
  ScriptFrame* top = frames_->TopFrame();
  if (runDepth != 0 || !top || top->kind == ScriptFrame::kQueue) return 1;
  const bool call = top->kind == ScriptFrame::kCall;
  frames_->PopFrame();
  // A constructor's object is below its frame already.
  if (call) operandStack.PushUndefined();
  return 1;
}

int ScriptMachine::ExecuteActions(int mode, int force) {
  ClearDeviceCommandFlags();
  if (!inFrame && timeChecksOff != 1) return DiscardUnrunCall();
  if (!frames_->TopFrame() && !queues_[kInitQueue]->head() && !queues_[kConstructQueue]->head() &&
      !queues_[kMainQueue]->head()) {
    return 1;
  }
  if (!rootMovieLoaded && !force && !timeChecksOff) return DiscardUnrunCall();
  if (abortScript_) return 1;
  if (mode == 0 && runDepth > 0) return 1;

  if (runDepth == 0) {
    scriptStartTime = ClockMillis31();
    StartRunLooks();
    parkWanted_ = false;
  }
  // The run's registers and temporaries; leaving it lowers runDepth again.
  ActionRun run(this);
  ++runDepth;
  run.counted_ = true;
  if (runDepth > kMaxRunDepth) ReportStackOverflow();
  if (!frames_->TopFrame() && !PushQueueFrame(queues_[kMainQueue])) return 1;

  ScriptFrame* stop = frames_->TopFrame()->below;
  if (scriptSuspended) {
    stop = savedStopFrame;
    savedStopFrame = nullptr;
    scriptSuspended = 0;
  }
  run.stop = stop;
  PushPriorityFrames();

  bool returning = false;
  while (!stopping_ && frames_->TopFrame() != stop) {
    if (abortScript_) {
      // A stop of code another movie's code called ends where the call's
      // frames are this run's: the caller goes on as from a return.
      if (!EndStoppedCall(&run)) break;
      returning = true;
      continue;
    }
    PushPriorityFrames();
    ScriptFrame* frame = frames_->TopFrame();
    ActionQueue* queue = frame->queue;
    if (!stopping_ && queue && queue->head()) {
      BlocksEnd end = RunQueue(&run, frame, &returning);
      // A stop unwinds below, whatever the loop made of it.
      if (end == BlocksEnd::kReturnZero && !scriptStop_) {
        // A movie's run suspended for its share waits aside; the blocks
        // queued behind it run on, from a frame of their own.
        const bool for_share = parkWanted_;
        bool call_run = false;
        if (parkWanted_ && runDepth == 1 && ParkSuspendedRun(stop, &call_run)) {
          // A call's run was alone: it is over for its caller.
          if (call_run) {
            AfterScriptRun();
            return 1;
          }
          run.frame = nullptr;
          run.block = nullptr;
          run.exit_flag_ = 0;
          run.suspend_ = false;
          run.call_left_ = 0;
          if (!PushQueueFrame(queues_[kMainQueue])) break;
          returning = false;
          continue;
        }
        // Suspended on the stack, such a run keeps its site's time
        // unended.
        if (runDepth == 1) suspendedSite_ = for_share ? lookSite_ : nullptr;
        parkWanted_ = false;
        KeepRunRegisters(run.registers, stop);
        return 0;
      }
      if (abortScript_ || end == BlocksEnd::kFramePushed) continue;
    }
    // The frame's queue is finished (or given up).
    FinishFrame(&run, frame);
    returning = true;
  }

  if (runDepth <= 1) {
    if (abortScript_) {
      while (frames_->TopFrame() && frames_->TopFrame() != stop) frames_->PopFrame();
      if (scriptStop_) {
        EndScriptStop();
      } else {
        CloseAllQueues();
      }
    }
    if (mode == 0) {
      operandStack.DropTo(0);
      pendingExceptions.Clear();
      SetUnwindState(kUnwindNone);
    }
    AfterScriptRun();
  }
  // Frames the run leaves behind keep the registers it had.
  KeepRunRegisters(run.registers, stop);
  return 1;
}

void ScriptMachine::FinishFrame(ActionRun* run, ScriptFrame* frame) {
  if (frame->kind == ScriptFrame::kCall) {
    if (unwindState_ == kUnwindNone && !run->exit_flag_) operandStack.PushUndefined();
  } else if (frame->kind == ScriptFrame::kConstruct) {
    if (unwindState_ == kUnwindNone && run->exit_flag_) DropValue();
  }
  // The call's value (a constructor's object) is nobody's.
  if (frame->drops_result && unwindState_ == kUnwindNone) DropValue();
  run->exit_flag_ = 0;
  if (!frame->below && unwindState_ == kUnwindThrow && runDepth <= 1) {
    DiscardUncaughtException();
  }
  frames_->PopFrame();
}

int ScriptMachine::EnterBlock(ActionRun* run, ScriptFrame* frame, ActionBlock* block,
                              Movie* movie) {
  Timeline* target = block->target;
  const int version = target ? (movie ? MovieSwfVersion(movie) : 0) : GetActiveSwfVersion();
  frame->swf_version = version;
  frame->swf4 = version <= 4 && frame->kind == ScriptFrame::kQueue;
  run->frame = frame;
  run->block = block;
  run->movie = movie;
  run->swf_version = version;
  run->suspend_ = false;
  run->end_block_ = false;
  block->entered = 1;
  return version;
}

void ScriptMachine::AttachBlockReader(ActionRun* run, ActionBlock* block, Movie* movie,
                                      int version) {
  // A block without limits of its own reads within its movie's data; a
  // movie without data leaves it nothing to read.
  int32_t upper = block->limit;
  int32_t lower = block->bound;
  if (upper == ActionBlock::kNoLimit || lower == ActionBlock::kNoLimit) {
    const uint8_t* start = movie ? MovieDataStart(movie) : nullptr;
    const uint8_t* end = movie ? MovieDataEnd(movie) : nullptr;
    if (upper == ActionBlock::kNoLimit) upper = end ? ByteDistance(block->data, end) : 0;
    if (lower == ActionBlock::kNoLimit) lower = start ? ByteDistance(start, block->data) : 0;
  }
  run->reader.Attach(movie ? MovieDataOwner(movie) : nullptr, block->data, 0, version, upper, lower);
}

ScriptMachine::BlocksEnd ScriptMachine::RunQueue(ActionRun* run, ScriptFrame* frame,
                                                 bool* returning) {
  ActionQueue* queue = frame->queue;
  Allocator* heap = HeapAllocator();
  while (ActionBlock* block = queue->head()) {
    if (PushPriorityFrames()) return BlocksEnd::kFramePushed;
    if (block->context && block->context->script_held()) {
      if (BlockOfStoppedMovie(block)) {
        // A movie whose script was stopped for good runs nothing more; a
        // call into it answers undefined.
        *returning = false;
        queue->PopFront();
        continue;
      }
      // A movie whose run waits aside for its share: its blocks of the
      // queues wait behind that run, in their order (calls into it run).
      // An event of a clip already waiting there adds nothing.
      ParkedRun* parked = block->context->parked_run();
      const int index = parked ? HeldQueueIndex(queue) : -1;
      if (index >= 0 && !block->entered) {
        *returning = false;
        if (parked->held.HeldAlready(index, block)) {
          queue->PopFront();
        } else {
          parked->held.HoldBehind(this, index, queue, nullptr, nullptr);
        }
        continue;
      }
    }
    bool was_returning = *returning;
    *returning = false;

    Timeline* target = block->target;
    Movie* movie = target ? TimelineMovie(target) : RootMovie();
    CurrentMovieScope movie_scope(this, movie);
    const int version = EnterBlock(run, frame, block, movie);
    const uint8_t* data_before = block->data;

    if (block->event == ActionBlock::kPlayerCall) {
      // As an event's handler.
      if (!block->TakeResume(nullptr) && RunCallBlock(block)) {
        block->SetResume(nullptr);
        return BlocksEnd::kFramePushed;
      }
    } else if (block->event != ActionBlock::kActions && target) {
      // Back from the handler's frame (which dropped its value) the block
      // is done.
      if (!block->TakeResume(nullptr) && RunEventBlock(run, block, target)) {
        block->SetResume(nullptr);
        return BlocksEnd::kFramePushed;
      }
    } else if (!block->data) {
      if (queue == queues_[kConstructQueue] && target) {
        if (block->TakeResume(nullptr)) {
          // The class's constructor has run.
          FinishClipObject(target);
        } else {
          bool pushed = false;
          if (!InitClipObject(target, &pushed)) return BlocksEnd::kGiveUp;
          if (pushed) {
            block->SetResume(nullptr);
            return BlocksEnd::kFramePushed;
          }
        }
      }
    } else {
      SecurityScope security(this, block->context);
      // A call's frame has its activation object from the call, or runs
      // without one.
      if (!frame->activation && frame->kind == ScriptFrame::kQueue) {
        if (!frame->CreateActivation()) return BlocksEnd::kGiveUp;
        if (target) SetActivationThis(frame, target);
      }
      GetGlobalObject(true);
      if (classRunFailed) {
        classRunFailed = 0;
        return BlocksEnd::kReturnZero;
      }
      // A resumed block keeps its scope chain; a block returned into from a
      // finished call keeps it too.
      bool resuming = block->resume_set != 0;
      if (frame->kind == ScriptFrame::kQueue && !resuming) {
        if (!frame->scope_chain) {
          if (void* chain = heap->Alloc(sizeof(AsScopeChain))) {
            frame->scope_chain = static_cast<AsScopeChain*>(chain);
            frame->scope_chain->Init(this);
            BuildScopeChain(frame, target);
          }
        } else if (!was_returning) {
          frame->scope_chain->Clear();
          BuildScopeChain(frame, target);
        }
      }
      AttachBlockReader(run, block, movie, version);
      const uint8_t* resume = nullptr;
      if (block->TakeResume(&resume)) {
        run->reader.Seek(static_cast<int32_t>(resume - block->data));
        // Back from a call the frame hands the block its registers; back
        // from a suspension the run's saved ones come back.
        if (!frame->TakeCallRegisters(run->registers)) {
          ResumeActions(run->registers, &run->exit_flag_);
        }
      } else if (!was_returning) {
        frame->has_set_target = 0;
      }
      run->skip_ = 0;
      if (!RunBlockActions(run)) return BlocksEnd::kReturnZero;
      if (run->call_left_) {
        // A call run from this block left it to the main loop.
        *returning = run->call_left_ == 2;
        run->call_left_ = 0;
        return BlocksEnd::kFramePushed;
      }
    }

    // After the block.
    if (run->exit_flag_ && frame->kind == ScriptFrame::kQueue) {
      // A Return at the top level: its value is dropped.
      DropValue();
      run->exit_flag_ = 0;
    }
    bool lost_data = data_before && !block->data;
    if (frames_->TopFrame() != frame) return BlocksEnd::kFramePushed;
    if (abortScript_) return BlocksEnd::kAbort;
    if (run->exit_flag_ || lost_data) return BlocksEnd::kGiveUp;

    // The block is finished; a SetTarget of it ends with it, and so do
    // registers kept for it when it lost its data during a call.
    frame->DropCallRegisters();
    frame->has_set_target = 0;
    frame->set_target = nullptr;
    frame->DropScopeChain();
    queue->PopFront();
    if (unwindState_ == kUnwindThrow && frame->kind == ScriptFrame::kQueue) {
      // An uncaught exception ends only its block.
      DiscardUncaughtException();
    }
    if (frame->kind == ScriptFrame::kQueue) frame->ReleaseObjects();
    if (stopping_) break;
    if (abortScript_) return BlocksEnd::kAbort;
  }
  return BlocksEnd::kQueueDone;
}

ScriptMachine::Step ScriptMachine::LeaveCall(ActionRun* run, bool returning) {
  run->call_left_ = returning ? 2 : 1;
  return Step::kEndBlock;
}

// The main loop, after an action pushed a call's frame, ends the calling
// block (its queue says kFramePushed), looks for priority frames, runs the
// call's queue, finishes its frame, looks for priority frames again and
// runs the calling queue from its head, returning into the block. Here the
// calling block stays entered meanwhile: its movie and its security
// context are in force as the main loop would put them back, and its
// reader, registers and body are set up again as on entering it.
ScriptMachine::Step ScriptMachine::RunPushedCall(ActionRun* run, DecodedCode* code) {
  ScriptFrame* const caller = run->frame;
  ActionBlock* const block = run->block;
  ScriptFrame* const callee = frames_->TopFrame();
  // A frame of a call the action made, right above, with the block set to
  // go on after it; nothing else ends the block.
  if (!callee || callee->below != caller || callee->kind == ScriptFrame::kQueue ||
      !callee->queue || !callee->queue->head() || !block->resume_set ||
      !caller->has_call_registers || !block->data || run->exit_flag_ || run->end_block_ ||
      run->suspend_ || stopping_ || abortScript_ || callee == run->stop ||
      nestedCalls_ >= nestedCallLimit) {
    return Step::kEndBlock;
  }
  Movie* const movie = run->movie;
  const uint8_t* const data = block->data;
  PushPriorityFrames();
  if (frames_->TopFrame() != callee) return LeaveCall(run, false);

  bool returning = false;
  ++nestedCallCount;
  ++nestedCalls_;
  const BlocksEnd end = RunCallBody(run, callee, &returning);
  --nestedCalls_;
  if (end == BlocksEnd::kReturnZero) return Step::kLeave;
  if (abortScript_ || end == BlocksEnd::kFramePushed) return LeaveCall(run, returning);
  FinishFrame(run, callee);

  // Back in the calling queue, whose head is still this block.
  if (stopping_ || frames_->TopFrame() == run->stop) return LeaveCall(run, true);
  PushPriorityFrames();
  ActionQueue* queue = caller->queue;
  Timeline* const target = block->target;
  if (frames_->TopFrame() != caller || !queue || queue->head() != block || abortScript_ ||
      block->data != data || block->event != ActionBlock::kActions || !block->resume_set ||
      !caller->has_call_registers || (!caller->activation && caller->kind == ScriptFrame::kQueue) ||
      (target ? TimelineMovie(target) : RootMovie()) != movie ||
      CurrentSecurityContext() != block->context || EffectiveSecurityContext() != block->context) {
    return LeaveCall(run, true);
  }
  const int version = EnterBlock(run, caller, block, movie);
  // The block's context is the current one: where it has its global
  // object, making it would find it there.
  if (!block->context->GetGlobalObject()) GetGlobalObject(true);
  if (classRunFailed) {
    classRunFailed = 0;
    return Step::kLeave;
  }
  AttachBlockReader(run, block, movie, version);
  const uint8_t* resume = nullptr;
  block->TakeResume(&resume);
  run->reader.Seek(static_cast<int32_t>(resume - block->data));
  caller->TakeCallRegisters(run->registers);
  run->skip_ = 0;
  run->SetBody();
  Step step = Step::kGoOn;
  if (!QuietCheckpoint(run)) {
    step = Checkpoint(run, false, false);
    if (step != Step::kGoOn) return step;
  }
  DecodedCode* now = DecodedCodeFor(run);
  if (now == code) return step;
  // The block's decoded form changed meanwhile: the rest runs from the new
  // one, and the block ends with it.
  bool ended;
  if (now) {
    now->Enter();
    ended = RunDecodedActions(run, now, step);
    DecodedCode::Leave(now);
  } else {
    ended = RunPlainActions(run, step);
  }
  return ended ? Step::kEndBlock : Step::kLeave;
}

// The steps of RunQueue for the call's one block, without those that find
// nothing to do here: no priority frame waits, the block is the frame's own
// body, of the calling block's movie, run under the context in force (no
// switch), whose global object exists. Anything else, and whatever follows
// the block, takes RunQueue.
ScriptMachine::BlocksEnd ScriptMachine::RunCallBody(ActionRun* run, ScriptFrame* callee,
                                                    bool* returning) {
  ActionBlock* const block = callee->queue->head();
  Movie* const movie = run->movie;
  if (!quickCalls || !callee->block || block != &callee->block->body || block->next ||
      block->event != ActionBlock::kActions || !block->data || !block->target ||
      block->resume_set || block->limit == ActionBlock::kNoLimit ||
      block->bound == ActionBlock::kNoLimit || !movie || TimelineMovie(block->target) != movie ||
      block->context != CurrentSecurityContext() ||
      block->context != EffectiveSecurityContext() || !block->context->GetGlobalObject() ||
      classRunFailed ||
      abortScript_ || stopping_ || queues_[kInitQueue]->head() ||
      queues_[kConstructQueue]->head()) {
    return RunQueue(run, callee, returning);
  }
  ++quickCallCount;
  *returning = false;
  ActionQueue* const queue = callee->queue;
  {
    CurrentMovieScope movie_scope(this, movie);
    const int version = EnterBlock(run, callee, block, movie);
    SecurityScope security(this, block->context);
    run->reader.Attach(MovieDataOwner(movie), block->data, 0, version, block->limit, block->bound);
    callee->has_set_target = 0;
    run->skip_ = 0;
    run->SetBody();
    Step step = Step::kGoOn;
    if (!QuietCheckpoint(run)) step = Checkpoint(run, false, false);
    if (step != Step::kGoOn) {
      if (step != Step::kEndBlock) return BlocksEnd::kReturnZero;
    } else if (DecodedCode* code = DecodedCodeFor(run)) {
      code->Enter();
      const bool ended = RunDecodedActions(run, code, step);
      DecodedCode::Leave(code);
      if (!ended) return BlocksEnd::kReturnZero;
    } else if (!RunPlainActions(run, step)) {
      return BlocksEnd::kReturnZero;
    }
    if (run->call_left_) {
      *returning = run->call_left_ == 2;
      run->call_left_ = 0;
      return BlocksEnd::kFramePushed;
    }
    // After the block, as in RunQueue (the frame is a call's).
    const bool lost_data = !block->data;
    if (frames_->TopFrame() != callee) return BlocksEnd::kFramePushed;
    if (abortScript_) return BlocksEnd::kAbort;
    if (run->exit_flag_ || lost_data) return BlocksEnd::kGiveUp;
    callee->DropCallRegisters();
    callee->has_set_target = 0;
    callee->set_target = nullptr;
    callee->DropScopeChain();
    queue->PopFront();
    if (stopping_) return BlocksEnd::kQueueDone;
    if (abortScript_) return BlocksEnd::kAbort;
  }
  if (!queue->head()) return BlocksEnd::kQueueDone;
  return RunQueue(run, callee, returning);
}

bool ScriptMachine::QuietCheckpoint(ActionRun* run) {
  ScriptFrame* const frame = run->frame;
  if (stopping_ || abortScript_ || unwindState_ != kUnwindNone || frame->tries ||
      run->skip_ > 0 || (frame->scope_chain && frame->scope_chain->with_count())) {
    return false;
  }
  const int32_t pos = run->reader.Position();
  if (!run->InBody(pos) || run->reader.data()[pos] == kActionEnd) return false;
  if (frame->kind == ScriptFrame::kQueue && run->block->target != frame->this_timeline &&
      frame->activation) {
    return false;
  }
  ScriptTrap& trap = script_trap();
  trap.Take();
  if (systemInterrupt_) trap.Raise(ScriptTrap::kInterrupt);
  return true;
}

bool ScriptMachine::RunEventBlock(ActionRun* run, ActionBlock* block, Timeline* target) {
  const char* name = ClipEventName(block->event);
  AsObject* clip = TimelineObject(target);
  if (!name || !clip) return false;
  bool queued;
  if (block->event == kEventChanged || block->event == kEventScroller) {
    // Text-field events go to the field's listeners: broadcastMessage(name, clip).
    AsValue arg = AsValue::Undefined();
    MakeClipValue(target, &arg);
    PushValue(&arg);
    AsValue event_name = AsValue::Undefined();
    event_name.SetCString(run->cells(), name, run->swf_version, run->code_page);
    PushValue(&event_name);
    queued = CallMethod(clip, target, "broadcastMessage", 2, false, true);
  } else {
    queued = CallMethod(clip, target, name, 0, false, true);
  }
  if (queued && frames_->TopFrame() && frames_->TopFrame() != run->frame) {
    frames_->TopFrame()->drops_result = 1;
    return true;
  }
  // A native ran: its value is there.
  if (!queued) DropValue();
  return false;
}

bool ScriptMachine::RunCallBlock(ActionBlock* block) {
  PlayerCall* call = block->call;
  if (!call) return false;
  ScriptFrame* const top = frames_->TopFrame();
  SecurityScope security(this, block->context);
  bool queued = false;
  if (call->routine) {
    queued = call->routine(this, call);
  } else {
    AsObject* self = ObjectOfValue(&call->self);
    if (!self) return false;
    // The first argument ends on top.
    for (int32_t i = call->argc - 1; i >= 0; --i) PushCopy(&call->args[i]);
    queued = CallMethod(self, nullptr, call->name ? call->name : "", call->argc, false, call->from_event != 0);
    // A native ran: its value is there.
    if (!queued) DropValue();
  }
  ScriptFrame* const now = frames_->TopFrame();
  if (!queued || !now || now == top) return false;
  now->drops_result = 1;
  return true;
}

void ScriptMachine::SetActivationThis(ScriptFrame* frame, Timeline* target) {
  AsValue self = AsValue::Undefined();
  MakeClipValue(target, &self);
  frame->activation->SetCommonProperty(CommonName::kThis, &self, 0, 0, true);
  self.Release(ScriptAllocator());
  frame->this_timeline = target;
}

void ScriptMachine::BuildScopeChain(ScriptFrame* frame, Timeline* target) {
  AsScopeChain* chain = frame->scope_chain;
  AsObject* global = GetGlobalObject(false);
  chain->Push(global, false);
  // The class library's top level sets its names on _global: _global
  // stands where the timeline would.
  if (target) chain->Push(IsClassLibraryTimeline(target) ? global : TimelineObject(target), false);
  chain->Push(frame->activation, true);
}

// The action loop. Between two actions it makes one test: whether the trap
// word is raised, the time slice is over, or the next position leaves the
// block's body. Only then do the checks in Checkpoint run; they are those of
// every action, made in the same order, and what they look at changes only
// through setters that raise the trap word.
//
// The actions run from their decoded form (decoded_code.h), kept with the
// block; without memory for it they run from the bytes as before.
DecodedCode* ScriptMachine::DecodedCodeFor(ActionRun* run) {
  const SwfReader& reader = run->reader;
  ActionBlock* const block = run->block;
  const uint8_t* data = reader.data();
  const int32_t upper = reader.upper_limit();
  const int32_t lower = reader.lower_limit();
  if (block->decoded && block->decoded->Matches(data, upper, lower)) return block->decoded;
  block->DropDecoded();
  // A call's body: the function keeps its form for the next call.
  AsFunctionObject* function = nullptr;
  ScriptFrame* frame = run->frame;
  if (frame->kind != ScriptFrame::kQueue && frame->callee && frame->callee->GetBytecodeFunction()) {
    function = static_cast<AsFunctionObject*>(frame->callee);
    DecodedCode* shared = function->decoded_body();
    if (shared && shared->Matches(data, upper, lower)) {
      shared->AddRef();
      block->decoded = shared;
      return shared;
    }
  }
  DecodedCode* code = DecodedCode::New(HeapAllocator(), data, upper, lower);
  block->decoded = code;
  if (code && function) function->SetDecodedBody(code);
  return code;
}

bool ScriptMachine::RunBlockActions(ActionRun* run) {
  run->SetBody();
  // Where the block starts or resumes nothing is known yet.
  Step step = Checkpoint(run, false, false);
  if (step != Step::kGoOn) return step == Step::kEndBlock;
  DecodedCode* code = DecodedCodeFor(run);
  if (!code) return RunPlainActions(run, step);
  code->Enter();
  const bool result = RunDecodedActions(run, code, step);
  DecodedCode::Leave(code);
  return result;
}

namespace {

// Whether the top two are both inline integers.
inline bool TopInlinePair(OperandStack& stack) {
  return stack.count() >= 2 && ((stack.Top()->word | stack.Second()->word) & AsValue::kTagMask) ==
                                   AsValue::kTagInt;
}

// The number result of a fused Push, arithmetic, StoreRegister and Pop
// into register c: as the result made in the pushed copy of register a
// and moved into c. When c is a itself its cell takes the result.
inline void StoreNumber(AsValue* c, const AsValue* a, const FixedNumber& result,
                        Allocator* values) {
  if (c == a && c->tag() == AsValue::kTagNumber) {
    c->UpdateNumber(values, result);
    return;
  }
  AsValue made = AsValue::Undefined();
  made.SetNumber(values, result);
  c->Release(values);
  c->word = made.word;
}

// The integer result (at most 0x1FFFFFFE) of a fused Push, arithmetic,
// StoreRegister and Pop into register c: inline, or boxed past the inline
// range. True when it went inline over a value that owned nothing (no code
// can have run).
inline bool StoreInt(AsValue* c, uint32_t n, Allocator* values) {
  if (n <= static_cast<uint32_t>(AsValue::kMaxInline) &&
      ((c->word & AsValue::kTagMask) == AsValue::kTagInt || c->word <= AsValue::kTrue)) {
    c->word = uintptr_t{n} << 3;
    return true;
  }
  AsValue made = AsValue::Undefined();
  if (n <= static_cast<uint32_t>(AsValue::kMaxInline)) {
    made.word = uintptr_t{n} << 3;
  } else {
    made.SetInt(values, static_cast<int32_t>(n));
  }
  c->Release(values);
  c->word = made.word;
  return false;
}

// Where the loop goes on after a comparison with result r whose If is
// folded into it: the If's end, or its target when r holds. The jump must
// land inside the data like any other.
inline int32_t FoldedIf(ActionRun* run, bool r, int32_t end, int32_t offset) {
  const int32_t at = static_cast<int32_t>(r ? int64_t{end} + offset : int64_t{end});
  if (!run->Inside(at)) {
    run->next = at;
    run->machine->ReportCorruptCode();
  }
  return at;
}

// A Push entry that needs no conversion: registers, integers, booleans,
// null and undefined. False for the others, which go the general way.
inline bool PushSimple(ActionRun* run, AsValue* slot, Allocator* cells, const DecodedPushValue& e) {
  switch (e.type) {
    case kPushRegister:
      if (AsValue* r = run->Register(e.integer)) slot->Copy(cells, r);
      return true;
    case kPushInteger:
      slot->SetInt(cells, e.integer);
      return true;
    case kPushBoolean:
      slot->word = e.integer ? AsValue::kTrue : AsValue::kFalse;
      return true;
    case kPushNull:
      slot->word = AsValue::kNull;
      return true;
    case kPushUndefined:
      return true;
    default:
      return false;
  }
}

// The interned name of a plain string value, when it has one already.
inline AsName* InternedNameOf(const AsValue& v) {
  if (v.tag() != AsValue::kTagString) return nullptr;
  return reinterpret_cast<const SharedString*>(v.word & ~AsValue::kTagMask)->name();
}

// The first count values of a decoded Push, as RunPush pushes them: false
// when the Push stopped before them.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((always_inline))
#endif
inline bool RunPushValues(ActionRun* run, DecodedCode* code, const DecodedOp& op, int32_t count) {
  ScriptMachine* m = run->machine;
  OperandStack& stack = m->operandStack;
  Allocator* cells = run->cells();
  for (int32_t k = 0; k < count; ++k) {
    if (m->stopping() || !stack.Grow()) return false;
    DecodedPushValue& e = code->push_value(op.arg + k);
    AsValue* slot = stack.Top();
    if (PushSimple(run, slot, cells, e)) continue;
    if (e.type != kPushString) {
      SetPushedValue(run, slot, e.type, e.integer, e.number, e.text);
    } else if (e.made.word != AsValue::kUndefined && e.made_version == run->swf_version &&
               e.made_code_page == run->code_page) {
      slot->Copy(cells, &e.made);
    } else {
      slot->SetCString(cells, e.text, run->swf_version, run->code_page);
      if (e.made.word == AsValue::kUndefined && slot->tag() == AsValue::kTagString) {
        code->KeepString(&e, slot, cells, run->swf_version, run->code_page);
      }
    }
  }
  return true;
}

// The Push action from its decoded values: the same values, checks and
// order as ActionPush reading the bytes.
inline void RunPush(ActionRun* run, DecodedCode* code, const DecodedOp& op) {
  if (!RunPushValues(run, code, op, op.count)) return;
  // The last entry runs past the record: the slot stays undefined.
  ScriptMachine* m = run->machine;
  if (op.flag && !m->stopping() && m->operandStack.Grow()) m->ReportCorruptCode();
}

// The member a fused Push and GetMember reads without pushing the holder
// and the name: the register's plain object and the string kept for the
// running version and code page, when the object model reads it without
// script; else null.
inline AsProperty* FusedMember(ActionRun* run, DecodedCode* code, const DecodedOp& op,
                               const AsValue* holder) {
  if (!holder || holder->tag() != AsValue::kTagObject) return nullptr;
  const DecodedPushValue& e = code->push_value(op.arg + op.count - 1);
  if (e.made_version != run->swf_version || e.made_code_page != run->code_page) return nullptr;
  AsName* name = InternedNameOf(e.made);
  if (!name) return nullptr;
  return reinterpret_cast<AsObject*>(holder->word & ~AsValue::kTagMask)->FindPlainMember(name);
}

}  // namespace

// Dispatch jumps straight to each kind's code where the compiler can take
// a label's address, and goes through a switch otherwise (or when built with
// -DDV_COMPUTED_GOTO=0). Both come from the one list of kinds.
#ifndef DV_COMPUTED_GOTO
#if defined(__GNUC__) || defined(__clang__)
#define DV_COMPUTED_GOTO 1
#else
#define DV_COMPUTED_GOTO 0
#endif
#endif

bool ScriptMachine::RunDecodedActions(ActionRun* run, DecodedCode* code, Step step) {
  SwfReader& reader = run->reader;
  ActionBlock* const block = run->block;
  ScriptFrame* const frame = run->frame;
  ScriptTrap& trap = script_trap();
  OperandStack& stack = operandStack;
  Allocator* const values = stack.value_allocator();
#if DV_COMPUTED_GOTO
  static const void* const kLabels[DecodedOp::kKindCount] = {
#define DV_DECODED_OP_LABEL(name, label) &&op_##label,
      DV_DECODED_OP_KINDS(DV_DECODED_OP_LABEL)
#undef DV_DECODED_OP_LABEL
  };
#define DV_DISPATCH() goto* kLabels[op->kind]
#else
#define DV_DISPATCH() goto dispatch
#endif
  while (step == Step::kGoOn) {
    // Every change of the frame's pool, and every other run of the form,
    // raises the trap and so passes here.
    const bool pool_holds = code->UsePool(frame->constant_pool, run->swf_version, run->code_page);
    // The position lies in the body here, and the frame whose block runs is
    // the top one.
    DV_ASSERT(run->InBody(reader.Position()));
    DV_ASSERT(frames_->TopFrame() == frame);
    int32_t index = code->IndexAt(reader.Position());
    if (index < 0) return RunPlainActions(run, step);
    const DecodedOp* op = &code->op(index);
    // Where the loop goes on after the action, and its record.
    int32_t at;
    int32_t to;
    // The registers in force, as run->Register finds them; a frame's own
    // registers come and go only with the frame.
    AsValue* const reg_base = frame->registers ? frame->registers : run->registers;
    const int32_t reg_limit = frame->registers ? frame->register_count : kRegisterCount;
    auto reg = [reg_base, reg_limit](int32_t i) { return i < reg_limit ? reg_base + i : nullptr; };
    if (!pool_holds) {
      // Another pool is in effect: the loop comes back here after each
      // action, and Pushes taken from the form's pool run from the bytes.
      trap.Raise(ScriptTrap::kPool);
      if (op->pooled) goto op_handler;
    }
    // Every other dispatch follows a look at the trap word that found it
    // clear; here it may be raised, and the fused forms then run one by one.
    if (trap.word() != 0 && op->kind >= DecodedOp::kFirstFused) goto op_push;
    DV_DISPATCH();
#if !DV_COMPUTED_GOTO
  dispatch:
    switch (op->kind) {
#define DV_DECODED_OP_CASE(name, label) \
  case DecodedOp::k##name:              \
    goto op_##label;
      DV_DECODED_OP_KINDS(DV_DECODED_OP_CASE)
#undef DV_DECODED_OP_CASE
      default: goto op_handler;
    }
#endif

  op_end:
    return true;
  op_corrupt:
    ReportCorruptCode();
    return false;

  // The actions with fast paths need only the record end; a handler gets
  // the whole record as the loop on the bytes gives it.
  op_push:
    run->next = op->next;
    RunPush(run, code, *op);
    at = op->next;
    goto after;

  op_store_register:
    at = op->next;
    if (AsValue* slot = reg(op->arg)) {
      if (op->flag) {
        // Store and Pop together: the value moves and the Pop is not run.
        stack.Pop(slot);
        at += 1;
      } else if (stack.count() > 0) {
        slot->Copy(values, stack.Top());
      } else {
        slot->Release(values);
      }
    }
    goto after;

  op_pop:
    at = op->next;
    DropValue();
    goto after;

  op_jump: {
    if (op->flag) {
      at = op->aux;
      goto after;
    }
    const int64_t target = int64_t{op->next} + op->arg;
    if (run->Inside(target)) {
      at = static_cast<int32_t>(target);
    } else {
      at = op->next;
      run->next = at;
      ReportCorruptCode();
    }
    goto after;
  }

  op_add2:
    if (TopInlinePair(stack)) {
      // Both are 0 to 0x0FFFFFFF: the sum fits.
      AsValue* a = stack.Second();
      a->SetInt(values, static_cast<int32_t>((a->word >> 3) + (stack.Top()->word >> 3)));
      stack.Drop();
    } else if (stack.count() >= 2 && (stack.Top()->word & AsValue::kTagMask) == AsValue::kTagInt &&
               stack.Second()->AddIntToBoxed(static_cast<int32_t>(stack.Top()->word >> 3))) {
      // A number plus an integer, in the number's cell.
      stack.Drop();
    } else if (!ArithInPlace(&stack, ArithOp::kAdd)) {
      goto op_handler;
    }
    at = op->next;
    goto after;

  op_increment:
    if (!StepInPlace(&stack, 1)) goto op_handler;
    at = op->next;
    goto after;

  op_decrement:
    if (!StepInPlace(&stack, -1)) goto op_handler;
    at = op->next;
    goto after;

  op_less2: {
    // Two inline integers (loop counters): their words compare as they
    // are, and the result takes the folded path.
    if (!TopInlinePair(stack)) goto op_handler;
    bool r = stack.Second()->word < stack.Top()->word;
    stack.Drop();
    stack.Drop();
    if (op->flag & DecodedOp::kInvert) r = !r;
    if (!(op->flag & DecodedOp::kFusedIf)) {
      at = op->arg;
      stack.PushBoolean(r);
      goto after;
    }
    at = FoldedIf(run, r, op->arg, op->aux);
    goto after;
  }

  // The fused forms run as one only where the actions one by one would
  // pass no check between them: no trap raised, the slice not ending before
  // the last of them, and room on the stack for what the Push would put
  // there. The last action's checks follow as for any action.
  op_register_add: {
    if (actionSlice < op->span || stack.capacity() - stack.count() < 2) {
      goto op_push;
    }
    if (op->top_reg >= reg_limit) goto op_push;
    const AsValue* a = reg_base + op->reg[0];
    const AsValue* b = reg_base + op->reg[1];
    AsValue* c = reg_base + op->reg[2];
    if ((a->word & AsValue::kTagMask) > AsValue::kTagNumber ||
        (b->word & AsValue::kTagMask) > AsValue::kTagNumber) {
      goto op_push;
    }
    at = op->fused_end;
    if (((a->word | b->word) & AsValue::kTagMask) == AsValue::kTagInt) {
      // Both are 0 to 0x0FFFFFFF: the sum fits.
      if (StoreInt(c, static_cast<uint32_t>((a->word >> 3) + (b->word >> 3)), values)) {
        goto fused_quiet;
      }
    } else if (c == a && (b->word & AsValue::kTagMask) == AsValue::kTagInt &&
               c->AddIntToBoxed(static_cast<int32_t>(b->word >> 3))) {
      // s = s + i with s a number: in its own cell.
      goto fused_quiet;
    } else {
      // A number plus an integer is the integer added to the number, in
      // either order.
      FixedNumber x;
      if ((b->word & AsValue::kTagMask) == AsValue::kTagInt) {
        FixedNumberFromValue(&x, *a);
        x.AddInt(static_cast<int32_t>(b->word >> 3));
      } else if ((a->word & AsValue::kTagMask) == AsValue::kTagInt) {
        FixedNumberFromValue(&x, *b);
        x.AddInt(static_cast<int32_t>(a->word >> 3));
      } else {
        FixedNumber y;
        FixedNumberFromValue(&x, *a);
        FixedNumberFromValue(&y, *b);
        ApplyArith(ArithOp::kAdd, &x, y);
      }
      StoreNumber(c, a, x, values);
    }
    goto fused_after;
  }

  op_register_step: {
    if (actionSlice < op->span || stack.capacity() - stack.count() < 1) {
      goto op_push;
    }
    if (op->top_reg >= reg_limit) goto op_push;
    const AsValue* a = reg_base + op->reg[0];
    AsValue* c = reg_base + op->reg[2];
    if ((a->word & AsValue::kTagMask) > AsValue::kTagNumber) goto op_push;
    at = op->fused_end;
    if ((a->word & AsValue::kTagMask) == AsValue::kTagInt) {
      const uint32_t n = static_cast<uint32_t>(a->word >> 3) + 1;
      // i = i + 1: the register holds an integer, which owns nothing.
      if (c == a && n <= static_cast<uint32_t>(AsValue::kMaxInline)) {
        c->word = uintptr_t{n} << 3;
        goto fused_quiet;
      }
      if (StoreInt(c, n, values)) goto fused_quiet;
    } else if (c == a && c->AddIntToBoxed(1)) {
      goto fused_quiet;
    } else {
      FixedNumber x;
      FixedNumberFromValue(&x, *a);
      x.AddInt(1);
      StoreNumber(c, a, x, values);
    }
    goto fused_after;
  }

  op_register_less: {
    if (actionSlice <= 1 || stack.capacity() - stack.count() < 2) {
      goto op_push;
    }
    if (op->top_reg >= reg_limit) goto op_push;
    const AsValue* a = reg_base + op->reg[0];
    if ((a->word & AsValue::kTagMask) != AsValue::kTagInt) goto op_push;
    bool r = static_cast<int32_t>(a->word >> 3) < op->aux2;
    if (op->less_flag & DecodedOp::kInvert) r = !r;
    if (op->less_flag & DecodedOp::kTargetsInside) {
      at = r ? op->fused_end + op->aux : op->fused_end;
      goto fused_quiet;
    }
    actionSlice = static_cast<uint16_t>(actionSlice - 1);
    at = FoldedIf(run, r, op->fused_end, op->aux);
    goto after;
  }

  // A member of a plain object by a string name whose interned name is
  // known, when the object model says the read or write calls no script
  // and needs no check (else the handler decides, from the start).
  op_get_member: {
    if (stack.count() < 2) goto op_handler;
    AsValue* holder = stack.Second();
    AsName* name = InternedNameOf(*stack.Top());
    if (!name || holder->tag() != AsValue::kTagObject) goto op_handler;
    AsProperty* p = reinterpret_cast<AsObject*>(holder->word & ~AsValue::kTagMask)
                        ->FindPlainMember(name);
    if (!p) goto op_handler;
    // The value is copied before the holder goes, which may be its last
    // reference.
    AsValue out = AsValue::Undefined();
    out.CopyValue(values, &p->value);
    stack.Drop();
    holder->Release(values);
    holder->word = out.word;
    at = op->next;
    goto after;
  }

  op_set_member: {
    if (stack.count() < 3) goto op_handler;
    AsValue* holder = stack.At(stack.count() - 3);
    AsName* name = InternedNameOf(*stack.Second());
    if (!name || holder->tag() != AsValue::kTagObject ||
        !reinterpret_cast<AsObject*>(holder->word & ~AsValue::kTagMask)
             ->StorePlainMember(name, stack.Top())) {
      goto op_handler;
    }
    stack.Drop();
    stack.Drop();
    stack.Drop();
    at = op->next;
    goto after;
  }

  // The Push's values but the last two, then the member, as one action less
  // than the two; as the Push where the member needs more.
  op_push_get_member: {
    if (actionSlice <= 1 || stack.capacity() - stack.count() < op->count) {
      goto op_push;
    }
    AsProperty* p = FusedMember(run, code, *op, reg(op->reg[0]));
    if (!p) goto op_push;
    // Pushing copies values and runs no script: the member stays.
    run->next = op->next;
    at = op->next;
    if (!RunPushValues(run, code, *op, op->count - 2) || !stack.Grow()) goto after;
    stack.Top()->CopyValue(values, &p->value);
    actionSlice = static_cast<uint16_t>(actionSlice - 1);
    at = op->fused_end;
    goto after;
  }

  // The member's integer or number plus an integer, stored back into the
  // member as GetMember, Add2 and SetMember would leave it (the number in a
  // cell of its own either way); else as the Push.
  op_member_update: {
    if (actionSlice < op->span || stack.capacity() - stack.count() < 4) {
      goto op_push;
    }
    if (op->top_reg >= reg_limit) goto op_push;
    const AsValue* holder = reg_base + op->reg[0];
    if (holder->tag() != AsValue::kTagObject) goto op_push;
    uintptr_t step = uintptr_t(op->aux2) << 3;
    if (op->by_register) {
      const AsValue* v = reg_base + op->reg[1];
      if (v->tag() != AsValue::kTagInt) goto op_push;
      step = v->word;
    }
    const DecodedPushValue& e = code->push_value(op->arg + 1);
    AsName* name = InternedNameOf(e.made);
    if (!name || e.made_version != run->swf_version || e.made_code_page != run->code_page) {
      goto op_push;
    }
    AsProperty* p =
        reinterpret_cast<AsObject*>(holder->word & ~AsValue::kTagMask)->FindPlainStore(name);
    if (!p) goto op_push;
    AsValue* member = &p->value;
    if (member->tag() == AsValue::kTagInt) {
      // Both are 0 to 0x0FFFFFFF: the sum fits.
      member->SetInt(values, static_cast<int32_t>((member->word >> 3) + (step >> 3)));
    } else if (!member->AddIntToBoxed(static_cast<int32_t>(step >> 3))) {
      goto op_push;
    }
    p->BumpModification();
    at = op->fused_end;
    goto fused_after;
  }

  // The Push's values but the last, then the variable by the last one's
  // interned name, as one action less than the two; as the Push where the
  // name is not at hand.
  op_push_get_variable: {
    if (actionSlice <= 1 || stack.capacity() - stack.count() < op->count) goto op_push;
    const DecodedPushValue& e = code->push_value(op->arg + op->count - 1);
    AsName* name = InternedNameOf(e.made);
    if (!name || e.made_version != run->swf_version || e.made_code_page != run->code_page) {
      goto op_push;
    }
    run->next = op->next;
    at = op->next;
    if (!RunPushValues(run, code, *op, op->count - 1)) goto after;
    actionSlice = static_cast<uint16_t>(actionSlice - 1);
    // The GetVariable record as the handler would get it.
    run->next = op->fused_end;
    run->record_start = op->next;
    run->opcode = kActionGetVariable;
    run->length = 0;
    run->reader.Seek(op->fused_end);
    run->target = run->frame->has_set_target ? run->frame->set_target : run->block->target;
    name->AddRef();
    GetVariableNamed(run, name);
    at = run->next;
    goto after;
  }

  op_handler:
    run->next = op->next;
    run->record_start = op->start;
    run->opcode = op->opcode;
    run->length = op->length;
    reader.Seek(op->next - op->length);
    run->target = frame->has_set_target ? frame->set_target : block->target;
    kActionDispatch.entries[op->opcode].handler(run);
    at = run->next;
    goto after;

  after: {
    // Code run by the action (a handler, or a finalizer of a released
    // value) may have decoded more and moved the records.
    op = &code->op(index);
    const bool slice_over = --actionSlice == 0;
    if (trap.word() != 0 || slice_over) {
      run->next = at;
      step = Checkpoint(run, true, slice_over);
      if (step == Step::kEndBlock && frames_->TopFrame() != frame) step = RunPushedCall(run, code);
      continue;
    }
    goto next_record;
  }

  // After a fused run: its actions count at once, and the checks after
  // the last of them follow (the run began with the slice at least span).
  fused_after:
    op = &code->op(index);
    if (trap.word() != 0) {
      actionSlice = static_cast<uint16_t>(actionSlice - op->span);
      run->next = at;
      step = Checkpoint(run, true, actionSlice == 0);
      continue;
    }
  // A fused run that ran no code (nothing can have raised the trap since
  // it was found clear).
  fused_quiet:
    actionSlice = static_cast<uint16_t>(actionSlice - op->span);
    if (actionSlice == 0) {
      run->next = at;
      step = Checkpoint(run, true, true);
      continue;
    }
    // A fused run goes on where it went before, mostly.
    if (at == op->exit_at[0]) {
      to = op->exit_op[0];
      goto have_record;
    }

  next_record: {
    // The next record: the one that follows, or one the action went to
    // from here before. Only positions in the body are kept there.
    if (at == op->next && op->follow >= 0) {
      to = op->follow;
    } else if (at == op->exit_at[0]) {
      to = op->exit_op[0];
    } else if (at == op->exit_at[1]) {
      to = op->exit_op[1];
    } else {
      if (!run->InBody(at)) {
        run->next = at;
        step = Checkpoint(run, true, false);
        continue;
      }
      to = code->IndexAt(at);
      if (to < 0) {
        run->next = at;
        reader.Seek(at);
        return RunPlainActions(run, Step::kGoOn);
      }
      // Decoding may have moved the records.
      DecodedOp& last = code->op(index);
      if (at == last.next) {
        last.follow = to;
      } else {
        last.exit_at[last.next_exit] = at;
        last.exit_op[last.next_exit] = to;
        last.next_exit ^= 1;
      }
    }
  }
  have_record:
    // Only records of the body are kept, and a record starts where the loop
    // goes on.
    DV_ASSERT(to >= 0 && code->op(to).start == at);
    index = to;
    op = &code->op(index);
    DV_DISPATCH();
  }
#undef DV_DISPATCH
  return step == Step::kEndBlock;
}

bool ScriptMachine::RunPlainActions(ActionRun* run, Step step) {
  SwfReader& reader = run->reader;
  ActionBlock* const block = run->block;
  ScriptFrame* const frame = run->frame;
  const uint8_t* const data = reader.data();
  ScriptTrap& trap = script_trap();
  while (step == Step::kGoOn) {
    // The position lies in the body here.
    const int32_t pos = reader.Position();
    DV_ASSERT(run->InBody(pos));
    const uint8_t opcode = data[pos];
    if (opcode == kActionEnd) return true;
    const ActionEntry& entry = kActionDispatch.entries[opcode];
    if (!ReadRecord(run, pos, opcode, entry.payload)) {
      ReportCorruptCode();
      return false;
    }
    run->target = frame->has_set_target ? frame->set_target : block->target;
    entry.handler(run);
    const bool slice_over = --actionSlice == 0;
    if (trap.word() != 0 || slice_over || !run->InBody(run->next)) {
      step = Checkpoint(run, true, slice_over);
    } else {
      reader.Seek(run->next);
    }
  }
  return step == Step::kEndBlock;
}

ScriptMachine::Step ScriptMachine::Checkpoint(ActionRun* run, bool after_action,
                                              bool slice_over) {
  // Taken before looking: whatever is raised while the checks run stays.
  script_trap().Take();
  Step step = after_action ? AfterAction(run, slice_over) : Step::kGoOn;
  while (step == Step::kGoOn) {
    step = BeforeAction(run);
    if (step != Step::kGoOn || run->skip_ <= 0) break;
    // A skipped action is read and passed over; the checks after an
    // action still follow it.
    step = PassOverAction(run);
    if (step == Step::kGoOn) step = AfterAction(run, --actionSlice == 0);
  }
  // Conditions that still hold keep the loop looking before every action.
  ScriptFrame* frame = run->frame;
  uint32_t held = 0;
  if (stopping_) held |= ScriptTrap::kStop;
  if (abortScript_) held |= ScriptTrap::kAbort;
  if (systemInterrupt_) held |= ScriptTrap::kInterrupt;
  if (unwindState_ != kUnwindNone || frame->tries) held |= ScriptTrap::kUnwind;
  if (frame->scope_chain && frame->scope_chain->with_count()) held |= ScriptTrap::kWith;
  script_trap().Raise(held);
  return step;
}

ScriptMachine::Step ScriptMachine::AfterAction(ActionRun* run, bool slice_over) {
  if (stopping_) {
    // A stop ends the run before the action counts against the slice.
    ++actionSlice;
    return Step::kLeave;
  }
  if (slice_over) {
    actionSlice = kActionsPerTimeCheck;
    // The cheap clock: reading the timer device every slice cost a system
    // call per 250 actions, as much time as the actions themselves.
    uint32_t elapsed = CheapFrameElapsedMs();
    if (elapsed != budgetLookedAt_ && SpendScriptBudget(run, elapsed)) {
      // A movie without device trust past its share: suspended or stopped.
    } else if ((runDepth == 1 && FrameTimeExceeded(elapsed)) || CheckScriptTimeLimit(elapsed)) {
      run->suspend_ = true;
    }
    // An end asked of the process waits for the script only so long: past
    // that the run is cut, and the player hears of the runs it cuts first.
    if (!abortScript_ && PortTerminationOverdue()) {
      NoteRunsCut();
      SetAbortScript(1);
    }
  }
  if (tagDepth == 0 && runDepth == 1 && noSuspend == 0 && systemInterrupt_) run->suspend_ = true;
  ActionBlock* block = run->block;
  SwfReader& reader = run->reader;
  if (run->suspend_) {
    block->SetResume(reader.data() + run->next);
    SuspendActions(run->registers, run->stop, run->exit_flag_);
    return Step::kLeave;
  }
  if (frames_->TopFrame() != run->frame || abortScript_ || run->exit_flag_ || !block->data ||
      run->end_block_) {
    return Step::kEndBlock;
  }
  if (!reader.IsInsideLimits(run->next)) {
    ReportCorruptCode();
    return Step::kLeave;
  }
  reader.Seek(run->next);
  return Step::kGoOn;
}

ScriptMachine::Step ScriptMachine::BeforeAction(ActionRun* run) {
  ScriptFrame* frame = run->frame;
  SwfReader& reader = run->reader;
  // Without try records or a pending throw or return there is nothing to
  // unwind.
  bool go_on = (!frame->tries && unwindState_ == kUnwindNone) || Unwind(run);
  if (stopping_) return Step::kLeave;
  if (!go_on) return Step::kEndBlock;
  if (frame->scope_chain && frame->scope_chain->with_count()) {
    frame->scope_chain->PruneWith(reader.Here());
  }
  const int32_t pos = reader.Position();
  if (abortScript_) return Step::kEndBlock;
  if (!run->InBody(pos)) {
    // At or past the upper limit the block ends there; nothing may be read
    // in front of the lower one.
    if (!run->BeforeBody(pos)) return Step::kEndBlock;
    ReportCorruptCode();
    return Step::kLeave;
  }
  if (reader.data()[pos] == kActionEnd) return Step::kEndBlock;
  if (frame->kind == ScriptFrame::kQueue && run->block->target != frame->this_timeline &&
      frame->activation) {
    SetActivationThis(frame, run->block->target);
  }
  return Step::kGoOn;
}

ScriptMachine::Step ScriptMachine::PassOverAction(ActionRun* run) {
  const int32_t pos = run->reader.Position();
  const uint8_t opcode = run->reader.data()[pos];
  if (!ReadRecord(run, pos, opcode, kActionDispatch.entries[opcode].payload)) {
    ReportCorruptCode();
    return Step::kLeave;
  }
  --run->skip_;
  return Step::kGoOn;
}

// ---- Try, catch and finally ----

bool ScriptMachine::Unwind(ActionRun* run) {
  ScriptFrame* frame = run->frame;
  SwfReader& reader = run->reader;
  Allocator* heap = HeapAllocator();
  const uint8_t* at = reader.Here();

  TryRecord* head = frame->tries;
  if (head && head->finally_running && head->finally_frame == frame &&
      !InRange(at, head->finally_start, head->finally_end)) {
    // Past its finally block: a pending throw or return goes on.
    SetUnwindState(head->pending_state);
    RemoveTryRecord(frame, heap);
  }
  if (unwindState_ == kUnwindNone) {
    while ((head = frame->tries) && !head->finally_running &&
           !InRange(at, head->try_start, head->try_end)) {
      // A try block that reached its end with nothing thrown passes over
      // its catch block (code need not jump past it): a catch runs only for
      // a throw, so a call that came back undefined, a stopped one too,
      // never enters it. A finally block after it runs as the code that
      // follows.
      if (head->catch_start && at == head->catch_start) {
        if (!run->Inside(head->catch_end - reader.data())) {
          ReportCorruptCode();
          return false;
        }
        reader.Seek(static_cast<int32_t>(head->catch_end - reader.data()));
        at = reader.Here();
      }
      RemoveTryRecord(frame, heap);
    }
    return true;
  }
  for (;;) {
    if (unwindState_ == kUnwindReturn) {
      while ((head = frame->tries) && !head->finally_start) RemoveTryRecord(frame, heap);
      if (!head) {
        run->SetExitFlag(1);
        SetUnwindState(kUnwindNone);
        return false;
      }
    }
    head = frame->tries;
    // Nothing here catches: the exception or return goes to the frame below.
    if (!head) return false;
    if (unwindState_ == kUnwindThrow && head->catch_start) {
      if (!run->Inside(head->catch_start - reader.data())) {
        ReportCorruptCode();
        return false;
      }
      reader.Seek(static_cast<int32_t>(head->catch_start - reader.data()));
      EnterCatch(run, head);
      if (head->finally_start) {
        // The finally block now guards the catch block.
        head->try_start = head->catch_start;
        head->try_end = head->catch_end;
        head->catch_start = head->catch_end = nullptr;
      } else {
        operandStack.DropTo(head->stack_depth);
        RemoveTryRecord(frame, heap);
      }
      SetUnwindState(kUnwindNone);
      return true;
    }
    if (!head->finally_running && head->finally_start) {
      if (!run->Inside(head->finally_start - reader.data())) {
        ReportCorruptCode();
        return false;
      }
      AsValue result = AsValue::Undefined();
      if (unwindState_ == kUnwindReturn) PopValue(&result);
      reader.Seek(static_cast<int32_t>(head->finally_start - reader.data()));
      operandStack.DropTo(head->stack_depth);
      if (unwindState_ == kUnwindReturn) PushValue(&result);
      head->finally_running = 1;
      head->finally_frame = frame;
      head->pending_state = unwindState_;
      SetUnwindState(kUnwindNone);
      return true;
    }
    // A record that can do nothing more for this exception (its finally is
    // already running): the exception leaves it.
    RemoveTryRecord(frame, heap);
  }
}

void ScriptMachine::EnterCatch(ActionRun* run, TryRecord* record) {
  Allocator* cells = ScriptAllocator();
  AsValue thrown = AsValue::Undefined();
  PopPendingException(&thrown);
  AsObject* scope = AsObject::New(this, false);
  if (record->catch_register >= 0) {
    if (AsValue* slot = run->Register(record->catch_register)) slot->Move(cells, &thrown);
  } else if (scope && record->catch_name) {
    scope->SetPropertyByName(record->catch_name, &thrown, 0, 0, true);
  }
  thrown.Release(cells);
  if (!scope) return;
  AsScopeChain* chain = run->frame->scope_chain;
  auto* ref = chain ? static_cast<AsObjectRef*>(cells->Alloc(sizeof(AsObjectRef))) : nullptr;
  if (ref) {
    ref->Init(this, scope, true);
    ref->SetRange(record->catch_start, record->catch_end);
    chain->Append(ref);
    if (ref->count == 0) {
      // A full chain took nothing: the reference goes at once.
      ref->AddRef();
      ref->Release();
    }
  } else if (chain) {
    chain->Push(scope, true);
  }
  scope->Release(cells);
}

void ActionTry(ActionRun* run) {
  ScriptMachine* m = run->machine;
  TryPayload t;
  if (!ReadTryPayload(run->reader.data(), run->reader.Position(), run->next, &t)) {
    m->ReportCorruptCode();
    return;
  }
  Allocator* heap = m->HeapAllocator();
  auto* record = static_cast<TryRecord*>(heap->Alloc(sizeof(TryRecord)));
  if (!record) return;
  record->Init(m->ScriptAllocator());
  const uint8_t* base = run->reader.data() + run->next;
  record->try_start = base;
  record->try_end = base + t.try_size;
  if (t.flags & TryPayload::kHasCatch) {
    record->catch_start = record->try_end;
    record->catch_end = record->catch_start + t.catch_size;
  }
  if (t.finally_size && (t.flags & TryPayload::kHasFinally)) {
    record->finally_start = record->catch_end ? record->catch_end : record->try_end;
    record->finally_end = record->finally_start + t.finally_size;
  }
  record->stack_depth = m->operandStack.count();
  if (t.flags & TryPayload::kCatchInRegister) {
    record->catch_register = t.catch_register;
  } else {
    record->catch_register = -1;
    record->catch_name = StrDupAlloc(m->ScriptAllocator(), t.catch_name);
  }
  if (!record->catch_start && !record->finally_start) {
    record->Destroy();
    heap->Free(record);
    return;
  }
  run->frame->PushTry(record);
}

void ActionThrow(ActionRun* run) {
  ScriptMachine* m = run->machine;
  ScriptFrame* frame = run->frame;
  // A throw inside a finally block replaces what was pending there.
  int pending = m->unwindState();
  bool removed = false;
  TryRecord* head = frame->tries;
  if (head && head->finally_running && head->finally_frame == frame) {
    pending = head->pending_state;
    RemoveTryRecord(frame, m->HeapAllocator());
    removed = true;
  }
  AsValue value = AsValue::Undefined();
  m->PopValue(&value);
  if (removed || pending != ScriptMachine::kUnwindNone) {
    if (pending == ScriptMachine::kUnwindReturn) {
      m->DropValue();
    } else if (pending == ScriptMachine::kUnwindThrow) {
      m->PopPendingException(nullptr);
    }
  }
  m->PushPendingException(&value);
  value.Release(run->cells());
  m->SetUnwindState(ScriptMachine::kUnwindThrow);
}

void ActionReturn(ActionRun* run) {
  ScriptMachine* m = run->machine;
  TryRecord* head = run->frame->tries;
  if (head && !head->finally_running) {
    // Finally blocks run first; the value waits on the stack.
    run->SetExitFlag(0);
    m->SetUnwindState(ScriptMachine::kUnwindReturn);
    return;
  }
  run->SetExitFlag(1);
  if (head || m->unwindState() == ScriptMachine::kUnwindThrow) {
    m->PopPendingException(nullptr);
    m->SetUnwindState(ScriptMachine::kUnwindNone);
  }
}

// ---- Dispatch ----

void ActionIgnored(ActionRun*) {}

namespace {

constexpr ActionDispatchTable MakeDispatchTable() {
  ActionDispatchTable t{};
  for (int code = 0; code < kOpcodeCount; ++code) {
    t.entries[code] = {&ActionIgnored, kActionProperties.entries[code].payload};
  }
#define DV_ACTION_ENTRY(name, code, payload, version) t.entries[code].handler = &Action##name;
  DV_ACTION_CODES(DV_ACTION_ENTRY)
#undef DV_ACTION_ENTRY
  return t;
}

}  // namespace

const ActionDispatchTable kActionDispatch = MakeDispatchTable();
