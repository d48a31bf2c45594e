/*
 * Formats log lines and routes them to a stream, to syslog and to a small ring of recent errors.
 * The print calls meet in VPrintThroughDoor, which tests the level against the mask, builds prefix
 * and escaped message in one stack buffer, asks AdmitLogLine whether the line may pass and hands
 * it to EmitLogLine for output. Script traces ask their own admission once, then send their lines
 * past that door. Settings, stream and ring are globals shared by the static methods, and
 * DivertLog and DebugDisplayMask change some of them for a while and put them back.
 */
#include "dorvik/process/dorvik_debug.h"

#include <sys/time.h>
#include <syslog.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "dorvik/files/device_root.h"
#include "dorvik/files/own_file.h"
#include "player/host/port_functions.h"

namespace {

// Constant-initialised: usable before and after main.
uint32_t g_mask = DorvikDebug::kDefaultMask;
// The level of the calls that are given none, Print and VPrint.
uint32_t g_level = DorvikDebug::kDefaultLevel;
bool g_stderr_output = true;
bool g_timestamp = true;
bool g_syslog = false;
bool g_syslog_opened = false;
bool g_flush_every_line = false;
char g_time_format[DorvikDebug::kTimeFormatMax + 1] = "%Y-%m-%d %H:%M:%S ";
// What follows the time: 0 nothing, 1 milliseconds, 2 microseconds, 3 the step counter in hex.
int g_prefix_variant = 0;
FILE* g_stream = nullptr;  // null: standard error
// True for a stream that SetLogFileName opened. Only such a stream is closed here; one handed in
// stays its caller's to close.
bool g_stream_owned = false;
int g_max_trace = DorvikDebug::kDefaultTraceLength;
// Not owned, and read anew for each prefix of variant 3, so it must stay valid until it is
// replaced or set to null.
const volatile int* g_step_counter = nullptr;
DorvikDebug::SyslogSink g_syslog_sink = nullptr;

struct RingSlot {
  int number;
  char text[DorvikDebug::kRingTextMax + 1];
};
int g_error_count = 0;
RingSlot g_ring[DorvikDebug::kRingSlots];
int g_read_index = 0;
int g_write_index = 0;
// Equal indexes mean either an empty or a full ring; this flag is true for the full one.
bool g_overrun = false;

char g_prefix_text[256];

FILE* Stream() { return g_stream ? g_stream : stderr; }

// strftime of the local time, with the format's last character replaced by
// `tail` when tail is given (the trailing blank of the default format).
size_t FormatLocal(char* out, size_t size, time_t seconds, const char* tail) {
  struct tm tm;
  if (!localtime_r(&seconds, &tm)) {
    out[0] = '\0';
    return 0;
  }
  char format[DorvikDebug::kTimeFormatMax + 1];
  size_t len = strlen(g_time_format);
  memcpy(format, g_time_format, len + 1);
  // The format should end in one character that can go, such as a blank. With the default format
  // and the tail ".042 ", a time reads "12:30:05.042 " rather than "12:30:05 .042 ".
  if (tail && len > 0) format[len - 1] = '\0';
  size_t n = format[0] ? strftime(out, size, format, &tm) : 0;
  out[n] = '\0';
  if (tail) {
    int extra = snprintf(out + n, size - n, "%s", tail);
    // snprintf returns the length it wanted, not what it stored. With size 10 and n 7, a tail of 5
    // has room for 2, so n becomes 9, the place of the terminator.
    if (extra > 0) n += static_cast<size_t>(extra) < size - n ? extra : size - n - 1;
  }
  return n;
}

// Writes a message into a bounded buffer: the format's own text as it is,
// and what each conversion yields (URLs, headers, movie and trace text come
// in that way) with its control bytes escaped, so no outside text can end
// a line and start one that passes for another. A line break that closes
// the whole message stays: a caller may hand its line whole as "%s".
class EscapingWriter {
 public:
  // Writes nothing yet: whoever builds the writer must terminate the buffer, or an empty message
  // would leave it unset.
  EscapingWriter(char* out, size_t size) : out_(out), size_(size) {}

