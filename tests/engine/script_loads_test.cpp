// Script load calls and device commands end to end through the engine
// driver: a SWF 8 movie sends an fscommand by getURL, posts LoadVars data
// with sendAndLoad, loads a clip into level 1 through a MovieClipLoader and
// asks the device through fscommand2. The calls answer as scripts see them,
// the host gets the fscommand and the two stream opens, and the reply fed
// into the posted request's stream reaches the target's onLoad.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/net/load_request.h"
#include "player/core/net/stream_thread.h"
#include "player/host/entry_points.h"
#include "player/host/entry_records.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

std::vector<uint8_t> LoadingMovie() {
  swftest::Movie movie(8);
  swftest::Actions& a = movie.DoAction();
  a.GetURL("FSCommand:beep", "x");
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(&a,
                                   "var out = new LoadVars(); out.q = \"rain\";"
                                   "var back = new LoadVars();"
                                   "back.onLoad = function (ok) { trace(\"loaded \" + ok); };"
                                   "trace(out.sendAndLoad(\"http://a.example/ask\", back, \"POST\"));"
                                   "trace(back.loaded);"
                                   "var l = new MovieClipLoader();"
                                   "trace(l.loadClip(\"http://a.example/clip.swf\", 1));",
                                   &error))
      << error;
  a.Push("GetDevice").Push(1).FSCommand2().Trace();
  movie.ShowFrame();
  movie.DoAction().Stop();
  movie.ShowFrame();
  return movie.Finish();
}

TEST(ScriptLoads, AMoviesRequestsReachTheHostAndTheReplyItsObject) {
  EngineDriver driver;
  ASSERT_TRUE(driver.ok());
  ASSERT_TRUE(driver.Load(LoadingMovie()));
  driver.Step();
  EXPECT_EQ(driver.TakeTraces(), (Strings{"true", "false", "true", "-1"}))
      << "sendAndLoad and loadClip were queued; no device command is known yet";
  RecordingHost& host = driver.system_host();
  ASSERT_EQ(host.fscommands.size(), 1u);
  EXPECT_EQ(host.fscommands[0].command, "beep");
  EXPECT_EQ(host.fscommands[0].arguments, "x");
  ASSERT_EQ(host.stream_opens.size(), 2u);
  const RecordingHost::StreamOpen& post = host.stream_opens[0];
  EXPECT_EQ(post.protocol + post.host + post.location, "http://a.example/ask");
  EXPECT_TRUE(post.post);
  EXPECT_EQ(post.post_data, "q=rain");
  EXPECT_EQ(post.content_type, "application/x-www-form-urlencoded");
  EXPECT_TRUE(post.into_target);
  const RecordingHost::StreamOpen& clip = host.stream_opens[1];
  EXPECT_EQ(clip.protocol + clip.host + clip.location, "http://a.example/clip.swf");
  EXPECT_FALSE(clip.post);
  EXPECT_FALSE(driver.player()->net().load_queue().has_requests());

  // The host answers the post through its URL-stream entry points.
  const EI_URLStreamFunctions* streams = driver.entry_points()->url_stream;
  const uint16_t id = static_cast<uint16_t>(post.stream);
  const char* names[] = {"Content-Type"};
  const char* values[] = {"application/x-www-form-urlencoded"};
  const EI_URLStreamHeaders headers = {1, names, values};
  int16_t ok = 0;
  EI_URLStreamBuffer* room = streams->SetURLStreamHeaders(driver.handle(), id, &headers, &ok);
  ASSERT_NE(room, nullptr);
  StreamThread* thread = driver.player()->StreamThreads()->Find(static_cast<uint32_t>(id));
  LoadRequest* request = thread ? thread->AsLoadRequest() : nullptr;
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->NotifyFinalURL("http://a.example/ask"), 1);
  const std::string reply = "answer=sunny";
  ASSERT_GE(room->capacity, reply.size());
  std::memcpy(room->buffer, reply.data(), reply.size());
  room->length = static_cast<uint32_t>(reply.size());
  streams->WriteURLStreamData(driver.handle(), id, room);
  EXPECT_EQ(streams->CloseURLStream(driver.handle(), id, 1, 200), 1);
  driver.Step();
  EXPECT_EQ(driver.TakeTraces(), Strings{"loaded true"});
  EXPECT_TRUE(driver.host().errors.empty());
}

}  // namespace
