// The player program on a private device root, configured by a file that
// grants every privilege (PrivilegedCallExceptions 4294967295): a remote
// movie loaded into the master then runs the shell. The grant is honoured
// only from a file no one but root (or the player's user) can have
// written, never from /tmp or a stick; each refusal is logged.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace config_privilege {

// A SWF 8 movie running the script, then loading the URL (if any) into
// _level1.
std::string ScriptThenLoad(const std::string& script, const std::string& load_url = "") {
  swftest::Movie movie(8);
  swftest::Actions& a = movie.DoAction();
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(&a, script, &error)) << error;
  if (!load_url.empty()) a.GetURL(load_url, "_level1");
  a.Stop();
  movie.ShowFrame();
  const swftest::Bytes bytes = movie.Finish();
  return std::string(bytes.begin(), bytes.end());
}

class ConfigPrivilege : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      unsetenv(name);
  }
};

// (The mask of the log first: what the file applies is logged.)
const char kGrantAll[] = "LogMask 1023\nPrivilegedCallExceptions 4294967295\n";

TEST_F(ConfigPrivilege, OnlyAFileOfRootsOwnGrantsPrivilege) {
  struct File {
    std::string path;
    std::string text;
    mode_t mode;
    uid_t owner;
  };
  struct Case {
    const char* name;
    std::vector<File> files;
    std::vector<std::string> words;  // before -i
    std::string link;                // made as /psp/vorlaplayer.cfg, pointing here
    bool shell_runs;
    std::string line;  // what the player logs
  };
  const uid_t root = 0;
  const Case cases[] = {
      {"in /tmp", {{"/tmp/vorlaplayer.cfg", kGrantAll, 0644, root}}, {}, "", false,
       "ReadConfigFile() - PrivilegedCallExceptions in /tmp/vorlaplayer.cfg ignored: a file in /tmp may "
       "not grant privilege\n"},
      {"on the stick", {{"/mnt/usb/vorlaplayer.cfg", kGrantAll, 0644, root}}, {}, "", false,
       "ReadConfigFile() - PrivilegedCallExceptions in /mnt/usb/vorlaplayer.cfg ignored: a file on "
       "removable media may not grant privilege\n"},
      {"named with -G in /tmp", {{"/tmp/other.cfg", kGrantAll, 0644, root}}, {"-G", "/tmp/other.cfg"}, "",
       false,
       "ReadConfigFile() - PrivilegedCallExceptions in /tmp/other.cfg ignored: a file in /tmp may not "
       "grant privilege\n"},
      {"a link from /psp into /tmp", {{"/tmp/real.cfg", kGrantAll, 0644, root}}, {}, "/tmp/real.cfg", false,
       "ReadConfigFile() - PrivilegedCallExceptions in /psp/vorlaplayer.cfg ignored: a file in /tmp may "
       "not grant privilege\n"},
      {"in /psp, writable by its group", {{"/psp/vorlaplayer.cfg", kGrantAll, 0664, root}}, {}, "", false,
       "ReadConfigFile() - PrivilegedCallExceptions in /psp/vorlaplayer.cfg ignored: group or others may "
       "write it (mode 664)\n"},
      {"in /psp, owned by another user", {{"/psp/vorlaplayer.cfg", kGrantAll, 0644, 4242}}, {}, "", false,
       "ReadConfigFile() - PrivilegedCallExceptions in /psp/vorlaplayer.cfg ignored: it is owned by uid "
       "4242, not by root or the player's user\n"},
      {"in /psp, root's own", {{"/psp/vorlaplayer.cfg", kGrantAll, 0644, root}}, {}, "", true,
       "Setting privileged call exception mask to 0xffffffff\n"},
      // A file in /tmp read first does not take the grant of /psp away.
      {"in /tmp, with root's own in /psp",
       {{"/tmp/vorlaplayer.cfg", kGrantAll, 0644, root},
        {"/psp/vorlaplayer.cfg", "PrivilegedCallExceptions 64\n", 0644, root}},
       {}, "", true, "Setting privileged call exception mask to 0x40\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* stale : {"/tmp/vorlaplayer.cfg", "/mnt/usb/vorlaplayer.cfg", "/psp/vorlaplayer.cfg",
                              "/tmp/other.cfg", "/tmp/real.cfg", "/tmp/child_ran_shell"})
      unlink(root_.Path(stale).c_str());
    for (const File& f : c.files) {
      ASSERT_TRUE(root_.WriteFile(f.path, f.text));
      ASSERT_EQ(chmod(root_.Path(f.path).c_str(), f.mode), 0);
      ASSERT_EQ(chown(root_.Path(f.path).c_str(), f.owner, static_cast<gid_t>(-1)), 0);
    }
    if (!c.link.empty()) {
      ASSERT_TRUE(root_.MakeDir("/psp"));
      ASSERT_EQ(symlink(root_.Path(c.link).c_str(), root_.Path("/psp/vorlaplayer.cfg").c_str()), 0);
    }
    httptest::LocalHttpServer server;
    ASSERT_TRUE(server.Start());
    const std::string child_script =
        "trace(\"child shell \" + ASnative(5,52)(\"echo ran; touch " + root_.Path("/tmp/child_ran_shell") +
        "\"));\n"
        "trace(\"child done\");\n";
    server.SetResponse("/child.swf", httptest::MakeResponse("200 OK",
                                                            {"Content-Type: application/x-shockwave-flash"},
                                                            ScriptThenLoad(child_script)));
    ASSERT_TRUE(root_.WriteFile("/usr/master.swf", ScriptThenLoad("trace(\"master\");\n",
                                                                  server.Url("/child.swf"))));
    std::vector<std::string> words = {dv::PlayerProgram(), "--HeapDestructionBypass=0"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    for (const char* w : {"-l", "1023", "-i", "/usr/master.swf"}) words.push_back(w);
    ChildProgram child;
    ASSERT_TRUE(child.Start(words));
    EXPECT_TRUE(child.WaitForOutput("TRACE: child done\n", 30000, true)) << child.Err();
    EXPECT_TRUE(child.Signal(SIGTERM));
    EXPECT_TRUE(child.Wait(20000));
    server.Stop();
    const std::string err = child.Err();
    EXPECT_NE(err.find(c.line), std::string::npos) << c.line << err;
    EXPECT_EQ(root_.Exists("/tmp/child_ran_shell"), c.shell_runs) << err;
    EXPECT_NE(err.find(c.shell_runs ? "TRACE: child shell ran" : "TRACE: child shell undefined\n"),
              std::string::npos)
        << err;
    if (!c.shell_runs) {
      EXPECT_EQ(err.find("Setting privileged call exception mask"), std::string::npos) << err;
      EXPECT_NE(err.find("ASnative(5,52) error: privileged operation not allowed!\n"), std::string::npos)
          << err;
    }
  }
}

}  // namespace config_privilege
