// The player program on a private device root while a local process races
// it: a folder inside the root is swapped, again and again, with a link to
// a folder outside it, while a trusted movie reads, writes and downloads
// through that folder. Nothing outside the root is read or written; the
// folder's own files are. And a link planted at the pid file's path does
// not make the player write through it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dorvik/process/single_instance.h"
#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/folder_swap.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {


std::string TextOf(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PathRaceProgram : public ProgramTest {};

constexpr int kFileRounds = 10000;
constexpr int kLoads = 400;
constexpr int kDownloads = 200;

// The master movie: kFileRounds reads and writes by the file natives, then
// kLoads URL loads and kDownloads downloads at once, all through /psp/race.
std::string RaceMovie(const std::string& download_url) {
  swftest::Movie movie(8);
  movie.SetFrameRate88(120 << 8);
  swftest::Actions& a = movie.DoAction();
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(&a,
                                   "var rin = 0;\n"
                                   "var rout = 0;\n"
                                   "var w = 0;\n",
                                   &error))
      << error;
  a.CountedLoop(1, kFileRounds, [&](swftest::Actions& body) {
    EXPECT_TRUE(swftest::WriteScript(&body,
                                     "var t = ASnative(5,50)(\"/psp/race/f.txt\");\n"
                                     "if (t == \"a=inside\") rin = rin + 1;\n"
                                     "if (t == \"a=outside\") rout = rout + 1;\n"
                                     "ASnative(5,51)(\"/psp/race/w.txt\", \"written\");\n",
                                     &error))
        << error;
  });
  EXPECT_TRUE(swftest::WriteScript(
      &a,
      "trace(\"reads inside \" + rin + \" outside \" + rout);\n"
      "var lin = 0;\n"
      "var lout = 0;\n"
      "var dok = 0;\n"
      "var left = " + std::to_string(kLoads + kDownloads) + ";\n"
      "var keep = [];\n"
      "var finish = function () {\n"
      "  left = left - 1;\n"
      "  if (left == 0) trace(\"loads inside \" + lin + \" outside \" + lout + \" downloads \" + dok);\n"
      "};\n"
      "var loaded = function (ok) {\n"
      "  if (this.a == \"inside\") lin = lin + 1;\n"
      "  if (this.a == \"outside\") lout = lout + 1;\n"
      "  finish();\n"
      "};\n"
      "var downloaded = function (ok) {\n"
      "  if (ok) dok = dok + 1;\n"
      "  finish();\n"
      "};\n",
      &error))
      << error;
  a.CountedLoop(2, kLoads, [&](swftest::Actions& body) {
    EXPECT_TRUE(swftest::WriteScript(&body,
                                     "var v = new LoadVars();\n"
                                     "v.onLoad = loaded;\n"
                                     "v.load(\"file:///psp/race/f.txt\");\n"
                                     "keep.push(v);\n",
                                     &error))
        << error;
  });
  a.CountedLoop(3, kDownloads, [&](swftest::Actions& body) {
    EXPECT_TRUE(swftest::WriteScript(&body,
                                     "var f = new FileManager();\n"
                                     "f.onDownload = downloaded;\n"
                                     "f.download(\"" + download_url + "\", \"/psp/race\");\n"
                                     "keep.push(f);\n",
                                     &error))
        << error;
  });
  a.Stop();
  movie.ShowFrame();
  const swftest::Bytes bytes = movie.Finish();
  return std::string(bytes.begin(), bytes.end());
}

