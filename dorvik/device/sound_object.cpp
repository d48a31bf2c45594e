// The sound objects' queues, the OSS device and the sound pump.
#include "dorvik/device/sound_object.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/soundcard.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <new>

#include "dorvik/instance/call_ei.h"
#include "dorvik/instance/client_object.h"
#include "dorvik/files/device_root.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/system_interface/port_services.h"
#include "player/host/host_records.h"
#include "player/host/sound_records.h"

using namespace host_sound;

namespace {

// Write units gathered for one write: 16 KB of 16-bit stereo.
constexpr long kBatchUnits = 512;

struct GlobalSound {
  SoundObject* head = nullptr;
  int dsp = -1;
  int mixer = -1;
  int channels = 2;
  int bytes_per_channel = 2;
  int unit_bytes = 0;
  int sample_rate = 44100;
  // Bytes a pump has gathered for its next write (the unit being mixed
  // counted whole).
  long gathering_bytes = 0;
  // SoundObject::SetEndingSilence.
  long ending_silence_bytes = 0;
  int32_t accumulator[SoundObject::kFramesPerUnit * 2] = {};
  uint8_t unit[SoundObject::kFramesPerUnit * 2 * 2] = {};
  // Units gathered for one write.
  uint8_t batch[kBatchUnits * SoundObject::kFramesPerUnit * 2 * 2] = {};
  sigset_t sigio;
  // A feed asked from inside script is under way.
  bool feeding = false;
  int empty_queue_warnings = 0;
  int closed_play_warnings = 0;
  char next_letter = 'A';
  void (*completion_hook)(ZQ_Object*) = nullptr;
  void (*status_hook)(ZQ_Object*, uint32_t) = nullptr;
};

GlobalSound g_sound;

char NextLetter() {
  const char letter = g_sound.next_letter;
  if (letter == 'Z') {
    g_sound.next_letter = 'a';
  } else if (letter == 'z') {
    g_sound.next_letter = 'A';
  } else {
    ++g_sound.next_letter;
  }
  return letter;
}

// A failure is logged; the format asked for is then taken as granted.
// How many write units the device takes now, at most wanted. A stand-in
// regular file takes everything; a pipe that polls writable has room for
// PIPE_BUF bytes; another device that cannot say takes one unit when it
// polls writable.
long RoomUnits(long wanted) {
  if (g_sound.unit_bytes <= 0) return 0;
  audio_buf_info info;
  long room;
  struct stat st;
  const bool known = ioctl(g_sound.dsp, SNDCTL_DSP_GETOSPACE, &info) == 0;
  const mode_t mode = !known && fstat(g_sound.dsp, &st) == 0 ? st.st_mode : 0;
  if (known) {
    room = info.bytes > 0 ? info.bytes / g_sound.unit_bytes : 0;
  } else if (S_ISREG(mode)) {
    room = wanted;
  } else {
    pollfd p = {g_sound.dsp, POLLOUT, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLOUT)) return 0;
    room = S_ISFIFO(mode) ? PIPE_BUF / g_sound.unit_bytes : 1;
  }
  return room < wanted ? room : wanted;
}

void DeviceIoctl(int fd, unsigned long request, int value, const char* name) {
  int arg = value;
  if (ioctl(fd, request, &arg) < 0) {
    DorvikDebug::Print("SoundObject::Open() %s(%d) failed, errno = %d\n", name, value, errno);
    return;
  }
  DorvikDebug::Print("SoundObject::Open() got %s result %d\n", name, arg);
}

}  // namespace

SignalBlock::SignalBlock() { sigprocmask(SIG_BLOCK, &g_sound.sigio, &previous_); }
SignalBlock::~SignalBlock() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

SoundSettings SoundSettings::From(const ClientSettings* s) {
  SoundSettings out;
  out.buffers = s ? s->sound_buffers : 16;
  out.sample_rate = s ? s->sound_sample_rate : 44100;
  out.channels = s ? s->sound_channels : 2;
  out.bytes_per_channel = s ? s->sound_bytes_per_channel : 2;
  out.samples_per_buffer = s ? s->sound_samples_per_buffer : 8192;
  out.audio_enabled = s ? s->audioEnabled : true;
  return out;
}

