// Commands and the media and mail tools as streams: what the program gets
// (argv, CERTFILE), when its output reaches the engine, and what happens
// to a program still running when its request goes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "dorvik/process/host_options.h"
#include "dorvik/net/exec_stream_request.h"
#include "tests/dorvik/net/stream_fixture.h"
#include "tests/support/fake_tools.h"
#include "tests/support/run_queue_wait.h"

namespace {

class ExecStreamTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    // A fatal ASSERT in the base SetUp returns only from that function, so without this check the
    // set-up would go on with a root that may not be there.
    if (HasFatalFailure()) return;
    tools_.reset(new FakeTools(root_.root() + "/fake_bin"));
    ASSERT_TRUE(tools_->AddEcho("dorvpop"));
    ASSERT_TRUE(tools_->AddEcho("dorvipod"));
    ASSERT_TRUE(tools_->AddEcho("mp3.x"));
    // No certificate list unless a test configures one.
    HostOptions::SetText(&options_->certListFile, "");
    c_ = MakeInstance(true);
    ASSERT_NE(c_, nullptr);
  }
  void TearDown() override {
    // The tools were set up in a directory below the root, so they go before the base takes down
    // its own state, the reverse of SetUp.
    tools_.reset();
    StreamTest::TearDown();
  }
  // Opens and pumps the stream to its close; its data.
  std::string Run(const TestURL& u, uint16_t id) {
    // A failed step comes back as a marker text instead of an assertion, so the caller's
    // comparison shows which step failed.
    if (Open(c_, u, id) != 1) return "<not opened>";
    if (!PumpUntilClosed(c_, id, 5000)) return "<not closed>";
    return engine_.streams[id].data;
  }
  std::vector<std::string> LastCall(const std::string& tool) {
    auto calls = tools_->Calls(tool);
    // The placeholder keeps back() off an empty list and shows in the failure message that the
    // tool never ran.
    return calls.empty() ? std::vector<std::string>{"<no call>"} : calls.back();
  }

  std::unique_ptr<FakeTools> tools_;
  ClientObject* c_ = nullptr;
};

// The semicolon proves that a shell reads the line, since both echoes run. Their output is 4 + 4
// bytes, hence the length of 8, and it reaches the engine as headers, one write and a close.
TEST_F(ExecStreamTest, ACommandRunsThroughTheShellAndItsOutputIsTheStream) {
  EXPECT_EQ(Run({"exec://", "", 0, "/bin/echo%20one;%20echo%20two"}, 1), "one\ntwo\n");
  const RecordedStream& s = engine_.streams[1];
  EXPECT_EQ(s.order, "HWC");
  EXPECT_EQ(s.Header("Content-Length"), "8");
  EXPECT_EQ(s.success, 1);
  EXPECT_EQ(s.status, 200);
}

// With no output there is nothing to put in a buffer, so the close must not wait for one. Were it
// to wait, the second run, where the engine holds its buffers back, would never close.
TEST_F(ExecStreamTest, ASilentProgramGivesLengthZeroNoWriteAndAClose) {
  EXPECT_EQ(Run({"exec://", "", 0, "/bin/true"}, 2), "");
  const RecordedStream& s = engine_.streams[2];
  EXPECT_EQ(s.order, "HC");
  EXPECT_EQ(s.Header("Content-Length"), "0");
  EXPECT_EQ(s.status, 200);
  // Also when the engine has no buffer to give.
  engine_.hold = true;
  EXPECT_EQ(Run({"exec://", "", 0, "/bin/true"}, 3), "");
  EXPECT_EQ(engine_.streams[3].order, "HC");
}

// The URL is decoded once: %2540s becomes %40s, which pads the letter to 40 characters, 39 spaces
// and the letter. The 80 bytes fill five buffers of 16, and the third holds the last 8 bytes of
// the first printf and the first 8 of the second.
TEST_F(ExecStreamTest, OutputGoesInBufferSizedPiecesOnlyAfterTheProgramEnds) {
  engine_.capacity = 16;
  // 40 bytes, then a pause, then 40 more.
  ASSERT_EQ(Open(c_, {"exec://", "", 0,
                      "/usr/bin/printf%20%2540s%20a;%20sleep%200.4;%20printf%20%2540s%20b"},
                 4),
            1);
  // These 200 ms end well inside the program's pause of 400 ms, so the stream is pumped while the
  // program still runs. The headers carry the full length, which is not known until the output
  // ends.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (std::chrono::steady_clock::now() < until) {
    c_->stream()->Pump();
    usleep(1000);
  }
  RecordedStream& s = engine_.streams[4];
  EXPECT_EQ(s.header_calls, 0);
  EXPECT_TRUE(s.writes.empty());
  ASSERT_TRUE(PumpUntilClosed(c_, 4, 5000));
  EXPECT_EQ(s.data, std::string(39, ' ') + "a" + std::string(39, ' ') + "b");
  EXPECT_EQ(s.Header("Content-Length"), "80");
  EXPECT_EQ(s.writes, (std::vector<uint32_t>{16, 16, 16, 16, 16}));
  EXPECT_FALSE(s.overflow);
}

