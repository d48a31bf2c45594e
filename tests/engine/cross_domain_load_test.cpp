// A cross-domain data load end to end through the engine driver: a SWF 8
// movie of http://127.0.0.1:8123/ loads variables from "localhost", the
// same address by another name; the player asks that site's
// /crossdomain.xml through the host's URL streams before the data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/net/policy_file.h"
#include "player/core/net/policy_file_manager.h"
#include "player/host/entry_points.h"
#include "player/host/entry_records.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::DriverOptions;
using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

// Builds two frames: the first starts the load and traces what load() returned, the second stops
// the timeline. The script's compile result is checked with EXPECT rather than ASSERT because
// ASSERT cannot be used in a function that returns a value.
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
  // Without this stop the playhead would wrap to the first frame and run the script again, and a
  // second load would upset the counts of opened streams.
  movie.DoAction().Stop();
  movie.ShowFrame();
  return movie.Finish();
}

// The port is left out of the joined text, so callers compare it separately.
std::string Location(const RecordingHost::StreamOpen& open) {
  return open.protocol + open.host + open.location;
}

// The host answers a stream: headers, the body, the close with the status.
void Serve(EngineDriver& driver, int32_t stream, const char* type, const std::string& body,
           int32_t status) {
  const EI_URLStreamFunctions* streams = driver.entry_points()->url_stream;
  const uint16_t id = static_cast<uint16_t>(stream);
  const char* names[] = {"Content-Type"};
  const char* values[] = {type};
  const EI_URLStreamHeaders headers = {1, names, values};
  int16_t ok = 0;
  EI_URLStreamBuffer* room = streams->SetURLStreamHeaders(driver.handle(), id, &headers, &ok);
  // The body goes in one piece. If no room is given, or less than the body needs, nothing is
  // written and the stream closes without data.
  if (room && !body.empty() && room->capacity >= body.size()) {
    std::memcpy(room->buffer, body.data(), body.size());
    room->length = static_cast<uint32_t>(body.size());
    streams->WriteURLStreamData(driver.handle(), id, room);
  }
  // Only status 200 closes as a success, so a 404 passes 0 and 404 even though its body was
  // written before.
  streams->CloseURLStream(driver.handle(), id, status == 200 ? 1 : 0, status);
}

TEST(CrossDomainLoads, TheSitesPolicyIsAskedFirstAndOnceAndDecidesWhetherTheDataIsAsked) {
  struct Case {
    const char* name;
    int32_t status;
    const char* allowed;
    int policy_state;
    const char* want;
  };
  // A policy that names another host still ends as kValid: the state tells whether the file was
  // obtained, not whether it admits this movie.
  const Case cases[] = {
      {"the policy lets the movie's host in", 200, "127.0.0.1", PolicyFile::kValid, "loaded true 1"},
      {"the policy names another host", 200, "other.example", PolicyFile::kValid,
       "loaded false undefined"},
      {"no policy file", 404, "", PolicyFile::kFailed, "loaded false undefined"},
  };
  for (const Case& c : cases) {
    DriverOptions options;
    options.movie_url = "http://127.0.0.1:8123/m.swf";
    EngineDriver driver(options);
    ASSERT_TRUE(driver.ok());
    ASSERT_TRUE(driver.Load(LoadingMovie()));
    RecordingHost& host = driver.system_host();
    // The bound of six frames lets a request that never comes fail at the assertion below instead
    // of looping forever.
    for (int i = 0; i < 6 && host.stream_opens.empty(); ++i) driver.Step();
    // load() returns true before the policy is answered, also in the refused cases; the refusal
    // arrives later through onLoad. Taking the traces here leaves only the onLoad line for the
    // later check.
    EXPECT_EQ(driver.TakeTraces(), Strings{"true"}) << c.name;
    ASSERT_EQ(host.stream_opens.size(), 1u) << c.name;
    EXPECT_EQ(Location(host.stream_opens[0]), "http://localhost/crossdomain.xml") << c.name;
    EXPECT_EQ(host.stream_opens[0].port, 8123) << c.name;
    Serve(driver, host.stream_opens[0].stream, "text/xml",
          std::string("<cross-domain-policy><allow-access-from domain=\"") + c.allowed +
              "\"/></cross-domain-policy>",
          c.status);
    const bool allowed = std::string(c.want) == "loaded true 1";
    // When the policy refuses, this runs all six frames, which gives a wrongly sent request for
    // v.txt time to show up.
    for (int i = 0; i < 6 && host.stream_opens.size() < 2; ++i) driver.Step();
    if (allowed) {
      ASSERT_EQ(host.stream_opens.size(), 2u) << c.name;
      EXPECT_EQ(Location(host.stream_opens[1]), "http://localhost/v.txt");
      Serve(driver, host.stream_opens[1].stream, "text/plain", "a=1", 200);
    }
    for (int i = 0; i < 4; ++i) driver.Step();
    EXPECT_EQ(driver.TakeTraces(), Strings{c.want}) << c.name;
    EXPECT_EQ(host.stream_opens.size(), allowed ? 2u : 1u) << c.name << ": v.txt only when allowed";
    PolicyFile* file = driver.player()->net().policy_files().first_file();
    ASSERT_NE(file, nullptr) << c.name;
    EXPECT_EQ(file->state, c.policy_state) << c.name;
    EXPECT_EQ(file->next, nullptr) << c.name << ": one file";
  }
}

}  // namespace
