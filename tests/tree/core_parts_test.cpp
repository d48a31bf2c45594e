// The core is made of parts, one sub-folder of player/core each, around the
// player itself (the files at the top of player/core: CorePlayer, its frame
// step and what every part uses of it). A part includes the hub, the layers
// below the core and the parts its row names; nothing else of the core. The
// rows (core_parts.h, shown in ARCHITECTURE.md) are the include graph as it
// stands, so a new edge between parts fails here until its row names it:
// - the natives and input are leaves: no other part includes them (only the
//   hub, which registers the native tables and routes the input);
// - sound includes only the movies;
// - the movies include no natives, input or bitmaps; only the natives and
//   net include the bitmaps.
// Every sub-folder of player/core must be a part with a row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/tree/core_parts.h"
#include "tests/tree/include_scan.h"

namespace {

namespace fs = std::filesystem;
using dv_tree::IncludedPath;
using dv_tree::IsSource;

using Part = dv_tree::CorePart;
const std::vector<Part>& kParts = dv_tree::kCoreParts;

const fs::path kCore = "player/core";

const Part* FindPart(const std::string& name) {
  for (const Part& p : kParts) {
    if (name == p.name) return &p;
  }
  return nullptr;
}

// The part holding a tree-relative path: the sub-folder of player/core it
// lies in, "" for the hub's files and for anything outside the core.
std::string PartOf(const fs::path& rel) {
  const fs::path p = rel.lexically_normal();
  auto it = p.begin();
  for (const fs::path& c : kCore) {
    if (it == p.end() || *it != c) return std::string();
    ++it;
  }
  if (it == p.end()) return std::string();
  const std::string first = it->string();
  return ++it == p.end() ? std::string() : first;
}

// Includes name files from the top of the tree; a name that is not found
// there is taken relative to the including file.
fs::path ResolvePartInclude(const fs::path& top, const fs::path& rel, const std::string& include) {
  const fs::path from_top = fs::path(include).lexically_normal();
  const std::string first = from_top.empty() ? std::string() : from_top.begin()->string();
  if (first == "player" || first == "dorvik" || fs::exists(top / from_top)) return from_top;
  return (rel.parent_path() / include).lexically_normal();
}

// "file:line: include (part -> part)" for every include between parts that
// the rows do not allow, and "folder/: not a part" for a sub-folder without
// a row.
std::vector<std::string> PartViolations(const fs::path& top) {
  std::vector<std::string> out;
  const fs::path core = top / kCore;
  if (!fs::is_directory(core)) return out;
  std::set<std::string> folders;
  for (const fs::directory_entry& e : fs::directory_iterator(core)) {
    if (e.is_directory()) folders.insert(e.path().filename().string());
  }
  for (const std::string& f : folders) {
    if (FindPart(f) == nullptr) out.push_back((kCore / f).string() + "/: not a part of the core");
  }
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(core)) {
    if (!e.is_regular_file() || !IsSource(e.path())) continue;
    const fs::path rel = fs::relative(e.path(), top);
    const Part* from = FindPart(PartOf(rel));
    if (from == nullptr) continue;  // the hub, or a folder reported above
    std::ifstream in(e.path());
    std::string line;
    std::string include;
    for (int n = 1; std::getline(in, line); ++n) {
      if (!IncludedPath(line, &include)) continue;
      const std::string to = PartOf(ResolvePartInclude(top, rel, include));
      if (to.empty() || to == from->name) continue;
      const std::vector<const char*>& may = from->may_include;
      if (std::find(may.begin(), may.end(), to) != may.end()) continue;
      out.push_back(rel.string() + ":" + std::to_string(n) + ": " + include + " (" + from->name +
                    " -> " + to + ")");
    }
  }
  return out;
}

TEST(CoreParts, EachPartIncludesOnlyThePartsItsRowNames) {
  const fs::path top = dv::SourceDir();
  ASSERT_TRUE(fs::is_directory(top / kCore / "movies")) << "the check must look at the real tree";
  const std::vector<std::string> found = PartViolations(top);
  EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}

// The leaves stay leaves: a row that lets a part include the natives or the
// input undoes what the folders are for.
TEST(CoreParts, NoPartMayIncludeTheNativesOrTheInput) {
  for (const Part& p : kParts) {
    for (const char* other : p.may_include) {
      EXPECT_NE(std::string(other), "natives") << p.name;
      EXPECT_NE(std::string(other), "input") << p.name;
      EXPECT_NE(std::string(other), p.name);
      EXPECT_NE(FindPart(other), nullptr) << p.name << " -> " << other;
    }
  }
  for (const char* other : FindPart("movies")->may_include) {
    EXPECT_NE(std::string(other), "bitmaps");
  }
  EXPECT_EQ(FindPart("sound")->may_include, std::vector<const char*>{"movies"});
}

