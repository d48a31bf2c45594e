/*
 * Turns configuration-file lines and command-line words into option codes and value text. One
 * table, expanded from the macro list in the header, serves both kinds of named option:
 * GetCfgFileOption and ParseLongOption split their input and pass the name to FindCfgOption, which
 * also checks that enough values are present. Short letters go through ShortOptionParser instead,
 * which consults a letter string and keeps its place in argv between calls. Values from the file
 * are heap copies the caller must free; short-option values point into argv.
 */
#include "dorvik/process/options.h"

#include <strings.h>

#include <cstring>

#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"

static_assert(kOptionCount == 106, "the option table has 106 entries");
// Long-only codes share one number space with the letters, whose character codes run from '2' (50)
// to 'z' (122). These limits keep the two from meeting.
static_assert(kOptLastLowCode <= 19, "the first run of long-only codes ends at 19");
static_assert(kOptLastHighCode <= 1063, "the second run of long-only codes ends at 1063");

#define DV_OPTION_ENTRY(code, args, name) {code, args, name},
// The array bound and the entries expand from the same list, so they cannot drift apart.
const OptionEntry kOptionTable[kOptionCount] = {DV_OPTION_TABLE(DV_OPTION_ENTRY)};
#undef DV_OPTION_ENTRY

// This string, not the table, decides whether a letter takes a value. The two can differ: d takes
// one word here while Define needs two arguments, and R takes none while BacktickDebug needs one.
const char kShortOptions[] = "a:Ab:c:Cd:De:E:f:F:g:G:hH:i:I:j:k:K:l:L:m:M:n:N:o:p:P:q:QrRs:S:t:T:u:Uvw:W:x:Xy:Y:zZ:23";

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// Counts the line end as a break too, so a word cut from an fgets line never carries its newline.
bool IsWordBreak(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Passing null for %s is undefined, and a file line may have no arguments.
const char* TextOrNull(const char* text) { return text ? text : "(null)"; }

const char* FileBaseName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// A tracked copy of n characters; null when it cannot be made.
char* CopyRun(const char* text, size_t n) {
  char* copy = static_cast<char*>(DV_MALLOC(n + 1));
  if (!copy) return nullptr;
  memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}

// Clears the pointer as well, so that a later line without this argument cannot return a freed
// copy.
void FreeText(char** text) {
  if (*text) DV_FREE(*text);
  *text = nullptr;
}

// Written by hand, not derived from the table, so a changed option must be changed here too.
// Defaults of bit options are sums: log mask 291 is 1 + 2 + 32 + 256, that is errors, warnings, AS
// trace and video stats.
const char* const kUsageLines[] = {
    "  -m <32K memory blocks (384 = 12mb)>",
    "  -x <screen width in pixels (320)>",
    "  -y <screen height in pixels (240)>",
    "  -s <screen stride in bytes per row (0 = width * 2)>",
    "  -n <number of sound buffers (16)>",
    "  -b <samples per sound buffer (8192)>",
    "  -p <sound sample rate (44100)>",
    "  -e <sound channels, 1 or 2 (2)>",
    "  -k <sound bytes per channel, 1 or 2 (2)>",
    "  -r [X] (rotate additional 90 degrees - may be used multiple times)",
    "  -q <rendering quality 0-2 (2)>",
    "  -d <name=value (movie variable - may be used multiple times)>",
    "  -o <network open debug level 0-2 (2)>",
    "  -D [X] (no screen updates)",
    "  -A (no audio)",
    "  -u <url cache size in K (4096)>",
    "  -a <url cache aggression level (5)>",
    "  -S <cache statistics file>",
    "  -I <cache statistics write interval in seconds (60)>",
    "  -L <message options (3): 1=stderr or log file, 2=time stamp prefix, 4=syslog>",
    "  -l <log mask (291): 1=errors, 2=warnings, 4=info, 8=trace, 16=debug,",
    "      32=AS trace, 64=AS debug, 128=realtime debug, 256=video stats>",
    "  -M <master movie (the -i movie becomes its slave)>",
    "  -E <certificate list file (/usr/share/certs/curl-ca-bundle.crt)>",
    "  -f <frame buffer option bits (2)>",
    "  -H <HTTP and memory option bits (9): 1=use libcurl, 2=report memory usage, 4=verbose memory reporting,",
    "      8=throttle large HTTP transfers, 16=localhost is the file system root,",
    "      32=log tracked frees and reallocations, 64=libcurl verbose, 128=report chunk allocations,",
    "      256=report chunk frees>",
    "  -P <preload movie (may be used multiple times)>",
    "  -U (do not load /usr/widgets/preload.swf)",
    "  -T [X] <timing statistics file>",
    "  -K <touch screen quadrant key mapping, 0 or 1 (0)>",
    "  -Y <minimum pump delay in ms (42)>",
    "  -Z <maximum pump delay in ms (83)>",
    "  -z (start even when another instance is running)",
    "  -X [X] (heap consistency checking)",
    "  -t [X] <timing collection run length in seconds (0)>",
    "  -R [X] (raise the backtick debug level - may be used multiple times)",
    "  -N [X] <device native debug bits 0-3, touch screen debug bits 4-11 (0)>",
    "  -w <backtick long timeout in seconds (10)>",
    "  -W <backtick long timeout action: 0=complain and continue, 1=abort command, 2=exit vorlaplayer (0)>",
    "  -F <signal to send running instance {SIGTERM=15, SIGHUP=1, SIGUSR1=10, SIGUSR2=12)>",
    "      SIGHUP (-F1) triggers processing of events read from /tmp/vorlaplayer.event",
    "  -g <global heap size in mb (0)>",
    "  -G <alternate cfg file or none>",
    "  -j <cache option bits[:cache data directory] (0)>",
    "  -2 (hardware sound sync)",
    "  -3 (no media daemon autostart)",
    "  -v (print the version and exit)",
    "  -h (print this text and exit)",
};

}  // namespace

