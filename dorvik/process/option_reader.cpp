/*
 * Turns the command line, a configuration file and two environment variables into the player's
 * settings. ReadOptions drives the work: it takes the findings of an earlier PreScanCommandLine,
 * then has OptionReader read the configuration file and after it the command line, so later
 * sources override earlier ones. Both readers hand each option to Apply, which writes to the
 * shared ClientSettings and HostOptions or to process-wide state. An outcome other than kRun stops
 * the reading at once. Options from a configuration file that need a trusted source are applied
 * only if the file and its folder pass the ownership and mode checks; command-line options skip
 * those checks.
 */
#include "dorvik/process/option_reader.h"

#include <limits.h>
#include <mcheck.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "dorvik/process/backtick.h"
#include "dorvik/process/bound_settings.h"
#include "dorvik/instance/client_settings.h"
#include "dorvik/files/device_root.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/process/host_options.h"
#include "dorvik/process/memory_object.h"
#include "dorvik/net/http_object.h"
#include "dorvik/process/options.h"
#include "dorvik/process/port_sys_calls.h"
#include "dorvik/files/own_file.h"
#include "dorvik/process/si_time.h"
#include "dorvik/process/version.h"

namespace {

// The order is the search order: ReadConfigFile takes the first entry that opens, and the index
// shows up in its messages. Entries 0 and 1 lie in places that OpenPlace refuses, so only the last
// can supply privileged options.
const char* const kConfigSearch[] = {"/mnt/usb/vorlaplayer.cfg", "/tmp/vorlaplayer.cfg", "/psp/vorlaplayer.cfg"};
constexpr int kConfigSearchCount = static_cast<int>(sizeof kConfigSearch / sizeof kConfigSearch[0]);

// Folders anyone may write, and the mount points of removable media: a
// file there never grants privilege, whoever owns it.
const char* const kOpenFolders[] = {"/tmp", "/var/tmp", "/dev/shm"};
const char* const kRemovableFolders[] = {"/mnt", "/media"};
// File systems whose owners and modes are made up at mount time (FAT,
// exFAT, NTFS, FUSE, ISO 9660, UDF): what a stick usually carries.
const unsigned long kOwnerlessFileSystems[] = {0x4d44, 0x2011BAB0, 0x5346544e, 0x65735546, 0x9660,
                                               0x15013346};

// Numbers read as strtol does: blanks and a sign first, up to the first
// non-digit, 0 when none reads. No value is reported as malformed.
long Number(const char* value) { return value ? strtol(value, nullptr, 10) : 0; }
// An absent value, an unreadable one and a plain "0" all come out as 0, so the options read
// through here cannot tell them apart.
int Int(const char* value) { return static_cast<int>(Number(value)); }

// Keeps a null pointer away from a %s conversion, for which printf defines no result.
const char* OrNull(const char* text) { return text ? text : "(null)"; }

const char* BaseName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Returns null both when the path cannot be resolved and when the open fails. The "e" in the mode
// sets close-on-exec, so programs the player starts do not inherit the descriptor. The caller
// closes the stream.
FILE* OpenForReading(const char* path) {
  DevicePathBuffer resolved;
  const char* where = resolved.Resolve(path);
  return where ? fopen(where, "re") : nullptr;
}

bool UnderFolder(const char* path, const char* folder) {
  const size_t n = strlen(folder);
  // The match must end at a path separator or at the end of the path: "/tmp" covers "/tmp" and
  // "/tmp/a.cfg" but not "/tmpfiles/a.cfg". Reading path[n] is in bounds because the first n
  // characters have just been found equal.
  return strncmp(path, folder, n) == 0 && (path[n] == '/' || path[n] == '\0');
}

// Why a device path lies in a place that may not grant privilege (a text
// in buf, returned); null when it does not.
const char* OpenPlace(const char* path, char* buf, size_t size) {
  // The comparison is purely textual and follows no links, which is why ConfigFileRefusal calls
  // this a second time with the path the kernel reports.
  for (const char* folder : kOpenFolders) {
    if (UnderFolder(path, folder)) {
      snprintf(buf, size, "a file in %s may not grant privilege", folder);
      return buf;
    }
  }
  for (const char* folder : kRemovableFolders) {
    if (UnderFolder(path, folder)) {
      snprintf(buf, size, "a file on removable media may not grant privilege");
      return buf;
    }
  }
  return nullptr;
}

// The real path the kernel holds for an open descriptor. False when it
// does not say, or fills the buffer: that may be only the path's front,
// which names another file and another folder.
bool DescriptorPath(int fd, char* real, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  // readlink writes no terminator, so one byte is held back for it. With a buffer of 4096 bytes it
  // may fill 4095, and a result of exactly 4095 is refused as possibly cut; 4094 is the longest
  // path accepted.
  const ssize_t n = PortSys().readlink(link, real, size - 1);
  if (n <= 0 || static_cast<size_t>(n) >= size - 1) return false;
  real[n] = '\0';
  return true;
}

// The device path of an open file: the real path the kernel holds for the
// descriptor, less the device root when it lies below it. False when the
// kernel does not say.
bool OpenFileDevicePath(int fd, char* out, size_t size) {
  char real[PATH_MAX];
  if (!DescriptorPath(fd, real, sizeof real)) return false;
  const char* device = real;
  char root[PATH_MAX];
  // The kernel's path has its links resolved, so the root is resolved too before the two are
  // compared. With a root of /srv/dev, /srv/dev/tmp/a.cfg becomes /tmp/a.cfg, which OpenPlace can
  // then recognise.
  if (DeviceRoot()) {
    if (PortSys().realpath(DeviceRoot(), root)) {
      const size_t r = strlen(root);
      // A root of "/" has length 1 and is left alone, since there is nothing to strip. The test
      // for '/' at real[r] keeps /srv/device/a.cfg from counting as below /srv/dev.
      if (r > 1 && strncmp(real, root, r) == 0 && real[r] == '/') device = real + r;
    } else if (errno != ENOENT && errno != ENOTDIR) {
      // Nothing lies below a root that is not there; of one that is but
      // cannot be resolved, it is unknown.
      return false;
    }
  }
  snprintf(out, size, "%s", device);
  return true;
}

}  // namespace

