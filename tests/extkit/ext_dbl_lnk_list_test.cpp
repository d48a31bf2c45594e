/*
 * Drives an intrusive doubly linked list and the iterators registered with it through insertion,
 * removal, destruction and iteration. The list is a ring closed by a sentinel, Start(), which ends
 * a walk in either direction and is what Begin() and End() give on an empty list. Fill adds heap
 * elements, which the list destroys when it ends, while stack elements have to be unlinked before
 * that. Values checks the links in both directions against the count, and a counter passed to Item
 * shows how many elements were destroyed.
 */
#include "extkit/ext_dbl_lnk_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Item : ExtDblLnkNode {
  explicit Item(int v, int* destroyed = nullptr) : value(v), destroyed(destroyed) {}
  // Overrides a virtual destructor, so deleting through an ExtDblLnkNode pointer still gets here
  // and is counted.
  ~Item() override {
    if (destroyed) ++*destroyed;
  }
  int value;
  int* destroyed;
};

// The cast is unchecked: the node must be an Item, so neither null nor the sentinel may be passed.
int ValueOf(ExtDblLnkNode* node) { return static_cast<Item*>(node)->value; }

// The elements front to back, after checking that both directions agree
// with each other and with the count.
std::vector<int> Values(ExtDblLnkList& list) {
  std::vector<int> forward, backward;
  for (ExtDblLnkNode* n = list.Begin(); n != list.Start(); n = n->Next()) {
    EXPECT_EQ(n->List(), &list);
    // For the last element Next() is the sentinel, so this also checks the link that closes the
    // ring.
    EXPECT_EQ(n->Next()->Prev(), n);
    forward.push_back(ValueOf(n));
    // Damaged links might never lead back to the sentinel; stopping at 1001 elements lets the test
    // fail instead of hang.
    if (forward.size() > 1000) break;
  }
  for (ExtDblLnkNode* n = list.End(); n != list.Start(); n = n->Prev()) {
    backward.insert(backward.begin(), ValueOf(n));
    if (backward.size() > 1000) break;
  }
  EXPECT_EQ(forward, backward);
  EXPECT_EQ(static_cast<int>(forward.size()), list.Count());
  return forward;
}

// A list that owns heap elements 1..n.
void Fill(ExtDblLnkList& list, int n, int* destroyed = nullptr) {
  for (int i = 1; i <= n; ++i) list.PushBack(new Item(i, destroyed));
}

// The index counts from 0, so after Fill index 1 holds the value 2. The range is not checked: an
// index equal to the count gives the sentinel.
ExtDblLnkNode* Nth(ExtDblLnkList& list, int index) {
  ExtDblLnkNode* n = list.Begin();
  while (index-- > 0) n = n->Next();
  return n;
}

TEST(ExtDblLnkList, NewListIsEmptyAndItsIteratorFalse) {
  ExtDblLnkList list;
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Begin(), list.Start());
  EXPECT_EQ(list.End(), list.Start());
  // An iterator on an empty list is false but attached: it stands on the sentinel and takes a
  // place in the registry.
  ExtDblLnkIterator it(list);
  EXPECT_FALSE(it);
  EXPECT_EQ(*it, list.Start());
  EXPECT_EQ(list.IteratorCount(), 1);
}

TEST(ExtDblLnkList, PushInsertAndPopKeepOrderAndCount) {
  ExtDblLnkList list;
  // Declared after the list, the elements are destroyed first and unlink themselves, so the list's
  // end does not try to destroy stack objects.
  Item a(1), b(2), c(3), d(4), e(5);
  list.PushBack(&b);
  list.PushFront(&a);
  list.PushBack(&d);
  EXPECT_TRUE(list.InsertBefore(&c, &d));
  EXPECT_TRUE(list.InsertAfter(&e, &d));
  EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3, 4, 5}));
  list.PushBack(nullptr);
  list.PushFront(nullptr);
  EXPECT_EQ(list.Count(), 5);

  EXPECT_EQ(list.PopFront(), &a);
  EXPECT_EQ(list.PopBack(), &e);
  EXPECT_EQ(a.List(), nullptr);
  EXPECT_EQ(a.Next(), nullptr);
  EXPECT_EQ(Values(list), (std::vector<int>{2, 3, 4}));
  EXPECT_TRUE(list.Remove(&c));
  EXPECT_FALSE(list.Remove(&c));  // no longer linked
  EXPECT_EQ(Values(list), (std::vector<int>{2, 4}));
}

