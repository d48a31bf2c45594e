// ccmap: a small map of a player instance's requests by integer key, kept as
// a list in ascending key order with one node per key. An owning map
// destroys a value when its node goes (through the value's virtual
// destructor); a map that does not own them only unlinks.
//
// The maps stay short (the images and shared-object requests a movie has in
// flight), so a sorted list is enough.
#ifndef DORVIK_CCMAP_H_
#define DORVIK_CCMAP_H_

#include <cstdint>
#include <cstdio>
#include <new>

#include "dorvik/process/dorvik_debug.h"

template <typename V>
class ccmap {
 public:
  struct Node {
    uint32_t key;
    V* value;
    int mark;
    Node* next;
  };

  explicit ccmap(bool owning) : owning_(owning), head_(nullptr) {}
  ~ccmap() { Clear(); }

  // Stores value under key; false when no node could be had. An equal key
  // replaces the value (the old one is neither destroyed nor returned).
  bool Insert(uint32_t key, V* value) {
    Node** link = &head_;
    while (*link && (*link)->key < key) link = &(*link)->next;
    if (*link && (*link)->key == key) {
      DorvikDebug::PrintLevel(kDebugError, "Error: overwriting previous value!\n");
      (*link)->value = value;
      return true;
    }
    Node* n = new (std::nothrow) Node{key, value, 0, *link};
    if (!n) return false;
    *link = n;
    return true;
  }

  V* Find(uint32_t key) const {
    for (Node* n = head_; n && n->key <= key; n = n->next) {
      if (n->key == key) return n->value;
    }
    return nullptr;
  }

  // Unlinks the node of key, destroying its value when the map owns it. A
  // missing key, or a node without a value, is left alone.
  void Remove(uint32_t key) {
    for (Node** link = &head_; *link && (*link)->key <= key; link = &(*link)->next) {
      Node* n = *link;
      if (n->key != key) continue;
      if (!n->value) return;
      *link = n->next;
      if (owning_) delete n->value;
      delete n;
      return;
    }
  }

  // Every node (and, when owned, every value); the number there was.
  int Clear() {
    int count = 0;
    while (Node* n = head_) {
      head_ = n->next;
      if (owning_) delete n->value;
      delete n;
      ++count;
    }
    return count;
  }

  int Count() const {
    int count = 0;
    for (Node* n = head_; n; n = n->next) ++count;
    return count;
  }

  // Calls f(node) for every node, in key order; f may set node.mark.
  template <typename F>
  void ForEach(F f) {
    for (Node* n = head_; n; n = n->next) f(*n);
  }

  // Unlinks every marked node (destroying its value when the map owns it);
  // how many there were. Marks are what a pump sets while walking the map,
  // so nodes go only after the walk.
  int RemoveMarked() {
    int count = 0;
    Node** link = &head_;
    while (Node* n = *link) {
      if (!n->mark) {
        link = &n->next;
        continue;
      }
      *link = n->next;
      if (owning_) delete n->value;
      delete n;
      ++count;
    }
    return count;
  }

  bool owning() const { return owning_; }
  const Node* head() const { return head_; }

 private:
  ccmap(const ccmap&) = delete;
  ccmap& operator=(const ccmap&) = delete;

  bool owning_;
  Node* head_;
};

#endif  // DORVIK_CCMAP_H_
