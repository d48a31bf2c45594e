// MP3 device sounds: a movie's MP3 file (or a sound resource named by
// "KXSR<name>" under sounds/) decoded by the port itself into a sound
// object's queue, which the sound pump mixes with everything else. Start,
// completion and failure go back to the engine as device-sound statuses
// 0, 1 and 2.
#ifndef DORVIK_DEVICE_MP3_SOUND_OBJECT_H_
#define DORVIK_DEVICE_MP3_SOUND_OBJECT_H_

#include <cstdint>

#include "dorvik/device/sound_object.h"

// The facts of an MP3 file: its tags and its first frame's header.
struct MP3FileInfo {
  // The first frame header, field by field.
  uint32_t sync;
  uint32_t version;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5, 1 reserved
  uint32_t layer;    // 1 layer III
  uint32_t protection;
  uint32_t bitrate_index;
  uint32_t rate_index;
  uint32_t padding;
  uint32_t private_bit;
  uint32_t mode;  // 3 single channel
  uint32_t mode_extension;
  uint32_t copyright;
  uint32_t copy;
  uint32_t emphasis;
  // The first frame and the bytes from there to the end (less an ID3v1
  // tag); null and 0 when there is none.
  const uint8_t* frame;
  int32_t frame_length;
  uint16_t tags;  // 2 ID3v2, 1 ID3v1
  uint8_t id3_major;
  uint8_t id3_revision;
  uint8_t id3_flags;
  const uint8_t* id3_body;
  uint32_t id3_size;
  int32_t stray_bytes;  // between the ID3v2 tag and the first 0xFF
  const uint8_t* title;
  const uint8_t* artist;
  const uint8_t* album;
  const uint8_t* year;
  const uint8_t* comment;
  const uint8_t* comment_end;
  const uint8_t* genre;

  // The header's sample rate in Hz, 0 for a reserved one.
  int SampleRate() const;
  // Sync all ones, a version that is not reserved, layer III.
  bool IsLayer3() const;
};

// Tags and the first frame header; false when no frame header fits.
bool ParseMP3FileInfo(MP3FileInfo* info, const uint8_t* data, int32_t length);

// A sound object that plays a device sound: its loops and a resource file
// it loaded.
class DeviceSoundObject : public SoundObject {
 public:
  enum { kMaxResourceBytes = 1048056 };
  DeviceSoundObject(ZQ_Object* player, const SoundSettings& settings);
  ~DeviceSoundObject() override;
  virtual void SetLoopCount(int32_t count) { loop_count_ = count; }
  virtual int32_t GetLoopCount() const { return loop_count_; }
  // Counts one loop down; false when the one done was the last.
  virtual bool NextLoop();
  // Loads a regular file whole; the bytes loaded (0 on failure).
  long LoadResourceFromFile(const char* path);
  const uint8_t* resource() const { return resource_; }

 protected:
  int32_t loop_count_ = 1;
  long resource_size_ = 0;
  uint8_t* resource_ = nullptr;
};

class MP3SoundObject : public DeviceSoundObject {
 public:
  // The data (or, with resource_path, the file) and its facts (null: read
  // from the data). The data must outlive the object.
  MP3SoundObject(ZQ_Object* player, const SoundSettings& settings, const uint8_t* data,
                 uint32_t size, const MP3FileInfo* info, const char* resource_path = nullptr);
  ~MP3SoundObject() override;

  // 1 when decoding started, -1 (status 2 reported) otherwise.
  int StartSound();
  int Play(const void* buffer) override;
  bool HasAudioPending() const override;
  // Refills the queue; ends decoding when the last loop has drained.
  void BufferCompleted() override;
  void CloseDecomp();
  // A decoded buffer of `got` frames in pcm_: what follows them is silence.
  void NoteDecoded(int32_t got);
  void set_paused(bool paused) { paused_ = paused ? 1 : 0; }

  bool valid() const { return valid_ != 0; }
  bool decoding() const { return decoding_ != 0; }
  long total_frames() const { return total_; }
  const MP3FileInfo& info() const { return info_; }
  // The decoder's input: the first frame onwards.
  const uint8_t* input() const { return input_; }
  // For tests: the guard word behind the PCM buffer, and a hook run after
  // each buffer the start decodes (null: none).
  uint32_t* guard_for_test() { return guard_; }
  static void SetDecodeHookForTest(void (*hook)(MP3SoundObject* sound));

 private:
  void Report(uint32_t status);

  const uint8_t* data_;
  uint32_t size_;
  const uint8_t* input_ = nullptr;
  int32_t input_length_ = 0;
  MP3FileInfo info_;
  uint8_t valid_ = 0;
  void* decompressor_ = nullptr;
  uint8_t decoding_ = 0;
  uint8_t end_ = 0;
  uint8_t* pcm_ = nullptr;
  // The silence after the last decoded frame in the buffer queued last
  // (bytes): the sound is heard whole that much before the device has
  // played what it holds.
  long last_tail_bytes_ = 0;
  uint32_t* guard_ = nullptr;
  int samples_per_buffer_ = 0;
  long total_ = 0;
  uint8_t paused_ = 0;
  uint8_t refilling_ = 0;
  unsigned reset_failures_ = 0;
};

#endif  // DORVIK_DEVICE_MP3_SOUND_OBJECT_H_
