// The player-instance selectors of native table 5 as movies call them: a
// master instance runs scripts of ASnative(5,n) calls and steers a real
// slave instance, started by one of them on a builder movie under a private
// device root.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "dorvik/instance/client_object.h"
#include "dorvik/instance/client_settings.h"
#include "dorvik/device/display_object.h"
#include "dorvik/device/frame_buffer.h"
#include "dorvik/process/dorvik_mem.h"
#include "player/host/host_input.h"
#include "player/host/platform_player.h"
#include "tests/dorvik/client_fixture.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_movie.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"
#include "tests/support/trace_lines.h"

namespace {

using Strings = std::vector<std::string>;

// Stands behind a slave's engine and records the pointer events it gets;
// each kind answers its own result.
class MouseSink final : public HostInputSink {
 public:
  // Holds the coordinates as the slave's engine receives them, after any offset, scaling or cut to
  // 16 bits, so a test compares results and not the numbers the script passed.
  struct Event {
    int32_t x, y, type;
    bool operator==(const Event& o) const { return x == o.x && y == o.y && type == o.type; }
  };
  bool IsKnownKey(uint16_t) override { return false; }
  int32_t DispatchKeyEvent(const EI_KeyRecord&, int32_t) override { return 0; }
  int32_t DispatchSoftKey(int32_t) override { return 0; }
  int32_t PostMouseEvent(int32_t x, int32_t y, int32_t type) override {
    events.push_back(Event{x, y, type});
    // The three answers differ so that a script's trace shows which event's result came back. When
    // a press sends down and then move, 3 means the move's answer was returned and the 2 was
    // dropped.
    return type == kHostMouseDown ? 2 : type == kHostMouseMove ? 3 : 4;
  }
  // HitTest, like the key, wheel and text methods around it, gives a fixed answer and records
  // nothing. Just PostMouseEvent fills the list.
  int32_t HitTest(int32_t, int32_t) override { return 1; }
  int32_t OfferMouseWheel(int32_t, int32_t, int32_t) override { return 0; }
  bool ReplaceCapturedText(void*, const EI_Text&) override { return false; }
  void EndTextCapture() override {}

  std::vector<Event> events;
};

std::ostream& operator<<(std::ostream& os, const MouseSink::Event& e) {
  return os << "(" << e.x << "," << e.y << " type " << e.type << ")";
}

class InstanceNatives : public ClientTest {
 protected:
  // The order matters: /tmp must exist under the private root before a movie is written there, and
  // /tmp/slave.swf must be there before any master script calls selector 84. Tests that load the
  // master directly, without StartSlave, rely on this one-frame silent movie.
  void SetUp() override {
    ClientTest::SetUp();
    ASSERT_TRUE(root_.MakeDir("/tmp"));
    SlaveMovie({""});
    master_ = Make(true);
    ClientObject::GetMaster(true);
  }

  // The instance's movie runs the scripts, one a frame.
  void Load(ClientObject* c, const Strings& scripts) {
    // Each element becomes one frame, so the number of scripts fixes how many calls of Next give
    // traces. After the last one the movie stops instead of looping back to the first script.
    EXPECT_TRUE(
        GiveMovie(c, swftest::ScriptMovie::Frames(scripts, 7).End(swftest::ScriptMovie::Ending::kStopFrame).Finish()));
  }

  // The instance plays its next frame; the traces, and the log beside them
  // in log_.
  Strings Next(ClientObject* c) {
    // The first Log() result is thrown away to drop what gathered before this step. Without it a
    // line from an earlier frame could satisfy Logged, and a check that a line is absent could
    // fail on old text.
    Log();
    c->DoPlayAndUpdate();
    log_ = Log();
    return swftest::TraceLines(log_);
  }

  // A display switch asks the engine for a repaint, which takes the
  // instance's next step without advancing its frame.
  void Repaint(ClientObject* c) {
    // This goes through Next, so log_ is replaced as well; lines of the frame before a repaint
    // must be checked before calling this.
    const Strings traced = Next(c);
    EXPECT_TRUE(traced.empty()) << "a repaint runs no frame";
  }

  // How many pixels of the frame-buffer file have the value; -1 when the
  // file is not one whole screen.
  int CountPixels(const char* device, uint16_t value) const {
    const std::string bytes = root_.ReadFile(device);
    // One screen is 320 * 240 pixels of two bytes, 153600 bytes. The exact size makes the division
    // below come out even and gives the copy a buffer of just the right length.
    if (bytes.size() != 320u * 240u * 2u) return -1;
    std::vector<uint16_t> pixels(bytes.size() / 2);
    // The bytes are copied into real 16-bit elements rather than read through a cast pointer,
    // which avoids alignment and aliasing trouble. Values compare in the machine's own byte order.
    memcpy(pixels.data(), bytes.data(), bytes.size());
    return static_cast<int>(std::count(pixels.begin(), pixels.end(), value));
  }

  // A plain substring search over the last step. Callers add the closing newline when the end of a
  // line matters, and leave it off when an address or other changing text follows.
  bool Logged(const std::string& line) const { return log_.find(line) != std::string::npos; }

  // The movie a slave started on /tmp/slave.swf plays.
  void SlaveMovie(const Strings& scripts, int width = 320, int height = 240) {
    // The size given here is the movie's own; a size other than 320 by 240 makes the slave's movie
    // and screen coordinates differ, which the coordinate test uses.
    const swftest::Bytes bytes = swftest::ScriptMovie::Frames(scripts, 7)
                                     .Size(width, height)
                                     .End(swftest::ScriptMovie::Ending::kStopFrame)
                                     .Finish();
    // Each call replaces the file at the same path, so a slave started later plays the latest
    // movie. A failed write ends this helper but not the test that called it.
    ASSERT_TRUE(root_.WriteFile("/tmp/slave.swf", bytes.data(), bytes.size()));
  }

