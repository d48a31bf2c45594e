/*
 * Keeps a player's options and turns option text into typed, owned state. Text enters through the
 * setters or through ParseArguments, which reads quoted parts with unescapeString and hands each
 * pair to AppendArgument. Copying clears the target, puts the defaults back and replays the
 * source's arguments and preloads through AddArgument and AddPreload, so the counts are rebuilt
 * with the storage. The font names, the font movie and the global preload list are file-level
 * variables shared by all instances until a reset or GlobalCleanup. LoadCustomFontMovie resets the
 * font names too, so SetDeviceFontNames has to come after it to have effect.
 */
#include "dorvik/instance/client_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dorvik/files/device_root.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"

// One day: 24 * 60 * 60 seconds.
long g_maxSecondsRuntime = 86400;

namespace {

// The addresses of these three arrays matter as well as their text: RestoreFont compares pointers
// to tell a default from an owned copy.
const char kDefaultSans[] = "Bitstream Vera Sans";
const char kDefaultSerif[] = "Bitstream Vera Serif";
const char kDefaultMono[] = "Bitstream Vera Sans Mono";

// Constant texts until SetDeviceFontNames stores owned copies.
const char* g_font_sans = kDefaultSans;
const char* g_font_serif = kDefaultSerif;
const char* g_font_mono = kDefaultMono;
// The movie and its size change together: null with 0, or an owned block with the byte count read
// from the file.
unsigned char* g_font_movie = nullptr;
long g_font_movie_size = 0;
PreloadEntry* g_global_preloads = nullptr;
int g_global_preload_count = 0;

// A fixed set that no locale changes; vertical tab and form feed do not count as blanks.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Null becomes an empty text, so a null result can only mean that the allocation failed. Callers
// that must keep null apart from empty test for it first.
char* Copy(const char* text) { return DorvikMem::strdup(text ? text : ""); }

// Takes the pointer by reference and nulls it, so freeing the same member twice does nothing the
// second time.
void FreeText(char*& text) {
  if (text) DV_FREE(text);
  text = nullptr;
}

// The test is on the address, not the text: a copy that happens to spell the default name is still
// freed. Constants never reach DV_FREE.
void RestoreFont(const char*& name, const char* fallback) {
  if (name != fallback) DV_FREE(const_cast<char*>(name));
  name = fallback;
}

// Appends a new entry for name at the end of the list; false when it cannot
// be made.
bool AppendPreload(PreloadEntry** list, int* count, const char* name) {
  PreloadEntry* entry = new PreloadEntry(name);
  if (!entry) return false;
  // The entry exists but its text could not be copied. It is not linked yet, so deleting it leaves
  // list and count untouched.
  if (!entry->name) {
    delete entry;
    return false;
  }
  // Walks the links themselves rather than the entries, so an empty list needs no special case:
  // tail then still points at the list head.
  PreloadEntry** tail = list;
  while (*tail) tail = &(*tail)->next;
  *tail = entry;
  ++*count;
  return true;
}

}  // namespace

// The name is null when the copy failed; AppendPreload checks for that before it links the entry.
PreloadEntry::PreloadEntry(const char* text) : next(nullptr), name(Copy(text)) {}

PreloadEntry::~PreloadEntry() {
  FreeText(name);
  // Iteratively, so a long list cannot exhaust the stack.
  PreloadEntry* rest = next;
  next = nullptr;
  // Each entry is cut off from its successor before it is deleted. Its own destructor then finds
  // next null and skips this loop, which keeps the nesting at two calls for a list of any length.
  while (rest) {
    PreloadEntry* after = rest->next;
    rest->next = nullptr;
    delete rest;
    rest = after;
  }
}

ClientSettings::ClientSettings() : fileName(nullptr), argumentNames(nullptr), argumentValues(nullptr),
                                   htmlCacheStatsFile(nullptr), preloads(nullptr) {
  SetDefaults();
}

