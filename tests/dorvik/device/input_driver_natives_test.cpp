// Table-5 selectors of the input rings, the HTTP cache and the overlay
// driver, called by movies that master and slave instances play. Keys come
// through the real input path: a by-id link to a FIFO that the test writes
// input_event records into, read by the keyboard's own pump.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dorvik/instance/client_object.h"
#include "dorvik/instance/client_settings.h"
#include "dorvik/device/frame_buffer.h"
#include "dorvik/device/keyboard_object.h"
#include "dorvik/process/host_options.h"
#include "dorvik/net/http_cache_header_parse.h"
#include "dorvik/net/http_cache_object.h"
#include "tests/dorvik/client_fixture.h"
#include "tests/dorvik/device/device_fixture.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"
#include "tests/support/trace_lines.h"

namespace {

using Strings = std::vector<std::string>;

// Ends in a slash because file names are appended to it directly. The path is looked up below the
// test's own root, not in the real /proc.
constexpr char kDriver[] = "/proc/driver/imxfb/";
constexpr char kRefusal[] = "error: privileged operation not allowed!";


// Plays short scripts on master or slave instances and checks their traces, the log and the driver
// files. The order is fixed: plug devices in, make the instance, type keys, then Play. A device
// plugged in after the instance was made needs a probe to be found.
class InputDriverNatives : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    // The loop's counters belong to the process, so they are reset before and after each test.
    ClientObject::loop().ResetForTest();
    // The same two figures that Instance() puts in the settings, so the cache and the instances
    // agree.
    HTTPCacheObject::GlobalInit(256, 5);
    for (const char* name : {"enable", "alpha", "key", "key_en"})
      ASSERT_TRUE(root_.WriteFile(std::string(kDriver) + name, "0\n"));
    // Plug() puts its links here and does not make the directory itself.
    ASSERT_TRUE(root_.MakeDir("/dev/input/by-id"));
  }
  void TearDown() override {
    // The instances hold references to the cache.
    while (ClientObject* c = ClientObject::Instances()) delete c;
    HTTPCacheObject::GlobalCleanup();
    ClientObject::loop().ResetForTest();
    ClientTest::TearDown();
  }

  // An instance that uses the HTTP cache, with its own privilege bits.
  ClientObject* Instance(bool master, uint32_t privileges = 0) {
    ClientSettings* s = new ClientSettings;
    s->master = master;
    s->url_cache_blocks = 256;
    s->url_cache_aggression_lvl = 5;
    ClientObject* c = new ClientObject(s);
    // The bits decide which gated selectors a slave may call. With the default of 0 it has none of
    // its own.
    c->setPrivileges(privileges);
    return c;
  }
  // The instance plays one frame of the script; the traces, with the log
  // beside them in log_. Keys typed before are read by the keyboard's pump
  // first.
  Strings Play(ClientObject* c, const std::string& script) {
    swftest::Movie movie(7);
    std::string error;
    EXPECT_TRUE(swftest::WriteScript(&movie.DoAction(), script, &error)) << error;
    movie.ShowFrame();
    EXPECT_TRUE(GiveMovie(c, movie.Finish()));
    // The keys are read before the log is emptied, so lines from reading them do not mix with
    // those of the script. An instance may have no keyboard, hence the test.
    if (c->keyboard()) c->keyboard()->Pump();
    Log();
    c->DoPlayAndUpdate();
    // Kept for Refused() and Logged(), which therefore speak of the last script played and not of
    // the whole test.
    log_ = Log();
    return swftest::TraceLines(log_);
  }
  // A fresh instance for one script.
  Strings Run(bool master, const std::string& script, uint32_t privileges = 0) {
    // The instance is deleted before the return, so nothing kept in it reaches the next script.
    // What belongs to the process, such as the cache and the driver files, stays.
    ClientObject* c = Instance(master, privileges);
    Strings out = Play(c, script);
    delete c;
    return out;
  }

  // An input device: a FIFO under /dev/input with a by-id link to it.
  void Plug(const std::string& by_id, const std::string& event) {
    ASSERT_TRUE(root_.MakeFifo("/dev/input/" + event));
    // The test's writing end is opened before the link appears, so there is a writer by the time
    // the port can find the device.
    ASSERT_GE(fifos_.Open("/dev/input/" + event), 0);
    // The target is relative, "../event3" as seen from by-id, so the link stays within the test's
    // root. An absolute one would lead to the machine's real /dev/input.
    ASSERT_EQ(0, symlink(("../" + event).c_str(), root_.Path("/dev/input/by-id/" + by_id).c_str()));
  }
  // A USB keyboard on event3 with its media keys on event4.
  void PlugKeyboard() {
    // event4 gets no link of its own in by-id. It is made ready before event3, whose link is what
    // makes the keyboard known.
    ASSERT_TRUE(root_.MakeFifo("/dev/input/event4"));
    ASSERT_GE(fifos_.Open("/dev/input/event4"), 0);
    Plug("usb-Foo-event-kbd", "event3");
  }
  void Type(const std::string& bytes, const std::string& event = "event3") {
    ASSERT_TRUE(fifos_.Write("/dev/input/" + event, bytes));
  }

  std::string Driver(const std::string& name) { return root_.ReadFile(kDriver + name); }
  // Puts a line in the driver's file as though the driver held that value, for a setter to return
  // as the previous one.
  bool SetDriver(const std::string& name, const std::string& line) {
    return root_.WriteFile(kDriver + name, line);
  }
  // Looks for the selector together with the refusal, so a refusal of another selector in the same
  // log does not count.
  bool Refused(int selector) const {
    return log_.find("ASnative(5," + std::to_string(selector) + ") " + kRefusal) !=
           std::string::npos;
  }
  bool Logged(const std::string& line) const { return log_.find(line) != std::string::npos; }

  // A cache entry with headers and a body, fresh for an hour.
  HTTPCacheEntry* Cached(const std::string& url) {
    HTTPCacheObject* cache = HTTPCacheObject::GetGlobalInstance();
    // The reference is given back at once, so the helper leaves the count as it found it. The
    // cache itself stays until GlobalCleanup in TearDown.
    HTTPCacheObject::ReleaseGlobalInstance();
    HTTPCacheEntry* e = nullptr;
    // A null result stands for no cache or no new entry, which is why callers wrap this in
    // ASSERT_TRUE.
    if (!cache || cache->CreateEntry(url.c_str(), nullptr, 0, &e) == HTTPCacheObject::kCreateFailed)
      return nullptr;
    // The flag encloses the filling of the entry: headers first, then the body, and the expiry
    // once the capture has ended.
    e->SetCaptureInProgress(true);
    // 19 is the length of the status line, 15, and two line ends of 2 each.
    e->AddHeaderData("HTTP/1.1 200 OK\r\n\r\n", 19);
    e->AddData("body", 4);
    e->SetCaptureInProgress(false);
    e->SetExpiry(3600, false);
    return e;
  }

  // Built from root_, which belongs to the base class and so exists before this member does.
  FifoWriters fifos_{root_};
  std::string log_;
};

