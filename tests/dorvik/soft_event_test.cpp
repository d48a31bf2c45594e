// Soft events through real instances: the element parser and the
// destinations, the deferred queue delivering engine calls and one soft
// event a step, the QDDebug commands, and the status events movies poll.
// The engine's extended-event entry is replaced by a recording one that
// answers as the test says.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "dorvik/instance/call_ei.h"
#include "dorvik/instance/client_object.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/system_interface/si_object.h"
#include "dorvik/device/frame_buffer.h"
#include "dorvik/net/http_cache_object.h"
#include "player/core/movies/movie.h"
#include "player/host/entry_points.h"
#include "tests/dorvik/client_fixture.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

// One call of the engine's entry. The handle tells which instance it was made for, since all
// instances record into the same list.
struct Posted {
  ZQ_Object* handle;
  std::string type, value, comment;
};
// These are globals because the engine's entry is a plain function pointer, with no room for a
// test's own state. SetUp puts both back before each test.
std::vector<Posted> g_posted;
// What the engine's entry answers: 1 takes the event, 0 refuses it.
int32_t g_answer = 1;

// Keeps the low byte of each 16-bit unit, which is enough for the ASCII texts used here. A null
// text gives an empty string whatever its length says.
std::string Narrow(const EI_Text& t) {
  std::string out;
  const uint16_t* units = static_cast<const uint16_t*>(t.text);
  for (uint32_t i = 0; units && i < t.length; ++i) out += static_cast<char>(units[i]);
  return out;
}

int32_t RecordEvent(ZQ_Object* handle, int32_t count, const EI_Text* texts) {
  // An extended event is expected as exactly three texts: type, value and comment. Anything else
  // is refused and not recorded, so a test would notice it as a missing event.
  if (count != 3) return 0;
  g_posted.push_back({handle, Narrow(texts[0]), Narrow(texts[1]), Narrow(texts[2])});
  return g_answer;
}

swftest::Bytes SoftEventEmptyMovie() {
  // Version 6 matters: such a movie is offered every event without registering for it, so the
  // tests using it need no listeners.
  swftest::Movie movie(6);
  movie.ShowFrame();
  movie.ShowFrame();
  return movie.Finish();
}

class SoftEventTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    ASSERT_TRUE(root_.MakeDir("/tmp"));
    g_posted.clear();
    g_answer = 1;
  }
  // Gives a new instance a movie, plays one step and only then puts the recording entry in place.
  // Returns null when the movie is not taken, so callers check the result before using it.
  ClientObject* Started(bool master) {
    ClientObject* c = Make(master);
    if (!GiveMovie(c, SoftEventEmptyMovie())) return nullptr;
    c->DoPlayAndUpdate();
    c->handle()->interface->event->PostExtendedEvent = &RecordEvent;
    return c;
  }
  // Each instance's events in the order they were posted ("type value").
  static std::vector<std::string> PostedTo(ClientObject* c) {
    std::vector<std::string> out;
    // Filtering keeps the posting order. An event without a value comes out as its type and a
    // trailing space, such as "e1 ".
    for (const Posted& p : g_posted)
      if (p.handle == c->handle()) out.push_back(p.type + " " + p.value);
    return out;
  }
};

