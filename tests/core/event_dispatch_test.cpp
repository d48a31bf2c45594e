// The player's event queue: posting and the rule before the player runs,
// the URL-stream creators and their pending counts, the stage-size check,
// the release of undispatched events, and the drain of each frame.
#include <gtest/gtest.h>

#include <cstring>

#include "player/core/net/load_request.h"
#include "player/core/net/stream_thread.h"
#include "player/script/as_value.h"
#include "player/script/shared_string.h"
#include "tests/core/movie_player_fixture.h"

namespace {

using movietest::MoviePlayerTest;
using movietest::Strings;

// Opens without touching the network. Constructing one puts it in the player's stream list under a
// fresh id, and the tests then set its fields by hand.
class TestRequest : public LoadRequest {
 public:
  explicit TestRequest(CorePlayer* player) : LoadRequest(player) {}
  bool Open() override { return true; }
};

// Answers null as a load request, which is how the list tells a socket from a load when it counts
// active loads.
class TestSocket : public StreamThread {
 public:
  explicit TestSocket(CorePlayer* player) : StreamThread(player) {}
  LoadRequest* AsLoadRequest() override { return nullptr; }
  void* AsSocket() override { return this; }
};

// Adds a second movie next to level zero, so that tests can compare loads aimed at the level with
// loads aimed at some other clip.
class Events : public MoviePlayerTest {
 protected:
  void SetUp() override {
    MoviePlayerTest::SetUp();
    clip = std::make_unique<Movie>(engine->context(), true);
    clip->owner_player = &player();
  }
  void TearDown() override {
    // The clip goes first: destroying a movie lets go of the loads aimed at it, which needs the
    // player and its stream list.
    clip.reset();
    MoviePlayerTest::TearDown();
  }
  // The request belongs to the player's list, which frees it when it is reaped. A test deletes one
  // itself only after taking it off the list.
  TestRequest* Request(Movie* target) {
    TestRequest* r = new TestRequest(&player());
    r->target_movie = target;
    return r;
  }
  // Walks the queue from oldest to newest without taking anything out.
  std::vector<uint32_t> QueuedCodes() {
    std::vector<uint32_t> out;
    for (PlayerEvent* e = player().event_queue().head(); e; e = e->next) out.push_back(e->code);
    return out;
  }
  StreamThreadList* list() { return player().StreamThreads(); }

