// MP3 device sounds: checking the data, resources under sounds/, decoding
// into the queue, loops, and the statuses reported to the engine.
#include "dorvik/device/mp3_sound_object.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "dorvik/process/dorvik_debug.h"
#include "player/host/sound_records.h"

using namespace host_sound;

namespace {

// Written directly behind the decode buffer; a changed value after a decode shows that the decoder
// wrote past the end.
constexpr uint32_t kGuardWord = 0xA5C3E10Fu;
void (*g_decode_hook)(MP3SoundObject*) = nullptr;
constexpr int kMaxResourceName = 128;

enum : uint32_t { kStatusStarted = 0, kStatusCompleted = 1, kStatusFailed = 2 };

// Unpacks the four header bytes, which must all be readable. FF FB 90 64 gives sync 0x7ff, version
// 3, layer 1, bitrate index 9, rate index 0 and mode 1, which is 44100 Hz in two channels.
void DecodeHeader(MP3FileInfo* info, const uint8_t* h) {
  info->sync = static_cast<uint32_t>(h[0]) << 3 | h[1] >> 5;
  info->version = (h[1] >> 3) & 3;
  info->layer = (h[1] >> 1) & 3;
  info->protection = h[1] & 1;
  info->bitrate_index = h[2] >> 4;
  info->rate_index = (h[2] >> 2) & 3;
  info->padding = (h[2] >> 1) & 1;
  info->private_bit = h[2] & 1;
  info->mode = h[3] >> 6;
  info->mode_extension = (h[3] >> 4) & 3;
  info->copyright = (h[3] >> 3) & 1;
  info->copy = (h[3] >> 2) & 1;
  info->emphasis = h[3] & 3;
}

// The name of a "KXSR<name>" reference as a path under sounds/, or empty
// when the data are none or the name is not a plain file name.
std::string ResourcePath(const uint8_t* data, uint32_t size) {
  // Empty means that the data are no reference at all, while "/" below marks a reference whose
  // name is refused. PlaySound depends on the difference.
  if (size < 5 || memcmp(data, "KXSR<", 5) != 0) return std::string();
  // Without a closing bracket the name runs to the end of the data. "KXSR<ding.mp3>" becomes
  // sounds/ding.mp3.
  uint32_t end = 5;
  while (end < size && data[end] != '>') ++end;
  const std::string name(reinterpret_cast<const char*>(data) + 5, end - 5);
  if (name.empty() || name.size() > kMaxResourceName) return "/";
  // A name never leaves sounds/.
  if (name.find('/') != std::string::npos || name == "." || name == ".." ||
      name.find('\0') != std::string::npos) {
    // A zero byte is refused too: the path is later passed as a C string, which would end there.
    return "/";
  }
  return "sounds/" + name;
}

// Narrower than what a header can express: 12000, 24000 and 48000 are refused.
bool LegalRate(int rate) {
  return rate == 8000 || rate == 11025 || rate == 16000 || rate == 22050 || rate == 32000 ||
         rate == 44100;
}

}  // namespace

// ---- MP3FileInfo ----

