// The folders a path needs are made; the file's own name never becomes a
// folder, and a file in the way stops the walk.
#include "dorvik/net/path_directories.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "tests/support/temp_device_root.h"

namespace {

bool IsDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(MakePathDirectoriesTest, MakesEveryMissingFolderButNotTheFile) {
  TempDeviceRoot root;
  ASSERT_TRUE(root.ok());
  const std::string base = root.Path("/out");
  EXPECT_EQ(MakePathDirectories((base + "/a/b/c/file.bin").c_str()), 0);
  EXPECT_TRUE(IsDir(base + "/a/b/c"));
  struct stat st;
  EXPECT_NE(stat((base + "/a/b/c/file.bin").c_str(), &st), 0);
  // Existing folders are walked again without harm.
  EXPECT_EQ(MakePathDirectories((base + "/a/b/d/e").c_str()), 0);
  EXPECT_TRUE(IsDir(base + "/a/b/d"));
  EXPECT_FALSE(IsDir(base + "/a/b/d/e"));
}

TEST(MakePathDirectoriesTest, AFileInTheWayStopsWithANegativeResult) {
  TempDeviceRoot root;
  ASSERT_TRUE(root.ok());
  ASSERT_TRUE(root.WriteFile("/out/plain", "x"));
  EXPECT_LT(MakePathDirectories(root.Path("/out/plain/sub/file").c_str()), 0);
  EXPECT_FALSE(IsDir(root.Path("/out/plain/sub")));
  EXPECT_LT(MakePathDirectories(""), 0);
  EXPECT_LT(MakePathDirectories(nullptr), 0);
  // A bare name needs no folder.
  EXPECT_EQ(MakePathDirectories("name-only"), 0);
}

}  // namespace
