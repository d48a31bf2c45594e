// Movies loaded by an instance: read from a device path or the current
// folder into the private heap, validated and handed to the engine, the
// class libraries after them, the -d variables on the root; what a file
// that cannot be read, or is no movie, leaves behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "dorvik/instance/client_object.h"
#include "dorvik/process/dorvik_mem.h"
#include "tests/dorvik/client_fixture.h"
#include "tests/support/swf_actions.h"
#include "tests/support/swf_builder.h"

namespace {

// Adds two ways of placing movies to the client fixture: under the simulated device root with Put,
// or in the process's current folder after EnterFolder. The current folder belongs to the whole
// process, so a test that moves must be moved back.
class MovieLoadingTest : public ClientTest {
 protected:
  // An empty saved_cwd_ means no folder was entered. ADD_FAILURE does not return, so the base
  // teardown runs even when the way back fails.
  void TearDown() override {
    if (!saved_cwd_.empty() && chdir(saved_cwd_.c_str()) != 0) ADD_FAILURE() << "cwd not restored";
    ClientTest::TearDown();
  }

  // A movie whose first frame traces the text, then the variable's value
  // when a name is given.
  static swftest::Bytes TracingMovie(const std::string& text, const char* variable = nullptr) {
    swftest::Movie movie(6);
    swftest::Actions& a = movie.DoAction();
    a.Push(text).Trace();
    // GetVariable replaces the name on the stack with its value at the time the frame runs, so the
    // variable has to be set before that frame.
    if (variable) a.Push(variable).GetVariable().Trace();
    movie.ShowFrame();
    return movie.Finish();
  }

  bool Put(const std::string& device_path, const swftest::Bytes& movie) {
    return root_.WriteFile(device_path, movie.data(), movie.size());
  }

  // The old folder is saved before the change. Call it once per test: a second call would save the
  // folder entered first. A failed ASSERT leaves this helper but not the test that called it.
  void EnterFolder(const std::string& folder) {
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    saved_cwd_ = buf;
    ASSERT_EQ(chdir(folder.c_str()), 0);
  }

  std::string saved_cwd_;
};

TEST_F(MovieLoadingTest, PathsBecomeFileUrlsAndTheWholeFileIsRead) {
  const swftest::Bytes movie = TracingMovie("x");
  ASSERT_TRUE(Put("/tmp/x.swf", movie));
  const std::string folder = root_.root() + "/work";
  ASSERT_TRUE(MakeDirs(folder));
  ASSERT_TRUE(swftest::WriteFile(folder + "/x.swf", movie));
  EnterFolder(folder);
  // The folder is read back instead of reusing the string, since getcwd may spell it differently
  // where links are resolved.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ClientObject* c = Make(true);
  struct Case {
    const char* path;
    std::string url;
  };
  // The first two forms reach the same device file under the test root; the bare name is looked up
  // in the current folder.
  const Case cases[] = {
      {"file:///tmp/x.swf", "file:///tmp/x.swf"},
      {"/tmp/x.swf", "file:///tmp/x.swf"},
      {"x.swf", std::string("file://") + cwd + "/x.swf"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.path);
    char* url = nullptr;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(c->LoadSwfToMem(k.path, &url, &data, &size), 1);
    EXPECT_EQ(std::string(url), k.url);
    EXPECT_EQ(swftest::Bytes(data, data + size), movie);
    // Loading alone stops at fetching; validation and the handover to the engine belong to
    // OpenSWFFile.
    EXPECT_EQ(c->loadStatus(), ClientObject::kLoadFetching);
    EXPECT_TRUE(c->heap()->Manages(data)) << "the buffer is the instance's";
    // The caller owns both results and returns them to the instance's heap.
    c->FreeHeapBlock(url);
    c->FreeHeapBlock(data);
  }
  // A URL too long to hold is refused rather than cut to another file's.
  const std::string long_path = "/tmp/" + std::string(1100, 'a') + ".swf";
  char* url = nullptr;
  uint8_t* data = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(c->LoadSwfToMem(long_path.c_str(), &url, &data, &size), 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(c->loadStatus(), ClientObject::kLoadFailed);
}

TEST_F(MovieLoadingTest, AMovieThatCannotBeReadFailsTheOpen) {
  ClientObject* c = Make(true);
  EXPECT_EQ(c->OpenSWFFile("/usr/widgets/none.swf"), -1);
  EXPECT_EQ(c->loadStatus(), ClientObject::kLoadFailed);
  EXPECT_NE(Log().find("ClientObject::OpenSWFFile(): cannot open swf file /usr/widgets/none.swf\n"),
            std::string::npos);

  // Four signature bytes and nine of text make the 13 bytes the log reports. The file can be read,
  // so the status becomes invalid where the absent file gave failed, though both opens return -1.
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/bad.swf", "FWS\x06 no movie"));
  ClientObject* d = Make(false);
  EXPECT_EQ(d->OpenSWFFile("/usr/widgets/bad.swf"), -1);
  EXPECT_EQ(d->loadStatus(), ClientObject::kLoadInvalid);
  const std::string log = Log();
  EXPECT_NE(log.find("ClientObject::SWFValidateCommon(url=file:///usr/widgets/bad.swf,size=13) "
                     "validate result 0\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("ClientObject::SWFValidateCommon() - validation failed, bad movie!\n"),
            std::string::npos);
}

TEST_F(MovieLoadingTest, ClassLibrariesRunBeforeTheRootsFirstFrameAndVariablesAreSet) {
  ASSERT_TRUE(Put("/usr/widgets/root.swf", TracingMovie("root frame 1", "greeting")));
  ASSERT_TRUE(Put("/usr/widgets/lib.swf", TracingMovie("class library")));
  ClientObject* c = Make(true);
  // The settings are filled after Make, so the libraries are taken up no earlier than OpenSWFFile.
  c->settings()->AddPreload("/usr/widgets/lib.swf");
  c->settings()->AddPreload("/usr/widgets/missing.swf");
  c->settings()->AddArgument("greeting", "hello");
  const int opened = c->OpenSWFFile("/usr/widgets/root.swf");
  ASSERT_EQ(opened, 1) << Log(false);
  EXPECT_EQ(c->loadStatus(), ClientObject::kLoadHandedOver) << "a failed library does not change it";
  // The variables go in before the first Step, because frame 1 already reads greeting.
  c->SetVariables();
  c->Step();
  const std::string log = Log();
  const size_t library = log.find("TRACE: class library\n");
  const size_t root = log.find("TRACE: root frame 1\n");
  ASSERT_NE(library, std::string::npos) << log;
  ASSERT_NE(root, std::string::npos) << log;
  EXPECT_LT(library, root);
  EXPECT_NE(log.find("TRACE: hello\n"), std::string::npos) << log;
  // This line counts the libraries listed, 2; the last one counts those that loaded, 1.
  EXPECT_NE(log.find("ClientObject::Initialize() - preloading 2 class libraries\n"), std::string::npos);
  EXPECT_NE(log.find("ClientObject::Initialize() - failed to preload /usr/widgets/missing.swf\n"),
            std::string::npos);
  EXPECT_NE(log.find("ClientObject::Initialize() successfully loaded 1 preinstalled libraries\n"),
            std::string::npos);
}

}  // namespace
