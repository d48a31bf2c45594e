/*
 * Drives single player events, their queue, the drain loop and a stage size record through small
 * scenarios, using allocators that count live blocks. An event is created from an allocator, may
 * be given contents, and ends in delete, with a live count of zero standing for no leak. The drain
 * tests pair a real queue with a scripted dispatcher, whose return value and rerun mark decide
 * whether the drain goes on, repeats the event or stops for this frame. The dispatcher posts into
 * the same queue that is being drained, so both must share one queue and one allocator.
 */
#include "player/data/player_event.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "player/runtime/text_utils.h"
#include "player/script/as_value.h"
#include "tests/support/test_allocator.h"

namespace {

// Each code is looked up twice, through the static function and through a created event, so the
// two ways cannot drift apart. The navigation bounds 0x8000 and 0x8FFF have names, but 0x8001
// between them gets the fallback.
TEST(PlayerEvent, NamesOfCodes) {
  struct Case {
    uint32_t code;
    const char* name;
  };
  const Case cases[] = {
      {0x8000, "kEventFirstNavigationEvent"},
      {0x8FFF, "kEventLastNavigationEvent"},
      {0xF000, "kEventTimerTick"},
      {0xF001, "kEventURLStreamOpened"},
      {0xF002, "kEventURLStreamCheckFinalURL"},
      {0xF003, "kEventURLStreamWrite"},
      {0xF004, "kEvent<?>"},
      {0xF005, "kEvent<?>"},
      {0xF006, "kEventURLStreamClosed"},
      {0xF007, "kEventURLStreamDestroyed"},
      {0xF008, "kEventSocketConnected"},
      {0xF009, "kEventSocketReceived"},
      {0xF00A, "kEventSocketClosed"},
      {0xF00B, "kEventXMLParseRequest"},
      {0xF00C, "kEventGotoFrame"},
      {0xF00D, "kEventPlay"},
      {0xF00E, "kEventSharedObjectOnStatus"},
      {0xF00F, "kEventVideoObjectOnStatus"},
      {0xF010, "kEventOnStageResize"},
      {0xF011, "kExtendedEvent"},
      {0xF012, "kMMI1Event"},
      {0xF013, "kEventFileManagerProgress"},
      {0xF014, "kEventFileManagerDownloadComplete"},
      {0xF015, "kEventFileManagerCancelComplete"},
      {0xF016, "kEventDataRequestComplete"},
      {0xF017, "kEventDataRequestNotify"},
      {0xF018, "kEvent<?>"},
      {8, "kEvent<?>"},  // input codes name themselves through their own objects
      {0, "kEvent<?>"},
      {0x8001, "kEvent<?>"},
  };
  TestAllocator alloc;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_STREQ(PlayerEvent::NameOfCode(c.code), c.name);
    PlayerEvent* e = PlayerEvent::Create(&alloc, c.code, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->GetName(), c.name);
    delete e;
  }
  EXPECT_EQ(alloc.live, 0);
}

TEST(PlayerEvent, InputCodes) {
  const uint32_t input[] = {8, 16, 32, 64, 128, 0x8000, 0x10000, 0x20000, 0x80000, 0x100000};
  for (uint32_t c : input) EXPECT_TRUE(IsInputEventCode(c)) << c;
  // 0xF003 contains the bit 0x8000, which is itself an input code, so a plain mask test would
  // wrongly accept it. 0x40000 is a gap between the accepted 0x20000 and 0x80000.
  const uint32_t other[] = {0, 1, 4, 256, 0x4000, 0x40000, 0x200000, 0xF003, 0x8FFF};
  for (uint32_t c : other) EXPECT_FALSE(IsInputEventCode(c)) << c;
}

