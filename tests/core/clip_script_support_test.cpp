/*
 * Checks how a script object reports the clip events it has handlers for, and how a property is
 * found without regard to case. The event mask is built from properties with handler names on the
 * object and along its prototype chain, then narrowed by the movie's version and the character's
 * type when the object belongs to a timeline. A test player supplies the event numbers, versions,
 * character types and access decisions, so no movie is loaded. Tests set these on the player
 * before asking for the mask.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "player/display/character_entry.h"
#include "player/script/as_object.h"
#include "tests/script/object_test_player.h"

namespace {

class ClipTestPlayer : public ObjectTestPlayer {
 public:
  int ClipEventIndexForMethod(const char* name) override {
    // Each number is a bit position in the mask: onLoad is 0x1, onEnterFrame 0x2, onKeyDown 0x40
    // and onPress 0x400. The expected masks below are sums of these.
    static const std::map<std::string, int> kIndex = {
        {"onLoad", 0}, {"onEnterFrame", 1}, {"onKeyDown", 6}, {"onPress", 10}};
    auto it = kIndex.find(name);
    return it == kIndex.end() ? -1 : it->second;
  }
  int TimelineCharacterType(Timeline* timeline) override {
    auto it = types.find(timeline);
    return it == types.end() ? -1 : it->second;
  }
  bool CanAccessObject(AsObject* object, int) override { return object != refused; }
  std::map<Timeline*, int> types;
};

// A clip's object: the timeline's own, never counted.
class ClipObject : public AsObject {
 public:
  ClipObject(EngineContext* context, Timeline* timeline) : AsObject(context), timeline_(timeline) {}
  Timeline* GetTimeline() override { return timeline_; }

 private:
  Timeline* timeline_;
};

class ClipScriptSupportTest : public ::testing::Test {
 protected:
  ~ClipScriptSupportTest() override {
    for (AsObject* o : made) {
      AsValue v = ValueOf(o);
      player.Drop(&v);
    }
    player.DropNames();
  }

  // Each object made here is recorded and dropped by the destructor, so a test must not drop it
  // again.
  AsObject* NewObject() {
    AsObject* o = AsObject::New(&player, false);
    made.push_back(o);
    return o;
  }
  // The value is a plain integer, not a function. That is enough, because the mask depends on the
  // property being there and not on what it holds.
  void SetMethod(AsObject* o, const char* name) {
    AsValue v = player.Int(1);
    o->SetPropertyByName(name, &v, 0, 0, false);
    player.Drop(&v);
  }
  void SetProto(AsObject* o, AsObject* proto) {
    AsValue v = ValueOf(proto);
    o->SetPrototype(&v, 0);
  }

  ClipTestPlayer player;
  std::vector<AsObject*> made;
  // A made-up address that serves only as a key into the player's maps. Nothing may read through
  // it.
  Timeline* const timeline = reinterpret_cast<Timeline*>(0x4000);
};

TEST_F(ClipScriptSupportTest, OldMovieClipsHaveNoHandlerMethods) {
  ClipObject clip(player.context(), timeline);
  clip.SetPlayer(&player);
  AsObject* proto = NewObject();
  SetMethod(proto, "onEnterFrame");
  SetProto(&clip, proto);
  player.root_versions[timeline] = 5;
  EXPECT_EQ(clip.GetClipEventMask(), 0u);
  player.root_versions.erase(timeline);  // no root movie
  EXPECT_EQ(clip.GetClipEventMask(), 0u);
  player.root_versions[timeline] = 6;
  EXPECT_EQ(clip.GetClipEventMask(), 0x2u);
  // The clip lives on the stack and is not in made, so its properties, and with them its link to
  // the prototype, are cleared by hand before it goes out of scope.
  clip.ClearProperties();
}

TEST_F(ClipScriptSupportTest, CharacterTypeDropsSpriteOnlyEvents) {
  AsObject* proto = NewObject();
  SetMethod(proto, "onPress");
  SetMethod(proto, "onLoad");
  SetMethod(proto, "onKeyDown");
  player.root_versions[timeline] = 6;
  struct Case {
    int type;
    uint32_t want;
  };
  // The prototype has all three handlers, 0x400 + 0x40 + 0x1 = 0x441, and each smaller mask shows
  // which bits the type took away.
  const Case cases[] = {
      {kCharacterButton, 0x440},       // onLoad dropped, keyDown kept
      {kCharacterEditText, 0x400},     // onLoad and onKeyDown dropped
      {kCharacterSprite, 0x441},
      {kCharacterLoadedMovie, 0x441},
      {kCharacterMovieRoot, 0x441},
      {-1, 0x441},                     // no instance or no character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ClipObject clip(player.context(), timeline);
    clip.SetPlayer(&player);
    SetProto(&clip, proto);
    player.types[timeline] = c.type;
    EXPECT_EQ(clip.GetClipEventMask(), c.want);
    clip.ClearProperties();
  }
}

TEST_F(ClipScriptSupportTest, OwnAndInheritedHandlersOfPlainObjects) {
  AsObject* base = NewObject();
  SetMethod(base, "onEnterFrame");
  AsObject* mid = NewObject();
  SetProto(mid, base);
  AsObject* o = NewObject();
  SetMethod(o, "onLoad");
  SetProto(o, mid);
  // onLoad is the object's own (0x1) and onEnterFrame lies two prototypes up (0x2). The object
  // between them has no handler, so the walk must go on past an empty link.
  EXPECT_EQ(o->GetClipEventMask(), 0x3u);
  EXPECT_EQ(player.aborts, 0);
}

TEST_F(ClipScriptSupportTest, LongPrototypeChainStopsAndAbortsTheScript) {
  std::vector<AsObject*> chain;
  for (int i = 0; i < 300; ++i) chain.push_back(NewObject());
  for (int i = 0; i + 1 < 300; ++i) SetProto(chain[i], chain[i + 1]);
  SetMethod(chain[250], "onLoad");   // reached
  SetMethod(chain[290], "onPress");  // beyond the walk
  // From chain[0] the walk covers 256 prototypes, chain[1] to chain[256]. The handler at 250 is
  // found, the one at 290 is not, and cutting the walk short counts as one abort.
  EXPECT_EQ(chain[0]->GetClipEventMask(), 0x1u);
  EXPECT_EQ(player.aborts, 1);
  // 256 prototypes are walked whole.
  player.aborts = 0;
  // chain[43] has exactly 256 prototypes, 44 to 299, so both handlers are found (0x1 + 0x400) and
  // the walk ends by itself without an abort.
  EXPECT_EQ(chain[300 - 257]->GetClipEventMask(), 0x401u);
  EXPECT_EQ(player.aborts, 0);
}

TEST_F(ClipScriptSupportTest, FindAccessiblePropertyIgnoresCase) {
  for (int count : {3, 12}) {  // without and with a hash index
    SCOPED_TRACE(count);
    AsObject* o = NewObject();
    for (int i = 0; i < count; ++i) {
      std::string n = "prop" + std::to_string(i);
      AsValue v = player.Int(i);
      o->SetPropertyByName(n.c_str(), &v, 0, 0, false);
    }
    AsValue v = player.Int(77);
    o->SetPropertyByName("htmlText", &v, 0, 0, false);
    // With htmlText added the object has 4 or 13 properties, and only the larger one has a table.
    // Both ways of searching must give the same answers.
    EXPECT_EQ(o->property_table() != nullptr, count > 5);
    AsProperty* p = o->FindAccessibleProperty("HTMLTEXT");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->value.GetInt(), 77);
    EXPECT_NE(o->FindAccessibleProperty("htmltext"), nullptr);
    EXPECT_EQ(o->FindAccessibleProperty("html"), nullptr);
    EXPECT_EQ(o->FindAccessibleProperty(nullptr), nullptr);
    // Code that may not reach the object finds nothing.
    player.refused = o;
    // The exact spelling is used here, so only the refused access can explain the null.
    EXPECT_EQ(o->FindAccessibleProperty("htmlText"), nullptr);
    player.refused = nullptr;
  }
}

}  // namespace
