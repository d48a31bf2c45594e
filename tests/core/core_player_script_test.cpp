// Action code of a movie built by the SWF builder, run by the player's own
// interpreter over the loaded movie's data through the frame entry, its
// traces read back from the port's log.
#include <gtest/gtest.h>

#include "tests/core/movie_player_fixture.h"

namespace {

using movietest::Strings;

class PlayerScript : public movietest::MoviePlayerTest {};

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
  Open(movie);
  EXPECT_EQ(Step() & EI_ActionScriptInterruptedByTimeout, 0);
  EXPECT_EQ(Traces(), (Strings{"12", "3.5", "thrown", "bcd"}));
  EXPECT_TRUE(player().errors.empty());
  EXPECT_EQ(player().runDepth, 0);
}

TEST_F(PlayerScript, VersionRulesFollowTheMovie) {
  swftest::Movie movie(4);
  movie.DoAction().Push(1, 0).Divide().Trace().Push(1, 2).Less().Trace();
  movie.ShowFrame();
  Open(movie);
  Step();
  EXPECT_EQ(Traces(), (Strings{"#ERROR#", "1"}));
}

TEST_F(PlayerScript, CorruptActionStopsThePlayer) {
  swftest::Movie movie(7);
  movie.DoAction().JumpOffset(-30000);
  movie.ShowFrame();
  Open(movie);
  Step();
  EXPECT_EQ(player().errors, (std::vector<int>{3}));
  EXPECT_EQ(player().stopping(), 1);
}

}  // namespace
