/*
 * Keeps a linked list of accounts that count the bytes and slots held for each movie, and checks
 * bounded ones against their own and the shared limits. A refused take marks the account over, and
 * NextUntold later hands each such account out once. An account is freed when its movie is
 * forgotten and its last holder has released it, in either order.
 */
#include "player/display/display_account.h"

#include "player/runtime/allocator.h"

DisplayAccount* DisplayAccounts::Find(const Movie* movie) {
  // Forgotten accounts that are still held have a null movie, so a null argument would otherwise
  // match one of them.
  if (!movie) return nullptr;
  if (last_ && last_->movie == movie) return last_;
  for (DisplayAccount* a = head_; a; a = a->next) {
    if (a->movie == movie) return last_ = a;
  }
  return nullptr;
}

void DisplayAccounts::MarkOver(DisplayAccount* account, bool slots) {
  // The first refusal counts: later ones change neither the recorded reason nor untold_.
  if (!account || account->over) return;
  account->over = 1;
  account->over_slots = slots ? 1 : 0;
  ++untold_;
}

DisplayAccount* DisplayAccounts::For(const Movie* movie, bool bounded) {
  // An existing account keeps the bounded setting it was made with.
  if (DisplayAccount* known = Find(movie)) return known;
  if (!movie) return nullptr;
  // An account the allocator cannot give leaves the movie uncounted;
  // TryAlloc: no report of the heap's exhaustion for so small a record.
  void* block = allocator_ ? allocator_->TryAlloc(sizeof(DisplayAccount)) : nullptr;
  if (!block) return nullptr;
  DisplayAccount* a = static_cast<DisplayAccount*>(block);
  *a = DisplayAccount{};
  a->movie = movie;
  a->bounded = bounded ? 1 : 0;
  a->next = head_;
  head_ = a;
  return last_ = a;
}

bool DisplayAccounts::TakeBounded(DisplayAccount* account, size_t bytes, uint32_t slots) {
  if (account->over) return false;
  const bool slots_fit = account->slots + slots <= kBoundedSlots && bounded_slots_ + slots <= kBoundedSlots;
  // An each_bytes_ of 0 skips the shared byte bound too, while a together_bytes_ of 0 lifts only
  // the shared one.
  const bool bytes_fit = each_bytes_ == 0 || (account->bytes + bytes <= each_bytes_ &&
                                              (together_bytes_ == 0 || bounded_bytes_ + bytes <= together_bytes_));
  if (!slots_fit || !bytes_fit) {
    // Nothing has been added yet, so a refusal leaves all totals unchanged. Slots are named as the
    // reason when both bounds fail.
    MarkOver(account, !slots_fit);
    return false;
  }
  account->bytes += bytes;
  account->slots += slots;
  bounded_bytes_ += bytes;
  bounded_slots_ += slots;
  return true;
}

void DisplayAccounts::Give(DisplayAccount* account, size_t bytes, uint32_t slots) {
  if (!account) return;
  // Giving back more than is held stops at 0 instead of wrapping to a huge total.
  account->bytes = account->bytes >= bytes ? account->bytes - bytes : 0;
  account->slots = account->slots >= slots ? account->slots - slots : 0;
  if (account->bounded) {
    bounded_bytes_ = bounded_bytes_ >= bytes ? bounded_bytes_ - bytes : 0;
    bounded_slots_ = bounded_slots_ >= slots ? bounded_slots_ - slots : 0;
  }
}

void DisplayAccounts::Release(DisplayAccount* account) {
  if (!account) return;
  if (account->holders) --account->holders;
  FreeIfDone(account);
}

void DisplayAccounts::Forget(const Movie* movie) {
  if (!movie) return;
  for (DisplayAccount* a = head_; a; a = a->next) {
    if (a->movie != movie) continue;
    // A later movie at the same address then gets an account of its own.
    a->movie = nullptr;
    if (a->over && !a->told) {
      a->told = 1;
      --untold_;
    }
    // This may free the account, so the loop must not go on to read its next link.
    FreeIfDone(a);
    return;
  }
}

void DisplayAccounts::FreeIfDone(DisplayAccount* account) {
  if (account->movie || account->holders) return;
  for (DisplayAccount** link = &head_; *link; link = &(*link)->next) {
    if (*link != account) continue;
    *link = account->next;
    break;
  }
  // Find reads last_ first, so it must not keep pointing at freed memory.
  if (last_ == account) last_ = nullptr;
  if (allocator_) allocator_->Free(account);
}

DisplayAccount* DisplayAccounts::NextUntold() {
  if (!untold_) return nullptr;
  for (DisplayAccount* a = head_; a; a = a->next) {
    if (a->over && !a->told) {
      a->told = 1;
      --untold_;
      return a;
    }
  }
  untold_ = 0;
  return nullptr;
}

// Frees accounts even while instances hold them, so no account pointer may be used afterwards. The
// destructor calls this, so the allocator must still exist then.
void DisplayAccounts::Clear() {
  while (DisplayAccount* a = head_) {
    head_ = a->next;
    if (allocator_) allocator_->Free(a);
  }
  last_ = nullptr;
  untold_ = 0;
  bounded_bytes_ = 0;
  bounded_slots_ = 0;
}