// The 20 letters need three buffers of 8, filled with 8, 8 and 4 bytes. While the engine offers
// none, pumping writes nothing and loses nothing.
TEST_F(ExecStreamTest, HeldBuffersWaitForLoads) {
  engine_.capacity = 8;
  engine_.hold = true;
  ASSERT_EQ(Open(c_, {"exec://", "", 0, "/usr/bin/printf%20abcdefghijklmnopqrst"}, 5), 1);
  RecordedStream& s = engine_.streams[5];
  ASSERT_TRUE(PumpUntil(c_, [&] { return s.header_calls == 1; }, 5000));
  for (int i = 0; i < 5; ++i) c_->stream()->Pump();
  EXPECT_TRUE(s.writes.empty());
  // Each round offers one buffer and pumps once. The bound of ten makes a stream that never closes
  // fail the checks below instead of hanging the test.
  for (int i = 0; i < 10 && s.closes == 0; ++i) {
    c_->stream()->LoadURLStreamBuffer(c_->handle(), 5, engine_.Offer(5));
    c_->stream()->Pump();
  }
  EXPECT_EQ(s.data, "abcdefghijklmnopqrst");
  EXPECT_EQ(s.writes, (std::vector<uint32_t>{8, 8, 4}));
  EXPECT_EQ(s.closes, 1);
}

TEST_F(ExecStreamTest, AProgramStillRunningIsKilledWhenItsRequestGoes) {
  ASSERT_EQ(Open(c_, {"exec://", "", 0, "/bin/sleep%2030"}, 6), 1);
  auto* r = static_cast<ExecStreamRequest*>(c_->stream()->requests());
  const pid_t pid = r->pid();
  ASSERT_GT(pid, 0);
  c_->stream()->Pump();
  const auto start = std::chrono::steady_clock::now();
  const double waited_before = dv::ThisThreadRunQueueWaitMs();
  c_->stream()->CancelURLStream(c_->handle(), 6);
  c_->stream()->Pump();
  const auto took = std::chrono::steady_clock::now() - start;
  const double waited = dv::ThisThreadRunQueueWaitMs() - waited_before;
  EXPECT_EQ(RequestCount(c_), 0);
  // Not the 30 s of the program; a busy machine adds the wait for a processor.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 2000 + waited);
  // Reaped: the pid is gone.
  EXPECT_EQ(kill(pid, 0), -1);
  // The engine has no entry for the stream, so a cancelled request that had produced nothing sends
  // it neither headers nor a close.
  EXPECT_EQ(engine_.streams.count(6), 0u);
}

// A stream the engine refuses at its headers (the ok word 0, no buffer)
// ends at once: its output is dropped, its program reaped, nothing more
// reaches the engine, and the pump deletes it. A command and a tool.
TEST_F(ExecStreamTest, AStreamTheEngineRefusesEndsAndItsProgramIsReaped) {
  engine_.refuse = true;
  // The command pads its output to 900 bytes, so there is data in hand to drop when the engine
  // refuses the headers.
  struct Case {
    const char* name;
    TestURL url;
    uint16_t id;
  } cases[] = {
      {"a command", {"exec://", "", 0, "/usr/bin/printf%20%25900s%20x"}, 70},
      {"a tool", {"mp3://", "", 0, "/music/a.mp3"}, 71},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(Open(c_, k.url, k.id), 1);
    const pid_t pid = static_cast<ExecStreamRequest*>(c_->stream()->requests())->pid();
    ASSERT_GT(pid, 0);
    RecordedStream& s = engine_.streams[k.id];
    ASSERT_TRUE(PumpUntil(c_, [&] { return s.header_calls == 1; }, 5000));
    c_->stream()->Pump();
    EXPECT_EQ(RequestCount(c_), 0);
    EXPECT_EQ(s.order, "H");
    // Reaped: no child of that pid is left to wait for.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    // Signal 0 only asks whether the process exists. A child that was killed but not waited for
    // would still be found, so -1 means more than that it ended.
    EXPECT_EQ(kill(pid, 0), -1);
  }
}