  // The format's text.
  void Literal(char c) {
    CloseHeldBreak();
    Put(c);
  }
  // A conversion's output.
  void Converted(const char* text, size_t length) {
    // For "%s\n" with the text "a\n", the text's break is stored and held; the format's own break
    // then follows, so the held one is rewritten as a backslash and n, and the line still ends
    // once.
    CloseHeldBreak();
    for (size_t i = 0; i < length; ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c == '\n' && i + 1 == length) {
        Put('\n');
        held_break_ = true;
      } else if (c == '\t' || (c >= 0x20 && c != 0x7f)) {
        // Tabs and bytes from 0x80 up pass as they are, which keeps UTF-8 text readable.
        Put(static_cast<char>(c));
      } else {
        Escape(c);
      }
    }
  }
  size_t length() const { return length_; }
  bool cut() const { return cut_; }

 private:
  static constexpr char kHex[] = "0123456789abcdef";

  void Put(char c) {
    // One byte stays reserved for the terminator, so a size of 4 holds three characters. A size of
    // 0 stores nothing and sets cut_.
    if (length_ + 1 >= size_) {
      cut_ = true;
      return;
    }
    out_[length_++] = c;
    out_[length_] = '\0';
  }
  void Escape(unsigned char c) {
    Put('\\');
    switch (c) {
      case '\n': Put('n'); return;
      case '\r': Put('r'); return;
      default:
        Put('x');
        // Two hex digits, high half first: the byte 0x1b comes out as \x1b.
        Put(kHex[c >> 4]);
        Put(kHex[c & 15]);
    }
  }
  // More follows a conversion's closing line break: it was not the
  // message's end, so it is escaped after all.
  void CloseHeldBreak() {
    if (!held_break_) return;
    held_break_ = false;
    // A full buffer may have refused the break, so the last byte is looked at before one is taken
    // back.
    if (length_ && out_[length_ - 1] == '\n') {
      --length_;
      Escape('\n');
    }
  }

  char* out_;
  size_t size_;
  size_t length_ = 0;
  bool held_break_ = false;
  bool cut_ = false;
};

