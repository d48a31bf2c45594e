// The player's options: one table of 104 named options that serves both the
// configuration file "vorlaplayer.cfg" and the long command-line options
// (--Name=value), and the short option letters of the command line.
//
// An option that has a letter carries that letter's character code in the
// table; the long-only options have codes of their own (2 to 19, then from
// 1000). The code is what the option reader's switch is keyed by, so a
// letter, its long name and its file line act alike.
//
// This file reads and looks up options; what applying each one does is in
// option_reader.h.
#ifndef DORVIK_OPTIONS_H_
#define DORVIK_OPTIONS_H_

#include <cstdio>

// Codes of the options that have no letter. ORDER: the first run must stay
// within 2..19 and the second within 1000..1063 (checked in options.cpp).
enum LongOptionCode : int {
  kOptRegisterSIGPWRHandler = 2,
  kOptMaxSecondsRuntime,
  kOptMediaPlaybackResource,
  kOptHeapDestructionBypass,
  kOptPrivilegedCallExceptions,
  kOptWidgetLoadTimeout,
  kOptDorvpipeOptions,
  kOptLogFile,
  kOptMaxTraceLength,
  kOptTimePrefixAddition,
  kOptRotateScreen,
  kOptInitFB,
  kOptClientFB,
  kOptMasterFB,
  kOptDisplayShiftInterval,
  kOptMaxLocalMemBlocksMaster,
  kOptMaxLocalMemBlocksSlave,
  kOptInitialMemoryKClient,
  kOptLastLowCode = kOptInitialMemoryKClient,

  kOptInitialMemoryKMaster = 1000,
  kOptCriticalLowMemory,
  kOptFatalLowMemory,
  kOptAutoGCLowMemK,
  kOptAutoGCLowMemDivisor,
  kOptSamplesPerBufferSlave,
  kOptSoundHWSync,
  kOptSoundHWSyncSlave,
  kOptCutSoundObjectOnClose,
  kOptALSADebug,
  kOptCacheCollectionInterval,
  kOptHTTPCacheSizeMinPct,
  kOptLibcurlConnectTimeout,
  kOptLibcurlTimeout,
  kOptHandleBrokenHTTP,
  kOptSocketConnectTimeout,
  kOptCodePage,
  kOptAssumeUTF8,
  kOptZorbeqPipe,
  kOptZorbeqStart,
  kOptZorbeqLog,
  kOptZorbeqCmdResponseTimeout,
  kOptZorbeqPingInterval,
  kOptZorbeqPingResponseTimeout,
  kOptZorbeqRestartMinimumInterval,
  kOptTSDiscardPolicy,
  kOptTSMaxPerCycle,
  kOptTSDupeRemoval,
  kOptUseDeprecatedTS,
  kOptTouchscreenEventInterface,
  kOptKbdEventInterface,
  kOptWheelDevice,
  kOptFakeBentKeyFlagMask,
  kOptFakeBentKeyCode,
  kOptUseAccelShm,
  kOptCustomFontMovie,
  kOptCustomFontMap,
  kOptDebugTimerOffset,
  kOptMaxVideoFramesToProcess,
  kOptMaxLoadsPerDomain,
  kOptHTTPStallTimeout,
  kOptSharedObjectSiteK,
  kOptSharedObjectStoreK,
  kOptMaxLoadSizeK,
  kOptMaxPolicyFileSizeK,
  kOptMaxHTTPBufferK,
  kOptDownloadSiteK,
  kOptDownloadFolderK,
  kOptMaxSocketSendK,
  kOptMaxQueuedLoads,
  kOptMaxLocalConnectionMessages,
  kOptMaxLocalConnectionK,
  kOptHeapReserveK,
  kOptDownloadSiteFiles,
  kOptDownloadFolderFiles,
  kOptLastHighCode = kOptDownloadFolderFiles,
};

