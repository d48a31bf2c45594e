// XML documents as a whole: parsing a text into the children of a document
// node, and writing nodes and documents back as text with escaping.
//
// Status codes left in the document: 0 success, the tokenizer's -2 to -8,
// -7 also for the parser's own lack of memory, -9 an element not closed
// (or closed by its parent's end tag), -10 an end tag that closes nothing.
#ifndef PLAYER_DATA_XML_DOCUMENT_H_
#define PLAYER_DATA_XML_DOCUMENT_H_

#include <cstddef>
#include <cstdint>

class DataPlayer;
class StringBuffer;
class XMLNode;

class XmlDocument {
 public:
  static constexpr int8_t kUnclosedElement = -9;
  static constexpr int8_t kUnmatchedEndTag = -10;

  // A new document node in a new tree of the player's registry (the tree
  // holds it); a non-empty text is parsed at once. Null when no memory.
  static XMLNode* New(DataPlayer* player, const char* text);
  // Replaces the document's content by the parse of text; the outcome is
  // in its status. After a failure the tree keeps what was appended.
  static void ParseXML(XMLNode* document, const char* text, DataPlayer* player);
  // xmlDecl, docTypeDecl, then the document node's serialization.
  static bool ToString(XMLNode* document, StringBuffer* out);
};

// Appends n bytes of text with &, ", ', < and > written as entities (0xA0
// stays as it is).
void EscapeXmlText(const char* text, size_t n, StringBuffer* out);

#endif  // PLAYER_DATA_XML_DOCUMENT_H_
