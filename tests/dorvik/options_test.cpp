// The options as the player reads them at start-up: a configuration file in
// a private device root, then a command line, through the real reader, with
// what each option reaches (settings, logger, clock, shell commands, memory
// reports) looked at afterwards.
#include "dorvik/process/options.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dorvik/process/backtick.h"
#include "dorvik/process/bound_settings.h"
#include "dorvik/instance/client_settings.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/process/host_options.h"
#include "dorvik/process/memory_object.h"
#include "dorvik/process/option_reader.h"
#include "dorvik/process/si_time.h"
#include "tests/dorvik/log_capture.h"
#include "tests/support/sys_fault.h"
#include "tests/support/temp_device_root.h"

// The coverage build's profile writer, when it is linked in: a forked
// child that ends with _exit writes its counts through it first.
extern "C" int __llvm_profile_write_file(void) __attribute__((weak));
// Weak as well: without the profile runtime its address is null, so it has to be tested before it
// is called.
extern "C" void __llvm_profile_set_filename(const char*) __attribute__((weak));

// A child that is about to change its user takes a profile of its own: the
// parent's may already be a file the new user cannot write. The pattern is
// read again (spelt differently, else it is kept as it was) for the
// child's own pid.
inline void OwnProfileBeforeChangingUser() {
  const char* pattern = getenv("LLVM_PROFILE_FILE");
  if (!__llvm_profile_set_filename || !pattern) return;
  static std::string again;
  again = pattern;
  // Puts "./" before the last path component, which names the same file with a different text:
  // "/out/cov-%p" becomes "/out/./cov-%p", and "cov-%p" without a slash becomes "./cov-%p".
  const size_t slash = again.rfind('/');
  again.insert(slash == std::string::npos ? 0 : slash + 1, "./");
  __llvm_profile_set_filename(again.c_str());
}

namespace {

// What a probe may look at. The pointers are borrowed from the fixture and go stale at the next
// Run, which replaces both the settings and the host options, so a probe returns its answer as a
// string of its own.
struct Env {
  const ClientSettings* settings;
  const HostOptions* host;
  const TempDeviceRoot* root;
};

// Each Run stands for one start of the player. Part of what the options change lives in settings_
// and host_, which Run makes anew, and part in process-wide state, which ResetProcessOptions puts
// back. That reset happens before a test, at the start of each Run and after the test, so neither
// the order of the tests nor an earlier Run in the same test shows in a result.
class Options : public LogCapture {
 protected:
  void SetUp() override {
    LogCapture::SetUp();
    ASSERT_TRUE(root_.ok());
    ResetProcessOptions();
  }
  // The option objects go first, then the process-wide state is put back, and the log capture set
  // up first ends last.
  void TearDown() override {
    host_.reset();
    settings_.reset();
    ResetProcessOptions();
    LogCapture::TearDown();
  }

  // What the options reach beyond the settings, back as a process starts.
  static void ResetProcessOptions() {
    // 0x3FF is 1023, all ten mask bits. Cases that expect "1023" rely on it: they show that no
    // mask option was applied.
    DorvikDebug::SetDisplayMask(0x3FF);
    DorvikDebug::SetMaxTraceLength(DorvikDebug::kDefaultTraceLength);
    DorvikDebug::SetTimePrefixAddition(0);
    SetBacktickDebug(0);
    SetBacktickLongTimeout(kBacktickDefaultLongTimeout);
    SetBacktickLongTimeoutAction(kBacktickContinue);
    SetDebugTimerOffset(0);
    ResetRawTimeSource();
    g_maxSecondsRuntime = 86400;
    MemoryObject::SetReportFlags(0);
    DorvikMem::SetMallocTrace(false);
    ClientSettings::GlobalCleanup();
    // ReadOptions takes a screen size from these two variables, so values left by one test would
    // change the width, height and stride seen by another.
    unsetenv("VIDEO_X_RES");
    unsetenv("VIDEO_Y_RES");
  }

  // Reads the options of a fresh process: `cfg` (when given) as
  // /psp/vorlaplayer.cfg, then the words of the command line.
  OptionsOutcome Run(const char* cfg, std::vector<std::string> words) {
    // The process-wide state is put back before the new objects are made, so they start from the
    // same ground whatever an earlier Run did. With a null cfg no file is touched: a test can
    // place its own configuration files first and have them found here.
    ResetProcessOptions();
    host_.reset();
    settings_.reset(new ClientSettings);
    host_.reset(new HostOptions);
    if (cfg) {
      EXPECT_TRUE(root_.WriteFile("/psp/vorlaplayer.cfg", cfg));
    }
    // The first word is the program's name, which the usage text repeats: the -h case expects
    // "usage: dorvikvorlaplayer". It goes in before the pointers below are taken, since an insert
    // can move the strings.
    words.insert(words.begin(), "dorvikvorlaplayer");
    std::vector<char*> argv;
    // The pointers lead into the strings of words, which must not change until ReadOptions
    // returns. The null after the last one is not counted in argc, as for a real main.
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    CommandLinePreScan pre;
    // The pre-scan looks through the whole command line before the configuration file is read. It
    // settles what cannot wait for the normal pass: which file to read, the heap size and whether
    // the default preload is wanted. ReadOptions gets its result along with the same words.
    PreScanCommandLine(argc, argv.data(), &pre);
    OptionsOutcome outcome = ReadOptions(pre, argc, argv.data(), settings_.get(), host_.get(), &status_);
    if (cfg) {
      // The file is emptied, not removed, so a later Run without a cfg finds no option lines in
      // it. Without this, the lines of one case would act again in the next.
      EXPECT_TRUE(root_.WriteFile("/psp/vorlaplayer.cfg", ""));
    }
    return outcome;
  }

  Env env() const { return Env{settings_.get(), host_.get(), &root_}; }

