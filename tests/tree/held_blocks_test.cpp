// A block that goes to wait behind a parked run (a call or an event the
// player queued) gets there only through ScriptMachine::HoldBehind, which
// keeps the input of its event with it: no other code under player/ pushes
// or moves a block into a parked run's held queues. The run's own entered
// blocks, which ParkSuspendedRun moves there as it parks the run, are the
// run itself, not held.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/tree/include_scan.h"

namespace {

namespace fs = std::filesystem;

std::string HeldSourceText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // Every definition follows a newline, the first one too.
  std::string out = "\n";
  std::istringstream lines(text.str());
  // Line comments go: a comment that names a held queue holds nothing.
  for (std::string line; std::getline(lines, line);) {
    const size_t comment = line.find("//");
    out += (comment == std::string::npos ? line : line.substr(0, comment)) + "\n";
  }
  return out;
}

// The body of the definition of the member (from its line to the first
// closing brace at the start of a line), or empty.
std::string BodyOf(const std::string& text, const std::string& member) {
  const size_t at = text.find("\n" + std::string("bool ScriptMachine::") + member + "(");
  if (at == std::string::npos) return std::string();
  const size_t end = text.find("\n}\n", at);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// "file: text" for each push or move into a held queue outside the door.
std::vector<std::string> HoldsOutsideTheDoor(const fs::path& top) {
  std::vector<std::string> out;
  static const std::regex hold(R"(held\s*\[[^\]]*\]\s*\.\s*(Push|PushCall|Append)\s*\(|MoveHeadTo\s*\(\s*&[^;]*held\s*\[|TakeForTarget\s*\([^;]*held\s*\[)");
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(top / "player")) {
    if (!e.is_regular_file() || !dv_tree::IsSource(e.path())) continue;
    std::string text = HeldSourceText(e.path());
    // The run's own blocks as it parks.
    const std::string parking = BodyOf(text, "ParkSuspendedRun");
    if (!parking.empty()) text.erase(text.find(parking), parking.size());
    for (std::sregex_iterator it(text.begin(), text.end(), hold), end; it != end; ++it) {
      out.push_back(fs::relative(e.path(), top).string() + ": " + it->str());
    }
  }
  return out;
}

TEST(HeldBlocks, EveryBlockGoesToWaitBehindARunThroughHoldBehind) {
  const fs::path top = dv::SourceDir();
  const std::string machine = HeldSourceText(top / "player/script/script_machine.cpp");
  ASSERT_FALSE(BodyOf(machine, "HoldBehind").empty()) << "the door is where the check looks for it";
  ASSERT_FALSE(BodyOf(machine, "ParkSuspendedRun").empty());
  const std::vector<std::string> found = HoldsOutsideTheDoor(top);
  EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}

// The check finds a hold planted in a private tree.
TEST(HeldBlocks, FindsAPlantedHold) {
  const fs::path top = fs::temp_directory_path() /
                       ("dv_held_blocks_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                        std::to_string(static_cast<long>(getpid())));
  fs::remove_all(top);
  fs::create_directories(top / "player/script");
  std::ofstream(top / "player/script/a.cpp")
      << "bool ScriptMachine::ParkSuspendedRun(ScriptFrame* s) {\n"
         "  f->queue->MoveHeadTo(&parked->held[index]);\n"
         "}\n"
         "void X() {\n"
         "  // parked->held[0].PushCall(this, call, owner);\n"
         "  parked->held[kMainQueue].PushCall(this, call, owner);\n"
         "  queue->MoveHeadTo(&parked->held[index]);\n"
         "}\n";
  const std::vector<std::string> found = HoldsOutsideTheDoor(top);
  fs::remove_all(top);
  EXPECT_EQ(found.size(), 2u) << ::testing::PrintToString(found);
}

}  // namespace
