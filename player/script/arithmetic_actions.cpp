// Arithmetic, bit, comparison, logic, conversion and string actions. The
// common numeric cases run in place on the operand slots; everything else
// pops through the player's conversions.

#include "player/runtime/string_buffer.h"
#include "player/runtime/text_chars.h"
#include "player/script/action_run.h"
#include "player/script/arithmetic_ops.h"
#include "player/script/string_join.h"

// Actions take their operands from the machine's operand stack, the later pushed b before a. The
// numeric helpers first offer the work to an in-place routine that either finishes it or changes
// nothing, so the pops after a refusal still find the operands. Values needing other conversions
// wait in run->temps, a pair in slots 0 and 1, and are released before the result is pushed.
// Comparison results come through PushCondition, which swallows a following Not or If: run->next
// then moves past them or to the jump target, and a boolean reaches the stack only when no If was
// folded.
void PushCondition(ActionRun* run, bool r) {
  FusedCondition f = FuseCondition(run->reader.data(), run->next, run->ReadableEnd(), r);
  run->next = f.next;
  if (f.push) {
    run->machine->operandStack.PushBoolean(f.value);
    return;
  }
  // The If's jump must land inside the data like any other.
  if (!run->Inside(f.next)) run->machine->ReportCorruptCode();
}

namespace {

inline void Result(ActionRun* run, bool r) { PushCondition(run, r); }

void Arith(ActionRun* run, ArithOp op) {
  ScriptMachine* m = run->machine;
  if (ArithInPlace(&m->operandStack, op)) return;
  // b was pushed last and so comes off first; swapping these two pops would turn 7 - 2 into 2 - 7.
  FixedNumber b = m->PopNumber();
  FixedNumber a = m->PopNumber();
  // ArithInPlace refuses a zero divisor even for two numbers, so division by zero is settled here.
  // In a frame marked swf4, 7 divided by 0 pushes the text #ERROR#; otherwise ApplyArith leaves it
  // to FixedNumber::Div.
  if (op == ArithOp::kDivide && b.IsZero() && run->frame->swf4) {
    AsValue error = AsValue::Undefined();
    error.SetCString(run->cells(), "#ERROR#", run->swf_version, run->code_page);
    m->PushValue(&error);
    return;
  }
  ApplyArith(op, &a, b);
  m->PushNumber(a);
}

// Operands refused by the in-place path are converted to numbers and then to 32-bit integers. Both
// paths end in ApplyBitOp, so they agree on the result.
void BitAction(ActionRun* run, BitOp op) {
  ScriptMachine* m = run->machine;
  if (BitOpInPlace(&m->operandStack, op)) return;
  int32_t b = NumberToInt(m->PopNumber());
  int32_t a = NumberToInt(m->PopNumber());
  FixedNumber result;
  ApplyBitOp(op, a, b, &result);
  m->PushNumber(result);
}

void Step(ActionRun* run, int32_t delta) {
  ScriptMachine* m = run->machine;
  if (StepInPlace(&m->operandStack, delta)) return;
  FixedNumber n = m->PopNumber();
  n.AddInt(delta);
  m->PushNumber(n);
}

void PushText(ActionRun* run, const char* text) {
  AsValue v = AsValue::Undefined();
  // A null text is replaced here so that SetCString gets a valid pointer.
  v.SetCString(run->cells(), text ? text : "", run->swf_version, run->code_page);
  run->machine->PushValue(&v);
}

// Pops b then a as texts and orders them.
int CompareTop(ActionRun* run) {
  ScriptMachine* m = run->machine;
  char* b = m->PopString();
  char* a = m->PopString();
  // The order is zero when the texts are alike and negative when a comes first, which is how the
  // three string comparisons read it. Both texts belong to this function once popped and are freed
  // after the comparison.
  int order = CompareTexts(a, b, run->swf_version, run->code_page);
  Allocator* cells = run->cells();
  if (a) cells->Free(a);
  if (b) cells->Free(b);
  return order;
}

void Length(ActionRun* run, bool multibyte) {
  ScriptMachine* m = run->machine;
  char* text = m->PopString();
  int32_t n = CountChars(text, run->swf_version, run->code_page, multibyte);
  if (text) run->cells()->Free(text);
  m->operandStack.PushInt(n);
}

void Extract(ActionRun* run, bool multibyte) {
  ScriptMachine* m = run->machine;
  // The script pushed text, index and count in that order, so they come off in reverse.
  int32_t count = static_cast<int32_t>(m->PopNumber().ToInt());
  int32_t index = static_cast<int32_t>(m->PopNumber().ToInt());
  char* text = m->PopString();
  // Indexes count from 1; 0 and below start at the beginning.
  int32_t start = index > 0 ? index - 1 : 0;
  // A negative count is passed on as -1. With index 3 and count 2, start is 2 and two characters
  // are asked for. The part is a separate block, freed once PushText has used it.
  char* part = SubstringChars(run->cells(), text, start, count < 0 ? -1 : count,
                              run->swf_version, run->code_page, multibyte);
  if (text) run->cells()->Free(text);
  if (!part) return;
  PushText(run, part);
  run->cells()->Free(part);
}

void CharCode(ActionRun* run, bool multibyte) {
  ScriptMachine* m = run->machine;
  char* text = m->PopString();
  uint32_t code = FirstCharCode(text, run->swf_version, run->code_page, multibyte);
  if (text) run->cells()->Free(text);
  m->operandStack.PushInt(static_cast<int32_t>(code));
}

void CodeChar(ActionRun* run, bool multibyte) {
  int32_t code = NumberToInt(run->machine->PopNumber());
  char text[4];
  CharOfCode(code, run->swf_version, multibyte, text);
  PushText(run, text);
}

// Pops b then a into the run's temporaries.
void PopPair(ActionRun* run, AsValue** a, AsValue** b) {
  ScriptMachine* m = run->machine;
  *b = &run->temps[1];
  *a = &run->temps[0];
  // b is on top and fills slot 1 first. PushJoinedPair relies on a being in slot 0 and b in slot
  // 1.
  m->PopValue(*b);
  m->PopValue(*a);
}

// Call this after the last look at a pair from PopPair: its pointers lead into these two slots.
void ReleasePair(ActionRun* run) {
  run->temps[0].Release(run->cells());
  run->temps[1].Release(run->cells());
}

// Pushes the text of the popped pair, a's then b's, and lets go of both.
void PushJoinedPair(ActionRun* run) {
  AsValue joined = AsValue::Undefined();
  // When this returns true, joined already holds the result. Otherwise both values are written
  // into one buffer, a first, so 1 and "2" give "12".
  if (JoinValueTexts(run->cells(), run->temps[0], run->temps[1], run->machine->CurrentRules(),
                     run->swf_version, run->code_page, &joined)) {
    ReleasePair(run);
    run->machine->PushValue(&joined);
    return;
  }
  StringBuffer text(run->cells(), 0);
  run->machine->ValueToStringBuffer(&run->temps[0], &text);
  run->machine->ValueToStringBuffer(&run->temps[1], &text);
  // The buffer holds its own characters, so the pair can go before PushText reads them.
  ReleasePair(run);
  PushText(run, text.c_str());
}

// Equals (less false) or Less of the top two as numbers.
void NumericCompare(ActionRun* run, bool less) {
  ScriptMachine* m = run->machine;
  bool r;
  // On success the two slots are already dropped, so the pops below run only for operands that
  // were refused.
  if (!CompareNumericTop(&m->operandStack, less, &r)) {
    FixedNumber b = m->PopNumber();
    FixedNumber a = m->PopNumber();
    r = less ? FixedNumber::LessThan(a, b) : NumbersSame(a, b);
  }
  Result(run, r);
}

// Pops b then a; both are converted.
void PopBooleans(ActionRun* run, bool* a, bool* b) {
  // Both values are taken and converted even if the first already decides the answer, so And and
  // Or do not short-circuit.
  AsValue *x, *y;
  PopPair(run, &x, &y);
  *a = run->machine->ValueToBoolean(x);
  *b = run->machine->ValueToBoolean(y);
  ReleasePair(run);
}

// Less2 (a < b), or Greater (b < a) with swapped; a NaN pushes undefined
// and is not fused.
void TypedLess(ActionRun* run, bool swapped) {
  OperandStack& stack = run->machine->operandStack;
  if (stack.TopNumericPairKind() == 0) {
    // Two inline integers (loop counters): their words compare as they are.
    const intptr_t x = static_cast<intptr_t>(stack.Second()->word);
    const intptr_t y = static_cast<intptr_t>(stack.Top()->word);
    stack.Drop();
    stack.Drop();
    // With 5 pushed and then 3, Greater (swapped) tests 3 < 5 and gives true, while Less2 tests 5
    // < 3 and gives false.
    Result(run, swapped ? y < x : x < y);
    return;
  }
  AsValue *a, *b;
  PopPair(run, &a, &b);
  int r = swapped ? run->machine->CompareLess(b, a) : run->machine->CompareLess(a, b);
  ReleasePair(run);
  // A negative answer means the two have no order. The undefined goes on the stack, and a Not or
  // If behind it runs as an action of its own.
  if (r < 0) {
    run->machine->operandStack.PushUndefined();
    return;
  }
  Result(run, r == 1);
}

}  // namespace

