// The player's pool of text-field lines: every line of every field of the
// player comes from fixed-size elements of buddy-heap blocks, since fields
// make and drop lines at every edit and layout.
#ifndef PLAYER_TEXT_TEXT_LINE_POOL_H_
#define PLAYER_TEXT_TEXT_LINE_POOL_H_

#include <cstdint>

#include "player/runtime/block_pool.h"

class TextLinePool {
 public:
  void Init(BuddyHeap* heap);
  // Room for one TextLine, or null.
  void* Alloc();
  void Free(void* line);
  // Lines handed out and not yet given back.
  int32_t live_count() const { return live_; }

 private:
  BlockPool pool_;
  bool ready_ = false;
  int32_t live_ = 0;
};

#endif  // PLAYER_TEXT_TEXT_LINE_POOL_H_
