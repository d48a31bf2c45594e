// Searching a text of 16-bit units for a needle, forward or backward, in
// time linear in the text: a needle longer than a few units gets a table of
// its partial matches, so that a hostile text and needle (a long run of one
// unit, a needle that almost matches everywhere) cost no more than a plain
// one. Short needles are compared directly and need no table.
#ifndef PLAYER_RUNTIME_UNIT_SEARCH_H_
#define PLAYER_RUNTIME_UNIT_SEARCH_H_

#include <cstddef>
#include <cstdint>

class Allocator;

class UnitSearch {
 public:
  // Needles up to this many units are compared directly.
  static constexpr size_t kShortNeedle = 8;
  static constexpr int64_t kNone = -1;

  UnitSearch() {}
  ~UnitSearch();
  UnitSearch(const UnitSearch&) = delete;
  UnitSearch& operator=(const UnitSearch&) = delete;

  // The needle (kept by pointer, not copied) and the direction the searches
  // go; false when the table of a long needle cannot be had.
  bool Init(const uint16_t* needle, size_t length, bool backward, Allocator* allocator);

  // Forward: the first position p >= from where the needle lies wholly
  // inside the n units of text; backward: the last such p <= from. kNone
  // when there is none. An empty needle is found at from itself when that
  // lies within 0..n.
  int64_t Find(const uint16_t* text, size_t n, int64_t from) const;

 private:
  // The needle's unit i in the direction of the search.
  uint16_t At(size_t i) const { return backward_ ? needle_[length_ - 1 - i] : needle_[i]; }
  int64_t FindShort(const uint16_t* text, size_t n, int64_t from) const;
  int64_t FindLong(const uint16_t* text, size_t n, int64_t from) const;

  const uint16_t* needle_ = nullptr;
  size_t length_ = 0;
  bool backward_ = false;
  // For each prefix of the needle (in search direction), the length of its
  // longest proper prefix that is also its suffix.
  uint32_t* table_ = nullptr;
  Allocator* allocator_ = nullptr;
};

#endif  // PLAYER_RUNTIME_UNIT_SEARCH_H_
