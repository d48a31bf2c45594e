// SharedObjects as movies use them, played through the real player by the
// engine driver over the test host's in-memory persistent store: getLocal,
// flush, the host's answers a frame later, the stored record, the tracking
// of changed data, and the data read back by a second player over the same
// store.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/host/entry_points.h"
#include "player/runtime/md5.h"
#include "player/script/security_context.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/persistent_store.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::DriverOptions;
using enginetest::EngineDriver;
using Bytes = std::vector<uint8_t>;
using Strings = std::vector<std::string>;

constexpr const char* kUrl = "http://www.example.com/movie.swf";

std::string Md5(const std::string& text) {
  uint8_t digest[kMD5DigestSize];
  char hex[kMD5TextSize];
  MD5Digest(text.data(), text.size(), digest);
  MD5DigestText(digest, hex);
  return hex;
}

bool IsHexKey(const std::string& key) {
  return key.size() == 32 && std::all_of(key.begin(), key.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
         });
}

// Where the bytes after a member name (u16 length, name) start; npos when
// the record has no such name.
size_t AfterName(const Bytes& record, const std::string& name) {
  Bytes pattern;
  pattern.push_back(0);
  pattern.push_back(static_cast<uint8_t>(name.size()));
  for (char c : name) pattern.push_back(static_cast<uint8_t>(c));
  auto it = std::search(record.begin(), record.end(), pattern.begin(), pattern.end());
  return it == record.end() ? std::string::npos
                            : static_cast<size_t>(it - record.begin()) + pattern.size();
}

// A stored record written by hand: the header fields, then members given
// as raw bytes.
Bytes Record(uint16_t version, const std::string& name, const Bytes& members,
             const char* magic = "TCSO") {
  Bytes body(magic, magic + 4);
  body.push_back(static_cast<uint8_t>(version >> 8));
  body.push_back(static_cast<uint8_t>(version));
  if (version > 3) body.insert(body.end(), {0, 0, 0, 7});  // reserved
  body.push_back(0);
  body.push_back(static_cast<uint8_t>(name.size()));
  body.insert(body.end(), name.begin(), name.end());
  body.insert(body.end(), {0, 0, 0, 0});  // data word
  body.insert(body.end(), members.begin(), members.end());
  const uint32_t n = static_cast<uint32_t>(body.size());
  Bytes out;
  out.reserve(body.size() + 6);
  for (uint8_t byte : {uint8_t{0x00}, uint8_t{0xBF}, static_cast<uint8_t>(n >> 24),
                       static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                       static_cast<uint8_t>(n)}) {
    out.push_back(byte);
  }
  for (uint8_t byte : body) out.push_back(byte);
  return out;
}

// Member "n" holding a small integer, with its flags byte.
Bytes NumberMember(const std::string& name, uint8_t n) {
  Bytes out;
  out.push_back(0);
  out.push_back(static_cast<uint8_t>(name.size()));
  for (char c : name) out.push_back(static_cast<uint8_t>(c));
  out.push_back(0);  // number
  for (int i = 0; i < 12; ++i) out.push_back(i == 7 ? n : 0);
  out.push_back(0);  // flags
  return out;
}

