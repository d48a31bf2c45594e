// Load requests driven through their real notifications by a scripted host
// stream: MovieClipLoader events on failure and on open, the response
// status, attachments, the final URL a clip gets, onHttpStatus, and the
// completion of object loads (text by SWF version, failures, a policy answer
// that is still pending).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "player/core/net/load_request.h"
#include "player/core/net/security_request.h"
#include "player/core/net/stream_thread.h"
#include "player/core/net/url_request.h"
#include "player/runtime/text_utils.h"
#include "player/script/as_object.h"
#include "player/script/security_context.h"
#include "tests/core/movie_player_fixture.h"
#include "tests/support/scripted_url_request.h"
#include "tests/support/swf_actions.h"

namespace {

using movietest::Strings;
using swftest::Actions;

// A host whose code page has 0xE9 for 'é'.
class Latin1Player : public movietest::ClockPlayer {
 public:
  explicit Latin1Player(EngineContext* context) : ClockPlayer(context) {}
  // Gives the conversion a result that a test can see: the byte 0xE9 comes back as C3 A9, and text
  // without it comes back unchanged. Detach takes the text out of the local buffer, so it outlives
  // this call.
  char* ConvertCodePageToUTF8(Allocator* allocator, const char* text) override {
    StringBuffer out(allocator, text, 5);
    out.ReplaceAll("\xE9", "\xC3\xA9");
    return out.Detach(nullptr);
  }
};

// A test calls Play, makes a request with ClipLoad or ObjectLoad, sends it notifications as a
// stream would, and reads the outcome as trace lines. Events broadcast at once are read with
// Traces(); the end of a load is read through Dispatch(), which processes the queued events first.
class Loads : public movietest::MoviePlayerTest {
 protected:
  void SetUp() override {
    MoviePlayerTest::SetUp();
    UsePlayer<Latin1Player>();
  }
  void TearDown() override {
    // Requests still listed go with the player; the movies they fed first.
    if (player().StreamThreads()) {
      // The test owns target, but requests in the player's list may still point at it. Their
      // pointers are cleared first, then target is destroyed, then the base class takes the player
      // down. In another order a request would keep a pointer to a dead movie, or target would
      // outlive its player.
      for (StreamThread* t = player().StreamThreads()->head(); t; t = t->next) {
        if (LoadRequest* r = t->AsLoadRequest()) {
          if (r->target_movie == target.get()) r->target_movie = nullptr;
        }
      }
    }
    target.reset();
    MoviePlayerTest::TearDown();
  }
  // Level 0 of the version defines: "mcl", a loader whose broadcastMessage
  // traces "event:arg2:arg3"; "data", an object whose onData traces "data "
  // and its text and whose onHttpStatus traces "status " and the status.
  void Play(int version) {
    swftest::Movie movie(version);
    Actions& a = movie.DoAction();
    // The parameter t is taken but not traced, so a line shows the event and the two arguments
    // after t. Arguments that are not passed are traced as undefined, as in
    // "onLoadStart:undefined:undefined".
    a.DefineFunction("bm", {"e", "t", "a", "b"}, [](Actions& b) {
      b.Push("e").GetVariable().Push(":").Add2().Push("a").GetVariable().Add2().Push(":")
          .Add2().Push("b").GetVariable().Add2().Trace();
    });
    a.DefineFunction("od", {"t"}, [](Actions& b) {
      b.Push("data ").Push("t").GetVariable().Add2().Trace();
    });
    a.DefineFunction("hs", {"s"}, [](Actions& b) {
      b.Push("status ").Push("s").GetVariable().Add2().Trace();
    });
    // The variable name is pushed first and waits at the bottom for SetVariable. Above it
    // InitObject takes a count and that many name and value pairs, 1 here and 2 for "data"; the
    // count must follow any change in the pairs.
    a.Push("mcl", "broadcastMessage").Push("bm").GetVariable().Push(1).InitObject().SetVariable();
    a.Push("data", "onData").Push("od").GetVariable().Push("onHttpStatus").Push("hs")
        .GetVariable().Push(2).InitObject().SetVariable();
    movie.ShowFrame();
    movie.ShowFrame();
    Open(movie);
    // This step runs the first frame's actions, which create the two objects that Object() looks
    // up. Reading Traces() afterwards drops what was traced so far, so a test sees only lines from
    // its own requests.
    Step();
    Traces();
    target = std::make_unique<Movie>(engine->context(), true);
    target->owner_player = &player();
  }
  AsObject* Object(const char* name) {
    const AsValue* v = level0().script_object.GetPropertyValue(name);
    return v ? v->GetObject() : nullptr;
  }
  // A request into the clip "clip" (the test's target movie) with a
  // MovieClipLoader registration.
  ScriptedURLRequest* ClipLoad(const char* url) {
    auto* r = new ScriptedURLRequest(&player());
    Allocator* a = player().ScriptAllocator();
    ClipLoaderRecord* loader = ClipLoaderRecord::Create(a, Object("mcl"), "clip", -1);
    AsValue path = AsValue::Undefined();
    path.SetCString(a, "clip", 7, 1);
    EXPECT_TRUE(r->Set(url, nullptr, 0, "clip", loader, &path, 0, nullptr, {0, 0, nullptr}));
    path.Release(a);
    // Set by hand because level 0 has no clip named "clip" to be found by the path.
    r->target_movie = target.get();
    return r;
  }
  // A data load into the object "data".
  ScriptedURLRequest* ObjectLoad(const char* url, RequestContext* context = nullptr) {
    auto* r = new ScriptedURLRequest(&player());
    AsValue object = AsValue::Undefined();
    // The object travels in the argument that holds the clip path in ClipLoad; kRequestIntoObject
    // marks it as the object to load into.
    object.SetObject(player().ScriptAllocator(), Object("data"));
    EXPECT_TRUE(r->Set(url, nullptr, 0, nullptr, nullptr, &object, kRequestIntoObject, context,
                       {0, 0, nullptr}));
    object.Release(player().ScriptAllocator());
    return r;
  }
  RequestContext* Context(int32_t mode) {
    auto* c = static_cast<RequestContext*>(player().ScriptAllocator()->Alloc(sizeof(RequestContext)));
    security->AddRef();
    c->context = security;
    c->mode = mode;
    return c;
  }
  Strings Dispatch() {
    player().ProcessEvents(0);
    return Traces();
  }

