// Intrusive doubly linked list with iterators that survive removals.
//
// Elements derive from ExtDblLnkNode and carry their own links; the list owns
// a sentinel node (next = first element, previous = last; both the sentinel
// itself when empty), so linking never allocates. Iterators register with
// their list; when an element is removed the list corrects every registered
// iterator whose cached neighbour is that element. An iteration may therefore
// delete its own current element and then advance to the one after it.
//
// Invariants:
// - a node is linked exactly when both links are set; its list is then the
//   owner, and the owner's count includes it;
// - an iterator has a list exactly when it is registered with that list; an
//   iterator that could not register (the registry is full) is detached and
//   false, so it never holds nodes the list might remove behind its back.
#ifndef EXTKIT_EXT_DBL_LNK_LIST_H_
#define EXTKIT_EXT_DBL_LNK_LIST_H_

#include <cstdint>

class ExtDblLnkList;
class ExtDblLnkIterator;

class ExtDblLnkNode {
 public:
  ExtDblLnkNode();
  // Destroying a linked element removes it from its list first.
  virtual ~ExtDblLnkNode();

  ExtDblLnkNode(const ExtDblLnkNode&) = delete;
  ExtDblLnkNode& operator=(const ExtDblLnkNode&) = delete;

  // Links the node between prev and next. The list becomes the owner in every
  // case; false (and no links) when prev or next is null. The list's count is
  // the caller's business.
  bool Link(ExtDblLnkList* list, ExtDblLnkNode* prev, ExtDblLnkNode* next);
  // Joins the neighbours and clears the links; the owner is cleared in every
  // case. False when the node was not linked.
  bool Unlink();

  ExtDblLnkNode* Next() const { return next_; }
  ExtDblLnkNode* Prev() const { return prev_; }
  ExtDblLnkList* List() const { return list_; }

 private:
  friend class ExtDblLnkList;

  ExtDblLnkNode* next_;
  ExtDblLnkNode* prev_;
  ExtDblLnkList* list_;
};

class ExtDblLnkList {
 public:
  enum { kMaxIterators = 10 };

  ExtDblLnkList();
  // Deletes every element and detaches every iterator.
  virtual ~ExtDblLnkList();

  ExtDblLnkList(const ExtDblLnkList&) = delete;
  ExtDblLnkList& operator=(const ExtDblLnkList&) = delete;

  // How an element is destroyed: through its deleting destructor, which
  // removes it from the list. A derived list may replace it. Null and the
  // sentinel are ignored.
  virtual void Delete(ExtDblLnkNode* node);

  // The node must not be linked anywhere. Null is ignored.
  void PushFront(ExtDblLnkNode* node);
  void PushBack(ExtDblLnkNode* node);
  // False when node or position is null or the position has no neighbour on
  // that side (it is not linked).
  bool InsertBefore(ExtDblLnkNode* node, ExtDblLnkNode* position);
  bool InsertAfter(ExtDblLnkNode* node, ExtDblLnkNode* position);

  // Corrects the registered iterators, then unlinks the node. False for null,
  // for the sentinel and for a node that is not an element of this list.
  bool Remove(ExtDblLnkNode* node);
  // Remove and return the first or last element; null when empty.
  ExtDblLnkNode* PopFront();
  ExtDblLnkNode* PopBack();

  // Deletes every element through Delete(), then detaches every registered
  // iterator and empties the registry.
  void DeleteAll();

  // Registers an iterator as the newest; false when the registry is full.
  bool AddIterator(ExtDblLnkIterator* iterator);
  // Drops the iterator's own registration (iterators may die in any order).
  void RemoveIterator(ExtDblLnkIterator* iterator);

  ExtDblLnkNode* Begin() const { return sentinel_.next_; }  // the sentinel when empty
  ExtDblLnkNode* End() const { return sentinel_.prev_; }    // the sentinel when empty
  ExtDblLnkNode* Start() { return &sentinel_; }              // end marker of a pass
  int32_t Count() const { return count_; }
  int32_t IteratorCount() const { return newest_ + 1; }

 private:
  void Insert(ExtDblLnkNode* node, ExtDblLnkNode* prev, ExtDblLnkNode* next);

  ExtDblLnkNode sentinel_;
  ExtDblLnkIterator* iterators_[kMaxIterators];
  int32_t newest_;  // index of the newest registration, -1 when none
  int32_t count_;
};

class ExtDblLnkIterator {
 public:
  // Starts at `start`, or at the first element when none is given, and
  // registers with the list. From a null list the iterator is detached.
  explicit ExtDblLnkIterator(ExtDblLnkList& list, ExtDblLnkNode* start = nullptr);
  explicit ExtDblLnkIterator(ExtDblLnkList* list, ExtDblLnkNode* start = nullptr);
  // The copy registers as an iterator of its own.
  ExtDblLnkIterator(const ExtDblLnkIterator& other);
  // Takes the other's position; moves its registration when the list differs.
  ExtDblLnkIterator& operator=(const ExtDblLnkIterator& other);
  virtual ~ExtDblLnkIterator();

  // Moves to the cached next (previous) node and caches its neighbours.
  ExtDblLnkIterator& Advance();
  ExtDblLnkIterator& Backtrack();
  ExtDblLnkIterator& operator++() { return Advance(); }
  ExtDblLnkIterator& operator--() { return Backtrack(); }
  // Return the iterator as it was before the move.
  ExtDblLnkIterator operator++(int);
  ExtDblLnkIterator operator--(int);

  ExtDblLnkNode* operator*() const { return current_; }
  // True while on an element (neither null nor the sentinel).
  explicit operator bool() const;

  ExtDblLnkList* List() const { return list_; }

 private:
  friend class ExtDblLnkList;

  void Attach(ExtDblLnkList* list, ExtDblLnkNode* start);
  void CopyPosition(const ExtDblLnkIterator& other);
  void Detach();

  ExtDblLnkList* list_;
  ExtDblLnkNode* current_;
  ExtDblLnkNode* next_;  // neighbours of current_, corrected by the list
  ExtDblLnkNode* prev_;
};

#endif  // EXTKIT_EXT_DBL_LNK_LIST_H_
