// The player program plays movies that take symbols from a shared library
// (ImportAssets) whose classes are made by init actions, as AS2 compilers
// lay them out: the level-0 movie and a child it loads later into a clip
// each import from a library of their own, from files under /usr/widgets
// and over HTTP from a server on 127.0.0.1 that sends each library 1.5 s
// late. Each library's init actions run once, before the importer's frame
// actions, and the class they register builds the imported symbol, both
// attached by script and placed by the timeline.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

// Named: the sources of a test batch share one anonymous namespace.
namespace libraryinit {

using Strings = std::vector<std::string>;

void Script(swftest::Actions* a, const std::string& script) {
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(a, script, &error)) << error;
}

// A SWF 7 library: sprite 2 (a square) exported as `symbol`, and an empty
// sprite 4 exported as "__Packages.<class_name>" whose init actions trace
// "init <tag>", make the class on _global and register it for the symbol.
// The init actions follow the export, as a compiler writes them.
std::string Library(const std::string& tag, const std::string& symbol, const std::string& class_name) {
  swftest::Movie movie(7);
  movie.DefineShape(1, swftest::Shape::FilledRect(0, 0, 400, 400, {0, 0, 255}));
  swftest::Sprite& square = movie.DefineSprite(2);
  square.PlaceObject2(1, 1);
  square.ShowFrame();
  movie.DefineSprite(4).ShowFrame();
  movie.ExportAssets({{2, symbol}, {4, "__Packages." + class_name}});
  Script(&movie.DoInitAction(4),
         "trace(\"init " + tag + "\");\n"
         "_global." + class_name + " = function () { this.kind = \"" + class_name + "\"; };\n"
         "_global." + class_name + ".prototype.who = function () { return \"" + tag + "\"; };\n"
         "Object.registerClass(\"" + symbol + "\", _global." + class_name + ");\n");
  movie.ShowFrame();
  return movie.FinishText();
}

// A SWF 7 importer of `symbol` (as id 20) from `library`: its first frame
// places the symbol as "placed", then its actions trace "<tag> end", attach
// the symbol as "attached" and tell what class each clip got.
void Importer(swftest::Movie& movie, const std::string& tag, const std::string& library,
              const std::string& symbol) {
  movie.ImportAssets(library, {{20, symbol}});
  movie.PlaceObject2(20, 2).SetName("placed");
  Script(&movie.DoAction(),
         "trace(\"" + tag + " end\");\n"
         "this.attachMovie(\"" + symbol + "\", \"attached\", 3);\n"
         "trace(\"" + tag + " attached \" + this.attached.kind + \" \" + this.attached.who());\n"
         "trace(\"" + tag + " placed \" + this.placed.kind + \" \" + this.placed.who());\n");
}

// The level-0 movie: imports "Box" from lib.swf; its second frame loads
// child.swf into a clip.
std::string MainMovie() {
  swftest::Movie movie(7);
  Importer(movie, "main", "lib.swf", "Box");
  movie.ShowFrame();
  Script(&movie.DoAction(),
         "this.createEmptyMovieClip(\"holder\", 10);\n"
         "holder.loadMovie(\"child.swf\");\n");
  movie.DoAction().Stop();
  movie.ShowFrame();
  return movie.FinishText();
}

// The child: imports "Ball" from libc.swf.
std::string ChildMovie() {
  swftest::Movie movie(7);
  Importer(movie, "child", "libc.swf", "Ball");
  movie.DoAction().Stop();
  movie.ShowFrame();
  return movie.FinishText();
}

// What each importer must trace, in order: its library's init actions
// before its own frame actions, and both clips of its class.
const Strings kMainTraces = {"init lib", "main end", "main attached X lib", "main placed X lib"};
const Strings kChildTraces = {"init libc", "child end", "child attached Y libc", "child placed Y libc"};

// The traces of the run that belong to one importer and its library.
Strings TracesOf(const Strings& traces, const std::string& importer, const std::string& library) {
  Strings out;
  for (const std::string& t : traces) {
    if (t.rfind(importer + " ", 0) == 0 || t == "init " + library) out.push_back(t);
  }
  return out;
}

void ExpectEachLibraryRanOnce(const std::string& err) {
  const Strings traces = ProgramTraces(err);
  EXPECT_EQ(TracesOf(traces, "main", "lib"), kMainTraces) << err;
  EXPECT_EQ(TracesOf(traces, "child", "libc"), kChildTraces) << err;
  EXPECT_EQ(std::count(traces.begin(), traces.end(), "init lib"), 1) << err;
  EXPECT_EQ(std::count(traces.begin(), traces.end(), "init libc"), 1) << err;
}

class LibraryInitProgram : public ProgramTest {};

TEST_F(LibraryInitProgram, ImportersFromFilesAndOverHttpRunTheirLibrarysInitActionsOnce) {
  // From files under /usr/widgets.
  RootedPlayer files(root_, "files");
  const std::string widgets = files.Path("/usr/widgets");
  ASSERT_TRUE(MakeDirs(widgets));
  ASSERT_TRUE(WriteWholeFile(widgets + "/main.swf", MainMovie()));
  ASSERT_TRUE(WriteWholeFile(widgets + "/child.swf", ChildMovie()));
  ASSERT_TRUE(WriteWholeFile(widgets + "/lib.swf", Library("lib", "Box", "X")));
  ASSERT_TRUE(WriteWholeFile(widgets + "/libc.swf", Library("libc", "Ball", "Y")));
  ASSERT_TRUE(files.Start("/usr/widgets/main.swf"));

  // Over HTTP, each library 1.5 s after the request for it, played beside.
  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  auto swf = [](const std::string& body, int pause_ms) {
    httptest::Response r;
    r.Add("HTTP/1.1 200 OK\r\nContent-Type: application/x-shockwave-flash\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n\r\n",
          pause_ms);
    r.Add(body);
    return r;
  };
  server.SetResponse("/main.swf", swf(MainMovie(), 0));
  server.SetResponse("/child.swf", swf(ChildMovie(), 0));
  server.SetResponse("/lib.swf", swf(Library("lib", "Box", "X"), 1500));
  server.SetResponse("/libc.swf", swf(Library("libc", "Ball", "Y"), 1500));
  RootedPlayer http(root_, "http");
  ASSERT_TRUE(http.Start(server.Url("/main.swf")));

  {
    SCOPED_TRACE("files");
    ExpectEachLibraryRanOnce(files.EndAfter("TRACE: child placed "));
  }
  {
    SCOPED_TRACE("http");
    ExpectEachLibraryRanOnce(http.EndAfter("TRACE: child placed "));
    Strings paths;
    for (const httptest::RecordedRequest& r : server.Requests()) paths.push_back(r.path);
    EXPECT_EQ(paths, (Strings{"/main.swf", "/lib.swf", "/child.swf", "/libc.swf"}));
  }
}

}  // namespace libraryinit
