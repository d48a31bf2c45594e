// The cache's statistics page: text lines into the log, or an HTML page
// (with the process's memory figures and the other services' tables) into
// a file that the device's browser shows. Everything is written through the
// log, switched to the file for the duration.
//
// URLs come from servers (redirects among them) and the page opens in a
// browser: every URL is escaped, and the user-info part of one is masked.
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "dorvik/instance/client_object.h"
#include "dorvik/device/keyboard_object.h"
#include "dorvik/files/device_root.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/process/memory_object.h"
#include "dorvik/net/http_cache_object.h"
#include "dorvik/net/stream_object.h"

namespace {

// Version and build are printed only in the head of the HTML page; text mode leaves them out.
constexpr int kPlayerVersion = 9;
constexpr int kPlayerBuild = 60;
// RGB values printed with six hex digits, so 0x00ff00 comes out as bgcolor "#00ff00" with its
// leading zeros.
constexpr unsigned kRemainingColour = 0x00ff00;
constexpr unsigned kRemovedColour = 0x999999;
constexpr unsigned kSwappedColour = 0x0f7f52;

// Only the head of the page: Dump prints the body and the closing html tag after it. The browser
// reloads this one after 150 seconds, the full page after 120.
const char kEmptyPage[] =
    "<html><head><title>Dorvik Vorla Player cache stats</title><meta http-equiv=\"Refresh\" "
    "content=\"150\";></head>\n";

// The separators of one table row, so that DumpEntries needs a single format string for both
// modes. left and right each end a cell and start the next with that alignment; in text mode both
// are a tab. empty fills a cell without a value.
struct Cells {
  const char* row;
  const char* total_row;
  const char* left;
  const char* right;
  const char* empty;
  const char* end;
};
const Cells kHtmlCells = {"<tr><td align=\"right\">", "<tr style=\"font-weight:bold;\"><td>", "</td><td>",
                          "</td><td align=\"right\">", "&nbsp;", "</td></tr>\n"};
const Cells kTextCells = {"", "", "\t", "\t", "", "\n"};

// Switches the log to the page's file and back.
class LogToFile {
 public:
  // The initialiser list saves the log's settings before the body changes any of them. With a null
  // file nothing is switched, and the destructor tests the same pointer, so the two stay paired.
  LogToFile(FILE* out, bool html)
      : out_(out),
        level_(DorvikDebug::DefaultLevel()),
        mask_(DorvikDebug::DisplayMask()),
        syslog_(DorvikDebug::SyslogOutput()),
        timestamp_(DorvikDebug::TimestampPrefix()),
        to_stream_(DorvikDebug::StderrOutput()),
        saved_() {
    if (!out_) return;
    // What the log has buffered for its old stream is written out before the stream is replaced.
    fflush(DorvikDebug::LogStream());
    saved_ = DorvikDebug::DivertLog(out_);
    DorvikDebug::SetDefaultLevel(kDebugInfo);
    // Output to stderr keeps the display mask already in force; only a real file gets this one.
    if (out_ != stderr) DorvikDebug::SetDisplayMask(1023);
    // The page goes to the file whatever the log's own outputs are.
    DorvikDebug::SetStderrOutput(true);
    // Time prefixes would land in the middle of the markup, and the markup itself has no place in
    // the system log.
    if (html) {
      DorvikDebug::SetSyslogOutput(false);
      DorvikDebug::SetTimestampPrefix(false);
    }
  }
  // Undoes the constructor on every way out of Dump. The page's file is flushed while it is still
  // the log's stream; it is not closed, which stays with the caller.
  ~LogToFile() {
    if (!out_) return;
    if (out_ != stderr) fflush(out_);
    DorvikDebug::RestoreLog(saved_);
    DorvikDebug::SetDefaultLevel(level_);
    DorvikDebug::SetDisplayMask(mask_);
    DorvikDebug::SetSyslogOutput(syslog_);
    DorvikDebug::SetTimestampPrefix(timestamp_);
    DorvikDebug::SetStderrOutput(to_stream_);
  }

