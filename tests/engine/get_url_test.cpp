// getURL end to end: requests queued as scripts queue them are serviced by
// the frame and leave the engine through the real platform player to the
// recording host: fscommands, host windows and URL stream opens with their
// open records; refused ones leave nothing. Data fed back into an opened
// stream reaches the object that asked for it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/net/load_request.h"
#include "player/core/net/stream_thread.h"
#include "player/core/movies/timeline.h"
#include "player/core/net/url_request.h"
#include "player/data/security_context_scope.h"
#include "player/host/entry_points.h"
#include "player/host/entry_records.h"
#include "player/host/platform_url_stream.h"
#include "player/runtime/text_utils.h"
#include "player/script/as_object.h"
#include "player/script/security_context.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_actions.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using swftest::Actions;
using Strings = std::vector<std::string>;

// A SWF 8 movie: a three-frame clip "box" at depth 1 that stops on its
// first frame, and an object "inbox" whose onData traces "got " and the
// text. The root stops on its first frame too: looping would run that frame
// again and replace the inbox (and the box) between a test's steps.
std::vector<uint8_t> Movie() {
  swftest::Movie movie(8);
  swftest::Sprite& box = movie.DefineSprite(2);
  box.DoAction().Stop();
  box.ShowFrame();
  box.ShowFrame();
  box.ShowFrame();
  movie.PlaceObject2(2, 1).SetName("box");
  Actions& a = movie.DoAction();
  a.DefineFunction("got", {"text"}, [](Actions& b) {
    b.Push("got ").Push("text").GetVariable().Add2().Trace();
  });
  a.Push("inbox", "onData").Push("got").GetVariable().Push(1).InitObject().SetVariable();
  a.Stop();
  movie.ShowFrame();
  movie.ShowFrame();
  return movie.Finish();
}

struct Request {
  Request(std::string u, std::string t, uint32_t f = 0)
      : url(std::move(u)), target(std::move(t)), flags(f) {}
  std::string url;
  std::string target;
  uint32_t flags = 0;
  std::string post;
  std::string headers;
  std::string extra;
  AsObject* target_object = nullptr;
};

class GetURL : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(driver_.ok());
    ASSERT_TRUE(driver_.Load(Movie()));
    driver_.Step();
    driver_.TakeTraces();
  }
  CorePlayer* player() { return driver_.player(); }
  RecordingHost& host() { return driver_.system_host(); }
  // The movie's sandbox and URL, as the security manager will set them.
  void Sandbox(int type, const char* url) {
    SecurityContext* context = driver_.security_context();
    context->GetDomain(0)->sandbox_type = static_cast<uint8_t>(type);
    context->SetURL(url);
  }
  // Queues the request with the movie's context as the caller's; the next
  // step services it.
  void Queue(const Request& r) {
    Allocator* allocator = player()->ScriptAllocator();
    SecurityContextScope scope(player());
    scope.Enter(driver_.security_context());
    URLRequest request(player()->RequestingAsker());
    request.url = StrDupAlloc(allocator, r.url.c_str());
    request.target = r.target.empty() ? nullptr : StrDupAlloc(allocator, r.target.c_str());
    request.flags = r.flags;
    if (!r.post.empty()) {
      request.post_data = StrDupAlloc(allocator, r.post.c_str());
      request.post_length = static_cast<int32_t>(r.post.size());
    }
    if (!r.headers.empty()) request.headers = StrDupAlloc(allocator, r.headers.c_str());
    if (!r.extra.empty()) request.extra = StrDupAlloc(allocator, r.extra.c_str());
    request.target_object = r.target_object;
    if (r.target_object) r.target_object->Hold();
    ASSERT_EQ(request.caller_context(), driver_.security_context());
    ASSERT_EQ(player()->QueueURLRequest(&request), 1);
  }
  // Queues the request, steps, and tells what reached the host: "stream
  // <protocol><host>:<port><location>", "window <url> <window>",
  // "fscommand <command> <arguments>" or "nothing".
  std::string Outcome(const Request& r) {
    const size_t streams = host().stream_opens.size();
    const size_t windows = host().windows.size();
    const size_t commands = host().fscommands.size();
    Queue(r);
    driver_.Step();
    std::string out;
    for (size_t i = streams; i < host().stream_opens.size(); ++i) {
      const RecordingHost::StreamOpen& s = host().stream_opens[i];
      out += "stream " + s.protocol + s.host + ":" + std::to_string(s.port) + s.location;
    }
    for (size_t i = windows; i < host().windows.size(); ++i) {
      out += "window " + host().windows[i].url + " " + host().windows[i].window;
    }
    for (size_t i = commands; i < host().fscommands.size(); ++i) {
      out += "fscommand " + host().fscommands[i].command + " " + host().fscommands[i].arguments;
    }
    return out.empty() ? "nothing" : out;
  }
  AsObject* Inbox() {
    const AsValue* value = player()->movies().level_zero()->script_object.GetPropertyValue("inbox");
    return value ? value->GetObject() : nullptr;
  }
  LoadRequest* StreamOf(int32_t id) {
    StreamThread* thread = player()->StreamThreads()->Find(static_cast<uint32_t>(id));
    return thread ? thread->AsLoadRequest() : nullptr;
  }
  int32_t violations() { return player()->net().security_manager().violations(); }

  EngineDriver driver_;
};

