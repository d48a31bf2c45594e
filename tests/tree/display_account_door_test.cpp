// What the display builds for a movie's placements is taken at one door
// (display_account.h): the instance records come only from the placement
// that charges them (DisplayList::PlaceObject), the cached edges and fills
// only from DisplayList::NewEdge and NewFill, which charge the instance a
// BuildCharge names, and an instance's build runs under its movie's charge
// only through CharacterInstance::BuildEdges. The accounts' figures are
// written by the accounts and the door alone. So a builder added later
// cannot take the display's memory past a movie's share.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/tree/code_text.h"
#include "tests/tree/include_scan.h"

// Named: the sources of a test batch share one anonymous namespace.
namespace displayaccountdoor {

namespace fs = std::filesystem;

struct Source {
  std::string relative;
  std::string code;
};

// The code of player/ and dorvik/, read once.
const std::vector<Source>& Sources() {
  static const std::vector<Source> sources = [] {
    const fs::path top(dv::SourceDir());
    std::vector<Source> out;
    for (const char* dir : {"player", "dorvik"}) {
      for (const fs::directory_entry& e : fs::recursive_directory_iterator(top / dir)) {
        if (!e.is_regular_file() || !dv_tree::IsSource(e.path())) continue;
        out.push_back(Source{fs::relative(e.path(), top).string(), dv_tree::CodeOnly(dv_tree::ReadText(e.path()))});
      }
    }
    return out;
  }();
  return sources;
}

// "file" once for every match of the pattern, in the order of the sources.
std::vector<std::string> Matches(const std::regex& pattern) {
  std::vector<std::string> out;
  for (const Source& source : Sources()) {
    for (std::sregex_iterator it(source.code.begin(), source.code.end(), pattern), end; it != end; ++it)
      out.push_back(source.relative);
  }
  return out;
}

// The body of the function whose definition starts with the head, in the
// source; empty when it is not there.
std::string Body(const std::string& relative, const std::string& head) {
  for (const Source& source : Sources()) {
    if (source.relative != relative) continue;
    const size_t at = source.code.find(head);
    if (at == std::string::npos) return std::string();
    const size_t open = source.code.find('{', at);
    int depth = 0;
    for (size_t i = open; i < source.code.size(); ++i) {
      if (source.code[i] == '{') ++depth;
      if (source.code[i] == '}' && --depth == 0) return source.code.substr(open, i - open + 1);
    }
  }
  return std::string();
}

int Count(const std::string& text, const std::regex& pattern) {
  return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()));
}

const char kList[] = "player/display/display_list.cpp";

TEST(DisplayAccountDoor, TheCachedEdgesAndFillsComeOnlyFromTheDoor) {
  // The pools of cached edges and fills are taken from in the two door
  // operations alone, each on its charged and its uncounted path.
  const std::regex pools(R"(\b(edge_pool_|fill_pool_)\s*\.\s*Alloc\s*\()");
  std::vector<std::string> takers;
  // (The rasterizer's own pool of active edges lives only while a batch
  // is painted.)
  for (const std::string& f : Matches(pools))
    if (f != "player/display/raster_context.cpp") takers.push_back(f);
  EXPECT_EQ(takers, std::vector<std::string>(4, kList));
  const std::string new_edge = Body(kList, "RasterEdge* DisplayList::NewEdge()");
  const std::string new_fill = Body(kList, "RasterFill* DisplayList::NewFill()");
  EXPECT_EQ(Count(new_edge, std::regex(R"(\bedge_pool_\s*\.\s*Alloc\s*\()")), 2) << new_edge;
  EXPECT_EQ(Count(new_fill, std::regex(R"(\bfill_pool_\s*\.\s*Alloc\s*\()")), 2) << new_fill;
  // The charged path takes before it allocates.
  for (const std::string* body : {&new_edge, &new_fill}) {
    EXPECT_EQ(Count(*body, std::regex(R"(TakeForBuild\s*\()")), 1) << *body;
    EXPECT_EQ(Count(*body, std::regex(R"(!\s*charging_\s*\|\|\s*!\s*charge_counted_)")), 1) << *body;
  }
  // No other pool is made of the display's edges or fill records.
  const std::regex other_pools(R"(\bInit\s*\([^;]*sizeof\s*\(\s*(RasterEdge|ClipFill)\s*\))");
  EXPECT_EQ(Matches(other_pools), std::vector<std::string>(2, kList));
}

TEST(DisplayAccountDoor, InstanceRecordsComeOnlyFromTheChargedPlacement) {
  const std::regex alloc(R"(\bAllocInstance\s*\(\s*\))");
  // Its declaration, its definition and the one call, in the placement
  // that charges first.
  EXPECT_EQ(Matches(alloc), (std::vector<std::string>{kList, kList, "player/display/display_list.h"}));
  const std::string place = Body(kList, "CharacterInstance* DisplayList::PlaceObject(");
  const size_t take = place.find("accounts_.Take(");
  const size_t made = place.find("AllocInstance(");
  EXPECT_NE(take, std::string::npos) << place;
  EXPECT_LT(take, made) << place;
}

TEST(DisplayAccountDoor, BuildsRunUnderTheirMoviesChargeAndOnlyTheAccountsWriteTheirFigures) {
  // An instance's own build is reached only through BuildEdges, which
  // opens the charge; the charge is opened there and for a clip layer.
  const std::regex own_build(R"(\bBuildOwnEdges\s*\()");
  // The declaration, the definition and two calls in BuildEdges: one for
  // an instance of no movie's, one under the charge.
  EXPECT_EQ(Matches(own_build).size(), 4u);
  const std::string build = Body("player/display/character_edges.cpp", "bool CharacterInstance::BuildEdges(");
  EXPECT_EQ(Count(build, own_build), 2) << build;
  EXPECT_LT(build.find("if (!account) return BuildOwnEdges("), build.find("BuildCharge charge(")) << build;
  EXPECT_LT(build.find("BuildCharge charge("), build.rfind("BuildOwnEdges(")) << build;
  const std::regex charge(R"(\bBuildCharge\s+[a-z_]+\s*\()");
  EXPECT_EQ(Matches(charge), (std::vector<std::string>{"player/display/character_edges.cpp",
                                                       "player/display/render_traversal.cpp"}));
  // The figures of the accounts and of what an instance holds.
  const std::regex figures(
      R"(\b(held_bytes|held_slots|bounded_bytes_|bounded_slots_)\b\s*(\+|-)?=|\b(account|a)\s*->\s*(bytes|slots)\s*(\+|-)?=)");
  std::vector<std::string> writers;
  for (const std::string& f : Matches(figures))
    if (f != "player/display/display_account.cpp" && f != "player/display/display_account.h" && f != kList)
      writers.push_back(f);
  EXPECT_EQ(writers, std::vector<std::string>());
}

}  // namespace displayaccountdoor
