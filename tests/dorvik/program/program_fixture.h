// The player program and its stand-in main loop as children on a private
// device root (with /var/run, /tmp, the frame-buffer file and the touch
// FIFO), and fake tools first on PATH.
#ifndef TESTS_DORVIK_PROGRAM_PROGRAM_FIXTURE_H_
#define TESTS_DORVIK_PROGRAM_PROGRAM_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/fake_tools.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_device_root.h"

// The texts of the program's trace lines ("... TRACE: <text>") in its
// standard error, in order.
std::vector<std::string> ProgramTraces(const std::string& err);

// The log's lines that hold the text, leaving out the replay of the error
// lines at the end ("err[N]: ...").
size_t LinesWith(const std::string& log, const std::string& text);

// The pixels of a frame-buffer file (320 x 240 RGB565); empty while it is
// shorter than a screen.
std::vector<uint16_t> RawScreen(const std::string& path);

// Lays out what the player needs on a device root: /var/run, /tmp, the
// frame-buffer file, the touch FIFO and the memory figures. False when a
// part could not be made.
bool LayOutPlayerRoot(const TempDeviceRoot& root);

// A player program on a device root of its own (a folder of the test's
// root), so that runs play side by side and each keeps its own files.
class RootedPlayer {
 public:
  RootedPlayer(const TempDeviceRoot& root, const std::string& name);

  // The path of a device path under this player's root.
  std::string Path(const std::string& device_path) const { return base_ + device_path; }
  // Lays out the root and plays the movie (-i) with every log line, the
  // heap destruction bypass off, and the extra words after them.
  bool Start(const std::string& movie, const std::vector<std::string>& extra = {});
  // Waits for the text, then ends the player; its standard error.
  std::string EndAfter(const std::string& text);
  // Waits until the standard error holds text after the first mark;
  // false when it did not within 60 s.
  bool WaitAfter(const std::string& mark, const std::string& text);
  ChildProgram& child() { return child_; }

 private:
  std::string base_;
  ChildProgram child_;
};

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest();
  void SetUp() override;

  // Runs dorvikvorlaplayer with the words; its exit status, its outputs in
  // out_ and err_.
  int RunPlayer(const std::vector<std::string>& words, const std::vector<std::string>& env = {},
                const std::string& cwd = std::string());

  // Starts the stand-in main loop under the program's name (a link named
  // dorvikvorlaplayer, so that /proc names it as the player) and waits until
  // its handlers are in place. False when it did not get there.
  bool StartInstance(ChildProgram* child, const std::vector<std::string>& words = {},
                     const std::vector<std::string>& env = {});

  // Starts the player with the words (the heap destruction bypass off, so
  // that its engines' persistent data is saved at the end), ends it with
  // SIGTERM once its standard error shows the text (false when it did not
  // within 30 s): tests wait for a point in the run, never a length of
  // time, which a loaded machine or a sanitizer build stretches.
  bool PlayUntil(ChildProgram* child, const std::vector<std::string>& words, const std::string& text);
  // The same, once the standard error shows every one of the texts.
  bool PlayUntilAll(ChildProgram* child, const std::vector<std::string>& words,
                    const std::vector<std::string>& texts);
  // The same, once the frame-buffer file (320 x 240 RGB565 pixels) holds
  // what `shown` accepts (false when it did not within 30 s).
  bool PlayUntilScreen(ChildProgram* child, const std::vector<std::string>& words,
                       const std::function<bool(const std::vector<uint16_t>&)>& shown);
  // Waits until the frame-buffer file holds what `shown` accepts; false
  // when it did not within 30 s.
  bool WaitForScreen(const std::function<bool(const std::vector<uint16_t>&)>& shown) const;

  // What the frame-buffer file shows, through fb2png (its picture left as
  // png_name in the root): 320 x 240 RGB565 pixels; false when fb2png or
  // the picture failed.
  ::testing::AssertionResult ReadScreen(const std::string& png_name,
                                        std::vector<uint16_t>* pixels) const;

  // The pid file's content, empty when there is none.
  std::string PidFile() const;
  // A process id that names no process (a child that has ended).
  static int EndedPid();

  TempDeviceRoot root_;
  FakeTools tools_;
  std::string out_, err_;
};

#endif  // TESTS_DORVIK_PROGRAM_PROGRAM_FIXTURE_H_
