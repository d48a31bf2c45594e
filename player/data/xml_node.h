// The engine's XML node: a reference-counted record behind the script
// classes XMLNode (object kind 11) and XML (kind 10, the document node).
// Parents hold one reference on each child; the registry holds one on each
// node that has neither parent nor tree; script objects reach their node
// through their native data.
//
// Children live in an array; the sibling links are rebuilt from it one
// child at a time (RelinkChild). In SWF 5 the declaration and DOCTYPE nodes
// (types 4 and 5) stay in the array but out of the sibling chain.
//
// A document node also carries the document's properties, all unset until
// a script sets them: the XML declaration and DOCTYPE texts, the loaded
// flag, the content type (the prototype's, or the form encoding, until
// set), the ignoreWhite mode and the parse status.
#ifndef PLAYER_DATA_XML_NODE_H_
#define PLAYER_DATA_XML_NODE_H_

#include <cstddef>
#include <cstdint>

class AsObject;
struct AsValue;
class DataPlayer;
class StringBuffer;
class XmlTree;
struct XmlSourceText;
struct XmlToken;

class XMLNode {
 public:
  enum NodeType : uint8_t { kElement = 1, kText = 3, kDeclaration = 4, kDocType = 5 };
  enum TextState : uint8_t { kNoText = 0, kNameText = 1, kValueText = 2, kPlainValueText = 3 };
  enum IgnoreWhiteMode : uint8_t { kIgnoreWhiteOn = 0, kIgnoreWhiteOff = 1, kIgnoreWhiteUnset = 2 };

  // No links, no texts, no reference yet: the maker takes the first.
  XMLNode(DataPlayer* owner, uint8_t type);
  // Releases every child and what the node made for itself.
  virtual ~XMLNode();
  XMLNode(const XMLNode&) = delete;
  XMLNode& operator=(const XMLNode&) = delete;

  void AddRef() { ++referenceCount; }
  // The new count; the node is deleted when it reaches 0.
  int32_t Release();
  bool HasChildNodes() const { return children && childCount > 0; }
  // The last node of the sibling chain from the first child.
  XMLNode* LastChild() const;
  // The running code's version; 0 without a player.
  int GetSwfVersion() const;
  // Links the child at index into the sibling chain from the array.
  void RelinkChild(int32_t index);

  void SetIgnoreWhite(bool flag) { ignoreWhite = flag ? kIgnoreWhiteOn : kIgnoreWhiteOff; }
  // Stores the text (empty for null) and drops the default; false when no
  // memory (the old text stays).
  bool SetContentType(const char* text);
  // Replaces the namespace cache by a copy of text; on failure the cache is
  // empty (null).
  void SetNamespaceText(const char* text);
  // Drops the attributes object; with an object, copies its members (in
  // property order) into a new plain object. False when no memory.
  bool SetAttributes(AsObject* object);
  bool CopyAttributes(const XMLNode* other);
  // The document texts, made on first set; false when no memory.
  bool SetXmlDecl(const char* text) { return StoreText(&xmlDecl, text); }
  bool SetDocTypeDecl(const char* text) { return StoreText(&docTypeDecl, text); }
  bool SetLoaded(bool flag);

  // ---- The document model (built with the XML classes) ----
  // A node of the player's heap with one reference, sharing source (which
  // may be null) for the range given; with text and an empty range the
  // text becomes the name (type 1) or the value. Null when no memory.
  static XMLNode* Create(DataPlayer* player, uint8_t type, XmlSourceText* source,
                         uint32_t offset, uint32_t length, const char* text);
  static XMLNode* CreateElement(DataPlayer* player, const char* name) {
    return Create(player, kElement, nullptr, 0, 0, name);
  }
  static XMLNode* CreateText(DataPlayer* player, const char* value) {
    return Create(player, kText, nullptr, 0, 0, value);
  }
  // A copy (deep: with copies of every descendant) without parent or tree,
  // one reference; null when no memory or the frame ran out of time.
  XMLNode* Clone(bool deep);
  // Makes child the last child (moving it from its parent, the root list
  // and its tree). True when it is a child here already. False, with
  // nothing changed, when child is this node or one of its ancestors (the
  // cycle would make every walk endless) or when no memory.
  bool AppendChild(XMLNode* child);
  // Puts child before reference (a child of this node); without reference
  // AppendChild. The same refusals.
  bool InsertBefore(XMLNode* child, XMLNode* reference);
  // Detaches child (back to the root list, out of the tree).
  void RemoveChild(XMLNode* child);
  void RemoveAllChildren();
  // Whether node is this node or lies below it.
  bool Contains(const XMLNode* node) const;
  // Whether making child a child here would close a cycle.
  bool WouldCycle(const XMLNode* child) const;

