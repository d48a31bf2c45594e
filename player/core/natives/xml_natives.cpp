// Table 253 and the node accessors: the script face of the XML document
// model. A method called on an object without a native node does nothing;
// missing arguments and failures end the call with undefined. Nodes made
// here start in the registry's root list and join a tree when appended.
#include "player/core/natives/xml_natives.h"

#include <cstring>

#include "player/core/native_table_dispatchers.h"
#include "player/core/core_player.h"
#include "player/core/native_args.h"
#include "player/data/xml_document.h"
#include "player/data/xml_node.h"
#include "player/data/xml_node_lists.h"
#include "player/runtime/string_buffer.h"
#include "player/script/as_object.h"

namespace {

// These are the values of call->index that XMLNodeProc switches on, so they must stay in step with
// the table's numbering.
enum XmlMethod : int32_t {
  kNodeConstructor = 0,
  kCloneNode = 1,
  kRemoveNode = 2,
  kInsertBefore = 3,
  kAppendChild = 4,
  kHasChildNodes = 5,
  kToString = 6,
  kGetNamespaceForPrefix = 7,
  kGetPrefixForNamespace = 8,
  kXmlConstructor = 9,
  kCreateElement = 10,
  kCreateTextNode = 11,
  kParseXml = 12,
  kLoadVarsConstructor = 13,
};

// Each value is half of a call index: kNodeName is 5, so index 10 reads it and 11 writes it. The
// order must match kNodeAccessorNames.
enum NodeAccessor : int32_t {
  kAttributes = 0,
  kChildNodes,
  kFirstChild,
  kLastChild,
  kNextSibling,
  kNodeName,
  kNodeType,
  kNodeValue,
  kParentNode,
  kPreviousSibling,
  kPrefix,
  kLocalName,
  kNamespaceURI,
};

// Names are packed one after another, each ended by a zero byte; the literal's own terminator adds
// an empty name at the end. A name's position is its accessor number, so insert or move names only
// together with NodeAccessor.
constexpr char kNodeAccessorNames[] =
    "attributes\0childNodes\0firstChild\0lastChild\0nextSibling\0nodeName\0nodeType\0"
    "nodeValue\0parentNode\0previousSibling\0prefix\0localName\0namespaceURI\0";
constexpr char kDocumentAccessorNames[] =
    "contentType\0docTypeDecl\0ignoreWhite\0loaded\0status\0xmlDecl\0";

// The length is passed along, so the text need not be measured again. The string is made for the
// active SWF version, not the node's.
void ReturnBytes(const NativeArgs& c, const char* text, size_t n) {
  c.call->result.SetStringBytes(c.cells, {text, n}, c.player->GetActiveSwfVersion(),
                                c.player->PlatformCodePage());
}

// A null pointer answers null, while an empty text answers an empty string; scripts can tell the
// two apart.
void ReturnText(const NativeArgs& c, const char* text) {
  if (text) {
    ReturnBytes(c, text, strlen(text));
  } else {
    c.call->result.SetNull(c.cells);
  }
}

void ReturnObject(const NativeArgs& c, AsObject* object) {
  if (object) {
    c.call->result.SetObject(c.cells, object);
  } else {
    c.call->result.SetNull(c.cells);
  }
}

// A relative that does not exist, such as the parent of a root, reads as null and not as
// undefined.
void ReturnNode(const NativeArgs& c, XMLNode* node) {
  ReturnObject(c, node ? node->GetScriptObject(true) : nullptr);
}

// A node made by a method: listed as a root (the registry holds it), the
// script object its answer.
void ReturnNewNode(const NativeArgs& c, XMLNode* node) {
  if (!node) return;
  // The node must be listed before the Release below: the registry's hold is what keeps it alive
  // once the creating reference is gone.
  c.player->xml_registry().AddRoot(node);
  AsObject* object = node->GetScriptObject(true);
  node->Release();
  if (object) c.call->result.SetObject(c.cells, object);
}

// The argument as text, or false when it cannot be converted.
bool ArgText(const NativeArgs& c, int i, StringBuffer* out) {
  // The buffer is written only on success, so a failed conversion leaves its old contents.
  ScopedText text(c.player, c.player->ValueToString(c.Arg(i)));
  if (!text.get()) return false;
  out->Assign(text.get());
  return true;
}

void Construct(const NativeArgs& c, bool document) {
  AsObject* self = c.player->ObjectOfValue(&c.call->self);
  // Only a real construction proceeds. A plain function call, a movie clip, or an object that
  // already carries a node is left alone, so a second constructor call cannot replace the node.
  if (!c.call->constructing || !self || self->GetTimeline() || XmlNodeOfObject(self)) return;
  StringBuffer text(c.player->HeapAllocator(), 5);
  if (document) {
    XMLNode* made = XmlDocument::New(c.player, nullptr);
    if (!made || !AttachXmlDocument(self, made)) return;
    // Without text, or with an empty one, the new document simply stays empty.
    if (c.Given(0) && ArgText(c, 0, &text) && text.length() > 0) {
      XmlDocument::ParseXML(made, text.c_str(), c.player);
    }
    return;
  }
  // A plain node needs both a type and a text; with either missing the object is left without a
  // node, and later method calls on it do nothing.
  if (!c.Given(0) || !c.Given(1) || !ArgText(c, 1, &text)) return;
  const int32_t type = c.player->ValueToInt(c.Arg(0));
  // Only the low byte of the type is kept, so 257 creates the same type as 1.
  XMLNode* made = XMLNode::Create(c.player, static_cast<uint8_t>(type), nullptr, 0, 0,
                                  text.c_str());
  if (!made) return;
  c.player->xml_registry().AddRoot(made);
  AttachXmlNode(self, made);
  made->Release();
}

// The second argument has three special cases: left out or null does nothing, while an explicit
// undefined appends the child at the end. That is why argc is tested here and not Given, which
// treats undefined as missing.
void InsertBefore(const NativeArgs& c, XMLNode* node) {
  if (c.argc() < 2) return;
  const AsValue* reference = c.Arg(1);
  XMLNode* child = ValueToXmlNode(c.Arg(0));
  if (!child || reference->GetType() == AsValue::kTypeNull) return;
  if (reference->GetType() == AsValue::kTypeUndefined) {
    node->AppendChild(child);
    return;
  }
  // A reference that is no XML node leaves the tree unchanged.
  XMLNode* before = ValueToXmlNode(reference);
  if (before) node->InsertBefore(child, before);
}

void Serialize(const NativeArgs& c, XMLNode* node) {
  StringBuffer out(c.player->HeapAllocator(), 10);
  // The object decides the form: a document goes through the document serializer, any other node
  // through its own.
  if (ValueToXmlDocument(&c.call->self)) {
    XmlDocument::ToString(node, &out);
  } else {
    node->ToString(&out);
  }
  ReturnBytes(c, out.c_str(), out.length());
}

// A missing or unconvertible argument leaves undefined, but a lookup that finds nothing answers
// null.
void Namespace(const NativeArgs& c, XMLNode* node, bool by_prefix) {
  StringBuffer key(c.player->HeapAllocator(), 5);
  if (!c.Given(0) || !ArgText(c, 0, &key)) return;
  StringBuffer found(c.player->HeapAllocator(), 5);
  const bool ok = by_prefix ? node->GetNamespaceForPrefix(key.c_str(), &found)
                            : node->GetPrefixForNamespace(key.c_str(), &found);
  // An empty namespace is none; an empty prefix is the default one.
  if (!ok || (by_prefix && found.length() == 0)) {
    c.call->result.SetNull(c.cells);
    return;
  }
  ReturnBytes(c, found.c_str(), found.length());
}

// The create methods need a document only as the object they are called on; the new node is not
// linked to it. Parsing fills that document and sets no result.
void DocumentMethod(const NativeArgs& c) {
  XMLNode* document = ValueToXmlDocument(&c.call->self);
  if (!document || !c.Given(0)) return;
  StringBuffer text(c.player->HeapAllocator(), 5);
  if (!ArgText(c, 0, &text)) return;
  switch (c.call->index) {
    case kCreateElement: ReturnNewNode(c, XMLNode::CreateElement(c.player, text.c_str())); return;
    case kCreateTextNode: ReturnNewNode(c, XMLNode::CreateText(c.player, text.c_str())); return;
    case kParseXml: XmlDocument::ParseXML(document, text.c_str(), c.player); return;
    default: return;
  }
}

}  // namespace

