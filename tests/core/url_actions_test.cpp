// The requests the GetURL and GetURL2 actions queue, read from the player's
// queue after a movie's first frame ran (before any servicing): the URL and
// target as the request carries them, the flags, the fscommand's clip, the
// rules of local movies that read files; and the level names and load
// targets the player reads from texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/core/movies/timeline.h"
#include "player/core/net/url_request.h"
#include "player/script/engine_context.h"
#include "player/script/security_context.h"
#include "tests/core/movie_player_fixture.h"

namespace {

using movietest::Strings;
using swftest::Actions;

// A snapshot of one queued request with its texts copied into owned strings, so a test can compare
// whole values without null checks. Marker texts stand in for null pointers, which keeps a missing
// field distinct from an empty one. The caller pointer is only borrowed from the request.
struct QueuedRequest {
  std::string url;
  std::string target;
  uint32_t flags;
  std::string extra;  // "<none>" without
  std::string post;   // "<null>" without
  uint8_t host_flag;
  uint8_t utf8_text;
  SecurityContext* caller;
};

// Run builds and plays a small movie, and then Requests or URLs read what its actions left in the
// player's queue. A test calls Run first, because ClipA and the queue depend on the loaded movie.
class URLActionsTest : public movietest::MoviePlayerTest {
 protected:
  // A movie of the version with a sprite "a" at depth 1 holding a sprite
  // "b", whose first frame runs the code (in level 0, or in "a" with
  // in_clip); shown and its actions run.
  void Run(int version, void (*code)(Actions&), bool in_clip = false) {
    swftest::Movie movie(version);
    // Character 1 is defined before character 2 because the outer sprite places it, which gives
    // the nesting a.b that the tests name in their targets.
    swftest::Sprite& inner = movie.DefineSprite(1);
    inner.ShowFrame();
    swftest::Sprite& outer = movie.DefineSprite(2);
    outer.PlaceObject2(1, 1).SetName("b");
    // The code must be added before ShowFrame closes the frame, or it would not belong to the
    // first frame.
    if (in_clip) code(outer.DoAction());
    outer.ShowFrame();
    movie.PlaceObject2(2, 1).SetName("a");
    if (!in_clip) code(movie.DoAction());
    movie.ShowFrame();
    Load(movie);
    level0().ShowFirstFrame();
    // A failed assertion here returns from Run alone, and the calling test carries on. Tests
    // therefore still check the size of the queue before they index into it.
    ASSERT_EQ(player().rootMovieLoaded, 1);
    player().RunActionQueue(1, 0);
  }
  std::vector<QueuedRequest> Requests() {
    std::vector<QueuedRequest> out;
    // The walk follows the next links and removes nothing, so the result has the order of the
    // queue and a second call sees the same requests.
    for (URLRequest* r = player().net().load_queue().first_request(); r; r = r->next) {
      // The post body is built from its pointer and length, so it does not depend on a terminating
      // NUL.
      out.push_back({r->url ? r->url : "<null>", r->target ? r->target : "<null>", r->flags,
                     r->extra ? static_cast<const char*>(r->extra) : "<none>",
                     r->post_data ? std::string(r->post_data, r->post_length) : "<null>", r->host_flag, r->utf8_text, r->caller_context()});
    }
    return out;
  }
  Strings URLs() {
    Strings out;
    for (const QueuedRequest& q : Requests()) out.push_back(q.url);
    return out;
  }
  // Gives the timeline of the sprite that Run placed at depth 1, or null when that depth is empty,
  // so callers have to check it.
  Timeline* ClipA() {
    CharacterInstance* c = ChildAt(1);
    return c ? c->timeline : nullptr;
  }
};

TEST_F(URLActionsTest, GetURLQueuesUrlTargetAndCallerContext) {
  Run(6, [](Actions& a) {
    a.GetURL("http://a.example/page", "_blank");
    a.GetURL("FSCommand:beep", "x");
  });
  const std::vector<QueuedRequest> q = Requests();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].url, "http://a.example/page");
  EXPECT_EQ(q[0].target, "_blank");
  EXPECT_EQ(q[0].flags, 0u);
  EXPECT_EQ(q[0].extra, "<none>");
  EXPECT_EQ(q[0].caller, security);
  EXPECT_EQ(q[1].url, "FSCommand:beep");
  EXPECT_EQ(q[1].target, "x");
  EXPECT_EQ(q[1].extra, "_level0") << "an fscommand from the root names _level0";
}