  TempDeviceRoot root_;
  std::unique_ptr<ClientSettings> settings_;
  std::unique_ptr<HostOptions> host_;
  // Written through the pointer given to ReadOptions. Run does not set it back, so between two
  // Runs it keeps the earlier value.
  int status_ = -1;
};

// ---- Probes: what a case looks at after the options were read ----

std::string Mask(const Env&) { return std::to_string(DorvikDebug::DisplayMask()); }
// Joins the name and value arrays pair by pair in the order they were added: "title=hello", or
// "a=1,b=2" for two. With no arguments the result is empty, which is how a case shows that a
// Define line was not applied.
std::string Arguments(const Env& e) {
  std::string out;
  for (int i = 0; i < e.settings->argument_count; ++i)
    out += std::string(i ? "," : "") + e.settings->argumentNames[i] + "=" + e.settings->argumentValues[i];
  return out;
}
// Shortens the result of the 3,000 character line to something readable. "first=" and 2,034
// letters make 2,040 characters, of which the first eight, "first=vv", are shown, followed by the
// length and the mask set by the rest of the line.
std::string SplitLine(const Env& e) {
  return Arguments(e).substr(0, 8) + "... " + std::to_string(Arguments(e).size()) + " mask " + Mask(e);
}
std::string Rotation(const Env& e) { return std::to_string(e.settings->screen_rotate); }
std::string Channels(const Env& e) { return std::to_string(e.settings->sound_channels); }
std::string Quality(const Env& e) { return std::to_string(e.settings->vorla_quality); }
std::string Fonts(const Env&) {
  return std::string(ClientSettings::DeviceFontSans()) + "|" + ClientSettings::DeviceFontSerif() + "|" +
         ClientSettings::DeviceFontMono();
}
// A legacy timer device (10 ms units) that reads 100.
std::string LegacyTimer(const Env& e) {
  // 100 units of 10 ms are 1,000 ms; with DebugTimerOffset 7 the raw time reads 1007. The source
  // is reset after the device file is written, so that the next read chooses its source again and
  // can find the file.
  const uint32_t word = 100;
  if (!e.root->WriteFile("/dev/timerx", &word, sizeof word)) return "no timer";
  ResetRawTimeSource();
  return std::to_string(SI_GetRawTime());
}
std::string TimerOffset(const Env&) { return std::to_string(DebugTimerOffset()); }

TEST_F(Options, FileLinesLongOptionsAndLettersAsTheyAreRead) {
  // Built so that the cut falls between two options. "Define first " has 13 characters, so 2,034
  // letters fill the first 2,047; "LogMask 12" takes the next 10, and 942 blanks with the newline
  // bring the total to 3,000. A reader that takes 2,047 characters at a time then sees "LogMask
  // 12" as a line of its own.
  const std::string long_line = "Define first " + std::string(2047 - 13, 'v') + "LogMask 12" +
                                std::string(3000 - 2047 - 10 - 1, ' ') + "\n";
  ASSERT_EQ(long_line.size(), 3000u);
  // One way of writing an option, the probe that looks at its effect, and a piece of log text that
  // has to appear. Args are the words after the program's name. A null log_has leaves the log
  // unchecked; it does not demand an empty one.
  struct Case {
    const char* name;
    const char* cfg;
    std::vector<std::string> args;
    std::string (*probe)(const Env&);
    std::string want;
    const char* log_has;  // or null
  };
  // Some wanted values need working out. "1023" means that the pass ended before "-l 9" could
  // apply. Quality is held to 0 to 2, so 7 gives 2 and -1 gives 0. Each -r adds 90 to what is
  // there, so RotateScreen 90 in the file and one -r make 180. Blanks end a word for LogMask but
  // stay inside the names of a font map.
  const Case cases[] = {
      {"name in any case", "logMASK 8\n", {}, Mask, "8", nullptr},
      {"a '#' is a second argument", "LogMask 8 # x\n", {}, Mask, "8", nullptr},
      {"third word ignored", "Define title hello world\n", {}, Arguments, "title=hello", nullptr},
      {"too few arguments", "Define title\n", {}, Arguments, "",
       "FindCfgOption() - option Define requires 2 args, 1 specified\n"
       "GetCfgFileOption() - option Define with 1 args title,(null) not recognized, ignoring!\n"},
      {"unknown name", "  NoSuchOption 1 2\n# note\n\n", {}, Arguments, "",
       "GetCfgFileOption() - option NoSuchOption with 2 args 1,2 not recognized, ignoring!\n"},
      {"3,000 characters read as two lines", long_line.c_str(), {}, SplitLine, "first=vv... 2040 mask 12", nullptr},
      {"long option", nullptr, {"--logmask=8"}, Mask, "8", nullptr},
      {"long option, value after a blank", nullptr, {"--LogMask 8"}, Mask, "8", nullptr},
      {"unknown long option ends the pass", nullptr, {"--nosuch=1", "-l", "9"}, Mask, "1023", nullptr},
      {"long Define lacks its second value", nullptr, {"--Define=title", "-l", "9"}, Mask, "1023",
       "FindCfgOption() - option Define requires 2 args, 1 specified\n"},
      {"-d without '='", nullptr, {"-d", "title"}, Arguments, "title=", nullptr},
      {"-d splits at the first '='", nullptr, {"-dtitle=hello=world"}, Arguments, "title=hello=world", nullptr},
      {"illegal channels", nullptr, {"-e", "3"}, Channels, "2", "main(): Illegal audio channels 3\n"},
      {"quality clamped high", nullptr, {"-q", "7"}, Quality, "2", nullptr},
      {"quality clamped low", nullptr, {"-q", "-1"}, Quality, "0", nullptr},
      {"-r twice", nullptr, {"-r", "-r"}, Rotation, "180", nullptr},
      {"file first, then -r", "RotateScreen 90\n", {"-r"}, Rotation, "180", nullptr},
      {"font map", "CustomFontMap A,B,C  # x\n", {}, Fonts, "A|B|C", nullptr},
      {"font map keeps blanks", "CustomFontMap A, B, C\n", {}, Fonts, "A| B| C", nullptr},
      {"font map missing a name", "CustomFontMap A,B\n", {}, Fonts,
       "Bitstream Vera Sans|Bitstream Vera Serif|Bitstream Vera Sans Mono",
       " - required comma-delimited args missing: A,B,(null)\n"},
      {"font map as a long option", nullptr, {"--CustomFontMap=A,B,C"}, Fonts,
       "Bitstream Vera Sans|Bitstream Vera Serif|Bitstream Vera Sans Mono",
       " - CustomFontMap requires multiple option arguments\n"},
      {"timer offset", "DebugTimerOffset 7\n", {}, LegacyTimer, "1007",
       "si_time g_debugTimerOffset = 7ms (00000007) offset 0s\n"},
      {"negative timer offset", "DebugTimerOffset -5\n", {}, TimerOffset, "-6", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reading the log also empties it, so the search below sees what this case wrote and nothing
    // from the one before.
    Log();
    // Lines that are not recognized, and long options that end the pass, still give kRun: the
    // player starts with what was read up to there.
    EXPECT_EQ(Run(c.cfg, c.args), OptionsOutcome::kRun);
    EXPECT_EQ(c.probe(env()), c.want);
    const std::string log = Log();
    if (c.log_has) {
      EXPECT_NE(log.find(c.log_has), std::string::npos) << log;
    }
  }
}

TEST_F(Options, ALetterItsLongNameAndItsFileLineActAlike) {
  // One option in its three spellings, which must leave the same value behind. The value is text,
  // as it would be typed; the builder below adds the dash, the equals sign or the blank.
  struct Case {
    char letter;
    const char* name;
    const char* value;  // null: the option takes none
    std::string (*probe)(const Env&);
    std::string want;
  };
  // Where the probe does not give back the value itself: VideoWidth 480 is seen through the
  // stride, 960, two bytes a pixel. ASNativeTSOpts 4661 is 0x1235 and is shared out: the lowest
  // hex digit gives 5, the next two give 0x230 = 560, and 0x1000 reaches neither field.
  // HTTPCacheSize -5 ends as 0.
  const Case cases[] = {
      {'m', "Max32KBlocks", "100", [](const Env& e) { return std::to_string(e.settings->memoryBlocks); }, "100"},
      {'x', "VideoWidth", "480", [](const Env& e) { return std::to_string(e.settings->screen_stride); }, "960"},
      {'L', "MessageOpts", "1", [](const Env& e) { return std::to_string(e.settings->messageOptions); }, "1"},
      {'P', "PreloadWidget", "/psp/a.swf",
       [](const Env& e) { return std::string(e.settings->preloads ? e.settings->preloads->name : "none"); },
       "/psp/a.swf"},
      {'o', "NetOpenDebug", "0", [](const Env& e) { return std::to_string(e.host->netOpenDebug); }, "0"},
      {'N', "ASNativeTSOpts", "4661",  // 0x1235
       [](const Env& e) { return std::to_string(e.host->nativeDebugFlags) + " " + std::to_string(e.host->touchDebugFlags); },
       "5 560"},
      {'j', "CacheOptions", "3:/mnt/usb/cache",
       [](const Env& e) { return std::to_string(e.host->cacheOptions) + " " + e.host->cacheDataDir; },
       "3 /mnt/usb/cache"},
      {'u', "HTTPCacheSize", "-5", [](const Env& e) { return std::to_string(e.settings->url_cache_blocks); }, "0"},
      {'R', "BacktickDebug", "1", [](const Env&) { return std::to_string(BacktickDebug()); }, "1"},
      {'w', "BacktickLongTimeout", "3", [](const Env&) { return std::to_string(BacktickLongTimeout()); }, "3"},
      {'W', "BacktickLongTimeoutAct", "1", [](const Env&) { return std::to_string(BacktickLongTimeoutAction()); },
       "1"},
      {'Q', "EnableQuit", nullptr, [](const Env& e) { return std::to_string(e.settings->allowQuit); }, "1"},
      {'C', "EnableXDomain", nullptr,
       [](const Env& e) { return std::to_string(e.settings->crossDomainChangeFlag); }, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // For Max32KBlocks and 100 the three forms are "-m" with "100" as the next word,
    // "--Max32KBlocks=100" and the line "Max32KBlocks 100". An option without a value, such as
    // EnableQuit, is its name alone in each form.
    const std::string letter = std::string("-") + c.letter;
    // The letter R takes no value: the word after it is the next option.
    std::vector<std::string> short_form = {letter};
    if (c.value && c.letter != 'R') short_form.push_back(c.value);
    std::string long_form = std::string("--") + c.name + (c.value ? std::string("=") + c.value : "");
    std::string file_form = std::string(c.name) + (c.value ? std::string(" ") + c.value : "") + "\n";
    // Some of these options, -w and -W among them, print to standard error. The text is taken and
    // dropped here; WhatTheyPrintOnStandardError checks it.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run(nullptr, short_form), OptionsOutcome::kRun);
    // The probe has to run before the next Run, which destroys the settings it reads and puts the
    // process-wide values back.
    const std::string by_letter = c.probe(env());
    EXPECT_EQ(Run(nullptr, {long_form}), OptionsOutcome::kRun);
    const std::string by_name = c.probe(env());
    EXPECT_EQ(Run(file_form.c_str(), {}), OptionsOutcome::kRun);
    const std::string by_file = c.probe(env());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(by_letter, c.want);
    EXPECT_EQ(by_name, c.want);
    EXPECT_EQ(by_file, c.want);
  }
}

TEST_F(Options, EveryOptionReachesItsField) {
  // The file has to exist before the options are read, since CustomFontMovie names it. Its six
  // bytes are the size checked at the end of the test.
  ASSERT_TRUE(root_.WriteFile("/psp/font.swf", "FWS123"));
  // The numbers 161 to 195 are used once each, so a value that lands in a neighbour's field fails
  // two checks rather than passing by chance. Options with a small range or a path have values of
  // their own.
  const char* cfg =
      "RegisterSIGPWRHandler 0\nWidgetLoadTimeout 161\nDisplayShiftInterval 162\nMaxLocalMemBlocksMaster 163\n"
      "MaxLocalMemBlocksSlave 164\nCriticalLowMemory 165\nFatalLowMemory 166\nKX_AutoGCLowMemK 167\n"
      "KX_AutoGCLowMemDivisor 168\nSamplesPerBufferSlave 169\nSoundHWSync 3\nSoundHWSyncSlave 170\n"
      "ALSADebug 171\nLibcurlConnectTimeout 172\nLibcurlTimeout 173\nZorbeqPipe 0\nZorbeqLog /tmp/zorbeq.log\n"
      "ZorbeqCmdResponseTimeout 174\nZorbeqPingInterval 175\nZorbeqPingResponseTimeout 176\n"
      "ZorbeqRestartMinimumInterval 177\nTSDiscardPolicy 178\nTSMaxPerCycle 179\nTSDupeRemoval 180\n"
      "MaxVideoFramesToProcess 181\nCustomFontMovie /psp/font.swf\nDorvpipeOptions 5\nZorbeqStart 1\n"
      "MaxLoadsPerDomain 182\nHTTPStallTimeout 183\nSharedObjectSiteK 184\nSharedObjectStoreK 185\n"
      "MaxHTTPBufferK 186\nDownloadSiteK 187\nDownloadFolderK 188\nMaxSocketSendK 189\nMaxQueuedLoads 190\n"
      "MaxLocalConnectionMessages 191\nMaxLocalConnectionK 192\nHeapReserveK 193\nDownloadSiteFiles 194\n"
      "DownloadFolderFiles 195\n";
  // Order matters in this line. -x also sets the stride, 802 for a width of 401, and the later -s
  // 999 replaces it. The command line comes after the file, so -3 undoes ZorbeqStart 1 and -i
  // replaces SoundHWSync 3. -X takes no value, so "ignored.swf" is the first word that is no
  // option and ends the reading.
  EXPECT_EQ(Run(cfg, {"-m", "101", "-x", "401", "-y", "301", "-s", "999", "-n", "8", "-p", "22050", "-k", "1", "-e",
                      "1", "-b", "1024", "-q", "1", "-o", "1", "-D", "-A", "-u", "2048", "-a", "3", "-S",
                      "/tmp/stats.html", "-I", "30", "-L", "1", "-M", "/psp/master.swf", "-E", "/etc/certs.pem", "-f",
                      "3", "-P", "/psp/p1.swf", "-P", "/psp/p2.swf", "-T", "/tmp/timing.txt", "-K", "1", "-Y", "40",
                      "-Z", "90", "-z", "-t", "12", "-c", "1", "-c", "2", "-2", "-C", "-Q", "-3", "-i",
                      "/psp/intro.swf", "-X", "ignored.swf"}),
            OptionsOutcome::kRun);
  const ClientSettings& s = *settings_;
  const HostOptions& h = *host_;
  EXPECT_STREQ(s.fileName, "/psp/intro.swf");
  EXPECT_EQ(s.soundHwSync, 1);  // the intro movie, after the file's 3
  EXPECT_EQ(s.memoryBlocks, 101);
  EXPECT_EQ(s.screenWidth, 401);
  EXPECT_EQ(s.screenHeight, 301);
  EXPECT_EQ(s.screen_stride, 999);
  EXPECT_FALSE(s.screen_update);
  EXPECT_EQ(s.vorla_quality, 1);
  EXPECT_FALSE(s.audioEnabled);
  EXPECT_EQ(s.sound_buffers, 8);
  EXPECT_EQ(s.sound_sample_rate, 22050);
  EXPECT_EQ(s.sound_channels, 1);
  EXPECT_EQ(s.sound_bytes_per_channel, 1);
  EXPECT_EQ(s.sound_samples_per_buffer, 1024);
  EXPECT_EQ(s.url_cache_blocks, 2048);
  EXPECT_EQ(s.url_cache_aggression_lvl, 3);
  EXPECT_TRUE(s.captureCache);
  EXPECT_TRUE(s.useCache);
  EXPECT_STREQ(s.htmlCacheStatsFile, "/tmp/stats.html");
  EXPECT_EQ(s.htmlCacheWriteInterval, 30);
  EXPECT_EQ(s.messageOptions, 1);
  EXPECT_TRUE(s.crossDomainChangeFlag);
  EXPECT_TRUE(s.allowQuit);
  EXPECT_EQ(s.widgetLoadTimeout, 161);
  // Each -P adds an entry; the second does not replace the first.
  EXPECT_EQ(s.preloadCount, 2);
  EXPECT_STREQ(h.masterPath, "/psp/master.swf");
  EXPECT_STREQ(h.certListFile, "/etc/certs.pem");
  EXPECT_EQ(h.registerSigpwr, 0);
  EXPECT_TRUE(h.ignoreRunningInstance);
  EXPECT_EQ(h.frameBufferOpts, 3);
  EXPECT_EQ(h.displayShiftInterval, 162);
  EXPECT_EQ(h.maxLocalMemBlocksMaster, 163);
  EXPECT_EQ(h.maxLocalMemBlocksSlave, 164);
  EXPECT_EQ(h.criticalLowMemoryK, 165);
  EXPECT_EQ(h.fatalLowMemoryK, 166);
  EXPECT_EQ(h.autoGCLowMemK, 167);
  EXPECT_EQ(h.autoGCLowMemDivisor, 168);
  EXPECT_EQ(h.samplesPerBufferSlave, 169);
  EXPECT_EQ(h.soundHwSyncSlave, 170);
  EXPECT_EQ(h.alsaDebug, 171);
  EXPECT_EQ(h.libcurlConnectTimeout, 172);
  EXPECT_EQ(h.libcurlTimeout, 173);
  EXPECT_EQ(h.netOpenDebug, 1);
  EXPECT_EQ(h.zorbeqPipe, 0);
  EXPECT_EQ(h.zorbeqStart, 0);  // the file's 1, then -3
  EXPECT_STREQ(h.zorbeqLog, "/tmp/zorbeq.log");
  EXPECT_EQ(h.zorbeqCmdResponseTimeout, 174);
  EXPECT_EQ(h.zorbeqPingInterval, 175);
  EXPECT_EQ(h.zorbeqPingResponseTimeout, 176);
  EXPECT_EQ(h.zorbeqRestartMinimumInterval, 177);
  EXPECT_EQ(h.tsDiscardPolicy, 178);
  EXPECT_EQ(h.tsMaxPerCycle, 179);
  EXPECT_EQ(h.tsDupeRemoval, 180);
  EXPECT_EQ(h.maxVideoFramesToProcess, 181);
  EXPECT_EQ(h.maxLoadsPerDomain, 182);
  EXPECT_EQ(h.httpStallTimeout, 183);
  EXPECT_EQ(h.sharedObjectSiteK, 184);
  EXPECT_EQ(h.sharedObjectStoreK, 185);
  EXPECT_EQ(h.maxHTTPBufferK, 186);
  EXPECT_EQ(h.downloadSiteK, 187);
  EXPECT_EQ(h.downloadFolderK, 188);
  EXPECT_EQ(h.maxSocketSendK, 189);
  EXPECT_EQ(h.maxQueuedLoads, 190);
  EXPECT_EQ(h.maxLocalConnectionMessages, 191);
  EXPECT_EQ(h.maxLocalConnectionK, 192);
  EXPECT_EQ(h.heapReserveK, 193);
  EXPECT_EQ(h.downloadSiteFiles, 194);
  EXPECT_EQ(h.downloadFolderFiles, 195);
  EXPECT_EQ(h.tsQuadKeyMapping, 1);
  EXPECT_STREQ(h.timingStatsFile, "/tmp/timing.txt");
  EXPECT_EQ(h.timingRunLength, 12);
  EXPECT_EQ(h.minPumpDelay, 40);
  EXPECT_EQ(h.maxPumpDelay, 90);
  // Starts at 0 so that the 6 checked below can only come from the call: the length of "FWS123".
  long size = 0;
  ASSERT_NE(ClientSettings::CustomFontMovie(&size), nullptr);
  EXPECT_EQ(size, 6);
}

TEST_F(Options, WhatTheyPrintOnStandardError) {
  struct Case {
    std::vector<std::string> args;
    const char* want;
  };
  // The whole of standard error is compared, so an extra line fails the case too. -W 9 gives the
  // text of -W 2: a number past the known actions is taken as the exit action.
  const Case cases[] = {
      {{"-u", "-5"}, "Invalid url cache block size -5K - disabling cache\n"},
      {{"-w", "4"}, "Backtick long timeout = 4 seconds\n"},
      {{"-W", "0"}, "When backtick long timeout is reached: complain and continue\n"},
      {{"-W", "1"}, "When backtick long timeout is reached: abort backtick command\n"},
      {{"-W", "2"}, "When backtick long timeout is reached: exit vorlaplayer\n"},
      {{"-W", "9"}, "When backtick long timeout is reached: exit vorlaplayer\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run(nullptr, c.args), OptionsOutcome::kRun);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.want);
  }
}

TEST_F(Options, FileLinesLogWhatTheyApply) {
  struct Case {
    const char* line;
    const char* want;
  };
  // Values that are changed on the way in: HeapDestructionBypass 7 names no instance,
  // MaxTraceLength 9999 is cut to 256, TimePrefixAddition 7 becomes 0, and FakeBentKeyFlagMask 511
  // (0x1ff) is cut to 0xff. Masks are written in decimal and logged in hex, so 80 appears as 0x50.
  // The long number for DebugTimerOffset is -2501 shown as an unsigned 64-bit value.
  const Case cases[] = {
      {"HeapDestructionBypass 3", "Heap destruction bypass is turned on for: both master and slave instances\n"},
      {"HeapDestructionBypass 1", "Heap destruction bypass is turned on for: master instance\n"},
      {"HeapDestructionBypass 7", "Heap destruction bypass is turned on for: <none>\n"},
      {"PrivilegedCallExceptions 80", "Setting privileged call exception mask to 0x50\n"},
      {"MediaPlaybackResource /psp/a.mp3", "Playing media resource /psp/a.mp3 - ignoring -i argument\n"},
      {"MaxTraceLength 99",
       "Using MaxTraceLength = 99 - Actionscript trace() statements will be truncated to 99 characters\n"},
      {"MaxTraceLength 9999",
       "Using MaxTraceLength = 256 - Actionscript trace() statements will be truncated to 256 characters\n"},
      {"TimePrefixAddition 2", "Using TimePrefixAddition = 2\n"},
      {"TimePrefixAddition 7", "Using TimePrefixAddition = 0\n"},
      {"InitFB 2", "Using fb=2 for initial frame buffer\n"},
      {"ClientFB 1", "Using client fb=1 (/dev/fb1)\n"},
      {"MasterFB 0", "Using master fb=0 (/dev/fb0)\n"},
      {"InitialMemoryKClient 512", "Initial memory allocation for client instances will be 512k\n"},
      {"InitialMemoryKMaster 1024", "Initial memory allocation for master instance will be 1024k\n"},
      {"CutSoundObjectOnClose 0", "All sound streams will NOT be flushed on close\n"},
      {"CutSoundObjectOnClose 1", "All sound streams will be flushed on close\n"},
      {"CacheCollectionInterval 60", "Setting default cache collection interval to 60s\n"},
      {"HTTPCacheSizeMinPct 70", "When HTTP memory cache reaches 100%, utilization will be reduced to 70%\n"},
      {"HandleBrokenHTTP 0", "Setting handleBrokenHTTP to 0\n"},
      {"SocketConnectTimeout 5", "Setting XML socket connect timeout to 5 seconds\n"},
      {"MaxLoadsPerDomain 30", "MaxLoadsPerDomain 30 (open loads the code of one site may hold)\n"},
      {"HTTPStallTimeout 20", "HTTPStallTimeout 20 (seconds without a byte that fail a transfer)\n"},
      {"HTTPStallTimeout -4",
       "HTTPStallTimeout -4 refused: not 0 (its default) nor a whole number from 1 to 2147483; it stays 60\n"},
      {"MaxHTTPBufferK 2048", "MaxHTTPBufferK 2048 (KB all transfers may hold of their answers)\n"},
      {"CodePage 3", "Using code page 3\n"},
      {"AssumeUTF-8 1", "Assuming UTF-8 for input: 1\n"},
      {"ZorbeqStart 1", "Zorbeq autostart is ON\n"},
      {"ZorbeqStart 0", "Zorbeq autostart is off\n"},
      {"UseDeprecatedTS 0", "Setting use of deprecated touchscreen interface to 0\n"},
      {"TouchscreenEventInterface /dev/input/event3", "Setting touchscreen event interface to /dev/input/event3\n"},
      {"KbdEventInterface /dev/input/event1", "Setting kbd event interface to /dev/input/event1\n"},
      {"WheelDevice /dev/input/event2", "Using mouse wheel device /dev/input/event2\n"},
      {"FakeBentKeyFlagMask 511", "Setting fakebentkeyflagmask to 0xff\n"},
      {"FakeBentKeyCode 26", "Setting fakebentkeycode to 0x1a\n"},
      {"UseAccelShm", "Will attempt to read accelerometer data from userspace daemon via shm\n"},
      {"GlobalHeapSize 8", "main(): using global heap for 8mb\n"},
      {"LogMask 1023", "New display mask = 03ff\n"},
      {"DebugTimerOffset -2500", "si_time g_debugTimerOffset = 18446744073709549115ms (fffffffffffff63b) offset 2s\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Log();
    EXPECT_EQ(Run((std::string(c.line) + "\n").c_str(), {}), OptionsOutcome::kRun);
    const std::string log = Log();
    // The log holds other lines besides, such as the one naming the file that was read, so the
    // wanted text is searched for and not compared as a whole.
    EXPECT_NE(log.find(c.want), std::string::npos) << log;
  }
}

// Every bound setting means one thing: read from a trusted file, 0 gives
// its default (also after a line that set it), a whole number within its
// range is taken, and anything else (negative, past its range or its type,
// no whole number) is refused with a log line and leaves the setting as it
// was. From a file anyone may write, none is read at all.
TEST_F(Options, EveryBoundSettingTakesZeroAsItsDefaultAndRefusesWhatIsOutOfRange) {
  // The rows are the code's own table (BoundSettings), so a setting added
  // there is held to the same rules here without a second copy.
  size_t count = 0;
  const BoundSetting* table = BoundSettings(&count);
  ASSERT_NE(table, nullptr);
  ASSERT_GT(count, 0u);
  // Each names an option of the configuration, once, with a range a value
  // can fall in.
  for (size_t i = 0; i < count; ++i) {
    // The name comes from the setting's code. "?" stands for a code without a name, and such a
    // setting could not be written in a configuration file.
    const char* name = BoundSettingName(table[i]);
    SCOPED_TRACE(name);
    EXPECT_STRNE(name, "?");
    // The smallest value has to be at least 1 because 0 is taken: it asks for the default. The
    // largest has to fit in an int, the type of the field that receives it.
    EXPECT_GE(table[i].least, 1);
    EXPECT_LE(table[i].least, table[i].most);
    EXPECT_LE(table[i].most, static_cast<long>(INT32_MAX));
    // A default of 0 lies outside the range, so it needs words of its own to say what it means.
    // Any other default must itself be a value that the setting accepts.
    EXPECT_TRUE(table[i].fallback == 0 ? table[i].fallback_words != nullptr
                                       : table[i].fallback >= table[i].least && table[i].fallback <= table[i].most);
    // Compares each pair once. Two rows with one code would bind the same option to two fields or
    // two ranges.
    for (size_t j = i + 1; j < count; ++j) EXPECT_NE(table[i].code, table[j].code);
  }
  // A copy of what the checks need from a table row. The member pointer lets one piece of code
  // read whichever HostOptions field the setting fills.
  struct Row {
    std::string name;
    int HostOptions::*field;
    int fallback;
    long least;
    long most;
  };
  std::vector<Row> rows;
  for (size_t i = 0; i < count; ++i)
    rows.push_back({BoundSettingName(table[i]), table[i].field, table[i].fallback, table[i].least, table[i].most});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string name = row.name;
    const std::string least = std::to_string(row.least);
    // Reads the lines as the configuration file of a fresh start and returns the field afterwards.
    // Each call makes new host options, so a field that no accepted line touches comes back at its
    // default.
    auto value = [&](const std::string& lines) {
      EXPECT_EQ(Run(lines.c_str(), {}), OptionsOutcome::kRun);
      return host_.get()->*row.field;
    };
    EXPECT_EQ(HostOptions().*row.field, row.fallback) << "a process starts at the default";
    EXPECT_EQ(value(name + " " + least + "\n"), row.least);
    EXPECT_EQ(value(name + " " + std::to_string(row.most) + "\n"), row.most);
    Log();
    // The first line moves the setting away from its default and the second must bring it back.
    // With "0" alone, a reader that ignored the zero would pass as well.
    EXPECT_EQ(value(name + " " + least + "\n" + name + " 0\n"), row.fallback);
    EXPECT_NE(Log().find(name + " 0: "), std::string::npos);
    // The list covers negative numbers down to the lowest 32-bit one, the first number past the
    // range, one too long for 64 bits, digits followed by letters, plain letters and a sign
    // without digits.
    std::vector<std::string> refused = {"-1", "-2147483648", std::to_string(row.most + 1), "99999999999999999999",
                                        "12abc", "abc", "+"};
    // With a least value of 1 the number below it is 0, which is accepted as the request for the
    // default, so it joins the list only when the range starts higher.
    if (row.least > 1) refused.push_back(std::to_string(row.least - 1));
    for (const std::string& bad : refused) {
      SCOPED_TRACE(bad);
      Log();
      EXPECT_EQ(value(name + " " + bad + "\n"), row.fallback);
      EXPECT_NE(Log().find(name + " " + bad + " refused: not 0 (its default) nor a whole number from " + least +
                           " to " + std::to_string(row.most) + "; it stays " + std::to_string(row.fallback) + "\n"),
                std::string::npos);
      // With the lowest allowed value set on the line before, a refusal that reset the field to
      // its default would show here.
      EXPECT_EQ(value(name + " " + least + "\n" + name + " " + bad + "\n"), row.least) << "a refusal changes nothing";
    }
    // Written where anyone may write, the line is not read.
    ASSERT_TRUE(root_.WriteFile("/tmp/vorlaplayer.cfg", name + " " + least + "\n"));
    Log();
    // No cfg is given, so Run leaves the file in /tmp alone and the search finds it.
    EXPECT_EQ(Run(nullptr, {}), OptionsOutcome::kRun);
    EXPECT_EQ(host_.get()->*row.field, row.fallback);
    EXPECT_NE(Log().find("ReadConfigFile() - " + name + " in /tmp/vorlaplayer.cfg ignored: a file in /tmp may not "
                         "grant privilege\n"),
              std::string::npos);
    // /tmp is searched before /psp. Left in place, this file would be read instead of the one that
    // Run writes for the next row.
    ASSERT_EQ(unlink(root_.Path("/tmp/vorlaplayer.cfg").c_str()), 0);
  }
}

TEST_F(Options, OptionsThatEndTheProgram) {
  // Options that stop the start-up, with the outcome, the exit status and a piece of what is
  // printed. An empty err_has is found in any text, so it checks nothing about the output.
  struct Case {
    const char* cfg;
    std::vector<std::string> args;
    OptionsOutcome want;
    int status;
    const char* err_has;
  };
  // An unknown letter and a letter without its value both come back from the parser as '?', code
  // 63, and end in the usage text with status 1. "Help" in the file stops the start before the
  // command line is applied, so its "-l 9" has no effect. -F gives an outcome of its own and
  // status 0.
  const Case cases[] = {
      {nullptr, {"-B"}, OptionsOutcome::kExit, 1, "invalid option -- 'B'\nInvalid option -? (63)\nusage: "},
      {nullptr, {"-i"}, OptionsOutcome::kExit, 1, "option requires an argument -- 'i'\nInvalid option -? (63)\n"},
      {nullptr, {"-h"}, OptionsOutcome::kExit, 1, "usage: dorvikvorlaplayer -i <filename> [\n"},
      {nullptr, {"--help"}, OptionsOutcome::kExit, 1, "usage: "},
      {"Help\n", {"-l", "9"}, OptionsOutcome::kExit, 1, "usage: "},
      {nullptr, {"-F", "1", "-l", "9"}, OptionsOutcome::kSignalRunning, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run(c.cfg, c.args), c.want);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status_, c.status);
    EXPECT_NE(err.find(c.err_has), std::string::npos) << err;
    EXPECT_EQ(DorvikDebug::DisplayMask(), 0x3FFu);  // nothing after it applied
  }
  // host_ still belongs to the last case above, the one with "-F 1".
  EXPECT_EQ(host_->signalToSend, 1);

  testing::internal::CaptureStdout();
  // Options before -v have been applied when it ends the reading, which the check of
  // ignoreRunningInstance shows. The version goes to standard output and counts as success, unlike
  // the usage text.
  EXPECT_EQ(Run(nullptr, {"-z", "-v", "-l", "9"}), OptionsOutcome::kExit);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "9.60.2836\n");
  EXPECT_EQ(status_, 0);
  EXPECT_TRUE(host_->ignoreRunningInstance);
}

TEST_F(Options, UsageListsEveryLetterWithItsDefault) {
  // PrintUsage writes to a stream, so a temporary file takes the text. It has to be rewound before
  // reading, because writing left the position at its end; the file vanishes when it is closed.
  FILE* out = tmpfile();
  ASSERT_NE(out, nullptr);
  PrintUsage("player", out);
  rewind(out);
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, out)) > 0) text.append(buf, n);
  fclose(out);
  // A search backwards from position 0 can match nowhere but at the start, so this asks whether
  // the text begins with the line.
  EXPECT_EQ(text.rfind("usage: player -i <filename> [\n", 0), 0u);
  const std::string tail =
      "] ([X] marks development-only options)\nwhere swf file specified by -i is the main movie to play (master "
      "instance)\n";
  // The subtraction below is unsigned: on a text shorter than the tail it would wrap round to a
  // huge position, so the length is required first.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  // Each letter must start a line of its own: a newline, two blanks, the dash, the letter and a
  // blank. A letter that is merely mentioned in another option's text does not count.
  for (char letter : std::string("mxysnbpekrqdoDAuaSILlMEfHPUTKYZzXtRNwWFgGj23vh")) {
    SCOPED_TRACE(letter);
    EXPECT_NE(text.find(std::string("\n  -") + letter + " "), std::string::npos);
  }
  EXPECT_NE(text.find("  -m <32K memory blocks (384 = 12mb)>\n"), std::string::npos);
  EXPECT_NE(text.find("  -r [X] (rotate additional 90 degrees - may be used multiple times)\n"), std::string::npos);
  EXPECT_NE(text.find("  -U (do not load /usr/widgets/preload.swf)\n"), std::string::npos);
  EXPECT_NE(text.find("1=errors, 2=warnings, 4=info, 8=trace, 16=debug,"), std::string::npos);
  EXPECT_NE(text.find("32=AS trace, 64=AS debug, 128=realtime debug, 256=video stats"), std::string::npos);
  EXPECT_NE(text.find("<signal to send running instance {SIGTERM=15, SIGHUP=1, SIGUSR1=10, SIGUSR2=12)>"),
            std::string::npos);
  EXPECT_NE(text.find("SIGHUP (-F1) triggers processing of events read from /tmp/vorlaplayer.event"),
            std::string::npos);
  EXPECT_NE(text.find("  -G <alternate cfg file or none>\n"), std::string::npos);
}