// Delegates to the default constructor first, because CopyFrom starts with Clear, which frees
// whatever the pointers hold; they must be null by then.
ClientSettings::ClientSettings(const ClientSettings& other) : ClientSettings() { CopyFrom(other); }

ClientSettings::~ClientSettings() { Clear(); }

// Overwrites the owned pointers without freeing them, so it may run only on a new object or
// straight after Clear.
void ClientSettings::SetDefaults() {
  fileName = nullptr;
  memoryBlocks = 384;
  screenWidth = 320;
  screenHeight = 240;
  screen_stride = 0;
  screen_rotate = 0;
  screen_update = true;
  vorla_quality = 2;
  audioEnabled = true;
  sound_buffers = 16;
  sound_sample_rate = 44100;
  sound_channels = 2;
  sound_bytes_per_channel = 2;
  sound_samples_per_buffer = 8192;
  soundHwSync = 0;
  argument_count = 0;
  argumentNames = nullptr;
  argumentValues = nullptr;
  master = true;
  captureCache = false;
  useCache = false;
  allowQuit = false;
  allowCrossdomain = false;
  crossDomainChangeFlag = false;
  url_cache_blocks = 4096;
  url_cache_aggression_lvl = 5;
  htmlCacheStatsFile = nullptr;
  htmlCacheWriteInterval = 60;
  frameBuffer = 0;
  widgetLoadTimeout = 60;
  reserved1 = 1;
  reserved2 = 2;
  asynchronousLoad = false;
  messageOptions = 3;
  preloads = nullptr;
  preloadCount = 0;
}

// Gives back owned memory and zeroes the counts that go with it. The plain settings, such as the
// screen size, keep their values; CopyFrom calls SetDefaults for those.
void ClientSettings::Clear() {
  FreeText(fileName);
  ClearArguments();
  FreeText(htmlCacheStatsFile);
  delete preloads;
  preloads = nullptr;
  preloadCount = 0;
}

// A deep copy: afterwards the two objects share no text, array or preload entry, and either may be
// destroyed first. A field not assigned below holds its default value, not the one it had before.
void ClientSettings::CopyFrom(const ClientSettings& other) {
  if (&other == this) return;  // clearing first would lose what is copied
  Clear();
  SetDefaults();
  // Copy would turn null into an empty text; the test keeps an unset name unset. The same goes for
  // htmlCacheStatsFile.
  if (other.fileName) fileName = Copy(other.fileName);
  memoryBlocks = other.memoryBlocks;
  screenWidth = other.screenWidth;
  screenHeight = other.screenHeight;
  screen_stride = other.screen_stride;
  screen_rotate = other.screen_rotate;
  screen_update = other.screen_update;
  vorla_quality = other.vorla_quality;
  audioEnabled = other.audioEnabled;
  sound_buffers = other.sound_buffers;
  sound_sample_rate = other.sound_sample_rate;
  sound_channels = other.sound_channels;
  sound_bytes_per_channel = other.sound_bytes_per_channel;
  sound_samples_per_buffer = other.sound_samples_per_buffer;
  url_cache_blocks = other.url_cache_blocks;
  url_cache_aggression_lvl = other.url_cache_aggression_lvl;
  htmlCacheWriteInterval = other.htmlCacheWriteInterval;
  if (other.htmlCacheStatsFile) htmlCacheStatsFile = Copy(other.htmlCacheStatsFile);
  messageOptions = other.messageOptions;
  // SetDefaults left argument_count at 0 and AddArgument raises it for each stored pair, so the
  // count is not assigned here. The preload loop below relies on the same rule for preloadCount.
  for (int i = 0; i < other.argument_count; ++i) AddArgument(other.argumentNames[i], other.argumentValues[i]);
  master = other.master;
  captureCache = other.captureCache;
  useCache = other.useCache;
  allowQuit = other.allowQuit;
  allowCrossdomain = other.allowCrossdomain;
  frameBuffer = other.frameBuffer;
  widgetLoadTimeout = other.widgetLoadTimeout;
  asynchronousLoad = other.asynchronousLoad;
  for (const PreloadEntry* e = other.preloads; e; e = e->next) AddPreload(e->name);
}

