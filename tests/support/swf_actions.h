// An assembler for action bytecode (the bodies of DoAction, DoInitAction,
// clip events and functions).
//
// Every record is one opcode byte; an opcode of 0x80 or more is followed by a
// u16 payload length and the payload. Sizes and branch offsets are worked out
// by the assembler:
//   - Jump and If take a Label; offsets (relative to the end of the branch
//     record) are resolved by Assemble(), forward or backward.
//   - Function, with, try and wait-for-frame blocks are opened with Begin...
//     and closed with End...; the closing call patches the body sizes (and the
//     skip count of a wait). The lambda forms (DefineFunction,
//     DefineFunction2, With, TryCatch, ...) do both.
//   - A DefineFunction2 register count of -1 is enough for its parameters, its
//     preloaded registers and every register its body stores or pushes.
// Assemble() appends the End action (0) unless NoEnd() was asked for.
//
// PoolStrings() makes the code as compilers write it: every string pushed
// from then on goes into one ConstantPool, which Assemble() writes at the
// start of the code, and is pushed by its index (type 8, or 9 from entry 256
// on). A string that no longer fits the pool record is pushed inline.
//
//   Actions a;
//   Label done = a.NewLabel();
//   a.Push("x").GetVariable().Not().If(done);
//   a.Push("x is set").Trace();
//   a.Bind(done);
//   Bytes code = a.Assemble();
//
// Misuse (an unbound label, a branch or size beyond 16 bits, a block closed by
// the wrong End) is reported as a failure of the running test and makes ok()
// false.
#ifndef TESTS_SUPPORT_SWF_ACTIONS_H_
#define TESTS_SUPPORT_SWF_ACTIONS_H_

#include <cstdint>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "tests/support/swf_bytes.h"

