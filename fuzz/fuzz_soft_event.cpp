// The soft-event file's text as the player reads it when signalled: the
// element parser, the destinations, and the QDDebug commands (whose output
// files stay under the run's device root). The log mask the commands may
// change is put back afterwards.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dorvik/instance/client_object.h"
#include "dorvik/process/dorvik_debug.h"
#include "fuzz/fuzz_host.h"
#include "tests/support/temp_device_root.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TempDeviceRoot root_folder;  // removed at exit
  TempDeviceRoot* root = &root_folder;
  if (!root->ok()) return 0;
  DorvikDebug::SetDisplayMask(0);
  const std::string text = fuzzhost::Text(data, size);
  ClientObject::ProcessSoftEvents(text.c_str());
  DorvikDebug::SetDisplayMask(0);
  return 0;
}
