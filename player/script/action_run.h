// One invocation of the interpreter loop: its four registers and six
// temporaries, and the state of the block whose actions run. Handlers get
// the run and find everything through it.
//
// Positions are relative to the block's data, as in its reader. When a
// handler runs, the reader stands at the action's payload, next is the
// record end; a jump moves next.
#ifndef PLAYER_SCRIPT_ACTION_RUN_H_
#define PLAYER_SCRIPT_ACTION_RUN_H_

#include <cstdint>

#include "player/core/swf_reader.h"
#include "player/script/action_codes.h"
#include "player/script/action_queue.h"
#include "player/script/as_value.h"
#include "player/script/script_machine.h"

struct ActionRun {
  explicit ActionRun(ScriptMachine* machine);
  // Releases the registers and temporaries and leaves the run depth.
  ~ActionRun();
  ActionRun(const ActionRun&) = delete;
  ActionRun& operator=(const ActionRun&) = delete;

  // The register slot that an index addresses: the frame's own registers
  // when it has them (indexes below their count), else 0-3 of the run;
  // null outside the range in force.
  AsValue* Register(int index);
  // The first position that may not be read (the upper limit, or far away
  // without one).
  int64_t ReadableEnd() const;
  // Whether a position lies inside the reader's limits.
  bool Inside(int64_t position) const { return reader.IsInsideLimits(position); }
  // The payload bytes of the running action.
  const uint8_t* Payload() const { return reader.data + record_start + 3; }
  Allocator* cells() const { return cells_; }
  ConversionRules Rules() const { return machine->CurrentRules(); }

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
  int32_t skip = 0;
  int swf_version = 0;
  int code_page = 1;
  uint16_t length = 0;
  uint8_t opcode = 0;
  int exit_flag = 0;
  bool suspend = false;
  bool end_block = false;
  AsValue registers[ScriptMachine::kRegisterCount];
  AsValue temps[ScriptMachine::kTemporaryCount];

 private:
  Allocator* cells_;
  bool counted_ = false;
  friend class ScriptMachine;
};

using ActionHandler = void (*)(ActionRun* run);

// One handler per action of the list, each defined with the actions of its
// kind: stack and control, arithmetic and strings, variables and objects,
// clips and URLs, and the loop's own (Throw, Return, Try).
#define DV_DECLARE_ACTION(name, code) void Action##name(ActionRun* run);
DV_ACTION_CODES(DV_DECLARE_ACTION)
#undef DV_DECLARE_ACTION

// Indexed by opcode - kFirstDispatchedAction; null for codes that do nothing.
struct ActionHandlerTable {
  ActionHandler entries[kActionTableSize];
};
extern const ActionHandlerTable kActionHandlers;

#endif  // PLAYER_SCRIPT_ACTION_RUN_H_
