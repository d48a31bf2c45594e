// The security context and version a loaded movie takes from its first
// bytes, in the real player. The test's player stands in for the security
// manager: it makes a context of a domain of the sandbox asked for.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "player/core/net/load_request.h"
#include "player/core/movies/movie.h"
#include "player/data/player_event.h"
#include "tests/core/latin1_converter.h"
#include "tests/core/movie_player_fixture.h"
#include "tests/support/scripted_url_request.h"

namespace {

// A host whose code page has 0xE9 for 'é', and a stand-in security manager.
class SandboxPlayer : public movietest::ClockPlayer {
 public:
  explicit SandboxPlayer(EngineContext* context) : ClockPlayer(context) {}
  ~SandboxPlayer() override {
    // Gives up the reference this player kept for each context it made; one still held elsewhere
    // lives on.
    for (auto& c : made) SecurityContext::Release(c.first);
  }
  // Records the question, then returns a new context on each call, even for a sandbox asked for
  // before. Contexts of one sandbox share a domain, which lives inside this player, so none of
  // them may be used after the player is gone.
  SecurityContext* ContextForMovieURL(const char* url, int sandbox, int domain_mode) override {
    asked.push_back({url ? url : "", sandbox, domain_mode});
    // The mask keeps the index within the four domains; the sandbox type itself is stored
    // unmasked.
    SecurityDomain* domain = &domains[sandbox & 3];
    domain->sandbox_type = static_cast<uint8_t>(sandbox);
    auto* context = new SecurityContext(domain, domain, 9);
    made[context] = sandbox;
    // Two owners hold the context from here on: made, until the destructor, and whoever asked for
    // it.
    context->AddRef();  // the caller's
    return context;
  }
  char* ConvertUTF8ToCodePage(Allocator* allocator, const char* text) override {
    return latin1.ConvertUTF8ToCodePage(allocator, text);
  }
  char* ConvertCodePageToUTF8(Allocator* allocator, const char* text) override {
    return latin1.ConvertCodePageToUTF8(allocator, text);
  }

  struct Ask {
    std::string url;
    int sandbox;
    int domain_mode;
  };
  // One entry for each call of ContextForMovieURL, in order. Tests clear it before the step they
  // check, so that its size tells how often that step asked.
  std::vector<Ask> asked;
  Latin1Converter latin1;
  std::map<SecurityContext*, int> made;
  SecurityDomain domains[4] = {};
};

class MovieSecurity : public movietest::MoviePlayerTest {
 protected:
  void SetUp() override {
    MoviePlayerTest::SetUp();
    // Needs the engine and clock made by the base SetUp, and must precede Open, since replacing
    // the player also discards its level 0.
    sandbox = UsePlayer<SandboxPlayer>();
    swftest::Movie movie(8);
    movie.ShowFrame();
    Open(movie);
    Step();
    // Level 0 asked for its own context.
    sandbox->asked.clear();
    // The movie under test is a second one beside level 0, never loaded from bytes: its fields are
    // set by hand. Its URL holds 'é' as the two UTF-8 bytes C3 A9, so a conversion to the code
    // page can be seen.
    movie_ = std::make_unique<Movie>(engine->context(), true);
    movie_->owner_player = &player();
    movie_->url.SetFromText("file:///movies/caf\xC3\xA9.swf", nullptr, false);
    // A known starting context: tests compare Context() with it to tell whether a new one was
    // assigned.
    movie_->script_object.SetSecurityContext(security);
    movie_->swf_version = 8;
  }
  void TearDown() override {
    // The request still points at the movie, so the link is cut before the movie is destroyed. The
    // movie in turn goes before the player, whose domains its context may refer to.
    if (request) request->target_movie = nullptr;
    movie_.reset();
    MoviePlayerTest::TearDown();
  }
  // The movie is the target of a load asked for by a context of the domain.
  void LoadedBy(SecurityDomain* requester_domain) {
    request = new ScriptedURLRequest(&player());
    auto* c = static_cast<RequestContext*>(player().ScriptAllocator()->Alloc(sizeof(RequestContext)));
    c->context = new SecurityContext(requester_domain, requester_domain, 8);
    c->mode = 2;
    ASSERT_TRUE(request->Set("file:///movies/b.swf", nullptr, 0, nullptr, nullptr, nullptr, 0, c,
                             {0, 0, nullptr}));
    // The link runs both ways: the request points at the movie, and the movie keeps the request's
    // id in 16 bits.
    request->target_movie = movie_.get();
    movie_->load_request_id = static_cast<uint16_t>(request->id);
  }
  SecurityContext* Context() { return movie_->script_object.security_context(); }

