// The FSCommand2 action's device commands, played by movies through the
// engine driver: the host's answers come from slots the test fills in the
// recording host's system and client tables.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/display/display_list.h"
#include "player/host/fscommand2.h"
#include "player/host/host_text.h"
#include "player/host/system_interface.h"
#include "player/runtime/allocator.h"
#include "player/text/edit_text.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/input_type_movie.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"
#include "tests/support/swf_edit_text.h"
#include "player/display/character_instance.h"
#include "tests/support/test_allocator.h"

namespace {

using enginetest::DriverOptions;
using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

// What the test's host functions saw and answer.
struct FakeDevice {
  // One name per host call, in order. An empty list proves that the engine answered without asking
  // the host.
  std::vector<std::string> calls;
  std::vector<int32_t> numbers;  // the numbers the last call was given
  std::vector<std::string> texts;  // the texts of the last vector call
  // Returned by every slot. What it means differs by command, and several tests check how the
  // engine turns it into the script's result.
  int32_t answer = 1;
  // NetworkStatus writes this whatever answer is, so a test can see whether the engine uses the
  // value or ignores it.
  int32_t status_value = 77;
  std::string text = "answer";
  // When false, the text slots leave their setter untouched but still return answer, which
  // separates a missing text from a failing code.
  bool give_text = true;
};
// The slots have no context argument and find the current test's device here. It is null outside a
// test of the fixture.
FakeDevice* fake = nullptr;

// Turns a text the engine passed into a plain string for comparison. Code page texts are copied as
// they are, others are read as UTF-16 up to their zero unit, with a question mark for anything
// beyond ASCII. A null text becomes "(null)", so it differs from an empty one.
std::string HostTextString(const EI_Text* t) {
  if (!t || !t->text) return "(null)";
  if (t->encoding == kTextCodePage) return static_cast<const char*>(t->text);
  std::string out;
  for (const uint16_t* u = static_cast<const uint16_t*>(t->text); *u; ++u) {
    out += static_cast<char>(*u < 128 ? *u : '?');
  }
  return out;
}

// Static functions, because the host tables hold bare function pointers. Each one notes its name
// and arguments in fake and then returns the answer set there.
struct Slots {
  static int32_t Backlight(ZQ_Object*, int32_t seconds) {
    fake->calls.push_back("backlight");
    fake->numbers = {seconds};
    return fake->answer;
  }
  static int32_t StartVibrate(ZQ_Object*, int32_t on, int32_t off, int32_t repeat) {
    fake->calls.push_back("startvibrate");
    fake->numbers = {on, off, repeat};
    return fake->answer;
  }
  static int32_t StopVibrate(ZQ_Object*) {
    fake->calls.push_back("stopvibrate");
    return fake->answer;
  }
  static int32_t SetSoftKeys(ZQ_Object*, int32_t count, EI_Text* const* texts) {
    fake->calls.push_back("setsoftkeys");
    fake->texts.clear();
    // Converted during the call, so nothing here depends on how long the engine keeps the texts.
    for (int32_t i = 0; i < count; ++i) fake->texts.push_back(HostTextString(texts[i]));
    return fake->answer;
  }
  static int16_t NetworkStatus(ZQ_Object*, int32_t selector, int32_t* value) {
    fake->calls.push_back("status");
    fake->numbers = {selector};
    *value = fake->status_value;
    return static_cast<int16_t>(fake->answer);
  }
  static int32_t NetworkName(ZQ_Object*, int32_t kind, HostTextSetter* setter) {
    fake->calls.push_back("networkname");
    fake->numbers = {kind};
    if (fake->give_text) HostTextSetterSet(setter, fake->text.c_str());
    return fake->answer;
  }
  static int32_t Device(ZQ_Object*, char* out) {
    fake->calls.push_back("device");
    // Filled to the last byte: the engine must end it itself.
    memset(out, 'z', 128);
    // Seven bytes are the six letters and their zero, so the name ends before the filler.
    memcpy(out, "Dorvik", 7);
    return fake->answer;
  }
  static int32_t LongId(ZQ_Object*, char* out) {
    fake->calls.push_back("deviceid");
    // All 128 bytes are filled and no zero is written. The script must therefore see 127
    // characters, the last byte being taken by the engine's terminator.
    memset(out, 'q', 128);
    return fake->answer;
  }
  static int32_t Vector(ZQ_Object*, int32_t count, EI_Text* const* texts,
                        const InputEventContext*) {
    fake->calls.push_back("vector");
    fake->texts.clear();
    for (int32_t i = 0; i < count; ++i) fake->texts.push_back(HostTextString(texts[i]));
    return fake->answer;
  }
  static int32_t Get(ZQ_Object*, int32_t count, EI_Text* const* texts, HostTextSetter* setter) {
    fake->calls.push_back("get");
    fake->texts.clear();
    for (int32_t i = 0; i < count; ++i) fake->texts.push_back(HostTextString(texts[i]));
    if (fake->give_text) HostTextSetterSet(setter, fake->text.c_str());
    return fake->answer;
  }
  static int32_t CallerInfo(ZQ_Object*, HostTextSetter* first, HostTextSetter* second) {
    fake->calls.push_back("callerinfo");
    // Both texts are given whatever the answer, so which variables end up set depends on the
    // engine's reading of the code alone.
    HostTextSetterSet(first, "one");
    HostTextSetterSet(second, "two");
    return fake->answer;
  }

