// A script function called from outside a frame (a host notification, a
// test) when no script may run: the call leaves undefined and nothing
// behind, neither a value on the stack nor a frame that would run later.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/script/as_value.h"
#include "player/script/value_call.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using Strings = std::vector<std::string>;

TEST(CallOutsideFrame, LeavesUndefinedAndNothingBehind) {
  enginetest::EngineDriver driver;
  swftest::Movie movie(7);
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(), R"(
    f = function () { trace("ran"); return 5; };
    obj = new Object();
    obj.m = function () { trace("method"); return 6; };
    trace(typeof obj);
  )",
                                   &error))
      << error;
  movie.DoAction().Stop();
  movie.ShowFrame();
  movie.ShowFrame();
  ASSERT_TRUE(driver.Load(movie.Finish()));
  driver.Step();
  EXPECT_EQ(Strings{"object"}, driver.TakeTraces());
  CorePlayer* p = driver.player();
  AsObject* root = &p->movies().level_zero()->script_object;
  const AsValue* f = root->GetPropertyValue("f");
  ASSERT_NE(nullptr, f);
  const AsValue* o = root->GetPropertyValue("obj");
  ASSERT_NE(nullptr, o);
  const int32_t stack = p->operandStack.count();
  const int32_t frames = p->frames()->depth();

  AsValue result = AsValue::Undefined();
  EXPECT_TRUE(p->CallForValue(ValueCall::Member(root, nullptr, f), &result));
  EXPECT_EQ(AsValue::kTypeUndefined, result.GetType());
  EXPECT_TRUE(p->CallMethodToEnd(o->GetObject(), "m", 0));
  EXPECT_EQ(stack, p->operandStack.count());
  EXPECT_EQ(frames, p->frames()->depth());
  // Nothing of the calls runs later.
  driver.Step();
  EXPECT_TRUE(driver.TakeTraces().empty());

  // Inside a frame the same call runs at once.
  p->inFrame = 1;
  EXPECT_TRUE(p->CallForValue(ValueCall::Member(root, nullptr, f), &result));
  p->inFrame = 0;
  EXPECT_EQ(Strings{"ran"}, driver.TakeTraces());
  EXPECT_EQ(stack, p->operandStack.count());
  result.Release(p->ScriptAllocator());
}

}  // namespace