  // The master's movie starts the slave with kStartSlave in its first
  // frame, which it plays, and then runs the scripts; the slave, or null.
  ClientObject* StartSlave(const Strings& master_scripts, const Strings& slave_scripts = {""},
                           int slave_width = 320, int slave_height = 240) {
    // The file has to be in place before the master's first frame runs, because the start opens it
    // during that call.
    SlaveMovie(slave_scripts, slave_width, slave_height);
    // The id stays in the master movie's variable sid, so the scripts in later frames can name the
    // slave without knowing its number beforehand.
    Strings frames = {"sid = ASnative(5, 84)(\"/tmp/slave.swf\"); trace(sid);"};
    frames.insert(frames.end(), master_scripts.begin(), master_scripts.end());
    Load(master_, frames);
    const Strings ids = Next(master_);
    ClientObject* slave = ClientObject::GetSlave();
    EXPECT_NE(slave, nullptr) << log_;
    if (slave) {
      // The id the script received must be the id of the instance GetSlave hands out, so both
      // sides speak of the same slave.
      EXPECT_EQ(ids, Strings{std::to_string(slave->id())});
    }
    // Uses up the repaint step that the start leaves on the master. Without it the caller's first
    // Next(master_) would run no script and every expected trace would come one step late. The log
    // of the start is gone after this, so tests that check it load the master themselves.
    Repaint(master_);
    return slave;
  }

  // Reads a variable from outside the scripts, so a test can see a value without using the
  // selectors it is testing. A failed lookup gives the text "(none)", which keeps a missing
  // variable apart from an empty one.
  std::string SlaveVariable(ClientObject* slave, const char* name) {
    char* value = nullptr;
    if (!slave->GetVariable(name, &value)) return "(none)";
    std::string text = value;
    // The value belongs to the caller and comes from the slave's heap, so it goes back to that
    // heap, after its text has been copied out.
    slave->heap()->Free(value);
    return text;
  }

