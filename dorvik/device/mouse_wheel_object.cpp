/*
 * Drains an optional wheel device into process-wide state and offers each player the movement it
 * has not had yet. The path must be stored with SetDevice before GlobalInit opens it, and
 * ChooseMode then settles relative or absolute handling. An object's Pump calls GlobalPump for
 * everyone: relative deltas go into the shared ring, which each object reads from its own
 * position, while an absolute value is compared with the last one that object offered. Offer adds
 * the current x and y and hands the result to the engine.
 */
#include "dorvik/device/mouse_wheel_object.h"

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dorvik/process/backtick.h"
#include "dorvik/instance/call_ei.h"
#include "dorvik/device/input_event.h"
#include "dorvik/files/device_root.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"

namespace {

// The axis codes serve both event types, because Linux numbers x, y and wheel alike for relative
// and absolute events.
enum : uint16_t { kWheelEvRel = kInputRel, kWheelEvAbs = kInputAbs, kAxisX = 0, kAxisY = 1, kAxisWheel = 8 };
// A device that never stops talking must not hold the main loop.
constexpr int kMaxEventsPerPump = 4096;

int32_t OfferToEngine(ZQ_Object* handle, int32_t x, int32_t y, int32_t delta) {
  return CallEI_OfferMouseWheel(handle, x, y, delta);
}

// The path is an owned copy, and a descriptor of -1 means no device throughout. The head is the
// oldest delta kept, the tail the next to be written.
struct WheelState {
  char* path = nullptr;
  int fd = -1;
  bool absolute = false;
  int x = 0;
  int y = 0;
  int absolute_wheel = 0;
  int32_t ring[MouseWheelObject::kRingSize] = {};
  // Ever-growing: the slot of index i is i mod 64.
  uint64_t head = 0;
  uint64_t tail = 0;
  int unhandled_abs = 0;
  int unhandled_rel = 0;
  int failed_offers = 0;
  MouseWheelObject::OfferFunction offer = OfferToEngine;
};

WheelState g_wheel;

}  // namespace

// Starting at the head, a new object also receives deltas still in the ring from before it
// existed. The -1 makes a first absolute value of 0 count as a change.
MouseWheelObject::MouseWheelObject(ZQ_Object* player, const ClientSettings* /*settings*/)
    : player_(player), read_position_(g_wheel.head), last_absolute_(-1) {}

void MouseWheelObject::SetDevice(const char* path) {
  if (g_wheel.path) DV_FREE(g_wheel.path);
  // Only the stored path changes; a device already open stays open until GlobalCleanup.
  g_wheel.path = path ? DorvikMem::strdup(path) : nullptr;
}

void MouseWheelObject::GlobalInit() {
  if (!g_wheel.path || g_wheel.fd >= 0) return;
  DevicePathBuffer real;
  // Non-blocking: reads happen only after a poll, and a FIFO without its
  // writer must not stop start-up.
  const int fd = real.Resolve(g_wheel.path) ? open(real.text, O_RDONLY | O_NONBLOCK) : -1;
  if (fd < 0) {
    // Saved first, since the calls that follow may change errno.
    const int e = errno;
    DorvikDebug::Print("MouseWheelObject::%s() failed to open %s, errno=%d (%s)\n", "GlobalInit",
                       g_wheel.path, e, strerror(e));
    return;
  }
  SetCloseOnExec(fd, true);
  g_wheel.fd = fd;
  DorvikDebug::Print("MouseWheelObject::%s() - opened wheel device, handle = %d\n", "GlobalInit", fd);
  // Rounds the event-type count up to whole longs: 32 types with 64-bit longs give (32 + 63) / 64
  // = 1.
  unsigned long bits[(EV_MAX + 1 + 8 * sizeof(unsigned long) - 1) / (8 * sizeof(unsigned long))] = {};
  if (ioctl(fd, EVIOCGBIT(0, sizeof bits), bits) < 0) {
    const int e = errno;
    DorvikDebug::PrintLevel(kDebugWarning,
                            "%s() - unable to get input event capabilities - errno = %d (%s)\n",
                            "GlobalInit", e, strerror(e));
    // Leaves the mode as it is, which is relative unless it was changed before.
    ChooseMode(nullptr);
  } else {
    ChooseMode(bits);
  }
}

void MouseWheelObject::ChooseMode(const unsigned long* type_bits) {
  if (!type_bits) return;
  // Relative is tested first and wins when a device reports both kinds.
  if (type_bits[0] & (1ul << kWheelEvRel)) {
    DorvikDebug::Print("%s() - input event interface supports relative positioning\n", "GlobalInit");
  } else if (type_bits[0] & (1ul << kWheelEvAbs)) {
    DorvikDebug::Print("%s() - input event interface supports absolute positioning\n", "GlobalInit");
    g_wheel.absolute = true;
  } else {
    DorvikDebug::PrintLevel(kDebugWarning,
                            "%s() - input event device %s does not support relative positioning and "
                            "wheel events\n",
                            "GlobalInit", g_wheel.path ? g_wheel.path : "(none)");
  }
}

bool MouseWheelObject::AbsoluteMode() { return g_wheel.absolute; }

void MouseWheelObject::GlobalCleanup() {
  if (g_wheel.fd >= 0) close(g_wheel.fd);
  g_wheel.fd = -1;
  SetDevice(nullptr);
}

int MouseWheelObject::Descriptor() { return g_wheel.fd; }

