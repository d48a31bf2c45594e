// Quality by name, drag constraints, the host's key and mouse entries, the
// input context and run state, URL-encoded variables and the request
// headers a script may send, on a player whose level-0 movie comes from the
// SWF builder.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/display/character_instance.h"
#include "player/script/action_queue.h"
#include "player/script/as_object.h"
#include "tests/core/latin1_converter.h"
#include "tests/core/movie_player_fixture.h"

namespace {

using movietest::MoviePlayerTest;
using Rect = std::vector<int32_t>;

// Edges go in as xmin, xmax, ymin, ymax, whereas StartDrag takes its limits as left, top, right,
// bottom. Its call with 0, 0, 100, 50 is therefore compared with Rect4(0, 2000, 0, 1000).
Rect Rect4(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) { return {xmin, xmax, ymin, ymax}; }

// A player whose key tracker records what reaches it and, when asked,
// refuses the key as a tracker that failed on it would: not taken, its
// handled-word changed, an error in the frame.
class KeyPlayer : public movietest::ClockPlayer {
 public:
  explicit KeyPlayer(EngineContext* context) : ClockPlayer(context) {}
  // A key that is taken is freed here, so its text is copied into names first. On refusal the key
  // is left alone and stays the caller's to free. A null text is recorded as "", so the tables
  // below cannot tell a missing name from an empty one.
  bool KeyTrackerInput(KeyEventData* key, int32_t type) override {
    codes.push_back(key->key);
    names.push_back(key->text ? key->text : "");
    types.push_back(type);
    if (refuse) {
      input().router().set_dispatch_status(0);
      frame_report().MarkError();
      return false;
    }
    DeleteKeyEvent(&key);
    return true;
  }
  // Fixes the code page to Latin-1 whatever the host uses, so byte E9 becomes C3 A9 on every
  // machine.
  char* ConvertCodePageToUTF8(Allocator* allocator, const char* text) override {
    return latin1.ConvertCodePageToUTF8(allocator, text);
  }
  std::vector<uint16_t> codes;
  std::vector<std::string> names;
  std::vector<int32_t> types;
  bool refuse = false;
  Latin1Converter latin1;
};

class HostInput : public MoviePlayerTest {
 protected:
  // Installs another KeyPlayer on every call, so a loop that calls Play for each case starts with
  // empty recordings and must use the reference from its own pass. Step runs the first frame,
  // which puts the sprite "box" at depth 5, where ChildAt(5) finds it.
  KeyPlayer& Play(int version) {
    KeyPlayer* p = UsePlayer<KeyPlayer>();
    swftest::Movie movie(version);
    movie.DefineSprite(1).ShowFrame();
    movie.PlaceObject2(1, 5).SetName("box");
    movie.ShowFrame();
    Open(movie);
    Step();
    return *p;
  }
  std::string Member(AsObject* object, const char* name) {
    AsValue* value = object->GetPropertyValue(name);
    if (!value) return "<none>";
    char* text = player().ValueToString(value);
    std::string out = text ? text : "<null>";
    if (text) player().ScriptAllocator()->Free(text);
    return out;
  }
};

// Names match in any letter case but only as a whole: "MEDIUMS" and "" change nothing. High and
// best are both quality 2 and differ only in the best flag, so each known name has to set both
// values.
TEST_F(HostInput, QualityByName) {
  Play(7);
  struct Case {
    const char* name;
    int quality;
    int best;
  };
  // From high quality with the best flag.
  const Case cases[] = {
      {"medium", 1, 0}, {"LOW", 0, 0}, {"High", 2, 0}, {"BEST", 2, 1}, {"", 2, 1}, {"MEDIUMS", 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both values are put back on each pass, since the call before may have changed them and the
    // unknown names are checked by what stays.
    player().SetQuality(2);
    player().render_view().set_best_quality(1);
    player().SetQualityByName(c.name);
    EXPECT_EQ(c.quality, player().render_view().quality());
    EXPECT_EQ(c.best, player().render_view().best_quality());
  }
}

// Limits arrive in pixels and are stored times 20: 100 becomes 2000 and 50 becomes 1000.
TEST_F(HostInput, DragConstraintsInTwips) {
  Play(7);
  CharacterInstance* box = ChildAt(5);
  ASSERT_TRUE(box && box->timeline);
  player().StartDrag(box->timeline, false, true, 0, 0, 100, 50);
  EXPECT_EQ(Rect4(0, 2000, 0, 1000), Rect4(box->drag_constraint.xmin, box->drag_constraint.xmax, box->drag_constraint.ymin, box->drag_constraint.ymax));
  // With the third argument false the limits 1, 2, 3, 4 are ignored, and all four edges take the
  // value 0x80000000, which marks a drag without constraint.
  player().StartDrag(box->timeline, true, false, 1, 2, 3, 4);
  EXPECT_EQ(static_cast<int32_t>(0x80000000), box->drag_constraint.xmin);
  EXPECT_EQ(static_cast<int32_t>(0x80000000), box->drag_constraint.xmax);
  EXPECT_EQ(static_cast<int32_t>(0x80000000), box->drag_constraint.ymin);
  EXPECT_EQ(static_cast<int32_t>(0x80000000), box->drag_constraint.ymax);
  // Script integers times 20 do not wrap.
  player().StartDrag(box->timeline, false, true, INT32_MIN, -5, INT32_MAX, 200000000);
  // Products outside 32 bits stop at the nearest limit: 200000000 * 20 is 4000000000, so ymax is
  // INT32_MAX, while -5 * 20 fits and gives -100.
  EXPECT_EQ(Rect4(INT32_MIN, INT32_MAX, -100, INT32_MAX), Rect4(box->drag_constraint.xmin, box->drag_constraint.xmax, box->drag_constraint.ymin, box->drag_constraint.ymax));
  player().StartDrag(nullptr, false, true, 0, 0, 1, 1);  // ignored
}

// From SWF 7 on, codes 16 and 17 without a name are given "soft1" and "soft2", and a name from the
// host is kept. For SWF 6 it goes the other way: the name picks the code, 16 or 17, and the
// tracker sees no name. Code 5 is dropped for SWF 6.
TEST_F(HostInput, KeysByTheMoviesVersion) {
  struct Case {
    const char* name;
    int version;
    uint16_t code;
    const char* key_name;
    bool reaches;
    uint16_t want_code;
    const char* want_name;
  };
  const Case cases[] = {
      {"SWF 8 soft 2 without a name", 8, 17, nullptr, true, 17, "soft2"},
      {"SWF 7 soft 1 without a name", 7, 16, nullptr, true, 16, "soft1"},
      {"SWF 8 soft 1 named by the host", 8, 16, "menu", true, 16, "menu"},
      {"SWF 8 another code", 8, 65, nullptr, true, 65, ""},
      {"SWF 6 soft1 by name", 6, 0, "soft1", true, 16, ""},
      {"SWF 6 soft2 by name", 6, 0, "soft2", true, 17, ""},
      {"SWF 6 code 5", 6, 5, nullptr, false, 0, ""},
      {"SWF 6 soft 2 by code", 6, 17, nullptr, true, 17, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyPlayer& p = Play(c.version);
    // The result is 1 even for the SWF 6 key that never reaches the tracker, so a dropped key is
    // not an error to the host.
    EXPECT_EQ(1, p.HostKeyEvent(c.code, c.key_name, 16, 0));
    // Has to be an ASSERT, because codes[0] and names[0] are read next.
    ASSERT_EQ(c.reaches ? 1u : 0u, p.codes.size());
    if (c.reaches) {
      EXPECT_EQ(c.want_code, p.codes[0]);
      EXPECT_EQ(c.want_name, p.names[0]);
    }
    EXPECT_TRUE(p.errors.empty());
  }
}

// A tracker that returns false with the dispatch status at 0 and an error marked in the frame
// turns the host's result into 5 and reports EI_InvalidKeyError.
TEST_F(HostInput, ARefusedKeyIsFreedAndReported) {
  KeyPlayer& p = Play(8);
  p.refuse = true;
  EXPECT_EQ(5, p.HostKeyEvent(17, nullptr, 16, 0));
  ASSERT_FALSE(p.errors.empty());
  EXPECT_EQ(EI_InvalidKeyError, p.errors.back());
  // Key 26: a press of code 18.
  p.refuse = false;
  EXPECT_EQ(1, p.HostKeyCode26(18));
  // The refused key was recorded too, as code 17, so the new one is found at the back.
  EXPECT_EQ(18, p.codes.back());
  EXPECT_EQ(18, p.types.back());
}

TEST_F(HostInput, MouseResults) {
  KeyPlayer& p = Play(7);
  EXPECT_EQ(1, p.HostMouseEvent(10, 10, 32));
  EXPECT_TRUE(p.render_view().redraw_requested());
  // While the system interrupt is set a mouse event answers 2 instead of 1. It is cleared again so
  // that the player is not torn down in that state.
  p.SetSystemInterrupt(1);
  EXPECT_EQ(2, p.HostMouseEvent(10, 10, 33));
  p.SetSystemInterrupt(0);
}

// Each condition stays set while the next is added, so the checks also fix the precedence:
// stopping (1) wins over a script frame on the stack (2), which wins over busy (3), and 0 is left
// when none holds.
TEST_F(HostInput, RunState) {
  KeyPlayer& p = Play(7);
  EXPECT_EQ(0, p.GetRunState());
  p.frame_report().set_busy_state(1);
  EXPECT_EQ(3, p.GetRunState());
  // Alloc returns raw memory and no constructor runs, so Init must come before the frame is
  // pushed.
  auto* frame = static_cast<ScriptFrame*>(p.HeapAllocator()->Alloc(sizeof(ScriptFrame)));
  ASSERT_NE(nullptr, frame);
  frame->Init(&p);
  p.display_list()->script_frames()->PushFrame(frame);
  EXPECT_EQ(2, p.GetRunState());
  p.SetStopping(1);
  EXPECT_EQ(1, p.GetRunState());
  // No script run owns this frame, so the test that pushed it also takes it off before the player
  // goes away.
  p.display_list()->script_frames()->PopFrame();
}

// The key and its text live on the test's stack, so the player must hold copies of its own and
// never free what it was given.
TEST_F(HostInput, InputContextSerialAndKeyCopies) {
  KeyPlayer& p = Play(7);
  KeyEventData key;
  key.key = 65;
  char name[] = "soft1";
  KeyEventData named;
  named.key = 16;
  named.text = name;
  struct Step {
    int32_t kind;
    bool new_gesture;
    uint32_t serial;
  };
  // The serial moves only for a new gesture whose kind is not 0: 16 gives 1, 17 continues that
  // gesture, kind 0 leaves it at 1 although marked new, and 32 gives 2. The kind is stored in
  // every case.
  const Step steps[] = {{16, true, 1}, {17, false, 1}, {0, true, 1}, {32, true, 2}};
  for (const Step& s : steps) {
    p.SetInputEventContext(s.kind, &named, s.new_gesture);
    EXPECT_EQ(s.serial, p.input().events().serial());
    EXPECT_EQ(s.kind, p.input().events().kind());
    ASSERT_NE(nullptr, p.input().events().context_key());
    EXPECT_NE(&named, p.input().events().context_key()) << "a copy";
    EXPECT_STREQ("soft1", p.input().events().context_key()->text);
  }
  p.SetCurrentKeyEvent(&named, 3);
  p.SetCurrentKeyEvent(&key, 4);  // the first copy goes
  EXPECT_EQ(65, p.input().events().current_key()->key);
  EXPECT_EQ(4, p.input().events().current_value());
}

// Names are decoded like values, so "n%61me" is stored as "name", and a part without "=" becomes
// an empty string. In the useCodepage case the switch follows the value it governs, so the whole
// text has to be searched for it before the first value is converted.
TEST_F(HostInput, URLVariablesIntoAnObject) {
  KeyPlayer& p = Play(6);
  struct Case {
    const char* name;
    const char* text;
    bool code_page;
    std::vector<std::pair<const char*, const char*>> want;
  };
  const Case cases[] = {
      {"plain pairs", "a=1&b=two+words&c=", false, {{"a", "1"}, {"b", "two words"}, {"c", ""}}},
      {"escapes", "n%61me=%41%42&x", false, {{"name", "AB"}, {"x", ""}}},
      {"useCodepage anywhere", "v=%E9&useCodepage=true", false,
       {{"v", "\xC3\xA9"}, {"useCodepage", "true"}}},
      {"UTF-8 escapes without it", "v=%C3%A9", false, {{"v", "\xC3\xA9"}}},
      {"the code page asked for", "v=%E9", true, {{"v", "\xC3\xA9"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh object for each case keeps variables of an earlier text from answering for this one.
    AsObject* object = AsObject::New(&p, false);
    p.DecodeURLVariables(object, c.text, 6, c.code_page, false);
    for (const auto& pair : c.want) EXPECT_EQ(pair.second, Member(object, pair.first)) << pair.first;
    object->Release(p.ScriptAllocator());
  }
}

// Each part is decoded as far as its own end (an escape may take a
// separator with it): pairs at the edges of the text and of the escapes.
TEST_F(HostInput, URLVariablesAtTheEdges) {
  KeyPlayer& p = Play(6);
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::pair<const char*, const char*>> want;
  };
  // Splitting comes before unescaping, so "%26%3D" yields the characters "&=" and ends nothing,
  // and "%2B" stays a plus instead of turning into a space. In "a=%&b=2" the escape swallows "&"
  // as its first digit and produces nothing, so the value runs on as "b=2"; in "a=%4&b=2&c=3" the
  // "&" goes as the second digit, and the next "&" ends the value.
  const Case cases[] = {
      {"a trailing ampersand", "a=1&", {{"a", "1"}}},
      {"empty names are skipped", "=x&&=&b=2", {{"b", "2"}}},
      {"the last of two wins", "a=1&a=2", {{"a", "2"}}},
      {"a name without a value", "flag&b=2", {{"flag", ""}, {"b", "2"}}},
      {"escaped separators", "a=%26%3D&b%3D=%2B", {{"a", "&="}, {"b=", "+"}}},
      {"a broken escape takes the ampersand", "a=%&b=2", {{"a", "b=2"}}},
      {"a half escape takes it too", "a=%4&b=2&c=3", {{"a", "b=2"}, {"c", "3"}}},
      {"an escape cut by the end", "a=1&c=%", {{"a", "1"}, {"c", ""}}},
      {"an escape cut after one digit", "c=%4", {{"c", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AsObject* object = AsObject::New(&p, false);
    p.DecodeURLVariables(object, c.text, 6, false, false);
    for (const auto& pair : c.want) EXPECT_EQ(pair.second, Member(object, pair.first)) << pair.first;
    object->Release(p.ScriptAllocator());
  }
}

TEST_F(HostInput, AMoviesQueryString) {
  KeyPlayer& p = Play(6);
  // Only the part after "?" is decoded, and its variables land on the movie's own script object.
  p.DecodeMovieQueryString(&level0(), "http://host/movie.swf?who=me&n=2");
  EXPECT_EQ("me", Member(&level0().script_object, "who"));
  EXPECT_EQ("2", Member(&level0().script_object, "n"));
}

TEST_F(HostInput, RequestHeaders) {
  struct Case {
    const char* name;
    bool allowed;
  };
  // Letter case is ignored and "_" counts as "-". "Dookie" and "Authorimation" are refused as
  // well, so the match is wider than the exact header names. A colon, space, tab, 0x7F or an empty
  // name is refused whatever the rest says. In "X\x7FTag" the escape ends before "T", which is no
  // hex digit.
  const Case cases[] = {
      {"X-Tag", true},           {"Content-Length", false},  {"Content_Length", false},
      {"content-length", false}, {"Cookie", false},          {"AUTHORIZATION", false},
      {"Dookie", false},         {"Authorimation", false},   {"x_vorla_version", false},
      {"X:Tag", false},          {"X Tag", false},           {"X\x7FTag", false},
      {"X\tTag", false},         {"", false},                {"Referer", false},
      {"Accept", true},          {"SOAPAction", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.allowed, player().IsAllowedRequestHeader(c.name));
  }
}

}  // namespace