TEST_F(Options, TheConfigurationFileIsSearchedOrNamed) {
  // Each file sets a mask of its own, so the mask alone tells which one was read: 1022 for /tmp,
  // 1021 for /psp, 1015 for the named file, 1020 for USB, and 1023 when none was.
  ASSERT_TRUE(root_.WriteFile("/tmp/vorlaplayer.cfg", "LogMask 1022\n"));
  ASSERT_TRUE(root_.WriteFile("/psp/vorlaplayer.cfg", "LogMask 1021\n"));
  ASSERT_TRUE(root_.WriteFile("/psp/other.cfg", "LogMask 1015\n"));
  struct Case {
    std::vector<std::string> args;
    const char* usb;  // /mnt/usb/vorlaplayer.cfg, or null for none
    unsigned mask;
    const char* log_has;
  };
  // The search takes the first file it finds: USB at place 0, then /tmp at place 1. /psp exists
  // throughout and its 1021 is never the answer, since /tmp comes before it. A file named with -G,
  // attached or as the next word, replaces the search, and NONE means no file at all.
  const Case cases[] = {
      {{}, nullptr, 1022, "reading configuration from /tmp/vorlaplayer.cfg (search order 1)\n"},
      {{}, "LogMask 1020\n", 1020, "reading configuration from /mnt/usb/vorlaplayer.cfg (search order 0)\n"},
      {{"-G", "/psp/other.cfg"}, "LogMask 1020\n", 1015, "main(): using config file /psp/other.cfg\n"},
      {{"-G/psp/other.cfg"}, nullptr, 1015, nullptr},
      {{"-G", "/psp/missing.cfg"}, nullptr, 1023, "cfgFile /psp/missing.cfg not found\n"},
      {{"-G", "NONE"}, "LogMask 1020\n", 1023, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "search" : c.args.back());
    // The USB file comes first in the search, so one left by an earlier case would be read in
    // place of /tmp. It is removed when the case has none; removing a file that is not there does
    // no harm.
    if (c.usb)
      ASSERT_TRUE(root_.WriteFile("/mnt/usb/vorlaplayer.cfg", c.usb));
    else
      unlink(root_.Path("/mnt/usb/vorlaplayer.cfg").c_str());
    Log();
    // The file is read first: a mask from the command line would win.
    std::vector<std::string> args = c.args;
    EXPECT_EQ(Run(nullptr, args), OptionsOutcome::kRun);
    EXPECT_EQ(DorvikDebug::DisplayMask(), c.mask);
    DorvikDebug::SetDisplayMask(0x3FF);
    const std::string log = Log();
    if (c.log_has) {
      EXPECT_NE(log.find(c.log_has), std::string::npos) << log;
    }
    // A named file that is missing does not send the player back to the search, although /tmp and
    // /psp both hold a file it could read.
    if (c.mask == 1023) {
      EXPECT_EQ(log.find("reading configuration"), std::string::npos) << log;
    }
  }
}

