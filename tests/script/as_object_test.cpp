/*
 * Drives script objects through a test player and checks what their sets, reads and deletes leave
 * behind: values, flags, member order, array length, hash index and reference counts. The
 * fixture's helpers wrap that traffic, so a typical test makes an object, sets properties by name,
 * reads them back and drops the object. The player is the shared state: its version fields choose
 * the case and index rules, and its on_call hook receives the setter and watcher calls. Counts
 * have to balance by hand, so each test gives back the objects and values it still owns before the
 * fixture drops the names.
 */
#include "player/script/as_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/script/as_function_object.h"
#include "tests/script/object_test_player.h"

namespace {

class AsObjectTest : public ::testing::Test {
 protected:
  // The names go here because TearDown runs after the test body but before the player member is
  // destroyed.
  void TearDown() override { player.DropNames(); }

  // The new object starts with a count of one, owned by the caller, who gives it back with Drop or
  // passes it on inside a value.
  AsObject* NewObject() { return AsObject::New(&player, false); }
  // A plain object that counts as a function.
  AsObject* NewFunction() {
    AsObject* f = NewObject();
    // The unary plus turns the lambda into a plain function pointer. The function does nothing, as
    // tests observe calls through player.on_call.
    f->SetNativeFunction(+[](AsNativeCall*) {});
    return f;
  }
  // A missing property reads as -999, a number no test stores, so an absent member cannot pass for
  // an expected value.
  int32_t IntOf(AsObject* o, const char* name) {
    AsValue* v = o->GetPropertyValue(name);
    return v ? v->GetInt() : -999;
  }
  // The last argument is true, which hands the value's count over to the object, so nothing is
  // dropped here. Tests that want to use the same value again call SetPropertyByName themselves
  // with false.
  void SetInt(AsObject* o, const char* name, int32_t n, uint16_t flags = 0) {
    AsValue v = player.Int(n);
    o->SetPropertyByName(name, &v, 0, flags, true);
  }
  // Follows the member list through its next links, so the result shows list order and not the
  // order of the hash index.
  std::vector<std::string> Names(AsObject* o) {
    std::vector<std::string> out;
    for (AsProperty* p = o->first_property(); p; p = p->next) out.push_back(p->name->text());
    return out;
  }
  void Drop(AsObject* o) { o->Release(player.ScriptAllocator()); }

