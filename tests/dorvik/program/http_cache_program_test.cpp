// The player program with and without its HTTP cache: -u 64 makes the cache
// on its own heap at start-up and frees it cleanly at shutdown (the player
// instance's reference given back first); -u 0 plays without one.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/swf_actions.h"
#include "tests/support/swf_builder.h"

namespace {

class CacheProgram : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    swftest::Movie movie(6);
    movie.Background({0, 0, 0});
    movie.DoAction().Push("cache run").Trace();
    movie.ShowFrame();
    const swftest::Bytes bytes = movie.Finish();
    ASSERT_TRUE(root_.WriteFile("/usr/widgets/movie.swf", bytes.data(), bytes.size()));
  }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

TEST_F(CacheProgram, AnHttpCacheIsMadeAtStartUpAndFreedCleanlyAtShutdown) {
  ChildProgram child;
  // Mask 63: errors, warnings, info, trace, debug and script traces.
  std::vector<std::string> argv = {dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "63", "-u", "64",
                                   "-i", "/usr/widgets/movie.swf"};
  ASSERT_TRUE(child.Start(argv));
  ASSERT_TRUE(child.WaitForOutput("TRACE: cache run\n", 20000, true)) << child.Err();
  // The statistics on SIGUSR2 take a reference and give it back.
  ASSERT_TRUE(child.Signal(SIGUSR2));
  ASSERT_TRUE(child.WaitForOutput("HTTPCacheObject::Dump() - list is empty", 20000, true)) << child.Err();
  ASSERT_TRUE(child.Signal(SIGTERM));
  ASSERT_TRUE(child.Wait(20000));
  EXPECT_EQ(child.status(), 0);
  const std::string err = child.Err();
  EXPECT_TRUE(Has(err, "HTTPCacheObject::GlobalInit() - creating global instance of cache manager ")) << err;
  const size_t block_at = err.find("HTTPCacheObject::<constructor> passing memory block 0x");
  ASSERT_NE(block_at, std::string::npos) << err;
  EXPECT_TRUE(Has(err.substr(block_at), " for 72089 bytes to cache heap manager\n"));
  // The cache's heap joins the private chain right after, and leaves it at
  // shutdown.
  const std::string link = "DorvikMem::LinkPrivate(mgr=";
  const size_t link_at = err.find(link, block_at);
  ASSERT_NE(link_at, std::string::npos) << err;
  const std::string heap = err.substr(link_at + link.size(), err.find(')', link_at) - link_at - link.size());
  EXPECT_TRUE(Has(err, "DorvikMem::UnlinkPrivate(" + heap + ")")) << heap << "\n" << err;
  EXPECT_FALSE(Has(err, "remaining reference count")) << err;
  EXPECT_FALSE(Has(err, "still in use")) << err;
  EXPECT_FALSE(Has(err, "FATAL ERROR"));
  EXPECT_TRUE(Has(err, "dorvikvorlaplayer main() - exiting, return code 0\n"));
}

TEST_F(CacheProgram, WithoutACacheThePlayerStillPlays) {
  ChildProgram child;
  ASSERT_TRUE(PlayUntil(&child, {"-l", "63", "-u", "0", "-i", "/usr/widgets/movie.swf"}, "TRACE: cache run\n"))
      << child.Err();
  EXPECT_EQ(child.status(), 0);
  const std::string err = child.Err();
  EXPECT_TRUE(Has(err, "HTTPCacheObject::GlobalInit( 0, 5 ) - disabled by parameters <= 0\n")) << err;
  EXPECT_FALSE(Has(err, "creating global instance of cache manager"));
  EXPECT_TRUE(Has(err, "TRACE: cache run\n")) << err;
  EXPECT_TRUE(Has(err, "dorvikvorlaplayer main() - exiting, return code 0\n"));
}

}  // namespace