TEST(ExtDblLnkList, InsertRefusesMissingArgumentsAndUnlinkedPositions) {
  ExtDblLnkList list;
  Item a(1), loose(2), x(3);
  list.PushBack(&a);
  // The first argument is the new element and the second the position, which must already be
  // linked.
  EXPECT_FALSE(list.InsertBefore(&x, &loose));
  EXPECT_FALSE(list.InsertAfter(&x, &loose));
  EXPECT_FALSE(list.InsertBefore(nullptr, &a));
  EXPECT_FALSE(list.InsertAfter(&x, nullptr));
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(x.Next(), nullptr);
}

TEST(ExtDblLnkList, PopOnEmptyListChangesNothing) {
  ExtDblLnkList list;
  EXPECT_EQ(list.PopFront(), nullptr);
  EXPECT_EQ(list.PopBack(), nullptr);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Begin(), list.Start());
}

TEST(ExtDblLnkList, NodeLinkAndUnlink) {
  ExtDblLnkList list;
  Item a(1), b(2);
  EXPECT_FALSE(b.Link(&list, nullptr, &a));
  EXPECT_EQ(b.List(), &list);  // the owner is recorded even so
  EXPECT_EQ(b.Prev(), nullptr);
  EXPECT_FALSE(b.Unlink());
  EXPECT_EQ(b.List(), nullptr);

  list.PushBack(&a);
  EXPECT_EQ(a.Next(), list.Start());
  EXPECT_EQ(a.Prev(), list.Start());
}

TEST(ExtDblLnkList, DestroyingALinkedElementRemovesIt) {
  int destroyed = 0;  // outlives the list, whose end destroys the rest
  ExtDblLnkList list;
  Fill(list, 3, &destroyed);
  // The list is not told: the destructor of element 2 unlinks it, leaving 1 and 3.
  delete Nth(list, 1);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(Values(list), (std::vector<int>{1, 3}));
}

TEST(ExtDblLnkList, RemoveRefusesTheSentinelAndForeignNodes) {
  ExtDblLnkList list, other;
  Item a(1), b(2);
  list.PushBack(&a);
  other.PushBack(&b);
  // Taking the sentinel out would break the ring, and taking b out through the wrong list would
  // upset the counts.
  EXPECT_FALSE(list.Remove(list.Start()));
  EXPECT_FALSE(list.Remove(&b));
  EXPECT_FALSE(list.Remove(nullptr));
  list.Delete(list.Start());  // ignored
  EXPECT_EQ(Values(list), (std::vector<int>{1}));
  EXPECT_EQ(Values(other), (std::vector<int>{2}));
  ExtDblLnkList empty;
  // On an empty list Begin() is the sentinel itself, so it has to be refused as well.
  EXPECT_FALSE(empty.Remove(empty.Begin()));
  EXPECT_EQ(empty.Begin(), empty.Start());
  list.Remove(&a);
  other.Remove(&b);
}