TEST_F(GetURL, AnFSCommandReachesTheHostUnlessScriptAccessIsNever) {
  EXPECT_EQ(Outcome({"FSCommand:beep", "x"}), "fscommand beep x");
  EXPECT_EQ(Outcome({"fscommand:quit", "now"}), "fscommand quit now") << "in any case";
  ASSERT_TRUE(player()->SetScriptAccessMode("never"));
  EXPECT_EQ(Outcome({"FSCommand:beep", "x"}), "nothing");
}

TEST_F(GetURL, PrintCommandsAreTakenAsDoneAndLeaveNothing) {
  EXPECT_EQ(Outcome({"print:#bframe", "_level0"}), "nothing");
  EXPECT_EQ(Outcome({"PrintAsBitmap:", "/box", 0x40}), "nothing");
  EXPECT_EQ(player()->FindTarget(player()->movies().level_zero(), "/box", false)->frame_count, 3)
      << "a print command loads nothing into its target";
}

TEST_F(GetURL, WindowsAndScriptURLsFollowTheCallersRightsOverTheHostsPage) {
  Sandbox(kSandboxRemote, "http://a.example/m.swf");
  // The host itself shows the movie.
  EXPECT_EQ(Outcome({"page.html", "_self"}), "window page.html _self");
  // A page of another site shows it, and script access is sameDomain.
  SecurityDomain page_domain{0};
  page_domain.sandbox_type = kSandboxRemote;
  SecurityContext* page = new SecurityContext(&page_domain, &page_domain, 8);
  page->SetURL("http://b.example/page.html");
  player()->net().SetHostCallerOrigin(0, page);
  SecurityContext::Release(page);
  EXPECT_EQ(Outcome({"http://a.example/next.html", "_self"}), "nothing");
  EXPECT_EQ(Outcome({"http://a.example/next.html", "_blank"}),
            "window http://a.example/next.html _blank");
  EXPECT_EQ(Outcome({"javascript:go()", "_blank"}), "nothing");
  EXPECT_EQ(Outcome({"", "_blank"}), "nothing") << "an empty URL opens no window";
  Request form{"http://a.example/form.cgi", "_blank"};
  form.post = "name=x";
  EXPECT_EQ(Outcome(form), "window http://a.example/form.cgi _blank");
  EXPECT_EQ(host().windows.back().post_data, "name=x");
  ASSERT_TRUE(player()->SetScriptAccessMode("always"));
  EXPECT_EQ(Outcome({"javascript:go()", "_blank"}), "window javascript:go() _blank");
  EXPECT_EQ(Outcome({"http://a.example/next.html", "_self"}),
            "window http://a.example/next.html _self");
  player()->net().SetHostCallerOrigin(1, nullptr);
}

