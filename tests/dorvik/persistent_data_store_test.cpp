// The persistent-data store: the system interface only queues requests on
// the master instance; its pump performs them on files under /tmp/pdata in
// the device root and tells the asking player's engine (recorded here by
// wrapping the engine's notification slot, which still forwards).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dorvik/files/persistent_data_object.h"
#include "dorvik/system_interface/si_object.h"
#include "player/host/entry_points.h"
#include "tests/dorvik/client_fixture.h"

namespace {

struct Notice {
  ZQ_Object* handle;
  int32_t id;
  int32_t value;
  int32_t code;
  bool operator==(const Notice& o) const {
    return handle == o.handle && id == o.id && value == o.value && code == o.code;
  }
};
std::ostream& operator<<(std::ostream& os, const Notice& n) {
  return os << "{" << n.handle << ", id " << n.id << ", value " << n.value << ", code " << n.code
            << "}";
}

std::vector<Notice> g_notices;
decltype(&EI_NotifyPersistentData) g_engine_notify = nullptr;

void RecordNotice(ZQ_Object* handle, int32_t id, int32_t value, int32_t code) {
  g_notices.push_back({handle, id, value, code});
  if (g_engine_notify) g_engine_notify(handle, id, value, code);
}

EI_Text Text(const char* s) { return {s, kTextCodePage, static_cast<uint32_t>(strlen(s))}; }

class PersistentStore : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    ASSERT_TRUE(root_.MakeDir("/tmp"));
    g_notices.clear();
  }
  void TearDown() override {
    while (ClientObject* c = ClientObject::Instances()) delete c;
    PersistentDataObject::GlobalCleanup();
    PersistentDataObject::SetLimits(PersistentDataObject::kDefaultSiteBytes,
                                    PersistentDataObject::kDefaultStoreBytes);
    ClientTest::TearDown();
  }
  // An instance whose engine's notifications are recorded.
  ClientObject* MakeWatched(bool master) {
    ClientObject* c = Make(master);
    EI_PersistentDataFunctions* table = c->handle()->interface->persistent_data;
    g_engine_notify = table->NotifyPersistentData;
    table->NotifyPersistentData = &RecordNotice;
    return c;
  }
  std::string Item(const std::string& movie, const std::string& item) {
    return root_.ReadFile("/tmp/pdata/" + movie + "/" + item);
  }
  bool ItemExists(const std::string& movie, const std::string& item) {
    return root_.Exists("/tmp/pdata/" + movie + "/" + item);
  }
  int32_t Set(ClientObject* c, const char* movie, const char* item, const std::string& data,
              int32_t id) {
    EI_Text m = Text(movie), i = Text(item);
    return SI_Object::SI_SetPersistentData(c->handle(), &m, &i, data.data(),
                                           static_cast<uint32_t>(data.size()), id);
  }
  int32_t Size(ClientObject* c, const char* movie, const char* item, int32_t id) {
    EI_Text m = Text(movie), i = Text(item);
    return SI_Object::SI_GetPersistentDataSize(c->handle(), &m, &i, id);
  }
  int32_t Get(ClientObject* c, const char* movie, const char* item, void* buffer, uint32_t size,
              int32_t id) {
    EI_Text m = Text(movie), i = Text(item);
    return SI_Object::SI_GetPersistentData(c->handle(), &m, &i, buffer, size, id);
  }
};

TEST_F(PersistentStore, NothingTouchesTheDiskBeforeTheMastersPump) {
  ClientObject* master = MakeWatched(true);
  std::string data = "first bytes";
  EXPECT_EQ(1, Set(master, "movieA", "item", data, 7));
  // The engine's record is its own again: the request kept a copy.
  data.assign(data.size(), 'X');
  EXPECT_FALSE(root_.Exists("/tmp/pdata/movieA/item"));
  EXPECT_TRUE(g_notices.empty());
  master->PersistentDataPump();
  EXPECT_EQ("first bytes", Item("movieA", "item"));
  EXPECT_EQ((std::vector<Notice>{{master->handle(), 7, 1, 4}}), g_notices);
  struct stat st;
  ASSERT_EQ(0, stat(root_.Path("/tmp/pdata/movieA/item").c_str(), &st));
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(0660u & ~mask, st.st_mode & 0777u);
  // Done requests are released with their data.
  EXPECT_EQ(0, master->persistence().map()->Count());
  ASSERT_NE(nullptr, PersistentDataObject::Head());
  EXPECT_EQ(0, PersistentDataObject::Head()->PendingCount());
  EXPECT_EQ(0, PersistentDataObject::Head()->FinishedCount());
}