  SandboxPlayer* sandbox = nullptr;
  std::unique_ptr<Movie> movie_;
  ScriptedURLRequest* request = nullptr;
  // Requesters of the local-with-network sandbox.
  SecurityDomain plain{0, kSandboxLocalWithNetwork};
  // Differs from plain only in its first value, 1 instead of 0, and that alone turns the refusal
  // of a local-with-files movie into acceptance.
  SecurityDomain privileged{1, kSandboxLocalWithNetwork};
};

TEST_F(MovieSecurity, ALocalMovieOfTheOtherLocalSandboxIsRefused) {
  struct Case {
    const char* what;
    SecurityDomain* requester;
    int use_network;
    bool refused;
  };
  const Case cases[] = {
      {"local with files under local with network", &plain, 0, true},
      {"both local with network", &plain, 1, false},
      {"a privileged requester", &privileged, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh player for each row, so that an event queued by a refused load can't show up in the
    // next. The requester domains belong to the fixture object and keep their addresses through
    // this.
    TearDown();
    SetUp();
    LoadedBy(c.requester);
    movie_->AssignSecurityContext(c.use_network);
    // The context is asked for even when the load is then refused; a refusal shows only in what
    // follows.
    ASSERT_EQ(sandbox->asked.size(), 1u);
    EXPECT_EQ(sandbox->asked[0].sandbox, c.use_network ? kSandboxLocalWithNetwork
                                                       : kSandboxLocalWithFile);
    EXPECT_EQ(sandbox->asked[0].domain_mode, 2);
    EXPECT_EQ(Context() == security, c.refused) << "the old context stays when refused";
    EXPECT_EQ(request->destroyed_notified != 0, c.refused);
    EXPECT_EQ(player().IsEventQueued(kEventURLStreamDestroyed), c.refused);
    if (!c.refused) {
      EXPECT_EQ(Context()->swf_version(), 8);
    }
  }
}

TEST_F(MovieSecurity, SandboxAndDomainModeFollowTheLocationAndVersion) {
  struct Case {
    int32_t location_kind;
    int use_network;
    int32_t version;
    int sandbox;
    int domain_mode;
  };
  const Case cases[] = {
      {2, 0, 7, kSandboxLocalWithFile, 2},
      {2, 1, 6, kSandboxLocalWithNetwork, 1},
      {0, 0, 9, kSandboxLocalTrusted, 2},
      {3, 1, 5, kSandboxLocalTrusted, 1},
  };
  // Location kind 2 takes its sandbox from use_network, while kinds 0 and 3 are trusted whatever
  // it says. The domain mode follows the version alone: 5 and 6 give 1, 7 and 9 give 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.location_kind << " " << c.version);
    sandbox->asked.clear();
    movie_->location_kind = c.location_kind;
    movie_->swf_version = c.version;
    movie_->AssignSecurityContext(c.use_network);
    ASSERT_EQ(sandbox->asked.size(), 1u);
    EXPECT_EQ(sandbox->asked[0].sandbox, c.sandbox);
    EXPECT_EQ(sandbox->asked[0].domain_mode, c.domain_mode);
    // Still UTF-8 in the version 5 row too, because ApplyVersion, which converts the texts, hasn't
    // run here.
    EXPECT_EQ(sandbox->asked[0].url, "file:///movies/caf\xC3\xA9.swf");
    EXPECT_EQ(Context()->swf_version(), c.version);
  }
}

TEST_F(MovieSecurity, PlayerMoviesGetNoNewContext) {
  struct Case {
    int32_t depth;
    uint32_t flags;
  };
  // Each row has a single reason to count as the player's own: one of two special depths, or the
  // kMovieInternal flag at an ordinary depth.
  for (const Case& c : {Case{15999, 0}, Case{3, kMovieInternal}, Case{0x7EFFFFFD, 0}}) {
    SCOPED_TRACE(c.depth);
    movie_->depth = c.depth;
    movie_->movie_flags |= c.flags;
    // The context was made with version 7 and the movie set up with 8, so a 6 found at the end can
    // only come from these calls.
    movie_->swf_version = 6;
    movie_->AssignSecurityContext(1);
    EXPECT_TRUE(sandbox->asked.empty());
    EXPECT_EQ(Context(), security);
    // Cleared so that the last row is decided by its depth alone.
    movie_->movie_flags &= ~c.flags;
  }
  // The player's own movies tell their context their version.
  EXPECT_EQ(security->swf_version(), 6);
}

TEST_F(MovieSecurity, DataImageAndSoundLoadsMarkTheirContext) {
  for (int32_t type : {kContentSwf, kContentClipData, kContentSound, kContentSoundAccepted,
                       kContentMp3Stream}) {
    SCOPED_TRACE(type);
    movie_->content_type = type;
    // Each call brings a new context, so a mark set for one content type doesn't carry over to the
    // next.
    movie_->AssignSecurityContext(0);
    EXPECT_EQ((Context()->flags() & SecurityContext::kServesNonSwf) != 0, type != kContentSwf);
  }
}

TEST_F(MovieSecurity, ASwf5MovieFirstSeenAsVersion9ConvertsItsURLOnce) {
  movie_->swf_version = 0;
  // Byte 3 of the header is the version. With swf_version 0 the movie counts as version 9 until
  // ApplyVersion reads this 5, and that step down turns C3 A9 into the single byte E9.
  movie_->header[3] = 5;
  movie_->ApplyVersion();
  EXPECT_EQ(movie_->swf_version, 5);
  EXPECT_STREQ(movie_->url.full_text().c_str(), "file:///movies/caf\xE9.swf");
  EXPECT_TRUE(movie_->url.converted());
  // A second crossing finds the texts converted.
  movie_->swf_version = 0;
  movie_->ApplyVersion();
  EXPECT_STREQ(movie_->url.full_text().c_str(), "file:///movies/caf\xE9.swf");
}

TEST_F(MovieSecurity, DataLoadsKeepTheirURLTexts) {
  AsValue target = AsValue::Undefined();
  target.SetInt(player().ScriptAllocator(), 1);
  // A data_target that is no longer undefined makes this a data load. The version steps are those
  // that convert the URL in the test before, so only the target can account for the texts staying
  // as they were.
  movie_->data_target.Copy(player().ScriptAllocator(), &target);
  movie_->swf_version = 0;
  movie_->header[3] = 5;
  movie_->ApplyVersion();
  EXPECT_FALSE(movie_->url.converted());
  movie_->data_target.Release(player().ScriptAllocator());
}

}  // namespace

namespace {

// The query of a movie's URL sets its root's variables when its version is
// known.
TEST_F(MovieSecurity, TheQueryOfTheURLSetsVariablesOnTheRoot) {
  movie_->url.SetFromText("http://a.example/m.swf?a=1&b=two%20words", nullptr, false);
  // The variables are set during ApplyVersion, not by SetFromText. The query splits at '&' and
  // '=', and %20 becomes a space.
  movie_->swf_version = 0;
  movie_->header[3] = 8;
  movie_->ApplyVersion();
  for (const auto& pair : {std::pair<const char*, const char*>{"a", "1"}, {"b", "two words"}}) {
    AsValue* value = movie_->script_object.GetPropertyValue(pair.first);
    ASSERT_NE(value, nullptr) << pair.first;
    // The string belongs to the caller and goes back to the script allocator.
    char* text = player().ValueToString(value);
    EXPECT_STREQ(text, pair.second);
    player().ScriptAllocator()->Free(text);
  }
}

}  // namespace