uint16_t SampleRateCode(int rate) {
  switch (rate) {
    case 5000: return kSoundRate5512;
    case 8000: return kSoundRate8000;
    case 11025: return kSoundRate11025;
    case 16000: return kSoundRate16000;
    case 22050: return kSoundRate22050;
    case 32000: return kSoundRate32000;
    case 44100: return kSoundRate44100;
    default:
      DorvikDebug::Print(
          "SampleRate2EI_SoundSampleRate: Illegal audio sample rate "
          "(5000,8000,11025,16000,22050,32000,44100): %d\n",
          rate);
      return 0xffff;
  }
}

// ---- Process-wide ----

void SoundObject::GlobalInit() {
  sigemptyset(&g_sound.sigio);
  sigaddset(&g_sound.sigio, SIGIO);
  DorvikDebug::Print("SoundObject::GlobalInit()\n");
}

void SoundObject::GlobalCleanup(int drain) {
  DorvikDebug::Print("SoundObject::GlobalCleanup(drainPCM=%c)\n", drain ? 'Y' : 'N');
}

void SoundObject::ResetForTest() {
  CloseDevice();
  g_sound.empty_queue_warnings = 0;
  g_sound.closed_play_warnings = 0;
  sigemptyset(&g_sound.sigio);
  sigaddset(&g_sound.sigio, SIGIO);
}

void SoundObject::SetCompletionHookForTest(void (*hook)(ZQ_Object*)) {
  g_sound.completion_hook = hook;
}

void SoundObject::SetStatusHookForTest(void (*hook)(ZQ_Object*, uint32_t)) {
  g_sound.status_hook = hook;
}

bool SoundObject::DeviceOpen() { return g_sound.dsp > 0; }
int SoundObject::DeviceDescriptor() { return g_sound.dsp; }

SoundObject* SoundObject::ForPlayer(ZQ_Object* player) {
  for (SoundObject* o = g_sound.head; o; o = o->next_) {
    if (o->player_ == player && o->stream_) return o;
  }
  DorvikDebug::Print("SoundObject::ForPlayer() can't find player 0x%lx\n", Addr(player));
  int total = 0;
  for (SoundObject* o = g_sound.head; o; o = o->next_) ++total;
  DorvikDebug::Print(">> Candidate list (%d total):\n", total);
  int i = 0;
  for (SoundObject* o = g_sound.head; o; o = o->next_) {
    DorvikDebug::Print("[%d]>> 0x%08lx stream=%c mp3=%c\n", i++, Addr(o->player_),
                       o->stream_ ? 'Y' : 'N', o->mp3_ ? 'Y' : 'N');
  }
  return nullptr;
}

SoundObject* SoundObject::ForPlayerMP3(ZQ_Object* player) {
  for (SoundObject* o = g_sound.head; o; o = o->next_) {
    if (o->player_ == player && o->mp3_) return o;
  }
  DorvikDebug::Print("SoundObject::ForPlayerMP3() can't find player 0x%lx\n", Addr(player));
  return nullptr;
}

void SoundObject::NotifyDeviceSoundStatus(ZQ_Object* player, uint32_t status) {
  if (g_sound.status_hook) {
    g_sound.status_hook(player, status);
    return;
  }
  if (ClientObject::process().QuitRequested()) {
    DorvikDebug::PrintLevel(kDebugError,
                            "SoundObject::EI_NotifyDeviceSoundStatus(0x%08lx,%u) - not passing on "
                            "to vorla due to shutdown\n",
                            Addr(player), status);
    return;
  }
  DorvikDebug::Print("SoundObject::EI_NotifyDeviceSoundStatus(pZQObj,%u)\n", status);
  CallEI_NotifyDeviceSoundStatus(player, static_cast<int32_t>(status));
}

bool SoundObject::PlayerIsLive(ZQ_Object* player) {
  // A test's status hook stands for the instance.
  if (g_sound.status_hook) return true;
  return ClientObject::ForPlayer(player) != nullptr;
}

