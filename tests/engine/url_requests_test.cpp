// URL requests and loads end to end through the engine driver: a queued
// "asfunction:" request serviced by the frame calls the movie's function,
// and text a scripted host stream delivers reaches an object's onData, also
// when the host sends the headers again in the middle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/net/load_request.h"
#include "player/script/engine_context.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/scripted_url_request.h"
#include "tests/support/swf_actions.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using swftest::Actions;
using Strings = std::vector<std::string>;

// Frame 0 defines greet(who), which traces "hello " and who, and an object
// "inbox" whose onData traces "got " and the text; both frames then loop.
std::vector<uint8_t> Movie() {
  swftest::Movie movie(7);
  Actions& a = movie.DoAction();
  a.DefineFunction("greet", {"who"}, [](Actions& b) {
    b.Push("hello ").Push("who").GetVariable().Add2().Trace();
  });
  a.DefineFunction("got", {"text"}, [](Actions& b) {
    b.Push("got ").Push("text").GetVariable().Add2().Trace();
  });
  a.Push("inbox", "onData").Push("got").GetVariable().Push(1).InitObject().SetVariable();
  movie.ShowFrame();
  movie.ShowFrame();
  return movie.Finish();
}

TEST(URLRequests, AServicedAsfunctionRequestCallsTheMoviesFunction) {
  EngineDriver driver;
  ASSERT_TRUE(driver.ok());
  ASSERT_TRUE(driver.Load(Movie()));
  driver.Step();
  driver.TakeTraces();
  ASSERT_TRUE(driver.QueueURLRequest("asfunction:greet,world", "", 0x20, true));
  ASSERT_TRUE(driver.QueueURLRequest("asfunction:greet,nobody", "", 0x20, false));
  driver.Step();
  EXPECT_EQ(driver.TakeTraces(), Strings{"hello world"});
  driver.Step();
  EXPECT_TRUE(driver.TakeTraces().empty()) << "each request runs once";
}

TEST(URLRequests, TextFromAScriptedStreamReachesOnData) {
  EngineDriver driver;
  ASSERT_TRUE(driver.ok());
  ASSERT_TRUE(driver.Load(Movie()));
  driver.Step();
  driver.TakeTraces();
  ScriptedURLRequest* request = driver.LoadIntoObject("http://a.example/news.txt", "inbox");
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->opens, 0) << "the stream was opened by the test host";
  ASSERT_TRUE(request->SendHeaders({{"Content-Type", "text/plain"}}, 0));
  // Data counts once its final URL passed the checks.
  EXPECT_EQ(request->SendFinalURL("http://a.example/news.txt"), 1);
  ASSERT_TRUE(request->SendData("first part, "));
  ASSERT_TRUE(request->SendData("second part"));
  driver.Step();
  EXPECT_TRUE(driver.TakeTraces().empty()) << "nothing before the end of the stream";
  request->SendClose();
  driver.Step();
  EXPECT_EQ(driver.TakeTraces(), Strings{"got first part, second part"});
  EXPECT_EQ(request->closed, 1);
  EXPECT_EQ(request->cancels, 0);
}

// A host may send a stream's headers again after data came: the load takes
// a fresh receive buffer, and the one the first bytes were received in goes
// (the load buffers hold what they held before the load, at its end).
TEST(URLRequests, HeadersAgainMidTextLoadLeaveNoBufferBehind) {
  for (bool again : {false, true}) {
    SCOPED_TRACE(again ? "headers again" : "headers once");
    EngineDriver driver;
    ASSERT_TRUE(driver.ok());
    ASSERT_TRUE(driver.Load(Movie()));
    driver.Step();
    driver.TakeTraces();
    Allocator* buffers = driver.player()->GetEngineContext()->DecodeAllocator();
    const size_t free_before = buffers->FreeBytes();
    ScriptedURLRequest* request = driver.LoadIntoObject("http://a.example/news.txt", "inbox");
    ASSERT_NE(request, nullptr);
    ASSERT_TRUE(request->SendHeaders({{"Content-Type", "text/plain"}}, 0));
    EXPECT_EQ(request->SendFinalURL("http://a.example/news.txt"), 1);
    ASSERT_TRUE(request->SendData("dropped, "));
    if (again) {
      ASSERT_TRUE(request->SendHeaders({{"Content-Type", "text/plain"}}, 0));
    }
    ASSERT_TRUE(request->SendData("kept"));
    request->SendClose();
    driver.Step();
    driver.Step();
    const Strings traces = driver.TakeTraces();
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].rfind("got ", 0), 0u) << traces[0];
    EXPECT_EQ(traces[0].substr(traces[0].size() - 4), "kept") << traces[0];
    EXPECT_EQ(buffers->FreeBytes(), free_before);
  }
}

}  // namespace
