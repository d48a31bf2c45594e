#include "tests/support/paced_sound_device.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/run_queue_wait.h"

namespace dv {

double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

bool PacedDevice::Open(const TempDeviceRoot& root) {
  if (!root.MakeFifo("/dev/dsp") || !root.WriteFile("/dev/mixer", std::string())) return false;
  fd_ = open(root.Path("/dev/dsp").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return false;
  buffer_bytes_ = fcntl(fd_, F_GETPIPE_SZ);
  thread_ = std::thread([this] { Run(); });
  return true;
}

void PacedDevice::Stop() {
  if (thread_.joinable()) {
    stop_ = true;
    thread_.join();
  }
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool PacedDevice::WaitQuiet(double quiet_ms, double timeout_ms) const {
  const double end = NowMs() + timeout_ms;
  while (NowMs() < end) {
    if (idle_ms() >= quiet_ms) return true;
    usleep(20000);
  }
  return false;
}

void PacedDevice::Watch(const ChildProgram* player) {
  player_ = player->pid();
  log_ = player;
}

double PacedDevice::PlayerWaitMs() const {
  return started_ ? RunQueueWaitMs(player_.load()) - player_wait0_.load() : 0;
}

double PacedDevice::SpanWaitMs() const {
  return started_ ? PlayerWaitMs() + wait_ms_.load() - own_wait0_.load() : 0;
}

// What the device may take in each tick of 5 ms is what played meanwhile,
// and an empty FIFO (an underrun) plays silence without saving up for later.
void PacedDevice::Run() {
  std::vector<uint8_t> buffer(static_cast<size_t>(bytes_per_second_ / 10 + 4));
  double budget = 0;
  double last = NowMs();
  last_data_ms_ = last;
  timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  while (!stop_) {
    next.tv_nsec += 5000000;
    if (next.tv_nsec >= 1000000000) {
      next.tv_nsec -= 1000000000;
      ++next.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    wait_ms_ = ThisThreadRunQueueWaitMs();
    const double now = NowMs();
    // The device's own buffer plays on; what it could not get from the
    // FIFO is not taken later (at most 20 ms are kept). A thread held off
    // a processor longer than that keeps the FIFO from playing on time: what
    // it drops of its due while the FIFO still holds data, the stand-in
    // plays late (a real device never does).
    const double earned = budget + (now - last) * bytes_per_second_ / 1000.0;
    budget = std::min(earned, bytes_per_second_ * 0.02);
    const double dropped_ms = (earned - budget) * 1000.0 / bytes_per_second_;
    last = now;
    size_t want = static_cast<size_t>(budget) & ~static_cast<size_t>(3);
    while (want > 0) {
      const ssize_t n = read(fd_, buffer.data(), std::min(want, buffer.size()));
      if (n <= 0) break;
      if (!started_ && log_.load()) {
        player_wait0_ = RunQueueWaitMs(player_.load());
        own_wait0_ = ThisThreadRunQueueWaitMs();
        log_at_start_ = log_.load()->Err().size();
        started_ = true;
      }
      const long sounding_before = sounding_frames_.load();
      Count(buffer.data(), static_cast<size_t>(n));
      budget -= static_cast<double>(n);
      want -= std::min(want, static_cast<size_t>(n));
      const double taken = NowMs();
      last_data_ms_ = taken;
      // Data still came after the drop: the FIFO held it, so it played late.
      if (dropped_ms > 0 && want == 0) {
        lag_ms_ += dropped_ms;
        played_late_ms_ = lag_ms_;
      }
      NoteTake(taken, sounding_frames_.load() != sounding_before);
    }
  }
}

void PacedDevice::NoteTake(double now, bool sounding) {
  // The reading thread's wait, and the watched player's.
  const pid_t player = player_.load();
  const double wait = wait_ms_.load() + (player > 0 ? RunQueueWaitMs(player) : 0);
  if (first_sound_wall_ms_.load() > 0 && last_take_ms_ > 0) {
    const double raw = now - last_take_ms_;
    open_raw_gap_ms_ = std::max(open_raw_gap_ms_, raw);
    open_gap_ms_ = std::max(open_gap_ms_, raw - (wait - last_take_wait_ms_));
  }
  last_take_ms_ = now;
  last_take_wait_ms_ = wait;
  const double own = wait_ms_.load();
  // Over the reads that took the FIFO's last contents (however long a
  // lagging device took to play them).
  const long taken = bytes_.load();
  recent_takes_.push_back({now, own, lag_ms_, taken});
  while (recent_takes_.size() > 1 && taken - recent_takes_[1].bytes >= buffer_bytes_) recent_takes_.pop_front();
  if (!sounding) return;
  // The wait, or what it made the device play late beyond it (a hold of
  // the host, a late timer), whichever is more.
  end_wait_ms_ = std::max(own - recent_takes_.front().wait, lag_ms_ - recent_takes_.front().lag);
  // A gap counts once sound came after it: the silence after the last
  // sound is not one.
  if (first_sound_wall_ms_.load() == 0) first_sound_wall_ms_ = WallClockMs();
  last_sound_wall_ms_ = WallClockMs();
  longest_gap_ms_ = std::max(longest_gap_ms_.load(), open_gap_ms_);
  longest_raw_gap_ms_ = std::max(longest_raw_gap_ms_.load(), open_raw_gap_ms_);
  open_gap_ms_ = open_raw_gap_ms_ = 0;
}

void PacedDevice::Count(const uint8_t* data, size_t n) {
  bytes_ += static_cast<long>(n);
  for (size_t i = 0; i < n; ++i) {
    frame_[frame_bytes_++] = data[i];
    if (frame_bytes_ < 4) continue;
    frame_bytes_ = 0;
    const int left = static_cast<int16_t>(frame_[0] | frame_[1] << 8);
    const int right = static_cast<int16_t>(frame_[2] | frame_[3] << 8);
    if (keep_samples_) left_samples_.push_back(static_cast<int16_t>(left));
    if (left != 0 || right != 0) ++sounding_frames_;
    block_peak_ = std::max(block_peak_, std::abs(left));
    if (++block_frames_ == kBlockFrames) {
      if (block_peak_ >= kHeardThreshold) ++heard_blocks_;
      block_frames_ = 0;
      block_peak_ = 0;
    }
  }
}

}  // namespace dv