namespace swftest {

// The actions without payload (opcode below 0x80): X(method name, opcode).
#define SWFTEST_SIMPLE_ACTIONS(X) \
  X(NextFrame, 0x04)              \
  X(PreviousFrame, 0x05)          \
  X(Play, 0x06)                   \
  X(Stop, 0x07)                   \
  X(ToggleQuality, 0x08)          \
  X(StopSounds, 0x09)             \
  X(Add, 0x0A)                    \
  X(Subtract, 0x0B)               \
  X(Multiply, 0x0C)               \
  X(Divide, 0x0D)                 \
  X(Equals, 0x0E)                 \
  X(Less, 0x0F)                   \
  X(And, 0x10)                    \
  X(Or, 0x11)                     \
  X(Not, 0x12)                    \
  X(StringEquals, 0x13)           \
  X(StringLength, 0x14)           \
  X(StringExtract, 0x15)          \
  X(Pop, 0x17)                    \
  X(ToInteger, 0x18)              \
  X(GetVariable, 0x1C)            \
  X(SetVariable, 0x1D)            \
  X(SetTarget2, 0x20)             \
  X(StringAdd, 0x21)              \
  X(GetProperty, 0x22)            \
  X(SetProperty, 0x23)            \
  X(CloneSprite, 0x24)            \
  X(RemoveSprite, 0x25)           \
  X(Trace, 0x26)                  \
  X(StartDrag, 0x27)              \
  X(EndDrag, 0x28)                \
  X(StringLess, 0x29)             \
  X(Throw, 0x2A)                  \
  X(CastOp, 0x2B)                 \
  X(ImplementsOp, 0x2C)           \
  X(FSCommand2, 0x2D)             \
  X(RandomNumber, 0x30)           \
  X(MBStringLength, 0x31)         \
  X(CharToAscii, 0x32)            \
  X(AsciiToChar, 0x33)            \
  X(GetTime, 0x34)                \
  X(MBStringExtract, 0x35)        \
  X(MBCharToAscii, 0x36)          \
  X(MBAsciiToChar, 0x37)          \
  X(Delete, 0x3A)                 \
  X(Delete2, 0x3B)                \
  X(DefineLocal, 0x3C)            \
  X(CallFunction, 0x3D)           \
  X(Return, 0x3E)                 \
  X(Modulo, 0x3F)                 \
  X(NewObject, 0x40)              \
  X(DefineLocal2, 0x41)           \
  X(InitArray, 0x42)              \
  X(InitObject, 0x43)             \
  X(TypeOf, 0x44)                 \
  X(TargetPath, 0x45)             \
  X(Enumerate, 0x46)              \
  X(Add2, 0x47)                   \
  X(Less2, 0x48)                  \
  X(Equals2, 0x49)                \
  X(ToNumber, 0x4A)               \
  X(ToString, 0x4B)               \
  X(PushDuplicate, 0x4C)          \
  X(StackSwap, 0x4D)              \
  X(GetMember, 0x4E)              \
  X(SetMember, 0x4F)              \
  X(Increment, 0x50)              \
  X(Decrement, 0x51)              \
  X(CallMethod, 0x52)             \
  X(NewMethod, 0x53)              \
  X(InstanceOf, 0x54)             \
  X(Enumerate2, 0x55)             \
  X(BitAnd, 0x60)                 \
  X(BitOr, 0x61)                  \
  X(BitXor, 0x62)                 \
  X(BitLShift, 0x63)              \
  X(BitRShift, 0x64)              \
  X(BitURShift, 0x65)             \
  X(StrictEquals, 0x66)           \
  X(Greater, 0x67)                \
  X(StringGreater, 0x68)          \
  X(Extends, 0x69)

// Opcodes of the actions with a length field.
enum : uint8_t {
  kActionEnd = 0x00,
  kActionGotoFrame = 0x81,
  kActionGetURL = 0x83,
  kActionStoreRegister = 0x87,
  kActionConstantPool = 0x88,
  kActionStrictMode = 0x89,
  kActionWaitForFrame = 0x8A,
  kActionSetTarget = 0x8B,
  kActionGotoLabel = 0x8C,
  kActionWaitForFrame2 = 0x8D,
  kActionDefineFunction2 = 0x8E,
  kActionTry = 0x8F,
  kActionWith = 0x94,
  kActionPush = 0x96,
  kActionJump = 0x99,
  kActionGetURL2 = 0x9A,
  kActionDefineFunction = 0x9B,
  kActionIf = 0x9D,
  kActionCall = 0x9E,
  kActionGotoFrame2 = 0x9F,
};

// DefineFunction2 flags: what is preloaded into registers 1, 2, ... (in
// the order this, arguments, super, _root, _parent, _global) or suppressed.
enum : uint16_t {
  kPreloadThis = 0x01,
  kSuppressThis = 0x02,
  kPreloadArguments = 0x04,
  kSuppressArguments = 0x08,
  kPreloadSuper = 0x10,
  kSuppressSuper = 0x20,
  kPreloadRoot = 0x40,
  kPreloadParent = 0x80,
  kPreloadGlobal = 0x100,
};

// GetURL2 flags: send method in the low bits, then load target and load
// variables.
enum : uint8_t {
  kSendNone = 0,
  kSendGet = 1,
  kSendPost = 2,
  kLoadIntoTarget = 0x40,
  kLoadVariables = 0x80,
};

// Push value types.
enum : uint8_t {
  kPushString = 0,
  kPushFloat = 1,
  kPushNull = 2,
  kPushUndefined = 3,
  kPushRegister = 4,
  kPushBoolean = 5,
  kPushDouble = 6,
  kPushInteger = 7,
  kPushConstant8 = 8,
  kPushConstant16 = 9,
};

struct Null {};
struct Undefined {};
struct Reg {
  uint8_t index;
};
// A constant-pool entry: one byte of index when it fits, else two.
struct Const {
  uint16_t index;
};
// A constant-pool entry with a two-byte index even when one would do.
struct Const16 {
  uint16_t index;
};
// Any type byte followed by the given bytes (for types a reader must refuse).
struct RawPush {
  uint8_t type;
  Bytes value;
};

// One entry of a Push record. Integers push as type 7, double as type 6,
// float as type 1, bool as type 5, text as type 0.
class PushValue {
 public:
  PushValue(const char* s) : type_(kPushString), text_(s ? s : "") {}  // NOLINT
  PushValue(const std::string& s) : type_(kPushString), text_(s) {}   // NOLINT
  PushValue(bool v) : type_(kPushBoolean), int_(v ? 1 : 0) {}         // NOLINT
  PushValue(double v) : type_(kPushDouble), double_(v) {}             // NOLINT
  PushValue(float v) : type_(kPushFloat), float_(v) {}                // NOLINT
  PushValue(Null) : type_(kPushNull) {}                               // NOLINT
  PushValue(Undefined) : type_(kPushUndefined) {}                     // NOLINT
  PushValue(Reg r) : type_(kPushRegister), int_(r.index) {}           // NOLINT
  PushValue(Const c)                                                  // NOLINT
      : type_(c.index < 256 ? kPushConstant8 : kPushConstant16), int_(c.index) {}
  PushValue(Const16 c) : type_(kPushConstant16), int_(c.index) {}     // NOLINT
  PushValue(const RawPush& r) : type_(r.type), raw_(true), bytes_(r.value) {}  // NOLINT
  template <typename T, typename std::enable_if<std::is_integral<T>::value &&
                                                    !std::is_same<T, bool>::value,
                                                int>::type = 0>
  PushValue(T v) : type_(kPushInteger), int_(static_cast<int32_t>(v)) {}  // NOLINT

