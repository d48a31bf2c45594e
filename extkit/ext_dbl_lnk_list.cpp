#include "extkit/ext_dbl_lnk_list.h"

ExtDblLnkList::ExtDblLnkList() : iterators_(), newest_(-1), count_(0) {
  sentinel_.next_ = &sentinel_;
  sentinel_.prev_ = &sentinel_;
  sentinel_.list_ = this;
}

ExtDblLnkList::~ExtDblLnkList() {
  DeleteAll();
  // The sentinel is not an element: its own destructor must not call back.
  sentinel_.list_ = nullptr;
}

void ExtDblLnkList::Delete(ExtDblLnkNode* node) {
  if (!node || node == &sentinel_) return;
  delete node;
}

void ExtDblLnkList::Insert(ExtDblLnkNode* node, ExtDblLnkNode* prev, ExtDblLnkNode* next) {
  if (node->Link(this, prev, next)) ++count_;
}

void ExtDblLnkList::PushFront(ExtDblLnkNode* node) {
  if (node) Insert(node, &sentinel_, sentinel_.next_);
}

void ExtDblLnkList::PushBack(ExtDblLnkNode* node) {
  if (node) Insert(node, sentinel_.prev_, &sentinel_);
}

bool ExtDblLnkList::InsertBefore(ExtDblLnkNode* node, ExtDblLnkNode* position) {
  if (!node || !position || !position->prev_) return false;
  Insert(node, position->prev_, position);
  return true;
}

bool ExtDblLnkList::InsertAfter(ExtDblLnkNode* node, ExtDblLnkNode* position) {
  if (!node || !position || !position->next_) return false;
  Insert(node, position, position->next_);
  return true;
}

bool ExtDblLnkList::Remove(ExtDblLnkNode* node) {
  // A foreign node would leave this count wrong and the real owner's
  // iterators uncorrected.
  if (!node || node == &sentinel_ || node->list_ != this) return false;
  // Newest first. Both neighbours are corrected independently: with a single
  // element an iterator on the sentinel caches it on both sides.
  for (int32_t i = newest_; i >= 0; --i) {
    ExtDblLnkIterator* it = iterators_[i];
    if (it->next_ == node) it->next_ = node->next_;
    if (it->prev_ == node) it->prev_ = node->prev_;
  }
  if (!node->Unlink()) return false;
  --count_;
  return true;
}

ExtDblLnkNode* ExtDblLnkList::PopFront() {
  ExtDblLnkNode* node = sentinel_.next_;
  if (node == &sentinel_) return nullptr;
  Remove(node);
  return node;
}

ExtDblLnkNode* ExtDblLnkList::PopBack() {
  ExtDblLnkNode* node = sentinel_.prev_;
  if (node == &sentinel_) return nullptr;
  Remove(node);
  return node;
}

void ExtDblLnkList::DeleteAll() {
  while (sentinel_.next_ != &sentinel_) {
    ExtDblLnkNode* node = sentinel_.next_;
    Delete(node);
    // A derived Delete that keeps the node must not stall the loop.
    if (sentinel_.next_ == node) Remove(node);
  }
  count_ = 0;
  for (int32_t i = newest_; i >= 0; --i) {
    iterators_[i]->Detach();
    iterators_[i] = nullptr;
  }
  newest_ = -1;
}

bool ExtDblLnkList::AddIterator(ExtDblLnkIterator* iterator) {
  if (!iterator) return false;
  for (int32_t i = 0; i <= newest_; ++i)
    if (iterators_[i] == iterator) return true;
  if (newest_ + 1 >= kMaxIterators) return false;
  iterators_[++newest_] = iterator;
  return true;
}

void ExtDblLnkList::RemoveIterator(ExtDblLnkIterator* iterator) {
  for (int32_t i = newest_; i >= 0; --i) {
    if (iterators_[i] != iterator) continue;
    // Keep the remaining registrations in age order.
    for (int32_t j = i; j < newest_; ++j) iterators_[j] = iterators_[j + 1];
    iterators_[newest_--] = nullptr;
    return;
  }
}
