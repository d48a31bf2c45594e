// Thrown values waiting for a catch block: a stack, newest first. A throw
// pushes a copy of its value; a catch or a discard pops it.
#ifndef PLAYER_SCRIPT_PENDING_EXCEPTIONS_H_
#define PLAYER_SCRIPT_PENDING_EXCEPTIONS_H_

#include <cstdint>

#include "player/runtime/allocator.h"
#include "player/script/as_value.h"

class PendingExceptions {
 public:
  // records come from record_allocator, value cells from value_allocator.
  void Init(Allocator* record_allocator, Allocator* value_allocator) {
    top_ = nullptr;
    count_ = 0;
    records_ = record_allocator;
    values_ = value_allocator;
  }
  // Pops everything.
  void Clear();
  // Pushes a copy of value; false when the record cannot be had.
  bool Push(const AsValue* value);
  // Removes the newest value, moving it into out when out is given (out is
  // released first); false when there is none (out becomes undefined).
  bool Pop(AsValue* out);
  int32_t count() const { return count_; }
  const AsValue* Newest() const { return top_ ? &top_->value : nullptr; }

 private:
  struct Record {
    AsValue value;
    Record* next;
  };
  Record* top_ = nullptr;
  int32_t count_ = 0;
  Allocator* records_ = nullptr;
  Allocator* values_ = nullptr;
};

#endif  // PLAYER_SCRIPT_PENDING_EXCEPTIONS_H_
