// What the player and its native objects keep for a movie stays alive while
// an event can still reach it. For each kind of reference, the first frame
// makes an object that only that reference reaches; every step then runs a
// whole collection (the collector's stress mode), and the event still comes
// with its arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "player/core/core_player.h"
#include "player/host/entry_points.h"
#include "player/host/host_input.h"
#include "player/host/host_records.h"
#include "player/script/action_queue.h"
#include "player/script/as_native_call.h"
#include "player/script/as_object.h"
#include "player/script/object_list.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::DriverOptions;
using enginetest::EngineDriver;
using Strings = std::vector<std::string>;
using Bodies = std::map<std::string, std::vector<uint8_t>>;

std::vector<uint8_t> Body(const std::string& text) { return {text.begin(), text.end()}; }

// A child movie for the loads: one frame that traces.
std::vector<uint8_t> ChildMovie() {
  swftest::Movie movie(8);
  movie.DoAction().Push("child").Trace();
  movie.ShowFrame();
  return movie.Finish();
}

// The host's key event for a character, as the device sends it.
void PressKey(EngineDriver& d, uint16_t key, const char* text) {
  EI_Text t = {};
  t.encoding = kTextCodePage;
  t.length = static_cast<uint32_t>(strlen(text));
  t.text = text;
  EI_KeyRecord record = {&t, key};
  d.entry_points()->key->KeyEvent(d.handle(), &record, kHostKeyDown);
}

struct HeldCase {
  HeldCase(const char* case_name, std::string made_text, std::string trigger_text,
           std::function<void(EngineDriver&)> host_step, Strings traces, bool small = false,
           std::string movie_url = "")
      : name(case_name), made(std::move(made_text)), trigger(std::move(trigger_text)),
        host(std::move(host_step)), want(std::move(traces)), small_stage(small),
        url(std::move(movie_url)) {}
  const char* name;
  // Frame 1: makes the object that only the reference keeps.
  std::string made;
  // Frame 2, after a collection: what makes the event come (may be empty).
  std::string trigger;
  // What the host does after frame 2 (may be null).
  std::function<void(EngineDriver&)> host;
  Strings want;
  // A 200 x 100 stage on the 320 x 240 display (else the display's size).
  bool small_stage = false;
  // The movie's URL as the host names it (empty: none).
  std::string url;
};

