// A block that goes to wait behind a parked run (a call or an event the
// player queued) gets there only through HeldQueues::HoldBehind, which
// keeps the input of its event. The language keeps it: a parked run's held
// queues are private to HeldQueues, which hands none of them out (readers
// get its blocks as const), so the member, a reference to one of them, a
// move into one or a swap of them fails to compile. The run's own entered
// blocks, which ParkSuspendedRun moves there as it parks the run, are the
// run itself, not held (ParkRunFrame). What the compiler cannot see is that
// the class stays so (no friend, and no public way to one of its queues),
// and that only the parking takes a run's frames there and back: a frame
// that runs a held queue could push into it.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/tree/code_text.h"
#include "tests/tree/include_scan.h"
#include "tests/tree/scratch_compile.h"

// Named: the sources of a test batch share one anonymous namespace.
namespace heldblocks {

namespace fs = std::filesystem;

TEST(HeldBlocks, EachWayIntoAHeldQueueButTheDoorFailsToCompile) {
  const std::string headers = "#include <utility>\n#include \"player/script/action_queue.h\"\n";
  const std::string control =
      "bool Read(const ParkedRun* r, const ActionBlock* b) { return r->held.HeldAlready(2, b) || r->held.head(0); }\n"
      "bool Hold(ScriptMachine* m, ParkedRun* r, PlayerCall* c, SecurityContext* o) {\n"
      "  return r->held.HoldBehind(m, 2, nullptr, c, o);\n"
      "}\n";
  dv_tree::ExpectEachPlantRefused(
      headers, control,
      {
          {"member_pushed",
           "void P(ScriptPlayer* p, ParkedRun* r, PlayerCall* c, SecurityContext* o) { r->held.queues_[2].PushCall(p, c, o); }", "private member"},
          {"indexed_as_before",
           "void P(ScriptPlayer* p, ParkedRun* r, PlayerCall* c, SecurityContext* o) { r->held[2].PushCall(p, c, o); }", "subscript"},
          {"reference_kept",
           "void P(ScriptPlayer* p, ParkedRun* r, PlayerCall* c, SecurityContext* o) {\n"
           "  HeldQueues& held = r->held;\n"
           "  ActionQueue& main = held.queues_[2];\n"
           "  main.PushCall(p, c, o);\n"
           "}", "private member"},
          {"head_moved_in", "void P(ActionQueue* from, ParkedRun* r) { from->MoveHeadTo(&r->held.queues_[2]); }", "private member"},
          {"block_linked_at_head",
           "void P(ParkedRun* r, ActionBlock* fresh) { ActionBlock* head = r->held.head(2); fresh->next = head; }", "const ActionBlock"},
          {"swapped", "void P(ParkedRun* r, ParkedRun* other) { std::swap(r->held, other->held); }", "swap"},
      });
}

TEST(HeldBlocks, TheHeldQueuesHaveNoFriendAndHandNoQueueOut) {
  const std::string header =
      dv_tree::CodeOnly(dv_tree::ReadText(fs::path(dv::SourceDir()) / "player/script/action_queue.h"));
  const size_t at = header.find("class HeldQueues {");
  ASSERT_NE(at, std::string::npos);
  const std::string held = header.substr(at, header.find("\n};", at) - at);
  EXPECT_EQ(held.find("friend"), std::string::npos);
  const size_t hidden = held.find(" private:");
  ASSERT_NE(hidden, std::string::npos);
  const std::string open = held.substr(0, hidden);
  // No public member gives a queue or a block that may be changed.
  const std::regex gives(R"(^\s*(static\s+|inline\s+)*(ActionQueue|ActionBlock|auto)\s*[*&]*\s*\w+\s*\()");
  std::istringstream lines(open);
  for (std::string line; std::getline(lines, line);) EXPECT_FALSE(std::regex_search(line, gives)) << line;
  EXPECT_NE(held.substr(hidden).find("ActionQueue queues_[kCount];"), std::string::npos);
  // The parked run keeps its queues only there.
  const size_t run = header.find("struct ParkedRun {");
  ASSERT_NE(run, std::string::npos);
  const std::string parked = header.substr(run, header.find("\n};", run) - run);
  EXPECT_NE(parked.find("HeldQueues held;"), std::string::npos);
  EXPECT_EQ(parked.find("ActionQueue"), std::string::npos);
}

TEST(HeldBlocks, OnlyTheParkingMovesARunsFramesToItsHeldQueuesAndBack) {
  const fs::path top = dv::SourceDir();
  const std::regex moves(R"(\b(ParkRunFrame|UnparkRunFrames)\s*\()");
  std::vector<std::string> found;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(top / "player")) {
    if (!e.is_regular_file() || !dv_tree::IsSource(e.path())) continue;
    const std::string rel = fs::relative(e.path(), top).generic_string();
    if (rel == "player/script/action_queue.h" || rel == "player/script/action_queue.cpp") continue;
    const std::string code = dv_tree::CodeOnly(dv_tree::ReadText(e.path()));
    for (std::sregex_iterator it(code.begin(), code.end(), moves), end; it != end; ++it)
      found.push_back(rel + ": " + (*it)[1].str());
  }
  EXPECT_EQ(found, (std::vector<std::string>{"player/script/script_machine.cpp: ParkRunFrame",
                                             "player/script/script_machine.cpp: UnparkRunFrames"}));
  // And there, ParkRunFrame as the run parks and UnparkRunFrames as it goes on.
  const std::string machine = dv_tree::CodeOnly(dv_tree::ReadText(top / "player/script/script_machine.cpp"));
  const auto body = [&machine](const std::string& head) {
    const size_t at = machine.find(head);
    return at == std::string::npos ? std::string() : machine.substr(at, machine.find("\n}\n", at) - at);
  };
  EXPECT_NE(body("bool ScriptMachine::ParkSuspendedRun(").find("held.ParkRunFrame("), std::string::npos);
  EXPECT_NE(body("bool ScriptMachine::UnparkRun(").find("held.UnparkRunFrames("), std::string::npos);
}

}  // namespace heldblocks
