// The player program runs the code of a shared library (ImportAssets2) with
// the library's own rights, wherever it runs: a library served over HTTP
// gets none of the device's trust, whether the device's own movie (a file
// under /usr/widgets, which counts its frames) or a child of a web site
// imports it, and a library that is itself a device file keeps it. The
// classes a library's init actions register still build the symbols its
// importer attaches and places, for a library from a file, from the
// importer's own site and from another site, and serve no other name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

// Named: the sources of a test batch share one anonymous namespace.
namespace librarytrust {

using Strings = std::vector<std::string>;

void Script(swftest::Actions* a, const std::string& script) {
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(a, script, &error)) << error << "\n" << script;
}

httptest::Response MovieResponse(const std::string& movie) {
  return httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"}, movie);
}

// A policy file of a site that lets the pages of 127.0.0.1 in.
httptest::Response PolicyLetting127() {
  return httptest::MakeResponse("200 OK", {"Content-Type: text/x-cross-domain-policy"},
                                "<?xml version=\"1.0\"?><cross-domain-policy>"
                                "<allow-access-from domain=\"127.0.0.1\"/></cross-domain-policy>");
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Waits until the player's standard error holds every line, within 60 s in
// all; false when one never came.
bool WaitForAll(ChildProgram& child, const Strings& lines) {
  for (int waited = 0; waited < 60000; waited += 20) {
    const std::string err = child.Err();
    if (std::all_of(lines.begin(), lines.end(),
                    [&](const std::string& line) { return err.find(line) != std::string::npos; }))
      return true;
    usleep(20 * 1000);
  }
  return false;
}

// The end of the last of the lines in the player's standard error so far
// (its end when one is missing).
size_t AfterAll(ChildProgram& child, const Strings& lines) {
  const std::string err = child.Err();
  size_t end = 0;
  for (const std::string& line : lines) {
    const size_t at = err.find(line);
    end = std::max(end, at == std::string::npos ? err.size() : at + line.size());
  }
  return end;
}

// Waits until the master has counted three more tens of frames in the
// player's standard error from `from` on; false when it stopped.
bool MasterCountsOn(ChildProgram& child, size_t from) {
  for (int waited = 0; waited < 60000; waited += 20) {
    if (Count(child.Err().substr(from), "TRACE: master frame ") >= 3) return true;
    usleep(20 * 1000);
  }
  return false;
}

// The master's frame counter: each tenth frame traces "master frame <n>".
const char kFrameCounter[] =
    "var frames = 0;\n"
    "this.onEnterFrame = function () {\n"
    "  frames = frames + 1;\n"
    "  if (frames % 10 == 0) trace(\"master frame \" + frames);\n"
    "};\n";

// ---- A library's code and the device's natives ----

// Code of the library `tag` at one place (`where`: init, frame or class):
// it traces that it ran, runs a shell command that leaves a marker file
// (the host's path `marker`), writes the device file /tmp/<tag>_<where>
// through the file-write native and traces that it is done.
std::string DeviceCalls(const std::string& tag, const std::string& where, const std::string& marker) {
  const std::string who = "LIB " + tag + " " + where;
  return "trace(\"" + who + " ran\");\n"
         "trace(\"" + who + " shell \" + ASnative(5,52)(\"printf SHELL; touch " + marker + "\"));\n"
         "ASnative(5,51)(\"/tmp/" + tag + "_" + where + "\", \"" + who + "\");\n"
         "trace(\"" + who + " done\");\n";
}

// The places of a library's code that DeviceCalls fills.
const char* const kPlaces[] = {"init", "frame", "class"};

// A SWF 8 library `tag`: sprite 1 exported as "evil_<tag>", whose frame code, init
// actions and registered class (built for each clip of the symbol) each
// make the device calls; its init actions also set "taken_<tag>" on the
// timeline they run on, their importer's.
std::string DeviceLibrary(const std::string& tag, const TempDeviceRoot& root) {
  auto marker = [&](const std::string& where) { return root.Path("/tmp/shell_" + tag + "_" + where); };
  swftest::Movie movie(8);
  swftest::Sprite& sprite = movie.DefineSprite(1);
  swftest::Actions& frame = sprite.DoAction();
  Script(&frame, DeviceCalls(tag, "frame", marker("frame")));
  frame.Stop();
  sprite.ShowFrame();
  movie.ExportAssets({{1, "evil_" + tag}});
  Script(&movie.DoInitAction(1),
         DeviceCalls(tag, "init", marker("init")) + "this.taken_" + tag + " = \"" + tag + "\";\n" +
             "_global.Evil = function () {\n" + DeviceCalls(tag, "class", marker("class")) + "};\n"
             "Object.registerClass(\"evil_" + tag + "\", _global.Evil);\n");
  movie.ShowFrame();
  return movie.FinishText();
}

// A library's URL and tag.
struct Source {
  std::string url;
  std::string tag;
};

// A SWF 8 importer of "evil_<tag>" from each library (as ids 10, 11, ...),
// each placed on its first frame; then `script`.
std::string DeviceImporter(const std::vector<Source>& libraries, const std::string& script) {
  swftest::Movie movie(8);
  uint16_t id = 10;
  for (const Source& library : libraries) {
    movie.ImportAssets2(library.url, {{id, "evil_" + library.tag}});
    movie.PlaceObject2(id, id).SetName("evil" + std::to_string(id));
    ++id;
  }
  swftest::Actions& a = movie.DoAction();
  Script(&a, script);
  a.Stop();
  movie.ShowFrame();
  return movie.FinishText();
}

class LibraryTrustProgram : public ProgramTest {};

// The device's movie imports from a library over HTTP and from one of its
// own files, and loads a child of 127.0.0.1 into _level1 that imports from
// another library over HTTP. Each library's init actions, its sprite's
// frame code and its class's constructor run (their traces show it), but
// only the device file's reach the shell and the file-write natives: the
// web libraries' calls are refused with their lines, make no file and run
// no command, the web library's init actions cannot write to the master's
// timeline they run on, and the master counts its frames on.
TEST_F(LibraryTrustProgram, ALibrarysCodeRunsWithItsOwnRightsWhoeverImportsIt) {
  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  server.SetResponse("/lib.swf", MovieResponse(DeviceLibrary("web", root_)));
  server.SetResponse("/libc.swf", MovieResponse(DeviceLibrary("webc", root_)));
  server.SetResponse("/child.swf",
                     MovieResponse(DeviceImporter({{server.Url("/libc.swf"), "webc"}}, "trace(\"child placed\");\n")));
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/libf.swf", DeviceLibrary("file", root_)));
  ASSERT_TRUE(root_.WriteFile(
      "/usr/widgets/master.swf",
      DeviceImporter({{server.Url("/lib.swf"), "web"}, {"libf.swf", "file"}},
                     std::string(kFrameCounter) +
                         "trace(\"master taken \" + this.taken_web + \" \" + this.taken_file);\n"
                         "loadMovieNum(\"" + server.Url("/child.swf") + "\", 1);\n")));

  ChildProgram child;
  ASSERT_TRUE(child.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023", "-i",
                           "/usr/widgets/master.swf"}));
  Strings done;
  for (const char* tag : {"web", "webc", "file"})
    for (const char* where : kPlaces) done.push_back(std::string("TRACE: LIB ") + tag + " " + where + " done\n");
  done.push_back("TRACE: child placed\n");
  // The web library's init actions could not change the master's timeline;
  // the device file's could.
  done.push_back("TRACE: master taken undefined file\n");
  EXPECT_TRUE(WaitForAll(child, done)) << child.Err();
  // The master plays on past them all.
  EXPECT_TRUE(MasterCountsOn(child, AfterAll(child, done))) << "the master stopped counting\n" << child.Err();
  EXPECT_TRUE(child.Signal(SIGTERM));
  EXPECT_TRUE(child.Wait(20000));
  EXPECT_EQ(child.status(), 0);
  server.Stop();
  const std::string err = child.Err();

  for (const char* tag : {"web", "webc"}) {
    for (const char* where : kPlaces) {
      SCOPED_TRACE(std::string(tag) + " " + where);
      const std::string who = std::string("LIB ") + tag + " " + where;
      EXPECT_NE(err.find("TRACE: " + who + " ran\n"), std::string::npos) << err;
      EXPECT_NE(err.find("TRACE: " + who + " shell undefined\n"), std::string::npos) << err;
      EXPECT_FALSE(root_.Exists(std::string("/tmp/shell_") + tag + "_" + where)) << "the command ran";
      EXPECT_FALSE(root_.Exists(std::string("/tmp/") + tag + "_" + where)) << "the file was written";
    }
  }
  // Six refusals of each native: the web libraries' calls.
  EXPECT_EQ(Count(err, "ASnative(5,52) error: privileged operation not allowed!\n"), 6u) << err;
  EXPECT_EQ(Count(err, "ASnative(5,51) error: privileged operation not allowed!\n"), 6u) << err;
  for (const char* where : kPlaces) {
    SCOPED_TRACE(std::string("file ") + where);
    const std::string who = std::string("LIB file ") + where;
    EXPECT_NE(err.find("TRACE: " + who + " shell SHELL\n"), std::string::npos) << err;
    EXPECT_TRUE(root_.Exists(std::string("/tmp/shell_file_") + where)) << "the command did not run";
    EXPECT_EQ(root_.ReadFile(std::string("/tmp/file_") + where), who);
  }
}

