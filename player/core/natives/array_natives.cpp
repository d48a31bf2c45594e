// The Array table: the constructor (0) and the prototype methods (1-12).
//
// Arrays are objects of kind 7 whose elements are members named by their
// index; the object model keeps "length" up to date. The methods work on
// that model, so they also work on other objects with a length.
//
// A length says nothing about how many elements exist: an array of length
// 2^31 - 1 can hold three. Every walk over index positions therefore looks
// at the frame's clock (and stops with the script), and where the index
// positions outnumber the object's members the methods walk the members
// instead, so the work follows the elements that exist. Such a sparse array
// keeps its holes as holes (a dense walk would store undefined into them).
// Texts are built in buffers that double, and a text too large for memory
// gives undefined rather than a cut one.
#include <algorithm>
#include <cstring>
#include <limits>

#include "player/core/natives/array_natives.h"
#include "player/core/natives/array_sorter.h"
#include "player/core/native_table_dispatchers.h"
#include "player/core/core_player.h"
#include "player/runtime/string_buffer.h"
#include "player/runtime/unicode_text.h"
#include "player/script/as_name.h"
#include "player/script/as_object.h"

namespace {


// The methods that change the array, by index.
constexpr bool kChangesArray[kArrayMethodCount] = {false, true, true,  false, true, true, false,
                                                   false, true, false, true,  true, true};

constexpr int32_t kMaxLength = std::numeric_limits<int32_t>::max();
// The clock is read once per this many index positions.
constexpr int64_t kClockMask = 1023;

// A long walk stops with the script, or when the frame is over its time.
bool MustStop(CorePlayer* player, int64_t step) {
  if (player->abortScript()) return true;
  return (step & kClockMask) == kClockMask && player->IsFrameOverTime();
}

int32_t LengthOf(AsObject* array) {
  const int32_t n = array->GetLength();
  return n > 0 ? n : 0;
}

// More index positions than members: the holes outnumber the elements.
bool IsSparse(AsObject* array, int64_t span) { return span > array->CountProperties(); }

bool IsNumeric(const AsValue& v) {
  const int type = v.GetType();
  return type == AsValue::kTypeInt || type == AsValue::kTypeNumber;
}
bool IsUndefined(const AsValue& v) { return v.GetType() == AsValue::kTypeUndefined; }

// Changes of the array go to a SharedObject that holds it (by the member
// that was written, or by "length" for the array as a whole).
void RecordChange(CorePlayer* player, AsObject* array, int32_t element = -1) {
  if (element < 0) {
    player->TrackSharedObjectChange(array, FindCommonName(player, CommonName::kLength));
    return;
  }
  AsName* name = AsNameTable::InternInt(element, player);
  if (!name) return;
  player->TrackSharedObjectChange(array, name);
  name->DropRef();
}

void DeleteElement(CorePlayer* player, AsObject* array, int32_t index) {
  AsName* name = AsNameTable::InternInt(index, player);
  if (!name) return;
  array->DeleteProperty(name, nullptr);
  name->DropRef();
}

// The element numbers an object holds in [from, to), ascending: a snapshot
// of its members taken once.
class PresentElements {
 public:
  explicit PresentElements(Allocator* heap) : heap_(heap) {}
  ~PresentElements() {
    if (indexes_) heap_->Free(indexes_);
  }
  PresentElements(const PresentElements&) = delete;
  PresentElements& operator=(const PresentElements&) = delete;

  // False when memory cannot be had.
  bool Collect(AsObject* array, int64_t from, int64_t to) {
    const int members = array->CountProperties();
    if (members <= 0) return true;
    indexes_ = static_cast<int32_t*>(heap_->Alloc(sizeof(int32_t) * static_cast<size_t>(members)));
    if (!indexes_) return false;
    for (AsProperty* p = array->first_property(); p && count_ < members; p = p->next) {
      if (!p->name || !p->name->IsInteger()) continue;
      const int32_t index = p->name->IntValue();
      if (index >= from && index < to) indexes_[count_++] = index;
    }
    std::sort(indexes_, indexes_ + count_);
    return true;
  }
  int32_t count() const { return count_; }
  int32_t operator[](int32_t i) const { return indexes_[i]; }

