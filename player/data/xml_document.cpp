// Parsing and serialization of XML documents. The parser copies its input
// once into a shared source; nodes keep ranges of it. Parsing is a loop
// over tokens with the open element as its only state, and writing is a
// walk over the tree, so neither depends on the depth of the document.
#include "player/data/xml_document.h"

#include <cstring>
#include <new>

#include "player/data/data_player.h"
#include "player/data/xml_node.h"
#include "player/data/xml_node_lists.h"
#include "player/data/xml_tokenizer.h"
#include "player/runtime/allocator.h"
#include "player/runtime/port_services.h"
#include "player/runtime/string_buffer.h"
#include "player/script/as_name.h"
#include "player/script/as_object.h"
#include "player/script/scoped_text.h"

namespace {

constexpr int8_t kNoMemory = -7;

// A shared source holding a copy of text, one reference; null when no
// memory.
XmlSourceText* NewSource(DataPlayer* player, const char* text) {
  Allocator* heap = player->HeapAllocator();
  void* block = AllocatorNew(sizeof(XmlSourceText), heap, 1);
  if (!block) return nullptr;
  XmlSourceText* source = new (block) XmlSourceText;
  source->Init(player);
  const size_t n = strlen(text);
  // The extra byte holds the terminator, so an empty text still gets a one-byte buffer and a null
  // result means only that memory ran out.
  void* bytes = AllocatorNewArray(n + 1, heap, n + 1);
  if (!bytes) {
    delete source;
    return nullptr;
  }
  source->text = static_cast<char*>(bytes);
  memcpy(source->text, text, n + 1);
  source->length = n;
  // This reference belongs to ParseXML, which hands it to the document after a clean parse and
  // releases it after a failed one.
  source->AddRef();
  return source;
}

// Makes the buffer on first use and then appends, so a second XML declaration follows the first in
// the same buffer.
bool AppendText(StringBuffer** slot, DataPlayer* player, const char* text) {
  if (!*slot) {
    void* block = AllocatorNew(sizeof(StringBuffer), player->HeapAllocator(), 1);
    if (!block) return false;
    *slot = new (block) StringBuffer(player->HeapAllocator(), 5);
  }
  const size_t before = (*slot)->length();
  (*slot)->Append(text);
  // The append counts as done only if the length grew by the whole text: 7 bytes added to a buffer
  // of 10 must give 17.
  return (*slot)->length() == before + strlen(text);
}

bool IgnoreWhite(XMLNode* document, DataPlayer* player) {
  // A mode set natively ends the lookup. kIgnoreWhiteOn is 0, so the mode can't be tested as a
  // plain flag.
  if (document->ignoreWhite != XMLNode::kIgnoreWhiteUnset) {
    return document->ignoreWhite == XMLNode::kIgnoreWhiteOn;
  }
  AsObject* object = document->scriptObject;
  if (!object) return false;
  const AsValue* member = object->GetPropertyValue("ignoreWhite");
  // An undefined member on the object counts as not set, and the prototype is asked instead.
  if (!member || member->GetType() == AsValue::kTypeUndefined) {
    AsObject* prototype = object->GetPrototype(player->GetActiveSwfVersion());
    member = prototype ? prototype->GetPropertyValue("ignoreWhite") : nullptr;
  }
  return member && member->GetType() != AsValue::kTypeUndefined && player->ValueToBoolean(member);
}

bool NameIs(const XMLNode* node, const char* name) {
  const char* text = nullptr;
  size_t n = 0;
  // The name is a range with its own length. Comparing lengths first keeps memcmp inside both
  // texts and keeps "b" from matching "br". A null node matches nothing, which ParseXML relies on
  // when the open node has no parent.
  return node && node->NameView(&text, &n) && n == strlen(name) && memcmp(text, name, n) == 0;
}

// The document's script object gets a property named by the id that
// refers to the node's script object.
void Publish(XMLNode* document, XMLNode* node, const XmlToken& token, DataPlayer* player) {
  const char* id = token.GetAttribute("id");
  // The tests come before GetScriptObject(true), so a node without an id gets no script object
  // here.
  if (!id || !*id || !document->scriptObject) return;
  AsObject* object = node->GetScriptObject(true);
  if (!object) return;
  AsValue value = AsValue::Undefined();
  value.SetObject(player->ScriptAllocator(), object);
  document->scriptObject->SetPropertyByName(id, &value, 0, 0, true);
  node->idRegistered = 1;
}

// The node a token makes (an end tag's too), or null for a token that
// makes none (comments, declarations after SWF 5). *failed on no memory.
XMLNode* NodeOfToken(XMLNode* document, const XmlToken& token, XmlSourceText* source,
                     DataPlayer* player, bool* failed) {
  const int version = player->GetActiveSwfVersion();
  const uint32_t offset = static_cast<uint32_t>(token.source_offset);
  const uint32_t length = static_cast<uint32_t>(token.source_length);
  // Null has two meanings. A break with node still null reaches the end and sets *failed, while a
  // direct return of null leaves *failed alone and the token is merely skipped.
  XMLNode* node = nullptr;
  switch (token.kind) {
    case XmlToken::kXmlDeclaration:
      if (!AppendText(&document->xmlDecl, player, token.text)) break;
      // The text is kept on the document in each version, but only SWF 5 also gets a node for it.
      if (version != 5) return nullptr;
      node = XMLNode::Create(player, XMLNode::kDeclaration, nullptr, 0, 0, "");
      break;
    case XmlToken::kDoctype:
      // This replaces the stored text, so the last DOCTYPE wins, unlike XML declarations, which
      // add up.
      if (!document->SetDocTypeDecl(token.text)) break;
      if (version != 5) return nullptr;
      node = XMLNode::Create(player, XMLNode::kDocType, nullptr, 0, 0, "");
      break;
    case XmlToken::kTag:
      node = XMLNode::Create(player, XMLNode::kElement, source, offset, length, token.text);
      if (node && !node->SetAttributesFromToken(token)) {
        // Dropping the creation reference deletes the half-made node, and the null then reports
        // the failure.
        node->Release();
        node = nullptr;
      }
      break;
    case XmlToken::kText:
    case XmlToken::kCData:
      // CDATA becomes an ordinary text node, so it is written back escaped, without its CDATA
      // section.
      node = XMLNode::Create(player, XMLNode::kText, source, offset, length, "");
      break;
    default:
      return nullptr;
  }
  if (!node) *failed = true;
  return node;
}

}  // namespace

