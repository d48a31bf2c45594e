// A player for the movie and frame-entry tests: a real engine context over
// an engine pool in a test-owned block, and a platform player that records
// what the frame entry asks of the host (timer, drawing, errors).
#ifndef TESTS_CORE_CORE_TEST_ENV_H_
#define TESTS_CORE_CORE_TEST_ENV_H_

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/runtime/arena_heap.h"
#include "player/script/engine_context.h"

// The engine context and its pool; it outlives the player made over it.
class EngineEnv {
 public:
  explicit EngineEnv(bool decode_heap = false) {
    block_ = static_cast<char*>(aligned_alloc(64, kBytes));
    arena_ = ArenaHeap::Create(block_, kBytes);
    context_ = new EngineContext(arena_, decode_heap);
    context_->CreateAllocators();
    context_->InitScripting();
  }
  ~EngineEnv() {
    context_->ShutdownScripting();
    context_->DestroyAllocators();
    delete context_;
    free(block_);
  }
  EngineEnv(const EngineEnv&) = delete;
  EngineEnv& operator=(const EngineEnv&) = delete;

  EngineContext* context() const { return context_; }

 private:
  static constexpr size_t kBytes = 32 << 20;
  char* block_;
  ArenaHeap* arena_;
  EngineContext* context_;
};

class TestPlayer : public CorePlayer {
 public:
  explicit TestPlayer(EngineContext* context) : CorePlayer(context) {}
  ~TestPlayer() override {}

  int FocusChanged() override { return 0; }
  CorePlayer* GetPlatformPlayer() override { return this; }
  void StartFrameTimer(int32_t interval_ms, int32_t) override {
    timer_intervals.push_back(interval_ms);
  }
  void StopFrameTimer() override {}
  int NavigateToURL(const char*, const char*) override { return 0; }
  void GetDisplayRect(IntRect* out, int) override { *out = IntRect{0, 6400, 0, 4800}; }
  void ReleasePlatformResources() override {}
  void OnRootMovieSize(int32_t width, int32_t height) override {
    root_width = width;
    root_height = height;
  }
  void Render() override {
    ++renders;
    frameBufferUpdated = draws ? 1 : 0;
    if (render_error) ReportError(render_error);
  }
  void ReportError(int code) override {
    errors.push_back(code);
    CorePlayer::ReportError(code);
  }
  char* ConvertCodePageToUTF8(Allocator* allocator, const char* text) override {
    return Copy(allocator, text);
  }
  char* ConvertUTF8ToCodePage(Allocator* allocator, const char* text) override {
    return Copy(allocator, text);
  }

  std::vector<int32_t> timer_intervals;
  std::vector<int> errors;
  int renders = 0;
  bool draws = true;
  int render_error = 0;  // reported while drawing
  int32_t root_width = -1;
  int32_t root_height = -1;

 private:
  static char* Copy(Allocator* allocator, const char* text) {
    const size_t n = strlen(text ? text : "") + 1;
    char* out = static_cast<char*>(allocator->Alloc(n));
    if (out) memcpy(out, text ? text : "", n);
    return out;
  }
};

// A player over its own engine.
struct PlayerEnv {
  EngineEnv engine;
  TestPlayer player{engine.context()};
};

#endif  // TESTS_CORE_CORE_TEST_ENV_H_
