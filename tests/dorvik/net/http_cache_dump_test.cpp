#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "dorvik/process/dorvik_debug.h"
#include "dorvik/net/http_cache_object.h"
#include "tests/dorvik/net/cache_fixture.h"
#include "tests/support/temp_device_root.h"

namespace {

const char kEmptyPage[] =
    "<html><head><title>Dorvik Vorla Player cache stats</title><meta http-equiv=\"Refresh\" "
    "content=\"150\";></head>\n"
    "<body><p>HTTPCacheObject::Dump() - list is empty</p></body>\n"
    "</html>\n";

class DumpTest : public CacheTest {
 protected:
  void SetUp() override {
    CacheTest::SetUp();
    ASSERT_TRUE(root_.ok());
    page_ = tmpfile();
    ASSERT_NE(page_, nullptr);
  }
  void TearDown() override {
    if (page_) fclose(page_);
    CacheTest::TearDown();
  }
  // Dumps into the page file; what it holds.
  std::string Page(bool html, int* result = nullptr, const char* suffix = nullptr) {
    rewind(page_);
    if (ftruncate(fileno(page_), 0) != 0) ADD_FAILURE() << "cannot clear the page";
    const int n = HTTPCacheObject::Dump(cache_, page_, html, suffix);
    if (result) *result = n;
    fflush(page_);
    rewind(page_);
    std::string out;
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, page_)) > 0) out.append(buf, got);
    return out;
  }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  TempDeviceRoot root_;
  FILE* page_ = nullptr;
};

TEST_F(DumpTest, AnEmptyCacheWritesTheShortPageInEitherMode) {
  MakeCache(64);
  for (bool html : {true, false}) {
    SCOPED_TRACE(html);
    int n = -9;
    EXPECT_EQ(Page(html, &n), kEmptyPage);
    EXPECT_EQ(n, 0);
  }
  Log();
  EXPECT_EQ(HTTPCacheObject::Dump(cache_, nullptr, false, nullptr), 0);
  EXPECT_EQ(Log(), kEmptyPage) << "to the log without a file";
}

TEST_F(DumpTest, HtmlWithoutAFileIsABadCall) {
  MakeCache(64);
  Fill("http://d/a", 10, 10, 60);
  Log();
  EXPECT_EQ(HTTPCacheObject::Dump(cache_, nullptr, true, nullptr), -1);
  const std::string log = Log();
  EXPECT_EQ(log,
            "HTTPCacheObject::Dump() Error: invalid option combination - html cannot be used with fOut==NULL\n");
  EXPECT_EQ(HTTPCacheObject::Dump(nullptr, page_, false, nullptr), -1);
}

TEST_F(DumpTest, HtmlShowsLongUrlsCutAndLinksTheWholeOne) {
  MakeCache(64);
  const std::string forty = "http://" + std::string(32, 'a') + "bbbbbbbb";   // 40 after "://"
  const std::string thirty_six = "http://" + std::string(36, 'c');
  Fill(forty, 10, 10, 60);
  Fill(thirty_six, 10, 10, 60);
  int n = 0;
  const std::string page = Page(true, &n);
  EXPECT_EQ(n, 2);
  EXPECT_TRUE(Has(page, "<a href=\"" + forty + "\" title=\"url (47 chars)\">" + std::string(32, 'a') + "...</a>"))
      << page;
  EXPECT_TRUE(Has(page, "<a href=\"" + thirty_six + "\" title=\"url (43 chars)\">" + std::string(36, 'c') + "</a>"));
  EXPECT_TRUE(Has(page, "<body bgcolor=#ffdead><h1>Cache stats</h1>\n"));
  EXPECT_TRUE(Has(page, "TOTAL (2 entries)"));
  EXPECT_TRUE(Has(page, "<p>File write complete - elapsed time = 0 seconds</p>\n</body></html>\n"));
}

TEST_F(DumpTest, TextModeCutsUrlsAbove124Characters) {
  MakeCache(64);
  const std::string long_url = "http://h/" + std::string(120, 'x');  // 129
  const std::string fits = "http://h/" + std::string(115, 'y');      // 124
  Fill(long_url, 10, 10, 60);
  Fill(fits, 10, 10, 60);
  const std::string page = Page(false);
  EXPECT_TRUE(Has(page, "\t" + long_url.substr(0, 120) + "...\t")) << page;
  EXPECT_FALSE(Has(page, long_url));
  EXPECT_TRUE(Has(page, "\t" + fits + "\t"));
  EXPECT_EQ(page.rfind("HTTPCacheObject::Dump() start\n", 0), 0u);
  EXPECT_TRUE(Has(page, "HTTPCacheObject::Dump() end - elapsed time = 0 seconds\n"));
  EXPECT_FALSE(Has(page, "<"));
}

