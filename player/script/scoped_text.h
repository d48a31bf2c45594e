// A text of the script allocator (null allowed), freed on leaving: what
// PopString, ValueToString and the like hand their callers.
#ifndef PLAYER_SCRIPT_SCOPED_TEXT_H_
#define PLAYER_SCRIPT_SCOPED_TEXT_H_

#include "player/runtime/allocator.h"
#include "player/script/script_player.h"

class ScopedText {
 public:
  ScopedText(ScriptPlayer* player, char* text) : player_(player), text_(text) {}
  ~ScopedText() {
    if (text_) player_->ScriptAllocator()->Free(text_);
  }
  ScopedText(const ScopedText&) = delete;
  ScopedText& operator=(const ScopedText&) = delete;
  const char* get() const { return text_; }

 private:
  ScriptPlayer* player_;
  char* text_;
};

#endif  // PLAYER_SCRIPT_SCOPED_TEXT_H_
