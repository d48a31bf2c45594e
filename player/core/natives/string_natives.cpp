// Table 251, the String class: 0 the constructor, 1 to 13 the prototype
// methods, 14 the static fromCharCode. Every method works on the text of
// its this value (a String object's stored text, else the value's string
// conversion), so primitive strings and String objects behave alike.
// Positions and counts are in 16-bit units of the widened text.
//
// Work is bounded on hostile input: searches are linear in the text (see
// UnitSearch), split and fromCharCode give up with no result when the frame
// runs out of time, and every position argument is clamped in 64 bits
// before it reaches the text, so negative, NaN or huge indices cannot
// overflow.
#include "player/core/natives/string_natives.h"

#include <cstring>
#include <new>

#include "player/core/native_table_dispatchers.h"
#include "player/core/core_player.h"
#include "player/core/native_args.h"
#include "player/runtime/unit_search.h"
#include "player/script/as_name.h"
#include "player/script/as_object.h"

namespace {

// split checks the frame time every this many positions, fromCharCode every
// this many arguments.
constexpr int64_t kSplitCheckPositions = 128;
constexpr int32_t kCodesCheckCount = 16;

void FinalizeStringObject(AsObject* /*object*/, uintptr_t data) {
  auto* text = reinterpret_cast<StringHandle*>(data);
  if (!text) return;
  Allocator* allocator = text->allocator();
  text->~StringHandle();
  allocator->Free(text);
}

// One call of the table.
struct StringCall : NativeArgs {
  explicit StringCall(AsNativeCall* c) : NativeArgs(c) {}
  void TextOf(const AsValue* value, StringHandle* out) const {
    player->ValueToStringHandle(value, out);
  }
  void SetResult(const StringHandle& text) { call->result.SetString(cells, text); }
  void SetResultInt(int64_t n) { call->result.SetInt(cells, static_cast<int32_t>(n)); }
};

// The this value's text.
void ThisText(const StringCall& c, StringHandle* out) {
  if (const StringHandle* stored = StringObjectText(c.player->ObjectOfValue(&c.call->self))) {
    out->Assign(*stored);
  } else {
    c.TextOf(&c.call->self, out);
  }
}

// The widened units of a text and their count; false when the text has
// units that cannot be had (out of memory while widening).
bool UnitsOf(const StringHandle& text, const uint16_t** units, int64_t* length) {
  *units = text.WideText();
  *length = static_cast<int64_t>(text.Length());
  return *units || *length == 0;
}

// Units can match only when both texts have the same form, or when the
// needle is plain ASCII: legacy codes are code-page codes, not Unicode.
bool MayMatch(const StringHandle& text, const StringHandle& needle, const uint16_t* units,
              int64_t length) {
  if (text.IsLegacy() == needle.IsLegacy()) return true;
  for (int64_t i = 0; i < length; ++i) {
    if (units[i] >= 128) return false;
  }
  return true;
}

// The text's units [start, end), both within 0..length.
StringHandle Piece(const StringHandle& text, int64_t start, int64_t end) {
  return text.Substring(static_cast<int32_t>(start), static_cast<int32_t>(end));
}

// ---- Index rules ----

int64_t ClampSliceIndex(int64_t value, int64_t length) {
  if (value < 0) {
    value += length;
    if (value < 0) value = 0;
  }
  return value > length ? length : value;
}

void ClampSliceRange(int64_t length, int64_t* start, int64_t* end) {
  *start = ClampSliceIndex(*start, length);
  *end = ClampSliceIndex(*end, length);
  if (*end < *start) *end = *start;
}

// ---- The methods ----

void Construct(StringCall& c) {
  if (!c.call->constructing) {
    // As a function: the argument's text; nothing without one.
    if (c.argc() < 1) return;
    StringHandle text(c.cells);
    c.TextOf(c.Arg(0), &text);
    c.SetResult(text);
    return;
  }
  AsObject* object = c.player->ObjectOfValue(&c.call->self);
  if (!object || object->GetTimeline()) return;
  // An object that already holds another class's native data stays as it
  // is; a String object gets its text replaced.
  const AsNativeFinalizer finalizer = object->extra()->native_finalizer;
  if (finalizer && finalizer != &FinalizeStringObject) return;
  void* block = c.cells->Alloc(sizeof(StringHandle));
  if (!block) return;
  auto* text = new (block) StringHandle(c.cells);
  if (c.argc() >= 1) c.TextOf(c.Arg(0), text);
  if (!text->body() || !object->MakeOwnExtra()) {
    FinalizeStringObject(object, reinterpret_cast<uintptr_t>(text));
    return;
  }
  if (finalizer) FinalizeStringObject(object, object->extra()->native_data);
  object->SetNativeData(reinterpret_cast<uintptr_t>(text));
  object->SetNativeFinalizer(&FinalizeStringObject);
  object->set_kind(AsObject::kKindString);
  AsValue length = AsValue::Undefined();
  length.SetInt(c.cells, static_cast<int32_t>(text->Length()));
  object->SetCommonProperty(CommonName::kLength, &length, 0, kPropDontEnum | kPropDontDelete,
                            true);
}

void ToText(StringCall& c, bool to_string) {
  AsObject* object = c.player->ObjectOfValue(&c.call->self);
  if (to_string && object && !StringObjectText(object)) return;
  StringHandle text(c.cells);
  ThisText(c, &text);
  c.SetResult(text);
}

void ChangeCase(StringCall& c, bool upper) {
  StringHandle text(c.cells);
  ThisText(c, &text);
  // A copy: the this value's text stays as it is.
  StringHandle changed(text);
  if (upper) {
    changed.MakeUpper();
  } else {
    changed.MakeLower();
  }
  c.SetResult(changed);
}

void CharAt(StringCall& c, bool code) {
  StringHandle text(c.cells);
  ThisText(c, &text);
  const int64_t p = c.argc() >= 1 ? c.IntArg(0) : 0;
  if (code) {
    c.call->result.SetNumber(c.cells, text.CharCodeAt(static_cast<int32_t>(p)));
    return;
  }
  const int64_t length = static_cast<int64_t>(text.Length());
  if (p < 0 || p >= length) {
    c.SetResult(StringHandle(c.cells));
  } else {
    c.SetResult(Piece(text, p, p + 1));
  }
}

void Concat(StringCall& c) {
  StringHandle text(c.cells);
  ThisText(c, &text);
  StringHandle joined(text);
  StringHandle part(c.cells);
  for (int i = 0; i < c.argc(); ++i) {
    c.TextOf(c.Arg(i), &part);
    joined.Append(part);
  }
  c.SetResult(joined);
}

void IndexOf(StringCall& c, bool backward) {
  if (c.argc() < 1) return;
  StringHandle text(c.cells);
  StringHandle needle(c.cells);
  ThisText(c, &text);
  c.TextOf(c.Arg(0), &needle);
  const uint16_t* units = nullptr;
  const uint16_t* needle_units = nullptr;
  int64_t length = 0;
  int64_t d = 0;
  if (!UnitsOf(text, &units, &length) || !UnitsOf(needle, &needle_units, &d)) return;
  const int64_t diff = length - d;
  int64_t start = backward ? diff : 0;
  if (c.Given(1)) start = c.IntArg(1);
  if (!MayMatch(text, needle, needle_units, d)) {
    c.SetResultInt(-1);
    return;
  }
  UnitSearch search;
  // Without memory for a long needle's table there is no result.
  if (!search.Init(needle_units, static_cast<size_t>(d), backward, c.player->HeapAllocator())) {
    return;
  }
  int64_t found = UnitSearch::kNone;
  if (backward) {
    found = search.Find(units, static_cast<size_t>(length), start < diff ? start : diff);
  } else if (start <= diff) {
    found = search.Find(units, static_cast<size_t>(length), start > 0 ? start : 0);
  }
  c.SetResultInt(found);
}

enum class SliceRule { kSlice, kSubstring, kSubstr };

void Slice(StringCall& c, SliceRule rule) {
  if (c.argc() < 1) return;
  StringHandle text(c.cells);
  ThisText(c, &text);
  const int64_t n = static_cast<int64_t>(text.Length());
  int64_t s = c.IntArg(0);
  int64_t e = c.Given(1) ? c.IntArg(1) : n;
  switch (rule) {
    case SliceRule::kSlice:
      ClampSliceRange(n, &s, &e);
      break;
    case SliceRule::kSubstring:
      if (e < 0) e = 0;
      if (e > n) e = n;
      if (s < 0) s = 0;
      if (s >= n) s = e = 0;
      if (e < s) {
        const int64_t t = s;
        s = e;
        e = t;
      }
      break;
    case SliceRule::kSubstr:
      // e is the count.
      if (s < 0) {
        s += n;
        if (s < 0) s = 0;
      }
      e += s;
      ClampSliceRange(n, &s, &e);
      break;
  }
  c.SetResult(Piece(text, s, e));
}

// The pieces of a split, appended to the result array.
class Pieces {
 public:
  // Made after the arguments were read: from here on no script runs until
  // Finish, so the fresh array takes its pieces without a lookup each.
  Pieces(StringCall& c, const StringHandle& text, AsObject* array, int64_t limit)
      : c_(c), text_(text), array_(array), limit_(limit) {
    fresh_ = array_->BeginFreshPushes(&pushes_);
  }
  // Whether the limit is reached (the general split only).
  bool Full() const { return limit_ >= 0 && count_ >= limit_; }
  // False when out of memory.
  bool Add(int64_t start, int64_t end) {
    AsValue piece = AsValue::Undefined();
    piece.SetString(c_.cells, Piece(text_, start, end));
    if (piece.GetType() != AsValue::kTypeString) return false;
    if (fresh_) {
      const bool stored = array_->PushFreshElement(&pushes_, &piece);
      piece.Release(c_.cells);
      if (stored) ++count_;
      return stored;
    }
    array_->ArrayPush(&piece, 0, true);
    piece.Release(c_.cells);
    // A stored element is the array's newest property; a push that ran out
    // of memory may still have raised the length.
    const AsProperty* last = array_->last_property();
    if (!last || !last->name || !last->name->IsInteger() || last->name->IntValue() != count_ ||
        array_->GetLength() != count_ + 1) {
      return false;
    }
    ++count_;
    return true;
  }
  // Ends the pushes; false when the array's table could not be made.
  bool Finish() { return !fresh_ || array_->EndFreshPushes(&pushes_); }

