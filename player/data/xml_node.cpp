// The node's own operations: counting, the sibling chain rebuilt from the
// child array, and the setters of its texts and attributes. Every buffer
// and object the node makes is its own and goes with it.
#include "player/data/xml_node.h"

#include <new>

#include "player/data/data_player.h"
#include "player/data/xml_node_lists.h"
#include "player/runtime/string_buffer.h"
#include "player/script/as_object.h"

namespace {

constexpr int kTextGrowth = 5;

bool LeavesChain(const XMLNode* node) {
  return node->nodeType == XMLNode::kDeclaration || node->nodeType == XMLNode::kDocType;
}

void DeleteText(StringBuffer*& text) {
  delete text;
  text = nullptr;
}

}  // namespace

XMLNode::XMLNode(DataPlayer* owner, uint8_t type) : nodeType(type), player(owner) {}

namespace {

// Nodes whose last reference went while another node was being destroyed:
// they wait here (linked through their parent field) and are destroyed
// one after the other, so freeing a tree of any depth needs no recursion.
thread_local XMLNode* g_doomed = nullptr;
thread_local bool g_destroying = false;

void UnholdObject(AsObject*& object, XMLNode* node) {
  if (!object) return;
  AsObject* held = object;
  object = nullptr;
  // The object may outlive the node (a script still names it): it must no
  // longer lead here.
  if (held->extra() && held->extra()->native_data == reinterpret_cast<uintptr_t>(node) &&
      (held->kind() == AsObject::kKindXml || held->kind() == AsObject::kKindXmlNode)) {
    held->SetNativeData(0);
  }
  held->Unhold();
}

}  // namespace

XMLNode::~XMLNode() {
  for (int32_t i = 0; i < childCount; ++i) {
    XMLNode* child = children[i];
    if (!child) continue;
    if (child->parent == this) child->parent = nullptr;
    child->previousSibling = child->nextSibling = nullptr;
    if (--child->referenceCount <= 0) {
      child->parent = g_doomed;
      g_doomed = child;
    } else if (child->tree) {
      // A child that outlives its parent (a document appended elsewhere)
      // leaves the parent's tree, which may be going.
      child->MoveToTree(nullptr);
    }
  }
  delete[] children;
  children = nullptr;
  childCount = 0;
  DropAttributes();
  if (scriptObject && tree) tree->RemoveObject(scriptObject, this);
  UnholdObject(scriptObject, this);
  UnholdObject(childNodesArray, this);
  if (source) ReleaseSource();
  DeleteText(ownText);
  DeleteText(prefixCache);
  DeleteText(localNameCache);
  DeleteText(namespaceURICache);
  DeleteText(contentType);
  DeleteText(xmlDecl);
  DeleteText(docTypeDecl);
  delete loaded;
  if (g_destroying) return;
  g_destroying = true;
  while (g_doomed) {
    XMLNode* next = g_doomed;
    g_doomed = next->parent;
    next->parent = nullptr;
    delete next;
  }
  g_destroying = false;
}

int32_t XMLNode::Release() {
  const int32_t count = --referenceCount;
  if (count <= 0) delete this;
  return count;
}

XMLNode* XMLNode::LastChild() const {
  XMLNode* last = firstChild;
  // The chain has at most childCount links; a bound keeps a broken chain
  // from spinning.
  for (int32_t steps = 0; last && last->nextSibling && steps < childCount; ++steps) {
    last = last->nextSibling;
  }
  return last;
}

int XMLNode::GetSwfVersion() const { return player ? player->GetActiveSwfVersion() : 0; }

void XMLNode::RelinkChild(int32_t index) {
  if (!children || index < 0 || index >= childCount) return;
  XMLNode* child = children[index];
  if (!child) return;
  XMLNode* previous = nullptr;
  XMLNode* next = nullptr;
  if (child->GetSwfVersion() == 5) {
    if (LeavesChain(child)) {
      child->previousSibling = child->nextSibling = nullptr;
      return;
    }
    for (int32_t i = index - 1; i >= 0 && !previous; --i) {
      if (children[i] && !LeavesChain(children[i])) previous = children[i];
    }
    for (int32_t i = index + 1; i < childCount && !next; ++i) {
      if (children[i] && !LeavesChain(children[i])) next = children[i];
    }
  } else {
    if (index > 0) previous = children[index - 1];
    if (index + 1 < childCount) next = children[index + 1];
  }
  child->previousSibling = previous;
  if (previous) {
    previous->nextSibling = child;
  } else {
    firstChild = child;
  }
  child->nextSibling = next;
  if (next) next->previousSibling = child;
}

StringBuffer* XMLNode::NewText(const char* text) const {
  Allocator* heap = player ? player->HeapAllocator() : nullptr;
  void* block = AllocatorNew(sizeof(StringBuffer), heap, 1);
  if (!block) return nullptr;
  StringBuffer* buffer = new (block) StringBuffer(heap, kTextGrowth);
  buffer->Assign(text ? text : "");
  if (text && *text && !buffer->Equals(text)) {  // the copy did not fit
    delete buffer;
    return nullptr;
  }
  return buffer;
}

bool XMLNode::StoreText(StringBuffer** slot, const char* text) {
  StringBuffer* fresh = NewText(text);
  if (!fresh) return false;
  delete *slot;
  *slot = fresh;
  return true;
}

bool XMLNode::SetContentType(const char* text) {
  if (!StoreText(&contentType, text)) return false;
  contentTypeDefault = 0;
  return true;
}

void XMLNode::SetNamespaceText(const char* text) {
  DeleteText(namespaceURICache);
  namespaceURICache = NewText(text);
}

bool XMLNode::SetLoaded(bool flag) {
  if (!loaded) {
    loaded = new (std::nothrow) uint8_t(0);
    if (!loaded) return false;
  }
  *loaded = flag ? 1 : 0;
  return true;
}

void XMLNode::DropAttributes() {
  if (!attributesObject) return;
  AsObject* held = attributesObject;
  attributesObject = nullptr;
  held->Unhold();
}

bool XMLNode::CopyMembers(AsObject* from) {
  for (AsProperty* p = from->first_property(); p; p = p->next) {
    if (!attributesObject) {
      AsObject* made = AsObject::New(player, false);
      if (!made) return false;
      player->SetUpClass(made, "Object");
      made->Hold();
      made->Release(player->ScriptAllocator());
      attributesObject = made;
    }
    if (!attributesObject->SetProperty(p->name, &p->value, 0, 0, false)) return false;
  }
  return true;
}

bool XMLNode::SetAttributes(AsObject* object) {
  DropAttributes();
  if (!object || !player) return true;
  return CopyMembers(object);
}

bool XMLNode::CopyAttributes(const XMLNode* other) {
  return SetAttributes(other ? other->attributesObject : nullptr);
}

XMLNode* XmlNodeOfObject(const AsObject* object) {
  if (!object) return nullptr;
  if (object->kind() != AsObject::kKindXml && object->kind() != AsObject::kKindXmlNode) {
    return nullptr;
  }
  return reinterpret_cast<XMLNode*>(object->extra()->native_data);
}

XMLNode* ValueToXmlDocument(const AsValue* value) {
  const AsObject* object = value ? value->GetObject() : nullptr;
  return object && object->kind() == AsObject::kKindXml ? XmlNodeOfObject(object) : nullptr;
}

XMLNode* ValueToXmlNode(const AsValue* value) {
  return value ? XmlNodeOfObject(value->GetObject()) : nullptr;
}
