// Extended events end to end in the engine driver: a movie names an event
// through ExtendedEvents and adds a listener; the host hears the
// registration once, posts the event through its entry point, and the
// listener's onEvent runs with the arguments on the next step. The last
// listener's removal unregisters; a registered listener outlives its last
// script reference.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/input/extended_events.h"
#include "player/data/player_event.h"
#include "player/host/entry_points.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_movie.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::DriverOptions;
using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

// The host's event: texts in its encoding, UTF-16.
int32_t Post(EngineDriver& driver, const std::vector<const char*>& texts) {
  std::vector<std::u16string> units;
  for (const char* t : texts) units.emplace_back(t, t + strlen(t));
  std::vector<EI_Text> records;
  for (const std::u16string& u : units)
    records.push_back(EI_Text{u.c_str(), kTextUTF16, static_cast<uint32_t>(u.size())});
  return EI_PostExtendedEvent(driver.handle(), static_cast<int32_t>(records.size()), records.data());
}

const char kListener[] = R"(
  l = new Object();
  l.onEvent = function(a, b) { trace("event " + a + " " + b); };
  trace(ExtendedEvents.Battery.addListener(l));
  trace(ExtendedEvents.Battery.addListener(l));
  reg = ASnative(2400, 0);
  reg("Battery");
)";

TEST(ExtendedEvents, ARegisteredListenerHearsTheHostsEventWithItsArguments) {
  EngineDriver driver;
  ASSERT_TRUE(driver.Load(swftest::ScriptMovie::Frames({kListener, ""}, 6).Finish()));
  driver.Step();
  EXPECT_EQ(driver.TakeTraces(), (Strings{"true", "true"}));
  EXPECT_EQ(driver.system_host().event_registrations, Strings{"+Battery"}) << "once for two registrations";
  ASSERT_NE(driver.player()->input().GetExtendedEvents(false), nullptr);
  EXPECT_EQ(driver.player()->input().GetExtendedEvents(false)->listener_count(), 1) << "one pair for two adds";

  EXPECT_EQ(Post(driver, {"Battery", "low", "10"}), 1);
  EXPECT_TRUE(driver.TakeTraces().empty()) << "delivered on the next step, not inside the entry";
  driver.Step();
  EXPECT_EQ(driver.TakeTraces(), Strings{"event low 10"});
  EXPECT_EQ(Post(driver, {"Weather", "rain"}), 0) << "a name no movie registered";
  EXPECT_EQ(Post(driver, {"battery", "x"}), 0) << "names compare with case";
  EXPECT_TRUE(driver.host().errors.empty());
}

TEST(ExtendedEvents, TheLastListenerGoneDeletesTheEventAndUnregisters) {
  EngineDriver driver;
  ASSERT_TRUE(driver.Load(
      swftest::ScriptMovie::Frames({kListener, "trace(ExtendedEvents.Battery.removeListener(l));"}, 6).Finish()));
  driver.Step();
  driver.TakeTraces();
  driver.Step();
  EXPECT_EQ(driver.TakeTraces(), Strings{"true"});
  EXPECT_EQ(driver.system_host().event_registrations, (Strings{"+Battery", "-Battery"}));
  EXPECT_EQ(driver.player()->input().GetExtendedEvents(false)->listener_count(), 0);
  EXPECT_EQ(Post(driver, {"Battery", "low"}), 0);
}

TEST(ExtendedEvents, NothingPostsBeforeTheClassReadiedTheDispatcher) {
  EngineDriver driver;
  ASSERT_TRUE(driver.Load(swftest::ScriptMovie::Frames({"x = 1;", ""}, 6).Finish()));
  driver.Step();
  EXPECT_EQ(Post(driver, {"Battery", "low"}), 0);
  EXPECT_TRUE(driver.system_host().event_registrations.empty());
}

TEST(ExtendedEvents, ARegisteredListenerOutlivesItsLastReference) {
  EngineDriver driver;
  ASSERT_TRUE(driver.Load(swftest::ScriptMovie::Frames({R"(
    l = new Object();
    l.onEvent = function(a) { trace("still here " + a); };
    ExtendedEvents.Ping.addListener(l);
  )",
                                                        "delete l;"},
                                                       6)
                              .Finish()));
  driver.Step();
  driver.Step();
  driver.player()->collector().set_demanded(true);
  driver.Step();
  EXPECT_FALSE(driver.player()->collector().in_progress());
  driver.TakeTraces();
  EXPECT_EQ(Post(driver, {"Ping", "1"}), 1);
  driver.Step();
  EXPECT_EQ(driver.TakeTraces(), Strings{"still here 1"});
}

// The labelled-frame notification (no host entry posts it; the queue is
// its only way in): the DoActions of the level-0 frame whose label matches,
// ignoring case, run at once, up to that frame's end; the timeline stays
// where it is, and a label no frame has runs nothing. The first frame can
// be named too, a labelled frame without actions runs none of the next
// frame's, and a last frame the movie ends inside still runs.
TEST(ExtendedEvents, TheLabelledFrameNotificationRunsThatFramesActionsOnly) {
  swftest::Movie movie(6);
  std::string error;
  movie.FrameLabel("Start");
  ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(), "x = ExtendedEvents.Battery; trace(\"one\"); stop();",
                                   &error))
      << error;
  movie.ShowFrame();
  // Labels that name nothing: an empty one, one without its terminator.
  movie.Tag(swftest::kTagFrameLabel, swftest::Bytes());
  movie.Tag(swftest::kTagFrameLabel, swftest::Bytes{'N', 'o', 'E', 'n', 'd'});
  ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(), "trace(\"two\");", &error)) << error;
  movie.ShowFrame();
  movie.FrameLabel("Sing");
  movie.Tag(swftest::kTagDoAction, swftest::Bytes());
  ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(), "trace(\"sung \" + _currentframe);", &error)) << error;
  ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(), "trace(\"again\");", &error)) << error;
  movie.ShowFrame();
  ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(), "trace(\"four\");", &error)) << error;
  movie.ShowFrame();
  movie.FrameLabel("Quiet");
  movie.ShowFrame();
  ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(), "trace(\"six\");", &error)) << error;
  movie.ShowFrame();
  // The last frame, cut off by the end of the movie before its ShowFrame.
  movie.FrameLabel("Tail");
  ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(), "trace(\"tail\");", &error)) << error;
  EngineDriver driver;
  ASSERT_TRUE(driver.Load(movie.Finish()));
  driver.Step();
  EXPECT_EQ(driver.TakeTraces(), Strings{"one"});
  struct Case {
    const char* label;
    Strings traces;
  } cases[] = {
      {"SING", {"sung 1", "again"}},
      {"sing", {"sung 1", "again"}},
      {"Sin", {}},
      {"Singer", {}},
      {"start", {"one"}},
      {"Quiet", {}},
      {"NoEnd", {}},
      {"", {}},
      {"tail", {"tail"}},
  };
  CorePlayer* player = driver.player();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Allocator* heap = player->HeapAllocator();
    const size_t n = strlen(c.label) + 1;
    char* text = static_cast<char*>(heap->Alloc(n));
    ASSERT_NE(text, nullptr);
    memcpy(text, c.label, n);
    PlayerEvent* event = PlayerEvent::Create(heap, kMMI1Event, reinterpret_cast<uintptr_t>(text));
    ASSERT_NE(event, nullptr);
    ASSERT_TRUE(player->PostEvent(event, false));
    driver.Step();
    EXPECT_EQ(driver.TakeTraces(), c.traces);
  }
}

}  // namespace
