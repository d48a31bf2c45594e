// Every line the process writes to its log passes one door, which bounds
// what each movie's work writes (player/runtime/log_bound.h): the engine's
// lines reach the port only through its services, the port's logger and
// the engine's own sink without a port ask the door for each line, only a
// trace()'s lines (which passed the trace door) skip the line door, and
// nothing else writes to the standard streams, the system log or a raw
// descriptor but the places tests/tree/system_calls.txt lists, none of
// which a movie's actions reach: a guard reads the symbols every built
// object imports, so that no spelling of such a write escapes it. The
// source scan below stays for what symbols cannot tell: which descriptor a
// write goes to, and that the sinks ask the door.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/tree/code_text.h"
#include "tests/tree/include_scan.h"
#include "tests/tree/system_calls.h"

namespace {

namespace fs = std::filesystem;
using dv_tree::IsSource;

// The places that write past the logger: the rows of the standard streams
// and the system log in tests/tree/system_calls.txt, each with why no
// movie's actions reach it.
std::set<std::string> DirectWriterPlaces() {
  std::vector<std::string> errors;
  std::set<std::string> places;
  for (const dv_tree::CallPlace& p :
       dv_tree::ReadCallPlaces(dv_tree::ReadText(fs::path(dv::SourceDir()) / "tests/tree/system_calls.txt"), &errors))
    if (p.kind == "std-streams" || p.kind == "syslog") places.insert(p.source);
  EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
  return places;
}

// "file:line" for every direct write to the standard streams or the
// system log under player/ and dorvik/, by file.
std::map<std::string, std::vector<int>> DirectWriters(const fs::path& top) {
  static const std::regex writer(
      R"(\b(v?fprintf\s*\(\s*stderr|v?fprintf\s*\(\s*stdout|v?printf\s*\(|puts\s*\(|fputs\s*\([^;]*\b(stderr|stdout)\b|fwrite\s*\([^;]*\b(stderr|stdout)\b|v?syslog\s*\(|perror\s*\(|std::cerr|std::cout|std::clog|write\s*\(\s*(2|1|STDERR_FILENO|STDOUT_FILENO)\s*,))");
  std::map<std::string, std::vector<int>> found;
  for (const char* dir : {"player", "dorvik"}) {
    if (!fs::exists(top / dir)) continue;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(top / dir)) {
      if (!e.is_regular_file() || !IsSource(e.path())) continue;
      const std::string rel = fs::relative(e.path(), top).generic_string();
      std::istringstream code(dv_tree::CodeOnly(dv_tree::ReadText(e.path())));
      std::string line;
      for (int n = 1; std::getline(code, line); ++n) {
        // The regular expression only where a writer's name is.
        if (line.find("printf") == std::string::npos && line.find("puts") == std::string::npos &&
            line.find("fwrite") == std::string::npos && line.find("syslog") == std::string::npos &&
            line.find("perror") == std::string::npos && line.find("std::c") == std::string::npos &&
            line.find("write") == std::string::npos) {
          continue;
        }
        if (std::regex_search(line, writer)) found[rel].push_back(n);
      }
    }
  }
  return found;
}

std::vector<std::string> UnlistedWriters(const fs::path& top) {
  static const std::set<std::string> listed = DirectWriterPlaces();
  std::vector<std::string> out;
  for (const auto& file : DirectWriters(top)) {
    if (listed.count(file.first)) continue;
    for (int line : file.second) out.push_back(file.first + ":" + std::to_string(line));
  }
  return out;
}

size_t Occurrences(const std::string& code, const std::string& what) {
  size_t n = 0;
  for (size_t at = code.find(what); at != std::string::npos; at = code.find(what, at + 1)) ++n;
  return n;
}

TEST(LogDoor, NothingButTheListedPlacesWritesPastTheLogger) {
  const fs::path top = dv::SourceDir();
  const auto found = DirectWriters(top);
  ASSERT_TRUE(found.count("dorvik/process/dorvik_debug.cpp")) << "the check must see the logger's own writes";
  const std::vector<std::string> unlisted = UnlistedWriters(top);
  EXPECT_TRUE(unlisted.empty()) << "write through DorvikDebug or PortLog: " << ::testing::PrintToString(unlisted);
}

TEST(LogDoor, TheSinksAskTheDoorAndOnlyATracesLinesSkipIt) {
  const fs::path top = dv::SourceDir();
  const std::string logger = dv_tree::CodeOnly(dv_tree::ReadText(top / "dorvik/process/dorvik_debug.cpp"));
  const std::string engine_own = dv_tree::CodeOnly(dv_tree::ReadText(top / "player/runtime/port_services.cpp"));
  for (const std::string* sink : {&logger, &engine_own}) {
    EXPECT_EQ(Occurrences(*sink, "AdmitLogLine("), 1u);
    EXPECT_EQ(Occurrences(*sink, "AdmitScriptTrace("), 1u);
  }
  // The port's services hand the engine's lines and traces to the logger.
  const std::string services = dv_tree::CodeOnly(dv_tree::ReadText(top / "dorvik/system_interface/port_services.cpp"));
  EXPECT_NE(services.find("DorvikDebug::VPrintLevel("), std::string::npos);
  EXPECT_NE(services.find("DorvikDebug::ScriptTrace("), std::string::npos);
  // The line door is skipped once: by the trace's lines.
  static const std::regex skipped(R"(VPrintThroughDoor\s*\([^;]*\bfalse\s*\))");
  size_t skips = 0;
  for (const char* dir : {"player", "dorvik"}) {
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(top / dir)) {
      if (!e.is_regular_file() || !IsSource(e.path())) continue;
      const std::string code = dv_tree::CodeOnly(dv_tree::ReadText(e.path()));
      const size_t here = std::distance(std::sregex_iterator(code.begin(), code.end(), skipped), std::sregex_iterator());
      if (here) EXPECT_EQ(fs::relative(e.path(), top).generic_string(), "dorvik/process/dorvik_debug.cpp");
      skips += here;
    }
  }
  EXPECT_EQ(skips, 1u);
  // The running code's context puts its account in force.
  const std::string security = dv_tree::CodeOnly(dv_tree::ReadText(top / "player/core/net/script_security.cpp"));
  EXPECT_NE(security.find("SetLogAccountInForce(current_ ?"), std::string::npos);
}

