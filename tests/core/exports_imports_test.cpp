// Init actions, exports and the binding of imports through builder movies
// in the real player: the exporting library is a movie of its own read by
// the tag dispatcher, the importer is level 0 whose ImportAssets body the
// binding reads.
#include <gtest/gtest.h>

#include <memory>

#include "player/core/movies/movie.h"
#include "player/core/movies/timeline.h"
#include "player/script/swf_reader.h"
#include "tests/core/movie_player_fixture.h"

namespace {

using movietest::MoviePlayerTest;

constexpr uint16_t kSprite = 1;
constexpr int kTagImportAssets = 57;
constexpr int kTagImportAssets2 = 71;

class ExportsImports : public MoviePlayerTest {
 protected:
  // A library movie: sprites 1 and 2 exported as "item" and "other", and
  // init actions for sprite 1 that trace "library init".
  std::unique_ptr<Movie> Library(int version) {
    swftest::Movie movie(version);
    movie.DefineSprite(1).ShowFrame();
    movie.DefineSprite(2).ShowFrame();
    movie.ExportAssets({{1, "item"}, {2, "other"}});
    movie.DoInitAction(1).Push("library init").Trace();
    movie.ShowFrame();
    return Read(movie);
  }
  // A movie of the player read up to its first frame.
  std::unique_ptr<Movie> Read(const swftest::Movie& movie) {
    kept.push_back(movie.Finish());
    auto m = std::make_unique<Movie>(engine->context(), true);
    swftest::Bytes& b = kept.back();
    EXPECT_TRUE(m->LoadFromMemory(b.data(), static_cast<int32_t>(b.size()), Movie::kLoadCopy));
    m->owner_player = &player();
    m->script_object.SetSecurityContext(security);
    m->RunToFrame(0);
    return m;
  }
  // Level 0 importing the names from "lib.swf" (ImportAssets2 with
  // version2), its first frame's tags read; the import body is found
  // by hand, as the dispatcher leaves it while the library loads.
  void Importer(int version, const std::vector<swftest::Asset>& names, bool version2 = false) {
    swftest::Movie movie(version);
    if (version2) {
      movie.ImportAssets2("lib.swf", names);
    } else {
      movie.ImportAssets("lib.swf", names);
    }
    movie.ShowFrame();
    Load(movie);
    SwfReader tags = level0().reader;
    tags.Seek(level0().first_tag_position);
    for (;;) {
      const int code = tags.NextTag(level0().data_length);
      ASSERT_GT(code, 0) << "no import tag";
      if (code == kTagImportAssets || code == kTagImportAssets2) break;
      tags.SkipToTagEnd();
    }
    level0().import_body = tags.Here();
    level0().import_wait = 7;
  }
  // The importer's table lists the library by its link, as a binding does.
  static void ListImport(Movie* importer, Movie* library) {
    LibraryLink* link = library->GetLibraryLink();
    ASSERT_NE(link, nullptr);
    const uintptr_t key = reinterpret_cast<uintptr_t>(link);
    ASSERT_TRUE(importer->import_table.Set(key, key));
    ++link->count;
  }
  int InitBlocks() { return player().queue(ScriptMachine::kInitQueue)->Count(); }
  void ClearQueues() {
    for (int i = 0; i < 4; ++i) player().queue(i)->Clear();
  }

  std::vector<swftest::Bytes> kept;
};

TEST_F(ExportsImports, ExportsEnterKnownIdsOnly) {
  swftest::Movie movie(6);
  movie.DefineSprite(kSprite).ShowFrame();
  movie.ExportAssets({{kSprite, "item"}, {9, "ghost"}, {kSprite, ""}});
  movie.ShowFrame();
  Load(movie);
  level0().RunToFrame(0);
  EXPECT_EQ(level0().export_table.count(), 1u);
  CharacterEntry* item = level0().FindExportedCharacter("ITEM");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->id, kSprite);
  EXPECT_STREQ(item->export_name, "item");
  EXPECT_EQ(level0().FindExportedCharacter("ghost"), nullptr);
  EXPECT_TRUE(player().errors.empty());
}

