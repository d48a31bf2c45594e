// The settings the device keeps under /psp are replaced whole, through one
// door (dorvik/files/settings_file.cpp: a new file beside the old one, given
// the old one's owner and mode, renamed over it), never truncated in place,
// where a reader would find them empty or half written and a full store
// would lose them. Every place in the port, the tools and the extension kit
// that truncates a file it opens is listed below with what that file is (a
// driver's file read as it is written, a log, a file a movie names, a new
// file of the writer's own that is renamed after), and none of them names a
// /psp file. A new truncating write fails here until it is listed with its
// reason, or goes through the door. The general writers (those that open a
// path somebody names for writing) are listed too, each with how it keeps
// off the settings store or hands a file of it to the door. Beneath this
// source scan, which reads what each open does, a guard reads the symbols
// every built object imports: no object opens, cuts short or renames a file
// but those of the places tests/tree/system_calls.txt lists, however the
// source spells the call (open, openat, fopen, creat, a stream class,
// truncate, rename, a system call by number).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/tree/code_text.h"
#include "tests/tree/include_scan.h"
#include "tests/tree/system_calls.h"

namespace {

namespace fs = std::filesystem;

struct InPlaceWriter {
  const char* file;      // tree-relative
  const char* function;  // the function whose code truncates
  const char* what;      // the file it truncates, and why that is no settings file
};

const InPlaceWriter kInPlaceWriters[] = {
    {"dorvik/files/own_file.cpp", "OpenOwnStream",
     "the opener of the player's own logs and outputs; mode \"w\" only where a caller below asks"},
    {"dorvik/process/dorvik_debug.cpp", "DorvikDebug::SetLogFileName",
     "the log file an option names, started afresh unless appended to"},
    {"dorvik/instance/client_object_services.cpp", "ClientObject::SetTimingOutputFile",
     "the timing output an option names"},
    {"dorvik/instance/client_object_services.cpp", "ClientObject::WriteCacheStats",
     "the cache statistics' new file, renamed over the old one when whole"},
    {"dorvik/instance/client_object_soft_events.cpp", "OpenOutput",
     "a QDDebug output directly in /tmp"},
    {"dorvik/files/named_file_write.cpp", "WriteInPlace",
     "a path a movie names (putfile:, the file writer of the device natives) outside the settings "
     "store, perhaps a driver's file: WriteNamedFile hands a file of /psp to the door first"},
    {"dorvik/device/frame_buffer.cpp", "FrameBuffer::AssureFrameBuffer",
     "the frame-buffer stand-in, sized to the screen"},
    {"dorvik/device/frame_buffer.cpp", "FrameBuffer::DumpToFile", "a screen dump a movie asks for"},
    {"dorvik/device/frame_buffer.cpp", "FrameBuffer::SetDriverValue",
     "a value of the frame-buffer driver, read as it is written"},
    {"dorvik/process/machine_changes.cpp", "SetMachineClock",
     "the clock offset's new file under /tmp, renamed over the old one when whole"},
    {"dorvik/net/http_cache_entry.cpp", "HTTPCacheEntry::OpenBackingStoreFile",
     "the opener of an HTTP cache entry's files"},
    {"dorvik/net/http_cache_entry.cpp", "HTTPCacheEntry::DumpCommon",
     "an HTTP cache entry's own file"},
    {"dorvik/net/cache_folder.cpp", "OpenInStreamCache", "a file of the capture folder"},
    {"dorvik/files/state_file.cpp", "WriteStateFile",
     "a board driver's value under /proc (brightness, mute, the power signal's pid), read as it is written"},
    {"tools/volume/volume_mixer.cpp", "SetDriverMute",
     "the audio driver's speaker mute, read as it is written"},
    {"tools/fb2png/fb2png.cpp", "main", "the PNG the viewer is asked to write"},
};

// The name a definition that starts at the first column gives, as
// "Class::Function" or "Function"; empty for any other line.
std::string DefinedName(const std::string& line) {
  if (line.empty() || !(isalpha(static_cast<unsigned char>(line[0])) || line[0] == '_')) return "";
  static const std::regex definition(R"(([A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_~][A-Za-z0-9_]*)*)\s*\()");
  std::smatch m;
  if (!std::regex_search(line, m, definition)) return "";
  const std::string name = m[1].str();
  if (name == "namespace" || name == "if" || name == "for" || name == "while") return "";
  return name;
}

// Every place that opens a file for writing by a name it is given (a movie's
// path opened confined, or a name in an open folder), and why a settings file
// cannot come to harm there. `door`: it may reach the settings store, and its
// source asks the door whether the folder is the store (IsSettingsStore) and
// then writes through it.
struct NamedWriter {
  const char* file;
  const char* function;
  bool door;
  const char* what;
};

const NamedWriter kNamedWriters[] = {
    {"dorvik/files/settings_file.cpp", "SettingsFileReplacement::PrepareIn", false,
     "the door's own new file beside a settings file"},
    {"dorvik/files/named_file_write.cpp", "WriteInPlace", true,
     "a movie's path (putfile:, the device natives' file writer) once the store was ruled out"},
    {"dorvik/net/download_object.cpp", "NetDownloadRequest::CreateNewFile", true,
     "a download's new file, private in the store and given the old file's owner and mode there"},
    {"dorvik/net/download_shares.cpp", "DownloadShares::RecordOwner", false,
     "the record of a download's site, in the records folder under /tmp"},
    {"dorvik/net/cache_folder.cpp", "CreateTempIn", false, "a new file of the capture folder"},
    {"dorvik/files/persistent_data_object.cpp", "WriteSiteMark", false,
     "the mark of a persistent store's site, in that store's folder"},
    {"dorvik/files/persistent_data_object.cpp", "PersistentDataRequest::Write", false,
     "a persistent store's file, in that store's folder"},
    {"dorvik/instance/client_object_soft_events.cpp", "OpenOutput", false,
     "a QDDebug output, opened only below /tmp"},
    {"dorvik/device/frame_buffer.cpp", "FrameBuffer::DumpToFile", false,
     "a screen dump, only to a file directly in /tmp"},
};

struct SourceWrite {
  std::string file;
  std::string function;
  int line;
  std::string text;
};

struct TreeWrites {
  std::vector<SourceWrite> truncations;
  // Opens for writing by a given name: openat and OpenConfined calls with a
  // writing flag.
  std::vector<SourceWrite> named_opens;
  // The code of every source, by file.
  std::map<std::string, std::string> code;
  // The code of each function (file, name) that names a file under /psp.
  std::map<std::pair<std::string, std::string>, std::string> psp_functions;
};

// Every truncating open in one source (O_TRUNC, (f)truncate, creat, and a
// stream mode of "w"), every open for writing by a given name, and the
// functions that name a /psp file.
void FindTruncations(const fs::path& root, const fs::path& path, TreeWrites* found) {
  static const std::regex truncating(R"(\bO_TRUNC\b|\bf?truncate\s*\(|\bcreat\s*\(|"w[b+]*")");
  static const std::regex named_open(R"(\b(openat|OpenConfined)\s*\()");
  static const std::regex writing(R"(\bO_(WRONLY|RDWR|CREAT|TRUNC)\b)");
  const std::string rel = fs::relative(path, root).generic_string();
  const std::string code = dv_tree::CodeOnly(dv_tree::ReadText(path), dv_tree::Literals::kKeep);
  found->code[rel] = code;
  std::istringstream lines(code);
  std::map<std::string, std::string> bodies;
  std::set<std::string> naming_psp;
  std::string line;
  std::string function;
  int number = 0;
  std::vector<std::string> functions;  // the function of each line
  while (std::getline(lines, line)) {
    ++number;
    const std::string defined = DefinedName(line);
    if (!defined.empty()) function = defined;
    functions.push_back(function);
    bodies[function] += line + "\n";
    if (std::regex_search(line, truncating)) found->truncations.push_back({rel, function, number, line});
    if (line.find("\"/psp/") != std::string::npos) naming_psp.insert(function);
  }
  for (const std::string& f : naming_psp) found->psp_functions[{rel, f}] = bodies[f];
  // Each call's arguments to their closing parenthesis, over lines.
  for (std::sregex_iterator m(code.begin(), code.end(), named_open), end; m != end; ++m) {
    const size_t open = static_cast<size_t>(m->position(0) + m->length(0));
    size_t close = open;
    for (int depth = 1; close < code.size() && depth > 0; ++close) {
      if (code[close] == '(') ++depth;
      if (code[close] == ')') --depth;
    }
    const std::string call = code.substr(static_cast<size_t>(m->position(0)), close - static_cast<size_t>(m->position(0)));
    if (!std::regex_search(call, writing)) continue;
    const int at = static_cast<int>(std::count(code.begin(), code.begin() + m->position(0), '\n'));
    found->named_opens.push_back({rel, functions[static_cast<size_t>(at)], at + 1, call});
  }
}

const TreeWrites& ScanTreeWrites() {
  static const TreeWrites found = [] {
    TreeWrites scan;
    const fs::path root = dv::SourceDir();
    for (const char* top : {"dorvik", "tools", "extkit"}) {
      for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
        if (!entry.is_regular_file() || !dv_tree::IsSource(entry.path())) continue;
        FindTruncations(root, entry.path(), &scan);
      }
    }
    return scan;
  }();
  return found;
}