  // The setter as a host calls it: the code page, else UTF-16.
  static void HostTextSetterSet(HostTextSetter* setter, const char* text) {
    // A result other than 1 means the setter did not take the code page text, and the same text is
    // then offered as UTF-16.
    if (setter->set_text(setter, text) == 1) return;
    // The range includes the terminating zero, because set_wide_text gets no length.
    std::vector<uint16_t> units(text, text + strlen(text) + 1);
    setter->set_wide_text(setter, units.data());
  }
};

class FSCommand2Test : public ::testing::Test {
 protected:
  void SetUp() override { fake = &device; }
  void TearDown() override { fake = nullptr; }

  // Plays one frame of the script; the traces it wrote.
  Strings Play(const std::string& script, DriverOptions options = DriverOptions(),
               const std::function<void(RecordingHost&)>& host = nullptr) {
    // The lambda holds host by reference, so it has to run before Play returns.
    options.prepare_host = [&](RecordingHost* h) {
      SI_Function* system = h->Table(kSiSystem);
      SI_Function* client = h->Table(kSiClient);
      system[6] = SiSlot(&Slots::Device);
      system[8] = SiSlot(&Slots::LongId);
      system[22] = SiSlot(&Slots::SetSoftKeys);
      system[23] = SiSlot(&Slots::StartVibrate);
      system[24] = SiSlot(&Slots::StopVibrate);
      system[25] = SiSlot(&Slots::Backlight);
      system[27] = SiSlot(&Slots::NetworkStatus);
      system[28] = SiSlot(&Slots::NetworkName);
      system[29] = SiSlot(&Slots::CallerInfo);
      // Slots 0 and 2 share one function, and 1, 3 and 4 share another. Recorded calls therefore
      // show the kind of call, and the texts have to tell the commands apart.
      client[0] = SiSlot(&Slots::Get);
      client[1] = SiSlot(&Slots::Vector);
      client[2] = SiSlot(&Slots::Get);
      client[3] = SiSlot(&Slots::Vector);
      client[4] = SiSlot(&Slots::Vector);
      // Runs last, so a test can replace a slot or change any host setting made above.
      if (host) host(*h);
    };
    // One driver at a time; the old one's shutdown calls are not this run's.
    driver.reset();
    // Only the call list is cleared. An answer or text that a test set before Play stays in force.
    device.calls.clear();
    driver.reset(new EngineDriver(options));
    swftest::Movie movie(version);
    std::string error;
    EXPECT_TRUE(swftest::WriteScript(&movie.DoAction(), script, &error)) << error;
    movie.ShowFrame();
    EXPECT_TRUE(driver->Load(movie.Finish()));
    driver->Step();
    // The whole log is kept in the fixture, since one test looks for a line that is not a trace.
    // The traces are cut out of it here rather than taken from the driver.
    log = driver->TakeLog();
    Strings traces;
    // Each pass skips the seven characters of the marker and takes the rest of that line. The next
    // search starts within the text just taken, so no marker is found twice.
    for (size_t at = log.find("TRACE: "); at != std::string::npos; at = log.find("TRACE: ", at)) {
      at += 7;
      traces.push_back(log.substr(at, log.find('\n', at) - at));
    }
    return traces;
  }