 private:
  Allocator* heap_;
  int32_t* indexes_ = nullptr;
  int32_t count_ = 0;
};

// The records of an array's elements below a count, by one walk of its
// members (AsObject::CollectElements); a null slot is looked up by name.
class CollectedElements {
 public:
  explicit CollectedElements(Allocator* heap) : heap_(heap) {}
  ~CollectedElements() {
    if (slots_) heap_->Free(slots_);
  }
  CollectedElements(const CollectedElements&) = delete;
  CollectedElements& operator=(const CollectedElements&) = delete;

  // False (look every element up) where the array cannot be walked so or
  // memory cannot be had.
  bool Collect(AsObject* array, int32_t count) {
    const uint64_t bytes = sizeof(AsProperty*) * static_cast<uint64_t>(count);
    if (count <= 0 || !CanRequestBlock(bytes)) return false;
    slots_ = static_cast<AsProperty**>(heap_->Alloc(static_cast<size_t>(bytes)));
    return slots_ && array->CollectElements(count, slots_);
  }
  const AsProperty* operator[](int32_t i) const { return slots_[i]; }

 private:
  Allocator* heap_;
  AsProperty** slots_ = nullptr;
};

// Copies the elements [from, to) of src to dst from offset on; positions
// past the largest index are dropped. False when stopped or out of memory.
bool CopyElements(CorePlayer* player, AsObject* src, int32_t from, int32_t to, AsObject* dst,
                  int64_t offset) {
  ScopedValue v(player->ScriptAllocator());
  if (IsSparse(src, static_cast<int64_t>(to) - from)) {
    PresentElements present(player->HeapAllocator());
    if (!present.Collect(src, from, to)) return false;
    for (int32_t k = 0; k < present.count(); ++k) {
      const int64_t target = offset + present[k] - from;
      if (target >= kMaxLength) return true;
      if (MustStop(player, k)) return false;
      src->GetElement(present[k], &v.value);
      dst->SetElement(static_cast<int32_t>(target), &v.value, true);
    }
    return true;
  }
  for (int32_t i = from; i < to; ++i) {
    const int64_t target = offset + i - from;
    if (target >= kMaxLength) return true;
    if (MustStop(player, i - from)) return false;
    src->GetElement(i, &v.value);
    dst->SetElement(static_cast<int32_t>(target), &v.value, true);
  }
  return true;
}

// Moves the elements a sparse object holds in [from, to) by delta places;
// holes stay holes, and elements that would leave 0..2^31 - 2 are dropped.
bool MoveSparseElements(CorePlayer* player, AsObject* array, int32_t from, int32_t to,
                        int64_t delta) {
  PresentElements present(player->HeapAllocator());
  if (!present.Collect(array, from, to)) return false;
  ScopedValue v(player->ScriptAllocator());
  const int32_t n = present.count();
  for (int32_t k = 0; k < n; ++k) {
    if (MustStop(player, k)) return false;
    // Downwards in ascending order, upwards in descending order, so that
    // no element lands on one that has yet to move.
    const int32_t index = delta < 0 ? present[k] : present[n - 1 - k];
    array->GetElement(index, &v.value);
    DeleteElement(player, array, index);
    const int64_t target = index + delta;
    if (target >= 0 && target < kMaxLength) {
      array->SetElement(static_cast<int32_t>(target), &v.value, true);
    }
  }
  return true;
}

// An index argument: negative counts from the end; clamped to 0..n.
int32_t RelativeIndex(CorePlayer* player, const AsValue* value, int32_t n) {
  const int32_t i = player->ValueToInt(value);
  if (i < 0) {
    const int64_t from_end = static_cast<int64_t>(n) + i;
    return from_end < 0 ? 0 : static_cast<int32_t>(from_end);
  }
  return i > n ? n : i;
}

void SetText(CorePlayer* player, AsValue* out, const char* text) {
  out->SetCString(player->ScriptAllocator(), text, player->GetActiveSwfVersion(),
                  player->PlatformCodePage());
}

// Appends n bytes, doubling the buffer so that long texts are not copied
// over and over; false when the buffer cannot grow.
bool AppendGrowing(StringBuffer* out, const char* text, size_t n) {
  if (n == 0) return true;
  const size_t need = out->length() + n + 1;
  if (need > out->capacity()) {
    const size_t doubled = out->capacity() * 2;
    if (!out->Reserve(doubled > need ? doubled : need)) return false;
  }
  out->AppendBytes(text, n);
  return true;
}

// The text of the value appended to out; false when out of memory.
bool AppendValueText(CorePlayer* player, const AsValue* value, StringBuffer* item,
                     StringBuffer* out) {
  item->Truncate(0);
  player->ValueToStringBuffer(value, item);
  return AppendGrowing(out, item->c_str(), item->length());
}

// The text of elements [first, n) of a dense array, each after sep; false
// when stopped or out of memory.
bool JoinDenseFrom(CorePlayer* player, AsObject* array, int32_t first, int32_t n,
                   const char* sep, StringBuffer* out) {
  const size_t sep_length = strlen(sep);
  Allocator* cells = player->ScriptAllocator();
  StringBuffer item(cells, 5);
  ScopedValue v(cells);
  for (int32_t i = first; i < n; ++i) {
    if (MustStop(player, i)) return false;
    if (i > 0 && !AppendGrowing(out, sep, sep_length)) return false;
    array->GetElement(i, &v.value);
    if (!AppendValueText(player, &v.value, &item, out)) return false;
  }
  return true;
}

// The text of elements [0, n) joined by sep; false when stopped or out of
// memory.
bool JoinElements(CorePlayer* player, AsObject* array, const char* sep, StringBuffer* out) {
  const int32_t n = LengthOf(array);
  if (!IsSparse(array, n)) return JoinDenseFrom(player, array, 0, n, sep, out);
  const size_t sep_length = strlen(sep);
  Allocator* cells = player->ScriptAllocator();
  StringBuffer item(cells, 5);
  ScopedValue v(cells);
  auto append_item = [&](int32_t index) {
    array->GetElement(index, &v.value);
    return AppendValueText(player, &v.value, &item, out);
  };
  // Holes all have the text of undefined: a gap is that text and the
  // separator over and over, and takes no time when both are empty.
  StringBuffer hole(cells, 5);
  AsValue undefined = AsValue::Undefined();
  player->ValueToStringBuffer(&undefined, &hole);
  const uint64_t hole_step = hole.length() + sep_length;
  PresentElements present(player->HeapAllocator());
  if (!present.Collect(array, 0, n)) return false;
  // The holes and separators alone must fit before any work is done.
  const uint64_t least = static_cast<uint64_t>(n - present.count()) * hole.length() +
                         static_cast<uint64_t>(n - 1) * sep_length;
  if (!CanRequestBlock(least + 1) || !out->Reserve(least + 1)) return false;
  int64_t step = 0;
  int32_t next = 0;  // the first position not yet written
  for (int32_t k = 0; k <= present.count(); ++k) {
    const int32_t stop = k < present.count() ? present[k] : n;
    if (hole_step > 0) {
      for (; next < stop; ++next, ++step) {
        if (MustStop(player, step)) return false;
        if (next > 0 && !AppendGrowing(out, sep, sep_length)) return false;
        if (!AppendGrowing(out, hole.c_str(), hole.length())) return false;
      }
    }
    next = stop;
    if (k == present.count()) break;
    if (MustStop(player, ++step)) return false;
    if (next > 0 && !AppendGrowing(out, sep, sep_length)) return false;
    if (!append_item(next)) return false;
    ++next;
  }
  return true;
}

// The units of a text being joined, the room doubling as it grows.
class UnitText {
 public:
  explicit UnitText(Allocator* allocator) : allocator_(allocator) {}
  ~UnitText() {
    if (units_) allocator_->Free(units_);
  }
  UnitText(const UnitText&) = delete;
  UnitText& operator=(const UnitText&) = delete;