// ---- Keys ----

TEST_F(InputDriverNatives, PopKeycodeTakesRawCodesOrCookedText) {
  PlugKeyboard();
  ClientObject* c = Instance(true);
  // 3 stands for the keyboard alone. With a mouse and a joystick the value becomes 15 in a later
  // test.
  ASSERT_EQ(KeyboardObject::GetKeyboardAvailable(), 3);
  // A movie that polls the ring takes no key offers, so the pump reads on.
  c->input().setKeyEventOfferMask(0);
  // d, e, then a, b, c: the cooked keys.
  Type(KeyStroke(32) + KeyStroke(18) + KeyStroke(30) + KeyStroke(48) + KeyStroke(46));
  // A pop without arguments gives the raw code 32, and so does a count of 0, with 18, although
  // cooked is set. Both keys are then gone from the text as well: the cooked pop gives "abc", not
  // "deabc". An empty ring gives the number 0 for a raw pop and an empty string for a cooked one.
  EXPECT_EQ(Play(c,
                 "trace(ASnative(5, 93)());"
                 "k = ASnative(5, 93)(1, 0); trace(typeof k); trace(k);"
                 "s = ASnative(5, 93)(1, 5); trace(typeof s); trace(s);"
                 "trace(ASnative(5, 93)());"
                 "e = ASnative(5, 93)(1, 5); trace(typeof e); trace(e.length);"),
            (Strings{"32", "number", "18", "string", "abc", "0", "string", "0"}));
  EXPECT_FALSE(Logged("PopKeycode")) << "quiet at debug level 0";
}