// The persistent block (table 10) reads a movie's text at once from the
// same store the write goes to: a write still queued is already what it
// reads, the file once the pump wrote it; without a buffer it gives the
// size, with one at most the buffer's size. Nothing is read of a missing
// item, a refused name, or an item over the store's limit.
TEST_F(PersistentStore, ThePersistentBlockReadsWhatTheWriteStored) {
  ClientObject* master = MakeWatched(true);
  EI_Text key = Text("MOVIEKEY");
  uint32_t size = 0;
  EXPECT_EQ(0, SI_Object::SI_ReadPersistentBlock(master->handle(), &key, &size, nullptr));
  EI_Text movie = Text("MOVIEKEY");
  const std::string text("note=kept", 10);
  ASSERT_EQ(1, SI_Object::SI_SetPersistentData(master->handle(), &movie, nullptr, text.data(),
                                                static_cast<uint32_t>(text.size()), 0));
  char buffer[64] = {};
  for (bool pumped : {false, true}) {
    SCOPED_TRACE(pumped);
    if (pumped) {
      master->PersistentDataPump();
      ASSERT_EQ(text, Item("MOVIEKEY", ".default"));
    }
    size = 0;
    ASSERT_EQ(1, SI_Object::SI_ReadPersistentBlock(master->handle(), &key, &size, nullptr));
    EXPECT_EQ(10u, size);
    size = sizeof buffer;
    ASSERT_EQ(1, SI_Object::SI_ReadPersistentBlock(master->handle(), &key, &size, buffer));
    EXPECT_EQ(text, std::string(buffer, size));
    size = 4;
    ASSERT_EQ(1, SI_Object::SI_ReadPersistentBlock(master->handle(), &key, &size, buffer));
    EXPECT_EQ("note", std::string(buffer, size));
  }
  ASSERT_TRUE(root_.WriteFile("/tmp/pdata/MOVIEKEY/.default", std::string(4097, 'x')));
  size = 0;
  EXPECT_EQ(0, SI_Object::SI_ReadPersistentBlock(master->handle(), &key, &size, nullptr));
  EXPECT_NE(std::string::npos, Log().find("4097 bytes, more than 4096, not read"));
  ASSERT_TRUE(root_.WriteFile("/tmp/pdata/MOVIEKEY/.default", std::string(4096, 'x')));
  EXPECT_EQ(1, SI_Object::SI_ReadPersistentBlock(master->handle(), &key, &size, nullptr));
  EXPECT_EQ(4096u, size);
  for (const char* name : {"..", ".", "a/b", ""}) {
    EI_Text refused = Text(name);
    EXPECT_EQ(0, SI_Object::SI_ReadPersistentBlock(master->handle(), &refused, &size, nullptr)) << name;
  }
}