  ObjectTestPlayer player;
};

TEST_F(AsObjectTest, ReadOnlyRefusesUnlessOverridden) {
  AsObject* o = NewObject();
  // The flag comes with the set that creates the property, so 1 is stored first and protected from
  // then on.
  SetInt(o, "x", 1, kPropReadOnly);
  AsValue two = player.Int(2);
  // A refused set returns null. Passing false leaves the value with the test, which needs it again
  // for the second attempt.
  EXPECT_EQ(nullptr, o->SetPropertyByName("x", &two, 0, 0, false));
  EXPECT_EQ(1, IntOf(o, "x"));
  AsProperty* p = o->SetPropertyByName("x", &two, 0, kPropOverrideReadOnly, false);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(2, IntOf(o, "x"));
  // The override is an argument only.
  EXPECT_EQ(kPropReadOnly, p->flags & (kPropReadOnly | kPropOverrideReadOnly));
  Drop(o);
}

TEST_F(AsObjectTest, DeleteRulesAndTheResolveLink) {
  AsObject* o = NewObject();
  SetInt(o, "keep", 1, kPropDontDelete);
  SetInt(o, "__resolve", 2);
  SetInt(o, "other", 3);
  ASSERT_NE(nullptr, o->GetResolveProperty());
  // Delete answers false both for a protected member and for one that does not exist, so reading
  // "keep" afterwards is what shows that it survived.
  EXPECT_FALSE(o->DeletePropertyByName("keep", nullptr));
  EXPECT_FALSE(o->DeletePropertyByName("missing", nullptr));
  EXPECT_EQ(1, IntOf(o, "keep"));
  // The last-hit cache points at "other" now; deleting it must clear it.
  EXPECT_EQ(3, IntOf(o, "other"));
  AsValue out = AsValue{AsValue::kUndefined};
  // The second argument receives the value of the deleted member. The other deletes pass null to
  // discard it.
  EXPECT_TRUE(o->DeletePropertyByName("other", &out));
  EXPECT_EQ(3, out.GetInt());
  EXPECT_EQ(nullptr, o->last_hit());
  EXPECT_EQ(nullptr, o->GetPropertyValue("other"));
  EXPECT_TRUE(o->DeletePropertyByName("__resolve", nullptr));
  // The resolve link refers to a member of the list, so deleting that member has to clear the link
  // or it would point at a freed property.
  EXPECT_EQ(nullptr, o->GetResolveProperty());
  Drop(o);
}

TEST_F(AsObjectTest, ArrayLengthUpkeep) {
  AsObject* a = AsObject::NewArray(&player);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(AsObject::kKindArray, a->kind());
  for (int i = 0; i < 3; ++i) {
    // Stores 10, 11 and 12 under the names "0", "1" and "2".
    AsValue v = player.Int(10 + i);
    a->ArrayPush(&v, 0, true);
  }
  EXPECT_EQ(3, a->GetLength());
  // An element set by name past the end raises the length to its index plus one, 5 + 1 = 6,
  // without making members "3" and "4".
  SetInt(a, "5", 55);
  EXPECT_EQ(6, a->GetLength());
  // Shrinking deletes the members whose index is 2 or more, so "2" and "5" go, while "1" keeps its
  // 11.
  SetInt(a, "length", 2);
  EXPECT_EQ(2, a->GetLength());
  EXPECT_EQ(nullptr, a->GetPropertyValue("2"));
  EXPECT_EQ(nullptr, a->GetPropertyValue("5"));
  EXPECT_EQ(11, IntOf(a, "1"));

  // Each case starts from length 2. For version 6 the leading digits of "5abc" count as index 5
  // and give length 6, while for version 7 the text is not an index and the length stays. " -1x"
  // reads as a negative number, which never raises the length, and "7" gives 7 + 1 = 8.
  struct Case {
    int version;
    const char* name;
    int32_t length_after;
  } cases[] = {{6, "5abc", 6}, {7, "5abc", 2}, {6, " -1x", 2}, {5, "7", 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " for SWF " + std::to_string(c.version));
    SetInt(a, "length", 2);
    player.running_version = c.version;
    SetInt(a, c.name, 1);
    EXPECT_EQ(c.length_after, a->GetLength());
    player.running_version = 0;
    // Deleted by name because shrinking the length would not remove a member that does not count
    // as an index, such as "5abc" for version 7.
    a->DeletePropertyByName(c.name, nullptr);
  }
  Drop(a);
}

// Pushes into a fresh array without lookups leave what ArrayPush leaves:
// the same members in the same order, flags, set counts, length and index;
// lookups between the pushes walk the members. Arrays a push could not
// shortcut are refused, with nothing done.
TEST_F(AsObjectTest, FreshPushesLeaveWhatArrayPushLeaves) {
  // Writes each member as name=value/flags/set count in list order, so one string comparison
  // covers contents, order and bookkeeping together.
  auto layout = [](AsObject* o) {
    std::string out;
    for (AsProperty* p = o->first_property(); p; p = p->next) {
      out += std::string(p->name->text()) + "=" + std::to_string(p->value.GetInt()) + "/" +
             std::to_string(p->flags) + "/" + std::to_string(p->ModificationCount()) + " ";
    }
    return out;
  };
  // Twenty elements go well past the eighth member, at which an object gets its hash index, and
  // three make a short run.
  for (int count : {3, 20}) {
    SCOPED_TRACE(count);
    AsObject* fresh = AsObject::NewArray(&player);
    AsObject* pushed = AsObject::NewArray(&player);
    FreshPushes pushes;
    ASSERT_TRUE(fresh->BeginFreshPushes(&pushes));
    for (int i = 0; i < count; ++i) {
      AsValue v = player.Int(100 + i);
      ASSERT_TRUE(fresh->PushFreshElement(&pushes, &v));
      EXPECT_EQ(i + 1, fresh->GetLength());
      // A lookup in the middle of the run must already find the new element, although no index
      // exists yet.
      EXPECT_EQ(100 + i, IntOf(fresh, std::to_string(i).c_str()));
      AsValue w = player.Int(100 + i);
      ASSERT_TRUE(pushed->ArrayPush(&w, 0, true));
    }
    // The index is held back during the whole run, even with twenty elements. EndFreshPushes then
    // has to build it exactly where ordinary pushes would have.
    EXPECT_EQ(nullptr, fresh->property_table());
    ASSERT_TRUE(fresh->EndFreshPushes(&pushes));
    EXPECT_EQ(layout(pushed), layout(fresh));
    EXPECT_EQ(pushed->property_table() != nullptr, fresh->property_table() != nullptr);
    EXPECT_EQ(pushed->CountProperties(), fresh->CountProperties());
    for (int i = 0; i < count; ++i) EXPECT_EQ(100 + i, IntOf(fresh, std::to_string(i).c_str()));
    AsValue more = player.Int(7);
    // Once the run has ended, the array must behave like any other, so an ordinary push lands at
    // index count and raises the length by one.
    ASSERT_TRUE(fresh->ArrayPush(&more, 0, true));
    EXPECT_EQ(count + 1, fresh->GetLength());
    EXPECT_EQ(7, IntOf(fresh, std::to_string(count).c_str()));
    Drop(fresh);
    Drop(pushed);
  }

  FreshPushes pushes;
  AsObject* longer = AsObject::NewArray(&player);
  AsValue one = player.Int(1);
  longer->ArrayPush(&one, 0, true);
  // This array already has an element, so its pushes would not start at index 0.
  EXPECT_FALSE(longer->BeginFreshPushes(&pushes));
  AsObject* plain = NewObject();
  SetInt(plain, "length", 0);
  // A "length" member of 0 does not make a plain object an array.
  EXPECT_FALSE(plain->BeginFreshPushes(&pushes));
  AsObject* indexed = AsObject::NewArray(&player);
  // Eight named members are enough to build the hash index while the length stays 0, so the index
  // alone is the reason for refusal.
  for (int i = 0; i < 8; ++i) SetInt(indexed, ("m" + std::to_string(i)).c_str(), i);
  ASSERT_NE(nullptr, indexed->property_table());
  EXPECT_FALSE(indexed->BeginFreshPushes(&pushes));
  AsObject* watched = AsObject::NewArray(&player);
  AsObject* callback = NewFunction();
  AsValue cb = ValueOf(callback);
  AsName* name = AsNameTable::Intern("w", &player);
  ASSERT_TRUE(watched->Watch(name, &cb, nullptr));
  EXPECT_FALSE(watched->BeginFreshPushes(&pushes));
  AsObject* under_setter = AsObject::NewArray(&player);
  AsObject* proto = NewObject();
  AsValue g = ValueOf(NewFunction()), st = ValueOf(NewFunction());
  // The prototype has a setter for "0", which an ordinary push of the first element would have to
  // respect. Storing the element directly would bypass it.
  ASSERT_TRUE(proto->AddAccessorProperty("0", &g, &st));
  AsValue pv = ValueOf(proto);
  // ValueOf adds no count, so pv would otherwise use up the prototype's only one. The extra count
  // pays for dropping pv, and the first is given back at the end of the test.
  proto->AddRef();
  ASSERT_TRUE(under_setter->SetPrototype(&pv, 0));
  player.Drop(&pv);
  EXPECT_FALSE(under_setter->BeginFreshPushes(&pushes));
  for (AsObject* o : {longer, plain, indexed, watched, under_setter}) {
    // The refused calls must leave the lengths alone: 1 for the array that had an element, 0 for
    // the other four.
    EXPECT_EQ(o == longer ? 1 : 0, o->GetLength());
  }
  // This name was taken from the name table directly, so the test gives back its reference itself.
  name->DropRef();
  player.Drop(&g);
  player.Drop(&st);
  player.Drop(&cb);
  for (AsObject* o : {longer, plain, indexed, watched, under_setter, proto}) Drop(o);
}

// Arrays find and store "length", "__proto__" and "__resolve" through the
// player's held common names; a player without them interns the texts, with
// the same results, and the case rule of SWF 6 still matches "LENGTH".
TEST_F(AsObjectTest, CommonNamesHeldOrInternedGiveTheSameObjects) {
  // The held round has to come first, because the second round releases the common names and they
  // are not interned again until the loop is over.
  for (bool held : {true, false}) {
    SCOPED_TRACE(held ? "held" : "interned on each call");
    if (!held) player.NameTable()->ReleaseCommonNames();
    AsObject* a = AsObject::NewArray(&player);
    ASSERT_NE(nullptr, a);
    for (int i = 0; i < 4; ++i) {
      AsValue v = player.Int(i);
      a->ArrayPush(&v, 0, true);
    }
    EXPECT_EQ(4, a->GetLength());
    AsProperty* length = a->FindPropertyByName("length");
    ASSERT_NE(nullptr, length);
    // Compares the name records and not their texts. In the round without held names the two must
    // differ, which proves that the other path was really taken.
    EXPECT_EQ(held, length->name == player.NameTable()->common(CommonName::kLength));
    player.movie_version = 6;
    // Under version 6 "LENGTH" matches the existing "length" member, so this shrinks the array to
    // one element. With exact case it would add an unrelated member and leave the length at 4.
    SetInt(a, "LENGTH", 1);
    player.movie_version = 9;
    EXPECT_EQ(1, a->GetLength());
    EXPECT_EQ(nullptr, a->GetPropertyValue("1"));
    AsObject* proto = NewObject();
    AsValue pv = ValueOf(proto);
    EXPECT_TRUE(a->SetPrototype(&pv, 0));
    EXPECT_EQ(proto, a->GetPrototype(9));
    SetInt(a, "__resolve", 5);
    EXPECT_NE(nullptr, a->GetResolveProperty());
    EXPECT_TRUE(a->DeletePropertyByName("__resolve", nullptr));
    EXPECT_EQ(nullptr, a->GetResolveProperty());
    Drop(proto);
    Drop(a);
  }
  // Interns the common names again, so the player is torn down holding them as it did at the
  // start.
  player.NameTable()->InternCommonNames();
}

TEST_F(AsObjectTest, HugeLengthShrinksWithoutVisitingEveryIndex) {
  AsObject* a = AsObject::NewArray(&player);
  SetInt(a, "0", 1);
  SetInt(a, "2000000000", 2);
  EXPECT_EQ(2000000001, a->GetLength());
  // Between the two elements lie almost two billion unused indexes. Shrinking has to go by the
  // members that exist, as a loop from 2000000000 down to 1 would stall the test.
  SetInt(a, "length", 1);
  EXPECT_EQ(1, a->GetLength());
  EXPECT_EQ(nullptr, a->GetPropertyValue("2000000000"));
  EXPECT_EQ(1, IntOf(a, "0"));
  Drop(a);
}

TEST_F(AsObjectTest, EighthPropertyBuildsTheHashIndex) {
  AsObject* o = NewObject();
  const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
  for (int i = 0; i < 7; ++i) SetInt(o, names[i], i);
  // Seven members are still searched through the list alone. The eighth set builds the index.
  EXPECT_EQ(nullptr, o->property_table());
  SetInt(o, names[7], 7);
  ASSERT_NE(nullptr, o->property_table());
  // A count of 8 shows that the seven earlier members were entered too, not just the one that
  // triggered the build.
  EXPECT_EQ(8u, o->property_table()->count());
  SetInt(o, names[8], 8);
  EXPECT_EQ(9, o->CountProperties());
  for (int i = 0; i < 9; ++i) EXPECT_EQ(i, IntOf(o, names[i])) << names[i];
  // Insertion order is kept by the list.
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h", "i"}), Names(o));
  EXPECT_TRUE(o->DeletePropertyByName("d", nullptr));
  // Deleting takes the member out of the index as well as the list, 9 - 1 = 8. An entry left
  // behind would refer to a freed property.
  EXPECT_EQ(8u, o->property_table()->count());
  EXPECT_EQ(nullptr, o->GetPropertyValue("d"));
  Drop(o);
}

TEST_F(AsObjectTest, CaseRuleFollowsTheCurrentMovie) {
  // Runs the same checks on both lookup paths, since the list and the hash index must apply the
  // same case rule.
  for (bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "hash index" : "list");
    AsObject* o = NewObject();
    if (indexed) {
      for (int i = 0; i < 10; ++i) SetInt(o, ("p" + std::to_string(i)).c_str(), i);
    }
    SetInt(o, "MyVar", 42);
    // The rule is chosen at lookup time from the movie's version, so one object answers
    // differently as the version changes: 6 ignores case, 7 does not.
    player.movie_version = 6;
    EXPECT_EQ(42, IntOf(o, "myvar"));
    player.movie_version = 7;
    EXPECT_EQ(nullptr, o->GetPropertyValue("myvar"));
    EXPECT_EQ(42, IntOf(o, "MyVar"));
    // SWF 7 code makes a second property; SWF 6 code then sees one of them.
    SetInt(o, "myvar", 1);
    EXPECT_EQ(42, IntOf(o, "MyVar"));
    EXPECT_EQ(1, IntOf(o, "myvar"));
    // Back to exact case before the next round builds its object.
    player.movie_version = 9;
    Drop(o);
  }
}