  ClientObject* master_ = nullptr;
  // The log of the latest step alone; each Next, and so each Repaint, replaces it.
  std::string log_;
};

// Values arrive in the slave as text, the number 1 as "1". The names constructor and
// __constructor__ are left out, and __protoX shows that a name which merely begins with __proto is
// left out too.
TEST_F(InstanceNatives, StartSlaveCopiesTheInterfaceObjectsOwnValues) {
  Load(master_, {"o = {a: 1, b: \"two\", constructor: 5, __constructor__: 6, __protoX: 7};"
                 "trace(ASnative(5, 84)(\"/tmp/slave.swf\", o));"});
  const Strings traced = Next(master_);
  // The slave is looked up after the step, since the start happens inside the master's script.
  ClientObject* slave = ClientObject::GetSlave();
  ASSERT_NE(slave, nullptr) << log_;
  EXPECT_NE(slave, master_);
  EXPECT_EQ(traced, Strings{std::to_string(slave->id())});
  EXPECT_EQ(SlaveVariable(slave, "a"), "1");
  EXPECT_EQ(SlaveVariable(slave, "b"), "two");
  EXPECT_EQ(SlaveVariable(slave, "constructor"), "(none)");
  EXPECT_EQ(SlaveVariable(slave, "__constructor__"), "(none)");
  EXPECT_EQ(SlaveVariable(slave, "__protoX"), "(none)");
  EXPECT_TRUE(Logged("kStartSlave: interface object 0x")) << log_;
}

// Converting o.a runs script code that edits the object being copied. The copy must therefore work
// from a list of names taken at the start and look each value up at its turn: a gives "x", b is
// gone when its turn comes, and c was never on the list. The result for b depends on a being
// converted first.
TEST_F(InstanceNatives, AConversionThatChangesTheInterfaceObjectIsSafe) {
  Load(master_,
       {"o = {}; o.a = {toString: function () { delete o.a; delete o.b; o.c = 3; return \"x\"; }};"
        "o.b = 2;"
        "trace(ASnative(5, 84)(\"/tmp/slave.swf\", o));"});
  Next(master_);
  ClientObject* slave = ClientObject::GetSlave();
  ASSERT_NE(slave, nullptr) << log_;
  EXPECT_EQ(SlaveVariable(slave, "a"), "x") << "converted from a copy of the value it deletes";
  EXPECT_EQ(SlaveVariable(slave, "b"), "(none)") << "deleted before its turn";
  EXPECT_EQ(SlaveVariable(slave, "c"), "(none)") << "added after the names were taken";
}

TEST_F(InstanceNatives, StartSlaveFailureAndASecondArgumentThatIsNoObject) {
  // The slave's frame makes the same two calls as the master, so the last part of the test can
  // show that both are refused to a slave.
  SlaveMovie({"trace(ASnative(5, 84)(\"/tmp/slave.swf\")); trace(ASnative(5, 89)());"});
  // Two frames, a failing start and then a good one, each followed by selector 89, which reads the
  // status of the latest load. The failed start and its status are both -1.
  Load(master_, {"trace(ASnative(5, 84)(\"/tmp/missing.swf\")); trace(ASnative(5, 89)());",
                 "trace(ASnative(5, 84)(\"/tmp/slave.swf\", 12)); trace(ASnative(5, 89)());"});
  EXPECT_EQ(Next(master_), (Strings{"-1", "-1"})) << "the status of the failed start";
  EXPECT_TRUE(Logged("kStartSlave: could not open /tmp/missing.swf\n")) << log_;
  EXPECT_EQ(ClientObject::GetSlave(), nullptr);

  const Strings traced = Next(master_);
  ClientObject* slave = ClientObject::GetSlave();
  ASSERT_NE(slave, nullptr);
  // The number 12 is logged and ignored; it does not stop the start. The second trace is compared
  // with the process-wide status, which is not negative after a good start.
  EXPECT_EQ(traced, (Strings{std::to_string(slave->id()),
                             std::to_string(ClientObject::process().GlobalLoadStatus())}));
  EXPECT_GE(ClientObject::process().GlobalLoadStatus(), 0);
  EXPECT_TRUE(Logged("kStartSlave: Ignoring second argument - not an object\n"));

  // A slave may not start one.
  EXPECT_EQ(Next(slave), (Strings{"undefined", "undefined"}));
  EXPECT_TRUE(Logged("ASnative(5,84) error: privileged operation not allowed!\n"));
  EXPECT_TRUE(Logged("ASnative(5,89) error: privileged operation not allowed!\n"));
  // A refused start must leave the running slave as it was: still the current one and not marked
  // for deletion.
  EXPECT_EQ(ClientObject::GetSlave(), slave);
  EXPECT_FALSE(slave->deletePending());
}

TEST_F(InstanceNatives, SlaveVariablesFromTheMasterOnly) {
  // Selector 80 writes a slave variable and 81 reads one. A name the slave does not have reads as
  // undefined.
  ClientObject* slave =
      StartSlave({"ASnative(5, 80)(\"level\", 42);"
                  "trace(ASnative(5, 81)(\"level\"));"
                  "trace(ASnative(5, 81)(\"nothing\"));",
                  // Another count: the read logs it, the write does nothing.
                  "trace(ASnative(5, 81)(\"level\", 2)); ASnative(5, 80)(\"level\");"},
                 {"ASnative(5, 80)(\"level\", 7); trace(ASnative(5, 81)(\"level\"));"});
  ASSERT_NE(slave, nullptr);
  EXPECT_EQ(Next(master_), (Strings{"42", "undefined"}));
  EXPECT_EQ(SlaveVariable(slave, "level"), "42");
  // The read with two arguments gives undefined although level exists, and the write without a
  // value leaves the 42 in place.
  EXPECT_EQ(Next(master_), Strings{"undefined"});
  EXPECT_TRUE(Logged("asnative getSlaveVar() expected argc==1 got 2\n")) << log_;
  EXPECT_EQ(SlaveVariable(slave, "level"), "42");

  // The slave's own calls are refused with the mismatch line.
  EXPECT_EQ(Next(slave), Strings{"undefined"});
  EXPECT_EQ(SlaveVariable(slave, "level"), "42");
  const std::string mismatch = "Master mismatch, master=0x";
  // Searching again from one past the first hit finds a second occurrence. The slave made one
  // write and one read, so two mismatch lines show that each selector checks its caller.
  const size_t first = log_.find(mismatch);
  ASSERT_NE(first, std::string::npos) << log_;
  EXPECT_NE(log_.find(mismatch, first + 1), std::string::npos) << "both selectors";
}

TEST_F(InstanceNatives, SlaveVariableTraceLinesFollowTheDebugBits) {
  const std::string script = "trace(ASnative(5, 81)(\"x\")); trace(ASnative(5, 81)(\"y\"));";
  // Every pass of the loop below uses up one of the four equal frames, and the fifth is for the
  // part without a slave. Adding a case means adding a frame.
  ClientObject* slave = StartSlave({script, script, script, script,
                                    "ASnative(5, 80)(\"x\", 1); trace(ASnative(5, 81)(\"x\"));"});
  ASSERT_NE(slave, nullptr);
  slave->SetVariable("x", "abc");
  // Bit 2 logs a successful read and bit 4 a failed one, so 6 logs both and 0 neither. The traced
  // values are the same for each setting; the bits change just the log.
  const struct {
    int bits;
    bool found_line;
    bool missing_line;
  } cases[] = {{0, false, false}, {2, true, false}, {4, false, true}, {6, true, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.bits);
    // The option is changed in place between frames and takes effect on the next call, with no
    // need to hand the options over again.
    options_->nativeDebugFlags = k.bits;
    EXPECT_EQ(Next(master_), (Strings{"abc", "undefined"}));
    EXPECT_EQ(Logged("asn<kGetSlaveVar>(x) returning abc\n"), k.found_line);
    EXPECT_EQ(Logged("Could not get slave var y\n"), k.missing_line);
  }
  // Without a slave a write is logged as failed.
  delete slave;
  options_->nativeDebugFlags = 4;
  EXPECT_EQ(Next(master_), Strings{"undefined"});
  EXPECT_TRUE(Logged("Could not set slave var x to 1\n")) << log_;
  EXPECT_TRUE(Logged("Could not get slave var x\n"));
}

TEST_F(InstanceNatives, StopSlaveReturnsTheIdItWasGiven) {
  SlaveMovie({"trace(ASnative(5, 85)()); trace(ASnative(5, 87)());"});
  // The master's frames run in order: a wrong id, the right id, no id with nothing running, and no
  // id with a fresh slave running.
  ClientObject* slave = StartSlave(
      {"trace(ASnative(5, 85)(sid + 1)); trace(ASnative(5, 87)() == sid);",
       "trace(ASnative(5, 85)(sid)); trace(ASnative(5, 87)());", "trace(ASnative(5, 85)());",
       "sid = ASnative(5, 84)(\"/tmp/slave.swf\"); trace(ASnative(5, 85)());"},
      {"trace(ASnative(5, 85)()); trace(ASnative(5, 87)());"});
  ASSERT_NE(slave, nullptr);
  // The id is kept as text because it is compared both with traces and with log lines.
  const std::string id = std::to_string(slave->id());

  // The slave may neither stop itself nor ask for its id.
  EXPECT_EQ(Next(slave), (Strings{"undefined", "undefined"}));
  EXPECT_TRUE(Logged("ASnative(5,85) error: privileged operation not allowed!\n")) << log_;
  EXPECT_TRUE(Logged("Master mismatch, master=0x"));
  EXPECT_FALSE(slave->deletePending());

  // Another id stops nothing.
  EXPECT_EQ(Next(master_), (Strings{"0", "true"}));
  EXPECT_TRUE(Logged("kStopSlave: no slave running or slave mismatch for instance id " +
                     std::to_string(slave->id() + 1) + "\n"))
      << log_;
  EXPECT_FALSE(slave->deletePending());

  // Its own id stops it and is returned; then there is no slave to name.
  EXPECT_EQ(Next(master_), (Strings{id, "-1"}));
  // Stopping marks the slave for deletion and does not destroy it during the call, which is why
  // the pointer can still be read here.
  EXPECT_TRUE(slave->deletePending());
  EXPECT_TRUE(Logged("kStopSlave: slave " + id + " terminated\n")) << log_;
  EXPECT_TRUE(Logged("Error: unable to get slave\n"));

  // Nothing is running, so the answer is 0 and not -1. The log line shows that a missing argument
  // is treated as instance id -1.
  EXPECT_EQ(Next(master_), Strings{"0"}) << "nothing runs";
  EXPECT_TRUE(Logged("kStopSlave: no slave running or slave mismatch for instance id -1\n"));

  // Without an argument the running slave stops and -1 comes back.
  EXPECT_EQ(Next(master_), Strings{"-1"});
  // GetSlave still hands out a slave that has been stopped, so the stop has to be read from
  // deletePending and not from a null pointer.
  ClientObject* second = ClientObject::GetSlave();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, slave);
  EXPECT_TRUE(second->deletePending());
}