TEST_F(ExportsImports, ANameExportedAgainMovesToTheNewEntry) {
  swftest::Movie movie(6);
  movie.DefineSprite(1).ShowFrame();
  movie.DefineSprite(2).ShowFrame();
  movie.ExportAssets({{1, "twice"}, {2, "TWICE"}});
  movie.ShowFrame();
  Load(movie);
  level0().RunToFrame(0);
  // The first entry's name went with the table's old key.
  EXPECT_EQ(level0().FindCharacter(1)->export_name, nullptr);
  EXPECT_STREQ(level0().FindCharacter(2)->export_name, "TWICE");
  EXPECT_EQ(level0().FindExportedCharacter("twice"), level0().FindCharacter(2));
}

TEST_F(ExportsImports, AShortExportListIsCorrupt) {
  swftest::Movie movie(6);
  movie.DefineSprite(kSprite).ShowFrame();
  // Three entries announced, one given.
  movie.Tag(56, {3, 0, 1, 0, 'a', 0});
  movie.ShowFrame();
  Load(movie);
  level0().RunToFrame(0);
  ASSERT_FALSE(player().errors.empty());
  EXPECT_EQ(player().errors.front(), EI_CorruptSWFDataError);
  EXPECT_NE(level0().FindExportedCharacter("a"), nullptr);
}

TEST_F(ExportsImports, OnlyTheFirstInitActionsOfASpriteAreQueued) {
  swftest::Movie movie(6);
  movie.DefineSprite(kSprite).ShowFrame();
  movie.DefineShape(2, swftest::Shape::FilledRect(0, 0, 20, 20, {1, 2, 3}));
  movie.DoInitAction(kSprite).Push("first").Trace();
  movie.DoInitAction(kSprite).Push("second").Trace();
  movie.DoInitAction(2).Push("shape").Trace();
  movie.DoInitAction(40).Push("unknown").Trace();
  movie.ShowFrame();
  Load(movie);
  level0().RunToFrame(0);
  ASSERT_EQ(InitBlocks(), 1);
  EXPECT_EQ(player().queue(ScriptMachine::kInitQueue)->head()->target, &level0());
  EXPECT_EQ(level0().FindCharacter(kSprite)->u.sprite.init_actions_done, 1);
}

TEST_F(ExportsImports, Swf6ImportersBindQueueTheLibrarysInitActionsOnceAndExportAgain) {
  for (int version2 : {0, 1}) {
    SCOPED_TRACE(version2);
    if (version2) {
      TearDown();
      SetUp();
    }
    std::unique_ptr<Movie> library = Library(6);
    ClearQueues();
    // ImportAssets2 (from SWF 8) has two reserved bytes after the URL.
    Importer(version2 ? 8 : 6, {{10, "item"}, {11, "other"}, {12, "missing"}}, version2 != 0);
    level0().ImportBind(library.get(), true);
    EXPECT_EQ(level0().import_wait, -1);
    EXPECT_EQ(level0().import_body, nullptr);
    CharacterEntry* alias = level0().dictionary.FindOwn(10);
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(alias->type, kCharacterImportAlias);
    EXPECT_EQ(level0().FindCharacter(10), library->FindCharacter(1));
    EXPECT_EQ(level0().FindCharacter(11), library->FindCharacter(2));
    EXPECT_EQ(level0().FindCharacter(12), nullptr);
    EXPECT_EQ(InitBlocks(), 1) << "once for the library, not per name";
    EXPECT_EQ(level0().FindExportedCharacter("item"), alias);
  }
}

