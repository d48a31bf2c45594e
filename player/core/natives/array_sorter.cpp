// The sort engine of Array.sort and Array.sortOn (see array_sorter.h).
//
// Comparison rules, in order: a compare function decides alone; sortOn
// compares the named own members of two objects, name by name, until one
// decides; the built-in compare orders two numbers by value under NUMERIC
// and everything else by the UTF-16 code units of its text (upper-cased
// under CASEINSENSITIVE). The built-in compare makes each element's text
// once and keeps it for the rest of the sort.
#include "player/core/natives/array_sorter.h"

#include <limits>

#include "player/core/natives/array_natives.h"
#include "player/core/core_player.h"
#include "player/runtime/unicode_text.h"
#include "player/script/as_name.h"
#include "player/script/as_object.h"
#include "player/script/shared_string.h"

namespace {

// Looked at before each element copied; the clock only every this many.
constexpr int32_t kCopyClockMask = 1023;

constexpr uint16_t kEmptyWide[1] = {0};

bool IsNumericType(int type) { return type == AsValue::kTypeInt || type == AsValue::kTypeNumber; }

// The floor of a compare function's result, held to the 32-bit range so
// that a large difference keeps its sign; NaN is 0. 0.5 gives 0 (equal),
// -0.5 gives -1 (less).
int32_t CompareResult(const FixedNumber& n) {
  if (n.IsNaN()) return 0;
  int64_t integer = static_cast<int64_t>(n.h[3]) | static_cast<int64_t>(n.h[4]) << 16 |
                    static_cast<int64_t>(n.h[5]) << 32;
  if (n.IsNegative()) integer -= int64_t{1} << 48;
  if (integer > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (integer < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(integer);
}

template <typename T>
T* AllocArray(Allocator* heap, int64_t count) {
  if (count <= 0 || !heap) return nullptr;
  // count is at most 2^31: the product fits.
  const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(T);
  if (!CanRequestBlock(bytes)) return nullptr;
  return static_cast<T*>(heap->Alloc(static_cast<size_t>(bytes)));
}

// Room for the element records of one walk, freed with the scope.
class ElementSlots {
 public:
  ElementSlots(Allocator* heap, int32_t count)
      : heap_(heap), slots_(AllocArray<AsProperty*>(heap, count)) {}
  ~ElementSlots() {
    if (slots_) heap_->Free(slots_);
  }
  ElementSlots(const ElementSlots&) = delete;
  ElementSlots& operator=(const ElementSlots&) = delete;
  AsProperty** get() const { return slots_; }

 private:
  Allocator* heap_;
  AsProperty** slots_;
};

}  // namespace

ArraySorter::ArraySorter(CorePlayer* player, Timeline* caller, AsObject* compare, int32_t options)
    : player_(player), caller_(caller), compare_(compare), options_(options) {}

ArraySorter::~ArraySorter() { Release(); }

void ArraySorter::Release() {
  Allocator* heap = player_->HeapAllocator();
  Allocator* cells = player_->ScriptAllocator();
  if (values_) {
    for (int32_t i = 0; i < count_; ++i) values_[i].Release(cells);
    heap->Free(values_);
    values_ = nullptr;
  }
  if (keys_) {
    for (int32_t i = 0; i < count_; ++i) {
      if (keys_[i]) keys_[i]->Release();
    }
    heap->Free(keys_);
    keys_ = nullptr;
  }
  if (members_) {
    const int64_t cells_used = int64_t{count_} * field_count_;
    for (int64_t i = 0; i < cells_used; ++i) members_[i].Release(cells);
    heap->Free(members_);
    members_ = nullptr;
  }
  if (order_) heap->Free(order_);
  order_ = nullptr;
  if (fields_) {
    for (int32_t i = 0; i < field_count_; ++i) {
      if (fields_[i]) fields_[i]->DropRef();
    }
    heap->Free(fields_);
    fields_ = nullptr;
  }
  field_count_ = 0;
  count_ = 0;
}

// ---- Set-up ----

bool ArraySorter::SetFields(const AsValue* fields) {
  sort_on_ = true;
  Allocator* heap = player_->HeapAllocator();
  AsObject* list = player_->ObjectOfValue(fields);
  if (!list || list->kind() != AsObject::kKindArray) {
    fields_ = AllocArray<AsName*>(heap, 1);
    if (!fields_) return false;
    field_count_ = 1;
    fields_[0] = player_->ValueToName(fields);
    return true;
  }
  const int32_t n = list->GetLength();
  if (n <= 0) return true;
  fields_ = AllocArray<AsName*>(heap, n);
  if (!fields_) return false;
  // The names are made once here rather than at every comparison.
  ScopedValue element(player_->ScriptAllocator());
  for (int32_t i = 0; i < n; ++i) {
    if (((i & kCopyClockMask) == kCopyClockMask && player_->IsFrameOverTime()) ||
        player_->abortScript()) {
      return false;
    }
    list->GetElement(i, &element.value);
    fields_[i] = player_->ValueToName(&element.value);
    field_count_ = i + 1;
  }
  return true;
}

bool ArraySorter::Prepare(AsObject* array) {
  const int32_t n = array->GetLength();
  if (n <= 0) return true;
  Allocator* heap = player_->HeapAllocator();
  values_ = AllocArray<AsValue>(heap, n);
  order_ = AllocArray<int32_t>(heap, n);
  if (!values_ || !order_) return false;
  for (int32_t i = 0; i < n; ++i) values_[i] = AsValue::Undefined();
  count_ = n;
  // The texts are a help, not a need: without room for them each
  // comparison makes its own.
  if (!compare_ && !sort_on_) {
    keys_ = AllocArray<SharedString*>(heap, n);
    if (keys_) {
      for (int32_t i = 0; i < n; ++i) keys_[i] = nullptr;
    }
  }
  // The elements' records found by one walk, not each by its name; an
  // element without one (or no room for the walk) is read by name.
  ElementSlots slots(heap, n);
  const bool walked = slots.get() && array->CollectElements(n, slots.get());
  for (int32_t i = 0; i < n; ++i) {
    if (((i & kCopyClockMask) == kCopyClockMask && player_->IsFrameOverTime()) ||
        player_->abortScript()) {
      aborted_ = true;
      return false;
    }
    if (walked && slots.get()[i]) {
      array->GetCollectedElement(slots.get()[i], &values_[i]);
    } else {
      array->GetElement(i, &values_[i]);
    }
    order_[i] = i;
  }
  return true;
}

// ---- The quicksort ----

bool ArraySorter::Push(int32_t lo, int32_t hi) {
  // Smaller parts first keep at most one pair per halving on the stack, so
  // this never fills; a range that found no room would be left to the
  // final pass, which sorts it all the same.
  if (top_ + 2 > kStackSize) return false;
  stack_[top_++] = lo;
  stack_[top_++] = hi;
  if (top_ > high_water_) high_water_ = top_;
  return true;
}

bool ArraySorter::Sort() {
  if (aborted_) return false;
  if (count_ < 2) return true;
  if (sort_on_ && !compare_ && members_allowed_) ReadMembers();
  top_ = 0;
  Push(0, count_ - 1);
  while (top_ > 0 && !aborted_) {
    const int32_t hi = stack_[--top_];
    const int32_t lo = stack_[--top_];
    if (hi - lo < kShortRange) continue;
    Partition(lo, hi);
  }
  if (!aborted_) InsertionPass(0, count_ - 1);
  if (aborted_) return false;
  if (options_ & kDescending) {
    // Equal elements come out reversed too.
    for (int32_t a = 0, b = count_ - 1; a < b; ++a, --b) Swap(a, b);
  }
  return true;
}

void ArraySorter::Partition(int32_t lo, int32_t hi) {
  // Median of three: lo, the middle (moved to hi - 1) and hi in order; the
  // middle one is the pivot and the outer two bound the scans.
  Swap(lo + ((hi - lo) >> 1), hi - 1);
  if (CompareAt(hi - 1, lo) < 0) Swap(lo, hi - 1);
  if (CompareAt(hi, lo) < 0) Swap(lo, hi);
  if (CompareAt(hi, hi - 1) < 0) Swap(hi - 1, hi);
  const int32_t pivot = order_[hi - 1];
  int32_t i = hi - 1;
  int32_t j = lo;
  for (;;) {
    while (++j < i && Compare(order_[j], pivot) < 0) {
    }
    while (--i > j && Compare(pivot, order_[i]) < 0) {
    }
    if (aborted_) return;
    if (j >= i) break;
    Swap(j, i);
  }
  Swap(j, hi - 1);
  if (hi - j >= j - lo) {
    Push(j + 1, hi);
    Push(lo, j - 1);
  } else {
    Push(lo, j - 1);
    Push(j + 1, hi);
  }
  if (player_->IsFrameOverTime()) aborted_ = true;
}

void ArraySorter::InsertionPass(int32_t lo, int32_t hi) {
  // One pass from the end brings the smallest element to the front.
  for (int32_t k = hi; k > lo && !aborted_; --k) {
    if (CompareAt(k - 1, k) > 0) Swap(k - 1, k);
  }
  for (int32_t k = lo + 2; k <= hi && !aborted_; ++k) {
    for (int32_t m = k; m > lo && CompareAt(m, m - 1) < 0; --m) Swap(m, m - 1);
  }
}

// ---- The result ----

void ArraySorter::Finish(AsObject* array, AsValue* result) {
  Allocator* cells = player_->ScriptAllocator();
  if (options_ & kUniqueSort) {
    for (int32_t i = 1; i < count_; ++i) {
      const int32_t c = CompareAt(i - 1, i);
      if (aborted_) return;
      if (c == 0) {
        result->SetInt(cells, 0);
        return;
      }
    }
  }
  if (options_ & kReturnIndexedArray) {
    AsObject* indexes = result->NewArray(player_);
    if (!indexes) return;
    for (int32_t i = 0; i < count_; ++i) {
      AsValue position = AsValue::Undefined();
      position.SetInt(cells, order_[i]);
      indexes->ArrayPush(&position, 0, true);
    }
    return;
  }
  // The records are found by one walk again: a compare function may have
  // changed the array since they were read.
  ElementSlots slots(player_->HeapAllocator(), count_);
  if (!slots.get() || !array->CollectElements(count_, slots.get()) ||
      !array->WritePermutedElements(slots.get(), values_, order_, count_)) {
    for (int32_t i = 0; i < count_; ++i) {
      if (order_[i] != i) array->SetElement(i, &values_[order_[i]], false);
    }
  }
  result->SetObject(cells, array);
}

// ---- Comparisons ----

int32_t ArraySorter::Compare(int32_t a, int32_t b) {
  if (aborted_) return 0;
  if (player_->IsFrameOverTime()) {
    aborted_ = true;
    return 0;
  }
  ++comparisons_;
  if (compare_) return CallCompareFunction(&values_[a], &values_[b]);
  const AsValue* va = &values_[a];
  const AsValue* vb = &values_[b];
  if (sort_on_) return CompareOn(a, b);
  return CompareValues(va, vb, a, b);
}

// Out of line: sort's own comparisons stay as short as before sortOn read
// members once.
__attribute__((noinline)) int32_t ArraySorter::CompareOn(int32_t a, int32_t b) {
  if (members_) return CompareReadMembers(a, b);
  const AsValue* va = &values_[a];
  const AsValue* vb = &values_[b];
  if (player_->ObjectOfValue(va) && player_->ObjectOfValue(vb)) return CompareMembers(va, vb);
  return CompareValues(va, vb, -1, -1);
}

int32_t ArraySorter::CallCompareFunction(const AsValue* a, const AsValue* b) {
  if (player_->abortScript() || player_->unwindState() != ScriptMachine::kUnwindNone) {
    aborted_ = true;
    return 0;
  }
  OperandStack& stack = player_->operandStack;
  const int32_t base = stack.count();
  // The first value is the function's first argument: it goes on top.
  player_->PushCopy(b);
  player_->PushCopy(a);
  if (stack.count() != base + 2) {
    stack.DropTo(base);
    aborted_ = true;
    return 0;
  }
  bool ran = true;
  if (player_->CallMethod(compare_, caller_, "", 2, false, false)) {
    ran = player_->RunActionQueue(1, 0) != 0;
  }
  // A run that was suspended keeps what it left on the stack for when it
  // goes on; a run that threw or was stopped left no result.
  if (!ran) {
    aborted_ = true;
    return 0;
  }
  if (player_->abortScript() || player_->unwindState() != ScriptMachine::kUnwindNone ||
      stack.count() != base + 1) {
    if (stack.count() > base) stack.DropTo(base);
    aborted_ = true;
    return 0;
  }
  ScopedValue result(player_->ScriptAllocator());
  player_->PopValue(&result.value);
  return CompareResult(player_->ValueToNumber(&result.value));
}

int32_t ArraySorter::CompareMembers(const AsValue* a, const AsValue* b) {
  Allocator* cells = player_->ScriptAllocator();
  for (int32_t f = 0; f < field_count_; ++f) {
    AsName* name = fields_[f];
    // Each object is looked up again for every name: a member's toString
    // may have changed either of them.
    AsObject* oa = player_->ObjectOfValue(a);
    AsObject* ob = player_->ObjectOfValue(b);
    if (!name || !oa || !ob) continue;
    AsProperty* pa = oa->FindProperty(name);
    AsProperty* pb = ob->FindProperty(name);
    if (!pa && !pb) continue;
    // Copies, so that a member whose text comes from script code cannot
    // take the other member away while it is compared.
    ScopedValue ma(cells);
    ScopedValue mb(cells);
    if (pa) ma.value.CopyValue(cells, &pa->value);
    if (pb) mb.value.CopyValue(cells, &pb->value);
    const int32_t c = CompareValues(&ma.value, &mb.value, -1, -1);
    if (c != 0) return c;
  }
  return 0;
}

namespace {

// Values whose text and number come without running script code.
bool IsPlainValue(const AsValue& v) {
  switch (v.GetType()) {
    case AsValue::kTypeInt:
    case AsValue::kTypeNumber:
    case AsValue::kTypeUndefined:
    case AsValue::kTypeString:
    case AsValue::kTypeNull:
    case AsValue::kTypeBoolean:
      return true;
    default:
      return false;
  }
}

}  // namespace

void ArraySorter::ReadMembers() {
  if (field_count_ <= 0 || count_ <= 0) return;
  // A comparison of an object with a non-object, or of a member that is an
  // object, may run a toString that changes members: those sorts look the
  // members up at every comparison, as they must.
  for (int32_t i = 0; i < count_; ++i) {
    if (!player_->ObjectOfValue(&values_[i])) return;
  }
  const int64_t total = int64_t{count_} * field_count_;
  if (total > INT32_MAX) return;
  Allocator* heap = player_->HeapAllocator();
  Allocator* cells = player_->ScriptAllocator();
  AsValue* table = AllocArray<AsValue>(heap, static_cast<size_t>(total));
  if (!table) return;  // a help, not a need
  for (int64_t i = 0; i < total; ++i) table[i] = AsValue::Undefined();
  bool plain = true;
  for (int32_t i = 0; i < count_ && plain; ++i) {
    // Out of time: the first comparison abandons the sort.
    if ((i & kCopyClockMask) == kCopyClockMask && player_->IsFrameOverTime()) {
      plain = false;
      break;
    }
    AsObject* object = player_->ObjectOfValue(&values_[i]);
    for (int32_t f = 0; f < field_count_; ++f) {
      AsName* name = fields_[f];
      AsProperty* member = name ? object->FindProperty(name) : nullptr;
      if (!member) continue;
      if (!IsPlainValue(member->value)) {
        plain = false;
        break;
      }
      table[int64_t{i} * field_count_ + f].CopyValue(cells, &member->value);
    }
  }
  if (!plain) {
    for (int64_t i = 0; i < total; ++i) table[i].Release(cells);
    heap->Free(table);
    return;
  }
  members_ = table;
  // One name: the member texts are kept by element, as sort keeps the
  // elements' own (a help, not a need).
  if (field_count_ == 1 && !keys_) {
    keys_ = AllocArray<SharedString*>(heap, count_);
    if (keys_) {
      for (int32_t i = 0; i < count_; ++i) keys_[i] = nullptr;
    }
  }
}

// As CompareMembers, on the values ReadMembers read: a member that is
// missing reads as undefined there, and a field missing from both objects
// or without a name compares equal either way.
int32_t ArraySorter::CompareReadMembers(int32_t a, int32_t b) {
  const AsValue* ma = &members_[int64_t{a} * field_count_];
  const AsValue* mb = &members_[int64_t{b} * field_count_];
  if (field_count_ == 1 && keys_) return fields_[0] ? CompareValues(ma, mb, a, b) : 0;
  for (int32_t f = 0; f < field_count_; ++f) {
    if (!fields_[f]) continue;
    const int32_t c = CompareValues(&ma[f], &mb[f], -1, -1);
    if (c != 0) return c;
  }
  return 0;
}

int32_t ArraySorter::CompareValues(const AsValue* a, const AsValue* b, int32_t key_a,
                                   int32_t key_b) {
  const int ta = a->GetType();
  const int tb = b->GetType();
  if ((options_ & kNumeric) && IsNumericType(ta) && IsNumericType(tb)) {
    // Inline integers lie in 0..2^28: their difference cannot overflow.
    if (ta == AsValue::kTypeInt && tb == AsValue::kTypeInt) {
      // The inline integers themselves (what ValueToInt reads).
      return static_cast<int32_t>(static_cast<intptr_t>(a->Plain().word) >> 3) -
             static_cast<int32_t>(static_cast<intptr_t>(b->Plain().word) >> 3);
    }
    const FixedNumber x = player_->ValueToNumber(a);
    const FixedNumber y = player_->ValueToNumber(b);
    if (x.IsNaN() || y.IsNaN()) return -1;
    if (FixedNumber::GreaterThan(x, y)) return 1;
    if (FixedNumber::GreaterThan(y, x)) return -1;
    return 0;
  }
  return CompareTexts(a, b, key_a, key_b);
}

SharedString* ArraySorter::TextOf(const AsValue* value) {
  bool release = false;
  SharedString* text = player_->ValueToSharedString(value, &release);
  if (!text) return nullptr;
  if (!release) text->AddRef();
  if (options_ & kCaseInsensitive) {
    // Upper-casing changes the body: a private copy.
    SharedString* upper = SharedString::NewCopy(text->allocator(), text);
    text->Release();
    if (!upper) return nullptr;
    upper->MakeUpper();
    text = upper;
  }
  return text;
}

int32_t ArraySorter::CompareTexts(const AsValue* a, const AsValue* b, int32_t key_a,
                                  int32_t key_b) {
  SharedString* ta = nullptr;
  SharedString* tb = nullptr;
  bool own_a = false;
  bool own_b = false;
  if (keys_ && key_a >= 0) {
    if (!keys_[key_a]) keys_[key_a] = TextOf(a);
    ta = keys_[key_a];
  } else {
    ta = TextOf(a);
    own_a = true;
  }
  if (keys_ && key_b >= 0) {
    if (!keys_[key_b]) keys_[key_b] = TextOf(b);
    tb = keys_[key_b];
  } else {
    tb = TextOf(b);
    own_b = true;
  }
  const uint16_t* wa = ta ? ta->WideText() : nullptr;
  const uint16_t* wb = tb ? tb->WideText() : nullptr;
  const int c = WideStrCmp(wa ? wa : kEmptyWide, wb ? wb : kEmptyWide);
  if (own_a && ta) ta->Release();
  if (own_b && tb) tb->Release();
  return c;
}
