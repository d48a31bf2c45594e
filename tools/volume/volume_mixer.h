// Turns master volume, panning and mute into the left and right levels of the
// ALSA "Master" control and sets them with amixer; mutes the speakers through
// the audio driver.
#ifndef TOOLS_VOLUME_VOLUME_MIXER_H_
#define TOOLS_VOLUME_VOLUME_MIXER_H_

struct MixerLevels {
  int pan;         // volume * panning / 100
  int left;        // 0..100 before the mixer curve
  int right;
  float left_curve;   // (left / 100) ^ 0.33333
  float right_curve;
  int raw_left;    // mixer percentages handed to amixer
  int raw_right;
};

// The louder side stays at the volume; the other is lowered by the pan. Mute
// silences both. Inputs are already range-checked.
MixerLevels ComputeMixerLevels(int volume, int panning, int mute, int debug);

// amixer's scale is far from linear in loudness: a cube root spreads the
// 0..100 volume evenly over it. Single precision and truncation as the
// device's settings were tuned with.
float MixerCurve(int level);

// Runs "amixer sset Master L%,R% >/dev/null" through the shell (amixer is
// found on PATH). The command is built from two integers only.
void SetMixer(const MixerLevels& levels, int debug);

// Writes the mute (0 or 1) to the audio driver's two speaker mute files. They
// are the driver's, read as they are written, so they are written in place;
// a board without the driver simply has no such files.
void SetDriverMute(int mute, int debug);

#endif  // TOOLS_VOLUME_VOLUME_MIXER_H_