class SharedObjects : public ::testing::Test {
 protected:
  // A movie whose frames run the scripts (the last stops), played for
  // `steps` steps over the store; its trace lines.
  Strings Play(const std::vector<std::string>& scripts, int steps, int version = 8,
               const std::string& url = kUrl) {
    swftest::Movie movie(version);
    for (size_t i = 0; i < scripts.size(); ++i) {
      swftest::Actions& a = movie.DoAction();
      std::string error;
      EXPECT_TRUE(swftest::WriteScript(&a, scripts[i], &error)) << error;
      if (i + 1 == scripts.size()) a.Stop();
      movie.ShowFrame();
    }
    movie.ShowFrame();
    driver_.reset();
    DriverOptions options;
    options.movie_url = url;
    options.persistent_store = &store_;
    if (flags_) options.creation_flags = flags_;
    const int64_t zone = zone_offset_ms_;
    options.prepare_host = [zone](RecordingHost* host) { host->zone_offset_ms = zone; };
    driver_.reset(new EngineDriver(options));
    EXPECT_TRUE(driver_->Load(movie.Finish()));
    driver_->hold_persistent_answers = hold_answers_;
    driver_->Run(steps);
    return driver_->TakeTraces();
  }
  // Ends the player (it writes what changed) and keeps the store.
  void EndPlayer() { driver_.reset(); }
  // The keys a movie at kUrl stores "prefs" under.
  PersistentStore::Key PrefsKey() const {
    return {Md5("/www.example.com"), Md5(std::string("prefs") + kUrl)};
  }
  const Bytes& Stored() {
    static const Bytes none;
    const Bytes* bytes = store_.Find(PrefsKey());
    EXPECT_NE(nullptr, bytes);
    return bytes ? *bytes : none;
  }

  PersistentStore store_;
  std::unique_ptr<EngineDriver> driver_;
  uint32_t flags_ = 0;
  int64_t zone_offset_ms_ = 3600000;
  bool hold_answers_ = false;
};

TEST_F(SharedObjects, StorageKeysAreDigestsOfTheStoragePathAndTheFullName) {
  struct Case {
    const char* url;
    const char* path;
  };
  const Case cases[] = {
      {"file:///apps/movie.swf", "/localhost"},
      {"http://localhost/movie.swf", "/#localhost"},
      {"http://www.example.com/a/movie.swf?user=1", "/www.example.com"},
      {"https://secure.example.org/movie.swf", "/secure.example.org"},
  };
  for (const Case& c : cases) {
    store_ = PersistentStore();
    Play({"so = SharedObject.getLocal(\"/prefs\");", "", "so.data.v = 1; so.flush();"}, 4, 8,
         c.url);
    ASSERT_EQ(1u, store_.writes.size()) << c.url;
    const PersistentStore::Key& key = store_.writes[0].key;
    const char* url =
        driver_->player()->movies().level_zero()->script_object.security_context()->url();
    EXPECT_EQ(Md5(c.path), key.first) << c.url;
    EXPECT_EQ(Md5(std::string("/prefs") + url), key.second) << c.url;
    EXPECT_TRUE(IsHexKey(key.first) && IsHexKey(key.second)) << c.url;
  }
}

