// dorvik_set_volume: reads, sets and keeps the master volume, left-right
// panning and mute of the device. The values live as one-line text files
// under /psp; the speakers are driven through the ALSA mixer (amixer) and the
// audio driver's mute files. Run without arguments it prints the master
// volume, which is how the player reads it.
//
// Every device path goes through DevicePath(), so DORVIK_ROOT moves them all
// under a private folder.
//
// Several may run at once (the player reads the volume while a user sets it).
// The files are replaced, never truncated in place, so a reader without a
// lock sees a value somebody set; a run that changes settings holds the lock
// (settings_lock.h) from reading the stored values to the last write, so the
// mixer, the driver's mute and the three files end as one run left them. A
// run that cannot have the lock changes nothing and says why.
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dorvik/files/device_root.h"
#include "dorvik/files/settings_file.h"
#include "tools/volume/settings_lock.h"
#include "tools/volume/volume_mixer.h"
#include "tools/volume/volume_setting.h"

namespace {

constexpr int kExitFailure = 255;  // exit(-1)

// Beside the settings: flocked, never written.
const char kLockFile[] = "/psp/.volume.lock";
// A run holds the lock for the few milliseconds of its mixer call and
// writes, so even a long queue of runs is through in seconds; a holder that
// keeps it a minute is stuck, and is not waited for.
constexpr int kLockWaitSeconds = 60;

const char kHelpText[] =
    "dorvik_set_volume 1.10\n"
    "\n"
    "Usage : dorvik_set_volume [--help] [--version] | \n"
    "        [--debug] [[-master_volume] [<arg>]] |\n"
    "        [--debug] [-master_panning [<arg>]] |\n"
    "        [--debug] [-master_mute [<arg>]]\n"
    "\n"
    "Configure dorvik audio settings.\n"
    "With no parameters, returns current master volume.\n"
    "\n"
    "Options:\n"
    "\n"
    "    --help      Display this help screen\n"
    "\n"
    "    -master_volume  <arg>   Set master volume (range is 0 -> 100)\n"
    "    -master_panning <arg>   Set pan from L to R (range is -100 -> 100)\n"
    "    -master_mute    <arg>   Set master mute (range is 0 -> 1)\n"
    "    --debug                 Spew debug info\n";

enum SettingIndex { kVolume, kPanning, kMute, kSettingCount };

struct Command {
  const char* name;  // as written after the dashes, compared ignoring case
  SettingIndex setting;
  int min;
  int max;
  const char* range_message;
};

constexpr Command kCommands[] = {
    {"master_volume", kVolume, 0, 100, "invalid parameter (master_volume range is 0 -> 100)"},
    {"master_panning", kPanning, -100, 100,
     "invalid parameter (master_panning range is -100 -> 100)"},
    {"master_mute", kMute, 0, 1, "invalid parameter (master_mute range is 0 -> 1)"},
};

class VolumeTool {
 public:
  VolumeTool()
      : settings_{{"master volume", "/psp/volume", "100"},
                  {"master panning", "/psp/pan", "0"},
                  {"master mute", "/psp/mute", "0"}} {}

  int Run(int argc, char** argv);

 private:
  int Fail(const char* line) {
    printf("%s\n", line);
    return kExitFailure;
  }
  int NotNumeric(const char* argument, const char* command) {
    printf("invalid argument \"%s\" specified for %s%s - only numeric arguments accepted\n",
           argument, command ? "command " : "", command ? command : "master_volume");
    fputs(kHelpText, stdout);
    return kExitFailure;
  }
  // On the error stream: the player reads the standard output as the volume.
  int CannotRead(const VolumeSetting& s) {
    fprintf(stderr, "Error: cannot read %s (%s)\n", s.path,
            errno ? strerror(errno) : "no number in it");
    return kExitFailure;
  }
  // The line the device has always printed, and the reason on the error
  // stream.
  int CannotWrite(const VolumeSetting& s) {
    const int e = errno;
    printf("Error: cannot write to %s\n", s.path);
    fflush(stdout);
    fprintf(stderr, "dorvik_set_volume: %s: %s; the stored value stays\n", s.path, strerror(e));
    return kExitFailure;
  }
  // The lock cannot be had: nothing was changed, and the reason goes to the
  // error stream.
  int CannotLock() {
    printf("Error: cannot lock %s\n", kLockFile);
    fflush(stdout);
    const int e = lock_.Error();
    fprintf(stderr, "dorvik_set_volume: %s: %s%s%s; nothing changed\n", kLockFile, lock_.Why(),
            e ? ": " : "", e ? strerror(e) : "");
    return kExitFailure;
  }
  static const Command* FindCommand(const char* name, size_t length);
  int PrintSetting(SettingIndex which);
  bool InRange(const Command& c, int value) const { return value >= c.min && value <= c.max; }
  bool LockSettings();
  VolumeSetting::LoadResult LoadSetting(SettingIndex which);
  int Apply();

