// XML end to end through the engine driver: a SWF 6 movie parses a
// document, walks it, edits a value, appends a created element and traces
// the result; XML.load goes out through the host's URL stream and the
// reply reaches onLoad(true) with the tree; a document 131,072 levels deep
// is parsed, written, copied, collected and torn down.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "player/core/collector_schedule.h"
#include "player/core/core_player.h"
#include "player/data/xml_node.h"
#include "player/data/xml_node_lists.h"
#include "player/host/entry_points.h"
#include "player/host/entry_records.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

// Builds a two-frame movie: the first script runs in frame one; frame two runs the second script,
// if there is one, and then stops. A script that does not compile is reported as a test failure
// with its error text, but the movie is still finished and returned, so a later mismatch in the
// traces may only follow from that.
std::vector<uint8_t> ScriptMovie(int version, const std::string& first,
                                 const std::string& second = "") {
  swftest::Movie movie(version);
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(&movie.DoAction(), first, &error)) << error;
  movie.ShowFrame();
  if (!second.empty()) {
    EXPECT_TRUE(swftest::WriteScript(&movie.DoAction(), second, &error)) << error;
  }
  // The stop keeps playback on frame two. Without it the movie would loop and run the first script
  // again, which would repeat the traces and, over the 200 frames of the deep document's test,
  // build its trees anew.
  movie.DoAction().Stop();
  movie.ShowFrame();
  return movie.Finish();
}

// Everything happens in the one script of frame one, so a single step yields all the traces. The
// document is written out before the unclosed "<broken>" is parsed into the same object, whose
// status then turns from 0 to -9.
TEST(XmlEndToEnd, AMovieParsesWalksEditsAndWritesADocument) {
  EngineDriver driver;
  ASSERT_TRUE(driver.ok());
  ASSERT_TRUE(driver.Load(ScriptMovie(
      6,
      "var doc = new XML(\"<list><item id='one'>apple</item><item>pear &amp; plum</item></list>\");"
      "trace(doc.status);"
      "var list = doc.firstChild; trace(list.nodeName); trace(list.childNodes.length);"
      "var second = list.firstChild.nextSibling; trace(second.firstChild.nodeValue);"
      "trace(doc.one.firstChild.nodeValue);"
      "second.firstChild.nodeValue = \"fig\";"
      "var added = doc.createElement(\"item\"); added.attributes.kind = \"new\";"
      "added.appendChild(doc.createTextNode(\"kiwi <3\")); list.appendChild(added);"
      "trace(list.lastChild.previousSibling == second); trace(doc.toString());"
      "doc.parseXML(\"<broken>\"); trace(doc.status);")));
  driver.Step();
  // The written text differs from the source on purpose: the id comes back in double quotes, the
  // edited "pear & plum" is now "fig", and the "<" of the created text node is escaped as "&lt;".
  EXPECT_EQ(driver.TakeTraces(),
            (Strings{"0", "list", "2", "pear & plum", "apple", "true",
                     "<list><item id=\"one\">apple</item><item>fig</item>"
                     "<item kind=\"new\">kiwi &lt;3</item></list>",
                     "-9"}));
  EXPECT_TRUE(driver.host().errors.empty());
}