TEST(ExtDblLnkList, DeletingTheCurrentElementThenAdvancingReachesTheNext) {
  struct Case {
    const char* name;
    int remove;  // value deleted when the pass reaches it
    std::vector<int> visited;
    std::vector<int> left;
  };
  const Case cases[] = {
      {"first", 1, {1, 2, 3, 4}, {2, 3, 4}},
      {"middle", 3, {1, 2, 3, 4}, {1, 2, 4}},
      {"last", 4, {1, 2, 3, 4}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int destroyed = 0;  // outlives the list, whose end destroys the rest
    ExtDblLnkList list;
    Fill(list, 4, &destroyed);
    std::vector<int> visited;
    for (ExtDblLnkIterator it(list); it; ++it) {
      visited.push_back(ValueOf(*it));
      // The iterator keeps its next neighbour cached, so ++it needs nothing from the element just
      // deleted. Deleting 3 leaves 4 cached, and the pass still visits 1, 2, 3, 4 while the list
      // keeps 1, 2, 4.
      if (ValueOf(*it) == c.remove) list.Delete(*it);
    }
    EXPECT_EQ(visited, c.visited);
    EXPECT_EQ(Values(list), c.left);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(list.IteratorCount(), 0);
  }
}

TEST(ExtDblLnkList, DeletingEveryElementDuringAPass) {
  int destroyed = 0;  // outlives the list, whose end destroys the rest
  ExtDblLnkList list;
  Fill(list, 5, &destroyed);
  int seen = 0;
  for (ExtDblLnkIterator it(list); it; it.Advance()) {
    ++seen;
    list.Delete(*it);
  }
  EXPECT_EQ(seen, 5);
  EXPECT_EQ(destroyed, 5);
  EXPECT_EQ(list.Count(), 0);
}

TEST(ExtDblLnkList, RemovingTheCachedNeighbourCorrectsTheIterator) {
  ExtDblLnkList list;
  Fill(list, 4);
  ExtDblLnkIterator forward(list);  // on 1, caches 2
  ExtDblLnkIterator backward(list, Nth(list, 3));  // on 4, caches 3
  list.Delete(Nth(list, 1));  // 2
  // Index 1 names 3 now that 2 is gone. The cached next of forward goes from 2 to 3 to 4, and the
  // cached previous of backward from 3 to 1.
  list.Delete(Nth(list, 1));  // 3
  ++forward;
  EXPECT_EQ(ValueOf(*forward), 4);
  --backward;
  EXPECT_EQ(ValueOf(*backward), 1);
  EXPECT_EQ(Values(list), (std::vector<int>{1, 4}));
  list.DeleteAll();
}

TEST(ExtDblLnkList, OneElementCachedOnBothSidesOfTheSentinel) {
  int destroyed = 0;  // outlives the list, whose end destroys the rest
  ExtDblLnkList list;
  Fill(list, 1, &destroyed);
  ExtDblLnkIterator it(list, list.Start());  // caches the element as next and previous
  // Both cached neighbours have to become the sentinel: Backtrack() uses one and Advance() the
  // other, and a missed one would lead to the freed element.
  list.Delete(list.Begin());
  EXPECT_EQ(destroyed, 1);
  it.Backtrack();
  EXPECT_EQ(*it, list.Start());
  it.Advance();
  EXPECT_EQ(*it, list.Start());
  EXPECT_FALSE(it);
}

TEST(ExtDblLnkList, DeleteAllDetachesIteratorsAndEmptiesTheRegistry) {
  int destroyed = 0;  // outlives the list, whose end destroys the rest
  ExtDblLnkList list;
  Fill(list, 3, &destroyed);
  ExtDblLnkIterator a(list), b(list, Nth(list, 2));
  EXPECT_EQ(list.IteratorCount(), 2);
  list.DeleteAll();
  EXPECT_EQ(destroyed, 3);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.IteratorCount(), 0);
  for (ExtDblLnkIterator* it : {&a, &b}) {
    EXPECT_FALSE(*it);
    EXPECT_EQ(it->List(), nullptr);
    EXPECT_EQ(**it, nullptr);
    it->Advance();  // stays detached
    EXPECT_FALSE(*it);
  }
  // New iterators register again from an empty registry.
  std::vector<std::unique_ptr<ExtDblLnkIterator>> fresh;
  for (int i = 0; i < ExtDblLnkList::kMaxIterators; ++i)
    fresh.push_back(std::make_unique<ExtDblLnkIterator>(list));
  EXPECT_EQ(list.IteratorCount(), ExtDblLnkList::kMaxIterators);
  for (auto& it : fresh) EXPECT_EQ(it->List(), &list);
}

