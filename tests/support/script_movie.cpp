/*
 * Collects the scripts and settings of a test movie and turns them into SWF bytes. The setters
 * only store values and return the object for chaining; nothing is built before Finish, which
 * makes a new Movie on each call and leaves the object as it was. Fscommands and loads share one
 * list, so they come out in the order asked for, in the same action block as the last script.
 */
#include "tests/support/script_movie.h"

#include <gtest/gtest.h>

#include <utility>

#include "tests/support/script_text.h"

namespace swftest {

ScriptMovie::ScriptMovie(const std::string& script, int version) : frames_{script}, version_(version) {}

ScriptMovie::ScriptMovie(FramesTag, std::vector<std::string> frames, int version)
    : frames_(std::move(frames)), version_(version) {}

ScriptMovie ScriptMovie::Frames(std::vector<std::string> frames, int version) {
  return ScriptMovie(FramesTag{}, std::move(frames), version);
}

ScriptMovie ScriptMovie::Looping(std::vector<std::string> frames, int version) {
  return Frames(std::move(frames), version).End(Ending::kRepeatLastFrame);
}

ScriptMovie& ScriptMovie::Rate(double fps) {
  fps_ = fps;
  return *this;
}

ScriptMovie& ScriptMovie::Background(RGB colour) {
  has_background_ = true;
  background_ = colour;
  return *this;
}

ScriptMovie& ScriptMovie::Size(int width, int height) {
  width_ = width;
  height_ = height;
  return *this;
}

ScriptMovie& ScriptMovie::Load(const std::string& url, const std::string& target) {
  if (!url.empty()) after_.push_back({url, target});
  return *this;
}

ScriptMovie& ScriptMovie::FSCommand(const std::string& command, const std::string& arguments) {
  after_.push_back({"FSCommand:" + command, arguments});
  return *this;
}

ScriptMovie& ScriptMovie::End(Ending ending) {
  ending_ = ending;
  return *this;
}

ScriptMovie& ScriptMovie::Limits(uint16_t max_recursion, uint16_t timeout_seconds) {
  has_limits_ = true;
  max_recursion_ = max_recursion;
  timeout_seconds_ = timeout_seconds;
  return *this;
}

Bytes ScriptMovie::Finish() const {
  Movie movie(version_);
  // Zero or less leaves the writer's default rate.
  if (fps_ > 0) movie.SetFrameRate(fps_);
  if (has_limits_) movie.ScriptLimits(max_recursion_, timeout_seconds_);
  if (has_background_) movie.Background(background_);
  if (width_ > 0 && height_ > 0) movie.SetFrameSize(PixelRect(width_, height_));
  for (size_t i = 0; i < frames_.size(); ++i) {
    const bool last = i + 1 == frames_.size();
    // A frame with nothing to do has no actions.
    if (!frames_[i].empty() || (last && (!after_.empty() || ending_ == Ending::kStop))) {
      Actions& a = movie.DoAction();
      std::string error;
      // EXPECT lets the build go on: WriteScript writes nothing for a script that does not parse,
      // and the movie still gets its other frames.
      EXPECT_TRUE(WriteScript(&a, frames_[i], &error)) << error << "\n" << frames_[i];
      if (last) {
        for (const After& step : after_) a.GetURL(step.url, step.target);
        if (ending_ == Ending::kStop) a.Stop();
      }
    }
    movie.ShowFrame();
  }
  // GotoFrame counts from 0: with two scripts, the third frame goes to frame 1, the second
  // script's, and Play keeps the movie running. The check for no frames keeps size() - 1 from
  // wrapping.
  if (ending_ == Ending::kRepeatLastFrame && !frames_.empty()) {
    movie.DoAction().GotoFrame(static_cast<uint16_t>(frames_.size() - 1)).Play();
    movie.ShowFrame();
  } else if (ending_ == Ending::kStopFrame) {
    movie.DoAction().Stop();
    movie.ShowFrame();
  }
  return movie.Finish();
}

std::string ScriptMovie::Text() const {
  const Bytes bytes = Finish();
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace swftest