TEST_F(InstanceNatives, PauseResumeActsInBothBranches) {
  // Action 0 pauses and any other value tried here, 1 or 7, resumes. The answer is 1 when the
  // state changed, 0 when the slave was already in that state, -1 for another id and undefined for
  // a wrong number of arguments.
  ClientObject* slave =
      StartSlave({"trace(ASnative(5, 86)(sid, 0)); trace(ASnative(5, 86)(sid, 0));",
                  "trace(ASnative(5, 86)(sid, 1)); trace(ASnative(5, 86)(sid, 7));",
                  "trace(ASnative(5, 86)(sid + 4, 0)); trace(ASnative(5, 86)(sid));"});
  ASSERT_NE(slave, nullptr);
  const std::string id = std::to_string(slave->id());

  EXPECT_EQ(Next(master_), (Strings{"1", "0"})) << log_;
  EXPECT_EQ(slave->paused(), 1);
  EXPECT_TRUE(Logged("kPauseResume: pausing slave instance " + id + "\n"));
  EXPECT_TRUE(Logged("kPauseResume: slave instance " + id + " was already stopped or paused\n"));
  // Paused again all the same.
  const std::string paused = "kPauseResumeSlave: slave " + id + " paused\n";
  // The second call answers 0 but still carries out the pause, so the line must appear twice in
  // one step.
  const size_t first = log_.find(paused);
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log_.find(paused, first + 1), std::string::npos);

  EXPECT_EQ(Next(master_), (Strings{"1", "0"}));
  EXPECT_EQ(slave->paused(), 0);
  EXPECT_TRUE(Logged("kPauseResume: resuming slave instance " + id + " at frame ")) << log_;
  EXPECT_TRUE(Logged("kPauseResume: slave instance " + id + " was already playing\n"));
  const std::string resumed = "kPauseResumeSlave: slave " + id + " resumed\n";
  // If the line were missing, find would give npos, and adding 1 wraps it to 0; the outer search
  // then starts at the beginning, finds nothing either, and the check fails as it should.
  EXPECT_NE(log_.find(resumed, log_.find(resumed) + 1), std::string::npos);

  // Another id, another count.
  EXPECT_EQ(Next(master_), (Strings{"-1", "undefined"}));
  EXPECT_EQ(slave->paused(), 0);
  EXPECT_TRUE(Logged("invalid argument count: 1 supplied, 2 expected (instance ID, action)\n"))
      << log_;
}

TEST_F(InstanceNatives, InputRoutingIsReadEvenAfterARefusal) {
  // Without an argument selector 82 reads the routing mask, with one it sets it. Bit 1 stands for
  // the master and bit 2 for the client, so the starting value 3 sends input to both.
  ClientObject* slave =
      StartSlave({"trace(ASnative(5, 82)()); ASnative(5, 82)(1); trace(ASnative(5, 82)());",
                  "ASnative(5, 82)(2); ASnative(5, 82)(0); ASnative(5, 82)(3);"},
                 {"ASnative(5, 82)(2); trace(ASnative(5, 82)());"});
  ASSERT_NE(slave, nullptr);
  EXPECT_EQ(Next(master_), (Strings{"3", "1"}));
  EXPECT_TRUE(Logged("Setting input event routing to master (1)\n")) << log_;
  EXPECT_EQ(ClientObject::process().InputRouteMask(), 1u);

  // A slave without bit 0x400: both calls are refused, the read still
  // answers.
  EXPECT_EQ(Next(slave), Strings{"1"});
  const std::string refusal = "ASnative(5,82) error: privileged operation not allowed!\n";
  // Two refusal lines are expected, one for the slave's write and one for its read. The read still
  // traced 1, so the refusal of a read does not withhold the value.
  EXPECT_NE(log_.find(refusal, log_.find(refusal) + 1), std::string::npos) << log_;
  EXPECT_EQ(ClientObject::process().InputRouteMask(), 1u);

  Next(master_);
  for (const char* line :
       {"Setting input event routing to client (2)\n", "Setting input event routing to none (0)\n",
        "Setting input event routing to both (3)\n"}) {
    EXPECT_TRUE(Logged(line)) << line;
  }
  // One frame set 2, 0 and 3 in turn; each was logged, and the last one stays.
  EXPECT_EQ(ClientObject::process().InputRouteMask(), 3u);
}