void ActionAdd(ActionRun* run) { Arith(run, ArithOp::kAdd); }
void ActionSubtract(ActionRun* run) { Arith(run, ArithOp::kSubtract); }
void ActionMultiply(ActionRun* run) { Arith(run, ArithOp::kMultiply); }
void ActionDivide(ActionRun* run) { Arith(run, ArithOp::kDivide); }
void ActionModulo(ActionRun* run) { Arith(run, ArithOp::kModulo); }

void ActionEquals(ActionRun* run) { NumericCompare(run, false); }
void ActionLess(ActionRun* run) { NumericCompare(run, true); }

void ActionAnd(ActionRun* run) {
  bool x, y;
  PopBooleans(run, &x, &y);
  Result(run, x && y);
}

void ActionOr(ActionRun* run) {
  bool x, y;
  PopBooleans(run, &x, &y);
  Result(run, x || y);
}

// Pushes its result without looking for an If behind it. A Not folded into a comparison does not
// come here, since FuseCondition has already stepped over it.
void ActionNot(ActionRun* run) {
  ScriptMachine* m = run->machine;
  AsValue* v = &run->temps[0];
  m->PopValue(v);
  bool r = m->ValueToBoolean(v);
  v->Release(run->cells());
  m->operandStack.PushBoolean(!r);
}