TEST(PlayerEvent, CreateFillsCodeAndSubjectOnly) {
  TestAllocator alloc;  // fills fresh blocks with 0xA5
  PlayerEvent* e = PlayerEvent::Create(&alloc, kEventGotoFrame, 17);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code, 0xF00Cu);
  EXPECT_EQ(e->subject, 17u);
  // Fresh memory is not zero here, so a zero in this or a later field shows that Create wrote it.
  EXPECT_EQ(e->value, 0);
  EXPECT_EQ(e->extra, 0);
  EXPECT_EQ(e->payload, nullptr);
  EXPECT_EQ(e->taken, 0u);
  EXPECT_EQ(e->rerun, 0u);
  EXPECT_EQ(e->next, nullptr);
  EXPECT_EQ(e->payload_allocator, nullptr);
  delete e;
  EXPECT_EQ(alloc.live, 0);

  // A failed allocation and a null allocator must both come back as a null event, not as a crash.
  alloc.fail_next = true;
  EXPECT_EQ(PlayerEvent::Create(&alloc, kEventPlay, 0), nullptr);
  EXPECT_EQ(PlayerEvent::Create(nullptr, kEventPlay, 0), nullptr);
}

// Separate allocators for the event and its text show which one each block went back to.
TEST(PlayerEvent, DestructorFreesPayloadOnlyWithItsAllocator) {
  TestAllocator alloc;
  TestAllocator data;
  PlayerEvent* owned = PlayerEvent::Create(&alloc, kEventSocketReceived, 0);
  owned->payload = StrDupAlloc(&data, "hello");
  owned->payload_allocator = &data;
  delete owned;
  EXPECT_EQ(data.live, 0);

  // Create left payload_allocator null, which tells the destructor to leave the payload alone.
  // Freeing this one would hand static storage to an allocator.
  PlayerEvent* borrowed = PlayerEvent::Create(&alloc, kEventURLStreamWrite, 0);
  static uint8_t chunk[4];
  borrowed->payload = chunk;  // the engine's own write events never own their data
  delete borrowed;
  EXPECT_EQ(alloc.live, 0);
}

// What ReleaseContents does depends on the code: it frees a text in payload, frees a text held in
// subject, or merely forgets a borrowed pointer. The shared live count at the end catches a text
// that was dropped without being freed.
TEST(PlayerEvent, ReleaseContentsByCode) {
  TestAllocator alloc;
  {
    PlayerEvent* e = PlayerEvent::Create(&alloc, kEventURLStreamCheckFinalURL, 3);
    e->payload = StrDupAlloc(&alloc, "http://example.invalid/final");
    e->ReleaseContents(&alloc);
    EXPECT_EQ(e->payload, nullptr);
    delete e;
  }
  {
    PlayerEvent* e = PlayerEvent::Create(&alloc, kEventSocketReceived, 3);
    e->payload = StrDupAlloc(&alloc, "<msg/>");
    e->ReleaseContents(&alloc);
    delete e;
  }
  {
    PlayerEvent* e = PlayerEvent::Create(&alloc, kMMI1Event, 0);
    // For this code the text pointer travels as an integer in subject, so releasing payload alone
    // would leak it. Subject must be zero afterwards so that no stale pointer stays behind.
    e->subject = reinterpret_cast<uintptr_t>(StrDupAlloc(&alloc, "mmi text"));
    e->ReleaseContents(&alloc);
    EXPECT_EQ(e->subject, 0u);
    delete e;
  }
  {
    static uint8_t chunk[16];
    PlayerEvent* e = PlayerEvent::Create(&alloc, kEventURLStreamWrite, 3);
    // The chunk is static, so the pointer must be cleared without a free.
    e->payload = chunk;
    e->value = 16;
    e->ReleaseContents(&alloc);
    EXPECT_EQ(e->payload, nullptr);
    delete e;
  }
  EXPECT_EQ(alloc.live, 0);
}

