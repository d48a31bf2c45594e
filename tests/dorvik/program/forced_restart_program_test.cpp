// The immediate restart a master movie asks for: the player executes itself
// afresh, found through PATH when started by a bare name, with the same
// words, its "-dforcedRestart=1" word once and the environment it had.
// When the program cannot be found the restart fails, is logged, and the
// player ends.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace forced_restart {

class ForcedRestart : public ProgramTest {
 protected:
  void WriteRestartingMaster() {
    swftest::Movie movie(8);
    swftest::Actions& a = movie.DoAction();
    std::string error;
    ASSERT_TRUE(swftest::WriteScript(&a, "trace(\"restarting\"); ASnative(5,122)();", &error)) << error;
    a.Stop();
    movie.ShowFrame();
    const swftest::Bytes bytes = movie.Finish();
    ASSERT_TRUE(root_.WriteFile("/usr/master.swf", std::string(bytes.begin(), bytes.end())));
  }
  // Runs the player under the name `name` (by default the bare
  // "dorvikvorlaplayer") with the given PATH (null: unset), in the folder
  // `cwd` (empty: the test's); false when it did not end.
  bool RunByName(const char* path, ChildProgram* child, const std::string& cwd = std::string(),
                 const std::string& name = "dorvikvorlaplayer") {
    std::vector<std::string> env = {"RESTART_RECORD=" + root_.Path("/tmp/restart.txt"), "PLAYER_NAME=" + name};
    env.push_back(path ? std::string("PATH=") + path : std::string("PATH"));
    if (!child->Start({"/bin/bash", "-c", "exec -a \"$PLAYER_NAME\" \"$0\" \"$@\"", dv::PlayerProgram(),
                       "--HeapDestructionBypass=0", "-l", "1023", "-dforcedRestart=1", "-i",
                       "/usr/master.swf"},
                      env, cwd)) {
      return false;
    }
    return child->Wait(30000);
  }
};

// Found through PATH past an empty element, one too long to try and a
// folder without it: the program that runs gets the words with the restart
// word once, and the environment.
TEST_F(ForcedRestart, TheRestartExecutesTheProgramFoundThroughPathWithTheSameWords) {
  WriteRestartingMaster();
  ASSERT_TRUE(root_.MakeDir("/bin_empty"));
  ASSERT_TRUE(root_.MakeDir("/bin_restart"));
  // The program the restart finds: it records its words and environment.
  const std::string stub = root_.Path("/bin_restart/dorvikvorlaplayer");
  ASSERT_TRUE(root_.WriteFile("/bin_restart/dorvikvorlaplayer",
                              "#!/bin/sh\n{ echo \"argv0=$0\"; for w in \"$@\"; do echo \"word=$w\"; done;"
                              " echo \"PATH=$PATH\"; } > \"$RESTART_RECORD\"\n"));
  ASSERT_EQ(chmod(stub.c_str(), 0755), 0);
  const std::string too_long = "/" + std::string(1100, 'x');
  const std::string path = ":" + too_long + ":" + root_.Path("/bin_empty") + ":" + root_.Path("/bin_restart") + "/";
  ChildProgram child;
  ASSERT_TRUE(RunByName(path.c_str(), &child)) << child.Err();
  EXPECT_EQ(child.status(), 0) << child.Err();
  const std::string err = child.Err();
  EXPECT_NE(err.find("TRACE: restarting\n"), std::string::npos) << err;
  EXPECT_NE(err.find("path element too long"), std::string::npos) << err;
  EXPECT_NE(err.find("resolved path to " + stub + "\n"), std::string::npos) << err;
  const std::string record = root_.ReadFile("/tmp/restart.txt");
  // The player puts its scripts' folder on PATH; the rest is as it was.
  EXPECT_EQ(record.substr(0, record.find("PATH=")),
            "argv0=" + stub +
                "\nword=--HeapDestructionBypass=0\nword=-l\nword=1023\nword=-i\nword=/usr/master.swf\n"
                "word=-dforcedRestart=1\n");
  EXPECT_EQ(record.find("PATH=" + path), record.find("PATH=")) << record;
}

