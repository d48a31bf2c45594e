/*
 * Gives the process-wide option record its starting values and manages the memory of its texts.
 * The constructor first puts a plain value in the members, then lets ResetBoundSettings write over
 * them, and last gives two paths their default text. Text slots must hold null or a DorvikMem
 * copy, because SetText hands the old value to DV_FREE; the destructor clears them the same way.
 * The log stream is closed separately, after the logger has let go of it.
 */
#include "dorvik/process/host_options.h"

#include "dorvik/process/bound_settings.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "player/host/port_functions.h"

HostOptions::HostOptions()
    : certListFile(nullptr),
      registerSigpwr(1),
      ignoreRunningInstance(false),
      mediaResource(nullptr),
      masterPath(nullptr),
      logFile(nullptr),
      signalToSend(0),
      heapDestructionBypass(1),
      privilegedCallExceptions(0),
      maxLocalMemBlocksMaster(64),
      maxLocalMemBlocksSlave(128),
      initialMemoryKClient(256),
      initialMemoryKMaster(256),
      criticalLowMemoryK(12288),
      fatalLowMemoryK(8192),
      autoGCLowMemK(kDefaultAutoCollectLowMemoryK),
      autoGCLowMemDivisor(kDefaultAutoCollectLowMemoryDivisor),
      minPumpDelay(42),
      maxPumpDelay(83),
      timingStatsFile(nullptr),
      timingRunLength(0),
      maxVideoFramesToProcess(kDefaultMaxFramesPerStep),
      maxLoadSizeK(0),
      maxPolicyFileSizeK(0),
      frameBufferOpts(2),
      clientFB(0),
      masterFB(1),
      displayShiftInterval(0),
      samplesPerBufferSlave(512),
      soundHwSyncSlave(1),
      cutSoundObjectOnClose(0),
      alsaDebug(0),
      httpMallocOpts(9),
      cacheOptions(0),
      cacheDataDir(nullptr),
      cacheCollectionInterval(180),
      httpCacheSizeMinPct(88),
      libcurlConnectTimeout(60),
      libcurlTimeout(0),
      handleBrokenHTTP(1),
      netOpenDebug(2),
      socketConnectTimeout(30),
      maxLoadsPerDomain(0),
      httpStallTimeout(0),
      maxHTTPBufferK(0),
      sharedObjectSiteK(0),
      sharedObjectStoreK(0),
      downloadSiteK(0),
      downloadFolderK(0),
      downloadSiteFiles(0),
      downloadFolderFiles(0),
      maxSocketSendK(0),
      maxQueuedLoads(0),
      maxLocalConnectionMessages(0),
      maxLocalConnectionK(0),
      heapReserveK(0),
      codePage(1),
      assumeUTF8(0),
      zorbeqPipe(1),
      zorbeqStart(0),
      zorbeqLog(nullptr),
      zorbeqCmdResponseTimeout(0),
      zorbeqPingInterval(0),
      zorbeqPingResponseTimeout(2500),
      zorbeqRestartMinimumInterval(15),
      tsQuadKeyMapping(0),
      tsDiscardPolicy(1),
      tsMaxPerCycle(5),
      tsDupeRemoval(1),
      useDeprecatedTS(1),
      touchscreenEventInterface(nullptr),
      kbdEventInterface(nullptr),
      wheelDevice(nullptr),
      fakeBentKeyFlagMask(0),
      fakeBentKeyCode(0),
      useAccelShm(false),
      nativeDebugFlags(0),
      touchDebugFlags(0) {
  // Runs after the initialiser list, so what it writes replaces the values given above.
  ResetBoundSettings(this);
  // The slot must already be null here, since SetText frees what it finds. Storing the literal
  // directly would later pass memory to DV_FREE that was never allocated.
  SetText(&certListFile, "/usr/share/certs/curl-ca-bundle.crt");
  SetText(&touchscreenEventInterface, "/dev/input/event0");
}

HostOptions::~HostOptions() {
  CloseLogFile();
  // Lists the char* members of the record; a new text member must be added here or its copy leaks.
  char** texts[] = {&certListFile, &mediaResource, &masterPath, &timingStatsFile, &cacheDataDir,
                    &zorbeqLog, &touchscreenEventInterface, &kbdEventInterface, &wheelDevice};
  for (char** slot : texts) SetText(slot, nullptr);
}

void HostOptions::SetText(char** slot, const char* text) {
  // Copy first: text may be the slot's own value.
  char* copy = text ? DorvikMem::strdup(text) : nullptr;
  // A null text ends here with the old copy freed and the slot null, which is how the destructor
  // uses it.
  if (*slot) DV_FREE(*slot);
  *slot = copy;
}

void HostOptions::CloseLogFile() {
  if (!logFile) return;
  // Must come before fclose, or the logger would go on writing to a closed stream. A logger that
  // has since moved to another stream is left alone.
  if (DorvikDebug::LogStream() == logFile) DorvikDebug::SetLogFile(nullptr);
  fclose(logFile);
  // Makes a second call do nothing, so the destructor may follow an earlier explicit close.
  logFile = nullptr;
}
