// Input routing through the real player and the host's entry points: the
// navigation mode each event puts the player in, the stages of an event,
// what happens without trackers, and the input context that requests made
// during an event keep. The trackers are doubles that record what reaches
// them and answer the stages a test asks for.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/input/input_event.h"
#include "player/core/input/input_router.h"
#include "player/core/input/key_tracker.h"
#include "player/core/input/mouse_tracker.h"
#include "player/core/net/url_request.h"
#include "player/host/entry_points.h"
#include "player/host/host_input.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

struct TrackerLog {
  Strings lines;
  // The stages the next dispatches answer, in order (-1 once empty).
  std::deque<int32_t> answers;
  int32_t Next() {
    if (answers.empty()) return -1;
    const int32_t next = answers.front();
    answers.pop_front();
    return next;
  }
};

std::string Describe(const char* who, const InputEvent* event) {
  std::string line = std::string(who) + " " + event->GetName() + " " + std::to_string(event->stage());
  if (event->key_record) {
    line += " key " + std::to_string(event->key_record->key) + "/" +
            std::to_string(event->key_record->flags);
    if (event->key_record->text) line += std::string(" ") + event->key_record->text;
  }
  return line;
}

class MouseDouble : public MouseTracker {
 public:
  MouseDouble(InputRouter* router, TrackerLog* log) : MouseTracker(router), log_(log) {}
  void HandleEvent(InputEvent* event) override {
    if (router_->mode() != InputRouter::kModePointer) router_->SetMode(InputRouter::kModePointer);
    log_->lines.push_back(Describe("mouse", event));
    event->SetStage(log_->Next());
  }
  void EnterMode() override { log_->lines.push_back("mouse enter"); }
  void LeaveMode() override { log_->lines.push_back("mouse leave"); }

 private:
  TrackerLog* log_;
};

class KeyDouble : public KeyTracker {
 public:
  KeyDouble(InputRouter* router, TrackerLog* log) : KeyTracker(router), log_(log) {}
  void HandleEvent(Allocator* /*allocator*/, InputEvent* event) override {
    if (router_->mode() != InputRouter::kModeKeys) router_->SetMode(InputRouter::kModeKeys);
    log_->lines.push_back(Describe("key", event));
    // What a request made now would keep as its input context.
    router_->player()->SetInputEventContext(16, event->key_record, event->stage() == 0);
    if (!queue_url.empty()) {
      router_->player()->QueueGetURL(router_->player()->movies().level_zero(), queue_url.c_str(),
                                     "");
      queue_url.clear();
    }
    event->SetStage(log_->Next());
  }
  void EnterMode(int old_mode, int /*flag*/) override {
    log_->lines.push_back("key enter from " + std::to_string(old_mode));
  }
  void LeaveMode() override { log_->lines.push_back("key leave"); }
  std::string queue_url;

 private:
  TrackerLog* log_;
};

class InputRouting : public ::testing::Test {
 protected:
  void SetUp() override {
    swftest::Movie movie(6);
    movie.SetFrameSize(swftest::PixelRect(200, 100));
    movie.ShowFrame();
    movie.ShowFrame();
    driver_ = std::make_unique<EngineDriver>();
    ASSERT_TRUE(driver_->Load(movie.Finish()));
    driver_->Run(1);
    router()->InstallTrackers(new MouseDouble(router(), &log_), keys_ = new KeyDouble(router(), &log_));
  }
  InputRouter* router() { return &driver_->player()->input().router(); }
  int32_t Key(uint16_t id, int32_t type) {
    const EI_KeyRecord record = {nullptr, id};
    return EI_KeyEvent(driver_->handle(), &record, type);
  }
  int32_t Mouse(int32_t x, int32_t y, int32_t type) {
    return EI_MouseEvent(driver_->handle(), x, y, type);
  }
  Strings TakeLog() {
    Strings out;
    out.swap(log_.lines);
    return out;
  }

  std::unique_ptr<EngineDriver> driver_;
  TrackerLog log_;
  KeyDouble* keys_ = nullptr;
};

TEST_F(InputRouting, EachEventPutsThePlayerInItsMode) {
  EXPECT_EQ(InputRouter::kModeNone, router()->mode());
  EXPECT_EQ(1, Mouse(10, 10, kHostMouseMove));
  EXPECT_TRUE(TakeLog().empty()) << "the host entry only posts";
  driver_->Step();
  EXPECT_EQ((Strings{"mouse enter", "mouse kEventMouseMove 0"}), TakeLog());
  EXPECT_EQ(InputRouter::kModePointer, router()->mode());
  // A key in pointer mode leaves the pointer mode (which releases the
  // current object) and enters key mode before it is handled.
  EXPECT_EQ(1, Key(14, kHostKeyDown));
  driver_->Step();
  EXPECT_EQ((Strings{"mouse leave", "key enter from 1", "key kEventKeyDownEvent 0 key 14/17"}),
            TakeLog());
  EXPECT_EQ(InputRouter::kModeKeys, router()->mode());
  // And the next pointer event switches back.
  EXPECT_EQ(1, Mouse(12, 10, kHostMouseDown));
  EXPECT_EQ(1, Mouse(12, 10, kHostMouseUp));
  driver_->Step();
  EXPECT_EQ((Strings{"key leave", "mouse enter", "mouse kEventMouseDown 0", "mouse kEventMouseUp 0"}),
            TakeLog());
}