 private:
  // A copy would restore the log a second time.
  LogToFile(const LogToFile&) = delete;
  LogToFile& operator=(const LogToFile&) = delete;
  FILE* out_;
  uint32_t level_;
  uint32_t mask_;
  bool syslog_;
  bool timestamp_;
  bool to_stream_;
  DorvikDebug::SavedLog saved_;
};

// "1w2d3h4m5s", leading zero units dropped.
void Duration(long seconds, char* buf, size_t size) {
  // Each unit is the whole quotient reduced by the next larger one: 788645 seconds give w=1,
  // d=9%7=2, h=219%24=3, m=13144%60=4 and s=5. For the -1 of a failed Uptime all the larger units
  // are 0 and the text is "-1s".
  const long w = seconds / 604800, d = seconds / 86400 % 7, h = seconds / 3600 % 24, m = seconds / 60 % 60,
             s = seconds % 60;
  // Only units above the first nonzero one are dropped; zeros below it stay, so 3600 gives
  // "1h0m0s".
  if (w)
    snprintf(buf, size, "%ldw%ldd%ldh%ldm%lds", w, d, h, m, s);
  else if (d)
    snprintf(buf, size, "%ldd%ldh%ldm%lds", d, h, m, s);
  else if (h)
    snprintf(buf, size, "%ldh%ldm%lds", h, m, s);
  else if (m)
    snprintf(buf, size, "%ldm%lds", m, s);
  else
    snprintf(buf, size, "%lds", s);
}

// The URL with any "user:pass@" before the host replaced by "***@".
void MaskUserInfo(const char* url, char* out, size_t size) {
  // The search for '@' is kept between the scheme and the first '/', '?' or '#', so one in a path
  // or query is not taken for user info. Without "://" the text is searched from its start.
  const char* scheme = strstr(url, "://");
  const char* host = scheme ? scheme + 3 : url;
  const char* authority_end = host + strcspn(host, "/?#");
  const char* at = nullptr;
  for (const char* p = host; p < authority_end; ++p)
    if (*p == '@') at = p;
  if (!at) {
    snprintf(out, size, "%s", url);
    return;
  }
  snprintf(out, size, "%.*s***%s", static_cast<int>(host - url), url, at);
}

// HTML text of the first length bytes of in, cut to fit out.
void Escape(const char* in, size_t length, char* out, size_t size) {
  // Stops at a NUL even when length is larger. size must be at least 1, because the terminator is
  // written in every case.
  size_t n = 0;
  for (size_t i = 0; i < length && in[i]; ++i) {
    const char* rep = nullptr;
    switch (in[i]) {
      case '&': rep = "&amp;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      // Escaped so that the result can also stand inside a double-quoted attribute, as UrlCell
      // uses it.
      case '"': rep = "&quot;"; break;
      default: break;
    }
    const size_t k = rep ? strlen(rep) : 1;
    // A replacement goes in whole or the text ends here, so no entity is cut in half; the 1 keeps
    // room for the terminator. With size 6 an '&' at n=0 just fits (0+5+1), at n=1 it does not.
    if (n + k + 1 > size) break;
    if (rep)
      memcpy(out + n, rep, k);
    else
      out[n] = in[i];
    n += k;
  }
  out[n] = '\0';
}

// Whole seconds since the system started, from the first number of the file; -1 when it cannot be
// opened or read.
long Uptime() {
  DevicePathBuffer path;
  const char* where = path.Resolve("/proc/uptime");
  FILE* f = where ? fopen(where, "re") : nullptr;
  if (!f) return -1;
  double seconds = -1;
  if (fscanf(f, "%lf", &seconds) != 1) seconds = -1;
  fclose(f);
  return static_cast<long>(seconds);
}

// A /proc text file between <pre> marks, NUL bytes shown as blanks;
// nothing when it cannot be read.
void DumpProcFile(const char* name) {
  DevicePathBuffer path;
  const char* where = path.Resolve(name);
  FILE* f = where ? fopen(where, "re") : nullptr;
  if (!f) return;
  DorvikDebug::Print("<pre>%s\n", name);
  // One message per line: the log keeps a line break only at a message's
  // end.
  char buf[2048];
  size_t n = 0;
  int c;
  while ((c = fgetc(f)) != EOF) {
    buf[n++] = c == '\0' ? ' ' : static_cast<char>(c);
    // A line longer than the buffer goes out in pieces of 2047 bytes, leaving one byte for the
    // terminator.
    if (c == '\n' || n == sizeof buf - 1) {
      buf[n] = '\0';
      DorvikDebug::Print("%s", buf);
      n = 0;
    }
  }
  // The last line may lack a line break, and an argument list has none at all.
  if (n) {
    buf[n] = '\0';
    DorvikDebug::Print("%s", buf);
  }
  fclose(f);
  DorvikDebug::Print("</pre>\n<hr>\n");
}

// One entry of the smaps file. Its sizes, in kB, are filled in from the detail lines that follow
// its header line; shown decides whether it gets a row of its own or only counts in the sums.
struct Mapping {
  unsigned long start, end;
  char perms[13];
  char name[512];
  int size_k, rss_k;
  bool shown;
};

// Called once a mapping's detail lines are over, that is at the next header line or at the end of
// the file, because size and rss are not known before. open is false when there is no mapping to
// finish. sums holds size and rss of the shown mappings in 0 and 1, of the others in 2 and 3.
void EndMapping(const Mapping& m, bool open, int* sums) {
  if (!open) return;
  if (m.shown) {
    char name[1024];
    Escape(m.name, strlen(m.name), name, sizeof name);
    DorvikDebug::Print(
        "<tr><td>0x%08lx</td><td>0x%08lx</td><td align=\"right\">%d kB</td><td align=\"right\">%d kB</td><td>%s "
        "%s</td></tr>\n",
        m.start, m.end, m.size_k, m.rss_k, m.perms, name);
    sums[0] += m.size_k;
    sums[1] += m.rss_k;
  } else {
    sums[2] += m.size_k;
    sums[3] += m.rss_k;
  }
}

// The anonymous mappings of the process, and sums of all.
void DumpSMaps() {
  static const char kName[] = "/proc/self/smaps";
  DevicePathBuffer path;
  const char* where = path.Resolve(kName);
  FILE* f = where ? fopen(where, "re") : nullptr;
  if (!f) return;
  DorvikDebug::Print(
      "<table border=1>\n<thead><tr><th>Start</th><th>End</th><th>Size</th><th>Rss</th><th>Flags</th></tr></thead>\n"
      "<tbody>\n");
  int sums[4] = {0, 0, 0, 0};  // shown size, rss; not shown size, rss
  Mapping m = {};
  bool open = false;
  char line[1024];
  while (fgets(line, sizeof line, f)) {
    const size_t len = strlen(line);
    // The rest of an over-long line is skipped.
    if (len == sizeof line - 1 && line[len - 1] != '\n') {
      int c;
      while ((c = fgetc(f)) != EOF && c != '\n') {
      }
    }
    if (len && line[len - 1] == '\n') line[len - 1] = '\0';
    char label[65];
    if (sscanf(line, "%64s", label) != 1) continue;
    // A first word ending in ':' marks a detail line of the current mapping; anything else is
    // taken as the header line of a new one, which starts with its address range.
    if (label[strlen(label) - 1] == ':') {
      // The whole label is compared, so "KernelPageSize:" does not pass for "Size:".
      if (strcasecmp(label, "size:") != 0 && strcasecmp(label, "rss:") != 0) continue;
      int value = 0;
      // The unit is read but not stored and does not count in the result, so a good line gives 2.
      const int got = sscanf(line, "%64s %d %*s", label, &value);
      if (got < 2) {
        DorvikDebug::Print("DumpSMaps - failed to get expected fields (%d/2) from %s\n", got, line);
        continue;
      }
      // Details that follow an unreadable header line belong to no mapping and are dropped.
      if (!open) continue;
      if (strcasecmp(label, "size:") == 0)
        m.size_k += value;
      else
        m.rss_k += value;
      continue;
    }
    // The previous mapping ends here. open stays false until the new header has been read in full,
    // so a bad one cannot add to the old mapping again.
    EndMapping(m, open, sums);
    open = false;
    Mapping next = {};
    char device[13] = "";
    unsigned long offset = 0, inode = 0;
    int name_at = 0;
    // The widths match the buffers of 13 bytes. %n stores where the name begins and is not
    // counted, so six fields make a complete header.
    const int got = sscanf(line, "%lx-%lx %12s %lx %12s %lu %n", &next.start, &next.end, next.perms, &offset, device,
                           &inode, &name_at);
    if (got < 6) {
      DorvikDebug::Print("Did not get all expected values (only %d/6) from %s\n", got < 0 ? 0 : got, line);
      continue;
    }
    snprintf(next.name, sizeof next.name, "%s", line + name_at);
    next.shown = offset != 0 && strcmp(device, "00:00") == 0 && inode == 0;
    m = next;
    open = true;
  }
  // No header line follows the last mapping, so it is finished here.
  EndMapping(m, open, sums);
  fclose(f);
  DorvikDebug::Print(
      "</tbody>\n<tfoot><tr><td colspan=2>&nbsp;</td><td align=\"right\">%d kB</td><td align=\"right\"><b>%d "
      "kB</b></td><td>&nbsp;</td></tr>\n",
      sums[0], sums[1]);
  DorvikDebug::Print(
      "</tbody>\n<tr><td colspan=2>(not shown)</td><td align=\"right\">%d kB</td><td align=\"right\">%d "
      "kB</td><td>&nbsp;</td></tr>\n",
      sums[2], sums[3]);
  DorvikDebug::Print(
      "</tbody>\n<tr><td colspan=2>Combined total</td><td align=\"right\">%d kB</td><td align=\"right\"><b>%d "
      "kB</b></td><td>&nbsp;</td></tr>\n",
      sums[0] + sums[2], sums[1] + sums[3]);
  DorvikDebug::Print("</tfoot></table>\n<hr>\n");
}

// The URL column: text mode cuts above 124 characters; html shows the part
// after "://", cut above 36, as a link to the whole URL.
void UrlCell(const char* url, bool html, char* out, size_t size) {
  if (!url) {
    snprintf(out, size, "NULL");
    return;
  }
  char masked[4096];
  // Masked before anything is cut or escaped, so the link, its text and the text-mode column all
  // lack the user info. The length in the title is that of the masked URL.
  MaskUserInfo(url, masked, sizeof masked);
  const size_t length = strlen(masked);
  if (!html) {
    // 124 characters are shown whole; 125 become the first 120 and "...".
    if (length > 124)
      snprintf(out, size, "%.120s...", masked);
    else
      snprintf(out, size, "%s", masked);
    return;
  }
  const char* scheme = strstr(masked, "://");
  const char* shown = scheme ? scheme + 3 : masked;
  const size_t shown_length = strlen(shown);
  char text[256];
  // 36 characters are shown whole, 37 become 32 and "...". Even 36 quotes, at six bytes each, take
  // 216 of the 256 bytes.
  Escape(shown, shown_length > 36 ? 32 : shown_length, text, sizeof text);
  if (shown_length > 36) strncat(text, "...", sizeof text - strlen(text) - 1);
  char link[3000];
  // A very long URL is cut to 2999 bytes here, so the finished anchor fits the 4200 bytes
  // DumpEntries provides and keeps its closing tag.
  Escape(masked, length > 4000 ? 4000 : length, link, sizeof link);
  snprintf(out, size, "<a href=\"%s\" title=\"url (%u chars)\">%s</a>", link, static_cast<unsigned>(length), text);
}

}  // namespace