// A library's init actions run for their importer but lie in the library's
// data: each block is bounded by its own tag there, wherever the two movies'
// data lie. Here the body has no End action and the library's frame actions
// follow it: the block stops at its tag's end and traces only its own text.
// Bounded by the importer's data instead, a block ran nothing when that lay
// below the library's (as level 0's does) and on into the next tag when it
// lay above.
TEST_F(ExportsImports, ALibrarysInitActionsRunForTheImporterBoundedByTheirOwnTag) {
  for (bool library_first : {true, false}) {
    SCOPED_TRACE(library_first ? "library read first" : "importer read first");
    if (!library_first) {
      TearDown();
      SetUp();
    }
    swftest::Movie lib(6);
    lib.DefineSprite(kSprite).ShowFrame();
    lib.ExportAssets({{kSprite, "item"}});
    lib.DoInitAction(kSprite).Push("library init").Trace().NoEnd();
    lib.DoAction().Push("past the tag").Trace();
    lib.ShowFrame();
    std::unique_ptr<Movie> library;
    if (library_first) library = Read(lib);
    Importer(6, {{10, "item"}});
    if (!library_first) library = Read(lib);
    ClearQueues();
    level0().ImportBind(library.get(), true);
    ASSERT_EQ(InitBlocks(), 1);
    player().RunActionQueue(1, 1);
    EXPECT_EQ(Traces(), Strings{"library init"});
    EXPECT_TRUE(player().errors.empty());
  }
}

// A library's init actions run on the importer's timeline with the
// library's own context, never the importer's; a library without a context
// runs none of them.
TEST_F(ExportsImports, ALibrarysInitActionsRunWithTheLibrarysContextOnTheImportersTimeline) {
  // Objects the init code made keep its context until the player goes.
  SecurityDomain elsewhere{0};
  for (bool with_context : {true, false}) {
    SCOPED_TRACE(with_context ? "a library of another domain" : "a library without context");
    if (!with_context) {
      TearDown();
      SetUp();
    }
    std::unique_ptr<Movie> library = Library(6);
    SecurityContext* theirs = with_context ? new SecurityContext(&elsewhere, &elsewhere, 6) : nullptr;
    library->script_object.SetSecurityContext(theirs);
    Importer(6, {{10, "item"}});
    ClearQueues();
    level0().ImportBind(library.get(), true);
    ASSERT_NE(level0().FindCharacter(10), nullptr) << "the symbol is bound either way";
    if (with_context) {
      ASSERT_EQ(InitBlocks(), 1);
      const ActionBlock* block = player().queue(ScriptMachine::kInitQueue)->head();
      EXPECT_EQ(block->context, theirs);
      EXPECT_EQ(block->target, &level0());
      player().RunActionQueue(1, 1);
      EXPECT_EQ(Traces(), Strings{"library init"});
    } else {
      EXPECT_EQ(InitBlocks(), 0);
    }
    ClearQueues();
    SecurityContext::Release(theirs);
  }
}

// Every name a newer importer takes is exported again as its own alias, not
// only the first one from each library: a later name found through the
// import table would answer the library's entry, whose id means another
// character in the importer (attachSound keeps the id it finds).
TEST_F(ExportsImports, Swf6ImportersExportEveryImportedNameAgain) {
  for (int version : {6, 8}) {
    SCOPED_TRACE(version);
    if (version == 8) {
      TearDown();
      SetUp();
    }
    swftest::Movie lib(6);
    for (uint16_t id = 1; id <= 3; ++id) lib.DefineSprite(id).ShowFrame();
    lib.ExportAssets({{1, "one"}, {2, "two"}, {3, "three"}});
    lib.ShowFrame();
    std::unique_ptr<Movie> library = Read(lib);
    ClearQueues();
    Importer(version, {{10, "one"}, {11, "two"}, {12, "three"}}, version == 8);
    level0().ImportBind(library.get(), true);
    const struct {
      const char* name;
      uint16_t alias_id;
      uint16_t library_id;
    } names[] = {{"one", 10, 1}, {"two", 11, 2}, {"three", 12, 3}};
    for (const auto& n : names) {
      SCOPED_TRACE(n.name);
      CharacterEntry* alias = level0().dictionary.FindOwn(n.alias_id);
      ASSERT_NE(alias, nullptr);
      ASSERT_EQ(alias->type, kCharacterImportAlias);
      EXPECT_EQ(alias->AliasTarget(), library->FindCharacter(n.library_id));
      CharacterEntry* exported = level0().FindExportedCharacter(n.name);
      EXPECT_EQ(exported, alias) << "the importer's own alias, by its own id";
      ASSERT_NE(exported, nullptr);
      EXPECT_EQ(exported->id, n.alias_id);
    }
    EXPECT_EQ(InitBlocks(), 0) << "the library has no init actions";
  }
}

