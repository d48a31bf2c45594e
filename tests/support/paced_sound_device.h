// A sound device that takes its data in real time: /dev/dsp of a device
// root as a FIFO that a thread of the test reads at the device's byte rate
// (44.1 kHz, two channels of 16 bits: 176,400 bytes a second), as the
// device plays. What the player has not written when the device wants it is
// not made up later. The thread counts the frames that arrive, the frames
// that carry sound and the 10 ms blocks in which the sound is heard.
#ifndef TESTS_SUPPORT_PACED_SOUND_DEVICE_H_
#define TESTS_SUPPORT_PACED_SOUND_DEVICE_H_

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <thread>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_device_root.h"

namespace dv {

// The monotonic clock in milliseconds.
double NowMs();

class PacedDevice {
 public:
  static constexpr int kRate = 44100;
  static constexpr int kBytesPerSecond = kRate * 4;
  // Blocks of 10 ms: a block whose loudest left sample reaches the
  // threshold is heard.
  static constexpr int kBlockFrames = kRate / 100;
  static constexpr int kHeardThreshold = 1000;

  PacedDevice() = default;
  ~PacedDevice() { Stop(); }
  PacedDevice(const PacedDevice&) = delete;
  PacedDevice& operator=(const PacedDevice&) = delete;

  // The format the player set the device to, as bytes a second (44.1 kHz
  // stereo of 16 bits unless told): a device plays what it was set to in
  // real time, and an ioctl on a FIFO cannot set it. Asked before Open.
  void SetBytesPerSecond(int bytes) { bytes_per_second_ = bytes; }
  // Keeps every frame's left sample that arrives (both channels are one
  // for a mono sound), for a test that looks at levels; asked before Open.
  void KeepSamples() { keep_samples_ = true; }
  // Makes /dev/dsp (and an empty /dev/mixer) on the root and starts
  // reading; the read end is open before the player opens the device.
  bool Open(const TempDeviceRoot& root);
  void Stop();

  long frames() const { return bytes_.load() / 4; }
  // The kept left samples, in order of arrival; read once stopped.
  const std::vector<int16_t>& left_samples() const { return left_samples_; }
  long heard_frames() const { return heard_blocks_.load() * kBlockFrames; }
  // Frames with a sample other than zero in either channel.
  long sounding_frames() const { return sounding_frames_.load(); }
  // Milliseconds since the device last got data (since its start when never).
  double idle_ms() const { return NowMs() - last_data_ms_.load(); }
  // Waits until the device has had nothing for quiet_ms (the player stopped
  // writing to it); false when it still gets data after timeout_ms.
  bool WaitQuiet(double quiet_ms, double timeout_ms) const;
  // What the FIFO holds between the player and the device (bytes): written,
  // not yet played.
  long buffer_bytes() const { return buffer_bytes_; }
  // The longest time between two reads that took data, from the first
  // read that took sound to the last one (ms), less what the reading
  // thread and the watched player waited for a processor meanwhile: how
  // long the device went without data while a sound played. And the same
  // without the waits.
  double longest_gap_ms() const { return longest_gap_ms_.load(); }
  double longest_raw_gap_ms() const { return longest_raw_gap_ms_.load(); }
  // The wall clock (CLOCK_REALTIME, as a movie's Date) at the first and the
  // last read that took sound; 0 before.
  double first_sound_wall_ms() const { return first_sound_wall_ms_.load(); }
  double last_sound_wall_ms() const { return last_sound_wall_ms_.load(); }
  // What the FIFO holds, as time at the device's rate (ms).
  double buffer_ms() const { return buffer_bytes_ * 1000.0 / bytes_per_second_; }
  // The time the reading thread has waited for a processor so far (ms): the
  // device plays that much late on a busy machine.
  double run_queue_wait_ms() const { return wait_ms_.load(); }
  // How much of the device's time the stand-in has dropped so far while
  // the FIFO held data (ms): its reading thread was kept from a processor,
  // or the processor held, past the 20 ms it makes up, so it played that
  // much late (a real device never does).
  double played_late_ms() const { return played_late_ms_.load(); }
  // What the reading thread waited for a processor while it took the
  // FIFO's contents before the last read that took sound, or what it
  // dropped of the device's time meanwhile while the FIFO held data, if
  // more (ms): how
  // much later than a player could foresee from what the FIFO held that
  // sound was heard. Read once stopped.
  double end_wait_ms() const { return end_wait_ms_; }

  // The player that writes to the device: its processor wait, and its log,
  // are counted from the device's first data on.
  void Watch(const ChildProgram* player);
  // What the player waited for a processor since the first data came (0
  // before).
  double PlayerWaitMs() const;
  // That, and what the reading thread waited meanwhile: a busy machine
  // costs the sound that much.
  double SpanWaitMs() const;
  // The length of the player's log when the first data came.
  size_t log_at_start() const { return log_at_start_.load(); }

 private:
  void Run();
  // Frames may come split over reads: the bytes of a partial frame wait.
  void Count(const uint8_t* data, size_t n);
  // A read took data at `now` (sound among it, or not).
  void NoteTake(double now, bool sounding);

  int fd_ = -1;
  int bytes_per_second_ = kBytesPerSecond;
  long buffer_bytes_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<long> bytes_{0};
  std::atomic<long> heard_blocks_{0};
  std::atomic<long> sounding_frames_{0};
  std::atomic<double> last_data_ms_{0};
  std::atomic<double> wait_ms_{0};
  std::atomic<double> longest_gap_ms_{0};
  std::atomic<double> longest_raw_gap_ms_{0};
  std::atomic<double> first_sound_wall_ms_{0};
  std::atomic<double> last_sound_wall_ms_{0};
  // The last read that took data (and the thread's wait then), and a gap
  // still open: measured once sound came, kept once more sound follows.
  double last_take_ms_ = 0;
  double last_take_wait_ms_ = 0;
  double open_gap_ms_ = 0;
  double open_raw_gap_ms_ = 0;
  std::atomic<const ChildProgram*> log_{nullptr};
  std::atomic<pid_t> player_{0};
  std::atomic<bool> started_{false};
  std::atomic<size_t> log_at_start_{0};
  std::atomic<double> player_wait0_{0};
  std::atomic<double> own_wait0_{0};
  // The reads that took the FIFO's last contents: when, the reading
  // thread's wait then, how late the device played by then, and the bytes
  // taken so far.
  struct Take {
    double at;
    double wait;
    double lag;
    long bytes;
  };
  std::deque<Take> recent_takes_;
  double lag_ms_ = 0;
  std::atomic<double> played_late_ms_{0};
  double end_wait_ms_ = 0;
  bool keep_samples_ = false;
  std::vector<int16_t> left_samples_;
  uint8_t frame_[4] = {};
  int frame_bytes_ = 0;
  int block_frames_ = 0;
  int block_peak_ = 0;
};

}  // namespace dv

#endif  // TESTS_SUPPORT_PACED_SOUND_DEVICE_H_