TEST_F(SoftEventTest, DestinationsChooseTheReceivers) {
  ClientObject* master = Started(true);
  ClientObject* slave = Started(false);
  ASSERT_NE(master, nullptr);
  ASSERT_NE(slave, nullptr);
  ClientObject::GetMaster(true);
  // No destination means the master alone, "*" and "All" mean everyone, "slave" leaves the master
  // out, and an unknown name falls back to the master. The last row shows that white space around
  // the element and the equals sign is skipped and that attribute names may be in capitals.
  const struct {
    const char* text;
    std::vector<std::string> master, slave;
  } cases[] = {
      {R"(<event type="volume" value="50"/>)", {"volume 50"}, {}},
      {R"(<event type="a" value="1" destination="*"/>)", {"a 1"}, {"a 1"}},
      {R"(<event type="a" value="2" destination="All"/>)", {"a 2"}, {"a 2"}},
      {R"(<event type="b" value="3" destination="slave"/>)", {}, {"b 3"}},
      {R"(<event type="c" value="4" destination="x"/>)", {"c 4"}, {}},
      {"\t<event  TYPE = \"d\" value=\"5\"/>\r\n", {"d 5"}, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    g_posted.clear();
    // The result counts elements, not receivers: an event for both instances still gives 1.
    // Nothing is posted yet; the two deliveries below do that.
    EXPECT_EQ(ClientObject::ProcessSoftEvents(k.text), 1);
    master->DeliverDeferredEvents();
    slave->DeliverDeferredEvents();
    EXPECT_EQ(PostedTo(master), k.master);
    EXPECT_EQ(PostedTo(slave), k.slave);
  }
}

TEST_F(SoftEventTest, TheParserKeepsWhatCameBeforeABadElementAndCutsLongFields) {
  ClientObject* master = Started(true);
  ASSERT_NE(master, nullptr);
  ClientObject::GetMaster(true);
  Log();
  // Two on one line, one space apart; then a misspelt one ends the text.
  EXPECT_EQ(ClientObject::ProcessSoftEvents(
                R"(<event type="a" value="1"/> <event type="b" value="2" comment="c"/> <evt type="x"/> <event type="z"/>)"),
            2);
  std::string log = Log();
  EXPECT_NE(log.find("- unexpected first token <evt ty - aborting\n"), std::string::npos) << log;
  EXPECT_NE(log.find("- 2 events processed\n"), std::string::npos);
  // Two steps are needed because each one posts a single soft event.
  master->DeliverDeferredEvents();
  master->DeliverDeferredEvents();
  EXPECT_EQ(PostedTo(master), (std::vector<std::string>{"a 1", "b 2"}));
  EXPECT_EQ(g_posted.back().comment, "c");

  // A misspelt first element processes nothing.
  EXPECT_EQ(ClientObject::ProcessSoftEvents(R"(<evt type="a"/><event type="b"/>)"), 0);
  // No type: reported and skipped; an unknown attribute is named.
  EXPECT_EQ(ClientObject::ProcessSoftEvents(R"(<event value="v" colour="red"/><event type="t"/>)"), 1);
  log = Log();
  EXPECT_NE(log.find("EMPTY type=[] value=[v] comment=[]"), std::string::npos) << log;
  EXPECT_NE(log.find("unrecognized token:value pair colour=\"red\"\n"), std::string::npos);
  // Empties the queue of the "t" event, which would otherwise be posted ahead of the long one
  // below.
  master->DeliverDeferredEvents();

  // Values are cut at 255 bytes, comments at 511.
  g_posted.clear();
  const std::string long_value(400, 'v'), long_comment(700, 'c');
  // Both texts are longer than their limits. They are shortened and the event still goes out, with
  // its comment intact after the cut value.
  ClientObject::ProcessSoftEvents(("<event type=\"t\" value=\"" + long_value + "\" comment=\"" +
                                   long_comment + "\"/>").c_str());
  master->DeliverDeferredEvents();
  ASSERT_EQ(g_posted.size(), 1u);
  EXPECT_EQ(g_posted[0].value, std::string(255, 'v'));
  EXPECT_EQ(g_posted[0].comment, std::string(511, 'c'));
  // Unterminated texts end where the text ends.
  EXPECT_EQ(ClientObject::ProcessSoftEvents("<event type=\"t\" value=\"open"), 1);
  EXPECT_EQ(ClientObject::ProcessSoftEvents("<event type"), 0) << "a type without a value is none";
  EXPECT_EQ(ClientObject::ProcessSoftEvents(""), 0);
  EXPECT_EQ(ClientObject::ProcessSoftEvents(nullptr), 0);
}

TEST_F(SoftEventTest, OneSoftEventAStepButEveryEngineCall) {
  ClientObject* master = Started(true);
  ASSERT_NE(master, nullptr);
  ClientObject::GetMaster(true);
  // 33 rectangles: the 33rd does not fit, one step delivers the others.
  Log();
  // The result is the number of calls now waiting, 1 to 32, and 0 when the queue is full. The call
  // that does not fit is dropped and logged; the ones already waiting stay.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(master->QueueDeferredEvent(EI_Rect{0, 320, 0, 240}), i + 1);
  EXPECT_EQ(master->QueueDeferredEvent(EI_Rect{0, 320, 0, 240}), 0);
  EXPECT_NE(Log().find("ClientObject::QueueDeferredEvent(rc{0,320,0,240}) - discarding, queue full!\n"),
            std::string::npos);
  // The result counts soft events, so a step that makes 32 display calls still returns 0.
  EXPECT_EQ(master->DeliverDeferredEvents(), 0) << "no soft events among them";
  EXPECT_EQ(master->events().deferredCount(), 0);
  EXPECT_NE(Log().find("deferred EI_SetDisplayRect(rc{0,320,0,240}) returned"), std::string::npos);

  // Three soft events with an alpha call between: the call and one event,
  // then one a step.
  ClientObject::ProcessSoftEvents(R"(<event type="e1"/><event type="e2"/>)");
  // The queue now holds e1, e2 and the alpha call, and e3 joins it below. The first step posts e1,
  // the second posts e2 and makes the alpha call, the third posts e3, and a fourth finds nothing.
  // The alpha call does not overtake e2, which was queued before it. Its 0x80 is logged in
  // hexadecimal, as 80.
  master->QueueDeferredEvent(0x80, 1);
  ClientObject::ProcessSoftEvents(R"(<event type="e3"/>)");
  Log();
  EXPECT_EQ(master->DeliverDeferredEvents(), 1);
  std::string log = Log();
  EXPECT_NE(log.find("1 delivery deferred for next update cycle\n"), std::string::npos) << log;
  EXPECT_EQ(PostedTo(master), std::vector<std::string>{"e1 "});
  EXPECT_EQ(master->DeliverDeferredEvents(), 1);
  EXPECT_NE(Log().find("executing deferred EI_SetBackgroundAlpha(80,1)\n"), std::string::npos)
      << "the alpha call goes with the second event's step";
  EXPECT_EQ(master->DeliverDeferredEvents(), 1);
  EXPECT_EQ(PostedTo(master), (std::vector<std::string>{"e1 ", "e2 ", "e3 "}));
  EXPECT_EQ(master->DeliverDeferredEvents(), 0);

  // A refusal is counted as failed; what is left over goes with the
  // instance.
  g_answer = 0;
  ClientObject::ProcessSoftEvents(R"(<event type="f"/>)");
  master->DeliverDeferredEvents();
  EXPECT_NE(Log().find("- 1/1 deliveries failed, 0 skipped\n"), std::string::npos);
  ClientObject::ProcessSoftEvents(R"(<event type="g"/><event type="h"/>)");
  // The result is the number of waiting events thrown away, here g and h.
  EXPECT_EQ(master->DestroyDeferredEvents(), 2);
}

TEST_F(SoftEventTest, StatusEventsAreKeptForPollingEvenWhenRefused) {
  swftest::Movie movie(6);
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(), "v = \"none\"; c = \"none\";", &error)) << error;
  // The script gives both variables a value of their own first, so a poll that wrote nothing would
  // leave "none" behind.
  movie.ShowFrame();
  movie.ShowFrame();
  ClientObject* master = Make(true);
  ASSERT_TRUE(GiveMovie(master, movie.Finish()));
  master->DoPlayAndUpdate();
  master->handle()->interface->event->PostExtendedEvent = &RecordEvent;
  ClientObject::GetMaster(true);

  // The engine refuses both events below, so whatever the poll finds was kept by the instance
  // itself.
  g_answer = 0;
  ClientObject::ProcessSoftEvents(
      R"(<event type="NetworkStatus" value="up" comment="one"/><event type="networkstatus" value="down" comment="two"/>)");
  master->DeliverDeferredEvents();
  master->DeliverDeferredEvents();
  // Types are compared without regard to case, so both events fall under one entry. The result is
  // how many arrived since the last poll, while the variables get only the latest value and
  // comment.
  EXPECT_EQ(master->PollExtendedEvent("NETWORKSTATUS", "v", "c"), 2);
  char* v = nullptr;
  char* c = nullptr;
  ASSERT_EQ(master->GetVariable("v", &v), 1);
  ASSERT_EQ(master->GetVariable("c", &c), 1);
  EXPECT_STREQ(v, "down");
  EXPECT_STREQ(c, "two");
  // GetVariable hands out strings from the instance's heap, and the caller gives them back to that
  // same heap.
  master->heap()->Free(v);
  master->heap()->Free(c);
  // The poll before this one used up the count, so there is nothing new to report.
  EXPECT_EQ(master->PollExtendedEvent("networkstatus", "v", "c"), 0);
  Log();
  // A type that is not known also gives 0; only the log tells it from a known type with no news.
  EXPECT_EQ(master->PollExtendedEvent("weather", "v", "c"), 0);
  EXPECT_NE(Log().find("ClientObject::PollExtendedEvent(weather) - event type unknown\n"), std::string::npos);

  // A status number posted under the registered name, at once.
  EXPECT_EQ(master->PostStatusEvent(404, "gone"), 0) << "no name registered";
  master->SetStatusEventName("httpStatus");
  g_answer = 1;
  g_posted.clear();
  // No delivery step is needed here: the event reaches the engine within the call, its number
  // turned into text. The result is 1 when the engine takes it, 0 when no name is registered and
  // -1 when the engine refuses.
  EXPECT_EQ(master->PostStatusEvent(404, "gone"), 1);
  ASSERT_EQ(g_posted.size(), 1u);
  EXPECT_EQ(g_posted[0].type + " " + g_posted[0].value + " " + g_posted[0].comment, "httpStatus 404 gone");
  g_answer = 0;
  EXPECT_EQ(master->PostStatusEvent(500, ""), -1);
}

