// What downloads may keep below /tmp and who wrote each file there: the
// key of a download's path, the owner records, the counts taken from them
// and the charges against a site's share and the folders' total.
#include "dorvik/net/download_shares.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_device_root.h"

namespace {

class DownloadSharesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.ok());
    ASSERT_TRUE(root_.MakeDir("/tmp"));
    ASSERT_TRUE(root_.MakeDir("/var/run"));
    DownloadShares::Reset();
    DownloadShares::SetLimits(0, 0);
  }
  void TearDown() override {
    DownloadShares::Reset();
    DownloadShares::SetLimits(0, 0);
  }

  TempDeviceRoot root_;
};

TEST_F(DownloadSharesTest, AKeyIsThePathBelowTmpWithoutDotsOrEmptyNames) {
  struct Case {
    const char* path;
    const char* key;  // null: none
  };
  const Case cases[] = {
      {"/tmp/widgets/a.bin", "widgets/a.bin"},
      {"/tmp/dl//./b.bin", "dl/b.bin"},
      {"/tmp/x/../y", nullptr},
      {"/psp/a.bin", nullptr},
      {"/tmpx/a.bin", nullptr},
      {"/tmp/", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char key[DownloadShares::kMaxKey + 1];
    const bool made = DownloadShares::KeyOf(c.path, key, sizeof key);
    EXPECT_EQ(made, c.key != nullptr);
    if (made && c.key) EXPECT_STREQ(key, c.key);
  }
  const std::string deep = "/tmp/" + std::string(DownloadShares::kMaxKey + 10, 'a');
  char key[DownloadShares::kMaxKey * 2];
  EXPECT_FALSE(DownloadShares::KeyOf(deep.c_str(), key, sizeof key)) << "too long to keep track of";
}

TEST_F(DownloadSharesTest, OnlyTheRecordedSiteOwnsAFile) {
  char recorded[64];
  EXPECT_EQ(DownloadShares::OwnerOf("dl/a.bin", "http://a.example", recorded, sizeof recorded),
            DownloadShares::Owner::kNoFile);
  // A file the device put there is no download's.
  ASSERT_TRUE(root_.WriteFile("/tmp/dl/a.bin", "device"));
  EXPECT_EQ(DownloadShares::OwnerOf("dl/a.bin", "http://a.example", recorded, sizeof recorded),
            DownloadShares::Owner::kOther);
  EXPECT_STREQ(recorded, "");
  ASSERT_TRUE(DownloadShares::RecordOwner("dl/a.bin", "http://a.example"));
  EXPECT_EQ(root_.ReadFile("/var/run/dorvik-download-owner/dl/a.bin"), "http://a.example\n");
  EXPECT_EQ(DownloadShares::OwnerOf("dl/a.bin", "http://a.example", recorded, sizeof recorded),
            DownloadShares::Owner::kSame);
  EXPECT_EQ(DownloadShares::OwnerOf("dl/a.bin", "http://b.example", recorded, sizeof recorded),
            DownloadShares::Owner::kOther);
  EXPECT_STREQ(recorded, "http://a.example");
  // A record that is not one line of ours names no one.
  ASSERT_TRUE(root_.WriteFile("/var/run/dorvik-download-owner/dl/a.bin", "http://a.example"));
  EXPECT_EQ(DownloadShares::OwnerOf("dl/a.bin", "http://a.example", recorded, sizeof recorded),
            DownloadShares::Owner::kOther);
  // A folder in the way is never replaced.
  ASSERT_TRUE(root_.MakeDir("/tmp/dl/f"));
  EXPECT_EQ(DownloadShares::OwnerOf("dl/f", "http://a.example", recorded, sizeof recorded),
            DownloadShares::Owner::kOther);
  EXPECT_FALSE(DownloadShares::RecordOwner("dl/b.bin", "two\nlines"));
  DownloadShares::DropOwner("dl/a.bin");
  EXPECT_FALSE(root_.Exists("/var/run/dorvik-download-owner/dl/a.bin"));
}

TEST_F(DownloadSharesTest, CountsComeFromTheRecordedFilesAndChargesStopAtEitherBound) {
  DownloadShares::SetLimits(1000, 1500);
  ASSERT_TRUE(root_.WriteFile("/tmp/dl/a1", std::string(300, 'a')));
  ASSERT_TRUE(root_.WriteFile("/tmp/dl/sub/a2", std::string(200, 'a')));
  ASSERT_TRUE(root_.WriteFile("/tmp/other/b1", std::string(400, 'b')));
  ASSERT_TRUE(root_.WriteFile("/tmp/dl/device", std::string(5000, 'd')));  // no record: not counted
  ASSERT_TRUE(DownloadShares::RecordOwner("dl/a1", "http://a"));
  ASSERT_TRUE(DownloadShares::RecordOwner("dl/sub/a2", "http://a"));
  ASSERT_TRUE(DownloadShares::RecordOwner("other/b1", "http://b"));
  ASSERT_TRUE(DownloadShares::RecordOwner("dl/gone", "http://a"));  // its file is gone
  DownloadShares::Recount();
  EXPECT_EQ(DownloadShares::SiteUsed("http://a"), 500u);
  EXPECT_EQ(DownloadShares::SiteUsed("http://b"), 400u);
  EXPECT_EQ(DownloadShares::AllUsed(), 900u);
  EXPECT_FALSE(root_.Exists("/var/run/dorvik-download-owner/dl/gone")) << "the record of a gone file goes";

  EXPECT_EQ(DownloadShares::Charge("http://a", 500), nullptr);
  EXPECT_STREQ(DownloadShares::Charge("http://a", 1), "the site's share");
  EXPECT_EQ(DownloadShares::SiteUsed("http://a"), 1000u) << "a refused charge takes nothing";
  EXPECT_EQ(DownloadShares::Charge("http://c", 100), nullptr);
  EXPECT_STREQ(DownloadShares::Charge("http://c", 1), "the download folders");
  DownloadShares::Refund("http://a", 600);
  EXPECT_EQ(DownloadShares::SiteUsed("http://a"), 400u);
  EXPECT_EQ(DownloadShares::AllUsed(), 900u);
  EXPECT_EQ(DownloadShares::Charge("http://c", 600), nullptr);
  // A new count forgets what was charged and takes the files again.
  DownloadShares::Recount();
  EXPECT_EQ(DownloadShares::SiteUsed("http://c"), 0u);
  EXPECT_EQ(DownloadShares::AllUsed(), 900u);
}

TEST_F(DownloadSharesTest, ZeroLimitsAreTheDefaults) {
  DownloadShares::SetLimits(0, 0);
  EXPECT_EQ(DownloadShares::SiteLimit(), DownloadShares::kDefaultSiteBytes);
  EXPECT_EQ(DownloadShares::FolderLimit(), DownloadShares::kDefaultFolderBytes);
  DownloadShares::SetLimits(5, 7);
  EXPECT_EQ(DownloadShares::SiteLimit(), 5u);
  EXPECT_EQ(DownloadShares::FolderLimit(), 7u);
}

}  // namespace