// A private tree with planted writers: only code that writes is found.
TEST(LogDoor, FindsEveryPlantedWriter) {
  const fs::path top = fs::temp_directory_path() /
                       ("dv_log_door_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                        std::to_string(static_cast<long>(getpid())));
  fs::remove_all(top);
  fs::create_directories(top / "player/core");
  fs::create_directories(top / "dorvik/net");
  std::ofstream(top / "player/core/a.cpp") << "void A() {\n"
                                              "  fprintf(stderr, \"x\");\n"      // 2: found
                                              "  // printf(\"y\");\n"            // a comment
                                              "  PortLog(1, \"printf(\");\n"     // a line's text
                                              "  std::cerr << 1;\n"              // 5: found
                                              "}\n";
  std::ofstream(top / "dorvik/net/b.cpp") << "void B(FILE* f) {\n"
                                             "  fputs(\"z\", f);\n"              // a file of its own
                                             "  fputs(\"z\",\n stderr);\n"       // split over lines: not seen
                                             "  write(2, \"w\", 1);\n"           // 4: found
                                             "  syslog(3, \"s\");\n"             // 5: found
                                             "  printf(\"p\");\n"                // 6: found
                                             "}\n";
  const std::vector<std::string> found = UnlistedWriters(top);
  fs::remove_all(top);
  EXPECT_EQ(found, (std::vector<std::string>{"dorvik/net/b.cpp:5", "dorvik/net/b.cpp:6", "dorvik/net/b.cpp:7",
                                             "player/core/a.cpp:2", "player/core/a.cpp:5"}));
}

// The kinds of call that write past the logger (tests/tree/system_calls.h).
const std::set<std::string> kLogCalls = {"std-streams", "syslog", "fd-writes", "syscalls", "commands"};

TEST(LogDoor, NoObjectImportsAWritePastTheLoggerButTheListedPlaces) { dv_tree::ExpectOnlyListedCalls(kLogCalls); }

// Writes past the logger, each spelled another ordinary way, in scratch
// objects: the guard refuses every one.
TEST(LogDoor, TheSymbolGuardRefusesEachPlantedWriter) {
  const std::vector<dv_tree::CallPlant> plants = {
      {"fprintf_stderr", "#include <cstdio>\nvoid Planted(int n) { std::fprintf(stderr, \"planted %d\\n\", n); }"},
      {"fputs_stderr", "#include <cstdio>\nvoid Planted() { fputs(\"planted\\n\", stderr); }"},
      {"vfprintf_stderr",
       "#include <cstdarg>\n#include <cstdio>\nvoid Planted(const char* f, va_list a) { vfprintf(stderr, f, a); }"},
      {"cerr", "#include <iostream>\nvoid Planted(int n) { std::cerr << \"planted \" << n << '\\n'; }"},
      {"write_2", "#include <unistd.h>\nvoid Planted() { ssize_t n = write(STDERR_FILENO, \"planted\\n\", 8); (void)n; }"},
      {"dprintf_2", "#include <cstdio>\nvoid Planted(int n) { dprintf(2, \"planted %d\\n\", n); }"},
      {"perror", "#include <cstdio>\nvoid Planted() { perror(\"planted\"); }"},
      {"printf", "#include <cstdio>\nvoid Planted(int n) { printf(\"planted %d\\n\", n); }"},
      {"syslog", "#include <syslog.h>\nvoid Planted(int n) { syslog(LOG_ERR, \"planted %d\", n); }"},
      {"vsyslog",
       "#include <cstdarg>\n#include <syslog.h>\nvoid Planted(const char* f, va_list a) { vsyslog(LOG_ERR, f, a); }"},
      {"syscall_write",
       "#include <sys/syscall.h>\n#include <unistd.h>\nvoid Planted() { syscall(SYS_write, 2, \"planted\\n\", 8); }"},
      {"shell_echo", "#include <cstdlib>\nint Planted() { return system(\"echo planted >&2\"); }"},
  };
  const dv_tree::CallPlant control = {
      "through_the_logger",
      "struct DorvikDebug { static void Print(const char*, ...); };\n"
      "void Planted(int n) { DorvikDebug::Print(\"planted %d\\n\", n); }"};
  dv_tree::ExpectEachPlantRefused(kLogCalls, plants, control, "dorvik/process/dorvik_debug.cpp", 0);
}

}  // namespace
