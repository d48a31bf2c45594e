// The pre-decoded form of a block's actions: each record the loop reaches is
// read once (opcode, record end, payload checks, Push values with their
// numbers converted, the register of a StoreRegister, the target of a Jump)
// and kept with the block, so that the next time round the loop runs from
// the record rather than from the bytes. Records are decoded when first
// reached, never ahead: a large body called for a few actions costs only
// those. Each record remembers the record that followed it and where the
// last two jumps from it went, so the loop finds its next record without a
// search; any other position is looked up in a table by offset.
//
// The form holds for one data pointer and one pair of reader limits; the
// loop makes a new one when the block's differ. Positions are relative to
// the block's data, as in the reader. A block holds its form, and a function
// the form of its body, so that each call does not decode it again; the
// form goes with the last holder, or when the last loop running it ends.
//
// A Push of a constant-pool entry is decoded as the string the entry holds,
// as if the text stood inline, so that every fast form takes it. The pool
// in effect changes as the code runs (a ConstantPool action, a call that
// starts with its definition's pool), so the form is bound to the first
// pool (with the version and code page) its entries came from, and the
// loop runs those Pushes the general way while another one is in effect.
#ifndef PLAYER_SCRIPT_DECODED_CODE_H_
#define PLAYER_SCRIPT_DECODED_CODE_H_

#include <cstdint>

#include "player/runtime/allocator.h"
#include "player/runtime/fixed_number.h"
#include "player/script/as_value.h"

struct ConstantPool;

struct DecodedPushValue {
  uint8_t type;
  // Register index, boolean byte, constant index or the integer.
  int32_t integer;
  // Float and double entries, converted once.
  FixedNumber number;
  // The NUL-terminated text of a string entry, in the data.
  const char* text;
  // A string entry's value once made, with the version and code page it was
  // made for: pushed again as a copy (which shares the text and its
  // interned name) while they stay the same.
  AsValue made;
  int32_t made_version;
  int32_t made_code_page;
};

// The kinds of record the loop runs, in order: each gives the enumerator
// (kName) and the interpreter's label for its code (op_label). The kinds and
// both forms of the interpreter's dispatch are made from this one list.
//   Handler        the opcode's handler runs
//   End            the end action: the block is done
//   Corrupt        the record runs past the upper limit
//   Push           values [arg, arg + count) of the push table
//   StoreRegister  register arg
//   Pop
//   Jump           by arg bytes from next, checked against the limits when
//                  run; flag set when the target, aux, lies inside them
//   Add2           integers and numbers in place, else the handler
//   Increment
//   Decrement
//   Less2          Less2 with what follows it folded as the result step
//                  folds it: flag bit 0 inverts the result (one Not), bit 1
//                  marks an If after it, at the end of which arg stands; aux
//                  is the If's offset. Without an If, arg is where the
//                  boolean is pushed and the loop goes on.
//   GetMember      a plain object's own member without script, else the
//                  handler
//   SetMember
// A Push of registers that the actions after it use up at once, run as one
// when the registers hold integers or numbers (else as the Push):
//   RegisterAdd    Push r0, r1; Add2; StoreRegister r2; Pop
//   RegisterStep   Push r0; Increment; StoreRegister r2; Pop
//   RegisterLess   Push r0, integer aux2; Less2 and its folded If
// span is the number of actions they stand for, fused_end where the loop
// goes on (for RegisterLess where the If goes on when not taken). A Jump
// right after RegisterAdd or RegisterStep whose target lies inside the
// limits is one action more, and fused_end its target.
//   PushGetMember  a Push whose last two values are a register and a string,
//                  and the GetMember after it: the member is read from the
//                  register's object without pushing either when that needs
//                  no script (else as the Push). reg[0] is the register,
//                  span 2, fused_end where the loop goes on.
//   MemberUpdate   o.n += v: Push rA, "n", rA, "n"; GetMember; Push v (a
//                  register, or an integer of the inline range in aux2);
//                  Add2; SetMember, run as one when the member is a plain
//                  object's integer or number and v an integer (else as the
//                  Push). reg[0] is A, reg[1] the register of v when
//                  by_register; span 5.
//   PushGetVariable a Push whose last value is a string and the GetVariable
//                  after it: the variable is looked up by the string's
//                  interned name without pushing and popping it (else as the
//                  Push). span 2, fused_end where the loop goes on.
#define DV_DECODED_OP_KINDS(X)        \
  X(Handler, handler)                 \
  X(End, end)                         \
  X(Corrupt, corrupt)                 \
  X(Push, push)                       \
  X(StoreRegister, store_register)    \
  X(Pop, pop)                         \
  X(Jump, jump)                       \
  X(Add2, add2)                       \
  X(Increment, increment)             \
  X(Decrement, decrement)             \
  X(Less2, less2)                     \
  X(GetMember, get_member)            \
  X(SetMember, set_member)            \
  X(RegisterAdd, register_add)        \
  X(RegisterStep, register_step)      \
  X(RegisterLess, register_less)      \
  X(PushGetMember, push_get_member)   \
  X(MemberUpdate, member_update)      \
  X(PushGetVariable, push_get_variable)

