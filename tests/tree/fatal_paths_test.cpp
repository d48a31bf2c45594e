// The process ends only where tests/tree/system_calls.txt lists: a broken
// invariant, a failure at start-up, a child whose command could not run, a
// signal handler. A movie's fault never ends it: corrupt data, a script
// past its limits or out of memory fail that movie alone (the engine's
// FatalError and ReportError paths), and the port ends the player for the
// device's sake only through ClientObject::AbortVorlaplayer. A guard reads
// the symbols every built object imports, so that no spelling of an end
// (exit, _exit, abort, quick_exit, std::terminate, a failed assert, a
// signal, an exec) escapes it; a trap the compiler makes an instruction of
// imports nothing, so the sources are read for that.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/tree/code_text.h"
#include "tests/tree/include_scan.h"
#include "tests/tree/system_calls.h"

namespace {

namespace fs = std::filesystem;

const std::set<std::string> kProcessEnds = {"process-ends", "signals", "syscalls", "commands"};

TEST(FatalPaths, NoObjectEndsTheProcessButTheListedPlaces) { dv_tree::ExpectOnlyListedCalls(kProcessEnds); }

TEST(FatalPaths, NoSourceTraps) {
  static const std::regex trap(R"(\b__builtin_trap\s*\()");
  std::vector<std::string> found;
  for (const char* folder : {"player", "dorvik", "tools", "extkit"}) {
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(fs::path(dv::SourceDir()) / folder)) {
      if (!e.is_regular_file() || !dv_tree::IsSource(e.path())) continue;
      if (std::regex_search(dv_tree::CodeOnly(dv_tree::ReadText(e.path())), trap))
        found.push_back(fs::relative(e.path(), dv::SourceDir()).generic_string());
    }
  }
  EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}

// Ends of the process, each spelled another ordinary way, in scratch
// objects: the guard refuses every one.
TEST(FatalPaths, TheSymbolGuardRefusesEachPlantedEnd) {
  const std::vector<dv_tree::CallPlant> plants = {
      {"exit", "#include <cstdlib>\nvoid Planted(bool bad) { if (bad) exit(1); }"},
      {"std_exit", "#include <cstdlib>\nvoid Planted(bool bad) { if (bad) std::exit(EXIT_FAILURE); }"},
      {"abort", "#include <cstdlib>\nvoid Planted(bool bad) { if (bad) std::abort(); }"},
      {"underscore_exit", "#include <unistd.h>\nvoid Planted(bool bad) { if (bad) _exit(2); }"},
      {"quick_exit", "#include <cstdlib>\nvoid Planted(bool bad) { if (bad) std::quick_exit(3); }"},
      {"terminate", "#include <exception>\nvoid Planted(bool bad) { if (bad) std::terminate(); }"},
      {"assert", "#undef NDEBUG\n#include <cassert>\nvoid Planted(int n) { assert(n > 0); }"},
      {"raise", "#include <csignal>\nvoid Planted(bool bad) { if (bad) std::raise(SIGABRT); }"},
      {"kill_self",
       "#include <csignal>\n#include <unistd.h>\nvoid Planted(bool bad) { if (bad) kill(getpid(), SIGKILL); }"},
      {"exec_replaces", "#include <unistd.h>\nvoid Planted(bool bad) { if (bad) execl(\"/bin/false\", \"false\", nullptr); }"},
  };
  const dv_tree::CallPlant control = {
      "through_the_door",
      "struct ClientObject { [[noreturn]] static void AbortVorlaplayer(const char* reason); };\n"
      "void Planted(bool bad) { if (bad) ClientObject::AbortVorlaplayer(\"planted\"); }"};
  dv_tree::ExpectEachPlantRefused(kProcessEnds, plants, control, "dorvik/instance/client_object_static.cpp", 0);
}

}  // namespace
