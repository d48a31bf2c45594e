// The small text rules of target paths that do not need the display: level
// names, where a variable name splits into a path and a variable, and which
// names are slash paths.
//
// What depends on the running code comes in as arguments, so that the
// player's path resolution and the interpreter ask the same rules with their
// own view of that code: swf_version is the version of the running movie
// (names compare exactly above 6, ignoring ASCII case up to 6) and old_code
// is set while code of SWF 4 or older runs in an action context (its dots
// are not separators).
//
// Texts are NUL-terminated; a null text is read as no text (no level, no
// separator, not a path). Nothing here allocates or limits a text's length.
#ifndef PLAYER_DATA_TARGET_PATH_TEXT_H_
#define PLAYER_DATA_TARGET_PATH_TEXT_H_

#include <cstdint>

#include "player/runtime/string_buffer.h"

// The level of the class library and of _global objects; it is written as
// "_global", never as a "_level" name.
constexpr int32_t kGlobalLevel = 15999;

// Appends "_global" for kGlobalLevel, else "_level" and the decimal number.
void LevelName(StringBuffer* buffer, int32_t level);

// The level a text names: it begins with "_level" or "_vorla" and a number
// follows (an optional '-', decimal digits with at most one '.'; the value
// is the whole part). With exact nothing may follow the number but one '/';
// without, the number ends at the first character that cannot continue it.
// -1 for any other text, also when no digit follows or the whole part does
// not fit in 32 bits. A negative number comes back as it is: callers take
// only numbers >= 0 as levels.
int32_t LevelNumber(const char* text, bool exact, int swf_version);

// The level a load's target text names, or -1. The level's own name
// ("_level1", "_level1/") names it, and so does, as the loose form above
// reads it, a level name followed by what is no path ("_level1 "). A level
// name followed by a path ('/', '.' or ':' and on: "_level1.holder",
// "_level1/holder") names something inside that level, not the level: -1,
// and *in_level (when given) is set.
int32_t LoadTargetLevel(const char* text, int swf_version, bool* in_level);

// The separator between the path and the variable of a name, or null. Out
// of old code it is the last ':' or '.'. In old code it is the last '.' when
// the text from it is ".scroll" or ".maxscroll" (the text-field properties
// of old movies), else the last ':'.
const char* FindVariableSeparator(const char* path, bool old_code, int swf_version);

// The last occurrence of a or b in text, or null.
const char* FindLastOf(char a, char b, const char* text);

// Whether a name is written in slash syntax: it holds a '/' and neither a
// '.' nor a ':'.
bool IsSlashPath(const char* name);

#endif  // PLAYER_DATA_TARGET_PATH_TEXT_H_
