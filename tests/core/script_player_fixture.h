// The movie-player fixture with a script text for each movie: a one-frame
// movie whose actions are written from the text (tests/support/script_text)
// is played by the real player, which builds its _global with the class
// library; the test reads back the trace lines, level 0's variables and
// the _global of the movie's security context.
#ifndef TESTS_CORE_SCRIPT_PLAYER_FIXTURE_H_
#define TESTS_CORE_SCRIPT_PLAYER_FIXTURE_H_

#include <string>

#include "player/script/as_object.h"
#include "tests/core/movie_player_fixture.h"
#include "tests/support/script_text.h"

namespace movietest {

class ScriptPlayerTest : public MoviePlayerTest {
 protected:
  // A new player and engine, for a case of its own.
  void Restart() {
    TearDown();
    SetUp();
  }
  // Plays one frame of a movie of the version running the script; its
  // trace lines.
  Strings RunScript(int version, const std::string& script) {
    swftest::Movie movie(version);
    std::string error;
    EXPECT_TRUE(swftest::WriteScript(&movie.DoAction(), script, &error)) << error;
    movie.ShowFrame();
    Open(movie);
    Step();
    return Traces();
  }
  // The _global of the movie's context (null before one was built).
  AsObject* Global() { return security->GetGlobalObject(); }
  // A variable of level 0's clip as an object, or null.
  AsObject* Variable(const char* name) {
    const AsValue* v = level0().script_object.GetPropertyValue(name);
    return v ? v->GetObject() : nullptr;
  }
  // An own member of an object as an object, or null.
  static AsObject* Member(AsObject* object, const char* name) {
    const AsValue* v = object ? object->GetPropertyValue(name) : nullptr;
    return v ? v->GetObject() : nullptr;
  }
};

}  // namespace movietest

#endif  // TESTS_CORE_SCRIPT_PLAYER_FIXTURE_H_