// Prints the heading, a row for each entry in list order and the totals. The table's own tags are
// not printed here: Dump opens it and DumpProcessPage closes it.
void HTTPCacheObject::DumpEntries(bool html) const {
  const Cells& c = html ? kHtmlCells : kTextCells;
  DorvikDebug::Print("%sID/refs%sAge%s%sTimestmp%sExpires%sBytes req%sBytes used%sUse ct%sData %sURL%sValue%s", c.row,
                     c.left, c.left, c.left, c.left, c.left, c.left, c.left, c.left, c.left, c.left, c.end);
  unsigned long total = 0, held = 0, bodies = 0;
  int uses = 0, count = 0;
  const char* dir = CacheDataDir();
  for (const HTTPCacheEntry* e = entries_; e; e = e->next_) {
    char modified[160], expires[160], url[4200], value[160];
    // A time of 0 means not set and gets the filler instead of a date.
    if (e->last_modified_)
      DorvikDebug::FormatTime(e->last_modified_, modified, "%d%b%y %H:%M:%S %z");
    else
      snprintf(modified, sizeof modified, "%s", c.empty);
    if (e->expiry_time_)
      DorvikDebug::FormatTime(e->expiry_time_, expires, "%d%b%y %H:%M:%S");
    else
      snprintf(expires, sizeof expires, "%s", c.empty);
    UrlCell(e->url_, html, url, sizeof url);
    // With a formula the cell shows how the value came about, for example "100*30*1.00000*3=9000".
    if (e->formula_[0])
      snprintf(value, sizeof value, "%s=%lu", e->formula_, e->value_);
    else
      snprintf(value, sizeof value, "%lu", e->value_);
    DorvikDebug::Print("%s%3d/%d%s%5ld%s%s%s%s%s%s%6lu%s%6lu%s%3d%s%6lu%s%s%s%s%s", c.row, e->id_, e->ref_count_,
                       c.right, e->AgeSinceModified(), "", c.left, modified, c.left, expires, c.right, e->TotalSize(),
                       c.right, e->HeldBytes(), c.right, e->use_count_, c.right, e->BodySize(), c.left, url, c.left,
                       value, c.end);
    // Bit 1 writes the bodies to files in the cache's data folder and bit 2 the header blocks, so
    // 3 writes both; without a folder neither happens. Messages of these calls go through the log
    // too, and so appear after the entry's row.
    if (dir && (CacheOptions() & 1)) e->DumpData(dir);
    if (dir && (CacheOptions() & 2)) e->DumpHeader(dir);
    total += e->TotalSize();
    held += e->HeldBytes();
    uses += e->use_count_;
    bodies += e->BodySize();
    ++count;
  }
  DorvikDebug::Print("%s%s%s%s%s%s%s%s%s%lu%s%lu%s%d%s%lu%sTOTAL (%d entries)%s%s%s", c.total_row, c.empty, c.left,
                     c.empty, c.left, c.empty, c.left, c.empty, c.right, total, c.right, held, c.right, uses, c.right,
                     bodies, c.left, count, c.left, c.empty, c.end);
}

