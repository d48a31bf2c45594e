// The MovieClip table on a real player: clips placed by script (in the
// createEmptyMovieClip form, and with a symbol of the movie), depths and
// their reserved range, masks, frames, bounds, accessors and the methods
// that depend on the running code's version or the device's mouse. Calls
// are made as the player makes them, or from the movie's own script with
// the methods bound on level 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/core/native_table_dispatchers.h"
#include "player/core/natives/movieclip_natives.h"
#include "player/core/movies/placement_tags.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/script/as_object_ref.h"
#include "tests/core/native_call_fixture.h"

namespace {

using movietest::Strings;
using swftest::Actions;


constexpr int32_t kOffset = 0x4000;

// A player whose device has a mouse.
class MousePlayer : public movietest::ClockPlayer {
 public:
  explicit MousePlayer(EngineContext* context) : ClockPlayer(context) {}
  uint32_t DeviceCapabilities() override { return kDeviceMouse; }
};

void CreateEmpty(AsNativeCall* call) { CreateEmptyMovieClip(call); }

class MovieClipNatives : public movietest::NativeCallTest {
 protected:
  void SetUp() override {
    NativeCallTest::SetUp();
    BindNative("createEmptyMovieClip", &CreateEmpty, 0);
    BindNative("attachMovie", &MovieClipProc, kClipAttachMovie);
    BindNative("startDrag", &MovieClipProc, kClipStartDrag);
  }
  AsValue Clip(Timeline* t) {
    AsValue v = AsValue::Undefined();
    v.SetClip(player().ScriptAllocator(), t);
    return Keep(v);
  }
  AsValue Method(Timeline* self, int index, std::vector<AsValue> args = {}) {
    return Call(&MovieClipProc, index, self ? Clip(self) : AsValue::Undefined(), args);
  }
  // createEmptyMovieClip(name, depth) on the parent, as the player calls it.
  AsValue Empty(Timeline* parent, const char* name, int32_t depth) {
    return Call(&CreateEmpty, 0, Clip(parent), {Str(name), Int(depth)});
  }
  Timeline* Find(const char* path) { return player().FindTargetFrom(&level0(), path); }
  CharacterInstance* Instance(const char* path) {
    Timeline* t = Find(path);
    return t ? t->own_instance : nullptr;
  }
  std::string Member(const AsValue& object, const char* name) {
    AsObject* o = object.GetObject();
    const AsValue* v = o ? o->GetPropertyValue(name) : nullptr;
    return v ? Text(*v) : "(none)";
  }
};

// createEmptyMovieClip on _root from the movie's own code: depth -16385 is
// internal depth -1, refused from SWF 6 code and placed by SWF 5 code, which
// never gets the clip back.
TEST_F(MovieClipNatives, TheRunningCodesVersionDecidesNegativeDepthsAndResults) {
  for (int version : {5, 6}) {
    SCOPED_TRACE(version);
    Play(version, [](Actions& a) {
      a.Push(-16385, "low", 2, "createEmptyMovieClip").CallFunction().TypeOf().Trace();
      a.Push(5, "ok", 2, "createEmptyMovieClip").CallFunction().TypeOf().Trace();
      a.Push(1, "x", "symbol", 3, "attachMovie").CallFunction().TypeOf().Trace();
    });
    const std::string clip = version >= 6 ? "movieclip" : "undefined";
    EXPECT_EQ(Traces(), (Strings{"undefined", clip, "undefined"}));
    ASSERT_NE(Instance("ok"), nullptr);
    EXPECT_EQ(Instance("ok")->depth, kOffset + 5);
    CharacterInstance* low = Instance("low");
    if (version >= 6) {
      EXPECT_EQ(low, nullptr);
    } else {
      ASSERT_NE(low, nullptr);
      EXPECT_EQ(low->depth, -1);
    }
    // No symbol is exported yet: attachMovie placed nothing.
    EXPECT_EQ(Find("x"), nullptr);
  }
}

TEST_F(MovieClipNatives, DepthsAboveTheScriptRangeAreRefused) {
  Play(6);
  const int32_t highest = static_cast<int32_t>(kMaxScriptPlacementDepth - kOffset);
  EXPECT_TRUE(IsUndefined(Empty(&level0(), "over", highest + 1)));
  EXPECT_EQ(Find("over"), nullptr);
  AsValue top = Empty(&level0(), "top", highest);
  EXPECT_EQ(Type(top), AsValue::kTypeClip);
  ASSERT_NE(Instance("top"), nullptr);
  EXPECT_EQ(Instance("top")->depth, kMaxScriptPlacementDepth);
  // Missing arguments, receivers and names do nothing.
  EXPECT_TRUE(IsUndefined(Call(&CreateEmpty, 0, Clip(&level0()), {Str("a")})));
  EXPECT_TRUE(IsUndefined(Call(&CreateEmpty, 0, AsValue::Undefined(), {Str("a"), Int(1)})));
  EXPECT_EQ(Find("a"), nullptr);
}

TEST_F(MovieClipNatives, PlacingTwiceAtOneDepthReplacesTheFirstClip) {
  Play(6);
  Empty(&level0(), "first", 3);
  ASSERT_NE(Find("first"), nullptr);
  AsValue second = Empty(&level0(), "second", 3);
  EXPECT_EQ(Find("first"), nullptr);
  ASSERT_NE(Find("second"), nullptr);
  EXPECT_EQ(second.GetTimeline(), Find("second"));
  int at_depth = 0;
  for (CharacterInstance* c = level0().own_instance->first_child; c; c = c->next_sibling) {
    at_depth += c->depth == kOffset + 3;
  }
  EXPECT_EQ(at_depth, 1);
  // The empty sprite is the root movie's character 65530, made once.
  CharacterEntry* sprite = level0().FindCharacter(kCharIdScriptEmptySprite);
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->type, kCharacterSprite);
  EXPECT_EQ(Instance("second")->character, sprite);
  // The empty clip plays on without data.
  for (int i = 0; i < 3; ++i) Step();
  EXPECT_TRUE(player().errors.empty());
}

