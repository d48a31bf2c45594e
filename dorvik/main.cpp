// Entry point of the player program. Start-up runs in a fixed order: the
// banner, the options (configuration file, then command line), the settings
// checks, the single-instance pid file, the signal handlers and the global
// services; then one run mode (media playback, a master with its slave, or
// one movie) and the shutdown, in a fixed order too. Once the services are
// up the shutdown runs in full, whatever the run mode did, so the pid file
// and the devices are always given back.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "dorvik/instance/client_object.h"
#include "dorvik/instance/client_settings.h"
#include "dorvik/device/mouse_wheel_object.h"
#include "dorvik/device/sensor_object.h"
#include "dorvik/device/sound_object.h"
#include "dorvik/device/zorbeq_object.h"
#include "dorvik/files/device_root.h"
#include "dorvik/process/bound_settings.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/process/host_options.h"
#include "dorvik/files/inotify_object.h"
#include "dorvik/net/download_shares.h"
#include "dorvik/net/http_cache_object.h"
#include "dorvik/net/http_curl_object.h"
#include "dorvik/net/transfer_budget.h"
#include "dorvik/process/option_reader.h"
#include "dorvik/process/options.h"
#include "dorvik/files/persistent_data_object.h"
#include "dorvik/system_interface/port_services.h"
#include "dorvik/process/process_services.h"
#include "dorvik/process/run_time_report.h"
#include "dorvik/files/shared_memory_object.h"
#include "dorvik/process/signals.h"
#include "dorvik/process/single_instance.h"
#include "dorvik/process/startup.h"
#include "dorvik/process/version.h"

