// The persistent text of SWF 6 movies (fscommand2 Get/SetPersistentData) in
// the player program on a private device root: a local master stores its
// own text and loads a SWF 6 child of another site (http://localhost:P/)
// into _level1, which reads and stores a text too. Each movie reads only
// its own: the child finds nothing of the master's, the master's next run
// finds its own text whatever the child stored, and the child's next run
// finds the child's. The child's text is the child's site's in the store.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_movie.h"

namespace {

class PersistentTextProgram : public ProgramTest {};

TEST_F(PersistentTextProgram, EachMovieReadsAndWritesOnlyItsOwnText) {
  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  const std::string child_url = "http://localhost:" + std::to_string(server.port()) + "/child.swf";
  server.SetResponse(
      "/child.swf",
      httptest::MakeResponse(
          "200 OK", {"Content-Type: application/x-shockwave-flash"},
          swftest::ScriptMovie("fscommand2(\"GetPersistentData\", \"\");\n"
                               "trace(\"child reads [\" + note + \"] mode [\" + mode + \"]\");\n"
                               "fscommand2(\"SetPersistentData\", \"note=EVIL-CHILD&mode=pwned\");\n"
                               "fscommand2(\"GetPersistentData\", \"\");\n"
                               "trace(\"child reads back [\" + note + \"]\");\n"
                               "trace(\"child done\");\n",
                               6)
              .Text()));
  // The same master both runs (its text's key is its data's digest): it
  // stores its text when it finds none.
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/master.swf",
                              swftest::ScriptMovie("fscommand2(\"GetPersistentData\", \"\");\n"
                                                   "trace(\"master reads [\" + note + \"] mode [\" + mode + \"]\");\n"
                                                   "if (note != \"master\") {\n"
                                                   "  fscommand2(\"SetPersistentData\", \"note=master\");\n"
                                                   "}\n",
                                                   6)
                                  .Load(child_url)
                                  .Text()));
  auto run = [&]() {
    ChildProgram player;
    EXPECT_TRUE(PlayUntil(&player, {"-l", "1023", "-i", "/usr/widgets/master.swf"}, "TRACE: child done\n"))
        << player.Err();
    EXPECT_EQ(player.status(), 0);
    return player.Err();
  };

  std::string err = run();
  EXPECT_NE(err.find("TRACE: master reads [] mode []\n"), std::string::npos) << err;
  // Nothing of the master's reaches the child; its own text is its own.
  EXPECT_NE(err.find("TRACE: child reads [] mode []\n"), std::string::npos) << err;
  EXPECT_NE(err.find("TRACE: child reads back [EVIL-CHILD]\n"), std::string::npos) << err;

  // Two texts in the store, each in its movie's folder: the master's (the
  // folder the device always used, named by the digest) and the child's,
  // marked as its site's.
  std::string master_text, master_site, child_text, child_site;
  std::error_code ec;
  for (const auto& folder : std::filesystem::directory_iterator(root_.Path("/tmp/pdata"), ec)) {
    const std::string name = folder.path().filename().string();
    if (!std::filesystem::exists(folder.path() / ".default")) continue;
    const std::string text = root_.ReadFile("/tmp/pdata/" + name + "/.default");
    if (name.size() == 32) {
      master_text = text;
      master_site = root_.ReadFile("/tmp/pdata/" + name + "/.site");
    } else {
      EXPECT_EQ(name.compare(0, 4, "url-"), 0) << name;
      child_text = text;
      child_site = root_.ReadFile("/tmp/pdata/" + name + "/.site");
    }
  }
  EXPECT_EQ(master_text, std::string("note=master", 12));
  EXPECT_EQ(child_text, std::string("note=EVIL-CHILD&mode=pwned", 27));
  // (The store names the site "localhost" as SharedObjects do.)
  EXPECT_EQ(child_site, "#localhost");
  EXPECT_FALSE(master_site.empty());
  EXPECT_NE(master_site, child_site);

  // The next run: each movie reads back what it stored itself.
  err = run();
  EXPECT_NE(err.find("TRACE: master reads [master] mode []\n"), std::string::npos) << err;
  EXPECT_NE(err.find("TRACE: child reads [EVIL-CHILD] mode [pwned]\n"), std::string::npos) << err;
  server.Stop();
}

}  // namespace