  uint8_t type() const { return type_; }
  // The text of a type-0 entry made from a string, else null.
  const std::string* text() const { return type_ == kPushString && !raw_ ? &text_ : nullptr; }
  // The register a type-4 entry reads, else -1.
  int register_index() const { return type_ == kPushRegister && !raw_ ? int_ : -1; }
  // Appends the type byte and the value.
  void Write(Writer& w) const;

 private:
  uint8_t type_;
  bool raw_ = false;
  int32_t int_ = 0;
  double double_ = 0;
  float float_ = 0;
  std::string text_;
  Bytes bytes_;
};

struct Label {
  int id = -1;
};

struct Param2 {
  uint8_t reg;  // 0: the parameter is a named variable, not a register
  std::string name;
};

struct Function2Def {
  std::string name;  // empty: anonymous (the function is pushed)
  std::vector<Param2> params;
  uint16_t flags = 0;
  int register_count = -1;  // -1: work it out
};

class Actions {
 public:
  Actions() = default;

#define SWFTEST_DECLARE_SIMPLE(name, code) \
  Actions& name() { return Op(code); }
  SWFTEST_SIMPLE_ACTIONS(SWFTEST_DECLARE_SIMPLE)
#undef SWFTEST_DECLARE_SIMPLE

  // Escape hatches: one opcode byte (a length field is NOT added, even for
  // 0x80 and above), a record with its length, verbatim bytes.
  Actions& Op(uint8_t code);
  Actions& Record(uint8_t code, const Bytes& payload);
  Actions& Raw(const Bytes& bytes);
  // An End action in the middle of the code.
  Actions& End() { return Op(kActionEnd); }

  // Push: one record holding every value given, in order.
  template <typename... V>
  Actions& Push(const V&... values) {
    return PushValues(std::vector<PushValue>{PushValue(values)...});
  }
  Actions& PushValues(const std::vector<PushValue>& values);

  Actions& GotoFrame(uint16_t frame);
  Actions& GotoLabel(const std::string& label);
  // scene_bias < 0: no bias field (flag bit 1 clear).
  Actions& GotoFrame2(bool play, int32_t scene_bias = -1);
  Actions& GetURL(const std::string& url, const std::string& target);
  Actions& GetURL2(uint8_t flags);
  Actions& StoreRegister(uint8_t reg);
  Actions& ConstantPool(const std::vector<std::string>& entries);
  Actions& StrictMode(uint8_t mode);
  Actions& SetTarget(const std::string& path);
  Actions& Call();
  // Raw skip counts; the Begin/End forms below count for you.
  Actions& WaitForFrame(uint16_t frame, uint8_t skip);
  Actions& WaitForFrame2(uint8_t skip);

  // Branches.
  Label NewLabel();
  // A label bound here (for backward branches).
  Label Here();
  Actions& Bind(Label label);
  Actions& Jump(Label target);
  Actions& If(Label target);
  Actions& JumpOffset(int16_t offset);
  Actions& IfOffset(int16_t offset);

  // Blocks. Each Begin must be closed by its own End, innermost first.
  Actions& BeginFunction(const std::string& name, const std::vector<std::string>& params);
  Actions& EndFunction();
  Actions& BeginFunction2(const Function2Def& f);
  Actions& EndFunction2();
  Actions& BeginWith();  // the object is popped from the stack
  Actions& EndWith();
  // Try: the catch target (a variable name, or a register) is fixed when the
  // record is written; Catch() and Finally() open the optional blocks.
  Actions& BeginTry(const std::string& catch_name = std::string());
  Actions& BeginTryRegister(uint8_t catch_reg);
  Actions& Catch();
  Actions& Finally();
  Actions& EndTry();
  // The skip count becomes the number of actions up to the End.
  Actions& BeginWaitForFrame(uint16_t frame);
  Actions& BeginWaitForFrame2();
  Actions& EndWait();

