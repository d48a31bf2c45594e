// The start-up steps of the player that stand on their own.
#include "dorvik/process/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dorvik/instance/client_settings.h"
#include "tests/dorvik/log_capture.h"

namespace {

// Exercises the start-up steps against the real process environment and checks both their effect
// and their exact log text. The fixture saves PATH before each test and puts it back afterwards,
// so a rewritten PATH does not leak into the next test. Log() yields the text logged since its
// previous call, so each comparison covers one step alone.
class StartupTest : public LogCapture {
 protected:
  void SetUp() override {
    LogCapture::SetUp();
    DorvikDebug::SetDisplayMask(0x3FF);
    const char* path = getenv("PATH");
    // An unset PATH and an empty one are different cases here, so a flag is kept beside the text
    // and TearDown can unset again.
    had_path_ = path != nullptr;
    // Copied at once, because a later setenv may invalidate the pointer from getenv.
    if (path) saved_path_ = path;
  }
  void TearDown() override {
    if (had_path_)
      setenv("PATH", saved_path_.c_str(), 1);
    else
      unsetenv("PATH");
    // The proxy test leaves this variable set.
    unsetenv("http_proxy");
    LogCapture::TearDown();
  }
  static std::string Path() {
    const char* path = getenv("PATH");
    return path ? path : "(unset)";
  }

  bool had_path_ = false;
  std::string saved_path_;
};

TEST_F(StartupTest, ScriptsFolderIsAppendedToPathOnce) {
  struct Case {
    const char* path;  // null: unset
    std::string after;
    std::string logged;
  };
  // An empty PATH stays empty and gains a leading colon, while an unset one first becomes
  // /bin:/usr/bin.
  const Case cases[] = {
      {"/bin:/usr/bin", "/bin:/usr/bin:/usr/dorvik/scripts",
       "main() - PATH = /bin:/usr/bin, adding /usr/dorvik/scripts\nnew PATH = /bin:/usr/bin:/usr/dorvik/scripts\n"},
      {"/usr/dorvik/scripts:/bin", "/usr/dorvik/scripts:/bin", "main() - PATH = /usr/dorvik/scripts:/bin\n"},
      {"", ":/usr/dorvik/scripts", "main() - PATH = , adding /usr/dorvik/scripts\nnew PATH = :/usr/dorvik/scripts\n"},
      {nullptr, "/bin:/usr/bin:/usr/dorvik/scripts",
       "main() - PATH = (unset), adding /usr/dorvik/scripts\nnew PATH = /bin:/usr/bin:/usr/dorvik/scripts\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path ? c.path : "unset");
    if (c.path)
      setenv("PATH", c.path, 1);
    else
      unsetenv("PATH");
    AppendScriptsToPath();
    EXPECT_EQ(Path(), c.after);
    EXPECT_EQ(Log(), c.logged);
    // A second start (a forced restart keeps the environment) adds nothing.
    AppendScriptsToPath();
    EXPECT_EQ(Path(), c.after);
    EXPECT_EQ(Log(), "main() - PATH = " + c.after + "\n");
  }
}

TEST_F(StartupTest, HttpProxyIsReported) {
  // The shell running the tests may have set a proxy.
  unsetenv("http_proxy");
  LogHttpProxy();
  EXPECT_EQ(Log(), "main() - no http_proxy set from environment\n");
  setenv("http_proxy", "http://127.0.0.1:3128", 1);
  LogHttpProxy();
  EXPECT_EQ(Log(), "main() - http_proxy=http://127.0.0.1:3128 - will be used for libcurl network connections\n");
}

TEST_F(StartupTest, SettingsChecksEndTheProgramWithTheirStatus) {
  struct Case {
    const char* file;
    int width, height;
    bool go_on;
    int status;
  };
  // 1024x768 is the largest screen that goes on; one pixel more either way stops with status 0.
  const Case cases[] = {{nullptr, 320, 240, false, 1},
                        {"x.swf", 1024, 768, true, -7},
                        {"x.swf", 1024, 769, false, 0},
                        {"x.swf", 1025, 768, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    ClientSettings settings;
    if (c.file) settings.SetFileName(c.file);
    settings.screenWidth = c.width;
    settings.screenHeight = c.height;
    // A value no check sets, so the passing case proves status was left untouched.
    int status = -7;
    EXPECT_EQ(CheckStartupSettings("dorvikvorlaplayer", &settings, &status), c.go_on);
    EXPECT_EQ(status, c.status);
    // The oversized screen shows the settings after its message.
    EXPECT_EQ(Log().find("ClientSettings()::Dump\n") != std::string::npos, c.file && !c.go_on);
  }
}

}  // namespace
