// The pieces of a path race for tests: a folder outside the device root,
// and a thread that swaps a folder of the root with a link, atomically and
// over and over, while the code under test opens paths through it.
#ifndef TESTS_SUPPORT_FOLDER_SWAP_H_
#define TESTS_SUPPORT_FOLDER_SWAP_H_

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace pathrace {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes; path() is empty when it could not be made.
class OutsideFolder {
 public:
  OutsideFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dv_outside_XXXXXX").string();
    if (mkdtemp(&pattern[0])) path_ = pattern;
  }
  ~OutsideFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  OutsideFolder(const OutsideFolder&) = delete;
  OutsideFolder& operator=(const OutsideFolder&) = delete;
  const std::string& path() const { return path_; }
  // How many names the folder holds.
  size_t Entries() const {
    size_t n = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(path_, error), end; !error && it != end; it.increment(error)) ++n;
    return n;
  }

 private:
  std::string path_;
};

// Exchanges the two names (renameat2 with RENAME_EXCHANGE: a folder and a
// link trade places in one step) in bursts until stopped. Between bursts it
// rests, with every name back in place, for twice as long as the burst took:
// on a machine with one free processor a swapper that never rests can leave
// the code under test no moment with the folder in place, and the test could
// not tell a refusal of every path from the race refusing its share.
class FolderSwapper {
 public:
  // Exchanges a burst: an even count, so that a rest finds both names as
  // they were.
  static constexpr int kBurst = 64;
  FolderSwapper(std::string a, std::string b) : a_(std::move(a)), b_(std::move(b)) {
    thread_ = std::thread([this] {
      while (!stop_.load(std::memory_order_relaxed)) {
        const auto started = std::chrono::steady_clock::now();
        for (int i = 0; i < kBurst && !stop_.load(std::memory_order_relaxed);)
          if (renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0) {
            ++swaps_;
            ++i;
          }
        std::this_thread::sleep_for(2 * (std::chrono::steady_clock::now() - started));
      }
    });
  }
  ~FolderSwapper() { Stop(); }
  FolderSwapper(const FolderSwapper&) = delete;
  FolderSwapper& operator=(const FolderSwapper&) = delete;
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  long swaps() const { return swaps_; }

 private:
  std::string a_, b_;
  std::atomic<bool> stop_{false};
  std::atomic<long> swaps_{0};
  std::thread thread_;
};

}  // namespace pathrace

#endif  // TESTS_SUPPORT_FOLDER_SWAP_H_
