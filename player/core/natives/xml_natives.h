// The script face of the XML document model: table 253 (XMLNode and XML
// constructors and methods, LoadVars' constructor) is XMLNodeProc in
// native_table_dispatchers.h; this is the accessor dispatcher of node properties and the
// calls other parts use to rebuild XML values.
#ifndef PLAYER_CORE_XML_NATIVES_H_
#define PLAYER_CORE_XML_NATIVES_H_

#include "player/script/as_native_call.h"

class AsObject;
class XMLNode;

// attributes, childNodes, firstChild, lastChild, nextSibling, nodeName,
// nodeType, nodeValue, parentNode, previousSibling, prefix, localName,
// namespaceURI: getter 2k, setter 2k + 1.
void XmlNodeAccessorProc(AsNativeCall* call);

// Store a node in a script object as an XML document (kind 10) or node
// (kind 11); false when the object has one or no memory.
bool AttachXmlDocument(AsObject* object, XMLNode* document);
bool AttachXmlNode(AsObject* object, XMLNode* node);
// The document accessors (contentType, docTypeDecl, ignoreWhite, loaded,
// status, xmlDecl) and the node accessors, bound on the object's prototype
// once.
bool RegisterXmlAccessors(AsObject* object);
bool RegisterXmlNodeAccessors(AsObject* object);

#endif  // PLAYER_CORE_XML_NATIVES_H_