int MP3FileInfo::SampleRate() const {
  // Rows follow the header's version bits: 0 is MPEG 2.5, 1 is reserved, 2 is MPEG 2 and 3 is MPEG
  // 1. Version 2 with rate index 1 gives 24000.
  static const int kRates[4][3] = {
      {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
  // Index 3 is reserved and has no column; 0 stands for no rate and makes the constructor reject
  // the data.
  if (rate_index > 2) return 0;
  return kRates[version & 3][rate_index];
}

// All eleven sync bits must be set. In the header's coding layer value 1 means Layer III, and
// version 1 is reserved.
bool MP3FileInfo::IsLayer3() const { return sync == 0x7ff && version != 1 && layer == 1; }

// Finds the first frame between an ID3v2 tag in front and an ID3v1 tag at the end. The pointers it
// stores lead into the caller's data, which must outlive the info. True only means that four
// header bytes were there; whether they are MP3 is for IsLayer3 to tell. On false, tag fields may
// already be filled, but the frame stays null.
bool ParseMP3FileInfo(MP3FileInfo* info, const uint8_t* data, int32_t length) {
  memset(info, 0, sizeof(*info));
  if (!data || length <= 0) return false;
  int64_t frame = 0;
  if (length >= 10 && memcmp(data, "ID3", 3) == 0) {
    info->tags |= 2;
    info->id3_major = data[3];
    info->id3_revision = data[4];
    info->id3_flags = data[5];
    // The size has seven bits in each byte: 00 00 02 01 is 2 * 128 + 1 = 257. It leaves out the
    // ten header bytes, so the frame is then looked for at 267.
    info->id3_size = (data[6] & 0x7fu) << 21 | (data[7] & 0x7fu) << 14 | (data[8] & 0x7fu) << 7 |
                     (data[9] & 0x7fu);
    info->id3_body = data + 10;
    frame = 10 + int64_t{info->id3_size};
    // A tag that claims all the data or more leaves no sound.
    if (frame >= length) return false;
    if (data[frame] != 0xFF) {
      // Some tags are followed by bytes that their size does not cover, so the search goes on to
      // the next 0xFF. This happens only after a tag; untagged data must begin with the frame.
      int64_t at = frame;
      while (at < length && data[at] != 0xFF) ++at;
      if (at >= length) return false;
      info->stray_bytes = static_cast<int32_t>(at - frame);
      frame = at;
    }
  }
  int64_t end = length;
  // More than 128 bytes must remain after the frame's start, so that the trailing tag cannot cover
  // it.
  if (length - frame > 128 && memcmp(data + length - 128, "TAG", 3) == 0) {
    info->tags |= 1;
    const uint8_t* tag = data + length - 128;
    // The tag's fields have fixed places and widths, and a full field has no terminating zero.
    info->title = tag + 3;
    info->artist = tag + 33;
    info->album = tag + 63;
    info->year = tag + 93;
    info->comment = tag + 97;
    info->comment_end = tag + 125;
    info->genre = tag + 127;
    // Keeps the tag out of the frame length, so that the decoder is not fed its text.
    end -= 128;
  }
  // DecodeHeader reads four bytes without a check of its own.
  if (end - frame < 4) return false;
  info->frame = data + frame;
  info->frame_length = static_cast<int32_t>(end - frame);
  DecodeHeader(info, info->frame);
  return true;
}

// ---- DeviceSoundObject ----

DeviceSoundObject::DeviceSoundObject(ZQ_Object* player, const SoundSettings& settings)
    : SoundObject(player, settings) {
  DorvikDebug::Print("DeviceSoundObject::DeviceSoundObject(this=0x%08lx)\n", Addr(this));
}

DeviceSoundObject::~DeviceSoundObject() {
  // The derived destructor has already run, so the decompressor that reads from these bytes is
  // gone by now.
  delete[] resource_;
  resource_ = nullptr;
  DorvikDebug::Print("DeviceSoundObject::~DeviceSoundObject(this=0x%08lx)\n", Addr(this));
}

// Counts down and tells whether to play again. A count of 3 gives true, true, false, which makes
// three plays in all. A negative count moves away from 1 and so loops without a practical end.
bool DeviceSoundObject::NextLoop() { return loop_count_-- != 1; }

long DeviceSoundObject::LoadResourceFromFile(const char* path) {
  // Without blocking on a FIFO: what is not a regular file is refused below.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    DorvikDebug::Print("DeviceSoundObject::LoadResourceFromFile(%s) - failed, errno = %d\n", path,
                       errno);
    return 0;
  }
  // Only a regular file is a sound resource (not a FIFO or a device).
  struct stat st;
  // Checks the open descriptor rather than the path, so that what is tested is the very file that
  // is read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return 0;
  }
  const off_t size = lseek(fd, 0, SEEK_END);
  lseek(fd, 0, SEEK_SET);
  long loaded = 0;
  // An empty or oversized file is left unread and returns 0, as the other failures do.
  if (size > 0 && size <= kMaxResourceBytes) {
    uint8_t* bytes = new (std::nothrow) uint8_t[size];
    if (!bytes) {
      DorvikDebug::Print("DeviceSoundObject::LoadResourceFromFile() - failed to malloc for %lu bytes\n",
                         static_cast<unsigned long>(size));
    } else {
      const ssize_t got = read(fd, bytes, static_cast<size_t>(size));
      // The whole file has to arrive in one read; a partial one is thrown away and an earlier
      // resource stays in place.
      if (got != size) {
        DorvikDebug::Print("DeviceSoundObject::LoadresourceFromFile() - failed to read %u bytes, got %u\n",
                           static_cast<unsigned>(size), static_cast<unsigned>(got < 0 ? 0 : got));
        delete[] bytes;
      } else {
        // The old block is given up only once the new one is complete.
        delete[] resource_;
        resource_ = bytes;
        resource_size_ = static_cast<long>(size);
        loaded = resource_size_;
      }
    }
  }
  close(fd);
  return loaded;
}

