#include "player/script/string_join.h"

#include <cstring>

#include "player/script/shared_string.h"

namespace {

// One side's text in the form of the result: a body to copy from, or an
// ASCII text.
struct Side {
  SharedString* body = nullptr;  // a string value's body, else null
  const char* ascii = nullptr;   // the text of a primitive
  size_t length = 0;             // bytes, or units of a wide body
};

// False when the side cannot join without a conversion.
bool TakeSide(const AsValue& value, const ConversionRules& rules, bool legacy,
              char (&scratch)[kPrimitiveTextSize], Side* side) {
  const AsValue& v = value.Plain();
  if (v.GetType() != AsValue::kTypeString) {
    side->ascii = PrimitiveText(v, rules, scratch);
    if (!side->ascii) return false;
    side->length = strlen(side->ascii);
    return true;
  }
  SharedString* s = v.GetStringRecord();
  if (!s || s->IsEmpty()) return true;
  if (legacy) {
    // Legacy code writes a string out as its 8-bit text: only bytes held as
    // such copy straight.
    if (!s->bytes()) return false;
    side->length = s->ByteLength();
  } else {
    // Newer code reads back UTF-8: a legacy string's code-page text is
    // converted first, which only the general path does.
    if (s->IsLegacy() || !s->units()) return false;
    side->length = s->ByteLength() / 2;
  }
  side->body = s;
  return true;
}

// The units of an ASCII side, widened into room for any primitive's text.
const uint16_t* Widened(const Side& side, uint16_t (&room)[kPrimitiveTextSize]) {
  if (side.body) return side.body->units();
  for (size_t i = 0; i < side.length; ++i) room[i] = static_cast<uint8_t>(side.ascii[i]);
  return room;
}

void StoreBody(Allocator* cells, SharedString* body, AsValue* out) {
  StringHandle handle(cells, body);
  out->SetString(cells, handle);
}

}  // namespace

bool JoinValueTexts(Allocator* cells, const AsValue& a, const AsValue& b,
                    const ConversionRules& rules, int swf_version, int code_page, AsValue* out) {
  const bool legacy = swf_version <= 5;
  const uint8_t flags = SharedString::MakeFlags(legacy, code_page);
  char scratch_a[kPrimitiveTextSize];
  char scratch_b[kPrimitiveTextSize];
  Side x, y;
  if (!TakeSide(a, rules, legacy, scratch_a, &x) || !TakeSide(b, rules, legacy, scratch_b, &y)) {
    return false;
  }
  // One side empty: the other string's body, when it has the result's flags.
  const Side* only = x.length == 0 ? &y : y.length == 0 ? &x : nullptr;
  if (only && only->body && only->body->flags() == flags) {
    StoreBody(cells, only->body, out);
    return out->GetType() == AsValue::kTypeString;
  }
  if (x.length + y.length == 0) {
    // The empty string of the running code's form.
    SharedString* empty = SharedString::NewBytes(cells, "", 0, legacy, code_page);
    if (!empty) return false;
    StoreBody(cells, empty, out);
    empty->Release();
    return out->GetType() == AsValue::kTypeString;
  }
  SharedString* joined;
  if (legacy) {
    joined = SharedString::NewJoinedBytes(cells, x.body ? x.body->bytes() : x.ascii, x.length,
                                          y.body ? y.body->bytes() : y.ascii, y.length, flags);
  } else {
    uint16_t room_a[kPrimitiveTextSize];
    uint16_t room_b[kPrimitiveTextSize];
    joined = SharedString::NewJoinedUnits(cells, Widened(x, room_a), x.length,
                                          Widened(y, room_b), y.length, flags);
  }
  if (!joined) return false;
  StoreBody(cells, joined, out);
  joined->Release();
  return out->GetType() == AsValue::kTypeString;
}