// X(code, argument count, name): every named option, letters first within
// each group of the usage text.
#define DV_OPTION_TABLE(X)                                                   \
  X('i', 1, "MasterWidget")                                                  \
  X('d', 2, "Define")                                                        \
  X('P', 1, "PreloadWidget")                                                 \
  X('U', 0, "DisablePreload")                                                \
  X('z', 0, "IgnoreRunningInstance")                                         \
  X('g', 1, "GlobalHeapSize")                                                \
  X('h', 0, "Help")                                                          \
  X(kOptRegisterSIGPWRHandler, 1, "RegisterSIGPWRHandler")                   \
  X(kOptMaxSecondsRuntime, 1, "MaxSecondsRuntime")                           \
  X(kOptMediaPlaybackResource, 1, "MediaPlaybackResource")                   \
  X(kOptHeapDestructionBypass, 1, "HeapDestructionBypass")                   \
  X(kOptPrivilegedCallExceptions, 1, "PrivilegedCallExceptions")             \
  X(kOptWidgetLoadTimeout, 1, "WidgetLoadTimeout")                           \
  X(kOptDorvpipeOptions, 1, "DorvpipeOptions")                               \
  X('l', 1, "LogMask")                                                       \
  X('L', 1, "MessageOpts")                                                   \
  X(kOptLogFile, 1, "LogFile")                                               \
  X(kOptMaxTraceLength, 1, "MaxTraceLength")                                 \
  X(kOptTimePrefixAddition, 1, "TimePrefixAddition")                         \
  X('x', 1, "VideoWidth")                                                    \
  X('y', 1, "VideoHeight")                                                   \
  X(kOptRotateScreen, 1, "RotateScreen")                                     \
  X('f', 1, "FrameBufferOpts")                                               \
  X(kOptInitFB, 1, "InitFB")                                                 \
  X(kOptClientFB, 1, "ClientFB")                                             \
  X(kOptMasterFB, 1, "MasterFB")                                             \
  X(kOptDisplayShiftInterval, 1, "DisplayShiftInterval")                     \
  X('m', 1, "Max32KBlocks")                                                  \
  X(kOptMaxLocalMemBlocksMaster, 1, "MaxLocalMemBlocksMaster")               \
  X(kOptMaxLocalMemBlocksSlave, 1, "MaxLocalMemBlocksSlave")                 \
  X(kOptInitialMemoryKClient, 1, "InitialMemoryKClient")                     \
  X(kOptInitialMemoryKMaster, 1, "InitialMemoryKMaster")                     \
  X(kOptCriticalLowMemory, 1, "CriticalLowMemory")                           \
  X(kOptFatalLowMemory, 1, "FatalLowMemory")                                 \
  X(kOptAutoGCLowMemK, 1, "KX_AutoGCLowMemK")                                \
  X(kOptAutoGCLowMemDivisor, 1, "KX_AutoGCLowMemDivisor")                    \
  X('b', 1, "SamplesPerBufferMaster")                                        \
  X(kOptSamplesPerBufferSlave, 1, "SamplesPerBufferSlave")                   \
  X(kOptSoundHWSync, 1, "SoundHWSync")                                       \
  X(kOptSoundHWSyncSlave, 1, "SoundHWSyncSlave")                             \
  X(kOptCutSoundObjectOnClose, 1, "CutSoundObjectOnClose")                   \
  X(kOptALSADebug, 1, "ALSADebug")                                           \
  X('u', 1, "HTTPCacheSize")                                                 \
  X('S', 1, "CacheStatsFile")                                                \
  X('I', 1, "CacheStatsWriteInterval")                                       \
  X('j', 1, "CacheOptions")                                                  \
  X(kOptCacheCollectionInterval, 1, "CacheCollectionInterval")               \
  X(kOptHTTPCacheSizeMinPct, 1, "HTTPCacheSizeMinPct")                       \
  X('H', 1, "HTTPMallocOpts")                                                \
  X('E', 1, "CertListFile")                                                  \
  X(kOptLibcurlConnectTimeout, 1, "LibcurlConnectTimeout")                   \
  X(kOptLibcurlTimeout, 1, "LibcurlTimeout")                                 \
  X(kOptHandleBrokenHTTP, 1, "HandleBrokenHTTP")                             \
  X('o', 1, "NetOpenDebug")                                                  \
  X(kOptSocketConnectTimeout, 1, "SocketConnectTimeout")                     \
  X(kOptMaxLoadsPerDomain, 1, "MaxLoadsPerDomain")                           \
  X(kOptHTTPStallTimeout, 1, "HTTPStallTimeout")                             \
  X(kOptSharedObjectSiteK, 1, "SharedObjectSiteK")                           \
  X(kOptSharedObjectStoreK, 1, "SharedObjectStoreK")                         \
  X('C', 0, "EnableXDomain")                                                 \
  X('Q', 0, "EnableQuit")                                                    \
  X(kOptCodePage, 1, "CodePage")                                             \
  X(kOptAssumeUTF8, 1, "AssumeUTF-8")                                        \
  X(kOptZorbeqPipe, 1, "ZorbeqPipe")                                         \
  X(kOptZorbeqStart, 1, "ZorbeqStart")                                       \
  X('3', 0, "NoZorbeqStart")                                                 \
  X(kOptZorbeqLog, 1, "ZorbeqLog")                                           \
  X(kOptZorbeqCmdResponseTimeout, 1, "ZorbeqCmdResponseTimeout")             \
  X(kOptZorbeqPingInterval, 1, "ZorbeqPingInterval")                         \
  X(kOptZorbeqPingResponseTimeout, 1, "ZorbeqPingResponseTimeout")           \
  X(kOptZorbeqRestartMinimumInterval, 1, "ZorbeqRestartMinimumInterval")     \
  X('K', 1, "TSQuadKeyMapping")                                              \
  X(kOptTSDiscardPolicy, 1, "TSDiscardPolicy")                               \
  X(kOptTSMaxPerCycle, 1, "TSMaxPerCycle")                                   \
  X(kOptTSDupeRemoval, 1, "TSDupeRemoval")                                   \
  X(kOptUseDeprecatedTS, 1, "UseDeprecatedTS")                               \
  X(kOptTouchscreenEventInterface, 1, "TouchscreenEventInterface")           \
  X(kOptKbdEventInterface, 1, "KbdEventInterface")                           \
  X(kOptWheelDevice, 1, "WheelDevice")                                       \
  X(kOptFakeBentKeyFlagMask, 1, "FakeBentKeyFlagMask")                       \
  X(kOptFakeBentKeyCode, 1, "FakeBentKeyCode")                               \
  X(kOptUseAccelShm, 0, "UseAccelShm")                                       \
  X('N', 1, "ASNativeTSOpts")                                                \
  X('T', 1, "TimingStatsFile")                                               \
  X('t', 1, "TimingCollectionRunLength")                                     \
  X('Y', 1, "MinPumpDelay")                                                  \
  X('Z', 1, "MaxPumpDelay")                                                  \
  X('R', 1, "BacktickDebug")                                                 \
  X('w', 1, "BacktickLongTimeout")                                           \
  X('W', 1, "BacktickLongTimeoutAct")                                        \
  X(kOptCustomFontMovie, 1, "CustomFontMovie")                               \
  X(kOptCustomFontMap, 0, "CustomFontMap")                                   \
  X(kOptDebugTimerOffset, 1, "DebugTimerOffset")                             \
  X(kOptMaxVideoFramesToProcess, 1, "MaxVideoFramesToProcess")              \
  X(kOptMaxLoadSizeK, 1, "MaxLoadSizeK")                                     \
  X(kOptMaxPolicyFileSizeK, 1, "MaxPolicyFileSizeK")                         \
  X(kOptMaxHTTPBufferK, 1, "MaxHTTPBufferK")                                 \
  X(kOptDownloadSiteK, 1, "DownloadSiteK")                                   \
  X(kOptDownloadFolderK, 1, "DownloadFolderK")                               \
  X(kOptDownloadSiteFiles, 1, "DownloadSiteFiles")                           \
  X(kOptDownloadFolderFiles, 1, "DownloadFolderFiles")                       \
  X(kOptMaxSocketSendK, 1, "MaxSocketSendK")                                 \
  X(kOptMaxQueuedLoads, 1, "MaxQueuedLoads")                                 \
  X(kOptMaxLocalConnectionMessages, 1, "MaxLocalConnectionMessages")         \
  X(kOptMaxLocalConnectionK, 1, "MaxLocalConnectionK")                       \
  X(kOptHeapReserveK, 1, "HeapReserveK")

