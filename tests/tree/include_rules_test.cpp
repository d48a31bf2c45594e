// The layering of the tree, checked on the sources themselves: nothing under
// player/ includes a header of dorvik/ (engine and port meet only at the host
// interface), and the display code never includes core_player.h (it reaches
// the player through DisplayHost and CharacterDataSource).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tree/include_scan.h"

namespace {

namespace fs = std::filesystem;
using dv_tree::IncludedPath;
using dv_tree::IsSource;
using dv_tree::Under;

struct Rule {
  const char* folder;  // relative to the top of the tree
  // True when the include (resolved against the top and against the
  // including file's folder) breaks the rule.
  bool (*breaks)(const fs::path& top, const fs::path& file, const std::string& include);
};

bool ReachesPort(const fs::path& top, const fs::path& file, const std::string& include) {
  const fs::path port = top / "dorvik";
  return Under(top / include, port) || Under(file.parent_path() / include, port);
}

bool NamesCorePlayer(const fs::path&, const fs::path&, const std::string& include) {
  return fs::path(include).filename() == "core_player.h";
}

const Rule kRules[] = {
    {"player", &ReachesPort},
    {"player/display", &NamesCorePlayer},
};

// "file:line: include" for every include that breaks a rule.
std::vector<std::string> Violations(const fs::path& top) {
  std::vector<std::string> out;
  for (const Rule& rule : kRules) {
    const fs::path folder = top / rule.folder;
    if (!fs::is_directory(folder)) continue;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
      if (!e.is_regular_file() || !IsSource(e.path())) continue;
      std::ifstream in(e.path());
      std::string line;
      for (int n = 1; std::getline(in, line); ++n) {
        std::string include;
        if (IncludedPath(line, &include) && rule.breaks(top, e.path(), include)) {
          out.push_back(fs::relative(e.path(), top).string() + ":" + std::to_string(n) + ": " +
                        include);
        }
      }
    }
  }
  return out;
}

TEST(IncludeRules, TheTreeKeepsItsLayers) {
  const std::vector<std::string> found = Violations(DV_SOURCE_DIR);
  EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
  ASSERT_TRUE(fs::is_directory(fs::path(DV_SOURCE_DIR) / "player/display"))
      << "the check must look at the real tree";
}

// A private tree with one planted file per case: the check finds exactly
// the includes that break a rule.
class IncludeRulesPlanted : public ::testing::Test {
 protected:
  void SetUp() override {
    const int seed = ::testing::UnitTest::GetInstance()->random_seed();
    top_ = fs::temp_directory_path() / ("dv_include_rules_" + std::to_string(seed) + "_" +
                                        std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::remove_all(top_);
    fs::create_directories(top_ / "player/display");
    fs::create_directories(top_ / "player/core");
    fs::create_directories(top_ / "dorvik");
  }
  void TearDown() override { fs::remove_all(top_); }
  void Write(const std::string& path, const std::string& text) {
    std::ofstream(top_ / path) << text;
  }
  fs::path top_;
};

TEST_F(IncludeRulesPlanted, FindsEveryBrokenInclude) {
  struct Case {
    const char* name;
    const char* file;
    const char* text;
    bool broken;
  } cases[] = {
      {"port header by its tree path", "player/core/a.cpp",
       "#include \"dorvik/dorvik_mem.h\"\n", true},
      {"port header in angle brackets", "player/core/b.h",
       "  #  include <dorvik/version.h>\n", true},
      {"port header through ..", "player/display/c.cpp",
       "#include \"../../dorvik/x.h\"\n", true},
      {"core_player.h in display", "player/display/d.cpp",
       "#include \"player/core/core_player.h\"\n", true},
      {"core_player.h through ..", "player/display/e.h",
       "#include \"../core/core_player.h\"\n", true},
      {"core_player.h in core", "player/core/f.cpp",
       "#include \"player/core/core_player.h\"\n", false},
      {"an include in a comment", "player/core/g.cpp",
       "// #include \"dorvik/dorvik_mem.h\"\n", false},
      {"a runtime header", "player/display/h.cpp",
       "#include \"player/runtime/port_services.h\"\n", false},
      {"a folder only named like the port", "player/core/i.cpp",
       "#include \"player/dorvik_like.h\"\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(top_ / "player");
    fs::create_directories(top_ / "player/display");
    fs::create_directories(top_ / "player/core");
    Write(c.file, std::string("#include <cstdint>\n") + c.text);
    const std::vector<std::string> found = Violations(top_);
    if (c.broken) {
      ASSERT_EQ(found.size(), 1u) << ::testing::PrintToString(found);
      EXPECT_EQ(found[0].rfind(std::string(c.file) + ":2: ", 0), 0u) << found[0];
    } else {
      EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
    }
  }
}

}  // namespace