// Returns null when the file may supply privileged options, otherwise the reason, written to the
// caller's buf. Past the name check, everything is asked of the open descriptor, so the answer
// concerns the very file that will be read, even if the name is later pointed elsewhere. The first
// failing test decides the text, and a check that cannot be carried out counts as a refusal.
const char* ConfigFileRefusal(const char* path, int fd, char* buf, size_t size) {
  // By the name the player chose and by where the descriptor really lies:
  // a link from a trusted name into /tmp is no better than /tmp.
  char device[PATH_MAX];
  // A null path skips only the check by name; the descriptor is still examined.
  if (path && OpenPlace(path, buf, size)) return buf;
  if (!OpenFileDevicePath(fd, device, sizeof device)) {
    snprintf(buf, size, "where it lies is unknown");
    return buf;
  }
  if (OpenPlace(device, buf, size)) return buf;
  struct stat st;
  if (PortSys().fstat(fd, &st) != 0) {
    snprintf(buf, size, "it cannot be checked (errno %d)", errno);
    return buf;
  }
  // A pipe or device has no fixed content that its owner and mode could vouch for.
  if (!S_ISREG(st.st_mode)) {
    snprintf(buf, size, "it is not a regular file");
    return buf;
  }
  struct statfs fs;
  // Owners that cannot be told to be real are no owners.
  if (PortSys().fstatfs(fd, &fs) != 0) {
    snprintf(buf, size, "its file system cannot be checked (errno %d)", errno);
    return buf;
  }
  // This has to come before the owner test: on such a file system st_uid may well read 0, and the
  // file would pass as root's.
  for (unsigned long type : kOwnerlessFileSystems) {
    if (static_cast<unsigned long>(fs.f_type) == type) {
      snprintf(buf, size, "its file system keeps no owners");
      return buf;
    }
  }
  // The effective user is compared because that is the identity the player acts under.
  if (st.st_uid != 0 && st.st_uid != geteuid()) {
    snprintf(buf, size, "it is owned by uid %u, not by root or the player's user",
             static_cast<unsigned>(st.st_uid));
    return buf;
  }
  // Either write bit is enough to refuse: mode 0664 fails on the group bit, 0644 passes. A right
  // owner does not help if others can change the content.
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    snprintf(buf, size, "group or others may write it (mode %03o)", static_cast<unsigned>(st.st_mode & 0777));
    return buf;
  }
  return nullptr;
}

// A sound file in a folder others may write can be swapped for theirs.
const char* FolderRefusal(int fd, char* buf, size_t size) {
  char real[PATH_MAX];
  // Here the real path is used as it stands, without taking off the device root, because stat
  // below needs a path valid for this process. Descriptors of pipes and sockets read as text such
  // as "pipe:[123]", with no leading slash, and are refused.
  if (!DescriptorPath(fd, real, sizeof real) || real[0] != '/') {
    snprintf(buf, size, "where it lies is unknown");
    return buf;
  }
  // The leading '/' checked above guarantees that a slash is found. /psp/vorlaplayer.cfg is cut to
  // /psp, while for a file directly in the root the slash itself is kept, since an empty path
  // could not be checked.
  char* slash = strrchr(real, '/');
  if (slash == real) slash[1] = '\0';
  else *slash = '\0';
  struct stat st;
  if (PortSys().stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
    snprintf(buf, size, "its folder cannot be checked");
    return buf;
  }
  if (st.st_uid != 0 && st.st_uid != geteuid()) {
    snprintf(buf, size, "its folder is owned by uid %u, not by root or the player's user",
             static_cast<unsigned>(st.st_uid));
    return buf;
  }
  // In a sticky folder users cannot rename or remove files that belong to others, so mode 1777
  // passes this test while 0777 does not.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX)) {
    snprintf(buf, size, "group or others may write its folder (mode %03o)",
             static_cast<unsigned>(st.st_mode & 0777));
    return buf;
  }
  return nullptr;
}

// Codes not listed fall through to false. A new option that belongs here, in ActsOnNamedPath or in
// the bound settings table must be entered there, or ApplyFile will take it from any configuration
// file.
bool GrantsPrivilege(int code) {
  switch (code) {
    case kOptPrivilegedCallExceptions:  // capability bits for every instance
    case 'Q':                           // EnableQuit: movies may end the player
    case 'E':                           // CertListFile: whom TLS trusts
    case 'i':                           // MasterWidget: the code the device trusts
    case 'P':                           // PreloadWidget: code run inside each instance
      return true;
    default:
      return false;
  }
}

bool ActsOnNamedPath(int code) {
  switch (code) {
    case kOptLogFile:                    // appended to
    case kOptZorbeqLog:                  // appended to
    case 'T':                            // TimingStatsFile: truncated and written
    case 'S':                            // CacheStatsFile: written, with its ".tmp"
    case 'j':                            // CacheOptions: the folder the cache's files go to
    case kOptTouchscreenEventInterface:  // input the trusted movies take as the user's
    case kOptKbdEventInterface:
    case kOptWheelDevice:
      return true;
    default:
      return false;
  }
}

