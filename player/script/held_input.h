// The player's input (the last key, the keys held down, the pointer) as it
// was when an event came, kept with a call or event block that waits behind
// a run of its movie: while that block runs, the input readers read it, as
// if the block had run when its event came. The player makes it
// (ScriptMachine::CaptureHeldInput) as one plain block of the heap, its
// own record behind this header; the block frees it.
#ifndef PLAYER_SCRIPT_HELD_INPUT_H_
#define PLAYER_SCRIPT_HELD_INPUT_H_

class Allocator;

struct HeldInput {
  Allocator* heap;  // holds the whole block
};

#endif  // PLAYER_SCRIPT_HELD_INPUT_H_