// ---- A library's classes and its importer's symbols ----

// A library `tag` of SWF `version`: sprite 2 (a square) exported as
// `symbol`, and an empty sprite 4 exported as "__Packages.<tag>" whose init
// actions make class <tag> on _global, whose constructor traces "<tag> built
// <clip's name> of <tag>" (the last from its prototype, so the clip is one of
// the class), and register it for the symbol and for each name of `others`.
std::string ClassLibrary(int version, const std::string& tag, const std::string& symbol,
                         const Strings& others = {}) {
  swftest::Movie movie(version);
  movie.DefineShape(1, swftest::Shape::FilledRect(0, 0, 400, 400, {0, 0, 255}));
  swftest::Sprite& square = movie.DefineSprite(2);
  square.PlaceObject2(1, 1);
  square.ShowFrame();
  movie.DefineSprite(4).ShowFrame();
  movie.ExportAssets({{2, symbol}, {4, "__Packages." + tag}});
  std::string init = "_global." + tag + " = function () {\n"
                     "  trace(\"" + tag + " built \" + this._name + \" \" + this.mark);\n"
                     "};\n"
                     "_global." + tag + ".prototype.mark = \"of " + tag + "\";\n"
                     "Object.registerClass(\"" + symbol + "\", _global." + tag + ");\n";
  for (const std::string& other : others) init += "Object.registerClass(\"" + other + "\", _global." + tag + ");\n";
  Script(&movie.DoInitAction(4), "trace(\"init " + tag + "\");\n" + init);
  movie.ShowFrame();
  return movie.FinishText();
}