  bool Append(const uint16_t* units, size_t n) {
    if (!Reserve(n)) return false;
    if (n) memcpy(units_ + length_, units, n * 2);
    length_ += n;
    return true;
  }
  bool AppendAscii(const char* text, size_t n) {
    if (!Reserve(n)) return false;
    for (size_t i = 0; i < n; ++i) units_[length_ + i] = static_cast<uint8_t>(text[i]);
    length_ += n;
    return true;
  }
  const uint16_t* units() const { return units_; }
  size_t length() const { return length_; }
  // The units as new UTF-8 text (what a string of them writes out); null
  // when out of memory.
  char* ToUTF8() const {
    const size_t need = UTF16ToUTF8(units_, length_, nullptr, 0);
    char* text = static_cast<char*>(allocator_->Alloc(need + 1));
    if (!text) return nullptr;
    UTF16ToUTF8(units_, length_, reinterpret_cast<uint8_t*>(text), need);
    text[need] = 0;
    return text;
  }

 private:
  static constexpr size_t kMaxUnits = SIZE_MAX / 8;
  bool Reserve(size_t n) {
    if (n <= capacity_ - length_) return true;
    if (n > kMaxUnits - length_) return false;
    size_t want = length_ + n;
    // capacity_ is at most kMaxUnits: doubling it cannot overflow.
    if (want < 2 * capacity_) want = 2 * capacity_;
    if (want < 64) want = 64;
    auto* grown = static_cast<uint16_t*>(allocator_->Alloc(want * 2));
    if (!grown) return false;
    if (length_) memcpy(grown, units_, length_ * 2);
    if (units_) allocator_->Free(units_);
    units_ = grown;
    capacity_ = want;
    return true;
  }

