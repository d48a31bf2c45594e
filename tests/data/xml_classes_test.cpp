// The XML and XMLNode classes as movies use them: parsing with its status
// codes, walking and editing trees, serialization, namespaces, and the
// refusals that keep trees acyclic.
#include <gtest/gtest.h>

#include <string>

#include "tests/core/queued_request_fixture.h"

namespace {

using movietest::Strings;

// The tests hand a whole script to one movie and compare the complete list of traces, so a missing
// or extra trace fails as surely as a wrong one.
class XmlClasses : public movietest::QueuedRequestTest {
 protected:
  // The traces of a script run in a movie of the version.
  Strings Script(int version, const std::string& script) {
    Run(version, script);
    return Traces();
  }
};

TEST_F(XmlClasses, ParseStatusCodes) {
  struct Case {
    const char* text;
    const char* want;
  };
  // An end tag naming the parent of the open element gives -9, as in "<a><b></a>", but one naming
  // the grandparent gives -10, as in "<r><a><b></r>". The empty text comes last on purpose: it
  // must bring the status back to 0 after the -8 before it.
  const Case cases[] = {
      {"<a><b/></a>", "0"},      {"<a>", "-9"},           {"<a></a></a>", "-10"},
      {"<r><a><b></r>", "-10"},  {"<a><b></a>", "-9"},     {"<a></b>", "-10"},
      {"<a b=x/>", "-6"},        {"<![CDATA[x", "-2"},     {"<?xml x", "-3"},
      {"<!DOCTYPE x", "-4"},     {"<!-- x", "-5"},         {"<a t='1", "-8"},
      {"", "0"},
  };
  // One XML object parses the texts in turn, so each status has to replace the one left by the
  // previous parse.
  std::string script = "var x = new XML();";
  Strings want;
  for (const Case& c : cases) {
    // The text lands inside a double-quoted script string, so the cases may use single quotes but
    // no double ones.
    script += std::string("x.parseXML(\"") + c.text + "\"); trace(x.status);";
    want.push_back(c.want);
  }
  EXPECT_EQ(Script(7, script), want);
}

TEST_F(XmlClasses, AFailedParseKeepsWhatWasAppended) {
  // The stray "</c>" stops the parse with -10, but the element and the text read before it stay
  // under "a", and the open "a" is written out with its end tag.
  EXPECT_EQ(Script(7, "var x = new XML(\"<a><b/>text</c>\"); trace(x.status); trace(x.toString());"
                      "trace(x.firstChild.childNodes.length);"),
            (Strings{"-10", "<a><b />text</a>", "2"}));
}

// Shared by the next two tests, so that the differences in their expected traces come from the
// movie's version alone.
const char kDeclarations[] =
    "var x = new XML(\"<?xml version='1.0'?><!DOCTYPE r><!-- c --><r/>\");"
    "trace(x.xmlDecl); trace(x.docTypeDecl); trace(x.childNodes.length);"
    "trace(x.firstChild.nodeType); trace(x.lastChild.nodeName); trace(x.toString());"
    "trace(x.childNodes[0].nodeType); trace(typeof x.childNodes[1]);";

TEST_F(XmlClasses, DeclarationsLeadTheText) {
  // In version 6 the declarations are kept as text on the document and the comment leaves nothing
  // behind: "r" is the one child, and childNodes[1] is undefined.
  EXPECT_EQ(Script(6, kDeclarations), (Strings{"<?xml version='1.0'?>", "<!DOCTYPE r>", "1", "1",
                                               "r", "<?xml version='1.0'?><!DOCTYPE r><r />",
                                               "1", "undefined"}));
}

TEST_F(XmlClasses, Swf5DeclarationsAlsoMakeNodesOutOfTheChain) {
  // In version 5 childNodes has three entries, the two declarations and "r", while firstChild is
  // still the element. So childNodes[0] has type 4 although firstChild has type 1, and the text
  // still holds the declarations once.
  EXPECT_EQ(Script(5, kDeclarations), (Strings{"<?xml version='1.0'?>", "<!DOCTYPE r>", "3", "1",
                                               "r", "<?xml version='1.0'?><!DOCTYPE r><r />",
                                               "4", "object"}));
}

TEST_F(XmlClasses, IdsArePublishedOnTheDocument) {
  // The id becomes a member of the document that refers to the node's own object, not to a copy,
  // which the comparison proves.
  EXPECT_EQ(Script(7, "var x = new XML(\"<r><e id='k' v='1'/></r>\"); trace(x.k.attributes.v);"
                      "trace(x.k == x.firstChild.firstChild);"),
            (Strings{"1", "true"}));
}

TEST_F(XmlClasses, IgnoreWhiteModes) {
  // Set true, set false, unset (false, then the prototype's member).
  EXPECT_EQ(Script(7, "var t = new XML(); t.ignoreWhite = true; t.parseXML(\"<a>\\n <b/> x </a>\");"
                      "trace(t.firstChild.childNodes.length); trace(t.firstChild.lastChild.nodeValue);"
                      "var f = new XML(); f.ignoreWhite = false; f.parseXML(\"<a>\\n <b/> x </a>\");"
                      "trace(f.firstChild.childNodes.length);"
                      "var u = new XML(\"<a>\\n <b/></a>\"); trace(u.firstChild.childNodes.length);"
                      "XML.prototype.ignoreWhite = true; var p = new XML(\"<a>\\n <b/></a>\");"
                      "trace(p.firstChild.childNodes.length);"),
            (Strings{"2", " x ", "3", "2", "1"}));
}

TEST_F(XmlClasses, SerializationEscapesAndKeepsAttributeOrder) {
  // Parsed attributes come out last one first, "p" before "q", but those a script sets keep the
  // order of setting, "z" before "y". The character 160 is written as its two UTF-8 bytes instead
  // of going back to a numeric entity.
  EXPECT_EQ(Script(7, "var x = new XML(\"<a q='&quot;&lt;' p='1'>&lt;&amp;&gt;&apos;&#160;</a>\");"
                      "trace(x.toString());"
                      "var e = x.createElement(\"e\"); e.attributes.z = \"2\"; e.attributes.y = \"1\";"
                      "trace(e.toString());"),
            (Strings{"<a p=\"1\" q=\"&quot;&lt;\">&lt;&amp;&gt;&apos;\xC2\xA0</a>",
                     "<e z=\"2\" y=\"1\" />"}));
}

TEST_F(XmlClasses, ANamelessElementWritesOnlyItsChildren) {
  // With an empty name no tags are written, yet the text child is still escaped.
  EXPECT_EQ(Script(7, "var n = new XMLNode(1, \"\"); n.appendChild(new XMLNode(3, \"t<\"));"
                      "trace(n.toString());"),
            (Strings{"t&lt;"}));
}

TEST_F(XmlClasses, ValuesDecodeOnceOnFirstRead) {
  // Reading twice guards against decoding twice: "a&amp;amp;b" becomes "a&amp;b" and must not
  // shrink to "a&b" on the second read. Entities inside CDATA are decoded too.
  EXPECT_EQ(Script(7, "var x = new XML(\"<a>a&amp;amp;b</a><![CDATA[c&lt;]]>\");"
                      "var t = x.firstChild.firstChild; trace(t.nodeValue); trace(t.nodeValue);"
                      "trace(x.lastChild.nodeValue);"),
            (Strings{"a&amp;b", "a&amp;b", "c<"}));
}

TEST_F(XmlClasses, EditingWalksAndNamespaces) {
  // A declaration written "xmlns:" with nothing after the colon serves as the default namespace.
  // Its prefix is therefore the empty string, which differs from the null returned for an unknown
  // namespace or prefix.
  EXPECT_EQ(Script(7, "var x = new XML(\"<r xmlns:='urn:d' xmlns:p='urn:p'><p:a/><b/></r>\");"
                      "var a = x.firstChild.firstChild;"
                      "trace(a.prefix); trace(a.localName); trace(a.namespaceURI);"
                      "trace(a.nextSibling.getNamespaceForPrefix(\"\"));"
                      "trace(a.getPrefixForNamespace(\"urn:p\")); trace(a.getPrefixForNamespace(\"urn:d\"));"
                      "trace(a.getPrefixForNamespace(\"urn:none\")); trace(a.getNamespaceForPrefix(\"q\"));"
                      "trace(a.nextSibling.prefix); trace(a.nextSibling.localName);"),
            (Strings{"p", "a", "urn:p", "urn:d", "p", "", "null", "null", "", "b"}));
}

TEST_F(XmlClasses, TreeOperations) {
  // A null reference node makes insertBefore do nothing, so the count stays 3, whereas undefined
  // makes it append. The array "c" is fetched before those edits and must follow them, going from
  // 3 to 5. Removing the sole child at the end has to leave length 0 and a null firstChild.
  EXPECT_EQ(
      Script(7,
             "var x = new XML(\"<r><a/><b/><c/></r>\"); var r = x.firstChild;"
             "r.appendChild(r.firstChild.nextSibling); trace(r.toString());"  // own parent: unchanged
             "r.appendChild(r.lastChild); trace(r.toString());"
             "var c = r.childNodes; trace(c.length);"
             "var n = x.createElement(\"n\"); r.insertBefore(n, null); trace(r.childNodes.length);"
             "r.insertBefore(n, undefined); trace(r.lastChild.nodeName);"
             "r.insertBefore(x.createTextNode(\"t\"), r.firstChild); trace(r.toString());"
             "trace(c.length); trace(c[0].nodeValue);"
             "var o = new XML(\"<s><one/></s>\"); r.firstChild.removeNode();"
             "o.firstChild.firstChild.removeNode(); trace(o.firstChild.hasChildNodes());"
             "trace(o.firstChild.childNodes.length); trace(o.firstChild.firstChild);"),
      (Strings{"<r><a /><b /><c /></r>", "<r><a /><b /><c /></r>", "3", "3", "n",
               "<r>t<a /><b /><c /><n /></r>", "5", "t", "false", "0", "null"}));
}

TEST_F(XmlClasses, CyclesAreRefused) {
  // All four calls try to put "a" inside itself or its own descendants. A refused call must also
  // leave "a" where it was, so the parent is checked along with the text.
  EXPECT_EQ(Script(7, "var x = new XML(\"<a><b><c/></b></a>\"); var a = x.firstChild;"
                      "var c = a.firstChild.firstChild;"
                      "a.appendChild(a); c.appendChild(a); c.insertBefore(a, undefined);"
                      "a.firstChild.insertBefore(a, c);"
                      "trace(x.toString()); trace(a.parentNode == x);"),
            (Strings{"<a><b><c /></b></a>", "true"}));
}

TEST_F(XmlClasses, ConstructorsAndMethodArguments) {
  // With one argument the constructor sets up no node, so even toString is undefined. Called
  // without "new", it returns undefined.
  EXPECT_EQ(Script(7, "var n = new XMLNode(1); trace(n.nodeType); trace(n.toString());"
                      "var m = new XMLNode(1, \"a:b\"); trace(m.nodeType); trace(m.localName);"
                      "trace(m.prefix); trace(m.nodeName);"
                      "var t = new XMLNode(3, \"v\"); trace(t.nodeName); trace(t.nodeValue);"
                      "var f = XMLNode; trace(typeof f(1, \"x\"));"),
            (Strings{"undefined", "undefined", "1", "b", "a", "a:b", "null", "v", "undefined"}));
}

TEST_F(XmlClasses, AttributesAreCopiedWhenSet) {
  // The assignment copies the members, so later changes to "o" do not reach the node. Assigning a
  // number is ignored and the earlier attributes stay.
  EXPECT_EQ(Script(7, "var n = new XMLNode(1, \"e\"); var o = {k: \"1\"}; n.attributes = o;"
                      "o.k = \"2\"; o.j = \"3\"; trace(n.attributes.k); trace(n.attributes.j);"
                      "trace(n.attributes == o); n.attributes = 5; trace(n.attributes.k);"),
            (Strings{"1", "undefined", "false", "1"}));
}

TEST_F(XmlClasses, CloneNodeMakesAnIndependentCopy) {
  // A shallow clone keeps the attributes and drops the children. The deep clone is edited after it
  // was written once, and the original is written again to show that neither text nor attributes
  // are shared.
  EXPECT_EQ(Script(7, "var x = new XML(\"<a k='v'><b>t</b></a>\"); var a = x.firstChild;"
                      "var d = a.cloneNode(true); var s = a.cloneNode(false);"
                      "trace(d.toString()); trace(s.toString()); trace(d.parentNode);"
                      "d.firstChild.firstChild.nodeValue = \"u\"; d.attributes.k = \"w\";"
                      "trace(a.toString()); trace(d.toString());"),
            (Strings{"<a k=\"v\"><b>t</b></a>", "<a k=\"v\" />", "null", "<a k=\"v\"><b>t</b></a>",
                     "<a k=\"w\"><b>u</b></a>"}));
}

TEST_F(XmlClasses, NodeEditsAndCreatedElements) {
  // A value set by script is taken as plain text, so its "&" is escaped on writing. The created
  // element has no place in the tree until appendChild links it to its parent and its text
  // sibling.
  EXPECT_EQ(Script(6, "var x = new XML(\"<a>old</a>\"); x.firstChild.firstChild.nodeValue = \"n&ew\";"
                      "x.firstChild.nodeName = \"z\"; var e = x.createElement(\"e\");"
                      "x.firstChild.appendChild(e); trace(x.toString()); trace(e.parentNode.nodeName);"
                      "trace(x.firstChild.firstChild.nextSibling == e); trace(e.previousSibling.nodeType);"),
            (Strings{"<z>n&amp;ew<e /></z>", "z", "true", "3"}));
}

TEST_F(XmlClasses, LoadVarsIsAConstructorOfTheTable) {
  EXPECT_EQ(Script(7, "var l = new LoadVars(); trace(typeof l.load);"), (Strings{"function"}));
}

}  // namespace