TEST_F(ExportsImports, Swf5ImportersTakeNothingFromNewerLibraries) {
  std::unique_ptr<Movie> library = Library(6);
  SecurityContext* old_context = new SecurityContext(&domain, &domain, 5);
  Importer(5, {{10, "item"}});
  level0().script_object.SetSecurityContext(old_context);
  level0().CheckImportPermission(library.get());
  EXPECT_EQ(level0().FindCharacter(10), nullptr);
  EXPECT_EQ(level0().import_wait, -1);
  SecurityContext::Release(old_context);
}

TEST_F(ExportsImports, ARefusedImportStillReleasesTheHeldActionsAndEndsTheWait) {
  std::unique_ptr<Movie> library = Library(6);
  Importer(6, {{10, "item"}});
  ClearQueues();
  level0().queue(Timeline::kMainQueue)->Push(&player(), level0().data(), 0, &level0(),
                                             ActionBlock::kActions, security,
                                             ActionBlock::kNoLimit);
  level0().ImportBind(library.get(), false);
  EXPECT_EQ(level0().queue(Timeline::kMainQueue)->Count(), 0);
  EXPECT_EQ(player().queue(ScriptMachine::kMainQueue)->Count(), 1);
  EXPECT_EQ(level0().FindCharacter(10), nullptr);
  EXPECT_EQ(level0().import_wait, -1);
  EXPECT_EQ(InitBlocks(), 0);
}

TEST_F(ExportsImports, LookupsFallBackThroughImportsFromSwf6AndToTheHostMovie) {
  std::unique_ptr<Movie> library = Library(6);
  for (int version : {5, 6}) {
    SCOPED_TRACE(version);
    swftest::Movie plain(version);
    plain.ShowFrame();
    std::unique_ptr<Movie> importer = Read(plain);
    ListImport(importer.get(), library.get());
    EXPECT_EQ(importer->FindExportedCharacter("item") != nullptr, version >= 6);
    importer->ReleaseImportLinks();
    importer->host_movie = library.get();
    EXPECT_NE(importer->FindExportedCharacter("item"), nullptr) << "the host movie's";
    importer->host_movie = nullptr;
  }
}

TEST_F(ExportsImports, LibrariesImportingEachOtherEndTheLookup) {
  swftest::Movie plain(6);
  plain.ShowFrame();
  std::unique_ptr<Movie> a = Read(plain);
  std::unique_ptr<Movie> b = Read(plain);
  ListImport(a.get(), b.get());
  ListImport(b.get(), a.get());
  a->host_movie = b.get();
  EXPECT_EQ(a->FindExportedCharacter("nowhere"), nullptr);
}

// A library unloaded before its importer: the aliases and the import table
// name nothing any more (they held the library by its link, which the
// library's unload cleared), and the importer goes later without touching
// it.
TEST_F(ExportsImports, ALibraryGoneBeforeItsImporterIsNamedNoMore) {
  std::unique_ptr<Movie> library = Library(6);
  ClearQueues();
  Importer(6, {{10, "item"}});
  level0().ImportBind(library.get(), true);
  ASSERT_EQ(level0().FindCharacter(10), library->FindCharacter(1));
  // "other" was not imported: it is found through the import table.
  ASSERT_EQ(level0().FindExportedCharacter("other"), library->FindCharacter(2));
  LibraryLink* link = library->GetLibraryLink();
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->count, 3) << "the library's own, the alias's and the table's";
  ++link->count;  // the test's, to look at it after the library went
  library.reset();
  EXPECT_EQ(link->movie, nullptr);
  EXPECT_EQ(link->count, 3);
  EXPECT_EQ(level0().FindCharacter(10), nullptr);
  EXPECT_EQ(level0().FindExportedCharacter("other"), nullptr);
  // The importer's reset lets the alias and the table go.
  level0().Reset();
  EXPECT_EQ(link->count, 1);
  LibraryLink::Release(link);
}

}  // namespace
