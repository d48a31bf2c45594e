// Reading the payloads of the Push and Try actions. Positions are relative
// to the block's data, as in the block's reader; a payload ends at its
// record end, and nothing is read at or past it.
#ifndef PLAYER_SCRIPT_ACTION_RECORDS_H_
#define PLAYER_SCRIPT_ACTION_RECORDS_H_

#include <cstdint>

// Push value types.
enum PushType : uint8_t {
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

// One entry of a Push payload as it stands in the data.
struct PushEntry {
  uint8_t type;
  // Register index, boolean byte, constant index, or the integer.
  int32_t integer;
  // IEEE single bits (in low), or the double's words.
  uint32_t low;
  uint32_t high;
  // The NUL-terminated text of a string entry, in the data.
  const char* text;
};

// Reads the entry at *position, which must lie before end; moves *position
// past it. False when its value runs past end (the record is corrupt). A type
// outside the table is the type byte alone (pushed as undefined).
bool ReadPushEntry(const uint8_t* data, int32_t* position, int32_t end, PushEntry* out);

// The payload of a Try record.
struct TryPayload {
  enum : uint8_t { kHasCatch = 1, kHasFinally = 2, kCatchInRegister = 4 };
  uint8_t flags;
  uint16_t try_size;
  uint16_t catch_size;
  uint16_t finally_size;
  uint8_t catch_register;   // with kCatchInRegister
  const char* catch_name;   // otherwise, NUL-terminated in the data
};

// Reads the payload that starts at position and ends at end. False when it
// is shorter than its fields (the record is corrupt).
bool ReadTryPayload(const uint8_t* data, int32_t position, int32_t end, TryPayload* out);

#endif  // PLAYER_SCRIPT_ACTION_RECORDS_H_