// The path is split at slashes, and user and password also at a bar, with empty pieces skipped:
// //U//P/A//B/ gives U, P, A and B. Without a host the first piece is the server. Splitting comes
// before decoding, so p%7Cq stays one password, p|q. Ports 0 and 65535 add nothing to the server,
// while 110 gives H:110. Quotes and semicolons arrive unchanged.
TEST_F(ExecStreamTest, Pop3RunsTheMailToolWithServerUserPasswordAndOptions) {
  struct Case {
    const char* name;
    TestURL url;
    std::vector<std::string> want;
  } cases[] = {
      {"host", {"pop3://", "H", 0, "/U|P/A/B"}, {"H", "U", "P", "--A", "--B"}},
      {"port 110", {"pop3://", "H", 110, "/U|P/A/B"}, {"H:110", "U", "P", "--A", "--B"}},
      {"port 65535", {"pop3://", "H", 65535, "/U/P"}, {"H", "U", "P"}},
      {"slashes and bars", {"pop3://", "H", 0, "//U//P/A//B/"}, {"H", "U", "P", "--A", "--B"}},
      {"no host", {"pop3://", "", 0, "srv/U|P/X"}, {"srv", "U", "P", "--X"}},
      {"decoded", {"pop3://", "H", 0, "/u%40x|p%7Cq/a%20b/c%22d/e;f/'g'"},
       {"H", "u@x", "p|q", "--a b", "--c\"d", "--e;f", "--'g'"}},
  };
  uint16_t id = 10;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Earlier calls are cleared so that LastCall cannot return those of the case before.
    tools_->ClearCalls("dorvpop");
    const std::string out = Run(k.url, id++);
    EXPECT_EQ(LastCall("dorvpop"), k.want);
    std::string echoed;
    for (const auto& a : k.want) echoed += "arg:" + a + "\n";
    EXPECT_EQ(out, echoed + "CERTFILE unset\n");
  }
}

// The check has to see the decoded text, or %2Dx would pass and reach the tool as -x. An option
// name with a dash of its own is refused too, although it would get a -- in front.
TEST_F(ExecStreamTest, NoTextFromTheURLReachesTheMailToolAsAnOptionOfItsOwn) {
  struct Case {
    const char* name;
    TestURL url;
  } cases[] = {
      {"server", {"pop3://", "-x", 0, "/U|P"}},
      {"server decoded", {"pop3://", "%2Dx", 0, "/U|P"}},
      {"server without host", {"pop3://", "", 0, "--config=x/U|P"}},
      {"user", {"pop3://", "H", 0, "/--help|P"}},
      {"user decoded", {"pop3://", "H", 0, "/%2D%2Dhelp|P"}},
      {"password", {"pop3://", "H", 0, "/U|-P"}},
      {"option name", {"pop3://", "H", 0, "/U|P/A/-B"}},
      {"option name decoded", {"pop3://", "H", 0, "/U|P/%2DB"}},
  };
  uint16_t id = 30;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Log();
    EXPECT_EQ(Open(c_, k.url, id++), 0);
    const std::string log = Log();
    EXPECT_NE(log.find("iPodStreamRequest::Open() refused - an argument for dorvpop begins with '-'\n"),
              std::string::npos);
    EXPECT_EQ(RequestCount(c_), 0);
  }
  // The refusal comes before any program is started, not after a start that is then undone.
  EXPECT_TRUE(tools_->Calls("dorvpop").empty());
  // A dash inside a text is no option.
  EXPECT_EQ(Run({"pop3://", "mail-1", 0, "/u-1|p-1/a-b"}, 40), "arg:mail-1\narg:u-1\narg:p-1\narg:--a-b\nCERTFILE unset\n");
}

