// A movie of one frame for program tests: its script (the project's script
// text), then a load of a URL into a target, then stop.
#ifndef TESTS_SUPPORT_SCRIPT_MOVIE_H_
#define TESTS_SUPPORT_SCRIPT_MOVIE_H_

#include <string>

namespace swftest {

// The movie's bytes; a script that does not compile fails the calling test.
std::string ScriptMovieBytes(int version, const std::string& script, const std::string& load_url = "",
                             const std::string& target = "_level1", double frame_rate = 30);

}  // namespace swftest

#endif  // TESTS_SUPPORT_SCRIPT_MOVIE_H_