TEST_F(InputDriverNatives, PopKeycodeTracesWithTheKeyboardsDebugLevel) {
  PlugKeyboard();
  ClientObject* c = Instance(true);
  c->input().setKeyEventOfferMask(0);
  // The level is raised twice and belongs to the class, not to an instance. The test before this
  // one expects silence at level 0.
  KeyboardObject::IncrementDebugLevel();
  KeyboardObject::IncrementDebugLevel();
  Type(KeyStroke(30) + KeyStroke(48) + KeyStroke(46));
  // The first pop takes a and b as text, the second takes the remaining c as code 46 and ignores
  // its 7, and the third finds the ring empty.
  EXPECT_EQ(Play(c,
                 "trace(ASnative(5, 93)(1, 2)); trace(ASnative(5, 93)(0, 7));"
                 "trace(ASnative(5, 93)());"),
            (Strings{"ab", "46", "0"}));
  for (const char* line :
       {"kPopKeycode(argc=2,cooked=1)\n", "kPopKeycode(argc=2,cooked=1,count=2)\n",
        "kPopKeycode() got \"ab\"\n", "kPopKeycode(argc=2,cooked=0)\n",
        "PopKeycode() got 46 (0x2e)\n", "kPopKeycode(argc=0,cooked=0)\n"}) {
    EXPECT_TRUE(Logged(line)) << line;
  }
  EXPECT_FALSE(Logged("cooked=0,count")) << "no count without cooked";
  // The two are the "ab" line and the 46 line, since the searched text is also part of
  // "kPopKeycode() got".
  EXPECT_EQ(Count(log_, "PopKeycode() got"), 2) << "an empty pop logs nothing";
}

// Follows shift through both kinds of pop. Q is typed while shift is down and w after its release,
// which gives "Qw". A count of 1000000 takes just the two keys left, "rt", and a count of -4 then
// gives the 0 of an empty raw pop.
TEST_F(InputDriverNatives, PopKeycodeCountsAndShiftedKeys) {
  PlugKeyboard();
  ClientObject* c = Instance(true);
  c->input().setKeyEventOfferMask(0);
  // Shift held over q; then w, e, r, t.
  Type(InputEventBytes(kEvKey, 42, 1) + KeyStroke(16) + InputEventBytes(kEvKey, 42, 0) + KeyStroke(17) +
       KeyStroke(18) + KeyStroke(19) + KeyStroke(20));
  // The count is read only with cooked set: (0, 3) takes one raw entry,
  // the left shift key's own.
  EXPECT_EQ(Play(c,
                 "trace(ASnative(5, 93)(0, 3));"
                 "trace(ASnative(5, 93)(1, 2));"
                 "trace(ASnative(5, 93)(1, 1));"
                 "trace(ASnative(5, 93)(1, 1000000));"
                 "trace(ASnative(5, 93)(1, -4));"),
            (Strings{std::to_string(42 | (KeyboardObject::kModifierEntry |
                                          KeyboardObject::kLeftHand | KeyboardObject::kShift)
                                             << 8),
                     "Qw", "e", "rt", "0"}));
}

