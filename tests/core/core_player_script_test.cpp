// Action code of a movie built by the SWF builder, run by the player's own
// interpreter over the loaded movie's data through the frame entry, its
// traces read back from the port's log.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/data/security_context.h"
#include "tests/core/core_test_env.h"
#include "tests/dorvik/log_capture.h"
#include "tests/support/swf_builder.h"
#include "tests/support/test_clock.h"

namespace {

using Strings = std::vector<std::string>;

class PlayerScript : public LogCapture {
 protected:
  void SetUp() override {
    LogCapture::SetUp();
    DorvikDebug::SetDisplayMask(kDebugScriptTrace);
    clock = std::make_unique<TestClock>(root, 100000);
    env = std::make_unique<PlayerEnv>();
  }
  void TearDown() override {
    env.reset();
    SecurityContext::Release(context);
    clock.reset();
    LogCapture::TearDown();
  }
  TestPlayer& player() { return env->player; }

  // Loads the movie as level 0, with the security context its scripts run
  // in; the first host step shows frame 0 and runs its actions.
  void Load(const swftest::Movie& movie) {
    bytes = movie.Finish();
    ASSERT_TRUE(player().levelZero.LoadFromMemory(bytes.data(),
                                                  static_cast<int32_t>(bytes.size()),
                                                  Movie::kLoadCopy));
    player().levelZero.script_object.SetSecurityContext(context);
    player().movieSet = 1;
    player().inFrame = 1;
  }
  uint16_t Step() { return player().PlayAndUpdate(0, 0); }
  Strings Traces() {
    Strings out;
    std::istringstream lines(Log());
    std::string line;
    while (std::getline(lines, line)) {
      if (line.compare(0, 7, "TRACE: ") == 0) out.push_back(line.substr(7));
    }
    return out;
  }

  TempDeviceRoot root;
  std::unique_ptr<TestClock> clock;
  std::unique_ptr<PlayerEnv> env;
  SecurityDomain domain{0};
  SecurityContext* context = new SecurityContext(&domain, &domain, 7);
  swftest::Bytes bytes;
};

TEST_F(PlayerScript, DoActionsOfAMovieTraceThroughThePlayer) {
  swftest::Movie movie(7);
  swftest::Actions& first = movie.DoAction();
  first.Push("1", 2).Add2().Trace();
  first.Push(7, 2).Divide().Trace();
  swftest::Actions& second = movie.DoAction();
  second.BeginTryRegister(1);
  second.Push("thrown").Throw();
  second.Catch();
  second.Push(swftest::Reg{1}).Trace();
  second.EndTry();
  second.Push("abcdef", 2, 3).StringExtract().Trace();
  movie.ShowFrame();
  Load(movie);
  EXPECT_EQ(Step() & EI_ActionScriptInterruptedByTimeout, 0);
  EXPECT_EQ(Traces(), (Strings{"12", "3.5", "thrown", "bcd"}));
  EXPECT_TRUE(player().errors.empty());
  EXPECT_EQ(player().runDepth, 0);
}

TEST_F(PlayerScript, VersionRulesFollowTheMovie) {
  swftest::Movie movie(4);
  movie.DoAction().Push(1, 0).Divide().Trace().Push(1, 2).Less().Trace();
  movie.ShowFrame();
  Load(movie);
  Step();
  EXPECT_EQ(Traces(), (Strings{"#ERROR#", "1"}));
}

TEST_F(PlayerScript, CorruptActionStopsThePlayer) {
  swftest::Movie movie(7);
  movie.DoAction().JumpOffset(-30000);
  movie.ShowFrame();
  Load(movie);
  Step();
  EXPECT_EQ(player().errors, (std::vector<int>{3}));
  EXPECT_EQ(player().stopping, 1);
}

}  // namespace