int FindCfgOption(int given, const char* name) {
  if (!name) return 0;
  for (const OptionEntry& entry : kOptionTable) {
    if (strcasecmp(entry.name, name) != 0) continue;
    // Surplus arguments pass: "LogMask 3 4" still gives 'l'.
    if (given < entry.args) {
      DorvikDebug::Print("FindCfgOption() - option %s requires %d args, %d specified\n", name, entry.args, given);
      return -1;
    }
    return entry.code;
  }
  return 0;
}

int GetCfgFileOption(FILE* file, int* argc, char** arg1, char** arg2, char** rest) {
  *argc = 0;
  *arg1 = *arg2 = *rest = nullptr;
  if (!file) return 0;
  char line[kCfgLineBuffer];
  char name[kCfgLineBuffer];
  while (fgets(line, sizeof line, file)) {
    const char* p = line;
    while (IsBlank(*p)) ++p;
    if (*p == '#' || *p == '\r' || *p == '\n' || *p == '\0') continue;
    size_t name_len = 0;
    while (p[name_len] && !IsWordBreak(p[name_len])) ++name_len;
    // Cannot overflow: fgets stores at most 2047 characters and name is as large as line.
    memcpy(name, p, name_len);
    name[name_len] = '\0';
    p += name_len;

    // The rest of the line: after the name's blanks, up to a '#' or the line
    // end, without trailing blanks.
    const char* from = p;
    while (IsBlank(*from)) ++from;
    size_t rest_len = strcspn(from, "#\r\n");
    while (rest_len > 0 && IsBlank(from[rest_len - 1])) --rest_len;
    // For "LogMask 3 # note" rest becomes "3", while the word loop below yields "3" and "#" and a
    // count of 2.
    if (rest_len > 0) {
      *rest = CopyRun(from, rest_len);
      if (!*rest)
        DorvikDebug::PrintLevel(kDebugError, "%s:%d - malloc(%d) failed!\n", FileBaseName(__FILE__), __LINE__,
                                static_cast<int>(rest_len + 1));
    }

    // The first two words; a '#' is a word like any other here.
    char** args[] = {arg1, arg2};
    for (char** slot : args) {
      while (IsWordBreak(*p)) ++p;
      if (!*p) break;
      size_t n = 0;
      while (p[n] && !IsWordBreak(p[n])) ++n;
      *slot = CopyRun(p, n);
      // Stopping here also means that arg2 is never set without arg1.
      if (!*slot) break;  // no memory: the argument counts as absent
      ++*argc;
      p += n;
    }

    int code = FindCfgOption(*argc, name);
    // Ownership of the copies passes to the caller here. Both 0 (unknown) and -1 (too few
    // arguments) fall through to the next line.
    if (code > 0) return code;
    DorvikDebug::Print("GetCfgFileOption() - option %s with %d args %s,%s not recognized, ignoring!\n", name, *argc,
                       TextOrNull(*arg1), TextOrNull(*arg2));
    FreeText(arg1);
    FreeText(arg2);
    FreeText(rest);
    *argc = 0;
  }
  return 0;
}