// Membership in the bound settings table is the whole test, so an entry added there becomes a
// trusted-file option without a change here.
bool RelaxesABound(int code) { return FindBoundSetting(code) != nullptr; }

// ApplyFile is where this is asked. ReadCommandLine passes its options straight to Apply.
bool NeedsTrustedFile(int code) { return GrantsPrivilege(code) || ActsOnNamedPath(code) || RelaxesABound(code); }

namespace {

// A linear search of the option table, used for the warning about an ignored option; a code
// without an entry gives "?".
const char* OptionName(int code) {
  for (const OptionEntry& entry : kOptionTable)
    if (entry.code == code) return entry.name;
  return "?";
}

bool DeviceFileExists(const char* path) {
  DevicePathBuffer resolved;
  const char* where = resolved.Resolve(path);
  // F_OK asks only whether the path exists, not whether it can be read. A path that does not
  // resolve counts as absent.
  return where && access(where, F_OK) == 0;
}

// The C library's heap checking, which only takes effect before the first
// allocation (so the pre-scan asks for it as early as it can).
void EnableHeapChecking() { mcheck(nullptr); }

const char* HeapBypassText(int value) {
  switch (value) {
    case 1: return "master instance";
    case 2: return "slave instance";
    case 3: return "both master and slave instances";
    default: return "<none>";
  }
}

// Any action other than the two named ones, including unknown numbers, is described as leaving the
// player.
const char* LongTimeoutActionText(int action) {
  switch (action) {
    case kBacktickContinue: return "complain and continue";
    case kBacktickAbort: return "abort backtick command";
    default: return "exit vorlaplayer";
  }
}

// A negative offset is kept one lower than given (so -1000 ms reads as
// -1001): the board's offsets were counted that way.
void ApplyDebugTimerOffset(const char* value) {
  const long long given = value ? strtoll(value, nullptr, 10) : 0;
  // The lowest 64-bit value is kept as it is, because taking one more away would overflow. For
  // example -2500 is stored as -2501, while 2500 and 0 stay unchanged.
  const long long stored = given >= 0 || given == INT64_MIN ? given : given - 1;
  SetDebugTimerOffset(stored);
  // The magnitude comes from the value as given, not as stored, so -2500 is reported as an offset
  // of 2 s. Negating in unsigned arithmetic keeps the lowest value well defined, since its
  // magnitude does not fit the signed type.
  const unsigned long long magnitude =
      given < 0 ? 0ULL - static_cast<unsigned long long>(given) : static_cast<unsigned long long>(given);
  DorvikDebug::Print("si_time g_debugTimerOffset = %lums (%08lx) offset %lus\n", static_cast<unsigned long>(stored),
                     static_cast<unsigned long>(stored), static_cast<unsigned long>(magnitude / 1000));
}

// The new file is opened before anything is changed, so a failure leaves the current log in use.
void ApplyLogFile(HostOptions* host, const char* path) {
  DevicePathBuffer resolved;
  const char* where = resolved.ResolveFile(path);
  FILE* f = where ? OpenOwnStream(where, "a") : nullptr;
  if (!f) {
    // errno means something only if an open was tried; a path that did not resolve is reported as
    // too long. The value is copied first because printing may change errno.
    int err = where ? errno : ENAMETOOLONG;
    DorvikDebug::Print("main: cannot open %s to append: %s (errno=%d)\n", path, strerror(err), err);
    return;
  }
  FILE* previous = host->logFile;
  // Debug output moves to the new stream before the old one is closed, so no message can go to a
  // closed stream. host->logFile remembers the stream for the next change.
  DorvikDebug::SetLogFile(f);
  host->logFile = f;
  if (previous) fclose(previous);
  DorvikDebug::Print("Logging to %s\n", path);
}

}  // namespace

// Picks out the few options whose effect is needed before or during the reading of the
// configuration file. Only the first letter of each word is looked at, and nothing is reported or
// applied here; the words are read again in full by ReadCommandLine.
void PreScanCommandLine(int argc, char* const* argv, CommandLinePreScan* out) {
  *out = CommandLinePreScan();
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    // A lone "-" gets past this test, but its letter is then the terminator and matches nothing. A
    // long option has '-' as its letter and is passed over in the same way.
    if (!word || word[0] != '-') continue;
    const char letter = word[1];
    if (letter == 'X') {
      out->heapCheck = true;
    } else if (letter == 'U' || letter == 'v') {
      // -v prints the version and ends the program, so there is no point in looking for the
      // default preload either.
      out->defaultPreload = false;
    } else if (letter == 'g' || letter == 'G') {
      // The value is attached or the next word; a last word without one
      // gives none (the command-line pass reports the missing value).
      const char* value = word[2] ? word + 2 : (i + 1 < argc ? argv[++i] : nullptr);
      // "-g64" gives "64" from the same word; "-g 64" takes the next word and moves i past it, so
      // that word is not examined as an option of its own.
      if (!value) continue;
      if (letter == 'g') {
        out->heapMegabytes = static_cast<unsigned>(strtoul(value, nullptr, 10));
      } else {
        // The pointer leads into argv and is not a copy, so argv must stay in place until
        // ReadConfigFile is done. With several -G options the last one counts.
        out->configPath = value;
        out->configGiven = true;
      }
    }
  }
}

// The settings and host objects are borrowed and written through by Apply, so both must be
// non-null and outlive the reader.
OptionReader::OptionReader(const char* program, ClientSettings* settings, HostOptions* host)
    : program_(program ? program : "dorvikvorlaplayer"), settings_(settings), host_(host) {}

