/*
 * Checks FakeTools end to end: commands go through a real shell by bare name, so PATH lookup,
 * quoting, exit status and captured input are all exercised. In each test the temporary root is
 * declared before the tools, so it outlives them.
 */
#include "tests/support/fake_tools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/temp_device_root.h"

namespace {

// Reads until end of file before pclose collects the exit status. A command that did not exit
// normally gives -1, and when popen fails the status keeps the caller's value.
std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

TEST(FakeTools, RecordsArgumentsAndPrintsOutput) {
  TempDeviceRoot root;
  // Saved before the inner block, whose end runs the destructor, so that the last check compares
  // PATH before and after.
  std::string saved = getenv("PATH") ? getenv("PATH") : "";
  {
    FakeTools tools(root.Path("/fakebin"));
    ASSERT_TRUE(tools.Add("amixer", "Mono: Playback 40 [63%]\n", 0));
    ASSERT_TRUE(tools.Add("killall", "", 3));
    int status = -1;
    EXPECT_EQ(RunCommand("amixer get Master", &status), "Mono: Playback 40 [63%]\n");
    EXPECT_EQ(status, 0);
    // A space, a quote and an empty argument must each come back as exactly one recorded argument.
    EXPECT_EQ(RunCommand("amixer set 'two words' \"it's\" ''", &status), "Mono: Playback 40 [63%]\n");
    EXPECT_EQ(RunCommand("killall -9 zorbeqd", &status), "");
    EXPECT_EQ(status, 3);
    auto calls = tools.Calls("amixer");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"get", "Master"}));
    EXPECT_EQ(calls[1], (std::vector<std::string>{"set", "two words", "it's", ""}));
    EXPECT_EQ(tools.Calls("killall"), (std::vector<std::vector<std::string>>{{"-9", "zorbeqd"}}));
    EXPECT_TRUE(tools.Calls("iwconfig").empty());
    tools.ClearCalls("amixer");
    EXPECT_TRUE(tools.Calls("amixer").empty());
    EXPECT_FALSE(tools.Add("../escape", "x"));
  }
  EXPECT_EQ(std::string(getenv("PATH") ? getenv("PATH") : ""), saved);
}

TEST(FakeTools, KeepsStandardInputWhenAsked) {
  TempDeviceRoot root;
  FakeTools tools(root.Path("/fakebin"));
  ASSERT_TRUE(tools.Add("time_zone.sh", "ok\n", 0, true));
  int status = -1;
  // The text has no line break at its end, and must be kept without one.
  EXPECT_EQ(RunCommand("printf 'Europe/Berlin' | time_zone.sh now", &status), "ok\n");
  EXPECT_EQ(tools.Stdin("time_zone.sh"), "Europe/Berlin");
  EXPECT_EQ(tools.Calls("time_zone.sh"), (std::vector<std::vector<std::string>>{{"now"}}));
}

}  // namespace
