// The player program on a private device root: a movie of another domain,
// served from 127.0.0.1 and loaded into the master's _level1, tries every
// command that changes the device (screen, backlight, volume, sensors,
// clock, time zone, network settings, slaves, files, cross-domain
// answers, quitting and power). Each is refused with its log line, and the
// master's own code still gives each one.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace device_command_trust {

using Strings = std::vector<std::string>;

// One step of a movie's first frame: a script, or an fscommand (command,
// arguments) as the getURL to "FSCommand:" that a movie compiles it to.
struct Step {
  bool fscommand;
  std::string first;
  std::string second;
};

Step Script(const std::string& text) { return Step{false, text, ""}; }
Step FSCommand(const std::string& command, const std::string& arguments) {
  return Step{true, command, arguments};
}

void WriteSteps(swftest::Actions* a, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    if (s.fscommand) {
      a->GetURL("FSCommand:" + s.first, s.second);
    } else {
      std::string error;
      EXPECT_TRUE(swftest::WriteScript(a, s.first, &error)) << error << "\n" << s.first;
    }
  }
}

std::string Bytes(const swftest::Movie& movie) {
  const swftest::Bytes bytes = movie.Finish();
  return std::string(bytes.begin(), bytes.end());
}

// A SWF 8 movie whose one frame gives the steps, then loads the URL (if
// any) into _level1.
std::string StepsMovie(const std::vector<Step>& steps, const std::string& load_url = "") {
  swftest::Movie movie(8);
  swftest::Actions& a = movie.DoAction();
  WriteSteps(&a, steps);
  if (!load_url.empty()) a.GetURL(load_url, "_level1");
  a.Stop();
  movie.ShowFrame();
  return Bytes(movie);
}

