// The interpreter loop: runs the blocks of the top script frame's queue one
// after another, one action at a time, under the time and depth limits.
// Bytecode calls push frames on the same stack and the loop carries on with
// them; natives that call back into script nest the loop instead.

#include <cstdint>
#include <new>

#include "player/core/swf_data_owner.h"
#include "player/runtime/engine_error_report.h"
#include "player/runtime/random.h"
#include "player/runtime/text_utils.h"
#include "player/script/action_records.h"
#include "player/script/action_run.h"
#include "player/script/as_name.h"
#include "player/script/as_object.h"
#include "player/script/as_object_ref.h"
#include "player/script/as_scope_chain.h"

namespace {

constexpr int kEventChanged = 19;
constexpr int kEventScroller = 20;

// Runs a block's code under its security context and restores the running
// code's contexts on leaving.
class SecurityScope {
 public:
  SecurityScope(ScriptPlayer* player, SecurityContext* context)
      : player_(player),
        current_(player->CurrentSecurityContext()),
        effective_(player->EffectiveSecurityContext()),
        active_(context != nullptr) {
    if (active_) player_->SwitchSecurityContexts(context, context);
  }
  ~SecurityScope() {
    if (active_) player_->SwitchSecurityContexts(current_, effective_);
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
  if (counted_) --machine->runDepth;
}

AsValue* ActionRun::Register(int index) {
  if (frame && frame->registers) {
    return index >= 0 && index < frame->register_count ? &frame->registers[index] : nullptr;
  }
  return index >= 0 && index < ScriptMachine::kRegisterCount ? &registers[index] : nullptr;
}

int64_t ActionRun::ReadableEnd() const {
  return reader.upper_limit == SwfReader::kNoLimit ? INT64_MAX : reader.upper_limit;
}

// ---- The loop ----

int ScriptMachine::ExecuteActions(int mode, int force) {
  ClearDeviceCommandFlags();
  if (!inFrame && timeChecksOff != 1) return 1;
  if (!frames_->TopFrame() && !queues_[kInitQueue]->head() && !queues_[kConstructQueue]->head() &&
      !queues_[kMainQueue]->head()) {
    return 1;
  }
  if (!rootMovieLoaded && !force && !timeChecksOff) return 1;
  if (abortScript) return 1;
  if (mode == 0 && runDepth > 0) return 1;

  if (runDepth == 0) scriptStartTime = ClockMillis31();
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
  while (!stopping && frames_->TopFrame() != stop) {
    PushPriorityFrames();
    ScriptFrame* frame = frames_->TopFrame();
    ActionQueue* queue = frame->queue;
    if (!stopping && queue && queue->head()) {
      if (abortScript) break;
      BlocksEnd end = RunQueue(&run, frame, &returning);
      if (end == BlocksEnd::kReturnZero) return 0;
      if (abortScript) break;
      if (end == BlocksEnd::kFramePushed) continue;
    }
    // The frame's queue is finished (or given up): its result, then it goes.
    if (frame->kind == ScriptFrame::kCall) {
      if (unwindState == kUnwindNone && !run.exit_flag) operandStack.PushUndefined();
    } else if (frame->kind == ScriptFrame::kConstruct) {
      if (unwindState == kUnwindNone && run.exit_flag) DropValue();
    }
    run.exit_flag = 0;
    if (!frame->below && unwindState == kUnwindThrow && runDepth <= 1) {
      DiscardUncaughtException();
    }
    frames_->PopFrame();
    returning = true;
  }

  if (runDepth <= 1) {
    if (abortScript) {
      while (frames_->TopFrame() && frames_->TopFrame() != stop) frames_->PopFrame();
      CloseAllQueues();
    }
    if (mode == 0) {
      operandStack.DropTo(0);
      pendingExceptions.Clear();
      unwindState = kUnwindNone;
    }
    AfterScriptRun();
  }
  return 1;
}

ScriptMachine::BlocksEnd ScriptMachine::RunQueue(ActionRun* run, ScriptFrame* frame,
                                                 bool* returning) {
  ActionQueue* queue = frame->queue;
  Allocator* heap = HeapAllocator();
  while (ActionBlock* block = queue->head()) {
    if (PushPriorityFrames()) return BlocksEnd::kFramePushed;
    bool was_returning = *returning;
    *returning = false;

    Timeline* target = block->target;
    Movie* movie = target ? TimelineMovie(target) : RootMovie();
    CurrentMovieScope movie_scope(this, movie);
    int version = target ? (movie ? MovieSwfVersion(movie) : 0) : GetActiveSwfVersion();
    frame->swf_version = version;
    frame->swf4 = version <= 4 && frame->kind == ScriptFrame::kQueue;
    run->frame = frame;
    run->block = block;
    run->movie = movie;
    run->swf_version = version;
    run->suspend = false;
    run->end_block = false;
    const uint8_t* data_before = block->data;

    if (block->event != ActionBlock::kActions && target) {
      const uint8_t* resume = nullptr;
      if (block->TakeResume(&resume)) {
        // The handler was suspended and its frame has finished since: its
        // result is on top.
        DropValue();
      } else if (RunEventBlock(run, block, target)) {
        block->SetResume(nullptr);
        SuspendActions(run->registers, run->stop, run->exit_flag);
        return BlocksEnd::kReturnZero;
      }
    } else if (!block->data) {
      if (queue == queues_[kConstructQueue] && target && !InitClipObject(target)) {
        return BlocksEnd::kGiveUp;
      }
    } else {
      SecurityScope security(this, block->context);
      if (!frame->activation) {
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
      int32_t upper = block->limit;
      if (upper == ActionBlock::kNoLimit) {
        const uint8_t* end = movie ? MovieDataEnd(movie) : nullptr;
        upper = end ? static_cast<int32_t>(end - block->data) : SwfReader::kNoLimit;
      }
      run->reader.Attach(movie ? MovieDataOwner(movie) : nullptr, block->data, 0, version, upper,
                         block->bound);
      const uint8_t* resume = nullptr;
      if (block->TakeResume(&resume)) {
        run->reader.position = static_cast<int32_t>(resume - block->data);
        ResumeActions(run->registers, &run->exit_flag);
      } else if (!was_returning) {
        frame->has_set_target = 0;
      }
      run->skip = 0;
      if (!RunBlockActions(run)) return BlocksEnd::kReturnZero;
    }

    // After the block.
    if (run->exit_flag && frame->kind == ScriptFrame::kQueue) {
      // A Return at the top level: its value is dropped.
      DropValue();
      run->exit_flag = 0;
    }
    bool lost_data = data_before && !block->data;
    if (frames_->TopFrame() != frame) return BlocksEnd::kFramePushed;
    if (abortScript) return BlocksEnd::kAbort;
    if (run->exit_flag || lost_data) return BlocksEnd::kGiveUp;

    // The block is finished; a SetTarget of it ends with it.
    frame->has_set_target = 0;
    frame->set_target = nullptr;
    if (frame->scope_chain) {
      frame->scope_chain->Clear();
      heap->Free(frame->scope_chain);
      frame->scope_chain = nullptr;
    }
    queue->PopFront();
    if (unwindState == kUnwindThrow && frame->kind == ScriptFrame::kQueue) {
      // An uncaught exception ends only its block.
      DiscardUncaughtException();
    }
    if (frame->kind == ScriptFrame::kQueue) frame->ReleaseObjects();
    if (stopping) break;
    if (abortScript) return BlocksEnd::kAbort;
  }
  return BlocksEnd::kQueueDone;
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
  if (queued && RunActionQueue(1, 0) == 0) return true;
  DropValue();
  return false;
}

void ScriptMachine::SetActivationThis(ScriptFrame* frame, Timeline* target) {
  AsValue self = AsValue::Undefined();
  MakeClipValue(target, &self);
  frame->activation->SetPropertyByName("this", &self, 0, 0, true);
  self.Release(ScriptAllocator());
  frame->this_timeline = target;
}

void ScriptMachine::BuildScopeChain(ScriptFrame* frame, Timeline* target) {
  AsScopeChain* chain = frame->scope_chain;
  chain->Push(GetGlobalObject(false), false);
  if (target) chain->Push(TimelineObject(target), false);
  chain->Push(frame->activation, true);
}

bool ScriptMachine::RunBlockActions(ActionRun* run) {
  SwfReader& reader = run->reader;
  ActionBlock* block = run->block;
  ScriptFrame* frame = run->frame;
  for (;;) {
    // Without try records or a pending throw or return there is nothing to
    // unwind.
    bool go_on = (!frame->tries && unwindState == kUnwindNone) || Unwind(run);
    if (stopping) return false;
    if (!go_on) return true;
    if (frame->scope_chain && frame->scope_chain->with_count()) {
      frame->scope_chain->PruneWith(reader.data + reader.position);
    }
    const int32_t pos = reader.position;
    if (abortScript || (reader.upper_limit != SwfReader::kNoLimit && pos >= reader.upper_limit)) {
      return true;
    }
    const uint8_t opcode = reader.data[pos];
    if (opcode == kActionEnd) return true;
    if (frame->kind == ScriptFrame::kQueue && block->target != frame->this_timeline &&
        frame->activation) {
      SetActivationThis(frame, block->target);
    }
    run->record_start = pos;
    run->opcode = opcode;
    run->length = 0;
    reader.position = pos + 1;
    if (ActionHasPayload(opcode)) {
      // The length bytes may lie outside the data; the reader then gives 0
      // and the record end check below catches it.
      uint16_t length = reader.ReadU16();
      int64_t after = static_cast<int64_t>(pos) + 3;
      if ((reader.lower_limit != SwfReader::kNoLimit && after + reader.lower_limit < 0) ||
          (reader.upper_limit != SwfReader::kNoLimit && after + length > reader.upper_limit)) {
        FatalError(EI_CorruptSWFDataError);
        return false;
      }
      run->length = length;
    }
    run->next = reader.position + run->length;

    if (run->skip > 0) {
      --run->skip;
    } else {
      run->target = frame->has_set_target ? frame->set_target : block->target;
      if (opcode >= kFirstDispatchedAction && opcode <= kLastDispatchedAction) {
        if (ActionHandler handler = kActionHandlers.entries[opcode - kFirstDispatchedAction]) {
          handler(run);
        }
      }
    }

    if (stopping) return false;
    if (!reader.IsInsideLimits()) {
      FatalError(EI_CorruptSWFDataError);
      return false;
    }
    if (--actionSlice == 0) {
      actionSlice = kActionsPerTimeCheck;
      uint32_t elapsed = FrameElapsedMs();
      if ((runDepth == 1 && FrameTimeExceeded(elapsed)) || CheckScriptTimeLimit(elapsed)) {
        run->suspend = true;
      }
    }
    if (tagDepth == 0 && runDepth == 1 && noSuspend == 0 && systemInterrupt) {
      run->suspend = true;
    }
    if (run->suspend) {
      block->SetResume(reader.data + run->next);
      SuspendActions(run->registers, run->stop, run->exit_flag);
      return false;
    }
    if (frames_->TopFrame() != frame || abortScript || run->exit_flag || !block->data ||
        run->end_block) {
      return true;
    }
    reader.position = run->next;
    if (!reader.IsInsideLimits()) {
      FatalError(EI_CorruptSWFDataError);
      return false;
    }
  }
}

// ---- Try, catch and finally ----

bool ScriptMachine::Unwind(ActionRun* run) {
  ScriptFrame* frame = run->frame;
  SwfReader& reader = run->reader;
  Allocator* heap = HeapAllocator();
  const uint8_t* at = reader.data + reader.position;

  TryRecord* head = frame->tries;
  if (head && head->finally_running && head->finally_frame == frame &&
      !InRange(at, head->finally_start, head->finally_end)) {
    // Past its finally block: a pending throw or return goes on.
    unwindState = head->pending_state;
    RemoveTryRecord(frame, heap);
  }
  if (unwindState == kUnwindNone) {
    while ((head = frame->tries) && !head->finally_running &&
           !InRange(at, head->try_start, head->try_end)) {
      RemoveTryRecord(frame, heap);
    }
    return true;
  }
  for (;;) {
    if (unwindState == kUnwindReturn) {
      while ((head = frame->tries) && !head->finally_start) RemoveTryRecord(frame, heap);
      if (!head) {
        run->exit_flag = 1;
        unwindState = kUnwindNone;
        return false;
      }
    }
    head = frame->tries;
    // Nothing here catches: the exception or return goes to the frame below.
    if (!head) return false;
    if (unwindState == kUnwindThrow && head->catch_start) {
      if (!run->Inside(head->catch_start - reader.data)) {
        FatalError(EI_CorruptSWFDataError);
        return false;
      }
      reader.position = static_cast<int32_t>(head->catch_start - reader.data);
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
      unwindState = kUnwindNone;
      return true;
    }
    if (!head->finally_running && head->finally_start) {
      if (!run->Inside(head->finally_start - reader.data)) {
        FatalError(EI_CorruptSWFDataError);
        return false;
      }
      AsValue result = AsValue::Undefined();
      if (unwindState == kUnwindReturn) PopValue(&result);
      reader.position = static_cast<int32_t>(head->finally_start - reader.data);
      operandStack.DropTo(head->stack_depth);
      if (unwindState == kUnwindReturn) PushValue(&result);
      head->finally_running = 1;
      head->finally_frame = frame;
      head->pending_state = unwindState;
      unwindState = kUnwindNone;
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
  if (!ReadTryPayload(run->reader.data, run->reader.position, run->next, &t)) {
    m->FatalError(EI_CorruptSWFDataError);
    return;
  }
  Allocator* heap = m->HeapAllocator();
  auto* record = static_cast<TryRecord*>(heap->Alloc(sizeof(TryRecord)));
  if (!record) return;
  record->Init(m->ScriptAllocator());
  const uint8_t* base = run->reader.data + run->next;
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
  record->next = run->frame->tries;
  run->frame->tries = record;
}

void ActionThrow(ActionRun* run) {
  ScriptMachine* m = run->machine;
  ScriptFrame* frame = run->frame;
  // A throw inside a finally block replaces what was pending there.
  int pending = m->unwindState;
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
  m->unwindState = ScriptMachine::kUnwindThrow;
}

void ActionReturn(ActionRun* run) {
  ScriptMachine* m = run->machine;
  run->exit_flag = 1;
  TryRecord* head = run->frame->tries;
  if (head && !head->finally_running) {
    // Finally blocks run first; the value waits on the stack.
    run->exit_flag = 0;
    m->unwindState = ScriptMachine::kUnwindReturn;
  } else if (head || m->unwindState == ScriptMachine::kUnwindThrow) {
    m->PopPendingException(nullptr);
    m->unwindState = ScriptMachine::kUnwindNone;
  }
}

// ---- Dispatch ----

namespace {

constexpr ActionHandlerTable MakeHandlerTable() {
  ActionHandlerTable t{};
#define DV_ACTION_ENTRY(name, code) t.entries[code - kFirstDispatchedAction] = &Action##name;
  DV_ACTION_CODES(DV_ACTION_ENTRY)
#undef DV_ACTION_ENTRY
  return t;
}

}  // namespace

const ActionHandlerTable kActionHandlers = MakeHandlerTable();