TEST_F(InputDriverNatives, EventMaskChoosesWhatThePopsSee) {
  PlugKeyboard();
  ClientObject* c = Instance(false);
  Type(KeyStroke(30));
  // Selector 92 returns the previous mask: 2 at the start, then 0. With mask 0 the pop finds
  // nothing, but the key is hidden and not lost, as the last pop gives 30 once the mask is 2
  // again. The call without arguments changes nothing, since the next one still reports 0.
  EXPECT_EQ(Play(c,
                 "trace(ASnative(5, 92)(0));"
                 "trace(ASnative(5, 93)());"
                 "trace(ASnative(5, 92)());"
                 "trace(ASnative(5, 92)(2));"
                 "trace(ASnative(5, 93)());"),
            (Strings{"2", "0", "undefined", "0", "30"}))
      << "no gate: a slave sets its own mask";
}

TEST_F(InputDriverNatives, PresenceMouseAndJoystick) {
  PlugKeyboard();
  ClientObject* c = Instance(false);
  // Plugged after the start: only a probe finds them.
  Plug("usb-Rat-event-mouse", "event6");
  // Selector 90 still gives 3 after this. The probe of selector 91 finds both devices and gives
  // 15, and 90 then repeats the new value.
  Plug("usb-Pad-event-joystick", "event5");
  EXPECT_EQ(
      Play(c, "trace(ASnative(5, 90)()); trace(ASnative(5, 91)()); trace(ASnative(5, 90)());"),
      (Strings{"3", "15", "15"}));
  // 272 and 273 are Linux's codes for the left and right mouse buttons. The left one stays down
  // and the right one is let go again.
  Type(InputEventBytes(kEvKey, 272, 1) + InputEventBytes(kEvKey, 273, 1) +
           InputEventBytes(kEvKey, 273, 0),
       "event6");
  Type(InputEventBytes(kEvKey, 256, 1) + InputEventBytes(kEvKey, 278, 1), "event5");
  // Another instance plays the second script; the devices and their
  // state are the process's.
  EXPECT_EQ(Play(Instance(false),
                 "trace(ASnative(5, 94)()); trace(ASnative(5, 95)());"
                 "trace(ASnative(5, 96)()); trace(ASnative(5, 97)()); trace(ASnative(5, 97)());"),
            (Strings{"1", "0", "16", std::to_string(1u << 24 | 1u << 16 | 278), "0"}));
}

TEST_F(InputDriverNatives, KeyEventOfferMaskOfTheCaller) {
  ClientObject* master = Instance(true);
  ClientObject* slave = Instance(false);
  // The setter is called with two arguments, with none and with one. It returns undefined, and the
  // getter's 5 comes from the call with one. The master's mask is still 1 afterwards, so each
  // instance keeps its own.
  EXPECT_EQ(Play(slave,
                 "trace(ASnative(5, 98)()); ASnative(5, 99)(6, 1); ASnative(5, 99)();"
                 "trace(ASnative(5, 99)(5)); trace(ASnative(5, 98)());"),
            (Strings{"1", "undefined", "5"}));
  EXPECT_EQ(slave->input().keyEventOfferMask(), 5);
  EXPECT_EQ(master->input().keyEventOfferMask(), 1);
}

// ---- The HTTP cache ----

TEST_F(InputDriverNatives, CacheFlushesReturnTheEntriesFreed) {
  for (const char* url : {"http://a/1", "http://a/2", "http://b/1"}) ASSERT_TRUE(Cached(url));
  // A slave can flush here because it carries bit 0x200.
  ClientObject* c = Instance(false, 0x200);
  EXPECT_EQ(Play(c,
                 "trace(ASnative(5, 101)(\"http://a/\"));"
                 "trace(ASnative(5, 101)(\"http://a/\", 1));"
                 "trace(ASnative(5, 100)());"
                 "trace(ASnative(5, 100)());"),
            (Strings{"2", "undefined", "1", "0"}));
  EXPECT_TRUE(Logged("HTTPCacheObject::ExpireAll(http://a/,N) - 2/3 entries freed")) << log_;
}

