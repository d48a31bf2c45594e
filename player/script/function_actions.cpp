// Function definitions and calls. A call of a function defined in bytecode
// does not recurse: the player's call pushes a frame whose queue holds the
// function body, the calling block is set to resume after the call action,
// and the interpreter loop carries on with the new frame. A native runs at
// once and leaves its result on the stack.

#include "player/script/action_run.h"
#include "player/script/as_function_object.h"
#include "player/script/as_name.h"
#include "player/script/as_object.h"
#include "player/script/value_conversion.h"

namespace {

// A DefineFunction or DefineFunction2 record, positions relative to the
// block's data.
struct FunctionRecord {
  const char* name;   // NUL-terminated inside the record; empty: anonymous
  int32_t params_at;  // the parameter count, where the function's code starts
  int32_t body_at;    // the record end
  uint16_t body_size;
};

inline uint16_t U16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The end of a NUL-terminated text that starts at p, or -1 when it runs
// past end.
int64_t TextEnd(const uint8_t* data, int64_t p, int64_t end) {
  while (p < end && data[p]) ++p;
  return p < end ? p : -1;
}

// Reads the record and checks that its parts lie inside it and that the
// body lies inside the action data. The code size must close the record:
// the function's code is kept as one stretch from the parameter count to
// the end of the body.
bool ReadFunctionRecord(ActionRun* run, bool v2, FunctionRecord* out) {
  const uint8_t* d = run->reader.data();
  const int64_t end = run->next;
  int64_t p = run->record_start + 3;
  int64_t q = TextEnd(d, p, end);
  if (q < 0) return false;
  out->name = reinterpret_cast<const char*>(d + p);
  p = q + 1;
  out->params_at = static_cast<int32_t>(p);
  if (p + 2 > end) return false;
  const uint16_t params = U16At(d + p);
  p += v2 ? 5 : 2;
  for (uint16_t i = 0; i < params && !run->machine->stopping(); ++i) {
    if (v2) ++p;  // the parameter's register
    q = TextEnd(d, p, end);
    if (q < 0) return false;
    p = q + 1;
  }
  if (p + 2 != end) return false;
  out->body_size = U16At(d + p);
  out->body_at = static_cast<int32_t>(end);
  return end + out->body_size <= run->ReadableEnd();
}

void DefineFunction(ActionRun* run, bool v2) {
  ScriptMachine* m = run->machine;
  FunctionRecord record;
  if (!ReadFunctionRecord(run, v2, &record)) {
    m->ReportCorruptCode();
    return;
  }
  // The body is the function's, never the block's.
  run->next = record.body_at + record.body_size;
  Allocator* cells = run->cells();
  ScopedValue prototype_value(cells);
  ScopedValue function_value(cells);
  AsObject* prototype = prototype_value.value.NewObject(m, false);
  AsObject* function = prototype ? function_value.value.NewFunctionObject(m) : nullptr;
  if (!function) return;
  m->SetObjectClass(function, "Function", false);
  m->SetObjectClass(prototype, "Object", false);
  prototype->SetCommonProperty(CommonName::kConstructor, &function_value.value, 0, kHiddenMember,
                               false);
  function->SetCommonProperty(CommonName::kPrototype, &prototype_value.value, 0, kHiddenMember,
                              false);
  static_cast<AsFunctionObject*>(function)->SetCode(
      run->reader.data(), record.params_at, record.body_at + record.body_size - record.params_at,
      run->frame->constant_pool, run->movie, run->frame->scope_chain, v2 ? 1 : 0);
  // What the class library defines, as it builds or in its own functions
  // (its resolver's classes), is the player's code.
  static_cast<AsFunctionObject*>(function)->set_player_code(
      m->IsClassLibraryTimeline(run->block->target) || AsFunctionObject::IsPlayerCode(run->frame->callee));
  if (!record.name[0]) {
    m->PushValue(&function_value.value);
    return;
  }
  AsName* name = AsNameTable::Intern(record.name, m);
  if (!name) return;
  AsObject* activation = run->frame->activation;
  if (InFunctionFrame(run) && run->swf_version >= 6 && m->noSuspend == 0 && activation) {
    activation->SetPropertyMove(name, &function_value.value, 0, kPropDontDelete);
  } else {
    m->SetVariable(run->target, name, &function_value.value, 0, true);
  }
  name->DropRef();
}

// After a call that pushed a frame: the block goes on after the call action
// once the frame is done, with the registers it has now. Its frame keeps
// them: the callee shares the run's registers, and when it is suspended the
// block resumes in a later run. A callee with registers of its own leaves
// the run's alone; they are copied only when something else would change
// them.
void ResumeAfterCall(ActionRun* run) {
  run->block->SetResume(run->reader.data() + run->next);
  ScriptFrame* callee = run->machine->TopFrame();
  if (callee && callee != run->frame && callee->registers) {
    run->frame->LeaveCallRegistersInRun();
  } else {
    // The callee may change them: blocks below that left theirs in the
    // run keep a copy too.
    for (ScriptFrame* f = run->frame; f; f = f->below) {
      f->KeepCallRegisters(run->registers);
      if (!f->below || f->below->has_call_registers != 2) break;
    }
  }
}

// A count the stack cannot hold is corrupt, as a negative one is.
bool BadCount(ScriptMachine* m, int32_t count) {
  return count < 0 || (count > 0 && count >= m->operandStack.capacity());
}

void CallByName(ActionRun* run, bool construct) {
  ScriptMachine* m = run->machine;
  AsName* name = PopName(run);
  // An inline integer count (as compilers push it) is its own number.
  int32_t count;
  OperandStack& stack = m->operandStack;
  if (stack.count() > 0 && (stack.Top()->word & AsValue::kTagMask) == AsValue::kTagInt) {
    count = static_cast<int32_t>(stack.Top()->word >> 3);
    stack.Drop();
  } else {
    count = NumberToInt(m->PopNumber());
  }
  if (count > 0 && BadCount(m, count)) {
    if (name) name->DropRef();
    m->ReportCorruptCode();
    return;
  }
  // As for a variable read, a name missing everywhere reaches _global's
  // resolver: calling a library function is its first use.
  const bool pushed = m->CallMethodNamed(nullptr, run->target, name, count, construct,
                                         ScriptMachine::kLookupResolve);
  if (name) name->DropRef();
  if (pushed) ResumeAfterCall(run);
}

// The three operands of a method call go back on the stack (the name on
// top) and the action runs again.
void PutBack(ActionRun* run, ScopedValue* count, ScopedValue* object, ScopedValue* name) {
  ScriptMachine* m = run->machine;
  m->PushValue(&count->value);
  m->PushValue(&object->value);
  m->PushValue(&name->value);
  run->next = run->record_start;
}

void CallOnObject(ActionRun* run, bool construct) {
  ScriptMachine* m = run->machine;
  Allocator* cells = run->cells();
  ScopedValue name_value(cells);
  ScopedValue object_value(cells);
  ScopedValue count_value(cells);
  m->PopValue(&name_value.value);
  m->PopValue(&object_value.value);
  m->PopValue(&count_value.value);
  const int32_t count = NumberToInt(m->ValueToNumber(&count_value.value));
  if (BadCount(m, count)) {
    m->ReportCorruptCode();
    return;
  }
  // The receiver is converted in a copy: a postponed call puts the operand
  // back as it was.
  ScopedValue receiver(cells);
  receiver.value.Copy(cells, &object_value.value);
  AsObject* object = m->ValueToObject(&receiver.value);
  if (!object) {
    m->operandStack.DropTo(m->operandStack.count() > count ? m->operandStack.count() - count : 0);
    m->operandStack.PushUndefined();
    return;
  }
  // From SWF 7 an undefined name calls the object itself.
  AsName* name = nullptr;
  if (!(name_value.value.GetType() == AsValue::kTypeUndefined && m->CurrentMovieVersion() >= 7)) {
    name = m->ValueToName(&name_value.value);
  }
  Timeline* call_target = object->GetTimeline() ? object->GetTimeline() : run->target;
  if (m->CheckCallTimeout(object)) {
    if (name) name->DropRef();
    PutBack(run, &count_value, &object_value, &name_value);
    // A stuck script ends through the abort flag; otherwise it waits for
    // the next frame.
    if (!m->abortScript()) run->Suspend();
    return;
  }
  const bool pushed = m->CallMethodNamed(object, call_target, name, count, construct,
                                         ScriptMachine::kLookupResolve);
  if (name) name->DropRef();
  if (m->CheckScriptTimeLimit(m->CheapFrameElapsedMs())) {
    PutBack(run, &count_value, &object_value, &name_value);
    return;
  }
  if (pushed) ResumeAfterCall(run);
}

}  // namespace

void ActionDefineFunction(ActionRun* run) { DefineFunction(run, false); }
void ActionDefineFunction2(ActionRun* run) { DefineFunction(run, true); }
void ActionCallFunction(ActionRun* run) { CallByName(run, false); }
void ActionNewObject(ActionRun* run) { CallByName(run, true); }
void ActionCallMethod(ActionRun* run) { CallOnObject(run, false); }
void ActionNewMethod(ActionRun* run) { CallOnObject(run, true); }