TEST_F(InputRouting, StagesRunBeforeTheNextEvent) {
  // The key down asks for stages 1 and 2, then ends; the move behind it
  // waits for it.
  log_.answers = {1, 2, -1};
  EXPECT_EQ(1, Key(65, kHostKeyDown));
  EXPECT_EQ(1, Mouse(5, 6, kHostMouseMove));
  EXPECT_EQ(1, Key(66, kHostKeyPress));
  driver_->Step();
  EXPECT_EQ((Strings{"key enter from 0", "key kEventKeyDownEvent 0 key 65/17",
                     "key kEventKeyDownEvent 1 key 65/17", "key kEventKeyDownEvent 2 key 65/17",
                     "key leave", "mouse enter", "mouse kEventMouseMove 0", "mouse leave",
                     // (the entry sends a press that follows no down as both)
                     "key enter from 1", "key kEventKeyDownEvent 0 key 66/17",
                     "key kEventKeyPressEvent 0 key 66/17"}),
            TakeLog());
  // Every event ended (-1) and left the queue.
  driver_->Step();
  EXPECT_TRUE(TakeLog().empty());
}

TEST_F(InputRouting, WithoutTrackersEventsAreDropped) {
  router()->InstallTrackers(nullptr, nullptr);
  EXPECT_EQ(1, Key(65, kHostKeyDown));
  EXPECT_EQ(1, Mouse(5, 6, kHostMouseDown));
  driver_->Step();
  EXPECT_EQ(InputRouter::kModeNone, router()->mode());
  router()->SetMode(InputRouter::kModePointer);
  EXPECT_EQ(InputRouter::kModeNone, router()->mode()) << "no tracker, no mode";
  router()->SetMode(InputRouter::kModeKeys);
  EXPECT_EQ(InputRouter::kModeNone, router()->mode());
  driver_->Step();
  EXPECT_TRUE(driver_->host().errors.empty());
}

TEST_F(InputRouting, KeyRecordsFromTheHost) {
  // A named key is a character (the movie is SWF 6: only "soft1" and
  // "soft2" lose their names); back-tab is tab with shift.
  const uint16_t text[] = {'m', 'e', 'n', 'u', 0};
  const EI_Text name = {text, kTextUTF16, 4};
  const EI_KeyRecord named = {&name, 16};
  EXPECT_EQ(1, EI_KeyEvent(driver_->handle(), &named, kHostKeyDown));
  EXPECT_EQ(1, driver_->player()->HostKeyCode26(kHostKeyDown));
  driver_->Step();
  const Strings lines = TakeLog();
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ("key kEventKeyDownEvent 0 key 16/16 menu", lines[1]) << "named: a character";
  EXPECT_EQ("key kEventKeyDownEvent 0 key 18/19", lines[2]) << "back-tab: tab with shift";
}

TEST_F(InputRouting, RequestsKeepACopyOfTheKeyThatMadeThem) {
  keys_->queue_url = "fscommand:noop";
  EXPECT_EQ(1, Key(65, kHostKeyDown));
  driver_->Step();
  // The request copied the context's key; the request and the context each
  // free their own copy.
  CorePlayer* player = driver_->player();
  const KeyEventData* context = player->input().events().context_key();
  ASSERT_NE(nullptr, context);
  URLRequest request(player->RequestingAsker());
  player->input().CaptureInputContext(&request.input_serial, &request.input_kind,
                                       &request.input_key_event);
  ASSERT_NE(nullptr, request.input_key_event);
  EXPECT_NE(context, request.input_key_event);
  EXPECT_EQ(65, request.input_key_event->key);
  EXPECT_EQ(KeyEventData::kFilled | KeyEventData::kHostKey, request.input_key_event->flags);
  EXPECT_EQ(player->input().events().serial(), request.input_serial);
  EXPECT_EQ(16u, request.input_kind);
  // Captured again, the old copy goes first.
  player->input().CaptureInputContext(&request.input_serial, &request.input_kind,
                                       &request.input_key_event);
  EXPECT_EQ(65, request.input_key_event->key);
  request.Clear(player->ScriptAllocator(), true);
  EXPECT_EQ(nullptr, request.input_key_event);
  // Without a key in the context a request keeps none.
  player->SetInputEventContext(32, nullptr, true);
  player->input().CaptureInputContext(&request.input_serial, &request.input_kind,
                                       &request.input_key_event);
  EXPECT_EQ(nullptr, request.input_key_event);
  EXPECT_EQ(32u, request.input_kind);
}

}  // namespace