TEST_F(AsObjectTest, InheritedSetterIsCalledAndNothingStored) {
  AsObject* proto = NewObject();
  AsObject* getter = NewFunction();
  AsObject* setter = NewFunction();
  AsValue g = ValueOf(getter), s = ValueOf(setter);
  ASSERT_TRUE(proto->AddAccessorProperty("size", &g, &s));
  EXPECT_TRUE(proto->HasFlag(AsObject::kFlagOwnsAccessors));
  AsObject* o = NewObject();
  AsValue pv = ValueOf(proto);
  proto->AddRef();
  ASSERT_TRUE(o->SetPrototype(&pv, 0));
  player.Drop(&pv);
  EXPECT_EQ(proto, o->GetPrototype(9));

  std::vector<int32_t> seen;
  AsObject* seen_self = nullptr;
  // Stands where the script function would run. It records the argument and the object the call
  // was made on, and returns true to report that the call was carried out.
  player.on_call = [&](AsObject* self, const AsValue* function, int argc, const AsValue* args,
                       AsValue*) {
    EXPECT_EQ(setter, function->GetObject());
    EXPECT_EQ(1, argc);
    seen.push_back(args[0].GetInt());
    seen_self = self;
    return true;
  };
  SetInt(o, "size", 12);
  EXPECT_EQ(std::vector<int32_t>{12}, seen);
  // The setter lives on the prototype but must run on the object that was set.
  EXPECT_EQ(o, seen_self);
  // The value went to the setter only. The lookup covers the object's own members, so the
  // prototype's accessor does not show here.
  EXPECT_EQ(nullptr, o->GetPropertyValue("size"));
  // With 0x0200 the chain is not searched: the property is made here.
  SetInt(o, "size", 13, kPropNoInheritedSetter);
  EXPECT_EQ(13, IntOf(o, "size"));
  // Still one call, so the second set did not reach the setter.
  EXPECT_EQ(1u, seen.size());
  player.Drop(&g);
  player.Drop(&s);
  Drop(o);
  Drop(proto);
}