// One conversion of a printf format (flags, width, precision, length
// modifier and letter), formatted with its argument on its own.
bool FormatConversion(const char** format, va_list* args, EscapingWriter* writer) {
  const char* p = *format;  // at the '%'
  char conversion[32];
  size_t n = 0;
  auto add = [&](char c) {
    if (n + 1 < sizeof conversion) conversion[n++] = c;
  };
  add(*p++);
  while (*p && strchr("-+ #0'", *p)) add(*p++);
  // Width and precision given as stars are int arguments that come before the value, so they are
  // fetched here in that order. "%*.*f" with 8, 2 and x leaves 8 and 2 in stars and x for the
  // switch below.
  int stars[2];
  int star_count = 0;
  if (*p == '*') {
    stars[star_count++] = va_arg(*args, int);
    add(*p++);
  } else {
    while (*p >= '0' && *p <= '9') add(*p++);
  }
  if (*p == '.') {
    add(*p++);
    if (*p == '*') {
      stars[star_count++] = va_arg(*args, int);
      add(*p++);
    } else {
      while (*p >= '0' && *p <= '9') add(*p++);
    }
  }
  int longs = 0;
  char size_letter = 0;
  // "%lld" makes longs 2 and "%zu" sets size_letter to z. An h needs no note: a short arrives as
  // an int, and the copied conversion still tells snprintf to narrow it.
  while (*p && strchr("hlLqjzt", *p)) {
    if (*p == 'l' || *p == 'q') ++longs;
    if (*p != 'h' && *p != 'l') size_letter = *p;
    add(*p++);
  }
  const char letter = *p;
  // The format ended inside a conversion, as in "100%". The caller's pointer still stands at the
  // percent sign, so the caller prints that tail as plain text.
  if (!letter) return false;
  add(*p++);
  conversion[n] = '\0';
  *format = p;

  char text[DorvikDebug::kMessageBuffer];
  int got = -1;
// The stars' values go before the argument, as the format names them.
#define DV_FORMAT_ONE(value)                                                      \
  (star_count == 2   ? snprintf(text, sizeof text, conversion, stars[0], stars[1], value) \
   : star_count == 1 ? snprintf(text, sizeof text, conversion, stars[0], value)           \
                     : snprintf(text, sizeof text, conversion, value))
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  // The type fetched must be the one the caller passed: a wrong one would misread this argument
  // and could put all later ones out of step.
  switch (letter) {
    case 'd':
    case 'i':
      if (size_letter == 'j') got = DV_FORMAT_ONE(va_arg(*args, intmax_t));
      else if (size_letter == 'z' || size_letter == 't') got = DV_FORMAT_ONE(va_arg(*args, ptrdiff_t));
      else if (longs >= 2) got = DV_FORMAT_ONE(va_arg(*args, long long));
      else if (longs == 1) got = DV_FORMAT_ONE(va_arg(*args, long));
      else got = DV_FORMAT_ONE(va_arg(*args, int));
      break;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
      if (size_letter == 'j') got = DV_FORMAT_ONE(va_arg(*args, uintmax_t));
      else if (size_letter == 'z' || size_letter == 't') got = DV_FORMAT_ONE(va_arg(*args, size_t));
      else if (longs >= 2) got = DV_FORMAT_ONE(va_arg(*args, unsigned long long));
      else if (longs == 1) got = DV_FORMAT_ONE(va_arg(*args, unsigned long));
      else got = DV_FORMAT_ONE(va_arg(*args, unsigned));
      break;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      if (size_letter == 'L') got = DV_FORMAT_ONE(va_arg(*args, long double));
      else got = DV_FORMAT_ONE(va_arg(*args, double));
      break;
    case 'c':
      if (longs) got = DV_FORMAT_ONE(va_arg(*args, wint_t));
      else got = DV_FORMAT_ONE(va_arg(*args, int));
      break;
    case 's':
      if (longs) got = DV_FORMAT_ONE(va_arg(*args, const wchar_t*));
      else got = DV_FORMAT_ONE(va_arg(*args, const char*));
      break;
    case 'p':
      got = DV_FORMAT_ONE(va_arg(*args, void*));
      break;
    // Takes no argument: the C library puts in the text for errno.
    case 'm':
      got = snprintf(text, sizeof text, conversion);
      break;
    case 'n':
      // Nothing is written back through a log line's arguments.
      (void)va_arg(*args, void*);
      // The pointer was still fetched, so that the arguments after it stay in step.
      got = 0;
      break;
    case '%':
      writer->Literal('%');
      return true;
    // The argument's type is unknown, so no later argument could be fetched reliably. False tells
    // the caller to stop converting.
    default:
      return false;
  }
#pragma GCC diagnostic pop
#undef DV_FORMAT_ONE
  if (got > 0) {
    // snprintf gives the full length even when it cut the text, so the length is held to what the
    // buffer really contains.
    const size_t length = static_cast<size_t>(got) < sizeof text ? static_cast<size_t>(got) : sizeof text - 1;
    // A %c of a NUL byte counts too.
    writer->Converted(text, length);
  }
  return true;
}

// The message of format and args into out (at most size bytes with its
// terminator), outside text escaped; its length.
size_t FormatMessage(char* out, size_t size, const char* format, va_list args, bool* cut) {
  EscapingWriter writer(out, size);
  if (size) out[0] = '\0';
  // A local copy is needed because FormatConversion takes a pointer to the list: where va_list is
  // an array type, a parameter of that type is itself a pointer, and its address would have the
  // wrong type.
  va_list walk;
  va_copy(walk, args);
  for (const char* p = format ? format : ""; *p;) {
    if (*p != '%') {
      writer.Literal(*p++);
      continue;
    }
    // A conversion this writer does not know: the rest as it stands.
    if (!FormatConversion(&p, &walk, &writer)) {
      while (*p) writer.Literal(*p++);
    }
  }
  va_end(walk);
  *cut = writer.cut();
  return writer.length();
}

}  // namespace