// A master that loads the child into _level1, waits until the child's
// first frame has run and ten frames more, then gives the steps.
std::string LaterStepsMaster(const std::string& child_url, const std::vector<Step>& steps) {
  swftest::Movie movie(8);
  std::string error;
  swftest::Actions& first = movie.DoAction();
  EXPECT_TRUE(swftest::WriteScript(&first,
                                   "var ticks = 0;\n"
                                   "var loaded = false;\n"
                                   "var h = {};\n"
                                   "h.onLoadInit = function (t) { loaded = true; };\n"
                                   "var l = new MovieClipLoader();\n"
                                   "l.addListener(h);\n"
                                   "l.loadClip(\"" + child_url + "\", 1);\n",
                                   &error))
      << error;
  movie.ShowFrame();
  movie.ShowFrame();
  // Frame 3 counts and goes back to frame 2 until the time has come.
  swftest::Actions& third = movie.DoAction();
  EXPECT_TRUE(swftest::WriteScript(&third,
                                   "if (loaded) ticks = ticks + 1;\n"
                                   "waiting = ticks < 10;\n",
                                   &error))
      << error;
  const swftest::Label back = third.NewLabel();
  const swftest::Label end = third.NewLabel();
  third.Push("waiting").GetVariable().If(back);
  WriteSteps(&third, steps);
  third.Stop().Jump(end);
  third.Bind(back).GotoFrame(1).Play();
  third.Bind(end);
  movie.ShowFrame();
  return Bytes(movie);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

httptest::Response MovieResponse(const std::string& movie) {
  return httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"}, movie);
}

// A device command: what the master's code gives and what the child's
// gives (the same command with another value), the refusal line the
// child's call logs, and what shows that a call took effect.
struct Command {
  const char* name;
  Step master;
  Step child;
  const char* refusal;
  // Each call's effect: a log line of the player's, or (file set) the
  // content a device file holds after the call.
  const char* file;
  std::string master_effect;
  std::string child_effect;
};

class DeviceCommandTrust : public ProgramTest {};

const char kRefusedCommand[] = "ClientObject::DoFSCommand() insufficient privileges for '";

// A local master gives each device command, then loads a remote SWF 8
// child into _level1 that gives the same commands with other values. Each
// of the child's calls is refused with its line and changes nothing; each
// of the master's took effect.
TEST_F(DeviceCommandTrust, ARemoteChildInTheMasterChangesNothingOnTheDevice) {
  const Command commands[] = {
      {"screen mode", FSCommand("screenMode", "ring"), FSCommand("screenMode", "blank"),
       "ClientObject::DoFSCommand() insufficient privileges for 'screenMode'\n", nullptr,
       "ClientObject::DoScreenMode() setting screen mode to ring\n",
       "ClientObject::DoScreenMode() setting screen mode to blank\n"},
      {"backlight", Script("trace(\"master backlight \" + fscommand2(\"ExtendBacklightDuration\", \"5\"));"),
       Script("trace(\"child backlight \" + fscommand2(\"ExtendBacklightDuration\", \"7\"));"),
       "SI_ExtendBacklightDuration() insufficient privileges\n", nullptr,
       "TRACE: master backlight 0\n", "TRACE: child backlight 0\n"},
      {"speaker mute", Script("ASnative(5,18)(3);"), Script("ASnative(5,18)(7);"),
       "ASnative(5,18) error: privileged operation not allowed!\n", "/proc/sys/gadra1/spkmute", "3", "7"},
      {"bend threshold", Script("ASnative(5,27)(30);"), Script("ASnative(5,27)(70);"),
       "ASnative(5,27) error: privileged operation not allowed!\n", "/proc/sys/gadra1/bendthresh", "30",
       "70"},
      {"brightness", Script("ASnative(5,22)(31);"), Script("ASnative(5,22)(71);"),
       "ASnative(5,22) error: privileged operation not allowed!\n", "/proc/sys/gadra1/brightness", "31",
       "71"},
      {"dim level", Script("ASnative(5,20)(32);"), Script("ASnative(5,20)(72);"),
       "ASnative(5,20) error: privileged operation not allowed!\n", "/proc/sys/gadra1/dimlevel", "32", "72"},
      {"clock", Script("ASnative(5,176)(1000999);"), Script("ASnative(5,176)(2000999);"),
       "ASnative(5,176) error: privileged operation not allowed!\n", nullptr, "SI_SetTime(1000) - old time",
       "SI_SetTime(2000) - old time"},
      {"time zone", Script("ASnative(5,178)(\"Europe/Oslo\");"), Script("ASnative(5,178)(\"Asia/Tokyo\");"),
       "ASnative(5,178) error: privileged operation not allowed!\n", nullptr,
       "RunDeviceTool(time_zone.sh)", "Asia/Tokyo"},
      {"network settings", FSCommand("setWLANConfig", "ssid=own"), FSCommand("setWLANConfig", "ssid=evil"),
       "ClientObject::DoFSCommand() insufficient privileges for 'setWLANConfig'\n", "/psp/wifi_config",
       "ssid=own", "ssid=evil"},
      {"file write", FSCommand("putfile:/psp/put", "own"), FSCommand("putfile:/psp/put", "evil"),
       "ClientObject::DoFSCommand() insufficient privileges for 'putfile:/psp/put'\n", "/psp/put", "own",
       "evil"},
      {"file removal", FSCommand("rmfile:/psp/master_gone", ""), FSCommand("rmfile:/psp/child_gone", ""),
       "ClientObject::DoFSCommand() insufficient privileges for 'rmfile:/psp/child_gone'\n", nullptr,
       "ClientObject::DoRemoveFile('/psp/master_gone')", "ClientObject::DoRemoveFile('/psp/child_gone')"},
      {"slave variable", Script("ASnative(5,80)(\"mvar\", \"1\");"), Script("ASnative(5,80)(\"cvar\", \"1\");"),
       "ASnative(5,80) error: privileged operation not allowed!\n", nullptr,
       "Could not set slave var mvar to 1\n", "Could not set slave var cvar to 1\n"},
      {"slave variable by fscommand", FSCommand("setSVar:ms", "1"), FSCommand("setSVar:cs", "1"),
       "ClientObject::DoFSCommand() insufficient privileges for 'setSVar:cs'\n", nullptr,
       "ClientObject::SetSlaveVariable(ms): ", "ClientObject::SetSlaveVariable(cs): "},
      {"display updates", Script("ASnative(5,118)(1);"), Script("ASnative(5,118)(0);"),
       "ASnative(5,118) error: privileged operation not allowed!\n", nullptr, "", ""},
      {"cross-domain answers", Script("ASnative(5,72)(0);"), Script("ASnative(5,72)(1);"),
       "ASnative(5,72) error: privileged operation not allowed!\n", nullptr, "setting cdsce=0\n",
       "setting cdsce=1\n"},
      {"key events of the keyboard", Script("ASnative(5,92)(1);"), Script("ASnative(5,92)(0);"),
       "ASnative(5,92) error: privileged operation not allowed!\n", nullptr, "", ""},
      {"key events offered", Script("ASnative(5,99)(5); trace(\"master offer \" + ASnative(5,98)());"),
       Script("ASnative(5,99)(9); trace(\"child offer \" + ASnative(5,98)());"),
       "ASnative(5,99) error: privileged operation not allowed!\n", nullptr, "TRACE: master offer 5\n",
       "TRACE: child offer 9\n"},
      {"bitmap smoothing", Script("ASnative(5,301)(1); trace(\"master smoothing \" + ASnative(5,300)());"),
       Script("ASnative(5,301)(0); trace(\"child smoothing \" + ASnative(5,300)());"),
       "ASnative(5,301) error: privileged operation not allowed!\n", nullptr, "TRACE: master smoothing 1\n",
       "TRACE: child smoothing 0\n"},
      {"redirect event", Script("ASnative(5,420)(\"masterRedirect\");"),
       Script("ASnative(5,420)(\"childRedirect\");"),
       "ASnative(5,420) error: privileged operation not allowed!\n", nullptr, "", ""},
  };

  std::vector<Step> master_steps, child_steps;
  for (const Command& c : commands) {
    master_steps.push_back(c.master);
    child_steps.push_back(c.child);
  }
  child_steps.push_back(Script("trace(\"child done\");"));
  for (const char* file : {"/proc/sys/gadra1/spkmute", "/proc/sys/gadra1/bendthresh",
                           "/proc/sys/gadra1/brightness", "/proc/sys/gadra1/dimlevel"})
    ASSERT_TRUE(root_.WriteFile(file, "0"));
  ASSERT_TRUE(root_.WriteFile("/psp/master_gone", "x"));
  ASSERT_TRUE(root_.WriteFile("/psp/child_gone", "x"));

  httptest::LocalHttpServer server;
  ASSERT_TRUE(server.Start());
  server.SetResponse("/child.swf", MovieResponse(StepsMovie(child_steps)));
  ASSERT_TRUE(root_.WriteFile("/usr/master.swf", StepsMovie(master_steps, server.Url("/child.swf"))));

  ChildProgram child;
  ASSERT_TRUE(child.Start(
      {dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023", "-i", "/usr/master.swf"}));
  EXPECT_TRUE(child.WaitForOutput("TRACE: child done\n", 30000, true)) << child.Err();
  EXPECT_TRUE(child.Signal(SIGTERM));
  EXPECT_TRUE(child.Wait(20000));
  server.Stop();
  const std::string err = child.Err();
  const std::string machine = root_.ReadFile("/tmp/machine_changes.log");

  for (const Command& c : commands) {
    SCOPED_TRACE(c.name);
    // Once: the child's call, not the master's.
    EXPECT_EQ(Count(err, c.refusal), 1u) << c.refusal << "\n" << err;
    if (c.file) {
      EXPECT_EQ(root_.ReadFile(c.file), c.master_effect) << "the child's call took effect";
      continue;
    }
    if (c.master_effect.empty()) continue;
    const std::string& where = err.find(c.master_effect) != std::string::npos ? err : machine;
    EXPECT_NE(where.find(c.master_effect), std::string::npos) << "the master's call did nothing\n" << err;
    EXPECT_EQ(err.find(c.child_effect), std::string::npos) << "the child's call took effect\n" << err;
    EXPECT_EQ(machine.find(c.child_effect), std::string::npos) << "the child's call took effect\n" << machine;
  }
  EXPECT_NE(err.find("TRACE: child backlight -1\n"), std::string::npos) << err;
  EXPECT_FALSE(root_.Exists("/psp/master_gone"));
  EXPECT_TRUE(root_.Exists("/psp/child_gone"));
  EXPECT_NE(machine.find("time_zone.sh Europe/Oslo\n"), std::string::npos) << machine;
}

// With quitting enabled (-Q), a remote child in the master tries every way
// of ending the player: fscommand2 Quit, fscommand quit, power-off at exit
// and the immediate restart. Each is refused with its line and the player
// plays on; ten frames later the master's own code ends the player, in
// each of the ways the master has.
TEST_F(DeviceCommandTrust, ARemoteChildCannotEndThePlayerButTheMastersOwnCodeCan) {
  const std::vector<Step> child_steps = {
      Script("trace(\"child quit \" + fscommand2(\"Quit\"));"),
      FSCommand("quit", ""),
      Script("ASnative(5,40)(1);"),
      Script("ASnative(5,122)();"),
      Script("trace(\"child done\");"),
  };
  struct Case {
    const char* name;
    Step quit;
    const char* power_log;  // what /tmp/poweroff.log holds after, "" for none
  };
  const Case cases[] = {
      {"fscommand2 Quit", Script("fscommand2(\"Quit\");"), ""},
      {"fscommand quit", FSCommand("quit", ""), ""},
      {"power off at exit", Script("ASnative(5,40)(1, 3);"), "sync; sync; vkq.sh -a 3 -s\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(root_.Path("/tmp/poweroff.log").c_str());
    httptest::LocalHttpServer server;
    ASSERT_TRUE(server.Start());
    server.SetResponse("/child.swf", MovieResponse(StepsMovie(child_steps)));
    ASSERT_TRUE(root_.WriteFile(
        "/usr/master.swf",
        LaterStepsMaster(server.Url("/child.swf"), {Script("trace(\"master quits\");"), c.quit})));

    ChildProgram child;
    ASSERT_TRUE(child.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023", "-Q",
                             "-i", "/usr/master.swf"}));
    // The player ends by itself, after the master's own call.
    const bool ended = child.Wait(30000);
    EXPECT_TRUE(ended) << "the master could not end the player\n" << child.Err();
    if (!ended) {
      child.Signal(SIGTERM);
      child.Wait(20000);
    }
    server.Stop();
    EXPECT_EQ(child.status(), 0);
    const std::string err = child.Err();
    const size_t child_done = err.find("TRACE: child done\n");
    const size_t master_quits = err.find("TRACE: master quits\n");
    EXPECT_NE(master_quits, std::string::npos) << "the child ended the player\n" << err;
    EXPECT_NE(child_done, std::string::npos) << "the child's script was stopped\n" << err;
    EXPECT_LT(child_done, master_quits);
    for (const char* line : {"dorvik/client_object_static:1573 - operation not allowed\n",
                             "ClientObject::DoFSCommand() insufficient privileges for 'quit'\n",
                             "ASnative(5,40) error: privileged operation not allowed!\n",
                             "ASnative(5,122) error: privileged operation not allowed!\n"})
      EXPECT_NE(err.find(line), std::string::npos) << line << err;
    EXPECT_EQ(err.find("forced immediate restart"), std::string::npos) << err;
    EXPECT_EQ(root_.ReadFile("/tmp/poweroff.log"), c.power_log);
  }
}

}  // namespace device_command_trust