// Expects three font names in one text, in the order sans, serif, monospace. Only the
// configuration file supplies rest; ReadCommandLine passes null, which ends in the message below.
void OptionReader::ApplyFontMap(const char* rest) {
  if (!rest) {
    DorvikDebug::Print("%s:%d - CustomFontMap requires multiple option arguments\n", BaseName(__FILE__), __LINE__);
    return;
  }
  // Works on a copy because the commas are overwritten with terminators. "Arial,Times New
  // Roman,Courier" becomes three texts inside one block, which is why a single free at the end
  // covers them all.
  char* names = DorvikMem::strdup(rest);
  if (!names) return;
  // sans,serif,monospace; blanks stay part of the names.
  char* serif = strchr(names, ',');
  if (serif) *serif++ = '\0';
  char* mono = serif ? strchr(serif, ',') : nullptr;
  if (mono) *mono++ = '\0';
  // All three names must be present and non-empty: "Arial,,Courier" is rejected because serif is
  // empty. A further comma is not split, so "a,b,c,d" gives "c,d" as the third name.
  if (!*names || !serif || !*serif || !mono || !*mono) {
    DorvikDebug::Print("%s:%d - required comma-delimited args missing: %s,%s,%s\n", BaseName(__FILE__), __LINE__,
                       names, OrNull(serif), OrNull(mono));
  } else {
    ClientSettings::SetDeviceFontNames(names, serif, mono);
  }
  DV_FREE(names);
}