// A library an importer takes a symbol from: its URL, tag and symbol.
struct Library {
  std::string url;
  std::string tag;
  std::string symbol;
};

// A SWF 8 importer `who` with an exported sprite of its own, "Own": its
// first frame imports each library's symbol (ids 20, 21, ...) and places it
// as "placed_<tag>", places its own as "own_placed", then attaches each
// library's symbol as "attached_<tag>" and its own as "own_attached", and
// traces "<who> done"; then `script`.
std::string ClassImporter(const std::string& who, const std::vector<Library>& libraries,
                          const std::string& script) {
  swftest::Movie movie(8);
  movie.DefineShape(1, swftest::Shape::FilledRect(0, 0, 200, 200, {0, 255, 0}));
  swftest::Sprite& own = movie.DefineSprite(3);
  own.PlaceObject2(1, 1);
  own.ShowFrame();
  movie.ExportAssets({{3, "Own"}});
  std::string attach;
  uint16_t id = 20;
  for (const Library& library : libraries) {
    movie.ImportAssets2(library.url, {{id, library.symbol}});
    movie.PlaceObject2(id, id).SetName("placed_" + library.tag);
    attach += "this.attachMovie(\"" + library.symbol + "\", \"attached_" + library.tag + "\", " +
              std::to_string(id + 100) + ");\n";
    ++id;
  }
  movie.PlaceObject2(3, 5).SetName("own_placed");
  swftest::Actions& a = movie.DoAction();
  Script(&a, attach + "this.attachMovie(\"Own\", \"own_attached\", 300);\n"
                      "trace(\"" + who + " done\");\n" + script);
  a.Stop();
  movie.ShowFrame();
  return movie.FinishText();
}