TEST_F(InputDriverNatives, CacheDefaultLifetimeInMinutes) {
  HTTPCacheEntry* e = Cached("http://a/1");
  ASSERT_TRUE(e);
  // Works the freshness out again from the current default and returns the lifetime in seconds.
  // The entry's headers name no lifetime, so the default is what shows.
  auto lifetime = [e] {
    e->ResetFreshness();
    return static_cast<long>(e->freshness().expiry() - e->freshness().base_time());
  };
  ASSERT_EQ(lifetime(), 300);
  // Two minutes, read back as 120 seconds.
  Run(true, "ASnative(5, 102)(\"x\", 2);");
  EXPECT_EQ(lifetime(), 120);
  Run(true, "ASnative(5, 102)(7);");
  Run(true, "ASnative(5, 102)(\"x\", 7, 8);");
  EXPECT_EQ(lifetime(), 120) << "exactly two arguments";
  // The first argument can be undefined, so its value does not matter. 5 minutes brings back the
  // 300 seconds of the start.
  Run(true, "ASnative(5, 102)(undefined, 5);");
  EXPECT_EQ(lifetime(), 300);
  Run(true, "ASnative(5, 102)(\"x\", -3);");
  EXPECT_EQ(lifetime(), 0) << "stale at once";
  // 99999999 minutes would be 5999999940 seconds, more than a signed 32-bit number holds, so the
  // lifetime stops at 0x7FFFFFFF.
  Run(true, "ASnative(5, 102)(\"x\", 99999999);");
  EXPECT_EQ(lifetime(), 0x7FFFFFFF) << "held to what seconds can count";
}

TEST_F(InputDriverNatives, FlushToDiskRequestsAddUp) {
  Run(true, "ASnative(5, 103)(); ASnative(5, 103)();");
  // The requests are counted and not merged into a flag, so two calls in one frame give 2.
  EXPECT_EQ(ClientObject::loop().FlushToDiskRequests(), 2);
  Run(false, "ASnative(5, 103)();");
  EXPECT_TRUE(Refused(103));
  // The refused slave left the count alone.
  EXPECT_EQ(ClientObject::loop().FlushToDiskRequests(), 2);
}

// ---- The overlay driver ----

TEST_F(InputDriverNatives, DriverSettersWriteTheLowByteAndReturnThePreviousValue) {
  ASSERT_TRUE(SetDriver("alpha", "7\n"));
  ASSERT_TRUE(SetDriver("enable", "0x101\n"));
  ASSERT_TRUE(SetDriver("key_en", "2\n"));
  // The setters keep the low byte: 300 becomes 44, 258 becomes 2 and 513 becomes 1. The previous
  // value is cut the same way, so 0x101 in the file is returned as 1. A setter called with no
  // argument or with two gives undefined and writes nothing, as the files below show.
  EXPECT_EQ(Run(true,
                "trace(ASnative(5, 110)(300)); trace(ASnative(5, 111)());"
                "trace(ASnative(5, 112)(258)); trace(ASnative(5, 113)());"
                "trace(ASnative(5, 114)(513)); trace(ASnative(5, 115)());"
                "trace(ASnative(5, 110)()); trace(ASnative(5, 112)(1, 2));"),
            (Strings{"7", "44", "1", "2", "2", "1", "undefined", "undefined"}));
  EXPECT_EQ(Driver("alpha"), "44\n");
  EXPECT_EQ(Driver("enable"), "2\n");
  EXPECT_EQ(Driver("key_en"), "1\n");
}