const HeldCase kCases[] = {
    {"LoaderListener",
     "mcl = new MovieClipLoader();"
     "mcl.addListener({f: function (a, b) { trace(\"heard \" + a + \" \" + b); }});",
     "mcl.broadcastMessage(\"f\", 7, \"x\");", nullptr, {"heard 7 x"}},
    {"PendingClipLoad",
     "createEmptyMovieClip(\"h\", 1);"
     "(function () { var l = new MovieClipLoader();"
     "  l.addListener({onLoadInit: function (t) { trace(\"init \" + t); }});"
     "  l.loadClip(\"http://a.example/c.swf\", _root.h); })();",
     "",
     [](EngineDriver& d) { d.ServeStreams({{"http://a.example/c.swf", ChildMovie()}}); },
     {"child", "init _level0.h"}},
    {"PendingLoadVars",
     "(function () { var v = new LoadVars();"
     "  v.onLoad = function (ok) { trace(\"vars \" + ok + \" \" + this.a); };"
     "  v.load(\"http://a.example/v.txt\"); })();",
     "", [](EngineDriver& d) { d.ServeStreams({{"http://a.example/v.txt", Body("a=1")}}); },
     {"vars true 1"}},
    {"PendingXml",
     "(function () { var x = new XML();"
     "  x.onLoad = function (ok) { trace(\"xml \" + ok + \" \" + this.firstChild.nodeName); };"
     "  x.load(\"http://a.example/d.xml\"); })();",
     "", [](EngineDriver& d) { d.ServeStreams({{"http://a.example/d.xml", Body("<r/>")}}); },
     {"xml true r"}},
    {"TimeoutArguments",
     "setTimeout(function (o, n) { trace(\"timeout \" + o.v + \" \" + n); }, 150, {v: 5}, 6);",
     "", nullptr, {"timeout 5 6"}},
    {"IntervalObjectAndMethod",
     "iv = setInterval({v: 3, m: function (x) { trace(\"method \" + this.v + \" \" + x);"
     "  clearInterval(_root.iv); }}, \"m\", 150, 4);",
     "", nullptr, {"method 3 4"}},
    {"Watch",
     "o = {}; o.watch(\"p\", function (n, a, b, d) { trace(\"watch \" + n + \" \" + b + \" \" + d.v);"
     "  return b; }, {v: \"u\"});",
     "o.p = 4;", nullptr, {"watch p 4 u"}},
    {"AddProperty",
     "o = {}; o.addProperty(\"q\", function () { return \"got \" + this.k; },"
     "  function (v) { trace(\"set \" + v); }); o.k = 1;",
     "trace(o.q); o.q = 2;", nullptr, {"got 1", "set 2"}},
    {"KeyListener",
     "Key.addListener({onKeyDown: function () { trace(\"key \" + Key.getCode()); }});", "",
     [](EngineDriver& d) { PressKey(d, 'a', "a"); }, {"key 65"}},
    {"MouseListener",
     "Mouse.addListener({onMouseDown: function () { trace(\"mouse \" + _root._xmouse); }});", "",
     [](EngineDriver& d) {
       d.entry_points()->mouse->MouseEvent(d.handle(), 30, 40, kHostMouseDown);
     },
     {"mouse 30"}},
    {"SelectionListener",
     "createTextField(\"t\", 1, 0, 0, 100, 20); t.type = \"input\";"
     "Selection.addListener({onSetFocus: function (o, n) { trace(\"focus \" + o + \" \" + n); }});",
     "Selection.setFocus(t);", nullptr, {"focus null _level0.t"}},
    {"TextFieldListener",
     "createTextField(\"t\", 1, 0, 0, 100, 20); t.type = \"input\";"
     "t.addListener({onChanged: function (f) { trace(\"changed \" + f + \" \" + f.text); }});"
     "Selection.setFocus(t);",
     "",
     [](EngineDriver& d) {
       const EI_KeyRecord record = {nullptr, 'a'};
       EI_KeyPressEvent(d.handle(), &record);
     },
     {"changed _level0.t a"}},
    {"StageListener",
     "Stage.addListener({onResize: function () { trace(\"resize \" + Stage.width); }});",
     "Stage.scaleMode = \"noScale\";", nullptr, {"resize 320"}, true},
    {"RegisteredClass",
     "Object.registerClass(\"item\", function () { trace(\"made \" + this._name); });",
     "attachMovie(\"item\", \"a\", 5);", nullptr, {"made a"}},
    {"LocalConnection",
     "(function () { var r = new LocalConnection(); r.self = r;"
     "  r.m = function (a, b) { trace(\"lc \" + a + \" \" + b); }; r.connect(\"_held\"); })();",
     "s = new LocalConnection(); s.send(\"_held\", \"m\", 9, \"z\");", nullptr, {"lc 9 z"}, false, "http://www.example.com/lc.swf"},
    {"SharedObjectStatus", "so = SharedObject.getLocal(\"held\");",
     "so.onStatus = function (info) { trace(\"status \" + info.code + \" \" + this.data.n); };"
     "so.data.n = 1; trace(so.flush()); delete so;",
     nullptr, {"pending", "status SharedObject.Flush.Success 1"}, false,
     "http://www.example.com/held.swf"},
};

