// The XML document model on top of the node record: creation, copies, the
// tree operations, names and values (kept as ranges of the shared parse
// text until read or changed), namespaces, and the script objects, child
// arrays and attribute objects that exist only once a script asks.
//
// Invariants: a node is a child of at most one parent; a node holds one
// reference on each child; the child array and the sibling links agree;
// no node is its own ancestor (AppendChild and InsertBefore refuse what
// would close a cycle); every node lies in a tree or under a root of the
// registry, and a node's tree is its parent's. Walks over subtrees use the
// parent links and each node's walk index, never recursion.
#include <cstring>
#include <new>

#include "player/data/data_player.h"
#include "player/data/xml_node.h"
#include "player/data/xml_node_lists.h"
#include "player/data/xml_tokenizer.h"
#include "player/runtime/allocator.h"
#include "player/runtime/string_buffer.h"
#include "player/script/as_name.h"
#include "player/script/as_object.h"
#include "player/script/scoped_text.h"

namespace {

constexpr int kNodeTextGrowth = 5;
// Child arrays start at 8 entries and grow by half.
constexpr int32_t kFirstChildCapacity = 8;
// Copies and rebuilds test the frame time after this many children.
constexpr int32_t kTimeCheckChildren = 16;

// A new text buffer of the player's heap holding n bytes of text, or null.
StringBuffer* NewBuffer(DataPlayer* player, const char* text, size_t n) {
  Allocator* heap = player ? player->HeapAllocator() : nullptr;
  void* block = heap ? AllocatorNew(sizeof(StringBuffer), heap, 1)
                     : ::operator new(sizeof(StringBuffer), std::nothrow);
  if (!block) return nullptr;
  StringBuffer* buffer = new (block) StringBuffer(heap, kNodeTextGrowth);
  if (n > 0) {
    buffer->AssignN(text, n);
    if (buffer->length() != n) {
      delete buffer;
      return nullptr;
    }
  } else {
    buffer->Assign("");
  }
  return buffer;
}

void DeleteBuffer(StringBuffer*& buffer) {
  delete buffer;
  buffer = nullptr;
}

bool FrameOverTime(DataPlayer* player) { return player && player->IsFrameOverTime(); }

// The finalizer of node objects: an object that goes first leaves its node
// without a dangling pointer.
void ForgetNode(AsObject* object, uintptr_t native_data) {
  XMLNode* node = reinterpret_cast<XMLNode*>(native_data);
  if (!node || node->scriptObject != object) return;
  if (node->tree) node->tree->RemoveObject(object, node);
  node->scriptObject = nullptr;
}

// A plain object of the class held by the node (no script reference).
AsObject* NewHeldObject(DataPlayer* player, bool array) {
  AsObject* made = array ? AsObject::NewArray(player) : AsObject::New(player, false);
  if (!made) return nullptr;
  if (!array) player->SetUpClass(made, "Object");
  made->Hold();
  made->Release(player->ScriptAllocator());
  return made;
}

// The prefix an attribute name declares (xmlns, xmlns:p), or null.
const char* DeclaredPrefix(const char* name) {
  const size_t n = strlen(name);
  if (n <= 4 || strncmp(name, "xmlns", 5) != 0) return nullptr;
  if (n <= 6 || name[5] != ':') return "";
  return name + 6;
}

}  // namespace

// ---- Shared source ----

void XmlSourceText::Release() {
  if (--referenceCount > 0) return;
  delete[] text;
  delete this;
}

void XMLNode::ReleaseSource() {
  XmlSourceText* held = source;
  source = nullptr;
  if (held) held->Release();
}

// ---- Creation and copies ----

XMLNode* XMLNode::Create(DataPlayer* player, uint8_t type, XmlSourceText* source,
                         uint32_t offset, uint32_t length, const char* text) {
  Allocator* heap = player ? player->HeapAllocator() : nullptr;
  void* block = heap ? AllocatorNew(sizeof(XMLNode), heap, 1)
                     : ::operator new(sizeof(XMLNode), std::nothrow);
  if (!block) return nullptr;
  XMLNode* node = new (block) XMLNode(player, type);
  node->referenceCount = 1;
  if (source && length > 0 && offset <= source->length && length <= source->length - offset) {
    node->source = source;
    source->AddRef();
    node->sourceOffset = offset;
    node->sourceLength = length;
    node->textState = type == kElement ? kNameText : kValueText;
  } else if (text) {
    if (!(type == kElement ? node->SetName(text) : node->SetValue(text))) {
      node->Release();
      return nullptr;
    }
  }
  return node;
}

