// The player's libraries compile in batches: one generated source of the
// build folder includes several sources of a folder. Sources of one batch
// then share one translation unit, so a file-local function that two of them
// define under one name is either a compile error (the same parameters) or,
// worse, an overload that may quietly take the other file's calls. This test
// reads the build's batches and fails on any name that two sources of one
// batch define file-locally.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/tree/include_scan.h"

namespace {

namespace fs = std::filesystem;

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The name a line at column 0 defines as a function ("int Foo(...) {",
// "static char* Bar(", "Baz(int a,"), or "" for any other line.
std::string DefinedFunction(const std::string& line) {
  if (line.empty() || !(std::isalpha(static_cast<unsigned char>(line[0])) || line[0] == '_')) return "";
  for (const char* word : {"return", "namespace", "using", "typedef", "class ", "struct ", "enum ", "union ",
                           "template", "extern", "friend", "case ", "if ", "for ", "while "}) {
    if (StartsWith(line, word)) return "";
  }
  const size_t paren = line.find('(');
  if (paren == std::string::npos || paren == 0) return "";
  // Everything before the name is a type: no '=', no quotes.
  const std::string head = line.substr(0, paren);
  if (head.find_first_of("=\"'{};#") != std::string::npos) return "";
  size_t end = head.find_last_not_of(' ');
  if (end == std::string::npos) return "";
  size_t begin = end + 1;
  while (begin > 0 && (std::isalnum(static_cast<unsigned char>(head[begin - 1])) || head[begin - 1] == '_')) --begin;
  // A type must stand before the name (a call or a macro at column 0 has
  // none), and the name is not qualified (members are not file-local).
  if (begin == 0 || head[begin - 1] == ':') return "";
  const std::string type = head.substr(0, begin);
  if (type.find_first_not_of(" *&") == std::string::npos) return "";
  if (line.find(';') != std::string::npos && line.find('{') == std::string::npos) return "";  // a declaration
  return head.substr(begin, end + 1 - begin);
}

// The functions a source defines file-locally: at column 0 inside an
// anonymous namespace, or declared static at column 0.
std::set<std::string> FileLocalFunctions(const fs::path& source) {
  std::set<std::string> names;
  std::ifstream in(source);
  std::string line;
  int anonymous = 0;
  while (std::getline(in, line)) {
    if (line == "namespace {") {
      ++anonymous;
      continue;
    }
    if (anonymous > 0 && StartsWith(line, "}  // namespace")) {
      --anonymous;
      continue;
    }
    const bool is_static = StartsWith(line, "static ") && line.find("static_assert") != 0;
    if (anonymous == 0 && !is_static) continue;
    std::string name = DefinedFunction(is_static ? line.substr(7) : line);
    if (!name.empty()) names.insert(name);
  }
  return names;
}

TEST(BatchNames, NoTwoSourcesOfABatchDefineOneFileLocalName) {
  const fs::path batches = fs::path(dv::BinaryDir()) / "batches";
  if (!fs::is_directory(batches)) GTEST_SKIP() << "the libraries compile one source at a time";
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(batches)) {
    if (entry.path().extension() != ".cpp") continue;
    std::ifstream in(entry.path());
    std::string line, included;
    std::map<std::string, std::string> first_definer;
    while (std::getline(in, line)) {
      if (!dv_tree::IncludedPath(line, &included)) continue;
      const fs::path source = (batches / included).lexically_normal();
      ASSERT_TRUE(fs::exists(source)) << source;
      ++checked;
      for (const std::string& name : FileLocalFunctions(source)) {
        auto [it, fresh] = first_definer.emplace(name, source.filename().string());
        EXPECT_TRUE(fresh) << entry.path().filename().string() << ": " << name << " is defined in both "
                           << it->second << " and " << source.filename().string()
                           << "; give one of them a name of its own";
      }
    }
  }
  EXPECT_GT(checked, 100) << "the batches name too few sources";
}

TEST(BatchNames, TheScanFindsDefinitionsAndOnlyThem) {
  struct Case {
    const char* line;
    const char* name;
  };
  const Case cases[] = {
      {"int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }", "Min"},
      {"ClipFill* Enclosing(const ClipFill* clip) {", "Enclosing"},
      {"inline char* AlignUp(char* p, size_t to) {", "AlignUp"},
      {"bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }", "IsDigit"},
      {"void Construct(const NativeArgs& c) {", "Construct"},
      {"const std::vector<int>& Table(int which,", "Table"},
      {"constexpr int kTagRemoveObject = 5;", ""},
      {"constexpr int kGrowth = Grow(4);", ""},
      {"int Foo(int a);", ""},
      {"void CorePlayer::Step() {", ""},
      {"  int Indented(int a) {", ""},
      {"DV_DEFINE_THING(Foo)", ""},
      {"return Foo(1);", ""},
      {"struct Foo {", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DefinedFunction(c.line), c.name) << c.line;
}

}  // namespace
