// Corrupt data reaches the code that ends the player through one door:
// every reader of a movie's data reports to that movie
// (SwfDataOwner::ReportCorruptData, Movie::ReportCorruptData), which fails
// alone unless it is level 0's own. The language keeps it: the error paths
// take an EngineError, which no number becomes, and the corrupt-data code
// is no named one: only the door's classes make it (EngineError's
// friends). So the code's name, the number, an alias of either, a cast or
// the raster's hook with it fails to compile. What the compiler cannot see
// is which members of those classes make it: each of the listed places
// once, no other source, and the friends stay those.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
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
#include "tests/tree/scratch_compile.h"

// Named: the sources of a test batch share one anonymous namespace.
namespace corruptdoor {

namespace fs = std::filesystem;

// The places that make the code, each once: the door, the script
// machine's door for corrupt action data (a movie without device trust
// stops alone there), and the host's own font data refused before any
// movie plays.
const std::map<std::string, int>& Allowed() {
  static const std::map<std::string, int> allowed = {
      {"player/runtime/engine_error_report.h", 1},
      {"player/core/movies/movie.cpp", 1},
      {"player/script/script_machine.cpp", 1},
      {"player/host/movie_data_entry_points.cpp", 1},
  };
  return allowed;
}

// "file:line: what" for every making of the code outside its places (or
// beyond their count), and every use of the tests' way in.
std::vector<std::string> UsesOutsideTheDoor(const fs::path& top) {
  static const std::regex made(R"(\bCorruptData\s*\(\s*\))");
  std::vector<std::string> out;
  std::map<std::string, int> seen;
  for (const char* folder : {"player", "dorvik", "extkit", "tools"}) {
    if (!fs::exists(top / folder)) continue;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(top / folder)) {
      if (!e.is_regular_file() || !dv_tree::IsSource(e.path())) continue;
      const std::string rel = fs::relative(e.path(), top).generic_string();
      const auto allowed = Allowed().find(rel);
      std::istringstream code(dv_tree::CodeOnly(dv_tree::ReadText(e.path())));
      std::string line;
      for (int n = 1; std::getline(code, line); ++n) {
        if (line.find("CorruptData") == std::string::npos && line.find("EngineErrorTestAccess") == std::string::npos)
          continue;
        const std::string where = rel + ":" + std::to_string(n) + ": ";
        for (std::sregex_iterator it(line.begin(), line.end(), made), end; it != end; ++it) {
          // Reporting it (ReportCorruptData, FailCorruptData) makes nothing.
          const size_t at = static_cast<size_t>(it->position());
          if (at > 0 && (std::isalnum(static_cast<unsigned char>(line[at - 1])) || line[at - 1] == '_')) continue;
          if (allowed == Allowed().end() || ++seen[rel] > allowed->second) out.push_back(where + "makes the code");
        }
        if (line.find("EngineErrorTestAccess") != std::string::npos && rel != "player/runtime/engine_error_report.h")
          out.push_back(where + "the tests' way in");
      }
    }
  }
  return out;
}

TEST(CorruptDataDoor, OnlyTheDoorAndTheListedPlacesMakeTheCorruptDataCode) {
  const fs::path top = dv::SourceDir();
  // The check reads the real tree: the door is there.
  ASSERT_NE(dv_tree::ReadText(top / "player/core/movies/movie.cpp").find("void Movie::ReportCorruptData()"),
            std::string::npos);
  const std::vector<std::string> found = UsesOutsideTheDoor(top);
  EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
  // The friends of EngineError are the door's classes and the tests'.
  const std::string header = dv_tree::CodeOnly(dv_tree::ReadText(top / "player/runtime/engine_error_report.h"));
  const size_t at = header.find("class EngineError {");
  ASSERT_NE(at, std::string::npos);
  const std::string error = header.substr(at, header.find("\n};", at) - at);
  const std::regex friend_of(R"(\bfriend\s+([^;]*);)");
  std::vector<std::string> friends;
  for (std::sregex_iterator it(error.begin(), error.end(), friend_of), end; it != end; ++it)
    friends.push_back((*it)[1].str());
  EXPECT_EQ(friends, (std::vector<std::string>{
                         "class Movie", "class ScriptMachine",
                         "int32_t EI_SetVectorFontData(ZQ_Object* handle, const uint8_t* data, uint32_t length)",
                         "struct EngineErrorTestAccess"}));
  EXPECT_NE(error.find(" private:"), std::string::npos);
  EXPECT_LT(error.find(" private:"), error.find("explicit EngineError(int code)"));
}