namespace {

// A copy of one node without its children; null when no memory.
XMLNode* CopyOne(XMLNode* from) {
  XMLNode* copy = XMLNode::Create(from->player, from->nodeType, nullptr, 0, 0, nullptr);
  if (!copy) return nullptr;
  copy->textState = from->textState;
  if (from->ownText) {
    copy->ownText = NewBuffer(from->player, from->ownText->c_str(), from->ownText->length());
    if (!copy->ownText) {
      copy->Release();
      return nullptr;
    }
  } else if (from->source) {
    copy->source = from->source;
    copy->source->AddRef();
    copy->sourceOffset = from->sourceOffset;
    copy->sourceLength = from->sourceLength;
  }
  if (from->attributesObject && !copy->CopyAttributes(from)) {
    copy->Release();
    return nullptr;
  }
  return copy;
}

// Appends child at the end of parent's array (growing from 8 by half) and
// links it; false when the array cannot grow.
bool PushChild(XMLNode* parent, XMLNode* child) {
  if (parent->childCount >= parent->childCapacity) {
    const int32_t capacity = parent->childCapacity < kFirstChildCapacity
                                 ? kFirstChildCapacity
                                 : parent->childCapacity + parent->childCapacity / 2;
    Allocator* heap = parent->player ? parent->player->HeapAllocator() : nullptr;
    const size_t bytes = sizeof(XMLNode*) * static_cast<size_t>(capacity);
    void* block = heap ? AllocatorNewArray(bytes, heap, static_cast<size_t>(capacity))
                       : ::operator new[](bytes, std::nothrow);
    if (!block) return false;
    XMLNode** grown = static_cast<XMLNode**>(block);
    if (parent->childCount > 0) {
      memcpy(grown, parent->children, sizeof(XMLNode*) * static_cast<size_t>(parent->childCount));
    }
    delete[] parent->children;
    parent->children = grown;
    parent->childCapacity = capacity;
  }
  parent->children[parent->childCount++] = child;
  child->parent = parent;
  parent->RelinkChild(parent->childCount - 1);
  return true;
}

int32_t IndexOfChild(const XMLNode* parent, const XMLNode* child) {
  for (int32_t i = 0; i < parent->childCount; ++i) {
    if (parent->children[i] == child) return i;
  }
  return -1;
}

// Whether the child stands in the sibling chain (SWF 5 leaves the
// declaration nodes out).
bool InChain(const XMLNode* child) {
  return !((child->nodeType == XMLNode::kDeclaration || child->nodeType == XMLNode::kDocType) &&
           child->GetSwfVersion() == 5);
}

// Takes child out of parent's array (the last child frees it) and closes
// the links around it; the parent's reference is the caller's.
void UnlinkChild(XMLNode* parent, int32_t index) {
  XMLNode* child = parent->children[index];
  memmove(parent->children + index, parent->children + index + 1,
          sizeof(XMLNode*) * static_cast<size_t>(parent->childCount - index - 1));
  --parent->childCount;
  if (parent->firstChild == child) parent->firstChild = nullptr;
  child->parent = nullptr;
  child->previousSibling = child->nextSibling = nullptr;
  if (parent->childCount == 0) {
    delete[] parent->children;
    parent->children = nullptr;
    parent->childCapacity = 0;
    return;
  }
  // The chain members on either side of the gap link to each other.
  int32_t before = index - 1;
  while (before >= 0 && !InChain(parent->children[before])) --before;
  int32_t after = index;
  while (after < parent->childCount && !InChain(parent->children[after])) ++after;
  if (before >= 0) parent->RelinkChild(before);
  if (after < parent->childCount) parent->RelinkChild(after);
}

}  // namespace

XMLNode* XMLNode::Clone(bool deep) {
  XMLNode* root = CopyOne(this);
  if (!root || !deep) return root;
  // The walk over the original; `current` is the copy of the node the walk
  // stands on.
  XMLNode* current = root;
  bool failed = false;
  int32_t copied = 0;
  WalkXmlSubtree(this, [&](XMLNode* node, bool down) {
    if (failed) return false;
    if (node == this) return true;
    if (!down) {
      current = current->parent;
      return true;
    }
    if (++copied % kTimeCheckChildren == 0 && FrameOverTime(player)) {
      failed = true;
      return false;
    }
    XMLNode* copy = CopyOne(node);
    if (!copy || !PushChild(current, copy)) {
      if (copy) copy->Release();
      failed = true;
      return false;
    }
    current = copy;
    return true;
  });
  if (failed) {
    root->Release();
    return nullptr;
  }
  return root;
}

