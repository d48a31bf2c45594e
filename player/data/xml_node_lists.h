// What the XML document model stands on: the pointer lists of child nodes,
// trees and objects (XmlPtrArray), the per-player registry of trees and of
// parentless root nodes (XmlRegistry), the tree records (XmlTree) and the
// shared copy of a parsed text (XmlSourceText).
//
// Ownership: a kind-1 list retains nodes (the holder adds and drops the
// references), a kind-2 list owns trees (removing one deletes it) and a
// kind-3 list names script objects it does not own. Lists grow by 100
// entries at first, then by their size; a growth that fails leaves the list as it was and refuses only
// the new item, so nothing already listed is lost.
#ifndef PLAYER_DATA_XML_NODE_LISTS_H_
#define PLAYER_DATA_XML_NODE_LISTS_H_

#include <cstddef>
#include <cstdint>

class Allocator;
class AsObject;
class DataPlayer;
class XMLNode;

class XmlPtrArray {
 public:
  enum Kind : int32_t { kNodes = 1, kTrees = 2, kObjects = 3 };
  static constexpr int32_t kGrowth = 100;

  XmlPtrArray() = default;
  ~XmlPtrArray();
  XmlPtrArray(const XmlPtrArray&) = delete;
  XmlPtrArray& operator=(const XmlPtrArray&) = delete;

  // An empty list. The storage comes from the allocator given, else from
  // the player's heap allocator at the time the list grows.
  void Init(DataPlayer* player, Kind kind, bool owns, Allocator* allocator = nullptr);
  // True with the index of the first entry holding item.
  bool IndexOf(const void* item, int32_t* index) const;
  // Null when the index is out of range.
  void* GetAt(int32_t index) const;
  // False (and nothing stored) for a null item or when the list could not
  // grow; the caller then keeps whatever reference it meant to hand over.
  bool Append(void* item);
  // Deletes the item first when the list owns its items.
  void RemoveAt(int32_t index);
  void Remove(const void* item);
  // Fills the slot with the last entry (the order changes; nothing is
  // deleted): a removal in constant time where order means nothing.
  void MoveLastTo(int32_t index);
  // Removes every entry (deleting owned items) and frees the storage.
  void Clear();

  int32_t count() const { return count_; }
  int32_t capacity() const { return capacity_; }
  Kind kind() const { return kind_; }

 private:
  Allocator* StorageAllocator() const;
  void DeleteItem(void* item) const;

  int32_t count_ = 0;
  int32_t capacity_ = 0;
  void** items_ = nullptr;
  Kind kind_ = kNodes;
  bool owns_ = false;
  DataPlayer* player_ = nullptr;
  Allocator* allocator_ = nullptr;
};

// One document's tree: the script objects made for its nodes and its
// document node (retained).
class XmlTree {
 public:
  explicit XmlTree(DataPlayer* player, Allocator* allocator = nullptr);
  virtual ~XmlTree();
  XmlTree(const XmlTree&) = delete;
  XmlTree& operator=(const XmlTree&) = delete;

  // The node's object, listed in the node's slot (so that removing it
  // needs no search; the order of a tree's objects means nothing).
  bool AddObject(AsObject* object, XMLNode* node);
  void RemoveObject(AsObject* object, XMLNode* node);
  // Retains the new document node, then releases the old one.
  void SetDocument(XMLNode* node);

  XMLNode* document() const { return document_; }
  XmlPtrArray& objects() { return objects_; }
  DataPlayer* player() const { return player_; }

 private:
  XmlPtrArray objects_;
  XMLNode* document_ = nullptr;
  DataPlayer* player_;
};

// The player's trees (owned) and root nodes (one reference each).
class XmlRegistry {
 public:
  explicit XmlRegistry(DataPlayer* player, Allocator* allocator = nullptr);
  ~XmlRegistry();
  XmlRegistry(const XmlRegistry&) = delete;
  XmlRegistry& operator=(const XmlRegistry&) = delete;

  // A new tree without document, listed; null when out of memory.
  XmlTree* NewTree();
  // A null node or one listed already changes nothing. Otherwise the node
  // loses its parent link, gains a reference and is listed; false when the
  // list could not take it (the reference is then not taken).
  bool AddRoot(XMLNode* node);
  // Releases a listed node and forgets it.
  void RemoveRoot(XMLNode* node);
  void RemoveRootAt(int32_t index);
  bool IsRoot(const XMLNode* node) const;

  // Drops the XML objects whose trees are finished; false while the walk
  // is unfinished (the frame ran out of time).
  bool CollectTrees(DataPlayer* player);
  // Releases the entries whose objects the collection did not reach; false
  // while unfinished.
  bool CollectRoots(DataPlayer* player);
  // Every entry goes.
  void Clear();

  XmlPtrArray& trees() { return trees_; }
  XmlPtrArray& roots() { return roots_; }
  DataPlayer* player() const { return player_; }

 private:
  XmlPtrArray trees_;
  XmlPtrArray roots_;
  DataPlayer* player_;
  Allocator* allocator_;
  uintptr_t reserved_ = 0;
};

// A parsed text shared by the nodes made from it.
struct XmlSourceText {
  DataPlayer* player;
  char* text;
  size_t length;
  int32_t referenceCount;

  // No text, count 0.
  void Init(DataPlayer* owner) {
    player = owner;
    text = nullptr;
    length = 0;
    referenceCount = 0;
  }
  void AddRef() { ++referenceCount; }
  // The last reference frees the text and the record (both of a heap).
  void Release();
};

#endif  // PLAYER_DATA_XML_NODE_LISTS_H_