// ---- MP3SoundObject ----

void MP3SoundObject::SetDecodeHookForTest(void (*hook)(MP3SoundObject*)) { g_decode_hook = hook; }

// Prepares a sound from data in memory or from a resource file; with a path, the data and info
// passed in are ignored. Data in memory are used in place and must stay valid while the sound
// decodes. A constructor cannot return failure, so unusable data leave valid_ at 0 and StartSound
// reports it.
MP3SoundObject::MP3SoundObject(ZQ_Object* player, const SoundSettings& settings,
                               const uint8_t* data, uint32_t size, const MP3FileInfo* info,
                               const char* resource_path)
    : DeviceSoundObject(player, settings), data_(data), size_(size) {
  mp3_ = 1;
  DorvikDebug::Print("MP3SoundObject::MP3SoundObject(this=0x%08lx)\n", Addr(this));
  if (resource_path) {
    data_ = nullptr;
    size_ = 0;
    if (LoadResourceFromFile(resource_path) > 0) {
      data_ = resource_;
      size_ = static_cast<uint32_t>(resource_size_);
    }
    // Info from the caller would not describe the file's bytes, so they are parsed afresh below.
    info = nullptr;
  }
  if (info) {
    info_ = *info;
  } else if (!ParseMP3FileInfo(&info_, data_, static_cast<int32_t>(size_))) {
    // A failed parse may have filled some tag fields; clearing them leaves a null frame for the
    // next test to catch.
    memset(&info_, 0, sizeof(info_));
  }
  if (!info_.frame || !info_.IsLayer3() || info_.SampleRate() == 0) {
    DorvikDebug::Print(
        "MP3SoundObject::MP3SoundObject() - invalid mp3 header in data passed to constructor!\n");
    valid_ = 0;
    mp3_ = 0;
    return;
  }
  valid_ = 1;
  settings_.sample_rate = info_.SampleRate();
  settings_.bytes_per_channel = 2;
  // Mode 3 is the single-channel mode; the other three carry two channels.
  settings_.channels = info_.mode == 3 ? 1 : 2;
  // The call passes only the buffer count, so the format in settings_ has to be complete before
  // it.
  AllocateQueue(settings_.buffers);
  DorvikDebug::Print(
      "MP3SoundObject::MP3SoundObject() - new buffer size = %lu, sample rate = %lu, channels = %d\n",
      static_cast<unsigned long>(bytes_per_buffer_), static_cast<unsigned long>(settings_.sample_rate),
      settings_.channels);
  // Decoding starts at the first frame and ends before a trailing tag; loops come back to this
  // same range.
  input_ = info_.frame;
  input_length_ = info_.frame_length;
}

MP3SoundObject::~MP3SoundObject() {
  delete[] pcm_;
  pcm_ = nullptr;
  // Points into the PCM block and is therefore cleared, not freed.
  guard_ = nullptr;
  // Already null when CloseDecomp has run.
  if (decompressor_) DestroySoundDecompressor(static_cast<SoundDecompressor*>(decompressor_));
  decompressor_ = nullptr;
  DorvikDebug::Print("MP3SoundObject::~MP3SoundObject(this=0x%08lx)\n", Addr(this));
}

void MP3SoundObject::Report(uint32_t status) { NotifyDeviceSoundStatus(player_, status); }