TEST(XmlEndToEnd, XmlLoadReachesOnLoadWithTheTree) {
  EngineDriver driver;
  ASSERT_TRUE(driver.ok());
  ASSERT_TRUE(driver.Load(ScriptMovie(
      6,
      "var feed = new XML(); feed.ignoreWhite = true;"
      "feed.onLoad = function (ok) { trace(\"loaded \" + ok); trace(feed.loaded);"
      " trace(feed.firstChild.firstChild.attributes.t); trace(feed.toString()); };"
      "trace(feed.load(\"http://a.example/feed.xml\")); trace(feed.loaded);")));
  // The host has not answered yet, so load returns true while loaded is still false, and no line
  // from onLoad may show up here.
  driver.Step();
  EXPECT_EQ(driver.TakeTraces(), (Strings{"true", "false"}));
  RecordingHost& host = driver.system_host();
  ASSERT_EQ(host.stream_opens.size(), 1u);
  const RecordingHost::StreamOpen& open = host.stream_opens[0];
  EXPECT_EQ(open.protocol + open.host + open.location, "http://a.example/feed.xml");
  EXPECT_FALSE(open.post);

  // The test plays the host's part of the stream, in this order: headers, which hand back a buffer
  // to fill, then the data, then the close.
  const EI_URLStreamFunctions* streams = driver.entry_points()->url_stream;
  const uint16_t id = static_cast<uint16_t>(open.stream);
  const char* names[] = {"Content-Type"};
  const char* values[] = {"text/xml"};
  const EI_URLStreamHeaders headers = {1, names, values};
  int16_t ok = 0;
  EI_URLStreamBuffer* room = streams->SetURLStreamHeaders(driver.handle(), id, &headers, &ok);
  ASSERT_NE(room, nullptr);
  const std::string reply = "<feed>\n  <entry t='a&amp;b'/>\n  <entry t='c'/>\n</feed>\n";
  // Checked before the copy, since memcpy would otherwise write past the end of the engine's
  // buffer.
  ASSERT_GE(room->capacity, reply.size());
  std::memcpy(room->buffer, reply.data(), reply.size());
  room->length = static_cast<uint32_t>(reply.size());
  streams->WriteURLStreamData(driver.handle(), id, room);
  EXPECT_EQ(streams->CloseURLStream(driver.handle(), id, 1, 200), 1);
  driver.Step();
  // The entry is the feed's first child only because ignoreWhite drops the line break and spaces
  // before it. The attribute reads as "a&b" and is escaped again when written.
  EXPECT_EQ(driver.TakeTraces(), (Strings{"loaded true", "true", "a&b",
                                          "<feed><entry t=\"a&amp;b\" /><entry t=\"c\" /></feed>"}));
  EXPECT_TRUE(driver.host().errors.empty());
}

// 2^17 levels: the texts double seventeen times.
std::string Doubled(const char* name, const char* piece) {
  std::string script = std::string("var ") + name + " = \"" + piece + "\";";
  // The script doubles the string while it runs, so the movie carries 17 short statements instead
  // of the whole text: "<e>" grows from 3 characters to 3 * 131,072 = 393,216.
  for (int i = 0; i < 17; ++i) script += std::string(name) + " = " + name + " + " + name + ";";
  return script;
}

TEST(XmlEndToEnd, ADocumentDeeperThanAnyStackParsesWritesCopiesAndGoes) {
  enginetest::DriverOptions options;
  options.engine_bytes = 64u << 20;
  EngineDriver driver(options);
  ASSERT_TRUE(driver.ok());
  ASSERT_TRUE(driver.Load(ScriptMovie(
      7,
      Doubled("o", "<e>") + Doubled("c", "</e>") +
          "var text = o + \"x\" + c; var x = new XML(text); trace(x.status);"
          "var s = x.toString(); trace(s.length); trace(s == text);"
          "var d = x.firstChild.cloneNode(true); trace(d.toString() == text);"
          "var kept = x.firstChild; d.appendChild(kept); trace(kept.parentNode == d);",
      "x = null; d = null; s = null; kept = null; o = null; c = null; text = null;")));
  driver.Step();
  // The length is 393,216 for the start tags, 1 for the "x" and 4 * 131,072 = 524,288 for the end
  // tags: 917,505. The last trace shows that appendChild moved the original tree under its copy,
  // making that one a level deeper still.
  EXPECT_EQ(driver.TakeTraces(), (Strings{"0", "917505", "true", "true", "true"}));
  driver.Step();  // the second frame lets go of them
  // The host has memory to spare: the collector runs once its quiet time
  // is over, and frees both trees along the way.
  driver.AdvanceClock(CollectorSchedule::kMaxQuietMs);
  driver.Run(200);
  EXPECT_EQ(0, driver.player()->xml_registry().trees().count());
  // What stays is XML.prototype's own node, which the class names.
  XmlPtrArray& roots = driver.player()->xml_registry().roots();
  // Must hold before GetAt(0) below. Having no children tells the prototype's node from a leftover
  // root of the document.
  ASSERT_EQ(1, roots.count());
  EXPECT_FALSE(static_cast<XMLNode*>(roots.GetAt(0))->HasChildNodes());
  EXPECT_TRUE(driver.host().errors.empty());
}

}  // namespace
