// The interpreter loop's trap word.
//
// The loop runs actions back to back and looks at the run state around them
// (stop, abort, the host's interrupt, unwinding, with ranges, its frame and
// block) only when this word is non-zero. Every change of that state goes
// through a setter that raises a bit here, so one test per action covers
// them all; a setter that forgot would let the loop run on past the change.
//
// The loop takes the word (clearing it) before it looks, and raises again the
// bits whose conditions still hold, so a bit raised while it looks is never
// lost. A bit raised for no reason costs one look and nothing else.
#ifndef PLAYER_SCRIPT_SCRIPT_TRAP_H_
#define PLAYER_SCRIPT_SCRIPT_TRAP_H_

#include <cstdint>

class ScriptTrap {
 public:
  enum Bit : uint32_t {
    kStop = 1u << 0,       // the player is stopping
    kAbort = 1u << 1,      // script is aborted
    kInterrupt = 1u << 2,  // the host's interrupt word is set
    kUnwind = 1u << 3,     // a throw or return propagates, or the frame has try records
    kWith = 1u << 4,       // a scope chain has entries with a code range
    // The running frame, block or run changed: a frame pushed or popped, a
    // block reset, an exit, skip, suspend or end of block asked for, or a
    // nested run came back.
    kRun = 1u << 5,
    // The frame's constant pool changed, or is not the one the running
    // code's decoded Pushes took their entries from.
    kPool = 1u << 6,
  };

  void Raise(uint32_t bits) { word_ |= bits; }
  uint32_t word() const { return word_; }
  // The word as it was; it is clear afterwards.
  uint32_t Take() {
    uint32_t w = word_;
    word_ = 0;
    return w;
  }

 private:
  uint32_t word_ = 0;
};

#endif  // PLAYER_SCRIPT_SCRIPT_TRAP_H_