  FakeDevice device;
  std::string log;
  // The SWF version of the movies Play builds. A test may change it between two calls.
  int version = 7;
  std::unique_ptr<EngineDriver> driver;
};

// The name getdate is only the start of several commands and must not match. Escape and unescape
// have separate numbers although one name contains the other.
TEST(FSCommand2Table, LookupIgnoresCaseAndNeedsTheWholeName) {
  EXPECT_EQ(FindFSCommand2("GETDATEDAY"), 8);
  EXPECT_EQ(FindFSCommand2("getdate"), -1);
  EXPECT_EQ(FindFSCommand2("GetMaxVolumeLevel"), 24);
  EXPECT_EQ(FindFSCommand2("getmaxvolumelevel"), 24);
  EXPECT_EQ(FindFSCommand2("escape"), 0);
  EXPECT_EQ(FindFSCommand2("unescape"), 60);
  EXPECT_EQ(FindFSCommand2(""), -1);
  EXPECT_EQ(FindFSCommand2("zzz"), -1);
  // Looking up each name must give back its own index, which also shows that no two names are
  // equal when case is ignored.
  for (int i = 0; i < kFSCommand2Count; ++i) EXPECT_EQ(FindFSCommand2(FSCommand2Name(i)), i);
  EXPECT_TRUE(IsSetSoftKeysCommand("SetSoftKeys"));
  EXPECT_FALSE(IsSetSoftKeysCommand("setsoftkey"));
}

// Unescaping stops at the first sequence it can't read and keeps what came before: "x%zzy" gives
// "x" and "ab%4" gives "ab". A decoded zero ends the text as well, so "a%00b" gives "a". Escaping
// works byte by byte, so the single byte E9 becomes "%E9".
TEST(FSCommand2Table, EscapeAndUnescapeStayInsideTheText) {
  TestAllocator heap;
  struct Case {
    bool escape;
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {true, "a b&c", "a%20b%26c"},   {true, "", ""},          {true, "\xE9z", "%E9z"},
      {false, "%41", "A"},            {false, "x%zzy", "x"},   {false, "ab%", "ab"},
      {false, "ab%4", "ab"},          {false, "%4a%4A", "JJ"}, {false, "a%00b", "a"},
  };
  for (const Case& c : cases) {
    char* text = c.escape ? EscapeText(&heap, c.in) : UnescapeText(&heap, c.in);
    ASSERT_NE(text, nullptr) << c.in;
    EXPECT_STREQ(text, c.out) << c.in;
    // Both functions return a new block from the allocator they are given, and the caller must
    // free it there, even for an empty text.
    heap.Free(text);
  }
}

// The result goes into the variable named by the second argument. One argument too many gives 0
// and leaves the variable unset, and an unknown command gives -1.
TEST_F(FSCommand2Test, EscapeStoresIntoTheSecondArgument) {
  EXPECT_EQ(Play(R"(
    r = fscommand2("escape", "a b&c", "e");
    trace(r + " " + e);
    r = fscommand2("Escape", "x", "f", "g");
    trace(r + " " + typeof f);
    r = fscommand2("unescape", "%41%zz", "u");
    trace(r + " [" + u + "]");
    trace(fscommand2("nosuchcommand"));
  )"),
            (Strings{"1 a%20b%26c", "0 undefined", "1 [A]", "-1"}));
}

TEST_F(FSCommand2Test, NumbersAreReadDigitByDigit) {
  struct Case {
    const char* argument;
    int32_t passed;  // -1: no call
    const char* result;
  };
  // Seconds are limited to 60, so 120 is passed as 60. In "1x" the x still moves the value one
  // decimal place but adds nothing: 1 becomes 10. A leading minus gives 0 without a host call.
  const Case cases[] = {{"120", 60, "1"}, {"1x", 10, "1"}, {"-5", -1, "0"}, {"7", 7, "1"}};
  for (const Case& c : cases) {
    device = FakeDevice();
    const Strings traces =
        Play(std::string("trace(fscommand2(\"ExtendBacklightDuration\", \"") + c.argument + "\"));");
    EXPECT_EQ(traces, Strings{c.result}) << c.argument;
    if (c.passed < 0) {
      EXPECT_TRUE(device.calls.empty()) << c.argument;
    } else {
      EXPECT_EQ(device.numbers, std::vector<int32_t>{c.passed}) << c.argument;
    }
  }
  // With no argument at all the result is -1, not the 0 of an unusable number, and again the host
  // is not asked.
  device = FakeDevice();
  EXPECT_EQ(Play(R"(trace(fscommand2("extendbacklightduration"));)"), Strings{"-1"});
  EXPECT_TRUE(device.calls.empty());
}

// The second start in the same script run returns 1 and never reaches the host, so the call list
// holds one start and one stop.
TEST_F(FSCommand2Test, VibrationOncePerScriptRun) {
  EXPECT_EQ(Play(R"(
    trace(fscommand2("StartVibrate", "-1", "300", "9"));
    trace(fscommand2("StartVibrate", "10", "10", "1"));
    trace(fscommand2("StopVibrate"));
  )"),
            (Strings{"0", "1", "0"}));
  EXPECT_EQ(device.calls, (Strings{"startvibrate", "stopvibrate"}));
  // -1 read as 16 bits is 65535, limited to 5000; the repeat to 3.
  device.calls.clear();
  Play(R"(fscommand2("StartVibrate", "-1", "300", "9");)");
  EXPECT_EQ(device.numbers, (std::vector<int32_t>{5000, 300, 3}));
  // The host's 0 means it could not vibrate: 1, and nothing to stop.
  device = FakeDevice();
  // The script's result is the reverse of the host's: a host answer of 1 gives 0, and 0 gives 1.
  // StopVibrate returns 0 here too, but without a host call, because nothing was started.
  device.answer = 0;
  EXPECT_EQ(Play(R"(
    trace(fscommand2("StartVibrate", "5"));
    trace(fscommand2("StopVibrate"));
  )"),
            (Strings{"1", "0"}));
  EXPECT_EQ(device.calls, (Strings{"startvibrate"}));
}

// Thirteen texts are refused with -1 before the host is called, so the single recorded call
// belongs to the second command. Its undefined argument arrives as a null text under SWF 7.
TEST_F(FSCommand2Test, SoftKeysTakeOneToTwelveTexts) {
  EXPECT_EQ(Play(R"(
    trace(fscommand2("SetSoftKeys", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11",
                     "12", "13"));
    trace(fscommand2("SetSoftKeys", "Left", undefined));
  )"),
            (Strings{"-1", "0"}));
  EXPECT_EQ(device.calls, (Strings{"setsoftkeys"}));
  EXPECT_EQ(device.texts, (Strings{"Left", "(null)"}));
  // Up to SWF 6 an undefined key is an empty text.
  version = 6;
  Play(R"(fscommand2("SetSoftKeys", "Left", undefined);)");
  EXPECT_EQ(device.texts, (Strings{"Left", ""}));
}

TEST_F(FSCommand2Test, NetworkAnswers) {
  struct Case {
    const char* command;
    int32_t host;
    const char* result;
    int32_t selector;
  };
  // A host answer of 1 lets the stored value 77 through, and -1 is passed on as -1. An answer of 0
  // gives a fallback that depends on the command: 4 for the connect status, 10 for the request
  // status and 0 for the maximum signal level. The last column is the selector by which the shared
  // host function knows which figure is wanted.
  const Case cases[] = {
      {"GetNetworkConnectStatus", 0, "4", 8}, {"GetNetworkConnectStatus", 1, "77", 8},
      {"GetNetworkRequestStatus", 0, "10", 9}, {"GetNetworkRequestStatus", -1, "-1", 9},
      {"GetSignalLevel", 1, "77", 5},          {"GetMaxSignalLevel", 0, "0", 4},
      {"GetNetworkGeneration", -1, "-1", 6},   {"GetNetworkStatus", 1, "77", 7},
  };
  for (const Case& c : cases) {
    device = FakeDevice();
    device.answer = c.host;
    EXPECT_EQ(Play(std::string("trace(fscommand2(\"") + c.command + "\"));"), Strings{c.result})
        << c.command << " " << c.host;
    // Checked even where the value is not used, since a wrong selector could still give the
    // expected result.
    EXPECT_EQ(device.numbers, std::vector<int32_t>{c.selector}) << c.command;
  }
}

TEST_F(FSCommand2Test, NetworkNamesAnswerThroughTheSetter) {
  device.text = "Home";
  // Both commands store the text, and the host answers 1 to both, yet the first returns 2 and the
  // second 0. The script's result is not simply the host's code.
  EXPECT_EQ(Play(R"(
    r = fscommand2("GetNetworkName", "n");
    trace(r + " " + n);
    r = fscommand2("GetNetworkConnectionName", "c");
    trace(r + " " + c);
  )"),
            (Strings{"2 Home", "0 Home"}));
  // No text is a failure whatever the host said.
  device = FakeDevice();
  // The answer is back at 1 after the reset, so the -1 can come only from the missing text. The
  // variable must stay undefined, not become empty.
  device.give_text = false;
  EXPECT_EQ(Play(R"(trace(fscommand2("GetNetworkName", "n") + " " + typeof n);)"),
            Strings{"-1 undefined"});
}

TEST_F(FSCommand2Test, HostTextsAreEndedByTheEngine) {
  EXPECT_EQ(Play(R"(
    r = fscommand2("GetDevice", "d");
    trace(r + " " + d);
    r = fscommand2("GetDeviceID", "i");
    trace(r + " " + i.length);
  )"),
            (Strings{"0 Dorvik", "0 127"}));
  // A failing code wins over the text: the slot still fills the buffer, but the script gets -1 and
  // no variable is set.
  device.answer = -1;
  EXPECT_EQ(Play(R"(trace(fscommand2("GetDevice", "d") + " " + typeof d);)"),
            Strings{"-1 undefined"});
}

TEST_F(FSCommand2Test, CallerInfoStoresByTheHostsCode) {
  struct Case {
    int32_t code;
    const char* traced;
  };
  // Code 0 stores both texts, 1 only the second, 2 only the first and -1 neither. The code itself
  // is returned to the script in each case.
  const Case cases[] = {{0, "0 one two"}, {1, "1 undefined two"}, {2, "2 one undefined"},
                        {-1, "-1 undefined undefined"}};
  for (const Case& c : cases) {
    device = FakeDevice();
    device.answer = c.code;
    EXPECT_EQ(Play(R"(r = fscommand2("GetCallerInfo", "a", "b"); trace(r + " " + a + " " + b);)"),
              Strings{c.traced})
        << c.code;
  }
  EXPECT_EQ(Play(R"(trace(fscommand2("GetCallerInfo", "a"));)"), Strings{"-1"});
}

TEST_F(FSCommand2Test, VectorCommandsNeedTheExtendedClient) {
  device.text = "p=1&q=two";
  device.answer = 1;
  // GetVars splits the host's text into variables, so "p=1&q=two" sets p to 1 and q to two. Set
  // with a single argument is refused before the host is asked, which is why four commands leave
  // three recorded calls.
  EXPECT_EQ(Play(R"(
    trace(fscommand2("Send", "a", "b", "c"));
    r = fscommand2("Get", "key", "out");
    trace(r + " " + out);
    r = fscommand2("GetVars", "all", "");
    trace(r + " " + p + " " + q);
    trace(fscommand2("Set", "only"));
  )"),
            (Strings{"1", "1 p=1&q=two", "1 1 two", "-1"}));
  EXPECT_EQ(device.calls, (Strings{"vector", "get", "get"}));
  // Get and GetVars hand all their arguments but the last.
  EXPECT_EQ(device.texts, (Strings{"all"}));

  DriverOptions plain;
  // With this flag cleared the commands return -1 although the client table is still filled, so it
  // is the flag and not the slots that decides.
  plain.creation_flags = kPortCreationFlags & ~CorePlayer::kCreateExtendedClient;
  device = FakeDevice();
  EXPECT_EQ(Play(R"(
    trace(fscommand2("Send", "a", "b"));
    trace(fscommand2("GetKeyPressDuration"));
  )",
                 plain),
            (Strings{"-1", "-1"}));
  EXPECT_TRUE(device.calls.empty());
}

