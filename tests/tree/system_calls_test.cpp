// The table of the places that call into the system where a door keeps the
// calls (tests/tree/system_calls.txt), and the reader of the built objects
// the door guards share (tests/tree/system_calls.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/support/run_program.h"
#include "tests/tree/code_text.h"
#include "tests/tree/system_calls.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> AllKinds() {
  std::set<std::string> kinds;
  for (const dv_tree::CallKind& k : dv_tree::CallKinds()) kinds.insert(k.name);
  return kinds;
}

// Each row names a source of the tree that compiles as an object of its
// own (cmake/dorvik.cmake reads the table), once per kind.
TEST(SystemCallTable, EveryRowNamesASourceThatCompilesAlone) {
  const dv_tree::TreeCalls tree = dv_tree::ReadTreeCalls(dv::SourceDir(), dv::BinaryDir());
  EXPECT_TRUE(tree.errors.empty()) << ::testing::PrintToString(tree.errors);
  ASSERT_GT(tree.places.size(), 20u);
  std::set<std::pair<std::string, std::string>> rows;
  std::map<std::string, int> alone, batched;
  for (const dv_tree::BuiltObject& o : tree.objects)
    for (const std::string& s : o.sources) ++(o.sources.size() == 1 ? alone : batched)[s];
  for (const dv_tree::CallPlace& p : tree.places) {
    EXPECT_TRUE(rows.insert({p.source, p.kind}).second) << "line " << p.line << ": a second row of " << p.source
                                                          << " " << p.kind;
    EXPECT_TRUE(fs::exists(fs::path(dv::SourceDir()) / p.source)) << "line " << p.line << ": no " << p.source;
    EXPECT_TRUE(alone.count(p.source)) << "line " << p.line << ": no object of its own for " << p.source;
    EXPECT_FALSE(batched.count(p.source)) << "line " << p.line << ": " << p.source << " compiles in a batch";
  }
}

// In the default build each place refers to its calls as many times as its
// row says: a call added to a listed place shows here, to be listed with
// its reason.
TEST(SystemCallTable, EachPlaceMakesAsManyCallsAsItsRowSays) {
  if (!dv_tree::CountsHoldIn(dv::BuildFlavour()))
    GTEST_SKIP() << "the counts are the default build's (Clang Release); this is " << dv::BuildFlavour();
  const dv_tree::TreeCalls tree = dv_tree::ReadTreeCalls(dv::SourceDir(), dv::BinaryDir());
  std::map<std::pair<std::string, std::string>, int> found;
  std::vector<std::string> errors;
  const std::vector<std::string> unlisted = dv_tree::UnlistedCalls(tree.objects, tree.places, AllKinds(), &found, &errors);
  EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
  EXPECT_TRUE(unlisted.empty()) << ::testing::PrintToString(unlisted);
  const std::vector<std::string> wrong = dv_tree::StaleRows(found, tree.places, AllKinds(), true);
  std::string text;
  for (const std::string& w : wrong) text += "  " + w + "\n";
  EXPECT_TRUE(wrong.empty()) << text;
}

// The reader counts each reference of a scratch object to an imported call,
// and a row that says fewer is refused.
TEST(SystemCallTable, TheReaderCountsEveryReferenceAndARowWithFewerFails) {
  const fs::path dir = fs::temp_directory_path() / ("dv_call_count_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "three.cpp") << "#include <cstdio>\n"
                                      "__attribute__((noinline)) void A() { fputs(\"a\", stderr); }\n"
                                      "__attribute__((noinline)) void B() { fputs(\"b\", stderr); }\n"
                                      "__attribute__((noinline)) void C() { fputs(\"c\", stderr); }\n";
  std::string err;
  const int status =
      RunProgramCaptured({dv::CxxCompiler(), "-O2", "-c", "three.cpp"}, {}, nullptr, &err, dir.string(), 120000);
  std::map<std::string, int> imports;
  std::string error;
  const bool read = status == 0 && dv_tree::ReadImports(dir / "three.o", &imports, &error);
  fs::remove_all(dir);
  ASSERT_EQ(status, 0) << err;
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(imports["stderr"], 3);
  EXPECT_EQ(dv_tree::KindOf("stderr"), "std-streams");
  EXPECT_EQ(dv_tree::KindOf("_ZSt4cerr"), "std-streams");
  EXPECT_EQ(dv_tree::KindOf("__fprintf_chk"), "");  // a stream it is given
  EXPECT_EQ(dv_tree::KindOf("__open_2"), "opens");
  EXPECT_EQ(dv_tree::KindOf("readdir"), "");  // of a listing the door opened
  std::vector<std::string> table_errors;
  const std::vector<dv_tree::CallPlace> rows = dv_tree::ReadCallPlaces(
      "dorvik/net/three.cpp std-streams 2 a row that says two\n", &table_errors);
  ASSERT_TRUE(table_errors.empty()) << ::testing::PrintToString(table_errors);
  const std::map<std::pair<std::string, std::string>, int> found = {{{"dorvik/net/three.cpp", "std-streams"}, 3}};
  EXPECT_EQ(dv_tree::StaleRows(found, rows, {"std-streams"}, true).size(), 1u);
  EXPECT_TRUE(dv_tree::StaleRows(found, rows, {"std-streams"}, false).empty());
  dv_tree::ReadCallPlaces("dorvik/net/three.cpp std-writes 2 an unknown kind\nno-count std-streams x y\n",
                          &table_errors);
  EXPECT_EQ(table_errors.size(), 2u);
}

}  // namespace
