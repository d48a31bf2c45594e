// The engine's folders are layers: runtime, script, display, media, data,
// text, core, host, from the bottom up. A folder includes only itself and the
// folders below it; a lower folder that must call up declares an interface
// that an upper one implements. The port (dorvik/) includes only the public
// headers of player/host, and the device natives dispatcher beside them its
// one interface (include_scan.h names them). Includes that break this today are
// listed in upward_includes.txt, which may only shrink: the check fails on an
// edge missing from the list and on a listed edge the tree no longer has.
//
// After a change that removes edges, rewrite the list from the tree:
//   DV_UPWARD_INCLUDES=shrink build/tests/test_tree --gtest_filter='LayerOrder.*'
// drops the entries that are gone and still fails on new edges;
//   DV_UPWARD_INCLUDES=write ...
// writes the tree's edges as they are (for a file moved with edges that are
// still listed under its old name; the diff shows what changed).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/tree/include_scan.h"

namespace {

namespace fs = std::filesystem;
using dv_tree::IncludedPath;
using dv_tree::IsSource;

const char* const kLayers[] = {"runtime", "script", "display", "media",
                               "data",    "text",   "core",    "host"};

// 1 for the bottom layer, 0 for a name that is not an engine folder.
int Rank(const std::string& folder) {
  for (size_t i = 0; i < sizeof(kLayers) / sizeof(kLayers[0]); ++i) {
    if (folder == kLayers[i]) return static_cast<int>(i) + 1;
  }
  return 0;
}

// The first two components of a tree-relative path ("player", "core").
std::string Component(const fs::path& rel, int index) {
  int i = 0;
  for (const fs::path& part : rel) {
    if (i++ == index) return part.string();
  }
  return std::string();
}

// The engine folder holding a tree-relative path, or "" outside player/.
std::string EngineFolder(const fs::path& rel) {
  if (Component(rel, 0) != "player") return std::string();
  const std::string folder = Component(rel, 1);
  return Rank(folder) != 0 ? folder : std::string();
}

// Includes name files from the top of the tree; a name that is not found
// there is taken relative to the including file.
fs::path Resolve(const fs::path& top, const fs::path& rel, const std::string& include) {
  const fs::path from_top = fs::path(include).lexically_normal();
  const std::string first = Component(from_top, 0);
  if (first == "player" || first == "dorvik" || fs::exists(top / from_top)) return from_top;
  return (rel.parent_path() / include).lexically_normal();
}

bool GoesUp(const fs::path& rel, const fs::path& target) {
  const std::string to = EngineFolder(target);
  if (to.empty()) return false;
  if (Component(rel, 0) == "dorvik") return !dv_tree::PortMayInclude(rel, target);
  const std::string from = EngineFolder(rel);
  return !from.empty() && Rank(to) > Rank(from);
}

// "file -> included file" for every include that breaks the order, sorted.
std::set<std::string> UpwardEdges(const fs::path& top) {
  std::set<std::string> out;
  for (const char* root : {"player", "dorvik"}) {
    if (!fs::is_directory(top / root)) continue;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(top / root)) {
      if (!e.is_regular_file() || !IsSource(e.path())) continue;
      const fs::path rel = fs::relative(e.path(), top);
      std::ifstream in(e.path());
      std::string line;
      std::string include;
      while (std::getline(in, line)) {
        if (!IncludedPath(line, &include)) continue;
        const fs::path target = Resolve(top, rel, include);
        if (GoesUp(rel, target)) out.insert(rel.string() + " -> " + target.string());
      }
    }
  }
  return out;
}

// The listed edges; '#' starts a comment line. A line listed twice is
// returned in *repeated.
std::set<std::string> ReadList(const fs::path& file, std::vector<std::string>* repeated) {
  std::set<std::string> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (!out.insert(line).second) repeated->push_back(line);
  }
  return out;
}

bool WriteList(const fs::path& file, const std::set<std::string>& edges) {
  std::ofstream out(file, std::ios::trunc);
  out << "# Includes that go up the engine's layer order, or from the port into the\n"
         "# engine beyond the public player/host headers. This list may only shrink; see\n"
         "# tests/tree/layer_order_test.cpp for how to rewrite it.\n";
  for (const std::string& edge : edges) out << edge << '\n';
  return static_cast<bool>(out);
}

std::vector<std::string> Minus(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::vector<std::string> out;
  for (const std::string& s : a) {
    if (b.count(s) == 0) out.push_back(s);
  }
  return out;
}

TEST(LayerOrder, UpwardIncludesAreExactlyTheListedOnes) {
  const fs::path top = dv::SourceDir();
  const fs::path list_file = top / "tests/tree/upward_includes.txt";
  ASSERT_TRUE(fs::is_directory(top / "player/script")) << "the check must look at the real tree";
  const std::set<std::string> edges = UpwardEdges(top);
  std::vector<std::string> repeated;
  std::set<std::string> listed = ReadList(list_file, &repeated);

  const char* mode = std::getenv("DV_UPWARD_INCLUDES");
  const std::string rewrite = mode != nullptr ? mode : "";
  if (rewrite == "write" || rewrite == "shrink") {
    std::set<std::string> kept = edges;
    if (rewrite == "shrink") {
      kept.clear();
      for (const std::string& edge : edges) {
        if (listed.count(edge) != 0) kept.insert(edge);
      }
    }
    ASSERT_TRUE(WriteList(list_file, kept)) << list_file;
    listed = kept;
    repeated.clear();
  }

  EXPECT_EQ(Minus(edges, listed), std::vector<std::string>())
      << "includes that go up the layer order (or from the port into the engine)";
  EXPECT_EQ(Minus(listed, edges), std::vector<std::string>())
      << "listed edges the tree no longer has: DV_UPWARD_INCLUDES=shrink drops them";
  EXPECT_EQ(repeated, std::vector<std::string>());
}

