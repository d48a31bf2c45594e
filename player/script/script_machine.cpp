#include "player/script/script_machine.h"

#include <new>

#include "player/runtime/random.h"
#include "player/runtime/shared_string.h"
#include "player/runtime/text_utils.h"
#include "player/script/as_name.h"
#include "player/script/as_object.h"
#include "player/script/as_object_ref.h"

namespace {

constexpr uint32_t kMask31 = 0x7FFFFFFF;

bool IsNumericType(int type) { return type == AsValue::kTypeInt || type == AsValue::kTypeNumber; }

}  // namespace

// ---- Set-up ----

void ScriptMachine::InitScriptMachine(ScriptFrameStack* frames, ActionQueue* queues[4]) {
  frames_ = frames;
  for (int i = 0; i < 4; ++i) queues_[i] = queues[i];
  operand_stack.Init(ScriptAllocator(), HeapAllocator(), &abort_script);
  pending_exceptions.Init(HeapAllocator(), ScriptAllocator());
}

void ScriptMachine::DestroyScriptMachine() {
  operand_stack.Destroy();
  pending_exceptions.Clear();
  for (AsValue& v : saved_registers) v.Release(ScriptAllocator());
  saved_stop_frame = nullptr;
  script_suspended = 0;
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
  saved_ = machine->current_movie;
  machine->current_movie = movie;
  active_ = true;
}

void ScriptMachine::CurrentMovieScope::Leave() {
  if (!active_) return;
  machine_->current_movie = saved_;
  active_ = false;
}

// ---- Limits ----

void ScriptMachine::FatalError(int code) {
  stopping = 1;
  ReportError(code);
}

void ScriptMachine::ReportStackOverflow() {
  abort_script = 1;
  ReportError(EI_StackLimitReachedError);
}

void ScriptMachine::ReportScriptStuck() {
  abort_script = 1;
  ReportError(EI_ActionScriptStuckError);
}

uint32_t ScriptMachine::FrameElapsedMs() { return (ClockMillis31() - frame_start_time) & kMask31; }

bool ScriptMachine::FrameTimeExceeded(uint32_t elapsed_ms) {
  return elapsed_ms > kSuspendAfterMs && no_suspend == 0 && time_checks_off == 0;
}

bool ScriptMachine::CheckScriptTimeLimit(uint32_t elapsed_ms) {
  if (no_suspend || time_checks_off) return false;
  if (elapsed_ms <= kStuckAfterMs && frames_->depth() < kMaxFrameDepth) return false;
  ReportScriptStuck();
  return true;
}

int ScriptMachine::CheckStuckRuns() {
  if (run_depth == 0 && system_interrupt == 0) {
    if (frames_->TopFrame()) {
      if (++stuck_run_count > kMaxPendingRuns) ReportScriptStuck();
    } else {
      stuck_run_count = 0;
    }
  }
  return abort_script;
}

void ScriptMachine::SuspendActions(AsValue* registers, ScriptFrame* stop_frame, int exit_flag) {
  Allocator* cells = ScriptAllocator();
  for (int i = 0; i < kRegisterCount; ++i) saved_registers[i].Move(cells, &registers[i]);
  saved_stop_frame = stop_frame;
  saved_exit_flag = exit_flag;
  script_suspended = 1;
}

void ScriptMachine::ResumeActions(AsValue* registers, int* exit_flag) {
  Allocator* cells = ScriptAllocator();
  for (int i = 0; i < kRegisterCount; ++i) registers[i].Move(cells, &saved_registers[i]);
  if (exit_flag) *exit_flag = saved_exit_flag;
  saved_exit_flag = 0;
}

void ScriptMachine::DiscardUncaughtException() {
  unwind_state = kUnwindNone;
  pending_exceptions.Pop(nullptr);
}

bool ScriptMachine::PushPriorityFrames() {
  if (abort_script) return false;
  bool pushed = false;
  ActionQueue* init = queues_[kInitQueue];
  ActionQueue* construct = queues_[kConstructQueue];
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

int ScriptMachine::RunActionQueue(int mode, int force) {
  int result;
  if (!in_script) {
    uint32_t start = ClockMillis31();
    in_script = 1;
    result = ExecuteActions(mode, force);
    script_time += static_cast<int>((ClockMillis31() - start) & kMask31);
    in_script = 0;
  } else {
    result = ExecuteActions(mode, force);
  }
  if (CheckStuckRuns()) {
    if (run_depth == 0) {
      frames_->PopAllFrames();
      // A run that was suspended on its way out (a nested run that went
      // over time) leaves the queues as they were: close them here as well,
      // so that nothing runs in this player any more, and forget the
      // suspended run whose frames are gone.
      for (ActionQueue* q : queues_) {
        q->Clear();
        q->SetClosed(1);
      }
      operand_stack.DropTo(0);
      script_suspended = 0;
      saved_stop_frame = nullptr;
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
  Movie* movie = current_movie ? current_movie : RootMovie();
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

// ---- Conversions ----

bool ScriptMachine::ValueToPrimitive(const AsValue* value, AsValue* out, int hint) {
  Allocator* cells = ScriptAllocator();
  AsObject* object = value->GetObject();
  if (!object) {
    out->CopyValue(cells, value);
    return true;
  }
  bool text = hint == 2 || (hint == 0 && object->kind() == AsObject::kKindDate);
  // The call pops nothing of ours and pushes one result.
  object->AddRef();
  if (CallMethod(object, nullptr, text ? "toString" : "valueOf", 0, false, false)) {
    RunActionQueue(1, 0);
  }
  object->Release(cells);
  PopValue(out);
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

void ScriptMachine::ValueToStringBuffer(const AsValue* value, StringBuffer* out) {
  ConversionRules rules = CurrentRules();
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
  object->AddRef();
  if (CallMethod(object, nullptr, "toString", 0, false, false)) RunActionQueue(1, 0);
  PopValue(&result);
  if (result.GetType() == AsValue::kTypeString) {
    AppendPrimitiveText(out, result, rules);
  } else {
    out->Append(object->IsFunction() ? "[type Function]" : "[type Object]");
  }
  result.Release(ScriptAllocator());
  object->Release(ScriptAllocator());
}

char* ScriptMachine::ValueToString(const AsValue* value) {
  StringBuffer text(ScriptAllocator(), 0);
  ValueToStringBuffer(value, &text);
  return text.CopyText();
}

AsName* ScriptMachine::ValueToName(const AsValue* value) {
  ConversionRules rules = CurrentRules();
  int type = value->GetType();
  if (type != AsValue::kTypeObject && type != AsValue::kTypeClip) {
    return PrimitiveToName(this, *value, rules);
  }
  char* text = ValueToString(value);
  AsName* name = AsNameTable::Intern(text ? text : "", this);
  if (text) ScriptAllocator()->Free(text);
  return name;
}

bool ScriptMachine::ValuesEqual(const AsValue* a, const AsValue* b) {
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