// The clip's name reaches the request as the path "/a", while the same command from the root gives
// "_level0".
TEST_F(URLActionsTest, AnFSCommandFromAClipCarriesItsSlashPath) {
  Run(6, [](Actions& a) { a.GetURL("fscommand:quit", ""); }, true);
  const std::vector<QueuedRequest> q = Requests();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].extra, "/a");
}

// With local file access a text is cut at its first "?" or "#": "a#b?c" becomes "a". "?x" and "#x"
// would become empty and queue nothing, so seven calls leave five requests. The "print:" text
// stays whole in every sandbox. The other two sandboxes queue all seven texts unchanged.
TEST_F(URLActionsTest, LocalMoviesThatReadFilesSendNoQueryOrFragment) {
  struct Case {
    const char* name;
    uint8_t sandbox;
    Strings want;
  };
  const Case cases[] = {
      {"localWithFile",
       kSandboxLocalWithFile,
       {"file:///x/page.html", "print:?keep#all", "a", "file:///y", "file:///z"}},
      {"remote",
       kSandboxRemote,
       {"file:///x/page.html?q=1#top", "print:?keep#all", "a#b?c", "?x", "#x",
        "file:///y?v", "file:///z#f"}},
      {"localWithNetwork",
       kSandboxLocalWithNetwork,
       {"file:///x/page.html?q=1#top", "print:?keep#all", "a#b?c", "?x", "#x",
        "file:///y?v", "file:///z#f"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new player for each case keeps the requests of the previous case out of the comparison.
    UsePlayer<movietest::ClockPlayer>();
    domain.sandbox_type = c.sandbox;
    Run(6, [](Actions& a) {
      a.GetURL("file:///x/page.html?q=1#top", "_self");
      a.GetURL("print:?keep#all", "");
      a.GetURL("a#b?c", "");
      a.GetURL("?x", "");
      a.GetURL("#x", "");
      a.Push("file:///y?v", "").GetURL2(0);
      a.Push("file:///z#f", "").GetURL2(0);
    });
    EXPECT_EQ(URLs(), c.want);
  }
}

// Bit 0x40 marks the target as a clip. A target that resolves to a level loses the bit, so 0x41
// with "/" arrives as 0x01 and "_level0". A clip keeps it and becomes a slash path: "a.b" with
// 0xC0 gives "/a/b" with 0xC0. An empty or unknown clip target queues nothing, and without the bit
// the window name passes through as written.
TEST_F(URLActionsTest, GetURL2NormalizesClipTargets) {
  struct Case {
    const char* name;
    uint8_t flags;
    const char* window;
    bool in_clip;
    const char* want_target;  // null: nothing queued
    uint32_t want_flags;
  };
  const Case cases[] = {
      {"root slash is level 0", 0x41, "/", false, "_level0", 0x01},
      {"root slash from a clip", 0x41, "/", true, "_level0", 0x01},
      {"a level name", 0x40, "_level3", false, "_level3", 0x00},
      {"a clip by dots", 0xC0, "a.b", false, "/a/b", 0xC0},
      {"a clip relative to the code", 0x40, "b", true, "/a/b", 0x40},
      {"_root names level 0", 0x40, "_root", true, "_level0", 0x00},
      {"no such clip", 0x40, "nowhere", false, nullptr, 0},
      {"empty target", 0x40, "", false, nullptr, 0},
      {"a window", 0x00, "frame", false, "frame", 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Run takes a plain function pointer, so the lambda cannot capture the case. A static local
    // can be used without a capture, and it has to be set before Run.
    static const Case* current;
    current = &c;
    UsePlayer<movietest::ClockPlayer>();
    Run(6, [](Actions& a) { a.Push("movie.swf", current->window).GetURL2(current->flags); },
        c.in_clip);
    const std::vector<QueuedRequest> q = Requests();
    if (!c.want_target) {
      EXPECT_TRUE(q.empty());
      continue;
    }
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].url, "movie.swf");
    EXPECT_EQ(q[0].target, c.want_target);
    EXPECT_EQ(q[0].flags, c.want_flags);
  }
}

// The low two bits of the flags choose the method: 1 appends the variables to the URL, 2 puts them
// in the post body and 0 sends none. A URL that already has a query is joined with "&". The mailto
// case gets no body even with 2, and it is recognized despite its leading space and mixed case.
TEST_F(URLActionsTest, GetURL2SendsTheClipsVariables) {
  struct Case {
    const char* name;
    int version;
    const char* url;
    uint8_t flags;
    const char* want_url;
    const char* want_post;  // null: none
    uint8_t utf8_text;
  };
  const Case cases[] = {
      {"GET in SWF 6, UTF-8 text", 6, "http://a.example/", 0x01, "http://a.example/?v=a+b", nullptr,
       1},
      {"GET in SWF 5", 5, "http://a.example/", 0x01, "http://a.example/?v=a+b", nullptr, 0},
      {"GET after a query", 6, "http://a.example/?x=1", 0x41, "http://a.example/?x=1&v=a+b",
       nullptr, 1},
      {"POST", 6, "http://a.example/in", 0x42, "http://a.example/in", "v=a+b", 1},
      {"no method", 6, "http://a.example/in", 0x40, "http://a.example/in", nullptr, 1},
      {"a mailto POST", 6, " MailTo:someone@a.example", 0x42, " MailTo:someone@a.example",
       nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    static const Case* current;
    current = &c;
    UsePlayer<movietest::ClockPlayer>();
    Run(c.version, [](Actions& a) {
      // The variable is set on the timeline that runs the code, and its space shows the form
      // encoding: "a b" is sent as "a+b".
      a.Push("v", "a b").SetVariable();
      a.Push(current->url, "a").GetURL2(current->flags);
    });
    const std::vector<QueuedRequest> q = Requests();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].url, c.want_url);
    EXPECT_EQ(q[0].post, c.want_post ? c.want_post : "<null>");
    EXPECT_EQ(q[0].host_flag, 1);
    EXPECT_EQ(q[0].utf8_text, c.utf8_text);
  }
}

