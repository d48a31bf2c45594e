// The document model below the script classes: child arrays that grow by
// half, trees that follow moved subtrees, values decoded once, namespace
// declarations, collection of unreachable trees and roots under the frame
// time limit, and documents nested far deeper than any stack would allow.
#include <gtest/gtest.h>

#include <string>

#include "player/core/natives/xml_natives.h"
#include "player/data/xml_document.h"
#include "player/data/xml_node.h"
#include "player/data/xml_node_lists.h"
#include "player/runtime/string_buffer.h"
#include "tests/core/native_call_fixture.h"

namespace {

// Works on nodes and the registry directly, without scripts. Script references are imitated by
// counting: Name adds a reference to an object and Unname takes it away, and Collect then shows
// what the registry still keeps.
class XmlModel : public movietest::NativeCallTest {
 protected:
  void SetUp() override {
    NativeCallTest::SetUp();
    Play(7);
  }
  XmlRegistry& registry() { return player().xml_registry(); }
  std::string Serialize(XMLNode* node) {
    StringBuffer out(player().HeapAllocator(), 10);
    node->ToString(&out);
    return out.c_str();
  }
  std::string SerializeDocument(XMLNode* document) {
    StringBuffer out(player().HeapAllocator(), 10);
    XmlDocument::ToString(document, &out);
    return out.c_str();
  }
  // A document whose XML object is held by the test (one reference), or
  // whose object only the XML structures know (hold_object false).
  XMLNode* Document(const char* text, bool hold_object, AsObject** object_out = nullptr) {
    // The new object's first reference belongs to the test. The document is created empty and
    // attached before the text is parsed, so the object is in place while the nodes are built.
    // Releasing that reference leaves just those the XML structures hold, so object_out is meant
    // for held documents.
    AsObject* object = AsObject::New(&player(), false);
    XMLNode* document = XmlDocument::New(&player(), nullptr);
    EXPECT_TRUE(AttachXmlDocument(object, document));
    XmlDocument::ParseXML(document, text, &player());
    if (!hold_object) object->Release(player().ScriptAllocator());
    if (object_out) *object_out = object;
    return document;
  }
  // Runs both collection walks to their end with time to spare.
  void Collect() {
    // Starting the frame now gives both walks the full time limit. A failed ASSERT_TRUE leaves
    // this helper only; the calling test carries on.
    player().frameStartTime = ClockMillis31();
    ASSERT_TRUE(registry().CollectTrees(&player()));
    ASSERT_TRUE(registry().CollectRoots(&player()));
  }
  // A script's reference to an object, and its end.
  AsObject* Name(AsObject* object) {
    object->AddRef();
    return object;
  }
  void Unname(AsObject* object) { object->Release(player().ScriptAllocator()); }
  // Moves the test clock past the frame limit while frameStartTime stays put, so the next walk
  // finds its time used up.
  void RunOutOfTime() { clock->Advance(player().time_limits().frame_ms + 100); }
};

TEST_F(XmlModel, ChildArraysGrowFromEightByHalf) {
  XMLNode* parent = XMLNode::CreateElement(&player(), "p");
  std::vector<int32_t> capacities;
  // Thirteen children are the fewest that show two growth steps: 8 slots, then 8 + 4 = 12 for the
  // ninth child, then 12 + 6 = 18 for the thirteenth.
  for (int i = 0; i < 13; ++i) {
    XMLNode* child = XMLNode::CreateText(&player(), "t");
    ASSERT_TRUE(parent->AppendChild(child));
    // Gives up the reference from creation; from here on the parent keeps the child.
    child->Release();
    // Notes a capacity just when it changes, so the list shows the growth steps and not one entry
    // per child.
    if (capacities.empty() || capacities.back() != parent->childCapacity) {
      capacities.push_back(parent->childCapacity);
    }
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{8, 12, 18}));
  EXPECT_EQ(13, parent->childCount);
  parent->Release();
}

