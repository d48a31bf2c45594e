/*
 * Loads, checks and writes back a decimal setting held as text. Load points the current text at
 * the default or at the stored copy, Changed compares that text with the copy, and Prepare writes
 * its integer value. Load has to come before Changed, since the copy is empty until then.
 */
#include "tools/volume/volume_setting.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dorvik/files/settings_file.h"

namespace {

// The first line of a settings file, cut at its first carriage return or
// line feed; false when it does not fit.
bool FirstSettingLine(const char* content, char* line, size_t size) {
  const size_t n = strcspn(content, "\r\n");
  // The extra one is the terminator: 127 characters fit a 128-byte line, 128 do not.
  if (n + 1 > size) return false;
  memcpy(line, content, n);
  line[n] = '\0';
  return true;
}

// The length is ignored, so the content must end in a null character.
bool HoldsSettingValue(const char* content, size_t /*length*/) {
  char line[VolumeSetting::kTextSize];
  return FirstSettingLine(content, line, sizeof line) && IsStoredSettingLine(line);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

}  // namespace

int SettingIntValue(const char* text) {
  if (!text) return 0;
  long v = strtol(text, nullptr, 10);  // clamps to LONG_MIN/LONG_MAX on overflow
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

bool IsNumericSetting(const char* text) {
  // Zero is also what text without digits yields, hence the exact comparison: "abc" and "00" fail,
  // "12abc" passes.
  return text && (SettingIntValue(text) != 0 || strcmp(text, "0") == 0);
}

bool IsStoredSettingLine(const char* line) {
  if (!line) return false;
  const char* p = line;
  while (IsBlank(*p)) ++p;
  if (*p == '+' || *p == '-') ++p;
  if (!isdigit(static_cast<unsigned char>(*p))) return false;
  while (isdigit(static_cast<unsigned char>(*p))) ++p;
  while (IsBlank(*p)) ++p;
  return *p == '\0';
}

VolumeSetting::VolumeSetting(const char* name, const char* path, const char* default_text)
    : name(name), path(path), default_text(default_text), text(default_text), had_file(false) {
  stored[0] = '\0';
}

VolumeSetting::LoadResult VolumeSetting::Load() {
  // Only the first line counts; the rest of a longer file is not read.
  char content[kTextSize];
  size_t length = 0;
  bool whole = false;
  const SettingsReadResult read =
      ReadSettingsFile(path, content, sizeof content, &length, HoldsSettingValue, &whole);
  // Reset before the result is looked at, so a failed reload leaves no value from an earlier one.
  stored[0] = '\0';
  had_file = false;
  text = default_text;
  if (read == kSettingsMissing) return kMissing;
  if (read != kSettingsRead || !whole) return kBroken;
  char line[kTextSize];
  if (!FirstSettingLine(content, line, sizeof line)) return kBroken;
  memcpy(stored, line, sizeof stored);
  text = stored;
  had_file = true;
  return kLoaded;
}

bool VolumeSetting::Prepare(SettingsFileReplacement* replacement) const {
  char line[32];
  // The number is written, not the text, so "007" is stored as "7".
  const int n = snprintf(line, sizeof line, "%d\n", Value());
  return n > 0 && replacement->Prepare(path, line, static_cast<size_t>(n));
}

bool VolumeSetting::Save() const {
  SettingsFileReplacement replacement;
  return Prepare(&replacement) && replacement.Commit();
}

// Compares spelling, not value: "7" against a stored "007" counts as changed.
bool VolumeSetting::Changed() const { return strcmp(text, stored) != 0; }