// A movie of SWF 7 or later hears only the events it listens for: another
// is neither offered to its engine nor counted as a failed delivery, and a
// status event among them is still kept for polling. Listening ends with
// the engine's unregistration; an SWF 6 movie hears every event.
TEST_F(SoftEventTest, OnlyEventsAMovieListensForAreOffered) {
  // Version 8 falls under the listening rule, so this movie starts out hearing nothing.
  swftest::Movie movie(8);
  movie.ShowFrame();
  movie.ShowFrame();
  ClientObject* master = Make(true);
  ASSERT_TRUE(GiveMovie(master, movie.Finish()));
  master->DoPlayAndUpdate();
  master->handle()->interface->event->PostExtendedEvent = &RecordEvent;
  ClientObject::GetMaster(true);
  // The text points at the name itself and makes no copy, so the name has to outlive it; the
  // literals used here do. The length leaves out the closing zero.
  auto text = [](const char* name) { return EI_Text{name, kTextCodePage, static_cast<uint32_t>(strlen(name))}; };

  Log();
  ClientObject::ProcessSoftEvents(R"(<event type="WidgetLoadStatus" value="aserror" comment="15"/>)");
  master->DeliverDeferredEvents();
  std::string log = Log();
  EXPECT_TRUE(g_posted.empty());
  EXPECT_NE(log.find("ProcessSoftEvent(WidgetLoadStatus,aserror,15) - no movie listens for it\n"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("deliveries failed"), std::string::npos) << log;
  EXPECT_EQ(master->PollExtendedEvent("widgetloadstatus", "v", "c"), 1) << "kept for polling";

  const EI_Text heard = text("WidgetLoadStatus");
  EXPECT_EQ(SI_Object::SI_RegisterForEvent(master->handle(), &heard), 1);
  // Only the first of these two is listened for. The second step handles "other" and posts
  // nothing.
  ClientObject::ProcessSoftEvents(R"(<event type="WidgetLoadStatus" value="loadstatus" comment="1"/><event type="other"/>)");
  master->DeliverDeferredEvents();
  master->DeliverDeferredEvents();
  EXPECT_EQ(PostedTo(master), std::vector<std::string>{"WidgetLoadStatus loadstatus"});
  // Heard but refused is still a failure.
  g_answer = 0;
  Log();
  ClientObject::ProcessSoftEvents(R"(<event type="WidgetLoadStatus" value="x"/>)");
  // This refusal is counted as failed, whereas the unheard event earlier was not: the count covers
  // only events that were offered.
  master->DeliverDeferredEvents();
  EXPECT_NE(Log().find("- 1/1 deliveries failed, 0 skipped\n"), std::string::npos);

  g_answer = 1;
  g_posted.clear();
  EXPECT_EQ(SI_Object::SI_UnregisterForEvent(master->handle(), &heard), 1);
  ClientObject::ProcessSoftEvents(R"(<event type="WidgetLoadStatus" value="y"/>)");
  master->DeliverDeferredEvents();
  EXPECT_TRUE(g_posted.empty());

  // The engine's registration for every event.
  EXPECT_EQ(SI_Object::SI_RegisterForEvent(master->handle(), nullptr), 1);
  ClientObject::ProcessSoftEvents(R"(<event type="anything" value="z"/>)");
  master->DeliverDeferredEvents();
  EXPECT_EQ(PostedTo(master), std::vector<std::string>{"anything z"});
}

TEST_F(SoftEventTest, QDDebugCommandsRunInThePlayerAndReachNoMovie) {
  ClientObject* master = Started(true);
  ASSERT_NE(master, nullptr);
  ClientObject::GetMaster(true);
  // The old mask is kept because the log line names both the old and the new value.
  const uint32_t old_mask = DorvikDebug::DisplayMask();
  Log();
  ClientObject::ProcessSoftEvents(R"(<event type="QDDebug" value="logmask" comment="255"/>)");
  // The mask has changed without a delivery step: commands run inside ProcessSoftEvents and do not
  // wait in the queue.
  EXPECT_EQ(DorvikDebug::DisplayMask(), 255u);
  std::string log = Log();
  EXPECT_NE(log.find("ProcessQDDebug() - changed display mask from " + std::to_string(old_mask) + " to 255\n"),
            std::string::npos)
      << log;
  // Both the type and the command are accepted in other capitals. A mask equal to the present one
  // is reported as no change.
  ClientObject::ProcessSoftEvents(R"(<event type="qddebug" value="LOGMASK" comment="255"/>)");
  EXPECT_NE(Log().find("no change from previous value of 255\n"), std::string::npos);
  ClientObject::ProcessSoftEvents(R"(<event type="QDDebug" value="logmask"/>)");
  EXPECT_NE(Log().find("no change, required comment field undefined\n"), std::string::npos);
  // 255 covers only the low eight of the ten bits in 0x3FF. The full mask comes back before the
  // checks that follow, which all read the log.
  DorvikDebug::SetDisplayMask(0x3FF);

  ClientObject::ProcessSoftEvents(R"(<event type="QDDebug" value="cachestats"/>)");
  EXPECT_NE(Log().find("ProcessQDDebug() - required comment field undefined\n"), std::string::npos);
  // A cache just set up holds nothing, hence the 0 entries; the page is written all the same.
  HTTPCacheObject::GlobalInit(64, 3);
  ClientObject::ProcessSoftEvents(R"(<event type="QDDebug" value="cachestats" comment="/tmp/stats.html"/>)");
  EXPECT_NE(Log().find("- 0 cache entries written to /tmp/stats.html\n"), std::string::npos);
  EXPECT_NE(root_.ReadFile("/tmp/stats.html").find("<html"), std::string::npos);
  HTTPCacheObject::GlobalCleanup();

  // The frame buffer to a file; never through a link.
  ClientObject::ProcessSoftEvents(R"(<event type="QDDebug" value="dumpfb0" comment="/tmp/fb0.raw"/>)");
  log = Log();
  EXPECT_NE(log.find("ClientObject::ProcessQDDebug() dumped fb0 to /tmp/fb0.raw\n"), std::string::npos) << log;
  // Equal sizes show that the whole device file was copied.
  EXPECT_EQ(root_.ReadFile("/tmp/fb0.raw").size(), root_.ReadFile("/dev/fb0").size());
  // The link points to a file that does not exist. Opening it for writing through the link would
  // create that file, so its absence below shows that the link was not followed.
  ASSERT_EQ(symlink(root_.Path("/tmp/victim").c_str(), root_.Path("/tmp/link.raw").c_str()), 0);
  ClientObject::ProcessSoftEvents(R"(<event type="QDDebug" value="dumpfb0" comment="/tmp/link.raw"/>)");
  EXPECT_NE(Log().find("failed to dump fb0 to [/tmp/link.raw]"), std::string::npos);
  EXPECT_FALSE(root_.Exists("/tmp/victim"));
  // The missing comment leaves an empty file name, shown as [], and the dump reports -1.
  ClientObject::ProcessSoftEvents(R"(<event type="QDDebug" value="dumpfb1"/>)");
  EXPECT_NE(Log().find("failed to dump fb1 to [] return = -1\n"), std::string::npos);

  // Anyone may write the event file: its outputs go only to a file directly
  // in /tmp, and never onto a second name of another file.
  ASSERT_TRUE(root_.WriteFile("/etc/passwd", "root\n"));
  ASSERT_TRUE(root_.MakeDir("/tmp/sub"));
  HTTPCacheObject::GlobalInit(64, 3);
  for (const char* value : {"cachestats", "dumpfb0"}) {
    // In turn: a file outside /tmp, a climb out of it, a file in a folder below it, a relative
    // path, the folder with no file name, and the parent folder. Both commands have to refuse each
    // one with the same message.
    for (const char* path : {"/etc/passwd", "/tmp/../etc/passwd", "/tmp/sub/out", "etc/passwd", "/tmp/", "/tmp/.."}) {
      SCOPED_TRACE(std::string(value) + " " + path);
      ClientObject::ProcessSoftEvents(
          (std::string(R"(<event type="QDDebug" value=")") + value + R"(" comment=")" + path + R"("/>)").c_str());
      EXPECT_NE(Log().find(std::string("ProcessQDDebug() - output ") + path +
                           " refused: only a file directly in /tmp/\n"),
                std::string::npos);
    }
  }
  EXPECT_FALSE(root_.Exists("/tmp/sub/out"));
  EXPECT_EQ(root_.ReadFile("/etc/passwd"), "root\n");
  // A hard link directly in /tmp passes the rule on paths and is no symbolic link, so here the
  // refusal comes from opening the file. The unchanged content shows that the file was not emptied
  // before the refusal either.
  ASSERT_EQ(link(root_.Path("/etc/passwd").c_str(), root_.Path("/tmp/hard.html").c_str()), 0);
  ClientObject::ProcessSoftEvents(R"(<event type="QDDebug" value="cachestats" comment="/tmp/hard.html"/>)");
  EXPECT_NE(Log().find("failed to open /tmp/hard.html for write"), std::string::npos);
  EXPECT_EQ(root_.ReadFile("/etc/passwd"), "root\n");
  ClientObject::ProcessSoftEvents(R"(<event type="QDDebug" value="dumpfb0" comment="/tmp/hard.html"/>)");
  EXPECT_NE(Log().find("failed to dump fb0 to [/tmp/hard.html]"), std::string::npos);
  EXPECT_EQ(root_.ReadFile("/etc/passwd"), "root\n");
  HTTPCacheObject::GlobalCleanup();

  ClientObject::ProcessSoftEvents(R"(<event type="QDDebug" value="dance"/>)");
  EXPECT_NE(Log().find("unknown event type/value QDDebug/dance\n"), std::string::npos);
  // Had a command been queued as an ordinary event, this step would post it and the list would not
  // be empty.
  master->DeliverDeferredEvents();
  EXPECT_TRUE(g_posted.empty()) << "nothing reached the movie";
}

}  // namespace
