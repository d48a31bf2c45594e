// ARCHITECTURE.md is a map of the tree, so it must name only files the tree
// has, show every sub-folder of player/core and dorvik, and give the core's
// parts the rows the tree tests check (core_parts.h): a file moved or
// renamed without its line, a new folder left out, or a rule changed on one
// side only, fails here.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/tree/core_parts.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The file names of the source folders, for a name the map gives bare.
std::set<std::string> FileNames(const fs::path& top) {
  std::set<std::string> names;
  for (const char* root : {"player", "dorvik", "tests", "tools", "extkit", "fuzz", "cmake"}) {
    if (!fs::is_directory(top / root)) continue;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(top / root)) {
      if (e.is_regular_file()) names.insert(e.path().filename().string());
    }
  }
  return names;
}

// The files the text names in backticks that the tree does not have. A name
// with a folder is taken from the top or from player/ (`core/movie.h`);
// a bare name must be some file's name; device paths (`/tmp/...`) are not
// the tree's.
std::vector<std::string> MissingFiles(const fs::path& top, const std::string& text) {
  static const std::regex kName("`([A-Za-z0-9_][A-Za-z0-9_./-]*\\.(h|cpp|txt|py|cmake|md))`");
  const std::set<std::string> names = FileNames(top);
  std::vector<std::string> out;
  for (std::sregex_iterator it(text.begin(), text.end(), kName), end; it != end; ++it) {
    const std::string name = (*it)[1];
    const bool found = name.find('/') != std::string::npos
                           ? fs::exists(top / name) || fs::exists(top / "player" / name)
                           : names.count(name) != 0;
    if (!found) out.push_back(name);
  }
  return out;
}

// The sub-folders of player/core and dorvik that the text does not show:
// a part of the core as `name/`, a folder of the port as `name/` or
// `dorvik/name`.
std::vector<std::string> UnshownFolders(const fs::path& top, const std::string& text) {
  std::vector<std::string> out;
  for (const char* folder : {"player/core", "dorvik"}) {
    if (!fs::is_directory(top / folder)) continue;
    std::set<std::string> subs;
    for (const fs::directory_entry& e : fs::directory_iterator(top / folder)) {
      if (e.is_directory()) subs.insert(e.path().filename().string());
    }
    for (const std::string& sub : subs) {
      const bool shown = text.find('`' + sub + "/`") != std::string::npos ||
                         (std::string(folder) == "dorvik" &&
                          text.find("dorvik/" + sub) != std::string::npos);
      if (!shown) out.push_back(std::string(folder) + "/" + sub);
    }
  }
  return out;
}

// The table of the core's parts: "| `name/` | what it holds | a, b |" gives
// name -> {a, b}.
std::map<std::string, std::set<std::string>> PartRows(const std::string& text) {
  static const std::regex kRow("^\\| `([a-z_]+)/` \\|[^|]*\\| ([a-z_, ]*) \\|$");
  std::map<std::string, std::set<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (!std::regex_match(line, m, kRow)) continue;
    std::set<std::string>& row = rows[m[1]];
    std::istringstream list(m[2]);
    std::string part;
    while (std::getline(list, part, ',')) {
      part.erase(0, part.find_first_not_of(' '));
      part.erase(part.find_last_not_of(' ') + 1);
      if (!part.empty()) row.insert(part);
    }
  }
  return rows;
}

std::map<std::string, std::set<std::string>> TestedRows() {
  std::map<std::string, std::set<std::string>> rows;
  for (const dv_tree::CorePart& p : dv_tree::kCoreParts) {
    rows[p.name] = std::set<std::string>(p.may_include.begin(), p.may_include.end());
  }
  return rows;
}

