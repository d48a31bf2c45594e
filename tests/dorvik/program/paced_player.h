// A player program on a device root of its own whose /dev/dsp is a paced
// sound device (tests/support/paced_sound_device.h): the movie plays from
// /usr/widgets/m.swf with errors, warnings, information and traces logged.
#ifndef TESTS_DORVIK_PROGRAM_PACED_PLAYER_H_
#define TESTS_DORVIK_PROGRAM_PACED_PLAYER_H_

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/paced_sound_device.h"
#include "tests/support/run_queue_wait.h"
#include "tests/support/swf_builder.h"

struct PacedPlayer {
  std::unique_ptr<TempDeviceRoot> root = std::make_unique<TempDeviceRoot>();
  dv::PacedDevice device;
  ChildProgram child;

  bool Start(const swftest::Bytes& movie, const std::vector<std::string>& options = {}) {
    if (!LayOutPlayerRoot(*root) || !root->WriteFile("/usr/widgets/m.swf", movie.data(), movie.size()) ||
        !device.Open(*root))
      return false;
    // Errors, warnings, information and traces: a discarded buffer is
    // information.
    std::vector<std::string> argv = {dv::PlayerProgram(), "-l", "39"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-i", "/usr/widgets/m.swf"});
    return child.Start(argv, {"DORVIK_ROOT=" + root->root()});
  }
  // What the player and the device have waited for a processor so far.
  double Waited() const { return dv::RunQueueWaitMs(child.pid()) + device.run_queue_wait_ms(); }
  // Once the device has gone quiet (the player has nothing more to write),
  // ends the player; its log.
  std::string End() {
    device.WaitQuiet(700, 15000);
    child.Signal(SIGTERM);
    child.Wait(20000);
    device.Stop();
    return child.Err();
  }
};

#endif  // TESTS_DORVIK_PROGRAM_PACED_PLAYER_H_