void SoundObject::Open(const SoundSettings& settings) {
  if (g_sound.dsp > 0) return;
  g_sound.channels = settings.channels;
  g_sound.bytes_per_channel = settings.bytes_per_channel;
  g_sound.unit_bytes = settings.channels * settings.bytes_per_channel * kFramesPerUnit;
  if (settings.sample_rate > 0) g_sound.sample_rate = settings.sample_rate;
  DorvikDebug::Print(
      "SoundObject::Open() attempting to open /dev/dsp; %d channels, %d sbpc, %d sspp, %u=rate, "
      "this=%lx\n",
      settings.channels, settings.bytes_per_channel, settings.samples_per_buffer,
      static_cast<unsigned>(settings.sample_rate), 0ul);
  DevicePathBuffer path;
  int fd = open(DevicePath("/dev/dsp", path.text, sizeof(path.text)), O_WRONLY | O_APPEND);
  if (fd < 0) {
    DorvikDebug::Print("SoundObject::Open() cannot open /dev/dsp\n");
  } else if (fd == 0) {
    // Descriptor 0 reads as closed: move it up.
    const int moved = fcntl(fd, F_DUPFD, 1);
    close(fd);
    fd = moved;
  }
  if (fd > 0) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    g_sound.dsp = fd;
    DorvikDebug::Print("SoundObject::Open() opened /dev/dsp, fd = %d\n", fd);
    DeviceIoctl(fd, SNDCTL_DSP_SETFMT, settings.bytes_per_channel == 2 ? AFMT_S16_LE : AFMT_U8,
                "SNDCTL_DSP_SETFMT");
    DeviceIoctl(fd, SNDCTL_DSP_SPEED, settings.sample_rate, "SNDCTL_DSP_SPEED");
    DeviceIoctl(fd, SNDCTL_DSP_STEREO, settings.channels - 1, "SNDCTL_DSP_STEREO");
    DeviceIoctl(fd, SNDCTL_DSP_CHANNELS, settings.channels, "SNDCTL_DSP_CHANNELS");
  }
  if (g_sound.mixer < 0) {
    DevicePathBuffer mixer_path;
    g_sound.mixer = open(DevicePath("/dev/mixer", mixer_path.text, sizeof(mixer_path.text)),
                         O_RDWR | O_CLOEXEC);
  }
  memset(g_sound.accumulator, 0, sizeof(g_sound.accumulator));
  memset(g_sound.unit, 0, sizeof(g_sound.unit));
}

void SoundObject::CloseDevice() {
  if (g_sound.dsp > 0) close(g_sound.dsp);
  g_sound.dsp = -1;
  if (g_sound.mixer >= 0) close(g_sound.mixer);
  g_sound.mixer = -1;
}

bool SoundObject::AnyAudioPending() {
  for (SoundObject* o = g_sound.head; o; o = o->next_) {
    if (o->HasAudioPending()) return true;
  }
  return false;
}

int SoundObject::WaitDescriptor() { return g_sound.dsp > 0 && AnyAudioPending() ? g_sound.dsp : -1; }

int SoundObject::Pump(int /*wait_ms*/) {
  // At most what is queued now: a source that never runs dry (a paused MP3
  // sound) cannot hold the loop on a device that always takes data.
  long limit = 1;
  for (SoundObject* o = g_sound.head; o; o = o->next_) {
    if (o->queue_count_ <= 0) continue;
    const long queued = (o->write_index_ - o->read_index_ + o->queue_count_) % o->queue_count_;
    const long units = queued * o->settings_.samples_per_buffer / kFramesPerUnit + 1;
    if (units > limit) limit = units;
  }
  int units = 0;
  while (g_sound.dsp > 0 && units < limit && AnyAudioPending()) {
    long room = RoomUnits(limit - units);
    if (room <= 0) break;
    if (room > kBatchUnits) room = kBatchUnits;
    // What the device takes goes in one write.
    size_t used = 0;
    long mixed = 0;
    while (mixed < room && AnyAudioPending()) {
      g_sound.gathering_bytes = static_cast<long>(used) + g_sound.unit_bytes;
      MixUnit();
      if (g_sound.dsp <= 0) break;
      memcpy(g_sound.batch + used, g_sound.unit, static_cast<size_t>(g_sound.unit_bytes));
      used += static_cast<size_t>(g_sound.unit_bytes);
      ++mixed;
    }
    g_sound.gathering_bytes = 0;
    if (g_sound.dsp <= 0 || used == 0) break;
    const ssize_t written = write(g_sound.dsp, g_sound.batch, used);
    (void)written;
    units += static_cast<int>(mixed);
  }
  // A finished sound that ran dry goes too.
  ReapFinished();
  return units;
}

int SoundObject::FeedDuringScript() {
  if (g_sound.feeding || g_sound.dsp <= 0 || !AnyAudioPending()) return 0;
  g_sound.feeding = true;
  const int units = Pump(0);
  g_sound.feeding = false;
  return units;
}

