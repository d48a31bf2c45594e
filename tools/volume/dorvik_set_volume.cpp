// dorvik_set_volume: reads, sets and keeps the master volume, left-right
// panning and mute of the device. The values live as one-line text files
// under /psp; the speakers are driven through the ALSA mixer (amixer) and the
// audio driver's mute files. Run without arguments it prints the master
// volume, which is how the player reads it.
//
// Every device path goes through DevicePath(), so DORVIK_ROOT moves them all
// under a private folder.
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "dorvik/files/device_root.h"
#include "tools/volume/volume_mixer.h"
#include "tools/volume/volume_setting.h"

namespace {

constexpr int kExitFailure = 255;  // exit(-1)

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

const char* const kDriverMuteFiles[] = {
    "/proc/dorvik/audio/mixer/right-speaker/mute",
    "/proc/dorvik/audio/mixer/left-speaker/mute",
};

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
  static const Command* FindCommand(const char* name, size_t length);
  int PrintSetting(SettingIndex which);
  bool InRange(const Command& c, int value) const { return value >= c.min && value <= c.max; }
  void WriteDriverMute(int value);
  int Apply();

  VolumeSetting settings_[kSettingCount];
  SettingIndex last_set_ = kVolume;
  int debug_ = 0;
};

const Command* VolumeTool::FindCommand(const char* name, size_t length) {
  for (const Command& c : kCommands)
    if (strlen(c.name) == length && strncasecmp(c.name, name, length) == 0) return &c;
  return nullptr;
}

// A value asked for without a parameter is printed; when it had no file yet
// the value in force is stored, so the next run finds it.
int VolumeTool::PrintSetting(SettingIndex which) {
  VolumeSetting& s = settings_[which];
  if (debug_) printf("No arg specified, dumping %s %s\n", s.name, s.text);
  printf("%s\n", s.text);
  if (s.had_file) return 0;
  if (debug_) {
    if (which == kVolume)
      printf("No copy of master volume, saving default %d to %s\n", s.Value(), s.path);
    else
      printf("No default %s value, setting %s to %d\n", s.name, s.path, s.Value());
  }
  if (!s.Save()) {
    printf("Error: cannot write to %s\n", s.path);
    return kExitFailure;
  }
  return 0;
}

// The speaker mute of the audio driver follows at once; a board without the
// driver simply has no such files.
void VolumeTool::WriteDriverMute(int value) {
  for (const char* path : kDriverMuteFiles) {
    DevicePathBuffer resolved;
    FILE* f = resolved.Resolve(path) ? fopen(resolved.text, "w") : nullptr;
    bool ok = f && fprintf(f, "%d\n", value) > 0;
    if (f && fclose(f) != 0) ok = false;
    if (!ok && debug_) printf("cannot write to %s\n", path);
  }
}

int VolumeTool::Run(int argc, char** argv) {
  for (VolumeSetting& s : settings_) s.Load();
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
      settings_[kVolume].text = arg;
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
    settings_[command->setting].text = value;
    last_set_ = command->setting;
    if (command->setting == kMute) {
      // Checked before the driver sees it: a bad value must change nothing.
      int mute = SettingIntValue(value);
      if (!InRange(*command, mute)) return Fail(command->range_message);
      WriteDriverMute(mute);
    }
  }
  return Apply();
}

int VolumeTool::Apply() {
  const int mv = settings_[kVolume].Value();
  const int mp = settings_[kPanning].Value();
  const int mm = settings_[kMute].Value();
  if (debug_) printf("Got values mv=%d, mm=%d, mp=%d\n", mv, mm, mp);
  if (!InRange(kCommands[kVolume], mv)) return Fail(kCommands[kVolume].range_message);
  if (!InRange(kCommands[kPanning], mp)) return Fail(kCommands[kPanning].range_message);
  if (!InRange(kCommands[kMute], mm)) return Fail(kCommands[kMute].range_message);

  MixerLevels levels = ComputeMixerLevels(mv, mp, mm, debug_);
  SetMixer(levels, debug_);

  DevicePathBuffer psp;
  struct stat st;
  if (!psp.Resolve("/psp") || stat(psp.text, &st) != 0 || !S_ISDIR(st.st_mode)) {
    printf("Warning: /psp does not exist\n");
  } else {
    for (const VolumeSetting& s : settings_) {
      if (!s.Changed()) continue;
      if (!s.Save()) {
        printf("Error: cannot write to %s\n", s.path);
        return kExitFailure;
      }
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