// An item of the largest size is sized and read whole; a larger one (which
// this store never writes) has no size and fails its read, before anything
// is read or allocated for it, with its one line.
TEST_F(PersistentStore, SizesReadsAndEmptyWrites) {
  ClientObject* master = MakeWatched(true);
  const std::string full(4096, 'q');
  std::string head = "\x01\x02\xab";
  ASSERT_TRUE(root_.MakeDir("/tmp/pdata/m"));
  ASSERT_TRUE(root_.WriteFile("/tmp/pdata/m/full", head + full.substr(head.size())));
  ASSERT_TRUE(root_.WriteFile("/tmp/pdata/m/big", std::string(6000, 'b')));
  ASSERT_TRUE(root_.WriteFile("/tmp/pdata/m/gone", "old"));
  std::vector<uint8_t> buffer(4096, 0);
  std::vector<uint8_t> untouched(4096, 0);
  Log();
  EXPECT_EQ(1, Size(master, "m", "full", 1));
  EXPECT_EQ(1, Size(master, "m", "missing", 2));
  EXPECT_EQ(1, Get(master, "m", "full", buffer.data(), 4096, 3));
  EXPECT_EQ(1, Set(master, "m", "gone", "", 4));
  EXPECT_EQ(1, Size(master, "m", "big", 5));
  EXPECT_EQ(1, Get(master, "m", "big", untouched.data(), 4096, 6));
  master->PersistentDataPump();
  const ZQ_Object* h = master->handle();
  EXPECT_EQ((std::vector<Notice>{{master->handle(), 1, 4096, 1},
                                 {master->handle(), 2, 0, 1},
                                 {master->handle(), 3, 4096, 2},
                                 {master->handle(), 4, 1, 4},
                                 {master->handle(), 5, 0, 0},
                                 {master->handle(), 6, 0, 3}}),
            g_notices);
  EXPECT_EQ(0x01, buffer[0]);
  EXPECT_EQ('q', buffer[4095]);
  EXPECT_EQ(std::vector<uint8_t>(4096, 0), untouched);
  EXPECT_FALSE(ItemExists("m", "gone"));
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("PersistentDataObject: /tmp/pdata/m/big - 6000 bytes, more than 4096, not "
                                        "read: its object starts empty and its next write replaces it\n"))
      << log;
  EXPECT_NE(std::string::npos,
            log.find("PersistentDataRequest::GetPersistentDataSize(/tmp/pdata/m/missing) failed, "
                     "errno = 2\n"))
      << log;
  EXPECT_NE(std::string::npos,
            log.find("PersistentDataObject::ProcessRequest(3) - read object for 4096 bytes in "
                     "buffer 0x" +
                     Hex(buffer.data()) + ", returned 4096 to client instance " + Hex(h) +
                     "\n0102ab71717171717171717171717171...\n"))
      << log;
  EXPECT_NE(std::string::npos,
            log.find("PersistentDataObject::ProcessRequest(4) - write object for 0 bytes "
                     "succeeded, returning result to client instance " +
                     Hex(h)))
      << log;
}

TEST_F(PersistentStore, AnUnnamedItemIsTheDefaultFileAndMoviesKeepApart) {
  ClientObject* master = MakeWatched(true);
  EXPECT_EQ(1, Set(master, "one", "", "1", 1));
  EXPECT_EQ(1, Set(master, "two", "", "2", 2));
  EXPECT_EQ(1, Set(master, "one", "same", "a", 3));
  EXPECT_EQ(1, Set(master, "two", "same", "b", 4));
  master->PersistentDataPump();
  EXPECT_EQ("1", Item("one", ".default"));
  EXPECT_EQ("2", Item("two", ".default"));
  EXPECT_EQ("a", Item("one", "same"));
  EXPECT_EQ("b", Item("two", "same"));
  EXPECT_EQ(4u, g_notices.size());
}

TEST_F(PersistentStore, NamesThatWouldLeaveTheStoreAreRefused) {
  ClientObject* master = MakeWatched(true);
  ASSERT_TRUE(root_.MakeDir("/tmp/pdata"));
  const char* movies[] = {"..", ".", "a/b", ""};
  for (const char* movie : movies) {
    SCOPED_TRACE(movie);
    EXPECT_EQ(0, Set(master, movie, "x", "data", 1));
  }
  const char* items[] = {"..", ".", "../../etc/passwd"};
  for (const char* item : items) {
    SCOPED_TRACE(item);
    EXPECT_EQ(0, Set(master, "m", item, "data", 1));
    EXPECT_EQ(0, Size(master, "m", item, 1));
  }
  // An item put in place as a link is not followed.
  ASSERT_TRUE(root_.MakeDir("/tmp/pdata/m"));
  ASSERT_TRUE(root_.WriteFile("/outside", "keep"));
  ASSERT_EQ(0, symlink(root_.Path("/outside").c_str(), root_.Path("/tmp/pdata/m/link").c_str()));
  EXPECT_EQ(1, Set(master, "m", "link", "overwrite", 5));
  master->PersistentDataPump();
  EXPECT_EQ("keep", root_.ReadFile("/outside"));
  EXPECT_EQ((std::vector<Notice>{{master->handle(), 5, 0, 4}}), g_notices);
}