  // The name or value as bytes: valid until the node changes. False when
  // the node has none. A value still in the source is decoded on the first
  // read (only then and only once).
  bool NameView(const char** text, size_t* length) const;
  bool ValueView(const char** text, size_t* length);
  // Copies into out.
  bool GetName(StringBuffer* out) const;
  bool GetValue(StringBuffer* out);
  bool SetName(const char* text);
  bool SetValue(const char* text);
  // The name's parts around its first ':' (cached); null without a name.
  const char* GetPrefix();
  const char* GetLocalName();
  // The namespace of the node's prefix (cached), or null.
  const char* GetNamespaceURI();
  // Walks up through the ancestors' declarations; false when none.
  bool GetNamespaceForPrefix(const char* prefix, StringBuffer* out);
  bool GetPrefixForNamespace(const char* uri, StringBuffer* out);

  // The node's script object (made when create): kind 11 (10 for a
  // document), held by the node, listed in its tree. Null for SWF 6+
  // declaration nodes or when no memory.
  AsObject* GetScriptObject(bool create);
  // Gives the node a script object it does not have yet (the constructors'
  // object): held, native data, listed in the tree.
  bool AttachScriptObject(AsObject* object, uint8_t kind);
  AsObject* GetAttributesObject();
  AsObject* GetChildNodesArray();
  bool SetAttributesFromToken(const XmlToken& token);
  bool GetAttribute(const char* name, StringBuffer* out);
  void RebuildChildNodes();
  // The serialization of the node and its descendants, appended to out.
  bool ToString(StringBuffer* out);
  // Whether the collector may free the node: no script object, or one only
  // the XML structures refer to.
  bool IsCollectable() const;
  // Moves the subtree (its script objects with it) into tree (or none).
  void MoveToTree(XmlTree* target);
  // Drops the shared source (the last reference frees it).
  void ReleaseSource();

  // ---- The record ----
  int32_t referenceCount = 0;
  uint8_t nodeType;
  uint8_t textState = kNoText;
  uint8_t idRegistered = 0;
  uint8_t listedAsRoot = 0;  // in the registry's root list
  int32_t treeSlot = -1;     // where the tree lists scriptObject
  XMLNode* parent = nullptr;
  XMLNode* previousSibling = nullptr;
  XMLNode* nextSibling = nullptr;
  XMLNode* firstChild = nullptr;
  XmlTree* tree = nullptr;
  DataPlayer* player;
  AsObject* attributesObject = nullptr;  // held
  uint32_t sourceOffset = 0;
  uint32_t sourceLength = 0;
  StringBuffer* ownText = nullptr;
  StringBuffer* prefixCache = nullptr;
  StringBuffer* localNameCache = nullptr;
  StringBuffer* namespaceURICache = nullptr;
  AsObject* childNodesArray = nullptr;
  AsObject* scriptObject = nullptr;
  XMLNode** children = nullptr;
  int32_t childCount = 0;
  int32_t childCapacity = 0;
  XmlSourceText* source = nullptr;
  // Document properties.
  StringBuffer* contentType = nullptr;
  StringBuffer* xmlDecl = nullptr;
  StringBuffer* docTypeDecl = nullptr;
  uint8_t* loaded = nullptr;
  uint8_t ignoreWhite = kIgnoreWhiteUnset;
  uint8_t contentTypeDefault = 1;
  int8_t status = 0;
  // Scratch of the subtree walks: the next child to visit. Walks need no
  // memory and no recursion, so trees of any depth are safe.
  int32_t walkIndex = 0;

 private:
  // A text buffer of the player's heap holding a copy of text (empty for
  // null), or null when there is no memory.
  StringBuffer* NewText(const char* text) const;
  bool StoreText(StringBuffer** slot, const char* text);
  bool CopyMembers(AsObject* from);
  void DropAttributes();
};

// The node behind a script value: the native data of an XML object (kind
// 10) for the first, of an XML or XMLNode object (10 or 11) for the
// second; null for anything else.
XMLNode* ValueToXmlDocument(const AsValue* value);
XMLNode* ValueToXmlNode(const AsValue* value);
// The node a script object of kind 10 or 11 stands for, or null.
XMLNode* XmlNodeOfObject(const AsObject* object);

// Preorder walk of a subtree without recursion or memory: visit(node, true)
// on the way down, visit(node, false) on the way up. A visit answering
// false on the way down skips that node's children.
template <typename Visit>
void WalkXmlSubtree(XMLNode* root, Visit visit) {
  if (!root) return;
  root->walkIndex = 0;
  if (!visit(root, true)) root->walkIndex = root->childCount;
  XMLNode* node = root;
  for (;;) {
    if (node->children && node->walkIndex < node->childCount) {
      XMLNode* child = node->children[node->walkIndex++];
      if (!child || child->parent != node) continue;
      child->walkIndex = 0;
      if (!visit(child, true)) child->walkIndex = child->childCount;
      node = child;
      continue;
    }
    visit(node, false);
    // A visit may run script that moves nodes: a node cut loose ends the
    // walk rather than leading off the tree.
    if (node == root || !node->parent) return;
    node = node->parent;
  }
}

#endif  // PLAYER_DATA_XML_NODE_H_
