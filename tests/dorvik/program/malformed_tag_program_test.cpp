// A malformed tag (a long length of 0xFFFFFFFF, or one running past the
// data) in any movie but level 0's own fails that movie alone. The player
// program plays a local master that counts its frames and loads a child for
// each place from a server on 127.0.0.1 into levels 1, 2, ...: whole,
// streamed 200 bytes every 50 ms, or whole but importing a symbol from a
// library that holds the bad tag. The bad tag sits before the first frame,
// after ten frames, inside a sprite, as an init action, as a stream-sound
// block, as bitmap data, runs past the data, or is met by a label search or
// the call action; other corrupt tags place no character, head a stream of
// no samples or cut a button's records short. Each bad movie says so in one
// log line, its timelines stop before anything behind the bad tag runs, a
// load still running fails (its error event), the importer of a bad library
// plays on without it, and the master's counter keeps rising until SIGTERM
// ends the player with status 0. A child's corrupt action data stops its
// script alone. A bad tag in level 0's own movie still ends the player.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"
#include "tests/support/swf_edit_text.h"

// Named: the sources of a test batch share one anonymous namespace.
namespace malformedtag {

using swftest::Bytes;
using Clock = std::chrono::steady_clock;
using Strings = std::vector<std::string>;

constexpr uint16_t kTagDoAction = 12;
constexpr uint16_t kTagSoundStreamBlock = 19;
constexpr uint16_t kTagDefineBitsLossless = 20;
constexpr uint16_t kTagPlaceObject2 = 26;
constexpr uint16_t kTagDefineButton2 = 34;
constexpr uint16_t kTagDoInitAction = 59;
// A tag the player skips: it keeps a streamed load running after the bad
// tag arrived.
constexpr uint16_t kTagUnknown = 1000;
// Uncompressed little-endian 16-bit mono at 5512 Hz, a block a frame at 30
// frames a second.
constexpr uint8_t kStreamFormat = 0x32;
constexpr uint16_t kSamplesPerBlock = 184;

void Script(swftest::TagList* tags, const std::string& script) {
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(&tags->DoAction(), script, &error)) << error;
}

void Trace(swftest::TagList* tags, const std::string& text) { Script(tags, "trace(\"" + text + "\");\n"); }

void InitScript(swftest::Actions* actions, const std::string& script) {
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(actions, script, &error)) << error;
}

// A tag header of the code whose long length is 0xFFFFFFFF.
void Malformed(swftest::TagList* tags, uint16_t code) {
  const uint16_t word = static_cast<uint16_t>(code << 6 | 0x3F);
  tags->RawBytes({static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8), 0xFF, 0xFF, 0xFF, 0xFF});
}

// A tag header of the code whose length (16 MB) runs past the data.
void PastTheEnd(swftest::TagList* tags, uint16_t code) {
  const uint16_t word = static_cast<uint16_t>(code << 6 | 0x3F);
  tags->RawBytes({static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8), 0xFF, 0xFF, 0xFF, 0x00,
                  1, 0, 5, 1, 0});
}

// Frames from..to of a timeline, each tracing "<tag> f<i>".
void Frames(swftest::TagList* tags, const std::string& tag, int from, int to) {
  for (int i = from; i <= to; ++i) {
    Trace(tags, tag + " f" + std::to_string(i));
    tags->ShowFrame();
  }
}

// Where the bad tag sits in a movie whose traces start with `tag`, or what
// else in a tag is corrupt. Whatever lies behind it traces "<tag> beyond",
// which must never show. A tag of bad length is found by any walk over the
// tags; the other faults only by the timeline that plays them.
struct Place {
  const char* name;
  bool bad_length;
  std::function<void(swftest::TagList*, const std::string&)> write;
};