// Started by a name with a folder, the restart executes that file itself:
// PATH is not searched, though it holds a program of the same name first.
TEST_F(ForcedRestart, AProgramNamedWithAFolderIsExecutedAsNamed) {
  WriteRestartingMaster();
  ASSERT_TRUE(root_.MakeDir("/bin_path"));
  ASSERT_TRUE(root_.MakeDir("/bin_named"));
  for (const char* folder : {"/bin_path", "/bin_named"}) {
    const std::string file = std::string(folder) + "/dorvikvorlaplayer";
    ASSERT_TRUE(root_.WriteFile(file, std::string("#!/bin/sh\necho \"ran ") + folder +
                                          " $*\" > \"$RESTART_RECORD\"\n"));
    ASSERT_EQ(chmod(root_.Path(file).c_str(), 0755), 0);
  }
  const std::string named = root_.Path("/bin_named/dorvikvorlaplayer");
  std::vector<std::string> env = {"RESTART_RECORD=" + root_.Path("/tmp/restart.txt"),
                                  "PATH=" + root_.Path("/bin_path")};
  ChildProgram child;
  ASSERT_TRUE(child.Start({"/bin/bash", "-c", "exec -a \"$0\" \"$@\"", named, dv::PlayerProgram(),
                           "--HeapDestructionBypass=0", "-l", "1023", "-i", "/usr/master.swf"},
                          env))
      << child.Err();
  ASSERT_TRUE(child.Wait(30000)) << child.Err();
  EXPECT_EQ(child.status(), 0) << child.Err();
  EXPECT_NE(child.Err().find("TRACE: restarting\n"), std::string::npos) << child.Err();
  EXPECT_EQ(root_.ReadFile("/tmp/restart.txt"),
            "ran /bin_named --HeapDestructionBypass=0 -l 1023 -i /usr/master.swf -dforcedRestart=1\n");
}

// Not found on PATH, nor on the search path the player sets without one:
// the restart fails, says so, and the player ends without running anything,
// not even a program of that name in its current folder.
TEST_F(ForcedRestart, ARestartThatFindsNoProgramFailsAndIsLogged) {
  WriteRestartingMaster();
  ASSERT_TRUE(root_.MakeDir("/bin_empty"));
  ASSERT_TRUE(root_.MakeDir("/cwd"));
  ASSERT_TRUE(
      root_.WriteFile("/cwd/dorvikvorlaplayer", "#!/bin/sh\necho \"ran from the folder\" > \"$RESTART_RECORD\"\n"));
  ASSERT_EQ(chmod(root_.Path("/cwd/dorvikvorlaplayer").c_str(), 0755), 0);
  const std::string empty = root_.Path("/bin_empty");
  // A program whose path is 1023 bytes: a name one byte longer, cut to fit
  // the player's 1024-byte buffer, would name it.
  std::string rel = "/long";
  ASSERT_TRUE(root_.MakeDir(rel));
  while (root_.Path(rel).size() + 200 + 20 < 1023) {
    rel += "/" + std::string(200, 'y');
    ASSERT_TRUE(root_.MakeDir(rel));
  }
  rel += "/" + std::string(1023 - root_.Path(rel).size() - 1, 'z');
  ASSERT_EQ(root_.Path(rel).size(), 1023u);
  ASSERT_TRUE(root_.WriteFile(rel, "#!/bin/sh\necho \"ran the cut name\" > \"$RESTART_RECORD\"\n"));
  ASSERT_EQ(chmod(root_.Path(rel).c_str(), 0755), 0);
  struct Case {
    const char* label;
    const char* path;
    std::string name;
    const char* logged;
  } cases[] = {
      {"not on PATH", empty.c_str(), "dorvikvorlaplayer", "unable to resolve path for dorvikvorlaplayer"},
      {"no PATH: the player's own search path", nullptr, "dorvikvorlaplayer",
       "unable to resolve path for dorvikvorlaplayer"},
      {"a name with a folder too long to keep", empty.c_str(), root_.Path(rel) + "q", "not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ChildProgram child;
    ASSERT_TRUE(RunByName(c.path, &child, root_.Path("/cwd"), c.name)) << child.Err();
    const std::string err = child.Err();
    EXPECT_NE(err.find("TRACE: restarting\n"), std::string::npos) << err;
    EXPECT_NE(err.find(c.logged), std::string::npos) << err;
    EXPECT_NE(err.find("restart attempt failed"), std::string::npos) << err;
    EXPECT_EQ(err.find("TRACE: restarting\n", err.find("TRACE: restarting\n") + 1), std::string::npos)
        << "nothing ran again\n" << err;
    EXPECT_FALSE(root_.Exists("/tmp/restart.txt"));
  }
}

}  // namespace forced_restart