// Sets up the decoder, fills the queue ahead and reports the start. PlaySound deletes the object
// for any result but 1.
int MP3SoundObject::StartSound() {
  SignalBlock block;
  if (!valid_) {
    DorvikDebug::Print("MP3SoundObject::StartSound() - invalid mp3 data\n");
    Report(kStatusFailed);
    return -1;
  }
  DorvikDebug::Print(
      "MP3SoundObject::StartSound() got mp3 %d header: bitrate=%x, freq=%x (%lu), mode=%x, "
      "ID3v=%d.%d.%d\n",
      info_.version == 3 ? 1 : 2, info_.bitrate_index, info_.rate_index,
      static_cast<unsigned long>(settings_.sample_rate), info_.mode, info_.tags & 2 ? 2 : 0,
      info_.id3_major, info_.id3_revision);
  SoundFormat format;
  format.rate_code = SampleRateCode(settings_.sample_rate);
  format.bytes_per_sample = 2;
  format.channels = static_cast<uint16_t>(settings_.channels);
  decompressor_ = CreateSoundDecompressor(&format, kSoundCodecMP3);
  if (!decompressor_) {
    DorvikDebug::PrintLevel(kDebugError, "MP3SoundObject::StartSound() failed to create decompressor\n");
    Report(kStatusFailed);
    return -1;
  }
  // The last field is 1 for this first start and 0 when BufferCompleted rewinds for a loop.
  const SoundInput input = {input_, input_length_, 0, 1};
  ResetSoundDecompressor(static_cast<SoundDecompressor*>(decompressor_), &input);
  samples_per_buffer_ = settings_.samples_per_buffer;
  // Four bytes more than a buffer, to hold the guard word.
  pcm_ = new (std::nothrow) uint8_t[static_cast<size_t>(bytes_per_buffer_) + sizeof(uint32_t)];
  if (!pcm_) return 1;
  guard_ = reinterpret_cast<uint32_t*>(pcm_ + bytes_per_buffer_);
  // Copied bytewise because the end of the buffer need not be aligned for a 32-bit word.
  memcpy(guard_, &kGuardWord, sizeof(kGuardWord));
  DorvikDebug::Print(
      "MP3SoundObject::StartSound() - decompressing mp3, sample size = %d bytes, buffer = %d bytes, "
      "samples per buffer = %u, bpc = %d\n",
      bytes_per_frame_, bytes_per_buffer_, static_cast<unsigned>(samples_per_buffer_),
      settings_.bytes_per_channel);

  // CloseDecomp stops the sound and reports its completion only while this is set, so it must be
  // set before a buffer can complete.
  decoding_ = 1;
  Start();
  total_ = 0;
  int written = 0;
  // At most one pass per queue buffer; later refills are the work of BufferCompleted.
  for (int i = 0; i < settings_.buffers; ++i) {
    if (FreeBufferCount() <= 0) {
      DorvikDebug::Print("MP3Object::StartSound() cur=%d next=%d free=%d exiting\n", read_index_,
                         write_index_, FreeBufferCount());
      break;
    }
    const int32_t got = DecompressSoundFrames(static_cast<SoundDecompressor*>(decompressor_), pcm_,
                                              static_cast<uint32_t>(samples_per_buffer_));
    if (g_decode_hook) g_decode_hook(this);
    if (got < 1) {
      DorvikDebug::Print("MP3Object::StartSound() - early out with samplesWritten = %ld\n",
                         static_cast<long>(got));
      // Nothing more came from the decoder. BufferCompleted decides whether to loop or end and
      // fills the free buffers itself, so this loop stops here.
      BufferCompleted();
      break;
    }
    uint32_t guard = 0;
    memcpy(&guard, guard_, sizeof(guard));
    if (guard != kGuardWord) {
      DorvikDebug::PrintLevel(kDebugError, "MP3Object::StartSound() ERROR! sig corrupt: %lx\n",
                              static_cast<unsigned long>(guard));
      CloseDecomp();
      Report(kStatusFailed);
      break;
    }
    total_ += got;
    // Must come before Play, so that the unused rest of the buffer is silent by the time it is
    // queued.
    NoteDecoded(got);
    Play(pcm_);
    ++written;
    // Without an open device, Play reaches CloseDecomp by way of BufferCompleted. That frees pcm_
    // and the decompressor, so another pass would have nothing to decode with.
    if (!decoding_) break;
  }
  DorvikDebug::Print("MP3SoundObject::StartSound() - wrote %d of %d buffers, HasAudioPending() = %c\n",
                     written, settings_.buffers, HasAudioPending() ? 'Y' : 'N');
  Report(kStatusStarted);
  return 1;
}

int MP3SoundObject::Play(const void* buffer) {
  // With the device closed the buffer counts as played at once, which lets the sound run to its
  // end and be reported.
  if (!DeviceOpen()) {
    DorvikDebug::Print("MP3SoundObject::Play() calling BufferCompleted() (should close)\n");
    BufferCompleted();
    return 1;
  }
  Enqueue(buffer, true);
  return 1;
}

bool MP3SoundObject::HasAudioPending() const {
  // Pending covers both buffers still queued and a decoder that can supply more, even if the queue
  // is empty just now.
  return read_index_ != write_index_ || (decoding_ && !end_);
}

