/*
 * Tracks a bend switch and an accelerometer, and reads and writes integer settings kept in small
 * text files. The constructor opens the devices, or attaches a shared memory segment if
 * SetUseShm(true) came before it. From then on Pump must be called repeatedly: it polls without
 * waiting, sends each noticed bend change as key events and keeps the newest accelerometer record
 * for the GetAccelValue calls. Apart from the descriptors and the unfinished bend text, the state
 * sits in one file-wide g, which all SensorObjects share.
 */
#include "dorvik/device/sensor_object.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dorvik/process/backtick.h"
#include "dorvik/instance/client_object.h"
#include "dorvik/device/device_client.h"
#include "dorvik/device/input_event.h"
#include "dorvik/files/device_root.h"
#include "dorvik/files/state_file.h"
#include "dorvik/process/dorvik_debug.h"

namespace {

const char kAccelPath[] = "/dev/accel";
const char kSwitchPath[] = "/dev/switch";
const char kBendPath[] = "/dev/bend";
// Thirteen 4-byte words, the shortest record. Word 0 is the version, so this much must be read
// before the full length is known.
constexpr int kFirstRead = 52;
constexpr int kMaxBadIndexLogs = 20;
constexpr int kMaxUnchangedSamples = 10;

struct SensorState {
  bool use_shm = false;
  // The newest record, all zero until a sample arrives. Short records leave the bytes behind them
  // zero.
  uint8_t record[SensorObject::kRecordBytes] = {};
  int record_size = kFirstRead;
  const uint8_t* segment = nullptr;
  size_t segment_size = 0;
  // The segment the player made because no daemon had: removed when the
  // player lets go of it (a daemon attached by then keeps it until it
  // detaches too). -1: none made.
  int made_segment = -1;
  // The last record whose sequence number (word 1) was new; used only with shared memory.
  uint8_t previous[SensorObject::kRecordBytes] = {};
  int unchanged = 0;
  bool bend_is_text = false;
  int bend_state = 0;
  // Key events go out only when bend_state differs from this, so a repeated state sends nothing.
  int last_reported_bend = 0;
  int bend_average = 0;
  int bend_latest = 0;
  int bend_key_code = SensorObject::kBendKeyCode;
  int bad_indices = 0;
  DeviceClient* key_client = nullptr;
};

SensorState g;

// Reads the n-th 4-byte word in the machine's own byte order. The byte array has no promised int
// alignment, hence the memcpy. There is no range check: callers must keep n inside the record.
int32_t Word(int n) {
  int32_t w;
  memcpy(&w, g.record + 4 * n, sizeof w);
  return w;
}

int OpenDevice(const char* path) {
  DevicePathBuffer real;
  // Non-blocking: a FIFO without its writer yet must not stop start-up.
  int fd = real.Resolve(path) ? open(real.text, O_RDONLY | O_NONBLOCK) : -1;
  if (fd >= 0) SetCloseOnExec(fd, true);
  return fd;
}

// poll with a zero timeout: > 0 readable, 0 nothing, < 0 failed.
int PollNow(int fd) {
  pollfd p = {fd, POLLIN, 0};
  int r;
  do {
    r = poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  // A hang-up or error counts as readable, so that the following read meets it. Other events
  // alone, such as POLLNVAL, count as nothing to read.
  if (r > 0 && !(p.revents & (POLLIN | POLLERR | POLLHUP))) return 0;
  return r;
}

// Reads up to size bytes, going on after a part; the count (<= 0: nothing).
ssize_t ReadFully(int fd, uint8_t* buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, buffer + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    // An end or error after some bytes gives the count so far; only with nothing read does the
    // caller see 0 or -1.
    if (n <= 0) return got ? static_cast<ssize_t>(got) : n;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// A client set with SetKeyClient goes before the master one. SendBentKey checks the result for
// null.
DeviceClient* KeyClient() {
  if (g.key_client) return g.key_client;
  return ClientObject::GetMaster();
}

const char* Path(const char* dir, const char* name, char* out, size_t size) {
  snprintf(out, size, "%s%s", dir, name);
  return out;
}

const char kGadra[] = "/proc/sys/gadra1/";

int ReadGadra(const char* name) {
  char path[128];
  return SensorObject::GetIntValueFromFile(Path(kGadra, name, path, sizeof path));
}

void WriteGadra(const char* name, int value) {
  char path[128];
  SensorObject::SetIntValueInFile(Path(kGadra, name, path, sizeof path), value);
}

}  // namespace

// The switch device is tried first and the bend device only if that fails. The choice fixes how
// PumpBend reads: the switch gives one byte per state, the bend device gives lines of text.
SensorObject::SensorObject() : bend_fd_(-1), accel_fd_(-1), bend_text_(), bend_used_(0) {
  bend_fd_ = OpenDevice(kSwitchPath);
  g.bend_is_text = false;
  if (bend_fd_ < 0) {
    bend_fd_ = OpenDevice(kBendPath);
    g.bend_is_text = bend_fd_ >= 0;
  }
  DorvikDebug::Print("SensorObject::SensorObject() g_bend_device 0x%lx%s\n",
                     static_cast<unsigned long>(bend_fd_ < 0 ? 0 : bend_fd_ + 1),
                     g.bend_is_text ? " (text)" : "");
  if (g.use_shm)
    AttachShm();
  else
    OpenAccelerometer();
}

SensorObject::~SensorObject() {
  if (bend_fd_ >= 0) close(bend_fd_);
  if (accel_fd_ >= 0) close(accel_fd_);
  bend_fd_ = accel_fd_ = -1;
  DetachShm();
}

// Clears what it lets go of, so a second call does nothing. made_segment is tested apart from
// segment, because a segment can be created and then fail to attach.
void SensorObject::DetachShm() {
  if (g.segment) shmdt(g.segment);
  if (g.made_segment >= 0) shmctl(g.made_segment, IPC_RMID, nullptr);
  g.segment = nullptr;
  g.segment_size = 0;
  g.made_segment = -1;
}

void SensorObject::AttachShm() {
  if (!g.use_shm) {
    DorvikDebug::Print("SensorObject::%s() called with g_isShm==false error=%s\n", "AttachShm",
                       strerror(EINVAL));
    return;
  }
  DevicePathBuffer real;
  // ftok builds the key from the file's identity, so the path must exist, and another process gets
  // the same key only from the same file and the same 'R'.
  const key_t key = real.Resolve(kAccelPath) ? ftok(real.text, 'R') : -1;
  if (key == -1) {
    const int e = errno;
    DorvikDebug::PrintLevel(
        kDebugError, "SensorObject::SensorObject() Unable to create accelerometer token, errno=%d (%s)\n",
        e, strerror(e));
    return;
  }
  // The daemon's segment as it is; a new one holds a whole record.
  int id = shmget(key, 0, 0);
  if (id < 0 && errno == ENOENT) {
    // IPC_EXCL makes this fail if another process created the segment first, so a success proves
    // that the player owns it and must remove it later.
    id = shmget(key, kRecordBytes, IPC_CREAT | IPC_EXCL | 0644);
    if (id >= 0) g.made_segment = id;
    else if (errno == EEXIST) id = shmget(key, 0, 0);  // the daemon made it meanwhile
  }
  shmid_ds info;
  if (id < 0 || shmctl(id, IPC_STAT, &info) != 0) {
    const int e = errno;
    DorvikDebug::PrintLevel(
        kDebugError, "SensorObject::SensorObject() Unable to get accelerometer shm, errno=%d (%s)\n", e,
        strerror(e));
    return;
  }
  void* at = shmat(id, nullptr, SHM_RDONLY);
  // shmat reports failure as -1, not as null.
  if (at == reinterpret_cast<void*>(-1)) {
    const int e = errno;
    DorvikDebug::PrintLevel(
        kDebugError,
        "SensorObject::SensorObject() Unable to get accelerometer shared memory, errno=%d (%s)\n", e,
        strerror(e));
    return;
  }
  g.segment = static_cast<const uint8_t*>(at);
  // The segment's real size, which may be smaller or larger than a record; PumpAccelerometer
  // limits its copy by it.
  g.segment_size = info.shm_segsz;
}

void SensorObject::OpenAccelerometer() {
  accel_fd_ = OpenDevice(kAccelPath);
  if (accel_fd_ < 0) return;
  DorvikDebug::Print("SensorObject::SensorObject() g_accel_device 0x%lx fd %d\n",
                     static_cast<unsigned long>(accel_fd_ + 1), accel_fd_);
  uint8_t first[kFirstRead];
  const ssize_t n = ReadFully(accel_fd_, first, sizeof first);
  if (n != kFirstRead) {
    DorvikDebug::PrintLevel(kDebugError,
                            "SensorObject::SensorObject() error - expected %d bytes on accel read, "
                            "got %d\n",
                            kFirstRead, static_cast<int>(n));
    return;
  }
  memcpy(g.record, first, sizeof first);
  const int version = Word(0);
  // Version 5 has 72 bytes, versions 3 and 4 have 56, and lower ones 52. For version 5 another 20
  // bytes are therefore read here, and later pumps read 72 at once.
  g.record_size = version > 4 ? 72 : version >= 3 ? 56 : kFirstRead;
  if (g.record_size > kFirstRead) {
    const size_t rest = static_cast<size_t>(g.record_size - kFirstRead);
    uint8_t more[kRecordBytes - kFirstRead];
    if (ReadFully(accel_fd_, more, rest) == static_cast<ssize_t>(rest))
      memcpy(g.record + kFirstRead, more, rest);
  }
  DorvikDebug::Print("SensorObject::SensorObject() reading version %d data, %d bytes per record\n",
                     version, g.record_size);
}

void SensorObject::Pump() {
  PumpBend();
  PumpAccelerometer();
}

void SensorObject::PumpAccelerometer() {
  if (g.use_shm) {
    if (!g.segment) return;
    const size_t n = g.segment_size < sizeof g.record ? g.segment_size : sizeof g.record;
    memcpy(g.record, g.segment, n);
    // Clears what a short segment does not cover: with 56 bytes, word 14 and everything after it
    // read as 0.
    memset(g.record + n, 0, sizeof g.record - n);
    int32_t previous_sequence;
    memcpy(&previous_sequence, g.previous + 4, sizeof previous_sequence);
    if (Word(1) == previous_sequence) {
      // With the sequence number unchanged, the earlier copy is put back, so other bytes that
      // differ in the segment are not taken over.
      memcpy(g.record, g.previous, sizeof g.record);
      if (++g.unchanged > kMaxUnchangedSamples) {
        fputs("Reconnecting to accelerometer\n", stderr);
        g.unchanged = 0;
      }
    } else {
      g.unchanged = 0;
      memcpy(g.previous, g.record, sizeof g.record);
    }
    return;
  }
  if (accel_fd_ < 0) return;
  const int ready = PollNow(accel_fd_);
  if (ready < 0) {
    DorvikDebug::Print("SensorObject::Pump() accel select() result %d errno = %d\n", ready, errno);
    return;
  }
  if (ready == 0) return;
  // Read into a local buffer first, so that a short read leaves the last whole record in place.
  uint8_t sample[kRecordBytes];
  const size_t size = static_cast<size_t>(g.record_size);
  if (ReadFully(accel_fd_, sample, size) != static_cast<ssize_t>(size)) {
    DorvikDebug::Print("SensorObject::Pump() accel select() result %d errno = %d\n", -1, errno);
    return;
  }
  memcpy(g.record, sample, size);
}

void SensorObject::PumpBend() {
  if (bend_fd_ < 0) return;
  const int ready = PollNow(bend_fd_);
  if (ready < 0) DorvikDebug::Print("SensorObject::Pump() bend select() result %d\n", ready);
  if (ready <= 0) return;
  if (!g.bend_is_text) {
    uint8_t byte;
    // One byte per call: further bytes wait for later pumps, so a quick press and release are both
    // seen.
    if (ReadFully(bend_fd_, &byte, 1) == 1) g.bend_state = byte;
  } else {
    // bend_used_ is below kMaxBendLine on entry, so there is always room to read. The buffer needs
    // one byte beyond kMaxBendLine for the terminator.
    const ssize_t n = read(bend_fd_, bend_text_ + bend_used_,
                           static_cast<size_t>(kMaxBendLine - bend_used_));
    if (n <= 0) return;
    bend_used_ += static_cast<int>(n);
    bend_text_[bend_used_] = '\0';
    // Every whole line in turn, so that no transition is lost; a line too
    // long for the buffer counts as ended.
    char* start = bend_text_;
    for (char* end; (end = strchr(start, '\n')) != nullptr; start = end + 1) {
      *end = '\0';
      BendLine(start);
    }
    // A full buffer without a line end is handled as a line and emptied; otherwise the next read
    // would have a size of 0.
    if (start == bend_text_ && bend_used_ == kMaxBendLine) {
      BendLine(start);
      start = bend_text_ + bend_used_;
    }
    // Moves the unfinished rest to the front for the next read: after "bent: 1\nbe" the two
    // characters "be" stay. The ranges may overlap, hence memmove.
    bend_used_ = static_cast<int>(bend_text_ + bend_used_ - start);
    memmove(bend_text_, start, static_cast<size_t>(bend_used_));
    bend_text_[bend_used_] = '\0';
    // BendLine has already reported each change, so the check below is for the byte device only.
    return;
  }
  if (g.bend_state != g.last_reported_bend) {
    g.last_reported_bend = g.bend_state;
    SendBentKey(g.bend_state);
  }
}

// Takes whichever fields the line has; the others keep their values. The first two are
// hexadecimal, the state decimal: "ravg: 1f latest 20 bent: 1" gives 31, 32 and 1.
void SensorObject::BendLine(const char* line) {
  if (const char* p = strstr(line, "ravg: ")) g.bend_average = static_cast<int>(strtol(p + 6, nullptr, 16));
  if (const char* p = strstr(line, "latest ")) g.bend_latest = static_cast<int>(strtol(p + 7, nullptr, 16));
  if (const char* p = strstr(line, "bent: ")) g.bend_state = static_cast<int>(strtol(p + 6, nullptr, 10));
  if (g.bend_state != g.last_reported_bend) {
    // Noted before sending, so a key event that is refused is not offered again at the next pump.
    g.last_reported_bend = g.bend_state;
    SendBentKey(g.bend_state);
  }
}

// A nonzero value sends key down and then key press, zero sends key up alone. Returns 1 when all
// were accepted, or when the key code is 0 and nothing is sent; a refused key down stops the
// press.
int SensorObject::SendBentKey(int value) {
  const int code = g.bend_key_code;
  if (code == 0) return 1;
  DorvikDebug::Print(
      "SensorObject::%s() got bent transition to %d, sending key code %x (%d) to default input "
      "instance\n",
      "SendBentKey", value, code, code);
  DeviceClient* client = KeyClient();
  const DeviceKeyRecord key{0, static_cast<uint16_t>(code)};
  const int kind = value ? DeviceEvent::kKeyDown : DeviceEvent::kKeyUp;
  if (!client || client->OfferKeyEvent(key, kind) != 1) {
    DorvikDebug::PrintLevel(kDebugError, "SensorObject::%s() ERROR - Failed to offer key %s event!\n",
                            "SendBentKey", value ? "down" : "up");
    return 0;
  }
  if (value && client->OfferKeyEvent(key, DeviceEvent::kKeyPress) != 1) {
    DorvikDebug::PrintLevel(kDebugError,
                            "SensorObject::%s() ERROR - failed to offer key press event\n",
                            "SendBentKey");
    return 0;
  }
  return 1;
}

void SensorObject::SetKeyClient(DeviceClient* client) { g.key_client = client; }

// Indices 0 to 13 are the words at bytes 0 to 55. From 20 on they name fields of the longer
// record: 20 is the word at byte 56, 21 and 22 the single bytes after it, 30 the word at byte 64,
// 31 and 32 the bytes after that. An unknown index gives 0, which looks like a real zero.
int SensorObject::GetAccelValue(int index) {
  if (index >= 0 && index <= 13) return Word(index);
  switch (index) {
    case 20: return Word(14);
    case 21: return g.record[60];
    case 22: return g.record[61];
    case 30: return Word(16);
    case 31: return g.record[68];
    case 32: return g.record[69];
    default: break;
  }
  if (FirstTimes(&g.bad_indices, kMaxBadIndexLogs))
    DorvikDebug::Print("SensorObject::%s(%d) - invalid index for accelerometer data\n",
                       "GetAccelValue", index);
  return 0;
}

int SensorObject::GetAccelValueCentred(int index) {
  const int v = GetAccelValue(index);
  // Below version 5, indices 2 to 10 are shifted to lie around zero: 2048 becomes 0 and 1024
  // becomes -1024. Later versions pass through as they are.
  if (index >= 2 && index <= 10 && Word(0) < 5) return v - 2048;
  return v;
}

int SensorObject::RecordSize() { return g.record_size; }

// Gives 0 both for a file that cannot be read and for text that does not start with a number, so
// callers cannot tell these from a stored 0. Text after the number is ignored.
int SensorObject::GetIntValueFromFile(const char* path) {
  char text[1025];
  if (ReadStateFile(path, text, sizeof text, nullptr, "SensorObject::GetIntValueFromFile()") != kStateFileRead) {
    return 0;
  }
  int value = 0;
  if (sscanf(text, "%d", &value) != 1) return 0;
  return value;
}

void SensorObject::SetIntValueInFile(const char* path, int value) {
  // The longest int, -2147483648, takes 11 characters and the terminator.
  char text[16];
  snprintf(text, sizeof text, "%d", value);
  WriteStateFile(path, text, "SensorObject::SetIntValueInFile()");
}

int SensorObject::GetSpeakerMute() { return ReadGadra("spkmute"); }
int SensorObject::GetHeadphone() { return ReadGadra("hpin"); }
int SensorObject::GetBrightness() { return ReadGadra("brightness"); }
int SensorObject::GetLightLevel() { return ReadGadra("lightlevel"); }
void SensorObject::SetSpeakerMute(int value) { WriteGadra("spkmute", value); }
void SensorObject::SetBrightness(int value) { WriteGadra("brightness", value); }
void SensorObject::SetDimLevel(int value) { WriteGadra("dimlevel", value); }

// Scales the first reading by 900 over the second: 100 and 150 give 90000 / 150 = 600. A second
// reading that is missing, zero or negative is replaced by 173, which also avoids dividing by
// zero.
float SensorObject::GetSupplyVoltage() {
  const unsigned dcline =
      static_cast<unsigned>(GetIntValueFromFile("/proc/dorvik/dcline-voltage"));
  int raw = GetIntValueFromFile("/proc/dorvik/raw9volts");
  if (raw <= 0) {
    DorvikDebug::PrintLevel(kDebugError, "Error: /proc/dorvik/raw9volts is set to 0\n");
    raw = 173;
  }
  const float product = static_cast<float>(static_cast<double>(dcline) * 900.0);
  return product / static_cast<float>(raw);
}

// Call before constructing a SensorObject: the constructor alone attaches the segment, and without
// one the shared memory pump does nothing.
void SensorObject::SetUseShm(bool on) { g.use_shm = on; }
bool SensorObject::BendIsText() { return g.bend_is_text; }
int SensorObject::BendState() { return g.bend_state; }
int SensorObject::BendAverage() { return g.bend_average; }
int SensorObject::BendLatest() { return g.bend_latest; }

void SensorObject::ResetForTest() {
  // Must come before g is replaced, which would lose the segment's address and the id needed to
  // remove it.
  DetachShm();
  g = SensorState();
}