// Null clears the name. The new copy is made before the old text is freed, so text may be the
// present fileName itself.
void ClientSettings::SetFileName(const char* text) {
  char* copy = text ? Copy(text) : nullptr;
  FreeText(fileName);
  fileName = copy;
}

// Takes ownership of both texts whatever the result: they are stored on success and freed on
// failure, so the caller must not touch them after false. A null for either one counts as a failed
// copy.
bool ClientSettings::AppendArgument(char* name, char* value) {
  if (!name || !value) {
    if (name) DV_FREE(name);
    if (value) DV_FREE(value);
    return false;
  }
  size_t bytes = sizeof(char*) * (static_cast<size_t>(argument_count) + 1);
  // Each resized array is adopted at once, since the old block may be gone. If the second resize
  // fails, argumentNames merely has one spare slot; argument_count stays, and the next call asks
  // for the same size again.
  char** names = static_cast<char**>(DV_REALLOC(argumentNames, bytes));
  if (names) argumentNames = names;
  char** values = names ? static_cast<char**>(DV_REALLOC(argumentValues, bytes)) : nullptr;
  if (values) argumentValues = values;
  if (!names || !values) {
    DV_FREE(name);
    DV_FREE(value);
    return false;
  }
  argumentNames[argument_count] = name;
  argumentValues[argument_count] = value;
  ++argument_count;
  return true;
}

void ClientSettings::AddArgument(const char* name, const char* value) {
  DorvikDebug::Print("ClientSettings::AddArgument() adding %s=%s\n", name ? name : "", value ? value : "");
  AppendArgument(Copy(name), Copy(value));
}

// The texts go first, while argument_count still tells how many there are, then the two arrays.
// With no arguments both arrays may be null, and the loop does not run.
void ClientSettings::ClearArguments() {
  for (int i = 0; i < argument_count; ++i) {
    FreeText(argumentNames[i]);
    FreeText(argumentValues[i]);
  }
  if (argumentNames) DV_FREE(argumentNames);
  if (argumentValues) DV_FREE(argumentValues);
  argumentNames = nullptr;
  argumentValues = nullptr;
  argument_count = 0;
}

// Works in two passes: the first finds the closing quote, which bounds the size of the result, and
// the second copies and decodes. The character at *position is skipped without a check, so the
// caller makes sure it is the opening quote. On null *position is unchanged.
char* unescapeString(const char* text, int* position) {
  if (!text || !position) return nullptr;
  const int length = static_cast<int>(strlen(text));
  int start = *position;
  if (start < 0 || start >= length) return nullptr;
  // The closing quote is the first one no backslash takes.
  int end = start + 1;
  while (end < length && text[end] != '"') end += (text[end] == '\\' && end + 1 < length) ? 2 : 1;
  if (end > length) end = length;
  DorvikDebug::Print("unescapeString(%s,%d) [%s] - portion to parse is %d/%d\n", text, start, text + start,
                     end - start - 1, length);
  // Room for the text between the quotes plus the terminator. For "a\nb" at offset 0 the closing
  // quote is at 5, so 5 bytes are taken; the escape shrinks to one character and 4 are used.
  // *position becomes 6.
  size_t bytes = static_cast<size_t>(end - start);
  char* out = static_cast<char*>(DV_MALLOC(bytes));
  if (!out) {
    DorvikDebug::Print("unescapeString() failed for %u bytes\n", static_cast<unsigned>(bytes));
    return nullptr;
  }
  char* w = out;
  for (int i = start + 1; i < end; ++i) {
    char c = text[i];
    if (c == '\\') {
      // Reached only when the text ends in a lone backslash without a closing quote; that
      // backslash is dropped.
      if (++i >= end) break;
      switch (text[i]) {
        case 'b': c = '\b'; break;
        case 'f': c = '\f'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        default: c = text[i]; break;
      }
    }
    *w++ = c;
  }
  *w = '\0';
  *position = end < length ? end + 1 : length;
  return out;
}

