// One of the three audio settings that the volume tool keeps across restarts
// (master volume, panning, mute). Each is held as text, together with the copy
// read from its settings file, so that only values that changed are written
// back. The files are read and replaced through dorvik/files/settings_file.h:
// never truncated in place, so a reader never meets an empty or half file.
#ifndef TOOLS_VOLUME_VOLUME_SETTING_H_
#define TOOLS_VOLUME_VOLUME_SETTING_H_

#include <cstddef>

class SettingsFileReplacement;

// Integer value of a setting text, as atoi reads it (leading blanks, a sign,
// digits, anything after ignored), but saturated to the int range instead of
// overflowing.
int SettingIntValue(const char* text);

// A parameter is numeric when its value is not zero, or when it is "0".
bool IsNumericSetting(const char* text);

// A stored line holds a value when it is one decimal integer: blanks around
// it, a sign and leading zeros allowed ("0 ", "+0", "-0", "007"). Anything
// else in it (no digit, a word after the number) is no value.
bool IsStoredSettingLine(const char* line);

struct VolumeSetting {
  enum { kTextSize = 128 };  // 127 characters and the terminator
  enum LoadResult {
    kLoaded,   // the stored value is in force
    kMissing,  // no file: the default is in force and the copy is empty
    kBroken,   // a file that is empty, garbled or unreadable: nothing is in force
  };

  const char* name;           // "master volume", for diagnostics
  const char* path;           // device path of the settings file, e.g. "/psp/volume"
  const char* default_text;   // value when the file is missing
  const char* text;           // current value: the default, the stored copy or an argument
  char stored[kTextSize];     // copy read from the file; empty when it was missing
  bool had_file;

  VolumeSetting(const char* name, const char* path, const char* default_text);

  // Reads the first line of the settings file. A missing file leaves the
  // default in force and the copy empty, so that the value is written afresh.
  // A file whose first line is not one decimal integer (empty, cut short by
  // a writer that truncates in place, garbled) is read again a few times and
  // then reported broken: it is not taken for a missing one, whose default
  // nobody set.
  LoadResult Load();

  // Writes the current value ("%d\n") as a new file beside the settings file;
  // the replacement renames it over the old one once every changed value is
  // prepared. False (errno set) when it cannot be written.
  bool Prepare(SettingsFileReplacement* replacement) const;
  // Prepare and commit at once.
  bool Save() const;

  int Value() const { return SettingIntValue(text); }
  bool Changed() const;
};

#endif  // TOOLS_VOLUME_VOLUME_SETTING_H_