TEST_F(InputDriverNatives, ChromaKeyFromOneColourOrThreeComponents) {
  ASSERT_TRUE(SetDriver("key", "0x000123\n"));
  struct Case {
    const char* args;
    const char* line;   // the driver's line afterwards
    // The getter widens the parts to bytes again. The numbers show how the low bits are filled: an
    // odd part gets ones, so 1 becomes 0x0F and 31 becomes 0xFF, and an even part gets zeros, so 2
    // becomes 0x10 and 0x20 becomes 0x80.
    const char* reads;  // 117 afterwards
  } cases[] = {
      // 0xFF8040: the high 5, 6 and 5 bits of each byte.
      {"16744512", "0x1f2008\n", "16744512"},
      // Components keep their low 5, 6 and 5 bits: 31, 63, 31 and 33, 65,
      // 34 (1, 1, 2).
      {"31, 63, 31", "0x1f3f1f\n", "16777215"},
      {"33, 65, 34", "0x010102\n", "984848"},  // 0x0F0710
  };
  // The setter returns the driver's line as a plain number and not the widened colour that 117
  // gives, so the first value expected is 0x123 = 291.
  std::string previous = std::to_string(0x123);
  for (const Case& t : cases) {
    SCOPED_TRACE(t.args);
    EXPECT_EQ(Run(true, std::string("trace(ASnative(5, 116)(") + t.args +
                            ")); trace(ASnative(5, 117)());"),
              (Strings{previous, t.reads}));
    EXPECT_EQ(Driver("key"), t.line);
    // stoul with base 16 accepts the 0x and stops at the line end. "0x1f2008" becomes 2039816, the
    // previous value that the next row expects.
    previous = std::to_string(std::stoul(t.line, nullptr, 16));
  }
  EXPECT_EQ(Run(true, "trace(ASnative(5, 116)(1, 2)); trace(ASnative(5, 116)());"),
            (Strings{"undefined", "undefined"}));
  // Neither one argument too few nor two in place of three changed the line of the last row.
  EXPECT_EQ(Driver("key"), "0x010102\n");
}

// ---- Gates ----

TEST_F(InputDriverNatives, SlavesNeedTheirBit) {
  struct Case {
    int selector;
    const char* call;
    uint32_t bit;
  } cases[] = {
      {100, "ASnative(5, 100)()", 0x200},         {101, "ASnative(5, 101)(\"http://a/\")", 0x200},
      {102, "ASnative(5, 102)(\"x\", 1)", 0x200}, {103, "ASnative(5, 103)()", 0x200},
      {110, "ASnative(5, 110)(9)", 0x400},        {112, "ASnative(5, 112)(9)", 0x400},
      {114, "ASnative(5, 114)(9)", 0x800},        {116, "ASnative(5, 116)(255)", 0x800},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.call);
    const std::string script = std::string("trace(") + t.call + ");";
    // The slave gets a privilege, but the wrong one. This shows that the selector asks for its own
    // bit and not for just some bit.
    const uint32_t other = t.bit == 0x800 ? 0x400 : 0x800;
    // Refused: nothing changes and the result stays undefined.
    ASSERT_TRUE(Cached("http://a/1"));
    EXPECT_EQ(Run(false, script, other), Strings{"undefined"});
    EXPECT_TRUE(Refused(t.selector)) << log_;
    // The four files in this order still hold the "0" that SetUp or the end of the previous round
    // wrote.
    EXPECT_EQ(Driver("alpha") + Driver("enable") + Driver("key_en") + Driver("key"),
              "0\n0\n0\n0\n");
    // The entry cached above gives a flush something to free, so the missing line means that no
    // flush ran.
    EXPECT_FALSE(Logged("HTTPCacheObject::ExpireAll"));
    EXPECT_EQ(ClientObject::loop().FlushToDiskRequests(), 0);
    EXPECT_EQ(HTTPCacheHeaderParse::DefaultLifetime(), 300);
    // The slave's own bit, the process's exception mask and the master pass.
    Run(false, script, t.bit);
    EXPECT_FALSE(Refused(t.selector));
    options_->privilegedCallExceptions = t.bit;
    Run(false, script);
    EXPECT_FALSE(Refused(t.selector));
    // Taken back before the master plays, so that the master passes by being the master and not
    // through the exception mask.
    options_->privilegedCallExceptions = 0;
    Run(true, script);
    EXPECT_FALSE(Refused(t.selector));
    // The accepted calls have written to the driver, and the next row's refusal is checked against
    // zeros.
    for (const char* name : {"enable", "alpha", "key", "key_en"})
      ASSERT_TRUE(SetDriver(name, "0\n"));
    ClientObject::loop().ResetForTest();
    // The same goes for the loop's count and the default lifetime, both of which the accepted
    // calls may have changed.
    HTTPCacheHeaderParse::SetDefaultLifetime(HTTPCacheHeaderParse::kDefaultLifetime);
  }
}

