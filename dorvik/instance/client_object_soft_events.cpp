// Soft events: how the rest of the device talks to the running movies.
// Another program writes <event type="..." value="..." comment="..."
// destination="..."/> elements into the soft-event file and signals the
// player; the player's own load-status and error notices use the same
// text. Events are queued on the master and/or the slave and reach the
// movie as extended events after its next update; "QDDebug" events are
// commands for the player itself. The last network, power and widget-load
// status of each instance is kept for movies that poll.
#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dorvik/instance/call_ei.h"
#include "dorvik/instance/client_object.h"
#include "dorvik/files/confined_path.h"
#include "dorvik/device/frame_buffer.h"
#include "dorvik/files/device_root.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/net/http_cache_object.h"

namespace {

// Field limits; longer text is cut.
constexpr size_t kFieldMax = 255;
constexpr size_t kCommentMax = 511;
constexpr size_t kNameMax = 255;
constexpr size_t kRawValueMax = 511;

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Copies at most limit bytes of [begin, end) into out (limit + 1 bytes).
void CopyCut(char* out, size_t limit, const char* begin, const char* end) {
  size_t n = static_cast<size_t>(end - begin);
  if (n > limit) n = limit;
  memcpy(out, begin, n);
  out[n] = '\0';
}

struct SoftEvent {
  char type[kFieldMax + 1];
  char value[kFieldMax + 1];
  char comment[kCommentMax + 1];
  char destination[kFieldMax + 1];
};

// Parses the attributes of one element from p (just after "<event") up to
// "/>" or the end of the text; where parsing stopped.
const char* ParseAttributes(const char* p, SoftEvent* event) {
  char name[kNameMax + 1];
  char raw[kRawValueMax + 1];
  for (;;) {
    while (IsBlank(*p)) ++p;
    if (*p == '\0') return p;
    if (p[0] == '/' && p[1] == '>') return p + 2;
    const char* name_start = p;
    while (*p && *p != '=' && !IsBlank(*p) && *p != '"' && !(p[0] == '/' && p[1] == '>')) ++p;
    CopyCut(name, kNameMax, name_start, p);
    const char* after_name = p;
    while (IsBlank(*p)) ++p;
    raw[0] = '\0';
    if (*p == '=') {
      while (*p == '=' || IsBlank(*p)) ++p;
      // The opening quote.
      if (*p) ++p;
      const char* value_start = p;
      while (*p && *p != '"') ++p;
      CopyCut(raw, kRawValueMax, value_start, p);
      if (*p == '"') ++p;
    } else {
      p = after_name;
      // A stray quote or other character that makes no name: step over it.
      if (p == name_start) ++p;
    }
    if (strcasecmp(name, "type") == 0) {
      CopyCut(event->type, kFieldMax, raw, raw + strlen(raw));
    } else if (strcasecmp(name, "value") == 0) {
      CopyCut(event->value, kFieldMax, raw, raw + strlen(raw));
    } else if (strcasecmp(name, "comment") == 0) {
      CopyCut(event->comment, kCommentMax, raw, raw + strlen(raw));
    } else if (strcasecmp(name, "destination") == 0) {
      CopyCut(event->destination, kFieldMax, raw, raw + strlen(raw));
    } else if (name[0]) {
      DorvikDebug::Print("ClientObject::ProcessSoftEvents() - unrecognized token:value pair %s=\"%s\"\n",
                         name, raw);
    }
  }
}

// The folder QDDebug outputs go to: the event file that names them can be
// written by anyone, so a name may only be a file directly in it.
constexpr char kDebugOutputFolder[] = "/tmp/";

// Whether the soft event's output path names a file directly in
// kDebugOutputFolder (no further folders, no "." or ".."); logs a refusal.
bool DebugOutputAllowed(const char* path) {
  const size_t n = sizeof kDebugOutputFolder - 1;
  const char* leaf = strncmp(path, kDebugOutputFolder, n) == 0 ? path + n : nullptr;
  if (leaf && *leaf && !strchr(leaf, '/') && strcmp(leaf, ".") != 0 && strcmp(leaf, "..") != 0) return true;
  DorvikDebug::PrintLevel(kDebugWarning,
                          "ClientObject::ProcessQDDebug() - output %s refused: only a file directly in %s\n",
                          path, kDebugOutputFolder);
  return false;
}

// Opens a QDDebug output inside the device root: never through a link,
// and never onto a file another user made there or a second name of
// another file (a hard link), which it would otherwise truncate.
FILE* OpenOutput(const char* path) {
  const int fd = OpenConfined(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0644,
                              "ClientObject::ProcessQDDebug()", false, "/tmp");
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != geteuid() ||
      ftruncate(fd, 0) != 0) {
    close(fd);
    errno = EACCES;
    return nullptr;
  }
  FILE* f = fdopen(fd, "w");
  if (!f) close(fd);
  return f;
}

}  // namespace

