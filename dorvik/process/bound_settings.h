// The bound settings: how much of the player one movie or site may take
// (its share of the open loads, of the SharedObject store and of the
// transfers' memory, the size of a load or policy file it may bring in,
// how long its stalled transfer is held). Every one means the same: it is
// taken only from trusted configuration (RelaxesABound), 0 gives its
// default, and a value that is no whole number within its range is refused
// with a log line and leaves the setting as it was (by default its
// default). A new bound setting is one more row of the table.
#ifndef DORVIK_PROCESS_BOUND_SETTINGS_H_
#define DORVIK_PROCESS_BOUND_SETTINGS_H_

#include <cstddef>

struct HostOptions;

struct BoundSetting {
  int code;                 // the option's code (options.h)
  int HostOptions::*field;  // where the value is kept
  long least;               // the range a value other than 0 must fall in
  long most;
  int fallback;             // what 0 sets, and the field's start
  const char* fallback_words;  // how the log shows the default (null: the number)
  const char* meaning;         // what the value is, for the log
};

// The table, and its length.
const BoundSetting* BoundSettings(size_t* count);
// The row of an option code, or null.
const BoundSetting* FindBoundSetting(int code);
// The option's name as configuration spells it.
const char* BoundSettingName(const BoundSetting& setting);
// Sets every bound setting of the record to its default.
void ResetBoundSettings(HostOptions* host);
// Reads a value of the setting into the record: 0 the default, a whole
// number within the range itself; anything else is refused with a log
// line. True when the value was taken.
bool ApplyBoundSetting(HostOptions* host, const BoundSetting& setting, const char* value);
// One log line with every bound setting's value in force.
void LogBoundSettings(const HostOptions& host);

#endif  // DORVIK_PROCESS_BOUND_SETTINGS_H_
