// The node lists, trees and registry. Lists are searched from the start;
// removal keeps the order, except that a tree's objects (which may be many)
// are taken out by their slot.
#include "player/data/xml_node_lists.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "player/data/data_player.h"
#include "player/data/xml_node.h"
#include "player/runtime/allocator.h"
#include "player/script/as_object.h"

// ---- XmlPtrArray ----

XmlPtrArray::~XmlPtrArray() { Clear(); }

// Clear runs before the fields change because it deletes items by the old kind_ and owns_; with
// the new values it could delete items this list never owned.
void XmlPtrArray::Init(DataPlayer* player, Kind kind, bool owns, Allocator* allocator) {
  Clear();
  player_ = player;
  kind_ = kind;
  owns_ = owns;
  allocator_ = allocator;
}

Allocator* XmlPtrArray::StorageAllocator() const {
  if (allocator_) return allocator_;
  return player_ ? player_->HeapAllocator() : nullptr;
}

bool XmlPtrArray::IndexOf(const void* item, int32_t* index) const {
  if (!item || !items_ || count_ == 0) return false;
  for (int32_t i = 0; i < count_; ++i) {
    if (items_[i] == item) {
      if (index) *index = i;
      return true;
    }
  }
  return false;
}

void* XmlPtrArray::GetAt(int32_t index) const {
  if (!items_ || index < 0 || index >= count_) return nullptr;
  return items_[index];
}

bool XmlPtrArray::Append(void* item) {
  if (!item) return false;
  if (count_ + 1 > capacity_) {
    // At least a hundred more, and as many as held: a tree of many nodes
    // must not be copied once per hundred of them.
    const int32_t more = capacity_ > kGrowth && capacity_ < INT32_MAX / 2 ? capacity_ : kGrowth;
    // Capacity 0 grows to 100, 100 to 200 (the test above is strictly greater), 200 to 400. From
    // INT32_MAX / 2 the step falls back to 100, as doubling could leave the int32_t range.
    const int32_t grown = capacity_ + more;
    void* block = AllocatorNewArray(sizeof(void*) * static_cast<size_t>(grown), StorageAllocator(),
                                    static_cast<size_t>(grown));
    if (!block) return false;  // the list keeps what it holds
    void** fresh = static_cast<void**>(block);
    if (count_ > 0) memcpy(fresh, items_, sizeof(void*) * static_cast<size_t>(count_));
    delete[] items_;
    items_ = fresh;
    capacity_ = grown;
  }
  items_[count_++] = item;
  return true;
}

// The casts from void* hold only if every item was appended as the exact type that kind_ names.
void XmlPtrArray::DeleteItem(void* item) const {
  if (!owns_ || !item) return;
  switch (kind_) {
    case kNodes: delete static_cast<XMLNode*>(item); break;
    case kTrees: delete static_cast<XmlTree*>(item); break;
    case kObjects: static_cast<AsObject*>(item)->Delete(); break;
  }
}

// With five entries and index 1, three pointers move down one place. The capacity stays, so later
// appends reuse the room.
void XmlPtrArray::RemoveAt(int32_t index) {
  if (!items_ || index < 0 || index >= count_) return;
  void* item = items_[index];
  // Taken out first: deleting a tree may come back into this list.
  memmove(items_ + index, items_ + index + 1, sizeof(void*) * static_cast<size_t>(count_ - index - 1));
  --count_;
  DeleteItem(item);
}

void XmlPtrArray::Remove(const void* item) {
  int32_t index = 0;
  if (IndexOf(item, &index)) RemoveAt(index);
}

void XmlPtrArray::MoveLastTo(int32_t index) {
  if (!items_ || index < 0 || index >= count_) return;
  items_[index] = items_[count_ - 1];
  --count_;
}

// Working from the end, no removal has entries to shift, and count_ is read afresh each round in
// case a deletion changed the list.
void XmlPtrArray::Clear() {
  while (count_ > 0) RemoveAt(count_ - 1);
  delete[] items_;
  items_ = nullptr;
  capacity_ = 0;
}

// ---- XmlTree ----