struct DecodedOp {
  enum Kind : uint8_t {
#define DV_DECODED_OP_KIND(name, label) k##name,
    DV_DECODED_OP_KINDS(DV_DECODED_OP_KIND)
#undef DV_DECODED_OP_KIND
    kKindCount,
  };
  // The kinds from here on run several actions as one.
  static constexpr uint8_t kFirstFused = kRegisterAdd;
  static constexpr uint8_t kInvert = 1;
  static constexpr uint8_t kFusedIf = 2;
  // kRegisterLess: both places the If goes on at lie inside the limits.
  static constexpr uint8_t kTargetsInside = 4;
  static constexpr int32_t kUnknown = -1;

  int32_t start;    // the opcode's position
  int32_t next;     // the record end
  int32_t arg;
  int32_t aux;
  int32_t follow;   // the record at next, once known
  // The last two other positions the loop went on at, and their records.
  int32_t exit_at[2];
  int32_t exit_op[2];
  uint16_t length;
  uint16_t count;
  uint8_t opcode;
  uint8_t kind;
  // Push: an entry that runs past the record follows the values. Store
  // register: a Pop follows (the two run as one).
  uint8_t flag;
  uint8_t next_exit;  // the exit slot to fill next
  // The fused forms' registers, action count, end and Less2 folding.
  uint8_t reg[3];
  uint8_t span;
  uint8_t less_flag;
  uint8_t by_register;
  // The highest of reg[], checked once against the registers in force.
  uint8_t top_reg;
  // Push: some of its values are constant-pool entries taken from the
  // pool the form is bound to.
  uint8_t pooled;
  int32_t fused_end;
  int32_t aux2;
};

class DecodedCode {
 public:
  // A new empty form for the data and limits, with one holder; null
  // without memory.
  static DecodedCode* New(Allocator* heap, const uint8_t* data, int32_t upper, int32_t lower);
  void AddRef() { ++holders_; }
  // One holder less (null is nothing).
  static void Release(DecodedCode* code);
  // A loop starts and ends running the form.
  void Enter() { ++users_; }
  static void Leave(DecodedCode* code);

  bool Matches(const uint8_t* data, int32_t upper, int32_t lower) const {
    return data_ == data && upper_ == upper && lower_ == lower;
  }
  // The record at a position inside the body, decoded on first sight; -1
  // without memory.
  int32_t IndexAt(int32_t position) {
    // A body is entered at its first record, mostly the one decoded first.
    if (op_count_ > 0 && ops_[0].start == position) return 0;
    return FindOrDecode(position);
  }
  DecodedOp& op(int32_t index) { return ops_[index]; }
  DecodedPushValue& push_value(int32_t index) { return values_[index]; }
  // The pool in effect, with the running version and code page, for the
  // records decoded from now on; false when the form is bound to another
  // (its pooled Pushes must then run the general way).
  bool UsePool(ConstantPool* pool, int version, int code_page) {
    pool_now_ = pool;
    version_now_ = version;
    code_page_now_ = code_page;
    return !pool_ || (pool_ == pool && pool_version_ == version && pool_code_page_ == code_page);
  }
  // Keeps a string entry's value (a copy of value).
  void KeepString(DecodedPushValue* entry, const AsValue* value, Allocator* cells, int version,
                  int code_page);


 private:
  static void Delete(DecodedCode* code);
  int32_t Decode(int32_t position);
  int32_t FindOrDecode(int32_t position);
  // Marks a decoded Push that the actions after it can run with as one.
  void Fuse(DecodedOp* op);
  bool FuseMemberUpdate(DecodedOp* op);
  // A constant entry as the string the pool in effect holds for it, when
  // the form is (or now becomes) bound to that pool.
  bool ResolveConstant(DecodedPushValue* v);
  // Takes a Jump at fused_end into the fused run.
  void FoldJump(DecodedOp* op);
  int32_t Find(int32_t position) const;
  bool Remember(int32_t position, int32_t index);
  bool GrowOps();
  bool GrowValues(int32_t more);

  Allocator* heap_ = nullptr;
  // Where the kept string values go back to.
  Allocator* cells_ = nullptr;
  int32_t holders_ = 1;
  int32_t users_ = 0;
  const uint8_t* data_ = nullptr;
  int32_t upper_ = 0;
  int32_t lower_ = 0;
  DecodedOp* ops_ = nullptr;
  int32_t op_count_ = 0;
  int32_t op_capacity_ = 0;
  DecodedPushValue* values_ = nullptr;
  int32_t value_count_ = 0;
  int32_t value_capacity_ = 0;
  // The pool the pooled Pushes were taken from (one reference), with the
  // version and code page their strings were made for; null until then.
  ConstantPool* pool_ = nullptr;
  int32_t pool_version_ = 0;
  int32_t pool_code_page_ = 0;
  // The pool in effect as the loop last said (no reference).
  ConstantPool* pool_now_ = nullptr;
  int32_t version_now_ = 0;
  int32_t code_page_now_ = 0;
  // Open addressing by position: slots of {position, index}, a power of two.
  int32_t* slots_ = nullptr;
  int32_t slot_mask_ = 0;
};

#endif  // PLAYER_SCRIPT_DECODED_CODE_H_
