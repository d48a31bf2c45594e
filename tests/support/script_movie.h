// The usual movie of the engine's and the program's tests: each frame runs
// a script (WriteScript), and after the last frame's script come the
// fscommands and loads asked for, in the order asked, then its ending (a
// stop unless told otherwise). For example
//
//   swftest::ScriptMovie("trace(\"up\");", 6).Rate(30).Load(url).Text()
//
// is a SWF 6 movie at 30 frames a second that traces, loads url into
// _level1 and stops, as a string to serve or write;
// swftest::ScriptMovie::Frames({a, b}).Finish() runs a, then b and stops.
#ifndef TESTS_SUPPORT_SCRIPT_MOVIE_H_
#define TESTS_SUPPORT_SCRIPT_MOVIE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/swf_builder.h"

namespace swftest {

class ScriptMovie {
 public:
  enum class Ending {
    kStop,             // a stop after the last frame's actions
    kNone,             // nothing: the last frame's script is all
    kRepeatLastFrame,  // one more frame that goes back to the last script's
    kStopFrame,        // one more frame that stops
  };

  // One frame that runs the script.
  explicit ScriptMovie(const std::string& script, int version = 8);
  // Frame i runs frames[i] (an empty one nothing, or only what comes after
  // the last script).
  static ScriptMovie Frames(std::vector<std::string> frames, int version = 8);
  // Frame i runs frames[i], and the last one runs again and again.
  static ScriptMovie Looping(std::vector<std::string> frames, int version = 8);

  // Frames a second (the writer's default is 12).
  ScriptMovie& Rate(double fps);
  ScriptMovie& Background(RGB colour);
  // The stage in pixels (the writer's default is 320 by 240).
  ScriptMovie& Size(int width, int height);
  // After the last script: the URL loaded into the target; an empty URL
  // adds nothing.
  ScriptMovie& Load(const std::string& url, const std::string& target = "_level1");
  // After the last script: the fscommand (GetURL of "FSCommand:<command>").
  ScriptMovie& FSCommand(const std::string& command, const std::string& arguments);
  ScriptMovie& End(Ending ending);
  // A ScriptLimits tag in front of the first frame.
  ScriptMovie& Limits(uint16_t max_recursion, uint16_t timeout_seconds);

  // The file. A script that does not parse fails the running test, with
  // the reason and the script.
  Bytes Finish() const;
  // The file as a string.
  std::string Text() const;

 private:
  struct FramesTag {};
  ScriptMovie(FramesTag, std::vector<std::string> frames, int version);

  struct After {
    std::string url;
    std::string target;
  };
  std::vector<std::string> frames_;
  int version_;
  double fps_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool has_background_ = false;
  RGB background_{};
  std::vector<After> after_;
  Ending ending_ = Ending::kStop;
  bool has_limits_ = false;
  uint16_t max_recursion_ = 0;
  uint16_t timeout_seconds_ = 0;
};

}  // namespace swftest

#endif  // TESTS_SUPPORT_SCRIPT_MOVIE_H_
