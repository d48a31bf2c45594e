// The port enters a player only through call_ei.cpp: every entry point of
// the table a player hands out (a function of entry_points.h whose first
// parameter is the player's handle) is called nowhere else under dorvik/,
// so every entry goes through the wrappers that hold the entry guard.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/tree/code_text.h"
#include "tests/tree/include_scan.h"

namespace {

namespace fs = std::filesystem;
using dv_tree::CodeOnly;
using dv_tree::IsSource;
using dv_tree::ReadText;

// The entry points that take a player's handle.
std::set<std::string> HandleEntryPoints(const fs::path& top) {
  std::set<std::string> names;
  const std::string text = CodeOnly(ReadText(top / "player/host/entry_points.h"));
  static const std::regex declaration(R"(\b(EI_[A-Za-z0-9_]+)\s*\(\s*ZQ_Object\s*\*)");
  for (std::sregex_iterator it(text.begin(), text.end(), declaration), end; it != end; ++it) names.insert((*it)[1]);
  return names;
}

// "file:line: name" for every call of such an entry point under dorvik/
// outside call_ei.cpp.
std::vector<std::string> CallsOutsideTheWrappers(const fs::path& top) {
  const std::set<std::string> entries = HandleEntryPoints(top);
  std::vector<std::string> out;
  static const std::regex call(R"(\b(EI_[A-Za-z0-9_]+)\s*\()");
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(top / "dorvik")) {
    if (!e.is_regular_file() || !IsSource(e.path())) continue;
    const fs::path rel = fs::relative(e.path(), top);
    if (rel == fs::path("dorvik/instance/call_ei.cpp")) continue;
    std::istringstream code(CodeOnly(ReadText(e.path())));
    std::string line;
    for (int n = 1; std::getline(code, line); ++n) {
      for (std::sregex_iterator it(line.begin(), line.end(), call), end; it != end; ++it) {
        if (entries.count((*it)[1])) out.push_back(rel.string() + ":" + std::to_string(n) + ": " + (*it)[1].str());
      }
    }
  }
  return out;
}

TEST(SeamCalls, ThePortEntersAPlayerOnlyThroughCallEI) {
  const fs::path top = dv::SourceDir();
  ASSERT_GT(HandleEntryPoints(top).size(), 50u) << "the check must read the real entry points";
  const std::vector<std::string> found = CallsOutsideTheWrappers(top);
  EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}

// A private tree with planted calls: only real calls outside the wrappers
// are found.
TEST(SeamCalls, FindsEveryPlantedCall) {
  const fs::path top = fs::temp_directory_path() /
                       ("dv_seam_calls_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                        std::to_string(static_cast<long>(getpid())));
  fs::remove_all(top);
  fs::create_directories(top / "player/host");
  fs::create_directories(top / "dorvik/instance");
  fs::create_directories(top / "dorvik/net");
  std::ofstream(top / "player/host/entry_points.h")
      << "ZQ_Object* EI_CreatePlayer(void* block, uint32_t size);\n"
         "void EI_Stop(ZQ_Object* handle);\n"
         "int32_t EI_SetLoop(ZQ_Object *handle, int32_t loop);\n"
         "// void EI_Commented(ZQ_Object* handle);\n";
  std::ofstream(top / "dorvik/instance/call_ei.cpp") << "void CallEI_Stop(ZQ_Object* h) { EI_Stop(h); }\n";
  std::ofstream(top / "dorvik/instance/a.cpp")
      << "void A(ZQ_Object* h) {\n"
         "  if (h) EI_Stop(h);\n"                       // a call: found
         "  CallEI_Stop(h);\n"                          // through the wrapper
         "  Print(\"EI_Stop(%p) \\\" EI_SetLoop(\", h);\n"  // a log line
         "  // EI_SetLoop(h, 1);\n"                     // a comment
         "  /* EI_SetLoop(h, 2); */\n"
         "  EI_CreatePlayer(0, 0);\n"                   // no handle: not an entry of the table
         "  EI_Commented(h);\n"                         // not declared
         "}\n";
  std::ofstream(top / "dorvik/net/b.h") << "inline void B(ZQ_Object* h) { EI_SetLoop (h, 0); }\n";
  std::vector<std::string> found = CallsOutsideTheWrappers(top);
  std::sort(found.begin(), found.end());
  fs::remove_all(top);
  EXPECT_EQ(found, (std::vector<std::string>{"dorvik/instance/a.cpp:2: EI_Stop", "dorvik/net/b.h:1: EI_SetLoop"}));
}

}  // namespace