void DorvikPortInterface::FeedSoundDevice() { SoundObject::FeedDuringScript(); }

int32_t SoundObject::UnplayedMs(ZQ_Object* player) {
  if (g_sound.dsp <= 0) return 0;
  long held = 0;
  int bytes = 0;
  struct stat st;
  if (ioctl(g_sound.dsp, SNDCTL_DSP_GETODELAY, &bytes) == 0) {
    held = bytes;
  } else if (fstat(g_sound.dsp, &st) == 0 && S_ISFIFO(st.st_mode) && ioctl(g_sound.dsp, FIONREAD, &bytes) == 0) {
    // A pipe's reader plays what it holds.
    held = bytes;
  } else {
    // A regular file plays at once; a device that cannot say is taken as
    // playing what it takes.
    return 0;
  }
  held += g_sound.gathering_bytes - g_sound.ending_silence_bytes;
  // The engine counts its next buffer as unplayed until it hears that the
  // buffer is used up: what the device took of it is played for the
  // engine only once the device holds none of it. Without this, the
  // engine's position stood still while a buffer played and then leapt
  // by the whole buffer.
  for (const SoundObject* o = g_sound.head; o; o = o->next_) {
    if (o->player_ != player || !o->stream_ || !o->HasAudioPending() || o->bytes_per_frame_ <= 0) continue;
    held -= static_cast<long>(o->read_position_ / o->bytes_per_frame_) * g_sound.channels * g_sound.bytes_per_channel;
    break;
  }
  const long per_second = static_cast<long>(g_sound.sample_rate) * g_sound.channels * g_sound.bytes_per_channel;
  if (held == 0 || per_second <= 0) return 0;
  // Rounded up: a sound is heard out no earlier than it is.
  if (held > 0) return static_cast<int32_t>((held * 1000 + per_second - 1) / per_second);
  return -static_cast<int32_t>(-held * 1000 / per_second);
}

void SoundObject::SetEndingSilence(long bytes) { g_sound.ending_silence_bytes = bytes > 0 ? bytes : 0; }

int32_t DorvikPortInterface::SoundDeviceDelayMs(ZQ_Object* handle) { return SoundObject::UnplayedMs(handle); }

void SoundObject::Destroy(SoundObject* o) {
  if (o->stream_) {
    if (ClientObject* client = ClientObject::ForStreamSound(static_cast<StreamSoundObject*>(o))) {
      client->ForgetStreamSound();
    }
  }
  delete o;
}

void SoundObject::ReapFinished() {
  SoundObject* o = g_sound.head;
  while (o) {
    SoundObject* next = o->next_;
    if (o->destroy_me_) Destroy(o);
    o = next;
  }
}

void SoundObject::MixUnit() {
  memset(g_sound.accumulator, 0, sizeof(g_sound.accumulator));
  int count = 0;
  SoundObject* o = g_sound.head;
  while (o) {
    SoundObject* next = o->next_;
    if (o->HasAudioPending()) {
      o->MixIn(g_sound.accumulator, kFramesPerUnit);
      ++count;
      if (o->destroy_me_) Destroy(o);
    }
    o = next;
  }
  WriteUnit(count);
}

void SoundObject::WriteUnit(int count) {
  const int samples = kFramesPerUnit * g_sound.channels;
  for (int i = 0; i < samples; ++i) {
    int32_t v = 0;
    if (count == 1) {
      v = g_sound.accumulator[i];
    } else if (count == 2) {
      v = g_sound.accumulator[i] >> 1;
    } else if (count > 2) {
      v = g_sound.accumulator[i] / count;
    }
    if (g_sound.bytes_per_channel == 1) {
      g_sound.unit[i] = static_cast<uint8_t>(count == 0 ? 0 : v);
    } else {
      const uint16_t u = static_cast<uint16_t>(v);
      g_sound.unit[2 * i] = static_cast<uint8_t>(u & 0xff);
      g_sound.unit[2 * i + 1] = static_cast<uint8_t>(u >> 8);
    }
  }
}

// ---- Per object ----

SoundObject::SoundObject(ZQ_Object* player, const SoundSettings& settings)
    : SoundObject(player, settings, settings.buffers) {}