TEST_F(Options, DefaultPreloadIsDecidedByTheCommandLineAlone) {
  // The device root starts without a preload file, so the default is dropped with a warning and
  // the player runs on.
  EXPECT_EQ(Run(nullptr, {}), OptionsOutcome::kRun);
  EXPECT_EQ(ClientSettings::GlobalPreloadCount(), 0);
  EXPECT_NE(Log().find("main() - warning, cannot find /usr/widgets/preload.swf, no default preloads in effect\n"),
            std::string::npos);

  ASSERT_TRUE(root_.WriteFile("/usr/widgets/preload.swf", "FWS"));
  // The default preload is settled by the pre-scan, which looks at the letters of the command
  // line. The option's name in the file, or as a long option, comes too late to change it; -U
  // further down does.
  EXPECT_EQ(Run("DisablePreload\n", {}), OptionsOutcome::kRun);  // no effect in the file
  ASSERT_EQ(ClientSettings::GlobalPreloadCount(), 1);
  EXPECT_STREQ(ClientSettings::GlobalPreloads()->name, "/usr/widgets/preload.swf");
  EXPECT_EQ(Run(nullptr, {"--DisablePreload"}), OptionsOutcome::kRun);  // nor as a long option
  EXPECT_EQ(ClientSettings::GlobalPreloadCount(), 1);
  EXPECT_EQ(Run(nullptr, {"-z", "-U"}), OptionsOutcome::kRun);
  EXPECT_EQ(ClientSettings::GlobalPreloadCount(), 0);
  EXPECT_TRUE(host_->ignoreRunningInstance);
}

