// The player program plays a movie that takes a symbol from a library which
// itself takes it from another: l2.swf exports `Y` (a 33 px square whose
// class its init actions register), l1.swf imports `Y` from l2.swf and
// lists it nowhere else, and the movie imports `Y` from l1.swf. What a
// library imports it exports again, so the movie attaches `Y` by its name
// as well as placing it by its id, from files under /usr/widgets and over
// HTTP from a server on 127.0.0.1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

// Named: the sources of a test batch share one anonymous namespace.
namespace importchain {

using Strings = std::vector<std::string>;

void Script(swftest::Actions* a, const std::string& script) {
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(a, script, &error)) << error;
}

// The first library: sprite 2, a 33 px square (660 twips), exported as
// "Y", and an empty sprite 4 whose init actions make the class YClass and
// register it for "Y".
std::string SecondLibrary() {
  swftest::Movie movie(7);
  movie.DefineShape(1, swftest::Shape::FilledRect(0, 0, 660, 660, {0, 0, 255}));
  swftest::Sprite& square = movie.DefineSprite(2);
  square.PlaceObject2(1, 1);
  square.ShowFrame();
  movie.DefineSprite(4).ShowFrame();
  movie.ExportAssets({{2, "Y"}, {4, "__Packages.YClass"}});
  Script(&movie.DoInitAction(4),
         "_global.YClass = function () { this.kind = \"YClass\"; };\n"
         "Object.registerClass(\"Y\", _global.YClass);\n");
  movie.ShowFrame();
  return movie.FinishText();
}

// The library between: imports "Y" from l2.swf as its id 7, and exports
// nothing of its own.
std::string FirstLibrary() {
  swftest::Movie movie(7);
  movie.ImportAssets("l2.swf", {{7, "Y"}});
  movie.ShowFrame();
  return movie.FinishText();
}

// The movie: imports "Y" from l1.swf as id 20, places it as "placed",
// attaches it by name as "attached" and tells what each clip is.
std::string ChainMovie() {
  swftest::Movie movie(7);
  movie.ImportAssets("l1.swf", {{20, "Y"}});
  movie.PlaceObject2(20, 2).SetName("placed");
  Script(&movie.DoAction(),
         "this.attachMovie(\"Y\", \"attached\", 3);\n"
         "trace(\"attached \" + typeof this.attached + \" \" + this.attached._width + \" \" + this.attached.kind);\n"
         "trace(\"placed \" + typeof this.placed + \" \" + this.placed._width + \" \" + this.placed.kind);\n"
         "trace(\"chain end\");\n");
  movie.DoAction().Stop();
  movie.ShowFrame();
  return movie.FinishText();
}

const Strings kChainTraces = {"attached movieclip 33 YClass", "placed movieclip 33 YClass", "chain end"};

class ImportChainProgram : public ProgramTest {};

TEST_F(ImportChainProgram, ASymbolALibraryImportsAttachesByNameInItsImporter) {
  RootedPlayer files(root_, "files");
  const std::string widgets = files.Path("/usr/widgets");
  ASSERT_TRUE(MakeDirs(widgets));
  ASSERT_TRUE(WriteWholeFile(widgets + "/a.swf", ChainMovie()));
  ASSERT_TRUE(WriteWholeFile(widgets + "/l1.swf", FirstLibrary()));
  ASSERT_TRUE(WriteWholeFile(widgets + "/l2.swf", SecondLibrary()));
  ASSERT_TRUE(files.Start("/usr/widgets/a.swf"));

  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  // The last library comes 1.5 s late: the movie binds only once the
  // library between has bound its own import.
  auto swf = [](const std::string& body, int pause_ms) {
    httptest::Response r;
    r.Add("HTTP/1.1 200 OK\r\nContent-Type: application/x-shockwave-flash\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n\r\n",
          pause_ms);
    r.Add(body);
    return r;
  };
  server.SetResponse("/a.swf", swf(ChainMovie(), 0));
  server.SetResponse("/l1.swf", swf(FirstLibrary(), 0));
  server.SetResponse("/l2.swf", swf(SecondLibrary(), 1500));
  RootedPlayer http(root_, "http");
  ASSERT_TRUE(http.Start(server.Url("/a.swf")));

  for (RootedPlayer* player : {&files, &http}) {
    SCOPED_TRACE(player == &files ? "files" : "http");
    const std::string err = player->EndAfter("TRACE: chain end");
    EXPECT_EQ(ProgramTraces(err), kChainTraces) << err;
  }
  Strings paths;
  for (const httptest::RecordedRequest& r : server.Requests()) paths.push_back(r.path);
  EXPECT_EQ(paths, (Strings{"/a.swf", "/l1.swf", "/l2.swf"}));
}

// A library exporting sprite 2 as "S": its init actions trace "<name>
// init", its first frame "<name> sprite".
std::string TracingLibrary(const std::string& name) {
  swftest::Movie movie(7);
  swftest::Sprite& sprite = movie.DefineSprite(2);
  Script(&sprite.DoAction(), "trace(\"" + name + " sprite\");\n");
  sprite.ShowFrame();
  movie.ExportAssets({{2, "S"}});
  Script(&movie.DoInitAction(2), "trace(\"" + name + " init\");\n");
  movie.ShowFrame();
  return movie.FinishText();
}

// Imports "S" from the library as id 20 after `wait` empty frames, places
// it, and traces "<name> end" in that frame.
std::string Importer(const std::string& library, const std::string& name, int wait,
                     const std::string& script = std::string()) {
  swftest::Movie movie(7);
  movie.SetFrameRate(30);
  for (int i = 0; i < wait; ++i) movie.ShowFrame();
  movie.ImportAssets(library, {{20, "S"}});
  movie.PlaceObject2(20, 1).SetName("placed");
  Script(&movie.DoAction(), script + "trace(\"" + name + " end\");\n");
  movie.DoAction().Stop();
  movie.ShowFrame();
  return movie.FinishText();
}

// An import level's number is no level's: the movie at _level1, whose
// import takes import level 1 (level 0's import took 0), waits for its own
// library, not for itself, though the library's load is still queued when
// the movie asks.
TEST_F(ImportChainProgram, AnImportWaitsForItsLibraryNotForTheLevelOfItsNumber) {
  RootedPlayer player(root_, "levels");
  const std::string widgets = player.Path("/usr/widgets");
  ASSERT_TRUE(MakeDirs(widgets));
  ASSERT_TRUE(WriteWholeFile(widgets + "/master.swf",
                             Importer("la.swf", "master", 0, "loadMovieNum(\"child.swf\", 1);\n")));
  // Ten frames first: the child's own load has completed when it imports.
  ASSERT_TRUE(WriteWholeFile(widgets + "/child.swf", Importer("lb.swf", "child", 10)));
  ASSERT_TRUE(WriteWholeFile(widgets + "/la.swf", TracingLibrary("la")));
  ASSERT_TRUE(WriteWholeFile(widgets + "/lb.swf", TracingLibrary("lb")));
  ASSERT_TRUE(player.Start("/usr/widgets/master.swf"));
  const std::string err = player.EndAfter("TRACE: lb sprite");
  EXPECT_EQ(ProgramTraces(err), (Strings{"la init", "la sprite", "master end", "lb init", "lb sprite", "child end"}))
      << err;
}

}  // namespace importchain