TEST_F(InstanceNatives, PrivilegeMasksOfTheSlaveAndTheProcess) {
  options_->privilegedCallExceptions = 0x10;
  // Selectors 360 and 361 add and remove bits of the slave's own mask, 362 and 363 those of the
  // process-wide mask. Granting 1536 (0x600) and taking back 512 (0x200) leaves 0x400; adding 8
  // and removing 16 leaves 8.
  ClientObject* slave =
      StartSlave({"ASnative(5, 360)(1536); ASnative(5, 361)(512); ASnative(5, 362)(8);"
                  "ASnative(5, 363)(16); trace(ASnative(5, 364)());"},
                 {"trace(ASnative(5, 364)()); ASnative(5, 362)(1); ASnative(5, 360)(1);"
                  "trace(ASnative(5, 364)());"});
  ASSERT_NE(slave, nullptr);
  EXPECT_EQ(Next(master_), Strings{"8"}) << "the master's own mask is empty";
  EXPECT_EQ(slave->privileges(), 0x400u);
  EXPECT_EQ(ClientObject::ExceptionMask(), 8u);

  // From the slave: both masks; it changes neither.
  EXPECT_EQ(Next(slave), (Strings{"1032", "1032"}));
  // The slave reads 1032, which is its own 0x400 together with the shared 8. Holding those bits
  // does not let it use 360 or 362, so a slave cannot widen its rights with them.
  EXPECT_TRUE(Logged("ASnative(5,362) error: privileged operation not allowed!\n"));
  EXPECT_TRUE(Logged("ASnative(5,360) error: privileged operation not allowed!\n"));

  // The bits the master granted open the slave's gates.
  options_->privilegedCallExceptions = 0;
  // Bit 8 is granted by the process-wide mask and 0x400 by the slave's own; 0x10 is in neither,
  // and the option that held it was cleared just before.
  EXPECT_EQ(ClientObject::CheckPrivilege(0x8, slave->GetPlatformPlayer(), "", 0), 1);
  EXPECT_EQ(ClientObject::CheckPrivilege(0x400, slave->GetPlatformPlayer(), "", 0), 1);
  EXPECT_EQ(ClientObject::CheckPrivilege(0x10, slave->GetPlatformPlayer(), "", 0), 0);
  // New options bring their own mask back.
  ClientObject::SetHostOptions(options_);
  EXPECT_EQ(ClientObject::ExceptionMask(), 0u);
}

TEST_F(InstanceNatives, SlaveGrantsNeedASlave) {
  // The master is loaded directly here because StartSlave would supply the very slave that has to
  // be absent.
  Load(master_, {"ASnative(5, 360)(1); ASnative(5, 361)(1); ASnative(5, 119)(0);"
                 "trace(ASnative(5, 331)(1, 2));"});
  EXPECT_EQ(Next(master_), Strings{"undefined"});
  const std::string no_client = " - no client\n";
  // Both 360 and 361 must log this line, hence the search for a second occurrence.
  EXPECT_NE(log_.find(no_client, log_.find(no_client) + 1), std::string::npos) << log_;
  EXPECT_TRUE(Logged(" - Could not get client instance\n"));
  EXPECT_TRUE(Logged("ASnative(fwdMouseMove) - failed to get slave instance\n"));
}

TEST_F(InstanceNatives, ViewTransformsQueueOnTheSlaveOrTheCaller) {
  // In these selectors 1 names the master and 0 the slave, unlike the deferred changes and
  // coordinate calls, where 2 names the slave. Passing 2 here gives undefined and the log line
  // about no client.
  ClientObject* slave =
      StartSlave({"trace(ASnative(5, 370)(1)); trace(ASnative(5, 371)(0, 90, 10, 20));"
                  "trace(ASnative(5, 372)(0, 2, 3)); trace(ASnative(5, 373)(1, 5, 6));"
                  "trace(ASnative(5, 370)(2));"},
                 {"trace(ASnative(5, 370)(1));", "trace(ASnative(5, 370)(1));"});
  ASSERT_NE(slave, nullptr);
  EXPECT_EQ(Next(master_), (Strings{"1", "1", "undefined", "1", "undefined"}));
  EXPECT_TRUE(Logged(" - no client for selector 2\n")) << log_;
  // A reset and a pan on the master, a rotation on the slave: each an
  // opcode, its values and an end word.
  EXPECT_EQ(master_->view().TransformWordsQueued(), 2 + 4);
  // The rotation takes five words: the opcode, 90, 10, 20 and the end word. That leaves no room
  // for the 372 call, which traced undefined and queued nothing.
  EXPECT_EQ(slave->view().TransformWordsQueued(), 5);
  // Word 0 is the opcode, so the angle is word 1 and the second coordinate, 20, is word 3.
  EXPECT_EQ(slave->view().transformWord(1), 90);
  EXPECT_EQ(slave->view().transformWord(3), 20);

  // The slave's step runs its queue first; its own call is refused
  // without bit 0x400 and queues on itself with it.
  EXPECT_EQ(Next(slave), Strings{"undefined"});
  EXPECT_TRUE(Logged("ASnative(5,370) error: privileged operation not allowed!\n"));
  // The rotation was taken out of the queue by this step, and the refused call put nothing in its
  // place.
  EXPECT_EQ(slave->view().TransformWordsQueued(), 0);
  slave->setPrivileges(0x400);
  EXPECT_EQ(Next(slave), Strings{"1"});
  EXPECT_EQ(slave->view().TransformWordsQueued(), 2);
  // The slave passed 1, which means the master when the master calls, yet the master's count is
  // unchanged: a slave's request lands on the slave itself.
  EXPECT_EQ(master_->view().TransformWordsQueued(), 6);
}

TEST_F(InstanceNatives, AFullTransformQueueGivesZero) {
  // The loop makes sixteen pans within one frame, so nothing drains the queue between them. Each
  // takes four words: an opcode, two values and an end word.
  Load(master_, {"for (k in [1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1])"
                 " trace(ASnative(5, 373)(1, 1, 1));"});
  Strings expected(15, "1");
  expected.push_back("0");
  EXPECT_EQ(Next(master_), expected);
  // Fifteen pans fill 15 * 4 = 60 words. The sixteenth would bring it to 64, is answered with 0
  // and leaves no partial entry behind.
  EXPECT_EQ(master_->view().TransformWordsQueued(), 60);
}