// Scans once from left to right, with pos as the shared cursor that unescapeString also moves. {a:
// "1", b: "x"} stores a=1 and b=x and returns 2. Text after the brace that brings depth back to 0
// is not looked at.
int ClientSettings::ParseArguments(const char* text) {
  if (!text) return 0;
  const int length = static_cast<int>(strlen(text));
  int pos = 0;
  while (pos < length && IsBlank(text[pos])) ++pos;
  if (pos >= length || text[pos] != '{') return 0;
  ++pos;
  int depth = 1;
  int count = 0;
  // Also ends when the text runs out, so a list without its last closing brace still returns its
  // count.
  while (pos < length && depth >= 1) {
    while (pos < length && IsBlank(text[pos])) ++pos;
    if (pos >= length) break;
    if (text[pos] == '}') {
      --depth;
      ++pos;
      continue;
    }
    // An inner brace only raises depth; the pairs inside join the same flat argument list.
    if (text[pos] == '{') {
      ++depth;
      ++pos;
      continue;
    }
    char* name;
    if (text[pos] == '"') {
      name = unescapeString(text, &pos);
    } else {
      // A bare name runs up to a blank, colon or comma and has no escapes. It can be empty: with
      // two commas in a row the second one gives an empty name, and the missing colon then ends
      // the parse with -1.
      int from = pos;
      while (pos < length && !IsBlank(text[pos]) && text[pos] != ':' && text[pos] != ',') ++pos;
      name = static_cast<char*>(DV_MALLOC(static_cast<size_t>(pos - from) + 1));
      if (name) {
        memcpy(name, text + from, static_cast<size_t>(pos - from));
        name[pos - from] = '\0';
      }
    }
    if (!name) {
      DorvikDebug::Print("ClientSettings::ParseArguments() malloc failed\n");
      return -1;
    }
    while (pos < length && IsBlank(text[pos])) ++pos;
    if (pos >= length || text[pos] != ':') {
      DorvikDebug::Print("ClientSettings::ParseArguments() expected : at offset %d/%d in %s, got %s\n", pos, length,
                         text, text + pos);
      DV_FREE(name);
      return -1;
    }
    ++pos;
    while (pos < length && IsBlank(text[pos])) ++pos;
    // Values must be quoted; a bare number or word is a syntax error. The name is not stored yet,
    // so it is freed here.
    if (pos >= length || text[pos] != '"') {
      DorvikDebug::Print("ClientSettings::ParseArguments() expected \" at offset %d/%d in %s, got %s\n", pos, length,
                         text, text + pos);
      DV_FREE(name);
      return -1;
    }
    // text[pos] is known to be a quote inside the text, so null can only come from a failed
    // allocation.
    char* value = unescapeString(text, &pos);
    if (!value) {
      DorvikDebug::Print("ClientSettings::ParseArguments() failed to get string\n");
      DV_FREE(name);
      return -1;
    }
    DorvikDebug::Print(
        "ClientSettings::ParseArguments() adding name=\"%s\", value=\"%s\", offset=%d/%d, remainder=\"%s\"\n", name,
        value, pos, length, pos < length ? text + pos : "<end>");
    DorvikDebug::Print("ClientSettings::AddArgument() adding %s=%s\n", name, value);
    // Both texts now belong to AppendArgument, even when it fails. A pair that could not be stored
    // is left out of the count, and parsing goes on.
    if (AppendArgument(name, value)) ++count;
    while (pos < length && IsBlank(text[pos])) ++pos;
    // The comma is optional: pairs parted only by blanks are read as well, and one comma before
    // the closing brace is accepted.
    if (pos < length && text[pos] == ',') ++pos;
  }
  return count;
}