// The attach form with a symbol of the movie: a sprite whose frame traces.
TEST_F(MovieClipNatives, AScriptPlacementOfASymbolMakesANamedClip) {
  swftest::Movie movie(6);
  swftest::Sprite& sprite = movie.DefineSprite(7);
  sprite.DoAction().Push("in sprite").Trace();
  sprite.ShowFrame();
  movie.ShowFrame();
  PlayMovie(movie);
  Traces();
  CharacterEntry* symbol = level0().FindCharacter(7);
  ASSERT_NE(symbol, nullptr);
  AsNativeCall call;
  call.player = &player();
  call.caller = &level0();
  call.argc = 0;
  call.args = nullptr;
  call.constructing = 0;
  call.result = AsValue::Undefined();
  call.self = AsValue::Undefined();
  call.index = kClipAttachMovie;
  PlaceScriptClip(&call, ScriptClipPlacement{&level0(), symbol, "made", kOffset + 2, nullptr});
  AsValue made = Keep(call.result);
  Timeline* clip = Find("made");
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(made.GetTimeline(), clip);
  EXPECT_EQ(clip->own_instance->ratio, 0xFFFF) << "marked as made by script";
  Step();
  EXPECT_EQ(Traces(), (Strings{"in sprite"}));
}

TEST_F(MovieClipNatives, NextHighestDepthPassesOverTimelineAndReservedDepths) {
  Play(6);
  Timeline* none = Empty(&level0(), "none", 1).GetTimeline();
  Timeline* low = Empty(&level0(), "low", 2).GetTimeline();
  Timeline* two = Empty(&level0(), "two", 3).GetTimeline();
  ASSERT_TRUE(none && low && two);
  Empty(low, "minus", -5);
  Empty(two, "three", 3);
  Empty(two, "seven", 7);
  EXPECT_EQ(Text(Method(none, kClipGetNextHighestDepth)), "0");
  EXPECT_EQ(Text(Method(low, kClipGetNextHighestDepth)), "0");
  EXPECT_EQ(Text(Method(two, kClipGetNextHighestDepth)), "8");
  // A child at a reserved depth does not count.
  PlacementRecord reserved;
  InitPlacementRecord(&reserved);
  reserved.flags = PlacementRecord::kHasCharacter;
  reserved.character = level0().FindCharacter(kCharIdScriptEmptySprite);
  reserved.depth = 0x7efffffd;
  ASSERT_NE(player().display_list()->PlaceObject(two->own_instance, reserved), nullptr);
  EXPECT_EQ(Text(Method(two, kClipGetNextHighestDepth)), "8");
  EXPECT_TRUE(IsUndefined(Method(nullptr, kClipGetNextHighestDepth)));
}

