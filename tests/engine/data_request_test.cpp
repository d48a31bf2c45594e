// DataRequest end to end through the engine driver and its recording host:
// a movie's request reaches the host once (by values, or as texts when the
// host has no value call), a refused one completes at once with
// onLoad(false), a second request and a request without arguments send
// nothing, and cancel names the request's handle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_movie.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

// The second request on r and the one on e, which has no arguments, must stay silent: e shares r's
// onLoad, so a completion of either would add a trace line.
constexpr const char kRequestTwice[] =
    "var r = new DataRequest(\"weather\", 12);"
    "r.onLoad = function (ok) { trace(\"onLoad \" + ok); };"
    "r.request(); r.request();"
    "var e = new DataRequest(); e.onLoad = r.onLoad; e.request();";

TEST(DataRequests, TheHostGetsTheArgumentsOnce) {
  struct Case {
    const char* name;
    int32_t values_answer;
    int32_t texts_answer;
    std::vector<bool> by_values;  // the calls the host gets, in order
    Strings traces;
  };
  // The host's answer is cut to 16 bits: 0x10000 has a low half of 0, so it reads as a refusal. A
  // refusal by values is final, and only -1 moves on to the call with texts, hence the single
  // entry in by_values.
  const Case cases[] = {
      {"taken by values", 1, 1, {true}, {}},
      {"no value call: by texts", -1, 1, {true, false}, {}},
      {"texts refused", -1, 0, {true, false}, {"onLoad false"}},
      {"values refused", 0, 1, {true}, {"onLoad false"}},
      {"an answer beyond 16 bits counts as its low half", 0x10000, 1, {true}, {"onLoad false"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineDriver driver;
    ASSERT_TRUE(driver.ok());
    // The answers are set before the movie is loaded, because its first frame already sends the
    // request.
    driver.system_host().data_request_values_result = c.values_answer;
    driver.system_host().data_request_result = c.texts_answer;
    ASSERT_TRUE(driver.Load(
        swftest::ScriptMovie::Frames({kRequestTwice}).End(swftest::ScriptMovie::Ending::kStopFrame).Finish()));
    driver.Step();
    const auto& sent = driver.system_host().data_requests;
    // This must stop the test on a mismatch, since the loop below indexes by_values by the number
    // of calls received.
    ASSERT_EQ(sent.size(), c.by_values.size());
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].by_values, c.by_values[i]);
      EXPECT_EQ(sent[i].texts, (Strings{"weather", "12"}));
      EXPECT_NE(sent[i].handle, nullptr);
      EXPECT_EQ(sent[i].handle, sent[0].handle) << "one request, one handle";
    }
    EXPECT_EQ(driver.TakeTraces(), c.traces);
  }
}

// Only bit 0x10 is cleared from the usual creation flags, so the different outcome comes from that
// bit alone. The host sees no call by values or by texts, and the one trace line is from r's first
// request.
TEST(DataRequests, WithoutTheExtendedClientCallsARequestFailsAtOnce) {
  enginetest::DriverOptions options;
  options.creation_flags = kPortCreationFlags & ~0x10u;
  EngineDriver driver(options);
  ASSERT_TRUE(driver.ok());
  ASSERT_TRUE(driver.Load(
      swftest::ScriptMovie::Frames({kRequestTwice}).End(swftest::ScriptMovie::Ending::kStopFrame).Finish()));
  driver.Step();
  EXPECT_TRUE(driver.system_host().data_requests.empty());
  EXPECT_EQ(driver.TakeTraces(), Strings{"onLoad false"});
}

// The script cancels three times: before any request, while one is pending, and through a plain
// object that borrows the method. Only the second reaches the host, with the same handle the
// request carried.
TEST(DataRequests, CancelNamesThePendingRequest) {
  EngineDriver driver;
  ASSERT_TRUE(driver.ok());
  // An answer of 1 accepts the request and keeps it pending; a refused one would complete at once,
  // before the second cancel.
  driver.system_host().data_request_values_result = 1;
  ASSERT_TRUE(
      driver.Load(swftest::ScriptMovie::Frames({"var r = new DataRequest(\"a\"); r.cancel(); r.request(); r.cancel();"
                                                "var o = {}; o.cancel = r.cancel; o.cancel();"})
                      .End(swftest::ScriptMovie::Ending::kStopFrame)
                      .Finish()));
  driver.Step();
  const auto& sent = driver.system_host().data_requests;
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(driver.system_host().cancelled_data_requests,
            (std::vector<DataRequestHandle*>{sent[0].handle}))
      << "nothing before the request, nothing for another object";
}

}  // namespace
