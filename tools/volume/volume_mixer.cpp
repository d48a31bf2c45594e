/*
 * Works out the left and right percentages for amixer from volume, panning and mute, and
 * separately passes the mute on to the driver's files. The levels from ComputeMixerLevels are what
 * SetMixer takes; nothing is kept between calls. The setters return nothing, so a failure shows
 * only as a debug line.
 */
#include "tools/volume/volume_mixer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "dorvik/files/device_root.h"

namespace {

// The cube-root exponent as the device has always used it (0x3EAAAA3B), not
// the nearest float to 1/3.
constexpr float kCurveExponent = 0.33333f;

const char* const kDriverMuteFiles[] = {
    "/proc/dorvik/audio/mixer/right-speaker/mute",
    "/proc/dorvik/audio/mixer/left-speaker/mute",
};

}  // namespace

float MixerCurve(int level) { return powf(static_cast<float>(level) / 100.0f, kCurveExponent); }

MixerLevels ComputeMixerLevels(int volume, int panning, int mute, int debug) {
  MixerLevels m;
  // Integer division drops the fraction: volume 50 with panning -30 gives pan -15, so left 50 and
  // right 35, while volume 5 with panning 10 gives pan 0.
  m.pan = volume * panning / 100;
  if (m.pan <= 0) {
    m.left = volume;
    m.right = volume + m.pan;
  } else {
    m.left = volume - m.pan;
    m.right = volume;
  }
  if (debug) printf("alsa_pan=%d, alsa_vol_l=%d, alsa_vol_r=%d\n", m.pan, m.left, m.right);
  if (mute == 1) {
    m.left = 0;
    m.right = 0;
    if (debug) printf("masterMute damps alsa_vol_l,alsa_vol_r to 0\n");
  }
  m.left_curve = MixerCurve(m.left);
  m.right_curve = MixerCurve(m.right);
  if (debug) printf("lf=%.5f, lr=%.5f\n", m.left_curve, m.right_curve);
  // Truncated, not rounded: level 50 has a curve of about 0.7937 and becomes 79.
  m.raw_left = static_cast<int>(m.left_curve * 100.0f);
  m.raw_right = static_cast<int>(m.right_curve * 100.0f);
  return m;
}

void SetMixer(const MixerLevels& levels, int debug) {
  char command[96];
  snprintf(command, sizeof command, "amixer sset Master %d%%,%d%% >/dev/null", levels.raw_left,
           levels.raw_right);
  if (debug) printf("system(%s)\n", command);
  fflush(stdout);  // keep our lines ahead of anything the child prints
  int status = system(command);
  if (debug && status != 0) printf("amixer ended with status %d\n", status);
}

void SetDriverMute(int mute, int debug) {
  for (const char* path : kDriverMuteFiles) {
    DevicePathBuffer resolved;
    FILE* f = resolved.Resolve(path) ? fopen(resolved.text, "w") : nullptr;
    bool ok = f && fprintf(f, "%d\n", mute) > 0;
    // The text may sit in the stdio buffer until fclose, so a write the driver refuses can first
    // show here.
    if (f && fclose(f) != 0) ok = false;
    if (!ok && debug) printf("cannot write to %s\n", path);
  }
}