TEST_F(InstanceNatives, DeferredChangesNameTheMasterWithOneAndTheSlaveWithTwo) {
  // Of the six calls three are queued: one for the master, two for the slave. Selectors 3 and 0
  // are rejected, and the last call has too few values and adds nothing.
  ClientObject* slave =
      StartSlave({"ASnative(5, 380)(1, 511, 258); ASnative(5, 380)(2, 128, 1);"
                  "ASnative(5, 386)(2, 65537, 2, 3, 4); ASnative(5, 380)(3, 1, 1);"
                  "ASnative(5, 386)(0, 1, 2, 3, 4); ASnative(5, 380)(1, 1);"},
                 {"ASnative(5, 380)(2, 1, 1); ASnative(5, 386)(2, 1, 2, 3, 4);"});
  ASSERT_NE(slave, nullptr);
  Next(master_);
  // The calls only queue the changes; nothing reaches the engines until DeliverDeferredEvents runs
  // below.
  EXPECT_EQ(master_->events().deferredCount(), 1);
  EXPECT_EQ(slave->events().deferredCount(), 2);
  EXPECT_TRUE(Logged(" - invalid instance selector 3\n")) << log_;
  EXPECT_TRUE(Logged(" - inadequate permissions or bad selector\n"));
  EXPECT_TRUE(Logged(" - invalid instance selector 0\n"));
  EXPECT_TRUE(Logged(" - bad selector 0\n"));

  // Empties the log so that the text taken after the two deliveries holds their lines alone.
  Log();
  master_->DeliverDeferredEvents();
  slave->DeliverDeferredEvents();
  const std::string delivered = Log();
  // Both values are cut to their low byte: 511 is 0x1FF and becomes ff, 258 is 0x102 and becomes
  // 2.
  EXPECT_NE(delivered.find("executing deferred EI_SetBackgroundAlpha(ff,2)\n"), std::string::npos)
      << delivered;
  EXPECT_NE(delivered.find("executing deferred EI_SetBackgroundAlpha(80,1)\n"), std::string::npos);
  // Rectangle values keep their low 16 bits, so 65537 (0x10001) arrives as 1.
  EXPECT_NE(delivered.find("deferred EI_SetDisplayRect(rc{1,2,3,4}) returned"), std::string::npos);

  // From the slave: the master gate refuses 380 with both lines, the
  // privilege gate 386 with its own.
  Next(slave);
  // The queue was emptied by the delivery above and both of the slave's calls were refused, so it
  // stays at zero.
  EXPECT_EQ(slave->events().deferredCount(), 0);
  EXPECT_TRUE(Logged("ASnative(5,380) error: privileged operation not allowed!\n")) << log_;
  EXPECT_TRUE(Logged(" - inadequate permissions or bad selector\n"));
  EXPECT_TRUE(Logged("ASnative(5,386) error: privileged operation not allowed!\n"));
}

TEST_F(InstanceNatives, MovieSizeAndCoordinatesOfEitherInstance) {
  // Selector 381 writes the movie's size into the object it is given, 382 turns movie points into
  // screen points and 383 does the reverse. The slave's 160 by 120 movie fills a 320 by 240 screen
  // at twice its size: 655360 is 10 in 16.16 and becomes pixel 20, 1310720 is 20 and becomes 40,
  // and 383 leads back to the starting values.
  ClientObject* slave = StartSlave(
      {"o = {}; ASnative(5, 381)(1, o); trace(o._width); trace(o._height);"
       "ASnative(5, 381)(2, o); trace(o._width); trace(o._height); ASnative(5, 381)(2, 7);"
       "p = {}; trace(ASnative(5, 382)(2, p, 655360, 1310720)); trace(p._x); trace(p._y);"
       "trace(ASnative(5, 383)(2, p, p._x, p._y)); trace(p._x); trace(p._y);"
       "trace(ASnative(5, 382)(1, p, 10, 20)); trace(p._x); trace(p._y);"
       "trace(ASnative(5, 382)(1, 7, 10, 20)); trace(ASnative(5, 382)(4, p, 1, 2));"},
      // The slave's movie is half the screen's size.
      {""}, 160, 120);
  ASSERT_NE(slave, nullptr);
  // Coordinates need a started movie.
  Next(slave);
  // Movie points in 16.16, screen points in pixels, as the engine takes
  // them; the master's own engine is busy with the calling script and
  // refuses (status 0, the outputs 0).
  EXPECT_EQ(Next(master_), (Strings{"320", "240", "160", "120", "1", "20", "40", "1", "655360",
                                    "1310720", "0", "0", "0", "0", "undefined"}))
      << log_;
  EXPECT_TRUE(Logged(" - invalid instance selector 4\n"));
}

TEST_F(InstanceNatives, MouseForwardingAndMapping) {
  // Selectors 330, 331 and 332 forward a press, a move and a release to the slave, and 387 sets an
  // instance's mapping: two offsets, then optionally a width and a height to scale to. In 387 the
  // first value is 1 for the master and 2 for the slave.
  ClientObject* slave = StartSlave(
      {"trace(ASnative(5, 330)(10, 20)); trace(ASnative(5, 331)(11, 21));"
       "trace(ASnative(5, 332)(12, 22)); trace(ASnative(5, 330)(1));",
       "ASnative(5, 387)(2, 5, 6); ASnative(5, 331)(10, 20);"
       "ASnative(5, 387)(2, 0, 0, 640, 480); ASnative(5, 331)(10, 20);"
       "ASnative(5, 387)(1, 7, 8, 9);",
       "ASnative(5, 387)(2); ASnative(5, 331)(65546, 20); ASnative(5, 387)(1, 1, 2, 3, 4);"},
      {"ASnative(5, 330)(1, 1); ASnative(5, 387)(2, 3, 3);"});
  ASSERT_NE(slave, nullptr);
  Next(slave);
  EXPECT_TRUE(Logged("ASnative(5,330) error: privileged operation not allowed!\n")) << log_;
  EXPECT_TRUE(Logged("ASnative(5,387) error: privileged operation not allowed!\n"));
  EXPECT_TRUE(Logged(" - inadequate permissions or bad selector\n"));
  EXPECT_EQ(slave->input().mouseOffsetX(), 0);
  // The sink replaces the slave engine's own input target, so the events are recorded at the last
  // point before the engine would act on them. It lives on the stack and must be detached before
  // the test ends, because the slave outlives it.
  MouseSink sink;
  slave->GetPlatformPlayer()->set_input_sink(&sink);

  // Down then move: the move's result.
  EXPECT_EQ(Next(master_), (Strings{"3", "3", "4", "undefined"}));
  using E = MouseSink::Event;
  EXPECT_EQ(sink.events, (std::vector<E>{{10, 20, kHostMouseDown},
                                         {10, 20, kHostMouseMove},
                                         {11, 21, kHostMouseMove},
                                         {12, 22, kHostMouseUp}}));
  sink.events.clear();

  // The slave's mapping: offsets, then scale over the screen size too.
  Next(master_);
  // With offsets 5 and 6 the point 10,20 becomes 15,26. With no offset and a scale of 640 by 480
  // over the 320 by 240 screen it becomes 10 * 640 / 320 = 20 and 20 * 480 / 240 = 40.
  EXPECT_EQ(sink.events, (std::vector<E>{{15, 26, kHostMouseMove}, {20, 40, kHostMouseMove}}));
  EXPECT_EQ(slave->input().mouseScaleWidth(), 640);
  EXPECT_EQ(slave->input().mouseScaleHeight(), 480);
  EXPECT_EQ(master_->input().mouseOffsetX(), 7);
  EXPECT_EQ(master_->input().mouseOffsetY(), 8);
  // The master's call gave a width of 9 but no height; the offsets were taken and the scale stayed
  // unset.
  EXPECT_EQ(master_->input().mouseScaleWidth(), 0);
  sink.events.clear();

  // Cleared; coordinates go as 16-bit values.
  Next(master_);
  EXPECT_EQ(sink.events, (std::vector<E>{{10, 20, kHostMouseMove}}));
  // A call with the instance alone resets the mapping, so the move arrives unscaled. The x value
  // 65546 is 65536 + 10 and arrives as 10.
  EXPECT_EQ(slave->input().mouseScaleWidth(), 0);
  EXPECT_EQ(master_->input().mouseScaleHeight(), 4);
  slave->GetPlatformPlayer()->set_input_sink(nullptr);
}

