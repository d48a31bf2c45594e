/*
 * Reads and writes level names and splits target paths by plain character scans. LevelNumber is
 * the one number parser; LoadTargetLevel runs it loosely, then exactly, and rescans the text only
 * when the two disagree. No state is kept between calls, and returned pointers point into the
 * caller's text.
 */
#include "player/data/target_path_text.h"

#include <cstring>

#include "player/runtime/text_utils.h"
#include "player/script/as_scope_chain.h"

// The header holds its own copy of this number; if the two differed, LevelName would write a
// "_level" name for the class library.
static_assert(kGlobalLevel == AsScopeChain::kClassLibraryLevel,
              "the class library runs in the level that is named _global");

namespace {

// Names compare exactly from SWF 7 on.
bool CaseSensitive(int swf_version) { return swf_version > 6; }

const char* SkipLevelPrefix(const char* text, bool case_sensitive) {
  const char* (*skip)(const char*, const char*) = case_sensitive ? SkipPrefix : SkipPrefixI;
  if (const char* rest = skip(text, "_level")) return rest;
  return skip(text, "_vorla");
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void LevelName(StringBuffer* buffer, int32_t level) {
  if (!buffer) return;
  // LevelNumber does not read this name back: "_global" gives -1.
  if (level == kGlobalLevel) {
    buffer->Append("_global");
    return;
  }
  buffer->Append("_level");
  buffer->AppendInt(level, 10);
}

int32_t LevelNumber(const char* text, bool exact, int swf_version) {
  const char* p = SkipLevelPrefix(text, CaseSensitive(swf_version));
  if (!p) return -1;
  bool negative = *p == '-';
  if (negative) ++p;
  // The whole part; a long run of leading zeros is harmless, a value past
  // 32 bits is no level rather than a wrapped one.
  int64_t value = 0;
  bool digits = false;
  for (; IsDigit(*p); ++p) {
    value = value * 10 + (*p - '0');
    // Checked at each digit, so the 64-bit value cannot overflow and its negation fits the result.
    if (value > INT32_MAX) return -1;
    digits = true;
  }
  if (*p == '.') {
    // Fraction digits count as digits but not in the value: "_level.5" is level 0.
    for (++p; IsDigit(*p); ++p) digits = true;
  }
  if (!digits) return -1;
  if (exact) {
    if (*p == '/') ++p;
    if (*p) return -1;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

int32_t LoadTargetLevel(const char* text, int swf_version, bool* in_level) {
  if (in_level) *in_level = false;
  const int32_t level = LevelNumber(text, false, swf_version);
  if (level < 0 || LevelNumber(text, true, swf_version) >= 0) return level;
  // What follows the number, as the loose form read it.
  const char* p = SkipLevelPrefix(text, CaseSensitive(swf_version));
  if (*p == '-') ++p;
  while (IsDigit(*p)) ++p;
  // The dot is passed only before a digit: "_level1.5/a" stops at '/', "_level1.holder" at the
  // dot, and both set *in_level.
  if (*p == '.' && IsDigit(p[1])) {
    for (++p; IsDigit(*p); ++p) {
    }
  }
  if (*p != '/' && *p != '.' && *p != ':') return level;
  if (in_level) *in_level = true;
  return -1;
}

const char* FindVariableSeparator(const char* path, bool old_code, int swf_version) {
  if (!path) return nullptr;
  if (!old_code) return FindLastOf(':', '.', path);
  // "a:b.scroll" splits at the dot, "a:b.c" at the colon, and "a.b" gives null.
  if (const char* dot = strrchr(path, '.')) {
    bool exact = CaseSensitive(swf_version);
    if (StrEqual(dot, ".scroll", exact) || StrEqual(dot, ".maxscroll", exact)) return dot;
  }
  return strrchr(path, ':');
}

const char* FindLastOf(char a, char b, const char* text) {
  if (!text) return nullptr;
  const char* last = nullptr;
  for (; *text; ++text) {
    if (*text == a || *text == b) last = text;
  }
  return last;
}

bool IsSlashPath(const char* name) {
  if (!name || !strchr(name, '/')) return false;
  // "/a/b" passes; "/a:b" names a variable and does not.
  return !FindLastOf('.', ':', name);
}