void MouseWheelObject::GlobalPump() {
  if (g_wheel.fd < 0) return;
  // All relative wheel events of one pump are summed, so a pump adds at most one ring entry.
  int32_t wheel = 0;
  for (int i = 0; i < kMaxEventsPerPump; ++i) {
    pollfd p = {g_wheel.fd, POLLIN, 0};
    const int ready = poll(&p, 1, 0);
    // An interrupted poll uses up one pass, which keeps the loop bounded.
    if (ready < 0 && errno == EINTR) continue;
    // An error or hang-up also goes on to the read, whose result then ends the loop.
    if (ready <= 0 || !(p.revents & (POLLIN | POLLERR | POLLHUP))) break;
    InputEventRecord ev;
    const ssize_t n = read(g_wheel.fd, &ev, sizeof ev);
    if (n < 0 && errno == EINTR) continue;
    // Nothing to read although the poll said so (the writer went, the
    // device was removed): stop rather than spin.
    if (n <= 0) break;
    if (n != sizeof ev) {
      printf("%s - short read of input event, expected %d bytes, got %d - discarding!\n",
             "GlobalPump", static_cast<int>(sizeof ev), static_cast<int>(n));
      continue;
    }
    if (ev.type == kWheelEvAbs) {
      if (ev.code == kAxisX) {
        g_wheel.x = ev.value;
      } else if (ev.code == kAxisY) {
        g_wheel.y = ev.value;
      } else if (ev.code == kAxisWheel) {
        g_wheel.absolute_wheel = ev.value;
      } else if (FirstTimes(&g_wheel.unhandled_abs, kMaxWarnings)) {
        DorvikDebug::Print("%s() got unhandled code %d for EV_ABS event on wheel device\n",
                           "GlobalPump", ev.code);
      }
    } else if (ev.type == kWheelEvRel) {
      if (ev.code == kAxisX) {
        // Relative events move the stored position, whereas absolute ones above replace it.
        g_wheel.x += ev.value;
      } else if (ev.code == kAxisY) {
        g_wheel.y += ev.value;
      } else if (ev.code == kAxisWheel) {
        wheel += ev.value;
      } else if (FirstTimes(&g_wheel.unhandled_rel, kMaxWarnings)) {
        DorvikDebug::Print("%s() got unhandled code %d for EV_REL event on wheel device\n",
                           "GlobalPump", ev.code);
      }
    }
  }
  if (wheel != 0 && !g_wheel.absolute) {
    g_wheel.ring[g_wheel.tail % kRingSize] = wheel;
    ++g_wheel.tail;
    // Meeting the head means the ring is full, so the oldest delta goes and 63 remain. With head
    // 0, writing index 63 moves the tail to 64, both are 0 mod 64, and the head becomes 1.
    if (g_wheel.tail % kRingSize == g_wheel.head % kRingSize) ++g_wheel.head;
  }
}

int32_t MouseWheelObject::TakeUnseen() {
  // An object that fell behind skips what was dropped: at position 3 with the head at 10 it goes
  // on from 10.
  if (read_position_ < g_wheel.head) read_position_ = g_wheel.head;
  int32_t sum = 0;
  for (; read_position_ < g_wheel.tail; ++read_position_) sum += g_wheel.ring[read_position_ % kRingSize];
  return sum;
}

void MouseWheelObject::Pump() {
  if (g_wheel.fd < 0) return;
  if (g_wheel.absolute) {
    GlobalPump();
    // Each object keeps its own last value, so it notices a change even when another object's pump
    // read the event.
    if (g_wheel.absolute_wheel == last_absolute_) return;
    last_absolute_ = g_wheel.absolute_wheel;
    Offer(g_wheel.absolute_wheel);
    return;
  }
  // Unseen deltas are taken before the device is read, because the push in GlobalPump may drop the
  // oldest one. Both parts go out as one offer, and a sum of 0 is not offered.
  int32_t total = TakeUnseen();
  GlobalPump();
  total += TakeUnseen();
  if (total != 0) Offer(total);
}

void MouseWheelObject::Offer(int32_t delta) {
  // The position is cut to 16 unsigned bits and the delta to 16 signed ones: x = -1 goes out as
  // 65535.
  const int32_t x = static_cast<uint16_t>(g_wheel.x);
  const int32_t y = static_cast<uint16_t>(g_wheel.y);
  const int32_t d = static_cast<int16_t>(delta);
  // Any answer but 1 counts as a failure. The movement is not put back, so it is not offered
  // again.
  if (g_wheel.offer(player_, x, y, d) != 1 && FirstTimes(&g_wheel.failed_offers, kMaxWarnings)) {
    DorvikDebug::PrintLevel(kDebugWarning, "MouseWheelObject::%s() - EI_OfferMouseWheel(%d,%d,%d) failed\n",
                            "Pump", x, y, d);
  }
}

int MouseWheelObject::X() { return g_wheel.x; }
int MouseWheelObject::Y() { return g_wheel.y; }
bool MouseWheelObject::IsOpen() { return g_wheel.fd >= 0; }

void MouseWheelObject::SetOfferForTest(OfferFunction offer) {
  g_wheel.offer = offer ? offer : OfferToEngine;
}

void MouseWheelObject::ResetForTest() {
  GlobalCleanup();
  // The test's offer function outlives the reset. The cleanup comes first, since overwriting the
  // state would lose the open descriptor and the owned path.
  const OfferFunction offer = g_wheel.offer;
  g_wheel = WheelState();
  g_wheel.offer = offer;
}