// The pre-scan on its own, without ReadOptions. A case gives the words and the fields of the
// result; a null config stands for configGiven being false, in which case the path is not looked
// at.
TEST_F(Options, PreScanTakesHeapSizeAndFileAttachedOrFromTheNextWord) {
  struct Case {
    std::vector<const char*> words;
    unsigned heap;
    const char* config;
    bool preload;
    bool check;
  };
  // A value may be attached, as in "-g8", or be the next word, as in "-g 16". Both -U and -v turn
  // the default preload off. In "-G -U" the second word is used up as a path, so the preload stays
  // on.
  const Case cases[] = {
      {{"p", "-g8", "-G", "/a.cfg"}, 8, "/a.cfg", true, false},
      {{"p", "-g", "16", "-G/b.cfg", "-X"}, 16, "/b.cfg", true, true},
      {{"p", "-v"}, 0, nullptr, false, false},
      {{"p", "-i", "x.swf", "-U"}, 0, nullptr, false, false},
      {{"p", "-g"}, 0, nullptr, true, false},  // nothing after it: no value
      {{"p", "-G", "-U"}, 0, "-U", true, false},  // the word is G's value, as getopt reads it
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    // The cast serves the type of argv alone. No null follows the last word here, so the pre-scan
    // has to stop by the count, above all in the case that ends with "-g".
    for (const char* w : c.words) argv.push_back(const_cast<char*>(w));
    CommandLinePreScan pre;
    PreScanCommandLine(static_cast<int>(argv.size()), argv.data(), &pre);
    SCOPED_TRACE(c.words[1]);
    EXPECT_EQ(pre.heapMegabytes, c.heap);
    EXPECT_EQ(pre.configGiven, c.config != nullptr);
    if (c.config) {
      EXPECT_STREQ(pre.configPath, c.config);
    }
    EXPECT_EQ(pre.defaultPreload, c.preload);
    EXPECT_EQ(pre.heapCheck, c.check);
  }
}

TEST_F(Options, ScreenSizeFromTheEnvironmentOnlyWithBothValues) {
  struct Case {
    const char* x;
    const char* y;
    int width, height, stride;
  };
  // The size is taken when both variables are there; with one of them missing the default of 320
  // by 240 stays. The stride is two bytes a pixel, 1280 for 640 and 640 for 320.
  const Case cases[] = {{"640", "480", 640, 480, 1280}, {"640", nullptr, 320, 240, 640}, {nullptr, "480", 320, 240, 640}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.x ? c.x : "-") + "x" + (c.y ? c.y : "-"));
    // Run cannot be used here: it removes both variables before it reads the options. The objects
    // are made by hand, and the pre-scan result is left as it was constructed, for a command line
    // with no options.
    settings_.reset(new ClientSettings);
    host_.reset(new HostOptions);
    if (c.x) setenv("VIDEO_X_RES", c.x, 1); else unsetenv("VIDEO_X_RES");
    if (c.y) setenv("VIDEO_Y_RES", c.y, 1); else unsetenv("VIDEO_Y_RES");
    char program[] = "p";
    char* argv[] = {program, nullptr};
    CommandLinePreScan pre;
    int status;
    EXPECT_EQ(ReadOptions(pre, 1, argv, settings_.get(), host_.get(), &status), OptionsOutcome::kRun);
    EXPECT_EQ(settings_->screenWidth, c.width);
    EXPECT_EQ(settings_->screenHeight, c.height);
    EXPECT_EQ(settings_->screen_stride, c.stride);
  }
}