TEST_F(GetURL, LoadsIntoLevelsOpenHostStreamsOnAllowedPortsOnly) {
  Sandbox(kSandboxRemote, "http://a.example/m.swf");
  struct Case {
    const char* url;
    const char* want;
  };
  const Case cases[] = {
      {"http://a.example/clip.swf", "stream http://a.example:80/clip.swf"},
      {"http://a.example:21/clip.swf", "nothing"},
      {"ftp://a.example:21/clip.swf", "stream ftp://a.example:21/clip.swf"},
      {"http://a.example:6000/clip.swf", "nothing"},
      {"ftp://a.example:6000/clip.swf", "nothing"},
      {"file:///sd/clip.swf", "nothing"},
      {"exec://run.sh", "nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(Outcome({c.url, "_level1"}), c.want);
  }
  const RecordingHost::StreamOpen& open = host().stream_opens.front();
  EXPECT_FALSE(open.post);
  EXPECT_FALSE(open.has_content_type);
  EXPECT_FALSE(open.into_target);
  EXPECT_EQ(open.version, "9,1,122,0");
  EXPECT_EQ(violations(), 0);
}

TEST_F(GetURL, ALocalFileMovieLoadsFilesButNotTheNetworkWithOneWarning) {
  Sandbox(kSandboxLocalWithFile, "file:///sd/m.swf");
  EXPECT_EQ(Outcome({"file:///sd/clip.swf", "_level1"}), "stream file://:80sd/clip.swf");
  EXPECT_EQ(violations(), 0);
  EXPECT_EQ(Outcome({"http://a.example/clip.swf", "_level1"}), "nothing");
  EXPECT_EQ(violations(), 1);
  EXPECT_STREQ(player()->net().security_manager().last_target(), "a.example");
  EXPECT_EQ(Outcome({"mailto:me@a.example", "_blank"}), "nothing");
  EXPECT_EQ(violations(), 1);
}

TEST_F(GetURL, AnEmptyURLUnloadsItsTargetAndOpensNothing) {
  Timeline* box = player()->FindTarget(player()->movies().level_zero(), "/box", false);
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->frame_count, 3);
  EXPECT_EQ(Outcome({"", "_level2"}), "nothing");
  // A level that stands is unloaded.
  ASSERT_NE(player()->LoadLevel(2), nullptr);
  ASSERT_NE(player()->FindLevel(2), nullptr);
  EXPECT_EQ(Outcome({"", "_level2"}), "nothing");
  EXPECT_EQ(player()->FindLevel(2), nullptr);
  EXPECT_EQ(Outcome({"", "/box", 0x40}), "nothing");
  box = player()->FindTarget(player()->movies().level_zero(), "/box", false);
  ASSERT_NE(box, nullptr) << "an empty clip keeps the name";
  EXPECT_LT(box->frame_count, 3);
  EXPECT_EQ(Outcome({"", "/nothing", 0x40}), "nothing");
}

TEST_F(GetURL, ClipTargetsAreUnloadedForAMovieAndKeptForVariables) {
  auto frames = [this] {
    Timeline* box = player()->FindTarget(player()->movies().level_zero(), "/box", false);
    return box ? box->frame_count : -1;
  };
  // Variables into the clip: the clip stays as it is.
  EXPECT_EQ(Outcome({"http://a.example/vars.txt", "/box", 0xC0}),
            "stream http://a.example:80/vars.txt");
  EXPECT_TRUE(host().stream_opens.back().into_target);
  EXPECT_EQ(frames(), 3);
  // A movie into the clip: it is emptied before its stream opens.
  EXPECT_EQ(Outcome({"http://a.example/clip.swf", "/box", 0x40}),
            "stream http://a.example:80/clip.swf");
  EXPECT_LT(frames(), 3);
  EXPECT_EQ(Outcome({"http://a.example/clip.swf", "/gone", 0x40}), "nothing");
}

TEST_F(GetURL, ALoadIntoLevelZeroMarksItsStreamOpened) {
  ASSERT_EQ(player()->net().load_queue().load_state(), kLoadNone);
  EXPECT_EQ(Outcome({"http://a.example/next.swf", "_level0"}),
            "stream http://a.example:80/next.swf");
  EXPECT_EQ(player()->net().load_queue().load_state(), kLoadStreamOpened);
}