// A text whose allocator the event names is freed with the event, once.
TEST(PlayerEvent, ReleasedTextWithItsOwnAllocatorGoesWithTheEvent) {
  for (uint32_t code : {kEventURLStreamCheckFinalURL, kEventSocketReceived}) {
    SCOPED_TRACE(code);
    TestAllocator alloc;
    TestAllocator data;
    PlayerEvent* e = PlayerEvent::Create(&alloc, code, 3);
    e->payload = StrDupAlloc(&data, "text");
    e->payload_allocator = &data;
    e->ReleaseContents(&alloc);
    // With payload_allocator set, ReleaseContents leaves the text to the destructor. If both freed
    // it, the block would be released twice.
    EXPECT_EQ(data.live, 1);
    delete e;
    EXPECT_EQ(data.live, 0);
    EXPECT_EQ(alloc.live, 0);
  }
}

TEST(PlayerEvent, DiscardedExtendedEventReleasesItsArguments) {
  TestAllocator alloc;
  PlayerEvent* e = PlayerEvent::Create(&alloc, kExtendedEvent, 0);
  AsValue* args = static_cast<AsValue*>(AllocatorNewArray(3 * sizeof(AsValue), &alloc, 3));
  ASSERT_NE(args, nullptr);
  // The new array holds filler bytes, so every slot becomes a valid value before a setter runs on
  // it.
  for (int i = 0; i < 3; ++i) args[i] = AsValue::Undefined();
  // Three values that own memory: two boxed numbers and a string.
  args[0].SetNumber(&alloc, FixedNumber(-5, 0x8000));
  args[1].SetCString(&alloc, "three arguments", 8, 0);
  args[2].SetNumber(&alloc, FixedNumber(0x7FFFFFFFFF));
  // The event and the array account for two blocks. A count above two proves that the values own
  // memory too, without which the final leak check would say nothing about them.
  ASSERT_GT(alloc.live, 2);
  e->payload = args;
  // extra carries the number of values in payload, which the release needs in order to reach each
  // one.
  e->extra = 3;
  e->ReleaseContents(&alloc);
  EXPECT_EQ(e->payload, nullptr);
  EXPECT_EQ(e->extra, 0);
  delete e;
  EXPECT_EQ(alloc.live, 0);
}

// Follows the next links from the head without taking anything, so a lost or misplaced link shows
// up as a wrong list.
std::vector<uint32_t> Codes(const PlayerEventQueue& q) {
  std::vector<uint32_t> out;
  for (PlayerEvent* e = q.head; e; e = e->next) out.push_back(e->code);
  return out;
}

TEST(PlayerEventQueue, FifoOrderAndTail) {
  TestAllocator alloc;
  PlayerEventQueue q;
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(q.TakeHead(), nullptr);
  q.Append(PlayerEvent::Create(&alloc, 0xF001, 1));
  q.Append(PlayerEvent::Create(&alloc, 0xF003, 1));
  q.Append(PlayerEvent::Create(&alloc, 0xF006, 1));
  EXPECT_EQ(Codes(q), (std::vector<uint32_t>{0xF001, 0xF003, 0xF006}));
  EXPECT_EQ(q.Count(), 3u);
  EXPECT_TRUE(q.Contains(0xF003));
  EXPECT_FALSE(q.Contains(0xF010));
  // TakeHead hands the event over to the caller, who must delete it.
  delete q.TakeHead();
  delete q.TakeHead();
  EXPECT_EQ(q.head, q.tail);
  delete q.TakeHead();
  EXPECT_EQ(q.head, nullptr);
  // Taking the last event must clear the tail as well. Otherwise the next Append would link onto a
  // deleted event and leave the head null.
  EXPECT_EQ(q.tail, nullptr);
  // Appending after the queue ran dry starts at the head again.
  q.Append(PlayerEvent::Create(&alloc, 0xF00C, 2));
  EXPECT_EQ(q.head, q.tail);
  delete q.TakeHead();
  EXPECT_EQ(alloc.live, 0);
}

// A dispatcher driven by a script of what each dispatch does.
class ScriptedDispatcher : public PlayerEventDispatcher {
 public:
  struct Step {
    uint32_t code;
    int result;      // what DispatchEvent returns
    bool mark_rerun; // the handler asks to be run again
    uint32_t post;   // an event posted from inside the handler (0: none)
  };