  std::unique_ptr<Movie> clip;
};

TEST_F(Events, BeforeLevelZeroShowsOnlyItsOwnStreamGetsThrough) {
  TestRequest* level_load = Request(&level0());
  TestRequest* clip_load = Request(clip.get());
  const uint8_t chunk[4] = {1, 2, 3, 4};
  ASSERT_EQ(player().rootMovieLoaded, 0);
  // With rootMovieLoaded at 0 only the stream that loads level zero may post; the clip's data is
  // refused and the caller is told so by the false.
  EXPECT_FALSE(player().PostURLStreamWrite(clip_load, chunk, 4, 1));
  EXPECT_TRUE(player().PostURLStreamWrite(level_load, chunk, 4, 1));
  EXPECT_EQ(QueuedCodes(), (std::vector<uint32_t>{kEventURLStreamWrite}));
  const PlayerEvent* e = player().event_queue().head();
  EXPECT_EQ(e->subject, level_load->id);
  EXPECT_EQ(e->value, 4);
  EXPECT_EQ(e->extra, 1);
  // The event holds the caller's pointer, not a copy, so the bytes have to stay valid until the
  // event is handled or discarded.
  EXPECT_EQ(e->payload, chunk);
  EXPECT_TRUE(player().frame_report().pending_work() & kWorkEvents);
  // Unforced events of the player itself wait for the first frame too.
  player().PostGotoFrame(2);
  EXPECT_EQ(player().event_queue().Count(), 1u);
  player().rootMovieLoaded = 1;
  EXPECT_TRUE(player().PostURLStreamWrite(clip_load, chunk, 4, 1));
  EXPECT_EQ(player().event_queue().Count(), 2u);
  // Nothing is posted for a stopping player.
  player().SetStopping(1);
  EXPECT_FALSE(player().PostURLStreamWrite(clip_load, chunk, 4, 1));
  // The open notice follows the same rule as a write and returns 0 once the player is stopping.
  EXPECT_EQ(player().OnURLStreamOpened(clip_load), 0);
  EXPECT_EQ(player().event_queue().Count(), 2u);
}

// Each closed or destroyed event in the queue raises its request's pending count, and handling or
// discarding it lowers the count again. A request is kept alive while the count is above 0, so an
// imbalance would either leak it or free it too early.
TEST_F(Events, PendingCountsStayBalancedAndNeverGoBelowZero) {
  TestRequest* request = Request(clip.get());
  // Discarded at once before the player runs: the count comes back.
  player().PostURLStreamClosed(request);
  EXPECT_EQ(player().event_queue().Count(), 0u);
  EXPECT_EQ(request->pending_events, 0);
  player().rootMovieLoaded = 1;
  player().PostURLStreamClosed(request);
  EXPECT_TRUE(player().PostURLStreamDestroyed(request));
  EXPECT_EQ(request->pending_events, 2);
  EXPECT_EQ(QueuedCodes(), (std::vector<uint32_t>{kEventURLStreamClosed, kEventURLStreamDestroyed}));
  // A closed request is hidden from the ordinary lookup, yet discarding its events must still find
  // it to lower the count.
  request->closed = 1;
  player().DiscardFirstEvent();
  player().DiscardFirstEvent();
  EXPECT_EQ(request->pending_events, 0);
  EXPECT_TRUE(player().event_queue().empty());
  // A stray event of the same id finds the count at 0 and leaves it there.
  PlayerEvent* stray = PlayerEvent::Create(player().HeapAllocator(), kEventURLStreamClosed,
                                           request->id);
  ASSERT_NE(stray, nullptr);
  player().DiscardEvent(stray);
  EXPECT_EQ(request->pending_events, 0);
  // Closed, idle and unreferenced: reaped.
  list()->ReapClosed();
  EXPECT_EQ(list()->head(), nullptr);
}

TEST_F(Events, ImageLoadsCloseWithTheirOwnCode) {
  player().rootMovieLoaded = 1;
  TestRequest* request = Request(clip.get());
  // The content type of the target movie decides which close code is posted; the request itself is
  // the same as in the other tests.
  clip->content_type = kContentClipData;
  player().PostURLStreamClosed(request);
  EXPECT_EQ(QueuedCodes(), (std::vector<uint32_t>{kEventURLStreamImageClosed}));
  // A request no longer listed posts nothing.
  TestRequest* gone = Request(clip.get());
  // Off the list, the request is unknown to the player, and from here the test owns it and deletes
  // it below.
  list()->Remove(gone);
  player().PostURLStreamClosed(gone);
  EXPECT_FALSE(player().PostURLStreamDestroyed(gone));
  EXPECT_EQ(player().event_queue().Count(), 1u);
  delete gone;
}

TEST_F(Events, TheFinalUrlOfADataLoadIsQueuedAndOfAClipLoadCheckedAtOnce) {
  player().rootMovieLoaded = 1;
  TestRequest* data_load = Request(clip.get());
  // This flag makes it a data load, whose final address is checked later through the queue. A clip
  // load has no flag and gets its accepted mark within the call.
  data_load->flags = kRequestIntoObject;
  EXPECT_EQ(player().OnURLStreamFinalURL(data_load, "http://a.example/x.txt"), 1);
  ASSERT_EQ(QueuedCodes(), (std::vector<uint32_t>{kEventURLStreamCheckFinalURL}));
  EXPECT_STREQ(static_cast<const char*>(player().event_queue().head()->payload),
               "http://a.example/x.txt");
  TestRequest* clip_load = Request(clip.get());
  EXPECT_EQ(player().OnURLStreamFinalURL(clip_load, "http://a.example/y.swf"), 1);
  EXPECT_EQ(clip_load->accepted, 1);
  EXPECT_EQ(player().event_queue().Count(), 1u);
  // Finished requests and requests without a target are not asked.
  clip_load->finished = 1;
  EXPECT_EQ(player().OnURLStreamFinalURL(clip_load, "http://a.example/z.swf"), 0);
  // The queued copy goes with the event.
  player().DiscardFirstEvent();
}

// The stage size is kept in pixels while the frame rectangle is in twips, 20 to the pixel: 6400 by
// 4800 gives 320 by 240, and 8000 gives a width of 400. The second change finds a resize event
// already waiting and adds no other.
TEST_F(Events, TwoStageSizeChangesQueueOneResizeEvent) {
  player().rootMovieLoaded = 1;
  level0().frame_rect = IntRect{0, 6400, 0, 4800};
  player().CheckStageResize(false, 0);
  EXPECT_EQ(player().event_queue().stage_size().width, 320);
  EXPECT_EQ(player().event_queue().stage_size().height, 240);
  level0().frame_rect = IntRect{0, 8000, 0, 4800};
  player().CheckStageResize(false, 0);
  EXPECT_EQ(player().event_queue().stage_size().width, 400);
  EXPECT_EQ(QueuedCodes(), (std::vector<uint32_t>{kEventOnStageResize}));
  // The same size again posts nothing, unless a resize is forced.
  player().DiscardFirstEvent();
  player().CheckStageResize(false, 0);
  EXPECT_TRUE(player().event_queue().empty());
  player().event_queue().ForceStageResize();
  // With true the size is only measured. The forced mark survives, and the next call with false
  // posts the event and clears it.
  player().CheckStageResize(true, 0);
  EXPECT_TRUE(player().event_queue().empty()) << "no post asked";
  EXPECT_EQ(player().event_queue().stage_size().forced, 1);
  player().CheckStageResize(false, 0);
  EXPECT_EQ(player().event_queue().Count(), 1u);
  EXPECT_EQ(player().event_queue().stage_size().forced, 0);
  // Without scaling the stage is the display rectangle.
  player().render_view().set_scale_and_align(3);
  player().CheckStageResize(true, 0);
  // The frame rectangle is 8000 wide at this point, so 6400 shows that it is no longer what the
  // stage is measured by.
  EXPECT_EQ(player().event_queue().stage_size().width, 6400);
  EXPECT_EQ(player().event_queue().stage_size().height, 4800);
}

// An extended event owns its argument array: extra gives the number of values and payload the
// array. Discarding has to release each value and then free the array.
TEST_F(Events, DiscardingAnExtendedEventReleasesItsArguments) {
  Allocator* values = player().ScriptAllocator();
  const uint16_t count = 3;
  // Taken from the player's heap allocator, as the event itself is, because the discard gives it
  // back.
  AsValue* args = static_cast<AsValue*>(
      AllocatorNewArray(count * sizeof(AsValue), player().HeapAllocator(), count));
  ASSERT_NE(args, nullptr);
  SharedString* text = SharedString::NewBytes(values, "held", 4, true, 0);
  ASSERT_NE(text, nullptr);
  for (uint16_t i = 0; i < count; ++i) {
    // One reference for each argument besides the test's own, so the count goes 1 to 4 here and
    // must be back at 1 afterwards.
    text->AddRef();
    // A value is a single word, the pointer with the type tag in its low bits.
    args[i].word = reinterpret_cast<uintptr_t>(text) | AsValue::kTagString;
  }
  PlayerEvent* event = PlayerEvent::Create(player().HeapAllocator(), kExtendedEvent, 0);
  ASSERT_NE(event, nullptr);
  event->extra = count;
  event->payload = args;
  player().DiscardEvent(event);
  EXPECT_EQ(text->refs(), 1) << "each argument gave its reference back";
  text->Release();
}

// With no events waiting, the drain still has a collection to advance. As long as that is
// unfinished and the frame is over its time, it returns 0 and leaves the work mark up so that it
// is called again.
TEST_F(Events, AnEmptyQueueStillRunsTheCollectionStep) {
  player().rootMovieLoaded = 1;
  player().frame_report().MarkWork(kWorkEvents);
  player().frame_over_time = true;
  player().collector().set_phase(2);  // a collection in progress
  EXPECT_EQ(player().ProcessEvents(0), 0);
  player().frame_over_time = false;
  EXPECT_TRUE(player().frame_report().pending_work() & kWorkEvents);
  player().collector().set_phase(0);
  EXPECT_EQ(player().ProcessEvents(0), 1);
  EXPECT_FALSE(player().frame_report().pending_work() & kWorkEvents);
  // Starts at a value the call is not expected to give, so the check proves that the status was
  // written.
  uint16_t status = 99;
  EXPECT_EQ(player().ServiceEvents(&status), 1);
  EXPECT_EQ(status, EI_FrameBufferNotUpdated);
}

// Three events are queued: a destroyed notice, a write and one for an unknown id. Only the first
// counts as pending, and one drain has to empty the queue without stumbling over the last.
TEST_F(Events, HandledStreamEventsGiveBackTheirCounts) {
  player().rootMovieLoaded = 1;
  TestRequest* request = Request(clip.get());
  player().PostURLStreamDestroyed(request);
  const uint8_t data[2] = {0, 0};
  player().PostURLStreamWrite(request, data, 2, 0);
  // An event for an id nobody holds is dropped.
  PlayerEvent* orphan = PlayerEvent::Create(player().HeapAllocator(), kEventURLStreamWrite, 999);
  player().PostEvent(orphan, false);
  EXPECT_EQ(request->pending_events, 1);
  EXPECT_EQ(player().ProcessEvents(0), 1);
  EXPECT_TRUE(player().event_queue().empty());
  EXPECT_EQ(request->pending_events, 0);
}

TEST_F(Events, NothingIsDispatchedWhileAScriptIsSuspended) {
  player().rootMovieLoaded = 1;
  // A frame left on the script stack is what the drain takes for a suspended script.
  ScriptFrame* frame = player().PushQueueFrame(player().queue(ScriptMachine::kMainQueue));
  ASSERT_NE(frame, nullptr);
  player().PostGotoFrame(1);
  // Returns 1 although nothing was handled; the event stays queued with its taken mark at 0, ready
  // for a later frame.
  EXPECT_EQ(player().ProcessEvents(0), 1);
  EXPECT_EQ(player().event_queue().Count(), 1u);
  EXPECT_EQ(player().event_queue().head()->taken, 0u);
  player().frames()->PopFrame();
}

// An event whose handler leaves a script suspended is not handled a second
// time: the next frame frees it.
TEST_F(Events, AnEventWhoseHandlerLeftAScriptRunningIsFreedNextFrame) {
  swftest::Movie movie(6);
  movie.ShowFrame();
  // Frame 1: a script of 1100 rounds of 10 ms, then a jump to frame 3.
  swftest::Actions& slow = movie.DoAction();
  // Register 1 counts the rounds. The loop runs while it is below 1100, about 11 seconds on the
  // test clock, which is more than one drain is allowed.
  slow.Push(0).StoreRegister(1).Pop();
  swftest::Label top = slow.Here();
  slow.ToggleQuality();
  slow.Push(swftest::Reg{1}).Increment().StoreRegister(1).Pop();
  slow.Push(swftest::Reg{1}, 1100).Less2().If(top);
  slow.Push(swftest::Reg{1}).Trace();
  slow.GotoFrame(3);
  movie.ShowFrame().ShowFrame().ShowFrame();
  Load(movie);
  level0().ShowFirstFrame();
  ASSERT_EQ(player().rootMovieLoaded, 1);
  // The time limit is measured from here, so it has to be set just before each drain or the time
  // already spent would count too.
  player().frameStartTime = ClockMillis31();

  player().PostGotoFrame(1);
  EXPECT_EQ(player().ProcessEvents(0), 0);
  EXPECT_EQ(player().scriptSuspended, 1);
  ASSERT_EQ(player().event_queue().Count(), 1u);
  // The event was started but could not be freed while its script was suspended. The taken mark is
  // what keeps the next drain from running its handler again.
  EXPECT_EQ(player().event_queue().head()->taken, 1u);

  // The next frame: the script finishes, then the drain meets the event.
  player().frameStartTime = ClockMillis31();
  EXPECT_EQ(player().RunActionQueue(1, 0), 1);
  // The script's own jump decides the frame. Handling the goto to frame 1 a second time would undo
  // it.
  EXPECT_EQ(level0().current_frame, 3);
  EXPECT_EQ(player().ProcessEvents(0), 1);
  EXPECT_TRUE(player().event_queue().empty());
  EXPECT_EQ(level0().current_frame, 3) << "the goto was not handled again";
  EXPECT_EQ(Traces(), (Strings{"1100"}));
}

TEST_F(Events, TheDispatchTraceLineNamesTheEvent) {
  DorvikDebug::SetDisplayMask(kDebugScriptTrace | kDebugRealTime);
  player().rootMovieLoaded = 1;
  player().PostGotoFrame(0);
  const PlayerEvent* event = player().event_queue().head();
  // Written down before the drain, which frees the event whose address the log line names.
  const std::string address = Hex(event);
  player().ProcessEvents(0);
  const std::string log = Log();
  EXPECT_NE(log.find("player/core/splayer:"), std::string::npos) << log;
  EXPECT_NE(log.find("DBG no action context pevent=" + address + " [param=f00c:0:0]"),
            std::string::npos)
      << log;
}

// ---- The URL-stream list ----

TEST_F(Events, StreamIdsSkipThoseInUseWhenTheyWrap) {
  TestRequest* a = Request(nullptr);
  TestRequest* b = Request(nullptr);
  TestRequest* c = Request(nullptr);
  EXPECT_EQ(a->id, 1u);
  EXPECT_EQ(b->id, 2u);
  EXPECT_EQ(c->id, 3u);
  // The next id wraps round past 65535 and then has to step over 1, 2 and 3, which are still held,
  // so it ends at 4.
  list()->set_last_id(65535);
  TestRequest* d = Request(nullptr);
  EXPECT_EQ(d->id, 4u);
}

TEST_F(Events, ClosedObjectsAreNotFoundAsLiveAndSocketsAreNoLoads) {
  TestRequest* request = Request(nullptr);
  // Copied out because the request is freed before the last lookup by id.
  const uint32_t id = request->id;
  TestSocket* socket = new TestSocket(&player());
  EXPECT_EQ(list()->CountActiveLoads(), 1);
  EXPECT_EQ(list()->Find(request->id), request);
  request->closed = 1;
  EXPECT_EQ(list()->Find(request->id), nullptr);
  EXPECT_EQ(list()->FindClosed(request->id), request);
  EXPECT_EQ(list()->CountActiveLoads(), 0);
  // One pending event keeps a closed object; without it, it is reaped.
  request->pending_events = 1;
  list()->ReapClosed();
  EXPECT_EQ(list()->FindClosed(request->id), request);
  request->LowerPendingEvents();
  // The second call finds the count at 0 and leaves it there.
  request->LowerPendingEvents();
  EXPECT_EQ(request->pending_events, 0);
  list()->ReapClosed();
  EXPECT_EQ(list()->FindClosed(id), nullptr);
  // The open socket is not touched by the reaping and is now first in the list.
  EXPECT_EQ(list()->head(), socket);
}

// Finishing is done once: it marks the request finished and closed and sends the cancel. Only for
// level zero, while its movie is being replaced, does it also report an error, and a second call
// adds nothing.
TEST_F(Events, FinishingALevelZeroLoadWhileItLoadsReportsTheUnloadedMovie) {
  TestRequest* request = Request(&level0());
  player().net().load_queue().set_load_state(kLoadReplacing);
  request->Finish();
  EXPECT_EQ(request->finished, 1);
  EXPECT_EQ(request->closed, 1);
  EXPECT_EQ(request->cancel_sent, 1);
  EXPECT_EQ(player().errors, (std::vector<int>{EI_RootMovieUnloadedError}));
  request->Finish();
  EXPECT_EQ(player().errors.size(), 1u);
  // Loads of other targets are finished when the levels are replaced.
  TestRequest* other = Request(clip.get());
  list()->FinishLoads();
  EXPECT_EQ(other->finished, 1);
}

TEST_F(Events, AMovieThatIsResetLetsItsLoadsGo) {
  TestRequest* into_clip = Request(clip.get());
  TestRequest* into_level = Request(&level0());
  // Only loads aimed at this movie are finished, and their target pointer is cleared so that no
  // late data can reach it.
  clip->Reset();
  EXPECT_EQ(into_clip->finished, 1);
  EXPECT_EQ(into_clip->target_movie, nullptr);
  EXPECT_EQ(into_level->finished, 0);
  // Destroying a movie does the same.
  clip.reset();
  level0().Reset();
  EXPECT_EQ(into_level->finished, 1);
  // No replacement was under way, so ending level zero's load is not an error here.
  EXPECT_TRUE(player().errors.empty());
}

}  // namespace