TEST_F(AsObjectTest, PrototypeCycleStopsTheWalkAndAborts) {
  AsObject* a = NewObject();
  AsObject* b = NewObject();
  AsValue av = ValueOf(a), bv = ValueOf(b);
  // The values are dropped at the end along with the objects' own counts, so each object needs a
  // second count.
  a->AddRef();
  b->AddRef();
  a->SetPrototype(&bv, 0);
  b->SetPrototype(&av, 0);
  // Neither object has an accessor. The flags are set by hand so that the search for an inherited
  // setter has to consider both and runs into the cycle.
  a->SetFlag(AsObject::kFlagOwnsAccessors);
  b->SetFlag(AsObject::kFlagOwnsAccessors);
  SetInt(a, "x", 1);
  // The walk gives up with a single abort instead of looping, and the value is still stored on the
  // object itself.
  EXPECT_EQ(1, player.aborts);
  EXPECT_EQ(1, IntOf(a, "x"));
  player.Drop(&av);
  player.Drop(&bv);
  Drop(a);
  Drop(b);
  // The cycle is left to the collector.
}

TEST_F(AsObjectTest, WatcherResultIsStoredAndSwf6SuppressesReentry) {
  AsObject* o = NewObject();
  AsObject* callback = NewFunction();
  AsValue cb = ValueOf(callback);
  AsValue data = player.Int(7);
  SetInt(o, "w", 1);
  // The 7 is user data, handed back to the callback as its fourth argument.
  ASSERT_TRUE(o->Watch(player.Name("w"), &cb, &data));
  EXPECT_TRUE(o->HasOwnExtra());
  player.running_version = 6;
  int calls = 0;
  // The callback sees the name, the old value 1, the new value 2 and the user data 7. Its nested
  // set stores 50 without a second call. The result 99 is stored last, replacing both the nested
  // 50 and the requested 2.
  player.on_call = [&](AsObject* self, const AsValue*, int argc, const AsValue* args,
                       AsValue* result) {
    ++calls;
    EXPECT_EQ(4, argc);
    EXPECT_EQ(AsValue::kTypeString, args[0].GetType());
    EXPECT_EQ(1, args[1].GetInt());   // old value
    EXPECT_EQ(2, args[2].GetInt());   // new value
    EXPECT_EQ(7, args[3].GetInt());   // user data
    // A nested set of the same property by SWF 6 code is not watched.
    AsValue nested = player.Int(50);
    self->SetPropertyByName("w", &nested, 0, 0, true);
    result->SetInt(player.ScriptAllocator(), 99);
    return true;
  };
  SetInt(o, "w", 2);
  EXPECT_EQ(1, calls);
  EXPECT_EQ(99, IntOf(o, "w"));
  EXPECT_TRUE(o->Unwatch(player.Name("w")));
  // The first Unwatch removed the record, so the second finds none and answers false. The later
  // set then stores 3 directly.
  EXPECT_FALSE(o->Unwatch(player.Name("w")));
  SetInt(o, "w", 3);
  EXPECT_EQ(1, calls);
  EXPECT_EQ(3, IntOf(o, "w"));
  player.Drop(&cb);
  Drop(o);
}

