// One invocation of the interpreter loop: its four registers and six
// temporaries, and the state of the block whose actions run. Handlers get
// the run and find everything through it.
//
// Positions are relative to the block's data, as in its reader. When a
// handler runs, the reader stands at the action's payload, next is the
// record end; a jump moves next. What a handler leaves in the reader's
// position is not looked at: the next action starts at next.
//
// A handler's requests to the loop (exit, skip, suspend, end of block) go
// through the setters below, which raise the player's trap word: the loop
// looks at them only then.
#ifndef PLAYER_SCRIPT_ACTION_RUN_H_
#define PLAYER_SCRIPT_ACTION_RUN_H_

#include <cstdint>

#include "player/script/action_codes.h"
#include "player/script/action_queue.h"
#include "player/script/action_records.h"
#include "player/script/as_value.h"
#include "player/script/constant_pool.h"
#include "player/script/script_machine.h"
#include "player/script/swf_reader.h"

struct ActionRun {
  explicit ActionRun(ScriptMachine* machine);
  // Releases the registers and temporaries and leaves the run depth.
  ~ActionRun();
  ActionRun(const ActionRun&) = delete;
  ActionRun& operator=(const ActionRun&) = delete;

  // The register slot that an index addresses: the frame's own registers
  // when it has them (indexes below their count), else 0-3 of the run;
  // null outside the range in force.
  AsValue* Register(int index) {
    if (frame && frame->registers) {
      return index >= 0 && index < frame->register_count ? &frame->registers[index] : nullptr;
    }
    return index >= 0 && index < ScriptMachine::kRegisterCount ? &registers[index] : nullptr;
  }
  // The first position that may not be read: the upper limit.
  int64_t ReadableEnd() const { return reader.upper_limit(); }
  // Whether a position lies inside the reader's limits.
  bool Inside(int64_t position) const { return reader.IsInsideLimits(position); }
  // Whether an action may start at a position: inside the limits and before
  // the upper one. Set up from the reader's limits by SetBody.
  bool InBody(int64_t position) const {
    return static_cast<uint64_t>(position - body_start_) < body_span_;
  }
  void SetBody();
  bool BeforeBody(int64_t position) const { return position < body_start_; }
  // Whether a record may end at a position: not past the upper limit (the
  // record starts in the body).
  bool RecordFits(int64_t end) const {
    return static_cast<uint64_t>(end - body_start_) <= body_span_;
  }
  // The payload bytes of the running action.
  const uint8_t* Payload() const { return reader.data() + record_start + 3; }
  Allocator* cells() const { return cells_; }
  ConversionRules Rules() const { return machine->CurrentRules(); }

  // ---- Requests to the loop ----
  // A Return: the block ends, and the frame's result is on the stack.
  void SetExitFlag(int flag) {
    exit_flag_ = flag;
    if (flag) Trap();
  }
  // The next count actions are passed over without running.
  void SkipActions(int32_t count) {
    skip_ = count;
    if (count > 0) Trap();
  }
  // The run suspends after this action and resumes at next.
  void Suspend() {
    suspend_ = true;
    Trap();
  }
  // The block ends after this action.
  void EndBlock() {
    end_block_ = true;
    Trap();
  }
  int exit_flag() const { return exit_flag_; }
  int32_t skip() const { return skip_; }

  ScriptMachine* machine;
  // The frame the run stops at (the one below its first frame).
  ScriptFrame* stop = nullptr;
  ScriptFrame* frame = nullptr;
  ActionBlock* block = nullptr;
  // The action's target: the frame's override, else the block's target.
  Timeline* target = nullptr;
  Movie* movie = nullptr;
  SwfReader reader;
  int32_t record_start = 0;
  int32_t next = 0;
  int swf_version = 0;
  int code_page = 1;
  uint16_t length = 0;
  uint8_t opcode = 0;
  AsValue registers[ScriptMachine::kRegisterCount];
  AsValue temps[ScriptMachine::kTemporaryCount];

 private:
  void Trap() { machine->script_trap().Raise(ScriptTrap::kRun); }

  Allocator* cells_;
  // The body: positions p with body_start_ <= p < body_start_ + body_span_.
  int64_t body_start_ = 0;
  uint64_t body_span_ = 0;
  int32_t skip_ = 0;
  int exit_flag_ = 0;
  bool suspend_ = false;
  bool end_block_ = false;
  bool counted_ = false;
  // A call run from the calling loop that has to go on in the main loop:
  // the calling block's queue hands the loop a pushed frame (1), or one
  // returned from (2).
  uint8_t call_left_ = 0;
  friend class ScriptMachine;
};

using ActionHandler = void (*)(ActionRun* run);

// Fills a slot just pushed (undefined) from one Push entry: its type, the
// integer (register index, boolean byte, constant index or the integer),
// the number of a float or double entry and the text of a string entry.
inline void SetPushedValue(ActionRun* run, AsValue* slot, uint8_t type, int32_t integer,
                           const FixedNumber& number, const char* text) {
  Allocator* cells = run->cells();
  switch (type) {
    case kPushString:
      slot->SetCString(cells, text, run->swf_version, run->code_page);
      break;
    case kPushFloat:
    case kPushDouble:
      slot->SetNumber(cells, number);
      break;
    case kPushNull:
      slot->word = AsValue::kNull;
      break;
    case kPushRegister:
      if (AsValue* r = run->Register(integer)) slot->Copy(cells, r);
      break;
    case kPushBoolean:
      slot->word = integer ? AsValue::kTrue : AsValue::kFalse;
      break;
    case kPushInteger:
      slot->SetInt(cells, integer);
      break;
    case kPushConstant8:
    case kPushConstant16:
      if (ConstantPool* pool = run->frame->constant_pool) {
        pool->GetEntry(integer, slot, run->swf_version);
      }
      break;
    default:
      break;
  }
}

// The result of a comparison: folded into a following Not and If, else
// pushed.
void PushCondition(ActionRun* run, bool r);
// Pops a value and interns it as a name: one reference for the caller, or
// null when the name cannot be made.
AsName* PopName(ActionRun* run);
// GetVariable once its name is off the stack (null: no name): the value is
// pushed.
void GetVariableNamed(ActionRun* run, AsName* name);
// Whether the running frame is a call frame of its own function (a call
// context that owns its queue), where locals live on the activation.
bool InFunctionFrame(const ActionRun* run);

// One handler per action of the list, each defined with the actions of its
// kind: stack and control, arithmetic and strings, variables and objects,
// clips and URLs, and the loop's own (Throw, Return, Try).
#define DV_DECLARE_ACTION(name, code, payload, version) void Action##name(ActionRun* run);
DV_ACTION_CODES(DV_DECLARE_ACTION)
#undef DV_DECLARE_ACTION

// Codes off the list run this: it does nothing.
void ActionIgnored(ActionRun* run);

// One entry per opcode, so the loop dispatches without a range test: the
// handler (never null) and whether a length and payload follow the opcode.
struct ActionEntry {
  ActionHandler handler;
  uint8_t payload;
};
struct ActionDispatchTable {
  ActionEntry entries[kOpcodeCount];
};
extern const ActionDispatchTable kActionDispatch;

#endif  // PLAYER_SCRIPT_ACTION_RUN_H_
