// Keys in the player program: a keyboard's input_event records written
// into its FIFO on the device root (the KbdEventInterface option names it)
// are read by the instance's step, cooked and offered to the engine
// through the instance's input routing, and a movie's Key listener hears
// them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/dorvik/device/device_fixture.h"
#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_movie.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

// A key's press and release and the sync record.
std::string Stroke(uint16_t code) {
  return InputEventBytes(1, code, 1) + InputEventBytes(1, code, 0) + InputEventBytes(0, 0, 0);
}

class KeyboardProgram : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    ASSERT_TRUE(root_.MakeFifo("/dev/input/event2"));
    // Held open for the whole run: the player's open finds a writer, and
    // what is written stays until it is read.
    fd_ = open(root_.Path("/dev/input/event2").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
  }
  bool Type(const std::string& bytes) {
    return write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

  int fd_ = -1;
};

TEST_F(KeyboardProgram, TypedKeysReachTheMoviesKeyListenerCooked) {
  swftest::Movie movie(6);
  swftest::Actions& a = movie.DoAction();
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(&a, R"(
    keys = new Object();
    keys.onKeyDown = function() { trace("down " + Key.getAscii() + " " + Key.getCode()); };
    Key.addListener(keys);
    trace("listening");
  )", &error)) << error;
  a.Stop();
  movie.ShowFrame();
  const swftest::Bytes bytes = movie.Finish();
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/keys.swf", bytes.data(), bytes.size()));
  // 'a', shift+'1' and the right arrow.
  ASSERT_TRUE(Type(Stroke(30) + InputEventBytes(1, 42, 1) + Stroke(2) + InputEventBytes(1, 42, 0) +
                   Stroke(106)));

  ChildProgram child;
  ASSERT_TRUE(PlayUntil(&child,
                        {"--KbdEventInterface=/dev/input/event2", "-l", "1023", "-i",
                         "/usr/widgets/keys.swf"},
                        "TRACE: down 0 39\n"))
      << child.Err();
  EXPECT_EQ(child.status(), 0);
  const std::string err = child.Err();
  EXPECT_NE(err.find("TRACE: listening\n"), std::string::npos) << err;
  const size_t a_at = err.find("KeyboardObject::Pump() - offering cooked key a to vorla as 97\n");
  const size_t bang_at = err.find("KeyboardObject::Pump() - offering cooked key ! to vorla as 33\n");
  const size_t right_at = err.find("KeyboardObject::Pump() - offering raw code 6a to vorla as 2\n");
  ASSERT_NE(a_at, std::string::npos) << err;
  ASSERT_NE(bang_at, std::string::npos) << err;
  ASSERT_NE(right_at, std::string::npos) << err;
  EXPECT_LT(a_at, bang_at);
  EXPECT_LT(bang_at, right_at);
  // The movie's Key listener hears each, with its character and key code.
  const size_t heard_a = err.find("TRACE: down 97 65\n");
  const size_t heard_bang = err.find("TRACE: down 33 49\n");
  const size_t heard_right = err.find("TRACE: down 0 39\n");
  ASSERT_NE(heard_a, std::string::npos) << err;
  ASSERT_NE(heard_bang, std::string::npos) << err;
  ASSERT_NE(heard_right, std::string::npos) << err;
  EXPECT_LT(a_at, heard_a);
  EXPECT_LT(heard_a, bang_at);
  EXPECT_LT(heard_bang, right_at);
  EXPECT_LT(right_at, heard_right);
  EXPECT_EQ(err.find("KeyboardObject::Pump() - keyboard event offer failed"), std::string::npos)
      << "the engine took every key\n"
      << err;
}

// A SWF 8 movie whose Key listener traces "<who> heard <code>" and which
// says "<who> listening", then runs the rest of the script.
std::string ListenerMovie(const std::string& who, const std::string& rest = "") {
  return swftest::ScriptMovie(
             "var keys = {};\n"
             "keys.onKeyDown = function () { trace(\"" + who + " heard \" + Key.getCode()); };\n"
             "Key.addListener(keys);\n"
             "trace(\"" + who + " listening\");\n" + rest)
      .Text();
}

httptest::Response MovieResponse(const std::string& movie) {
  return httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"}, movie);
}

