// The player program on a private root, configured by a trusted file
// (/psp/vorlaplayer.cfg, the player's user's own, mode 644) that gives each
// bound setting (what one movie or site may take of the player) 0, a
// negative value, one past its range, or a value within it. 0 is the
// default, anything out of range is refused with a log line and the
// default stays; the same lines in /tmp/vorlaplayer.cfg, a file anyone may
// write, are not read at all. The player logs the values in force, and the
// SharedObject store the limits it took from them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

// Each case writes one configuration file into the private root, plays a one-line movie until it
// traces "up", then searches the player's error output for the lines the case expects. One test
// body serves all the cases, which differ only in their data. The refusal lines are built from a
// list of values that must follow the same order of settings as the name, range and default
// tables. The searches are for substrings, so neither the order of the log lines nor a repeated
// line matters.
struct BoundCase {
  const char* name;
  const char* file;    // where the lines are written
  const char* lines;
  // Runs to the newline, so a setting added to the end of the player's line breaks the match until
  // the expected text has it too.
  const char* in_force;  // the player's line of the values in force
  const char* store;     // the store's limits, in bytes
  // May be fragments of log lines; an empty list adds no check.
  std::vector<std::string> logged;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BoundCase; without it a failure would print the struct's raw bytes.
void PrintTo(const BoundCase& c, std::ostream* out) { *out << c.name; }

// Expected by every case but in_range, since a zero, a refused value and an ignored file all leave
// the defaults.
const char kBoundDefaults[] =
    "Bound settings in force: MaxLoadSizeK=0(a tenth of the instance's heap) MaxPolicyFileSizeK=32 "
    "MaxLoadsPerDomain=100 HTTPStallTimeout=60 SharedObjectSiteK=100 SharedObjectStoreK=1024 MaxHTTPBufferK=6144 "
    "DownloadSiteK=16384 DownloadFolderK=32768 DownloadSiteFiles=256 DownloadFolderFiles=1024 MaxSocketSendK=1280 "
    "MaxQueuedLoads=1000 MaxLocalConnectionMessages=100 MaxLocalConnectionK=1024 "
    "HeapReserveK=0(six times the load bound)\n";
// The defaults SharedObjectSiteK=100 and SharedObjectStoreK=1024 in bytes: 100 * 1024 = 102400 and
// 1024 * 1024 = 1048576.
const char kBoundDefaultStore[] = "each site may store 102400 bytes, the store 1048576 bytes\n";

// "<name> <value> refused: ...; it stays <default>".
std::string BoundRefused(const std::string& name, const std::string& value, const std::string& range,
                    const std::string& stays) {
  // The closing newline pins the default: "it stays 100" cannot match a log that says 1000.
  return name + " " + value + " refused: not 0 (its default) nor a whole number from " + range + "; it stays " + stays +
         "\n";
}

// Pairs value i with entry i of the three tables, so at most seven values may be given; "201" in
// third place yields the refusal of MaxLoadsPerDomain with the range 1 to 200 and the default 100.
std::vector<std::string> AllBoundsRefused(const std::vector<std::string>& values) {
  const char* names[] = {"MaxLoadSizeK",      "MaxPolicyFileSizeK", "MaxLoadsPerDomain", "HTTPStallTimeout",
                         "SharedObjectSiteK", "SharedObjectStoreK", "MaxHTTPBufferK"};
  const char* ranges[] = {"1 to 2097151", "1 to 2097151", "1 to 200",      "1 to 2147483",
                          "4 to 4194303", "4 to 4194303", "64 to 4194303"};
  // Must agree with the values in kBoundDefaults.
  const char* stays[] = {"0", "32", "100", "60", "100", "1024", "6144"};
  std::vector<std::string> lines;
  for (size_t i = 0; i < values.size(); ++i) lines.push_back(BoundRefused(names[i], values[i], ranges[i], stays[i]));
  return lines;
}

// WithParamInterface adds GetParam() without a second ::testing::Test base, which TestWithParam
// would bring in beside that of ProgramTest.
class BoundSettingsProgram : public ProgramTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(BoundSettingsProgram, ZeroIsTheDefaultAndAValueOutOfRangeIsRefused) {
  const BoundCase& c = GetParam();
  swftest::Movie movie(8);
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(), "trace(\"up\");", &error)) << error;
  movie.DoAction().Stop();
  movie.ShowFrame();
  const swftest::Bytes bytes = movie.Finish();
  ASSERT_TRUE(root_.WriteFile("/usr/master.swf", std::string(bytes.begin(), bytes.end())));
  ASSERT_TRUE(root_.WriteFile(c.file, std::string("LogMask 1023\n") + c.lines));
  // Set explicitly, so that the umask of the test run does not decide the file's mode.
  ASSERT_EQ(chmod(root_.Path(c.file).c_str(), 0644), 0);

  ChildProgram player;
  ASSERT_TRUE(PlayUntil(&player, {"-i", "/usr/master.swf"}, "TRACE: up\n")) << player.Err();
  EXPECT_EQ(player.status(), 0);
  const std::string err = player.Err();
  // The log is cut to its first 4000 characters to keep a failure message readable.
  EXPECT_NE(err.find(c.in_force), std::string::npos) << c.in_force << "\n" << err.substr(0, 4000);
  EXPECT_NE(err.find(std::string("PersistentDataObject: ") + c.store), std::string::npos) << c.store;
  for (const std::string& line : c.logged) EXPECT_NE(err.find(line), std::string::npos) << line;
}