  Allocator* allocator_;
  uint16_t* units_ = nullptr;
  size_t length_ = 0;
  size_t capacity_ = 0;
};

enum class UnitsOf { kAppended, kOther, kNoMemory };

// Appends the units of a string of newer code, or the ASCII text of a
// number and the like; kOther, with nothing appended, for anything else
// (objects, clips, legacy strings).
UnitsOf AppendUnitsOf(const AsValue& value, const ConversionRules& rules, UnitText* out) {
  const AsValue& v = value.Plain();
  bool ok;
  if (v.GetType() == AsValue::kTypeString) {
    SharedString* s = v.GetStringRecord();
    if (!s || s->IsEmpty()) return UnitsOf::kAppended;
    if (s->IsLegacy() || !s->units()) return UnitsOf::kOther;
    ok = out->Append(s->units(), s->ByteLength() / 2);
  } else {
    char scratch[kPrimitiveTextSize];
    const char* text = PrimitiveText(v, rules, scratch);
    if (!text) return UnitsOf::kOther;
    ok = out->AppendAscii(text, strlen(text));
  }
  return ok ? UnitsOf::kAppended : UnitsOf::kNoMemory;
}

// Newer code joins a dense array in the string form: the units of its
// strings and the ASCII text of its numbers and the like, with nothing
// written out and read back. From an element of another kind on, the rest
// takes the text path after the units so far as UTF-8, which reads back to
// the same units. False, with nothing done, when the array or the
// separator is not for this path.
bool JoinAsUnits(CorePlayer* player, AsNativeCall* call, AsObject* array, bool separator_argument) {
  if (player->GetActiveSwfVersion() < 6) return false;
  const int32_t n = LengthOf(array);
  if (IsSparse(array, n)) return false;
  Allocator* cells = player->ScriptAllocator();
  const ConversionRules rules = player->CurrentRules();
  UnitText sep(cells);
  if (separator_argument && call->argc > 0) {
    if (AppendUnitsOf(call->args[0], rules, &sep) != UnitsOf::kAppended) return false;
  } else if (!sep.AppendAscii(",", 1)) {
    return false;
  }
  UnitText text(cells);
  ScopedValue v(cells);
  // Until an element calls for script, one walk of the members has found
  // every element that GetElement would find by its name.
  CollectedElements slots(player->HeapAllocator());
  const bool collected = slots.Collect(array, n);
  for (int32_t i = 0; i < n; ++i) {
    if (MustStop(player, i)) return true;
    if (i > 0 && !text.Append(sep.units(), sep.length())) return true;
    const AsProperty* slot = collected ? slots[i] : nullptr;
    if (!slot) array->GetElement(i, &v.value);
    const UnitsOf taken = AppendUnitsOf(slot ? slot->value : v.value, rules, &text);
    if (taken == UnitsOf::kNoMemory) return true;
    if (taken == UnitsOf::kAppended) continue;
    if (slot) array->GetCollectedElement(slot, &v.value);
    char* head = text.ToUTF8();
    char* sep_text = sep.ToUTF8();
    StringBuffer out(cells, 5);
    StringBuffer item(cells, 5);
    if (head && sep_text && AppendGrowing(&out, head, strlen(head)) &&
        AppendValueText(player, &v.value, &item, &out) &&
        JoinDenseFrom(player, array, i + 1, n, sep_text, &out)) {
      SetText(player, &call->result, out.c_str());
    }
    if (head) cells->Free(head);
    if (sep_text) cells->Free(sep_text);
    return true;
  }
  SharedString* body = SharedString::NewJoinedUnits(cells, text.units(), text.length(), nullptr, 0,
                                                    SharedString::MakeFlags(false, 0));
  if (!body) {
    // The empty text (or no memory, where the text path fails as well).
    if (text.length() == 0) SetText(player, &call->result, "");
    return true;
  }
  StringHandle joined(cells, body);
  body->Release();
  call->result.SetString(cells, joined);
  return true;
}

void Join(CorePlayer* player, AsNativeCall* call, AsObject* array, bool separator_argument) {
  if (JoinAsUnits(player, call, array, separator_argument)) return;
  Allocator* cells = player->ScriptAllocator();
  char* sep = nullptr;
  if (separator_argument && call->argc > 0) {
    sep = player->ValueToString(&call->args[0]);
    if (!sep) return;
  }
  StringBuffer text(cells, 5);
  const bool done = JoinElements(player, array, sep ? sep : ",", &text);
  if (sep) cells->Free(sep);
  if (done) SetText(player, &call->result, text.c_str());
}

// ---- The methods ----

void Construct(CorePlayer* player, AsNativeCall* call) {
  AsObject* array = nullptr;
  if (call->constructing) {
    // The object new made becomes the array (and the call's value). A clip,
    // or an object another native class has made its own, stays what it is.
    array = player->ObjectOfValue(&call->self);
    if (!array || array->GetTimeline() ||
        (array->kind() != AsObject::kKindPlain && array->kind() != AsObject::kKindArray)) {
      return;
    }
    array->set_kind(AsObject::kKindArray);
  } else {
    array = call->result.NewArray(player);
    if (!array) return;
  }
  if (call->argc == 1 && IsNumeric(call->args[0])) {
    array->SetArrayLength(player->ValueToInt(&call->args[0]), true);
    return;
  }
  array->SetArrayLength(0, true);
  for (int32_t i = 0; i < call->argc; ++i) array->ArrayPush(&call->args[i], 0, false);
}

void Push(CorePlayer* player, AsNativeCall* call, AsObject* array) {
  for (int32_t i = 0; i < call->argc; ++i) {
    const int32_t index = array->GetLength();
    // A refused element ends the push: the length counts what was stored.
    if (!array->ArrayPush(&call->args[i], 0, false)) break;
    RecordChange(player, array, index);
  }
  call->result.SetInt(player->ScriptAllocator(), array->GetLength());
}

void Concat(CorePlayer* player, AsNativeCall* call, AsObject* array) {
  AsObject* joined = call->result.NewArray(player);
  if (!joined) return;
  int64_t length = LengthOf(array);
  bool done = CopyElements(player, array, 0, static_cast<int32_t>(length), joined, 0);
  for (int32_t a = 0; done && a < call->argc && length < kMaxLength; ++a) {
    AsObject* other = player->ObjectOfValue(&call->args[a]);
    if (other && other->kind() == AsObject::kKindArray) {
      const int32_t n = LengthOf(other);
      done = CopyElements(player, other, 0, n, joined, length);
      length = std::min<int64_t>(length + n, kMaxLength);
    } else {
      AsValue copy = AsValue::Undefined();
      copy.CopyValue(player->ScriptAllocator(), &call->args[a]);
      joined->SetElement(static_cast<int32_t>(length), &copy, true);
      ++length;
    }
  }
  // Trailing holes count too.
  joined->SetArrayLength(static_cast<int32_t>(length), true);
  if (!done) call->result.SetUndefined(player->ScriptAllocator());
}

void Shift(CorePlayer* player, AsNativeCall* call, AsObject* array) {
  const int32_t n = LengthOf(array);
  if (n == 0) return;
  array->GetElement(0, &call->result);
  if (!IsSparse(array, n)) {
    array->ShiftElements(-1);
    return;
  }
  DeleteElement(player, array, 0);
  if (MoveSparseElements(player, array, 1, n, -1) && array->kind() == AsObject::kKindArray) {
    array->SetArrayLength(n - 1, true);
  }
}

void Unshift(CorePlayer* player, AsNativeCall* call, AsObject* array) {
  const int32_t count = call->argc;
  if (count > 0) {
    const int32_t n = LengthOf(array);
    if (!IsSparse(array, n)) {
      array->ShiftElements(count);
    } else if (MoveSparseElements(player, array, 0, n, count) &&
               array->kind() == AsObject::kKindArray) {
      array->SetArrayLength(static_cast<int32_t>(std::min<int64_t>(int64_t{n} + count, kMaxLength)),
                            true);
    }
    for (int32_t i = 0; i < count; ++i) {
      AsValue copy = AsValue::Undefined();
      copy.CopyValue(player->ScriptAllocator(), &call->args[i]);
      array->SetElement(i, &copy, true);
      RecordChange(player, array, i);
    }
  }
  call->result.SetInt(player->ScriptAllocator(), array->GetLength());
}

void Slice(CorePlayer* player, AsNativeCall* call, AsObject* array) {
  const int32_t n = LengthOf(array);
  int32_t start = 0;
  int32_t end = n;
  if (call->argc > 0 && !IsUndefined(call->args[0])) start = RelativeIndex(player, &call->args[0], n);
  if (call->argc > 1 && !IsUndefined(call->args[1])) end = RelativeIndex(player, &call->args[1], n);
  if (end < start) end = start;
  AsObject* part = call->result.NewArray(player);
  if (!part) return;
  if (!CopyElements(player, array, start, end, part, 0)) {
    call->result.SetUndefined(player->ScriptAllocator());
    return;
  }
  part->SetArrayLength(end - start, true);
}

// Dense splice: the whole array is read into a list in its new order, then
// emptied and filled again. False (nothing changed) when stopped or out of
// memory.
bool RebuildSpliced(CorePlayer* player, AsNativeCall* call, AsObject* array, int32_t n,
                    int32_t start, int32_t remove, int32_t new_length) {
  const int32_t items = call->argc > 2 ? call->argc - 2 : 0;
  Allocator* cells = player->ScriptAllocator();
  Allocator* heap = player->HeapAllocator();
  AsValue* list = nullptr;
  if (new_length > 0) {
    list = static_cast<AsValue*>(heap->Alloc(sizeof(AsValue) * static_cast<size_t>(new_length)));
    if (!list) return false;
    for (int32_t i = 0; i < new_length; ++i) list[i] = AsValue::Undefined();
  }
  // Positions read past the old length read as undefined; the list holds
  // exactly new_length values whatever script ran since n was read.
  int32_t k = 0;
  bool stopped = false;
  for (int32_t i = 0; i < start && k < new_length && !stopped; ++i) {
    stopped = MustStop(player, i);
    array->GetElement(i, &list[k++]);
  }
  for (int32_t i = 0; i < items && k < new_length; ++i) list[k++].CopyValue(cells, &call->args[2 + i]);
  for (int32_t i = start + remove; i < n && k < new_length && !stopped; ++i) {
    stopped = MustStop(player, i);
    array->GetElement(i, &list[k++]);
  }
  if (!stopped) {
    array->SetArrayLength(0, false);
    for (int32_t i = 0; i < new_length; ++i) array->ArrayPush(&list[i], 0, true);
  }
  for (int32_t i = 0; i < new_length; ++i) list[i].Release(cells);
  if (list) heap->Free(list);
  return !stopped;
}

// Sparse splice: the elements after the removed ones move by the change in
// length and the items go in between.
bool MoveSpliced(CorePlayer* player, AsNativeCall* call, AsObject* array, int32_t n,
                 int32_t start, int32_t remove, int32_t new_length) {
  const int32_t items = call->argc > 2 ? call->argc - 2 : 0;
  PresentElements removed(player->HeapAllocator());
  if (!removed.Collect(array, start, int64_t{start} + remove)) return false;
  for (int32_t k = 0; k < removed.count(); ++k) DeleteElement(player, array, removed[k]);
  if (!MoveSparseElements(player, array, start + remove, n, int64_t{items} - remove)) return false;
  for (int32_t i = 0; i < items; ++i) {
    AsValue copy = AsValue::Undefined();
    copy.CopyValue(player->ScriptAllocator(), &call->args[2 + i]);
    array->SetElement(start + i, &copy, true);
  }
  array->SetArrayLength(new_length, true);
  return true;
}

void Splice(CorePlayer* player, AsNativeCall* call, AsObject* array) {
  if (call->argc == 0 || IsUndefined(call->args[0])) return;
  const int32_t n = LengthOf(array);
  const int32_t start = RelativeIndex(player, &call->args[0], n);
  int32_t remove = n - start;
  if (call->argc > 1) {
    if (IsUndefined(call->args[1])) return;
    const int32_t count = player->ValueToInt(&call->args[1]);
    if (count < 0) return;
    remove = std::min(count, remove);
  }
  const int32_t items = call->argc > 2 ? call->argc - 2 : 0;
  const int64_t new_length = int64_t{n} - remove + items;
  if (new_length > kMaxLength) return;
  // The removed elements are the result.
  AsObject* removed = call->result.NewArray(player);
  if (!removed) return;
  const bool copied = CopyElements(player, array, start, start + remove, removed, 0);
  removed->SetArrayLength(remove, true);
  const int32_t length = static_cast<int32_t>(new_length);
  const bool done = copied && (IsSparse(array, n)
                                   ? MoveSpliced(player, call, array, n, start, remove, length)
                                   : RebuildSpliced(player, call, array, n, start, remove, length));
  if (!done) call->result.SetUndefined(player->ScriptAllocator());
}

void Reverse(CorePlayer* player, AsNativeCall* call, AsObject* array) {
  const int32_t n = LengthOf(array);
  Allocator* cells = player->ScriptAllocator();
  if (!IsSparse(array, n)) {
    ScopedValue low(cells);
    ScopedValue high(cells);
    for (int32_t j = 0; j < n / 2; ++j) {
      if (MustStop(player, j)) return;
      array->GetElement(j, &low.value);
      array->GetElement(n - 1 - j, &high.value);
      array->SetElement(j, &high.value, true);
      array->SetElement(n - 1 - j, &low.value, true);
    }
  } else {
    // Every element there is is taken out, then put back mirrored.
    Allocator* heap = player->HeapAllocator();
    PresentElements present(heap);
    if (!present.Collect(array, 0, n)) return;
    const int32_t k = present.count();
    AsValue* taken = k > 0 ? static_cast<AsValue*>(heap->Alloc(sizeof(AsValue) * k)) : nullptr;
    if (k > 0 && !taken) return;
    for (int32_t i = 0; i < k; ++i) {
      taken[i] = AsValue::Undefined();
      array->GetElement(present[i], &taken[i]);
      DeleteElement(player, array, present[i]);
    }
    for (int32_t i = 0; i < k; ++i) array->SetElement(n - 1 - present[i], &taken[i], true);
    if (taken) heap->Free(taken);
  }
  call->result.SetObject(cells, array);
}

void Sort(CorePlayer* player, AsNativeCall* call, AsObject* array, bool sort_on) {
  AsObject* compare = nullptr;
  int32_t options = 0;
  const AsValue* args = call->args;
  if (sort_on) {
    if (call->argc == 0) return;
    if (call->argc > 1 && IsNumeric(args[1])) options = player->ValueToInt(&args[1]);
  } else if (call->argc > 0) {
    if (args[0].GetType() == AsValue::kTypeObject) {
      compare = args[0].GetObject();
      if (call->argc > 1 && IsNumeric(args[1])) options = player->ValueToInt(&args[1]);
    } else if (IsNumeric(args[0])) {
      options = player->ValueToInt(&args[call->argc > 1 && IsNumeric(args[1]) ? 1 : 0]);
    } else {
      return;
    }
  }
  ArraySorter sorter(player, call->caller, compare, options);
  if (sort_on && !sorter.SetFields(&args[0])) return;
  if (!sorter.Prepare(array) || !sorter.Sort()) return;
  sorter.Finish(array, &call->result);
}

}  // namespace

void ArrayProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  CorePlayer* player = call->player;
  if (call->index == kArrayConstruct) {
    Construct(player, call);
    return;
  }
  AsObject* array = player->ObjectOfValue(&call->self);
  if (!array) return;
  // The array stays alive whatever script the methods run.
  array->Hold();
  if (call->index >= 0 && call->index < kArrayMethodCount && kChangesArray[call->index]) RecordChange(player, array);
  switch (call->index) {
    case kArrayPush:
      Push(player, call, array);
      break;
    case kArrayPop:
      array->ArrayPop(&call->result);
      break;
    case kArrayConcat:
      Concat(player, call, array);
      break;
    case kArrayShift:
      Shift(player, call, array);
      break;
    case kArrayUnshift:
      Unshift(player, call, array);
      break;
    case kArraySlice:
      Slice(player, call, array);
      break;
    case kArrayJoin:
      Join(player, call, array, true);
      break;
    case kArraySplice:
      Splice(player, call, array);
      break;
    case kArrayToString:
      Join(player, call, array, false);
      break;
    case kArraySort:
      Sort(player, call, array, false);
      break;
    case kArrayReverse:
      Reverse(player, call, array);
      break;
    case kArraySortOn:
      Sort(player, call, array, true);
      break;
    default:
      break;
  }
  array->Unhold();
}
