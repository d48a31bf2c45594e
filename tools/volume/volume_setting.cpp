#include "tools/volume/volume_setting.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dorvik/files/device_root.h"

int SettingIntValue(const char* text) {
  if (!text) return 0;
  long v = strtol(text, nullptr, 10);  // clamps to LONG_MIN/LONG_MAX on overflow
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

bool IsNumericSetting(const char* text) {
  return text && (SettingIntValue(text) != 0 || strcmp(text, "0") == 0);
}

VolumeSetting::VolumeSetting(const char* name, const char* path, const char* default_text)
    : name(name), path(path), default_text(default_text), text(default_text), had_file(false) {
  stored[0] = '\0';
}

void VolumeSetting::Load() {
  DevicePathBuffer resolved;
  if (!resolved.Resolve(path)) return;
  FILE* f = fopen(resolved.text, "r");
  if (!f) return;
  char line[kTextSize];
  bool got = fgets(line, sizeof line, f) != nullptr;
  fclose(f);
  if (!got) return;
  line[strcspn(line, "\r\n")] = '\0';
  // A truncated or garbled file would otherwise read as 0 and silence the
  // speakers the next time any setting changes.
  if (!IsNumericSetting(line)) return;
  memcpy(stored, line, sizeof stored);
  text = stored;
  had_file = true;
}

bool VolumeSetting::Save() const {
  DevicePathBuffer resolved;
  if (!resolved.Resolve(path)) return false;
  FILE* f = fopen(resolved.text, "w");
  if (!f) return false;
  bool ok = fprintf(f, "%d\n", Value()) > 0;
  if (fclose(f) != 0) ok = false;
  return ok;
}

bool VolumeSetting::Changed() const { return strcmp(text, stored) != 0; }