namespace {

constexpr const char* kSigpwrPidFile = "/proc/dorvik/sigpwr-pid";
// When this port's sources were last released (seconds since the epoch).
constexpr time_t kBuildTime = 1796860800;
enum {
  kMaxRestartArgs = 254,
  kMaxRestartEnv = 255,
  kMaxPathCandidate = 1024,
  kMediaRestartPolls = 10,
};

// A size option in kilobytes as bytes, held at what 32 bits count.
uint32_t KilobytesToBytes(unsigned long k) {
  const unsigned long long bytes = static_cast<unsigned long long>(k) * 1024ULL;
  return bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
}

void PrintBanner() {
  printf("Vorla Lite 3.1.7 (Version 9,1,122,0) for the Dorvik appliance; port version %d build "
         "%d-%s%d [C++17, %s]\n",
         kDorvikVersion, kDorvikBuild, kDorvikBuildTag, kDorvikBuildNumber,
         sizeof(void*) == 8 ? "64-bit" : "32-bit");
  printf("Copyright (c) the Dorvik appliance makers. All rights reserved.\n");
  printf("Built for: talvenmor; Features: ARM-optimizations");
  // The constant is the builder's clock: shown as the builder saw it.
  time_t shifted = kBuildTime - 28800;
  struct tm local;
  if (localtime_r(&kBuildTime, &local)) {
    if (local.tm_isdst > 0) shifted += 3600;
    shifted -= local.tm_gmtoff;
  }
  char text[128] = "";
  if (localtime_r(&shifted, &local)) strftime(text, sizeof text, "Build time: %a %d%b%Y %H%M\n", &local);
  if (text[0]) printf("\n%s", text);
  fflush(stdout);
}

// Media playback through the media daemon: plays the resource until the
// daemon link goes down or the program is asked to end, restarting the
// daemon's playback when it goes away. Always -1 (the player never played).
int RunMediaPlayback(const char* resource) {
  DorvikDebug::Print("Starting playback of %s\n", resource);
  DorvikDebug::Print("Play(%s) returned %d\n", resource, ZorbeqObject::Play(resource, nullptr));
  bool first = true;
  int last_state = 0;
  while (ZorbeqObject::IsActive() && !ClientObject::process().QuitRequested()) {
    if (first) DorvikDebug::Print("IsActive() returned %d\n", 1);
    first = false;
    const int state = ClientObject::GetZorbeqState();
    if (state != last_state) {
      DorvikDebug::Print("GetZorbeqState() returned %d\n", state);
      last_state = state;
      if (state == -1) {
        DorvikDebug::Print("Waiting to restart\n");
        ZorbeqObject::Pump();
        if (!ClientObject::process().QuitRequested()) {
          sleep(2);
          DorvikDebug::Print("Play(%s) returned %d\n", resource,
                             ZorbeqObject::Play(resource, nullptr));
          for (int i = 0; i < kMediaRestartPolls && !ClientObject::process().QuitRequested(); ++i) {
            ZorbeqObject::Pump();
            usleep(100000);
          }
        }
      }
    }
    ZorbeqObject::Pump();
    usleep(10000);
    ProcessPendingSignals(nullptr);
  }
  return -1;
}

// A master movie with the slave movie in its ring, or one movie. The run's
// return code.
int RunInstances(ClientSettings* settings, HostOptions* host) {
  long played = 0;
  if (host->masterPath) {
    ClientSettings* master_settings = new ClientSettings(*settings);
    master_settings->master = true;
    master_settings->SetFileName(host->masterPath);
    HostOptions::SetText(&host->masterPath, nullptr);
    ClientObject* master = new ClientObject(master_settings);
    if (master->OpenSWFFile(nullptr) < 0) {
      DorvikDebug::PrintLevel(kDebugError,
                              "main: OpenSWFFile() failed for master instance (FATAL)\n");
      delete master;
      return -1;
    }
    master->SetVariables();
    if (!master->StartSlave(settings->fileName, "")) {
      DorvikDebug::PrintLevel(kDebugWarning,
                              "main: OpenSWFFile() failed for slave instance (non-fatal)\n");
    } else {
      master->DoScreenMode("ring");
    }
    played = ClientObject::MainLoop();
  } else {
    // The instance owns its settings: it gets a copy, main keeps its own.
    ClientSettings* own = new ClientSettings(*settings);
    own->master = true;
    ClientObject* client = new ClientObject(own);
    if (!client) {
      DorvikDebug::PrintLevel(kDebugError, "main: failed to instantiate client\n");
      return -1;
    }
    if (client->OpenSWFFile(nullptr) < 0) {
      DorvikDebug::Print("main: OpenSWFFile() failed (FATAL)\n");
      delete client;
      return -1;
    }
    client->SetVariables();
    played = ClientObject::MainLoop();
  }
  DorvikDebug::Print("main() - ClientObject::MainLoop() returned %ld\n", played);
  return played < 0 ? -1 : 0;
}

extern "C" int __llvm_profile_write_file(void) __attribute__((weak));

// The program to execute for a restart: argv[0], found through PATH when it
// names no folder. False when it was not found (or its name does not fit):
// a bare name is never taken from the current folder.
bool ResolveProgram(const char* word, char* out, size_t size) {
  if (strchr(word, '/')) {
    const int n = snprintf(out, size, "%s", word);
    return n > 0 && static_cast<size_t>(n) < size;
  }
  const char* path = getenv("PATH");
  DorvikDebug::Print("dorvikvorlaplayer main() - resolving path for %s, PATH=%s\n", word,
                     path ? path : "");
  if (!path) {
    DorvikDebug::PrintLevel(kDebugError, "Error: no PATH defined!\n");
    return false;
  }
  const size_t word_length = strlen(word);
  for (const char* p = path; *p;) {
    const char* end = strchr(p, ':');
    const size_t length = end ? static_cast<size_t>(end - p) : strlen(p);
    if (length > 0) {
      if (length + word_length + 2 > kMaxPathCandidate) {
        DorvikDebug::PrintLevel(kDebugWarning,
                                "dorvikvorlaplayer main() - path element too long: %.*s\n",
                                static_cast<int>(length), p);
      } else {
        char candidate[kMaxPathCandidate];
        snprintf(candidate, sizeof candidate, "%.*s%s%s", static_cast<int>(length), p,
                 p[length - 1] == '/' ? "" : "/", word);
        if (access(candidate, X_OK) == 0) {
          DorvikDebug::Print("dorvikvorlaplayer main() - resolved path to %s\n", candidate);
          const int n = snprintf(out, size, "%s", candidate);
          return n > 0 && static_cast<size_t>(n) < size;
        }
      }
    }
    if (!end) break;
    p = end + 1;
  }
  DorvikDebug::PrintLevel(kDebugError, "Dorvikvorlaplayer main() - unable to resolve path for %s\n",
                          word);
  return false;
}

// Executes the program afresh with the same words and "-dforcedRestart=1"
// (once, however often it restarted). Returns only when that failed.
void ForcedRestart(int argc, char** argv, char** envp) {
  static char restart_word[] = "-dforcedRestart=1";
  char* args[kMaxRestartArgs + 2];
  int count = 0;
  for (int i = 0; i < argc && count < kMaxRestartArgs; ++i)
    if (strncmp(argv[i], "-dforcedRestart", 15) != 0) args[count++] = argv[i];
  args[count++] = restart_word;
  args[count] = nullptr;

  char* env[kMaxRestartEnv + 1];
  int env_count = 0;
  for (char** e = envp; e && *e && env_count < kMaxRestartEnv; ++e) {
    char* entry = *e;
    if (strstr(entry, "PATH=")) {
      DorvikDebug::Print("(duplicating %s)\n", entry);
      char* copy = strdup(entry);
      if (copy) entry = copy;
    }
    env[env_count++] = entry;
  }
  env[env_count] = nullptr;

  DorvikDebug::Print("dorvikvorlaplayer main() - forced restart of %s with %d args:\n", argv[0],
                     count);
  for (int i = 0; i < count; ++i) {
    DorvikDebug::Print(" arg[%d] = \"%s\"%s%s\n", i, args[i], i < env_count ? "\t\tenv[]: " : "",
                       i < env_count ? env[i] : "");
  }
  for (int i = count; i < env_count; ++i) DorvikDebug::Print("\t\tenv[%d]: %s\n", i, env[i]);

  char program[kMaxPathCandidate];
  if (!ResolveProgram(args[0], program, sizeof program)) {
    DorvikDebug::PrintLevel(kDebugError,
                            "dorvikvorlaplayer main() - restart attempt failed: %s not found\n", args[0]);
    return;
  }
  // A coverage build's counts are written at exit, which a successful
  // execve never reaches: write them now (the symbol is absent otherwise).
  if (__llvm_profile_write_file) __llvm_profile_write_file();
  execve(program, args, env);
  const int err = errno;
  DorvikDebug::PrintLevel(kDebugError,
                          "dorvikvorlaplayer main() - restart attempt failed: %s (errno=%d)\n",
                          strerror(err), err);
}

}  // namespace