const std::vector<Place>& Places() {
  static const std::vector<Place> places = {
      {"before its first frame", true,
       [](swftest::TagList* m, const std::string& tag) {
         Malformed(m, kTagDoAction);
         Trace(m, tag + " beyond");
         m->ShowFrame();
       }},
      {"after ten frames", true,
       [](swftest::TagList* m, const std::string& tag) {
         Frames(m, tag, 1, 10);
         Malformed(m, kTagPlaceObject2);
         Trace(m, tag + " beyond");
         m->ShowFrame();
       }},
      {"inside a sprite", true,
       [](swftest::TagList* m, const std::string& tag) {
         swftest::Sprite& sprite = m->DefineSprite(7);
         Trace(&sprite, tag + " sprite f1");
         sprite.ShowFrame();
         Malformed(&sprite, kTagDoAction);
         Trace(&sprite, tag + " beyond");
         sprite.ShowFrame();
         m->PlaceObject2(7, 1);
         // The movie's own frames stop with it.
         Frames(m, tag, 1, 20);
         Trace(m, tag + " beyond");
         m->ShowFrame();
       }},
      {"as an init action", true,
       [](swftest::TagList* m, const std::string& tag) {
         m->DefineSprite(7).ShowFrame();
         Frames(m, tag, 1, 3);
         Malformed(m, kTagDoInitAction);
         Trace(m, tag + " beyond");
         m->ShowFrame();
       }},
      {"as a stream-sound block", true,
       [](swftest::TagList* m, const std::string& tag) {
         m->SoundStreamHead(kStreamFormat, kStreamFormat, kSamplesPerBlock);
         for (int i = 1; i <= 6; ++i) {
           m->SoundStreamBlock(Bytes(2 * kSamplesPerBlock, 0));
           Trace(m, tag + " f" + std::to_string(i));
           m->ShowFrame();
         }
         Malformed(m, kTagSoundStreamBlock);
         Trace(m, tag + " beyond");
         m->ShowFrame();
       }},
      {"as bitmap data", true,
       [](swftest::TagList* m, const std::string& tag) {
         Frames(m, tag, 1, 3);
         Malformed(m, kTagDefineBitsLossless);
         Trace(m, tag + " beyond");
         m->ShowFrame();
       }},
      {"past the end of the data", true,
       [](swftest::TagList* m, const std::string& tag) {
         Frames(m, tag, 1, 3);
         PastTheEnd(m, kTagDefineBitsLossless);
         Trace(m, tag + " beyond");
         m->ShowFrame();
       }},
      {"met by a label search", true,
       [](swftest::TagList* m, const std::string& tag) {
         Script(m, "this.gotoAndStop(\"nowhere\");\n");
         Frames(m, tag, 1, 3);
         Malformed(m, kTagPlaceObject2);
         Trace(m, tag + " beyond");
         m->ShowFrame();
       }},
      {"met by a call action", true,
       [](swftest::TagList* m, const std::string& tag) {
         m->DoAction().Push(5).Call();
         Frames(m, tag, 1, 3);
         Malformed(m, kTagPlaceObject2);
         Frames(m, tag + " beyond", 4, 5);
       }},
      {"a placement of no character", false,
       [](swftest::TagList* m, const std::string& tag) {
         Frames(m, tag, 1, 3);
         m->PlaceObject(99, 1);
         Trace(m, tag + " beyond");
         m->ShowFrame();
       }},
      {"a stream head of no samples", false,
       [](swftest::TagList* m, const std::string& tag) {
         Frames(m, tag, 1, 3);
         m->SoundStreamHead(kStreamFormat, kStreamFormat, 0);
         m->SoundStreamBlock(Bytes(2 * kSamplesPerBlock, 0));
         Trace(m, tag + " beyond");
         m->ShowFrame();
       }},
      {"button records cut short", false,
       [](swftest::TagList* m, const std::string& tag) {
         Frames(m, tag, 1, 3);
         // DefineButton2 8: no menu flag, no actions, then a record of every
         // state cut after its character id's first byte.
         m->Tag(kTagDefineButton2, {8, 0, 0, 0, 0, 0x0F, 1});
         m->PlaceObject2(8, 2);
         Trace(m, tag + " beyond");
         m->ShowFrame();
       }},
  };
  return places;
}

