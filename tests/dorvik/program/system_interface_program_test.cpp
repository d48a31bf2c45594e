// The player program serves its movies' host requests: a master movie's
// fscommand writes a file under the device root, variables load from a
// file URL through the port's URL streams, and a SharedObject flushed by
// one run of the program is read back by the next from the persistent
// store under the device root, as is the persistent text of an old movie.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/script_movie.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_actions.h"
#include "tests/support/swf_builder.h"

namespace {

// The entries of a folder but "." and "..".
std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

class SystemInterfaceProgram : public ProgramTest {
 protected:
  // Plays the movie at the path until the text is in the log (or the time
  // runs out), then ends the program with SIGTERM; its log.
  std::string PlayUntil(const std::string& path, const std::string& text) {
    ChildProgram child;
    EXPECT_TRUE(child.Start(
        {dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023", "-i", path}));
    const bool seen = child.WaitForOutput(text, 15000, true);
    child.Signal(SIGTERM);
    EXPECT_TRUE(child.Wait(20000));
    EXPECT_EQ(0, child.status());
    EXPECT_TRUE(seen) << "no \"" << text << "\" in:\n" << child.Err();
    return child.Err();
  }
};

TEST_F(SystemInterfaceProgram, AMastersFscommandWritesAFileAndVariablesLoadFromAFile) {
  ASSERT_TRUE(root_.WriteFile("/tmp/vars.txt", "greeting=hi&count=3"));
  swftest::Movie movie(8);
  movie.Background({0, 0, 0});
  swftest::Actions& first = movie.DoAction();
  first.GetURL("FSCommand:putfile:/tmp/out.txt", "hi");
  first.Push("file:///tmp/vars.txt", "_root").GetURL2(swftest::kLoadIntoTarget | swftest::kLoadVariables);
  movie.ShowFrame();
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(), "trace(\"greeting \" + greeting);", &error))
      << error;
  movie.ShowFrame();
  movie.DoAction().GotoFrame(1).Play();
  movie.ShowFrame();
  const swftest::Bytes bytes = movie.Finish();
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/host.swf", bytes.data(), bytes.size()));

  const std::string log = PlayUntil("/usr/widgets/host.swf", "TRACE: greeting hi\n");
  EXPECT_EQ("hi", root_.ReadFile("/tmp/out.txt"));
  EXPECT_NE(std::string::npos,
            log.find("ClientObject::DoFSCommand() cmd='putfile:/tmp/out.txt' args='hi'\n"))
      << log;
  EXPECT_NE(std::string::npos,
            log.find("FileStreamRequest::Open(): Opening file '/tmp/vars.txt' on stream "))
      << log;
}

TEST_F(SystemInterfaceProgram, ASharedObjectFlushedByOneRunIsReadByTheNext) {
  const swftest::Bytes writer =
      swftest::ScriptMovie::Looping({
                                        "so = SharedObject.getLocal(\"e2e\");",
                                        "so.data.word = \"kept\"; so.data.n = 42; trace(\"flush \" + so.flush());",
                                    })
          .Background({0, 0, 0})
          .Finish();
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/so.swf", writer.data(), writer.size()));
  PlayUntil("/usr/widgets/so.swf", "TRACE: flush true\n");
  // One movie folder holding one item.
  const std::vector<std::string> folders = ListFolder(root_.Path("/tmp/pdata"));
  ASSERT_EQ(1u, folders.size());
  // The item, and the mark that names the site it counts for (local files).
  const std::vector<std::string> items = ListFolder(root_.Path("/tmp/pdata/" + folders[0]));
  ASSERT_EQ(2u, items.size());
  EXPECT_EQ("localhost", root_.ReadFile("/tmp/pdata/" + folders[0] + "/.site"));
  const std::string item = items[0] == ".site" ? items[1] : items[0];
  EXPECT_NE(std::string::npos, root_.ReadFile("/tmp/pdata/" + folders[0] + "/" + item).find("kept"));

  const swftest::Bytes reader =
      swftest::ScriptMovie::Looping({
                                        "so = SharedObject.getLocal(\"e2e\");",
                                        "trace(\"word \" + so.data.word + \" \" + so.data.n);",
                                    })
          .Background({0, 0, 0})
          .Finish();
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/so.swf", reader.data(), reader.size()));
  const std::string log = PlayUntil("/usr/widgets/so.swf", "TRACE: word kept 42\n");
  EXPECT_NE(std::string::npos, log.find("PersistentDataObject::ProcessRequest(")) << log;
}

// The persistent text of a SWF 6 movie (fscommand2 SetPersistentData) is
// written at the program's end and read back when the next run starts the
// same movie: each run traces what it found and stores the next text. A
// SWF 7 movie has no persistent text; a stored text larger than the store's
// limit (4096 bytes) is not read.
TEST_F(SystemInterfaceProgram, APersistentTextWrittenByOneRunIsReadByTheNext) {
  auto text_movie = [](int version) {
    swftest::Movie movie(version);
    movie.Background({0, 0, 0});
    std::string error;
    EXPECT_TRUE(swftest::WriteScript(&movie.DoAction(),
                                     "fscommand2(\"GetPersistentData\", \"\");"
                                     "trace(\"found [\" + note + \"]\");"
                                     "if (note == \"first\") { fscommand2(\"SetPersistentData\", \"note=second\"); }"
                                     "else { fscommand2(\"SetPersistentData\", \"note=first\"); }"
                                     "trace(\"stored\");",
                                     &error))
        << error;
    movie.ShowFrame();
    movie.DoAction().Stop();
    movie.ShowFrame();
    return movie.Finish();
  };
  // Each run's trace, the run ended by SIGTERM once the text is stored.
  auto run = [this](const swftest::Bytes& movie) {
    EXPECT_TRUE(root_.WriteFile("/usr/widgets/text.swf", movie.data(), movie.size()));
    const std::string log = PlayUntil("/usr/widgets/text.swf", "TRACE: stored\n");
    const size_t at = log.find("TRACE: found [");
    return at == std::string::npos ? std::string("(no trace)") : log.substr(at + 7, log.find('\n', at) - at - 7);
  };

  const swftest::Bytes old_movie = text_movie(6);
  EXPECT_EQ("found []", run(old_movie));
  // One movie folder (the movie's digest) holding the text with its end.
  std::vector<std::string> folders = ListFolder(root_.Path("/tmp/pdata"));
  ASSERT_EQ(1u, folders.size());
  const std::string item = "/tmp/pdata/" + folders[0] + "/.default";
  EXPECT_EQ(std::string("note=first", 11), root_.ReadFile(item));
  EXPECT_EQ("found [first]", run(old_movie));
  EXPECT_EQ(std::string("note=second", 12), root_.ReadFile(item));
  EXPECT_EQ("found [second]", run(old_movie));

  // Over the limit: stored, but not read.
  ASSERT_TRUE(root_.WriteFile(item, "note=big&pad=" + std::string(5000, 'x') + std::string(1, '\0')));
  EXPECT_EQ("found []", run(old_movie));

  // A SWF 7 movie stores nothing and finds nothing.
  ASSERT_TRUE(RemoveTree(root_.Path("/tmp/pdata")));
  const swftest::Bytes new_movie = text_movie(7);
  EXPECT_EQ("found [undefined]", run(new_movie));
  EXPECT_EQ("found [undefined]", run(new_movie));
}

}  // namespace
