// A player whose level-0 movie is built by the SWF builder: the test clock,
// a security context for the movie's scripts (so that its actions queue),
// trace lines read back from the port's log and the display list of the
// movie's own instance as {depth, character id} pairs.
#ifndef TESTS_CORE_MOVIE_PLAYER_FIXTURE_H_
#define TESTS_CORE_MOVIE_PLAYER_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "player/core/core_player.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/script/security_context.h"
#include "tests/core/core_test_env.h"
#include "tests/dorvik/log_capture.h"
#include "tests/support/swf_builder.h"
#include "tests/support/test_clock.h"
#include "tests/support/trace_lines.h"

namespace movietest {

using Strings = std::vector<std::string>;
using Layer = std::pair<int32_t, int>;  // depth, character id
using Layers = std::vector<Layer>;

// A player whose ToggleQuality action moves the clock by 10 ms, so that a
// long script runs into the time limits without real waiting.
class ClockPlayer : public TestPlatformPlayer {
 public:
  explicit ClockPlayer(EngineContext* context) : TestPlatformPlayer(context) {}
  void ChangeQuality(int value) override {
    TestPlatformPlayer::ChangeQuality(value);
    if (clock) clock->Advance(10);
  }
  TestClock* clock = nullptr;
};

class MoviePlayerTest : public LogCapture {
 protected:
  void SetUp() override {
    LogCapture::SetUp();
    DorvikDebug::SetDisplayMask(kDebugScriptTrace);
    clock = std::make_unique<TestClock>(root, 100000);
    security = new SecurityContext(&domain, &domain, 7);
    engine = std::make_unique<EngineEnv>();
    player_ = std::make_unique<ClockPlayer>(engine->context());
    player_->clock = clock.get();
    // As the host's entries set it around their calls, and as a frame
    // begins.
    player_->inFrame = 1;
    player_->frameStartTime = ClockMillis31();
  }
  void TearDown() override {
    player_.reset();
    engine.reset();
    SecurityContext::Release(security);
    security = nullptr;
    clock.reset();
    LogCapture::TearDown();
  }

  ClockPlayer& player() { return *player_; }
  // Replaces the player by one of the test's own class, made over the same
  // engine and set up as SetUp sets up its own.
  template <typename P>
  P* UsePlayer() {
    player_.reset();
    player_ = std::make_unique<P>(engine->context());
    player_->clock = clock.get();
    player_->inFrame = 1;
    player_->frameStartTime = ClockMillis31();
    return static_cast<P*>(player_.get());
  }
  Movie& level0() { return *player_->movies().level_zero(); }

  // The movie's bytes become level 0's data (header parsed, nothing shown).
  void Load(const swftest::Movie& movie) {
    bytes = movie.Finish();
    ASSERT_TRUE(level0().LoadFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()),
                                        Movie::kLoadCopy));
    level0().script_object.SetSecurityContext(security);
  }
  // Loaded and set, as the host's open call leaves a player.
  void Open(const swftest::Movie& movie) {
    Load(movie);
    player().movies().MarkMovieSet();
  }
  uint16_t Step() {
    clock->Advance(100);
    return player().PlayAndUpdate(0, 0);
  }

  // The children of an instance (level 0's own by default), in list order.
  Layers Children(const CharacterInstance* parent = nullptr) {
    if (!parent) parent = level0().own_instance;
    Layers out;
    if (!parent) return out;
    for (const CharacterInstance* c = parent->first_child; c; c = c->next_sibling) {
      out.emplace_back(c->depth, c->character ? static_cast<int>(c->character->id) : -1);
    }
    return out;
  }
  CharacterInstance* ChildAt(int32_t depth, const CharacterInstance* parent = nullptr) {
    if (!parent) parent = level0().own_instance;
    for (CharacterInstance* c = parent ? parent->first_child : nullptr; c; c = c->next_sibling) {
      if (c->depth == depth) return c;
    }
    return nullptr;
  }
  size_t Queued(int queue = ScriptMachine::kMainQueue) {
    return static_cast<size_t>(player().queue(queue)->Count());
  }
  Strings Traces() {
    return swftest::TraceLines(Log());
  }

  TempDeviceRoot root;
  std::unique_ptr<TestClock> clock;
  std::unique_ptr<EngineEnv> engine;
  std::unique_ptr<ClockPlayer> player_;
  SecurityDomain domain{0};
  SecurityContext* security = nullptr;
  swftest::Bytes bytes;
};

// A movie of n frames, each tracing "f<i>" from its DoAction.
inline void TraceEachFrame(swftest::Movie* movie, int frames) {
  for (int i = 0; i < frames; ++i) {
    movie->DoAction().Push("f" + std::to_string(i)).Trace();
    movie->ShowFrame();
  }
}

}  // namespace movietest

#endif  // TESTS_CORE_MOVIE_PLAYER_FIXTURE_H_