 private:
  StringCall& c_;
  const StringHandle& text_;
  AsObject* array_;
  FreshPushes pushes_;
  bool fresh_ = false;
  // -1: none; a limit below 0 given by script counts as 0 pieces.
  int64_t limit_;
  int64_t count_ = 0;
};

// Checks the frame time whenever the position passes a multiple of 128;
// true when the split must be given up.
class SplitClock {
 public:
  explicit SplitClock(CorePlayer* player) : player_(player) {}
  bool OverAt(int64_t position) {
    if (position < next_) return false;
    next_ = (position / kSplitCheckPositions + 1) * kSplitCheckPositions;
    return player_->IsFrameOverTime();
  }

 private:
  CorePlayer* player_;
  int64_t next_ = 0;
};

// The general split; false when it was given up (time or memory).
bool SplitText(StringCall& c, const StringHandle& text, const StringHandle& separator,
               bool old_rules, Pieces* pieces) {
  const uint16_t* units = nullptr;
  const uint16_t* sep = nullptr;
  int64_t length = 0;
  int64_t d = 0;
  if (!UnitsOf(text, &units, &length) || !UnitsOf(separator, &sep, &d)) return false;
  const bool may_match = MayMatch(text, separator, sep, d);
  SplitClock clock(c.player);
  if (d == 0) {
    // Every unit is a piece (the old rules never come here).
    for (int64_t i = 0; i < length; ++i) {
      if (pieces->Full()) return true;
      if (clock.OverAt(i)) return false;
      if (!pieces->Add(i, i + 1)) return false;
    }
    return true;
  }
  if (old_rules) {
    // Only a one-unit separator splits; a longer one keeps the whole text.
    const bool splits = d == 1 && may_match;
    int64_t e = 0;
    for (int64_t i = 0; i <= length; ++i) {
      if (pieces->Full()) return true;
      if (clock.OverAt(i)) return false;
      if (i == length || (splits && units[i] == sep[0])) {
        if (!pieces->Add(e, i)) return false;
        e = i + 1;
      }
    }
    return true;
  }
  UnitSearch search;
  if (!search.Init(sep, static_cast<size_t>(d), false, c.player->HeapAllocator())) return false;
  int64_t i = 0;
  for (;;) {
    if (pieces->Full()) return true;
    if (clock.OverAt(i)) return false;
    const int64_t found = may_match ? search.Find(units, static_cast<size_t>(length), i)
                                    : UnitSearch::kNone;
    if (found == UnitSearch::kNone) return pieces->Add(i, length);
    if (clock.OverAt(found)) return false;
    if (!pieces->Add(i, found)) return false;
    i = found + d;
  }
}

void Split(StringCall& c) {
  StringHandle text(c.cells);
  ThisText(c, &text);
  AsObject* array = c.call->result.NewArray(c.player);
  if (!array) return;
  const int version = c.player->GetActiveSwfVersion();
  const bool old_rules = c.call->caller && c.call->caller->root_movie && version <= 5;
  StringHandle separator(c.cells);
  const bool given = c.Given(0);
  if (given) c.TextOf(c.Arg(0), &separator);
  const int64_t limit = c.Given(1) ? (c.IntArg(1) < 0 ? 0 : c.IntArg(1)) : -1;
  Pieces pieces(c, text, array, limit);
  bool done = true;
  const int64_t length = static_cast<int64_t>(text.Length());
  if (old_rules) {
    if (given && separator.IsEmpty()) {
      done = pieces.Add(0, length);
    } else {
      if (!given) {
        const int code_page = c.player->PlatformCodePage();
        StringHandle comma(c.cells, ",", version, code_page ? code_page : 1);
        separator.Assign(comma);
      }
      done = SplitText(c, text, separator, true, &pieces);
    }
  } else if (length > 0 && !given) {
    done = pieces.Add(0, length);
  } else if (length == 0) {
    // An empty text is one empty piece, none for an empty separator.
    if (!(given && separator.IsEmpty())) done = pieces.Add(0, 0);
  } else {
    done = SplitText(c, text, separator, false, &pieces);
  }
  const bool indexed = pieces.Finish();
  if (!done || !indexed) c.call->result.Release(c.cells);
}

void FromCharCode(StringCall& c) {
  const int version = c.player->GetActiveSwfVersion();
  const int code_page = c.player->PlatformCodePage() ? c.player->PlatformCodePage() : 1;
  Allocator* heap = c.player->HeapAllocator();
  const size_t argc = c.argc() > 0 ? static_cast<size_t>(c.argc()) : 0;
  // Room for two bytes of each code and the terminator, in either form.
  void* block = heap->Alloc(2 * argc + 2);
  if (!block) return;
  auto* codes = static_cast<uint16_t*>(block);
  auto* bytes = static_cast<char*>(block);
  size_t bytes_used = 0;
  for (size_t i = 0; i < argc; ++i) {
    if (i % kCodesCheckCount == 0 && c.player->IsFrameOverTime()) {
      heap->Free(block);
      return;
    }
    const auto code = static_cast<uint16_t>(c.player->ValueToInt(c.Arg(static_cast<int>(i))));
    if (version >= 6) {
      codes[i] = code;
    } else {
      // A double-byte code gives its lead byte and then its trail byte.
      if (code > 255) bytes[bytes_used++] = static_cast<char>(code >> 8);
      bytes[bytes_used++] = static_cast<char>(code & 0xFF);
    }
  }
  if (version >= 6) {
    codes[argc] = 0;
    // A code 0 ends the text there.
    c.SetResult(StringHandle(c.cells, codes, version, code_page));
  } else {
    bytes[bytes_used] = 0;
    c.SetResult(StringHandle(c.cells, bytes, version, code_page));
  }
  heap->Free(block);
}

}  // namespace