struct OptionEntry {
  int code;
  int args;  // arguments the option needs
  const char* name;
};

#define DV_OPTION_COUNT(code, args, name) +1
constexpr int kOptionCount = 0 DV_OPTION_TABLE(DV_OPTION_COUNT);
#undef DV_OPTION_COUNT

extern const OptionEntry kOptionTable[kOptionCount];

// The short options (a colon after a letter: it takes a value).
extern const char kShortOptions[];

enum {
  kCfgLineBuffer = 2048,   // a longer file line reads as several
  kLongValueBuffer = 1024  // the value of a long option
};

// The code of the option named `name` (case ignored); 0 when there is none;
// -1 after "FindCfgOption() - option %s requires %d args, %d specified" when
// `given` arguments are fewer than it needs.
int FindCfgOption(int given, const char* name);

// Reads lines of a configuration file until one names a known option with
// enough arguments; its code, or 0 at the end of the file. *argc receives the
// arguments present (0 to 2); *arg1, *arg2 and *rest receive tracked copies
// owned by the caller (or null). Lines that are not accepted are logged and
// skipped.
int GetCfgFileOption(FILE* file, int* argc, char** arg1, char** arg2, char** rest);

// A long option word ("--Name=value", the dashes included): the code, 0 or -1
// as FindCfgOption. The value (at most 1023 characters) goes to `value`, a
// buffer of kLongValueBuffer bytes, emptied when the result is not a code.
int ParseLongOption(const char* word, char* value);

// The usage text, for the program name, on `out`.
void PrintUsage(const char* program, FILE* out);

// A re-entrant reader of short options with the behaviour of POSIX getopt:
// clusters ("-rA"), values attached or in the next word, "--" or the first
// word that is no option ends them, and a letter not in the string or one
// missing its value comes back as '?'. Being re-entrant, the options can be
// read more than once in one process (for instance by every test).
class ShortOptionParser {
 public:
  ShortOptionParser(int argc, char* const* argv, const char* letters);
  // The next option letter, or -1 at the end of the options. value() then
  // holds its value (or null).
  int Next();
  const char* value() const { return value_; }
  // The word the parser looks at next (argc when there is none).
  int index() const { return index_; }
  void set_index(int index) {
    index_ = index;
    within_ = 0;
  }
  // The letter of the last '?' result, and whether it lacked its value
  // (else it is not in the string).
  int bad_letter() const { return bad_letter_; }
  bool missing_value() const { return missing_value_; }

 private:
  int argc_;
  char* const* argv_;
  const char* letters_;
  int index_ = 1;
  int within_ = 0;  // position inside a cluster, 0 at a word's start
  const char* value_ = nullptr;
  int bad_letter_ = 0;
  bool missing_value_ = false;
};

#endif  // DORVIK_OPTIONS_H_