SoundObject::SoundObject(ZQ_Object* player, const SoundSettings& settings, int queue_slots)
    : player_(player),
      next_(nullptr),
      stream_(0),
      mp3_(0),
      played_(0),
      completed_(0),
      settings_(settings),
      bytes_per_frame_(0),
      bytes_per_buffer_(0),
      queue_(nullptr),
      queue_count_(0),
      read_index_(0),
      read_position_(0),
      read_end_(0),
      write_index_(0),
      letter_(NextLetter()),
      open_(0),
      closing_(0),
      queued_since_start_(0),
      stopped_with_audio_(0),
      destroy_me_(0) {
  AllocateQueue(queue_slots);
  next_ = g_sound.head;
  g_sound.head = this;
  DorvikDebug::Print(
      "SoundObject::SoundObject[%c](0x%08lx zqobj=0x%08lx): initializing audio, buffers=%u, "
      "bpb=%u\n",
      letter_, Addr(this), Addr(player_), static_cast<unsigned>(settings_.buffers),
      static_cast<unsigned>(bytes_per_buffer_));
  DorvikDebug::Print("SoundObject::Add[%c](this=0x%08lx, zqobj=0x%08lx)\n", letter_, Addr(this),
                     Addr(player_));
}

void SoundObject::AllocateQueue(int slots) {
  FreeQueue();
  bytes_per_frame_ = settings_.channels * settings_.bytes_per_channel;
  bytes_per_buffer_ = bytes_per_frame_ * settings_.samples_per_buffer;
  const int count = slots > 0 ? slots : 0;
  if (count == 0 || bytes_per_buffer_ <= 0) return;
  queue_ = new (std::nothrow) uint8_t*[count];
  if (!queue_) return;
  // A failed buffer leaves a shorter queue.
  for (queue_count_ = 0; queue_count_ < count; ++queue_count_) {
    queue_[queue_count_] = new (std::nothrow) uint8_t[bytes_per_buffer_];
    if (!queue_[queue_count_]) break;
  }
  read_index_ = write_index_ = 0;
  read_position_ = read_end_ = 0;
}

void SoundObject::FreeQueue() {
  if (queue_) {
    for (int i = 0; i < queue_count_; ++i) delete[] queue_[i];
    delete[] queue_;
  }
  queue_ = nullptr;
  queue_count_ = 0;
}

SoundObject::~SoundObject() {
  {
    SignalBlock block;
    closing_ = 1;
    if (queued_since_start_) ResetQueue();
    open_ = 0;
    closing_ = 0;
  }
  if (g_sound.head == this) {
    g_sound.head = next_;
    if (next_) {
      DorvikDebug::Print("SoundObject::Remove(0x%08lx) making 0x%08lx new head of list\n",
                         Addr(this), Addr(next_));
    } else {
      DorvikDebug::Print("SoundObject::Remove[%c](0x%08lx) removing from list\n", letter_,
                         Addr(this));
    }
  } else {
    SoundObject* o = g_sound.head;
    while (o && o->next_ != this) o = o->next_;
    if (o) {
      o->next_ = next_;
      DorvikDebug::Print("SoundObject::Remove[%c](0x%08lx) removing from list\n", letter_,
                         Addr(this));
    } else {
      DorvikDebug::PrintLevel(kDebugWarning, "SoundObject::Remove(0x%08lx) could not find object\n",
                              Addr(this));
    }
  }
  FreeQueue();
  DorvikDebug::Print("SoundObject::~SoundObject[%c](this=0x%08lx)\n", letter_, Addr(this));
}

int SoundObject::Start() {
  if (!settings_.audio_enabled) return 0;
  {
    SignalBlock block;
    // What a stop left queued belongs to a sound the engine stopped, or
    // that it hands over again as it resumes: its buffers are no longer
    // counted as held here, so they must not take the room of the ones
    // that now come.
    if (stopped_with_audio_ && HasAudioPending()) {
      const int count = queue_count_ > 0 ? (write_index_ - read_index_ + queue_count_) % queue_count_ : 0;
      DorvikDebug::Print("SoundObject::Start[%c]() dropping %d buffers queued before the stop\n", letter_, count);
      ResetQueue();
    }
    stopped_with_audio_ = 0;
  }
  closing_ = 0;
  queued_since_start_ = 0;
  open_ = 1;
  Open(settings_);
  return 1;
}