// The one place where an option takes effect, whichever source it came from. value is null for an
// option given without one, and numeric options then read 0; value2 and rest are filled only from
// a configuration file. Returns kRun to go on reading, kSignalRunning for 'F', or what Exit
// returns for an option that ends the program.
OptionsOutcome OptionReader::Apply(int code, const char* value, const char* value2, const char* rest) {
  ClientSettings& s = *settings_;
  HostOptions& h = *host_;
  switch (code) {
    // Instances, start-up and process.
    case 'i':
      s.SetFileName(value);
      // The name is matched anywhere in the text, so a path or address that contains it also turns
      // hardware sync on. A later '2' or kOptSoundHWSync can still overwrite the setting.
      if (value && strstr(value, "intro.swf")) s.soundHwSync = 1;
      break;
    case 'M': HostOptions::SetText(&h.masterPath, value); break;
    // A configuration file may give a name alone; the missing second text then becomes an empty
    // value.
    case 'd': s.AddArgument(value, value2 ? value2 : ""); break;
    case 'P': s.AddPreload(value); break;
    case 'U': break;  // decided by the pre-scan, before the configuration file
    case 'z': h.ignoreRunningInstance = true; break;
    case 'F':
      h.signalToSend = Int(value);
      return OptionsOutcome::kSignalRunning;
    // The pre-scan has already acted on this option, and ReadConfigFile has used the path, so all
    // that is left is to report it. The same holds for 'g' below.
    case 'G': DorvikDebug::Print("main(): using config file %s\n", OrNull(value)); break;
    case 'g': DorvikDebug::Print("main(): using global heap for %umb\n", static_cast<unsigned>(Number(value))); break;
    case 'h':
      PrintUsage(program_, stderr);
      return Exit(1);
    case 'v':
      printf("%d.%d.%d\n", kDorvikVersion, kDorvikBuild, kDorvikBuildNumber);
      // Flushed at once so that the version is written out however the process ends afterwards.
      fflush(stdout);
      return Exit(0);
    case 'X': EnableHeapChecking(); break;
    case kOptRegisterSIGPWRHandler: h.registerSigpwr = Int(value); break;
    case kOptMaxSecondsRuntime: g_maxSecondsRuntime = Number(value); break;
    case kOptMediaPlaybackResource:
      HostOptions::SetText(&h.mediaResource, value);
      DorvikDebug::Print("Playing media resource %s - ignoring -i argument\n", OrNull(value));
      break;
    case kOptHeapDestructionBypass:
      h.heapDestructionBypass = Int(value);
      DorvikDebug::Print("Heap destruction bypass is turned on for: %s\n", HeapBypassText(h.heapDestructionBypass));
      break;
    case kOptPrivilegedCallExceptions:
      h.privilegedCallExceptions = static_cast<uint32_t>(Number(value));
      DorvikDebug::Print("Setting privileged call exception mask to 0x%x\n", h.privilegedCallExceptions);
      break;
    case kOptWidgetLoadTimeout: s.widgetLoadTimeout = Int(value); break;
    // Accepted without effect here; without this case the option would reach the default branch
    // and end the program.
    case kOptDorvpipeOptions: break;

    // Logging.
    case 'l':
      DorvikDebug::SetDisplayMask(static_cast<uint32_t>(Number(value)));
      DorvikDebug::Print("New display mask = %04x\n", DorvikDebug::DisplayMask());
      break;
    case 'L': s.SetLogOptions(static_cast<unsigned>(Number(value))); break;
    case kOptLogFile: ApplyLogFile(host_, OrNull(value)); break;
    case kOptMaxTraceLength:
      DorvikDebug::SetMaxTraceLength(Int(value));
      DorvikDebug::Print(
          "Using MaxTraceLength = %d - Actionscript trace() statements will be truncated to %d characters\n",
          DorvikDebug::MaxTraceLength(), DorvikDebug::MaxTraceLength());
      break;
    case kOptTimePrefixAddition:
      DorvikDebug::SetTimePrefixAddition(Int(value));
      DorvikDebug::Print("Using TimePrefixAddition = %d\n", DorvikDebug::TimePrefixAddition());
      break;

    // Screen and display.
    case 'x': s.screenWidth = Int(value); break;
    case 'y': s.screenHeight = Int(value); break;
    case 's': s.screen_stride = Int(value); break;
    // Each 'r' adds a quarter turn, so two of them give 180 from a start of 0. kOptRotateScreen
    // sets the angle outright and discards turns given before it, while turns given after it add
    // to its value.
    case 'r': s.screen_rotate += 90; break;
    case kOptRotateScreen: s.screen_rotate = Int(value); break;
    case 'D': s.screen_update = false; break;
    case 'q': {
      int quality = Int(value);
      // Clamped to 0 through 2: -1 becomes 0 and 7 becomes 2.
      s.vorla_quality = quality < 0 ? 0 : quality > 2 ? 2 : quality;
      break;
    }
    case 'f': h.frameBufferOpts = Int(value); break;
    case kOptInitFB:
      s.frameBuffer = Int(value);
      DorvikDebug::Print("Using fb=%d for initial frame buffer\n", s.frameBuffer);
      break;
    case kOptClientFB:
      // Sets the initial frame buffer along with the client one, so of this option and kOptInitFB
      // the later decides s.frameBuffer.
      h.clientFB = s.frameBuffer = Int(value);
      DorvikDebug::Print("Using client fb=%d (/dev/fb%d)\n", h.clientFB, h.clientFB);
      break;
    case kOptMasterFB:
      h.masterFB = Int(value);
      DorvikDebug::Print("Using master fb=%d (/dev/fb%d)\n", h.masterFB, h.masterFB);
      break;
    case kOptDisplayShiftInterval: h.displayShiftInterval = Int(value); break;

    // Memory.
    case 'm': s.memoryBlocks = Int(value); break;
    case kOptMaxLocalMemBlocksMaster: h.maxLocalMemBlocksMaster = Int(value); break;
    case kOptMaxLocalMemBlocksSlave: h.maxLocalMemBlocksSlave = Int(value); break;
    case kOptInitialMemoryKClient:
      h.initialMemoryKClient = static_cast<unsigned long>(Number(value));
      DorvikDebug::Print("Initial memory allocation for client instances will be %luk\n", h.initialMemoryKClient);
      break;
    case kOptInitialMemoryKMaster:
      h.initialMemoryKMaster = static_cast<unsigned long>(Number(value));
      DorvikDebug::Print("Initial memory allocation for master instance will be %luk\n", h.initialMemoryKMaster);
      break;
    case kOptCriticalLowMemory: h.criticalLowMemoryK = Int(value); break;
    case kOptFatalLowMemory: h.fatalLowMemoryK = Int(value); break;
    case kOptAutoGCLowMemK: h.autoGCLowMemK = Int(value); break;
    case kOptAutoGCLowMemDivisor: h.autoGCLowMemDivisor = Int(value); break;

    // Sound.
    case 'A': s.audioEnabled = false; break;
    case 'n': s.sound_buffers = Int(value); break;
    case 'p': s.sound_sample_rate = Int(value); break;
    case 'e': {
      int channels = Int(value);
      // Only 1 and 2 are accepted. Anything else, including the 0 that a non-numeric value reads
      // as, is reported and replaced by 2, so the setting stays usable.
      if (channels != 1 && channels != 2) {
        DorvikDebug::Print("main(): Illegal audio channels %d\n", channels);
        channels = 2;
      }
      s.sound_channels = channels;
      break;
    }
    case 'k': {
      int bytes = Int(value);
      // Treated like the channel count: 1 or 2 is kept, and any other size, such as 4, is reported
      // and becomes 2.
      if (bytes != 1 && bytes != 2) {
        DorvikDebug::Print("Illegal audio sample size %d\n", bytes);
        bytes = 2;
      }
      s.sound_bytes_per_channel = bytes;
      break;
    }
    case 'b': s.sound_samples_per_buffer = Int(value); break;
    case kOptSamplesPerBufferSlave: h.samplesPerBufferSlave = Int(value); break;
    case '2': s.soundHwSync = 1; break;
    case kOptSoundHWSync: s.soundHwSync = Int(value); break;
    case kOptSoundHWSyncSlave: h.soundHwSyncSlave = Int(value); break;
    case kOptCutSoundObjectOnClose:
      h.cutSoundObjectOnClose = Int(value);
      DorvikDebug::Print("All sound streams will %sbe flushed on close\n", h.cutSoundObjectOnClose ? "" : "NOT ");
      break;
    case kOptALSADebug: h.alsaDebug = Int(value); break;

    // Network and cache.
    case 'u': {
      int blocks = Int(value);
      // A negative size would make no sense as a block count, so it turns the cache off in the
      // same way as an explicit 0.
      if (blocks < 0) {
        fprintf(stderr, "Invalid url cache block size %sK - disabling cache\n", OrNull(value));
        blocks = 0;
      }
      s.url_cache_blocks = blocks;
      break;
    }
    case 'a': s.url_cache_aggression_lvl = Int(value); break;
    case 'c': {
      int which = Int(value);
      // The two flags are independent and are only ever set here, so giving the option once with 1
      // and once with 2 turns on both. Other numbers change nothing.
      if (which == 1) s.captureCache = true;
      if (which == 2) s.useCache = true;
      break;
    }
    case 'S': s.SetStatsFile(value); break;
    case 'I': s.htmlCacheWriteInterval = Int(value); break;
    case 'j': {
      // "3:/var/cache" is read in two steps: the number stops at the colon and gives 3, and the
      // text after the colon becomes the folder. Without a colon the folder set earlier remains.
      h.cacheOptions = Int(value);
      const char* colon = value ? strchr(value, ':') : nullptr;
      if (colon) HostOptions::SetText(&h.cacheDataDir, colon + 1);
      break;
    }
    case kOptCacheCollectionInterval:
      h.cacheCollectionInterval = Int(value);
      DorvikDebug::Print("Setting default cache collection interval to %ds\n", h.cacheCollectionInterval);
      break;
    case kOptHTTPCacheSizeMinPct:
      h.httpCacheSizeMinPct = Int(value);
      DorvikDebug::Print("When HTTP memory cache reaches 100%%, utilization will be reduced to %d%%\n",
                         h.httpCacheSizeMinPct);
      break;
    case 'H':
      h.httpMallocOpts = static_cast<uint32_t>(Number(value));
      MemoryObject::SetReportFlags(h.httpMallocOpts);
      // The HTTP objects' option bits (bit 5 also turns on the malloc trace).
      HTTPObject::SetGlobalOptions(h.httpMallocOpts);
      break;
    case 'E': HostOptions::SetText(&h.certListFile, value); break;
    case kOptLibcurlConnectTimeout: h.libcurlConnectTimeout = Int(value); break;
    case kOptLibcurlTimeout: h.libcurlTimeout = Int(value); break;
    case kOptHandleBrokenHTTP:
      h.handleBrokenHTTP = Int(value);
      DorvikDebug::Print("Setting handleBrokenHTTP to %d\n", h.handleBrokenHTTP);
      break;
    case 'o': h.netOpenDebug = Int(value); break;
    case kOptSocketConnectTimeout:
      h.socketConnectTimeout = static_cast<unsigned long>(Number(value));
      DorvikDebug::Print("Setting XML socket connect timeout to %lu seconds\n", h.socketConnectTimeout);
      break;
    // These cases share one table-driven setter. The lookup result is dereferenced without a test,
    // so each code listed here must have an entry in the bound settings table.
    case kOptMaxLoadsPerDomain:
    case kOptHTTPStallTimeout:
    case kOptSharedObjectSiteK:
    case kOptSharedObjectStoreK:
    case kOptMaxLoadSizeK:
    case kOptMaxPolicyFileSizeK:
    case kOptMaxHTTPBufferK:
    case kOptDownloadSiteK:
    case kOptDownloadFolderK:
    case kOptDownloadSiteFiles:
    case kOptDownloadFolderFiles:
    case kOptMaxSocketSendK:
    case kOptMaxQueuedLoads:
    case kOptMaxLocalConnectionMessages:
    case kOptMaxLocalConnectionK:
    case kOptHeapReserveK: ApplyBoundSetting(host_, *FindBoundSetting(code), value); break;
    case 'C': s.crossDomainChangeFlag = true; break;
    case 'Q': s.allowQuit = true; break;
    case kOptCodePage:
      h.codePage = Int(value);
      DorvikDebug::Print("Using code page %d\n", h.codePage);
      break;
    case kOptAssumeUTF8:
      h.assumeUTF8 = Int(value);
      DorvikDebug::Print("Assuming UTF-8 for input: %d\n", h.assumeUTF8);
      break;

    // Media daemon link.
    case kOptZorbeqPipe: h.zorbeqPipe = Int(value); break;
    case kOptZorbeqStart:
      h.zorbeqStart = Int(value);
      DorvikDebug::Print("Zorbeq autostart is %s\n", h.zorbeqStart ? "ON" : "off");
      break;
    // Shorthand for kOptZorbeqStart with 0; whichever of the two comes last wins.
    case '3': h.zorbeqStart = 0; break;
    case kOptZorbeqLog: HostOptions::SetText(&h.zorbeqLog, value); break;
    case kOptZorbeqCmdResponseTimeout: h.zorbeqCmdResponseTimeout = Int(value); break;
    case kOptZorbeqPingInterval: h.zorbeqPingInterval = Int(value); break;
    case kOptZorbeqPingResponseTimeout: h.zorbeqPingResponseTimeout = Int(value); break;
    case kOptZorbeqRestartMinimumInterval: h.zorbeqRestartMinimumInterval = Int(value); break;

    // Touch screen, keys and other input.
    case 'K': h.tsQuadKeyMapping = Int(value); break;
    case kOptTSDiscardPolicy: h.tsDiscardPolicy = Int(value); break;
    case kOptTSMaxPerCycle: h.tsMaxPerCycle = Int(value); break;
    case kOptTSDupeRemoval: h.tsDupeRemoval = Int(value); break;
    case kOptUseDeprecatedTS:
      h.useDeprecatedTS = Int(value);
      DorvikDebug::Print("Setting use of deprecated touchscreen interface to %d\n", h.useDeprecatedTS);
      break;
    case kOptTouchscreenEventInterface:
      HostOptions::SetText(&h.touchscreenEventInterface, value);
      DorvikDebug::Print("Setting touchscreen event interface to %s\n", OrNull(h.touchscreenEventInterface));
      break;
    case kOptKbdEventInterface:
      HostOptions::SetText(&h.kbdEventInterface, value);
      DorvikDebug::Print("Setting kbd event interface to %s\n", OrNull(h.kbdEventInterface));
      break;
    case kOptWheelDevice:
      HostOptions::SetText(&h.wheelDevice, value);
      DorvikDebug::Print("Using mouse wheel device %s\n", OrNull(h.wheelDevice));
      break;
    case kOptFakeBentKeyFlagMask:
      // Only the low eight bits are kept. The number is read as decimal, so 511 (0x1FF) ends up as
      // 255 (0xFF).
      h.fakeBentKeyFlagMask = Int(value) & 0xFF;
      DorvikDebug::Print("Setting fakebentkeyflagmask to 0x%x\n", h.fakeBentKeyFlagMask);
      break;
    case kOptFakeBentKeyCode:
      h.fakeBentKeyCode = Int(value);
      DorvikDebug::Print("Setting fakebentkeycode to 0x%x\n", h.fakeBentKeyCode);
      break;
    case kOptUseAccelShm:
      h.useAccelShm = true;
      DorvikDebug::Print("Will attempt to read accelerometer data from userspace daemon via shm\n");
      break;
    case 'N': {
      const int bits = Int(value);
      // One number carries two sets of flags: bits 0 to 3 and bits 4 to 11. The upper set is
      // masked but not shifted, so 35 (0x23) gives 0x3 and 0x20.
      h.nativeDebugFlags = bits & 0xF;
      h.touchDebugFlags = bits & 0xFF0;
      break;
    }

    // Timing, shell commands and other.
    case 'T': HostOptions::SetText(&h.timingStatsFile, value); break;
    case 't': h.timingRunLength = Int(value); break;
    case 'Y': h.minPumpDelay = Int(value); break;
    case 'Z': h.maxPumpDelay = Int(value); break;
    // Each occurrence raises the level by one step, so the option is repeated to get more output.
    case 'R': IncrementBacktickDebug(); break;  // the value is not read
    case 'w':
      SetBacktickLongTimeout(Int(value));
      fprintf(stderr, "Backtick long timeout = %d seconds\n", BacktickLongTimeout());
      break;
    case 'W':
      SetBacktickLongTimeoutAction(Int(value));
      fprintf(stderr, "When backtick long timeout is reached: %s\n",
              LongTimeoutActionText(BacktickLongTimeoutAction()));
      break;
    case kOptCustomFontMovie: ClientSettings::LoadCustomFontMovie(value); break;
    case kOptCustomFontMap: ApplyFontMap(rest); break;
    case kOptDebugTimerOffset: ApplyDebugTimerOffset(value); break;
    case kOptMaxVideoFramesToProcess: h.maxVideoFramesToProcess = Int(value); break;

    // The '?' that the short-option parser returns for a bad option also arrives here, so after
    // its own diagnostic the user gets the usage text and exit status 1.
    default:
      fprintf(stderr, "Invalid option -%c (%d)\n", code, code);
      PrintUsage(program_, stderr);
      return Exit(1);
  }
  return OptionsOutcome::kRun;
}

