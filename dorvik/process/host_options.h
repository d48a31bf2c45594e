// What the options set beyond the instance settings (ClientSettings): the
// state that main keeps for the life of the process, and the values of the
// port's services (frame buffer, touch screen, keys, media daemon, HTTP and
// cache, sound, timing) until each service takes its own.
//
// Options whose target already exists (the logger, the clock's debug offset,
// the shell-command settings, the memory reports, the run-time budget) are
// applied to it directly and are not kept here.
//
// Texts are tracked copies owned by the record; the destructor gives them
// back and closes a log file that LogFile opened.
#ifndef DORVIK_HOST_OPTIONS_H_
#define DORVIK_HOST_OPTIONS_H_

#include <cstdint>
#include <cstdio>

struct HostOptions {
  HostOptions();
  ~HostOptions();

  // Replaces the text at *slot with a copy of text (null clears it).
  static void SetText(char** slot, const char* text);
  // Sends the log back to standard error and closes the LogFile stream.
  void CloseLogFile();

  // main's own state.
  char* certListFile;          // CertListFile, -E
  int registerSigpwr;          // RegisterSIGPWRHandler
  bool ignoreRunningInstance;  // IgnoreRunningInstance, -z
  char* mediaResource;         // MediaPlaybackResource
  char* masterPath;            // -M
  FILE* logFile;               // LogFile, owned
  int signalToSend;            // -F: the pass ended to signal the running player

  // Player instances.
  int heapDestructionBypass;              // 1 master, 2 slaves, 3 both
  uint32_t privilegedCallExceptions;      // bits every instance holds
  int maxLocalMemBlocksMaster;
  int maxLocalMemBlocksSlave;
  unsigned long initialMemoryKClient;
  unsigned long initialMemoryKMaster;
  int criticalLowMemoryK;
  int fatalLowMemoryK;
  int autoGCLowMemK;                      // KX_AutoGCLowMemK, the engine's
  int autoGCLowMemDivisor;                // KX_AutoGCLowMemDivisor
  int minPumpDelay;                       // ms, -Y
  int maxPumpDelay;                       // ms, -Z
  char* timingStatsFile;                  // -T
  int timingRunLength;                    // seconds, -t
  int maxVideoFramesToProcess;
  // The bound settings (bound_settings.h): what one movie or site may take.
  // The most one load may bring in to be kept (0: a tenth of the instance's
  // heap), and the most of one policy file.
  int maxLoadSizeK;                       // MaxLoadSizeK
  int maxPolicyFileSizeK;                 // MaxPolicyFileSizeK

  // Frame buffer and display.
  int frameBufferOpts;  // -f
  int clientFB;
  int masterFB;
  int displayShiftInterval;

  // Sound.
  int samplesPerBufferSlave;
  int soundHwSyncSlave;
  int cutSoundObjectOnClose;
  int alsaDebug;

  // HTTP and cache.
  uint32_t httpMallocOpts;  // -H, for the HTTP objects' flags
  int cacheOptions;         // -j, the number before ':'
  char* cacheDataDir;       // -j, the text after ':'
  int cacheCollectionInterval;
  int httpCacheSizeMinPct;  // the option's value N (the cache keeps 100 - N)
  int libcurlConnectTimeout;
  int libcurlTimeout;
  int handleBrokenHTTP;
  int netOpenDebug;  // -o
  unsigned long socketConnectTimeout;
  // Bound settings (bound_settings.h).
  int maxLoadsPerDomain;          // MaxLoadsPerDomain: open loads one site's code may hold
  int httpStallTimeout;           // HTTPStallTimeout: seconds without a byte that fail a transfer
  int maxHTTPBufferK;             // MaxHTTPBufferK: what all transfers may hold of their answers
  int sharedObjectSiteK;          // SharedObjectSiteK: what one site may keep in the store
  int sharedObjectStoreK;         // SharedObjectStoreK: what the whole store may keep
  int downloadSiteK;              // DownloadSiteK: one site's downloads below /tmp
  int downloadFolderK;            // DownloadFolderK: all downloads below /tmp
  int downloadSiteFiles;          // DownloadSiteFiles: one site's downloaded files below /tmp
  int downloadFolderFiles;        // DownloadFolderFiles: all downloaded files below /tmp
  // The bounds of the queues a movie fills.
  int maxSocketSendK;             // MaxSocketSendK: what one socket holds unsent
  int maxQueuedLoads;             // MaxQueuedLoads: loads one movie has queued, not started
  int maxLocalConnectionMessages; // MaxLocalConnectionMessages: messages one movie has waiting
  int maxLocalConnectionK;        // MaxLocalConnectionK: what they may hold
  // What the code of a movie without device trust leaves of the engine's
  // heap (KB; 0: the engine's default).
  int heapReserveK;               // HeapReserveK
  int codePage;
  int assumeUTF8;

  // Media daemon link.
  int zorbeqPipe;
  int zorbeqStart;
  char* zorbeqLog;
  int zorbeqCmdResponseTimeout;
  int zorbeqPingInterval;
  int zorbeqPingResponseTimeout;
  int zorbeqRestartMinimumInterval;

  // Touch screen, keys and other input.
  int tsQuadKeyMapping;  // -K
  int tsDiscardPolicy;
  int tsMaxPerCycle;
  int tsDupeRemoval;
  int useDeprecatedTS;
  char* touchscreenEventInterface;
  char* kbdEventInterface;
  char* wheelDevice;
  int fakeBentKeyFlagMask;
  int fakeBentKeyCode;
  bool useAccelShm;
  int nativeDebugFlags;  // -N bits 0..3
  int touchDebugFlags;   // -N bits 4..11, kept in place (mask 0xFF0)

 private:
  HostOptions(const HostOptions&) = delete;
  HostOptions& operator=(const HostOptions&) = delete;
};

#endif  // DORVIK_HOST_OPTIONS_H_