// A child of 30 frames a second with the bad tag at the place, and 2400
// bytes the player skips behind it.
std::string BadChild(const Place& place, const std::string& tag) {
  swftest::Movie movie(8);
  movie.SetFrameRate(30);
  place.write(&movie, tag);
  movie.Tag(kTagUnknown, Bytes(2400, 0));
  movie.ShowFrame();
  return movie.FinishText();
}

// A library with the bad tag at the place: sprite 2 exported as "S", whose
// first frame and init actions trace. Its stream sound and frames are only
// read, never played.
std::string BadLibrary(const Place& place, const std::string& tag) {
  swftest::Movie movie(8);
  const bool in_sprite = std::string(place.name) == "inside a sprite";
  const bool in_init = std::string(place.name) == "as an init action";
  const bool first = std::string(place.name) == "before its first frame";
  if (first) Malformed(&movie, kTagDoAction);
  swftest::Sprite& sprite = movie.DefineSprite(2);
  Trace(&sprite, tag + " lib sprite f1");
  sprite.ShowFrame();
  if (in_sprite) Malformed(&sprite, kTagDoAction);
  Trace(&sprite, tag + (in_sprite ? " beyond" : " lib sprite f2"));
  sprite.ShowFrame();
  movie.ExportAssets({{2, "S"}});
  if (in_init) {
    Malformed(&movie, kTagDoInitAction);
  } else {
    InitScript(&movie.DoInitAction(2), "trace(\"" + tag + " lib init\");\n");
  }
  movie.ShowFrame();
  // The other places write their frames and the bad tag behind the export.
  if (!first && !in_sprite && !in_init) place.write(&movie, tag);
  return movie.FinishText();
}

// A child that imports "S" from the library at `library` as id 20, places
// it, and plays ten frames.
std::string Importer(const std::string& library, const std::string& tag) {
  swftest::Movie movie(8);
  movie.SetFrameRate(30);
  movie.ImportAssets2(library, {{20, "S"}});
  movie.PlaceObject2(20, 1).SetName("placed");
  Frames(&movie, tag + " child", 1, 10);
  movie.DoAction().Stop();
  movie.ShowFrame();
  return movie.FinishText();
}

// The master: counts its frames ("tick <n>" every tenth), and loads each
// child into its level with a MovieClipLoader whose events trace
// "error <name> <code>" and "init <name>". With a library, it first imports
// the library's "S" as id 20 and places it.
std::string Master(const std::vector<std::pair<std::string, std::string>>& children,
                   const std::string& library = "") {
  std::string script =
      "var n = 0;\n"
      "var loaders = [];\n"
      "_root.onEnterFrame = function () {\n"
      "  n = n + 1;\n"
      "  if (n % 10 == 0) trace(\"tick \" + n);\n"
      "};\n"
      "var watch = function (name, url, level) {\n"
      "  var h = {};\n"
      "  h.onLoadError = function (t, e) { trace(\"error \" + name + \" \" + e); };\n"
      "  h.onLoadInit = function (t) { trace(\"init \" + name); };\n"
      "  var l = new MovieClipLoader();\n"
      "  l.addListener(h);\n"
      "  loaders.push(l);\n"
      "  l.loadClip(url, level);\n"
      "};\n";
  for (size_t i = 0; i < children.size(); ++i) {
    script += "watch(\"" + children[i].first + "\", \"" + children[i].second + "\", " + std::to_string(i + 1) + ");\n";
  }
  swftest::Movie movie(8);
  movie.SetFrameRate(30);
  if (!library.empty()) {
    movie.ImportAssets2(library, {{20, "S"}});
    movie.PlaceObject2(20, 30).SetName("imported");
  }
  Script(&movie, script);
  movie.DoAction().Stop();
  movie.ShowFrame();
  return movie.FinishText();
}