// Each item counts in whole 4 KB units. A write that would take its site
// past the site's limit, or the store (every folder, also those of earlier
// runs) past its total, is refused when it is asked for; a rewrite that
// adds nothing and an emptied item's room go; what was stored stays.
TEST_F(PersistentStore, ASiteStopsAtItsLimitAndTheStoreAtItsTotal) {
  constexpr uint32_t kUnit = PersistentDataObject::kChargeUnit;
  PersistentDataObject::SetLimits(3 * kUnit, 5 * kUnit);
  ASSERT_TRUE(root_.MakeDir("/tmp/pdata"));
  ASSERT_TRUE(root_.MakeDir("/tmp/pdata/earlier"));
  ASSERT_TRUE(root_.WriteFile("/tmp/pdata/earlier/x", "ten bytes."));
  ClientObject* master = MakeWatched(true);
  const std::string item(4000, 'a');
  const std::string whole(kUnit, 'b');
  EXPECT_EQ(1, Set(master, "a", "1", item, 1));
  EXPECT_EQ(1, Set(master, "a", "2", item, 2));
  EXPECT_EQ(1, Set(master, "a", "3", item, 3));
  Log();
  EXPECT_EQ(0, Set(master, "a", "4", item, 4));
  EXPECT_EQ(0, Set(master, "a", "1", item + item, 5));
  EXPECT_NE(Log().find("PersistentDataObject::AddRequest(4) - write of 4000 bytes to /tmp/pdata/a/4 refused: the "
                       "site would hold 16384 bytes, over its limit of 12288 (site /a)\n"),
            std::string::npos);
  EXPECT_EQ(1, Set(master, "a", "2", whole, 6));
  EXPECT_EQ(1, Set(master, "b", "1", item, 7));
  EXPECT_EQ(0, Set(master, "b", "2", "tiny", 8));
  EXPECT_NE(Log().find("refused: the store would hold 24576 bytes, over its limit of 20480 (site /b)\n"),
            std::string::npos);
  EXPECT_EQ(1, Set(master, "a", "3", "", 9));
  EXPECT_EQ(1, Set(master, "b", "2", "tiny", 10));
  EXPECT_EQ(PersistentDataObject::StoreUsed(), 5u * kUnit);
  master->PersistentDataPump();
  EXPECT_EQ(item, Item("a", "1"));
  EXPECT_EQ(whole, Item("a", "2"));
  EXPECT_FALSE(ItemExists("a", "3"));
  EXPECT_FALSE(ItemExists("a", "4"));
  EXPECT_EQ(item, Item("b", "1"));
  EXPECT_EQ("tiny", Item("b", "2"));
  // The new bytes' own files are gone once they took the items' names.
  EXPECT_FALSE(ItemExists("a", ".2.new"));
  EXPECT_FALSE(ItemExists("b", ".2.new"));
  std::vector<Notice> want;
  for (int32_t id : {1, 2, 3, 6, 7, 9, 10}) want.push_back({master->handle(), id, 1, 4});
  EXPECT_EQ(want, g_notices);
}

