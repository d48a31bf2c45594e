// A fixture for tests that run action code on a test machine and read what
// it traced: the port's log is captured, the clock is the test's, and the
// frame starts at the test's now.
#ifndef TESTS_SCRIPT_TRACE_MACHINE_TEST_H_
#define TESTS_SCRIPT_TRACE_MACHINE_TEST_H_

#include <memory>
#include <string>
#include <vector>

#include "player/runtime/random.h"
#include "tests/dorvik/log_capture.h"
#include "tests/script/test_machine.h"
#include "tests/support/swf_actions.h"
#include "tests/support/temp_device_root.h"
#include "tests/support/test_clock.h"
#include "tests/support/trace_lines.h"

class TraceMachineTest : public LogCapture {
 public:
  using Strings = std::vector<std::string>;

  // The traces since the last look.
  Strings Traces() {
    return swftest::TraceLines(Log());
  }
  // Runs one block of code in the root movie at the given version; its
  // traces.
  Strings RunCode(const swftest::Bytes& code, int version = 6) {
    m->root.version = version;
    m->Queue(code);
    m->Run();
    return Traces();
  }
  // The one trace of a block, or how many there were instead.
  std::string One(const swftest::Bytes& code, int version = 6) {
    Strings t = RunCode(code, version);
    return t.size() == 1 ? t[0] : "(" + std::to_string(t.size()) + " traces)";
  }

 protected:
  void SetUp() override {
    LogCapture::SetUp();
    DorvikDebug::SetDisplayMask(kDebugScriptTrace);
    clock = std::make_unique<TestClock>(root, 100000);
    m = std::make_unique<TestMachine>();
    m->frameStartTime = ClockMillis31();
  }
  void TearDown() override {
    m.reset();
    clock.reset();
    LogCapture::TearDown();
  }

  TempDeviceRoot root;
  std::unique_ptr<TestClock> clock;
  std::unique_ptr<TestMachine> m;
};

#endif  // TESTS_SCRIPT_TRACE_MACHINE_TEST_H_
