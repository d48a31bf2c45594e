// The registry's side of the collector: trees whose script objects only the
// XML structures still refer to are freed whole, and root nodes whose
// subtree no script names are released. Both walks are incremental: they
// test the frame time every 64 entries and the tree walk resumes where it
// stopped on the next call.
#include "player/data/data_player.h"
#include "player/data/xml_node.h"
#include "player/data/xml_node_lists.h"
#include "player/script/as_object.h"

namespace {

constexpr int32_t kTimeCheckEntries = 64;

bool OverTime(DataPlayer* player) { return player && player->IsFrameOverTime(); }

bool TreeCollectable(XmlTree* tree) {
  XmlPtrArray& objects = tree->objects();
  for (int32_t i = 0; i < objects.count(); ++i) {
    const XMLNode* node = XmlNodeOfObject(static_cast<AsObject*>(objects.GetAt(i)));
    if (node && !node->IsCollectable()) return false;
  }
  return true;
}

bool SubtreeCollectable(XMLNode* root) {
  bool collectable = true;
  WalkXmlSubtree(root, [&collectable](XMLNode* node, bool down) {
    if (!down || !collectable) return false;
    collectable = node->IsCollectable();
    return collectable;
  });
  return collectable;
}

}  // namespace

bool XmlRegistry::CollectTrees(DataPlayer* player) {
  // reserved_ keeps the index where an interrupted walk goes on.
  int32_t i = static_cast<int32_t>(reserved_);
  if (i < 0 || i > trees_.count()) i = 0;
  int32_t seen = 0;
  while (i < trees_.count()) {
    if (++seen % kTimeCheckEntries == 0 && OverTime(player)) {
      reserved_ = static_cast<uintptr_t>(i);
      return false;
    }
    XmlTree* tree = static_cast<XmlTree*>(trees_.GetAt(i));
    if (tree && TreeCollectable(tree)) {
      tree->objects().Clear();
      trees_.RemoveAt(i);  // deletes the tree, which releases its document
    } else {
      ++i;
    }
  }
  reserved_ = 0;
  return true;
}

bool XmlRegistry::CollectRoots(DataPlayer* player) {
  int32_t released = 0;
  for (int32_t i = 0; i < roots_.count();) {
    XMLNode* node = static_cast<XMLNode*>(roots_.GetAt(i));
    if (!node || !SubtreeCollectable(node)) {
      ++i;
      continue;
    }
    RemoveRootAt(i);
    if (++released % kTimeCheckEntries == 0 && OverTime(player)) return false;
  }
  return true;
}

void XmlRegistry::Clear() {
  trees_.Clear();
  while (roots_.count() > 0) RemoveRootAt(roots_.count() - 1);
  reserved_ = 0;
}