TEST_F(SharedObjects, SecureObjectsAndTheFeatureFlagDecideWhetherThereIsAnObject) {
  EXPECT_EQ(Play({R"(
    trace(SharedObject.getLocal("a", undefined, true));
    trace(typeof SharedObject.getLocal("a"));
  )"}, 1), (Strings{"null", "object"}));
  EXPECT_EQ(Play({"trace(typeof SharedObject.getLocal(\"a\", undefined, true));"}, 1, 8,
                 "https://www.example.com/m.swf"),
            (Strings{"object"}));
  flags_ = kPortCreationFlags & ~0x200u;
  EXPECT_EQ(Play({R"(
    trace(SharedObject.getLocal("a"));
    trace(SharedObject.getMaxSize());
  )"}, 1), (Strings{"null", "0"}));
  flags_ = 0;
  EXPECT_EQ(Play({"trace(SharedObject.getMaxSize());"}, 1), (Strings{"100000"}));
  store_.limit_known = false;
  EXPECT_EQ(Play({"trace(SharedObject.getMaxSize());"}, 1), (Strings{"null"}));
}

TEST_F(SharedObjects, ASecondGetLocalWhileLoadingGetsTheSameObjectAndItsListenerAgain) {
  const Strings traces = Play({R"(
    SharedObject.addListener("prefs", function (so) { trace("loaded " + so.data.n); });
    a = SharedObject.getLocal("prefs");
    b = SharedObject.getLocal("prefs");
    trace(a == b);
  )", "", "", ""}, 5);
  EXPECT_EQ(traces, (Strings{"true", "loaded undefined", "loaded undefined"}));
}

// A flush answered "pending" while the first load runs is a promise: the
// write is made once the load ends, even when the script dropped the object
// at once; the members written meanwhile stay over the stored ones, and the
// others come from the store. A write the limit refuses then reports its
// failure, and the object writes its data as it goes.
TEST_F(SharedObjects, AFlushPendingWhileTheLoadRunsWritesWhenItEnds) {
  struct Case {
    const char* name;
    Bytes stored;      // the record in the store before the run (or none)
    const char* flush;  // the flush call
    Strings traces;
    const char* n;     // n and m read back by the next player
    const char* m;
  };
  const Case cases[] = {
      {"nothing stored", {}, "so.flush()", {"pending", "SharedObject.Flush.Success"}, "1", "undefined"},
      {"a record stored",
       Record(4, "prefs", [] {
         Bytes members = NumberMember("n", 5);
         const Bytes m = NumberMember("m", 7);
         members.insert(members.end(), m.begin(), m.end());
         return members;
       }()),
       "so.flush()", {"pending", "SharedObject.Flush.Success"}, "1", "7"},
      // The refused data is still changed: the object writes it as it goes.
      {"refused by the limit", {}, "so.flush(1000000)", {"pending", "SharedObject.Flush.Failed"},
       "1", "undefined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_ = PersistentStore();
    if (!c.stored.empty()) store_.items[PrefsKey()] = c.stored;
    EXPECT_EQ(Play({std::string(R"(
      so = SharedObject.getLocal("prefs");
      so.data.n = 1;
      so.onStatus = function (info) { trace(info.code); };
      trace()") + c.flush + R"();
      delete so;
    )", "", "", "", ""}, 6),
              c.traces);
    EndPlayer();
    EXPECT_EQ(Play({"so = SharedObject.getLocal(\"prefs\");", "", "",
                    "trace(so.data.n); trace(so.data.m);"}, 5),
              (Strings{c.n, c.m}));
    EndPlayer();
  }
}

// An object the script drops with changed data is written as it goes, and
// its going leaves nothing behind: the write's hold is no hold on an object
// that is already being deleted.
TEST_F(SharedObjects, AnObjectDroppedWithChangedDataIsWrittenAsItGoes) {
  EXPECT_EQ(Play({"so = SharedObject.getLocal(\"prefs\");", "", "",
                  "so.data.n = 3; delete so; trace(\"dropped\");", "", ""},
                 6),
            (Strings{"dropped"}));
  EXPECT_EQ(1u, store_.writes.size());
  EndPlayer();
  EXPECT_EQ(Play({"so = SharedObject.getLocal(\"prefs\");", "", "", "trace(so.data.n);"}, 5),
            (Strings{"3"}));
}

TEST_F(SharedObjects, APlayerWaitingForTheHostKeepsPlaying) {
  hold_answers_ = true;
  Play({"so = SharedObject.getLocal(\"prefs\");"}, 4);
  const EI_PlayerFunctions* entry = driver_->entry_points()->player;
  EXPECT_EQ(1, entry->IsPlaying(driver_->handle())) << "the size request is still out";
  driver_->hold_persistent_answers = false;
  // The answer arrives with the next step; the player then stays playing
  // for one computation longer.
  std::vector<int32_t> answers;
  for (int i = 0; i < 3; ++i) {
    driver_->Step();
    answers.push_back(entry->IsPlaying(driver_->handle()));
  }
  EXPECT_EQ((std::vector<int32_t>{1, 0, 0}), answers);
}

TEST_F(SharedObjects, FlushAnswersByWhatItHadToDo) {
  EXPECT_EQ(Play({R"(
    so = SharedObject.getLocal("prefs");
    so.onStatus = function (info) { trace(info.code + " " + info.level); };
    trace(so.flush());
    trace(so.getSize());
  )", "", R"(
    trace(so.flush());
    so.data.big = "x";
    trace(so.flush(1000000));
    trace("after");
  )", "", R"(
    trace(so.flush());
  )", "", ""}, 8),
            (Strings{"pending", "0", "true", "SharedObject.Flush.Failed error", "false", "after",
                     "pending", "SharedObject.Flush.Success status"}));
  // The unchanged flush asked the host nothing; the refused one wrote
  // nothing.
  EXPECT_EQ(1u, store_.writes.size());
}

TEST_F(SharedObjects, ClearWritesAtOnceAndGetSizeCountsTheRecord) {
  Play({R"(
    so = SharedObject.getLocal("prefs");
  )", "", R"(
    so.data.n = 1;
    trace(so.getSize());
    so.flush();
  )", "", R"(
    so.clear();
    trace(so.getSize());
  )"}, 6);
  ASSERT_EQ(2u, store_.writes.size());
  EXPECT_EQ(0u, store_.writes[1].size);
  EXPECT_EQ(nullptr, store_.Find(PrefsKey()));
  EXPECT_EQ(driver_->TakeTraces(), Strings{});
}

TEST_F(SharedObjects, AWriteTheHostReportsFailedIsRetriedAtExit) {
  store_.write_fails = true;
  EXPECT_EQ(Play({R"(
    so = SharedObject.getLocal("prefs");
    so.onStatus = function (info) { trace(info.code); };
  )", "", "so.data.n = 1; trace(so.flush());", "", ""}, 6),
            (Strings{"pending", "SharedObject.Flush.Failed"}));
  EXPECT_EQ(nullptr, store_.Find(PrefsKey()));
  store_.write_fails = false;
  EndPlayer();
  EXPECT_EQ(2u, store_.writes.size());
  EXPECT_NE(nullptr, store_.Find(PrefsKey()));
}

// A stored record larger than the host keeps was never written by it: the
// load fails before the heap is asked for it, the object starts empty and
// the player plays on; within the limit the same record reads.
TEST_F(SharedObjects, ARecordLargerThanTheHostsLimitFailsItsLoadAlone) {
  Play({R"(
    so = SharedObject.getLocal("prefs");
    so.data.score = 1250.5;
  )"}, 2);
  EndPlayer();
  const size_t size = Stored().size();
  ASSERT_GT(size, 10u);
  const Strings read = {R"(
    so = SharedObject.getLocal("prefs");
  )", "", "", R"(
    trace("score " + so.data.score);
  )"};
  store_.limit = static_cast<int32_t>(size) - 1;
  EXPECT_EQ(Play(read, 5), (Strings{"score undefined"}));
  EXPECT_EQ(driver_->system_host().Count("GetPersistentData"), 0);
  store_.limit = static_cast<int32_t>(size);
  EXPECT_EQ(Play(read, 5), (Strings{"score 1250.5"}));
  store_.limit = -2;  // a store without a limit
  EXPECT_EQ(Play(read, 5), (Strings{"score 1250.5"}));
}

TEST_F(SharedObjects, TheRecordWritesSharedObjectsOnceAndTheDataAsIndexZero) {
  Play({R"(
    so = SharedObject.getLocal("prefs");
  )", "", R"(
    shared = {x: 1};
    so.data.a = shared;
    so.data.b = shared;
    so.data.self = so.data;
    so.flush();
  )"}, 4);
  const Bytes& record = Stored();
  // Header: record code 2 in the long form, "TCSO", version 4.
  ASSERT_GE(record.size(), 12u);
  EXPECT_EQ((Bytes{0x00, 0xBF}), Bytes(record.begin(), record.begin() + 2));
  EXPECT_EQ((Bytes{'T', 'C', 'S', 'O', 0, 4}), Bytes(record.begin() + 6, record.begin() + 12));
  const size_t a = AfterName(record, "a");
  const size_t b = AfterName(record, "b");
  const size_t self = AfterName(record, "self");
  ASSERT_NE(std::string::npos, a);
  ASSERT_NE(std::string::npos, b);
  ASSERT_NE(std::string::npos, self);
  EXPECT_EQ(3, record[a]);  // an object, written in full
  EXPECT_EQ((Bytes{7, 0, 1}), Bytes(record.begin() + b, record.begin() + b + 3));
  EXPECT_EQ((Bytes{7, 0, 0}), Bytes(record.begin() + self, record.begin() + self + 3));
  // Read back: one shared object, and data holding itself.
  EndPlayer();
  EXPECT_EQ(Play({R"(
    so = SharedObject.getLocal("prefs");
  )", "", "", R"(
    trace(so.data.a == so.data.b);
    trace(so.data.b.x);
    trace(so.data.self == so.data);
  )"}, 5),
            (Strings{"true", "1", "true"}));
}

TEST_F(SharedObjects, LongTextsTakeTheLongStringForm) {
  Play({R"(
    so = SharedObject.getLocal("prefs");
  )", "", R"(
    t = "0123456789";
    for (i in [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]) { t = t + t; }
    so.data.text = t;
    so.data.short = "abc";
    so.flush();
  )"}, 4);
  const Bytes& record = Stored();
  const size_t text = AfterName(record, "text");
  ASSERT_NE(std::string::npos, text);
  // 10 * 2^12 = 40960 bytes: still the short form; doubled once more below.
  EXPECT_EQ(2, record[text]);
  EndPlayer();
  Play({R"(
    so = SharedObject.getLocal("prefs");
  )", "", "", R"(
    so.data.text = so.data.text + so.data.text;
    trace(so.data.short);
    so.flush();
  )"}, 5);
  const Bytes& longer = Stored();
  const size_t at = AfterName(longer, "text");
  ASSERT_NE(std::string::npos, at);
  EXPECT_EQ((Bytes{12, 0x00, 0x01, 0x40, 0x00}), Bytes(longer.begin() + at, longer.begin() + at + 5));
  EXPECT_GE(longer.size(), 81920u);
}

TEST_F(SharedObjects, ADateKeepsItsTimeAcrossTimeZones) {
  const Strings first = Play({R"(
    so = SharedObject.getLocal("prefs");
  )", "", R"(
    so.data.when = new Date(2020, 5, 1, 12, 30);
    trace(so.data.when.getTime());
    trace(so.data.when.getHours());
    so.flush();
  )"}, 4);
  ASSERT_EQ(2u, first.size());
  EXPECT_EQ("12", first[1]);
  EndPlayer();
  // Six hours further west: the same instant, another local hour.
  zone_offset_ms_ = -5 * 3600000;
  EXPECT_EQ(Play({"so = SharedObject.getLocal(\"prefs\");", "", "",
                  "trace(so.data.when.getTime()); trace(so.data.when.getHours());"},
                 5),
            (Strings{first[0], "6"}));
}

TEST_F(SharedObjects, StoredRecordsOfOtherVersionsOrNamesLeaveTheDataAlone) {
  struct Case {
    const char* what;
    Bytes record;
    const char* n;
  };
  const Case cases[] = {
      {"version 4", Record(4, "prefs", NumberMember("n", 5)), "5"},
      {"version 3, no reserved word", Record(3, "prefs", NumberMember("n", 6)), "6"},
      {"version 2", Record(2, "prefs", NumberMember("n", 7)), "7"},
      {"version 1", Record(1, "prefs", NumberMember("n", 5)), "undefined"},
      {"version 5", Record(5, "prefs", NumberMember("n", 5)), "undefined"},
      {"another magic", Record(4, "prefs", NumberMember("n", 5), "TCSX"), "undefined"},
      {"another name", Record(4, "other", NumberMember("n", 5)), "undefined"},
  };
  for (const Case& c : cases) {
    store_ = PersistentStore();
    store_.items[PrefsKey()] = c.record;
    EXPECT_EQ(Play({"so = SharedObject.getLocal(\"prefs\");", "", "", "trace(so.data.n);"}, 5),
              Strings{c.n})
        << c.what;
  }
}

TEST_F(SharedObjects, TypedObjectsComeBackAsTheirRegisteredClass) {
  Play({R"(
    P = function () {};
    P.prototype.kind = "p";
    Object.registerClass("Point", P);
    o = new P();
    o.v = 1;
    so = SharedObject.getLocal("prefs");
  )", "", R"(
    so.data.o = o;
    so.flush();
  )"}, 4);
  const Bytes& record = Stored();
  const size_t at = AfterName(record, "o");
  ASSERT_NE(std::string::npos, at);
  EXPECT_EQ((Bytes{16, 0, 5, 'P', 'o', 'i', 'n', 't'}),
            Bytes(record.begin() + at, record.begin() + at + 8));
  const Bytes first = record;
  EndPlayer();
  EXPECT_EQ(Play({R"(
    P = function () { trace("made " + this.v); };
    P.prototype.kind = "p";
    Object.registerClass("Point", P);
    so = SharedObject.getLocal("prefs");
  )", "", "", "trace(so.data.o.kind); trace(so.data.o.constructor == P);"}, 5),
            (Strings{"made 1", "p", "true"}));
  // Without the class: a plain object with the stored members (the
  // prototype's enumerable "kind" among them).
  store_.items[PrefsKey()] = first;
  EXPECT_EQ(Play({"so = SharedObject.getLocal(\"prefs\");", "", "",
                  "trace(so.data.o.constructor == Object); trace(so.data.o.v); "
                  "trace(so.data.o.kind);"},
                 5),
            (Strings{"true", "1", "p"}));
}

TEST_F(SharedObjects, ChangesMarkTheDataThroughTheObjectsThatHoldThem) {
  EXPECT_EQ(Play({R"(
    so = SharedObject.getLocal("prefs");
  )", "", R"(
    so.data.o = {x: 1};
    trace(so.flush());
  )", "", R"(
    so.data.o.x = 2;
    trace(so.flush());
  )", "", R"(
    old = so.data.o;
    so.data.o = {y: 1};
    trace(so.flush());
  )", "", R"(
    old.x = 3;
    trace(so.flush());
    so.data.o.self = so.data.o;
    so.data.o.self.y = 4;
    trace(so.flush());
  )", "", ""}, 11),
            (Strings{"pending", "pending", "pending", "true", "pending"}));
  EXPECT_EQ(4u, store_.writes.size());
  EndPlayer();
  EXPECT_EQ(Play({"so = SharedObject.getLocal(\"prefs\");", "", "",
                  "trace(so.data.o.y); trace(so.data.o.self == so.data.o);"}, 5),
            (Strings{"4", "true"}));
}

TEST_F(SharedObjects, DataSurvivesARestartOfThePlayer) {
  Play({R"(
    so = SharedObject.getLocal("game");
    so.data.score = 1250.5;
    so.data.player = "Ada";
    shared = {level: 3};
    so.data.first = shared;
    so.data.second = shared;
    so.data.saved = new Date(2024, 0, 2, 3, 4, 5);
  )"}, 2);
  EXPECT_TRUE(store_.items.empty());
  EndPlayer();  // the player's close writes the changed data
  ASSERT_EQ(1u, store_.items.size());
  const PersistentStore::Key& key = store_.items.begin()->first;
  EXPECT_TRUE(IsHexKey(key.first));
  EXPECT_TRUE(IsHexKey(key.second));
  EXPECT_EQ(Play({R"(
    so = SharedObject.getLocal("game");
  )", "", "", R"(
    trace(so.data.score);
    trace(so.data.player);
    trace(so.data.first.level);
    trace(so.data.first == so.data.second);
    trace(so.data.saved.getFullYear() + "-" + so.data.saved.getMonth() + "-" + so.data.saved.getDate());
  )"}, 5),
            (Strings{"1250.5", "Ada", "3", "true", "2024-0-2"}));
}

// Destroying the player as the host does: the "Shutdown" extended event
// reaches the movie's listener in a last step, and what the listener
// changed is saved with the rest of the SharedObject's data.
TEST_F(SharedObjects, DestroyingThePlayerSendsShutdownAndSavesTheData) {
  EXPECT_EQ(Play({R"(
    so = SharedObject.getLocal("prefs");
    so.data.n = 7;
    l = {};
    l.onEvent = function () {
      trace("shutdown heard");
      so.data.by = "goodbye";
    };
    trace(ExtendedEvents.Shutdown.addListener(l));
  )"}, 2),
            Strings{"true"});
  EXPECT_TRUE(store_.items.empty()) << "nothing saved while the player runs";
  driver_->DestroyPlayer();
  EXPECT_EQ(driver_->TakeTraces(), Strings{"shutdown heard"});
  const Bytes& record = Stored();
  const size_t n = AfterName(record, "n");
  ASSERT_NE(n, std::string::npos);
  EXPECT_EQ(record[n], 0) << "a number";
  const size_t by = AfterName(record, "by");
  ASSERT_NE(by, std::string::npos) << "the listener's change was saved";
  const std::string text = "goodbye";
  EXPECT_NE(std::search(record.begin() + by, record.end(), text.begin(), text.end()), record.end());
  EXPECT_TRUE(driver_->host().errors.empty());
}

TEST_F(SharedObjects, AnXmlDocumentComesBackAsADocument) {
  Play({R"(
    so = SharedObject.getLocal("doc");
    so.data.doc = new XML("<r a=\"1\"><c>text</c></r>");
  )"}, 2);
  EndPlayer();
  ASSERT_EQ(1u, store_.items.size());
  EXPECT_EQ(Play({R"(
    so = SharedObject.getLocal("doc");
  )", "", "", R"(
    d = so.data.doc;
    trace(typeof d.parseXML);
    trace(d.firstChild.nodeName + " " + d.firstChild.attributes.a + " " + d.firstChild.firstChild.firstChild.nodeValue);
    trace(d.toString());
  )"}, 5),
            (Strings{"function", "r 1 text", "<r a=\"1\"><c>text</c></r>"}));
}

// ---- The persistent texts of old movies ----

class PersistentTexts : public SharedObjects {
 protected:
  void Start(int version) {
    swftest::Movie movie(version);
    movie.ShowFrame();
    driver_.reset();
    DriverOptions options;
    options.persistent_store = &store_;
    options.prepare_host = [](RecordingHost* host) { host->UsePersistentBlocks(); };
    driver_.reset(new EngineDriver(options));
    ASSERT_TRUE(driver_->Load(movie.Finish()));
    driver_->Run(1);
  }
  std::string Digest() { return driver_->player()->GetMovieDigest(); }
};

TEST_F(PersistentTexts, ATextIsSavedWithItsNulAndAnEmptyOneAsNothing) {
  Start(6);
  CorePlayer* player = driver_->player();
  player->SetMoviePersistentText("abc");
  EXPECT_STREQ("abc", player->GetMoviePersistentText());
  player->SavePersistentTexts();
  const Bytes* stored = store_.Find({Digest(), ""});
  ASSERT_NE(nullptr, stored);
  EXPECT_EQ((Bytes{'a', 'b', 'c', 0}), *stored);
  player->SetMoviePersistentText("");
  EXPECT_EQ(nullptr, player->GetMoviePersistentText());
  player->SavePersistentTexts();
  EXPECT_EQ(0u, store_.writes.back().size);
  EXPECT_EQ(nullptr, store_.Find({Digest(), ""}));
}

TEST_F(PersistentTexts, OldMoviesLoadTheirTextWithinTheHostsLimit) {
  Start(6);
  const std::string key = Digest();
  store_.items[{key, ""}] = Bytes{'h', 'i', 0};
  Start(6);
  EXPECT_STREQ("hi", driver_->player()->GetMoviePersistentText());
  // Over the limit: not loaded.
  store_.limit = 2;
  Start(6);
  EXPECT_EQ(nullptr, driver_->player()->GetMoviePersistentText());
  // A version-7 movie never asks (another movie: its own digest).
  store_.limit = 100000;
  Start(7);
  store_.items[{Digest(), ""}] = Bytes{'x', 0};
  Start(7);
  EXPECT_EQ(0, driver_->system_host().Count("ReadPersistentBlock"));
  EXPECT_EQ(nullptr, driver_->player()->GetMoviePersistentText());
}

}  // namespace