// A private tree with planted makings: each is found, and comments, log
// text, the reports and the allowed places are not.
TEST(CorruptDataDoor, FindsEveryPlantedMakingOutsideTheDoor) {
  const fs::path top = fs::temp_directory_path() /
                       ("dv_corrupt_door_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                        std::to_string(static_cast<long>(getpid())));
  fs::remove_all(top);
  fs::create_directories(top / "player/core/movies");
  fs::create_directories(top / "player/script");
  std::ofstream(top / "player/core/movies/movie.cpp")
      << "void Movie::ReportCorruptData() {\n"
         "  if (p) p->FatalError(EngineError::CorruptData());\n"  // the door: allowed once
         "  p->ReportError(EngineError::CorruptData());\n"       // a second time: found
         "}\n";
  std::ofstream(top / "player/core/movies/movie_loading.cpp")
      << "void Movie::Read() {\n"
         "  // p->FatalError(EngineError::CorruptData());\n"  // a comment
         "  Log(\"EngineError::CorruptData()\");\n"          // log text
         "  owner->ReportCorruptData();\n"                    // the door
         "  FailCorruptData();\n"                             // the door's own
         "  p->FatalError(EngineError::CorruptData());\n"     // another member of the friend: found
         "}\n";
  std::ofstream(top / "player/script/interpreter.cpp")
      << "void ScriptMachine::Run() { FatalError(EngineErrorTestAccess::CorruptData()); }\n";  // found
  std::vector<std::string> found = UsesOutsideTheDoor(top);
  std::sort(found.begin(), found.end());
  fs::remove_all(top);
  EXPECT_EQ(found, (std::vector<std::string>{"player/core/movies/movie.cpp:3: makes the code",
                                             "player/core/movies/movie_loading.cpp:6: makes the code",
                                             "player/script/interpreter.cpp:1: makes the code",
                                             "player/script/interpreter.cpp:1: the tests' way in"}));
}

// Each natural spelling of a way around the door, as a reader would write
// it in a scratch source: none compiles.
TEST(CorruptDataDoor, EachWayOfReportingCorruptDataButTheDoorFailsToCompile) {
  const std::string headers =
      "#include \"player/core/core_player.h\"\n#include \"player/core/movies/movie.h\"\n"
      "#include \"player/display/raster_environment.h\"\n";
  // A reader reports to the movie; other errors go their usual ways.
  const std::string control =
      "void Read(CorePlayer* p, Movie* m, RasterEnvironment* env) {\n"
      "  m->ReportCorruptData();\n"
      "  p->FatalError(EI_OutOfMemoryError);\n"
      "  p->ReportError(EI_BadImageDataError);\n"
      "  env->fatal_error(env->player, EI_OutOfMemoryError, 0);\n"
      "  const bool corrupt = EI_CorruptSWFDataError == 3;\n"
      "  (void)corrupt;\n"
      "}\n";
  dv_tree::ExpectEachPlantRefused(
      headers, control,
      {
          {"named", "void P(CorePlayer* p) { p->FatalError(EI_CorruptSWFDataError); }", "no viable conversion"},
          {"bare_number", "void P(CorePlayer* p) { p->FatalError(3); }", "no viable conversion"},
          {"alias_of_the_name",
           "constexpr int kBadFieldData = EI_CorruptSWFDataError;\nvoid P(CorePlayer* p) { p->ReportError(kBadFieldData); }",
           "no viable conversion"},
          {"alias_cast", "constexpr EngineError kBadData = static_cast<EngineError>(3);", "private constructor"},
          {"functional_cast", "void P(CorePlayer* p) { p->ReportError(EngineError(3)); }", "private constructor"},
          {"named_by_number", "void P(CorePlayer* p) { p->ReportError(EngineError::Named<3>()); }",
           "corrupt data is reported through its door"},
          {"the_doors_maker", "void P(CorePlayer* p) { p->FatalError(EngineError::CorruptData()); }",
           "private member"},
          {"the_rasters_hook", "void P(RasterEnvironment* env) { env->fatal_error(env->player, 3, 0); }",
           "no viable conversion"},
      });
}

}  // namespace corruptdoor
