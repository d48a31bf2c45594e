// The MovieClipLoader (112) and LoadVars/XML (301) natives, called by movie
// scripts through the class library of a real player: the requests they
// queue (read from the player's queue before any servicing), their results
// and what they set on their objects; and the header blocks of data sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/core/net/request_headers.h"
#include "tests/core/queued_request_fixture.h"
#include "tests/runtime/memory_doubles.h"

namespace {

using movietest::QueuedLoad;
using movietest::Strings;

class LoaderNativesTest : public movietest::QueuedRequestTest {};

// The for-in loop counts no members, so _listeners is hidden from enumeration, and it is still an
// object after delete, so a script cannot remove it. Called as a plain function instead of with
// new, the class returns undefined.
TEST_F(LoaderNativesTest, ANewLoaderListensToItself) {
  Run(7,
      "var l = new MovieClipLoader();"
      "trace(l._listeners.length); trace(l._listeners[0] == l);"
      "var n = 0; for (k in l) { n = n + 1; } trace(n);"
      "delete l._listeners; trace(typeof l._listeners);"
      "var f = MovieClipLoader; var m = f(); trace(typeof m);");
  EXPECT_EQ(Traces(), (Strings{"1", "true", "0", "object", "undefined"}));
}

TEST_F(LoaderNativesTest, LoadClipTargets) {
  // The eight calls trace their results in order, and a call that answers false queues nothing.
  // Refused are a boolean target, a path that names no clip, a number in place of the URL and a
  // missing target.
  Run(7,
      "var l = new MovieClipLoader();"
      "trace(l.loadClip(\"one.swf\", 3));"
      "trace(l.loadClip(\"two.swf\", a.b));"
      "trace(l.loadClip(\"three.swf\", \"a\"));"
      "trace(l.loadClip(\"four.swf\", \"_level2\"));"
      "trace(l.loadClip(\"five.swf\", true));"
      "trace(l.loadClip(\"six.swf\", \"nowhere\"));"
      "trace(l.loadClip(7, 1));"
      "trace(l.loadClip(\"seven.swf\"));");
  EXPECT_EQ(Traces(),
            (Strings{"true", "true", "true", "true", "false", "false", "false", "false"}));
  const std::vector<QueuedLoad> q = Requests();
  ASSERT_EQ(q.size(), 4u);
  struct Want {
    const char* url;
    const char* target;
    uint32_t flags;
    const char* loader_target;
    int32_t level;
  };
  // A level given as the number 3 becomes the target "_level3" and is kept as a number, with no
  // loader path. The text "_level2" goes through as written, with level 0 and without flag 0x40. A
  // clip is turned into its slash path whether it came as an object (a.b) or as a name ("a").
  const Want want[] = {
      {"one.swf", "_level3", 0x40, "<null>", 3},
      {"two.swf", "/a/b", 0x40, "/a/b", 0},
      {"three.swf", "/a", 0x40, "/a", 0},
      {"four.swf", "_level2", 0x00, "_level2", 0},
  };
  for (size_t i = 0; i < q.size(); ++i) {
    SCOPED_TRACE(want[i].url);
    EXPECT_EQ(q[i].url, want[i].url);
    EXPECT_EQ(q[i].target, want[i].target);
    EXPECT_EQ(q[i].flags, want[i].flags);
    EXPECT_EQ(q[i].loader_target, want[i].loader_target);
    EXPECT_EQ(q[i].loader_level, want[i].level);
    EXPECT_TRUE(q[i].has_caller);
  }
}

TEST_F(LoaderNativesTest, UnloadClipQueuesAnEmptyURL) {
  // Targets resolve as for loadClip: clip a becomes "/a" and the number 2 becomes "_level2". A
  // plain object is no target, so the third call leaves the queue at two.
  Run(7,
      "var l = new MovieClipLoader();"
      "trace(l.unloadClip(a)); trace(l.unloadClip(2)); trace(l.unloadClip({}));");
  EXPECT_EQ(Traces(), (Strings{"true", "true", "false"}));
  const std::vector<QueuedLoad> q = Requests();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].url, "");
  EXPECT_EQ(q[0].target, "/a");
  EXPECT_EQ(q[0].flags, 0x40u);
  EXPECT_EQ(q[1].target, "_level2");
}

TEST_F(LoaderNativesTest, GetProgressOfClipsAndMissingTargets) {
  // Level 0 is loaded whole, so its two counts are equal. A path that names no clip still gives an
  // object, but one without members to enumerate, while a boolean target gives undefined.
  Run(7,
      "var l = new MovieClipLoader();"
      "var p = l.getProgress(a); trace(p.bytesLoaded > 0); trace(p.bytesTotal > 0);"
      "var r = l.getProgress(0); trace(r.bytesLoaded > 0); trace(r.bytesTotal == r.bytesLoaded);"
      "var m = l.getProgress(\"nowhere\"); var n = 0; for (k in m) { n = n + 1; }"
      "trace(typeof m); trace(n);"
      "trace(typeof l.getProgress(true));");
  EXPECT_EQ(Traces(),
            (Strings{"true", "true", "true", "true", "object", "0", "undefined"}));
}