// Applies the options of one open file until its end or until an option ends the reading. A null
// refusal marks the file as trusted; otherwise the text says why its sensitive options are
// ignored. With privileged_only set, ordinary options are passed over, because an earlier file has
// already supplied them. The caller keeps the stream and closes it.
OptionsOutcome OptionReader::ApplyFile(FILE* file, const char* name, const char* refusal, bool privileged_only) {
  int argc;
  char *arg1, *arg2, *rest;
  int code;
  OptionsOutcome outcome = OptionsOutcome::kRun;
  while (outcome == OptionsOutcome::kRun && (code = GetCfgFileOption(file, &argc, &arg1, &arg2, &rest)) != 0) {
    if (!NeedsTrustedFile(code)) {
      if (!privileged_only) outcome = Apply(code, arg1, arg2, rest);
    } else if (refusal) {
      // One warning per ignored option, and reading goes on: a refused file still supplies its
      // ordinary options.
      DorvikDebug::PrintLevel(kDebugWarning, "ReadConfigFile() - %s in %s ignored: %s\n", OptionName(code), name,
                              refusal);
    } else {
      outcome = Apply(code, arg1, arg2, rest);
    }
    // The three texts belong to this loop and are freed on every path, whether the option was
    // applied, ignored or skipped. Anything kept beyond the Apply call therefore needs its own
    // copy.
    for (char* text : {arg1, arg2, rest})
      if (text) DV_FREE(text);
  }
  return outcome;
}