  template <typename F>
  Actions& DefineFunction(const std::string& name, const std::vector<std::string>& params,
                          F body) {
    BeginFunction(name, params);
    body(*this);
    return EndFunction();
  }
  template <typename F>
  Actions& DefineFunction2(const Function2Def& f, F body) {
    BeginFunction2(f);
    body(*this);
    return EndFunction2();
  }
  template <typename F>
  Actions& With(F body) {
    BeginWith();
    body(*this);
    return EndWith();
  }
  template <typename T, typename C>
  Actions& TryCatch(const std::string& catch_name, T try_body, C catch_body) {
    BeginTry(catch_name);
    try_body(*this);
    Catch();
    catch_body(*this);
    return EndTry();
  }
  template <typename T, typename F>
  Actions& TryFinally(T try_body, F finally_body) {
    BeginTry();
    try_body(*this);
    Finally();
    finally_body(*this);
    return EndTry();
  }
  template <typename T, typename C, typename F>
  Actions& TryCatchFinally(const std::string& catch_name, T try_body, C catch_body,
                           F finally_body) {
    BeginTry(catch_name);
    try_body(*this);
    Catch();
    catch_body(*this);
    Finally();
    finally_body(*this);
    return EndTry();
  }
  // for (r = 0; r < rounds; ++r) body; with r the register reg.
  template <typename F>
  Actions& CountedLoop(uint8_t reg, int rounds, F body) {
    Push(0).StoreRegister(reg).Pop();
    Label loop = Here();
    Label done = NewLabel();
    Push(Reg{reg}, rounds).Less2().Not().If(done);
    body(*this);
    Push(Reg{reg}).Increment().StoreRegister(reg).Pop();
    Jump(loop);
    return Bind(done);
  }

  // Every string pushed from now on comes from the code's ConstantPool (see
  // above). Asked before any code; the code then has no ConstantPool of its
  // own.
  Actions& PoolStrings();
  // The pool's entries so far, in index order.
  const std::vector<std::string>& pool() const { return pool_; }

  // Leaves out the closing End action (code that runs to a byte limit).
  Actions& NoEnd() {
    no_end_ = true;
    return *this;
  }

  // The code with branches resolved and the End action appended (and the
  // ConstantPool in front with PoolStrings()).
  Bytes Assemble() const;
  // Bytes and action records so far, without the pool of PoolStrings().
  size_t size() const { return w_.size(); }
  int action_count() const { return actions_; }
  bool ok() const { return ok_; }

 private:
  enum class BlockKind { kFunction, kFunction2, kWith, kTry, kWait };
  struct Block {
    BlockKind kind = BlockKind::kWith;
    size_t size_field = 0;  // where the u16 size (or skip byte) goes
    size_t body_start = 0;  // first byte after the record
    int actions_at_start = 0;
    // DefineFunction2
    size_t reg_count_field = 0;
    int max_reg = -1;
    bool auto_regs = false;
    // Try
    size_t flags_field = 0;
    uint8_t flags = 0;
    size_t catch_start = 0;
    size_t finally_start = 0;
  };
  struct Fixup {
    size_t field;
    int label;
  };

  // Starts a record with a length field; FinishRecord patches the length.
  size_t BeginRecord(uint8_t code);
  void FinishRecord(size_t length_field);
  Actions& Branch(uint8_t code, Label target);
  bool CloseBlock(BlockKind kind, const char* what, Block* out);
  void PatchSize(size_t field, size_t size, const char* what);
  void UseRegister(int reg);
  void Fail(const std::string& what);
  // The pool entry of the text (added when new), or -1 when it no longer
  // fits the pool's record.
  int PoolIndex(const std::string& text);

  Writer w_;
  bool pool_strings_ = false;
  std::vector<std::string> pool_;
  std::unordered_map<std::string, uint16_t> pool_index_;
  size_t pool_bytes_ = 2;  // the pool record's payload: count and texts
  int actions_ = 0;
  bool no_end_ = false;
  mutable bool ok_ = true;
  std::vector<long> labels_;  // bound position, -1 while unbound
  std::vector<Fixup> fixups_;
  std::vector<Block> blocks_;
};

}  // namespace swftest

#endif  // TESTS_SUPPORT_SWF_ACTIONS_H_
