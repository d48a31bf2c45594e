// What the display holds for one movie: the instance records its placements
// made, and the edges and fills built for them, with the fills' slots in
// the rasterizer's one fill table. Every builder takes through one door
// (DisplayAccounts::Take, reached by DisplayList::PlaceObject, NewEdge and
// NewFill), and an instance gives back what it took when its lists go.
//
// A movie other than level 0's own is bounded: its slots and bytes stop at
// its share, and all such movies together leave level 0's own a part of the
// fill table and of the heap. The take that would pass a bound is refused and
// the account is marked over; the player hears of it once, later, when the
// tree may change, and fails that movie alone. Level 0's own movie is never
// refused here: the rasterizer's limits end the player for it.
#ifndef PLAYER_DISPLAY_DISPLAY_ACCOUNT_H_
#define PLAYER_DISPLAY_DISPLAY_ACCOUNT_H_

#include <cstddef>
#include <cstdint>

class Allocator;
class Movie;

struct DisplayAccount {
  const Movie* movie;     // null once the movie went
  DisplayAccount* next;
  uint64_t bytes;         // held now
  uint32_t slots;         // fill-table slots held now
  uint32_t holders;       // instances that give back to it
  uint8_t bounded;        // a movie other than level 0's own
  uint8_t over;           // a take was refused: its failure is due
  uint8_t told;           // the player heard of it
  uint8_t over_slots;     // the refused take was of slots (else bytes)
};

class DisplayAccounts {
 public:
  // Of the rasterizer's 16,383 fill slots a bounded movie holds at most this
  // many, and all bounded movies together no more.
  static constexpr uint32_t kBoundedSlots = 12288;

  DisplayAccounts() = default;
  ~DisplayAccounts() { Clear(); }
  DisplayAccounts(const DisplayAccounts&) = delete;
  DisplayAccounts& operator=(const DisplayAccounts&) = delete;

  void set_allocator(Allocator* allocator) { allocator_ = allocator; }
  // The bytes a bounded movie may hold, and all of them together (0: no
  // bound but the slots').
  void SetByteShares(uint64_t each, uint64_t together) {
    each_bytes_ = each;
    together_bytes_ = together;
  }
  uint64_t each_bytes() const { return each_bytes_; }

  // The movie's account, made on first use (bounded as told); null without
  // memory.
  DisplayAccount* For(const Movie* movie, bool bounded);
  DisplayAccount* Find(const Movie* movie);
  // Marks the account over its bound (of slots or of bytes), as a refused
  // take does.
  void MarkOver(DisplayAccount* account, bool slots);
  // The door: takes the bytes and slots for the account, or refuses them
  // (the account is then over, and refuses everything after).
  bool Take(DisplayAccount* account, size_t bytes, uint32_t slots) {
    if (!account) return true;
    if (!account->bounded) {
      account->bytes += bytes;
      account->slots += slots;
      return true;
    }
    return TakeBounded(account, bytes, slots);
  }
  void Give(DisplayAccount* account, size_t bytes, uint32_t slots);
  // An instance starts or stops giving back to the account.
  void Hold(DisplayAccount* account) { ++account->holders; }
  void Release(DisplayAccount* account);
  // The movie goes: its account outlives it only while instances hold it.
  void Forget(const Movie* movie);
  // The next account over its bound whose movie the player has not heard
  // of (marked told), or null.
  DisplayAccount* NextUntold();
  bool any_untold() const { return untold_ != 0; }
  uint64_t bounded_bytes() const { return bounded_bytes_; }
  uint32_t bounded_slots() const { return bounded_slots_; }
  void Clear();

 private:
  bool TakeBounded(DisplayAccount* account, size_t bytes, uint32_t slots);
  void FreeIfDone(DisplayAccount* account);

  Allocator* allocator_ = nullptr;
  DisplayAccount* head_ = nullptr;
  DisplayAccount* last_ = nullptr;  // the last found: placements come in runs
  uint64_t each_bytes_ = 0;
  uint64_t together_bytes_ = 0;
  uint64_t bounded_bytes_ = 0;
  uint32_t bounded_slots_ = 0;
  uint32_t untold_ = 0;
};

#endif  // PLAYER_DISPLAY_DISPLAY_ACCOUNT_H_
