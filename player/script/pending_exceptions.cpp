/*
 * Records form a linked stack in one allocator and their value cells live in another, so a value
 * must be released or handed over before its record is freed.
 */
#include "player/script/pending_exceptions.h"

void PendingExceptions::Clear() {
  while (top_) Pop(nullptr);
}

bool PendingExceptions::Push(const AsValue* value) {
  Record* r = static_cast<Record*>(records_->Alloc(sizeof(Record)));
  if (!r) return false;
  r->value = AsValue::Undefined();
  r->value.Copy(values_, value);
  r->next = top_;
  top_ = r;
  ++count_;
  return true;
}

bool PendingExceptions::Pop(AsValue* out) {
  if (out) out->Release(values_);
  Record* r = top_;
  if (!r) return false;
  top_ = r->next;
  --count_;
  // The cells go over to out without a copy, so the record's value must not be released as well.
  if (out) {
    *out = r->value;
  } else {
    r->value.Release(values_);
  }
  records_->Free(r);
  return true;
}