TEST_F(DumpTest, RowsShowAgeTimesSizesAndValue) {
  MakeCache(64);
  HTTPCacheEntry* full = Fill("http://r/full", 100, 2048, 600);
  HTTPCacheEntry* empty = nullptr;
  cache_->CreateEntry("http://r/empty", nullptr, 0, &empty);
  full->MarkUsed();
  Advance(30);
  cache_->BuildRemovalList(2, 1);
  const std::string text = Page(false);
  char want[512];
  snprintf(want, sizeof want, "%3d/0\t   -1\t\t\t     0\t     0\t  0\t     0\thttp://r/empty\t0\n", empty->id());
  EXPECT_TRUE(Has(text, want)) << text;
  char modified[160], expires[160];
  DorvikDebug::FormatTime(full->last_modified(), modified, "%d%b%y %H:%M:%S %z");
  DorvikDebug::FormatTime(full->expiry_time(), expires, "%d%b%y %H:%M:%S");
  snprintf(want, sizeof want, "%3d/0\t   30\t%s\t%s\t  2148\t  2148\t  1\t  2048\thttp://r/full\t2*9*0.03333*1=0\n",
           full->id(), modified, expires);
  EXPECT_TRUE(Has(text, want)) << text;
  EXPECT_TRUE(Has(text, "\t\t\t\t2148\t2148\t1\t2048\tTOTAL (2 entries)\t\n")) << text;
  const std::string html = Page(true);
  snprintf(want, sizeof want,
           "<tr><td align=\"right\">%3d/0</td><td align=\"right\">   -1</td><td>&nbsp;</td><td>&nbsp;</td><td "
           "align=\"right\">     0</td>",
           empty->id());
  EXPECT_TRUE(Has(html, want)) << html;
}

TEST_F(DumpTest, UrlsAreEscapedAndTheirUserInfoMasked) {
  MakeCache(64);
  Fill("http://user:secret@evil.example/\"><script>&x", 10, 10, 60);
  for (bool html : {true, false}) {
    SCOPED_TRACE(html);
    const std::string page = Page(html);
    EXPECT_FALSE(Has(page, "secret"));
    EXPECT_FALSE(Has(page, "user:"));
    if (html) {
      EXPECT_FALSE(Has(page, "<script>"));
      EXPECT_TRUE(Has(page, "href=\"http://***@evil.example/&quot;&gt;&lt;script&gt;&amp;x\"")) << page;
    } else {
      EXPECT_TRUE(Has(page, "http://***@evil.example/\"><script>&x"));
    }
  }
}

TEST_F(DumpTest, ThePageCarriesUptimeMemoryAndAnonymousMappings) {
  ASSERT_TRUE(root_.WriteFile("/proc/uptime", "90061.42 12.00\n"));
  ASSERT_TRUE(root_.WriteFile("/proc/meminfo", "MemTotal: 61440 kB\nMemFree: 1024 kB\n"));
  ASSERT_TRUE(root_.WriteFile("/proc/self/status", "Name:\tdorvikvorlaplayer\nVmRSS:\t2048 kB\n"));
  ASSERT_TRUE(root_.WriteFile("/proc/self/cmdline", std::string("dorvikvorlaplayer\0-u\0" "64\0", 24)));
  ASSERT_TRUE(root_.WriteFile("/proc/self/smaps",
                              "00400000-00452000 r-xp 00000000 1f:02 812 /usr/bin/dorvikvorlaplayer\n"
                              "Size:                328 kB\n"
                              "Rss:                 200 kB\n"
                              "VmFlags: rd ex\n"
                              "40000000-40100000 rw-p 00001000 00:00 0 \n"
                              "Size:               1024 kB\n"
                              "Rss:                 512 kB\n"
                              "garbage line\n"
                              "Rss: many kB\n"));
  MakeCache(64);
  Fill("http://p/a", 10, 10, 60);
  Advance(7 * 86400 + 3661);
  const std::string page = Page(true, nullptr, "abc");
  EXPECT_TRUE(Has(page, "Player cache running 1w0d1h1m1s - system uptime 1d1h1m1s, max cache size = 64K, process id = "))
      << page;
  EXPECT_TRUE(Has(page, "<pre>/proc/meminfo\nMemTotal: 61440 kB\nMemFree: 1024 kB\n</pre>\n<hr>\n"));
  EXPECT_TRUE(Has(page, "<pre>/proc/self/cmdline\ndorvikvorlaplayer -u 64 </pre>\n<hr>\n"));
  EXPECT_TRUE(Has(page, "<tr><td>0x40000000</td><td>0x40100000</td><td align=\"right\">1024 kB</td><td "
                        "align=\"right\">512 kB</td><td>rw-p </td></tr>\n"));
  EXPECT_FALSE(Has(page, "0x00400000"));
  EXPECT_TRUE(Has(page, "<td colspan=2>(not shown)</td><td align=\"right\">328 kB</td><td align=\"right\">200 kB</td>"));
  EXPECT_TRUE(Has(page, "<td colspan=2>Combined total</td><td align=\"right\">1352 kB</td><td "
                        "align=\"right\"><b>712 kB</b></td>"));
  EXPECT_TRUE(Has(page, "Did not get all expected values (only 0/6) from garbage line\n"));
  EXPECT_TRUE(Has(page, "DumpSMaps - failed to get expected fields (1/2) from Rss: many kB\n"));
  EXPECT_TRUE(Has(page, "<p><a href=\"/cgi-bin/memstats/qd/abc\">memstats</a></p>\n"));
  EXPECT_TRUE(Has(page, "<th>ClientObject</th>")) << "the instances' table";
  EXPECT_TRUE(Has(page, "MemoryObject[AS heap]"));
}

