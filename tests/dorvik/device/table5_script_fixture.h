// Table-5 selectors as movies call them: one instance plays one frame of a
// script text, and the test reads its traces and the port's log.
#ifndef TESTS_DORVIK_DEVICE_TABLE5_SCRIPT_FIXTURE_H_
#define TESTS_DORVIK_DEVICE_TABLE5_SCRIPT_FIXTURE_H_

#include <functional>
#include <string>
#include <vector>

#include "dorvik/process/child_command.h"
#include "tests/dorvik/client_fixture.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"
#include "tests/support/trace_lines.h"

class Table5ScriptTest : public ClientTest {
 protected:
  using Strings = std::vector<std::string>;

  // A new master or slave instance with those privileges plays the script;
  // `before` sees the instance before the frame, `after` before it goes.
  // The traces; the log beside them in log_.
  using Hook = std::function<void(ClientObject*)>;
  Strings Run(bool master, const std::string& script, uint32_t privileges = 0,
              const Hook& after = nullptr, const Hook& before = nullptr) {
    ClientObject* c = Make(master);
    c->setPrivileges(privileges);
    swftest::Movie movie(7);
    std::string error;
    EXPECT_TRUE(swftest::WriteScript(&movie.DoAction(), script, &error)) << error;
    movie.ShowFrame();
    EXPECT_TRUE(GiveMovie(c, movie.Finish()));
    if (before) before(c);
    Log();
    // A command's answer is what it printed, however busy the machine.
    ChildCommand::SetAnswerWaitForTest(20000);
    c->DoPlayAndUpdate();
    ChildCommand::SetAnswerWaitForTest(0);
    // Commands the movie left to the loop (save_time, the zone script)
    // are served to their end before the test looks at what they did.
    EXPECT_TRUE(ChildCommand::WaitAllForTest(20000));
    log_ = Log();
    if (after) after(c);
    delete c;
    return swftest::TraceLines(log_);
  }

  bool Logged(const std::string& text) const { return log_.find(text) != std::string::npos; }
  bool Refused(int selector) const {
    return Logged("ASnative(5," + std::to_string(selector) +
                  ") error: privileged operation not allowed!");
  }

  std::string log_;
};

#endif  // TESTS_DORVIK_DEVICE_TABLE5_SCRIPT_FIXTURE_H_
