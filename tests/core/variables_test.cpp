// Variables on a real player: lookups through paths, the scope chain and
// prototypes with the version rules of the running code, stores on the
// first scope entry that has the name, deletes, getters and __resolve.
#include <gtest/gtest.h>

#include <string>

#include "player/script/security_context.h"
#include "tests/core/variable_player_fixture.h"

namespace {

using vartest::VariablesTest;

// Adds script objects of the test's own to the shared player fixture. What NewObject makes stays
// in `owned` until TearDown, so a test may use it in scope chains, prototypes and values without
// releasing it itself.
class Variables : public VariablesTest {
 protected:
  // The new object's first reference belongs to `owned`. A test that also puts the object into an
  // AsValue by hand must add a reference for that value.
  AsObject* NewObject() {
    AsObject* o = AsObject::New(&player, false);
    owned.push_back(o);
    return o;
  }
  // An ASSERT that fails leaves the test body at once and can skip its PopFrame, so frames still
  // on the stack are popped here. They go before the objects because a frame's scope chain can
  // point into `owned`.
  void TearDown() override {
    while (player.TopFrame()) PopFrame();
    ReleaseNames();
    for (AsObject* o : owned) o->Release(player.ScriptAllocator());
    owned.clear();
  }
  // The member's value as text, or "<absent>".
  std::string Lookup(AsObject* o, const char* name, uint32_t flags = 0) {
    // The value starts as undefined and is released whether or not the lookup succeeds. "<absent>"
    // stands for a lookup that returned false, while a member that is found and holds undefined
    // gives the text "undefined"; the tests rely on that difference.
    AsValue v = AsValue::Undefined();
    std::string out = "<absent>";
    if (player.LookupVariable(o, Name(name), &v, flags, nullptr)) out = AsText(&v);
    v.Release(player.ScriptAllocator());
    return out;
  }
  // Returns SetVariable's own answer, so a test can assert that the store was accepted before it
  // looks for where the value went.
  bool Set(Timeline* t, const char* name, int32_t n) {
    AsValue v = Int(n);
    return player.SetVariable(t, Name(name), &v, 0, true);
  }
  // An own member's value as text, or "<none>".
  std::string Own(AsObject* o, const char* name) {
    // Asks the object directly and not through the player, so no path, scope chain or clip
    // property can answer in its place. This is how the tests tell which object a store really
    // landed on.
    AsValue* v = o->GetPropertyValue(name);
    return v ? AsText(v) : "<none>";
  }