XMLNode* XmlDocument::New(DataPlayer* player, const char* text) {
  if (!player) return nullptr;
  XmlTree* tree = player->xml_registry().NewTree();
  if (!tree) return nullptr;
  // The document node is an element without a name, which is why serialization writes no tags
  // around its children.
  XMLNode* document = XMLNode::Create(player, XMLNode::kElement, nullptr, 0, 0, nullptr);
  if (!document) {
    player->xml_registry().trees().Remove(tree);
    return nullptr;
  }
  document->tree = tree;
  // The tree must take its reference before Release below, or the count would fall from 1 to 0 and
  // delete the document.
  tree->SetDocument(document);
  document->Release();  // the tree's reference keeps it
  // A failed parse shows only in the document's status; the document is returned either way.
  if (text && *text) ParseXML(document, text, player);
  return document;
}

void XmlDocument::ParseXML(XMLNode* document, const char* text, DataPlayer* player) {
  if (!document || !player) return;
  // A short text makes a large tree: the parse keeps within the heap's
  // room and stops as for no memory past it.
  OutsideParse room(player);
  // The parse loop runs only while status is 0, so an earlier outcome has to be cleared first.
  document->status = 0;
  delete document->ownText;
  document->ownText = nullptr;
  document->textState = XMLNode::kNoText;
  document->SetAttributes(nullptr);
  delete document->xmlDecl;
  document->xmlDecl = nullptr;
  delete document->docTypeDecl;
  document->docTypeDecl = nullptr;
  document->RemoveAllChildren();
  document->ReleaseSource();
  // The old content is already gone here, so a failed copy leaves an empty document.
  XmlSourceText* source = NewSource(player, text ? text : "");
  if (!source) {
    document->status = kNoMemory;
    return;
  }
  XmlTokenizer tokenizer(player->HeapAllocator());
  // The tokenizer reads the shared copy, not the caller's text, because the nodes keep token
  // offsets into that copy. The ignoreWhite choice is made once for the whole parse.
  tokenizer.SetInput(source->text, player->GetActiveSwfVersion(), player->UseCodepage(), false,
                     IgnoreWhite(document, player));
  XmlToken token;
  token.Init(player->HeapAllocator());
  // The innermost open element, or the document when none is open. For <a><b/></a> it goes from
  // the document to a, stays there for the empty b, and returns to the document at the end tag.
  XMLNode* current = document;
  while (document->status == 0) {
    if (!room.HasRoom()) {
      PortLog(kLogError, "XmlDocument::ParseXML() stops: the heap is down to its reserve\n");
      document->status = kNoMemory;
      break;
    }
    const int32_t read = tokenizer.NextToken(player, &token);
    if (read != XmlTokenizer::kTokenRead) {
      // The end of the input leaves status at 0; another result that is not a token becomes the
      // status and ends the parse.
      if (read != XmlTokenizer::kEnd) document->status = static_cast<int8_t>(read);
      break;
    }
    bool failed = false;
    XMLNode* node = NodeOfToken(document, token, source, player, &failed);
    if (failed) {
      document->status = kNoMemory;
      break;
    }
    if (!node) continue;
    Publish(document, node, token, player);
    if (token.kind == XmlToken::kTag && token.text[0] == '/') {
      const char* name = token.text + 1;
      // The document itself can't be closed by an end tag.
      if (current != document && NameIs(current, name)) {
        current = current->parent;
      } else {
        // There is no recovery from a mismatch. In <a><b></a> the open element is b and its parent
        // is a, giving -9; </c> at that point would give -10.
        document->status = NameIs(current->parent, name) ? kUnclosedElement : kUnmatchedEndTag;
      }
      node->Release();  // an end tag makes no node of the tree
      continue;
    }
    if (!current->AppendChild(node)) {
      document->status = kNoMemory;
    } else if (token.kind == XmlToken::kTag && !token.empty) {
      current = node;
    }
    // Drops the creation reference. An appended node lives on by its parent's reference, and one
    // that could not be appended is deleted.
    node->Release();
  }
  token.Clear();
  // Input such as <a> ends with a still open. An error found earlier keeps its own code.
  if (document->status == 0 && current != document) document->status = kUnclosedElement;
  if (document->status == 0) {
    document->source = source;  // the creation reference
  } else {
    source->Release();  // the nodes made keep theirs
  }
}

