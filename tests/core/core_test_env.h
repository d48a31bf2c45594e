// A player for the movie and frame-entry tests: a real engine context over
// an engine pool in a test-owned block, and the tests' platform player,
// which records what the frame entry asks of the host (timer, drawing,
// errors).
#ifndef TESTS_CORE_CORE_TEST_ENV_H_
#define TESTS_CORE_CORE_TEST_ENV_H_

#include <cstdlib>

#include "player/core/core_player.h"
#include "player/runtime/arena_heap.h"
#include "player/script/engine_context.h"
#include "tests/support/test_platform_player.h"
#include "tests/support/test_engine_context.h"

// The engine context and its pool; it outlives the player made over it.
class EngineEnv {
 public:
  explicit EngineEnv(bool decode_heap = false) {
    block_ = static_cast<char*>(aligned_alloc(64, kBytes));
    arena_ = ArenaHeap::Create(block_, kBytes);
    context_ = new TestEngineContext(arena_, decode_heap);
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

// A player over its own engine.
struct PlayerEnv {
  EngineEnv engine;
  TestPlatformPlayer player{engine.context()};
};

#endif  // TESTS_CORE_CORE_TEST_ENV_H_