void ActionStringEquals(ActionRun* run) { Result(run, CompareTop(run) == 0); }
void ActionStringLess(ActionRun* run) { Result(run, CompareTop(run) < 0); }
void ActionStringGreater(ActionRun* run) { Result(run, CompareTop(run) > 0); }
void ActionStringLength(ActionRun* run) { Length(run, false); }
void ActionMBStringLength(ActionRun* run) { Length(run, true); }
void ActionStringExtract(ActionRun* run) { Extract(run, false); }
void ActionMBStringExtract(ActionRun* run) { Extract(run, true); }
void ActionCharToAscii(ActionRun* run) { CharCode(run, false); }
void ActionMBCharToAscii(ActionRun* run) { CharCode(run, true); }
void ActionAsciiToChar(ActionRun* run) { CodeChar(run, false); }
void ActionMBAsciiToChar(ActionRun* run) { CodeChar(run, true); }

void ActionToInteger(ActionRun* run) {
  ScriptMachine* m = run->machine;
  AsValue* v = &run->temps[0];
  m->PopValue(v);
  int32_t n = m->ValueToInt(v);
  v->Release(run->cells());
  m->operandStack.PushInt(n);
}

void ActionStringAdd(ActionRun* run) {
  AsValue *a, *b;
  PopPair(run, &a, &b);
  PushJoinedPair(run);
}

void ActionTypeOf(ActionRun* run) {
  ScriptMachine* m = run->machine;
  AsValue* v = &run->temps[0];
  m->PopValue(v);
  const char* name = m->TypeOfName(v);
  v->Release(run->cells());
  PushText(run, name);
}