TEST_F(GetURL, APostIntoAnObjectCarriesItsDataAndHeadersAndItsReplyArrives) {
  AsObject* inbox = Inbox();
  ASSERT_NE(inbox, nullptr);
  const uint16_t holds = inbox->hold_count();
  Request post{"http://a.example/echo.cgi", "", 0xC0};
  post.post = "a=1&b=two";
  post.headers = "application/x-www-form-urlencoded\r\nX-Mine: yes";
  post.target_object = inbox;
  EXPECT_EQ(Outcome(post), "stream http://a.example:80/echo.cgi");
  const RecordingHost::StreamOpen& open = host().stream_opens.back();
  EXPECT_TRUE(open.post);
  EXPECT_EQ(open.post_data, "a=1&b=two");
  EXPECT_EQ(open.post_length, 9u);
  EXPECT_EQ(open.content_type, "application/x-www-form-urlencoded\r\nX-Mine: yes");
  EXPECT_TRUE(open.into_target);
  // The host answers through its URL-stream entry points.
  const EI_URLStreamFunctions* streams = driver_.entry_points()->url_stream;
  const uint16_t id = static_cast<uint16_t>(open.stream);
  const char* names[] = {"Content-Type"};
  const char* values[] = {"text/plain"};
  const EI_URLStreamHeaders headers = {1, names, values};
  int16_t ok = 0;
  EI_URLStreamBuffer* room = streams->SetURLStreamHeaders(driver_.handle(), id, &headers, &ok);
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(ok, 1);
  // The final URL (the host's location entry is still to come).
  LoadRequest* request = StreamOf(open.stream);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->NotifyFinalURL("http://a.example/echo.cgi"), 1);
  const std::string reply = "a=1&b=two";
  ASSERT_GE(room->capacity, reply.size());
  std::memcpy(room->buffer, reply.data(), reply.size());
  room->length = static_cast<uint32_t>(reply.size());
  room = streams->WriteURLStreamData(driver_.handle(), id, room);
  EXPECT_EQ(streams->CloseURLStream(driver_.handle(), id, 1, 200), 1);  // success
  driver_.Step();
  EXPECT_EQ(driver_.TakeTraces(), Strings{"got a=1&b=two"});
  driver_.Step();
  ASSERT_EQ(Inbox(), inbox) << "the root still names the same object";
  EXPECT_EQ(inbox->hold_count(), holds) << "the request's hold went with its load";
}

// A stream the host cannot start (a missing file, a refused scheme) was once
// let go without a word, so the object waited for good on a load reported
// as started. It fails as a broken stream does: the object hears onData
// with undefined once, nothing is cancelled at the host, which holds no
// stream, and the load and its hold are let go.
TEST_F(GetURL, AStreamTheHostRefusesFailsItsLoadOnce) {
  host().open_stream_result = 0x10000;  // nothing in the low 16 bits
  Request load{"http://a.example/data.txt", "", 0xC0};
  load.target_object = Inbox();
  ASSERT_NE(load.target_object, nullptr);
  const uint16_t holds = load.target_object->hold_count();
  EXPECT_EQ(Outcome(load), "stream http://a.example:80/data.txt");
  Strings traces = driver_.TakeTraces();
  for (int i = 0; i < 5; ++i) {
    driver_.Step();
    for (const std::string& t : driver_.TakeTraces()) traces.push_back(t);
  }
  EXPECT_EQ(traces, Strings{"got undefined"});
  EXPECT_TRUE(host().cancelled_streams.empty());
  EXPECT_EQ(StreamOf(host().stream_opens.back().stream), nullptr);
  EXPECT_EQ(player()->StreamThreads()->CountActiveLoads(), 0);
  EXPECT_EQ(load.target_object->hold_count(), holds);
}

