// The Key, Selection and Button tables on a real player. The key event the
// input router routes is handed to the Key methods directly (the router
// comes later); Button methods run on a placed clip whose object is made a
// Button, as the display list's buttons will be.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/core/native_table_dispatchers.h"
#include "player/core/natives/input_natives.h"
#include "player/core/natives/movieclip_natives.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_instance.h"
#include "player/text/key_event_data.h"
#include "tests/core/native_call_fixture.h"

namespace {

class InputNatives : public movietest::NativeCallTest {
 protected:
  AsValue Key(int32_t index, KeyEventData* event, std::vector<AsValue> args = {}) {
    AsNativeCall call;
    call.player = &player();
    call.caller = &level0();
    call.argc = static_cast<int32_t>(args.size());
    call.args = args.empty() ? nullptr : args.data();
    call.constructing = 0;
    call.result = AsValue::Undefined();
    call.self = AsValue::Undefined();
    call.index = index;
    AnswerKeyCall(&call, event);
    return Keep(call.result);
  }
  AsValue Clip(Timeline* t) {
    AsValue v = AsValue::Undefined();
    v.SetClip(player().ScriptAllocator(), t);
    return Keep(v);
  }
};

TEST_F(InputNatives, GetAsciiMapsTheHostKeyIds) {
  Play(6);
  const struct {
    uint16_t id;
    int32_t ascii;
  } cases[] = {{1, 0},  {2, 0},   {14, 0},  {15, 0},  {302, 0},  {303, 0},   {304, 0},
               {6, 127}, {18, 9}, {300, 9}, {19, 27}, {65, 65}, {301, 301}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(KeyAsciiOf(c.id), c.ascii);
    KeyEventData event;
    event.key = c.id;
    EXPECT_EQ(Text(Key(0, &event)), std::to_string(c.ascii));
  }
}

TEST_F(InputNatives, GetCodeGivesTheKeysNameOrItsCode) {
  Play(6);
  KeyEventData soft;
  char name[] = "soft1";
  soft.text = name;
  soft.key = 1;
  AsValue code = Key(1, &soft);
  EXPECT_EQ(code.GetType(), AsValue::kTypeString);
  EXPECT_EQ(Text(code), "soft1");
  EXPECT_EQ(Text(Key(0, &soft)), "0") << "a soft key types nothing";
  KeyEventData left;
  left.key = 20;
  left.key_code = 37;
  EXPECT_EQ(Text(Key(1, &left)), "37");
  // Without an event, and for the state questions: nothing is down or
  // toggled, and codes past 255 never are.
  EXPECT_EQ(Text(Key(0, nullptr)), "0");
  EXPECT_EQ(Text(Key(1, nullptr)), "0");
  EXPECT_EQ(Text(Key(2, nullptr, {Int(300)})), "false");
  EXPECT_EQ(Text(Key(2, nullptr, {Int(65)})), "false");
  EXPECT_EQ(Text(Key(3, nullptr, {Int(20)})), "false");
  EXPECT_EQ(Key(2, nullptr).GetType(), AsValue::kTypeBoolean);
}

TEST_F(InputNatives, ButtonMethodsReachTheInstanceOfTheButtonsTimeline) {
  Play(6);
  AsValue empty = Call(&CreateEmptyMovieClip, 0, Clip(&level0()), {Str("b"), Int(7)});
  Timeline* clip = empty.GetTimeline();
  ASSERT_NE(clip, nullptr);
  AsValue self = Clip(clip);
  // A clip is no Button: nothing answers.
  EXPECT_TRUE(IsUndefined(Call(&ButtonProc, 3, self, {})));
  const uint8_t kind = clip->script_object.kind();
  clip->script_object.set_kind(AsObject::kKindButton);
  EXPECT_EQ(Text(Call(&ButtonProc, 3, self, {})), "7");
  EXPECT_TRUE(IsUndefined(Call(&ButtonProc, 1, self, {}))) << "no tab index";
  Call(&ButtonProc, 2, self, {Num(4.7)});
  EXPECT_EQ(clip->own_instance->tab_index, 4);
  EXPECT_EQ(Text(Call(&ButtonProc, 1, self, {})), "4");
  Call(&ButtonProc, 2, self, {Num(-2.5)});
  EXPECT_EQ(clip->own_instance->tab_index, -3);
  AsValue null_value = AsValue::Undefined();
  null_value.SetNull(player().ScriptAllocator());
  Call(&ButtonProc, 2, self, {null_value});
  EXPECT_EQ(clip->own_instance->tab_index, -1);
  Call(&ButtonProc, 2, self, {Int(9)});
  Call(&ButtonProc, 2, self, {});
  EXPECT_EQ(clip->own_instance->tab_index, 9) << "a setter without argument";
  clip->script_object.set_kind(kind);
}

}  // namespace