// A site is the domain of the code that writes, not a folder: whatever
// movie names (folders) one site writes to count together, in this run and
// the next (a mark in each folder names its site). Another site still has
// its own room, and may not write into a folder the first site marked; a
// folder of an earlier build, without a mark, is taken over with what it
// holds by the first site that writes there.
TEST_F(PersistentStore, ASiteIsTheDomainThatWritesWhateverFolderItNames) {
  constexpr uint32_t kUnit = PersistentDataObject::kChargeUnit;
  PersistentDataObject::SetLimits(3 * kUnit, 100 * kUnit);
  ASSERT_TRUE(root_.MakeDir("/tmp/pdata"));
  ASSERT_TRUE(root_.MakeDir("/tmp/pdata/old"));
  ASSERT_TRUE(root_.WriteFile("/tmp/pdata/old/x", "from an earlier build"));
  ClientObject* master = MakeWatched(true);
  const std::string item(4000, 'a');
  // A write as the system interface queues it, of the site given.
  auto write = [&](const char* site, const std::string& folder, int32_t id, const std::string& data) {
    PersistentDataObject* store = PersistentDataObject::GetInstance(master->handle(), folder.c_str());
    if (!store) return false;
    PersistentDataRequest* r = store->AddRequest(master->handle(), PersistentDataRequest::kWrite, id, "i",
                                                 const_cast<char*>(data.data()), static_cast<uint32_t>(data.size()),
                                                 true, site);
    if (r) master->AddPersistentDataRequest(static_cast<long>(r->serial()), r);
    return r != nullptr;
  };
  int accepted = 0;
  Log();
  for (int i = 0; i < 10; ++i) accepted += write("127.0.0.1", "movie" + std::to_string(i), i + 1, item);
  EXPECT_EQ(accepted, 3) << "ten movie names of one site share its limit";
  EXPECT_EQ(PersistentDataObject::SiteUsedByName("127.0.0.1"), 3u * kUnit);
  EXPECT_NE(Log().find("refused: the site would hold 16384 bytes, over its limit of 12288 (site 127.0.0.1)\n"),
            std::string::npos);
  // Host names compare without case, as domains do.
  EXPECT_FALSE(write("127.0.0.1", "movie10", 11, item));
  EXPECT_TRUE(write("LocalHost", "other", 12, item));
  EXPECT_TRUE(write("localhost", "other2", 13, item));
  EXPECT_EQ(PersistentDataObject::SiteUsedByName("localhost"), 2u * kUnit);
  // The first site's folder is not the other's to write.
  EXPECT_FALSE(write("localhost", "movie0", 14, "x"));
  EXPECT_NE(Log().find("write of site localhost to /tmp/pdata/movie0 refused: the folder is site 127.0.0.1's\n"),
            std::string::npos);
  // An item larger than any read gives back is not stored.
  EXPECT_FALSE(write("#localhost", "big", 15, std::string(PersistentDataObject::kMaxItemBytes + 1, 'b')));
  EXPECT_NE(Log().find("write of 4097 bytes to /tmp/pdata/big refused: an item holds at most 4096\n"),
            std::string::npos);
  // The unmarked folder's bytes move to the site that writes there first.
  EXPECT_TRUE(write("#localhost", "old", 16, "new"));
  EXPECT_EQ(PersistentDataObject::SiteUsedByName("#localhost"), 2u * kUnit);
  EXPECT_EQ(PersistentDataObject::SiteUsedByName("/old"), 0u);
  master->PersistentDataPump();
  EXPECT_EQ(root_.ReadFile("/tmp/pdata/movie2/.site"), "127.0.0.1");
  EXPECT_FALSE(root_.Exists("/tmp/pdata/movie3/i"));
  EXPECT_FALSE(root_.Exists("/tmp/pdata/movie3/.site")) << "a refused write marks nothing";
  EXPECT_EQ(root_.ReadFile("/tmp/pdata/other/.site"), "localhost");
  EXPECT_EQ(root_.ReadFile("/tmp/pdata/old/.site"), "#localhost");

  // The next run counts each site's folders again by their marks.
  delete master;
  PersistentDataObject::GlobalCleanup();
  master = MakeWatched(true);
  EXPECT_FALSE(write("127.0.0.1", "movie9", 21, item));
  EXPECT_EQ(PersistentDataObject::SiteUsedByName("127.0.0.1"), 3u * kUnit);
  EXPECT_TRUE(write("localhost", "other3", 22, item));
  EXPECT_FALSE(write("localhost", "other4", 23, item));
  // Rewriting an item at its size still goes; the mark is no item.
  EXPECT_TRUE(write("127.0.0.1", "movie1", 24, std::string(10, 'z')));
  PersistentDataObject* folder = PersistentDataObject::GetInstance(master->handle(), "movie1");
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->used(), kUnit);
  EXPECT_EQ(folder->AddRequest(master->handle(), PersistentDataRequest::kWrite, 25, ".site", const_cast<char*>("x"),
                               1, true, "127.0.0.1"),
            nullptr);
  master->PersistentDataPump();
  EXPECT_EQ(root_.ReadFile("/tmp/pdata/movie1/i"), std::string(10, 'z'));

  // A folder an earlier build marked with a URL's user part is its host's:
  // the movie of that host writes there still, and counts as that site.
  ASSERT_TRUE(root_.MakeDir("/tmp/pdata/users"));
  ASSERT_TRUE(root_.WriteFile("/tmp/pdata/users/.site", "u0@localhost"));
  ASSERT_TRUE(root_.WriteFile("/tmp/pdata/users/i", "kept"));
  ASSERT_TRUE(root_.MakeDir("/tmp/pdata/users2"));
  ASSERT_TRUE(root_.WriteFile("/tmp/pdata/users2/.site", "me@example.org"));
  delete master;
  PersistentDataObject::GlobalCleanup();
  master = MakeWatched(true);
  EXPECT_TRUE(write("#localhost", "users", 31, "new"));
  EXPECT_TRUE(write("example.org", "users2", 32, "new"));
  EXPECT_FALSE(write("127.0.0.1", "users2", 33, "new"));
  master->PersistentDataPump();
  EXPECT_EQ(root_.ReadFile("/tmp/pdata/users/i"), "new");
}