TEST_F(FSCommand2Test, DateCommandsReadTheClockOncePerRun) {
  int reads = 0;
  const Strings traces = Play(R"(
    trace(fscommand2("GetDateMonth") + " " + fscommand2("GetDateDay") + " " +
          fscommand2("GetDateYear") + " " + fscommand2("GetDateWeekday"));
    trace(fscommand2("GetTimeHours") + ":" + fscommand2("GetTimeMinutes"));
  )",
                              DriverOptions(), [&](RecordingHost& h) {
                                // Tuesday 2 January 2024, 22:30 UTC; the
                                // host's zone is one hour east.
                                h.now_ms = 1704234600000;
                              });
  // Play leaves its driver in place, so the host's counts can still be read. Four date commands
  // and two time commands ran.
  reads = driver->system_host().Count("GetCurrentTime");
  EXPECT_EQ(traces, (Strings{"1 2 2024 2", "23:30"}));
  // One reading for the date cache, one for the time cache.
  EXPECT_EQ(reads, 2);
}

TEST_F(FSCommand2Test, QualityFocusColourAndGc) {
  DriverOptions debug;
  // Debug output is switched on for the log line searched for at the end of the test.
  debug.log_mask = 16;
  // The demand is what starts the collection here.
  debug.collector_schedule = true;
  // Colour parts above 255 are limited, so 300 becomes 255. The second colour call has a part that
  // is no number and returns -1.
  EXPECT_EQ(Play(R"(
    trace(fscommand2("SetQuality", "Medium") + " " + _quality);
    trace(fscommand2("SetQuality", "best"));
    trace(fscommand2("SetFocusRectColor", "255", "0", "300"));
    trace(fscommand2("SetFocusRectColor", "255", "x", "0"));
    trace(fscommand2("gc"));
    trace(fscommand2("SaveFocus"));
  )",
                 debug),
            (Strings{"0 MEDIUM", "-1", "1", "-1", "1", "-1"}));
  uint8_t r = 0, g = 0, b = 0;
  driver->display_list()->GetFocusColor(&r, &g, &b);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 0);
  // The refused call asked for a blue of 0, so 255 here shows that it changed nothing.
  EXPECT_EQ(b, 255);
  // The demand starts a collection at once.
  EXPECT_NE(log.find("demanded gc"), std::string::npos);
}