// Replaces each "%p" by the process id: with id 42, "s%p.txt" becomes "s42.txt". Null clears the
// name; a refused name leaves the earlier one in place.
void ClientSettings::SetStatsFile(const char* name) {
  if (!name) {
    FreeText(htmlCacheStatsFile);
    return;
  }
  if (strlen(name) >= kStatsNameLimit) {
    DorvikDebug::PrintLevel(kDebugError, "ClientSettings::SetStatsFile(%s) - maximum length exceeded\n", name);
    return;
  }
  char pid[24];
  snprintf(pid, sizeof pid, "%u", static_cast<unsigned>(getpid()));
  const size_t pid_len = strlen(pid);
  char final_name[kStatsFinalLimit + 1];
  size_t n = 0;
  int substitutions = 0;
  for (const char* p = name; *p;) {
    const char* piece = p;
    size_t piece_len = 1;
    if (p[0] == '%' && p[1] == 'p') {
      piece = pid;
      piece_len = pid_len;
      ++substitutions;
      p += 2;
    } else {
      ++p;
    }
    // The limit on name alone is not enough, because an id longer than two digits makes the text
    // grow with each "%p". The check comes before the copy, and the array's one extra byte holds
    // the terminator.
    if (n + piece_len > kStatsFinalLimit) {
      DorvikDebug::PrintLevel(kDebugError, "ClientSettings::SetStatsFile(%s) - maximum length exceeded\n", name);
      return;
    }
    memcpy(final_name + n, piece, piece_len);
    n += piece_len;
  }
  final_name[n] = '\0';
  if (substitutions > 0)
    DorvikDebug::Print("ClientSettings::SetStatsFile() %d substitutions, final = %s\n", substitutions, final_name);
  // Copied before the old name is freed, so a failed allocation keeps the old name.
  char* copy = Copy(final_name);
  if (!copy) return;
  FreeText(htmlCacheStatsFile);
  htmlCacheStatsFile = copy;
}

void ClientSettings::AddPreload(const char* name) {
  if (!AppendPreload(&preloads, &preloadCount, name))
    DorvikDebug::Print("ClientSettings::AddPreload(%s) failed - new returned null\n", name ? name : "");
}

void ClientSettings::AddGlobalPreload(const char* name) {
  if (!AppendPreload(&g_global_preloads, &g_global_preload_count, name))
    DorvikDebug::Print("ClientSettings::AddGlobalPreload(%s) failed - new returned null\n", name ? name : "");
}

// Hands out the list itself, not a copy; its entries are gone after GlobalCleanup.
PreloadEntry* ClientSettings::GlobalPreloads() { return g_global_preloads; }
int ClientSettings::GlobalPreloadCount() { return g_global_preload_count; }

// A bit mask: 1 for stderr, 2 for timestamps, 4 for syslog. A value of 5 turns on stderr and
// syslog without timestamps. Only this method passes the bits on to DorvikDebug; the default and
// CopyFrom just store messageOptions. The closing message already follows the new choice.
void ClientSettings::SetLogOptions(unsigned bits) {
  messageOptions = static_cast<int>(bits);
  DorvikDebug::SetSyslogOutput((bits & 4) != 0);
  DorvikDebug::SetTimestampPrefix((bits & 2) != 0);
  DorvikDebug::SetStderrOutput((bits & 1) != 0);
  DorvikDebug::Print("ClientSettings::SetLogOptions(%u)\n", bits);
}

int ClientSettings::CheckScreen() {
  // Both limits are inclusive: 1024 x 768 passes, 1025 x 768 does not.
  if (screenWidth <= kMaxScreenWidth && screenHeight <= kMaxScreenHeight) return 1;
  fprintf(stderr, "Invalid screen resolution %dX%d (max=%dX%d)\n", screenWidth, screenHeight, kMaxScreenWidth,
          kMaxScreenHeight);
  return 0;
}