TEST(ExtDblLnkList, DeleteAllUsesADerivedDelete) {
  struct Recycling : ExtDblLnkList {
    void Delete(ExtDblLnkNode* node) override {
      ++calls;
      Remove(node);  // kept for reuse, not destroyed
    }
    int calls = 0;
  };
  struct Lazy : ExtDblLnkList {
    void Delete(ExtDblLnkNode*) override { ++calls; }  // neither removes nor destroys
    int calls = 0;
  };
  // Both elements outlive the two lists, so each list must be empty before its block ends: its
  // destructor would destroy what is still linked, and these are on the stack.
  Item a(1), b(2);
  {
    Recycling list;
    list.PushBack(&a);
    list.PushBack(&b);
    list.DeleteAll();
    EXPECT_EQ(list.calls, 2);
    EXPECT_EQ(list.Count(), 0);
  }
  EXPECT_EQ(a.List(), nullptr);
  {
    Lazy list;
    list.PushBack(&a);
    list.PushBack(&b);
    list.DeleteAll();  // must still end
    EXPECT_EQ(list.calls, 2);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Begin(), list.Start());
  }
  EXPECT_EQ(b.List(), nullptr);
}

TEST(ExtDblLnkList, AnEleventhIteratorIsRefusedAndNeverSeesRemovedNodes) {
  int destroyed = 0;  // outlives the list, whose end destroys the rest
  ExtDblLnkList list;
  Fill(list, 3, &destroyed);
  std::vector<std::unique_ptr<ExtDblLnkIterator>> ten;
  for (int i = 0; i < ExtDblLnkList::kMaxIterators; ++i)
    ten.push_back(std::make_unique<ExtDblLnkIterator>(list));
  // An iterator relies on the registry to be corrected when elements are removed, so without a
  // place in it this one gets no list and no element.
  ExtDblLnkIterator eleventh(list);
  EXPECT_FALSE(eleventh);
  EXPECT_EQ(eleventh.List(), nullptr);
  EXPECT_EQ(*eleventh, nullptr);
  EXPECT_EQ(list.IteratorCount(), ExtDblLnkList::kMaxIterators);

  // A copy of a registered iterator is refused too; postfix moves still
  // work, their temporary copy being refused.
  ExtDblLnkIterator copy(*ten[0]);
  EXPECT_FALSE(copy);
  ExtDblLnkIterator& first = *ten[0];
  first++;
  EXPECT_EQ(ValueOf(*first), 2);
  list.Delete(Nth(list, 2));  // 3, cached by `first`
  // With 3 deleted, the cached next of first became the sentinel, so moving on from 2 ends the
  // pass.
  first++;
  EXPECT_FALSE(first);
  for (int i = 1; i < ExtDblLnkList::kMaxIterators; ++i) EXPECT_EQ(ValueOf(**ten[i]), 1);

  // Once one goes, a new one registers.
  ten.pop_back();
  ExtDblLnkIterator late(list);
  EXPECT_TRUE(late);
  EXPECT_EQ(list.IteratorCount(), ExtDblLnkList::kMaxIterators);
}

