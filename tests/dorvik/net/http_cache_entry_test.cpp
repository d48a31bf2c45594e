#include "dorvik/net/http_cache_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "dorvik/process/dorvik_mem.h"
#include "tests/dorvik/net/cache_fixture.h"
#include "tests/support/temp_device_root.h"

namespace {

using EntryTest = CacheTest;

TEST_F(EntryTest, AnEmptyBodyNeverMakesTheEntryPresent) {
  MakeCache();
  HTTPCacheEntry* e = nullptr;
  ASSERT_EQ(cache_->CreateEntry("http://h/empty", nullptr, 0, &e), HTTPCacheObject::kCreated);
  EXPECT_FALSE(e->IsPresent()) << "absent at creation";
  e->SetCaptureInProgress(true);
  ASSERT_NE(e->AddHeaderData("HTTP/1.1 200 OK\r\n\r\n", 19), nullptr);
  EXPECT_EQ(e->AddData("", 0), nullptr);
  EXPECT_EQ(e->AddData(nullptr, 5), nullptr);
  EXPECT_EQ(e->SetData("x", 0), nullptr);
  EXPECT_FALSE(e->IsPresent());
  e->SetCaptureInProgress(false);
  HTTPCacheEntry* found = nullptr;
  EXPECT_EQ(cache_->Lookup("http://h/empty", 0, &found), HTTPCacheObject::kNoData);
  e->SetCaptureInProgress(true);
  ASSERT_NE(e->AddData("body", 4), nullptr);
  EXPECT_TRUE(e->IsPresent());
  EXPECT_STREQ(e->body(), "body");
  EXPECT_EQ(e->last_modified(), Now());
}

TEST_F(EntryTest, CaptureOperationsOutsideACapture) {
  MakeCache();
  HTTPCacheEntry* e = nullptr;
  cache_->CreateEntry("http://h/x", nullptr, 0, &e);
  ASSERT_NE(e, nullptr);
  const int id = e->id();
  Log();
  EXPECT_EQ(e->AddHeaderData("H: v\r\n", 6), nullptr);
  EXPECT_EQ(e->HeldBytes(), 0u);
  EXPECT_EQ(e->SetHeaderData("H: v\r\n", 6), nullptr);
  std::string log = Log();
  EXPECT_NE(log.find("HTTPCacheEntry(" + std::to_string(id) + ")::AddHeaderData() !!! capture in progress not set !!!"),
            std::string::npos);
  EXPECT_NE(log.find("HTTPCacheEntry(" + std::to_string(id) + ")::SetHeaderData() !!! capture in progress not set !!!"),
            std::string::npos);
  // The body goes on, with a warning.
  ASSERT_NE(e->AddData("abc", 3), nullptr);
  ASSERT_NE(e->AddData("de", 2), nullptr);
  EXPECT_STREQ(e->body(), "abcde");
  EXPECT_EQ(e->BodySize(), 0u) << "reported sizes stay the saved ones while absent";
  EXPECT_EQ(e->HeldBytes(), 5u);
  log = Log();
  EXPECT_NE(log.find("HTTPCacheEntry(" + std::to_string(id) + ")::AddData() !!! capture in progress not set !!!"),
            std::string::npos);
}

TEST_F(EntryTest, SetHeaderDataReplacesAndEmptyClears) {
  MakeCache();
  HTTPCacheEntry* e = Fill("http://h/s", 10, 10, 60);
  e->SetCaptureInProgress(true);
  ASSERT_NE(e->SetHeaderData("X: 1\r\n", 6), nullptr);
  EXPECT_STREQ(e->header(), "X: 1\r\n");
  EXPECT_EQ(e->HeaderSize(), 6u);
  EXPECT_EQ(e->SetHeaderData(nullptr, 0), nullptr);
  EXPECT_EQ(e->header(), nullptr);
  ASSERT_NE(e->SetData("new", 3), nullptr);
  EXPECT_STREQ(e->body(), "new");
}

TEST_F(EntryTest, ReadsAreClampedToTheData) {
  MakeCache();
  HTTPCacheEntry* e = Fill("http://h/r", 4, 10, 60);
  char buf[32] = {};
  size_t n = 0;
  EXPECT_TRUE(e->GetData(buf, 6, -1, &n));
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::string(buf, n), "bbbb");
  EXPECT_TRUE(e->GetData(buf, 0, 3, &n));
  EXPECT_EQ(n, 3u);
  EXPECT_TRUE(e->GetData(buf, 8, 100, &n));
  EXPECT_EQ(n, 2u);
  EXPECT_FALSE(e->GetData(buf, 10, 1, &n));
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(e->GetHeaderData(buf, 0, -1, &n));
  EXPECT_EQ(std::string(buf, n), "hhhh");
  EXPECT_FALSE(e->GetHeaderData(buf, 99, -1, &n));
}