// Tops up the queue: decodes while buffers are free, rewinds at the end of the data as long as
// loops remain, and closes the sound once it has ended and the queue is empty.
void MP3SoundObject::BufferCompleted() {
  // A refill that queues (or, without a device, completes) a buffer comes
  // back here: the outer refill goes on.
  if (refilling_ || destroy_me_) return;
  SignalBlock block;
  refilling_ = 1;
  // Without a device nothing would ever play: the sound ends now rather
  // than decode (endless loops: forever) into nothing.
  if (!DeviceOpen() && decoding_) end_ = 1;
  if (decoding_ && !end_ && pcm_) {
    bool rewound = false;
    // While paused nothing new is decoded, but end_ stays unset, so the sound is not closed.
    while (!paused_ && FreeBufferCount() > 0) {
      const int32_t got = DecompressSoundFrames(static_cast<SoundDecompressor*>(decompressor_), pcm_,
                                                static_cast<uint32_t>(samples_per_buffer_));
      if (got > 0) {
        total_ += got;
        NoteDecoded(got);
        Enqueue(pcm_, true);
        // Sound came after the rewind, so the next empty decode is a true end of a pass.
        rewound = false;
        continue;
      }
      // An empty decode straight after a rewind means that another rewind would give nothing
      // either. Ending here keeps an endless loop from spinning; the message appears for the first
      // of every 256 such failures.
      if (rewound) {
        if ((reset_failures_++ & 255) == 0) {
          DorvikDebug::PrintLevel(kDebugError,
                                  "MP3SoundObject::BufferComplete() - failed to reset compressor with "
                                  "%lu loop counts remaining and %d attempts !!!\n",
                                  static_cast<unsigned long>(loop_count_), 1);
        }
        end_ = 1;
        break;
      }
      // With a count of 2 the first end of data rewinds and the second one ends the sound.
      if (!NextLoop()) {
        end_ = 1;
        break;
      }
      const SoundInput input = {input_, input_length_, 0, 0};
      ResetSoundDecompressor(static_cast<SoundDecompressor*>(decompressor_), &input);
      rewound = true;
    }
  }
  refilling_ = 0;
  // An ended sound with buffers still queued stays open; a later call closes it when the read
  // index has caught up.
  if ((!decoding_ || end_) && read_index_ == write_index_) CloseDecomp();
}

// Turns the decoded count into bytes and silences the rest of the buffer, which would otherwise
// repeat samples of the decode before. With 4 bytes per frame and a 4608-byte buffer, 1000 frames
// use 4000 bytes; 608 are zeroed and remembered for the ending silence.
void MP3SoundObject::NoteDecoded(int32_t got) {
  const long used = static_cast<long>(got) * bytes_per_frame_;
  const long full = bytes_per_buffer_;
  if (used >= 0 && used < full) memset(pcm_ + used, 0, static_cast<size_t>(full - used));
  last_tail_bytes_ = used >= 0 && used < full ? full - used : 0;
}

// Ends decoding, reports completion if the player still exists and marks the object for removal.
void MP3SoundObject::CloseDecomp() {
  if (decoding_) {
    DorvikDebug::Print("MP3SoundObject::CloseDecomp() - total %ld samples written\n", total_);
    Stop(true);
    // The sound can outlive its player, and the engine must not be given a handle that is no
    // longer valid.
    if (PlayerIsLive(player_)) {
      // Its last buffer was just taken: the device has that buffer's
      // silence after the sound's end still to play.
      SoundObject::SetEndingSilence(last_tail_bytes_);
      Report(kStatusCompleted);
      // The value holds only while the report runs; left set, it would carry over to the next
      // sound's report.
      SoundObject::SetEndingSilence(0);
    } else {
      DorvikDebug::PrintLevel(kDebugError,
                              "MP3SoundObject::CloseDecom() - player instance 0x%08lx is no longer "
                              "valid, skipping EI_NotifyDeviceSoundStatus()!\n",
                              Addr(player_));
    }
    delete[] pcm_;
    // BufferCompleted tests this pointer before it decodes.
    pcm_ = nullptr;
    guard_ = nullptr;
    decoding_ = 0;
  }
  if (decompressor_) {
    DestroySoundDecompressor(static_cast<SoundDecompressor*>(decompressor_));
    decompressor_ = nullptr;
  } else {
    DorvikDebug::PrintLevel(kDebugError,
                            "MP3SoundObject::CloseDecomp() - !! invalid second attempt to destroy "
                            "decompressor!\n");
  }
  // The object is only marked, not deleted, because BufferCompleted and StartSound still use its
  // members after this returns. Once marked, BufferCompleted returns at once.
  destroy_me_ = 1;
}

