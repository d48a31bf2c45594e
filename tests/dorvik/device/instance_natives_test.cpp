// The player-instance selectors of native table 5 as movies call them: a
// master instance runs scripts of ASnative(5,n) calls and steers a real
// slave instance, started by one of them on a builder movie under a private
// device root.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dorvik/client_object.h"
#include "dorvik/client_settings.h"
#include "dorvik/device/display_object.h"
#include "dorvik/device/frame_buffer.h"
#include "dorvik/dorvik_mem.h"
#include "tests/dorvik/client_fixture.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"
#include "tests/support/trace_lines.h"

namespace {

using Strings = std::vector<std::string>;

class InstanceNatives : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    ASSERT_TRUE(root_.MakeDir("/tmp"));
    SlaveMovie({""});
    master_ = Make(true);
    ClientObject::GetMaster(true);
  }

  // A movie whose frame i runs scripts[i] (an empty text runs nothing),
  // with one more frame that stops it.
  static swftest::Bytes Movie(const Strings& scripts) {
    swftest::Movie movie(7);
    for (const std::string& script : scripts) {
      if (!script.empty()) {
        std::string error;
        EXPECT_TRUE(swftest::WriteScript(&movie.DoAction(), script, &error)) << error;
      }
      movie.ShowFrame();
    }
    movie.DoAction().Stop();
    movie.ShowFrame();
    return movie.Finish();
  }

  // The instance's movie runs the scripts, one a frame.
  void Load(ClientObject* c, const Strings& scripts) { EXPECT_TRUE(GiveMovie(c, Movie(scripts))); }

  // The instance plays its next frame; the traces, and the log beside them
  // in log_.
  Strings Next(ClientObject* c) {
    Log();
    c->DoPlayAndUpdate();
    log_ = Log();
    return swftest::TraceLines(log_);
  }

  // A display switch asks the engine for a repaint, which takes the
  // instance's next step without advancing its frame.
  void Repaint(ClientObject* c) {
    const Strings traced = Next(c);
    EXPECT_TRUE(traced.empty()) << "a repaint runs no frame";
  }

  bool Logged(const std::string& line) const { return log_.find(line) != std::string::npos; }

  // The movie a slave started on /tmp/slave.swf plays.
  void SlaveMovie(const Strings& scripts) {
    const swftest::Bytes bytes = Movie(scripts);
    ASSERT_TRUE(root_.WriteFile("/tmp/slave.swf", bytes.data(), bytes.size()));
  }

  // The master's movie starts the slave with kStartSlave in its first
  // frame, which it plays, and then runs the scripts; the slave, or null.
  ClientObject* StartSlave(const Strings& master_scripts, const Strings& slave_scripts = {""}) {
    SlaveMovie(slave_scripts);
    Strings frames = {"trace(ASnative(5, 84)(\"/tmp/slave.swf\"));"};
    frames.insert(frames.end(), master_scripts.begin(), master_scripts.end());
    Load(master_, frames);
    const Strings ids = Next(master_);
    ClientObject* slave = ClientObject::GetSlave();
    EXPECT_NE(slave, nullptr) << log_;
    if (slave) {
      EXPECT_EQ(ids, Strings{std::to_string(slave->id())});
    }
    Repaint(master_);
    return slave;
  }

  std::string SlaveVariable(ClientObject* slave, const char* name) {
    char* value = nullptr;
    if (!slave->GetVariable(name, &value)) return "(none)";
    std::string text = value;
    slave->heap()->Free(value);
    return text;
  }

  ClientObject* master_ = nullptr;
  std::string log_;
};

TEST_F(InstanceNatives, StartSlaveCopiesTheInterfaceObjectsOwnValues) {
  Load(master_, {"o = {a: 1, b: \"two\", constructor: 5, __constructor__: 6, __protoX: 7};"
                 "trace(ASnative(5, 84)(\"/tmp/slave.swf\", o));"});
  const Strings traced = Next(master_);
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

TEST_F(InstanceNatives, StartSlaveFailureAndASecondArgumentThatIsNoObject) {
  SlaveMovie({"trace(ASnative(5, 84)(\"/tmp/slave.swf\")); trace(ASnative(5, 89)());"});
  Load(master_, {"trace(ASnative(5, 84)(\"/tmp/missing.swf\")); trace(ASnative(5, 89)());",
                 "trace(ASnative(5, 84)(\"/tmp/slave.swf\", 12)); trace(ASnative(5, 89)());"});
  EXPECT_EQ(Next(master_), (Strings{"-1", "-1"})) << "the status of the failed start";
  EXPECT_TRUE(Logged("kStartSlave: could not open /tmp/missing.swf\n")) << log_;
  EXPECT_EQ(ClientObject::GetSlave(), nullptr);

  const Strings traced = Next(master_);
  ClientObject* slave = ClientObject::GetSlave();
  ASSERT_NE(slave, nullptr);
  EXPECT_EQ(traced, (Strings{std::to_string(slave->id()),
                             std::to_string(ClientObject::GlobalLoadStatus())}));
  EXPECT_GE(ClientObject::GlobalLoadStatus(), 0);
  EXPECT_TRUE(Logged("kStartSlave: Ignoring second argument - not an object\n"));

  // A slave may not start one.
  EXPECT_EQ(Next(slave), (Strings{"undefined", "undefined"}));
  EXPECT_TRUE(Logged("ASnative(5,84) error: privileged operation not allowed!\n"));
  EXPECT_TRUE(Logged("ASnative(5,89) error: privileged operation not allowed!\n"));
  EXPECT_EQ(ClientObject::GetSlave(), slave);
  EXPECT_FALSE(slave->deletePending());
}

TEST_F(InstanceNatives, SlaveVariablesFromTheMasterOnly) {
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
  EXPECT_EQ(Next(master_), Strings{"undefined"});
  EXPECT_TRUE(Logged("asnative getSlaveVar() expected argc==1 got 2\n")) << log_;
  EXPECT_EQ(SlaveVariable(slave, "level"), "42");

  // The slave's own calls are refused with the mismatch line.
  EXPECT_EQ(Next(slave), Strings{"undefined"});
  EXPECT_EQ(SlaveVariable(slave, "level"), "42");
  const std::string mismatch = "Master mismatch, master=0x";
  const size_t first = log_.find(mismatch);
  ASSERT_NE(first, std::string::npos) << log_;
  EXPECT_NE(log_.find(mismatch, first + 1), std::string::npos) << "both selectors";
}

TEST_F(InstanceNatives, SlaveVariableTraceLinesFollowTheDebugBits) {
  const std::string script = "trace(ASnative(5, 81)(\"x\")); trace(ASnative(5, 81)(\"y\"));";
  ClientObject* slave = StartSlave(
      {script, script, script, script, "ASnative(5, 80)(\"x\", 1); trace(ASnative(5, 81)(\"x\"));"});
  ASSERT_NE(slave, nullptr);
  slave->SetVariable("x", "abc");
  const struct {
    int bits;
    bool found_line;
    bool missing_line;
  } cases[] = {{0, false, false}, {2, true, false}, {4, false, true}, {6, true, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.bits);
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

}  // namespace
