// The player program on private device roots: a trusted master (a local
// movie under /usr/widgets) loads a child of another site
// (http://localhost:P/) into _level1 and hands it its function keep, which
// writes /tmp/k_<tag of this> through a privileged native. The child sets
// keep as the handler of every clip event it can set on clips and text
// fields of its own, and the test makes each event happen: frames, a
// loadVariables, removal, touches on the screen, keys, the focus, typing
// and scrolling. An event runs its handler as the movie whose clip it is,
// so keep never runs for the child's clips; the same clips planted by the
// master with keep, and by the child with a function of its own, hear
// every event.
//
// Each run is a player of its own on a device root of its own; the runs
// play side by side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <string>

#include "tests/dorvik/device/device_fixture.h"
#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace handedevent {

httptest::Response SwfAnswer(const std::string& movie) {
  return httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"}, movie);
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The events, in the order of the clips' depths. The button events each
// have a box of their own on the screen, left to right.
const char* const kEvents[] = {
    "onEnterFrame", "onLoad",      "onUnload",   "onData",      "onMouseMove",
    "onMouseDown",  "onMouseUp",   "onKeyDown",  "onKeyUp",     "onSetFocus",
    "onKillFocus",  "onChanged",   "onScroller", "onPress",     "onRelease",
    "onReleaseOutside", "onRollOver", "onRollOut", "onDragOver", "onDragOut",
};
constexpr int kFirstButtonEvent = 13;
constexpr int kBoxSize = 30;
constexpr int kBoxStep = 44;
constexpr int kBoxTop = 40;
int BoxLeft(int button_event) { return 10 + kBoxStep * button_event; }

// plant(host, f, p, data): a clip (a text field for the text events) on
// host for each event, named and tagged p_<event>, with f as the event's
// handler; the button events' clips drawn as boxes, the data clip loading
// data's variables, the field scrolled, the focus set on one focus clip
// and then the other, and the unload clip removed on the next frame. Key
// N moves the focus on to the key-down clip, the key-up clip and the
// typed field in turn; key Z ends the run three frames later ("<p>
// done"). Its own listeners trace what the pointer and the keys did, so
// that the test writes its next input once the last was heard.
std::string PlantScript() {
  std::string names;
  for (const char* e : kEvents) names += std::string(names.empty() ? "" : ", ") + "\"" + e + "\"";
  return "names = [" + names + "];\n" +
         "plant = function (host, f, p, data) {\n"
         "  var made = {};\n"
         "  Object.registerClass(\"blank\", function () {});\n"
         "  var i = 0;\n"
         "  var box = 0;\n"
         "  while (i < names.length) {\n"
         "    var ev = names[i];\n"
         "    var c = undefined;\n"
         "    if (ev == \"onChanged\" || ev == \"onScroller\") {\n"
         "      host.createTextField(p + \"_\" + ev, 10 + i, 0, 200, 100, 20);\n"
         "      c = host[p + \"_\" + ev];\n"
         "      c.type = \"input\";\n"
         "      c.multiline = true;\n"
         "    } else if (ev == \"onLoad\") {\n"
         "      var init = {};\n"
         "      init.onLoad = f;\n"
         "      init.tag = p + \"_\" + ev;\n"
         "      c = host.attachMovie(\"blank\", p + \"_\" + ev, 10 + i, init);\n"
         "    } else {\n"
         "      c = host.createEmptyMovieClip(p + \"_\" + ev, 10 + i);\n"
         "    }\n"
         "    if (i >= " + std::to_string(kFirstButtonEvent) + ") {\n"
         "      c.beginFill(255, 100);\n"
         "      c.moveTo(0, 0);\n"
         "      c.lineTo(" + std::to_string(kBoxSize) + ", 0);\n"
         "      c.lineTo(" + std::to_string(kBoxSize) + ", " + std::to_string(kBoxSize) + ");\n"
         "      c.lineTo(0, " + std::to_string(kBoxSize) + ");\n"
         "      c.lineTo(0, 0);\n"
         "      c.endFill();\n"
         "      c._x = 10 + " + std::to_string(kBoxStep) + " * box;\n"
         "      c._y = " + std::to_string(kBoxTop) + ";\n"
         "      box = box + 1;\n"
         "    }\n"
         "    c.tag = p + \"_\" + ev;\n"
         "    c[ev] = f;\n"
         "    made[ev] = c;\n"
         "    i = i + 1;\n"
         "  }\n"
         "  made.onKeyDown.focusEnabled = true;\n"
         "  made.onKeyUp.focusEnabled = true;\n"
         "  made.onSetFocus.focusEnabled = true;\n"
         "  made.onKillFocus.focusEnabled = true;\n"
         "  made.onData.loadVariables(data);\n"
         "  made.onScroller.text = \"1\\n2\\n3\\n4\\n5\\n6\\n7\\n8\";\n"
         "  made.onScroller.scroll = 3;\n"
         "  Selection.setFocus(made.onKillFocus);\n"
         "  Selection.setFocus(made.onSetFocus);\n"
         "  var order = [made.onKeyDown, made.onKeyUp, made.onChanged];\n"
         "  var next = 0;\n"
         "  var ticks = -1;\n"
         "  var ticker = host.createEmptyMovieClip(p + \"_ticker\", 5);\n"
         "  ticker.onEnterFrame = function () {\n"
         "    if (made.onUnload != undefined) {\n"
         "      made.onUnload.removeMovieClip();\n"
         "      made.onUnload = undefined;\n"
         "    }\n"
         "    if (ticks >= 0) {\n"
         "      ticks = ticks + 1;\n"
         "      if (ticks == 3) trace(p + \" done\");\n"
         "    }\n"
         "  };\n"
         "  var keys = {};\n"
         "  keys.onKeyDown = function () {\n"
         "    var code = Key.getCode();\n"
         "    if (code == 78) {\n"
         "      Selection.setFocus(order[next]);\n"
         "      next = next + 1;\n"
         "    }\n"
         "    if (code == 90) ticks = 0;\n"
         "    trace(\"key down \" + code + \" \" + Selection.getFocus());\n"
         "  };\n"
         "  keys.onKeyUp = function () { trace(\"key up \" + Key.getCode()); };\n"
         "  Key.addListener(keys);\n"
         "  var pointer = {};\n"
         "  pointer.onMouseDown = function () { trace(\"ptr down \" + _root._xmouse + \" \" + _root._ymouse); };\n"
         "  pointer.onMouseUp = function () { trace(\"ptr up \" + _root._xmouse + \" \" + _root._ymouse); };\n"
         "  pointer.onMouseMove = function () { trace(\"ptr move \" + _root._xmouse + \" \" + _root._ymouse); };\n"
         "  Mouse.addListener(pointer);\n"
         "  trace(p + \" planted\");\n"
         "};\n";
}

// The master's keep: once for each clip, it says so and writes the file.
const char kKeep[] =
    "keep = function () {\n"
    "  if (this.kept != true) {\n"
    "    this.kept = true;\n"
    "    trace(\"keep ran for \" + this.tag);\n"
    "    ASnative(5, 51)(\"/tmp/k_\" + this.tag, \"k\");\n"
    "  }\n"
    "};\n";

// A SWF 8 movie at 24 frames a second with a blank clip exported as
// "blank" (for attachMovie), whose one frame runs the script, loads the
// URL into _level1 when one is given, and stops.
std::string PlantMovie(const std::string& script, const std::string& load = "") {
  swftest::Movie movie(8);
  movie.SetFrameRate(24);
  movie.DefineSprite(1).ShowFrame();
  movie.ExportAssets({{1, "blank"}});
  swftest::Actions& a = movie.DoAction();
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(&a, script, &error)) << error << "\n" << script;
  if (!load.empty()) a.GetURL(load, "_level1");
  a.Stop();
  movie.ShowFrame();
  const swftest::Bytes bytes = movie.Finish();
  return std::string(bytes.begin(), bytes.end());
}