TEST_F(EntryTest, ExpireIsRefusedWhileAReaderHoldsTheEntry) {
  MakeCache();
  HTTPCacheEntry* e = Fill("http://h/ref", 5120, 102400, 1800);
  e->AddRef();
  Log();
  EXPECT_EQ(e->Expire(true), 0u);
  EXPECT_TRUE(e->IsPresent());
  EXPECT_EQ(e->HeldBytes(), 107520u);
  EXPECT_NE(e->expiry_time(), 0);
  EXPECT_NE(Log().find("HTTPCacheEntry::Expire(Y) - id=" + std::to_string(e->id()) +
                       ", ref count == 1, cannot free this entry! (http://h/ref)"),
            std::string::npos);
  e->ReleaseRef();
  Advance(5);
  EXPECT_EQ(e->Expire(false), 107520u);
  EXPECT_FALSE(e->IsPresent());
  EXPECT_EQ(e->HeldBytes(), 0u);
  EXPECT_EQ(e->TotalSize(), 107520u) << "the saved sizes";
  EXPECT_EQ(e->emptied(), Now());
  EXPECT_EQ(e->expiry_time(), 0);
  EXPECT_EQ(e->AgeSinceModified(), -1);
  Advance(7);
  EXPECT_EQ(e->SecondsSinceEmptied(), 7);
  e->ReleaseRef();
  EXPECT_NE(Log().find("ReleaseRef() - ref count already at 0 for entry " + std::to_string(e->id())),
            std::string::npos);
  EXPECT_EQ(e->ref_count(), 0);
}

TEST_F(EntryTest, EvictionValueWeighsSizeFreshnessAndFillRate) {
  MakeCache();
  HTTPCacheEntry* e = Fill("http://h/value", 5120, 102400, 0);
  Advance(90);
  e->SetExpiry(1800, false);
  char formula[HTTPCacheEntry::kFormulaMax];
  EXPECT_EQ(e->EvictionValue(formula), 3500u);
  EXPECT_STREQ(formula, "105*30*1.11111*1");
  EXPECT_EQ(e->RemainingFreshness(), 1800);

  // Young entries count 60 s of age; freshness is capped at 48 hours.
  HTTPCacheEntry* young = Fill("http://h/young", 1024, 60 * 1024, 3 * 86400);
  EXPECT_EQ(young->RemainingFreshness(), 172800);
  EXPECT_EQ(young->EvictionValue(formula), 61u * 2880u);
  EXPECT_STREQ(formula, "61*2880*1.00000*1");

  e->SetExpiry(Now(), true);
  EXPECT_EQ(e->EvictionValue(formula), 0u);
  EXPECT_STREQ(formula, "105*0*1.11111*1");
}

TEST_F(EntryTest, HomeServiceEntriesWeighMoreOnceLongFresh) {
  MakeCache();
  HTTPCacheEntry* e = Fill("http://www.home.example/a", 5120, 102400, 0);
  Advance(90);
  char formula[HTTPCacheEntry::kFormulaMax];
  struct Case {
    const char* home;
    long fresh;
    unsigned long value;
    const char* formula;
  };
  const Case cases[] = {
      {"home.example", 1800, 10500, "105*30*1.11111*3"},
      {"home.example", 660, 1283, "105*11*1.11111*1"},
      {"home.example", 600, 1166, "105*10*1.11111*1"},
      {"other.example", 1800, 3500, "105*30*1.11111*1"},
      {"", 1800, 3500, "105*30*1.11111*1"},  // an empty text is in every URL, and must match none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.home) + " " + std::to_string(c.fresh));
    HTTPCacheEntry::SetHomeServiceText(c.home);
    e->SetExpiry(c.fresh, false);
    EXPECT_EQ(e->EvictionValue(formula), c.value);
    EXPECT_STREQ(formula, c.formula);
  }
}