TEST_F(InstanceNatives, DisplayUpdatesHeldAndResumed) {
  // Selectors 118 and 220 act on the master here and 119 on the slave; 0 holds the updates and
  // another value, such as 1 or 3, lets them run again.
  ClientObject* slave =
      StartSlave({"ASnative(5, 118)(0); ASnative(5, 119)(0);",
                  "ASnative(5, 118)(1); ASnative(5, 220)(0); ASnative(5, 119)(3);",
                  "ASnative(5, 220)(1, 2); ASnative(5, 220)(1);"},
                 {"ASnative(5, 220)(1); ASnative(5, 119)(1); ASnative(5, 118)(0);"});
  ASSERT_NE(slave, nullptr);
  Next(master_);
  EXPECT_TRUE(master_->displayUpdatesHeld());
  EXPECT_TRUE(slave->displayUpdatesHeld());
  Next(master_);
  EXPECT_TRUE(master_->displayUpdatesHeld()) << "220 holds the master again";
  EXPECT_FALSE(slave->displayUpdatesHeld());
  Next(master_);
  EXPECT_FALSE(master_->displayUpdatesHeld()) << "only with exactly one value";

  // Puts the master back on hold. If the slave's 220(1) were let through it would release the
  // master, and the check below would show it.
  master_->RequestFullUpdate(true);
  Next(slave);
  EXPECT_TRUE(Logged("ASnative(5,220) error: privileged operation not allowed!\n")) << log_;
  EXPECT_TRUE(Logged("ASnative(5,119) error: privileged operation not allowed!\n"));
  EXPECT_TRUE(master_->displayUpdatesHeld());
  EXPECT_TRUE(slave->displayUpdatesHeld()) << "its own";
}

TEST_F(InstanceNatives, SwitchingTheMastersDisplayMovesTheSlave) {
  // Selector 88 reads the caller's frame-buffer index and 83 changes it. A move from 1 to 0
  // answers 1, asking for the index already in use answers 0, and index 5 gives -1 and changes
  // nothing.
  ClientObject* slave = StartSlave(
      {"trace(ASnative(5, 88)()); trace(ASnative(5, 83)(0));",
       "trace(ASnative(5, 83)(0)); trace(ASnative(5, 88)());", "trace(ASnative(5, 83)(5));"},
      {"trace(ASnative(5, 83)(0)); trace(ASnative(5, 88)());",
       "trace(ASnative(5, 83)(0)); trace(ASnative(5, 88)());"});
  ASSERT_NE(slave, nullptr);
  // The checks that follow need the master to start on 1 and the slave on 0, the reverse of where
  // the first switch leaves them.
  ASSERT_EQ(master_->display()->frameBufferIndex(), options_->masterFB);
  ASSERT_EQ(slave->display()->frameBufferIndex(), options_->clientFB);

  // From 1 to 0: the slave goes to 1.
  EXPECT_EQ(Next(master_), (Strings{"1", "1"}));
  EXPECT_TRUE(Logged("kSwitchDisplay(0) returned 1\n")) << log_;
  EXPECT_TRUE(Logged("kSwitchDisplay(1) switching slave instance to 1\n"));
  EXPECT_EQ(master_->display()->frameBufferIndex(), 0);
  EXPECT_EQ(slave->display()->frameBufferIndex(), 1);

  // No change of the master's index: the slave stays.
  EXPECT_EQ(Next(master_), (Strings{"0", "0"}));
  EXPECT_FALSE(Logged("switching slave instance"));
  EXPECT_EQ(slave->display()->frameBufferIndex(), 1);
  EXPECT_EQ(Next(master_), Strings{"-1"});
  EXPECT_EQ(master_->display()->frameBufferIndex(), 0);

  // The slave needs bit 0x400, and then moves only itself.
  Next(slave);
  EXPECT_TRUE(Logged("ASnative(5,83) error: privileged operation not allowed!\n")) << log_;
  EXPECT_EQ(slave->display()->frameBufferIndex(), 1);
  slave->setPrivileges(0x400);
  EXPECT_EQ(Next(slave), (Strings{"1", "0"}));
  // A switch by the slave does not push the master to the other index, so both may end up on the
  // same one.
  EXPECT_EQ(slave->display()->frameBufferIndex(), 0);
  EXPECT_EQ(master_->display()->frameBufferIndex(), 0);
}