TEST_F(LoaderNativesTest, LoaderMethodsNeedALoader) {
  // Copying the method to a plain object gives it a this that is no loader. It then returns
  // undefined, not the false of a refused target.
  Run(7,
      "var o = {}; o.loadClip = MovieClipLoader.prototype.loadClip;"
      "trace(typeof o.loadClip(\"x.swf\", 1));");
  EXPECT_EQ(Traces(), Strings{"undefined"});
  EXPECT_TRUE(Requests().empty());
}

TEST_F(LoaderNativesTest, LoadMarksItsObjectAndLoadsIntoIt) {
  // load sets loaded to false and _bytesLoaded to 0 at once, before any data comes. The loop
  // counts 1, which is name, so the members that load adds are hidden from enumeration. The last
  // call has no URL: it answers false and adds no second request.
  Run(7,
      "var v = new LoadVars(); v.name = \"v\";"
      "trace(v.load(\"data.txt\"));"
      "trace(v.loaded); trace(v._bytesLoaded); trace(typeof v._bytesTotal);"
      "var n = 0; for (k in v) { n = n + 1; } trace(n);"
      "trace(v.load());");
  EXPECT_EQ(Traces(), (Strings{"true", "false", "0", "undefined", "1", "false"}));
  const std::vector<QueuedLoad> q = Requests();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].url, "data.txt");
  EXPECT_EQ(q[0].flags, 0xC0u);
  EXPECT_EQ(q[0].target, "<null>");
  EXPECT_EQ(q[0].target_object, "v");
  EXPECT_EQ(q[0].post, "<null>");
  EXPECT_EQ(q[0].host_flag, 1);
  EXPECT_EQ(q[0].utf8_text, 1);
}

TEST_F(LoaderNativesTest, SendPostsTheVariables) {
  Run(7,
      "var v = new LoadVars(); v.a = \"x y\"; v.b = 2;"
      "trace(v.send(\"http://h.example/in\"));"
      "trace(v.send(\"http://h.example/in\", \"_blank\"));"
      "trace(v.send(\"http://h.example/in\", null, \"get\"));");
  EXPECT_EQ(Traces(), (Strings{"true", "true", "true"}));
  const std::vector<QueuedLoad> q = Requests();
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[0].url, "http://h.example/in");
  EXPECT_EQ(q[0].flags, 0x42u) << "no window: the target is a clip path";
  EXPECT_EQ(q[0].target, "<null>");
  EXPECT_EQ(q[0].post, "b=2&a=x%20y") << "toString joins the members newest first";
  // b=2 has 3 characters, the & is 1 and a=x%20y is 7, the space having become three, which makes
  // 11.
  EXPECT_EQ(q[0].post_length, 11);
  EXPECT_EQ(q[0].headers, "application/x-www-form-urlencoded");
  EXPECT_EQ(q[0].target_object, "<none>");
  EXPECT_EQ(q[1].flags, 0x02u);
  EXPECT_EQ(q[1].target, "_blank");
  // With GET the variables move into the URL after a question mark, which leaves neither a body
  // nor a header block. The null window counts as none, so flag 0x40 is set as in the first
  // request.
  EXPECT_EQ(q[2].url, "http://h.example/in?b=2&a=x%20y");
  EXPECT_EQ(q[2].flags, 0x41u);
  EXPECT_EQ(q[2].post, "<null>");
  EXPECT_EQ(q[2].headers, "<null>");
}

TEST_F(LoaderNativesTest, SendAndLoadNeedsATargetObject) {
  // A target that is no object, or none at all, makes the call answer false and queue nothing. The
  // accepted call leaves loaded false on t, the object that receives the answer, not on the
  // sender.
  Run(7,
      "var v = new LoadVars(); v.q = 1; var t = new LoadVars(); t.name = \"t\";"
      "trace(v.sendAndLoad(\"http://h.example/ask\", t, \"GET\"));"
      "trace(v.sendAndLoad(\"http://h.example/ask\", 5));"
      "trace(v.sendAndLoad(\"http://h.example/ask\"));"
      "trace(t.loaded);");
  EXPECT_EQ(Traces(), (Strings{"true", "false", "false", "false"}));
  const std::vector<QueuedLoad> q = Requests();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].url, "http://h.example/ask?q=1");
  EXPECT_EQ(q[0].flags, 0xC1u);
  EXPECT_EQ(q[0].target_object, "t");
}