void ClientSettings::Dump() {
  DorvikDebug::Print("ClientSettings()::Dump\n");
  DorvikDebug::Print(" fileName:                 %s\n", fileName ? fileName : "(null)");
  DorvikDebug::Print(" asynchronous load:        %c\n", asynchronousLoad ? 'T' : 'f');
  // Blocks are shown as 32 K each: the default 384 prints as 12288 K.
  DorvikDebug::Print(" memory blocks:            %d (%d K)\n", memoryBlocks, memoryBlocks * 32);
  DorvikDebug::Print(" screen_size:              %dX%d\n", screenWidth, screenHeight);
  DorvikDebug::Print(" screen_stride:            %d\n", screen_stride);
  DorvikDebug::Print(" screen_rotate:            %d\n", screen_rotate);
  DorvikDebug::Print(" screen_update:            %c\n", screen_update ? 'T' : 'F');
  struct Line {
    // Holds 31 characters and the terminator; a longer literal in the table below does not
    // compile.
    char format[32];
    const int* value;
  };
  const Line lines[] = {
      {" vorla_quality:            %d\n", &vorla_quality},
      {" sound_buffers:            %d\n", &sound_buffers},
      {" sound_sample_rate:        %d\n", &sound_sample_rate},
      {" sound_channels:           %d\n", &sound_channels},
      {" sound_bytes_per_channel:  %d\n", &sound_bytes_per_channel},
  };
  for (const Line& line : lines) DorvikDebug::Print(line.format, *line.value);
  DorvikDebug::Print(" sound_samples_per_buffer: %d\n", sound_samples_per_buffer);
  // The next three flags get a line only when set, allowCrossdomain only when not set, so a
  // missing line tells the value too.
  if (captureCache) DorvikDebug::Print(" captureCache:             T\n");
  if (useCache) DorvikDebug::Print(" useCache:                 T\n");
  if (allowQuit) DorvikDebug::Print(" allowQuit:                T\n");
  if (!allowCrossdomain) DorvikDebug::Print(" allowCrossdomain:         F\n");
  DorvikDebug::Print(" url_cache_blocks:         %dK\n", url_cache_blocks);
  DorvikDebug::Print(" url_cache_aggression_lvl: %d\n", url_cache_aggression_lvl);
  DorvikDebug::Print(" htmlCacheWriteInterval:   %d\n", htmlCacheWriteInterval);
  DorvikDebug::Print(" htmlCacheStatsFile:       %s\n", htmlCacheStatsFile ? htmlCacheStatsFile : "(null)");
  DorvikDebug::Print(" maxSecondsRuntime:        %ld\n", g_maxSecondsRuntime);
  DorvikDebug::Print(" preloadCount:             %d\n", preloadCount);
  for (const PreloadEntry* e = preloads; e; e = e->next) DorvikDebug::Print("    %s\n", e->name);
  DorvikDebug::Print(" argument_count:           %d\n", argument_count);
  for (int i = 0; i < argument_count; ++i) DorvikDebug::Print("  %s=%s\n", argumentNames[i], argumentValues[i]);
}

// Each call sets all three names: one passed as null, or whose copy fails, ends up at its default
// rather than at its earlier value.
void ClientSettings::SetDeviceFontNames(const char* sans, const char* serif, const char* mono) {
  RestoreFont(g_font_sans, kDefaultSans);
  RestoreFont(g_font_serif, kDefaultSerif);
  RestoreFont(g_font_mono, kDefaultMono);
  char* copy;
  if (sans && (copy = Copy(sans))) g_font_sans = copy;
  if (serif && (copy = Copy(serif))) g_font_serif = copy;
  if (mono && (copy = Copy(mono))) g_font_mono = copy;
}