TEST_F(MovieClipNatives, DepthsAndInstancesAtDepths) {
  swftest::Movie movie(6);
  movie.DefineSprite(1).ShowFrame();
  movie.DefineShape(2, swftest::Shape::FilledRect(0, 0, 200, 200, {255, 0, 0}));
  movie.PlaceObject2(1, 1).SetName("timeline");
  movie.ShowFrame();
  PlayMovie(movie);
  Timeline* made = Empty(&level0(), "made", 5).GetTimeline();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(Text(Method(made, kClipGetDepth)), "5");
  EXPECT_EQ(Text(Method(Find("timeline"), kClipGetDepth)), "-16383");
  EXPECT_EQ(Method(&level0(), kClipGetInstanceAtDepth, {Int(5)}).GetTimeline(), made);
  EXPECT_EQ(Method(&level0(), kClipGetInstanceAtDepth, {Int(-16383)}).GetTimeline(),
            Find("timeline"));
  EXPECT_TRUE(IsUndefined(Method(&level0(), kClipGetInstanceAtDepth, {Int(6)})));
  EXPECT_TRUE(IsUndefined(Method(&level0(), kClipGetInstanceAtDepth, {})));
  // A shape is no clip to hand out.
  PlacementRecord shape;
  InitPlacementRecord(&shape);
  shape.flags = PlacementRecord::kHasCharacter;
  shape.character = level0().FindCharacter(2);
  shape.depth = kOffset + 9;
  ASSERT_NE(player().display_list()->PlaceObject(level0().own_instance, shape), nullptr);
  EXPECT_TRUE(IsUndefined(Method(&level0(), kClipGetInstanceAtDepth, {Int(9)})));
}

TEST_F(MovieClipNatives, RemovalIsForScriptDepthsOnly) {
  swftest::Movie movie(6);
  movie.DefineSprite(1).ShowFrame();
  movie.PlaceObject2(1, 1).SetName("timeline");
  movie.ShowFrame();
  PlayMovie(movie);
  Empty(&level0(), "made", 0);
  Method(Find("timeline"), kClipRemoveMovieClip);
  EXPECT_NE(Find("timeline"), nullptr);
  Method(Find("made"), kClipRemoveMovieClip);
  EXPECT_EQ(Find("made"), nullptr);
  // The level itself is not removed by it.
  Method(&level0(), kClipRemoveMovieClip);
  EXPECT_NE(level0().own_instance, nullptr);
}

TEST_F(MovieClipNatives, SwapDepthsStaysAmongSiblings) {
  Play(6);
  Timeline* a = Empty(&level0(), "a", 1).GetTimeline();
  Timeline* b = Empty(&level0(), "b", 2).GetTimeline();
  Timeline* inner = Empty(b, "inner", 4).GetTimeline();
  ASSERT_TRUE(a && b && inner);
  Method(a, kClipSwapDepths, {Int(2)});
  EXPECT_EQ(a->own_instance->depth, kOffset + 2);
  EXPECT_EQ(b->own_instance->depth, kOffset + 1);
  // By path of a sibling.
  Method(a, kClipSwapDepths, {Str("b")});
  EXPECT_EQ(a->own_instance->depth, kOffset + 1);
  EXPECT_EQ(b->own_instance->depth, kOffset + 2);
  // A clip of another parent gives nothing.
  Method(a, kClipSwapDepths, {Str("b.inner")});
  EXPECT_EQ(a->own_instance->depth, kOffset + 1);
  EXPECT_EQ(inner->own_instance->depth, kOffset + 4);
  // Nor do reserved depths, or those of clips waiting to unload.
  Method(a, kClipSwapDepths, {Int(static_cast<int32_t>(kMaxScriptPlacementDepth - kOffset + 1))});
  Method(a, kClipSwapDepths, {Int(-kOffset - 1)});
  EXPECT_EQ(a->own_instance->depth, kOffset + 1);
  // A move to a free depth.
  Method(a, kClipSwapDepths, {Num(9.7)});
  EXPECT_EQ(a->own_instance->depth, kOffset + 9);
}

