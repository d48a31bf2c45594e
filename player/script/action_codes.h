// The action codes the interpreter carries out, with their properties. Opcode
// 0 ends a block; an opcode of 0x80 or more carries a 16-bit length and that
// many payload bytes. Codes between 0x04 and 0x9F that are not listed, and
// all codes outside that range, do nothing: their record is skipped by its
// length.
//
// ORDER: the list is by opcode; the dispatch table and the property table
// are built from it, and the checks below hold it to the record format.
#ifndef PLAYER_SCRIPT_ACTION_CODES_H_
#define PLAYER_SCRIPT_ACTION_CODES_H_

#include <cstdint>

// X(name, opcode, payload, version): payload 1 when the record carries a
// length and payload bytes; version the first SWF version whose action set
// has the action.
#define DV_ACTION_CODES(X)       \
  X(NextFrame,       0x04, 0, 3) \
  X(PreviousFrame,   0x05, 0, 3) \
  X(Play,            0x06, 0, 3) \
  X(Stop,            0x07, 0, 3) \
  X(ToggleQuality,   0x08, 0, 3) \
  X(StopSounds,      0x09, 0, 3) \
  X(Add,             0x0A, 0, 4) \
  X(Subtract,        0x0B, 0, 4) \
  X(Multiply,        0x0C, 0, 4) \
  X(Divide,          0x0D, 0, 4) \
  X(Equals,          0x0E, 0, 4) \
  X(Less,            0x0F, 0, 4) \
  X(And,             0x10, 0, 4) \
  X(Or,              0x11, 0, 4) \
  X(Not,             0x12, 0, 4) \
  X(StringEquals,    0x13, 0, 4) \
  X(StringLength,    0x14, 0, 4) \
  X(StringExtract,   0x15, 0, 4) \
  X(Pop,             0x17, 0, 4) \
  X(ToInteger,       0x18, 0, 4) \
  X(GetVariable,     0x1C, 0, 4) \
  X(SetVariable,     0x1D, 0, 4) \
  X(SetTarget2,      0x20, 0, 4) \
  X(StringAdd,       0x21, 0, 4) \
  X(GetProperty,     0x22, 0, 4) \
  X(SetProperty,     0x23, 0, 4) \
  X(CloneSprite,     0x24, 0, 4) \
  X(RemoveSprite,    0x25, 0, 4) \
  X(Trace,           0x26, 0, 4) \
  X(StartDrag,       0x27, 0, 4) \
  X(EndDrag,         0x28, 0, 4) \
  X(StringLess,      0x29, 0, 4) \
  X(Throw,           0x2A, 0, 7) \
  X(CastOp,          0x2B, 0, 7) \
  X(ImplementsOp,    0x2C, 0, 7) \
  X(FSCommand2,      0x2D, 0, 4) \
  X(RandomNumber,    0x30, 0, 4) \
  X(MBStringLength,  0x31, 0, 4) \
  X(CharToAscii,     0x32, 0, 4) \
  X(AsciiToChar,     0x33, 0, 4) \
  X(GetTime,         0x34, 0, 4) \
  X(MBStringExtract, 0x35, 0, 4) \
  X(MBCharToAscii,   0x36, 0, 4) \
  X(MBAsciiToChar,   0x37, 0, 4) \
  X(Delete,          0x3A, 0, 5) \
  X(Delete2,         0x3B, 0, 5) \
  X(DefineLocal,     0x3C, 0, 5) \
  X(CallFunction,    0x3D, 0, 5) \
  X(Return,          0x3E, 0, 5) \
  X(Modulo,          0x3F, 0, 5) \
  X(NewObject,       0x40, 0, 5) \
  X(DefineLocal2,    0x41, 0, 5) \
  X(InitArray,       0x42, 0, 5) \
  X(InitObject,      0x43, 0, 5) \
  X(TypeOf,          0x44, 0, 5) \
  X(TargetPath,      0x45, 0, 5) \
  X(Enumerate,       0x46, 0, 5) \
  X(Add2,            0x47, 0, 5) \
  X(Less2,           0x48, 0, 5) \
  X(Equals2,         0x49, 0, 5) \
  X(ToNumber,        0x4A, 0, 5) \
  X(ToString,        0x4B, 0, 5) \
  X(PushDuplicate,   0x4C, 0, 5) \
  X(StackSwap,       0x4D, 0, 5) \
  X(GetMember,       0x4E, 0, 5) \
  X(SetMember,       0x4F, 0, 5) \
  X(Increment,       0x50, 0, 5) \
  X(Decrement,       0x51, 0, 5) \
  X(CallMethod,      0x52, 0, 5) \
  X(NewMethod,       0x53, 0, 5) \
  X(InstanceOf,      0x54, 0, 6) \
  X(Enumerate2,      0x55, 0, 6) \
  X(BitAnd,          0x60, 0, 5) \
  X(BitOr,           0x61, 0, 5) \
  X(BitXor,          0x62, 0, 5) \
  X(BitLShift,       0x63, 0, 5) \
  X(BitRShift,       0x64, 0, 5) \
  X(BitURShift,      0x65, 0, 5) \
  X(StrictEquals,    0x66, 0, 6) \
  X(Greater,         0x67, 0, 6) \
  X(StringGreater,   0x68, 0, 6) \
  X(Extends,         0x69, 0, 7) \
  X(GotoFrame,       0x81, 1, 3) \
  X(GetURL,          0x83, 1, 3) \
  X(StoreRegister,   0x87, 1, 5) \
  X(ConstantPool,    0x88, 1, 5) \
  X(StrictMode,      0x89, 1, 7) \
  X(WaitForFrame,    0x8A, 1, 3) \
  X(SetTarget,       0x8B, 1, 3) \
  X(GoToLabel,       0x8C, 1, 3) \
  X(WaitForFrame2,   0x8D, 1, 4) \
  X(DefineFunction2, 0x8E, 1, 7) \
  X(Try,             0x8F, 1, 7) \
  X(With,            0x94, 1, 5) \
  X(Push,            0x96, 1, 4) \
  X(Jump,            0x99, 1, 4) \
  X(GetURL2,         0x9A, 1, 4) \
  X(DefineFunction,  0x9B, 1, 5) \
  X(If,              0x9D, 1, 4) \
  X(Call,            0x9E, 1, 4) \
  X(GotoFrame2,      0x9F, 1, 4)