TEST_F(PersistentStore, ACancelledRequestNeverRunsNorNotifies) {
  ClientObject* master = MakeWatched(true);
  EXPECT_EQ(1, Set(master, "m", "keep", "kept", 1));
  EXPECT_EQ(1, Set(master, "m", "drop", "dropped", 2));
  SI_Object::SI_CancelSharedObjectRequest(master->handle(), 2);
  master->PersistentDataPump();
  EXPECT_EQ("kept", Item("m", "keep"));
  EXPECT_FALSE(ItemExists("m", "drop"));
  EXPECT_EQ((std::vector<Notice>{{master->handle(), 1, 1, 4}}), g_notices);
  EXPECT_EQ(0, master->persistence().map()->Count());
  EXPECT_EQ(0, PersistentDataObject::Head()->FinishedCount());
  // Nothing pending with that id any more.
  Log();
  SI_Object::SI_CancelSharedObjectRequest(master->handle(), 2);
  EXPECT_NE(std::string::npos, Log().find("cannot find request"));
}

TEST_F(PersistentStore, ASlavesRequestsRunOnTheMasterAndAnswerTheSlave) {
  ClientObject* master = MakeWatched(true);
  ClientObject* slave = MakeWatched(false);
  // Both engines number their requests from 1.
  EXPECT_EQ(1, Set(master, "mm", "x", "master's", 1));
  EXPECT_EQ(1, Set(slave, "sm", "x", "slave's", 1));
  EXPECT_EQ(2, master->persistence().map()->Count());
  EXPECT_EQ(nullptr, slave->persistence().map()->head());
  slave->PersistentDataPump();
  EXPECT_TRUE(g_notices.empty()) << "the slave's own pump has nothing";
  master->PersistentDataPump();
  EXPECT_EQ("master's", Item("mm", "x"));
  EXPECT_EQ("slave's", Item("sm", "x"));
  EXPECT_EQ((std::vector<Notice>{{master->handle(), 1, 1, 4}, {slave->handle(), 1, 1, 4}}),
            g_notices);
  // The slave cancels its own request, not the master's of the same id.
  g_notices.clear();
  EXPECT_EQ(1, Set(master, "mm", "y", "m", 1));
  EXPECT_EQ(1, Set(slave, "sm", "y", "s", 1));
  SI_Object::SI_CancelSharedObjectRequest(slave->handle(), 1);
  master->PersistentDataPump();
  EXPECT_TRUE(ItemExists("mm", "y"));
  EXPECT_FALSE(ItemExists("sm", "y"));
  EXPECT_EQ((std::vector<Notice>{{master->handle(), 1, 1, 4}}), g_notices);
}

TEST_F(PersistentStore, AStoreNamedAgainIsTakenOverWithTheReloadLine) {
  ClientObject* master = MakeWatched(true);
  ClientObject* slave = MakeWatched(false);
  EXPECT_EQ(1, Size(master, "shared", "x", 1));
  Log();
  EXPECT_EQ(1, Size(slave, "shared", "x", 2));
  EXPECT_NE(std::string::npos,
            Log().find("PersistentDataObject::GetInstance(0x" + Hex(slave->handle()) +
                       ",shared) reload, replacing old instance 0x" + Hex(master->handle())));
  EXPECT_EQ(slave->handle(), PersistentDataObject::Head()->player());
  EXPECT_EQ(nullptr, PersistentDataObject::Head()->next()) << "one store per movie";
}

TEST_F(PersistentStore, AWriteWhosePlayerIsGoneIsStillSaved) {
  ClientObject* master = MakeWatched(true);
  ClientObject* slave = MakeWatched(false);
  std::vector<uint8_t> buffer(16, 0);
  EXPECT_EQ(1, Set(slave, "sm", "x", "saved anyway", 3));
  EXPECT_EQ(1, Get(slave, "sm", "x", buffer.data(), 16, 4));
  const ZQ_Object* gone = slave->handle();
  delete slave;
  Log();
  master->PersistentDataPump();
  EXPECT_EQ("saved anyway", Item("sm", "x"));
  EXPECT_TRUE(g_notices.empty());
  EXPECT_EQ(std::vector<uint8_t>(16, 0), buffer) << "the gone player's buffer is not written";
  (void)gone;
  const std::string log = Log();
  EXPECT_NE(std::string::npos,
            log.find("PersistentDataObject::ProcessRequest(3) (setdata) - client 0x00000000 no "
                     "longer exists, data saved anyway"))
      << log;
  EXPECT_EQ(0, master->persistence().map()->Count());
}

