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
#ifndef PLAYER_CORE_XML_NODE_H_
#define PLAYER_CORE_XML_NODE_H_

#include <cstddef>
#include <cstdint>

class AsObject;
class AsValue;
class CorePlayer;
class StringBuffer;
class XmlTree;
struct XmlSourceText;

class XMLNode {
 public:
  enum NodeType : uint8_t { kElement = 1, kText = 3, kDeclaration = 4, kDocType = 5 };
  enum TextState : uint8_t { kNoText = 0, kNameText = 1, kValueText = 2, kPlainValueText = 3 };
  enum IgnoreWhiteMode : uint8_t { kIgnoreWhiteOn = 0, kIgnoreWhiteOff = 1, kIgnoreWhiteUnset = 2 };

  // No links, no texts, no reference yet: the maker takes the first.
  XMLNode(CorePlayer* owner, uint8_t type);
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

  // ---- The record ----
  int32_t referenceCount = 0;
  uint8_t nodeType;
  uint8_t textState = kNoText;
  uint8_t idRegistered = 0;
  XMLNode* parent = nullptr;
  XMLNode* previousSibling = nullptr;
  XMLNode* nextSibling = nullptr;
  XMLNode* firstChild = nullptr;
  XmlTree* tree = nullptr;
  CorePlayer* player;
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

#endif  // PLAYER_CORE_XML_NODE_H_
