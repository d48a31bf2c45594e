// The player's low-memory mode: entered when memory runs short, it lasts a
// fixed number of collection rounds, during which the collector works
// harder. Each round ticks it once; the tick after the last round ends it.
#ifndef PLAYER_CORE_LOW_MEMORY_MODE_H_
#define PLAYER_CORE_LOW_MEMORY_MODE_H_

#include <cstdint>

class LowMemoryMode {
 public:
  static constexpr int32_t kRounds = 20;

  bool active() const { return active_ != 0; }
  int32_t rounds_left() const { return rounds_left_; }
  // (Re)starts the mode for kRounds rounds.
  void Enter() {
    active_ = 1;
    rounds_left_ = kRounds;
  }
  // One collection round: counts down, and ends the mode when the count
  // was already used up.
  void Tick() {
    if (!active_) return;
    if (rounds_left_ == 0) {
      active_ = 0;
      return;
    }
    --rounds_left_;
  }

 private:
  int32_t active_ = 0;
  int32_t rounds_left_ = 0;
};

#endif  // PLAYER_CORE_LOW_MEMORY_MODE_H_
