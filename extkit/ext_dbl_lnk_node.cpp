/*
 * Keeps a node's links and its neighbours' links in step, and has a dying node leave its list
 * through Remove.
 */
#include "extkit/ext_dbl_lnk_list.h"

ExtDblLnkNode::ExtDblLnkNode() : next_(nullptr), prev_(nullptr), list_(nullptr) {}

ExtDblLnkNode::~ExtDblLnkNode() {
  if (list_) list_->Remove(this);
}

bool ExtDblLnkNode::Link(ExtDblLnkList* list, ExtDblLnkNode* prev, ExtDblLnkNode* next) {
  list_ = list;
  if (!prev || !next) return false;
  prev_ = prev;
  next_ = next;
  prev->next_ = this;
  next->prev_ = this;
  return true;
}

bool ExtDblLnkNode::Unlink() {
  list_ = nullptr;
  if (!next_ || !prev_) return false;
  // The neighbours are joined first, because the node's own links are the way to them.
  prev_->next_ = next_;
  next_->prev_ = prev_;
  next_ = nullptr;
  prev_ = nullptr;
  return true;
}
