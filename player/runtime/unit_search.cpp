/*
 * Finds a needle of 16-bit units by one of two routes, chosen in Init by its length: up to
 * kShortNeedle units are compared in place, longer ones run through a Knuth-Morris-Pratt failure
 * table. Init must come before Find, which settles the start position against the places where the
 * whole needle fits and then hands over to FindShort or FindLong. For backward searches At
 * reverses the needle, so the same table loop serves both directions.
 */
#include "player/runtime/unit_search.h"

#include "player/runtime/allocator.h"

UnitSearch::~UnitSearch() {
  if (table_) allocator_->Free(table_);
}

bool UnitSearch::Init(const uint16_t* needle, size_t length, bool backward,
                      Allocator* allocator) {
  // The old table goes back through the allocator that made it, before allocator_ is replaced, so
  // Init may be called again for another needle.
  if (table_) allocator_->Free(table_);
  table_ = nullptr;
  needle_ = needle;
  length_ = needle ? length : 0;
  backward_ = backward;
  allocator_ = allocator;
  if (length_ <= kShortNeedle) return true;
  if (!allocator || length_ > SIZE_MAX / sizeof(uint32_t)) return false;
  table_ = static_cast<uint32_t*>(allocator->Alloc(length_ * sizeof(uint32_t)));
  if (!table_) return false;
  table_[0] = 0;
  uint32_t k = 0;
  // For the units a a b a a a b a a the table becomes 0 1 0 1 2 2 3 4 5.
  for (size_t i = 1; i < length_; ++i) {
    while (k > 0 && At(i) != At(k)) k = table_[k - 1];
    if (At(i) == At(k)) ++k;
    table_[i] = k;
  }
  return true;
}

int64_t UnitSearch::Find(const uint16_t* text, size_t n, int64_t from) const {
  if (length_ == 0) return from >= 0 && static_cast<uint64_t>(from) <= n ? from : kNone;
  if (!text || length_ > n) return kNone;
  // The positions where the whole needle fits.
  const int64_t last = static_cast<int64_t>(n - length_);
  if (backward_) {
    if (from < 0) return kNone;
    if (from > last) from = last;
  } else {
    if (from < 0) from = 0;
    if (from > last) return kNone;
  }
  return table_ ? FindLong(text, n, from) : FindShort(text, n, from);
}

int64_t UnitSearch::FindShort(const uint16_t* text, size_t n, int64_t from) const {
  const uint16_t first = needle_[0];
  auto matches_at = [this, text](int64_t p) {
    const uint16_t* t = text + p;
    for (size_t i = 1; i < length_; ++i) {
      if (t[i] != needle_[i]) return false;
    }
    return true;
  };
  if (backward_) {
    for (int64_t p = from; p >= 0; --p) {
      if (text[p] == first && matches_at(p)) return p;
    }
    return kNone;
  }
  const int64_t last = static_cast<int64_t>(n - length_);
  for (int64_t p = from; p <= last; ++p) {
    if (text[p] == first && matches_at(p)) return p;
  }
  return kNone;
}

int64_t UnitSearch::FindLong(const uint16_t* text, size_t n, int64_t from) const {
  size_t k = 0;
  if (backward_) {
    // The text read backwards from the last unit a match at from covers.
    for (int64_t i = from + static_cast<int64_t>(length_) - 1; i >= 0; --i) {
      while (k > 0 && text[i] != At(k)) k = table_[k - 1];
      if (text[i] == At(k)) ++k;
      // The unit matched last is the needle's first when reading backwards, so i is already the
      // position.
      if (k == length_) return i;
    }
    return kNone;
  }
  for (size_t i = static_cast<size_t>(from); i < n; ++i) {
    while (k > 0 && text[i] != At(k)) k = table_[k - 1];
    if (text[i] == At(k)) ++k;
    if (k == length_) return static_cast<int64_t>(i - length_ + 1);
  }
  return kNone;
}