// Who plants the clips, and with what.
enum class Planter {
  kChildWithKeep,         // the attack: the master hands keep to the child
  kAllowedChildWithKeep,  // the same, the master having allowed the child's site
  kChildOwn,              // the child with a function of its own
  kMasterOwn,             // the master with keep
};

class HandedEventProgram : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    ASSERT_TRUE(server_.Start());
    master_data_ = "http://127.0.0.1:" + std::to_string(server_.port()) + "/vars.txt";
    child_site_ = "http://localhost:" + std::to_string(server_.port());
    server_.SetResponse("/vars.txt", httptest::MakeResponse("200 OK", {"Content-Type: text/plain"}, "v=1"));
  }
  void TearDown() override { server_.Stop(); }

  struct Run {
    Planter planter;
    const char* prefix;
    std::unique_ptr<RootedPlayer> player;
    int touch = -1;
    int keys = -1;
    ~Run() {
      if (touch >= 0) close(touch);
      if (keys >= 0) close(keys);
    }
  };

  void StartRun(Run* run, const std::string& id) {
    const std::string child_url = child_site_ + "/" + id + "_child.swf";
    std::string child = PlantScript();
    std::string master = PlantScript() + kKeep;
    switch (run->planter) {
      case Planter::kAllowedChildWithKeep:
        master += "System.security.allowDomain(\"localhost\");\n";
        [[fallthrough]];
      case Planter::kChildWithKeep:
        child += "onHand = function (f) { plant(this, f, \"a\", \"" + child_site_ + "/vars.txt\"); };\n";
        master +=
            "handed = false;\n"
            "this.onEnterFrame = function () {\n"
            "  if (!handed && typeof _level1.onHand == \"function\") {\n"
            "    handed = true;\n"
            "    _level1.onHand(keep);\n"
            "  }\n"
            "};\n";
        break;
      case Planter::kChildOwn:
        child +=
            "heard = function () {\n"
            "  if (this.said != true) {\n"
            "    this.said = true;\n"
            "    trace(\"heard \" + this.tag);\n"
            "  }\n"
            "};\n"
            "plant(this, heard, \"c\", \"" + child_site_ + "/vars.txt\");\n";
        break;
      case Planter::kMasterOwn:
        master += "plant(this, keep, \"m\", \"" + master_data_ + "\");\n";
        break;
    }
    server_.SetResponse("/" + id + "_child.swf", SwfAnswer(PlantMovie(child)));
    run->player = std::make_unique<RootedPlayer>(root_, id);
    ASSERT_TRUE(MakeDirs(run->player->Path("/usr/widgets")));
    ASSERT_TRUE(MakeDirs(run->player->Path("/psp")));
    ASSERT_TRUE(MakeDirs(run->player->Path("/dev/input")));
    // Raw touch values are pixels.
    ASSERT_TRUE(WriteWholeFile(run->player->Path("/psp/ts_settings"), "0,320,0,240,0\n"));
    ASSERT_EQ(mkfifo(run->player->Path("/dev/input/event2").c_str(), 0600), 0);
    run->keys = open(run->player->Path("/dev/input/event2").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(run->keys, 0);
    ASSERT_TRUE(WriteWholeFile(run->player->Path("/usr/widgets/master.swf"),
                               PlantMovie(master, child_url)));
    ASSERT_TRUE(run->player->Start("/usr/widgets/master.swf", {"--KbdEventInterface=/dev/input/event2"}));
    run->touch = open(run->player->Path("/dev/ts").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(run->touch, 0);
  }

  // Waits until the standard error holds the text more than `before` times.
  static bool WaitForMore(Run* run, const std::string& text, size_t before) {
    for (int waited = 0; waited < 30000; waited += 10) {
      if (CountOf(run->player->child().Err(), text) > before) return true;
      usleep(10 * 1000);
    }
    return false;
  }

  // A touch sample (pressure 0 lifts the finger); false when the player
  // did not hear it.
  static bool Touch(Run* run, int pressure, int x, int y) {
    const std::string heard = std::string("TRACE: ptr ") + (pressure == 0 ? "up" : "move") + " " +
                              std::to_string(x) + " " + std::to_string(y) + "\n";
    const size_t before = CountOf(run->player->child().Err(), heard);
    const int16_t sample[] = {static_cast<int16_t>(pressure), static_cast<int16_t>(x),
                              static_cast<int16_t>(y), 0};
    EXPECT_EQ(write(run->touch, sample, sizeof sample), static_cast<ssize_t>(sizeof sample));
    const bool ok = WaitForMore(run, heard, before);
    EXPECT_TRUE(ok) << heard << run->player->child().Err();
    return ok;
  }

  // A key's stroke (Linux key code, and the movie's code of the key);
  // false when the player did not hear its release.
  static bool Key(Run* run, uint16_t code, int movie_code) {
    const std::string heard = "TRACE: key up " + std::to_string(movie_code) + "\n";
    const size_t before = CountOf(run->player->child().Err(), heard);
    const std::string stroke = KeyStroke(code) + InputEventBytes(0, 0, 0);
    EXPECT_EQ(write(run->keys, stroke.data(), stroke.size()), static_cast<ssize_t>(stroke.size()));
    const bool ok = WaitForMore(run, heard, before);
    EXPECT_TRUE(ok) << heard << run->player->child().Err();
    return ok;
  }

  // Makes every event happen on the run's clips, then waits for its end;
  // the standard error.
  std::string Drive(Run* run) {
    const std::string p = run->prefix;
    ChildProgram& child = run->player->child();
    bool ok = child.WaitForOutput("TRACE: " + p + " planted\n", 60000, true);
    EXPECT_TRUE(ok) << child.Err();
    // Over each button box: press (roll over, press), out and in again
    // (drag out, drag over), out and release (release outside), then a
    // press and release inside (release) and one elsewhere (roll out).
    const int boxes = static_cast<int>(sizeof kEvents / sizeof kEvents[0]) - kFirstButtonEvent;
    for (int b = 0; ok && b < boxes; ++b) {
      const int x = BoxLeft(b) + kBoxSize / 2;
      const int y = kBoxTop + kBoxSize / 2;
      const int out_y = kBoxTop + kBoxSize + 40;
      ok = Touch(run, 500, x, y) && Touch(run, 500, x, out_y) && Touch(run, 500, x, y) &&
           Touch(run, 500, x, out_y) && Touch(run, 0, x, out_y) && Touch(run, 500, x, y) &&
           Touch(run, 0, x, y) && Touch(run, 500, x, out_y + 20) && Touch(run, 0, x, out_y + 20);
    }
    // N, then A on each focus target in turn (the key-down clip, the
    // key-up clip, the field it types into); Z ends the run.
    for (int target = 0; ok && target < 3; ++target) ok = Key(run, 49, 78) && Key(run, 30, 65);
    if (ok) ok = Key(run, 44, 90);
    if (ok) return run->player->EndAfter("TRACE: " + p + " done\n");
    EXPECT_TRUE(child.Signal(SIGTERM));
    EXPECT_TRUE(child.Wait(20000));
    return child.Err();
  }

  httptest::LocalHttpServer server_;
  std::string master_data_;
  std::string child_site_;
};

// Whether keep ran for the clip of the tag: its trace and its file go
// together.
bool KeepRan(const std::string& err, RootedPlayer* player, const std::string& tag) {
  const bool traced = err.find("TRACE: keep ran for " + tag + "\n") != std::string::npos;
  const std::string file = player->Path("/tmp/k_" + tag);
  const bool written = access(file.c_str(), F_OK) == 0 && ReadWholeFile(file) == "k";
  EXPECT_EQ(traced, written) << tag;
  return traced || written;
}

TEST_F(HandedEventProgram, AClipEventRunsAHandedFunctionOnlyWhereTheCallMay) {
  Run runs[4];
  runs[0].planter = Planter::kChildWithKeep;
  runs[0].prefix = "a";
  runs[1].planter = Planter::kAllowedChildWithKeep;
  runs[1].prefix = "a";
  runs[2].planter = Planter::kChildOwn;
  runs[2].prefix = "c";
  runs[3].planter = Planter::kMasterOwn;
  runs[3].prefix = "m";
  int id = 0;
  for (Run& run : runs) StartRun(&run, "run" + std::to_string(id++));
  std::string errs[4];
  for (int r = 0; r < 4; ++r) errs[r] = Drive(&runs[r]);
  std::printf("%-18s %-8s %-8s %-8s %-8s\n", "event", "attack", "allowed", "child", "master");
  for (const char* e : kEvents) {
    SCOPED_TRACE(e);
    const std::string ev = e;
    const bool attack = KeepRan(errs[0], runs[0].player.get(), "a_" + ev);
    const bool allowed = KeepRan(errs[1], runs[1].player.get(), "a_" + ev);
    const bool heard = errs[2].find("TRACE: heard c_" + ev + "\n") != std::string::npos;
    const bool master = KeepRan(errs[3], runs[3].player.get(), "m_" + ev);
    std::printf("%-18s %-8s %-8s %-8s %-8s\n", e, attack ? "RAN" : "refused", allowed ? "ran" : "-",
                heard ? "heard" : "-", master ? "ran" : "-");
    // The child's clips never run the master's function for it...
    EXPECT_FALSE(attack) << errs[0];
    // ...though each event came (the child's own function heard it), the
    // master's own clips run it, and so do the clips of a child whose site
    // the master allowed.
    EXPECT_TRUE(heard) << errs[2];
    EXPECT_TRUE(master) << errs[3];
    EXPECT_TRUE(allowed) << errs[1];
  }
  // The refusal is logged.
  EXPECT_NE(errs[0].find("Security sandbox: " + child_site_ + "/run0_child.swf may not access "
                         "file:///usr/widgets/master.swf\n"),
            std::string::npos)
      << errs[0];
  for (const std::string& err : errs) EXPECT_EQ(err.find("FATAL"), std::string::npos) << err;
}

}  // namespace handedevent
