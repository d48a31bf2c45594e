// Corrupt data reaches the code that ends the player through one door:
// every reader of a movie's data reports to that movie
// (SwfDataOwner::ReportCorruptData, Movie::ReportCorruptData), which fails
// alone unless it is level 0's own. No other source names the corrupt-data
// error code, calls an error operation with its value, or gives the value
// a name of its own, so a reader added later cannot end the player over a
// child's or a library's data.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/tree/code_text.h"
#include "tests/tree/include_scan.h"

// Named: the sources of a test batch share one anonymous namespace.
namespace corruptdoor {

namespace fs = std::filesystem;

// The places that may name the code, each with how often: the code's
// definition, the door, the error policy and the host's notification of
// it, the script machine's door for corrupt action data (a movie without
// device trust stops alone there), and the host's own font data refused
// before any movie plays.
const std::map<std::string, int>& Allowed() {
  static const std::map<std::string, int> allowed = {
      {"player/runtime/engine_error_report.h", 1},
      {"player/core/movies/movie.cpp", 1},
      {"player/core/frame_report.cpp", 1},
      {"player/host/platform_player.cpp", 1},
      {"player/script/script_machine.cpp", 1},
      {"player/host/movie_data_entry_points.cpp", 1},
  };
  return allowed;
}

// "file:line: what" for every use of the code outside its allowed places
// (or beyond their count), every error call with the bare value 3, and
// every other name given to it.
std::vector<std::string> UsesOutsideTheDoor(const fs::path& top) {
  static const std::regex code_name(R"(\bEI_CorruptSWFDataError\b)");
  static const std::regex bare_call(R"(\b(FatalError|ReportError|NotifyHostError|fatal_error|Fail)\s*\(([^;()]*,\s*)?3\s*[,)])");
  static const std::regex alias(R"(\b\w*[Cc]orrupt\w*\s*=\s*(3\b|EI_CorruptSWFDataError\b))");
  std::vector<std::string> out;
  std::map<std::string, int> seen;
  for (const char* folder : {"player", "dorvik", "extkit"}) {
    if (!fs::exists(top / folder)) continue;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(top / folder)) {
      if (!e.is_regular_file() || !dv_tree::IsSource(e.path())) continue;
      const std::string rel = fs::relative(e.path(), top).generic_string();
      const auto allowed = Allowed().find(rel);
      std::istringstream code(dv_tree::CodeOnly(dv_tree::ReadText(e.path())));
      std::string line;
      for (int n = 1; std::getline(code, line); ++n) {
        // The expressions only on lines that may hold a match: the tree is
        // large and std::regex slow.
        const bool named = line.find("orrupt") != std::string::npos;
        if (!named && line.find('3') == std::string::npos) continue;
        const std::string where = rel + ":" + std::to_string(n) + ": ";
        const bool defines = rel == "player/runtime/engine_error_report.h";
        if (named) {
          for (std::sregex_iterator it(line.begin(), line.end(), code_name), end; it != end; ++it) {
            if (allowed == Allowed().end() || ++seen[rel] > allowed->second) out.push_back(where + "names the code");
          }
          if (!defines && std::regex_search(line, alias)) out.push_back(where + "names the value");
        }
        if (line.find('(') != std::string::npos && std::regex_search(line, bare_call)) {
          out.push_back(where + "calls with 3");
        }
      }
    }
  }
  return out;
}

TEST(CorruptDataDoor, OnlyTheDoorAndTheListedPlacesNameTheCorruptDataCode) {
  const fs::path top = dv::SourceDir();
  // The check reads the real tree: the door is there.
  ASSERT_NE(dv_tree::ReadText(top / "player/core/movies/movie.cpp").find("void Movie::ReportCorruptData()"),
            std::string::npos);
  const std::vector<std::string> found = UsesOutsideTheDoor(top);
  EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}

// A private tree with planted uses: each way around the door is found, and
// comments, log text and the allowed places are not.
TEST(CorruptDataDoor, FindsEveryPlantedWayAroundTheDoor) {
  const fs::path top = fs::temp_directory_path() /
                       ("dv_corrupt_door_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                        std::to_string(static_cast<long>(getpid())));
  fs::remove_all(top);
  fs::create_directories(top / "player/core/movies");
  fs::create_directories(top / "player/text");
  fs::create_directories(top / "dorvik/net");
  std::ofstream(top / "player/core/movies/movie.cpp")
      << "void Movie::ReportCorruptData() {\n"
         "  if (p) p->FatalError(EI_CorruptSWFDataError);\n"  // the door: allowed once
         "  p->ReportError(EI_CorruptSWFDataError);\n"       // a second time: found
         "}\n";
  std::ofstream(top / "player/text/reader.cpp")
      << "constexpr int kFieldCorrupt = 3;\n"                  // a name of its own: found
         "void R() {\n"
         "  // player->FatalError(EI_CorruptSWFDataError);\n"  // a comment
         "  Log(\"EI_CorruptSWFDataError FatalError(3)\");\n"  // log text
         "  player->FatalError(3);\n"                          // the bare value: found
         "  env->fatal_error(player, 3, 0);\n"                 // through the raster's hook: found
         "  player->FatalError(13);\n"                         // another code
         "  owner->ReportCorruptData();\n"                     // the door
         "}\n";
  std::ofstream(top / "dorvik/net/b.h") << "inline void B(P* p) { p->ReportError(EI_CorruptSWFDataError); }\n";
  std::vector<std::string> found = UsesOutsideTheDoor(top);
  std::sort(found.begin(), found.end());
  fs::remove_all(top);
  EXPECT_EQ(found, (std::vector<std::string>{"dorvik/net/b.h:1: names the code",
                                             "player/core/movies/movie.cpp:3: names the code",
                                             "player/text/reader.cpp:1: names the value",
                                             "player/text/reader.cpp:5: calls with 3",
                                             "player/text/reader.cpp:6: calls with 3"}));
}

}  // namespace corruptdoor
