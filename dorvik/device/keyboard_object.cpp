/*
 * Finds the keyboard, media-key, mouse and joystick event devices, reads them without blocking,
 * and turns their records into key entries, button bits and offers to the client. Descriptors,
 * paths, rings and modifier state are shared by the whole process, while each KeyboardObject adds
 * a player, a client and an event mask. A probe must have opened a device before a pump finds
 * input. Gather then reads a batch of key records and DeliverNextKey hands them on one at a time,
 * so that PumpInputInOrder can interleave them with touches by time stamp. Mouse and joystick
 * records are applied during the read itself.
 */
#include "dorvik/device/keyboard_object.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dorvik/process/backtick.h"
#include "dorvik/device/device_client.h"
#include "dorvik/device/input_event.h"
#include "dorvik/device/input_order.h"
#include "dorvik/device/instance_list.h"
#include "dorvik/device/keyboard_rings.h"
#include "dorvik/device/sensor_object.h"
#include "dorvik/device/touchscreen_object.h"
#include "dorvik/files/device_root.h"
#include "dorvik/files/folder_listing.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "player/host/host_records.h"

namespace {

const char kById[] = "/dev/input/by-id";
const char kByPath[] = "/dev/input/by-path";

enum { kEventBytes = 16, kMaxEvents = 64, kReadBytes = kMaxEvents * kEventBytes };

enum : uint16_t {
  kEvSyn = kInputSyn,
  kEvKey = kInputKey,
  kEvRel = kInputRel,
  kEvAbs = kInputAbs,
  kEvMouseQuiet = 8,
  kEvLed = kInputLed,
};

// Indexes fd and path in KeyboardState. A further device needs its own -1 in the fd initializer:
// an element left out would start at 0, which the code takes for an open descriptor.
enum Device { kKeyboard, kMedia, kMouse, kJoystick, kDevices };

// One instance serves every KeyboardObject, so input state changed through one shows in the
// others. path and kbd_interface own copies made with DorvikMem::strdup and released with DV_FREE.
struct KeyboardState {
  int fd[kDevices] = {-1, -1, -1, -1};
  char* path[kDevices] = {};
  char* kbd_interface = nullptr;
  KeyboardRings rings;
  int modifiers = 0;
  int mouse_buttons = 0;
  int joystick_bits = 0;
  int debug = 0;
  int invalid_codes = 0;
  int fake_bend_code = 0;
  int fake_bend_mask = 0;
  int last_fake_bend = 0;
  // The key and media records of the last read, and the next to handle.
  uint8_t pending[kReadBytes] = {};
  // Records from pending_next up to pending_count - 1 still wait; when the two are equal the
  // buffer may be filled again.
  int pending_count = 0;
  int pending_next = 0;
};

KeyboardState g_keyboard;
KeyboardObject* g_instances = nullptr;

// The old string is freed before the new one is copied, so text must not point into the path being
// replaced. Null clears the path, and an open descriptor is left alone.
void SetPath(Device d, const char* text) {
  if (g_keyboard.path[d]) DV_FREE(g_keyboard.path[d]);
  g_keyboard.path[d] = text ? DorvikMem::strdup(text) : nullptr;
}

// Setting -1 keeps a second call from closing a descriptor number that has since been given to
// something else. The path stays, so the device can be opened again.
void CloseDevice(Device d) {
  if (g_keyboard.fd[d] >= 0) close(g_keyboard.fd[d]);
  g_keyboard.fd[d] = -1;
}

void CloseAll() {
  for (int d = 0; d < kDevices; ++d) CloseDevice(static_cast<Device>(d));
}

int Presence() {
  int bits = 0;
  if (g_keyboard.fd[kKeyboard] >= 0) bits |= KeyboardObject::kHasKeyboard;
  if (g_keyboard.fd[kMedia] >= 0) bits |= KeyboardObject::kHasMedia;
  if (g_keyboard.fd[kMouse] >= 0) bits |= KeyboardObject::kHasMouse;
  if (g_keyboard.fd[kJoystick] >= 0) bits |= KeyboardObject::kHasJoystick;
  // The media keys alone are no keyboard.
  if (!(bits & (KeyboardObject::kHasKeyboard | KeyboardObject::kHasMouse |
                KeyboardObject::kHasJoystick)))
    return 0;
  return bits;
}

bool OpenInterface(Device d) {
  // An open device is kept even if its path has changed since; the new path counts once the device
  // has been closed.
  if (g_keyboard.fd[d] >= 0) return true;
  if (!g_keyboard.path[d]) return false;
  DevicePathBuffer real;
  // Non-blocking: neither the open nor a read may hold the main loop.
  int fd = real.Resolve(g_keyboard.path[d]) ? open(real.text, O_RDONLY | O_NONBLOCK) : -1;
  if (fd < 0) {
    const int e = errno;
    DorvikDebug::Print("KeyboardObject::OpenInterface() unable to open %s, errno=%d (%s)\n",
                       g_keyboard.path[d], e, strerror(e));
    return false;
  }
  SetCloseOnExec(fd, true);
  g_keyboard.fd[d] = fd;
  return true;
}

// The link's target, terminated; false when it cannot be read or does not
// fit the buffer.
bool ReadLink(const char* dir, const char* name, char* target, size_t size) {
  char device_path[512];
  snprintf(device_path, sizeof device_path, "%s/%s", dir, name);
  DevicePathBuffer real;
  ssize_t n = real.Resolve(device_path) ? readlink(real.text, target, size) : -1;
  // readlink adds no terminator and cuts a long target without an error, so a full buffer counts
  // as failure. With 256 bytes, 255 characters fit and a result of 256 is refused.
  if (n < 0 || static_cast<size_t>(n) >= size) {
    const int e = n < 0 ? errno : ENAMETOOLONG;
    DorvikDebug::PrintLevel(kDebugError, "%s:%d - readlink(%s) failed errno=%d (%s)\n",
                            "keyboard_object", __LINE__, device_path, e, strerror(e));
    target[0] = '\0';
    return false;
  }
  target[n] = '\0';
  return true;
}

// Where the number after a 't' starts in text ("../event3" -> "3"), or null.
const char* EventNumber(const char* text, long* number) {
  // A 't' with no digit after it is passed over. *number is written on success alone, so otherwise
  // the caller keeps its earlier value.
  for (const char* p = strchr(text, 't'); p; p = strchr(p + 1, 't')) {
    if (p[1] >= '0' && p[1] <= '9') {
      *number = strtol(p + 1, nullptr, 10);
      return p + 1;
    }
  }
  return nullptr;
}

// dir "/" target with its event number replaced by number.
void RenumberedPath(const char* dir, const char* target, const char* digits, long number,
                    char* out, size_t size) {
  // digits must point into target, as their distance is the length of the part kept. For
  // "../event3" and number 4, eight characters are kept, end lies just past the 3, and under kById
  // the result is "/dev/input/by-id/../event4".
  const char* end = digits;
  while (*end >= '0' && *end <= '9') ++end;
  snprintf(out, size, "%s/%.*s%ld%s", dir, static_cast<int>(digits - target), target, number,
           end);
}

bool IsDirectory(const char* dir, const dirent* entry) {
  if (entry->d_type == DT_DIR) return true;
  // Some file systems give no type in readdir, and then the entry itself is asked. lstat does not
  // follow links, so a link to a folder is not taken for a folder.
  if (entry->d_type != DT_UNKNOWN) return false;
  char device_path[512];
  snprintf(device_path, sizeof device_path, "%s/%s", dir, entry->d_name);
  DevicePathBuffer real;
  struct stat st;
  return real.Resolve(device_path) && lstat(real.text, &st) == 0 && S_ISDIR(st.st_mode);
}

// The joystick moves to the lowest-numbered event device of by-path, where
// the joystick's own interfaces come first.
void PreferLowestJoystickInterface(const char* joystick_target) {
  long own = 0;
  const char* digits = EventNumber(joystick_target, &own);
  if (!digits) return;
  DevicePathBuffer real;
  DIR* dir = real.Resolve(kByPath) ? ListFolderAt(real.text) : nullptr;
  if (!dir) return;
  long lowest = own;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.' || IsDirectory(kByPath, entry)) continue;
    char target[256];
    if (!ReadLink(kByPath, entry->d_name, target, sizeof target)) continue;
    long n = 0;
    if (EventNumber(target, &n) && n < lowest) lowest = n;
  }
  closedir(dir);
  // With the joystick at event5 and the lowest link at event2, the path becomes
  // "/dev/input/by-path/../event2". If its own number is already the lowest, the by-id path stays.
  if (lowest < own) {
    char path[512];
    RenumberedPath(kByPath, joystick_target, digits, lowest, path, sizeof path);
    SetPath(kJoystick, path);
  }
}