TEST_F(PersistentStore, QueuedWritesRunWhenTheMasterGoes) {
  ClientObject* master = MakeWatched(true);
  EXPECT_EQ(1, Set(master, "m", "last", "last frame", 9));
  delete master;
  EXPECT_EQ("last frame", Item("m", "last"));
  EXPECT_TRUE(g_notices.empty()) << "the player that went hears nothing";
}

// Whatever order the instances go in, the writes of each are saved: a
// slave's queue on the master while there is one (performed by its pump or
// its teardown), and once the master is gone on the slave itself, whose
// teardown performs them after its player is destroyed (its last writes).
TEST_F(PersistentStore, EveryInstancesWritesAreSavedWhateverOrderTheInstancesGoIn) {
  for (const bool master_first : {true, false}) {
    SCOPED_TRACE(master_first ? "the master goes first" : "the slave goes first");
    g_notices.clear();
    ClientObject* master = MakeWatched(true);
    ClientObject* slave = MakeWatched(false);
    const ZQ_Object* slave_player = slave->handle();
    const std::string movie = master_first ? "mf" : "sf";
    EXPECT_EQ(1, Set(slave, movie.c_str(), "before", "queued on the master", 1));
    EXPECT_EQ(1, master->persistence().map()->Count());
    if (master_first) {
      delete master;
      EXPECT_EQ("queued on the master", Item(movie, "before"));
      // The slave still plays: it hears of that write.
      ASSERT_EQ(1u, g_notices.size());
      EXPECT_EQ(slave_player, g_notices[0].handle);
      g_notices.clear();
      // As the slave's player saves its objects while it is destroyed.
      Log();
      EXPECT_EQ(1, Set(slave, movie.c_str(), "last", "the slave's last", 2));
      EXPECT_EQ(1, slave->persistence().map()->Count()) << "kept by the slave itself";
      EXPECT_FALSE(ItemExists(movie, "last"));
      delete slave;
      EXPECT_EQ(Log().find("not queued"), std::string::npos);
    } else {
      delete slave;
      delete master;
      EXPECT_EQ("queued on the master", Item(movie, "before"));
    }
    if (master_first) EXPECT_EQ("the slave's last", Item(movie, "last"));
    EXPECT_TRUE(g_notices.empty()) << "a player that went hears nothing";
  }
}

// A slave alone keeps its own requests; a handle that no instance plays
// queues nothing, and a write lost so is logged as an error.
TEST_F(PersistentStore, WithoutAMasterAnInstanceKeepsItsOwnRequests) {
  ClientObject* slave = MakeWatched(false);
  EXPECT_EQ(1, Set(slave, "m", "x", "data", 1));
  EXPECT_EQ(1, slave->persistence().map()->Count());
  slave->PersistentDataPump();
  EXPECT_EQ("data", Item("m", "x"));
  ASSERT_EQ(1u, g_notices.size());
  uint32_t limit = 0;
  EXPECT_EQ(1, SI_Object::SI_GetMaxPersistentStorage(slave->handle(), nullptr, &limit));
  EXPECT_EQ(4096u, limit);

  ZQ_Object* stranger = reinterpret_cast<ZQ_Object*>(0x1234);
  EI_Text m = Text("m"), i = Text("y");
  Log();
  const uint32_t shown = DorvikDebug::DisplayMask();
  DorvikDebug::SetDisplayMask(kDebugError);
  EXPECT_EQ(0, SI_Object::SI_SetPersistentData(stranger, &m, &i, "z", 1, 2));
  DorvikDebug::SetDisplayMask(shown);
  EXPECT_NE(std::string::npos,
            Log().find("SI_Object::SI_SetPersistentData(0x00001234) for m (y): not queued, no instance plays "
                       "that player\n"));
  EXPECT_FALSE(ItemExists("m", "y"));
}

}  // namespace