TEST_F(Options, MemoryReportBitsReachTheBlockHeapsAndMallocTrace) {
  struct Case {
    const char* bits;
    bool alloc_line, free_line, trace;
  };
  // 128 logs the taking of a block, 256 its return and 4 both, while 32 turns on the malloc trace
  // and leaves the block lines off. 9, which is 8 + 1, does none of the three: its bits are not
  // among those looked at here.
  const Case cases[] = {{"128", true, false, false}, {"256", false, true, false}, {"4", true, true, false},
                        {"32", false, false, true},  {"9", false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    EXPECT_EQ(Run(nullptr, {"-H", c.bits}), OptionsOutcome::kRun);
    EXPECT_EQ(host_->httpMallocOpts, static_cast<uint32_t>(atoi(c.bits)));
    EXPECT_EQ(DorvikMem::MallocTrace(), c.trace);
    Log();
    {
      // The handle is a made-up address that identifies the heap in the log, which is why the
      // lines searched for contain 0x10. The heap is gone before the log is read.
      MemoryObject heap(reinterpret_cast<ZQ_Object*>(0x10), 8);
      void* block = heap.Alloc(1);
      ASSERT_NE(block, nullptr);
      heap.Free(block);
    }
    const std::string log = Log();
    EXPECT_EQ(log.find("MemoryObject::Alloc(0x10): alloc 32K") != std::string::npos, c.alloc_line) << log;
    EXPECT_EQ(log.find("MemoryObject::Free(0x10) free 32K") != std::string::npos, c.free_line) << log;
  }
}

TEST_F(Options, RunTimeBudgetAndLogFile) {
  // The log file is opened beneath the device root, so its folder has to exist there first. The
  // second half of the test shows what a missing folder does: no log file, an error line with
  // errno 2, and a start that still goes on.
  ASSERT_TRUE(root_.MakeDir("/tmp"));
  EXPECT_EQ(Run("MaxSecondsRuntime 3600\n", {"--LogFile=/tmp/player.log"}), OptionsOutcome::kRun);
  EXPECT_EQ(g_maxSecondsRuntime, 3600);
  ASSERT_NE(host_->logFile, nullptr);
  EXPECT_EQ(DorvikDebug::LogStream(), host_->logFile);
  // Children started by the player do not inherit the log.
  EXPECT_EQ(fcntl(fileno(host_->logFile), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  DorvikDebug::Print("a line for the file\n");
  // Closing writes out what is still buffered, so the file can be compared as a whole. The log
  // must then be pointed back at the capture file, since the stream it was using is closed and the
  // second half reads through Log() again.
  host_->CloseLogFile();
  DorvikDebug::SetLogFile(file_);
  EXPECT_EQ(root_.ReadFile("/tmp/player.log"), "Logging to /tmp/player.log\na line for the file\n");

  Log();
  EXPECT_EQ(Run(nullptr, {"--LogFile=/nowhere/player.log"}), OptionsOutcome::kRun);
  EXPECT_EQ(host_->logFile, nullptr);
  EXPECT_NE(Log().find("main: cannot open /nowhere/player.log to append: No such file or directory (errno=2)\n"),
            std::string::npos);
}

// fuzz_options once left thousands of files in the folder it ran from: a
// relative log name was opened as given.
TEST_F(Options, ARelativeLogFileIsTakenUnderTheDeviceRoot) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The process id keeps the name apart from that of another run in the same folder. The file must
  // turn up below the device root and must not exist in the working folder.
  const std::string name = "relative_" + std::to_string(getpid()) + ".log";
  EXPECT_EQ(Run(("LogFile " + name + "\n").c_str(), {}), OptionsOutcome::kRun);
  ASSERT_NE(host_->logFile, nullptr);
  DorvikDebug::Print("under the root\n");
  host_->CloseLogFile();
  DorvikDebug::SetLogFile(file_);
  EXPECT_NE(root_.ReadFile("/" + name).find("under the root\n"), std::string::npos);
  EXPECT_NE(access((std::string(cwd) + "/" + name).c_str(), F_OK), 0) << "nothing in the working folder";
}

TEST_F(Options, LongOptionValueStopsAt1023Characters) {
  // ParseLongOption returns the option's code and fills the buffer with its value. An unknown name
  // gives 0, a missing value gives -1, and in both cases the value checked here is empty. A value
  // of 2,000 letters is cut to 1,023, which leaves room for the ending null in 1,024 bytes.
  char value[kLongValueBuffer];
  const std::string word = "--MasterWidget=" + std::string(2000, 'm');
  EXPECT_EQ(ParseLongOption(word.c_str(), value), 'i');
  EXPECT_EQ(std::string(value), std::string(1023, 'm'));
  EXPECT_EQ(ParseLongOption("--MasterWidget", value), -1);
  EXPECT_STREQ(value, "");
  EXPECT_EQ(ParseLongOption("--NoSuch=1", value), 0);
  EXPECT_STREQ(value, "");
  // A name far longer than any in the table must be read past and not found.
  EXPECT_EQ(ParseLongOption(("--" + std::string(2000, 'L') + "=1").c_str(), value), 0);
  EXPECT_EQ(ParseLongOption("--EnableQuit", value), 'Q');
  // After the name, equals signs, tabs and blanks are skipped together, so "==", a tab and a blank
  // still lead to "5".
  EXPECT_EQ(ParseLongOption("--DebugTimerOffset==\t 5", value), kOptDebugTimerOffset);
  EXPECT_STREQ(value, "5");
}

TEST_F(Options, ShortOptionsReadAsPosixGetoptDoes) {
  struct Case {
    std::vector<const char*> words;
    const char* want;  // letter[=value] per option, '.' and the stop index at the end
  };
  // In the first row "-rA" is two letters in one word, "-l8" has its value attached and "-m" takes
  // the next word, so reading stops at index 5. In the second, q takes "1" and the plain word "x"
  // stops the pass at index 3, leaving -A unread. "--" is stepped over, while a single "-" is not.
  // A letter that needs a value takes the next word even when it looks like an option.
  const Case cases[] = {
      {{"p", "-rA", "-l8", "-m", "12"}, "r A l=8 m=12 .5"},
      {{"p", "-Dq", "1", "x", "-A"}, "D q=1 .3"},
      {{"p", "-r", "--", "-A"}, "r .3"},
      {{"p", "-", "-A"}, ".1"},
      {{"p", "-rB", "-A"}, "r ?B A .3"},
      {{"p", "-q"}, "?q .2"},
      {{"p", "-q", "-r"}, "q=-r .3"},
      {{"p", "-:"}, "?: .2"},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    for (const char* w : c.words) argv.push_back(const_cast<char*>(w));
    ShortOptionParser parser(static_cast<int>(argv.size()), argv.data(), kShortOptions);
    std::string got;
    // The code '?' covers an unknown letter and a missing value alike, so the letter concerned is
    // asked for separately. The index is read after the loop, when it points at the first word not
    // used up.
    for (int code; (code = parser.Next()) != -1;) {
      if (code == '?')
        got += std::string("?") + static_cast<char>(parser.bad_letter()) + " ";
      else
        got += std::string(1, static_cast<char>(code)) + (parser.value() ? std::string("=") + parser.value() : "") +
               " ";
    }
    got += "." + std::to_string(parser.index());
    EXPECT_EQ(got, c.want);
  }
}

TEST_F(Options, TheTableHoldsEachNameAndCodeOnce) {
  for (int i = 0; i < kOptionCount; ++i) {
    const OptionEntry& a = kOptionTable[i];
    SCOPED_TRACE(a.name);
    // A code is either in one of the two number ranges or a letter that the short option string
    // knows. A table letter missing from that string could be reached by its long name but not by
    // its dash form.
    EXPECT_TRUE((a.code >= 2 && a.code <= 19) || (a.code >= 1000 && a.code <= 1063) ||
                (a.code < 128 && strchr(kShortOptions, a.code)));
    for (int j = i + 1; j < kOptionCount; ++j) {
      EXPECT_NE(a.code, kOptionTable[j].code);
      // Option names are matched in any case, as "logMASK" shows, so two names that differ in case
      // alone would be one name to the reader.
      EXPECT_NE(strcasecmp(a.name, kOptionTable[j].name), 0);
    }
    // A letter's table argument count is what the option string says, except
    // BacktickDebug, whose letter takes no value.
    if (a.code >= 'A' && a.code < 128 && a.code != 'R' && a.args <= 1) {
      const char* letter = strchr(kShortOptions, a.code);
      // In an option string a colon after a letter says that the letter takes a value.
      EXPECT_EQ(letter[1] == ':', a.args == 1);
    }
  }
}

// The folder holding a granting file must be root's or the player's own
// user's, and written by no group or others. Read by a child that runs as
// uid 4242, so that "the player's own user" is not root.
TEST_F(Options, AGrantingFileMayLieInAFolderOfThePlayersOwnUserOnly) {
  if (geteuid() != 0) GTEST_SKIP() << "changing the user needs root";
  // The child, as uid 4242, must get through the root's own folder.
  ASSERT_EQ(chmod(root_.Path("").c_str(), 0755), 0);
  ASSERT_TRUE(root_.MakeDir("/psp"));
  // Written by root with mode 0644, so the file itself passes in each case and the folder's owner
  // and mode alone decide.
  ASSERT_TRUE(root_.WriteFile("/psp/vorlaplayer.cfg", "PrivilegedCallExceptions 80\n"));
  ASSERT_EQ(chmod(root_.Path("/psp/vorlaplayer.cfg").c_str(), 0644), 0);
  // The player runs as uid 4242. A folder of its own or of root is accepted; one of a third user
  // is refused by owner, and one that the group may write is refused by mode, even though the
  // player owns it.
  const struct {
    uid_t owner;           // of /psp
    mode_t mode;           // of /psp
    const char* refusal;   // null: the grant is taken
  } cases[] = {
      {4242, 0755, nullptr},
      {0, 0755, nullptr},
      {4343, 0755, "its folder is owned by uid 4343, not by root or the player's user"},
      {4242, 0775, "group or others may write its folder (mode 775)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.owner) + " " + std::to_string(c.mode));
    // A group id of -1 leaves the group as it is. The mode is set after the owner, because a
    // change of owner may clear mode bits.
    ASSERT_EQ(chown(root_.Path("/psp").c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(chmod(root_.Path("/psp").c_str(), c.mode), 0);
    Log();  // flushed and empty: the child's lines are all it will hold
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // All bits set is the sign for "no answer", sent when the change of user or the reading
      // fails. The answers expected are 0 and 80, so it cannot be mistaken for one.
      uint32_t mask = ~0u;
      OwnProfileBeforeChangingUser();
    // The group goes first: once the user id is no longer root's, the process may not change its
    // group. The change of user also clears the dumpable flag, which gives /proc/self to root, so
    // it is set again before the options are read. Run gets no cfg, as uid 4242 need not be able
    // to write the file.
    if (setresgid(4242, 4242, 4242) == 0 && setresuid(4242, 4242, 4242) == 0 &&
          prctl(PR_SET_DUMPABLE, 1) == 0 && Run(nullptr, {}) == OptionsOutcome::kRun)
        mask = host_->privilegedCallExceptions;
      // _exit does not write out stdio buffers, so the log lines must be flushed here for the
      // parent to find them. _exit is used so that the child runs no destructors or exit handlers,
      // which could remove the device root under the parent.
      fflush(file_);
      const ssize_t n = write(pipe_fds[1], &mask, sizeof mask);
      if (__llvm_profile_write_file) __llvm_profile_write_file();
      _exit(n == sizeof mask ? 0 : 1);
    }
    // The parent gives up its own writing end before it reads. Otherwise a child that died without
    // an answer would leave the read waiting for ever, since the pipe would still have a writer.
    close(pipe_fds[1]);
    uint32_t mask = ~0u;
    EXPECT_EQ(read(pipe_fds[0], &mask, sizeof mask), static_cast<ssize_t>(sizeof mask));
    close(pipe_fds[0]);
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_NE(mask, ~0u) << "the child could not change its user or read its options";
    // Read after the child has ended, when its lines are complete in the shared file.
    const std::string log = Log();
    if (c.refusal) {
      EXPECT_EQ(mask, 0u);
      EXPECT_TRUE(Contains(log, std::string("ReadConfigFile() - PrivilegedCallExceptions in /psp/vorlaplayer.cfg "
                                            "ignored: ") + c.refusal + "\n"))
          << log;
    } else {
      EXPECT_EQ(mask, 80u);
      EXPECT_FALSE(Contains(log, "ignored")) << log;
    }
  }
  // The folder goes back to root and 0755, so that clearing up and anything after it meet the
  // folder as it was first made.
  ASSERT_EQ(chown(root_.Path("/psp").c_str(), 0, static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(chmod(root_.Path("/psp").c_str(), 0755), 0);
}

// A check of the configuration file that a failed system call leaves
// unmade refuses: the granting option is ignored with the reason logged.
TEST_F(Options, AGrantingFileThatCannotBeCheckedGrantsNothing) {
  ASSERT_TRUE(root_.MakeDir("/psp"));
  ASSERT_EQ(chmod(root_.Path("/psp").c_str(), 0755), 0);
  // A case changes the answer of one system call and names the reason that must be logged. The
  // first case changes nothing and is granted, which shows that the refusals in the others come
  // from the changed call and not from the file.
  const struct {
    const char* name;
    std::function<void(SysFault&)> plan;
    const char* refusal;  // null: the grant is taken
  } cases[] = {
      {"no fault", [](SysFault&) {}, nullptr},
      {"its status cannot be had", [](SysFault& f) { f.Fail(SysCall::kFstat, EIO); }, "it cannot be checked (errno 5)"},
      {"its file system cannot be had", [](SysFault& f) { f.Fail(SysCall::kFstatfs, EIO); },
       "its file system cannot be checked (errno 5)"},
      {"a FAT file system", [](SysFault& f) { f.FileSystemType(0x4d44); }, "its file system keeps no owners"},
      {"its folder cannot be had", [](SysFault& f) { f.Fail(SysCall::kStat, EACCES); },
       "its folder cannot be checked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Log();
    OptionsOutcome outcome;
    {
      // The inner block ends the planned failures before the log is read and the checks run, so
      // those calls get real answers again.
      SysFault fault;
      c.plan(fault);
      outcome = Run("PrivilegedCallExceptions 80\n", {});
    }
    EXPECT_EQ(outcome, OptionsOutcome::kRun);
    const std::string log = Log();
    if (c.refusal) {
      EXPECT_EQ(host_->privilegedCallExceptions, 0u);
      EXPECT_TRUE(Contains(log, std::string("ReadConfigFile() - PrivilegedCallExceptions in /psp/vorlaplayer.cfg "
                                            "ignored: ") + c.refusal + "\n"))
          << log;
    } else {
      EXPECT_EQ(host_->privilegedCallExceptions, 80u);
      EXPECT_FALSE(Contains(log, "ignored")) << log;
    }
  }
}

}  // namespace

// Who may have written a configuration file that grants privilege: root,
// or the user the player runs as; never another user, nor group or others
// through the mode. Read from the descriptor, in a child that runs as
// uid 4242 (the descriptors are opened before it changes user).
TEST(ConfigFileTrust, RootOrThePlayersOwnUserAndNoOneElseMayWriteIt) {
  if (geteuid() != 0) GTEST_SKIP() << "changing the user needs root";
  TempDeviceRoot root;
  ASSERT_TRUE(root.ok());
  // The same file is put to two players, one running as root and one as uid 4242, and the two may
  // differ: a file owned by 4242 is refused for root, because it is neither root's nor that
  // player's own.
  struct File {
    const char* path;
    uid_t owner;
    mode_t mode;
    bool as_root;   // accepted for a player running as root
    bool as_4242;   // accepted for a player running as uid 4242
  };
  // 0664 and 0646 let the group or others write, which refuses the file whoever owns it. 0400 is
  // accepted, since a right to read or its absence does not matter here.
  const File files[] = {
      {"/psp/root.cfg", 0, 0644, true, true},
      {"/psp/root_readonly.cfg", 0, 0400, true, true},
      {"/psp/own.cfg", 4242, 0644, false, true},
      {"/psp/other.cfg", 4343, 0644, false, false},
      {"/psp/group.cfg", 0, 0664, false, false},
      {"/psp/others.cfg", 4242, 0646, false, false},
  };
  std::vector<int> fds;
  for (const File& f : files) {
    ASSERT_TRUE(root.WriteFile(f.path, "PrivilegedCallExceptions 1\n"));
    ASSERT_EQ(chown(root.Path(f.path).c_str(), f.owner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(chmod(root.Path(f.path).c_str(), f.mode), 0);
    // Opened while still root, because uid 4242 could not open the file with mode 0400. The
    // descriptors pass to the child through fork, and the question there is about the open file,
    // not about the right to open it.
    fds.push_back(open(root.Path(f.path).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(fds.back(), 0);
  }
  char why[256];
  for (size_t i = 0; i < std::size(files); ++i) {
    SCOPED_TRACE(files[i].path);
    const char* refusal = ConfigFileRefusal(files[i].path, fds[i], why, sizeof why);
    EXPECT_EQ(refusal == nullptr, files[i].as_root) << (refusal ? refusal : "accepted");
  }
  // The child's answers, one bit per file: accepted.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Bit i stands for files[i]. The first three files are accepted for uid 4242, so the answer
    // expected is binary 111, or 7. Six files use bits 0 to 5, which leaves all bits set free to
    // mean that the change of user failed.
    unsigned accepted = 0;
    // Dumpable again after the change of user, so that the descriptors'
    // places under /proc/self stay readable, as for a player started so.
    OwnProfileBeforeChangingUser();
    if (setresgid(4242, 4242, 4242) == 0 && setresuid(4242, 4242, 4242) == 0 &&
        prctl(PR_SET_DUMPABLE, 1) == 0) {
      for (size_t i = 0; i < std::size(files); ++i)
        if (!ConfigFileRefusal(files[i].path, fds[i], why, sizeof why)) accepted |= 1u << i;
    } else {
      accepted = ~0u;
    }
    const ssize_t n = write(pipe_fds[1], &accepted, sizeof accepted);
    if (__llvm_profile_write_file) __llvm_profile_write_file();
    _exit(n == sizeof accepted ? 0 : 1);
  }
  // Closed before the read, so that a child that ends without writing gives end of file instead of
  // a wait without end.
  close(pipe_fds[1]);
  unsigned accepted = 0;
  EXPECT_EQ(read(pipe_fds[0], &accepted, sizeof accepted), static_cast<ssize_t>(sizeof accepted));
  close(pipe_fds[0]);
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_NE(accepted, ~0u) << "the child could not change its user";
  for (size_t i = 0; i < std::size(files); ++i)
    EXPECT_EQ(((accepted >> i) & 1) != 0, files[i].as_4242) << files[i].path;
  for (int fd : fds) close(fd);
}

// Each check of a configuration file and its folder, with one system call
// failing or answering otherwise: whatever cannot be checked refuses. The
// file and its folder are the running user's own and pass without a fault.
TEST(ConfigFileTrust, WhatCannotBeCheckedNeverGrants) {
  TempDeviceRoot root;
  ASSERT_TRUE(root.ok());
  ASSERT_TRUE(root.WriteFile("/psp/vorlaplayer.cfg", "EnableQuit\n"));
  ASSERT_EQ(chmod(root.Path("/psp/vorlaplayer.cfg").c_str(), 0644), 0);
  ASSERT_EQ(chmod(root.Path("/psp").c_str(), 0755), 0);
  // Opened before any failure is planned. The cases then change what the checks are told about
  // this one descriptor, while the file stays the same.
  const int fd = open(root.Path("/psp/vorlaplayer.cfg").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // A path as long as the buffer it is read into: perhaps only its front.
  const std::string cut = "/" + std::string(PATH_MAX - 2, 'c');
  // The folder refusal's answer for the top folder, as the real one stands.
  struct stat top;
  ASSERT_EQ(stat("/", &top), 0);
  // Works out from the real "/" what the folder check should say about it: owned by root or by
  // this user, and not writable for group or others unless the sticky bit is set. The machine
  // decides this, so the last fixed case cannot have a fixed answer.
  const bool top_passes = (top.st_uid == 0 || top.st_uid == geteuid()) &&
                          (!(top.st_mode & (S_IWGRP | S_IWOTH)) || (top.st_mode & S_ISVTX));
  const char* const kUnknown = "where it lies is unknown";
  // The folder flag chooses which of the two checks is called. A refusal that begins with a
  // bracket is no text to compare but a mark for "some refusal, whatever its words".
  struct Case {
    const char* name;
    bool folder;  // FolderRefusal, else ConfigFileRefusal
    std::function<void(SysFault&)> plan;
    const char* refusal;  // null: accepted
  };
  // "pipe:[4242]" is the kind of text that Linux gives for a descriptor with no path; it does not
  // begin with a slash, so no folder can be taken from it. The lambdas that use cut hold it by
  // reference, so cut has to outlive the list. errno 5 is EIO and 38 is ENOSYS.
  std::vector<Case> cases = {
      {"the file, no fault", false, [](SysFault&) {}, nullptr},
      {"where it lies cannot be read", false, [](SysFault& f) { f.Fail(SysCall::kReadlink, EACCES); }, kUnknown},
      {"where it lies is cut short", false, [&](SysFault& f) { f.LinkText(cut); }, kUnknown},
      {"the device root cannot be resolved", false, [](SysFault& f) { f.Fail(SysCall::kRealpath, EACCES); },
       kUnknown},
      {"its status cannot be had", false, [](SysFault& f) { f.Fail(SysCall::kFstat, EIO); },
       "it cannot be checked (errno 5)"},
      {"its file system cannot be had", false, [](SysFault& f) { f.Fail(SysCall::kFstatfs, ENOSYS); },
       "its file system cannot be checked (errno 38)"},
      {"the folder, no fault", true, [](SysFault&) {}, nullptr},
      {"the folder: where it lies cannot be read", true, [](SysFault& f) { f.Fail(SysCall::kReadlink, EACCES); },
       kUnknown},
      {"the folder: the descriptor is no path", true, [](SysFault& f) { f.LinkText("pipe:[4242]"); }, kUnknown},
      {"the folder: where it lies is cut short", true, [&](SysFault& f) { f.LinkText(cut); }, kUnknown},
      {"the folder cannot be looked at", true, [](SysFault& f) { f.Fail(SysCall::kStat, EACCES); },
       "its folder cannot be checked"},
      {"the folder is no folder", true, [](SysFault& f) { f.FileType(SysCall::kStat, S_IFREG); },
       "its folder cannot be checked"},
      {"a file in the top folder", true, [](SysFault& f) { f.LinkText("/vorlaplayer.cfg"); },
       top_passes ? nullptr : "(the top folder's own refusal)"},
  };
  // Every file system that makes its owners up at mount time.
  for (unsigned long type : {0x4d44ul, 0x2011BAB0ul, 0x5346544eul, 0x65735546ul, 0x9660ul, 0x15013346ul})
    cases.push_back({"a file system without owners", false, [type](SysFault& f) { f.FileSystemType(type); },
                     "its file system keeps no owners"});
  char why[256];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* refusal;
    std::string stat_path;
    {
      SysFault fault;
      c.plan(fault);
      refusal = c.folder ? FolderRefusal(fd, why, sizeof why) : ConfigFileRefusal("/psp/vorlaplayer.cfg", fd, why, sizeof why);
      // Asked while the object still exists, as it holds the record of the paths that were passed
      // to stat.
      stat_path = fault.LastPath(SysCall::kStat);
    }
    // Any refusal will do here: it depends on the real top folder, whose owner and mode can vary
    // with the machine.
    if (c.refusal && c.refusal[0] == '(') {
      EXPECT_NE(refusal, nullptr);
    } else {
      // This comparison treats null as equal to null alone, so it also covers the cases in which
      // the file must be accepted.
      EXPECT_STREQ(refusal, c.refusal);
    }
    // The folder of a file in the top folder is the top folder itself.
    if (std::string(c.name) == "a file in the top folder") {
      // Cutting "/vorlaplayer.cfg" at its last slash would leave an empty string; the folder asked
      // about must be "/".
      EXPECT_EQ(stat_path, "/");
    }
  }
  close(fd);
}

// Where a file lies decides before its owner does: /tmp, /var/tmp,
// /dev/shm and the mount points of removable media never grant privilege,
// by the name the player opened or by where the descriptor really lies.
TEST(ConfigFileTrust, PlacesOpenToOthersNeverGrantPrivilege) {
  TempDeviceRoot root;
  ASSERT_TRUE(root.ok());
  // "/tmpfoo" is accepted although it begins with "/tmp": a place matches by whole path
  // components, not by its first letters.
  const struct {
    const char* path;
    const char* refusal;  // null: accepted
  } cases[] = {
      {"/psp/vorlaplayer.cfg", nullptr},
      {"/tmp/vorlaplayer.cfg", "a file in /tmp may not grant privilege"},
      {"/var/tmp/x.cfg", "a file in /var/tmp may not grant privilege"},
      {"/dev/shm/x.cfg", "a file in /dev/shm may not grant privilege"},
      {"/mnt/usb/vorlaplayer.cfg", "a file on removable media may not grant privilege"},
      {"/media/stick/x.cfg", "a file on removable media may not grant privilege"},
      {"/tmpfoo/x.cfg", nullptr},
  };
  char why[256];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(root.WriteFile(c.path, "EnableQuit\n"));
    ASSERT_EQ(chmod(root.Path(c.path).c_str(), 0644), 0);
    const int fd = open(root.Path(c.path).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Here the name given and the place of the open file agree, so either one would lead to the
    // expected answer. The two parts below separate them.
    const char* refusal = ConfigFileRefusal(c.path, fd, why, sizeof why);
    EXPECT_STREQ(refusal, c.refusal);
    // Opened under a trusted name through a link, it is judged where it lies.
    unlink(root.Path("/psp/link.cfg").c_str());
    // symlink fails when the name is taken, so the link of the case before was removed first.
    // Opening it leads to the target: the name says /psp while the descriptor lies in, for
    // instance, /tmp, and the answer must be the same as for the direct path.
    ASSERT_EQ(symlink(root.Path(c.path).c_str(), root.Path("/psp/link.cfg").c_str()), 0);
    const int linked = open(root.Path("/psp/link.cfg").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(linked, 0);
    refusal = ConfigFileRefusal("/psp/link.cfg", linked, why, sizeof why);
    EXPECT_STREQ(refusal, c.refusal);
    close(linked);
    close(fd);
  }
  // The folder's own name is in the folder: a trusted file opened under it
  // is refused by that name.
  const int trusted = open(root.Path("/psp/vorlaplayer.cfg").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(trusted, 0);
  EXPECT_EQ(ConfigFileRefusal("/psp/vorlaplayer.cfg", trusted, why, sizeof why), nullptr);
  // The other way round: the descriptor lies in /psp and was accepted just above, but the name
  // given is "/media" itself, without anything below it, and that is enough to refuse.
  EXPECT_STREQ(ConfigFileRefusal("/media", trusted, why, sizeof why),
               "a file on removable media may not grant privilege");
  close(trusted);
  // The braces turn letters and option constants into int, so that the list has one element type
  // for the loop.
  for (int code : {int{'i'}, int{'P'}, int{'Q'}, int{'E'}, int{kOptPrivilegedCallExceptions}})
    EXPECT_TRUE(GrantsPrivilege(code)) << code;
  // kOptLogFile is in this list and in the next one as well: it grants no privilege by itself, yet
  // it needs a trusted file because it names a path that the player acts on. The two questions are
  // separate, and NeedsTrustedFile is the wider one.
  for (int code : {int{'l'}, int{'C'}, int{'H'}, int{'d'}, int{'G'}, int{kOptLogFile}})
    EXPECT_FALSE(GrantsPrivilege(code)) << code;
  // Paths the player writes or takes the user's input from need a trusted file too.
  for (int code : {int{kOptLogFile}, int{kOptZorbeqLog}, int{'T'}, int{'S'}, int{'j'},
                   int{kOptTouchscreenEventInterface}, int{kOptKbdEventInterface}, int{kOptWheelDevice}})
    EXPECT_TRUE(ActsOnNamedPath(code) && NeedsTrustedFile(code)) << code;
  // Bound settings from such a file: Options.EveryBoundSettingTakesZeroAsItsDefaultAndRefusesWhatIsOutOfRange.
  for (int code : {int{'l'}, int{'H'}, int{'d'}, int{'x'}, int{kOptCustomFontMovie}})
    EXPECT_FALSE(NeedsTrustedFile(code)) << code;
}

// A file is judged by where it really lies: the device root is taken off
// only when the file lies below it, whatever DORVIK_ROOT names; a file whose
// place the kernel does not tell, or that is no regular file, never grants.
TEST(ConfigFileTrust, WhereTheDescriptorLiesDecidesWhateverTheRootSays) {
  // The folder is made below /dev/shm because files there are refused. That makes the answer tell
  // how the path was read: with the root taken off, the file is "/psp/a.cfg" and accepted; with
  // the real path, it is refused as a file in /dev/shm.
  char pattern[] = "/dev/shm/cfgtrust-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string top = pattern;
  const std::string root = top + "/r";            // the device root
  const std::string inside = root + "/psp/a.cfg";  // "/psp/a.cfg" on the device
  // The root ends in "/r" and this folder in "/rx". A comparison of leading characters alone would
  // count the file as being below the root, although it lies beside it.
  const std::string beside = top + "/rx/a.cfg";    // shares the root's name as a prefix
  for (const std::string& dir : {root, root + "/psp", top + "/rx", root + "/psp/folder.cfg"})
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0) << dir;
  for (const std::string& file : {inside, beside}) {
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr) << file;
    fputs("PrivilegedCallExceptions 1\n", f);
    fclose(f);
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  }
  const char* saved = getenv("DORVIK_ROOT");
  // Copied, because the pointer from getenv may no longer hold the old text once the variable is
  // set anew in the loop.
  const std::string saved_root = saved ? saved : "";
  const std::string missing = top + "/none";
  const std::string below_file = inside + "/r";  // ENOTDIR, not ENOENT
  const std::string root_psp = root + "/psp";
  const char* const kShm = "a file in /dev/shm may not grant privilege";
  // The root pointers lead into the strings above, which must live as long as the cases do. A null
  // file stands for the folder, and flags of -1 mean that nothing is opened and the check gets the
  // descriptor -1.
  const struct {
    const char* name;
    const char* dorvik_root;  // null: unset
    const std::string* file;
    int flags;
    const char* refusal;  // null: accepted
  } cases[] = {
      {"below the root", root.c_str(), &inside, O_RDONLY, nullptr},
      {"no root: the real path", nullptr, &inside, O_RDONLY, kShm},
      {"root \"/\"", "/", &inside, O_RDONLY, kShm},
      {"a root that does not exist", missing.c_str(), &inside, O_RDONLY, kShm},
      {"a root below a file", below_file.c_str(), &inside, O_RDONLY, kShm},
      {"beside the root, its name a prefix", root.c_str(), &beside, O_RDONLY, kShm},
      {"outside the root", root_psp.c_str(), &beside, O_RDONLY, kShm},
      {"a folder below the root", root.c_str(), nullptr, O_RDONLY | O_DIRECTORY,
       "it is not a regular file"},
      {"no open file", root.c_str(), nullptr, -1, "where it lies is unknown"},
  };
  const std::string folder = root + "/psp/folder.cfg";
  char why[256];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.dorvik_root) {
      setenv("DORVIK_ROOT", c.dorvik_root, 1);
    } else {
      unsetenv("DORVIK_ROOT");
    }
    // The folder is named like a configuration file, so its type and not its name has to give it
    // away.
    const std::string& path = c.file ? *c.file : folder;
    const int fd = c.flags < 0 ? -1 : open(path.c_str(), c.flags | O_CLOEXEC);
    if (c.flags >= 0) {
      ASSERT_GE(fd, 0);
    }
    // No name given: only the descriptor speaks.
    EXPECT_STREQ(ConfigFileRefusal(nullptr, fd, why, sizeof why), c.refusal);
    // The descriptor is -1 in the last case, and there is nothing to close.
    if (fd >= 0) close(fd);
  }
  // The tests in this process share the environment, so the variable gets its former value back,
  // or is removed if it was not set. An empty value and no value are kept apart by the pointer.
  if (saved) {
    setenv("DORVIK_ROOT", saved_root.c_str(), 1);
  } else {
    unsetenv("DORVIK_ROOT");
  }
  // Files go before folders and inner folders before outer ones, because rmdir removes a folder
  // only when it is empty.
  for (const std::string& file : {inside, beside}) unlink(file.c_str());
  for (const std::string& dir : {root + "/psp/folder.cfg", root + "/psp", root, top + "/rx", top})
    rmdir(dir.c_str());
}
