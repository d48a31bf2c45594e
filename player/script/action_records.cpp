#include "player/script/action_records.h"

namespace {

inline uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t U32(const uint8_t* p) {
  return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The length of the NUL-terminated text at p with its NUL, or -1 when no NUL
// comes before end.
int64_t TextLength(const uint8_t* data, int64_t p, int64_t end) {
  for (int64_t q = p; q < end; ++q) {
    if (data[q] == 0) return q - p + 1;
  }
  return -1;
}

}  // namespace

bool ReadPushEntry(const uint8_t* data, int32_t* position, int32_t end, PushEntry* out) {
  int64_t p = *position;
  if (p >= end) return false;
  out->type = data[p++];
  out->integer = 0;
  out->low = out->high = 0;
  out->text = nullptr;
  int64_t size = 0;
  switch (out->type) {
    case kPushString:
      size = TextLength(data, p, end);
      if (size < 0) return false;
      out->text = reinterpret_cast<const char*>(data + p);
      break;
    case kPushFloat:
      size = 4;
      if (p + size > end) return false;
      out->low = U32(data + p);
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
      out->high = U32(data + p);
      out->low = U32(data + p + 4);
      break;
    case kPushInteger:
      size = 4;
      if (p + size > end) return false;
      out->integer = static_cast<int32_t>(U32(data + p));
      break;
    case kPushConstant16:
      size = 2;
      if (p + size > end) return false;
      out->integer = U16(data + p);
      break;
    default:
      break;
  }
  *position = static_cast<int32_t>(p + size);
  return true;
}

bool ReadTryPayload(const uint8_t* data, int32_t position, int32_t end, TryPayload* out) {
  int64_t p = position;
  if (p + 7 > end) return false;
  out->flags = data[p];
  out->try_size = U16(data + p + 1);
  out->catch_size = U16(data + p + 3);
  out->finally_size = U16(data + p + 5);
  out->catch_register = 0;
  out->catch_name = nullptr;
  p += 7;
  if (out->flags & TryPayload::kCatchInRegister) {
    if (p + 1 > end) return false;
    out->catch_register = data[p];
    return true;
  }
  if (TextLength(data, p, end) < 0) return false;
  out->catch_name = reinterpret_cast<const char*>(data + p);
  return true;
}