// A private tree with one planted include per case: the check finds exactly
// the includes that go up.
class LayerOrderPlanted : public ::testing::Test {
 protected:
  void SetUp() override {
    const int seed = ::testing::UnitTest::GetInstance()->random_seed();
    top_ = fs::temp_directory_path() / ("dv_layer_order_" + std::to_string(seed) + "_" +
                                        std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::remove_all(top_);
  }
  void TearDown() override { fs::remove_all(top_); }
  fs::path top_;
};

TEST_F(LayerOrderPlanted, FindsEveryUpwardInclude) {
  struct Case {
    const char* name;
    const char* file;
    const char* include;
    const char* edge;  // "" when the include keeps the order
  } cases[] = {
      {"script up to core", "player/script/a.h", "player/core/core_player.h",
       "player/script/a.h -> player/core/core_player.h"},
      {"runtime up to text, in angle brackets", "player/runtime/b.cpp", "<player/text/t.h>",
       "player/runtime/b.cpp -> player/text/t.h"},
      {"display up to host through ..", "player/display/c.cpp", "../host/h.h",
       "player/display/c.cpp -> player/host/h.h"},
      {"media up to data", "player/media/d.inc", "player/data/x.h",
       "player/media/d.inc -> player/data/x.h"},
      {"core down to script", "player/core/e.cpp", "player/script/as_value.h", ""},
      {"host down to core", "player/host/f.cpp", "player/core/movie.h", ""},
      {"within one folder", "player/text/g.cpp", "player/text/font.h", ""},
      {"a folder's own table, by its bare name", "player/media/h.cpp", "jpeg_tables.h", ""},
      {"a system header", "player/runtime/i.cpp", "<cstdint>", ""},
      {"the port into the core", "dorvik/j.cpp", "player/core/movie.h",
       "dorvik/j.cpp -> player/core/movie.h"},
      {"the port into the runtime", "dorvik/net/k.cpp", "player/runtime/allocator.h",
       "dorvik/net/k.cpp -> player/runtime/allocator.h"},
      {"the port to the host interface", "dorvik/l.cpp", "player/host/entry_points.h", ""},
      {"the port to a host header that is not public", "dorvik/l2.cpp",
       "player/host/platform_player.h", "dorvik/l2.cpp -> player/host/platform_player.h"},
      {"the port to the natives interface", "dorvik/l3.cpp", "player/host/device_native_call.h",
       "dorvik/l3.cpp -> player/host/device_native_call.h"},
      {"the port to itself", "dorvik/device/m.cpp", "dorvik/device/n.h", ""},
      {"the natives dispatcher into the core", "dorvik/device/o_natives.cpp",
       "player/core/core_player.h", "dorvik/device/o_natives.cpp -> player/core/core_player.h"},
      {"the natives dispatcher to its interface", "dorvik/device/o2_natives.h",
       "player/host/device_native_call.h", ""},
      {"a natives file outside the device folder", "dorvik/p_natives.cpp",
       "player/core/core_player.h", "dorvik/p_natives.cpp -> player/core/core_player.h"},
      {"an include in a comment", "player/script/q.cpp", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(top_);
    fs::create_directories((top_ / c.file).parent_path());
    std::string line = "// #include \"player/core/movie.h\"";
    if (c.include[0] == '<') line = std::string("#include ") + c.include;
    if (c.include[0] != '<' && c.include[0] != '\0')
      line = std::string("#include \"") + c.include + '"';
    std::ofstream(top_ / c.file) << "#include <cstdint>\n" << line << "\n";
    const std::set<std::string> found = UpwardEdges(top_);
    const std::set<std::string> want =
        *c.edge != '\0' ? std::set<std::string>{c.edge} : std::set<std::string>{};
    EXPECT_EQ(found, want);
  }
}

TEST_F(LayerOrderPlanted, TheListIsExact) {
  fs::create_directories(top_ / "player/script");
  std::ofstream(top_ / "player/script/a.h") << "#include \"player/core/x.h\"\n";
  std::ofstream(top_ / "player/script/b.h") << "#include \"player/display/y.h\"\n";
  const std::set<std::string> edges = UpwardEdges(top_);
  ASSERT_EQ(edges.size(), 2u);
  ASSERT_TRUE(WriteList(top_ / "list.txt", {"player/script/a.h -> player/core/x.h",
                                            "player/script/gone.h -> player/core/x.h"}));
  std::vector<std::string> repeated;
  const std::set<std::string> listed = ReadList(top_ / "list.txt", &repeated);
  EXPECT_EQ(Minus(edges, listed),
            std::vector<std::string>{"player/script/b.h -> player/display/y.h"});
  EXPECT_EQ(Minus(listed, edges),
            std::vector<std::string>{"player/script/gone.h -> player/core/x.h"});
  EXPECT_TRUE(repeated.empty());
}

}  // namespace
