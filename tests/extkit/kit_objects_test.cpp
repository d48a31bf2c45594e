// The kit ships as relocatable objects: oxtavel.o leaves open only what
// pemlist.o and the C/C++ runtime provide, and the player links neither.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// Runs nm with the given options and returns the symbol names it lists
// (version suffixes such as "@@GLIBC_2.2.5" dropped).
std::set<std::string> Symbols(const std::string& options, const std::string& file) {
  std::set<std::string> names;
  std::string command = std::string(DV_NM) + " " + options + " '" + file + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr) << command;
  if (!pipe) return names;
  char line[4096];
  while (fgets(line, sizeof line, pipe)) {
    std::istringstream fields(line);
    std::string field, last;
    while (fields >> field) last = field;
    // nm puts the name last whether or not an address precedes it, as with undefined symbols, so
    // the last field serves for both.
    if (last.empty() || last.back() == ':') continue;  // "file.o:" headers
    names.insert(last.substr(0, last.find('@')));
  }
  // The error output is discarded, so the exit status is what reveals that nm failed, for example
  // on a file that is not there.
  EXPECT_EQ(pclose(pipe), 0) << command;
  return names;
}

std::set<std::string> RuntimeSymbols() {
  std::set<std::string> all;
  std::string libs = DV_KIT_RUNTIME_LIBS;
  size_t start = 0;
  // Splits a list separated by colons, skipping empty items. For "a.so:b.so" the items start at 0
  // and 5; start then becomes 10, past the size of 9, and the loop ends.
  while (start <= libs.size()) {
    size_t end = libs.find(':', start);
    if (end == std::string::npos) end = libs.size();
    std::string lib = libs.substr(start, end - start);
    if (!lib.empty()) {
      std::set<std::string> s = Symbols("-D --defined-only", lib);
      EXPECT_FALSE(s.empty()) << lib;
      all.insert(s.begin(), s.end());
    }
    start = end + 1;
  }
  all.insert("_GLOBAL_OFFSET_TABLE_");  // made by the linker for position-independent code
  return all;
}

bool IsRelocatable(const char* path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char header[18] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  // A file shorter than 18 bytes fails the read and is no object. The literal is split because E
  // is a hex digit and would be taken into the \x escape.
  if (!in || memcmp(header, "\x7f" "ELF", 4) != 0) return false;
  // Byte 5 gives the byte order, 1 for little-endian, and the type is the two bytes at offset 16.
  // The bytes 01 00 read little-endian give 1.
  unsigned type = header[5] == 1 ? header[16] | header[17] << 8 : header[16] << 8 | header[17];
  return type == 1;  // ET_REL
}

TEST(KitObjects, AreRelocatableObjects) {
  for (const char* path : {DV_PEMLIST_OBJECT, DV_OXTAVEL_OBJECT}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(IsRelocatable(path));
  }
  // A linked program has another type, which shows that the check can also say no.
  EXPECT_FALSE(IsRelocatable(DV_PLAYER_PROGRAM));
}

TEST(KitObjects, OxtavelNeedsOnlyPemlistAndTheRuntime) {
  std::set<std::string> open = Symbols("-u", DV_OXTAVEL_OBJECT);
  std::set<std::string> pemlist = Symbols("-g --defined-only", DV_PEMLIST_OBJECT);
  std::set<std::string> runtime = RuntimeSymbols();
  // An empty set would let the loop below pass without checking a single name.
  ASSERT_FALSE(open.empty());
  int from_pemlist = 0;
  for (const std::string& name : open) {
    SCOPED_TRACE(name);
    bool in_pemlist = pemlist.count(name) > 0;
    from_pemlist += in_pemlist;
    EXPECT_TRUE(in_pemlist || runtime.count(name)) << "provided by neither pemlist nor the runtime";
  }
  EXPECT_GT(from_pemlist, 0);  // the request queue is pemlist's list
  // The mangled name of the ExtDblLnkList constructor without arguments, which oxtavel uses but
  // must not define itself.
  EXPECT_GT(open.count("_ZN13ExtDblLnkListC1Ev"), 0u);
}

TEST(KitObjects, PemlistNeedsOnlyTheRuntime) {
  std::set<std::string> runtime = RuntimeSymbols();
  for (const std::string& name : Symbols("-u", DV_PEMLIST_OBJECT)) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(runtime.count(name));
  }
}

TEST(KitObjects, ThePlayerHoldsNoKitSymbol) {
  std::set<std::string> kit = Symbols("-g --defined-only", DV_PEMLIST_OBJECT);
  std::set<std::string> oxtavel = Symbols("-g --defined-only", DV_OXTAVEL_OBJECT);
  kit.insert(oxtavel.begin(), oxtavel.end());
  ASSERT_GT(kit.count("GenericExtensionsCallMethod"), 0u);
  // Without -g the player's local symbols are listed too. The searches by part of a name also find
  // kit classes inside mangled names that the objects do not export.
  std::set<std::string> player = Symbols("--defined-only", DV_PLAYER_PROGRAM);
  ASSERT_FALSE(player.empty());
  for (const std::string& name : player) {
    SCOPED_TRACE(name);
    EXPECT_EQ(kit.count(name), 0u);
    EXPECT_EQ(name.find("ExtDblLnk"), std::string::npos);
    EXPECT_EQ(name.find("GenericExtensions"), std::string::npos);
    EXPECT_EQ(name.find("GenericProcessingObject"), std::string::npos);
  }
}

}  // namespace