bool Listed(const std::string& file, const std::string& function) {
  for (const InPlaceWriter& w : kInPlaceWriters)
    if (file == w.file && function == w.function) return true;
  return false;
}

TEST(SettingsFiles, OnlyTheListedPlacesTruncateAFileInPlace) {
  const TreeWrites& found = ScanTreeWrites();
  std::set<std::pair<std::string, std::string>> seen;
  for (const SourceWrite& w : found.truncations) {
    seen.insert({w.file, w.function});
    EXPECT_TRUE(Listed(w.file, w.function))
        << w.file << ":" << w.line << " (" << w.function << ") truncates a file in place:\n"
        << w.text << "\nA settings file goes through ReplaceSettingsFile "
        << "(dorvik/files/settings_file.h); any other is listed in this test with what it is.";
  }
  // The list stays true: each row still truncates.
  for (const InPlaceWriter& w : kInPlaceWriters)
    EXPECT_TRUE(seen.count({w.file, w.function})) << w.file << " " << w.function
                                                  << " truncates nothing any more: drop its row";
}

// Nor does a function that names a /psp file hand it to one of them.
TEST(SettingsFiles, NoPlaceThatTruncatesNamesOrIsHandedASettingsFile) {
  const TreeWrites& found = ScanTreeWrites();
  ASSERT_FALSE(found.psp_functions.empty());
  for (const auto& named : found.psp_functions) {
    const std::string& file = named.first.first;
    const std::string& function = named.first.second;
    EXPECT_FALSE(Listed(file, function)) << file << " " << function
                                         << " truncates in place and names a /psp file";
    for (const InPlaceWriter& w : kInPlaceWriters) {
      std::string callee = w.function;
      const size_t colons = callee.rfind("::");
      if (colons != std::string::npos) callee = callee.substr(colons + 2);
      if (callee == "main") continue;
      EXPECT_FALSE(std::regex_search(named.second, std::regex("\\b" + callee + "\\s*\\(")))
          << file << " " << function << " names a /psp file and calls " << w.function
          << ", which truncates in place";
    }
  }
}