  ScriptedDispatcher(PlayerEventQueue* q, Allocator* a) : queue(q), alloc(a) {}

  // Records the code, then applies the first step that matches it. A code without a step counts as
  // handled and returns 1.
  int DispatchEvent(PlayerEvent* event) override {
    // The drain must set taken and clear rerun before every dispatch, repeats included. A mark
    // seen afterwards therefore comes from this dispatch.
    EXPECT_EQ(event->taken, 1u);
    EXPECT_EQ(event->rerun, 0u);
    seen.push_back(event->code);
    for (const Step& s : steps) {
      if (s.code != event->code) continue;
      // A negative budget short-circuits and is not counted down. A budget of 3 marks three
      // dispatches, going 3, 2, 1, and leaves the fourth unmarked.
      if (s.mark_rerun && (rerun_budget < 0 || rerun_budget-- > 0)) event->rerun = 1;
      if (s.post) queue->Append(PlayerEvent::Create(alloc, s.post, 0));
      return s.result;
    }
    return 1;
  }

  PlayerEventQueue* queue;
  Allocator* alloc;
  std::vector<Step> steps;
  std::vector<uint32_t> seen;
  int rerun_budget = -1;  // re-run marks left; -1 without end
};

TEST(DrainPlayerEvents, HandlesInOrderAndFreesHandledEvents) {
  TestAllocator alloc;
  PlayerEventQueue q;
  ScriptedDispatcher d(&q, &alloc);
  // A post from inside the drain waits for the loop to reach it.
  d.steps = {{0xF001, 1, false, 0xF00D}};
  q.Append(PlayerEvent::Create(&alloc, 0xF001, 0));
  q.Append(PlayerEvent::Create(&alloc, 0xF003, 0));
  // The drain returns 1 when the queue ran empty and 0 when it stopped with events left.
  EXPECT_EQ(DrainPlayerEvents(&q, &d), 1);
  EXPECT_EQ(d.seen, (std::vector<uint32_t>{0xF001, 0xF003, 0xF00D}));
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(alloc.live, 0);
  // An empty queue drains at once.
  EXPECT_EQ(DrainPlayerEvents(&q, &d), 1);
}

// A dispatch result of 0 suspends the drain. The event stays at the head with taken set, which
// tells the next drain to free it instead of running it again, and later events wait behind it.
TEST(DrainPlayerEvents, SuspendedHandlerIsNotDispatchedTwice) {
  TestAllocator alloc;
  PlayerEventQueue q;
  ScriptedDispatcher d(&q, &alloc);
  d.steps = {{0xF006, 0, false, 0}};
  q.Append(PlayerEvent::Create(&alloc, 0xF006, 0));
  q.Append(PlayerEvent::Create(&alloc, 0xF003, 0));
  EXPECT_EQ(DrainPlayerEvents(&q, &d), 0);
  EXPECT_EQ(d.seen, (std::vector<uint32_t>{0xF006}));
  ASSERT_EQ(q.Count(), 2u);
  EXPECT_EQ(q.head->taken, 1u);
  // Next frame: the taken event is freed, the rest goes on in order.
  EXPECT_EQ(DrainPlayerEvents(&q, &d), 1);
  EXPECT_EQ(d.seen, (std::vector<uint32_t>{0xF006, 0xF003}));
  EXPECT_EQ(alloc.live, 0);
}