  std::unique_ptr<Movie> target;
};

TEST_F(Loads, ClipLoaderErrorsSayWhetherTheLoadHadStarted) {
  Play(7);
  ScriptedURLRequest* before_data = ClipLoad("http://a.example/m.swf");
  // Failing before Opened means that no status came, so the error is URLNotFound with 0. After
  // Opened(200) the same SendFailure gives LoadNeverCompleted and carries the 200.
  before_data->SendFailure();
  EXPECT_EQ(Dispatch(), (Strings{"onLoadError:URLNotFound:0"}));
  EXPECT_EQ(before_data->closed, 1);

  ScriptedURLRequest* started = ClipLoad("http://a.example/m.swf");
  EXPECT_EQ(started->Opened(200), 1);
  EXPECT_EQ(Traces(), (Strings{"onLoadStart:undefined:undefined", "onLoadProgress:0:0"}));
  started->SendFailure();
  EXPECT_EQ(Dispatch(), (Strings{"onLoadError:LoadNeverCompleted:200"}));
}

TEST_F(Loads, OnlyASuccessfulStatusAtOpenStartsTheClipLoader) {
  Play(7);
  struct Case {
    uint32_t status;
    bool starts;
  };
  // 299 still starts the loader and 300 does not. Status 0, where no HTTP status is known, counts
  // as success. Opened returns 1 in all four cases: a bad status holds back the start event, not
  // the request.
  for (const Case& c : {Case{404, false}, Case{0, true}, Case{299, true}, Case{300, false}}) {
    SCOPED_TRACE(c.status);
    ScriptedURLRequest* r = ClipLoad("http://a.example/m.swf");
    EXPECT_EQ(r->Opened(c.status), 1);
    const Strings traces = Traces();
    EXPECT_EQ(!traces.empty() && traces[0] == "onLoadStart:undefined:undefined", c.starts);
    EXPECT_EQ(r->clip_loader->started, c.starts ? 1 : 0);
    r->Finish();
  }
}

TEST_F(Loads, AnAttachmentMovieFailsWithStatusMinus6) {
  Play(7);
  // Long enough for its first bytes to be recognised as a movie.
  swftest::Movie loaded(7);
  loaded.DoAction().Push("a loaded movie").Trace();
  loaded.ShowFrame();
  const swftest::Bytes bytes = loaded.Finish();
  ScriptedURLRequest* r = ClipLoad("http://a.example/m.swf");
  r->request_context = Context(1);
  ASSERT_EQ(r->Opened(200), 1);
  // The value is in capitals, so the match has to ignore case. The header marks the request but
  // does not stop the stream: the data is still accepted, and the status of -6 is read after the
  // close.
  ASSERT_TRUE(r->SendHeaders({{"content-disposition", "ATTACHMENT; filename=m.swf"}},
                             static_cast<int32_t>(bytes.size())));
  EXPECT_EQ(r->SendFinalURL("http://a.example/m.swf"), 1);
  EXPECT_TRUE(r->flags & kRequestAttachment);
  ASSERT_TRUE(r->SendData(std::string(bytes.begin(), bytes.end())));
  r->SendClose();
  Dispatch();
  EXPECT_EQ(target->load_status, -6);
  // The load fails alone: nothing ends the player.
  EXPECT_EQ(player().errors, std::vector<int>{});
}

TEST_F(Loads, TheClipGetsTheFinalUrlWithTheAskedQueryAndWithoutArchiveParts) {
  Play(7);
  struct Case {
    const char* asked;
    const char* final_url;
    const char* clip_url;
  };
  // The query asked for wins over that of the final URL: y=2 is dropped and x=1 put on, also where
  // the final URL has no query. In an mhtml: URL the part from the '!' on is cut; without a '!' it
  // stays as it is.
  const Case cases[] = {
      {"http://a.example/m.swf?x=1", "http://b.example/other.swf?y=2",
       "http://b.example/other.swf?x=1"},
      {"http://a.example/m.swf?x=1", "http://b.example/other.swf", "http://b.example/other.swf?x=1"},
      {"http://a.example/m.swf", "mhtml:http://a.example/p.mht!part.swf",
       "mhtml:http://a.example/p.mht"},
      {"http://a.example/m.swf", "mhtml:http://a.example/p.mht", "mhtml:http://a.example/p.mht"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.final_url);
    ScriptedURLRequest* r = ClipLoad(c.asked);
    r->AttachTarget();
    EXPECT_STREQ(target->requested_url.full_text().c_str(), c.asked);
    EXPECT_EQ(r->CheckFinalURL(c.final_url), 1);
    EXPECT_EQ(r->accepted, 1);
    EXPECT_STREQ(target->url.full_text().c_str(), c.clip_url);
    r->Finish();
  }
}

TEST_F(Loads, ALoadThatEndsInALocalFileNeedsALocalTrustedOrPrivilegedRequester) {
  Play(7);
  struct Case {
    uint8_t sandbox;
    uint8_t privileged;
    const char* final_url;
    int accepted;
  };
  // A final file: URL is accepted for a local-trusted or a privileged requester and refused for
  // the other three sandboxes. The last case shows that the rule is about file: URLs, since the
  // same unprivileged remote requester may end at another host.
  const Case cases[] = {
      {kSandboxLocalTrusted, 0, "file:///m.swf", 1},
      {kSandboxRemote, 0, "file:///m.swf", 0},
      {kSandboxLocalWithFile, 0, "file:///m.swf", 0},
      {kSandboxLocalWithNetwork, 0, "file:///m.swf", 0},
      {kSandboxRemote, 1, "file:///m.swf", 1},
      {kSandboxRemote, 0, "http://b.example/m.swf", 1},
  };
  for (const Case& c : cases) {
    for (int32_t mode : {1, 2}) {
      SCOPED_TRACE(std::to_string(c.sandbox) + " " + std::to_string(c.privileged) + " " +
                   c.final_url + " mode " + std::to_string(mode));
      domain.sandbox_type = c.sandbox;
      domain.privileged = c.privileged;
      ScriptedURLRequest* r = ClipLoad("http://a.example/m.swf");
      r->request_context = Context(mode);
      r->AttachTarget();
      EXPECT_EQ(r->CheckFinalURL(c.final_url), c.accepted);
      EXPECT_EQ(r->accepted, c.accepted);
      r->Finish();
    }
  }
}

TEST_F(Loads, VariablesInTheCodePageKeepTheEscapesThatWouldSplitAPair) {
  Play(7);
  Allocator* a = player().ScriptAllocator();
  // "%E9" is a code-page byte; "%26", "%3D" and "%25" would split or
  // re-escape a pair, so they wait for the pair's own decoding.
  char* text = player().net().DecodeLoadedVariables(a, "a=caf%E9+%26b%3D&c=%25&d=%zz1");
  ASSERT_NE(text, nullptr);
  // %E9 is decoded and converted to C3 A9, while %26, %3D, %25 and the plus sign stay for the
  // second pass. %zz1 loses "%z" and keeps "z1".
  EXPECT_STREQ(text, "a=caf\xC3\xA9+%26b%3D&c=%25&d=z1") << "a bad escape drops two bytes";
  AsObject* data = Object("data");
  // The second pass splits at & and = before it decodes, so %26b%3D ends up inside the value of a
  // as "&b=". Had the first pass decoded it, a would be cut short and a variable b made.
  player().DecodeURLVariables(data, text, 7, false, false);
  a->Free(text);
  const struct {
    const char* name;
    const char* value;
  } pairs[] = {{"a", "caf\xC3\xA9 &b="}, {"c", "%"}, {"d", "z1"}};
  for (const auto& pair : pairs) {
    SCOPED_TRACE(pair.name);
    const AsValue* v = data->GetPropertyValue(pair.name);
    ASSERT_NE(v, nullptr);
    char* got = player().ValueToString(v);
    EXPECT_STREQ(got, pair.value);
    a->Free(got);
  }
}

TEST_F(Loads, OnHttpStatusOnlyFromSwf8AndNotForFiles) {
  struct Case {
    int version;
    const char* url;
    Strings traces;
  };
  const Case cases[] = {
      {8, "http://a.example/d.xml", {"status 404", "data a=1"}},
      {7, "http://a.example/d.xml", {"data a=1"}},
      {8, "file:///d.xml", {"data a=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " " + c.url);
    Play(c.version);
    Object("data")->set_kind(AsObject::kKindXml);
    ScriptedURLRequest* r = ObjectLoad(c.url);
    // An error status does not stop an object load: the text still reaches onData, after
    // onHttpStatus where that is called.
    ASSERT_EQ(r->Opened(404), 1);
    ASSERT_NE(r->target_movie, nullptr) << "a carrier movie holds the object";
    ASSERT_TRUE(r->SendHeaders({}, 0));
    ASSERT_TRUE(r->SendData("a=1"));
    r->SendClose();
    EXPECT_EQ(Dispatch(), c.traces);
    // gtest sets a fixture up once per test, so each case renews it by hand to give the next one a
    // fresh player. The loop ends with SetUp so that gtest's own TearDown finds a live fixture.
    TearDown();
    SetUp();
  }
}

TEST_F(Loads, ObjectTextIsRawCodePageBeforeSwf6AndConvertedFrom6) {
  for (int version : {5, 6}) {
    SCOPED_TRACE(version);
    Play(version);
    ScriptedURLRequest* r = ObjectLoad("http://a.example/d.txt");
    ASSERT_EQ(r->Opened(200), 1);
    ASSERT_TRUE(r->SendHeaders({}, 0));
    // UTF-8 with its byte-order mark: old movies get the bytes as they
    // came, newer ones the text.
    ASSERT_TRUE(r->SendData("\xEF\xBB\xBF" "caf\xC3\xA9"));
    r->SendClose();
    // The literal is split after \xBF because a hex escape takes in every hex digit that follows,
    // and c, a and f are hex digits. Version 5 gets all eight bytes; version 6 gets the text
    // without the three of the mark.
    EXPECT_EQ(Dispatch(), (Strings{version < 6 ? "data \xEF\xBB\xBF" "caf\xC3\xA9"
                                               : "data caf\xC3\xA9"}));
    TearDown();
    SetUp();
  }
}

TEST_F(Loads, AFailedObjectLoadCallsOnDataWithUndefined) {
  Play(7);
  ScriptedURLRequest* r = ObjectLoad("http://a.example/d.txt");
  ASSERT_EQ(r->Opened(200), 1);
  r->SendFailure();
  EXPECT_EQ(Dispatch(), (Strings{"data undefined"}));
}

TEST_F(Loads, ASuccessWaitsForAPendingPolicyAnswer) {
  for (bool allowed : {true, false}) {
    SCOPED_TRACE(allowed ? "allowed" : "denied");
    Play(7);
    ScriptedURLRequest* r = ObjectLoad("http://b.example/d.txt");
    ASSERT_EQ(r->Opened(200), 1);
    Movie* carrier = r->target_movie;
    ASSERT_NE(carrier, nullptr);
    // The policy question is out: the success is held.
    carrier->NoteFinalLocation();
    SecurityRequest* check = SecurityRequest::Create(&player(), security, nullptr,
                                                     "http://b.example/d.txt", nullptr, 1);
    ASSERT_NE(check, nullptr);
    // The check is tied to the load by its carrier's reference record and by the request id. It
    // holds a count on the record, so the record can still be read after the carrier has gone,
    // until Destroy.
    check->movie_ref = carrier->GetMovieReference();
    ++check->movie_ref->count;
    check->request_id = r->id;
    ASSERT_TRUE(r->SendHeaders({}, 0));
    ASSERT_TRUE(r->SendData("text"));
    r->SendClose();
    EXPECT_TRUE(Dispatch().empty());
    EXPECT_TRUE(carrier->TestMovieFlag(kMovieCompletionDeferred));
    // The answer completes the held load at once, so the trace is read without Dispatch. A denial
    // gives onData undefined although the text had arrived. The carrier is destroyed here and must
    // not be read afterwards.
    LoadRequest::OnPolicyDecided(check, allowed);
    EXPECT_EQ(Traces(), (Strings{allowed ? "data text" : "data undefined"}));
    EXPECT_EQ(check->movie_ref->movie, nullptr) << "the carrier went";
    SecurityRequest::Destroy(check);
    TearDown();
    SetUp();
  }
}

TEST_F(Loads, TargetsAttachByFlagsInTheirOrder) {
  Play(7);
  struct Case {
    uint32_t flags;
    bool carrier;     // a carrier movie holding the object
    bool policy;      // marked as a policy-file load
    bool library;     // an import level of the import list
  };
  // The flags are tried in the order object, policy file, import level. The first case sets all
  // three and gets only a carrier; the second sets the last two and gets only the policy mark.
  const Case cases[] = {
      {kRequestIntoObject | kRequestPolicyFile | kRequestImportLevel, true, false, false},
      {kRequestPolicyFile | kRequestImportLevel, false, true, false},
      {kRequestImportLevel, false, false, true},
      // Levels are made by later parts: no target yet.
      {0, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    auto* r = new ScriptedURLRequest(&player());
    AsValue object = AsValue::Undefined();
    object.SetObject(player().ScriptAllocator(), Object("data"));
    ASSERT_TRUE(r->Set("http://a.example/x", nullptr, 0, nullptr, nullptr, &object, c.flags,
                       nullptr, {0, 0, nullptr}));
    object.Release(player().ScriptAllocator());
    r->AttachTarget();
    Movie* movie = r->target_movie;
    ASSERT_EQ(movie != nullptr, c.carrier || c.policy || c.library);
    Movie* library = c.library ? player().level_list().import_movies() : nullptr;
    EXPECT_EQ(library, c.library ? movie : nullptr);
    if (movie) {
      EXPECT_EQ(movie->data_target.GetObject() == Object("data"), c.carrier);
      EXPECT_EQ(movie->TestMovieFlag(kMoviePolicyFileLoad), c.policy);
      EXPECT_STREQ(movie->url.full_text().c_str(), "http://a.example/x");
      EXPECT_EQ(movie->load_request_id, r->id);
    }
    // Finishing the request destroys its carrier; a library stays listed
    // until the levels are released (here by the test).
    r->Finish();
    EXPECT_EQ(r->target_movie, library);
    if (library) {
      EXPECT_TRUE(library->TestMovieFlag(kMovieImportLibrary));
      // The request and the import list both point at the library, so both are moved off it before
      // Delete. The new head is its next_movie, which has to be read while the library still
      // exists.
      r->target_movie = nullptr;
      player().level_list().set_import_movies(library->next_movie);
      Movie::Delete(library);
    }
  }
}

// A load that no movie asked for (a policy file, an import library) runs
// under the context of its own URL until its data tells more: a remote
// context of that URL, of SWF 5, never level 0's.
TEST_F(Loads, ALoadWithoutARequesterTakesTheContextOfItsOwnURL) {
  // Level 0 is of SWF 8 so that the version 5 expected of the new context cannot have come from
  // it.
  Play(8);
  SecurityContext* level_context = level0().script_object.security_context();
  const uint32_t cases[] = {kRequestPolicyFile | kRequestImportLevel, kRequestImportLevel};
  for (uint32_t flags : cases) {
    SCOPED_TRACE(flags);
    auto* r = new ScriptedURLRequest(&player());
    AsValue object = AsValue::Undefined();
    object.SetObject(player().ScriptAllocator(), Object("data"));
    ASSERT_TRUE(r->Set("http://b.example/lib.swf", nullptr, 0, nullptr, nullptr, &object, flags,
                       nullptr, {0, 0, nullptr}));
    object.Release(player().ScriptAllocator());
    r->AttachTarget();
    Movie* movie = r->target_movie;
    ASSERT_NE(movie, nullptr);
    SecurityContext* context = movie->script_object.security_context();
    ASSERT_NE(context, nullptr);
    EXPECT_NE(context, level_context);
    EXPECT_STREQ(context->url(), "http://b.example/lib.swf");
    EXPECT_EQ(context->GetSandboxType(), kSandboxRemote);
    EXPECT_EQ(context->swf_version(), 5);
    EXPECT_FALSE(context->IsStrict()) << "the domains of old movies until the header is read";
    // The policy-file flag wins over the import flag, so that movie goes with Finish(); only an
    // import library is left for the test to unlink and delete.
    Movie* library = (flags & kRequestPolicyFile) ? nullptr : movie;
    r->Finish();
    if (library) {
      r->target_movie = nullptr;
      player().level_list().set_import_movies(library->next_movie);
      Movie::Delete(library);
    }
  }
}

}  // namespace
