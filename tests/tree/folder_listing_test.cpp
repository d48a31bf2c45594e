// The port reads a folder's entries only through ListOpenFolder and
// ListFolderAt (dorvik/files/folder_listing.cpp), which list a descriptor of
// their own opened for reading: a listing made straight from a folder's
// O_PATH descriptor finds nothing (getdents fails with EBADF), and that
// fault once left a killed download's temporary in place for ever. No
// object of the player, the port or the tools imports a call that opens a
// listing (opendir, scandir, nftw, glob, getdents, a directory_iterator, a
// system call by number) but the door's, however the source spells it;
// readdir then reads only a listing the door opened. The source scan stays
// to name the line.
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
#include "tests/tree/system_calls.h"

namespace {

namespace fs = std::filesystem;

// "file:line: call" for every call that opens a folder's listing under the
// given folders of top, outside the door's own source.
std::vector<std::string> ListingsOutsideTheDoor(const fs::path& top, const std::vector<std::string>& folders) {
  static const std::regex opens(R"(\b(opendir|fdopendir|scandir|scandirat|getdents|getdents64|nftw|ftw|fts_open)\s*\()");
  std::vector<std::string> out;
  for (const std::string& folder : folders) {
    if (!fs::exists(top / folder)) continue;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(top / folder)) {
      if (!e.is_regular_file() || !dv_tree::IsSource(e.path())) continue;
      const fs::path rel = fs::relative(e.path(), top);
      if (rel == fs::path("dorvik/files/folder_listing.cpp")) continue;
      std::istringstream code(dv_tree::CodeOnly(dv_tree::ReadText(e.path())));
      std::string line;
      for (int n = 1; std::getline(code, line); ++n) {
        for (std::sregex_iterator it(line.begin(), line.end(), opens), end; it != end; ++it)
          out.push_back(rel.string() + ":" + std::to_string(n) + ": " + (*it)[1].str());
      }
    }
  }
  return out;
}

const std::vector<std::string> kPortFolders = {"dorvik", "tools"};

TEST(FolderListing, ThePortListsAFolderOnlyThroughItsDoor) {
  const fs::path top = dv::SourceDir();
  ASSERT_TRUE(fs::exists(top / "dorvik/files/folder_listing.cpp")) << "the check must read the real tree";
  const std::vector<std::string> found = ListingsOutsideTheDoor(top, kPortFolders);
  EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}

// A private tree with planted listings: only real calls outside the door
// are found.
TEST(FolderListing, FindsEveryPlantedListing) {
  const fs::path top = fs::temp_directory_path() /
                       ("dv_folder_listing_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                        "_" + std::to_string(static_cast<long>(getpid())));
  fs::remove_all(top);
  fs::create_directories(top / "dorvik/files");
  fs::create_directories(top / "dorvik/net");
  fs::create_directories(top / "tools/volume");
  std::ofstream(top / "dorvik/files/folder_listing.cpp") << "DIR* ListOpenFolder(int f) { return fdopendir(f); }\n";
  std::ofstream(top / "dorvik/net/a.cpp") << "void A(int f) {\n"
                                             "  DIR* d = fdopendir(dup(f));\n"           // found
                                             "  DIR* e = ListOpenFolder(f);\n"           // the door
                                             "  Print(\"opendir(%s) failed\", p);\n"     // a log line
                                             "  // opendir(p);\n"                        // a comment
                                             "  DIR* g = opendir (p);\n"                 // found
                                             "}\n";
  std::ofstream(top / "tools/volume/b.h") << "inline int B(int f, void* b) { return getdents64(f, b, 64); }\n";
  std::vector<std::string> found = ListingsOutsideTheDoor(top, kPortFolders);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"dorvik/net/a.cpp:2: fdopendir", "dorvik/net/a.cpp:6: opendir",
                                             "tools/volume/b.h:1: getdents64"}));
  fs::remove_all(top);
}

// The kinds of call that open a folder's listing (tests/tree/system_calls.h).
const std::set<std::string> kListingCalls = {"listings", "syscalls", "commands"};

TEST(FolderListing, NoObjectButTheDoorsImportsAListing) { dv_tree::ExpectOnlyListedCalls(kListingCalls); }

// Listings opened past the door, each another ordinary way, in scratch
// objects: the guard refuses every one.
TEST(FolderListing, TheSymbolGuardRefusesEachPlantedListing) {
  const std::vector<dv_tree::CallPlant> plants = {
      {"opendir",
       "#include <dirent.h>\nint Planted(const char* p) { DIR* d = opendir(p); int n = 0;\n"
       "  while (d && readdir(d)) ++n; if (d) closedir(d); return n; }"},
      {"fdopendir_dup",
       "#include <dirent.h>\n#include <unistd.h>\nint Planted(int f) { DIR* d = fdopendir(dup(f)); int n = 0;\n"
       "  while (d && readdir(d)) ++n; if (d) closedir(d); return n; }"},
      {"scandir",
       "#include <dirent.h>\n#include <cstdlib>\nint Planted(const char* p) { dirent** list = nullptr;\n"
       "  int n = scandir(p, &list, nullptr, alphasort); for (int i = 0; i < n; ++i) free(list[i]);\n"
       "  free(list); return n; }"},
      {"directory_iterator",
       "#include <filesystem>\nint Planted(const char* p) { std::error_code e; int n = 0;\n"
       "  for (std::filesystem::directory_iterator i(p, e), end; !e && i != end; i.increment(e)) ++n; return n; }"},
      {"recursive_directory_iterator",
       "#include <filesystem>\nint Planted(const char* p) { std::error_code e; int n = 0;\n"
       "  for (std::filesystem::recursive_directory_iterator i(p, e), end; !e && i != end; i.increment(e)) ++n;\n"
       "  return n; }"},
      {"nftw",
       "#include <ftw.h>\nint Count(const char*, const struct stat*, int, FTW*) { return 0; }\n"
       "int Planted(const char* p) { return nftw(p, Count, 8, FTW_PHYS); }"},
      {"glob",
       "#include <glob.h>\nsize_t Planted() { glob_t g; size_t n = glob(\"/psp/*\", 0, nullptr, &g) == 0 ? g.gl_pathc : 0;\n"
       "  globfree(&g); return n; }"},
      {"getdents64",
       "#include <dirent.h>\n#include <unistd.h>\nssize_t Planted(int f) { char b[4096]; return getdents64(f, b, sizeof b); }"},
      {"syscall_getdents64",
       "#include <sys/syscall.h>\n#include <unistd.h>\n"
       "long Planted(int f) { char b[4096]; return syscall(SYS_getdents64, f, b, sizeof b); }"},
      {"popen_ls",
       "#include <cstdio>\nint Planted() { FILE* ls = popen(\"ls /psp\", \"r\"); int n = 0;\n"
       "  while (ls && fgetc(ls) != EOF) ++n; if (ls) pclose(ls); return n; }"},
  };
  const dv_tree::CallPlant control = {
      "through_the_door",
      "#include <dirent.h>\nDIR* ListOpenFolder(int folder);\n"
      "int Planted(int f) { DIR* d = ListOpenFolder(f); int n = 0; while (d && readdir(d)) ++n;\n"
      "  if (d) closedir(d); return n; }"};
  dv_tree::ExpectEachPlantRefused(kListingCalls, plants, control, "dorvik/files/folder_listing.cpp", 0);
}

}  // namespace