int ClientObject::ProcessSoftEvents(const char* text) {
  if (!text || !*text) return 0;
  int processed = 0;
  const char* p = text;
  for (;;) {
    while (IsSeparator(*p)) ++p;
    if (*p == '\0') break;
    if (strncmp(p, "<event", 6) != 0) {
      DorvikDebug::Print("ClientObject::ProcessSoftEvents() - unexpected first token %.7s - aborting\n", p);
      break;
    }
    SoftEvent event;
    event.type[0] = event.value[0] = event.comment[0] = '\0';
    strcpy(event.destination, "m");
    p = ParseAttributes(p + 6, &event);
    if (!event.type[0]) {
      DorvikDebug::Print(
          "ClientObject::ProcessSoftEvents() - EMPTY type=[%s] value=[%s] comment=[%s] full xml=%s\n",
          event.type, event.value, event.comment, text);
      continue;
    }
    if (strcasecmp(event.type, "QDDebug") == 0) {
      ProcessQDDebug(event.type, event.value, event.comment);
    } else {
      const char d = event.destination[0];
      if (d != 's' && d != 'S') {
        ClientObject* master = GetMaster(false);
        if (master) {
          master->QueueDeferredEvent(event.type, event.value, event.comment);
        } else {
          DorvikDebug::Print(
              "ClientObject::ProcessSoftEvents() - unable to get master instance for event type %s "
              "destination %s\n",
              event.type, event.destination);
        }
      }
      if (d == 'a' || d == 'A' || d == '*' || d == 's' || d == 'S') {
        ClientObject* slave = GetSlave();
        if (slave) {
          slave->QueueDeferredEvent(event.type, event.value, event.comment);
        } else {
          DorvikDebug::Print("ClientObject::%s() - unable to get slave instance for event %s destination %s\n",
                             "ProcessSoftEvents", event.type, event.destination);
        }
      }
    }
    ++processed;
  }
  DorvikDebug::Print("ClientObject::ProcessSoftEvents() - %d events processed\n", processed);
  return processed;
}

DeferredEvent** InstanceEvents::StatusEventSlot(const char* type, int** count) {
  if (!type) return nullptr;
  if (strcasecmp(type, "networkstatus") == 0) {
    *count = &network_status_count_;
    return &network_status_event_;
  }
  if (strcasecmp(type, "powerstatus") == 0) {
    *count = &power_status_count_;
    return &power_status_event_;
  }
  if (strcasecmp(type, "widgetloadstatus") == 0) {
    *count = &widget_load_status_count_;
    return &widget_load_status_event_;
  }
  return nullptr;
}

int ClientObject::ProcessSoftEvent(const char* type, const char* value, const char* comment) {
  if (!type) type = "";
  if (!value) value = "";
  if (!comment) comment = "";
  DorvikDebug::Print("ClientObject::ProcessSoftEvent(zqobj=0x%08lx) type=%s value=%s comments=%s\n",
                     Addr(m_mmobj), type, value, comment);
  if (!m_events.Heard(type)) {
    // Nobody to deliver it to: not a failure, and a status event is still
    // kept for polling.
    DorvikDebug::Print("ClientObject::ProcessSoftEvent(%s,%s,%s) - no movie listens for it\n", type, value,
                       comment);
    m_events.KeepStatusEvent(type, value, comment);
    return 1;
  }
  EI_Text texts[3] = {};
  const char* strings[3] = {type, value, comment};
  bool converted = true;
  for (int i = 0; i < 3; ++i) {
    texts[i].encoding = kTextUTF16;
    if (!CStringToEI_Text(&texts[i], strings[i])) {
      texts[i].text = nullptr;
      converted = false;
    }
  }
  const int accepted = converted ? CallEI_PostExtendedEvent(m_mmobj, 3, texts) : 0;
  for (EI_Text& t : texts)
    if (t.text) DV_FREE(const_cast<void*>(t.text));
  if (!accepted) {
    DorvikDebug::Print("ClientObject::ProcessSoftEvent(%s,%s,%s) - failed to send event\n", type, value,
                       comment);
  }
  // A status event is kept for polling whatever the engine answered.
  m_events.KeepStatusEvent(type, value, comment);
  return accepted ? 1 : 0;
}

void InstanceEvents::KeepStatusEvent(const char* type, const char* value, const char* comment) {
  int* count = nullptr;
  if (DeferredEvent** slot = StatusEventSlot(type, &count)) {
    DeferredEvent* e = NewDeferredEvent(0);
    if (e) {
      e->type = owner_.heap()->Strdup(type);
      e->value = owner_.heap()->Strdup(value);
      e->comment = owner_.heap()->Strdup(comment);
    }
    if (e && e->type && e->value && e->comment) {
      FreeEvent(*slot);
      *slot = e;
      ++*count;
    } else {
      FreeEvent(e);
      DorvikDebug::PrintLevel(kDebugError, "ClientObject::ProcessSoftEvent(%s) - new failed\n", type);
    }
  }
}