// ---- Tree operations ----

bool XMLNode::Contains(const XMLNode* node) const {
  for (const XMLNode* n = node; n; n = n->parent) {
    if (n == this) return true;
  }
  return false;
}

bool XMLNode::WouldCycle(const XMLNode* child) const {
  // A childless node can be an ancestor of nothing but itself: the walk up
  // (as long as the tree is deep) is needed only for a node with children.
  return child == this || (child->HasChildNodes() && child->Contains(this));
}

void XMLNode::MoveToTree(XmlTree* target) {
  WalkXmlSubtree(this, [target](XMLNode* node, bool down) {
    if (!down || node->tree == target) return down;
    if (node->scriptObject) {
      if (node->tree) node->tree->RemoveObject(node->scriptObject, node);
      if (target) target->AddObject(node->scriptObject, node);
    }
    node->tree = target;
    return true;
  });
}

namespace {

// Takes child from wherever it is, keeping one reference for the caller:
// its old parent's, or the root list's, or a new one.
void Detach(XMLNode* child) {
  child->AddRef();
  if (XMLNode* old = child->parent) {
    const int32_t index = IndexOfChild(old, child);
    if (index >= 0) {
      UnlinkChild(old, index);
      old->RebuildChildNodes();
      child->Release();  // the old parent's reference
    }
    child->parent = nullptr;
  }
  if (child->listedAsRoot && child->player) child->player->xml_registry().RemoveRoot(child);
}

}  // namespace

bool XMLNode::AppendChild(XMLNode* child) {
  if (!child) return false;
  if (child->parent == this) return true;
  if (WouldCycle(child)) return false;
  Detach(child);
  if (!PushChild(this, child)) {
    child->Release();
    return false;
  }
  child->MoveToTree(tree);
  RebuildChildNodes();
  return true;
}

bool XMLNode::InsertBefore(XMLNode* child, XMLNode* reference) {
  if (!reference) return AppendChild(child);
  if (!child || child->parent == this || reference->parent != this) return false;
  if (WouldCycle(child)) return false;
  Detach(child);
  // Grow by one at the end, then move the tail up over the reference.
  if (!PushChild(this, child)) {
    child->Release();
    return false;
  }
  const int32_t at = IndexOfChild(this, reference);
  const int32_t last = childCount - 1;
  if (at >= 0 && at < last) {
    memmove(children + at + 1, children + at, sizeof(XMLNode*) * static_cast<size_t>(last - at));
    children[at] = child;
    firstChild = nullptr;
    for (int32_t i = 0; i < childCount; ++i) RelinkChild(i);
  }
  child->MoveToTree(tree);
  RebuildChildNodes();
  return true;
}

void XMLNode::RemoveChild(XMLNode* child) {
  if (!child || child->parent != this) return;
  const int32_t index = IndexOfChild(this, child);
  if (index < 0) return;
  UnlinkChild(this, index);
  child->MoveToTree(nullptr);
  if (player) player->xml_registry().AddRoot(child);
  child->Release();
  RebuildChildNodes();
}

void XMLNode::RemoveAllChildren() {
  while (childCount > 0) {
    XMLNode* child = children[childCount - 1];
    UnlinkChild(this, childCount - 1);
    child->MoveToTree(nullptr);
    if (player) player->xml_registry().AddRoot(child);
    child->Release();
  }
  RebuildChildNodes();
}

// ---- Names and values ----

bool XMLNode::NameView(const char** text, size_t* length) const {
  if (textState != kNameText) return false;
  if (ownText) {
    *text = ownText->c_str();
    *length = ownText->length();
    return true;
  }
  if (!source || !source->text) return false;
  *text = source->text + sourceOffset;
  *length = sourceLength;
  return true;
}

bool XMLNode::ValueView(const char** text, size_t* length) {
  if (textState != kValueText && textState != kPlainValueText) return false;
  if (ownText) {
    *text = ownText->c_str();
    *length = ownText->length();
    return true;
  }
  if (!source || !source->text) return false;
  const char* raw = source->text + sourceOffset;
  if (textState == kValueText) {
    // The first read decodes; a value with nothing to decode is marked so
    // and read in place from then on.
    StringBuffer* copy = NewBuffer(player, raw, sourceLength);
    if (!copy) return false;
    char* bytes = const_cast<char*>(copy->c_str());
    const int version = player ? player->GetActiveSwfVersion() : 7;
    const bool codepage = player && player->UseCodepage();
    if (DecodeXmlEntities(bytes, version, codepage, player,
                          player ? player->HeapAllocator() : nullptr)) {
      copy->Truncate(static_cast<long>(strlen(bytes)));
      ownText = copy;
      ReleaseSource();
      *text = ownText->c_str();
      *length = ownText->length();
      return true;
    }
    delete copy;
    textState = kPlainValueText;
  }
  *text = raw;
  *length = sourceLength;
  return true;
}