// A private tree with one planted include per case.
class CorePartsPlanted : public ::testing::Test {
 protected:
  void SetUp() override {
    const int seed = ::testing::UnitTest::GetInstance()->random_seed();
    top_ = fs::temp_directory_path() / ("dv_core_parts_" + std::to_string(seed) + "_" +
                                        std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::remove_all(top_);
  }
  void TearDown() override { fs::remove_all(top_); }
  // A tree with every part's folder and one file holding `text`.
  std::vector<std::string> Plant(const std::string& file, const std::string& text) {
    fs::remove_all(top_);
    for (const Part& p : kParts) fs::create_directories(top_ / kCore / p.name);
    fs::create_directories((top_ / file).parent_path());
    std::ofstream(top_ / file) << "#include <cstdint>\n" << text;
    return PartViolations(top_);
  }
  fs::path top_;
};

// Every ordered pair of parts: the include fails exactly when the row of
// the including part leaves the other out.
TEST_F(CorePartsPlanted, EveryPairOfPartsFollowsTheRows) {
  int failing = 0;
  for (const Part& from : kParts) {
    for (const Part& to : kParts) {
      if (&from == &to) continue;
      const std::string file = std::string("player/core/") + from.name + "/a.cpp";
      const std::string include = std::string("player/core/") + to.name + "/b.h";
      SCOPED_TRACE(file + " -> " + include);
      const std::vector<std::string> found = Plant(file, "#include \"" + include + "\"\n");
      const bool allowed = std::find_if(from.may_include.begin(), from.may_include.end(),
                                        [&](const char* p) { return std::string(p) == to.name; }) !=
                           from.may_include.end();
      if (allowed) {
        EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
      } else {
        ++failing;
        ASSERT_EQ(found.size(), 1u) << ::testing::PrintToString(found);
        EXPECT_EQ(found[0], file + ":2: " + include + " (" + from.name + " -> " + to.name + ")");
      }
    }
  }
  // 42 pairs, 17 of them allowed.
  EXPECT_EQ(failing, 25);
}

TEST_F(CorePartsPlanted, FindsTheIncludeWhateverItsForm) {
  struct Case {
    const char* name;
    const char* file;
    const char* text;
    bool broken;
  } cases[] = {
      {"the movies into the natives", "player/core/movies/a.cpp",
       "#include \"player/core/natives/string_natives.h\"\n", true},
      {"through ..", "player/core/sound/b.cpp", "#include \"../net/load_request.h\"\n", true},
      {"in angle brackets, from a header", "player/core/clips/c.h",
       "  #  include <player/core/input/input_router.h>\n", true},
      {"from a folder inside a part", "player/core/bitmaps/deep/d.cpp",
       "#include \"player/core/natives/native_args.h\"\n", true},
      {"a part to the hub", "player/core/input/e.cpp", "#include \"player/core/core_player.h\"\n",
       false},
      {"a part to itself through ..", "player/core/net/f.cpp", "#include \"../net/url_request.h\"\n",
       false},
      {"a part to a lower layer", "player/core/natives/g.cpp",
       "#include \"player/script/as_value.h\"\n", false},
      {"the hub to a leaf", "player/core/h.cpp", "#include \"player/core/natives/native_binding.h\"\n",
       false},
      {"the host to a leaf", "player/host/i.cpp", "#include \"player/core/input/input_router.h\"\n",
       false},
      {"an include in a comment", "player/core/sound/j.cpp",
       "// #include \"player/core/natives/string_natives.h\"\n", false},
      {"a sub-folder that is no part", "player/core/widgets/k.cpp", "int k;\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> found = Plant(c.file, c.text);
    if (c.broken) {
      ASSERT_EQ(found.size(), 1u) << ::testing::PrintToString(found);
      const std::string file = c.file;
      const bool names_it = found[0].rfind(file + ":2: ", 0) == 0 ||
                            found[0] == fs::path(file).parent_path().string() + "/: not a part of the core";
      EXPECT_TRUE(names_it) << found[0];
    } else {
      EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
    }
  }
}

}  // namespace