  // One reference per entry, dropped in TearDown. References that values or prototype links take
  // are counted apart from it.
  std::vector<AsObject*> owned;
};

// Every spelling in the table must reach the same member v of clip b, from the root, from b itself
// or from its child c. From c, "_parent.v" and "..:v" go up one level, while the paths that begin
// with "/", "_root" or "_level0" start again at the top.
TEST_F(Variables, SlashDotAndRelativePathsNameOneVariable) {
  OpenNested(7);
  SetMember(&b->script_object, "v", 42);
  struct Case {
    const char* name;
    Timeline* from;
  } cases[] = {
      {"/a/b:v", root()},       {"_root.a.b.v", root()}, {"a.b.v", root()},
      {"a/b:v", root()},        {"_level0.a.b.v", c},    {"_level0/a/b:v", c},
      {"_parent.v", c},         {"..:v", c},             {"/a/b:v", c},
      {"_root.a.b.v", c},       {"v", b},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(Get(k.from, k.name), "42");
  }
  // Here the path resolves to clip b and only the last name is missing. In the next line the path
  // itself breaks at "zz", and both must end as a plain failed lookup.
  EXPECT_EQ(Get(root(), "a.b.none"), "<absent>");
  EXPECT_EQ(Get(root(), "a.zz.v"), "<absent>") << "a path that names nothing";
  // Stores go through the same paths.
  ASSERT_TRUE(Set(c, "/a/b:w", 5));
  ASSERT_TRUE(Set(root(), "a.b.x", 6));
  EXPECT_EQ(Own(&b->script_object, "w"), "5");
  EXPECT_EQ(Own(&b->script_object, "x"), "6");
  // The store of w began at c with an absolute path, so it must have reached b and left nothing
  // behind on the root.
  EXPECT_EQ(Own(&root()->script_object, "w"), "<none>");
}

// These lookups start from a given object and not from a timeline, so the answers come from the
// clip itself: children by name, then the built-in names and the clip properties. A clip is shown
// as its dotted path, as in "_level0.a.b".
TEST_F(Variables, ClipsAnswerForTheirChildrenParentsRootLevelsAndProperties) {
  OpenNested(7);
  EXPECT_EQ(Lookup(&root()->script_object, "a"), "_level0.a") << "a child clip";
  EXPECT_EQ(Lookup(&c->script_object, "_parent"), "_level0.a.b");
  EXPECT_EQ(Lookup(&c->script_object, "_root"), "_level0");
  EXPECT_EQ(Lookup(&c->script_object, "_level0"), "_level0");
  // The lookup succeeds with an undefined value, so the text is "undefined" and not "<absent>".
  EXPECT_EQ(Lookup(&root()->script_object, "_parent"), "undefined") << "level roots have none";
  EXPECT_EQ(Lookup(&a->script_object, "_name"), "a") << "a clip property";
  EXPECT_EQ(Lookup(&a->script_object, "_target"), "/a");
  EXPECT_EQ(Lookup(&a->script_object, "_global"), "<absent>") << "no _global yet";
  // _global is answered only once the player has a global object, which is why the same lookup
  // fails just above and succeeds just below.
  player.global = AsObject::New(&player, false);
  EXPECT_EQ(Lookup(&a->script_object, "_global"), "[type Object]");
  EXPECT_EQ(Get(c, "/a/b"), "_level0.a.b") << "a slash path is the clip itself";
}

TEST_F(Variables, Swf4CodeReadsADottedNameAsOneName) {
  OpenNested(7);
  // A member whose name contains a dot sits beside the clip path a.b, so the result shows which
  // reading was chosen: 9 for the whole name, the clip for the split one.
  SetMember(&root()->script_object, "a.b", 9);
  SetMember(&b->script_object, "v", 7);
  // The version rules follow the running frame and not the movie: the movie was opened as version
  // 7, yet with this frame on top names are read as in version 4.
  PushFrame(4);
  EXPECT_EQ(Get(root(), "a.b"), "9");
  EXPECT_EQ(Get(root(), "a/b:v"), "7") << "slash paths still work";
  EXPECT_EQ(Get(root(), "a/b:c"), "<absent>") << "old code sees no child clips as variables";
  EXPECT_EQ(Get(root(), "/a/b"), "<absent>") << "no clip by slash path in old code";
  PopFrame();
  // With the frame gone the name is split into a path again, and the path wins over the member
  // stored under the whole name "a.b".
  EXPECT_EQ(Get(root(), "a.b"), "_level0.a.b") << "later code splits it";
}

TEST_F(Variables, Swf7TellsMyVarFromMyvar) {
  OpenNested(7);
  SetMember(&root()->script_object, "myVar", 1);
  EXPECT_EQ(Get(root(), "myVar"), "1");
  EXPECT_EQ(Get(root(), "myvar"), "<absent>");
  // Target lookup follows the same case rule as variables: clip "a" is not found as "A" here, but
  // the SWF 6 test below finds it.
  EXPECT_EQ(player.FindTargetFrom(root(), "A"), nullptr) << "clip names too";
}

TEST_F(Variables, Swf6DoesNot) {
  OpenNested(6);
  SetMember(&root()->script_object, "myVar", 1);
  EXPECT_EQ(Get(root(), "myVar"), "1");
  EXPECT_EQ(Get(root(), "myvar"), "1");
  EXPECT_EQ(player.FindTargetFrom(root(), "A"), a);
}

TEST_F(Variables, MembersHiddenFromTheRunningVersion) {
  OpenNested(7);
  AsObject* o = NewObject();
  SetMember(o, "below7", 1);
  SetMember(o, "below6", 2);
  SetMember(o, "from6", 3);
  // The three flags hide different ranges, as the table shows: this one hides the member in
  // versions 5 and 6, the next in 5 only, and the last from 6 on. They are set straight on the
  // property because SetMember takes no flags.
  o->FindPropertyByName("below7")->flags |= kPropHiddenSwf6Down;
  o->FindPropertyByName("below6")->flags |= kPropHiddenSwf5;
  o->FindPropertyByName("from6")->flags |= kPropHiddenSwf6Up;
  struct Case {
    int version;
    const char* name;
    bool visible;
  } cases[] = {
      {5, "below7", false}, {6, "below7", false}, {7, "below7", true},
      {5, "below6", false}, {6, "below6", true},  {7, "below6", true},
      {5, "from6", true},   {6, "from6", false},  {7, "from6", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.name << " in SWF " << k.version);
    // Each row runs under a frame of its own version, so one object can be seen through three
    // versions without opening another movie.
    PushFrame(k.version);
    EXPECT_EQ(Lookup(o, k.name) != "<absent>", k.visible);
    // Checked for every row, also the visible ones: the flag must lift the hiding and must not
    // lose a member that could be seen anyway.
    EXPECT_NE(Lookup(o, k.name, ScriptMachine::kLookupAnyVisibility), "<absent>")
        << "flag 2 ignores visibility";
    PopFrame();
  }
}

TEST_F(Variables, SetStoresOnTheFirstScopeEntryThatHasTheNameElseTheTimeline) {
  OpenNested(7);
  player.global = AsObject::New(&player, false);
  AsObject* activation = NewObject();
  SetMember(activation, "local", 1);
  SetMember(player.global, "shared", 2);
  SetMember(&root()->script_object, "both", 3);
  SetMember(activation, "both", 4);
  // The scope chain is listed from the outermost entry to the innermost, so a search runs from its
  // end: activation, then the root, then _global. That is why "both", held by the root and the
  // activation, changes on the activation.
  PushFrame(7, {player.global, &root()->script_object, activation});
  ASSERT_TRUE(Set(root(), "local", 10));
  ASSERT_TRUE(Set(root(), "fresh", 11));
  // _global holds "shared" as 2, but a store passes it by and makes a new member on the root. The
  // root then hides the global one, so the read further down gives 12.
  ASSERT_TRUE(Set(root(), "shared", 12));
  ASSERT_TRUE(Set(root(), "both", 13));
  EXPECT_EQ(Own(activation, "local"), "10");
  EXPECT_EQ(Own(&root()->script_object, "local"), "<none>");
  EXPECT_EQ(Own(&root()->script_object, "fresh"), "11") << "a new name goes to the timeline";
  EXPECT_EQ(Own(activation, "fresh"), "<none>");
  EXPECT_EQ(Own(player.global, "fresh"), "<none>") << "never to _global";
  EXPECT_EQ(Own(player.global, "shared"), "2") << "not even a name _global has";
  EXPECT_EQ(Own(&root()->script_object, "shared"), "12");
  EXPECT_EQ(Own(activation, "both"), "13") << "the innermost entry wins";
  EXPECT_EQ(Own(&root()->script_object, "both"), "3");
  // Reads see the same order.
  EXPECT_EQ(Get(root(), "both"), "13");
  EXPECT_EQ(Get(root(), "shared"), "12");
  // The timeline entry is the timeline the action works on.
  ASSERT_TRUE(Set(b, "told", 14));
  EXPECT_EQ(Own(&b->script_object, "told"), "14");
  EXPECT_EQ(Own(&root()->script_object, "told"), "<none>");
  EXPECT_EQ(Get(b, "fresh"), "<absent>") << "the root's variable is out of b's scope";
  // A clip property name on the timeline entry sets the property.
  ASSERT_TRUE(Set(a, "_x", 7));
  // Seven pixels are stored as 140 twips, at 20 twips to a pixel. The store went to the clip's
  // matrix, so no member called _x may appear on its script object.
  EXPECT_EQ(a->own_instance->matrix.tx, 140);
  EXPECT_EQ(Own(&a->script_object, "_x"), "<none>");
}

TEST_F(Variables, DeleteTakesTheFirstVariableOfTheScope) {
  OpenNested(7);
  AsObject* activation = NewObject();
  SetMember(activation, "v", 1);
  SetMember(&root()->script_object, "v", 2);
  PushFrame(7, {&root()->script_object, activation});
  // One call removes one variable. The first takes the activation's v, the second the root's, and
  // the third finds none and returns false.
  EXPECT_TRUE(player.DeleteVariable(root(), Name("v")));
  EXPECT_EQ(Own(activation, "v"), "<none>");
  EXPECT_EQ(Own(&root()->script_object, "v"), "2");
  EXPECT_TRUE(player.DeleteVariable(root(), Name("v")));
  EXPECT_FALSE(player.DeleteVariable(root(), Name("v"))) << "nothing left";
  SetMember(&b->script_object, "w", 3);
  // A name with a path deletes on the object the path names, here clip b, whatever the scope chain
  // holds.
  EXPECT_TRUE(player.DeleteVariable(root(), Name("a.b.w")));
  EXPECT_EQ(Own(&b->script_object, "w"), "<none>");
}

TEST_F(Variables, ResolveGetsTheMissingName) {
  OpenNested(7);
  AsObject* function = NewObject();
  AsValue f = AsValue::Undefined();
  // The value is built by hand from the object's address and the object tag. Writing the word
  // counts no reference, so the AddRef below supplies the one this value stands for.
  f.word = reinterpret_cast<uintptr_t>(function) | AsValue::kTagObject;
  function->AddRef();
  root()->script_object.SetPropertyByName("__resolve", &f, 0, 0, true);
  // The player double answers script calls with `answer` while answer_set is true, and with
  // undefined otherwise. It also records the arguments and the this object of each call.
  player.answer_set = true;
  player.answer = 5;
  AsValue v = AsValue::Undefined();
  EXPECT_FALSE(player.GetVariable(root(), Name("missing"), &v, 0, nullptr))
      << "without the flag nothing is called";
  EXPECT_TRUE(player.function_args.empty());
  // With the flag, __resolve is called once. It gets the missing name as its first argument and
  // the object that was searched as this.
  ASSERT_TRUE(player.GetVariable(root(), Name("missing"), &v, ScriptMachine::kLookupResolve,
                                 nullptr));
  EXPECT_EQ(AsText(&v), "5");
  ASSERT_EQ(player.function_args.size(), 1u);
  EXPECT_EQ(player.function_args[0], "missing");
  EXPECT_EQ(player.function_this[0], &root()->script_object);
  v.Release(player.ScriptAllocator());
  // An undefined answer still counts as found, except on _global.
  player.answer_set = false;
  EXPECT_TRUE(player.LookupVariable(&root()->script_object, Name("other"), &v,
                                    ScriptMachine::kLookupResolve, nullptr));
  EXPECT_EQ(v.GetType(), AsValue::kTypeUndefined);
  player.global = AsObject::New(&player, false);
  f.word = reinterpret_cast<uintptr_t>(function) | AsValue::kTagObject;
  function->AddRef();
  player.global->SetPropertyByName("__resolve", &f, 0, 0, true);
  // The function gives undefined here too, but on _global that means the name was not found. Once
  // the double answers 3, the same lookup succeeds.
  EXPECT_FALSE(player.LookupVariable(player.global, Name("nothing"), &v,
                                     ScriptMachine::kLookupResolve, nullptr));
  player.answer_set = true;
  player.answer = 3;
  EXPECT_TRUE(player.LookupVariable(player.global, Name("nothing"), &v,
                                    ScriptMachine::kLookupResolve, nullptr));
  EXPECT_EQ(AsText(&v), "3");
  v.Release(player.ScriptAllocator());
}

TEST_F(Variables, GettersAreCalledWithTheObjectTheLookupBeganWith) {
  OpenNested(7);
  AsObject* proto = NewObject();
  AsObject* object = NewObject();
  AsObject* getter = NewObject();
  // A native function: the player's call double answers for it.
  getter->SetNativeFunction([](AsNativeCall*) {});
  AsValue g = AsValue::Undefined();
  g.word = reinterpret_cast<uintptr_t>(getter) | AsValue::kTagObject;
  getter->AddRef();
  // The getter lives on the prototype and no setter is given, so reading "size" on the object has
  // to go up the chain before anything is called.
  ASSERT_TRUE(proto->AddAccessorProperty("size", &g, nullptr));
  g.Release(player.ScriptAllocator());
  AsValue p = AsValue::Undefined();
  p.word = reinterpret_cast<uintptr_t>(proto) | AsValue::kTagObject;
  proto->AddRef();
  ASSERT_TRUE(object->SetPrototype(&p, 0));
  p.Release(player.ScriptAllocator());
  player.answer_set = true;
  player.answer = 8;
  EXPECT_EQ(Lookup(object, "size"), "8");
  ASSERT_EQ(player.function_this.size(), 1u);
  // The getter was found on the prototype, yet it must run with the object the lookup started
  // from. Otherwise an inherited getter would read the prototype's members and not the object's.
  EXPECT_EQ(player.function_this[0], object);
}

TEST_F(Variables, APrototypeChainPast256LinksStopsTheScript) {
  OpenNested(7);
  AsObject* first = NewObject();
  AsObject* last = first;
  // Builds 300 links below `first`, so the object that holds "deep" lies well past the limit of
  // 256. A search without the limit would find it and return 1.
  for (int i = 0; i < 300; ++i) {
    AsObject* next = NewObject();
    AsValue v = AsValue::Undefined();
    v.word = reinterpret_cast<uintptr_t>(next) | AsValue::kTagObject;
    next->AddRef();
    last->SetPrototype(&v, 0);
    // Drops the reference added for the value. The object itself lives on through `owned`.
    v.Release(player.ScriptAllocator());
    last = next;
  }
  SetMember(last, "deep", 1);
  EXPECT_EQ(Lookup(first, "deep"), "<absent>");
  EXPECT_EQ(player.abortScript(), 1);
  // The lookup leaves the stop set on the player, so it is cleared by hand once it has been
  // checked.
  player.SetAbortScript(0);
}

TEST_F(Variables, ObjectsOfAnotherDomainAreNotRead) {
  OpenNested(7);
  // Two remote sites.
  SecurityDomain mine{0, kSandboxRemote};
  // Both domains are filled with the same values and differ only in being separate objects, which
  // is enough for the lookup to be refused.
  SecurityDomain theirs{0, kSandboxRemote};
  SecurityContext* own = new SecurityContext(&mine, &mine, 7);
  SecurityContext* other = new SecurityContext(&theirs, &theirs, 7);
  AsObject* object = NewObject();
  SetMember(object, "secret", 1);
  object->SetSecurityContext(other);
  player.SetCurrentSecurityContext(own);
  AsValue v = AsValue::Undefined();
  // Starts with a value that is not undefined, so the check below can tell a cleared result from
  // one that was left alone.
  v.SetInt(player.ScriptAllocator(), 99);
  EXPECT_FALSE(player.LookupVariable(object, Name("secret"), &v, 0, nullptr));
  EXPECT_EQ(v.GetType(), AsValue::kTypeUndefined) << "the value is cleared";
  player.SetCurrentSecurityContext(other);
  EXPECT_EQ(Lookup(object, "secret"), "1");
  player.SetCurrentSecurityContext(nullptr);
  EXPECT_EQ(own->refs(), 1) << "the player let its reference go";
  SecurityContext::Release(own);
  // The object must let go of its context here and not in TearDown: the contexts point to the two
  // domains, which are locals of this test and are gone by then.
  object->SetSecurityContext(nullptr);
  SecurityContext::Release(other);
}

}  // namespace

namespace {

// x is only on the prototype and y only on the point itself, so GetPoint must look up the chain
// for each coordinate. The output starts at 0,0, so a coordinate that was not written would show.
TEST_F(Variables, GeometryRecordsReadInheritedMembers) {
  OpenNested(7);
  AsObject* proto = NewObject();
  AsObject* point = NewObject();
  SetMember(proto, "x", 3);
  SetMember(point, "y", 4);
  AsValue p = AsValue::Undefined();
  p.word = reinterpret_cast<uintptr_t>(proto) | AsValue::kTagObject;
  proto->AddRef();
  ASSERT_TRUE(point->SetPrototype(&p, 0));
  p.Release(player.ScriptAllocator());
  AsValue value = AsValue::Undefined();
  value.word = reinterpret_cast<uintptr_t>(point) | AsValue::kTagObject;
  point->AddRef();
  IntPoint out{0, 0};
  EXPECT_TRUE(player.GetPoint(&value, &out)) << "x comes from the prototype";
  EXPECT_EQ(out.x, 3);
  EXPECT_EQ(out.y, 4);
  value.Release(player.ScriptAllocator());
}

}  // namespace