bool XMLNode::GetName(StringBuffer* out) const {
  const char* text = nullptr;
  size_t n = 0;
  if (!NameView(&text, &n)) return false;
  out->AssignN(text, n);
  return true;
}

bool XMLNode::GetValue(StringBuffer* out) {
  const char* text = nullptr;
  size_t n = 0;
  if (!ValueView(&text, &n)) return false;
  out->AssignN(text, n);
  return true;
}

namespace {

// The text (empty for null) as the node's own, replacing the source range.
bool StoreOwnText(XMLNode* node, const char* text, uint8_t state) {
  StringBuffer* fresh = NewBuffer(node->player, text ? text : "", text ? strlen(text) : 0);
  if (!fresh) return false;
  DeleteBuffer(node->ownText);
  node->ownText = fresh;
  node->ReleaseSource();
  node->textState = state;
  return true;
}

}  // namespace

bool XMLNode::SetName(const char* text) {
  if (!StoreOwnText(this, text, kNameText)) return false;
  DeleteBuffer(prefixCache);
  DeleteBuffer(localNameCache);
  DeleteBuffer(namespaceURICache);
  return true;
}

bool XMLNode::SetValue(const char* text) { return StoreOwnText(this, text, kValueText); }

const char* XMLNode::GetPrefix() {
  if (prefixCache) return prefixCache->c_str();
  const char* name = nullptr;
  size_t n = 0;
  if (!NameView(&name, &n)) return nullptr;
  const char* colon = static_cast<const char*>(memchr(name, ':', n));
  prefixCache = NewBuffer(player, name, colon ? static_cast<size_t>(colon - name) : 0);
  return prefixCache ? prefixCache->c_str() : nullptr;
}

const char* XMLNode::GetLocalName() {
  if (localNameCache) return localNameCache->c_str();
  const char* name = nullptr;
  size_t n = 0;
  if (!NameView(&name, &n)) return nullptr;
  const char* colon = static_cast<const char*>(memchr(name, ':', n));
  const char* local = colon ? colon + 1 : name;
  localNameCache = NewBuffer(player, local, n - static_cast<size_t>(local - name));
  return localNameCache ? localNameCache->c_str() : nullptr;
}

namespace {

// The first declaration from node up through its ancestors that matches:
// by prefix (want_prefix) or by value. Found: the other side into out.
bool FindDeclaration(XMLNode* node, const char* key, bool by_prefix, StringBuffer* out) {
  DataPlayer* player = node->player;
  if (!player || !key) return false;
  for (XMLNode* n = node; n; n = n->parent) {
    if (FrameOverTime(player)) return false;
    if (!n->attributesObject) continue;
    for (AsProperty* p = n->attributesObject->first_property(); p; p = p->next) {
      const char* name = p->name ? p->name->text() : nullptr;
      const char* prefix = name ? DeclaredPrefix(name) : nullptr;
      if (!prefix) continue;
      if (by_prefix) {
        if (strcmp(prefix, key) != 0) continue;
        ScopedText value(player, player->ValueToString(&p->value));
        if (!value.get()) return false;
        out->Assign(value.get());
        return true;
      }
      ScopedText value(player, player->ValueToString(&p->value));
      if (value.get() && strcmp(value.get(), key) == 0) {
        out->Assign(prefix);
        return true;
      }
    }
  }
  return false;
}

}  // namespace

bool XMLNode::GetNamespaceForPrefix(const char* prefix, StringBuffer* out) {
  return FindDeclaration(this, prefix, true, out);
}

bool XMLNode::GetPrefixForNamespace(const char* uri, StringBuffer* out) {
  return FindDeclaration(this, uri, false, out);
}

const char* XMLNode::GetNamespaceURI() {
  if (namespaceURICache) return namespaceURICache->c_str();
  const char* prefix = GetPrefix();
  if (!prefix || !player) return nullptr;
  StringBuffer uri(player->HeapAllocator(), kNodeTextGrowth);
  if (!GetNamespaceForPrefix(prefix, &uri)) return nullptr;
  SetNamespaceText(uri.c_str());
  return namespaceURICache ? namespaceURICache->c_str() : nullptr;
}

// ---- Script objects ----