bool AttachXmlDocument(AsObject* object, XMLNode* document) {
  // The accessors are registered only after the attach succeeds, so a refused object gains no
  // properties from this call.
  if (!object || !document || !document->AttachScriptObject(object, AsObject::kKindXml)) {
    return false;
  }
  RegisterXmlAccessors(object);
  return true;
}

bool AttachXmlNode(AsObject* object, XMLNode* node) {
  if (!object || !node || !node->AttachScriptObject(object, AsObject::kKindXmlNode)) return false;
  RegisterXmlNodeAccessors(object);
  return true;
}

bool RegisterXmlAccessors(AsObject* object) {
  return object && object->AddNativeAccessors(kDocumentAccessorNames, &XmlDocumentProc, 0, true);
}

bool RegisterXmlNodeAccessors(AsObject* object) {
  return object && object->AddNativeAccessors(kNodeAccessorNames, &XmlNodeAccessorProc, 0, true);
}

// Dispatch runs in two stages. Constructors come first because their object has no node yet, and
// document methods make their own stricter check. The remaining methods share one node lookup.
void XMLNodeProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  const NativeArgs c(call);
  switch (call->index) {
    case kNodeConstructor: Construct(c, false); return;
    case kXmlConstructor: Construct(c, true); return;
    case kLoadVarsConstructor: {
      AsObject* self = c.player->ObjectOfValue(&call->self);
      // LoadVars gets no node here, only its kind, and a movie clip is never relabelled.
      if (call->constructing && self && !self->GetTimeline()) {
        self->set_kind(AsObject::kKindLoadVars);
      }
      return;
    }
    case kCreateElement:
    case kCreateTextNode:
    case kParseXml: DocumentMethod(c); return;
    default: break;
  }
  XMLNode* node = ValueToXmlNode(&call->self);
  if (!node) return;
  switch (call->index) {
    case kCloneNode: {
      // Without an argument the clone is shallow.
      const bool deep = c.argc() > 0 && c.player->ValueToBoolean(c.Arg(0));
      ReturnNewNode(c, node->Clone(deep));
      return;
    }
    case kRemoveNode:
      // A node without a parent is already detached, so there is nothing to do.
      if (node->parent) node->parent->RemoveChild(node);
      return;
    case kInsertBefore: InsertBefore(c, node); return;
    case kAppendChild:
      if (c.argc() > 0) {
        if (XMLNode* child = ValueToXmlNode(c.Arg(0))) node->AppendChild(child);
      }
      return;
    case kHasChildNodes: call->result.SetBoolean(c.cells, node->HasChildNodes()); return;
    case kToString: Serialize(c, node); return;
    case kGetNamespaceForPrefix: Namespace(c, node, true); return;
    case kGetPrefixForNamespace: Namespace(c, node, false); return;
    default: return;
  }
}