void ClientSettings::ResetDeviceFonts() {
  if (g_font_movie) DV_FREE(g_font_movie);
  g_font_movie = nullptr;
  g_font_movie_size = 0;
  RestoreFont(g_font_sans, kDefaultSans);
  RestoreFont(g_font_serif, kDefaultSerif);
  RestoreFont(g_font_mono, kDefaultMono);
}

// Pointers from these three getters last until the names are next set or reset, which
// LoadCustomFontMovie and GlobalCleanup also do.
const char* ClientSettings::DeviceFontSans() { return g_font_sans; }
const char* ClientSettings::DeviceFontSerif() { return g_font_serif; }
const char* ClientSettings::DeviceFontMono() { return g_font_mono; }

// The block stays owned here; the next load, reset or cleanup frees it.
const unsigned char* ClientSettings::CustomFontMovie(long* size) {
  if (size) *size = g_font_movie_size;
  return g_font_movie;
}

// The reset comes first, so after a failure no custom movie is loaded and the font names are the
// defaults. The new block is published only once it has been read in full.
int ClientSettings::LoadCustomFontMovie(const char* path) {
  ResetDeviceFonts();
  if (!path) path = "";
  DevicePathBuffer resolved;
  const char* where = resolved.Resolve(path);
  int fd = where ? open(where, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) {
    // No path came back, so open never ran and errno says nothing about this failure; a code is
    // chosen instead.
    int err = where ? errno : ENAMETOOLONG;
    DorvikDebug::PrintLevel(kDebugError, "ClientSettings::LoadCustomFontMovie(%s) failed errno=%d (%s)\n", path, err,
                            strerror(err));
    return -1;
  }
  // Only a regular file has a size to read; a folder's seek end is no size.
  struct stat st;
  off_t end = fstat(fd, &st) != 0 ? -1 : !S_ISREG(st.st_mode) ? (errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL, -1)
                                                             : lseek(fd, 0, SEEK_END);
  if (end < 0) {
    // Saved before the calls below can change errno. For anything but a regular file the
    // expression above has set it itself, EISDIR for a folder and EINVAL otherwise.
    int err = errno;
    DorvikDebug::Print("ClientSettings::LoadCustomFontMovie(%s) seek failed errno=%d (%s)\n", path, err,
                       strerror(err));
    close(fd);
    return -1;
  }
  long size = static_cast<long>(end);
  // The extra byte keeps the request above zero for an empty file, which then loads with size 0.
  unsigned char* bytes = static_cast<unsigned char*>(DV_MALLOC(static_cast<size_t>(size) + 1));
  if (!bytes) {
    DorvikDebug::Print("ClientSettings::LoadCustomFontMovie(%s) malloc(%ld) failed\n", path, size);
    close(fd);
    return -1;
  }
  long got = 0;
  if (lseek(fd, 0, SEEK_SET) == 0) {
    while (got < size) {
      ssize_t n = read(fd, bytes + got, static_cast<size_t>(size - got));
      // A read may return less than asked or be interrupted by a signal; the loop goes on from got
      // in both cases. End of file or another error stops it, and the comparison below then
      // reports the short read.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += n;
    }
  }
  if (got != size) {
    DV_FREE(bytes);
    DorvikDebug::Print("ClientSettings::LoadCustomFont(%s) read() failed for %ld bytes, actual read %ld\n", path,
                       size, got);
    close(fd);
    return -1;
  }
  close(fd);
  g_font_movie = bytes;
  g_font_movie_size = size;
  DorvikDebug::Print("ClientSettings::LoadCustomFont(%s) loaded successfully, %ld bytes\n", path, size);
  return 0;
}

// Puts the process-wide state back to its starting values, so a second call finds nothing to free
// and the lists and fonts can be filled again.
void ClientSettings::GlobalCleanup() {
  delete g_global_preloads;
  g_global_preloads = nullptr;
  g_global_preload_count = 0;
  ResetDeviceFonts();
}