XmlTree::XmlTree(DataPlayer* player, Allocator* allocator) : player_(player) {
  objects_.Init(player, XmlPtrArray::kObjects, false, allocator);
}

// Members are destroyed after this body, so objects_ is still usable while the document is
// released.
XmlTree::~XmlTree() { SetDocument(nullptr); }

bool XmlTree::AddObject(AsObject* object, XMLNode* node) {
  if (!objects_.Append(object)) return false;
  if (node) node->treeSlot = objects_.count() - 1;
  return true;
}

// treeSlot is only a hint: the entry there must be this object, otherwise IndexOf searches for it.
// Without a node the slot is -1, for which GetAt gives null.
void XmlTree::RemoveObject(AsObject* object, XMLNode* node) {
  int32_t slot = node ? node->treeSlot : -1;
  if (node) node->treeSlot = -1;
  if (!object) return;
  if (objects_.GetAt(slot) != object && !objects_.IndexOf(object, &slot)) return;
  // Removing B from A, B, C, D puts D in slot 1, so the treeSlot of D's node must change from 3 to
  // 1.
  objects_.MoveLastTo(slot);
  // The entry moved into the slot learns its new place.
  XMLNode* moved = XmlNodeOfObject(static_cast<AsObject*>(objects_.GetAt(slot)));
  if (moved && moved->scriptObject == objects_.GetAt(slot)) moved->treeSlot = slot;
}

// Retaining first makes setting the same node again harmless: a count of 1 goes to 2 and back,
// never to 0.
void XmlTree::SetDocument(XMLNode* node) {
  if (node) node->AddRef();
  XMLNode* old = document_;
  document_ = node;
  if (old) old->Release();
}

// ---- XmlRegistry ----

XmlRegistry::XmlRegistry(DataPlayer* player, Allocator* allocator)
    : player_(player), allocator_(allocator) {
  trees_.Init(player, XmlPtrArray::kTrees, true, allocator);
  // Not owning, since DeleteItem would delete a node outright while others may still hold
  // references; RemoveRootAt drops just the registry's one.
  roots_.Init(player, XmlPtrArray::kNodes, false, allocator);
}

XmlRegistry::~XmlRegistry() {
  // Cleared here while both lists are intact; left to the member destructors, roots_ would go
  // before trees_.
  trees_.Clear();
  while (roots_.count() > 0) RemoveRootAt(roots_.count() - 1);
}

XmlTree* XmlRegistry::NewTree() {
  Allocator* heap = allocator_ ? allocator_ : (player_ ? player_->HeapAllocator() : nullptr);
  void* block = AllocatorNew(sizeof(XmlTree), heap, 1);
  if (!block) return nullptr;
  XmlTree* tree = new (block) XmlTree(player_, allocator_);
  if (!trees_.Append(tree)) {
    // The list has not taken the tree, so nothing else would delete it.
    delete tree;
    return nullptr;
  }
  return tree;
}

// Each node knows whether it is listed, so adding needs no search.
bool XmlRegistry::AddRoot(XMLNode* node) {
  if (!node || node->listedAsRoot) return true;
  // Appending comes before any change to the node, so a failure leaves its parent link, flag and
  // count untouched.
  if (!roots_.Append(node)) return false;
  node->listedAsRoot = 1;
  node->parent = nullptr;
  node->AddRef();
  return true;
}

void XmlRegistry::RemoveRoot(XMLNode* node) {
  int32_t index = 0;
  if (!node || !node->listedAsRoot || !roots_.IndexOf(node, &index)) return;
  RemoveRootAt(index);
}

void XmlRegistry::RemoveRootAt(int32_t index) {
  XMLNode* node = static_cast<XMLNode*>(roots_.GetAt(index));
  if (!node) return;
  roots_.RemoveAt(index);
  node->listedAsRoot = 0;
  // Release comes last because it may free the node, and the flag must be written before that.
  node->Release();
}

// Reads the flag instead of searching roots_, so code that changes the list must change the flag
// with it.
bool XmlRegistry::IsRoot(const XMLNode* node) const { return node && node->listedAsRoot; }
