#include "tests/support/script_movie.h"

#include <gtest/gtest.h>

#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace swftest {

std::string ScriptMovieBytes(int version, const std::string& script, const std::string& load_url,
                             const std::string& target, double frame_rate) {
  Movie movie(version);
  movie.SetFrameRate(frame_rate);
  Actions& a = movie.DoAction();
  std::string error;
  EXPECT_TRUE(WriteScript(&a, script, &error)) << error;
  if (!load_url.empty()) a.GetURL(load_url, target);
  a.Stop();
  movie.ShowFrame();
  const Bytes bytes = movie.Finish();
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace swftest
