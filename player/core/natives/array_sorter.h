// The sort engine of Array.sort and Array.sortOn: one sorter per call, on
// the native's stack.
//
// The array's elements are copied once into a flat value array and only an
// integer index array is permuted, so a comparison costs two lookups and a
// compare function that changes the array cannot disturb the sort. The
// quicksort is iterative: median-of-three pivots, an explicit stack of
// range pairs onto which the larger part goes first, so that the smaller
// one is sorted next and the stack stays within its 66 entries (one pair
// per halving of the range, 31 at most for any array length); ranges of at
// most 10 elements are left to one insertion pass over the whole array at
// the end. The sort is not stable.
//
// Every comparison first looks at the frame clock: past the frame's time
// limit the sort is abandoned and the array keeps its order. So does a
// compare function that cannot be run to its end (it threw, the script was
// aborted or suspended). Because scans are bounded by the range and every
// round moves both scan ends, an inconsistent compare function costs time,
// never a fault.
#ifndef PLAYER_CORE_ARRAY_SORTER_H_
#define PLAYER_CORE_ARRAY_SORTER_H_

#include <cstdint>

#include "player/script/as_value.h"

class AsName;
class AsObject;
class CorePlayer;
class SharedString;
class Timeline;

class ArraySorter {
 public:
  // Option bits of sort and sortOn.
  static constexpr int32_t kCaseInsensitive = 1;
  static constexpr int32_t kDescending = 2;
  static constexpr int32_t kUniqueSort = 4;
  static constexpr int32_t kReturnIndexedArray = 8;
  static constexpr int32_t kNumeric = 16;
  static constexpr int kStackSize = 66;
  // Ranges of at most this many elements wait for the final pass.
  static constexpr int32_t kShortRange = 10;

  // compare: the compare function, or null for the built-in compare.
  ArraySorter(CorePlayer* player, Timeline* caller, AsObject* compare, int32_t options);
  ~ArraySorter();
  ArraySorter(const ArraySorter&) = delete;
  ArraySorter& operator=(const ArraySorter&) = delete;

  // sortOn: the member name, or an Array of member names.
  bool SetFields(const AsValue* fields);
  // Copies the array's elements; false when memory cannot be had (or the
  // frame ran out of time while copying).
  bool Prepare(AsObject* array);
  // Sorts the index array; false when the sort was abandoned.
  bool Sort();
  // Builds the call's result: 0 when a unique sort found equal neighbours,
  // a new array of the old positions, or the array itself written back in
  // sorted order. Undefined when the unique check was abandoned.
  void Finish(AsObject* array, AsValue* result);

  // Tests: sortOn looks members up at every comparison, as when they
  // cannot be read once; and whether they were read once.
  void LookMembersUp() { members_allowed_ = false; }
  bool members_read() const { return members_ != nullptr; }

  bool aborted() const { return aborted_; }
  int32_t count() const { return count_; }
  const int32_t* order() const { return order_; }
  // Comparisons made so far (the compare function's calls among them).
  int64_t comparisons() const { return comparisons_; }
  // The most entries the range stack held.
  int32_t stack_high_water() const { return high_water_; }

 private:
  // <0, 0, >0 for the values at positions a and b of the index array.
  int32_t CompareAt(int32_t a, int32_t b) { return Compare(order_[a], order_[b]); }
  // The same for two element numbers; the clock check comes first.
  int32_t Compare(int32_t a, int32_t b);
  int32_t CallCompareFunction(const AsValue* a, const AsValue* b);
  int32_t CompareOn(int32_t a, int32_t b);
  int32_t CompareMembers(const AsValue* a, const AsValue* b);
  // sortOn over objects whose members are all plain values: nothing a
  // comparison runs can change a member, so each is read once, into a
  // flat table, rather than looked up in two objects per comparison.
  // Leaves the table null (and comparisons looking members up) otherwise.
  void ReadMembers();
  int32_t CompareReadMembers(int32_t a, int32_t b);
  // The built-in rules; key_a and key_b name cached texts (-1: none).
  int32_t CompareValues(const AsValue* a, const AsValue* b, int32_t key_a, int32_t key_b);
  int32_t CompareTexts(const AsValue* a, const AsValue* b, int32_t key_a, int32_t key_b);
  // The text a value compares by (upper-cased when case is ignored), one
  // reference for the caller; null for the empty text or out of memory.
  SharedString* TextOf(const AsValue* value);
  void Swap(int32_t a, int32_t b) {
    const int32_t t = order_[a];
    order_[a] = order_[b];
    order_[b] = t;
  }
  bool Push(int32_t lo, int32_t hi);
  // One partition of [lo, hi] (more than kShortRange + 1 elements); pushes
  // both parts.
  void Partition(int32_t lo, int32_t hi);
  void InsertionPass(int32_t lo, int32_t hi);
  void Release();

  CorePlayer* player_;
  Timeline* caller_;
  AsObject* compare_;
  int32_t options_;
  // sortOn: the member names in order (one when a single name was given).
  AsName** fields_ = nullptr;
  int32_t field_count_ = 0;
  bool sort_on_ = false;
  AsValue* values_ = nullptr;
  int32_t* order_ = nullptr;
  // Texts of the values, made on first use by the built-in compare.
  SharedString** keys_ = nullptr;
  // ReadMembers' table: field f of element i at i * field_count_ + f
  // (undefined where the object has no such member).
  AsValue* members_ = nullptr;
  bool members_allowed_ = true;
  int32_t count_ = 0;
  int32_t stack_[kStackSize];
  int32_t top_ = 0;
  int32_t high_water_ = 0;
  bool aborted_ = false;
  int64_t comparisons_ = 0;
};

#endif  // PLAYER_CORE_ARRAY_SORTER_H_