// ---- Without the objects ----

// A host without player instances: the engine driver's player has neither
// an instance nor a keyboard, so the selectors that need one log and leave
// their result undefined; the driver and button selectors need neither.
TEST(InputDriverNativesWithoutInstances, MissingObjectsLogTheirLines) {
  // The cache gate passes through the process's exception mask.
  struct Options {
    // Lives as long as the pointer given to SetHostOptions: the constructor hands it over and the
    // destructor takes it back, also when an ASSERT leaves the test early.
    HostOptions options;
    Options() {
      // The bit that the cache selectors ask for. Without it they would be refused before they
      // came to look for an instance.
      options.privilegedCallExceptions = 0x200;
      ClientObject::SetHostOptions(&options);
    }
    ~Options() { ClientObject::SetHostOptions(nullptr); }
  } host_options;
  enginetest::DriverOptions driver_options;
  driver_options.log_mask = kDebugError | kDebugInfo;
  {
    // The inner block ends the driver before host_options, so the engine does not outlive the
    // options.
    enginetest::EngineDriver driver(driver_options);
    ASSERT_TRUE(driver.ok());
    swftest::Movie movie(7);
    std::string error;
    ASSERT_TRUE(
        swftest::WriteScript(&movie.DoAction(),
                             "trace(ASnative(5, 90)()); trace(ASnative(5, 91)());"
                             "trace(ASnative(5, 92)(1)); trace(ASnative(5, 93)(1, 5));"
                             "trace(ASnative(5, 95)()); trace(ASnative(5, 97)());"
                             "trace(ASnative(5, 98)()); ASnative(5, 99)(3);"
                             "trace(ASnative(5, 100)()); trace(ASnative(5, 101)(\"http://p/\"));"
                             "ASnative(5, 102)(\"x\", 4); trace(ASnative(5, 94)());",
                             &error))
        << error;
    movie.ShowFrame();
    ASSERT_TRUE(driver.Load(movie.Finish()));
    driver.Step();
    const std::string log = driver.TakeLog();
    // Ten calls are traced: nine need a missing object and give undefined, and 94 reads the
    // process's button state and gives 0. The calls of 99 and 102 are not traced and show up only
    // in the log.
    EXPECT_EQ(swftest::TraceLines(log),
              (Strings{"undefined", "undefined", "undefined", "undefined", "undefined", "undefined",
                       "undefined", "undefined", "undefined", "0"}));
    // The first two lines stop at "0x", since the address after it differs from run to run.
    for (const char* line : {
             "GetKeyboardAvailable: Unable to get KeyboardObject instance for player=0x",
             "ProbeKeyboardAvailable: Unable to get KeyboardObject instance for player=0x",
             "ASnative(5,93) - failed to get kbd instance\n",
             "kGetKeyEventOfferMask - failed to get client instance\n",
             "kSetKeyEventOfferMask - failed to get client instance\n",
             "kCacheControlFlush: unable to get player instance\n",
             "kCacheControlSelectFlush(http://p/): unable to get player instance\n",
             "kCacheControlSetDefault(4): unable to get player instance\n",
         }) {
      EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
  }
}

}  // namespace