// The race through the player: a folder of the root swapped with a link
// out of it while a trusted movie reads, writes and downloads there.
TEST_F(PathRaceProgram, AFolderSwappedForALinkLeadsNothingOutOfTheRoot) {
  pathrace::OutsideFolder outside;
  ASSERT_FALSE(outside.path().empty());
  // What lies outside: a file to read and two to be overwritten.
  ASSERT_TRUE(WriteWholeFile(outside.path() + "/f.txt", "a=outside"));
  ASSERT_TRUE(WriteWholeFile(outside.path() + "/w.txt", "victim"));
  ASSERT_TRUE(WriteWholeFile(outside.path() + "/item", "victim"));
  ASSERT_TRUE(root_.WriteFile("/psp/race/f.txt", "a=inside"));
  ASSERT_EQ(symlink(outside.path().c_str(), root_.Path("/psp/swap").c_str()), 0);

  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  server.SetResponse("/item", httptest::MakeResponse("200 OK", {"Content-Type: text/plain"},
                                                     "downloaded"));
  ASSERT_TRUE(root_.WriteFile("/usr/master.swf", RaceMovie(server.Url("/item"))));

  ChildProgram child;
  std::string err;
  long swaps = 0;
  {
    pathrace::FolderSwapper swapper(root_.Path("/psp/race"), root_.Path("/psp/swap"));
    ASSERT_TRUE(child.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "35", "-i",
                             "/usr/master.swf"}));
    EXPECT_TRUE(child.WaitForOutput("TRACE: loads inside ", 120000, true)) << child.Err();
    swapper.Stop();
    swaps = swapper.swaps();
    EXPECT_TRUE(child.Signal(SIGTERM));
    EXPECT_TRUE(child.Wait(20000));
    err = child.Err();
  }
  server.Stop();
  EXPECT_GT(swaps, 1000) << "the folder was hardly swapped";

  // Nothing outside was read...
  const size_t reads_at = err.find("TRACE: reads inside ");
  ASSERT_NE(reads_at, std::string::npos) << err.substr(0, 4000);
  long reads_in = -1, reads_out = -1;
  ASSERT_EQ(sscanf(err.c_str() + reads_at, "TRACE: reads inside %ld outside %ld", &reads_in, &reads_out), 2);
  EXPECT_EQ(reads_out, 0);
  const size_t loads_at = err.find("TRACE: loads inside ");
  ASSERT_NE(loads_at, std::string::npos);
  const std::string loads = err.substr(loads_at, 200);
  long loads_in = -1, loads_out = -1, downloads = -1;
  ASSERT_EQ(sscanf(loads.c_str(), "TRACE: loads inside %ld outside %ld downloads %ld", &loads_in,
                   &loads_out, &downloads),
            3)
      << loads;
  EXPECT_EQ(loads_out, 0) << loads;
  std::printf("%ld swaps; reads %ld of %d inside; loads %ld of %d inside; downloads %ld of %d\n", swaps,
              reads_in, kFileRounds, loads_in, kLoads, downloads, kDownloads);
  // ... nor written.
  EXPECT_EQ(TextOf(outside.path() + "/f.txt"), "a=outside");
  EXPECT_EQ(TextOf(outside.path() + "/w.txt"), "victim");
  EXPECT_EQ(TextOf(outside.path() + "/item"), "victim");
  EXPECT_EQ(outside.Entries(), 3u) << "a file was made outside the root";

  // The folder's own files were read and written, wherever the swap left it.
  const std::string folder =
      std::filesystem::is_symlink(root_.Path("/psp/race")) ? root_.Path("/psp/swap") : root_.Path("/psp/race");
  EXPECT_GT(reads_in, 0);
  EXPECT_GT(loads_in, 0) << loads;
  EXPECT_GT(downloads, 0) << loads;
  EXPECT_EQ(TextOf(folder + "/w.txt"), "written");
  EXPECT_EQ(TextOf(folder + "/item"), "downloaded");
}