int main(int argc, char** argv, char** envp) {
  PrintBanner();
  // Every engine call from here on takes the port's log, clock and options.
  DorvikPortInterface::Install();
  CommandLinePreScan pre;
  PreScanCommandLine(argc, argv, &pre);
  DorvikMem::GlobalInit(static_cast<size_t>(pre.heapMegabytes) * 1048576u, 0);
  ClientSettings* settings = new ClientSettings;
  HostOptions* host = new HostOptions;
  int status = 1;
  int pid_file = -1;
  bool restart = false;
  // The instances read the option values main keeps.
  ClientObject::SetHostOptions(host);
  switch (ReadOptions(pre, argc, argv, settings, host, &status)) {
    case OptionsOutcome::kExit:
      break;
    case OptionsOutcome::kSignalRunning:
      status = SignalRunningInstance(host->signalToSend) < 0 ? 255 : 0;
      break;
    case OptionsOutcome::kRun: {
      if (!CheckStartupSettings(argv[0], settings, &status)) break;
      SetRunStartTime(time(nullptr));
      if (!ExclusivePid(&pid_file, host->ignoreRunningInstance)) {
        status = 255;
        break;
      }
      settings->Dump();
      if (host->timingStatsFile) ClientObject::SetTimingOutputFile(host->timingStatsFile);
      if (host->timingRunLength > 0) ClientObject::SetCollectionRunLength(host->timingRunLength);
      AppendScriptsToPath();
      LogHttpProxy();
      const bool power_signal = host->registerSigpwr != 0;
      InstallSignalHandlers(power_signal);
      if (power_signal) SensorObject::SetIntValueInFile(kSigpwrPidFile, static_cast<int>(getpid()));

      if (host->zorbeqLog) {
        if (ZorbeqObject::SetLogFile(host->zorbeqLog) == 0)
          DorvikDebug::Print("Logging all media player activity to %s\n", host->zorbeqLog);
        else
          DorvikDebug::Print("zorbeqlog %s failed\n", host->zorbeqLog);
      }
      ZorbeqObject::GlobalInit(host->mediaResource ? 0 : 1);
      HTTPCacheObject::SetCacheOptions(host->cacheOptions);
      HTTPCacheObject::SetCacheDataDir(host->cacheDataDir);
      HTTPCacheObject::SetSizeMinPercent(host->httpCacheSizeMinPct);
      HTTPCacheObject::SetCollectionInterval(host->cacheCollectionInterval);
      HTTPCacheObject::SetLogOptions(host->httpMallocOpts);
      HTTPCacheObject::GlobalInit(settings->url_cache_blocks, settings->url_cache_aggression_lvl);
      SoundObject::GlobalInit();
      // The frame buffers, the display and the touch screen.
      ClientObject::GlobalInit();
      HTTPObject::SetGlobalOptions(host->httpMallocOpts);
      HTTPCurlObject::SetTransferOptions(host->libcurlTimeout, host->libcurlConnectTimeout,
                                         host->handleBrokenHTTP);
      // The bound settings, each within its range or its default by now.
      LogBoundSettings(*host);
      HTTPObject::SetStallTimeout(host->httpStallTimeout);
      TransferBudget::SetLimit(KilobytesToBytes(static_cast<unsigned long>(host->maxHTTPBufferK)));
      PersistentDataObject::SetLimits(KilobytesToBytes(static_cast<unsigned long>(host->sharedObjectSiteK)),
                                      KilobytesToBytes(static_cast<unsigned long>(host->sharedObjectStoreK)));
      DownloadShares::SetLimits(static_cast<uint64_t>(host->downloadSiteK) * 1024,
                                static_cast<uint64_t>(host->downloadFolderK) * 1024,
                                static_cast<uint64_t>(host->downloadSiteFiles),
                                static_cast<uint64_t>(host->downloadFolderFiles));
      HTTPCurlObject::CurlGlobalInit(host->certListFile, 1);
      DorvikVidStats::RuntimeInit();
      InotifyObject::GlobalInit();
      MouseWheelObject::GlobalInit();
      DorvikDebug::Print("Starting vorlaplayer, use libcurl = %c, HTTPObject::flags = %x\n",
                         HTTPCurlObject::UseLibcurl() ? 'Y' : 'N', host->httpMallocOpts);

      int rc;
      if (!HTTPCurlObject::CurlMultiInit()) {
        DorvikDebug::Print("main(): CurlMultiInit() failed!\n");
        rc = -1;
      } else if (host->mediaResource) {
        rc = RunMediaPlayback(host->mediaResource);
      } else {
        rc = RunInstances(settings, host);
      }

      // Shutdown, in full from here on.
      SharedMemoryObject::GlobalCleanup();
      PersistentDataObject::GlobalCleanup();
      DownloadShares::Reset();
      MouseWheelObject::GlobalCleanup();
      InotifyObject::GlobalCleanup();
      DorvikVidStats::RuntimeCleanup();
      HTTPCurlObject::CurlMultiCleanup(1);
      HTTPCurlObject::CurlGlobalCleanup();
      DorvikDebug::Print("The transfers held at most %lu bytes of their answers at once (budget %lu)\n",
                         static_cast<unsigned long>(TransferBudget::Peak()),
                         static_cast<unsigned long>(TransferBudget::Limit()));
      SoundObject::GlobalCleanup(0);
      ClientSettings::GlobalCleanup();
      HTTPCacheObject::GlobalCleanup();
      ZorbeqObject::GlobalCleanup();
      ClientObject::GlobalCleanup();
      ClientObject::SetTimingOutputFile(nullptr);
      // A desktop run under a private device root keeps the machine's
      // system log out of it.
      if (!DeviceRoot()) DorvikDebug::SetSyslogOutput(true);
      DorvikDebug::DumpErrors();
      DorvikDebug::SetDisplayMask(DorvikDebug::DisplayMask() | kDebugInfo);
      DorvikDebug::Print("Exiting %s\n", kDorvikVersionText);
      RunTimeReport();
      DorvikMem::GlobalCleanup();
      if (power_signal) SensorObject::SetIntValueInFile(kSigpwrPidFile, 0);
      RemovePidFile(&pid_file);
      status = rc < 0 ? 255 : rc;
      DorvikDebug::Print("dorvikvorlaplayer main() - exiting, return code %d\n", rc);
      host->CloseLogFile();
      ClientObject::ExecuteDeferredPowerOptions();
      ClientObject::ExecuteDeferredExecvp();
      restart = ClientObject::process().RestartRequested();
      break;
    }
  }
  ClientObject::SetHostOptions(nullptr);
  if (restart) ForcedRestart(argc, argv, envp);
  delete host;
  delete settings;
  ClientSettings::GlobalCleanup();
  return status;
}
