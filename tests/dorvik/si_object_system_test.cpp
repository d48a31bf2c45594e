// The system and client tables of the system interface: the device's fixed
// answers, its value files and tools (fake guidgen.sh and iwconfig, the real
// volume tool on PATH), local time and UTC across a zone's changes, date
// and time texts, the fscommand2 queries the device answers by setting a
// movie variable, and the hand-overs to a real instance.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dorvik/process/dorvik_mem.h"
#include "dorvik/process/memory_object.h"
#include "dorvik/net/http_object.h"
#include "dorvik/process/child_command.h"
#include "dorvik/system_interface/si_object.h"
#include "dorvik/process/si_time.h"
#include "tests/dorvik/client_fixture.h"
#include "tests/support/fake_tools.h"
#include "tests/support/saved_time_zone.h"
#include "tests/support/swf_builder.h"
#include "tests/support/build_paths.h"

namespace {

// A text setter that records what it was given. The setter must stay the first member, because
// SetWide gets a pointer to it and casts that back to the whole struct.
struct WideSetter {
  HostTextSetter setter;
  std::string got;  // the units' low bytes
  int32_t answer;
};
// Takes the place of the engine's setter. It reads up to the zero unit, so the text must be
// terminated, and replaces what an earlier call left. Keeping the low bytes is enough for the
// ASCII texts used here.
int32_t SetWide(HostTextSetter* setter, const uint16_t* text) {
  WideSetter* w = reinterpret_cast<WideSetter*>(setter);
  w->got.clear();
  for (; *text; ++text) w->got.push_back(static_cast<char>(*text & 0xFF));
  return w->answer;
}
// The struct holds no pointer into itself, so it can be returned and assigned by value. The answer
// is what the setter will report to the function under test: 0 refuses the text.
WideSetter Setter(int32_t answer = 1) { return {{nullptr, &SetWide, nullptr}, "", answer}; }

// One frame without actions: just enough of a movie for an instance to play and to hold variables.
swftest::Bytes EmptyMovie() {
  swftest::Movie movie(6);
  movie.ShowFrame();
  return movie.Finish();
}

class SiSystem : public ClientTest {
 protected:
  // The base fixture comes first because the private root is used right after it. The directory
  // has to exist before a test can write the battery and power files into it.
  void SetUp() override {
    ClientTest::SetUp();
    ASSERT_TRUE(root_.MakeDir("/proc/dorvik"));
    ResetTimeZoneStateForTest();
    // A tool's answer is what it printed, however busy the machine.
    ChildCommand::SetAnswerWaitForTest(20000);
  }
  // The answer wait and the time zone state are shared by the process, so both are put back or
  // they would carry over into other tests.
  void TearDown() override {
    ChildCommand::SetAnswerWaitForTest(0);
    ResetTimeZoneStateForTest();
    ClientTest::TearDown();
  }
  // Makes an instance and plays its first step, so that a movie is in place before a test sets or
  // reads variables. It returns null if the movie is refused, which callers must check.
  ClientObject* Start(bool master) {
    ClientObject* c = Make(master);
    if (!GiveMovie(c, EmptyMovie())) return nullptr;
    c->DoPlayAndUpdate();
    return c;
  }
  // The text comes from the instance's heap, so it is copied first and then freed to that same
  // heap. A variable that was never set reads as (none), which keeps it apart from an empty one.
  static std::string Variable(ClientObject* c, const char* name) {
    char* text = nullptr;
    c->GetVariable(name, &text);
    const std::string out = text ? text : "(none)";
    if (text) c->heap()->Free(text);
    return out;
  }
  // Built from the base fixture's root, which exists by then because base classes are constructed
  // before the members of a derived class.
  FakeTools tools_{root_.Path("/bin")};
};

TEST_F(SiSystem, FixedAnswersOfTheDevice) {
  char text[256];
  // The filling shows where writing stopped: "Dorvik" and its terminator take 7 bytes, so the
  // eighth must still be x. The language is checked likewise, with 5 characters, the terminator
  // and an x.
  memset(text, 'x', sizeof text);
  EXPECT_EQ(1, SI_Object::SI_GetDevice(Stranger(), text));
  EXPECT_EQ(0, memcmp(text, "Dorvik\0x", 8));
  memset(text, 'x', sizeof text);
  EXPECT_EQ(1, SI_Object::SI_GetLanguage(Stranger(), text));
  EXPECT_EQ(0, memcmp(text, "en-US\0x", 7));
  EXPECT_EQ(152u, SI_Object::SI_GetDeviceCapabilities(Stranger()));
  EXPECT_EQ(180, SI_Object::SI_GetMaxBatteryLevel(Stranger()));
  EXPECT_EQ(100, SI_Object::SI_GetMaxVolumeLevel(Stranger()));
  // The calls run while the table is built, before the loop compares anything. Several pass null
  // pointers, so these fixed answers must not depend on reading them.
  const struct {
    const char* name;
    int32_t got;
    int32_t want;
  } answers[] = {
      {"SI_Launch", SI_Object::SI_Launch(Stranger(), 0, nullptr, nullptr, 0), -1},
      {"SI_ResetSoftKeys", SI_Object::SI_ResetSoftKeys(Stranger()), -1},
      {"SI_GetSoftKeyCount", SI_Object::SI_GetSoftKeyCount(Stranger()), 0},
      {"SI_GetSoftKeyLocation", SI_Object::SI_GetSoftKeyLocation(Stranger(), 0, nullptr), -1},
      {"SI_SetFullScreen", SI_Object::SI_SetFullScreen(Stranger(), 1), -1},
      {"SI_SetSoftKeys", SI_Object::SI_SetSoftKeys(Stranger(), 0, nullptr), -1},
      {"SI_StartVibrate", SI_Object::SI_StartVibrate(Stranger(), 1, 1, 1), -1},
      {"SI_StopVibrate", SI_Object::SI_StopVibrate(Stranger()), -1},
      {"SI_ExtendBacklightDuration", SI_Object::SI_ExtendBacklightDuration(Stranger(), 5), 0},
      {"SI_GetCallerInfo", SI_Object::SI_GetCallerInfo(Stranger(), nullptr, nullptr), -1},
  };
  for (const auto& a : answers) EXPECT_EQ(a.want, a.got) << a.name;
  EXPECT_TRUE(Contains(Log(), "SI_Launch\n"));
}

TEST_F(SiSystem, ThePlatformFollowsTheSwitchDevice) {
  char text[16];
  EXPECT_EQ(1, SI_Object::SI_GetPlatform(Stranger(), text));
  EXPECT_STREQ("Linux 2.4.20", text);
  // The file is empty, so its existence alone decides. The second answer differs within the same
  // process, which means the first was not remembered.
  ASSERT_TRUE(root_.WriteFile("/dev/switch", ""));
  EXPECT_EQ(1, SI_Object::SI_GetPlatform(Stranger(), text));
  EXPECT_STREQ("Linux 2.6.16", text);
}

// Each call reads the file anew, so a value changed between two calls shows at once. A missing
// battery file reads as 0 and not as an error.
TEST_F(SiSystem, BatteryAndPowerComeFromTheirFilesAsSixteenBits) {
  EXPECT_EQ(0, SI_Object::SI_GetBatteryLevel(Stranger())) << "no file";
  ASSERT_TRUE(root_.WriteFile("/proc/dorvik/raw-battery-voltage", "172\n"));
  ASSERT_TRUE(root_.WriteFile("/proc/dorvik/plugged-into-wall", "1\n"));
  EXPECT_EQ(172, SI_Object::SI_GetBatteryLevel(Stranger()));
  EXPECT_EQ(1, SI_Object::SI_GetPowerSource(Stranger()));
  // 65537 is 0x10001, and its low sixteen bits are 1. A raw value above that width therefore wraps
  // instead of stopping at the largest one.
  ASSERT_TRUE(root_.WriteFile("/proc/dorvik/raw-battery-voltage", "65537\n"));
  EXPECT_EQ(1, SI_Object::SI_GetBatteryLevel(Stranger())) << "narrowed";
}

TEST_F(SiSystem, TheDeviceIdIsWhatGuidgenPrintsBounded) {
  // The 8 bytes beyond the permitted size serve as a guard that shows a write past the end.
  char id[SI_Object::kDeviceIDBytes + 8];
  Log();
  EXPECT_EQ(-1, SI_Object::SI_GetDeviceID(Stranger(), id)) << "no guidgen.sh";
  EXPECT_TRUE(Contains(Log(), "SI_GetDeviceID failed\n"));
  // The tool prints a newline after the id, and the result must come without it.
  ASSERT_TRUE(tools_.Add("guidgen.sh", "0123-4567-89ab\n"));
  EXPECT_EQ(1, SI_Object::SI_GetDeviceID(Stranger(), id));
  EXPECT_STREQ("0123-4567-89ab", id);
  // An output longer than the engine's text is cut, never written past it.
  ASSERT_TRUE(tools_.Add("guidgen.sh", std::string(300, 'g')));
  memset(id, 'z', sizeof id);
  // Of the 300 characters printed, 127 are kept and the terminator takes byte 127, so byte 128 is
  // the first that must still hold its z.
  EXPECT_EQ(1, SI_Object::SI_GetDeviceID(Stranger(), id));
  EXPECT_EQ(std::string(127, 'g'), id);
  EXPECT_EQ('z', id[128]);
  // A tool that runs but prints nothing counts as a failure, just like a missing one.
  ASSERT_TRUE(tools_.Add("guidgen.sh", ""));
  EXPECT_EQ(-1, SI_Object::SI_GetDeviceID(Stranger(), id));
}

TEST_F(SiSystem, TheVolumeIsTheVolumeToolsNumber) {
  Log();
  // Without a tool the answer is 100, the same number as the maximum, so only the log line tells
  // the failure from full volume.
  EXPECT_EQ(100, SI_Object::SI_GetVolumeLevel(Stranger())) << "no tool";
  EXPECT_TRUE(Contains(Log(), "SI_GetVolumeLevel() failed to get volume\n"));
  // The real tool, which prints the stored volume.
  ASSERT_EQ(0, symlink(dv::VolumeTool(),
                       (tools_.dir() + "/dorvik_set_volume").c_str()));
  // The file lies under the private root, so the tool reports this 42 and not the volume of the
  // machine running the test.
  ASSERT_TRUE(root_.WriteFile("/psp/volume", "42\n"));
  EXPECT_EQ(42, SI_Object::SI_GetVolumeLevel(Stranger()));
}

// Selector 5 answers from a reading made in the background, so a call returns what an earlier one
// found out. The waits between the calls make that order certain.
TEST_F(SiSystem, NetworkStatusBySelector) {
  const std::string iwconfig =
      "rausb0    IEEE 802.11g  ESSID:\"home\"\n"
      "          Link Quality=57/100  Signal level=-60 dBm\n";
  int32_t value = -5;
  // The level is the last finished reading; each call starts a fresh one.
  EXPECT_EQ(1, SI_Object::SI_GetNetworkStatus(Stranger(), 5, &value));
  EXPECT_EQ(0, value) << "none finished yet";
  // Lets the reading started by the first call finish, so that the next call has a finished one to
  // report.
  ASSERT_TRUE(ChildCommand::WaitAllForTest(20000));
  value = -5;
  EXPECT_EQ(1, SI_Object::SI_GetNetworkStatus(Stranger(), 5, &value));
  EXPECT_EQ(0, value) << "no iwconfig: stays 0";
  ASSERT_TRUE(tools_.Add("iwconfig", iwconfig));
  ASSERT_TRUE(ChildCommand::WaitAllForTest(20000));
  // The reading before this one may have started before iwconfig was added, so its value is not
  // checked. This call starts one that surely finds the tool, and after the wait the table below
  // can expect 57.
  EXPECT_EQ(1, SI_Object::SI_GetNetworkStatus(Stranger(), 5, &value));
  ASSERT_TRUE(ChildCommand::WaitAllForTest(20000));
  HTTPObject::SetNetworkRequestStatus(2);
  // Selector 5 gives the 57 out of "57/100", and selector 9 the request status set just above. The
  // selectors that answer -1 must leave the caller's value alone, so it stays at -7.
  const struct {
    int32_t selector;
    int16_t result;
    int32_t value;
  } cases[] = {{4, 1, 100}, {5, 1, 57}, {8, 1, 0}, {9, 1, 2}, {6, -1, -7}, {7, -1, -7}, {0, -1, -7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selector);
    // Set again for each case, since a value left by the previous selector could pass for an
    // untouched one.
    value = -7;
    EXPECT_EQ(c.result, SI_Object::SI_GetNetworkStatus(Stranger(), c.selector, &value));
    EXPECT_EQ(c.value, value);
  }
  // The last run of the tool was given the interface name as its only argument.
  EXPECT_EQ(std::vector<std::string>{"rausb0"}, tools_.Calls("iwconfig").back());
  // A second status shows that selector 9 reports the current one and not a fixed 2.
  HTTPObject::SetNetworkRequestStatus(8);
  EXPECT_EQ(1, SI_Object::SI_GetNetworkStatus(Stranger(), 9, &value));
  EXPECT_EQ(8, value);
  // The status is static and outlives the fixture, so the value from before this check is
  // restored.
  HTTPObject::SetNetworkRequestStatus(2);
}

// Only kinds 2 and 3 have a name. For the kinds on either side the call fails and the setter has
// received no text.
TEST_F(SiSystem, NetworkNamesByKind) {
  const struct {
    int32_t kind;
    int32_t result;
    const char* name;
  } cases[] = {{2, 1, "Dorvik Network"}, {3, 1, "DorvikNet"}, {1, -1, ""}, {4, -1, ""}};
  for (const auto& c : cases) {
    WideSetter w = Setter();
    EXPECT_EQ(c.result, SI_Object::SI_GetNetworkName(Stranger(), c.kind, &w.setter)) << c.kind;
    EXPECT_EQ(c.name, w.got) << c.kind;
  }
}

// The number is shown as it stands, without a shift by the zone's offset: it is already local
// time, and the zone adds only its name to the time text.
TEST_F(SiSystem, DatesAndTimesAreLocalTexts) {
  SavedTimeZone saved;
  SavedTimeZone::Set("UTC0");
  // 2007-03-04 05:06:07 UTC, taken as local time.
  const int64_t t = 1172984767000LL;
  // For dates the style chooses between the long and the short text. For times the three styles
  // tried here give the same result.
  const struct {
    bool date;
    uint32_t style;
    const char* text;
  } cases[] = {{true, 0x400, "Sun, Mar 04, 2007"},
               {true, 0, "03/04/07"},
               {false, 0x400, "05:06:07 UTC"},
               {false, 0x401, "05:06:07 UTC"},
               {false, 0, "05:06:07 UTC"}};
  for (const auto& c : cases) {
    // The setter answers 3 while 1 is expected, so a nonzero answer is turned into 1 and not
    // passed on.
    WideSetter w = Setter(3);
    const int16_t r = c.date ? SI_Object::SI_FormatDate(Stranger(), &t, c.style, &w.setter)
                             : SI_Object::SI_FormatTime(Stranger(), &t, c.style, &w.setter);
    EXPECT_EQ(1, r);
    EXPECT_EQ(c.text, w.got) << c.style;
  }
  // In a zone one hour east, the same number shows the same wall time.
  SavedTimeZone::Set("CET-1");
  // In this notation the minus sign means east of Greenwich. A conversion would have shown
  // 06:06:07; the hour stays at 05 and just the name changes to CET.
  WideSetter w = Setter();
  SI_Object::SI_FormatTime(Stranger(), &t, 0x400, &w.setter);
  EXPECT_EQ("05:06:07 CET", w.got);
  w = Setter(0);
  EXPECT_EQ(0, SI_Object::SI_FormatDate(Stranger(), &t, 0, &w.setter)) << "the setter refused";
}

// Going from UTC to local time has one answer, but the way back does not: one local hour comes
// twice in autumn and one never comes in spring. The table fixes which UTC time is chosen and what
// is logged.
TEST_F(SiSystem, LocalTimeAndUtcAcrossSummerTime) {
  SavedTimeZone saved;
  // US Eastern time as of 2006: summer time from the first Sunday of April
  // (07:00 UTC) to the last Sunday of October (06:00 UTC).
  SavedTimeZone::Set("EST5EDT,M4.1.0,M10.5.0");
  const int64_t kHour = 3600000;
  const int64_t winter = 1136073600000LL;   // 2006-01-01 00:00 UTC
  const int64_t summer = 1151712000000LL;   // 2006-07-01 00:00 UTC
  const int64_t back = 1162101600000LL;     // 2006-10-29 06:00 UTC: 02:00 EDT -> 01:00 EST
  const int64_t forward = 1143961200000LL;  // 2006-04-02 07:00 UTC: 02:00 EST -> 03:00 EDT
  int64_t out = 0;
  // The offset belongs to the moment converted and not to today: minus five hours in January,
  // minus four in July.
  EXPECT_EQ(1, SI_Object::SI_ConvertUTCToLocalTime(Stranger(), &winter, &out));
  EXPECT_EQ(winter - 5 * kHour, out);
  EXPECT_EQ(1, SI_Object::SI_ConvertUTCToLocalTime(Stranger(), &summer, &out));
  EXPECT_EQ(summer - 4 * kHour, out);

  // Half past midnight in October is still summer time: 00:30 plus 4 hours is 04:30 UTC. The
  // repeated 01:30 takes the offset of -18000000 ms, five hours, and gives 06:30 UTC. The skipped
  // 02:30 in April also takes five hours and gives 07:30 UTC, which a local clock shows as 03:30.
  const struct {
    const char* name;
    int64_t local;
    int64_t utc;
    std::vector<std::string> lines;
  } cases[] = {
      {"winter", winter - 5 * kHour, winter, {}},
      {"summer", summer - 4 * kHour, summer, {}},
      {"before the repeated hour", back - 5 * kHour - kHour / 2, back - kHour - kHour / 2, {}},
      // 01:30 local on the day summer time ends comes twice: the later,
      // standard-time one is taken.
      {"the repeated hour",
       back - 4 * kHour - kHour / 2,
       back + kHour / 2,
       {"SI_ConvertLocalToUTCTime() detected ambiguous local time - using later utc offset "
        "-18000000\n"}},
      // 02:30 local never shows in spring: the offsets before and after
      // disagree twice, and the winter one stays.
      {"the skipped hour",
       forward - 4 * kHour - kHour / 2,
       forward + kHour / 2,
       {"SI_ConvertLocalToUTCTime() detected offset change from -18000000 to -14400000\n",
        "SI_ConvertLocalToUTCTime() detected 2nd offset change to -18000000\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Log();
    EXPECT_EQ(1, SI_Object::SI_ConvertLocalToUTCTime(Stranger(), &c.local, &out));
    EXPECT_EQ(c.utc, out);
    const std::string log = Log();
    std::string want;
    for (const std::string& line : c.lines) want += line;
    // Other lines may come before the conversion's own. From its first line on the log must match
    // exactly, so an unexpected extra message fails too; without such a line the expected text
    // must be empty.
    const size_t at = log.find("SI_ConvertLocalToUTCTime");
    EXPECT_EQ(want, at == std::string::npos ? "" : log.substr(at)) << log;
  }
}

TEST_F(SiSystem, TheClockIsMilliseconds) {
  int64_t now = 0;
  EXPECT_EQ(1, SI_Object::SI_GetCurrentTime(Stranger(), &now));
  // The clock is read in whole seconds and after the call, so it can differ from the tested value
  // by up to a second either way. Two seconds of margin cover that and a short delay.
  const int64_t wall = static_cast<int64_t>(time(nullptr)) * 1000;
  EXPECT_LE(wall - 2000, now);
  EXPECT_GE(wall + 2000, now);
}

TEST_F(SiSystem, ScreenFscommandAndQuitGoToTheInstance) {
  ClientObject* master = Start(true);
  ASSERT_NE(nullptr, master);
  // The third value starts at 7 so that the expected 0 proves it was written.
  int16_t w = 0, h = 0, third = 7;
  EXPECT_EQ(1, SI_Object::SI_GetScreenInfo(master->handle(), &w, &h, &third));
  EXPECT_EQ(320, w);
  EXPECT_EQ(240, h);
  EXPECT_EQ(0, third);
  Log();
  EXPECT_EQ(-1, SI_Object::SI_GetScreenInfo(Stranger(), &w, &h, &third));
  EXPECT_TRUE(Contains(Log(), "SI_Object::SI_GetScreenInfo() ForPlayer(00007a10) failed!\n"));

  // The part after the colon is the path and the second text is the content. The path is resolved
  // under the private root, which is why the directory is made there first.
  const EI_Text command = {"putfile:/tmp/si.txt", kTextCodePage, 19};
  const EI_Text arguments = {"written", kTextCodePage, 7};
  ASSERT_TRUE(root_.MakeDir("/tmp"));
  EXPECT_EQ(1, SI_Object::SI_FSCommand(master->handle(), &command, &arguments, nullptr));
  EXPECT_EQ("written", root_.ReadFile("/tmp/si.txt"));
  Log();
  // An unknown handle answers 65535 here, while the screen query above and the quit below answer
  // -1.
  EXPECT_EQ(65535, SI_Object::SI_FSCommand(Stranger(), &command, &arguments, nullptr));
  EXPECT_TRUE(Contains(Log(), "ForPlayer(00007a10) failed at si_object_system.cpp:"));

  EXPECT_EQ(-1, SI_Object::SI_Quit(Stranger(), nullptr));
  // Allowing a quit does not ask for one: the request must still be unset after this line and
  // appear only with the call.
  master->settings()->allowQuit = true;
  EXPECT_FALSE(ClientObject::process().QuitRequested());
  EXPECT_EQ(1, SI_Object::SI_Quit(master->handle(), nullptr));
  EXPECT_TRUE(ClientObject::process().QuitRequested());
  // A quitting master skips its engine's destruction; the test's goes.
  ClientObject::process().ResetForTest();
}

// The hand-overs share one pattern of answers: 1 when the texts reach an instance, 0 when there
// are none to pass on, and -1 when the handle is unknown.
TEST_F(SiSystem, ClientHandOversLogTheirTexts) {
  ClientObject* master = Start(true);
  ASSERT_NE(nullptr, master);
  const EI_Text texts[] = {{"first", kTextCodePage, 5}, {"second", kTextCodePage, 6}};
  EI_Text first = texts[0], second = texts[1];
  // The fscommand2 functions take an array of pointers to records, whereas SI_SendDataRequest
  // further down takes the array of records itself.
  EI_Text* const pointers[] = {&first, &second};
  using Fn = std::function<int32_t(ZQ_Object*, int32_t, EI_Text* const*)>;
  // The lambdas give the five functions one signature by passing null as the last argument, so a
  // single loop can test them.
  const Fn handovers[] = {
      [](ZQ_Object* h, int32_t n, EI_Text* const* t) { return SI_Object::SI_FSCommand2Get(h, n, t, nullptr); },
      [](ZQ_Object* h, int32_t n, EI_Text* const* t) { return SI_Object::SI_FSCommand2Set(h, n, t, nullptr); },
      [](ZQ_Object* h, int32_t n, EI_Text* const* t) { return SI_Object::SI_FSCommand2GetVars(h, n, t, nullptr); },
      [](ZQ_Object* h, int32_t n, EI_Text* const* t) { return SI_Object::SI_FSCommand2SetVars(h, n, t, nullptr); },
      [](ZQ_Object* h, int32_t n, EI_Text* const* t) { return SI_Object::SI_FSCommand2Send(h, n, t, nullptr); },
  };
  for (const Fn& f : handovers) {
    Log();
    EXPECT_EQ(1, f(master->handle(), 2, pointers));
    const std::string log = Log();
    EXPECT_TRUE(Contains(log, "argv[ 0]: 'first'\nargv[ 1]: 'second'\n")) << log;
    EXPECT_EQ(0, f(master->handle(), 0, pointers));
    EXPECT_EQ(-1, f(Stranger(), 2, pointers));
  }
  EXPECT_EQ(1, SI_Object::SI_SendDataRequest(master->handle(), 2, texts, nullptr));
  EXPECT_EQ(0, SI_Object::SI_SendDataRequest(master->handle(), 0, texts, nullptr));
  EXPECT_EQ(-1, SI_Object::SI_SendDataRequest(Stranger(), 2, texts, nullptr));
  EXPECT_EQ(1, SI_Object::SI_CancelDataRequest(master->handle(), nullptr));
  EXPECT_EQ(-1, SI_Object::SI_CancelDataRequest(Stranger(), nullptr));
  // Downloads reach the instance's download object: only http is fetched.
  SI_URLStreamOpen request = {};
  request.protocol = "ftp://";
  request.host = "example.com";
  request.location = "/f.bin";
  Log();
  // The 0 comes from the download object, which refuses the protocol, and not from the lookup,
  // which would answer -1. Nothing is fetched, so the test needs no network.
  EXPECT_EQ(0, SI_Object::SI_Download(master->handle(), &request, 4, nullptr, nullptr));
  EXPECT_TRUE(Contains(Log(), "DownloadObject::Download(): Unrecognized protocol ftp://"));
  // Only the low sixteen bits name the download: 0x10004 is logged as request 4.
  EXPECT_EQ(0, SI_Object::SI_CancelDownload(master->handle(), 0x10004, nullptr)) << "no download 4";
  EXPECT_TRUE(Contains(Log(), "DownloadRequest::Cancel(4) request not found"));
  EXPECT_EQ(-1, SI_Object::SI_Download(Stranger(), &request, 4, nullptr, nullptr));
  EXPECT_EQ(-1, SI_Object::SI_CancelDownload(Stranger(), 4, nullptr));
  const EI_Text event = {"powerstatus", kTextCodePage, 11};
  Log();
  EXPECT_EQ(1, SI_Object::SI_RegisterForEvent(master->handle(), &event));
  EXPECT_TRUE(Contains(Log(), "registering event 'powerstatus'"));
  EXPECT_EQ(-1, SI_Object::SI_RegisterForEvent(Stranger(), &event));
}

// Each answer goes two ways: as the function's result and as text in the movie variable named by
// the last argument. Commands are matched without regard to case, as the names spelled in two ways
// show.
TEST_F(SiSystem, TheDispatchSetsTheMovieVariable) {
  ClientObject* master = Start(true);
  ASSERT_NE(nullptr, master);
  ASSERT_TRUE(root_.WriteFile("/proc/dorvik/raw-battery-voltage", "171\n"));
  ASSERT_TRUE(root_.WriteFile("/proc/dorvik/plugged-into-wall", "1\n"));
  ASSERT_TRUE(tools_.Add("guidgen.sh", "id-77\n"));
  // The heap's limit counts blocks of 32 KB, so a limit of 100 would be 3276800 bytes. The cast
  // comes first so that the multiplication is done in long and not in a narrower type.
  const long total = static_cast<long>(master->memory().asHeap()->limit()) * 32 * 1024;
  // The memory total can be too large for the sixteen-bit result, so the result is 0 and the
  // variable carries the number. The battery level fits and appears in both. No volume tool is
  // installed here, so the volume is the fallback of 100.
  const struct {
    const char* command;
    int16_t result;
    std::string value;
  } cases[] = {
      {"gettotalplayermemory", 0, std::to_string(total)},
      {"GetTotalPlayerMemory", 0, std::to_string(total)},
      {"getbatterylevel", 171, "171"},
      {"getmaxbatterylevel", 240, "240"},
      {"GetPowerSource", 1, "1"},
      {"getpowersource", 1, "1"},
      {"GetVolumeLevel", 100, "100"},
      {"GetDevice", 1, "Dorvik"},
      {"getdeviceid", 1, "id-77"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(c.result, SI_Object::SI_FSCommand2Dispatch(master->handle(), c.command, "answer"));
    // The cases share one variable, so each dispatch must replace the previous value, including
    // text by a number and the reverse.
    EXPECT_EQ(c.value, Variable(master, "answer"));
  }
  EXPECT_EQ(0, SI_Object::SI_FSCommand2Dispatch(master->handle(), "getfreeplayermemory", "free"));
  // The heap is asked again after the dispatch, so this holds only while nothing in between
  // changes its count of free bytes.
  EXPECT_EQ(std::to_string(master->memory().asHeap()->FreeBytes()), Variable(master, "free"));

  // gc hands back the flag as it was, then sets it.
  PlatformPlayer* player = master->GetPlatformPlayer();
  // Starts from a known flag, as playing the first step may have left it set.
  player->collector().set_demanded(false);
  EXPECT_EQ(0, SI_Object::SI_FSCommand2Dispatch(master->handle(), "gc", "was"));
  EXPECT_EQ("0", Variable(master, "was"));
  EXPECT_TRUE(player->collector().demanded());
  // The first call answered 0 and set the flag, so the second, with nothing collected in between,
  // must answer 1.
  EXPECT_EQ(0, SI_Object::SI_FSCommand2Dispatch(master->handle(), "GC", "was"));
  EXPECT_EQ("1", Variable(master, "was"));

  Log();
  // An unknown command and an unknown player both answer -1; the log lines are what tell them
  // apart.
  EXPECT_EQ(-1, SI_Object::SI_FSCommand2Dispatch(master->handle(), "getnothing", "v"));
  EXPECT_TRUE(Contains(Log(), "SI_Object::SI_FSCommand2Dispatch(getnothing,v) unknown command\n"));
  EXPECT_EQ(-1, SI_Object::SI_FSCommand2Dispatch(Stranger(), "gc", "v"));
  EXPECT_TRUE(
      Contains(Log(), "SI_Object::SI_FSCommand2Dispatch(0x00007a10) failed to get client object\n"));
}

}  // namespace