int ParseLongOption(const char* word, char* value) {
  // Done before the null check, so value is a terminated string on every return.
  value[0] = '\0';
  if (!word) return 0;
  const char* p = word;
  if (p[0] == '-' && p[1] == '-') p += 2;
  // A name longer than the buffer matches no entry; cutting it keeps it so.
  char name[kLongValueBuffer];
  size_t name_len = strcspn(p, "= \t");
  // "--LogMask=3" gives a name of 7 characters and the value "3".
  const size_t keep = name_len < sizeof name - 1 ? name_len : sizeof name - 1;
  memcpy(name, p, keep);
  name[keep] = '\0';
  p += name_len;
  // Skips a whole run of separators, so a value cannot begin with '=' or a blank.
  p += strspn(p, "= \t");
  size_t value_len = strlen(p);
  if (value_len > kLongValueBuffer - 1) value_len = kLongValueBuffer - 1;
  memcpy(value, p, value_len);
  value[value_len] = '\0';
  // An empty value counts as absent, so "--LogMask=" gives -1. A name that was cut is not looked
  // up at all.
  int code = name_len == keep ? FindCfgOption(value_len > 0 ? 1 : 0, name) : 0;
  if (code <= 0) value[0] = '\0';
  return code;
}

void PrintUsage(const char* program, FILE* out) {
  fprintf(out, "usage: %s -i <filename> [\n", program ? program : "dorvikvorlaplayer");
  for (const char* line : kUsageLines) fprintf(out, "%s\n", line);
  fprintf(out, "] ([X] marks development-only options)\n");
  fprintf(out, "where swf file specified by -i is the main movie to play (master instance)\n");
}

ShortOptionParser::ShortOptionParser(int argc, char* const* argv, const char* letters)
    : argc_(argc), argv_(argv), letters_(letters ? letters : "") {}

int ShortOptionParser::Next() {
  value_ = nullptr;
  if (within_ == 0) {
    if (index_ >= argc_ || !argv_[index_]) return -1;
    const char* word = argv_[index_];
    // A lone "-" ends the options and, like any other non-option word, is not consumed; "--" is
    // stepped over.
    if (word[0] != '-' || word[1] == '\0') return -1;
    if (word[1] == '-' && word[2] == '\0') {
      ++index_;
      return -1;
    }
    within_ = 1;
  }
  const char* word = argv_[index_];
  const char letter = word[within_++];
  const bool last = word[within_] == '\0';
  // The colon is only a marker in the string and must not match as a letter. With kShortOptions,
  // "--LogMask=3" stops here too: bad_letter() is '-' and index() still names that word.
  const char* found = letter != ':' ? strchr(letters_, letter) : nullptr;
  if (!found) {
    bad_letter_ = letter;
    missing_value_ = false;
    if (last) set_index(index_ + 1);
    return '?';
  }
  if (found[1] != ':') {
    // Only the last letter moves on to the next word: "-rA" returns r with the index unchanged,
    // then A.
    if (last) set_index(index_ + 1);
    return letter;
  }
  if (!last) {
    value_ = word + within_;
  } else if (index_ + 1 < argc_ && argv_[index_ + 1]) {
    // The next word is taken whatever it looks like: "-l -r" makes "-r" the value of l.
    value_ = argv_[++index_];
  } else {
    bad_letter_ = letter;
    missing_value_ = true;
    // Ends the parse, so the following call returns -1.
    set_index(argc_);
    return '?';
  }
  set_index(index_ + 1);
  return letter;
}