// Switching masks leaves no link behind: the first mask would otherwise
// point at the clip after the clip is gone.
TEST_F(MovieClipNatives, MaskPairsStaySymmetric) {
  Play(6);
  Timeline* clip = Empty(&level0(), "clip", 1).GetTimeline();
  Timeline* m1 = Empty(&level0(), "m1", 2).GetTimeline();
  Timeline* m2 = Empty(&level0(), "m2", 3).GetTimeline();
  ASSERT_TRUE(clip && m1 && m2);
  EXPECT_EQ(Text(Method(clip, kClipSetMask, {Str("m1")})), "true");
  EXPECT_EQ(clip->own_instance->mask_link, m1->own_instance);
  EXPECT_EQ(m1->own_instance->mask_link, clip->own_instance);
  EXPECT_TRUE(m1->own_instance->flags & CharacterInstance::kIsMask);
  EXPECT_EQ(Text(Method(clip, kClipSetMask, {Str("m2")})), "true");
  EXPECT_EQ(m1->own_instance->mask_link, nullptr);
  EXPECT_FALSE(m1->own_instance->flags & CharacterInstance::kIsMask);
  EXPECT_EQ(m2->own_instance->mask_link, clip->own_instance);
  // A clip cannot mask itself.
  EXPECT_EQ(Text(Method(clip, kClipSetMask, {Str("clip")})), "false");
  EXPECT_EQ(Text(Method(clip, kClipSetMask, {Str("nothing")})), "false");
  player().display_list()->RemoveObject(level0().own_instance, kOffset + 1);
  EXPECT_EQ(m2->own_instance->mask_link, nullptr);
  EXPECT_EQ(m1->own_instance->mask_link, nullptr);
  EXPECT_EQ(Text(Method(m2, kClipSetMask, {AsValue{AsValue::kNull}})), "true");
}