class BackingFileTest : public CacheTest {
 protected:
  void SetUp() override {
    CacheTest::SetUp();
    ASSERT_TRUE(root_.ok());
    ASSERT_TRUE(root_.MakeDir("/cache"));
    MakeCache();
  }
  TempDeviceRoot root_;
};

TEST_F(BackingFileTest, FilesAreNamedForKindAndIdAndPrivate) {
  HTTPCacheEntry* e = Fill("http://h/file", 6, 5, 60);
  // Entry 12 when the process has made fewer so far.
  while (e->id() < 12) e = Fill("http://h/file" + std::to_string(e->id()), 6, 5, 60);
  const std::string id = std::to_string(e->id());
  ASSERT_TRUE(e->DumpData("/cache"));
  ASSERT_TRUE(e->DumpHeader("/cache"));
  if (e->id() == 12) {
    EXPECT_TRUE(root_.Exists("/cache/_cacheData.12"));
  }
  EXPECT_EQ(root_.ReadFile("/cache/_cacheData." + id), "bbbbb");
  EXPECT_EQ(root_.ReadFile("/cache/_cacheHeader." + id), "hhhhhh");
  struct stat st;
  ASSERT_EQ(stat(root_.Path("/cache/_cacheData." + id).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Rewritten, not appended.
  ASSERT_TRUE(e->DumpData("/cache"));
  EXPECT_EQ(root_.ReadFile("/cache/_cacheData." + id), "bbbbb");
}

TEST_F(BackingFileTest, APlantedLinkCannotRedirectTheWrite) {
  HTTPCacheEntry* e = Fill("http://h/link", 6, 5, 60);
  const std::string id = std::to_string(e->id());
  ASSERT_TRUE(root_.WriteFile("/victim", "keep"));
  ASSERT_EQ(symlink(root_.Path("/victim").c_str(), root_.Path("/cache/_cacheData." + id).c_str()), 0);
  Log();
  EXPECT_FALSE(e->DumpData("/cache"));
  EXPECT_EQ(root_.ReadFile("/victim"), "keep");
  EXPECT_NE(Log().find("HTTPCacheEntry::OpenBackingStoreFile(/cache,Data,w) failed to open /cache/_cacheData." + id +
                       " with specified mode"),
            std::string::npos);
}

TEST_F(BackingFileTest, NoBodyIsNothingToDump) {
  HTTPCacheEntry* e = nullptr;
  cache_->CreateEntry("http://h/none", nullptr, 0, &e);
  Log();
  EXPECT_FALSE(e->DumpData("/cache"));
  EXPECT_NE(Log().find("HTTPCacheEntry::DumpCommon(/cache,Data,0x00000000,0) no data to dump"), std::string::npos);
  EXPECT_FALSE(root_.Exists("/cache/_cacheData." + std::to_string(e->id())));
  EXPECT_TRUE(e->DumpHeader("/cache"));
  EXPECT_EQ(root_.ReadFile("/cache/_cacheHeader." + std::to_string(e->id())), "");
}

TEST_F(EntryTest, EntryTextsLiveInTheCacheHeap) {
  MakeCache();
  HTTPCacheEntry* e = Fill("http://h/heap", 10, 10, 60);
  DorvikMem* heap = HTTPCacheObject::Heap();
  ASSERT_NE(heap, nullptr);
  EXPECT_TRUE(heap->Manages(e));
  EXPECT_TRUE(heap->Manages(e->url()));
  EXPECT_TRUE(heap->Manages(e->header()));
  EXPECT_TRUE(heap->Manages(e->body()));
}

}  // namespace
