#include "player/script/prototype_walk.h"

#include <gtest/gtest.h>

#include <vector>

#include "player/script/as_object.h"
#include "tests/script/object_test_player.h"

namespace {

class PrototypeWalkTest : public ::testing::Test {
 protected:
  ~PrototypeWalkTest() override {
    // Loops among the objects go with their properties.
    for (AsObject* o : made_) o->ClearProperties();
    for (AsObject* o : made_) {
      AsValue v = ValueOf(o);
      player_.Drop(&v);
    }
    player_.DropNames();
  }

  // n objects, each the prototype of the one before.
  std::vector<AsObject*> Chain(int n) {
    std::vector<AsObject*> chain;
    for (int i = 0; i < n; ++i) {
      chain.push_back(AsObject::New(&player_, false));
      made_.push_back(chain.back());
      if (i > 0) SetProto(chain[i - 1], chain[i]);
    }
    return chain;
  }
  void SetProto(AsObject* o, AsObject* proto) {
    AsValue v = ValueOf(proto);
    o->SetPrototype(&v, 0);
  }
  // Every object the walk yields.
  static std::vector<AsObject*> Walked(PrototypeWalk* walk) {
    std::vector<AsObject*> out;
    while (AsObject* o = walk->Next()) out.push_back(o);
    return out;
  }

  ObjectTestPlayer player_;
  std::vector<AsObject*> made_;
  static constexpr int kVersion = 7;
};

// One bound for every walk: the start object and 256 prototypes above it.
TEST_F(PrototypeWalkTest, FollowsAtMost256Links) {
  struct Case {
    const char* name;
    int objects;   // in the chain, the start included
    int walked;    // objects yielded from the start
    bool overran;  // the chain went on past the bound
  } cases[] = {
      {"256 objects: 255 links, all walked", 256, 256, false},
      {"257 objects: 256 links, all walked", 257, 257, false},
      {"258 objects: the 257th link is not followed", 258, 257, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<AsObject*> chain = Chain(c.objects);
    PrototypeWalk walk(chain[0], kVersion);
    const std::vector<AsObject*> walked = Walked(&walk);
    EXPECT_EQ(walked, std::vector<AsObject*>(chain.begin(), chain.begin() + c.walked));
    EXPECT_EQ(walk.overran(), c.overran);
    EXPECT_EQ(walk.links(), c.walked - 1);
    EXPECT_EQ(walk.Next(), nullptr) << "an ended walk stays ended";

    // Above the object: the same links, without the start.
    PrototypeWalk above = PrototypeWalk::Above(chain[0], kVersion);
    EXPECT_EQ(Walked(&above), std::vector<AsObject*>(chain.begin() + 1, chain.begin() + c.walked));
    EXPECT_EQ(above.overran(), c.overran);
  }
}

TEST_F(PrototypeWalkTest, ALoopStopsAtTheBound) {
  const std::vector<AsObject*> pair = Chain(2);
  SetProto(pair[1], pair[0]);
  PrototypeWalk walk(pair[0], kVersion);
  const std::vector<AsObject*> walked = Walked(&walk);
  ASSERT_EQ(walked.size(), 257u);
  EXPECT_EQ(walked[256], pair[0]);
  EXPECT_TRUE(walk.overran());
}

TEST_F(PrototypeWalkTest, ALongerBoundIsKeptToo) {
  const std::vector<AsObject*> chain = Chain(259);
  PrototypeWalk walk = PrototypeWalk::Above(chain[0], kVersion, PrototypeWalk::kMaxLinks + 1);
  EXPECT_EQ(Walked(&walk).size(), 257u);
  EXPECT_TRUE(walk.overran());
}

TEST_F(PrototypeWalkTest, NoObjectIsAnEmptyWalk) {
  PrototypeWalk walk(nullptr, kVersion);
  EXPECT_EQ(walk.Next(), nullptr);
  EXPECT_FALSE(walk.overran());
  PrototypeWalk above = PrototypeWalk::Above(nullptr, kVersion);
  EXPECT_EQ(above.Next(), nullptr);
}

// The next link is read when the walk moves on, so a prototype set while
// standing on an object is followed.
TEST_F(PrototypeWalkTest, ReadsEachLinkWhenMovingOn) {
  const std::vector<AsObject*> lone = Chain(1);
  const std::vector<AsObject*> other = Chain(2);
  PrototypeWalk walk(lone[0], kVersion);
  EXPECT_EQ(walk.Next(), lone[0]);
  SetProto(lone[0], other[0]);
  EXPECT_EQ(walk.Next(), other[0]);
  EXPECT_EQ(walk.Next(), other[1]);
  EXPECT_EQ(walk.Next(), nullptr);
  EXPECT_FALSE(walk.overran());
}

}  // namespace
