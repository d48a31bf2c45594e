// A cross-domain data load end to end through the engine driver: a SWF 8
// movie of http://127.0.0.1:8123/ loads variables from "localhost", the
// same address by another name; the player asks that site's
// /crossdomain.xml through the host's URL streams before the data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/data/policy_file.h"
#include "player/data/policy_file_manager.h"
#include "player/host/entry_points.h"
#include "player/host/entry_records.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::DriverOptions;
using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

std::vector<uint8_t> LoadingMovie() {
  swftest::Movie movie(8);
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(&movie.DoAction(),
                                   "var v = new LoadVars();"
                                   "v.onLoad = function (ok) { trace(\"loaded \" + ok + \" \" + v.a); };"
                                   "trace(v.load(\"http://localhost:8123/v.txt\"));",
                                   &error))
      << error;
  movie.ShowFrame();
  movie.DoAction().Stop();
  movie.ShowFrame();
  return movie.Finish();
}

std::string Location(const RecordingHost::StreamOpen& open) {
  return open.protocol + open.host + open.location;
}

TEST(CrossDomainLoads, TheSitesPolicyIsAskedFirstAndOnceAndWithoutItTheDataIsNeverAsked) {
  DriverOptions options;
  options.movie_url = "http://127.0.0.1:8123/m.swf";
  EngineDriver driver(options);
  ASSERT_TRUE(driver.ok());
  ASSERT_TRUE(driver.Load(LoadingMovie()));
  RecordingHost& host = driver.system_host();
  for (int i = 0; i < 6 && host.stream_opens.empty(); ++i) driver.Step();
  EXPECT_EQ(driver.TakeTraces(), Strings{"true"});
  ASSERT_EQ(host.stream_opens.size(), 1u);
  EXPECT_EQ(Location(host.stream_opens[0]), "http://localhost/crossdomain.xml");
  EXPECT_EQ(host.stream_opens[0].port, 8123);
  // The site has no policy file.
  const EI_URLStreamFunctions* streams = driver.entry_points()->url_stream;
  streams->CloseURLStream(driver.handle(), static_cast<uint16_t>(host.stream_opens[0].stream), 0,
                          404);
  for (int i = 0; i < 6; ++i) driver.Step();
  EXPECT_EQ(driver.TakeTraces(), Strings{"loaded false undefined"});
  EXPECT_EQ(host.stream_opens.size(), 1u) << "v.txt is never asked";
  PolicyFile* file = driver.player()->policy_files().first_file();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->state, PolicyFile::kFailed);
  EXPECT_EQ(file->next, nullptr) << "one file";
}

}  // namespace