// A link planted where the player makes its pid file: the file it names is
// left as it was, and the player starts and registers itself all the same.
TEST_F(PathRaceProgram, ALinkAtThePidFilePathIsNotFollowed) {
  pathrace::OutsideFolder outside;
  ASSERT_FALSE(outside.path().empty());
  const std::string target = outside.path() + "/precious";
  ASSERT_TRUE(WriteWholeFile(target, "precious data\n"));
  ASSERT_TRUE(root_.MakeDir("/var/run"));
  ASSERT_EQ(symlink(target.c_str(), root_.Path(kPidFilePath).c_str()), 0);

  swftest::Movie movie(8);
  swftest::Actions& a = movie.DoAction();
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(&a, "trace(\"started\");\n", &error)) << error;
  a.Stop();
  movie.ShowFrame();
  const swftest::Bytes bytes = movie.Finish();
  ASSERT_TRUE(root_.WriteFile("/usr/m.swf", std::string(bytes.begin(), bytes.end())));

  ChildProgram child;
  ASSERT_TRUE(child.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "-i", "/usr/m.swf"}));
  EXPECT_TRUE(child.WaitForOutput("TRACE: started\n", 30000, true)) << child.Err();
  // While it runs, its own pid is in a file of its own at that path.
  struct stat st;
  ASSERT_EQ(lstat(root_.Path(kPidFilePath).c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the pid file is still the link";
  EXPECT_EQ(PidFile(), std::to_string(child.pid()) + "\n");
  EXPECT_TRUE(child.Signal(SIGTERM));
  EXPECT_TRUE(child.Wait(20000));
  EXPECT_EQ(TextOf(target), "precious data\n");
}

// FIFOs put at the media daemon's pid, state and properties files, where
// no daemon writes: the player reads none of them as a file, never waits
// for a writer, starts, answers the master's questions about the daemon as
// for a daemon that is not running, and a SIGTERM ends it.
TEST_F(PathRaceProgram, FifosAtTheMediaDaemonsFilesAreDisregarded) {
  ASSERT_TRUE(root_.MakeDir("/var/run"));
  for (const char* name : {"/var/run/zorbeq.pid", "/var/run/zorbeq.state", "/var/run/zorbeq.properties"}) {
    ASSERT_EQ(mkfifo(root_.Path(name).c_str(), 0666), 0) << name;
  }
  swftest::Movie movie(8);
  swftest::Actions& a = movie.DoAction();
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(&a,
                                   "trace(\"daemon pid \" + ASnative(5,130)());\n"
                                   "trace(\"daemon state \" + ASnative(5,131)());\n"
                                   "trace(\"properties \" + ASnative(5,135)());\n"
                                   "trace(\"started\");\n",
                                   &error))
      << error;
  a.Stop();
  movie.ShowFrame();
  const swftest::Bytes bytes = movie.Finish();
  ASSERT_TRUE(root_.WriteFile("/usr/m.swf", std::string(bytes.begin(), bytes.end())));

  ChildProgram child;
  ASSERT_TRUE(child.Start({dv::PlayerProgram(), "-l", "1023", "--HeapDestructionBypass=0", "-i", "/usr/m.swf"}));
  ASSERT_TRUE(child.WaitForOutput("TRACE: started\n", 30000, true)) << child.Err();
  const std::string err = child.Err();
  EXPECT_NE(err.find("TRACE: daemon pid 0\n"), std::string::npos) << err;
  EXPECT_NE(err.find("TRACE: daemon state -1\n"), std::string::npos) << err;
  EXPECT_NE(err.find("TRACE: properties undefined\n"), std::string::npos) << err;
  EXPECT_NE(err.find("disregarding /var/run/zorbeq.pid: a FIFO, not a regular file\n"), std::string::npos) << err;
  EXPECT_NE(err.find("disregarding /var/run/zorbeq.properties: a FIFO, not a regular file\n"), std::string::npos)
      << err;
  EXPECT_TRUE(child.Signal(SIGTERM));
  ASSERT_TRUE(child.Wait(20000)) << "SIGTERM did not end the player";
  EXPECT_EQ(child.status(), 0);
  for (const char* name : {"/var/run/zorbeq.pid", "/var/run/zorbeq.state", "/var/run/zorbeq.properties"}) {
    struct stat st;
    ASSERT_EQ(lstat(root_.Path(name).c_str(), &st), 0) << name;
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << name << " is left as it was";
  }
}

}  // namespace