class HeldReferences : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldReferences, TheObjectOutlivesACollectionAndHearsItsEvent) {
  const HeldCase& c = GetParam();
  swftest::Movie movie(8);
  movie.SetFrameSize(c.small_stage ? swftest::PixelRect(200, 100) : swftest::PixelRect(320, 240));
  // A symbol for the registered class.
  movie.DefineSprite(1).ShowFrame();
  movie.ExportAssets({{1, "item"}});
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(), c.made, &error)) << error;
  movie.ShowFrame();
  swftest::Actions& second = movie.DoAction();
  ASSERT_TRUE(swftest::WriteScript(&second, c.trigger, &error)) << error;
  second.Stop();
  movie.ShowFrame();
  DriverOptions options;
  options.movie_url = c.url;
  EngineDriver driver(options);
  ASSERT_TRUE(driver.ok());
  // Every step collects, whatever the schedule would say.
  driver.player()->collector().set_stress(true);
  ASSERT_TRUE(driver.Load(movie.Finish()));
  driver.Step();
  // The collection at the end of the first frame ran and finished.
  EXPECT_GT(driver.player()->collector().passes_this_frame(), 0);
  EXPECT_FALSE(driver.player()->collector().in_progress());
  Strings traces = driver.TakeTraces();
  driver.Step();
  if (c.host) c.host(driver);
  for (int i = 0; i < 6; ++i) {
    driver.Step();
    for (const std::string& t : driver.TakeTraces()) traces.push_back(t);
  }
  EXPECT_EQ(traces, c.want);
  EXPECT_TRUE(driver.host().errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, HeldReferences, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HeldCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

namespace {

// What a probe called from a running function saw: which of the frame's
// objects a marking of the script frames reached, and whether an object
// nothing names stayed unreached.
struct FrameProbe {
  bool ran = false;
  bool self = false;
  bool argument = false;
  bool callee = false;
  bool local = false;
  bool unnamed_left = false;
};
FrameProbe* g_probe = nullptr;

bool Reached(AsObject* object) { return object && !object->HasFlag(AsObject::kFlagUnreached); }

// Flags every listed object, marks the script frames alone, reads the
// flags, and clears them again (a flagged object ignores its releases).
void ProbeFrames(AsNativeCall* call) {
  CorePlayer* player = call->player;
  ScriptFrame* frame = player->TopFrame();
  AsObject* unnamed = AsObject::New(player, false);
  if (!frame || !unnamed || !g_probe) return;
  ObjectList* list = player->GetObjectList();
  list->MarkAllUnreached();
  player->MarkScriptFrames();
  g_probe->ran = true;
  g_probe->self = Reached(frame->self);
  g_probe->argument = frame->arg_count > 0 && Reached(frame->args[0].GetObject());
  g_probe->callee = Reached(frame->callee);
  // The local lives in the activation or in a register of the frame.
  AsObject* local = nullptr;
  if (frame->activation) {
    if (AsValue* v = frame->activation->GetPropertyValue("v")) local = v->GetObject();
  }
  for (int i = 0; !local && frame->registers && i < frame->register_count; ++i) {
    AsObject* o = frame->registers[i].GetObject();
    if (o && o->GetPropertyValue("w")) local = o;
  }
  g_probe->local = Reached(local);
  g_probe->unnamed_left = unnamed->HasFlag(AsObject::kFlagUnreached);
  list->ForEach([](AsObject* o, void*) { o->ClearFlag(AsObject::kFlagUnreached); }, nullptr);
  unnamed->Release(player->ScriptAllocator());
}

// A function that only its own frame names, called on an object and with
// an argument that only the frame names, with a local object: marking the
// frames reaches all four, and nothing else.
TEST(RunningFrames, TheirThisArgumentsCalleeAndLocalsAreMarked) {
  for (int version : {6, 8}) {
    SCOPED_TRACE(version);
    swftest::Movie movie(version);
    std::string error;
    swftest::Actions& a = movie.DoAction();
    ASSERT_TRUE(swftest::WriteScript(&a,
                                     "f = function (x) { var v = {w: 1}; probe(); return x.a; };"
                                     "trace(f.call({t: 1}, {a: 2})); delete f;",
                                     &error))
        << error;
    a.Stop();
    movie.ShowFrame();
    EngineDriver driver;
    ASSERT_TRUE(driver.Load(movie.Finish()));
    CorePlayer* player = driver.player();
    AsObject* probe = AsObject::New(player, true);
    ASSERT_NE(probe, nullptr);
    probe->SetNativeFunction(&ProbeFrames);
    AsValue value = AsValue::Undefined();
    value.SetObject(player->ScriptAllocator(), probe);
    probe->Release(player->ScriptAllocator());
    player->movies().level_zero()->script_object.SetPropertyByName("probe", &value, 0, 0, true);
    FrameProbe seen;
    g_probe = &seen;
    driver.Step();
    g_probe = nullptr;
    EXPECT_EQ(driver.TakeTraces(), Strings{"2"});
    ASSERT_TRUE(seen.ran);
    EXPECT_TRUE(seen.self);
    EXPECT_TRUE(seen.argument);
    EXPECT_TRUE(seen.callee);
    EXPECT_TRUE(seen.local);
    EXPECT_TRUE(seen.unnamed_left);
  }
}

}  // namespace
