// A gradient or bitmap fill of a shape moves with the shape only when its
// inverse matrix was worked out by the placement (fill_placement.h), which
// keeps what a move works it out again from: no other engine source writes
// a fill record's inverse. A bitmap drawn into a script bitmap once
// (bitmap_drawing.cpp) never moves and keeps its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/tree/include_scan.h"

namespace {

namespace fs = std::filesystem;

// "file:line" of every write of an inverse (an assignment, or its address
// handed to a function) under player/, outside the allowed files.
std::vector<std::string> InverseWriters(const fs::path& top) {
  static const std::regex write(R"((->|\.)inverse\s*=[^=]|&\s*[A-Za-z_][A-Za-z0-9_]*\s*(->|\.)\s*inverse\b)");
  const fs::path allowed[] = {"player/display/fill_placement.cpp", "player/core/bitmaps/bitmap_drawing.cpp"};
  std::vector<std::string> out;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(top / "player")) {
    if (!e.is_regular_file() || !dv_tree::IsSource(e.path())) continue;
    const fs::path rel = fs::relative(e.path(), top);
    bool skip = false;
    for (const fs::path& a : allowed) skip = skip || rel == a;
    if (skip) continue;
    std::ifstream in(e.path());
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      const size_t comment = line.find("//");
      if (std::regex_search(comment == std::string::npos ? line : line.substr(0, comment), write)) {
        out.push_back(rel.string() + ":" + std::to_string(n));
      }
    }
  }
  return out;
}

TEST(FillInverseWriters, OnlyThePlacementWorksOutAShapeFillsInverse) {
  const fs::path top = dv::SourceDir();
  ASSERT_TRUE(fs::exists(top / "player/display/fill_placement.cpp"));
  const std::vector<std::string> found = InverseWriters(top);
  EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}

}  // namespace