// The movie is built by hand because Play makes movies without text fields. An unknown type name
// returns 0, and so does a variable to which no field is bound.
TEST_F(FSCommand2Test, InputTextTypeReachesBoundFields) {
  // Two fields: one bound to "name", one to "other".
  driver.reset(new EngineDriver());
  swftest::Movie movie(7);
  swftest::EditTextRecord bound;
  bound.id = 1;
  bound.variable = "name";
  swftest::EditTextRecord other;
  other.id = 2;
  other.variable = "other";
  swftest::DefineEditText(movie, bound);
  swftest::DefineEditText(movie, other);
  movie.PlaceObject(1, 1);
  movie.PlaceObject(2, 2);
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(), R"(
    trace(fscommand2("SetInputTextType", "name", "Frobnicate"));
    trace(fscommand2("SetInputTextType", "name", "numeric"));
    trace(fscommand2("SetInputTextType", "nothing", "Alpha"));
  )",
                                   &error))
      << error;
  movie.ShowFrame();
  ASSERT_TRUE(driver->Load(movie.Finish()));
  driver->Step();
  EXPECT_EQ(driver->TakeTraces(), (Strings{"0", "1", "0"}));
  std::vector<uint32_t> bits;
  // Visits the root's children and everything below them in display order, so the field placed at
  // depth 1 comes first in bits.
  for (CharacterInstance* p = driver->display_list()->root()->first_child; p; p = p->next_sibling) {
    for (CharacterInstance* c = p; c; c = c->NextInSubtree(p)) {
      // The mask keeps the five bits that hold the input type. The other flags of the field have
      // no part in this test.
      if (c->text_field) bits.push_back(EditText::Of(c)->flags & 0x1F00000);
    }
  }
  // Numeric sets one bit on the field bound to name, while the field bound to other keeps none.
  // The rejected type name has left no trace either.
  EXPECT_EQ(bits, (std::vector<uint32_t>{0x100000, 0}));
}