// What the tree's sources define, for the names the map gives: every
// identifier they hold, every qualified name (A::B) written out, and the
// files that declare each class or struct.
struct TreeNames {
  std::set<std::string> words;
  std::set<std::string> qualified;
  std::map<std::string, std::vector<fs::path>> declared_in;
};

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Calls f(word, previous word, whether "::" joined them) for each identifier.
template <typename F>
void EachWord(const std::string& text, F f) {
  std::string previous;
  bool joined = false;
  for (size_t i = 0; i < text.size();) {
    if (!IsWordChar(text[i]) || std::isdigit(static_cast<unsigned char>(text[i]))) {
      if (text.compare(i, 2, "::") == 0) {
        joined = true;
        i += 2;
        continue;
      }
      if (IsWordChar(text[i])) {
        while (i < text.size() && IsWordChar(text[i])) ++i;  // a number
      } else {
        if (!std::isspace(static_cast<unsigned char>(text[i]))) joined = false;
        ++i;
      }
      continue;
    }
    const size_t start = i;
    while (i < text.size() && IsWordChar(text[i])) ++i;
    const std::string word = text.substr(start, i - start);
    f(word, previous, joined);
    previous = word;
    joined = false;
  }
}

bool IsSourceFile(const fs::path& file) {
  const std::string ext = file.extension().string();
  return ext == ".h" || ext == ".cpp" || ext == ".py" || ext == ".cmake" || ext == ".def" || ext == ".inc" ||
         ext == ".asm" || file.filename() == "CMakeLists.txt" || (ext.empty() && file.parent_path().filename() != "corpus");
}

TreeNames ReadTreeNames(const fs::path& top) {
  TreeNames tree;
  std::vector<fs::path> files;
  for (const char* root : {"player", "dorvik", "tests", "tools", "extkit", "fuzz", "cmake", ".ci"}) {
    if (!fs::is_directory(top / root)) continue;
    for (auto it = fs::recursive_directory_iterator(top / root); it != fs::recursive_directory_iterator(); ++it) {
      const std::string name = it->path().filename().string();
      if (it->is_directory() && (name == "corpus" || name == "regressions" || name == "findings")) {
        it.disable_recursion_pending();
        continue;
      }
      if (it->is_regular_file() && IsSourceFile(it->path())) files.push_back(it->path());
    }
  }
  files.push_back(top / "CMakeLists.txt");
  for (const fs::path& file : files) {
    std::string text = ReadAll(file);
    // This check's own planted names are no definitions.
    if (file.filename() == "architecture_map_test.cpp")
      text.erase(std::min(text.size(), text.find(std::string("TEST_F(ArchitectureMapPlanted, ") + "FindsAName")));
    std::string chain;
    EachWord(text, [&](const std::string& word, const std::string& previous, bool joined) {
      tree.words.insert(word);
      chain = joined && !chain.empty() ? chain + "::" + word : word;
      if (joined) tree.qualified.insert(chain);
      if (previous == "class" || previous == "struct") tree.declared_in[word].push_back(file);
    });
  }
  return tree;
}

bool FileHasWord(const fs::path& file, const std::string& want) {
  bool found = false;
  EachWord(ReadAll(file), [&](const std::string& word, const std::string&, bool) { found = found || word == want; });
  return found;
}

// The names in backticks that the tree does not define. A name is an
// identifier (`ClientObject`), a prefix (`EI_`), a qualified name
// (`ClientObject::MainLoop`: written so somewhere, or a word of a file that
// declares the class), or a test (`Suite.Case`, `Suite.*`, `Prefix/Suite.*`).
// Files, folders, options on the command line, paths of the device and
// texts are left to the other checks.
std::vector<std::string> UndefinedNames(const TreeNames& tree, const std::string& map) {
  // A fenced block (the layers' picture) holds no names; a name never spans
  // a line.
  std::string text;
  bool fenced = false;
  std::istringstream lines(map);
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, 3, "```") == 0) {
      fenced = !fenced;
    } else if (!fenced) {
      text += line + "\n";
    }
  }
  static const std::regex kTick("`([^`\n]+)`");
  static const std::regex kIdentifier("([A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_~][A-Za-z0-9_]*)*)(\\(\\))?");
  static const std::regex kTest("(?:[A-Za-z0-9_]+/)?([A-Za-z_][A-Za-z0-9_]*)\\.(\\*|[A-Za-z_][A-Za-z0-9_]*)");
  auto is_word = [&](const std::string& w) { return tree.words.count(w) != 0; };
  std::vector<std::string> out;
  for (std::sregex_iterator it(text.begin(), text.end(), kTick), end; it != end; ++it) {
    const std::string name = (*it)[1];
    std::smatch m;
    if (std::regex_match(name, m, kTest)) {
      static const std::set<std::string> kFileKinds = {"h", "cpp", "txt", "py", "cmake", "md", "swf",
                                                       "png", "cfg", "log", "sh", "xml", "json"};
      if (kFileKinds.count(m[2])) continue;  // a file's name
      if (!is_word(m[1]) || (m[2] != "*" && !is_word(m[2]))) out.push_back(name);
      continue;
    }
    if (!std::regex_match(name, m, kIdentifier)) continue;
    const std::string id = m[1];
    const size_t colons = id.rfind("::");
    if (colons == std::string::npos) {
      if (id.back() == '_') {
        auto next = tree.words.lower_bound(id);
        if (next == tree.words.end() || next->compare(0, id.size(), id) != 0) out.push_back(name);
      } else if (!is_word(id)) {
        out.push_back(name);
      }
      continue;
    }
    if (tree.qualified.count(id)) continue;
    const std::string owner = id.substr(0, colons), member = id.substr(colons + 2);
    const std::string owner_class = owner.substr(owner.rfind(':') == std::string::npos ? 0 : owner.rfind(':') + 1);
    bool found = false;
    auto declared = tree.declared_in.find(owner_class);
    if (declared != tree.declared_in.end() && is_word(member)) {
      for (const fs::path& file : declared->second) found = found || FileHasWord(file, member);
    }
    if (!found) out.push_back(name);
  }
  return out;
}