TEST_F(GetURL, ALoadStillOpenWhenThePlayerGoesLetsGoOfItsObject) {
  Request load{"http://a.example/slow.txt", "", 0xC0};
  load.target_object = Inbox();
  ASSERT_NE(load.target_object, nullptr);
  const uint16_t holds = load.target_object->hold_count();
  EXPECT_EQ(Outcome(load), "stream http://a.example:80/slow.txt");
  EXPECT_EQ(load.target_object->hold_count(), holds + 1) << "the load holds it while it lasts";
  // The driver's end destroys the player with the stream open; the
  // sanitizer build sees anything left held.
}

// A request planted without its asker's context (made where no code's
// context is in force, so that no one asked for it) is refused at the
// queue with a line that names its target, for a level as for a script
// object; one slipped into the queue behind that door is not served
// either: nothing reaches the host, never with the rights of what it
// names. The same requests asked by the movie's code open their streams.
TEST(RequestAsker, ARequestWithoutItsAskerIsRefusedWithALineNamingItsTarget) {
  enginetest::DriverOptions options;
  options.log_mask = 2;
  EngineDriver driver(options);
  ASSERT_TRUE(driver.ok());
  ASSERT_TRUE(driver.Load(Movie()));
  driver.Step();
  driver.TakeLog();
  CorePlayer* player = driver.player();
  SecurityContext* movie = driver.security_context();
  movie->GetDomain(0)->sandbox_type = static_cast<uint8_t>(kSandboxRemote);
  movie->SetURL("http://a.example/m.swf");
  const AsValue* inbox_value = player->movies().level_zero()->script_object.GetPropertyValue("inbox");
  AsObject* inbox = inbox_value ? inbox_value->GetObject() : nullptr;
  ASSERT_NE(inbox, nullptr);
  Allocator* allocator = player->ScriptAllocator();
  // The request of the URL into _level1, or into the inbox: its asker's.
  auto make = [&](URLRequest* r, bool into_object) {
    r->url = StrDupAlloc(allocator, into_object ? "http://a.example/data.txt" : "http://a.example/clip.swf");
    if (into_object) {
      r->flags = kURLLoadIntoClip;
      r->target_object = inbox;
      inbox->Hold();
    } else {
      r->target = StrDupAlloc(allocator, "_level1");
    }
  };
  for (const bool into_object : {false, true}) {
    SCOPED_TRACE(into_object ? "into a script object" : "into a level");
    const size_t streams = driver.system_host().stream_opens.size();
    {
      // No code runs: no context is in force, and no one asks.
      ASSERT_EQ(player->CurrentSecurityContext(), nullptr);
      URLRequest planted(player->RequestingAsker());
      ASSERT_EQ(planted.caller_context(), nullptr);
      make(&planted, into_object);
      EXPECT_EQ(player->QueueURLRequest(&planted), 0);
      if (into_object) inbox->Unhold();
    }
    EXPECT_EQ(player->net().load_queue().first_request(), nullptr);
    const std::string line = std::string("Request of ") +
                             (into_object ? "http://a.example/data.txt into a script object"
                                          : "http://a.example/clip.swf into _level1") +
                             " refused: no code asked for it";
    EXPECT_NE(driver.TakeLog().find(line), std::string::npos) << line;
    // Behind the door, straight into the queue: the servicing serves it
    // with no one's rights, so not at all.
    auto* slipped = new (allocator->Alloc(sizeof(URLRequest))) URLRequest(player->RequestingAsker());
    make(slipped, into_object);
    player->net().load_queue().AppendRequest(slipped);
    driver.Step();
    EXPECT_EQ(player->net().load_queue().first_request(), nullptr);
    EXPECT_EQ(driver.system_host().stream_opens.size(), streams) << "served without its asker";
    // Asked by the movie's code, the same request loads.
    {
      SecurityContextScope scope(player);
      scope.Enter(movie);
      URLRequest asked(player->RequestingAsker());
      EXPECT_EQ(asked.caller_context(), movie);
      make(&asked, into_object);
      EXPECT_EQ(player->QueueURLRequest(&asked), 1);
    }
    driver.Step();
    ASSERT_EQ(driver.system_host().stream_opens.size(), streams + 1);
    EXPECT_EQ(driver.system_host().stream_opens.back().location,
              into_object ? "/data.txt" : "/clip.swf");
  }
}

}  // namespace