// One read of a device into buffer; the byte count, 0 at the end, -1 on an
// error (errno kept).
ssize_t ReadSome(int fd, uint8_t* buffer, size_t size) {
  ssize_t n;
  do {
    n = read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

// Copied with memcpy because the byte buffer promises no alignment for a record; record 3 starts
// at byte 48.
InputEventRecord EventAt(const uint8_t* data, int i) {
  InputEventRecord r;
  memcpy(&r, data + static_cast<size_t>(i) * kEventBytes, sizeof r);
  return r;
}

void PushJoystick(uint8_t kind, int value, uint16_t code) {
  if (!g_keyboard.rings.joystick.Push(JoystickEntry{kind, static_cast<uint8_t>(value), code})) {
    DorvikDebug::Print("KeyboardObject::PushJoystick(%u,%d,0x%x) - buffer overflow!\n", kind, value,
                       code);
  }
}

void SetBit(int* word, int bit, bool on) {
  if (on)
    *word |= bit;
  else
    *word &= ~bit;
}

void ProcessMouse(const uint8_t* data, int count) {
  for (int i = 0; i < count; ++i) {
    const InputEventRecord ev = EventAt(data, i);
    if (ev.type == kEvKey) {
      static const struct {
        uint16_t code;
        int bit;
      } kButtons[] = {{272, 1}, {274, 2}, {273, 4}, {275, 8}, {276, 16}};
      for (const auto& b : kButtons)
        if (b.code == ev.code) SetBit(&g_keyboard.mouse_buttons, b.bit, ev.value != 0);
    } else if (ev.type != kEvSyn && ev.type != kEvRel && ev.type != kEvMouseQuiet) {
      if (g_keyboard.debug >= 1)
        DorvikDebug::Print("KeyboardObject::ProcessMouse[%d/%d] unhandled type %d\n", i, count,
                           ev.type);
    }
  }
}

void ProcessJoystick(const uint8_t* data, int count) {
  for (int i = 0; i < count; ++i) {
    const InputEventRecord ev = EventAt(data, i);
    if (ev.type == kEvKey) {
      switch (ev.code) {
        // These four buttons share their bits with the hat below: button 256 and hat up both use
        // 16, so readers of JoystickBits cannot tell them apart.
        case 256: SetBit(&g_keyboard.joystick_bits, 16, ev.value != 0); break;
        case 257: SetBit(&g_keyboard.joystick_bits, 128, ev.value != 0); break;
        case 272: SetBit(&g_keyboard.joystick_bits, 32, ev.value != 0); break;
        case 273: SetBit(&g_keyboard.joystick_bits, 64, ev.value != 0); break;
        case 278:
        case 315: PushJoystick(1, ev.value, ev.code); break;
        default: break;
      }
    } else if (ev.type == kEvAbs) {
      // Hat: negative is left (up), positive right (down).
      int negative_bit = 0, positive_bit = 0;
      if (ev.code == 16) {
        negative_bit = 32;
        positive_bit = 64;
      } else if (ev.code == 17) {
        negative_bit = 16;
        positive_bit = 128;
      }
      // Axes other than 16 and 17 leave both masks at 0 and are skipped.
      if (!negative_bit) continue;
      if (ev.value < 0) {
        g_keyboard.joystick_bits |= negative_bit;
      } else {
        g_keyboard.joystick_bits &= ~positive_bit;
        if (ev.value) g_keyboard.joystick_bits |= positive_bit;
      }
    } else if (ev.type != kEvSyn && g_keyboard.debug >= 1) {
      DorvikDebug::Print("KeyboardObject::ProcessJoystick[%d/%d] unhandled type %d\n", i, count,
                         ev.type);
    }
  }
}

// Reads a mouse or joystick device; a failing one is closed.
void PumpPointer(Device d, void (*process)(const uint8_t*, int), const char* name) {
  uint8_t buffer[kReadBytes];
  const ssize_t n = ReadSome(g_keyboard.fd[d], buffer, sizeof buffer);
  if (n < 0) {
    const int e = errno;
    // A descriptor can be reported ready and the read still find nothing; the device stays open
    // then.
    if (e == EAGAIN) return;
    DorvikDebug::Print("KeyboardObject::Pump() error %d (%s) on read for %s, closing interface\n", e,
                       strerror(e), name);
    CloseDevice(d);
  } else if (n < kEventBytes) {
    // End of input, a count of 0, lands here too, and the device is not closed.
    DorvikDebug::Print("%s:%d - short read of %d bytes\n", "keyboard_object", __LINE__,
                       static_cast<int>(n));
  } else {
    // The division drops a trailing part of a record: 40 bytes give 2 records.
    process(buffer, static_cast<int>(n / kEventBytes));
  }
}

}  // namespace

KeyboardRings& TheKeyRings() { return g_keyboard.rings; }
int KeyboardDebugLevel() { return g_keyboard.debug; }

void PushKeyEntry(uint16_t entry) {
  if (!g_keyboard.rings.keys.Push(entry))
    DorvikDebug::Print("KeyboardObject::Push(%x,%x) - buffer overflow!\n", entry & 0xFF, entry >> 8);
}

static void PushMediaEntry(uint16_t entry) {
  if (!g_keyboard.rings.media.Push(entry))
    DorvikDebug::Print("KeyboardObject::PushMedia(%x,%x) - buffer overflow!\n", entry & 0xFF,
                       entry >> 8);
}

// ---- Objects ----

KeyboardObject::KeyboardObject(ZQ_Object* player, const ClientSettings* /*settings*/,
                               DeviceClient* client)
    : next_(nullptr), player_(player), client_(client), event_mask_(kMaskKeys) {
  // The event mask starts with ordinary keys alone, so GetKey hands out media keys after
  // SetEventMask has asked for them.
  LinkInstance(&g_instances, this, &KeyboardObject::next_);
  DorvikDebug::Print("KeyboardObject::<ctor>(this=0x%08lx zqobj=0x%08lx) next=0x%08lx\n", Addr(this),
                     Addr(player), Addr(next_));
}

KeyboardObject::~KeyboardObject() {
  // Decided before the unlinking at the end, while the list still shows whether this is the last
  // object. The devices are shared, so closing them earlier would cut off the remaining objects.
  if (g_instances == this && !next_) {
    DorvikDebug::Print(
        "KeyboardObject::<destructor>(this=0x%08lx zqobj=0x%08lx) closing event interface (last "
        "entry)\n",
        Addr(this), Addr(player_));
    CloseAll();
  } else {
    KeyboardObject* other = g_instances == this ? next_ : g_instances;
    DorvikDebug::Print(
        "KeyboardObject::<dtor>(this=0x%08lx zqobj=0x%08lx) new g_globalInstance = 0x%08lx\n",
        Addr(this), Addr(player_), Addr(other));
  }
  bool listed = false;
  for (KeyboardObject* k = g_instances; k && !listed; k = k->next_) listed = k == this;
  if (!listed) {
    DorvikDebug::PrintLevel(kDebugWarning,
                            "KeyboardObject::Remove(0x%08lx) - could not find instance!\n",
                            Addr(this));
  }
  UnlinkInstance(&g_instances, this, &KeyboardObject::next_);
}

KeyboardObject* KeyboardObject::ForPlayer(ZQ_Object* handle) {
  KeyboardObject* k =
      FindInstance(g_instances, &KeyboardObject::next_, &KeyboardObject::player_, handle);
  if (!k)
    DorvikDebug::Print("KeyboardObject::ForPlayer(ZQ_Object) can't find instance for zqobj 0x%lx\n",
                       Addr(handle));
  return k;
}

KeyboardObject* KeyboardObject::ForPlayer(PlatformPlayer* player) {
  for (KeyboardObject* k = g_instances; k; k = k->next_) {
    // A null player matches no object; without the first test it would match one whose own player
    // pointer is null.
    if (player && k->player_ && k->player_->player == player) return k;
  }
  DorvikDebug::Print(
      "KeyboardObject::ForPlayer(PlatformPlayer) can't find instance for player 0x%lx\n",
      Addr(player));
  return nullptr;
}

KeyboardObject* KeyboardObject::Instances() { return g_instances; }

int KeyboardObject::SetEventMask(int mask) {
  DorvikDebug::Print("KeyboardObject::SetEventMask(%x) previous mask was %x\n", mask, event_mask_);
  const int previous = event_mask_;
  event_mask_ = mask;
  return previous;
}

// ---- Probing ----

int KeyboardObject::ProbeInputEventDevices() {
  // A configured interface replaces the scan, and just the keyboard is opened. Otherwise the
  // result holds the bits of the devices found and open, or -1 when the by-id folder cannot be
  // listed. If several links have the same kind, the last one read sets the path.
  if (g_keyboard.kbd_interface) {
    SetPath(kKeyboard, g_keyboard.kbd_interface);
    return OpenInterface(kKeyboard) ? kHasKeyboard : 0;
  }
  DevicePathBuffer real;
  DIR* dir = real.Resolve(kById) ? ListFolderAt(real.text) : nullptr;
  if (!dir) return -1;
  int found = 0;
  char joystick_target[256] = "";
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.' || IsDirectory(kById, entry)) continue;
    const char* name = entry->d_name;
    char target[256] = "";
    bool have_target = false;
    // An unknown type is tried as a link too. Without a target the device can still be used, but
    // no media path can be worked out from it.
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
      have_target = ReadLink(kById, name, target, sizeof target);
    const char* kind = strstr(name, "-event-");
    if (!kind) {
      DorvikDebug::Print("%s:%d - ignoring %s\n", "keyboard_object", __LINE__, name);
      continue;
    }
    kind += strlen("-event-");
    char path[512];
    snprintf(path, sizeof path, "%s/%s", kById, name);
    if (strcmp(kind, "kbd") == 0) {
      SetPath(kKeyboard, path);
      long number = 0;
      const char* digits = have_target ? EventNumber(target, &number) : nullptr;
      if (digits) {
        char media[512];
        // The media keys are looked for one event device above the keyboard: "../event3" gives
        // "/dev/input/by-id/../event4". Whether that device exists shows when it is opened below.
        RenumberedPath(kById, target, digits, number + 1, media, sizeof media);
        SetPath(kMedia, media);
        found |= kHasKeyboard | kHasMedia;
      } else {
        // A media path from an earlier keyboard link does not belong to this keyboard, so its bit
        // is taken back.
        found = (found & ~kHasMedia) | kHasKeyboard;
      }
    } else if (strcmp(kind, "mouse") == 0) {
      SetPath(kMouse, path);
      found |= kHasMouse;
    } else if (strcmp(kind, "joystick") == 0) {
      if (strncmp(name, "usb-", 4) != 0) {
        DorvikDebug::Print("%s:%d - ignoring non-USB joystick %s\n", "keyboard_object", __LINE__,
                           name);
        continue;
      }
      SetPath(kJoystick, path);
      found |= kHasJoystick;
      if (have_target) {
        snprintf(joystick_target, sizeof joystick_target, "%s", target);
      } else {
        const int e = errno;
        joystick_target[0] = '\0';
        DorvikDebug::PrintLevel(kDebugError,
                                "KeyboardObject::ProbeInputEventDevices() failed to read symlink "
                                "dest for %s, errno=%d (%s)\n",
                                name, e, strerror(e));
      }
    } else {
      DorvikDebug::Print("%s:%d - unknown event type %s, ignoring\n", "keyboard_object", __LINE__,
                         kind);
    }
  }
  closedir(dir);
  // Must come before the opening step, as a changed path has no effect on a descriptor already
  // open.
  if ((found & kHasJoystick) && joystick_target[0]) PreferLowestJoystickInterface(joystick_target);

  const struct {
    int bit;
    Device device;
  } kKinds[] = {{kHasKeyboard, kKeyboard}, {kHasMedia, kMedia}, {kHasMouse, kMouse},
                {kHasJoystick, kJoystick}};
  for (const auto& k : kKinds) {
    // A device that cannot be opened loses its bit. One left open by an earlier probe counts as
    // found without being opened again.
    if ((found & k.bit) && !OpenInterface(k.device)) found &= ~k.bit;
  }
  return found;
}