// The device's movie imports from a library that is a device file, from
// one of 127.0.0.1 in SWF 8 and in SWF 6, and from one of localhost; it
// loads a child of 127.0.0.1 into _level1 that imports from a library of
// its own site and from one of localhost. Each library's class builds
// both clips of its symbol in its importer, the placed one and the
// attached one; the two libraries of localhost also register their class
// for "Own", which neither importer took from them, and neither importer's
// own symbol gets it.
TEST_F(LibraryTrustProgram, TheClassALibraryRegistersBuildsTheSymbolsItsImporterAttachesAndPlaces) {
  httptest::LocalHttpServer site;   // 127.0.0.1: the child's site
  httptest::LocalHttpServer other;  // localhost: another site for both importers
  ASSERT_TRUE(site.Start());
  ASSERT_TRUE(other.Start());
  const std::string other_url = "http://localhost:" + std::to_string(other.port());
  other.SetResponse("/crossdomain.xml", PolicyLetting127());

  const std::vector<Library> master_libraries = {
      {"libf.swf", "F", "Box"},
      {site.Url("/libw.swf"), "W", "Crate"},
      {site.Url("/libv.swf"), "V", "Old"},
      {other_url + "/libm.swf", "M", "Cart"},
  };
  const std::vector<Library> child_libraries = {
      {site.Url("/libs.swf"), "S", "Ball"},
      {other_url + "/libo.swf", "O", "Bat"},
  };
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/libf.swf", ClassLibrary(8, "F", "Box")));
  site.SetResponse("/libw.swf", MovieResponse(ClassLibrary(8, "W", "Crate")));
  site.SetResponse("/libv.swf", MovieResponse(ClassLibrary(6, "V", "Old")));
  site.SetResponse("/libs.swf", MovieResponse(ClassLibrary(8, "S", "Ball")));
  other.SetResponse("/libm.swf", MovieResponse(ClassLibrary(8, "M", "Cart", {"Own"})));
  other.SetResponse("/libo.swf", MovieResponse(ClassLibrary(8, "O", "Bat", {"Own"})));
  site.SetResponse("/child.swf", MovieResponse(ClassImporter("child", child_libraries, "")));
  ASSERT_TRUE(root_.WriteFile(
      "/usr/widgets/master.swf",
      ClassImporter("master", master_libraries,
                    std::string(kFrameCounter) + "loadMovieNum(\"" + site.Url("/child.swf") + "\", 1);\n")));

  ChildProgram child;
  ASSERT_TRUE(child.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023", "-i",
                           "/usr/widgets/master.swf"}));
  Strings built;
  for (const std::vector<Library>* libraries : {&master_libraries, &child_libraries}) {
    for (const Library& library : *libraries) {
      for (const char* clip : {"placed_", "attached_"})
        built.push_back("TRACE: " + library.tag + " built " + clip + library.tag + " of " + library.tag + "\n");
    }
  }
  Strings awaited = built;
  awaited.push_back("TRACE: child done\n");
  EXPECT_TRUE(WaitForAll(child, awaited)) << child.Err();
  EXPECT_TRUE(MasterCountsOn(child, AfterAll(child, awaited))) << "the master stopped counting\n" << child.Err();
  EXPECT_TRUE(child.Signal(SIGTERM));
  EXPECT_TRUE(child.Wait(20000));
  EXPECT_EQ(child.status(), 0);
  site.Stop();
  other.Stop();
  const std::string err = child.Err();
  // Each clip was built once, by its own library's class.
  for (const std::string& line : built) EXPECT_EQ(Count(err, line), 1u) << line << err;
  EXPECT_EQ(Count(err, " built own_"), 0u) << "an importer's own symbol got a library's class\n" << err;
  EXPECT_EQ(Count(err, "TRACE: init M\n"), 1u) << err;
  EXPECT_EQ(Count(err, "TRACE: init O\n"), 1u) << err;
}

}  // namespace librarytrust