TEST_F(ExecStreamTest, ToolSchemesNeedTheCommandPrivilegeAsCommandsDo) {
  constexpr uint32_t kFileBit = 16;
  constexpr uint32_t kCommandBit = 64;
  // This instance has the file bit alone, which must not be enough for a tool or a command, nor
  // for a path that names a policy file.
  ClientObject* slave = MakeInstance(false, kFileBit);
  ASSERT_NE(slave, nullptr);
  const TestURL urls[] = {
      {"ipod://", "lib", 0, "/songs/a"},
      {"mp3://", "", 0, "/x.mp3"},
      {"pop3://", "H", 0, "/U|P"},
      {"pop3://", "H", 0, "/crossdomain.xml"},
      {"exec://", "", 0, "/bin/true"},
  };
  uint16_t id = 50;
  for (const TestURL& u : urls) {
    SCOPED_TRACE(u.protocol + u.path);
    Log();
    EXPECT_EQ(Open(slave, u, id++), 0);
    EXPECT_NE(Log().find("StreamObject::OpenURLStream(): privilege violation for " + u.protocol), std::string::npos);
    EXPECT_EQ(RequestCount(slave), 0);
  }
  for (const char* tool : {"dorvipod", "mp3.x", "dorvpop"}) EXPECT_TRUE(tools_->Calls(tool).empty()) << tool;

  // The same instance now opens the same URLs, so the privilege bits alone make the difference.
  // The ids run on from the first loop, 55 to 59, so each stream has its own record.
  slave->setPrivileges(kCommandBit);
  for (const TestURL& u : urls) {
    SCOPED_TRACE(u.protocol + u.path);
    ASSERT_EQ(Open(slave, u, id), 1);
    ASSERT_TRUE(PumpUntilClosed(slave, id, 5000));
    EXPECT_EQ(engine_.streams[id].success, 1);
    ++id;
  }
  EXPECT_EQ(LastCall("dorvipod"), (std::vector<std::string>{"ipod://lib//songs/a"}));
  EXPECT_EQ(LastCall("mp3.x"), (std::vector<std::string>{"mp3:///x.mp3"}));
  // The URL for /crossdomain.xml was opened after the one for /U|P and succeeded, yet the last
  // recorded call is still that of /U|P: the mail tool is not run for the policy file.
  EXPECT_EQ(LastCall("dorvpop"), (std::vector<std::string>{"H", "U", "P"}));
}

// One byte decides: output of exactly the cap is delivered, one more fails the stream. The endless
// command shows that the count itself ends the stream, since waiting for that program to finish
// would never return.
TEST_F(ExecStreamTest, OutputPastTheCapEndsTheCommandAndFailsTheStream) {
  // Exactly the cap passes whole.
  const std::string cap = std::to_string(ExecStreamRequest::kMaxOutput);
  // The output is all zero bytes, so the size also shows that the data is counted by length and
  // not cut at a terminator.
  EXPECT_EQ(Run({"exec://", "", 0, "/usr/bin/head%20-c%20" + cap + "%20/dev/zero"}, 1).size(),
            ExecStreamRequest::kMaxOutput);
  EXPECT_EQ(engine_.streams[1].Header("Content-Length"), cap);
  EXPECT_EQ(engine_.streams[1].success, 1);

  struct Case {
    const char* name;
    std::string command;
  } cases[] = {
      {"one byte more", "/usr/bin/head%20-c%20" + std::to_string(ExecStreamRequest::kMaxOutput + 1) + "%20/dev/zero"},
      {"endless", "/usr/bin/yes"},
  };
  uint16_t id = 2;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Log();
    ASSERT_EQ(Open(c_, {"exec://", "", 0, k.command}, id), 1);
    const pid_t pid = static_cast<ExecStreamRequest*>(c_->stream()->requests())->pid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(PumpUntilClosed(c_, id, 10000));
    const RecordedStream& s = engine_.streams[id];
    EXPECT_EQ(s.success, 0);
    // Headers wait for the end of the output, so the engine has seen none when the cap is passed;
    // it learns of the failure from the close alone.
    EXPECT_EQ(s.header_calls, 0);
    EXPECT_TRUE(s.data.empty());
    EXPECT_NE(Log().find("ExecStreamRequest::Step(" + std::to_string(id) + ") - output of exec:// exceeds " + cap +
                         " bytes, dropping it\n"),
              std::string::npos);
    // The request goes at the next pump, and its program with it.
    c_->stream()->Pump();
    EXPECT_EQ(RequestCount(c_), 0);
    EXPECT_EQ(kill(pid, 0), -1);
    ++id;
  }
}

// The limit counts options only. Server, user and password come on top, so the tool gets 35
// arguments, the first 32 options in their order, and the open still succeeds.
TEST_F(ExecStreamTest, FortyOptionsPassThirtyTwoWithAWarning) {
  std::string path = "/U|P";
  for (int i = 0; i < 40; ++i) path += "/o" + std::to_string(i);
  Log();
  Run({"pop3://", "H", 0, path}, 1);
  const auto args = LastCall("dorvpop");
  ASSERT_EQ(args.size(), 3u + 32u);
  EXPECT_EQ(args[3], "--o0");
  EXPECT_EQ(args.back(), "--o31");
  EXPECT_NE(Log().find("iPodStreamRequest::iPodStreamRequest() - discarding excessive options (max=32)\n"),
            std::string::npos);
}