// Every field bound to a name gets its type, beside others and however deep
// the clips holding it nest (41 levels below the root is deeper than a
// walk with a stack of 32 reaches); the movie plays on and the host hears
// of no error.
TEST_F(FSCommand2Test, InputTextTypeReachesEveryFieldAtAnyDepth) {
  for (int nesting : {0, 40}) {
    SCOPED_TRACE(testing::Message() << "nesting " << nesting);
    // One driver at a time.
    driver.reset();
    driver.reset(new EngineDriver());
    ASSERT_TRUE(driver->Load(swftest::InputTypeMovie(nesting)));
    driver->Run(8);
    // The flat movie has three fields, and the nested one has as many as its nesting, so 40 calls
    // are expected there.
    const int fields = nesting == 0 ? 3 : nesting;
    // Each call changed its field.
    std::string types = "types";
    for (int k = 1; k <= fields; ++k) types += " 1";
    Strings expected = {types};
    // These lines show that later frames still run after the deep walk, not just that the calls
    // returned.
    for (int n = 1; n <= 5; ++n) expected.push_back("playing " + std::to_string(n));
    EXPECT_EQ(driver->TakeTraces(), expected);
    EXPECT_TRUE(driver->host().errors.empty());
    // Each field by its variable, with its restriction bits.
    int seen = 0;
    CharacterInstance* root = driver->display_list()->root();
    // NextInSubtree visits clips at every level, so the check finds the fields however deep they
    // lie.
    for (CharacterInstance* p = root; p; p = p->NextInSubtree(root)) {
      if (!p->text_field) continue;
      const EditText* field = EditText::Of(p);
      ++seen;
      const std::string bound = field->variable_name ? field->variable_name : "";
      // Finds which call the field belongs to by its variable name. If none matches, k ends one
      // past fields and the assertion below stops the test before bits are compared for a wrong
      // number.
      int k = 1;
      while (k <= fields && bound != swftest::InputTypeVariable(nesting, k)) ++k;
      ASSERT_LE(k, fields) << bound;
      EXPECT_EQ(field->flags & 0x1F00000, swftest::InputTypeBits(k)) << bound;
    }
    // Without this count, fields missing from the display list would go unnoticed, because the
    // loop checks only those it meets.
    EXPECT_EQ(seen, fields);
  }
}

}  // namespace