TEST(ArchitectureMap, EveryFileItNamesExists) {
  const fs::path top = dv::SourceDir();
  const std::string text = ReadAll(top / "ARCHITECTURE.md");
  ASSERT_NE(text.find("## The layers"), std::string::npos) << "the check must read the real map";
  EXPECT_EQ(MissingFiles(top, text), std::vector<std::string>());
}

TEST(ArchitectureMap, EveryNameItGivesIsDefinedInTheTree) {
  const fs::path top = dv::SourceDir();
  const std::string text = ReadAll(top / "ARCHITECTURE.md");
  ASSERT_NE(text.find("## The layers"), std::string::npos) << "the check must read the real map";
  const TreeNames tree = ReadTreeNames(top);
  ASSERT_TRUE(tree.words.count("CorePlayer")) << "the check must read the real tree";
  EXPECT_EQ(UndefinedNames(tree, text), std::vector<std::string>());
}

TEST(ArchitectureMap, ItShowsEverySubFolderOfTheCoreAndThePort) {
  const fs::path top = dv::SourceDir();
  const std::string text = ReadAll(top / "ARCHITECTURE.md");
  ASSERT_TRUE(fs::is_directory(top / "player/core/movies")) << "the check must look at the real tree";
  EXPECT_EQ(UnshownFolders(top, text), std::vector<std::string>());
}

TEST(ArchitectureMap, ItsTableOfTheCorePartsHoldsTheTestedRows) {
  const std::string text = ReadAll(fs::path(dv::SourceDir()) / "ARCHITECTURE.md");
  ASSERT_NE(text.find("## The layers"), std::string::npos) << "the check must read the real map";
  EXPECT_EQ(PartRows(text), TestedRows());
}

TEST(ArchitectureMapRows, ARowThatDiffersIsFound) {
  const std::string table =
      "| part | holds | may include |\n|---|---|---|\n"
      "| `sound/` | the mixer | movies |\n| `net/` | loads, sockets | movies, sound, bitmaps |\n";
  const std::map<std::string, std::set<std::string>> want = {
      {"sound", {"movies"}}, {"net", {"movies", "sound", "bitmaps"}}};
  EXPECT_EQ(PartRows(table), want);
  EXPECT_NE(PartRows(table + "| `input/` | keys | clips |\n"), want);
  std::string loosened = table;
  loosened.replace(loosened.find("| movies |"), 10, "| movies, natives |");
  EXPECT_NE(PartRows(loosened), want);
  EXPECT_EQ(PartRows(loosened).at("sound"), (std::set<std::string>{"movies", "natives"}));
}