TEST_F(AsObjectTest, WatchRecordsLetGoOfBoxedUserData) {
  // User data in a cell of its own (a fractional number, a named value):
  // replacing, removing and dropping watch records frees those cells where
  // they came from.
  AsObject* o = NewObject();
  AsObject* callback = NewFunction();
  AsValue cb = ValueOf(callback);
  AsValue half = AsValue{AsValue::kUndefined};
  // 7 / 2 = 3.5 is not an integer, so the value needs a number cell, which the tag check below
  // confirms.
  half.SetNumber(player.ScriptAllocator(), FixedNumber(int64_t{7}).Div(FixedNumber(int64_t{2})));
  ASSERT_EQ(AsValue::kTagNumber, half.tag());
  AsValue named = player.Int(4);
  named.SetName("tag", &player);
  ASSERT_TRUE(named.IsNamed());
  std::vector<std::string> seen;
  // Turns the user data into text: the integer part, then one word of the fraction. 3.5 gives
  // "3:32768", as 32768 is half of 65536, and the named 4 gives "4:0". Plain takes the name off
  // first.
  player.on_call = [&](AsObject*, const AsValue*, int, const AsValue* args, AsValue*) {
    FixedNumber n;
    FixedNumberFromValue(&n, args[3].Plain());
    char text[32];
    snprintf(text, sizeof text, "%d:%d", static_cast<int>(n.ToInt()), n.h[2]);
    seen.push_back(text);
    return false;
  };
  // The same two values are passed again after earlier records were freed, so Watch has to keep
  // copies of its own. Each round covers one replacement and one removal.
  for (int round = 0; round < 50; ++round) {
    ASSERT_TRUE(o->Watch(player.Name("w"), &cb, &half));
    ASSERT_TRUE(o->Watch(player.Name("w"), &cb, &named));  // replaces the first
    ASSERT_TRUE(o->Unwatch(player.Name("w")));
  }
  ASSERT_TRUE(o->Watch(player.Name("w"), &cb, &half));
  // The object has no "w" yet, and the watcher is called even for the set that would create it.
  SetInt(o, "w", 1);
  ASSERT_TRUE(o->Watch(player.Name("v"), &cb, &named));
  SetInt(o, "v", 1);
  EXPECT_EQ((std::vector<std::string>{"3:32768", "4:0"}), seen);
  player.Drop(&half);
  player.Drop(&named);
  player.Drop(&cb);
  Drop(o);  // the object's table still holds two records
}

