// Script loads through the request queue, end to end in the engine driver:
// the per-frame limit on URL streams, loads the access check refuses, clips
// attached from a movie's exported symbols, and the contexts of movies that
// real loads brought from two domains. The host opens the streams (the
// recording host notes each) and the test answers them through the
// player's URL-stream entry points.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/data/security_manager.h"
#include "player/host/entry_points.h"
#include "player/script/engine_context.h"
#include "player/script/security_context.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_movie.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::DriverOptions;
using enginetest::EngineDriver;
using Bytes = std::vector<uint8_t>;
using Strings = std::vector<std::string>;

std::vector<std::string> OpenedUrls(EngineDriver& driver) {
  std::vector<std::string> out;
  for (const RecordingHost::StreamOpen& o : driver.system_host().stream_opens) {
    out.push_back(o.protocol + o.host + o.location);
  }
  return out;
}

std::string VarsUrl(int i) { return "http://a.example/v" + std::to_string(i) + ".txt"; }

// Eight loadVariables in one frame: the frame's servicing opens five
// streams and stops; the other three wait for the next frame's counters,
// in the order they were made, and every answer reaches the movie.
TEST(LoadRequests, EightLoadVariablesInOneFrameOpenFiveStreamsAndTheRestTheNextFrame) {
  std::string script;
  for (int i = 0; i < 8; ++i) script += "_root.loadVariables(\"" + VarsUrl(i) + "\");";
  DriverOptions options;
  options.movie_url = "http://a.example/root.swf";
  EngineDriver driver(options);
  ASSERT_TRUE(driver.Load(swftest::ScriptMovie::Frames({script, "", "", R"(
    trace(v0 + v1 + v2 + v3 + v4 + v5 + v6 + v7);
  )"})
                              .Finish()));
  driver.Step();
  const std::vector<std::string> first = OpenedUrls(driver);
  ASSERT_EQ(first.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(first[i], VarsUrl(i));
  EXPECT_TRUE(driver.player()->net().load_queue().has_requests()) << "three wait";

  std::map<std::string, Bytes> bodies;
  for (int i = 0; i < 8; ++i) {
    const std::string body = "v" + std::to_string(i) + "=" + std::to_string(i);
    bodies[VarsUrl(i)] = Bytes(body.begin(), body.end());
  }
  EXPECT_EQ(driver.ServeStreams(bodies), 5);
  driver.Step();
  const std::vector<std::string> all = OpenedUrls(driver);
  ASSERT_EQ(all.size(), 8u) << "the next frame's servicing takes the rest";
  for (int i = 5; i < 8; ++i) EXPECT_EQ(all[i], VarsUrl(i));
  EXPECT_FALSE(driver.player()->net().load_queue().has_requests());
  EXPECT_EQ(driver.ServeStreams(bodies), 3);
  driver.Run(3);
  EXPECT_EQ(driver.TakeTraces(), Strings{"01234567"});
  EXPECT_TRUE(driver.host().errors.empty());
}

// A MovieClipLoader load that the access check refuses tells the loader's
// listeners onLoadError(target, "IllegalRequest", 0) and opens no stream;
// an allowed one beside it opens its stream.
TEST(LoadRequests, ARefusedClipLoadCallsOnLoadError) {
  struct Case {
    const char* url;
    bool refused;
  };
  const Case cases[] = {
      {"file:///usr/widgets/x.swf", true},    // a remote movie may not load files
      {"http://a.example:6000/x.swf", true},  // a blocked port
      {"vbscript:go()", true},                // a script URL
      {"http://a.example/x.swf", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    DriverOptions options;
    options.movie_url = "http://a.example/root.swf";
    EngineDriver driver(options);
    ASSERT_TRUE(driver.Load(swftest::ScriptMovie::Frames({std::string(R"(
      l = new MovieClipLoader();
      k = {};
      k.onLoadError = function (target, code, status) {
        trace("error " + target + " " + code + " " + status);
      };
      l.addListener(k);
      _root.createEmptyMovieClip("holder", 5);
      trace(l.loadClip(")") + c.url + R"(", holder));
    )",
                                                          ""})
                                .Finish()));
    driver.Run(3);
    const Strings traces = driver.TakeTraces();
    if (c.refused) {
      EXPECT_EQ(traces, (Strings{"true", "error _level0.holder IllegalRequest 0"}));
      EXPECT_TRUE(driver.system_host().stream_opens.empty());
    } else {
      EXPECT_EQ(traces, Strings{"true"});
      EXPECT_EQ(OpenedUrls(driver), std::vector<std::string>{c.url});
    }
  }
}

// attachMovie of a symbol the movie exports: the clip shows the symbol's
// shape, and a second attach at the same depth replaces the first.
TEST(LoadRequests, AttachMovieOfAnExportedSymbolTwiceAtOneDepth) {
  swftest::Movie movie(7);
  movie.SetFrameSize({0, 320 * swftest::kTwips, 0, 240 * swftest::kTwips});
  movie.Background(swftest::RGB{255, 255, 255});
  movie.DefineShape(1, swftest::Shape::FilledRect(0, 0, 40 * swftest::kTwips, 40 * swftest::kTwips,
                                                  swftest::RGBA(255, 0, 0)));
  swftest::Sprite& sprite = movie.DefineSprite(2);
  sprite.PlaceObject2(1, 1);
  sprite.ShowFrame();
  movie.ExportAssets({{2, "redBox"}});
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(), R"(
    a = _root.attachMovie("redBox", "first", 10, {_x: 20});
    trace(a._name + " " + a.getDepth() + " " + a._x);
    b = _root.attachMovie("redBox", "second", 10, {_x: 200});
    trace(b._name + " " + b.getDepth() + " " + b._x);
    trace(typeof _root.first);
    trace(_root.getInstanceAtDepth(10)._name);
    trace(typeof _root.attachMovie("noSuchSymbol", "third", 11));
  )", &error)) << error;
  movie.DoAction().Stop();
  movie.ShowFrame();
  EngineDriver driver;
  ASSERT_TRUE(driver.Load(movie.Finish()));
  driver.Run(2);
  EXPECT_EQ(driver.TakeTraces(), (Strings{"first 10 20", "second 10 200", "undefined", "second",
                                          "undefined"}));
  const uint16_t red = 0xF800, white = 0xFFFF;
  EXPECT_EQ(driver.Pixel(220, 20), red) << "the second clip shows the symbol";
  EXPECT_EQ(driver.Pixel(40, 20), white) << "the first clip is gone";
  EXPECT_TRUE(driver.host().errors.empty());
}

// Movies that real loads bring from two domains: each gets the context the
// player's manager keeps for its URL, the one from the root's domain shares
// the root's domain and may read its variables, the other one may not.
TEST(LoadRequests, MoviesLoadedFromTwoDomainsRunUnderTheirOwnDomainsContexts) {
  DriverOptions options;
  options.movie_url = "http://a.example/root.swf";
  EngineDriver driver(options);
  const std::string child = R"(
    trace(_url + " reads " + _level0.secret);
  )";
  std::map<std::string, Bytes> bodies = {
      {"http://a.example/same.swf", swftest::ScriptMovie::Frames({child}).Finish()},
      {"http://b.example/other.swf", swftest::ScriptMovie::Frames({child}).Finish()},
  };
  // getURL into a level: the action loadMovieNum compiles to.
  swftest::Movie root_movie(8);
  root_movie.DoAction().Push("secret").Push("s3").SetVariable().GetURL("http://a.example/same.swf",
                                                                 "_level1");
  root_movie.ShowFrame();
  root_movie.DoAction().GetURL("http://b.example/other.swf", "_level2");
  root_movie.ShowFrame();
  root_movie.ShowFrame();
  root_movie.DoAction().Stop();
  root_movie.ShowFrame();
  ASSERT_TRUE(driver.Load(root_movie.Finish()));
  for (int i = 0; i < 6; ++i) {
    driver.Step();
    driver.ServeStreams(bodies);
  }
  EXPECT_EQ(driver.TakeTraces(), (Strings{"http://a.example/same.swf reads s3",
                                          "http://b.example/other.swf reads undefined"}));
  CorePlayer* player = driver.player();
  Movie* root = player->movies().level_zero();
  Movie* same = player->FindLevel(1);
  Movie* other = player->FindLevel(2);
  ASSERT_NE(same, nullptr);
  ASSERT_NE(other, nullptr);
  SecurityContext* root_context = root->script_object.security_context();
  SecurityContext* same_context = same->script_object.security_context();
  SecurityContext* other_context = other->script_object.security_context();
  ASSERT_NE(root_context, nullptr);
  ASSERT_NE(same_context, nullptr);
  ASSERT_NE(other_context, nullptr);
  for (SecurityContext* c : {same_context, other_context}) {
    EXPECT_EQ(c->manager(), &player->net().security_manager())
        << "made by the manager, not the test";
  }
  EXPECT_STREQ(same_context->url(), "http://a.example/same.swf");
  EXPECT_STREQ(other_context->url(), "http://b.example/other.swf");
  EXPECT_EQ(same_context->GetDomainForm(true), root_context->GetDomainForm(true));
  EXPECT_NE(other_context->GetDomainForm(true), root_context->GetDomainForm(true));
  EXPECT_TRUE(driver.host().errors.empty());
}

}  // namespace