// Returns the prefix's length without the terminator, cut to kTimePrefixMax and to the buffer. A
// null buffer or a size of 0 gives 0 and writes nothing.
int DorvikDebug::make_time_prefix(char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  char text[512];
  size_t n = 0;
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  char tail[32];
  switch (g_prefix_variant) {
    case 1:
      // Whole milliseconds, rounded down and padded: 42317 microseconds give ".042 ".
      snprintf(tail, sizeof tail, ".%03lu ", static_cast<unsigned long>(tv.tv_usec / 1000));
      n = FormatLocal(text, sizeof text, tv.tv_sec, tail);
      break;
    case 2:
      snprintf(tail, sizeof tail, ".%06lu ", static_cast<unsigned long>(tv.tv_usec));
      n = FormatLocal(text, sizeof text, tv.tv_sec, tail);
      break;
    case 3:
      // The cast to unsigned keeps a negative counter at eight digits: -1 shows as #ffffffff.
      snprintf(tail, sizeof tail, "#%08lx ",
               static_cast<unsigned long>(g_step_counter ? static_cast<unsigned>(*g_step_counter) : 0));
      n = FormatLocal(text, sizeof text, tv.tv_sec, tail);
      break;
    default:
      n = FormatLocal(text, sizeof text, tv.tv_sec, nullptr);
      break;
  }
  if (n > kTimePrefixMax) {
    // Written straight to standard error, because a log call would build a prefix again and come
    // back here.
    fprintf(stderr,
            "Error: unexpected timelen = %d in DorvikDebug::make_time_prefix() - truncating to 128 !!!\n",
            static_cast<int>(n));
    n = kTimePrefixMax;
  }
  if (n > size - 1) n = size - 1;
  memcpy(buffer, text, n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

// The text lives in one shared buffer that the next call overwrites, so a caller that keeps it
// must copy it.
const char* DorvikDebug::TimePrefix() {
  make_time_prefix(g_prefix_text, sizeof g_prefix_text);
  return g_prefix_text;
}

// The buffer must have room for kTimePrefixMax bytes, as no size is passed. It is left empty for a
// null format, a time that cannot be converted or a result that does not fit.
void DorvikDebug::FormatTime(time_t seconds, char* buffer, const char* format) {
  if (!buffer) return;
  buffer[0] = '\0';
  struct tm tm;
  if (!format || !localtime_r(&seconds, &tm)) return;
  size_t n = strftime(buffer, kTimePrefixMax, format, &tm);
  buffer[n] = '\0';
}

// With five slots, the fifth store brings the write index round to the read index and sets
// g_overrun. A sixth then moves the read index on by one and overwrites the oldest entry.
void DorvikDebug::StoreError(const char* text, size_t length) {
  // A full ring drops its oldest unread entry, so the newest five survive.
  if (g_overrun) g_read_index = (g_read_index + 1) % kRingSlots;
  RingSlot& slot = g_ring[g_write_index];
  if (length > kRingTextMax) length = kRingTextMax;
  memcpy(slot.text, text, length);
  slot.text[length] = '\0';
  slot.number = g_error_count;
  g_write_index = (g_write_index + 1) % kRingSlots;
  g_overrun = g_write_index == g_read_index;
}

// A sink, when set, gets the line instead of syslog. Whatever lacks the error bit, warnings
// included, goes out as LOG_DEBUG. The "%s" keeps percent signs in the text from being read as a
// format.
void DorvikDebug::ToSyslog(bool error, const char* text) {
  int priority = error ? LOG_ERR : LOG_DEBUG;
  if (g_syslog_sink)
    g_syslog_sink(priority, text);
  else
    syslog(priority, "%s", text);
}

void DorvikDebug::VPrintLevel(uint32_t level, const char* format, va_list args) {
  VPrintThroughDoor(level, format, args, true);
}

void DorvikDebug::VPrintThroughDoor(uint32_t level, const char* format, va_list args, bool door) {
  const bool flush = g_flush_every_line || (level & kDebugFlush);
  // The flush bit asks for a flush and is no kind of message, so it is taken off before the mask
  // is tested.
  const uint32_t bits = level & ~static_cast<uint32_t>(kDebugFlush);
  const bool error = (bits & kDebugError) != 0;
  if (error) ++g_error_count;
  const bool shown = (bits & g_mask) != 0;
  // An error is counted and goes on even when the mask hides it, because EmitLogLine still keeps
  // it in the ring.
  if (!shown && !error) return;

  char buf[kMessageBuffer];
  size_t prefix = g_timestamp ? static_cast<size_t>(make_time_prefix(buf, sizeof buf)) : 0;
  buf[prefix] = '\0';
  bool cut = false;
  const size_t text_len = FormatMessage(buf + prefix, sizeof buf - prefix, format, args, &cut);
  const size_t total = prefix + text_len;
  // The door gets the message without its time prefix, since equal messages would otherwise differ
  // by their stamps.
  const char* text = buf + prefix;

  // Every line passes the one door that bounds what a movie's work writes;
  // a summary of what it held back comes first when due.
  if (door) {
    char summary[512];
    const bool admitted = AdmitLogLine(bits, text, text_len, summary, sizeof summary);
    // A due summary is written even when the line itself is held back. The buffer is not set here,
    // so AdmitLogLine has to leave it terminated, and empty when nothing is due.
    if (summary[0]) EmitSummaryLine(summary);
    if (!admitted) return;
  }
  EmitLogLine(buf, total, text, shown, error, flush, cut);
}

namespace {

// The summary's text as a line, its outside text (a URL) escaped.
size_t FormatSummary(char* buffer, size_t size, bool* cut, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Exists to turn its arguments into the va_list that FormatMessage takes.
size_t FormatSummary(char* buffer, size_t size, bool* cut, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const size_t length = FormatMessage(buffer, size, format, args, cut);
  va_end(args);
  return length;
}

}  // namespace

// Goes straight to EmitLogLine, past the door, so a summary is not itself held back and cannot
// call for another. It is dropped when the mask hides warnings.
void DorvikDebug::EmitSummaryLine(const char* summary) {
  if (!Shows(kDebugWarning)) return;
  char buf[kMessageBuffer];
  size_t prefix = g_timestamp ? static_cast<size_t>(make_time_prefix(buf, sizeof buf)) : 0;
  bool cut = false;
  const size_t text_len = FormatSummary(buf + prefix, sizeof buf - prefix, &cut, "%s\n", summary);
  EmitLogLine(buf, prefix + text_len, buf + prefix, true, false, g_flush_every_line, cut);
}

// A hidden line that gets here is an error and goes to the ring. A shown one goes to the stream
// when that output is on, and if it is an error also to the ring unless syslog takes it. With
// syslog on, the line goes there in both cases, without the time prefix.
void DorvikDebug::EmitLogLine(const char* buf, size_t total, const char* text, bool shown, bool error, bool flush,
                              bool cut) {
  if (!shown) {
    StoreError(buf, total);
  } else if (g_stderr_output) {
    if (error && !g_syslog) StoreError(buf, total);
    FILE* s = Stream();
    fwrite(buf, 1, total, s);
    // A total of kMessageBuffer - 1 means a completely full buffer, which counts as cut too. A cut
    // line has usually lost its closing break, so the marker continues it and supplies one.
    if (cut || total > kMessageBuffer - 2) {
      fflush(s);
      fprintf(s, "|<-- !!! buffer overflow warning - %d bytes precede |\n", static_cast<int>(total));
    }
    if (flush) fflush(s);
    if (ferror(s)) {
      int err = errno;
      printf("Error: clearing error writing to log file for %u bytes (file handle %d) errno = %d\n",
             static_cast<unsigned>(total), fileno(s), err);
      // The error flag would otherwise stay set and be reported again after each later line. The
      // report goes to standard output because the log stream is what failed.
      clearerr(s);
    }
  }
  if (g_syslog) ToSyslog(error, text);
}

void DorvikDebug::VPrint(const char* format, va_list args) { VPrintLevel(g_level, format, args); }

void DorvikDebug::Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VPrintLevel(g_level, format, args);
  va_end(args);
}

void DorvikDebug::PrintLevel(uint32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VPrintLevel(level, format, args);
  va_end(args);
}

namespace {

void TraceLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Passes door as false: ScriptTrace has already asked for the whole trace, and its pieces must not
// be counted or held back one by one.
void TraceLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  DorvikDebug::VPrintThroughDoor(kDebugScriptTrace, format, args, false);
  va_end(args);
}

}  // namespace

// A trace() is the movie's own output: the door holds a web movie's to a
// rate but folds none (a movie may well trace the same text each frame).
void DorvikDebug::ScriptTrace(const char* text) {
  if (!Shows(kDebugScriptTrace)) return;
  char summary[512];
  const bool admitted = AdmitScriptTrace(summary, sizeof summary);
  if (summary[0]) EmitSummaryLine(summary);
  if (!admitted) return;
  if (!text) text = "";
  const size_t len = strlen(text);
  // The limit counts bytes of the whole text, breaks included, not bytes of one line.
  const bool truncated = len > static_cast<size_t>(g_max_trace);
  const size_t shown = truncated ? static_cast<size_t>(g_max_trace) : len;
  // Each line of the text (a break is CR LF, CR or LF) is a trace line of
  // its own, so a movie's text never starts a line of another kind.
  size_t start = 0;
  while (true) {
    // For "a\r\nb" the first piece is "a" and the next starts at 3, giving two trace lines. A text
    // that ends in a break gives one more, empty line.
    size_t end = start;
    while (end < shown && text[end] != '\n' && text[end] != '\r') ++end;
    const int piece = static_cast<int>(end - start);
    if (end < shown) {
      TraceLine("TRACE: %.*s\n", piece, text + start);
      start = end + 1;
      // The LF of a CR LF belongs to the same break. The bound keeps a limit that falls between
      // the two from reaching past the shown part.
      if (text[end] == '\r' && start < shown && text[start] == '\n') ++start;
      continue;
    }
    if (truncated) {
      // Stands on the last piece and names the full length: with a limit of 5, "abcdefgh" gives
      // "TRACE: abcde|<- truncated from 8 characters".
      TraceLine("TRACE: %.*s|<- truncated from %d characters\n", piece, text + start,
                 static_cast<int>(len));
    } else {
      TraceLine("TRACE: %.*s\n", piece, text + start);
    }
    return;
  }
}

bool DorvikDebug::Shows(uint32_t level) {
  return (level & ~static_cast<uint32_t>(kDebugFlush) & g_mask) != 0;
}

uint32_t DorvikDebug::DisplayMask() { return g_mask; }
void DorvikDebug::SetDisplayMask(uint32_t mask) { g_mask = mask; }
uint32_t DorvikDebug::DefaultLevel() { return g_level; }
void DorvikDebug::SetDefaultLevel(uint32_t level) { g_level = level; }

// Flushes first, so lines written before the switch do not linger in the stream's buffer.
void DorvikDebug::SetStderrOutput(bool on) {
  fflush(Stream());
  g_stderr_output = on;
}
bool DorvikDebug::StderrOutput() { return g_stderr_output; }

void DorvikDebug::SetSyslogOutput(bool on) {
  // openlog is called once per process. Turning syslog off merely stops the sending, and turning
  // it on again uses the same connection.
  if (on && !g_syslog_opened) {
    openlog("dorvikvorlaplayer", 0, LOG_USER);
    g_syslog_opened = true;
  }
  g_syslog = on;
}
bool DorvikDebug::SyslogOutput() { return g_syslog; }

void DorvikDebug::SetTimestampPrefix(bool on) { g_timestamp = on; }
bool DorvikDebug::TimestampPrefix() { return g_timestamp; }
void DorvikDebug::SetFlushEveryLine(bool on) { g_flush_every_line = on; }

// Null goes back to standard error. The stream stays the caller's; passing the one already in use
// does not close it, but ends this class's ownership of it.
void DorvikDebug::SetLogFile(FILE* stream) {
  fprintf(stderr, "DorvikDebug::SetLogFile(%08lx) stderr=%08lx prev=%08lx\n",
          reinterpret_cast<unsigned long>(stream), reinterpret_cast<unsigned long>(stderr),
          reinterpret_cast<unsigned long>(Stream()));
  // A file that SetLogFileName opened would otherwise stay open with nobody
  // to close it, the lines in its buffer never written.
  if (g_stream_owned && g_stream && g_stream != stderr && g_stream != stream) fclose(g_stream);
  g_stream_owned = false;
  g_stream = stream;
}

// Closes its own earlier file before opening the next. With a null path, or when the file cannot
// be opened, the log goes to standard error.
void DorvikDebug::SetLogFileName(const char* path, bool append) {
  if (g_stream_owned && g_stream && g_stream != stderr) fclose(g_stream);
  g_stream = nullptr;
  g_stream_owned = false;
  if (!path) return;
  DevicePathBuffer resolved;
  const char* where = resolved.ResolveFile(path);
  FILE* f = where ? OpenOwnStream(where, append ? "a" : "w") : nullptr;
  if (!f) return;
  g_stream = f;
  g_stream_owned = true;
}

FILE* DorvikDebug::LogStream() { return Stream(); }

// Closes nothing: the old stream and its ownership go to the caller, who must give them back
// through RestoreLog. Until then the owned flag is false, so the setters cannot close either
// stream. RestoreLog leaves the diverted stream for the caller to close.
DorvikDebug::SavedLog DorvikDebug::DivertLog(FILE* stream) {
  SavedLog saved = {g_stream, g_stream_owned};
  g_stream = stream;
  g_stream_owned = false;
  return saved;
}

void DorvikDebug::RestoreLog(const SavedLog& saved) {
  g_stream = saved.stream;
  g_stream_owned = saved.owned;
}

// Also turns the prefix on again, even for a null or empty format, which leaves the time itself
// blank. A longer format is cut at kTimeFormatMax.
void DorvikDebug::SetTimeFormat(const char* format) {
  if (!format) format = "";
  size_t len = strlen(format);
  if (len > kTimeFormatMax) len = kTimeFormatMax;
  memcpy(g_time_format, format, len);
  g_time_format[len] = '\0';
  g_timestamp = true;
}

// Gives 1 when the variant was taken; otherwise logs an error, gives 0 and leaves the setting as
// it was.
int DorvikDebug::SetTimePrefixAddition(int variant) {
  if (variant < 0 || variant > 3) {
    PrintLevel(kDebugError, "DorvikDebug::%s(%d) - ignoring invalid setting. Range is %d-%d\n",
               "SetTimePrefixAddition", variant, 0, 3);
    return 0;
  }
  g_prefix_variant = variant;
  return 1;
}
int DorvikDebug::TimePrefixAddition() { return g_prefix_variant; }

int DorvikDebug::SetMaxTraceLength(int length) {
  if (length < 1 || length > kMaxTraceLimit) {
    PrintLevel(kDebugError,
               "DorvikDebug::SetMaxTraceLength(%d) - ignoring invalid setting. Range is 1-4000\n",
               length);
    return 0;
  }
  g_max_trace = length;
  return 1;
}
int DorvikDebug::MaxTraceLength() { return g_max_trace; }

void DorvikDebug::SetStepCounter(const volatile int* counter) { g_step_counter = counter; }

void DorvikDebug::DumpErrors() {
  uint32_t saved_level = g_level;
  uint32_t saved_mask = g_mask;
  // Lets the replay through even when the usual mask hides info lines; the mask is put back at the
  // end.
  g_mask = kDebugInfo;
  while (g_overrun || g_read_index != g_write_index) {
    const RingSlot& slot = g_ring[g_read_index];
    g_read_index = (g_read_index + 1) % kRingSlots;
    // Taking one entry means the ring is no longer full. Without this, a full ring would keep the
    // loop running after its last entry.
    g_overrun = false;
    // The stored line's own break is the replayed line's.
    size_t length = strlen(slot.text);
    if (length && slot.text[length - 1] == '\n') --length;
    PrintLevel(kDebugInfo, "err[%d]: %.*s\n", slot.number, static_cast<int>(length), slot.text);
  }
  g_level = saved_level;
  g_mask = saved_mask;
}

// Takes the oldest unread error, or gives null when there is none. The pointer leads into the
// ring, so it must be used or copied before later errors overwrite that slot.
const char* DorvikDebug::NextError() {
  if (!g_overrun && g_read_index == g_write_index) return nullptr;
  const RingSlot& slot = g_ring[g_read_index];
  g_read_index = (g_read_index + 1) % kRingSlots;
  g_overrun = false;
  return slot.text;
}

int DorvikDebug::ErrorCount() { return g_error_count; }

void DorvikDebug::SetSyslogSink(SyslogSink sink) { g_syslog_sink = sink; }

void DorvikDebug::ResetForTest() {
  // First, so that a log file opened by name is closed before the rest is reset. g_syslog_opened
  // keeps its value, as openlog holds for the whole process.
  SetLogFileName(nullptr, false);
  g_mask = kDefaultMask;
  g_level = kDefaultLevel;
  g_stderr_output = true;
  g_timestamp = true;
  g_syslog = false;
  g_flush_every_line = false;
  strcpy(g_time_format, "%Y-%m-%d %H:%M:%S ");
  g_prefix_variant = 0;
  g_max_trace = kDefaultTraceLength;
  g_step_counter = nullptr;
  g_syslog_sink = nullptr;
  g_error_count = 0;
  g_read_index = g_write_index = 0;
  g_overrun = false;
}

// Saves both settings before changing them and puts them back when the scope ends, so nested uses
// unwind in the right order.
DebugDisplayMask::DebugDisplayMask(uint32_t level, uint32_t mask)
    : saved_level_(DorvikDebug::DefaultLevel()), saved_mask_(DorvikDebug::DisplayMask()) {
  DorvikDebug::SetDefaultLevel(level);
  DorvikDebug::SetDisplayMask(mask);
}

DebugDisplayMask::~DebugDisplayMask() {
  DorvikDebug::SetDefaultLevel(saved_level_);
  DorvikDebug::SetDisplayMask(saved_mask_);
}

// Opens, appends and closes on each call, so the text has left the stream's buffer when it
// returns. No prefix or line break is added and no level is tested; the format must bring its own
// break.
void log_to_file(const char* path, const char* format, ...) {
  DevicePathBuffer resolved;
  const char* where = resolved.ResolveFile(path);
  FILE* f = where ? OpenOwnStream(where, "a") : nullptr;
  if (!f) {
    DorvikDebug::Print("log_to_file: could not open %s, for fmt=%s errno=%d\n", path ? path : "",
                       format ? format : "", errno);
    return;
  }
  va_list args;
  va_start(args, format);
  vfprintf(f, format, args);
  va_end(args);
  fclose(f);
}