TEST(SettingsFiles, TheDoorWritesANewFileKeepsTheOwnerAndRenamesIt) {
  const std::string door =
      dv_tree::CodeOnly(dv_tree::ReadText(fs::path(dv::SourceDir()) / "dorvik/files/settings_file.cpp"),
                       dv_tree::Literals::kKeep);
  EXPECT_NE(door.find("O_EXCL"), std::string::npos);
  EXPECT_NE(door.find("fsync("), std::string::npos);
  EXPECT_TRUE(std::regex_search(door, std::regex(R"(\brenameat\s*\()")));
  EXPECT_TRUE(std::regex_search(door, std::regex(R"(\bfchown\s*\()")));
  EXPECT_TRUE(std::regex_search(door, std::regex(R"(\bfchmod\s*\()")));
  EXPECT_FALSE(std::regex_search(door, std::regex(R"(\bO_TRUNC\b|truncate\s*\()")));
}

// A path somebody names (a movie, a download's folder) may lead into the
// settings store: every open for writing by a given name is listed, and
// those that may reach the store ask the door and write through it.
TEST(SettingsFiles, EveryWriterOfANamedPathIsListedAndTheStoresGoThroughTheDoor) {
  const TreeWrites& found = ScanTreeWrites();
  std::set<std::pair<std::string, std::string>> seen;
  for (const SourceWrite& w : found.named_opens) {
    seen.insert({w.file, w.function});
    bool listed = false;
    for (const NamedWriter& n : kNamedWriters) listed = listed || (w.file == n.file && w.function == n.function);
    EXPECT_TRUE(listed) << w.file << ":" << w.line << " (" << w.function << ") opens a named file for writing:\n"
                        << w.text << "\nA file of the settings store is written through "
                        << "dorvik/files/settings_file.h; list the place here with how it keeps to that.";
  }
  for (const NamedWriter& n : kNamedWriters) {
    EXPECT_TRUE(seen.count({n.file, n.function})) << n.file << " " << n.function
                                                  << " opens nothing by name for writing any more: drop its row";
    if (!n.door) continue;
    const std::string& code = found.code.at(n.file);
    EXPECT_TRUE(std::regex_search(code, std::regex(R"(\bIsSettingsStore\s*\()")))
        << n.file << " does not ask whether its folder is the settings store";
    EXPECT_TRUE(std::regex_search(code, std::regex(R"(\b(ReplaceSettingsFileIn|KeepSettingsFilePromise)\s*\()")))
        << n.file << " does not write a settings file through the door";
  }
  // The movies' two file writers both go through the one that asks.
  for (const char* file : {"dorvik/device/file_natives.cpp", "dorvik/instance/client_object_fscommand.cpp"})
    EXPECT_TRUE(std::regex_search(found.code.at(file), std::regex(R"(\bWriteNamedFile\s*\()"))) << file;
}