void ActionAdd2(ActionRun* run) {
  ScriptMachine* m = run->machine;
  // Two numbers are added at once and skip the object and text rules below.
  if (ArithInPlace(&m->operandStack, ArithOp::kAdd)) return;
  AsValue *a, *b;
  PopPair(run, &a, &b);
  // Objects give their primitive value: no hint from SWF 6 on, valueOf
  // before.
  int hint = run->frame && run->frame->swf_version <= 5 ? 1 : 0;
  // Slot 2 receives the primitive while slots 0 and 1 still hold the pair; Move then puts it in
  // the object's place, a before b. When ValueToPrimitive returns false, the object itself goes on
  // to the tests below.
  AsValue* p = &run->temps[2];
  if (a->GetType() == AsValue::kTypeObject && m->ValueToPrimitive(a, p, hint)) {
    a->Move(run->cells(), p);
  }
  if (b->GetType() == AsValue::kTypeObject && m->ValueToPrimitive(b, p, hint)) {
    b->Move(run->cells(), p);
  }
  p->Release(run->cells());
  // Tested only after objects had their chance to become primitives, so an object whose primitive
  // is a text also joins instead of adding.
  if (a->GetType() == AsValue::kTypeString || b->GetType() == AsValue::kTypeString) {
    PushJoinedPair(run);
    return;
  }
  FixedNumber x = m->ValueToNumber(a);
  FixedNumber y = m->ValueToNumber(b);
  ReleasePair(run);
  x.Add(y);
  m->PushNumber(x);
}

void ActionLess2(ActionRun* run) { TypedLess(run, false); }
void ActionGreater(ActionRun* run) { TypedLess(run, true); }

void ActionEquals2(ActionRun* run) {
  AsValue *a, *b;
  PopPair(run, &a, &b);
  bool r = run->machine->ValuesEqual(a, b);
  ReleasePair(run);
  Result(run, r);
}

void ActionStrictEquals(ActionRun* run) {
  AsValue *a, *b;
  PopPair(run, &a, &b);
  // A negative answer leaves the question to ValuesEqual, whose bool becomes 0 or 1, so the test
  // for 1 below covers both sources.
  int r = StrictEqual(*a, *b);
  if (r < 0) {
    // Two references to clips: the same clip, or the same target path.
    r = run->machine->ValuesEqual(a, b);
  }
  ReleasePair(run);
  Result(run, r == 1);
}

void ActionToNumber(ActionRun* run) {
  ScriptMachine* m = run->machine;
  // An integer or number on top is already the answer and stays in its slot.
  if (m->TopNumericKind() >= 0) return;
  AsValue* v = &run->temps[0];
  m->PopValue(v);
  FixedNumber n = m->ValueToNumber(v);
  v->Release(run->cells());
  m->PushNumber(n);
}

void ActionToString(ActionRun* run) {
  ScriptMachine* m = run->machine;
  AsValue* v = &run->temps[0];
  m->PopValue(v);
  // The text is written out while v still holds the value, and pushed from the buffer after v is
  // released.
  StringBuffer text(run->cells(), 0);
  m->ValueToStringBuffer(v, &text);
  v->Release(run->cells());
  PushText(run, text.c_str());
}

void ActionIncrement(ActionRun* run) { Step(run, 1); }
void ActionDecrement(ActionRun* run) { Step(run, -1); }
void ActionBitAnd(ActionRun* run) { BitAction(run, BitOp::kAnd); }
void ActionBitOr(ActionRun* run) { BitAction(run, BitOp::kOr); }
void ActionBitXor(ActionRun* run) { BitAction(run, BitOp::kXor); }
void ActionBitLShift(ActionRun* run) { BitAction(run, BitOp::kShiftLeft); }
void ActionBitRShift(ActionRun* run) { BitAction(run, BitOp::kShiftRight); }
void ActionBitURShift(ActionRun* run) { BitAction(run, BitOp::kShiftRightUnsigned); }