TEST_F(DumpTest, DurationsDropLeadingZeroUnits) {
  MakeCache(64);
  Fill("http://p/a", 10, 10, 60);
  struct Case {
    long seconds;
    const char* text;
  };
  const Case cases[] = {{0, "0s"}, {59, "59s"}, {61, "1m1s"}, {3600, "1h0m0s"}, {90061, "1d1h1m1s"},
                        {604800, "1w0d0h0m0s"}};
  time_t base = Now();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    CacheClock() = base + c.seconds;
    EXPECT_TRUE(Has(Page(true), std::string("Player cache running ") + c.text + " - system uptime -1s"));
  }
}

TEST_F(DumpTest, RemovalCandidatesAreListedWithTheirFate) {
  MakeCache(64);
  HTTPCacheEntry* low = Fill("http://c/low", 100, 40000, 60);
  HTTPCacheEntry* high = Fill("http://c/high", 100, 30000, 7200);
  Advance(10);
  cache_->CheckCollection(true);
  ASSERT_FALSE(low->IsPresent());
  ASSERT_TRUE(high->IsPresent());
  const std::string page = Page(true);
  EXPECT_TRUE(Has(page, "Last removal candidates"));
  char row[256];
  snprintf(row, sizeof row, "<tr align=\"right\" bgcolor=\"#999999\"><td>%d</td><td>40100</td><td>%s = %lu</td></tr>\n",
           low->id(), low->formula(), low->value());
  EXPECT_TRUE(Has(page, row)) << page;
  snprintf(row, sizeof row, "<tr align=\"right\" bgcolor=\"#00ff00\"><td>%d</td><td>30100</td><td>%s = %lu</td></tr>\n",
           high->id(), high->formula(), high->value());
  EXPECT_TRUE(Has(page, row));
}

TEST_F(DumpTest, CacheOptionsWriteTheBackingFilesWithThePage) {
  ASSERT_TRUE(root_.MakeDir("/cache"));
  MakeCache(64);
  HTTPCacheEntry* e = Fill("http://f/a", 3, 4, 60);
  HTTPCacheObject::SetCacheDataDir("/cache");
  const std::string id = std::to_string(e->id());
  Page(true);
  EXPECT_FALSE(root_.Exists("/cache/_cacheData." + id));
  HTTPCacheObject::SetCacheOptions(1);
  Page(false);
  EXPECT_EQ(root_.ReadFile("/cache/_cacheData." + id), "bbbb");
  EXPECT_FALSE(root_.Exists("/cache/_cacheHeader." + id));
  HTTPCacheObject::SetCacheOptions(3);
  Page(true);
  EXPECT_EQ(root_.ReadFile("/cache/_cacheHeader." + id), "hhh");
}

TEST_F(DumpTest, TheLogSettingsComeBackAfterwards) {
  MakeCache(64);
  Fill("http://l/a", 10, 10, 60);
  DorvikDebug::SetDisplayMask(kDebugError | kDebugWarning);
  DorvikDebug::SetDefaultLevel(kDebugTrace);
  DorvikDebug::SetTimestampPrefix(true);
  DorvikDebug::SetSyslogOutput(false);
  DorvikDebug::SetStderrOutput(false);
  for (bool html : {true, false}) {
    SCOPED_TRACE(html);
    EXPECT_TRUE(Has(Page(html), "TOTAL (1 entries)")) << "the page shows whatever the log's mask";
    EXPECT_EQ(DorvikDebug::DisplayMask(), static_cast<uint32_t>(kDebugError | kDebugWarning));
    EXPECT_EQ(DorvikDebug::DefaultLevel(), static_cast<uint32_t>(kDebugTrace));
    EXPECT_TRUE(DorvikDebug::TimestampPrefix());
    EXPECT_FALSE(DorvikDebug::SyslogOutput());
    EXPECT_FALSE(DorvikDebug::StderrOutput());
    EXPECT_EQ(DorvikDebug::LogStream(), file_);
  }
}

}  // namespace