// A master of http://127.0.0.1:A/ loads a movie of its own site and one of
// http://localhost:B/ (another domain) into clips; each listens for keys.
// A typed key reaches the listeners of both domains, each once: the two
// movies of the master's domain share one Key object, the other domain has
// its own.
TEST_F(KeyboardProgram, KeyListenersOfEveryDomainHearAKey) {
  httptest::LocalHttpServer site;
  httptest::LocalHttpServer other;
  ASSERT_TRUE(site.Start());
  ASSERT_TRUE(other.Start());
  const std::string other_url = "http://localhost:" + std::to_string(other.port()) + "/other.swf";
  other.SetResponse("/other.swf", MovieResponse(ListenerMovie("other")));
  site.SetResponse("/same.swf", MovieResponse(ListenerMovie("same")));
  site.SetResponse("/master.swf",
                   MovieResponse(ListenerMovie(
                       "master",
                       "_root.createEmptyMovieClip(\"same\", 1);\n"
                       "_root.createEmptyMovieClip(\"other\", 2);\n"
                       "var l = new MovieClipLoader();\n"
                       "l.loadClip(\"" + site.Url("/same.swf") + "\", _root.same);\n"
                       "l.loadClip(\"" + other_url + "\", _root.other);\n")));

  ChildProgram child;
  ASSERT_TRUE(child.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0",
                           "--KbdEventInterface=/dev/input/event2", "-l", "1023", "-i",
                           site.Url("/master.swf")}));
  for (const char* line : {"TRACE: master listening\n", "TRACE: same listening\n",
                           "TRACE: other listening\n"})
    ASSERT_TRUE(child.WaitForOutput(line, 60000, true)) << line << child.Err();
  ASSERT_TRUE(Type(Stroke(30)));  // 'a', key code 65
  for (const char* line :
       {"TRACE: master heard 65\n", "TRACE: same heard 65\n", "TRACE: other heard 65\n"})
    EXPECT_TRUE(child.WaitForOutput(line, 60000, true)) << line << child.Err();
  EXPECT_TRUE(child.Signal(SIGTERM));
  EXPECT_TRUE(child.Wait(20000));
  site.Stop();
  other.Stop();
  const std::string err = child.Err();
  for (const std::string who : {"master", "same", "other"}) {
    const std::string line = "TRACE: " + who + " heard 65\n";
    const size_t first = err.find(line);
    EXPECT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find(line, first + 1), std::string::npos) << who << " heard the key twice\n" << err;
  }
}

// Keys typed on the keyboard reach the movie's focused text field: an
// input field with maxChars 3 and restrict "a-c" takes a, b and c of
// a d b c a, Backspace, Delete, the arrows, Home and End edit it, and each
// change calls onChanged once; a read-only field takes nothing. Escape
// ends each run: its Key listener traces the text.
TEST_F(KeyboardProgram, TypedKeysEditTheFocusedField) {
  // Scan codes.
  constexpr uint16_t kA = 30, kB = 48, kC = 46, kD = 32, kBackspace = 14, kDelete = 111,
                     kLeft = 105, kRight = 106, kHome = 102, kEnd = 107, kEscape = 1;
  struct Case {
    const char* name;
    const char* setup;
    const char* focused;  // run once the field has the focus
    std::vector<uint16_t> keys;
    std::vector<std::string> changes;
    const char* text;
  };
  const Case cases[] = {
      {"an input field", "t.type = \"input\"; t.maxChars = 3; t.restrict = \"a-c\";", "",
       {kA, kD, kB, kC, kA, kBackspace, kLeft, kLeft, kDelete, kEnd, kC, kHome, kA, kRight,
        kBackspace},
       {"a", "ab", "abc", "ab", "b", "bc", "abc", "ac"},
       "ac"},
      {"a read-only field", "t.type = \"input\"; t.text = \"ab\";", "t.type = \"dynamic\";",
       {kA, kBackspace, kLeft, kDelete, kHome, kEnd, kBackspace},
       {},
       "ab"},
  };
  for (int version : {6, 7, 8}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "SWF " << version << ", " << c.name);
      swftest::Movie movie(version);
      std::string error;
      const std::string script =
          std::string("_root.createTextField(\"t\", 1, 10, 10, 200, 24);\n") + c.setup + R"(
        t.onChanged = function (f) { trace("changed " + f.text); };
        keys = {};
        keys.onKeyUp = function () {
          if (Key.getCode() == 27) {
            trace("done [" + t.text + "]");
            finished = 1;
          }
        };
        Key.addListener(keys);
        // A frame after the last key's: onChanged of every change has run.
        _root.onEnterFrame = function () {
          if (finished == 1) {
            finished = 2;
            trace("settled");
          }
        };
        Selection.setFocus(t);
      )";
      ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(), script, &error)) << error;
      movie.ShowFrame();
      swftest::Actions& a = movie.DoAction();
      ASSERT_TRUE(swftest::WriteScript(
          &a, std::string(c.focused) + "trace(\"focus \" + Selection.getFocus() + \" \" + t.type);",
          &error))
          << error;
      a.Stop();
      movie.ShowFrame();
      const swftest::Bytes bytes = movie.Finish();
      ASSERT_TRUE(root_.WriteFile("/usr/widgets/field.swf", bytes.data(), bytes.size()));

      ChildProgram child;
      ASSERT_TRUE(child.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0",
                               "--KbdEventInterface=/dev/input/event2", "-l", "1023", "-i",
                               "/usr/widgets/field.swf"}));
      ASSERT_TRUE(child.WaitForOutput("TRACE: focus _level0.t ", 60000, true)) << child.Err();
      std::string strokes;
      for (uint16_t key : c.keys) strokes += Stroke(key);
      ASSERT_TRUE(Type(strokes + Stroke(kEscape)));
      EXPECT_TRUE(child.WaitForOutput("TRACE: settled\n", 60000, true)) << child.Err();
      EXPECT_TRUE(child.Signal(SIGTERM));
      EXPECT_TRUE(child.Wait(20000));
      const std::vector<std::string> traces = ProgramTraces(child.Err());
      std::vector<std::string> changes;
      for (const std::string& line : traces) {
        if (line.compare(0, 8, "changed ") == 0) changes.push_back(line.substr(8));
      }
      EXPECT_EQ(changes, c.changes) << child.Err();
      EXPECT_NE(std::find(traces.begin(), traces.end(), std::string("done [") + c.text + "]"),
                traces.end())
          << child.Err();
    }
  }
}

}  // namespace