// Differs from the plain suspension only by the rerun mark, which outweighs taken: the next drain
// dispatches the event again before freeing it.
TEST(DrainPlayerEvents, SuspendedHandlerMarkedRerunRunsAgainNextFrame) {
  TestAllocator alloc;
  PlayerEventQueue q;
  ScriptedDispatcher d(&q, &alloc);
  d.steps = {{0xF010, 0, true, 0}};
  d.rerun_budget = 1;
  q.Append(PlayerEvent::Create(&alloc, 0xF010, 0));
  EXPECT_EQ(DrainPlayerEvents(&q, &d), 0);
  EXPECT_EQ(q.head->rerun, 1u);
  // The new script lets the second dispatch finish. With the old one the event would suspend
  // again.
  d.steps = {{0xF010, 1, false, 0}};
  EXPECT_EQ(DrainPlayerEvents(&q, &d), 1);
  EXPECT_EQ(d.seen, (std::vector<uint32_t>{0xF010, 0xF010}));
  EXPECT_EQ(alloc.live, 0);
}

TEST(DrainPlayerEvents, RerunIsDispatchedAgainAtOnce) {
  TestAllocator alloc;
  PlayerEventQueue q;
  ScriptedDispatcher d(&q, &alloc);
  d.steps = {{0xF010, 1, true, 0}};
  d.rerun_budget = 3;  // a walk that needs four dispatches
  q.Append(PlayerEvent::Create(&alloc, 0xF010, 0));
  q.Append(PlayerEvent::Create(&alloc, 0xF00C, 0));
  EXPECT_EQ(DrainPlayerEvents(&q, &d), 1);
  // One first dispatch plus three marked repeats gives four, all before the next event gets its
  // turn.
  EXPECT_EQ(d.seen, (std::vector<uint32_t>{0xF010, 0xF010, 0xF010, 0xF010, 0xF00C}));
  EXPECT_EQ(alloc.live, 0);
}

// The budget stays at -1, so the handler asks for a rerun every time and only the drain's own
// limit can end the loop.
TEST(DrainPlayerEvents, RerunsWithoutProgressAreBoundedPerDrain) {
  TestAllocator alloc;
  PlayerEventQueue q;
  ScriptedDispatcher d(&q, &alloc);
  d.steps = {{0xF010, 1, true, 0}};  // never finishes
  q.Append(PlayerEvent::Create(&alloc, 0xF010, 0));
  q.Append(PlayerEvent::Create(&alloc, 0xF00C, 0));
  EXPECT_EQ(DrainPlayerEvents(&q, &d), 0);
  // The limit counts repeats, so the first dispatch comes on top of it.
  EXPECT_EQ(d.seen.size(), static_cast<size_t>(kMaxEventRerunsPerDrain) + 1);
  // The event keeps its place and mark; the next frame dispatches it again.
  ASSERT_EQ(q.Count(), 2u);
  EXPECT_EQ(q.head->code, 0xF010u);
  EXPECT_EQ(q.head->rerun, 1u);
  d.steps = {{0xF010, 1, false, 0}};
  // Clearing the record leaves only the next frame's dispatches to compare.
  d.seen.clear();
  EXPECT_EQ(DrainPlayerEvents(&q, &d), 1);
  EXPECT_EQ(d.seen, (std::vector<uint32_t>{0xF010, 0xF00C}));
  EXPECT_EQ(alloc.live, 0);
}

}  // namespace

namespace {

TEST(StageSizeRecord, OwesAnEventOnChangeFirstSizeOrForce) {
  StageSizeRecord s;
  EXPECT_TRUE(s.Update(320, 240));  // not known yet
  EXPECT_FALSE(s.Update(320, 240));
  // Swapping the sides keeps the area the same, so width and height must be compared one by one.
  // Update also stores the new size, which the next checks read.
  EXPECT_TRUE(s.Update(240, 320));
  EXPECT_EQ(s.width, 240);
  EXPECT_EQ(s.height, 320);
  s.forced = 1;
  EXPECT_TRUE(s.Update(240, 320));
  s.forced = 0;
  StageSizeRecord half;
  half.width = 100;  // one side unknown
  EXPECT_TRUE(half.Update(100, 0));
  // A side of 0 still counts as unknown after Update has stored it, so the same size owes an event
  // again, unlike the repeated 320 by 240 above.
  EXPECT_TRUE(half.Update(100, 0));
}

}  // namespace