// ---- Serialization ----

namespace {

// Room for n more bytes, doubling: a buffer's own growth step is small,
// and a document's text grows by many appends.
void MakeRoom(StringBuffer* out, size_t n) {
  const size_t need = out->length() + n + 1;
  if (out->capacity() >= need) return;
  // With capacity 64 and length 60, adding 10 bytes needs 71 and reserves 128; adding 200 needs
  // 261, more than the double, and reserves 261.
  const size_t doubled = out->capacity() * 2;
  out->Reserve(doubled > need ? doubled : need);
}

void Put(StringBuffer* out, const char* text, size_t n) {
  MakeRoom(out, n);
  out->AppendN(text, n);
}

void Put(StringBuffer* out, const char* text) { Put(out, text, strlen(text)); }

}  // namespace

void EscapeXmlText(const char* text, size_t n, StringBuffer* out) {
  // Reserves for the plain text only; entities make the buffer grow further through Put.
  MakeRoom(out, n);
  size_t run = 0;  // plain bytes waiting to be appended
  for (size_t i = 0; i < n; ++i) {
    const char* entity = nullptr;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '"': entity = "&quot;"; break;
      case '\'': entity = "&apos;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      default: break;
    }
    if (!entity) continue;
    Put(out, text + run, i - run);
    Put(out, entity);
    // For a<b, the stop at index 1 writes "a" and "&lt;" and moves run to 2, and the call after
    // the loop writes "b".
    run = i + 1;
  }
  Put(out, text + run, n - run);
}

namespace {

void WriteAttributes(XMLNode* node, StringBuffer* out) {
  AsObject* attributes = node->attributesObject;
  DataPlayer* player = node->player;
  if (!attributes || !player) return;
  for (AsProperty* p = attributes->first_property(); p; p = p->next) {
    // The prototype link and hidden members live in the same property list and would otherwise
    // come out as attributes.
    if (p == attributes->GetProtoProperty() || (p->flags & kPropDontEnum) || !p->name) continue;
    ScopedText value(player, player->ValueToString(&p->value));
    Put(out, " ");
    Put(out, p->name->text());
    Put(out, "=\"");
    // A value that gives no text is still written, as an empty pair of quotes.
    if (value.get()) EscapeXmlText(value.get(), strlen(value.get()), out);
    Put(out, "\"");
  }
}

}  // namespace

bool XMLNode::ToString(StringBuffer* out) {
  if (!out) return false;
  WalkXmlSubtree(this, [out](XMLNode* node, bool down) {
    const char* text = nullptr;
    size_t n = 0;
    if (node->nodeType != kElement) {
      if (down && node->ValueView(&text, &n) && n > 0) EscapeXmlText(text, n, out);
      return down;
    }
    const bool named = node->NameView(&text, &n) && n > 0;
    if (!down) {
      // An element without children was already finished with " />" on the way down, so it gets no
      // end tag. An a holding an empty b comes out as <a><b /></a>.
      if (named && node->HasChildNodes()) {
        Put(out, "</");
        Put(out, text, n);
        Put(out, ">");
      }
      return true;
    }
    if (named) {
      Put(out, "<");
      Put(out, text, n);
    }
    // Must stay between the name and the closing bracket, since attributes belong inside the start
    // tag.
    WriteAttributes(node, out);
    if (named) Put(out, node->HasChildNodes() ? ">" : " />");
    return true;
  });
  return true;
}

bool XmlDocument::ToString(XMLNode* document, StringBuffer* out) {
  if (!document || !out) return false;
  // Both texts go out as stored, without escaping, because they are markup themselves.
  if (document->xmlDecl) Put(out, document->xmlDecl->c_str());
  if (document->docTypeDecl) Put(out, document->docTypeDecl->c_str());
  return document->ToString(out);
}