// The HTML-only part after the entries: cache memory, the last removal candidates, a link and the
// process's memory figures. It begins by closing the entries' table that Dump left open.
void HTTPCacheObject::DumpProcessPage(const HTTPCacheObject* cache, const char* link_suffix) {
  DorvikDebug::Print(
      "</table>\n<table border=0><tr><td>Cache memory limit:</td><td align=\"right\">%luK</td><td>&nbsp;</td><td>Cache "
      "memory in use:</td><td align=\"right\">%luK</td></tr>\n",
      cache->pool_size_ / 1024, cache->HeldBytes() / 1024);
  if (cache->removal_candidates_) {
    DorvikDebug::Print(
        "</table>\n<p><table border=0 cellpadding=0 cellspacing=0><tr><td>Last removal candidates </td><td>(</td><td "
        "bgcolor=\"#%06x\">Remaining, </td><td bgcolor=\"#%06x\">removed, </td><td "
        "bgcolor=\"#%06x\">swapped</td><td>):</td></tr></table></p><table border=1>\n",
        kRemainingColour, kRemovedColour, kSwappedColour);
    DorvikDebug::Print("<tr><th>ID</th><th>Bytes needed</th><th>Key</th></tr>\n");
    // The colour shows the entry's state now: green while it still holds bytes, grey once it holds
    // none.
    for (const HTTPCacheEntry* e = cache->removal_candidates_; e; e = e->next_candidate_)
      DorvikDebug::Print(
          "<tr align=\"right\" bgcolor=\"#%06lx\"><td>%d</td><td>%ld</td><td>%s = %lu</td></tr>\n",
          static_cast<unsigned long>(e->HeldBytes() ? kRemainingColour : kRemovedColour), e->id_,
          static_cast<long>(e->TotalSize()), e->formula_, e->value_);
  }
  char suffix[512];
  // The suffix is escaped because it goes into an attribute. A null one leaves out its slash as
  // well: "ab" gives ".../qd/ab", null gives ".../qd".
  Escape(link_suffix ? link_suffix : "", link_suffix ? strlen(link_suffix) : 0, suffix, sizeof suffix);
  DorvikDebug::Print("</table><hr>\n");
  DorvikDebug::Print("<p><a href=\"/cgi-bin/memstats/qd%s%s\">memstats</a></p>\n", link_suffix ? "/" : "", suffix);
  DumpProcFile("/proc/meminfo");
  DumpProcFile("/proc/self/status");
  DumpProcFile("/proc/self/cmdline");
  DumpSMaps();
}