enum ActionCode : uint8_t {
  kActionEnd = 0x00,
#define DV_ACTION_ENUM(name, code, payload, version) kAction##name = code,
  DV_ACTION_CODES(DV_ACTION_ENUM)
#undef DV_ACTION_ENUM
};

// The handled codes lie in 0x04 to 0x9F.
constexpr int kFirstDispatchedAction = 0x04;
constexpr int kLastDispatchedAction = 0x9F;
constexpr int kActionTableSize = kLastDispatchedAction - kFirstDispatchedAction + 1;
constexpr int kOpcodeCount = 256;

#define DV_ACTION_COUNT(name, code, payload, version) +1
constexpr int kHandledActionCount = 0 DV_ACTION_CODES(DV_ACTION_COUNT);
#undef DV_ACTION_COUNT

// What the interpreter knows of an opcode without running it.
struct ActionProperties {
  uint8_t payload;      // a length and payload bytes follow the opcode
  uint8_t min_version;  // first SWF version with the action; 0 off the list
  uint8_t handled;      // on the list
};

struct ActionPropertyTable {
  ActionProperties entries[kOpcodeCount];
};

constexpr ActionPropertyTable MakeActionProperties() {
  ActionPropertyTable t{};
  // Codes off the list still follow the record format.
  for (int code = 0; code < kOpcodeCount; ++code) {
    t.entries[code] = {static_cast<uint8_t>(code >= 0x80), 0, 0};
  }
#define DV_ACTION_PROPERTIES(name, code, payload, version) \
  t.entries[code] = {payload, version, 1};
  DV_ACTION_CODES(DV_ACTION_PROPERTIES)
#undef DV_ACTION_PROPERTIES
  return t;
}

inline constexpr ActionPropertyTable kActionProperties = MakeActionProperties();

// The list agrees with the record format (its payload column is the length
// byte rule), runs by opcode and stays inside the handled range.
constexpr bool ActionListIsConsistent() {
  int last = kFirstDispatchedAction - 1;
#define DV_ACTION_CHECK(name, code, payload, version)               \
  if ((payload != 0) != (code >= 0x80) || code <= last ||           \
      code > kLastDispatchedAction || version < 1 || version > 9) { \
    return false;                                                   \
  }                                                                 \
  last = code;
  DV_ACTION_CODES(DV_ACTION_CHECK)
#undef DV_ACTION_CHECK
  return true;
}
static_assert(ActionListIsConsistent(), "the action list breaks the record format or its order");

constexpr bool ActionHasPayload(uint8_t opcode) {
  return kActionProperties.entries[opcode].payload;
}
constexpr int ActionMinVersion(uint8_t opcode) {
  return kActionProperties.entries[opcode].min_version;
}
constexpr bool ActionIsHandled(uint8_t opcode) { return kActionProperties.entries[opcode].handled; }

#endif  // PLAYER_SCRIPT_ACTION_CODES_H_