// ---- The player's device sounds ----

int SoundObject::PlaySound(ZQ_Object* player, const void* data, uint32_t size, uint32_t count) {
  DorvikDebug::Print("SoundObject::PlaySound() %lu bytes, count=%lu\n",
                     static_cast<unsigned long>(size), static_cast<unsigned long>(count));
  const auto* bytes = static_cast<const uint8_t*>(data);
  MP3FileInfo info;
  memset(&info, 0, sizeof(info));
  bool parsed = false;
  if (count != 0 && size > 5 && bytes) {
    parsed = ParseMP3FileInfo(&info, bytes, static_cast<int32_t>(size));
  }
  // A zero count, five bytes or fewer, or null data leave the stream null, which ends in the
  // failed status below.
  SoundObject* stream = (count != 0 && size > 5 && bytes) ? ForPlayer(player) : nullptr;
  MP3SoundObject* sound = nullptr;
  if (stream) {
    const std::string resource = ResourcePath(bytes, size);
    // The sound stays null, so a refused name is reported like any other failure.
    if (resource == "/") {
      // A name that would leave sounds/.
    } else if (!resource.empty()) {
      // The constructor loads and parses the file itself. A missing or unusable one shows up as an
      // invalid sound, which StartSound reports.
      sound = new (std::nothrow)
          MP3SoundObject(player, stream->settings(), nullptr, 0, nullptr, resource.c_str());
    } else if (!parsed || !info.IsLayer3()) {
      DorvikDebug::Print("SoundObject::PlaySound() unrecognized header sync word %lx mp3 ver %ld mp3 layer %ld\n",
                         static_cast<unsigned long>(info.sync), static_cast<long>(info.version),
                         static_cast<long>(info.layer));
    } else if (!LegalRate(info.SampleRate())) {
      DorvikDebug::Print("SoundObject::PlaySound() illegal sample rate %d\n", info.SampleRate());
    } else {
      if (info.stray_bytes > 0) {
        DorvikDebug::Print(
            "SoundObject::PlaySound() got ID3v%d tag with %u additional bytes of illegal data "
            "added to header.\n",
            info.id3_major, static_cast<unsigned>(info.stray_bytes));
      }
      sound = new (std::nothrow) MP3SoundObject(player, stream->settings(), bytes, size, &info);
    }
  }
  // Only a sound that was never created is reported here; an invalid one has its status sent by
  // StartSound.
  if (!sound) {
    NotifyDeviceSoundStatus(player, kStatusFailed);
    return -1;
  }
  // Set before the start, because filling the queue can already reach the end of a short sound and
  // ask NextLoop. A count of 0xFFFFFFFF becomes -1 and loops on.
  sound->SetLoopCount(static_cast<int32_t>(count));
  const int result = sound->StartSound();
  // A sound that never started plays nothing; it goes at once.
  if (result != 1) delete sound;
  return result;
}

void SoundObject::StopSound(ZQ_Object* player) {
  DorvikDebug::Print("SoundObject::StopSound()\n");
  if (auto* sound = static_cast<MP3SoundObject*>(ForPlayerMP3(player))) {
    sound->Stop(true);
    // Reports completion if the sound was still decoding, so it has to run before the delete.
    sound->CloseDecomp();
    delete sound;
  }
  // The device is shared, so it stays open while another sound has audio left. The test follows
  // the delete so that the stopped sound no longer counts.
  if (DeviceOpen() && !AnyAudioPending()) {
    DorvikDebug::Print("SoundObject::StopSound() - no more sound remains, closing g_dsp=%d\n",
                       DeviceDescriptor());
    CloseDevice();
  }
}

int SoundObject::PauseSound(ZQ_Object* player) {
  DorvikDebug::Print("SoundObject::PauseSound()\n");
  // The sound keeps its decoder and position; BufferCompleted decodes nothing while paused_ is
  // set. Without an MP3 sound this does nothing, and the result is 0 either way.
  if (auto* sound = static_cast<MP3SoundObject*>(ForPlayerMP3(player))) sound->set_paused(true);
  return 0;
}

int SoundObject::ResumeSound(ZQ_Object* player) {
  DorvikDebug::Print("SoundObject::ResumeSound()\n");
  if (auto* sound = static_cast<MP3SoundObject*>(ForPlayerMP3(player))) sound->set_paused(false);
  return 0;
}
