// The port's configuration file: the input is written once per run over the
// same file of a private device root and read by the real option reader, as
// at start-up when -G names it; the process-wide state the options reach is
// put back afterwards.
#include <cstddef>
#include <cstdint>

#include "dorvik/process/backtick.h"
#include "dorvik/instance/client_settings.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/process/host_options.h"
#include "dorvik/process/memory_object.h"
#include "dorvik/process/option_reader.h"
#include "dorvik/process/options.h"
#include "dorvik/process/si_time.h"
#include "tests/support/temp_device_root.h"

namespace {

constexpr const char* kConfig = "/psp/fuzz.cfg";

TempDeviceRoot* Root() {
  static TempDeviceRoot root;
  return &root;
}

// What the options reach beyond the settings, back as a process starts.
void ResetProcessOptions() {
  DorvikDebug::SetDisplayMask(0);
  DorvikDebug::SetMaxTraceLength(DorvikDebug::kDefaultTraceLength);
  DorvikDebug::SetTimePrefixAddition(0);
  SetBacktickDebug(0);
  SetBacktickLongTimeout(kBacktickDefaultLongTimeout);
  SetBacktickLongTimeoutAction(kBacktickContinue);
  SetDebugTimerOffset(0);
  g_maxSecondsRuntime = 86400;
  MemoryObject::SetReportFlags(0);
  DorvikMem::SetMallocTrace(false);
  ClientSettings::GlobalCleanup();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TempDeviceRoot* root = Root();
  if (!root->ok() || !root->WriteFile(kConfig, data, size)) return 0;
  ResetProcessOptions();
  {
    ClientSettings settings;
    HostOptions host;
    char program[] = "dorvikvorlaplayer";
    char* argv[] = {program, nullptr};
    CommandLinePreScan pre;
    PreScanCommandLine(1, argv, &pre);
    pre.configPath = kConfig;
    pre.configGiven = true;
    int status = 0;
    ReadOptions(pre, 1, argv, &settings, &host, &status);
  }
  ResetProcessOptions();
  return 0;
}