int SoundObject::Stop(bool flush) {
  SignalBlock block;
  closing_ = 1;
  if (queued_since_start_ && flush) ResetQueue();
  stopped_with_audio_ = HasAudioPending() ? 1 : 0;
  queued_since_start_ = 0;
  closing_ = 0;
  open_ = 0;
  return 1;
}

void SoundObject::Enqueue(const void* buffer, bool mp3_message) {
  if (!queue_ || queue_count_ <= 0) return;
  memcpy(queue_[write_index_], buffer, static_cast<size_t>(bytes_per_buffer_));
  ++queued_since_start_;
  write_index_ = (write_index_ + 1) % queue_count_;
  if (write_index_ == read_index_) {
    if (mp3_message) {
      DorvikDebug::PrintLevel(kDebugError, "MP3SoundObject::Play() sound buffer overflow\n");
    } else {
      DorvikDebug::PrintLevel(
          kDebugError,
          "SoundObject::Play[%c](0x%08lx zqobj=0x%08lx) sound buffer overflow (buffers==%d) !!! "
          "SERIOUS ERROR !!!\n",
          letter_, Addr(this), Addr(player_), queue_count_);
    }
  }
}

int SoundObject::Play(const void* buffer) {
  if (!open_ || closing_) {
    if (++g_sound.closed_play_warnings <= 10) {
      DorvikDebug::PrintLevel(
          kDebugWarning, "SoundObject::%s() warning [%d] - attempted Play while not open and closing=%c\n",
          "Play", g_sound.closed_play_warnings, closing_ ? 'Y' : 'N');
    }
    return 1;
  }
  SignalBlock block;
  ++played_;
  if (g_sound.dsp <= 0) {
    BufferCompleted();
    return 1;
  }
  if (FreeBufferCount() <= 0) {
    Pump();
    if (FreeBufferCount() <= 0) {
      DorvikDebug::Print("SoundObject::Play[%c]() buffer is still full%s, discarding buffer!\n",
                         letter_, " after attempting drain");
      // The engine holds no more buffers than the queue takes (the stream
      // object announces no more), so this is a fault. The engine counts the
      // buffer as held until it hears of it: a discarded one is done at once.
      BufferCompleted();
      return 0;
    }
  }
  Enqueue(buffer, false);
  Pump();
  return 1;
}

void SoundObject::ClearBuffer(int count) {
  SignalBlock block;
  int pushed = 0;
  if (queue_ && bytes_per_buffer_ > 0) {
    while (pushed < count && FreeBufferCount() > 0) {
      memset(queue_[write_index_], 0, static_cast<size_t>(bytes_per_buffer_));
      write_index_ = (write_index_ + 1) % queue_count_;
      ++pushed;
    }
  }
  DorvikDebug::Print("SoundObject::ClearBuffer[%c](%d) pushed %d silent buffers of %u bytes\n",
                     letter_, count, pushed, static_cast<unsigned>(bytes_per_buffer_));
}

void SoundObject::ResetQueue() {
  read_index_ = write_index_;
  read_position_ = read_end_ = 0;
}

bool SoundObject::HasAudioPending() const { return read_index_ != write_index_; }

int SoundObject::FreeBufferCount() const {
  const int count = queue_count_;
  if (count <= 0) return 0;
  return (count + (read_index_ + count - write_index_) % count - 1) % count;
}

void SoundObject::BufferCompleted() {
  DorvikDebug::Print("SoundObject::BufferCompleted[%c]() for this = %lx\n", letter_, Addr(this));
}

void SoundObject::SetIndexesForTest(int read, int write) {
  read_index_ = read;
  write_index_ = write;
  read_position_ = read_end_ = 0;
}

uint8_t SoundObject::NextBufferByte() {
  if (read_index_ == write_index_ || !queue_) {
    if (++g_sound.empty_queue_warnings <= 10) {
      DorvikDebug::Print("SoundObject::NextBufferByte[%c]() (this=%lx) called with queue empty!\n",
                         letter_, Addr(this));
    }
    BufferCompleted();
    return 0;
  }
  if (read_end_ == 0) read_end_ = bytes_per_buffer_;
  const uint8_t byte = queue_[read_index_][read_position_++];
  if (read_position_ >= read_end_) {
    // The buffer is used up as its last byte is read, so that an empty
    // queue reads as no audio pending.
    read_index_ = (read_index_ + 1) % queue_count_;
    read_position_ = read_end_ = 0;
    BufferCompleted();
  }
  return byte;
}

