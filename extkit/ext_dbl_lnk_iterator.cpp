/*
 * Walks a doubly linked list while elements may be removed. Each attached iterator is registered
 * with its list and caches both neighbours of its position; the list's Remove corrects those
 * caches, so a step still works after the current element is gone. A refused registration leaves
 * the iterator detached, which tests false.
 */
#include "extkit/ext_dbl_lnk_list.h"

ExtDblLnkIterator::ExtDblLnkIterator(ExtDblLnkList& list, ExtDblLnkNode* start) {
  Attach(&list, start);
}

ExtDblLnkIterator::ExtDblLnkIterator(ExtDblLnkList* list, ExtDblLnkNode* start) {
  Attach(list, start);
}

ExtDblLnkIterator::ExtDblLnkIterator(const ExtDblLnkIterator& other) {
  CopyPosition(other);
  // A copy needs its own registration, since the list corrects iterators by address.
  if (list_ && !list_->AddIterator(this)) Detach();
}

ExtDblLnkIterator& ExtDblLnkIterator::operator=(const ExtDblLnkIterator& other) {
  if (this == &other) return *this;
  // On the same list the existing registration stays valid, so only the position changes.
  if (list_ == other.list_) {
    CopyPosition(other);
    return *this;
  }
  // Registered with the old list but walking the new one would leave both
  // lists wrong: the registration follows the list.
  if (list_) list_->RemoveIterator(this);
  CopyPosition(other);
  if (list_ && !list_->AddIterator(this)) Detach();
  return *this;
}

ExtDblLnkIterator::~ExtDblLnkIterator() {
  if (list_) list_->RemoveIterator(this);
}

void ExtDblLnkIterator::Attach(ExtDblLnkList* list, ExtDblLnkNode* start) {
  Detach();
  if (!list) return;
  list_ = list;
  current_ = start ? start : list->Begin();
  next_ = current_->Next();
  prev_ = current_->Prev();
  // A full registry: refuse rather than walk uncorrected.
  if (!list->AddIterator(this)) Detach();
}

void ExtDblLnkIterator::CopyPosition(const ExtDblLnkIterator& other) {
  list_ = other.list_;
  current_ = other.current_;
  next_ = other.next_;
  prev_ = other.prev_;
}

// Only clears the fields; an iterator still registered must be removed from its list separately.
void ExtDblLnkIterator::Detach() {
  list_ = nullptr;
  current_ = nullptr;
  next_ = nullptr;
  prev_ = nullptr;
}

ExtDblLnkIterator& ExtDblLnkIterator::Advance() {
  // Uses the cached neighbour and never reads the old current node, which may already be deleted.
  current_ = next_;
  if (current_) {
    next_ = current_->Next();
    prev_ = current_->Prev();
  }
  return *this;
}

ExtDblLnkIterator& ExtDblLnkIterator::Backtrack() {
  current_ = prev_;
  if (current_) {
    next_ = current_->Next();
    prev_ = current_->Prev();
  }
  return *this;
}

ExtDblLnkIterator ExtDblLnkIterator::operator++(int) {
  ExtDblLnkIterator before(*this);
  Advance();
  return before;
}

ExtDblLnkIterator ExtDblLnkIterator::operator--(int) {
  ExtDblLnkIterator before(*this);
  Backtrack();
  return before;
}

ExtDblLnkIterator::operator bool() const {
  return current_ && list_ && current_ != list_->Start();
}
