// The URL a local movie path is given under, and which paths are fetched.
#include "dorvik/files/movie_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "tests/support/temp_device_root.h"

namespace {

// Moves the process into a folder for the life of the object and back again at its end. The
// current folder belongs to the whole process, so a test that left it changed would affect those
// after it. If getcwd fails, saved_ stays empty and there is no way back to try.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::string& path) {
    char buf[4096];
    if (getcwd(buf, sizeof buf)) saved_ = buf;
    ok_ = chdir(path.c_str()) == 0;
  }
  ~CurrentFolder() {
    if (!saved_.empty() && chdir(saved_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << saved_;
  }
  bool ok() const { return ok_; }

 private:
  std::string saved_;
  bool ok_ = false;
};

TEST(LocalMovieUrl, AbsoluteKeptRelativeTakenInTheCurrentFolder) {
  TempDeviceRoot root;
  ASSERT_TRUE(root.MakeDir("/usr/widgets"));
  const std::string widgets = root.Path("/usr/widgets");
  // Declared after root, so it is destroyed first and the process has left the folder before root
  // goes.
  CurrentFolder here(widgets);
  ASSERT_TRUE(here.ok());
  char real[4096];
  // getcwd gives the path with links resolved, which can differ from the text in widgets, so the
  // expected URLs are built from it.
  ASSERT_NE(getcwd(real, sizeof real), nullptr);
  struct Case {
    const char* path;
    std::string url;
    std::string file;
  };
  const Case cases[] = {
      {"file:///tmp/x.swf", "file:///tmp/x.swf", "/tmp/x.swf"},
      {"/tmp/x.swf", "file:///tmp/x.swf", "/tmp/x.swf"},
      {"x.swf", std::string("file://") + real + "/x.swf", "x.swf"},
      {"file://x.swf", std::string("file://") + real + "/x.swf", "x.swf"},
      {"sub/y.swf", std::string("file://") + real + "/sub/y.swf", "sub/y.swf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char url[kLocalMovieUrlMax + 1];
    const char* file = nullptr;
    ASSERT_TRUE(LocalMovieUrl(c.path, url, sizeof url, &file));
    EXPECT_EQ(url, c.url);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file, c.file);
  }
}

TEST(LocalMovieUrl, AUrlThatWouldBeCutIsRefused) {
  char url[kLocalMovieUrlMax + 1];
  const std::string fits = "/" + std::string(kLocalMovieUrlMax - 8, 'a');  // "file://" + 1016 bytes
  const char* file = nullptr;
  EXPECT_TRUE(LocalMovieUrl(fits.c_str(), url, sizeof url, &file));
  EXPECT_EQ(std::string(url).size(), static_cast<size_t>(kLocalMovieUrlMax));
  const std::string too_long = fits + "b";
  // One byte over the limit. The refusal must also clear both outputs, which still hold the
  // results of the successful call above.
  EXPECT_FALSE(LocalMovieUrl(too_long.c_str(), url, sizeof url, &file));
  EXPECT_STREQ(url, "");
  EXPECT_EQ(file, nullptr);
  // The URL would need 27 characters plus the terminator, so the size passed in counts too, not
  // just the general maximum.
  char small[16];
  EXPECT_FALSE(LocalMovieUrl("/tmp/a-long-name.swf", small, sizeof small, nullptr));
}

TEST(IsRemoteMoviePath, HttpAndHttpsOnly) {
  EXPECT_TRUE(IsRemoteMoviePath("http://h/x.swf"));
  EXPECT_TRUE(IsRemoteMoviePath("https://h/x.swf"));
  EXPECT_FALSE(IsRemoteMoviePath("file:///x.swf"));
  EXPECT_FALSE(IsRemoteMoviePath("httpx.swf"));
  EXPECT_FALSE(IsRemoteMoviePath(nullptr));
}

}  // namespace