// Returns the number of entries, 0 for an empty list and -1 when the arguments do not allow a
// dump. Both -1 checks come before the log is switched, so the warning reaches the ordinary log.
int HTTPCacheObject::Dump(HTTPCacheObject* cache, FILE* out, bool html, const char* link_suffix) {
  if (html && !out) {
    DorvikDebug::PrintLevel(kDebugWarning,
                            "HTTPCacheObject::Dump() Error: invalid option combination - html cannot be used with "
                            "fOut==NULL\n");
    return -1;
  }
  if (!cache) return -1;
  // Lives until the function returns, so each return below puts the log back.
  LogToFile divert(out, html);
  if (!cache->entries_) {
    DorvikDebug::Print("%s", kEmptyPage);
    DorvikDebug::Print("<body><p>HTTPCacheObject::Dump() - list is empty</p></body>\n");
    DorvikDebug::Print("</html>\n");
    return 0;
  }
  const time_t start = HTTPCacheNow();
  if (html) {
    char written[160], running[64], uptime[64];
    DorvikDebug::FormatTime(start, written, "%a %d-%b-%Y %T %Z (GMT %z)");
    Duration(static_cast<long>(start - cache->started_), running, sizeof running);
    Duration(Uptime(), uptime, sizeof uptime);
    DorvikDebug::Print(
        "<html><head><title>Dorvik Vorla Player cache stats</title><meta http-equiv=\"Refresh\" "
        "content=\"120\";></head>\n");
    DorvikDebug::Print("<body bgcolor=#ffdead><h1>Cache stats</h1>\n");
    DorvikDebug::Print("<p style=\"font-size:8pt;\" align=\"center\">Written %s player ver %d build %d<br/>\n", written,
                       kPlayerVersion, kPlayerBuild);
    DorvikDebug::Print(
        "Player cache running %s - system uptime %s, max cache size = %luK, process id = %u</p>\n", running, uptime,
        cache->pool_size_ / 1024, static_cast<unsigned>(getpid()));
    DorvikDebug::Print("<table border=1>\n");
  } else {
    DorvikDebug::Print("HTTPCacheObject::Dump() start\n");
  }
  cache->DumpEntries(html);
  const int count = cache->EntryCount();
  const int elapsed = static_cast<int>(HTTPCacheNow() - start);
  // The text form ends here; what follows is markup.
  if (!html) {
    DorvikDebug::Print("HTTPCacheObject::Dump() end - elapsed time = %d seconds\n", elapsed);
    return count;
  }
  DumpProcessPage(cache, link_suffix);
  ClientObject::DumpInstances();
  StreamObject::DumpAll();
  MemoryObject::DumpHTML();
  DorvikMem::DumpGlobalHeapHTML();
  // The keyboard table is given the file itself instead of going through the log, so the lines
  // printed so far are flushed first.
  fflush(out);
  KeyboardObject::WriteHTMLTable(out);
  DorvikDebug::Print("<p>File write complete - elapsed time = %d seconds</p>\n</body></html>\n", elapsed);
  return count;
}