const StringHandle* StringObjectText(AsObject* object) {
  if (!object || object->kind() != AsObject::kKindString) return nullptr;
  const AsObjectExtra* extra = object->extra();
  if (extra->native_finalizer != &FinalizeStringObject) return nullptr;
  return reinterpret_cast<const StringHandle*>(extra->native_data);
}

void StringProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  StringCall c(call);
  switch (call->index) {
    case kStringConstructor:
      Construct(c);
      break;
    case kStringValueOf:
      ToText(c, false);
      break;
    case kStringToString:
      ToText(c, true);
      break;
    case kStringToUpperCase:
      ChangeCase(c, true);
      break;
    case kStringToLowerCase:
      ChangeCase(c, false);
      break;
    case kStringCharAt:
      CharAt(c, false);
      break;
    case kStringCharCodeAt:
      CharAt(c, true);
      break;
    case kStringConcat:
      Concat(c);
      break;
    case kStringIndexOf:
      IndexOf(c, false);
      break;
    case kStringLastIndexOf:
      IndexOf(c, true);
      break;
    case kStringSlice:
      Slice(c, SliceRule::kSlice);
      break;
    case kStringSubstring:
      Slice(c, SliceRule::kSubstring);
      break;
    case kStringSplit:
      Split(c);
      break;
    case kStringSubstr:
      Slice(c, SliceRule::kSubstr);
      break;
    case kStringFromCharCode:
      FromCharCode(c);
      break;
    default:
      break;
  }
}
