// The record the FSCommand2 action hands to the platform player: the command
// with its text arguments, a result buffer that host functions may fill,
// and the calling clip with its slash-syntax path. The interpreter owns
// every text and frees them after the call.
#ifndef PLAYER_SCRIPT_FSCOMMAND2_CALL_H_
#define PLAYER_SCRIPT_FSCOMMAND2_CALL_H_

#include <cstdint>

class Timeline;

struct FSCommand2Call {
  static constexpr uint16_t kResultCapacity = 128;

  char* command;
  uint16_t argument_count;
  char** arguments;      // argument_count texts, the first argument first; null for none
  uint16_t result_capacity;
  char* result;          // kResultCapacity bytes, NUL-terminated
  char* target_path;     // "_level0" for a level root
  Timeline* target;
};

#endif  // PLAYER_SCRIPT_FSCOMMAND2_CALL_H_
