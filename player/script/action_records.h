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

// The length of the NUL-terminated text at p with its NUL, or -1 when no NUL
// comes before end.
int64_t RecordTextLength(const uint8_t* data, int64_t p, int64_t end);

inline uint32_t RecordU32(const uint8_t* p) {
  return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Reads the entry at *position, which must lie before end; moves *position
// past it. False when its value runs past end (the record is corrupt). A type
// outside the table is the type byte alone (pushed as undefined). Inline:
// every Push of the interpreter reads its values through it.
inline bool ReadPushEntry(const uint8_t* data, int32_t* position, int32_t end, PushEntry* out) {
  int64_t p = *position;
  if (p >= end) return false;
  out->type = data[p++];
  out->integer = 0;
  out->low = out->high = 0;
  out->text = nullptr;
  int64_t size = 0;
  switch (out->type) {
    case kPushString:
      size = RecordTextLength(data, p, end);
      if (size < 0) return false;
      out->text = reinterpret_cast<const char*>(data + p);
      break;
    case kPushFloat:
      size = 4;
      if (p + size > end) return false;
      out->low = RecordU32(data + p);
      break;
    case kPushRegister:
    case kPushBoolean:
    case kPushConstant8:
      size = 1;
      if (p + size > end) return false;
      out->integer = data[p];
      break;
    case kPushDouble:
      // The high word comes first.
      size = 8;
      if (p + size > end) return false;
      out->high = RecordU32(data + p);
      out->low = RecordU32(data + p + 4);
      break;
    case kPushInteger:
      size = 4;
      if (p + size > end) return false;
      out->integer = static_cast<int32_t>(RecordU32(data + p));
      break;
    case kPushConstant16:
      size = 2;
      if (p + size > end) return false;
      out->integer = static_cast<uint16_t>(data[p] | data[p + 1] << 8);
      break;
    default:
      break;
  }
  *position = static_cast<int32_t>(p + size);
  return true;
}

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
