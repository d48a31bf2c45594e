// The pieces under the XML document model: pointer lists that grow by 100
// and keep what they hold when growth fails, the registry's root list
// (one entry and one reference per node), node counting, the sibling chain
// rebuilt from the child array (SWF 5 leaves declarations out of it), the
// node setters, and the six document accessors on XML objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/core/native_table_dispatchers.h"
#include "player/data/xml_node.h"
#include "player/data/xml_node_lists.h"
#include "player/runtime/string_buffer.h"
#include "tests/core/native_call_fixture.h"
#include "tests/support/test_allocator.h"

namespace {

using movietest::NativeCallTest;

// A node that counts its deletions.
int g_deleted = 0;
// The destructor is the only place that raises g_deleted, so a test can tell a node that was
// deleted from one that merely lost a reference. Tests that count set it to 0 first, as it is
// shared by the whole program.
class CountedNode : public XMLNode {
 public:
  CountedNode(CorePlayer* player, uint8_t type) : XMLNode(player, type) {}
  ~CountedNode() override { ++g_deleted; }
};

// Returns the node with one reference, which the caller must release. A bare node starts at zero,
// so without the AddRef the first reference taken and dropped by a list or tree would delete it
// under the test.
XMLNode* NewNode(CorePlayer* player, uint8_t type) {
  XMLNode* node = new CountedNode(player, type);
  node->AddRef();
  return node;
}

TEST(XmlPtrArray, GrowsByAHundred) {
  TestAllocator heap;
  XmlPtrArray list;
  // The list does not own its items here, so the addresses of plain ints can stand in for objects:
  // they are compared and moved but never deleted.
  list.Init(nullptr, XmlPtrArray::kObjects, false, &heap);
  std::vector<int> items(201);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(list.Append(&items[i]));
  EXPECT_EQ(100, list.capacity());
  // The first hundred items fill the storage exactly, and the next one makes it grow from 100 to
  // 200. After it the count is 101, so index 100 is the last valid one.
  ASSERT_TRUE(list.Append(&items[100]));
  EXPECT_EQ(200, list.capacity());
  EXPECT_EQ(101, list.count());
  EXPECT_EQ(&items[100], list.GetAt(100));
  EXPECT_EQ(nullptr, list.GetAt(101));
  EXPECT_EQ(nullptr, list.GetAt(-1));
  // A null item is refused, so a null from GetAt can only mean an index out of range.
  EXPECT_FALSE(list.Append(nullptr));
  int32_t index = -1;
  EXPECT_TRUE(list.IndexOf(&items[57], &index));
  EXPECT_EQ(57, index);
  // The vector has 201 elements but only the first 101 were appended, so this one is a real
  // address that is not in the list.
  EXPECT_FALSE(list.IndexOf(&items[200], &index));
  EXPECT_FALSE(list.IndexOf(nullptr, &index));
  // Removing the first item moves the rest down by one: the old index 1 is now at 0 and the old
  // index 100 at 99.
  list.Remove(&items[0]);
  EXPECT_EQ(100, list.count());
  EXPECT_EQ(&items[1], list.GetAt(0));
  EXPECT_EQ(&items[100], list.GetAt(99));
  list.RemoveAt(100);  // out of range: nothing
  EXPECT_EQ(100, list.count());
  list.Clear();
  // Clear gives the storage back as well as the items, so the allocator has no live block left.
  EXPECT_EQ(0, heap.live);
}

TEST(XmlPtrArray, AFailedGrowthKeepsTheList) {
  TestAllocator heap;
  XmlPtrArray list;
  list.Init(nullptr, XmlPtrArray::kObjects, false, &heap);
  std::vector<int> items(101);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(list.Append(&items[i]));
  // Makes the next allocation fail. The list is full at 100, so the Append below must ask for
  // storage and cannot get it.
  heap.fail_next = true;
  EXPECT_FALSE(list.Append(&items[100]));
  // Every earlier item is still there; only the new one was refused.
  EXPECT_EQ(100, list.count());
  EXPECT_EQ(100, list.capacity());
  EXPECT_EQ(&items[99], list.GetAt(99));
  // The failure was for one allocation only. The same item goes in now, which shows that the
  // refused attempt left the list fit for use.
  EXPECT_TRUE(list.Append(&items[100]));
  EXPECT_EQ(101, list.count());
}

TEST(XmlPtrArray, AnOwningListDeletesWhatItRemoves) {
  TestAllocator heap;
  g_deleted = 0;
  XmlPtrArray list;
  list.Init(nullptr, XmlPtrArray::kNodes, true, &heap);
  // These nodes are made without a reference because the list itself is their owner and deletes
  // them.
  for (int i = 0; i < 3; ++i) list.Append(new CountedNode(nullptr, XMLNode::kElement));
  // Takes out the middle node and deletes it at once, so the count is 1. Clear then deletes the
  // other two, for 3 in all.
  list.RemoveAt(1);
  EXPECT_EQ(1, g_deleted);
  list.Clear();
  EXPECT_EQ(3, g_deleted);
}

TEST(XmlRegistry, ARootAddedTwiceIsListedOnceWithOneReference) {
  TestAllocator heap;
  g_deleted = 0;
  {
    // The registry lives in an inner block so that its destructor runs before the last two checks,
    // which look at what it released.
    XmlRegistry registry(nullptr, &heap);
    XMLNode* parent = NewNode(nullptr, XMLNode::kElement);
    XMLNode* node = NewNode(nullptr, XMLNode::kElement);
    node->parent = parent;
    // A root the list cannot take (no storage can be had) keeps its count
    // and its parent.
    heap.fail_next = true;
    // The list has no storage yet, so the very first root needs an allocation. When that fails,
    // the node must be untouched: still one reference, still its old parent.
    EXPECT_FALSE(registry.AddRoot(node));
    EXPECT_EQ(1, node->referenceCount);
    EXPECT_EQ(parent, node->parent);
    EXPECT_TRUE(registry.AddRoot(node));
    // The second call reports success but adds nothing. The count of 2 is the test's own reference
    // and one from the registry; a second one from the registry would never be dropped by a single
    // RemoveRoot.
    EXPECT_TRUE(registry.AddRoot(node));
    EXPECT_EQ(1, registry.roots().count());
    EXPECT_EQ(2, node->referenceCount);
    // A node that becomes a root is cut off from its parent, but only once the list has really
    // taken it.
    EXPECT_EQ(nullptr, node->parent);
    // A null root is accepted without an entry, unlike a null item given to the pointer list
    // itself.
    EXPECT_TRUE(registry.AddRoot(nullptr));
    EXPECT_EQ(1, registry.roots().count());
    node->Release();  // the registry's reference keeps it
    EXPECT_EQ(0, g_deleted);
    // The test's reference is already gone, so the registry held the last one and removing the
    // root deletes the node.
    registry.RemoveRoot(node);
    EXPECT_EQ(1, g_deleted);
    EXPECT_EQ(0, registry.roots().count());
    // This root is left in the registry on purpose. After the Release below only the registry
    // holds it, so the end of the block must bring g_deleted to 2.
    EXPECT_TRUE(registry.AddRoot(parent));
    parent->Release();
  }
  EXPECT_EQ(2, g_deleted);  // the registry released its last root
  EXPECT_EQ(0, heap.live);
}

TEST(XmlRegistry, TreesHoldTheirDocumentUntilRemoved) {
  TestAllocator heap;
  g_deleted = 0;
  XmlRegistry registry(nullptr, &heap);
  XmlTree* tree = registry.NewTree();
  ASSERT_NE(nullptr, tree);
  EXPECT_EQ(nullptr, tree->document());
  XMLNode* document = NewNode(nullptr, XMLNode::kElement);
  // The tree takes a reference of its own beside the test's, which makes 2.
  tree->SetDocument(document);
  EXPECT_EQ(2, document->referenceCount);
  tree->SetDocument(document);  // the same again: still one reference
  EXPECT_EQ(2, document->referenceCount);
  // From here only the tree keeps the document alive.
  document->Release();
  EXPECT_EQ(1, registry.trees().count());
  // Taking the tree out of the list deletes the tree, and that drops the last reference to its
  // document, so one deletion is counted.
  registry.trees().Remove(tree);
  EXPECT_EQ(1, g_deleted);
  heap.fail_next = true;
  // A tree that cannot be made must leave no entry behind, so the list is still empty afterwards.
  EXPECT_EQ(nullptr, registry.NewTree());
  EXPECT_EQ(0, registry.trees().count());
}

TEST(XmlSourceText, StartsEmptyAndCounts) {
  XmlSourceText source;
  source.Init(nullptr);
  EXPECT_EQ(nullptr, source.text);
  // The count starts at zero and not at one, so whoever holds the text has to add a reference
  // first.
  EXPECT_EQ(0, source.referenceCount);
  source.AddRef();
  EXPECT_EQ(1, source.referenceCount);
}

class XmlNodes : public NativeCallTest {
 protected:
  // A parent with children of the given types, linked in order.
  XMLNode* Family(const std::vector<uint8_t>& types) {
    XMLNode* parent = NewNode(&player(), XMLNode::kElement);
    parent->children = new XMLNode*[types.size()];
    // childCount covers all the slots from the start, although they hold no pointers yet. They
    // must all be filled before anything walks the array.
    parent->childCapacity = parent->childCount = static_cast<int32_t>(types.size());
    for (size_t i = 0; i < types.size(); ++i) {
      parent->children[i] = NewNode(&player(), types[i]);
      parent->children[i]->parent = parent;
    }
    // Linking is a second pass, because a child's neighbours in the array must exist before its
    // sibling links can be set.
    for (int32_t i = 0; i < parent->childCount; ++i) parent->RelinkChild(i);
    return parent;
  }
  // The chain from the first child, as indexes into the array.
  std::vector<int> Chain(const XMLNode* parent) {
    std::vector<int> out;
    // The limit of ten ends the walk should the links ever form a ring, so a broken chain fails
    // the comparison and does not hang the test.
    for (const XMLNode* n = parent->firstChild; n && out.size() < 10; n = n->nextSibling) {
      for (int i = 0; i < parent->childCount; ++i) {
        if (parent->children[i] == n) out.push_back(i);
      }
    }
    return out;
  }
};

TEST_F(XmlNodes, Swf5LeavesDeclarationsOutOfTheChain) {
  Play(5);
  g_deleted = 0;
  XMLNode* parent = Family({XMLNode::kDeclaration, XMLNode::kElement, XMLNode::kDocType,
                            XMLNode::kText, XMLNode::kDeclaration});
  // Of the five children only the element at 1 and the text at 3 are linked. The two declarations
  // and the document type stay in the array but out of the chain.
  EXPECT_EQ((std::vector<int>{1, 3}), Chain(parent));
  EXPECT_EQ(parent->children[3], parent->children[1]->nextSibling);
  EXPECT_EQ(parent->children[1], parent->children[3]->previousSibling);
  EXPECT_EQ(nullptr, parent->children[1]->previousSibling);
  for (int i : {0, 2, 4}) {
    EXPECT_EQ(nullptr, parent->children[i]->nextSibling) << i;
    EXPECT_EQ(nullptr, parent->children[i]->previousSibling) << i;
  }
  // LastChild follows the chain and not the array: it gives index 3, although a declaration sits
  // at index 4.
  EXPECT_EQ(parent->children[3], parent->LastChild());
  EXPECT_EQ(5, parent->GetSwfVersion());
  parent->Release();
  // Five children and the parent make six. The children left out of the chain are deleted too, so
  // the release goes by the array.
  EXPECT_EQ(6, g_deleted);  // the parent took its children with it
}

// The same kinds of node that SWF 5 skips are linked here, so chain and array agree.
TEST_F(XmlNodes, Swf6LinksEveryChild) {
  Play(6);
  XMLNode* parent = Family({XMLNode::kDeclaration, XMLNode::kElement, XMLNode::kDocType});
  EXPECT_EQ((std::vector<int>{0, 1, 2}), Chain(parent));
  EXPECT_EQ(parent->children[1], parent->children[2]->previousSibling);
  EXPECT_TRUE(parent->HasChildNodes());
  parent->RelinkChild(3);  // past the end: nothing
  parent->RelinkChild(-1);
  EXPECT_EQ((std::vector<int>{0, 1, 2}), Chain(parent));
  parent->Release();
  XMLNode* lone = NewNode(&player(), XMLNode::kElement);
  EXPECT_FALSE(lone->HasChildNodes());
  EXPECT_EQ(nullptr, lone->LastChild());
  lone->Release();
}

TEST_F(XmlNodes, SettersKeepTheirOwnCopies) {
  Play(7);
  XMLNode* node = NewNode(&player(), XMLNode::kElement);
  // The setting has three states. Unset is kept apart from off, so a node can tell that nothing
  // was ever chosen.
  EXPECT_EQ(XMLNode::kIgnoreWhiteUnset, node->ignoreWhite);
  node->SetIgnoreWhite(true);
  EXPECT_EQ(XMLNode::kIgnoreWhiteOn, node->ignoreWhite);
  node->SetIgnoreWhite(false);
  EXPECT_EQ(XMLNode::kIgnoreWhiteOff, node->ignoreWhite);
  std::string type = "text/xml";
  ASSERT_TRUE(node->SetContentType(type.c_str()));
  // Changes the caller's buffer after the call. The node must still read "text/xml", which it
  // could not if it had kept the pointer.
  type[0] = 'X';
  EXPECT_STREQ("text/xml", node->contentType->c_str());
  EXPECT_EQ(0, node->contentTypeDefault);
  node->SetNamespaceText("urn:a");
  EXPECT_STREQ("urn:a", node->namespaceURICache->c_str());
  node->SetNamespaceText("urn:b");
  EXPECT_STREQ("urn:b", node->namespaceURICache->c_str());

  // Attributes: the members of the given object in order, copied.
  AsObject* given = AsObject::New(&player(), false);
  given->SetStringProperty("a", "1", 0);
  given->SetStringProperty("b", "2", 0);
  ASSERT_TRUE(node->SetAttributes(given));
  // The given object changes after it was handed over, and the node must still answer "1" from its
  // own copy.
  given->SetStringProperty("a", "changed", 0);
  ASSERT_NE(nullptr, node->attributesObject);
  EXPECT_EQ("1", Text(*node->attributesObject->GetPropertyValue("a")));
  EXPECT_EQ("2", Text(*node->attributesObject->GetPropertyValue("b")));
  XMLNode* other = NewNode(&player(), XMLNode::kElement);
  ASSERT_TRUE(other->CopyAttributes(node));
  // Both nodes have the same attributes but separate objects, so a later change to one cannot show
  // up in the other.
  EXPECT_NE(node->attributesObject, other->attributesObject);
  EXPECT_EQ("2", Text(*other->attributesObject->GetPropertyValue("b")));
  // A null object clears the attributes and still counts as success.
  ASSERT_TRUE(node->SetAttributes(nullptr));
  EXPECT_EQ(nullptr, node->attributesObject);
  given->Release(player().ScriptAllocator());
  other->Release();
  node->Release();
}

// Runs the document accessors through their native dispatcher, as a script's property access
// would. NewDocument sets the movie version and leaves the node in document_, and Get and Set then
// work on the returned object by accessor number.
class XmlDocuments : public NativeCallTest {
 protected:
  void TearDown() override {
    // The node was made with the fixture's player, so its reference is dropped before the base
    // class takes the fixture down.
    if (document_) document_->Release();
    document_ = nullptr;
    NativeCallTest::TearDown();
  }
  // An XML object of kind 10 over a fresh document node, whose prototype
  // holds contentType "text/proto" and ignoreWhite true.
  AsValue NewDocument(int version) {
    Play(version);
    document_ = NewNode(&player(), XMLNode::kElement);
    AsObject* proto = AsObject::New(&player(), false);
    proto->SetStringProperty("contentType", "text/proto", 0);
    proto->SetBooleanProperty("ignoreWhite", true, 0, 0);
    AsObject* object = AsObject::New(&player(), false);
    AsValue proto_value = Obj(proto);
    proto->Release(player().ScriptAllocator());
    object->SetPrototype(&proto_value, 0);
    // The object carries the node as a bare number. The test's reference in document_ keeps the
    // node alive while scripts use it.
    object->SetNativeData(reinterpret_cast<uintptr_t>(document_));
    // The kind is what marks the object as an XML document: another kind over the same node is
    // refused by the accessors.
    object->set_kind(AsObject::kKindXml);
    AsValue v = Obj(object);
    object->Release(player().ScriptAllocator());
    return v;
  }
  AsValue Get(const AsValue& doc, int32_t accessor) {
    // Each accessor has two method numbers, the even one to read and the odd one to write. kStatus
    // is 4, so it is read through 8 and written through 9.
    return Call(XmlDocumentProc, 2 * accessor, doc, {});
  }
  void Set(const AsValue& doc, int32_t accessor, const AsValue& value) {
    Call(XmlDocumentProc, 2 * accessor + 1, doc, {value});
  }
  // The order matters: a name's position here is the accessor number the dispatcher gets.
  enum { kContentType, kDocTypeDecl, kIgnoreWhite, kLoaded, kStatus, kXmlDecl };
  XMLNode* document_ = nullptr;
};

TEST_F(XmlDocuments, PropertiesStayUnsetUntilSet) {
  const AsValue doc = NewDocument(7);
  // Only these three start undefined. Content type and ignoreWhite come from the prototype and
  // status starts at 0, so they are checked apart.
  for (int a : {kDocTypeDecl, kLoaded, kXmlDecl}) {
    SCOPED_TRACE(a);
    EXPECT_TRUE(IsUndefined(Get(doc, a)));
    Set(doc, a, AsValue::Undefined());  // undefined sets nothing
    EXPECT_TRUE(IsUndefined(Get(doc, a)));
    Call(XmlDocumentProc, 2 * a + 1, doc, {});  // nor does no argument
    EXPECT_TRUE(IsUndefined(Get(doc, a)));
  }
  EXPECT_EQ("text/proto", Text(Get(doc, kContentType)));
  EXPECT_EQ("true", Text(Get(doc, kIgnoreWhite)));  // from the prototype
  EXPECT_EQ("0", Text(Get(doc, kStatus)));

  Set(doc, kDocTypeDecl, Str("<!DOCTYPE a>"));
  Set(doc, kXmlDecl, Str("<?xml version=\"1.0\"?>"));
  Set(doc, kLoaded, Int(1));
  Set(doc, kContentType, Str("text/xml"));
  // A value set on the document wins over the prototype, which still says true. The number 0 also
  // comes back as a boolean.
  Set(doc, kIgnoreWhite, Int(0));
  EXPECT_EQ("<!DOCTYPE a>", Text(Get(doc, kDocTypeDecl)));
  EXPECT_EQ("<?xml version=\"1.0\"?>", Text(Get(doc, kXmlDecl)));
  // The number 1 was stored, but the property reads back as a real boolean.
  EXPECT_EQ(AsValue::kTypeBoolean, Type(Get(doc, kLoaded)));
  EXPECT_EQ("true", Text(Get(doc, kLoaded)));
  EXPECT_EQ("text/xml", Text(Get(doc, kContentType)));
  EXPECT_EQ("false", Text(Get(doc, kIgnoreWhite)));
}

TEST_F(XmlDocuments, ContentTypeComesFromThePrototypeFromSwf6) {
  struct Case {
    int version;
    const char* want;
  };
  // In version 5 the prototype's value is ignored and the built-in form type is given, while
  // version 6 reads "text/proto" from the prototype.
  for (const Case& c : {Case{5, "application/x-www-form-urlencoded"}, Case{6, "text/proto"}}) {
    SCOPED_TRACE(c.version);
    // NewDocument overwrites document_, so the node of the pass before must be released first. On
    // the first pass there is none.
    if (document_) document_->Release();
    const AsValue doc = NewDocument(c.version);
    EXPECT_EQ(c.want, Text(Get(doc, kContentType)));
  }
}

TEST_F(XmlDocuments, StatusKeepsTheLowEightBitsSigned) {
  const AsValue doc = NewDocument(7);
  struct Case {
    double given;
    const char* want;
  };
  // Fractions are rounded down first, so -9.5 becomes -10 and 7.9 becomes 7. Then the low eight
  // bits are read as a signed byte: 300 is 256 + 44 and gives 44, and 255 gives -1.
  for (const Case& c : {Case{-2, "-2"}, Case{300, "44"}, Case{255, "-1"}, Case{-9.5, "-10"},
                        Case{7.9, "7"}}) {
    SCOPED_TRACE(c.given);
    Set(doc, kStatus, Num(c.given));
    EXPECT_EQ(c.want, Text(Get(doc, kStatus)));
  }
}

TEST_F(XmlDocuments, OnlyXmlObjectsAnswer) {
  const AsValue doc = NewDocument(7);
  AsObject* node_object = AsObject::New(&player(), false);
  node_object->SetNativeData(reinterpret_cast<uintptr_t>(document_));
  // This object has the same node behind it as the document but the kind of a plain XML node, so
  // only the kind can make the answers differ.
  node_object->set_kind(AsObject::kKindXmlNode);
  const AsValue node = Obj(node_object);
  node_object->Release(player().ScriptAllocator());
  EXPECT_TRUE(IsUndefined(Get(node, kContentType)));
  Set(node, kStatus, Int(3));
  // The refused store must not reach the node, though the object points to the very node the
  // document uses.
  EXPECT_EQ(0, document_->status);
  EXPECT_TRUE(IsUndefined(Get(Int(4), kStatus)));
  // Either conversion reads the same pointer, but only the node one accepts this kind. The
  // document one gives null here and the node for the real document.
  EXPECT_EQ(document_, ValueToXmlNode(&node));
  EXPECT_EQ(nullptr, ValueToXmlDocument(&node));
  EXPECT_EQ(document_, ValueToXmlDocument(&doc));
  EXPECT_EQ(nullptr, ValueToXmlNode(nullptr));
}

}  // namespace
