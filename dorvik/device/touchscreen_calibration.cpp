// The touch screen's calibration: five process-wide values read from a
// one-line file when the device is opened ("%d,%d,%d,%d,%d": x offset, x
// scale, y offset, y scale, xy swapped; older files hold the first four), set
// by movies and written back. The tsdev device and the input-event interface
// report in different raw ranges, so each has its own file. The "/psp" file
// is read and replaced through the settings door, never truncated in place,
// so a reader (this process at its next start, a movie's tool) sees a whole
// earlier or new calibration, and a full store keeps the old one.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dorvik/device/touchscreen_object.h"
#include "dorvik/files/device_root.h"
#include "dorvik/files/settings_file.h"
#include "dorvik/process/dorvik_debug.h"

namespace {

TouchscreenCalibration g_calibration = {200, 3900, 200, 3900, 0};

const char* PspFile() {
  return TouchscreenObject::UseDeprecatedTS() ? "/psp/ts_settings" : "/psp/ts_hid_settings";
}
const char* LocalFile() {
  return TouchscreenObject::UseDeprecatedTS() ? "ts_settings" : "ts_hid_settings";
}

// Matches up to five integers separated by commas, as the pattern
// "%d,%d,%d,%d,%d" would, into values; fields not matched keep theirs. The
// count matched.
int ScanFields(const char* text, int* values) {
  int count = 0;
  const char* p = text;
  while (count < 5) {
    if (count > 0) {
      if (*p != ',') break;
      ++p;
    }
    char* end = nullptr;
    long v = strtol(p, &end, 10);
    if (end == p) break;
    values[count++] = v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v);
    p = end;
  }
  return count;
}

// A line ended: a file written in place by something else may be caught
// half written; ours are whole.
bool CalibrationLineEnded(const char* text, size_t length) {
  return memchr(text, '\n', length) != nullptr;
}

}  // namespace

const char* TouchscreenObject::SettingsFile() { return PspFile(); }

TouchscreenCalibration TouchscreenObject::Settings() { return g_calibration; }

void TouchscreenObject::SetSettings(int offset_x, int scale_x, int offset_y, int scale_y,
                                    int xy_swapped) {
  g_calibration = TouchscreenCalibration{offset_x, scale_x, offset_y, scale_y, xy_swapped};
}

void TouchscreenObject::ReadSettings() {
  const char* psp = PspFile();
  const char* local = LocalFile();
  char line[256];
  size_t length = 0;
  // A file without its line end is read again a few times, then taken as
  // it is (an older hand-written file may lack it).
  bool read = ReadSettingsFile(psp, line, sizeof line, &length, CalibrationLineEnded) ==
              kSettingsRead;
  if (!read) read = ReadSettingsFile(local, line, sizeof line, &length) == kSettingsRead;
  if (!read) {
    DorvikDebug::PrintLevel(kDebugError, "%s() failed to open either %s or %s\n", "ReadSettings",
                            psp, local);
    return;
  }
  line[strcspn(line, "\n")] = '\0';  // the first line only
  TouchscreenCalibration& c = g_calibration;
  int values[5] = {c.offsetX, c.scaleX, c.offsetY, c.scaleY, c.xySwapped};
  const int count = ScanFields(line, values);
  c = TouchscreenCalibration{values[0], values[1], values[2], values[3], values[4]};
  if (count == 4) {
    DorvikDebug::Print(
        "TouchscreenObject::ReadSettings() [legacy] offsetX:%d, scaleX:%d, offsetY:%d, scaleY:%d\n",
        c.offsetX, c.scaleX, c.offsetY, c.scaleY);
    return;
  }
  if (count != 5) {
    DorvikDebug::PrintLevel(
        kDebugError,
        "TouchscreenObject::%s() ERROR - expected 4 or 5 elements, got %d - assuming new format "
        "xoff,xscale,yoff,yscale,xyswapped\n",
        "ReadSettings", count);
  }
  DorvikDebug::Print(
      "TouchscreenObject::%s() [%d elements] offsetX:%d, scaleX:%d, offsetY:%d, scaleY:%d, "
      "xySwapped:%d\n",
      "ReadSettings", count, c.offsetX, c.scaleX, c.offsetY, c.scaleY, c.xySwapped);
  if (c.xySwapped != 0 && c.xySwapped != 1) {
    DorvikDebug::PrintLevel(
        kDebugError,
        "TouchscreenObject::%s() ERROR - invalid xySwapped value %d - allowed values are 0 and 1. "
        "Assuming 1\n",
        "ReadSettings", c.xySwapped);
    c.xySwapped = 1;
  }
}

void TouchscreenObject::WriteSettings() {
  const char* psp = PspFile();
  const TouchscreenCalibration& c = g_calibration;
  char line[96];
  const int n = snprintf(line, sizeof line, "%d,%d,%d,%d,%d\n", c.offsetX, c.scaleX, c.offsetY,
                         c.scaleY, c.xySwapped);
  if (!ReplaceSettingsFile(psp, line, static_cast<size_t>(n))) {
    const int e = errno;
    DorvikDebug::PrintLevel(kDebugError, "%s() - failed to open %s for writing - errno = %d (%s)\n",
                            "WriteSettings", psp, e, strerror(e));
  }
}