TEST(ExtDblLnkList, IteratorsDestroyedInAnyOrderLeaveTheRegistryCorrect) {
  // Orders of destruction of three iterators; each survivor must still be
  // corrected when its cached neighbour is removed (a stale registration
  // would be a use after free under the sanitizers).
  const int orders[][3] = {{0, 1, 2}, {2, 1, 0}, {1, 0, 2}, {0, 2, 1}, {1, 2, 0}, {2, 0, 1}};
  for (const auto& order : orders) {
    SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
    ExtDblLnkList list;
    Fill(list, 12);
    // Far enough apart that no removal reaches another iterator's element.
    std::unique_ptr<ExtDblLnkIterator> its[3];
    // The iterators start on the values 1, 5 and 9. At most two elements are removed after each,
    // so the one on 1 can lose 2 and 3 but 5 stays.
    for (int i = 0; i < 3; ++i)
      its[i] = std::make_unique<ExtDblLnkIterator>(list, Nth(list, 4 * i));
    for (int k = 0; k < 3; ++k) {
      its[order[k]].reset();
      EXPECT_EQ(list.IteratorCount(), 2 - k);
      for (int i = 0; i < 3; ++i) {
        if (!its[i]) continue;
        // Remove what iterator i would visit next, then advance it.
        ExtDblLnkNode* current = **its[i];
        ExtDblLnkNode* doomed = current->Next();
        ExtDblLnkNode* after = doomed->Next();
        list.Delete(doomed);
        // The copy moves instead of its[i], which stays on its element for the next round; the
        // copy leaves the registry at the end of this turn.
        ExtDblLnkIterator probe(*its[i]);
        ++probe;
        EXPECT_EQ(*probe, after);
      }
    }
    EXPECT_EQ(list.IteratorCount(), 0);
  }
}

TEST(ExtDblLnkList, PostfixMovesReturnThePreviousPosition) {
  ExtDblLnkList list;
  Fill(list, 3);
  ExtDblLnkIterator it(list);
  {
    ExtDblLnkIterator before = it++;
    EXPECT_EQ(ValueOf(*before), 1);
    EXPECT_EQ(ValueOf(*it), 2);
    EXPECT_EQ(list.IteratorCount(), 2);
  }
  EXPECT_EQ(list.IteratorCount(), 1);
  ExtDblLnkIterator back = it--;
  EXPECT_EQ(ValueOf(*back), 2);
  EXPECT_EQ(ValueOf(*it), 1);
  --it;
  EXPECT_EQ(*it, list.Start());
  EXPECT_FALSE(it);
  list.DeleteAll();
}

TEST(ExtDblLnkList, AssignmentMovesTheRegistrationWithTheList) {
  ExtDblLnkList a, b;
  Fill(a, 2);
  Fill(b, 2);
  ExtDblLnkIterator on_a(a), on_b(b, Nth(b, 1));
  ExtDblLnkIterator other_a(a, Nth(a, 1));
  on_a = other_a;  // same list: no change of registration
  EXPECT_EQ(a.IteratorCount(), 2);
  EXPECT_EQ(ValueOf(*on_a), 2);

  // The registration follows the position: a drops from 2 iterators to 1 and b rises from 1 to 2.
  on_a = on_b;
  EXPECT_EQ(a.IteratorCount(), 1);
  EXPECT_EQ(b.IteratorCount(), 2);
  EXPECT_EQ(on_a.List(), &b);
  // Corrected by b now.
  --on_b;
  // on_a stands on 2 in b with 1 cached as its previous element. Deleting 1 must turn that into
  // the sentinel, which can happen only if b knows on_a.
  b.Delete(*on_b);
  --on_a;
  EXPECT_EQ(*on_a, b.Start());

  ExtDblLnkIterator detached(static_cast<ExtDblLnkList*>(nullptr));
  EXPECT_FALSE(detached);
  // Assigning from an iterator without a list takes on_a out of b's registry, leaving on_b alone
  // there.
  on_a = detached;
  EXPECT_EQ(b.IteratorCount(), 1);
  EXPECT_FALSE(on_a);
  a.DeleteAll();
  b.DeleteAll();
}

TEST(ExtDblLnkList, DestroyingTheListDetachesItsIterators) {
  int destroyed = 0;
  // Held on the heap so that the list can end before its iterator, which must then keep no pointer
  // to it.
  auto list = std::make_unique<ExtDblLnkList>();
  Fill(*list, 2, &destroyed);
  ExtDblLnkIterator it(*list);
  list.reset();
  EXPECT_EQ(destroyed, 2);
  EXPECT_FALSE(it);
  EXPECT_EQ(it.List(), nullptr);
}

}  // namespace
