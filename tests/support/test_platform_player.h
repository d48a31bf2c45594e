// The platform player of the player core's own tests: a CorePlayer over an
// engine context without a host, which answers what the core asks of its
// platform as a quiet host would, and records what the core tells it (frame
// timer, errors, the level-0 movie's size, renders). Tests of the host
// interface, and the engine driver, use the real PlatformPlayer made by
// EI_CreatePlayer instead.
//
// Two answers are chosen per test. The display rectangle is a fixed one
// unless host_display_rect is set; then it is the rectangle the host handed
// in (SetDisplayRect), as a real host answers. Render is a stand-in that
// draws nothing and reports `draws` (and `render_error`, when set) unless
// draws_for_real is set; then the player's own render entry draws.
//
// What is recorded goes to the player's own record, or to the record given
// at construction (a driver that keeps it beside its other host records).
//
// The core's host questions go to the host's own calls, which answer as a
// quiet host without a handle; a conversion of the code page still works.
#ifndef TESTS_SUPPORT_TEST_PLATFORM_PLAYER_H_
#define TESTS_SUPPORT_TEST_PLATFORM_PLAYER_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "player/core/core_player.h"
#include "player/host/core_host_calls.h"
#include "tests/support/engine_error_access.h"

// What the player told its platform player.
struct PlatformCalls {
  std::vector<int32_t> timer_intervals;  // each frame-timer start
  int32_t timer_stops = 0;
  std::vector<int> errors;  // error codes reported, in order
  int renders = 0;
  int32_t root_width = -1;  // the level-0 movie's size in pixels
  int32_t root_height = -1;
};

class TestPlatformPlayer : public CorePlayer, public PlatformCalls {
 public:
  explicit TestPlatformPlayer(EngineContext* context, PlatformCalls* record = nullptr)
      : CorePlayer(WithHostCalls(context)), record_(record ? record : this) {}
  static EngineContext* WithHostCalls(EngineContext* context) {
    InstallCoreHostCalls();
    return context;
  }
  // The core's shutdown runs while this player still stands.
  ~TestPlatformPlayer() override { Shutdown(); }

  int FocusChanged() override { return 0; }
  CorePlayer* GetPlatformPlayer() override { return this; }
  void StartFrameTimer(int32_t interval_ms, int32_t) override {
    record_->timer_intervals.push_back(interval_ms);
  }
  void StopFrameTimer() override { ++record_->timer_stops; }
  int NavigateToURL(const char*, const char*, const URLRequest*) override { return 0; }
  void GetDisplayRect(IntRect* out, int) override {
    *out = host_display_rect ? render_view().display_rect() : IntRect{0, 6400, 0, 4800};
  }
  void ReleasePlatformResources() override {}
  void OnRootMovieSize(int32_t width, int32_t height) override {
    record_->root_width = width;
    record_->root_height = height;
  }
  void Render() override {
    ++record_->renders;
    if (draws_for_real) {
      CorePlayer::Render();
      return;
    }
    render_view().set_frame_buffer_updated(draws);
    if (render_error) ReportError(EngineErrorTestAccess::Of(render_error));
  }
  // A test may hold every frame over its time, so that the collector and
  // the walks stop at their first time test.
  bool IsFrameOverTime() override { return frame_over_time || CorePlayer::IsFrameOverTime(); }
  // The host's free memory as the test sets it (none set: the platform
  // cannot tell).
  bool ReadMemoryFigures(MemoryFigures* out) override {
    if (host_free_bytes < 0) return false;
    out->host_free_bytes = host_free_bytes;
    out->counter_bytes = memory_counter_bytes;
    return true;
  }
  // Each close, reset and shutdown step as the player takes it.
  void NoteTeardownStep(TeardownStep step) override { teardown_steps.push_back(step); }
  void ReportError(EngineError code) override {
    record_->errors.push_back(code);
    CorePlayer::ReportError(code);
  }
  // The host's capability words, soft keys and MIME types as the test
  // sets them.
  uint32_t MediaCapabilities() override { return media_capabilities; }
  uint32_t DeviceCapabilities() override { return device_capabilities; }
  int32_t SoftKeyCount() override { return soft_key_count; }
  const char* MimeTypeAt(int32_t index, int32_t* kind) override {
    if (index < 0 || static_cast<size_t>(index) >= mime_types.size()) return nullptr;
    *kind = mime_types[static_cast<size_t>(index)].second;
    return mime_types[static_cast<size_t>(index)].first.c_str();
  }
  char* ConvertCodePageToUTF8(Allocator* allocator, const char* text) override {
    return Copy(allocator, text);
  }
  char* ConvertUTF8ToCodePage(Allocator* allocator, const char* text) override {
    return Copy(allocator, text);
  }

  uint32_t media_capabilities = 0;
  uint32_t device_capabilities = 0;
  int32_t soft_key_count = -1;
  std::vector<std::pair<std::string, int32_t>> mime_types;  // type, kind
  bool host_display_rect = false;
  bool draws_for_real = false;
  bool frame_over_time = false;
  std::vector<TeardownStep> teardown_steps;
  int32_t host_free_bytes = -1;
  uint32_t memory_counter_bytes = 0;
  // The stand-in render's answer, and an error it reports while drawing.
  bool draws = true;
  int render_error = 0;

 private:
  static char* Copy(Allocator* allocator, const char* text) {
    const size_t n = std::strlen(text ? text : "") + 1;
    char* out = static_cast<char*>(allocator->Alloc(n));
    if (out) std::memcpy(out, text ? text : "", n);
    return out;
  }

  PlatformCalls* record_;
};

#endif  // TESTS_SUPPORT_TEST_PLATFORM_PLAYER_H_
