// The host's sound table for tests, until the port's own sound functions
// exist: the four decompressor functions go to the real decompressor
// factory, the stream device and device-sound functions are recorded (each
// buffer handed over is copied whole), or forwarded to a test's hooks.
//
// One double at a time: the table's functions find it through a static.
#ifndef TESTS_MEDIA_SOUND_HOST_DOUBLE_H_
#define TESTS_MEDIA_SOUND_HOST_DOUBLE_H_

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "player/host/system_interface.h"
#include "player/media/sound_decompressor.h"
#include "tests/support/recording_host.h"

// Puts T's functions (static members named after the host's sound
// functions) into the host's sound table.
template <typename T>
void InstallSoundTable(RecordingHost* host) {
  SI_Function* t = host->Table(kSiSound);
  t[0] = reinterpret_cast<SI_Function>(&T::CacheSound);
  t[1] = reinterpret_cast<SI_Function>(&T::CreateDecompressor);
  t[2] = reinterpret_cast<SI_Function>(&T::CloseDevice);
  t[3] = reinterpret_cast<SI_Function>(&T::Decompress);
  t[4] = reinterpret_cast<SI_Function>(&T::DestroyDecompressor);
  t[6] = reinterpret_cast<SI_Function>(&T::OpenDevice);
  t[7] = reinterpret_cast<SI_Function>(&T::PlaySound);
  t[8] = reinterpret_cast<SI_Function>(&T::PlayCachedSound);
  t[9] = reinterpret_cast<SI_Function>(&T::PlayBuffer);
  t[10] = reinterpret_cast<SI_Function>(&T::ResetDecompressor);
  t[11] = reinterpret_cast<SI_Function>(&T::StopSound);
  t[12] = reinterpret_cast<SI_Function>(&T::PauseSound);
  t[13] = reinterpret_cast<SI_Function>(&T::ResumeSound);
}

class SoundHostDouble {
 public:
  explicit SoundHostDouble(RecordingHost* host) {
    instance() = this;
    InstallSoundTable<SoundHostDouble>(host);
  }
  ~SoundHostDouble() { instance() = nullptr; }
  SoundHostDouble(const SoundHostDouble&) = delete;
  SoundHostDouble& operator=(const SoundHostDouble&) = delete;

  // ---- What the engine did ----
  std::vector<std::string> calls;          // device and device-sound calls, in order
  std::vector<const void*> handed;         // buffers handed over, in order
  std::vector<std::vector<uint8_t>> data;  // their bytes (buffer_bytes each)
  int decompressors_made = 0;
  int decompressors_destroyed = 0;
  int decompress_calls = 0;
  struct DeviceSound {
    std::vector<uint8_t> bytes;
    uint32_t count = 0;
  };
  std::vector<DeviceSound> device_sounds;
  std::vector<uintptr_t> cached_played;

  // ---- How it answers ----
  int32_t open_result = 1;
  int32_t play_sound_result = 1;
  int32_t cache_result = -1;
  // Bytes copied of each buffer handed over (0: none kept).
  size_t buffer_bytes = 0;
  // Runs inside SI_PlayStreamSoundBuffer (after the copy).
  std::function<void(ZQ_Object*, const void*)> on_buffer;

  int Count(const std::string& name) const {
    int n = 0;
    for (const std::string& c : calls) n += c == name;
    return n;
  }

 private:
  template <typename T>
  friend void InstallSoundTable(RecordingHost* host);
  static SoundHostDouble*& instance() {
    static SoundHostDouble* current = nullptr;
    return current;
  }
  static SoundHostDouble& Me() { return *instance(); }

  static int32_t CacheSound(ZQ_Object*, const void*, uint32_t) {
    Me().calls.push_back("CacheSound");
    return Me().cache_result;
  }
  static void* CreateDecompressor(ZQ_Object*, const void* format, uint32_t codec) {
    void* d = CreateSoundDecompressor(static_cast<const SoundFormat*>(format), codec);
    if (d) ++Me().decompressors_made;
    return d;
  }
  static int32_t CloseDevice(ZQ_Object*) {
    Me().calls.push_back("CloseStreamSoundDevice");
    return 1;
  }
  static int32_t Decompress(ZQ_Object*, void* decoder, const void* out, uint32_t frames) {
    ++Me().decompress_calls;
    return DecompressSoundFrames(static_cast<SoundDecompressor*>(decoder), const_cast<void*>(out),
                                 frames);
  }
  static void DestroyDecompressor(ZQ_Object*, void* decoder) {
    if (decoder) ++Me().decompressors_destroyed;
    DestroySoundDecompressor(static_cast<SoundDecompressor*>(decoder));
  }
  static int32_t OpenDevice(ZQ_Object*) {
    Me().calls.push_back("OpenStreamSoundDevice");
    return Me().open_result;
  }
  static int32_t PlaySound(ZQ_Object*, const void* bytes, uint32_t size, uint32_t count) {
    Me().calls.push_back("PlaySound");
    DeviceSound s;
    s.bytes.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
    s.count = count;
    Me().device_sounds.push_back(s);
    return Me().play_sound_result;
  }
  static int32_t PlayCachedSound(ZQ_Object*, uintptr_t sound, uint32_t) {
    Me().calls.push_back("PlayCachedSound");
    Me().cached_played.push_back(sound);
    return 1;
  }
  static int32_t PlayBuffer(ZQ_Object* handle, void* buffer) {
    SoundHostDouble& me = Me();
    me.handed.push_back(buffer);
    const auto* b = static_cast<const uint8_t*>(buffer);
    me.data.emplace_back(b, b + me.buffer_bytes);
    if (me.on_buffer) me.on_buffer(handle, buffer);
    return 1;
  }
  static void ResetDecompressor(ZQ_Object*, void* decoder, void* input) {
    ResetSoundDecompressor(static_cast<SoundDecompressor*>(decoder),
                           static_cast<const SoundInput*>(input));
  }
  static void StopSound(ZQ_Object*) { Me().calls.push_back("StopSound"); }
  static int32_t PauseSound(ZQ_Object*) {
    Me().calls.push_back("PauseSound");
    return 0;
  }
  static int32_t ResumeSound(ZQ_Object*) {
    Me().calls.push_back("ResumeSound");
    return 0;
  }
};

#endif  // TESTS_MEDIA_SOUND_HOST_DOUBLE_H_
