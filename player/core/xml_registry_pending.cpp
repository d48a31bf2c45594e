// The XML registry's collection and clearing steps; the XML work builds
// them. Each answers as a registry without entries would; the work that builds it moves the body
// to its own file and removes it here.
#include "player/core/xml_node_lists.h"

bool XmlRegistry::CollectTrees(CorePlayer* /*player*/) { return true; }
bool XmlRegistry::CollectRoots(CorePlayer* /*player*/) { return true; }
void XmlRegistry::Clear() {}