int InstanceEvents::PollExtendedEvent(const char* kind, const char* value_name, const char* comment_name) {
  int* count = nullptr;
  DeferredEvent** slot = StatusEventSlot(kind, &count);
  if (!slot) {
    DorvikDebug::Print("ClientObject::PollExtendedEvent(%s) - event type unknown\n", kind ? kind : "");
    return 0;
  }
  const int events = *count;
  if (events == 0) return 0;
  *count = 0;
  DeferredEvent* e = *slot;
  *slot = nullptr;
  if (e) {
    if (value_name) owner_.SetVariable(value_name, e->value);
    if (comment_name) owner_.SetVariable(comment_name, e->comment);
    FreeEvent(e);
  }
  return events;
}

int InstanceEvents::PostStatusEvent(int number, const char* comment) {
  if (!status_event_name_) return 0;
  char digits[16];
  snprintf(digits, sizeof digits, "%d", number);
  return owner_.ProcessSoftEvent(status_event_name_, digits, comment) ? 1 : -1;
}

int InstanceEvents::HttpRedirectNotice(ZQ_Object* player, uint32_t request_id, const char* url) {
  ClientObject* instance = ClientObject::ForPlayer(player);
  if (!instance || !instance->events().redirectEventName()) return 0;
  char digits[16];
  snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(request_id));
  return instance->ProcessSoftEvent(instance->events().redirectEventName(), digits, url) ? 1 : -1;
}

void ClientObject::ProcessQDDebug(const char* type, const char* value, const char* comment) {
  static const char kName[] = "ProcessQDDebug";
  if (!value) value = "";
  if (!comment) comment = "";
  DorvikDebug::Print("ClientObject::%s(%s,%s,%s)\n", kName, type ? type : "", value, comment);
  if (strcasecmp(value, "cachestats") == 0) {
    if (!*comment) {
      DorvikDebug::PrintLevel(kDebugError, "%s() - required comment field undefined\n", kName);
      return;
    }
    if (!DebugOutputAllowed(comment)) return;
    FILE* out = OpenOutput(comment);
    if (!out) {
      const int e = errno;
      DorvikDebug::PrintLevel(kDebugError, "%s() - failed to open %s for write, errno=%d (%s)\n", kName,
                              comment, e, strerror(e));
      return;
    }
    // Every heap block is listed in this page.
    const size_t minimum = DorvikMem::DumpMinimum();
    DorvikMem::SetDumpMinimum(0);
    const int entries = HTTPCacheObject::Dump(HTTPCacheObject::GetGlobalInstance(), out, true, nullptr);
    DorvikMem::SetDumpMinimum(minimum);
    fclose(out);
    DorvikDebug::Print("%s() - %d cache entries written to %s\n", kName, entries, comment);
  } else if (strcasecmp(value, "flush") == 0) {
    s_loop.RequestCacheFlush();
  } else if (strcasecmp(value, "diskflush") == 0) {
    s_loop.RequestFlushToDisk();
  } else if (strcasecmp(value, "logmask") == 0) {
    if (!*comment) {
      DorvikDebug::Print("%s() - no change, required comment field undefined\n", kName);
      return;
    }
    const int old_mask = static_cast<int>(DorvikDebug::DisplayMask());
    const int new_mask = atoi(comment);
    if (new_mask == old_mask) {
      DorvikDebug::Print("%s() - no change from previous value of %d\n", kName, old_mask);
      return;
    }
    DorvikDebug::SetDisplayMask(static_cast<uint32_t>(new_mask));
    DorvikDebug::Print("%s() - changed display mask from %d to %d\n", kName, old_mask, new_mask);
  } else if (strcasecmp(value, "dumpfb0") == 0 || strcasecmp(value, "dumpfb1") == 0) {
    const int index = value[6] - '0';
    if (*comment && !DebugOutputAllowed(comment)) return;
    const int result = *comment ? FrameBuffer::DumpToFile(index, comment) : -1;
    if (result >= 0) {
      DorvikDebug::Print("ClientObject::%s() dumped fb%d to %s\n", kName, index, comment);
    } else {
      DorvikDebug::Print("ClientObject::%s() failed to dump fb%d to [%s] return = %d\n", kName, index,
                         comment, result);
    }
  } else {
    DorvikDebug::Print("ClientObject::%s() unknown event type/value %s/%s\n", kName, type ? type : "",
                       value);
  }
}