  VolumeSetting settings_[kSettingCount];
  const char* given_[kSettingCount] = {};  // texts of the command line
  SettingIndex last_set_ = kVolume;
  int debug_ = 0;
  SettingsLock lock_;
};

const Command* VolumeTool::FindCommand(const char* name, size_t length) {
  for (const Command& c : kCommands)
    if (strlen(c.name) == length && strncasecmp(c.name, name, length) == 0) return &c;
  return nullptr;
}

// Takes the lock for a change of the stored settings; false when it cannot
// be had. Without /psp, or on a read-only one that has no lock file, nothing
// can be stored and there is nothing to lock: the mixer is set and the
// writes fail with their own error, as ever.
bool VolumeTool::LockSettings() {
  return lock_.Take(kLockFile, kLockWaitSeconds) != SettingsLock::kRefused;
}

// Reads a stored value; a value given on the command line replaces it.
VolumeSetting::LoadResult VolumeTool::LoadSetting(SettingIndex which) {
  VolumeSetting& s = settings_[which];
  errno = 0;
  const VolumeSetting::LoadResult result = s.Load();
  if (given_[which]) s.text = given_[which];
  return result;
}

// A value asked for without a parameter is printed; when it had no file yet
// the value in force is stored, so the next run finds it. A file that holds
// no number is not missing: nothing is printed or stored.
int VolumeTool::PrintSetting(SettingIndex which) {
  VolumeSetting& s = settings_[which];
  VolumeSetting::LoadResult loaded = LoadSetting(which);
  bool locked = true;
  if (loaded == VolumeSetting::kMissing) {
    // Whoever stores it first wins; read again under the lock.
    locked = LockSettings();
    if (locked) loaded = LoadSetting(which);
  }
  if (loaded == VolumeSetting::kBroken && !given_[which]) return CannotRead(s);
  if (debug_) printf("No arg specified, dumping %s %s\n", s.name, s.text);
  printf("%s\n", s.text);
  if (s.had_file) return 0;
  // The value in force is printed; without the lock it is not stored.
  if (!locked) return CannotLock();
  if (debug_) {
    if (which == kVolume)
      printf("No copy of master volume, saving default %d to %s\n", s.Value(), s.path);
    else
      printf("No default %s value, setting %s to %d\n", s.name, s.path, s.Value());
  }
  return s.Save() ? 0 : CannotWrite(s);
}

int VolumeTool::Run(int argc, char** argv) {
  if (argc < 2) return PrintSetting(kVolume);

  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (strcasecmp(arg, "--help") == 0) {
      fputs(kHelpText, stdout);
      return 0;
    }
    if (strncasecmp(arg, "--ver", 5) == 0) {
      printf("dorvik_set_volume v1.10\n");
      return 0;
    }
    if (strcasecmp(arg, "--debug") == 0) {
      ++debug_;
      continue;
    }
    if (arg[0] != '-') {  // a bare word is the volume
      if (!IsNumericSetting(arg)) return NotNumeric(arg, nullptr);
      given_[kVolume] = arg;
      last_set_ = kVolume;
      continue;
    }

    const char* name = arg + 1;
    bool two_dashes = name[0] == '-';
    if (two_dashes) ++name;
    size_t name_length = strlen(name);
    const char* value = nullptr;
    if (two_dashes) {
      if (const char* eq = strchr(name, '=')) {
        name_length = static_cast<size_t>(eq - name);
        value = eq + 1;
      }
    }
    const Command* command = FindCommand(name, name_length);
    if (!command) {
      printf("dorvik_set_volume error: %s\n", "unknown command specified");
      fputs(kHelpText, stdout);
      return kExitFailure;
    }
    if (!value) {
      // The next word is the parameter whatever it looks like ("-100" too).
      if (i + 1 >= argc) return PrintSetting(command->setting);
      value = argv[++i];
    }
    if (!IsNumericSetting(value)) return NotNumeric(value, command->name);
    given_[command->setting] = value;
    last_set_ = command->setting;
  }
  return Apply();
}

int VolumeTool::Apply() {
  // From the stored values read to the last write, no other run changes them;
  // without the lock nothing is changed at all.
  if (!LockSettings()) return CannotLock();
  for (int i = 0; i < kSettingCount; ++i) {
    const SettingIndex which = static_cast<SettingIndex>(i);
    // A value given anew needs no stored one; any other must be sound.
    if (LoadSetting(which) == VolumeSetting::kBroken && !given_[which])
      return CannotRead(settings_[which]);
  }
  const int mv = settings_[kVolume].Value();
  const int mp = settings_[kPanning].Value();
  const int mm = settings_[kMute].Value();
  if (debug_) printf("Got values mv=%d, mm=%d, mp=%d\n", mv, mm, mp);
  if (!InRange(kCommands[kVolume], mv)) return Fail(kCommands[kVolume].range_message);
  if (!InRange(kCommands[kPanning], mp)) return Fail(kCommands[kPanning].range_message);
  if (!InRange(kCommands[kMute], mm)) return Fail(kCommands[kMute].range_message);

  // Every value is checked before the driver sees the mute: a bad one
  // changes nothing.
  if (given_[kMute]) SetDriverMute(mm, debug_);
  MixerLevels levels = ComputeMixerLevels(mv, mp, mm, debug_);
  SetMixer(levels, debug_);

  DevicePathBuffer psp;
  struct stat st;
  if (!psp.Resolve("/psp") || stat(psp.text, &st) != 0 || !S_ISDIR(st.st_mode)) {
    printf("Warning: /psp does not exist\n");
  } else {
    // Every changed value is written before any replaces its file, so a
    // full or read-only store keeps all three as they were.
    SettingsFileReplacement replacements[kSettingCount];
    for (int i = 0; i < kSettingCount; ++i) {
      const VolumeSetting& s = settings_[i];
      if (!s.Changed()) continue;
      if (!s.Prepare(&replacements[i])) return CannotWrite(s);
    }
    for (int i = 0; i < kSettingCount; ++i) {
      const VolumeSetting& s = settings_[i];
      if (s.Changed() && !replacements[i].Commit()) return CannotWrite(s);
    }
  }
  if (debug_)
    printf("master_volume=%d,master_panning=%d,master_mute=%d,raw_alsa_l=%d,raw_alsa_r=%d\n", mv,
           mp, mm, levels.raw_left, levels.raw_right);
  printf("%s\n", settings_[last_set_].text);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  VolumeTool tool;
  return tool.Run(argc, argv);
}
