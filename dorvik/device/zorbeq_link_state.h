// The media-daemon link's process-wide state, shared by the link's two
// halves (zorbeq_object.cpp: pipes and commands; zorbeq_pump.cpp: responses,
// deferred actions and the pump). Not for other users: go through
// ZorbeqObject.
#ifndef DORVIK_DEVICE_ZORBEQ_LINK_STATE_H_
#define DORVIK_DEVICE_ZORBEQ_LINK_STATE_H_

#include <cstdint>
#include <cstdio>

struct ZorbeqDeferredAction;
struct ZorbeqResponse;

struct ZorbeqLinkState {
  int cmd_fd = -1;   // /tmp/.zorbeq-cmdin, write end, non-blocking
  int resp_fd = -1;  // /tmp/.zorbeq-cmdout, read end, non-blocking
  bool up = false;
  FILE* log = nullptr;  // ZorbeqLog
  int next_serial = 1000;
  uint32_t last_command = 0;
  uint32_t last_start_attempt = 0;
  uint32_t last_restart = 0;
  uint32_t last_ping_attempt = 0;
  int song_loop = 0;
  long cycle = 0;
  int start_flag = 0;
  ZorbeqResponse* responses = nullptr;  // first in, first out
  ZorbeqResponse* responses_tail = nullptr;
  ZorbeqDeferredAction* actions = nullptr;  // newest first
  int action_count = 0;
};

ZorbeqLinkState& ZorbeqLink();

// Pending actions are bounded: a daemon that never answers while restarts
// are refused would otherwise let held commands grow without end, and the
// pump walks them every pass.
constexpr int kZorbeqMaxActions = 256;

// Appends one line to the activity log (prefix, then the line, which ends
// with its newline) and flushes it.
void ZorbeqActivity(const char* prefix, const char* line);

#endif  // DORVIK_DEVICE_ZORBEQ_LINK_STATE_H_