// GetURL2's flag byte: the bits the file format leaves reserved mean
// nothing. A movie that loops GetURL2 with reserved bits set (the fuzz
// finding's 0xA0 and its neighbours) keeps the engine's memory flat, and a
// load with reserved bits is the load its defined bits say.
// Named: the sources of a test batch share one anonymous namespace.
namespace geturl2flags {

using enginetest::DriverOptions;
using enginetest::EngineDriver;
using Bytes = std::vector<uint8_t>;
using Strings = std::vector<std::string>;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMallocCounts = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMallocCounts = false;
#else
constexpr bool kMallocCounts = true;
#endif
#else
constexpr bool kMallocCounts = true;
#endif

// The bytes the engine's heap holds in use.
size_t EngineHeapInUse(EngineDriver& driver) {
  size_t bytes = 0;
  EngineContext* context = driver.player()->GetEngineContext();
  for (BuddyHeap::ChunkRecord* c = context->buddy_heap().chunks(); c; c = c->next) bytes += c->in_use;
  return bytes;
}

// What the process's malloc holds (the carrier movies themselves are made
// with new); 0 where a sanitizer's allocator stands in.
size_t MallocInUse() { return kMallocCounts ? mallinfo2().uordblks : 0; }

constexpr int kPerFrame = 12;

// Two frames; the first runs GetURL2 with the flags kPerFrame times on an
// empty stack, as the fuzz finding did; the movie loops.
Bytes LoopingMovie(uint8_t flags) {
  swftest::Movie movie(8);
  swftest::Actions& a = movie.DoAction();
  for (int i = 0; i < kPerFrame; ++i) a.GetURL2(flags);
  movie.ShowFrame();
  movie.ShowFrame();
  return movie.Finish();
}

// At 12 frames a second a movie that runs one GetURL2 a frame runs 720 in
// a minute. The test runs as many, twelve a frame, in 120 frames: each
// request is serviced in the frame it was made, as at one a frame.
TEST(GetURL2Flags, AMovieLoopingReservedFlagsKeepsTheEnginesMemoryFlat) {
  constexpr int kFrames = 2 * 720 / kPerFrame;
  for (uint8_t flags : {0xA0, 0xA3, 0xB3, 0x20}) {
    SCOPED_TRACE(static_cast<int>(flags));
    DriverOptions options;
    options.movie_url = "http://a.example/loop.swf";
    EngineDriver driver(options);
    ASSERT_TRUE(driver.Load(LoopingMovie(flags)));
    // Steady state first: the class library, the first frames' records.
    for (int i = 0; i < 20; ++i) {
      driver.Step();
      driver.ServeStreams({});
    }
    driver.ForgetHistory();
    driver.system_host().stream_opens.clear();
    driver.system_host().windows.clear();
    driver.system_host().cancelled_streams.clear();
    size_t opened = 0;
    size_t windows = 0;
    const size_t heap_before = EngineHeapInUse(driver);
    const size_t malloc_before = MallocInUse();
    for (int i = 0; i < kFrames; ++i) {
      driver.Step();
      // Whatever stream a request opened fails, as a missing page does.
      driver.ServeStreams({});
      // The test host's own notes of the frame go.
      driver.ForgetHistory();
      opened += driver.system_host().stream_opens.size();
      windows += driver.system_host().windows.size();
      driver.system_host().stream_opens.clear();
      driver.system_host().windows.clear();
      driver.system_host().cancelled_streams.clear();
    }
    const size_t heap_after = EngineHeapInUse(driver);
    const size_t malloc_after = MallocInUse();
    std::printf("flags 0x%02X, %d GetURL2 (%zu streams, %zu windows): engine heap %zu -> %zu bytes, "
                "malloc %zu -> %zu bytes\n",
                flags, kFrames / 2 * kPerFrame, opened, windows, heap_before, heap_after, malloc_before,
                malloc_after);
    // A lost carrier costs about 2.3 KB: 720 of them would be 1.6 MB.
    EXPECT_LE(heap_after, heap_before + 4096);
    EXPECT_LE(malloc_after, malloc_before + 4096);
    EXPECT_FALSE(driver.player()->net().load_queue().has_requests()) << "the queue keeps up";
  }
}

// A load with reserved bits set is the load its defined bits make:
// loadVariablesNum (0x80 with a level) brings the variables, once, whatever
// the reserved bits say (0x20 is no policy-file load).
TEST(GetURL2Flags, ReservedBitsChangeNothingOfALoad) {
  for (uint8_t flags : {0x80, 0xA0, 0xBC}) {
    SCOPED_TRACE(static_cast<int>(flags));
    DriverOptions options;
    options.movie_url = "http://a.example/root.swf";
    EngineDriver driver(options);
    swftest::Movie movie(8);
    swftest::Actions& a = movie.DoAction();
    a.Push("http://a.example/v.txt", "_level0").GetURL2(flags);
    movie.ShowFrame();
    std::string error;
    ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(), "trace(\"v \" + v);\n", &error)) << error;
    movie.DoAction().Stop();
    movie.ShowFrame();
    ASSERT_TRUE(driver.Load(movie.Finish()));
    driver.Step();
    const std::string body = "v=1";
    EXPECT_EQ(driver.ServeStreams({{"http://a.example/v.txt", Bytes(body.begin(), body.end())}}), 1);
    driver.Run(3);
    EXPECT_EQ(driver.TakeTraces(), Strings{"v 1"});
    ASSERT_EQ(driver.system_host().stream_opens.size(), 1u) << "no policy file, one load";
  }
}

}  // namespace geturl2flags