TEST_F(AsObjectTest, ReleaseAndHoldCounting) {
  // Counts are compared with this baseline, so objects the player already had do not matter.
  int before = player.objects()->count();
  AsObject* o = NewObject();
  EXPECT_EQ(before + 1, player.objects()->count());
  EXPECT_EQ(1, o->ref_count());
  o->Hold();
  Drop(o);
  // With a hold outstanding, a count of zero does not free the object. It stays in the player's
  // object list until Unhold ends the hold, after which o must not be used.
  EXPECT_EQ(0, o->ref_count());
  EXPECT_TRUE(player.objects()->Contains(o));
  EXPECT_EQ(1, o->Unhold());
  EXPECT_EQ(before, player.objects()->count());
  AsObject* p = NewObject();
  EXPECT_EQ(0, p->Unhold());  // nothing held
  // While the collector has flagged it, Release leaves it alone.
  p->SetFlag(AsObject::kFlagUnreached);
  Drop(p);
  EXPECT_EQ(1, p->ref_count());
  p->ClearFlag(AsObject::kFlagUnreached);
  Drop(p);
  EXPECT_EQ(before, player.objects()->count());
}

TEST_F(AsObjectTest, ClipObjectsAreNeverCounted) {
  int timeline = 0;
  // The address of a local int serves as the timeline pointer, since the test needs only its
  // identity.
  auto* tl = reinterpret_cast<Timeline*>(&timeline);
  // The clip lives on the stack, so a Release that counted down and freed it would be fatal.
  // AddRef, Release and Hold therefore have no effect on it.
  MovieClipObject clip(player.context(), tl, &player);
  clip.AddRef();
  EXPECT_EQ(0, clip.ref_count());
  clip.Release(player.ScriptAllocator());
  clip.Hold();
  EXPECT_EQ(0, clip.Unhold());
  SetInt(&clip, "x", 5);
  EXPECT_EQ(5, IntOf(&clip, "x"));
}

