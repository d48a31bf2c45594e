// CorePlayer lives in one folder: every member of the class is defined under
// player/core. Work that belongs to another folder is done by a class of that
// folder, which the core's member calls; a definition elsewhere ties the
// folders into one.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/tree/include_scan.h"

namespace {

namespace fs = std::filesystem;
using dv_tree::IsSource;
using dv_tree::Under;

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A line that defines a member outside the class body: it starts at the left
// margin (not a comment or directive) and names CorePlayer::member( after a
// return type or at its start. Uses inside function bodies are indented, and
// uses in an expression follow '(' or an operator.
bool DefinesMember(const std::string& line) {
  if (line.empty() || std::isspace(static_cast<unsigned char>(line[0])) || line[0] == '/' ||
      line[0] == '#' || line[0] == '*') {
    return false;
  }
  const std::string qualifier = "CorePlayer::";
  for (size_t at = line.find(qualifier); at != std::string::npos;
       at = line.find(qualifier, at + 1)) {
    if (at > 0) {
      const char before = line[at - 1];
      if (before != ' ' && before != '*' && before != '&') continue;
    }
    size_t i = at + qualifier.size();
    if (i < line.size() && line[i] == '~') ++i;
    const size_t name = i;
    while (i < line.size() && IsNameChar(line[i])) ++i;
    if (i == name) continue;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i < line.size() && line[i] == '(') return true;
  }
  return false;
}

// "file:line" of every CorePlayer member defined outside player/core.
std::vector<std::string> DefinitionsOutsideCore(const fs::path& top) {
  std::vector<std::string> out;
  for (const char* root : {"player", "dorvik"}) {
    if (!fs::is_directory(top / root)) continue;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(top / root)) {
      if (!e.is_regular_file() || !IsSource(e.path())) continue;
      const fs::path rel = fs::relative(e.path(), top);
      if (Under(rel, "player/core")) continue;
      std::ifstream in(e.path());
      std::string line;
      for (int n = 1; std::getline(in, line); ++n) {
        if (DefinesMember(line)) out.push_back(rel.string() + ":" + std::to_string(n));
      }
    }
  }
  return out;
}

TEST(CorePlayerHome, EveryMemberIsDefinedUnderCore) {
  const fs::path top = dv::SourceDir();
  ASSERT_TRUE(fs::is_directory(top / "player/core")) << "the check must look at the real tree";
  EXPECT_EQ(DefinitionsOutsideCore(top), std::vector<std::string>());
}

TEST(CorePlayerHome, TellsDefinitionsFromUses) {
  struct Case {
    const char* line;
    bool defines;
  } cases[] = {
      {"void CorePlayer::StepPolicyFiles() { policyFiles_.Pump(); }", true},
      {"LocalConnectionManager* CorePlayer::EnsureLocalConnection() {", true},
      {"bool CorePlayer::TakeCapturedText(void* field, const EI_Text* text) {", true},
      {"CorePlayer::CorePlayer(EngineContext* context)", true},
      {"CorePlayer::~CorePlayer() {", true},
      {"char* CorePlayer::ConvertCodePageToUTF8 (Allocator* allocator, const char* text) {", true},
      {"const uint32_t* CorePlayer::Table() const {", true},
      {"    const uint32_t start = CorePlayer::Now();", false},
      {"  uint32_t now = CorePlayer::Now();", false},
      {"static_assert(CorePlayer::kClockMask != 0, \"mask\");", false},
      {"constexpr uint32_t kNeeded = CorePlayer::kCreateExtendedClient | 1;", false},
      {"// void CorePlayer::StepPolicyFiles() {}", false},
      {"void MyCorePlayer::Step() {", false},
      {"#define STEP CorePlayer::Step()", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DefinesMember(c.line), c.defines) << c.line;
  }
}

// A private tree with one definition planted outside the core: it is found
// by file and line, and the core's own definitions are not.
TEST(CorePlayerHome, FindsAPlantedDefinition) {
  const int seed = ::testing::UnitTest::GetInstance()->random_seed();
  const fs::path top = fs::temp_directory_path() /
                       ("dv_core_player_home_" + std::to_string(seed) + "_" +
                        std::to_string(reinterpret_cast<uintptr_t>(&seed)));
  fs::remove_all(top);
  fs::create_directories(top / "player/core");
  fs::create_directories(top / "player/data");
  std::ofstream(top / "player/core/core_player.cpp") << "void CorePlayer::Step() {}\n";
  std::ofstream(top / "player/data/policy.cpp")
      << "#include \"player/core/core_player.h\"\n\nvoid CorePlayer::StepPolicyFiles() {}\n";
  const std::vector<std::string> found = DefinitionsOutsideCore(top);
  fs::remove_all(top);
  EXPECT_EQ(found, std::vector<std::string>{"player/data/policy.cpp:3"});
}

}  // namespace