TEST_F(MovieClipNatives, FrameMethodsMoveTheClipsTimeline) {
  swftest::Movie movie(6);
  swftest::Sprite& sprite = movie.DefineSprite(1);
  sprite.ShowFrame().FrameLabel("second").ShowFrame().ShowFrame();
  sprite.ShowFrame();
  movie.PlaceObject2(1, 1).SetName("mc");
  movie.ShowFrame();
  PlayMovie(movie);
  Timeline* mc = Find("mc");
  ASSERT_NE(mc, nullptr);
  struct Case {
    const char* name;
    int index;
    std::vector<const char*> args;
    int frame;
    bool playing;
  };
  const Case cases[] = {
      {"gotoAndStop(3)", kClipGotoAndStop, {"3"}, 2, false},
      {"prevFrame", kClipPrevFrame, {}, 1, false},
      {"nextFrame", kClipNextFrame, {}, 2, false},
      {"gotoAndPlay(1)", kClipGotoAndPlay, {"1"}, 0, true},
      {"stop", kClipStop, {}, 0, false},
      {"prevFrame at the first frame", kClipPrevFrame, {}, 0, false},
      {"play", kClipPlay, {}, 0, true},
      {"gotoAndStop(label)", kClipGotoAndStop, {"second"}, 1, false},
      {"gotoAndStop(no such label)", kClipGotoAndStop, {"nowhere"}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<AsValue> args;
    for (const char* a : c.args) args.push_back(Str(a));
    Method(mc, c.index, args);
    EXPECT_EQ(mc->current_frame, c.frame);
    EXPECT_EQ(mc->TestFlag(kTimelinePlaying), c.playing);
  }
}

// The clip's own coordinates: its placement's translation does not count.
// An empty clip answers the empty rectangle's values.
TEST_F(MovieClipNatives, BoundsAreInTheClipsOwnCoordinates) {
  swftest::Movie movie(6);
  movie.DefineShape(1, swftest::Shape::FilledRect(0, 0, 2000, 1000, {0, 0, 255}));
  swftest::Sprite& sprite = movie.DefineSprite(2);
  sprite.PlaceObject2(1, 1);
  sprite.ShowFrame();
  movie.PlaceObject2(2, 1).SetName("box").At(400, 600);
  movie.ShowFrame();
  PlayMovie(movie);
  AsValue box = Method(Find("box"), kClipGetBounds);
  EXPECT_EQ(Member(box, "xMin"), "0");
  EXPECT_EQ(Member(box, "xMax"), "100");
  EXPECT_EQ(Member(box, "yMin"), "0");
  EXPECT_EQ(Member(box, "yMax"), "50");
  Timeline* empty = Empty(&level0(), "empty", 1).GetTimeline();
  AsValue none = Method(empty, kClipGetBounds);
  for (const char* name : {"xMin", "xMax", "yMin", "yMax"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Member(none, name), "-107374182.4");
  }
  EXPECT_TRUE(IsUndefined(Method(empty, kClipGetBounds, {Str("nowhere")})));
  // A clip given as a path this.
  AsValue by_path = Call(&MovieClipProc, kClipGetBounds, Str("box"), {});
  EXPECT_EQ(Member(by_path, "xMax"), "100");
}

TEST_F(MovieClipNatives, SwfVersionAndBytesOfTheClipsMovie) {
  swftest::Movie movie(6);
  swftest::Sprite& sprite = movie.DefineSprite(1);
  sprite.DoAction().Push("x").Trace();
  sprite.ShowFrame();
  movie.PlaceObject2(1, 1).SetName("mc");
  movie.ShowFrame();
  PlayMovie(movie);
  EXPECT_EQ(Text(Method(Find("mc"), kClipGetSWFVersion)), "6");
  EXPECT_EQ(Text(Method(nullptr, kClipGetSWFVersion)), "-1");
  EXPECT_EQ(Text(Method(&level0(), kClipGetBytesTotal)), std::to_string(bytes.size()));
  EXPECT_EQ(Text(Method(&level0(), kClipGetBytesLoaded)), std::to_string(level0().data_length));
  const CharacterEntry* definition = level0().FindCharacter(1);
  EXPECT_EQ(Text(Method(Find("mc"), kClipGetBytesTotal)),
            std::to_string(definition->u.sprite.body_length));
  // A movie that holds no SWF (a loaded image) has no version.
  level0().content_type = kContentClipData;
  EXPECT_EQ(Text(Method(Find("mc"), kClipGetSWFVersion)), "-1");
  level0().content_type = kContentSwf;
}

// Dragging needs a mouse: without one the arguments are not even read (the
// constraint's valueOf would trace).
TEST_F(MovieClipNatives, StartDragDoesNothingWithoutAMouse) {
  for (bool mouse : {false, true}) {
    SCOPED_TRACE(mouse ? "mouse" : "no mouse");
    if (mouse) NewPlayer<MousePlayer>();
    swftest::Movie movie(6);
    Actions& a = movie.DoAction();
    a.Push("o", 0).InitObject().SetVariable();
    a.Push("o").GetVariable().Push("valueOf");
    a.DefineFunction("", {}, [](Actions& b) { b.Push("read").Trace().Push(10).Return(); });
    a.SetMember();
    a.Push(0, 0, 0).Push("o").GetVariable().Push(true, 5, "startDrag").CallFunction().Pop();
    a.Push("after").Trace();
    movie.ShowFrame();
    PlayMovie(movie);
    EXPECT_EQ(Traces(), mouse ? (Strings{"read", "after"}) : (Strings{"after"}));
  }
}

TEST_F(MovieClipNatives, TabIndexAndLockRootAccessors) {
  Play(7);
  Timeline* mc = Empty(&level0(), "mc", 1).GetTimeline();
  Timeline* inner = Empty(mc, "inner", 1).GetTimeline();
  ASSERT_TRUE(mc && inner);
  EXPECT_TRUE(IsUndefined(Method(mc, kClipTabIndexGet)));
  Method(mc, kClipTabIndexSet, {Num(3.9)});
  EXPECT_EQ(Text(Method(mc, kClipTabIndexGet)), "3");
  Method(mc, kClipTabIndexSet, {AsValue::Undefined()});
  EXPECT_TRUE(IsUndefined(Method(mc, kClipTabIndexGet)));

  EXPECT_EQ(Text(Method(mc, kClipLockRootGet)), "false");
  EXPECT_EQ(player().clips().RootOf(inner), &level0());
  Method(mc, kClipLockRootSet, {Int(1)});
  EXPECT_EQ(Text(Method(mc, kClipLockRootGet)), "true");
  EXPECT_EQ(player().clips().RootOf(inner), mc) << "_root of the clips below is the locked clip";
  Method(mc, kClipLockRootSet, {Str("")});
  EXPECT_EQ(player().clips().RootOf(inner), &level0());
}

TEST_F(MovieClipNatives, PointsKeepTheirPixelsThroughTwips) {
  Play(6);
  Timeline* mc = Empty(&level0(), "mc", 1).GetTimeline();
  AsObject* point = AsObject::New(&player(), false);
  AsValue p = Obj(point);
  point->Release(player().ScriptAllocator());
  AsValue x = Num(10.56);
  AsValue y = Int(3);
  point->SetPropertyByName("x", &x, 0, 0, false);
  point->SetPropertyByName("y", &y, 0, 0, false);
  EXPECT_TRUE(IsUndefined(Method(mc, kClipLocalToGlobal, {p})));
  // 10.56 pixels are 211 whole twips.
  EXPECT_EQ(Member(p, "x"), "10.55");
  EXPECT_EQ(Member(p, "y"), "3");
  // A point whose x is no number is left alone.
  AsValue text_x = Str("7");
  point->SetPropertyByName("x", &text_x, 0, 0, false);
  Method(mc, kClipLocalToGlobal, {p});
  EXPECT_EQ(Member(p, "x"), "7");
  // hitTest answers a boolean once it has a receiver.
  EXPECT_EQ(Text(Method(mc, kClipHitTest, {Int(1), Int(1)})), "false");
  EXPECT_EQ(Text(Method(mc, kClipHitTest, {Int(1), Int(1), Int(1)})), "false");
  EXPECT_TRUE(IsUndefined(Call(&MovieClipProc, kClipHitTest, Str("nowhere"), {Int(1), Int(1)})));
}

// The transform setter copies the matrix of the clip a Transform object was
// made for; the getter constructs vorla.geom.Transform when it exists.
TEST_F(MovieClipNatives, TransformsCopyAnotherClipsMatrix) {
  swftest::Movie movie(6);
  movie.DefineSprite(1).ShowFrame();
  movie.PlaceObject2(1, 1).SetName("source").At(300, 500);
  movie.ShowFrame();
  PlayMovie(movie);
  Timeline* target = Empty(&level0(), "target", 1).GetTimeline();
  Timeline* source = Find("source");
  ASSERT_TRUE(target && source);
  AsObject* transform = AsObject::New(&player(), false);
  AsValue t = Obj(transform);
  transform->Release(player().ScriptAllocator());
  transform->set_kind(AsObject::kKindTransform);
  AsObjectRef* ref = source->script_object.GetRef();
  ref->AddRef();
  transform->SetNativeData(reinterpret_cast<uintptr_t>(ref));
  transform->SetNativeFinalizer(
      [](AsObject*, uintptr_t data) { reinterpret_cast<AsObjectRef*>(data)->Release(); });
  Method(target, kClipTransformSet, {t});
  EXPECT_EQ(target->own_instance->matrix.tx, 300);
  EXPECT_EQ(target->own_instance->matrix.ty, 500);
  // A plain object is no Transform.
  AsObject* plain = AsObject::New(&player(), false);
  AsValue q = Obj(plain);
  plain->Release(player().ScriptAllocator());
  target->own_instance->matrix.tx = 1;
  Method(target, kClipTransformSet, {q});
  EXPECT_EQ(target->own_instance->matrix.tx, 1);
  // Without the class there is no Transform to make.
  EXPECT_TRUE(IsUndefined(Method(target, kClipTransformGet)));
}

}  // namespace