TEST_F(LoaderNativesTest, SWF8ReplacesAQueuedLoadOfTheSameObject) {
  // Both loads name the same object, and the second takes the place of the first while that is
  // still queued.
  Run(8,
      "var v = new LoadVars(); v.name = \"v\";"
      "v.load(\"first.txt\"); v.load(\"second.txt\");");
  const std::vector<QueuedLoad> q = Requests();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].url, "second.txt");
}

TEST_F(LoaderNativesTest, ContentTypeOfTheSend) {
  struct Case {
    const char* name;
    const char* script;
    const char* headers;
  };
  // The expected text is the whole block: the bare content type first, then "Name: value" for a
  // custom header, with a CR and LF between them and none at the end. A content type holding a
  // line break would add a line of its own to the block, so the form type is kept.
  const Case cases[] = {
      {"own type", "v.contentType = \"text/xml\";", "text/xml"},
      {"empty keeps the form type", "v.contentType = \"\";", "application/x-www-form-urlencoded"},
      {"a line break keeps the form type", "v.contentType = \"a\\r\\nX-Evil: 1\";",
       "application/x-www-form-urlencoded"},
      // A custom header goes with it; Content-type names the type.
      {"custom headers pass the header check",
       "v.addRequestHeader(\"X-Mine\", \"1\"); v.addRequestHeader(\"Content-type\", \"a/b\");",
       "a/b\r\nX-Mine: 1"},
      {"a reserved header is refused",
       "v.addRequestHeader(\"Content_Length\", \"9\"); v.addRequestHeader(\"Cookie\", \"c\");",
       "application/x-www-form-urlencoded"},
      {"Referer is dropped, the others go",
       "v.addRequestHeader(\"Referer\", \"http://x.example/\"); v.addRequestHeader(\"X-Mine\", \"1\");",
       "application/x-www-form-urlencoded\r\nX-Mine: 1"},
      {"a repeated name keeps the later value",
       "v.addRequestHeader(\"X-Mine\", \"1\"); v.addRequestHeader(\"X-Mine\", \"2\");",
       "application/x-www-form-urlencoded\r\nX-Mine: 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new player for each case starts with an empty queue, so the one request found belongs to
    // this case.
    UsePlayer<movietest::ClockPlayer>();
    Run(7, std::string("var v = new LoadVars(); v.a = 1;") + c.script +
               "v.send(\"http://h.example/in\", \"w\");");
    const std::vector<QueuedLoad> q = Requests();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].headers, c.headers);
  }
}

// ---- Header blocks ----

TEST(RequestHeaderList, LaterValuesReplaceAndContentTypeWins) {
  TrackingAllocator heap;
  RequestHeaderList list(&heap);
  // Names match without regard to case: the third Put replaces the value 1 with 3, while the block
  // keeps the first spelling, X-One. A Content-Type entry replaces the type given to Build and
  // stands in front without its name.
  ASSERT_TRUE(list.Put("X-One", "1"));
  ASSERT_TRUE(list.Put("X-Two", "2"));
  ASSERT_TRUE(list.Put("x-one", "3"));
  ASSERT_TRUE(list.Put("Content-Type", "text/plain"));
  char* block = list.Build("application/x-www-form-urlencoded");
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "text/plain\r\nX-Two: 2\r\nX-One: 3");
  heap.Free(block);
}

TEST(RequestHeaderList, WithoutMemoryNoBlockIsCutShort) {
  TrackingAllocator heap;
  {
    // The inner scope destroys the list before heap.live is looked at, so its copy of X-One must
    // be freed by then.
    RequestHeaderList list(&heap);
    ASSERT_TRUE(list.Put("X-One", "1"));
    heap.refuse = [](size_t) { return true; };
    EXPECT_FALSE(list.Put("X-Two", "2"));
    EXPECT_EQ(list.Build("text/plain"), nullptr);
    heap.refuse = nullptr;
  }
  EXPECT_TRUE(heap.live.empty()) << "the list frees what it copied";
}

TEST(RequestHeaderList, EmptyListIsTheContentType) {
  TrackingAllocator heap;
  RequestHeaderList list(&heap);
  char* block = list.Build("text/xml");
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "text/xml");
  heap.Free(block);
}

TEST(RequestHeaderList, PlainHeaderTextHasNoControlCharacters) {
  // Bytes from 0x80 up count as plain, as in the last case, although they are negative where char
  // is signed. Tab and 0x7F are refused like the line breaks.
  struct Case {
    const char* text;
    bool plain;
  };
  const Case cases[] = {{"text/xml; charset=utf-8", true}, {"", true},   {"a\r\nb", false},
                        {"a\nb", false},                   {"\t", false}, {"a\x7f", false},
                        {"caf\xc3\xa9", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsPlainHeaderText(c.text), c.plain);
  }
}

}  // namespace