// The past_the_range values sit just outside their limits, such as 201 against 200 and, at the
// lower end, 63 against 64; the twenty-digit one exceeds 64 bits and must still be logged as
// written. In from_tmp the values 64, 7 and 8 are valid, so finding the defaults in force shows
// the file was ignored, not its values refused. The lambda turns each case's name into part of the
// test's name, so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Values, BoundSettingsProgram,
    ::testing::Values(
        BoundCase{"zero", "/psp/vorlaplayer.cfg",
                  "MaxLoadSizeK 0\nMaxPolicyFileSizeK 0\nMaxLoadsPerDomain 0\nHTTPStallTimeout 0\n"
                  "SharedObjectSiteK 0\nSharedObjectStoreK 0\nMaxHTTPBufferK 0\n",
                  kBoundDefaults, kBoundDefaultStore,
                  {"MaxLoadSizeK 0: a tenth of the instance's heap, its default", "HTTPStallTimeout 0: 60, its default",
                   "SharedObjectSiteK 0: 100, its default", "SharedObjectStoreK 0: 1024, its default"}},
        BoundCase{"negative", "/psp/vorlaplayer.cfg",
                  "MaxLoadSizeK -1\nMaxPolicyFileSizeK -1\nMaxLoadsPerDomain -1\nHTTPStallTimeout -1\n"
                  "SharedObjectSiteK -1\nSharedObjectStoreK -1\nMaxHTTPBufferK -1\n",
                  kBoundDefaults, kBoundDefaultStore, AllBoundsRefused({"-1", "-1", "-1", "-1", "-1", "-1", "-1"})},
        BoundCase{"past_the_range", "/psp/vorlaplayer.cfg",
                  "MaxLoadSizeK 2097152\nMaxPolicyFileSizeK 2097152\nMaxLoadsPerDomain 201\nHTTPStallTimeout 2147484\n"
                  "SharedObjectSiteK 4194304\nSharedObjectStoreK 99999999999999999999\nMaxHTTPBufferK 63\n",
                  kBoundDefaults, kBoundDefaultStore,
                  AllBoundsRefused({"2097152", "2097152", "201", "2147484", "4194304", "99999999999999999999", "63"})},
        BoundCase{"in_range", "/psp/vorlaplayer.cfg",
                  "MaxLoadSizeK 64\nMaxPolicyFileSizeK 2\nMaxLoadsPerDomain 7\nHTTPStallTimeout 9\n"
                  "SharedObjectSiteK 8\nSharedObjectStoreK 16\nMaxHTTPBufferK 128\n",
                  "Bound settings in force: MaxLoadSizeK=64 MaxPolicyFileSizeK=2 MaxLoadsPerDomain=7 "
                  "HTTPStallTimeout=9 SharedObjectSiteK=8 SharedObjectStoreK=16 MaxHTTPBufferK=128 "
                  "DownloadSiteK=16384 DownloadFolderK=32768 DownloadSiteFiles=256 DownloadFolderFiles=1024 "
                  "MaxSocketSendK=1280 MaxQueuedLoads=1000 MaxLocalConnectionMessages=100 MaxLocalConnectionK=1024 "
                  "HeapReserveK=0(six times the load bound)\n",
                  "each site may store 8192 bytes, the store 16384 bytes\n", {"MaxLoadsPerDomain 7 (open loads"}},
        BoundCase{"from_tmp", "/tmp/vorlaplayer.cfg",
                  "MaxLoadSizeK 64\nMaxLoadsPerDomain 7\nHTTPStallTimeout -1\nSharedObjectSiteK 8\n", kBoundDefaults,
                  kBoundDefaultStore,
                  {"ReadConfigFile() - MaxLoadsPerDomain in /tmp/vorlaplayer.cfg ignored: a file in /tmp may not "
                   "grant privilege\n",
                   "ReadConfigFile() - HTTPStallTimeout in /tmp/vorlaplayer.cfg ignored"}}),
    [](const ::testing::TestParamInfo<BoundCase>& info) { return info.param.name; });

}  // namespace
