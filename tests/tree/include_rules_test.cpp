// The layering of the tree, checked on the sources themselves: nothing under
// player/ includes a header of dorvik/ (engine and port meet only at the host
// interface); nothing under dorvik/ includes an engine header but the public
// headers of player/host, with the one exception of the device natives
// dispatcher and its interface (include_scan.h names both); and the display
// code never includes core_player.h (it reaches the player through
// DisplayHost, DisplayTimelines and CharacterDataSource).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/build_paths.h"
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

// The include as a tree-relative path: from the top when it names a file
// there (or a folder of the tree), else from the including file's folder.
fs::path TreePath(const fs::path& top, const fs::path& file, const std::string& include) {
  const fs::path from_top = fs::path(include).lexically_normal();
  const fs::path first = from_top.empty() ? fs::path() : *from_top.begin();
  if (first == "player" || first == "dorvik" || fs::exists(top / from_top)) return from_top;
  return fs::relative(file.parent_path(), top) / include;
}

bool ReachesEngineInternals(const fs::path& top, const fs::path& file, const std::string& include) {
  return !dv_tree::PortMayInclude(fs::relative(file, top),
                                  TreePath(top, file, include).lexically_normal());
}

bool NamesCorePlayer(const fs::path&, const fs::path&, const std::string& include) {
  return fs::path(include).filename() == "core_player.h";
}

const Rule kRules[] = {
    {"player", &ReachesPort},
    {"dorvik", &ReachesEngineInternals},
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
  const std::vector<std::string> found = Violations(dv::SourceDir());
  EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
  ASSERT_TRUE(fs::is_directory(fs::path(dv::SourceDir()) / "player/display"))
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
    fs::create_directories(top_ / "dorvik/device");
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
      {"the port into the core", "dorvik/j.cpp", "#include \"player/core/movie.h\"\n", true},
      {"the port into the media layer, in angle brackets", "dorvik/device/k.cpp",
       "#include <player/media/jpeg_internal.h>\n", true},
      {"the port into the runtime through ..", "dorvik/device/l.cpp",
       "#include \"../../player/runtime/allocator.h\"\n", true},
      {"the port to a host header that is not public", "dorvik/m.h",
       "#include \"player/host/platform_player.h\"\n", true},
      {"the port to a public host header", "dorvik/n.cpp",
       "#include \"player/host/entry_points.h\"\n", false},
      {"the port to a public host header through ..", "dorvik/device/o.cpp",
       "#include \"../../player/host/system_interface.h\"\n", false},
      {"the port to the natives interface", "dorvik/p.cpp",
       "#include \"player/host/device_native_call.h\"\n", true},
      {"the natives dispatcher to its interface", "dorvik/device/q_natives.cpp",
       "#include \"player/host/device_native_call.h\"\n", false},
      {"the natives dispatcher into the script layer", "dorvik/device/r_natives.h",
       "#include \"player/script/as_value.h\"\n", true},
      {"the port to itself and the system", "dorvik/device/s.cpp",
       "#include \"dorvik/client_object.h\"\n#include <png.h>\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(top_ / "player");
    fs::remove_all(top_ / "dorvik");
    fs::create_directories(top_ / "player/display");
    fs::create_directories(top_ / "player/core");
    fs::create_directories(top_ / "dorvik/device");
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