// The kinds of call that open, cut short or replace a file
// (tests/tree/system_calls.h).
const std::set<std::string> kFileCalls = {"opens", "truncates", "renames", "syscalls", "commands"};

TEST(SettingsFiles, NoObjectOpensTruncatesOrReplacesAFileButTheListedPlaces) {
  dv_tree::ExpectOnlyListedCalls(kFileCalls);
}

// A settings file written in place, each another ordinary way, in scratch
// objects: the guard refuses every one.
TEST(SettingsFiles, TheSymbolGuardRefusesEachPlantedWrite) {
  const std::vector<dv_tree::CallPlant> plants = {
      {"open_trunc", "#include <fcntl.h>\nint Planted() { return open(\"/psp/volume\", O_WRONLY | O_TRUNC); }"},
      {"openat_creat",
       "#include <fcntl.h>\nint Planted() { return openat(AT_FDCWD, \"/psp/volume\", O_WRONLY | O_CREAT | O_TRUNC, 0600); }"},
      {"creat", "#include <fcntl.h>\nint Planted() { return creat(\"/psp/volume\", 0600); }"},
      {"fopen_w",
       "#include <cstdio>\nvoid Planted(int v) { FILE* f = fopen(\"/psp/volume\", \"w\");\n"
       "  if (f) { fprintf(f, \"%d\\n\", v); fclose(f); } }"},
      {"freopen", "#include <cstdio>\nbool Planted() { return freopen(\"/psp/volume\", \"w\", stdout) != nullptr; }"},
      {"ofstream", "#include <fstream>\nvoid Planted(int v) { std::ofstream out(\"/psp/volume\"); out << v; }"},
      {"fstream_out",
       "#include <fstream>\nvoid Planted(int v) { std::fstream f(\"/psp/volume\", std::ios::in | std::ios::out);\n"
       "  f << v; }"},
      {"truncate", "#include <unistd.h>\nint Planted() { return truncate(\"/psp/volume\", 0); }"},
      {"ftruncate", "#include <unistd.h>\nint Planted(int fd) { return ftruncate(fd, 0); }"},
      {"resize_file",
       "#include <filesystem>\nvoid Planted() { std::error_code e; std::filesystem::resize_file(\"/psp/volume\", 0, e); }"},
      {"rename_over", "#include <cstdio>\nint Planted() { return rename(\"/tmp/volume\", \"/psp/volume\"); }"},
      {"syscall_openat",
       "#include <fcntl.h>\n#include <sys/syscall.h>\n#include <unistd.h>\n"
       "long Planted() { return syscall(SYS_openat, AT_FDCWD, \"/psp/volume\", O_WRONLY | O_TRUNC); }"},
      {"shell_redirect", "#include <cstdlib>\nint Planted() { return system(\"echo 7 > /psp/volume\"); }"},
  };
  const dv_tree::CallPlant control = {
      "through_the_door",
      "#include <cstddef>\nbool ReplaceSettingsFile(const char* path, const void* data, size_t size);\n"
      "bool Planted() { return ReplaceSettingsFile(\"/psp/volume\", \"7\\n\", 2); }"};
  dv_tree::ExpectEachPlantRefused(kFileCalls, plants, control, "dorvik/files/settings_file.cpp", 0);
}

}  // namespace
