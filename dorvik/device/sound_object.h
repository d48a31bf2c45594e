// SoundObject: the port's sound output. Every sound source is a SoundObject
// with a queue of PCM buffers: the StreamSoundObject of each player instance
// takes the engine's mixed stream buffers, and MP3SoundObjects decode the MP3
// device sounds that movies hand over. All of them share the one OSS device
// /dev/dsp (under the device root): the sound pump, called from the main
// loop, averages every source that has audio into write units of 8 frames
// and writes them while the device takes them. Each buffer a source uses up
// is reported back (for the stream object, to its engine as a completed
// buffer).
//
// One thread: queue changes run with SIGIO blocked, as on the device.
#ifndef DORVIK_DEVICE_SOUND_OBJECT_H_
#define DORVIK_DEVICE_SOUND_OBJECT_H_

#include <signal.h>

#include <cstddef>
#include <cstdint>

#include "dorvik/instance/client_settings.h"

struct ZQ_Object;

// What a sound object plays with: the instance's sound settings, copied.
struct SoundSettings {
  int buffers;
  int sample_rate;
  int channels;
  int bytes_per_channel;
  int samples_per_buffer;
  bool audio_enabled;

  static SoundSettings From(const ClientSettings* settings);
};

// SIGIO blocked for a scope, the previous mask restored after.
class SignalBlock {
 public:
  SignalBlock();
  ~SignalBlock();
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t previous_;
};

class SoundObject {
 public:
  enum { kFramesPerUnit = 8 };

  // A queue of settings.buffers slots: it holds one buffer fewer.
  SoundObject(ZQ_Object* player, const SoundSettings& settings);
  virtual ~SoundObject();

  // ---- Process-wide ----
  static void GlobalInit();
  static void GlobalCleanup(int drain);
  // Mixes and writes while the device takes data; wait_ms is not used (the
  // pump never blocks). Returns the write units written.
  static int Pump(int wait_ms = 0);
  // The pump, asked by an engine whose script runs long: what the device
  // takes now, from every source (an idle instance's queued buffers too;
  // its engine hears of each one used up, and mixes more at its own step).
  // Without audio queued it makes no system call.
  static int FeedDuringScript();
  // What the device has not played yet of what it was handed, with what a
  // pump is gathering for it now, less what it took of the player's next
  // buffer (its stream object's, not yet reported used up), in
  // milliseconds: how long until the device has played the buffers the
  // player heard of; below 0 once it plays the next one.
  static int32_t UnplayedMs(ZQ_Object* player);
  // While a sound that ends in silence reports its end: the silence after
  // its last sample in what the device holds (bytes), left out of
  // UnplayedMs.
  static void SetEndingSilence(long bytes);
  // The device while there is sound to write to it, for the main loop's
  // wait (it waits for room); -1 otherwise.
  static int WaitDescriptor();
  // The stream object of a player, or null (logged).
  static SoundObject* ForPlayer(ZQ_Object* player);
  static SoundObject* ForPlayerMP3(ZQ_Object* player);
  // MP3 device sounds of a player (mp3_sound_object.cpp).
  static int PlaySound(ZQ_Object* player, const void* data, uint32_t size, uint32_t count);
  static void StopSound(ZQ_Object* player);
  static int PauseSound(ZQ_Object* player);
  static int ResumeSound(ZQ_Object* player);
  static void NotifyDeviceSoundStatus(ZQ_Object* player, uint32_t status);
  // Whether a player instance still stands behind the handle.
  static bool PlayerIsLive(ZQ_Object* player);
  static bool DeviceOpen();
  static int DeviceDescriptor();

  // ---- Per object ----
  // Start drops what a stop left queued: the engine counts those buffers
  // no longer (a stopped sound, or buffers it hands over again to resume).
  virtual int Start();
  virtual int Stop(bool flush);
  // Queues a copy of one buffer: 1 when taken (or dropped while closed),
  // 0 when the queue stays full after a drain.
  virtual int Play(const void* buffer);
  virtual void ClearBuffer(int count);
  virtual void ResetQueue();
  virtual bool HasAudioPending() const;
  virtual int FreeBufferCount() const;
  virtual void BufferCompleted();

  ZQ_Object* player() const { return player_; }
  bool is_stream() const { return stream_ != 0; }
  bool is_mp3() const { return mp3_ != 0; }
  char letter() const { return letter_; }
  int played_count() const { return played_; }
  int completed_count() const { return completed_; }
  int bytes_per_buffer() const { return bytes_per_buffer_; }
  int read_index() const { return read_index_; }
  int write_index() const { return write_index_; }
  bool destroy_me() const { return destroy_me_ != 0; }
  const SoundSettings& settings() const { return settings_; }

  // For tests: the queue indexes as given (an empty queue when equal).
  void SetIndexesForTest(int read, int write);
  // For tests: the process-wide state back (device closed, no warnings
  // counted); objects are left alone.
  static void ResetForTest();
  // For tests: the entry the stream object reports completions through
  // (null: the engine's EI_SoundBufferCompleted), and the one device
  // sounds report their status through.
  static void SetCompletionHookForTest(void (*hook)(ZQ_Object* player));
  static void SetStatusHookForTest(void (*hook)(ZQ_Object* player, uint32_t status));

 protected:
  // A queue of queue_slots slots.
  SoundObject(ZQ_Object* player, const SoundSettings& settings, int queue_slots);
  // Opens and configures /dev/dsp (and /dev/mixer) with these settings
  // when it is closed.
  static void Open(const SoundSettings& settings);
  static void CloseDevice();
  // Adds `frames` frames of the queue into the accumulator.
  void MixIn(int32_t* accumulator, int frames);
  uint8_t NextBufferByte();
  // Copies one buffer into the queue and advances the write index; logs
  // the overflow that makes the queue look empty.
  void Enqueue(const void* buffer, bool mp3_message);
  void AllocateQueue(int slots);
  void FreeQueue();
  static void MixUnit();
  // Deletes a finished object (a stream object's instance forgets it).
  static void Destroy(SoundObject* object);
  static void ReapFinished();
  static void WriteUnit(int count);
  static bool AnyAudioPending();

  ZQ_Object* player_;
  SoundObject* next_;
  uint8_t stream_;
  uint8_t mp3_;
  int played_;
  int completed_;
  SoundSettings settings_;
  int bytes_per_frame_;
  int bytes_per_buffer_;
  uint8_t** queue_;
  int queue_count_;
  int read_index_;
  int read_position_;
  int read_end_;
  int write_index_;
  char letter_;
  uint8_t open_;
  uint8_t closing_;
  int queued_since_start_;
  // A stop left buffers queued (they play on until the next start).
  uint8_t stopped_with_audio_;
  uint8_t destroy_me_;

 private:
  SoundObject(const SoundObject&) = delete;
  SoundObject& operator=(const SoundObject&) = delete;
};

// The stream sound of one player instance: announces the instance's stream
// format and the "audio/mp3" device sounds to the engine, queues the
// engine's buffers and reports each used-up buffer back. Its queue holds
// every buffer of the settings (it has one slot more; two at least), and
// the engine is told no more buffers than the queue holds, so it mixes the
// next buffer only once the device has taken one: the device paces the
// engine, with any number of buffers.
class StreamSoundObject : public SoundObject {
 public:
  StreamSoundObject(ZQ_Object* player, const ClientSettings* settings);
  ~StreamSoundObject() override;
  void BufferCompleted() override;
};

// The engine's rate code of a sample rate; 0xffff (logged) for another.
uint16_t SampleRateCode(int rate);

#endif  // DORVIK_DEVICE_SOUND_OBJECT_H_
