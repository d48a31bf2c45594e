// A gradient or bitmap fill of a shape moves with the shape only when its
// inverse matrix was worked out by the placement (fill_placement.h), which
// keeps what a move works it out again from. The language keeps that: a
// record's inverse and placement are private to FillPlace, whose friends
// are the placing functions (a bitmap drawn into a script bitmap once is
// placed there too), and whose readers get copies. Here: each natural way
// of writing them elsewhere fails to compile; and what the compiler cannot
// see, that the friends stay those and that no engine source names the
// tests' way in.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/tree/code_text.h"
#include "tests/tree/include_scan.h"
#include "tests/tree/scratch_compile.h"

// Named: the sources of a test batch share one anonymous namespace.
namespace fillinverse {

namespace fs = std::filesystem;

TEST(FillInverseWriters, EachWayOfWritingAFillsInverseOutsideThePlacementFailsToCompile) {
  const std::string headers =
      "#include \"player/display/bitmap_fill.h\"\n#include \"player/display/gradient_fill.h\"\n";
  // Reading, and placing through the door, compile.
  const std::string control =
      "FixedMatrix Read(const GradientFillRecord& g, const BitmapFillRecord& b) {\n"
      "  return g.place.placement().rule == FillPlacementRule::kShapeFill ? g.place.inverse() : b.place.inverse();\n"
      "}\n"
      "void Place(GradientFillRecord* g, const FixedMatrix& m) { PlaceGradientFill(g, m, FillPlacementRule::kShapeFill, 1); }\n";
  dv_tree::ExpectEachPlantRefused(
      headers, control,
      {
          {"field_assigned", "void P(GradientFillRecord* g, const FixedMatrix& m) { g->place.inverse_ = m; }", "private member"},
          {"inverted_into_it", "void P(BitmapFillRecord* b, const FixedMatrix& m) { MatrixInvert(m, &b->place.inverse()); }", "temporary"},
          {"reference_kept", "void P(GradientFillRecord* g) { FixedMatrix& inverse = g->place.inverse(); inverse.tx += 256; }", "non-const lvalue reference"},
          {"const_cast", "void P(BitmapFillRecord* b) { const_cast<FixedMatrix&>(b->place.inverse()).tx += 256; }", "const_cast from rvalue"},
          {"placement_rewritten",
           "void P(GradientFillRecord* g, const FixedMatrix& m) { g->place.placement_.object = m; }", "private member"},
          {"rule_through_accessor",
           "void P(BitmapFillRecord* b) { b->place.placement().rule = FillPlacementRule::kUnplaced; }", "not assignable"},
          {"place_made_from_parts",
           "void P(GradientFillRecord* g, const FixedMatrix& m) { g->place = FillPlace{m, FillPlacement{}}; }", "no matching constructor"},
      });
}

TEST(FillInverseWriters, ThePlacementIsTheOneFriendOfAFillsPlace) {
  const fs::path top = dv::SourceDir();
  const std::string header = dv_tree::CodeOnly(dv_tree::ReadText(top / "player/display/fill_placement.h"));
  const size_t at = header.find("class FillPlace {");
  ASSERT_NE(at, std::string::npos);
  const std::string place = header.substr(at, header.find("\n};", at) - at);
  const std::regex friend_of(R"(\bfriend\s+(?:void\s+(\w+)\s*\(|struct\s+(\w+)\s*;))");
  std::vector<std::string> friends;
  for (std::sregex_iterator it(place.begin(), place.end(), friend_of), end; it != end; ++it)
    friends.push_back((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
  EXPECT_EQ(friends, (std::vector<std::string>{"PlaceGradientFill", "PlaceBitmapFill", "PlaceDrawnBitmap",
                                               "FillPlaceTestAccess"}));
  const std::regex any_friend(R"(\bfriend\b)");
  EXPECT_EQ(std::distance(std::sregex_iterator(place.begin(), place.end(), any_friend), std::sregex_iterator()), 4);
  // The tests' way in is the tests' alone.
  for (const char* folder : {"player", "dorvik", "extkit", "tools"}) {
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(top / folder)) {
      if (!e.is_regular_file() || !dv_tree::IsSource(e.path())) continue;
      const std::string rel = fs::relative(e.path(), top).generic_string();
      if (rel == "player/display/fill_placement.h") continue;
      EXPECT_EQ(dv_tree::CodeOnly(dv_tree::ReadText(e.path())).find("FillPlaceTestAccess"), std::string::npos)
          << rel;
    }
  }
}

}  // namespace fillinverse