TEST_F(AsObjectTest, ShiftElements) {
  // A wanted value of -1 means undefined. Starting from 1, 2, 3, a negative count removes elements
  // from the front and a positive one inserts undefined elements there: -1 leaves 2, 3, and 2
  // gives two undefined elements before 1, 2, 3.
  struct Case {
    int32_t count;
    std::vector<int32_t> want;
  } cases[] = {{-1, {2, 3}}, {-3, {}}, {1, {-1, 1, 2, 3}}, {2, {-1, -1, 1, 2, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    AsObject* a = AsObject::NewArray(&player);
    for (int i = 1; i <= 3; ++i) {
      AsValue v = player.Int(i);
      a->ArrayPush(&v, 0, true);
    }
    a->ShiftElements(c.count);
    ASSERT_EQ(static_cast<int32_t>(c.want.size()), a->GetLength());
    for (size_t i = 0; i < c.want.size(); ++i) {
      AsValue v = AsValue{AsValue::kUndefined};
      a->GetElement(static_cast<int32_t>(i), &v);
      if (c.want[i] < 0) {
        EXPECT_EQ(AsValue::kTypeUndefined, v.GetType()) << i;
      } else {
        EXPECT_EQ(c.want[i], v.GetInt()) << i;
      }
      player.Drop(&v);
    }
    Drop(a);
  }
}

TEST_F(AsObjectTest, PushAndPop) {
  AsObject* o = NewObject();  // not an Array: push keeps "length" itself
  for (int i = 0; i < 3; ++i) {
    AsValue v = player.Int(i * 10);
    o->ArrayPush(&v, 0, true);
  }
  EXPECT_EQ(3, o->GetLength());
  AsValue out = AsValue{AsValue::kUndefined};
  // Moves the last element into out, here 20 from index 2, and removes its member. The caller then
  // owns the value and drops it.
  o->ArrayPop(&out);
  EXPECT_EQ(20, out.GetInt());
  EXPECT_EQ(nullptr, o->GetPropertyValue("2"));
  player.Drop(&out);
  Drop(o);
}

TEST_F(AsObjectTest, ExtensionRecordIsSharedUntilWritten) {
  AsObject* o = NewObject();
  // A new object refers to the context's default record and gets its own copy at the first real
  // change. The default keeps its native data of 0, or the change would show in other objects.
  EXPECT_EQ(player.context()->default_extra(), o->extra());
  EXPECT_FALSE(o->HasOwnExtra());
  EXPECT_EQ(-1, o->extra()->serial_index);
  // Writing the value it already has changes nothing.
  EXPECT_TRUE(o->SetSerialIndex(-1));
  EXPECT_FALSE(o->HasOwnExtra());
  EXPECT_TRUE(o->SetNativeData(5));
  EXPECT_TRUE(o->HasOwnExtra());
  EXPECT_EQ(5u, o->extra()->native_data);
  EXPECT_EQ(0u, player.context()->default_extra()->native_data);
  EXPECT_FALSE(o->SetSoundPosition(3));  // not a Sound
  EXPECT_TRUE(o->SetRegisteredName("Widget"));
  EXPECT_STREQ("Widget", o->extra()->registered_name);
  EXPECT_TRUE(o->SetRegisteredName(nullptr));
  EXPECT_EQ(nullptr, o->extra()->registered_name);
  EXPECT_TRUE(o->SetWrappedName("_level0:x"));
  AsObject* i1 = NewObject();
  // The object takes over this array and frees it later, so it has to come from the player's heap
  // allocator. Its first entry also carries the test's only count on i1.
  auto* values =
      static_cast<AsValue*>(player.HeapAllocator()->Alloc(2 * sizeof(AsValue)));
  values[0] = ValueOf(i1);
  values[1] = player.Int(3);
  EXPECT_TRUE(o->SetInterfaces(values, 2));
  EXPECT_EQ(i1, o->GetInterface(0));
  // Null for two different reasons: entry 1 holds a number and not an object, and entry 2 lies
  // past the end.
  EXPECT_EQ(nullptr, o->GetInterface(1));
  EXPECT_EQ(nullptr, o->GetInterface(2));
  // Values with cells of their own are let go of where their cells came
  // from whenever the interfaces are replaced.
  for (int round = 0; round < 100; ++round) {
    auto* boxed = static_cast<AsValue*>(player.HeapAllocator()->Alloc(2 * sizeof(AsValue)));
    ASSERT_NE(nullptr, boxed);
    boxed[0] = player.Int(-3);
    boxed[1] = player.Str("not an interface");
    ASSERT_TRUE(o->SetInterfaces(boxed, 2));
    EXPECT_EQ(nullptr, o->GetInterface(0));
  }
  Drop(o);  // frees the last interfaces (i1 went with the first replacement)
}

TEST_F(AsObjectTest, NativeMethodsAndAccessorsOnThePrototype) {
  AsObject* proto = NewObject();
  AsObject* o = NewObject();
  AsValue pv = ValueOf(proto);
  o->SetPrototype(&pv, 0);
  // Only the object holds the prototype from here on. The raw pointer stays usable until the
  // object is dropped, which is why the prototype is not dropped separately.
  player.Drop(&pv);
  auto dispatcher = +[](AsNativeCall*) {};
  // Names are numbered from 10 as they are split at spaces. The double space yields an empty name
  // that uses up 12 without making a member, so the sequence is push 10, pop 11, shift 13.
  EXPECT_TRUE(o->AddNativeMethods("push pop  shift", dispatcher, 10));
  EXPECT_EQ((std::vector<std::string>{"push", "pop", "shift"}), Names(proto));
  AsObject* shift = proto->GetPropertyValue("shift")->GetObject();
  ASSERT_NE(nullptr, shift);
  EXPECT_EQ(13u, shift->extra()->native_data);  // the empty name still counts
  EXPECT_TRUE(shift->IsFunction());
  // This prototype has already received native methods, so more methods or accessors are refused.
  // The accessor part below therefore uses a new pair of objects.
  EXPECT_FALSE(o->AddNativeMethods("again", dispatcher, 0));
  EXPECT_FALSE(o->AddNativeAccessors("a\0b\0", dispatcher, 100, true));
  AsObject* o2 = NewObject();
  AsObject* proto2 = NewObject();
  AsValue pv2 = ValueOf(proto2);
  o2->SetPrototype(&pv2, 0);
  player.Drop(&pv2);
  // The names are separated by null characters and an empty name ends the list. The literal's own
  // terminator after the written one supplies it.
  EXPECT_TRUE(o2->AddNativeAccessors("width\0height\0", dispatcher, 100, true));
  AsProperty* height = proto2->FindPropertyByName("height");
  ASSERT_NE(nullptr, height);
  ASSERT_NE(nullptr, height->accessors);
  // Every accessor uses two numbers, getter first: width takes 100 and 101, height 102 and 103.
  EXPECT_EQ(102u, height->accessors->getter.GetObject()->extra()->native_data);
  EXPECT_EQ(103u, height->accessors->setter.GetObject()->extra()->native_data);
  EXPECT_TRUE(proto2->HasFlag(AsObject::kFlagNativeAccessors));
  Drop(o);
  Drop(o2);
}

TEST_F(AsObjectTest, ClearPropertiesDropsEverything) {
  AsObject* o = NewObject();
  AsObject* inner = NewObject();
  AsValue iv = ValueOf(inner);
  o->SetPropertyByName("inner", &iv, 0, 0, true);
  // With "inner" this makes 13 members, enough for a hash index, so clearing has to empty the
  // index as well as the list.
  for (int i = 0; i < 12; ++i) SetInt(o, ("k" + std::to_string(i)).c_str(), i);
  int before = player.objects()->count();
  o->ClearProperties();
  EXPECT_EQ(before - 1, player.objects()->count());  // inner went with its value
  EXPECT_EQ(0, o->CountProperties());
  EXPECT_EQ(nullptr, o->first_property());
  EXPECT_EQ(nullptr, o->last_hit());
  SetInt(o, "again", 1);
  EXPECT_EQ(1, IntOf(o, "again"));
  Drop(o);
}

TEST_F(AsObjectTest, SecurityContextsAreCounted) {
  SecurityDomain domain{0};
  auto* ctx = new SecurityContext(&domain, &domain, 9);
  player.current = ctx;
  AsObject* o = NewObject();
  EXPECT_EQ(ctx, o->security_context());
  // One reference belongs to the creator. The other two go away again when the object is freed.
  EXPECT_EQ(3, ctx->refs());
  // The domain's _global, as every context of the domain sees it.
  EXPECT_TRUE(domain.SetGlobalObject(o));
  EXPECT_EQ(o, ctx->GetGlobalObject());
  // Cleared first so that the player no longer names a context the test is about to release.
  player.current = nullptr;
  Drop(o);
  EXPECT_EQ(1, ctx->refs());
  // The domain does not keep its global object alive. When the object is freed the domain has to
  // forget it, or the context would return a dangling pointer.
  EXPECT_EQ(nullptr, ctx->GetGlobalObject());
  SecurityContext::Release(ctx);
}

TEST_F(AsObjectTest, RefusedAccessChangesNothing) {
  AsObject* o = NewObject();
  player.refused = o;
  AsValue v = player.Int(1);
  EXPECT_EQ(nullptr, o->SetPropertyByName("x", &v, 0, 0, false));
  // Access is allowed again before the read, so a null result means that nothing was stored and
  // not that the read was refused.
  player.refused = nullptr;
  EXPECT_EQ(nullptr, o->GetPropertyValue("x"));
  EXPECT_EQ(nullptr, o->SetPropertyByName("", &v, 0, 0, false));
  Drop(o);
}

TEST_F(AsObjectTest, ClipEventMaskFollowsHandlers) {
  AsObject* o = NewObject();
  SetInt(o, "onEnterFrame", 1);
  SetInt(o, "onLoad", 1);
  // Each handler name owns a bit, onLoad 1 and onEnterFrame 2, so both give 3. Deleting
  // onEnterFrame clears only its own bit and leaves 1.
  EXPECT_EQ(3u, o->clip_event_mask());
  o->DeletePropertyByName("onEnterFrame", nullptr);
  EXPECT_EQ(1u, o->clip_event_mask());
  Drop(o);
}

}  // namespace

namespace {

// A player that can supply the getter and setter behind "arguments". Both start undefined, so a
// test can check the refusal first and then fill them in.
class ArgumentsPlayer : public ObjectTestPlayer {
 public:
  // None until the player has made its two native functions.
  const AsValue* ArgumentsAccessor(int which) override {
    // Only the getter is tested, so both values must be set before the accessor is requested.
    if (getter.word == AsValue::kUndefined) return nullptr;
    return which == 0 ? &getter : &setter;
  }
  AsValue getter = AsValue{AsValue::kUndefined};
  AsValue setter = AsValue{AsValue::kUndefined};
};

TEST(AsObjectArguments, ActivationGetsTheArgumentsAccessor) {
  ArgumentsPlayer player;
  AsObject* activation = AsObject::New(&player, false);
  EXPECT_FALSE(activation->AddArgumentsAccessor());  // no accessor functions yet
  AsObject* g = AsObject::New(&player, false);
  AsObject* s = AsObject::New(&player, false);
  g->SetNativeFunction(+[](AsNativeCall*) {});
  s->SetNativeFunction(+[](AsNativeCall*) {});
  // The values take over the functions' only counts, so the test drops the player's values later
  // and not g and s.
  player.getter = ValueOf(g);
  player.setter = ValueOf(s);
  // The earlier failure must leave nothing behind that blocks this second attempt.
  ASSERT_TRUE(activation->AddArgumentsAccessor());
  AsProperty* p = activation->FindPropertyByName("arguments");
  ASSERT_NE(nullptr, p);
  ASSERT_NE(nullptr, p->accessors);
  EXPECT_EQ(g, p->accessors->getter.GetObject());
  EXPECT_EQ(s, p->accessors->setter.GetObject());
  EXPECT_TRUE(activation->HasFlag(AsObject::kFlagOwnsAccessors));
  // Setting the property calls the setter instead of storing.
  int calls = 0;
  player.on_call = [&](AsObject*, const AsValue* f, int, const AsValue*, AsValue*) {
    EXPECT_EQ(s, f->GetObject());
    ++calls;
    return true;
  };
  AsValue v = player.Int(3);
  activation->SetPropertyByName("arguments", &v, 0, 0, true);
  EXPECT_EQ(1, calls);
  // The activation goes first, while the functions its accessor refers to still exist. There is no
  // fixture here, so the names are dropped by hand at the end.
  activation->Release(player.ScriptAllocator());
  player.Drop(&player.getter);
  player.Drop(&player.setter);
  player.DropNames();
}

}  // namespace