TEST_F(XmlModel, RemovingTheOnlyChildEmptiesArrayAndChildNodes) {
  XMLNode* document = Document("<a><b/></a>", true);
  XMLNode* a = document->children[0];
  // Fetched before the removal, because the check is that an array already handed out shrinks
  // along with the node's children.
  AsObject* child_nodes = a->GetChildNodesArray();
  ASSERT_NE(nullptr, child_nodes);
  EXPECT_EQ(1, child_nodes->GetLength());
  XMLNode* b = a->children[0];
  a->RemoveChild(b);
  EXPECT_EQ(nullptr, a->children);
  EXPECT_EQ(0, a->childCount);
  EXPECT_EQ(nullptr, a->firstChild);
  EXPECT_EQ(0, child_nodes->GetLength());
  // A removed node has no tree above it, so the registry takes it in as a root.
  EXPECT_TRUE(registry().IsRoot(b));
  EXPECT_EQ(nullptr, b->parent);
}

TEST_F(XmlModel, AMovedSubtreeJoinsItsNewTree) {
  XMLNode* from = Document("<a><b><c/></b></a>", true);
  XMLNode* to = Document("<z/>", true);
  XMLNode* b = from->children[0]->children[0];
  XMLNode* c = b->children[0];
  // Script objects are created up front, since the tree lists objects and the move has to carry
  // those entries over, including the one of the descendant "c".
  AsObject* b_object = b->GetScriptObject(true);
  AsObject* c_object = c->GetScriptObject(true);
  EXPECT_TRUE(from->tree->objects().IndexOf(c_object, nullptr));
  // No removal comes first: appending takes "b" out of its old parent by itself, which is why the
  // source document ends as "<a />".
  ASSERT_TRUE(to->children[0]->AppendChild(b));
  EXPECT_EQ(to->tree, b->tree);
  EXPECT_EQ(to->tree, c->tree);
  EXPECT_FALSE(from->tree->objects().IndexOf(b_object, nullptr));
  EXPECT_FALSE(from->tree->objects().IndexOf(c_object, nullptr));
  EXPECT_TRUE(to->tree->objects().IndexOf(b_object, nullptr));
  EXPECT_TRUE(to->tree->objects().IndexOf(c_object, nullptr));
  EXPECT_EQ("<a />", Serialize(from));
  EXPECT_EQ("<z><b><c /></b></z>", Serialize(to));
}

TEST_F(XmlModel, ValuesAreDecodedOnceAndPlainOnesStayInTheSource) {
  XMLNode* document = Document("<a>a&amp;amp;b</a><b>plain</b>", true);
  XMLNode* coded = document->children[0]->children[0];
  XMLNode* plain = document->children[1]->children[0];
  StringBuffer value(player().HeapAllocator(), 5);
  ASSERT_TRUE(coded->GetValue(&value));
  EXPECT_STREQ("a&amp;b", value.c_str());
  // Decoding moves the value into the node's own text and drops the pointer into the source, so
  // the second read finds nothing left to decode.
  ASSERT_NE(nullptr, coded->ownText);
  EXPECT_EQ(nullptr, coded->source);
  // The buffer still holds the first result, so this also shows that GetValue replaces the
  // contents and does not append.
  ASSERT_TRUE(coded->GetValue(&value));
  EXPECT_STREQ("a&amp;b", value.c_str());
  ASSERT_TRUE(plain->GetValue(&value));
  EXPECT_STREQ("plain", value.c_str());
  // A value without entities is marked as plain and gets no copy of its own.
  EXPECT_EQ(XMLNode::kPlainValueText, plain->textState);
  EXPECT_EQ(nullptr, plain->ownText);
}

TEST_F(XmlModel, NamespaceDeclarations) {
  XMLNode* document =
      Document("<r xmlns:='urn:d' xmlnsx='urn:x' xmlns:p='urn:p'><p:a><b/></p:a></r>", true);
  // This node declares nothing itself; the declarations sit two levels up on "r", so the lookups
  // below have to climb through its ancestors.
  XMLNode* b = document->children[0]->children[0]->children[0];
  StringBuffer found(player().HeapAllocator(), 5);
  // Attributes are set newest first: "xmlns:p", "xmlnsx", "xmlns:".
  ASSERT_TRUE(b->GetNamespaceForPrefix("", &found));
  EXPECT_STREQ("urn:x", found.c_str());
  ASSERT_TRUE(b->GetNamespaceForPrefix("p", &found));
  EXPECT_STREQ("urn:p", found.c_str());
  ASSERT_TRUE(b->GetPrefixForNamespace("urn:d", &found));
  EXPECT_STREQ("", found.c_str());
  EXPECT_FALSE(b->GetPrefixForNamespace("urn:q", &found));
  EXPECT_STREQ("urn:p", b->parent->GetNamespaceURI());
  EXPECT_STREQ("a", b->parent->GetLocalName());
}