int KeyboardObject::ProbeKeyboardAvailable() {
  // The result is not used: Presence looks at the descriptors, so devices open from before count
  // even when the folder cannot be listed.
  ProbeInputEventDevices();
  return Presence();
}

int KeyboardObject::GetKeyboardAvailable() { return Presence(); }

// ---- The pump ----

int KeyboardObject::AddWaitDescriptors(pollfd* set, int room) {
  int used = 0;
  for (int d = 0; d < kDevices && used < room; ++d)
    if (g_keyboard.fd[d] >= 0) set[used++] = pollfd{g_keyboard.fd[d], POLLIN, 0};
  return used;
}

void KeyboardObject::Pump() {
  // Delivery comes before the test of read, because Gather can return -1 and still leave keys
  // waiting. The pass limit keeps a device that sends without pause from holding the caller here.
  for (int pass = 0; pass < kMaxPumpPasses; ++pass) {
    const int read = Gather();
    while (NextKeyTime(nullptr)) DeliverNextKey();
    if (read <= 0) return;
  }
}

bool KeyboardObject::NextKeyTime(int64_t* micros) const {
  if (g_keyboard.pending_next >= g_keyboard.pending_count) return false;
  if (micros) *micros = InputRecordMicros(EventAt(g_keyboard.pending, g_keyboard.pending_next));
  return true;
}

