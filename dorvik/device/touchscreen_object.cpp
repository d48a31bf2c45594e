/*
 * Turns raw touch readings from one process-wide device into mouse events, and optionally arrow
 * keys, for a player's client. Creating an object opens the device if it is closed and loads the
 * calibration. A pump then runs in two stages: Gather drains the descriptor through ReadSample,
 * QueueSample scales and marks each sample in a ring, and Thin flags the surplus; NextTime and
 * DeliverNext then hand out what is left in order. Pump does both stages at once. All objects
 * share the state in g, so whichever object gathers or delivers moves the same queue on.
 */
#include "dorvik/device/touchscreen_object.h"

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "dorvik/instance/client_object.h"
#include "dorvik/instance/client_settings.h"
#include "dorvik/device/device_client.h"
#include "dorvik/device/input_event.h"
#include "dorvik/device/instance_list.h"
#include "dorvik/files/device_root.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"

namespace {

const char kDefaultEventPath[] = "/dev/input/event0";
const char kTsdevPath[] = "/dev/ts";

// The values are the DeviceEvent codes themselves, so a state read back from the queue can be
// passed straight to OfferMouseEvent.
enum State {
  kPress = DeviceEvent::kMousePress,
  kRelease = DeviceEvent::kMouseRelease,
  kMove = DeviceEvent::kMouseMove,
};

// The tsdev sample record.
struct TsdevRecord {
  int16_t pressure;
  int16_t x;
  int16_t y;
  uint16_t pad;
};
// ReadDevice fills the struct byte for byte and ReadSample judges short reads by its size, so
// padding or a wider field would misread every sample.
static_assert(sizeof(TsdevRecord) == 8, "the tsdev sample record");

// The kernel's numbers for event types and axis codes. The two event types also serve as bit
// positions in the capability mask that AssureTouchscreen tests.
enum : uint16_t { kEvSyn = 0, kEvAbs = 3, kAbsX = 0, kAbsY = 1, kAbsPressure = 24 };

// A device that never stops talking must not hold the main loop: one pump
// reads at most this many records.
constexpr int kMaxReadsPerPump = 8192;
// Replaces every positive input-event pressure, so on that interface pressure only tells down from
// up.
constexpr int kPressureDown = 4095;
constexpr int kDeltaKeep = 10;

struct QueueEntry {
  // One of the State values, with the flags kKeep, kMoveAfterMove and kDiscard or-ed on top;
  // DeliverNext takes the state back out with kStateMask.
  uint16_t state;
  // Screen coordinates that may still lie outside the screen; DeliverNext clamps them.
  int16_t x;
  int16_t y;
  // When it happened (InputRecordMicros), or when it was read.
  int64_t micros;
};

// One event offered to the client: where, what OfferMouseEvent returned, and 'd', 'm' or 'u' for
// down, move or up.
struct HistoryItem {
  int16_t x;
  int16_t y;
  int result;
  char letter;
};

// Everything about the one device.
struct TouchState {
  char* path = nullptr;  // null: the built-in default
  // Chooses both the node to open and the record layout ReadSample expects, so it must agree with
  // the open descriptor. AssureTouchscreen sets it when it falls back.
  int use_tsdev = 1;
  int fd = -1;
  // -1 means no sample yet, which keeps the first sample from counting as a change of pressure.
  int last_pressure = -1;
  // Raw values are kept in the device's own axes, before any x/y swap.
  int last_raw_x = 0;
  int last_raw_y = 0;
  // The position of the last delivered entry, after clamping. QueueSample falls back on it when an
  // axis has no reading, and releases are reported there.
  int last_x = 0;
  int last_y = 0;
  int last_state = kRelease;
  // Policy 0 returns from QueueSample before clearing this, and while it is set Thin allows one
  // more survivor: 6 instead of 5 with the default limit.
  int first_event = 1;
  // 0 marks every sample for keeping, 1 marks the changes between down and up, and 2 also marks
  // jumps larger than kDeltaKeep.
  int policy = 1;
  int max_per_cycle = 5;
  int dupe_removal = 1;
  int quad_keys = 0;
  int last_quad_key = 0;
  int debug = 0;
  // Log counters.
  int overflows = 0;
  int illegal_policy = 0;
  int negative_x = 0;
  int large_x = 0;
  int negative_y = 0;
  int large_y = 0;
  int closed_polls = 0;
  // An input-event sample whose records were cut off by the end of the
  // data: it goes on at the next pump.
  bool partial = false;
  int partial_pressure = 0;
  int partial_raw_x = 0;
  int partial_raw_y = 0;
  // This pump's queue, and the next entry to deliver.
  QueueEntry queue[TouchscreenObject::kQueueSize] = {};
  // Equal head and end mean an empty ring, so it holds at most kQueueSize - 1 entries.
  int head = 0;
  int end = 0;
  int next = 0;
  // A delivery under way, and whether it sent a quadrant key.
  bool delivering = false;
  bool mapped = false;
  // The time of the input-event sample being read (its sync record's).
  int64_t partial_micros = 0;
  // The state of the newest queued sample, while last_state is that of the newest delivered one;
  // the two differ while a pump is gathering.
  int previous_state = kRelease;
  int reads = 0;
  // The stroke history (debug bit 0x100).
  HistoryItem history[TouchscreenObject::kHistorySize] = {};
  int history_count = 0;
  int duplicates = 0;
};

TouchState g;
TouchscreenObject* g_instances = nullptr;

const char* EventPath() { return g.path ? g.path : kDefaultEventPath; }

// Polls without waiting. Errors and hang-ups count as readable so that the read that follows meets
// them and ends the drain.
bool Readable(int fd) {
  pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
}

// One read of the device; <= 0 when there was nothing (or the device failed).
ssize_t ReadDevice(void* buffer, size_t size) {
  // At the limit this looks like the end of the data, which stops both the loop in ReadSample and
  // the one in Gather even while the device is still readable.
  if (g.reads >= kMaxReadsPerPump) return 0;
  ++g.reads;
  ssize_t n;
  do {
    n = read(g.fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

// width * (raw - offset) / scale, rounded toward zero, kept within 16 bits so
// that clamping to the screen sees the true side.
int Cook(int size, int raw, int offset, int scale) {
  // The scale must not be zero; QueueSample checks that. With size 320, offset 200 and scale 3900,
  // raw 2050 gives 320 * 1850 / 3900 = 151, and raw 100 gives -8, which delivery later clamps to
  // 0.
  long long v = static_cast<long long>(size) * (static_cast<long long>(raw) - offset) / scale;
  if (v < SHRT_MIN) return SHRT_MIN;
  if (v > SHRT_MAX) return SHRT_MAX;
  return static_cast<int>(v);
}

void AddHistory(int x, int y, int result, char letter) {
  // A stroke longer than the history keeps its beginning; later items are dropped.
  if (g.history_count >= TouchscreenObject::kHistorySize) return;
  g.history[g.history_count++] =
      HistoryItem{static_cast<int16_t>(x), static_cast<int16_t>(y), result, letter};
}

void PrintHistory() {
  // Five items to a line: 12 items print as 0-4, 5-9 and 10-11.
  for (int first = 0; first < g.history_count; first += 5) {
    const int last = first + 5 < g.history_count ? first + 5 : g.history_count;
    char line[5 * 48];
    size_t used = 0;
    line[0] = '\0';
    for (int i = first; i < last && used < sizeof line; ++i) {
      const HistoryItem& h = g.history[i];
      int n =
          snprintf(line + used, sizeof line - used, " (%d,%d%c)=%d", h.x, h.y, h.letter, h.result);
      // snprintf returns the length it wanted, so used can pass the end of line after a cut. The
      // loop's test on used then stops before the remaining size would wrap around.
      if (n > 0) used += static_cast<size_t>(n);
    }
    DorvikDebug::Print("move %3d-%d:%s\n", first, last - 1, line);
  }
  DorvikDebug::Print("%d duplicate move events eliminated\n", g.duplicates);
}

int Abs(int v) { return v < 0 ? -v : v; }

}  // namespace

// ---- Objects ----

TouchscreenObject::TouchscreenObject(ZQ_Object* player, const ClientSettings* settings,
                                     DeviceClient* client)
    : next_(nullptr), settings_(settings), player_(player), client_(client) {
  // Only the first object finds the device closed; later ones return at once and share the
  // descriptor.
  AssureTouchscreen();
  LinkInstance(&g_instances, this, &TouchscreenObject::next_);
}

TouchscreenObject::~TouchscreenObject() {
  // The device stays open when the last object goes; GlobalCleanup closes it.
  UnlinkInstance(&g_instances, this, &TouchscreenObject::next_);
}

TouchscreenObject* TouchscreenObject::ForPlayer(ZQ_Object* player) {
  TouchscreenObject* t =
      FindInstance(g_instances, &TouchscreenObject::next_, &TouchscreenObject::player_, player);
  if (t) return t;
  DorvikDebug::Print("TouchscreenObject::ForPlayer() can't find touchscreen for player 0x%lx\n",
                     Addr(player));
  return nullptr;
}

TouchscreenObject* TouchscreenObject::Instances() { return g_instances; }

// At least 1, because DeliverNext divides by it and uses width - 1 as the largest x. Height keeps
// the same rule.
int TouchscreenObject::Width() const {
  int w = settings_ ? settings_->screenWidth : 320;
  return w > 0 ? w : 1;
}

int TouchscreenObject::Height() const {
  int h = settings_ ? settings_->screenHeight : 240;
  return h > 0 ? h : 1;
}

// ---- Opening ----

void TouchscreenObject::AssureTouchscreen() {
  if (g.fd >= 0) return;
  DevicePathBuffer real;
  // Non-blocking: a sample cut off by the end of the data must not stop the
  // main loop until the rest arrives.
  const int flags = O_RDWR | O_NONBLOCK | O_CLOEXEC;
  const char* path = EventPath();
  if (g.use_tsdev == 0) {
    g.fd = real.Resolve(path) ? open(real.text, flags) : -1;
    if (g.fd < 0) {
      int e = errno;
      DorvikDebug::PrintLevel(kDebugWarning,
                              "TouchscreenObject::AssureTouchscreen() - open(%s) failed, falling "
                              "back to /dev/ts - errno = %d (%s)\n",
                              path, e, strerror(e));
      g.use_tsdev = 1;
    } else {
      // Enough longs for one bit per event type, rounded up: with EV_MAX 31 and 64-bit longs, (32
      // + 63) / 8 / 8 gives one long. Both bits tested below lie in the first.
      unsigned long
          bits[(EV_MAX + 1 + 8 * sizeof(unsigned long) - 1) / (8 * sizeof(unsigned long))] = {};
      if (ioctl(g.fd, EVIOCGBIT(0, sizeof bits), bits) < 0) {
        int e = errno;
        DorvikDebug::PrintLevel(
            kDebugWarning,
            "TouchscreenObject::AssureTouchscreen() - unable to get input event capabilities, "
            "falling back to /dev/ts - errno = %d (%s)\n",
            e, strerror(e));
        DorvikDebug::PrintLevel(kDebugWarning, "Ignoring the error and continuing anyway\n");
      } else if ((bits[0] & (1ul << kEvAbs)) && (bits[0] & (1ul << kEvSyn))) {
        DorvikDebug::Print("%s() - input event interface supports absolute axes\n",
                           "AssureTouchscreen");
      } else {
        DorvikDebug::PrintLevel(kDebugWarning,
                                "%s() - input event device %s does not support absolute axes and "
                                "sync event; falling back to /dev/ts\n",
                                "AssureTouchscreen", path);
        // Setting the flag sends control into the block below, which is why that block tests it
        // again instead of being an else branch. The unsuitable descriptor must be closed first,
        // since g.fd is about to be overwritten.
        g.use_tsdev = 1;
        close(g.fd);
        g.fd = -1;
      }
    }
  }
  if (g.use_tsdev) {
    path = kTsdevPath;
    g.fd = real.Resolve(path) ? open(real.text, flags) : -1;
    if (g.fd < 0) {
      int e = errno;
      DorvikDebug::PrintLevel(
          kDebugError,
          "TouchscreenObject::%s() - could not open /dev/ts, cannot continue. Errno = %d (%s)\n",
          "AssureTouchscreen", e, strerror(e));
      ClientObject::AbortVorlaplayer(nullptr);
    }
  }
  DorvikDebug::Print("TouchscreenObject::AssureTouchscreen() %s fd = %d\n", path, g.fd);
  // Comes last because the calibration file is chosen by use_tsdev, which a fallback above may
  // just have changed.
  ReadSettings();
}

// ---- Pump ----

TouchscreenObject::ReadResult TouchscreenObject::ReadSample(int* pressure, int* raw_x, int* raw_y,
                                                            int64_t* micros) {
  if (g.use_tsdev) {
    TsdevRecord rec;
    ssize_t n = ReadDevice(&rec, sizeof rec);
    // Covers end of file, no data on the non-blocking descriptor, a failed read and the read limit
    // alike.
    if (n <= 0) return kEnd;
    if (n < static_cast<ssize_t>(sizeof rec)) {
      DorvikDebug::Print(
          "TouchscreenObject::Pump() - short read of tsdev event, expected %d bytes, got %d - "
          "discarding!\n",
          static_cast<int>(sizeof rec), static_cast<int>(n));
      return kDropped;
    }
    *pressure = rec.pressure;
    *raw_x = rec.x;
    *raw_y = rec.y;
    // The record has no time: it happened by now.
    *micros = InputClockMicros();
    return kSample;
  }
  // An input-event device reports only the axes that changed, so a new sample starts from the last
  // values and an interrupted one from where it stopped.
  int p = g.partial ? g.partial_pressure : g.last_pressure;
  int x = g.partial ? g.partial_raw_x : g.last_raw_x;
  int y = g.partial ? g.partial_raw_y : g.last_raw_y;
  // any turns true once a record has been read, even a short one, so running out of data before
  // the first record does not leave a partial sample behind.
  for (bool any = g.partial;; any = true) {
    InputEventRecord rec;
    ssize_t n = ReadDevice(&rec, sizeof rec);
    if (n <= 0) {
      // The rest of the sample comes later (or never, when the device went).
      g.partial = any;
      g.partial_pressure = p;
      g.partial_raw_x = x;
      g.partial_raw_y = y;
      return kEnd;
    }
    if (n < static_cast<ssize_t>(sizeof rec)) {
      printf("%s - short read of input event, expected %d bytes, got %d - discarding!\n", "Pump",
             static_cast<int>(sizeof rec), static_cast<int>(n));
      continue;
    }
    // Overwritten by each record, so the sync record that ends the sample leaves its own time
    // here.
    g.partial_micros = InputRecordMicros(rec);
    if (rec.type == kEvSyn) break;
    if (rec.type != kEvAbs) continue;
    // Keeps the low 16 bits as a signed number: 65535 becomes -1.
    const int16_t v = static_cast<int16_t>(rec.value & 0xFFFF);
    if (rec.code == kAbsX) {
      x = v;
    } else if (rec.code == kAbsY) {
      y = v;
    } else if (rec.code == kAbsPressure) {
      if (v <= 0) {
        p = v;
        // Zero coordinates make QueueSample hold the old position, so lifting the finger does not
        // jump to a corner. An axis record later in the same sample can still set them again.
        x = y = 0;
      } else {
        p = kPressureDown;
      }
    }
  }
  g.partial = false;
  *pressure = p;
  *raw_x = x;
  *raw_y = y;
  *micros = g.partial_micros;
  return kSample;
}

void TouchscreenObject::QueueSample(int pressure, int raw_x, int raw_y, int64_t micros) {
  // Works in three steps: scale the reading to the screen, append it to the ring, then mark the
  // new entry for Thin. The marks go through the entry reference, after the ring indexes have
  // already moved on.
  const TouchscreenCalibration cal = Settings();
  const int device_x = raw_x, device_y = raw_y;
  if (cal.xySwapped) {
    raw_x = device_y;
    raw_y = device_x;
  }
  // An axis without a positive reading keeps the last delivered position, not that of an earlier
  // sample still in the queue.
  int x = g.last_x, y = g.last_y;
  if (raw_x > 0) {
    // Stored unswapped, because ReadSample starts the next sample from it and the swap is applied
    // again here.
    g.last_raw_x = device_x;
    // A zero scale maps nothing: the position stays.
    if (cal.scaleX != 0) x = Cook(Width(), raw_x, cal.offsetX, cal.scaleX);
  }
  if (raw_y > 0) {
    g.last_raw_y = device_y;
    if (cal.scaleY != 0) y = Cook(Height(), raw_y, cal.offsetY, cal.scaleY);
  }
  if (g.debug & kDebugSamples) {
    DorvikDebug::Print("TouchscreenObject::%s() raw (x:%d, y:%d) press %d cooked x:%d, y:%d\n",
                       "Pump", raw_x, raw_y, pressure, x, y);
  }

  // After a release, the pressures 300, 310, 0 become press, move, release.
  const int state = pressure == 0 ? kRelease : g.previous_state == kRelease ? kPress : kMove;
  const bool move_after_move = state == kMove && g.previous_state == kMove;
  g.previous_state = state;
  QueueEntry& entry = g.queue[g.end];
  entry = QueueEntry{static_cast<uint16_t>(state), static_cast<int16_t>(x), static_cast<int16_t>(y),
                     micros};
  g.end = (g.end + 1) % kQueueSize;
  // The ring is full once end meets head. Moving head on gives up the oldest entry, so the newest
  // sample always finds room.
  if (g.end == g.head) {
    g.head = (g.head + 1) % kQueueSize;
    if (FirstTimes(&g.overflows, 5))
      DorvikDebug::Print("TouchscreenObject::Pump() queue overflow[%d]\n", g.overflows);
  }

  // Which samples are worth keeping when the pump thins them out.
  if (g.last_pressure != -1 && g.last_pressure != pressure &&
      (g.last_pressure == 0 || pressure == 0)) {
    if (g.debug & kDebugKeeps)
      DorvikDebug::Print("!! Saved transition %d->%d, state=%d\n", g.last_pressure, pressure,
                         state);
    // Returning here leaves kMoveAfterMove unset, so a press or release stays eligible in Thin
    // under every policy.
    entry.state |= kKeep;
    g.last_pressure = pressure;
    return;
  }
  g.last_pressure = pressure;
  if (g.policy == 0) {
    // Returns before kMoveAfterMove can be set, so under this policy runs of moves also survive,
    // up to the limit.
    entry.state |= kKeep;
    return;
  }
  if (g.first_event) {
    g.first_event = 0;
    DorvikDebug::Print("TouchscreenObject::Pump() processing first-ever event @%d,%d pressure=%d\n",
                       x, y, pressure);
    entry.state |= kKeep;
    return;
  }
  // Thin discards an entry with this flag even if kKeep is set as well, unless it is the oldest.
  if (move_after_move) entry.state |= kMoveAfterMove;
  if (g.policy == 1) return;
  if (g.policy == 2) {
    // Measured from the last delivered position and strictly greater: from x 100, 110 is not
    // marked but 111 is.
    if (Abs(x - g.last_x) > kDeltaKeep || Abs(y - g.last_y) > kDeltaKeep) {
      if (g.debug & kDebugKeeps)
        DorvikDebug::Print("!! saved delta (%d,%d) -> (%d,%d)\n", g.last_x, g.last_y, x, y);
      entry.state |= kKeep;
    }
    return;
  }
  if (FirstTimes(&g.illegal_policy, 1))
    DorvikDebug::Print("TouchscreenObject::Pump() got illegal value %d for TSDiscardPolicy\n",
                       g.policy);
}

void TouchscreenObject::Thin() {
  const int limit = g.max_per_cycle + (g.first_event ? 1 : 0);
  // The oldest entry always goes through.
  int survivors = 1;
  // Runs from the newest entry back and stops before head, so recent marked entries win the
  // places. With a limit of 5, the oldest and the four newest eligible ones remain. Adding
  // kQueueSize before the modulo keeps a step back from index 0 from going negative.
  for (int i = (g.end + kQueueSize - 1) % kQueueSize; i != g.head;
       i = (i + kQueueSize - 1) % kQueueSize) {
    uint16_t& state = g.queue[i].state;
    if (survivors < limit && (state & kKeep) && !(state & kMoveAfterMove))
      ++survivors;
    else
      state |= kDiscard;
  }
}

bool TouchscreenObject::NextTime(int64_t* micros) const {
  // Doubles as the test for anything left to deliver, with a null pointer. It moves g.next past
  // discarded entries, so repeated calls give the same answer until DeliverNext takes the entry.
  if (!g.delivering) return false;
  // Thinned samples are passed over.
  while (g.next != g.end && (g.queue[g.next].state & kDiscard)) g.next = (g.next + 1) % kQueueSize;
  if (g.next == g.end) return false;
  if (micros) *micros = g.queue[g.next].micros;
  return true;
}

void TouchscreenObject::DeliverAll() {
  while (NextTime(nullptr)) DeliverNext();
  FinishDelivery();
}

void TouchscreenObject::FinishDelivery() {
  if (!g.delivering) return;
  g.delivering = false;
  // If no entry went through the quadrant mapping, the key is forgotten, and the next mapped touch
  // sends its key even if it is the same one.
  if (!g.mapped) g.last_quad_key = 0;
}

void TouchscreenObject::DeliverNext() {
  if (!NextTime(nullptr)) return;
  // Copied and stepped past before the client is called, so the queue already stands at the
  // following entry while the client handles this one.
  const QueueEntry entry = g.queue[g.next];
  g.next = (g.next + 1) % kQueueSize;
  const int width = Width(), height = Height();
  const unsigned route = client_ ? client_->RouteMask() : 0;
  {
    int x = entry.x, y = entry.y;
    const int state = entry.state & kStateMask;
    // On a 320-pixel width, -8 becomes 0 and 325 becomes 319. The counters passed to FirstTimes
    // limit how often this is logged.
    if (x < 0) {
      if (FirstTimes(&g.negative_x, 100))
        DorvikDebug::Print(
            "TouchscreenObject::Pump()[nx=%d] got negative x=%d, using x=0 (last x=%d)\n",
            g.negative_x, x, g.last_x);
      x = 0;
    } else if (x >= width) {
      if (FirstTimes(&g.large_x, 100))
        DorvikDebug::Print(
            "TouchscreenObject::Pump()[oobx=%d] got out of bounds x=%d, using width-1=%d\n",
            g.large_x, x, width - 1);
      x = width - 1;
    }
    if (y < 0) {
      if (FirstTimes(&g.negative_y, 100))
        DorvikDebug::Print(
            "TouchscreenObject::Pump()[ny=%d] got negative y=%d, using y=0 (last y=%d)\n",
            g.negative_y, y, g.last_y);
      y = 0;
    } else if (y >= height) {
      if (FirstTimes(&g.large_y, 100))
        DorvikDebug::Print(
            "TouchscreenObject::Pump()[ooby=%d] got out of bounds y=%d, using height-1=%d\n",
            g.large_y, y, height - 1);
      y = height - 1;
    }
    if (g.quad_keys) {
      // The screen's two diagonals cut it into four triangles; on a diagonal
      // the key is "down".
      const double fx = static_cast<double>(x) / width, fy = static_cast<double>(y) / height;
      int key = DeviceKey::kDown;
      // Positions are taken as fractions of the screen, so its shape does not matter. On 320 by
      // 240, (40,120) gives 0.125 and 0.5: x is less than y and the sum 0.625 is below 1, so the
      // key is left.
      if (fx < fy && fx + fy < 1)
        key = DeviceKey::kLeft;
      else if (fy < fx && fx + fy > 1)
        key = DeviceKey::kRight;
      else if (fy < fx && fx + fy < 1)
        key = DeviceKey::kUp;
      // A key goes out only when the triangle changes, but mapped is set either way, so staying in
      // one triangle does not clear the remembered key.
      if (key != g.last_quad_key) {
        if (client_)
          client_->OfferKeyEvent(DeviceKeyRecord{0, static_cast<uint16_t>(key)},
                                 DeviceEvent::kKeyPress);
        g.last_quad_key = key;
      }
      g.mapped = true;
    }
    switch (state) {
      case kPress: {
        int result = client_ ? client_->OfferMouseEvent(x, y, kPress) : 0;
        if (g.debug & kDebugPress)
          DorvikDebug::Print("TouchscreenObject::Pump() mouse DOWN (%d,%d) result %d route %x\n", x,
                             y, result, route);
        // Each press is followed by a move at the same point, whatever the client returned for the
        // press.
        int moved = client_ ? client_->OfferMouseEvent(x, y, kMove) : 0;
        g.duplicates = 0;
        if (g.debug & kDebugKeeps) {
          // Each press starts a new history, which the matching release prints.
          g.history_count = 0;
          AddHistory(x, y, result, 'd');
          AddHistory(x, y, moved, 'm');
        }
        break;
      }
      case kMove:
        // Only a move that follows a delivered move can be a repeat; the first one after a press
        // is offered even at the same point.
        if (g.dupe_removal && x == g.last_x && y == g.last_y && g.last_state == kMove) {
          if (g.duplicates < INT_MAX) ++g.duplicates;
        } else {
          int result = client_ ? client_->OfferMouseEvent(x, y, kMove) : 0;
          if (g.debug & kDebugKeeps) AddHistory(x, y, result, 'm');
        }
        break;
      case kRelease: {
        // Where the finger was last seen, not where the release says.
        int result = client_ ? client_->OfferMouseEvent(g.last_x, g.last_y, kRelease) : 0;
        if (g.debug & kDebugRelease)
          DorvikDebug::Print("TouchscreenObject::Pump() mouse UP (%d,%d) result %d route %x\n",
                             g.last_x, g.last_y, result, route);
        if (g.debug & kDebugKeeps) {
          AddHistory(g.last_x, g.last_y, result, 'u');
          PrintHistory();
        }
        break;
      }
      default:
        DorvikDebug::Print("TouchScreenObject::Pump() unknown state %d\n", state);
        break;
    }
    // Updated after the switch, because the repeat test and the release need the previous entry's
    // values.
    g.last_state = state;
    g.last_x = x;
    g.last_y = y;
  }
  // Ends the delivery with its last entry, so a caller that steps through with DeliverNext need
  // not finish it separately.
  if (!NextTime(nullptr)) FinishDelivery();
}

void TouchscreenObject::Pump() {
  Gather();
  DeliverAll();
}

void TouchscreenObject::Gather() {
  // What an earlier read left undelivered goes first.
  DeliverAll();
  if (g.fd < 0) {
    if (g.closed_polls == 0) DorvikDebug::Print("TouchscreenObject::Pump() g_ts = %d\n", g.fd);
    // The counter wraps at 240, so a closed device is logged once in 240 calls.
    g.closed_polls = (g.closed_polls + 1) % 240;
    g.last_quad_key = 0;
    return;
  }
  if (!Readable(g.fd)) {
    // A pump that finds nothing to read forgets the key, so a later touch in the same triangle
    // sends it again.
    g.last_quad_key = 0;
    return;
  }
  // Resetting the ring loses nothing, because DeliverAll has emptied it above.
  g.head = g.end = 0;
  g.reads = 0;
  // Press or move is decided against what was last delivered, since thinned samples never reached
  // the client.
  g.previous_state = g.last_state;
  int samples = 0;
  do {
    int pressure = 0, raw_x = 0, raw_y = 0;
    int64_t micros = 0;
    ReadResult r = ReadSample(&pressure, &raw_x, &raw_y, &micros);
    // A read that gets nothing (the writer went, the device was removed)
    // ends the drain; the next pump polls again.
    if (r == kEnd) break;
    // In a do-while loop this still goes through the Readable test, so a dropped record does not
    // force another read.
    if (r == kDropped) continue;
    ++samples;
    QueueSample(pressure, raw_x, raw_y, micros);
  } while (Readable(g.fd));
  if (samples > 0 && g.head != g.end) Thin();
  g.next = g.head;
  g.delivering = true;
  g.mapped = false;
  // Nothing to deliver: the delivery ends at once.
  if (!NextTime(nullptr)) FinishDelivery();
}

// ---- Options and state ----

void TouchscreenObject::SetUseDeprecatedTS(int on) { g.use_tsdev = on; }
int TouchscreenObject::UseDeprecatedTS() { return g.use_tsdev; }
void TouchscreenObject::SetDiscardPolicy(int policy) { g.policy = policy; }
void TouchscreenObject::SetDupeRemoval(int on) { g.dupe_removal = on; }
void TouchscreenObject::SetQuadKeyMapping(int on) { g.quad_keys = on; }
// Keeps bits 4 to 11 only: 0x10F becomes 0x100.
void TouchscreenObject::SetDebugBits(int bits) { g.debug = bits & 0xFF0; }
int TouchscreenObject::MaxPerCycle() { return g.max_per_cycle; }

void TouchscreenObject::SetMaxPerCycle(int n) {
  if (n < 1) {
    DorvikDebug::Print("TouchscreenObject::SetMaxPerCycle(%d) - ignoring invalid setting\n", n);
    return;
  }
  if (n > kMaxPerCycleLimit) {
    DorvikDebug::Print(
        "TouchscreenObject::SetMaxPerCycle(%d) - value exceeds maximum %d, using %d\n", n,
        kMaxPerCycleLimit, kMaxPerCycleLimit);
    n = kMaxPerCycleLimit;
  }
  g.max_per_cycle = n;
}

int TouchscreenObject::Descriptor() { return g.fd; }
// Names /dev/ts after a fallback even if an event path is set. An event path set by
// SetTouchscreenEventInterface is owned by g and is freed when that function is next called.
const char* TouchscreenObject::DevicePathInUse() { return g.use_tsdev ? kTsdevPath : EventPath(); }
int TouchscreenObject::LastRawX() { return g.last_raw_x; }
int TouchscreenObject::LastRawY() { return g.last_raw_y; }

void TouchscreenObject::GlobalCleanup() {
  if (g.fd >= 0) close(g.fd);
  // With -1 here, pumps take the closed branch and the next object created opens the device again.
  g.fd = -1;
  SetTouchscreenEventInterface(nullptr);
}

void TouchscreenObject::ResetForTest() {
  if (g.fd >= 0) close(g.fd);
  SetTouchscreenEventInterface(nullptr);
  // The descriptor and path must be released first, because this overwrites the only references to
  // them. The calibration lives outside g and is reset separately; the list of objects is left
  // alone.
  g = TouchState();
  SetSettings(200, 3900, 200, 3900, 0);
}

// Keeps its own copy of the path, which takes effect at the next open, not on a device already
// open. Null, or a failed allocation, brings back the default path.
void SetTouchscreenEventInterface(const char* path) {
  DV_FREE(g.path);
  g.path = nullptr;
  if (!path) return;
  const size_t n = strlen(path) + 1;
  g.path = static_cast<char*>(DV_MALLOC(n));
  if (!g.path) {
    DorvikDebug::PrintLevel(kDebugError, "strdup(%s) failed in %s at %s:%d\n", path,
                            "SetTouchscreenEventInterface", "dorvik/touchscreen_object", __LINE__);
    return;
  }
  memcpy(g.path, path, n);
}