OptionsOutcome OptionReader::ReadConfigFile(const CommandLinePreScan& pre) {
  FILE* file = nullptr;
  const char* name = nullptr;
  // With a file named by -G this stays at the count, so the loop over later search entries below
  // starts past the end and never runs: a named file has no fallback.
  int found = kConfigSearchCount;
  if (pre.configGiven) {
    // "none" asks for no file at all: a file of that name in the current
    // folder is not read.
    const bool none = strcasecmp(pre.configPath, "none") == 0;
    // The comparison ignores case, so "NONE" works as well. In that case file stays null, and no
    // "not found" message is printed because none was wanted.
    file = none ? nullptr : OpenForReading(pre.configPath);
    name = pre.configPath;
    if (!file && !none) DorvikDebug::Print("cfgFile %s not found\n", pre.configPath);
  } else {
    // The first file that opens wins, whether or not it will be trusted; ordinary settings are not
    // merged from several files.
    for (found = 0; found < kConfigSearchCount; ++found) {
      file = OpenForReading(kConfigSearch[found]);
      if (file) {
        name = kConfigSearch[found];
        DorvikDebug::Print("reading configuration from %s (search order %d)\n", name, found);
        break;
      }
    }
  }
  if (file) {
    // Options that grant privilege or name a path the player writes or
    // reads input from come only from a file that no one but root (or the
    // player's user) can have written.
    char why[256];
    const char* refusal = ConfigFileRefusal(name, fileno(file), why, sizeof why);
    // The folder is examined only if the file itself passed, so the reason shown is that of the
    // first failing test.
    if (!refusal) refusal = FolderRefusal(fileno(file), why, sizeof why);
    OptionsOutcome outcome = ApplyFile(file, name, refusal, false);
    fclose(file);
    // Leaves before the default preload is considered, since the player is not going to start
    // normally.
    if (outcome != OptionsOutcome::kRun) return outcome;
    // A file that others could write does not take the device's own
    // privileges away either: those still come from the first file of the
    // search that lies in a place of its own.
    for (int i = found + 1; refusal && i < kConfigSearchCount; ++i) {
      char place[64];
      // The reason written to place is not shown; only whether there is one matters.
      if (OpenPlace(kConfigSearch[i], place, sizeof place)) continue;
      FILE* next = OpenForReading(kConfigSearch[i]);
      if (!next) continue;
      DorvikDebug::Print("reading privileged options from %s (search order %d)\n", kConfigSearch[i], i);
      char next_why[256];
      const char* next_refusal = ConfigFileRefusal(kConfigSearch[i], fileno(next), next_why, sizeof next_why);
      if (!next_refusal) next_refusal = FolderRefusal(fileno(next), next_why, sizeof next_why);
      // Only the options that need a trusted file are taken from it, and
      // none of those ends the program.
      ApplyFile(next, kConfigSearch[i], next_refusal, true);
      fclose(next);
      // The first file that opens ends this search, even if it was refused too, in which case
      // ApplyFile has only warned about its options.
      break;
    }
  }
  // Done whether or not a configuration file was found, and before the command line is read. A
  // missing preload file brings a warning but does not stop the start.
  if (pre.defaultPreload) {
    if (DeviceFileExists(kDefaultPreload))
      ClientSettings::AddGlobalPreload(kDefaultPreload);
    else
      DorvikDebug::Print("main() - warning, cannot find %s, no default preloads in effect\n", kDefaultPreload);
  }
  return OptionsOutcome::kRun;
}