void SoundObject::MixIn(int32_t* accumulator, int frames) {
  if (settings_.bytes_per_channel != 1 && settings_.bytes_per_channel != 2) {
    DorvikDebug::Print("SoundObject::MixIn() illegal sound_bytes_per_channel=%d\n",
                       settings_.bytes_per_channel);
    return;
  }
  if (settings_.channels != 1 && settings_.channels != 2) {
    DorvikDebug::Print("SoundObject::MixIn() illegal sound_channels=%d\n", settings_.channels);
    return;
  }
  // Samples go in as the source has them; a source of another width or
  // channel count than the device is added unconverted.
  const int samples = frames * settings_.channels;
  const int room = kFramesPerUnit * 2;
  for (int i = 0; i < samples; ++i) {
    int32_t v = 0;
    if (settings_.bytes_per_channel == 1) {
      v = NextBufferByte();
    } else {
      const uint8_t lo = NextBufferByte();
      const uint8_t hi = NextBufferByte();
      v = static_cast<int16_t>(static_cast<uint16_t>(lo | hi << 8));
    }
    if (i < room) accumulator[i] += v;
  }
}

// ---- StreamSoundObject ----

namespace {

// Slots for a queue that holds every buffer of the settings (a queue is
// full one slot before its end), and at least the two the engine plays
// with (one plays while the next is mixed); none without buffers.
int SlotsHoldingAll(const SoundSettings& settings) {
  if (settings.buffers <= 0 || settings.buffers == INT_MAX) return 0;
  return (settings.buffers < 2 ? 2 : settings.buffers) + 1;
}

}  // namespace

StreamSoundObject::StreamSoundObject(ZQ_Object* player, const ClientSettings* settings)
    : SoundObject(player, SoundSettings::From(settings), SlotsHoldingAll(SoundSettings::From(settings))) {
  stream_ = 1;
  DorvikDebug::Print(
      "StreamSoundObject::StreamSoundObject(this=0x%08lx, zqobj=0x%08lx==0x%08lx): setting up "
      "audio\n",
      Addr(this), Addr(player), Addr(player_));
  static const char kMp3Type[] = "audio/mp3";
  const EI_Text type = {kMp3Type, kTextCodePage, static_cast<uint32_t>(sizeof(kMp3Type) - 1)};
  CallEI_SetDeviceSoundTypes(player_, 1, &type, 0);
  SoundFormat format;
  format.rate_code = SampleRateCode(settings_.sample_rate);
  format.bytes_per_sample = static_cast<uint16_t>(settings_.bytes_per_channel);
  format.channels = static_cast<uint16_t>(settings_.channels);
  static const int32_t kCodecs[4] = {static_cast<int32_t>(kSoundCodecMP3),
                                     static_cast<int32_t>(kSoundCodecADPCM),
                                     static_cast<int32_t>(kSoundCodecPCM),
                                     static_cast<int32_t>(kSoundCodecPCMI)};
  // The engine may hold as many buffers as it is told, and mixes the next
  // as soon as one is done: it is told what the queue holds (every buffer
  // of the settings), so that it waits for the device to take a buffer
  // before it mixes another, and no buffer is mixed only to find the queue
  // full.
  const StreamSoundLayout layout = {static_cast<uint16_t>(settings_.bytes_per_channel * settings_.channels *
                                    settings_.samples_per_buffer),
              static_cast<uint16_t>(FreeBufferCount()), 4, kCodecs};
  CallEI_SetStreamSoundFormat(player_, &format, &layout);
}

StreamSoundObject::~StreamSoundObject() {
  DorvikDebug::Print(
      "StreamSoundObject::~StreamSoundObject(this=0x%08lx, zqobj=0x%08lx) complete %d played %d\n",
      Addr(this), Addr(player_), completed_, played_);
  if (completed_ != played_) {
    DorvikDebug::Print(
        "StreamSoundObject::<dtor>(this=0x%08lx, zqobj=0x%08lx) complete=%d played=%d\n",
        Addr(this), Addr(player_), completed_, played_);
  }
}

void StreamSoundObject::BufferCompleted() {
  ++completed_;
  if (g_sound.completion_hook) {
    g_sound.completion_hook(player_);
  } else {
    CallEI_SoundBufferCompleted(player_);
  }
}