// The path has a space and must arrive whole. The second run shows that the setting is read for
// each request and that the first run's CERTFILE does not linger for later programs.
TEST_F(ExecStreamTest, CertfileIsSetWhenACertificateListIsConfigured) {
  HostOptions::SetText(&options_->certListFile, "/etc/certs/ca list.pem");
  EXPECT_EQ(Run({"pop3://", "H", 0, "/U|P"}, 1), "arg:H\narg:U\narg:P\nCERTFILE=/etc/certs/ca list.pem\n");
  HostOptions::SetText(&options_->certListFile, "");
  EXPECT_EQ(Run({"pop3://", "H", 0, "/U|P"}, 2), "arg:H\narg:U\narg:P\nCERTFILE unset\n");
}

TEST_F(ExecStreamTest, NoLogLineShowsTheUserOrPassword) {
  HTTPObject::SetGlobalOptions(9 | HTTPObject::kOptVerboseProgressLog);
  options_->netOpenDebug = 2;
  Log();
  Run({"pop3://", "mail.example", 995, "/someone%40x|hunter2/unseen"}, 1);
  // Without a host the user and password follow the server inside the path, a different split that
  // has to be masked as well.
  Run({"pop3://", "", 0, "srv/another|letmein"}, 2);
  const std::string log = Log();
  // Finding these lines proves that the detailed logging was on; with an empty log the search for
  // the secrets below would pass without testing anything.
  EXPECT_NE(log.find("iPodStreamRequest() splitting up server=mail.example port=995 doc=/***|***/unseen\n"),
            std::string::npos);
  EXPECT_NE(log.find("iPodStreamRequest::Open(dorvpop) pipe file handle "), std::string::npos);
  for (const char* secret : {"someone", "hunter2", "another", "letmein"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

// A user alone, an empty path and a bar with nothing behind it all count as missing. The id can be
// used again each time because a failed open leaves no request behind.
TEST_F(ExecStreamTest, WithoutUserOrPasswordTheOpenFails) {
  for (const char* path : {"/U", "/", "/U|"}) {
    SCOPED_TRACE(path);
    Log();
    EXPECT_EQ(Open(c_, {"pop3://", "H", 0, path}, 1), 0);
    const std::string log = Log();
    EXPECT_NE(log.find("ipodStreamRequest::iPodStreamRequest() missing username/password for pop3://\n"),
              std::string::npos);
    EXPECT_NE(log.find("StreamObject::OpenURLStream(): failed to open stream\n"), std::string::npos);
    EXPECT_EQ(RequestCount(c_), 0);
  }
  EXPECT_TRUE(tools_->Calls("dorvpop").empty());
}

TEST_F(ExecStreamTest, MediaToolsGetTheWholeURLAsTheirOneArgument) {
  EXPECT_EQ(Run({"ipod://", "lib", 0, "/songs/a%20b"}, 1), "arg:ipod://lib//songs/a b\nCERTFILE unset\n");
  EXPECT_EQ(LastCall("dorvipod"), (std::vector<std::string>{"ipod://lib//songs/a b"}));
  Run({"mp3://", "", 0, "/x.mp3"}, 2);
  EXPECT_EQ(LastCall("mp3.x"), (std::vector<std::string>{"mp3:///x.mp3"}));
}

TEST_F(ExecStreamTest, AMissingToolFailsTheOpen) {
  ASSERT_EQ(unlink((tools_->dir() + "/mp3.x").c_str()), 0);
  // The value is copied because setenv may invalidate the text getenv returned. PATH is then
  // narrowed to the tools' directory, so that no mp3.x elsewhere on the machine is found.
  const std::string saved = getenv("PATH");
  setenv("PATH", tools_->dir().c_str(), 1);
  Log();
  EXPECT_EQ(Open(c_, {"mp3://", "", 0, "/x.mp3"}, 1), 0);
  // PATH is restored before the remaining checks. The EXPECT above does not leave the test when it
  // fails, so this line is still reached.
  setenv("PATH", saved.c_str(), 1);
  // Error 2 is ENOENT. The failed start is reported by the open itself, not by a stream that opens
  // and fails later.
  EXPECT_NE(Log().find("iPodStreamRequest::Open() can't open pipe to 'mp3.x mp3:///x.mp3' (errno=2)\n"),
            std::string::npos);
  EXPECT_EQ(RequestCount(c_), 0);
}

}  // namespace