TEST_F(InstanceNatives, CrossDomainChangesOnlyWhenAllowed) {
  // Bit 1 turns on the log lines of selectors 70 to 74 that this test looks for.
  options_->nativeDebugFlags = 1;
  // Selector 70 tells whether the caller may change its cross-domain setting, 71 reads that
  // setting and 72 writes it. Selectors 73 and 74 read and write the process-wide g_ccdae, which
  // decides whether a slave may use 72.
  ClientObject* slave =
      StartSlave({"trace(ASnative(5, 70)()); trace(ASnative(5, 71)()); ASnative(5, 72)(1);"
                  "trace(ASnative(5, 71)()); trace(ASnative(5, 73)());",
                  "ASnative(5, 74)(1, 2); ASnative(5, 74)(1); trace(ASnative(5, 73)());"},
                 {"trace(ASnative(5, 70)()); ASnative(5, 72)(1); trace(ASnative(5, 71)());"
                  "ASnative(5, 74)(1); trace(ASnative(5, 73)());",
                  "trace(ASnative(5, 70)()); ASnative(5, 72)(1); trace(ASnative(5, 71)());"});
  ASSERT_NE(slave, nullptr);
  // A master without the restriction may always change its setting.
  EXPECT_EQ(Next(master_), (Strings{"true", "false", "true", "false"}));
  EXPECT_TRUE(master_->settings()->allowCrossdomain);
  EXPECT_TRUE(Logged("ASnative(5,72) 0x")) << log_;
  EXPECT_TRUE(Logged("setting cdsce=1\n"));
  EXPECT_TRUE(Logged("ASnative(5,73) getting g_ccdae = n\n"));

  // A slave is restricted while g_ccdae is 0, and may not set it.
  EXPECT_EQ(Next(slave), (Strings{"false", "false", "undefined"}));
  EXPECT_FALSE(slave->settings()->allowCrossdomain);
  EXPECT_TRUE(Logged("ASnative(5,72) error: change not allowed\n")) << log_;
  EXPECT_TRUE(Logged("query change possible returns f\n"));
  EXPECT_TRUE(Logged("ASnative(5,74) numArgs==1\n"));
  // The slave's 74(1) was logged with its argument count but did not change the shared value.
  EXPECT_EQ(ClientObject::process().CrossDomainValue(), 0);

  EXPECT_EQ(Next(master_), Strings{"true"});
  EXPECT_TRUE(Logged("ASnative(5,74) numArgs==2\n")) << log_;
  // The "was 0" shows that the call with two arguments, made just before in the same frame, had
  // set nothing.
  EXPECT_TRUE(Logged("ASnative(5,74) setting g_ccdae = Y (was 0)\n"));
  EXPECT_EQ(ClientObject::process().CrossDomainValue(), 1);

  EXPECT_EQ(Next(slave), (Strings{"true", "true"}));
  // The slave had to call 72 again after g_ccdae was set; its earlier refused call was not
  // remembered.
  EXPECT_TRUE(slave->settings()->allowCrossdomain);
  EXPECT_TRUE(Logged("query cdsse = T\n")) << log_;
}

TEST_F(InstanceNatives, FrameBufferFillsTakeOnlyTheTwoIndices) {
  // The master's updates are held first so that its own drawing does not cover the fills. Selector
  // 384 takes a 24-bit colour and 385 a finished 16-bit pixel.
  Load(master_, {"ASnative(5, 118)(0); ASnative(5, 384)(0, 16711935); ASnative(5, 385)(1, 2016);"
                 "ASnative(5, 384)(2, 1); ASnative(5, 385)(-1, 5);"});
  Next(master_);
  EXPECT_TRUE(Logged(" - failed to get fb2\n")) << log_;
  EXPECT_TRUE(Logged(" - failed to get fb-1\n"));
  // The low bits of each byte of 0xFF00FF, and the 16-bit value itself.
  const struct {
    const char* device;
    uint16_t pixel;
  } cases[] = {{"/dev/fb0", 0xF81F}, {"/dev/fb1", 2016}};
  // 0xFF00FF has full red and blue and no green, which in 5-6-5 bits is 31 * 2048 + 31 = 0xF81F.
  // Every pixel of the screen must match, so a partly filled buffer fails.
  for (const auto& k : cases) EXPECT_EQ(CountPixels(k.device, k.pixel), 320 * 240) << k.device;
}

TEST_F(InstanceNatives, FrameBufferFillsNeedBit0x400) {
  ClientObject* slave =
      StartSlave({""}, {"ASnative(5, 385)(1, 2016);", "ASnative(5, 385)(1, 2016);"});
  ASSERT_NE(slave, nullptr);
  // Holds the master's updates, so that the contents of the second buffer depend on the slave's
  // fill and not on a repaint by the master.
  master_->RequestFullUpdate(true);
  Next(slave);
  EXPECT_TRUE(Logged("ASnative(5,385) error: privileged operation not allowed!\n")) << log_;
  EXPECT_NE(CountPixels("/dev/fb1", 2016), 320 * 240);
  // The slave's own mask stays empty; the bit comes from the host options, changed in place, and
  // the same script in the next frame is then let through.
  options_->privilegedCallExceptions = 0x400;
  Next(slave);
  EXPECT_EQ(CountPixels("/dev/fb1", 2016), 320 * 240);
}

// A player that no instance hosts reads the process-wide mask alone.
TEST(InstanceNativesWithoutClient, TheProcessMaskAlone) {
  // The options are handed over by pointer, so they must outlive the engine below; the inner block
  // destroys the driver first, and the pointer is withdrawn after it.
  HostOptions options;
  options.privilegedCallExceptions = 0x30;
  ClientObject::SetHostOptions(&options);
  {
    enginetest::EngineDriver driver;
    ASSERT_TRUE(driver.ok());
    swftest::Movie movie(7);
    std::string error;
    ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(),
                                     "trace(ASnative(5, 364)()); ASnative(5, 362)(1);"
                                     "trace(ASnative(5, 364)());",
                                     &error))
        << error;
    movie.ShowFrame();
    ASSERT_TRUE(driver.Load(movie.Finish()));
    driver.Step();
    // 48 is the 0x30 from the options. The second reading is the same, so 362(1) from a player
    // without an instance adds nothing.
    EXPECT_EQ(driver.TakeTraces(), (Strings{"48", "48"}));
  }
  ClientObject::SetHostOptions(nullptr);
}

}  // namespace