// The low bit of the index picks the setter and the rest the property: 15 is 7 * 2 + 1, a write to
// nodeValue. Only attributes, nodeName and nodeValue can be written; other setters are accepted
// and ignored.
void XmlNodeAccessorProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  const NativeArgs c(call);
  XMLNode* node = ValueToXmlNode(&call->self);
  if (!node) return;
  const bool setter = (call->index & 1) != 0;
  const int32_t accessor = call->index / 2;
  if (setter) {
    if (!c.Given(0)) return;
    if (accessor == kAttributes) {
      // A value that is not an object leaves the current attributes in place.
      if (AsObject* given = c.Arg(0)->GetObject()) node->SetAttributes(given);
      return;
    }
    if (accessor != kNodeName && accessor != kNodeValue) return;
    StringBuffer text(c.player->HeapAllocator(), 5);
    if (!ArgText(c, 0, &text)) return;
    if (accessor == kNodeName) {
      node->SetName(text.c_str());
    } else {
      node->SetValue(text.c_str());
    }
    return;
  }
  const char* text = nullptr;
  size_t n = 0;
  switch (accessor) {
    case kAttributes: ReturnObject(c, node->GetAttributesObject()); return;
    case kChildNodes: ReturnObject(c, node->GetChildNodesArray()); return;
    case kFirstChild: ReturnNode(c, node->firstChild); return;
    case kLastChild: ReturnNode(c, node->LastChild()); return;
    case kNextSibling: ReturnNode(c, node->nextSibling); return;
    case kPreviousSibling: ReturnNode(c, node->previousSibling); return;
    case kParentNode: ReturnNode(c, node->parent); return;
    case kNodeType: call->result.SetInt(c.cells, node->nodeType); return;
    case kNodeName:
    case kNodeValue: {
      // The view gives a pointer and a length, so both go to ReturnBytes; a node without a name or
      // value answers null.
      const bool has = accessor == kNodeName ? node->NameView(&text, &n) : node->ValueView(&text, &n);
      if (has) {
        ReturnBytes(c, text, n);
      } else {
        call->result.SetNull(c.cells);
      }
      return;
    }
    case kPrefix: ReturnText(c, node->GetPrefix()); return;
    case kLocalName: ReturnText(c, node->GetLocalName()); return;
    case kNamespaceURI: ReturnText(c, node->GetNamespaceURI()); return;
    default: return;
  }
}

bool CorePlayer::BindXmlDocument(AsObject* object, XMLNode* document) {
  return AttachXmlDocument(object, document);
}

bool CorePlayer::AddXmlNodeAccessors(AsObject* object) { return RegisterXmlNodeAccessors(object); }