// A private tree and map with planted mistakes.
class ArchitectureMapPlanted : public ::testing::Test {
 protected:
  void SetUp() override {
    const int seed = ::testing::UnitTest::GetInstance()->random_seed();
    top_ = fs::temp_directory_path() / ("dv_architecture_map_" + std::to_string(seed) + "_" +
                                        std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::remove_all(top_);
    for (const char* dir : {"player/core/movies", "player/core/sound", "player/script",
                            "dorvik/instance", "dorvik/device"}) {
      fs::create_directories(top_ / dir);
    }
    std::ofstream(top_ / "player/core/movies/movie.h") << "\n";
    std::ofstream(top_ / "player/script/script_access_rules.cpp") << "\n";
    std::ofstream(top_ / "dorvik/instance/call_ei.cpp") << "\n";
  }
  void TearDown() override { fs::remove_all(top_); }
  fs::path top_;
};

TEST_F(ArchitectureMapPlanted, FindsAFileThatIsNotThere) {
  const std::string good =
      "`core/movies/movie.h`, `player/core/movies/movie.h`, `script/script_access_rules.cpp`, "
      "`call_ei.cpp`, `dorvik/instance/call_ei.cpp`, `/tmp/machine_changes.log`, `core/*.cpp`";
  EXPECT_EQ(MissingFiles(top_, good), std::vector<std::string>());
  EXPECT_EQ(MissingFiles(top_, good + " `data/script_access_rules.cpp`"),
            std::vector<std::string>{"data/script_access_rules.cpp"});
  EXPECT_EQ(MissingFiles(top_, "`core/movie.h` (moved)"), std::vector<std::string>{"core/movie.h"});
  EXPECT_EQ(MissingFiles(top_, "`gone.cpp`"), std::vector<std::string>{"gone.cpp"});
}

TEST_F(ArchitectureMapPlanted, FindsAFolderItDoesNotShow) {
  const std::string all = "`movies/` `sound/` `instance/` and `dorvik/device`";
  EXPECT_EQ(UnshownFolders(top_, all), std::vector<std::string>());
  EXPECT_EQ(UnshownFolders(top_, "`movies/` `instance/` `dorvik/device`"),
            std::vector<std::string>{"player/core/sound"});
  EXPECT_EQ(UnshownFolders(top_, "`movies/` `sound/` movies and sounds, instance/ `dorvik/device`"),
            std::vector<std::string>{"dorvik/instance"});
}

TEST_F(ArchitectureMapPlanted, FindsANameTheTreeDoesNotDefine) {
  std::ofstream(top_ / "player/core/movies/movie.h")
      << "class Movie {\n public:\n  void ShowFirstFrame();\n};\nconstexpr int kEI_Count = 3;\n";
  std::ofstream(top_ / "player/script/script_access_rules.cpp")
      << "bool SecurityContext::CanAccess(const SecurityContext* other) { return EI_Open(other); }\n";
  std::ofstream(top_ / "dorvik/instance/call_ei.cpp") << "TEST_F(CallEI, WrapsEveryEntry) {}\n";
  const TreeNames tree = ReadTreeNames(top_);
  const std::string good =
      "`Movie` `Movie::ShowFirstFrame` `Movie::ShowFirstFrame()` `SecurityContext::CanAccess` `EI_` "
      "`CallEI.*` `CallEI.WrapsEveryEntry` `Suite/CallEI.*` `-i` `/tmp/x` `movies/` `movie.h` `a b` `=write` "
      "`0x10`";
  EXPECT_EQ(UndefinedNames(tree, good), std::vector<std::string>());
  const struct {
    const char* text;
    const char* undefined;
  } planted[] = {
      {"`HttpObject`", "HttpObject"},
      {"`Movie::ShowLastFrame`", "Movie::ShowLastFrame"},
      {"`Timeline::ShowFirstFrame`", "Timeline::ShowFirstFrame"},
      {"`SecurityContext::CanReach`", "SecurityContext::CanReach"},
      {"`SI_`", "SI_"},
      {"`CallEI.UnwrapsEveryEntry`", "CallEI.UnwrapsEveryEntry"},
      {"`CallSI.*`", "CallSI.*"},
  };
  for (const auto& p : planted) {
    SCOPED_TRACE(p.text);
    EXPECT_EQ(UndefinedNames(tree, good + " " + p.text), std::vector<std::string>{p.undefined});
  }
}

}  // namespace