httptest::Response Whole(const std::string& body) {
  return httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"}, body);
}

// The body 200 bytes every 50 ms.
httptest::Response Streamed(const std::string& body) {
  httptest::Response r;
  r.Add("HTTP/1.1 200 OK\r\nContent-Type: application/x-shockwave-flash\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n");
  for (size_t at = 0; at < body.size(); at += 200) r.Add(body.substr(at, 200), 50);
  return r;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The log lines that hold every one of the parts (not counting the copies
// of the error ring the program writes as it ends).
size_t LinesWith(const std::string& err, const Strings& parts) {
  size_t n = 0;
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    if (end == std::string::npos) end = err.size();
    const std::string line = err.substr(start, end - start);
    bool all = line.find(" err[") == std::string::npos;
    for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
    if (all) ++n;
    start = end + 1;
  }
  return n;
}

// The log lines that say a movie's data is corrupt and name the URL.
size_t CorruptLines(const std::string& err, const std::string& url) {
  return LinesWith(err, {"corrupt movie data", url + ":"}) + LinesWith(err, {"corrupt movie data", url + " "});
}

// Polls the player's log until `holds` is true of it; false after `seconds`.
bool LogComesTo(const ChildProgram& player, int seconds, const std::function<bool(const std::string&)>& holds) {
  for (const auto end = Clock::now() + std::chrono::seconds(seconds);;) {
    if (holds(player.Err())) return true;
    if (Clock::now() >= end) return false;
    usleep(20 * 1000);
  }
}

// After all the bad movies have said so: the master's counter rises twice
// more, and SIGTERM ends the player with status 0 and no fatal error. The
// log as it ended.
std::string ExpectTheMasterPlaysOnAndEndsWell(ChildProgram& player, httptest::LocalHttpServer& site) {
  const size_t seen = player.Err().size();
  EXPECT_TRUE(LogComesTo(player, 30, [&](const std::string& err) {
    return Count(err.substr(seen), "TRACE: tick ") >= 2;
  })) << "the master's counter stopped\n"
      << player.Err();
  EXPECT_TRUE(player.running()) << "the player ended\n" << player.Err();
  EXPECT_TRUE(player.Signal(SIGTERM));
  EXPECT_TRUE(player.Wait(20000));
  site.Stop();
  const std::string err = player.Err();
  EXPECT_EQ(player.status(), 0) << err;
  EXPECT_EQ(err.find("FATAL ERROR"), std::string::npos) << err;
  return err;
}

// How each bad movie is served, and what its load must show.
enum class Serving { kWhole, kStreamed, kLibrary };

class MalformedTagProgram : public ProgramTest {
 protected:
  // Plays the master with a child for every place, served as given, until
  // each bad movie has said so and the master counted on twice after that;
  // then SIGTERM, and checks what each showed.
  void PlayEveryPlace(Serving serving) {
    httptest::LocalHttpServer site;
    ASSERT_TRUE(site.Start());
    std::vector<std::pair<std::string, std::string>> children;
    std::vector<std::string> bad_urls, tags;
    // A library's frames never play: only a tag of bad length is found in
    // it.
    std::vector<const Place*> places;
    for (const Place& place : Places()) {
      if (serving != Serving::kLibrary || place.bad_length) places.push_back(&place);
    }
    for (size_t i = 0; i < places.size(); ++i) {
      const Place& place = *places[i];
      const std::string tag = std::string(1, static_cast<char>('a' + i));
      tags.push_back(tag);
      const std::string child = "/child-" + tag + ".swf";
      if (serving == Serving::kLibrary) {
        const std::string library = "/lib-" + tag + ".swf";
        site.SetResponse(library, Whole(BadLibrary(place, tag)));
        site.SetResponse(child, Whole(Importer(site.Url(library), tag)));
        bad_urls.push_back(site.Url(library));
      } else {
        const std::string body = BadChild(place, tag);
        site.SetResponse(child, serving == Serving::kStreamed ? Streamed(body) : Whole(body));
        bad_urls.push_back(site.Url(child));
      }
      children.push_back({tag, site.Url(child)});
    }
    ASSERT_TRUE(root_.WriteFile("/usr/master.swf", Master(children)));

    ChildProgram player;
    ASSERT_TRUE(player.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023", "-i", "/usr/master.swf"}));
    // Every bad movie says so (and the importer of a bad library plays its
    // last frame), all within one deadline.
    std::vector<std::string> awaited;
    for (size_t i = 0; i < bad_urls.size(); ++i) {
      if (serving == Serving::kLibrary) awaited.push_back("TRACE: " + tags[i] + " child f10\n");
    }
    EXPECT_TRUE(LogComesTo(player, 60, [&](const std::string& err) {
      for (const std::string& url : bad_urls)
        if (CorruptLines(err, url) == 0) return false;
      for (const std::string& text : awaited)
        if (err.find(text) == std::string::npos) return false;
      return true;
    })) << "not every bad movie said so\n"
        << player.Err();
    const std::string err = ExpectTheMasterPlaysOnAndEndsWell(player, site);
    EXPECT_EQ(err.find("EI_CorruptSWFDataError"), std::string::npos) << err;
    // A library's import level is no level the importer must reach.
    EXPECT_EQ(err.find("may not load"), std::string::npos) << err;

    for (size_t i = 0; i < places.size(); ++i) {
      SCOPED_TRACE(places[i]->name);
      const std::string& tag = tags[i];
      EXPECT_EQ(CorruptLines(err, bad_urls[i]), 1u) << err;
      // Nothing behind the bad tag ran.
      EXPECT_EQ(err.find("TRACE: " + tag + " beyond\n"), std::string::npos) << err;
      switch (serving) {
        case Serving::kStreamed: {
          // The frame count meets a tag of bad length as it arrives: the
          // load fails. One that runs past the data is known only once all
          // of it is there; what only a playing timeline meets (a sprite's
          // tags, the other faults) comes before or after the load's end,
          // as fast as the frames play.
          const std::string name = places[i]->name;
          if (name == "past the end of the data") {
            EXPECT_NE(err.find("TRACE: init " + tag + "\n"), std::string::npos) << err;
          } else if (places[i]->bad_length && name != "inside a sprite") {
            EXPECT_NE(err.find("TRACE: error " + tag + " LoadNeverCompleted\n"), std::string::npos) << err;
            EXPECT_EQ(err.find("TRACE: init " + tag + "\n"), std::string::npos) << err;
          }
          break;
        }
        case Serving::kLibrary:
          // The importer is whole: its load completes, and it is no bad
          // movie.
          EXPECT_NE(err.find("TRACE: init " + tag + "\n"), std::string::npos) << err;
          EXPECT_EQ(CorruptLines(err, children[i].second), 0u) << err;
          // A library whose bad tag its import meets gives nothing; one whose
          // sprite holds it runs its init actions first.
          EXPECT_EQ(err.find("TRACE: " + tag + " lib init\n") != std::string::npos,
                    places[i]->name == std::string("inside a sprite"))
              << err;
          break;
        case Serving::kWhole:
          break;
      }
    }
  }
};

TEST_F(MalformedTagProgram, ABadTagInAWholeChildFailsThatChildAlone) {
  PlayEveryPlace(Serving::kWhole);
}

TEST_F(MalformedTagProgram, ABadTagInAStreamedChildFailsItsLoadAlone) {
  PlayEveryPlace(Serving::kStreamed);
}

TEST_F(MalformedTagProgram, ABadTagInALibraryFailsTheImportAloneAndTheImporterPlaysOn) {
  PlayEveryPlace(Serving::kLibrary);
}

// A child's corrupt action data, whatever record holds it, stops that
// child's script alone, for good, with one line naming it; the master plays
// on.
TEST_F(MalformedTagProgram, CorruptCodeOfAChildStopsItsScriptAlone) {
  struct Fault {
    const char* name;
    std::function<void(swftest::Actions*)> write;
  };
  const Fault faults[] = {
      {"a branch out of its block", [](swftest::Actions* a) { a->JumpOffset(30000); }},
      {"an If out of its block", [](swftest::Actions* a) { a->Push(true).IfOffset(-30000); }},
      // A string entry without its terminator.
      {"a push record cut short", [](swftest::Actions* a) { a->Record(0x96, {0, 'a', 'b'}); }},
      // A With record too short for its body's size.
      {"a With record cut short", [](swftest::Actions* a) { a->Push(1).Record(0x94, {}); }},
      // A function whose body runs 65535 bytes past its record.
      {"a function body past its block",
       [](swftest::Actions* a) { a->Record(0x9B, {'f', 0, 0, 0, 0xFF, 0xFF}); }},
  };
  httptest::LocalHttpServer site;
  ASSERT_TRUE(site.Start());
  std::vector<std::pair<std::string, std::string>> children;
  for (size_t i = 0; i < sizeof faults / sizeof faults[0]; ++i) {
    const std::string tag = std::string(1, static_cast<char>('a' + i));
    swftest::Movie movie(8);
    movie.SetFrameRate(30);
    Frames(&movie, tag, 1, 1);
    faults[i].write(&movie.DoAction());
    Trace(&movie, tag + " f2");
    movie.ShowFrame();
    // Later frames' code never runs: the script stopped for good.
    Frames(&movie, tag + " beyond", 3, 4);
    const std::string path = "/code-" + tag + ".swf";
    site.SetResponse(path, Whole(movie.FinishText()));
    children.push_back({tag, site.Url(path)});
  }
  ASSERT_TRUE(root_.WriteFile("/usr/master.swf", Master(children)));
  ChildProgram player;
  ASSERT_TRUE(player.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023", "-i", "/usr/master.swf"}));
  const auto line_of = [](const std::string& url) {
    return "corrupt code in the script of " + url + ": the script stops for good";
  };
  EXPECT_TRUE(LogComesTo(player, 60, [&](const std::string& err) {
    for (const auto& child : children)
      if (err.find(line_of(child.second)) == std::string::npos) return false;
    return true;
  })) << "not every child's script stopped\n"
      << player.Err();
  const std::string err = ExpectTheMasterPlaysOnAndEndsWell(player, site);
  for (size_t i = 0; i < children.size(); ++i) {
    SCOPED_TRACE(faults[i].name);
    const std::string& tag = children[i].first;
    EXPECT_NE(err.find("TRACE: " + tag + " f1\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("TRACE: " + tag + " beyond"), std::string::npos) << err;
    // One line (not counting the copies of the error ring).
    const size_t lines = LinesWith(err, {line_of(children[i].second)});
    EXPECT_EQ(lines, 1u) << err;
  }
}

// Level 0's own bad tag ends the player, as it always did: it says so, and
// the program ends by itself.
TEST_F(MalformedTagProgram, ABadTagInLevelZerosOwnMovieEndsThePlayer) {
  for (const Place& place : Places()) {
    SCOPED_TRACE(place.name);
    swftest::Movie movie(8);
    movie.SetFrameRate(30);
    Script(&movie, "_root.onEnterFrame = function () { trace(\"tick\"); };\n");
    place.write(&movie, "m");
    ASSERT_TRUE(root_.WriteFile("/usr/master.swf", movie.FinishText()));
    ChildProgram player;
    ASSERT_TRUE(player.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023", "-i", "/usr/master.swf"}));
    EXPECT_TRUE(player.Wait(60000)) << "the player did not end\n" << player.Err();
    if (player.running()) {
      player.Signal(SIGKILL);
      player.Wait(20000);
    }
    const std::string err = player.Err();
    EXPECT_NE(err.find("FATAL ERROR - Terminating player on error 3 (EI_CorruptSWFDataError)"), std::string::npos)
        << err;
    EXPECT_EQ(err.find("TRACE: m beyond\n"), std::string::npos) << err;
    // The fatal error asks the program to end, as a SIGTERM does.
    EXPECT_EQ(player.status(), 0) << err;
  }
}

// ---- Corrupt data met by the readers of text ----

// What is corrupt in a text field or static text: a DefineEditText whose
// font id names a shape or a sprite, or whose variable name has no
// terminating zero; a DefineText whose record names a glyph its font lacks.
enum class TextFault { kFontIsShape, kFontIsSprite, kVariableCut, kGlyphPastTheFont };

// Defines the bad text as character 11 (and what it names) in the tags.
void DefineBadText(swftest::TagList* tags, TextFault fault) {
  if (fault == TextFault::kGlyphPastTheFont) {
    // A font of one glyph, and one record of glyph index 5 in it.
    swftest::FontDefinition font;
    font.name = "One";
    swftest::FontGlyph g;
    g.code = 'a';
    g.outline.SetFill1(1).Rectangle(0, -700, 500, 0);
    g.advance = 600;
    font.glyphs.push_back(g);
    tags->DefineFont2(10, font);
    swftest::Writer w;
    w.U16(11);
    swftest::WriteRect(w, {0, 2000, -300, 100});
    w.U8(0).U8(8).U8(16);  // identity matrix, glyph and advance bits
    w.U8(0x8F).U16(10).U8(0).U8(0).U8(0).S16(0).S16(240).U16(240);
    w.U8(1).U8(5).U16(200);
    w.U8(0);
    tags->Tag(11, w.Take());
    return;
  }
  tags->DefineShape(1, swftest::Shape::FilledRect(0, 0, 200, 200, swftest::RGBA{0, 90, 0, 255}));
  tags->DefineSprite(2).ShowFrame();
  swftest::EditTextRecord field;
  field.id = 11;
  field.variable = "name";
  if (fault == TextFault::kVariableCut) {
    field.cut = 1;
  } else {
    field.flags = 0x0001;  // HasFont
    field.font_id = fault == TextFault::kFontIsShape ? 1 : 2;
  }
  swftest::DefineEditText(*tags, field);
}

// Where the bad text is met: placed by a child in its level, in a web
// library's sprite that the master places, or in the child's own sprite
// that it attaches.
enum class TextWhere { kChild, kLibrarySprite, kAttached };

struct TextCase {
  const char* name;
  TextFault fault;
  TextWhere where;
};

const TextCase kTextCases[] = {
    {"a field whose font id names a shape", TextFault::kFontIsShape, TextWhere::kChild},
    {"a field whose font id names a sprite", TextFault::kFontIsSprite, TextWhere::kChild},
    {"a field whose variable name has no terminating zero", TextFault::kVariableCut, TextWhere::kChild},
    {"a field in a web library's sprite the master places", TextFault::kFontIsShape, TextWhere::kLibrarySprite},
    {"a field in the child's own sprite it attaches", TextFault::kFontIsShape, TextWhere::kAttached},
    {"static text naming a glyph its font lacks", TextFault::kGlyphPastTheFont, TextWhere::kChild},
    {"static text in a web library's sprite the master places", TextFault::kGlyphPastTheFont,
     TextWhere::kLibrarySprite},
};

// A movie with the bad text met as the case says; its frames trace "<tag>
// f<i>" before it and "<tag> beyond" after, which must never show.
std::string BadTextMovie(const TextCase& c, const std::string& tag) {
  swftest::Movie movie(8);
  movie.SetFrameRate(30);
  DefineBadText(&movie, c.fault);
  if (c.where == TextWhere::kChild) {
    Frames(&movie, tag, 1, 3);
    movie.PlaceObject2(11, 1);
    movie.ShowFrame();
    Frames(&movie, tag + " beyond", 5, 6);
    return movie.FinishText();
  }
  // Sprite 3 shows the text on its first frame; the second traces "beyond".
  swftest::Sprite& sprite = movie.DefineSprite(3);
  sprite.PlaceObject2(11, 1);
  sprite.ShowFrame();
  Trace(&sprite, tag + " beyond");
  sprite.ShowFrame();
  movie.ExportAssets({{3, "S"}});
  if (c.where == TextWhere::kLibrarySprite) {
    movie.ShowFrame();
    return movie.FinishText();
  }
  Frames(&movie, tag, 1, 3);
  Script(&movie, "this.attachMovie(\"S\", \"held\", 4);\n");
  movie.ShowFrame();
  Frames(&movie, tag + " beyond", 5, 6);
  return movie.FinishText();
}

// Each case in a movie of its own, from a web site: a child in its level,
// or a library the master imports from. Each says so in one line naming
// it, nothing behind the bad text runs, and the master counts on until
// SIGTERM ends the player with status 0.
TEST_F(MalformedTagProgram, CorruptTextFailsOnlyTheMovieWhoseDataItIs) {
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(c.name);
    httptest::LocalHttpServer site;
    ASSERT_TRUE(site.Start());
    const std::string tag = "t";
    std::vector<std::pair<std::string, std::string>> children;
    std::string library, bad_url;
    if (c.where == TextWhere::kLibrarySprite) {
      site.SetResponse("/lib.swf", Whole(BadTextMovie(c, tag)));
      library = bad_url = site.Url("/lib.swf");
    } else {
      site.SetResponse("/child.swf", Whole(BadTextMovie(c, tag)));
      bad_url = site.Url("/child.swf");
      children.push_back({tag, bad_url});
    }
    ASSERT_TRUE(root_.WriteFile("/usr/master.swf", Master(children, library)));
    ChildProgram player;
    ASSERT_TRUE(player.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023", "-i", "/usr/master.swf"}));
    EXPECT_TRUE(LogComesTo(player, 60, [&](const std::string& err) { return CorruptLines(err, bad_url) > 0; }))
        << "the bad movie did not say so\n"
        << player.Err();
    const std::string err = ExpectTheMasterPlaysOnAndEndsWell(player, site);
    EXPECT_EQ(err.find("EI_CorruptSWFDataError"), std::string::npos) << err;
    EXPECT_EQ(CorruptLines(err, bad_url), 1u) << err;
    EXPECT_EQ(err.find("TRACE: " + tag + " beyond"), std::string::npos) << err;
    if (c.where != TextWhere::kLibrarySprite) {
      EXPECT_NE(err.find("TRACE: " + tag + " f1\n"), std::string::npos) << err;
    }
  }
}

// Level 0's own bad text still ends the player with the fatal error, as a
// bad tag of its own does.
TEST_F(MalformedTagProgram, CorruptTextInLevelZerosOwnMovieEndsThePlayer) {
  for (const TextCase& c : kTextCases) {
    if (c.where == TextWhere::kLibrarySprite) continue;
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(root_.WriteFile("/usr/master.swf", BadTextMovie(c, "m")));
    ChildProgram player;
    ASSERT_TRUE(player.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023", "-i", "/usr/master.swf"}));
    EXPECT_TRUE(player.Wait(60000)) << "the player did not end\n" << player.Err();
    if (player.running()) {
      player.Signal(SIGKILL);
      player.Wait(20000);
    }
    const std::string err = player.Err();
    EXPECT_NE(err.find("FATAL ERROR - Terminating player on error 3 (EI_CorruptSWFDataError)"), std::string::npos)
        << err;
    EXPECT_NE(err.find("TRACE: m f1\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("TRACE: m beyond"), std::string::npos) << err;
    EXPECT_EQ(player.status(), 0) << err;
  }
}

}  // namespace malformedtag