TEST_F(URLActionsTest, GetVariablesFollowAPathAfterTheHost) {
  struct Case {
    const char* name;
    const char* url;
    bool variables;
    uint8_t sandbox;
    const char* want;
  };
  const Case cases[] = {
      {"bare host", "http://a.example", true, kSandboxRemote, "http://a.example/?v=1"},
      {"host with a path", "http://a.example/x", true, kSandboxRemote, "http://a.example/x?v=1"},
      {"no variables", "http://a.example", false, kSandboxRemote, "http://a.example"},
      {"local file reader sends none", "http://a.example", true, kSandboxLocalWithFile,
       "http://a.example"},
      {"local with network sends them", "http://a.example", true, kSandboxLocalWithNetwork,
       "http://a.example/?v=1"},
      {"no scheme", "a.example", true, kSandboxRemote, "a.example?v=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    static const Case* current;
    current = &c;
    UsePlayer<movietest::ClockPlayer>();
    domain.sandbox_type = c.sandbox;
    Run(6, [](Actions& a) {
      // The flags still ask for GET when no variable is set, so that case covers an empty variable
      // list.
      if (current->variables) a.Push("v", "1").SetVariable();
      a.Push(current->url, "_self").GetURL2(0x01);
    });
    EXPECT_EQ(URLs(), Strings{c.want});
  }
}

TEST_F(URLActionsTest, WithExtendedClientCallsTheTargetClipIsMarkedLoading) {
  struct Case {
    const char* name;
    uint32_t creation_flags;
    Strings want;
  };
  const Case cases[] = {
      {"extended", CorePlayer::kCreateExtendedClient, {"false", "false"}},
      {"plain", 0, {"undefined", "undefined"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UsePlayer<movietest::ClockPlayer>();
    // The flag belongs to the engine's context, so it is set before the movie loads and cleared
    // after the case to keep it from reaching later ones.
    engine->context()->set_creation_flags(c.creation_flags);
    Run(7, [](Actions& a) {
      a.GetURL("one.swf", "a");
      a.Push("two.swf", "a.b").GetURL2(0x40);
      // The traces run in the same action block as the loads, before any request is serviced, so
      // "false" means marked as loading and not yet loaded.
      a.Push("a._movieClipLoaded").GetVariable().Trace();
      a.Push("a.b._movieClipLoaded").GetVariable().Trace();
    });
    EXPECT_EQ(Traces(), c.want);
    engine->context()->set_creation_flags(0);
  }
}

// -1 is the answer for a text that names no level, yet "_level-2" gives -2, so a negative result
// alone does not mean failure. One trailing slash is accepted and a fraction is dropped, so
// "_level1.5" gives 1. The prefix ignores case in SWF 6 but not in SWF 7. 4294967297 is 2^32 + 1
// and must not wrap round to level 1.
TEST_F(URLActionsTest, LevelNumbersOfWholeTexts) {
  struct Case {
    const char* text;
    int version;
    int32_t want;
  };
  const Case cases[] = {
      {"_level3", 7, 3},           {"_vorla12", 7, 12},       {"_level2/", 7, 2},
      {"_level1.5", 7, 1},         {"_level-2", 7, -2},       {"_LEVEL3", 6, 3},
      {"_LEVEL3", 7, -1},          {"_level3x", 7, -1},       {"_level3//", 7, -1},
      {"_level", 7, -1},           {"_level4294967297", 7, -1}, {"level3", 7, -1},
      {"_level1.2.3", 7, -1},      {"", 7, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in SWF " + std::to_string(c.version));
    UsePlayer<movietest::ClockPlayer>();
    Run(c.version, [](Actions&) {});
    EXPECT_EQ(player().LevelNumber(c.text), c.want);
  }
}

// Names resolve from clip a: "b" is its child, ".." is level 0, and "_parent.a" climbs and comes
// back to "/a". Only a level result clears 0x40, turning 0xC0 into 0x80; a failed lookup returns
// null and leaves the flags alone.
TEST_F(URLActionsTest, NormalizeLoadTargetFromAClip) {
  Run(7, [](Actions&) {});
  Timeline* a = ClipA();
  ASSERT_NE(a, nullptr);
  struct Case {
    const char* text;
    const char* want;  // null: nothing
    bool keeps_clip_flag;
  };
  const Case cases[] = {
      {"_level2", "_level2", false}, {"/", "_level0", false}, {"b", "/a/b", true},
      {"..", "_level0", false},      {"_parent.a", "/a", true}, {"nothing", nullptr, true},
      {"", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t flags = 0xC0;
    char* text = player().NormalizeLoadTarget(c.text, a, &flags);
    if (!c.want) {
      EXPECT_EQ(text, nullptr);
    } else {
      ASSERT_NE(text, nullptr);
      EXPECT_STREQ(text, c.want);
    }
    EXPECT_EQ(flags, c.keeps_clip_flag ? 0xC0u : 0x80u);
    // The returned text belongs to the caller and goes back to the player's script allocator.
    if (text) player().ScriptAllocator()->Free(text);
  }
}

}  // namespace