void KeyboardObject::DeliverNextKey() {
  if (!NextKeyTime(nullptr)) return;
  // Moved on before the record is handled, so that code run by the offer to the client finds the
  // next record here and not this one again.
  const int i = g_keyboard.pending_next++;
  // A refused offer ends the read: the rest of it goes.
  if (!ProcessKeyEvent(EventAt(g_keyboard.pending, i), i)) g_keyboard.pending_next = g_keyboard.pending_count;
}

// Returns 1 after a read, 0 when there is nothing to read and -1 on failure. The result does not
// say whether keys wait: a read of the mouse alone gives 1 with none, so callers ask NextKeyTime.
int KeyboardObject::Gather() {
  // Reading now would overwrite records not yet handed on.
  if (NextKeyTime(nullptr)) return 1;
  g_keyboard.pending_count = g_keyboard.pending_next = 0;
  // The media device by itself does not count, in line with Presence.
  if (g_keyboard.fd[kKeyboard] < 0 && g_keyboard.fd[kMouse] < 0 && g_keyboard.fd[kJoystick] < 0) return 0;
  for (;;) {
    pollfd fds[kDevices];
    int used = 0;
    int slot[kDevices];
    for (int d = 0; d < kDevices; ++d) {
      slot[d] = -1;
      if (g_keyboard.fd[d] < 0) continue;
      // Closed devices are left out of fds, so positions shift: with just mouse and joystick open,
      // the mouse is at 0 and the joystick at 1. slot remembers where each one went.
      slot[d] = used;
      fds[used++] = pollfd{g_keyboard.fd[d], POLLIN, 0};
    }
    // The timeout of 0 makes poll return at once. A call broken off by a signal is repeated, since
    // it says nothing about the devices.
    const int ready = poll(fds, static_cast<nfds_t>(used), 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      int max_handle = -1;
      for (int d = 0; d < kDevices; ++d)
        if (g_keyboard.fd[d] > max_handle) max_handle = g_keyboard.fd[d];
      DorvikDebug::Print(
          "KeyboardObject::Pump() select returned %d (g_kbdHandle=%d g_mediaHandle=%d "
          "maxHandle=%d)\n",
          ready, g_keyboard.fd[kKeyboard], g_keyboard.fd[kMedia], max_handle);
      CloseAll();
      return -1;
    }
    if (ready == 0) return 0;
    auto readable = [&](Device d) {
      // Errors and hang-ups count as readable so that the read meets the failure and the device
      // can be closed; otherwise poll would keep reporting it.
      return slot[d] >= 0 && (fds[slot[d]].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
    };

    uint8_t* buffer = g_keyboard.pending;
    int events = 0;
    if (readable(kKeyboard)) {
      const ssize_t n = ReadSome(g_keyboard.fd[kKeyboard], buffer, kReadBytes);
      if (n < 0 && errno != EAGAIN) {
        const int e = errno;
        DorvikDebug::PrintLevel(
            kDebugError,
            "KeyboardObject::Pump() got error %d (%s) on read, closing event interface\n", e,
            strerror(e));
        CloseDevice(kKeyboard);
        CloseDevice(kMedia);
        return -1;
      }
      if (n >= 0 && n < kEventBytes) {
        DorvikDebug::Print("KeyboardObject::Pump() got short read of %d bytes, min = %d\n",
                           static_cast<int>(n), kEventBytes);
        return -1;
      }
      if (n > 0) events = static_cast<int>(n / kEventBytes);
    }
    // The media keys go behind the keyboard's events, in the room left. A
    // failed or short media read ends the pump, but only after the keys
    // already read are handled.
    bool stop = false;
    if (readable(kMedia) && events < kMaxEvents) {
      // After 10 keyboard records there is room for 54 more, 864 bytes, starting at byte 160.
      // After 64 there is none, and the media device waits for a later pass.
      const size_t room = static_cast<size_t>(kMaxEvents - events) * kEventBytes;
      const ssize_t n =
          ReadSome(g_keyboard.fd[kMedia], buffer + static_cast<size_t>(events) * kEventBytes, room);
      if (n < 0 && errno != EAGAIN) {
        const int e = errno;
        DorvikDebug::Print("KeyboardObject::Pump() error %d (%s) on read for media, closing interface\n",
                           e, strerror(e));
        CloseDevice(kMedia);
        stop = true;
      } else if (n >= 0 && n < kEventBytes) {
        DorvikDebug::Print(
            "KeyboardObject::Pump() got short read of %d bytes for media/pwr, min = %d\n",
            static_cast<int>(n), kEventBytes);
        stop = true;
      } else if (n > 0) {
        events += static_cast<int>(n / kEventBytes);
      }
    }
    // Set before the early return, so that the keys are still handed on when the media read
    // failed. Mouse and joystick then wait for a later call.
    g_keyboard.pending_count = events;
    if (stop) return -1;
    if (readable(kMouse)) PumpPointer(kMouse, ProcessMouse, "mouse");
    if (readable(kJoystick)) PumpPointer(kJoystick, ProcessJoystick, "joystick");
    return 1;
  }
}

// False means the client did not take the key, which makes DeliverNextKey drop the rest of the
// read. True covers ignored records as well as keys taken.
bool KeyboardObject::ProcessKeyEvent(const InputEventRecord& ev, int i) {
  if (ev.code > kMaxCode) {
    // The count stops at INT32_MAX because one more would overflow a signed number; the first ten
    // are logged.
    if (g_keyboard.invalid_codes < INT32_MAX) ++g_keyboard.invalid_codes;
    if (g_keyboard.invalid_codes <= 10)
      DorvikDebug::Print(
          "KeyboardObject::Pump() disregarding invalid code %x for event type %x [#%d]\n", ev.code,
          ev.type, g_keyboard.invalid_codes);
    return true;
  }
  if (g_keyboard.debug >= 2) {
    DorvikDebug::Print("KeyboardObject::Pump(dbg=2)[%d] time=%ld.%ld type=%x code=%x value=%x\n", i,
                       static_cast<long>(ev.seconds), static_cast<long>(ev.microseconds), ev.type,
                       ev.code, ev.value);
  }
  if (ev.type == kEvLed) {
    if (ev.code <= 1) {
      const int bit = ev.code == 0 ? kNumLock : kCapsLock;
      const int before = g_keyboard.modifiers;
      SetBit(&g_keyboard.modifiers, bit, ev.value != 0);
      if (g_keyboard.debug >= 1)
        DorvikDebug::Print("KeyboardObject::Pump() LED event code %x value %d state %x+%x->%x\n",
                           ev.code, ev.value, before, bit, g_keyboard.modifiers);
    } else {
      DorvikDebug::Print("KeyboardObject::Pump() disregarding out of range LED code %x value %x\n",
                         ev.code, ev.value);
    }
    return true;
  }
  if (ev.type != kEvKey || ev.code == 0) return true;
  const uint16_t kf = KeyFlags(ev.code);
  if (kf & (kCapsLock | kNumLock)) return true;  // their state comes from the LEDs
  const int before = g_keyboard.modifiers;
  int entry_flags;
  // The low seven bits of the key flags are the modifier a key sets. Its entry holds that bit and
  // kModifierEntry, while an ordinary key carries the whole modifier state of the moment. Press
  // (1) and repeat (2) set the bit, release (0) clears it.
  if (kf & 0x7F) {
    SetBit(&g_keyboard.modifiers, kf & 0x7F, ev.value >= 1);
    entry_flags = kModifierEntry | (kf & 0x7F);
  } else {
    entry_flags = g_keyboard.modifiers & 0xFF;
  }
  if (g_keyboard.debug >= 1)
    DorvikDebug::Print("KeyboardObject::Pump(dbg=1)[%d] st=%x->%x cf=%x code=%x val=%d\n", i,
                       before, g_keyboard.modifiers, entry_flags, ev.code, ev.value);
  // Sits ahead of the press test below so that releases are sent too. A held key sends 1, then 2
  // at its first repeat, nothing for further repeats, and 0 on release. A mask of 0 asks for no
  // modifier.
  if (g_keyboard.fake_bend_code && g_keyboard.fake_bend_code == ev.code &&
      (entry_flags & g_keyboard.fake_bend_mask) == g_keyboard.fake_bend_mask && ev.value != g_keyboard.last_fake_bend) {
    g_keyboard.last_fake_bend = ev.value;
    SensorObject::SendBentKey(ev.value);
  }
  // Presses alone go on from here; releases and repeats have already updated the modifiers.
  if (ev.value != 1) return true;
  // Compared for equality, so one more bit in the state, or one fewer, turns these commands off.
  // After a command the key still goes on to the steps below.
  if (g_keyboard.modifiers == 0x47) {
    switch (ev.code) {
      case 103: IncrementDebugLevel(); break;
      case 108: DecrementDebugLevel(); break;
      case 105: DumpQueue(); break;
      case 106:
        ToggleComposeMode();
        DorvikDebug::Print("Magic cookie in KeyboardObject::Pump() - compose mode %s\n",
                           ComposeMode() ? "ON" : "off");
        break;
      default: break;
    }
  }
  // Media keys go to their own ring as bare codes without flags, and are not offered to the
  // client.
  if (kf & kMediaKey) {
    PushMediaEntry(static_cast<uint16_t>(ev.code));
    return true;
  }
  // The shift binds tighter than the or: code 30 (0x1E) with flags 0x01 packs to 0x011E.
  const uint16_t entry = static_cast<uint16_t>(ev.code | entry_flags << 8);
  PushKeyEntry(entry);
  bool composed = false;
  const int c = Cook(entry, &composed, true);
  int code;
  // A line feed (10) is a character but is offered by its raw code, like keys without a character.
  if (c != 0 && c != 10) {
    code = c;
    char text[2] = {static_cast<char>(c), 0};
    DorvikDebug::Print("KeyboardObject::Pump() - offering cooked %skey %s to vorla as %d\n",
                       composed ? "composed " : "", text, c);
  } else {
    code = RawKeyCode(ev.code);
    // Keys without a raw code are not offered, but they have been queued above.
    if (!code) return true;
    if (code == 18 && (entry_flags & kShift)) code = 26;
    if (code == 13 && (entry_flags & kCtrl)) code = 31;
    DorvikDebug::Print("KeyboardObject::Pump() - offering raw code %x to vorla as %d\n", ev.code,
                       code);
  }
  // An object without a client gets result 0, which counts as a refusal.
  const int result =
      client_ ? client_->OfferKeyPressEvent(DeviceKeyRecord{0, static_cast<uint16_t>(code)}) : 0;
  if (result != 1) {
    DorvikDebug::Print("KeyboardObject::Pump() - keyboard event offer failed, status code %d\n",
                       result);
    return false;
  }
  return true;
}

// ---- Mouse and joystick ----

uint32_t KeyboardObject::PopMouse() {
  JoystickEntry e;
  if (!g_keyboard.rings.mouse.Pop(&e)) return 0;
  return static_cast<uint32_t>(e.kind) << 24 | static_cast<uint32_t>(e.value) << 16 | e.code;
}

uint32_t KeyboardObject::PopJoystick() {
  JoystickEntry e;
  // 0 stands for an empty ring; the entries ProcessJoystick puts in have kind 1 and so cannot be
  // mistaken for it.
  if (!g_keyboard.rings.joystick.Pop(&e)) return 0;
  // Kind, value and code from the top down: kind 1, value 1 and code 315 give 0x0101013B. Casting
  // first makes the shift by 24 work on an unsigned number.
  return static_cast<uint32_t>(e.kind) << 24 | static_cast<uint32_t>(e.value) << 16 | e.code;
}

int KeyboardObject::MouseButtons() { return g_keyboard.mouse_buttons; }
int KeyboardObject::JoystickBits() { return g_keyboard.joystick_bits; }

// ---- Options and debugging ----

void KeyboardObject::SetKbdEventInterface(const char* path) {
  // Takes effect at the next probe, and a keyboard already open is kept until it is closed. Null
  // goes back to scanning by-id.
  if (g_keyboard.kbd_interface) DV_FREE(g_keyboard.kbd_interface);
  g_keyboard.kbd_interface = path ? DorvikMem::strdup(path) : nullptr;
}

void KeyboardObject::SetFakeBentKey(int code, int flag_mask) {
  // Code 0 turns the feature off. The mask is cut to eight bits, the width of the flags in an
  // entry.
  g_keyboard.fake_bend_code = code;
  g_keyboard.fake_bend_mask = flag_mask & 0xFF;
}

void KeyboardObject::IncrementDebugLevel() {
  ++g_keyboard.debug;
  DorvikDebug::Print("KeyboardObject::IncrementDebugLevel() - new level = %d\n", g_keyboard.debug);
}

void KeyboardObject::DecrementDebugLevel() {
  if (g_keyboard.debug == 0) {
    DorvikDebug::Print("KeyboardObject::DecrementDebugLevel() - already at 0, no change\n");
    return;
  }
  --g_keyboard.debug;
  DorvikDebug::Print("KeyboardObject::DecrementDebugLevel() - new level = %d\n", g_keyboard.debug);
}

int KeyboardObject::DebugLevel() { return g_keyboard.debug; }

void KeyboardObject::WriteHTMLTable(FILE* out) {
  if (!out) return;
  fprintf(out, "<table  border=1><tr><th>KeyboardObject</th><th>zqobj</th></tr>\n");
  for (KeyboardObject* k = g_instances; k; k = k->next_)
    fprintf(out, "<tr><td>0x%08lx</td><td>0x%08lx</td></tr>\n", Addr(k), Addr(k->player_));
  fprintf(out, "</table>\n");
}

// These four return the stored string itself, null while no path is set. SetPath frees it when the
// path is replaced, so a caller that keeps it longer needs a copy.
const char* KeyboardObject::KeyboardPath() { return g_keyboard.path[kKeyboard]; }
const char* KeyboardObject::MediaPath() { return g_keyboard.path[kMedia]; }
const char* KeyboardObject::MousePath() { return g_keyboard.path[kMouse]; }
const char* KeyboardObject::JoystickPath() { return g_keyboard.path[kJoystick]; }
int KeyboardObject::ModifierState() { return g_keyboard.modifiers; }
int KeyboardObject::InvalidCodeCount() { return g_keyboard.invalid_codes; }

void KeyboardObject::PushKeyForTest(uint16_t entry) { PushKeyEntry(entry); }
void KeyboardObject::PushMediaForTest(uint16_t entry) { PushMediaEntry(entry); }

void KeyboardObject::ResetForTest() {
  CloseAll();
  for (int d = 0; d < kDevices; ++d) SetPath(static_cast<Device>(d), nullptr);
  SetKbdEventInterface(nullptr);
  g_keyboard.rings.keys.Clear();
  g_keyboard.rings.media.Clear();
  g_keyboard.rings.mouse.Clear();
  g_keyboard.rings.joystick.Clear();
  g_keyboard.modifiers = g_keyboard.mouse_buttons = g_keyboard.joystick_bits = 0;
  g_keyboard.debug = g_keyboard.invalid_codes = 0;
  g_keyboard.fake_bend_code = g_keyboard.fake_bend_mask = g_keyboard.last_fake_bend = 0;
  g_keyboard.pending_count = g_keyboard.pending_next = 0;
  // The compose flags live in the key table of the cooking code, outside g_keyboard, so they need
  // their own reset. The test matters because toggling from off would turn the mode on.
  if (ComposeMode()) ToggleComposeMode();
}

// ---- Input of several devices in order (input_order.h) ----

int64_t InputClockMicros() {
  timespec ts;
  // Wall-clock time, which Linux input records carry by default, so the two can be compared.
  clock_gettime(CLOCK_REALTIME, &ts);
  // Widened before the multiplication, since present-day seconds times a million do not fit in 32
  // bits. 2 s and 500000 ns give 2000500.
  return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

void PumpInputInOrder(TouchscreenObject* touch, KeyboardObject* keys) {
  // Each delivery runs a step of the instance, during which more may come:
  // a device whose input has all gone is read again before the next one is
  // chosen, the touch screen first (a key read after it came after every
  // tap it read). A failed read ends the keyboard's part, as in its own
  // pump; a device that never stops talking stops being read after a
  // bounded number of reads.
  bool keys_read = keys != nullptr;
  for (int reads = 0, pass = 0;; ++pass) {
    // The limit is shared by both devices and counts reads that brought something. Once it is
    // reached, what has been read is still delivered, and the loop ends when nothing waits.
    const bool reading = reads < KeyboardObject::kMaxPumpPasses;
    // A closed touch screen is looked at (and reported) once a pump.
    if (reading && touch && !touch->NextTime(nullptr) && (pass == 0 || TouchscreenObject::Descriptor() >= 0)) {
      touch->Gather();
      if (touch->NextTime(nullptr)) ++reads;
    }
    if (reading && keys_read && !keys->NextKeyTime(nullptr)) {
      // Keys gathered before the failure are still delivered, because typed below asks keys and
      // not keys_read.
      if (keys->Gather() < 0) keys_read = false;
      if (keys->NextKeyTime(nullptr)) ++reads;
    }
    int64_t touch_at = 0;
    int64_t key_at = 0;
    const bool tapped = touch && touch->NextTime(&touch_at);
    const bool typed = keys && keys->NextKeyTime(&key_at);
    // The earlier time stamp goes first and a tie goes to the touch screen: taps at 100 and 300
    // with a key at 200 come out as tap, key, tap.
    if (typed && (!tapped || key_at < touch_at)) {
      keys->DeliverNextKey();
    } else if (tapped) {
      touch->DeliverNext();
    } else {
      break;
    }
  }
}