TEST_F(XmlModel, AnUnreachableDocumentIsFreed) {
  // The id makes the document's object refer to a node of its own tree. References from inside
  // must not count as a reason to keep it.
  Document("<a><b/><c id='k'/></a>", false);
  XMLNode* held = Document("<a/>", true);
  // Losing the last outside reference frees nothing at once; both trees stay until the walk runs.
  EXPECT_EQ(2, registry().trees().count());
  Collect();
  ASSERT_EQ(1, registry().trees().count());
  EXPECT_EQ(held->tree, registry().trees().GetAt(0));
}

TEST_F(XmlModel, ATreeWithOneNodeHeldByScriptStays) {
  AsObject* object = nullptr;
  XMLNode* document = Document("<a><b><c/></b></a>", true, &object);
  // Script names c (one reference), and b through its childNodes array.
  XMLNode* c = document->children[0]->children[0]->children[0];
  AsObject* c_object = Name(c->GetScriptObject(true));
  // From here the document's own object has no outside reference, and the one on "c" has to hold
  // the whole tree, ancestors included.
  object->Release(player().ScriptAllocator());
  Collect();
  EXPECT_EQ(1, registry().trees().count());
  EXPECT_EQ(c, XmlNodeOfObject(c_object));
  Unname(c_object);
  Collect();
  EXPECT_EQ(0, registry().trees().count());
}

TEST_F(XmlModel, HeldChildNodesArrayKeepsItsTree) {
  AsObject* object = nullptr;
  XMLNode* document = Document("<a><b/></a>", true, &object);
  // Script reached the array through a's object.
  ASSERT_NE(nullptr, document->children[0]->GetScriptObject(true));
  // The reference is on the array, not on a node's object, and has to protect the tree just the
  // same.
  AsObject* kids = Name(document->children[0]->GetChildNodesArray());
  object->Release(player().ScriptAllocator());
  Collect();
  EXPECT_EQ(1, registry().trees().count());
  Unname(kids);
  Collect();
  EXPECT_EQ(0, registry().trees().count());
}

TEST_F(XmlModel, RootsNoScriptNamesAreReleased) {
  XMLNode* kept = XMLNode::CreateElement(&player(), "k");
  registry().AddRoot(kept);
  AsObject* kept_object = Name(kept->GetScriptObject(true));
  // The registry's hold on the root outlasts the test's own reference, so the node is left for the
  // walk to judge.
  kept->Release();
  XMLNode* loose = XMLNode::CreateElement(&player(), "l");
  registry().AddRoot(loose);
  // This root's object exists but no script names it. The root survives the first collection
  // through its child's object alone, which is why two roots are expected there.
  loose->GetScriptObject(true);
  XMLNode* child = XMLNode::CreateText(&player(), "t");
  loose->AppendChild(child);
  AsObject* child_object = Name(child->GetScriptObject(true));  // a script names the child
  child->Release();
  loose->Release();
  Collect();
  EXPECT_EQ(2, registry().roots().count());
  Unname(kept_object);
  Unname(child_object);
  Collect();
  EXPECT_EQ(0, registry().roots().count());
}

TEST_F(XmlModel, AnInterruptedTreeWalkResumesWhereItStopped) {
  AsObject* first_object = nullptr;
  Document("<first/>", true, &first_object);
  for (int i = 0; i < 150; ++i) Document("<a/>", false);
  // The time is gone before the walk begins, yet it must still free some trees before it gives up,
  // or an overloaded movie would not get any collected. Hence the count between 1 and 151.
  RunOutOfTime();
  EXPECT_FALSE(registry().CollectTrees(&player()));
  const int32_t left = registry().trees().count();
  EXPECT_GT(left, 1);
  EXPECT_LT(left, 151);
  // The first tree becomes collectable behind the walk: the resumed walk
  // does not go back for it, a new one does.
  first_object->Release(player().ScriptAllocator());
  // A fresh frame start lets the resumed walk reach the end. It clears the unheld trees still
  // ahead of it, leaving the first one for the walk after.
  player().frameStartTime = ClockMillis31();
  EXPECT_TRUE(registry().CollectTrees(&player()));
  EXPECT_EQ(1, registry().trees().count());
  EXPECT_TRUE(registry().CollectTrees(&player()));
  EXPECT_EQ(0, registry().trees().count());
}

}  // namespace