// Walks the words with the short-option parser and steps in by hand wherever a word starts with
// "--". Both kinds can therefore be mixed, and they are applied in the order given.
OptionsOutcome OptionReader::ReadCommandLine(int argc, char* const* argv) {
  ShortOptionParser parser(argc, argv, kShortOptions);
  while (true) {
    const int index = parser.index();
    const char* word = index < argc ? argv[index] : nullptr;
    OptionsOutcome outcome;
    if (word && word[0] == '-' && word[1] == '-') {
      char value[kLongValueBuffer];
      const int code = ParseLongOption(word, value);
      // Ends the reading without an error: the words after this one are not looked at, and the
      // player runs with what has been set so far.
      if (code <= 0) return OptionsOutcome::kRun;  // unknown, or lacks its value
      // The long option and its value sit in one word, so the parser is moved on by exactly one;
      // without this the same word would be read again forever.
      parser.set_index(index + 1);
      outcome = Apply(code, value, nullptr, nullptr);
    } else {
      const int code = parser.Next();
      if (code == -1) return OptionsOutcome::kRun;
      // There is no early return here: the code goes on to Apply, whose default branch prints the
      // usage text and sets the exit.
      if (code == '?')  // the short-option parser's own diagnostic
        fprintf(stderr, parser.missing_value() ? "%s: option requires an argument -- '%c'\n"
                                               : "%s: invalid option -- '%c'\n",
                program_, parser.bad_letter());
      if (code == 'd') {
        // name=value, split at the first '='; without one the value is empty.
        char* name = DorvikMem::strdup(parser.value());
        // Without memory for the copy this one argument is dropped and reading goes on with the
        // next word.
        if (!name) continue;
        char* equals = strchr(name, '=');
        if (equals) *equals = '\0';
        outcome = Apply(code, name, equals ? equals + 1 : "", nullptr);
        // Name and value share this block, so it can be freed only after Apply has returned.
        DV_FREE(name);
      } else {
        outcome = Apply(code, parser.value(), nullptr, nullptr);
      }
    }
    if (outcome != OptionsOutcome::kRun) return outcome;
  }
}

// The entry point, to be called with the result of PreScanCommandLine for the same arguments.
// Values settle in the order environment, configuration file, command line, the last one winning.
// *exit_status is set on every path and is of use when the outcome asks the program to end.
OptionsOutcome ReadOptions(const CommandLinePreScan& pre, int argc, char* const* argv, ClientSettings* settings,
                           HostOptions* host, int* exit_status) {
  *exit_status = 0;
  // Comes before any other work here, because the checking must be in place before the first
  // allocation.
  if (pre.heapCheck) EnableHeapChecking();
  const char* width = getenv("VIDEO_X_RES");
  const char* height = getenv("VIDEO_Y_RES");
  // The pair is used only as a whole, so a single variable cannot combine with the default of the
  // other dimension.
  if (width && height) {
    settings->screenWidth = Int(width);
    settings->screenHeight = Int(height);
  }
  // argv[0] may be absent when argc is 0; the reader then uses its built-in name in messages.
  OptionReader reader(argc > 0 ? argv[0] : nullptr, settings, host);
  OptionsOutcome outcome = reader.ReadConfigFile(pre);
  if (outcome == OptionsOutcome::kRun) outcome = reader.ReadCommandLine(argc, argv);
  *exit_status = reader.exit_status();
  // Worked out last because any of the sources may change the width. A stride still at 0 becomes
  // twice the width, for example 1600 for a width of 800; any other stride that was given is left
  // as it is.
  if (outcome == OptionsOutcome::kRun && settings->screen_stride == 0)
    settings->screen_stride = settings->screenWidth * 2;
  return outcome;
}