bool XMLNode::AttachScriptObject(AsObject* object, uint8_t kind) {
  if (!object || scriptObject) return false;
  if (!object->SetNativeData(reinterpret_cast<uintptr_t>(this)) ||
      !object->SetNativeFinalizer(&ForgetNode)) {
    object->SetNativeData(0);  // nothing may lead to a node that does not hold it
    return false;
  }
  object->set_kind(kind);
  object->Hold();
  scriptObject = object;
  if (tree) tree->AddObject(object, this);
  return true;
}

AsObject* XMLNode::GetScriptObject(bool create) {
  if (scriptObject || !create || !player) return scriptObject;
  if ((nodeType == kDeclaration || nodeType == kDocType) && GetSwfVersion() != 5) return nullptr;
  AsObject* object = AsObject::New(player, false);
  if (!object) return nullptr;
  player->SetUpClass(object, "XMLNode");
  const bool attached = AttachScriptObject(object, AsObject::kKindXmlNode);
  if (attached) player->AddXmlNodeAccessors(object);
  object->Release(player->ScriptAllocator());
  return attached ? scriptObject : nullptr;
}

AsObject* XMLNode::GetAttributesObject() {
  if (!attributesObject && player) attributesObject = NewHeldObject(player, false);
  return attributesObject;
}

AsObject* XMLNode::GetChildNodesArray() {
  if (!childNodesArray && player) {
    childNodesArray = NewHeldObject(player, true);
    RebuildChildNodes();
  }
  return childNodesArray;
}

bool XMLNode::SetAttributesFromToken(const XmlToken& token) {
  if (!token.attributes) return true;
  AsObject* object = GetAttributesObject();
  if (!object) return false;
  Allocator* cells = player->ScriptAllocator();
  const int version = player->GetActiveSwfVersion();
  const int code_page = player->PlatformCodePage();
  for (const XmlAttribute* a = token.attributes; a; a = a->next) {
    // Newest first: the first seen is the last in the document, and wins.
    if (object->FindPropertyByName(a->name)) continue;
    AsValue value = AsValue::Undefined();
    value.SetCString(cells, a->value, version, code_page);
    if (!object->SetPropertyByName(a->name, &value, 0, 0, true)) return false;
  }
  return true;
}

bool XMLNode::GetAttribute(const char* name, StringBuffer* out) {
  if (!attributesObject || !name || !player) return false;
  const AsValue* value = attributesObject->GetPropertyValue(name);
  if (!value) return false;
  ScopedText text(player, player->ValueToString(value));
  if (!text.get()) return false;
  out->Assign(text.get());
  return true;
}

void XMLNode::RebuildChildNodes() {
  if (!childNodesArray || !player) return;
  Allocator* cells = player->ScriptAllocator();
  childNodesArray->SetArrayLength(0, true);
  AsValue previous = AsValue::Undefined();
  for (int32_t i = 0; i < childCount; ++i) {
    if (i > 0 && i % kTimeCheckChildren == 0 && FrameOverTime(player)) break;
    AsObject* object = children[i]->GetScriptObject(true);
    AsValue value = AsValue::Undefined();
    if (object) {
      value.SetObject(cells, object);
      previous.Release(cells);
      previous = AsValue::Undefined();
      previous.CopyValue(cells, &value);
    } else {
      // A declaration node without an object repeats the slot before it.
      value.CopyValue(cells, &previous);
    }
    childNodesArray->ArrayPush(&value, 0, true);
  }
  previous.Release(cells);
}

// ---- Collection ----

bool XMLNode::IsCollectable() const {
  const AsObject* object = scriptObject;
  if (!object) return true;
  if (object->hold_count() > 1) return false;
  int32_t accounted = 0;
  if (parent && parent->childNodesArray) ++accounted;
  if (idRegistered && tree && tree->document() && tree->document()->scriptObject) {
    // The document's property named by the id still refers to the object.
    // Only a string id is read: converting anything else could run script
    // in the middle of a collection.
    const AsValue* id = attributesObject ? attributesObject->GetPropertyValue("id") : nullptr;
    if (id && id->GetType() == AsValue::kTypeString && player) {
      ScopedText name(player, player->ValueToString(id));
      const AsValue* named =
          name.get() ? tree->document()->scriptObject->GetPropertyValue(name.get()) : nullptr;
      if (named && named->GetObject() == object) ++accounted;
    }
  }
  if (object->ref_count() > accounted) return false;
  // A childNodes array a script still holds keeps the children reachable.
  if (childNodesArray && (childNodesArray->ref_count() > 0 || childNodesArray->hold_count() > 1)) {
    return false;
  }
  return true;
}
